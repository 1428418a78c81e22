// The Plugsift program when things go wrong: a stop sent with the folders, a
// plug-in that hangs, one that crashes the worker, four workers saving at
// once, and a parent program that dies.
#include "TestMain.h"

#include "WorkerRig.h"

#include <csignal>
#include <memory>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace plugsifttest;

class TestPlugsiftFaults : public QObject
{
    Q_OBJECT

private slots:
    void stopInTheSameWriteAsTheFolders();
    void hangingPluginStopsOnRequest();
    void crashingPluginLeavesReadableResult();
    void fourWorkersKeepEveryPlugin();
    void deadParentEndsTheWorker();
};

void TestPlugsiftFaults::stopInTheSameWriteAsTheFolders()
{
    Sandbox box;
    // The first folder never finishes, so only the "STOP" can end the worker.
    const QString held = box.folder("held", {{PBX_HOLD_SCAN, "hold.pbx"}});
    const QString other = box.folder("other", {{PBX_GAIN, "gain.pbx"}});
    Worker w(box, {"--stdin"});
    QVERIFY(w.started());
    w.write(held.toUtf8() + "\n" + other.toUtf8() + "\nEND_INPUT\nSTOP\n");
    QVERIFY(w.finish());
    QVERIFY(w.endedCleanly());
    const QStringList types = typesOf(w.out());
    QCOMPARE(types.first(), QStringLiteral("scanFile"));
    QCOMPARE(types.last(), QStringLiteral("stopped"));
    QCOMPARE(types.count("stopped") + types.count("finished"), 1);
    const QString resultPath = jsonLines(w.out()).first().value("path").toString();
    QVERIFY(!readFile(resultPath).contains(other.toUtf8())); // the second folder was never started
}

void TestPlugsiftFaults::hangingPluginStopsOnRequest()
{
    Sandbox box;
    const QString held = box.folder("held", {{PBX_GAIN, "a_gain.pbx"}, {PBX_HOLD_SCAN, "hold.pbx"}});
    Worker w(box, {"--stdin"});
    QVERIFY(w.started());
    w.write(held.toUtf8() + "\nEND_INPUT\n");
    QVERIFY(w.waitForLine("sync"));
    w.write("STOP\n");
    QVERIFY(w.finish());
    QVERIFY(w.endedCleanly());
    QCOMPARE(typesOf(w.out()).last(), QStringLiteral("stopped"));
    QCOMPARE(typesOf(w.out()).count("stopped"), 1);

    // What was synced is whole and names the folder; nothing was finished.
    const QList<QJsonObject> control = jsonLines(w.out());
    const QByteArray data = readFile(control.first().value("path").toString());
    qint64 lastSync = 0;
    for (const QJsonObject& line : control) {
        if (line.value("type") == QLatin1String("sync"))
            lastSync = line.value("offset").toInteger();
    }
    QCOMPARE(lastSync, qint64(data.size()));
    const QStringList dataTypes = typesOf(data);
    QVERIFY(dataTypes.contains("progress"));
    QVERIFY(!dataTypes.contains("directoryDone"));
}

