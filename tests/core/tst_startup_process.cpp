// The program as a whole: a second start reaches the running instance and
// ends with code 0, the log file lists the timed start-up steps, a start
// after a killed instance takes the guard over, a start reaches no server
// outside this machine, and a start without a display ends with one line
// that says how to start it.
#include "TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

class TestStartupProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void secondStartReachesFirst();
    void startAfterKilledInstance();
    void firmwareDialogStartsInTheProgramsLanguage_data();
    void firmwareDialogStartsInTheProgramsLanguage();
    void startStaysOnThisMachine();
    void startWithoutDisplay_data();
    void startWithoutDisplay();

private:
    QString logText() const;
    int count(const QString& needle) const { return logText().count(needle); }
    void startFirst(QProcess& process);
    static void silence(QProcess& process);

    QString m_program;
    QProcess m_first;
};

void TestStartupProcess::initTestCase()
{
    m_program = QCoreApplication::applicationDirPath() + QStringLiteral("/ToneBench");
    QVERIFY2(QFile::exists(m_program), qPrintable(m_program));
}

void TestStartupProcess::cleanup()
{
    // Through the quit sequence: a killed instance leaves its segment in the system.
    if (m_first.state() != QProcess::NotRunning) {
        m_first.terminate();
        if (!m_first.waitForFinished(30000)) {
            m_first.kill();
            m_first.waitForFinished(10000);
        }
    }
}

QString TestStartupProcess::logText() const
{
    QFile file(QDir::homePath() + QStringLiteral("/AppData/Roaming/KelvoToneBench2x2/Log/KelvoToneBenchLog.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

void TestStartupProcess::silence(QProcess& process)
{
    // Every log line is copied to standard error: never let a pipe fill up.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // Leaks are checked in the tests of the parts; at the program's exit Qt
    // Quick's own caches would drown them and fail a normal quit.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:abort_on_error=1"));
    process.setProcessEnvironment(env);
}

void TestStartupProcess::startFirst(QProcess& process)
{
    const int before = count(QStringLiteral("[Startup] entering event loop (app.exec)"));
    silence(process);
    process.start(m_program, {});
    QVERIFY(process.waitForStarted(10000));
    QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("[Startup] entering event loop (app.exec)")), before + 1, 60000);
}

void TestStartupProcess::secondStartReachesFirst()
{
    startFirst(m_first);
    // A segment left by an earlier killed run can share this run's key, so the
    // first start may already have logged a take-over: count from here on.
    const QString notify = QStringLiteral("Another instance is already running. Attempting to notify it...");
    const int notifiedBefore = count(notify);

    QProcess second;
    silence(second);
    second.start(m_program, {});
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(m_first.state(), QProcess::Running);

    const QString log = logText();
    QCOMPARE(log.count(notify), notifiedBefore + 1);
    // The second start wrote its own first steps, then ended before any service.
    QCOMPARE(log.count(QStringLiteral("[Startup] QApplication created & metadata")), 2);
    QCOMPARE(log.count(QStringLiteral("[Startup] core managers created")), 1);
    // The first step predates the log handler and stays out of the file.
    QVERIFY(!log.contains(QStringLiteral("main() enter")));

    const QStringList steps{"log handler + system info", "QApplication created & metadata",
                            "single-instance + activate server", "core managers created",
                            "signal connections done", "QML registration + context properties",
                            "languageManager initialized", "QML loaded (main.qml)",
                            "root obj + setting widget init", "window setup done",
                            "entering event loop (app.exec)"};
    const QRegularExpression line(QStringLiteral(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d Debug: \[Startup\] (.+) \| total=\d+ ms, step=\d+ ms\r$)"));
    QStringList seen;
    for (const QString& text : log.split(QLatin1Char('\n'))) {
        if (!text.contains(QStringLiteral("[Startup]")))
            continue;
        const QRegularExpressionMatch match = line.match(text);
        QVERIFY2(match.hasMatch(), qPrintable(text));
        if (!seen.contains(match.captured(1)))
            seen.append(match.captured(1));
    }
    QCOMPARE(seen, steps);
}

void TestStartupProcess::startAfterKilledInstance()
{
    startFirst(m_first);
    m_first.kill();
    QVERIFY(m_first.waitForFinished(10000));

    // The killed instance left its segment behind; the next start takes it
    // over at once, and says so, not that another instance runs.
    const QString notify = QStringLiteral("Another instance is already running. Attempting to notify it...");
    const int notifiedBefore = count(notify);
    QProcess next;
    startFirst(next);
    QCOMPARE(next.state(), QProcess::Running);
    QCOMPARE(count(QStringLiteral("left by an instance that has ended")), 1);
    QCOMPARE(count(notify), notifiedBefore);

    // And that one is now the instance a further start reaches.
    QProcess third;
    silence(third);
    third.start(m_program, {});
    QVERIFY(third.waitForFinished(30000));
    QCOMPARE(third.exitCode(), 0);
    QCOMPARE(next.state(), QProcess::Running);
    next.terminate();
    QVERIFY(next.waitForFinished(30000));
    QCOMPARE(next.exitCode(), 0);
}

void TestStartupProcess::firmwareDialogStartsInTheProgramsLanguage_data()
{
    QTest::addColumn<QString>("stored");   // the language of the stored configuration; "" for a first start
    QTest::addColumn<QString>("expected"); // the firmware library's line for it
    QTest::newRow("first start, English") << "" << "[Flashkit] English translation in use";
    QTest::newRow("Chinese chosen before") << QString::fromUtf8("简体中文")
                                           << "[Flashkit] Chinese, the source language, in use";
}

// The firmware dialog is made in the language the program starts in, not
// switched to it afterwards.
void TestStartupProcess::firmwareDialogStartsInTheProgramsLanguage()
{
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    const QString root = QDir::homePath() + QStringLiteral("/AppData/Roaming/KelvoToneBench2x2");
    QFile::remove(root + QStringLiteral("/GlobalConfig.json"));
    if (!stored.isEmpty()) {
        QVERIFY(QDir().mkpath(root));
        QFile config(root + QStringLiteral("/GlobalConfig.json"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral(R"({"version": 1, "language": "%1", "audioMode": 0, "lastVstDirectory": ""})")
                         .arg(stored)
                         .toUtf8());
    }
    const int from = logText().size();
    startFirst(m_first);
    const QString created = QStringLiteral("[WidgetContainer] initUpgradeWidget done");
    QTRY_VERIFY_WITH_TIMEOUT(logText().mid(from).contains(created), 30000);
    const QString run = logText().mid(from);
    const int language = run.indexOf(expected);
    QVERIFY2(language >= 0, qPrintable(expected));
    QVERIFY2(language < run.indexOf(created), "the firmware dialog was made before its language was set");
}

// The test main points every server setting at 127.0.0.1, and a started
// program inherits that: the update check and the firmware version query of
// a start go there, and no other address shows up in the log. The update
// check is awaited by the address it logs as it asks: a refused connection
// is now and then reported only at the request's transfer time-out.
void TestStartupProcess::startStaysOnThisMachine()
{
    startFirst(m_first);
    QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QStringLiteral("[AppVersionManager] URL: ")), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QStringLiteral("/upinfo_test.aspx?proj_name=R2MCU")), 60000);
    const QRegularExpression address(QStringLiteral("\\bhttps?://([^/:?#\\s\"']*)"));
    QStringList hosts;
    for (auto it = address.globalMatch(logText()); it.hasNext();) {
        const QString host = it.next().captured(1);
        if (!hosts.contains(host))
            hosts << host;
    }
    QCOMPARE(hosts, QStringList{QStringLiteral("127.0.0.1")});
}

