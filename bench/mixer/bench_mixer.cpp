// The level engine's input cycle: what the capture thread does with every
// cycle of the interface's four inputs once the unit has rendered them (In 1
// and In 2 alone, the OTG pair together): the raw and processed feeds into
// the real mixer, the recorder (idle, or recording the input slots 1..3 to
// /dev/null), the plug-in engine's insert chains (empty: the audio passes
// through), the peak hold and, every second cycle, the published peaks.
//
// Reported per cycle on the calling thread, as for the output mix cycle in
// bench/routing: nanoseconds per frame, allocations, locks taken, system
// calls made and voluntary context switches (see bench/support/RtProbe.h).
// The counts come from a stretch of cycles before the timed loop, paced like
// a device's clock (faster); the timed loop runs the cycles back to back.
#include "AllocCounter.h"
#include "BenchmarkOptions.h"
#include "FlushDenormals.h"
#include "MacAudioRecorder.h"
#include "RtProbe.h"
#include "SimAudioHal.h"
#include "TapMixer.h"
#include "VirtualDeviceRouter.h"
#include "level/InputCycle.h"
#include "VstInputInserts.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

struct Capture
{
    Capture(unsigned frames, bool recording)
        : F(frames)
        , storage(size_t(4) * frames)
        , cycle(sinks(), 4, 8192)
    {
        for (unsigned c = 0; c < 4; ++c)
            for (unsigned f = 0; f < frames; ++f)
                storage[size_t(c) * frames + f] = 0.5f * std::sin(0.01f * float(f + 97 * c));
        list.numberBuffers = 4;
        for (unsigned c = 0; c < 4; ++c)
            list.buffers[c] = {1, frames * 4, storage.data() + size_t(c) * frames};
        for (int input = 1; input <= 4; ++input)
            mixer.createHardwareInput(input);
        if (recording)
            for (int slot = 1; slot <= 3; ++slot)
                recorder.startRecording(slot, true, "/dev/null", 48000);
    }
    ~Capture() { recorder.stopAll(); }

    InputCycle::Sinks sinks()
    {
        InputCycle::Sinks s;
        s.mixer = &mixer;
        s.recorder = &recorder;
        s.inserts = &VstInputInserts::shared();
        return s;
    }

    // One callback's work after the render (which sets the byte sizes).
    void run()
    {
        FlushDenormals flush;
        for (unsigned c = 0; c < 4; ++c)
            list.buffers[c].dataByteSize = F * 4;
        cycle.run(list, F, 48000);
    }

    unsigned F;
    ahal::SimAudioHal hal{ahal::SimAudioHal::Pacing::LockStep};
    VirtualDeviceRouter router{&hal};
    MacAudioRecorder recorder;
    TapMixer mixer{hal, router, recorder};
    std::vector<float> storage;
    ahal::BufferList list;
    InputCycle cycle;
};

void BM_InputCycle(benchmark::State& state)
{
    const unsigned frames = unsigned(state.range(0));
    const bool recording = state.range(1) != 0;
    Capture rig(frames, recording);
    // The steady state: the recorder writers have settled on how often to
    // wake for the rate the cycles feed them.
    const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (std::chrono::steady_clock::now() < settled)
        rig.run();

    // The counted cycles come at eight times the pace of a device's clock,
    // the capture thread waiting between them as it does for the device: a
    // back-to-back run would feed the recorder so fast that its writer, on a
    // busy machine, falls behind as it never could in real time, and the
    // capture then wakes it.
    constexpr int kCountedCycles = 2000;
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(double(frames) / 48000.0 / 8.0));
    auto due = std::chrono::steady_clock::now();
    rtprobe::Session probe;
    for (int i = 0; i < kCountedCycles; ++i) {
        probe.begin();
        rig.run();
        probe.end();
        due += period;
        std::this_thread::sleep_until(due);
    }
    const rtprobe::Counts counts = probe.totals();

    alloccounter::begin();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        rig.run();
        benchmark::DoNotOptimize(rig.storage.data());
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const uint64_t allocations = alloccounter::end();
    const double cycles = double(state.iterations());
    const double cycleNs = std::chrono::duration<double, std::nano>(elapsed).count() / cycles;
    state.counters["ns_per_frame"] = cycleNs / frames;
    state.counters["allocs_per_cycle"] = double(allocations) / cycles;
    state.counters["locks_per_cycle"] = double(counts.locks) / kCountedCycles;
    state.counters["syscalls_per_cycle"] =
        rtprobe::syscallCountingAvailable() ? double(counts.syscalls) / kCountedCycles : -1.0;
    state.counters["vcsw_per_cycle"] = double(counts.voluntarySwitches) / kCountedCycles;
    state.counters["period_pct_48k"] = 100.0 * cycleNs / (1e9 * frames / 48000.0);
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
}
BENCHMARK(BM_InputCycle)->ArgNames({"frames", "recording"})->Args({64, 0})->Args({512, 0})->Args({64, 1})->Args({512, 1});

} // namespace

TB_BENCHMARK_MAIN()
