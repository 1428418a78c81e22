// The embedding of the settings panel, the sound pad and the firmware dialog
// into the QML main window: creation, placement, visibility, popups, drag and
// drop into the sound pad, language, and the detach before the window goes.

#include "WidgetContainer.h"

#include "ConfigManager.h"
#include "SoundPadBackend.h"
#include "firmware/FirmwareReplyGate.h"

#include "flashkit/FirmwareUpgradeWidget.h"
#include "outside/panelkit.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPlatformSurfaceEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>

namespace {

QString now()
{
    return QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
}

} // namespace

WidgetContainer::WidgetContainer(QObject* parent)
    : WidgetContainer(Timings(), parent)
{
}

WidgetContainer::WidgetContainer(const Timings& timings, QObject* parent)
    : QObject(parent)
    , m_timings(timings)
    , m_replyGate(new FirmwareReplyGate(timings.firmwareQueryTimeoutMs, this))
{
    // The stored language and audio mode must be known before the language
    // manager initialises.
    ConfigManager* config = ConfigManager::instance();
    config->loadGlobalConfig();
    connect(config, &ConfigManager::changed, this, &WidgetContainer::syncSoundPadVisibleFromConfig);
    // Before any sound pad exists: the pad plays through the mixer.
    AudioManager::setPcmBackend(SoundPadBackend::make());
    // The panel's firmware button is marked while the server offers more.
    connect(this, &WidgetContainer::firmwareVersionChanged, this, [this] {
        if (m_settingWidget)
            m_settingWidget->setFirmwareUpdateAvailable(m_firmwareUpdateAvailable);
    });
    initDebugTools();
}

WidgetContainer::~WidgetContainer()
{
    detachEmbeddedWindows();
}

Panelkit::MainSoundPadWidget* WidgetContainer::soundPadWidget() const
{
    return m_soundPad.data();
}

Panelkit::MainParameterSettingWidget* WidgetContainer::settingWidget() const
{
    return m_settingWidget.data();
}

Flashkit::FirmwareUpgradeWidget* WidgetContainer::upgradeWidget() const
{
    return m_upgradeWidget.data();
}

void WidgetContainer::setRootObj(QObject* obj)
{
    qDebug() << "[WidgetContainer] setRootObj ENTER at" << now();
    m_rootObj = obj;
    qDebug() << "[WidgetContainer] setRootObj after rootObj=obj at" << now();
    if (m_mainWindow)
        m_mainWindow->removeEventFilter(this);
    m_mainWindow = qobject_cast<QWindow*>(obj);
    if (!m_mainWindow) {
        if (auto* item = qobject_cast<QQuickItem*>(obj))
            m_mainWindow = item->window();
    }
    // Should the window be destroyed without a shutdown() first, the embedded
    // windows are still taken out before it deletes its children.
    if (m_mainWindow)
        m_mainWindow->installEventFilter(this);
    qDebug() << "[WidgetContainer] setRootObj after qobject_cast at" << now() << "mainWindow="
             << (m_mainWindow ? "non-null" : "null");
    qDebug() << "[WidgetContainer] setRootObj EXIT at" << now();
}

void WidgetContainer::flushPendingOperations()
{
}

void WidgetContainer::shutdown()
{
    if (m_settingWidget)
        m_settingWidget->close();
    if (m_soundPad)
        m_soundPad->close();
    // On Qt's xcb platform a widget window still parented to the QML window
    // when that window is destroyed crashes the program at exit.
    detachEmbeddedWindows();
}

bool WidgetContainer::eventFilter(QObject* watched, QEvent* event)
{
    // The type first: a widget being destroyed is no longer a dialog.
    if (event->type() == QEvent::Show && !m_showingUpgrade && watched == m_upgradeWidget)
        onUpgradeWidgetShown();
    if (watched == m_mainWindow && event->type() == QEvent::PlatformSurface
        && static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType()
               == QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed) {
        detachEmbeddedWindows();
    }
    return QObject::eventFilter(watched, event);
}

