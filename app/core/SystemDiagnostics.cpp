/*
 * Writes the system facts to the debug log from whichever SystemInfoSource it is given; the free
 * functions build a new HostSystemInfo on each call.
 */
#include "SystemDiagnostics.h"

#include "HostSystemInfo.h"

#include <QDebug>

void SystemDiagnostics::log(const SystemInfoSource& source)
{
    qDebug() << "========== System Diagnostic Info ==========";
    qDebug() << "App Version:" << "1.2.8";
    SystemInfoSource::Uname u;
    // A failed uname drops the whole OS line, while an empty model or CPU is logged as "unknown".
    if (source.readUname(u))
        qDebug() << "OS:" << u.sysname.constData() << u.release.constData() << u.version.constData();

    QString model = source.readString("hw.model");
    if (model.isEmpty())
        model = QStringLiteral("unknown");
    qDebug() << "Chip/Model:" << model;

    QString cpu = source.readString("machdep.cpu.brand_string");
    if (cpu.isEmpty())
        cpu = QStringLiteral("unknown");
    qDebug() << "CPU:" << cpu << "| Cores:" << source.readInt64("hw.ncpu")
             << "| Frequency:" << source.readInt64("hw.cpufrequency") / 1000000 << "MHz";
    // Bytes to MB by integer division: 17179869184 gives 16384, and a missing value gives 0.
    qDebug() << "Memory:" << source.readInt64("hw.memsize") / 1048576 << "MB (total)";
    qDebug() << "=============================================";
}

void logSystemDiagnostics()
{
    SystemDiagnostics::log(HostSystemInfo());
}

QString readSysctlString(const char* name)
{
    return HostSystemInfo().readString(name);
}

qint64 readSysctlInt64(const char* name)
{
    return HostSystemInfo().readInt64(name);
}
