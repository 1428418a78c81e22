/*
 * Exercises ConfigManager against real files: what a load puts in memory, what a save puts on
 * disk, and what happens with damaged files, odd device names and failing writes. A typical test
 * writes JSON through devicePath or managerPath, loads it into a store, checks the getters or
 * signals, saves, and reads the files back. loadConfig also selects the current device, and
 * saveConfig with an empty name writes to that device, so the load has to come first. init resets
 * the configuration folder before each test, while the folder with the dummy plug-in files is
 * shared by them all.
 */
#include "ConfigManager.h"
#include "ConfigTestUtil.h"
#include "LogCapture.h"
#include "TestMain.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>

using namespace cfgtest;

namespace {
const QString kLive = QStringLiteral("KT40 Live");

QString managerPath()
{
    return ConfigFolder::root() + QStringLiteral("/PluginManagerConfig.json");
}

QString devicePath(const QString& device)
{
    return ConfigFolder::root() + QLatin1Char('/') + device + QStringLiteral("/KelvoToneBenchConfig.json");
}

QJsonObject vstObject(const QString& path, const QString& name, int index)
{
    QJsonObject o;
    o.insert("vstFilePath", path);
    o.insert("vstName", name);
    o.insert("vstIndex", index);
    // The id is written as text because the codec does not accept a JSON number here and would
    // read it as 0.
    o.insert("vstId", "1");
    return o;
}

QStringList names(const QList<VstInfo>& list)
{
    QStringList out;
    for (const VstInfo& v : list)
        out << v.vstName;
    return out;
}

// Lowers the largest file this process may write, for the life of the object.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
        // ignored, the write call fails with an error instead, and that error is what the store
        // has to handle.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = m_saved;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can
        // raise the soft one again without special rights.
        lower.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_saved{};
    void (*m_oldHandler)(int) = nullptr;
};
} // namespace

class TestDeviceConfig : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void roundTrip();
    void namelessSave();
    void loadedValues_data();
    void loadedValues();
    void loadSignalsChangedThenInitVstList();
    void legacyKeysReadOnceAndDropped();
    void emptyFavoritesFallBackToDeviceList();
    void plugInListSortedFilteredRenumbered();
    void firstSeenDeviceKeepsGlobalPlugIns();
    void badDeviceFileIsSetAsideAndNotOverwrittenWithOtherDevice();
    void deviceFolderName_data();
    void deviceFolderName();
    void deviceNameCannotLeaveConfigFolder();
    void failedWriteLeavesPreviousFileWhole();
    void overlongDeviceFolderName_data();
    void overlongDeviceFolderName();

private:
    QString plugFile(const QString& name);
    // Lives as long as the test object, so plug-in files made by one test are still there in the
    // next.
    QTemporaryDir m_plugs;
};

void TestDeviceConfig::init()
{
    resetConfigFolder();
    QVERIFY(m_plugs.isValid());
}

// Makes a real file on first use and returns its path. The file has to exist because the store
// leaves out list entries whose plug-in file is missing, as the "Gone" entry in
// plugInListSortedFilteredRenumbered shows.
QString TestDeviceConfig::plugFile(const QString& name)
{
    const QString path = m_plugs.path() + QLatin1Char('/') + name;
    QFile f(path);
    if (!f.exists()) {
        f.open(QIODevice::WriteOnly);
        f.write("pbx");
    }
    return path;
}

