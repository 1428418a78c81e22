/*
 * Turns control calls into state that the real-time output cycle can pick up. Settings go into
 * atomics inside Impl, while taps, channel states and voices are looked up or changed under a
 * mutex; where the cycle's view must change, d->publish() follows once that lock is released.
 * Meters run the other way: a read exchanges the peak with zero, so a peak reaches one reader.
 * Captured applications enter through assign, which builds a tap, an aggregate device and an IO
 * proc, and leave through the unassign calls. Rec-play takes follow begin, append, finish, and
 * device changes run on switchQueue.
 */
#include "TapMixer.h"

#include "AudioHal.h"
#include "MacAudioRecorder.h"
#include "MixerGain.h"
#include "RoutingLog.h"
#include "TapMixerImpl.h"
#include "VirtualDeviceRouter.h"

#include <algorithm>
#include <new>

// The maker's domain reversed and the product name; a build setting.
#ifndef TB_ROUTING_LABEL
#define TB_ROUTING_LABEL "com.kelvo.tonebench"
#endif

namespace {

// Makes `take` the channel's current take, of `totalFrames` frames at `rate`
// with none written yet, creating the voice if needed, and publishes it.
void beginTake(TapMixer::Impl& d, int channel, std::shared_ptr<PadVoice::Take> take,
               unsigned long long totalFrames, double rate)
{
    {
        std::lock_guard<std::mutex> lock(d.recPlayMutex);
        auto& voice = d.recPlayVoices[channel];
        // The voice object is kept from one take to the next, so a holder of its pointer sees the
        // new take without another lookup.
        if (!voice)
            voice = std::make_shared<PadVoice>();
        // Playback stops and written drops to zero before the take is swapped. The other order
        // would pair the old take's frame count with storage that has not been filled.
        voice->playing.store(false);
        voice->written.store(0, std::memory_order_release);
        voice->total.store(totalFrames);
        voice->finished.store(false, std::memory_order_release);
        voice->setTake(std::move(take));
        // A rate of zero, a negative one or NaN falls back to 48000.
        voice->sourceRate.store(rate > 0 ? rate : 48000.0);
        voice->position.store(0.0);
    }
    d.publish();
}

} // namespace

const char* TapMixer::defaultLabel()
{
    return TB_ROUTING_LABEL;
}

TapMixer& TapMixer::shared()
{
    // What the mixer calls while it shuts down must be built first, so that
    // it is destroyed after the mixer.
    ahal::AudioHal& hal = ahal::AudioHal::instance();
    VirtualDeviceRouter& router = VirtualDeviceRouter::shared();
    MacAudioRecorder& recorder = MacAudioRecorder::shared();
    static TapMixer mixer(hal, router, recorder);
    return mixer;
}

TapMixer::TapMixer(ahal::AudioHal& hal, VirtualDeviceRouter& router, MacAudioRecorder& recorder,
                   const std::string& label)
    : d(std::make_unique<Impl>(hal, router, recorder, label))
{
}

TapMixer::~TapMixer()
{
    // A queued switch must not run against a mixer being torn down.
    d->switchQueue->close();
    d->shutdown();
}

// Rebinding is left to switchQueue, so the caller does not wait for it. Naming the current device
// again does nothing while the output runs, but with the output stopped it still queues a switch.
void TapMixer::setR2Device(unsigned deviceId)
{
    const uint32_t current = d->outputDevice.load();
    const bool running = d->outputRunning.load();
    if (deviceId == current && running)
        return;
    if (deviceId == 0 && running) {
        RoutingLog::write("[TapMixer] setR2Device 收到 0,但输出在跑,忽略以免误清有效设备 %u", unsigned(current));
        return;
    }
    // The posted task carries no device id, only the Impl pointer, so the id has to be stored
    // before the post.
    d->pendingOutputDevice.store(deviceId);
    RoutingLog::write("[TapMixer] setR2Device 设备变化 %u -> %u,异步重绑输出 IOProc", unsigned(current), deviceId);
    // The raw pointer stays valid for the task because the destructor closes the queue, which
    // joins its worker, before Impl is released.
    Impl* impl = d.get();
    d->switchQueue->post([impl] { impl->switchTask(); });
}

