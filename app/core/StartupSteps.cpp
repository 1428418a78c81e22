/*
 * Logs the time each start-up step took, all measured on one clock that starts at construction.
 */
#include "StartupSteps.h"

#include <QDebug>

StartupSteps::StartupSteps()
{
    m_timer.start();
}

void StartupSteps::logStep(const QString& name)
{
    const qint64 total = m_timer.elapsed();
    qDebug().noquote() << formatLine(name, total, total - m_lastTotalMs);
    // Totals of 120 and then 200 log step=80.
    m_lastTotalMs = total;
}

QString StartupSteps::formatLine(const QString& name, qint64 totalMs, qint64 stepMs)
{
    return QStringLiteral("[Startup] %1 | total=%2 ms, step=%3 ms").arg(name).arg(totalMs).arg(stepMs);
}
