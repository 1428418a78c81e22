// The firmware dialog's window: construction, language, layout, title-bar
// drag and teardown. Device detection, the decision and the recovery screens
// live in the FirmwareUpgradeWidget*.cpp files beside this one.

#include "flashkit/FirmwareUpgradeWidget.h"

#include "ClickableProgressBar.h"
#include "FirmwareUpgradeUi.h"
#include "FlashkitConfig.h"
#include "ProgressFile.h"
#include "networking_class.h"

#include "portwire/KelvoHIDManager.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QMovie>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QTranslator>

#include <atomic>

namespace Flashkit {

namespace {

// Atomic, so the language can be read from any thread. The translator pointer below has no such
// guard and belongs to the GUI thread.
std::atomic<int> s_currentLanguage{Chinese};
// Null while Chinese is in use or when the translation could not be loaded; otherwise owned here.
QTranslator* s_translator = nullptr;

const QString kChineseFamily = QStringLiteral("Microsoft YaHei");
const QString kEnglishFamily = QStringLiteral("Segoe UI");
const QString kImages = QStringLiteral(":/new/prefix1/image/");

QRect pick(bool chinese, const QRect& zh, const QRect& en)
{
    return chinese ? zh : en;
}

} // namespace

// Swaps the translator first, then tells the widgets. The language and the translator must both be
// in place before the events go out, because retranslateUI() reads the one and its tr() calls use
// the other.
void setLanguage(Language language)
{
    if (s_translator) {
        QCoreApplication::removeTranslator(s_translator);
        delete s_translator;
        s_translator = nullptr;
    }
    s_currentLanguage = language;
    if (language != Chinese) {
        auto* translator = new QTranslator;
        const QString file = detail::FlashkitConfig::current().translationFile;
        if (translator->load(file)) {
            QCoreApplication::installTranslator(translator);
            s_translator = translator;
            qDebug() << "[Flashkit] English translation in use:" << file;
        } else {
            qWarning() << "[Flashkit] cannot load the English translation" << file << "- texts stay Chinese";
            delete translator;
        }
    } else {
        qDebug() << "[Flashkit] Chinese, the source language, in use";
    }
    // Sent directly rather than posted, so the widgets have handled the change by the time this
    // returns. It also covers the case where no translator was installed or removed and Qt itself
    // would announce nothing.
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget* widget : widgets) {
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(widget, &change);
    }
}

Language getCurrentLanguage()
{
    return static_cast<Language>(s_currentLanguage.load());
}

FirmwareUpgradeWidget::FirmwareUpgradeWidget(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<detail::FirmwareUpgradeUi>())
{
    // Done first, before anything here can poll progress, so that an earlier run's file is not
    // taken for this one's.
    const QString stale = progressFilePath();
    if (QFile::exists(stale)) {
        QFile::remove(stale);
        qDebug() << "[Init] Removed stale progress file:" << stale;
    }

    setWindowFlags(Qt::FramelessWindowHint);
    setFixedSize(472, 418);
    setWindowModality(Qt::ApplicationModal);
    // A plain QWidget subclass does not draw a style sheet's background or border without this
    // attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    // The style sheet below selects by this name, which keeps the border and background off the
    // child widgets; the two must stay the same.
    setObjectName(QStringLiteral("FirmwareUpgradeWidget"));
    setStyleSheet(QStringLiteral("#FirmwareUpgradeWidget {  border: 1px solid rgba(69, 70, 83, 1);  border-radius: 4px;  "
                                 "background-color: rgba(31, 32, 40, 1);}"));
    setWindowTitle(tr("固件升级"));

    // The widgets must exist before retranslateUI() fills them. The transport's signals are
    // connected as queued, so none of their handlers runs before the constructor has finished,
    // although the process and the timers are only created further down.
    setupUI();
    retranslateUI();
    initPortwire();
    installEventFilter(this);

    connect(this, &FirmwareUpgradeWidget::onDeviceBrickedDetected, this, &FirmwareUpgradeWidget::startAutoRecoverUpgrade);

    m_process = new QProcess(this);
    m_dfuTimer = new QTimer(this);
    m_dfuTimer->setSingleShot(true);
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(detail::FlashkitConfig::current().progressPollMs);
    // The tool's own words go to the log, a line at a time, instead of piling up unread.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    connect(m_process, &QProcess::readyReadStandardOutput, this, [this] {
        // Only whole lines are taken; a part of a line stays buffered until the rest arrives.
        while (m_process->canReadLine())
            qDebug().noquote() << "[FlashTool]" << QString::fromUtf8(m_process->readLine()).trimmed();
    });
    connect(m_process, &QProcess::finished, this, &FirmwareUpgradeWidget::onDfuProcessFinished);
    connect(m_dfuTimer, &QTimer::timeout, this, &FirmwareUpgradeWidget::onDfuTimeout);
    connect(m_progressTimer, &QTimer::timeout, this, &FirmwareUpgradeWidget::onReadFirmwareTxt);

    QTimer::singleShot(detail::FlashkitConfig::current().firstQueryDelayMs, this, [this] {
        // The destructor runs the event loop while the object is being taken down, so a timer can
        // still fire then; the flag turns such late calls away.
        if (m_destroying)
            return;
        queueModeFlagRead();
        // This read serves the connection there or under way; without one it
        // waits in the transport and goes out with the next.
        m_openingReadDue = false;
        m_readOnConnect = false;
        m_openingReadWaits = !(m_hidManager && m_hidManager->getConnected());
    });
    // The transport announces its device list once, when it is made, and then
    // only on changes: a dialog made later would never hear of a device that
    // is already there. So the present list is taken up on the first turn of
    // the event loop (not here: a device in update mode starts the recovery).
    QTimer::singleShot(0, this, [this] {
        if (m_destroying || !m_hidManager)
            return;
        QList<QString> paths;
        QList<int> pids;
        readDeviceListInto(paths, pids);
        ConnectingR2(paths, pids);
    });
}

