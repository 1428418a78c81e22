/*
 * Stores the device string and the refresh flag as given and emits nothing, so readers must ask
 * for them.
 */
#include "AudioSessionManager.h"

AudioSessionManager::AudioSessionManager(QObject* parent)
    : QObject(parent)
{
}

AudioSessionManager::~AudioSessionManager() = default;

void AudioSessionManager::cleanup()
{
}

void AudioSessionManager::onConnectDeviceChanged(const QString& device)
{
    m_device = device;
}

void AudioSessionManager::setSuppressSessionRefresh(bool suppress)
{
    m_suppressRefresh = suppress;
}
