#pragma once

// The command line of every Google Benchmark program in bench/, read before
// the program makes or starts anything: asking for the options, or
// mistyping one, never runs a benchmark.
//
// Google Benchmark answers --help itself but not -h, and leaves whatever it
// does not know in argv; its BENCHMARK_MAIN() refuses that with status 1 and
// no usage. The programs here answer as the scripts of the tree do.
namespace benchoptions {

// Reads Google Benchmark's options (the --benchmark_... ones and --v) out of
// argc and argv, leaving the program's name alone there. Ends the program
// when -h or --help is given, with the usage on standard output and status
// 0, and when anything else is left (an unknown option, an argument), with
// what was refused and the usage on standard error and status 2. First in
// main(): before the application object, any temporary folder or any
// benchmark. Main thread.
void read(int* argc, char** argv);

} // namespace benchoptions

// main() of a benchmark program that needs nothing around its benchmarks;
// in place of Google Benchmark's BENCHMARK_MAIN().
#define TB_BENCHMARK_MAIN()                      \
    int main(int argc, char** argv)              \
    {                                            \
        benchoptions::read(&argc, argv);         \
        ::benchmark::RunSpecifiedBenchmarks();   \
        ::benchmark::Shutdown();                 \
        return 0;                                \
    }
