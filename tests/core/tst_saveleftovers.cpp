// Leftovers of interrupted saves: which names count as ours, and that only
// those go, in the folders where the program saves.
#include "ConfigFolder.h"
#include "SaveLeftovers.h"
#include "TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace {

void touch(const QString& path, const QByteArray& text = "{}")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(text);
}

} // namespace

class TestSaveLeftovers : public QObject
{
    Q_OBJECT

private slots:
    void leftoverName_data();
    void leftoverName();
    void saveTemporaryIsRecognised();
    void removesOnlyOwnLeftovers();
};

void TestSaveLeftovers::leftoverName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("leftover");
    QTest::newRow("global file") << "GlobalConfig.json.Ab12Cd" << true;
    QTest::newRow("device file") << "KelvoToneBenchConfig.json.zzzzzz" << true;
    QTest::newRow("plug-in manager file") << "PluginManagerConfig.json.A1B2C3" << true;
    QTest::newRow("plug-in state file") << "VstStateConfig.json.q9W8e7" << true;
    QTest::newRow("presets") << "presets.json.000000" << true;
    QTest::newRow("the file itself") << "GlobalConfig.json" << false;
    QTest::newRow("five characters") << "GlobalConfig.json.Ab12C" << false;
    QTest::newRow("seven characters") << "GlobalConfig.json.Ab12Cd3" << false;
    QTest::newRow("not a letter or digit") << "GlobalConfig.json.Ab-2Cd" << false;
    QTest::newRow("a set-aside copy") << "GlobalConfig.json.bad-20240101_101010" << false;
    QTest::newRow("someone else's file") << "notes.txt.abcdef" << false;
    QTest::newRow("a name that only ends like ours") << "MyGlobalConfig.json.abcdef" << false;
}

void TestSaveLeftovers::leftoverName()
{
    QFETCH(QString, name);
    QFETCH(bool, leftover);
    QCOMPARE(SaveLeftovers::isLeftoverName(name), leftover);
}

void TestSaveLeftovers::saveTemporaryIsRecognised()
{
    // A save names its temporary from the target's path by Qt's template
    // rule (at once, or at commit where the system has unnamed files): the
    // rule a temporary file of the same template follows.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString& own : SaveLeftovers::ownFileNames()) {
        QTemporaryFile temporary(dir.path() + QLatin1Char('/') + own);
        QVERIFY(temporary.open());
        const QString name = QFileInfo(temporary.fileName()).fileName();
        QVERIFY2(SaveLeftovers::isLeftoverName(name), qPrintable(name));
    }
}

void TestSaveLeftovers::removesOnlyOwnLeftovers()
{
    const QString root = ConfigFolder::root();
    QDir(root).removeRecursively();
    const QStringList leftovers{root + "/GlobalConfig.json.Ab12Cd", root + "/PluginManagerConfig.json.xY9zW8",
                                root + "/KT40 Live/KelvoToneBenchConfig.json.q1w2e3",
                                root + "/KT40 Live/VstStateConfig.json.ZZZZZZ",
                                root + "/vst/In_1/presets.json.a1b2c3"};
    const QStringList kept{root + "/GlobalConfig.json", root + "/GlobalConfig.json.bad-20240101_101010",
                           root + "/KT40 Live/KelvoToneBenchConfig.json", root + "/notes.txt.abcdef",
                           // Deeper than the program ever saves.
                           root + "/KT40 Live/deeper/GlobalConfig.json.abcdef",
                           root + "/Log/KelvoToneBenchLog.txt"};
    for (const QString& path : leftovers + kept)
        touch(path);
    // A folder and a link with a leftover's name are not files of ours.
    QVERIFY(QDir().mkpath(root + "/CrashVst.json.abcdef"));
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    touch(outside.path() + "/target");
    QVERIFY(QFile::link(outside.path() + "/target", root + "/VstScanList.json.abcdef"));

    QCOMPARE(SaveLeftovers::removeAll(root), leftovers.size());
    for (const QString& path : leftovers)
        QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
    for (const QString& path : kept)
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    QVERIFY(QFileInfo(root + "/CrashVst.json.abcdef").isDir());
    QVERIFY(QFileInfo(root + "/VstScanList.json.abcdef").isSymLink());
    QVERIFY(QFileInfo::exists(outside.path() + "/target"));

    // A missing configuration folder is not an error.
    QCOMPARE(SaveLeftovers::removeAll(root + "/missing"), 0);
}

TB_TEST_GUILESS_MAIN(TestSaveLeftovers)
#include "tst_saveleftovers.moc"