void TestStartupProcess::startWithoutDisplay_data()
{
    QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM, unset when empty
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("starts");
    QTest::newRow("default platform") << QString() << QStringList() << false;
    QTest::newRow("X11") << "xcb" << QStringList() << false;
    QTest::newRow("Wayland, else X11") << "wayland;xcb" << QStringList() << false;
    QTest::newRow("offscreen asked for") << "xcb" << QStringList{"-platform", "offscreen"} << true;
}

void TestStartupProcess::startWithoutDisplay()
{
    QFETCH(QString, platform);
    QFETCH(QStringList, arguments);
    QFETCH(bool, starts);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:abort_on_error=1"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (platform.isEmpty())
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    else
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    QProcess program;
    program.setProcessEnvironment(env);
    program.setStandardOutputFile(QProcess::nullDevice());
    if (starts) // every log line is copied to standard error
        program.setStandardErrorFile(QProcess::nullDevice());
    const int loopsBefore = count(QStringLiteral("[Startup] entering event loop (app.exec)"));
    program.start(m_program, arguments);
    QVERIFY(program.waitForStarted(10000));
    if (starts) {
        QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("[Startup] entering event loop (app.exec)")), loopsBefore + 1,
                                  60000);
        program.terminate();
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 0);
        return;
    }
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    QVERIFY2(err.endsWith(QLatin1Char('\n')) && err.count(QLatin1Char('\n')) == 1, qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("no display found")), qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("xvfb-run -a -s \"-screen 0 1600x1000x24\" ") + m_program), qPrintable(err));
}

TB_TEST_MAIN(TestStartupProcess)

#include "tst_startup_process.moc"
