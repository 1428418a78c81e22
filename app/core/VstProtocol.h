#pragma once

#include <QString>

// The plug-in key and, beside it, the messages of the plug-in host process.
//
// A plug-in key is the trimmed path (native separators turned into "/"), a "|"
// and the trimmed name; it names a plug-in in the configuration, the catalogue,
// the chains and the presets. Keys are split at the FIRST "|", so a name may
// hold "|" but a path may not.
class VstProtocol
{
public:
    VstProtocol() = delete;

    // --- plug-in key -----------------------------------------------------
    // The path alone when the name is blank; an empty key when the path is blank.
    static QString plugbayPluginKey(const QString& filePath, const QString& name);
    static QString plugbayPluginFilePath(const QString& key);
    static QString plugbayPluginName(const QString& key);
};
