#pragma once

#include "SystemInfoSource.h"

#include <QString>
#include <QtGlobal>

// The block of system facts written to the log right after the log handler
// is installed: app version, OS, model, CPU, memory, as debug messages.
class SystemDiagnostics
{
public:
    SystemDiagnostics() = delete;

    static void log(const SystemInfoSource& source);
};

// The same block for the machine ToneBench runs on.
void logSystemDiagnostics();

// Named system values of this machine; empty or 0 when missing.
QString readSysctlString(const char* name);
qint64 readSysctlInt64(const char* name);
