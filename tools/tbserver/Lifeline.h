#pragma once

#include <QByteArray>

#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

// Keeps the server alive no longer than whoever it serves. Whoever starts it
// holds its standard input open and writes on it the ids of the processes the
// server is for, one a line; once standard input is at its end (its writers
// ended, however they ended) and none of those processes runs any more, the
// server is no longer needed. Nothing else has to stop it, so a starter that
// was killed outright cannot leave it running.
//
// Threads: everything on the thread whose event loop runs it; ended is
// called there, once.
class Lifeline
{
public:
    explicit Lifeline(std::function<void()> ended);
    ~Lifeline();
    Lifeline(const Lifeline&) = delete;
    Lifeline& operator=(const Lifeline&) = delete;

    // Starts watching standard input.
    void start();

private:
    void readInput();
    void watch(const QByteArray& line);
    void endIfDone();

    std::function<void()> m_ended;
    std::unique_ptr<QSocketNotifier> m_input;
    QByteArray m_pending;
    bool m_inputClosed = false;
    bool m_done = false;
    // One for each process named, on its pidfd; switched off (and the pidfd
    // closed) once the process has ended.
    std::vector<std::unique_ptr<QSocketNotifier>> m_processes;
    int m_running = 0;
};
