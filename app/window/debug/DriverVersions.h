#pragma once

#include <QString>
#include <QStringList>

// The versions of the virtual audio driver's four bundles, read from their
// Info.plist files under a root folder ("/Library/Audio/Plug-Ins/HAL" on
// macOS). Any thread.
class DriverVersions
{
public:
    DriverVersions() = delete;

    // One line per bundle, in the order ToneBenchStream, ToneBenchChat,
    // ToneBenchCustom, ToneBenchMulti: "<name>.driver: <version>", or
    // "<name>.driver: 未安装" when the file cannot be read or holds no
    // non-blank CFBundleVersion.
    static QStringList read(const QString& root);
};
