// The in-process insert engine with the real library and test plug-ins.
// Each test uses keys of its own (a one-plug-in file loads under any name),
// so the process-wide engine's instances never mix between tests.
#include "TestMain.h"
#include "SampleBound.h"
#include "ThreadCountPlugin.h"
#include "VstInsertEngine.h"
#include "outside/plugbay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Builds the engine's name for a plug-in: the library file, a bar, then the plug-in's name. Two
// names for one file make two keys and so two instances.
std::string key(const char* file, const QString& name)
{
    return std::string(file) + "|" + name.toStdString();
}

VstInsertEngine* engine()
{
    return VstInsertEngine::shared();
}

// Sets a parameter on the instance the engine gives for a key, so the key has to be in a chain
// first. A failed check returns from this helper only; the calling test runs on. Where several
// inputs hold the same key, just one of their instances is changed.
void setParam(const std::string& k, int index, float value)
{
    const int64_t h = engine()->handleForKey(k);
    QVERIFY(h > 0);
    setParameter(h, index, value);
}

std::vector<float> mono(unsigned frames, float v)
{
    return std::vector<float>(frames, v);
}

// Captures what the engine writes to standard error.
class StderrCapture
{
public:
    // Keeps a duplicate of descriptor 2 and points the descriptor itself at a temporary file, so
    // output written past Qt is caught as well. The flush comes first, or text buffered earlier
    // would land in the file.
    StderrCapture()
    {
        std::fflush(stderr);
        m_file.open();
        m_saved = ::dup(2);
        ::dup2(m_file.handle(), 2);
    }
    // Ends the capture and returns its text; meant for one call per object. The flush has to come
    // before descriptor 2 is put back, while buffered text still goes to the file.
    QByteArray take()
    {
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
        // Writing left the file position at the end, so reading starts with a seek.
        m_file.seek(0);
        return m_file.readAll();
    }
    ~StderrCapture()
    {
        // A test that returns early on a failed check still gets its standard error back; after
        // take() the value is -1 and nothing is left to do.
        if (m_saved >= 0)
            take();
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

// Presets are kept per input, one folder each: "In_1", "In_2", "OTG", and "Editor" for an input
// such as 14.
QString presetFile(const char* folder)
{
    return QDir::homePath() + "/AppData/Roaming/KelvoToneBench2x2/vst/" + folder + "/presets.json";
}

// Reads one parameter from a preset file on disk, not from the live plug-in. A file that can't be
// opened, a key that isn't in it and an index past the saved values all give -1, which none of the
// parameter values used here equals.
double savedValue(const char* folder, const std::string& k, int index)
{
    QFile f(presetFile(folder));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QJsonObject presets = QJsonDocument::fromJson(f.readAll()).object().value("presets").toObject();
    const QJsonArray values = presets.value(QString::fromStdString(k)).toArray();
    return index < values.size() ? values.at(index).toDouble() : -1;
}

// Position of the first sample above half scale, or -1.
int firstPeak(const std::vector<float>& v)
{
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] > 0.5f)
            return int(i);
    return -1;
}

} // namespace

// Drives the one process-wide engine from the main thread, with extra threads in the role of audio
// threads. Chains, the sample rate and the suspended state outlast a test, so each test empties
// the inputs it used and those that change the rate or suspend the engine put it back to 48000 and
// running. Emptying a chain does not end its instances: their handles stay valid and the same key
// finds them again. Parameter values in the tests are chosen so that a processed block differs
// from an untouched one.
class TestVstInsertEngine : public QObject
{
    Q_OBJECT
private slots:
    void chainsRunInOrder()
    {
        const std::string g1 = key(PBX_GAIN, "order G1"), o1 = key(PBX_OFFSET, "order O1");
        const std::string g2 = key(PBX_GAIN, "order G2"), o2 = key(PBX_OFFSET, "order O2");
        // The same two kinds of plug-in in opposite order tell the order apart: 0.25 x 2 + 0.1 =
        // 0.6 on input 4, (0.25 + 0.1) x 2 = 0.7 on input 5.
        engine()->setChannelChain(4, {g1, o1});
        engine()->setChannelChain(5, {o2, g2});
        for (const auto& g : {g1, g2})
            setParam(g, 0, 1.0f); // x2
        for (const auto& o : {o1, o2})
            setParam(o, 0, 0.6f); // +0.1
        std::vector<float> a = mono(64, 0.25f), b = mono(64, 0.25f);
        engine()->process(4, a.data(), 64, 0);
        engine()->process(5, b.data(), 64, 0);
        QCOMPARE(a[0], 0.6f);
        QCOMPARE(a[63], 0.6f);
        QCOMPARE(b[0], 0.7f);
        engine()->setChannelChain(4, {});
        engine()->setChannelChain(5, {});
    }

