// The firmware dialog's upgrade decision: the plan from the device's and the
// server's versions, its three screens (no new firmware, upgrade available,
// upgrade blocked), the offline tool page and the server addresses.

#include "flashkit/FirmwareUpgradeWidget.h"

#include "ClickableProgressBar.h"
#include "FirmwareUpgradeUi.h"
#include "FlashkitConfig.h"
#include "UpgradeDecision.h"
#include "networking_class.h"

#include <QDebug>
#include <QDesktopServices>
#include <QLabel>
#include <QTextEdit>
#include <QUrl>

namespace Flashkit {

namespace {

// Plain concatenation: the path has to bring its own leading slash, and the configured address
// should not end in one.
QString firmwareServer(const QString& path)
{
    return detail::FlashkitConfig::current().firmwareServerUrl + path;
}

} // namespace

int FirmwareUpgradeWidget::compareVersion(const QString& a, const QString& b)
{
    return detail::UpgradeDecision::compareVersion(a, b);
}

// Works from the four version members and leaves m_upgradePlan alone, so callers assign the
// result. The signal goes out on every call, even when the plan stays the same.
int FirmwareUpgradeWidget::decideUpgradePlan()
{
    const detail::UpgradeDecision d =
        detail::UpgradeDecision::decide(m_devicePcVersion, m_deviceOtgVersion, m_remotePcVersion, m_remoteOtgVersion);
    // Slots connected directly run before the caller has stored the new plan, so they still find
    // the old value in m_upgradePlan.
    emit upgradeDisplayMsg(d.displayVersion, d.upgradeNeeded);
    return d.plan;
}

// Draws the screen for the stored plan, so m_upgradePlan and the versions must be current before
// the call. It can end in a server request for the notes, during which the dialog may go away;
// callers should touch no member afterwards.
void FirmwareUpgradeWidget::updateUIByUpgradeState()
{
    if (m_destroying)
        return;
    // Both flags are needed to hold the screen back; a retry state or a recovery alone still
    // redraws.
    if (m_failureRetryState && m_autoRecoverRunning) {
        qDebug() << "[updateUIByUpgradeState] 当前处于失败重试状态，跳过UI更新";
        return;
    }
    if (!m_remotePcVersion.isEmpty()) {
        // "104" is the client's word for "no version named": never a version.
        ui->newVerLb->setText(detail::UpgradeDecision::isKnown(m_remotePcVersion)
                                  ? QStringLiteral("V") + m_remotePcVersion
                                  : QStringLiteral("--"));
    }
    showDeviceVersion();

    // Plans 1, 2 and 3 differ in which side gets flashed, not in the screen they show.
    switch (m_upgradePlan) {
    case 0:
        showNoNewFirmwareScreen();
        break;
    case 1:
    case 2:
    case 3:
        // A recovery is let past the age check, since a device stuck in update mode has to be
        // flashed whatever version it last reported.
        if (detail::UpgradeDecision::tooOld(m_devicePcVersion, m_deviceOtgVersion) && !m_autoRecoverRunning)
            showUpgradeBlockedScreen();
        else
            showUpgradeAvailableScreen();
        break;
    default:
        break;
    }
}

// An empty version leaves the label as it was instead of showing a bare "V".
void FirmwareUpgradeWidget::showDeviceVersion()
{
    if (!m_devicePcVersion.isEmpty())
        ui->curVerLb->setText(QStringLiteral("V") + m_devicePcVersion);
}

void FirmwareUpgradeWidget::showNoNewFirmwareScreen()
{
    ui->progressBar->setBackgroundColor(QColor(48, 49, 60));
    // The casts give the braced list a single element type; with mixed label and bar pointers the
    // loop would not compile.
    for (QWidget* w : {static_cast<QWidget*>(ui->tooLowLb), static_cast<QWidget*>(ui->offlineIconLb),
                       static_cast<QWidget*>(ui->offlineToolLb), static_cast<QWidget*>(ui->downloadLinkLb),
                       static_cast<QWidget*>(ui->newVerTitleLb), static_cast<QWidget*>(ui->newVerDotLb),
                       static_cast<QWidget*>(ui->newVerLb), static_cast<QWidget*>(ui->checkLb),
                       static_cast<QWidget*>(ui->completeLb), static_cast<QWidget*>(ui->rocketLb),
                       static_cast<QWidget*>(ui->upgradeProgDisPlay)})
        w->hide();
    // The text depends on m_serverCheckFailed, so noteServerCheck has to run before this screen is
    // drawn.
    ui->upToDateLb->setText(noNewFirmwareText());
    ui->upToDateLb->show();
    // Clears notes left from an earlier answer, which would describe firmware that is not on
    // offer.
    ui->notesEdit->setPlainText(QStringLiteral("--"));
    ui->buttonTextLb->setText(tr("立即升级"));
    // The non-Chinese text gets 105 pixels instead of 64. Both boxes start 14 pixels further left
    // than on the upgrade screen (172 against 186, 156 against 170), where the rocket is shown as
    // well.
    ui->buttonTextLb->setGeometry(m_isChinese ? QRect(172, 13, 64, 21) : QRect(156, 13, 105, 21));
    ui->buttonTextLb->setStyleSheet(detail::FirmwareUpgradeUi::buttonTextStyle(false));
    ui->buttonTextLb->show();
}

// Can follow any other screen, so it resets the bar and hides the widgets of the blocked, waiting,
// failed and finished states before showing its own.
void FirmwareUpgradeWidget::showUpgradeAvailableScreen()
{
    ClickableProgressBar* bar = ui->progressBar;
    bar->setBackgroundColor(QColor(87, 110, 246));
    bar->setValue(0);
    bar->setClickable(true);
    bar->clearBorder();
    for (QWidget* w : {static_cast<QWidget*>(ui->tooLowLb), static_cast<QWidget*>(ui->offlineIconLb),
                       static_cast<QWidget*>(ui->offlineToolLb), static_cast<QWidget*>(ui->downloadLinkLb),
                       static_cast<QWidget*>(ui->checkLb), static_cast<QWidget*>(ui->completeLb),
                       static_cast<QWidget*>(ui->waitIconLb), static_cast<QWidget*>(ui->upgradingLb),
                       static_cast<QWidget*>(ui->failIconLb), static_cast<QWidget*>(ui->failTextLb),
                       static_cast<QWidget*>(ui->upgradeProgDisPlay), static_cast<QWidget*>(ui->upToDateLb)})
        w->hide();
    ui->buttonTextLb->setText(tr("立即升级"));
    ui->buttonTextLb->setGeometry(m_isChinese ? QRect(186, 13, 64, 21) : QRect(170, 13, 105, 21));
    ui->buttonTextLb->setStyleSheet(detail::FirmwareUpgradeUi::buttonTextStyle(true));
    ui->buttonTextLb->show();
    // Brings the caption to the top of its siblings so that the bar cannot cover it.
    ui->buttonTextLb->raise();
    ui->rocketLb->show();
    ui->newVerTitleLb->show();
    ui->newVerDotLb->show();
    ui->newVerLb->show();
    ui->notesEdit->show();
    // Comes last because the dialog may be gone when it returns; the result can be ignored as
    // nothing after it uses a member.
    refreshReleaseNotes();
}

// Replaces the upgrade button with the too-old message and the offline tool row. The new version
// and its notes stay visible, so the user sees what the tool is needed for.
void FirmwareUpgradeWidget::showUpgradeBlockedScreen()
{
    ClickableProgressBar* bar = ui->progressBar;
    bar->setBackgroundColor(QColor(248, 74, 75));
    bar->setClickable(false);
    ui->rocketLb->hide();
    ui->buttonTextLb->hide();
    ui->tooLowLb->show();
    ui->tooLowLb->raise();
    ui->upgradeProgDisPlay->hide();
    ui->upToDateLb->hide();
    ui->newVerTitleLb->show();
    ui->newVerDotLb->show();
    ui->newVerLb->show();
    ui->checkLb->hide();
    ui->completeLb->hide();
    ui->offlineIconLb->show();
    ui->offlineToolLb->show();
    ui->downloadLinkLb->show();
    // Both labels take the size of their current text first, so the row layout below does not work
    // with sizes from another language.
    ui->offlineToolLb->adjustSize();
    ui->downloadLinkLb->adjustSize();
    applyOfflineRowLayout();
    ui->notesEdit->show();
    // Copied before the request below, so the log names the versions the block was decided on even
    // if a device reply changes the members meanwhile.
    const QString pc = m_devicePcVersion;
    const QString otg = m_deviceOtgVersion;
    // False means the dialog was destroyed or is closing.
    if (!refreshReleaseNotes())
        return;
    qDebug() << "[VersionCheck] firmware too old, upgrade blocked. PC:" << pc << " OTG:" << otg;
}

// Fills in missing server versions when the dialog is shown. It stays out of a running upgrade,
// recovery or retry, and m_serverVersionsAsked keeps a second showing from starting another pair
// of requests.
void FirmwareUpgradeWidget::refreshServerVersionsForShow()
{
    if (m_destroying || m_isUpgrading || m_autoRecoverRunning || m_failureRetryState || m_serverVersionsAsked)
        return;
    using detail::UpgradeDecision;
    // One unknown side is enough to ask for both again.
    if (UpgradeDecision::isKnown(m_remotePcVersion) && UpgradeDecision::isKnown(m_remoteOtgVersion))
        return;
    // Asked without waiting: the dialog and the program (quitting included)
    // go on while the server answers.
    m_serverVersionsAsked = true;
    networking_class* net = networking_class::getInstance();
    // The OTG question is sent from the PC answer's callback, so the two run one after the other
    // and the result is taken once, with both sides known.
    net->queryVersion(pcVersionUrl(), this, [this, net](const QString& pcAnswer, const QString& pcSha256,
                                                        const QString& pcFailure) {
        // The PC answer is captured by value because its references need not outlive the outer
        // callback.
        net->queryVersion(otgVersionUrl(), this, [this, pcAnswer, pcSha256, pcFailure](
                                                     const QString& otgAnswer, const QString& otgSha256,
                                                     const QString& otgFailure) {
            // Cleared whether or not the server answered, so a failed check can be repeated at the
            // next showing.
            m_serverVersionsAsked = false;
            takeServerVersionsForShow(acceptedRemoteVersion(pcAnswer), acceptedRemoteDigest(pcSha256),
                                      acceptedRemoteVersion(otgAnswer), acceptedRemoteDigest(otgSha256),
                                      serverCheckFailure(pcFailure, otgFailure));
        });
    });
}

// Joins the failed sides into one text: a PC failure "timeout" with a good OTG answer gives "PC:
// timeout", and two failures are separated by "; ". An empty result means neither side failed.
QString FirmwareUpgradeWidget::serverCheckFailure(const QString& pcFailure, const QString& otgFailure)
{
    QStringList sides;
    if (!pcFailure.isEmpty())
        sides << QStringLiteral("PC: ") + pcFailure;
    if (!otgFailure.isEmpty())
        sides << QStringLiteral("OTG: ") + otgFailure;
    return sides.join(QStringLiteral("; "));
}

// Sets the flag anew each time, so a later good check clears an earlier failure. One failed side
// is enough to set it.
void FirmwareUpgradeWidget::noteServerCheck(const QString& failure)
{
    m_serverCheckFailed = !failure.isEmpty();
    if (m_serverCheckFailed)
        qWarning().noquote() << "[VersionCheck] the firmware server gave no answer (" + failure
                                    + "); whether newer firmware exists is not known";
}

QString FirmwareUpgradeWidget::noNewFirmwareText() const
{
    // Nothing newer is claimed when nobody could be asked.
    return m_serverCheckFailed ? tr("检查失败，稍后重试") : tr("无新版固件");
}

// Handles the pair of answers. The state is tested again because an upgrade or a closing may have
// begun since the question was sent.
void FirmwareUpgradeWidget::takeServerVersionsForShow(const QString& pc, const QString& pcSha256, const QString& otg,
                                                      const QString& otgSha256, const QString& failure)
{
    // A recovery that began meanwhile asked for its own versions.
    if (m_destroying || m_isUpgrading || m_autoRecoverRunning || m_failureRetryState)
        return;
    using detail::UpgradeDecision;
    qDebug() << "[VersionCheck] dialog opened, the server's versions: PC" << pc << "OTG" << otg;
    // Recorded before the screen is drawn below, as the no-new-firmware text reads it.
    noteServerCheck(failure);
    // Only a version the server named is kept: the device's replies keep being
    // decided on (and reported to the host) as before.
    if (UpgradeDecision::isKnown(pc)) {
        // Version and digest change together, so the stored digest belongs to the stored version.
        // The OTG side is kept separately: one unknown answer does not discard the other.
        m_remotePcVersion = pc;
        m_pcFirmwareSha256 = pcSha256;
    }
    if (UpgradeDecision::isKnown(otg)) {
        m_remoteOtgVersion = otg;
        m_otgFirmwareSha256 = otgSha256;
    }
    if (m_devicePcVersion.isEmpty() || m_deviceOtgVersion.isEmpty())
        return; // decided when the device's versions come in
    // The plan is stored first because the redraw picks its screen from the member.
    m_upgradePlan = decideUpgradePlan();
    updateUIByUpgradeState();
}

// Returns false only when the dialog is gone or closing; a missing answer or empty notes still
// give true. Callers must stop using members on false.
bool FirmwareUpgradeWidget::refreshReleaseNotes()
{
    QPointer<FirmwareUpgradeWidget> self(this);
    networking_class* net = networking_class::getInstance();
    // Asked only for the notes that come with the answer.
    const QString answer = net->getVersion(pcVersionUrl());
    // The guard is tested first: reading m_destroying of a deleted dialog would be invalid.
    if (!self || m_destroying)
        return false;
    if (answer == detail::UpgradeDecision::unknownVersion())
        return true; // no answer: the notes shown stay
    // The remarks are members of the shared network object, so they are read right after the
    // PC-side answer, before another query can replace them.
    const QString notes = m_isChinese ? net->m_remark : net->m_remarkEn;
    if (!notes.isEmpty())
        ui->notesEdit->setPlainText(notes);
    return true;
}

// A click starts no flashing here; it leads to the offline tool's page.
void FirmwareUpgradeWidget::onProgressBarClicked()
{
    if (m_destroying)
        return;
    qDebug() << "[macOS] upgrade not supported in-app, opening official upgrade tool download page.";
    openOfflineToolPage();
}

// The spaces in the file name are already percent-encoded, so the text can go straight into a
// QUrl.
QString FirmwareUpgradeWidget::offlineToolUrl() const
{
    return detail::FlashkitConfig::current().updateServerUrl
        + QStringLiteral("/limit/R1_R2%20Firmware%20Upgrade%20Tool.exe");
}

bool FirmwareUpgradeWidget::openOfflineToolPage()
{
    // The address comes from a setting: only a web page is handed to the
    // desktop's opener, never a file or another program's scheme.
    const QUrl url(offlineToolUrl());
    const QString scheme = url.scheme().toLower();
    // The host test also stops web addresses that have only a path, and a relative address fails
    // for lack of a scheme.
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        qWarning() << "[FirmwareUpgrade] refused to open the offline tool address" << url.toDisplayString();
        return false;
    }
    if (!QDesktopServices::openUrl(url))
        return false;
    // Emitted only once the desktop accepted the address, so listeners are not told of a refused
    // or failed opening.
    emit offlineUpgradeToolOpened();
    return true;
}

