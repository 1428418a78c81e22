/*
 * A worker thread runs queued tasks outside the lock, so a task may itself call post. One
 * condition variable serves both the worker and waitIdle, which is why notify_all is used:
 * notify_one could wake the wrong waiter.
 */
#include "SerialQueue.h"

#include <pthread.h>

SerialQueue::SerialQueue(std::string label)
    : m_label(std::move(label))
    , m_worker([this] { run(); })
{
}

SerialQueue::~SerialQueue()
{
    close();
}

bool SerialQueue::post(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed)
            return false;
        m_tasks.push_back(std::move(task));
    }
    m_changed.notify_all();
    return true;
}

void SerialQueue::waitIdle()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return (m_tasks.empty() && !m_busy) || m_closed; });
}

void SerialQueue::close()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        m_tasks.clear();
    }
    m_changed.notify_all();
    // Skipped when a task closes its own queue, since a thread cannot join itself.
    if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id())
        m_worker.join();
}

void SerialQueue::run()
{
    pthread_setname_np(pthread_self(), "mixer serial");
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_closed || !m_tasks.empty(); });
        if (m_closed)
            break;
        auto task = std::move(m_tasks.front());
        m_tasks.pop_front();
        m_busy = true;
        lock.unlock();
        task();
        // Destroys the task's captures before m_busy falls, so waitIdle does not return while they
        // still exist.
        task = nullptr;
        lock.lock();
        m_busy = false;
        m_changed.notify_all();
    }
    m_busy = false;
    m_changed.notify_all();
}
