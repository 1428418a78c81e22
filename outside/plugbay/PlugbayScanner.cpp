/*
 * Walks a folder on a worker thread, probes the plug-in files it finds and turns their descriptors
 * into fixed-size records. start ends the previous run, merges its records into the found list and
 * gives the new thread a Run that both sides share. The worker fills that Run under its mutex,
 * while progress and cancellation pass through atomics. count and copy see the current run alone;
 * exportJson joins it with the found list. Where both are needed, the scanner's mutex is taken
 * before the run's.
 */
#include "PlugbayScanner.h"

#include "PlugbayModule.h"

#include "ByteText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace plugbay {

struct PlugbayScanner::Run
{
    std::mutex mutex;
    std::condition_variable finishedCv;
    bool finished = false;                // under mutex
    std::vector<VstPluginInfo> records;   // under mutex
    std::atomic<float> progress {0.0f};
    std::atomic<bool> cancel {false};
};

namespace {
// Adds the records the list does not hold yet, told apart by path and name.
void addUnknown(std::vector<VstPluginInfo>& list, const std::vector<VstPluginInfo>& records)
{
    // The list grows as it is searched, so duplicates within one batch are dropped too. strcmp
    // needs terminated fields, which setField provides.
    for (const VstPluginInfo& r : records) {
        const bool known = std::any_of(list.begin(), list.end(), [&](const VstPluginInfo& f) {
            return std::strcmp(f.filePath, r.filePath) == 0 && std::strcmp(f.name, r.name) == 0;
        });
        if (!known)
            list.push_back(r);
    }
}
} // namespace

PlugbayScanner& PlugbayScanner::instance()
{
    // Never destroyed: a detached scan may still call instance() for the hook, and destroying a
    // joinable m_thread would terminate the process.
    static auto* scanner = new PlugbayScanner();
    return *scanner;
}

void PlugbayScanner::setField(char* field, size_t size, const std::string& text)
{
    // Clearing the whole field supplies the NUL and leaves no stray bytes behind it. The size must
    // be at least 1, because size - 1 is the room for text.
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), ByteText::boundedLength(text.data(), text.size(), size - 1));
}

std::string PlugbayScanner::reportedName(const char* name)
{
    VstPluginInfo record;
    setField(record.name, sizeof record.name, name);
    return ByteText::readField(record.name, sizeof record.name).toStdString();
}

void PlugbayScanner::setFileHook(PlugbayScanFileHook hook, void* user)
{
    std::lock_guard<std::mutex> lock(m_hookMutex);
    m_hook = hook;
    m_hookUser = user;
}

bool PlugbayScanner::callFileHook(const std::string& path, bool loading)
{
    // Held during the call, so setFileHook waits for a running hook to return. A hook must not
    // call setFileHook itself, since the mutex is not recursive.
    std::lock_guard<std::mutex> lock(m_hookMutex);
    if (!m_hook)
        return true;
    return m_hook(path.c_str(), loading ? 1 : 0, m_hookUser) != 0;
}

void PlugbayScanner::start(const std::string& folder)
{
    // Must come before the lock, because stop takes m_mutex itself.
    stop();
    std::lock_guard<std::mutex> lock(m_mutex);
    retireLocked();
    m_run = std::make_shared<Run>();
    m_thread = std::thread(&PlugbayScanner::scan, m_run, folder);
}

void PlugbayScanner::retireLocked()
{
    if (!m_run)
        return;
    // An abandoned run may still be adding records, so its mutex is needed even here. Whatever it
    // adds later stays out of the found list.
    std::lock_guard<std::mutex> runLock(m_run->mutex);
    addUnknown(m_found, m_run->records);
}

void PlugbayScanner::stop()
{
    std::shared_ptr<Run> run;
    std::thread thread;
    {
        // Moving the thread out under the lock leaves a second caller nothing to join. The wait
        // below runs without m_mutex, so progress and count still answer meanwhile.
        std::lock_guard<std::mutex> lock(m_mutex);
        run = m_run;
        thread = std::move(m_thread);
    }
    if (!thread.joinable())
        return;
    run->cancel.store(true);
    std::unique_lock<std::mutex> runLock(run->mutex);
    // The scan checks cancel between files, not inside a plug-in's entry point, so a plain join
    // could block forever.
    const bool done = run->finishedCv.wait_for(runLock, std::chrono::seconds(2), [&] { return run->finished; });
    runLock.unlock();
    if (done)
        thread.join();
    else
        thread.detach(); // a plug-in stuck in its entry point; its run state dies with it
    run->progress.store(1.0f);
}

float PlugbayScanner::progress() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_run ? m_run->progress.load() : 1.0f;
}

int PlugbayScanner::count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_run)
        return 0;
    std::lock_guard<std::mutex> runLock(m_run->mutex);
    return static_cast<int>(m_run->records.size());
}

int PlugbayScanner::copy(VstPluginInfo* buffer, int capacity) const
{
    if (!buffer || capacity <= 0)
        return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_run)
        return 0;
    std::lock_guard<std::mutex> runLock(m_run->mutex);
    const int n = std::min<int>(capacity, static_cast<int>(m_run->records.size()));
    std::copy(m_run->records.begin(), m_run->records.begin() + n, buffer);
    return n;
}

