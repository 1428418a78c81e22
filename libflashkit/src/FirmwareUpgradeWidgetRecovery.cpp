// The firmware dialog's recovery side: the start of the recovery of a device
// found in firmware-update mode, the connection screens that tell the user
// which ports to connect, the failure screen, and the flashing tool's
// notifications.

#include "flashkit/FirmwareUpgradeWidget.h"

#include "ClickableProgressBar.h"
#include "FirmwareUpgradeUi.h"
#include "networking_class.h"

#include <QDebug>
#include <QLabel>
#include <QMovie>
#include <QTextEdit>
#include <QTimer>

namespace Flashkit {

namespace {

const QColor kWaitingBackground(48, 49, 60);
const QColor kFailureBackground(35, 77, 75);
const QColor kFailureBorder(47, 212, 179);

} // namespace

void FirmwareUpgradeWidget::startAutoRecoverUpgrade()
{
    if (m_destroying)
        return;
    QPointer<FirmwareUpgradeWidget> self(this);
    show();
    raise();
    activateWindow();
    qDebug() << "[AutoRecover] start auto recover upgrade flow.";

    // A recovery always flashes both sides.
    m_upgradePlan = 3;
    if (m_remotePcVersion.isEmpty()) {
        const QString remote = networking_class::getInstance()->getVersion(pcVersionUrl());
        if (!self || m_destroying)
            return;
        m_remotePcVersion = remote;
        qDebug() << "[AutoRecover] fetch remote PC firmware version:" << m_remotePcVersion;
    }
    updateUIByUpgradeState();
    if (!self || m_destroying)
        return;
    ClickableProgressBar* bar = ui->progressBar;
    bar->setValue(0);

    if (m_failureRetryState) {
        bar->setBackgroundColor(kFailureBackground);
        bar->setBorderColor(kFailureBorder);
        bar->setBorderWidth(2);
        ui->failIconLb->show();
        ui->failTextLb->show();
        bar->setClickable(true);
        ui->rocketLb->hide();
        ui->upgradingLb->hide();
        ui->waitIconLb->hide();
        showRetryButtonText();
        return;
    }
    bar->setBackgroundColor(kWaitingBackground);
    ui->rocketLb->hide();
    ui->buttonTextLb->hide();
    bar->setClickable(false);
    startDownloadAndUpgrade();
}

void FirmwareUpgradeWidget::startDownloadAndUpgrade()
{
    // The firmware download and the flashing run are not built yet; the
    // recovery stops here with its screen up.
    qWarning() << "[Upgrade] firmware download and flashing are not available in this build";
}

void FirmwareUpgradeWidget::showConnectionScreen(bool otgPhase, bool setTexts)
{
    for (QWidget* w : {static_cast<QWidget*>(ui->verCompLb), static_cast<QWidget*>(ui->notesEdit),
                       static_cast<QWidget*>(ui->bookLb), static_cast<QWidget*>(ui->whatsNewLb),
                       static_cast<QWidget*>(ui->separatorLb)})
        w->hide();
    const bool r1 = m_deviceModel == R1;
    const QString animation = otgPhase ? (r1 ? QStringLiteral("pc_otg.gif") : QStringLiteral("dc5v_otg.gif"))
                                       : (r1 ? QStringLiteral("pc.gif") : QStringLiteral("dc5v_pc.gif"));
    replaceMovie(animation);
    ui->tipMoiveLb->show();
    m_movie->start();
    if (setTexts) {
        ui->detectLb->setText(otgPhase ? tr("正在检测OTG接入...") : tr("正在检测USB接入..."));
        ui->guideLb->setText(otgPhase ? otgGuideText() : usbGuideText());
    }
    ui->detectLb->show();
    ui->guideLb->show();
}

void FirmwareUpgradeWidget::leaveConnectionScreen()
{
    if (m_movie)
        m_movie->stop();
    ui->tipMoiveLb->hide();
    ui->detectLb->hide();
    ui->guideLb->hide();
    for (QWidget* w : {static_cast<QWidget*>(ui->verCompLb), static_cast<QWidget*>(ui->notesEdit),
                       static_cast<QWidget*>(ui->bookLb), static_cast<QWidget*>(ui->whatsNewLb),
                       static_cast<QWidget*>(ui->separatorLb)})
        w->show();
}

void FirmwareUpgradeWidget::showWaitingBar()
{
    ui->progressBar->setBackgroundColor(kWaitingBackground);
    ui->rocketLb->hide();
    ui->buttonTextLb->hide();
    m_isWaitingForUSB = true;
    updateWaitingLabelLayout();
    ui->waitIconLb->show();
    ui->upgradingLb->show();
}

void FirmwareUpgradeWidget::showUpgradeFailureUI()
{
    if (m_upgradePlan == 3 && m_pcUpgradeCompleted)
        m_upgradePlan = 2; // only the OTG side is still to do
    m_isUpgrading = false;
    m_failureRetryState = true;
    m_autoRecoverRunning = true;

    leaveConnectionScreen();
    ui->upgradeProgDisPlay->hide();

    ClickableProgressBar* bar = ui->progressBar;
    bar->setValue(0);
    ui->upgradeProgDisPlay->setText(QStringLiteral("0%"));
    m_lastPercent = -1;
    m_lastPercentTime = QDateTime();
    bar->setBackgroundColor(kFailureBackground);
    bar->setBorderColor(kFailureBorder);
    bar->setBorderWidth(2);
    bar->setClickable(true);

    ui->failIconLb->show();
    ui->failTextLb->show();
    ui->rocketLb->hide();
    ui->waitIconLb->hide();
    ui->upgradingLb->hide();

    showRetryButtonText();
}

void FirmwareUpgradeWidget::showRetryButtonText()
{
    const QString family = m_isChinese ? QStringLiteral("Microsoft YaHei") : QStringLiteral("Segoe UI");
    ui->buttonTextLb->setText(tr("我已拔插设备，重新升级"));
    ui->buttonTextLb->setStyleSheet(detail::FirmwareUpgradeUi::retryButtonTextStyle(family));
    ui->buttonTextLb->setGeometry(m_isChinese ? QRect(116, 13, 176, 21) : QRect(46, 13, 317, 21));
    ui->buttonTextLb->show();
}

void FirmwareUpgradeWidget::onFirmwareDownloaded()
{
    // Nothing starts a download yet (see startDownloadAndUpgrade).
}

void FirmwareUpgradeWidget::onReadFirmwareTxt()
{
    // Nothing starts the progress poll yet (see startDownloadAndUpgrade).
}

void FirmwareUpgradeWidget::onDfuTimeout()
{
    if (m_destroying)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(1500);
    }
}

void FirmwareUpgradeWidget::onDfuProcessFinished(int exitCode, QProcess::ExitStatus status)
{
    if (m_destroying)
        return;
    qDebug() << "KelvoFirmwareUpdata.exe process exit, exitCode=" << exitCode << "status" << status;
    if (m_dfuTimer->isActive())
        m_dfuTimer->stop();
}

} // namespace Flashkit
