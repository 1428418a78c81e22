/*
 * Tests ConfigManager against real files under ConfigFolder::root(). That folder is deleted before
 * each test function and data row, so a case starts from an empty disk and builds a store of its
 * own. The tests change a store through its setters or put a file in its way, then compare what
 * the getters return, what the JSON file holds and how often changed or globalConfigChanged was
 * sent. Files are read back with the cfgtest helpers and not through the store, so an error in
 * loading cannot hide one in saving.
 */
#include "ConfigManager.h"
#include "ConfigTestUtil.h"
#include "TestMain.h"

#include <QSignalSpy>

using namespace cfgtest;

namespace {
// Built here and not asked of a store, because globalConfigPath() also checks the file and may
// replace it, which would spoil a prepared one.
QString globalPath()
{
    return ConfigFolder::root() + QStringLiteral("/GlobalConfig.json");
}

// Without a name a record's plug-in key is its path alone.
VstInfo plugin(const QString& path, const QString& name = QString())
{
    VstInfo v;
    v.vstFilePath = path;
    v.vstName = name;
    return v;
}

QStringList paths(const QList<VstInfo>& list)
{
    QStringList out;
    for (const VstInfo& v : list)
        out << v.vstFilePath;
    return out;
}

// The index kept in each record, which need not be its position in the list: an appended record
// keeps -1 until a removal or a move renumbers the list.
QList<int> indexes(const QList<VstInfo>& list)
{
    QList<int> out;
    for (const VstInfo& v : list)
        out << v.vstIndex;
    return out;
}
} // namespace

// A slot ending in _data fills the table for the slot of the same name, which Qt Test then runs
// once per row, with init() before each run.
class TestConfigManager : public QObject
{
    Q_OBJECT
private slots:
    void init() { resetConfigFolder(); }

    void instanceIsOneStore();
    void firstStartWritesVersionMarker();
    void versionMarker_data();
    void versionMarker();
    void versionMarkerCheckedOncePerStore();
    void audioModeRule_data();
    void audioModeRule();
    void loadedAudioMode_data();
    void loadedAudioMode();
    void emptyLanguageLoadsEnglish();
    void globalRoundTrip();
    void unparsableGlobalFileIsSetAsideOnLoad();
    void setLanguageSignalsWithoutSaving();

    void setChannelKeepsStoredLists();
    void setChannelStoresListsOfNewName();
    void listSetterCreatesDefaultRecord();
    void removeChannel();
    void setVstReplacesOrAppends();
    void removeVstRenumbers();
    void pluginsOfOneFileAreSeparateRecords();
    void moveVst();
    void rejectedPlugInChangesDoNotSignal();
    void vstIndexMapIgnoresBlankNames();
    void soundPadWithoutChannel();
    void soundPadSetterSavesOnlyOnChange();
    void pathFunctions();
};

void TestConfigManager::instanceIsOneStore()
{
    QVERIFY(ConfigManager::instance() != nullptr);
    QCOMPARE(ConfigManager::instance(), ConfigManager::instance());
}

void TestConfigManager::firstStartWritesVersionMarker()
{
    QVERIFY(!QDir(ConfigFolder::root()).exists());
    ConfigManager store;
    // Asked for before the file is read: by the time the path is returned, the marker must be on
    // disk.
    QCOMPARE(store.globalConfigPath(), globalPath());
    QCOMPARE(readJson(globalPath()), parse(R"({"version":1})"));
    // A file that holds only the version still loads, and each absent key gives its default:
    // English, an empty folder and mode 0.
    QVERIFY(store.loadGlobalConfig());
    QCOMPARE(store.loadCurLanguage(), QStringLiteral("English"));
    QCOMPARE(store.getLastVstDirectory(), QString());
    QCOMPARE(store.audioMode(), 0);
}