int PlugbayScanner::exportJson(char* buffer, int capacity)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A size query rebuilds the text each time; a copy rebuilds it only when no cached text is
    // waiting.
    if (!buffer || capacity <= 0 || !m_hasCache) {
        // Serialise everything found so far and keep it, so a scan still
        // running cannot change the text between the size query and the copy.
        std::vector<VstPluginInfo> all = m_found;
        if (m_run) {
            std::lock_guard<std::mutex> runLock(m_run->mutex);
            addUnknown(all, m_run->records);
        }
        QJsonArray plugins;
        for (const VstPluginInfo& r : all) {
            QJsonObject o;
            o.insert(QStringLiteral("name"), ByteText::readField(r.name, sizeof r.name));
            o.insert(QStringLiteral("vendor"), ByteText::readField(r.vendor, sizeof r.vendor));
            o.insert(QStringLiteral("format"), ByteText::readField(r.format, sizeof r.format));
            o.insert(QStringLiteral("arch"), ByteText::readField(r.arch, sizeof r.arch));
            o.insert(QStringLiteral("fileName"), ByteText::readPathField(r.fileName, sizeof r.fileName));
            o.insert(QStringLiteral("filePath"), ByteText::readPathField(r.filePath, sizeof r.filePath));
            plugins.append(o);
        }
        QJsonObject root;
        root.insert(QStringLiteral("plugins"), plugins);
        m_exportCache = QJsonDocument(root).toJson(QJsonDocument::Compact).toStdString();
        m_hasCache = true;
    }
    // With no plug-ins the text is {"plugins":[]}, 14 characters, so the size is 15.
    const int size = static_cast<int>(m_exportCache.size()) + 1;
    if (!buffer || capacity <= 0)
        return size;
    // The cache survives a buffer that is too small, so a retry with a larger one gets the same
    // text.
    if (capacity < size) {
        buffer[0] = '\0';
        return 0;
    }
    std::memcpy(buffer, m_exportCache.c_str(), static_cast<size_t>(size));
    m_hasCache = false;
    return capacity; // success is "at least the capacity", whatever the buffer's size

}

void PlugbayScanner::scan(std::shared_ptr<Run> run, std::string folder)
{
    std::vector<std::string> files;
    std::error_code ec;
    const fs::path root(folder);
    if (!folder.empty() && fs::is_directory(root, ec)) {
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
        // An iteration error ends the walk but keeps the files collected so far.
        for (; !ec && it != end && !run->cancel.load(); it.increment(ec)) {
            std::error_code sec;
            const fs::file_status st = it->symlink_status(sec);
            if (sec || !fs::is_regular_file(st))
                continue; // links are never followed
            const fs::path& p = it->path();
            std::string ext = p.extension().string();
            // Lower-casing lets "GAIN.PBX" match; the unsigned char parameter keeps bytes above
            // 127 from reaching tolower as negative values.
            std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            if (ext == ".pbx")
                files.push_back(fs::absolute(p, sec).lexically_normal().generic_string());
        }
    }
    // Directory order is unspecified; sorting makes the probing order repeatable.
    std::sort(files.begin(), files.end());

    const size_t total = files.size();
    for (size_t i = 0; i < total && !run->cancel.load(); ++i) {
        const std::string& file = files[i];
        // The hook is asked only about loadable files. If it declines, the file is not opened and
        // gets no second call.
        if (PlugbayModule::isLoadable(file) && instance().callFileHook(file, true)) {
            if (PlugbayModule* module = PlugbayModule::open(file)) {
                const std::string arch = sizeof(void*) == 8 ? "x64" : "x86";
                const std::string fileName = fs::path(file).filename().string();
                for (const pbx_descriptor* d : module->descriptors()) {
                    VstPluginInfo info;
                    setField(info.name, sizeof info.name, d->name);
                    setField(info.format, sizeof info.format, "PBX");
                    setField(info.arch, sizeof info.arch, arch);
                    setField(info.vendor, sizeof info.vendor, d->vendor ? d->vendor : "");
                    setField(info.fileName, sizeof info.fileName, fileName);
                    setField(info.filePath, sizeof info.filePath, file);
                    // Locked per record, so count and copy can show partial results without
                    // waiting for a whole module.
                    std::lock_guard<std::mutex> lock(run->mutex);
                    run->records.push_back(info);
                }
            }
            // A run given up on by stop() has nobody left to tell.
            if (!run->cancel.load())
                instance().callFileHook(file, false);
        }
        // With four files this steps through 0.25, 0.5, 0.75 and 1. A file's records are stored
        // before its step, so a poller that sees 1 from a scan that ran through can read them all.
        run->progress.store(float(i + 1) / float(total));
    }
    run->progress.store(1.0f);
    std::lock_guard<std::mutex> lock(run->mutex);
    // Set under the mutex that stop waits with, so the wake-up cannot be missed.
    run->finished = true;
    run->finishedCv.notify_all();
}

} // namespace plugbay
