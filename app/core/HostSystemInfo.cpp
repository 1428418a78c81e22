/*
 * Answers sysctl-style names with facts about the machine. On Apple systems the name goes straight
 * to sysctlbyname; elsewhere a few known names are mapped to system files or sysconf, and others
 * give an empty string or 0. Callers therefore see failure as an empty or zero value, except in
 * readUname, which returns a flag.
 */
#include "HostSystemInfo.h"

#include <QFile>

#include <cstring>
#include <sys/utsname.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <sys/sysctl.h>
#include <vector>
#endif

namespace {

#if !defined(__APPLE__)
// Reads at most 64 KiB, which bounds the cost of a long processor list; a file that cannot be
// opened gives an empty array.
QByteArray readSmallFile(const char* path)
{
    QFile f(QString::fromLocal8Bit(path));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.read(64 * 1024);
}

// Takes the first matching line, so one processor speaks for the machine; without such a line the
// result is empty.
QString cpuModelName()
{
    const QByteArray info = readSmallFile("/proc/cpuinfo");
    for (const QByteArray& line : info.split('\n')) {
        if (line.startsWith("model name")) {
            const int colon = line.indexOf(':');
            if (colon >= 0)
                return QString::fromLocal8Bit(line.mid(colon + 1)).trimmed();
        }
    }
    return QString();
}
#endif

} // namespace

QString HostSystemInfo::readString(const char* name) const
{
#if defined(__APPLE__)
    // The first call only asks for the length, the second fills the buffer. The extra zero byte
    // guarantees termination.
    size_t size = 0;
    if (sysctlbyname(name, nullptr, &size, nullptr, 0) != 0)
        return QString();
    std::vector<char> buffer(size + 1, '\0');
    if (sysctlbyname(name, buffer.data(), &size, nullptr, 0) != 0)
        return QString();
    return QString::fromLocal8Bit(buffer.data()).trimmed();
#else
    if (std::strcmp(name, "hw.model") == 0)
        return QString::fromLocal8Bit(readSmallFile("/sys/devices/virtual/dmi/id/product_name")).trimmed();
    if (std::strcmp(name, "machdep.cpu.brand_string") == 0)
        return cpuModelName();
    return QString();
#endif
}

qint64 HostSystemInfo::readInt64(const char* name) const
{
#if defined(__APPLE__)
    // Starting from zero makes a failed lookup return 0.
    qint64 value = 0;
    size_t size = sizeof(value);
    sysctlbyname(name, &value, &size, nullptr, 0);
    return value;
#else
    if (std::strcmp(name, "hw.ncpu") == 0)
        return qint64(sysconf(_SC_NPROCESSORS_CONF));
    if (std::strcmp(name, "hw.cpufrequency") == 0) {
        bool ok = false;
        const qint64 khz =
            readSmallFile("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq").trimmed().toLongLong(&ok);
        // The file holds kHz and the result is in Hz: 3600000 becomes 3600000000.
        return ok ? khz * 1000 : 0;
    }
    if (std::strcmp(name, "hw.memsize") == 0) {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long pageSize = sysconf(_SC_PAGESIZE);
        // sysconf reports failure as -1, hence the checks. Widening before multiplying avoids
        // overflow where long has 32 bits: 4194304 pages of 4096 bytes give 17179869184.
        return (pages > 0 && pageSize > 0) ? qint64(pages) * qint64(pageSize) : 0;
    }
    return 0;
#endif
}

bool HostSystemInfo::readUname(Uname& out) const
{
    // On failure the caller's structure is left untouched.
    struct utsname u {};
    if (uname(&u) != 0)
        return false;
    out.sysname = QByteArray(u.sysname);
    out.release = QByteArray(u.release);
    out.version = QByteArray(u.version);
    return true;
}
