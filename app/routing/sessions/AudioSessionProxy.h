/*
 * Declares a QObject whose invokables, signals and private slots are registered with the
 * meta-object system, while their bodies in the .cpp do nothing. Requests go in through the
 * invokables and setters, and the signals are shaped to bring results back separately from the
 * return values. Several signals have the same parameter lists as slots of AudioSessionModel, so
 * the two classes have to change together.
 */
#pragma once

#include "AudioSession.h"
#include "AudioSessionProtocol.h"

#include <QByteArray>
#include <QList>
#include <QLocalSocket>
#include <QObject>
#include <QProcess>
#include <QString>

// Client of an outside session service with administrator rights. This
// platform lists and routes applications in AudioSessionManager itself, so
// nothing creates a proxy; the class keeps its interface, with bodies that do
// nothing, because the meta-type system knows it.
class AudioSessionProxy : public QObject
{
    Q_OBJECT

public:
    // A parent, when given, owns the proxy and deletes it; without one the creator must.
    explicit AudioSessionProxy(QObject* parent = nullptr);
    ~AudioSessionProxy() override;

    Q_INVOKABLE bool start();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void restart();
    Q_INVOKABLE void restartWithAdmin();
    Q_INVOKABLE void initialize();
    Q_INVOKABLE void refreshSessionsList();
    Q_INVOKABLE bool setProcessEndpoint(ulong processId, QString deviceName, bool isShow = false);
    // With the defaults, a call with only a process id means isOutput true and isShow false. moc
    // also registers the shorter forms, so callers through the meta-object system can leave the
    // trailing arguments out.
    Q_INVOKABLE bool setProcessToDefaultEndpoint(ulong processId, bool isOutput = true, bool isShow = false);

    void setHostProcessPath(const QString& path);
    void setLogDirectory(const QString& path);
    void setAutoRestart(bool enabled);
    void setMaxRestartAttempts(int attempts);
    void setHeartbeatEnabled(bool enabled);

signals:
    void connectionStateChanged(bool connected);
    void processStateChanged(bool running);
    // Carries the same list type that AudioSessionModel::updateSessions takes, so the two can be
    // connected directly.
    void sessionsListUpdated(QList<AudioSession> sessions);
    void defaultAudioDevicesUpdated(QString defaultInputDevice, QString defaultOutputDevice);
    void activeSessionIconListUpdated(QList<AudioSessionProtocol::ActiveSessionIconInfo> sessions);
    void sessionStateChanged();
    void initialized();
    // The eight parameters match AudioSessionModel::onProcessEndpointConfirmed in type and order.
    // Four neighbouring bools make a swapped pair invisible to the compiler, so keep both lists
    // identical.
    void processEndpointConfirmed(qulonglong processId, QString sessionName, QString targetDeviceName,
                                  QString curDeviceName, bool success, bool toDefault, bool hrOk, bool isShow);
    void hostCrashed(QString errorMessage);
    void hostRestarted();
    void adminPermissionDenied();

private slots:
    void onProcessStarted();
    void onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onProcessError(QProcess::ProcessError error);
    void onSocketConnected();
    void onSocketDisconnected();
    void onSocketReadyRead();
    void onSocketError(QLocalSocket::LocalSocketError error);
    void onConnectTimeout();
    void onHeartbeatTimeout();
    // DWORD is the uint32_t alias from the protocol header, so this slot needs no system header.
    void onProcessStartedAsync(DWORD processId, bool success, DWORD errorCode);

private:
    void startProcess(bool asAdmin);
    void startProcessNormal();
    void connectToHost();
    void processMessage(const AudioSessionProtocol::Message& message);
    void sendMessage(const AudioSessionProtocol::Message& message);
    // CommandType is declared with a fixed int underlying type, which makes it complete enough to
    // pass by value without its enumerators.
    void sendCommand(AudioSessionProtocol::CommandType command, const QByteArray& payload);
    void scheduleRestart();
    void cleanupConnection();
    QString readLastCrashInfo();
};
