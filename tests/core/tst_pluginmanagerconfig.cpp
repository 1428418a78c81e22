/*
 * Checks how ConfigManager reads and writes PluginManagerConfig.json, how it merges a device's VST
 * state file into its channels, and how PluginManagerFile converts single parts of the JSON. Each
 * test starts from a reset config folder, runs loads or saves, and compares the file on disk, the
 * returned maps or the channels in memory. Saves that should succeed come after a file has been
 * written to the folder or pluginManagerConfigPath has been called; with neither, a save is
 * expected to fail.
 */
#include "ConfigManager.h"
#include "ConfigTestUtil.h"
#include "PluginManagerFile.h"
#include "TestMain.h"

#include <QJsonArray>
#include <QSignalSpy>

using namespace cfgtest;

namespace {
QString managerPath()
{
    return ConfigFolder::root() + QStringLiteral("/PluginManagerConfig.json");
}

// The keys are the member names used in the file, so the same map serves as input for a save and
// as the expected result of a load.
QVariantMap scanFolder(const QString& path, const QString& dir = QStringLiteral("d"), bool check = true)
{
    return QVariantMap{{"scanPath", path}, {"dirName", dir}, {"isCheck", check}};
}

// bitsType and isFavorite differ from 0 and false, so a member lost on the way cannot pass for a
// default value.
QVariantMap catalogEntry(const QString& path, const QString& name)
{
    return QVariantMap{{"vstFilePath", path}, {"vstName", name}, {"fileName", "f.pbx"}, {"vendor", "V"},
                       {"format", "PBX"}, {"bitsType", 2}, {"isFavorite", true}};
}

// An element that is no object, or lacks the key, adds an empty string. The list therefore always
// has as many entries as the array, and a bad element shows up in the comparison.
QStringList member(const QJsonArray& array, const char* key)
{
    QStringList out;
    for (const QJsonValue& v : array)
        out << v.toObject().value(QLatin1String(key)).toString();
    return out;
}
} // namespace

class TestPluginManagerConfig : public QObject
{
    Q_OBJECT
private slots:
    void init() { resetConfigFolder(); }

    void writersKeepMembersTheyDoNotOwn();
    void scanFolderFilter();
    void catalogueDeduplication();
    void orderMapsWrittenOnlyWithFullKeys();
    void favoritesWrittenOncePerKey();
    void orderMapsRead_data();
    void orderMapsRead();
    void loadRoundTrip();
    void loadTolerance_data();
    void loadTolerance();
    void savingWithoutConfigFolderFails();
    void corruptFileIsSetAsideBeforeRewrite();
    void vstStateMerge();
    void vstStateLeavesListsWithoutKeys();
    void vstStateFailuresAreLogged_data();
    void vstStateFailuresAreLogged();
};

void TestPluginManagerConfig::writersKeepMembersTheyDoNotOwn()
{
    // Neither writer tested here owns "vsts" or "foo". Both must read the existing file and
    // replace only their own members, or these two would vanish.
    const QJsonArray legacy{QJsonObject{{"vstFilePath", "/old"}, {"vstName", "Old"}}};
    writeJson(managerPath(), QJsonObject{{"vsts", legacy}, {"foo", 1}});
    ConfigManager store;
    QVERIFY(store.savePluginManagerConfig({scanFolder("/a")}, {catalogEntry("/p/a.pbx", "A")}));
    QJsonObject file = readJson(managerPath());
    QCOMPARE(file.value("vsts").toArray(), legacy);
    QCOMPARE(file.value("foo").toInt(), 1);
    QCOMPARE(file.value("scanPaths").toArray().size(), 1);

    // Saving a device writes to the same file by another route, so everything is checked a second
    // time after it.
    QVERIFY(store.loadConfig(QStringLiteral("KT40 Live")));
    QVERIFY(store.saveConfig(QString()));
    file = readJson(managerPath());
    QCOMPARE(file.value("vsts").toArray(), legacy);
    QCOMPARE(file.value("foo").toInt(), 1);
    QCOMPARE(file.value("scanPaths").toArray().size(), 1); // the plug-in half leaves the window's members
    QCOMPARE(file.value("catalogPlugins").toArray().size(), 1);
}

