/*
 * Turns a path into an opened plug-in file, and a name into one of its descriptors. open() checks
 * the file, resolves its canonical path and looks that up in a process-wide cache; only a miss
 * reaches dlopen, after which the usable descriptors are collected and the module is cached.
 * find() then searches that list.
 */
#include "PlugbayModule.h"

#include "PlugbayElfCheck.h"
#include "PlugbayScanner.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <memory>
#include <mutex>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace plugbay {

namespace {
constexpr unsigned kMaxDescriptors = 64;

std::mutex& cacheMutex()
{
    static std::mutex m;
    return m;
}
std::map<std::string, std::unique_ptr<PlugbayModule>>& cache()
{
    // Allocated once and never deleted, so no module is destroyed while the process exits.
    static auto* c = new std::map<std::string, std::unique_ptr<PlugbayModule>>();
    return *c;
}
bool hasPbxSuffix(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string ext = path.substr(path.size() - 4);
    // Only ASCII letters are lowered, whatever the locale, so "ECHO.PBX" passes.
    for (char& c : ext)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext == ".pbx";
}
} // namespace

bool PlugbayModule::isLoadable(const std::string& path, std::string* why)
{
    if (!hasPbxSuffix(path)) {
        if (why)
            *why = "its name does not end in .pbx";
        return false;
    }
    struct stat st {};
    // lstat describes the link itself; stat would follow it, and the link test below could never
    // match.
    if (::lstat(path.c_str(), &st) != 0) {
        if (why)
            *why = std::string("cannot read it: ") + std::strerror(errno);
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        if (why)
            *why = "it is a symbolic link";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        if (why)
            *why = "it is not a regular file";
        return false;
    }
    return PlugbayElfCheck::isPluginObject(path, why);
}

PlugbayModule* PlugbayModule::open(const std::string& path)
{
    // Nothing but our own format is ever opened: a scanned folder may hold
    // arbitrary shared objects whose constructors would run on dlopen.
    std::string why;
    // Runs before the cache lookup, so a file deleted since its first open is refused even though
    // its module is still mapped.
    if (!isLoadable(path, &why)) {
        std::fprintf(stderr, "[Plugbay] refused %s: %s\n", path.c_str(), why.c_str());
        return nullptr;
    }
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        return nullptr;
    const std::string canonical(resolved);

    // Held until the module is cached, so two threads asking for the same file cannot both open
    // it.
    std::lock_guard<std::mutex> lock(cacheMutex());
    auto it = cache().find(canonical);
    if (it != cache().end())
        return it->second.get();

    // RTLD_NOW makes missing symbols fail here rather than in the middle of an audio block;
    // RTLD_LOCAL keeps one plug-in's symbols from resolving another's.
    void* dl = ::dlopen(canonical.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        std::fprintf(stderr, "[Plugbay] cannot open %s: %s\n", canonical.c_str(), ::dlerror());
        return nullptr;
    }
    auto entry = reinterpret_cast<pbx_entry_fn>(::dlsym(dl, "pbx_entry"));
    if (!entry) {
        std::fprintf(stderr, "[Plugbay] %s exports no pbx_entry\n", canonical.c_str());
        ::dlclose(dl);
        return nullptr;
    }
    auto module = std::make_unique<PlugbayModule>();
    module->m_path = canonical;
    module->m_dl = dl;
    // Stops at the first null, or after indexes 0 to 63 for an entry point that never returns
    // null.
    for (unsigned i = 0; i < kMaxDescriptors; ++i) {
        const pbx_descriptor* d = entry(i);
        if (!d)
            break;
        // The ABI version is tested first, so the other fields are not read from a descriptor of
        // another version. A refused descriptor is skipped and later ones still count.
        if (d->abi_version != PBX_ABI_VERSION || !d->name || !d->create || !d->destroy || !d->prepare
            || !d->set_param || !d->process || (d->param_count > 0 && !d->params)) {
            std::fprintf(stderr, "[Plugbay] %s: descriptor %u refused (ABI %u)\n", canonical.c_str(), i,
                         d->abi_version);
            continue;
        }
        module->m_descriptors.push_back(d);
    }
    PlugbayModule* raw = module.get();
    cache().emplace(canonical, std::move(module));
    return raw;
}

const pbx_descriptor* PlugbayModule::find(const std::string& name) const
{
    if (m_descriptors.empty())
        return nullptr;
    if (name.empty())
        return m_descriptors.front();
    // Exact names are tried over the whole list first, so they win over a reported name that
    // happens to match an earlier descriptor.
    for (const pbx_descriptor* d : m_descriptors)
        if (name == d->name)
            return d;
    // The name a scan reported, which differs from the bytes for a name too
    // long for a record or one with stray bytes or a backslash before one.
    for (const pbx_descriptor* d : m_descriptors)
        if (name == PlugbayScanner::reportedName(d->name))
            return d;
    // The plug-in manager names a plug-in added by file after the file itself.
    return m_descriptors.size() == 1 ? m_descriptors.front() : nullptr;
}

} // namespace plugbay
