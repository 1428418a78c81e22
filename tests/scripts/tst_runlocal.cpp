// The first command's run part (scripts/run-local.sh) on this build's
// programs: ToneBench with the maker's servers played by tbserver, watched
// by strace. Every address it connects or sends to is on this computer, no
// name is looked up, the stand-in answers the update check and the firmware
// query (over HTTPS, its throw-away authority trusted), and however
// ToneBench ends, nothing the command started is left running, not even
// when the script itself was killed outright. Without a display, ToneBench
// names the script to run again on a virtual one.

#include "TestMain.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

struct Proc {
    qint64 pid = 0;
    QString name;
};

// The processes below root, found through their parents in /proc.
QList<Proc> descendants(qint64 root)
{
    QHash<qint64, qint64> parents;
    QHash<qint64, QString> names;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold blanks and brackets.
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (rest.size() < 2)
            continue;
        parents.insert(pid, rest.at(1).toLongLong());
        names.insert(pid, QString::fromUtf8(line.mid(open + 1, close - open - 1)));
    }
    QList<Proc> found;
    QList<qint64> todo{root};
    while (!todo.isEmpty()) {
        const qint64 parent = todo.takeFirst();
        for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
            if (it.value() == parent) {
                found.append({it.key(), names.value(it.key())});
                todo.append(it.key());
            }
        }
    }
    return found;
}

// Still running: present and not a zombie waiting for its parent.
bool running(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.size() > close + 2 && line.at(close + 2) != 'Z';
}

// One variable of a running process's environment.
QString environmentOf(qint64 pid, const QByteArray& name)
{
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!environ.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& entry : environ.readAll().split('\0'))
        if (entry.startsWith(name + '='))
            return QFile::decodeName(entry.mid(name.size() + 1));
    return {};
}

