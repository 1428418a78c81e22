/*
 * Holds the mixer's control state and condenses it into the snapshots that the output cycle reads.
 * publish() folds gains, mutes, routes, taps and voices into one new MixSnapshot, together with
 * the owning pointers that keep its raw pointers valid. Starting, stopping and switching the
 * output all run under outputControl, with the wanted device passed to switchTask() through
 * pendingOutputDevice. At shutdown a tap goes in a fixed order: off the list, then a publish
 * without it, then destroyTap().
 */
#include "TapMixerImpl.h"

#include "AudioHal.h"
#include "MixScratch.h"
#include "OutputMixBlock.h"
#include "RoutingLog.h"
#include "VirtualDeviceRouter.h"

#include <cmath>

namespace {
// The entry under a key, made on first use.
template <typename Map>
typename Map::mapped_type entryOf(Map& map, const typename Map::key_type& key)
{
    auto& entry = map[key];
    // operator[] inserts a null pointer for a new key, so this test finds it; as entry is a
    // reference, the new object lands in the map itself.
    if (!entry)
        entry = std::make_shared<typename Map::mapped_type::element_type>();
    return entry;
}

// The entry under a key; null when there is none.
template <typename Map>
typename Map::mapped_type findIn(const Map& map, const typename Map::key_type& key)
{
    auto it = map.find(key);
    return it == map.end() ? nullptr : it->second;
}
} // namespace

namespace {
// Matches the whole name: "Playback 3/4" gives 1, while any other text, the empty string included,
// gives -1.
int ownPair(const std::string& channel)
{
    if (channel == "Playback 1/2")
        return 0;
    if (channel == "Playback 3/4")
        return 1;
    if (channel == "Playback 5/6")
        return 2;
    return -1;
}

// A mute leaves the stored gain alone, so unmuting restores the old level: gain 0.8 gives 0 while
// muted and 0.8 again afterwards.
float effective(const std::atomic<float>& gain, const std::atomic<bool>& mute)
{
    return mute.load() ? 0.0f : gain.load();
}

// Numbers start at 1 and the array at 0, so n = 4 gives inputs[3], and 0 or 5 gives null. The
// range test comes before the cast, which would turn a negative index into a huge one.
std::shared_ptr<HwInputSrc> inputAt(const std::array<std::shared_ptr<HwInputSrc>, 4>& inputs, int n)
{
    return n >= 1 && n <= 4 ? inputs[size_t(n - 1)] : nullptr;
}
} // namespace

// mixState starts with an empty snapshot, so a cycle that runs before the first publish() still
// has one to load. It is built on domain, which must therefore stay declared before it.
TapMixer::Impl::Impl(ahal::AudioHal& hal_, VirtualDeviceRouter& router_, MacAudioRecorder& recorder_,
                     const std::string& label_)
    : hal(hal_)
    , router(router_)
    , recorder(recorder_)
    , label(label_)
    , switchQueue(std::make_unique<SerialQueue>(label_ + ".deviceswitch"))
    , mixState(domain, std::make_shared<const MixSnapshot>())
    , scratch(std::make_unique<Scratch>())
{
    for (auto& peak : outputPeaks)
        peak.store(0.0f);
    // Every input's ring exists before any capture thread pushes into it.
    for (size_t k = 0; k < 4; ++k) {
        hwInputs[k] = std::make_shared<HwInputSrc>();
        hwInputsRaw[k] = std::make_shared<HwInputSrc>();
    }
}

TapMixer::Impl::~Impl() = default;

