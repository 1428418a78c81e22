/*
 * Simulates the system's audio objects: public calls change device, process, tap and listener
 * records under a mutex, then hand the affected clocks a fresh configuration and queue a property
 * notification. Clocks run the IO blocks, either in real time or stepped by advanceSeconds(), and
 * work from their configuration copy plus a few shared atomics. Waiting on a clock and calling
 * listeners happen with the record mutex released, because blocks and listeners may call back in.
 * The record and listener mutexes are not held together here; the event mutex is taken last.
 */
#include "SimAudioHal.h"

#include "sim/SimAudioHalImpl.h"
#include "sim/SimCaptureUnit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ahal {

using Impl = SimAudioHal::Impl;

namespace {

// Folds only the ASCII letters A to Z, independent of the locale; other bytes must match exactly.
bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto la = (a[i] >= 'A' && a[i] <= 'Z') ? char(a[i] - 'A' + 'a') : a[i];
        const auto lb = (b[i] >= 'A' && b[i] <= 'Z') ? char(b[i] - 'A' + 'a') : b[i];
        if (la != lb)
            return false;
    }
    return true;
}

// Streams {2, 2, 1} give 5. The same flat count sizes a device's input source list and its capture
// ring.
uint32_t totalChannels(const std::vector<uint32_t>& streams)
{
    uint32_t n = 0;
    for (uint32_t c : streams)
        n += c;
    return n;
}

// Wildcards count only on the listener's side. Selector, scope and element must all match, so a
// wildcard selector with input scope still misses a change in output scope.
bool addressMatches(const PropertyAddress& wanted, const PropertyAddress& changed)
{
    return (wanted.selector == selector::kWildcard || wanted.selector == changed.selector)
        && (wanted.scope == Scope::Wildcard || wanted.scope == changed.scope)
        && (wanted.element == kElementWildcard || wanted.element == changed.element);
}

// Returns a reference into the profile or to the static list, so a caller must hold the mutex for
// as long as it reads the result.
const std::vector<ValueRange>& ratesOf(const DeviceProfile& profile)
{
    static const std::vector<ValueRange> common = DeviceProfile::commonRates();
    return profile.availableRates.empty() ? common : profile.availableRates;
}

} // namespace

// ---------------------------------------------------------------- Impl

Impl::Impl(SimAudioHal& o, Pacing p) : owner(o), pacing(p), queue(std::make_unique<NotificationQueue>()) {}

// Devices, streams, processes, taps and IO procs draw from the same counter, so one id cannot
// stand for two objects. fetch_add returns the value before the increment, so the first id is 100.
ObjectId Impl::nextId()
{
    // One counter for the whole run, so ids stay unique across layers too.
    static std::atomic<ObjectId> counter{100};
    return counter.fetch_add(1);
}

// Hands the status back so callers can log and return in one expression. It takes only the event
// mutex, which is why it may be called with the record or the listener mutex held.
Status Impl::record(const char* call, ObjectId object, double value, Status status, bool outside)
{
    std::lock_guard<std::mutex> lock(eventMutex);
    events.push_back({call, object, value, status, outside, std::this_thread::get_id()});
    // The log keeps the latest 10000 events; the 10001st pushes out the oldest.
    if (events.size() > 10000)
        events.pop_front();
    return status;
}

// Finds present devices only; removed ones are in deadDevices. The caller holds the mutex for the
// search, and the returned shared pointer keeps the record alive after the lock is released.
std::shared_ptr<Impl::DeviceRec> Impl::device(ObjectId id) const
{
    for (const auto& rec : devices)
        if (rec->id == id)
            return rec;
    return nullptr;
}

std::shared_ptr<Impl::DeviceRec> Impl::deviceByUid(std::string_view uid) const
{
    for (const auto& rec : devices)
        if (rec->profile.uid == uid)
            return rec;
    return nullptr;
}

// The raw pointer is good only while the caller holds the mutex, since removeProcess() may free
// the record afterwards. tap() and tapByUid() work under the same condition.
Impl::ProcessRec* Impl::process(ObjectId id)
{
    for (const auto& rec : processes)
        if (rec->id == id)
            return rec.get();
    return nullptr;
}

Impl::TapRec* Impl::tap(ObjectId id)
{
    for (const auto& rec : taps)
        if (rec->id == id)
            return rec.get();
    return nullptr;
}

Impl::TapRec* Impl::tapByUid(std::string_view uid)
{
    for (const auto& rec : taps)
        if (rec->uid == uid)
            return rec.get();
    return nullptr;
}

// A fault set by failNext() strikes once: it is erased as it is returned. Where a caller places
// this among its checks matters, because a call that fails earlier leaves the fault waiting for
// the next one. Needs the mutex.
Status Impl::takeFault(Op op)
{
    auto it = nextFaults.find(op);
    if (it == nextFaults.end())
        return kNoError;
    const Status s = it->second;
    nextFaults.erase(it);
    return s;
}

// Unlike takeFault(), this leaves the fault in place, so reads of the property keep failing until
// clearFaults() or until failProperty() stores kNoError for the same pair.
Status Impl::propertyFault(ObjectId object, uint32_t sel) const
{
    auto it = propertyFaults.find({object, sel});
    return it == propertyFaults.end() ? kNoError : it->second;
}

std::vector<std::shared_ptr<Impl::DeviceRec>> Impl::allAliveDevices() const
{
    return devices;
}

// Copies what a clock needs out of the records, so its thread does not have to read them under the
// mutex. The caller must hold that mutex. Processes and procs are passed as shared pointers, so
// their atomic flags can still change without a new configuration.
DeviceClock::Config Impl::buildConfig(DeviceRec& rec)
{
    DeviceClock::Config c;
    // Configurations are built under the lock but applied after it is released, so two can arrive
    // in the wrong order; the rising number tells which is newer.
    c.generation = ++rec.configGeneration;
    c.rate = rec.profile.nominalRate;
    c.frames = rec.profile.bufferFrameSize;
    c.driftPpm = rec.profile.driftPpm;
    c.inputStreams = rec.profile.inputStreams;
    c.outputStreams = rec.profile.outputStreams;
    c.inputSources = rec.inputSources;
    c.procs = rec.procs;
    bool started = false;
    for (const auto& p : rec.procs)
        started = started || p->started.load();
    if (rec.aggregate) {
        // Adds one feed for each tap id, even when the tap is gone. An aggregate has one input
        // stream per tap in the same order, so skipping a feed would shift the later taps onto the
        // wrong streams.
        for (ObjectId tapId : rec.tapIds) {
            DeviceClock::TapFeed feed;
            if (TapRec* t = tap(tapId))
                for (ObjectId pid : t->description.processes)
                    if (ProcessRec* p = process(pid))
                        feed.processes.push_back(p->audio);
            c.tapFeeds.push_back(std::move(feed));
        }
    } else {
        // A process with an empty output uid plays nowhere. Without the test for an empty device
        // uid it would match a device that has none.
        for (const auto& p : processes)
            if (!rec.profile.uid.empty() && p->profile.outputDeviceUid == rec.profile.uid)
                c.players.push_back(p->audio);
    }
    // A device runs when a proc is started, a process is directed at it or capture is on. A paused
    // process counts too, so resuming it needs no new configuration. Aggregates have no players
    // and depend on the other two.
    c.active = rec.alive && (started || !c.players.empty() || rec.captureFrames > 0);
    return c;
}