// The check wants the JSON number 1. So 1.0 passes as the same number, while "1" as text, 2, a
// missing version, broken JSON and a top-level array all fail.
void TestConfigManager::versionMarker_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("kept");
    QTest::newRow("version 1") << QByteArray(R"({"version":1,"language":"x"})") << true;
    QTest::newRow("version 1.0") << QByteArray(R"({"version":1.0,"language":"x"})") << true;
    QTest::newRow("version as text") << QByteArray(R"({"version":"1","language":"x"})") << false;
    QTest::newRow("version 2") << QByteArray(R"({"version":2,"language":"x"})") << false;
    QTest::newRow("no version") << QByteArray(R"({"language":"x"})") << false;
    QTest::newRow("not json") << QByteArray("{\"language\": \"x\"") << false;
    QTest::newRow("array") << QByteArray("[1]") << false;
}

void TestConfigManager::versionMarker()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, kept);
    writeText(globalPath(), content);
    ConfigManager store;
    // Called for its side effect, the version check; the returned path is not needed.
    store.globalConfigPath();
    if (kept) {
        // Compared byte for byte, so even a harmless rewrite, such as 1.0 saved as 1, would fail
        // the row.
        QCOMPARE(readText(globalPath()), content);
        QVERIFY(setAsideCopies(globalPath()).isEmpty());
    } else {
        // The replacement starts from the version alone: a language in the rejected file is not
        // carried over.
        QCOMPARE(readJson(globalPath()), parse(R"({"version":1})"));
        // What failed the check is kept aside, not lost.
        const QStringList aside = setAsideCopies(globalPath());
        // Exactly one copy, given as a bare file name, so the root is put in front of it below.
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readText(ConfigFolder::root() + QLatin1Char('/') + aside.first()), content);
    }
}

void TestConfigManager::versionMarkerCheckedOncePerStore()
{
    ConfigManager store;
    // The first call spends this store's only check. The file written next has a version that the
    // "version 2" row shows to be rejected, yet the second call leaves it as it is.
    store.globalConfigPath();
    writeText(globalPath(), R"({"version":2})");
    store.globalConfigPath();
    QCOMPARE(readJson(globalPath()), parse(R"({"version":2})"));
}

void TestConfigManager::audioModeRule_data()
{
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("stored");
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("1") << 1 << 1;
    QTest::newRow("2") << 2 << 0;
    QTest::newRow("3") << 3 << 3;
    QTest::newRow("7") << 7 << 0;
    QTest::newRow("-1") << -1 << 0;
}

void TestConfigManager::audioModeRule()
{
    QFETCH(int, given);
    QFETCH(int, stored);
    ConfigManager store;
    // This setter saves by itself, unlike setLanguage(), so the file can be read without a call to
    // saveGlobalConfig().
    store.setAudioMode(given);
    QCOMPARE(store.audioMode(), stored);
    // No row expects -99, so a missing or non-numeric audioMode fails here, where toInt()'s usual
    // default of 0 would pass for the rows that store 0.
    QCOMPARE(readJson(globalPath()).value(QStringLiteral("audioMode")).toInt(-99), stored);
    QCOMPARE(readJson(globalPath()).value(QStringLiteral("version")).toInt(), 1);
}

// The value is pasted into the file as raw JSON, so the last row is the text "3", which must load
// as 0 and not be converted to 3.
void TestConfigManager::loadedAudioMode_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("mode");
    QTest::newRow("1") << QByteArray("1") << 1;
    QTest::newRow("2") << QByteArray("2") << 0;
    QTest::newRow("3") << QByteArray("3") << 3;
    QTest::newRow("text") << QByteArray("\"3\"") << 0;
}

void TestConfigManager::loadedAudioMode()
{
    QFETCH(QByteArray, value);
    QFETCH(int, mode);
    writeText(globalPath(), R"({"version":1,"audioMode":)" + value + "}");
    ConfigManager store;
    // Moves the mode away from its initial 0, so the rows that expect 0 show that loading reset
    // it. The setter also saves, so the prepared file has to be written again before the load.
    store.setAudioMode(1);
    writeText(globalPath(), R"({"version":1,"audioMode":)" + value + "}");
    QVERIFY(store.loadGlobalConfig());
    QCOMPARE(store.audioMode(), mode);
}