// The order matters. The flag is set and the signals are cut before events are processed, so that
// no handler acts on a dialog that is going away; then the tool is stopped, and the transport is
// released last.
FirmwareUpgradeWidget::~FirmwareUpgradeWidget()
{
    qDebug() << "[Destructor] Starting cleanup...";
    m_destroying = true;

    if (m_hidManager)
        disconnect(m_hidManager, nullptr, this, nullptr);
    // Asks for the existing object only, so closing the dialog does not create one just to
    // disconnect from it.
    if (networking_class* net = networking_class::existingInstance())
        disconnect(net, nullptr, this, nullptr);
    disconnect(ui->progressBar, nullptr, this, nullptr);
    disconnect(m_progressTimer, nullptr, this, nullptr);
    disconnect(m_dfuTimer, nullptr, this, nullptr);
    disconnect(m_process, nullptr, this, nullptr);

    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);

    if (m_progressTimer->isActive())
        m_progressTimer->stop();
    if (m_dfuTimer->isActive())
        m_dfuTimer->stop();

    // Asks the tool to end and waits 300 ms, then kills it and waits up to 500 ms more, so closing
    // can block for about 0.8 seconds here.
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(300)) {
            m_process->kill();
            m_process->waitForFinished(500);
        }
    }

    // Balances the acquire() in initPortwire(). The null pointer then stops code that tests it
    // before use.
    if (m_hidManager) {
        m_hidManager->release();
        m_hidManager = nullptr;
    }

    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    // An open update-mode warning goes with the dialog, as a child would: its
    // loop ends, and showModeWarning returns without touching the dialog.
    delete m_modeWarning.data();
    qDebug() << "[Destructor] Cleanup completed";
}

QString FirmwareUpgradeWidget::progressFilePath()
{
    return detail::ProgressFile::path();
}

void FirmwareUpgradeWidget::setupUI()
{
    ui->setup(this);
    // The label is the movie's parent, so the movie goes with it. R1 has its own picture; other
    // models share the second one.
    m_movie = new QMovie(kImages + (m_deviceModel == R1 ? QStringLiteral("pc.gif") : QStringLiteral("dc5v_pc.gif")),
                         QByteArray(), ui->tipMoiveLb);
    ui->tipMoiveLb->setMovie(m_movie);

    connect(ui->closeBtn, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->progressBar, &ClickableProgressBar::clicked, this, &FirmwareUpgradeWidget::onProgressBarClicked);
    ui->downloadLinkLb->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // The link goes through the same checked opener as the bar's click.
    connect(ui->downloadLinkLb, &QLabel::linkActivated, this, [this] {
        if (!m_destroying)
            openOfflineToolPage();
    });
    ui->downloadLinkLb->installEventFilter(this);
}

