/*
 * Pins down how ConfigManager turns channel and VstInfo records into QVariantMaps and back: which
 * keys a map carries, what a missing or malformed value becomes, and which fields of a stored
 * channel a map may change. Some tests call the static toMap, fromMapChannel and fromMapVst
 * directly; the others write to a store and read the record or its map back. Each _data slot fills
 * the rows that its namesake runs on. The tests that need a store build their own, after init has
 * reset the configuration folder.
 */
#include "ConfigManager.h"
#include "ConfigTestUtil.h"
#include "TestMain.h"

class TestRecordMap : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init before each test function and before each row of a data-driven one, so
    // none starts with what an earlier one left in the configuration folder.
    void init() { cfgtest::resetConfigFolder(); }

    void channelMapKeys();
    void vstMapKeys();
    void channelConversions_data();
    void channelConversions();
    void vstConversions_data();
    void vstConversions();
    void channelRoundTrip();
    void setChannelMapOnNewName();
    void setChannelMapKeepsListsOfStoredChannel();
    void setVstMapStoresUnderKey();
};

void TestRecordMap::channelMapKeys()
{
    ConfigManager store;
    AudioChannelInfo c;
    // Filled in on purpose: its absence from the map below then shows that the key is left out,
    // not merely that the path was empty.
    c.recordingPath = QStringLiteral("/rec/In 1.wav");
    store.setChannel(QStringLiteral("In 1"), c);
    const QVariantMap m = store.channelMap(QStringLiteral("In 1"));
    // The record has the 23 fields that TestRecords::channelDefaults checks; without recordingPath
    // that leaves 22 keys. A field newly added to the map has to raise this number.
    QCOMPARE(m.size(), 22);
    QVERIFY(!m.contains(QStringLiteral("recordingPath")));
    QCOMPARE(m.value(QStringLiteral("streamGain")).toInt(), 100);
    // The field is a QStringList, but the map carries it as a QVariantList; fromMapChannel accepts
    // both forms.
    QCOMPARE(m.value(QStringLiteral("vstPlugsList")).typeId(), QMetaType::QVariantList);
    // A name not stored gives the map of a default record.
    QCOMPARE(store.channelMap(QStringLiteral("nope")).value(QStringLiteral("leftChannelId")).toInt(), -1);
}

void TestRecordMap::vstMapKeys()
{
    ConfigManager store;
    VstInfo v;
    v.vstId = 77;
    v.vstFilePath = QStringLiteral("/p/a.pbx");
    v.vendor = QStringLiteral("Maker");
    store.setVst(v.vstFilePath, v);
    const QVariantMap m = store.vstMap(v.vstFilePath);
    QCOMPARE(m.size(), 6);
    // The id is a qint64 in the record and text in the map, so 77 leaves as "77". On the way back
    // fromMapVst takes a number or text.
    QCOMPARE(m.value(QStringLiteral("vstId")).typeId(), QMetaType::QString);
    QCOMPARE(m.value(QStringLiteral("vstId")).toString(), QStringLiteral("77"));
    QVERIFY(!m.contains(QStringLiteral("vendor")));
}

void TestRecordMap::channelConversions_data()
{
    QTest::addColumn<QVariantMap>("map");
    QTest::addColumn<QString>("field");
    // A QVariant column lets one table check int, bool, double and list fields; the field column
    // says which one a row looks at.
    QTest::addColumn<QVariant>("expected");
    // A missing gain reads as 0, not as the 100 of a default record, while a missing id or
    // visibility falls back to the record's own default, -1 or true.
    QTest::newRow("missing gain") << QVariantMap() << "streamGain" << QVariant(0);
    QTest::newRow("missing id") << QVariantMap() << "leftChannelId" << QVariant(-1);
    QTest::newRow("missing visible") << QVariantMap() << "isVisible" << QVariant(true);
    QTest::newRow("gain as text") << QVariantMap{{"chatGain", "55"}} << "chatGain" << QVariant(55);
    // Text that is no number gives the same 0 as a missing key, where "55" above gives 55.
    QTest::newRow("gain not a number") << QVariantMap{{"chatGain", "abc"}} << "chatGain" << QVariant(0);
    QTest::newRow("visible text false") << QVariantMap{{"isVisible", "false"}} << "isVisible" << QVariant(false);
    QTest::newRow("level") << QVariantMap{{"leftLevel", 0.5}} << "leftLevel" << QVariant(0.5);
    QTest::newRow("string list") << QVariantMap{{"processInfoList", QStringList{"a", "b"}}} << "processInfoList"
                                 << QVariant(QStringList{"a", "b"});
    QTest::newRow("variant list") << QVariantMap{{"processInfoList", QVariantList{"a", "b"}}} << "processInfoList"
                                  << QVariant(QStringList{"a", "b"});
    // List entries that are not text are converted one by one, so the number 5 arrives as "5".
    QTest::newRow("list of a number") << QVariantMap{{"vstPlugsList", QVariantList{5}}} << "vstPlugsList"
                                      << QVariant(QStringList{"5"});
    QTest::newRow("recording path ignored") << QVariantMap{{"recordingPath", "/x.wav"}} << "recordingPath"
                                            << QVariant(QString());
}

void TestRecordMap::channelConversions()
{
    QFETCH(QVariantMap, map);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);
    const AudioChannelInfo c = ConfigManager::fromMapChannel(map);
    // Looks a field up by its name in the row. A row for a field not listed here would be compared
    // with an invalid QVariant, so add the field here too.
    const QHash<QString, QVariant> got{
        {"streamGain", c.streamGain},   {"chatGain", c.chatGain},     {"leftChannelId", c.leftChannelId},
        {"isVisible", c.isVisible},     {"leftLevel", c.leftLevel},   {"processInfoList", c.processInfoList},
        {"vstPlugsList", c.vstPlugsList}, {"recordingPath", c.recordingPath},
    };
    QCOMPARE(got.value(field), expected);
}

