/*
 * Runs a plug-in host as a child process, talks to it over a local socket and brings it back with
 * its devices and plug-ins when it dies or falls silent. startProcess() leads through
 * onProcessStarted() and connectToHost() to onSocketConnected(); commands held back on the way are
 * queued and go out when the host reports Ready. The wanted state (audio devices, active plug-in
 * list, parent window) is kept here, so that a new host can be given it again. m_stopping bars
 * automatic restarts; m_restartInProgress or m_restoreOnConnect makes the next connection restore
 * that state.
 */
#include "PlugbayProxy.h"

#include "PlugbayCrashFiles.h"
#include "PlugbayPeerIdentity.h"
#include "VstInsertEngine.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QLocalServer>
#include <QMutexLocker>
#include <QTimer>

#include <algorithm>
#include <string>


namespace {

QDebug logDebug() { return qDebug() << "[ToneBench:PlugbayProxy]"; }
QDebug logWarning() { return qWarning() << "[ToneBench:PlugbayProxy]"; }
QDebug logCritical() { return qCritical() << "[ToneBench:PlugbayProxy]"; }

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// min(base * 2^(n-1), max) for n >= 1
int backoff(int base, int max, int n)
{
    // Doubling stops once max is reached, so a large n cannot overflow. With base 500 and max
    // 3000, n = 1, 2, 3 give 500, 1000, 2000, and n = 4 reaches 4000 and is cut to 3000.
    qint64 delay = base;
    for (int i = 1; i < n && delay < max; ++i)
        delay *= 2;
    return int(std::min<qint64>(delay, max));
}

QTimer* makeTimer(QObject* parent, bool singleShot, int interval)
{
    auto* t = new QTimer(parent);
    t->setSingleShot(singleShot);
    t->setInterval(interval);
    return t;
}

} // namespace

PlugbayProxy::PlugbayProxy(QObject* parent)
    : QObject(parent)
    , m_configFolder(PlugbayCrashFiles::defaultConfigFolder())
    , m_hostProcessPath(QCoreApplication::applicationDirPath() + QStringLiteral("/PlugbayProcess"))
{
    m_chainApplier = &macApplyInProcessVstChain;
    m_connectTimer = makeTimer(this, true, m_timing.connectTimeout);
    // The 0 is not used: scheduleRestart() sets the backoff delay before each start.
    m_restartTimer = makeTimer(this, true, 0);
    m_heartbeatTimer = makeTimer(this, false, m_timing.heartbeatCheck);
    m_editorWatchdogTimer = makeTimer(this, true, m_timing.editorWatchdog);
    m_activeListTimer = makeTimer(this, true, m_timing.activeListCoalesce);
    m_delayedStartTimer = makeTimer(this, true, m_timing.restartAfterExit);
    m_delayedConnectTimer = makeTimer(this, true, m_timing.connectAfterStart);
    m_restartStartTimer = makeTimer(this, true, m_timing.startAfterRestart);

    connect(m_connectTimer, &QTimer::timeout, this, &PlugbayProxy::onConnectTimeout);
    // setAutoRestart(false) leaves a running backoff timer alone, so the setting is looked at
    // again when the timer expires.
    connect(m_restartTimer, &QTimer::timeout, this, [this] {
        if (m_autoRestart && !m_stopping)
            startProcess();
    });
    connect(m_heartbeatTimer, &QTimer::timeout, this, &PlugbayProxy::onHeartbeatTimeoutCheck);
    connect(m_editorWatchdogTimer, &QTimer::timeout, this, &PlugbayProxy::onEditorOpenWatchdogTimeout);
    connect(m_activeListTimer, &QTimer::timeout, this, &PlugbayProxy::flushCoalescedActiveVstList);
    connect(m_delayedStartTimer, &QTimer::timeout, this, [this] {
        if (!m_stopping)
            startProcess();
    });
    connect(m_delayedConnectTimer, &QTimer::timeout, this, [this] {
        if (!m_stopping)
            connectToHost();
    });
    // start() clears m_stopping itself, so this slot cannot test it as the others do. stop()
    // therefore has to stop this timer, or a stopped proxy would come back to life.
    connect(m_restartStartTimer, &QTimer::timeout, this, [this] { start(); });
}

PlugbayProxy::~PlugbayProxy()
{
    // Ends the connection and the host while the members they use still exist. This can block for
    // the shutdown write and for the wait after the kill.
    stop();
}

// ---- Settings -------------------------------------------------------------------

void PlugbayProxy::setHostProcessPath(const QString& path)
{
    m_hostProcessPath = path;
}

void PlugbayProxy::setAutoRestart(bool enabled)
{
    m_autoRestart = enabled;
    logDebug() << "Auto restart" << (enabled ? "enabled" : "disabled");
}

void PlugbayProxy::setMaxRestartAttempts(int attempts)
{
    m_maxRestartAttempts = attempts;
}

void PlugbayProxy::setHeartbeatEnabled(bool enabled)
{
    m_heartbeatEnabled = enabled;
    if (!enabled) {
        m_heartbeatTimer->stop();
    } else if (m_connected) {
        // Both clocks begin anew, so the grace period counts from the moment the watch is switched
        // on and not from the time of the connection.
        m_lastHeartbeatMs = m_connectedSinceMs = nowMs();
        m_heartbeatTimer->start();
    }
}

void PlugbayProxy::setTiming(const Timing& timing)
{
    m_timing = timing;
    applyTimingToTimers();
}

// The timers left out here get their delay at each start, so a changed m_timing reaches them
// without help. The heartbeat timer needs it, since setHeartbeatEnabled() starts it without an
// argument.
void PlugbayProxy::applyTimingToTimers()
{
    m_connectTimer->setInterval(m_timing.connectTimeout);
    m_heartbeatTimer->setInterval(m_timing.heartbeatCheck);
    m_editorWatchdogTimer->setInterval(m_timing.editorWatchdog);
    m_activeListTimer->setInterval(m_timing.activeListCoalesce);
}

void PlugbayProxy::setInProcessChainApplier(InProcessChainApplier applier)
{
    // An empty function switches the in-process chain off: sendActiveVstListNow() tests it before
    // the call.
    m_chainApplier = std::move(applier);
}