void TestPlugsiftFaults::crashingPluginLeavesReadableResult()
{
    Sandbox box;
    const QString good = box.folder("good", {{PBX_GAIN, "gain.pbx"}, {PBX_MULTI, "multi.pbx"}});
    const QString bad = box.folder("bad", {{PBX_CRASH_SCAN, "crash.pbx"}});
    Worker w(box, {"--stdin"});
    QVERIFY(w.started());
    w.write(good.toUtf8() + "\n" + bad.toUtf8() + "\nEND_INPUT\n");
    QVERIFY(w.finish());
    QVERIFY(w.process().exitStatus() == QProcess::CrashExit || w.process().exitCode() != 0);

    const QList<QJsonObject> control = jsonLines(w.out());
    QVERIFY(!control.isEmpty());
    QCOMPARE(control.first().value("type").toString(), QStringLiteral("scanFile"));
    QVERIFY(!typesOf(w.out()).contains("finished") && !typesOf(w.out()).contains("stopped"));
    qint64 lastSync = -1;
    for (const QJsonObject& line : control) {
        if (line.value("type") == QLatin1String("sync"))
            lastSync = line.value("offset").toInteger();
    }
    QVERIFY(lastSync > 0);

    // Every line up to the last sync is whole and the good folder is in it.
    const QByteArray synced = readFile(control.first().value("path").toString()).left(lastSync);
    QCOMPARE(synced.size(), lastSync);
    QVERIFY(synced.endsWith('\n'));
    QStringList names;
    bool goodDone = false;
    for (const QByteArray& raw : synced.split('\n')) {
        if (raw.isEmpty())
            continue;
        QJsonParseError error {};
        const QJsonObject line = QJsonDocument::fromJson(raw, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        for (const QJsonValue& item : line.value("items").toArray())
            names << item.toObject().value("name").toString();
        goodDone = goodDone || (line.value("type") == QLatin1String("directoryDone") && line.value("directory") == good);
    }
    QVERIFY(goodDone);
    QCOMPARE(names, (QStringList {"Gain", "Multi A", "Multi B"}));
}

void TestPlugsiftFaults::fourWorkersKeepEveryPlugin()
{
    Sandbox box;
    QStringList expected;
    std::vector<std::unique_ptr<Worker>> workers;
    for (int id = 0; id < 4; ++id) {
        QList<QPair<QString, QString>> files;
        for (int i = 0; i < 6; ++i)
            files.append({PBX_GAIN, QStringLiteral("gain_%1_%2.pbx").arg(id).arg(i)});
        const QString folder = box.folder(QStringLiteral("w%1").arg(id), files);
        for (int i = 0; i < 6; ++i)
            expected << folder + QStringLiteral("/gain_%1_%2.pbx").arg(id).arg(i);
        // Standalone mode saves the list after every plug-in: the most saves at once.
        workers.push_back(std::make_unique<Worker>(box, QStringList {"--dir", folder}));
    }
    for (auto& w : workers) {
        QVERIFY(w->started());
        w->closeInput();
    }
    for (auto& w : workers) {
        QVERIFY(w->finish(60000));
        QVERIFY(w->endedCleanly());
    }
    QStringList paths;
    for (const QJsonValue& v : QJsonDocument::fromJson(readFile(box.scanListPath())).object().value("plugins").toArray())
        paths << v.toObject().value("filePath").toString();
    paths.sort();
    expected.sort();
    QCOMPARE(paths, expected);
}

void TestPlugsiftFaults::deadParentEndsTheWorker()
{
    // Orphans come to this process, so the ended worker can be reaped and checked.
    QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    Sandbox box;
    const QString held = box.folder("held", {{PBX_HOLD_SCAN, "hold.pbx"}});
    QProcess parent;
    parent.setProcessEnvironment(box.environment());
    parent.start(PLUGSIFT_PARENT, {PLUGSIFT, held});
    QVERIFY(parent.waitForStarted(10000));
    const qint64 parentPid = parent.processId();
    QByteArray out;
    QRegularExpressionMatch m;
    QDeadlineTimer deadline(30000);
    while (!(m.hasMatch() && out.contains("\"type\":\"sync\"")) && !deadline.hasExpired()) {
        parent.waitForReadyRead(100);
        out += parent.readAllStandardOutput();
        m = QRegularExpression("worker (\\d+)\n").match(QString::fromUtf8(out));
    }
    QVERIFY2(m.hasMatch() && out.contains("\"type\":\"sync\""), out.constData());
    const pid_t worker = pid_t(m.captured(1).toInt());

    // The parent dies; the worker's input closes with it, which alone stops nothing.
    ::kill(pid_t(parent.processId()), SIGKILL);
    QVERIFY(parent.waitForFinished(10000));
    int status = 0;
    // Reaping is a side effect: poll by hand rather than re-evaluate in a macro.
    pid_t reaped = 0;
    for (QDeadlineTimer deadline(10000); reaped != worker && !deadline.hasExpired();) {
        reaped = ::waitpid(worker, &status, WNOHANG);
        if (reaped != worker)
            QTest::qWait(20);
    }
    QCOMPARE(reaped, worker);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QVERIFY(readFile(box.logPath()).contains(
        QStringLiteral("\t[Plugsift] Parent process %1 is gone, stopping the scan\r\n").arg(parentPid).toUtf8()));
}

TB_TEST_GUILESS_MAIN(TestPlugsiftFaults)
#include "tst_plugsift_faults.moc"
