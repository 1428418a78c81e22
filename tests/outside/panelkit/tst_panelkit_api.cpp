// The library's free functions: the register-write frame and the language.
#include "TestMain.h"
#include "outside/panelkit.h"

#include "portwire/DeviceFrame.h"

class TestPanelkitApi : public QObject
{
    Q_OBJECT

private slots:
    // First, before any test sets a language.
    void chineseUntilSet()
    {
        QCOMPARE(Panelkit::getCurrentLanguage(), Panelkit::Chinese);
    }

    void randomWriteFrame_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("value");
        QTest::addColumn<QByteArray>("head");  // the frame up to its checksum; the rest is zero
        // The three writes the host sends when an interface is named, and a
        // negative value, which goes out as a 16-bit word.
        QTest::newRow("0x2030=0") << 0x2030 << 0 << QByteArray::fromHex("51c40b0000033020" "0000" "defe");
        QTest::newRow("0x20D7=0") << 0x20D7 << 0 << QByteArray::fromHex("51c40b000003d720" "0000" "37fe");
        QTest::newRow("0x20D8=0") << 0x20D8 << 0 << QByteArray::fromHex("51c40b000003d820" "0000" "36fe");
        QTest::newRow("0x2030=-1") << 0x2030 << -1 << QByteArray::fromHex("51c40b0000033020" "ffff" "e0fc");
        QTest::newRow("0x0001=100") << 0x0001 << 100 << QByteArray::fromHex("51c40b0000030100" "6400" "c9fe");
    }

    void randomWriteFrame()
    {
        QFETCH(int, address);
        QFETCH(int, value);
        QFETCH(QByteArray, head);
        const QByteArray frame = ControlMessages::getInstance().sendRandomMessage(static_cast<unsigned short>(address),
                                                                                  static_cast<short>(value));
        QCOMPARE(frame.size(), 65);
        QCOMPARE(frame.left(head.size()).toHex(' '), head.toHex(' '));
        QCOMPARE(frame.mid(head.size()), QByteArray(65 - head.size(), '\0'));
        // The device reads it back as the same write.
        const auto parsed = Portwire::DeviceFrame::parseRequest(frame);
        QVERIFY(parsed);
        QCOMPARE(parsed->command, quint8(Portwire::DeviceFrame::RandomWrite));
        QCOMPARE(parsed->words.size(), 1);
        QCOMPARE(parsed->words[0].address, quint16(address));
        QCOMPARE(parsed->words[0].value, quint16(static_cast<short>(value)));
    }

    void oneBuilderForTheProcess()
    {
        QCOMPARE(&ControlMessages::getInstance(), &ControlMessages::getInstance());
    }

    void language_data()
    {
        QTest::addColumn<int>("set");
        QTest::addColumn<int>("expected");
        QTest::newRow("English") << 2 << 2;
        QTest::newRow("Chinese") << 1 << 1;
        QTest::newRow("0 counts as Chinese") << 0 << 1;
        QTest::newRow("7 counts as Chinese") << 7 << 1;
    }

    void language()
    {
        QFETCH(int, set);
        QFETCH(int, expected);
        Panelkit::setLanguage(Panelkit::English);
        Panelkit::setLanguage(static_cast<Panelkit::Language>(set));
        QCOMPARE(int(Panelkit::getCurrentLanguage()), expected);
    }
};

TB_TEST_MAIN(TestPanelkitApi)
#include "tst_panelkit_api.moc"
