#pragma once

// A scan library whose state the test sets between polls: the session reads
// whatever progress and records it holds at that moment.
#include "ScanLibrary.h"

#include <QByteArray>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <vector>

inline VstPluginInfo makeRecord(const QByteArray& name, const QByteArray& path, const QByteArray& arch = "x64",
                                const QByteArray& vendor = "Vendor", const QByteArray& format = "PBX")
{
    VstPluginInfo r;
    std::memset(&r, 0, sizeof r);
    const auto put = [](char* field, std::size_t size, const QByteArray& text) {
        std::memcpy(field, text.constData(), std::min(std::size_t(text.size()), size - 1));
    };
    put(r.name, sizeof r.name, name);
    put(r.format, sizeof r.format, format);
    put(r.arch, sizeof r.arch, arch);
    put(r.vendor, sizeof r.vendor, vendor);
    put(r.fileName, sizeof r.fileName, path.mid(path.lastIndexOf('/') + 1));
    put(r.filePath, sizeof r.filePath, path);
    return r;
}

class ScriptedScanLibrary : public ScanLibrary
{
public:
    float progress = 0.0f;
    std::vector<VstPluginInfo> records;
    QStringList scanned;
    int stops = 0;
    // Export: the text the size query sees, and the one the copy sees.
    QByteArray exportText;
    int exportCalls = 0;

    void scanDirectory(const QByteArray& utf8Path) override
    {
        scanned << QString::fromUtf8(utf8Path);
        progress = 0.0f;
        records.clear();
    }
    float scanProgress() override { return progress; }
    int scannedPluginCount() override { return int(records.size()); }
    int scannedPlugins(VstPluginInfo* buffer, int capacity) override
    {
        const int n = std::min(capacity, int(records.size()));
        std::copy(records.begin(), records.begin() + n, buffer);
        return n;
    }
    int exportScanList(char* buffer, int capacity) override
    {
        ++exportCalls;
        if (exportText.isEmpty())
            return 0;
        const int size = int(exportText.size()) + 1;
        if (!buffer)
            return size;
        if (capacity < size)
            return 0;
        std::memcpy(buffer, exportText.constData(), std::size_t(size));
        return capacity;
    }
    void stopScan() override { ++stops; }
    void setFileHook(FileHook hook) override { fileHook = std::move(hook); }

    // What the library does around one file it loads: true when it was loaded.
    bool load(const QByteArray& path)
    {
        if (fileHook && !fileHook(path, true))
            return false;
        if (fileHook)
            fileHook(path, false);
        return true;
    }

    FileHook fileHook;
};
