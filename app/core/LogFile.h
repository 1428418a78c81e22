#pragma once

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QString>
#include <QtGlobal>

#include <atomic>

// ToneBench's log file: one line per message, "yyyy-MM-dd hh:mm:ss Level: text"
// and "\r\n", each line copied to standard error. The file stays open; it is
// emptied when it grows beyond 20 MiB. Every call is one unit under a mutex,
// so lines from different threads never interleave.
class LogFile
{
public:
    static constexpr qint64 kMaxSize = 20971520; // 20 MiB
    static constexpr int kFlushEvery = 20;

    // The file is FOLDER/FILENAME; the folder is created at the first line.
    explicit LogFile(const QString& folder, const QString& fileName = QStringLiteral("KelvoToneBenchLog.txt"));

    QString filePath() const { return m_path; }

    // When set and true, write() drops the message; read under the mutex.
    void setStopFlag(const std::atomic<bool>* flag) { m_stopFlag = flag; }

    // Writes one message. A file that cannot be opened drops the line, also
    // from standard error, and the next message tries again.
    // The time is taken under the mutex, so lines carry ordered times.
    void write(QtMsgType type, const QString& message);

    static QString levelWord(QtMsgType type);
    static QString formatLine(QtMsgType type, const QString& message, const QDateTime& when);

private:
    bool ensureOpen();
    void writeLocked(QtMsgType type, const QString& message);

    QMutex m_mutex;
    const QString m_folder;
    const QString m_path;
    QFile m_file;
    bool m_opened = false;
    qint64 m_lineCount = 0;
    const std::atomic<bool>* m_stopFlag = nullptr;
};
