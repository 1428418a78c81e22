// What the scan pool takes from outside: a result file path from a worker's
// output is trusted only when it is that worker's own file, and a folder
// whose name holds a line break is not handed to a worker. A worker's result
// file never outlives it.
#include "ScanRig.h"
#include "TestMain.h"

#include <QDeadlineTimer>
#include <QThread>

#include <memory>

using namespace scanrig;

class TestScanPoolInput : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void resultPathFromOutput_data();
    void resultPathFromOutput();
    void folderWithLineBreakIsSkipped();
    void onlyFolderWithLineBreakStartsNothing();
    void resultFileOfKilledWorker_data();
    void resultFileOfKilledWorker();
};

void TestScanPoolInput::init()
{
    qunsetenv("PBX_HOLD_FILE");
}

void TestScanPoolInput::cleanup()
{
    qunsetenv("PBX_HOLD_FILE");
    QTRY_VERIFY_WITH_TIMEOUT(childProcesses().isEmpty(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(childProcesses("fakesift.sh").isEmpty(), 10000);
    QCOMPARE(resultFiles(), QStringList());
}

void TestScanPoolInput::resultPathFromOutput_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<bool>("accepted");
    // bait: a file of result lines, listed in $BAITS; scanfile: the line naming a path.
    const QByteArray head =
        "bait() { echo '{\"type\":\"plugins\",\"directory\":\"/x\",\"items\":[{\"name\":\"Forged\","
        "\"filePath\":\"/x/f.pbx\"}]}' > \"$1\"; echo \"$1\" >> \"$BAITS\"; }\n"
        "scanfile() { echo \"{\\\"type\\\":\\\"scanFile\\\",\\\"path\\\":\\\"$1\\\"}\"; }\n";
    const QByteArray tail = "echo '{\"type\":\"sync\",\"offset\":1}'\necho '{\"type\":\"finished\"}'\n";

    QTest::newRow("outside the scan folder")
        << QByteArray(head + "b=\"$KEEP/vstscan_$$_1.jsonl\"; bait \"$b\"; scanfile \"$b\"\n" + tail) << false;
    QTest::newRow("another worker's file")
        << QByteArray(head + "b=\"$SCAN_FOLDER/vstscan_1_1.jsonl\"; bait \"$b\"; scanfile \"$b\"\n" + tail) << false;
    QTest::newRow("link in the scan folder")
        << QByteArray(head + "bait \"$KEEP/target.jsonl\"; b=\"$SCAN_FOLDER/vstscan_$$_1.jsonl\"\n"
                             "ln -s \"$KEEP/target.jsonl\" \"$b\"; echo \"$b\" >> \"$BAITS\"; scanfile \"$b\"\n" + tail)
        << false;
    QTest::newRow("path leaving the scan folder")
        << QByteArray(head + "b=\"$SCAN_FOLDER/../vstscan_$$_1.jsonl\"; bait \"$b\"; scanfile \"$b\"\n" + tail) << false;
    QTest::newRow("the worker's own file")
        << QByteArray(head + "b=\"$SCAN_FOLDER/vstscan_$$_1.jsonl\"; bait \"$b\"; scanfile \"$b\"\n" + tail) << true;
}

void TestScanPoolInput::resultPathFromOutput()
{
    QFETCH(QByteArray, script);
    QFETCH(bool, accepted);
    Fixture fx;
    const QString keep = fx.path() + QStringLiteral("/keep");
    const QString baits = fx.path() + QStringLiteral("/baits.txt");
    QDir().mkpath(keep);
    qputenv("KEEP", QFile::encodeName(keep));
    qputenv("BAITS", QFile::encodeName(baits));
    qputenv("SCAN_FOLDER", QFile::encodeName(ScanResultFolder::prepare()));
    ScanPathListModel model;
    DirectoryScanPool::Settings settings;
    settings.workerProgram = writeFakeWorker(fx.path(), script);
    model.scanPool()->setSettings(settings);
    model.addPath(fx.folder("A", {}));
    ScanWatch watch(&model);
    if (!accepted)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Ignoring a scan result file that is not this worker's"));

    model.setScanState(true);
    QTRY_COMPARE_WITH_TIMEOUT(watch.finished.size(), 1, 10000);
    for (const char* name : {"KEEP", "BAITS", "SCAN_FOLDER"})
        qunsetenv(name);
    QCOMPARE(watch.names(), accepted ? QStringList{"Forged"} : QStringList());

    // A file the worker named is read and deleted only when it is its own.
    QFile list(baits);
    QVERIFY(list.open(QIODevice::ReadOnly));
    const QByteArrayList named = list.readAll().trimmed().split('\n');
    QVERIFY(!named.isEmpty());
    for (const QByteArray& raw : named) {
        const QFileInfo bait(QFile::decodeName(raw));
        QCOMPARE(bait.exists() || bait.isSymLink(), !accepted);
        QFile::remove(bait.absoluteFilePath());
    }
}

void TestScanPoolInput::folderWithLineBreakIsSkipped()
{
    Fixture fx;
    ScanPathListModel model;
    // Read as lines, "split\nname" would reach the worker as the folders
    // "…/split" (which exists too) and "name".
    fx.folder("split", {{PBX_MULTI, "multi.pbx"}});
    model.addPath(fx.folder(QStringLiteral("split\nname"), {{PBX_GAIN, "gain.pbx"}}));
    model.addPath(fx.folder("plain", {{PBX_UNICODE, "unicode.pbx"}}));
    QCOMPARE(model.count(), 2);
    ScanWatch watch(&model);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Skip scan directory with a line break in its name"));

    model.setScanState(true);
    QTRY_COMPARE_WITH_TIMEOUT(watch.finished.size(), 1, 20000);
    QCOMPARE(watch.names(), QStringList{QStringLiteral("Hall 混响 Größe")});
}

void TestScanPoolInput::onlyFolderWithLineBreakStartsNothing()
{
    Fixture fx;
    ScanPathListModel model;
    model.addPath(fx.folder(QStringLiteral("line\nbreak"), {{PBX_GAIN, "gain.pbx"}}));
    ScanWatch watch(&model);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Skip scan directory with a line break in its name"));
    QTest::ignoreMessage(QtWarningMsg, "[ScanPathListModel] No valid directories to scan");
    model.setScanState(true);
    QVERIFY(!model.scanState());
    QCOMPARE(watch.state.size(), 0);
    QVERIFY(childProcesses().isEmpty());
}

void TestScanPoolInput::resultFileOfKilledWorker_data()
{
    QTest::addColumn<QByteArray>("afterFile"); // what the worker does once its file is made
    QTest::addColumn<QString>("end");
    const QByteArray named = "echo \"{\\\"type\\\":\\\"scanFile\\\",\\\"path\\\":\\\"$f\\\"}\"\n";
    const QByteArray hang = "exec sleep 30\n";
    for (const QString& end : {QStringLiteral("model destroyed"), QStringLiteral("scan started anew")}) {
        QTest::addRow("named, %s", qPrintable(end)) << QByteArray(named + hang) << end;
        QTest::addRow("not named yet, %s", qPrintable(end)) << hang << end;
    }
    QTest::newRow("not named, ends by itself") << QByteArray("exit 3\n") << QStringLiteral("ends by itself");
}

// A worker that ends, or is killed, before the pool read the line that names
// its result file, or before it wrote that line at all: its file is deleted
// all the same.
void TestScanPoolInput::resultFileOfKilledWorker()
{
    QFETCH(QByteArray, afterFile);
    QFETCH(QString, end);
    Fixture fx;
    qputenv("SCAN_FOLDER", QFile::encodeName(ScanResultFolder::prepare()));
    auto model = std::make_unique<ScanPathListModel>();
    DirectoryScanPool::Settings settings;
    // Makes its file at once, as Plugsift does before naming it, without
    // waiting for its folders.
    const QString script = fx.path() + QStringLiteral("/namer.sh");
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nf=\"$SCAN_FOLDER/vstscan_$$_1.jsonl\"; : > \"$f\"\n" + afterFile);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    settings.workerProgram = script;
    model->scanPool()->setSettings(settings);
    model->addPath(fx.folder("A", {}));

    model->setScanState(true);
    // No event is handled meanwhile, so the pool has read nothing of it.
    QDeadlineTimer deadline(10000);
    while (resultFiles().isEmpty() && !deadline.hasExpired())
        QThread::msleep(10);
    QCOMPARE(resultFiles().size(), 1);
    const QString first = resultFiles().constFirst();

    if (end == QLatin1String("ends by itself")) {
        QTRY_VERIFY_WITH_TIMEOUT(!model->scanState(), 10000);
        QCOMPARE(resultFiles(), QStringList());
    } else if (end == QLatin1String("scan started anew")) {
        model->setScanState(true);
        QTRY_VERIFY_WITH_TIMEOUT(!resultFiles().contains(first), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(resultFiles().size(), 1, 10000);
    }
    model.reset();
    QCOMPARE(resultFiles(), QStringList());
    qunsetenv("SCAN_FOLDER");
}

TB_TEST_MAIN(TestScanPoolInput)
#include "tst_scanpool_input.moc"