void TapMixer::setSampleRate(double rate)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative rates.
    if (!(rate > 0))
        return;
    // The exchange stores the rate and fetches the old one in a single step, so of two
    // simultaneous calls with the same new rate just one goes on to update the taps.
    const double old = d->sampleRate.exchange(rate);
    if (old == rate)
        return;
    RoutingLog::write("[TapMixer] setSampleRate %.0f -> %.0f", old, rate);
    d->publish();
    for (const auto& tap : d->snapshot())
        if (tap->aggregateDevice != 0)
            d->applyTapRate(*tap, rate);
}

double TapMixer::sampleRate() const
{
    return d->sampleRate.load();
}

// Sets the gain on one bus and leaves the channel's other bus as it was. The inner block ends the
// lock before publish() is called, a pattern the other setters with a mutex follow too.
void TapMixer::setVolume(const std::string& channel, int volume, bool stream)
{
    {
        std::lock_guard<std::mutex> lock(d->channelMutex);
        auto state = d->chan(channel);
        (stream ? state->streamGain : state->chatGain).store(MixerGain::factor(volume));
    }
    d->publish();
}

void TapMixer::setMute(const std::string& channel, bool mute, bool stream)
{
    {
        std::lock_guard<std::mutex> lock(d->channelMutex);
        auto state = d->chan(channel);
        (stream ? state->streamMute : state->chatMute).store(mute);
    }
    d->publish();
}

// Several applications can share a channel, so the loudest tap decides each side: left peaks of
// 0.2 and 0.5 give meter(0.5). The read resets the matching taps, so the next call reports only
// what came later. A channel without taps yields meter(0).
void TapMixer::readPeak(const std::string& channel, float& left, float& right)
{
    float l = 0.0f, r = 0.0f;
    {
        std::lock_guard<std::mutex> lock(d->channelMutex);
        for (const auto& tap : d->taps) {
            if (tap->channel != channel)
                continue;
            l = std::max(l, tap->peakL.exchange(0.0f));
            r = std::max(r, tap->peakR.exchange(0.0f));
        }
    }
    left = MixerGain::meter(l);
    right = MixerGain::meter(r);
}

std::vector<std::string> TapMixer::activeChannels() const
{
    std::vector<std::string> names;
    std::lock_guard<std::mutex> lock(d->channelMutex);
    // Lists a channel once, at the place of its first tap: taps on Music, Game, Music give Music,
    // Game.
    for (const auto& tap : d->taps)
        if (std::find(names.begin(), names.end(), tap->channel) == names.end())
            names.push_back(tap->channel);
    return names;
}

// otg picks the output pair and stream picks the bus. For example, setRoute(true, false, true)
// sets routeStreamHp and clears routeChatHp, leaving both OTG flags alone. Switching a route off
// does not bring the other bus back.
void TapMixer::setRoute(bool stream, bool otg, bool on)
{
    std::atomic<bool>& own = stream ? (otg ? d->routeStreamOtg : d->routeStreamHp) : (otg ? d->routeChatOtg : d->routeChatHp);
    std::atomic<bool>& other = stream ? (otg ? d->routeChatOtg : d->routeChatHp) : (otg ? d->routeStreamOtg : d->routeStreamHp);
    own.store(on);
    if (on)
        other.store(false); // a pair carries at most one bus
    d->publish();
    RoutingLog::write("[TapMixer] setRoute %s -> %s = %s | hp{s=%d c=%d} otg{s=%d c=%d}", stream ? "stream" : "chat",
                      otg ? "OTG" : "耳机", on ? "ON" : "OFF", int(d->routeStreamHp.load()), int(d->routeChatHp.load()),
                      int(d->routeStreamOtg.load()), int(d->routeChatOtg.load()));
}

