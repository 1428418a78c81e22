#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <QSignalSpy>
#include <QTest>

#include <grp.h>
#include <unistd.h>

// The real ToneBench, started the way a user starts it, for tests of the
// program as a whole: its own environment (HOME, TMPDIR, XDG_RUNTIME_DIR),
// optionally another user, its standard error kept in a file.
class ProgramRun
{
public:
    explicit ProgramRun(const QString& name, QProcessEnvironment env = QProcessEnvironment::systemEnvironment())
        : m_env(std::move(env))
        , m_stderrPath(QDir::tempPath() + QStringLiteral("/stderr-") + name + QStringLiteral(".txt"))
    {
        // Leaks are checked in the tests of the parts; at the program's exit
        // Qt Quick's own caches would drown them (and a process that changed
        // its user cannot be traced by the leak checker at all).
        m_env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:abort_on_error=1"));
        m_process.setProcessEnvironment(m_env);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        // Every log line is copied to standard error: a file never fills up like a pipe.
        m_process.setStandardErrorFile(m_stderrPath);
    }
    ~ProgramRun()
    {
        // Ended through its quit sequence where it can: a killed program
        // leaves its shared-memory segment in the system.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(30000)) {
                m_process.kill();
                m_process.waitForFinished(10000);
            }
        }
    }

    static QString program() { return QCoreApplication::applicationDirPath() + QStringLiteral("/ToneBench"); }

    // This environment with a home and a private runtime folder of its own
    // under the test's temporary folder, named after tag: nothing of one case
    // is seen by the next, and starts given the same tag share them.
    static QProcessEnvironment ownFolders(const QString& tag)
    {
        const QString base = QDir::tempPath() + QLatin1Char('/') + tag;
        QDir().mkpath(base + QStringLiteral("/home"));
        QDir().mkpath(base + QStringLiteral("/run"));
        QFile::setPermissions(base + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), base + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), base + QStringLiteral("/run"));
        env.remove(QStringLiteral("TONEBENCH_SIM_SOCKET"));
        return env;
    }

    QProcess& process() { return m_process; }
    QString home() const { return m_env.value(QStringLiteral("HOME")); }
    QString configRoot() const { return home() + QStringLiteral("/AppData/Roaming/KelvoToneBench2x2"); }
    QString logPath() const { return configRoot() + QStringLiteral("/Log/KelvoToneBenchLog.txt"); }

    // Runs the program as another user (the test must be root).
    void runAs(uid_t uid, gid_t gid)
    {
        m_process.setChildProcessModifier([uid, gid] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(127);
        });
    }

    QString logText() const { return readAll(logPath()); }
    QString stderrText() const { return readAll(m_stderrPath); }
    int logCount(const QString& needle) const { return logText().count(needle); }

    // Starts the program and waits until it runs its event loop.
    bool startAndWaitForLoop(int timeoutMs = 60000)
    {
        const QString loop = QStringLiteral("[Startup] entering event loop (app.exec)");
        const int before = logCount(loop);
        m_process.start(program(), {});
        if (!m_process.waitForStarted(10000))
            return false;
        QElapsedTimer timer;
        timer.start();
        while (logCount(loop) == before) {
            if (m_process.state() == QProcess::NotRunning || timer.elapsed() > timeoutMs)
                return false;
            QTest::qWait(50);
        }
        return true;
    }

    // Lines of standard error and of the log that QML wrote: its warnings
    // and errors carry the QML file's location or the engine's words.
    QStringList qmlComplaints() const
    {
        static const QRegularExpression qml(
            QStringLiteral(R"((qrc:/|file://)\S*:\d+|TypeError|ReferenceError|Binding loop|is not a function|)"
                           R"(QQmlApplicationEngine|QML \w+:)"));
        Q_ASSERT(qml.isValid());
        QStringList found;
        for (const QString& text : {stderrText(), logText()}) {
            for (const QString& line : text.split(QLatin1Char('\n'))) {
                if (qml.match(line).hasMatch())
                    found.append(line.trimmed());
            }
        }
        return found;
    }

private:
    static QString readAll(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QProcessEnvironment m_env;
    QString m_stderrPath;
    QProcess m_process;
};
