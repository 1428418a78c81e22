// A channel's insert list on the live input: the simulated interface in
// lock-step time plays a constant on "In 1", the mixer control runs the level
// engine, whose capture runs the input through the process-wide plug-in
// engine's chain, and the headphones carry the stream bus. Switching the gain
// plug-in on in the list changes what the headphones play once the list's
// tick has applied the chain; switching it off brings the dry level back.

#include "MixerWorld.h"

#include "TestMain.h"
#include "VstInfo.h"
#include "VstInsertEngine.h"
#include "VstListModel.h"
#include "VstProtocol.h"
#include "VstInputInserts.h"
#include "outside/plugbay.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>

namespace {

constexpr float kIn1 = 0.25f;
constexpr uint32_t kCycle = 512;

} // namespace

class TestVstListLive : public QObject
{
    Q_OBJECT

private slots:
    void gainOnTheHeadphones_data();
    void gainOnTheHeadphones();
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
    struct ClearChains {
        ~ClearChains() { VstInsertEngine::shared()->clearAll(); }
    } clearChains;
    QVERIFY(w.plug("kt40-live-r2"));
    AudioChannelManage& control = w.start(MixerWorld::fastTimings(), &VstInputInserts::shared());
    QCOMPARE(control.currentDevice(), QString("KT40 Live"));
    const ahal::ObjectId iface = w.world->audioDevice("kt40-live-r2");
    QTRY_VERIFY(LevelEngine::isRunning());
    QCOMPARE(LevelEngine::device(), iface);
    control.setOutputChannel(true, false, true); // the stream bus on the headphones
    QCOMPARE(w.hal.enableCapture(iface, 8 * kCycle), ahal::kNoError);
    QCOMPARE(w.hal.setInputSource(iface, 0, ahal::SignalSource::dc(kIn1, kIn1)), ahal::kNoError);
    for (uint32_t channel = 1; channel < 4; ++channel)
        QCOMPARE(w.hal.setInputSource(iface, channel, ahal::SignalSource::silence()), ahal::kNoError);

    // The headphones' level when every sample of both sides is the same, else
    // -1: a cycle is played first, as the capture reaches the mix a cycle late.
    auto headphones = [&] {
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
    };
    QCOMPARE(headphones(), kIn1);

    QTemporaryDir dir;
    VstInfo gain;
    gain.vstName = "Gain";
    gain.vstFilePath = dir.path() + "/gain.pbx";
    QVERIFY(QFile::copy(PBX_GAIN, gain.vstFilePath));
    const std::string key = VstProtocol::plugbayPluginKey(gain.vstFilePath, gain.vstName).toStdString();

    VstListModel::Services services;
    services.config = &w.config;
    services.mixer = w.mixer.get();
    services.recorder = &w.recorder;
    services.timings.refreshMs = 20;
    VstListModel model(services);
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
    QCOMPARE(headphones(), factor * kIn1);

    // Switched off: the dry input again after the next tick.
    QVERIFY(model.setData(model.index(0), 0, VstListModel::vstState));
    QTRY_VERIFY(!model.isActive());
    QCOMPARE(headphones(), kIn1);
}

TB_TEST_MAIN(TestVstListLive)
#include "tst_vstlistlive.moc"
