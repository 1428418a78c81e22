/*
 * Watches the rest of the input for a stop line on a detached thread. With no join to rely on, the
 * destructor wakes the reader and waits for m_done.
 */
#include "StdinStopMonitor.h"

#include "StdinReader.h"

#include <QString>

#include <thread>

StdinStopMonitor::StdinStopMonitor(StdinReader& input, std::function<void()> onStop)
    : m_input(input), m_onStop(std::move(onStop))
{
}

StdinStopMonitor::~StdinStopMonitor()
{
    if (!m_started)
        return;
    m_input.wake();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_doneCv.wait(lock, [this] { return m_done; });
}

void StdinStopMonitor::start()
{
    if (m_started)
        return;
    m_started = true;
    std::thread(&StdinStopMonitor::run, this).detach();
}

void StdinStopMonitor::run()
{
    QByteArray raw;
    while (m_input.readLine(&raw) == StdinReader::Status::Line) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line == QLatin1String("STOP") || line == QLatin1String("END_INPUT")) {
            m_onStop();
            break;
        }
    }
    // The last touch of the monitor: the destructor may free it right after.
    std::lock_guard<std::mutex> lock(m_mutex);
    // Set and notified with the mutex held: the waiting destructor cannot return, and free the
    // condition variable, before this thread lets go of it.
    m_done = true;
    m_doneCv.notify_all();
}
