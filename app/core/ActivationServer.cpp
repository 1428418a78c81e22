#include "ActivationServer.h"

#include "SingleInstanceGuard.h"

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
    }
}

void ActivationServer::onActivationReadyRead(QLocalSocket* socket)
{
    // Each read is judged on its own: the message is short and arrives whole.
    if (!containsActivation(socket->readAll()))
        return;
    emit activationReceived();
    bringWindowToFront(m_window);
}
