// A scan worker that says what the fuzzer wrote, for the scan pool's target.
// It reads the file TB_FUZZ_SCAN_INPUT: the part after the first NUL byte
// becomes its result file, vstscan_<own pid>_1.jsonl in TB_FUZZ_SCAN_FOLDER
// (only when there is such a part); the part before it goes to standard
// output, each "@RESULT@" replaced by that file's path. Standard input (the
// folders) is never read. Ends with 0.
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

bool writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

int main()
{
    const char* input = std::getenv("TB_FUZZ_SCAN_INPUT");
    const char* folder = std::getenv("TB_FUZZ_SCAN_FOLDER");
    if (!input || !folder)
        return 0;
    std::ifstream in(input, std::ios::binary);
    const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const size_t nul = all.find('\0');
    std::string output = all.substr(0, nul);
    const std::string path = std::string(folder) + "/vstscan_" + std::to_string(::getpid()) + "_1.jsonl";

    if (nul != std::string::npos) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            writeAll(fd, all.substr(nul + 1));
            ::close(fd);
        }
    }
    const std::string mark = "@RESULT@";
    for (size_t at = output.find(mark); at != std::string::npos; at = output.find(mark, at + path.size()))
        output.replace(at, mark.size(), path);
    writeAll(STDOUT_FILENO, output);
    return 0;
}
