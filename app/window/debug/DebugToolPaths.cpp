/*
 * Settles the archiver's path in two steps, the configured value first and a per-platform default
 * when that is empty, and takes the driver root from SystemFolders.
 */
#include "DebugToolPaths.h"

#include "BuildSetting.h"
#include "SystemFolders.h"

#include <QCoreApplication>

#ifndef TB_ARCHIVER
#define TB_ARCHIVER ""
#endif

namespace {

QString defaultArchiver()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("/usr/bin/ditto");
#else
    // Our stand-in for the macOS archiver is built beside the program.
    const QString folder = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    // Without an application object the folder is empty; the result then stays empty too, not
    // "/ditto" at the file system's root.
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/ditto");
#endif
}

} // namespace

DebugToolPaths DebugToolPaths::fromBuildAndEnvironment()
{
    DebugToolPaths paths;
    paths.archiver = BuildSetting::value("TONEBENCH_ARCHIVER", TB_ARCHIVER);
    if (paths.archiver.isEmpty())
        paths.archiver = defaultArchiver();
    paths.driverRoot = SystemFolders::driverBundleFolder();
    return paths;
}
