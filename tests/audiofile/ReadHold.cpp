#include "ReadHold.h"

#include <QFile>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <dlfcn.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct State
{
    // Every read of the process comes here: most need no lock.
    std::atomic<bool> holding{false};
    std::mutex mutex;
    std::condition_variable wake;
    dev_t device = 0;
    ino_t inode = 0;
    qint64 after = 0;
    int seconds = 0;
    qint64 given = 0;
    int held = 0;
    // Counts the releases, so that a read held before one goes.
    unsigned releases = 0;
};

// Never destroyed: a read still held when the process ends must not wait
// on a condition that exit() destroys under it.
State& state()
{
    static State* const s = new State;
    return *s;
}

using ReadFunction = ssize_t (*)(int, void*, size_t);

ReadFunction nextRead()
{
    static const auto next = reinterpret_cast<ReadFunction>(dlsym(RTLD_NEXT, "read"));
    return next;
}

// Whether `fd` is the held file, read by a thread other than the main one.
bool isHeldFile(State& s, int fd)
{
    if (gettid() == getpid())
        return false;
    struct stat info = {};
    return fstat(fd, &info) == 0 && info.st_dev == s.device && info.st_ino == s.inode;
}

} // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count)
{
    State& s = state();
    bool counted = false;
    if (s.holding.load()) {
        std::unique_lock<std::mutex> lock(s.mutex);
        if (s.holding && isHeldFile(s, fd)) {
            if (s.given < s.after) {
                counted = true;
            } else {
                ++s.held;
                const unsigned releases = s.releases;
                const auto released = [&s, releases] { return s.releases != releases; };
                if (s.seconds > 0)
                    s.wake.wait_for(lock, std::chrono::seconds(s.seconds), released);
                else
                    s.wake.wait(lock, released);
                --s.held;
                errno = EIO;
                return -1;
            }
        }
    }
    const ssize_t got = nextRead()(fd, buffer, count);
    if (counted && got > 0) {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.given += got;
    }
    return got;
}

void ReadHold::hold(const QString& path, qint64 afterBytes, int seconds)
{
    struct stat info = {};
    if (stat(QFile::encodeName(path).constData(), &info) != 0)
        qFatal("ReadHold: no file %s", qPrintable(path));
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.holding = true;
    s.device = info.st_dev;
    s.inode = info.st_ino;
    s.after = afterBytes;
    s.seconds = seconds;
    s.given = 0;
}

int ReadHold::held()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.held;
}

void ReadHold::release()
{
    State& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.holding = false;
        ++s.releases;
    }
    s.wake.notify_all();
}