void TestConfigManager::emptyLanguageLoadsEnglish()
{
    writeText(globalPath(), R"({"version":1,"language":"","lastVstDirectory":"/plugs"})");
    ConfigManager store;
    // Puts another language in memory without touching the file, so English afterwards must come
    // from loading the empty name. The spy is made after this call because the setter signals too.
    store.setLanguage(QStringLiteral("简体中文"));
    QSignalSpy spy(&store, &ConfigManager::globalConfigChanged);
    QVERIFY(store.loadGlobalConfig());
    QCOMPARE(store.loadCurLanguage(), QStringLiteral("English"));
    QCOMPARE(store.getLastVstDirectory(), QStringLiteral("/plugs"));
    QCOMPARE(spy.count(), 1);
}

void TestConfigManager::globalRoundTrip()
{
    {
        // This store is gone before the second one is made, so the values can reach it only
        // through the file.
        ConfigManager store;
        store.setLanguage(QStringLiteral("简体中文"));
        store.setLastVstDirectory(QStringLiteral("/home/u/plugs"));
        store.setAudioMode(3);
        QVERIFY(store.saveGlobalConfig());
    }
    const QJsonObject saved = readJson(globalPath());
    // The three values set above and the version, nothing more.
    QCOMPARE(saved.size(), 4);
    QCOMPARE(saved.value(QStringLiteral("version")).toInt(), 1);
    ConfigManager store;
    QVERIFY(store.loadGlobalConfig());
    QCOMPARE(store.loadCurLanguage(), QStringLiteral("简体中文"));
    QCOMPARE(store.getLastVstDirectory(), QStringLiteral("/home/u/plugs"));
    QCOMPARE(store.audioMode(), 3);
}

void TestConfigManager::unparsableGlobalFileIsSetAsideOnLoad()
{
    ConfigManager store;
    store.setLanguage(QStringLiteral("简体中文"));
    // Uses up the version check while the file is still good, so the broken text written next has
    // to be met by the load itself.
    store.globalConfigPath();
    writeText(globalPath(), "{ broken");
    QSignalSpy spy(&store, &ConfigManager::globalConfigChanged);
    QVERIFY(!store.loadGlobalConfig());
    // A failed load sends no signal and leaves the values in memory as they were.
    QCOMPARE(spy.count(), 0);
    QCOMPARE(store.loadCurLanguage(), QStringLiteral("简体中文"));
    QCOMPARE(setAsideCopies(globalPath()).size(), 1);
}

void TestConfigManager::setLanguageSignalsWithoutSaving()
{
    ConfigManager store;
    // Lets the marker be written first, so the bytes compared below exist and no later check can
    // change them.
    store.globalConfigPath();
    const QByteArray before = readText(globalPath());
    QSignalSpy spy(&store, &ConfigManager::globalConfigChanged);
    store.setLanguage(QStringLiteral("简体中文"));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(readText(globalPath()), before);
}

void TestConfigManager::setChannelKeepsStoredLists()
{
    ConfigManager store;
    // The list setters create the record, so setChannel() below meets a name that already has
    // lists.
    store.setChannelVstPlugsList(QStringLiteral("In 1"), {QStringLiteral("/p|A")});
    store.setChannelProcessInfoList(QStringLiteral("In 1"), {QStringLiteral("com.a")});
    AudioChannelInfo given;
    given.channelName = QStringLiteral("In 1");
    given.streamGain = 42;
    given.vstPlugsList = {QStringLiteral("/other|B")};
    given.processInfoList = {};
    QSignalSpy spy(&store, &ConfigManager::changed);
    // For a known name the plain fields are taken, here gain 42, but both lists in the argument
    // are ignored: neither /other|B nor the empty process list replaces what is stored.
    store.setChannel(QStringLiteral("In 1"), given);
    QCOMPARE(spy.count(), 1);
    const AudioChannelInfo got = store.channel(QStringLiteral("In 1"));
    QCOMPARE(got.streamGain, 42);
    QCOMPARE(got.vstPlugsList, QStringList{QStringLiteral("/p|A")});
    QCOMPARE(got.processInfoList, QStringList{QStringLiteral("com.a")});
}

