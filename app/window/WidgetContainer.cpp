#include "WidgetContainer.h"

#include "ConfigManager.h"

#include <QDebug>

WidgetContainer::WidgetContainer(QObject* parent)
    : QObject(parent)
{
    // The stored language and audio mode must be known before the language
    // manager initialises.
    ConfigManager* config = ConfigManager::instance();
    config->loadGlobalConfig();
    m_soundPadVisible = config->loadSoundPadVisible();
    connect(config, &ConfigManager::changed, this, &WidgetContainer::syncSoundPadVisibleFromConfig);
}

WidgetContainer::~WidgetContainer() = default;

void WidgetContainer::flushPendingOperations()
{
}

void WidgetContainer::shutdown()
{
}

void WidgetContainer::applyExitMobileOperations()
{
    if (!m_settingWidget) {
        qWarning() << "WidgetContainer::applyExitMobileOperations skipped: settingWidget is null.";
        return;
    }
}

void WidgetContainer::setRootObj(QObject* root)
{
    m_rootObj = root;
    m_window = qobject_cast<QWindow*>(root);
}

void WidgetContainer::initSettingWidget()
{
}

void WidgetContainer::setLanguageStyle(bool english)
{
    Q_UNUSED(english)
}

void WidgetContainer::closeOtherPopups(int exceptType)
{
    emit closeAllQmlPopups(exceptType);
}

void WidgetContainer::setSoundPadMaskVisible(bool visible)
{
    m_soundPadMaskVisible = visible;
}

void WidgetContainer::setWidgetVisible(bool visible)
{
    Q_UNUSED(visible)
}

void WidgetContainer::setSoundPadVisible(bool visible, bool saveConfig)
{
    if (saveConfig)
        ConfigManager::instance()->setSoundPadVisible(visible);
    if (m_soundPadVisible == visible)
        return;
    m_soundPadVisible = visible;
    emit soundPadVisibleChanged();
}

void WidgetContainer::onSoundPadLevelUpdated(double left, double right)
{
    Q_UNUSED(left)
    Q_UNUSED(right)
}

void WidgetContainer::onAsionInfoUpdated(const QVariantMap& info)
{
    Q_UNUSED(info)
}

void WidgetContainer::onSoundPadChannelInfoUpdated(const QVariantMap& info)
{
    Q_UNUSED(info)
}

void WidgetContainer::onConnectDeviceChanged(const QString& device)
{
    m_device = device;
}

void WidgetContainer::onDevicePidUpdated(int pid)
{
    Q_UNUSED(pid)
}

void WidgetContainer::onCloseMicMonitor(bool on)
{
    Q_UNUSED(on)
}

void WidgetContainer::onCloseOtgMonitor(bool on)
{
    Q_UNUSED(on)
}

void WidgetContainer::onRateSwitchBusyChanged(bool busy)
{
    Q_UNUSED(busy)
}

void WidgetContainer::onCurrentSampleChanged(double rate)
{
    emit currentSampleChanged(rate);
}

void WidgetContainer::syncSoundPadVisibleFromConfig()
{
    const bool visible = ConfigManager::instance()->loadSoundPadVisible();
    if (m_soundPadVisible == visible)
        return;
    m_soundPadVisible = visible;
    emit soundPadVisibleChanged();
}
