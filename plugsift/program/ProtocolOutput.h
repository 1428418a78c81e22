#pragma once

// The worker's line protocol owns its standard output. Plug-in code runs in
// this process and may print anything (printf, std::cout, write(1, ...)); so
// that nothing it prints can reach the reader as a line, the protocol gets a
// private duplicate of the original standard output, and file descriptor 1
// is pointed at standard error (or /dev/null when there is none). Call once,
// first thing in main, before any plug-in can be loaded; nothing may have
// been written to stdout's buffer yet.
class ProtocolOutput
{
public:
    ProtocolOutput() = delete;

    // The private descriptor (close-on-exec), or -1 when there was no
    // standard output to take.
    static int takeStandardOutput();
};
