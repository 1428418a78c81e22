// One input cycle of the level engine, driven by hand: which channel goes
// where (raw and processed mixer inputs, recorder slots, insert chains) for
// the layouts a device may have, the held peaks and their decay, and the
// meter rows made from them.

#include "RecordingInserts.h"
#include "TestMain.h"

#include "MacAudioRecorder.h"
#include "SimAudioHal.h"
#include "TapMixer.h"
#include "TapMixerImpl.h"
#include "VirtualDeviceRouter.h"
#include "level/InputCycle.h"
#include "level/LevelRows.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

// Channel 1..4 carry these constants; the insert chains, when marking,
// double a mono input and take a pair's sides times 2 and 3.
constexpr float kValues[4] = {0.5f, -0.25f, 0.125f, 0.0625f};
// Each dispatch cycle has this many frames, and a ring or recording that received anything must
// hold exactly this many.
constexpr unsigned kFrames = 64;
// NaN is unequal even to itself, so lists that may hold it are compared as text through
// describe().
const float kNone = std::numeric_limits<float>::quiet_NaN();

// Holds everything one InputCycle writes to. The order of the members matters: router takes hal,
// and mixer takes hal, router and recorder, so each is built after what it refers to and destroyed
// before it.
struct Sinks
{
    // With marking on, a changed sample shows which chain ran on it; a test of plain levels turns
    // it off again.
    Sinks() { inserts.setMarking(true); }
    ~Sinks() { recorder.stopAll(); }

    // Hands out addresses of the members, so this object must outlive the InputCycle that uses
    // them.
    InputCycle::Sinks sinks()
    {
        InputCycle::Sinks s;
        s.mixer = &mixer;
        s.recorder = &recorder;
        s.inserts = &inserts;
        return s;
    }

    ahal::SimAudioHal hal{ahal::SimAudioHal::Pacing::LockStep};
    VirtualDeviceRouter router{&hal};
    MacAudioRecorder recorder;
    TapMixer mixer{hal, router, recorder};
    RecordingInserts inserts;
};

// A captured cycle: one buffer per channel, or all channels interleaved in one.
struct Capture
{
    Capture(int channels, bool interleaved, unsigned frames, const float* values)
    {
        if (interleaved) {
            storage.resize(size_t(channels) * frames);
            // Channel c of frame f lies at f * channels + c: with four channels, the third channel
            // of frame 1 is sample 6.
            for (unsigned f = 0; f < frames; ++f)
                for (int c = 0; c < channels; ++c)
                    storage[size_t(f) * channels + c] = values[c];
            list.numberBuffers = 1;
            // The size is in bytes at 4 per float: 4 channels of 64 frames are 256 samples, or
            // 1024 bytes.
            list.buffers[0] = {uint32_t(channels), uint32_t(storage.size() * 4), storage.data()};
            return;
        }
        storage.resize(size_t(channels) * frames);
        list.numberBuffers = uint32_t(channels);
        // Each channel has its own stretch of the storage: with 64 frames the third channel starts
        // at sample 128, and its buffer is 256 bytes long.
        for (int c = 0; c < channels; ++c) {
            float* data = storage.data() + size_t(c) * frames;
            std::fill(data, data + frames, values[c]);
            list.buffers[c] = {1, frames * 4, data};
        }
    }
    // The buffers in the list point into this vector, so it must not be resized after
    // construction, and a copied Capture would still point at the samples of the first.
    std::vector<float> storage;
    ahal::BufferList list;
};

// What one ring of the mixer received: its single value, kNone when nothing.
float received(const std::shared_ptr<HwInputSrc>& source, unsigned* count = nullptr)
{
    // A source that does not exist and one with an empty ring both count as nothing received;
    // count is then left as it was, so callers set it to 0 first.
    if (!source || source->ring.available() == 0)
        return kNone;
    std::vector<float> samples(size_t(source->ring.available()));
    const unsigned n = source->ring.read(samples.data(), unsigned(samples.size()));
    if (count)
        *count = n;
    // Constant input must come out constant. Infinity matches no expected value, so a ring with
    // mixed samples fails the comparison.
    for (float v : samples)
        if (v != samples.front())
            return std::numeric_limits<float>::infinity();
    return samples.front();
}

