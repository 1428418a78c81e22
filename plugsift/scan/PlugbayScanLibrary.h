#pragma once

#include "ScanLibrary.h"

// The scanning calls of libPlugbay.
class PlugbayScanLibrary final : public ScanLibrary
{
public:
    PlugbayScanLibrary() = default;
    // Removes the file hook, so the library never calls into a freed object.
    ~PlugbayScanLibrary() override;
    PlugbayScanLibrary(const PlugbayScanLibrary&) = delete;
    PlugbayScanLibrary& operator=(const PlugbayScanLibrary&) = delete;

    void scanDirectory(const QByteArray& utf8Path) override;
    float scanProgress() override;
    int scannedPluginCount() override;
    int scannedPlugins(VstPluginInfo* buffer, int capacity) override;
    int exportScanList(char* buffer, int capacity) override;
    void stopScan() override;
    void setFileHook(FileHook hook) override;

private:
    static int callHook(const char* utf8Path, int loading, void* user);

    FileHook m_hook; // read by the scan thread only inside a library hook call
};
