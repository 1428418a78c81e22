/*
 * Links the audio interface, the mixer and the stored settings to the signals the window draws
 * from. A listener or the first queued call finds the interface's label; onDeviceChanged then
 * swaps the stored configuration, and configureDevice sets up the mixer, builds the channel lists,
 * starts the level capture and schedules the saved format. A sample-rate change runs as a chain of
 * timed steps that share m_rateSwitch, while m_rateSwitchBusy refuses further format changes. The
 * property listeners reach the object only through m_listenerContext, and two timers poll the
 * meters and the latency.
 */
#include "AudioChannelManage.h"

#include "AudioHal.h"
#include "AudioWorker.h"
#include "ConfigManager.h"
#include "CoreMetaTypes.h"
#include "LevelEngine.h"
#include "MacAudioRecorder.h"
#include "TapMixer.h"
#include "VirtualDeviceRouter.h"
#include "channels/ChannelSets.h"
#include "device/DeviceInfoMap.h"
#include "device/FormatSettings.h"
#include "device/HalListenerContext.h"
#include "level/LevelRows.h"
#include "level/MeterPoll.h"
#include "VstInputInserts.h"

#include "AppCatalog.h"
#include "portwire/KelvoHIDManager.h"

#include <QLocale>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

// The maker's virtual driver: its devices run at the interface's rate and
// buffer size.
const char* const kDriverUids[] = {"ToneBenchStream_UID", "ToneBenchChat_UID", "ToneBenchCustom_UID",
                                   "ToneBenchMulti_UID"};

// Used for adding the listener in the constructor and for removing it in the destructor: both
// calls have to name the same property.
const ahal::PropertyAddress kDeviceListAddress{ahal::selector::kDevices, ahal::Scope::Global, ahal::kElementMain};
const ahal::PropertyAddress kNominalRateAddress{ahal::selector::kNominalSampleRate, ahal::Scope::Global,
                                                ahal::kElementMain};

// The key under which the pairing of the inputs is kept, both in m_asioInfo and in the
// configuration's own map. The two are copied into each other, so they must agree on it.
const QString kIsBind = QStringLiteral("isBind");


// Widens the list's size to the type that %lld takes in the log lines, whatever width qsizetype
// has on the platform.
long long count(const QList<AudioChannelInfo>& list)
{
    return static_cast<long long>(list.size());
}

QStringList channelNamesOf(const QList<AudioChannelInfo>& list)
{
    QStringList names;
    for (const AudioChannelInfo& info : list)
        names.append(info.channelName);
    return names;
}

// For the log only: sizes 64, 128 and 256 become "64,128,256", and an empty list becomes an empty
// string.
QString joined(const QVariantList& sizes)
{
    QStringList parts;
    for (const QVariant& size : sizes)
        parts.append(QString::number(size.toInt()));
    return parts.join(QLatin1Char(','));
}

} // namespace

// One sample-rate switch, from its acceptance to its end.
struct AudioChannelManage::RateSwitch {
    // The interface when the switch was asked for (0: none) and the rate asked for.
    ahal::ObjectId device = 0;
    // May be replaced once, in rateSwitchChangeHardware, when another program asked for a
    // different rate before the hardware was written.
    double rate = 0;
    // The mixer's master mutes to put back at the end: those before the
    // switch, or what the user set meanwhile.
    bool streamMuted = false;
    bool chatMuted = false;
    // Read once when the switch starts and kept, so that the router is started again at the end
    // exactly when this switch stopped it, even if the mixer's mode changes in between.
    bool dawMode = false;
    // False for a switch that restoreSavedFormat starts: success is then not announced, but a
    // refusal still is.
    bool showToast = true;
    // What the user is told at the end when the interface refused a value.
    QString error;
    // The rate the chains and the capture run at afterwards.
    double resultRate = 0;
    int inputChannels = 0;
    // Devices this switch moved to its rate whose announcement has not come
    // back yet: that announcement is the switch's own, not a request.
    std::vector<ahal::ObjectId> ownChanges;
    // The last rate another program asked for while the switch ran.
    bool askedMeanwhile = false;
    // Has a meaning only while askedMeanwhile is true; each later request overwrites it, so the
    // last one wins.
    double askedRate = 0;
};

// Counts the pool tasks that still use the mixer, so that the destructor can wait for them. It is
// held by shared_ptr, in the object and in each task: a task that has just set the count to zero
// still calls notify_all on it, and by then the object may already be gone.
struct AudioChannelManage::PoolTasks {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
};

AudioChannelManage::AudioChannelManage(QObject* parent)
    : AudioChannelManage(Services(), parent)
{
}

// Takes the program's shared instance for each service the caller leaves null, so a caller can
// replace any one of them alone. The pointers are only borrowed: the destructor deletes none of
// them.
AudioChannelManage::AudioChannelManage(const Services& given, QObject* parent)
    : QObject(parent)
    , m_query(given.hal ? *given.hal : ahal::AudioHal::instance())
    , m_mixer(given.mixer ? given.mixer : &TapMixer::shared())
    , m_config(given.config ? given.config : ConfigManager::instance())
    , m_recorder(given.recorder ? given.recorder : &MacAudioRecorder::shared())
    , m_router(given.router ? given.router : &VirtualDeviceRouter::shared())
    , m_inserts(given.inserts ? given.inserts : &VstInputInserts::shared())
    , m_timings(given.timings)
    , m_poolTasks(std::make_shared<PoolTasks>())
    , m_meterPoll(std::make_unique<MeterPoll>())
{
    registerCoreMetaTypes();
    AudioWorker::registerMetaType();
    // Made before the first listener is added, because it is the client data handed over with each
    // of them.
    m_listenerContext = HalListenerContext::create(this, hal());
    const ahal::Status status =
        hal().addPropertyListener(ahal::kSystemObject, kDeviceListAddress, &onDeviceListChanged, m_listenerContext);
    if (status != ahal::kNoError)
        qWarning("[AudioChannelManage] device list listener not added err=%d", int(status));
    registerDriverRateListeners();

    // The first configuration waits for the event loop, so that the start-up
    // code has made its connections by then.
    HalListenerContext* context = m_listenerContext;
    // Bound to this object, so the call is dropped if the object is destroyed before the event
    // loop gets to it. From here on it takes the same path as a plugged-in interface:
    // onDeviceChanged with the label found.
    QMetaObject::invokeMethod(
        this,
        [this, context] {
            onDeviceChanged(AudioDeviceQuery(context->hal()).findConnectedDeviceLabel());
        },
        Qt::QueuedConnection);

    m_meterTimer = new QTimer(this);
    m_meterTimer->setObjectName(QStringLiteral("meterPoll"));
    connect(m_meterTimer, &QTimer::timeout, this, &AudioChannelManage::meterPoll);
    m_meterTimer->start(m_timings.meterPollMs);
    m_latencyTimer = new QTimer(this);
    connect(m_latencyTimer, &QTimer::timeout, this, &AudioChannelManage::refreshLatency);
    m_latencyTimer->start(m_timings.latencyRefreshMs);
}

AudioChannelManage::~AudioChannelManage()
{
    // First, so that a listener call still in flight posts nothing to an
    // object on its way out.
    m_listenerContext->detach();
    {
        // A switch's pool task still emptying the taps' rings uses the mixer.
        std::unique_lock<std::mutex> lock(m_poolTasks->mutex);
        // The predicate is tested before sleeping and after each wake-up, so the wait ends at once
        // when no task runs, and a spurious wake-up does not end it early.
        m_poolTasks->idle.wait(lock, [this] { return m_poolTasks->running == 0; });
    }
    // A switch cut short leaves no chain passing audio through for good.
    if (m_rateSwitch)
        resumeInserts(m_rateSwitch->resultRate);
    LevelEngine::stop();
    unregisterDriverRateListeners();
    unregisterDeviceRateListener();
    hal().removePropertyListener(ahal::kSystemObject, kDeviceListAddress, &onDeviceListChanged, m_listenerContext);
}

// --- Language

QString AudioChannelManage::languagePart(const QStringList& preferredLanguages, const QStringList& localeLanguages)
{
    // Takes the first preferred language, else the first of the locale's, else "en", and keeps the
    // part before the first hyphen in lower case. "zh-Hans-CN" has its first hyphen at index 2 and
    // gives "zh"; "EN" has none and gives "en". With a hyphen at index 0 nothing is cut, which
    // would otherwise leave an empty string.
    QString language;
    if (!preferredLanguages.isEmpty())
        language = preferredLanguages.first();
    else if (!localeLanguages.isEmpty())
        language = localeLanguages.first();
    else
        language = QStringLiteral("en");
    const qsizetype dash = language.indexOf(QLatin1Char('-'));
    if (dash > 0)
        language.truncate(dash);
    return language.toLower();
}

