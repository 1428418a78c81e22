/*
 * Drives two ring buffers from a single thread: OverwriteRing, where a write goes ahead however
 * far the reader is behind, and DroppingRing, which takes only what fits. Each test writes
 * numbered samples, so a value read back tells which write and which slot it came from. Some tests
 * use the copying calls, others borrow runs of slots with writable, fill them and hand them over
 * with commit. Each test builds its own ring, so they share no state and can run in any order.
 */
#include "TestMain.h"

#include "DroppingRing.h"
#include "OverwriteRing.h"

#include <vector>

class TstRoutingRings : public QObject
{
    Q_OBJECT

private slots:
    void overwriteRingWrapsAcrossTheEnd()
    {
        OverwriteRing ring(2);
        std::vector<float> chunk(2 * 1000), out(2 * 1000);
        uint64_t frame = 0;
        // 60 chunks of 1000 frames cross the 48000-frame end of the ring.
        for (int c = 0; c < 60; ++c) {
            for (int i = 0; i < 1000; ++i) {
                // Left counts up and right is its negative, so swapped channels or a slip by one
                // frame would show. A float holds whole numbers exactly up to 16777216, far above
                // the last frame, 59999.
                chunk[2 * i] = float(frame + i);
                chunk[2 * i + 1] = -float(frame + i);
            }
            ring.write(chunk.data(), 1000);
            QCOMPARE(ring.read(out.data(), 1000), 1000u);
            for (int i = 0; i < 1000; ++i) {
                QCOMPARE(out[2 * i], float(frame + i));
                QCOMPARE(out[2 * i + 1], -float(frame + i));
            }
            frame += 1000;
        }
        // The index counts frames since the start and is not folded at the end of the ring: 60 *
        // 1000 gives 60000, not 12000.
        QCOMPARE(ring.readIndex(), uint64_t(60000));
    }

    void overwriteRingReaderTakesWhatIsThere()
    {
        OverwriteRing ring(1);
        std::vector<float> in(100, 0.25f), out(512, -1.0f);
        ring.write(in.data(), 100);
        QCOMPARE(ring.read(out.data(), 512), 100u);
        QCOMPARE(out[99], 0.25f);
        QCOMPARE(out[100], -1.0f); // beyond what was available: untouched
        // The first read took all 100 frames, so an empty ring answers 0 at once.
        QCOMPARE(ring.read(out.data(), 512), 0u);
    }

    void overwriteRingOverrunReaderReadsNewerSlots()
    {
        // A reader a whole ring behind finds the newest samples in the slots
        // it has not read: no error, no re-synchronisation.
        OverwriteRing ring(1);
        // Ten frames more than the ring holds: frames 48000 to 48009 land in slots 0 to 9, over
        // frames 0 to 9.
        std::vector<float> in(48000 + 10);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = float(i);
        ring.write(in.data(), unsigned(in.size()));
        // The count is not capped at the ring's size, which is how it can say 48010 with only
        // 48000 slots.
        QCOMPARE(ring.available(), uint64_t(48010));
        std::vector<float> out(20);
        QCOMPARE(ring.read(out.data(), 20), 20u);
        QCOMPARE(out[0], 48000.0f); // slot 0 was overwritten by frame 48000
        QCOMPARE(out[9], 48009.0f);
        // Slot 10 was written once only, so the values drop from 48009 back to 10 in the middle of
        // one read.
        QCOMPARE(out[10], 10.0f);
        ring.discard();
        QCOMPARE(ring.available(), uint64_t(0));
    }

