// The capture unit: set-up rules, exact delivery of each cycle's input,
// and its error codes.

#include "SimAudioHal.h"
#include "SimDevices.h"
#include "TestMain.h"

#include <atomic>
#include <mutex>
#include <thread>

using namespace ahal;

namespace {

// Describes 32-bit float samples. An interleaved frame holds every channel, so 2 channels take 8
// bytes, while a non-interleaved buffer carries one channel and its frame is 4 bytes whatever the
// count. A packet is one frame, so both byte sizes agree.
StreamBasicDescription floatFormat(double rate, uint32_t channels, bool interleaved = false)
{
    StreamBasicDescription f;
    f.sampleRate = rate;
    f.formatId = format::kLinearPcm;
    f.formatFlags = interleaved ? format::kFloatPackedInterleaved : format::kFloatPackedNonInterleaved;
    f.bytesPerPacket = f.bytesPerFrame = interleaved ? 4 * channels : 4;
    f.framesPerPacket = 1;
    f.channelsPerFrame = channels;
    f.bitsPerChannel = 32;
    return f;
}

// Plays the user of a capture unit: its callback pulls the input into storage and appends it to
// received. The unit keeps a pointer to the client, so the tests declare the client first and the
// unit is destroyed before it.
struct Client {
    CaptureUnit* unit = nullptr;
    uint32_t channels = 4;
    // Room offered to render per channel. Below the device's cycle length, render has to refuse.
    uint32_t capacityFrames = 8192;
    std::vector<std::vector<float>> storage;
    std::mutex m;
    std::vector<std::vector<float>> received;
    std::vector<double> times;
    std::vector<uint32_t> frameCounts;
    // These two are atomic so that a test can read them while the device thread is still calling
    // back.
    std::atomic<int> calls{0};
    std::atomic<Status> lastStatus{kNoError};

    // Must run after channels and capacityFrames are set and before the unit starts, since the
    // callback uses the storage without checking its size.
    void prepare()
    {
        storage.assign(channels, std::vector<float>(capacityFrames));
        received.assign(channels, {});
    }

    // Runs once per cycle. The buffer list passed in is ignored: the input is fetched by calling
    // render with the same flags, time stamp, bus and frame count.
    static Status callback(void* refCon, uint32_t* flags, const TimeStamp* ts, uint32_t bus, uint32_t frames,
                           BufferList*)
    {
        auto* self = static_cast<Client*>(refCon);
        BufferList list;
        list.numberBuffers = self->channels;
        for (uint32_t c = 0; c < self->channels; ++c)
            list.buffers[c] = {1, uint32_t(self->capacityFrames * sizeof(float)), self->storage[c].data()};
        const Status s = self->unit->render(flags, ts, bus, frames, &list);
        // Status and count are stored before the error return, so failed cycles are counted too.
        // bufferTooSmall depends on this.
        self->lastStatus = s;
        ++self->calls;
        if (s != kNoError)
            return s;
        std::lock_guard<std::mutex> lock(self->m);
        self->times.push_back(ts->sampleTime);
        self->frameCounts.push_back(frames);
        for (uint32_t c = 0; c < self->channels; ++c) {
            const float* d = static_cast<const float*>(list.buffers[c].data);
            self->received[c].insert(self->received[c].end(), d, d + list.buffers[c].dataByteSize / sizeof(float));
        }
        return kNoError;
    }
};

// Sets a unit up as far as initialize, which is left to the test. The results of the set-up calls
// are not checked here, so a bad combination shows up when the test initializes. Returns null if
// the HAL gives no unit.
std::unique_ptr<CaptureUnit> makeUnit(SimAudioHal& hal, ObjectId dev, Client& client, double rate = 48000)
{
    std::unique_ptr<CaptureUnit> unit;
    if (hal.newCaptureUnit(unit) != kNoError)
        return nullptr;
    client.unit = unit.get();
    client.prepare();
    unit->setEnableIO(Scope::Input, CaptureUnit::kInputElement, true);
    unit->setEnableIO(Scope::Output, CaptureUnit::kOutputElement, false);
    unit->setCurrentDevice(dev);
    // The client's format sits on the output scope of the input element, the side where captured
    // samples leave the unit.
    unit->setStreamFormat(Scope::Output, CaptureUnit::kInputElement, floatFormat(rate, client.channels));
    unit->setInputCallback(&Client::callback, &client);
    return unit;
}

} // namespace

