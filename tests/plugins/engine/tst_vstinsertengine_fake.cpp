// The insert engine's exact calls into the host library, against a scripted
// library: who hands the plug-ins their rate, reuse without restore, and the
// editor operations' failure paths (refused editor, no editor size, a failed
// move).
#include "PlugbayFake.h"
#include "TestMain.h"
#include "VstEditorHostWidget.h"
#include "VstInsertEngine.h"
#include "outside/plugbay.h"

#include <QLabel>
#include <QTemporaryFile>
#include <cstdio>
#include <unistd.h>

using namespace plugbayfake;

namespace {

// Returns the one process-wide engine, so chains, editors and the rate outlive a test function. A
// test that leaves them behind changes what the next one sees.
VstInsertEngine* engine()
{
    return VstInsertEngine::shared();
}

// Only a visible window counts, since a closed one may linger among the top-level widgets until it
// is deleted; null when there is none.
VstEditorHostWidget* openWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* e = qobject_cast<VstEditorHostWidget*>(w); e && e->isVisible())
            return e;
    return nullptr;
}

// Registers a scripted plug-in and returns its key as path and name: "RateA" gives
// "/fake/RateA.pbx|RateA". Give each test names of its own, because the engine reuses an instance
// whose key it already knows.
std::string plugin(const char* name, const Script& script = {})
{
    const std::string path = std::string("/fake/") + name + ".pbx";
    addPlugin(path, name, script);
    return path + "|" + name;
}

// Sorted, so a comparison does not depend on the order of the calls; duplicates stay, so an
// instance called twice still shows.
QList<int64_t> handlesOf(const std::vector<Call>& calls)
{
    QList<int64_t> out;
    for (const Call& c : calls)
        out.append(c.handle);
    std::sort(out.begin(), out.end());
    return out;
}

// Redirects descriptor 2 itself to a temporary file, which catches buffered and direct writes
// alike.
class StderrCapture
{
public:
    StderrCapture()
    {
        // Text buffered before the capture has to leave now, or it would end up in the file.
        std::fflush(stderr);
        m_file.open();
        m_saved = ::dup(2);
        ::dup2(m_file.handle(), 2);
    }
    // Puts stderr back even when a failed check returns from the test early.
    ~StderrCapture() { take(); }
    QByteArray take()
    {
        // Already restored: hand out the kept text and leave the descriptors alone, so the
        // destructor may follow an explicit call.
        if (m_saved < 0)
            return m_text;
        // Flushed while descriptor 2 still leads to the file; after the switch back the rest of
        // the log would be missed.
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
        // The duplicated descriptor shares the file's position, which the captured output has
        // moved to the end.
        m_file.seek(0);
        m_text = m_file.readAll();
        return m_text;
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
    QByteArray m_text;
};

} // namespace

