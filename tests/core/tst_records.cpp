/*
 * Fixes the values of freshly made AudioChannelInfo and VstInfo records, the independence of their
 * copies, and the lookup of the record types by name once registerCoreMetaTypes has run. The last
 * test sends a channel list through a queued connection, which has to copy its arguments through
 * Qt's meta-type system.
 */
#include "AudioChannelInfo.h"
#include "CoreMetaTypes.h"
#include "TestMain.h"
#include "VstInfo.h"

class TestRecords : public QObject
{
    Q_OBJECT
private slots:
    void channelDefaults();
    void vstDefaults();
    void copiesAreIndependent();
    void metaTypeNames_data();
    void metaTypeNames();
    void listsTravelThroughQueuedSignal();
};

void TestRecords::channelDefaults()
{
    const AudioChannelInfo c;
    QVERIFY(c.channelName.isEmpty());
    QVERIFY(c.bindAliasName.isEmpty());
    QVERIFY(c.leftAliasName.isEmpty());
    QVERIFY(c.rightAliasName.isEmpty());
    QVERIFY(c.recordingPath.isEmpty());
    QCOMPARE(c.leftChannelId, -1);
    QCOMPARE(c.rightChannelId, -1);
    // A new record has gains of 100, whereas fromMapChannel reads a gain missing from its map as
    // 0.
    QCOMPARE(c.streamGain, 100);
    QCOMPARE(c.chatGain, 100);
    QCOMPARE(c.outputGain, 100);
    QCOMPARE(c.allMute, false);
    QCOMPARE(c.streamMute, false);
    QCOMPARE(c.chatMute, false);
    QCOMPARE(c.isSolo, false);
    QCOMPARE(c.isVisible, true);
    QCOMPARE(c.isLink, false);
    QCOMPARE(c.isBind, false);
    QCOMPARE(c.isInput, false);
    QCOMPARE(c.isVirtual, false);
    QCOMPARE(c.leftLevel, 0.0);
    QCOMPARE(c.rightLevel, 0.0);
    QVERIFY(c.processInfoList.isEmpty());
    QVERIFY(c.vstPlugsList.isEmpty());
}

void TestRecords::vstDefaults()
{
    const VstInfo v;
    QCOMPARE(v.vstId, qint64(0));
    QVERIFY(v.vstName.isEmpty());
    QVERIFY(v.vstFilePath.isEmpty());
    QVERIFY(v.fileName.isEmpty());
    QVERIFY(v.vendor.isEmpty());
    QVERIFY(v.format.isEmpty());
    QCOMPARE(v.bitsType, 0);
    QCOMPARE(v.vstIndex, -1);
    QCOMPARE(v.vstState, 0);
    QCOMPARE(v.vstView, false);
}

void TestRecords::copiesAreIndependent()
{
    AudioChannelInfo a;
    a.vstPlugsList << QStringLiteral("/p|n");
    AudioChannelInfo b = a;
    // Qt lists share their data after a copy until one is changed; this append detaches b, so a
    // keeps its single entry.
    b.vstPlugsList << QStringLiteral("/q|m");
    b.streamGain = 3;
    QCOMPARE(a.vstPlugsList.size(), 1);
    QCOMPARE(a.streamGain, 100);
}

void TestRecords::metaTypeNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("VstInfo") << QByteArray("VstInfo");
    QTest::newRow("QList<VstInfo>") << QByteArray("QList<VstInfo>");
    QTest::newRow("QList<AudioChannelInfo>") << QByteArray("QList<AudioChannelInfo>");
}

void TestRecords::metaTypeNames()
{
    QFETCH(QByteArray, name);
    // Runs once per row and again in the queued signal test, so it has to bear repeated calls in
    // one process.
    registerCoreMetaTypes();
    QVERIFY2(QMetaType::fromName(name).isValid(), name.constData());
}

namespace {
class Sender : public QObject
{
    Q_OBJECT
signals:
    void channels(const QList<AudioChannelInfo>& list);
};
} // namespace

void TestRecords::listsTravelThroughQueuedSignal()
{
    registerCoreMetaTypes();
    Sender sender;
    QList<AudioChannelInfo> got;
    connect(&sender, &Sender::channels, this, [&](const QList<AudioChannelInfo>& l) { got = l; },
            Qt::QueuedConnection);
    AudioChannelInfo c;
    c.channelName = QStringLiteral("In 1");
    emit sender.channels({c});
    // The slot runs only when the event loop turns, so got is still empty right after the emit.
    // QTRY_COMPARE processes events while it waits, and leaves the test on a timeout before
    // first() could touch an empty list.
    QTRY_COMPARE(got.size(), 1);
    QCOMPARE(got.first().channelName, QStringLiteral("In 1"));
}

TB_TEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
