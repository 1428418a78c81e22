#pragma once

// One thread that runs posted tasks in order, some after a delay: the
// listener calls and the delayed application of rate changes.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace ahal {

class NotificationQueue
{
public:
    NotificationQueue();
    ~NotificationQueue();

    // Stops the thread (a running task finishes); later posts are dropped.
    void shutdown();
    void post(std::function<void()> task);
    void postDelayed(std::chrono::milliseconds delay, std::function<void()> task);
    // Returns when nothing is queued, delayed or running.
    void waitIdle();
    bool onQueueThread() const;

private:
    void run();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_tasks;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> m_delayed;
    bool m_running = false;
    bool m_quit = false;
    std::thread m_thread;
};

} // namespace ahal
