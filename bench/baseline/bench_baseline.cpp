// The yardstick the audio benchmarks print their ratios against: copying the
// same number of interleaved stereo float bytes with memcpy.
#include "BenchmarkOptions.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

static void BM_CopyStereoFrames(benchmark::State& state)
{
    const size_t samples = static_cast<size_t>(state.range(0)) * 2;
    std::vector<float> in(samples, 0.25f), out(samples);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), samples * sizeof(float));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CopyStereoFrames)->Arg(64)->Arg(512);

TB_BENCHMARK_MAIN()
