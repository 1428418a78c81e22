#pragma once

#include "ScanLibrary.h"

// The scanning calls of libPlugbay.
class PlugbayScanLibrary final : public ScanLibrary
{
public:
    void scanDirectory(const QByteArray& utf8Path) override;
    float scanProgress() override;
    int scannedPluginCount() override;
    int scannedPlugins(VstPluginInfo* buffer, int capacity) override;
    int exportScanList(char* buffer, int capacity) override;
    void stopScan() override;
};
