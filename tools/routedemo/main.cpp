// Routes a simulated application through the mixer and records what the
// interface's headphones play:
//
//   tb-routing-demo --app com.example.sine:440 --channel "Playback 1/2" \
//       --route stream:hp --gain 50 --seconds 2 --record-slot 10 --out /tmp/hp.wav
//
// The application plays a sine at amplitude 0.5 to its own "Speakers" device;
// once it is routed, the speakers must stay silent and the recording carries
// the tone at the channel's gain. Time runs in lock-step, so the recording
// holds exactly the requested length. -h and --help print the usage; any
// other command line it does not take is refused with it (status 2).
#include "MacAudioRecorder.h"
#include "SimAudioHal.h"
#include "TapMixer.h"
#include "VirtualDeviceRouter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {
void usage(std::FILE* to = stderr)
{
    std::fprintf(to,
                 "usage: tb-routing-demo [--app BUNDLE:HZ] [--channel NAME] [--route stream|chat:hp|otg]\n"
                 "                       [--gain 0..100] [--seconds S] [--record-slot 10..13] --out FILE.wav\n");
}

ahal::DeviceProfile device(const char* uid, const char* name, const char* maker, std::vector<uint32_t> in,
                        std::vector<uint32_t> out, ahal::DeviceProfile::Kind kind, int order)
{
    ahal::DeviceProfile profile;
    profile.uid = uid;
    profile.name = name;
    profile.manufacturer = maker;
    profile.inputStreams = std::move(in);
    profile.outputStreams = std::move(out);
    profile.kind = kind;
    profile.clockOrder = order;
    profile.bufferFrameSize = 480;
    return profile;
}
} // namespace

int main(int argc, char** argv)
{
    std::string app = "com.example.sine:440", channel = "Playback 1/2", route = "stream:hp", out;
    int gain = 50, slot = 10;
    double seconds = 2.0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            usage(stdout);
            return 0;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!value) {
            usage();
            return 2;
        }
        if (arg == "--app")
            app = value;
        else if (arg == "--channel")
            channel = value;
        else if (arg == "--route")
            route = value;
        else if (arg == "--gain")
            gain = std::atoi(value);
        else if (arg == "--seconds")
            seconds = std::atof(value);
        else if (arg == "--record-slot")
            slot = std::atoi(value);
        else if (arg == "--out")
            out = value;
        else {
            usage();
            return 2;
        }
        ++i;
    }
    const size_t colon = app.rfind(':');
    const double hz = colon == std::string::npos ? 440.0 : std::atof(app.c_str() + colon + 1);
    const std::string bundle = app.substr(0, colon);
    const bool stream = route.rfind("stream", 0) == 0;
    const bool otg = route.find(":otg") != std::string::npos;
    if (out.empty() || hz <= 0 || seconds <= 0 || (!stream && route.rfind("chat", 0) != 0)) {
        usage();
        return 2;
    }

    // The engine over its own simulated world; nothing of the program's
    // settings, presets or plug-ins is touched.
    ahal::SimAudioHal sim(ahal::SimAudioHal::Pacing::LockStep);
    using Kind = ahal::DeviceProfile::Kind;
    const auto iface = sim.addDevice(device("R2Sim_UID", "R2 Sim", "Kelvo", {4}, {4}, Kind::Physical, 2));
    const auto speakers = sim.addDevice(device("Speakers_UID", "Speakers", "Other", {}, {2}, Kind::Physical, 2));
    sim.addDevice(device("ToneBenchStream_UID", "ToneBench Stream", "Kelvo Virtual", {2}, {2}, Kind::Virtual, 3));
    sim.addDevice(device("ToneBenchChat_UID", "ToneBench Chat", "Kelvo Virtual", {2}, {2}, Kind::Virtual, 3));
    sim.addDevice(device("ToneBenchMulti_2_UID", "ToneBench Multi 2", "Kelvo Virtual", {4}, {10}, Kind::Virtual, 3));
    ahal::ProcessProfile process;
    process.pid = 4242;
    process.bundleId = bundle;
    process.executablePath = "/Applications/Sine.app/Contents/MacOS/Sine";
    process.outputDeviceUid = "Speakers_UID";
    process.source = ahal::SignalSource::sine(hz, 0.5f);
    const auto proc = sim.addProcess(process);

    VirtualDeviceRouter router(&sim);
    MacAudioRecorder recorder;
    TapMixer mixer(sim, router, recorder);
    mixer.setR2Device(iface);
    // The switch runs on the mixer's queue; assigning needs the device in place.
    for (int i = 0; i < 200 && !mixer.assign(channel, proc); ++i)
        sim.advanceFrames(480, 48000);
    if (!mixer.isAssigned(channel)) {
        std::fprintf(stderr, "routing failed\n");
        return 1;
    }
    mixer.setVolume(channel, gain, stream);
    mixer.setRoute(stream, otg, true);
    sim.enableCapture(speakers, size_t(48000 * seconds) + 4800);
    sim.advanceFrames(4800, 48000); // let the tap ring settle

    if (!recorder.startRecording(slot, true, out, mixer.sampleRate())) {
        std::fprintf(stderr, "cannot record to %s\n", out.c_str());
        return 1;
    }
    sim.advanceFrames(uint64_t(std::llround(48000 * seconds)), 48000);
    recorder.stopRecording(slot);

    const auto played = sim.captured(speakers);
    std::printf("routed %s (%g Hz) -> '%s' gain %d, %s to %s\n", bundle.c_str(), hz, channel.c_str(), gain,
                stream ? "stream" : "chat", otg ? "OTG" : "headphones");
    std::printf("app's own device: %zu frames, rms L=%.6f R=%.6f\n", played.frames(), played.rms(0), played.rms(1));
    double rate = 0;
    const unsigned frames = MacAudioRecorder::wavHeaderInfo(out, &rate);
    std::printf("recorded slot %d: %s, %u frames at %.0f Hz\n", slot, out.c_str(), frames, rate);
    mixer.shutdown();
    return 0;
}
