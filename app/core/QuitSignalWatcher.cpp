/*
 * Carries a Unix signal from its handler to a slot on the owner's thread. watch() opens a socket
 * pair, puts a notifier on the read end and then installs the handler; onSignal() writes one byte,
 * and onReadable() drains the bytes and emits quitRequested() once. The two descriptors are
 * file-level because a plain C handler has no object to reach.
 */
#include "QuitSignalWatcher.h"

#include <QDebug>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The write end, read by the handler; -1 while no watcher exists.
std::atomic<int> s_writeFd{-1};
// Not atomic, unlike the write end: the handler never touches it.
int s_readFd = -1;

void onSignal(int signalNumber)
{
    // write() may change errno, and the interrupted code may be just about to read it.
    const int savedErrno = errno;
    const int fd = s_writeFd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        // A full socket buffer only drops a repeat of a signal already queued.
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

QList<int> QuitSignalWatcher::quitSignals()
{
    return {SIGTERM, SIGINT, SIGHUP};
}

QString QuitSignalWatcher::signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QString::number(signalNumber);
    }
}

QuitSignalWatcher::QuitSignalWatcher(QObject* parent)
    : QObject(parent)
{
}

QuitSignalWatcher::~QuitSignalWatcher()
{
    // Without a notifier this object opened no sockets; the descriptors may belong to another
    // watcher.
    if (!m_notifier)
        return;
    // Handlers go first, so no new signal can write to a descriptor that is closed or already
    // reused.
    restoreDefaults();
    const int writeFd = s_writeFd.exchange(-1);
    ::close(writeFd);
    ::close(s_readFd);
    s_readFd = -1;
}

bool QuitSignalWatcher::watch(const QList<int>& signalNumbers)
{
    if (m_notifier || s_writeFd.load() >= 0) {
        qWarning() << "[QuitSignalWatcher] signals are already watched";
        return false;
    }
    int fds[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) {
        qWarning() << "[QuitSignalWatcher] socketpair failed:" << std::strerror(errno);
        return false;
    }
    // Both ends are stored before any handler is installed, so the first signal already finds
    // somewhere to write.
    s_readFd = fds[1];
    s_writeFd.store(fds[0]);
    m_notifier = new QSocketNotifier(s_readFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignalWatcher::onReadable);

    bool ok = true;
    for (int signalNumber : signalNumbers) {
        struct sigaction action {};
        action.sa_handler = &onSignal;
        sigemptyset(&action.sa_mask);
        // Interrupted system calls of the main thread resume instead of failing.
        action.sa_flags = SA_RESTART;
        if (::sigaction(signalNumber, &action, nullptr) != 0) {
            qWarning() << "[QuitSignalWatcher] cannot handle" << signalName(signalNumber) << ":"
                       << std::strerror(errno);
            // One failure does not undo the rest: after false, the signals that did succeed are
            // still watched.
            ok = false;
            continue;
        }
        m_signals.append(signalNumber);
    }
    return ok;
}

// Sets SIG_DFL, not whatever action was in place before watch().
void QuitSignalWatcher::restoreDefaults()
{
    for (int signalNumber : std::as_const(m_signals)) {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(signalNumber, &action, nullptr);
    }
}

void QuitSignalWatcher::onReadable()
{
    unsigned char bytes[16];
    ssize_t n = 0;
    int first = 0;
    // The socket is non-blocking, so the loop ends with -1 once it is empty. SIGINT followed by
    // SIGTERM reads 2, 15 and keeps 2.
    while ((n = ::read(s_readFd, bytes, sizeof bytes)) > 0) {
        if (!first)
            first = bytes[0];
    }
    if (!first || m_requested)
        return;
    m_requested = true;
    // Done before the emit, so a slot that hangs can still be ended by a second signal.
    restoreDefaults();
    qInfo().noquote() << "[QuitSignalWatcher]" << signalName(first) << "received, quitting";
    emit quitRequested(first);
}
