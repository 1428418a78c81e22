/*
 * Gives the peer its end of the test's control line: reports go out as one compact JSON object a
 * line, and complete lines that come in are emitted as commands. With no server name or no
 * connection, reports are dropped without an error.
 */
#include "PeerControl.h"

#include <QCoreApplication>
#include <QJsonDocument>

PeerControl::PeerControl(const QString& serverName, QObject* parent)
    : QObject(parent)
{
    if (serverName.isEmpty())
        return;
    connect(&m_socket, &QLocalSocket::readyRead, this, &PeerControl::onReadyRead);
    m_socket.connectToServer(serverName);
    // Blocks for up to five seconds because report() drops events until the socket is connected,
    // and the first ones may follow at once.
    m_socket.waitForConnected(5000);
}

bool PeerControl::isActive() const
{
    return m_socket.state() == QLocalSocket::ConnectedState;
}

void PeerControl::report(QJsonObject event)
{
    if (!isActive())
        return;
    event.insert(QStringLiteral("pid"), QCoreApplication::applicationPid());
    m_socket.write(QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n');
    m_socket.flush();
}

void PeerControl::flush()
{
    if (isActive() && m_socket.bytesToWrite() > 0)
        m_socket.waitForBytesWritten(2000);
}

int PeerControl::descriptor() const
{
    return isActive() ? int(m_socket.socketDescriptor()) : -1;
}

void PeerControl::onReadyRead()
{
    m_buffer.append(m_socket.readAll());
    int newline;
    while ((newline = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_buffer.left(newline);
        m_buffer.remove(0, newline + 1);
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (doc.isObject())
            emit command(doc.object());
    }
}