void TestConfigManager::setChannelStoresListsOfNewName()
{
    ConfigManager store;
    AudioChannelInfo given;
    given.vstPlugsList = {QStringLiteral("/p|A")};
    given.processInfoList = {QStringLiteral("com.a")};
    // There is no record under this name yet, so no stored lists to keep, and the given ones are
    // taken.
    store.setChannel(QStringLiteral("In 2"), given);
    QVERIFY(store.hasChannel(QStringLiteral("In 2")));
    // Channel names are matched exactly: a trailing blank makes another key.
    QVERIFY(!store.hasChannel(QStringLiteral("In 2 ")));
    QCOMPARE(store.channel(QStringLiteral("In 2")).vstPlugsList, given.vstPlugsList);
    QCOMPARE(store.channel(QStringLiteral("In 2")).processInfoList, given.processInfoList);
}

void TestConfigManager::listSetterCreatesDefaultRecord()
{
    ConfigManager store;
    QSignalSpy spy(&store, &ConfigManager::changed);
    store.setChannelVstPlugsList(QStringLiteral("Fx 3"), {QStringLiteral("/p|A")});
    QCOMPARE(spy.count(), 1);
    // The record made on the way has the defaults: left id -1, gain 100, visible. The key is not
    // copied into channelName.
    const AudioChannelInfo got = store.channel(QStringLiteral("Fx 3"));
    QCOMPARE(got.leftChannelId, -1);
    QCOMPARE(got.streamGain, 100);
    QCOMPARE(got.isVisible, true);
    QVERIFY(got.channelName.isEmpty());
    QCOMPARE(got.vstPlugsList, QStringList{QStringLiteral("/p|A")});
}

void TestConfigManager::removeChannel()
{
    ConfigManager store;
    store.setChannel(QStringLiteral("In 1"), AudioChannelInfo());
    QSignalSpy spy(&store, &ConfigManager::changed);
    // An unknown name is reported by the return value alone, without a signal.
    QVERIFY(!store.removeChannel(QStringLiteral("In 9")));
    QCOMPARE(spy.count(), 0);
    QVERIFY(store.removeChannel(QStringLiteral("In 1")));
    QCOMPARE(spy.count(), 1);
    QVERIFY(store.channelKeys().isEmpty());
}

void TestConfigManager::setVstReplacesOrAppends()
{
    ConfigManager store;
    store.setVst(QStringLiteral("/a"), plugin(QStringLiteral("/a")));
    store.setVst(QStringLiteral("/b"), plugin(QStringLiteral("/b")));
    VstInfo replaced = plugin(QStringLiteral("/a"), QStringLiteral("A2"));
    replaced.vstIndex = 9;
    // The key passed in picks the record to replace, and the new one takes over its place, so the
    // order stays /a, /b although the name has changed.
    store.setVst(QStringLiteral("/a"), replaced);
    const QList<VstInfo> list = store.getVstList();
    QCOMPARE(paths(list), (QStringList{"/a", "/b"}));
    QCOMPARE(list.first().vstName, QStringLiteral("A2"));
    QCOMPARE(list.first().vstIndex, 9); // the record is copied whole
    QCOMPARE(list.at(1).vstIndex, -1);  // appending leaves the index alone
    QVERIFY(store.hasVst(QStringLiteral("/b")));
    QVERIFY(!store.hasVst(QStringLiteral("/c")));
    // An unknown key gives a default record, recognisable by its index of -1.
    QCOMPARE(store.vst(QStringLiteral("/c")).vstIndex, -1);
}

