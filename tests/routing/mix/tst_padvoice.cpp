/*
 * Drives PadVoice directly, with neither a mixer nor an audio device around it. Clips handed over
 * by setSamples are read with renderPad, and takes that may still be arriving are read with
 * substitute. Each test fills in the voice's public state (position, playing, loop, written),
 * renders one or more blocks and compares the samples and the state left behind. The sources are
 * ramps, so an output value tells which source position was read.
 */
#include "TestMain.h"

#include "PadVoice.h"

#include <memory>
#include <vector>

namespace {
// Frame i holds i * scale on the left and the negative of that on the right, so a swapped or
// copied channel shows up as a wrong sign.
std::shared_ptr<const std::vector<float>> clip(unsigned frames, float scale = 1.0f)
{
    auto v = std::make_shared<std::vector<float>>(2 * frames);
    for (unsigned i = 0; i < frames; ++i) {
        (*v)[2 * i] = float(i) * scale;
        (*v)[2 * i + 1] = -float(i) * scale;
    }
    return v;
}

// A take with room for `total` frames of which `frames` are written as a ramp.
void beginTake(PadVoice& voice, uint64_t total, unsigned frames, double rate = 48000.0)
{
    auto take = std::make_shared<PadVoice::Take>();
    take->data.reset(new float[2 * total]);
    take->capacityFrames = total;
    for (unsigned i = 0; i < frames; ++i) {
        // The ramp starts at 1, not 0, so a take frame that was played can't be confused with
        // silence.
        take->data[2 * i] = float(i + 1);
        take->data[2 * i + 1] = -float(i + 1);
    }
    voice.setTake(take);
    voice.total = total;
    // The release store comes after the samples are in place: a reader that sees the new count
    // through an acquire load also sees the frames it covers.
    voice.written.store(frames, std::memory_order_release);
    voice.sourceRate = rate;
    voice.position = 0.0;
}
} // namespace