// Writes a NaN as "-", which makes "nothing received" comparable and readable in a failure
// message.
QString describe(const QList<float>& values)
{
    QStringList parts;
    for (float v : values)
        parts << (std::isnan(v) ? QStringLiteral("-") : QString::number(double(v)));
    return parts.join(' ');
}

} // namespace

class TestInputCycle : public QObject
{
    Q_OBJECT

private slots:
    void dispatch_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<bool>("interleaved");
        QTest::addColumn<bool>("bound");
        QTest::addColumn<int>("preview");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QList<float>>("processed");
        // Slots the recorder received, checked where it tells something new
        // (a recording's ring is costly to set up).
        QTest::addColumn<QStringList>("recorded");
        const QStringList unchecked{"unchecked"};

        const QStringList apartCalls{"process 1", "process 2", "processStereo 3"};
        // Mono chains double In 1 and In 2 (0.5 to 1, -0.25 to -0.5); the pair takes 0.125 * 2 =
        // 0.25 on the left and 0.0625 * 3 = 0.1875 on the right.
        const QList<float> apart{1.0f, -0.5f, 0.25f, 0.1875f};
        // Recordings take the input before the chains: a mono input fills both sides of its slot,
        // and the pair shares slot 3, leaving slot 4 empty.
        const QStringList apartSlots{"1: 0.5 0.5", "2: -0.25 -0.25", "3: 0.125 0.0625"};
        // Bound, In 2 is the right side of a pair and is multiplied by 3: -0.25 becomes -0.75
        // instead of -0.5.
        const QList<float> bound{1.0f, -0.75f, 0.25f, 0.1875f};
        // In 2 moves into the right side of slot 1, so slot 2 gets nothing.
        const QStringList boundSlots{"1: 0.5 -0.25", "3: 0.125 0.0625"};
        // Both layouts carry the same samples and must give the same calls and values.
        for (bool interleaved : {false, true}) {
            const char* layout = interleaved ? "interleaved" : "planar";
            QTest::addRow("%s: four channels apart", layout)
                << 4 << interleaved << false << 0 << apartCalls << apart << (interleaved ? unchecked : apartSlots);
            QTest::addRow("%s: In 1 and In 2 bound", layout)
                << 4 << interleaved << true << 0 << QStringList{"processStereo 1", "processStereo 3"} << bound
                << boundSlots;
            // Without a fourth channel the third goes through the mono chain. Its processed value
            // is 0.25 either way, so the call list and the equal sides of slot 3 are what tell it
            // from a pair.
            QTest::addRow("%s: three channels, the third alone", layout)
                << 3 << interleaved << false << 0 << QStringList{"process 1", "process 2", "process 3"}
                << QList<float>{1.0f, -0.5f, 0.25f, kNone}
                << (interleaved ? unchecked : QStringList{"1: 0.5 0.5", "2: -0.25 -0.25", "3: 0.125 0.125"});
        }
        QTest::newRow("one channel") << 1 << false << false << 0 << QStringList{"process 1"}
                                     << QList<float>{1.0f, kNone, kNone, kNone} << QStringList{"1: 0.5 0.5"};
        // Binding takes two channels; with one, the flag changes nothing.
        QTest::newRow("one channel cannot be bound") << 1 << false << true << 0 << QStringList{"process 1"}
                                                     << QList<float>{1.0f, kNone, kNone, kNone} << unchecked;
        // A playing preview replaces its input in the mix, where the mixer
        // runs the chain on it: the live input goes on unprocessed.
        QTest::newRow("preview of In 1") << 4 << false << false << 1 << QStringList{"process 2", "processStereo 3"}
                                         << QList<float>{0.5f, -0.5f, 0.25f, 0.1875f} << unchecked;
        // A preview of one side takes the whole bound pair off its chain, so 0.5 and -0.25 both
        // pass unchanged.
        QTest::newRow("preview of In 2 while bound")
            << 4 << false << true << 2 << QStringList{"processStereo 3"}
            << QList<float>{0.5f, -0.25f, 0.25f, 0.1875f} << unchecked;
        // Input 3 stands for the pair here, and both sides stay unprocessed. The slots equal those
        // without a preview: recording still takes the live input.
        QTest::newRow("preview of the OTG pair") << 4 << false << false << 3 << QStringList{"process 1", "process 2"}
                                                 << QList<float>{1.0f, -0.5f, 0.125f, 0.0625f} << apartSlots;
    }
    void dispatch()
    {
        QFETCH(int, channels);
        QFETCH(bool, interleaved);
        QFETCH(bool, bound);
        QFETCH(int, preview);
        QFETCH(QStringList, calls);
        QFETCH(QList<float>, processed);
        QFETCH(QStringList, recorded);

        Sinks s;
        QTemporaryDir dir;
        const bool recording = recorded != QStringList{"unchecked"};
        // All four slots are armed, including those expected to stay empty, so a write to the
        // wrong slot shows up.
        for (int slot = 1; recording && slot <= 4; ++slot)
            QVERIFY(s.recorder.startRecording(slot, true, dir.filePath(QString("slot%1.wav").arg(slot)).toStdString(),
                                              48000));
        if (preview) {
            // Two samples per frame. No row expects 0.75 in a ring, so preview audio pushed as
            // live input would be noticed.
            std::vector<float> take(2 * kFrames, 0.75f);
            s.mixer.recPlayLoad(preview, take.data(), kFrames, 48000);
            // The preview has to be playing before the cycle runs, since the cycle picks its
            // chains by it.
            s.mixer.recPlayStart(preview, true, true);
        }
        InputCycle cycle(s.sinks(), channels, 8192);
        cycle.setBound(bound);
        Capture capture(channels, interleaved, kFrames, kValues);
        cycle.run(capture.list, kFrames, 48000);

        QCOMPARE(s.inserts.calls(), calls);
        QList<float> raw, pushed;
        for (int input = 1; input <= 4; ++input) {
            unsigned count = 0;
            raw << received(s.mixer.impl().findHwRaw(input));
            pushed << received(s.mixer.impl().findHw(input), &count);
            // A ring holds either nothing or one whole cycle; a partial or doubled push fails
            // here.
            QVERIFY(count == 0 || count == kFrames);
        }
        QList<float> expectedRaw;
        // Raw inputs depend on the channel count alone; neither binding nor a preview changes
        // them.
        for (int input = 1; input <= 4; ++input)
            expectedRaw << (input <= channels ? kValues[input - 1] : kNone);
        QCOMPARE(describe(raw), describe(expectedRaw));
        QCOMPARE(describe(pushed), describe(processed));

        if (!recording)
            return;
        // The recordings are ended before their files are decoded, so that each file is complete
        // when read.
        s.recorder.stopAll();
        QStringList slotsSeen;
        for (int slot = 1; slot <= 4; ++slot) {
            std::vector<float> lr;
            double rate = 0;
            const unsigned frames = MacAudioRecorder::decodeWavToFloatLR(
                dir.filePath(QString("slot%1.wav").arg(slot)).toStdString(), lr, &rate);
            // A slot without frames is left out of the list, as slot 2 is while In 1 and In 2 are
            // bound.
            if (frames == 0)
                continue;
            QCOMPARE(frames, kFrames);
            slotsSeen << QString("%1: %2 %3").arg(slot).arg(double(lr[0])).arg(double(lr[1]));
        }
        QCOMPARE(slotsSeen, recorded);
    }

    // The held peak rises at once and falls by exp(-dt / 0.6) per cycle
    // after the signal goes, reading 0 below 0.0005; a bound pair shows 100
    // on both sides at full scale.
    void peakHoldAndDecay()
    {
        Sinks s;
        // Without marking the chains apply no gain that could get into the levels.
        s.inserts.setMarking(false);
        InputCycle cycle(s.sinks(), 4, 8192);
        cycle.setBound(true);
        // The right side is at -1 and must also read 100, since the peak is taken from the
        // magnitude.
        const float full[4] = {1.0f, -1.0f, 0.0f, 0.0f};
        const float silent[4] = {0, 0, 0, 0};
        Capture loud(4, false, 512, full);
        Capture quiet(4, false, 512, silent);
        const QStringList names{"In 1/2", "OTG Input 1/2"};
        // Channel ids count from 1, with one entry per row: the first row shows channels 1 and 2,
        // the second 3 and 4.
        const std::vector<int> left{1, 3}, right{2, 4};
        // Reads the published peaks afresh on each call; reading does not use them up, so the
        // sides can be checked in separate calls.
        auto rows = [&] {
            float peaks[InputCycle::kMaxChannels];
            const int count = cycle.readPublished(peaks, InputCycle::kMaxChannels);
            return LevelRows::hardware(peaks, count, names, left, right);
        };

        // Published on every second cycle.
        const uint64_t before = cycle.publications();
        for (int i = 0; i < 10; ++i)
            cycle.run(loud.list, 512, 48000);
        QCOMPARE(cycle.publications() - before, uint64_t(5));
        QCOMPARE(rows().at(0).left, 100.0);
        QCOMPARE(rows().at(0).right, 100.0);
        QCOMPARE(rows().at(1).left, 0.0);

        // 512 frames at 48000: 100 * exp(-n * 0.0106667 / 0.6) after n
        // silent cycles; the peak falls below 0.0005 at the 428th.
        const QMap<int, double> figures{{1, 98.23793},  {2, 96.50691},   {10, 83.71284},
                                        {11, 82.23777}, {100, 16.90133}, {101, 16.60352}};
        int checked = 0;
        double last = 100;
        for (int n = 1; n <= 440; ++n) {
            const uint64_t published = cycle.publications();
            cycle.run(quiet.list, 512, 48000);
            // Without a new publication rows() would still show an earlier cycle, which has
            // decayed less than the formula for n says.
            if (cycle.publications() == published)
                continue;
            const double level = rows().at(0).left;
            QCOMPARE(rows().at(0).right, level);
            // Cycle 427 leaves a peak of about 0.000505, shown as 0.0505; cycle 428 leaves about
            // 0.000496, which is under the floor and reads exactly 0.
            if (n < 428) {
                QVERIFY2(std::fabs(level - 100 * std::exp(-n * (512.0 / 48000) / 0.6)) < 1e-3,
                         qPrintable(QString("cycle %1: %2").arg(n).arg(level)));
                QVERIFY(level > 0.05);
            } else {
                QCOMPARE(level, 0.0);
            }
            if (figures.contains(n)) {
                QVERIFY(std::fabs(level - figures.value(n)) < 1e-3);
                ++checked;
            }
            // During silence the level may stay or fall but not rise.
            QVERIFY(level <= last);
            last = level;
        }
        QCOMPARE(checked, 3); // every second cycle: one of each neighbouring pair
        QCOMPARE(last, 0.0);

        // A new peak takes over at once, a smaller one is held down to.
        const float half[4] = {0.5f, 0.25f, 0, 0};
        Capture mid(4, false, 512, half);
        // Two cycles contain one publication, whichever of them it falls on.
        cycle.run(mid.list, 512, 48000);
        cycle.run(mid.list, 512, 48000);
        QCOMPARE(rows().at(0).left, 50.0);
        QCOMPARE(rows().at(0).right, 25.0);
    }

    // An interleaved cycle longer than the scratch is left alone.
    void interleavedCycleBeyondTheScratch()
    {
        Sinks s;
        // The scratch holds 32 frames, half of the cycle run below.
        InputCycle cycle(s.sinks(), 4, 32);
        Capture capture(4, true, 64, kValues);
        const uint64_t before = cycle.publications();
        // Run twice because one cycle alone might not be due to publish; an unchanged count after
        // two shows that both were skipped.
        cycle.run(capture.list, 64, 48000);
        cycle.run(capture.list, 64, 48000);
        QVERIFY(s.inserts.calls().isEmpty());
        // No source exists for the input, so not even raw samples were pushed.
        QVERIFY(!s.mixer.impl().findHwRaw(1));
        QCOMPARE(cycle.publications(), before);
    }

    void levelRows_data()
    {
        QTest::addColumn<QList<float>>("peaks");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<int>>("ids"); // left, right per row
        QTest::addColumn<QStringList>("hardware");
        QTest::addColumn<QStringList>("effects");
        // The last peak is over full scale and must show as 100, not 150.
        const QList<float> four{0.5f, 0.25f, 0.125f, 1.5f};
        // A right id of -1 marks a mono row, whose right side reads 0. The effects rows "Fx 3" and
        // "Fx 4" instead repeat their one input on both sides.
        QTest::newRow("apart") << four << QStringList{"In 1", "In 2", "OTG Input 1/2"}
                               << QList<int>{1, -1, 2, -1, 3, 4}
                               << QStringList{"In 1 50 0", "In 2 25 0", "OTG Input 1/2 12.5 100"}
                               << QStringList{"Fx 1/2 50 25", "Fx 3 50 50", "Fx 4 25 25", "Fx 3/4 50 25",
                                              "Fx 5/6 12.5 100"};
        // The effects rows are the same as for separate inputs, because effectsReturns() gets just
        // the peaks and knows nothing of names or binding.
        QTest::newRow("bound") << four << QStringList{"In 1/2", "OTG Input 1/2"} << QList<int>{1, 2, 3, 4}
                               << QStringList{"In 1/2 50 25", "OTG Input 1/2 12.5 100"}
                               << QStringList{"Fx 1/2 50 25", "Fx 3 50 50", "Fx 4 25 25", "Fx 3/4 50 25",
                                              "Fx 5/6 12.5 100"};
        // Ids without a peak read 0; a row without ids reads 0.
        QTest::newRow("two channels") << QList<float>{1.0f, 0.75f} << QStringList{"In 1", "In 2", "OTG Input 1/2"}
                                      << QList<int>{1, -1, 2, -1}
                                      << QStringList{"In 1 100 0", "In 2 75 0", "OTG Input 1/2 0 0"}
                                      << QStringList{"Fx 1/2 100 75", "Fx 3 100 100", "Fx 4 75 75",
                                                     "Fx 3/4 100 75", "Fx 5/6 0 0"};
    }
    void levelRows()
    {
        QFETCH(QList<float>, peaks);
        QFETCH(QStringList, names);
        QFETCH(QList<int>, ids);
        QFETCH(QStringList, hardware);
        QFETCH(QStringList, effects);
        std::vector<int> left, right;
        // The flat list alternates left and right ids: 1, -1, 2, -1, 3, 4 becomes left 1, 2, 3 and
        // right -1, -1, 4.
        for (qsizetype i = 0; i + 1 < ids.size(); i += 2) {
            left.push_back(ids[i]);
            right.push_back(ids[i + 1]);
        }
        auto text = [](const QList<LevelRows::Row>& rows) {
            QStringList out;
            for (const auto& row : rows)
                out << QString("%1 %2 %3").arg(row.name).arg(row.left).arg(row.right);
            return out;
        };
        const std::vector<float> p(peaks.begin(), peaks.end());
        // The peak count goes along with the pointer, which lets an id beyond it read 0 instead of
        // memory past the end.
        QCOMPARE(text(LevelRows::hardware(p.data(), int(p.size()), names, left, right)), hardware);
        QCOMPARE(text(LevelRows::effectsReturns(p.data(), int(p.size()))), effects);
    }
};

TB_TEST_GUILESS_MAIN(TestInputCycle)
#include "tst_inputcycle.moc"
