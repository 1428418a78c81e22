// The firmware dialog's recovery of a device found in firmware-update mode:
// the server's versions, the download of both firmware files, the connection
// screens that tell the user which ports to connect, and the steps that start
// the flashing tool for the PC side, then the OTG side.

#include "flashkit/FirmwareUpgradeWidget.h"

#include "ClickableProgressBar.h"
#include "DownloadOrigin.h"
#include "FirmwareFiles.h"
#include "FirmwareUpgradeUi.h"
#include "FlashkitConfig.h"
#include "ProgressBarColors.h"
#include "networking_class.h"

#include <QDebug>
#include <QFile>
#include <QLabel>
#include <QMovie>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>

namespace Flashkit {

using detail::DownloadOrigin;
using detail::FirmwareFiles;
using detail::FlashkitConfig;
using detail::kFailureBackground;
using detail::kFailureBorder;
using detail::kNormalProgress;
using detail::kWaitingBackground;

// Brings the dialog to the front, sets plan 3, makes sure a PC version has been asked for and
// refreshes the screen. It then ends in one of two ways: with m_failureRetryState set it draws the
// failure screen and returns without downloading, otherwise it hands over to
// startDownloadAndUpgrade.
void FirmwareUpgradeWidget::startAutoRecoverUpgrade()
{
    if (m_destroying)
        return;
    // The dialog may be deleted during the version request or the screen update below. The guard
    // is tested before m_destroying, because reading a member of a deleted dialog is itself
    // invalid.
    QPointer<FirmwareUpgradeWidget> self(this);
    show();
    raise();
    activateWindow();
    qDebug() << "[AutoRecover] start auto recover upgrade flow.";

    // A recovery always flashes both sides.
    m_upgradePlan = 3;
    // Just the PC side is asked for here. A missing OTG version is left to
    // startDownloadAndUpgrade, which then requests both sides again.
    if (m_remotePcVersion.isEmpty()) {
        QString sha256;
        QString failure;
        const QString remote = fetchRemoteVersion(pcVersionUrl(), &sha256, &failure);
        if (!self || m_destroying)
            return;
        // The second argument is empty because the OTG address has not been asked at this point.
        noteServerCheck(serverCheckFailure(failure, QString()));
        m_remotePcVersion = remote;
        m_pcFirmwareSha256 = sha256;
        qDebug() << "[AutoRecover] fetch remote PC firmware version:" << m_remotePcVersion;
    }
    updateUIByUpgradeState();
    if (!self || m_destroying)
        return;
    ClickableProgressBar* bar = ui->progressBar;
    bar->setValue(0);

    // The failure look is drawn again here because the update and the reset to 0 above may have
    // changed the bar. The return keeps a failed flow from downloading again by itself.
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
    // Takes back the clickable bar that the failure screen sets, before the flow starts to run.
    bar->setClickable(false);
    startDownloadAndUpgrade();
}

// Returns the accepted version and writes the digest through sha256, which must not be null. The
// digest is written even when the version is refused. Results go to the caller's locals first, so
// that the caller can test whether the dialog still exists before storing them in members.
QString FirmwareUpgradeWidget::fetchRemoteVersion(const QString& url, QString* sha256, QString* failure)
{
    QString digest;
    const QString answer = networking_class::getInstance()->getVersion(url, &digest, failure);
    // The digest is of the file at the side's fixed address, whatever the
    // version reads.
    *sha256 = acceptedRemoteDigest(digest);
    return acceptedRemoteVersion(answer);
}

// The result is empty only when the trimmed answer is empty. That difference matters to
// checkFirmwareFile, which may accept a file without a digest but refuses one whose digest does
// not match.
QString FirmwareUpgradeWidget::acceptedRemoteDigest(const QString& digest)
{
    // One that is no SHA-256 is kept as the server gave it, so that it
    // matches no file rather than counting as none.
    const QString accepted = FirmwareFiles::acceptedSha256(digest.trimmed());
    return accepted.isEmpty() ? digest.trimmed() : accepted;
}

// Returns what FirmwareFiles accepts of the answer and logs a warning when that differs from what
// the server sent. The log gets at most the first 64 characters, so a long reply cannot flood it.
QString FirmwareUpgradeWidget::acceptedRemoteVersion(const QString& answer)
{
    const QString version = FirmwareFiles::acceptedVersion(answer);
    if (version != answer) {
        // The version names a file: a server's odd text never does.
        qWarning() << "[Upgrade] the server's version" << answer.left(64) << "is no version; taken as unknown";
    }
    return version;
}

// Resets the state of the run, fills in missing versions, works out both addresses and file paths,
// and starts the PC download. It returns while that download is still under way;
// onFirmwareDownloaded carries the flow on from there.
void FirmwareUpgradeWidget::startDownloadAndUpgrade()
{
    if (m_destroying)
        return;
    QPointer<FirmwareUpgradeWidget> self(this);
    ui->progressBar->setProgressColor(kNormalProgress);
    m_isUpgrading = true;
    // These flags tell onFirmwareDownloaded which file a finish signal belongs to, so both must be
    // false before the first download. A leftover m_pcUpgradeCompleted would make a plan 3 run
    // start its PC half at 50%.
    m_pcDownloaded = false;
    m_otgDownloaded = false;
    m_pcUpgradeCompleted = false;

    // One missing version is enough to request both, so the versions and digests of the two sides
    // are renewed together.
    if (m_remotePcVersion.isEmpty() || m_remoteOtgVersion.isEmpty()) {
        QString pcSha256;
        QString pcFailure;
        const QString pc = fetchRemoteVersion(pcVersionUrl(), &pcSha256, &pcFailure);
        if (!self || m_destroying)
            return;
        m_remotePcVersion = pc;
        m_pcFirmwareSha256 = pcSha256;
        qDebug() << "[Upgrade] fetch remote PC firmware version:" << m_remotePcVersion;
        QString otgSha256;
        QString otgFailure;
        const QString otg = fetchRemoteVersion(otgVersionUrl(), &otgSha256, &otgFailure);
        if (!self || m_destroying)
            return;
        noteServerCheck(serverCheckFailure(pcFailure, otgFailure));
        m_remoteOtgVersion = otg;
        m_otgFirmwareSha256 = otgSha256;
        qDebug() << "[Upgrade] fetch remote OTG firmware version:" << m_remoteOtgVersion;
    }

    const QString folder = FirmwareFiles::downloadFolder();
    if (!FirmwareFiles::prepareFolder(folder))
        qWarning() << "[Upgrade] cannot prepare the download folder" << folder;

    const QString prefix = firmwareFilePrefix();
    m_pcFirmwareUrl = pcFirmwareDownloadUrl();
    m_pcFirmwarePath = FirmwareFiles::filePath(folder, prefix, QStringLiteral("_PC"), m_remotePcVersion);
    m_otgFirmwareUrl = otgFirmwareDownloadUrl();
    m_otgFirmwarePath = FirmwareFiles::filePath(folder, prefix, QStringLiteral("_OTG"), m_remoteOtgVersion);
    // The paths depend on the version, so an earlier run for the same version used the same names.
    // Its files are removed before the new download writes there.
    for (const QString& path : {m_pcFirmwarePath, m_otgFirmwarePath}) {
        if (QFile::exists(path))
            QFile::remove(path);
    }

    networking_class* net = networking_class::getInstance();
    // The connection is made before the download starts, so its end cannot be missed. It must also
    // be unique: with two connections one finish signal would run the slot twice, and the second
    // call would take the PC file's signal for the OTG file's.
    connect(net, &networking_class::network_finish_download, this, &FirmwareUpgradeWidget::onFirmwareDownloaded,
            Qt::UniqueConnection);
    net->downloadFile(QUrl(m_pcFirmwareUrl), m_pcFirmwarePath);
}

// Decides whether a file may be flashed. It runs after each download and again in
// startUpgradeWithExternalTool just before the tool starts. A refused file is deleted if it is one
// of the two downloaded paths; side is used for the log alone.
bool FirmwareUpgradeWidget::checkFirmwareFile(const QString& path, const QString& sha256, const QString& url,
                                             const char* side)
{
    const FirmwareFiles::Check check = FirmwareFiles::check(path, sha256);
    if (check == FirmwareFiles::Check::Good)
        return true;
    // The server need not name a digest: a file is then taken by where it
    // came from, the only places a download is made from at all.
    const QString origin = DownloadOrigin::describe(QUrl(url));
    // Only a missing digest can be made up for by the origin. A file that fails its digest is
    // refused wherever it came from.
    if (check == FirmwareFiles::Check::NoDigest && !origin.isEmpty()) {
        qWarning().noquote() << "[Upgrade] the server gave no SHA-256 for the" << side << "firmware:" << path
                             << "is taken as it came over" << origin;
        return true;
    }
    qWarning() << "[Upgrade]" << side << "firmware" << path << "is" << FirmwareFiles::describe(check)
               << "- it is not flashed";
    // Only a file the flow downloaded is removed.
    if (!path.isEmpty() && (path == m_pcFirmwarePath || path == m_otgFirmwarePath))
        QFile::remove(path);
    return false;
}

// Disconnects first, so that a late finish signal cannot carry on a flow that has already failed.
// The failure screen then clears m_isUpgrading and sets m_failureRetryState.
void FirmwareUpgradeWidget::stopRecoveryOnDownloadFailure()
{
    if (networking_class* net = networking_class::existingInstance())
        disconnect(net, &networking_class::network_finish_download, this, &FirmwareUpgradeWidget::onFirmwareDownloaded);
    // Nothing retries by itself: the failure screen asks for a replug.
    showUpgradeFailureUI();
}

// Runs once for each finish signal and works out from the flags which file it was. In a normal run
// the first call checks the PC file, starts the OTG download and returns; the second checks the
// OTG file and falls through to the plan below. The signal alone proves nothing: each file must
// pass checkFirmwareFile before its flag is set.
void FirmwareUpgradeWidget::onFirmwareDownloaded()
{
    if (m_destroying)
        return;
    qDebug() << "========####enter onFirmwareDownloaded";
    // The downloads run one after the other: the PC file first.
    if (!m_pcDownloaded && !m_pcFirmwarePath.isEmpty()) {
        if (!checkFirmwareFile(m_pcFirmwarePath, m_pcFirmwareSha256, m_pcFirmwareUrl, "PC")) {
            stopRecoveryOnDownloadFailure();
            return;
        }
        m_pcDownloaded = true;
        qDebug() << "PC firmware download well, this path is: " << m_pcFirmwarePath;
        qDebug() << "Starting OTG firmware download...";
        networking_class::getInstance()->downloadFile(QUrl(m_otgFirmwareUrl), m_otgFirmwarePath);
        // Without this return the OTG block below would check a file whose download has only just
        // begun.
        return;
    }
    if (!m_otgDownloaded && !m_otgFirmwarePath.isEmpty()) {
        if (!checkFirmwareFile(m_otgFirmwarePath, m_otgFirmwareSha256, m_otgFirmwareUrl, "OTG")) {
            stopRecoveryOnDownloadFailure();
            return;
        }
        m_otgDownloaded = true;
        qDebug() << "OTG firmware download well, this path is: " << m_otgFirmwarePath;
    }
    // An empty path skips its block above and leaves its flag false, so the flow stops here
    // instead of flashing one side.
    if (!m_pcDownloaded || !m_otgDownloaded) {
        qDebug() << "waitting for all firmware download well.";
        return;
    }

    // With both flags set, any further finish signal would reach the switch below and start the
    // plan a second time, so the slot is disconnected first.
    if (networking_class* net = networking_class::existingInstance())
        disconnect(net, &networking_class::network_finish_download, this, &FirmwareUpgradeWidget::onFirmwareDownloaded);
    qDebug() << "all firmware has downlaod well, start upgrade...";
    const FlashkitConfig& config = FlashkitConfig::current();
    // A recovery begins as plan 3. showUpgradeFailureUI lowers it to 2 once the PC half is done,
    // so that a later run flashes the OTG side alone.
    switch (m_upgradePlan) {
    case 0:
        qDebug() << "[Upgrade] 当前无需升级";
        break;
    case 1:
        qDebug() << "[Upgrade] 开始执行 PC 固件升级流程";
        showConnectionScreen(false, false);
        showWaitingBar();
        ui->progressBar->setValue(0);
        // The PC side waits for a fixed delay and not for a device signal. With the dialog as
        // context object, the timer's call is dropped if the dialog is deleted first.
        QTimer::singleShot(config.pcStartDelayMs, this, [this] { startPcUpgradeStep(); });
        break;
    case 2:
        qDebug() << "[Upgrade] 开始执行 OTG 固件升级流程";
        showConnectionScreen(true, true);
        showWaitingBar();
        // Only the dialog's own step: a host listening to the signal keeps its connection.
        disconnect(this, &FirmwareUpgradeWidget::r2otgConnected, this, nullptr);
        // Single shot: a second signal before the queued step ran must not
        // start a second run, which would cut the first one off mid-flash.
        connect(this, &FirmwareUpgradeWidget::r2otgConnected, this, [this] { startOtgUpgradeStep(); },
                static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
        // Scanned only after the connection is made: an OTG device that is already plugged in
        // signals during this call and would otherwise be missed.
        if (m_hidManager) {
            QList<QString> paths;
            QList<int> pids;
            readDeviceListInto(paths, pids);
            ConnectingR2(paths, pids);
        }
        break;
    case 3:
        qDebug() << "[Upgrade] 先升 PC 再升 OTG";
        // Drops a step left by an earlier run. Two connected steps would each start the tool on
        // one signal.
        disconnect(this, &FirmwareUpgradeWidget::r2otgConnected, this, nullptr);
        // Connected before the PC half starts, so the step is in place when finishFirstHalf scans
        // the devices again.
        connect(this, &FirmwareUpgradeWidget::r2otgConnected, this, [this] { startOtgAfterDelayStep(); },
                static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
        showConnectionScreen(false, false);
        showWaitingBar();
        QTimer::singleShot(config.pcStartDelayMs, this, [this] { startPcUpgradeStep(); });
        if (m_hidManager) {
            QList<QString> paths;
            QList<int> pids;
            readDeviceListInto(paths, pids);
            ConnectingR2(paths, pids);
        }
        break;
    default:
        break;
    }
}

// Runs after the start delay. The devices are scanned again before resolvePcTargetPid is asked, so
// the scan comes first and the choice of target second.
void FirmwareUpgradeWidget::startPcUpgradeStep()
{
    if (m_destroying)
        return;
    leaveConnectionScreen();
    if (m_hidManager) {
        QList<QString> paths;
        QList<int> pids;
        readDeviceListInto(paths, pids);
        ConnectingR2(paths, pids);
    }
    startUpgradeWithExternalTool(m_pcFirmwarePath, resolvePcTargetPid());
}

// The OTG step of plan 2. As this is not the second half of a plan 3 run, the bar covers the full
// 0 to 100% for this one file.
void FirmwareUpgradeWidget::startOtgUpgradeStep()
{
    if (m_destroying)
        return;
    // Runs once: a later signal finds no connection.
    disconnect(this, &FirmwareUpgradeWidget::r2otgConnected, this, nullptr);
    qDebug() << "Detect the OTG connected to R2, start upgrade otg firmware...";
    leaveConnectionScreen();
    startUpgradeWithExternalTool(m_otgFirmwarePath, resolveOtgTargetPid());
}

// The OTG step of plan 3. Unlike startOtgUpgradeStep it leaves the connection screen up;
// onReadFirmwareTxt takes it down once the tool reports more than 2%. At 3% the bar then shows 3 /
// 2 + 50 = 51%.
void FirmwareUpgradeWidget::startOtgAfterDelayStep()
{
    if (m_destroying)
        return;
    disconnect(this, &FirmwareUpgradeWidget::r2otgConnected, this, nullptr);
    qDebug() << "[OTG] OTG设备已就绪，延迟后启动OTG升级";
    const FlashkitConfig& config = FlashkitConfig::current();
    // R1 has its own delay; every other model uses the R2 value.
    const int delay = m_deviceModel == R1 ? config.otgStartDelayR1Ms : config.otgStartDelayR2Ms;
    QTimer::singleShot(delay, this, [this] {
        if (m_destroying)
            return;
        // A failure in the first half, or a new model, ended the flow meanwhile.
        if (m_isUpgrading && m_pcUpgradeCompleted) {
            qDebug() << "Detect the OTG connected to R2, start upgrade OTG firmware...";
            // The pid is resolved after the delay, not at the time of the signal.
            startUpgradeWithExternalTool(m_otgFirmwarePath, resolveOtgTargetPid());
        }
    });
}

// Swaps the release notes widgets for an animation and two lines of guidance. The phase and the
// model pick the animation: R1 in the OTG phase gets pc_otg.gif, any other model dc5v_otg.gif.
// With setTexts false the labels keep the text they already have. The five widgets hidden here are
// the ones leaveConnectionScreen shows again, so the two lists must stay in step.
void FirmwareUpgradeWidget::showConnectionScreen(bool otgPhase, bool setTexts)
{
    for (QWidget* w : {static_cast<QWidget*>(ui->verCompLb), static_cast<QWidget*>(ui->notesEdit),
                       static_cast<QWidget*>(ui->bookLb), static_cast<QWidget*>(ui->whatsNewLb),
                       static_cast<QWidget*>(ui->separatorLb)})
        w->hide();
    const bool r1 = m_deviceModel == R1;
    const QString animation = otgPhase ? (r1 ? QStringLiteral("pc_otg.gif") : QStringLiteral("dc5v_otg.gif"))
                                       : (r1 ? QStringLiteral("pc.gif") : QStringLiteral("dc5v_pc.gif"));
    // replaceMovie has to leave m_movie set, since it is started below without a test.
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

// May be called when no connection screen is up, as showUpgradeFailureUI does: a null m_movie is
// allowed for and hiding hidden labels changes nothing. It leaves the bar and m_isWaitingForUSB
// alone, so callers reset those themselves.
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

// Puts the bar into its waiting look without changing its value, so finishFirstHalf can set 50%
// first and keep it.
void FirmwareUpgradeWidget::showWaitingBar()
{
    ui->progressBar->setBackgroundColor(kWaitingBackground);
    ui->rocketLb->hide();
    ui->buttonTextLb->hide();
    // Set before the layout call, the same order used where the flag is cleared again when
    // flashing starts.
    m_isWaitingForUSB = true;
    updateWaitingLabelLayout();
    ui->waitIconLb->show();
    ui->upgradingLb->show();
}

// Shared by showUpgradeFailureUI and the retry branch of startAutoRecoverUpgrade, so both show the
// same button.
void FirmwareUpgradeWidget::showRetryButtonText()
{
    const QString family = m_isChinese ? QStringLiteral("Microsoft YaHei") : QStringLiteral("Segoe UI");
    ui->buttonTextLb->setText(tr("我已拔插设备，重新升级"));
    ui->buttonTextLb->setStyleSheet(detail::FirmwareUpgradeUi::retryButtonTextStyle(family));
    // Both boxes share nearly the same centre: 116 + 176 / 2 = 204 and 46 + 317 / 2 = 204.5. A
    // translation of another length needs a new width and a matching left edge.
    ui->buttonTextLb->setGeometry(m_isChinese ? QRect(116, 13, 176, 21) : QRect(46, 13, 317, 21));
    ui->buttonTextLb->show();
}

} // namespace Flashkit
