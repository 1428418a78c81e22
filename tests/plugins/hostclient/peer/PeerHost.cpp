/*
 * Plays the plug-in host towards one client at a time, steered by its options and by commands from
 * the test. start() opens the server; received bytes gather in m_buffer, takeFrame cuts them into
 * messages, and handle() reports each message before acting on it. Commands come in over the
 * control line, run in onCommand and normally end with a "done" report. Frames from both paths and
 * from the heartbeat timer go out through send() to m_client, the current connection.
 */
#include "PeerHost.h"

#include "PeerControl.h"
#include "PeerPlugins.h"
#include "PlugbayCrashFiles.h"
#include "PlugbayPeerIdentity.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>


namespace {

QJsonObject pluginInfoJson(const VstProtocol::VstPluginInfo& info)
{
    return {{"pluginKey", info.pluginKey}, {"state", info.state}, {"width", info.width}, {"height", info.height}};
}

// Creates the parent folders first, as opening a QFile does not. If the file cannot be opened,
// nothing is written and the caller is not told.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

} // namespace

PeerHost::PeerHost(const QString& serverName, qint64 clientPid, const Options& options, PeerControl* control,
                   PeerPlugins* plugins, QObject* parent)
    : QObject(parent)
    , m_serverName(serverName)
    , m_clientPid(clientPid)
    , m_options(options)
    , m_control(control)
    , m_plugins(plugins)
{
    connect(&m_server, &QLocalServer::newConnection, this, &PeerHost::onNewConnection);
    connect(control, &PeerControl::command, this, &PeerHost::onCommand);
    // Only connected here, not started: beats begin with sendReady() or the "heartbeat" command.
    connect(&m_heartbeat, &QTimer::timeout, this, [this] { send(VstProtocol::Heartbeat, QByteArray()); });
}

PeerHost::~PeerHost()
{
    // The server deletes the client socket after our timer is gone.
    if (m_client)
        m_client->disconnect(this);
    if (m_refusingSocket >= 0)
        ::close(m_refusingSocket);
}

bool PeerHost::start()
{
    // Checked before the listen option, so refuse wins when both are set.
    if (m_options.refuse) {
        // A socket file nobody accepts on: the client's connects are refused
        // and only its time-outs move it on.
        const QByteArray path = QFile::encodeName(QDir::tempPath() + QLatin1Char('/') + m_serverName);
        m_refusingSocket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        // The struct was zeroed and one byte is held back, so the path stays terminated even when
        // it is cut.
        strncpy(addr.sun_path, path.constData(), sizeof(addr.sun_path) - 1);
        ::unlink(path.constData());
        // bind() fails if the file already exists, which is why the old one is unlinked first.
        // There is deliberately no ::listen() after it: that is what makes connects fail.
        const bool bound = m_refusingSocket >= 0
            && ::bind(m_refusingSocket, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        m_control->report({{"event", bound ? "refusing" : "refuseFailed"}, {"name", m_serverName}});
        return bound;
    }
    // Counts as a successful start: the peer keeps running, and the "listen" command can open the
    // server later.
    if (!m_options.listen) {
        m_control->report({{"event", "notListening"}, {"name", m_serverName}});
        return true;
    }
    return listen();
}

bool PeerHost::listen()
{
    // A repeated "listen" command ends here, without a second "listening" report.
    if (m_server.isListening())
        return true;
    // On Unix a process that died leaves its socket file behind, and listening on that name would
    // then fail as already in use.
    QLocalServer::removeServer(m_serverName);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(m_serverName)) {
        m_control->report({{"event", "listenFailed"}, {"error", m_server.errorString()}});
        return false;
    }
    m_control->report({{"event", "listening"}, {"name", m_serverName}});
    return true;
}

