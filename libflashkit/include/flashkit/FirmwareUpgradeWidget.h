#pragma once

#include "flashkit/FlashkitExport.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class QMessageBox;
class QMovie;
class QTimer;

namespace Portwire {
class KelvoHIDManager;
}

namespace Flashkit {

namespace detail {
struct FirmwareUpgradeUi;
struct FirmwareUpgradeWidgetAccess;
} // namespace detail

// The two variants of the interface.
enum DeviceModel { R1 = 0, R2 = 1 };

// The library's user-interface language. Chinese is the source language of
// every text; every other value counts as English.
enum Language { Chinese = 0, English = 1 };

// Switches the language of every libFlashkit window. GUI thread only.
FLASHKIT_EXPORT void setLanguage(Language language);
// The value last given to setLanguage (Chinese before any call). Any thread.
FLASHKIT_EXPORT Language getCurrentLanguage();

// The firmware dialog: follows the interface's HID devices, reads the
// firmware versions of its PC and OTG controllers, shows whether new firmware
// exists and recovers a device found in firmware-update mode.
//
// Everything runs on the GUI thread: create, call and delete the dialog there.
// Its signals are emitted on the GUI thread. The HID transport's signals reach
// it queued, and its server queries wait in nested event loops, so other
// queued slots (of this dialog too) can run inside a call.
class FLASHKIT_EXPORT FirmwareUpgradeWidget : public QWidget
{
    Q_OBJECT
public:
    // Builds the dialog and starts following the device; does not show it.
    explicit FirmwareUpgradeWidget(QWidget* parent = nullptr);
    // Stops the flashing tool and the timers and releases the HID transport.
    ~FirmwareUpgradeWidget() override;

    // The host tells which model is connected; the device is looked up again.
    void setDeviceModel(DeviceModel model);

signals:
    // Each time the upgrade plan is decided: the version to show the user and
    // whether the PC or the OTG firmware is older than the server's.
    void upgradeDisplayMsg(QString disPlayVer, bool isUpgradeNeeded);
    // A device in firmware-update mode was seen while no upgrade runs.
    void onDeviceBrickedDetected();
    // The OTG-side device is present during the OTG phase of an upgrade.
    void r2otgConnected();
    // The user was handed the maker's offline upgrade tool (its page opened):
    // the device's firmware may change where this dialog does not see it.
    void offlineUpgradeToolOpened();

public slots:
    void ConnectingR2(QList<QString> devices, QList<int> pidList);
    void onHidConnectFinished(bool success);
    void onHidConnetChanged(int remove);
    void onReceiveHIDdata(QByteArray receiveData);
    void onFirmwareDownloaded();
    void onDfuProcessFinished(int exitCode, QProcess::ExitStatus status);
    void onDfuTimeout();
    void onReadFirmwareTxt();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend struct detail::FirmwareUpgradeWidgetAccess;

    // Lifecycle and language.
    void setupUI();
    void retranslateUI();
    void initPortwire();
    void updateWaitingLabelLayout();
    void applyOfflineRowLayout();
    void setDownloadLink(bool underlined);
    QString offlineToolLinkText(bool underlined) const;
    QString usbGuideText() const;
    QString otgGuideText() const;
    void replaceMovie(const QString& animation);
    static QString progressFilePath();

    // Device detection and version query.
    int pcNormalPid() const;
    int pcDfuPid() const;
    int otgNormalPid() const;
    int otgDfuPid() const;
    bool isDfuPid(int pid) const;
    int resolvePcTargetPid() const;
    int resolveOtgTargetPid() const;
    static bool pathListContainsPid(const QList<QString>& paths, int pid);
    bool inOtgPhase() const;
    // An upgrade or recovery runs, or waits for the flashed device's versions.
    bool inUpgradeFlow() const;
    // ConnectingR2's work. listChanged: the transport reported the list (not
    // a caller that asks for the versions itself); a connection it opens
    // outside the upgrade flows is then read once.
    void takeDeviceList(const QList<QString>& devices, const QList<int>& pidList, bool listChanged);
    void queueModeFlagRead();
    void queueVersionReads();
    void readDeviceListInto(QList<QString>& paths, QList<int>& pids) const;
    void handle_Randow_WR(const QByteArray& frame);
    void handle_Randow_RD(const QByteArray& frame);
    void handle_Continue_RD(const QByteArray& frame);
    void showModeWarning();

    // Upgrade decision and its screens.
    static int compareVersion(const QString& a, const QString& b);
    int decideUpgradePlan();
    void updateUIByUpgradeState();
    // The device's PC version on the version card, when it is known.
    void showDeviceVersion();
    void showNoNewFirmwareScreen();
    void showUpgradeAvailableScreen();
    void showUpgradeBlockedScreen();
    // False when the dialog went away during the server query.
    bool refreshReleaseNotes();
    // When the dialog is shown outside a recovery without the server's
    // versions: asks the server for them, without waiting, and decides again
    // with the answers, so that an opened dialog tells what the server offers.
    void refreshServerVersionsForShow();
    // failure: why the server gave no answer, empty when it answered.
    void takeServerVersionsForShow(const QString& pc, const QString& pcSha256, const QString& otg,
                                   const QString& otgSha256, const QString& failure);
    // The two sides' reasons for no answer as one, empty when both answered.
    static QString serverCheckFailure(const QString& pcFailure, const QString& otgFailure);
    // Keeps (and logs) whether the last asking of the server's versions got
    // no answer: the no-new-firmware screen then says so.
    void noteServerCheck(const QString& failure);
    // What the no-new-firmware screen says in the version card.
    QString noNewFirmwareText() const;
    void onProgressBarClicked();
    bool openOfflineToolPage();
    QString offlineToolUrl() const;
    QString pcVersionUrl() const;
    QString otgVersionUrl() const;
    QString pcFirmwareDownloadUrl() const;
    QString otgFirmwareDownloadUrl() const;
    QString firmwareFilePrefix() const;

