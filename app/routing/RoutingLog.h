#pragma once

#include <functional>
#include <string>

// Diagnostic lines of the routing engine. They go to standard error (the
// real-time engine has no Qt), and a test may watch them through a sink.
// Never called on an IO path.
class RoutingLog
{
public:
    using Sink = std::function<void(const std::string&)>;

    static void write(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Installs a sink that receives each line (without newline); empty removes it.
    static void setSink(Sink sink);
};