void TestRecordMap::vstConversions_data()
{
    QTest::addColumn<QVariantMap>("map");
    QTest::addColumn<qint64>("id");
    QTest::addColumn<int>("index");
    QTest::newRow("empty") << QVariantMap() << qint64(0) << -1;
    // A missing vstIndex gives -1, but one that is present and unreadable gives 0.
    QTest::newRow("index not a number") << QVariantMap{{"vstIndex", "abc"}} << qint64(0) << 0;
    QTest::newRow("id as number") << QVariantMap{{"vstId", 42}} << qint64(42) << -1;
    QTest::newRow("id as text") << QVariantMap{{"vstId", "-9"}} << qint64(-9) << -1;
    QTest::newRow("id junk") << QVariantMap{{"vstId", "x1"}} << qint64(0) << -1;
}

void TestRecordMap::vstConversions()
{
    QFETCH(QVariantMap, map);
    QFETCH(qint64, id);
    QFETCH(int, index);
    const VstInfo v = ConfigManager::fromMapVst(map);
    QCOMPARE(v.vstId, id);
    QCOMPARE(v.vstIndex, index);
}

void TestRecordMap::channelRoundTrip()
{
    AudioChannelInfo c;
    c.channelName = QStringLiteral("Playback 1/2");
    c.leftAliasName = QStringLiteral("Music");
    c.leftChannelId = 2;
    c.rightChannelId = 3;
    // Zero differs from the default of 100, so this shows that a gain of 0 survives and is not
    // taken for unset.
    c.streamGain = 0;
    c.chatGain = 30;
    c.isVirtual = true;
    c.isVisible = false;
    c.rightLevel = 0.125;
    c.processInfoList = {QStringLiteral("com.example.player")};
    const AudioChannelInfo r = ConfigManager::fromMapChannel(ConfigManager::toMap(c));
    QCOMPARE(r.channelName, c.channelName);
    QCOMPARE(r.leftAliasName, c.leftAliasName);
    QCOMPARE(r.leftChannelId, 2);
    QCOMPARE(r.rightChannelId, 3);
    QCOMPARE(r.streamGain, 0);
    QCOMPARE(r.chatGain, 30);
    // Never set above, so it holds the default. Had toMap left the key out, fromMapChannel would
    // have read 0 here.
    QCOMPARE(r.outputGain, 100);
    QCOMPARE(r.isVirtual, true);
    QCOMPARE(r.isVisible, false);
    QCOMPARE(r.rightLevel, 0.125);
    QCOMPARE(r.processInfoList, c.processInfoList);
}

void TestRecordMap::setChannelMapOnNewName()
{
    ConfigManager store;
    // No such channel is stored yet, so the record is built from the map alone: an empty map gives
    // streamGain 0, not 100.
    store.setChannelMap(QStringLiteral("In 2"), QVariantMap());
    const AudioChannelInfo c = store.channel(QStringLiteral("In 2"));
    QCOMPARE(c.leftChannelId, -1);
    QCOMPARE(c.streamGain, 0);
    QCOMPARE(c.isVisible, true);
    QVERIFY(c.vstPlugsList.isEmpty());

    // For a new name the map's plug-in list is taken over, unlike for a stored channel, as the
    // next test shows.
    store.setChannelMap(QStringLiteral("In 3"), QVariantMap{{"vstPlugsList", QStringList{"/p|A"}}});
    QCOMPARE(store.channel(QStringLiteral("In 3")).vstPlugsList, QStringList{"/p|A"});
}

void TestRecordMap::setChannelMapKeepsListsOfStoredChannel()
{
    ConfigManager store;
    AudioChannelInfo c;
    c.recordingPath = QStringLiteral("/rec/In 1.wav");
    c.vstPlugsList = {QStringLiteral("/p|A")};
    c.processInfoList = {QStringLiteral("com.a")};
    store.setChannel(QStringLiteral("In 1"), c);
    // The map brings an empty list and a different one, yet both stored lists stay; only the gain
    // changes to 12. The recording path is not kept and ends up empty.
    store.setChannelMap(QStringLiteral("In 1"),
                        QVariantMap{{"streamGain", 12}, {"vstPlugsList", QStringList{}}, {"processInfoList", QStringList{"x"}}});
    const AudioChannelInfo got = store.channel(QStringLiteral("In 1"));
    QCOMPARE(got.streamGain, 12);
    QCOMPARE(got.vstPlugsList, c.vstPlugsList);
    QCOMPARE(got.processInfoList, c.processInfoList);
    QCOMPARE(got.recordingPath, QString());
}

void TestRecordMap::setVstMapStoresUnderKey()
{
    ConfigManager store;
    store.setVstMap(QStringLiteral("/p/a.pbx"),
                    QVariantMap{{"vstFilePath", "/p/a.pbx"}, {"vstName", "A"}, {"vstState", 1}});
    // The name and the state 1 differ from the defaults of VstInfo, empty and 0, so they must have
    // come from the map.
    QCOMPARE(store.vst(QStringLiteral("/p/a.pbx")).vstName, QStringLiteral("A"));
    QCOMPARE(store.vst(QStringLiteral("/p/a.pbx")).vstState, 1);
}

TB_TEST_GUILESS_MAIN(TestRecordMap)
#include "tst_recordmap.moc"
