// The mixer's channel sets and the stereo binding of In 1 and In 2.

#include "TestMain.h"

#include "channels/ChannelSets.h"

namespace {

// "name ids" per row, e.g. "In 1/2 1,2 bind".
QStringList describe(const QList<AudioChannelInfo>& list)
{
    // An unpaired channel has -1 as its right id, so In 1 alone reads "In 1 1,-1", while a bound
    // pair ends in " bind". Gains, aliases and flags other than isBind don't show in a row, which
    // is why the tests check those separately.
    QStringList rows;
    for (const AudioChannelInfo& c : list) {
        // Each arg() call fills the lowest-numbered marker still left, so the order of the calls
        // must match the format. A channel name that itself contained a marker such as %2 would
        // shift the later values.
        rows << QStringLiteral("%1 %2,%3%4").arg(c.channelName).arg(c.leftChannelId).arg(c.rightChannelId)
                    .arg(c.isBind ? " bind" : "");
    }
    return rows;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot with a matching _data() slot once for each
// row. No state is kept between tests: each one builds its lists anew from ChannelSets and
// compares them as text through describe().
class TestChannelSets : public QObject
{
    Q_OBJECT

private slots:
    void hardwareInputsByChannelCount_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("none") << 0 << QStringList();
        QTest::newRow("one") << 1 << QStringList{"In 1 1,-1"};
        QTest::newRow("two") << 2 << QStringList{"In 1 1,-1", "In 2 2,-1"};
        // The OTG pair needs both of its channels, 3 and 4. With three channels, the third one
        // therefore gets no record.
        QTest::newRow("three") << 3 << QStringList{"In 1 1,-1", "In 2 2,-1"};
        QTest::newRow("four") << 4 << QStringList{"In 1 1,-1", "In 2 2,-1", "OTG Input 1/2 3,4"};
        // Channels 5 and 6 add nothing, so the list stops growing at four channels.
        QTest::newRow("six") << 6 << QStringList{"In 1 1,-1", "In 2 2,-1", "OTG Input 1/2 3,4"};
    }
    void hardwareInputsByChannelCount()
    {
        QFETCH(int, count);
        QFETCH(QStringList, rows);
        const auto list = ChannelSets::hardwareInputs(count);
        // A failed QCOMPARE returns from the test function, so the indexed reads further down only
        // run on a list that has the expected rows.
        QCOMPARE(describe(list), rows);
        for (const AudioChannelInfo& c : list) {
            QVERIFY(c.isInput);
            QVERIFY(!c.isVirtual);
            QVERIFY(c.isVisible);
            QCOMPARE(c.streamGain, 100);
        }
        // Only the lists for four or more channels have a third record, so list[2] would run past
        // the end for smaller counts. The aliases are spelled differently from the channel names:
        // "In1" for "In 1", and a small i in "OTG input 1/2".
        if (count >= 4) {
            QCOMPARE(list[0].leftAliasName, QString("In1"));
            QCOMPARE(list[1].bindAliasName, QString("In2"));
            QCOMPARE(list[2].rightAliasName, QString("OTG input 1/2"));
        }
    }

    void fixedTables()
    {
        const auto outputs = ChannelSets::busOutputs();
        // The extra parentheses are needed because the preprocessor would otherwise split the
        // braced list at its commas and pass QCOMPARE too many arguments.
        QCOMPARE(describe(outputs), (QStringList{"Stream Input 200,201 bind", "Chat Input 202,203 bind"}));
        QVERIFY(!outputs[0].isInput && !outputs[0].isVirtual);

        const auto apps = ChannelSets::applicationChannels();
        QCOMPARE(describe(apps), (QStringList{"Playback 1/2 100,101", "Playback 3/4 102,103", "Playback 5/6 104,105"}));
        QVERIFY(apps[2].isVirtual && apps[2].isInput);
        QCOMPARE(apps[1].leftAliasName, QString("Playback 3/4"));

        const auto fx = ChannelSets::effectsReturns();
        // Ids repeat within this list: 1 belongs to "Fx 1/2", "Fx 3" and "Fx 3/4". A record here
        // can be told apart by its name but not by its left id.
        QCOMPARE(describe(fx), (QStringList{"Fx 1/2 1,2", "Fx 3 1,-1", "Fx 4 2,-1", "Fx 3/4 1,2", "Fx 5/6 3,4"}));
        QVERIFY(!fx[0].isVirtual && fx[0].isInput && fx[0].isVisible);
    }

    void virtualChannelNames_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("name");
        // Both ids of a pair give the name of the whole pair, so 100 and 101 share one result. The
        // rows 99 and 106 lie just outside the ids 100 to 105 of applicationChannels().
        QTest::newRow("100") << 100 << "Playback 1/2";
        QTest::newRow("101") << 101 << "Playback 1/2";
        QTest::newRow("102") << 102 << "Playback 3/4";
        QTest::newRow("105") << 105 << "Playback 5/6";
        QTest::newRow("99") << 99 << "";
        QTest::newRow("106") << 106 << "";
        QTest::newRow("hardware 1") << 1 << "";
    }
    void virtualChannelNames()
    {
        QFETCH(int, id);
        QFETCH(QString, name);
        QCOMPARE(ChannelSets::virtualChannelName(id), name);
    }

