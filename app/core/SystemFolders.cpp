/*
 * Builds each folder path from a fixed relative part and a base: the configurable root or the
 * user's home.
 */
#include "SystemFolders.h"

#include "BuildFolder.h"
#include "BuildSetting.h"

#include <QDir>

#ifndef TB_SYSTEM_ROOT
#define TB_SYSTEM_ROOT "/"
#endif

namespace {

const QString kHalFolder = QStringLiteral("Library/Audio/Plug-Ins/HAL");
const QString kPluginFolder = QStringLiteral("Library/Audio/Plug-Ins/VST3");

// The relative part must not start with "/": absoluteFilePath returns an absolute argument
// unchanged and the base would be lost.
QString under(const QString& base, const QString& relative)
{
    return QDir::cleanPath(QDir(base).absoluteFilePath(relative));
}

} // namespace

QString SystemFolders::root()
{
    const QString root = BuildSetting::value("TONEBENCH_SYSTEM_ROOT", TB_SYSTEM_ROOT);
    // An empty setting becomes "/", since an empty QDir path means the current directory.
    return QDir::cleanPath(QDir(root.isEmpty() ? QStringLiteral("/") : root).absolutePath());
}

QString SystemFolders::driverBundleFolder()
{
    return under(root(), kHalFolder);
}

QString SystemFolders::pluginFolder()
{
    return under(root(), kPluginFolder);
}

QString SystemFolders::userPluginFolder()
{
    return under(QDir::homePath(), kPluginFolder);
}
