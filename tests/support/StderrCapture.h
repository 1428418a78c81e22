/*
 * Points descriptor 2 at a file and later back at a saved duplicate, flushing stdio before each
 * switch so that buffered text goes where descriptor 2 pointed when it was written.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

// Sends this process's standard error into a file while it lives; text()
// returns what was written since.
class StderrCapture
{
public:
    explicit StderrCapture(const QString& path) : m_path(path)
    {
        std::fflush(stderr);
        m_saved = ::dup(2);
        const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() { restore(); }

    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        // Marks the capture as ended: the destructor then does nothing after an explicit
        // restore().
        m_saved = -1;
    }

    QByteArray text()
    {
        std::fflush(stderr);
        QFile f(m_path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QString m_path;
    int m_saved = -1;
};