// Saves through one store and loads through a second one, so the values checked at the end can
// only have come from disk.
void TestDeviceConfig::roundTrip()
{
    {
        ConfigManager store;
        QVERIFY(store.loadConfig(kLive));
        AudioChannelInfo in1;
        in1.channelName = QStringLiteral("In 1");
        in1.streamGain = 42;
        in1.vstPlugsList = {QStringLiteral("/p|A")};
        // The key is saved with its trailing space, as the key list read from the file shows, yet
        // the channel is found as "In 1" after loading.
        store.setChannel(QStringLiteral("In 1 "), in1);
        // A blank key is ignored: of the three setChannel calls, only two keys reach the file.
        store.setChannel(QStringLiteral("   "), AudioChannelInfo());
        store.setChannel(QStringLiteral("Playback 1/2"), AudioChannelInfo());
        store.setAsioInfoMap(QVariantMap{{"isBind", true},
                                         {"supportedSampleRates", QVariantList{44100, 48000}},
                                         {"AliasName1", "Mic"}});
        store.setHeadphoneStatus(1);
        store.setOtgStatus(2);
        store.setSoloChannel(QStringLiteral("In 2"));
        store.setDefaultInput(QStringLiteral("In 1"));
        store.setDefaultOutput(QStringLiteral("Headphone"));
        store.setAudioMode(3);
        QVERIFY(store.saveConfig(kLive));
    }
    const QJsonObject file = readJson(devicePath(kLive));
    QCOMPARE(file.value("channels").toObject().keys(), (QStringList{"In 1 ", "Playback 1/2"}));
    // The plug-in list and the order per channel belong to the manager file, so the device file
    // must not carry them.
    QVERIFY(!file.contains("vsts"));
    QVERIFY(!file.contains("vstIndex"));

    ConfigManager store;
    QVERIFY(store.loadConfig(kLive));
    QCOMPARE(store.channelKeys().size(), 2);
    QVERIFY(store.hasChannel(QStringLiteral("In 1")));
    QCOMPARE(store.channel(QStringLiteral("In 1")).streamGain, 42);
    QCOMPARE(store.channel(QStringLiteral("In 1")).vstPlugsList, QStringList{"/p|A"});
    const QVariantMap asio = store.asioInfoMap();
    QCOMPARE(asio.value("isBind").toBool(), true);
    QCOMPARE(asio.value("supportedSampleRates").toList().size(), 2);
    QCOMPARE(asio.value("supportedSampleRates").toList().at(1).toInt(), 48000);
    QCOMPARE(asio.value("AliasName1").toString(), QStringLiteral("Mic"));
    QCOMPARE(store.headphoneStatus(), 1);
    QCOMPARE(store.otgStatus(), 2);
    QCOMPARE(store.soloChannel(), QStringLiteral("In 2"));
    QCOMPARE(store.loadDefaultInput(), QStringLiteral("In 1"));
    QCOMPARE(store.loadDefaultOutput(), QStringLiteral("Headphone"));
    QCOMPARE(store.audioMode(), 3);
}

void TestDeviceConfig::namelessSave()
{
    {
        ConfigManager fresh;
        // No device has been loaded yet, so there is no current name to fall back on. The save has
        // to be refused before even the root folder is created.
        QVERIFY(!fresh.saveConfig(QString()));
        QVERIFY(!fresh.saveConfig(QStringLiteral("   ")));
        QVERIFY(!QDir(ConfigFolder::root()).exists());
    }
    ConfigManager store;
    // The padding is trimmed from the device name, so the nameless save below lands in the folder
    // "KT40 Live".
    QVERIFY(store.loadConfig(QStringLiteral("  KT40 Live ")));
    store.setChannel(QStringLiteral("In 1"), AudioChannelInfo());
    QVERIFY(store.saveConfig(QString()));
    QVERIFY(readJson(devicePath(kLive)).value("channels").toObject().contains("In 1"));
    // Saving a device also writes the global file and the plug-in manager file.
    QVERIFY(QFile::exists(ConfigFolder::root() + QStringLiteral("/GlobalConfig.json")));
    QVERIFY(QFile::exists(managerPath()));
}

void TestDeviceConfig::loadedValues_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("audioMode");
    QTest::addColumn<int>("asioKeys");
    // A gain of -1 is a marker, not a stored value: it says that "In 1" must be missing after the
    // load.
    QTest::addColumn<int>("streamGain");
    // A stored mode of 2 loads as 0, whereas 1 is kept by the next row and 3 by roundTrip. A
    // channel object without a gain reads as 0.
    QTest::newRow("mode 2, no asio, gain missing")
        << QByteArray(R"({"audioMode":2,"channels":{"In 1":{"channelName":"In 1"}}})") << 0 << 0 << 0;
    QTest::newRow("mode 1") << QByteArray(R"({"audioMode":1,"asio":{"a":1},"channels":{"In 1":{"streamGain":7}}})")
                            << 1 << 1 << 7;
    QTest::newRow("channel not an object skipped")
        << QByteArray(R"({"channels":{"In 1":5,"In 2":{}}})") << 0 << 0 << -1;
}