void TestConfigManager::removeVstRenumbers()
{
    ConfigManager store;
    for (const char* p : {"/a", "/b", "/c"})
        store.setVst(QLatin1String(p), plugin(QLatin1String(p)));
    QSignalSpy spy(&store, &ConfigManager::changed);
    QVERIFY(store.removeVst(QStringLiteral("/a")));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(paths(store.getVstList()), (QStringList{"/b", "/c"}));
    QCOMPARE(indexes(store.getVstList()), (QList<int>{0, 1}));
    // Looked up by key as well, to catch a key still tied to its old position: /b has moved from 1
    // to 0 and /c from 2 to 1.
    QCOMPARE(store.vst(QStringLiteral("/b")).vstIndex, 0);
    QCOMPARE(store.vst(QStringLiteral("/c")).vstIndex, 1);
    QCOMPARE(store.vst(QStringLiteral("/a")).vstFilePath, QString());
}

// A file may hold several plug-ins; each is a record of its own under its
// plug-in key, also after the list was renumbered.
void TestConfigManager::pluginsOfOneFileAreSeparateRecords()
{
    ConfigManager store;
    const QString a = QStringLiteral("/p/multi.pbx|Multi A");
    const QString b = QStringLiteral("/p/multi.pbx|Multi B");
    store.setVst(QStringLiteral("/p/first.pbx"), plugin(QStringLiteral("/p/first.pbx")));
    store.setVst(a, plugin(QStringLiteral("/p/multi.pbx"), QStringLiteral("Multi A")));
    VstInfo failed = plugin(QStringLiteral("/p/multi.pbx"), QStringLiteral("Multi B"));
    // Marks B alone, so a lookup that confuses the two records of this file shows up in the state.
    failed.vstState = -1;
    store.setVst(b, failed);
    QCOMPARE(store.getVstList().size(), 3);

    // Removing the record in front shifts both others, A from 1 to 0 and B from 2 to 1; their keys
    // must follow.
    QVERIFY(store.removeVst(QStringLiteral("/p/first.pbx")));
    QCOMPARE(store.vst(a).vstName, QStringLiteral("Multi A"));
    QCOMPARE(store.vst(b).vstState, -1);
    QVERIFY(store.removeVst(a));
    QVERIFY(!store.hasVst(a));
    QCOMPARE(store.vst(b).vstIndex, 0);
    QCOMPARE(store.vst(b).vstState, -1);
    store.moveVst(0, 0);
    // The bare path is not the key of a named record, so nothing is removed and B stays.
    QVERIFY(!store.removeVst(QStringLiteral("/p/multi.pbx")));
    QCOMPARE(store.getVstList().size(), 1);
}

void TestConfigManager::moveVst()
{
    ConfigManager store;
    for (const char* p : {"/a", "/b", "/c"})
        store.setVst(QLatin1String(p), plugin(QLatin1String(p)));
    // The target is the position in the finished list: /a leaves 0, the others move up, and it
    // ends at 2. The move back from 2 to 0 restores the first order.
    store.moveVst(0, 2);
    QCOMPARE(paths(store.getVstList()), (QStringList{"/b", "/c", "/a"}));
    QCOMPARE(indexes(store.getVstList()), (QList<int>{0, 1, 2}));
    QCOMPARE(store.vst(QStringLiteral("/a")).vstIndex, 2);
    store.moveVst(2, 0);
    QCOMPARE(paths(store.getVstList()), (QStringList{"/a", "/b", "/c"}));
}

void TestConfigManager::rejectedPlugInChangesDoNotSignal()
{
    ConfigManager store;
    for (const char* p : {"/a", "/b", "/c"})
        store.setVst(QLatin1String(p), plugin(QLatin1String(p)));
    QSignalSpy spy(&store, &ConfigManager::changed);
    // The same position, a target of 5 in a list of three and a negative source are each ignored.
    store.moveVst(1, 1);
    store.moveVst(0, 5);
    store.moveVst(-1, 0);
    QVERIFY(!store.removeVst(QStringLiteral("/x")));
    QCOMPARE(spy.count(), 0);
    QCOMPARE(paths(store.getVstList()), (QStringList{"/a", "/b", "/c"}));
}

