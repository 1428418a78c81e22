#pragma once

// The simulated world for the mixer control's tests: the simulated audio
// layer in lock-step time, the simulated HID layer of the process (through
// libPortwire), the virtual driver and an unrelated device, the real mixer
// over them, a configuration store of its own, and the control object.

#include "AudioChannelManage.h"
#include "ConfigManager.h"
#include "LevelEngine.h"
#include "RecordingInserts.h"
#include "MacAudioRecorder.h"
#include "SignalConfig.h"
#include "SimWorld.h"
#include "TapMixer.h"
#include "TapMixerImpl.h"
#include "VirtualDeviceRouter.h"
#include "hid/SimHid.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <condition_variable>
#include <memory>
#include <mutex>

// The running timer of that name among the control object's: the meter
// poll's, or the level engine's delivery (a restart leaves the old one
// stopped until it is deleted).
inline QTimer* runningTimer(QObject* owner, const QString& name)
{
    for (QTimer* timer : owner->findChildren<QTimer*>(name, Qt::FindDirectChildrenOnly))
        if (timer->isActive())
            return timer;
    return nullptr;
}

// One beat of a timer, run here and now rather than by the clock.
inline void beat(QTimer* timer)
{
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection));
}

struct MixerWorld
{
    explicit MixerWorld(bool driver = true)
        : hal(ahal::SimAudioHal::Pacing::LockStep)
    {
        tbhid::SimHid::instance().reset();
        // Each test starts without saved configurations or formats.
        QDir(QDir::homePath() + QStringLiteral("/AppData")).removeRecursively();
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Tonebench"))
            .removeRecursively();
        world = std::make_unique<simworld::SimWorld>(hal, apps);
        simworld::Scenario scenario;
        scenario.realTime = false;
        scenario.rateApplyDelayMs = 0;
        scenario.driverInstalled = driver;
        world->apply(scenario);
        mixer = std::make_unique<TapMixer>(hal, router, recorder);
    }
    ~MixerWorld()
    {
        manager.reset();
        // An engine a test started without the control object.
        LevelEngine::stop();
        mixer.reset();
        router.stop();
        world.reset();
        tbhid::SimHid::instance().reset();
    }

    static AudioChannelManage::Timings fastTimings()
    {
        AudioChannelManage::Timings t;
        t.restoreFormatDelayMs = 1;
        t.latencyRefreshMs = 20;
        t.switchQuietMs = 20;
        t.switchSettleMs = 15;
        t.switchMutedMs = 100;
        return t;
    }

    // Creates the control object and lets its first configuration run. The
    // inputs' insert chains are the recording ones unless others are given.
    AudioChannelManage& start(AudioChannelManage::Timings timings = fastTimings(), InputInserts* chains = nullptr)
    {
        AudioChannelManage::Services services;
        services.hal = &hal;
        services.mixer = mixer.get();
        services.config = &config;
        services.recorder = &recorder;
        services.router = &router;
        services.inserts = chains ? chains : &inserts;
        services.timings = timings;
        manager = std::make_unique<AudioChannelManage>(services);
        settle();
        return *manager;
    }

    // Lets queued device changes reach the control object.
    void settle()
    {
        hal.waitNotificationsIdle();
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(5);
            hal.waitNotificationsIdle();
        }
        QCoreApplication::processEvents();
    }

    // Runs that many frames of the interface's time, then polls the mixer's
    // meters and delivers the captured levels here and now, as their timers
    // would next: the meters show what those frames played, however seldom
    // or often the wall clock would have fired the timers meanwhile. A poll
    // without frames before it would read silence and let the held levels
    // fall.
    void playAndMeter(uint32_t frames, double rate = 48000)
    {
        hal.advanceFrames(frames, rate);
        if (QTimer* poll = runningTimer(manager.get(), QStringLiteral("meterPoll")))
            beat(poll);
        if (QTimer* delivery = runningTimer(manager.get(), QStringLiteral("levelDelivery")))
            beat(delivery);
    }

    bool plug(const QString& key, bool pcPort = true, const QString& audioName = QString())
    {
        simworld::InterfaceSetup setup;
        setup.model = *simworld::InterfaceModel::fromKey(key);
        setup.pcPort = pcPort;
        setup.audioName = audioName;
        return world->plug(setup);
    }

    // Starts an application of that pid playing a constant level on each
    // side and gives it to the mixer's application channel; its process id.
    ahal::ObjectId playDc(int pid, const char* left, const char* right, const std::string& channel)
    {
        simworld::ApplicationSetup app;
        app.pid = pid;
        app.bundleId = "com.example.dc";
        app.name = "DC Player";
        app.signal = *simworld::SignalConfig::fromWords({"dc", left, right}, nullptr);
        if (!world->startApplication(app))
            return 0;
        const ahal::ObjectId process = hal.processByPid(pid);
        return process && mixer->assign(channel, process) ? process : 0;
    }

    bool isRunning(ahal::ObjectId device) const
    {
        for (const auto& info : hal.deviceInfos())
            if (info.id == device)
                return info.running;
        return false;
    }

    ahal::ObjectId deviceFor(const char* uid) { return hal.translateUidToDevice(uid); }

    // Whether the mixer plays on that device: it starts its output on a
    // thread of its own after a configuration, while the capture, which also
    // runs the device's clock (isRunning), is started at once.
    bool mixerPlays(ahal::ObjectId device) const
    {
        return mixer->impl().outputDevice.load() == device && mixer->impl().outputRunning.load();
    }

    ahal::SimAudioHal hal;
    appcat::SimAppCatalog apps;
    std::unique_ptr<simworld::SimWorld> world;
    VirtualDeviceRouter router{&hal};
    MacAudioRecorder recorder;
    std::unique_ptr<TapMixer> mixer;
    ConfigManager config;
    RecordingInserts inserts;
    std::unique_ptr<AudioChannelManage> manager;
};

// A device-list listener registered ahead of the control object's: while
// closed it holds the notification thread, so several changes of the world
// reach the object's listener as one.
class NotificationGate
{
public:
    explicit NotificationGate(ahal::AudioHal& hal)
        : m_hal(hal)
    {
        m_hal.addPropertyListener(ahal::kSystemObject, address(), &NotificationGate::proc, this);
    }
    ~NotificationGate()
    {
        open();
        m_hal.removePropertyListener(ahal::kSystemObject, address(), &NotificationGate::proc, this);
    }
    void close()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
    }
    void open()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closed = false;
        }
        m_opened.notify_all();
    }

private:
    static ahal::PropertyAddress address() { return {ahal::selector::kDevices, ahal::Scope::Global, 0}; }
    static ahal::Status proc(ahal::ObjectId, uint32_t, const ahal::PropertyAddress*, void* clientData)
    {
        auto* self = static_cast<NotificationGate*>(clientData);
        std::unique_lock<std::mutex> lock(self->m_mutex);
        self->m_opened.wait(lock, [self] { return !self->m_closed; });
        return ahal::kNoError;
    }

    ahal::AudioHal& m_hal;
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_closed = false;
};

inline QStringList channelNames(const QList<AudioChannelInfo>& list)
{
    QStringList names;
    for (const AudioChannelInfo& info : list)
        names << info.channelName;
    return names;
}
