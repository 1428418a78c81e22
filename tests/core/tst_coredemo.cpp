/*
 * Starts the demo program twice as a child process with a temporary folder as HOME, then inspects
 * what it left there. The checks read the JSON files and the log directly instead of going through
 * the store, so they see what really reached the disk.
 */
#include "TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

// The core demo, run as the first command (scripts/run.sh) runs it, leaves the
// configuration files and the log under the HOME it is given.
class TestCoreDemo : public QObject
{
    Q_OBJECT
private slots:
    void leavesFilesUnderGivenHome();
};

namespace {
QJsonObject readJson(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened or parsed yields an empty object, so the comparisons on its
    // values fail in the normal way.
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
}
} // namespace

void TestCoreDemo::leavesFilesUnderGivenHome()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // The child keeps the rest of the environment and only HOME is replaced.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    // The second run starts from the files of the first, which shows that loading and saving again
    // adds no duplicates.
    for (int run = 0; run < 2; ++run) {
        QProcess demo;
        demo.setProcessEnvironment(env);
        demo.start(QString(TB_COREDEMO), {});
        QVERIFY(demo.waitForFinished(60000));
        QCOMPARE(demo.exitStatus(), QProcess::NormalExit);
        QVERIFY2(demo.exitCode() == 0, demo.readAllStandardError().constData());
    }
    const QString root = home.path() + QStringLiteral("/AppData/Roaming/KelvoToneBench2x2");
    QCOMPARE(readJson(root + "/GlobalConfig.json").value("version").toInt(), 1);
    const QJsonObject device = readJson(root + "/KT40 Live/KelvoToneBenchConfig.json");
    const QJsonObject in1 = device.value("channels").toObject().value("In 1").toObject();
    QCOMPARE(in1.value("vstPlugsList").toArray().size(), 1);
    const QJsonObject manager = readJson(root + "/PluginManagerConfig.json");
    QCOMPARE(manager.value("favoriteVst").toArray().size(), 1); // the second run did not add it again
    QVERIFY(manager.value("vstIndex").toObject().contains("In 1"));
    QFile log(root + "/Log/KelvoToneBenchLog.txt");
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    // One header per run: two in total means that the second run appended to the log instead of
    // replacing it.
    QCOMPARE(text.count("========== System Diagnostic Info =========="), 2);
    QVERIFY(text.contains("Info: [coredemo] saved \"KT40 Live\" : true\r\n"));
}

TB_TEST_GUILESS_MAIN(TestCoreDemo)
#include "tst_coredemo.moc"
