/*
 * Runs the application list, the popup's model and a real mixer against a simulated audio system,
 * and measures what arrives at the interface's output. Checking a row in the model reaches the
 * mixer through the session manager and WorldRouter, which passes assignments on to a TapMixer
 * owned by the test. Simulated time is moved on by hand between the steps, so each capture belongs
 * to one known state: nothing checked, one application checked, unchecked again. The simulated
 * system is declared first and so outlives the mixer, the manager and the model built on it.
 */
#include "AudioSessionManager.h"
#include "AudioSessionModel.h"
#include "AudioSessionRouter.h"
#include "AudioSessionSystemPlatform.h"
#include "ConfigManager.h"
#include "MacAudioRecorder.h"
#include "SimAppCatalog.h"
#include "SimAudioHal.h"
#include "SimWorld.h"
#include "TapMixer.h"
#include "TapMixerImpl.h"
#include "TestMain.h"
#include "VirtualDeviceRouter.h"

#include <algorithm>
#include <cmath>

namespace {

// Starts from 0, so an empty channel gives 0 as well. Samples of -0.5 and 0.3 give 0.5, as the
// sign is dropped before comparing.
float peak(const std::vector<float>& channel)
{
    float p = 0.f;
    for (float s : channel)
        p = std::max(p, std::abs(s));
    return p;
}

// A mixer of its own over the simulated world, in place of the shared one.
class WorldRouter final : public AudioSessionRouter
{
public:
    explicit WorldRouter(TapMixer& mixer)
        : m_mixer(mixer)
    {
    }
    void setR2Device(uint32_t device) override
    {
        m_mixer.setR2Device(device);
        // The switch runs on the mixer's queue; the tap needs it done.
        m_mixer.impl().switchQueue->waitIdle();
    }
    bool assign(const std::string& channel, uint32_t processObject) override
    {
        return m_mixer.assign(channel, processObject);
    }
    void unassignProc(uint32_t processObject) override { m_mixer.unassignProc(processObject); }

private:
    // Not owned. The mixer has to outlive this router; the test gets that by declaring the mixer
    // before the manager that holds the router.
    TapMixer& m_mixer;
};

// The simulated system without drawing icons: Qt paints on a thread pool
// of its own, whose hand-overs the race detector cannot see. The popup test
// covers the icons of the same world.
class NoIconPlatform final : public AudioSessionPlatform
{
public:
    explicit NoIconPlatform(std::shared_ptr<AudioSessionPlatform> base)
        : m(std::move(base))
    {
    }
    bool processObjects(std::vector<uint32_t>& out) override { return m->processObjects(out); }
    bool processIsRunningOutput(uint32_t p, uint32_t& r) override { return m->processIsRunningOutput(p, r); }
    bool processPid(uint32_t p, int32_t& pid) override { return m->processPid(p, pid); }
    bool processBundleId(uint32_t p, std::string& out) override { return m->processBundleId(p, out); }
    bool devices(std::vector<uint32_t>& out) override { return m->devices(out); }
    bool deviceManufacturer(uint32_t d, std::string& out) override { return m->deviceManufacturer(d, out); }
    bool deviceName(uint32_t d, std::string& out) override { return m->deviceName(d, out); }
    qint64 ownPid() override { return m->ownPid(); }
    QString executablePath(qint64 pid) override { return m->executablePath(pid); }
    QString processName(qint64 pid) override { return m->processName(pid); }
    QString displayNameAtPath(const QString& path) override { return m->displayNameAtPath(path); }
    QString appPathForBundleId(const QString& id) override { return m->appPathForBundleId(id); }
    // From here on nothing is forwarded to the base platform: the images are null and the bundle
    // path is empty, so callers have to cope with applications that have no icon.
    QImage iconForFile(const QString&) override { return {}; }
    QImage runningAppIcon(qint64) override { return {}; }
    QString runningAppBundlePath(qint64) override { return {}; }
    QImage genericAppIcon() override { return {}; }

private:
    std::shared_ptr<AudioSessionPlatform> m;
};

} // namespace

