// A channel's insert list on the live input: the simulated interface in
// lock-step time plays a constant on "In 1", the mixer control runs the level
// engine, whose capture runs the input through the process-wide plug-in
// engine's chain, and the headphones carry the stream bus. Switching the gain
// plug-in on in the list changes what the headphones play once the list's
// tick has applied the chain; switching it off brings the dry level back.
// The way a user gets there: the gain plug-in found by the real scan worker
// in a folder whose name holds backslashes, ticked in the catalogue and
// switched on in "In 1"'s list, lowers that input on the headphones.

#include "MixerWorld.h"
#include "ScanRig.h"

#include "TestMain.h"
#include "VstCatalogListModel.h"
#include "VstInfo.h"
#include "VstInsertEngine.h"
#include "VstListModel.h"
#include "VstManage.h"
#include "VstProtocol.h"
#include "VstInputInserts.h"
#include "outside/plugbay.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>

namespace {

constexpr float kIn1 = 0.25f;
constexpr uint32_t kCycle = 512;

// The headphones' level when every sample of both sides is the same, else
// -1: a cycle is played first, as the capture reaches the mix a cycle late.
float headphones(MixerWorld& w)
{
    const ahal::ObjectId iface = w.world->audioDevice("kt40-live-r2");
    w.hal.advanceFrames(kCycle, 48000);
    w.hal.clearCapture(iface);
    w.hal.advanceFrames(4 * kCycle, 48000);
    const auto data = w.hal.captured(iface);
    if (data.channels < 2 || data.frames() != 4 * kCycle)
        return -1.0f;
    const float first = data.channel(0).front();
    for (uint32_t c = 0; c < 2; ++c)
        for (float sample : data.channel(c))
            if (sample != first)
                return -1.0f;
    return first;
}

// The interface plugged in and running, "In 1" fed a constant, silence on the
// other inputs and the stream bus on the headphones, where "In 1" is heard.
void startWithConstantOnIn1(MixerWorld& w)
{
    QVERIFY(w.plug("kt40-live-r2"));
    AudioChannelManage& control = w.start(MixerWorld::fastTimings(), &VstInputInserts::shared());
    QCOMPARE(control.currentDevice(), QString("KT40 Live"));
    const ahal::ObjectId iface = w.world->audioDevice("kt40-live-r2");
    QTRY_VERIFY(LevelEngine::isRunning());
    QCOMPARE(LevelEngine::device(), iface);
    control.setOutputChannel(true, false, true);
    QCOMPARE(w.hal.enableCapture(iface, 8 * kCycle), ahal::kNoError);
    QCOMPARE(w.hal.setInputSource(iface, 0, ahal::SignalSource::dc(kIn1, kIn1)), ahal::kNoError);
    for (uint32_t channel = 1; channel < 4; ++channel)
        QCOMPARE(w.hal.setInputSource(iface, channel, ahal::SignalSource::silence()), ahal::kNoError);
    QCOMPARE(headphones(w), kIn1);
}

// What the list needs of the running world, its tick quick.
VstListModel::Services servicesOf(MixerWorld& w)
{
    VstListModel::Services services;
    services.config = &w.config;
    services.mixer = w.mixer.get();
    services.recorder = &w.recorder;
    services.timings.refreshMs = 20;
    return services;
}

struct ClearChains {
    ~ClearChains() { VstInsertEngine::shared()->clearAll(); }
};

} // namespace

class TestVstListLive : public QObject
{
    Q_OBJECT

private slots:
    void gainOnTheHeadphones_data();
    void gainOnTheHeadphones();
    void scannedGainFromAFolderWithBackslashes_data();
    void scannedGainFromAFolderWithBackslashes();
};

void TestVstListLive::gainOnTheHeadphones_data()
{
    QTest::addColumn<float>("gainParameter");
    QTest::addColumn<float>("factor");
    QTest::newRow("twice") << 1.0f << 2.0f;
    QTest::newRow("half") << 0.25f << 0.5f;
}