void PeerHost::onNewConnection()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        QString why;
        // Only the client that started us may drive us.
        if (!PlugbayPeerIdentity::isExpected(socket->socketDescriptor(), m_clientPid, &why)) {
            m_control->report({{"event", "refused"}, {"why", why}});
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The newest accepted client replaces the one before. Its signals are cut first, so that
        // the abort does not run onDisconnected, which would stop the heartbeat and report a
        // disconnect while a new client is there.
        if (m_client) {
            m_client->disconnect(this);
            m_client->abort();
            m_client->deleteLater();
        }
        m_client = socket;
        // Half a frame from the previous client would otherwise be read as the start of the new
        // client's first one.
        m_buffer.clear();
        connect(socket, &QLocalSocket::readyRead, this, &PeerHost::onReadyRead);
        connect(socket, &QLocalSocket::disconnected, this, &PeerHost::onDisconnected);
        m_control->report({{"event", "connected"}});
        // A delay of 0 still goes through the event loop, so Ready leaves after this function has
        // returned, not from inside it.
        if (m_options.readyDelayMs >= 0)
            QTimer::singleShot(m_options.readyDelayMs, this, &PeerHost::sendReady);
    }
}

void PeerHost::onDisconnected()
{
    m_heartbeat.stop();
    m_control->report({{"event", "disconnected"}});
}

void PeerHost::sendReady()
{
    send(VstProtocol::Ready, QByteArray());
    m_control->report({{"event", "readySent"}});
    if (m_options.heartbeatMs > 0)
        m_heartbeat.start(m_options.heartbeatMs);
}

void PeerHost::send(VstProtocol::CommandType type, const QByteArray& payload)
{
    // Without a connected client the message is dropped and uses up no request id. Ids start at 1
    // and run on across reconnects.
    if (!m_client || m_client->state() != QLocalSocket::ConnectedState)
        return;
    VstProtocol::Message message;
    message.type = type;
    message.requestId = m_nextRequestId++;
    message.data = payload;
    m_client->write(VstProtocol::encodeFrame(message));
    m_client->flush();
}

void PeerHost::onReadyRead()
{
    m_buffer.append(m_client->readAll());
    VstProtocol::Message message;
    // One read may hold several frames, or only part of one; an incomplete frame stays in m_buffer
    // until more bytes come. m_client is checked on each round because handling a message may
    // change it.
    while (m_client) {
        const VstProtocol::FrameStatus status = VstProtocol::takeFrame(m_buffer, &message);
        if (status == VstProtocol::FrameStatus::NeedMore)
            return;
        // Once a frame is broken, the start of the next one cannot be found, so the connection is
        // given up. onNewConnection empties the buffer for the next client.
        if (status == VstProtocol::FrameStatus::Broken) {
            m_control->report({{"event", "brokenStream"}});
            m_client->abort();
            return;
        }
        handle(message);
    }
}

QJsonObject PeerHost::describe(const VstProtocol::Message& message) const
{
    QJsonObject payload;
    // Switching on the plain number lets a type without an enumerator reach the default branch; it
    // is then reported with its size only.
    switch (quint32(message.type)) {
    case VstProtocol::SetParentWindow: {
        const VstProtocol::ParentWindowInfo info = VstProtocol::ParentWindowInfo::deserialize(message.data);
        // The window id travels as text because a JSON number is read back as a double, which is
        // exact only up to 2^53.
        payload = {{"windowId", QString::number(info.windowId)}, {"pluginKey", info.pluginKey}};
        break;
    }
    case VstProtocol::ActiveVstList: {
        quint64 seq = 0;
        QHash<QString, int> list;
        const bool ok = VstProtocol::readActiveVstList(message.data, &seq, &list);
        QJsonObject entries;
        for (auto it = list.cbegin(); it != list.cend(); ++it)
            entries.insert(it.key(), it.value());
        payload = {{"ok", ok}, {"seq", double(seq)}, {"list", entries}};
        break;
    }
    case VstProtocol::CloseEditor:
        payload = pluginInfoJson(VstProtocol::VstPluginInfo::deserialize(message.data));
        break;
    case VstProtocol::SetAudioDevices: {
        const VstProtocol::AudioDeviceConfig c = VstProtocol::AudioDeviceConfig::deserialize(message.data);
        payload = {{"inputDevice", c.inputDevice}, {"outputDevice", c.outputDevice},
                   {"channelStyle", c.channelStyle}, {"sampleRate", c.sampleRate},
                   {"bufferSize", c.bufferSize}, {"channelName", c.channelName},
                   {"deviceType", c.deviceType}};
        break;
    }
    default:
        break;
    }
    // Added for all types, decoded or not. Both a null and an empty byte array have size 0; the
    // "null" flag tells them apart.
    payload.insert("null", message.data.isNull());
    payload.insert("size", int(message.data.size()));
    return {{"event", "message"}, {"type", int(message.type)}, {"requestId", double(message.requestId)},
            {"payload", payload}};
}

