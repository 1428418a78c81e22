#include "BenchmarkOptions.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace benchoptions {

namespace {

// A line naming the program, then Google Benchmark's own list of its
// options (printed on standard output, whoever asks).
void printUsage(const char* program)
{
    const char* slash = std::strrchr(program, '/');
    std::printf("usage: %s [option]...\nThe options are Google Benchmark's:\n", slash ? slash + 1 : program);
    benchmark::PrintDefaultHelp();
    std::fflush(stdout);
}

} // namespace

void read(int* argc, char** argv)
{
    for (int i = 1; i < *argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            printUsage(argv[0]);
            std::exit(0);
        }
    }
    benchmark::Initialize(argc, argv);
    if (*argc > 1) {
        // One line for each argument left: "<program>: error: unrecognized
        // command-line flag: <argument>".
        benchmark::ReportUnrecognizedArguments(*argc, argv);
        std::fflush(stdout);
        // The usage goes where the refusal went; the program ends here.
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        printUsage(argv[0]);
        std::exit(2);
    }
}

} // namespace benchoptions