// The static is filled by the first call and then kept for the life of the process: a system
// language changed later shows only after a restart, and the log line appears once.
QString AudioChannelManage::systemLanguage() const
{
    static const QString language = [] {
        const QString value =
            languagePart(appcat::AppCatalog::instance().preferredLanguages(), QLocale::system().uiLanguages());
        qInfo("[Survey] systemLanguage = %s", qUtf8Printable(value));
        return value;
    }();
    return language;
}

// --- Listeners

ahal::Status AudioChannelManage::onDeviceListChanged(ahal::ObjectId, uint32_t, const ahal::PropertyAddress*,
                                                     void* clientData)
{
    auto* context = static_cast<HalListenerContext*>(clientData);
    if (!context || !context->isAttached())
        return ahal::kNoError;
    // The label is looked up here, inside the listener, and travels by value in the posted call.
    // The object itself is touched only when that call runs, and the context drops the call once
    // the object has detached.
    const QString label = AudioDeviceQuery(context->hal()).findConnectedDeviceLabel();
    context->post([label](QObject* target) { static_cast<AudioChannelManage*>(target)->onDeviceChanged(label); });
    return ahal::kNoError;
}

ahal::Status AudioChannelManage::onNominalRateChanged(ahal::ObjectId object, uint32_t, const ahal::PropertyAddress*,
                                                      void* clientData)
{
    auto* context = static_cast<HalListenerContext*>(clientData);
    if (!context || !context->isAttached())
        return ahal::kNoError;
    // Reads the rate now and sends it along with the object's id, so that handleExternalRateChange
    // can tell whether a later change has overtaken it. A rate of 0 or less means it could not be
    // read, and nothing is posted.
    const double rate = AudioDeviceQuery(context->hal()).nominalSampleRate(object);
    if (rate > 0) {
        context->post([object, rate](QObject* target) {
            static_cast<AudioChannelManage*>(target)->handleExternalRateChange(object, rate);
        });
    }
    return ahal::kNoError;
}

// Keeps at most one interface under watch. Called again for the same id it does nothing, so
// configuring twice does not add the listener twice; for another id it first removes the old one.
void AudioChannelManage::registerDeviceRateListener(ahal::ObjectId device)
{
    if (device == 0 || device == m_rateListenerDevice)
        return;
    unregisterDeviceRateListener();
    m_rateListenerDevice = device;
    const ahal::Status status =
        hal().addPropertyListener(device, kNominalRateAddress, &onNominalRateChanged, m_listenerContext);
    qInfo("[AudioChannelManage] 注册设备采样率变更监听 dev=%u err=%d", unsigned(device), int(status));
}

// Does nothing when no interface is watched. Clearing m_rateListenerDevice at the end is what lets
// the same id be registered again after a reconnection: registerDeviceRateListener would otherwise
// take it as already watched.
void AudioChannelManage::unregisterDeviceRateListener()
{
    if (m_rateListenerDevice == 0)
        return;
    hal().removePropertyListener(m_rateListenerDevice, kNominalRateAddress, &onNominalRateChanged, m_listenerContext);
    qInfo("[AudioChannelManage] 注销设备采样率变更监听 dev=%u", unsigned(m_rateListenerDevice));
    m_rateListenerDevice = 0;
}

// Looks each virtual device up by its UID and skips those that are not there. They share the
// interface's callback; handleExternalRateChange later tells from the object id which kind has
// changed.
void AudioChannelManage::registerDriverRateListeners()
{
    for (const char* uid : kDriverUids) {
        if (const ahal::ObjectId device = m_query.deviceForUid(QString::fromLatin1(uid)))
            hal().addPropertyListener(device, kNominalRateAddress, &onNominalRateChanged, m_listenerContext);
    }
    qInfo("[AudioChannelManage] 已注册 4 个虚拟驱动采样率变更监听");
}

void AudioChannelManage::unregisterDriverRateListeners()
{
    for (const char* uid : kDriverUids) {
        if (const ahal::ObjectId device = m_query.deviceForUid(QString::fromLatin1(uid)))
            hal().removePropertyListener(device, kNominalRateAddress, &onNominalRateChanged, m_listenerContext);
    }
}

// --- Interface detection and configuration

void AudioChannelManage::onDeviceChanged(QString deviceName)
{
    // Label and id are compared together: an interface that comes back under the same name but
    // with another id is configured afresh, while repeated notices about an unchanged one end
    // here. An interface without a PC port is treated as none, so its label is cleared and its id
    // becomes 0. For example, going from ("X", 40) to ("X", 52) configures again; a second ("X",
    // 52) returns.
    QString label = deviceName;
    if (!label.isEmpty() && !Portwire::KelvoHIDManager::instance()->hasPcDevice()) {
        // Reached through the OTG port, or waiting in firmware-update mode:
        // the mixer cannot be driven without the PC port.
        qInfo("[AudioChannelManage] 检测到 Kelvo 音频设备但无 PC 口 HID(仅 OTG/DFU 接入),不视为已连接: %s",
              qUtf8Printable(label));
        label.clear();
    }
    const ahal::ObjectId id = label.isEmpty() ? 0 : m_query.findConnectedDevice();
    if (label == m_currentDevice && id == m_lastDeviceId)
        return;

    // Both are stored before the signals below go out, so a slot that calls back into this object
    // already sees the new interface.
    m_lastDeviceId = id;
    const QString previous = m_currentDevice;
    m_currentDevice = label;
    if (!label.isEmpty()) {
        // Loading replaces the store wholesale, and input gains, links and
        // aliases are kept in memory only until the next save: save the
        // device that was in use first (the same one after a re-enumeration).
        if (!previous.isEmpty())
            m_config->saveConfig(previous);
        m_config->loadConfig(label);
    }
    emit currentDeviceChanged();
    emit ConnectDeviceChanged(label);
    qInfo("[AudioChannelManage] device changed -> '%s'", qUtf8Printable(label));

    // Disconnected. Here the store still holds the old device's values, because loadConfig was not
    // called, so saving after the signals loses nothing. m_currentDevice must already be empty
    // when emptyMeters runs, since meterPoll takes its silent source only then.
    if (label.isEmpty()) {
        if (!previous.isEmpty())
            m_config->saveConfig(previous);
        unregisterDeviceRateListener();
        LevelEngine::stop();
        emptyMeters();
        return;
    }
    configureDevice(m_query.findConnectedDevice());
}

