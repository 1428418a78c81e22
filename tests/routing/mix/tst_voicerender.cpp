/*
 * Checks PadVoice's two ways of rendering, renderClip() for sound-pad clips and substituteFrom()
 * for recorded takes, against a slow reference that handles one output frame at a time. The table
 * test makes a test signal, renders it through both the reference and the voice, then compares the
 * samples, the end position and the playing flag. Two further tests cover a mono output and a take
 * that was exchanged after the caller had taken its pointer. For takes the order matters: the take
 * is set first, then the count of written frames is published.
 */
#include "TestMain.h"

#include "PadVoice.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {
// The players' rules one frame at a time, in double precision: wrap or stop
// at the end, hold at what is written while a take is still arriving,
// interpolate towards the next frame (the first one only when looping).
struct Reference
{
    // One entry per output frame, preset to 0, so whatever follows a stop or a hold is expected to
    // be silence.
    std::vector<float> left, right;
    // Measured in source frames with a fraction; 99.5 lies halfway between frames 99 and 100.
    double position;
    bool playing;
};

// Samples are interleaved left and right, length counts frames, and step is the number of source
// frames passed per output frame. The end is tested before a frame is read, so the returned
// position may lie at or past length when the output ran out first.
Reference reference(const std::vector<float>& s, uint64_t length, bool isTake, bool finished, bool loop,
                    double start, double step, unsigned frames)
{
    Reference r{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f), start, true};
    double p = start;
    for (unsigned i = 0; i < frames; ++i) {
        if (p >= double(length)) {
            if (loop) {
                // fmod rather than one subtraction, since a step may pass the clip more than once:
                // with length 3 and step 6.5 the position 6.5 becomes 0.5.
                p = std::fmod(p, double(length));
            } else if (!isTake || finished) {
                // The position stays where it overshot; only the flag and the silence tell that
                // playback ended.
                r.playing = false;
                break;
            } else {
                // The voice waits at the end of the written frames and keeps playing. From 100 in
                // steps of 1.5 the position reaches 200.5 after 67 frames and is pulled back to
                // 200, so frames still to come are not skipped.
                p = double(length);
                break;
            }
        }
        uint64_t k = uint64_t(p);
        double f = p - double(k);
        if (k >= length) {
            k = length - 1;
            f = 0;
        }
        // At 99.5 in a clip of 100 frames, looping blends frames 99 and 0 half and half, while
        // without a loop frame 99 is blended with itself.
        const uint64_t next = k + 1 < length ? k + 1 : (loop ? 0 : k);
        r.left[i] = float(double(s[2 * k]) * (1 - f) + double(s[2 * next]) * f);
        r.right[i] = float(double(s[2 * k + 1]) * (1 - f) + double(s[2 * next + 1]) * f);
        p += step;
    }
    r.position = p;
    return r;
}

// Left and right differ in shape and level, so swapped channels or a reading position one frame
// off show up in the comparison.
std::vector<float> wobble(uint64_t frames)
{
    std::vector<float> v(2 * frames);
    for (uint64_t i = 0; i < frames; ++i) {
        v[2 * i] = float(std::sin(0.37 * double(i)));
        v[2 * i + 1] = float(std::cos(0.11 * double(i))) * 0.5f;
    }
    return v;
}
} // namespace

