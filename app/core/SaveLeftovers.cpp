/*
 * Deletes interrupted-save temporaries at fixed depths below the configuration folder. removeAll()
 * picks the folders, removeIn() goes through the files of one, and isLeftoverName() decides by
 * name alone, so a file must be listed in ownFileNames() for its temporaries to be found.
 */
#include "SaveLeftovers.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

int removeIn(const QString& folder)
{
    int removed = 0;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // isFile() follows links, hence the separate link test.
        if (entry.isSymLink() || !entry.isFile() || !SaveLeftovers::isLeftoverName(entry.fileName()))
            continue;
        if (QFile::remove(entry.filePath())) {
            qDebug().noquote() << "[ConfigManager] removed the leftover of an interrupted save:" << entry.filePath();
            ++removed;
        } else {
            qWarning().noquote() << "[ConfigManager] cannot remove the leftover of an interrupted save:"
                                 << entry.filePath();
        }
    }
    return removed;
}

QStringList subfolders(const QString& folder)
{
    QStringList paths;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // Skipping links keeps the removal from wandering outside the configuration folder.
        if (!entry.isSymLink())
            paths.append(entry.filePath());
    }
    return paths;
}

} // namespace

QStringList SaveLeftovers::ownFileNames()
{
    return {QStringLiteral("GlobalConfig.json"),      QStringLiteral("PluginManagerConfig.json"),
            QStringLiteral("KelvoToneBenchConfig.json"), QStringLiteral("VstStateConfig.json"),
            QStringLiteral("VstScanList.json"),       QStringLiteral("CrashVst.json"),
            QStringLiteral("presets.json")};
}

bool SaveLeftovers::isLeftoverName(const QString& fileName)
{
    // "GlobalConfig.json.Ab12Cd" captures "GlobalConfig.json", which is listed. "presets.json" has
    // only four characters after its dot and does not match; "presets.backup" matches, but
    // "presets" is not listed.
    static const QRegularExpression suffix(QStringLiteral("^(.+)\\.[A-Za-z0-9]{6}$"));
    const QRegularExpressionMatch match = suffix.match(fileName);
    return match.hasMatch() && ownFileNames().contains(match.captured(1));
}

int SaveLeftovers::removeAll(const QString& configRoot)
{
    // QDir takes an empty path as the current folder, which must not be searched.
    if (configRoot.isEmpty() || !QFileInfo(configRoot).isDir())
        return 0;
    int removed = removeIn(configRoot);
    // Covers files directly in "vst" as well; the next loop goes one level deeper.
    for (const QString& folder : subfolders(configRoot))
        removed += removeIn(folder);
    for (const QString& folder : subfolders(configRoot + QStringLiteral("/vst")))
        removed += removeIn(folder);
    return removed;
}