void PlugbayProxy::setConfigFolder(const QString& folder)
{
    m_configFolder = folder;
}

bool PlugbayProxy::isConnected() const
{
    return m_connected;
}

bool PlugbayProxy::isProcessRunning() const
{
    // Only Running counts; a host that is still in the Starting state reads as false.
    return m_process && m_process->state() == QProcess::Running;
}

// ---- Life cycle -------------------------------------------------------------------

bool PlugbayProxy::start()
{
    // Three cases: no running host gets a fresh one with all counters at zero; a running host with
    // neither connection nor socket, as onConnectTimeout() leaves it after its last retry, gets a
    // new connect; a connection made or under way is left alone.
    if (!m_process || m_process->state() != QProcess::Running) {
        m_stopping = false;
        m_restartCount = 0;
        m_connectRetryCount = 0;
        startProcess();
    } else if (!m_connected && !m_socket) {
        logDebug() << "start(): process already running but not connected, retrying connect";
        m_connectRetryCount = 0;
        connectToHost();
    } else {
        logDebug() << "Process already running";
    }
    // The start goes on asynchronously, so true does not mean a running host yet;
    // processStateChanged(true) reports that.
    return true;
}

void PlugbayProxy::stop()
{
    // Set before anything is torn down, because the slots that would schedule a reconnect or a new
    // host return early once they see it.
    m_stopping = true;
    m_connectTimer->stop();
    m_restartTimer->stop();
    m_heartbeatTimer->stop();
    m_editorWatchdogTimer->stop();
    m_delayedStartTimer->stop();
    m_delayedConnectTimer->stop();
    m_restartStartTimer->stop();
    m_editorPluginKey.clear();
    m_editorParentWindow = 0;
    m_editorRetryCount = 0;

    if (m_connected && m_socket && m_socket->state() == QLocalSocket::ConnectedState && m_socket->isValid()
        && m_socket->isWritable()) {
        sendCommand(VstProtocol::Shutdown, QByteArray());
        // m_socket is tested again because a failed write in sendCommand() runs
        // cleanupConnection(), which sets it to null. The wait is needed since the event loop gets
        // no turn before the socket is closed below.
        if (m_socket && m_socket->bytesToWrite() > 0)
            m_socket->waitForBytesWritten(m_timing.shutdownWriteWait);
    }
    cleanupConnection();
    releaseHostProcess();
    logDebug() << "Stopped";
}

void PlugbayProxy::restart()
{
    m_restartInProgress = true;
    m_restartCount = 0;
    stop();
    // Has to follow stop(), which sets the flag and also stops m_restartStartTimer; started any
    // earlier, that timer would be cancelled again. m_restartInProgress stays set, so the first
    // connection of the new host restores devices and plug-ins.
    m_stopping = false;
    m_restartStartTimer->start(m_timing.startAfterRestart);
}

void PlugbayProxy::startProcess()
{
    // The old host goes first, while m_serverName still holds its name: releaseHostProcess()
    // removes the server socket under that name, and a new name is made below.
    if (m_process)
        releaseHostProcess();

    if (!QFileInfo::exists(m_hostProcessPath)) {
        logCritical() << "Host process not found:" << m_hostProcessPath;
        return;
    }

    const qint64 ownPid = QCoreApplication::applicationPid();
    // Taken before the process starts, as this time is used twice: it is part of the server name,
    // and it is the lower bound by which readLastCrashInfo() leaves out crash logs of earlier
    // hosts.
    m_hostStartedAtMs = nowMs();
    m_serverName = VstProtocol::serverName(ownPid, m_hostStartedAtMs);

    m_process = new QProcess(this);
    // The host's output is passed on, never collected in memory for its
    // whole life.
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
    connect(m_process, &QProcess::started, this, &PlugbayProxy::onProcessStarted);
    connect(m_process, &QProcess::finished, this, &PlugbayProxy::onProcessFinished);
    connect(m_process, &QProcess::errorOccurred, this, &PlugbayProxy::onProcessError);

    const QStringList args{m_serverName, QString::number(ownPid)};
    logDebug() << "Starting host process:" << m_hostProcessPath << args;
    m_process->start(m_hostProcessPath, args, QIODevice::ReadWrite);
}

// Ends the host without any of the follow-up of an unexpected exit. A process that has already
// ended is only deleted, since onProcessFinished() has removed its server socket by then.
void PlugbayProxy::releaseHostProcess()
{
    if (!m_process)
        return;
    QProcess* process = m_process;
    m_process = nullptr;
    // Cut off before the kill, because waitForFinished() can emit finished() while it waits;
    // onProcessFinished() would then treat a wanted end as a crash.
    disconnect(process, nullptr, this, nullptr);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(m_timing.killWait);
        removeEndedHostServer();
    }
    process->deleteLater();
}

void PlugbayProxy::onProcessStarted()
{
    m_processId = m_process ? m_process->processId() : 0;
    // No host has this id, so setAudioDevices() sends the settings to the new process even when
    // they have not changed, and even if the system has given it the PID of an earlier host.
    m_configuredProcessId = -1;
    logDebug() << "Host process started, PID:" << m_processId << " m_currentInputDevice:" << m_currentInputDevice
               << " m_currentOutputDevice:" << m_currentOutputDevice
               << " m_currentChannelStyle:" << m_currentChannelStyle;
    emit processStateChanged(true);
    m_connectRetryCount = 0;
    m_delayedConnectTimer->start(m_timing.connectAfterStart);
}

void PlugbayProxy::onProcessError(QProcess::ProcessError error)
{
    logCritical() << "Process error:" << error;
    // QProcess emits no finished() for a process that failed to start, so the state change has to
    // be reported here. After other errors it is left to onProcessFinished(), which would
    // otherwise make it a double report.
    if (error == QProcess::FailedToStart)
        emit processStateChanged(false);
}

