// The "In 1" music replacement: the decoding of a picked file into the
// voice, switching on and off, a second pick while the first file decodes,
// cancelling, the stored choice, and a file refused for good (too long to
// hold, no audio), also while the file dialog is open.

#include "AudioFileDecoder.h"
#include "DebugDoubles.h"
#include "In1MusicReplacer.h"
#include "TestMain.h"
#include "WavFixture.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

QSettings store()
{
    return QSettings(QStringLiteral("Tonebench"), QStringLiteral("SoundPad"));
}

// A 16x16 red GIF, as ImageMagick writes it.
bool writeGif(const QString& path)
{
    static const unsigned char kGif[] = {
        0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x10, 0x00, 0x10, 0x00, 0xf0, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x21, 0xf9, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x10, 0x00, 0x00, 0x02,
        0x0e, 0x84, 0x8f, 0xa9, 0xcb, 0xed, 0x0f, 0xa3, 0x9c, 0xb4, 0xda, 0x8b, 0xb3, 0x3e, 0x05, 0x00, 0x3b};
    QFile file(path);
    return file.open(QIODevice::WriteOnly)
           && file.write(reinterpret_cast<const char*>(kGif), sizeof kGif) == qint64(sizeof kGif);
}

// A file the decoder refuses, by its name: junk bytes (which go to
// GStreamer), a picture, or a WAV too long to hold.
QString refusedFile(const QTemporaryDir& dir, const QString& name)
{
    const QString file = dir.filePath(name);
    if (name.endsWith(".gif"))
        return writeGif(file) ? file : QString();
    if (name.startsWith("junk")) {
        QFile junk(file);
        QByteArray bytes(4096, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919) >> 3);
        return junk.open(QIODevice::WriteOnly) && junk.write(bytes) == bytes.size() ? file : QString();
    }
    return wavfixture::write(file, 1 << 18, 1, 2, 0.5f, 0.25f);
}

} // namespace

