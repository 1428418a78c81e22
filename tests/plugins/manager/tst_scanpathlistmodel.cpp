// The scan folder list: adding, removing, checking, the default folders, the
// saved list in and out, the display names, and what writing scanState does
// when nothing can be scanned.
#include "ConfigManager.h"
#include "ScanPathListModel.h"
#include "TestMain.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

// Drives ScanPathListModel through its own calls and compares rows, return values and signals with
// what is expected. Before each test function, and before each data row, init() removes both
// default VST3 folders and points the model's system root at a temporary directory; cleanup()
// drops that setting again. A test that needs a default folder therefore makes it itself, before
// the call that looks for it. Signal spies are attached once the starting rows are in, so they
// record just the step under test.
class TestScanPathListModel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void roles();
    void deriveDirName_data();
    void deriveDirName();
    void addPathRefusals_data();
    void addPathRefusals();
    void addPathCleansTheFolder();
    void removeAt();
    void setPathCheckedOnlyOnChange();
    void checkedPathsInRowOrder();
    void initDefaultPaths_data();
    void initDefaultPaths();
    void importPaths();
    void importEmptyListKeepsUserFolderOnly();
    void exportRoundTrip();
    void scanStateWithNothingChecked();
    void openFolderDialogRemembersTheChoice();

private:
    // Has to be spelled exactly as the model builds it, because initDefaultPaths() and the import
    // tests compare whole path strings with it.
    QString userFolder() const { return QDir::homePath() + "/Library/Audio/Plug-Ins/VST3"; }
    QString systemFolder() const { return m_root.filePath("Library/Audio/Plug-Ins/VST3"); }
    // Both directories live as long as the test object. What a test makes in m_dir stays there for
    // the tests after it, while in m_root init() clears the Library folder.
    QTemporaryDir m_dir;
    QTemporaryDir m_root;
};

void TestScanPathListModel::init()
{
    // A default folder counts when it exists, so leftovers would change the next run: the "system
    // folder" row expects one path and would get two if the folder made for "user folder" were
    // still there.
    QDir(QDir::homePath() + "/Library").removeRecursively();
    // A stand-in machine whose system folders the test makes.
    QDir(m_root.filePath("Library")).removeRecursively();
    qputenv("TONEBENCH_SYSTEM_ROOT", m_root.path().toUtf8());
}

void TestScanPathListModel::cleanup()
{
    qunsetenv("TONEBENCH_SYSTEM_ROOT");
}

void TestScanPathListModel::roles()
{
    ScanPathListModel model;
    // Attached while the model is empty, so that it also follows the row insertion below and
    // reports any breach of the model rules as a test failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.addPath(m_dir.path());
    // Written as numbers, not as enum names, so that a shift of the roles fails here: Qt::UserRole
    // is 256, which makes 257 the first role after it.
    QCOMPARE(model.roleNames().value(257), QByteArray("dirName"));
    QCOMPARE(model.roleNames().value(258), QByteArray("scanPath"));
    QCOMPARE(model.roleNames().value(259), QByteArray("isCheck"));
    const QModelIndex row = model.index(0);
    QCOMPARE(model.data(row, ScanPathListModel::ScanPathRole).toString(), m_dir.path());
    QCOMPARE(model.data(row, ScanPathListModel::IsCheckRole).toBool(), true);
    QVERIFY(!model.data(row, Qt::DisplayRole).isValid());
    // The model has one row, so index(5) is invalid and has to give an empty value, not a read
    // past the end.
    QVERIFY(!model.data(model.index(5), ScanPathListModel::DirNameRole).isValid());
    QCOMPARE(model.rowCount(row), 0);
    QVERIFY(!model.setData(row, QStringLiteral("x"), ScanPathListModel::DirNameRole));
    QCOMPARE(model.get(7), QVariantMap());
}

void TestScanPathListModel::deriveDirName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::newRow("vst3 folder") << "/Library/Audio/Plug-Ins/VST3" << "VST3";
    // The match covers the whole path: the last part is "x", yet the folder is shown as VST3.
    QTest::newRow("vst3 in any case") << "/opt/Vst3Plugins/x" << "VST3";
    QTest::newRow("vst2") << "/opt/vst2/x" << "VST2";
    // VST3 wins although "vst2" stands earlier in the path.
    QTest::newRow("both") << "/opt/vst2/vst3" << "VST3";
    QTest::newRow("other") << "/a/b" << "b";
    QTest::newRow("trailing slash") << "/a/Plugins/" << "Plugins";
    // There is no last part to take, so the path itself serves as the name.
    QTest::newRow("root") << "/" << "/";
}

void TestScanPathListModel::deriveDirName()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QCOMPARE(ScanPathListModel::deriveDirName(path), name);
}

void TestScanPathListModel::addPathRefusals_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("empty") << "  ";
    QTest::newRow("missing") << "/no/such/folder";
    // FILE and UPPER are markers that the test replaces with paths under m_dir.
    QTest::newRow("a file") << "FILE";
    QTest::newRow("listed in other case") << "UPPER";
}

