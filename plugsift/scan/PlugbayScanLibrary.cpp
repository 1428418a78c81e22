#include "PlugbayScanLibrary.h"

void PlugbayScanLibrary::scanDirectory(const QByteArray& utf8Path)
{
    ::scanVstDirectory(utf8Path.constData());
}

float PlugbayScanLibrary::scanProgress()
{
    return ::getScanProgress();
}

int PlugbayScanLibrary::scannedPluginCount()
{
    return ::getScannedPluginCount();
}

int PlugbayScanLibrary::scannedPlugins(VstPluginInfo* buffer, int capacity)
{
    return ::getScannedPlugins(buffer, capacity);
}

int PlugbayScanLibrary::exportScanList(char* buffer, int capacity)
{
    return ::exportScanListJson(buffer, capacity);
}

void PlugbayScanLibrary::stopScan()
{
    ::stopScan();
}
