#pragma once

#include <QString>
#include <QtGlobal>

// Where the system description comes from: named system values in the
// manner of sysctlbyname ("hw.model", "machdep.cpu.brand_string", "hw.ncpu",
// "hw.cpufrequency", "hw.memsize") and the uname fields.
class SystemInfoSource
{
public:
    virtual ~SystemInfoSource() = default;

    // Trimmed text, or an empty string when the value is missing.
    virtual QString readString(const char* name) const = 0;
    // The value, or 0 when it is missing.
    virtual qint64 readInt64(const char* name) const = 0;

    struct Uname
    {
        QByteArray sysname;
        QByteArray release;
        QByteArray version;
    };
    // False when uname fails.
    virtual bool readUname(Uname& out) const = 0;
};
