#include "SingleInstanceGuard.h"

#include "RuntimeFolder.h"

#include <QDebug>
#include <QLocalSocket>

namespace {

constexpr int kConnectTimeoutMs = 300;
constexpr int kWriteTimeoutMs = 300;

} // namespace

QString SingleInstanceGuard::defaultKey()
{
    return QStringLiteral("KelvoToneBench2x2");
}

QString SingleInstanceGuard::defaultServerName()
{
    return QStringLiteral("KelvoToneBench2x2.ActivateServer");
}

QByteArray SingleInstanceGuard::activationMessage()
{
    return QByteArrayLiteral("ACTIVATE_MAIN_WINDOW");
}

SingleInstanceGuard::SingleInstanceGuard()
{
    const RuntimeFolder::Result runtime = RuntimeFolder::locate();
    m_folder = runtime.path;
    m_key = defaultKey();
    m_serverName = defaultServerName();
    m_problem = runtime.problem;
}

SingleInstanceGuard::SingleInstanceGuard(const QString& folder, const QString& key, const QString& serverName,
                                         const QString& problem)
    : m_folder(folder)
    , m_key(key)
    , m_serverName(serverName)
    , m_problem(problem)
{
}

std::unique_ptr<QSharedMemory> SingleInstanceGuard::newMemory() const
{
    // The native key is the key file's path itself: no name is formed in the
    // shared temporary folder.
    auto memory = std::make_unique<QSharedMemory>();
    memory->setNativeKey(keyPath());
    return memory;
}

QString SingleInstanceGuard::keyPath() const
{
    return hasFolder() ? m_folder + QLatin1Char('/') + m_key : QString();
}

QString SingleInstanceGuard::serverPath() const
{
    return hasFolder() ? m_folder + QLatin1Char('/') + m_serverName : QString();
}

SingleInstanceGuard::Outcome SingleInstanceGuard::acquire()
{
    if (!hasFolder()) {
        qWarning().noquote() << "[SingleInstance] no private folder for the single-instance guard ("
                                 + m_problem + "); starting without it";
        return Outcome::Unguarded;
    }
    std::unique_ptr<QSharedMemory> memory = newMemory();
    if (memory->create(1, QSharedMemory::ReadWrite)) {
        m_memory = std::move(memory);
        return Outcome::FirstInstance;
    }

    qDebug() << "Another instance is already running. Attempting to notify it...";
    if (notifyRunningInstance())
        return Outcome::NotifiedRunning;

    // Nobody answers: the segment outlived the process that made it. Attaching
    // and detaching again removes it when no one else holds it.
    std::unique_ptr<QSharedMemory> stale = newMemory();
    stale->attach(QSharedMemory::ReadWrite);
    stale->detach();
    memory = newMemory();
    if (memory->create(1, QSharedMemory::ReadWrite)) {
        m_memory = std::move(memory);
        return Outcome::FirstInstance;
    }
    // Ending here would leave the user with nothing on the screen and no word
    // why; a second window is the lesser evil.
    qWarning().noquote() << "[SingleInstance] another instance holds" << keyPath()
                         << "but cannot be reached (" + memory->errorString() + "); starting anyway";
    return Outcome::Unreachable;
}

bool SingleInstanceGuard::notifyRunningInstance() const
{
    if (!hasFolder())
        return false;
    QLocalSocket socket;
    socket.connectToServer(serverPath(), QIODevice::WriteOnly);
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
    if (m_memory && m_memory->isAttached())
        m_memory->detach();
}