void TestPluginManagerConfig::scanFolderFilter()
{
    ConfigManager store;
    // The path is not used; the call prepares the save, which savingWithoutConfigFolderFails shows
    // returning false without it.
    store.pluginManagerConfigPath();
    // Five folders go in and three come out. " /a " is trimmed to "/a" and its duplicate stays,
    // the blank path and the one containing a null character are dropped, and the entry with only
    // a scanPath is kept.
    QVERIFY(store.savePluginManagerConfig(
        {scanFolder(" /a "), scanFolder("/a"), scanFolder("  "), scanFolder(QString("/b") + QChar(0) + "x"),
         QVariantMap{{"scanPath", "/c"}}},
        {}));
    const QJsonArray written = readJson(managerPath()).value("scanPaths").toArray();
    QCOMPARE(member(written, "scanPath"), (QStringList{"/a", "/a", "/c"}));
    // The default of true makes a missing member fail: isCheck must be written as false even when
    // the input has none.
    QCOMPARE(written.at(2).toObject().value("isCheck").toBool(true), false);
    QCOMPARE(written.at(0).toObject().value("dirName").toString(), QStringLiteral("d"));
}

void TestPluginManagerConfig::catalogueDeduplication()
{
    ConfigManager store;
    store.pluginManagerConfigPath();
    // Entries count as equal when both path and name match after trimming. The second repeats the
    // first, "A2" shares the path but not the name and stays, and the entry without a path is
    // dropped, leaving two of four.
    QVERIFY(store.savePluginManagerConfig({}, {catalogEntry(" /p/a.pbx ", "A"), catalogEntry("/p/a.pbx", "A"),
                                               catalogEntry("/p/a.pbx", "A2"), catalogEntry("", "Nameless path")}));
    const QJsonArray written = readJson(managerPath()).value("catalogPlugins").toArray();
    QCOMPARE(member(written, "vstName"), (QStringList{"A", "A2"}));
    QCOMPARE(written.first().toObject().value("vstFilePath").toString(), QStringLiteral("/p/a.pbx"));
    QCOMPARE(written.first().toObject().value("bitsType").toInt(), 2);
    QCOMPARE(written.first().toObject().value("isFavorite").toBool(), true);
}

void TestPluginManagerConfig::orderMapsWrittenOnlyWithFullKeys()
{
    PluginManagerFile::OrderMaps maps;
    // A full key joins path and name with a bar, as in "/p|n". "/q" has no name part and is left
    // out of "In 1".
    maps.insert(QStringLiteral("In 1"), {{QStringLiteral("/p|n"), 0}, {QStringLiteral("/q"), 1}});
    // Its only key is incomplete, so the channel would be empty and must not be written at all.
    maps.insert(QStringLiteral("In 2"), {{QStringLiteral("/q"), 0}});
    // The key is complete here, but a blank channel name drops the whole map.
    maps.insert(QStringLiteral("  "), {{QStringLiteral("/p|n"), 0}});
    const QJsonObject out = PluginManagerFile::vstIndexMapsToJson(maps);
    QCOMPARE(out.keys(), QStringList{"In 1"});
    const QJsonArray entries = out.value("In 1").toArray();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().toObject().value("vstKey").toString(), QStringLiteral("/p|n"));
    // The default of -1 keeps a missing vstIndex from passing as position 0.
    QCOMPARE(entries.first().toObject().value("vstIndex").toInt(-1), 0);
}

void TestPluginManagerConfig::favoritesWrittenOncePerKey()
{
    VstInfo a;
    a.vstFilePath = QStringLiteral(" /p/a.pbx ");
    a.vstName = QStringLiteral("A");
    // Differs from the first entry only in the blanks around the path, so trimming has to come
    // before the comparison of keys.
    VstInfo dup = a;
    dup.vstFilePath = QStringLiteral("/p/a.pbx");
    VstInfo blank;
    blank.vstFilePath = QStringLiteral("  ");
    const QJsonArray out = PluginManagerFile::vstListToJson({a, dup, blank});
    QCOMPARE(out.size(), 1);
    QCOMPARE(out.first().toObject().value("vstFilePath").toString(), QStringLiteral("/p/a.pbx"));
    // No vstId was assigned above, yet the member must be present and be a string.
    QVERIFY(out.first().toObject().value("vstId").isString());
}

