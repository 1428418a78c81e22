// open: stands in for the macOS command of the same name on this platform.
// It records each path it is asked to open, one per line, and does nothing
// else: it never reads, unpacks or runs what it is given.
//
//   open PATH...
// The record is the file named by TONEBENCH_OPEN_RECORD, else
// "$HOME/AppData/Roaming/KelvoToneBench2x2/Log/OpenRecord.txt" (the folder
// must exist). The program hands it absolute paths: an argument starting
// with "-" is an option, and it takes none but -h and --help (the usage on
// standard output, status 0). Exit status: 0 recorded, 1 the record could
// not be written, 2 no path given or an option (the usage on standard
// error), before anything is recorded.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string recordPath()
{
    if (const char* explicitPath = std::getenv("TONEBENCH_OPEN_RECORD"); explicitPath && *explicitPath)
        return explicitPath;
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        return {};
    return std::string(home) + "/AppData/Roaming/KelvoToneBench2x2/Log/OpenRecord.txt";
}

} // namespace

int main(int argc, char** argv)
{
    static const char kUsage[] = "usage: open PATH...\n";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') {
            std::fprintf(stderr, "open: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        }
    }
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string path = recordPath();
    if (path.empty()) {
        std::fprintf(stderr, "open: no record file (set TONEBENCH_OPEN_RECORD or HOME)\n");
        return 1;
    }
    std::FILE* record = std::fopen(path.c_str(), "a");
    if (!record) {
        std::fprintf(stderr, "open: cannot write %s\n", path.c_str());
        return 1;
    }
    bool ok = true;
    for (int i = 1; i < argc; ++i)
        ok = std::fprintf(record, "%s\n", argv[i]) >= 0 && ok;
    ok = std::fclose(record) == 0 && ok;
    return ok ? 0 : 1;
}