void PlugbayProxy::onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    logDebug() << "Host process finished, exitCode:" << exitCode << "exitStatus:" << exitStatus;
    // Comes before the signals below, so their receivers already find the proxy disconnected. A
    // plug-in list still waiting to be sent is queued for the next host by this call.
    cleanupConnection();
    removeEndedHostServer();
    emit processStateChanged(false);
    if (m_stopping)
        return;

    // A clean exit with code 0 skips the search for a culprit but still leads to a new host below,
    // since nobody had asked this one to stop.
    if (exitStatus == QProcess::CrashExit || exitCode != 0)
        analyseCrash(exitCode, exitStatus);

    if (m_stopping) // a slot of hostCrashed may have stopped us
        return;
    updateCrashMarkerRestartFlag(true);
    m_restartInProgress = true;
    m_connectRetryCount = 0;
    // onSocketDisconnected() may have started the same single-shot timer already. Starting it
    // again only renews the wait, so one host comes of it and not two.
    m_delayedStartTimer->start(m_timing.restartAfterExit);
}

// Works out which plug-in to blame from three sources: the newest crash log of this host,
// last_crash_plugin.txt and the marker. The text file wins over the marker. Since reading it
// deletes it, a name found there cannot be blamed again for a later exit.
void PlugbayProxy::analyseCrash(int exitCode, QProcess::ExitStatus exitStatus)
{
    const PlugbayCrashFiles files(m_configFolder);
    const QString crashInfo = readLastCrashInfo();
    QString lastPlugin = files.takeLastCrashPlugin();
    const QString markerVst = files.readMarkerVst();

    if (lastPlugin.isEmpty() && !markerVst.isEmpty())
        lastPlugin = markerVst;
    // Exit code 1 with neither a marker name nor a log is taken for the host giving up on its own
    // heartbeat. If the text file says "a" in that case, "a" is dropped, no hostCrashed goes out
    // and the plug-in is restored with the rest. Had the marker named "a" too, it would be blamed.
    if (!lastPlugin.isEmpty() && markerVst.isEmpty() && crashInfo.isEmpty() && exitStatus == QProcess::NormalExit
        && exitCode == 1) {
        logWarning() << "Host heartbeat timeout, skip marking plugin:" << lastPlugin;
        lastPlugin.clear();
    }
    // This text is the host's way of naming nobody. With a crash log present, hostCrashed is still
    // emitted, with an empty plug-in name.
    if (lastPlugin == QLatin1String("(unknown)"))
        lastPlugin.clear();

    if (!lastPlugin.isEmpty() || !crashInfo.isEmpty()) {
        logWarning() << "Host crashed! Last plugin:" << lastPlugin;
        emit hostCrashed(lastPlugin, crashInfo);
        if (!lastPlugin.isEmpty()) {
            // Taken out of the list that onSocketConnected() restores from, so the new host does
            // not load the blamed plug-in again and die of it once more.
            m_activeVstList.remove(lastPlugin);
            if (!markerVst.isEmpty() && markerVst == lastPlugin)
                files.clearMarkerVst();
        }
    } else {
        logWarning() << "Host exited abnormally, exitCode:" << exitCode << "- restarting without marking plugin";
    }
}

QString PlugbayProxy::readLastCrashInfo()
{
    return PlugbayCrashFiles(m_configFolder).readNewestCrashLog(m_hostStartedAtMs);
}

QString PlugbayProxy::crashMarkerPath() const
{
    return PlugbayCrashFiles(m_configFolder).markerPath();
}

void PlugbayProxy::updateCrashMarkerRestartFlag(bool restartFlag)
{
    Q_UNUSED(restartFlag); // the marker has no member for it; only the members are ensured
    PlugbayCrashFiles(m_configFolder).ensureMarkerMembers();
}

// Used when a connect timed out and the process is gone. The delay grows with each attempt, and a
// successful connection sets the count back to 0, so the limit applies to failures in a row.
void PlugbayProxy::scheduleRestart()
{
    if (!m_autoRestart || m_stopping)
        return;
    if (m_restartCount < m_maxRestartAttempts) {
        const int n = ++m_restartCount;
        const int delay = backoff(m_timing.restartBackoffBase, m_timing.restartBackoffMax, n);
        m_restartTimer->setInterval(delay);
        logDebug() << "Scheduling restart in" << delay << "ms (attempt" << n << ")";
        m_restartTimer->start();
    } else {
        logCritical() << "Max restart attempts reached";
    }
}

// ---- Connection ---------------------------------------------------------------------

void PlugbayProxy::connectToHost(bool keepDeadline)
{
    if (m_stopping)
        return;
    // With keepDeadline the call continues an attempt whose peer was refused: the count of
    // refusals and the running time-out both carry on, so repeated refusals cannot put off
    // onConnectTimeout() for good.
    if (!keepDeadline)
        m_refusedPeers = 0;
    if (m_socket) {
        QLocalSocket* old = m_socket;
        m_socket = nullptr;
        // The old socket must not report any more: its disconnected() would run
        // onSocketDisconnected(), which would tear down the new socket.
        disconnect(old, nullptr, this, nullptr);
        if (old->state() != QLocalSocket::UnconnectedState)
            old->disconnectFromServer();
        old->deleteLater();
    }
    m_socket = new QLocalSocket(this);
    connect(m_socket, &QLocalSocket::connected, this, &PlugbayProxy::onSocketConnected);
    connect(m_socket, &QLocalSocket::disconnected, this, &PlugbayProxy::onSocketDisconnected);
    connect(m_socket, &QLocalSocket::readyRead, this, &PlugbayProxy::onSocketReadyRead);
    connect(m_socket, &QLocalSocket::errorOccurred, this, &PlugbayProxy::onSocketError);
    // Has to run before connectToServer(), which can report an error before it returns;
    // onSocketError() tries again only while this timer is active.
    if (!keepDeadline || !m_connectTimer->isActive())
        m_connectTimer->start(m_timing.connectTimeout);
    m_socket->connectToServer(m_serverName, QIODevice::ReadWrite);
}

void PlugbayProxy::onSocketError(QLocalSocket::LocalSocketError error)
{
    // The peer closing the connection also brings disconnected(), and onSocketDisconnected() does
    // the work for it.
    if (m_stopping || error == QLocalSocket::PeerClosedError)
        return;
    logWarning() << "Socket error:" << error;
    // Normal while a fresh host has not opened its server yet, hence the short retry. Other errors
    // are left to the connect time-out, which cleans up and decides between a retry and a restart.
    if (error == QLocalSocket::ServerNotFoundError && m_connectTimer->isActive())
        m_delayedConnectTimer->start(m_timing.serverNotFoundRetry);
}

