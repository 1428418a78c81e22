// The firmware dialog's device side: classifying the HID device lists,
// connecting to the PC-side controller, asking for the update-mode flag and
// the firmware versions, and reading the replies.

#include "flashkit/FirmwareUpgradeWidget.h"

#include "ControlMessages.h"
#include "FirmwareUpgradeUi.h"
#include "FlashkitConfig.h"
#include "UpgradeDecision.h"

#include "portwire/DeviceFrame.h"
#include "portwire/KelvoHIDManager.h"
#include "portwire/MakerVendorId.h"

#include <QDebug>
#include <QLabel>
#include <QMessageBox>
#include <QMovie>
#include <QShowEvent>
#include <QTimer>

#include <utility>

using Portwire::DeviceFrame;

namespace Flashkit {

namespace {

constexpr quint16 kModeFlagRegister = 0x1008;
constexpr quint16 kPcVersionRegister = 11;
constexpr quint16 kOtgVersionRegister = 16;
constexpr qint16 kVersionWords = 3;
constexpr int kR1PcDfuPid = 0x0010;
constexpr int kR2PcDfuPid = 0x00FF;
const QString kZeroVersion = QStringLiteral("0.0.0");

bool isSharedPcNormalPid(int pid)
{
    return pid == 0x0002 || pid == 0x0004 || pid == 0x0005;
}

// The update-mode warning: a window without a parent widget. The host may
// embed the dialog as a native child window of its own window, and Qt makes
// a dialog transient for the window of its parent widget, which it refuses
// for a child window (with the warning "... must be a top level window." at
// every opening). Without a transient parent it stands over the program's
// windows all the same (on X11 Qt makes it transient for the program's window
// group), as it did when Qt refused the dialog's window. It is centred on the
// widget given, as QDialog centres a dialog on its parent.
class ModeWarningBox : public QMessageBox
{
public:
    // over: the widget it is centred on, which outlives it.
    ModeWarningBox(const QString& title, const QString& text, QWidget* over)
        : QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok)
        , m_over(over)
    {
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        const bool place = !event->spontaneous() && !testAttribute(Qt::WA_Moved);
        // Sizes the box; without a parent QDialog centres it on the screen.
        QMessageBox::showEvent(event);
        if (place) {
            adjustPosition(m_over);
            // Not a place of its own.
            setAttribute(Qt::WA_Moved, false);
        }
    }

private:
    QWidget* m_over;
};

} // namespace

int FirmwareUpgradeWidget::pcNormalPid() const
{
    return m_deviceModel == R1 ? 0x0001 : 0x000E;
}

int FirmwareUpgradeWidget::pcDfuPid() const
{
    return m_deviceModel == R1 ? kR1PcDfuPid : kR2PcDfuPid;
}

int FirmwareUpgradeWidget::otgNormalPid() const
{
    return m_deviceModel == R1 ? 0x0012 : 0x001F;
}

int FirmwareUpgradeWidget::otgDfuPid() const
{
    return m_deviceModel == R1 ? 0x0012 : 0x0065;
}

bool FirmwareUpgradeWidget::isDfuPid(int pid) const
{
    return pid == pcDfuPid() || pid == otgDfuPid();
}

int FirmwareUpgradeWidget::resolvePcTargetPid() const
{
    if (m_lastDetectedPcPid != 0)
        return m_lastDetectedPcPid;
    return m_autoRecoverRunning ? pcDfuPid() : pcNormalPid();
}

int FirmwareUpgradeWidget::resolveOtgTargetPid() const
{
    return m_lastDetectedOtgPid != 0 ? m_lastDetectedOtgPid : otgNormalPid();
}

bool FirmwareUpgradeWidget::pathListContainsPid(const QList<QString>& paths, int pid)
{
    const QString needle = QStringLiteral("pid_%1").arg(pid, 4, 16, QLatin1Char('0')).toLower();
    for (const QString& path : paths) {
        if (path.toLower().contains(needle))
            return true;
    }
    return false;
}

bool FirmwareUpgradeWidget::inOtgPhase() const
{
    return m_isUpgrading && (m_upgradePlan == 2 || (m_upgradePlan == 3 && m_pcUpgradeCompleted));
}

void FirmwareUpgradeWidget::readDeviceListInto(QList<QString>& paths, QList<int>& pids) const
{
    if (m_hidManager)
        m_hidManager->getKelvoHIDListPath(paths, pids);
}

