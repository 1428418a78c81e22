// The pipeline that decodes the audio of a file with video, on its own and
// in the ThreadSanitizer pass: the audio comes and the decoding ends, with
// no element made that decodes video; a head cut before any audio ends
// without audio, at once; audio that no decoder here takes fails, and says
// so; a decoding deleted while it runs stops.
#include "AudioFixtures.h"
#include "AudioStreamDecoding.h"
#include "DetachedWork.h"
#include "ElementWatch.h"
#include "TestMain.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>
#include <vector>

using namespace audiofixtures;

class TestAudioStreamDecoding : public QObject
{
    Q_OBJECT

private slots:
    // The pipelines are torn down on threads of their own: all have ended
    // before the test does.
    void cleanupTestCase() { QTRY_COMPARE_WITH_TIMEOUT(DetachedWork::running(), 0, 60000); }
    // Every file first: under ThreadSanitizer no program is started once
    // GStreamer's threads run.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_mp4 = h264AndAac(m_dir.filePath("both.mp4"), "mp4");
        m_ts = h264AndAac(m_dir.filePath("both.ts"), "mpegts");
        m_unknown = unknownAudioCodecMkv(m_dir.filePath("unknown.mkv"));
        QVERIFY(!m_mp4.isEmpty() && !m_ts.isEmpty() && !m_unknown.isEmpty());
    }

    void decodesTheAudioAlone_data()
    {
        QTest::addColumn<QString>("file");
        // Whether its container states its length.
        QTest::addColumn<bool>("stated");
        QTest::newRow("MP4") << m_mp4 << true;
        QTest::newRow("MPEG-TS") << m_ts << false;
    }
    void decodesTheAudioAlone()
    {
        QFETCH(QString, file);
        QFETCH(bool, stated);
        QVERIFY(!file.isEmpty());
        const ElementWatch watch;
        AudioStreamDecoding decoding(file);
        size_t samples = 0;
        std::vector<float> piece;
        connect(&decoding, &LinkedDecoding::audioReady, this, [&] {
            decoding.takeAudio(piece);
            samples += piece.size();
        });
        QSignalSpy ended(&decoding, &LinkedDecoding::ended);
        QSignalSpy failed(&decoding, &LinkedDecoding::failed);
        decoding.start();
        QVERIFY(ended.wait(20000));
        QCOMPARE(failed.count(), 0);
        decoding.takeAudio(piece);
        samples += piece.size();
        // Two seconds of stereo at 48 kHz, give or take the coder's frames.
        QVERIFY2(samples > size_t(2 * 47000 * 2) && samples < size_t(2 * 50000 * 2), qPrintable(QString::number(samples)));
        if (stated)
            QVERIFY2(decoding.durationMs() > 1900 && decoding.durationMs() < 2100,
                     qPrintable(QString::number(decoding.durationMs())));
        QVERIFY2(watch.madeOfClass({"Decoder", "Video"}).isEmpty(), qPrintable(watch.made().join(' ')));
        QVERIFY2(!watch.madeOfClass({"Decoder", "Audio"}).isEmpty(), qPrintable(watch.made().join(' ')));
    }

    // The head of an MPEG-TS file: its streams are listed, no audio follows.
    void cutHeadEndsWithoutAudio()
    {
        const QString file = head(m_dir.filePath("head.ts"), m_ts, 4096);
        QVERIFY(!file.isEmpty());
        AudioStreamDecoding decoding(file);
        QSignalSpy ready(&decoding, &LinkedDecoding::audioReady);
        QSignalSpy ended(&decoding, &LinkedDecoding::ended);
        QSignalSpy failed(&decoding, &LinkedDecoding::failed);
        decoding.start();
        QVERIFY(ended.wait(10000));
        QCOMPARE(ready.count(), 0);
        QCOMPARE(failed.count(), 0);
        std::vector<float> piece;
        decoding.takeAudio(piece);
        QVERIFY(piece.empty());
    }

    void audioOfNoDecoderFails()
    {
        AudioStreamDecoding decoding(m_unknown);
        QSignalSpy ended(&decoding, &LinkedDecoding::ended);
        QSignalSpy failed(&decoding, &LinkedDecoding::failed);
        decoding.start();
        QVERIFY(failed.wait(10000));
        QVERIFY(decoding.missingDecoder());
        QCOMPARE(ended.count(), 0);
    }

    // Deleted at any moment of its run, the pipeline's threads go with it.
    void deletedWhileDecoding()
    {
        for (int i = 0; i < 5; ++i) {
            auto decoding = std::make_unique<AudioStreamDecoding>(m_mp4);
            int told = 0;
            connect(decoding.get(), &LinkedDecoding::ended, this, [&told] { ++told; });
            connect(decoding.get(), &LinkedDecoding::failed, this, [&told] { ++told; });
            decoding->start();
            QTest::qWait(i * 10);
            const int before = told;
            decoding.reset();
            // Nothing queued for a decoding that is gone comes.
            QTest::qWait(20);
            QCOMPARE(told, before);
        }
    }

private:
    QTemporaryDir m_dir;
    QString m_mp4;
    QString m_ts;
    QString m_unknown;
};

TB_TEST_MAIN(TestAudioStreamDecoding)
#include "tst_audiostreamdecoding.moc"
