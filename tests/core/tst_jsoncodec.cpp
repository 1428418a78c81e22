/*
 * Pins down how JsonCodec turns channel and plug-in records into JSON and back. The data-driven
 * tests parse small snippets and check that a value of the wrong type, or out of range, falls back
 * to the field's reading default instead of being converted. The round-trip tests go the other
 * way: they fill a record, encode it, pass it through JSON text and compare the decoded result.
 * Both paths matter together, because the defaults used for reading are not the same as those of a
 * newly made record.
 */
#include "JsonCodec.h"
#include "TestMain.h"

#include <QJsonDocument>
#include <limits>

namespace {
QJsonObject parse(const char* text)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text), &err);
    // Stops the run on a mistyped snippet. Otherwise it would parse to an empty object, and rows
    // that expect a default would pass without testing anything.
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        qFatal("bad test JSON: %s", text);
    return doc.object();
}

// Goes through text rather than handing the object straight back, so the decoder sees the values
// as they come out of a saved file.
QJsonObject throughText(const QJsonObject& o)
{
    return QJsonDocument::fromJson(QJsonDocument(o).toJson(QJsonDocument::Indented)).object();
}
} // namespace

class TestJsonCodec : public QObject
{
    Q_OBJECT
private slots:
    void emptyObjectReadsDefaults();
    void channelFields_data();
    void channelFields();
    void vstFields_data();
    void vstFields();
    void channelRoundTrip();
    void defaultChannelRoundTripKeepsGains();
    void vstRoundTripDropsCatalogueFields();
    void writesVstIdAsText();
    void stringLists_data();
    void stringLists();
};

// These are the values for absent keys. The gains read as 0 here, although a new AudioChannelInfo
// has 100, and isVisible is the one flag that reads as true.
void TestJsonCodec::emptyObjectReadsDefaults()
{
    const AudioChannelInfo c = JsonCodec::fromJsonChannel(QJsonObject());
    QCOMPARE(c.leftChannelId, -1);
    QCOMPARE(c.rightChannelId, -1);
    QCOMPARE(c.streamGain, 0);
    QCOMPARE(c.chatGain, 0);
    QCOMPARE(c.outputGain, 0);
    QCOMPARE(c.isVisible, true);
    QVERIFY(!c.allMute && !c.streamMute && !c.chatMute && !c.isSolo && !c.isLink && !c.isBind && !c.isInput
            && !c.isVirtual);
    QCOMPARE(c.leftLevel, 0.0);
    QCOMPARE(c.rightLevel, 0.0);
    QVERIFY(c.channelName.isEmpty() && c.recordingPath.isEmpty());
    QVERIFY(c.processInfoList.isEmpty() && c.vstPlugsList.isEmpty());

    const VstInfo v = JsonCodec::fromJsonVst(QJsonObject());
    QCOMPARE(v.vstId, qint64(0));
    QCOMPARE(v.vstIndex, -1);
    QCOMPARE(v.vstState, 0);
    QCOMPARE(v.vstView, false);
}

void TestJsonCodec::channelFields_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("expected");
    // A number is not taken as a flag: 0 does not mean false, so the default of true stays. The
    // string "false" in the next row is treated alike.
    QTest::newRow("isVisible number 0") << QByteArray(R"({"isVisible":0})") << "isVisible" << QVariant(true);
    QTest::newRow("isVisible string false") << QByteArray(R"({"isVisible":"false"})") << "isVisible" << QVariant(true);
    QTest::newRow("isVisible false") << QByteArray(R"({"isVisible":false})") << "isVisible" << QVariant(false);
    QTest::newRow("isBind number 1") << QByteArray(R"({"isBind":1})") << "isBind" << QVariant(false);
    // A fraction is refused rather than rounded, so 2.5 gives 0 and not 2 or 3. A whole value
    // written as 40.0 is accepted as 40.
    QTest::newRow("gain fraction") << QByteArray(R"({"streamGain":2.5})") << "streamGain" << QVariant(0);
    QTest::newRow("gain whole double") << QByteArray(R"({"chatGain":40.0})") << "chatGain" << QVariant(40);
    QTest::newRow("gain as text") << QByteArray(R"({"outputGain":"70"})") << "outputGain" << QVariant(0);
    // This is 2 to the power of 32. Cut down to 32 bits it would become 0, which is a usable id,
    // so the default of -1 has to be returned instead.
    QTest::newRow("id beyond 32 bits") << QByteArray(R"({"leftChannelId":4294967296})") << "leftChannelId"
                                       << QVariant(-1);
    // Negative ids are not clamped to the default: -5 stays -5.
    QTest::newRow("id negative") << QByteArray(R"({"rightChannelId":-5})") << "rightChannelId" << QVariant(-5);
    QTest::newRow("name as number") << QByteArray(R"({"channelName":5})") << "channelName" << QVariant(QString());
    QTest::newRow("level as int") << QByteArray(R"({"leftLevel":3})") << "leftLevel" << QVariant(3.0);
    QTest::newRow("level as text") << QByteArray(R"({"rightLevel":"0.5"})") << "rightLevel" << QVariant(0.0);
    QTest::newRow("list as string") << QByteArray(R"({"vstPlugsList":"x"})") << "vstPlugsList"
                                    << QVariant(QStringList());
    // An entry of the wrong type becomes an empty string and keeps its place, so the entries after
    // it do not move up.
    QTest::newRow("list with number") << QByteArray(R"({"vstPlugsList":[1,"a"]})") << "vstPlugsList"
                                      << QVariant(QStringList{QString(), QStringLiteral("a")});
    QTest::newRow("process list") << QByteArray(R"({"processInfoList":["com.a","com.b"]})") << "processInfoList"
                                  << QVariant(QStringList{QStringLiteral("com.a"), QStringLiteral("com.b")});
}

