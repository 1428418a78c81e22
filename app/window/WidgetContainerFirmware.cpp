// The firmware version of the connected interface: read over HID (the reply
// reaches the settings panel, which reports it), compared with the newest
// version on the firmware server, remembered per device and shown.

#include "WidgetContainer.h"

#include "firmware/DottedVersion.h"
#include "firmware/FirmwareReplyGate.h"
#include "firmware/FirmwareServerAddress.h"
#include "firmware/FirmwareServerQuery.h"
#include "firmware/FirmwareVersionStore.h"

#include "flashkit/FirmwareUpgradeWidget.h"
#include "outside/panelkit.h"
#include "portwire/DeviceFrame.h"
#include "portwire/KelvoHIDManager.h"

#include <QDateTime>
#include <QDebug>
#include <QNetworkAccessManager>
#include <QStringList>
#include <QTimer>

using Portwire::KelvoHIDManager;

namespace {

constexpr quint16 kPcVersionRegister = 11;
constexpr quint16 kVersionWords = 3;

} // namespace

int WidgetContainer::compareVersions(const QString& a, const QString& b)
{
    return DottedVersion::compare(a, b);
}

QByteArray WidgetContainer::buildFirmwareQueryFrame(quint16 start)
{
    const QByteArray frame = Portwire::DeviceFrame::continuousRead(start, kVersionWords);
    QStringList bytes;
    bytes.reserve(frame.size());
    for (char byte : frame)
        bytes << QStringLiteral("%1").arg(quint8(byte), 2, 16, QLatin1Char('0'));
    qDebug().noquote() << QStringLiteral("[FirmwareQuery] sadd=0x%1, %2")
                              .arg(start, 2, 16, QLatin1Char('0'))
                              .arg(bytes.join(QLatin1Char(' ')));
    return frame;
}

QString WidgetContainer::deviceId() const
{
    return m_asioInfo.value(QStringLiteral("deviceId")).toString();
}

QString WidgetContainer::firmwareVersionKeyPrefix() const
{
    return FirmwareVersionStore::keyPrefix(deviceId());
}

QString WidgetContainer::savedPcFirmwareVersion() const
{
    return FirmwareVersionStore::savedPcVersion(deviceId());
}

void WidgetContainer::saveFirmwareVersionsToConfig(const QString& pc, const QString& otg)
{
    FirmwareVersionStore::save(deviceId(), pc, otg);
    qDebug() << "[Firmware] 保存固件版本到本地配置(按设备绑定):" << firmwareVersionKeyPrefix() << "pc=" << pc
             << "otg=" << otg;
}

QTimer* WidgetContainer::childTimer(const char* name) const
{
    return findChild<QTimer*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
}

void WidgetContainer::stopFirmwareTimers()
{
    if (QTimer* retry = childTimer("firmwareRetryTimer"))
        retry->stop();
    if (QTimer* timeout = childTimer("firmwareQueryTimeout"))
        timeout->stop();
}

void WidgetContainer::initFirmwareVersionQuery()
{
    qDebug() << "[WidgetContainer] initFirmwareVersionQuery called at"
             << QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    if (m_settingWidget && !m_firmwareSignalsConnected) {
        connect(m_settingWidget, &Panelkit::MainParameterSettingWidget::pcFirmwareVersionChanged, this,
                &WidgetContainer::onPcFirmwareVersion);
        connect(m_settingWidget, &Panelkit::MainParameterSettingWidget::otgFirmwareVersionChanged, this,
                &WidgetContainer::onOtgFirmwareVersion);
        m_firmwareSignalsConnected = true;
    }
    QTimer* retry = childTimer("firmwareRetryTimer");
    QTimer* timeout = childTimer("firmwareQueryTimeout");
    if (!retry) {
        retry = new QTimer(this);
        retry->setObjectName(QStringLiteral("firmwareRetryTimer"));
        retry->setInterval(m_timings.firmwareRetryMs);
        timeout = new QTimer(this);
        timeout->setObjectName(QStringLiteral("firmwareQueryTimeout"));
        timeout->setSingleShot(true);
        timeout->setInterval(m_timings.firmwareQueryTimeoutMs);
        connect(timeout, &QTimer::timeout, this, &WidgetContainer::onFirmwareQueryTimeout);
        connect(retry, &QTimer::timeout, this, &WidgetContainer::pollFirmwareVersion);
    }
    retry->start();
    if (timeout)
        timeout->start();
}