    // Recovery flow and firmware download.
    void startAutoRecoverUpgrade();
    void startDownloadAndUpgrade();
    // Asks the server for a side's version and the SHA-256 it names (empty
    // when none); a version that cannot stand in a file name counts as
    // unknown ("104").
    QString fetchRemoteVersion(const QString& url, QString* sha256, QString* failure);
    // A version answer as it may stand in a file name, else "104" (logged).
    static QString acceptedRemoteVersion(const QString& answer);
    // A digest answer: a SHA-256 in lower case; anything else as given, so
    // that it matches no file; empty when the server named none.
    static QString acceptedRemoteDigest(const QString& digest);
    // False (the file removed, the reason logged) unless path holds the
    // firmware the server named: its SHA-256 when the server gave one, else
    // a file downloaded from url, an address DownloadOrigin accepts.
    bool checkFirmwareFile(const QString& path, const QString& sha256, const QString& url, const char* side);
    void stopRecoveryOnDownloadFailure();
    void startPcUpgradeStep();
    void startOtgUpgradeStep();
    void startOtgAfterDelayStep();

    // Flashing with the outside tool.
    void startUpgradeWithExternalTool(const QString& binPath, int pid);
    QStringList buildDfuArgs(const QString& binPath, int pid) const;
    // The progress file's path; its folder is made when missing.
    QString firmwareTxtPath() const;
    QString toolPath() const;
    QString expectedSha256(const QString& binPath) const;
    // The address a file of this flow was downloaded from; empty for any other file.
    QString downloadedFrom(const QString& binPath) const;
    void killTool();
    // The tool ended by itself with a crash or an exit code other than 0.
    bool toolFailed() const;
    void finishFirstHalf();
    void finishUpgrade();

    // Recovery screens.
    // otgPhase picks the animation; setTexts also writes the phase's detect and guide texts.
    void showConnectionScreen(bool otgPhase, bool setTexts);
    void leaveConnectionScreen();
    void showWaitingBar();
    void showUpgradeFailureUI();
    void showRetryButtonText();

    std::unique_ptr<detail::FirmwareUpgradeUi> ui;

    Portwire::KelvoHIDManager* m_hidManager = nullptr;
    QString m_devicePcVersion;
    QString m_deviceOtgVersion;
    QString m_remotePcVersion;
    QString m_remoteOtgVersion;
    QString m_pcFirmwarePath;
    QString m_otgFirmwarePath;
    QString m_pcFirmwareUrl;
    QString m_otgFirmwareUrl;
    // The SHA-256 the server gave with each side's version (empty when it
    // gave none): what the files are checked against after the download and
    // before the flash.
    QString m_pcFirmwareSha256;
    QString m_otgFirmwareSha256;
    int m_upgradePlan = 0;
    QProcess* m_process = nullptr;
    QTimer* m_progressTimer = nullptr;
    QTimer* m_dfuTimer = nullptr;
    bool m_isUpgrading = false;
    bool m_autoRecoverRunning = false;
    bool m_failureRetryState = false;
    bool m_pcDownloaded = false;
    bool m_otgDownloaded = false;
    bool m_pcUpgradeCompleted = false;
    bool m_isChinese = true;
    bool m_isWaitingForUSB = true;
    DeviceModel m_deviceModel = R2;
    int m_lastDetectedPcPid = 0;
    int m_lastDetectedOtgPid = 0;
    int m_lastPercent = -1;
    QDateTime m_lastPercentTime;
    // The server's versions are being asked for the opened dialog.
    bool m_serverVersionsAsked = false;
    // The last asking of the server's versions got no answer (refused, timed
    // out, an error page...), as opposed to an answer that names none.
    bool m_serverCheckFailed = false;
    // The running tool, or the last one, was ended by this dialog.
    bool m_toolKilled = false;
    // When a "success 1" was first read while the tool still ran.
    QDateTime m_finishedLineTime;
    bool m_postUpgradeWait = false;
    // The connection under way was opened on a device-list change: once it
    // is open, the mode flag (and then the versions) is read.
    bool m_readOnConnect = false;
    // The opening's mode-flag read is still to be queued: it serves the
    // connection made meanwhile.
    bool m_openingReadDue = true;
    // The opening's read was queued without a connection: it goes out with,
    // and serves, the next one.
    bool m_openingReadWaits = false;
    int m_zeroVersionCount = 0;
    bool m_dragging = false;
    QPoint m_dragOffset;
    QMovie* m_movie = nullptr;

    // Set first thing in the destructor: slots that the destructor's event
    // processing still delivers see it and do nothing.
    bool m_destroying = false;
    // The mode-flag warning while it is open; a second one is not stacked.
    // A window without a parent widget, deleted by the dialog.
    QPointer<QMessageBox> m_modeWarning;
};

} // namespace Flashkit
