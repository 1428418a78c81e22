#pragma once

#include "outside/plugbay.h"

#include <QByteArray>

#include <functional>

// The scanning calls of the plug-in host library that the worker uses, as a
// seam so the scan session and the scan list can be driven by a scripted
// library in tests. Every call is made from the worker's main thread; the
// library scans one folder at a time on a thread of its own.
class ScanLibrary
{
public:
    virtual ~ScanLibrary();

    // Starts the scan of one folder (UTF-8, "/" separators) and returns at once.
    virtual void scanDirectory(const QByteArray& utf8Path) = 0;
    // Progress of the current folder, 0 to 1; at least 1 once it is done.
    virtual float scanProgress() = 0;
    virtual int scannedPluginCount() = 0;
    // Copies at most capacity records; returns how many (below 1: none).
    virtual int scannedPlugins(VstPluginInfo* buffer, int capacity) = 0;
    // (null, 0): the size of the exported list as JSON text with its NUL;
    // (buffer, capacity): writes the text and its NUL.
    virtual int exportScanList(char* buffer, int capacity) = 0;
    // Harmless when no scan runs.
    virtual void stopScan() = 0;

    // Called on the library's scan thread around each plug-in file it loads
    // (UTF-8, "/" separators): (path, true) before any code of the file runs,
    // where false leaves the file out; (path, false) once the library is done
    // with a file it loaded. Setting another hook (an empty one removes it)
    // waits for a call in progress; the old hook is never called afterwards.
    using FileHook = std::function<bool(const QByteArray& utf8Path, bool loading)>;
    virtual void setFileHook(FileHook hook) = 0;
};
