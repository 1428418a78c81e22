// The sound pad: clips dropped or chosen in a pad's preset dialog are
// decoded and handed to the PCM back end, and played, paused and stopped
// through it in order; volumes, mutes and levels; the dialog's signals; the
// mask and the language switch.
#include "PadDrop.h"
#include "TestMain.h"
#include "outside/panelkit.h"

#include <QApplication>
#include <QCheckBox>
#include <QDataStream>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QToolButton>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <vector>

using Panelkit::MainSoundPadWidget;

namespace {

// A back end that records what the pad asks of it and plays nothing.
struct RecordingBackend
{
    // One entry per call in the order made, with bools written as 0 or 1. The tests compare the
    // whole list with literal strings, so changing this format or adding entries breaks them.
    // isPlaying and progress leave no entry, so asking them any number of times does not disturb
    // the list.
    QStringList calls;
    // Samples by pad, left and right interleaved. A later load for the same pad replaces its
    // entry; pausing and stopping leave it in place.
    std::map<int, std::vector<float>> loaded;
    // Pads with a running voice. A test can erase a pad here to act out a clip reaching its end.
    std::set<int> playing;
    // One value for all pads: the progress callback ignores which pad it is asked about.
    double progress = 0;

    // The callbacks capture this, so the recorder must keep its address and outlive their use by
    // AudioManager. That is why the fixture holds it on the heap and takes the callbacks away
    // before freeing it.
    AudioManager::PcmBackend make()
    {
        AudioManager::PcmBackend b;
        b.load = [this](int pad, const float* data, unsigned frames) {
            calls << QStringLiteral("load(%1)").arg(pad);
            // A frame is two floats, so the end lies 2 * frames past the start. The samples are
            // copied, so the tests can read them after the caller's buffer is gone.
            loaded[pad].assign(data, data + 2 * size_t(frames));
        };
        b.play = [this](int pad, bool loop, bool restart) {
            // For example "play(2,0,1)" is pad 2, no loop, from the beginning; "play(2,0,0)" goes
            // on from where it was.
            calls << QStringLiteral("play(%1,%2,%3)").arg(pad).arg(loop).arg(restart);
            playing.insert(pad);
        };
        b.pause = [this](int pad) {
            calls << QStringLiteral("pause(%1)").arg(pad);
            playing.erase(pad);
        };
        b.stopAll = [this] {
            calls << QStringLiteral("stopAll()");
            playing.clear();
        };
        b.isPlaying = [this](int pad) { return playing.count(pad) > 0; };
        b.progress = [this](int) { return progress; };
        return b;
    }
};

// A 16-bit PCM WAV file; sample(frame, channel) gives values in -1..1.
QString writeWav(const QString& path, int rate, int channels, int frames,
                 const std::function<double(int, int)>& sample)
{
    QFile f(path);
    // Without its sample files no test means anything, so a failed write ends the whole run.
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QDataStream out(&f);
    // RIFF numbers are little-endian, while QDataStream writes big-endian unless told otherwise.
    out.setByteOrder(QDataStream::LittleEndian);
    // Size of the sample data in bytes, two per sample: 11025 mono frames give 22050.
    const quint32 data = quint32(frames * channels * 2);
    // The tags go out raw because the stream's << for a C string would put a length in front and a
    // terminating zero behind.
    out.writeRawData("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: a 44-byte header less 8 is 36, plus the
    // data.
    out << quint32(36 + data);
    out.writeRawData("WAVEfmt ", 8);
    // The format chunk: its length of 16, format 1 for PCM, channels, frame rate, bytes per
    // second, bytes per frame, bits per sample. Stereo at 48000 gives 192000 bytes per second and
    // 4 per frame.
    out << quint32(16) << quint16(1) << quint16(channels) << quint32(rate) << quint32(rate * channels * 2)
        << quint16(channels * 2) << quint16(16);
    out.writeRawData("data", 4);
    out << data;
    for (int i = 0; i < frames; ++i) {
        // Channels run in the inner loop because WAV interleaves them frame by frame. Clamping
        // first keeps the product within a qint16; 0.5 becomes 16384.
        for (int c = 0; c < channels; ++c)
            out << qint16(std::lround(std::clamp(sample(i, c), -1.0, 1.0) * 32767));
    }
    return path;
}

// Finds a descendant by object name and by type. A missing one ends the run with its name in the
// message, so callers can use the result without a null check.
template <typename T>
T* part(QWidget* w, const QString& name)
{
    auto* p = w->findChild<T*>(name);
    if (!p)
        qFatal("no %s", qPrintable(name));
    return p;
}

// The preset dialog: a window of its own, not a child of the pad.
QDialog* presetDialog()
{
    // topLevelWidgets lists hidden windows too, so a closed dialog is still found as long as it
    // exists. Callers must check isVisible themselves, and expect null when no dialog exists.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("presetDialog"))
            return qobject_cast<QDialog*>(w);
    }
    return nullptr;
}

// Pads count from 0 here, but the dialog's titles count from 1: pad3 is shown as "Pad 4".
QWidget* pad(QWidget* w, int i)
{
    return part<QWidget>(w, QStringLiteral("pad%1").arg(i));
}

// Reads the state through the property system, so the tests need no access to the pad's own class.
// An unknown property would give an empty string and fail the comparison.
QString padState(QWidget* w, int i)
{
    return pad(w, i)->property("stateName").toString();
}

// The result tells whether the widget took the drop, not whether the clip can be decoded: a junk
// file is taken and fails later.
bool dropOn(MainSoundPadWidget* w, QPoint at, const QList<QUrl>& urls)
{
    return paddrop::dropOn(w, at, urls);
}

QPoint centreOf(MainSoundPadWidget* w, int i)
{
    return paddrop::centreOf(w, pad(w, i));
}

}  // namespace