// What a traced call says about where its bytes go; empty when it is fine:
// an address on this computer other than a name server's port, a local
// socket that is no name service, or no address at all (a connected
// socket's send, netlink).
QString strayAddress(const QString& line)
{
    static const QRegularExpression inet(
        QStringLiteral(R"re(sa_family=AF_INET, sin_port=htons\((\d+)\), sin_addr=inet_addr\("([0-9.]+)"\))re"));
    static const QRegularExpression inet6(
        QStringLiteral(R"re(sa_family=AF_INET6, sin6_port=htons\((\d+)\),.*?inet_pton\(AF_INET6, "([^"]+)")re"));
    static const QRegularExpression local(QStringLiteral(R"re(sa_family=AF_UNIX, sun_path=@?"([^"]*)")re"));
    static const QRegularExpression family(QStringLiteral(R"re(sa_family=(AF_INET6?|AF_UNIX)\b)re"));
    const qsizetype families = line.count(family);
    qsizetype known = 0;
    for (auto it = inet.globalMatch(line); it.hasNext(); ++known) {
        const auto m = it.next();
        if (!m.captured(2).startsWith(QLatin1String("127.")) || m.captured(1) == QLatin1String("53"))
            return m.captured(2) + u':' + m.captured(1);
    }
    for (auto it = inet6.globalMatch(line); it.hasNext(); ++known) {
        const auto m = it.next();
        const QString address = m.captured(2);
        if ((address != QLatin1String("::1") && !address.startsWith(QLatin1String("::ffff:127.")))
            || m.captured(1) == QLatin1String("53"))
            return u'[' + address + QStringLiteral("]:") + m.captured(1);
    }
    for (auto it = local.globalMatch(line); it.hasNext(); ++known) {
        const QString path = it.next().captured(1);
        // Name lookups through a local daemon. glibc knocks at nscd for a
        // user's or group's entry too (bash without SHELL, Qt without USER);
        // a knock that found no daemon asked nothing, and a host lookup after
        // it goes through the DNS, which the rules above catch.
        static const QRegularExpression noDaemon(QStringLiteral(R"re(\) = -1 (ENOENT|ECONNREFUSED) )re"));
        const bool answered = !line.contains(noDaemon);
        if (answered && (path.contains(QLatin1String("nscd")) || path.contains(QLatin1String("resolve"))))
            return path;
    }
    // An address written in a way not read above would pass unseen.
    return known == families ? QString() : QStringLiteral("unread address in: ") + line;
}

} // namespace

class TestRunLocal : public QObject
{
    Q_OBJECT

    QString m_script;
    QString m_build;

private slots:
    void initTestCase()
    {
        m_script = QString::fromUtf8(RUN_LOCAL_SCRIPT);
        m_build = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
        QVERIFY2(QFile::exists(m_script), qPrintable(m_script));
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty(),
                 "strace is missing (scripts/install-deps.sh installs it)");
    }

    void staysOnThisComputerAndEndsWithToneBench_data()
    {
        QTest::addColumn<QString>("ending");
        // The terminal's Ctrl+C reaches the script's process group.
        QTest::newRow("Ctrl+C") << "interrupt";
        QTest::newRow("SIGTERM to the script") << "script";
        // As when its window is closed: ToneBench ends on its own.
        QTest::newRow("ToneBench ends") << "tonebench";
        // A closed terminal tab, a desktop that crashed: the script is gone
        // at once, and the server is left with ToneBench.
        QTest::newRow("script killed, then ToneBench ends") << "killed script";
    }
    void staysOnThisComputerAndEndsWithToneBench()
    {
        QFETCH(QString, ending);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString tracePath = work.filePath(QStringLiteral("trace.txt"));

        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The leak checker cannot work under a tracer; leaks are checked in
        // the tests of the parts.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:abort_on_error=1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // As on a fresh machine: the built-in server addresses, unless the
        // script replaces them (the test main points them at a closed port).
        for (const QString& name : env.keys())
            if (name.startsWith(QLatin1String("TONEBENCH_")) && name.endsWith(QLatin1String("_URL")))
                env.remove(name);
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        // A session of its own, as a terminal gives a command: its process
        // group is the one Ctrl+C reaches. strace, told to write a file,
        // keeps tracing through it.
        run.setChildProcessModifier([] { ::setsid(); });
        run.start(QStringLiteral("strace"),
                  {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("--seccomp-bpf"),
                   QStringLiteral("-e"), QStringLiteral("trace=connect,sendto,sendmsg,sendmmsg"),
                   QStringLiteral("-e"), QStringLiteral("signal=none"), QStringLiteral("-o"), tracePath,
                   QStringLiteral("bash"), m_script, m_build});
        QVERIFY(run.waitForStarted(10000));
        QList<Proc> started;
        const auto endAll = qScopeGuard([&] {
            // Only after a failure: leave nothing behind. strace goes last, as
            // the processes it follows would go on without it.
            // Those seen running may have lost their parent meanwhile.
            QList<Proc> left = started;
            if (run.state() != QProcess::NotRunning)
                left += descendants(run.processId());
            for (const Proc& p : left)
                if (running(p.pid))
                    ::kill(pid_t(p.pid), SIGTERM);
            if (run.state() != QProcess::NotRunning && !run.waitForFinished(30000)) {
                left += descendants(run.processId());
                run.kill();
                run.waitForFinished(10000);
            }
            for (const Proc& p : left)
                if (running(p.pid))
                    ::kill(pid_t(p.pid), SIGKILL);
        });

        QString output;
        // Until line comes, or an answer that is not the stand-in's.
        static const QRegularExpression failed(QStringLiteral("\\[AppVersionManager\\] ✗|固件版本查询失败"));
        const auto waitFor = [&](const QRegularExpression& line) -> QRegularExpressionMatch {
            QRegularExpressionMatch m = line.match(output);
            while (!m.hasMatch() && !output.contains(failed) && run.state() == QProcess::Running
                   && run.waitForReadyRead(120000)) {
                output += QString::fromUtf8(run.readAll());
                m = line.match(output);
            }
            return m;
        };
        const auto servers = waitFor(QRegularExpression(QStringLiteral(
            R"re(run-local: the maker's servers on this computer: (http://127\.0\.0\.1:(\d+)) and (https://127\.0\.0\.1:(\d+)) \(tbserver, process (\d+)\))re")));
        QVERIFY2(servers.hasMatch(), qPrintable(output.right(3000)));
        const QString https = servers.captured(3);

        // The update check, answered by the stand-in, offers its package.
        const QString package = https + QStringLiteral("/upgrade/ToneBench2/mac/ToneBench2.pkg");
        const QRegularExpression offered(QStringLiteral("\\[AppVersionManager\\] Download URL: +\"")
                                         + QRegularExpression::escape(package) + u'"');
        QVERIFY2(waitFor(offered).hasMatch(), qPrintable(output.right(3000)));
        const QRegularExpression needed(QRegularExpression::escape(QStringLiteral("[AppVersionManager] Need update:      YES")));
        QVERIFY2(waitFor(needed).hasMatch(), qPrintable(output.right(3000)));
        const QRegularExpression updateAsked(QRegularExpression::escape(
            QStringLiteral("tbserver: http GET /upinfo_test.aspx?proj_name=ToneBench2--mac\n")));
        QVERIFY2(waitFor(updateAsked).hasMatch(), qPrintable(output.right(3000)));
        // The firmware query reached it over HTTPS: the request is only sent
        // once the certificate was accepted.
        const QRegularExpression firmwareAsked(QRegularExpression::escape(
            QStringLiteral("tbserver: https GET /upinfo_test.aspx?proj_name=R2MCU\n")));
        QVERIFY2(waitFor(firmwareAsked).hasMatch(), qPrintable(output.right(3000)));

        started = descendants(run.processId());
        QStringList names;
        for (const Proc& p : started)
            names << p.name;
        QVERIFY2(names.contains(QLatin1String("ToneBench")) && names.contains(QLatin1String("tbserver"))
                     && names.contains(QLatin1String("bash")),
                 qPrintable(names.join(u' ')));
        const auto pidOf = [&](const QString& name) {
            for (const Proc& p : started)
                if (p.name == name)
                    return pid_t(p.pid);
            return pid_t(0);
        };

        // The server's throw-away authority, as the script hands it on.
        const QString caFolder =
            QFileInfo(environmentOf(pidOf(QStringLiteral("ToneBench")), "TONEBENCH_EXTRA_CA_FILE")).absolutePath();
        QVERIFY(QFileInfo(caFolder).isDir());

        if (ending == QLatin1String("interrupt")) {
            QCOMPARE(::kill(-pid_t(run.processId()), SIGINT), 0);
        } else if (ending == QLatin1String("script")) {
            QCOMPARE(::kill(pidOf(QStringLiteral("bash")), SIGTERM), 0);
        } else if (ending == QLatin1String("killed script")) {
            QCOMPARE(::kill(pidOf(QStringLiteral("bash")), SIGKILL), 0);
            // Its end passes through strace, its tracer: on a busy machine
            // that takes a while.
            QTRY_VERIFY_WITH_TIMEOUT(!running(pidOf(QStringLiteral("bash"))), 60000);
            // The server keeps answering ToneBench meanwhile.
            QVERIFY(running(pidOf(QStringLiteral("tbserver"))));
            QCOMPARE(::kill(pidOf(QStringLiteral("ToneBench")), SIGTERM), 0);
            QTRY_VERIFY_WITH_TIMEOUT(!running(pidOf(QStringLiteral("ToneBench"))), 60000);
            QTRY_VERIFY_WITH_TIMEOUT(!running(pidOf(QStringLiteral("tbserver"))), 30000);
        } else {
            QCOMPARE(::kill(pidOf(QStringLiteral("ToneBench")), SIGTERM), 0);
        }
        // strace ends once the last process it follows has ended.
        const QDeadlineTimer deadline(120000);
        while (run.state() == QProcess::Running && !deadline.hasExpired()) {
            const int left = int(qMax<qint64>(1, deadline.remainingTime()));
            if (!run.waitForReadyRead(left))
                run.waitForFinished(int(qMax<qint64>(1, deadline.remainingTime())));
            output += QString::fromUtf8(run.readAll());
        }
        QVERIFY2(run.state() == QProcess::NotRunning, qPrintable(names.join(u' ')));
        output += QString::fromUtf8(run.readAll());
        // strace ends as the script did: a killed one has no status to hand on.
        if (ending != QLatin1String("killed script")) {
            QCOMPARE(run.exitStatus(), QProcess::NormalExit);
            QVERIFY2(run.exitCode() == 0, qPrintable(output.right(3000)));  // ToneBench's own, through the script
        }
        for (const Proc& p : started)
            QVERIFY2(!running(p.pid), qPrintable(QStringLiteral("%1 (%2) still runs").arg(p.name).arg(p.pid)));
        // Nor is a folder left: the server's certificates, the script's FIFOs.
        QVERIFY2(!QFileInfo::exists(caFolder), qPrintable(caFolder));
        const QStringList leftFolders =
            QDir::temp().entryList({QStringLiteral("tonebench-run.*")}, QDir::AllEntries | QDir::NoDotAndDotDot);
        QVERIFY2(leftFolders.isEmpty(), qPrintable(leftFolders.join(u' ')));
        QVERIFY(output.contains(QLatin1String("[TrustedAuthorities] trusted besides the system's authorities")));
        QVERIFY(output.contains(QLatin1String("[QuitSignalWatcher]")));
        QVERIFY(!output.contains(QLatin1String("Host not found")));
        QVERIFY(!output.contains(QLatin1String("固件版本查询失败")));
        QVERIFY(!output.contains(QLatin1String("Version check failed")));
        // Nor a warning of Qt's own (at the quit, the log handler is gone):
        // the firmware query's TLS connection closes while the application
        // object still exists.
        static const QRegularExpression qtWarning(QStringLiteral("(^|\\n)qt\\.[a-z.]+: [^\\n]*"));
        QVERIFY2(!output.contains(qtWarning), qPrintable(qtWarning.match(output).captured().trimmed()));

        QFile trace(tracePath);
        QVERIFY(trace.open(QIODevice::ReadOnly));
        const QStringList calls = QString::fromUtf8(trace.readAll()).split(u'\n', Qt::SkipEmptyParts);
        int toServer = 0;
        for (const QString& call : calls) {
            const QString stray = strayAddress(call);
            QVERIFY2(stray.isEmpty(), qPrintable(stray + QStringLiteral(" <- ") + call));
            if (call.contains(QStringLiteral("htons(%1)").arg(servers.captured(4))))
                ++toServer;
        }
        QVERIFY(toServer > 0);
    }

    // Started on a virtual display as the line says, ToneBench has its
    // servers again; a ToneBench started by hand names itself instead.
    void withoutDisplayNamesTheScript()
    {
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:abort_on_error=1"));
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QStringLiteral("bash"), {m_script, m_build});
        QVERIFY(run.waitForStarted(10000));
        QVERIFY(run.waitForFinished(120000));
        const QString output = QString::fromUtf8(run.readAll());
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QVERIFY2(run.exitCode() == 1, qPrintable(output));  // ToneBench's
        const QString again = QStringLiteral("xvfb-run -a -s \"-screen 0 1600x1000x24\" %1 %2\n")
                                  .arg(QFileInfo(m_script).absoluteFilePath(), QDir::cleanPath(m_build));
        QVERIFY2(output.contains(QStringLiteral("no display found")) && output.contains(again),
                 qPrintable(output));
    }
};

TB_TEST_GUILESS_MAIN(TestRunLocal)
#include "tst_runlocal.moc"
