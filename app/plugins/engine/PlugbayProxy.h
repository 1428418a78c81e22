#pragma once

#include "VstProtocol.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QLocalSocket>
#include <QMutex>
#include <QObject>
#include <QProcess>
#include <QQueue>
#include <QString>

#include <functional>

class QTimer;

// Client of one outside plug-in host program: starts it as a child process,
// talks to it over a local socket, keeps it alive (connect retries, heartbeat
// supervision, restarts after a crash or a hang, crash attribution) and drives
// it (active plug-in list, devices, editors, preview recording).
class PlugbayProxy : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool connected READ isConnected NOTIFY connectionStateChanged)
    Q_PROPERTY(bool processRunning READ isProcessRunning NOTIFY processStateChanged)

public:
    // Every delay of the client, in milliseconds. The defaults are the
    // production values; tests shrink them.
    struct Timing {
        int connectTimeout = 5000;
        int connectAfterStart = 500;
        int serverNotFoundRetry = 200;
        int connectRetryBase = 1000;
        int connectRetryMax = 4000;
        int maxConnectRetries = 5;
        int restartBackoffBase = 1000;
        int restartBackoffMax = 10000;
        int heartbeatCheck = 2000;
        int heartbeatGrace = 9000;   // no time-out this soon after connecting or Ready
        int heartbeatTimeout = 8000; // silence that counts as a hung host
        int terminateWait = 1500;
        int killWait = 1500;
        int restartAfterExit = 100;
        int reconnectAfterDisconnect = 200;
        int startAfterRestart = 500;
        int shutdownWriteWait = 1000;
        int editorWatchdog = 4000;
        int editorWatchdogRetries = 2;
        int activeListCoalesce = 170;
    };

    // Applies a list that is sent to the host to the in-process insert chain
    // of the given input device as well; macApplyInProcessVstChain unless
    // replaced.
    using InProcessChainApplier = std::function<void(const QString& device, const QHash<QString, int>& list)>;

    struct PendingCommand {
        VstProtocol::CommandType type = VstProtocol::CommandType(0);
        QByteArray data;
    };

    explicit PlugbayProxy(QObject* parent = nullptr);
    ~PlugbayProxy() override;

    Q_INVOKABLE bool start();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void restart();

    Q_INVOKABLE void openVstPlugin(const QString& vstFilePath, int vstIndex, const QString& vstName = QString());
    Q_INVOKABLE void closeVstPlugin(const QString& vstFilePath, int vstIndex, const QString& vstName = QString());
    Q_INVOKABLE void setAudioDevices(const QString& inputDevice, int channelStyle, const QString& outputDevice,
                                     const QString& channelName = QString(), const QString& deviceType = QString());
    Q_INVOKABLE void resetToCleanState();
    Q_INVOKABLE void startRecording();
    Q_INVOKABLE void stopRecording();
    Q_INVOKABLE void startPlayback();
    Q_INVOKABLE void stopPlayback();

    void setHostProcessPath(const QString& path);
    void setAutoRestart(bool enabled);
    void setMaxRestartAttempts(int attempts);
    void setHeartbeatEnabled(bool enabled);
    void setParentWindow(quint64 handle);
    void openVstEditor(int channelStyle, QString vstFilePath, void* parentWindow, const QString& vstName);
    void onCloseVstEditorView();
    void sendActiveVstList(QHash<QString, int> list);
    void reloadScanList();
    bool isConnected() const;
    bool isProcessRunning() const;
    void sendResponse(quint64 requestId, VstProtocol::CommandType type, const QByteArray& data);

    void setTiming(const Timing& timing);
    Timing timing() const { return m_timing; }
    void setInProcessChainApplier(InProcessChainApplier applier);
    void setConfigFolder(const QString& folder);
    QHash<QString, int> activeVstList() const { return m_activeVstList; }
    QString serverName() const { return m_serverName; }
    qint64 hostProcessId() const { return m_processId; }

signals:
    void connectionStateChanged(bool connected);
    void processStateChanged(bool running);
    void vstStateAck(QString vstFilePath, int state);
    void pluginError(QString vstFilePath, QString error);
    void hostCrashed(QString lastPlugin, QString errorMessage);
    void hostRestarted();
    void updateEditorSizeChanged(int width, int height);
    void recordingStateChanged(bool isRecording);
    void playbackStateChanged(bool isPlaying);
    void waveformDataChanged(QList<qreal> waveformData);
    void recordDurationChanged(int duration);
    void playDurationChanged(int duration);
    void recordProgressChanged(double progress);
    void playProgressChanged(double progress);

