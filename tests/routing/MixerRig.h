/*
 * Gives tests two ways to drive a TapMixer. With World, a test adds applications, calls
 * useInterface() and advances the simulated HAL, so the mixer runs inside device cycles. With
 * runBlock(), the output block runs once on the calling thread without a device cycle, and
 * addRingTap() supplies the audio it mixes. Both helpers reach the mixer's internals through
 * impl(), so they follow changes there.
 */
#pragma once

// A simulated world for the routing engine's tests: the interface ("R2 Sim",
// 4 in / 4 out), a separate "Speakers" device that applications play to, the
// virtual driver's devices, and a mixer over them in lock-step time.

#include "AppTap.h"
#include "MacAudioRecorder.h"
#include "OutputMixBlock.h"
#include "RoutingLog.h"
#include "SimAudioHal.h"
#include "TapMixer.h"
#include "TapMixerImpl.h"
#include "VirtualDeviceRouter.h"

#include <QStringList>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rig {

// Each entry of in and out is one stream, its value the channel count: {4} is a single stream of
// four channels, {} means the device has none in that direction.
inline ahal::DeviceProfile device(const std::string& uid, const std::string& name, const std::string& maker,
                               std::vector<uint32_t> in, std::vector<uint32_t> out, ahal::DeviceProfile::Kind kind,
                               int clockOrder, uint32_t buffer = 512)
{
    ahal::DeviceProfile profile;
    profile.uid = uid;
    profile.name = name;
    profile.manufacturer = maker;
    profile.inputStreams = std::move(in);
    profile.outputStreams = std::move(out);
    profile.kind = kind;
    profile.clockOrder = clockOrder;
    profile.bufferFrameSize = buffer;
    return profile;
}

// Collects the engine's log lines while it lives.
class LogWatch
{
public:
    LogWatch()
    {
        // The sink may be called from whichever thread logs, hence the lock around the list.
        RoutingLog::setSink([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines << QString::fromStdString(line);
        });
    }
    // The sink captures this, so it is removed before the list and the mutex are destroyed.
    ~LogWatch() { RoutingLog::setSink(nullptr); }
    QStringList lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    // Searches the copy that lines() returns. It must not take the mutex itself, as lines() does
    // so and std::mutex cannot be locked twice by one thread.
    bool contains(const QString& text) const { return !lines().filter(text).isEmpty(); }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

struct World
{
    // NoDriver leaves stream, multi and chat at 0, ChatOnly leaves stream and multi at 0, and
    // FullDriver adds all three.
    enum Driver { NoDriver, FullDriver, ChatOnly };

    explicit World(Driver driver = FullDriver, uint32_t buffer = 512,
                   ahal::SimAudioHal::Pacing pacing = ahal::SimAudioHal::Pacing::LockStep)
        : hal(pacing)
    {
        using Kind = ahal::DeviceProfile::Kind;
        iface = hal.addDevice(device("R2Sim_UID", "R2 Sim", "Kelvo", {4}, {4}, Kind::Physical, 2, buffer));
        speakers = hal.addDevice(device("Speakers_UID", "Speakers", "Other", {}, {2}, Kind::Physical, 2, buffer));
        if (driver == FullDriver) {
            stream = hal.addDevice(device("ToneBenchStream_UID", "ToneBench Stream", "Kelvo Virtual", {2}, {2},
                                          Kind::Virtual, 3, buffer));
            multi = hal.addDevice(device("ToneBenchMulti_2_UID", "ToneBench Multi 2", "Kelvo Virtual", {4}, {10},
                                         Kind::Virtual, 3, buffer));
        }
        if (driver != NoDriver)
            chat = hal.addDevice(device("ToneBenchChat_UID", "ToneBench Chat", "Kelvo Virtual", {2}, {2}, Kind::Virtual,
                                        3, buffer));
        // Built last, so the devices are already there when the mixer starts.
        mixer = std::make_unique<TapMixer>(hal, router, recorder);
    }
    ~World()
    {
        // The mixer holds references to the HAL, the router and the recorder, so it goes first.
        // The router is then stopped while the HAL it points to still exists.
        mixer.reset();
        router.stop();
    }

    // The application plays to the speakers, not the interface, so the interface carries its sound
    // only once the mixer routes it there.
    ahal::ObjectId addApp(int32_t pid, const std::string& bundle, ahal::SignalSourcePtr source)
    {
        ahal::ProcessProfile profile;
        profile.pid = pid;
        profile.bundleId = bundle;
        profile.executablePath = "/Applications/" + bundle + ".app/Contents/MacOS/" + bundle;
        profile.outputDeviceUid = "Speakers_UID";
        profile.source = std::move(source);
        return hal.addProcess(profile);
    }

    // Points the mixer at the interface and waits for the switch.
    void useInterface()
    {
        mixer->setR2Device(iface);
        // The switch is carried out on a queue; without the wait a test could advance cycles
        // before it is done.
        mixer->impl().switchQueue->waitIdle();
    }

    // The order of the members matters: the router is initialised with the address of hal, and
    // members are destroyed in reverse.
    ahal::SimAudioHal hal;
    VirtualDeviceRouter router{&hal};
    MacAudioRecorder recorder;
    std::unique_ptr<TapMixer> mixer;
    ahal::ObjectId iface = 0, speakers = 0, stream = 0, chat = 0, multi = 0;
};

// Runs the output block once on a hand-made buffer of `channels` x `frames`,
// pre-filled with a sentinel the block must overwrite.
inline std::vector<float> runBlock(TapMixer& mixer, unsigned channels, unsigned frames)
{
    // Zero channels can be passed to test a buffer that declares none. The memory is then sized
    // for four: 256 frames give 1024 floats and a byte size of 4096, while numberChannels stays 0.
    const unsigned c = channels < 1 ? 4 : channels;
    std::vector<float> out(size_t(c) * frames, 9.0f);
    ahal::BufferList list;
    list.numberBuffers = 1;
    list.buffers[0].numberChannels = channels;
    list.buffers[0].dataByteSize = uint32_t(out.size() * 4);
    list.buffers[0].data = out.data();
    OutputMixBlock::mixOutputBlock(mixer.impl(), &list);
    return out;
}

// A captured application without a platform tap behind it: its ring is
// filled by the test.
inline std::shared_ptr<AppTap> addRingTap(TapMixer& mixer, const std::string& channel, float left, float right,
                                          unsigned frames, uint32_t processObject = 900)
{
    auto tap = std::make_shared<AppTap>(processObject, channel);
    std::vector<float> f(size_t(frames) * 2);
    for (unsigned i = 0; i < frames; ++i) {
        f[2 * i] = left;
        f[2 * i + 1] = right;
    }
    // The ring is filled before the mixer learns of the tap, so the first block to read it finds
    // all the frames. The count is in frames, each a left and right sample.
    tap->rbWrite(f.data(), frames);
    mixer.impl().appendTap(tap);
    // The caller shares the tap with the mixer and can write more audio or check its read position
    // later.
    return tap;
}

} // namespace rig