void WidgetContainer::detachEmbeddedWindows()
{
    const QList<QWidget*> widgets{m_soundPad.data(), m_settingWidget.data(), m_upgradeWidget.data()};
    for (QWidget* widget : widgets) {
        if (!widget)
            continue;
        QWindow* handle = widget->windowHandle();
        if (!handle || !handle->parent())
            continue;
        // Hidden first: a detached window must not come up on its own (nor
        // keep the program running as a visible top-level window).
        widget->hide();
        handle->setParent(nullptr);
    }
}

bool WidgetContainer::embed(QWidget* widget, const char* noHandleWarning)
{
    QWindow* handle = widget->windowHandle();
    if (!handle) {
        widget->winId();
        handle = widget->windowHandle();
    }
    if (!handle) {
        qWarning() << noHandleWarning;
        return false;
    }
    handle->setParent(m_mainWindow);
    return true;
}

void WidgetContainer::initSoundPadWidget()
{
    qDebug() << "[WidgetContainer] initSoundPadWidget1 called at" << now();
    if (m_soundPad)
        return;
    if (!m_rootObj || !m_mainWindow) {
        qWarning() << "[WidgetContainer] initSoundPadWidget: rootObj/mainWindow 未就绪";
        return;
    }
    ConfigManager::instance()->loadGlobalConfig();
    takeStoredPanelLanguage();
    qDebug() << "[WidgetContainer] initSoundPadWidget"
             << "curSoundPadLanguage=" << (Panelkit::getCurrentLanguage() == 2 ? "English" : "Chinese");

    m_soundPad = new Panelkit::MainSoundPadWidget(nullptr);
    if (!m_soundPad) {
        qWarning() << "[WidgetContainer] 创建 MainSoundPadWidget 失败";
        return;
    }
    Panelkit::MainSoundPadWidget* pad = m_soundPad;
    pad->setAcceptDrops(true);
    pad->setSoundPadHideStatus(m_soundPadMask);
    connect(pad, &Panelkit::MainSoundPadWidget::streamVolumeChanged, this, &WidgetContainer::onStreamVolumeChanged);
    connect(pad, &Panelkit::MainSoundPadWidget::chatVolumeChanged, this, &WidgetContainer::onChatVolumeChanged);
    connect(pad, &Panelkit::MainSoundPadWidget::streamStatusChanged, this, &WidgetContainer::onStreamStatusChanged);
    connect(pad, &Panelkit::MainSoundPadWidget::chatStatusChanged, this, &WidgetContainer::onChatStatusChanged);
    connect(pad, &Panelkit::MainSoundPadWidget::muteStatusChanged, this, &WidgetContainer::onAllMuteStatusChanged);
    connect(pad, &Panelkit::MainSoundPadWidget::presetDialogOpening, this, &WidgetContainer::onPresetDialogOpening);
    connect(pad, &Panelkit::MainSoundPadWidget::presetDialogClosed, this, &WidgetContainer::onPresetDialogClosed);
    applySoundPadStartValues();

    if (!embed(pad, "[WidgetContainer] SoundPad windowHandle 创建失败"))
        return;
    pad->show();
}

void WidgetContainer::takeStoredPanelLanguage()
{
    Panelkit::setLanguage(ConfigManager::instance()->loadCurLanguage() == QLatin1String("English")
                              ? Panelkit::English
                              : Panelkit::Chinese);
}