void TapMixer::Impl::publish()
{
    // Held from the first read to the final publish. Otherwise a slower caller could publish older
    // values over a newer snapshot.
    std::lock_guard<std::mutex> publishing(publishMutex);
    auto next = std::make_shared<MixSnapshot>();
    MixSnapshot& s = *next;
    s.routeStreamHp = routeStreamHp.load();
    s.routeStreamOtg = routeStreamOtg.load();
    s.routeChatHp = routeChatHp.load();
    s.routeChatOtg = routeChatOtg.load();
    s.masterStream = effective(masterGainStream, masterMuteStream);
    s.masterChat = effective(masterGainChat, masterMuteChat);
    s.padStream = effective(padGainStream, padMuteStream);
    s.padChat = effective(padGainChat, padMuteChat);
    s.dawMode = dawMode.load();
    s.bind = hwBind.load();
    s.sampleRate = sampleRate.load();
    s.inserts = inserts.load();
    {
        std::lock_guard<std::mutex> lock(channelMutex);
        s.taps.reserve(taps.size());
        for (const auto& tap : taps) {
            auto it = channels.find(tap->channel);
            if (it == channels.end())
                continue; // no state: the cycle does not read this tap
            const ChannelState& c = *it->second;
            s.taps.push_back({tap.get(), effective(c.streamGain, c.streamMute), effective(c.chatGain, c.chatMute),
                              ownPair(tap->channel)});
            // The entry above holds only a raw pointer; this one keeps the tap alive as long as
            // the snapshot, even once it has left the list.
            s.holds.push_back(tap);
        }
    }
    {
        std::lock_guard<std::mutex> lock(padMutex);
        for (const auto& entry : padVoices) {
            auto clip = entry.second->samples();
            // Two values make one frame, so a shorter clip has nothing to play; an odd last value
            // is dropped below, 5 values giving 2 frames.
            if (!clip || clip->size() < 2)
                continue;
            s.pads.push_back({entry.second.get(), clip->data(), clip->size() / 2});
            s.holds.push_back(entry.second);
            // The clip needs its own hold because the entry points straight into its samples.
            // Moving the shared pointer does not move them.
            s.holds.push_back(std::move(clip));
        }
    }
    {
        std::lock_guard<std::mutex> lock(recPlayMutex);
        for (int channel = 1; channel <= 3; ++channel) {
            auto it = recPlayVoices.find(channel);
            if (it == recPlayVoices.end())
                continue;
            auto take = it->second->take();
            // A voice without a take is still listed, with a null take pointer. Channels that have
            // no voice keep the snapshot's default entry.
            s.recPlay[channel] = {it->second.get(), take.get()};
            s.holds.push_back(it->second);
            if (take)
                s.holds.push_back(std::move(take));
        }
    }
    // Only the processed inputs supply gains here, and they do so whether or not they are marked
    // present.
    for (size_t k = 0; k < 4; ++k)
        s.inputs[k] = {effective(hwInputs[k]->streamGain, hwInputs[k]->streamMute),
                       effective(hwInputs[k]->chatGain, hwInputs[k]->chatMute)};
    mixState.publish(std::move(next));
}

// outputControl is not recursive, so code that already holds it must call the Locked form instead.
void TapMixer::Impl::ensureR2Output()
{
    std::lock_guard<std::mutex> lock(outputControl);
    ensureR2OutputLocked();
}

void TapMixer::Impl::stopR2Output()
{
    std::lock_guard<std::mutex> lock(outputControl);
    stopR2OutputLocked();
}

// The caller holds outputControl. Nothing happens after shutdown, while the output is running, or
// when the device is 0.
void TapMixer::Impl::ensureR2OutputLocked()
{
    const uint32_t dev = outputDevice.load();
    if (!enabled || outputRunning.load() || dev == 0)
        return;
    // The callback keeps this raw pointer, so the IO proc must be destroyed before this object is.
    Impl* self = this;
    ahal::IoProcId proc = 0;
    const ahal::Status created = hal.createIOProcIDWithBlock(
        dev,
        [self](const ahal::TimeStamp*, const ahal::BufferList*, const ahal::TimeStamp*, ahal::BufferList* out,
               const ahal::TimeStamp*) { OutputMixBlock::mixOutputBlock(*self, out); },
        proc);
    // A failed registration still counts as running (a later switch or
    // shutdown undoes it); the status is only made visible.
    if (created != ahal::kNoError)
        RoutingLog::write("[TapMixer] CreateIOProcIDWithBlock dev=%u err=%d", unsigned(dev), int(created));
    outputProc = proc;
    // Set only after a successful registration, so that stopping never hands the HAL a proc that
    // it did not create.
    hasOutputProc = created == ahal::kNoError;
    if (hasOutputProc) {
        const ahal::Status started = hal.deviceStart(dev, proc);
        if (started != ahal::kNoError)
            RoutingLog::write("[TapMixer] AudioDeviceStart dev=%u err=%d", unsigned(dev), int(started));
    }
    outputRunning.store(true);
    router.start();
    RoutingLog::write("[TapMixer] R2 混音输出已启动 dev=%u", unsigned(dev));
}

