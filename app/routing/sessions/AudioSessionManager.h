#pragma once

#include "AudioSession.h"
#include "AudioSessionProtocol.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class AudioSessionAppInfo;
class AudioSessionPlatform;
class AudioSessionRouter;

// The applications that play audio at the moment, with their names and
// icons, polled once a second; and their routing into the "Playback"
// channels through the mixer's process taps. The signals and slots of an
// outside session service are kept for the QML and the models that refer to
// them; on this platform they are inert. Main thread only.
class AudioSessionManager : public QObject
{
    Q_OBJECT

public:
    explicit AudioSessionManager(QObject* parent = nullptr);
    // For tests and other platforms: the system reads and the mixer calls.
    AudioSessionManager(std::shared_ptr<AudioSessionPlatform> platform, std::shared_ptr<AudioSessionRouter> router,
                        QObject* parent = nullptr);
    ~AudioSessionManager() override;

    void refreshSessionsList();
    QList<AudioSession> getCurrentSessions() const;
    QString getDefaultOutputDevice() const;
    bool setProcessEndpoint(unsigned long processId, const QString& deviceName, bool isShow);
    bool setProcessToDefaultEndpoint(unsigned long processId, bool isOutput, bool isShow);
    void updateSessionSelection(const QString& sessionName, const QString& channelName);
    bool initialize();
    void cleanup();

    // The first device of the maker that the taps can play through, 0 when none.
    uint32_t findOutputDeviceForTaps() const;

    bool suppressSessionRefresh() const { return m_suppressRefresh; }
    QString currentDevice() const { return m_device; }

    Q_INVOKABLE void closeAllSessionPopups(const QString& channelName = QString());
    Q_INVOKABLE void restartWithAdmin();
    Q_INVOKABLE bool isHostUsingAdminPrivileges() const;

public slots:
    // No refresh of the list while the device switches its rate or buffer size.
    void setSuppressSessionRefresh(bool suppress);
    void onConnectDeviceChanged(QString deviceName);
    void onSessionsListUpdated(const QList<AudioSession>& sessions);
    void onDefaultAudioDevicesUpdated(const QString& defaultInputDevice, const QString& defaultOutputDevice);
    void onProxyInitialized();
    void onAdminPermissionDenied();

signals:
    void sessionsListUpdated(const QList<AudioSession>& sessions);
    void defaultAudioDevicesUpdated(const QString& defaultInputDevice, const QString& defaultOutputDevice);
    void activeSessionIconListUpdated(const QList<AudioSessionProtocol::ActiveSessionIconInfo>& sessions);
    void sessionStateChanged();
    void processEndpointConfirmed(qulonglong processId, const QString& sessionName, const QString& targetDeviceName,
                                  const QString& curDeviceName, bool success, bool toDefault, bool hrOk, bool isShow);
    void sessionSelectionChanged(const QString& sessionName, const QString& channelName);
    void closeAllSessionPopupsRequested(const QString& channelName);
    void adminPermissionDenied();
    void connectionStateChanged(bool connected);
    void updateSessionCurDevice(QString sessionName, QString curDeviceName);
    void sendMessage(QString type, QString message);

private:
    QList<AudioSession> collectAudioSessions();
    void startRefreshCycle();

    std::shared_ptr<AudioSessionPlatform> m_platform;
    std::shared_ptr<AudioSessionRouter> m_router;
    std::unique_ptr<AudioSessionAppInfo> m_appInfo;

    QList<AudioSession> m_sessions;
    QString m_defaultInputDevice;
    QString m_defaultOutputDevice;
    QHash<QString, QString> m_sessionChannels;
    // Process id to process object of every application ever listed; never
    // cleared, so a process that ended is still found (and released).
    QHash<unsigned long, uint32_t> m_processObjects;
    QString m_device;
    bool m_suppressRefresh = false;
    bool m_initialized = false;
};
