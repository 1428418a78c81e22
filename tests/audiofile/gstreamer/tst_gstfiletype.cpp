// GStreamer's type finder's word on a file, by its bytes alone, and the
// element GStreamer would put to it first: the kinds the type database does
// not know (IRCAM, NUT, Core Audio), what is named only as a guess, and what
// is no audio, video or container of them.
#include "AudioFixtures.h"
#include "GstFileType.h"
#include "TestMain.h"

#include <QTemporaryDir>

using namespace audiofixtures;

Q_DECLARE_METATYPE(GstFileType::Kind)

class TestGstFileType : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void kinds_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("firstElement");
        QTest::addColumn<GstFileType::Kind>("kind");
        using K = GstFileType::Kind;
        QTest::newRow("IRCAM") << soxWav(m_dir.filePath("tone.sf"), 44100, 2, "-b 16", "0.1")
                               << QByteArray("audio/x-ircam") << QByteArray("sfdec") << K::Audio;
        QTest::newRow("NUT") << nutFile(m_dir.filePath("tone.nut"), 44100, 2, 0.1)
                             << QByteArray("application/x-gst-av-nut") << QByteArray("avdemux_nut") << K::Container;
        QTest::newRow("FLV, video only") << videoOnly(m_dir.filePath("video.flv"), "flv", "flv")
                                         << QByteArray("video/x-flv") << QByteArray("flvdemux") << K::Video;
        // Named, with no element here that takes it.
        QTest::newRow("Core Audio") << cafFile(m_dir.filePath("tone.caf"), 44100, 2, 4410)
                                    << QByteArray("audio/x-caf") << QByteArray() << K::Audio;
        QTest::newRow("gzip archive") << gzipFile(m_dir.filePath("notes.gz"), "Take two.\n")
                                      << QByteArray("application/x-gzip") << QByteArray() << K::Other;
        // Random bytes pass for MPEG audio as a guess at most.
        QTest::newRow("random bytes") << randomFile(m_dir.filePath("random.mp3"), 65536, 3) << QByteArray()
                                      << QByteArray() << K::None;
        QTest::newRow("empty") << writeBytes(m_dir.filePath("empty.sf"), {}) << QByteArray() << QByteArray() << K::None;
        QTest::newRow("missing") << m_dir.filePath("missing.sf") << QByteArray() << QByteArray() << K::None;
    }
    void kinds()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, firstElement);
        QFETCH(GstFileType::Kind, kind);
        QVERIFY(!file.isEmpty());
        const GstFileType found = GstFileType::of(file);
        QCOMPARE(found.type, type);
        QCOMPARE(found.firstElement, firstElement);
        QCOMPARE(found.kind, kind);
    }

private:
    QTemporaryDir m_dir;
};

TB_TEST_MAIN(TestGstFileType)
#include "tst_gstfiletype.moc"