void TestScanPathListModel::addPathRefusals()
{
    QFETCH(QString, path);
    QDir(m_dir.path()).mkpath("Plugins");
    QFile file(m_dir.path() + "/file.pbx");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    ScanPathListModel model;
    // With one row listed, a refusal shows as a count that stays at 1, and UPPER has a row to
    // collide with.
    model.addPath(m_dir.path() + "/Plugins");
    if (path == "FILE")
        path = file.fileName();
    // Where the file system ignores letter case, the folder exists under this name too and can be
    // refused only for being listed already.
    if (path == "UPPER")
        path = (m_dir.path() + "/Plugins").toUpper();
    QSignalSpy count(&model, &ScanPathListModel::countChanged);
    model.addPath(path);
    QCOMPARE(model.count(), 1);
    QCOMPARE(count.size(), 0);
}

void TestScanPathListModel::addPathCleansTheFolder()
{
    QDir(m_dir.path()).mkpath("Plugins");
    ScanPathListModel model;
    model.addPath("  " + m_dir.path() + "/Plugins/  ");
    QCOMPARE(model.count(), 1);
    QCOMPARE(model.get(0).value("scanPath").toString(), m_dir.path() + "/Plugins");
    QCOMPARE(model.get(0).value("dirName").toString(), QStringLiteral("Plugins"));
    QCOMPARE(model.get(0).value("isCheck").toBool(), true);
    // The row holds the cleaned path, so the plain spelling is recognised as the same folder and
    // adds nothing.
    model.addPath(m_dir.path() + "/Plugins");
    QCOMPARE(model.count(), 1);
}

void TestScanPathListModel::removeAt()
{
    QDir(m_dir.path()).mkpath("a");
    QDir(m_dir.path()).mkpath("b");
    ScanPathListModel model;
    model.addPath(m_dir.path() + "/a");
    model.addPath(m_dir.path() + "/b");
    QSignalSpy count(&model, &ScanPathListModel::countChanged);
    // With two rows the valid ones are 0 and 1; 2 and -1 lie just outside on either side.
    model.removeAt(2);
    model.removeAt(-1);
    QCOMPARE(count.size(), 0);
    model.removeAt(0);
    QCOMPARE(count.size(), 1);
    QCOMPARE(model.checkedPaths(), QStringList{m_dir.path() + "/b"});
}

void TestScanPathListModel::setPathCheckedOnlyOnChange()
{
    ScanPathListModel model;
    model.addPath(m_dir.path());
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The return value tells whether something changed. A new row starts checked, so checking it
    // again gives false and no signal.
    QVERIFY(!model.setPathChecked(0, true));
    QCOMPARE(changed.size(), 0);
    QVERIFY(model.setPathChecked(0, false));
    QCOMPARE(changed.size(), 1);
    // The third argument of dataChanged lists the changed roles; naming just this one spares views
    // from refreshing the rest.
    QCOMPARE(changed.first().at(2).value<QList<int>>(), QList<int>{ScanPathListModel::IsCheckRole});
    QVERIFY(!model.setPathChecked(3, true));
}

void TestScanPathListModel::checkedPathsInRowOrder()
{
    ScanPathListModel model;
    // Import does not look for the folders on disk, so made-up paths will do. "/z" before "/a"
    // tells row order from sorted order.
    model.importPaths({QVariantMap{{"scanPath", "/z"}, {"isCheck", true}},
                       QVariantMap{{"scanPath", "/y"}, {"isCheck", false}},
                       QVariantMap{{"scanPath", "/a"}, {"isCheck", true}}});
    QCOMPARE(model.checkedPaths(), (QStringList{"/z", "/a"}));
}

void TestScanPathListModel::initDefaultPaths_data()
{
    QTest::addColumn<bool>("userFolderExists");
    QTest::addColumn<bool>("systemFolderExists");
    QTest::newRow("none") << false << false;
    QTest::newRow("user folder") << true << false;
    QTest::newRow("system folder") << false << true;
    QTest::newRow("both") << true << true;
}

