// The firmware dialog's flashing run: the outside tool started on one
// firmware file, its progress file read every 100 ms with the stall rules,
// the two halves of a recovery, the success and failure screens, and the
// tool's time-out.

#include "flashkit/FirmwareUpgradeWidget.h"

#include "ClickableProgressBar.h"
#include "FirmwareFiles.h"
#include "FirmwareUpgradeUi.h"
#include "FlashkitConfig.h"
#include "ProgressBarColors.h"
#include "ProgressFile.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMovie>
#include <QTimer>

namespace Flashkit {

using detail::FlashkitConfig;
using detail::ProgressFile;
using detail::kFailureBackground;
using detail::kFailureBorder;
using detail::kNormalProgress;
using detail::kWaitingBackground;

namespace {

// The progress colour of the bar once the PC half is done: it also marks that
// the OTG connection screen is still up.
const QColor kSecondHalfProgress(248, 74, 75);

const QString kToolFileName = QStringLiteral("KelvoFirmwareUpdata.exe");

QString hex(int value)
{
    return QString::number(value, 16);
}

} // namespace

QString FirmwareUpgradeWidget::firmwareTxtPath() const
{
    QDir().mkpath(ProgressFile::folder());
    return ProgressFile::path();
}

QString FirmwareUpgradeWidget::toolPath() const
{
    const QString folder = FlashkitConfig::current().toolFolder;
    return QDir(folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder).absoluteFilePath(kToolFileName);
}

QStringList FirmwareUpgradeWidget::buildDfuArgs(const QString& binPath, int pid) const
{
    QStringList args{binPath, QStringLiteral("--pid"), QStringLiteral("%1").arg(pid, 4, 16, QLatin1Char('0'))};
    if (isDfuPid(pid))
        args << QStringLiteral("--already-in-dfu");
    return args;
}

QString FirmwareUpgradeWidget::expectedSha256(const QString& binPath) const
{
    if (!binPath.isEmpty() && binPath == m_pcFirmwarePath)
        return m_pcFirmwareSha256;
    if (!binPath.isEmpty() && binPath == m_otgFirmwarePath)
        return m_otgFirmwareSha256;
    return {};
}

QString FirmwareUpgradeWidget::downloadedFrom(const QString& binPath) const
{
    if (!binPath.isEmpty() && binPath == m_pcFirmwarePath)
        return m_pcFirmwareUrl;
    if (!binPath.isEmpty() && binPath == m_otgFirmwarePath)
        return m_otgFirmwareUrl;
    return {};
}

void FirmwareUpgradeWidget::startUpgradeWithExternalTool(const QString& binPath, int pid)
{
    if (m_destroying)
        return;
    qDebug().noquote() << QStringLiteral("startUpgradeWithExternalTool pid=") + hex(pid)
                              + QStringLiteral(" lastDetectedPcPid=") + hex(m_lastDetectedPcPid)
                              + QStringLiteral(" lastDetectedOtgPid=") + hex(m_lastDetectedOtgPid)
                              + QStringLiteral(" autoRecover=") + (m_autoRecoverRunning ? "true" : "false");
    m_lastPercent = -1;
    m_lastPercentTime = QDateTime();

    // A line left by an earlier run would be read as this run's: a run whose
    // old file stays never starts.
    const QString progress = firmwareTxtPath();
    const QFileInfo progressInfo(progress);
    if ((progressInfo.exists() || progressInfo.isSymLink()) && !QFile::remove(progress)) {
        qWarning() << "[startUpgrade] the progress file of an earlier run cannot be removed:" << progress;
        showUpgradeFailureUI();
        return;
    }

    const QString tool = toolPath();
    qDebug() << "##222 exePath is: " << tool;
    // Each way a run cannot start ends on the failure screen rather than on a
    // bar that waits for ever.
    if (!QFileInfo(tool).isFile()) {
        qWarning() << "KelvoFirmwareUpdata.exe isn't exit.";
        showUpgradeFailureUI();
        return;
    }
    if (binPath.isEmpty() || !QFileInfo(binPath).isFile()) {
        qWarning() << "Firmware upgrade bin file isn't exit.";
        showUpgradeFailureUI();
        return;
    }
    // Checked again right before the tool reads it.
    if (!checkFirmwareFile(binPath, expectedSha256(binPath), downloadedFrom(binPath),
                           binPath == m_otgFirmwarePath ? "OTG" : "PC")) {
        showUpgradeFailureUI();
        return;
    }

    const FlashkitConfig& config = FlashkitConfig::current();
    killTool(); // a run left over would keep the new one from starting
    m_toolKilled = false;
    m_finishedLineTime = QDateTime();
    // A program and its arguments, never a command line a shell would read.
    m_process->setProgram(tool);
    m_process->setArguments(buildDfuArgs(binPath, pid));
    m_process->start();
    if (!m_process->waitForStarted(config.toolStartTimeoutMs)) {
        qWarning() << "Start KelvoFirmwareUpdata.exe failed." << m_process->errorString();
        killTool();
        showUpgradeFailureUI();
        return;
    }

    ClickableProgressBar* bar = ui->progressBar;
    bar->setBackgroundColor(kWaitingBackground);
    const bool secondHalf = m_upgradePlan == 3 && m_pcUpgradeCompleted;
    bar->setValue(secondHalf ? 50 : 0);
    ui->upgradeProgDisPlay->setText(secondHalf ? QStringLiteral("50%") : QStringLiteral("0%"));
    const bool keepWaiting = secondHalf && bar->progressColor() == kSecondHalfProgress;
    qDebug() << "[startUpgrade] keepWaitingUI=" << keepWaiting;
    if (!keepWaiting) {
        ui->rocketLb->hide();
        ui->buttonTextLb->hide();
        m_isWaitingForUSB = false;
        updateWaitingLabelLayout();
        ui->waitIconLb->show();
        ui->upgradingLb->show();
        ui->upgradeProgDisPlay->show();
    }
    m_dfuTimer->start(config.toolRunLimitMs);
    m_progressTimer->start(config.progressPollMs);
}

void FirmwareUpgradeWidget::killTool()
{
    if (m_process->state() == QProcess::NotRunning)
        return;
    m_toolKilled = true;
    m_process->kill();
    m_process->waitForFinished(FlashkitConfig::current().toolKillWaitMs);
    // The kill ends a tool by a signal; a tool that ends normally had ended
    // by itself before the kill reached it, and its exit code still counts.
    if (m_process->state() == QProcess::NotRunning && m_process->exitStatus() == QProcess::NormalExit)
        m_toolKilled = false;
}

void FirmwareUpgradeWidget::onReadFirmwareTxt()
{
    if (m_destroying)
        return;
    // Taken before the file is read: a tool seen ended has written its last line.
    const bool toolRunning = m_process->state() != QProcess::NotRunning;
    QString s;
    switch (ProgressFile::lastLine(ProgressFile::path(), &s)) {
    case ProgressFile::State::Missing:
        if (m_isUpgrading && !toolRunning) {
            qWarning() << "[状态] 进程已退出但无进度文件，判定为失败";
            m_progressTimer->stop();
            showUpgradeFailureUI();
        }
        return;
    case ProgressFile::State::Empty:
        if (m_isUpgrading && !toolRunning) {
            qWarning() << "[状态] 进程已退出但进度文件为空，判定为失败";
            m_progressTimer->stop();
            showUpgradeFailureUI();
        }
        return;
    case ProgressFile::State::HasLine:
        break;
    }

    if (s == QStringLiteral("100%") && !toolRunning) {
        // Killed (by the time-out), crashed or failed after 100%: the tool
        // never said it finished, so the firmware is not known to be complete.
        if (m_toolKilled || toolFailed()) {
            qWarning() << "[状态] 进度100%但外部工具未正常结束，判定为失败";
            m_progressTimer->stop();
            if (m_dfuTimer->isActive())
                m_dfuTimer->stop();
            showUpgradeFailureUI();
            return;
        }
        qDebug() << "[状态] 进度100%且进程已退出，视为升级成功";
        s = QStringLiteral("success 1");
    }

    const ProgressFile::Line line = ProgressFile::parse(s);
    const FlashkitConfig& config = FlashkitConfig::current();
    if (line.kind == ProgressFile::Line::Progress) {
        const int n = line.percent;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        if (m_lastPercent == -1) {
            // A first 0% starts no clock while the tool works; once it has
            // ended, a 0% that stays is as stuck as any other percentage.
            if (n > 0 || !toolRunning) {
                m_lastPercent = n;
                m_lastPercentTime = now;
            }
        } else if (n != m_lastPercent) {
            m_lastPercent = n;
            m_lastPercentTime = now;
        } else if (m_lastPercentTime.isValid() && m_lastPercentTime.msecsTo(now) >= config.progressStallMs) {
            // At 100% too: a tool that hangs while finishing has not finished.
            if (n >= 100)
                qWarning() << "[状态] 进度100%停滞3秒，主动终止外部工具";
            else
                qWarning() << "[状态] 升级进度停滞3秒，判定为失败";
            killTool();
            // On a busy machine the tool may have written its last line and
            // ended by itself between the read above and the kill: what it
            // left then decides, as on any read after a tool's own end.
            if (toolRunning && !m_toolKilled && m_process->state() == QProcess::NotRunning) {
                onReadFirmwareTxt();
                return;
            }
            m_progressTimer->stop();
            showUpgradeFailureUI();
            return;
        }

        int shown = n;
        if (m_upgradePlan == 3)
            shown = n / 2 + (m_pcUpgradeCompleted ? 50 : 0);
        ClickableProgressBar* bar = ui->progressBar;
        if (m_upgradePlan == 3 && m_pcUpgradeCompleted && bar->progressColor() == kSecondHalfProgress && n > 2) {
            leaveConnectionScreen();
            ui->upgradeProgDisPlay->show();
            m_isWaitingForUSB = false;
            updateWaitingLabelLayout();
            bar->setProgressColor(kNormalProgress);
        }
        bar->setValue(shown);
        ui->upgradeProgDisPlay->setText(QString::number(shown) + QLatin1Char('%'));
        return;
    }

    if (line.kind != ProgressFile::Line::Finished)
        return;
    if (line.status == 1 && toolRunning) {
        // The tool's own end counts too: it is waited for, for as long as a
        // percentage may stand still. A tool that does not end by then is
        // ended and taken at its word.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        if (!m_finishedLineTime.isValid())
            m_finishedLineTime = now;
        if (m_finishedLineTime.msecsTo(now) < config.progressStallMs)
            return;
        qWarning() << "[状态] 外部工具报告成功后未退出，主动终止";
        killTool();
    }
    m_progressTimer->stop();
    m_dfuTimer->stop();
    if (line.status == 1 && toolFailed()) {
        qWarning().noquote() << QStringLiteral("[状态] 外部工具报告成功但异常退出(exitCode=%1)，判定为失败")
                                    .arg(m_process->exitCode());
        showUpgradeFailureUI();
    } else if (line.status == 1) {
        qDebug() << "Successfully upgrade !!!";
        if (m_upgradePlan == 3 && !m_pcUpgradeCompleted)
            finishFirstHalf();
        else
            finishUpgrade();
    } else {
        qWarning().noquote() << QStringLiteral("[状态] 升级失败(status=%1)，显示失败重试 UI").arg(line.status);
        showUpgradeFailureUI();
    }
    killTool();
}

void FirmwareUpgradeWidget::finishFirstHalf()
{
    qDebug() << "PC upgrade completed, waiting for OTG device...";
    m_pcUpgradeCompleted = true;
    ClickableProgressBar* bar = ui->progressBar;
    bar->setValue(50);
    ui->upgradeProgDisPlay->setText(QStringLiteral("50%"));
    bar->setProgressColor(kSecondHalfProgress);
    showConnectionScreen(true, true);
    showWaitingBar();
    if (m_hidManager) {
        // Now in the OTG phase: an OTG device already there signals at once.
        QList<QString> paths;
        QList<int> pids;
        readDeviceListInto(paths, pids);
        ConnectingR2(paths, pids);
    }
}

void FirmwareUpgradeWidget::finishUpgrade()
{
    m_autoRecoverRunning = false;
    m_lastDetectedOtgPid = 0;
    m_isUpgrading = false;
    m_devicePcVersion.clear();
    m_deviceOtgVersion.clear();
    m_postUpgradeWait = true;
    m_zeroVersionCount = 0;

    ClickableProgressBar* bar = ui->progressBar;
    bar->setValue(100);
    ui->upgradeProgDisPlay->setText(QStringLiteral("100%"));
    if (m_movie)
        m_movie->stop();
    ui->tipMoiveLb->hide();
    ui->detectLb->hide();
    ui->guideLb->hide();
    bar->setProgressColor(kNormalProgress);
    ui->waitIconLb->hide();
    ui->upgradingLb->hide();
    ui->checkLb->show();
    ui->completeLb->show();
    ui->upgradeProgDisPlay->hide();

    // The device starts its new firmware and enumerates again before it is asked.
    QTimer::singleShot(FlashkitConfig::current().successRecheckDelayMs, this, [this] {
        if (m_destroying)
            return;
        if (m_hidManager) {
            QList<QString> paths;
            QList<int> pids;
            readDeviceListInto(paths, pids);
            ConnectingR2(paths, pids);
        }
        queueModeFlagRead();
    });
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

void FirmwareUpgradeWidget::onDfuTimeout()
{
    if (m_destroying)
        return;
    // The progress file decides what the killed run amounts to.
    killTool();
}

bool FirmwareUpgradeWidget::toolFailed() const
{
    return !m_toolKilled && m_process->state() == QProcess::NotRunning
        && (m_process->exitStatus() == QProcess::CrashExit || m_process->exitCode() != 0);
}

void FirmwareUpgradeWidget::onDfuProcessFinished(int exitCode, QProcess::ExitStatus status)
{
    if (m_destroying)
        return;
    qDebug() << "KelvoFirmwareUpdata.exe process exit, exitCode=" << exitCode << "status" << status;
    if (m_dfuTimer->isActive())
        m_dfuTimer->stop();
    // A tool that fails or crashes has not flashed the firmware, whatever its
    // progress file says. One this dialog ended is judged by the file.
    if (m_progressTimer->isActive() && toolFailed()) {
        qWarning().noquote() << QStringLiteral("[状态] 外部工具异常退出(exitCode=%1, %2)，判定为失败")
                                    .arg(exitCode)
                                    .arg(status == QProcess::CrashExit ? QStringLiteral("crash")
                                                                       : QStringLiteral("normal exit"));
        m_progressTimer->stop();
        showUpgradeFailureUI();
    }
}

} // namespace Flashkit