// Recomputes the mute flags from nothing instead of adjusting them, so a process that two taps
// mute stays muted when one of them goes. Call it with the mutex held after a change to taps,
// aggregates or started flags. The result is an atomic in the shared audio record, so no refresh
// is needed for it.
void Impl::updateMutes()
{
    for (const auto& p : processes) {
        bool muted = false;
        for (const auto& t : taps) {
            const auto& procs = t->description.processes;
            if (std::find(procs.begin(), procs.end(), p->id) == procs.end())
                continue;
            if (t->description.mute == TapDescription::Mute::Muted) {
                muted = true;
            } else if (t->description.mute == TapDescription::Mute::MutedWhenTapped) {
                // Here the tap alone does not mute. It takes an aggregate that contains the tap
                // and has a started proc, so stopping the last such proc makes the process audible
                // again.
                for (const auto& dev : devices) {
                    if (!dev->aggregate
                        || std::find(dev->tapIds.begin(), dev->tapIds.end(), t->id) == dev->tapIds.end())
                        continue;
                    for (const auto& proc : dev->procs)
                        muted = muted || proc->started.load();
                }
            }
        }
        p->audio->muted.store(muted);
    }
}

// Call without the mutex, which is taken here for each record in turn. It is released before
// apply(), because apply() may wait for a running cycle whose block could itself need the mutex.
void Impl::refresh(const std::vector<std::shared_ptr<DeviceRec>>& recs)
{
    for (const auto& rec : recs) {
        DeviceClock::Config config;
        std::shared_ptr<DeviceClock> clock;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // A record can lose its device between the caller's lock and this one; removeDevice()
            // has then marked it dead and taken its clock.
            if (!rec->alive || !rec->clock)
                continue;
            config = buildConfig(*rec);
            clock = rec->clock;
        }
        if (DeviceClock::current()) {
            // Called from an IO block: changing a clock from a clock thread
            // could wait on itself, so it is done on the notification thread.
            auto shared = std::make_shared<DeviceClock::Config>(std::move(config));
            // The job keeps the clock alive until it has run, and the shared pointer lets it move
            // the configuration out. The change is therefore not yet in place when refresh()
            // returns on a clock thread.
            queue->post([clock, shared] { DeviceClock::Config old = clock->apply(std::move(*shared)); });
            continue;
        }
        // The replaced configuration is returned and dies at the end of this turn, outside the
        // lock, along with the references it held.
        DeviceClock::Config old = clock->apply(std::move(config));
    }
}

// Works on a copy of the list, since refresh() locks the mutex itself and the list may change
// between two devices.
void Impl::refreshAll()
{
    std::vector<std::shared_ptr<DeviceRec>> recs;
    {
        std::lock_guard<std::mutex> lock(mutex);
        recs = devices;
    }
    refresh(recs);
}

// Only queues the change. Listeners are looked up when the job runs, so one added in between is
// called too and one removed in between is not.
void Impl::notify(ObjectId object, uint32_t sel, Scope scope, uint32_t element)
{
    const PropertyAddress address{sel, scope, element};
    queue->post([this, object, address] { dispatch(object, address); });
}

// Collects the matching listeners first and then calls them one at a time without the lock, so a
// listener may add or remove listeners, itself included.
void Impl::dispatch(ObjectId object, PropertyAddress address)
{
    std::vector<std::shared_ptr<Listener>> matching;
    {
        std::lock_guard<std::mutex> lock(listenerMutex);
        for (const auto& l : listeners)
            if (l->object == object && addressMatches(l->address, address))
                matching.push_back(l);
    }
    for (const auto& l : matching) {
        {
            std::lock_guard<std::mutex> lock(listenerMutex);
            // Checked again before each call, because an earlier listener of this round or another
            // thread may have removed this one since the list was collected.
            if (l->removed)
                continue;
            // Marks the call in progress. removePropertyListener() on another thread waits until
            // this no longer points to its entry.
            runningListener = l.get();
        }
        l->proc(object, 1, &address, l->clientData);
        {
            std::lock_guard<std::mutex> lock(listenerMutex);
            runningListener = nullptr;
        }
        listenerIdle.notify_all();
    }
}

// Validates and schedules; the rate itself changes later in applyRate(). Success therefore means
// accepted, and nominalSampleRate() returns the old value until the delay has passed.
Status Impl::requestRate(ObjectId id, double rate)
{
    std::vector<std::pair<ObjectId, uint64_t>> requests;
    std::chrono::milliseconds delay;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto rec = device(id);
        if (!rec)
            return kBadObject;
        if (Status s = takeFault(Op::SetNominalSampleRate))
            return s;
        if (Status s = propertyFault(id, selector::kNominalSampleRate))
            return s;
        if (!DeviceProfile::rateSupported(ratesOf(rec->profile), rate))
            return kUnsupportedFormat;
        // The other devices of the clock group follow if they support the rate; those that do not
        // are left at their own rate without failing the request.
        std::vector<std::shared_ptr<DeviceRec>> group{rec};
        if (!rec->profile.clockGroup.empty())
            for (const auto& other : devices)
                if (other != rec && other->profile.clockGroup == rec->profile.clockGroup
                    && DeviceProfile::rateSupported(ratesOf(other->profile), rate))
                    group.push_back(other);
        for (const auto& member : group) {
            // The newest request wins; asking for the rate in place cancels
            // a pending change.
            const uint64_t request = ++member->rateRequest;
            // A group member already at the rate needs no job; raising its counter has cancelled
            // what was pending. For example, a device at 48000 is asked for 96000 (request 1),
            // then 48000 (request 2): job 1 finds counter 2 and stops, job 2 finds the rate in
            // place and stops, and no listener is called.
            if (member->profile.nominalRate != rate || member == rec)
                requests.emplace_back(member->id, request);
        }
        delay = rateApplyDelay;
    }
    for (const auto& r : requests) {
        const ObjectId dev = r.first;
        const uint64_t request = r.second;
        // The job carries the id and not the record, so a device removed during the delay is
        // simply not found.
        queue->postDelayed(delay, [this, dev, rate, request] { applyRate(dev, rate, request); });
    }
    return kNoError;
}

// The second half of requestRate(), run from the queue. It does nothing if the device is gone, a
// newer request exists or the rate is already set, so listeners hear of real changes only.
void Impl::applyRate(ObjectId id, double rate, uint64_t request)
{
    std::shared_ptr<DeviceRec> rec;
    {
        std::lock_guard<std::mutex> lock(mutex);
        rec = device(id);
        if (!rec || rec->rateRequest != request || rec->profile.nominalRate == rate)
            return;
        rec->profile.nominalRate = rate;
    }
    // The clock gets the new rate before listeners are told.
    refresh({rec});
    notify(id, selector::kNominalSampleRate);
}