// Brings mixer, lists, capture and settings panel in line with one interface. The order counts:
// the mixer learns the device first, the lists must exist before pairing and before
// startLevelEngine reads them, and the device map is rebuilt before the saved format is looked up
// by its UID.
void AudioChannelManage::configureDevice(ahal::ObjectId device)
{
    registerDeviceRateListener(device);
    qInfo("[AudioChannelManage] ==== stream config for '%s' (id=%u) ====", qUtf8Printable(m_currentDevice),
          unsigned(device));
    m_query.logStreamConfig(device, ahal::Scope::Input, "INPUT");
    m_query.logStreamConfig(device, ahal::Scope::Output, "OUTPUT");
    m_mixer->setR2Device(device);

    // Only mode 0 takes the stored routes over; in the other modes the mixer's routing is left as
    // it is.
    if (m_config->audioMode() == 0) {
        applyStoredRoutes();
        qInfo("[AudioChannelManage] restore route from config: hp=%d otg=%d", m_config->headphoneStatus(),
              m_config->otgStatus());
    }

    m_hardwareChannels = buildChannelSet(device, ahal::Scope::Input, true);
    m_outputChannels = buildChannelSet(device, ahal::Scope::Output, false);
    qInfo("[AudioChannelManage] channels: hardware(in)=%lld output=%lld", count(m_hardwareChannels),
          count(m_outputChannels));
    // Fills the store from the unpaired lists, before bindInputs changes m_hardwareChannels
    // further down.
    saveMissingChannels(m_hardwareChannels);
    saveMissingChannels(m_outputChannels);
    m_config->loadVstStateConfig(m_currentDevice);

    const int inputChannels = m_query.countStreamChannels(device, ahal::Scope::Input);
    const bool bind = m_config->asioInfoMap().value(kIsBind, false).toBool();
    m_asioInfo.insert(kIsBind, bind);
    // Sent either way: the mixer may still pair In 1 and In 2 for the device
    // configured before, while this one shows them apart.
    m_mixer->setHardwareInputBind(bind);
    if (bind) {
        ChannelSets::bindInputs(m_hardwareChannels, true, inputChannels);
        qInfo("[AudioChannelManage] restore stereo bind from config");
    }

    // The effects and application channels are the same for each interface: their lists take no
    // device and no channel count.
    m_fxChannels = ChannelSets::effectsReturns();
    saveMissingChannels(m_fxChannels);
    emit fxChannelsUpdated(m_fxChannels);
    qInfo("[AudioChannelManage] fx channels: %lld", count(m_fxChannels));
    emit hardwareChannelsUpdated(m_hardwareChannels);
    emit outputChannelsUpdated(m_outputChannels);

    m_virtualChannels = ChannelSets::applicationChannels();
    saveMissingChannels(m_virtualChannels);
    qInfo("[AudioChannelManage] virtual channels: %lld", count(m_virtualChannels));
    emit virtualChannelsUpdated(m_virtualChannels);

    startLevelEngine(device, inputChannels);

    // The 48000 is only the variable's starting value. It does not reach the mixer when the rate
    // cannot be read: the call below is then skipped and the mixer keeps the rate it has.
    double rate = 48000;
    if (m_query.readNominalRate(device, rate) && rate > 0)
        m_mixer->setSampleRate(rate);

    const float inputDelay = m_query.deviceLatencyMs(device, ahal::Scope::Input);
    const float outputDelay = m_query.deviceLatencyMs(device, ahal::Scope::Output);
    qInfo("[AudioChannelManage] latency: input=%.2fms output=%.2fms", double(inputDelay), double(outputDelay));
    // Remembered as already shown, so that the next refreshLatency stays quiet unless a figure has
    // changed.
    m_shownLatency = {inputDelay, outputDelay};
    emit delayTimeUpdated(inputDelay, outputDelay);

    rebuildDeviceInfoWithCarryOver(device);
    emit AsioInfoUpdated(m_asioInfo);

    // Both values are looked up by the UID that DeviceInfoMap::build was given to fill in during
    // the rebuild above, so they cannot move before it. They are read now and captured by value: a
    // format saved before the timer fires does not change what is restored.
    const double savedRate = FormatSettings::loadSavedSampleRate(m_savedDeviceUid);
    const int savedSize = FormatSettings::loadSavedPreferredSize(m_savedDeviceUid);
    QTimer::singleShot(m_timings.restoreFormatDelayMs, this,
                       [this, savedRate, savedSize] { restoreSavedFormat(savedRate, savedSize); });
}

// Passes three parallel lists: entry i of names, leftIds and rightIds belongs to the same hardware
// channel. They are taken from m_hardwareChannels as it stands, so after pairing or parting the
// inputs the capture has to be started again to get the new ids.
void AudioChannelManage::startLevelEngine(ahal::ObjectId device, int inputChannels)
{
    QStringList names;
    std::vector<int> leftIds, rightIds;
    for (const AudioChannelInfo& info : m_hardwareChannels) {
        names.append(info.channelName);
        leftIds.push_back(info.leftChannelId);
        rightIds.push_back(info.rightChannelId);
    }
    LevelEngine::start(this, device, inputChannels, names, leftIds, rightIds);
}

// --- Channel sets

QList<AudioChannelInfo> AudioChannelManage::buildChannelSet(ahal::ObjectId device, ahal::Scope scope,
                                                            bool isInput) const
{
    // Without an interface both lists are empty. The inputs follow the number of channels the
    // interface reports; the outputs are the mixer's fixed buses and do not depend on it.
    if (device == 0)
        return {};
    if (isInput)
        return ChannelSets::hardwareInputs(m_query.countStreamChannels(device, scope));
    return ChannelSets::busOutputs();
}

// Adds defaults only for channels the store does not know. An entry already there is never
// overwritten, which is what keeps the user's saved gains and mutes when the lists are rebuilt.
// Channels without a name are skipped, since the name is the key.
void AudioChannelManage::saveMissingChannels(const QList<AudioChannelInfo>& list)
{
    for (const AudioChannelInfo& info : list) {
        if (!info.channelName.isEmpty() && !m_config->hasChannel(info.channelName))
            m_config->setChannel(info.channelName, info);
    }
}

// Sends the stored choice for the headphones, then for the OTG output. Status 1 switches the
// stream mix on, 2 the chat mix, and any other value switches both off. With headphones 2 and OTG
// 0 the calls are: chat to headphones on, stream to OTG off, chat to OTG off.
void AudioChannelManage::applyStoredRoutes()
{
    const int headphone = m_config->headphoneStatus();
    const int otg = m_config->otgStatus();
    for (const bool isOtg : {false, true}) {
        const int status = isOtg ? otg : headphone;
        if (status == 1) {
            m_mixer->setRoute(true, isOtg, true);
        } else if (status == 2) {
            m_mixer->setRoute(false, isOtg, true);
        } else {
            m_mixer->setRoute(true, isOtg, false);
            m_mixer->setRoute(false, isOtg, false);
        }
    }
}

// --- Mixer operations

void AudioChannelManage::setInputGain(int channelId, bool isVirtual, int gain, bool isStream)
{
    if (!isVirtual) {
        m_mixer->setHardwareInputVolume(channelId, gain, isStream);
        qInfo("[AudioChannelManage] setInputGain hardware ch=%d gain=%d stream=%d", channelId, gain, int(isStream));
        return;
    }
    const QString name = ChannelSets::virtualChannelName(channelId);
    if (!name.isEmpty())
        m_mixer->setVolume(name.toStdString(), gain, isStream);
    qInfo("[AudioChannelManage] setInputGain virtual '%s' gain=%d stream=%d", qUtf8Printable(name), gain,
          int(isStream));
}

// Chooses its target as setInputGain does: by number for hardware, by name for applications, with
// an unknown application id changing nothing.
void AudioChannelManage::setInputMute(int channelId, bool isVirtual, bool mute, bool isStream)
{
    if (!isVirtual) {
        m_mixer->setHardwareInputMute(channelId, mute, isStream);
        qInfo("[AudioChannelManage] setInputMute hardware ch=%d mute=%d stream=%d", channelId, int(mute),
              int(isStream));
        return;
    }
    const QString name = ChannelSets::virtualChannelName(channelId);
    if (!name.isEmpty())
        m_mixer->setMute(name.toStdString(), mute, isStream);
    qInfo("[AudioChannelManage] setInputMute virtual '%s' mute=%d stream=%d", qUtf8Printable(name), int(mute),
          int(isStream));
}

void AudioChannelManage::setOutputGain(int gain, bool isStream)
{
    m_mixer->setMasterVolume(gain, isStream);
    qInfo("[AudioChannelManage] setOutputGain %s gain=%d", isStream ? "stream" : "chat", gain);
}

// Writes to the mixer at once unless a rate switch is running. During a switch, unmuting here
// would let the noise of the change through, so only the remembered value changes: if the user
// mutes chat halfway, chatMuted becomes true and restoreSwitchMutes leaves chat muted.
void AudioChannelManage::setOutputMute(bool mute, bool isStream)
{
    if (m_rateSwitch) {
        // The switch holds both outputs muted and puts its remembered mutes
        // back at the end: the user's choice becomes the one put back.
        (isStream ? m_rateSwitch->streamMuted : m_rateSwitch->chatMuted) = mute;
        qInfo("[AudioChannelManage] setOutputMute %s mute=%d (applied when the rate switch ends)",
              isStream ? "stream" : "chat", int(mute));
        return;
    }
    m_mixer->setMasterMute(mute, isStream);
    qInfo("[AudioChannelManage] setOutputMute %s mute=%d", isStream ? "stream" : "chat", int(mute));
}

void AudioChannelManage::setOutputChannel(bool isStream, bool isOtg, bool on)
{
    m_mixer->setRoute(isStream, isOtg, on);
    qInfo("[AudioChannelManage] setOutputChannel: %s -> %s = %s", isStream ? "stream" : "chat",
          isOtg ? "OTG" : "Headphones", on ? "ON" : "OFF");
}

void AudioChannelManage::setSoloChannel(int, bool, bool) {}