    void overwriteRingRunsCrossTheEnd()
    {
        // In-place access splits a stretch at the end of the ring and reads
        // back exactly what the copying calls would.
        OverwriteRing ring(2);
        std::vector<float> fill(2 * 47990, 0.0f);
        ring.write(fill.data(), 47990);
        // Both positions now stand at 47990, ten frames before the end, so a request for 20 has to
        // split 10 and 10.
        ring.consume(47990);
        const auto space = ring.writable(20);
        QCOMPARE(space.firstFrames, 10u);
        QCOMPARE(space.secondFrames, 10u);
        for (unsigned i = 0; i < 20; ++i) {
            // Frames 10 to 19 continue at the start of the second run. Offsets are in samples, two
            // to a frame.
            float* frame = i < 10 ? space.first + 2 * i : space.second + 2 * (i - 10);
            frame[0] = float(i);
            frame[1] = -float(i);
        }
        QCOMPARE(ring.available(), uint64_t(0)); // not published yet
        ring.commit(20);
        const auto runs = ring.readable(512);
        QCOMPARE(runs.frames(), 20u);
        QCOMPARE(runs.firstFrames, 10u);
        // Frame 9 is the last one before the end; second[1] is the right sample of frame 10, the
        // first one after it.
        QCOMPARE(runs.first[2 * 9], 9.0f);
        QCOMPARE(runs.second[1], -10.0f);
        ring.consume(runs.frames());
        QCOMPARE(ring.readIndex(), uint64_t(48010));
        // A stretch longer than the ring is cut to one ring.
        QCOMPARE(ring.writable(60000).frames(), 48000u);
    }

    void droppingRingLendsOnlyFreeSlots()
    {
        DroppingRing ring(8);
        const float a[6] = {1, 2, 3, 4, 5, 6};
        QCOMPARE(ring.push(a, 6), uint64_t(6));
        float out[4];
        QCOMPARE(ring.pop(out, 4), uint64_t(4));
        const auto space = ring.writable(10);
        // This ring counts single samples, not frames. Six were pushed and four popped, so 8 - 2 =
        // 6 are free; the write position is 6, which leaves two slots up to the end and four from
        // the start.
        QCOMPARE(space.count(), uint64_t(6)); // two still unread
        QCOMPARE(space.firstCount, uint64_t(2));
        for (uint64_t i = 0; i < space.firstCount; ++i)
            space.first[i] = 10.0f + float(i);
        for (uint64_t i = 0; i < space.secondCount; ++i)
            space.second[i] = 20.0f + float(i);
        ring.commit(space.count());
        float all[8];
        QCOMPARE(ring.pop(all, 8), uint64_t(8));
        // The unread 5 and 6 come out first, then the two lent runs in order.
        const float expected[8] = {5, 6, 10, 11, 20, 21, 22, 23};
        for (int i = 0; i < 8; ++i)
            QCOMPARE(all[i], expected[i]);
    }

    void droppingRingNeverOverwritesUnreadData()
    {
        DroppingRing ring(8);
        const float a[6] = {1, 2, 3, 4, 5, 6};
        QCOMPARE(ring.push(a, 6), uint64_t(6));
        QCOMPARE(ring.push(a, 6), uint64_t(2)); // only two fit, the rest is dropped
        float out[8] = {};
        QCOMPARE(ring.pop(out, 8), uint64_t(8));
        const float expected[8] = {1, 2, 3, 4, 5, 6, 1, 2};
        for (int i = 0; i < 8; ++i)
            QCOMPARE(out[i], expected[i]);
        // Wraps after being drained.
        QCOMPARE(ring.push(a, 5), uint64_t(5));
        QCOMPARE(ring.pop(out, 3), uint64_t(3));
        // Two samples are still unread, so exactly six fit: slots 5 to 7, then 0 to 2.
        QCOMPARE(ring.push(a, 6), uint64_t(6));
        QCOMPARE(ring.pop(out, 8), uint64_t(8));
        const float wrapped[8] = {4, 5, 1, 2, 3, 4, 5, 6};
        for (int i = 0; i < 8; ++i)
            QCOMPARE(out[i], wrapped[i]);
    }
};

TB_TEST_GUILESS_MAIN(TstRoutingRings)
#include "tst_routingrings.moc"
