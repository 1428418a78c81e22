// The relay between the embedded panel and sound pad and the mixer control:
// their requests out as this object's signals, the mixer's state back in,
// and the handling of a change of the connected interface.

#include "WidgetContainer.h"

#include "firmware/FirmwareReplyGate.h"

#include "ConfigManager.h"
#include "MacAudioRecorder.h"
#include "SettingsStore.h"

#include "flashkit/FirmwareUpgradeWidget.h"
#include "outside/panelkit.h"
#include "portwire/KelvoHIDManager.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>

using Portwire::KelvoHIDManager;

namespace {

int volumeOf(const QVariant& value)
{
    return std::clamp(value.toInt(), 0, 100);
}

// The KT40 series ("KT40 Lite", "KT40 Live") is not set up over HID here.
bool isKt40Series(const QString& label)
{
    return label.contains(QLatin1String("KT40"), Qt::CaseInsensitive);
}

// Registers written to a newly connected interface, each set to 0.
constexpr unsigned short kStartupRegisters[] = {0x2030, 0x20D7, 0x20D8};

} // namespace

void WidgetContainer::onSafeModeStatusChanged(bool status)
{
    emit safeModeStatusChanged(status);
}

void WidgetContainer::onASIOLatencyStatusChanged(bool isVisible)
{
    emit asioDelayTimeVisible(isVisible);
}

void WidgetContainer::onCurrentSampleChanged(double curSample)
{
    emit currentSampleChanged(curSample);
}

void WidgetContainer::onCurrentBufferSizeChanged(int curBufferSize)
{
    emit currentBufferSizeChanged(curBufferSize);
}

void WidgetContainer::onStereoBindStatusChanged(bool isBind)
{
    emit stereoBindStatusChanged(isBind);
}

void WidgetContainer::onStreamVolumeChanged(int value)
{
    emit streamVolumeChanged(value);
}

void WidgetContainer::onChatVolumeChanged(int value)
{
    emit chatVolumeChanged(value);
}

void WidgetContainer::onStreamStatusChanged(bool streamStatus)
{
    emit streamMuteStatusChanged(streamStatus);
}

void WidgetContainer::onChatStatusChanged(bool chatStatus)
{
    emit chatMuteStatusChanged(chatStatus);
}

void WidgetContainer::onAllMuteStatusChanged(bool isMuted)
{
    qDebug() << "[allMute][WidgetContainer::onAllMuteStatusChanged] isMuted=" << isMuted
             << "(relaying to AudioChannelManage)";
    emit allMuteStatusChanged(isMuted);
}

void WidgetContainer::onPresetDialogOpening()
{
    closeOtherPopups(SoundPadPresetDialog);
}

void WidgetContainer::onPresetDialogClosed()
{
    qDebug() << "[WidgetContainer] PresetDialog closed";
}

void WidgetContainer::onSoundPadLevelUpdated(double leftLevel, double rightLevel)
{
    if (!m_soundPad)
        return;
    m_soundPad->setLeftLevel(leftLevel);
    m_soundPad->setRightLevel(rightLevel);
}

void WidgetContainer::onSoundPadChannelInfoUpdated(const QVariantMap& map)
{
    m_soundPadMap = map;
    if (!m_soundPad || map.isEmpty())
        return;
    const bool allMute = map.value(QStringLiteral("allMute")).toBool();
    qDebug() << "[allMute][onSoundPadChannelInfoUpdated] allMute=" << allMute
             << "streamMute=" << map.value(QStringLiteral("streamMute")).toBool()
             << "chatMute=" << map.value(QStringLiteral("chatMute")).toBool();
    const bool isLink = map.value(QStringLiteral("isLink")).toBool();
    // The link is off while both volumes are set, or setting one would move
    // the other.
    m_soundPad->setVolumeLinkStatus(false);
    m_soundPad->setStreamVolume(volumeOf(map.value(QStringLiteral("streamGain"))));
    m_soundPad->setChatVolume(volumeOf(map.value(QStringLiteral("chatGain"))));
    m_soundPad->setStreamStatus(map.value(QStringLiteral("streamMute")).toBool());
    m_soundPad->setChatStatus(map.value(QStringLiteral("chatMute")).toBool());
    m_soundPad->setSoundMuteStatus(allMute);
    m_soundPad->setVolumeLinkStatus(isLink);
}