void PeerHost::handle(const VstProtocol::Message& message)
{
    // Reported before anything is done, so the test learns of the message even if handling it ends
    // the process, as a crashing plug-in would.
    m_control->report(describe(message));
    switch (quint32(message.type)) {
    case VstProtocol::Shutdown:
        // The event loop is about to end, so the report is pushed out first.
        m_control->flush();
        QCoreApplication::exit(0);
        return;
    case VstProtocol::SetParentWindow: {
        const VstProtocol::ParentWindowInfo info = VstProtocol::ParentWindowInfo::deserialize(message.data);
        // Answers only when a plug-in is named and a size is set. A default QSize is -1 by -1 and
        // not valid, so by default there is no answer; 0 by 0 counts as valid and is sent.
        if (!info.pluginKey.isEmpty() && m_options.editorSize.isValid()) {
            VstProtocol::VstPluginInfo size;
            size.pluginKey = info.pluginKey;
            size.width = m_options.editorSize.width();
            size.height = m_options.editorSize.height();
            send(VstProtocol::EditorSizeChanged, size.serialize());
        }
        return;
    }
    case VstProtocol::ActiveVstList: {
        QHash<QString, int> list;
        // Without m_plugins the list is only reported. A list that cannot be read changes nothing,
        // so the loaded plug-ins stay.
        if (m_plugins && VstProtocol::readActiveVstList(message.data, nullptr, &list))
            applyActiveList(list);
        return;
    }
    default:
        return;
    }
}

void PeerHost::applyActiveList(const QHash<QString, int>& list)
{
    // The callback runs inside apply(), after each load attempt and before the next one. Plug-ins
    // that were already loaded get no callback, hence no new acknowledgement.
    m_plugins->apply(list, [this](const PeerPlugins::Result& r) {
        VstProtocol::VstPluginInfo info;
        info.pluginKey = r.key;
        if (r.loaded) {
            info.state = 1;
            send(VstProtocol::VstStateAck, info.serialize());
        } else {
            info.state = -1;
            send(VstProtocol::PluginError, VstProtocol::pluginErrorPayload(info, QStringLiteral("could not load the plug-in")));
        }
        // The event loop does not run while plug-ins load, so the bytes are pushed out here.
        // Otherwise a crash in the next plug-in could take this one's acknowledgement with it.
        if (m_client)
            m_client->waitForBytesWritten(1000);
        m_control->report({{"event", "loaded"}, {"key", r.key}, {"ok", r.loaded}});
        m_control->flush();
    });
    // Audio starts a moment after the chain is up; by then the client has
    // the acknowledgements.
    QTimer::singleShot(m_options.processDelayMs, this, [this] {
        if (m_plugins)
            m_plugins->processOneBlock();
    });
}

