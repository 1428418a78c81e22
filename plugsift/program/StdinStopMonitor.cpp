#include "StdinStopMonitor.h"

#include "StdinReader.h"

#include <QString>

StdinStopMonitor::StdinStopMonitor(StdinReader& input, std::function<void()> onStop)
    : m_input(input), m_onStop(std::move(onStop))
{
}

StdinStopMonitor::~StdinStopMonitor()
{
    if (m_thread.joinable()) {
        m_input.wake();
        m_thread.join();
    }
}

void StdinStopMonitor::start()
{
    if (!m_thread.joinable())
        m_thread = std::thread(&StdinStopMonitor::run, this);
}

void StdinStopMonitor::run()
{
    QByteArray raw;
    while (m_input.readLine(&raw) == StdinReader::Status::Line) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line == QLatin1String("STOP") || line == QLatin1String("END_INPUT")) {
            m_onStop();
            return;
        }
    }
}
