#pragma once

#include <QByteArray>

#include <atomic>

// The one reader of the worker's standard input. It keeps what it has read
// past a line in its own buffer, so the folder lines and a "STOP" that arrive
// in one piece are all seen, whoever reads next: the main thread reads the
// folders, then hands the same reader to the stop monitor thread.
//
// readLine is called by one thread at a time; wake may be called from any
// thread and makes a blocked readLine return (used to end the monitor).
class StdinReader
{
public:
    enum class Status {
        Line,   // *line holds the next line, without its "\n"
        End,    // the input is closed and every line was returned
        Woken   // wake() was called; nothing more will be read
    };

    explicit StdinReader(int fd = 0);
    ~StdinReader();
    StdinReader(const StdinReader&) = delete;
    StdinReader& operator=(const StdinReader&) = delete;

    // Blocks until a whole line, the end of input or a wake. A last line
    // without "\n" before the end of input is still returned as a line.
    Status readLine(QByteArray* line);

    void wake();

private:
    bool takeLine(QByteArray* line);

    const int m_fd;
    int m_wakePipe[2] = {-1, -1};
    QByteArray m_buffer;
    bool m_ended = false;
    std::atomic<bool> m_woken{false};
};