void TestDeviceConfig::loadedValues()
{
    QFETCH(QByteArray, file);
    QFETCH(int, audioMode);
    QFETCH(int, asioKeys);
    QFETCH(int, streamGain);
    writeText(devicePath(kLive), file);
    ConfigManager store;
    // Set to a value that none of the rows expects, so a result of 0 proves that the load replaced
    // the mode rather than leaving the old one in place.
    store.setAudioMode(3);
    QVERIFY(store.loadConfig(kLive));
    QCOMPARE(store.audioMode(), audioMode);
    QCOMPARE(store.asioInfoMap().size(), asioKeys);
    if (streamGain < 0) {
        QVERIFY(!store.hasChannel(QStringLiteral("In 1")));
        QVERIFY(store.hasChannel(QStringLiteral("In 2")));
    } else {
        QCOMPARE(store.channel(QStringLiteral("In 1")).streamGain, streamGain);
    }
}

// A missing device file counts as a successful load and signals just like one that is present. Two
// loads with two signals each give the four expected entries, with changed first both times.
void TestDeviceConfig::loadSignalsChangedThenInitVstList()
{
    ConfigManager store;
    QStringList order;
    connect(&store, &ConfigManager::changed, this, [&] { order << "changed"; });
    connect(&store, &ConfigManager::initVstList, this, [&] { order << "initVstList"; });
    QVERIFY(store.loadConfig(kLive)); // missing file
    writeText(devicePath(kLive), R"({"channels":{}})");
    QVERIFY(store.loadConfig(kLive));
    QCOMPARE(order, (QStringList{"changed", "initVstList", "changed", "initVstList"}));
}

// Older device files hold the plug-in list and order themselves. The load takes them over, the
// save moves them to the manager file, and a new store then gets the same result from there.
void TestDeviceConfig::legacyKeysReadOnceAndDropped()
{
    const QString a = plugFile("a.pbx");
    const QString b = plugFile("b.pbx");
    QJsonObject device;
    device.insert("channels", QJsonObject{{"In 1", QJsonObject{{"channelName", "In 1"}}}});
    device.insert("vsts", QJsonArray{vstObject(a, "A", 0), vstObject(b, "B", 1)});
    // The legacy object form, with a bare path completed from the plug-in list.
    device.insert("vstIndex", QJsonObject{{"In 1", QJsonObject{{b, 0}, {a + "|A", 1}}}});
    writeJson(devicePath(kLive), device);

    ConfigManager store;
    QVERIFY(store.loadConfig(kLive));
    QCOMPARE(names(store.getVstList()), (QStringList{"A", "B"}));
    const QHash<QString, int> order = store.vstIndexMapForChannel(QStringLiteral("In 1"));
    QCOMPARE(order.size(), 2);
    QCOMPARE(order.value(b + "|B", -1), 0);
    QCOMPARE(order.value(a + "|A", -1), 1);

    QVERIFY(store.saveConfig(QString()));
    const QJsonObject savedDevice = readJson(devicePath(kLive));
    QVERIFY(!savedDevice.contains("vsts"));
    QVERIFY(!savedDevice.contains("vstIndex"));
    const QJsonObject manager = readJson(managerPath());
    QCOMPARE(manager.value("favoriteVst").toArray().size(), 2);
    const QJsonArray entries = manager.value("vstIndex").toObject().value("In 1").toArray();
    QCOMPARE(entries.size(), 2);
    // The saved form is an array of entries, and their keys hold the full path and name, so the
    // completion is not needed again.
    for (const QJsonValue& e : entries)
        QVERIFY(e.toObject().value("vstKey").toString().contains('|'));

    // Read from the manager file from now on.
    ConfigManager again;
    QVERIFY(again.loadConfig(kLive));
    QCOMPARE(names(again.getVstList()), (QStringList{"A", "B"}));
    QCOMPARE(again.vstIndexMapForChannel(QStringLiteral("In 1")), order);
}

