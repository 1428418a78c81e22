/*
 * Forwards the scanning calls straight to the library's C functions. The file hook needs a detour:
 * the library gets a static function with this object as its user pointer, and that function calls
 * the stored hook.
 */
#include "PlugbayScanLibrary.h"

PlugbayScanLibrary::~PlugbayScanLibrary()
{
    if (m_hook)
        ::setScanFileHook(nullptr, nullptr);
}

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

void PlugbayScanLibrary::setFileHook(FileHook hook)
{
    // Out of the library first: once that returns, no call reads m_hook.
    ::setScanFileHook(nullptr, nullptr);
    m_hook = std::move(hook);
    // An empty hook stays unregistered, because callHook calls m_hook unchecked and an empty
    // std::function throws.
    if (m_hook)
        ::setScanFileHook(&PlugbayScanLibrary::callHook, this);
}

int PlugbayScanLibrary::callHook(const char* utf8Path, int loading, void* user)
{
    const auto* self = static_cast<const PlugbayScanLibrary*>(user);
    // A null path reaches the hook as an empty one.
    return self->m_hook(QByteArray(utf8Path ? utf8Path : ""), loading != 0) ? 1 : 0;
}
