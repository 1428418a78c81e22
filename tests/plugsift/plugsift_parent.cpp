// Stands in for ToneBench in the parent-death tests: starts Plugsift with
// --stdin and its own pid as --parent-pid, hands it one folder, prints the
// worker's pid and then waits to be killed, keeping the worker's standard
// input open as a living parent does.
//
// With --no-end the folder line is not followed by "END_INPUT", and a second
// child (the holder) keeps the write end of the worker's input open, so the
// parent's death does not close it; its pid is printed too.
//
// Usage: plugsift_parent <Plugsift> <folder> [--no-end]
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3 && !(argc == 4 && std::strcmp(argv[3], "--no-end") == 0))
        return 2;
    const bool noEnd = argc == 4;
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
    pid_t holder = 0;
    if (noEnd) {
        holder = ::fork();
        if (holder < 0)
            return 6;
        if (holder == 0) {
            for (;;)
                ::pause();
        }
    }
    const std::string lines = std::string(argv[2]) + (noEnd ? "\n" : "\nEND_INPUT\n");
    if (::write(input[1], lines.data(), lines.size()) != ssize_t(lines.size()))
        return 5;
    if (noEnd)
        std::printf("worker %d holder %d\n", int(child), int(holder));
    else
        std::printf("worker %d\n", int(child));
    std::fflush(stdout);
    for (;;)
        ::pause();
}
