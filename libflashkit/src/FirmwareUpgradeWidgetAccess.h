/*
 * Static one-line functions hand out the dialog's members or forward to its methods, so the only
 * state is the dialog's own. Members returned by reference can be set directly, which skips the
 * checks, signals and redraws of the normal path; pointers, PIDs and the model come back as plain
 * values. To drive a decision by hand, set the four versions, call decideUpgradePlan, store its
 * result through upgradePlan, then call updateUIByUpgradeState.
 */
#pragma once

// Reaches into the firmware dialog from tests and demos that link the
// library's objects: its state, its widgets and the steps the dialog is
// made of. Header-only; never compiled into the shared library.

#include "flashkit/FirmwareUpgradeWidget.h"

#include "FirmwareUpgradeUi.h"

namespace Flashkit::detail {

// References obtained here point into the dialog itself and dangle once it is deleted.
struct FirmwareUpgradeWidgetAccess
{
    using W = FirmwareUpgradeWidget;

    static FirmwareUpgradeUi& ui(W& w) { return *w.ui; }

    // An empty device version means not reported yet; the decision on a reply waits until both
    // sides are filled.
    static QString& devicePcVersion(W& w) { return w.m_devicePcVersion; }
    static QString& deviceOtgVersion(W& w) { return w.m_deviceOtgVersion; }
    static QString& remotePcVersion(W& w) { return w.m_remotePcVersion; }
    static QString& remoteOtgVersion(W& w) { return w.m_remoteOtgVersion; }
    // Writing the plan redraws nothing. The screens know 0 to 3; another value leaves the current
    // screen standing.
    static int& upgradePlan(W& w) { return w.m_upgradePlan; }
    // While this is set, version replies keep the current plan and a model change skips its reset.
    static bool& isUpgrading(W& w) { return w.m_isUpgrading; }
    static bool& autoRecoverRunning(W& w) { return w.m_autoRecoverRunning; }
    static bool& failureRetryState(W& w) { return w.m_failureRetryState; }
    static bool& pcUpgradeCompleted(W& w) { return w.m_pcUpgradeCompleted; }
    static bool& postUpgradeWait(W& w) { return w.m_postUpgradeWait; }
    static bool& serverCheckFailed(W& w) { return w.m_serverCheckFailed; }
    static bool& isWaitingForUSB(W& w) { return w.m_isWaitingForUSB; }
    // Counts 0.0.0 replies during the wait after a flash: the first four are dropped, the fifth is
    // accepted and resets the count.
    static int& zeroVersionCount(W& w) { return w.m_zeroVersionCount; }
    // By value, because a model change has to go through setDeviceModel to clear the versions and
    // digests of the previous model.
    static DeviceModel deviceModel(const W& w) { return w.m_deviceModel; }
    // 0 means no PC-side device was detected, and resolvePcTargetPid then falls back to a PID of
    // the model.
    static int lastDetectedPcPid(const W& w) { return w.m_lastDetectedPcPid; }
    static int lastDetectedOtgPid(const W& w) { return w.m_lastDetectedOtgPid; }
    static bool isChinese(const W& w) { return w.m_isChinese; }
    static QString& pcFirmwarePath(W& w) { return w.m_pcFirmwarePath; }
    static QString& otgFirmwarePath(W& w) { return w.m_otgFirmwarePath; }
    static QString& pcFirmwareSha256(W& w) { return w.m_pcFirmwareSha256; }
    static QString& otgFirmwareSha256(W& w) { return w.m_otgFirmwareSha256; }
    static bool& pcDownloaded(W& w) { return w.m_pcDownloaded; }
    static bool& otgDownloaded(W& w) { return w.m_otgDownloaded; }
    static int lastPercent(const W& w) { return w.m_lastPercent; }
    static QProcess* process(W& w) { return w.m_process; }
    static QTimer* progressTimer(W& w) { return w.m_progressTimer; }
    static QTimer* dfuTimer(W& w) { return w.m_dfuTimer; }
    static QMovie* movie(W& w) { return w.m_movie; }

    static int pcNormalPid(const W& w) { return w.pcNormalPid(); }
    static int pcDfuPid(const W& w) { return w.pcDfuPid(); }
    static int otgNormalPid(const W& w) { return w.otgNormalPid(); }
    static int otgDfuPid(const W& w) { return w.otgDfuPid(); }
    // On R1 the OTG side has 0x0012 as both its normal and its update PID, so this is true for it
    // in either mode.
    static bool isDfuPid(const W& w, int pid) { return w.isDfuPid(pid); }
    static int resolvePcTargetPid(const W& w) { return w.resolvePcTargetPid(); }
    static int resolveOtgTargetPid(const W& w) { return w.resolveOtgTargetPid(); }
    // Searches for the PID as four lower-case hex digits: 0x12 becomes "pid_0012".
    static bool pathListContainsPid(const QList<QString>& paths, int pid) { return W::pathListContainsPid(paths, pid); }

    static int compareVersion(const QString& a, const QString& b) { return W::compareVersion(a, b); }
    // Emits upgradeDisplayMsg and returns the plan without storing it.
    static int decideUpgradePlan(W& w) { return w.decideUpgradePlan(); }
    static void updateUIByUpgradeState(W& w) { w.updateUIByUpgradeState(); }
    static void retranslateUI(W& w) { w.retranslateUI(); }
    static void showUpgradeFailureUI(W& w) { w.showUpgradeFailureUI(); }
    // The second argument is fixed to true, so the false case can't be reached from here.
    static void showConnectionScreen(W& w, bool otgPhase) { w.showConnectionScreen(otgPhase, true); }
    static void leaveConnectionScreen(W& w) { w.leaveConnectionScreen(); }
    static void showWaitingBar(W& w) { w.showWaitingBar(); }
    static void finishFirstHalf(W& w) { w.finishFirstHalf(); }
    static void finishUpgrade(W& w) { w.finishUpgrade(); }
    static void updateWaitingLabelLayout(W& w) { w.updateWaitingLabelLayout(); }
    static QString offlineToolUrl(const W& w) { return w.offlineToolUrl(); }
    static QString pcVersionUrl(const W& w) { return w.pcVersionUrl(); }
    static QString otgVersionUrl(const W& w) { return w.otgVersionUrl(); }
    static QString pcFirmwareDownloadUrl(const W& w) { return w.pcFirmwareDownloadUrl(); }
    static QString otgFirmwareDownloadUrl(const W& w) { return w.otgFirmwareDownloadUrl(); }
    static QString firmwareFilePrefix(const W& w) { return w.firmwareFilePrefix(); }
    static QString fetchRemoteVersion(W& w, const QString& url, QString* sha256, QString* failure = nullptr)
    {
        return w.fetchRemoteVersion(url, sha256, failure);
    }
    static QString usbGuideText(const W& w) { return w.usbGuideText(); }
    static void startDownloadAndUpgrade(W& w) { w.startDownloadAndUpgrade(); }
    static void startUpgradeWithExternalTool(W& w, const QString& binPath, int pid)
    {
        w.startUpgradeWithExternalTool(binPath, pid);
    }
    static QStringList buildDfuArgs(const W& w, const QString& binPath, int pid) { return w.buildDfuArgs(binPath, pid); }
    static QString firmwareTxtPath(const W& w) { return w.firmwareTxtPath(); }
    static QString toolPath(const W& w) { return w.toolPath(); }
    static QString otgGuideText(const W& w) { return w.otgGuideText(); }
};

} // namespace Flashkit::detail
