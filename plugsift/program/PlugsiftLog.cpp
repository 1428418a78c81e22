#include "PlugsiftLog.h"

#include "ConfigFolder.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex s_mutex;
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
            if (file.size() > kMaxSize)
                file.resize(0);
            file.write(formatLine(QTime::currentTime(), message).toUtf8() + "\r\n");
            file.flush();
            file.close();
        }
    }
    t_inHandler = false;
}