void TapMixer::clearRouteForDawMode()
{
    // Saves the state only on the first entry. A second call without a restore in between would
    // otherwise save the cleared routes and the forced mutes, and the restore would then bring
    // back silence.
    if (!d->dawSnapshotValid.load()) {
        d->savedStreamHp.store(d->routeStreamHp.load());
        d->savedStreamOtg.store(d->routeStreamOtg.load());
        d->savedChatHp.store(d->routeChatHp.load());
        d->savedChatOtg.store(d->routeChatOtg.load());
        d->savedMasterMuteStream.store(d->masterMuteStream.load());
        d->savedMasterMuteChat.store(d->masterMuteChat.load());
        d->dawSnapshotValid.store(true);
        RoutingLog::write("[TapMixer] clearRouteForDawMode: snapshot saved sHp=%d sOtg=%d cHp=%d cOtg=%d mS=%d mC=%d",
                          int(d->savedStreamHp.load()), int(d->savedStreamOtg.load()), int(d->savedChatHp.load()),
                          int(d->savedChatOtg.load()), int(d->savedMasterMuteStream.load()),
                          int(d->savedMasterMuteChat.load()));
    }
    d->routeStreamHp.store(false);
    d->routeStreamOtg.store(false);
    d->routeChatHp.store(false);
    d->routeChatOtg.store(false);
    d->masterMuteStream.store(true);
    d->masterMuteChat.store(true);
    // From here setMasterMute refuses changes until restoreRouteAfterDawMode clears the flag.
    d->dawMode.store(true);
    d->publish();
    RoutingLog::write("[TapMixer] clearRouteForDawMode: 路由清空 + 主静音(DAW 独占)");
}

// Puts back the routes and master mutes that clearRouteForDawMode saved, overwriting any setRoute
// made in between. Master gains are not part of the saved set, so volume changes made meanwhile
// remain.
void TapMixer::restoreRouteAfterDawMode()
{
    if (!d->dawSnapshotValid.load()) {
        RoutingLog::write("[TapMixer] restoreRouteAfterDawMode: no snapshot, skip");
        return;
    }
    // Marks the saved set as used: a second restore does nothing, and the next entry into DAW mode
    // saves afresh.
    d->dawSnapshotValid.store(false);
    d->routeStreamHp.store(d->savedStreamHp.load());
    d->routeStreamOtg.store(d->savedStreamOtg.load());
    d->routeChatHp.store(d->savedChatHp.load());
    d->routeChatOtg.store(d->savedChatOtg.load());
    d->masterMuteStream.store(d->savedMasterMuteStream.load());
    d->masterMuteChat.store(d->savedMasterMuteChat.load());
    d->dawMode.store(false);
    d->publish();
    RoutingLog::write("[TapMixer] restoreRouteAfterDawMode: sHp=%d sOtg=%d cHp=%d cOtg=%d mS=%d mC=%d",
                      int(d->routeStreamHp.load()), int(d->routeStreamOtg.load()), int(d->routeChatHp.load()),
                      int(d->routeChatOtg.load()), int(d->masterMuteStream.load()), int(d->masterMuteChat.load()));
}

bool TapMixer::isDawMode() const
{
    return d->dawMode.load();
}

void TapMixer::setMasterVolume(int volume, bool stream)
{
    (stream ? d->masterGainStream : d->masterGainChat).store(MixerGain::factor(volume));
    d->publish();
    RoutingLog::write("[TapMixer] setMasterVolume %s = %d", stream ? "stream" : "chat", volume);
}