// The manager file has an empty favorites list and a list of its own under "vsts", while the
// device file has another. The result "D" shows that the device's list is preferred to the
// manager's "vsts" entry "M".
void TestDeviceConfig::emptyFavoritesFallBackToDeviceList()
{
    const QString a = plugFile("a.pbx");
    writeJson(managerPath(), QJsonObject{{"favoriteVst", QJsonArray()}, {"vsts", QJsonArray{vstObject(a, "M", 0)}}});
    writeJson(devicePath(kLive), QJsonObject{{"vsts", QJsonArray{vstObject(a, "D", 0)}}});
    ConfigManager store;
    QVERIFY(store.loadConfig(kLive));
    QCOMPARE(names(store.getVstList()), QStringList{"D"});
}

// Of six entries three remain: the one without a path, the one whose file is missing and the
// second copy of "Five" are dropped. The rest are sorted by stored index, 1, 1 and 5, and entries
// with the same index keep their order in the file. The first copy of "Five" counts: with the
// later copy's index of 0 it would have led the list.
void TestDeviceConfig::plugInListSortedFilteredRenumbered()
{
    const QString a = plugFile("a.pbx");
    const QString b = plugFile("b.pbx");
    const QString c = plugFile("c.pbx");
    const QJsonArray favorites{vstObject(a, "Five", 5),
                               vstObject(" " + b + " ", "OneFirst", 1),
                               vstObject(m_plugs.path() + "/gone.pbx", "Gone", 0),
                               vstObject(c, "OneSecond", 1),
                               vstObject(a, "Five", 0),
                               vstObject("", "NoPath", 0)};
    writeJson(managerPath(), QJsonObject{{"favoriteVst", favorites}});
    ConfigManager store;
    QVERIFY(store.loadConfig(kLive));
    const QList<VstInfo> list = store.getVstList();
    QCOMPARE(names(list), (QStringList{"OneFirst", "OneSecond", "Five"}));
    // The stored indexes 1, 1 and 5 become 0, 1 and 2, so an index can be used as the position in
    // the list.
    for (int i = 0; i < list.size(); ++i)
        QCOMPARE(list.at(i).vstIndex, i);
    QCOMPARE(list.first().vstFilePath, b); // trimmed
    QCOMPARE(store.vst(b + "|OneFirst").vstName, QStringLiteral("OneFirst"));
    QCOMPARE(store.vst(a + "|Five").vstIndex, 2);
}

// A device without a file starts with no channels, but the plug-in list and order are shared
// between devices. Loading it must not clear them, or the save that follows would write the
// emptied lists over the manager file.
void TestDeviceConfig::firstSeenDeviceKeepsGlobalPlugIns()
{
    const QString a = plugFile("a.pbx");
    const QString b = plugFile("b.pbx");
    QJsonObject manager;
    manager.insert("favoriteVst", QJsonArray{vstObject(a, "A", 0), vstObject(b, "B", 1)});
    manager.insert("vstIndex", QJsonObject{{"In 1", QJsonArray{QJsonObject{{"vstKey", b + "|B"}, {"vstIndex", 0}}}}});
    manager.insert("scanPaths", QJsonArray{QJsonObject{{"scanPath", m_plugs.path()}, {"dirName", "x"}, {"isCheck", true}}});
    writeJson(managerPath(), manager);

    ConfigManager store;
    QVERIFY(store.loadConfig(QStringLiteral("KT40 Lite"))); // never seen: no device file
    QVERIFY(store.channelKeys().isEmpty());
    QCOMPARE(names(store.getVstList()), (QStringList{"A", "B"}));
    QCOMPARE(store.vstIndexMapForChannel(QStringLiteral("In 1")).value(b + "|B", -1), 0);

    QVERIFY(store.saveConfig(QString()));
    const QJsonObject after = readJson(managerPath());
    QCOMPARE(after.value("favoriteVst").toArray().size(), 2);
    QCOMPARE(after.value("vstIndex"), manager.value("vstIndex"));
    // The scan paths are not touched by the test, yet they live in the file that the save
    // rewrites, so they have to be carried through it.
    QCOMPARE(after.value("scanPaths"), manager.value("scanPaths"));
}

