/*
 * Tests how state and commands pass between threads. Published holds the current value, and
 * publish replaces it; the SnapshotDomain keeps the replaced value pending while a ReadGuard that
 * may still see it is open. Freeing then happens in publish or collect, on the calling thread, and
 * synchronize blocks until the readers inside have left. The tests prove this by counting
 * destructor calls and noting their thread. The last two tests cover CommandQueue, a bounded queue
 * that refuses a push when full and keeps the order of each producer.
 */
#include "TestMain.h"

#include "CommandQueue.h"
#include "SnapshotDomain.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {
// A published value that notes where it was destroyed and poisons itself,
// so a reader that still used it would see the poison.
struct Tracked
{
    static constexpr uint64_t kAlive = 0xA11CEA11CEull;

    // The reader's id is fixed here and compared in the destructor. A default-constructed id
    // belongs to no running thread, so a value built with one never counts as freed on the reader.
    explicit Tracked(uint64_t v, std::atomic<int>* freedOnReader, std::thread::id reader, std::atomic<int>* destroyed)
        : value(v)
        , m_freedOnReader(freedOnReader)
        , m_reader(reader)
        , m_destroyed(destroyed)
    {
    }
    // Runs on whichever thread drops the last reference, which is what the thread check relies on.
    ~Tracked()
    {
        magic = 0;
        if (std::this_thread::get_id() == m_reader)
            m_freedOnReader->fetch_add(1);
        m_destroyed->fetch_add(1);
    }

    uint64_t magic = kAlive;
    uint64_t value;
    std::atomic<int>* m_freedOnReader;
    std::thread::id m_reader;
    std::atomic<int>* m_destroyed;
};

// Counts destructions through a reference, so the counter has to outlive every Counted.
struct Counted
{
    explicit Counted(std::atomic<int>& destroyed)
        : m_destroyed(destroyed)
    {
    }
    ~Counted() { m_destroyed.fetch_add(1); }
    std::atomic<int>& m_destroyed;
};
} // namespace

class TstSnapshotDomain : public QObject
{
    Q_OBJECT

private slots:
    void aReaderKeepsWhatItReadUntilItsGuardEnds()
    {
        // Declared before the domain and the state: locals are destroyed in reverse order, and the
        // last Counted still adds to this counter on the way out.
        std::atomic<int> destroyed{0};
        SnapshotDomain domain;
        Published<Counted> state(domain, std::make_shared<const Counted>(destroyed));
        const Counted* first = state.current().get();
        {
            SnapshotDomain::ReadGuard outer(domain);
            QCOMPARE(state.read(), first);
            state.publish(std::make_shared<const Counted>(destroyed));
            {
                // A guard taken after the replacement sees the new state;
                // nesting keeps the outer reader's hold.
                SnapshotDomain::ReadGuard inner(domain);
                QVERIFY(state.read() != first);
            }
            domain.collect();
            // The inner guard has ended but the outer one was open before the replacement, so
            // collect must leave the first value pending.
            QCOMPARE(destroyed.load(), 0);
            QCOMPARE(domain.pending(), size_t(1));
        }
        domain.collect();
        // Only the first value is gone; the second is still the current one.
        QCOMPARE(destroyed.load(), 1);
        QCOMPARE(domain.pending(), size_t(0));
        // Without a reader, a replacement goes at once.
        state.publish(std::make_shared<const Counted>(destroyed));
        // The second value is freed inside publish itself, with no call to collect.
        QCOMPARE(destroyed.load(), 2);
    }

