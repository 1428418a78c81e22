#pragma once

// The simulated audio hardware layer: deterministic in lock-step pacing for
// tests (time moves only through advanceFrames/advanceSeconds, every cycle
// still runs on its own device's IO thread, in a reproducible order), and
// paced in real time for the running program. Besides the AudioHal calls it
// offers the controls of the simulated world: devices coming and going,
// processes playing signal sources, input signals, outside rate changes,
// fault injection and a record of what each device played.

#include "AudioHal.h"
#include "DeviceProfile.h"
#include "OutputCapture.h"
#include "ProcessProfile.h"

#include <chrono>
#include <memory>
#include <thread>

namespace ahal {

class SimAudioHal final : public AudioHal
{
public:
    enum class Pacing { LockStep, RealTime };

    // Calls whose next use can be made to fail.
    enum class Op {
        CreateProcessTap,
        DestroyProcessTap,
        CreateAggregateDevice,
        DestroyAggregateDevice,
        CreateIOProc,
        DestroyIOProc,
        DeviceStart,
        DeviceStop,
        SetNominalSampleRate,
        SetBufferFrameSize,
        AddPropertyListener,
        RemovePropertyListener,
        NewCaptureUnit,
        CaptureInitialize,
        CaptureStart,
    };

    struct Census {
        size_t devices = 0;        // alive, aggregates included
        size_t aggregates = 0;
        size_t processes = 0;
        size_t taps = 0;
        size_t ioProcs = 0;
        size_t startedIoProcs = 0;
        size_t listeners = 0;
        size_t captureUnits = 0;   // started
    };

    struct DeviceInfo {
        ObjectId id = 0;
        DeviceProfile profile;           // with the current rate and buffer size
        bool running = false;      // has a started proc
    };
    struct ProcessInfo {
        ObjectId id = 0;
        ProcessProfile profile;
        bool muted = false;
    };

    // One call that changed the layer, for tests that check what was asked
    // and from where ("outside" marks changes made by something else).
    struct Event {
        std::string call;  // "setNominalSampleRate", "deviceStart", ...
        ObjectId object = 0;
        double value = 0;  // rate, frames or proc id
        Status status = 0;
        bool outside = false;
        std::thread::id thread;
    };

    explicit SimAudioHal(Pacing pacing = Pacing::LockStep);
    ~SimAudioHal() override;

    // The installed layer if it is a simulation, else null.
    static SimAudioHal* installed();

    // --- The world
    // index: position in the device list (-1: at the end).
    ObjectId addDevice(const DeviceProfile& profile, int index = -1);
    // Marks the device dead: its IO stops, its listeners are dropped, later
    // calls give kBadObject; announces 'dev#'.
    Status removeDevice(ObjectId device);
    // Remove and add again under a new id.
    ObjectId reenumerate(ObjectId device);
    ObjectId addProcess(const ProcessProfile& profile);
    Status removeProcess(ObjectId process);
    Status setProcessRunningOutput(ObjectId process, bool running);
    Status setProcessSource(ObjectId process, SignalSourcePtr source);
    Status setProcessOutputDevice(ObjectId process, const std::string& deviceUid);
    ObjectId processByPid(int32_t pid) const;
    // The signal on one input channel (counted across the input streams).
    Status setInputSource(ObjectId device, uint32_t channel, SignalSourcePtr source);
    // A rate change made by something else on the system: same path and
    // notification as setNominalSampleRate.
    Status setRateFromOutside(ObjectId device, double rate);
    Status setBufferFrameSizeFromOutside(ObjectId device, uint32_t frames);
    void setRateApplyDelay(std::chrono::milliseconds delay);
    std::vector<DeviceInfo> deviceInfos() const;
    std::vector<ProcessInfo> processInfos() const;

    // --- Faults
    void failNext(Op op, Status status);
    // Every read of this property of this object fails until clearFaults().
    void failProperty(ObjectId object, uint32_t selector, Status status);
    void clearFaults();

    // --- Time
    void setPacing(Pacing pacing);
    Pacing pacing() const;
    // Lock-step: runs every cycle that ends within the next frames/rate
    // seconds, ordered by end time, then clock order, then id.
    void advanceFrames(uint64_t frames, double rate);
    void advanceSeconds(double seconds);

    // --- Observation
    // Keeps the last capacityFrames frames the device plays (all outputs).
    Status enableCapture(ObjectId device, size_t capacityFrames);
    OutputCapture::Data captured(ObjectId device) const;
    Status clearCapture(ObjectId device);
    uint64_t cycles(ObjectId device) const;
    uint64_t xruns(ObjectId device) const;
    // Returns when no notification or delayed rate change is pending.
    void waitNotificationsIdle();
    Census census() const;
    // The newest calls (up to 10000), oldest first.
    std::vector<Event> events() const;
    void clearEvents();

    // --- AudioHal
    Status devices(std::vector<ObjectId>& out) override;
    ObjectId translateUidToDevice(std::string_view uid) override;
    Status processObjects(std::vector<ObjectId>& out) override;
    bool hasProperty(ObjectId object, const PropertyAddress& address) override;
    Status objectName(ObjectId object, std::string& out) override;
    Status manufacturer(ObjectId object, std::string& out) override;
    Status deviceUid(ObjectId device, std::string& out) override;
    Status nominalSampleRate(ObjectId device, double& out) override;
    Status setNominalSampleRate(ObjectId device, double rate) override;
    Status availableNominalSampleRates(ObjectId device, std::vector<ValueRange>& out) override;
    Status bufferFrameSize(ObjectId device, Scope scope, uint32_t& out) override;
    Status setBufferFrameSize(ObjectId device, uint32_t frames) override;
    Status bufferFrameSizeRange(ObjectId device, ValueRange& out) override;
    Status streamConfiguration(ObjectId device, Scope scope, std::vector<uint32_t>& channelsPerBuffer) override;
    Status latency(ObjectId device, Scope scope, uint32_t& frames) override;
    Status safetyOffset(ObjectId device, Scope scope, uint32_t& frames) override;
    Status streams(ObjectId device, Scope scope, std::vector<ObjectId>& out) override;
    Status streamLatency(ObjectId stream, uint32_t& frames) override;
    Status processPid(ObjectId process, int32_t& pid) override;
    Status processBundleId(ObjectId process, std::string& out) override;
    Status processIsRunningOutput(ObjectId process, uint32_t& running) override;
    Status createProcessTap(const TapDescription& description, ObjectId& tap) override;
    Status destroyProcessTap(ObjectId tap) override;
    Status tapUid(ObjectId tap, std::string& out) override;
    Status createAggregateDevice(const AggregateDescription& description, ObjectId& device) override;
    Status destroyAggregateDevice(ObjectId device) override;
    Status createIOProcIDWithBlock(ObjectId device, IoBlock block, IoProcId& proc) override;
    Status destroyIOProcID(ObjectId device, IoProcId proc) override;
    Status deviceStart(ObjectId device, IoProcId proc) override;
    Status deviceStop(ObjectId device, IoProcId proc) override;
    Status addPropertyListener(ObjectId object, const PropertyAddress& address, ListenerProc proc,
                               void* clientData) override;
    Status removePropertyListener(ObjectId object, const PropertyAddress& address, ListenerProc proc,
                                  void* clientData) override;
    Status newCaptureUnit(std::unique_ptr<CaptureUnit>& out) override;
    bool usbIdsForDeviceName(std::string_view registryName, int& vendorId, int& productId) override;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace ahal
