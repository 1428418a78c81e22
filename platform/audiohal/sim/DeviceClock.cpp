/*
 * Runs the cycles of one simulated device on a thread of its own and decides when each begins.
 * threadMain() either serves the tickets queued by step() or sleeps on a futex until the next
 * deadline; both paths lead to runCycle(), which renders the inputs, calls the started procedures,
 * mixes and captures. m_cycleMutex is held for a whole cycle, so apply() and kill() change state
 * only between cycles. m_stepMutex guards the pacing flags and is released while a cycle runs. A
 * changed flag is stored under m_stepMutex first and the thread is woken afterwards.
 */
#include "DeviceClock.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include <cerrno>
#include <climits>
#include <ctime>

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ahal {

namespace {
thread_local DeviceClock* t_currentClock = nullptr;

uint32_t total(const std::vector<uint32_t>& streams)
{
    uint32_t n = 0;
    for (uint32_t c : streams)
        n += c;
    return n;
}

// Points the buffers at consecutive slices of one storage. With 512 frames and streams {2, 1},
// buffer 0 starts at float 0 with 4096 bytes and buffer 1 at float 1024 with 2048 bytes. The
// storage must have its final size by now, as a reallocation would leave the pointers dangling.
void layOut(BufferList& list, const std::vector<uint32_t>& streams, std::vector<float>& storage, uint32_t frames)
{
    list.numberBuffers = uint32_t(std::min<size_t>(streams.size(), kMaxBuffers));
    size_t offset = 0;
    for (uint32_t b = 0; b < list.numberBuffers; ++b) {
        list.buffers[b].numberChannels = streams[b];
        list.buffers[b].dataByteSize = uint32_t(size_t(frames) * streams[b] * sizeof(float));
        list.buffers[b].data = storage.data() + offset;
        offset += size_t(frames) * streams[b];
    }
}

// Restores the byte sizes too, since a procedure gets its output list writable and may have
// changed them in an earlier cycle.
void zero(BufferList& list, uint32_t frames)
{
    for (uint32_t b = 0; b < list.numberBuffers; ++b) {
        Buffer& buf = list.buffers[b];
        std::memset(buf.data, 0, size_t(frames) * buf.numberChannels * sizeof(float));
        buf.dataByteSize = uint32_t(size_t(frames) * buf.numberChannels * sizeof(float));
    }
}

void addInto(float* __restrict sum, const float* __restrict part, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        sum[i] += part[i];
}

uint32_t* futexWord(std::atomic<uint32_t>& word)
{
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "a futex is one 32-bit word");
    return reinterpret_cast<uint32_t*>(&word);
}

// Sleeps until the steady clock reaches `deadline`, unless `word` no longer
// holds `seen` or is bumped meanwhile. One system call, as the kernel's own
// wait for a device's next buffer: true once the deadline has passed.
bool sleepUntil(std::atomic<uint32_t>& word, uint32_t seen, std::chrono::steady_clock::time_point deadline)
{
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    // 2500000000 ns becomes 2 s and 500000000 ns.
    const timespec at{time_t(ns / 1000000000), long(ns % 1000000000)};
    // The steady clock is CLOCK_MONOTONIC, the clock of FUTEX_WAIT_BITSET.
    const long r = syscall(SYS_futex, futexWord(word), FUTEX_WAIT_BITSET_PRIVATE, seen, &at, nullptr,
                           FUTEX_BITSET_MATCH_ANY);
    // Only a timeout means the deadline passed; a wake, a word that already changed and a signal
    // all give false, and the caller looks at its state again.
    return r == -1 && errno == ETIMEDOUT;
}
} // namespace

DeviceClock::DeviceClock(ObjectId device, int clockOrder, bool realTime)
    : m_device(device), m_clockOrder(clockOrder), m_realTime(realTime)
{
    prepareBuffers();
    // Started last, because the thread may use the buffers and every other member at once.
    m_thread = std::thread([this] { threadMain(); });
}