void WidgetContainer::applySoundPadStartValues()
{
    if (!m_soundPadMap.isEmpty()) {
        qDebug() << "[allMute][initSoundPadWidget] soundPadMap non-empty, restoring allMute from map";
        const QVariantMap map = m_soundPadMap;
        onSoundPadChannelInfoUpdated(map);
        return;
    }
    QSettings settings = SettingsStore::open();
    const bool soundMute = settings.value(QStringLiteral("ui/sound_mute"), false).toBool();
    qDebug() << "[allMute][initSoundPadWidget] soundPadMap empty (macOS path), QSettings sound_mute=" << soundMute
             << "-- NOTE: allMute NOT restored to SoundPad widget/TapMixer here";
    const int stream = volumeOf(settings.value(QStringLiteral("ui/stream_volume"), 45));
    const int chat = volumeOf(settings.value(QStringLiteral("ui/chat_volume"), 65));
    emit streamVolumeChanged(stream);
    emit chatVolumeChanged(chat);
}

void WidgetContainer::onAsionInfoUpdated(const QVariantMap& asioInfo)
{
    m_asioInfo = asioInfo;
    if (m_knownFirmwarePending && !asioInfo.isEmpty())
        showKnownFirmware();
    if (!m_settingWidget || asioInfo.isEmpty())
        return;
    m_settingWidget->setASIOInfo(asioInfo);
    emit asioDelayTimeVisible(asioInfo.value(QStringLiteral("isShowDelayTime")).toBool());
}

void WidgetContainer::onCloseMicMonitor(bool isOpen)
{
    if (m_settingWidget)
        m_settingWidget->closeMicMonitor(isOpen);
}

void WidgetContainer::onCloseOtgMonitor(bool isOpen)
{
    if (!m_settingWidget)
        return;
    const short volume = isOpen ? 100 : 0;
    m_settingWidget->setOTGMonitorVol(volume);
    m_settingWidget->setMic2OTGRecVol(volume);
}

void WidgetContainer::onRateSwitchBusyChanged(bool busy)
{
    if (m_settingWidget)
        m_settingWidget->setRateSwitchBusy(busy);
}

void WidgetContainer::onDevicePidUpdated(int pid)
{
    Q_UNUSED(pid)
}

void WidgetContainer::applyExitMobileOperations()
{
    if (!m_settingWidget) {
        qWarning() << "WidgetContainer::applyExitMobileOperations skipped: settingWidget is null.";
        return;
    }
    m_settingWidget->closeMicMonitor(true);
    m_settingWidget->setOTGMonitorVol(100);
    m_settingWidget->setMic2OTGRecVol(100);
}

void WidgetContainer::pushStereoRecordingState()
{
    if (!m_settingWidget)
        return;
    const MacAudioRecorder& recorder = MacAudioRecorder::shared();
    const bool recording12 = recorder.isRecording(1) || recorder.isRecording(2);
    const bool recording34 = recorder.isRecording(3) || recorder.isRecording(4);
    m_settingWidget->setStereoRecordingState(recording12);
    m_settingWidget->setStereoRecordingStateR4(recording12, recording34);
}

bool WidgetContainer::readsVersionOverHid() const
{
    return !m_deviceName.isEmpty() && !isKt40Series(m_deviceName);
}

void WidgetContainer::resetFirmwareState()
{
    m_currentFirmwareVersion.clear();
    m_firmwareUpdateAvailable = false;
    // The interface may leave to be flashed by the offline tool, and come
    // back running other firmware.
    if (m_firmwareMayChangeOutside) {
        qDebug() << "[Firmware] interface changed after the offline upgrade tool was opened: known firmware versions "
                    "forgotten";
        m_knownFirmware.clear();
        m_firmwareMayChangeOutside = false;
    }
    // A KT40 interface's versions are read by the firmware dialog once it
    // has connected to it, which may come after its device information: plugged
    // in again, it shows the version it had until the read answers.
    m_knownFirmwarePending = !m_deviceName.isEmpty() && !readsVersionOverHid();
    setProperty("macDevicePcFirmwareVer", QString());
    setProperty("macDeviceOtgFirmwareVer", QString());
    setProperty("macNetworkVerFetched", false);
    setProperty("macNetworkPcFirmwareVer", QString());
    // A server answer still on its way belongs to the connection before.
    ++m_firmwareConnection;
    // So does a device reply to a read queued until now: the interface's
    // version of before, or of another interface.
    if (readsVersionOverHid())
        m_replyGate->close();
    else
        m_replyGate->open();
    emit firmwareVersionChanged(QString(), false);
}

