#pragma once

#include "AudioChannelInfo.h"
#include "AudioTypes.h"
#include "device/AudioDeviceQuery.h"
#include "level/LevelRest.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>

class ConfigManager;
class HalListenerContext;
class InputInserts;
class MacAudioRecorder;
class MeterPoll;
class QTimer;
class TapMixer;
class VirtualDeviceRouter;

namespace ahal {
class AudioHal;
}

// The program's device and mixer control service, exposed to QML as
// "audioManager". It finds the interface among the audio devices and follows
// it as it comes and goes (only while its PC-port HID device is present),
// holds the channel lists the mixer views show (hardware inputs, application
// channels, bus outputs, effects returns), hands gains, mutes and routes to
// the real-time mixer, and publishes the device information map and the
// input and output latency.
//
// It also switches the interface's sample rate and buffer size (with the
// virtual driver's devices following), remembers them per device, follows
// rate changes made by other programs, starts and stops the input capture
// (LevelEngine) and polls the mixer's meters. While no interface is
// connected every meter (inputs, effects returns, applications, outputs,
// sound pad) reads 0.
//
// Threads: everything runs on the thread that created the object (the main
// thread) and every signal is emitted there. The audio layer's listeners run
// on its notification thread, touch none of the object's state and reach it
// through queued calls only; one step of a sample-rate switch runs on the
// global thread pool and touches only the mixer.
class AudioChannelManage : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString currentDevice READ currentDevice NOTIFY currentDeviceChanged)
    Q_PROPERTY(QString systemLanguage READ systemLanguage CONSTANT)

public:
    // Delays and intervals; tests scale them down.
    struct Timings {
        int meterPollMs = 30;
        int latencyRefreshMs = 1000;
        // After a configuration, before the saved format is put back.
        int restoreFormatDelayMs = 250;
        // A sample-rate switch: the inputs and outputs quieten before the
        // hardware changes, the hardware settles before capture restarts,
        // and the output stays muted after the taps' rings were emptied.
        int switchQuietMs = 200;
        int switchSettleMs = 150;
        int switchMutedMs = 1000;
        // How often the hardware input levels reach the signals.
        int levelDeliveryMs = 20;
    };
    // What the object works on; a null member means the process-wide one.
    // Each must outlive the object.
    struct Services {
        ahal::AudioHal* hal = nullptr;
        TapMixer* mixer = nullptr;
        ConfigManager* config = nullptr;
        // The recorder, the virtual-device router and the insert chains the
        // mixer and the capture use (the mixer's own, for a mixer of a test).
        MacAudioRecorder* recorder = nullptr;
        VirtualDeviceRouter* router = nullptr;
        InputInserts* inserts = nullptr;
        Timings timings;
    };

    explicit AudioChannelManage(QObject* parent = nullptr);
    AudioChannelManage(const Services& services, QObject* parent = nullptr);
    ~AudioChannelManage() override;

    // Model label of the interface in use ("KT40 Lite", "KT40 Live", "R1",
    // "R2"); empty while none is connected.
    QString currentDevice() const { return m_currentDevice; }
    // Language part of the first preferred language, lower case ("en" when
    // none is known); read once per process.
    QString systemLanguage() const;
    // The language rule on explicit lists: the first of the user's preferred
    // languages, else the first of the locale's, else "en"; the part before a
    // "-" that is not at the start, lower case.
    static QString languagePart(const QStringList& preferredLanguages, const QStringList& localeLanguages);

    // Copies of the channel lists (called by the channel models).
    QList<AudioChannelInfo> getHardwareChannelList() const { return m_hardwareChannels; }
    QList<AudioChannelInfo> getVirtualChannelList() const { return m_virtualChannels; }
    QList<AudioChannelInfo> getOutputChannelList() const { return m_outputChannels; }
    QList<AudioChannelInfo> getFxChannelList() const { return m_fxChannels; }
    // The device information map as last built or edited.
    QVariantMap asioInfoMap() const { return m_asioInfo; }

    // Mixer setters (called by the channel models). Gains are 0..100. A
    // hardware or effects-return channel goes by its input id (1..4), an
    // application channel by its id (100..105); isStream selects the bus.
    void setInputGain(int channelId, bool isVirtual, int gain, bool isStream);
    void setInputMute(int channelId, bool isVirtual, bool mute, bool isStream);
    void setOutputGain(int gain, bool isStream);
    void setOutputMute(bool mute, bool isStream);
    // Routes a bus to the headphone or the OTG output, or takes it off.
    void setOutputChannel(bool isStream, bool isOtg, bool on);
    void setSoloChannel(int channelId, bool isVirtual, bool solo);

    // What this object drives (any thread; they outlive the object).
    ahal::AudioHal& hal() const { return m_query.hal(); }
    TapMixer& mixer() const { return *m_mixer; }
    MacAudioRecorder& recorder() const { return *m_recorder; }
    VirtualDeviceRouter& router() const { return *m_router; }
    InputInserts& inserts() const { return *m_inserts; }
    const Timings& timings() const { return m_timings; }
    // Whether a sample-rate or buffer-size switch is in progress.
    bool isRateSwitchBusy() const { return m_rateSwitchBusy.load(); }

    Q_INVOKABLE void setChannelVstState(QString channelName, bool state);
    // Enters the mixer's DAW mode: routes cleared, both buses muted.
    Q_INVOKABLE void clearRouteForDawMode();
    // Leaves DAW mode and rebuilds the channel lists and routes from the
    // device configuration.
    Q_INVOKABLE void reparseCachedDevicesJson();
    // Stops or restarts the mixer and the input capture.
    Q_INVOKABLE void setAudioProcessingEnabled(bool enabled);