void PlugbayProxy::dropUntrustedSocket(const QString& why)
{
    logCritical() << "Refusing host connection:" << why;
    QLocalSocket* socket = m_socket;
    m_socket = nullptr;
    // Without this, abort() would emit disconnected() and onSocketDisconnected() would start a
    // reconnect of its own beside the one below.
    disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    socket->deleteLater();
    // The real host may be there a moment later (the name was taken by a
    // process on its way out, say): try again at once, and after that at the
    // pace of a host whose server is not there yet. The connect time-out
    // keeps running, so a name somebody holds on to ends in the usual
    // retries and waiting.
    const bool first = ++m_refusedPeers == 1;
    // The conditions are looked at when the timer fires, not now: by then the proxy may have been
    // stopped, another path may have made a socket, or the time-out may have taken over.
    QTimer::singleShot(first ? 0 : m_timing.serverNotFoundRetry, this, [this] {
        if (!m_stopping && !m_socket && m_connectTimer->isActive())
            connectToHost(true);
    });
}

// A host that was killed cannot clean up its server socket, which on Unix stays behind as a file.
// Call this only after the process has ended, and before startProcess() gives m_serverName a new
// value.
void PlugbayProxy::removeEndedHostServer()
{
    // The name holds our process id and the host's start time: nobody else's.
    if (!m_serverName.isEmpty() && QLocalServer::removeServer(m_serverName))
        logDebug() << "Removed the server socket of the ended host:" << m_serverName;
}

// Removes the queued commands of one type and keeps the others in their order. It takes
// m_pendingMutex itself, so the caller must not hold it.
void PlugbayProxy::dropPendingCommands(VstProtocol::CommandType type)
{
    QMutexLocker lock(&m_pendingMutex);
    m_pendingCommands.erase(std::remove_if(m_pendingCommands.begin(), m_pendingCommands.end(),
                                           [type](const PendingCommand& c) { return c.type == type; }),
                            m_pendingCommands.end());
}

void PlugbayProxy::onSocketConnected()
{
    if (m_stopping || !m_socket)
        return;
    QString why;
    // Judged before the first byte is written, so a stranger on this name receives neither the
    // window handle nor the settings. m_processId was set by onProcessStarted().
    if (!PlugbayPeerIdentity::isExpected(m_socket->socketDescriptor(), m_processId, &why)) {
        dropUntrustedSocket(why);
        return;
    }

    m_connectTimer->stop();
    m_connected = true;
    // A connected host is not yet a ready one: commands for which isHeldUntilReady() is true stay
    // queued until processMessage() sees Ready.
    m_hostReady = false;
    m_restartCount = 0;
    m_connectRetryCount = 0;
    m_lastHeartbeatMs = m_connectedSinceMs = nowMs();
    logDebug() << "Connected to host, waiting for Ready signal..."
               << "m_connected:" << m_connected << "m_hostReady:" << m_hostReady;
    emit connectionStateChanged(true);

    if (m_heartbeatEnabled)
        m_heartbeatTimer->start(m_timing.heartbeatCheck);
    if (m_parentWindow != 0)
        sendParentWindowInfo();

    // Either flag will do: the first stands for a new host, the second for a connection lost while
    // the process may have lived on. Both are cleared before restoring, so an ordinary later
    // connect does not restore again.
    if (m_restartInProgress || m_restoreOnConnect) {
        m_restartInProgress = false;
        m_restoreOnConnect = false;
        if (!m_currentInputDevice.isEmpty()) {
            logDebug() << "Restoring audio devices after restart:" << m_currentInputDevice << m_currentOutputDevice;
            // If it is still the same process with the same settings, setAudioDevices() returns
            // without sending. A new host gets them, because onProcessStarted() has reset
            // m_configuredProcessId.
            setAudioDevices(m_currentInputDevice, m_currentChannelStyle, m_currentOutputDevice, m_currentChannelName,
                            m_currentDeviceType);
        }
        // Iterates over a copy, as openVstPlugin() inserts into m_activeVstList. Each call merely
        // replaces the waiting list and restarts its timer, so three plug-ins lead to one list
        // message and not three.
        const QHash<QString, int> toRestore = m_activeVstList;
        for (auto it = toRestore.cbegin(); it != toRestore.cend(); ++it) {
            logDebug() << "Queuing plugin restore:" << it.key() << it.value();
            openVstPlugin(it.key(), it.value());
        }
        emit hostRestarted();
    }
}

void PlugbayProxy::onConnectTimeout()
{
    if (m_stopping)
        return;
    logWarning() << "Connect timeout (attempt" << m_connectRetryCount + 1 << ")";
    // Sets m_socket to null as well, and that is what lets start() try a connect again after the
    // last retry.
    cleanupConnection();
    if (!isProcessRunning()) {
        scheduleRestart();
        return;
    }
    // A maximum of 3 means four time-outs in all: the first attempt and three retries, each after
    // a longer pause.
    if (m_connectRetryCount < m_timing.maxConnectRetries) {
        const int n = ++m_connectRetryCount;
        const int delay = backoff(m_timing.connectRetryBase, m_timing.connectRetryMax, n);
        logDebug() << "Process still running, retrying connect in" << delay << "ms (retry" << n << "/"
                   << m_timing.maxConnectRetries << ")";
        m_delayedConnectTimer->start(delay);
    } else {
        qCritical("[ToneBenchPlugbayProxy] Max connect retries reached, waiting for host to recover");
        // Nothing more is scheduled from here. The next move comes from the process ending or from
        // a call of start(), and the flag makes the connection that follows restore the state.
        m_restartInProgress = true;
        m_connectRetryCount = 0;
    }
}