// Builds the record, its streams and its clock under one lock, so no other thread sees a half-made
// device. init runs inside that lock, before the device is listed, and must not take the mutex
// itself.
ObjectId Impl::addDevice(const DeviceProfile& profile, int index, const std::function<void(DeviceRec&)>& init)
{
    auto rec = std::make_shared<DeviceRec>();
    {
        std::lock_guard<std::mutex> lock(mutex);
        rec->id = nextId();
        rec->profile = profile;
        rec->aggregate = profile.kind == DeviceProfile::Kind::Aggregate;
        if (rec->profile.availableRates.empty())
            rec->profile.availableRates = DeviceProfile::commonRates();
        // Only the number of streams matters here; each gets an id of its own and an entry for
        // streamLatency().
        for (uint32_t ch : profile.inputStreams) {
            (void)ch;
            const ObjectId sid = nextId();
            rec->inputStreamIds.push_back(sid);
            streams[sid] = {sid, rec->id, Scope::Input, profile.streamLatency};
        }
        for (uint32_t ch : profile.outputStreams) {
            (void)ch;
            const ObjectId sid = nextId();
            rec->outputStreamIds.push_back(sid);
            streams[sid] = {sid, rec->id, Scope::Output, profile.streamLatency};
        }
        rec->inputSources.resize(totalChannels(profile.inputStreams));
        rec->clock = std::make_shared<DeviceClock>(rec->id, profile.clockOrder, pacing == Pacing::RealTime);
        // A negative time means not yet placed on the timeline; advanceSeconds() replaces it with
        // the current time, so a new device has no past cycles to catch up.
        rec->clock->nextCycleTime = -1;
        if (init)
            init(*rec);
        // A negative index, or one at or past the end, appends.
        if (index < 0 || size_t(index) >= devices.size())
            devices.push_back(rec);
        else
            devices.insert(devices.begin() + index, rec);
    }
    refresh({rec});
    notify(kSystemObject, selector::kDevices);
    return rec->id;
}

// Takes effect without the delay that rate changes have. With the default limits of 8 and 8192, a
// request for 4 is refused. Asking for the size in place succeeds without a refresh or a
// notification.
Status Impl::requestBufferSize(ObjectId id, uint32_t frames)
{
    std::shared_ptr<DeviceRec> rec;
    {
        std::lock_guard<std::mutex> lock(mutex);
        rec = device(id);
        if (!rec)
            return kBadObject;
        if (Status s = takeFault(Op::SetBufferFrameSize))
            return s;
        if (frames < rec->profile.minBufferFrameSize || frames > rec->profile.maxBufferFrameSize)
            return kUnsupportedFormat;
        if (rec->profile.bufferFrameSize == frames)
            return kNoError;
        rec->profile.bufferFrameSize = frames;
    }
    // Applied at the next cycle boundary.
    refresh({rec});
    notify(id, selector::kBufferFrameSize);
    return kNoError;
}

// ---------------------------------------------------------------- SimAudioHal

SimAudioHal::SimAudioHal(Pacing pacing) : d(std::make_unique<Impl>(*this, pacing)) {}

SimAudioHal::~SimAudioHal()
{
    // Clocks first, so no block runs any more; then the notification
    // thread; the blocks themselves go with the records.
    std::vector<std::shared_ptr<DeviceClock>> clocks;
    {
        // The clocks are copied out so that kill() runs without the mutex, which a block still in
        // progress may need in order to finish.
        std::lock_guard<std::mutex> lock(d->mutex);
        for (const auto& rec : d->devices)
            if (rec->clock)
                clocks.push_back(rec->clock);
    }
    for (const auto& c : clocks)
        c->kill();
    d->queue->shutdown();
    clocks.clear();
    std::lock_guard<std::mutex> lock(d->mutex);
    for (const auto& rec : d->devices)
        rec->clock.reset();
}

// Returns null when no HAL is installed and also when the installed one is of another kind.
SimAudioHal* SimAudioHal::installed()
{
    if (!AudioHal::isInstalled())
        return nullptr;
    return dynamic_cast<SimAudioHal*>(&AudioHal::instance());
}

// --- World

ObjectId SimAudioHal::addDevice(const DeviceProfile& profile, int index)
{
    return d->addDevice(profile, index, nullptr);
}

// Takes the device out of the lists under the lock, then stops its clock, drops its listeners and
// announces the new device list, in that order.
Status SimAudioHal::removeDevice(ObjectId id)
{
    // Refused on a clock thread, where killing the clock could mean waiting for the very cycle
    // that makes this call.
    if (DeviceClock::current())
        return kIllegalOperation;
    std::shared_ptr<DeviceClock> clock;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        auto rec = d->device(id);
        if (!rec)
            return kBadObject;
        rec->alive = false;
        d->devices.erase(std::find(d->devices.begin(), d->devices.end(), rec));
        // The record is kept so that destroyIOProcID() can still find and release the blocks of a
        // device that has gone.
        d->deadDevices[id] = rec;
        for (ObjectId sid : rec->inputStreamIds)
            d->streams.erase(sid);
        for (ObjectId sid : rec->outputStreamIds)
            d->streams.erase(sid);
        for (const auto& p : rec->procs)
            p->started.store(false);
        // Moving the clock out leaves the record's pointer null, which refresh() tests, and lets
        // kill() run after the lock is released.
        clock = std::move(rec->clock);
        d->updateMutes();
    }
    clock->kill();
    clock.reset();
    {
        std::lock_guard<std::mutex> lock(d->listenerMutex);
        auto& ls = d->listeners;
        // The flag is needed besides the erase: dispatch() may already have copied an entry into
        // its own list and checks the flag before calling it.
        for (const auto& l : ls)
            if (l->object == id)
                l->removed = true;
        ls.erase(std::remove_if(ls.begin(), ls.end(), [](const auto& l) { return l->removed; }), ls.end());
    }
    d->notify(kSystemObject, selector::kDevices);
    return kNoError;
}

// Acts like unplugging and replugging: same profile, place and input sources, but a new id. IO
// procs, listeners and capture are not carried over. An unknown id or an aggregate yields
// kUnknownObject.
ObjectId SimAudioHal::reenumerate(ObjectId id)
{
    DeviceProfile profile;
    std::vector<SignalSourcePtr> inputs;
    int index = -1;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        auto rec = d->device(id);
        if (!rec || rec->aggregate)
            return kUnknownObject;
        profile = rec->profile;
        inputs = rec->inputSources;
        // The index restores the position. In A, B, C, device B has index 1; after its removal,
        // inserting at 1 in A, C gives A, B, C again. For C the index 2 equals the remaining size
        // and appends.
        index = int(std::find(d->devices.begin(), d->devices.end(), rec) - d->devices.begin());
    }
    removeDevice(id);
    const ObjectId fresh = addDevice(profile, index);
    for (size_t ch = 0; ch < inputs.size(); ++ch)
        if (inputs[ch])
            setInputSource(fresh, uint32_t(ch), inputs[ch]);
    return fresh;
}

