/*
 * Gives the session-service client bodies that launch no process, open no socket, keep no state
 * and emit no signal. Calls that return a bool answer false, and the crash query answers with a
 * null string, so a caller learns at once that nothing was started or routed. No order of calls
 * matters, since no call changes what a later one does.
 */
#include "AudioSessionProxy.h"

AudioSessionProxy::AudioSessionProxy(QObject* parent)
    : QObject(parent)
{
}

AudioSessionProxy::~AudioSessionProxy() = default;

// False is the whole answer: no connectionStateChanged or processStateChanged follows, so a caller
// must not wait for one.
bool AudioSessionProxy::start() { return false; }
void AudioSessionProxy::stop() {}
void AudioSessionProxy::restart() {}
void AudioSessionProxy::restartWithAdmin() {}
void AudioSessionProxy::initialize() {}
void AudioSessionProxy::refreshSessionsList() {}

// False means the process keeps its current endpoint. No processEndpointConfirmed follows, so a
// row marked as pending on the strength of this call would stay so.
bool AudioSessionProxy::setProcessEndpoint(ulong processId, QString deviceName, bool isShow)
{
    // Q_UNUSED keeps the parameter names in the signature without unused-parameter warnings.
    Q_UNUSED(processId)
    Q_UNUSED(deviceName)
    Q_UNUSED(isShow)
    return false;
}

bool AudioSessionProxy::setProcessToDefaultEndpoint(ulong processId, bool isOutput, bool isShow)
{
    Q_UNUSED(processId)
    Q_UNUSED(isOutput)
    Q_UNUSED(isShow)
    return false;
}

void AudioSessionProxy::setHostProcessPath(const QString& path) { Q_UNUSED(path) }
void AudioSessionProxy::setLogDirectory(const QString& path) { Q_UNUSED(path) }
void AudioSessionProxy::setAutoRestart(bool enabled) { Q_UNUSED(enabled) }
void AudioSessionProxy::setMaxRestartAttempts(int attempts) { Q_UNUSED(attempts) }
void AudioSessionProxy::setHeartbeatEnabled(bool enabled) { Q_UNUSED(enabled) }

// The slots need definitions even when empty, because the code moc generates for the class calls
// each of them and would not link otherwise.
void AudioSessionProxy::onProcessStarted() {}
void AudioSessionProxy::onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    Q_UNUSED(exitCode)
    Q_UNUSED(exitStatus)
}
void AudioSessionProxy::onProcessError(QProcess::ProcessError error) { Q_UNUSED(error) }
void AudioSessionProxy::onSocketConnected() {}
void AudioSessionProxy::onSocketDisconnected() {}
void AudioSessionProxy::onSocketReadyRead() {}
void AudioSessionProxy::onSocketError(QLocalSocket::LocalSocketError error) { Q_UNUSED(error) }
void AudioSessionProxy::onConnectTimeout() {}
void AudioSessionProxy::onHeartbeatTimeout() {}
void AudioSessionProxy::onProcessStartedAsync(DWORD processId, bool success, DWORD errorCode)
{
    Q_UNUSED(processId)
    Q_UNUSED(success)
    Q_UNUSED(errorCode)
}

void AudioSessionProxy::startProcess(bool asAdmin) { Q_UNUSED(asAdmin) }
void AudioSessionProxy::startProcessNormal() {}
void AudioSessionProxy::connectToHost() {}
// Message is only forward-declared in the protocol header; a reference to it compiles, but reading
// a field would need the full type.
void AudioSessionProxy::processMessage(const AudioSessionProtocol::Message& message) { Q_UNUSED(message) }
void AudioSessionProxy::sendMessage(const AudioSessionProtocol::Message& message) { Q_UNUSED(message) }
void AudioSessionProxy::sendCommand(AudioSessionProtocol::CommandType command, const QByteArray& payload)
{
    Q_UNUSED(command)
    Q_UNUSED(payload)
}
void AudioSessionProxy::scheduleRestart() {}
void AudioSessionProxy::cleanupConnection() {}
QString AudioSessionProxy::readLastCrashInfo() { return QString(); }
