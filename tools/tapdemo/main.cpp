// tapdemo: runs the simulated world (TONEBENCH_SIM_SCENARIO or the default
// one) in real time, captures one application through a muted process tap
// and a private aggregate device, and prints the captured length and level
// next to the level of the tone the application plays.
//
//   tapdemo [--app NAME] [--seconds S]

#include "AudioHal.h"
#include "CommandLineCheck.h"
#include "SimAudioHal.h"
#include "SimWorld.h"
#include "VirtualDriver.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

using namespace ahal;

namespace {

// Takes interleaved stereo only: the stride of 2 is fixed, so channel is 0 or 1 and the vector
// must hold at least 2 * frames samples. Zero frames give 0 instead of a division by zero.
double rms(const std::vector<float>& interleaved, size_t frames, int channel)
{
    double sum = 0;
    for (size_t f = 0; f < frames; ++f) {
        const double v = interleaved[f * 2 + size_t(channel)];
        sum += v * v;
    }
    return frames ? std::sqrt(sum / double(frames)) : 0.0;
}

// Works the level out from the signal's settings alone, so main has a figure independent of the
// capture to compare with. For a sine with b at 0.5 it is 0.5 / 1.4142 = 0.3536.
double expectedRms(const simworld::SignalConfig& s)
{
    switch (s.type) {
    case simworld::SignalConfig::Type::Sine:
        return std::abs(s.b) / std::sqrt(2.0);
    case simworld::SignalConfig::Type::Dc:
        return std::abs(s.a);
    case simworld::SignalConfig::Type::Ramp:
        // The mean of x squared over 0..1 is 1/3, so the level is about 0.5774.
        return std::sqrt(1.0 / 3.0);  // of a ramp over 0..1, nearly
    case simworld::SignalConfig::Type::Silence:
        return 0;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCommandLineParser parser;
    parser.addOption({"app", "Name of the application to capture.", "name", "Tone Player"});
    parser.addOption({"seconds", "How long to capture.", "seconds", "2"});
    // main never parses the arguments itself, so the option values read below depend on this call
    // coming first.
    CommandLineCheck::answer(parser, argc, argv, CommandLineCheck::Application::Core);
    QCoreApplication app(argc, argv);
    const QString appName = parser.value("app");
    const double seconds = parser.value("seconds").toDouble();
    // Put as a negated range so that NaN is refused too; text that is no number converts to 0 and
    // fails as well. The upper limit also bounds the capture buffer.
    if (!(seconds > 0 && seconds <= 60)) {
        std::fprintf(stderr, "tapdemo: --seconds lies within 0..60\n");
        return 2;
    }

    simworld::SimWorld::installForProgram();
    simworld::SimWorld* world = simworld::SimWorld::programWorld();
    const auto setup = world->application(appName);
    if (!setup) {
        std::fprintf(stderr, "tapdemo: no running application '%s'\n", qPrintable(appName));
        return 2;
    }
    AudioHal& hal = AudioHal::instance();

    // Find the application's process object as the mixer does: by pid.
    ObjectId process = kUnknownObject;
    std::vector<ObjectId> processes;
    hal.processObjects(processes);
    for (ObjectId p : processes) {
        int32_t pid = 0;
        if (hal.processPid(p, pid) == kNoError && pid == setup->pid)
            process = p;
    }
    TapDescription tapDescription;
    tapDescription.processes = {process};
    tapDescription.mute = TapDescription::Mute::Muted;
    ObjectId tap = kUnknownObject;
    // From here s keeps the first failure: each later step runs only while s is kNoError, and one
    // check below reports for all of them.
    Status s = hal.createProcessTap(tapDescription, tap);
    std::string tapUid;
    if (s == kNoError)
        s = hal.tapUid(tap, tapUid);
    // The aggregate lists just the tap, no other device, so its input is what the tap delivers.
    AggregateDescription aggregateDescription;
    aggregateDescription.name = "Tap Demo";
    aggregateDescription.uid = "tapdemo-" + std::to_string(setup->pid);
    aggregateDescription.isPrivate = true;
    aggregateDescription.tapUids = {tapUid};
    ObjectId aggregate = kUnknownObject;
    if (s == kNoError)
        s = hal.createAggregateDevice(aggregateDescription, aggregate);
    double rate = 0;
    if (s == kNoError)
        s = hal.nominalSampleRate(aggregate, rate);
    if (s != kNoError) {
        std::fprintf(stderr, "tapdemo: tap set-up failed (err=%d)\n", s);
        return 1;
    }

    // What the application's own output plays meanwhile: the tap mutes it.
    SimAudioHal* sim = SimAudioHal::installed();
    // An application with no output of its own set is looked up on the kUnrelatedUid device
    // instead.
    const ObjectId ownDevice = hal.translateUidToDevice(
        setup->output.isEmpty() ? std::string(simworld::VirtualDriver::kUnrelatedUid) : setup->output.toStdString());
    if (sim && ownDevice)
        sim->enableCapture(ownDevice, size_t(rate * (seconds + 1)));

    // Rounded, not cut, so a product just below a whole number loses no frame; 2 s at 48000 Hz
    // gives 96000.
    const size_t wanted = size_t(std::llround(seconds * rate));
    // Sized in full before the device starts, since the callback must not reallocate it. The 8192
    // spare frames take the overshoot of the last block.
    std::vector<float> captured((wanted + 8192) * 2, 0.0f);
    std::atomic<size_t> frames{0};
    IoProcId proc = 0;
    // The block holds captured, frames and wanted by reference, so it must be stopped and
    // destroyed before main leaves their scope.
    hal.createIOProcIDWithBlock(
        aggregate,
        [&](const TimeStamp*, const BufferList* in, const TimeStamp*, BufferList*, const TimeStamp*) {
            if (in->numberBuffers < 1)
                return;
            const Buffer& b = in->buffers[0];
            // Bytes to frames: 3840 bytes of stereo floats are 3840 / (4 * 2) = 480.
            const size_t n = b.dataByteSize / (sizeof(float) * b.numberChannels);
            // Relaxed is enough here because the callback is the only writer of this counter.
            const size_t at = frames.load(std::memory_order_relaxed);
            if (at >= wanted)
                return;
            const float* data = static_cast<const float*>(b.data);
            for (size_t f = 0; f < n && at + f < wanted + 8192; ++f) {
                captured[(at + f) * 2] = data[f * b.numberChannels];
                // A mono buffer is copied to both sides; channels past the second are dropped.
                captured[(at + f) * 2 + 1] = data[f * b.numberChannels + (b.numberChannels > 1 ? 1 : 0)];
            }
            // Release pairs with the acquire in the waiting loop, so samples are visible before
            // the count that covers them.
            frames.store(at + n, std::memory_order_release);
        },
        proc);
    const auto start = std::chrono::steady_clock::now();
    hal.deviceStart(aggregate, proc);
    // Five seconds of grace end the wait even if the callback never runs; the short count then
    // yields MISMATCH.
    const auto deadline = start + std::chrono::duration<double>(seconds + 5);
    while (frames.load(std::memory_order_acquire) < wanted && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Taken down in reverse order of creation: the callback stops first, and the aggregate goes
    // before the tap it refers to.
    hal.deviceStop(aggregate, proc);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    hal.destroyIOProcID(aggregate, proc);
    hal.destroyAggregateDevice(aggregate);
    hal.destroyProcessTap(tap);

    // Trims the overshoot: with blocks of 512 and 96000 wanted, the counter stops at 96256.
    const size_t got = std::min(frames.load(), wanted);
    const double left = rms(captured, got, 0);
    const double right = rms(captured, got, 1);
    const double expected = expectedRms(setup->signal);
    std::printf("application: %s (pid %lld) playing %s\n", qPrintable(setup->name), setup->pid,
                qPrintable(setup->signal.describe()));
    std::printf("captured: %zu frames = %.3f s at %.0f Hz (in %.2f s of real time)\n", got, double(got) / rate,
                rate, elapsed);
    std::printf("RMS: left %.4f  right %.4f  expected %.4f\n", left, right, expected);
    if (sim && ownDevice)
        std::printf("its own output device meanwhile: RMS %.4f (the other applications there; %s is muted by the tap)\n",
                    sim->captured(ownDevice).rms(0), qPrintable(setup->name));
    // Each side may differ by 1% of the expected level, about 0.0035 for 0.3536. The floor of 0.01
    // leaves silence a tolerance of 0.0001 rather than none.
    const bool ok = got == wanted && std::abs(left - expected) <= 0.01 * std::max(expected, 0.01)
        && std::abs(right - expected) <= 0.01 * std::max(expected, 0.01);
    std::printf("%s\n", ok ? "OK" : "MISMATCH");
    return ok ? 0 : 1;
}
