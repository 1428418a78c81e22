#pragma once

#include "AudioSession.h"
#include "AudioSessionProtocol.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

class AudioSessionManager;

// The applications that play audio, for one application channel's session
// popup. Checking a row routes the application into the popup's channel and
// saves it for that channel only; unchecking takes it out. The saved choice
// is restored whenever the application plays again. Lists from the manager
// are gathered for 650 ms before the rows change. Main thread only.
class AudioSessionModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ getCount NOTIFY countChanged)
    Q_PROPERTY(QString firstIconUrl READ getFirstIconUrl NOTIFY firstIconUrlChanged)

public:
    enum AudioSessionType {
        sessionId = Qt::UserRole + 1,
        sessionName,
        sessionAliasName,
        deviceName,
        curDeviceName,
        deviceType,
        isCheck,
        isFailed,
        isPending,
        audioSessionState,
        appIcon,
        firstIconChannelName,
    };
    Q_ENUM(AudioSessionType)

    struct ActiveSessionIconEntry {
        QString channelName;
        QString iconUrl;
    };

    static constexpr int kFlushDelayMs = 650;

    explicit AudioSessionModel(QObject* parent = nullptr);
    ~AudioSessionModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void connectSessionManage(QObject* sessionManager);
    Q_INVOKABLE void setCurrenDevice(QString name);

    int getCount() const;
    QString getFirstIconUrl() const;

    // Whether another application channel has the name saved; with remove,
    // takes it out of every other one.
    bool isHasChecked(QString name, bool remove);
    int findSessionIndex(QString name) const;

public slots:
    void updateSessions(QList<AudioSession> sessionsList);
    void flushPendingSessionsUpdate();
    void updateDefaultAudioDevices(QString defaultInputDevice, QString defaultOutputDevice);
    void onSessionSelectionChanged(QString sessionName, QString channelName);
    void onUpdateSessionCurDevice(QString sessionName, QString curDeviceName);
    void onActiveSessionIconListUpdated(QList<AudioSessionProtocol::ActiveSessionIconInfo> sessions);
    void onProcessEndpointConfirmed(qulonglong processId, QString sessionName, QString targetDeviceName,
                                    QString curDeviceName, bool success, bool toDefault, bool hrOk, bool isShow);

signals:
    void countChanged();
    void firstIconUrlChanged();
    void sendMessage(QString type, QString message);

private:
    enum class Selection { Init, Insert, Saved, Refresh };

    void InitSessionList(QList<AudioSession> list);
    void doUpdateSessions(QList<AudioSession> list);
    void applySavedSelection();
    void saveSessionConfig();
    void applySelectionRule(AudioSession& row, Selection variant, const AudioSession* incoming = nullptr);
    void requestRouting(AudioSession& row, quint64 pid);
    void applyFailedRule(AudioSession& row) const;
    void rebuildMaps();
    QString localized(const char* english, const char* chinese) const;

    QList<AudioSession> m_sessions;
    QHash<QString, int> m_indexByName;
    QHash<QString, qint64> m_pidByName;
    QStringList m_checkedNames;
    QStringList m_appChannels;
    QStringList m_requestedNames;
    QPointer<AudioSessionManager> m_sessionManager;
    QString m_currentChannel;
    QString m_defaultOutputDevice;
    QString m_defaultInputDevice;
    QList<ActiveSessionIconEntry> m_iconEntries;
    bool m_initialized = false;
    QTimer* m_flushTimer = nullptr;
    QList<AudioSession> m_pendingSessions;
    bool m_hasPendingUpdate = false;
    bool m_flushing = false;
};
