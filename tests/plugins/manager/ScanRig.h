#pragma once

// Scans with the real Plugsift (beside the test in bin/) over folders of copied
// test plug-ins, observed from the outside: the model's signals, the worker
// processes that are children of the test, and the files in the scan folder.
#include "ConfigFolder.h"
#include "DirectoryScanPool.h"
#include "ScanPathListModel.h"
#include "ScanResultFolder.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <unistd.h>

namespace scanrig {

// Folders of test plug-ins, copied under new names.
class Fixture
{
public:
    Fixture() { QVERIFY(m_dir.isValid()); }

    QString folder(const QString& name, const QList<QPair<QString, QString>>& files) const
    {
        const QString path = m_dir.path() + QLatin1Char('/') + name;
        QDir().mkpath(path);
        for (const auto& file : files)
            QFile::copy(file.first, path + QLatin1Char('/') + file.second);
        return path;
    }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// The pids of this process's children that run the given program.
inline QList<qint64> childProcesses(const QByteArray& comm = "Plugsift")
{
    QList<qint64> pids;
    const QByteArray own = QByteArray::number(qint64(::getpid()));
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const qsizetype open = text.indexOf('(');
        const qsizetype close = text.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QByteArrayList rest = text.mid(close + 2).split(' ');
        // After the name: state, parent pid. A zombie is gone for our purpose.
        if (rest.size() > 1 && rest.at(1) == own && rest.at(0) != "Z" && text.mid(open + 1, close - open - 1) == comm)
            pids << pid;
    }
    return pids;
}

inline QStringList resultFiles()
{
    return QDir(ScanResultFolder::prepare()).entryList(QDir::Files | QDir::System | QDir::Hidden);
}

// How often the workers have named a plug-in file starting with prefix in
// their log. A worker names each file just before it loads it, so one that
// has is inside that plug-in's probe, however long its own start took.
inline int loadsLogged(const QString& prefix)
{
    QFile file(ConfigFolder::root() + QStringLiteral("/Log/PlugbayProcessLog.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return int(file.readAll().count(QStringLiteral("Loading plug-in file %1").arg(prefix).toUtf8()));
}

// The model's signals, the plug-ins it found and every published progress.
class ScanWatch
{
public:
    explicit ScanWatch(ScanPathListModel* model)
        : found(model, &ScanPathListModel::scanPluginFound)
        , finished(model, &ScanPathListModel::scanFinished)
        , state(model, &ScanPathListModel::scanStateChanged)
        , m_model(model)
    {
        QObject::connect(model, &ScanPathListModel::scanProgressChanged, model,
                         [this] { progress << m_model->scanProgress(); });
    }

    QStringList names() const
    {
        QStringList list;
        for (const QList<QVariant>& args : found)
            list << args.at(0).toString();
        list.sort();
        return list;
    }
    QStringList paths() const
    {
        QStringList list;
        for (const QList<QVariant>& args : found)
            list << args.at(1).toString();
        list.sort();
        return list;
    }

    QSignalSpy found;
    QSignalSpy finished;
    QSignalSpy state;
    QList<float> progress;

private:
    ScanPathListModel* m_model;
};

// A worker stand-in: a shell script that reads the folders up to
// "END_INPUT" and then runs the given commands ($$ is the worker's pid).
inline QString writeFakeWorker(const QString& folder, const QByteArray& body)
{
    const QString path = folder + QStringLiteral("/fakesift.sh");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write("#!/bin/sh\nwhile read -r line; do [ \"$line\" = END_INPUT ] && break; done\n" + body + "\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Every log line while it lives.
inline QStringList* g_messages = nullptr;
inline QtMessageHandler g_previous = nullptr;

inline void collect(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (g_messages)
        g_messages->append(message);
    g_previous(type, context, message);
}

struct MessageLog
{
    MessageLog()
    {
        g_messages = &lines;
        g_previous = qInstallMessageHandler(collect);
    }
    ~MessageLog()
    {
        qInstallMessageHandler(g_previous);
        g_messages = nullptr;
    }
    bool contains(const QString& text) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(text); });
    }
    QStringList lines;
};


} // namespace scanrig