// The application list over the default simulated world (an interface and
// two applications playing tones) with the real mixer: checking an
// application in a popup's model puts its sound into the mixed output.
class TestAudioSessionSim : public QObject
{
    Q_OBJECT

private slots:
    void defaultWorldApplicationIsMixedIntoTheInterface()
    {
        ahal::SimAudioHal hal(ahal::SimAudioHal::Pacing::LockStep);
        appcat::SimAppCatalog apps;
        apps.setOwnPid(77);
        simworld::SimWorld world(hal, apps);
        simworld::Scenario scenario = simworld::Scenario::defaultScenario();
        // Real time is switched off before the world is applied, as the test moves the frames
        // itself through advanceFrames().
        scenario.realTime = false;
        QString error;
        QVERIFY2(world.apply(scenario, &error), qPrintable(error));
        const ahal::ObjectId iface = world.audioDevice(scenario.interfaces.front().model.key());
        QVERIFY(iface != 0);

        VirtualDeviceRouter virtualRouter(&hal);
        MacAudioRecorder recorder;
        {
            // The inner scope ends the model, the manager and the mixer, in that order, before the
            // virtual router is stopped and the simulated system goes away.
            TapMixer mixer(hal, virtualRouter, recorder);
            auto platform =
                std::make_shared<NoIconPlatform>(std::make_shared<AudioSessionSystemPlatform>(&hal, &apps));
            AudioSessionManager manager(platform, std::make_shared<WorldRouter>(mixer));
            manager.refreshSessionsList();
            const QList<AudioSession> sessions = manager.getCurrentSessions();
            QCOMPARE(sessions.size(), 2);
            QCOMPARE(sessions.at(0).sessionAliasName, QStringLiteral("Tone Player"));
            QCOMPARE(sessions.at(1).sessionAliasName, QStringLiteral("Radio Tuner"));
            QCOMPARE(manager.findOutputDeviceForTaps(), iface);

            // ConfigManager is shared by the whole process, so the channel's stored list is
            // emptied before the model is bound to it; the silence check below needs a channel
            // without applications.
            ConfigManager::instance()->setChannelProcessInfoList(QStringLiteral("Playback 1/2"), {});
            AudioSessionModel model;
            model.connectSessionManage(&manager);
            model.setCurrenDevice(QStringLiteral("Playback 1/2"));
            QCOMPARE(model.rowCount(), 2);

            mixer.setRoute(true, false, true);
            hal.enableCapture(iface, 48000);
            hal.advanceFrames(4096, 48000);
            // The baseline: with no row checked the output stays at zero, so the sound measured
            // later comes from the assignment.
            QCOMPARE(peak(hal.captured(iface).channel(0)), 0.f);

            // "Tone Player" plays a sine of amplitude 0.5.
            QVERIFY(model.setData(model.index(0), true, AudioSessionModel::isCheck));
            QVERIFY(mixer.isAssigned("Playback 1/2"));
            QCOMPARE(model.data(model.index(0), AudioSessionModel::isFailed).toBool(), false);
            // Drops the silent frames recorded so far. The next 48000 / 4 = 12000 frames are a
            // quarter of a second, and their peak has to lie between 0.49 and 0.51.
            hal.clearCapture(iface);
            hal.advanceFrames(48000 / 4, 48000);
            QVERIFY(std::abs(peak(hal.captured(iface).channel(0)) - 0.5f) < 0.01f);

            QVERIFY(model.setData(model.index(0), false, AudioSessionModel::isCheck));
            QVERIFY(!mixer.isAssigned("Playback 1/2"));
            // Unchecking has to remove the tap itself; a tap that was merely muted would still be
            // counted here.
            QCOMPARE(hal.census().taps, size_t(0));
            hal.clearCapture(iface);
            hal.advanceFrames(8192, 48000);
            // Just the last 2048 of the 8192 frames have to be silent. The 6144 before them, 128
            // ms at 48000 Hz, may still carry the end of the sound.
            const std::vector<float> after = hal.captured(iface).channel(0);
            QCOMPARE(peak(std::vector<float>(after.end() - 2048, after.end())), 0.f);
        }
        virtualRouter.stop();
    }
};

TB_TEST_MAIN(TestAudioSessionSim)
#include "tst_audiosessionsim.moc"