// Puts the new animation on the label before the old one is given up, so the label never points at
// a deleted movie. deleteLater() keeps the old one alive until control is back in the event loop,
// in case one of its own signals led here. The new movie is not started here.
void FirmwareUpgradeWidget::replaceMovie(const QString& animation)
{
    QMovie* old = m_movie;
    if (old)
        old->stop();
    m_movie = new QMovie(kImages + animation, QByteArray(), ui->tipMoiveLb);
    ui->tipMoiveLb->setMovie(m_movie);
    if (old)
        old->deleteLater();
}

void FirmwareUpgradeWidget::initPortwire()
{
    m_hidManager = Portwire::KelvoHIDManager::instance();
    m_hidManager->acquire();
    // Queued, so the handlers run from the dialog's event loop and never inside the transport's
    // own call, whichever thread emits.
    connect(
        m_hidManager, &Portwire::KelvoHIDManager::deviceListChanged, this,
        [this](const QList<QString>& devices, const QList<int>& pids) { takeDeviceList(devices, pids, true); },
        Qt::QueuedConnection);
    connect(m_hidManager, &Portwire::KelvoHIDManager::blockReceiveData, this, &FirmwareUpgradeWidget::onReceiveHIDdata,
            Qt::QueuedConnection);
    connect(m_hidManager, &Portwire::KelvoHIDManager::blockHidConnetStatus, this,
            &FirmwareUpgradeWidget::onHidConnetChanged, Qt::QueuedConnection);
    connect(m_hidManager, &Portwire::KelvoHIDManager::hidConnectFinished, this,
            &FirmwareUpgradeWidget::onHidConnectFinished, Qt::QueuedConnection);
}

QString FirmwareUpgradeWidget::usbGuideText() const
{
    return m_deviceModel == R1 ? tr("请使用USB线连接图示USB口和电脑，\n接入后自动完成升级。")
                               : tr("请使用配件附带USB线接入图示DC-5V和USB-C口，\n开始固件升级。");
}

QString FirmwareUpgradeWidget::otgGuideText() const
{
    return m_deviceModel == R1 ? tr("请使用配件附带的USB线，接入并保持USB-C和OTG口\n与电脑的连接。")
                               : tr("请使用配件附带USB线接入图示DC-5V和OTG口,\n继续完成升级。");
}

QString FirmwareUpgradeWidget::offlineToolLinkText(bool underlined) const
{
    // All three values go in through one arg() call. With chained calls, a URL holding "%2F" would
    // have its "%2" taken for the next placeholder. Escaping keeps quotes and ampersands in the
    // URL from breaking the attribute.
    return QStringLiteral("<a href=\"%1\" style=\"color:rgba(87,110,246,1); text-decoration:%2; font-weight:700;\">%3</a>")
        .arg(offlineToolUrl().toHtmlEscaped(), underlined ? QStringLiteral("underline") : QStringLiteral("none"),
             tr("前往官网下载>>").toHtmlEscaped());
}

void FirmwareUpgradeWidget::setDownloadLink(bool underlined)
{
    ui->downloadLinkLb->setText(offlineToolLinkText(underlined));
}

