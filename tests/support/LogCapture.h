#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>

// Collects the program's log lines for the life of the object, passing them
// on to the handler that was installed before. Lines may come from any
// thread, also while the capture ends: the current capture is only reached
// under one lock, which its destructor takes too.
class LogCapture
{
public:
    LogCapture()
    {
        QMutexLocker lock(&currentMutex());
        m_previous = qInstallMessageHandler(&LogCapture::handler);
        instance() = this;
    }
    ~LogCapture()
    {
        QMutexLocker lock(&currentMutex());
        qInstallMessageHandler(m_previous);
        instance() = nullptr;
    }

    // A list of its own, not one sharing the capture's storage: a caller
    // walking a shared copy would detach it while another thread's line
    // grows the capture's list, which Qt's sharing cannot order (TSan).
    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        QStringList copy;
        copy.reserve(m_lines.size());
        for (const QString& line : m_lines)
            copy.append(line);
        return copy;
    }
    int count(const QString& part) const
    {
        int n = 0;
        for (const QString& line : lines())
            n += line.contains(part) ? 1 : 0;
        return n;
    }
    bool contains(const QString& part) const { return count(part) > 0; }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_lines.clear();
    }

private:
    static LogCapture*& instance()
    {
        static LogCapture* current = nullptr;
        return current;
    }
    static QMutex& currentMutex()
    {
        static QMutex mutex;
        return mutex;
    }
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        QtMessageHandler previous = nullptr;
        {
            QMutexLocker current(&currentMutex());
            LogCapture* self = instance();
            if (!self)
                return;
            {
                QMutexLocker lock(&self->m_mutex);
                self->m_lines.append(message);
            }
            previous = self->m_previous;
        }
        // Outside the lock: the previous handler may log on its own.
        if (previous)
            previous(type, context, message);
    }

    mutable QMutex m_mutex;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};
