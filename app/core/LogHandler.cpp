#include "LogHandler.h"

#include "ConfigFolder.h"
#include "LogFile.h"

#include <cstdio>

std::atomic<bool> logHandlerStopped{false};

namespace {
// Set while this thread is inside the handler: a message raised from within
// (a file warning, say) must not take the handler's mutex a second time.
thread_local bool t_inHandler = false;

// Messages from destructors that run after the file is gone at process exit
// still reach standard error.
std::atomic<bool> s_fileGone{false};

struct HandlerFile
{
    LogFile file{ConfigFolder::root() + QStringLiteral("/Log")};
    HandlerFile() { file.setStopFlag(&logHandlerStopped); }
    ~HandlerFile() { s_fileGone.store(true, std::memory_order_release); }
};

void writeToStderr(QtMsgType type, const QString& message)
{
    const QByteArray err = LogFile::formatLine(type, message, QDateTime::currentDateTime()).toLocal8Bit() + '\n';
    std::fwrite(err.constData(), 1, size_t(err.size()), stderr);
    std::fflush(stderr);
}
} // namespace

void outputMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    Q_UNUSED(context);
    if (logHandlerStopped.load(std::memory_order_relaxed))
        return;
    if (t_inHandler) {
        writeToStderr(type, message);
        return;
    }
    t_inHandler = true;
    static HandlerFile handlerFile;
    if (s_fileGone.load(std::memory_order_acquire)) {
        writeToStderr(type, message);
    } else {
        handlerFile.file.write(type, message);
    }
    t_inHandler = false;
}
