// Process taps and aggregate devices: what the application's own device
// plays, and what the aggregate delivers, sample by sample.

#include "SimAudioHal.h"
#include "SimDevices.h"
#include "TestMain.h"

#include <mutex>

using namespace ahal;

namespace {

// Plays one simulated application into simulated speakers, taps it, and checks both what the
// speakers still play and what an aggregate built on the tap hands to its IO callback. Tests that
// need sound add the speakers first, then the application, then the tap and its aggregate, because
// each step names the one before it. Audio moves when advanceFrames is called, so results are
// counted in frames and not in elapsed time. Callbacks write into locals of the test, so the IO
// proc is destroyed before those locals go.
struct Capture {
    std::vector<float> left, right;
    std::vector<double> times;
    uint32_t channels = 0;
};

} // namespace

class TestAhalTaps : public QObject
{
    Q_OBJECT

private:
    // The application names its output by UID, so the caller adds the speakers beforehand. The pid
    // is fixed: one such application per HAL.
    ObjectId addApp(SimAudioHal& hal, SignalSourcePtr source)
    {
        ProcessProfile app;
        app.pid = 4242;
        app.bundleId = "com.example.player";
        app.executablePath = "/Applications/Player.app/Contents/MacOS/Player";
        app.outputDeviceUid = "sim-speakers";
        app.source = std::move(source);
        return hal.addProcess(app);
    }

    // Returns kUnknownObject when either creation fails. The tap comes back through the reference
    // because tapMute later destroys it separately from the aggregate.
    ObjectId tapAggregate(SimAudioHal& hal, ObjectId process, TapDescription::Mute mute, ObjectId& tap)
    {
        TapDescription desc;
        desc.processes = {process};
        desc.mute = mute;
        if (hal.createProcessTap(desc, tap) != kNoError)
            return kUnknownObject;
        std::string uid;
        // The aggregate lists its taps by UID, not by object id, so the UID is read back first; it
        // also makes the aggregate's own UID differ from tap to tap.
        hal.tapUid(tap, uid);
        ObjectId agg = 0;
        if (hal.createAggregateDevice({"App Tap", "tap-agg-" + uid, true, {uid}, {}}, agg) != kNoError)
            return kUnknownObject;
        return agg;
    }

private slots:
    void tapMute_data()
    {
        QTest::addColumn<int>("mute");
        QTest::addColumn<bool>("readTap");
        QTest::addColumn<bool>("ownOutputSilent");
        QTest::newRow("muted") << int(TapDescription::Mute::Muted) << false << true;
        QTest::newRow("unmuted") << int(TapDescription::Mute::Unmuted) << true << false;
        // MutedWhenTapped needs two rows, since the same tap silences the application or leaves it
        // audible depending on whether the aggregate runs.
        QTest::newRow("muted when tapped, idle") << int(TapDescription::Mute::MutedWhenTapped) << false << false;
        QTest::newRow("muted when tapped, read") << int(TapDescription::Mute::MutedWhenTapped) << true << true;
    }
    void tapMute()
    {
        QFETCH(int, mute);
        QFETCH(bool, readTap);
        QFETCH(bool, ownOutputSilent);
        SimAudioHal hal;
        const ObjectId spk = hal.addDevice(simSpeakers());
        hal.enableCapture(spk, 48000);
        const ObjectId app = addApp(hal, SignalSource::dc(0.5f, 0.5f));
        ObjectId tap = 0;
        const ObjectId agg = tapAggregate(hal, app, TapDescription::Mute(mute), tap);
        QVERIFY(agg != kUnknownObject);
        IoProcId proc = 0;
        // The callback ignores its data. It exists so that the aggregate can be started, which is
        // what counts as reading the tap.
        hal.createIOProcIDWithBlock(agg, [](auto, auto, auto, auto, auto) {}, proc);
        if (readTap)
            hal.deviceStart(agg, proc);
        hal.advanceFrames(640, 48000);
        const auto played = hal.captured(spk);
        QCOMPARE(played.frames(), size_t(640));
        // The source is a constant 0.5, so an RMS of exactly zero means silence. Comparing two
        // booleans catches sound that should be muted as well as silence that should not be there.
        QCOMPARE(played.rms(0) == 0.0, ownOutputSilent);

        // Without the tap the application is heard again.
        hal.destroyIOProcID(agg, proc);
        // The aggregate goes before the tap it refers to.
        hal.destroyAggregateDevice(agg);
        QCOMPARE(hal.destroyProcessTap(tap), kNoError);
        // Old samples would distort the second measurement: 640 zeros followed by 640 samples of
        // 0.5 have an RMS of about 0.354, not 0.5.
        hal.clearCapture(spk);
        hal.advanceFrames(640, 48000);
        QCOMPARE(hal.captured(spk).rms(0), 0.5);
    }