void WidgetContainer::initSettingWidget()
{
    if (m_settingWidget)
        return;
    if (!m_rootObj || !m_mainWindow) {
        qWarning() << "[WidgetContainer] initSettingWidget: rootObj/mainWindow 未就绪";
        return;
    }
    // Made in the program's language: built in Chinese first and switched
    // later, its labels would bring the Chinese fonts into every start.
    takeStoredPanelLanguage();
    m_settingWidget = new Panelkit::MainParameterSettingWidget(nullptr);
    if (!m_settingWidget) {
        qWarning() << "[WidgetContainer] 创建 MainParameterSettingWidget 失败";
        return;
    }
    Panelkit::MainParameterSettingWidget* panel = m_settingWidget;
    if (!m_deviceName.isEmpty()) {
        panel->setDeviceName(m_deviceName);
        panel->setDeviceModel(static_cast<Panelkit::DeviceModel>(m_deviceModel));
    }
    if (m_asioInfo.isEmpty()) {
        emit requestAsioInfoUpdated();
    } else {
        panel->setASIOInfo(m_asioInfo);
        emit asioDelayTimeVisible(m_asioInfo.value(QStringLiteral("isShowDelayTime")).toBool());
    }
    connect(panel, &Panelkit::MainParameterSettingWidget::safeModeStatusChanged, this,
            &WidgetContainer::onSafeModeStatusChanged);
    connect(panel, &Panelkit::MainParameterSettingWidget::ASIOLatencyStatusChanged, this,
            &WidgetContainer::onASIOLatencyStatusChanged);
    connect(panel, &Panelkit::MainParameterSettingWidget::ASIOBufferMapChanged, this,
            &WidgetContainer::onCurrentBufferSizeChanged);
    connect(panel, &Panelkit::MainParameterSettingWidget::samplingRateChanged, this,
            &WidgetContainer::onCurrentSampleChanged);
    connect(panel, &Panelkit::MainParameterSettingWidget::stereoBindStatusChanged, this,
            &WidgetContainer::onStereoBindStatusChanged);
    connect(panel, &Panelkit::MainParameterSettingWidget::firmwareUpdateRequested, this,
            &WidgetContainer::openUpgradeFromPanel);
    panel->setFirmwareUpdateAvailable(m_firmwareUpdateAvailable);
    initFirmwareVersionQuery();
    if (!findChild<QTimer*>(QStringLiteral("stereoRecordingPollTimer"), Qt::FindDirectChildrenOnly)) {
        auto* poll = new QTimer(this);
        poll->setObjectName(QStringLiteral("stereoRecordingPollTimer"));
        poll->setInterval(m_timings.recordingPollMs);
        connect(poll, &QTimer::timeout, this, &WidgetContainer::pushStereoRecordingState);
        poll->start();
    }

    embed(panel, "[WidgetContainer] Setting widget windowHandle 创建失败");
}

void WidgetContainer::initUpgradeWidget()
{
    if (m_upgradeWidget)
        return;
    if (!m_rootObj || !m_mainWindow) {
        qWarning() << "[WidgetContainer] initUpgradeWidget: rootObj/mainWindow 未就绪";
        return;
    }
    m_upgradeWidget = new Flashkit::FirmwareUpgradeWidget(nullptr);
    if (!m_upgradeWidget) {
        qWarning() << "[WidgetContainer] 创建 FirmwareUpgradeWidget 失败";
        return;
    }
    Flashkit::FirmwareUpgradeWidget* dialog = m_upgradeWidget;
    dialog->setDeviceModel(static_cast<Flashkit::DeviceModel>(m_deviceModel));
    connect(dialog, &Flashkit::FirmwareUpgradeWidget::upgradeDisplayMsg, this, &WidgetContainer::onUpgradeDisplayMsg);
    // A recovery flashes an interface: what was known of any interface's
    // firmware may no longer hold once it comes back.
    connect(dialog, &Flashkit::FirmwareUpgradeWidget::onDeviceBrickedDetected, this, [this] {
        qDebug() << "[Firmware] an interface in firmware-update mode: known firmware versions forgotten";
        m_knownFirmware.clear();
    });
    // So does an update with the maker's offline tool, which the dialog sends
    // the user to: it flashes the interface where neither this program nor
    // the dialog sees it, without firmware-update mode showing here. What is
    // known holds while the interface stays; it goes with the next change.
    connect(dialog, &Flashkit::FirmwareUpgradeWidget::offlineUpgradeToolOpened, this, [this] {
        qDebug() << "[Firmware] offline upgrade tool opened: known firmware versions are forgotten when the "
                    "interface changes";
        m_firmwareMayChangeOutside = true;
    });
    // The dialog shows itself when a device in firmware-update mode turns up.
    dialog->installEventFilter(this);
    if (!embed(dialog, "[WidgetContainer] Upgrade windowHandle 创建失败"))
        return;
    qDebug() << "[WidgetContainer] initUpgradeWidget done, model=" << m_deviceModel;
}

