#include "AudioSessionManager.h"
#include "AudioSessionModel.h"
#include "AudioSessionRouter.h"
#include "AudioSessionSystemPlatform.h"
#include "ConfigManager.h"
#include "SimAppCatalog.h"
#include "TestMain.h"

#include "../MixerRig.h"

using ahal::SignalSource;

namespace {

bool silent(const std::vector<float>& channel)
{
    for (float s : channel)
        if (s != 0.f)
            return false;
    return true;
}

// The mixer of the simulated world in place of the shared one.
class RigRouter final : public AudioSessionRouter
{
public:
    explicit RigRouter(rig::World& world)
        : m_world(world)
    {
    }
    void setR2Device(uint32_t device) override
    {
        m_world.mixer->setR2Device(device);
        m_world.mixer->impl().switchQueue->waitIdle();
    }
    bool assign(const std::string& channel, uint32_t processObject) override
    {
        return m_world.mixer->assign(channel, processObject);
    }
    void unassignProc(uint32_t processObject) override { m_world.mixer->unassignProc(processObject); }

private:
    rig::World& m_world;
};

} // namespace

// The application list over the simulated audio layer and catalogue, with
// the real mixer: checking an application in a popup's model puts its sound
// into the mixer's output instead of the speakers it plays to.
class TestAudioSessionSim : public QObject
{
    Q_OBJECT

private slots:
    void checkedApplicationIsMixedIntoTheInterface()
    {
        rig::World world(rig::World::FullDriver);
        appcat::SimAppCatalog catalog;
        catalog.setOwnPid(77);
        catalog.addApplication({QStringLiteral("com.example.tone"), QStringLiteral("Tone Player"), {}, Qt::red});
        catalog.addApplication({QStringLiteral("com.example.chat"), QStringLiteral("Chat Room"), {}, Qt::blue});
        catalog.addProcess(501, QStringLiteral("com.example.tone"));
        catalog.addProcess(502, QStringLiteral("com.example.chat"));
        const ahal::ObjectId tone = world.addApp(501, "com.example.tone", SignalSource::dc(0.25f, 0.25f));
        world.addApp(502, "com.example.chat", SignalSource::dc(0.5f, 0.5f));
        // Our own process playing never shows.
        world.addApp(77, "com.example.tonebench", SignalSource::dc(0.1f, 0.1f));

        auto platform = std::make_shared<AudioSessionSystemPlatform>(&world.hal, &catalog);
        AudioSessionManager manager(platform, std::make_shared<RigRouter>(world));
        manager.refreshSessionsList();
        const QList<AudioSession> sessions = manager.getCurrentSessions();
        QCOMPARE(sessions.size(), 2);
        QCOMPARE(sessions.at(0).sessionAliasName, QStringLiteral("Tone Player"));
        QCOMPARE(sessions.at(1).sessionAliasName, QStringLiteral("Chat Room"));
        QVERIFY(sessions.at(0).appIcon.startsWith(QStringLiteral("data:image/png;base64,")));
        QVERIFY(sessions.at(0).appIcon != sessions.at(1).appIcon);

        ConfigManager::instance()->setChannelProcessInfoList(QStringLiteral("Playback 1/2"), {});
        AudioSessionModel model;
        model.connectSessionManage(&manager);
        model.setCurrenDevice(QStringLiteral("Playback 1/2"));
        QCOMPARE(model.rowCount(), 2);

        world.mixer->setRoute(true, false, true);
        world.hal.enableCapture(world.iface, 48000);
        world.hal.enableCapture(world.speakers, 48000);
        QVERIFY(model.setData(model.index(0), true, AudioSessionModel::isCheck));
        QVERIFY(world.mixer->isAssigned("Playback 1/2"));
        QCOMPARE(world.hal.census().taps, size_t(1));

        world.hal.advanceFrames(48000 / 4, 48000);
        const ahal::OutputCapture::Data heard = world.hal.captured(world.iface);
        QVERIFY(!silent(heard.channel(0)));
        // The mixed sound is the tone alone, at its own level.
        const std::vector<float> left = heard.channel(0);
        QVERIFY(std::abs(left.back() - 0.25f) < 1e-4f);

        // Unchecking gives the application its speakers back.
        QVERIFY(model.setData(model.index(0), false, AudioSessionModel::isCheck));
        QCOMPARE(world.hal.census().taps, size_t(0));
        Q_UNUSED(tone)
    }
};

TB_TEST_MAIN(TestAudioSessionSim)
#include "tst_audiosessionsim.moc"