void FirmwareUpgradeWidget::queueModeFlagRead()
{
    if (m_hidManager)
        m_hidManager->DC_AddSendData(ControlMessages::getInstance().buildRandomRead(kModeFlagRegister));
}

void FirmwareUpgradeWidget::queueVersionReads()
{
    if (!m_hidManager)
        return;
    const ControlMessages& messages = ControlMessages::getInstance();
    m_hidManager->DC_AddSendData(messages.buildContinuousRead(kPcVersionRegister, kVersionWords));
    m_hidManager->DC_AddSendData(messages.buildContinuousRead(kOtgVersionRegister, kVersionWords));
}

void FirmwareUpgradeWidget::ConnectingR2(QList<QString> devices, QList<int> pidList)
{
    takeDeviceList(devices, pidList, false);
}

bool FirmwareUpgradeWidget::inUpgradeFlow() const
{
    return m_isUpgrading || m_autoRecoverRunning || m_postUpgradeWait;
}

void FirmwareUpgradeWidget::takeDeviceList(const QList<QString>& devices, const QList<int>& pidList,
                                           bool listChanged)
{
    if (m_destroying)
        return;
    bool pcFound = false;
    bool pcDfuFound = false;
    bool otgFound = false;
    QString pcPath;
    int pcPid = 0;
    for (int i = 0; i < devices.size(); ++i) {
        const int pid = i < pidList.size() ? pidList.at(i) : 0;
        if (pid == 0)
            continue;
        if (pid == pcNormalPid() || isSharedPcNormalPid(pid)) {
            pcFound = true;
            pcPath = devices.at(i);
            pcPid = pid;
        } else if (pid == kR1PcDfuPid || pid == kR2PcDfuPid) {
            pcDfuFound = true;
            pcPid = pid;
            const DeviceModel model = pid == kR1PcDfuPid ? R1 : R2;
            if (m_deviceModel != model) {
                m_deviceModel = model;
                qDebug() << "[ConnectingR2] update-mode device of model" << (model == R1 ? "R1" : "R2")
                         << "- model switched";
            }
        } else if (pid == otgNormalPid()) {
            otgFound = true;
            m_lastDetectedOtgPid = otgNormalPid();
        } else if (pid == otgDfuPid()) {
            otgFound = true;
            if (m_lastDetectedOtgPid != otgNormalPid())
                m_lastDetectedOtgPid = otgDfuPid();
        }
    }
    if (pcPid != 0)
        m_lastDetectedPcPid = pcPid;

    if (inOtgPhase()) {
        if (otgFound) {
            qDebug() << "OTG already present, trigger OTG upgrade directly";
            emit r2otgConnected();
        } else {
            qDebug() << "OTG ready phase, but OTG device not found yet";
        }
        return;
    }

    if (pcFound) {
        if (!m_hidManager)
            return;
        if (!m_hidManager->getConnected()) {
            if (!pcPath.isEmpty() && m_hidManager->openHIDHandleAsync(pcPath, Portwire::makerVendorId(), pcPid, 0)) {
                // The interface that turned up may have been flashed while it
                // was away (by the maker's offline tool, say): what it runs
                // now is read once it is open. The upgrade flows read it
                // themselves when they are done.
                if (listChanged && !inUpgradeFlow())
                    m_readOnConnect = true;
            }
        } else {
            // Still connected, but the send and receive threads may have been
            // closed on the way here (a model change closes them and keeps
            // the connection): without them no frame of anybody goes out.
            // The transport forgets a closed thread only when its end
            // notification, already queued, has run, so they are started
            // after it. Starting them is a no-op when they run.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (m_destroying || !m_hidManager || !m_hidManager->getConnected())
                        return;
                    m_hidManager->createKelvoSendDataThread();
                    m_hidManager->createKelvoReceiveDataThread();
                    m_openingReadWaits = false; // it goes out now
                },
                Qt::QueuedConnection);
        }
    } else if (pcDfuFound) {
        if (!m_isUpgrading && !m_autoRecoverRunning) {
            m_isUpgrading = true;
            m_autoRecoverRunning = true;
            emit onDeviceBrickedDetected();
            qDebug() << "find DFU PID and trigger auto recover.";
        }
    } else if (otgFound && m_isUpgrading) {
        qDebug() << "[ConnectingR2] OTG device present during an upgrade";
    }
}

