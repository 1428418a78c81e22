#pragma once

// Runs the real Plugsift as ToneBench does, each test in a sandbox of its own
// (home, runtime folder, temporary folder, fixture folders of test plug-ins).
#include "BuildFolder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

#include <functional>

namespace plugsifttest {

inline const QString kNonAsciiFolder = QStringLiteral("插件 Ordner");
inline const QString kNonAsciiFile = QStringLiteral("Hall ä.pbx");
inline const QString kNonAsciiName = QStringLiteral("Hall 混响 Größe");

// A home, a runtime folder and a temporary folder of one test's own.
struct Sandbox
{
    Sandbox()
    {
        QVERIFY(dir.isValid());
        for (const char* sub : {"/home", "/run", "/tmp", "/fx"})
            QVERIFY(QDir().mkpath(dir.path() + sub));
        QVERIFY(::chmod(QFile::encodeName(runtime()).constData(), 0700) == 0);
    }
    QString home() const { return dir.path() + "/home"; }
    QString runtime() const { return dir.path() + "/run"; }
    QString fx(const QString& sub) const { return dir.path() + "/fx/" + sub; }
    QString configFolder() const { return home() + "/AppData/Roaming/KelvoToneBench2x2"; }
    QString logPath() const { return configFolder() + "/Log/PlugbayProcessLog.txt"; }
    QString scanListPath() const { return configFolder() + "/VstScanList.json"; }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home());
        env.insert("XDG_RUNTIME_DIR", runtime());
        env.insert("TMPDIR", dir.path() + "/tmp");
        return env;
    }

    // Copies test plug-ins into a fixture folder under new names.
    QString folder(const QString& name, const QList<QPair<QString, QString>>& files) const
    {
        const QString path = fx(name);
        QDir().mkpath(path);
        for (const auto& f : files)
            QFile::copy(f.first, path + "/" + f.second);
        return path;
    }

    QTemporaryDir dir;
};

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QList<QJsonObject> jsonLines(const QByteArray& bytes)
{
    QList<QJsonObject> lines;
    for (const QByteArray& raw : bytes.split('\n')) {
        if (!raw.isEmpty())
            lines << QJsonDocument::fromJson(raw).object();
    }
    return lines;
}

// One field of each object, in order.
inline QStringList fieldOf(const QList<QJsonObject>& objects, const QString& key)
{
    QStringList values;
    for (const QJsonObject& o : objects)
        values << o.value(key).toString();
    return values;
}

inline QStringList typesOf(const QByteArray& bytes)
{
    return fieldOf(jsonLines(bytes), QStringLiteral("type"));
}

// One field of each line of the given type, in order.
inline QStringList fieldOfLines(const QByteArray& bytes, const QString& type, const QString& key)
{
    QStringList values;
    for (const QJsonObject& o : jsonLines(bytes)) {
        if (o.value("type").toString() == type)
            values << o.value(key).toString();
    }
    return values;
}

// The plug-ins a --stdin run reported: the items of every line of the
// results file that its first line names.
inline QList<QJsonObject> reportedItems(const QByteArray& out)
{
    QList<QJsonObject> items;
    const QList<QJsonObject> lines = jsonLines(out);
    if (lines.isEmpty())
        return items;
    for (const QJsonObject& line : jsonLines(readFile(lines.first().value("path").toString()))) {
        for (const QJsonValue& item : line.value("items").toArray())
            items << item.toObject();
    }
    return items;
}

inline QStringList reportedNames(const QByteArray& out)
{
    return fieldOf(reportedItems(out), QStringLiteral("name"));
}

inline QStringList scanListNames(const QString& path)
{
    QStringList names;
    for (const QJsonValue& v : QJsonDocument::fromJson(readFile(path)).object().value("plugins").toArray())
        names << v.toObject().value("name").toString();
    names.sort();
    return names;
}

