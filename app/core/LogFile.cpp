#include "LogFile.h"

#include <QDir>
#include <QMutexLocker>

#include <cstdio>

LogFile::LogFile(const QString& folder, const QString& fileName)
    : m_folder(folder), m_path(folder + QLatin1Char('/') + fileName)
{
}

QString LogFile::levelWord(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("Debug:");
    case QtInfoMsg:
        return QStringLiteral("Info:");
    case QtWarningMsg:
        return QStringLiteral("Warning:");
    case QtCriticalMsg:
        return QStringLiteral("Critical:");
    case QtFatalMsg:
        return QStringLiteral("Fatal:");
    }
    return QStringLiteral("Debug:");
}

QString LogFile::formatLine(QtMsgType type, const QString& message, const QDateTime& when)
{
    // The message goes in last and by concatenation, so its "%" signs stay as they are.
    return when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + QLatin1Char(' ') + levelWord(type)
        + QLatin1Char(' ') + message;
}

bool LogFile::ensureOpen()
{
    if (m_opened)
        return true;
    QDir dir(m_folder);
    if (!dir.exists())
        dir.mkpath(QStringLiteral("."));
    m_file.setFileName(m_path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return false;
    if (m_file.size() <= kMaxSize) {
        m_file.seek(m_file.size());
    } else {
        m_file.resize(0);
        m_file.seek(0);
    }
    m_opened = true;
    return true;
}

void LogFile::write(QtMsgType type, const QString& message)
{
    QMutexLocker lock(&m_mutex);
    if (m_stopFlag && m_stopFlag->load(std::memory_order_relaxed))
        return;
    writeLocked(type, message);
}

void LogFile::writeLocked(QtMsgType type, const QString& message)
{
    const QString line = formatLine(type, message, QDateTime::currentDateTime());
    if (!ensureOpen() || !m_file.isOpen())
        return;
    if (m_file.size() > kMaxSize) {
        m_file.resize(0);
        m_file.seek(0);
    }
    // Straight into the file's buffer: a text stream would flush the file at
    // every line and defeat the flush cadence.
    m_file.write(line.toUtf8() + "\r\n");
    ++m_lineCount;
    // A fatal message ends the process and a critical one often comes just
    // before a crash: neither may wait in the buffer for the next flush.
    if (m_lineCount >= kFlushEvery || type == QtFatalMsg || type == QtCriticalMsg) {
        m_file.flush();
        m_lineCount = 0;
    }
    const QByteArray err = line.toLocal8Bit() + '\n';
    std::fwrite(err.constData(), 1, size_t(err.size()), stderr);
    std::fflush(stderr);
}