    void readersNeverSeeFreedStateAndNeverFreeIt()
    {
        std::atomic<int> freedOnReader{0}, destroyed{0};
        std::atomic<bool> stop{false};
        std::atomic<std::thread::id> readerId{};
        std::atomic<uint64_t> reads{0}, bad{0};
        SnapshotDomain domain;
        std::thread::id none;
        Published<Tracked> state(domain, std::make_shared<const Tracked>(0, &freedOnReader, none, &destroyed));
        std::thread reader([&] {
            // The id is stored before the first read, and the main thread waits for it, so each
            // value published later carries the real reader id.
            readerId = std::this_thread::get_id();
            uint64_t last = 0;
            while (!stop.load()) {
                // A new guard for each pass gives the domain moments without a reader, in which
                // replaced values can be freed while the loop goes on.
                SnapshotDomain::ReadGuard guard(domain);
                const Tracked* t = state.read();
                // Values only grow; a freed one would have lost its magic.
                if (t->magic != Tracked::kAlive || t->value < last)
                    bad.fetch_add(1);
                last = t->value;
                reads.fetch_add(1);
            }
        });
        while (readerId.load() == std::thread::id())
            std::this_thread::yield();
        constexpr int kPublished = 20000;
        for (int i = 1; i <= kPublished; ++i)
            state.publish(std::make_shared<const Tracked>(uint64_t(i), &freedOnReader, readerId.load(), &destroyed));
        // Publishing may finish before the reader has done much, so wait until the bad count rests
        // on more than 1000 reads.
        QTRY_VERIFY(reads.load() > 1000);
        stop = true;
        reader.join();
        domain.collect();
        QCOMPARE(bad.load(), uint64_t(0));
        QCOMPARE(freedOnReader.load(), 0);
        // Everything replaced is freed once no reader is left.
        QCOMPARE(destroyed.load(), kPublished);
        QCOMPARE(domain.pending(), size_t(0));
    }

    void synchronizeWaitsForTheReadersInside()
    {
        SnapshotDomain domain;
        std::atomic<bool> inside{false}, leave{false}, synchronized{false};
        std::thread reader([&] {
            SnapshotDomain::ReadGuard guard(domain);
            // Set only after the guard is taken, so whoever sees it true knows that a reader is
            // inside.
            inside = true;
            while (!leave.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        QTRY_VERIFY(inside.load());
        // synchronize blocks its caller, so it gets a thread of its own and the test stays free to
        // let the reader go.
        std::thread control([&] {
            domain.synchronize();
            synchronized = true;
        });
        // It cannot return while the reader is inside, however long we look.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        QVERIFY(!synchronized.load());
        leave = true;
        reader.join();
        QTRY_VERIFY(synchronized.load());
        control.join();
    }

    void commandsArriveInOrderAndAFullQueueRefuses()
    {
        // All four slots are usable; none is kept empty to tell full from empty.
        CommandQueue<int, 4> queue;
        int out = 0;
        QVERIFY(!queue.pop(out));
        for (int i = 1; i <= 4; ++i)
            QVERIFY(queue.push(i));
        // A refused command leaves no trace: 5 does not turn up in the pops below.
        QVERIFY(!queue.push(5));
        QVERIFY(queue.pop(out));
        QCOMPARE(out, 1);
        QVERIFY(queue.push(6)); // room again, across the end of the ring
        for (int expected : {2, 3, 4, 6}) {
            QVERIFY(queue.pop(out));
            QCOMPARE(out, expected);
        }
        QVERIFY(!queue.pop(out));
    }

    void commandsFromSeveralThreadsAllArrive()
    {
        CommandQueue<int, 1024> queue;
        std::vector<std::thread> producers;
        for (int t = 0; t < 4; ++t)
            producers.emplace_back([&queue, t] {
                // The number carries its producer and its place: 3007 is command 7 of thread 3.
                // The total of 800 stays below the 1024 slots, so retries are not the normal path.
                for (int i = 0; i < 200; ++i)
                    while (!queue.push(t * 1000 + i))
                        std::this_thread::yield();
            });
        // Starts at -1 so that each producer's command 0 passes the strict comparison, which also
        // catches a command delivered twice.
        std::vector<int> last(4, -1);
        int received = 0, out = 0;
        while (received < 800) {
            if (!queue.pop(out))
                continue;
            // Each producer's commands keep their order.
            QVERIFY(out % 1000 > last[size_t(out / 1000)]);
            last[size_t(out / 1000)] = out % 1000;
            ++received;
        }
        for (auto& p : producers)
            p.join();
    }
};

TB_TEST_GUILESS_MAIN(TstSnapshotDomain)
#include "tst_snapshotdomain.moc"