ObjectId SimAudioHal::addProcess(const ProcessProfile& profile)
{
    // Taken under the lock: another thread may add or remove a process as
    // soon as it is released, and the list's last one is then not ours.
    ObjectId id = 0;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        auto rec = std::make_unique<Impl::ProcessRec>();
        rec->id = id = Impl::nextId();
        rec->profile = profile;
        rec->audio = std::make_shared<ProcessAudio>();
        // The clocks read the source through the raw pointer stored next; this list is what keeps
        // the object alive.
        if (profile.source)
            rec->sources.push_back(profile.source);
        rec->audio->source.store(profile.source.get());
        rec->audio->playing.store(profile.runningOutput);
        d->processes.push_back(std::move(rec));
    }
    // The devices' player lists are part of their configurations, so the new process is heard only
    // after they are rebuilt. No mute update is needed, as no tap can name an id this new.
    d->refreshAll();
    d->notify(kSystemObject, selector::kProcessObjectList);
    return id;
}

Status SimAudioHal::removeProcess(ObjectId id)
{
    std::unique_ptr<Impl::ProcessRec> gone;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        auto it = std::find_if(d->processes.begin(), d->processes.end(), [&](const auto& p) { return p->id == id; });
        if (it == d->processes.end())
            return kBadObject;
        // Moved out rather than destroyed here, because a cycle in progress may still be reading
        // one of its sources.
        gone = std::move(*it);
        d->processes.erase(it);
        gone->audio->alive.store(false);
        gone->audio->source.store(nullptr);
        d->updateMutes();
    }
    // Every clock lets go of it before its sources are freed.
    d->refreshAll();
    gone.reset();
    d->notify(kSystemObject, selector::kProcessObjectList);
    return kNoError;
}

// Needs no refresh: the process stays in its device's player list and the shared atomic switches
// it. Listeners are told only when the state changes.
Status SimAudioHal::setProcessRunningOutput(ObjectId id, bool running)
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        Impl::ProcessRec* p = d->process(id);
        if (!p)
            return kBadObject;
        if (p->profile.runningOutput == running)
            return kNoError;
        p->profile.runningOutput = running;
        p->audio->playing.store(running);
    }
    d->notify(id, selector::kProcessIsRunningOutput);
    return kNoError;
}

Status SimAudioHal::setProcessSource(ObjectId id, SignalSourcePtr source)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    Impl::ProcessRec* p = d->process(id);
    if (!p)
        return kBadObject;
    p->profile.source = source;
    // Earlier sources stay in the list until the process is removed, since a cycle may still be
    // reading the previous one through its raw pointer. Repeated changes therefore add up in
    // memory.
    if (source)
        p->sources.push_back(source);
    p->audio->source.store(source.get());
    return kNoError;
}

// The uid is not checked: an empty or unknown one just matches no device. All devices are
// refreshed, because the old one must drop the process and the new one pick it up.
Status SimAudioHal::setProcessOutputDevice(ObjectId id, const std::string& uid)
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        Impl::ProcessRec* p = d->process(id);
        if (!p)
            return kBadObject;
        p->profile.outputDeviceUid = uid;
    }
    d->refreshAll();
    return kNoError;
}

ObjectId SimAudioHal::processByPid(int32_t pid) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    for (const auto& p : d->processes)
        if (p->profile.pid == pid)
            return p->id;
    return kUnknownObject;
}

// The channel counts across all input streams: with streams {2, 2}, channel 3 is the second
// channel of the second stream. A channel past the end gives kIllegalOperation.
Status SimAudioHal::setInputSource(ObjectId id, uint32_t channel, SignalSourcePtr source)
{
    std::shared_ptr<Impl::DeviceRec> rec;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        rec = d->device(id);
        if (!rec)
            return kBadObject;
        if (channel >= rec->inputSources.size())
            return kIllegalOperation;
        rec->inputSources[channel] = std::move(source);
    }
    d->refresh({rec});
    return kNoError;
}

// Takes the same path as the application's own request; only the outside flag in the event log
// tells them apart.
Status SimAudioHal::setRateFromOutside(ObjectId id, double rate)
{
    return d->record("setNominalSampleRate", id, rate, d->requestRate(id, rate), true);
}

void SimAudioHal::setRateApplyDelay(std::chrono::milliseconds delay)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // Applies to later requests; those already queued keep the delay they were posted with.
    d->rateApplyDelay = delay;
}

std::vector<SimAudioHal::DeviceInfo> SimAudioHal::deviceInfos() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    std::vector<DeviceInfo> out;
    for (const auto& rec : d->devices) {
        DeviceInfo info;
        info.id = rec->id;
        info.profile = rec->profile;
        for (const auto& p : rec->procs)
            info.running = info.running || p->started.load();
        out.push_back(std::move(info));
    }
    return out;
}

std::vector<SimAudioHal::ProcessInfo> SimAudioHal::processInfos() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    std::vector<ProcessInfo> out;
    for (const auto& p : d->processes)
        out.push_back({p->id, p->profile, p->audio->muted.load()});
    return out;
}

// --- Faults

void SimAudioHal::failNext(Op op, Status status)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // One fault is held per operation, so a second call before it strikes replaces the first.
    d->nextFaults[op] = status;
}

void SimAudioHal::failProperty(ObjectId object, uint32_t sel, Status status)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->propertyFaults[{object, sel}] = status;
}

void SimAudioHal::clearFaults()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->nextFaults.clear();
    d->propertyFaults.clear();
}

// --- Time

void SimAudioHal::setPacing(Pacing pacing)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // Stored as well as passed to the present clocks, since devices added later take their mode
    // from here.
    d->pacing = pacing;
    for (const auto& rec : d->devices)
        rec->clock->setRealTime(pacing == Pacing::RealTime);
}

SimAudioHal::Pacing SimAudioHal::pacing() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->pacing;
}

void SimAudioHal::advanceFrames(uint64_t frames, double rate)
{
    // Frames are turned into time at the given rate, so 480 frames at 48000 move every device by
    // 0.01 s, whatever its own rate. A rate of 0 or less does nothing.
    if (rate > 0)
        advanceSeconds(double(frames) / rate);
}

