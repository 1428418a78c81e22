// Closing the main window with the settings panel, the sound pad and the
// firmware dialog embedded in it ends the program normally, also when the
// window is destroyed before anyone took them out (Qt's xcb platform crashes
// at exit when a widget window outlives the window it was embedded in).

#include "TestMain.h"

#include <QProcess>

class TestEmbeddingExit : public QObject
{
    Q_OBJECT

private slots:
    void endsNormally_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("window closed") << "close";
        QTest::newRow("window destroyed") << "destroy";
    }

    void endsNormally()
    {
        QFETCH(QString, mode);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QString(EMBEDEXIT), {mode});
        QVERIFY(child.waitForStarted(10000));
        QVERIFY2(child.waitForFinished(60000), "the program did not end");
        QVERIFY(child.readAllStandardOutput().contains("embedded"));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }
};

TB_TEST_MAIN(TestEmbeddingExit)
#include "tst_embeddingexit.moc"