void TestJsonCodec::channelFields()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);
    const AudioChannelInfo c = JsonCodec::fromJsonChannel(parse(json.constData()));
    // Maps field names to decoded values so that one test body serves all the rows. A new field
    // needs an entry here before a row can name it.
    const QHash<QString, QVariant> got{
        {"isVisible", c.isVisible},         {"isBind", c.isBind},
        {"streamGain", c.streamGain},       {"chatGain", c.chatGain},
        {"outputGain", c.outputGain},       {"leftChannelId", c.leftChannelId},
        {"rightChannelId", c.rightChannelId}, {"channelName", c.channelName},
        {"leftLevel", c.leftLevel},         {"rightLevel", c.rightLevel},
        {"vstPlugsList", c.vstPlugsList},   {"processInfoList", c.processInfoList},
    };
    // Catches a misspelt field name, for which value() would return an invalid QVariant and a
    // confusing mismatch.
    QVERIFY(got.contains(field));
    QCOMPARE(got.value(field), expected);
}

// Each row states all three values, so it also shows that a bad or missing field leaves the other
// two at their defaults of 0, -1 and 0.
void TestJsonCodec::vstFields_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<qint64>("id");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("state");
    // An id is read only from text. A JSON number is refused even when it is as small as 5.
    QTest::newRow("id as number") << QByteArray(R"({"vstId":5})") << qint64(0) << -1 << 0;
    QTest::newRow("id negative text") << QByteArray(R"({"vstId":"-7"})") << qint64(-7) << -1 << 0;
    QTest::newRow("id max") << QByteArray(R"({"vstId":"9223372036854775807"})")
                            << std::numeric_limits<qint64>::max() << -1 << 0;
    // One more than the largest qint64, so the conversion fails and gives 0 instead of wrapping to
    // a negative id.
    QTest::newRow("id beyond 64 bits") << QByteArray(R"({"vstId":"9223372036854775808"})") << qint64(0) << -1 << 0;
    // The whole text has to be a number; the leading 12 is not used.
    QTest::newRow("id junk") << QByteArray(R"({"vstId":"12abc"})") << qint64(0) << -1 << 0;
    QTest::newRow("index fraction") << QByteArray(R"({"vstIndex":2.5})") << qint64(0) << -1 << 0;
    QTest::newRow("index whole") << QByteArray(R"({"vstIndex":3})") << qint64(0) << 3 << 0;
    // The value -1 is a real state and must come through, unlike for the index, where it is the
    // default.
    QTest::newRow("state failed") << QByteArray(R"({"vstState":-1})") << qint64(0) << -1 << -1;
    QTest::newRow("state as bool") << QByteArray(R"({"vstState":true})") << qint64(0) << -1 << 0;
}

void TestJsonCodec::vstFields()
{
    QFETCH(QByteArray, json);
    QFETCH(qint64, id);
    QFETCH(int, index);
    QFETCH(int, state);
    const VstInfo v = JsonCodec::fromJsonVst(parse(json.constData()));
    QCOMPARE(v.vstId, id);
    QCOMPARE(v.vstIndex, index);
    QCOMPARE(v.vstState, state);
}

