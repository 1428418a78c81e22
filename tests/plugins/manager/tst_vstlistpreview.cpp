// A channel's preview: a take of the input recorded by the real recorder
// (fed here as the capture would feed it), stored in "RecordingFile", and
// streamed back through the real mixer's rec-play voice in chunks, ending on
// its own. The mixer runs its output block on the test thread.
#include "MixerRig.h"

#include "ChannelInserts.h"
#include "ConfigFolder.h"
#include "ConfigManager.h"
#include "PreviewFile.h"
#include "PreviewStream.h"
#include "TestMain.h"
#include "VstInputInserts.h"
#include "VstInsertEngine.h"
#include "VstListModel.h"
#include "VstProtocol.h"
#include "WavCodec.h"
#include "outside/plugbay.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

namespace {

// Stands in for the insert chain so that the recording tests run without a plug-in: chains are
// dropped and an editor claims to open. The last test does not use it.
class NoInserts : public ChannelInserts
{
public:
    void applyChain(const QString&, const QHash<QString, int>&) override {}
    bool openEditor(const QString&, const QString&, int) override { return true; }
    void closeEditor() override {}
};

// The two sides differ from each other and from the 0.125 pushed as live input, so swapped
// channels or live sound leaking into a take shows in the compared samples.
constexpr float kLeft = 0.5f, kRight = 0.25f;

// What the level engine does for the input each cycle: its dry samples.
void feed(MacAudioRecorder& recorder, int slot, unsigned frames)
{
    // One block serves for the whole feed. The last call is cut by the min: 24000 frames go out as
    // 46 blocks of 512 and one of 448.
    const std::vector<float> left(512, kLeft), right(512, kRight);
    for (unsigned done = 0; done < frames; done += 512)
        recorder.feedStereo(slot, left.data(), right.data(), std::min(512u, frames - done));
}

// A stereo take of `frames` silent frames.
void writeTake(const QString& path, unsigned frames, unsigned rate = 48000)
{
    // A failed QVERIFY in here returns from this helper, not from the test that called it; the
    // test is marked as failed all the same.
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Four bytes a frame are two channels of 16 bits. The header takes the size of the data in
    // bytes, which must agree with the zero bytes written after it.
    const auto header = WavCodec::header(rate, frames * 4);
    file.write(reinterpret_cast<const char*>(header.data()), qint64(header.size()));
    file.write(QByteArray(qsizetype(frames) * 4, '\0'));
}

} // namespace

class TestVstListPreview : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void recordAndPlayBackEndsOnItsOwn();
    void takeIsHandedOverInTenSecondChunks();
    void recordingStopsAtItsLimit();
    void recordingStopsAPlayingTake();
    void recorderStoppedElsewhere();
    void recorderThatCannotOpenTheFile();
    void missingTakeDoesNotPlay();
    void switchedOnPluginProcessesThePlayback();

private:
    // The default limit of 600000 ms is ten minutes, out of reach for the tests that do not pass a
    // shorter one.
    std::unique_ptr<VstListModel> makeModel(const QString& channel, int maxRecordMs = 600000);
    // Runs output blocks until the voice stops or `frames` have played.
    void play(int channel, unsigned frames);

    // Models made by a test hold plain pointers to these three. They are locals of the test
    // function, so they are gone before cleanup() resets the store and the world.
    std::unique_ptr<rig::World> m_world;
    std::unique_ptr<ConfigManager> m_store;
    NoInserts m_inserts;
};

void TestVstListPreview::init()
{
    // A take left in "RecordingFile" by an earlier test would make hasRecording() true from the
    // start.
    QDir(ConfigFolder::root()).removeRecursively();
    m_world = std::make_unique<rig::World>(rig::World::NoDriver);
    m_world->mixer->setRoute(true, false, true); // the stream bus on the headphones
    m_store = std::make_unique<ConfigManager>();
}

void TestVstListPreview::cleanup()
{
    m_store.reset();
    m_world.reset();
}

