// The trim after loads, with a trim that notes when it ran: a run of
// requests from several threads is trimmed once, a quiet time after its last
// request, never within the run; a request made while a trim runs returns at
// once and brings another trim after it; a trim not yet due when the object
// goes is dropped, and the object goes without waiting for it.
#include "IdleTrim.h"
#include "TestMain.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The trims seen, and when each began; a trim may be held until released.
class Trims
{
public:
    std::function<void()> trim()
    {
        return [this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_times.push_back(Clock::now());
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return !m_holding; });
        };
    }
    // Waits until COUNT trims have begun (a minute at most); their times.
    std::vector<Clock::time_point> waitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, 60s, [&] { return m_times.size() >= count; });
        return m_times;
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_times.size();
    }
    void hold(bool holding)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_holding = holding;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Clock::time_point> m_times;
    bool m_holding = false;
};

} // namespace

class TestIdleTrim : public QObject
{
    Q_OBJECT

private slots:
    void runOfRequestsTrimmedOnceAfterItsLast()
    {
        // Requests far closer together than the quiet time, for several
        // times the quiet time, from four threads, as pads' decodings end
        // and their pipelines' teardowns finish side by side.
        constexpr auto quiet = 500ms;
        Trims trims;
        IdleTrim trim(quiet, trims.trim());
        const Clock::time_point runEnds = Clock::now() + 4 * quiet;
        std::atomic<Clock::rep> lastAsked{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                while (Clock::now() < runEnds) {
                    const Clock::rep asked = Clock::now().time_since_epoch().count();
                    trim.request();
                    Clock::rep seen = lastAsked.load();
                    while (seen < asked && !lastAsked.compare_exchange_weak(seen, asked)) {
                    }
                    std::this_thread::sleep_for(2ms);
                }
            });
        }
        for (std::thread& t : threads)
            t.join();
        const std::vector<Clock::time_point> times = trims.waitFor(1);
        QCOMPARE(times.size(), size_t(1));
        const Clock::time_point last{Clock::duration(lastAsked.load())};
        QVERIFY2(times.front() >= last + quiet,
                 qPrintable(QStringLiteral("trimmed %1 ms after the last request")
                                .arg(std::chrono::duration_cast<std::chrono::milliseconds>(times.front() - last)
                                         .count())));
    }

    void requestDuringTrimTrimmedAfterIt()
    {
        constexpr auto quiet = 50ms;
        Trims trims;
        IdleTrim trim(quiet, trims.trim());
        trims.hold(true);
        trim.request();
        QCOMPARE(trims.waitFor(1).size(), size_t(1));
        // The trim is under way and held: a request must not wait for it.
        const Clock::time_point asked = Clock::now();
        trim.request();
        trims.hold(false);
        const std::vector<Clock::time_point> times = trims.waitFor(2);
        QCOMPARE(times.size(), size_t(2));
        QVERIFY(times[1] >= asked + quiet);
    }

    void trimNotDueDroppedWithTheObject()
    {
        Trims trims;
        {
            IdleTrim trim(std::chrono::hours(1), trims.trim());
            trim.request();
        }
        QCOMPARE(trims.count(), size_t(0));
    }
};

TB_TEST_GUILESS_MAIN(TestIdleTrim)
#include "tst_idletrim.moc"