public slots:
    // Configures the interface of that label; an empty label means none.
    void onDeviceChanged(QString deviceName);
    // Switches the interface and the virtual driver's devices to this rate
    // in timed steps (about 1.35 s with the output muted and the plug-ins
    // passing audio through); ends with sendMessage("success", ...), or
    // ("error", ...) when the interface refuses the rate, which then stays
    // as it was. Rejected, with a log line only, while a switch runs. A rate
    // another program sets on the interface or a virtual device meanwhile
    // is not lost: asked before the hardware changes, the switch goes there
    // instead; asked later, one more switch follows, so that every device
    // ends at the rate asked last.
    void setCurSampleRate(double sampleRate);
    // The same for the buffer size, at once.
    void setCurBufferSize(uint bufferSize);
    void setSafeModeStatus(bool bflag);
    void setStereoBindStatus(bool isBind);
    void onSoundpadStreamVolumeChanged(int value);
    void onSoundpadChatVolumeChanged(int value);
    void onSoundpadStreamMuteStatusChanged(bool streamStatus);
    void onSoundpadChatMuteStatusChanged(bool chatStatus);
    void onSoundpadAllMuteStatusChanged(bool allMuteStatus);
    void onRequestAsioInfoUpdated();
    void onFxChannelsUpdated(QList<AudioChannelInfo> channelsList);
    void onCloseMicMonitor(bool isOpen);
    // Before the program ends: closes the OTG monitor, stops the capture and
    // lets the HID send queue drain (at most 400 ms). Harmless twice.
    void shutdown();
    void onMessage(QString type, QString message);
    void onDevicePidChanged(int pid);
    void onHardwareChannelsUpdated(QList<AudioChannelInfo> channelsList);
    void onVirtualChannelsUpdated(QList<AudioChannelInfo> channelsList);
    void onOutputChannelsUpdated(QList<AudioChannelInfo> channelsList);
    void onLevelUpdated(QString channelId, double leftLevel, double rightLevel);
    void onAsioInfoUpdated(QVariantMap map);
    void onDelayTimeUpdated(float inputDelay, float outputDelay);
    void onInitSoundPadChannel();

signals:
    void currentDeviceChanged();
    void hardwareChannelsUpdated(QList<AudioChannelInfo> channelsList);
    void virtualChannelsUpdated(QList<AudioChannelInfo> channelsList);
    void outputChannelsUpdated(QList<AudioChannelInfo> channelsList);
    void fxChannelsUpdated(QList<AudioChannelInfo> channelsList);
    void hardwareLevelUpdated(QString channelId, double leftLevel, double rightLevel);
    void virtualLevelUpdated(QString channelId, double leftLevel, double rightLevel);
    void outputLevelUpdated(QString channelId, double leftLevel, double rightLevel);
    void fxLevelUpdated(QString channelId, double leftLevel, double rightLevel);
    void soundPadLevelUpdated(double leftLevel, double rightLevel);
    void AsioInfoUpdated(QVariantMap info);
    void delayTimeUpdated(float inputDelay, float outputDelay);
    void sendMessage(QString type, QString message);
    void bindChannelsUpdated(QList<AudioChannelInfo> hardwareList, QList<AudioChannelInfo> fxList);
    void curSampleRateUpdated(float sampleRate);
    void curBufferSizeUpdated(uint bufferSize);
    void safeModeStatusUpdated(bool bflag);
    void soundPadChannelInfoUpdated(QVariantMap infoMap);
    void ConnectDeviceChanged(QString deviceName);
    void devicePidUpdated(int pid);
    void channelVstStateChanged(QString channelName, bool state);
    void closeMicMonitor(bool isOpen);
    void closeOtgMonitor(bool isOpen);
    void rateSwitchBusyChanged(bool busy);

