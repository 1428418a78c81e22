// Closing the main window with the settings panel, the sound pad and the
// firmware dialog embedded in it ends the program normally, also when the
// window is destroyed before anyone took them out (Qt's xcb platform crashes
// at exit when a widget window outlives the window it was embedded in), and
// when a program update quits it with the window still open.

#include "MakerServer.h"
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
        QTest::newRow("update installed") << "update";
    }

    void endsNormally()
    {
        QFETCH(QString, mode);
        // The update information and the package over loopback HTTP.
        MakerServer server;
        QProcess child;
        if (mode == QLatin1String("update")) {
            QVERIFY(server.startInThread());
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            for (const char* setting :
                 {"TONEBENCH_UPDATE_INFO_URL", "TONEBENCH_RELEASE_PACKAGE_URL", "TONEBENCH_TEST_PACKAGE_URL"})
                env.insert(QString::fromLatin1(setting), server.httpBase().toString());
            child.setProcessEnvironment(env);
        }
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QString(EMBEDEXIT), {mode});
        QVERIFY(child.waitForStarted(10000));
        QVERIFY2(child.waitForFinished(60000), "the program did not end");
        const QByteArray printed = child.readAllStandardOutput();
        QVERIFY(printed.contains("embedded"));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        if (mode == QLatin1String("update")) {
            // The helper started, then the quit went through the filter and
            // the event loop ended, so the quit sequence ran once.
            QCOMPARE(printed.count("helper started\n"), 1);
            QCOMPARE(printed.count("exit step\n"), 1);
            QCOMPARE(printed.count("quit sequence\n"), 1);
            QVERIFY(printed.indexOf("helper started") < printed.indexOf("exit step"));
        }
    }
};

TB_TEST_MAIN(TestEmbeddingExit)
#include "tst_embeddingexit.moc"
