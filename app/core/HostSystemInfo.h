#pragma once

#include "SystemInfoSource.h"

// The machine ToneBench runs on. On Linux the named values come from
// /sys and /proc and sysconf, standing in for the BSD sysctl names.
class HostSystemInfo : public SystemInfoSource
{
public:
    QString readString(const char* name) const override;
    qint64 readInt64(const char* name) const override;
    bool readUname(Uname& out) const override;
};
