#pragma once

#include <QObject>
#include <QString>

// The applications that play audio and their routing to the "Playback"
// channels. This holds the interface the rest of the program uses; the list
// itself comes with the application list's own work.
class AudioSessionManager : public QObject
{
    Q_OBJECT

public:
    explicit AudioSessionManager(QObject* parent = nullptr);
    ~AudioSessionManager() override;

    bool suppressSessionRefresh() const { return m_suppressRefresh; }
    QString currentDevice() const { return m_device; }

    void cleanup();

public slots:
    void onConnectDeviceChanged(const QString& device);
    // No refresh of the list while the device switches its rate or buffer size.
    void setSuppressSessionRefresh(bool suppress);

signals:
    void sendMessage(const QString& type, const QString& message);

private:
    QString m_device;
    bool m_suppressRefresh = false;
};
