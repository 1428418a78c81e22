// Stands in for ToneBench in the parent-death test: starts Plugsift with
// --stdin and its own pid as --parent-pid, hands it one folder, prints the
// worker's pid and then waits to be killed, keeping the worker's standard
// input open as a living parent does. Usage: plugsift_parent <Plugsift> <folder>
#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    int input[2];
    if (::pipe(input) != 0)
        return 3;
    char parent[32];
    std::snprintf(parent, sizeof parent, "%d", int(::getpid()));
    const pid_t child = ::fork();
    if (child < 0)
        return 4;
    if (child == 0) {
        ::dup2(input[0], 0);
        ::close(input[0]);
        ::close(input[1]);
        ::execl(argv[1], argv[1], "--stdin", "--parent-pid", parent, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(input[0]);
    const std::string lines = std::string(argv[2]) + "\nEND_INPUT\n";
    if (::write(input[1], lines.data(), lines.size()) != ssize_t(lines.size()))
        return 5;
    std::printf("worker %d\n", int(child));
    std::fflush(stdout);
    for (;;)
        ::pause();
}