// Pairs or parts the inputs and carries that to the channel list, the store, the mixer and the
// capture. m_asioInfo is updated first because the whole map is written to the store. The capture
// is started again only with an interface present, since it needs the new left and right ids.
void AudioChannelManage::setStereoBindStatus(bool isBind)
{
    m_asioInfo.insert(kIsBind, isBind);
    const ahal::ObjectId device = m_query.findConnectedDevice();
    const int inputChannels = m_query.countStreamChannels(device, ahal::Scope::Input);
    ChannelSets::bindInputs(m_hardwareChannels, isBind, inputChannels);
    qInfo("[AudioChannelManage] setStereoBindStatus %d, hardware channels -> %lld", int(isBind),
          count(m_hardwareChannels));
    m_config->setAsioInfoMap(m_asioInfo);
    emit hardwareChannelsUpdated(m_hardwareChannels);
    m_mixer->setHardwareInputBind(isBind);
    LevelEngine::setBound(isBind);
    if (device != 0)
        startLevelEngine(device, inputChannels);
}

// The flag of the mixer's sound pad calls selects the mix: true is the stream, false the chat. The
// three slots that follow use it in the same way.
void AudioChannelManage::onSoundpadStreamVolumeChanged(int value)
{
    m_mixer->setSoundPadVolume(value, true);
}

void AudioChannelManage::onSoundpadChatVolumeChanged(int value)
{
    m_mixer->setSoundPadVolume(value, false);
}

void AudioChannelManage::onSoundpadStreamMuteStatusChanged(bool streamStatus)
{
    m_mixer->setSoundPadMute(streamStatus, true);
}

void AudioChannelManage::onSoundpadChatMuteStatusChanged(bool chatStatus)
{
    m_mixer->setSoundPadMute(chatStatus, false);
}

// Mutes or unmutes the sound pad in both mixes. The stored entry is written only once a sound pad
// channel is known and only when the value differs, so a repeated signal causes no further write
// to the configuration.
void AudioChannelManage::onSoundpadAllMuteStatusChanged(bool allMuteStatus)
{
    m_mixer->setSoundPadMute(allMuteStatus, true);
    m_mixer->setSoundPadMute(allMuteStatus, false);
    if (!m_soundPadChannel.channelName.isEmpty() && m_soundPadChannel.allMute != allMuteStatus) {
        m_soundPadChannel.allMute = allMuteStatus;
        m_config->setChannel(m_soundPadChannel.channelName, m_soundPadChannel);
    }
}

// Picks the sound pad's channel out of the list, lays the saved settings over it and sends the
// result to the window. An empty list is ignored and keeps the channels known so far.
void AudioChannelManage::onFxChannelsUpdated(QList<AudioChannelInfo> channelsList)
{
    if (channelsList.isEmpty())
        return;
    m_fxChannels = channelsList;
    for (const AudioChannelInfo& info : channelsList) {
        const QString& name = info.channelName;
        if (name.isEmpty() || !name.contains(QLatin1String("Fx")) || !name.contains(QLatin1String("1")))
            continue;
        // The list's entry supplies the name and whatever is not copied below; for the copied
        // fields the store wins over the defaults that came with the list.
        m_soundPadChannel = info;
        if (m_config->hasChannel(name)) {
            const AudioChannelInfo saved = m_config->channel(name);
            m_soundPadChannel.allMute = saved.allMute;
            m_soundPadChannel.streamGain = saved.streamGain;
            m_soundPadChannel.chatGain = saved.chatGain;
            m_soundPadChannel.streamMute = saved.streamMute;
            m_soundPadChannel.chatMute = saved.chatMute;
            m_soundPadChannel.isLink = saved.isLink;
            m_soundPadChannel.isVisible = saved.isVisible;
            qDebug() << "[allMute][onFxChannelsUpdated] merged saved config: allMute=" << saved.allMute;
        }
        // In modes 1 and 3 the routes are emptied again here, so that a refreshed channel list
        // does not leave the mixer routed while it should not be.
        const int mode = m_config->audioMode();
        if (mode == 1 || mode == 3) {
            onInitSoundPadChannel();
            clearRouteForDawMode();
        }
        QVariantMap map;
        map.insert(QStringLiteral("streamGain"), m_soundPadChannel.streamGain);
        map.insert(QStringLiteral("chatGain"), m_soundPadChannel.chatGain);
        map.insert(QStringLiteral("streamMute"), m_soundPadChannel.streamMute);
        map.insert(QStringLiteral("chatMute"), m_soundPadChannel.chatMute);
        map.insert(QStringLiteral("allMute"), m_soundPadChannel.allMute);
        map.insert(QStringLiteral("isLink"), m_soundPadChannel.isLink);
        qDebug() << "[allMute][onFxChannelsUpdated] soundPadChannel=" << m_soundPadChannel.channelName
                 << "allMute=" << m_soundPadChannel.allMute << "streamMute=" << m_soundPadChannel.streamMute
                 << "chatMute=" << m_soundPadChannel.chatMute;
        emit soundPadChannelInfoUpdated(map);
    }
    emit fxChannelsUpdated(channelsList);
}

void AudioChannelManage::clearRouteForDawMode()
{
    m_mixer->clearRouteForDawMode();
    qInfo("[AudioChannelManage] clearRouteForDawMode: DAW 独占,路由已清空");
}

// Puts the mixer back after DAW mode and rebuilds interface, lists and store from the saved
// configuration. The mixer's own route is restored even when no interface is connected; the rest
// needs one and is skipped.
void AudioChannelManage::reparseCachedDevicesJson()
{
    m_mixer->restoreRouteAfterDawMode();
    if (m_currentDevice.isEmpty())
        return;
    const ahal::ObjectId device = m_query.findConnectedDevice();
    if (device == 0)
        return;

    // These three are read before the reload and written back after it, so the values in effect
    // now win over those loadConfig brings from the file.
    const int headphone = m_config->headphoneStatus();
    const int otg = m_config->otgStatus();
    const bool bind = m_config->asioInfoMap().value(kIsBind, false).toBool();
    // The reload below replaces the store wholesale: unsaved input gains,
    // links and aliases must reach the file first.
    m_config->saveConfig(m_currentDevice);
    m_config->loadConfig(m_currentDevice);
    m_config->setHeadphoneStatus(headphone);
    m_config->setOtgStatus(otg);
    m_asioInfo.insert(kIsBind, bind);
    QVariantMap settings = m_config->asioInfoMap();
    settings.insert(kIsBind, bind);
    m_config->setAsioInfoMap(settings);

    applyStoredRoutes();
    qInfo("[AudioChannelManage] reparseCachedDevicesJson: route restored hp=%d otg=%d", headphone, otg);

    m_hardwareChannels = buildChannelSet(device, ahal::Scope::Input, true);
    m_outputChannels = buildChannelSet(device, ahal::Scope::Output, false);
    saveMissingChannels(m_hardwareChannels);
    saveMissingChannels(m_outputChannels);
    saveMissingChannels(m_virtualChannels);
    saveMissingChannels(m_fxChannels);
    m_config->loadVstStateConfig(m_currentDevice);

    const bool storedBind = m_config->asioInfoMap().value(kIsBind, false).toBool();
    m_asioInfo.insert(kIsBind, storedBind);
    if (storedBind) {
        ChannelSets::bindInputs(m_hardwareChannels, true, m_query.countStreamChannels(device, ahal::Scope::Input));
        m_mixer->setHardwareInputBind(true);
    }
    emit hardwareChannelsUpdated(m_hardwareChannels);
    emit outputChannelsUpdated(m_outputChannels);
    qInfo("[AudioChannelManage] reparseCachedDevicesJson: 通道列表已重建 + 路由已还原");
}

// --- Device information and latency

void AudioChannelManage::rebuildDeviceInfoWithCarryOver(ahal::ObjectId device)
{
    // DeviceInfoMap::build replaces m_asioInfo as a whole, so what only this map remembers (safe
    // mode, pairing, the two aliases and the buffer size) is taken out first and handed back in.
    const bool isSafeMode = m_asioInfo.value(QStringLiteral("isSafeMode"), false).toBool();
    const bool isBind = m_asioInfo.value(kIsBind, false).toBool();
    const QString alias1 = m_asioInfo.value(QStringLiteral("AliasName1")).toString();
    const QString alias2 = m_asioInfo.value(QStringLiteral("AliasName2")).toString();
    const int previousSize = m_asioInfo.value(QStringLiteral("preferredSize"), 0).toInt();
    m_asioInfo = DeviceInfoMap::build(m_query, device, isSafeMode, isBind, alias1, alias2, &m_savedDeviceUid);
    // No size has been chosen yet in this run, so the one that build reports stays.
    if (previousSize <= 0)
        return;
    // Within one run the size chosen last survives a re-enumeration.
    const QVariantList sizes = m_asioInfo.value(QStringLiteral("supportedSizes")).toList();
    // A size chosen earlier stays if the interface still offers it, else the nearest offered one
    // is taken. With 256 chosen before, a list of 64, 128 and 256 and a reported size of 128, the
    // map ends at 256. Only the map changes here; nothing is written to the interface.
    const int kept = sizes.contains(previousSize) ? previousSize : DeviceInfoMap::nearestSize(sizes, previousSize);
    const int built = m_asioInfo.value(QStringLiteral("preferredSize")).toInt();
    m_asioInfo.insert(QStringLiteral("preferredSize"), kept);
    if (kept != built)
        qInfo("[AudioChannelManage] onDeviceChanged: preferredSize %d -> %d (device re-enumerated)", built, kept);
}