// Each row is read with a name known for "/q" only. positions holds the index for the key at the
// same place in keys, and an empty keys list means that not even the channel may appear in the
// result.
void TestPluginManagerConfig::orderMapsRead_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QList<int>>("positions");
    // Blanks around the channel name and around the key are both removed.
    QTest::newRow("array form") << QByteArray(R"({" In 1 ":[{"vstKey":" /p|n ","vstIndex":3}]})")
                                << QStringList{"/p|n"} << QList<int>{3};
    // The path "/q" is looked up among the collected names and becomes the full key "/q|Q".
    QTest::newRow("array, path completed") << QByteArray(R"({"In 1":[{"vstFilePath":"/q","vstIndex":2}]})")
                                           << QStringList{"/q|Q"} << QList<int>{2};
    QTest::newRow("array, path without name") << QByteArray(R"({"In 1":[{"vstFilePath":"/r","vstIndex":2}]})")
                                              << QStringList{} << QList<int>{};
    // In the array form a vstKey must already be complete. The name of "/q" is known, but it is
    // filled in only for vstFilePath here, or for a bare path in the object form below.
    QTest::newRow("array, bare key dropped") << QByteArray(R"({"In 1":[{"vstKey":"/q","vstIndex":2}]})")
                                             << QStringList{} << QList<int>{};
    // An entry without an index is kept at position 0 rather than dropped.
    QTest::newRow("array, index missing") << QByteArray(R"({"In 1":[{"vstKey":"/p|n"}]})") << QStringList{"/p|n"}
                                          << QList<int>{0};
    QTest::newRow("object form, bare path named") << QByteArray(R"({"In 1":{"/q":1}})") << QStringList{"/q|Q"}
                                                  << QList<int>{1};
    QTest::newRow("object form, unnamed path") << QByteArray(R"({"In 1":{"/r":1}})") << QStringList{}
                                               << QList<int>{};
    // A position that is not a number also counts as 0.
    QTest::newRow("object form, full key") << QByteArray(R"({"In 1":{"/p|n":"x"}})") << QStringList{"/p|n"}
                                           << QList<int>{0};
    // Both entries have the same key, so the index 4 replaces the 1 and one entry remains.
    QTest::newRow("later entry wins") << QByteArray(R"({"In 1":[{"vstKey":"/p|n","vstIndex":1},{"vstKey":"/p|n","vstIndex":4}]})")
                                      << QStringList{"/p|n"} << QList<int>{4};
}

void TestPluginManagerConfig::orderMapsRead()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, keys);
    QFETCH(QList<int>, positions);
    PluginManagerFile::NameMap names;
    // The blanks around "/q" and "Q" must be trimmed for the lookup to work. The name of "/r" is
    // blank, so that path stays without a name and cannot be completed.
    PluginManagerFile::collectVstNameMap(QJsonArray{QJsonObject{{"vstFilePath", " /q "}, {"vstName", " Q "}},
                                                    QJsonObject{{"vstFilePath", "/r"}, {"vstName", "  "}}},
                                         names);
    const PluginManagerFile::OrderMaps maps = PluginManagerFile::vstIndexMapsFromJson(parse(json), names);
    if (keys.isEmpty()) {
        QVERIFY(maps.isEmpty());
        return;
    }
    QCOMPARE(maps.keys(), QStringList{"In 1"});
    const QHash<QString, int> order = maps.value("In 1");
    QCOMPARE(order.size(), keys.size());
    // A missing key yields -99, which no row expects, so it cannot be mistaken for position 0.
    for (int i = 0; i < keys.size(); ++i)
        QCOMPARE(order.value(keys.at(i), -99), positions.at(i));
}

void TestPluginManagerConfig::loadRoundTrip()
{
    ConfigManager store;
    store.pluginManagerConfigPath();
    QVERIFY(store.savePluginManagerConfig({scanFolder("/a", "A", true), scanFolder("/b", "B", false)},
                                          {catalogEntry("/p/a.pbx", "A")}));
    const QVariantMap loaded = store.loadPluginManagerConfig();
    const QVariantList scans = loaded.value("scanPaths").toList();
    QCOMPARE(scans.size(), 2);
    // Compares the whole map, so a loaded folder must have exactly these three members; an extra
    // one added by the loader fails here.
    QCOMPARE(scans.at(0).toMap(), scanFolder("/a", "A", true));
    QCOMPARE(scans.at(1).toMap().value("isCheck").toBool(), false);
    const QVariantList catalog = loaded.value("catalogPlugins").toList();
    QCOMPARE(catalog.size(), 1);
    const QVariantMap entry = catalog.first().toMap();
    // A plain conversion of a JSON number to QVariant does not give an int, so the loader has to
    // set the type itself.
    QCOMPARE(entry.value("bitsType").typeId(), QMetaType::Int);
    QCOMPARE(entry.value("bitsType").toInt(), 2);
    QCOMPARE(entry.value("isFavorite").typeId(), QMetaType::Bool);
    QCOMPARE(entry.value("vendor").toString(), QStringLiteral("V"));
}