DeviceClock::~DeviceClock()
{
    {
        std::lock_guard<std::mutex> lock(m_stepMutex);
        m_quit = true;
        // Releases a step() still waiting for a cycle that will not come.
        m_stopped = true;
    }
    wakePacing();
    m_doneCv.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

DeviceClock* DeviceClock::current()
{
    return t_currentClock;
}

DeviceClock::Config DeviceClock::apply(Config config)
{
    bool active = false;
    {
        std::lock_guard<std::mutex> lock(m_cycleMutex);
        // With generation 7 in place, 6 is handed straight back to the caller, while another 7 is
        // still applied.
        if (config.generation < m_config.generation)
            return config;  // a newer one is in place already
        std::swap(m_config, config);
        // Allocates while the cycle mutex is held, so no cycle sees lists that point into old
        // storage.
        prepareBuffers();
        active = m_config.active && !m_dead;
    }
    {
        // Taken only after the cycle mutex is released; the two are not nested here.
        std::lock_guard<std::mutex> lock(m_stepMutex);
        m_active = active;
    }
    wakePacing();
    return config;
}

// Taking the lock is all the work: a running cycle holds it to its end. Calling this from inside a
// cycle would deadlock.
void DeviceClock::waitCycleEnd()
{
    std::lock_guard<std::mutex> lock(m_cycleMutex);
}

void DeviceClock::kill()
{
    {
        std::lock_guard<std::mutex> lock(m_cycleMutex);
        // Set under the cycle mutex, so a thread already past its pacing checks still finds it in
        // runCycle() and leaves without calling a procedure.
        m_dead = true;
    }
    {
        std::lock_guard<std::mutex> lock(m_stepMutex);
        m_active = false;
        m_stopped = true;
    }
    wakePacing();
    m_doneCv.notify_all();
}

void DeviceClock::setRealTime(bool realTime)
{
    {
        std::lock_guard<std::mutex> lock(m_stepMutex);
        m_realTime = realTime;
    }
    wakePacing();
}

void DeviceClock::wakePacing()
{
    // The bump must precede the wake: a thread that read the old value but is not yet asleep is
    // then refused by the kernel, and one already asleep is woken by the call below. The condition
    // variable covers the waits that have no deadline.
    m_pacingWord.fetch_add(1, std::memory_order_release);
    syscall(SYS_futex, futexWord(m_pacingWord), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
    m_stepCv.notify_all();
}

bool DeviceClock::isActive() const
{
    std::lock_guard<std::mutex> lock(m_stepMutex);
    return m_active && !m_stopped;
}

double DeviceClock::periodSeconds() const
{
    std::lock_guard<std::mutex> lock(m_cycleMutex);
    // 512 frames at 48000 Hz give about 10.67 ms, without drift; a rate of 0 falls back to 10 ms
    // instead of dividing by zero.
    return m_config.rate > 0 ? double(m_config.frames) / m_config.rate : 0.01;
}

void DeviceClock::step(uint64_t hostTimeNs)
{
    std::unique_lock<std::mutex> lock(m_stepMutex);
    if (m_stopped || m_realTime)
        return;
    // Counts the cycles queued ahead: with 5 completed and 2 tickets open the target is 8, as
    // those two finish as 6 and 7.
    const uint64_t target = m_completed + m_tickets + 1;
    ++m_tickets;
    m_stepHostNs = hostTimeNs;
    m_stepCv.notify_all();
    m_doneCv.wait(lock, [&] { return m_completed >= target || m_stopped; });
}

void DeviceClock::prepareBuffers()
{
    const uint32_t frames = std::max<uint32_t>(m_config.frames, 1);
    const uint32_t in = total(m_config.inputStreams);
    const uint32_t out = total(m_config.outputStreams);
    m_inStorage.assign(size_t(frames) * in, 0.0f);
    m_outStorage.assign(size_t(frames) * out, 0.0f);
    m_mixStorage.assign(size_t(frames) * out, 0.0f);
    // At least two channels wide, because players are rendered in stereo even for a mono output.
    m_scratch.assign(size_t(frames) * std::max<uint32_t>({in, out, 2u}), 0.0f);
    // Follows the assignments above, which may move the storage.
    layOut(m_inList, m_config.inputStreams, m_inStorage, frames);
    layOut(m_outList, m_config.outputStreams, m_outStorage, frames);
    layOut(m_mixList, m_config.outputStreams, m_mixStorage, frames);
}

// Fills the input list either from tapped processes or from one source per channel; any tap feed
// rules out the sources. Both start from silence, which renderAdd() needs to sum several processes
// and which remains on channels without a source.
void DeviceClock::renderInputs(uint32_t frames)
{
    zero(m_inList, frames);
    const double rate = m_config.rate;
    if (!m_config.tapFeeds.empty()) {
        for (uint32_t b = 0; b < m_inList.numberBuffers && b < m_config.tapFeeds.size(); ++b) {
            Buffer& buf = m_inList.buffers[b];
            for (const auto& process : m_config.tapFeeds[b].processes) {
                // The muted flag is not consulted here, so a process silenced on its device is
                // still heard by a tap.
                if (const SignalSource* source = process->audibleSource())
                    source->renderAdd(m_sampleTime, frames, rate, buf.numberChannels, static_cast<float*>(buf.data),
                                      m_scratch.data());
            }
        }
        return;
    }
    // Runs on across streams: with streams {2, 1}, source 2 feeds the only channel of buffer 1.
    uint32_t channel = 0;
    for (uint32_t b = 0; b < m_inList.numberBuffers; ++b) {
        Buffer& buf = m_inList.buffers[b];
        float* data = static_cast<float*>(buf.data);
        for (uint32_t k = 0; k < buf.numberChannels; ++k, ++channel) {
            if (channel >= m_config.inputSources.size() || !m_config.inputSources[channel])
                continue;
            m_config.inputSources[channel]->render(m_sampleTime, frames, rate, 1, m_scratch.data());
            for (uint32_t f = 0; f < frames; ++f)
                data[size_t(f) * buf.numberChannels + k] = m_scratch[f];
        }
    }
}

double DeviceClock::runCycle(uint64_t hostTimeNs)
{
    std::lock_guard<std::mutex> lock(m_cycleMutex);
    // A positive drift shortens the period: 100 ppm turns 10.6667 ms into 10.6656 ms. The sample
    // count per cycle stays the same.
    const double period = (m_config.rate > 0 ? double(m_config.frames) / m_config.rate : 0.01)
        / (1.0 + m_config.driftPpm * 1e-6);
    if (m_dead)
        return period;
    t_currentClock = this;
    const uint32_t frames = m_config.frames;
    const TimeStamp now{double(m_sampleTime), hostTimeNs, 1.0};

    renderInputs(frames);
    zero(m_mixList, frames);
    // Each started procedure writes an output of its own, which the device
    // plays summed; the first one writes straight into the (zeroed) sum.
    bool first = true;
    for (const auto& proc : m_config.procs) {
        if (!proc->started.load(std::memory_order_acquire))
            continue;
        if (first) {
            first = false;
            proc->block(&now, &m_inList, &now, &m_mixList, &now);
            continue;
        }
        zero(m_outList, frames);
        proc->block(&now, &m_inList, &now, &m_outList, &now);
        // Both storages are laid out from the same streams, so equal indexes are the same channel
        // and frame, and one pass covers all buffers.
        addInto(m_mixStorage.data(), m_outStorage.data(), m_outStorage.size());
    }
    // Players are heard on the first stream only. This `first` is a buffer and hides the flag
    // above.
    if (m_mixList.numberBuffers > 0) {
        Buffer& first = m_mixList.buffers[0];
        const uint32_t ch = first.numberChannels;
        float* data = static_cast<float*>(first.data);
        for (const auto& process : m_config.players) {
            const SignalSource* source = process->audibleSource();
            if (!source || process->muted.load())
                continue;
            source->render(m_sampleTime, frames, m_config.rate, 2, m_scratch.data());
            // Mono output takes just the left sample of each stereo pair; channels past the second
            // are left as they are.
            for (uint32_t f = 0; f < frames; ++f)
                for (uint32_t c = 0; c < ch && c < 2; ++c)
                    data[size_t(f) * ch + c] += m_scratch[size_t(f) * 2 + c];
        }
    }
    m_capture.write(m_mixList, frames, m_sampleTime);
    // Advanced only after sources, procedures and capture have used it, so they all see the same
    // position.
    m_sampleTime += frames;
    m_cycles.fetch_add(1, std::memory_order_relaxed);
    t_currentClock = nullptr;
    return period;
}

// Holds m_stepMutex except while waiting or in a cycle, and goes back to the top after every wake
// to read the flags afresh.
void DeviceClock::threadMain()
{
    // Named after its device, so a CPU figure per thread tells whose it is.
    const std::string name = "ahal clock " + std::to_string(m_device);
    // Linux accepts 15 characters plus the terminator and rejects longer names. The prefix takes
    // 11, which leaves four digits.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(m_stepMutex);
    bool running = false;  // real-time deadlines are valid
    Clock::time_point start;
    double elapsed = 0;  // seconds since start of the deadlines
    bool behind = false;
    while (!m_quit) {
        if (!m_realTime) {
            running = false;
            m_stepCv.wait(lock, [&] { return m_quit || m_tickets > 0 || m_realTime; });
            if (m_quit || m_realTime)
                continue;
            const uint64_t host = m_stepHostNs;
            // Released so that the cycle mutex is not taken under the step mutex, and so that
            // other threads can queue steps meanwhile.
            lock.unlock();
            runCycle(host);
            lock.lock();
            // Changed together under the lock, which keeps the sum step() builds its target from
            // constant.
            --m_tickets;
            ++m_completed;
            m_doneCv.notify_all();
            continue;
        }
        if (!m_active || m_stopped) {
            running = false;
            m_stepCv.wait(lock, [&] { return m_quit || !m_realTime || (m_active && !m_stopped); });
            continue;
        }
        // After a pause the schedule begins anew, with the first deadline due immediately.
        if (!running) {
            running = true;
            start = Clock::now();
            elapsed = 0;
        }
        // One wake per buffer, at an absolute deadline; a change of state
        // made meanwhile (stop, a new configuration, the end) wakes it early.
        const auto deadline = start + std::chrono::nanoseconds(int64_t(elapsed * 1e9));
        // Read while the lock is still held: earlier changes were seen by the checks above, and a
        // later one alters the word and ends the sleep.
        const uint32_t seen = m_pacingWord.load(std::memory_order_acquire);
        lock.unlock();
        const bool due = sleepUntil(m_pacingWord, seen, deadline) || Clock::now() >= deadline;
        lock.lock();
        // An early wake leaves `elapsed` alone, so the retry aims at the same deadline.
        if (!due || m_quit || !m_realTime || !m_active || m_stopped)
            continue;
        lock.unlock();
        const auto host = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch());
        const double period = runCycle(uint64_t(host.count()));
        lock.lock();
        elapsed += period;
        // Measured against the next deadline. With a 10 ms period, a cycle ending 15 ms after its
        // own deadline is 5 ms late and passes; one ending after 25 ms is 15 ms late and counts.
        const double late = std::chrono::duration<double>(Clock::now() - start).count() - elapsed;
        if (late > period) {
            // A late cycle is an xrun, but the clock keeps its rate: the next
            // cycles follow at once until it has caught up. Only when far
            // behind (a stopped process, a debugger) does it start over.
            if (!behind)
                m_xruns.fetch_add(1, std::memory_order_relaxed);
            // Stays set until a cycle ends within the limit, so one stretch of lateness counts as
            // a single xrun.
            behind = true;
            if (late > 1.0) {
                start = Clock::now();
                elapsed = 0;
            }
        } else {
            behind = false;
        }
    }
}

} // namespace ahal
