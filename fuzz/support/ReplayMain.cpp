// The corpus replay of builds without libFuzzer: every file named on the
// command line, and every file in a folder named there (in name order), goes
// once to the target. Each input lies in a heap block of exactly its size, so
// AddressSanitizer reports any read past its end, as under libFuzzer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const fs::path arg(argv[i]);
        if (fs::is_directory(arg)) {
            std::vector<fs::path> files;
            for (const auto& entry : fs::directory_iterator(arg)) {
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            }
            std::sort(files.begin(), files.end());
            inputs.insert(inputs.end(), files.begin(), files.end());
        } else if (fs::is_regular_file(arg)) {
            inputs.push_back(arg);
        } else {
            std::fprintf(stderr, "%s: no such file or folder\n", argv[i]);
            return 2;
        }
    }
    if (inputs.empty()) {
        // A corpus that went missing must not pass as replayed.
        std::fprintf(stderr, "usage: %s FILE|FOLDER... (no input found)\n", argv[0]);
        return 2;
    }
    for (const fs::path& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!in.eof() && in.fail()) {
            std::fprintf(stderr, "%s: cannot be read\n", path.c_str());
            return 2;
        }
        std::printf("input %s (%zu bytes)\n", path.c_str(), content.size());
        std::fflush(stdout);
        // A zero-sized block for an empty input too: any read of it is reported.
        const std::unique_ptr<uint8_t[]> copy(new uint8_t[content.size()]);
        std::copy(content.begin(), content.end(), copy.get());
        LLVMFuzzerTestOneInput(copy.get(), content.size());
    }
    std::printf("%zu inputs replayed\n", inputs.size());
    return 0;
}
