// The stall clock of the audio file decoder, driven with readings made here:
// a quiet machine counts wall time; a pause of the whole process counts at
// most a step; the time the longest-waiting thread waited for a processor
// is taken out, down to a floor that still stops a hang on a machine where
// some thread waits all the time; without schedstat only pauses are taken
// out; audio that comes counts from zero, from the moment it came. And the
// reading of the process itself: its threads' waits for a processor.
#include "StallClock.h"
#include "TestMain.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <thread>
#include <vector>

#include <sched.h>
#include <unistd.h>

namespace {

// One tick's step: how far the clock went, how long each thread waited for
// a processor in it (the first is the owner's; -1 for a thread that is not
// there), whether schedstat was read, and where audio came within it (ms
// from its start; -1 for none).
struct Step {
    int wallMs = StallClock::TickMs;
    QList<int> waitsMs;
    bool schedstat = true;
    int audioAtMs = -1;
};

QList<Step> times(int n, const Step& step)
{
    return QList<Step>(n, step);
}

constexpr int64_t kMs = 1000000;

int64_t threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

class TestStallClock : public QObject
{
    Q_OBJECT

private slots:
    void countsTimeTheDecodingCouldMove_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        // After how many steps 5 s have counted; 0 for not within them.
        QTest::addColumn<int>("stalledAfter");
        const Step quiet{StallClock::TickMs, {0, 0}};
        const Step unread{StallClock::TickMs, {}, false};
        QTest::newRow("quiet machine") << times(30, quiet) << 20;
        QTest::newRow("quiet machine, no schedstat") << times(30, unread) << 20;
        // Stopped (SIGSTOP, a debugger, a suspended machine) for 6 s a second
        // in: the tick due then comes 6 s late and counts no more than a
        // step may.
        QTest::newRow("process stopped 6 s") << times(4, quiet) + QList<Step>{{6250, {0, 0}}} + times(30, quiet)
                                             << 19;
        QTest::newRow("process stopped 6 s, no schedstat")
            << times(4, unread) + QList<Step>{{6250, {}, false}} + times(30, unread) << 19;
        // However long the stop.
        QTest::newRow("process stopped 60 s") << times(4, quiet) + QList<Step>{{60250, {0, 0}}} + times(30, quiet)
                                              << 19;
        // A decoding thread that gets a fifth of a processor: what it waited
        // does not count.
        QTest::newRow("starved") << times(120, {StallClock::TickMs, {0, 200}}) << 100;
        // Three threads of the decoding waiting side by side: the decoding
        // lost the time once, not three times.
        QTest::newRow("starved, threads waiting side by side")
            << times(120, {StallClock::TickMs, {200, 200, 200}}) << 100;
        // The owner's own tick comes late because the owner waited for a
        // processor: the wait is taken out of the longer step.
        QTest::newRow("owner starved") << times(120, {450, {400, 0}}) << 100;
        // Starved for 10 s, then quiet: the starved stretch counts a fifth,
        // the rest in full.
        QTest::newRow("starved stretch") << times(40, {StallClock::TickMs, {0, 200}}) + times(30, quiet) << 40 + 12;
        // A thread started within a step waited all its life in that step.
        QTest::newRow("thread started within a step")
            << times(4, {StallClock::TickMs, {0, -1}}) + times(90, {StallClock::TickMs, {0, 200}}) << 4 + 80;
        // A decoding that hangs without using the processor, on a machine
        // where some thread of the process waits for a processor all the
        // time: stopped after ten times the stall time.
        QTest::newRow("hang, a thread always waiting")
            << times(220, {StallClock::TickMs, {0, 0, StallClock::TickMs}}) << 200;
        // Stopped over and over: each of the owner's ticks still counts a
        // step.
        QTest::newRow("hang, process stopped again and again, no schedstat") << times(20, {3000, {}, false}) << 10;
        // Audio every second: never stalled.
        QList<Step> moving;
        for (int i = 0; i < 60; ++i)
            moving.append({StallClock::TickMs, {0, 0}, true, i % 4 == 0 ? 100 : -1});
        QTest::newRow("audio every second") << moving << 0;
        // Audio 200 ms into the fourth step: that step counts its last 50 ms.
        QTest::newRow("audio within a step") << times(3, quiet) + QList<Step>{{StallClock::TickMs, {0, 0}, true, 200}}
                                                    + times(30, quiet)
                                             << 3 + 1 + 20;
    }
    void countsTimeTheDecodingCouldMove()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(int, stalledAfter);
        const int stallMs = 5000;
        int64_t now = 1000 * kMs;
        QList<int64_t> waited;
        const auto reading = [&](const Step& step) {
            StallClock::Reading r;
            r.nowNs = now;
            r.hasWaits = step.schedstat;
            if (step.schedstat) {
                for (int t = 0; t < step.waitsMs.size(); ++t) {
                    if (waited.size() <= t)
                        waited.append(0);
                    if (step.waitsMs[t] < 0)
                        continue;
                    waited[t] += step.waitsMs[t] * kMs;
                    r.waits.push_back({100 + t, waited[t]});
                }
            }
            return r;
        };
        StallClock clock;
        clock.start(reading(steps.value(0)));
        int stalled = 0;
        int64_t counted = 0;
        for (int i = 0; i < steps.size() && stalled == 0; ++i) {
            const Step& step = steps[i];
            if (step.audioAtMs >= 0)
                clock.restart(now + step.audioAtMs * kMs);
            now += step.wallMs * kMs;
            clock.tick(reading(step));
            QVERIFY2(step.audioAtMs >= 0 || clock.countedMs() >= counted,
                     qPrintable(QString("step %1 went back").arg(i + 1)));
            counted = clock.countedMs();
            if (counted >= stallMs)
                stalled = i + 1;
        }
        QCOMPARE(stalled, stalledAfter);
    }

    // The process's own reading: every thread, and the time each waited for
    // a processor, not the time it ran. This thread and two others spin on
    // one processor until this one has run 100 ms: meanwhile it waited
    // about twice that, while the others ran.
    void readsTheWaitsOfTheProcessThreads()
    {
        if (!QFile::exists(QStringLiteral("/proc/self/task/%1/schedstat").arg(gettid())))
            QSKIP("no schedstat on this system");
        cpu_set_t was;
        QVERIFY(sched_getaffinity(0, sizeof was, &was) == 0);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        QVERIFY(sched_setaffinity(0, sizeof one, &one) == 0);
        std::atomic<bool> spin{true};
        std::atomic<int> spinning{0};
        std::vector<std::thread> others;
        for (int i = 0; i < 2; ++i) {
            // They start with this thread's mask: the same processor.
            others.emplace_back([&] {
                ++spinning;
                while (spin.load())
                    ;
            });
        }
        while (spinning.load() < 2)
            sched_yield();
        const auto mine = [](const StallClock::Reading& r) {
            for (const StallClock::ThreadWait& w : r.waits) {
                if (w.tid == gettid())
                    return w.waitedNs;
            }
            return int64_t(-1);
        };
        const StallClock::Reading before = StallClock::read();
        const int64_t ranBefore = threadCpuNs();
        while (threadCpuNs() - ranBefore < 100 * kMs)
            ;
        const int64_t ran = threadCpuNs() - ranBefore;
        const StallClock::Reading after = StallClock::read();
        spin = false;
        for (std::thread& t : others)
            t.join();
        sched_setaffinity(0, sizeof was, &was);
        QVERIFY(before.hasWaits && after.hasWaits);
        QVERIFY(std::is_sorted(after.waits.begin(), after.waits.end(),
                               [](const auto& a, const auto& b) { return a.tid < b.tid; }));
        // This thread and the two spinning ones at least.
        QVERIFY2(after.waits.size() >= 3, qPrintable(QString::number(after.waits.size())));
        QVERIFY(mine(before) >= 0);
        const int64_t waited = mine(after) - mine(before);
        QVERIFY2(waited > ran * 3 / 2,
                 qPrintable(QString("waited %1 ms, ran %2 ms").arg(waited / kMs).arg(ran / kMs)));
    }
};

TB_TEST_GUILESS_MAIN(TestStallClock)
#include "tst_stallclock.moc"
