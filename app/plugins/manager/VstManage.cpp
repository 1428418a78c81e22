#include "VstManage.h"

#include "ConfigManager.h"

#include <QTimer>

VstManage::VstManage(QObject* parent)
    : QObject(parent)
{
    connect(ConfigManager::instance(), &ConfigManager::initVstList, this, &VstManage::initVstContainer);
}

VstManage::~VstManage() = default;

void VstManage::setRootObj(QObject* root)
{
    auto* window = qobject_cast<QWindow*>(root);
    if (!window)
        return;
    m_rootWindow = window;
    m_rootWindowId = window->winId();
    connect(window, &QObject::destroyed, this, [this] { m_rootWindowId = 0; });
}

void VstManage::startDeferredInitialization()
{
    QTimer::singleShot(0, this, &VstManage::initVstContainer);
}

void VstManage::closeAllVstPopups(const QString& channelName)
{
    emit closeAllVstPopupsRequested(channelName);
}

void VstManage::onConnectDeviceChanged(const QString& device)
{
    if (device.isEmpty())
        closeAllVstPopups();
}

void VstManage::initVstContainer()
{
}