void PlugbayProxy::onSocketDisconnected()
{
    if (m_stopping)
        return;
    logDebug() << "Disconnected from host";
    m_heartbeatTimer->stop();
    cleanupConnection();
    // Whoever set the flag has taken charge of the new host, as onHeartbeatTimeoutCheck() does
    // before its abort(). A reconnect from here would go to a host that is being ended.
    if (m_restartInProgress) {
        m_restoreOnConnect = true;
        logDebug() << "Restarting in progress, skip disconnect-triggered reconnect";
    } else if (m_process && m_process->state() == QProcess::Running) {
        // Only the connection was lost, so the process is kept. The flag makes the next connection
        // send the plug-in list again.
        m_restoreOnConnect = true;
        logDebug() << "Process still running, attempting reconnect";
        m_connectRetryCount = 0;
        // This wait also gives onProcessFinished() time to arrive if the socket closed merely
        // because the host is dying.
        m_delayedConnectTimer->start(m_timing.reconnectAfterDisconnect);
    } else if (m_process) {
        // The process has ended, yet m_process still points to it; the steps are those at the end
        // of onProcessFinished().
        updateCrashMarkerRestartFlag(true);
        m_restartInProgress = true;
        m_connectRetryCount = 0;
        m_delayedStartTimer->start(m_timing.restartAfterExit);
    }
}

void PlugbayProxy::cleanupConnection()
{
    m_connectTimer->stop();
    m_heartbeatTimer->stop();
    // A list still in its waiting time is not thrown away: it goes out now if the socket is open
    // and is queued for the next Ready otherwise. The timer is stopped first because a failed
    // write calls this method again, and that inner call must not send the list a second time.
    if (m_activeListTimer->isActive()) {
        m_activeListTimer->stop();
        sendActiveVstListNow(m_coalescedActiveVstList);
    }
    // Read after the flush above, which may have run this whole method already. The inner call has
    // then emitted the signal and m_connected is false, so it is not emitted twice.
    const bool wasConnected = m_connected;
    m_connected = false;
    m_hostReady = false;
    m_lastHeartbeatMs = 0;
    m_connectedSinceMs = 0;
    if (wasConnected)
        emit connectionStateChanged(false);
    if (m_socket) {
        QLocalSocket* socket = m_socket;
        // Set to null before the socket is closed, so code reached from here finds no half-closed
        // socket to write to.
        m_socket = nullptr;
        disconnect(socket, nullptr, this, nullptr);
        if (socket->state() != QLocalSocket::UnconnectedState)
            socket->disconnectFromServer();
        socket->deleteLater();
    }
    // Half a frame of the old connection would put the first frame of the next one out of step.
    m_readBuffer.clear();
}

void PlugbayProxy::onHeartbeatTimeoutCheck()
{
    if (!m_heartbeatEnabled || m_stopping || !m_connected || !m_socket
        || m_socket->state() != QLocalSocket::ConnectedState || !isProcessRunning())
        return;
    const qint64 now = nowMs();
    const qint64 silence = now - m_lastHeartbeatMs;
    // Silence counts only once the host is ready and the grace period is over. With a grace of
    // 10000 and a time-out of 5000, and the last heartbeat 3000 ms after Ready, a check at 9000
    // does nothing, while one at 11000 finds 8000 ms of silence and restarts.
    if (!m_hostReady || now - m_connectedSinceMs < m_timing.heartbeatGrace || m_lastHeartbeatMs <= 0
        || silence < m_timing.heartbeatTimeout)
        return;

    logWarning() << "Heartbeat timeout, restarting host process."
                 << "elapsed=" << silence << "timeout=" << m_timing.heartbeatTimeout;
    m_heartbeatTimer->stop();
    updateCrashMarkerRestartFlag(true);
    // Set before abort(), which emits disconnected() at once: onSocketDisconnected() then leaves
    // the restart to this method.
    m_restartInProgress = true;
    m_connected = false;
    m_hostReady = false;
    if (m_socket && m_socket->state() == QLocalSocket::ConnectedState)
        m_socket->abort();
    if (m_process) {
        QProcess* process = m_process;
        m_process = nullptr;
        // Keeps onProcessFinished() out of the waits below. No crash analysis is run, so no
        // plug-in is blamed and the whole active list is restored; the server socket, the state
        // signal and the new start are seen to here.
        disconnect(process, nullptr, this, nullptr);
        process->terminate();
        // The host first gets a chance to end by itself. Both waits block this thread, for up to
        // terminateWait plus killWait.
        if (!process->waitForFinished(m_timing.terminateWait)) {
            process->kill();
            process->waitForFinished(m_timing.killWait);
        }
        process->deleteLater();
        removeEndedHostServer();
    }
    cleanupConnection();
    emit processStateChanged(false);
    m_connectRetryCount = 0;
    m_delayedStartTimer->start(m_timing.restartAfterExit);
}

// ---- Sending and receiving ----------------------------------------------------------

void PlugbayProxy::sendCommand(VstProtocol::CommandType type, const QByteArray& data)
{
    VstProtocol::Message message;
    message.type = type;
    message.requestId = m_nextRequestId++;
    message.data = data;
    sendMessage(message);
}

void PlugbayProxy::sendResponse(quint64 requestId, VstProtocol::CommandType type, const QByteArray& data)
{
    VstProtocol::Message message;
    message.type = type;
    // The id of the request being answered is kept, where sendCommand() draws a new one.
    message.requestId = requestId;
    message.data = data;
    sendMessage(message);
}

void PlugbayProxy::sendMessage(const VstProtocol::Message& message)
{
    // The queue keeps only type and data. The request id is dropped, and the command gets a new
    // one when the Ready branch of processMessage() sends it.
    if (!m_socket || m_socket->state() != QLocalSocket::ConnectedState) {
        logWarning() << "sendMessage: Not connected, queuing command type:" << message.type
                     << "socket:" << (m_socket ? int(m_socket->state()) : -1);
        QMutexLocker lock(&m_pendingMutex);
        m_pendingCommands.enqueue({message.type, message.data});
        return;
    }
    // Types that need not wait pass here on a connected socket before Ready, so they can overtake
    // commands queued earlier.
    if (VstProtocol::isHeldUntilReady(message.type) && !m_hostReady) {
        logWarning() << "sendMessage: Host not ready, queuing command type:" << message.type
                     << "m_connected:" << m_connected << "m_hostReady:" << m_hostReady;
        QMutexLocker lock(&m_pendingMutex);
        m_pendingCommands.enqueue({message.type, message.data});
        return;
    }
    logDebug() << "sendMessage: Sending command type:" << message.type << "requestId:" << message.requestId
               << "m_connected:" << m_connected << "m_hostReady:" << m_hostReady;
    const QByteArray frame = VstProtocol::encodeFrame(message);
    if (m_socket->write(frame) != frame.size()) {
        logWarning() << "sendMessage: socket write failed, type:" << message.type
                     << "error:" << m_socket->errorString();
        // After this m_socket is null, so callers that go on using the socket have to test it
        // again, as stop() does.
        cleanupConnection();
        return;
    }
    // Hands the bytes over now where possible, without waiting for the event loop.
    m_socket->flush();
}