class TestIn1Music : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QSettings s = store();
        s.clear();
        s.sync();
    }

    // On without a file: the pick decodes the file, which then loops.
    void pickedFileDecodesAndLoops()
    {
        QTemporaryDir dir;
        const QString file = wavfixture::write(dir.filePath("tone one.wav"), 24000, 48000, 2, 0.5f, 0.25f);
        QVERIFY(!file.isEmpty());
        RecordingVoice voice;
        ScriptedChooser chooser;
        chooser.answers << file;
        In1MusicReplacer replacer(voice, &chooser);
        QSignalSpy status(&replacer, &In1MusicReplacer::statusChanged);
        QSignalSpy fileName(&replacer, &In1MusicReplacer::fileChanged);

        QVERIFY(replacer.replace(true));
        QCOMPARE(chooser.titles, QStringList{"选择用于替代 In1 输入的音乐文件"});
        QCOMPARE(fileName.value(0).value(0).toString(), QString("tone one.wav"));
        QTRY_VERIFY_WITH_TIMEOUT(replacer.isDecoded(), 15000);
        QCOMPARE(voice.calls, (QStringList{"load 48000", "start"}));
        QVERIFY(qAbs(int(voice.loadedFrames.value(0)) - 24000) <= 64);
        QVERIFY(qAbs(voice.firstLeft.value(0) - 0.5f) < 1e-3f);
        QCOMPARE(status.last().value(0).toString(), QString("已用音乐替代 In1: tone one.wav"));
        QCOMPARE(status.first().value(0).toString(), QString("已选择: tone one.wav"));
        // While it decodes, the window says so.
        QCOMPARE(status.value(1).value(0).toString(), QString("正在解码: tone one.wav"));
        QCOMPARE(replacer.decodingStatus(), QString());
        QCOMPARE(store().value("debug/in1MusicPath").toString(), file);
        QCOMPARE(store().value("debug/in1MusicReplace").toBool(), true);

        // Off stops the voice at once; on again restarts the loop without
        // decoding anew.
        QVERIFY(!replacer.replace(false));
        QCOMPARE(status.last().value(0).toString(), QString("已恢复真实 In1 输入"));
        QCOMPARE(store().value("debug/in1MusicReplace").toBool(), false);
        QVERIFY(replacer.replace(true));
        QCOMPARE(voice.calls, (QStringList{"load 48000", "start", "stop", "start"}));
        QVERIFY(!replacer.isDecoding());
    }

    // Switched off while the file decodes: the voice is loaded, nothing
    // plays. On again before the decoding ends: the status line says it
    // decodes, not that the real input is back, and the file plays once done.
    void offDuringDecode_data()
    {
        QTest::addColumn<bool>("onAgain");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("lastStatus");
        QTest::newRow("off") << false << QStringList{"stop", "load 48000"} << QString("已加载待播放: a.wav");
        QTest::newRow("off, then on again") << true << QStringList{"stop", "load 48000", "start"}
                                            << QString("已用音乐替代 In1: a.wav");
    }
    void offDuringDecode()
    {
        QFETCH(bool, onAgain);
        QFETCH(QStringList, calls);
        QFETCH(QString, lastStatus);
        QTemporaryDir dir;
        const QString file = wavfixture::write(dir.filePath("a.wav"), 48000, 48000, 2, 0.5f, 0.5f);
        RecordingVoice voice;
        ScriptedChooser chooser;
        chooser.answers << file;
        In1MusicReplacer replacer(voice, &chooser);
        QSignalSpy status(&replacer, &In1MusicReplacer::statusChanged);
        QVERIFY(replacer.replace(true));
        QVERIFY(replacer.isDecoding());
        QVERIFY(!replacer.replace(false));
        QCOMPARE(status.last().value(0).toString(), QString("已恢复真实 In1 输入"));
        if (onAgain) {
            QVERIFY(replacer.isDecoding());
            QVERIFY(replacer.replace(true));
            QVERIFY(replacer.isDecoding());
            QCOMPARE(status.last().value(0).toString(), QString("正在解码: a.wav"));
            QCOMPARE(replacer.decodingStatus(), QString("正在解码: a.wav"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(replacer.isDecoded(), 15000);
        QCOMPARE(voice.calls, calls);
        QCOMPARE(status.last().value(0).toString(), lastStatus);
    }

    // A second pick while the first file still decodes: only the second
    // file's samples reach the voice, once, even after the first decoder has
    // already handed over buffers.
    void secondPickWhileDecodingWins()
    {
        QTemporaryDir dir;
        const QString first = wavfixture::write(dir.filePath("long.wav"), 48000 * 10, 48000, 2, 0.75f, 0.75f);
        const QString second = wavfixture::write(dir.filePath("short.wav"), 9600, 48000, 2, 0.25f, 0.25f);
        RecordingVoice voice;
        ScriptedChooser chooser;
        chooser.answers << first << second;
        In1MusicReplacer replacer(voice, &chooser);
        QVERIFY(replacer.replace(true));
        // The second pick comes as the first decoder has decoded its first
        // piece: then it surely decodes still (a pause would not make sure
        // of that: on a busy machine the whole file may be decoded in it).
        auto* firstDecoder = replacer.findChild<AudioFileDecoder*>();
        QVERIFY(firstDecoder);
        QString picked;
        bool firstStillDecoding = false;
        QObject pickOnce;
        connect(firstDecoder, &AudioFileDecoder::progressed, &pickOnce, [&] {
            if (!picked.isEmpty())
                return;
            firstStillDecoding = replacer.isDecoding() && !replacer.isDecoded();
            picked = replacer.pickFile();
        });
        QTRY_VERIFY_WITH_TIMEOUT(!picked.isEmpty(), 15000);
        QCOMPARE(picked, QString("short.wav"));
        QVERIFY(firstStillDecoding);
        QTRY_VERIFY_WITH_TIMEOUT(replacer.isDecoded(), 15000);
        QTest::qWait(200); // anything late of the first file would come now
        QCOMPARE(voice.loadedFrames.size(), 1);
        QVERIFY2(qAbs(int(voice.loadedFrames.value(0)) - 9600) <= 64,
                 qPrintable(QString::number(voice.loadedFrames.value(0))));
        QVERIFY(qAbs(voice.firstLeft.value(0) - 0.25f) < 1e-3f);
        QCOMPARE(replacer.musicPath(), second);
    }

    void cancelledPickLeavesTheSwitchOff()
    {
        RecordingVoice voice;
        ScriptedChooser chooser;
        In1MusicReplacer replacer(voice, &chooser);
        QSignalSpy status(&replacer, &In1MusicReplacer::statusChanged);
        QVERIFY(!replacer.replace(true));
        QVERIFY(!replacer.isActive());
        QCOMPARE(store().value("debug/in1MusicReplace").toBool(), false);
        QCOMPARE(status.last().value(0).toString(), QString("已取消(保持真实 In1 输入)"));
        QCOMPARE(replacer.musicName(), QString());
        QVERIFY(voice.calls.isEmpty());
    }

    // A file too long to hold (1 MiB of samples at 1 Hz: 73 hours at
    // 48 kHz), or one with no audio in it (a picture, junk bytes), is
    // refused and not kept: the replacement goes off, the path is cleared,
    // both are stored, and the window's label says no file. The status line
    // says why. Switching on then asks for a file, and the next start
    // decodes nothing.
    void refusedFileIsNotKept_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("too long") << "one hertz.wav" << QString("太长（超过 %1 分钟）").arg(AudioFileDecoder::LimitMinutes);
        QTest::newRow("a picture") << "image.gif" << "不是音频文件";
        QTest::newRow("junk bytes") << "junk.wav" << "不是音频文件";
    }
    void refusedFileIsNotKept()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString file = refusedFile(dir, name);
        QVERIFY(!file.isEmpty());
        const QString good = wavfixture::write(dir.filePath("good.wav"), 4800, 48000, 2, 0.5f, 0.5f);
        RecordingVoice voice;
        ScriptedChooser chooser;
        chooser.answers << file << good;
        {
            In1MusicReplacer replacer(voice, &chooser);
            QSignalSpy status(&replacer, &In1MusicReplacer::statusChanged);
            QSignalSpy fileName(&replacer, &In1MusicReplacer::fileChanged);
            QVERIFY(replacer.replace(true));
            QTRY_VERIFY_WITH_TIMEOUT(!replacer.isDecoding(), AudioFileDecoder::DefaultStallMs + 10000);
            QVERIFY(!replacer.isDecoded());
            QVERIFY(!replacer.isActive());
            QCOMPARE(replacer.musicPath(), QString());
            QCOMPARE(replacer.musicName(), QString());
            QCOMPARE(fileName.last().value(0).toString(), QString());
            QCOMPARE(status.last().value(0).toString(),
                     QString("解码失败: %1: %2, 已恢复真实 In1 输入").arg(reason, name));
            QCOMPARE(voice.calls, QStringList{"stop"});
            QCOMPARE(store().value("debug/in1MusicReplace").toBool(), false);
            QCOMPARE(store().value("debug/in1MusicPath").toString(), QString());

            // On again: a file is asked for, not the refused one decoded.
            QVERIFY(replacer.replace(true));
            QCOMPARE(chooser.titles.size(), 2);
            QTRY_VERIFY_WITH_TIMEOUT(replacer.isDecoded(), 15000);
            QCOMPARE(voice.calls, (QStringList{"stop", "load 48000", "start"}));
            QCOMPARE(replacer.musicPath(), good);
        }
        // Refused at the start, the stored file is not kept either.
        {
            QSettings s = store();
            s.setValue("debug/in1MusicPath", file);
            s.setValue("debug/in1MusicReplace", true);
        }
        In1MusicReplacer next(voice, nullptr);
        next.restoreSettings();
        QTRY_VERIFY_WITH_TIMEOUT(!next.isDecoding(), AudioFileDecoder::DefaultStallMs + 10000);
        QVERIFY(!next.isActive());
        QCOMPARE(next.musicPath(), QString());
        QCOMPARE(store().value("debug/in1MusicPath").toString(), QString());
        In1MusicReplacer third(voice, nullptr);
        third.restoreSettings();
        QVERIFY(!third.isDecoding());
    }

    // The file dialog runs the event loop, and the file decoding meanwhile
    // is refused under it. A file chosen then replaces the refused one: the
    // switch stays on and the new file plays. Cancelled, the refusal takes
    // effect then: neither the file nor the switch is kept.
    void refusalWhileChoosing_data()
    {
        QTest::addColumn<QString>("refused");
        QTest::addColumn<bool>("chooses");
        QTest::newRow("picture, a file chosen") << "image.gif" << true;
        QTest::newRow("junk bytes, a file chosen") << "junk.wav" << true;
        QTest::newRow("picture, cancelled") << "image.gif" << false;
    }
    void refusalWhileChoosing()
    {
        QFETCH(QString, refused);
        QFETCH(bool, chooses);
        QTemporaryDir dir;
        const QString file = refusedFile(dir, refused);
        const QString good = wavfixture::write(dir.filePath("new.wav"), 9600, 48000, 2, 0.25f, 0.25f);
        QVERIFY(!file.isEmpty() && !good.isEmpty());
        RecordingVoice voice;
        ScriptedChooser chooser;
        chooser.answers << file << (chooses ? good : QString());
        In1MusicReplacer replacer(voice, &chooser);
        QSignalSpy status(&replacer, &In1MusicReplacer::statusChanged);
        QVERIFY(replacer.replace(true));
        QVERIFY(replacer.isDecoding());
        // The second dialog stays open until the first file is refused.
        bool refusedWhileOpen = false;
        chooser.holdOpenUntil = [&] {
            for (const QList<QVariant>& s : status)
                refusedWhileOpen = refusedWhileOpen || s.value(0).toString().startsWith("解码失败");
            return refusedWhileOpen;
        };
        const QString picked = replacer.pickFile();
        QVERIFY(refusedWhileOpen);
        if (!chooses) {
            QCOMPARE(picked, QString());
            QVERIFY(!replacer.isActive());
            QCOMPARE(replacer.musicPath(), QString());
            QCOMPARE(store().value("debug/in1MusicPath").toString(), QString());
            QCOMPARE(store().value("debug/in1MusicReplace").toBool(), false);
            QCOMPARE(status.last().value(0).toString(),
                     QString("解码失败: 不是音频文件: %1, 已恢复真实 In1 输入").arg(refused));
            return;
        }
        QCOMPARE(picked, QString("new.wav"));
        QVERIFY(replacer.isActive());
        QTRY_VERIFY_WITH_TIMEOUT(replacer.isDecoded(), 15000);
        QVERIFY(replacer.isActive());
        QCOMPARE(voice.calls, (QStringList{"load 48000", "start"}));
        QCOMPARE(replacer.musicPath(), good);
        QCOMPARE(status.last().value(0).toString(), QString("已用音乐替代 In1: new.wav"));
        QCOMPARE(store().value("debug/in1MusicPath").toString(), good);
        QCOMPARE(store().value("debug/in1MusicReplace").toBool(), true);
    }

    void restore_data()
    {
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<bool>("replaceOn");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<bool>("kept");
        QTest::newRow("file gone: both cleared") << false << true << false << false;
        QTest::newRow("file there, on: decoded and played") << true << true << true << true;
        QTest::newRow("file there, off: kept, not decoded") << true << false << false << true;
    }
    void restore()
    {
        QFETCH(bool, fileExists);
        QFETCH(bool, replaceOn);
        QFETCH(bool, decodes);
        QFETCH(bool, kept);
        QTemporaryDir dir;
        QString file = dir.filePath("music.wav");
        if (fileExists)
            QVERIFY(!wavfixture::write(file, 4800, 48000, 2, 0.5f, 0.5f).isEmpty());
        {
            QSettings s = store();
            s.setValue("debug/in1MusicPath", file);
            s.setValue("debug/in1MusicReplace", replaceOn);
        }
        RecordingVoice voice;
        In1MusicReplacer replacer(voice, nullptr);
        replacer.restoreSettings();
        QCOMPARE(replacer.isDecoding(), decodes);
        // What the developer window shows when it opens meanwhile.
        QCOMPARE(replacer.decodingStatus(), decodes ? QString("正在解码: music.wav") : QString());
        QCOMPARE(replacer.musicPath(), kept ? file : QString());
        QCOMPARE(replacer.isActive(), kept && replaceOn);
        QCOMPARE(store().value("debug/in1MusicPath").toString(), kept ? file : QString());
        if (decodes) {
            QTRY_VERIFY_WITH_TIMEOUT(replacer.isDecoded(), 15000);
            QCOMPARE(voice.calls, (QStringList{"load 48000", "start"}));
        }
    }
};

TB_TEST_MAIN(TestIn1Music)
#include "tst_in1music.moc"