void TapMixer::setMasterMute(bool mute, bool stream)
{
    // An unmute accepted here would break the silence DAW mode imposes, and the restore would
    // overwrite it anyway.
    if (d->dawMode.load()) {
        RoutingLog::write("[TapMixer] setMasterMute %s = %d (ignored: DAW mode)", stream ? "stream" : "chat", int(mute));
        return;
    }
    (stream ? d->masterMuteStream : d->masterMuteChat).store(mute);
    d->publish();
    RoutingLog::write("[TapMixer] setMasterMute %s = %d", stream ? "stream" : "chat", int(mute));
}

bool TapMixer::isMasterMuteStream() const
{
    return d->masterMuteStream.load();
}

bool TapMixer::isMasterMuteChat() const
{
    return d->masterMuteChat.load();
}

// Slots 0 and 1 hold stream left and right, slots 2 and 3 chat left and right. Since the exchange
// empties a slot, two pollers would each miss part of the peaks.
void TapMixer::readOutputPeak(float& streamLeft, float& streamRight, float& chatLeft, float& chatRight)
{
    streamLeft = MixerGain::meter(d->outputPeaks[0].exchange(0.0f));
    streamRight = MixerGain::meter(d->outputPeaks[1].exchange(0.0f));
    chatLeft = MixerGain::meter(d->outputPeaks[2].exchange(0.0f));
    chatRight = MixerGain::meter(d->outputPeaks[3].exchange(0.0f));
}

namespace {
// The capture thread's side: the sources exist from the mixer's
// construction, so a push only marks its input present (as the first push
// always made it) and writes the ring.
void pushInto(const std::array<std::shared_ptr<HwInputSrc>, 4>& inputs, int input, const float* samples,
              unsigned count)
{
    // Inputs count from 1 and the array from 0, so input 4 lands in slot 3. Other numbers would
    // index outside the array.
    if (!samples || count == 0 || input < 1 || input > 4)
        return;
    HwInputSrc& src = *inputs[size_t(input - 1)];
    // Testing first means that later pushes only read the shared flag instead of writing it again
    // for every buffer.
    if (!src.present.load(std::memory_order_relaxed))
        src.present.store(true, std::memory_order_release);
    src.rbWrite(samples, count);
}
} // namespace

void TapMixer::createHardwareInput(int input)
{
    d->hwChan(input);
    d->hwChanRaw(input);
}

void TapMixer::pushHardwareInput(int input, const float* samples, unsigned count)
{
    pushInto(d->hwInputs, input, samples, count);
}

void TapMixer::pushHardwareInputRaw(int input, const float* samples, unsigned count)
{
    pushInto(d->hwInputsRaw, input, samples, count);
}

// Acts on the processed source only; the raw one, reached through hwChanRaw, is not touched.
void TapMixer::setHardwareInputVolume(int input, int volume, bool stream)
{
    auto src = d->hwChan(input);
    if (!src)
        return; // only inputs 1..4 are mixed
    (stream ? src->streamGain : src->chatGain).store(MixerGain::factor(volume));
    d->publish();
}

void TapMixer::setHardwareInputMute(int input, bool mute, bool stream)
{
    auto src = d->hwChan(input);
    if (!src)
        return;
    (stream ? src->streamMute : src->chatMute).store(mute);
    d->publish();
}

void TapMixer::setHardwareInputBind(bool bind)
{
    d->hwBind.store(bind);
    d->publish();
}