class TstPadVoice : public QObject
{
    Q_OBJECT

private slots:
    void padHalfStepInterpolates()
    {
        PadVoice voice;
        voice.setSamples(clip(4, 0.125f));
        voice.playing = true;
        float l[6], r[6];
        QVERIFY(voice.renderPad(6, 0.5, l, r));
        // Output frame i reads source position i / 2. Frame 5 lands on 2.5, midway between 0.25
        // and 0.375, which gives 0.3125.
        const float expected[6] = {0.0f, 0.0625f, 0.125f, 0.1875f, 0.25f, 0.3125f};
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(l[i], expected[i]);
            QCOMPARE(r[i], -expected[i]);
        }
        QCOMPARE(voice.position.load(), 3.0);
    }

    void padWithoutLoopStopsAtTheEnd()
    {
        PadVoice voice;
        voice.setSamples(clip(1000));
        voice.playing = true;
        std::vector<float> l(512), r(512);
        voice.renderPad(512, 1.0, l.data(), r.data());
        QCOMPARE(l[511], 511.0f);
        QVERIFY(voice.playing);
        voice.renderPad(512, 1.0, l.data(), r.data());
        QCOMPARE(l[0], 512.0f);
        // The second block begins at source frame 512, so the last frame, 999, lands at index 487
        // and the other 24 frames must be silent.
        QCOMPARE(l[487], 999.0f);
        QCOMPARE(l[488], 0.0f);
        QCOMPARE(l[511], 0.0f);
        QVERIFY(!voice.playing);
        // The position stops at the clip length instead of running on to 1024, the number of
        // frames asked for.
        QCOMPARE(voice.position.load(), 1000.0);
    }

    void padLoopWrapsWhateverTheStep_data()
    {
        QTest::addColumn<unsigned>("frames");
        QTest::addColumn<double>("step");
        QTest::addColumn<double>("start");
        QTest::newRow("one-frame clip, step above one") << 1u << 48000.0 / 44100.0 << 0.0;
        // A step of 6.5 is three lengths of 2 plus 0.5. Taking the length off just once would
        // leave 4.5, still outside the clip.
        QTest::newRow("step three times the clip") << 2u << 6.5 << 0.0;
        QTest::newRow("position left far past a shorter clip") << 3u << 1.0 << 100000.0;
    }
    void padLoopWrapsWhateverTheStep()
    {
        QFETCH(unsigned, frames);
        QFETCH(double, step);
        QFETCH(double, start);
        PadVoice voice;
        voice.setSamples(clip(frames));
        voice.playing = true;
        voice.loop = true;
        voice.position = start;
        std::vector<float> l(256), r(256);
        for (int cycle = 0; cycle < 8; ++cycle) {
            QVERIFY(voice.renderPad(256, step, l.data(), r.data()));
            // The ramp runs from 0 to frames - 1 and interpolation, even across the wrap, can't
            // leave that range. For the one-frame clip only 0 passes.
            for (float v : l)
                QVERIFY(v >= 0.0f && v <= float(frames - 1));
        }
        QVERIFY(voice.playing);
    }

    void padWithoutSamplesRendersNothing()
    {
        PadVoice voice;
        voice.playing = true;
        float l[2] = {7, 7}, r[2] = {7, 7};
        // The return value tells the caller that nothing was rendered, and the 7s show that the
        // buffer was left alone.
        QVERIFY(!voice.renderPad(2, 1.0, l, r));
        QCOMPARE(l[0], 7.0f);
    }

    void recPlayMonoUsesTheLeftChannel()
    {
        PadVoice voice;
        beginTake(voice, 4, 4);
        voice.playing = true;
        // With all four frames written and the take marked finished, running out of frames ends
        // playback instead of holding it.
        voice.finished.store(true, std::memory_order_release);
        float live[6] = {9, 9, 9, 9, 9, 9};
        QVERIFY(voice.substitute(6, 48000.0, live, nullptr));
        // Frames past the end become silence; the live 9s must not come back within the block.
        const float expected[6] = {1, 2, 3, 4, 0, 0};
        for (int i = 0; i < 6; ++i)
            QCOMPARE(live[i], expected[i]);
        QVERIFY(!voice.playing);
        QCOMPARE(voice.peak.load(), 4.0f);
    }

    void recPlayHoldsUntilTheNextChunkArrives()
    {
        PadVoice voice;
        beginTake(voice, 8, 3);
        voice.playing = true;
        float l[5], r[5];
        QVERIFY(voice.substitute(5, 48000.0, l, r));
        QCOMPARE(l[2], 3.0f);
        QCOMPARE(r[2], -3.0f);
        QCOMPARE(l[3], 0.0f); // late chunk: silence
        QVERIFY(voice.playing);
        // The two silent frames don't advance the position. If they did, the next block would skip
        // the values 4 and 5.
        QCOMPARE(voice.position.load(), 3.0);
        // The chunk arrives: play continues from where it held.
        auto take = voice.take();
        for (int i = 3; i < 8; ++i) {
            take->data[2 * i] = float(i + 1);
            take->data[2 * i + 1] = -float(i + 1);
        }
        voice.written.store(8, std::memory_order_release);
        QVERIFY(voice.substitute(5, 48000.0, l, r));
        const float expected[5] = {4, 5, 6, 7, 8};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(l[i], expected[i]);
    }

    void recPlayLoopWrapsAtWhatIsWritten()
    {
        PadVoice voice;
        // Room for 100 frames but only 3 written: the loop has to turn at 3, as going on to 100
        // would play frames that were never filled.
        beginTake(voice, 100, 3);
        voice.playing = true;
        voice.loop = true;
        float l[7];
        QVERIFY(voice.substitute(7, 48000.0, l, nullptr));
        const float expected[7] = {1, 2, 3, 1, 2, 3, 1};
        for (int i = 0; i < 7; ++i)
            QCOMPARE(l[i], expected[i]);
    }

    void recPlayResamplesToTheMixerRate()
    {
        PadVoice voice;
        beginTake(voice, 96000, 96000, 48000.0);
        voice.playing = true;
        std::vector<float> l(512), r(512);
        // The integer division gives 187, so 374 blocks make 191488 output frames. At half a
        // source frame each, the position ends at 95744, just short of the take's end.
        for (int i = 0; i < 96000 / 512 * 2; ++i)
            voice.substitute(512, 96000.0, l.data(), r.data());
        // Twice as many output frames as the source holds: half-way after 96000 of them.
        QCOMPARE(voice.position.load() / double(voice.total.load()), 0.5 * (96000 / 512 * 512 * 2) / 96000.0);
        // The ramp rises by 1 per source frame, so neighbours half a frame apart differ by 0.5.
        QCOMPARE(l[1] - l[0], 0.5f);
    }

    void recPlayWithoutMaterialLeavesTheInput()
    {
        PadVoice voice;
        voice.playing = true;
        float l[1] = {5};
        QVERIFY(!voice.substitute(1, 48000.0, l, nullptr));
        // A take that has room but no written frames counts as no material, just like having no
        // take at all.
        beginTake(voice, 10, 0);
        QVERIFY(!voice.substitute(1, 48000.0, l, nullptr));
        QCOMPARE(l[0], 5.0f);
    }
};

TB_TEST_GUILESS_MAIN(TstPadVoice)
#include "tst_padvoice.moc"