private:
    // Listener procedures of the audio layer (notification thread).
    static ahal::Status onDeviceListChanged(ahal::ObjectId object, uint32_t count, const ahal::PropertyAddress* addresses,
                                            void* clientData);
    static ahal::Status onNominalRateChanged(ahal::ObjectId object, uint32_t count,
                                             const ahal::PropertyAddress* addresses, void* clientData);

    void configureDevice(ahal::ObjectId device);
    QList<AudioChannelInfo> buildChannelSet(ahal::ObjectId device, ahal::Scope scope, bool isInput) const;
    void saveMissingChannels(const QList<AudioChannelInfo>& list);
    void applyStoredRoutes();
    void startLevelEngine(ahal::ObjectId device, int inputChannels);
    void rebuildDeviceInfoWithCarryOver(ahal::ObjectId device);
    void restoreSavedFormat(double savedRate, int savedSize);
    // Sets a device's nominal rate, noting it as the running switch's own.
    ahal::Status writeNominalRate(ahal::ObjectId device, double rate);
    void syncDriverSampleRate(double rate);
    void syncDriverBufferSize(uint32_t size);
    void handleExternalRateChange(ahal::ObjectId object, double rate);
    void registerDeviceRateListener(ahal::ObjectId device);
    void unregisterDeviceRateListener();
    void registerDriverRateListeners();
    void unregisterDriverRateListeners();
    void refreshLatency();
    void meterPoll();
    // Every meter to 0 at once: the interface has gone.
    void emptyMeters();

    // Sample-rate switch steps; the context lives in m_rateSwitch.
    struct RateSwitch;
    void rateSwitchChangeHardware();
    void rateSwitchRestartCapture();
    void rateSwitchResume();
    // The insert chains run again at the rate the capture runs at, when it
    // runs, else at the switch's.
    void resumeInserts(double switchRate);
    void restoreSwitchMutes();
    void finishRateSwitch(bool showMessage);
    // A rate announced while a switch runs: the switch's own write coming
    // back, or a rate another program asked for.
    void noteRateAskedDuringSwitch(ahal::ObjectId object, double rate);
    // After a switch during which another program asked for a rate: when the
    // interface, the mixer and the virtual devices do not all run at it, one
    // more switch to it (or, for a rate the interface lacks, the virtual
    // devices back to the interface's).
    void followLastAskedRate(double rate);
    bool offersRate(ahal::ObjectId device, double rate) const;
    // Busy flag: the queued emission reports the flag as it is then, and
    // only when it differs from what was emitted last.
    void releaseRateSwitchBusy();
    void emitRateSwitchBusyIfChanged();
    void showSwitchResult(bool showToast, const QString& error);

    QList<AudioChannelInfo> m_hardwareChannels;
    QList<AudioChannelInfo> m_virtualChannels;
    QList<AudioChannelInfo> m_outputChannels;
    QList<AudioChannelInfo> m_fxChannels;
    AudioChannelInfo m_soundPadChannel;
    QVariantMap m_asioInfo;
    QString m_currentDevice;

    AudioDeviceQuery m_query;
    TapMixer* m_mixer;
    ConfigManager* m_config;
    MacAudioRecorder* m_recorder;
    VirtualDeviceRouter* m_router;
    InputInserts* m_inserts;
    Timings m_timings;
    HalListenerContext* m_listenerContext = nullptr;
    QTimer* m_meterTimer = nullptr;
    QTimer* m_latencyTimer = nullptr;

    // The device handled by the last change and the one carrying the
    // nominal-rate listener.
    ahal::ObjectId m_lastDeviceId = 0;
    ahal::ObjectId m_rateListenerDevice = 0;
    // Held from the start to the end of a rate or buffer-size switch.
    std::atomic<bool> m_rateSwitchBusy{false};
    bool m_lastEmittedBusy = false;
    // The sample-rate switch in progress, if any.
    std::unique_ptr<RateSwitch> m_rateSwitch;
    // Pool tasks of switches still running; the destructor waits for them.
    struct PoolTasks;
    std::shared_ptr<PoolTasks> m_poolTasks;
    std::unique_ptr<MeterPoll> m_meterPoll;
    // The input and output latency last emitted.
    QPair<float, float> m_shownLatency{-1.0f, -1.0f};
    // Whether the meter poll's levels need emitting.
    LevelRest m_meterRest;
    // The next switch shows no message.
    bool m_silentNextSwitch = false;
    // UID of the interface: the key of its saved format and its "deviceId".
    QString m_savedDeviceUid;
};
