// The hosting half of libPlugbay, with real test plug-ins.
#include "TestMain.h"
#include "ThreadCountPlugin.h"
#include "outside/plugbay.h"

#include <QFile>
#include <QSlider>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

// Atomic because the callback may arrive on another thread while the tests read on the main one.
// It stays registered for the whole run, so a test that counts calls sets this to zero first.
std::atomic<int> s_callbacks {0};
std::atomic<bool> s_callbackOffMain {false};
// Set in initTestCase before the callback is registered, so onChanged can read it without a lock.
Qt::HANDLE s_mainThread = nullptr;

void onChanged(intptr_t)
{
    // The flag is stored before the count goes up, so a test that has seen the count rise also
    // sees whether that call came from the wrong thread.
    if (QThread::currentThreadId() != s_mainThread)
        s_callbackOffMain.store(true);
    s_callbacks.fetch_add(1);
}

// Interleaved stereo: the size is given in frames, so constant(4, v) holds 8 floats.
std::vector<float> constant(unsigned frames, float v)
{
    return std::vector<float>(frames * 2, v);
}

// A stereo test signal that is different on each side and on each frame.
std::vector<float> ramp(unsigned frames)
{
    std::vector<float> v(frames * 2);
    for (unsigned i = 0; i < frames; ++i) {
        v[2 * i] = std::sin(0.01f * float(i));
        v[2 * i + 1] = 0.5f * std::cos(0.013f * float(i));
    }
    return v;
}

threadcountplugin::Counts threadCounts()
{
    return threadcountplugin::counts(PBX_THREADCOUNT);
}

// Ties a loaded plug-in to a scope. A failed load leaves h at zero or below and the destructor
// then does nothing, so tests of refused files can use it too.
class Handle
{
public:
    Handle(const char* path, const char* name) : h(loadPluginByName(path, name)) {}
    ~Handle()
    {
        if (h > 0)
            unloadPlugin(h);
    }
    int64_t h;
};

} // namespace

