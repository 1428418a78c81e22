/*
 * Formats a line once, prints it to standard error, then passes it to the sink if one is set.
 */
#include "RoutingLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {
std::mutex& sinkMutex()
{
    static std::mutex m;
    return m;
}
RoutingLog::Sink& sinkSlot()
{
    static RoutingLog::Sink s;
    return s;
}
} // namespace

void RoutingLog::write(const char* format, ...)
{
    // A longer message is cut to 1023 characters and still ends in a zero.
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::fprintf(stderr, "%s\n", buffer);
    // Held while the sink runs, so a sink must not call write or setSink itself: the mutex is not
    // recursive.
    std::lock_guard<std::mutex> lock(sinkMutex());
    if (sinkSlot())
        sinkSlot()(buffer);
}

void RoutingLog::setSink(Sink sink)
{
    std::lock_guard<std::mutex> lock(sinkMutex());
    sinkSlot() = std::move(sink);
}