    void chainContents_data()
    {
        QTest::addColumn<QStringList>("chain");
        QTest::addColumn<float>("expected");
        QTest::addColumn<QByteArray>("logged");
        const QString gain = QString(PBX_GAIN) + QStringLiteral("|contents Gain"),
                      refuse = QString(PBX_REFUSE) + QStringLiteral("|contents Refuser");
        // A key that fails to load is left out and the rest of the chain still runs: 0.25 x 2 +
        // 0.1 = 0.6.
        QTest::newRow("failing middle key") << QStringList {gain, "/nonexistent.pbx|Gone", QString(PBX_OFFSET) + QStringLiteral("|contents Offset")}
                                            << 0.6f << QByteArray("3 key(s) -> 2 handle(s) loaded");
        // The refusing plug-in does load and counts as a handle, but the audio goes on past it
        // unchanged, whether it comes before or after the Gain: 0.25 x 2 = 0.5.
        QTest::newRow("first refuses") << QStringList {refuse, gain} << 0.5f << QByteArray("2 key(s) -> 2 handle(s)");
        QTest::newRow("last refuses") << QStringList {gain, refuse} << 0.5f << QByteArray("2 key(s) -> 2 handle(s)");
        // A repeated key is kept at both places, and the single parameter change below acts on
        // both: 0.25 x 2 x 2 = 1.0.
        QTest::newRow("one key twice") << QStringList {gain, gain} << 1.0f << QByteArray("2 key(s) -> 2 handle(s)");
    }
    void chainContents()
    {
        QFETCH(QStringList, chain);
        QFETCH(float, expected);
        QFETCH(QByteArray, logged);
        std::vector<std::string> keys;
        for (const QString& k : chain)
            keys.push_back(k.toStdString());
        // The engine logs the counts while it sets the chain, so the capture has to start before
        // that call.
        StderrCapture capture;
        engine()->setChannelChain(6, keys);
        QVERIFY(capture.take().contains(logged));
        setParam(std::string(PBX_GAIN) + "|contents Gain", 0, 1.0f);
        // Only the row with three keys has an Offset; in the others the key would have no handle.
        if (chain.size() == 3)
            setParam(std::string(PBX_OFFSET) + "|contents Offset", 0, 0.6f);
        std::vector<float> v = mono(32, 0.25f);
        engine()->process(6, v.data(), 32, 0);
        QCOMPARE(v[0], expected);
        QCOMPARE(v[31], expected);
        engine()->setChannelChain(6, {});
    }

    void stereoAndMono()
    {
        // This library holds several plug-ins, so here the name after the bar does choose: "Multi
        // B" swaps left and right, "Multi A" turns the sign.
        const std::string swap = key(PBX_MULTI, "Multi B");
        engine()->setChannelChain(7, {swap});
        std::vector<float> l = mono(16, 0.1f), r = mono(16, 0.2f);
        engine()->processStereo(7, l.data(), r.data(), 16, 0);
        QCOMPARE(l[0], 0.2f);
        QCOMPARE(r[15], 0.1f);
        const std::string invert = key(PBX_MULTI, "Multi A");
        // Setting a chain replaces the input's previous one; nothing of the swap is left to run.
        engine()->setChannelChain(7, {invert});
        std::vector<float> m = mono(16, 0.3f);
        engine()->process(7, m.data(), 16, 0);
        QCOMPARE(m[0], -0.3f);
        engine()->setChannelChain(7, {});
    }