// Captures one process for a channel. An earlier tap of the same process is removed first, even if
// it was on the same channel, so when a later step fails and false is returned the process is left
// without a tap.
bool TapMixer::assign(const std::string& channel, unsigned processObject)
{
    if (d->outputDevice.load() == 0) {
        RoutingLog::write("[TapMixer] R2 未设置");
        return false;
    }
    std::shared_ptr<AppTap> previous;
    {
        // The lock covers just the list change; the slower teardown of the old tap happens after
        // it is released.
        std::lock_guard<std::mutex> lock(d->channelMutex);
        auto it = std::find_if(d->taps.begin(), d->taps.end(),
                               [&](const auto& t) { return t->processObject == processObject; });
        if (it != d->taps.end()) {
            previous = *it;
            d->taps.erase(it);
        }
    }
    if (previous) {
        // Published before the teardown, so that the state handed to the output cycle no longer
        // names the tap being destroyed.
        d->publish();
        d->destroyTap(previous);
        RoutingLog::write("[TapMixer] app proc=%u 抢占:从 '%s' 移除", processObject, previous->channel.c_str());
    }

    auto tap = std::make_shared<AppTap>(processObject, channel);
    ahal::TapDescription description;
    description.processes = {processObject};
    description.stereoMixdown = true;
    description.mute = ahal::TapDescription::Mute::Muted;
    if (d->hal.createProcessTap(description, tap->tap) != ahal::kNoError) {
        // No tap exists yet, so a plain return is enough. The aggregate failure further down
        // already has a live tap and must go through destroyTap.
        tap->tap = 0;
        RoutingLog::write("[TapMixer] CreateProcessTap 失败");
        return false;
    }
    std::string tapUid;
    d->hal.tapUid(tap->tap, tapUid);

    // The process number keeps names and UIDs apart: process 42 gives the name TBTap-42 and a UID
    // of the label followed by .tap.proc42. Listing the tap's UID is what brings the captured
    // audio in as the aggregate's input.
    ahal::AggregateDescription aggregate;
    char text[64];
    std::snprintf(text, sizeof text, "TBTap-%u", processObject);
    aggregate.name = text;
    std::snprintf(text, sizeof text, ".tap.proc%u", processObject);
    aggregate.uid = d->label + text;
    aggregate.isPrivate = true;
    aggregate.tapUids = {tapUid};
    if (d->hal.createAggregateDevice(aggregate, tap->aggregateDevice) != ahal::kNoError) {
        // Zero stands for "no aggregate device", the value setSampleRate tests before it applies a
        // rate.
        tap->aggregateDevice = 0;
        RoutingLog::write("[TapMixer] CreateAggregateDevice 失败");
        d->destroyTap(tap);
        return false;
    }
    d->applyTapRate(*tap, d->sampleRate.load());

    AppTap* raw = tap.get();
    // The block holds its own shared reference, so the AppTap that raw points to lives as long as
    // the block does, even after the tap has left the list.
    std::shared_ptr<AppTap> held = tap;
    ahal::IoProcId proc = 0;
    const ahal::Status created = d->hal.createIOProcIDWithBlock(
        tap->aggregateDevice,
        [held, raw](const ahal::TimeStamp*, const ahal::BufferList* in, const ahal::TimeStamp*, ahal::BufferList*,
                    const ahal::TimeStamp*) { raw->tapInputBlock(in); },
        proc);
    if (created == ahal::kNoError) {
        tap->ioProc = proc;
        tap->hasIoProc = true;
        d->hal.deviceStart(tap->aggregateDevice, proc);
    } else {
        RoutingLog::write("[TapMixer] tap CreateIOProcIDWithBlock dev=%u err=%d", unsigned(tap->aggregateDevice),
                          int(created));
    }
    // The tap is listed last, so readers of d->taps do not meet one still being built, and the
    // failure returns above have no list entry to undo.
    d->appendTap(tap, true);
    d->ensureR2Output();
    RoutingLog::write("[TapMixer] assign proc=%u -> '%s'", processObject, channel.c_str());
    return true;
}

// Removes every application on the channel. The partition moves the matches to the tail and keeps
// the order of the rest: for taps on Game, Music, Game, Voice, removing Game leaves Music, Voice.
void TapMixer::unassign(const std::string& channel)
{
    std::vector<std::shared_ptr<AppTap>> removed;
    {
        std::lock_guard<std::mutex> lock(d->channelMutex);
        auto keep = std::stable_partition(d->taps.begin(), d->taps.end(),
                                          [&](const auto& t) { return t->channel != channel; });
        removed.assign(keep, d->taps.end());
        d->taps.erase(keep, d->taps.end());
    }
    // One publish covers the whole batch and comes before the taps are destroyed, as in assign.
    if (!removed.empty())
        d->publish();
    for (const auto& tap : removed)
        d->destroyTap(tap);
    if (!removed.empty())
        RoutingLog::write("[TapMixer] unassign '%s' (%zu apps)", channel.c_str(), removed.size());
}