// Rebuilds the map on request without carrying the buffer size over: preferredSize is then what
// build reports for the interface. The old map is still read for the arguments, as the assignment
// happens after the call returns.
void AudioChannelManage::onRequestAsioInfoUpdated()
{
    const ahal::ObjectId device = m_query.findConnectedDevice();
    m_asioInfo = DeviceInfoMap::build(m_query, device, m_asioInfo.value(QStringLiteral("isSafeMode"), false).toBool(),
                                      m_asioInfo.value(kIsBind, false).toBool(),
                                      m_asioInfo.value(QStringLiteral("AliasName1")).toString(),
                                      m_asioInfo.value(QStringLiteral("AliasName2")).toString(), &m_savedDeviceUid);
    qInfo("[AudioChannelManage] onRequestAsioInfoUpdated: dev=%u", unsigned(device));
    emit AsioInfoUpdated(m_asioInfo);
}

// The flag lives in m_asioInfo alone; the rebuilds of that map read it out and pass it on, so it
// survives a reconnection within the run.
void AudioChannelManage::setSafeModeStatus(bool bflag)
{
    m_asioInfo.insert(QStringLiteral("isSafeMode"), bflag);
    qInfo("[AudioChannelManage] setSafeModeStatus %d(mac 无 ASIO 安全模式概念,仅记忆状态)", int(bflag));
}

void AudioChannelManage::refreshLatency()
{
    const ahal::ObjectId device = m_query.findConnectedDevice();
    if (device == 0)
        return;
    // The window shows the figures it was last given: the same figures again
    // would tell it nothing.
    const QPair<float, float> latency{m_query.deviceLatencyMs(device, ahal::Scope::Input),
                                      m_query.deviceLatencyMs(device, ahal::Scope::Output)};
    if (latency == m_shownLatency)
        return;
    m_shownLatency = latency;
    emit delayTimeUpdated(latency.first, latency.second);
}

// --- Format

void AudioChannelManage::restoreSavedFormat(double savedRate, int savedSize)
{
    // Runs from a timer, so the interface may have gone since it was scheduled: both its label and
    // its id are checked again.
    if (m_currentDevice.isEmpty())
        return;
    const ahal::ObjectId device = m_query.findConnectedDevice();
    if (device == 0)
        return;
    const double currentRate = m_query.nominalSampleRate(device);
    const int currentSize = int(m_query.bufferFrameSize(device));
    const QVariantList rates = m_asioInfo.value(QStringLiteral("supportedSampleRates")).toList();
    const QVariantList sizes = m_asioInfo.value(QStringLiteral("supportedSizes")).toList();
    // A saved value counts only if the interface offers it, else the current one is the target.
    // With 96000 saved, 44100 and 48000 offered and 48000 running, the target is 48000 and no
    // switch starts. A saved 0 means there is none.
    const double targetRate = savedRate > 0 && DeviceInfoMap::containsRate(rates, savedRate) ? savedRate : currentRate;
    const int targetSize = savedSize > 0 && sizes.contains(savedSize) ? savedSize : currentSize;

    // The buffer size goes first because setCurBufferSize finishes before it returns. The rate
    // switch goes on for several timer steps, and a size set after it would be refused as busy.
    if (targetSize > 0 && targetSize != currentSize) {
        m_silentNextSwitch = true;
        setCurBufferSize(uint(targetSize));
    }
    if (targetRate > 0 && currentRate > 0 && !DeviceInfoMap::sameRate(targetRate, currentRate)) {
        m_silentNextSwitch = true;
        setCurSampleRate(targetRate);
    }
    // The virtual devices follow the interface after every configuration,
    // also when its format did not change.
    if (targetRate > 0)
        syncDriverSampleRate(targetRate);
    if (targetSize > 0)
        syncDriverBufferSize(uint32_t(targetSize));
}

// Writes the rate and, during a switch, notes the device in ownChanges, so that
// noteRateAskedDuringSwitch knows the announcement to come. Going from 48000 to 96000 adds the
// device; writing 96000 where 96000 already runs adds nothing, because a note without an
// announcement would stay behind.
ahal::Status AudioChannelManage::writeNominalRate(ahal::ObjectId device, double rate)
{
    const double before = m_query.nominalSampleRate(device);
    const ahal::Status status = hal().setNominalSampleRate(device, rate);
    // Written while a switch runs, the change is announced back as the
    // switch's own; an unchanged rate is not announced at all.
    if (m_rateSwitch && status == ahal::kNoError && !DeviceInfoMap::sameRate(before, rate))
        m_rateSwitch->ownChanges.push_back(device);
    return status;
}

// Sets the virtual devices that are present to the interface's rate. It goes through
// writeNominalRate so that, during a switch, their announcements are not taken for requests from
// another program.
void AudioChannelManage::syncDriverSampleRate(double rate)
{
    for (const char* uid : kDriverUids) {
        const ahal::ObjectId device = m_query.deviceForUid(QString::fromLatin1(uid));
        if (device == 0)
            continue;
        const ahal::Status status = writeNominalRate(device, rate);
        qInfo("[AudioChannelManage] sync virtual %s rate=%.0f err=%d", uid, rate, int(status));
    }
}

void AudioChannelManage::syncDriverBufferSize(uint32_t size)
{
    for (const char* uid : kDriverUids) {
        const ahal::ObjectId device = m_query.deviceForUid(QString::fromLatin1(uid));
        if (device == 0)
            continue;
        const ahal::Status status = hal().setBufferFrameSize(device, size);
        qInfo("[AudioChannelManage] sync virtual %s buffer=%u err=%d", uid, unsigned(size), int(status));
    }
}

// Starts a switch and returns; the rest follows in rateSwitchChangeHardware,
// rateSwitchRestartCapture and rateSwitchResume, with a timed pause before each, and ends in
// finishRateSwitch. Until then m_rateSwitchBusy stays set and another request for a rate or a
// buffer size is refused.
void AudioChannelManage::setCurSampleRate(double sampleRate)
{
    const bool showToast = !m_silentNextSwitch;
    // Used up before the busy test, so a refused silent restore does not silence the next switch
    // the user asks for.
    m_silentNextSwitch = false;
    bool idle = false;
    // Test and set in one step: only the caller that turns false into true goes on.
    if (!m_rateSwitchBusy.compare_exchange_strong(idle, true)) {
        qInfo("[AudioChannelManage] setCurSampleRate %.0f 被拒绝:上一次切换未完成", sampleRate);
        return;
    }
    emitRateSwitchBusyIfChanged();
    // The chains are suspended and the capture is stopped before the rate changes; resumeInserts
    // takes the chains up again at the end with the rate then in effect.
    m_inserts->suspend();
    LevelEngine::stop();

    m_rateSwitch = std::make_unique<RateSwitch>();
    RateSwitch& sw = *m_rateSwitch;
    sw.rate = sampleRate;
    sw.resultRate = sampleRate;
    sw.showToast = showToast;
    // Read before the two calls that mute both outputs: read after them, both would be true and
    // the outputs would stay muted for good.
    sw.streamMuted = m_mixer->isMasterMuteStream();
    sw.chatMuted = m_mixer->isMasterMuteChat();
    m_mixer->setMasterMute(true, true);
    m_mixer->setMasterMute(true, false);
    sw.dawMode = m_mixer->isDawMode();
    if (sw.dawMode) {
        m_router->stop();
        qInfo("[AudioChannelManage] setCurSampleRate DAW 模式:已停止虚拟设备输出,避免切换杂音");
    }
    qInfo("[AudioChannelManage] setCurSampleRate 已停止输入/输出 rate=%.0f,等待200ms后真正切换", sampleRate);
    sw.device = m_query.findConnectedDevice();
    QTimer::singleShot(m_timings.switchQuietMs, this, [this] { rateSwitchChangeHardware(); });
}