// The user's folder under the home folder, the system's under the machine's
// root folder (the stand-in of TONEBENCH_SYSTEM_ROOT), each when it exists.
void TestScanPathListModel::initDefaultPaths()
{
    QFETCH(bool, userFolderExists);
    QFETCH(bool, systemFolderExists);
    // The order matters in the comparison below: user folder first, then system folder.
    QStringList expected;
    if (userFolderExists) {
        QVERIFY(QDir().mkpath(userFolder()));
        expected << userFolder();
    }
    if (systemFolderExists) {
        QVERIFY(QDir().mkpath(systemFolder()));
        expected << systemFolder();
    }
    ScanPathListModel model;
    // This row must be gone afterwards, as the defaults replace the list. In the "user folder"
    // case the count goes from 1 to 1, and countChanged is still expected once.
    model.addPath(m_dir.path());
    QSignalSpy count(&model, &ScanPathListModel::countChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.initDefaultPaths();
    QCOMPARE(count.size(), 1);
    QCOMPARE(reset.size(), 1);
    // An unchecked default would be missing here, so this also proves that the defaults start
    // checked.
    QCOMPARE(model.checkedPaths(), expected);
    for (int row = 0; row < model.count(); ++row)
        QCOMPARE(model.get(row).value("dirName").toString(), QStringLiteral("VST3"));
}

void TestScanPathListModel::importPaths()
{
    QVERIFY(QDir().mkpath(userFolder()));
    ScanPathListModel model;
    // Four entries give three rows. The first is trimmed and gets its name from the path, the
    // second has no isCheck and comes in unchecked, the third has no path and is dropped. The
    // fourth matches the user folder regardless of letter case; otherwise that folder would be
    // added as a fourth row.
    model.importPaths({QVariantMap{{"scanPath", " /gone/Effects "}, {"dirName", ""}, {"isCheck", true}},
                       QVariantMap{{"scanPath", "/gone/Effects"}, {"dirName", "Mine"}},
                       QVariantMap{{"dirName", "no path"}},
                       QVariantMap{{"scanPath", userFolder().toUpper()}, {"isCheck", false}}});
    // Imported folders are taken as they are: not checked for existence, not
    // merged; the user folder is there already (in other letter case).
    QCOMPARE(model.count(), 3);
    QCOMPARE(model.get(0), (QVariantMap{{"dirName", "Effects"}, {"scanPath", "/gone/Effects"}, {"isCheck", true}}));
    QCOMPARE(model.get(1), (QVariantMap{{"dirName", "Mine"}, {"scanPath", "/gone/Effects"}, {"isCheck", false}}));
}

void TestScanPathListModel::importEmptyListKeepsUserFolderOnly()
{
    QVERIFY(QDir().mkpath(systemFolder())); // never added to a saved list
    ScanPathListModel model;
    // The user folder does not exist yet, so nothing is added; once it is made, the same call
    // gives one row.
    model.importPaths({});
    QCOMPARE(model.count(), 0);
    QVERIFY(QDir().mkpath(userFolder()));
    model.importPaths({});
    QCOMPARE(model.count(), 1);
    QCOMPARE(model.get(0).value("scanPath").toString(), userFolder());
}

void TestScanPathListModel::exportRoundTrip()
{
    ScanPathListModel model;
    // The maps are compared key by key, so each entry carries all three keys. With no user folder
    // on disk, import adds no row of its own.
    const QVariantList saved{QVariantMap{{"dirName", "A"}, {"scanPath", "/a"}, {"isCheck", true}},
                             QVariantMap{{"dirName", "B"}, {"scanPath", "/b"}, {"isCheck", false}}};
    model.importPaths(saved);
    QCOMPARE(model.exportPaths(), saved);
}

void TestScanPathListModel::scanStateWithNothingChecked()
{
    ScanPathListModel model;
    model.addPath(m_dir.path());
    model.setPathChecked(0, false);
    QSignalSpy state(&model, &ScanPathListModel::scanStateChanged);
    // Must come before the call that warns; the test also fails if the warning never arrives.
    QTest::ignoreMessage(QtWarningMsg, "[ScanPathListModel] no checked scan paths");
    // Goes through the property by name, which also covers its declaration and write function; the
    // call further down uses the setter directly.
    model.setProperty("scanState", true);
    QVERIFY(!model.scanState());
    QCOMPARE(state.size(), 0);
    model.setScanState(false); // nothing runs: nothing happens
    QCOMPARE(state.size(), 0);
}

void TestScanPathListModel::openFolderDialogRemembersTheChoice()
{
    QDir(m_dir.path()).mkpath("chosen");
    ScanPathListModel model;
    QString startSeen;
    QString titleSeen;
    QString answer = m_dir.path() + "/chosen";
    // Takes the place of a real dialog. It captures by reference, so changing answer later changes
    // what the next call returns.
    model.setFolderChooser([&](const QString& start, const QString& title) {
        startSeen = start;
        titleSeen = title;
        return answer;
    });
    // The ConfigManager instance is shared, so a remembered folder is cleared first; with none,
    // the dialog starts at the fixed fallback path.
    ConfigManager::instance()->setLastVstDirectory(QString());
    model.openFolderDialog();
    QCOMPARE(startSeen, QStringLiteral("C:/Program Files/Common Files/VST3"));
    QCOMPARE(titleSeen, QStringLiteral("选择 VST 搜索目录"));
    QCOMPARE(model.count(), 1);
    QCOMPARE(ConfigManager::instance()->getLastVstDirectory(), answer);

    // A refused folder still becomes the start of the next dialog.
    answer = m_dir.path() + "/missing";
    model.openFolderDialog();
    QCOMPARE(startSeen, m_dir.path() + "/chosen");
    QCOMPARE(model.count(), 1);
    QCOMPARE(ConfigManager::instance()->getLastVstDirectory(), answer);
}

TB_TEST_MAIN(TestScanPathListModel)
#include "tst_scanpathlistmodel.moc"
