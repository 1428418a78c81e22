// The trim after loads, with a trim that notes when it ran: a run of
// requests from several threads is trimmed once, a quiet time after its last
// request, never within the run (unless the requests themselves paused that
// long); a request made while a trim runs returns at once and brings another
// trim after it; a trim not yet due when the object goes is dropped, and the
// object goes without waiting for it.
#include "IdleTrim.h"
#include "TestMain.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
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
    // Waits until the times of the trims begun so far satisfy DONE (a
    // minute at most); those times.
    template <typename Done>
    std::vector<Clock::time_point> waitUntil(Done done)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, 60s, [&] { return done(m_times); });
        return m_times;
    }
    // Waits until COUNT trims have begun (a minute at most); their times.
    std::vector<Clock::time_point> waitFor(size_t count)
    {
        return waitUntil([count](const std::vector<Clock::time_point>& t) { return t.size() >= count; });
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
        constexpr auto quiet = 200ms;
        Trims trims;
        IdleTrim trim(quiet, trims.trim());
        // When each request began and when it had returned.
        using Asked = std::pair<Clock::time_point, Clock::time_point>;
        std::vector<std::vector<Asked>> asked(4);
        const Clock::time_point runEnds = Clock::now() + 5 * quiet;
        std::vector<std::thread> threads;
        for (std::vector<Asked>& mine : asked) {
            threads.emplace_back([&] {
                while (Clock::now() < runEnds) {
                    const Clock::time_point began = Clock::now();
                    trim.request();
                    mine.emplace_back(began, Clock::now());
                    std::this_thread::sleep_for(1ms);
                }
            });
        }
        for (std::thread& t : threads)
            t.join();
        std::vector<Asked> all;
        for (const std::vector<Asked>& mine : asked)
            all.insert(all.end(), mine.begin(), mine.end());
        std::sort(all.begin(), all.end());
        // The last trim, a quiet time after the last request began: no
        // request comes after it, and none further trims.
        const Clock::time_point due = all.back().first + quiet;
        const std::vector<Clock::time_point> times = trims.waitUntil(
            [due](const std::vector<Clock::time_point>& t) { return !t.empty() && t.back() >= due; });
        QVERIFY2(!times.empty() && times.back() >= due, "no trim a quiet time after the last request");
        // A trim within the run needs a pause of the requests as long as the
        // quiet time: a machine that held every requesting thread that long
        // (a busy host's pause of the whole process) may show one, and the
        // run is then two runs. None otherwise.
        size_t pauses = 0;
        for (size_t i = 1; i < all.size(); ++i) {
            if (all[i].second - all[i - 1].first >= quiet)
                ++pauses;
        }
        QVERIFY2(times.size() <= 1 + pauses,
                 qPrintable(QStringLiteral("%1 trims, %2 pauses of the requests").arg(times.size()).arg(pauses)));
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