// Guards against mixing two devices: Live is loaded and saved with a recognizable gain of 42, then
// loading Lite fails on cut-off JSON. Had Live's channels stayed in memory, a nameless save could
// store them under Lite.
void TestDeviceConfig::badDeviceFileIsSetAsideAndNotOverwrittenWithOtherDevice()
{
    const QString lite = QStringLiteral("KT40 Lite");
    ConfigManager store;
    QVERIFY(store.loadConfig(kLive));
    AudioChannelInfo in1;
    in1.streamGain = 42;
    store.setChannel(QStringLiteral("In 1"), in1);
    QVERIFY(store.saveConfig(QString()));

    writeText(devicePath(lite), "{ \"channels\": ");
    // Created after the first load and save, so it counts only the failed load, which must still
    // signal once because the channels in memory have changed.
    QSignalSpy changed(&store, &ConfigManager::changed);
    QVERIFY(!store.loadConfig(lite));
    // The other device's channels are gone from memory ...
    QVERIFY(!store.hasChannel(QStringLiteral("In 1")));
    QCOMPARE(changed.count(), 1);
    // ... the unreadable file is kept aside ...
    const QStringList aside = setAsideCopies(devicePath(lite));
    QCOMPARE(aside.size(), 1);
    QCOMPARE(readText(ConfigFolder::root() + "/" + lite + "/" + aside.first()), QByteArray("{ \"channels\": "));
    // ... and a save without a name cannot put them into this device's folder.
    store.saveConfig(QString());
    QVERIFY(!readJson(devicePath(lite)).value("channels").toObject().contains("In 1"));
    QCOMPARE(readJson(devicePath(kLive)).value("channels").toObject().value("In 1").toObject().value("streamGain").toInt(),
             42);
}

// Separators and control characters turn into underscores one for one. A name that is only "." or
// ".." becomes a single underscore, since either would point to an existing folder. In "../../x"
// the two slashes are replaced and the dots stay, giving ".._.._x", which is one plain folder
// name.
void TestDeviceConfig::deviceFolderName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("folder");
    QTest::newRow("ordinary") << "KT40 Live" << "KT40 Live";
    QTest::newRow("unicode kept") << "KT40 直播" << "KT40 直播";
    QTest::newRow("dots inside kept") << "KT40 v1.2" << "KT40 v1.2";
    QTest::newRow("slash") << "a/b" << "a_b";
    QTest::newRow("backslash") << "a\\b" << "a_b";
    QTest::newRow("parent") << ".." << "_";
    QTest::newRow("self") << "." << "_";
    QTest::newRow("escape") << "../../x" << ".._.._x";
    QTest::newRow("control") << QString("a\tb\nc") << "a_b_c";
    // Joined from pieces because a C string literal would end at the NUL and the row would test
    // only "a".
    QTest::newRow("nul") << QString("a") + QChar(0) + "b" << "a_b";
}

void TestDeviceConfig::deviceFolderName()
{
    QFETCH(QString, name);
    QFETCH(QString, folder);
    QCOMPARE(ConfigFolder::deviceFolderName(name), folder);
}

