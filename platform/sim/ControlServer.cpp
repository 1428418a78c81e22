/*
 * Answers control commands on a local socket from a thread of its own, so the caller needs no
 * event loop for it. start clears a stale socket, then creates the server on m_thread through
 * m_context; serve connects the handlers, which also run there. Each request passes the user
 * check, is parsed and run by a CommandInterpreter, and the connection closes after the reply.
 * Commands therefore reach m_world from m_thread, and the world must outlive this object.
 */
#include "ControlServer.h"

#include "CommandInterpreter.h"
#include "ControlClient.h"
#include "LocalPeer.h"
#include "SimWorld.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

namespace simworld {

namespace {

// Compact JSON escapes line breaks inside the output, so the newline added here is the only one
// and marks the end of the reply.
QByteArray replyLine(const CommandInterpreter::Reply& reply)
{
    QJsonObject o;
    o["ok"] = reply.ok;
    o["output"] = reply.output;
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

ControlServer::ControlServer(SimWorld& world) : m_world(world)
{
    m_thread.setObjectName(QStringLiteral("SimWorldControl"));
}

// The context and its child server must be deleted on the thread they live on, and that needs its
// event loop, so this comes before quit. The call blocks until it is done and must not be made
// from m_thread itself.
ControlServer::~ControlServer()
{
    if (m_context) {
        QMetaObject::invokeMethod(m_context, [this] { delete m_context; }, Qt::BlockingQueuedConnection);
        m_context = nullptr;
    }
    m_thread.quit();
    m_thread.wait();
}

QString ControlServer::defaultSocketPath(QString* problem)
{
    return ControlClient::defaultSocketPath(problem);
}

bool ControlServer::start(const QString& socketPath, QString* error)
{
    if (m_context) {
        if (error)
            *error = QStringLiteral("already started");
        return false;
    }
    if (socketPath.isEmpty()) {
        if (error)
            *error = QStringLiteral("no socket path");
        return false;
    }
    m_path = socketPath;
    {
        // A live world answers on the path: leave it alone. Anything else
        // there is a leftover of a world that ended without cleaning up.
        QLocalSocket probe;
        probe.connectToServer(socketPath);
        if (probe.waitForConnected(200)) {
            if (error)
                *error = QStringLiteral("%1 is in use by another simulated world").arg(socketPath);
            return false;
        }
        // On Unix, listen fails while a socket file exists. Removing it before the probe would cut
        // a live world off from its path.
        QLocalServer::removeServer(socketPath);
    }
    // Handed to the thread before it runs, so the hand-over needs no lock.
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    m_thread.start();
    bool listening = false;
    QString listenError;
    // Blocking keeps the captured locals valid and makes listening and listenError ready to read
    // afterwards. The thread must already be started, or this would wait forever.
    QMetaObject::invokeMethod(
        m_context,
        [&] {
            auto* server = new QLocalServer(m_context);
            // Has to precede listen, which creates the socket with these access rights.
            server->setSocketOptions(QLocalServer::UserAccessOption);
            listening = server->listen(socketPath);
            if (!listening) {
                listenError = server->errorString();
                return;
            }
            serve(server);
        },
        Qt::BlockingQueuedConnection);
    if (!listening && error)
        *error = QStringLiteral("cannot listen on %1: %2").arg(socketPath, listenError);
    return listening;
}

void ControlServer::serve(QLocalServer* server)
{
    QObject::connect(server, &QLocalServer::newConnection, server, [this, server] {
        // One signal may stand for several waiting connections, so the queue is emptied.
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QString why;
            if (!LocalPeer::isThisUser(socket->socketDescriptor(), &why)) {
                qWarning("[SimWorld] control connection refused: %s", qPrintable(why));
                socket->abort();
                continue;
            }
            // A client that says nothing is dropped after a while.
            QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                // A request may arrive in pieces; it stays in the socket's buffer until its
                // newline is there or the limit is passed.
                if (socket->bytesAvailable() > kMaxRequestBytes && !socket->canReadLine()) {
                    socket->write(replyLine({false, QStringLiteral("request too long")}));
                    socket->disconnectFromServer();
                    return;
                }
                if (!socket->canReadLine())
                    return;
                const QByteArray line = socket->readLine(kMaxRequestBytes + 1);
                const QJsonDocument doc = QJsonDocument::fromJson(line);
                QStringList args;
                // A single word that is no string spoils the request: ["rate", "kt40-live-r2",
                // 48000] is malformed, the rate must be "48000". An empty array is valid and gets
                // the usage.
                bool valid = doc.isArray();
                for (const QJsonValue& v : doc.array()) {
                    valid = valid && v.isString();
                    args << v.toString();
                }
                CommandInterpreter interpreter(m_world);
                const auto reply = valid ? interpreter.run(args)
                                         : CommandInterpreter::Reply{false, QStringLiteral("malformed request")};
                socket->write(replyLine(reply));
                // Sends what is still unwritten before closing, where abort would drop the reply.
                socket->disconnectFromServer();
            });
        }
    });
}

} // namespace simworld