    void binding_data()
    {
        QTest::addColumn<QStringList>("start");  // names of a hardware list
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("bind");
        QTest::addColumn<QStringList>("rows");
        const QStringList four{"In 1", "In 2", "OTG Input 1/2"};
        QTest::newRow("bind four") << four << 4 << true << QStringList{"In 1/2 1,2 bind", "OTG Input 1/2 3,4"};
        QTest::newRow("unbind four") << QStringList{"In 1/2", "OTG Input 1/2"} << 4 << false
                                     << QStringList{"In 1 1,-1", "In 2 2,-1", "OTG Input 1/2 3,4"};
        // With one input channel there is no In 2 to pair with, so a request to bind leaves In 1
        // as it was.
        QTest::newRow("bind one channel") << QStringList{"In 1"} << 1 << true << QStringList{"In 1 1,-1"};
        // Binding also brings the list up to the channel count: the start has no OTG record, but a
        // count of 4 calls for one.
        QTest::newRow("bind adds missing OTG") << QStringList{"In 1", "In 2"} << 4 << true
                                               << QStringList{"In 1/2 1,2 bind", "OTG Input 1/2 3,4"};
        QTest::newRow("unbind adds missing OTG") << QStringList{"In 1/2"} << 4 << false
                                                 << QStringList{"In 1 1,-1", "In 2 2,-1", "OTG Input 1/2 3,4"};
        // The start is already unbound, so another unbind must not insert a second In 2.
        QTest::newRow("unbind twice keeps one In 2") << four << 4 << false << QStringList{"In 1 1,-1", "In 2 2,-1",
                                                                                          "OTG Input 1/2 3,4"};
        QTest::newRow("no input channels") << QStringList() << 0 << true << QStringList();
        // Binding takes away one In 2, not every one: of the two at the start, one is still there
        // afterwards with id 2.
        QTest::newRow("last In 2 goes") << QStringList{"In 1", "In 2", "In 2"} << 2 << true
                                        << QStringList{"In 1/2 1,2 bind", "In 2 2,-1"};
    }
    void binding()
    {
        QFETCH(QStringList, start);
        QFETCH(int, count);
        QFETCH(bool, bind);
        QFETCH(QStringList, rows);
        QList<AudioChannelInfo> list;
        for (const QString& name : start) {
            const auto set = ChannelSets::hardwareInputs(4);
            // The source set always has four channels, whatever the row's count, so that set[2]
            // exists. A start record named "In 1/2" is a copy of In 1 with only the name changed.
            // It still has ids 1,-1 and no bind mark, so the unbind rows rely on the name.
            AudioChannelInfo c = name == "In 1/2" ? set[0] : name == "In 2" ? set[1] : name == "In 1" ? set[0] : set[2];
            c.channelName = name;
            list << c;
        }
        ChannelSets::bindInputs(list, bind, count);
        QCOMPARE(describe(list), rows);
    }

    // The bound record keeps what the user set on In 1; In 2 comes back as a
    // fresh record.
    void bindRoundTripKeepsIn1AndRenewsIn2()
    {
        auto list = ChannelSets::hardwareInputs(4);
        // The values 40 and 10 differ from the fresh gain of 100, so the later checks can tell a
        // kept setting from a renewed one.
        list[0].streamGain = 40;
        list[0].isLink = true;
        list[1].chatGain = 10;
        ChannelSets::bindInputs(list, true, 4);
        QCOMPARE(list[0].streamGain, 40);
        QCOMPARE(list[0].bindAliasName, QString("In 1/2"));
        ChannelSets::bindInputs(list, false, 4);
        QCOMPARE(list[0].channelName, QString("In 1"));
        QCOMPARE(list[0].leftAliasName, QString("In1"));
        QCOMPARE(list[0].streamGain, 40);
        QVERIFY(list[0].isLink);
        // While the inputs are bound, index 1 holds the OTG record. Unbinding has to put In 2 back
        // in front of it, directly after In 1.
        QCOMPARE(list[1].channelName, QString("In 2"));
        QCOMPARE(list[1].chatGain, 100);
        QVERIFY(list[1].isVisible);
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its moc file has to be included here, after the
// class, or its meta-object would be missing at link time.
TB_TEST_GUILESS_MAIN(TestChannelSets)
#include "tst_channelsets.moc"
