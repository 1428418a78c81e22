#include "SingleInstanceGuard.h"

#include "RuntimeFolder.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr int kConnectTimeoutMs = 300;
constexpr int kWriteTimeoutMs = 300;
// Between two questions to an instance that does not answer yet.
constexpr int kRetryIntervalMs = 100;
// Each holder of the creation lock keeps it for two system calls; only a
// stopped process keeps it longer, and then the start goes on without it.
constexpr int kLockWaitMs = 2000;

// An advisory lock on the folder of the segment's key, held while a start
// creates the segment or takes a stale one over. Creating the segment and
// attaching to it are two steps; a start that looked for the segment's
// holders between them would find none and remove it under its maker. The
// kernel drops the lock with its process, so a killed start leaves none, and
// the folder itself is the lock, so no file of it stays behind.
class CreationLock
{
public:
    explicit CreationLock(const QString& folder)
    {
        m_fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (m_fd < 0)
            return;
        QElapsedTimer waited;
        waited.start();
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || waited.elapsed() >= kLockWaitMs) {
                ::close(m_fd);
                m_fd = -1;
                return;
            }
            QThread::msleep(2);
        }
    }
    ~CreationLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CreationLock(const CreationLock&) = delete;
    CreationLock& operator=(const CreationLock&) = delete;

private:
    int m_fd = -1;
};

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

bool SingleInstanceGuard::takeSegment(bool takeOverStale, QString* error)
{
    const CreationLock lock(m_folder);
    if (takeOverStale) {
        // Attaching and detaching again removes the segment when no one
        // else holds it.
        std::unique_ptr<QSharedMemory> stale = newMemory();
        stale->attach(QSharedMemory::ReadWrite);
        stale->detach();
    }
    std::unique_ptr<QSharedMemory> memory = newMemory();
    if (!memory->create(1, QSharedMemory::ReadWrite)) {
        *error = memory->errorString();
        return false;
    }
    m_memory = std::move(memory);
    return true;
}

SingleInstanceGuard::Outcome SingleInstanceGuard::acquire()
{
    if (!hasFolder()) {
        qWarning().noquote() << "[SingleInstance] no private folder for the single-instance guard ("
                                 + m_problem + "); starting without it";
        return Outcome::Unguarded;
    }
    QString error;
    if (takeSegment(false, &error))
        return Outcome::FirstInstance;
    // A segment no process holds any more was left by an instance that was
    // killed: no other instance runs, and there is no one to ask.
    if (takeSegment(true, &error)) {
        qDebug().noquote() << "[SingleInstance] took over the guard" << keyPath()
                           << "left by an instance that has ended";
        return Outcome::FirstInstance;
    }

    qDebug() << "Another instance is already running. Attempting to notify it...";
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (notifyRunningInstance())
            return Outcome::NotifiedRunning;
        // Nobody answers: the segment outlived the process that made it, or
        // its holder has taken the guard and not opened its server yet.
        if (takeSegment(true, &error))
            return Outcome::FirstInstance;
        if (waited.elapsed() >= m_answerWaitMs)
            break;
        QThread::msleep(kRetryIntervalMs);
    }
    // A second window on the same interface and configuration would be
    // worse than none: the user starts again once that instance is gone.
    qWarning().noquote() << "[SingleInstance] another instance holds" << keyPath() << "but has not answered for"
                         << QString::number(waited.elapsed() / 1000.0, 'f', 1) + " s (" + error
                                + "); this start ends. Quit that instance, or end its process, and start again.";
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
