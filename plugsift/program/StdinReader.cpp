/*
 * Splits a descriptor's bytes into lines, waiting in poll on the input and on a private pipe, so
 * another thread can end the wait. readLine serves buffered lines first and reads more only when
 * no whole line is left.
 */
#include "StdinReader.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

StdinReader::StdinReader(int fd)
    : m_fd(fd)
{
    if (::pipe2(m_wakePipe, O_CLOEXEC) != 0)
        m_wakePipe[0] = m_wakePipe[1] = -1;
}

StdinReader::~StdinReader()
{
    for (int fd : m_wakePipe) {
        if (fd >= 0)
            ::close(fd);
    }
}

void StdinReader::wake()
{
    // The flag is set before the byte is written, and the byte is never read back, so a wake-up
    // lasts: later readLine calls return Woken too.
    m_woken.store(true);
    if (m_wakePipe[1] >= 0) {
        const char byte = 1;
        // A full pipe already holds a wake-up; nothing more is needed.
        [[maybe_unused]] const ssize_t n = ::write(m_wakePipe[1], &byte, 1);
    }
}

bool StdinReader::takeLine(QByteArray* line)
{
    const qsizetype end = m_buffer.indexOf('\n');
    if (end < 0)
        return false;
    *line = m_buffer.left(end);
    m_buffer.remove(0, end + 1);
    return true;
}

StdinReader::Status StdinReader::readLine(QByteArray* line)
{
    for (;;) {
        // Tested before the buffer, so a wake wins over lines already read.
        if (m_woken.load())
            return Status::Woken;
        if (takeLine(line))
            return Status::Line;
        if (m_ended) {
            if (m_buffer.isEmpty())
                return Status::End;
            *line = m_buffer;
            m_buffer.clear();
            return Status::Line;
        }

        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        const nfds_t count = m_wakePipe[0] >= 0 ? 2 : 1;
        const int ready = ::poll(fds, count, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            m_ended = true;
            continue;
        }
        if (count == 2 && (fds[1].revents & POLLIN))
            return Status::Woken;
        if (fds[0].revents & POLLNVAL) {
            m_ended = true; // no standard input at all
            continue;
        }
        // A hang-up also leads to a read, since a closed pipe may still hold data; read returning
        // 0 then marks the end.
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char chunk[4096];
        const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n > 0)
            m_buffer.append(chunk, n);
        else if (n == 0 || (errno != EINTR && errno != EAGAIN))
            m_ended = true;
    }
}
