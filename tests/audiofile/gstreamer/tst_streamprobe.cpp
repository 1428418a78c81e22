// The streams of a container as GStreamer's demuxers tell them: video
// alone, video with audio, audio alone, files no demuxer takes apart; an
// answer once, never from start(), and with every stream counted; a probe
// deleted while it runs.
#include "AudioFixtures.h"
#include "DetachedWork.h"
#include "ElementWatch.h"
#include "StreamProbe.h"
#include "TestMain.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

using namespace audiofixtures;

Q_DECLARE_METATYPE(StreamProbe::Streams)

class TestStreamProbe : public QObject
{
    Q_OBJECT

private slots:
    // The pipelines are torn down on threads of their own: all have ended
    // before the test does.
    void cleanupTestCase() { QTRY_COMPARE_WITH_TIMEOUT(DetachedWork::running(), 0, 60000); }
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void streams_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<StreamProbe::Streams>("streams");
        // Streams other than audio among them.
        QTest::addColumn<bool>("others");
        using S = StreamProbe::Streams;
        QTest::newRow("FLV, video only") << videoOnly(m_dir.filePath("video.flv"), "flv", "flv") << S::WithoutAudio
                                         << true;
        QTest::newRow("MPEG-PS, video only") << videoOnly(m_dir.filePath("video.mpg"), "mpeg2video", "vob")
                                             << S::WithoutAudio << true;
        QTest::newRow("Matroska, video and audio") << videoAndAudio(m_dir.filePath("both.mkv"), "matroskamux")
                                                   << S::WithAudio << true;
        QTest::newRow("AVI, video and audio") << videoAndAudio(m_dir.filePath("both.avi"), "avimux") << S::WithAudio
                                              << true;
        QTest::newRow("MPEG-TS, H.264 and AAC") << h264AndAac(m_dir.filePath("both.ts"), "mpegts") << S::WithAudio
                                                << true;
        // FLV's demuxer adds a stream when its first packet comes: the list
        // is whole only when it says so, not when the video is exposed.
        QTest::newRow("FLV, audio two seconds after the video")
            << videoThenAudio(m_dir.filePath("late audio.flv"), "flv", 2) << S::WithAudio << true;
        QTest::newRow("MPEG-TS, AAC alone") << gstFile(m_dir.filePath("audio.ts"), 44100, 2, 1) << S::WithAudio
                                            << false;
        QTest::newRow("Ogg, Vorbis alone") << soxFile(m_dir.filePath("audio.ogg"), 44100, 2, 1) << S::WithAudio
                                           << false;
        QTest::newRow("text") << writeBytes(m_dir.filePath("notes.flv"), "Take two: louder in the chorus.\n")
                              << S::Failed << false;
        // The demuxer gives up as soon as it reads, from its own thread:
        // heard also when that comes before parsebin has set it up (after
        // other files, GStreamer's plug-ins loaded, it mostly does).
        QTest::newRow("FLV head") << writeBytes(m_dir.filePath("head.flv"), "FLV\"") << S::Failed << false;
        QTest::newRow("WMV, header damaged")
            << flipped(m_dir.filePath("damaged.wmv"), videoOnly(m_dir.filePath("whole.wmv"), "wmv2", "asf"), 300, 16)
            << S::Failed << false;
    }
    void streams()
    {
        QFETCH(QString, file);
        QFETCH(StreamProbe::Streams, streams);
        QFETCH(bool, others);
        QVERIFY(!file.isEmpty());
        StreamProbe probe(file);
        QSignalSpy done(&probe, &StreamProbe::done);
        // Time enough for any machine: an answer other than Unknown comes
        // from the streams, not from the time running out.
        probe.start(60000);
        QCOMPARE(done.count(), 0);
        QVERIFY(done.wait(90000));
        QCOMPARE(probe.streams(), streams);
        QCOMPARE(probe.hasOtherStreams(), others);
        // Once only.
        QTest::qWait(100);
        QCOMPARE(done.count(), 1);
    }

    // Only demuxers take a file apart here: no parser's thread runs while
    // parsebin exposes its pad (and frees what it knew of it) from another.
    void putsNoParser_data()
    {
        QTest::addColumn<QString>("file");
        QFile mp3(gstFile(m_dir.filePath("plain.mp3"), 44100, 2, 1));
        QVERIFY(mp3.open(QIODevice::ReadOnly));
        QTest::newRow("MP3 with an ID3v2 tag")
            << writeBytes(m_dir.filePath("tagged.mp3"), id3Tag(4096) + mp3.readAll());
        QTest::newRow("MP4, H.264 and AAC") << h264AndAac(m_dir.filePath("parsed.mp4"), "mp4");
    }
    void putsNoParser()
    {
        QFETCH(QString, file);
        QVERIFY(!file.isEmpty());
        const ElementWatch watch;
        StreamProbe probe(file);
        QSignalSpy done(&probe, &StreamProbe::done);
        probe.start(5000);
        QVERIFY(done.wait(10000));
        QCOMPARE(probe.streams(), StreamProbe::Streams::WithAudio);
        const QStringList parsers = watch.madeOfClass({"Codec", "Parser"});
        QVERIFY2(parsers.isEmpty(), qPrintable(parsers.join(' ')));
        QVERIFY2(!watch.madeOfClass({"Demux"}).isEmpty(), qPrintable(watch.made().join(' ')));
    }

    void deletedWhileProbing()
    {
        const QString file = videoAndAudio(m_dir.filePath("again.mkv"), "matroskamux");
        QVERIFY(!file.isEmpty());
        for (int i = 0; i < 5; ++i) {
            auto probe = std::make_unique<StreamProbe>(file);
            probe->start(5000);
            QTest::qWait(i);
            probe.reset();
        }
        // Nothing queued for a probe that is gone runs.
        QTest::qWait(200);
    }

private:
    QTemporaryDir m_dir;
};

TB_TEST_MAIN(TestStreamProbe)
#include "tst_streamprobe.moc"
