// What a file's bytes tell before a decoder is asked: the content's type,
// and the track lists of MP4 and Matroska files, built here box by box and
// element by element: whole, cut short, without the parts that tell, in the
// layouts muxers write (the list before or after the media, 64-bit sizes,
// QuickTime's handler); and how little of a large file that takes.
#include "FileContent.h"
#include "TestMain.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

namespace {

QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (24 - 8 * i));
    return b;
}

QByteArray box(const char* type, const QByteArray& body)
{
    return be32(quint32(8 + body.size())) + QByteArray(type, 4) + body;
}

// A box with a 64-bit size.
QByteArray largeBox(const char* type, const QByteArray& body)
{
    return be32(1) + QByteArray(type, 4) + be32(0) + be32(quint32(16 + body.size())) + body;
}

// A track whose media handler is `handler`; QuickTime puts "mhlr" before it.
QByteArray trak(const char* handler, const char* component = "\0\0\0\0")
{
    const QByteArray hdlr = box("hdlr", QByteArray(4, '\0') + QByteArray(component, 4) + QByteArray(handler, 4)
                                            + QByteArray(12, '\0') + QByteArray(1, '\0'));
    return box("trak", box("tkhd", QByteArray(84, '\0')) + box("mdia", box("mdhd", QByteArray(24, '\0')) + hdlr));
}

QByteArray ftyp()
{
    return box("ftyp", QByteArray("isom\0\0\x02\0isomiso2mp41", 20));
}

QByteArray moov(const QList<QByteArray>& traks)
{
    QByteArray body = box("mvhd", QByteArray(100, '\0'));
    for (const QByteArray& t : traks)
        body += t;
    return box("moov", body);
}

QByteArray media()
{
    return box("mdat", QByteArray(4096, '\x5a'));
}

// An EBML element with an eight-byte size, or one of unknown size.
QByteArray element(const QByteArray& id, const QByteArray& body, bool sizeKnown = true)
{
    QByteArray size(8, '\xff');
    size[0] = '\x01';
    if (sizeKnown) {
        for (int i = 1; i < 8; ++i)
            size[i] = char(quint64(body.size()) >> (8 * (7 - i)));
    }
    return id + size + body;
}

// The bytes as the file NAME in DIR; empty when it cannot be written.
QString written(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? path : QString();
}

const QByteArray kEbml("\x1a\x45\xdf\xa3", 4);
const QByteArray kSegment("\x18\x53\x80\x67", 4);
const QByteArray kInfo("\x15\x49\xa9\x66", 4);
const QByteArray kTracks("\x16\x54\xae\x6b", 4);
const QByteArray kCluster("\x1f\x43\xb6\x75", 4);
const QByteArray kTrackEntry("\xae", 1);
const QByteArray kTrackType("\x83", 1);
const QByteArray kCodecId("\x86", 1);

QByteArray entry(int type)
{
    QByteArray body = element(kCodecId, "S_TEXT/UTF8");
    if (type >= 0)
        body += element(kTrackType, QByteArray(1, char(type)));
    return element(kTrackEntry, body);
}

// A Matroska file: header, then a segment of unknown size (as a live muxer
// writes it) with its info, the track list and a cluster, in that order or
// with the cluster first.
QByteArray matroska(const QList<int>& types, bool clusterFirst = false)
{
    QByteArray entries;
    for (const int type : types)
        entries += entry(type);
    const QByteArray tracks = element(kTracks, entries);
    const QByteArray cluster = element(kCluster, QByteArray(512, '\0'));
    const QByteArray children = element(kInfo, QByteArray(16, '\0')) + (clusterFirst ? cluster + tracks
                                                                                        : tracks + cluster);
    return element(kEbml, element(QByteArray("\x42\x82", 2), "matroska")) + element(kSegment, children, false);
}