std::unique_ptr<VstListModel> TestVstListPreview::makeModel(const QString& channel, int maxRecordMs)
{
    VstListModel::Services services;
    services.config = m_store.get();
    services.inserts = &m_inserts;
    services.mixer = m_world->mixer.get();
    services.recorder = &m_world->recorder;
    // Short ticks let the model notice progress, limits and ends quickly, well within the wait of
    // a QTRY check.
    services.timings.recordTickMs = 10;
    services.timings.playTickMs = 10;
    services.timings.maxRecordMs = maxRecordMs;
    auto model = std::make_unique<VstListModel>(services);
    // Binding a channel logs this warning because these services carry no manager. The expectation
    // has to be set before the call, and Qt Test fails the test if the message does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("m_vstManage is null"));
    model->setCurrenDevice(channel, "KT40 Live");
    return model;
}

void TestVstListPreview::play(int channel, unsigned frames)
{
    // `frames` is an upper bound that keeps a voice which does not end from looping forever, so
    // callers check recPlayIsPlaying() afterwards. At 48 kHz one block of 480 is 10 ms.
    for (unsigned done = 0; done < frames && m_world->mixer->recPlayIsPlaying(channel); done += 480)
        rig::runBlock(*m_world->mixer, 2, 480);
}

void TestVstListPreview::recordAndPlayBackEndsOnItsOwn()
{
    m_world->mixer->setHardwareInputBind(true);
    // Both inputs of the pair exist, as they do while capture runs.
    const std::vector<float> live(480, 0.125f);
    m_world->mixer->pushHardwareInput(1, live.data(), 480);
    m_world->mixer->pushHardwareInput(2, live.data(), 480);
    // The pair "In 1/2" records in slot 1, and the slash becomes an underscore in the file name
    // checked below.
    auto model = makeModel("In 1/2");
    QVERIFY(!model->hasRecording());
    QSignalSpy playing(model.get(), &VstListModel::isPlayingChanged);

    model->startRecording();
    QVERIFY(model->isRecording());
    QVERIFY(m_world->recorder.isRecording(1));
    const QString path = ConfigFolder::root() + "/RecordingFile/In 1_2.wav";
    QVERIFY(QFile::exists(path));
    // 24000 frames at 48 kHz are 500 ms. The model reads the duration on its tick, hence the
    // waiting compare.
    feed(m_world->recorder, 1, 24000);
    QTRY_COMPARE(model->recordDuration(), 500);
    // The scrolling peaks: sixty after the first tick, the newest last.
    QTRY_COMPARE(model->waveformData().size(), 60);
    QVERIFY(model->waveformData().contains(qreal(kLeft)));

    model->stopRecording();
    QVERIFY(!model->isRecording());
    QVERIFY(model->hasRecording());
    QCOMPARE(model->recordDuration(), 500);
    QCOMPARE(model->playDuration(), 500);

    model->startPlayback();
    QVERIFY(model->isPlaying());
    QVERIFY(m_world->mixer->recPlayIsPlaying(1));
    // No event loop has run since the start, so no play tick can have moved the progress yet.
    QCOMPARE(model->playProgress(), 0.0);
    // The bound pair plays the take in stereo in place of the live inputs.
    const std::vector<float> out = rig::runBlock(*m_world->mixer, 2, 480);
    // Output is interleaved, left first. Had the live input been mixed in, these would read 0.625
    // and 0.375 instead of 0.5 and 0.25.
    QCOMPARE(out[0], kLeft);
    QCOMPARE(out[1], kRight);
    QTRY_VERIFY(model->playProgress() > 0.0);

    // One block of the 24000 frames has gone out already; the remaining 23520 take 49 blocks, so
    // the bound of 48000 is not what ends the loop.
    play(1, 48000);
    QVERIFY(!m_world->mixer->recPlayIsPlaying(1));
    // The voice has stopped in the mixer, but the model learns of it on its next play tick.
    QTRY_VERIFY(!model->isPlaying());
    QCOMPARE(model->playProgress(), 0.0);
    // One change for the start and one for the end. This has to be counted before the second
    // play-back adds its own.
    QCOMPARE(playing.size(), 2);
    // The take stays for the next play-back.
    QVERIFY(model->hasRecording());
    model->startPlayback();
    QVERIFY(model->isPlaying());
    model->stopPlayback();
    QVERIFY(!model->isPlaying());
    QVERIFY(!m_world->mixer->recPlayIsPlaying(1));
}