class TestAhalCapture : public QObject
{
    Q_OBJECT

private slots:
    void deliversEachCycleInputExactly()
    {
        SimAudioHal hal;
        const ObjectId dev = hal.addDevice(simInterface("iface", 256));
        // Channels 0, 1 and 3 get different signals and channel 2 gets none, so swapped or shifted
        // channels would show up in the comparison.
        hal.setInputSource(dev, 0, SignalSource::ramp(512));
        hal.setInputSource(dev, 1, SignalSource::dc(0.5f, 0.5f));
        hal.setInputSource(dev, 3, SignalSource::dc(-0.25f, -0.25f));
        Client client;
        auto unit = makeUnit(hal, dev, client);
        QCOMPARE(unit->initialize(), kNoError);
        QCOMPARE(unit->start(), kNoError);
        hal.advanceFrames(256 * 8, 48000);
        QCOMPARE(unit->stop(), kNoError);
        // Four more cycles pass after the stop. The count of 8 below shows that none of them
        // reached the callback.
        hal.advanceFrames(256 * 4, 48000);

        QCOMPARE(client.calls.load(), 8);
        QCOMPARE(client.frameCounts, std::vector<uint32_t>(8, 256));
        QCOMPARE(client.received[0].size(), size_t(2048));
        // The ramp follows the device's sample time, not the start of the recording, so the
        // expected value counts from the first time stamp. At sample time 768 it is (768 % 512) /
        // 512 = 0.5. A lost or repeated frame would shift all later values.
        const int64_t first = int64_t(client.times.front());
        for (size_t i = 0; i < client.received[0].size(); ++i) {
            QCOMPARE(client.received[0][i], float(double((first + int64_t(i)) % 512) / 512.0));
            QCOMPARE(client.received[1][i], 0.5f);
            QCOMPARE(client.received[2][i], 0.0f);
            QCOMPARE(client.received[3][i], -0.25f);
        }
        // The unit object still exists here, so it is the stop that brings these counts to zero,
        // not its destruction.
        QCOMPARE(hal.census().captureUnits, size_t(0));
        QCOMPARE(hal.census().ioProcs, size_t(0));
    }

    void interleavedClientFormat()
    {
        SimAudioHal hal;
        const ObjectId dev = hal.addDevice(simInterface("iface", 64));
        hal.setInputSource(dev, 0, SignalSource::dc(0.25f, 0.25f));
        hal.setInputSource(dev, 1, SignalSource::dc(-0.5f, -0.5f));
        std::unique_ptr<CaptureUnit> unit;
        QCOMPARE(hal.newCaptureUnit(unit), kNoError);
        unit->setEnableIO(Scope::Input, CaptureUnit::kInputElement, true);
        QCOMPARE(unit->setCurrentDevice(dev), kNoError);
        QCOMPARE(unit->setStreamFormat(Scope::Output, CaptureUnit::kInputElement, floatFormat(48000, 2, true)),
                 kNoError);
        struct Pull {
            CaptureUnit* unit;
            // One cycle of 64 frames with 2 channels fills exactly 128 floats.
            std::vector<float> data = std::vector<float>(128);
            // Starts as an error, so the check after the run also fails if the callback was not
            // called.
            std::atomic<Status> status{kUnspecifiedError};
            static Status cb(void* self, uint32_t* flags, const TimeStamp* ts, uint32_t bus, uint32_t frames,
                             BufferList*)
            {
                auto* p = static_cast<Pull*>(self);
                BufferList list;
                list.numberBuffers = 1;
                // One buffer carries both channels, unlike the client above with its one buffer
                // per channel.
                list.buffers[0] = {2, uint32_t(p->data.size() * sizeof(float)), p->data.data()};
                p->status = p->unit->render(flags, ts, bus, frames, &list);
                return kNoError;
            }
        } pull{unit.get()};
        unit->setInputCallback(&Pull::cb, &pull);
        QCOMPARE(unit->initialize(), kNoError);
        QCOMPARE(unit->start(), kNoError);
        hal.advanceFrames(64, 48000);
        QCOMPARE(unit->stop(), kNoError);
        QCOMPARE(pull.status.load(), kNoError);
        // The last frame is number 63, so its two samples lie at 126 and 127. Finding each
        // channel's own value there shows the interleaving holds to the end of the buffer.
        QCOMPARE(pull.data[126], 0.25f);
        QCOMPARE(pull.data[127], -0.5f);
        // A format that is not float samples is refused.
        StreamBasicDescription integer = floatFormat(48000, 2);
        integer.formatFlags = 12;
        // The unit is uninitialized first, so the refusal that follows is about the format and not
        // about changing it on a ready unit.
        QCOMPARE(unit->uninitialize(), kNoError);
        QCOMPARE(unit->setStreamFormat(Scope::Output, CaptureUnit::kInputElement, integer), kUnitFormatNotSupported);
    }