void TestPluginManagerConfig::loadTolerance_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("scans");
    QTest::addColumn<int>("catalog");
    // An empty array stands for no file at all: loadTolerance then writes nothing.
    QTest::newRow("missing") << QByteArray() << 0 << 0;
    QTest::newRow("not json") << QByteArray("{{") << 0 << 0;
    QTest::newRow("wrong shapes") << QByteArray(R"({"scanPaths":{},"catalogPlugins":"x"})") << 0 << 0;
    // Of the scan folders, the number and the blank path are skipped while both "/a" entries stay,
    // which gives 2. In the catalogue "n" and " n" are the same after trimming and the entry
    // without a path is skipped, which gives 1.
    QTest::newRow("bad elements skipped")
        << QByteArray(R"({"scanPaths":[1,{"scanPath":"  "},{"scanPath":"/a"},{"scanPath":"/a"}],)"
                      R"("catalogPlugins":[{"vstFilePath":"/p","vstName":"n","bitsType":"2"},{"vstFilePath":"/p","vstName":" n"},{"vstName":"x"}]})")
        << 2 << 1;
}

void TestPluginManagerConfig::loadTolerance()
{
    QFETCH(QByteArray, file);
    QFETCH(int, scans);
    QFETCH(int, catalog);
    if (!file.isEmpty())
        writeText(managerPath(), file);
    ConfigManager store;
    const QVariantMap loaded = store.loadPluginManagerConfig();
    // Both lists must be present even when the file is missing or unreadable, so callers can use
    // them without a check.
    QVERIFY(loaded.contains("scanPaths"));
    QVERIFY(loaded.contains("catalogPlugins"));
    QCOMPARE(loaded.value("scanPaths").toList().size(), scans);
    QCOMPARE(loaded.value("catalogPlugins").toList().size(), catalog);
    if (catalog == 1) // a text of digits is not a number
        QCOMPARE(loaded.value("catalogPlugins").toList().first().toMap().value("bitsType").toInt(), 0);
}

void TestPluginManagerConfig::savingWithoutConfigFolderFails()
{
    ConfigManager store;
    QVERIFY(!store.savePluginManagerConfig({scanFolder("/a")}, {}));
    // The failed save must not create the folder as a side effect either.
    QVERIFY(!QDir(ConfigFolder::root()).exists());
}

void TestPluginManagerConfig::corruptFileIsSetAsideBeforeRewrite()
{
    // The text breaks off inside the second array, so it does not parse as a whole, although the
    // first list looks complete.
    const QByteArray corrupt = R"({"scanPaths":[{"scanPath":"/precious"}], "catalogPlugins": [)";
    writeText(managerPath(), corrupt);
    ConfigManager store;
    QVERIFY(store.savePluginManagerConfig({scanFolder("/new")}, {}));
    // Nothing is rescued from the broken file: "/precious" must not appear beside the new folder,
    // only in the copy set aside.
    QCOMPARE(member(readJson(managerPath()).value("scanPaths").toArray(), "scanPath"), QStringList{"/new"});
    const QStringList aside = setAsideCopies(managerPath());
    QCOMPARE(aside.size(), 1);
    QCOMPARE(readText(ConfigFolder::root() + "/" + aside.first()), corrupt);

    // The plug-in half of a device save does the same.
    writeText(managerPath(), corrupt);
    QVERIFY(store.loadConfig(QStringLiteral("KT40 Live")));
    QVERIFY(store.saveConfig(QString()));
    // The second copy must get a name of its own; reusing the first name would leave one copy and
    // lose the earlier content.
    QCOMPARE(setAsideCopies(managerPath()).size(), 2);
    // Shows that the device save really wrote its own members after moving the broken file away.
    QVERIFY(readJson(managerPath()).contains("favoriteVst"));
}