void WidgetContainer::setSoundPadRect(int x, int y, int width, int height)
{
    m_soundPadRect = QRect(x, y, width, height);
    if (m_soundPad)
        m_soundPad->setGeometry(m_soundPadRect);
}

void WidgetContainer::setSoundPadVisible(bool isVisble, bool saveConfig)
{
    qDebug() << "[WidgetContainer] setSoundPadVisible" << isVisble << "saveConfig=" << saveConfig;
    if (m_soundPad) {
        // A hidden child window can miss a placement (the window system
        // reports an older one after it): it takes its place again as it shows.
        if (isVisble && m_soundPadRect.isValid())
            m_soundPad->setGeometry(m_soundPadRect);
        m_soundPad->setVisible(isVisble);
        m_soundPad->endCurrentState();
    }
    if (m_soundPadVisible != isVisble) {
        m_soundPadVisible = isVisble;
        emit soundPadVisibleChanged();
    }
    if (saveConfig)
        ConfigManager::instance()->setSoundPadVisible(isVisble);
}

void WidgetContainer::restoreSoundPadVisibleFromConfig()
{
    setSoundPadVisible(ConfigManager::instance()->loadSoundPadVisible(), false);
}

void WidgetContainer::syncSoundPadVisibleFromConfig()
{
    const bool visible = ConfigManager::instance()->loadSoundPadVisible();
    if (m_soundPadVisible == visible)
        return;
    m_soundPadVisible = visible;
    emit soundPadVisibleChanged();
}

void WidgetContainer::setSoundPadMaskVisible(bool isVisble)
{
    m_soundPadMask = isVisble;
    if (m_soundPad)
        m_soundPad->setSoundPadHideStatus(isVisble);
}

void WidgetContainer::centreInMainWindow(QWidget* widget)
{
    if (!widget || !m_mainWindow)
        return;
    const int x = std::max(0, (m_mainWindow->width() - widget->width()) / 2);
    const int y = std::max(0, (m_mainWindow->height() - widget->height()) / 2);
    // The widget's own rectangle, not move(): once an embedded window has
    // been shown, the window system counts the main window around it as its
    // frame, and a move would place that "frame" instead, off the centre.
    widget->setGeometry(QRect(QPoint(x, y), widget->size()));
}

void WidgetContainer::setSettingRect()
{
    centreInMainWindow(m_settingWidget);
}

void WidgetContainer::setSettingVisible(bool isVisble)
{
    if (!m_settingWidget)
        return;
    if (!isVisble) {
        m_settingWidget->hide();
        return;
    }
    setSettingRect();
    m_settingWidget->show();
}

void WidgetContainer::setUpgradeRect()
{
    centreInMainWindow(m_upgradeWidget);
}

void WidgetContainer::setUpgradeVisible(bool isVisble)
{
    if (!m_upgradeWidget && isVisble)
        initUpgradeWidget();
    if (!m_upgradeWidget)
        return;
    setUpgradeRect();
    m_upgradeWidget->raise();
    m_showingUpgrade = true;
    m_upgradeWidget->setVisible(isVisble);
    m_showingUpgrade = false;
}