void PlugbayProxy::onSocketReadyRead()
{
    if (!m_socket)
        return;
    m_readBuffer.append(m_socket->readAll());
    // One read may bring several frames or part of one. m_socket is tested on each round because
    // handling a message can close the connection, for instance when a slot calls stop().
    while (m_socket && m_readBuffer.size() >= 4) {
        VstProtocol::Message message;
        quint64 needed = 0;
        const VstProtocol::FrameStatus status = VstProtocol::takeFrame(m_readBuffer, &message, &needed);
        if (status == VstProtocol::FrameStatus::NeedMore) {
            // The bytes so far stay in m_readBuffer, and the next readyRead() adds to them.
            logDebug() << "onSocketReadyRead: Waiting for more data. Need:" << needed << "Have:" << m_readBuffer.size();
            return;
        }
        if (status == VstProtocol::FrameStatus::Broken) {
            logWarning() << "onSocketReadyRead: frame length above" << VstProtocol::MaxFrameLength
                         << "bytes, dropping the connection";
            // With such a length there is no telling where the next frame begins, so nothing after
            // it can be read either.
            cleanupConnection();
            return;
        }
        processMessage(message);
    }
}

void PlugbayProxy::processMessage(const VstProtocol::Message& message)
{
    // Switches on the plain number, as a host may send a value that is no member of the enum; it
    // ends in the default branch.
    switch (quint32(message.type)) {
    case VstProtocol::Noop:
        return;
    case VstProtocol::Ready: {
        // Must be set before the commands below are sent, or sendMessage() would put those held
        // for Ready straight back into the queue. The clocks restart too, so the grace period
        // covers the time after loading.
        m_hostReady = true;
        m_lastHeartbeatMs = m_connectedSinceMs = nowMs();
        logDebug() << "Received Ready signal from PlugbayProcess - host is ready."
                   << "m_connected:" << m_connected << "m_hostReady:" << m_hostReady;
        // If these settings were already handed over for this process, the call returns at once,
        // and a configuration still waiting is sent from the queue below. If not, it replaces the
        // waiting one.
        if (!m_currentInputDevice.isEmpty() && !m_currentOutputDevice.isEmpty())
            setAudioDevices(m_currentInputDevice, m_currentChannelStyle, m_currentOutputDevice, m_currentChannelName,
                            m_currentDeviceType);
        QQueue<PendingCommand> pending;
        {
            // The queue is emptied under the lock and sent without it: sendMessage() locks the
            // same mutex when it has to queue again and would deadlock here.
            QMutexLocker lock(&m_pendingMutex);
            pending.swap(m_pendingCommands);
        }
        if (!pending.isEmpty())
            logDebug() << "Processing" << pending.size() << "pending commands after Ready signal";
        for (const PendingCommand& command : pending) {
            logDebug() << "Sending pending command type:" << command.type << "after Ready signal";
            sendCommand(command.type, command.data);
        }
        return;
    }
    case VstProtocol::PluginUnloaded: {
        const VstProtocol::VstPluginInfo info = VstProtocol::VstPluginInfo::deserialize(message.data);
        logDebug() << "Plugin unloaded:" << info.pluginKey;
        // An unloaded plug-in is reported as state 0, so listeners need only one signal for
        // loading, unloading and failure; PluginError uses -1 in the same way.
        emit vstStateAck(info.pluginKey, 0);
        m_activeVstList.remove(info.pluginKey);
        return;
    }
    case VstProtocol::VstStateAck: {
        const VstProtocol::VstPluginInfo info = VstProtocol::VstPluginInfo::deserialize(message.data);
        emit vstStateAck(info.pluginKey, info.state);
        return;
    }
    case VstProtocol::PluginError: {
        VstProtocol::VstPluginInfo info;
        QString error;
        VstProtocol::readPluginError(message.data, &info, &error);
        emit pluginError(info.pluginKey, error);
        emit vstStateAck(info.pluginKey, -1);
        // A plug-in that failed is not offered to the next host. The list is only changed here,
        // not sent again.
        m_activeVstList.remove(info.pluginKey);
        return;
    }
    case VstProtocol::EditorSizeChanged: {
        const VstProtocol::VstPluginInfo info = VstProtocol::VstPluginInfo::deserialize(message.data);
        emit updateEditorSizeChanged(info.width, info.height);
        // The new size is the sign that the editor opened, so the request is done and the watchdog
        // must not repeat it. Later size changes find the key empty and only pass on the signal.
        if (!m_editorPluginKey.isEmpty()) {
            m_editorPluginKey.clear();
            m_editorParentWindow = 0;
            m_editorRetryCount = 0;
            m_editorWatchdogTimer->stop();
        }
        logDebug() << "Editor size changed:" << info.width << "x" << info.height;
        return;
    }
    case VstProtocol::PluginCrashed: {
        const VstProtocol::CrashReport report = VstProtocol::CrashReport::deserialize(message.data);
        logWarning() << "Crash report received - Plugin:" << report.plugin << "Error:" << report.errorMessage;
        // The report comes over a live connection, so nothing is restarted here. If the process
        // ends as well, onProcessFinished() takes over and may emit hostCrashed once more.
        emit hostCrashed(report.plugin, report.errorMessage);
        return;
    }
    case VstProtocol::Heartbeat:
        // Apart from Ready, only the two heartbeat messages count as a sign of life; other traffic
        // does not reset the silence.
        m_lastHeartbeatMs = nowMs();
        return;
    case VstProtocol::HeartbeatResponse:
        m_lastHeartbeatMs = nowMs();
        logDebug() << "Heartbeat response received";
        return;
    case VstProtocol::RecordingStateChanged:
        emit recordingStateChanged(VstProtocol::readBool(message.data));
        return;
    case VstProtocol::PlaybackStateChanged:
        emit playbackStateChanged(VstProtocol::readBool(message.data));
        return;
    case VstProtocol::WaveformDataChanged: {
        QList<double> points;
        if (!VstProtocol::readWaveform(message.data, &points)) {
            logWarning() << "Waveform data with a count its payload does not hold, dropped";
            return;
        }
        emit waveformDataChanged(points);
        return;
    }
    case VstProtocol::RecordDurationChanged:
        emit recordDurationChanged(VstProtocol::readInt32(message.data));
        return;
    case VstProtocol::PlayDurationChanged:
        emit playDurationChanged(VstProtocol::readInt32(message.data));
        return;
    case VstProtocol::RecordProgressChanged:
        emit recordProgressChanged(VstProtocol::readDouble(message.data));
        return;
    case VstProtocol::PlayProgressChanged:
        emit playProgressChanged(VstProtocol::readDouble(message.data));
        return;
    default:
        logDebug() << "Unknown message type:" << quint32(message.type);
        return;
    }
}