// What the kernel counts this thread has read, -1 when it does not tell.
qint64 bytesReadByThisThread()
{
    QFile io(QStringLiteral("/proc/thread-self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

} // namespace

Q_DECLARE_METATYPE(FileContent::Kind)

class TestFileContent : public QObject
{
    Q_OBJECT

private slots:
    void kinds_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<FileContent::Kind>("kind");
        using K = FileContent::Kind;
        const QByteArray sound = trak("soun");
        const QByteArray video = trak("vide");
        const QByteArray text = trak("text");
        const QByteArray whole = ftyp() + media() + moov({video, sound});

        QTest::newRow("MP4, video and sound") << whole << K::CarriesAudio;
        QTest::newRow("MP4, list before the media, sound only") << ftyp() + moov({sound}) + media() << K::CarriesAudio;
        QTest::newRow("MP4, video and subtitles") << ftyp() + media() + moov({video, text}) << K::NoAudioTrack;
        QTest::newRow("MP4, list before the media, video only") << ftyp() + moov({video}) + media() << K::NoAudioTrack;
        QTest::newRow("MP4, 64-bit sizes, video only")
            << ftyp() + largeBox("mdat", QByteArray(100, '\0')) + moov({video}) << K::NoAudioTrack;
        QTest::newRow("QuickTime, sound") << box("wide", {}) + media() + moov({trak("soun", "mhlr")})
                                          << K::CarriesAudio;
        QTest::newRow("QuickTime, video only") << box("wide", {}) + media() + moov({trak("vide", "mhlr")})
                                               << K::NoAudioTrack;
        // What does not tell: the kind decides.
        QTest::newRow("MP4 cut before its list") << whole.left(ftyp().size() + 2000) << K::CarriesAudio;
        QTest::newRow("MP4 cut inside its list") << whole.left(whole.size() - 10) << K::CarriesAudio;
        QTest::newRow("MP4, a track without its handler")
            << ftyp() + media() + moov({video, box("trak", box("mdia", {}))}) << K::CarriesAudio;
        QTest::newRow("MP4, a list of no tracks") << ftyp() + media() + moov({}) << K::CarriesAudio;
        QTest::newRow("MP4, a box smaller than its header")
            << ftyp() + be32(4) + QByteArray("moov") + moov({video}) << K::CarriesAudio;

        QTest::newRow("Matroska, subtitles then audio") << matroska({17, 2}) << K::CarriesAudio;
        QTest::newRow("Matroska, video and subtitles") << matroska({1, 17}) << K::NoAudioTrack;
        QTest::newRow("Matroska, a cluster before the list") << matroska({17}, true) << K::CarriesAudio;
        QTest::newRow("Matroska, an entry without its type") << matroska({17, -1}) << K::CarriesAudio;
        QTest::newRow("Matroska cut inside its list") << matroska({17}).left(80) << K::CarriesAudio;

        QTest::newRow("PNG") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + QByteArray(64, '\0')
                             << K::NotAudio;
        QTest::newRow("PDF") << QByteArray("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n") << K::NotAudio;
        QTest::newRow("UTF-8 text") << QByteArray("Prise deux : plus fort au refrain. Ça ira.\n") << K::NotAudio;
        // Bytes that only look like text to the type database: no control
        // byte in the head, but no UTF-8 either.
        QTest::newRow("high bytes, no control byte") << QByteArray(256, '\xfb') << K::Unknown;
        QTest::newRow("bytes of no kind") << QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08", 8).repeated(64)
                                          << K::Unknown;
    }
    void kinds()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(FileContent::Kind, kind);
        QTemporaryDir dir;
        const QString path = written(dir, "clip.wav", bytes);
        QVERIFY(!path.isEmpty());
        QCOMPARE(FileContent::of(path), kind);
    }

    // A track list that names a track of audio, however little of the media
    // follows it: a file that then decodes to nothing is cut short. No list,
    // or one without audio, names none.
    void listsAudioTrack_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("lists");
        const QByteArray sound = trak("soun");
        const QByteArray video = trak("vide");
        const QByteArray listFirst = ftyp() + moov({video, sound}) + media();
        QTest::newRow("MP4, list first, media cut") << listFirst.left(listFirst.size() - 4000) << true;
        QTest::newRow("MP4, list last, whole") << ftyp() + media() + moov({sound}) << true;
        QTest::newRow("MP4 cut before its list") << (ftyp() + media() + moov({sound})).left(ftyp().size() + 2000)
                                                 << false;
        QTest::newRow("MP4, video only") << ftyp() + moov({video}) + media() << false;
        QTest::newRow("Matroska, subtitles then audio") << matroska({17, 2}) << true;
        QTest::newRow("Matroska, video and subtitles") << matroska({1, 17}) << false;
        QTest::newRow("bytes of no kind") << QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08", 8).repeated(64) << false;
    }
    void listsAudioTrack()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, lists);
        QTemporaryDir dir;
        const QString path = written(dir, "clip.mp4", bytes);
        QVERIFY(!path.isEmpty());
        QCOMPARE(FileContent::listsAudioTrack(path), lists);
    }

    // A file of many boxes or elements before its track list is walked by
    // their headers alone: the track list is found, and what is read stays
    // far below the file's size (80 MiB of media here). Counted by the
    // kernel for this thread.
    void walkReadsOnlyTheHeaders_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("piece");
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<FileContent::Kind>("kind");
        const QByteArray filler(21 * 1024 - 8, '\x5a');
        QTest::newRow("MP4, 4000 boxes before its list") << ftyp() << box("free", filler) << moov({trak("vide")})
                                                         << FileContent::Kind::NoAudioTrack;
        // A segment whose children are 4000 void elements, then the list.
        const QByteArray voidElement = element(QByteArray("\xec", 1), filler);
        const QByteArray tracks = element(kTracks, entry(17));
        const QByteArray header = element(kEbml, element(QByteArray("\x42\x82", 2), "matroska"));
        QByteArray segmentSize(8, '\0');
        segmentSize[0] = '\x01';
        const quint64 body = 4000ull * quint64(voidElement.size()) + quint64(tracks.size());
        for (int i = 1; i < 8; ++i)
            segmentSize[i] = char(body >> (8 * (7 - i)));
        QTest::newRow("Matroska, 4000 elements before its list")
            << header + kSegment + segmentSize << voidElement << tracks << FileContent::Kind::NoAudioTrack;
    }
    void walkReadsOnlyTheHeaders()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, piece);
        QFETCH(QByteArray, tail);
        QFETCH(FileContent::Kind, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath("many.mp4");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(head) == head.size());
        for (int i = 0; i < 4000; ++i)
            QVERIFY(file.write(piece) == piece.size());
        QVERIFY(file.write(tail) == tail.size());
        QVERIFY(file.flush());
        const qint64 size = file.size();
        file.close();
        QVERIFY(size > 80ll * 1024 * 1024);

        const qint64 before = bytesReadByThisThread();
        QVERIFY(before >= 0);
        QCOMPARE(FileContent::of(path), kind);
        const qint64 read = bytesReadByThisThread() - before;
        QVERIFY2(read < 1024 * 1024, qPrintable(QString("%1 bytes read of %2").arg(read).arg(size)));
    }

    void unreadable()
    {
        QCOMPARE(FileContent::of(QStringLiteral("/nonexistent/clip.m4a")), FileContent::Kind::Unreadable);
    }
};

TB_TEST_MAIN(TestFileContent)
#include "tst_filecontent.moc"