void TapMixer::unassignProc(unsigned processObject)
{
    std::shared_ptr<AppTap> removed;
    {
        std::lock_guard<std::mutex> lock(d->channelMutex);
        auto it = std::find_if(d->taps.begin(), d->taps.end(),
                               [&](const auto& t) { return t->processObject == processObject; });
        // An unknown process returns here, with nothing published or destroyed.
        if (it == d->taps.end())
            return;
        removed = *it;
        d->taps.erase(it);
    }
    d->publish();
    d->destroyTap(removed);
    RoutingLog::write("[TapMixer] unassignProc proc=%u (from '%s')", processObject, removed->channel.c_str());
}

bool TapMixer::isAssigned(const std::string& channel) const
{
    std::lock_guard<std::mutex> lock(d->channelMutex);
    return std::any_of(d->taps.begin(), d->taps.end(), [&](const auto& t) { return t->channel == channel; });
}

void TapMixer::resetTapRingBuffers()
{
    // The count serves the log line only and may have changed by the time the output cycle handles
    // the command.
    size_t count = 0;
    {
        std::lock_guard<std::mutex> lock(d->channelMutex);
        count = d->taps.size();
    }
    // The read counters belong to the output cycle: it drops the backlogs
    // itself at the start of its next cycle. A full queue already holds a
    // request to do so.
    d->commands.push({Impl::Command::DiscardTapBacklogs});
    RoutingLog::write("[TapMixer] resetTapRingBuffers: %zu taps", count);
}

void TapMixer::soundPadLoad(int pad, const float* interleavedLR, unsigned frames)
{
    if (!interleavedLR || frames == 0)
        return;
    // The samples are copied, so the caller's buffer need only last for this call, and the copy is
    // made before padMutex is taken to keep the lock short. A frame is a left/right pair: 480
    // frames are 960 floats.
    auto clip = std::make_shared<const std::vector<float>>(interleavedLR, interleavedLR + size_t(frames) * 2);
    {
        std::lock_guard<std::mutex> lock(d->padMutex);
        auto& voice = d->padVoices[pad];
        if (!voice)
            voice = std::make_shared<PadVoice>();
        voice->setSamples(std::move(clip));
        voice->position.store(0.0);
    }
    d->publish();
}

// Resumes where soundPadPause left off, unless restart is set or the clip has run out. A clip of
// 96000 floats has 48000 frames, so a position of 48000 or more goes back to 0. These are atomics
// of an existing voice, written directly without publish().
void TapMixer::soundPadPlay(int pad, bool loop, bool restart)
{
    auto voice = d->padVoice(pad);
    if (!voice)
        return;
    auto clip = voice->samples();
    if (!clip || clip->empty())
        return;
    voice->loop.store(loop);
    if (restart || voice->position.load() >= double(clip->size() / 2))
        voice->position.store(0.0);
    // Set last, so the loop flag and the position are already in place when the output cycle sees
    // the voice playing.
    voice->playing.store(true);
}

void TapMixer::soundPadPause(int pad)
{
    if (auto voice = d->padVoice(pad))
        voice->playing.store(false);
}

// Unlike soundPadPause this also rewinds, so a later play starts from the beginning.
void TapMixer::soundPadStopAll()
{
    for (const auto& voice : d->padSnapshot()) {
        voice->playing.store(false);
        voice->position.store(0.0);
    }
}

bool TapMixer::soundPadIsPlaying(int pad) const
{
    auto voice = d->padVoice(pad);
    return voice && voice->playing.load();
}

