// The routing engine's hot paths: the output mix cycle with a full load
// (3 application taps, 4 hardware inputs, 4 playing pad voices, recorder
// slots 10..13 on, the virtual devices connected), the tap input block and
// the recorder's writer. The mix cycle reports nanoseconds per frame,
// allocations per cycle (must be 0) and its cost relative to a memcpy of the
// same input bytes.
#include "AppTap.h"
#include "MacAudioRecorder.h"
#include "OutputMixBlock.h"
#include "SimAudioHal.h"
#include "TapMixer.h"
#include "TapMixerImpl.h"
#include "VirtualDeviceRouter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {
std::atomic<bool> g_counting{false};
std::atomic<uint64_t> g_allocations{0};
} // namespace

void* operator new(std::size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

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
            mixer.impl().taps.push_back(tap);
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
    void cycle()
    {
        refill();
        OutputMixBlock::mixOutputBlock(mixer.impl(), &list);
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

void BM_OutputMixCycle(benchmark::State& state)
{
    const unsigned frames = unsigned(state.range(0));
    LoadedMixer rig(frames);
    for (int i = 0; i < 16; ++i)
        rig.cycle(); // scratch grows here, once
    const double copyNs = memcpyNs(frames);
    g_allocations = 0;
    g_counting = true;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        rig.cycle();
        benchmark::DoNotOptimize(rig.out.data());
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    g_counting = false;
    const double cycles = double(state.iterations());
    const double cycleNs = std::chrono::duration<double, std::nano>(elapsed).count() / cycles;
    state.counters["ns_per_frame"] = cycleNs / frames;
    state.counters["allocs_per_cycle"] = double(g_allocations.load()) / cycles;
    state.counters["memcpy_ns"] = copyNs;
    state.counters["x_memcpy"] = cycleNs / copyNs;
    state.counters["period_pct_48k"] = 100.0 * cycleNs / (1e9 * frames / 48000.0);
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
}
BENCHMARK(BM_OutputMixCycle)->Arg(64)->Arg(512);

void BM_TapInputBlock(benchmark::State& state)
{
    const unsigned frames = unsigned(state.range(0));
    AppTap tap(1, "Playback 1/2");
    std::vector<float> in(size_t(2) * frames, 0.25f);
    ahal::BufferList list;
    list.numberBuffers = 1;
    list.buffers[0] = {2, uint32_t(in.size() * 4), in.data()};
    tap.tapInputBlock(&list);
    g_allocations = 0;
    g_counting = true;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        tap.tapInputBlock(&list);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    g_counting = false;
    state.counters["allocs_per_cycle"] = double(g_allocations.load()) / double(state.iterations());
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

BENCHMARK_MAIN();