void AudioChannelManage::rateSwitchChangeHardware()
{
    // Valid here because m_rateSwitch is created in setCurSampleRate and given up only in
    // finishRateSwitch. For the same reason finishRateSwitch is the last call of each path: the
    // reference does not outlive it.
    RateSwitch& sw = *m_rateSwitch;
    if (sw.askedMeanwhile && sw.device != 0 && offersRate(sw.device, sw.askedRate)) {
        // Asked for while nothing has been changed yet: the switch goes there
        // instead of changing the hardware twice.
        qInfo("[AudioChannelManage] setCurSampleRate %.0f -> %.0f (切换开始后外部要求)", sw.rate, sw.askedRate);
        // Both rates move together: rate is what gets written, resultRate what the chains and the
        // capture resume at. Clearing askedMeanwhile keeps finishRateSwitch from starting a second
        // switch to the same rate.
        sw.rate = sw.resultRate = sw.askedRate;
        sw.askedMeanwhile = false;
    }
    const double rate = sw.rate;
    qInfo("[AudioChannelManage] setCurSampleRate 200ms到期,真正切换 rate=%.0f", rate);
    // Stays true without an interface: the virtual devices and the map then still take the new
    // rate.
    bool accepted = true;
    if (sw.device != 0) {
        const ahal::Status status = writeNominalRate(sw.device, rate);
        qInfo("[AudioChannelManage] setCurSampleRate %.0f -> 硬件 err=%d", rate, int(status));
        accepted = status == ahal::kNoError;
    }
    if (!accepted) {
        // Everything stays at the rate the interface still runs at; the
        // paths are brought back all the same.
        sw.error = tr("The interface did not accept the sample rate %1 Hz.").arg(rate, 0, 'f', 0);
        // Taken from the mixer, which has not been given the new rate yet. If it ran at 48000 and
        // 192000 was refused, the switch ends at 48000, and neither the virtual devices nor the
        // saved settings change.
        sw.resultRate = m_mixer->sampleRate();
        qWarning("[AudioChannelManage] setCurSampleRate %.0f: 硬件拒绝,保持 %.0f", rate, sw.resultRate);
    } else {
        syncDriverSampleRate(rate);
        const QVariantList sizes = DeviceInfoMap::supportedBufferSizes(rate);
        m_asioInfo.insert(QStringLiteral("currentSampleRate"), rate);
        m_asioInfo.insert(QStringLiteral("supportedSizes"), sizes);
        m_asioInfo.insert(QStringLiteral("supportedSizesCount"), qlonglong(sizes.size()));
        const int old = m_asioInfo.value(QStringLiteral("preferredSize")).toInt();
        qInfo("[AudioChannelManage] setCurSampleRate %.0f: oldSize=%d sizes=%s", rate, old,
              qUtf8Printable(joined(sizes)));
        // The list of sizes depends on the rate, so the present size may have dropped out of it.
        // With 64 in use and a new list of 128 and 256, nearestSize picks from that list; with an
        // empty list the present size is kept.
        int size = old;
        if (!sizes.contains(old) && !sizes.isEmpty()) {
            size = DeviceInfoMap::nearestSize(sizes, old);
            qInfo("[AudioChannelManage] setCurSampleRate %.0f: buffer size %d -> %d (不在新列表中,自动选最近值)", rate,
                  old, size);
        }
        bool sizeAccepted = true;
        if (sw.device != 0) {
            const ahal::Status status = hal().setBufferFrameSize(sw.device, uint32_t(size));
            qInfo("[AudioChannelManage] setCurSampleRate %.0f: 写硬件 buffer %u -> err=%d", rate, unsigned(size),
                  int(status));
            sizeAccepted = status == ahal::kNoError;
            if (sizeAccepted)
                syncDriverBufferSize(uint32_t(size));
        }
        // A refused size does not undo the rate. The map keeps the old preferredSize, the size is
        // not saved, and the switch goes on with an error to report at its end, while the new rate
        // is still saved below.
        if (sizeAccepted) {
            m_asioInfo.insert(QStringLiteral("preferredSize"), size);
        } else {
            sw.error = tr("The interface did not accept the buffer size %1.").arg(size);
            qWarning("[AudioChannelManage] setCurSampleRate %.0f: 硬件拒绝 buffer %d,保持 %d", rate, size, old);
        }
        m_savedDeviceUid = m_query.deviceUid(m_query.findConnectedDevice());
        if (sizeAccepted)
            FormatSettings::savePreferredSize(m_savedDeviceUid, size);
        FormatSettings::saveSampleRate(m_savedDeviceUid, rate);
    }
    // Also after a refusal: the settings panel shows what is in effect.
    emit AsioInfoUpdated(m_asioInfo);
    // The mixer follows only when the interface took the rate; after a refusal it keeps the one
    // that resultRate was read from.
    if (sw.device != 0 && accepted)
        m_mixer->setSampleRate(rate);

    if (sw.device != 0 && !m_currentDevice.isEmpty()) {
        QTimer::singleShot(m_timings.switchSettleMs, this, [this] { rateSwitchRestartCapture(); });
        return;
    }
    // Nothing to capture from: the paths come back at once, without a message.
    restoreSwitchMutes();
    if (sw.dawMode) {
        m_router->resetBuffers();
        m_router->start();
        qInfo("[AudioChannelManage] setCurSampleRate DAW 模式:已刷新缓冲并重启虚拟设备输出(无设备路径)");
    }
    resumeInserts(sw.resultRate);
    finishRateSwitch(false);
}

// Runs once the hardware has had time to settle. It hands the emptying of the rings to the thread
// pool, and the chain goes on in rateSwitchResume when the pool task has posted back.
void AudioChannelManage::rateSwitchRestartCapture()
{
    RateSwitch& sw = *m_rateSwitch;
    qInfo("[AudioChannelManage] setCurSampleRate 硬件切换完成,重启电平引擎 rate=%.0f", sw.resultRate);
    sw.inputChannels = m_query.countStreamChannels(sw.device, ahal::Scope::Input);

    // Emptying the taps' rings may wait on the mixer's control locks: off
    // the main thread. The task touches only the mixer, which outlives it
    // (the destructor waits for the task), and comes back through the
    // listener context, which drops the call once this object is gone.
    TapMixer* mixer = m_mixer;
    HalListenerContext* context = m_listenerContext;
    std::shared_ptr<PoolTasks> tasks = m_poolTasks;
    const ahal::ObjectId device = sw.device;
    const int inputChannels = sw.inputChannels;
    const double rate = sw.resultRate;
    {
        // Counted here and not inside the task: a task still waiting in the pool's queue would
        // otherwise be invisible, and the destructor could finish while the task had yet to use
        // the mixer.
        std::lock_guard<std::mutex> lock(tasks->mutex);
        ++tasks->running;
    }
    QThreadPool::globalInstance()->start([mixer, context, tasks, device, inputChannels, rate] {
        qInfo("[AudioChannelManage] setCurSampleRate 后台开始 levelEngineStart dev=%u inCh=%d", unsigned(device),
              inputChannels);
        mixer->resetTapRingBuffers();
        qInfo("[AudioChannelManage] setCurSampleRate levelEngineStart+reset完成 rate=%.0f (输出已静音,1s后恢复)", rate);
        // Posted before the count goes down, so the task is done with the mixer and the context
        // once the destructor sees zero. The timer is started inside the posted call, on the
        // object's side, and not on the pool's thread.
        context->post([](QObject* target) {
            auto* self = static_cast<AudioChannelManage*>(target);
            QTimer::singleShot(self->m_timings.switchMutedMs, self, [self] { self->rateSwitchResume(); });
        });
        {
            std::lock_guard<std::mutex> lock(tasks->mutex);
            --tasks->running;
        }
        // Called after the lock is released; the task's own shared_ptr keeps the condition
        // variable alive even if the waiting destructor has already returned.
        tasks->idle.notify_all();
    });
}

// Brings the sound back: capture first, then the mutes, the router and the chains. The capture has
// to start before resumeInserts, which asks it for its rate.
void AudioChannelManage::rateSwitchResume()
{
    RateSwitch& sw = *m_rateSwitch;
    // The interface as it is now: it may have gone, come back under another
    // id or been rebound since the switch began.
    if (!m_currentDevice.isEmpty()) {
        const ahal::ObjectId device = m_query.findConnectedDevice();
        if (device != 0)
            startLevelEngine(device, m_query.countStreamChannels(device, ahal::Scope::Input));
    }
    qInfo("[AudioChannelManage] setCurSampleRate 1s到期 当前mute stream=%d chat=%d → 恢复为 stream=%d chat=%d",
          int(m_mixer->isMasterMuteStream()), int(m_mixer->isMasterMuteChat()), int(sw.streamMuted),
          int(sw.chatMuted));
    restoreSwitchMutes();
    if (sw.dawMode) {
        // Emptied before the start, so that the virtual devices do not first play what was
        // buffered before the switch.
        m_router->resetBuffers();
        m_router->start();
        qInfo("[AudioChannelManage] setCurSampleRate DAW 模式:已刷新缓冲并重启虚拟设备输出");
    }
    resumeInserts(sw.resultRate);
    qInfo("[AudioChannelManage] setCurSampleRate 输出已恢复 rate=%.0f", sw.resultRate);
    finishRateSwitch(true);
}