// The position counts frames, so 12000 in a clip of 48000 gives 0.25. A missing voice or an empty
// clip gives 0 rather than a division by zero.
double TapMixer::soundPadProgress(int pad) const
{
    auto voice = d->padVoice(pad);
    if (!voice)
        return 0.0;
    auto clip = voice->samples();
    const size_t frames = clip ? clip->size() / 2 : 0;
    return frames ? voice->position.load() / double(frames) : 0.0;
}

void TapMixer::setSoundPadVolume(int volume, bool stream)
{
    (stream ? d->padGainStream : d->padGainChat).store(MixerGain::factor(volume));
    d->publish();
}

void TapMixer::setSoundPadMute(bool mute, bool stream)
{
    (stream ? d->padMuteStream : d->padMuteChat).store(mute);
    d->publish();
}

void TapMixer::readSoundPadPeak(float& left, float& right)
{
    left = MixerGain::meter(d->padPeakL.exchange(0.0f));
    right = MixerGain::meter(d->padPeakR.exchange(0.0f));
}

// Reserves the whole take up front, so appending never moves samples that may be playing. With
// totalFrames 0 there is no storage: recPlayAppend ignores samples for such a take and
// recPlayStart refuses it. A failed reservation returns before beginTake, leaving the channel's
// earlier take in place.
void TapMixer::recPlayStreamBegin(int channel, unsigned long long totalFrames, double rate)
{
    auto take = std::make_shared<PadVoice::Take>();
    // The total comes from a file header: a damaged one must not end the
    // program with a failed reservation.
    if (totalFrames > 0) {
        // The limit keeps the doubling for two channels from overflowing, and nothrow turns a
        // failed allocation into null. The floats are not initialised, so only frames below
        // written hold audio.
        take->data.reset(totalFrames < (1ull << 40) ? new (std::nothrow) float[size_t(totalFrames) * 2] : nullptr);
        if (!take->data) {
            RoutingLog::write("[TapMixer] recPlayStreamBegin ch=%d: cannot reserve %llu frames", channel, totalFrames);
            return;
        }
    }
    take->capacityFrames = totalFrames;
    beginTake(*d, channel, std::move(take), totalFrames, rate);
}

// Calls for one channel must follow one another: two at once would read the same write position
// and copy over each other's samples.
void TapMixer::recPlayAppend(int channel, const float* interleavedLR, unsigned frames)
{
    if (!interleavedLR || frames == 0)
        return;
    auto voice = d->recPlayVoice(channel);
    if (!voice)
        return;
    auto take = voice->take();
    if (!take || !take->data)
        return;
    const uint64_t w = voice->written.load(std::memory_order_relaxed);
    const uint64_t t = std::min<uint64_t>(voice->total.load(), take->capacityFrames);
    // Clips the block to the space left. With 900 of 1000 frames written, a block of 256 is cut to
    // 100; a full take gives 0 and the call returns.
    const uint64_t n = w + frames > t ? t - std::min(t, w) : frames;
    if (n == 0)
        return;
    std::copy(interleavedLR, interleavedLR + n * 2, take->data.get() + w * 2);
    // Stored after the copy with release order, so a reader that acquires the new count also sees
    // the samples behind it.
    voice->written.store(w + n, std::memory_order_release);
}

// Records that no more samples will come, which the written count alone cannot show when a take
// ends short of its total.
void TapMixer::recPlayFinish(int channel)
{
    if (auto voice = d->recPlayVoice(channel))
        voice->finished.store(true, std::memory_order_release);
}

void TapMixer::recPlayLoad(int channel, const float* interleavedLR, unsigned frames, double rate)
{
    if (!interleavedLR || frames == 0)
        return;
    recPlayStreamBegin(channel, frames, rate);
    recPlayAppend(channel, interleavedLR, frames);
    recPlayFinish(channel);
}