// Runs the cycles that end within the given time, in order of their end, on the calling thread. It
// does nothing unless pacing is LockStep. advanceMutex keeps two callers from interleaving, while
// the record mutex is released before the first step so that blocks can call the HAL.
void SimAudioHal::advanceSeconds(double seconds)
{
    std::lock_guard<std::mutex> advance(d->advanceMutex);
    std::vector<std::shared_ptr<DeviceClock>> clocks;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->pacing != Pacing::LockStep)
            return;
        for (const auto& rec : d->devices)
            clocks.push_back(rec->clock);
    }
    // Tolerance for rounding in summed periods. Three cycles of 512 frames at 48000 end at 0.032
    // s; advancing by exactly 0.032 must run the third even if the sum lands slightly above.
    constexpr double kEpsilon = 1e-9;
    double now = d->simTime.load();
    const double target = now + std::max(0.0, seconds);
    for (const auto& c : clocks)
        if (c->nextCycleTime < 0)
            c->nextCycleTime = now;  // a new device starts now
    for (;;) {
        DeviceClock* best = nullptr;
        double bestEnd = 0;
        for (const auto& c : clocks) {
            // Asked anew on each turn, because a block may start or stop devices. An idle clock is
            // moved along with the time, so it does not run a backlog when it starts.
            if (!c->isActive()) {
                c->nextCycleTime = std::max(c->nextCycleTime, now);
                continue;
            }
            const double end = c->nextCycleTime + c->periodSeconds();
            // This cycle does not fit any more. Its start time is kept, so the remainder carries
            // over: with a period of 10.667 ms, advancing 10 ms runs nothing and another 10 ms
            // runs one cycle.
            if (end > target + kEpsilon)
                continue;
            const bool earlier = !best || end < bestEnd - kEpsilon;
            const bool tie = best && std::fabs(end - bestEnd) <= kEpsilon;
            // The earliest end wins; on a tie the lower clock order goes first, then the lower
            // device id, which makes the sequence repeatable.
            if (earlier
                || (tie
                    && (c->clockOrder() < best->clockOrder()
                        || (c->clockOrder() == best->clockOrder() && c->device() < best->device())))) {
                best = c.get();
                bestEnd = end;
            }
        }
        if (!best)
            break;
        // The clock gets the start of its cycle in nanoseconds: the second cycle of 512 frames at
        // 48000 starts at 10666667.
        best->step(uint64_t(std::llround(best->nextCycleTime * 1e9)));
        // Uses the end computed before the step, so a rate or size changed by the block counts
        // from the following cycle.
        best->nextCycleTime = bestEnd;
        now = std::max(now, bestEnd);
    }
    for (const auto& c : clocks)
        if (!c->isActive())
            c->nextCycleTime = std::max(c->nextCycleTime, target);
    // Set to the target and not to the last cycle's end, or the leftover time would be lost to the
    // next call.
    d->simTime.store(target);
}

// --- Observation

Status SimAudioHal::enableCapture(ObjectId id, size_t capacityFrames)
{
    std::shared_ptr<Impl::DeviceRec> rec;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        rec = d->device(id);
        if (!rec)
            return kBadObject;
        // A capacity above 0 makes the device run even with nothing started, while 0 turns
        // recording off. The ring is sized before the refresh that can set the clock going.
        rec->captureFrames = capacityFrames;
        rec->clock->capture().configure(totalChannels(rec->profile.outputStreams), capacityFrames);
    }
    d->refresh({rec});
    return kNoError;
}

OutputCapture::Data SimAudioHal::captured(ObjectId id) const
{
    std::shared_ptr<DeviceClock> clock;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        auto rec = d->device(id);
        if (!rec)
            return {};
        // The clock is held by its own reference, so the copy is made without the record mutex and
        // survives a removal meanwhile.
        clock = rec->clock;
    }
    return clock->capture().snapshot();
}

Status SimAudioHal::clearCapture(ObjectId id)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    auto rec = d->device(id);
    if (!rec)
        return kBadObject;
    rec->clock->capture().clear();
    return kNoError;
}

uint64_t SimAudioHal::cycles(ObjectId id) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    auto rec = d->device(id);
    return rec ? rec->clock->cycles() : 0;
}

uint64_t SimAudioHal::xruns(ObjectId id) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    auto rec = d->device(id);
    return rec ? rec->clock->xruns() : 0;
}

void SimAudioHal::waitNotificationsIdle()
{
    d->queue->waitIdle();
}

std::vector<SimAudioHal::Event> SimAudioHal::events() const
{
    std::lock_guard<std::mutex> lock(d->eventMutex);
    return {d->events.begin(), d->events.end()};
}

void SimAudioHal::clearEvents()
{
    std::lock_guard<std::mutex> lock(d->eventMutex);
    d->events.clear();
}

SimAudioHal::Census SimAudioHal::census() const
{
    Census c;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        c.devices = d->devices.size();
        for (const auto& rec : d->devices) {
            c.aggregates += rec->aggregate ? 1 : 0;
            c.ioProcs += rec->procs.size();
            for (const auto& p : rec->procs)
                c.startedIoProcs += p->started.load() ? 1 : 0;
        }
        // Blocks left on removed devices still exist until destroyIOProcID() is called for them,
        // so they count as IO procs, though not as started ones.
        for (const auto& dead : d->deadDevices)
            c.ioProcs += dead.second->procs.size();
        c.processes = d->processes.size();
        c.taps = d->taps.size();
    }
    c.captureUnits = size_t(d->startedCaptureUnits.load());
    std::lock_guard<std::mutex> lock(d->listenerMutex);
    c.listeners = d->listeners.size();
    return c;
}

// --- System object

Status SimAudioHal::devices(std::vector<ObjectId>& out)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // On a fault the caller's vector is left as it was; it is cleared only once the call is sure
    // to succeed.
    if (Status s = d->propertyFault(kSystemObject, selector::kDevices))
        return s;
    out.clear();
    for (const auto& rec : d->devices)
        out.push_back(rec->id);
    return kNoError;
}

ObjectId SimAudioHal::translateUidToDevice(std::string_view uid)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // There is no status to return, so a fault looks the same as an unknown uid.
    if (d->propertyFault(kSystemObject, selector::kTranslateUidToDevice))
        return kUnknownObject;
    auto rec = d->deviceByUid(uid);
    return rec ? rec->id : kUnknownObject;
}

Status SimAudioHal::processObjects(std::vector<ObjectId>& out)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (Status s = d->propertyFault(kSystemObject, selector::kProcessObjectList))
        return s;
    out.clear();
    for (const auto& p : d->processes)
        out.push_back(p->id);
    return kNoError;
}

// Decides by kind of object and selector; scope and element are not looked at. A property with a
// fault set is reported as absent, as is anything on an unknown id.
bool SimAudioHal::hasProperty(ObjectId object, const PropertyAddress& address)
{
    using namespace selector;
    std::lock_guard<std::mutex> lock(d->mutex);
    if (d->propertyFault(object, address.selector))
        return false;
    const uint32_t s = address.selector;
    if (object == kSystemObject)
        return s == kDevices || s == kTranslateUidToDevice || s == kProcessObjectList;
    if (d->device(object))
        return s == kName || s == kManufacturer || s == kDeviceUid || s == kNominalSampleRate
            || s == kAvailableNominalSampleRates || s == kBufferFrameSize || s == kBufferFrameSizeRange
            || s == kStreamConfiguration || s == kLatency || s == kSafetyOffset || s == kStreams
            || s == kDeviceIsAlive;
    if (d->streams.count(object))
        return s == kLatency;
    if (d->process(object))
        return s == kProcessPid || s == kProcessBundleId || s == kProcessIsRunningOutput;
    if (d->tap(object))
        return s == kTapUid || s == kName;
    return false;
}