void TestDeviceConfig::deviceNameCannotLeaveConfigFolder()
{
    const QString root = ConfigFolder::root();
    const QString outside = QFileInfo(root).absolutePath() + QStringLiteral("/escaped");
    ConfigManager store;
    for (const QString& name : {QStringLiteral("../escaped"), QStringLiteral("..")}) {
        QVERIFY(store.loadConfig(name));
        store.setChannel(QStringLiteral("In 1"), AudioChannelInfo());
        QVERIFY(store.saveConfig(QString()));
        // The canonical path is empty for a missing file, so the check below also proves that the
        // save really created it.
        const QString path = QFileInfo(store.configPath(name)).canonicalFilePath();
        // The slash at the end matters: without it a sibling folder whose name merely begins with
        // the root's name would pass.
        QVERIFY2(path.startsWith(QFileInfo(root).canonicalFilePath() + QLatin1Char('/')), qPrintable(path));
        // The state file need not exist, so its folder is compared by absolute path instead of
        // canonical path.
        QVERIFY(QFileInfo(store.vstStateConfigPath(name)).absolutePath().startsWith(root + QLatin1Char('/')));
    }
    QVERIFY(!QFileInfo::exists(outside));
    // This is where the file would land if ".." were used as the folder name unchanged.
    QVERIFY(!QFileInfo::exists(QFileInfo(root).absolutePath() + QStringLiteral("/KelvoToneBenchConfig.json")));
}

void TestDeviceConfig::failedWriteLeavesPreviousFileWhole()
{
    ConfigManager store;
    QVERIFY(store.loadConfig(kLive));
    store.setChannel(QStringLiteral("In 1"), AudioChannelInfo());
    QVERIFY(store.saveConfig(QString()));
    const QByteArray before = readText(devicePath(kLive));
    // Makes sure that the first file lies well below the 4096 byte limit used later, so that only
    // the save with 40 more channels runs into it.
    QVERIFY(before.size() < 2048);

    for (int i = 0; i < 40; ++i)
        store.setChannel(QStringLiteral("Channel %1").arg(i), AudioChannelInfo());
    LogCapture log;
    {
        // The disk "fills up" part-way through the larger file.
        FileSizeLimit limit(4096);
        QVERIFY(!store.saveConfig(QString()));
    }
    // The old content must be there byte for byte, so a failed save may neither truncate the file
    // nor leave part of the new text in it.
    QCOMPARE(readText(devicePath(kLive)), before);
    QVERIFY(log.contains(QStringLiteral("saveConfig: cannot write ") + devicePath(kLive)));
}

void TestDeviceConfig::overlongDeviceFolderName_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("saved");
    const int max = ConfigFolder::maxNameBytes();
    QTest::newRow("longest name that fits") << QString(max, QLatin1Char('a')) << true;
    QTest::newRow("one byte too long") << QString(max + 1, QLatin1Char('a')) << false;
    // Counted in bytes: few characters, each three bytes long.
    QTest::newRow("wide characters") << QString(max / 3 + 1, QChar(0x76F4)) << false;
}

void TestDeviceConfig::overlongDeviceFolderName()
{
    QFETCH(QString, device);
    QFETCH(bool, saved);
    ConfigManager store;
    // Loading succeeds even for a name that is too long, because a missing file is not an error.
    // Only the save has to refuse it.
    QVERIFY(store.loadConfig(device));
    store.setChannel(QStringLiteral("In 1"), AudioChannelInfo());
    LogCapture log;
    QCOMPARE(store.saveConfig(QString()), saved);
    QCOMPARE(QFileInfo::exists(devicePath(device)), saved);
    const QString line = QStringLiteral("saveConfig: cannot save the configuration: the folder name of device");
    // The message must appear exactly when the save is refused, so the row that fits also proves
    // that it is not logged needlessly.
    QCOMPARE(log.contains(line), !saved);
    if (!saved) {
        // Counts the encoded name, as the file system does, and not the characters of the QString.
        const int bytes = int(QFile::encodeName(device).size());
        QVERIFY(log.contains(QStringLiteral("is %1 bytes long, the file system takes at most %2")
                                 .arg(bytes)
                                 .arg(ConfigFolder::maxNameBytes())));
    }
}

TB_TEST_GUILESS_MAIN(TestDeviceConfig)
#include "tst_deviceconfig.moc"