// Derives every text, font and position from the current state, so it can run at any moment of an
// upgrade. It shows and hides nothing, which leaves the current screen as it is. A new text that
// depends on the language has to be set here too.
void FirmwareUpgradeWidget::retranslateUI()
{
    m_isChinese = getCurrentLanguage() == Chinese;
    const bool zh = m_isChinese;
    const QString family = zh ? kChineseFamily : kEnglishFamily;
    const bool need = m_upgradePlan >= 1 && m_upgradePlan <= 3;
    const bool failure = m_failureRetryState && m_autoRecoverRunning && !m_isUpgrading;

    ui->setTextFamily(family);
    ui->titleLb->setText(tr("固件升级"));
    // 130 pixels hold the title in the fonts the dialog names; where a wider
    // font stands in for them the label grows rather than cut the text.
    ui->titleLb->resize(qMax(130, ui->titleLb->sizeHint().width()), 19);

    ui->tooLowLb->setText(tr("固件版本过低，无法升级"));
    ui->tooLowLb->setStyleSheet(detail::FirmwareUpgradeUi::tooLowStyle(family));

    ui->offlineToolLb->setText(tr("需使用离线升级工具进行更新，"));
    ui->offlineToolLb->setStyleSheet(detail::FirmwareUpgradeUi::offlineToolStyle(family));
    // Measured after text and style are set, since the font decides the width;
    // applyOfflineRowLayout() reads the widths of this label and the link.
    ui->offlineToolLb->adjustSize();
    setDownloadLink(false);
    ui->downloadLinkLb->setStyleSheet(detail::FirmwareUpgradeUi::downloadLinkStyle(family));
    ui->downloadLinkLb->adjustSize();
    // Visible within the dialog, whether or not the dialog itself is shown.
    if (ui->offlineToolLb->isVisibleTo(this))
        applyOfflineRowLayout();

    ui->newVerTitleLb->setText(tr("新版本"));
    ui->newVerTitleLb->setGeometry(pick(zh, {24, 16, 42, 19}, {24, 16, 130, 19}));
    ui->curVerTitleLb->setText(tr("当前版本"));
    ui->curVerTitleLb->setGeometry(pick(zh, {207, 16, 56, 19}, {207, 16, 150, 19}));
    ui->newVerLb->setStyleSheet(detail::FirmwareUpgradeUi::newVersionStyle(family));
    ui->curVerLb->setStyleSheet(detail::FirmwareUpgradeUi::currentVersionStyle(family));
    ui->whatsNewLb->setText(tr("新版概述"));
    ui->whatsNewLb->setGeometry(pick(zh, {60, 159, 64, 21}, {60, 159, 180, 21}));
    ui->upToDateLb->setText(noNewFirmwareText());
    // The English text may take two lines: 42 pixels from y = 19 have nearly the same middle as
    // the single Chinese line of 21 from y = 29.
    ui->upToDateLb->setGeometry(pick(zh, {24, 29, 150, 21}, {24, 19, 150, 42}));
    // In Chinese, the 20-pixel rocket, a gap of 8 and the 64-pixel text make 92, so the row starts
    // at (408 - 92) / 2 = 158 and the text at 186. The text alone is centred at (408 - 64) / 2 =
    // 172.
    ui->rocketLb->setGeometry(pick(zh, {158, 14, 20, 20}, {142, 14, 20, 20}));
    // Tested before the plan, because a plan from 1 to 3 can still be set during a failure and the
    // longer retry text needs the wider label.
    if (failure)
        ui->buttonTextLb->setGeometry(pick(zh, {116, 13, 176, 21}, {46, 13, 317, 21}));
    else if (need)
        ui->buttonTextLb->setGeometry(pick(zh, {186, 13, 64, 21}, {170, 13, 105, 21}));
    else
        ui->buttonTextLb->setGeometry(pick(zh, {172, 13, 64, 21}, {156, 13, 105, 21}));
    ui->checkLb->setGeometry(pick(zh, {156, 12, 24, 24}, {117, 12, 24, 24}));
    ui->completeLb->setGeometry(pick(zh, {188, 13, 64, 21}, {149, 13, 142, 21}));
    ui->failIconLb->setGeometry(pick(zh, {95, 317, 24, 24}, {32, 317, 24, 24}));
    ui->failTextLb->setGeometry(pick(zh, {122, 319, 256, 19}, {58, 319, 364, 19}));

    if (networking_class* net = networking_class::existingInstance()) {
        const QString notes = zh ? net->m_remark : net->m_remarkEn;
        // Empty notes leave the present text and style alone. Otherwise the notes appear only when
        // an upgrade is planned, and "--" stands in their place when not.
        if (!notes.isEmpty()) {
            ui->notesEdit->setPlainText(need ? notes : QStringLiteral("--"));
            ui->notesEdit->setStyleSheet(detail::FirmwareUpgradeUi::notesStyle(family));
        }
    }

    // Plan 2 is in the OTG phase from the start; plan 3 enters it once m_pcUpgradeCompleted is set
    // and asks for USB until then.
    const bool otgPhase = m_upgradePlan == 2 || (m_upgradePlan == 3 && m_pcUpgradeCompleted);
    ui->detectLb->setText(otgPhase ? tr("正在检测OTG接入...") : tr("正在检测USB接入..."));
    ui->guideLb->setText(otgPhase ? otgGuideText() : usbGuideText());

    if (failure) {
        ui->buttonTextLb->setText(tr("我已拔插设备，重新升级"));
        ui->buttonTextLb->setStyleSheet(detail::FirmwareUpgradeUi::retryButtonTextStyle(family));
    } else {
        // Only the text is set: the style depends on whether an upgrade is available, which is not
        // decided here.
        ui->buttonTextLb->setText(tr("立即升级"));
    }
    ui->completeLb->setText(tr("升级完成"));
    ui->failTextLb->setText(tr("升级失败！请拔插设备后重新开始升级"));
    updateWaitingLabelLayout();
}