// --- Devices

#define AHAL_DEVICE_OR_FAIL(id, sel)                          \
    std::lock_guard<std::mutex> lock(d->mutex);               \
    auto rec = d->device(id);                                 \
    if (!rec)                                                 \
        return kBadObject;                                    \
    if (Status fault = d->propertyFault(id, sel))             \
        return fault;

// Devices and taps have names. A process, a stream or the system object exists without one and
// gives kUnknownProperty, while an unknown id gives kBadObject. A fault is looked up first and so
// applies to any id.
Status SimAudioHal::objectName(ObjectId object, std::string& out)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (Status fault = d->propertyFault(object, selector::kName))
        return fault;
    if (auto rec = d->device(object)) {
        out = rec->profile.name;
        return kNoError;
    }
    if (Impl::TapRec* t = d->tap(object)) {
        out = t->description.name;
        return kNoError;
    }
    if (d->process(object) || d->streams.count(object) || object == kSystemObject)
        return kUnknownProperty;
    return kBadObject;
}

Status SimAudioHal::manufacturer(ObjectId id, std::string& out)
{
    // The macro locks the mutex for the rest of the method, declares rec and returns early for an
    // unknown device or a fault, leaving out unchanged. The getters below rely on it in the same
    // way.
    AHAL_DEVICE_OR_FAIL(id, selector::kManufacturer)
    out = rec->profile.manufacturer;
    return kNoError;
}

Status SimAudioHal::deviceUid(ObjectId id, std::string& out)
{
    AHAL_DEVICE_OR_FAIL(id, selector::kDeviceUid)
    out = rec->profile.uid;
    return kNoError;
}

Status SimAudioHal::nominalSampleRate(ObjectId id, double& out)
{
    AHAL_DEVICE_OR_FAIL(id, selector::kNominalSampleRate)
    out = rec->profile.nominalRate;
    return kNoError;
}

Status SimAudioHal::setNominalSampleRate(ObjectId id, double rate)
{
    return d->record("setNominalSampleRate", id, rate, d->requestRate(id, rate));
}

Status SimAudioHal::availableNominalSampleRates(ObjectId id, std::vector<ValueRange>& out)
{
    AHAL_DEVICE_OR_FAIL(id, selector::kAvailableNominalSampleRates)
    out = ratesOf(rec->profile);
    return kNoError;
}

Status SimAudioHal::bufferFrameSize(ObjectId id, Scope, uint32_t& out)
{
    AHAL_DEVICE_OR_FAIL(id, selector::kBufferFrameSize)
    out = rec->profile.bufferFrameSize;
    return kNoError;
}

Status SimAudioHal::setBufferFrameSize(ObjectId id, uint32_t frames)
{
    return d->record("setBufferFrameSize", id, frames, d->requestBufferSize(id, frames));
}

Status SimAudioHal::setBufferFrameSizeFromOutside(ObjectId id, uint32_t frames)
{
    return d->record("setBufferFrameSize", id, frames, d->requestBufferSize(id, frames), true);
}

Status SimAudioHal::bufferFrameSizeRange(ObjectId id, ValueRange& out)
{
    AHAL_DEVICE_OR_FAIL(id, selector::kBufferFrameSizeRange)
    out = {double(rec->profile.minBufferFrameSize), double(rec->profile.maxBufferFrameSize)};
    return kNoError;
}

// Returns one channel count per stream, so {2, 2} is two stereo streams. Scopes other than input
// and output have no configuration.
Status SimAudioHal::streamConfiguration(ObjectId id, Scope scope, std::vector<uint32_t>& out)
{
    AHAL_DEVICE_OR_FAIL(id, selector::kStreamConfiguration)
    if (scope == Scope::Input)
        out = rec->profile.inputStreams;
    else if (scope == Scope::Output)
        out = rec->profile.outputStreams;
    else
        return kUnknownProperty;
    return kNoError;
}

Status SimAudioHal::latency(ObjectId id, Scope scope, uint32_t& frames)
{
    // Any scope but input is answered with the output value; safetyOffset() does the same.
    AHAL_DEVICE_OR_FAIL(id, selector::kLatency)
    frames = scope == Scope::Input ? rec->profile.inputLatency : rec->profile.outputLatency;
    return kNoError;
}

Status SimAudioHal::safetyOffset(ObjectId id, Scope scope, uint32_t& frames)
{
    AHAL_DEVICE_OR_FAIL(id, selector::kSafetyOffset)
    frames = scope == Scope::Input ? rec->profile.inputSafetyOffset : rec->profile.outputSafetyOffset;
    return kNoError;
}

Status SimAudioHal::streams(ObjectId id, Scope scope, std::vector<ObjectId>& out)
{
    AHAL_DEVICE_OR_FAIL(id, selector::kStreams)
    out.clear();
    // A scope that is neither input nor output passes both tests and yields all streams, inputs
    // first.
    if (scope != Scope::Output)
        out.insert(out.end(), rec->inputStreamIds.begin(), rec->inputStreamIds.end());
    if (scope != Scope::Input)
        out.insert(out.end(), rec->outputStreamIds.begin(), rec->outputStreamIds.end());
    return kNoError;
}

#undef AHAL_DEVICE_OR_FAIL

Status SimAudioHal::streamLatency(ObjectId stream, uint32_t& frames)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    auto it = d->streams.find(stream);
    if (it == d->streams.end())
        return kBadObject;
    if (Status fault = d->propertyFault(stream, selector::kLatency))
        return fault;
    frames = it->second.latency;
    return kNoError;
}

// --- Processes

Status SimAudioHal::processPid(ObjectId id, int32_t& pid)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    Impl::ProcessRec* p = d->process(id);
    if (!p)
        return kBadObject;
    if (Status fault = d->propertyFault(id, selector::kProcessPid))
        return fault;
    pid = p->profile.pid;
    return kNoError;
}

Status SimAudioHal::processBundleId(ObjectId id, std::string& out)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    Impl::ProcessRec* p = d->process(id);
    if (!p)
        return kBadObject;
    if (Status fault = d->propertyFault(id, selector::kProcessBundleId))
        return fault;
    out = p->profile.bundleId;
    return kNoError;
}

Status SimAudioHal::processIsRunningOutput(ObjectId id, uint32_t& running)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    Impl::ProcessRec* p = d->process(id);
    if (!p)
        return kBadObject;
    if (Status fault = d->propertyFault(id, selector::kProcessIsRunningOutput))
        return fault;
    // Reports the process's own playing state, whether or not a tap mutes it or a device matches
    // its output uid.
    running = p->profile.runningOutput ? 1 : 0;
    return kNoError;
}