void TestConfigManager::vstIndexMapIgnoresBlankNames()
{
    ConfigManager store;
    // A name of blanks only stores nothing, and reading it back gives an empty map.
    store.setVstIndexMapForChannel(QStringLiteral("   "), {{QStringLiteral("/p|A"), 0}});
    QVERIFY(store.vstIndexMapForChannel(QStringLiteral("   ")).isEmpty());
    QVERIFY(store.vstIndexMapForChannel(QString()).isEmpty());
    // Here the name is trimmed, so the map stored under " In 1 " is found under "In 1".
    store.setVstIndexMapForChannel(QStringLiteral(" In 1 "), {{QStringLiteral("/p|A"), 2}});
    QCOMPARE(store.vstIndexMapForChannel(QStringLiteral("In 1")).value(QStringLiteral("/p|A")), 2);
}

void TestConfigManager::soundPadWithoutChannel()
{
    ConfigManager store;
    // The visibility lives in the channel "Fx 1/2", as the next test shows. With only "In 1"
    // present it reads as true, and setting it to false is dropped without a signal.
    store.setChannel(QStringLiteral("In 1"), AudioChannelInfo());
    QVERIFY(store.loadSoundPadVisible());
    QSignalSpy spy(&store, &ConfigManager::changed);
    store.setSoundPadVisible(false);
    QCOMPARE(spy.count(), 0);
    QVERIFY(store.loadSoundPadVisible());
}

void TestConfigManager::soundPadSetterSavesOnlyOnChange()
{
    ConfigManager store;
    // Succeeds although no file exists for this name, and it makes the name the one that the
    // setter saves to further down.
    QVERIFY(store.loadConfig(QStringLiteral("KT40 Live")));
    store.setChannel(QStringLiteral("Fx 1/2"), AudioChannelInfo());
    store.setChannel(QStringLiteral("In 1"), AudioChannelInfo());
    const QString file = store.configPath(QStringLiteral("KT40 Live"));
    // Neither loading nor setChannel() has written the file.
    QVERIFY(!QFile::exists(file));

    QSignalSpy spy(&store, &ConfigManager::changed);
    store.setSoundPadVisible(true); // already visible
    QCOMPARE(spy.count(), 0);
    QVERIFY(!QFile::exists(file));

    store.setSoundPadVisible(false);
    QCOMPARE(spy.count(), 1);
    QVERIFY(!store.loadSoundPadVisible());
    const QJsonObject saved = readJson(file);
    // The default of true makes a missing channel or key fail, where a plain toBool() would give
    // the expected false.
    QCOMPARE(saved.value("channels").toObject().value("Fx 1/2").toObject().value("isVisible").toBool(true), false);
}

void TestConfigManager::pathFunctions()
{
    ConfigManager store;
    const QString root = ConfigFolder::root();
    QCOMPARE(store.vstStateConfigPath(QStringLiteral("   ")), QString());
    // Has to stand before the calls to configPath(), which create folders: a blank name gives an
    // empty path and leaves the disk alone.
    QVERIFY(!QDir(root).exists());
    QCOMPARE(store.vstStateConfigPath(QStringLiteral(" KT40 Live ")),
             root + QStringLiteral("/KT40 Live/VstStateConfig.json"));
    // Unlike vstStateConfigPath(), this one takes the name as given, blanks included, and creates
    // the folder for it.
    QCOMPARE(store.configPath(QStringLiteral(" KT40 Live ")),
             root + QStringLiteral("/ KT40 Live /KelvoToneBenchConfig.json"));
    QVERIFY(QDir(root + QStringLiteral("/ KT40 Live ")).exists());
    // An empty name is not refused either; it leaves an empty path part, hence the double slash.
    QCOMPARE(store.configPath(QString()), root + QStringLiteral("//KelvoToneBenchConfig.json"));
    QCOMPARE(store.pluginManagerConfigPath(), root + QStringLiteral("/PluginManagerConfig.json"));
}

TB_TEST_GUILESS_MAIN(TestConfigManager)
#include "tst_configmanager.moc"