void PeerHost::sendFromScript(const QJsonObject& command)
{
    const auto type = VstProtocol::CommandType(command.value("type").toInt());
    const QJsonObject p = command.value("payload").toObject();
    // Filled for any type, though only some use it. Fields absent from the command read as an
    // empty string or 0, so a test names just the ones it needs.
    VstProtocol::VstPluginInfo info;
    info.pluginKey = p.value("pluginKey").toString();
    info.state = p.value("state").toInt();
    info.width = p.value("width").toInt();
    info.height = p.value("height").toInt();
    QByteArray payload;
    switch (quint32(type)) {
    case VstProtocol::PluginUnloaded:
    case VstProtocol::VstStateAck:
    case VstProtocol::EditorSizeChanged:
        payload = info.serialize();
        break;
    case VstProtocol::PluginError:
        payload = VstProtocol::pluginErrorPayload(info, p.value("error").toString());
        break;
    case VstProtocol::PluginCrashed: {
        VstProtocol::CrashReport report;
        report.plugin = p.value("plugin").toString();
        report.errorMessage = p.value("error").toString();
        payload = report.serialize();
        break;
    }
    case VstProtocol::RecordingStateChanged:
    case VstProtocol::PlaybackStateChanged:
        payload = VstProtocol::boolPayload(p.value("value").toBool());
        break;
    case VstProtocol::WaveformDataChanged: {
        QList<double> points;
        for (const QJsonValue& v : p.value("values").toArray())
            points.append(v.toDouble());
        payload = VstProtocol::waveformPayload(points);
        break;
    }
    case VstProtocol::RecordDurationChanged:
    case VstProtocol::PlayDurationChanged:
        payload = VstProtocol::int32Payload(p.value("value").toInt());
        break;
    case VstProtocol::RecordProgressChanged:
    case VstProtocol::PlayProgressChanged:
        payload = VstProtocol::doublePayload(p.value("value").toDouble());
        break;
    // Other types go out with an empty payload unless "hex" is given. "hex" is applied after the
    // switch and replaces whatever was built: "0a0b" sends the two bytes 0x0a and 0x0b.
    default:
        break;
    }
    // Any payload at all, for what a well-behaved host would never send.
    if (p.contains("hex"))
        payload = QByteArray::fromHex(p.value("hex").toString().toLatin1());
    send(type, payload);
}

void PeerHost::writeCrashFiles(const QJsonObject& command)
{
    const PlugbayCrashFiles files(PlugbayCrashFiles::defaultConfigFolder());
    // Each part is written only if its key is present, so a test can set up any mix of the three
    // files.
    if (command.contains("txt"))
        writeFile(files.lastCrashPluginPath(), command.value("txt").toString().toUtf8());
    if (command.contains("marker"))
        writeFile(files.markerPath(), QJsonDocument(command.value("marker").toObject()).toJson());
    if (command.contains("log"))
        writeFile(files.crashFolder() + QStringLiteral("/crash_%1.log").arg(QDateTime::currentMSecsSinceEpoch()),
                  command.value("log").toString().toUtf8());
}

void PeerHost::onCommand(const QJsonObject& command)
{
    const QString cmd = command.value("cmd").toString();
    if (cmd == "ready") {
        sendReady();
    } else if (cmd == "heartbeat") {
        const int ms = command.value("ms").toInt();
        // Stored as well as applied, so that a later sendReady() starts the timer with this
        // interval and not the old one.
        m_options.heartbeatMs = ms;
        if (ms > 0)
            m_heartbeat.start(ms);
        else
            m_heartbeat.stop();
    } else if (cmd == "send") {
        sendFromScript(command);
    } else if (cmd == "raw") {
        // Goes past encodeFrame and the request ids, so a test can send a torn or malformed frame.
        if (m_client) {
            m_client->write(QByteArray::fromHex(command.value("hex").toString().toLatin1()));
            m_client->flush();
        }
    } else if (cmd == "editorSize") {
        m_options.editorSize = QSize(command.value("w").toInt(), command.value("h").toInt());
    } else if (cmd == "crashFiles") {
        writeCrashFiles(command);
    } else if (cmd == "exit") {
        // exit() only asks the event loop to stop; the function runs on, and "done" is still
        // reported.
        m_control->flush();
        QCoreApplication::exit(command.value("code").toInt());
    } else if (cmd == "abort") {
        // The process ends here without a "done", so the test has to send this with commandNoWait;
        // command() would wait out its time and return false.
        m_control->flush();
        std::abort();
    } else if (cmd == "listen") {
        // "done" follows whether or not this works; the outcome is in the "listening" or
        // "listenFailed" report.
        listen();
    } else if (cmd == "closeConnection") {
        // Unlike abort(), this lets data still waiting to be written go out before the connection
        // closes.
        if (m_client)
            m_client->disconnectFromServer();
    }
    // Also sent for a command that matched no branch, so "done" means handled, not successful.
    m_control->report({{"event", "done"}, {"cmd", cmd}});
}