void TapMixer::recPlayLoad(int channel, std::vector<float> interleavedLR, double rate)
{
    // An odd trailing sample is left out: 5 floats make 2 frames.
    const unsigned long long frames = interleavedLR.size() / 2;
    if (frames == 0)
        return;
    // The buffer itself becomes the take's storage: a clip of minutes is
    // not held twice.
    auto clip = std::make_shared<std::vector<float>>(std::move(interleavedLR));
    auto take = std::make_shared<PadVoice::Take>();
    // The pointer shares ownership of the vector while pointing at its samples, so the vector
    // lives until the last user of the take lets go.
    take->data = std::shared_ptr<float[]>(clip, clip->data());
    take->capacityFrames = frames;
    beginTake(*d, channel, std::move(take), frames, rate);
    // beginTake resets both values, so they can only be set after it; until then the clip counts
    // as empty.
    if (auto voice = d->recPlayVoice(channel)) {
        voice->written.store(frames, std::memory_order_release);
        voice->finished.store(true, std::memory_order_release);
    }
}

// Playback may begin while the take is still being appended, since one written frame is enough.
// The acquire load pairs with the release store in recPlayAppend.
void TapMixer::recPlayStart(int channel, bool loop, bool restart)
{
    d->hwChan(channel);
    auto voice = d->recPlayVoice(channel);
    if (!voice || !voice->take() || voice->written.load(std::memory_order_acquire) == 0)
        return;
    voice->loop.store(loop);
    const uint64_t total = voice->total.load();
    if (restart || (total != 0 && voice->position.load() >= double(total)))
        voice->position.store(0.0);
    voice->playing.store(true);
}

void TapMixer::recPlayStop(int channel)
{
    if (auto voice = d->recPlayVoice(channel)) {
        voice->playing.store(false);
        voice->position.store(0.0);
    }
}

void TapMixer::recPlayStopAll()
{
    // Held for the whole loop, because beginTake can add an entry to the map under the same mutex.
    std::lock_guard<std::mutex> lock(d->recPlayMutex);
    for (const auto& entry : d->recPlayVoices) {
        entry.second->playing.store(false);
        entry.second->position.store(0.0);
    }
}

bool TapMixer::recPlayIsPlaying(int channel) const
{
    auto voice = d->recPlayVoice(channel);
    return voice && voice->playing.load();
}

// Reads the published state instead of the voice map, which needs recPlayMutex. The range check
// keeps the array index valid, and a channel without a voice counts as not playing.
bool TapMixer::recPlayIsPlayingNow(int channel) const
{
    if (channel < 1 || channel > 3)
        return false;
    // Must stay in scope until the last use of voice, a raw pointer that takes no share in the
    // voice's ownership.
    SnapshotDomain::ReadGuard guard(d->domain);
    const PadVoice* voice = d->mixState.read()->recPlay[channel].voice;
    return voice && voice->playing.load();
}

double TapMixer::recPlayProgress(int channel) const
{
    auto voice = d->recPlayVoice(channel);
    if (!voice || !voice->take())
        return 0.0;
    const uint64_t total = voice->total.load();
    return total ? voice->position.load() / double(total) : 0.0;
}

// Returns the peak as stored, without the MixerGain::meter conversion the other peak readers
// apply, and resets it.
float TapMixer::recPlayTakePeak(int channel)
{
    auto voice = d->recPlayVoice(channel);
    return voice ? voice->peak.exchange(0.0f) : 0.0f;
}

void TapMixer::shutdown()
{
    d->shutdown();
}

void TapMixer::startup()
{
    d->startup();
}

// The order matters: synchronize() has to follow publish(), since waiting first would let a later
// cycle still pick up the old processor.
void TapMixer::setInsertProcessor(InsertProcessor* processor)
{
    d->inserts.store(processor);
    d->publish();
    // A cycle that still calls the processor being replaced finishes before
    // the caller may destroy it.
    d->domain.synchronize();
}
