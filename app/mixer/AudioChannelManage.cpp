#include "AudioChannelManage.h"

#include <QDebug>
#include <QLocale>

AudioChannelManage::AudioChannelManage(QObject* parent)
    : QObject(parent)
{
}

AudioChannelManage::~AudioChannelManage() = default;

QString AudioChannelManage::languagePart(const QStringList& preferredLanguages)
{
    if (preferredLanguages.isEmpty() || preferredLanguages.first().isEmpty())
        return QStringLiteral("en");
    return preferredLanguages.first().section(QLatin1Char('-'), 0, 0).toLower();
}

QString AudioChannelManage::systemLanguage() const
{
    static const QString language = languagePart(QLocale::system().uiLanguages());
    return language;
}

void AudioChannelManage::shutdown()
{
    emit closeOtgMonitor(true);
    if (!m_shutDown)
        qDebug() << "[AudioChannelManage] shutdown";
    m_shutDown = true;
}

void AudioChannelManage::clearRouteForDawMode()
{
    qInfo() << "[AudioChannelManage] clearRouteForDawMode";
}

void AudioChannelManage::setSafeModeStatus(bool on)
{
    m_asioInfo.insert(QStringLiteral("safeMode"), on);
}

void AudioChannelManage::setCurSampleRate(double rate)
{
    if (m_currentDevice.isEmpty()) {
        qDebug() << "[AudioChannelManage] setCurSampleRate ignored, no device:" << rate;
        return;
    }
}

void AudioChannelManage::setCurBufferSize(unsigned int frames)
{
    if (m_currentDevice.isEmpty())
        qDebug() << "[AudioChannelManage] setCurBufferSize ignored, no device:" << frames;
}

void AudioChannelManage::setStereoBindStatus(bool bound)
{
    m_asioInfo.insert(QStringLiteral("isBind"), bound);
}

void AudioChannelManage::onSoundpadStreamVolumeChanged(int volume)
{
    Q_UNUSED(volume)
}

void AudioChannelManage::onSoundpadChatVolumeChanged(int volume)
{
    Q_UNUSED(volume)
}

void AudioChannelManage::onSoundpadStreamMuteStatusChanged(bool muted)
{
    Q_UNUSED(muted)
}

void AudioChannelManage::onSoundpadChatMuteStatusChanged(bool muted)
{
    Q_UNUSED(muted)
}

void AudioChannelManage::onSoundpadAllMuteStatusChanged(bool muted)
{
    Q_UNUSED(muted)
}

void AudioChannelManage::onRequestAsioInfoUpdated()
{
    emit AsioInfoUpdated(m_asioInfo);
}

void AudioChannelManage::onMessage(const QString& type, const QString& message)
{
    // The application list's toasts are dropped on purpose.
    Q_UNUSED(type)
    Q_UNUSED(message)
}
