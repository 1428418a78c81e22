// open: stands in for the macOS command of the same name on this platform.
// It records each path it is asked to open, one per line, and does nothing
// else: it never reads, unpacks or runs what it is given.
//
//   open PATH...
// The record is the file named by TONEBENCH_OPEN_RECORD, else
// "$HOME/AppData/Roaming/KelvoToneBench2x2/Log/OpenRecord.txt" (the folder
// must exist). Exit status: 0 recorded, 1 the record could not be written,
// 2 no path given.
#include <cstdio>
#include <cstdlib>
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
    if (argc < 2) {
        std::fprintf(stderr, "usage: open PATH...\n");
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
