// The sound pad heard through the program's own mixer: a clip dropped on a
// pad is decoded by the pad, handed through the container's back end to the
// process mixer's sound-pad voice, and played on the simulated interface in
// lock-step time, where the headphone (stream bus) and OTG (chat bus)
// outputs are checked sample by sample; the pad's volumes and mutes reach the
// mixer through the relay as the program wires it.

#include "AudioChannelManage.h"
#include "ConfigManager.h"
#include "SimWorld.h"
#include "TapMixer.h"
#include "TestMain.h"
#include "WidgetContainer.h"
#include "hid/SimHid.h"

#include "outside/panelkit.h"

#include <QAbstractButton>
#include <QDataStream>
#include <QFile>
#include <QSlider>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

namespace {

constexpr uint32_t kCycle = 512;

// One second of 48 kHz stereo 16-bit PCM: left 0.5, right 0.25.
QString writeClip(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    const quint32 frames = 48000;
    QDataStream out(&f);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + frames * 4);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(2) << quint32(48000) << quint32(48000 * 4) << quint16(4)
        << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(frames * 4);
    for (quint32 i = 0; i < frames; ++i)
        out << qint16(16384) << qint16(8192);
    return path;
}

struct Outputs {
    float hpL, hpR, otgL, otgR;
};

// Empty when frames [from, end) of the four outputs hold the expected levels.
QString compare(const ahal::OutputCapture::Data& data, const Outputs& expected, size_t from)
{
    if (data.channels < 4 || data.frames() <= from)
        return QStringLiteral("nothing played");
    const float want[4] = {expected.hpL, expected.hpR, expected.otgL, expected.otgR};
    for (uint32_t c = 0; c < 4; ++c) {
        const std::vector<float> channel = data.channel(c);
        for (size_t i = from; i < data.frames(); ++i) {
            if (std::fabs(channel[i] - want[c]) > 1e-5f)
                return QStringLiteral("output %1 frame %2: %3, expected %4").arg(c).arg(i).arg(channel[i]).arg(want[c]);
        }
    }
    return QString();
}

} // namespace

