#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Runs posted tasks one after another, in order, on one worker thread.
class SerialQueue
{
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue();

    const std::string& label() const { return m_label; }
    // False once the queue is closed: the task is dropped.
    bool post(std::function<void()> task);
    // Returns when every task posted so far has run.
    void waitIdle();
    // Drops the tasks not yet started, waits for the running one and ends the
    // worker. Later posts are refused.
    void close();

private:
    void run();

    std::string m_label;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_tasks;
    bool m_busy = false;
    bool m_closed = false;
    std::thread m_worker;
};