void AudioChannelManage::resumeInserts(double switchRate)
{
    // The capture hands its rate to the chains when it starts, and its
    // cycles carry that rate: the interface may have come back at another
    // rate than the switch's (gone and back, re-enumerated) while the
    // chains were suspended, and chains resumed at the switch's would pass
    // every cycle through.
    const double captureRate = LevelEngine::sampleRate();
    // For example, if the switch went to 96000 but the capture started at 48000, the chains resume
    // at 48000. A capture that reports no rate leaves the switch's own.
    m_inserts->resume(captureRate > 0 ? captureRate : switchRate);
}

void AudioChannelManage::restoreSwitchMutes()
{
    m_mixer->setMasterMute(m_rateSwitch->streamMuted, true);
    m_mixer->setMasterMute(m_rateSwitch->chatMuted, false);
}

// Takes the switch's state out of the member first, then frees the busy flag, and only then looks
// at a rate asked for meanwhile: followLastAskedRate may start the next switch, which needs the
// flag free and m_rateSwitch for itself. With showMessage false only an error is told.
void AudioChannelManage::finishRateSwitch(bool showMessage)
{
    const std::unique_ptr<RateSwitch> sw = std::move(m_rateSwitch);
    releaseRateSwitchBusy();
    if (showMessage || !sw->error.isEmpty())
        showSwitchResult(showMessage && sw->showToast, sw->error);
    if (sw->askedMeanwhile)
        followLastAskedRate(sw->askedRate);
}

// Compares through sameRate and not with ==, since rates are floating-point. An interface that
// lists no rates offers none.
bool AudioChannelManage::offersRate(ahal::ObjectId device, double rate) const
{
    for (double offered : m_query.availableSampleRates(device))
        if (DeviceInfoMap::sameRate(offered, rate))
            return true;
    return false;
}

// Decides whether an announcement during a switch is the echo of the switch's own write or a
// request from another program. Say the switch wrote 96000 to device 7: its first announcement of
// 96000 removes the note and is ignored. A second one of 96000, or a first one of 44100, is kept
// as asked for.
void AudioChannelManage::noteRateAskedDuringSwitch(ahal::ObjectId object, double rate)
{
    RateSwitch& sw = *m_rateSwitch;
    // The device's first announcement after the switch's write settles that
    // write, whatever it carries: a write another program overtook before it
    // took effect is never announced, and a note left waiting for it would
    // take that program's next request for the switch's rate as the switch's
    // own.
    const auto own = std::find(sw.ownChanges.begin(), sw.ownChanges.end(), object);
    const bool wasWritten = own != sw.ownChanges.end();
    if (wasWritten)
        sw.ownChanges.erase(own);
    if (wasWritten && DeviceInfoMap::sameRate(rate, sw.rate)) {
        qInfo("[AudioChannelManage] 外部采样率变更 %.0f 被忽略:软件切换进行中", rate);
        return;
    }
    sw.askedMeanwhile = true;
    sw.askedRate = rate;
    qInfo("[AudioChannelManage] 外部采样率变更 %.0f 在切换进行中到达,切换结束后再对齐", rate);
}

// Called after a switch in which another program asked for a rate. If the interface lacks that
// rate, the virtual devices are set back to the interface's; if everything already runs at it,
// nothing happens; otherwise another switch follows.
void AudioChannelManage::followLastAskedRate(double rate)
{
    const ahal::ObjectId device = m_query.findConnectedDevice();
    if (device == 0 || m_currentDevice.isEmpty())
        return;
    const double deviceRate = m_query.nominalSampleRate(device);
    if (!offersRate(device, rate)) {
        // Only a virtual device can have been set to a rate the interface
        // lacks: the virtual devices follow the interface again.
        const double restore = deviceRate > 0 ? deviceRate : 48000;
        // Only virtual devices that differ from the interface are written. If the interface's rate
        // cannot be read, 48000 stands in for it.
        for (const char* uid : kDriverUids) {
            const ahal::ObjectId driver = m_query.deviceForUid(QString::fromLatin1(uid));
            if (driver == 0 || DeviceInfoMap::sameRate(m_query.nominalSampleRate(driver), restore))
                continue;
            qInfo("[AudioChannelManage] 虚拟驱动 %s 采样率被外部改为 %.0f(设备不支持),恢复为 %.0f", uid, rate, restore);
            const ahal::Status status = hal().setNominalSampleRate(driver, restore);
            qInfo("[AudioChannelManage] 已恢复虚拟 %s 采样率 -> %.0f err=%d", uid, restore, int(status));
        }
        return;
    }
    // True only if the interface, the mixer and each virtual device present run at the rate; one
    // that differs is enough for another switch. With all at 96000 except one virtual device at
    // 48000, the switch to 96000 runs again and aligns it.
    bool together = deviceRate > 0 && DeviceInfoMap::sameRate(deviceRate, rate)
                    && DeviceInfoMap::sameRate(m_mixer->sampleRate(), rate);
    for (const char* uid : kDriverUids) {
        const ahal::ObjectId driver = m_query.deviceForUid(QString::fromLatin1(uid));
        if (driver != 0)
            together = together && DeviceInfoMap::sameRate(m_query.nominalSampleRate(driver), rate);
    }
    if (together)
        return;
    qInfo("[AudioChannelManage] 切换结束后设备采样率不一致(接口 %.0f) → 再切换到最后要求的 %.0f", deviceRate, rate);
    // As for a change from outside: the settings panel learns the rate and
    // asks for the switch; without it, the switch is started here.
    emit curSampleRateUpdated(float(rate));
    // A slot that the signal reached directly may already have started the switch; the flag is
    // then set and a second start is left out.
    if (!m_rateSwitchBusy.load())
        setCurSampleRate(rate);
}

void AudioChannelManage::showSwitchResult(bool showToast, const QString& error)
{
    // A refusal is always told; success only when the switch was asked for
    // by the user.
    if (!error.isEmpty()) {
        qInfo("[AudioChannelManage] toast: '%s'", qUtf8Printable(error));
        emit sendMessage(QStringLiteral("error"), error);
        return;
    }
    if (!showToast)
        return;
    const QString text = tr("Applied successfully!");
    qInfo("[AudioChannelManage] toast: '%s'", qUtf8Printable(text));
    emit sendMessage(QStringLiteral("success"), text);
}

// Clears the flag at once but announces it through the event loop. If the next switch starts
// before that, the queued call finds the flag set again and equal to the last value sent, so the
// window sees one unbroken busy period and no flicker.
void AudioChannelManage::releaseRateSwitchBusy()
{
    if (m_rateSwitchBusy.exchange(false))
        QMetaObject::invokeMethod(this, [this] { emitRateSwitchBusyIfChanged(); }, Qt::QueuedConnection);
}

// Sends the state only when it differs from the one last sent, so listeners get strictly
// alternating values however often this is called.
void AudioChannelManage::emitRateSwitchBusyIfChanged()
{
    const bool busy = m_rateSwitchBusy.load();
    if (busy == m_lastEmittedBusy)
        return;
    m_lastEmittedBusy = busy;
    emit rateSwitchBusyChanged(busy);
}

