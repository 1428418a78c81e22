#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <sys/types.h>
#include <thread>

// Ends a worker whose parent program has died. A closed standard input is no
// sign of that (a pipe may carry only the folders), so the watch looks at the
// process named by --parent-pid: it is gone when it no longer exists, or, when
// it was the worker's parent, when the worker has been handed to another
// parent. Then onParentGone runs once (on the watch thread; the caller queues
// a graceful stop into the main thread), and if the process still lives after
// the grace time, forceExit ends it: a stop can hang in a stuck plug-in.
//
// Construct, start and destroy on the main thread; the destructor ends the
// watch thread and cancels a pending forceExit.
class ParentWatch
{
public:
    struct Timings
    {
        int pollMs = 100;
        int graceMs = 500;
    };

    ParentWatch(pid_t parentPid, std::function<void()> onParentGone, std::function<void()> forceExit);
    ParentWatch(pid_t parentPid, std::function<void()> onParentGone, std::function<void()> forceExit,
                Timings timings);
    ~ParentWatch();
    ParentWatch(const ParentWatch&) = delete;
    ParentWatch& operator=(const ParentWatch&) = delete;

    void start();

    // True while the process exists and, when it was our parent, still is.
    static bool parentAlive(pid_t parentPid, bool wasOurParent);

private:
    void run();
    // Waits up to ms; false when the watch is being destroyed.
    bool sleepFor(int ms);

    const pid_t m_parentPid;
    const bool m_wasOurParent;
    const std::function<void()> m_onParentGone;
    const std::function<void()> m_forceExit;
    const Timings m_timings;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_quit = false; // under m_mutex
    std::thread m_thread;
};
