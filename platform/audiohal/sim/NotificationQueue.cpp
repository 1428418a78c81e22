/*
 * Runs tasks one at a time on a single thread. post() and postDelayed() store them under m_mutex
 * and wake run(), which moves delayed tasks that are due behind the ready ones and calls each with
 * the mutex released, so a task may post others.
 */
#include "NotificationQueue.h"

#include <pthread.h>

namespace ahal {

NotificationQueue::NotificationQueue() : m_thread([this] { run(); }) {}

NotificationQueue::~NotificationQueue()
{
    shutdown();
}

void NotificationQueue::shutdown()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    // A task that calls shutdown() would otherwise wait for itself; the loop then ends after that
    // task.
    if (m_thread.joinable() && !onQueueThread())
        m_thread.join();
}

void NotificationQueue::post(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_quit)
            return;
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_all();
}

void NotificationQueue::postDelayed(std::chrono::milliseconds delay, std::function<void()> task)
{
    if (delay.count() <= 0) {
        post(std::move(task));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_quit)
            return;
        m_delayed.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
    }
    m_wake.notify_all();
}

// Not for use inside a task, which counts as running and would wait for itself.
void NotificationQueue::waitIdle()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [this] { return m_quit || (m_tasks.empty() && m_delayed.empty() && !m_running); });
}

bool NotificationQueue::onQueueThread() const
{
    return std::this_thread::get_id() == m_thread.get_id();
}

void NotificationQueue::run()
{
    pthread_setname_np(pthread_self(), "ahal notify");
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        while (!m_delayed.empty() && m_delayed.begin()->first <= now) {
            m_tasks.push_back(std::move(m_delayed.begin()->second));
            m_delayed.erase(m_delayed.begin());
        }
        if (m_quit)
            break;  // pending work is dropped: the layer is going away
        if (!m_tasks.empty()) {
            std::function<void()> task = std::move(m_tasks.front());
            m_tasks.pop_front();
            m_running = true;
            lock.unlock();
            task();
            // Destroys what the task captured while the mutex is free and before waitIdle() can
            // see the queue as idle.
            task = nullptr;
            lock.lock();
            m_running = false;
            continue;
        }
        // Reached only with no task ready; waiters still check for delayed ones.
        m_idle.notify_all();
        if (m_delayed.empty())
            m_wake.wait(lock);
        else
            m_wake.wait_until(lock, m_delayed.begin()->first);
    }
    m_tasks.clear();
    m_delayed.clear();
    m_idle.notify_all();
}

} // namespace ahal
