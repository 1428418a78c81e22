/*
 * Checks how sound passes between the feeding side and the virtual devices through one ring per
 * endpoint: three that are fed and played, and one that is filled by a device and read back. Most
 * tests start a whole router over a simulated system and look at its IO procs, its log and the
 * rings' indices. Two others call an endpoint's output or input block directly with buffer lists
 * made by hand, to control the exact layout. Marker values such as 7, 9 and -1 show which samples
 * were left unwritten.
 */
#include "TestMain.h"

#include "MixerRig.h"
#include "VirtualDeviceRouterImpl.h"

#include <atomic>
#include <chrono>
#include <thread>

using Op = ahal::SimAudioHal::Op;

namespace {
// Interleaved samples whose value depends on the channel alone, so that swapped channels are
// noticed: frames(3, 2, 0.25f) gives 0.25, 0.5 three times over.
std::vector<float> frames(unsigned n, unsigned channels, float base)
{
    std::vector<float> v(size_t(n) * channels);
    for (unsigned i = 0; i < n; ++i)
        for (unsigned c = 0; c < channels; ++c)
            v[size_t(i) * channels + c] = base * float(c + 1);
    return v;
}
} // namespace

class TstVirtualDeviceRouter : public QObject
{
    Q_OBJECT

private slots:
    void startsAndStopsOnce()
    {
        rig::World w(rig::World::FullDriver);
        rig::LogWatch log;
        w.router.start();
        w.router.start();
        // Three outputs and one return make four IO procs. The second start() must add none, and
        // the log must show the three output lines once, not twice.
        QCOMPARE(w.hal.census().ioProcs, size_t(4));
        QCOMPARE(w.hal.census().startedIoProcs, size_t(4));
        QCOMPARE(log.lines().filter("[VDevRouter] 已路由到虚拟设备").size(), 3);
        QVERIFY(log.contains(QString("[VDevRouter] 已读回虚拟设备输入 ToneBenchMulti_2_UID (dev=%1)").arg(w.multi)));
        w.router.stop();
        w.router.stop();
        QCOMPARE(w.hal.census().ioProcs, size_t(0));
        // Device 0 marks an endpoint that is off.
        QCOMPARE(w.router.impl().stream.device.load(), 0u);
    }

    void onlyTheChatDeviceIsFed()
    {
        rig::World w(rig::World::ChatOnly);
        rig::LogWatch log;
        w.router.start();
        QVERIFY(log.contains("[VDevRouter] 虚拟设备未找到 UID=ToneBenchStream_UID(驱动是否已安装?)"));
        QVERIFY(log.contains("[VDevRouter] 输入虚拟设备未找到 UID=ToneBenchMulti_2_UID(驱动是否已安装?)"));
        const auto chat = frames(512, 2, 0.25f);
        w.router.feedStream(chat.data(), 512);
        w.router.feedMulti(frames(512, 10, 0.01f).data(), 512);
        w.router.feedChat(chat.data(), 512);
        // An endpoint without a device drops what it is fed. If it were kept, the ring would fill
        // with nobody to read it.
        QCOMPARE(w.router.impl().stream.ring.writeIndex(), uint64_t(0));
        QCOMPARE(w.router.impl().multi.ring.writeIndex(), uint64_t(0));
        // Room for two frames of four channels. The read reports 0 frames and leaves the buffer as
        // it was, so the caller has to go by the returned count.
        std::vector<float> back(8, 7.0f);
        QCOMPARE(w.router.readMultiReturn(back.data(), 2), 0u);
        QCOMPARE(back[0], 7.0f);
        w.hal.enableCapture(w.chat, 512);
        w.hal.advanceFrames(512, 48000);
        const auto played = w.hal.captured(w.chat);
        QCOMPARE(played.frames(), size_t(512));
        // Exactly as many frames are played as were fed, so the last one still carries sound; a
        // frame lost on the way would show up here as silence.
        QCOMPARE(played.channel(0).back(), 0.25f);
        QCOMPARE(played.channel(1).front(), 0.5f);
    }