class TestPlugbay : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        s_mainThread = QThread::currentThreadId();
        setParameterChangedCallback(&onChanged);
    }

    void load_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<int>("params");
        QTest::newRow("by name") << PBX_GAIN << "Gain" << true << 1;
        QTest::newRow("empty name gives the first") << PBX_MULTI << "" << true << 1;
        QTest::newRow("second of two") << PBX_MULTI << "Multi B" << true << 1;
        QTest::newRow("file base name on a one-plug-in file") << PBX_DELAY << "pbx_delay" << true << 3;
        // With two plug-ins in the file an unmatched name fails, whereas the one-plug-in file in
        // the row above also answers to its base name.
        QTest::newRow("unknown name on a two-plug-in file") << PBX_MULTI << "Multi C" << false << 0;
        QTest::newRow("missing file") << "/nonexistent/x.pbx" << "Gain" << false << 0;
        QTest::newRow("text file named .pbx") << PBX_NOT_A_PLUGIN << "" << false << 0;
        QTest::newRow("shared object not named .pbx") << PLUGBAY_LIB << "" << false << 0;
        QTest::newRow("bad ABI") << PBX_BADABI << "" << false << 0;
        QTest::newRow("no parameters") << PBX_NOPARAMS << "Silence" << true << 0;
        // The engine splits at the last "|": a name holding "|" arrives split wrongly.
        QTest::newRow("name split at the last bar")
            << QString(PBX_GAIN) + QStringLiteral("|Gain") << "Extra" << true << 1;
    }
    void load()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(bool, loads);
        QFETCH(int, params);
        // The temporary byte arrays live until the end of this declaration, so both pointers stay
        // valid during the load.
        Handle a(path.toUtf8().constData(), name.toUtf8().constData());
        QCOMPARE(a.h > 0, loads);
        // Rows that must not load end here, so their params column is never compared.
        if (!loads)
            return;
        QCOMPARE(getParameterSize(a.h), params);
        // Loaded while the first is still alive, so the two handles compared below are both in
        // use.
        Handle b(path.toUtf8().constData(), name.toUtf8().constData());
        QVERIFY(b.h > 0);
        QVERIFY(b.h != a.h); // every load is an instance of its own
    }

    void multiNamesAreDistinctPlugins()
    {
        Handle a(PBX_MULTI, "Multi A"), b(PBX_MULTI, "Multi B");
        // One frame, left 0.25 and right -0.5. Multi A flips the signs, giving -0.25 and 0.5;
        // Multi B swaps the sides, giving -0.5 and 0.25. Neither result can be mistaken for the
        // other.
        std::vector<float> in = {0.25f, -0.5f}, out(2);
        QVERIFY(processAudio(a.h, in.data(), out.data(), 1, 2));
        QCOMPARE(out, (std::vector<float> {-0.25f, 0.5f}));
        QVERIFY(processAudio(b.h, in.data(), out.data(), 1, 2));
        QCOMPARE(out, (std::vector<float> {-0.5f, 0.25f}));
    }

    void gainDoublesAndLeavesInputAlone()
    {
        Handle g(PBX_GAIN, "Gain");
        setParameter(g.h, 0, 1.0f);
        // The input is passed through a non-const pointer, so a copy is kept to show that
        // processing did not write to it.
        std::vector<float> in = ramp(700), orig = in, out(in.size(), 0.0f);
        QVERIFY(processAudio(g.h, in.data(), out.data(), 700, 2)); // larger than the prepared block
        QCOMPARE(in, orig);
        for (size_t i = 0; i < in.size(); ++i)
            QCOMPARE(out[i], 2.0f * in[i]);
    }

    void argumentChecks()
    {
        Handle g(PBX_GAIN, "Gain");
        // The 7.0 marks untouched output: 4 frames of 2 channels are 8 floats, and all must still
        // be 7.0 after the refused calls and the empty one.
        std::vector<float> in = constant(4, 0.5f), out(8, 7.0f);
        QVERIFY(!processAudio(g.h, in.data(), out.data(), 4, 1));
        QVERIFY(!processAudio(g.h, nullptr, out.data(), 4, 2));
        // Zero frames succeed even with null buffers; the null input above is refused because
        // there are 4 frames to read.
        QVERIFY(processAudio(g.h, nullptr, nullptr, 0, 2));
        QCOMPARE(out, constant(4, 7.0f));
        QVERIFY(!processAudio(0, in.data(), out.data(), 4, 2));
        QVERIFY(!processAudio(123456789, in.data(), out.data(), 4, 2));
    }

    void parametersClampAndIgnoreBadIndices()
    {
        Handle d(PBX_DELAY, "Delay");
        QCOMPARE(getParameterSize(d.h), 3);
        QCOMPARE(getParameter(d.h, 1), 0.3f);
        // Values are held to 0 to 1, so 1.7 reads back as 1.0 and -3.0 as 0.0.
        setParameter(d.h, 1, 1.7f);
        QCOMPARE(getParameter(d.h, 1), 1.0f);
        setParameter(d.h, 2, -3.0f);
        QCOMPARE(getParameter(d.h, 2), 0.0f);
        // NaN compares false with everything and can slip through a plain range check, so it has a
        // case of its own: it must read back as 0.
        setParameter(d.h, 0, NAN);
        QCOMPARE(getParameter(d.h, 0), 0.0f);
        // Index 7 is past the 3 parameters: the write is ignored and the read gives 0.
        setParameter(d.h, 7, 0.5f);
        QCOMPARE(getParameter(d.h, 7), 0.0f);
        QCOMPARE(getParameter(d.h, -1), 0.0f);
    }

    void delayIsContinuousAcrossChunks()
    {
        Handle one(PBX_DELAY, "Delay"), many(PBX_DELAY, "Delay");
        for (int64_t h : {one.h, many.h}) {
            setParameter(h, 0, 0.001f); // 48 frames at 48 kHz
            setSampleRate(h, 512, 48000);
        }
        const std::vector<float> in = ramp(4096);
        std::vector<float> outOne(in.size()), outMany(in.size());
        std::vector<float> copy = in;
        QVERIFY(processAudio(one.h, copy.data(), outOne.data(), 4096, 2));
        // The offset counts frames, so the pointers move by twice as many floats: chunk two starts
        // at frame 512, float 1024. Eight calls cover the 4096 frames. With a 48-frame delay, the
        // start of each later chunk depends on sound kept from the one before.
        for (unsigned off = 0; off < 4096; off += 512)
            QVERIFY(processAudio(many.h, copy.data() + 2 * off, outMany.data() + 2 * off, 512, 2));
        QCOMPARE(outOne, outMany);
        // Without this, two instances that merely passed the input through would also compare
        // equal.
        QVERIFY(outOne != in);
    }

    void refuserIsBypassed()
    {
        Handle r(PBX_REFUSE, "Refuser");
        std::vector<float> in = constant(8, 0.5f), out(16, 0.0f);
        // At its starting parameter value the plug-in refuses the block. Once parameter 0 is set
        // to 0 it processes, halving 0.5 to 0.25.
        QVERIFY(!processAudio(r.h, in.data(), out.data(), 8, 2));
        QCOMPARE(in, constant(8, 0.5f));
        setParameter(r.h, 0, 0.0f);
        QVERIFY(processAudio(r.h, in.data(), out.data(), 8, 2));
        QCOMPARE(out, constant(8, 0.25f));
    }

    void unloadWhileProcessing()
    {
        // A bare handle instead of the Handle class, because the test unloads it midway and goes
        // on using the stale number.
        const int64_t h = loadPluginByName(PBX_DELAY, "Delay");
        QVERIFY(h > 0);
        std::atomic<bool> stop {false};
        std::atomic<int> blocks {0};
        std::thread audio([&] {
            std::vector<float> in = ramp(256), out(in.size());
            while (!stop.load()) {
                // The result is ignored on purpose: the loop must keep counting after the unload,
                // when the calls no longer reach a plug-in.
                processAudio(h, in.data(), out.data(), 256, 2);
                blocks.fetch_add(1);
            }
        });
        // Makes sure the audio thread is well into its loop, so that the unload really lands among
        // running calls.
        QTRY_VERIFY(blocks.load() > 10);
        unloadPlugin(h);
        const int after = blocks.load();
        // Ten more blocks after the unload show that calls with the stale handle return instead of
        // hanging.
        QTRY_VERIFY(blocks.load() > after + 10);
        stop.store(true);
        audio.join();
        std::vector<float> in = ramp(16), out(in.size());
        QVERIFY(!processAudio(h, in.data(), out.data(), 16, 2));
        QCOMPARE(getParameterSize(h), 0);
        unloadPlugin(h); // twice is harmless
        Handle again(PBX_DELAY, "Delay");
        // A new load must not reuse the old number, or a stale handle would reach the new
        // instance.
        QVERIFY(again.h > 0 && again.h != h);
    }

    // Processing runs while the main thread reads and writes parameters, as
    // the editor and the host's presets do: those never enter the plug-in
    // (the Thread Count plug-in sees no second thread inside), so no block
    // waits for them or is given up for them, and one block sees one value
    // on every sample. A value written applies from the next block; a rate
    // is set between blocks.
    void processingAgainstParameterCalls()
    {
        Handle g(PBX_THREADCOUNT, "Thread Count");
        std::atomic<bool> stop {false};
        std::atomic<int> processed {0}, refused {0};
        std::thread audio([&] {
            std::vector<float> in = constant(128, 0.25f), out(in.size());
            while (!stop.load()) {
                // The input is constant, so a block processed with one parameter value has 256
                // equal samples. A differing sample means the value changed midway, and the
                // process aborts, since a test macro here would only leave the lambda.
                if (processAudio(g.h, in.data(), out.data(), 128, 2)) {
                    processed.fetch_add(1);
                    for (float s : out)
                        if (s != out[0])
                            std::abort();
                } else {
                    refused.fetch_add(1);
                }
            }
        });
        // At least 2000 writes, and more until 100 blocks are done, so the two threads overlap
        // even if the audio thread starts late.
        for (int i = 0; i < 2000 || processed.load() < 100; ++i) {
            setParameter(g.h, 0, float(i % 100) / 100.0f);
            (void)getParameter(g.h, 0);
        }
        stop.store(true);
        audio.join();
        QCOMPARE(refused.load(), 0);
        const threadcountplugin::Counts counts = threadCounts();
        // Shows that parameter values did reach the plug-in, without which zero overlaps would
        // prove little.
        QVERIFY(counts.setParams > 0);
        QCOMPARE(counts.overlaps, 0ull);

        // Done after the join, because the rate may only change between blocks.
        setSampleRate(g.h, 128, 44100.0);
        setParameter(g.h, 0, 1.0f);
        std::vector<float> in = constant(4, 0.25f), out(8);
        QVERIFY(processAudio(g.h, in.data(), out.data(), 4, 2));
        QCOMPARE(out, constant(4, 0.5f)); // the last value applies to the next block
    }

    void selfAutomationReachesTheMainThread()
    {
        Handle t(PBX_TALKER, "Talker");
        s_callbacks.store(0);
        s_callbackOffMain.store(false);
        std::atomic<bool> stop {false};
        std::thread audio([&] {
            std::vector<float> in = constant(64, 0.1f), out(in.size());
            for (int i = 0; i < 100 && !stop.load(); ++i)
                processAudio(t.h, in.data(), out.data(), 64, 2);
        });
        audio.join();
        QCOMPARE(getParameter(t.h, 0), 0.1f); // the plug-in's own change is visible
        // Waiting this way runs the main thread's event loop, which the join above had held up.
        // One callback is enough; the test does not expect one per block.
        QTRY_VERIFY_WITH_TIMEOUT(s_callbacks.load() >= 1, 2000);
        // Checked only after a callback has arrived, as the flag is false until then anyway.
        QVERIFY(!s_callbackOffMain.load());
    }

    void editorOpenMoveResizeClose()
    {
        Handle d(PBX_DELAY, "Delay");
        QWidget first, second;
        // Gives the widget a native window of its own, whose id is what openEditor takes.
        first.setAttribute(Qt::WA_NativeWindow);
        second.setAttribute(Qt::WA_NativeWindow);
        first.resize(400, 300);
        second.resize(400, 300);
        first.show();
        second.show();
        QVERIFY(openEditor(d.h, reinterpret_cast<void*>(first.winId()), 0, 0));
        const QList<QSlider*> sliders = first.findChildren<QSlider*>();
        QCOMPARE(sliders.size(), 3);
        int w = 0, h = 0;
        getEditorSize(d.h, 0, &w, &h);
        QCOMPARE(QSize(w, h), QSize(320, 180));

        resizeEditor(d.h, 350, 250);
        QCOMPARE(first.findChild<QWidget*>(QStringLiteral("plugbayEditor"))->size(), QSize(350, 250));

        // A slider move sets the parameter and calls back at once, on this thread.
        s_callbacks.store(0);
        // The slider runs in thousandths: 800 sets 0.8, and below 0.1 shows as 100.
        sliders[1]->setValue(800);
        QCOMPARE(getParameter(d.h, 1), 0.8f);
        QCOMPARE(s_callbacks.load(), 1);
        // And a value set from outside shows on the slider.
        setParameter(d.h, 2, 0.1f);
        // This direction is polled, since the slider may follow a little later than the call.
        QTRY_COMPARE(sliders[2]->value(), 100);

        // Opening in a second window without closing first moves the editor: it must be gone from
        // the first.
        QVERIFY(openEditor(d.h, reinterpret_cast<void*>(second.winId()), 0, 0));
        QVERIFY(!first.findChild<QWidget*>(QStringLiteral("plugbayEditor")));
        QVERIFY(second.findChild<QWidget*>(QStringLiteral("plugbayEditor")));

        closeEditor(d.h);
        QVERIFY(!second.findChild<QWidget*>(QStringLiteral("plugbayEditor")));
        // Cleared so that the old size cannot linger; a closed editor must not report one.
        w = h = 0;
        getEditorSize(d.h, 0, &w, &h);
        QCOMPARE(QSize(w, h), QSize(0, 0));
    }

    void editorRefusals()
    {
        Handle g(PBX_GAIN, "Gain");
        QVERIFY(!openEditor(g.h, reinterpret_cast<void*>(uintptr_t(0x7ffffff0)), 0, 0));
        QVERIFY(!openEditor(g.h, nullptr, 0, 0));
        QWidget container;
        container.setAttribute(Qt::WA_NativeWindow);
        // The id is fetched here because widgets belong to the main thread; the other thread gets
        // only the number.
        const WId id = container.winId();
        // Starts as true so that only a real refusal from the other thread passes the check.
        bool fromThread = true;
        std::thread other([&] { fromThread = openEditor(g.h, reinterpret_cast<void*>(id), 0, 0); });
        other.join();
        QVERIFY(!fromThread);
        // The window is valid here, so the refusal comes from the handle alone.
        QVERIFY(!openEditor(0, reinterpret_cast<void*>(id), 0, 0));
    }
};

TB_TEST_MAIN(TestPlugbay)
#include "tst_plugbay.moc"
