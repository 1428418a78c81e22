#pragma once

// Watches a load from the test's own event loop: how far the process's peak
// resident memory (VmHWM, reset when the watch begins) rose above what was
// resident then, and the longest the event loop went without serving a timer
// that ticks every 20 ms while runUntil() runs it. Under AddressSanitizer the
// peak includes the shadow of what was touched, an eighth more.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <functional>

class LoadWatch
{
public:
    LoadWatch()
    {
        QFile refs(QStringLiteral("/proc/self/clear_refs"));
        m_reset = refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
        refs.close();
        m_before = statusKiB("VmRSS");
    }

    // False where the kernel did not take the reset: the peak then counts
    // from the start of the process.
    bool peakWasReset() const { return m_reset; }
    double peakGrowthMiB() const { return double(statusKiB("VmHWM") - m_before) / 1024.0; }
    qint64 longestGapMs() const { return m_longest; }

    // Runs the event loop as the program does until `done` holds (it is asked
    // every 5 ms), then 100 ms more for whatever the end of the load set off;
    // false when `done` did not come within the time-out.
    bool runUntil(const std::function<bool()>& done, int timeoutMs)
    {
        QEventLoop loop;
        QElapsedTimer since;
        QTimer ticker;
        ticker.setInterval(20);
        QObject::connect(&ticker, &QTimer::timeout, [&] { const qint64 g = since.restart(); m_longest = std::max(m_longest, g); });
        QTimer ask;
        ask.setInterval(5);
        bool came = false;
        QObject::connect(&ask, &QTimer::timeout, [&] {
            if (done()) {
                came = true;
                ask.stop();
                QTimer::singleShot(100, &loop, &QEventLoop::quit);
            }
        });
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        since.start();
        ticker.start();
        ask.start();
        loop.exec();
        m_longest = std::max(m_longest, since.elapsed());
        return came;
    }

private:
    static qint64 statusKiB(const char* key)
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray prefix = QByteArray(key) + ':';
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith(prefix))
                return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
        }
        return 0;
    }

    bool m_reset = false;
    qint64 m_before = 0;
    qint64 m_longest = 0;
};
