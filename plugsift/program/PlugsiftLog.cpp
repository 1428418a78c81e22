/*
 * Appends Qt messages to a log file under one process-wide mutex, and supplies the path and text
 * helpers for it. outputMessage makes the folder, opens the file, empties it if too large and
 * writes one formatted line. formatLine does not escape, so text from outside has to go through
 * escaped beforehand.
 */
#include "PlugsiftLog.h"

#include "ConfigFolder.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex s_mutex;
// Per thread, so a message raised by the file work is dropped before it waits on the mutex its own
// thread holds, while other threads still log.
thread_local bool t_inHandler = false;
} // namespace

QString PlugsiftLog::folder()
{
    return ConfigFolder::root() + QStringLiteral("/Log");
}

QString PlugsiftLog::filePath()
{
    return folder() + QStringLiteral("/PlugbayProcessLog.txt");
}

QString PlugsiftLog::formatLine(const QTime& when, const QString& message)
{
    // Concatenated, so "%" signs in the message stay as they are.
    return when.toString(QStringLiteral("hh:mm:ss:zzz")) + QLatin1Char('\t') + message;
}

QString PlugsiftLog::escaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n')
            out += QLatin1String("\\n");
        else if (u == u'\r')
            out += QLatin1String("\\r");
        else if (u == u'\t')
            out += QLatin1String("\\t");
        else if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            out += QStringLiteral("\\x") + QString::number(u, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else if (u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\u") + QString::number(u, 16).toUpper();
        else
            out += c;
    }
    return out;
}

void PlugsiftLog::outputMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    Q_UNUSED(type);
    Q_UNUSED(context);
    if (t_inHandler)
        return;
    t_inHandler = true;
    {
        QMutexLocker lock(&s_mutex);
        const QString dir = folder();
        QDir().mkpath(dir);
        QFile file(dir + QStringLiteral("/PlugbayProcessLog.txt"));
        if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            // Checked before the write, so the file can pass kMaxSize by one message until the
            // next one empties it.
            if (file.size() > kMaxSize)
                file.resize(0);
            file.write(formatLine(QTime::currentTime(), message).toUtf8() + "\r\n");
            file.flush();
            file.close();
        }
    }
    t_inHandler = false;
}