// ---- Commands -----------------------------------------------------------------------

void PlugbayProxy::openVstPlugin(const QString& vstFilePath, int vstIndex, const QString& vstName)
{
    const QString key = VstProtocol::plugbayPluginKey(vstFilePath, vstName);
    if (!hostReady())
        logWarning() << "openVstPlugin: Not connected or host not ready, queuing command."
                     << "m_connected:" << m_connected << "m_hostReady:" << m_hostReady << "pluginKey:" << key
                     << "vstIndex:" << vstIndex;
    else
        logDebug() << "openVstPlugin: Sending command."
                   << "pluginKey:" << key << "vstIndex:" << vstIndex;
    const qsizetype before = m_activeVstList.size();
    // There is no command to open a single plug-in: the host is sent the whole wanted list, and
    // opening means adding to it. A key that is already present just gets the new index.
    m_activeVstList.insert(key, vstIndex);
    logDebug() << "VST switch(open)"
               << "beforeSize:" << before << "afterSize:" << m_activeVstList.size() << "key:" << key
               << "index:" << vstIndex << "cache:" << m_activeVstList;
    sendActiveVstList(m_activeVstList);
}

void PlugbayProxy::closeVstPlugin(const QString& vstFilePath, int vstIndex, const QString& vstName)
{
    const QString key = VstProtocol::plugbayPluginKey(vstFilePath, vstName);
    if (!hostReady())
        logWarning() << "closeVstPlugin: Not connected or host not ready, queuing command."
                     << "pluginKey:" << key << "vstIndex:" << vstIndex;
    else
        logDebug() << "closeVstPlugin: Sending command."
                   << "pluginKey:" << key << "vstIndex:" << vstIndex;
    const qsizetype before = m_activeVstList.size();
    // Closing works by absence: the plug-in is missing from the next list. An unknown key changes
    // nothing, but the list is sent all the same.
    m_activeVstList.remove(key);
    logDebug() << "VST switch(close)"
               << "beforeSize:" << before << "afterSize:" << m_activeVstList.size() << "key:" << key
               << "index:" << vstIndex << "cache:" << m_activeVstList;
    sendActiveVstList(m_activeVstList);
}

void PlugbayProxy::sendActiveVstList(QHash<QString, int> list)
{
    m_coalescedActiveVstList = std::move(list);
    // Each call starts the wait anew and only the last list survives. With a wait of 100 ms and
    // calls at 0, 60 and 120, a single message goes out at 220.
    m_activeListTimer->start(m_timing.activeListCoalesce);
}

void PlugbayProxy::flushCoalescedActiveVstList()
{
    sendActiveVstListNow(m_coalescedActiveVstList);
}

void PlugbayProxy::sendActiveVstListNow(const QHash<QString, int>& list)
{
    // Puts the devices ahead of the plug-ins that are to run on them. It costs nothing for a host
    // that already has these settings, and an empty list needs no devices.
    if (!list.isEmpty() && !m_currentInputDevice.isEmpty() && !m_currentOutputDevice.isEmpty())
        setAudioDevices(m_currentInputDevice, m_currentChannelStyle, m_currentOutputDevice, m_currentChannelName,
                        m_currentDeviceType);
    // Counts up with each list, also with one that is only queued, so a later list carries a
    // higher number than an earlier one.
    ++m_activeListSeq;
    logDebug() << "sendActiveVstListNow - connected:" << m_connected << "list size:" << list.size()
               << "seq:" << m_activeListSeq << "stateList:" << list;
    // Without an input device the list belongs to no channel: an empty name
    // would be taken for "In 1" and overwrite that input's chain.
    if (!m_currentInputDevice.isEmpty() && m_chainApplier)
        m_chainApplier(m_currentInputDevice, list);
    VstProtocol::Message message;
    message.type = VstProtocol::ActiveVstList;
    message.requestId = m_nextRequestId++;
    message.data = VstProtocol::activeVstListPayload(m_activeListSeq, list);
    sendMessage(message);
}

void PlugbayProxy::setAudioDevices(const QString& inputDevice, int channelStyle, const QString& outputDevice,
                                   const QString& channelName, const QString& deviceType)
{
    const bool changed = inputDevice != m_currentInputDevice || channelStyle != m_currentChannelStyle
        || outputDevice != m_currentOutputDevice || channelName != m_currentChannelName
        || deviceType != m_currentDeviceType;
    // Stored even when no host is there, because the restore after a connect and the Ready branch
    // both read these members.
    if (changed) {
        m_currentInputDevice = inputDevice;
        m_currentChannelStyle = channelStyle;
        m_currentOutputDevice = outputDevice;
        m_currentChannelName = channelName;
        m_currentDeviceType = deviceType;
    }
    // Unchanged settings are skipped only for the very process that got them. With PID 4100
    // configured, a second identical call ends here; after a restart m_configuredProcessId is -1,
    // and the same call sends.
    if (!changed && m_processId >= 1 && m_processId == m_configuredProcessId)
        return;
    logDebug() << "[pid]:" << m_processId << " m_currentInputDevice:" << m_currentInputDevice
               << " m_currentOutputDevice:" << m_currentOutputDevice
               << " m_currentChannelStyle:" << m_currentChannelStyle
               << " m_currentDeviceType:" << m_currentDeviceType;
    VstProtocol::AudioDeviceConfig config;
    config.inputDevice = inputDevice;
    config.outputDevice = outputDevice;
    config.channelStyle = channelStyle;
    config.channelName = channelName;
    config.deviceType = deviceType;
    // This configuration supersedes any still waiting for the host: one
    // host gets the device settings once.
    dropPendingCommands(VstProtocol::SetAudioDevices);
    sendCommand(VstProtocol::SetAudioDevices, config.serialize());
    // Also set when the command was only queued: it waits there for Ready, so a second copy is not
    // needed.
    m_configuredProcessId = m_processId;
}

