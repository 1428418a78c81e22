#include "ActivationServer.h"

#include "SingleInstanceGuard.h"

#include <QDebug>
#include <QLocalSocket>

ActivationServer::ActivationServer(const QString& name, QObject* parent)
    : QLocalServer(parent)
    , m_name(name)
{
}

bool ActivationServer::start()
{
    QLocalServer::removeServer(m_name);
    setSocketOptions(QLocalServer::UserAccessOption);
    return listen(m_name);
}

void ActivationServer::attachWindow(QWindow* window)
{
    if (!window || m_window)
        return;
    m_window = window;
    connect(this, &QLocalServer::newConnection, window, [this] { onActivationConnection(); });
    // A start that came while this instance was still starting has waited
    // in the queue; its newConnection went by with nobody listening.
    if (hasPendingConnections())
        onActivationConnection();
}

bool ActivationServer::containsActivation(const QByteArray& bytes)
{
    return bytes.contains(SingleInstanceGuard::activationMessage());
}

void ActivationServer::bringWindowToFront(QWindow* window)
{
    if (!window)
        return;
    if (window->visibility() == QWindow::Minimized)
        window->showNormal();
    window->raise();
    window->requestActivate();
}

void ActivationServer::onActivationConnection()
{
    while (hasPendingConnections()) {
        QLocalSocket* socket = nextPendingConnection();
        if (!socket)
            continue;
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { onActivationReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::errorOccurred, socket, [socket](QLocalSocket::LocalSocketError) {
            socket->deleteLater();
        });
        // A connection that waited in the queue may have brought its bytes,
        // and gone, before anyone listened to its signals.
        if (socket->bytesAvailable() > 0)
            onActivationReadyRead(socket);
        if (socket->state() == QLocalSocket::UnconnectedState)
            socket->deleteLater();
    }
}

void ActivationServer::onActivationReadyRead(QLocalSocket* socket)
{
    // Each read is judged on its own: the message is short and arrives whole.
    if (!containsActivation(socket->readAll()))
        return;
    qDebug() << "[SingleInstance] another start asked for the main window: bringing it to the front";
    emit activationReceived();
    bringWindowToFront(m_window);
}