    void wideDeviceGetsSilenceBeyondTheFeed()
    {
        VirtualEndpoint endpoint("X", false, 2);
        const auto in = frames(3, 2, 0.25f);
        endpoint.ring.write(in.data(), 3);
        // Five frames of four channels, while the ring holds three frames of two. The 9 shows any
        // sample the block fails to write.
        std::vector<float> out(4 * 5, 9.0f);
        ahal::BufferList list;
        list.numberBuffers = 1;
        // The size is in bytes: 20 samples of 4 bytes make 80.
        list.buffers[0] = {4, uint32_t(out.size() * 4), out.data()};
        endpoint.outputBlock(&list);
        // The two fed channels go to the device's first two, and the others get zero. Samples 12
        // to 19, the frames 3 and 4, find the ring empty and are zero throughout.
        const float frame[4] = {0.25f, 0.5f, 0.f, 0.f};
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 4; ++k)
                QCOMPARE(out[4 * i + k], frame[k]);
        for (int i = 12; i < 20; ++i)
            QCOMPARE(out[i], 0.f); // underrun: silence
        // The index moves by the three frames really read and not by the five asked for, so a
        // later write is not skipped.
        QCOMPARE(endpoint.ring.readIndex(), uint64_t(3));
    }

    // What the return ring holds after one input cycle of various layouts.
    void returnLayouts_data()
    {
        QTest::addColumn<int>("buffers");
        QTest::addColumn<int>("channels");
        // The index of the buffer whose data pointer is null, or -1 for none.
        QTest::addColumn<int>("nullBuffer");
        QTest::addColumn<int>("frames");
        QTest::addColumn<QList<float>>("first"); // the four channels of frame 0
        // Interleaved values are 100*frame + channel; separate buffers 10*buffer + frame.
        QTest::newRow("2 interleaved, read with stride 4") << 1 << 2 << -1 << 2 << QList<float>{0, 1, 100, 101};
        QTest::newRow("4 interleaved") << 1 << 4 << -1 << 4 << QList<float>{0, 1, 2, 3};
        QTest::newRow("6 interleaved") << 1 << 6 << -1 << 4 << QList<float>{0, 1, 2, 3};
        QTest::newRow("4 separate buffers") << 4 << 1 << -1 << 4 << QList<float>{0, 10, 20, 30};
        // Buffer 2 has no data, so channel 2 keeps the -1 from the pre-filled ring while its
        // neighbours are written.
        QTest::newRow("separate, one without data") << 4 << 1 << 2 << 4 << QList<float>{0, 10, -1, 30};
    }
    void returnLayouts()
    {
        QFETCH(int, buffers);
        QFETCH(int, channels);
        QFETCH(int, nullBuffer);
        QFETCH(int, frames);
        QFETCH(QList<float>, first);
        VirtualEndpoint endpoint("R", true, 4);
        // Pre-fill the ring so a channel left untouched shows -1.
        std::vector<float> fill(4 * 8, -1.0f);
        endpoint.ring.write(fill.data(), 8);
        // Takes the write index back to 0 but leaves the -1 samples in memory, so the input block
        // writes over them from the first frame on.
        endpoint.ring.publishWrite(0);

        std::vector<std::vector<float>> data(buffers);
        ahal::BufferList list;
        list.numberBuffers = uint32_t(buffers);
        for (int b = 0; b < buffers; ++b) {
            data[b].resize(size_t(4) * channels);
            for (int i = 0; i < 4; ++i)
                for (int c = 0; c < channels; ++c)
                    data[b][size_t(i) * channels + c] = buffers == 1 ? float(100 * i + c) : float(10 * b + i);
            list.buffers[b] = {uint32_t(channels), uint32_t(data[b].size() * 4), b == nullBuffer ? nullptr : data[b].data()};
        }
        endpoint.inputBlock(&list);
        // The count follows from the layout. One buffer of four frames with two channels holds 8
        // samples: 0, 1, 100, 101, 200, 201, 300, 301. Read with stride 4 they make 2 frames, the
        // first being 0, 1, 100, 101. With six channels the stride is 6 and the last two channels
        // are dropped.
        QCOMPARE(endpoint.ring.writeIndex(), uint64_t(frames));
        float frame[4];
        endpoint.ring.peekFrame(0, frame);
        for (int k = 0; k < 4; ++k)
            QCOMPARE(frame[k], first[k]);
    }

    void returnReadsWhatIsThereAndResetEmpties()
    {
        rig::World w(rig::World::FullDriver);
        w.router.start();
        auto& d = w.router.impl();
        const auto ret = frames(100, 4, 0.5f);
        // Written straight into the ring, as no simulated frames are advanced and the device
        // delivers nothing.
        d.multiReturn.ring.write(ret.data(), 100);
        std::vector<float> out(4 * 512, 7.0f);
        QCOMPARE(w.router.readMultiReturn(out.data(), 512), 100u);
        // The last sample delivered is channel 3 of frame 99, 0.5 * 4 = 2. The one after it still
        // holds the marker, so the missing 412 frames are not filled with zeros.
        QCOMPARE(out[4 * 99 + 3], 2.0f);
        QCOMPARE(out[4 * 100], 7.0f);

        // Puts frames into all four rings first, as the reset would prove nothing on empty ones.
        d.multiReturn.ring.write(ret.data(), 100);
        const auto feed = frames(50, 2, 0.5f);
        w.router.feedStream(feed.data(), 50);
        w.router.feedChat(feed.data(), 50);
        w.router.feedMulti(frames(50, 10, 0.5f).data(), 50);
        w.router.resetBuffers();
        for (VirtualEndpoint* e : {&d.stream, &d.chat, &d.multi, &d.multiReturn})
            QCOMPARE(e->ring.available(), uint64_t(0));
        QCOMPARE(w.hal.census().startedIoProcs, size_t(4)); // devices untouched
    }

    void startAndStopFromTwoThreadsWhileFeeding()
    {
        rig::World w(rig::World::FullDriver, 128, ahal::SimAudioHal::Pacing::RealTime);
        std::atomic<bool> done{false};
        std::thread feeder([&] {
            const auto two = frames(128, 2, 0.25f);
            const auto ten = frames(128, 10, 0.01f);
            std::vector<float> back(4 * 128);
            while (!done.load()) {
                w.router.feedStream(two.data(), 128);
                w.router.feedChat(two.data(), 128);
                w.router.feedMulti(ten.data(), 128);
                w.router.readMultiReturn(back.data(), 128);
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
        // Each start() is followed by a stop() in the same thread, so however the two threads
        // interleave, the last call of all is a stop() and the router has to end up stopped.
        auto toggle = [&] {
            for (int i = 0; i < 60; ++i) {
                w.router.start();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                w.router.stop();
            }
        };
        std::thread a(toggle), b(toggle);
        a.join();
        b.join();
        // The feeder is ended after both togglers have been joined, so feeding goes on throughout
        // all the starts and stops.
        done = true;
        feeder.join();
        QVERIFY(!w.router.isRunning());
        QCOMPARE(w.hal.census().ioProcs, size_t(0));
    }

    void failedRegistrationLeavesTheEndpointOff()
    {
        rig::World w(rig::World::FullDriver);
        rig::LogWatch log;
        // Set before start(), so it hits the first registration, the stream endpoint's. The other
        // three must still succeed, hence the count of 3 below.
        w.hal.failNext(Op::CreateIOProc, ahal::kUnspecifiedError);
        w.router.start();
        QVERIFY(log.contains(
            QString("[VDevRouter] CreateIOProc 失败 uid=ToneBenchStream_UID err=%1").arg(ahal::kUnspecifiedError)));
        QCOMPARE(w.hal.census().ioProcs, size_t(3));
        const auto feed = frames(10, 2, 0.5f);
        // The failed endpoint behaves like one whose device is absent: what it is fed does not
        // reach the ring.
        w.router.feedStream(feed.data(), 10);
        QCOMPARE(w.router.impl().stream.ring.writeIndex(), uint64_t(0));
    }
};

TB_TEST_GUILESS_MAIN(TstVirtualDeviceRouter)
#include "tst_virtualdevicerouter.moc"
