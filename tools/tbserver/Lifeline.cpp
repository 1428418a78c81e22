#include "Lifeline.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

Lifeline::Lifeline(std::function<void()> ended)
    : m_ended(std::move(ended))
{
}

Lifeline::~Lifeline()
{
    for (const auto& process : m_processes) {
        if (process->isEnabled())
            ::close(int(process->socket()));
    }
}

void Lifeline::start()
{
    m_input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(m_input.get(), &QSocketNotifier::activated, m_input.get(), [this] { readInput(); });
}

void Lifeline::readInput()
{
    // Once per wake-up, so the read never blocks: standard input is left as
    // it was given (a terminal's would be shared with its shell).
    char buffer[512];
    ssize_t n = -1;
    do
        n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    while (n < 0 && errno == EINTR);
    if (n < 0 && errno == EAGAIN)
        return;
    if (n <= 0) {
        // An error ends the input as its end does: what is watched still counts.
        m_input->setEnabled(false);
        m_inputClosed = true;
        endIfDone();
        return;
    }
    m_pending.append(buffer, n);
    for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
        const QByteArray line = m_pending.left(end).trimmed();
        m_pending.remove(0, end + 1);
        if (!line.isEmpty())
            watch(line);
    }
}

void Lifeline::watch(const QByteArray& line)
{
    bool ok = false;
    const int pid = line.toInt(&ok);
    if (!ok || pid <= 0) {
        std::fprintf(stderr, "tbserver: not a process id on standard input: %s\n",
                     QByteArray(line.left(40)).toPercentEncoding(" ").constData());
        return;
    }
    // A pidfd stays the same process even after its id is used again.
    // Through syscall(): the C library's <sys/pidfd.h> of Debian 12 declares
    // pidfd_open() without C linkage.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        // ESRCH: it has ended already.
        if (errno != ESRCH)
            std::fprintf(stderr, "tbserver: cannot watch process %d: %s\n", pid, std::strerror(errno));
        return;
    }
    auto* process = m_processes.emplace_back(std::make_unique<QSocketNotifier>(pidfd, QSocketNotifier::Read)).get();
    ++m_running;
    // Readable once the process has ended.
    QObject::connect(process, &QSocketNotifier::activated, process, [this, process, pidfd] {
        process->setEnabled(false);
        ::close(pidfd);
        --m_running;
        endIfDone();
    });
}

void Lifeline::endIfDone()
{
    if (m_done || !m_inputClosed || m_running > 0)
        return;
    m_done = true;
    m_ended();
}
