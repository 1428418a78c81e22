#pragma once

#include "ByteText.h"
#include "outside/plugbay.h"

#include <QJsonObject>
#include <QString>

#include <cstddef>

// One plug-in record of the library as the worker reports it.
//
// The record's texts are fixed arrays that a library fills; one that fills an
// array to the last byte leaves no NUL in it, so every text is read up to its
// NUL or the end of its array, whichever comes first, never beyond.
//
// Texts are UTF-8, but a library may hand over any bytes: they read as
// ByteText does, so two records whose names differ in any byte stay two
// plug-ins, and the library's export writes them the same way. The file's
// path and name are what opens the file: they read as ByteText reads paths,
// as the file system spells them whenever they are valid UTF-8.
class PluginItem
{
public:
    PluginItem() = delete;

    template <std::size_t N>
    static QString text(const char (&field)[N])
    {
        return ByteText::readField(field, N);
    }
    template <std::size_t N>
    static QString pathText(const char (&field)[N])
    {
        return ByteText::readPathField(field, N);
    }

    // 3 when the text names both widths, 2 for 64-bit, 1 for 32-bit, 0 unknown.
    static int archToBitsType(const QString& arch);

    // "name", "format", "arch", "vendor", "fileName", "filePath" (untrimmed)
    // and "bitsType".
    static QJsonObject toJson(const VstPluginInfo& record);

    // Tells a plug-in apart within one folder: the plug-in key of its path and
    // name; empty (never reported) when the path is blank.
    static QString reportKey(const VstPluginInfo& record);
};
