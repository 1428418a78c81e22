#pragma once

// The IO thread of one simulated device. Each cycle renders the device's
// inputs, calls the started IO procedures in registration order, each with
// a zeroed output of its own, sums their outputs, adds the audio of
// processes playing to the device and records the result. Everything a
// cycle touches is prepared by control code under the cycle mutex, so the
// thread itself never allocates.
//
// Pacing: in lock-step a controller releases one cycle at a time with step()
// and waits for it; in real time the thread sleeps to absolute deadlines one
// buffer period apart (one wake per buffer, as a device's IO thread) and
// counts late cycles. A clock with nothing started does not wake at all.

#include "AudioTypes.h"
#include "OutputCapture.h"
#include "ProcessAudio.h"
#include "SignalSource.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ahal {

class DeviceClock
{
public:
    struct Proc {
        IoProcId id = 0;
        IoBlock block;
        std::atomic<bool> started{false};
    };
    struct TapFeed {
        std::vector<std::shared_ptr<ProcessAudio>> processes;
    };
    // Everything a cycle reads, swapped in as a whole by control code.
    struct Config {
        uint64_t generation = 0;
        double rate = 48000;
        uint32_t frames = 512;
        double driftPpm = 0;  // real time only: the hardware clock runs this much fast
        std::vector<uint32_t> inputStreams;
        std::vector<uint32_t> outputStreams;
        std::vector<SignalSourcePtr> inputSources;  // per input channel (physical devices)
        std::vector<TapFeed> tapFeeds;              // per input stream (aggregates)
        std::vector<std::shared_ptr<Proc>> procs;
        std::vector<std::shared_ptr<ProcessAudio>> players;
        bool active = false;
    };

    DeviceClock(ObjectId device, int clockOrder, bool realTime);
    ~DeviceClock();
    DeviceClock(const DeviceClock&) = delete;
    DeviceClock& operator=(const DeviceClock&) = delete;

    ObjectId device() const { return m_device; }
    int clockOrder() const { return m_clockOrder; }

    // Control side, never from this clock's thread. Waits for a running
    // cycle to end; the old configuration is returned so it is released by
    // the caller, outside any lock. Older generations are ignored.
    Config apply(Config config);
    // Waits for a running cycle to end (used after stopping a proc).
    void waitCycleEnd();
    // No more cycles, ever.
    void kill();
    void setRealTime(bool realTime);

    // Lock-step: runs one cycle on the clock thread and waits for it.
    void step(uint64_t hostTimeNs);
    bool isActive() const;
    double periodSeconds() const;
    double nextCycleTime = 0;  // lock-step controller's own bookkeeping

    OutputCapture& capture() { return m_capture; }
    uint64_t xruns() const { return m_xruns.load(); }
    uint64_t cycles() const { return m_cycles.load(); }

    bool onClockThread() const { return std::this_thread::get_id() == m_thread.get_id(); }
    // The clock whose cycle runs on this thread, or null.
    static DeviceClock* current();
    // Only from inside a cycle, on the clock thread.
    const BufferList& cycleInput() const { return m_inList; }
    uint32_t cycleFrames() const { return m_config.frames; }
    double cycleRate() const { return m_config.rate; }

private:
    void threadMain();
    // After a change of the pacing state: ends a sleep to the next deadline.
    void wakePacing();
    // Returns the cycle's period in seconds.
    double runCycle(uint64_t hostTimeNs);
    void prepareBuffers();
    void renderInputs(uint32_t frames);

    const ObjectId m_device;
    const int m_clockOrder;

    // Held for a whole cycle; control code takes it to change the configuration.
    mutable std::mutex m_cycleMutex;
    Config m_config;
    std::vector<float> m_inStorage, m_outStorage, m_mixStorage, m_scratch;
    BufferList m_inList, m_outList, m_mixList;
    int64_t m_sampleTime = 0;
    bool m_dead = false;

    // Pacing hand-off; a leaf lock.
    mutable std::mutex m_stepMutex;
    std::condition_variable m_stepCv, m_doneCv;
    uint64_t m_tickets = 0;
    uint64_t m_completed = 0;
    uint64_t m_stepHostNs = 0;
    bool m_realTime = false;
    bool m_active = false;
    bool m_stopped = false;  // kill() or destruction
    bool m_quit = false;
    // Bumped by every change of the pacing state; the real-time sleep waits
    // on it, so the change ends the sleep at once.
    std::atomic<uint32_t> m_pacingWord{0};

    OutputCapture m_capture;
    std::atomic<uint64_t> m_xruns{0};
    std::atomic<uint64_t> m_cycles{0};
    std::thread m_thread;
};

} // namespace ahal
