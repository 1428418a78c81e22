// The routing engine's hot paths: the output mix cycle with a full load
// (3 application taps, 4 hardware inputs, 4 playing pad voices, recorder
// slots 10..13 on, the virtual devices connected), the tap input block and
// the recorder's writer.
//
// The mix cycle reports nanoseconds per frame, its cost relative to a memcpy
// of the same input bytes (x_memcpy), and per cycle on the calling thread:
// allocations (a counting operator new), locks taken and system calls made
// (see bench/support/RtProbe.h for how both are counted on that thread only) and voluntary
// context switches. Those three are counted in a separate stretch of cycles
// before the timed loop, so counting never disturbs the timing.
//
// BM_RealTimeUnderChurn runs the cycle at 256 frames in real-time pacing on
// its own thread for ten seconds while a control thread changes gains,
// routes, clips, takes, application taps and recordings as fast as a user
// never could, and prints the cycle-time percentiles against the period.
#include "AllocCounter.h"
#include "AppTap.h"
#include "BenchmarkOptions.h"
#include "MacAudioRecorder.h"
#include "OutputMixBlock.h"
#include "RtProbe.h"
#include "SimAudioHal.h"
#include "TapMixer.h"
#include "TapMixerImpl.h"
#include "VirtualDeviceRouter.h"

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

namespace {

ahal::DeviceProfile virtualDevice(const char* uid, std::vector<uint32_t> in, std::vector<uint32_t> out)
{
    ahal::DeviceProfile profile;
    profile.uid = uid;
    profile.name = uid;
    profile.manufacturer = "Kelvo Virtual";
    profile.kind = ahal::DeviceProfile::Kind::Virtual;
    profile.inputStreams = std::move(in);
    profile.outputStreams = std::move(out);
    return profile;
}

// Puts a captured application into the mixer without a platform tap behind
// it; the bench fills its ring itself.
void addTap(TapMixer& mixer, const std::shared_ptr<AppTap>& tap)
{
    mixer.impl().appendTap(tap);
}

struct LoadedMixer
{
    explicit LoadedMixer(unsigned frames)
        : F(frames)
        , out(size_t(4) * frames)
    {
        hal.addDevice(virtualDevice("ToneBenchStream_UID", {2}, {2}));
        hal.addDevice(virtualDevice("ToneBenchChat_UID", {2}, {2}));
        hal.addDevice(virtualDevice("ToneBenchMulti_2_UID", {4}, {10}));
        router.start();
        const char* channels[3] = {"Playback 1/2", "Playback 3/4", "Playback 5/6"};
        std::vector<float> stereo(size_t(2) * frames, 0.25f);
        for (int t = 0; t < 3; ++t) {
            auto tap = std::make_shared<AppTap>(uint32_t(10 + t), channels[t]);
            tap->rbWrite(stereo.data(), frames);
            taps.push_back(tap);
            mixer.setVolume(channels[t], 80, true);
            addTap(mixer, tap);
        }
        std::vector<float> mono(frames, 0.1f);
        for (int input = 1; input <= 4; ++input) {
            mixer.pushHardwareInput(input, mono.data(), frames);
            mixer.pushHardwareInputRaw(input, mono.data(), frames);
            inputs.push_back(mixer.impl().findHw(input));
            rawInputs.push_back(mixer.impl().findHwRaw(input));
        }
        std::vector<float> clip(2 * 48000, 0.3f);
        for (int pad = 0; pad < 4; ++pad) {
            mixer.soundPadLoad(pad, clip.data(), 48000);
            mixer.soundPadPlay(pad, true, true);
        }
        for (int slot = 10; slot <= 13; ++slot)
            recorder.startRecording(slot, true, "/dev/null", 48000);
        mixer.setRoute(true, false, true);
        mixer.setRoute(false, true, true);
        list.numberBuffers = 1;
        list.buffers[0] = {4, uint32_t(out.size() * 4), out.data()};
    }
    ~LoadedMixer() { recorder.stopAll(); }

    // Keeps every source's ring one cycle ahead, as its producer would.
    void refill()
    {
        for (auto& tap : taps)
            tap->ring.publishWrite(tap->ring.writeIndex() + F);
        for (auto& in : inputs)
            in->ring.publishWrite(in->ring.writeIndex() + F);
        for (auto& in : rawInputs)
            in->ring.publishWrite(in->ring.writeIndex() + F);
    }
    void mix() { OutputMixBlock::mixOutputBlock(mixer.impl(), &list); }
    void cycle()
    {
        refill();
        mix();
    }