void PlugbayProxy::setParentWindow(quint64 handle)
{
    m_parentWindow = handle;
    logDebug() << "Parent window set:" << handle;
    // Without a connection the handle is just kept, and onSocketConnected() sends it. A handle of
    // 0 is stored but not sent.
    if (m_connected && handle != 0)
        sendParentWindowInfo();
}

void PlugbayProxy::sendParentWindowInfo()
{
    if (m_parentWindow == 0)
        return;
    VstProtocol::ParentWindowInfo info;
    info.windowId = qint64(m_parentWindow);
    sendCommand(VstProtocol::SetParentWindow, info.serialize());
    logDebug() << "Sent parent window info:" << m_parentWindow;
}

void PlugbayProxy::openVstEditor(int channelStyle, QString vstFilePath, void* parentWindow, const QString& vstName)
{
    // A request for another channel style than the configured one is ignored, and so is one made
    // while the host is not ready: unlike the other commands, opening an editor is not queued.
    if (channelStyle != m_currentChannelStyle) {
        logDebug() << "openVstEditor: channelStyle mismatch, ignoring - requested:" << channelStyle
                   << "current:" << m_currentChannelStyle;
        return;
    }
    if (!hostReady()) {
        logWarning() << "openVstEditor: Not connected or host not ready, ignoring";
        return;
    }
    const QString key = VstProtocol::plugbayPluginKey(vstFilePath, vstName);
    logDebug() << "openVstEditor called - channelStyle:" << channelStyle << "pluginKey:" << key;
    // The request is remembered so that the watchdog can repeat it unchanged until
    // EditorSizeChanged arrives.
    m_editorPluginKey = key;
    m_editorParentWindow = qint64(reinterpret_cast<qintptr>(parentWindow));
    m_editorRetryCount = 0;
    m_editorWatchdogTimer->start(m_timing.editorWatchdog);
    VstProtocol::ParentWindowInfo info;
    info.windowId = m_editorParentWindow;
    // The key is what sets this message apart from sendParentWindowInfo(), which uses the same
    // command for the window alone.
    info.pluginKey = key;
    sendCommand(VstProtocol::SetParentWindow, info.serialize());
}

void PlugbayProxy::onEditorOpenWatchdogTimeout()
{
    if (m_editorPluginKey.isEmpty() || !hostReady())
        return;
    const int retries = m_timing.editorWatchdogRetries;
    // With two retries the request goes out three times in all, and the third expiry only logs.
    // The key stays set after that, so an answer that comes late is still accepted.
    if (m_editorRetryCount < retries) {
        ++m_editorRetryCount;
        logWarning() << "openVstEditor watchdog retry" << m_editorRetryCount << "/" << retries
                     << "path:" << m_editorPluginKey;
        VstProtocol::ParentWindowInfo info;
        info.windowId = m_editorParentWindow;
        info.pluginKey = m_editorPluginKey;
        sendCommand(VstProtocol::SetParentWindow, info.serialize());
        m_editorWatchdogTimer->start(m_timing.editorWatchdog);
    } else {
        logWarning() << "openVstEditor watchdog exhausted, no EditorSizeChanged received."
                     << "path:" << m_editorPluginKey;
    }
}

void PlugbayProxy::onCloseVstEditorView()
{
    if (!hostReady()) {
        logDebug() << "onCloseVstEditorView: Not connected or host not ready, ignoring";
        return;
    }
    logDebug() << "onCloseVstEditorView called - channelStyle:" << m_currentChannelStyle;
    // The pending request is forgotten before the close goes out; a watchdog still running would
    // ask for the editor again after it was closed.
    m_editorWatchdogTimer->stop();
    m_editorPluginKey.clear();
    m_editorParentWindow = 0;
    m_editorRetryCount = 0;
    sendCommand(VstProtocol::CloseEditor, VstProtocol::VstPluginInfo().serialize());
}

void PlugbayProxy::resetToCleanState()
{
    m_activeVstList.clear();
    m_currentInputDevice.clear();
    m_currentOutputDevice.clear();
    m_currentChannelName.clear();
    m_currentDeviceType.clear();
    m_currentChannelStyle = 0;
    // Goes together with emptying the queue: a device configuration that was only waiting there is
    // lost, so the process must no longer count as configured.
    m_configuredProcessId = -1;
    {
        QMutexLocker lock(&m_pendingMutex);
        m_pendingCommands.clear();
    }
    // Sent after the queue is emptied, or it would be thrown away with the old commands if it has
    // to wait itself.
    sendCommand(VstProtocol::ResetToCleanState, QByteArray());
}

void PlugbayProxy::sendTransport(const char* name, VstProtocol::CommandType type)
{
    // This only chooses the log text. The command is passed on in either case, and sendMessage()
    // decides whether it has to wait.
    if (!hostReady())
        logWarning() << (std::string(name) + ":").c_str() << "Not connected or host not ready, queuing command";
    logDebug() << name << "called - connected:" << m_connected << "hostReady:" << m_hostReady;
    sendCommand(type, QByteArray());
}

void PlugbayProxy::startRecording()
{
    sendTransport("startRecording", VstProtocol::StartRecording);
}

void PlugbayProxy::stopRecording()
{
    sendTransport("stopRecording", VstProtocol::StopRecording);
}

void PlugbayProxy::startPlayback()
{
    sendTransport("startPlayback", VstProtocol::StartPlayback);
}

void PlugbayProxy::stopPlayback()
{
    sendTransport("stopPlayback", VstProtocol::StopPlayback);
}

void PlugbayProxy::reloadScanList()
{
    logDebug() << "reloadScanList - connected:" << m_connected << "hostReady:" << m_hostReady;
    // Can be called at any time: without a connection the command waits in the queue for Ready.
    sendCommand(VstProtocol::ReloadScanList, QByteArray());
}