WidgetContainer::FirmwareReports WidgetContainer::firmwareReports() const
{
    return {property("macDevicePcFirmwareVer").toString(), property("macDeviceOtgFirmwareVer").toString(),
            m_currentFirmwareVersion, m_firmwareUpdateAvailable};
}

void WidgetContainer::takeFirmwareReports(const FirmwareReports& reports)
{
    if (reports.pc.isEmpty() && reports.otg.isEmpty() && reports.shown.isEmpty())
        return;
    qDebug() << "[Firmware] versions reported before the interface was named are its own: PC" << reports.pc
             << "OTG" << reports.otg;
    if (!reports.otg.isEmpty())
        onOtgFirmwareVersion(reports.otg);
    // The panel's report is compared with the server again, for this
    // connection; the dialog's message alone is shown as it came.
    if (!reports.pc.isEmpty())
        onPcFirmwareVersion(reports.pc);
    else if (!reports.shown.isEmpty())
        onFirmwareVersionChanged(reports.shown, reports.update);
}

void WidgetContainer::waitForReconnectThenQuery()
{
    setProperty("firmwareWaitReconnect", true);
    if (property("firmwareWaitReconnectConnected").toBool())
        return;
    connect(KelvoHIDManager::instance(), &KelvoHIDManager::hidConnectFinished, this, [this](bool ok) {
        if (!property("firmwareWaitReconnect").toBool() || !ok)
            return;
        setProperty("firmwareWaitReconnect", false);
        QTimer::singleShot(0, this, &WidgetContainer::initFirmwareVersionQuery);
    });
    setProperty("firmwareWaitReconnectConnected", true);
}

void WidgetContainer::onConnectDeviceChanged(const QString& deviceName)
{
    if (deviceName == m_deviceName) {
        if (deviceName.isEmpty())
            return;
        // The same interface came back.
        resetFirmwareState();
        if (KelvoHIDManager::instance()->getConnected())
            QTimer::singleShot(0, this, &WidgetContainer::initFirmwareVersionQuery);
        else
            waitForReconnectThenQuery();
        return;
    }

    // Reports that came before the first interface was named answer for it
    // (reportIsCurrent): on a busy machine the firmware dialog can read a
    // KT40 interface's version as it connects, before the mixer names it.
    const FirmwareReports early =
        m_deviceName.isEmpty() && !m_interfaceLeft ? firmwareReports() : FirmwareReports();
    m_deviceName = deviceName;
    m_interfaceLeft = deviceName.isEmpty();
    restoreSoundPadVisibleFromConfig();
    m_deviceModel = deviceName.contains(QLatin1String("R1")) ? 0 : 1;
    qDebug() << "[Diag] Device Connected:" << deviceName << "| Model:" << m_deviceModel;
    resetFirmwareState();

    if (deviceName.isEmpty()) {
        if (m_settingWidget)
            setSettingVisible(false);
        stopFirmwareTimers();
        setProperty("firmwareWaitReconnect", false);
        return;
    }

    if (m_settingWidget) {
        m_settingWidget->setDeviceName(deviceName);
        m_settingWidget->setDeviceModel(static_cast<Panelkit::DeviceModel>(m_deviceModel));
    }
    if (isKt40Series(deviceName)) {
        qDebug() << "[HID] TB 系列设备检测到,跳过 HID 初始化";
        // Nothing reads it again: what it reported stays its own.
        takeFirmwareReports(early);
        return;
    }
    if (ConfigManager::instance()->audioMode() != 3) {
        KelvoHIDManager* hid = KelvoHIDManager::instance();
        for (unsigned short address : kStartupRegisters)
            hid->DC_AddSendData(ControlMessages::getInstance().sendRandomMessage(address, 0));
    }
    if (m_upgradeWidget)
        m_upgradeWidget->setDeviceModel(static_cast<Flashkit::DeviceModel>(m_deviceModel));
    initFirmwareVersionQuery();
}