    unsigned F;
    ahal::SimAudioHal hal{ahal::SimAudioHal::Pacing::LockStep};
    VirtualDeviceRouter router{&hal};
    MacAudioRecorder recorder;
    TapMixer mixer{hal, router, recorder};
    std::vector<float> out;
    ahal::BufferList list;
    std::vector<std::shared_ptr<AppTap>> taps;
    std::vector<std::shared_ptr<HwInputSrc>> inputs, rawInputs;
};

// Nanoseconds to memcpy the bytes one loaded cycle takes in: 3 stereo taps,
// 4 mono inputs, 4 raw inputs and 4 stereo voices.
double memcpyNs(unsigned frames)
{
    const size_t floats = size_t(frames) * (3 * 2 + 4 + 4 + 4 * 2);
    std::vector<float> src(floats, 0.5f), dst(floats);
    constexpr int kRounds = 20000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) {
        std::memcpy(dst.data(), src.data(), floats * sizeof(float));
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return std::chrono::duration<double, std::nano>(elapsed).count() / kRounds;
}

// Locks, system calls and voluntary switches per cycle over `cycles` cycles.
rtprobe::Counts countPerCycle(LoadedMixer& rig, int cycles)
{
    rtprobe::Session probe;
    for (int i = 0; i < cycles; ++i) {
        rig.refill();
        probe.begin();
        rig.mix();
        probe.end();
    }
    return probe.totals();
}

void setCountCounters(benchmark::State& state, const rtprobe::Counts& counts, double cycles)
{
    state.counters["locks_per_cycle"] = double(counts.locks) / cycles;
    state.counters["syscalls_per_cycle"] =
        rtprobe::syscallCountingAvailable() ? double(counts.syscalls) / cycles : -1.0;
    state.counters["vcsw_per_cycle"] = double(counts.voluntarySwitches) / cycles;
}

void BM_OutputMixCycle(benchmark::State& state)
{
    const unsigned frames = unsigned(state.range(0));
    LoadedMixer rig(frames);
    // The steady state: the recorder writers have settled on how often to
    // wake for the rate the cycles below feed them.
    const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (std::chrono::steady_clock::now() < settled)
        rig.cycle();
    constexpr int kCountedCycles = 2000;
    const rtprobe::Counts counts = countPerCycle(rig, kCountedCycles);
    const double copyNs = memcpyNs(frames);
    alloccounter::begin();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        rig.cycle();
        benchmark::DoNotOptimize(rig.out.data());
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const uint64_t allocations = alloccounter::end();
    const double cycles = double(state.iterations());
    const double cycleNs = std::chrono::duration<double, std::nano>(elapsed).count() / cycles;
    state.counters["ns_per_frame"] = cycleNs / frames;
    state.counters["allocs_per_cycle"] = double(allocations) / cycles;
    setCountCounters(state, counts, kCountedCycles);
    state.counters["memcpy_ns"] = copyNs;
    state.counters["x_memcpy"] = cycleNs / copyNs;
    state.counters["period_pct_48k"] = 100.0 * cycleNs / (1e9 * frames / 48000.0);
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
}
BENCHMARK(BM_OutputMixCycle)->Arg(64)->Arg(512);

// The control side at full tilt: everything a user, the meter poll, the
// application list and the preview recorder may do, with 1 MB sound-pad
// clips and a recording started and stopped now and then.
void churn(LoadedMixer& rig, const std::atomic<bool>& stop, uint64_t& rounds)
{
    TapMixer& m = rig.mixer;
    std::vector<float> clip(2 * 131072, 0.2f);
    std::vector<float> take(2 * 960, 0.3f);
    for (int i = 0; !stop.load(); ++i) {
        const std::string channel = i % 2 ? "Playback 3/4" : "Playback 1/2";
        m.setVolume(channel, i % 101, i % 3 == 0);
        m.setMute(channel, i % 5 == 0, i % 2 == 0);
        m.setRoute(i % 2, i % 3 == 0, true);
        m.setMasterVolume(50 + i % 50, true);
        m.setHardwareInputVolume(1 + i % 4, i % 100, false);
        m.setSoundPadVolume(i % 100, true);
        if (i % 8 == 0) {
            m.soundPadLoad(i % 4, clip.data(), unsigned(clip.size() / 2));
            m.soundPadPlay(i % 4, true, false);
        }
        m.recPlayStreamBegin(1 + i % 3, 960 * 4, 44100);
        m.recPlayAppend(1 + i % 3, take.data(), 960);
        m.recPlayStart(1 + i % 3, true, true);
        if (i % 10 == 0)
            addTap(m, std::make_shared<AppTap>(uint32_t(500 + i % 3), "Playback 5/6"));
        if (i % 10 == 5)
            m.unassignProc(uint32_t(500 + (i - 5) % 3));
        if (i % 200 == 100)
            rig.recorder.stopRecording(13);
        if (i % 200 == 150)
            rig.recorder.startRecording(13, true, "/dev/null", 48000);
        float a, b, c, d;
        m.readPeak(channel, a, b);
        m.readOutputPeak(a, b, c, d);
        m.readSoundPadPeak(a, b);
        m.recPlayTakePeak(1 + i % 3);
        ++rounds;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

double percentile(std::vector<double>& sorted, double p)
{
    if (sorted.empty())
        return 0.0;
    const size_t at = std::min(sorted.size() - 1, size_t(p / 100.0 * double(sorted.size())));
    return sorted[at];
}

void BM_RealTimeUnderChurn(benchmark::State& state)
{
    constexpr unsigned kFrames = 256;
    constexpr double kSeconds = 10.0;
    const double periodNs = 1e9 * kFrames / 48000.0;
    for (auto _ : state) {
        LoadedMixer rig(kFrames);
        for (int i = 0; i < 16; ++i)
            rig.cycle();
        const size_t cycles = size_t(kSeconds * 48000.0 / kFrames);
        std::vector<double> took;
        took.reserve(cycles);
        rtprobe::Counts counts;
        bool realtimePriority = false;
        std::atomic<bool> stop{false};
        uint64_t rounds = 0;
        std::thread control([&] { churn(rig, stop, rounds); });
        std::thread audio([&] {
            sched_param param{};
            param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
            realtimePriority = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
            rtprobe::Session probe;
            timespec next{};
            clock_gettime(CLOCK_MONOTONIC, &next);
            for (size_t k = 0; k < cycles; ++k) {
                rig.refill();
                probe.begin();
                const auto t0 = std::chrono::steady_clock::now();
                rig.mix();
                const auto t1 = std::chrono::steady_clock::now();
                probe.end();
                took.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
                next.tv_nsec += long(periodNs);
                while (next.tv_nsec >= 1000000000L) {
                    next.tv_nsec -= 1000000000L;
                    ++next.tv_sec;
                }
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            }
            counts = probe.totals();
        });
        audio.join();
        stop = true;
        control.join();
        std::sort(took.begin(), took.end());
        const double n = double(took.size());
        const double over = double(std::count_if(took.begin(), took.end(), [&](double t) { return t > periodNs; }));
        state.counters["period_us"] = periodNs / 1000.0;
        state.counters["p50_us"] = percentile(took, 50.0) / 1000.0;
        state.counters["p99_us"] = percentile(took, 99.0) / 1000.0;
        state.counters["p99.9_us"] = percentile(took, 99.9) / 1000.0;
        state.counters["max_us"] = took.empty() ? 0.0 : took.back() / 1000.0;
        state.counters["p99_pct_period"] = 100.0 * percentile(took, 99.0) / periodNs;
        state.counters["p99.9_pct_period"] = 100.0 * percentile(took, 99.9) / periodNs;
        state.counters["over_period"] = over;
        state.counters["control_rounds"] = double(rounds);
        setCountCounters(state, counts, n);
        state.SetLabel(realtimePriority ? "SCHED_FIFO" : "normal priority (SCHED_FIFO refused)");
    }
}
BENCHMARK(BM_RealTimeUnderChurn)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_TapInputBlock(benchmark::State& state)
{
    const unsigned frames = unsigned(state.range(0));
    AppTap tap(1, "Playback 1/2");
    std::vector<float> in(size_t(2) * frames, 0.25f);
    ahal::BufferList list;
    list.numberBuffers = 1;
    list.buffers[0] = {2, uint32_t(in.size() * 4), in.data()};
    tap.tapInputBlock(&list);
    alloccounter::begin();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        tap.tapInputBlock(&list);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    state.counters["allocs_per_cycle"] = double(alloccounter::end()) / double(state.iterations());
    state.counters["ns_per_frame"] =
        std::chrono::duration<double, std::nano>(elapsed).count() / double(state.iterations()) / frames;
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
}
BENCHMARK(BM_TapInputBlock)->Arg(64)->Arg(512);

// Ten seconds of stereo pushed in 4096-frame blocks; stopRecording returns
// once the writer has converted and written all of it.
void BM_RecorderWriterThroughput(benchmark::State& state)
{
    constexpr unsigned kBlock = 4096;
    constexpr unsigned kFrames = 480000;
    std::vector<float> l(kBlock, 0.25f), r(kBlock, -0.25f);
    MacAudioRecorder recorder;
    for (auto _ : state) {
        recorder.startRecording(1, true, "/dev/null", 48000);
        for (unsigned done = 0; done < kFrames; done += kBlock)
            recorder.feedStereo(1, l.data(), r.data(), kBlock);
        recorder.stopRecording(1);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
    state.SetLabel("items = stereo frames written");
}
BENCHMARK(BM_RecorderWriterThroughput)->Unit(benchmark::kMillisecond);

} // namespace

TB_BENCHMARK_MAIN()
