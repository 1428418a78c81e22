#pragma once

#include "outside/plugbay.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plugbay {

// Scans one folder tree at a time for *.pbx plug-ins on a thread of its own.
// Every run writes into a state of its own, so a run that stopScan had to
// abandon can never touch the records of the next one.
class PlugbayScanner
{
public:
    static PlugbayScanner& instance();

    void start(const std::string& folder);
    // Bounded: waits at most two seconds for the running scan, then lets it go.
    void stop();
    float progress() const;
    int count() const;
    int copy(VstPluginInfo* buffer, int capacity) const;
    // (null, 0): size of the JSON text including its NUL, cached; (buffer, cap):
    // the cached text when it fits (returns cap), else "" and 0.
    int exportJson(char* buffer, int capacity);

    // The hook of setScanFileHook; see include/outside/plugbay.h.
    void setFileHook(PlugbayScanFileHook hook, void* user);

    // Fills one record's text field: cut where ByteText::boundedLength says,
    // so a text never loses a character it has room for (a name of stray bytes
    // keeps as many as fit), and always NUL-terminated.
    static void setField(char* field, size_t size, const std::string& text);
    // A plug-in's name as a scan reports it: cut to a record's name field and
    // read as ByteText reads it, in UTF-8.
    static std::string reportedName(const char* name);

private:
    struct Run;
    static void scan(std::shared_ptr<Run> run, std::string folder);
    // False when the hook leaves the file out.
    bool callFileHook(const std::string& path, bool loading);
    void retireLocked();

    mutable std::mutex m_mutex;
    std::shared_ptr<Run> m_run;
    std::thread m_thread;
    std::vector<VstPluginInfo> m_found;  // every record of finished runs
    std::string m_exportCache;
    bool m_hasCache = false;
    // Held for the whole of a hook call, so a replaced hook is never called again.
    std::mutex m_hookMutex;
    PlugbayScanFileHook m_hook = nullptr; // under m_hookMutex
    void* m_hookUser = nullptr;           // under m_hookMutex
};

} // namespace plugbay