void TestVstListPreview::takeIsHandedOverInTenSecondChunks()
{
    const QString path = PreviewFile::pathFor("In 2");
    // 25 seconds make two full chunks of 480000 frames and a last one of 240000, so the short
    // final chunk is covered too.
    writeTake(path, 25 * 48000);
    TapMixer& mixer = *m_world->mixer;
    PreviewStream stream;
    stream.begin(mixer, path, 2, 25 * 48000, 48000.0);

    QVERIFY(stream.appendNextChunk());
    QCOMPARE(stream.appendedFrames(), quint64(480000));
    // The first chunk is appended before the voice starts, so that there is something to play.
    mixer.recPlayStart(2, false, true);
    // More goes out only when less than two seconds are left ahead.
    QVERIFY(!stream.wantsMore(0.3));
    // The argument is the played share of the whole take. With 10 s handed over, 0.3 of 25 s is
    // 7.5 s and leaves 2.5 s; 0.33 is 8.25 s and leaves 1.75 s.
    QVERIFY(stream.wantsMore(0.33));
    QVERIFY(stream.appendNextChunk());
    QCOMPARE(stream.appendedFrames(), quint64(960000));
    QVERIFY(!stream.decodeDone());
    // 0.75 is 18.75 s, which leaves 1.25 s of the 20 s handed over.
    QVERIFY(stream.wantsMore(0.75));
    QVERIFY(stream.appendNextChunk());
    QCOMPARE(stream.appendedFrames(), quint64(1200000));
    QVERIFY(stream.decodeDone());
    // Near the end little is left ahead, yet nothing more is wanted once the whole take has been
    // decoded.
    QVERIFY(!stream.wantsMore(0.99));
    QVERIFY(!stream.appendNextChunk());

    // Marked complete: the voice stops by itself at the last frame.
    play(2, 1200000 + 4800);
    QVERIFY(!mixer.recPlayIsPlaying(2));
}

void TestVstListPreview::recordingStopsAtItsLimit()
{
    auto model = makeModel("In 2", 200);
    model->startRecording();
    QVERIFY(m_world->recorder.isRecording(2));
    feed(m_world->recorder, 2, 14400); // 300 ms
    QTRY_VERIFY(!model->isRecording());
    QVERIFY(!m_world->recorder.isRecording(2));
    QVERIFY(model->hasRecording());
    // The 300 ms are in the recorder before a tick can see the limit of 200 ms, so the take may be
    // longer than the limit.
    QVERIFY(model->recordDuration() >= 200);
    QCOMPARE(model->playDuration(), model->recordDuration());
    QVERIFY(QFile::exists(ConfigFolder::root() + "/RecordingFile/In 2.wav"));
}

void TestVstListPreview::recordingStopsAPlayingTake()
{
    auto model = makeModel("OTG Input 1/2");
    model->startRecording();
    // This pair uses slot 3, and 9600 frames are 200 ms.
    feed(m_world->recorder, 3, 9600);
    QTRY_COMPARE(model->recordDuration(), 200);
    model->stopRecording();
    QVERIFY(QFile::exists(ConfigFolder::root() + "/RecordingFile/OTG Input 1_2.wav"));

    model->startPlayback();
    QVERIFY(model->isPlaying());
    // Recording over a take that is playing ends its voice first, and the old take no longer
    // counts as one while the new one is being written.
    model->startRecording();
    QVERIFY(!model->isPlaying());
    QVERIFY(!m_world->mixer->recPlayIsPlaying(3));
    QVERIFY(model->isRecording());
    QVERIFY(!model->hasRecording());

    // No play-back while the input records.
    model->startPlayback();
    QVERIFY(!model->isPlaying());
    QVERIFY(!m_world->mixer->recPlayIsPlaying(3));
    model->stopRecording();
}

void TestVstListPreview::recorderStoppedElsewhere()
{
    auto model = makeModel("In 1");
    model->startRecording();
    feed(m_world->recorder, 1, 4800);
    // The recorder is stopped behind the model's back, so the model finds out on its record tick.
    m_world->recorder.stopRecording(1);
    QTRY_VERIFY(!model->isRecording());
    // Not recomputed from the file until the channel is bound again.
    QVERIFY(!model->hasRecording());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("m_vstManage is null"));
    model->setCurrenDevice("In 1", "KT40 Live");
    QVERIFY(model->hasRecording());
    QCOMPARE(model->recordDuration(), 100);
}

