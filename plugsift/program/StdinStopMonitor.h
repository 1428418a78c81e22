#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

class StdinReader;

// Reads the worker's standard input after the folders, on a thread of its
// own. A line that trims to "STOP" or to "END_INPUT" calls onStop once (on
// the monitor thread; the caller queues the stop into the main thread) and
// ends the monitor; the end of input ends it without a stop, since a closed
// standard input is ordinary use (a pipe that only carried the folders).
//
// Construct, start and destroy on the main thread. The thread is detached,
// so a worker that must end at once (its parent died) can leave while it
// runs; the destructor wakes the reader and waits until the thread no longer
// touches the monitor, so onStop never runs after it.
class StdinStopMonitor
{
public:
    StdinStopMonitor(StdinReader& input, std::function<void()> onStop);
    ~StdinStopMonitor();
    StdinStopMonitor(const StdinStopMonitor&) = delete;
    StdinStopMonitor& operator=(const StdinStopMonitor&) = delete;

    void start();

private:
    void run();

    StdinReader& m_input;
    const std::function<void()> m_onStop;
    bool m_started = false;
    std::mutex m_mutex;
    std::condition_variable m_doneCv;
    bool m_done = false; // under m_mutex
};