void TestJsonCodec::channelRoundTrip()
{
    AudioChannelInfo c;
    c.channelName = QStringLiteral("In 1/2");
    c.bindAliasName = QStringLiteral("Mic pair");
    c.leftAliasName = QStringLiteral("Voice");
    c.rightAliasName = QStringLiteral("Guitar");
    c.recordingPath = QStringLiteral("/tmp/rec/In 1.wav");
    // Zero and false are chosen where they differ from a default: the id would read as -1 if it
    // were lost, a new record has gains of 100, and isVisible reads as true when absent.
    c.leftChannelId = 0;
    c.rightChannelId = 7;
    c.streamGain = 0;
    c.chatGain = 55;
    c.outputGain = 12;
    c.allMute = c.streamMute = c.chatMute = c.isSolo = true;
    c.isVisible = false;
    c.isLink = c.isBind = c.isInput = c.isVirtual = true;
    c.leftLevel = 0.25;
    c.rightLevel = 0.75;
    c.processInfoList = {QStringLiteral("com.example.player")};
    // The second name contains the separator itself, so the codec has to store these entries whole
    // and not split them at a bar.
    c.vstPlugsList = {QStringLiteral("/p/a.pbx|A"), QStringLiteral("/p/b.pbx|B | C")};

    const QJsonObject o = JsonCodec::toJson(c);
    // Counts the keys written for a channel. A field added to the encoder changes this number,
    // which is the cue to extend the round trip below as well.
    QCOMPARE(o.size(), 23);
    const AudioChannelInfo r = JsonCodec::fromJsonChannel(throughText(o));
    QCOMPARE(r.channelName, c.channelName);
    QCOMPARE(r.bindAliasName, c.bindAliasName);
    QCOMPARE(r.leftAliasName, c.leftAliasName);
    QCOMPARE(r.rightAliasName, c.rightAliasName);
    QCOMPARE(r.recordingPath, c.recordingPath);
    QCOMPARE(r.leftChannelId, 0);
    QCOMPARE(r.rightChannelId, 7);
    QCOMPARE(r.streamGain, 0);
    QCOMPARE(r.chatGain, 55);
    QCOMPARE(r.outputGain, 12);
    QVERIFY(r.allMute && r.streamMute && r.chatMute && r.isSolo);
    QCOMPARE(r.isVisible, false);
    QVERIFY(r.isLink && r.isBind && r.isInput && r.isVirtual);
    QCOMPARE(r.leftLevel, 0.25);
    QCOMPARE(r.rightLevel, 0.75);
    QCOMPARE(r.processInfoList, c.processInfoList);
    QCOMPARE(r.vstPlugsList, c.vstPlugsList);
}

// The encoder must write the gains even when they have their initial value of 100. If it left them
// out to save space, they would come back as 0 and silence the channel.
void TestJsonCodec::defaultChannelRoundTripKeepsGains()
{
    const AudioChannelInfo r = JsonCodec::fromJsonChannel(throughText(JsonCodec::toJson(AudioChannelInfo())));
    QCOMPARE(r.streamGain, 100);
    QCOMPARE(r.chatGain, 100);
    QCOMPARE(r.outputGain, 100);
    QCOMPARE(r.isVisible, true);
}

void TestJsonCodec::vstRoundTripDropsCatalogueFields()
{
    VstInfo v;
    v.vstId = -42;
    v.vstName = QStringLiteral("Comp");
    v.vstFilePath = QStringLiteral("/p/comp.pbx");
    v.fileName = QStringLiteral("comp.pbx");
    v.vendor = QStringLiteral("Maker");
    v.format = QStringLiteral("PBX");
    v.bitsType = 2;
    v.vstIndex = 4;
    v.vstState = 1;
    v.vstView = true;
    const QJsonObject o = JsonCodec::toJson(v);
    // Only id, name, path, index, state and view are written. The file name, vendor, format and
    // bits type set above are not, so they come back empty or 0.
    QCOMPARE(o.size(), 6);
    const VstInfo r = JsonCodec::fromJsonVst(throughText(o));
    QCOMPARE(r.vstId, qint64(-42));
    QCOMPARE(r.vstName, v.vstName);
    QCOMPARE(r.vstFilePath, v.vstFilePath);
    QCOMPARE(r.vstIndex, 4);
    QCOMPARE(r.vstState, 1);
    QCOMPARE(r.vstView, true);
    QVERIFY(r.fileName.isEmpty() && r.vendor.isEmpty() && r.format.isEmpty());
    QCOMPARE(r.bitsType, 0);
}

// JSON numbers are commonly held as doubles, which are exact only up to 2 to the power of 53. The
// largest qint64 would be rounded up to 9223372036854775808, which the reader refuses.
void TestJsonCodec::writesVstIdAsText()
{
    VstInfo v;
    v.vstId = std::numeric_limits<qint64>::max();
    const QJsonValue id = JsonCodec::toJson(v).value(QStringLiteral("vstId"));
    QVERIFY(id.isString());
    QCOMPARE(id.toString(), QStringLiteral("9223372036854775807"));
}

void TestJsonCodec::stringLists_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("empty") << QByteArray("[]") << QStringList();
    // Order and duplicates are kept, so the list is not treated as a set.
    QTest::newRow("strings in order") << QByteArray(R"(["b","a","b"])")
                                      << QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("others give empty entries") << QByteArray(R"([null, true, {}, "x"])")
                                               << QStringList{QString(), QString(), QString(), QStringLiteral("x")};
}

void TestJsonCodec::stringLists()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, expected);
    const QJsonArray a = QJsonDocument::fromJson(json).array();
    QCOMPARE(JsonCodec::fromJsonStringList(a), expected);
    // Writing the decoded list and reading it again must change nothing, also for the empty
    // entries that stand in for values of another type.
    QCOMPARE(JsonCodec::fromJsonStringList(JsonCodec::toJsonStringList(expected)), expected);
}

TB_TEST_GUILESS_MAIN(TestJsonCodec)
#include "tst_jsoncodec.moc"