// The caller holds outputControl, and outputDevice must still name the device on which the proc
// was registered. A repeated call finds hasOutputProc false and leaves the HAL alone.
void TapMixer::Impl::stopR2OutputLocked()
{
    router.stop();
    const uint32_t dev = outputDevice.load();
    if (hasOutputProc) {
        if (dev != 0) {
            hal.deviceStop(dev, outputProc);
            hal.destroyIOProcID(dev, outputProc);
        }
        hasOutputProc = false;
        outputProc = 0;
    }
    outputRunning.store(false);
}

// The target is read when the task runs, not when it was queued. If 5 and then 7 are stored
// beforehand, the task goes straight to 7, and a further run finds 7 in place and returns.
void TapMixer::Impl::switchTask()
{
    std::lock_guard<std::mutex> lock(outputControl);
    const uint32_t target = pendingOutputDevice.load();
    if (!enabled) {
        // Shut down: remember the device for startup, start nothing.
        outputDevice.store(target);
        return;
    }
    if (target == outputDevice.load() && outputRunning.load()) {
        RoutingLog::write("[TapMixer] 后台线程发现设备已是目标设备 %u,跳过", unsigned(target));
        return;
    }
    if (outputRunning.load()) {
        RoutingLog::write("[TapMixer] 后台线程开始停止旧设备 %u", unsigned(outputDevice.load()));
        // Must come before the store below, because stopping reads the old device from
        // outputDevice.
        stopR2OutputLocked();
    }
    outputDevice.store(target);
    RoutingLog::write("[TapMixer] 后台线程开始启动新设备 %u", unsigned(target));
    // With a target of 0 this returns at once, so the switch amounts to stopping the old output.
    ensureR2OutputLocked();
    RoutingLog::write("[TapMixer] 后台线程完成设备切换到 %u", unsigned(target));
}

void TapMixer::Impl::shutdown()
{
    {
        std::lock_guard<std::mutex> lock(outputControl);
        enabled = false;
        stopR2OutputLocked();
    }
    std::vector<std::shared_ptr<AppTap>> removed;
    {
        std::lock_guard<std::mutex> lock(channelMutex);
        // Swapping keeps the lock short. It has to be released before publish(), which takes
        // channelMutex itself.
        removed.swap(taps);
    }
    // Publishing first gives later cycles a snapshot without these taps before their devices are
    // torn down.
    publish();
    for (const auto& tap : removed)
        destroyTap(tap);
}

void TapMixer::Impl::startup()
{
    {
        std::lock_guard<std::mutex> lock(outputControl);
        enabled = true;
        ensureR2OutputLocked();
    }
    // Needed here too, since ensureR2OutputLocked() returns before its own router.start() when no
    // device is set. Taps dropped by shutdown() are not brought back.
    router.start();
}

// Returns a copy of the list, so the caller can walk it without the lock, and its taps stay alive
// even if they are removed meanwhile.
std::vector<std::shared_ptr<AppTap>> TapMixer::Impl::snapshot() const
{
    std::lock_guard<std::mutex> lock(channelMutex);
    return taps;
}

std::shared_ptr<ChannelState> TapMixer::Impl::chan(const std::string& name)
{
    return entryOf(channels, name);
}