// Changes the size in one go, without the muting and the pauses of a rate switch. It shares that
// switch's busy flag, so the two cannot overlap, and frees it before returning.
void AudioChannelManage::setCurBufferSize(uint bufferSize)
{
    const bool showToast = !m_silentNextSwitch;
    m_silentNextSwitch = false;
    bool idle = false;
    if (!m_rateSwitchBusy.compare_exchange_strong(idle, true)) {
        qInfo("[AudioChannelManage] setCurBufferSize %u 被拒绝:上一次切换未完成", bufferSize);
        return;
    }
    emitRateSwitchBusyIfChanged();
    const ahal::ObjectId device = m_query.findConnectedDevice();
    // Stays at no error without an interface: the virtual devices and the map then still take the
    // size.
    ahal::Status status = ahal::kNoError;
    if (device != 0) {
        status = hal().setBufferFrameSize(device, uint32_t(bufferSize));
        qInfo("[AudioChannelManage] setCurBufferSize %u -> 硬件 err=%d", bufferSize, int(status));
    }
    QString error;
    if (status != ahal::kNoError) {
        // The size in effect stays everywhere.
        error = tr("The interface did not accept the buffer size %1.").arg(bufferSize);
    } else {
        syncDriverBufferSize(uint32_t(bufferSize));
        m_asioInfo.insert(QStringLiteral("preferredSize"), int(bufferSize));
        m_savedDeviceUid = m_query.deviceUid(m_query.findConnectedDevice());
        FormatSettings::savePreferredSize(m_savedDeviceUid, int(bufferSize));
    }
    releaseRateSwitchBusy();
    showSwitchResult(showToast, error);
}

// Sorts out a rate announced by the interface or a virtual device and, if it is a real request,
// passes it to the settings panel, which starts the switch. Objects that are neither are ignored.
void AudioChannelManage::handleExternalRateChange(ahal::ObjectId object, double rate)
{
    const ahal::ObjectId device = m_query.findConnectedDevice();
    const bool isDevice = device != 0 && device == object;
    const char* driverUid = nullptr;
    if (!isDevice) {
        for (const char* uid : kDriverUids) {
            if (m_query.deviceForUid(QString::fromLatin1(uid)) == object) {
                driverUid = uid;
                break;
            }
        }
        if (!driverUid)
            return;
    }
    if (m_rateSwitchBusy.load()) {
        // Not lost: the switch aligns every device with it when it ends.
        if (m_rateSwitch)
            noteRateAskedDuringSwitch(object, rate);
        else
            qInfo("[AudioChannelManage] 外部采样率变更 %.0f 被忽略:软件切换进行中", rate);
        return;
    }
    // A later change has overtaken this one; its own notification follows.
    const double objectRate = m_query.nominalSampleRate(object);
    if (objectRate > 0 && !DeviceInfoMap::sameRate(objectRate, rate)) {
        qInfo("[AudioChannelManage] outside rate change %.0f is stale (now %.0f), dropped", rate, objectRate);
        return;
    }
    const double deviceRate = m_query.nominalSampleRate(device);
    if (isDevice) {
        // The interface and the mixer already agree, as after a switch of our own: nothing is left
        // to align. If the mixer still runs at 48000 while the interface says 96000, the request
        // goes on.
        const double mixerRate = m_mixer->sampleRate();
        if (deviceRate > 0 && DeviceInfoMap::sameRate(deviceRate, rate) && mixerRate > 0
            && DeviceInfoMap::sameRate(mixerRate, rate))
            return;
    } else {
        if (device == 0)
            return;
        // The virtual device has only come to the interface's rate. This also ends the round that
        // a restore below sets off: the restored rate is announced in turn and stops here.
        if (deviceRate > 0 && DeviceInfoMap::sameRate(deviceRate, rate))
            return;
        if (!offersRate(device, rate)) {
            // The interface cannot follow, so the virtual device is set back to the interface's
            // rate, or to 48000 if that cannot be read.
            const double restore = deviceRate > 0 ? deviceRate : 48000;
            qInfo("[AudioChannelManage] 虚拟驱动 %s 采样率被外部改为 %.0f(设备不支持),恢复为 %.0f", driverUid, rate,
                  restore);
            const ahal::Status status = hal().setNominalSampleRate(object, restore);
            qInfo("[AudioChannelManage] 已恢复虚拟 %s 采样率 -> %.0f err=%d", driverUid, restore, int(status));
            return;
        }
    }
    qInfo("[AudioChannelManage] 检测到外部采样率变更 %.0f (设备=%d 虚拟驱动=%s) → UI 切换采样率流程", rate,
          int(isDevice), driverUid ? driverUid : "-");
    emit curSampleRateUpdated(float(rate));
}

void AudioChannelManage::meterPoll()
{
    // Both sources live on the stack and the silent one is built on the mixer's, so the reference
    // chosen below is good only within this call. The cast gives the two branches of the choice
    // their common base type.
    MeterPoll::MixerSource mixer(*m_mixer);
    MeterPoll::SilencedSource silenced(mixer);
    // Without the interface nothing is played or recorded: whatever the
    // mixer still measures (an application it captures) is not shown.
    MeterPoll::Source& source = m_currentDevice.isEmpty() ? static_cast<MeterPoll::Source&>(silenced) : mixer;
    const MeterPoll::Reading reading = m_meterPoll->poll(source);
    // When the rest gate says no, the whole round is skipped: the window gets the levels of one
    // poll together or not at all.
    if (!m_meterRest.shouldEmit(MeterPoll::isSilent(reading)))
        return;
    for (const MeterPoll::Level& level : reading.applications)
        emit virtualLevelUpdated(level.channel, level.left, level.right);
    emit outputLevelUpdated(reading.stream.channel, reading.stream.left, reading.stream.right);
    emit outputLevelUpdated(reading.chat.channel, reading.chat.left, reading.chat.right);
    emit soundPadLevelUpdated(reading.soundPadLeft, reading.soundPadRight);
}

// Sets the meters to zero by name. The rows are built from a null buffer of length 0, only to
// learn which names the window shows, and zeros are sent whatever they hold.
void AudioChannelManage::emptyMeters()
{
    // The capture has stopped: its last levels would stay on the meters.
    for (const LevelRows::Row& row : LevelRows::hardware(nullptr, 0, channelNamesOf(m_hardwareChannels), {}, {}))
        emit hardwareLevelUpdated(row.name, 0, 0);
    for (const LevelRows::Row& row : LevelRows::effectsReturns(nullptr, 0))
        emit fxLevelUpdated(row.name, 0, 0);
    // Forgets the levels remembered from earlier polls, then polls once at once and does not wait
    // for the timer. With m_currentDevice already empty that poll reads the silent source.
    m_meterPoll->reset();
    meterPoll();
}

// --- Processing on and off, shutdown

void AudioChannelManage::setAudioProcessingEnabled(bool enabled)
{
    // The two directions run in opposite order: switching off ends the capture before the mixer,
    // switching on starts the mixer before the capture. Without an interface only the mixer is
    // started; the capture comes with the next configureDevice.
    if (!enabled) {
        qInfo("[AudioChannelManage] setAudioProcessingEnabled(false) —— 停止所有音频处理");
        LevelEngine::stop();
        m_mixer->shutdown();
        emit closeOtgMonitor(true);
        qInfo("[AudioChannelManage] 所有音频处理已停止");
        return;
    }
    qInfo("[AudioChannelManage] setAudioProcessingEnabled(true) —— 重启所有音频处理");
    m_mixer->startup();
    const ahal::ObjectId device = m_query.findConnectedDevice();
    if (device == 0)
        return;
    const int inputChannels = m_query.countStreamChannels(device, ahal::Scope::Input);
    startLevelEngine(device, inputChannels);
    qInfo("[AudioChannelManage] 电平引擎已重启, dev=%u inCh=%d", unsigned(device), inputChannels);
}

// Reached both from the shutdown actions and from the quit filter set up in main.cpp, so it has to
// stand being called more than once. The queue is flushed last, so that what slots directly
// connected to the signal put into it goes out too.
void AudioChannelManage::shutdown()
{
    emit closeOtgMonitor(true);
    LevelEngine::stop();
    if (Portwire::KelvoHIDManager* manager = Portwire::KelvoHIDManager::instance())
        manager->flushSendQueue(400);
}

void AudioChannelManage::onCloseMicMonitor(bool isOpen)
{
    emit closeMicMonitor(isOpen);
}

// --- Slots kept for their connections; they do nothing

void AudioChannelManage::setChannelVstState(QString, bool) {}
void AudioChannelManage::onMessage(QString, QString) {}
void AudioChannelManage::onDevicePidChanged(int) {}
void AudioChannelManage::onHardwareChannelsUpdated(QList<AudioChannelInfo>) {}
void AudioChannelManage::onVirtualChannelsUpdated(QList<AudioChannelInfo>) {}
void AudioChannelManage::onOutputChannelsUpdated(QList<AudioChannelInfo>) {}
void AudioChannelManage::onLevelUpdated(QString, double, double) {}
void AudioChannelManage::onAsioInfoUpdated(QVariantMap) {}
void AudioChannelManage::onDelayTimeUpdated(float, float) {}
void AudioChannelManage::onInitSoundPadChannel() {}
