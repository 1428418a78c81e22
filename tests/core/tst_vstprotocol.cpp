/*
 * Checks how a plugin's path and name are joined into one key with a bar between them, and how a
 * key is taken apart again. One table drives the joining, a second drives both splitting functions
 * with the same key, and the last test feeds a joined key back to the splitters. The first bar
 * always separates, so a name may hold bars of its own.
 */
#include "TestMain.h"
#include "VstProtocol.h"

class TestVstProtocol : public QObject
{
    Q_OBJECT
private slots:
    void buildsKey_data();
    void buildsKey();
    void splitsKey_data();
    void splitsKey();
    void roundTripsNameWithBar();
};

void TestVstProtocol::buildsKey_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    QTest::newRow("plain") << "/a/b.vst3" << "Comp" << "/a/b.vst3|Comp";
    QTest::newRow("blanks around both") << "  /a/b.vst3 " << " Comp " << "/a/b.vst3|Comp";
    // The path decides whether there is a key at all: with none, or only blanks, the name X is
    // dropped too.
    QTest::newRow("empty path") << "" << "X" << "";
    QTest::newRow("blank path") << "   " << "X" << "";
    QTest::newRow("empty path and name") << "" << "" << "";
    // Without a name the bar is left out as well: the key is /p, not /p|.
    QTest::newRow("empty name") << "/p" << "" << "/p";
    QTest::newRow("blank name") << "/p" << "  " << "/p";
    QTest::newRow("backslashes stay") << "C:\\x\\y.dll" << "N" << "C:\\x\\y.dll|N";
    QTest::newRow("name with bar") << "/p" << "a|b" << "/p|a|b";
    QTest::newRow("inner blanks kept") << "/My Plugins/x y.vst3" << "Big Comp" << "/My Plugins/x y.vst3|Big Comp";
}

void TestVstProtocol::buildsKey()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(QString, key);
    QCOMPARE(VstProtocol::plugbayPluginKey(path, name), key);
}

void TestVstProtocol::splitsKey_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::newRow("path and name") << "/a/b.vst3|Comp" << "/a/b.vst3" << "Comp";
    QTest::newRow("first bar splits") << "/p|a|b" << "/p" << "a|b";
    QTest::newRow("blanks around separator") << " /p | n " << "/p" << "n";
    QTest::newRow("no bar") << "/p" << "/p" << "";
    QTest::newRow("no bar, blanks") << "  /p  " << "/p" << "";
    QTest::newRow("empty") << "" << "" << "";
    // Incomplete keys are taken too: the part missing beside the bar comes back empty.
    QTest::newRow("bar only") << "|" << "" << "";
    QTest::newRow("leading bar") << "|name" << "" << "name";
    QTest::newRow("trailing bar") << "/p|" << "/p" << "";
    QTest::newRow("backslashes stay") << "C:\\x\\y.dll|N" << "C:\\x\\y.dll" << "N";
}

void TestVstProtocol::splitsKey()
{
    QFETCH(QString, key);
    QFETCH(QString, path);
    QFETCH(QString, name);
    QCOMPARE(VstProtocol::plugbayPluginFilePath(key), path);
    QCOMPARE(VstProtocol::plugbayPluginName(key), name);
}

// The key is "/lib/x.so|A | B". Splitting at the last bar would move "A" into the path.
void TestVstProtocol::roundTripsNameWithBar()
{
    const QString key = VstProtocol::plugbayPluginKey(QStringLiteral("/lib/x.so"), QStringLiteral("A | B"));
    QCOMPARE(VstProtocol::plugbayPluginFilePath(key), QStringLiteral("/lib/x.so"));
    QCOMPARE(VstProtocol::plugbayPluginName(key), QStringLiteral("A | B"));
}

TB_TEST_GUILESS_MAIN(TestVstProtocol)
#include "tst_vstprotocol.moc"