void WidgetContainer::onUpgradeWidgetShown()
{
    // A recovery runs in the dialog: nothing may cover it while it asks for
    // cables, and it stands where the user looks.
    qDebug() << "[WidgetContainer] firmware dialog came up by itself: other popups closed, centred";
    closeOtherPopups(FirmwareUpgrade);
    setUpgradeRect();
    if (m_upgradeWidget)
        m_upgradeWidget->raise();
}

void WidgetContainer::openUpgradeFromPanel()
{
    qDebug() << "[WidgetContainer] firmware dialog opened from the settings panel";
    closeOtherPopups(FirmwareUpgrade);
    setUpgradeVisible(true);
}

void WidgetContainer::closeOtherPopups(int openingType)
{
    if (openingType != ControlPanel && m_settingWidget)
        m_settingWidget->hide();
    if (openingType != FirmwareUpgrade && m_upgradeWidget)
        m_upgradeWidget->hide();
    if (openingType != SoundPadPresetDialog && m_soundPad)
        m_soundPad->closePresetDialog();
    emit closeAllQmlPopups(openingType);
}

QPoint WidgetContainer::sceneToSoundPad(int sceneX, int sceneY) const
{
    if (!m_mainWindow || !m_soundPad)
        return QPoint(0, 0);
    return m_soundPad->mapFromGlobal(m_mainWindow->position() + QPoint(sceneX, sceneY));
}

void WidgetContainer::forwardDragEnterToSoundPad(int sceneX, int sceneY)
{
    if (!m_soundPad)
        return;
    QMimeData empty;
    QDragEnterEvent event(sceneToSoundPad(sceneX, sceneY), Qt::CopyAction, &empty, Qt::LeftButton, Qt::NoModifier);
    event.acceptProposedAction();
    QCoreApplication::sendEvent(m_soundPad, &event);
}

void WidgetContainer::forwardDragMoveToSoundPad(int sceneX, int sceneY)
{
    if (!m_soundPad)
        return;
    QMimeData empty;
    QDragMoveEvent event(sceneToSoundPad(sceneX, sceneY), Qt::CopyAction, &empty, Qt::LeftButton, Qt::NoModifier);
    event.acceptProposedAction();
    QCoreApplication::sendEvent(m_soundPad, &event);
}

void WidgetContainer::forwardDropToSoundPad(const QList<QUrl>& urls, int sceneX, int sceneY)
{
    if (!m_soundPad)
        return;
    QMimeData mime;
    mime.setUrls(urls);
    QDropEvent event(QPointF(sceneToSoundPad(sceneX, sceneY)), Qt::CopyAction, &mime, Qt::LeftButton,
                     Qt::NoModifier);
    event.acceptProposedAction();
    QCoreApplication::sendEvent(m_soundPad, &event);
}

void WidgetContainer::forwardDragLeaveToSoundPad()
{
    if (!m_soundPad)
        return;
    QDragLeaveEvent event;
    QCoreApplication::sendEvent(m_soundPad, &event);
}

void WidgetContainer::setLanguageStyle(bool isEnglish)
{
    Flashkit::setLanguage(static_cast<Flashkit::Language>(isEnglish ? 1 : 0));
    if (m_upgradeWidget) {
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(m_upgradeWidget, &change);
    }
    if (m_soundPad || m_settingWidget)
        Panelkit::setLanguage(static_cast<Panelkit::Language>(isEnglish ? 2 : 1));
}

void WidgetContainer::setMicMute(const QString& channelName, bool isMute)
{
    Q_UNUSED(channelName)
    Q_UNUSED(isMute)
}

void WidgetContainer::setHardwareChannelName(bool isLeft, const QString& name)
{
    Q_UNUSED(isLeft)
    Q_UNUSED(name)
}

void WidgetContainer::setWidgetVisible(bool isVisble)
{
    Q_UNUSED(isVisble)
}