private slots:
    void flushCoalescedActiveVstList();
    void onProcessStarted();
    void onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onProcessError(QProcess::ProcessError error);
    void onSocketConnected();
    void onSocketDisconnected();
    void onSocketReadyRead();
    void onSocketError(QLocalSocket::LocalSocketError error);
    void onConnectTimeout();
    void onHeartbeatTimeoutCheck();
    void onEditorOpenWatchdogTimeout();

private:
    void startProcess();
    // keepDeadline: a retry within the running connect time-out, which is
    // not started again.
    void connectToHost(bool keepDeadline = false);
    void releaseHostProcess();
    void cleanupConnection();
    void sendCommand(VstProtocol::CommandType type, const QByteArray& data);
    // A recording or playback command; it waits in the queue while the host is not ready.
    void sendTransport(const char* name, VstProtocol::CommandType type);
    void sendMessage(const VstProtocol::Message& message);
    void processMessage(const VstProtocol::Message& message);
    void scheduleRestart();
    void sendParentWindowInfo();
    void sendActiveVstListNow(const QHash<QString, int>& list);
    QString readLastCrashInfo();
    QString crashMarkerPath() const;
    void updateCrashMarkerRestartFlag(bool restartFlag);

    void analyseCrash(int exitCode, QProcess::ExitStatus exitStatus);
    void dropUntrustedSocket(const QString& why);
    // Removes the server socket a host that did not end on its own left behind.
    void removeEndedHostServer();
    // Forgets queued messages of one type (a newer one supersedes them).
    void dropPendingCommands(VstProtocol::CommandType type);
    void applyTimingToTimers();
    bool hostReady() const { return m_connected && m_hostReady; }

    Timing m_timing;
    InProcessChainApplier m_chainApplier;
    QString m_configFolder;

    QString m_hostProcessPath;
    bool m_autoRestart = false;
    int m_maxRestartAttempts = 5;
    int m_restartCount = 0;
    bool m_heartbeatEnabled = true;
    quint64 m_parentWindow = 0;
    QProcess* m_process = nullptr;
    QString m_serverName;
    qint64 m_processId = 0;
    QLocalSocket* m_socket = nullptr;
    QByteArray m_readBuffer;
    quint64 m_nextRequestId = 1;
    bool m_connected = false;
    bool m_hostReady = false;
    bool m_stopping = false;
    bool m_restartInProgress = false;
    bool m_restoreOnConnect = false;
    qint64 m_configuredProcessId = -1;
    QTimer* m_connectTimer = nullptr;
    QTimer* m_restartTimer = nullptr;
    QTimer* m_heartbeatTimer = nullptr;
    QTimer* m_editorWatchdogTimer = nullptr;
    int m_connectRetryCount = 0;
    // Peers refused since the last fresh connect; the first is retried at once.
    int m_refusedPeers = 0;
    qint64 m_lastHeartbeatMs = 0;
    qint64 m_connectedSinceMs = 0;
    QQueue<PendingCommand> m_pendingCommands;
    QMutex m_pendingMutex;
    QHash<QString, int> m_activeVstList;
    QTimer* m_activeListTimer = nullptr;
    QHash<QString, int> m_coalescedActiveVstList;
    quint64 m_activeListSeq = 0;
    QString m_currentInputDevice;
    QString m_currentOutputDevice;
    QString m_currentChannelName;
    QString m_currentDeviceType;
    int m_currentChannelStyle = 0;
    QString m_editorPluginKey;
    qint64 m_editorParentWindow = 0;
    int m_editorRetryCount = 0;

    // The delayed steps (start a host, connect, start after restart()) run
    // from timers of their own so that stop() can cancel them, and so that
    // two notices of one host's end schedule a single new host.
    QTimer* m_delayedStartTimer = nullptr;
    QTimer* m_delayedConnectTimer = nullptr;
    QTimer* m_restartStartTimer = nullptr;
    // Start of the current host: crash logs older than this describe an
    // earlier host.
    qint64 m_hostStartedAtMs = 0;
};
