// The XVFB tests' X server (tests/support/run-with-xvfb.sh), with a stand-in
// for Xvfb first on PATH that plays a server slow to come up, one that ends
// without a display and one that never gives one, before it hands over to
// the real Xvfb: a slow server is waited for, a server that gives no display
// is replaced by another, only once, and no server is left running when the
// script ends.

#include "TestMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>

class TestRunWithXvfb : public QObject
{
    Q_OBJECT

    static bool writeFile(const QString& path, const QByteArray& text, bool executable = false)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
            return false;
        file.close();
        return !executable || file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

private slots:
    void runsTheTestOnAServer_data()
    {
        // What the stand-in does at each start, one line a start.
        QTest::addColumn<QByteArray>("servers");
        QTest::addColumn<int>("starts");
        QTest::addColumn<bool>("runs");
        // As long as a server has taken on a busy machine, and then some.
        QTest::newRow("slow to come up") << QByteArray("slow\n") << 1 << true;
        QTest::newRow("first ends without a display") << QByteArray("ends\nreal\n") << 2 << true;
        QTest::newRow("first stays silent") << QByteArray("silent\nreal\n") << 2 << true;
        // The third start would be a good one: there is none.
        QTest::newRow("two end without a display") << QByteArray("ends\nends\nreal\n") << 2 << false;
    }

    void runsTheTestOnAServer()
    {
        QFETCH(QByteArray, servers);
        QFETCH(int, starts);
        QFETCH(bool, runs);
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        QVERIFY2(!xvfb.isEmpty(), "Xvfb is not installed (scripts/install-deps.sh installs it)");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString plan = dir.filePath(QStringLiteral("plan"));
        const QString calls = dir.filePath(QStringLiteral("calls"));
        QVERIFY(writeFile(plan, servers));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("bin")));
        // Notes its process (the server's, as it execs) and plays its line.
        QVERIFY(writeFile(dir.filePath(QStringLiteral("bin/Xvfb")),
                          "#!/bin/sh\n"
                          "echo $$ >>'" + calls.toUtf8() + "'\n"
                          "case $(sed -n \"$(wc -l <'" + calls.toUtf8() + "')p\" '" + plan.toUtf8() + "') in\n"
                          "slow) sleep 20; exec '" + xvfb.toUtf8() + "' \"$@\" ;;\n"
                          "real) exec '" + xvfb.toUtf8() + "' \"$@\" ;;\n"
                          "silent) exec sleep 3600 ;;\n"
                          "*) echo 'stand-in: no display' >&2; exit 1 ;;\n"
                          "esac\n",
                          true));

        QProcess script;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), dir.filePath(QStringLiteral("bin")) + u':' + env.value(QStringLiteral("PATH")));
        env.remove(QStringLiteral("DISPLAY"));
        script.setProcessEnvironment(env);
        // The test: a client of the display it is given, ending with a status
        // of its own.
        script.start(QString::fromUtf8(RUN_WITH_XVFB),
                     {QStringLiteral("sh"), QStringLiteral("-c"),
                      QStringLiteral("echo \"on $DISPLAY with $QT_QPA_PLATFORM\"; xdpyinfo | head -n 1; exit 3")});
        // The script's own time limits end it.
        QVERIFY(script.waitForFinished(-1));
        const QString out = QString::fromUtf8(script.readAllStandardOutput());
        const QString err = QString::fromUtf8(script.readAllStandardError());

        QFile started(calls);
        QVERIFY(started.open(QIODevice::ReadOnly));
        const QList<QByteArray> pids = started.readAll().split('\n');
        QCOMPARE(pids.size() - 1, starts);
        for (const QByteArray& pid : pids) {
            if (pid.isEmpty())
                continue;
            QVERIFY2(::kill(pid.toInt(), 0) == -1 && errno == ESRCH,
                     qPrintable(QStringLiteral("server %1 still running").arg(QString::fromLatin1(pid))));
        }
        QCOMPARE(script.exitStatus(), QProcess::NormalExit);
        if (runs) {
            QVERIFY2(script.exitCode() == 3, qPrintable(err));
            const QString display = out.section(u' ', 1, 1);
            QVERIFY2(display.startsWith(u':') && out.contains(QStringLiteral(" with xcb\n"))
                         && out.contains(QStringLiteral("name of display:    ") + display + u'\n'),
                     qPrintable(out + err));
        } else {
            QVERIFY2(script.exitCode() == 1, qPrintable(err));
            QVERIFY2(out.isEmpty(), qPrintable(out));
            // What the servers said, for whoever reads the failed test's log.
            QCOMPARE(err.count(QStringLiteral("stand-in: no display")), 2);
        }
    }
};

TB_TEST_GUILESS_MAIN(TestRunWithXvfb)
#include "tst_runwithxvfb.moc"