// --- Taps and aggregates

Status SimAudioHal::createProcessTap(const TapDescription& description, ObjectId& tapId)
{
    std::vector<std::shared_ptr<Impl::DeviceRec>> recs;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (Status s = d->takeFault(Op::CreateProcessTap))
            return d->record("createProcessTap", 0, 0, s);
        // The checks come before the first change, so a failing call adds no tap and leaves tapId
        // alone.
        if (description.processes.empty())
            return d->record("createProcessTap", 0, 0, kIllegalOperation);
        for (ObjectId p : description.processes)
            if (!d->process(p))
                return d->record("createProcessTap", 0, 0, kBadObject);
        auto rec = std::make_unique<Impl::TapRec>();
        rec->id = Impl::nextId();
        char uid[64];
        // The last group is the id in 12 hex digits, which makes the uid as unique as the id: id
        // 100 ends in 000000000064.
        std::snprintf(uid, sizeof uid, "5A1D7A90-0000-4000-8000-%012X", unsigned(rec->id));
        rec->uid = uid;
        rec->description = description;
        tapId = rec->id;
        d->taps.push_back(std::move(rec));
        // A tap that mutes outright silences its processes from here on, before an aggregate reads
        // it. No clock needs a refresh, as no aggregate can contain the tap yet.
        d->updateMutes();
    }
    return d->record("createProcessTap", tapId, 0, kNoError);
}

Status SimAudioHal::destroyProcessTap(ObjectId tapId)
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (Status s = d->takeFault(Op::DestroyProcessTap))
            return d->record("destroyProcessTap", tapId, 0, s);
        auto it = std::find_if(d->taps.begin(), d->taps.end(), [&](const auto& t) { return t->id == tapId; });
        if (it == d->taps.end())
            return d->record("destroyProcessTap", tapId, 0, kBadObject);
        // Aggregates keep the id in their tap list; buildConfig() then finds no tap and passes an
        // empty feed, so their stream layout does not change.
        d->taps.erase(it);
        d->updateMutes();
    }
    // Aggregates reading it now read silence.
    d->refreshAll();
    return d->record("destroyProcessTap", tapId, 0, kNoError);
}

Status SimAudioHal::tapUid(ObjectId tapId, std::string& out)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    Impl::TapRec* t = d->tap(tapId);
    if (!t)
        return kBadObject;
    if (Status fault = d->propertyFault(tapId, selector::kTapUid))
        return fault;
    out = t->uid;
    return kNoError;
}

Status SimAudioHal::createAggregateDevice(const AggregateDescription& description, ObjectId& device)
{
    DeviceProfile profile;
    std::vector<ObjectId> tapIds;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (Status s = d->takeFault(Op::CreateAggregateDevice))
            return d->record("createAggregateDevice", 0, 0, s);
        // Aggregates share the uid space with the other devices, so an empty or already used uid
        // is refused.
        if (description.uid.empty() || d->deviceByUid(description.uid))
            return d->record("createAggregateDevice", 0, 0, kIllegalOperation);
        for (const auto& uid : description.tapUids) {
            Impl::TapRec* t = d->tapByUid(uid);
            if (!t)
                return d->record("createAggregateDevice", 0, 0, kBadObject);
            tapIds.push_back(t->id);
        }
        // Sub-devices are only checked for existence; the new device's streams come from its taps
        // alone.
        for (const auto& uid : description.subDeviceUids)
            if (!d->deviceByUid(uid))
                return d->record("createAggregateDevice", 0, 0, kBadObject);
    }
    profile.uid = description.uid;
    profile.name = description.name;
    profile.kind = DeviceProfile::Kind::Aggregate;
    // One stereo stream per tap: two taps give {2, 2}, with the first tap on channels 0 and 1.
    profile.inputStreams.assign(tapIds.size(), 2);
    profile.nominalRate = 48000;
    // Lower than the profile's default of 1, so when cycles end together the aggregate delivers
    // the tapped audio before ordinary devices run.
    profile.clockOrder = 0;
    // The lock had to be released before this, because addDevice() takes it. The callback fills in
    // the tap ids before the first configuration is built, so its feeds are complete.
    device = d->addDevice(profile, -1, [&](Impl::DeviceRec& rec) {
        rec.aggregateDescription = description;
        rec.tapIds = tapIds;
    });
    return d->record("createAggregateDevice", device, 0, kNoError);
}

Status SimAudioHal::destroyAggregateDevice(ObjectId id)
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (Status s = d->takeFault(Op::DestroyAggregateDevice))
            return d->record("destroyAggregateDevice", id, 0, s);
        auto rec = d->device(id);
        if (!rec)
            return d->record("destroyAggregateDevice", id, 0, kBadObject);
        if (!rec->aggregate)
            return d->record("destroyAggregateDevice", id, 0, kIllegalOperation);
    }
    // removeDevice() locks for itself and so runs after the block above. Its status is logged and
    // returned, including the refusal on a clock thread.
    return d->record("destroyAggregateDevice", id, 0, removeDevice(id));
}

// --- IO procs

Status SimAudioHal::createIOProcIDWithBlock(ObjectId id, IoBlock block, IoProcId& procId)
{
    std::shared_ptr<Impl::DeviceRec> rec;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        rec = d->device(id);
        if (!rec)
            return d->record("createIOProcIDWithBlock", id, 0, kBadObject);
        if (Status s = d->takeFault(Op::CreateIOProc))
            return d->record("createIOProcIDWithBlock", id, 0, s);
        if (!block)
            return d->record("createIOProcIDWithBlock", id, 0, kIllegalOperation);
        auto proc = std::make_shared<DeviceClock::Proc>();
        proc->id = Impl::nextId();
        proc->block = std::move(block);
        // Adding the block does not start it; deviceStart() does that with the id returned here.
        rec->procs.push_back(proc);
        procId = proc->id;
    }
    d->refresh({rec});
    return d->record("createIOProcIDWithBlock", id, double(procId), kNoError);
}

// Unlinks the proc under the lock, has the clock drop it, then frees the block. The order matters:
// the block's captures may be in use until the clock has let go of them.
Status SimAudioHal::destroyIOProcID(ObjectId id, IoProcId procId)
{
    std::shared_ptr<Impl::DeviceRec> rec;
    std::shared_ptr<DeviceClock::Proc> proc;
    bool dead = false;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (Status s = d->takeFault(Op::DestroyIOProc))
            return d->record("destroyIOProcID", id, double(procId), s);
        rec = d->device(id);
        // For a removed device the block is still found and released, yet the call returns
        // kBadObject, because the device itself is gone.
        if (!rec) {
            auto it = d->deadDevices.find(id);
            if (it == d->deadDevices.end())
                return d->record("destroyIOProcID", id, double(procId), kBadObject);
            rec = it->second;
            dead = true;
        }
        auto it = std::find_if(rec->procs.begin(), rec->procs.end(), [&](const auto& p) { return p->id == procId; });
        if (it == rec->procs.end())
            return d->record("destroyIOProcID", id, double(procId), kBadObject);
        if (!dead && rec->clock->onClockThread())
            return d->record("destroyIOProcID", id, double(procId), kIllegalOperation);  // its block may be the caller
        proc = *it;
        rec->procs.erase(it);
        proc->started.store(false);
        d->updateMutes();
    }
    if (!dead)
        d->refresh({rec});
    // No cycle holds it any more: the block and what it captured go now.
    IoBlock released = std::move(proc->block);
    proc->block = nullptr;
    released = nullptr;
    return d->record("destroyIOProcID", id, double(procId), dead ? kBadObject : kNoError);
}