// The model is read at each call, so a model switch changes the address of the next query. Any
// model other than R1 is treated as R2.
QString FirmwareUpgradeWidget::pcVersionUrl() const
{
    return firmwareServer(m_deviceModel == R1 ? QStringLiteral("/upinfo_test.aspx?proj_name=R1MCU")
                                              : QStringLiteral("/upinfo_test.aspx?proj_name=R2MCU"));
}

QString FirmwareUpgradeWidget::otgVersionUrl() const
{
    return firmwareServer(m_deviceModel == R1 ? QStringLiteral("/upinfo_test.aspx?proj_name=R1OTG")
                                              : QStringLiteral("/upinfo_test.aspx?proj_name=R2OTG"));
}

// The number selects the image: 153 and 154 are R1's PC and OTG sides, 155 and 156 are R2's. A
// mix-up would fetch firmware for the wrong chip or model.
QString FirmwareUpgradeWidget::pcFirmwareDownloadUrl() const
{
    return firmwareServer(m_deviceModel == R1 ? QStringLiteral("/dnfile_test.aspx?f_sn=153")
                                              : QStringLiteral("/dnfile_test.aspx?f_sn=155"));
}

QString FirmwareUpgradeWidget::otgFirmwareDownloadUrl() const
{
    return firmwareServer(m_deviceModel == R1 ? QStringLiteral("/dnfile_test.aspx?f_sn=154")
                                              : QStringLiteral("/dnfile_test.aspx?f_sn=156"));
}

QString FirmwareUpgradeWidget::firmwareFilePrefix() const
{
    return m_deviceModel == R1 ? QStringLiteral("R1") : QStringLiteral("R2");
}

} // namespace Flashkit
