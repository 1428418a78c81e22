// A library record as the worker reports it: bits type, report key, texts
// read within their fields (bytes that are not UTF-8 kept apart), and names as
// they go into the log.
#include "TestMain.h"

#include "PluginItem.h"
#include "PlugsiftLog.h"
#include "ScriptedScanLibrary.h"

#include <cstring>
#include <memory>

// Feeds hand-made records to PluginItem and compares the text, key and JSON that come out, then
// does the same for PlugsiftLog::escaped with plain strings. The table slots come in pairs: Qt
// Test calls the slot ending in _data once to fill the rows, then the slot of the same name once
// per row. No state is shared between slots, so rows can be added or reordered freely.
class TestPlugsiftRecords : public QObject
{
    Q_OBJECT

private slots:
    void archToBitsType_data()
    {
        QTest::addColumn<QString>("arch");
        QTest::addColumn<int>("bits");
        QTest::newRow("x86_64") << "x86_64" << 2;
        // The result reads as two flags, 1 for 32 bit and 2 for 64 bit, so "32/64" gives 1 + 2 =
        // 3. The x86 in x86_64 must not set the 32 bit flag, while x86_32 must. A text that names
        // neither, such as i386, gives 0.
        QTest::newRow("arm64") << "arm64" << 2;
        QTest::newRow("x64") << "x64" << 2;
        QTest::newRow("i386") << "i386" << 0;
        QTest::newRow("padded X86") << " X86 " << 1;
        QTest::newRow("ppc32") << "ppc32" << 1;
        QTest::newRow("both") << "32/64" << 3;
        QTest::newRow("universal 64 and 32") << "x64+x86_32" << 3;
        QTest::newRow("empty") << "" << 0;
    }
    void archToBitsType()
    {
        QFETCH(QString, arch);
        QFETCH(int, bits);
        QCOMPARE(PluginItem::archToBitsType(arch), bits);
    }

    void reportKey_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("key");
        QTest::newRow("path and name") << QByteArray("/fx/a.pbx") << QByteArray("Gain") << "/fx/a.pbx|Gain";
        QTest::newRow("trimmed") << QByteArray("  /fx/a.pbx ") << QByteArray(" Gain  ") << "/fx/a.pbx|Gain";
        // Without a name the key is the path alone, with no trailing bar. Without a path there is
        // no key at all, even when a name is present.
        QTest::newRow("blank name") << QByteArray("/fx/a.pbx") << QByteArray("  ") << "/fx/a.pbx";
        QTest::newRow("blank path") << QByteArray(" ") << QByteArray("Gain") << "";
        QTest::newRow("utf-8") << QByteArray("/fx/插件/ä.pbx") << QByteArray("Hall 混响") << "/fx/插件/ä.pbx|Hall 混响";
    }
    void reportKey()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, name);
        QFETCH(QString, key);
        // makeRecord takes the name first, the reverse of the column order.
        QCOMPARE(PluginItem::reportKey(makeRecord(name, path)), key);
    }

    void fieldsReadWithinTheirArrays()
    {
        // The record sits at the very end of its allocation: reading a full
        // filePath past its array would leave it (AddressSanitizer reports it).
        auto record = std::make_unique<VstPluginInfo>(makeRecord("x", "/p"));
        // Every byte is overwritten, so neither field has a terminating NUL and the array size
        // alone must end the read: 1024 characters for the path, 256 for the name.
        std::memset(record->filePath, 'p', sizeof record->filePath);
        std::memset(record->name, 'n', sizeof record->name);
        // Five bytes: the four letters and their NUL.
        std::memcpy(record->format, "VST3", 5);
        QCOMPARE(PluginItem::text(record->filePath), QString(1024, 'p'));
        QCOMPARE(PluginItem::text(record->name), QString(256, 'n'));
        QCOMPARE(PluginItem::reportKey(*record), QString(1024, 'p') + "|" + QString(256, 'n'));
        const QJsonObject item = PluginItem::toJson(*record);
        QCOMPARE(item.value("name").toString(), QString(256, 'n'));
        QCOMPARE(item.value("format").toString(), QStringLiteral("VST3"));
        // QJsonObject returns its keys sorted, so a field added to toJson belongs here in
        // alphabetical place.
        QCOMPARE(item.keys(), (QStringList {"arch", "bitsType", "fileName", "filePath", "format", "name", "vendor"}));
    }

    void bytesThatAreNotUtf8_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("valid") << QByteArray("Hall 混响 Größe") << QStringLiteral("Hall 混响 Größe");
        QTest::newRow("a stray byte") << QByteArray("Twin\xFF") << QStringLiteral("Twin\\xFF");
        // A real backslash is doubled, which keeps this name apart from the one with the stray
        // byte above.
        QTest::newRow("the same typed out") << QByteArray("Twin\\xFF") << QStringLiteral("Twin\\\\xFF");
    }
    void bytesThatAreNotUtf8()
    {
        // Read as ByteText reads them (its own test holds the rules).
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        const VstPluginInfo record = makeRecord(bytes, "/fx/a.pbx");
        QCOMPARE(PluginItem::text(record.name), text);
        QCOMPARE(PluginItem::toJson(record).value("name").toString(), text);
    }

    void namesInTheLog_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("logged");
        QTest::newRow("plain") << QStringLiteral("Hall 混响") << QStringLiteral("Hall 混响");
        QTest::newRow("line breaks") << QStringLiteral("a\r\nb\nc") << QStringLiteral("a\\r\\nb\\nc");
        // Line breaks and tabs get their short forms, other control characters two upper-case hex
        // digits. A name can then neither start a new log line nor send an escape sequence to a
        // terminal.
        QTest::newRow("tab and escape") << QStringLiteral("a\tb\x1b[31m") << QStringLiteral("a\\tb\\x1B[31m");
        QTest::newRow("delete and C1") << QStringLiteral("a\x7f\u0085b") << QStringLiteral("a\\x7F\\x85b");
        QTest::newRow("unicode line separators") << QStringLiteral("a\u2028b\u2029") << QStringLiteral("a\\u2028b\\u2029");
    }
    void namesInTheLog()
    {
        QFETCH(QString, name);
        QFETCH(QString, logged);
        QCOMPARE(PlugsiftLog::escaped(name), logged);
    }

    void textsAreNotTrimmed()
    {
        // Only reportKey trims. The JSON keeps the spaces, though " x64" is still recognised as 64
        // bit.
        const QJsonObject item = PluginItem::toJson(makeRecord(" Gain ", " /fx/a.pbx", " x64", " V "));
        QCOMPARE(item.value("name").toString(), QStringLiteral(" Gain "));
        QCOMPARE(item.value("filePath").toString(), QStringLiteral(" /fx/a.pbx"));
        QCOMPARE(item.value("vendor").toString(), QStringLiteral(" V "));
        QCOMPARE(item.value("bitsType").toInt(), 2);
    }
};

TB_TEST_GUILESS_MAIN(TestPlugsiftRecords)
#include "tst_plugsift_records.moc"