Status SimAudioHal::deviceStart(ObjectId id, IoProcId procId)
{
    std::vector<std::shared_ptr<Impl::DeviceRec>> recs;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        auto rec = d->device(id);
        if (!rec)
            return d->record("deviceStart", id, double(procId), kBadObject);
        if (Status s = d->takeFault(Op::DeviceStart))
            return d->record("deviceStart", id, double(procId), s);
        // Id 0 names no block: the call succeeds and starts nothing.
        if (procId == 0)
            return d->record("deviceStart", id, double(procId), kNoError);
        auto it = std::find_if(rec->procs.begin(), rec->procs.end(), [&](const auto& p) { return p->id == procId; });
        if (it == rec->procs.end())
            return d->record("deviceStart", id, double(procId), kBadObject);
        (*it)->started.store(true, std::memory_order_release);
        // A started proc on an aggregate can mute processes whose tap mutes only while read, so
        // the flags are updated before the clock is refreshed.
        d->updateMutes();
        recs.push_back(rec);
    }
    // The first started proc can turn an idle device active, which the clock learns from the new
    // configuration.
    d->refresh(recs);
    return d->record("deviceStart", id, double(procId), kNoError);
}

Status SimAudioHal::deviceStop(ObjectId id, IoProcId procId)
{
    std::shared_ptr<Impl::DeviceRec> rec;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        rec = d->device(id);
        if (!rec)
            return d->record("deviceStop", id, double(procId), kBadObject);
        if (Status s = d->takeFault(Op::DeviceStop))
            return d->record("deviceStop", id, double(procId), s);
        if (procId == 0)
            return d->record("deviceStop", id, double(procId), kNoError);
        auto it = std::find_if(rec->procs.begin(), rec->procs.end(), [&](const auto& p) { return p->id == procId; });
        if (it == rec->procs.end())
            return d->record("deviceStop", id, double(procId), kBadObject);
        (*it)->started.store(false, std::memory_order_release);
        // With this proc stopped, processes that were muted only while tapped may become audible
        // again.
        d->updateMutes();
    }
    // Off the IO thread this waits for a running call to end; on it, the
    // flag alone takes effect at the next cycle.
    d->refresh({rec});
    return d->record("deviceStop", id, double(procId), kNoError);
}

// --- Listeners

Status SimAudioHal::addPropertyListener(ObjectId object, const PropertyAddress& address, ListenerProc proc,
                                        void* clientData)
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (Status s = d->takeFault(Op::AddPropertyListener))
            return d->record("addPropertyListener", object, double(address.selector), s);
        // The object must exist when the listener is added. This check uses the record mutex,
        // which is released before the listener mutex is taken.
        const bool exists = object == kSystemObject || d->device(object) || d->process(object) || d->tap(object)
            || d->streams.count(object);
        if (!exists)
            return d->record("addPropertyListener", object, double(address.selector), kBadObject);
    }
    if (!proc)
        return d->record("addPropertyListener", object, double(address.selector), kIllegalOperation);
    std::lock_guard<std::mutex> lock(d->listenerMutex);
    // Registering the same object, address, proc and client data again succeeds without a second
    // entry, so a single removal is enough. Wildcards are compared literally here.
    for (const auto& l : d->listeners)
        if (l->object == object && l->address == address && l->proc == proc && l->clientData == clientData)
            return d->record("addPropertyListener", object, double(address.selector), kNoError);
    auto l = std::make_shared<Impl::Listener>();
    l->object = object;
    l->address = address;
    l->proc = proc;
    l->clientData = clientData;
    d->listeners.push_back(std::move(l));
    return d->record("addPropertyListener", object, double(address.selector), kNoError);
}

Status SimAudioHal::removePropertyListener(ObjectId object, const PropertyAddress& address, ListenerProc proc,
                                           void* clientData)
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (Status s = d->takeFault(Op::RemovePropertyListener))
            return d->record("removePropertyListener", object, double(address.selector), s);
    }
    // A unique_lock, because the wait below has to release the mutex so that dispatch() can clear
    // runningListener.
    std::unique_lock<std::mutex> lock(d->listenerMutex);
    auto it = std::find_if(d->listeners.begin(), d->listeners.end(), [&](const auto& l) {
        return l->object == object && l->address == address && l->proc == proc && l->clientData == clientData;
    });
    // Also the answer for listeners on a device that was removed, since removeDevice() has dropped
    // them already.
    if (it == d->listeners.end())
        return d->record("removePropertyListener", object, double(address.selector), kUnknownProperty);
    std::shared_ptr<Impl::Listener> entry = *it;
    entry->removed = true;
    d->listeners.erase(it);
    // Off the notification thread this waits for a running call to end, so the caller may free
    // clientData afterwards; it must not hold a lock the listener needs. On that thread the
    // listener may be removing itself, and waiting would never end.
    if (!d->queue->onQueueThread())
        d->listenerIdle.wait(lock, [&] { return d->runningListener != entry.get(); });
    return d->record("removePropertyListener", object, double(address.selector), kNoError);
}

// --- Capture unit and registry

Status SimAudioHal::newCaptureUnit(std::unique_ptr<CaptureUnit>& out)
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        // A fault leaves out unchanged; neither outcome is written to the event log.
        if (Status s = d->takeFault(Op::NewCaptureUnit))
            return s;
    }
    out = std::make_unique<SimCaptureUnit>(*this, *d);
    return kNoError;
}

// Compares with the registry name, which can differ from the device name, and ignores ASCII case.
// Both ids are left unchanged when the result is false.
bool SimAudioHal::usbIdsForDeviceName(std::string_view registryName, int& vendorId, int& productId)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    for (const auto& rec : d->devices) {
        if (!rec->profile.usb || !equalsIgnoreCase(rec->profile.usb->registryName, registryName))
            continue;
        // The first entry of that name decides; its ids sit on the entry
        // itself or on one of up to 7 parents.
        if (rec->profile.usb->depth < 0 || rec->profile.usb->depth > 7)
            return false;
        vendorId = rec->profile.usb->vendorId;
        productId = rec->profile.usb->productId;
        return true;
    }
    return false;
}

} // namespace ahal