// Places icon and text as one centred row. For the Chinese upgrading text, the 24-pixel icon, a
// gap of 8 and 174 pixels of text make 206, so the icon starts at (408 - 206) / 2 = 101 and the
// text at 133.
void FirmwareUpgradeWidget::updateWaitingLabelLayout()
{
    const bool upgrading = !m_isWaitingForUSB;
    ui->upgradingLb->setText(upgrading ? tr("升级中，请勿关闭设备...") : tr("待USB线接入图示口..."));
    int iconX = 0, x = 0, w = 0;
    if (m_isChinese) {
        iconX = upgrading ? 101 : 108;
        x = upgrading ? 133 : 140;
        w = upgrading ? 174 : 159;
    } else {
        iconX = upgrading ? 44 : 51;
        x = upgrading ? 76 : 83;
        w = upgrading ? 310 : 290;
    }
    ui->waitIconLb->setGeometry(iconX, 12, 24, 24);
    ui->upgradingLb->setGeometry(x, 13, w, 21);
}

// Centres icon, text and link in the 408-pixel column that starts at x = 32; the 28 is the icon's
// 24 and a gap of 4. With a text of 196 and a link of 112 the total is 336, so the icon lands at
// 68, the text at 96 and the link at 292. Both labels must have been sized to their text before.
void FirmwareUpgradeWidget::applyOfflineRowLayout()
{
    const int toolWidth = ui->offlineToolLb->width();
    const int total = toolWidth + 28 + ui->downloadLinkLb->width();
    const int x0 = (408 - total) / 2 + 32;
    ui->offlineIconLb->move(x0, 319 + (ui->offlineToolLb->height() - 24) / 2);
    ui->offlineToolLb->move(x0 + 28, 319);
    ui->downloadLinkLb->move(x0 + 28 + toolWidth, 319);
}

void FirmwareUpgradeWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange && !m_destroying)
        retranslateUI();
    QWidget::changeEvent(event);
}

bool FirmwareUpgradeWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Happens at each show, not just the first, so reopening the dialog asks the server again.
    if (watched == this && event->type() == QEvent::Show) {
        // Opened by the host: the versions it shows are the server's too,
        // asked once the window is up.
        QTimer::singleShot(0, this, [this] { refreshServerVersionsForShow(); });
    }
    if (ui && watched == ui->downloadLinkLb) {
        if (event->type() == QEvent::Enter)
            setDownloadLink(true);
        else if (event->type() == QEvent::Leave)
            setDownloadLink(false);
    }
    // The events are only observed here, and still reach the widget they were meant for.
    return QWidget::eventFilter(watched, event);
}

void FirmwareUpgradeWidget::mousePressEvent(QMouseEvent* event)
{
    const QPoint local = event->position().toPoint();
    // Only the top 40 pixels act as the title bar, and the close button is left out so that
    // pressing it does not start a drag.
    if (event->button() == Qt::LeftButton && local.y() < 40 && !ui->closeBtn->geometry().contains(local)) {
        m_dragging = true;
        // Keeps the distance from the window's corner to the pointer. A press at (510, 320) on a
        // window at (500, 300) stores (10, 20); moving the pointer to (600, 400) then puts the
        // window at (590, 380).
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void FirmwareUpgradeWidget::mouseMoveEvent(QMouseEvent* event)
{
    // The drag goes on until a release, even when the pointer leaves the title strip.
    if (m_dragging) {
        move(event->globalPosition().toPoint() - m_dragOffset);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void FirmwareUpgradeWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // The release of any button ends the drag, not only that of the left one.
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

} // namespace Flashkit
