/*
 * Collects what peer processes report during a test and sends them commands, over a local socket
 * that carries one JSON object a line. The constructor opens the server and puts its name in the
 * environment, so it must run before a peer is started. Incoming bytes are cut into lines per
 * socket, and the parsed objects land in one list, m_events. Queries and waits filter that list,
 * which is not emptied here, so counts run from construction on.
 */
#include "PeerScript.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QJsonDocument>
#include <QUuid>

PeerScript::PeerScript(QObject* parent)
    : QObject(parent)
{
    const QString name = QStringLiteral("peer_control_%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    m_server.listen(name);
    connect(&m_server, &QLocalServer::newConnection, this, &PeerScript::onNewConnection);
    qputenv("PLUGBAY_PEER_CONTROL", name.toUtf8());
}

PeerScript::~PeerScript()
{
    qunsetenv("PLUGBAY_PEER_CONTROL");
}

void PeerScript::setPeerEnv(int readyMs, int heartbeatMs, const QByteArray& extra)
{
    qputenv("PLUGBAY_PEER_READY_MS", QByteArray::number(readyMs));
    qputenv("PLUGBAY_PEER_HEARTBEAT_MS", QByteArray::number(heartbeatMs));
    qputenv("PLUGBAY_PEER_EDITOR_SIZE", extra);
}

void PeerScript::clearPeerEnv()
{
    // setPeerEnv does not set the last three; clearing them too keeps a test that set them itself
    // from changing the peers of the next one.
    for (const char* name : {"PLUGBAY_PEER_READY_MS", "PLUGBAY_PEER_HEARTBEAT_MS", "PLUGBAY_PEER_EDITOR_SIZE",
                             "PLUGBAY_PEER_NO_LISTEN", "PLUGBAY_PEER_REFUSE",
                             "PLUGBAY_PEER_REAL"})
        qunsetenv(name);
}

void PeerScript::onNewConnection()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        m_peers.append(socket);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    }
}

void PeerScript::onReadyRead(QLocalSocket* socket)
{
    QByteArray& buffer = m_buffers[socket];
    buffer.append(socket->readAll());
    int newline;
    while ((newline = buffer.indexOf('\n')) >= 0) {
        const QJsonDocument doc = QJsonDocument::fromJson(buffer.left(newline));
        // The line leaves the buffer before it is checked, so text that is no JSON object is
        // dropped and cannot stall the loop. Bytes after the last newline wait for the next read.
        buffer.remove(0, newline + 1);
        if (!doc.isObject())
            continue;
        m_events.append(doc.object());
        emit eventArrived(doc.object());
    }
}

QList<QJsonObject> PeerScript::events(const QString& name) const
{
    QList<QJsonObject> result;
    for (const QJsonObject& e : m_events)
        if (e.value("event").toString() == name)
            result.append(e);
    return result;
}

QList<QJsonObject> PeerScript::messages(int type) const
{
    QList<QJsonObject> result;
    for (const QJsonObject& e : events("message"))
        if (type < 0 || e.value("type").toInt() == type)
            result.append(e);
    return result;
}

QList<int> PeerScript::messageTypes() const
{
    QList<int> types;
    for (const QJsonObject& e : events("message"))
        types.append(e.value("type").toInt());
    return types;
}

qint64 PeerScript::lastPeerPid() const
{
    const QList<QJsonObject> started = events("started");
    return started.isEmpty() ? -1 : qint64(started.last().value("pid").toDouble());
}

int PeerScript::countMatching(const Match& match) const
{
    int n = 0;
    for (const QJsonObject& e : m_events)
        n += match(e) ? 1 : 0;
    return n;
}

bool PeerScript::waitFor(const Match& match, int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The list is checked before the deadline, so events already there count even with a time-out
    // of 0. qWait runs the event loop; without it no socket would be read while waiting.
    while (countMatching(match) < count) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
    return true;
}

bool PeerScript::waitForEvent(const QString& name, int count, int timeoutMs)
{
    return waitFor([name](const QJsonObject& e) { return e.value("event").toString() == name; }, count, timeoutMs);
}

bool PeerScript::waitForMessage(int type, int count, int timeoutMs)
{
    return waitFor(
        [type](const QJsonObject& e) {
            return e.value("event").toString() == "message" && e.value("type").toInt() == type;
        },
        count, timeoutMs);
}

void PeerScript::commandNoWait(const QJsonObject& command)
{
    // Deleted or closed sockets are skipped, so an older peer that is still connected may get the
    // command. With none connected it is dropped silently.
    for (auto it = m_peers.crbegin(); it != m_peers.crend(); ++it) {
        QLocalSocket* socket = *it;
        if (socket && socket->state() == QLocalSocket::ConnectedState) {
            socket->write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
            socket->flush();
            return;
        }
    }
}

bool PeerScript::command(const QJsonObject& command, int timeoutMs)
{
    const QString cmd = command.value("cmd").toString();
    const auto isDone = [cmd](const QJsonObject& e) {
        return e.value("event").toString() == "done" && e.value("cmd").toString() == cmd;
    };
    // Earlier runs of the same command left their "done" in the list. With two there already, the
    // wait is for a third.
    const int before = countMatching(isDone);
    commandNoWait(command);
    return waitFor(isDone, before + 1, timeoutMs);
}
