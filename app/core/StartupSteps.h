#pragma once

#include <QElapsedTimer>
#include <QString>

// Times the start-up of the program: each step is logged with the time since
// start-up began and since the previous step, so a slow start can be pinned
// to the step that took the time.
class StartupSteps
{
public:
    StartupSteps();

    // Writes "[Startup] <name> | total=<t> ms, step=<s> ms" as a debug message.
    void logStep(const QString& name);

    static QString formatLine(const QString& name, qint64 totalMs, qint64 stepMs);

private:
    QElapsedTimer m_timer;
    qint64 m_lastTotalMs = 0;
};