// QtTest runs initTestCase once, then init and cleanup around each test function and each data
// row, so every row starts with a new recorder and a new pad. Decoding finishes only after the
// event loop has run, so tests wait for a state with a timeout instead of comparing at once. The
// class is declared in a .cpp file, so the moc output has to be included at the end.
class TestSoundPad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // A quarter second at a constant level: resampling changes the number of frames but not
        // the value in the middle, so one sample is enough to check it.
        m_dc = writeWav(m_dir.filePath("dc.wav"), 44100, 1, 11025, [](int, int) { return 0.5; });
        // A tenth of a second with opposite signs on the two sides, so swapped or mixed channels
        // show at once.
        m_stereo = writeWav(m_dir.filePath("stereo.wav"), 48000, 2, 4800,
                            [](int, int c) { return c == 0 ? 0.25 : -0.25; });
        // The name says WAV but the content has no RIFF header, so only looking into the file can
        // show that it is unusable.
        QFile junk(m_dir.filePath("junk.wav"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("this is no audio file at all");
    }

    void init()
    {
        // The widget reads its volumes from this store when it is built, so clearing must come
        // first. Otherwise the 46 saved by one test would be the next one's starting value.
        QSettings("Tonebench", "SoundPad").clear();
        // The language is shared by the whole process, and some tests leave it on Chinese.
        Panelkit::setLanguage(Panelkit::English);
        m_backend = std::make_unique<RecordingBackend>();
        AudioManager::setPcmBackend(m_backend->make());
        m_pad = std::make_unique<MainSoundPadWidget>();
        m_pad->show();
        // The simulated clicks and the visibility checks need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_pad.get()));
    }

    void cleanup()
    {
        // The order matters: the pad goes first as it is the one that calls the back end, then the
        // callbacks, and last the recorder they point into.
        m_pad.reset();
        AudioManager::setPcmBackend({});
        m_backend.reset();
    }

    void dropLoadsThenPlayPauseResumeStop()
    {
        QVERIFY(dropOn(m_pad.get(), centreOf(m_pad.get(), 2), {QUrl::fromLocalFile(m_dc)}));
        // Compared without waiting: the pad must show that it is decoding as soon as the drop
        // returns.
        QCOMPARE(padState(m_pad.get(), 2), QStringLiteral("decoding"));
        QTRY_COMPARE_WITH_TIMEOUT(padState(m_pad.get(), 2), QStringLiteral("ready"), 15000);
        QCOMPARE(pad(m_pad.get(), 2)->property("clipName").toString(), QStringLiteral("dc.wav"));

        // A quarter second at 44.1 kHz arrives as a quarter second at 48 kHz,
        // the mono channel on both sides.
        const std::vector<float>& samples = m_backend->loaded[2];
        const size_t frames = samples.size() / 2;
        // 11025 * 48000 / 44100 is 12000 frames; the margin of 100 leaves room for what a
        // resampler does at the ends. This check also guards the indexing below, since a failure
        // returns from the test.
        QVERIFY2(frames > 11900 && frames < 12100, qPrintable(QString::number(frames)));
        // Frame 6000 is the middle of the clip, away from any resampling edge; its left sample is
        // at 12000 and its right one at 12001.
        QCOMPARE(samples[2 * 6000], samples[2 * 6000 + 1]);
        QVERIFY(std::abs(samples[2 * 6000] - 0.5f) < 0.01f);

        QTest::mouseClick(pad(m_pad.get(), 2), Qt::LeftButton);
        QCOMPARE(padState(m_pad.get(), 2), QStringLiteral("playing"));
        m_backend->progress = 0.5;
        // The recorder does not announce progress, so the pad has to come and ask for it, and the
        // test waits until it has.
        QTRY_COMPARE_WITH_TIMEOUT(pad(m_pad.get(), 2)->property("progress").toDouble(), 0.5, 5000);
        QTest::mouseClick(pad(m_pad.get(), 2), Qt::LeftButton);
        QCOMPARE(padState(m_pad.get(), 2), QStringLiteral("paused"));
        QTest::mouseClick(pad(m_pad.get(), 2), Qt::LeftButton);
        QCOMPARE(padState(m_pad.get(), 2), QStringLiteral("playing"));
        QTest::mouseClick(part<QPushButton>(m_pad.get(), "stopAllButton"), Qt::LeftButton);
        QCOMPARE(padState(m_pad.get(), 2), QStringLiteral("ready"));

        // The last argument of play tells the two starts apart: 1 for the first click, 0 for
        // resuming after the pause. The list also shows that stopping is one call for all pads,
        // with no pause before it.
        QCOMPARE(m_backend->calls,
                 QStringList({"load(2)", "play(2,0,1)", "pause(2)", "play(2,0,0)", "stopAll()"}));
    }

    void stereoKeepsItsSides()
    {
        QVERIFY(dropOn(m_pad.get(), centreOf(m_pad.get(), 0), {QUrl::fromLocalFile(m_stereo)}));
        QTRY_COMPARE_WITH_TIMEOUT(padState(m_pad.get(), 0), QStringLiteral("ready"), 15000);
        const std::vector<float>& samples = m_backend->loaded[0];
        // The file already has the back end's rate of 48 kHz, so the frame count must be exact
        // here.
        QCOMPARE(samples.size(), size_t(2 * 4800));
        // Even positions are left, odd ones right: 2000 and 2001 are the two sides of frame 1000.
        // Adding 0.25 to the right one should give about zero.
        QVERIFY(std::abs(samples[2000] - 0.25f) < 0.001f);
        QVERIFY(std::abs(samples[2001] + 0.25f) < 0.001f);
    }

    void clipEndMakesThePadReady()
    {
        loadAndWait(1, m_dc);
        QTest::mouseClick(pad(m_pad.get(), 1), Qt::LeftButton);
        // Removing the voice behind the pad's back calls nothing; the pad can only notice by
        // asking isPlaying.
        m_backend->playing.erase(1);  // the voice ran out
        QTRY_COMPARE_WITH_TIMEOUT(padState(m_pad.get(), 1), QStringLiteral("ready"), 5000);
        QTest::mouseClick(pad(m_pad.get(), 1), Qt::LeftButton);
        // A clip that ran out starts again from the beginning, unlike a paused one.
        QCOMPARE(m_backend->calls.last(), QStringLiteral("play(1,0,1)"));
    }

    void dropTargets_data()
    {
        QTest::addColumn<int>("onPad");  // -1: outside the pads
        QTest::addColumn<int>("files");
        QTest::addColumn<QList<int>>("loaded");
        QTest::newRow("one file on pad 5") << 5 << 1 << QList<int>{5};
        QTest::newRow("three files from pad 5") << 5 << 3 << QList<int>{5, 6, 7};
        // There are pads 0 to 7, so of four files from pad 6 on, two find a place and the other
        // two are left out. The drop as a whole still counts as taken.
        QTest::newRow("more files than pads") << 6 << 4 << QList<int>{6, 7};
        QTest::newRow("beside the pads: first empty ones") << -1 << 2 << QList<int>{0, 1};
    }

    void dropTargets()
    {
        QFETCH(int, onPad);
        QFETCH(int, files);
        QFETCH(QList<int>, loaded);
        QList<QUrl> urls;
        for (int i = 0; i < files; ++i)
            urls << QUrl::fromLocalFile(m_stereo);
        // A point close to the widget's corner, which belongs to no pad.
        const QPoint at = onPad >= 0 ? centreOf(m_pad.get(), onPad) : QPoint(4, 4);
        QVERIFY(dropOn(m_pad.get(), at, urls));
        // Waiting for the loaded pads and comparing the rest covers all eight, so a clip landing
        // on a wrong pad is caught too.
        for (int i = 0; i < 8; ++i) {
            if (loaded.contains(i))
                QTRY_COMPARE_WITH_TIMEOUT(padState(m_pad.get(), i), QStringLiteral("ready"), 15000);
            else
                QCOMPARE(padState(m_pad.get(), i), QStringLiteral("empty"));
        }
        // The recorder has one entry per pad that got samples, so this rules out loads for pads
        // that still look empty.
        QCOMPARE(int(m_backend->loaded.size()), int(loaded.size()));
    }

    void dropsNotTaken_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<bool>("masked");
        QTest::newRow("remote address") << QList<QUrl>{QUrl("http://127.0.0.1:9/clip.wav")} << false;
        QTest::newRow("a missing file") << QList<QUrl>{QUrl::fromLocalFile("/nonexistent/clip.wav")} << false;
        QTest::newRow("no urls") << QList<QUrl>{} << false;
        // This clip is a good one, so only the mask can be the reason for the refusal; in the rows
        // above it is the urls.
        QTest::newRow("masked pad") << QList<QUrl>{QUrl::fromLocalFile(m_dc)} << true;
    }

    void dropsNotTaken()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(bool, masked);
        m_pad->setSoundPadHideStatus(masked);
        QVERIFY(!dropOn(m_pad.get(), centreOf(m_pad.get(), 3), urls));
        // A refused drop leaves no trace: the pads stay empty and do not turn to failed.
        for (int i = 0; i < 8; ++i)
            QCOMPARE(padState(m_pad.get(), i), QStringLiteral("empty"));
        QVERIFY(m_backend->calls.isEmpty());
    }

    void undecodableFileFails()
    {
        QVERIFY(dropOn(m_pad.get(), centreOf(m_pad.get(), 4), {QUrl::fromLocalFile(m_dir.filePath("junk.wav"))}));
        // The drop itself is taken; the failure comes out of the decoding, so it has to be waited
        // for.
        QTRY_COMPARE_WITH_TIMEOUT(padState(m_pad.get(), 4), QStringLiteral("failed"), 15000);
        QVERIFY(m_backend->calls.isEmpty());
        // A click offers the dialog again instead of playing.
        QSignalSpy opening(m_pad.get(), &MainSoundPadWidget::presetDialogOpening);
        QTest::mouseClick(pad(m_pad.get(), 4), Qt::LeftButton);
        QCOMPARE(opening.count(), 1);
        QVERIFY(m_backend->calls.isEmpty());
    }

    // A pad that cannot take a clip says why, in the pad's language; a
    // dropped folder is one of them.
    void failedPadSaysWhy_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        QTest::newRow("not audio") << "junk.wav"
                                   << "Not an audio file"
                                   << "不是音频文件";
        QTest::newRow("a folder") << "" << "A folder, not a file"
                                  << "是文件夹，不是文件";
    }

    void failedPadSaysWhy()
    {
        QFETCH(QString, file);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        // The folder row drops the test's own temporary directory, which is local and exists, so
        // being a directory is the only thing wrong with it.
        const QString path = file.isEmpty() ? m_dir.path() : m_dir.filePath(file);
        QVERIFY(dropOn(m_pad.get(), centreOf(m_pad.get(), 5), {QUrl::fromLocalFile(path)}));
        QTRY_COMPARE_WITH_TIMEOUT(padState(m_pad.get(), 5), QStringLiteral("failed"), 15000);
        QCOMPARE(pad(m_pad.get(), 5)->property("statusText").toString(), english);
        // Only the end of the tool tip is compared, so other text may stand before the reason.
        QVERIFY(pad(m_pad.get(), 5)->toolTip().endsWith(english));
        Panelkit::setLanguage(Panelkit::Chinese);
        // The pad failed before the switch, so it must translate the reason anew and not keep the
        // text it had then.
        QCOMPARE(pad(m_pad.get(), 5)->property("statusText").toString(), chinese);
        QVERIFY(pad(m_pad.get(), 5)->toolTip().endsWith(chinese));
        QVERIFY(m_backend->calls.isEmpty());
    }

    void newClipOnAPlayingPadDoesNotStartByItself()
    {
        loadAndWait(0, m_dc);
        QTest::mouseClick(pad(m_pad.get(), 0), Qt::LeftButton);
        QVERIFY(dropOn(m_pad.get(), centreOf(m_pad.get(), 0), {QUrl::fromLocalFile(m_stereo)}));
        QTRY_COMPARE_WITH_TIMEOUT(padState(m_pad.get(), 0), QStringLiteral("ready"), 15000);
        // The old voice is paused before the new samples are loaded, and no play follows the
        // second load.
        QCOMPARE(m_backend->calls, QStringList({"load(0)", "play(0,0,1)", "pause(0)", "load(0)"}));
        QCOMPARE(pad(m_pad.get(), 0)->property("clipName").toString(), QStringLiteral("stereo.wav"));
    }

    void aSecondDropWhileDecodingWins()
    {
        QVERIFY(dropOn(m_pad.get(), centreOf(m_pad.get(), 3), {QUrl::fromLocalFile(m_dc)}));
        // No event loop wait lies between the two drops, so the first clip is still being decoded
        // when the second arrives.
        QVERIFY(dropOn(m_pad.get(), centreOf(m_pad.get(), 3), {QUrl::fromLocalFile(m_stereo)}));
        QTRY_COMPARE_WITH_TIMEOUT(padState(m_pad.get(), 3), QStringLiteral("ready"), 15000);
        QTest::qWait(200);  // time for a late answer of the first decoding, which must not come
        QCOMPARE(m_backend->calls, QStringList({"load(3)"}));
        // The size tells which clip won: 9600 floats for the stereo file, where the other would
        // give about 24000.
        QCOMPARE(m_backend->loaded[3].size(), size_t(2 * 4800));
    }

    void volumesEmit()
    {
        QSignalSpy stream(m_pad.get(), &MainSoundPadWidget::streamVolumeChanged);
        QSignalSpy chat(m_pad.get(), &MainSoundPadWidget::chatVolumeChanged);
        auto* streamSlider = part<QSlider>(m_pad.get(), "streamVolumeSlider");
        // The starting value when the store is empty.
        QCOMPARE(streamSlider->value(), 45);
        QTest::keyClick(streamSlider, Qt::Key_Right);
        QCOMPARE(stream.count(), 1);
        QCOMPARE(stream.at(0).at(0).toInt(), 46);
        QCOMPARE(chat.count(), 0);
        // A change by the user is stored at once, not when the pad is closed.
        QCOMPARE(QSettings("Tonebench", "SoundPad").value("ui/stream_volume").toInt(), 46);

        // Linked, the other volume moves by the same step, within 0..100.
        m_pad->setVolumeLinkStatus(true);
        QTest::keyClick(streamSlider, Qt::Key_Right);
        QCOMPARE(stream.last().at(0).toInt(), 47);
        QCOMPARE(chat.count(), 1);
        // The chat volume starts at 65 and follows the linked step from 46 to 47 with one of its
        // own, to 66.
        QCOMPARE(chat.last().at(0).toInt(), 66);
        QCOMPARE(part<QSlider>(m_pad.get(), "chatVolumeSlider")->value(), 66);
        m_pad->setChatVolume(100);
        QTest::keyClick(streamSlider, Qt::Key_Right);
        QCOMPARE(stream.last().at(0).toInt(), 48);
        // Chat is already at 100 and cannot follow the step, so its value stays and it emits
        // nothing. The setter above did not emit either, so the count is still 1.
        QCOMPARE(chat.count(), 1);
        m_pad->setVolumeLinkStatus(false);
        QTest::keyClick(streamSlider, Qt::Key_Left);
        QCOMPARE(chat.count(), 1);
    }

    void volumesStartFromTheStore()
    {
        // The fixture's pad was built from the empty store; it goes away before the new values are
        // written, and a second pad is built to read them.
        m_pad.reset();
        QSettings("Tonebench", "SoundPad").setValue("ui/stream_volume", 80);
        QSettings("Tonebench", "SoundPad").setValue("ui/chat_volume", 150);
        MainSoundPadWidget pad;
        QCOMPARE(part<QSlider>(&pad, "streamVolumeSlider")->value(), 80);
        // The stored 150 is out of range and is brought down to 100.
        QCOMPARE(part<QSlider>(&pad, "chatVolumeSlider")->value(), 100);
    }

    void mutesEmit_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("signal");
        // The signals are given by name, so one test body can serve all three buttons.
        QTest::newRow("stream") << "streamMuteButton" << QByteArray(SIGNAL(streamStatusChanged(bool)));
        QTest::newRow("chat") << "chatMuteButton" << QByteArray(SIGNAL(chatStatusChanged(bool)));
        QTest::newRow("whole pad") << "soundMuteButton" << QByteArray(SIGNAL(muteStatusChanged(bool)));
    }

    void mutesEmit()
    {
        QFETCH(QString, button);
        QFETCH(QByteArray, signal);
        QSignalSpy spy(m_pad.get(), signal.constData());
        auto* b = part<QPushButton>(m_pad.get(), button);
        QTest::mouseClick(b, Qt::LeftButton);
        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(spy.count(), 2);
        // True means muted: the first click mutes, the second takes it back.
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QCOMPARE(spy.at(1).at(0).toBool(), false);
    }

    void settersNeverEmit()
    {
        // A QSignalSpy cannot be copied, so the list holds shared pointers to them.
        QList<std::shared_ptr<QSignalSpy>> spies;
        for (const char* s : {SIGNAL(streamVolumeChanged(int)), SIGNAL(chatVolumeChanged(int)),
                              SIGNAL(streamStatusChanged(bool)), SIGNAL(chatStatusChanged(bool)),
                              SIGNAL(muteStatusChanged(bool)), SIGNAL(presetDialogOpening()),
                              SIGNAL(presetDialogClosed())})
            spies << std::make_shared<QSignalSpy>(m_pad.get(), s);
        // As the host restores the mixer's state: link off, volumes, mutes, link.
        m_pad->setVolumeLinkStatus(false);
        // This value and the next are out of range on purpose; the chat slider must end at 0 for
        // the -4.
        m_pad->setStreamVolume(150);
        m_pad->setChatVolume(-4);
        m_pad->setStreamStatus(true);
        m_pad->setChatStatus(true);
        m_pad->setSoundMuteStatus(true);
        m_pad->setVolumeLinkStatus(true);
        m_pad->setStreamVolume(30);
        m_pad->setLeftLevel(50);
        m_pad->setRightLevel(60);
        m_pad->setSoundPadHideStatus(true);
        m_pad->setSoundPadHideStatus(false);
        m_pad->endCurrentState();
        // No dialog is open, so closing it must not report that one was closed.
        m_pad->closePresetDialog();
        for (const auto& spy : spies)
            QCOMPARE(spy->count(), 0);
        QCOMPARE(part<QSlider>(m_pad.get(), "streamVolumeSlider")->value(), 30);
        QCOMPARE(part<QSlider>(m_pad.get(), "chatVolumeSlider")->value(), 0);
        QVERIFY(part<QPushButton>(m_pad.get(), "streamMuteButton")->isChecked());
        QVERIFY(part<QPushButton>(m_pad.get(), "chatMuteButton")->isChecked());
        QVERIFY(part<QPushButton>(m_pad.get(), "soundMuteButton")->isChecked());
        QVERIFY(part<QLabel>(m_pad.get(), "volumeLinkIndicator")->isVisible());
    }

    void levelsFollowTheHost_data()
    {
        QTest::addColumn<double>("level");
        QTest::addColumn<double>("shown");
        QTest::newRow("within") << 42.5 << 42.5;
        QTest::newRow("above 100") << 150.0 << 100.0;
        QTest::newRow("below 0") << -3.0 << 0.0;
        // NaN fails every ordered comparison, so limiting by comparisons alone does not turn it
        // into 0; it needs a case of its own.
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0.0;
    }

    void levelsFollowTheHost()
    {
        QFETCH(double, level);
        QFETCH(double, shown);
        // The two sides start from different values, so a setter that moves the wrong meter or
        // both of them shows.
        m_pad->setLeftLevel(10);
        m_pad->setRightLevel(20);
        m_pad->setLeftLevel(level);
        QCOMPARE(part<QWidget>(m_pad.get(), "leftLevelMeter")->property("level").toDouble(), shown);
        QCOMPARE(part<QWidget>(m_pad.get(), "rightLevelMeter")->property("level").toDouble(), 20.0);
        m_pad->setRightLevel(level);
        QCOMPARE(part<QWidget>(m_pad.get(), "rightLevelMeter")->property("level").toDouble(), shown);
    }

    void presetDialogOpensAndCloses()
    {
        QSignalSpy opening(m_pad.get(), &MainSoundPadWidget::presetDialogOpening);
        QSignalSpy closed(m_pad.get(), &MainSoundPadWidget::presetDialogClosed);
        // Starts as true, so the check below also fails if the signal never arrives.
        bool visibleAtOpening = true;
        connect(m_pad.get(), &MainSoundPadWidget::presetDialogOpening, this, [&] {
            QDialog* d = presetDialog();
            visibleAtOpening = d && d->isVisible();
        });
        QTest::mouseClick(part<QToolButton>(m_pad.get(), "padSettings3"), Qt::LeftButton);
        QCOMPARE(opening.count(), 1);
        QVERIFY2(!visibleAtOpening, "the host must hear of the dialog before it shows");
        QDialog* dialog = presetDialog();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Pad 4"));
        // Another pad while it is open: the same dialog, no second opening.
        QTest::mouseClick(pad(m_pad.get(), 5), Qt::LeftButton);
        QCOMPARE(opening.count(), 1);
        // Pad 5 is empty, so a click on it asks for a clip through the dialog, which only changes
        // the pad it is for.
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Pad 6"));

        m_pad->closePresetDialog();
        QVERIFY(!dialog->isVisible());
        QCOMPARE(closed.count(), 1);
        // Closing twice is allowed, but only the first close is reported.
        m_pad->closePresetDialog();
        QCOMPARE(closed.count(), 1);

        QTest::mouseClick(pad(m_pad.get(), 0), Qt::LeftButton);
        QCOMPARE(opening.count(), 2);
        // Closing has only hidden the dialog, so the pointer from the first opening still serves
        // here. The button must report the close just as the method does.
        QTest::mouseClick(part<QPushButton>(dialog, "presetCloseButton"), Qt::LeftButton);
        QCOMPARE(closed.count(), 2);
    }

    // The dialog is a window of its own: it goes with the pad, open or not.
    void presetDialogGoesWithThePad()
    {
        QTest::mouseClick(part<QToolButton>(m_pad.get(), "padSettings2"), Qt::LeftButton);
        // QPointer turns null when its object is destroyed; a plain pointer would dangle and could
        // not be tested.
        QPointer<QDialog> dialog = presetDialog();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        m_pad.reset();
        // Checked with no event loop in between, so the dialog must be gone by the time the pad's
        // destructor returns.
        QVERIFY(dialog.isNull());
    }

    void presetDialogChoosesFileLoopAndClear()
    {
        QTest::mouseClick(part<QToolButton>(m_pad.get(), "padSettings1"), Qt::LeftButton);
        QDialog* dialog = presetDialog();
        QVERIFY(dialog);
        QTest::mouseClick(part<QPushButton>(dialog, "presetChooseButton"), Qt::LeftButton);
        auto* chooser = part<QFileDialog>(dialog, "presetFileDialog");
        QTRY_VERIFY(chooser->isVisible());
        // Every kind of file the pad decodes is offered.
        for (const char* kind : {"*.wav", "*.mp3", "*.m4a", "*.aac", "*.flac", "*.ogg", "*.opus"})
            QVERIFY2(chooser->nameFilters().value(0).contains(kind), kind);
        chooser->selectFile(m_dc);
        // accept is protected in QFileDialog, so it is called by name through the meta-object, as
        // if the user had confirmed the choice.
        QMetaObject::invokeMethod(chooser, "accept");
        QTRY_COMPARE_WITH_TIMEOUT(padState(m_pad.get(), 1), QStringLiteral("ready"), 15000);
        QCOMPARE(part<QLabel>(dialog, "presetFileLabel")->text(), QStringLiteral("dc.wav"));

        // A check box answers only to clicks on its box and text, and the centre of a wide one can
        // lie beyond them, so the click aims near the corner.
        QTest::mouseClick(part<QCheckBox>(dialog, "presetLoopSwitch"), Qt::LeftButton, {}, QPoint(8, 8));
        QTest::mouseClick(pad(m_pad.get(), 1), Qt::LeftButton);
        // Switching the loop off while it plays goes on where it is.
        QTest::mouseClick(part<QCheckBox>(dialog, "presetLoopSwitch"), Qt::LeftButton, {}, QPoint(8, 8));
        QTest::mouseClick(part<QPushButton>(dialog, "presetClearButton"), Qt::LeftButton);
        QCOMPARE(padState(m_pad.get(), 1), QStringLiteral("empty"));
        // The click starts it looped from the beginning; switching the loop off is a play with
        // loop 0 and restart 0, so the clip does not jump back. Clearing silences the pad with a
        // pause before it becomes empty.
        QCOMPARE(m_backend->calls, QStringList({"load(1)", "play(1,1,1)", "play(1,0,0)", "pause(1)"}));
    }

    void maskTakesNoInput()
    {
        loadAndWait(2, m_dc);
        // The dialog is open before the mask comes, so masking has to close it and report that
        // once.
        QTest::mouseClick(part<QToolButton>(m_pad.get(), "padSettings2"), Qt::LeftButton);
        QSignalSpy closed(m_pad.get(), &MainSoundPadWidget::presetDialogClosed);
        m_pad->setSoundPadHideStatus(true);
        QVERIFY(part<QLabel>(m_pad.get(), "maskOverlay")->isVisible());
        QDialog* dialog = presetDialog();
        QVERIFY(dialog);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(closed.count(), 1);
        QTest::mouseClick(pad(m_pad.get(), 2), Qt::LeftButton);
        QCOMPARE(padState(m_pad.get(), 2), QStringLiteral("ready"));
        m_pad->setSoundPadHideStatus(false);
        QVERIFY(!part<QLabel>(m_pad.get(), "maskOverlay")->isVisible());
        QTest::mouseClick(pad(m_pad.get(), 2), Qt::LeftButton);
        // One play only: the click under the mask was lost and not kept for later.
        QCOMPARE(m_backend->calls, QStringList({"load(2)", "play(2,0,1)"}));
    }

    void endCurrentStateEndsTheDragButNotThePlaying()
    {
        loadAndWait(6, m_dc);
        QTest::mouseClick(pad(m_pad.get(), 6), Qt::LeftButton);
        // The events keep only a pointer to this data, so it must outlive them. It holds no urls:
        // the mark on a pad follows the position of the drag, not its content.
        QMimeData empty;
        QDragEnterEvent enter(centreOf(m_pad.get(), 2), Qt::CopyAction, &empty, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_pad.get(), &enter);
        QVERIFY(pad(m_pad.get(), 2)->property("dropTarget").toBool());
        QDragMoveEvent move(centreOf(m_pad.get(), 3), Qt::CopyAction, &empty, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_pad.get(), &move);
        // At most one pad is marked: moving on to the next one takes the mark off the last.
        QVERIFY(!pad(m_pad.get(), 2)->property("dropTarget").toBool());
        QVERIFY(pad(m_pad.get(), 3)->property("dropTarget").toBool());
        m_pad->endCurrentState();
        QVERIFY(!pad(m_pad.get(), 3)->property("dropTarget").toBool());
        QCOMPARE(padState(m_pad.get(), 6), QStringLiteral("playing"));
        QCOMPARE(m_backend->calls, QStringList({"load(6)", "play(6,0,1)"}));
    }

    void languageSwitchRetranslates()
    {
        // Opened first, so the switch has to reach a second window besides the pad.
        QTest::mouseClick(part<QToolButton>(m_pad.get(), "padSettings0"), Qt::LeftButton);
        QDialog* dialog = presetDialog();
        QVERIFY(dialog);
        QCOMPARE(part<QLabel>(m_pad.get(), "padTitleLabel")->text(), QStringLiteral("Sound Pad"));
        Panelkit::setLanguage(Panelkit::Chinese);
        QCOMPARE(part<QLabel>(m_pad.get(), "padTitleLabel")->text(), QStringLiteral("音效板"));
        QCOMPARE(part<QPushButton>(m_pad.get(), "stopAllButton")->text(), QStringLiteral("全部停止"));
        QCOMPARE(part<QPushButton>(m_pad.get(), "streamMuteButton")->text(), QStringLiteral("静音"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("音效 1"));
        Panelkit::setLanguage(Panelkit::English);
        QCOMPARE(part<QPushButton>(m_pad.get(), "stopAllButton")->text(), QStringLiteral("Stop all"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Pad 1"));
    }

    void withoutABackEndNothingPlays()
    {
        AudioManager::setPcmBackend({});
        // The variant without the check on calls, since with no back end set the recorder hears of
        // no load.
        loadAndWaitState(0, m_dc);
        QTest::mouseClick(pad(m_pad.get(), 0), Qt::LeftButton);
        // No voice ever runs, so the pad may not stay in playing; it has to fall back to ready by
        // itself.
        QTRY_COMPARE_WITH_TIMEOUT(padState(m_pad.get(), 0), QStringLiteral("ready"), 5000);
        QVERIFY(m_backend->calls.isEmpty());
    }

private:
    void loadAndWait(int i, const QString& file)
    {
        loadAndWaitState(i, file);
        // The load must be the last thing asked of the back end, so a clip that started by itself
        // would fail here.
        QVERIFY(m_backend->calls.endsWith(QStringLiteral("load(%1)").arg(i)));
    }

    // Drops one file on pad i and waits until it is decoded; works with or without a back end.
    void loadAndWaitState(int i, const QString& file)
    {
        QVERIFY(dropOn(m_pad.get(), centreOf(m_pad.get(), i), {QUrl::fromLocalFile(file)}));
        QTRY_COMPARE_WITH_TIMEOUT(padState(m_pad.get(), i), QStringLiteral("ready"), 15000);
    }

    // Holds the sample files for the whole run and deletes them with the test object.
    QTemporaryDir m_dir;
    QString m_dc;
    QString m_stereo;
    // Declared before the pad, so that if both still exist at the end the pad is destroyed first.
    std::unique_ptr<RecordingBackend> m_backend;
    std::unique_ptr<MainSoundPadWidget> m_pad;
};

TB_TEST_MAIN(TestSoundPad)
#include "tst_soundpad.moc"
