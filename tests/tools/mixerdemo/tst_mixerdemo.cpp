// mixerdemo as it is run: the level it prints for the headphones is what the
// gain makes of the input's level, before the replug and after it alike.

#include "TestMain.h"

#include <QProcess>
#include <QRegularExpression>

class TestMixerDemo : public QObject
{
    Q_OBJECT

private slots:
    void gainHeardBeforeAndAfterTheReplug_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<double>("heard"); // of the level 0.5 on In 1
        QTest::newRow("default gain 37") << QStringList() << 0.185;
        QTest::newRow("gain 80") << QStringList{"--gain", "80"} << 0.4;
    }
    void gainHeardBeforeAndAfterTheReplug()
    {
        QFETCH(QStringList, args);
        QFETCH(double, heard);
        QProcess demo;
        demo.start(MIXERDEMO_PATH, args);
        QVERIFY(demo.waitForFinished(120000));
        const QString out = QString::fromUtf8(demo.readAllStandardOutput());
        QVERIFY2(demo.exitStatus() == QProcess::NormalExit && demo.exitCode() == 0,
                 qPrintable(out + QString::fromUtf8(demo.readAllStandardError())));
        static const QRegularExpression plays(
            QStringLiteral("a level of 0\\.500 on In 1 plays (\\d+\\.\\d+) on the headphones"));
        QList<double> levels;
        for (auto it = plays.globalMatch(out); it.hasNext();)
            levels << it.next().captured(1).toDouble();
        QVERIFY2(levels.size() == 2, qPrintable(out));
        QCOMPARE(levels[0], heard);
        QCOMPARE(levels[1], heard);
    }
};

TB_TEST_GUILESS_MAIN(TestMixerDemo)
#include "tst_mixerdemo.moc"