    void initializeChecks_data()
    {
        QTest::addColumn<double>("formatRate");
        QTest::addColumn<uint32_t>("channels");
        QTest::addColumn<bool>("enableInput");
        QTest::addColumn<int>("status");
        // The simulated interface has 2 + 2 input channels at 48000. Asking for fewer channels is
        // allowed, but 6 is more than it has, and the rate must match because the unit does not
        // convert it.
        QTest::newRow("ok") << 48000.0 << 4u << true << int(kNoError);
        QTest::newRow("fewer channels") << 48000.0 << 2u << true << int(kNoError);
        QTest::newRow("wrong rate") << 44100.0 << 4u << true << int(kUnitFormatNotSupported);
        QTest::newRow("too many channels") << 48000.0 << 6u << true << int(kUnitFormatNotSupported);
        QTest::newRow("input not enabled") << 48000.0 << 4u << false << int(kUnitInvalidElement);
    }
    void initializeChecks()
    {
        QFETCH(double, formatRate);
        QFETCH(uint32_t, channels);
        QFETCH(bool, enableInput);
        QFETCH(int, status);
        SimAudioHal hal;
        const ObjectId dev = hal.addDevice(simInterface());
        Client client;
        // The channel count has to be set before makeUnit, which sizes the buffers and builds the
        // format from it.
        client.channels = channels;
        auto unit = makeUnit(hal, dev, client, formatRate);
        // Overrides the setting made by makeUnit, which turns input on.
        unit->setEnableIO(Scope::Input, CaptureUnit::kInputElement, enableInput);
        QCOMPARE(unit->initialize(), Status(status));
    }

    void bufferTooSmall()
    {
        SimAudioHal hal;
        const ObjectId dev = hal.addDevice(simInterface("iface", 512));
        Client client;
        // The client offers 256 frames while the device delivers 512 per cycle. The callback still
        // runs once, and render reports the shortage instead of delivering half a cycle.
        client.capacityFrames = 256;
        auto unit = makeUnit(hal, dev, client);
        QCOMPARE(unit->initialize(), kNoError);
        QCOMPARE(unit->start(), kNoError);
        hal.advanceFrames(512, 48000);
        QCOMPARE(client.calls.load(), 1);
        QCOMPARE(client.lastStatus.load(), kUnitTooManyFramesToProcess);
        unit->stop();
    }

    void rateChangedUnderTheUnit()
    {
        SimAudioHal hal;
        const ObjectId dev = hal.addDevice(simInterface());
        // Without a delay the new rate applies at once, so the test does not have to wait for it.
        hal.setRateApplyDelay(std::chrono::milliseconds(0));
        Client client;
        auto unit = makeUnit(hal, dev, client);
        QCOMPARE(unit->initialize(), kNoError);
        QCOMPARE(unit->start(), kNoError);
        hal.advanceFrames(64, 48000);
        QCOMPARE(client.lastStatus.load(), kNoError);
        hal.setRateFromOutside(dev, 96000);
        // The change is allowed to settle before the next cycles run. The unit's format still says
        // 48000 while the device is at 96000, and render must refuse rather than hand out samples
        // at the wrong rate.
        hal.waitNotificationsIdle();
        hal.advanceFrames(128, 48000);
        QCOMPARE(client.lastStatus.load(), kUnitFormatNotSupported);
        unit->stop();
    }

    void deadDevice()
    {
        SimAudioHal hal;
        const ObjectId dev = hal.addDevice(simInterface());
        Client client;
        auto unit = makeUnit(hal, dev, client);
        QCOMPARE(unit->initialize(), kNoError);
        QCOMPARE(unit->start(), kNoError);
        hal.advanceFrames(64, 48000);
        QCOMPARE(client.calls.load(), 1);
        hal.removeDevice(dev);
        // Enough time for ten cycles of 64 frames, yet the count stays at 1 because a removed
        // device has no cycles.
        hal.advanceFrames(640, 48000);
        QCOMPARE(client.calls.load(), 1);
        uint32_t flags = 0;
        TimeStamp ts;
        BufferList list;
        // Render is called directly here, as no callback will come any more. It reports the lost
        // device, while stop still succeeds and gives back the IO procedure.
        QCOMPARE(unit->render(&flags, &ts, 1, 64, &list), kBadObject);
        QCOMPARE(unit->stop(), kNoError);
        QCOMPARE(hal.census().ioProcs, size_t(0));
        std::unique_ptr<CaptureUnit> other;
        hal.newCaptureUnit(other);
        other->setEnableIO(Scope::Input, CaptureUnit::kInputElement, true);
        // The id of a removed device is refused by a new unit as well, already when it is set.
        QCOMPARE(other->setCurrentDevice(dev), kBadObject);
    }

    void stopIsSynchronousInRealTime()
    {
        SimAudioHal hal(SimAudioHal::Pacing::RealTime);
        const ObjectId dev = hal.addDevice(simInterface("iface", 64));
        Client client;
        auto unit = makeUnit(hal, dev, client);
        QCOMPARE(unit->initialize(), kNoError);
        QCOMPARE(unit->start(), kNoError);
        QTRY_VERIFY_WITH_TIMEOUT(client.calls.load() > 5, 5000);
        QCOMPARE(unit->stop(), kNoError);
        // The count is read right after stop returns. At 48000 a cycle of 64 frames lasts about
        // 1.3 ms, so the 30 ms pause would leave room for some 22 further calls if stop did not
        // wait.
        const int after = client.calls.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        QCOMPARE(client.calls.load(), after);
    }
};

TB_TEST_GUILESS_MAIN(TestAhalCapture)
#include "tst_ahal_capture.moc"
