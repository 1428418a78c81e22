#pragma once

#include <QString>

// Holds the reads of one file, as a network share or a disk does that stops
// answering in the middle of a load: the read neither comes back nor fails.
// The program's own threads read the file's head and content, GStreamer's
// streaming threads the rest; only theirs are held, as in the program, where
// only the streaming threads' reads stop coming back once the file's head
// has been looked at.
//
// Linked into a test's own program, whose read() it puts in front of the C
// library's (and the sanitizers'): no other program's reads are touched.
//
// Every function: any thread.
class ReadHold
{
public:
    // From now on: once `afterBytes` of `path` have been read by threads
    // other than the main one, every later read of it by such a thread is
    // held. It waits until release(), or for `seconds` when above 0, and
    // then fails with EIO. The main thread's reads pass.
    static void hold(const QString& path, qint64 afterBytes, int seconds = 0);
    // How many reads are held now.
    static int held();
    // Every read held fails now, and none is held after.
    static void release();
};