class TestSoundPadMix : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The process's own audio layer, in lock-step time, before anything
        // (the mixer the back end reaches included) looks at it.
        auto hal = std::make_unique<ahal::SimAudioHal>(ahal::SimAudioHal::Pacing::LockStep);
        m_hal = hal.get();
        ahal::AudioHal::install(std::move(hal));
        tbhid::SimHid::instance().reset();
        m_world = std::make_unique<simworld::SimWorld>(*m_hal, m_apps);
        simworld::Scenario scenario;
        scenario.realTime = false;
        scenario.rateApplyDelayMs = 0;
        QVERIFY(m_world->apply(scenario));
        simworld::InterfaceSetup setup;
        setup.model = *simworld::InterfaceModel::fromKey("kt40-live-r2");
        QVERIFY(m_world->plug(setup));

        m_manager = std::make_unique<AudioChannelManage>();
        QTRY_COMPARE(m_manager->currentDevice(), QString("KT40 Live"));
        m_iface = m_world->audioDevice("kt40-live-r2");
        QCOMPARE(m_hal->enableCapture(m_iface, 48000), ahal::kNoError);
        m_manager->setOutputChannel(true, false, true);   // stream bus on the headphones
        m_manager->setOutputChannel(false, true, true);   // chat bus on the OTG output

        m_window.resize(1250, 736);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
        m_container = std::make_unique<WidgetContainer>();
        // As the program wires them.
        AudioChannelManage* m = m_manager.get();
        connect(m_container.get(), &WidgetContainer::streamVolumeChanged, m,
                &AudioChannelManage::onSoundpadStreamVolumeChanged);
        connect(m_container.get(), &WidgetContainer::chatVolumeChanged, m,
                &AudioChannelManage::onSoundpadChatVolumeChanged);
        connect(m_container.get(), &WidgetContainer::streamMuteStatusChanged, m,
                &AudioChannelManage::onSoundpadStreamMuteStatusChanged);
        connect(m_container.get(), &WidgetContainer::chatMuteStatusChanged, m,
                &AudioChannelManage::onSoundpadChatMuteStatusChanged);
        connect(m_container.get(), &WidgetContainer::allMuteStatusChanged, m,
                &AudioChannelManage::onSoundpadAllMuteStatusChanged);
        m_container->setRootObj(&m_window);
        // The pad starts the mixer at its own last volumes: 45 and 65.
        m_container->initSoundPadWidget();
        QVERIFY(m_container->soundPadWidget());
        m_container->setSoundPadRect(866, 76, 384, 484);
    }

    void cleanupTestCase()
    {
        QPointer<QWidget> pad = m_container->soundPadWidget();
        m_container->shutdown();
        m_container.reset();
        delete pad.data();
        m_manager->shutdown();
        m_manager.reset();
        TapMixer::shared().soundPadStopAll();
    }

    void droppedClipPlaysThroughTheMixer()
    {
        QTemporaryDir dir;
        const QString clip = writeClip(dir.filePath("applause.wav"));
        QVERIFY(!clip.isEmpty());
        QWidget* pad = m_container->soundPadWidget()->findChild<QWidget*>("pad0");
        QTRY_COMPARE(m_container->soundPadWidget()->geometry().topLeft(), QPoint(866, 76));
        const QPoint scene = QPoint(866, 76) + pad->mapTo(m_container->soundPadWidget(), pad->rect().center());
        m_container->forwardDragEnterToSoundPad(scene.x(), scene.y());
        m_container->forwardDropToSoundPad({QUrl::fromLocalFile(clip)}, scene.x(), scene.y());
        QTRY_COMPARE_WITH_TIMEOUT(pad->property("stateName").toString(), QString("ready"), 15000);

        // Silent until played.
        QString diff = compare(record(), Outputs{0, 0, 0, 0}, 0);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));

        qobject_cast<QAbstractButton*>(pad)->click();
        QVERIFY(TapMixer::shared().soundPadIsPlaying(0));
        diff = compare(record(), Outputs{0.5f * 0.45f, 0.25f * 0.45f, 0.5f * 0.65f, 0.25f * 0.65f}, kCycle);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        // The pad follows the voice's progress through the back end.
        QTRY_VERIFY(pad->property("progress").toDouble() > 0.0);
        QCOMPARE(pad->property("stateName").toString(), QString("playing"));

        // The pad's stream volume, moved by the user, reaches the mixer.
        m_container->soundPadWidget()->findChild<QSlider*>("streamVolumeSlider")->setValue(20);
        diff = compare(record(), Outputs{0.1f, 0.05f, 0.5f * 0.65f, 0.25f * 0.65f}, kCycle);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));

        // The chat mute silences the chat bus only, the pad's mute both.
        auto* chatMute = m_container->soundPadWidget()->findChild<QAbstractButton*>("chatMuteButton");
        chatMute->click();
        diff = compare(record(), Outputs{0.1f, 0.05f, 0, 0}, kCycle);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        chatMute->click();
        auto* padMute = m_container->soundPadWidget()->findChild<QAbstractButton*>("soundMuteButton");
        padMute->click();
        diff = compare(record(), Outputs{0, 0, 0, 0}, kCycle);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        padMute->click();

        // Stop all: the voice stops.
        m_container->soundPadWidget()->findChild<QAbstractButton*>("stopAllButton")->click();
        QVERIFY(!TapMixer::shared().soundPadIsPlaying(0));
        diff = compare(record(), Outputs{0, 0, 0, 0}, kCycle);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

private:
    ahal::OutputCapture::Data record(uint32_t frames = 4 * kCycle)
    {
        m_hal->clearCapture(m_iface);
        m_hal->advanceFrames(frames, 48000);
        return m_hal->captured(m_iface);
    }

    ahal::SimAudioHal* m_hal = nullptr;
    appcat::SimAppCatalog m_apps;
    std::unique_ptr<simworld::SimWorld> m_world;
    std::unique_ptr<AudioChannelManage> m_manager;
    ahal::ObjectId m_iface = 0;
    QWindow m_window;
    std::unique_ptr<WidgetContainer> m_container;
};

TB_TEST_MAIN(TestSoundPadMix)
#include "tst_soundpadmix.moc"
