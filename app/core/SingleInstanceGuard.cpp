#include "SingleInstanceGuard.h"

#include <QDebug>
#include <QLocalSocket>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace {

QString perUserSuffix()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // Key files and sockets live in the shared temporary folder here.
    return QStringLiteral("_") + QString::number(static_cast<qulonglong>(::getuid()));
#else
    return QString();
#endif
}

constexpr int kConnectTimeoutMs = 300;
constexpr int kWriteTimeoutMs = 300;

} // namespace

QString SingleInstanceGuard::defaultKey()
{
    return QStringLiteral("KelvoToneBench2x2") + perUserSuffix();
}

QString SingleInstanceGuard::defaultServerName()
{
    return QStringLiteral("KelvoToneBench2x2.ActivateServer") + perUserSuffix();
}

QByteArray SingleInstanceGuard::activationMessage()
{
    return QByteArrayLiteral("ACTIVATE_MAIN_WINDOW");
}

SingleInstanceGuard::SingleInstanceGuard(const QString& key, const QString& serverName)
    : m_key(key)
    , m_serverName(serverName)
    , m_memory(key)
{
}

SingleInstanceGuard::Outcome SingleInstanceGuard::acquire()
{
    if (m_memory.create(1, QSharedMemory::ReadWrite))
        return Outcome::FirstInstance;

    qDebug() << "Another instance is already running. Attempting to notify it...";
    if (notifyRunningInstance())
        return Outcome::NotifiedRunning;

    // Nobody answers: the segment outlived the process that made it. Attaching
    // and detaching again removes it when no one else holds it.
    m_memory.attach(QSharedMemory::ReadWrite);
    m_memory.detach();
    if (m_memory.create(1, QSharedMemory::ReadWrite))
        return Outcome::FirstInstance;
    return Outcome::Blocked;
}

bool SingleInstanceGuard::notifyRunningInstance() const
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName, QIODevice::WriteOnly);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return false;
    socket.write(activationMessage());
    socket.flush();
    socket.waitForBytesWritten(kWriteTimeoutMs);
    socket.disconnectFromServer();
    return true;
}

void SingleInstanceGuard::release()
{
    if (m_memory.isAttached())
        m_memory.detach();
}