void TestVstListPreview::recorderThatCannotOpenTheFile()
{
    auto model = makeModel("In 1");
    // A file where the take should go.
    QVERIFY(QDir().mkpath(PreviewFile::folder() + "/In 1.wav"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("startRecording\\(mac\\) channel: .*ok: false"));
    // mkpath has made "In 1.wav" a directory, which cannot be opened for writing. The model must
    // then stay out of the recording state and show no peaks.
    model->startRecording();
    QVERIFY(!model->isRecording());
    QVERIFY(!m_world->recorder.isRecording(1));
    QVERIFY(model->waveformData().isEmpty());
}

void TestVstListPreview::missingTakeDoesNotPlay()
{
    auto model = makeModel("In 1");
    QVERIFY(!model->hasRecording());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("header decode failed or empty"));
    model->startPlayback();
    QVERIFY(!model->isPlaying());

    // An empty file is no take either.
    QVERIFY(QDir().mkpath(PreviewFile::folder()));
    // The temporary QFile closes at the end of the statement and leaves a file of zero bytes.
    // Binding the channel again makes the model look at it.
    QFile(PreviewFile::pathFor("In 1")).open(QIODevice::WriteOnly);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("m_vstManage is null"));
    model->setCurrenDevice("In 1", "KT40 Live");
    QVERIFY(!model->hasRecording());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("header decode failed or empty"));
    model->startPlayback();
    QVERIFY(!model->isPlaying());
}

void TestVstListPreview::switchedOnPluginProcessesThePlayback()
{
    // The mixer runs the process-wide engine's chains on rec-play audio, as
    // the program's mixer does.
    m_world->mixer->setInsertProcessor(&VstInputInserts::shared());
    // The insert engine is shared by the whole process, so its chains would carry over into later
    // tests. Declared ahead of the model, this runs after the model is gone, also when a check
    // returns early.
    struct Unwire {
        TapMixer& mixer;
        ~Unwire()
        {
            mixer.setInsertProcessor(nullptr);
            VstInsertEngine::shared()->clearAll();
        }
    } unwire{*m_world->mixer};
    const std::vector<float> live(480, 0.125f);
    m_world->mixer->pushHardwareInput(1, live.data(), 480);

    QTemporaryDir dir;
    VstInfo gain;
    gain.vstName = "Gain";
    gain.vstFilePath = dir.path() + "/gain.pbx";
    QVERIFY(QFile::copy(PBX_GAIN, gain.vstFilePath));
    const QString key = VstProtocol::plugbayPluginKey(gain.vstFilePath, gain.vstName);

    // `inserts` stays unset here, unlike in makeModel(), and the chain ends up in the shared
    // engine, where the handle is looked up below.
    VstListModel::Services services;
    services.config = m_store.get();
    services.mixer = m_world->mixer.get();
    services.recorder = &m_world->recorder;
    services.timings.refreshMs = 20;
    services.timings.recordTickMs = 10;
    services.timings.playTickMs = 10;
    VstListModel model(services);
    model.initVstList({gain});
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("m_vstManage is null"));
    model.setCurrenDevice("In 1", "KT40 Live");
    model.startRecording();
    feed(m_world->recorder, 1, 4800);
    QTRY_COMPARE(model.recordDuration(), 100);
    model.stopRecording();

    // Starts the take afresh for one block and returns its first left sample, so the calls compare
    // the same spot with the plug-in on and off.
    auto firstSample = [&] {
        model.startPlayback();
        const float sample = rig::runBlock(*m_world->mixer, 2, 480)[0];
        model.stopPlayback();
        return sample;
    };
    QCOMPARE(firstSample(), kLeft);

    // Switched on: the chain reaches the engine at the next tick.
    QVERIFY(model.setData(model.index(0), 1, VstListModel::vstState));
    QTRY_VERIFY(model.isActive());
    // The engine files its instances under the plug-in's key. A handle above zero shows that the
    // gain was loaded, and its parameter can then be set directly.
    const int64_t handle = VstInsertEngine::shared()->handleForKey(key.toStdString());
    QVERIFY(handle > 0);
    ::setParameter(handle, 0, 1.0f); // twice the level
    QCOMPARE(firstSample(), 2 * kLeft);

    // With the plug-in off the sample must fall from 1.0 back to 0.5, although the gain was left
    // at twice the level.
    QVERIFY(model.setData(model.index(0), 0, VstListModel::vstState));
    QTRY_VERIFY(!model.isActive());
    QCOMPARE(firstSample(), kLeft);
}

TB_TEST_MAIN(TestVstListPreview)
#include "tst_vstlistpreview.moc"