void FirmwareUpgradeWidget::onHidConnectFinished(bool success)
{
    if (m_destroying || !m_hidManager)
        return;
    if (!success) {
        m_readOnConnect = false;
        qWarning() << "[ConnectingR2] opening the PC-side device failed; waiting for the next device list";
        return;
    }
    m_hidManager->createKelvoSendDataThread();
    m_hidManager->createKelvoReceiveDataThread();
    // Once for this connection, unless the opening's read serves it; an
    // upgrade that started meanwhile asks itself.
    const bool servedByOpeningRead = m_openingReadDue || std::exchange(m_openingReadWaits, false);
    if (std::exchange(m_readOnConnect, false) && !servedByOpeningRead && !inUpgradeFlow()) {
        // What the device before reported does not hold for this one: the
        // decision waits for both of its sides.
        m_devicePcVersion.clear();
        m_deviceOtgVersion.clear();
        queueModeFlagRead();
    }
}

void FirmwareUpgradeWidget::onHidConnetChanged(int remove)
{
    if (m_destroying || !m_hidManager)
        return;
    if (remove == 1) {
        // A device that went away is reported by the list refresh and by its
        // own read thread, so a second report can arrive after a new device
        // was already opened. The transport clears its connection before it
        // reports; while it still has one, the report is about a device
        // already replaced and the new connection's threads stay.
        if (m_hidManager->getConnected()) {
            qDebug() << "[HID] removal reported for a device already replaced; connection kept";
            return;
        }
        m_hidManager->closeKelvoSendDataThread();
        m_hidManager->closeKelvoReceiveDataThread();
    } else if (remove == 0) {
        qDebug() << "[HID] device 0 reported disconnected";
    }
}

void FirmwareUpgradeWidget::onReceiveHIDdata(QByteArray receiveData)
{
    if (m_destroying)
        return;
    if (receiveData.size() <= 5 || static_cast<quint8>(receiveData.at(5)) == 2)
        return;
    // Replies are read at fixed places of the whole input report.
    if (receiveData.size() < DeviceFrame::ReplySize) {
        qWarning() << "[HID] ignored a reply of" << receiveData.size() << "bytes";
        return;
    }
    switch (static_cast<quint8>(receiveData.at(4))) {
    case DeviceFrame::RandomWrite:
        handle_Randow_WR(receiveData);
        break;
    case DeviceFrame::RandomRead:
        handle_Randow_RD(receiveData);
        break;
    case DeviceFrame::ContinuousRead:
        handle_Continue_RD(receiveData);
        break;
    default:
        break;
    }
}

void FirmwareUpgradeWidget::handle_Randow_WR(const QByteArray&) {}

void FirmwareUpgradeWidget::handle_Randow_RD(const QByteArray& frame)
{
    // The reader caps the pairs by what one report holds and what came.
    const auto reply = DeviceFrame::parseReply(frame);
    if (!reply)
        return;
    QPointer<FirmwareUpgradeWidget> self(this);
    for (const Portwire::RegisterWord& pair : reply->words) {
        if (pair.address != kModeFlagRegister)
            continue;
        const bool on = pair.value != 0;
        qDebug() << " receive dfu mode is: " << (on ? "on" : "off");
        if (on) {
            showModeWarning();
            if (!self || m_destroying)
                return;
        } else {
            queueVersionReads();
        }
    }
}

void FirmwareUpgradeWidget::showModeWarning()
{
    if (m_modeWarning) {
        qDebug() << "[HID] update-mode warning already open";
        return;
    }
    QPointer<FirmwareUpgradeWidget> self(this);
    // Owned here, deleted after or with the dialog (see ModeWarningBox).
    auto* box = new ModeWarningBox(tr("提示"), tr("当前设备是固件升级模式"), this);
    box->setObjectName(QStringLiteral("modeWarningBox"));
    m_modeWarning = box;
    QPointer<QMessageBox> guard(box);
    box->exec();
    if (!self)
        return;
    delete guard.data();
}