    void passThrough_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("suspended") << "suspended";
        QTest::newRow("empty chain") << "empty";
        QTest::newRow("unknown channel") << "unknown";
    }
    void passThrough()
    {
        QFETCH(QString, situation);
        const std::string g = key(PBX_GAIN, "pass Gain");
        engine()->setChannelChain(8, {g});
        // At x2 a block that did run through the chain would read 0.5, so an unchanged 0.25 proves
        // it passed by.
        setParam(g, 0, 1.0f);
        int channel = 8;
        if (situation == "suspended")
            engine()->suspend();
        else if (situation == "empty")
            engine()->setChannelChain(8, {});
        else
            channel = 99;
        std::vector<float> v = mono(32, 0.25f);
        engine()->process(channel, v.data(), 32, 0);
        QCOMPARE(v, mono(32, 0.25f));
        // Runs for every row: after the suspended one it frees the engine for the next test, after
        // the others it does nothing.
        engine()->resume(0);
        engine()->setChannelChain(8, {});
    }

    void chainSetWhileSuspendedIsHeardOnResume()
    {
        const std::string g = key(PBX_GAIN, "suspended Gain");
        engine()->suspend();
        engine()->suspend(); // twice does nothing
        // Suspending stops the processing, not the control side: the chain is loaded and its
        // parameter can be set at once, though the block below still passes dry.
        engine()->setChannelChain(9, {g});
        setParam(g, 0, 1.0f);
        std::vector<float> v = mono(8, 0.25f);
        engine()->process(9, v.data(), 8, 0);
        QCOMPARE(v[0], 0.25f);
        engine()->resume(0);
        engine()->resume(0); // without a suspend: nothing
        // The buffer still holds 0.25 from the dry pass, so one run through the Gain gives 0.5.
        engine()->process(9, v.data(), 8, 0);
        QCOMPARE(v[0], 0.5f);
        engine()->setChannelChain(9, {});
    }

    // While the main thread holds the engine (an 800 ms load), audio keeps
    // flowing untouched instead of waiting.
    void passThroughWhileBusy()
    {
        std::atomic<bool> stop {false};
        std::atomic<int> calls {0};
        std::atomic<bool> changed {false};
        const std::string slow = key(PBX_SLOW, "busy Slow");
        engine()->setChannelChain(10, {key(PBX_GAIN, "busy Gain")});
        setParam(key(PBX_GAIN, "busy Gain"), 0, 1.0f);
        std::thread audio([&] {
            std::vector<float> v(256);
            while (!stop.load()) {
                std::fill(v.begin(), v.end(), 0.25f);
                // Input 11 has no chain until the slow plug-in has loaded, so the blocks sent
                // during the load have to come back as they went in.
                engine()->process(11, v.data(), 256, 0);
                for (float s : v)
                    if (s != 0.25f)
                        changed.store(true);
                calls.fetch_add(1);
            }
        });
        QTRY_VERIFY(calls.load() > 0);
        // Counted only once the audio thread is known to run, so that the difference below covers
        // the load and not the thread's start.
        const int before = calls.load();
        engine()->setChannelChain(11, {slow}); // holds the engine's lock while it loads
        const int during = calls.load() - before;
        stop.store(true);
        audio.join();
        // An engine that made audio wait would let through a block or so during the load; one that
        // doesn't gets far beyond 20 in 800 ms.
        QVERIFY2(during > 20, qPrintable(QString::number(during)));
        QVERIFY(!changed.load());
        engine()->setChannelChain(10, {});
        engine()->setChannelChain(11, {});
    }

    // The audio threads take no lock of the engine: while the main thread
    // holds it through an 800 ms load for one input, another input's chain
    // keeps running on every block, none passes dry.
    void chainsRunWhileTheEngineIsBusy()
    {
        std::atomic<bool> stop {false};
        std::atomic<int> processed {0};
        std::atomic<int> dry {0};
        const std::string gain = key(PBX_GAIN, "held Gain");
        engine()->setChannelChain(15, {gain});
        // Has to be set before the audio thread starts: a Gain at its default of 0.5 leaves 0.25
        // as it is, and such blocks would count as dry.
        setParam(gain, 0, 1.0f);
        std::thread audio([&] {
            std::vector<float> v(256);
            while (!stop.load()) {
                std::fill(v.begin(), v.end(), 0.25f);
                engine()->process(15, v.data(), 256, 0);
                (v[0] == 0.5f && v[255] == 0.5f ? processed : dry).fetch_add(1);
            }
        });
        QTRY_VERIFY(processed.load() > 0);
        // Blocks processed up to here don't count: the comparison needs those that ran while the
        // other input's plug-in was loading.
        const int before = processed.load();
        engine()->setChannelChain(16, {key(PBX_SLOW, "held Slow")}); // holds the engine's lock while it loads
        const int during = processed.load() - before;
        stop.store(true);
        audio.join();
        QVERIFY2(during > 20, qPrintable(QString::number(during)));
        QCOMPARE(dry.load(), 0);
        engine()->setChannelChain(15, {});
        engine()->setChannelChain(16, {});
    }

    // Two audio threads run one input at once (the capture and the mixer's
    // playback of a take on it, say) while the main thread replaces its
    // chain: no plug-in instance is ever entered by both (the Thread Count
    // plug-in counts the threads inside each of its instances), and a block
    // that meets the chain taken passes through whole: none runs through
    // part of a chain.
    void oneThreadAtATimeInAnInputsChain_data()
    {
        QTest::addColumn<bool>("stereo");
        QTest::newRow("bound pair") << true;
        QTest::newRow("mono In 1") << false;
    }
    void oneThreadAtATimeInAnInputsChain()
    {
        QFETCH(bool, stereo);
        // Each instance doubles, so the output tells how far a block got: 0.125 is dry, 0.25 or
        // 0.5 is part of a chain, 1.0 is all three. These are powers of two, which floats hold
        // exactly, so the threads can compare with ==.
        constexpr float in = 0.125f, processed = 1.0f; // three instances at x2 each
        std::vector<std::string> count;
        for (int k = 0; k < 4; ++k)
            count.push_back(key(PBX_THREADCOUNT, QString("claim %1 Count %2").arg(QTest::currentDataTag()).arg(k)));
        // The chains share instances on purpose. The second is the first reversed and the third
        // moves two of them to other places, so a thread still in the old chain and one in the new
        // would meet in the same plug-in if the engine let them.
        const std::vector<std::vector<std::string>> chains = {
            {count[0], count[1], count[2]}, {count[2], count[1], count[0]}, {count[3], count[0], count[1]}};
        // Loads all four once so that each has a handle and can be set to x2. The instances and
        // their values are kept, so the replacements later on have nothing slow to load.
        engine()->setChannelChain(1, count);
        for (const std::string& k : count)
            setParam(k, 0, 1.0f);
        engine()->setChannelChain(1, chains[0]);
        // The library's counts run on from one data row to the next, so only the difference from
        // here on is checked.
        const threadcountplugin::Counts before = threadcountplugin::counts(PBX_THREADCOUNT);

        std::atomic<bool> stop {false};
        std::atomic<int> whole {0}, dry {0}, part {0};
        auto audio = [&] {
            std::vector<float> l(256), r(256);
            while (!stop.load()) {
                std::fill(l.begin(), l.end(), in);
                std::fill(r.begin(), r.end(), in);
                if (stereo)
                    engine()->processStereo(1, l.data(), r.data(), 256, 0);
                else
                    engine()->process(1, l.data(), 256, 0);
                // In the mono row the right buffer is never given to the engine and keeps its
                // input value, so it is left out of the comparison.
                auto all = [&](float v) {
                    return std::all_of(l.begin(), l.end(), [v](float s) { return s == v; })
                        && (!stereo || std::all_of(r.begin(), r.end(), [v](float s) { return s == v; }));
                };
                (all(processed) ? whole : all(in) ? dry : part).fetch_add(1);
            }
        };
        // Owns the two audio threads. A std::thread destroyed while joinable ends the program, so
        // they have to be joined on every way out. It is declared after the counters and the
        // lambda the threads use, and so is destroyed before them.
        struct Threads {
            std::atomic<bool>& stop;
            std::vector<std::thread> running;
            void join()
            {
                stop.store(true);
                for (std::thread& t : running)
                    t.join();
                // Makes a second join() harmless: the destructor calls it again after the explicit
                // one.
                running.clear();
            }
            // Also when a check fails: the threads end and the input is free.
            ~Threads()
            {
                join();
                engine()->setChannelChain(1, {});
            }
        } threads {stop, {}};
        threads.running.emplace_back(audio);
        threads.running.emplace_back(audio);
        // Wait until whole blocks come through before replacing anything, so that the replacements
        // meet threads already at work.
        QTRY_VERIFY(whole.load() > 10);
        for (int i = 1; i <= 40; ++i) {
            engine()->setChannelChain(1, chains[size_t(i) % chains.size()]);
            QTest::qWait(2);
        }
        // The loop ended on chains[1], as 40 % 3 is 1; this is one more replacement before the
        // threads get time to run undisturbed.
        engine()->setChannelChain(1, chains[0]);
        QTRY_VERIFY(whole.load() > 100);
        // Both threads have to be done before the counts are read, or a block still running would
        // change them in between.
        threads.join();
        const threadcountplugin::Counts after = threadcountplugin::counts(PBX_THREADCOUNT);
        QCOMPARE(after.overlaps - before.overlaps, 0ull);
        QCOMPARE(part.load(), 0);
        // Blocks passed through because the other thread had the chain: the
        // two did meet in it.
        QVERIFY(dry.load() > 0);
    }

    void sampleRateIsFollowed()
    {
        const std::string delay = key(PBX_DELAY, "rate Delay");
        engine()->setChannelChain(12, {delay});
        setParam(delay, 0, 0.0625f); // 1/16 s
        setParam(delay, 1, 0.0f);  // no feedback
        setParam(delay, 2, 1.0f);  // echo only
        // Sends a single 1.0 through the Delay and returns the sample where it comes out: the
        // delay time in samples, or 0 if the block passed through untouched. The block of 8192 is
        // longer than the longest echo tested, 6000 at 96000, and without feedback nothing of it
        // is left for the next call.
        auto echoAt = [&](double rate) {
            std::vector<float> v(8192, 0.0f);
            v[0] = 1.0f;
            engine()->process(12, v.data(), 8192, rate);
            return firstPeak(v);
        };
        QCOMPARE(echoAt(48000), 3000);
        QCOMPARE(echoAt(0), 3000); // 0: whatever rate the plug-ins have
        // A block at another rate passes through: only the control side
        // hands the plug-ins a rate.
        QCOMPARE(echoAt(44100), 0);
        engine()->useSampleRate(44100);
        // 44100 / 16 is 2756.25; the delay is a whole number of samples, with the fraction
        // dropped.
        QCOMPARE(echoAt(44100), 2756);
        QCOMPARE(echoAt(0), 2756);
        engine()->suspend();
        // A resume can bring a new rate with it: 96000 / 16 = 6000.
        engine()->resume(96000);
        QCOMPARE(echoAt(0), 6000);
        engine()->suspend();
        engine()->useSampleRate(88200); // kept for the resume
        // Still suspended, so the click stays at sample 0; the new rate shows only after the
        // resume, 88200 / 16 = 5512.5, cut to 5512.
        QCOMPARE(echoAt(0), 0);
        engine()->resume(0);
        QCOMPARE(echoAt(0), 5512);
        engine()->suspend();
        engine()->resume(0); // the previous rate again
        QCOMPARE(echoAt(88200), 5512);
        // The engine is shared, so the rate goes back to 48000 for the tests that follow.
        engine()->useSampleRate(48000);
        QCOMPARE(echoAt(48000), 3000);
        engine()->setChannelChain(12, {});
    }

    // The loudest sample a decoded file hands on (a damaged float file's
    // values beyond any level), in bursts over a sine for two seconds, then
    // the sine alone, through a Delay with its feedback: the bursts' echo
    // dies away as any echo does, and six seconds on the Delay gives what
    // one that never heard them gives. Taken at the float range's end, the
    // bursts and their echo overflowed to infinity, which the delay line
    // kept for good.
    void delayComesBackFromTheLoudestDecodedSample()
    {
        constexpr int kRate = 48000;
        constexpr unsigned kBlock = 480;
        engine()->useSampleRate(kRate);
        const std::string loud = key(PBX_DELAY, "bound Delay");
        const std::string calm = key(PBX_DELAY, "clean Delay");
        // Two separate instances with the same default settings, so that any difference between
        // their outputs comes from the bursts alone.
        engine()->setChannelChain(14, {loud}); // time 0.25 s, feedback 0.3, mix 0.5
        engine()->setChannelChain(17, {calm});
        // In samples, 12000. The bursts come at the Delay's own time of 0.25 s, so the echo of one
        // falls on the next.
        const int quarter = kRate / 4;
        std::vector<float> left(kBlock), right(kBlock), cleanLeft(kBlock), cleanRight(kBlock);
        float loudest = 0;
        for (int start = 0; start < 8 * kRate; start += int(kBlock)) {
            for (unsigned i = 0; i < kBlock; ++i) {
                const int t = start + int(i);
                const float sine = 0.5f * float(std::sin(2 * M_PI * 440.0 * t / kRate));
                // The first 64 samples of each quarter second, eight bursts in the two seconds: t
                // = 84000 to 84063 is the last one.
                const bool burst = t < 2 * kRate && t % quarter < 64;
                // The sign changes from burst to burst, so both ends of the range go through the
                // Delay: plus at 0 s, minus at 0.25 s.
                const float bound = (t / quarter) % 2 ? -SampleBound::Max : SampleBound::Max;
                left[i] = burst ? bound : sine;
                // The right side carries half the sine, so the two sides are not interchangeable
                // in the comparison.
                right[i] = burst ? bound : sine / 2;
                cleanLeft[i] = sine;
                cleanRight[i] = sine / 2;
            }
            engine()->processStereo(14, left.data(), right.data(), kBlock, kRate);
            engine()->processStereo(17, cleanLeft.data(), cleanRight.data(), kBlock, kRate);
            for (unsigned i = 0; i < kBlock; ++i) {
                QVERIFY2(std::isfinite(left[i]) && std::isfinite(right[i]), qPrintable(QString::number(start + int(i))));
                loudest = std::max(loudest, std::abs(left[i]));
                // Each quarter second multiplies what is left of the bursts by the feedback of
                // 0.3. From 2 s to 6 s that happens 16 times, a factor of about 4e-9; before then
                // the two outputs may well differ, so only the finite check applies.
                if (start < 6 * kRate)
                    continue;
                QVERIFY2(std::abs(left[i] - cleanLeft[i]) < 1e-4f && std::abs(right[i] - cleanRight[i]) < 1e-4f,
                         qPrintable(QString("at %1 s: %2, never loud %3")
                                        .arg(double(start + int(i)) / kRate)
                                        .arg(double(left[i]))
                                        .arg(double(cleanLeft[i]))));
            }
        }
        // With the mix at 0.5 the first burst, which meets no echo yet, comes out at half its
        // level.
        QVERIFY(loudest >= SampleBound::Max / 2); // the bursts went through
        engine()->setChannelChain(14, {});
        engine()->setChannelChain(17, {});
    }

    void instanceIsReusedWithoutRestore()
    {
        const std::string g = key(PBX_GAIN, "reuse Gain");
        engine()->setChannelChain(13, {g});
        const int64_t h = engine()->handleForKey(g);
        QVERIFY(h > 0);
        setParameter(h, 0, 0.8f);
        engine()->setChannelChain(13, {}); // saves 0.8
        // The handle still works though no chain holds it. Now the file says 0.8 and the instance
        // 0.3, so the value read below tells whether a restore took place.
        setParameter(h, 0, 0.3f);
        engine()->setChannelChain(13, {g});
        QCOMPARE(engine()->handleForKey(g), h);
        QCOMPARE(getParameter(h, 0), 0.3f); // not restored again
        engine()->setChannelChain(13, {});
    }

    void channelNames_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QList<int>>("channels");
        QTest::newRow("In 1") << "In 1" << QList<int> {1};
        QTest::newRow("In 2") << "In 2" << QList<int> {2};
        // "In 2" has to match to the letter: with a blank after it the name is treated like an
        // unknown one and goes to input 1.
        QTest::newRow("In 2 with a blank") << "In 2 " << QList<int> {1};
        QTest::newRow("otg in lower case") << "otg in" << QList<int> {3};
        // A linked name puts the chain on both inputs.
        QTest::newRow("linked pair") << "In 1/2" << QList<int> {1, 2};
        QTest::newRow("anything else") << "Playback" << QList<int> {1};
    }
    void channelNames()
    {
        QFETCH(QString, device);
        QFETCH(QList<int>, channels);
        // All three inputs start empty, or a chain left on one would be taken for the work of this
        // row.
        for (int ch : {1, 2, 3})
            engine()->setChannelChain(ch, {});
        // Silence (any name loads a one-plug-in file) shows which inputs got the chain.
        const QString silence = (QString(PBX_NOPARAMS) + QStringLiteral("|names %1")).arg(QTest::currentDataTag());
        macApplyInProcessVstChain(device, {{silence, 0}});
        for (int ch : {1, 2, 3}) {
            std::vector<float> v = mono(4, 0.25f);
            engine()->process(ch, v.data(), 4, 0);
            // Checks both ways: the inputs named are silent, and the others still give 0.25.
            QCOMPARE(v[0] == 0.0f, channels.contains(ch));
        }
        macApplyInProcessVstChain(device, {});
        for (int ch : channels) {
            std::vector<float> v = mono(4, 0.25f);
            engine()->process(ch, v.data(), 4, 0);
            QCOMPARE(v[0], 0.25f);
        }
    }

    void positionsOrderTheChainAndPairsGetInstancesOfTheirOwn()
    {
        const QString g = QString(PBX_GAIN) + QStringLiteral("|positions Gain"),
                      o = QString(PBX_OFFSET) + QStringLiteral("|positions Offset");
        // The number beside each key is its position, and the list is given in the opposite order:
        // (0.25 + 0.1) x 2 = 0.7 if positions count, 0.25 x 2 + 0.1 = 0.6 if the list did.
        macApplyInProcessVstChain("In 1/2", {{g, 5}, {o, 2}});
        setParam(g.toStdString(), 0, 1.0f); // channel 1's instances only
        setParam(o.toStdString(), 0, 0.6f);
        std::vector<float> a = mono(4, 0.25f), b = mono(4, 0.25f);
        engine()->process(1, a.data(), 4, 0);
        engine()->process(2, b.data(), 4, 0);
        QCOMPARE(a[0], 0.7f); // Offset (position 2) before Gain (position 5)
        // Input 2 has instances of its own, still at the default of 0.5 where both plug-ins change
        // nothing.
        QCOMPARE(b[0], 0.25f);
        macApplyInProcessVstChain("In 1/2", {});
    }

    void savesGoToTheChannelFolders()
    {
        const std::string g = key(PBX_GAIN, "folders Gain");
        for (int ch : {1, 2, 3})
            engine()->setChannelChain(ch, {g});
        setParam(g, 0, 0.9f); // handleForKey gives channel 1's instance
        // Saves while the chains are still set. Only input 1's Gain was moved, so the other two
        // folders have to show the default of 0.5; a value of 0.9 there would mean that inputs
        // share an instance or a file.
        engine()->saveAllPluginParams();
        QCOMPARE(savedValue("In_1", g, 0), double(0.9f));
        QCOMPARE(savedValue("In_2", g, 0), 0.5);
        QCOMPARE(savedValue("OTG", g, 0), 0.5);
        for (int ch : {1, 2, 3})
            engine()->setChannelChain(ch, {});
    }

    void loadedInstancesAreRestoredFromTheirChannelFolder()
    {
        const std::string d = key(PBX_DELAY, "restore Delay");
        QDir().mkpath(QFileInfo(presetFile("OTG")).absolutePath());
        QFile f(presetFile("OTG"));
        // Reads what the file already holds, so that only this test's key is added and the other
        // saved presets stay. It has to happen before the file is opened for writing, which
        // empties it.
        QJsonObject presets = QJsonDocument::fromJson([&] {
                                  QFile r(presetFile("OTG"));
                                  return r.open(QIODevice::ReadOnly) ? r.readAll() : QByteArray("{}");
                              }())
                                  .object()
                                  .value("presets")
                                  .toObject();
        // None of these is a default of the Delay (0.25, 0.3, 0.5), so a restore that did nothing
        // would show. The key is used by no other test: an instance already loaded would not be
        // restored again.
        presets.insert(QString::fromStdString(d), QJsonArray {0.125, 0.0, 1.0});
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(QJsonObject {{"presets", presets}}).toJson());
        // Closing writes out what is buffered; the engine reads the file when the next line loads
        // the plug-in.
        f.close();
        engine()->setChannelChain(3, {d});
        const int64_t h = engine()->handleForKey(d);
        QCOMPARE(getParameter(h, 0), 0.125f);
        QCOMPARE(getParameter(h, 1), 0.0f);
        QCOMPARE(getParameter(h, 2), 1.0f);
        engine()->setChannelChain(3, {});
    }

    // A parameter change reported from a thread without an event loop still
    // leads to one save about a second later; a burst gives one save.
    void debouncedSaveFromAnyThread()
    {
        const std::string g = key(PBX_GAIN, "debounce Gain");
        engine()->setChannelChain(14, {g});
        setParam(g, 0, 0.35f);
        // Setting a parameter by its handle saves nothing by itself, so the save found later is
        // due to the notifications.
        QVERIFY(savedValue("Editor", g, 0) != double(0.35f));
        std::thread other([] {
            for (int i = 0; i < 10; ++i)
                engine()->notifyParamChanged(0);
        });
        other.join();
        QTest::qWait(300);
        QVERIFY(savedValue("Editor", g, 0) != double(0.35f)); // not before the second is up
        // Allows up to five seconds for a save due after about one, so a busy machine doesn't fail
        // the test.
        QTRY_COMPARE_WITH_TIMEOUT(savedValue("Editor", g, 0), double(0.35f), 5000);

        // The next change, again from another thread, is saved too.
        setParam(g, 0, 0.45f);
        // The first save must not use up the mechanism: a later notification has to start a new
        // wait.
        std::thread again([] { engine()->notifyParamChanged(0); });
        again.join();
        QTRY_COMPARE_WITH_TIMEOUT(savedValue("Editor", g, 0), double(0.45f), 5000);
        engine()->setChannelChain(14, {});
    }

    // Audio threads run chains at changing rates while the main thread
    // replaces chains, suspends, resumes and saves.
    void stress()
    {
        // The Gain is in both chains, so it can be found whichever of them an input has.
        const std::vector<std::string> a = {key(PBX_GAIN, "stress G"), key(PBX_DELAY, "stress D")};
        const std::vector<std::string> b = {key(PBX_OFFSET, "stress O"), key(PBX_GAIN, "stress G")};
        engine()->setChannelChain(1, a);
        engine()->setChannelChain(2, b);
        std::atomic<bool> stop {false};
        std::thread stereo([&] {
            std::vector<float> l(300, 0.1f), r(300, 0.1f);
            unsigned n = 0;
            while (!stop.load()) {
                // Between 64 and 263 frames, within the buffers' 300. The rate changes every 50
                // blocks, so blocks also arrive at a rate the plug-ins don't have. The levels are
                // not checked: the test is that nothing crashes or hangs.
                engine()->processStereo(1, l.data(), r.data(), 64 + (n % 200), (n / 50) % 2 ? 44100 : 48000);
                ++n;
            }
        });
        std::thread monoThread([&] {
            std::vector<float> m(512, 0.1f);
            unsigned n = 0;
            while (!stop.load()) {
                // Between 128 and 427 frames, within the 512 of the buffer.
                engine()->process(2, m.data(), 128 + (n % 300), 0);
                ++n;
            }
        });
        for (int i = 0; i < 40; ++i) {
            // Takes inputs 1 and 2 in turn; every third round sets the chain with the Offset.
            engine()->setChannelChain(1 + i % 2, i % 3 ? a : b);
            if (i % 7 == 0)
                engine()->suspend();
            // Three rounds after each suspend, so chains are replaced both while suspended and
            // while running. The last suspend is in round 35 and its resume in round 38, so the
            // loop ends with the engine running.
            if (i % 7 == 3)
                engine()->resume(i % 2 ? 48000 : 96000);
            if (i % 7 == 5)
                engine()->useSampleRate(i % 2 ? 44100 : 48000);
            // A failed check in here leaves only the helper, so the loop goes on and the threads
            // below are still joined.
            setParam(a[0], 0, float(i % 10) / 10.0f);
            engine()->notifyParamChanged(0);
            if (i % 5 == 0)
                engine()->saveAllPluginParams();
            QTest::qWait(5);
        }
        stop.store(true);
        stereo.join();
        monoThread.join();
        engine()->useSampleRate(48000);
        engine()->resume(48000);
        engine()->setChannelChain(1, {});
        engine()->setChannelChain(2, {});
    }
};

TB_TEST_GUILESS_MAIN(TestVstInsertEngine)
#include "tst_vstinsertengine.moc"
