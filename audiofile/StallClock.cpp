#include "StallClock.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <ctime>

int64_t StallClock::nowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// schedstat holds three numbers: the time the thread ran, the time it waited
// on a run queue (both in nanoseconds), and how many times it ran. A thread
// that ended between the listing and the read is left out.
StallClock::Reading StallClock::read()
{
    Reading reading;
    reading.nowNs = nowNs();
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    reading.waits.reserve(size_t(tasks.size()));
    bool anyRead = false;
    for (const QString& task : tasks) {
        QFile file(QStringLiteral("/proc/self/task/%1/schedstat").arg(task));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        anyRead = true;
        const QList<QByteArray> fields = file.readAll().simplified().split(' ');
        bool ok = false;
        const int64_t waited = fields.size() >= 2 ? fields[1].toLongLong(&ok) : 0;
        if (ok)
            reading.waits.push_back({task.toInt(), waited});
    }
    // What the kernel hands out unread (schedstat without its figures) is
    // no reading either.
    reading.hasWaits = anyRead && !reading.waits.empty();
    std::sort(reading.waits.begin(), reading.waits.end(),
              [](const ThreadWait& a, const ThreadWait& b) { return a.tid < b.tid; });
    return reading;
}

void StallClock::start(Reading reading)
{
    m_last = std::move(reading);
    m_restartedNs = m_last.nowNs;
    m_countedNs = 0;
}

void StallClock::restart(int64_t nowNs)
{
    m_restartedNs = nowNs;
    m_countedNs = 0;
}

void StallClock::tick(Reading reading)
{
    const int64_t step = std::max<int64_t>(0, reading.nowNs - m_last.nowNs);
    const int64_t allowed = std::min<int64_t>(step, int64_t(MaxStepMs) * 1000000);
    const int64_t usable = std::max(allowed - longestWaitNs(reading), allowed / FloorShare);
    // Only what came after a restart within the step counts, its share of
    // the step.
    const int64_t fresh = std::clamp<int64_t>(reading.nowNs - std::max(m_last.nowNs, m_restartedNs), 0, step);
    m_countedNs += step > 0 ? int64_t(double(usable) * double(fresh) / double(step)) : 0;
    m_last = std::move(reading);
}

// The longest any one thread waited between the last reading and this one:
// a thread not there before started within the step, so all its wait lies
// in it; one whose wait went back is a new thread with an old one's id.
int64_t StallClock::longestWaitNs(const Reading& reading) const
{
    if (!reading.hasWaits || !m_last.hasWaits)
        return 0;
    int64_t longest = 0;
    auto before = m_last.waits.begin();
    for (const ThreadWait& now : reading.waits) {
        while (before != m_last.waits.end() && before->tid < now.tid)
            ++before;
        const bool known = before != m_last.waits.end() && before->tid == now.tid && before->waitedNs <= now.waitedNs;
        longest = std::max(longest, known ? now.waitedNs - before->waitedNs : now.waitedNs);
    }
    return longest;
}