void WidgetContainer::pollFirmwareVersion()
{
    const QString deviceVersion = property("macDevicePcFirmwareVer").toString();
    if (!deviceVersion.isEmpty()) {
        // Known already (a server query may be waiting): only kept.
        saveFirmwareVersionsToConfig(deviceVersion, QString());
        return;
    }
    if (!KelvoHIDManager::instance()->getConnected()) {
        qWarning() << "[Firmware] 设备未连,无法查询固件版本,下次再试";
        return;
    }
    if (m_deviceName.contains(QLatin1String("KT40"), Qt::CaseInsensitive)) {
        qDebug() << "[Firmware] TB 系列设备不支持 HID 固件查询,跳过";
        if (QTimer* retry = childTimer("firmwareRetryTimer"))
            retry->stop();
        return;
    }
    // Sent once the device library's send thread runs; the reply reaches the
    // panel, which reports the version. While replies from before the last
    // change of interface are still due, a lost marker is made up for.
    m_replyGate->queueMarkerAgain();
    KelvoHIDManager::instance()->DC_AddSendData(buildFirmwareQueryFrame(kPcVersionRegister));
}

QNetworkAccessManager* WidgetContainer::firmwareNetworkManager()
{
    auto* manager = findChild<QNetworkAccessManager*>(QStringLiteral("firmwareNam"), Qt::FindDirectChildrenOnly);
    if (!manager) {
        manager = new QNetworkAccessManager(this);
        manager->setObjectName(QStringLiteral("firmwareNam"));
    }
    return manager;
}

bool WidgetContainer::reportIsCurrent(const char* what, const QString& version) const
{
    // A reply still queued when the interface left answers for none. (Before
    // the first interface is named, the panel's own read at start answers
    // for the interface that is there.)
    if (m_interfaceLeft) {
        qDebug() << "[Firmware]" << what << version << "comes with no interface connected: not taken";
        return false;
    }
    if (!m_replyGate->isOpen()) {
        qDebug() << "[Firmware]" << what << version << "answers a read from before the interface changed: not taken";
        return false;
    }
    return true;
}

void WidgetContainer::onPcFirmwareVersion(const QString& version)
{
    if (version.isEmpty())
        return;
    if (!DottedVersion::isPlain(version)) {
        qWarning() << "[Firmware] ignored a PC firmware report that is not a version:" << version;
        return;
    }
    if (!reportIsCurrent("PC firmware", version))
        return;
    setProperty("macDevicePcFirmwareVer", version);
    qDebug() << "[Diag] Device Model:" << m_deviceModel << "| PC Firmware:" << version;
    saveFirmwareVersionsToConfig(version, QString());

    // The server is asked in a local event loop, in which another report or a
    // device change can arrive: one question at a time, and an answer counts
    // only for the connection that asked.
    if (m_firmwareFetchRunning)
        return;
    QNetworkAccessManager* manager = firmwareNetworkManager();
    if (!property("macNetworkVerFetched").toBool()) {
        const quint64 connection = m_firmwareConnection;
        const QString address = FirmwareServerQuery::versionAddress(FirmwareServerAddress::base(), m_deviceModel);
        QPointer<WidgetContainer> self(this);
        m_firmwareFetchRunning = true;
        const QString latest = FirmwareServerQuery::fetchLatestVersion(manager, address,
                                                                       m_timings.firmwareServerAbortMs);
        if (!self)
            return;
        m_firmwareFetchRunning = false;
        if (connection != m_firmwareConnection) {
            qDebug() << "[Firmware] server answer for an earlier connection dropped";
            // The interface of now may have reported while the question ran.
            const QString reported = property("macDevicePcFirmwareVer").toString();
            if (!reported.isEmpty())
                onPcFirmwareVersion(reported);
            return;
        }
        setProperty("macNetworkPcFirmwareVer", latest);
        if (!latest.isEmpty())
            setProperty("macNetworkVerFetched", true);
    }

    // The version reported last, should another have come in meanwhile.
    const QString deviceVersion = property("macDevicePcFirmwareVer").toString();
    if (!deviceVersion.isEmpty())
        onFirmwareVersionChanged(deviceVersion, serverHasNewerPcFirmware());
}