// One worker process with its standard output collected.
class Worker
{
public:
    Worker(const Sandbox& box, const QStringList& args)
    {
        m_process.setProcessEnvironment(box.environment());
        m_process.setProgram(PLUGSIFT);
        m_process.setArguments(args);
        // Anything on standard error would break the "nothing on stderr" rule; keep it.
        m_process.start();
    }
    ~Worker()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    bool started() { return m_process.waitForStarted(10000); }
    void write(const QByteArray& bytes)
    {
        m_process.write(bytes);
        m_process.waitForBytesWritten(5000);
    }
    void closeInput() { m_process.closeWriteChannel(); }
    bool waitForLine(const QString& type, int timeoutMs = 30000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!typesOf(out()).contains(type)) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return typesOf(out()).contains(type);
            m_process.waitForReadyRead(100);
        }
        return true;
    }
    bool finish(int timeoutMs = 30000)
    {
        const bool done = m_process.waitForFinished(timeoutMs);
        out();
        m_err += m_process.readAllStandardError();
        return done;
    }
    QByteArray out()
    {
        m_out += m_process.readAllStandardOutput();
        return m_out;
    }
    QByteArray err() const { return m_err; }
    bool endedCleanly() const { return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0; }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};

// The expected lines of a folder, as the worker writes them.
struct Expect
{
    static QByteArray progress(const QString& d, const char* p)
    {
        return "{\"directory\":\"" + d.toUtf8() + "\",\"progress\":" + p + ",\"type\":\"progress\"}\n";
    }
    static QByteArray item(const QString& d, const QString& file, const QString& name)
    {
        return "{\"arch\":\"x64\",\"bitsType\":2,\"fileName\":\"" + file.toUtf8() + "\",\"filePath\":\"" + d.toUtf8() + "/"
            + file.toUtf8() + "\",\"format\":\"PBX\",\"name\":\"" + name.toUtf8() + "\",\"vendor\":\"";
    }
    static QByteArray done(const QString& d) { return "{\"directory\":\"" + d.toUtf8() + "\",\"type\":\"directoryDone\"}\n"; }
    static QByteArray sync(qint64 offset) { return "{\"offset\":" + QByteArray::number(offset) + ",\"type\":\"sync\"}\n"; }
};

struct FolderCase
{
    QString path;
    QList<QByteArray> items; // whole item objects
};

inline QList<FolderCase> standardFolders(const Sandbox& box)
{
    const QString a = box.folder("A", {{PBX_GAIN, "gain.pbx"}});
    const QString b = box.folder("B", {{PBX_MULTI, "multi.pbx"}});
    const QString c = box.folder(kNonAsciiFolder, {{PBX_UNICODE, kNonAsciiFile}});
    return {
        {a, {Expect::item(a, "gain.pbx", "Gain") + "ToneBench Test\"}"}},
        {b, {Expect::item(b, "multi.pbx", "Multi A") + "ToneBench Test\"}", Expect::item(b, "multi.pbx", "Multi B") + "ToneBench Test\"}"}},
        {c, {Expect::item(c, kNonAsciiFile, kNonAsciiName) + QString("Klangwerkstätte").toUtf8() + "\"}"}},
    };
}

// The worker writes what each poll of the scan finds, so how a folder's lines
// fall into polls depends on the machine: a poll may see the folder at 0 before
// its file is loaded, or a file with only some of its plug-ins listed yet.
// This follows the polls `actual` shows from `expected.size()` on and appends
// the lines each must have written, byte for byte; `itemLines` writes one
// poll's new plug-ins. Each poll that wrote something ends with `endPoll`.
// Whatever the worker wrote differently stays out of `expected`, so the
// comparison shows it.
inline void expectFolderPolls(const QByteArray& actual, QByteArray& expected, const QString& folder,
                              QList<QByteArray> items,
                              const std::function<QByteArray(const QList<QByteArray>&)>& itemLines,
                              const std::function<void()>& endPoll)
{
    const auto next = [&](const QByteArray& lines) {
        if (lines.isEmpty() || !actual.mid(expected.size()).startsWith(lines))
            return false;
        expected += lines;
        return true;
    };
    bool zeroSeen = false;
    for (;;) {
        const bool last = next(Expect::progress(folder, "1"));
        bool wrote = last;
        if (!last && !zeroSeen) {
            zeroSeen = next(Expect::progress(folder, "0"));
            wrote = zeroSeen;
        }
        for (qsizetype k = items.size(); k > 0; --k) {
            if (next(itemLines(items.first(k)))) {
                items.remove(0, k);
                wrote = true;
                break;
            }
        }
        if (!wrote) {
            // Not a poll the worker can write: what it should have ended with.
            expected += Expect::progress(folder, "1") + (items.isEmpty() ? QByteArray() : itemLines(items))
                + Expect::done(folder);
            return;
        }
        if (last) {
            expected += (items.isEmpty() ? QByteArray() : itemLines(items)) + Expect::done(folder);
            endPoll();
            return;
        }
        endPoll();
    }
}

} // namespace plugsifttest
