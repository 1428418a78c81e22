// The plug-in manager: the list offered for insertion rebuilt from the
// catalogue on a worker thread, the crash marker, check marks in both
// directions, removals, plug-ins added by file, two plug-ins of one file, and
// rebuilds that finish out of order, hang or outlive the manager.
#include "ConfigFolder.h"
#include "ConfigManager.h"
#include "TestMain.h"
#include "VstCatalogListModel.h"
#include "VstListBuilder.h"
#include "VstManage.h"
#include "VstProtocol.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// Builds an entry as the catalogue stores it. `isFavorite` is the check mark: the manager offers
// the entries that have it, so the default makes a checked plug-in.
QVariantMap catalogMap(const QString& path, const QString& name, bool favourite = true)
{
    return {{"vstFilePath", path}, {"vstName", name}, {"fileName", QFileInfo(path).fileName()},
            {"vendor", "ToneBench Test"}, {"format", "PBX"}, {"bitsType", 2}, {"isFavorite", favourite}};
}

QString markerPath()
{
    return ConfigFolder::root() + "/CrashVst.json";
}

// Replaces the whole marker, since the file is truncated on opening. A test writes it before
// initVstContainer(), which is where the manager reads it.
void writeMarker(const QByteArray& text)
{
    QDir().mkpath(ConfigFolder::root());
    QFile f(markerPath());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// A missing file and text that is not a JSON object both give an empty object.
QJsonObject readMarker()
{
    QFile f(markerPath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Held by an existence check: releases its semaphore when the last copy of
// the check goes, that is when every rebuild that had it has ended.
struct CheckGone
{
    // Tests copy this pointer out before they drop their token, so the semaphore outlives the
    // object that releases it. The token itself is shared, not copied, which makes the destructor
    // run once.
    std::shared_ptr<QSemaphore> gone = std::make_shared<QSemaphore>();
    ~CheckGone() { gone->release(); }
};

// Keeps the order of the list, so comparisons of names check the order as well.
QStringList names(const QList<VstInfo>& list)
{
    QStringList out;
    for (const VstInfo& v : list)
        out << v.vstName;
    return out;
}

} // namespace

class TestVstManage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void crashMarker_data();
    void crashMarker();
    void failedMarkSurvivesRebuildUntilRechecked();
    void buildFromCatalogue_data();
    void buildFromCatalogue();
    void checkAndUncheckThroughTheCatalogue();
    void openWindowsChoiceSurvivesDeviceReload();
    void pluginsOfOneFileAreKeptApart();
    void removeByPathOrKey();
    void addByFile();
    void syncCheckedHandOver();
    void popupsAndDeviceLoss();
    void deferredStart();
    void rootWindowAndDormantHosts();
    void outdatedRebuildIsDropped_data();
    void outdatedRebuildIsDropped();
    void managerDestroyedDuringRebuild();
    void managerGoesWhileARebuildHangs();

private:
    QString plugin(const QString& name);
    void saveCatalogue(const QVariantList& catalogue);
    // Made anew for each test by init(). The managers are locals of the tests and are gone before
    // cleanup() resets it.
    std::unique_ptr<ConfigManager> m_store;
    // One directory serves the whole run, so plug-in files made by one test are still there in the
    // next.
    QTemporaryDir m_dir;
};

void TestVstManage::init()
{
    // A marker or catalogue left by the test before would mark or offer plug-ins that this one
    // does not expect.
    QFile::remove(markerPath());
    QFile::remove(ConfigFolder::root() + "/PluginManagerConfig.json");
    QVERIFY(QDir().mkpath(ConfigFolder::root()));
    m_store = std::make_unique<ConfigManager>();
}

void TestVstManage::cleanup()
{
    m_store.reset();
}

QString TestVstManage::plugin(const QString& name)
{
    // QFile::copy does not overwrite. When an earlier test has already made the file, the copy
    // fails and the path still names a usable plug-in, so the result is not checked.
    const QString path = m_dir.path() + QLatin1Char('/') + name;
    QFile::copy(PBX_GAIN, path);
    return path;
}

void TestVstManage::saveCatalogue(const QVariantList& catalogue)
{
    // A rebuild works from this stored catalogue unless a registered catalogue window supplies its
    // own check marks.
    QVERIFY(m_store->savePluginManagerConfig({}, catalogue));
}

void TestVstManage::crashMarker_data()
{
    QTest::addColumn<QByteArray>("marker");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QByteArray>("afterwards"); // "" means: the file is as it was
    QTest::newRow("missing") << QByteArray() << false << QByteArray();
    QTest::newRow("not an object") << QByteArray("[1,2]") << false << QByteArray();
    // Blanks around the key and a difference in case must not hide the match. Afterwards the name
    // is blanked, so the crash is not charged again, while the stage stays.
    QTest::newRow("names the plug-in, other case")
        << QByteArray("{\"currentVst\":\" %PATH%|GAIN \",\"currentStage\":\"open\"}") << true
        << QByteArray("{\"currentStage\":\"open\",\"currentVst\":\"\"}");
    // An empty name marks nothing, but the file is still brought into shape: the missing stage is
    // added as an empty text and the unknown key is kept.
    QTest::newRow("names nothing, no stage")
        << QByteArray("{\"currentVst\":\"\",\"other\":1}") << false
        << QByteArray("{\"currentStage\":\"\",\"currentVst\":\"\",\"other\":1}");
}

void TestVstManage::crashMarker()
{
    QFETCH(QByteArray, marker);
    QFETCH(bool, failed);
    QFETCH(QByteArray, afterwards);
    const QString path = plugin("gain.pbx");
    saveCatalogue({catalogMap(path, "Gain"), catalogMap(plugin("other.pbx"), "Other")});
    // Upper-casing the path makes the marker differ in case from the catalogue entry it has to
    // match.
    if (!marker.isEmpty())
        writeMarker(marker.replace("%PATH%", path.toUpper().toUtf8()));
    VstManage manager(nullptr, m_store.get());
    QSignalSpy inited(&manager, &VstManage::vstListInited);
    // The message shows the path as the catalogue spells it, not the upper-case one from the
    // marker.
    if (failed)
        QTest::ignoreMessage(QtWarningMsg, qPrintable("[ToneBench:VstManage] Marking plugin as failed from marker file: \""
                                                      + path + "\""));
    manager.initVstContainer();
    // The list is built on a worker thread and handed back through the event loop, so the signal
    // has to be waited for.
    QTRY_COMPARE(inited.size(), 1);

    const QList<VstInfo> list = manager.getInitVstList();
    QCOMPARE(names(list), (QStringList{"Gain", "Other"}));
    QCOMPARE(list.at(0).vstState, failed ? -1 : 0);
    QCOMPARE(list.at(1).vstState, 0);
    // The state must reach the stored record as well as the offered list, since later rebuilds
    // take it from there.
    QCOMPARE(m_store->vst(path + "|Gain").vstState, failed ? -1 : 0);
    if (marker.isEmpty())
        QVERIFY(!QFile::exists(markerPath()));
    else if (afterwards.isEmpty())
        QCOMPARE(QFile(markerPath()).open(QIODevice::ReadOnly), true);
    else
        QCOMPARE(readMarker(), QJsonDocument::fromJson(afterwards).object());
}

void TestVstManage::failedMarkSurvivesRebuildUntilRechecked()
{
    const QString path = plugin("gain.pbx");
    const QVariantMap gain = catalogMap(path, "Gain");
    saveCatalogue({gain});
    writeMarker(QByteArray("{\"currentVst\":\"") + path.toUtf8() + "|Gain\"}");
    VstManage manager(nullptr, m_store.get());
    QSignalSpy inited(&manager, &VstManage::vstListInited);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Marking plugin as failed"));
    manager.initVstContainer();
    QTRY_COMPARE(inited.size(), 1);

    // The marker is empty now; the stored record still carries the mark.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Marking plugin as failed"));
    // This second rebuild has no name in the marker to go by, so a state of -1 after it can come
    // from the store alone.
    manager.initVstContainer();
    QTRY_COMPARE(inited.size(), 2);
    QCOMPARE(manager.getInitVstList().first().vstState, -1);

    // Unchecking deletes the stored record together with its failure, and checking again makes a
    // new one with state 0. That is how a user gives a failed plug-in another try.
    manager.setCatalogPluginChecked(gain, false);
    manager.setCatalogPluginChecked(gain, true);
    QCOMPARE(manager.getInitVstList().first().vstState, 0);
    QCOMPARE(m_store->vst(path + "|Gain").vstState, 0);
}

void TestVstManage::buildFromCatalogue_data()
{
    QTest::addColumn<QVariantList>("catalogue");
    QTest::addColumn<QString>("crashKey");
    QTest::addColumn<QStringList>("expected"); // name:state
    // "%DIR%" stands for the temporary directory, which the test function puts in before it
    // builds.
    const QString a = "%DIR%/a.pbx";
    // Path and name are trimmed before they form the key, so both entries share one key and the
    // first is kept.
    QTest::newRow("blanks around a name make no second entry")
        << QVariantList{catalogMap(a, "A"), catalogMap(" " + a + " ", "  A ")} << QString() << QStringList{"A:0"};
    QTest::newRow("empty name takes the file's base name")
        << QVariantList{catalogMap(a, "")} << QString() << QStringList{"a:0"};
    QTest::newRow("missing file is skipped")
        << QVariantList{catalogMap("%DIR%/gone.pbx", "Gone"), catalogMap(a, "A")} << QString() << QStringList{"A:0"};
    // The key matches whatever its case: the directory and file are in upper case here and the
    // name in lower case. A must stay at 0.
    QTest::newRow("crash key in other case")
        << QVariantList{catalogMap(a, "A"), catalogMap("%DIR%/b.pbx", "B")} << QString("%DIR%/B.PBX|b")
        << QStringList{"A:0", "B:-1"};
    QTest::newRow("stored failure stays")
        << QVariantList{catalogMap("%DIR%/failed.pbx", "Failed")} << QString() << QStringList{"Failed:-1"};
}

void TestVstManage::buildFromCatalogue()
{
    QFETCH(QVariantList, catalogue);
    QFETCH(QString, crashKey);
    QFETCH(QStringList, expected);
    for (const char* name : {"a.pbx", "b.pbx", "failed.pbx"})
        plugin(QString::fromLatin1(name));
    // toMap() returns a copy, so the changed map has to be assigned back to the element.
    for (QVariant& element : catalogue) {
        QVariantMap map = element.toMap();
        map.insert("vstFilePath", map.value("vstFilePath").toString().replace("%DIR%", m_dir.path()));
        element = map;
    }
    VstInfo stored;
    stored.vstFilePath = m_dir.path() + "/failed.pbx";
    stored.vstName = "Failed";
    stored.vstState = -1;
    // An index unlike the default of -1 shows below that the stored record is carried over, not
    // just its state.
    stored.vstIndex = 7;
    // The builder is called directly, without a manager or a thread. The existence check is passed
    // in, which is what lets the later tests slow it down or hold it.
    const QList<VstInfo> list = VstListBuilder::build(catalogue, VstListBuilder::byKey({stored}),
                                                      crashKey.replace("%DIR%", m_dir.path().toUpper()),
                                                      [](const QString& p) { return QFileInfo::exists(p); });
    QStringList got;
    for (const VstInfo& v : list)
        got << v.vstName + ":" + QString::number(v.vstState);
    QCOMPARE(got, expected);
    for (const VstInfo& v : list) {
        QCOMPARE(v.vstId, qint64(0));
        // The builder does not number its entries: a plug-in known to the store keeps its index,
        // here 7, and a new one has -1.
        QCOMPARE(v.vstIndex, v.vstName == "Failed" ? 7 : -1); // as it came
        QVERIFY(!v.vstFilePath.startsWith(' '));
    }
}

void TestVstManage::checkAndUncheckThroughTheCatalogue()
{
    const QString path = plugin("gain.pbx");
    const QVariantMap gain = catalogMap(path, "Gain", false);
    saveCatalogue({gain});
    VstCatalogListModel catalogue;
    catalogue.importPlugins({gain});
    VstManage manager(nullptr, m_store.get());
    manager.registerCatalogListModel(&catalogue);
    // This connection carries check marks from the catalogue to the manager. Registering the
    // catalogue serves the other direction, in which a removal clears the mark.
    connect(&catalogue, &VstCatalogListModel::pluginCheckedChanged, &manager, &VstManage::setCatalogPluginChecked);
    QSignalSpy updated(&manager, &VstManage::vstListUpdated);
    QSignalSpy removed(&manager, &VstManage::removeVst);
    QSignalSpy inited(&manager, &VstManage::vstListInited);

    // Ticking runs straight through the connection: the manager adds the plug-in, stores it and
    // announces it before setFavorite() returns.
    catalogue.setFavorite(0, true);
    QCOMPARE(updated.size(), 1);
    QCOMPARE(updated.first().first().value<VstInfo>().vstName, QStringLiteral("Gain"));
    QCOMPARE(names(manager.getInitVstList()), QStringList{"Gain"});
    QVERIFY(m_store->hasVst(path + "|Gain"));
    manager.addVstFromCatalogInfo(gain); // already listed
    manager.addVstFromCatalogInfo(catalogMap(m_dir.path() + "/gone.pbx", "Gone"));
    // Neither call has announced anything: the first plug-in is listed already and the second has
    // no file.
    QCOMPARE(updated.size(), 1);

    // Saved as checked, then removed from an insert list: the catalogue and
    // its file lose the mark, without a second announcement.
    saveCatalogue(catalogue.exportPlugins());
    // Created after the tick above, so it counts what the removal causes. An announcement here
    // would come back to the manager as another uncheck.
    QSignalSpy announced(&catalogue, &VstCatalogListModel::pluginCheckedChanged);
    manager.onRemoveVst(path, "Gain");
    QCOMPARE(removed.size(), 1);
    QCOMPARE(removed.first(), (QList<QVariant>{path, "Gain"}));
    // A removal announces the whole list through vstListInited, whereas an addition announces the
    // one new entry through vstListUpdated.
    QCOMPARE(inited.size(), 1);
    QVERIFY(manager.getInitVstList().isEmpty());
    QVERIFY(!m_store->hasVst(path + "|Gain"));
    QCOMPARE(catalogue.data(catalogue.index(0), VstCatalogListModel::IsFavoriteRole).toBool(), false);
    QCOMPARE(announced.size(), 0);
    const QVariantList saved = m_store->loadPluginManagerConfig().value("catalogPlugins").toList();
    QCOMPARE(saved.first().toMap().value("isFavorite").toBool(), false);
}

// The window saves its catalogue only when it hides. A device's
// configuration loaded while it is open rebuilds the offered list from the
// window's check marks: a fresh tick stays offered, a fresh untick stays gone.
void TestVstManage::openWindowsChoiceSurvivesDeviceReload()
{
    const QString gain = plugin("gain.pbx");
    const QString other = plugin("other.pbx");
    // The stored catalogue keeps Gain unchecked for the whole test, so Gain can survive a reload
    // only through the marks in the open window.
    saveCatalogue({catalogMap(gain, "Gain", false), catalogMap(other, "Other", true)});
    VstCatalogListModel catalogue;
    catalogue.importPlugins(m_store->loadPluginManagerConfig().value("catalogPlugins").toList());
    VstManage manager(nullptr, m_store.get());
    manager.registerCatalogListModel(&catalogue);
    connect(&catalogue, &VstCatalogListModel::pluginCheckedChanged, &manager, &VstManage::setCatalogPluginChecked);
    // Brings the manager's list in line with the window before the spy exists, so the announcement
    // of this step is not counted.
    manager.syncCheckedCatalogPlugins(catalogue.exportCheckedPlugins());
    QSignalSpy inited(&manager, &VstManage::vstListInited);
    // Rows are looked up by name, so the test does not depend on the order in which the catalogue
    // shows them. A name not found gives -1.
    auto rowOf = [&](const QString& name) {
        for (int row = 0; row < catalogue.rowCount(); ++row) {
            if (catalogue.get(row).value("vstName") == name)
                return row;
        }
        return -1;
    };

    catalogue.setFavorite(rowOf("Gain"), true);
    // A tick appends to the end of the list. The rebuild below puts the entries into catalogue
    // order, Gain first, which shows that it has really run.
    QCOMPARE(names(manager.getInitVstList()), (QStringList{"Other", "Gain"}));
    m_store->loadConfig("KT40 Live");
    QTRY_COMPARE(inited.size(), 1);
    QCOMPARE(names(manager.getInitVstList()), (QStringList{"Gain", "Other"}));
    QVERIFY(m_store->hasVst(gain + "|Gain"));

    catalogue.setFavorite(rowOf("Other"), false);
    m_store->loadConfig("KT40 Lite");
    QTRY_COMPARE(inited.size(), 3); // the removal, then the rebuild
    QCOMPARE(names(manager.getInitVstList()), QStringList{"Gain"});
}

void TestVstManage::pluginsOfOneFileAreKeptApart()
{
    const QString path = m_dir.path() + "/multi.pbx";
    QFile::copy(PBX_MULTI, path);
    const QVariantMap a = catalogMap(path, "Multi A");
    const QVariantMap b = catalogMap(path, "Multi B");
    VstManage manager(nullptr, m_store.get());
    // Both plug-ins have the same path, so the name in the key "path|name" is what separates them
    // in the list and in the store.
    manager.setCatalogPluginChecked(a, true);
    manager.setCatalogPluginChecked(b, true);
    QCOMPARE(names(manager.getInitVstList()), (QStringList{"Multi A", "Multi B"}));
    QCOMPARE(m_store->getVstList().size(), 2);

    // The crash marker names one of the two: only that one fails.
    saveCatalogue({a, b});
    writeMarker(QByteArray("{\"currentVst\":\"") + path.toUtf8() + "|Multi B\"}");
    QSignalSpy inited(&manager, &VstManage::vstListInited);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Marking plugin as failed"));
    manager.initVstContainer();
    QTRY_COMPARE(inited.size(), 1);
    QCOMPARE(manager.getInitVstList().at(0).vstState, 0);
    QCOMPARE(manager.getInitVstList().at(1).vstState, -1);
    QCOMPARE(m_store->vst(path + "|Multi A").vstState, 0);
    QCOMPARE(m_store->vst(path + "|Multi B").vstState, -1);

    // Unchecking one leaves the other in the list and in the store.
    manager.setCatalogPluginChecked(a, false);
    QCOMPARE(names(manager.getInitVstList()), QStringList{"Multi B"});
    QCOMPARE(names(m_store->getVstList()), QStringList{"Multi B"});
    // B keeps its failure: taking out the other plug-in of the file must not touch its record.
    QCOMPARE(m_store->vst(path + "|Multi B").vstState, -1);
}

void TestVstManage::removeByPathOrKey()
{
    VstManage manager(nullptr, m_store.get());
    const QString a = plugin("a.pbx");
    const QString b = plugin("b.pbx");
    const QString c = plugin("c.pbx");
    // The entries get the indexes 0 to 3 in this order. A and A2 share a file, which puts a
    // removal by path alone to the test.
    for (const auto& [path, name] : {std::pair{a, "A"}, {b, "B"}, {c, "C"}, {a, "A2"}})
        manager.setCatalogPluginChecked(catalogMap(path, QString::fromLatin1(name)), true);
    QSignalSpy removed(&manager, &VstManage::removeVst);

    manager.onRemoveVst(a.toUpper()); // no name: the first entry of that path, any case
    QCOMPARE(names(manager.getInitVstList()), (QStringList{"B", "C", "A2"}));
    // C was third and is second now that A has gone. The lookup by key finds the right entry only
    // if the key index was renumbered after that removal. The blanks around the name are trimmed.
    manager.onRemoveVst(c, " C "); // by key after the renumbering
    QCOMPARE(names(manager.getInitVstList()), (QStringList{"B", "A2"}));
    manager.onRemoveVst(a.toUpper(), "a2"); // no key matches: path and name ignoring case
    QCOMPARE(names(manager.getInitVstList()), QStringList{"B"});
    // Entries keep the index they were given; only the key index is renumbered.
    QCOMPARE(manager.getInitVstList().first().vstIndex, 1);
    QTest::ignoreMessage(QtDebugMsg, qPrintable("[ToneBench:VstManage] onRemoveVst is no exist--  \"" + c + "\""));
    manager.onRemoveVst(c, "C");
    manager.onRemoveVst("  ");
    // The signals are those for A, C and A2. Removing C a second time and passing a blank path
    // leave the list alone and announce nothing.
    QCOMPARE(removed.size(), 3);
    QCOMPARE(names(m_store->getVstList()), QStringList{"B"});
}

void TestVstManage::addByFile()
{
    VstManage manager(nullptr, m_store.get());
    const QString a = plugin("a.pbx");
    const QString b = plugin("b.pbx");
    QSignalSpy updated(&manager, &VstManage::vstListUpdated);
    QTest::ignoreMessage(QtWarningMsg, qPrintable("[ToneBench:VstManage] File does not exist: \"" + m_dir.path() + "/gone.pbx\""));
    // Four requests give two additions: the second spelling of a.pbx is the same file once
    // trimmed, and gone.pbx does not exist. The additions are made within the call.
    manager.enqueueValidationRequests({a, " " + a + " ", m_dir.path() + "/gone.pbx", b});
    QCOMPARE(updated.size(), 2);
    manager.enqueueValidationRequests({b});
    QCOMPARE(updated.size(), 2);
    const VstInfo first = manager.getInitVstList().first();
    // A plug-in added by file has no catalogue entry to name it, so it takes the base name of its
    // file.
    QCOMPARE(first.vstName, QStringLiteral("a"));
    QCOMPARE(first.fileName, QStringLiteral("a.pbx"));
    QCOMPARE(first.vstIndex, 0);
    QVERIFY(m_store->hasVst(a + "|a"));
}

void TestVstManage::syncCheckedHandOver()
{
    VstManage manager(nullptr, m_store.get());
    const QString a = plugin("a.pbx");
    const QString b = plugin("b.pbx");
    manager.setCatalogPluginChecked(catalogMap(a, "A"), true);
    QSignalSpy inited(&manager, &VstManage::vstListInited);
    // The handed-over list replaces the offered one instead of being merged into it: A is dropped
    // from list and store, Gone is skipped for want of a file, and one announcement covers the
    // whole change.
    manager.syncCheckedCatalogPlugins({catalogMap(b, "B"), catalogMap(m_dir.path() + "/gone.pbx", "Gone")});
    QCOMPARE(inited.size(), 1);
    QCOMPARE(names(manager.getInitVstList()), QStringList{"B"});
    QCOMPARE(names(m_store->getVstList()), QStringList{"B"});
}

void TestVstManage::popupsAndDeviceLoss()
{
    VstManage manager(nullptr, m_store.get());
    QSignalSpy close(&manager, &VstManage::closeAllVstPopupsRequested);
    manager.closeAllVstPopups("In 1");
    manager.onConnectDeviceChanged("KT40 Live");
    manager.onConnectDeviceChanged(QString());
    // Connecting a device closes nothing. Losing it, told by an empty name, asks for the popups to
    // close with an empty channel, which names no single one.
    QCOMPARE(close.size(), 2);
    QCOMPARE(close.at(0).first().toString(), QStringLiteral("In 1"));
    QCOMPARE(close.at(1).first().toString(), QString());
}

void TestVstManage::deferredStart()
{
    const QString path = plugin("gain.pbx");
    saveCatalogue({catalogMap(path, "Gain"), catalogMap(plugin("x.pbx"), "Unchecked", false)});
    VstManage manager(nullptr, m_store.get());
    QSignalSpy ready(&manager, &VstManage::hostPoolReady);
    QSignalSpy inited(&manager, &VstManage::vstListInited);
    manager.startDeferredInitialization();
    // The pool is reported ready within the call itself, before the event loop has had a turn.
    QCOMPARE(ready.size(), 1);
    QCOMPARE(inited.size(), 0); // on the next turn, then on the worker thread
    QTRY_COMPARE(inited.size(), 1);
    // The signal carries the finished list too, and the entry without a check mark is not in it.
    QCOMPARE(names(inited.first().first().value<QList<VstInfo>>()), QStringList{"Gain"});

    // Every load of a device's configuration rebuilds it.
    m_store->loadConfig("KT40 Live");
    QTRY_COMPARE(inited.size(), 2);
}

void TestVstManage::rootWindowAndDormantHosts()
{
    VstManage manager(nullptr, m_store.get());
    QObject notAWindow;
    // An object that is not a window must be taken without harm and give no window id.
    manager.setRootObj(&notAWindow);
    QCOMPARE(manager.getParentWid(), WId(0));
    auto* window = new QWindow;
    manager.setRootObj(window);
    QCOMPARE(manager.rootWindow(), window);
    QVERIFY(manager.getParentWid() != 0);
    // The manager does not own the window, so it has to notice that it was deleted rather than
    // keep a dangling pointer.
    delete window;
    QCOMPARE(manager.rootWindow(), nullptr);
    QCOMPARE(manager.proxyForChannel("In 1"), nullptr);
    // Both calls are made with no host present and no window, and have to return quietly.
    manager.reloadAllHostsScanList();
    manager.closeVstEditorHost();
}

void TestVstManage::outdatedRebuildIsDropped_data()
{
    QTest::addColumn<int>("held");
    QTest::newRow("one held") << 1;
    // As many as a pool of one thread per core runs at once: the newest must
    // not wait for a free one.
    QTest::newRow("one held per core") << QThread::idealThreadCount();
}

void TestVstManage::outdatedRebuildIsDropped()
{
    QFETCH(int, held);
    const QString a = plugin("a.pbx");
    const QString b = plugin("b.pbx");
    // The check below holds these by value, because a held rebuild on its worker thread may still
    // use them after this function has returned.
    auto gate = std::make_shared<QSemaphore>();
    auto waiting = std::make_shared<std::atomic<int>>(0);
    auto token = std::make_shared<CheckGone>();
    const std::shared_ptr<QSemaphore> ended = token->gone;
    // Declared ahead of the guard that opens the gate, so on leaving the test the held rebuilds
    // are let go before the manager is destroyed.
    VstManage manager(nullptr, m_store.get());
    // Lets the held rebuilds go even when a check below fails.
    const auto open = qScopeGuard([gate, held] { gate->release(held); });
    // The older rebuilds are held in their existence check of a.pbx.
    manager.setPathExistsCheck([gate, waiting, token, a](const QString& path) {
        if (path == a) {
            ++*waiting;
            gate->acquire();
        }
        return QFileInfo::exists(path);
    });
    // From here on the token lives in the copies of the check alone, those of the manager and of
    // the rebuilds.
    token.reset();
    QSignalSpy inited(&manager, &VstManage::vstListInited);
    saveCatalogue({catalogMap(a, "A")});
    for (int i = 1; i <= held; ++i) {
        manager.initVstContainer();
        // Waits until this rebuild really sits in its check before starting the next, so that
        // `held` threads are blocked at the same time.
        QTRY_COMPARE(waiting->load(), i);
    }
    saveCatalogue({catalogMap(b, "B")});
    manager.initVstContainer();
    // The newest rebuild finishes while the older ones are still held: b.pbx does not wait at the
    // gate.
    QTRY_COMPARE(inited.size(), 1);
    QCOMPARE(names(manager.getInitVstList()), QStringList{"B"});

    // A new check makes the manager give up its copy of the old one. Without this the token would
    // stay alive and the wait below would time out.
    manager.setPathExistsCheck([](const QString& path) { return QFileInfo::exists(path); });
    gate->release(held);
    // The main thread blocks here without running events, so anything the old rebuilds posted is
    // still queued and is delivered by the next line.
    QVERIFY(ended->tryAcquire(1, 10000));
    QCoreApplication::processEvents(); // whatever they posted
    QCOMPARE(inited.size(), 1);
    QCOMPARE(names(manager.getInitVstList()), QStringList{"B"});
}

void TestVstManage::managerDestroyedDuringRebuild()
{
    QList<QVariant> catalogue;
    // With 50 ms for each of the 20 files a full rebuild takes about a second, which leaves ample
    // time to destroy the manager in the middle of it.
    for (int i = 0; i < 20; ++i)
        catalogue << catalogMap(plugin(QStringLiteral("p%1.pbx").arg(i)), QStringLiteral("P%1").arg(i));
    saveCatalogue(catalogue);
    auto checks = std::make_shared<std::atomic<int>>(0);
    {
        VstManage manager(nullptr, m_store.get());
        // A slow disk: each check takes a while.
        manager.setPathExistsCheck([checks](const QString& path) {
            ++*checks;
            QThread::msleep(50);
            return QFileInfo::exists(path);
        });
        manager.initVstContainer();
        // The manager must not go before the rebuild has started, or the test would show nothing.
        QTRY_VERIFY(checks->load() > 0);
    } // gone while its rebuild runs: the rebuild gives up, nothing is posted to it
    QCoreApplication::processEvents();
    QTest::qWait(100);
    // A count of 20 would mean that the rebuild had gone through the whole catalogue instead of
    // giving up.
    QVERIFY(checks->load() < 20);
}

// A plug-in file on a hung disk: the manager goes at once all the same, and
// the rebuild, let go later, stops at its next check and posts nothing.
void TestVstManage::managerGoesWhileARebuildHangs()
{
    const QString a = plugin("a.pbx");
    const QString b = plugin("b.pbx");
    saveCatalogue({catalogMap(a, "A"), catalogMap(b, "B")});
    auto gate = std::make_shared<QSemaphore>();
    auto checked = std::make_shared<QStringList>();
    auto token = std::make_shared<CheckGone>();
    const std::shared_ptr<QSemaphore> ended = token->gone;
    // Should the destructor wait for the rebuild, this lets it go after a
    // generous while, so that the test fails rather than hangs.
    QSemaphore destroyed;
    // Written by the watchdog and read by the test thread, hence atomic.
    std::atomic<bool> forced{false};
    std::thread watchdog([&] {
        // Woken early when the manager has gone in time; after 20 seconds it opens the gate itself
        // and records that it had to.
        if (destroyed.tryAcquire(1, 20000))
            return;
        forced = true;
        gate->release();
    });
    // A std::thread that is destroyed while joinable ends the program, so the join must happen on
    // early returns too. Releasing `destroyed` first keeps that join from lasting the full 20
    // seconds.
    const auto join = qScopeGuard([&] {
        destroyed.release();
        watchdog.join();
        gate->release();
    });
    {
        VstManage manager(nullptr, m_store.get());
        auto waiting = std::make_shared<QSemaphore>();
        manager.setPathExistsCheck([gate, waiting, checked, token, a](const QString& path) {
            *checked << path; // one rebuild: one thread
            if (path == a) {
                waiting->release();
                gate->acquire();
            }
            return QFileInfo::exists(path);
        });
        // The check given to the manager now holds the last references, so `ended` is released
        // once the manager and the rebuild have both let go of it.
        token.reset();
        manager.initVstContainer();
        // Blocking the test thread is fine here, since the check runs on the worker. Past this
        // line the rebuild is known to hang in a.pbx.
        QVERIFY(waiting->tryAcquire(1, 10000));
    }
    // Reached after the manager's destructor has returned. If that had waited for the rebuild, the
    // watchdog would have set `forced` by now.
    destroyed.release();
    QVERIFY(!forced);

    gate->release();
    QVERIFY(ended->tryAcquire(1, 10000));
    // The rebuild has ended by now, so the list can be read without a lock. b.pbx would follow
    // a.pbx in it if the rebuild had gone on after the manager was destroyed.
    QCOMPARE(*checked, QStringList{a});
    QCoreApplication::processEvents(); // nothing was posted to the manager gone
}

TB_TEST_MAIN(TestVstManage)
#include "tst_vstmanage.moc"