bool WidgetContainer::serverHasNewerPcFirmware() const
{
    const QString deviceVersion = property("macDevicePcFirmwareVer").toString();
    const QString serverVersion = property("macNetworkPcFirmwareVer").toString();
    return !deviceVersion.isEmpty() && !serverVersion.isEmpty() && compareVersions(deviceVersion, serverVersion) < 0;
}

void WidgetContainer::onOtgFirmwareVersion(const QString& version)
{
    if (version.isEmpty())
        return;
    if (!DottedVersion::isPlain(version)) {
        qWarning() << "[Firmware] ignored an OTG firmware report that is not a version:" << version;
        return;
    }
    if (!reportIsCurrent("OTG firmware", version))
        return;
    setProperty("macDeviceOtgFirmwareVer", version);
    qDebug() << "[Diag] Device Model:" << m_deviceModel << "| OTG Firmware:" << version << "(不显示到固件版本)";
    saveFirmwareVersionsToConfig(QString(), version);
}

void WidgetContainer::onUpgradeDisplayMsg(const QString& version, bool isUpdate)
{
    // The dialog decides on every reply it reads, old ones included.
    if (!reportIsCurrent("the firmware dialog's", version))
        return;
    // The dialog shows the server's version when the device's is older. That
    // answer decides the update flag only: the version shown and remembered
    // stays the device's own whenever the device reported it. Outside a
    // recovery the dialog has not asked the server, so its "no update" says
    // nothing against this program's own comparison with the server.
    const QString deviceVersion = property("macDevicePcFirmwareVer").toString();
    onFirmwareVersionChanged(deviceVersion.isEmpty() ? version : deviceVersion,
                             isUpdate || serverHasNewerPcFirmware());
}

void WidgetContainer::onFirmwareVersionChanged(const QString& version, bool isUpdate)
{
    if (version.isEmpty())
        return;
    if (!DottedVersion::isPlain(version)) {
        qWarning() << "[Firmware] ignored a firmware version that is not a version:" << version;
        return;
    }
    m_currentFirmwareVersion = version;
    m_firmwareUpdateAvailable = isUpdate;
    if (!m_deviceName.isEmpty() && !deviceId().trimmed().isEmpty())
        m_knownFirmware.insert(deviceId(), {version, isUpdate});
    saveFirmwareVersionsToConfig(version, QString());
    stopFirmwareTimers();
    emit firmwareVersionChanged(version, isUpdate);
}

void WidgetContainer::showKnownFirmware()
{
    m_knownFirmwarePending = false;
    // The interface has reported already.
    if (!m_currentFirmwareVersion.isEmpty())
        return;
    const auto known = m_knownFirmware.constFind(deviceId());
    if (known == m_knownFirmware.constEnd())
        return;
    const KnownFirmware shown = *known;
    qDebug() << "[Firmware] interface back: its last PC firmware" << shown.version
             << "is shown until it is read, update:" << shown.update;
    setProperty("macDevicePcFirmwareVer", shown.version);
    onFirmwareVersionChanged(shown.version, shown.update);
}

void WidgetContainer::onFirmwareQueryTimeout()
{
    if (QTimer* retry = childTimer("firmwareRetryTimer"))
        retry->stop();
    qDebug() << "[Firmware] PC 固件版本查询超时(10s),停止重试";
    if (!m_currentFirmwareVersion.isEmpty())
        return;
    const QString saved = savedPcFirmwareVersion();
    if (saved.isEmpty() || !DottedVersion::isPlain(saved))
        return;
    m_currentFirmwareVersion = saved;
    qDebug() << "[Firmware] 恢复显示该设备上次保存的版本:" << saved;
    emit firmwareVersionChanged(saved, m_firmwareUpdateAvailable);
}
