// QtMultimedia's decoder on a thread of its own: a file comes out whole as
// left/right pairs at 48 kHz, and the length the file states is told; audio that is
// not taken holds the decoder's thread at about a second, and stopping lets
// that thread go and end; after stop() nothing comes; a file it cannot take
// fails.
#include "AudioFixtures.h"
#include "DetachedWork.h"
#include "QtAudioDecoding.h"
#include "TestMain.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace audiofixtures;

class TestQtAudioDecoding : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    // Every decoder's thread has ended before the next test, and the last.
    void cleanup() { QTRY_COMPARE_WITH_TIMEOUT(DetachedWork::running(), 0, 60000); }

    void decodesWhole_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("channels");
        QTest::newRow("stereo MP3, 44.1 kHz") << gstFile(m_dir.filePath("stereo.mp3"), 44100, 2, 3) << 2;
        QTest::newRow("mono AAC in MP4, 22.05 kHz") << gstFile(m_dir.filePath("mono.m4a"), 22050, 1, 3) << 1;
    }
    void decodesWhole()
    {
        QFETCH(QString, file);
        QFETCH(int, channels);
        QVERIFY(!file.isEmpty());
        QtAudioDecoding decoding(file);
        std::vector<float> all;
        std::vector<float> piece;
        connect(&decoding, &AudioDecoding::audioReady, this, [&] {
            decoding.takeAudio(piece);
            all.insert(all.end(), piece.begin(), piece.end());
        });
        qint64 told = -1;
        connect(&decoding, &AudioDecoding::durationChanged, this,
                [&] { told = std::max(told, decoding.durationMs()); });
        QSignalSpy ended(&decoding, &AudioDecoding::ended);
        QSignalSpy failed(&decoding, &AudioDecoding::failed);
        decoding.start();
        QVERIFY(ended.wait(30000));
        QCOMPARE(failed.count(), 0);
        decoding.takeAudio(piece);
        all.insert(all.end(), piece.begin(), piece.end());
        QCOMPARE(all.size() % 2, size_t(0));
        const qint64 frames = qint64(all.size() / 2);
        QVERIFY2(std::abs(frames - 3 * 48000) < 7000, qPrintable(QString::number(frames)));
        QVERIFY2(std::abs(told - 3000) < 150, qPrintable(QString::number(told)));
        // A mono file's one channel on both sides; a stereo sine differs.
        const size_t middle = all.size() / 2 & ~size_t(1);
        if (channels == 1)
            QCOMPARE(all[middle], all[middle + 1]);
        QVERIFY(std::abs(all[middle]) > 0.0f || std::abs(all[middle + 2]) > 0.0f);
    }

    // Thirty seconds, never taken: the decoder's thread holds about a
    // second and waits for room. Stopping lets it go, and it ends.
    void untakenAudioWaitsAndStoppingEndsIt()
    {
        const QString file = gstFile(m_dir.filePath("long.mp3"), 44100, 2, 30);
        QVERIFY(!file.isEmpty());
        QtAudioDecoding decoding(file);
        QSignalSpy ready(&decoding, &AudioDecoding::audioReady);
        QSignalSpy ended(&decoding, &AudioDecoding::ended);
        decoding.start();
        QVERIFY(ready.wait(30000));
        QVERIFY(!ended.wait(1000));
        std::vector<float> held;
        decoding.takeAudio(held);
        QVERIFY2(held.size() <= size_t(2 * 48000 + 2 * 16384), qPrintable(QString::number(held.size())));
        QCOMPARE(DetachedWork::running(), 1);
        decoding.stop();
        QTRY_COMPARE_WITH_TIMEOUT(DetachedWork::running(), 0, 30000);
    }

    // Stopped at once, before its thread has even begun: nothing comes.
    void nothingComesAfterStop()
    {
        const QString file = gstFile(m_dir.filePath("short.mp3"), 44100, 2, 1);
        QVERIFY(!file.isEmpty());
        QtAudioDecoding decoding(file);
        QSignalSpy ready(&decoding, &AudioDecoding::audioReady);
        QSignalSpy ended(&decoding, &AudioDecoding::ended);
        QSignalSpy failed(&decoding, &AudioDecoding::failed);
        decoding.start();
        decoding.stop();
        QTRY_COMPARE_WITH_TIMEOUT(DetachedWork::running(), 0, 30000);
        QCoreApplication::processEvents();
        QCOMPARE(ready.count() + ended.count() + failed.count(), 0);
    }

    void fileItCannotTakeFails()
    {
        const QString file = writeBytes(m_dir.filePath("text.mp3"), QByteArray(4096, 'x'));
        QVERIFY(!file.isEmpty());
        QtAudioDecoding decoding(file);
        QSignalSpy failed(&decoding, &AudioDecoding::failed);
        decoding.start();
        QVERIFY(failed.wait(30000));
        QVERIFY(!failed.first().first().toString().isEmpty());
        QVERIFY(!decoding.missingDecoder());
    }

private:
    QTemporaryDir m_dir;
};

TB_TEST_MAIN(TestQtAudioDecoding)
#include "tst_qtaudiodecoding.moc"