void TestVstListLive::gainOnTheHeadphones()
{
    QFETCH(float, gainParameter);
    QFETCH(float, factor);

    MixerWorld w;
    ClearChains clearChains;
    startWithConstantOnIn1(w);
    if (QTest::currentTestFailed())
        return;

    QTemporaryDir dir;
    VstInfo gain;
    gain.vstName = "Gain";
    gain.vstFilePath = dir.path() + "/gain.pbx";
    QVERIFY(QFile::copy(PBX_GAIN, gain.vstFilePath));
    const std::string key = VstProtocol::plugbayPluginKey(gain.vstFilePath, gain.vstName).toStdString();

    VstListModel model(servicesOf(w));
    model.initVstList({gain});
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("m_vstManage is null"));
    model.setCurrenDevice("In 1", "KT40 Live");
    QVERIFY(!model.isActive());

    // Switched on: the chain reaches the engine at the list's next tick.
    QVERIFY(model.setData(model.index(0), 1, VstListModel::vstState));
    QTRY_VERIFY(model.isActive());
    const int64_t handle = VstInsertEngine::shared()->handleForKey(key);
    QVERIFY(handle > 0);
    ::setParameter(handle, 0, gainParameter);
    QCOMPARE(headphones(w), factor * kIn1);

    // Switched off: the dry input again after the next tick.
    QVERIFY(model.setData(model.index(0), 0, VstListModel::vstState));
    QTRY_VERIFY(!model.isActive());
    QCOMPARE(headphones(w), kIn1);
}

void TestVstListLive::scannedGainFromAFolderWithBackslashes_data()
{
    QTest::addColumn<QString>("folderName");
    QTest::newRow("backslash before x") << QStringLiteral("VST\\x64");
    QTest::newRow("two backslashes") << QStringLiteral("a\\\\b");
    QTest::newRow("backslash at the end") << QStringLiteral("tail\\");
}

void TestVstListLive::scannedGainFromAFolderWithBackslashes()
{
#ifdef __SANITIZE_THREAD__
    // Qt starts the scan worker through a vfork-like clone, after which
    // ThreadSanitizer stops the process at its next new thread; the threads
    // run here are those of gainOnTheHeadphones, which that pass covers.
    QSKIP("starts the scan worker as a child process");
#endif
    QFETCH(QString, folderName);

    MixerWorld w;
    ClearChains clearChains;
    startWithConstantOnIn1(w);
    if (QTest::currentTestFailed())
        return;

    // Scanned by the real worker, its finds listed in the catalogue, as the
    // plug-in manager window wires them.
    scanrig::Fixture fx;
    const QString folder = fx.folder(folderName, {{PBX_GAIN, "pbx_gain.pbx"}});
    ScanPathListModel paths;
    VstCatalogListModel catalogue;
    connect(&paths, &ScanPathListModel::scanPluginFound, &catalogue, &VstCatalogListModel::appendScannedPlugin);
    connect(&paths, &ScanPathListModel::scanFinished, &catalogue, &VstCatalogListModel::finishScanSession);
    QSignalSpy finished(&paths, &ScanPathListModel::scanFinished);
    paths.addPath(folder);
    paths.setScanState(true);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    QCOMPARE(catalogue.rowCount(), 1);
    QCOMPARE(catalogue.get(0).value("vstName").toString(), QStringLiteral("Gain"));
    const QString path = catalogue.get(0).value("vstFilePath").toString();
    QCOMPARE(path, folder + "/pbx_gain.pbx");

    // Ticked: offered for insertion, and in "In 1"'s list.
    VstManage manager(nullptr, &w.config);
    manager.registerCatalogListModel(&catalogue);
    connect(&catalogue, &VstCatalogListModel::pluginCheckedChanged, &manager, &VstManage::setCatalogPluginChecked);
    catalogue.setFavorite(0, true);
    VstListModel model(servicesOf(w));
    model.connectVstManage(&manager);
    model.setCurrenDevice("In 1", "KT40 Live");
    QCOMPARE(model.count(), 1);

    // Switched on and turned down to half: the input is half as loud.
    QVERIFY(model.setData(model.index(0), 1, VstListModel::vstState));
    QTRY_VERIFY(model.isActive());
    const int64_t handle = VstInsertEngine::shared()->handleForKey(
        VstProtocol::plugbayPluginKey(path, QStringLiteral("Gain")).toStdString());
    QVERIFY(handle > 0);
    ::setParameter(handle, 0, 0.25f);
    QCOMPARE(headphones(w), 0.5f * kIn1);
}

TB_TEST_MAIN(TestVstListLive)
#include "tst_vstlistlive.moc"
