// The pieces of the firmware version query: the version rule, the server's
// answer, the per-device keys, the request frame and the server setting.

#include "LogCapture.h"
#include "TestMain.h"
#include "WidgetContainer.h"
#include "firmware/DottedVersion.h"
#include "firmware/FirmwareServerAddress.h"
#include "firmware/FirmwareServerQuery.h"
#include "firmware/FirmwareVersionStore.h"

// Checks static functions by value: text or bytes go in, and the exact result is compared, with no
// interface or server involved. Qt Test pairs each function whose name ends in _data with the test
// of the same name and runs that test once per row. Comparison is lenient about odd version texts,
// while the plain check and the answer parser refuse them, the parser by giving an empty string.
// The setting and store tests touch state outside the test object, the environment and the saved
// settings, so what is left there matters to later code.
class TestFirmwareVersion : public QObject
{
    Q_OBJECT

private slots:
    void compare_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("result");
        QTest::newRow("missing field is 0") << "1.2" << "1.2.0" << 0;
        // Compared as text, "1.10.0" would come first, since '1' sorts before '9' in the second
        // field.
        QTest::newRow("numbers, not text") << "1.10.0" << "1.9.9" << 1;
        QTest::newRow("not a number is 0") << "1.x" << "1.0" << 0;
        QTest::newRow("older") << "1.2.3" << "1.3.0" << -1;
        QTest::newRow("first field decides") << "2" << "1.99.99" << 1;
        QTest::newRow("empty") << "" << "0" << 0;
        QTest::newRow("blanks around a field") << "1.2.8\n" << "1.2.8" << 0;
        // The empty middle field counts as 0, giving 1.0.3. Were it dropped, the text would read
        // as 1.3 and compare as newer.
        QTest::newRow("empty field kept") << "1..3" << "1.0.3" << 0;
    }

    void compare()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, result);
        QCOMPARE(WidgetContainer::compareVersions(a, b), result);
        // Swapping the arguments must flip the sign. The results are exactly -1, 0 or 1, not just
        // any negative or positive number.
        QCOMPARE(WidgetContainer::compareVersions(b, a), -result);
    }

    void plainVersions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("plain");
        QTest::newRow("three fields") << "1.2.3" << true;
        QTest::newRow("signed word") << "-1.0.0" << true;
        QTest::newRow("one field") << "7" << true;
        QTest::newRow("four fields") << "1.2.3.4" << true;
        QTest::newRow("five fields") << "1.2.3.4.5" << false;
        QTest::newRow("markup") << "<b>9.9.9</b>" << false;
        QTest::newRow("image") << "<img src=\"http://x/y.png\">" << false;
        // The comparison accepts a trailing newline, this check does not. A regular expression
        // ending in a bare $ would let it through.
        QTest::newRow("trailing newline") << "1.2.3\n" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("long field") << "123456.1" << false;
        QTest::newRow("empty field") << "1..2" << false;
        QTest::newRow("prefix") << "V1.2.3" << false;
        QTest::newRow("path") << "../../x" << false;
    }

    void plainVersions()
    {
        QFETCH(QString, text);
        QFETCH(bool, plain);
        QCOMPARE(DottedVersion::isPlain(text), plain);
    }

    void serverAnswer_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("version");
        // The first element wins, even though a later one holds a higher version.
        QTest::newRow("first element") << QByteArray(R"([{"f_ver":"1.3.0","f_remark":"x"},{"f_ver":"9.9.9"}])")
                                       << "1.3.0";
        QTest::newRow("empty array") << QByteArray("[]") << "";
        QTest::newRow("object") << QByteArray(R"({"f_ver":"1.3.0"})") << "";
        QTest::newRow("invalid") << QByteArray("not json") << "";
        QTest::newRow("number") << QByteArray(R"([{"f_ver":1.3}])") << "";
        QTest::newRow("no object") << QByteArray("[1]") << "";
        QTest::newRow("no f_ver") << QByteArray(R"([{"f_remark":"x"}])") << "";
        // Valid JSON with a string in f_ver, yet refused because of what the string holds.
        QTest::newRow("markup") << QByteArray(R"([{"f_ver":"<b>9.9.9</b>"}])") << "";
        QTest::newRow("html page") << QByteArray("<html><body>busy</body></html>") << "";
    }

    void serverAnswer()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, version);
        QCOMPARE(FirmwareServerQuery::versionFromAnswer(body), version);
    }

    void serverAddress_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<int>("model");
        QTest::addColumn<QString>("address");
        QTest::newRow("R1") << "http://h:1" << 0 << "http://h:1/upinfo_test.aspx?proj_name=R1MCU";
        QTest::newRow("R2") << "http://h:1" << 1 << "http://h:1/upinfo_test.aspx?proj_name=R2MCU";
        QTest::newRow("any other model") << "https://h" << 7 << "https://h/upinfo_test.aspx?proj_name=R2MCU";
        // Without a base the address is empty, not a bare path.
        QTest::newRow("no server") << "" << 1 << "";
    }

    void serverAddress()
    {
        QFETCH(QString, base);
        QFETCH(int, model);
        QFETCH(QString, address);
        QCOMPARE(FirmwareServerQuery::versionAddress(base, model), address);
    }

    void serverSetting()
    {
        // Blanks around the setting and the slash at its end are dropped. versionAddress puts its
        // own slash after the base, so a kept one would double it.
        qputenv("TONEBENCH_FIRMWARE_SERVER_URL", " http://127.0.0.1:9/ ");
        QCOMPARE(FirmwareServerAddress::base(), QString("http://127.0.0.1:9"));
        // The second call must see the variable gone, so a base cached from the first call would
        // fail here.
        qunsetenv("TONEBENCH_FIRMWARE_SERVER_URL");
        QCOMPARE(FirmwareServerAddress::base(), QString(TB_FIRMWARE_SERVER_URL));
    }

    void keyPrefix_data()
    {
        QTest::addColumn<QString>("deviceId");
        QTest::addColumn<QString>("prefix");
        // A slash separates groups in QSettings keys, so one left in the id would split it into
        // nested groups.
        QTest::newRow("separators") << "a/b:c" << "firmware/a_b_c/";
        QTest::newRow("backslash") << "x\\y" << "firmware/x_y/";
        QTest::newRow("empty") << "" << "firmware/unknown/";
        // Blanks are trimmed before the test for an empty id, so this one also ends up under
        // unknown.
        QTest::newRow("blank") << "  " << "firmware/unknown/";
        QTest::newRow("trimmed") << " KelvoAudio:r2 " << "firmware/KelvoAudio_r2/";
    }

    void keyPrefix()
    {
        QFETCH(QString, deviceId);
        QFETCH(QString, prefix);
        QCOMPARE(FirmwareVersionStore::keyPrefix(deviceId), prefix);
    }

    // An empty version leaves the stored one alone.
    void storeKeepsEachVersion()
    {
        FirmwareVersionStore::save("dev:1", "1.2.3", "");
        FirmwareVersionStore::save("dev:1", "", "1.0.5");
        QCOMPARE(FirmwareVersionStore::savedPcVersion("dev:1"), QString("1.2.3"));
        // Reads the key directly: dev:1 becomes dev_1 under the firmware group, which ties the
        // store to the keyPrefix rule.
        QSettings settings("Tonebench", "SoundPad");
        QCOMPARE(settings.value("firmware/dev_1/otgVersion").toString(), QString("1.0.5"));
        QCOMPARE(FirmwareVersionStore::savedPcVersion("dev:2"), QString());
    }

    void queryFrame()
    {
        // Has to exist before the frame is built, because the line checked at the end is logged
        // during that call.
        LogCapture log;
        const QByteArray frame = WidgetContainer::buildFirmwareQueryFrame(11);
        QCOMPARE(frame.size(), 65);
        QCOMPARE(frame.left(12), QByteArray::fromHex("51C40B0000060B0003001DFF"));
        QCOMPARE(frame.mid(12), QByteArray(53, '\0'));
        QString bytes = "51 c4 0b 00 00 06 0b 00 03 00 1d ff";
        // Indexes 12 to 64 add 53 zero bytes to the 12 written out, so the log must show all 65.
        for (int i = 12; i < 65; ++i)
            bytes += " 00";
        QVERIFY(log.lines().contains("[FirmwareQuery] sadd=0x0b, " + bytes));
    }
};

TB_TEST_GUILESS_MAIN(TestFirmwareVersion)
#include "tst_firmwareversion.moc"
