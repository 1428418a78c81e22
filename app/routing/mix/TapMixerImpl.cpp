#include "TapMixerImpl.h"

#include "AudioHal.h"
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

TapMixer::Impl::Impl(ahal::AudioHal& hal_, VirtualDeviceRouter& router_, MacAudioRecorder& recorder_,
                     const std::string& label_)
    : hal(hal_)
    , router(router_)
    , recorder(recorder_)
    , label(label_)
    , switchQueue(std::make_unique<SerialQueue>(label_ + ".deviceswitch"))
{
    for (auto& peak : outputPeaks)
        peak.store(0.0f);
}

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

void TapMixer::Impl::ensureR2OutputLocked()
{
    const uint32_t dev = outputDevice.load();
    if (!enabled || outputRunning.load() || dev == 0)
        return;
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
        stopR2OutputLocked();
    }
    outputDevice.store(target);
    RoutingLog::write("[TapMixer] 后台线程开始启动新设备 %u", unsigned(target));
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
        removed.swap(taps);
    }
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
    router.start();
}

std::vector<std::shared_ptr<AppTap>> TapMixer::Impl::snapshot() const
{
    std::lock_guard<std::mutex> lock(channelMutex);
    return taps;
}

void TapMixer::Impl::snapshotInto(std::vector<std::shared_ptr<AppTap>>& out) const
{
    out.clear();
    std::lock_guard<std::mutex> lock(channelMutex);
    out.insert(out.end(), taps.begin(), taps.end());
}

std::shared_ptr<ChannelState> TapMixer::Impl::chan(const std::string& name)
{
    return entryOf(channels, name);
}

std::shared_ptr<HwInputSrc> TapMixer::Impl::hwChan(int n)
{
    std::lock_guard<std::mutex> lock(hwMutex);
    return entryOf(hwInputs, n);
}

std::shared_ptr<HwInputSrc> TapMixer::Impl::hwChanRaw(int n)
{
    std::lock_guard<std::mutex> lock(hwMutex);
    return entryOf(hwInputsRaw, n);
}

std::shared_ptr<HwInputSrc> TapMixer::Impl::findHw(int n) const
{
    std::lock_guard<std::mutex> lock(hwMutex);
    return findIn(hwInputs, n);
}

std::shared_ptr<HwInputSrc> TapMixer::Impl::findHwRaw(int n) const
{
    std::lock_guard<std::mutex> lock(hwMutex);
    return findIn(hwInputsRaw, n);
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
    padSnapshotInto(out);
    return out;
}

void TapMixer::Impl::padSnapshotInto(std::vector<std::shared_ptr<PadVoice>>& out) const
{
    out.clear();
    std::lock_guard<std::mutex> lock(padMutex);
    for (const auto& entry : padVoices)
        out.push_back(entry.second);
}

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

void TapMixer::Impl::applyTapRate(const AppTap& tap, double rate)
{
    const ahal::Status status = hal.setNominalSampleRate(tap.aggregateDevice, rate);
    if (status != ahal::kNoError)
        RoutingLog::write("[TapMixer] 设 tap 聚合设备 %u 采样率 %.0f 失败 err=%d", unsigned(tap.aggregateDevice), rate,
                          int(status));
    double actual = 0;
    hal.nominalSampleRate(tap.aggregateDevice, actual);
    RoutingLog::write("[TapMixer] tapAgg %u '%s' rate set=%.0f actual=%.0f %s", unsigned(tap.aggregateDevice),
                      tap.channel.c_str(), rate, actual, std::fabs(actual - rate) < 1.0 ? "OK" : "MISMATCH!");
}
