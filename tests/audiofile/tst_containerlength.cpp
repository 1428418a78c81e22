// Which files state their length in their container, as made by the encoders
// a person's files come from, so that the length QtMultimedia tells for them
// can be trusted; and which only let GStreamer guess it from the bitrate.
#include "AudioFixtures.h"
#include "ContainerLength.h"
#include "TestMain.h"

#include <QTemporaryDir>

using namespace audiofixtures;

class TestContainerLength : public QObject
{
    Q_OBJECT

private slots:
    // Qt runs this before any data function; if it fails, no row is built, so no fixture is
    // written through an invalid directory.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void files_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("stated");
        QTest::newRow("FLAC") << soxFile(path("a.flac"), 44100, 2, 0.5) << true;
        QTest::newRow("Ogg Vorbis") << soxFile(path("a.ogg"), 44100, 2, 0.5) << true;
        QTest::newRow("Opus") << gstFile(path("a.opus"), 48000, 2, 0.5) << true;
        QTest::newRow("AAC in MP4") << gstFile(path("a.m4a"), 44100, 2, 0.5) << true;
        // Kept in a variable because the tagged row below reads this file's bytes back.
        const QString counted = gstFile(path("counted.mp3"), 44100, 2, 0.5, true);
        QTest::newRow("MP3 with its frame count") << counted << true;
        QTest::newRow("MPEG-2 mono MP3 with its frame count") << gstFile(path("counted16.mp3"), 16000, 1, 0.5, true)
                                                              << true;
        QFile mp3(counted);
        QVERIFY(mp3.open(QIODevice::ReadOnly));
        // The same MP3 bytes now start about 100 KiB into the file, so looking only at its head
        // would miss the frame count.
        QTest::newRow("the same after an ID3v2 tag of 100 KiB")
            << writeBytes(path("tagged.mp3"), id3Tag(100 * 1024) + mp3.readAll()) << true;
        QTest::newRow("MP3 without its frame count") << gstFile(path("plain.mp3"), 44100, 2, 0.5) << false;
        QTest::newRow("AAC in ADTS") << gstFile(path("a.aac"), 44100, 2, 0.5) << false;
        // A stream encoder's FLAC: the sample count is 0, unknown.
        QFile flac(path("a.flac"));
        QVERIFY(flac.open(QIODevice::ReadOnly));
        QByteArray unknown = flac.readAll();
        // The edits below reach index 25; a shorter file ends the data function here.
        QVERIFY(unknown.size() > 26);
        // STREAMINFO's body starts at 8, after the 4-byte marker and 4-byte block header. Its
        // 36-bit sample count is the low half of body byte 13 plus bytes 14 to 17, so the mask
        // keeps the high half, which belongs to the bits per sample.
        unknown[8 + 13] = char(unknown[8 + 13] & 0xF0);
        for (int i = 8 + 14; i < 8 + 18; ++i)
            unknown[i] = 0;
        QTest::newRow("FLAC of unknown length") << writeBytes(path("unknown.flac"), unknown) << false;
        QTest::newRow("random bytes") << randomFile(path("random.bin"), 65536, 7) << false;
        QTest::newRow("empty file") << writeBytes(path("empty.mp3"), {}) << false;
        QTest::newRow("no file") << path("missing.mp3") << false;
    }
    void files()
    {
        QFETCH(QString, file);
        QFETCH(bool, stated);
        // Without this, an empty name could pass in the rows that expect false.
        QVERIFY(!file.isEmpty());
        QCOMPARE(ContainerLength::isStated(file), stated);
    }

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // A member, so files made in files_data() last until files() has run for each row.
    QTemporaryDir m_dir;
};

TB_TEST_MAIN(TestContainerLength)
#include "tst_containerlength.moc"