// The fake library's call log is shared by all tests as the engine is, so clearCalls() comes right
// before the step to be measured.
class TestVstInsertEngineFake : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Qt Test runs this function first, so nothing has created the engine yet: the first
        // engine() call is what registers the callback, exactly once.
        QCOMPARE(int(calls("setParameterChangedCallback").size()), 0);
        engine();
        QCOMPARE(int(calls("setParameterChangedCallback").size()), 1);
    }

    // Only the control side hands an instance a rate, and only where no
    // audio thread can be inside it: a new instance before it joins a chain,
    // every instance while suspended. A block at another rate passes through.
    void ratesAreHandedByTheControlSideOnly()
    {
        const std::string a = plugin("RateA"), b = plugin("RateB"), c = plugin("RateC");
        clearCalls();
        engine()->setChannelChain(1, {a});
        QCOMPARE(calls("setSampleRate").size(), size_t(1));
        // No test has set a rate yet, so 48000 is what the engine starts with.
        QCOMPARE(calls("setSampleRate").at(0).args, (std::vector<double> {512, 48000}));
        QVERIFY(engine()->openEditor(b, "B", 1)); // an editor-only instance
        const int64_t ha = engine()->handleForKey(a), hb = engine()->handleForKey(b);
        std::vector<float> buf(256, 0.0f);

        // Prepared for 48000 and given blocks at 44100, the chain is neither run nor prepared
        // again, in mono or stereo.
        clearCalls();
        engine()->process(1, buf.data(), 256, 44100);
        engine()->processStereo(1, buf.data(), buf.data(), 256, 44100);
        QVERIFY(calls("setSampleRate").empty());
        QVERIFY(calls("processAudio").empty());

        // All three blocks reach the plug-in: a plain one, one of no frames, and one whose rate of
        // 0 is not taken for a mismatch.
        engine()->process(1, buf.data(), 256, 48000);
        engine()->process(1, buf.data(), 0, 48000);
        engine()->process(1, buf.data(), 64, 0);
        QVERIFY(calls("setSampleRate").empty());
        const auto blocks = calls("processAudio");
        QCOMPARE(blocks.size(), size_t(3));
        QCOMPARE(blocks.at(1).args, (std::vector<double> {0, 2}));

        clearCalls();
        engine()->useSampleRate(44100);
        // The editor-only instance is handed the rate too. The sorted list matches ha, hb because
        // a was loaded before b.
        QCOMPARE(handlesOf(calls("setSampleRate")), (QList<int64_t> {ha, hb}));
        for (const Call& call : calls("setSampleRate"))
            QCOMPARE(call.args, (std::vector<double> {512, 44100}));
        engine()->process(1, buf.data(), 256, 44100);
        QCOMPARE(calls("processAudio").size(), size_t(1));
        clearCalls();
        engine()->useSampleRate(44100); // already
        engine()->useSampleRate(0);
        QVERIFY(calls("setSampleRate").empty());

        // A chain's new instance gets the rate at its load, the ones it
        // already ran do not.
        clearCalls();
        engine()->setChannelChain(1, {a, c});
        const auto given = calls("setSampleRate");
        QCOMPARE(given.size(), size_t(1));
        QCOMPARE(given.at(0).handle, engine()->handleForKey(c));
        QCOMPARE(given.at(0).args, (std::vector<double> {512, 44100}));

        // While suspended the new rate is only remembered. resume(0) names no rate of its own, so
        // 96000 goes to all three instances: a and c in the chain, b with its editor.
        engine()->suspend();
        clearCalls();
        engine()->useSampleRate(96000); // kept for the resume
        QVERIFY(calls("setSampleRate").empty());
        engine()->resume(0);
        QCOMPARE(calls("setSampleRate").size(), size_t(3));
        for (const Call& call : calls("setSampleRate"))
            QCOMPARE(call.args, (std::vector<double> {512, 96000}));

        engine()->useSampleRate(48000);
        engine()->closeEditor();
        engine()->setChannelChain(1, {});
    }

    // Rates equal as the mixer compares them are one rate: a block at a rate
    // read back with a rounding error runs the chain, and the plug-ins are
    // not prepared again for it.
    void ratesThatDifferByARoundingErrorAreOne()
    {
        const std::string a = plugin("NearRate");
        engine()->setChannelChain(1, {a});
        engine()->useSampleRate(48000);
        // The difference is about 4.8e-9, tiny but well above the spacing of doubles near 48000,
        // so the two values really are unequal.
        const double near = 48000.0 * (1.0 + 1e-13);
        QVERIFY(near != 48000.0);
        std::vector<float> buf(64, 0.0f);
        clearCalls();
        engine()->process(1, buf.data(), 64, near);
        engine()->processStereo(1, buf.data(), buf.data(), 64, near);
        QCOMPARE(calls("processAudio").size(), size_t(2));
        engine()->useSampleRate(near);
        QVERIFY(calls("setSampleRate").empty());
        engine()->setChannelChain(1, {});
    }

    // Emptying a chain keeps its instance. Setting the same key again picks that instance up with
    // its live values, so neither a load nor a parameter write may appear.
    void reusedInstanceIsNotLoadedOrRestoredAgain()
    {
        const std::string c = plugin("Reuse");
        engine()->setChannelChain(2, {c});
        engine()->setChannelChain(2, {});
        clearCalls();
        engine()->setChannelChain(2, {c});
        QVERIFY(calls("loadPluginByName").empty());
        QVERIFY(calls("setParameter").empty());
        engine()->setChannelChain(2, {});
    }

    void refusedEditorKeepsTheInstance()
    {
        Script refusing;
        refusing.openResult = false;
        const std::string d = plugin("Refusing", refusing);
        QVERIFY(!engine()->openEditor(d, "D", 1));
        QVERIFY(!engine()->isEditorOpen());
        // The window may need a turn of the event loop to go away, hence the retrying check.
        QTRY_VERIFY(!openWindow());
        QVERIFY(engine()->handleForKey(d) > 0);
        clearCalls();
        QVERIFY(!engine()->openEditor(d, "D", 1));
        QVERIFY(calls("loadPluginByName").empty()); // the same editor-only instance
    }

    void editorSizes()
    {
        const std::string none = plugin("NoSize");
        clearCalls();
        QVERIFY(engine()->openEditor(none, "NoSize", 1));
        // A plug-in that reports no size gets an 800 x 600 area and is not told of it.
        QCOMPARE(openWindow()->embedWidget()->size(), QSize(800, 600));
        QVERIFY(calls("resizeEditor").empty());

        Script sized;
        sized.editorSize = QSize(640, 480);
        const std::string f = plugin("Sized", sized);
        clearCalls();
        QVERIFY(engine()->openEditor(f, "Sized", 1));
        // NoSize's window must be hidden by now, or this could return it instead.
        VstEditorHostWidget* w = openWindow();
        // The window is 24 wider and 60 taller than the plug-in's own 640 x 480 area.
        QCOMPARE(w->size(), QSize(664, 540));
        const int64_t h = engine()->handleForKey(f);
        QCOMPARE(calls("resizeEditor").size(), size_t(1));
        QCOMPARE(calls("resizeEditor").at(0).args, (std::vector<double> {640, 480}));
        clearCalls();
        w->resize(700, 600);
        QCOMPARE(calls("resizeEditor").size(), size_t(1));
        QCOMPARE(calls("resizeEditor").at(0).handle, h);
        // The same margins come off again: 700 - 24 = 676 and 600 - 60 = 540. The plug-in is told
        // its area, not the window's size.
        QCOMPARE(calls("resizeEditor").at(0).args, (std::vector<double> {676, 540}));
        engine()->closeEditor();
    }

    void editorMovesIntoTheChain()
    {
        Script three;
        three.params = 3;
        const std::string g = plugin("Moving", three);
        clearCalls();
        QVERIFY(engine()->openEditor(g, "Moving", 3));
        const double container = calls("openEditor").at(0).args.at(0);
        const int64_t old = calls("openEditor").at(0).handle;
        // Set directly in the library, as 0.1, 0.2 and 0.3, so that each value tells its index in
        // the check below.
        for (int i = 0; i < 3; ++i)
            setParameter(old, i, 0.1f * float(i + 1));
        clearCalls();
        engine()->setChannelChain(3, {g});
        const int64_t fresh = engine()->handleForKey(g);
        QVERIFY(fresh > 0 && fresh != old);
        // Every value copied, then the view moved into the same container.
        std::vector<std::string> seq;
        for (const Call& c : calls()) {
            if (c.fn == "setParameter" && c.handle == fresh && c.args.size() == 2)
                QCOMPARE(float(c.args[1]), 0.1f * float(c.args[0] + 1));
            if (c.fn == "closeEditor" || c.fn == "openEditor")
                seq.push_back(c.fn + (c.handle == old ? ":old" : ":new"));
        }
        // The old view has to leave before the new one enters, as both use one container.
        QCOMPARE(seq, (std::vector<std::string> {"closeEditor:old", "openEditor:new"}));
        QCOMPARE(calls("openEditor").at(0).args.at(0), container);
        engine()->closeEditor();
        engine()->setChannelChain(3, {});
    }

    void failedMoveKeepsTheOldEditor()
    {
        const std::string h = plugin("Stuck");
        QVERIFY(engine()->openEditor(h, "Stuck", 3));
        const int64_t old = engine()->handleForKey(h);
        Script refusing;
        refusing.openResult = false;
        // Registering the same path and name again changes the script for instances loaded from
        // here on; the open one still accepts its editor.
        addPlugin("/fake/Stuck.pbx", "Stuck", refusing); // later instances refuse their editor
        clearCalls();
        StderrCapture log;
        engine()->setChannelChain(3, {h});
        // take() also gives stderr back before the remaining checks.
        QVERIFY(log.take().contains("reattachEditor: 重挂失败"));
        const auto opens = calls("openEditor");
        // First the fresh instance, which refuses, then the old one again.
        QCOMPARE(opens.size(), size_t(2));
        QVERIFY(opens.at(0).handle != old);
        QCOMPARE(opens.at(1).handle, old); // put back, not left empty
        QVERIFY(engine()->isEditorOpen());
        clearCalls();
        engine()->closeEditor(); // still the old instance that is saved
        // Closing reads the parameters to save them. Without this check the loop below would pass
        // on an empty list.
        QVERIFY(!calls("getParameter").empty());
        for (const Call& c : calls("getParameter"))
            QCOMPARE(c.handle, old);
        engine()->setChannelChain(3, {});
    }
};

TB_TEST_MAIN(TestVstInsertEngineFake)
#include "tst_vstinsertengine_fake.moc"
