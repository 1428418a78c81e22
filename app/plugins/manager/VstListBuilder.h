#pragma once

#include "VstInfo.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantList>

#include <atomic>
#include <functional>

// Builds the list of plug-ins offered for insertion from catalogue maps
// ("vstFilePath", "vstName", "fileName", "vendor", "format", "bitsType"):
// one record per plug-in key whose file exists, starting from the stored
// record of that key when there is one, and marked failed (-1) when it is
// the plug-in the crash marker names or was marked so before.
//
// Pure: any thread. It touches only its arguments and asks the file system
// through pathExists.
class VstListBuilder
{
public:
    using PathExists = std::function<bool(const QString& path)>;

    VstListBuilder() = delete;

    static QList<VstInfo> build(const QVariantList& catalogMaps, const QHash<QString, VstInfo>& existing,
                                const QString& crashKey, const PathExists& pathExists,
                                const std::atomic<bool>* cancelled = nullptr);

    // Stored records by plug-in key; a later record of a key replaces an earlier one.
    static QHash<QString, VstInfo> byKey(const QList<VstInfo>& records);

    // Trimmed, native separators turned into "/".
    static QString normalisedPath(const QString& path);
};
