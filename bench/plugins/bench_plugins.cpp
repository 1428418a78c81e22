// Cost of one block through the insert engine (Gain then Delay), and of the
// library's processAudio alone, at common block sizes. The engine's block
// also reports, per block on the calling thread, the allocations, locks
// taken, system calls made and voluntary context switches (see
// bench/support/RtProbe.h), counted over a stretch before the timed loop.
#include "AllocCounter.h"
#include "BenchmarkOptions.h"
#include "BuildFolder.h"
#include "RtProbe.h"
#include "VstInsertEngine.h"
#include "outside/plugbay.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void BM_EngineStereoChain(benchmark::State& state)
{
    static bool chained = false;
    if (!chained) {
        VstInsertEngine::shared()->setChannelChain(
            1, {std::string(PBX_GAIN) + "|Gain", std::string(PBX_DELAY) + "|Delay"});
        chained = true;
    }
    const unsigned frames = unsigned(state.range(0));
    std::vector<float> left(frames, 0.25f), right(frames, -0.25f);
    VstInsertEngine::shared()->processStereo(1, left.data(), right.data(), frames, 48000);

    constexpr int kCountedBlocks = 2000;
    rtprobe::Session probe;
    alloccounter::begin();
    for (int i = 0; i < kCountedBlocks; ++i) {
        probe.begin();
        VstInsertEngine::shared()->processStereo(1, left.data(), right.data(), frames, 48000);
        probe.end();
    }
    const uint64_t allocations = alloccounter::end();
    const rtprobe::Counts counts = probe.totals();

    for (auto _ : state) {
        VstInsertEngine::shared()->processStereo(1, left.data(), right.data(), frames, 48000);
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["allocs_per_block"] = double(allocations) / kCountedBlocks;
    state.counters["locks_per_block"] = double(counts.locks) / kCountedBlocks;
    state.counters["syscalls_per_block"] =
        rtprobe::syscallCountingAvailable() ? double(counts.syscalls) / kCountedBlocks : -1.0;
    state.counters["vcsw_per_block"] = double(counts.voluntarySwitches) / kCountedBlocks;
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
}
BENCHMARK(BM_EngineStereoChain)->Arg(64)->Arg(512)->Arg(4096);

void BM_EnginePassThroughEmptyChain(benchmark::State& state)
{
    std::vector<float> mono(512, 0.25f);
    for (auto _ : state) {
        VstInsertEngine::shared()->process(2, mono.data(), 512, 48000);
        benchmark::DoNotOptimize(mono.data());
    }
}
BENCHMARK(BM_EnginePassThroughEmptyChain);

void BM_LibraryProcessAudio(benchmark::State& state)
{
    static const int64_t h = loadPluginByName(PBX_GAIN, "Gain");
    const unsigned frames = unsigned(state.range(0));
    std::vector<float> in(frames * 2, 0.25f), out(frames * 2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(processAudio(h, in.data(), out.data(), frames, 2));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
}
BENCHMARK(BM_LibraryProcessAudio)->Arg(64)->Arg(512);

} // namespace

int main(int argc, char** argv)
{
    benchoptions::read(&argc, argv);
    // Presets go to a throw-away home, never the user's.
    QTemporaryDir home;
    ::setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    QCoreApplication app(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