    void aggregateDeliversTheApplicationExactly_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<uint32_t>("frames");
        QTest::newRow("48k/512") << 48000.0 << 512u;
        QTest::newRow("96k/64") << 96000.0 << 64u;
        // 333 frames do not divide the ramp's period of 1024, so the wrap falls inside a buffer;
        // with 64 or 512 it falls on a buffer's edge.
        QTest::newRow("44.1k/333") << 44100.0 << 333u;
    }
    void aggregateDeliversTheApplicationExactly()
    {
        QFETCH(double, rate);
        QFETCH(uint32_t, frames);
        SimAudioHal hal;
        hal.addDevice(simSpeakers());
        // A power of two keeps each step k/1024 exact in a float, which is what allows the samples
        // to be compared without a tolerance.
        const uint32_t period = 1024;
        const ObjectId app = addApp(hal, SignalSource::ramp(period));
        ObjectId tap = 0;
        const ObjectId agg = tapAggregate(hal, app, TapDescription::Mute::Muted, tap);
        std::vector<uint32_t> layout;
        QCOMPARE(hal.streamConfiguration(agg, Scope::Input, layout), kNoError);
        QCOMPARE(layout, std::vector<uint32_t>{2});
        hal.setRateApplyDelay(std::chrono::milliseconds(0));
        QCOMPARE(hal.setNominalSampleRate(agg, rate), kNoError);
        QCOMPARE(hal.setBufferFrameSize(agg, frames), kNoError);
        // The rate change has to be settled before IO starts, or the first buffers could belong to
        // the old format.
        hal.waitNotificationsIdle();

        Capture cap;
        IoProcId proc = 0;
        hal.createIOProcIDWithBlock(
            agg,
            [&cap](const TimeStamp* now, const BufferList* in, auto, auto, auto) {
                const Buffer& b = in->buffers[0];
                const float* data = static_cast<const float*>(b.data);
                // Bytes to frames: 4096 bytes of two-channel float are 4096 / (4 * 2) = 512
                // frames.
                const uint32_t n = b.dataByteSize / (sizeof(float) * b.numberChannels);
                cap.channels = b.numberChannels;
                cap.times.push_back(now->sampleTime);
                for (uint32_t f = 0; f < n; ++f) {
                    cap.left.push_back(data[f * b.numberChannels]);
                    cap.right.push_back(data[f * b.numberChannels + 1]);
                }
            },
            proc);
        hal.deviceStart(agg, proc);
        const uint64_t cycles = 20;
        hal.advanceFrames(cycles * frames, rate);
        hal.destroyIOProcID(agg, proc);

        QCOMPARE(cap.channels, 2u);
        QCOMPARE(cap.left.size(), size_t(cycles * frames));
        // The ramp follows the device's sample time, which need not start at zero, so the expected
        // values are counted from the first callback's time.
        const int64_t first = int64_t(cap.times.front());
        for (size_t i = 0; i < cap.left.size(); ++i) {
            // With first = 1000 and i = 30 the position is 1030 % 1024 = 6, so 6/1024 =
            // 0.005859375 is expected in both channels.
            const float want = float(double((first + int64_t(i)) % period) / period);
            if (cap.left[i] != want || cap.right[i] != want)
                QFAIL(qPrintable(QString("sample %1: %2/%3, want %4").arg(i).arg(cap.left[i]).arg(cap.right[i]).arg(want)));
        }
    }

    void tapOfUnknownProcessFails()
    {
        SimAudioHal hal;
        TapDescription desc;
        desc.processes = {999999};
        ObjectId tap = 0;
        QCOMPARE(hal.createProcessTap(desc, tap), kBadObject);
        QCOMPARE(hal.createAggregateDevice({"x", "agg", true, {"no-such-tap"}, {}}, tap), kBadObject);
    }

    void duplicateAggregateUidFails()
    {
        SimAudioHal hal;
        hal.addDevice(simSpeakers());
        const ObjectId app = addApp(hal, SignalSource::silence());
        ObjectId tap = 0;
        const ObjectId agg = tapAggregate(hal, app, TapDescription::Mute::Muted, tap);
        QVERIFY(agg != kUnknownObject);
        std::string uid;
        hal.deviceUid(agg, uid);
        ObjectId again = 0;
        QVERIFY(hal.createAggregateDevice({"again", uid, true, {}, {}}, again) != kNoError);
        // The refused call must leave nothing behind: still the one aggregate and the one tap made
        // above.
        QCOMPARE(hal.census().aggregates, size_t(1));
        QCOMPARE(hal.census().taps, size_t(1));
    }

    void removedProcessLeavesSilence()
    {
        SimAudioHal hal;
        hal.addDevice(simSpeakers());
        const ObjectId app = addApp(hal, SignalSource::dc(0.25f, 0.25f));
        ObjectId tap = 0;
        const ObjectId agg = tapAggregate(hal, app, TapDescription::Mute::Muted, tap);
        std::mutex m;
        // Neither expected value is -1, so a callback that did not run cannot pass for silence.
        float last = -1;
        IoProcId proc = 0;
        hal.createIOProcIDWithBlock(
            agg,
            [&](auto, const BufferList* in, auto, auto, auto) {
                std::lock_guard<std::mutex> lock(m);
                last = static_cast<const float*>(in->buffers[0].data)[0];
            },
            proc);
        hal.deviceStart(agg, proc);
        hal.advanceFrames(512, 48000);
        QCOMPARE(last, 0.25f);
        // The tap and the running aggregate outlive their process: callbacks go on and must
        // deliver zeros, not the last 0.25.
        hal.removeProcess(app);
        hal.advanceFrames(512, 48000);
        QCOMPARE(last, 0.0f);
        hal.destroyIOProcID(agg, proc);
    }
};

TB_TEST_GUILESS_MAIN(TestAhalTaps)
#include "tst_ahal_taps.moc"
