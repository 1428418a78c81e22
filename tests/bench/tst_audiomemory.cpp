// The audio memory benchmark's pad mode loads pads, and says so: a run of
// short files through the pads' dialogs prints a row for each count, each
// after pads that loaded, with status 0; a run whose files do not load ends
// with status 1 and prints no growth, as its figures would measure something
// else. (Its pad mode had once taken its own child for another mode's, which
// decoded the counts as a path and printed one row of nothing, status 0.)
#include "TestMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

class TestAudioMemory : public QObject
{
    Q_OBJECT

private slots:
    void padModeLoadsOrFails_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("rows");
        // Made by the benchmark itself: a second of sound as WAV and MP3.
        QTest::newRow("files that load") << QByteArray() << QStringList{"2", "4"};
        // Files of the benchmark's names, already there, that are text.
        QTest::newRow("files that do not load") << QByteArray("not audio\n") << QStringList();
    }
    void padModeLoadsOrFails()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, rows);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        if (!content.isEmpty()) {
            for (const char* name : {"clip_1s.wav", "clip_1s.mp3"}) {
                QFile file(dir.filePath(QString::fromLatin1(name)));
                QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
            }
        }
        QProcess bench;
        bench.start(QString::fromLocal8Bit(BENCH_AUDIOMEMORY),
                    {"--pads", "mp3,wav", "--counts", "2,4", "--seconds", "1", "--dir", dir.path()});
        QVERIFY2(bench.waitForFinished(540000), "the benchmark did not end within nine minutes");
        const QString out = QString::fromLocal8Bit(bench.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(bench.readAllStandardError());
        const QByteArray said = ("--- out:\n" + out + "--- err:\n" + err.right(3000)).toLocal8Bit();
        QCOMPARE(bench.exitStatus(), QProcess::NormalExit);

        // The rows of counts: "loads RSS HWM in-use threads seconds state".
        QStringList counted;
        for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList f = line.split(u' ', Qt::SkipEmptyParts);
            if (f.size() == 7 && f[0] != QLatin1String("loads")) {
                QVERIFY2(f[6] == QLatin1String("ready"), said.constData());
                counted << f[0];
            }
        }
        QVERIFY2(counted == rows, said.constData());
        if (rows.isEmpty()) {
            QVERIFY2(bench.exitCode() == 1, said.constData());
            QVERIFY2(err.contains(QStringLiteral("did not load")), said.constData());
            QVERIFY2(!out.contains(QStringLiteral("malloc_trim")), said.constData());
        } else {
            QVERIFY2(bench.exitCode() == 0, said.constData());
            QVERIFY2(out.contains(QStringLiteral("\n   4-2 ")), said.constData());
            QVERIFY2(out.contains(QStringLiteral("after malloc_trim(0):")), said.constData());
        }
    }
};

TB_TEST_GUILESS_MAIN(TestAudioMemory)
#include "tst_audiomemory.moc"
