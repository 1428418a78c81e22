#pragma once

// The state of the simulated layer, shared by its classes.
//
// Lock order: a clock's cycle mutex, then `mutex`, then a clock's step
// mutex. `listenerMutex` is never held with another. No lock of the layer
// is held while a listener, or any code of the caller, runs.

#include "DeviceClock.h"
#include "NotificationQueue.h"
#include "SimAudioHal.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>

namespace ahal {

struct SimAudioHal::Impl {
    struct StreamRec {
        ObjectId id = 0;
        ObjectId device = 0;
        Scope scope = Scope::Output;
        uint32_t latency = 0;
    };
    struct DeviceRec {
        ObjectId id = 0;
        DeviceProfile profile;
        bool alive = true;
        bool aggregate = false;
        AggregateDescription aggregateDescription;
        std::vector<ObjectId> tapIds;  // aggregates: the tap of each input stream
        std::vector<ObjectId> inputStreamIds, outputStreamIds;
        std::vector<SignalSourcePtr> inputSources;
        std::vector<std::shared_ptr<DeviceClock::Proc>> procs;
        std::shared_ptr<DeviceClock> clock;
        uint64_t configGeneration = 0;
        uint64_t rateRequest = 0;  // the newest rate request wins
        size_t captureFrames = 0;
    };
    struct ProcessRec {
        ObjectId id = 0;
        ProcessProfile profile;
        std::shared_ptr<ProcessAudio> audio;
        std::vector<SignalSourcePtr> sources;  // current last; older ones kept for the clocks
    };
    struct TapRec {
        ObjectId id = 0;
        std::string uid;
        TapDescription description;
    };
    struct Listener {
        ObjectId object = 0;
        PropertyAddress address;
        ListenerProc proc = nullptr;
        void* clientData = nullptr;
        bool removed = false;
    };

    explicit Impl(SimAudioHal& owner, Pacing pacing);

    // All under `mutex`.
    std::shared_ptr<DeviceRec> device(ObjectId id) const;   // alive only
    std::shared_ptr<DeviceRec> deviceByUid(std::string_view uid) const;
    ProcessRec* process(ObjectId id);
    TapRec* tap(ObjectId id);
    TapRec* tapByUid(std::string_view uid);
    Status takeFault(Op op);
    Status propertyFault(ObjectId object, uint32_t selector) const;
    // Builds the configuration a device's clock should run with.
    DeviceClock::Config buildConfig(DeviceRec& rec);
    // Recomputes which processes are muted by taps.
    void updateMutes();
    // Devices whose clock configuration must be rebuilt.
    std::vector<std::shared_ptr<DeviceRec>> allAliveDevices() const;

    // Not under `mutex`.
    ObjectId addDevice(const DeviceProfile& profile, int index, const std::function<void(DeviceRec&)>& init);
    void refresh(const std::vector<std::shared_ptr<DeviceRec>>& recs);
    void refreshAll();
    void notify(ObjectId object, uint32_t selector, Scope scope = Scope::Global, uint32_t element = kElementMain);
    void dispatch(ObjectId object, PropertyAddress address);
    Status requestRate(ObjectId id, double rate);
    Status requestBufferSize(ObjectId id, uint32_t frames);
    void applyRate(ObjectId id, double rate, uint64_t request);

    static ObjectId nextId();
    Status record(const char* call, ObjectId object, double value, Status status, bool outside = false);

    SimAudioHal& owner;
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<DeviceRec>> devices;  // alive, in system order
    std::map<ObjectId, std::shared_ptr<DeviceRec>> deadDevices;  // for destroying their procs
    std::map<ObjectId, StreamRec> streams;
    std::vector<std::unique_ptr<ProcessRec>> processes;
    std::vector<std::unique_ptr<TapRec>> taps;
    std::map<Op, Status> nextFaults;
    std::map<std::pair<ObjectId, uint32_t>, Status> propertyFaults;
    std::chrono::milliseconds rateApplyDelay{10};
    Pacing pacing;
    std::atomic<int> startedCaptureUnits{0};
    mutable std::mutex eventMutex;
    std::deque<Event> events;

    std::mutex listenerMutex;
    std::condition_variable listenerIdle;
    std::vector<std::shared_ptr<Listener>> listeners;
    Listener* runningListener = nullptr;

    std::mutex advanceMutex;
    std::atomic<double> simTime{0};

    // Last member: destroyed first, so no task runs on a half-destroyed layer.
    std::unique_ptr<NotificationQueue> queue;
};

} // namespace ahal
