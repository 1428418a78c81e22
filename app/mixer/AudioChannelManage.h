#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

// Device and mixer control: finds the interface, holds its channel sets and
// drives the mixer. This holds the interface the rest of the program uses;
// device discovery and the mixer behind it come with the mixer's own work.
class AudioChannelManage : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString currentDevice READ currentDevice NOTIFY currentDeviceChanged)
    Q_PROPERTY(QString systemLanguage READ systemLanguage CONSTANT)

public:
    explicit AudioChannelManage(QObject* parent = nullptr);
    ~AudioChannelManage() override;

    // Model name of the connected interface, empty when none is connected.
    QString currentDevice() const { return m_currentDevice; }
    // Language part of the computer's first preferred language, lower case; "en" when unknown.
    QString systemLanguage() const;
    static QString languagePart(const QStringList& preferredLanguages);

    QVariantMap asioInfoMap() const { return m_asioInfo; }

    // Stops the device's monitoring and capture before the program ends; a
    // second call is harmless.
    Q_INVOKABLE void shutdown();
    Q_INVOKABLE void clearRouteForDawMode();

public slots:
    void setSafeModeStatus(bool on);
    void setCurSampleRate(double rate);
    void setCurBufferSize(unsigned int frames);
    void setStereoBindStatus(bool bound);
    void onSoundpadStreamVolumeChanged(int volume);
    void onSoundpadChatVolumeChanged(int volume);
    void onSoundpadStreamMuteStatusChanged(bool muted);
    void onSoundpadChatMuteStatusChanged(bool muted);
    void onSoundpadAllMuteStatusChanged(bool muted);
    void onRequestAsioInfoUpdated();
    void onMessage(const QString& type, const QString& message);

signals:
    void currentDeviceChanged();
    void ConnectDeviceChanged(const QString& device);
    void soundPadLevelUpdated(double left, double right);
    void AsioInfoUpdated(const QVariantMap& info);
    void soundPadChannelInfoUpdated(const QVariantMap& info);
    void devicePidUpdated(int pid);
    void closeMicMonitor(bool on);
    void closeOtgMonitor(bool on);
    void rateSwitchBusyChanged(bool busy);
    void curSampleRateUpdated(float rate);
    void delayTimeUpdated(float inputDelay, float outputDelay);
    void sendMessage(const QString& type, const QString& message);

private:
    QString m_currentDevice;
    QVariantMap m_asioInfo;
    bool m_shutDown = false;
};