// The voices render in runs between the clip's ends, in single precision;
// every row checks them against the frame-by-frame rule.
class TstVoiceRender : public QObject
{
    Q_OBJECT

private slots:
    void rendersAsTheFrameByFrameRule_data()
    {
        QTest::addColumn<bool>("take");     // rec-play take (else sound-pad clip)
        QTest::addColumn<int>("length");    // clip frames, or frames written of a take
        QTest::addColumn<bool>("finished"); // take: no more frames will come
        QTest::addColumn<bool>("loop");
        QTest::addColumn<double>("start");
        // The steps used are exact binary fractions, so adding them up run by run or frame by
        // frame leads to the same position.
        QTest::addColumn<double>("step");
        QTest::addColumn<int>("frames");
        QTest::newRow("clip, whole steps, loops twice") << false << 300 << true << true << 0.0 << 1.0 << 700;
        QTest::newRow("clip, whole steps from a fraction") << false << 300 << true << true << 0.5 << 1.0 << 700;
        QTest::newRow("clip, half steps, ends mid-cycle") << false << 100 << true << false << 0.0 << 0.5 << 256;
        QTest::newRow("clip, odd fraction step") << false << 97 << true << true << 3.25 << 0.375 << 512;
        // Passes the whole clip twice or more with every step, so a single wrap per frame would
        // not be enough.
        QTest::newRow("clip, step beyond the clip") << false << 3 << true << true << 0.0 << 6.5 << 64;
        QTest::newRow("clip, starts on the last frame") << false << 50 << true << true << 49.0 << 1.0 << 64;
        QTest::newRow("clip, one frame, looping") << false << 1 << true << true << 0.0 << 1.25 << 32;
        // 1000.5 wraps to 6.5, between the last frame and the first, since 142 * 7 = 994.
        QTest::newRow("clip, position far past a shorter clip") << false << 7 << true << true << 1000.5 << 1.5 << 64;
        QTest::newRow("take, finished, ends") << true << 200 << true << false << 10.0 << 1.0 << 256;
        QTest::newRow("take, still arriving, holds") << true << 200 << false << false << 100.0 << 1.5 << 256;
        // Looping goes before waiting: the take is unfinished, yet it wraps at the 60 frames
        // written so far.
        QTest::newRow("take, looping at what is written") << true << 60 << false << true << 0.0 << 0.75 << 256;
        QTest::newRow("take, faster source") << true << 1000 << true << false << 0.0 << 2.0 << 480;
    }
    void rendersAsTheFrameByFrameRule()
    {
        QFETCH(bool, take);
        QFETCH(int, length);
        QFETCH(bool, finished);
        QFETCH(bool, loop);
        QFETCH(double, start);
        QFETCH(double, step);
        QFETCH(int, frames);
        const auto samples = wobble(uint64_t(length));
        const Reference expected =
            reference(samples, uint64_t(length), take, finished, loop, start, step, unsigned(frames));

        PadVoice voice;
        voice.playing = true;
        voice.loop = loop;
        voice.position = start;
        // 9.0 lies outside the range of the signal, so a frame the voice forgot to write, silence
        // included, is noticed.
        std::vector<float> left(size_t(frames), 9.0f), right(size_t(frames), 9.0f);
        if (take) {
            // Room for more than is written, as a take still arriving has.
            auto t = std::make_shared<PadVoice::Take>();
            t->capacityFrames = uint64_t(length) + 100;
            t->data.reset(new float[2 * t->capacityFrames]());
            std::copy(samples.begin(), samples.end(), t->data.get());
            voice.setTake(t);
            // Larger than the written count on purpose: the voice must end, hold or wrap at
            // written, 100 frames before the capacity.
            voice.total = t->capacityFrames;
            // Stored after the samples are in place; with release order, a thread that reads the
            // count with acquire also sees those samples.
            voice.written.store(uint64_t(length), std::memory_order_release);
            voice.finished.store(finished, std::memory_order_release);
            // Source rate over mixer rate gives the step.
            voice.sourceRate = 48000.0 * step;
            QVERIFY(voice.substituteFrom(t.get(), unsigned(frames), 48000.0, left.data(), right.data()));
        } else {
            QVERIFY(voice.renderClip(samples.data(), uint64_t(length), unsigned(frames), step, left.data(),
                                     right.data()));
        }
        for (int i = 0; i < frames; ++i) {
            // The tolerance leaves room for single precision rounding against the reference's
            // doubles.
            if (std::fabs(left[size_t(i)] - expected.left[size_t(i)]) > 1e-6f
                || std::fabs(right[size_t(i)] - expected.right[size_t(i)]) > 1e-6f)
                QFAIL(qPrintable(QString("frame %1: %2/%3, expected %4/%5")
                                     .arg(i)
                                     .arg(left[size_t(i)])
                                     .arg(right[size_t(i)])
                                     .arg(expected.left[size_t(i)])
                                     .arg(expected.right[size_t(i)])));
        }
        QCOMPARE(voice.position.load(), expected.position);
        QCOMPARE(voice.playing.load(), expected.playing);
    }

    void monoTakeLeavesTheRightBufferAlone()
    {
        const auto samples = wobble(40);
        auto t = std::make_shared<PadVoice::Take>();
        t->capacityFrames = 40;
        t->data.reset(new float[80]);
        std::copy(samples.begin(), samples.end(), t->data.get());
        PadVoice voice;
        voice.setTake(t);
        voice.written.store(40, std::memory_order_release);
        voice.finished.store(true, std::memory_order_release);
        voice.playing = true;
        std::vector<float> left(64, 9.0f);
        // A null right buffer asks for the left channel alone. Of the 64 frames asked for, 40 come
        // from the take, the rest must be zeroed, and the voice stops because the take is
        // finished.
        QVERIFY(voice.substituteFrom(t.get(), 64, 48000.0, left.data(), nullptr));
        for (int i = 0; i < 40; ++i)
            QCOMPARE(left[size_t(i)], samples[2 * size_t(i)]);
        QCOMPARE(left[40], 0.0f);
        QVERIFY(!voice.playing);
    }

    void aTakeReplacedSinceTheSnapshotLeavesTheInput()
    {
        // The cycle holds take A from its snapshot while a new take B was
        // begun and is already filling: A must not be read with B's count.
        auto a = std::make_shared<PadVoice::Take>();
        a->capacityFrames = 1000;
        a->data.reset(new float[2000]());
        auto b = std::make_shared<PadVoice::Take>();
        b->capacityFrames = 1000;
        b->data.reset(new float[2000]());
        PadVoice voice;
        voice.setTake(a);
        voice.written.store(10, std::memory_order_release);
        voice.playing = true;
        voice.setTake(b);
        // 900 counts frames of b. Applied to a, which had 10 written, it would let 890 unwritten
        // frames be played.
        voice.written.store(900, std::memory_order_release);
        float live[4] = {7, 7, 7, 7};
        // Refused because a is no longer the voice's take: the result is false and the live input
        // stays in the buffer.
        QVERIFY(!voice.substituteFrom(a.get(), 4, 48000.0, live, nullptr));
        QCOMPARE(live[0], 7.0f);
        // The same call with the current take succeeds and replaces the 7s with the zeros of b.
        QVERIFY(voice.substituteFrom(b.get(), 4, 48000.0, live, nullptr));
        QCOMPARE(live[0], 0.0f);
    }
};

TB_TEST_GUILESS_MAIN(TstVoiceRender)
#include "tst_voicerender.moc"