void TestPluginManagerConfig::vstStateMerge()
{
    ConfigManager store;
    QVERIFY(store.loadConfig(QStringLiteral("KT40 Live")));
    AudioChannelInfo in1;
    in1.channelName = QStringLiteral("In 1");
    in1.streamGain = 33;
    // This list must be replaced by the one from the state file, while the gain of 33 has to
    // survive the merge.
    in1.vstPlugsList = {QStringLiteral("/old|O")};
    store.setChannel(QStringLiteral("In 1"), in1);
    // " In 1 " must match the existing channel after trimming; its 5 is skipped and the repeated
    // key kept. "Fx 3" is unknown and gets created, the blank name is ignored, and "In 2" holds no
    // array, so no channel may come of it.
    writeText(store.vstStateConfigPath(QStringLiteral("KT40 Live")),
              R"({"channels":{" In 1 ":["/k1|n", 5, "/k1|n"],"Fx 3":["/k2|n"],"  ":["/k3|n"],"In 2":"x"},"other":1})");
    QSignalSpy changed(&store, &ConfigManager::changed);
    // Must be registered before the load. Qt Test fails the test if the message does not appear,
    // so this also checks the counts of one merged and one created channel.
    QTest::ignoreMessage(QtDebugMsg,
                         "[ConfigManager] loadVstStateConfig: merged VST state for 1 channels, created 1 new channels");
    // The blanks around the device name must not lead to a different file.
    store.loadVstStateConfig(QStringLiteral(" KT40 Live "));
    // Merging the state file is not reported as a change of the configuration.
    QCOMPARE(changed.count(), 0);
    const AudioChannelInfo merged = store.channel(QStringLiteral("In 1"));
    QCOMPARE(merged.vstPlugsList, (QStringList{"/k1|n", "/k1|n"}));
    QCOMPARE(merged.streamGain, 33);
    const AudioChannelInfo created = store.channel(QStringLiteral("Fx 3"));
    QCOMPARE(created.channelName, QStringLiteral("Fx 3"));
    QCOMPARE(created.bindAliasName, QStringLiteral("Fx 3"));
    QCOMPARE(created.leftAliasName, QStringLiteral("Fx 3"));
    QCOMPARE(created.rightAliasName, QStringLiteral("Fx 3"));
    QVERIFY(created.isInput && created.isVisible);
    QCOMPARE(created.streamGain, 100);
    QCOMPARE(created.vstPlugsList, QStringList{"/k2|n"});
    QVERIFY(!store.hasChannel(QStringLiteral("In 2")));
    // Only "In 1" and "Fx 3" may exist, which also rules out a channel with a blank name.
    QCOMPARE(store.channelKeys().size(), 2);
}

void TestPluginManagerConfig::vstStateLeavesListsWithoutKeys()
{
    ConfigManager store;
    QVERIFY(store.loadConfig(QStringLiteral("KT40 Live")));
    store.setChannelVstPlugsList(QStringLiteral("In 1"), {QStringLiteral("/old|O")});
    store.setChannelVstPlugsList(QStringLiteral("In 2"), {QStringLiteral("/old|O")});
    // One list is empty and the other has no strings. Neither yields a key, and a list without
    // keys must leave the channel's plug-ins alone instead of clearing them.
    writeText(store.vstStateConfigPath(QStringLiteral("KT40 Live")), R"({"channels":{"In 1":[],"In 2":[1,2]}})");
    store.loadVstStateConfig(QStringLiteral("KT40 Live"));
    QCOMPARE(store.channel(QStringLiteral("In 1")).vstPlugsList, QStringList{"/old|O"});
    QCOMPARE(store.channel(QStringLiteral("In 2")).vstPlugsList, QStringList{"/old|O"});
}

void TestPluginManagerConfig::vstStateFailuresAreLogged_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("message");
    // As in loadTolerance, an empty array means that no file is written, which leads to the "file
    // not found" message.
    QTest::newRow("missing") << QByteArray() << QByteArray("[ConfigManager] loadVstStateConfig: file not found, skip");
    QTest::newRow("invalid") << QByteArray("[") << QByteArray("[ConfigManager] loadVstStateConfig: invalid JSON");
}

void TestPluginManagerConfig::vstStateFailuresAreLogged()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, message);
    ConfigManager store;
    // Gives the channel a list beforehand, so the check below can show that a failed load leaves
    // it unchanged.
    store.setChannelVstPlugsList(QStringLiteral("In 1"), {QStringLiteral("/old|O")});
    if (!file.isEmpty())
        writeText(store.vstStateConfigPath(QStringLiteral("KT40 Live")), file);
    QTest::ignoreMessage(QtDebugMsg, message.constData());
    store.loadVstStateConfig(QStringLiteral("KT40 Live"));
    QCOMPARE(store.channel(QStringLiteral("In 1")).vstPlugsList, QStringList{"/old|O"});
    // A blank device name reads nothing and logs nothing.
    store.loadVstStateConfig(QStringLiteral("  "));
}

TB_TEST_GUILESS_MAIN(TestPluginManagerConfig)
#include "tst_pluginmanagerconfig.moc"