void FirmwareUpgradeWidget::handle_Continue_RD(const QByteArray& frame)
{
    const auto reply = DeviceFrame::parseReply(frame);
    if (!reply)
        return;
    if (reply->start == kPcVersionRegister || reply->start == kOtgVersionRegister) {
        if (reply->values.size() < kVersionWords) {
            qWarning() << "[HID] ignored a version reply with" << reply->values.size() << "words";
            return;
        }
        const QString version = QStringLiteral("%1.%2.%3")
                                    .arg(static_cast<qint16>(reply->values.at(0)))
                                    .arg(static_cast<qint16>(reply->values.at(1)))
                                    .arg(static_cast<qint16>(reply->values.at(2)));
        if (version == kZeroVersion && m_postUpgradeWait) {
            // Right after flashing a device may answer 0.0.0 for a while; a
            // device whose firmware was lost keeps answering it.
            ++m_zeroVersionCount;
            if (m_zeroVersionCount < 5)
                return;
            m_zeroVersionCount = 0;
        } else if (version != kZeroVersion) {
            m_zeroVersionCount = 0;
        }
        if (reply->start == kPcVersionRegister) {
            m_devicePcVersion = version;
            qDebug() << "DEVICE PC VERSION : " << version;
            // The success screen stays up after a flash; its version card
            // tells what the interface runs now, not what it ran before.
            if (m_postUpgradeWait)
                showDeviceVersion();
        } else {
            m_deviceOtgVersion = version;
            qDebug() << "DEVICE OTG VERSION : " << version;
        }
    }

    const QString unknown = detail::UpgradeDecision::unknownVersion();
    if (m_remotePcVersion == unknown || m_remoteOtgVersion == unknown || m_devicePcVersion.isEmpty()
        || m_deviceOtgVersion.isEmpty())
        return;
    if (m_postUpgradeWait) {
        m_postUpgradeWait = false;
        m_zeroVersionCount = 0;
        m_upgradePlan = decideUpgradePlan();
    } else if (m_isUpgrading) {
        qDebug() << "[Upgrade] 升级进行中，保持当前升级计划: " << detail::UpgradeDecision::planName(m_upgradePlan)
                 << m_devicePcVersion << m_deviceOtgVersion;
    } else {
        m_upgradePlan = decideUpgradePlan();
        updateUIByUpgradeState();
    }
}

void FirmwareUpgradeWidget::setDeviceModel(DeviceModel model)
{
    if (model == m_deviceModel)
        return;
    m_deviceModel = model;
    qDebug() << "setDeviceModel:" << (model == R1 ? "R1" : "R2");
    if (m_isUpgrading) {
        qDebug() << "[setDeviceModel] 升级进行中，跳过UI更新";
        return;
    }
    if (ui->tipMoiveLb && m_movie) {
        replaceMovie(model == R1 ? QStringLiteral("pc.gif") : QStringLiteral("dc5v_pc.gif"));
        ui->guideLb->setText(usbGuideText());
    }

    m_devicePcVersion.clear();
    m_deviceOtgVersion.clear();
    m_remotePcVersion.clear();
    m_remoteOtgVersion.clear();
    m_serverCheckFailed = false;
    m_pcFirmwareSha256.clear();
    m_otgFirmwareSha256.clear();
    m_pcUpgradeCompleted = false;
    m_otgDownloaded = false;
    m_pcDownloaded = false;
    m_failureRetryState = false;
    m_autoRecoverRunning = false;
    m_lastDetectedPcPid = 0;
    m_lastDetectedOtgPid = 0;
    m_lastPercent = -1;
    m_lastPercentTime = QDateTime();
    m_upgradePlan = 0;
    disconnect(this, &FirmwareUpgradeWidget::r2otgConnected, nullptr, nullptr);

    if (!m_hidManager)
        return;
    QList<QString> paths;
    QList<int> pids;
    readDeviceListInto(paths, pids);
    const bool present = pathListContainsPid(paths, pcNormalPid()) || pathListContainsPid(paths, pcDfuPid());
    if (present && m_hidManager->getConnected()) {
        qDebug() << "[setDeviceModel] target device already connected, skip disconnect/reconnect";
        queueModeFlagRead();
    } else {
        m_hidManager->closeKelvoSendDataThread();
        m_hidManager->closeKelvoReceiveDataThread();
        m_hidManager->disconnectDevice(0);
        ConnectingR2(paths, pids);
    }
    QTimer::singleShot(detail::FlashkitConfig::current().modelRecheckDelayMs, this, [this] {
        if (m_destroying || !m_hidManager || !m_hidManager->getConnected())
            return;
        qDebug() << "2000 singleShot";
        queueModeFlagRead();
    });
}

} // namespace Flashkit