// Asking through this call is what makes an input present, so a mere query belongs in findHw().
// The release store pairs with the acquire load there.
std::shared_ptr<HwInputSrc> TapMixer::Impl::hwChan(int n)
{
    auto src = inputAt(hwInputs, n);
    if (src)
        src->present.store(true, std::memory_order_release);
    return src;
}

std::shared_ptr<HwInputSrc> TapMixer::Impl::hwChanRaw(int n)
{
    auto src = inputAt(hwInputsRaw, n);
    if (src)
        src->present.store(true, std::memory_order_release);
    return src;
}

std::shared_ptr<HwInputSrc> TapMixer::Impl::findHw(int n) const
{
    auto src = inputAt(hwInputs, n);
    return src && src->present.load(std::memory_order_acquire) ? src : nullptr;
}

std::shared_ptr<HwInputSrc> TapMixer::Impl::findHwRaw(int n) const
{
    auto src = inputAt(hwInputsRaw, n);
    return src && src->present.load(std::memory_order_acquire) ? src : nullptr;
}

std::shared_ptr<PadVoice> TapMixer::Impl::padVoice(int pad) const
{
    std::lock_guard<std::mutex> lock(padMutex);
    return findIn(padVoices, pad);
}

std::shared_ptr<PadVoice> TapMixer::Impl::recPlayVoice(int channel) const
{
    std::lock_guard<std::mutex> lock(recPlayMutex);
    return findIn(recPlayVoices, channel);
}

std::vector<std::shared_ptr<PadVoice>> TapMixer::Impl::padSnapshot() const
{
    std::vector<std::shared_ptr<PadVoice>> out;
    std::lock_guard<std::mutex> lock(padMutex);
    for (const auto& entry : padVoices)
        out.push_back(entry.second);
    return out;
}

// The channel state has to exist before the publish, because publish() leaves out a tap whose
// channel has none. Without ensureChannel such a tap is listed but not mixed.
void TapMixer::Impl::appendTap(std::shared_ptr<AppTap> tap, bool ensureChannel)
{
    {
        std::lock_guard<std::mutex> lock(channelMutex);
        if (ensureChannel)
            chan(tap->channel);
        taps.push_back(std::move(tap));
    }
    publish();
}

// Takes the capture chain apart from the top: IO proc, then aggregate device, then process tap.
// Each handle is cleared once released, so a second call repeats none of the HAL calls.
void TapMixer::Impl::destroyTap(const std::shared_ptr<AppTap>& tap)
{
    if (!tap)
        return;
    tap->closing.store(true, std::memory_order_release);
    if (tap->hasIoProc) {
        hal.deviceStop(tap->aggregateDevice, tap->ioProc);
        hal.destroyIOProcID(tap->aggregateDevice, tap->ioProc);
        tap->hasIoProc = false;
    }
    if (tap->aggregateDevice != 0) {
        hal.destroyAggregateDevice(tap->aggregateDevice);
        tap->aggregateDevice = 0;
    }
    if (tap->tap != 0) {
        hal.destroyProcessTap(tap->tap);
        tap->tap = 0;
    }
}

// A refused rate is logged, not returned; the rate read back afterwards shows what the device
// really runs at.
void TapMixer::Impl::applyTapRate(const AppTap& tap, double rate)
{
    const ahal::Status status = hal.setNominalSampleRate(tap.aggregateDevice, rate);
    if (status != ahal::kNoError)
        RoutingLog::write("[TapMixer] 设 tap 聚合设备 %u 采样率 %.0f 失败 err=%d", unsigned(tap.aggregateDevice), rate,
                          int(status));
    // Starting from 0 makes a read that yields nothing show up as a mismatch. For a rate of 48000,
    // 47999.5 still counts as OK and 44100 does not.
    double actual = 0;
    hal.nominalSampleRate(tap.aggregateDevice, actual);
    RoutingLog::write("[TapMixer] tapAgg %u '%s' rate set=%.0f actual=%.0f %s", unsigned(tap.aggregateDevice),
                      tap.channel.c_str(), rate, actual, std::fabs(actual - rate) < 1.0 ? "OK" : "MISMATCH!");
}
