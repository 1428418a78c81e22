#include "PlugbayModule.h"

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
    static auto* c = new std::map<std::string, std::unique_ptr<PlugbayModule>>();
    return *c;
}
bool hasPbxSuffix(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext == ".pbx";
}
} // namespace

PlugbayModule::ElfClass PlugbayModule::elfClass(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return ElfClass::None;
    unsigned char ident[5] = {};
    const size_t n = std::fread(ident, 1, sizeof ident, f);
    std::fclose(f);
    if (n != sizeof ident || ident[0] != 0x7f || ident[1] != 'E' || ident[2] != 'L' || ident[3] != 'F')
        return ElfClass::None;
    if (ident[4] == 1)
        return ElfClass::Bits32;
    if (ident[4] == 2)
        return ElfClass::Bits64;
    return ElfClass::None;
}

bool PlugbayModule::isLoadable(const std::string& path)
{
    struct stat st {};
    if (!hasPbxSuffix(path) || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const ElfClass own = sizeof(void*) == 8 ? ElfClass::Bits64 : ElfClass::Bits32;
    return elfClass(path) == own;
}

PlugbayModule* PlugbayModule::open(const std::string& path)
{
    // Nothing but our own format is ever opened: a scanned folder may hold
    // arbitrary shared objects whose constructors would run on dlopen.
    if (!isLoadable(path))
        return nullptr;
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        return nullptr;
    const std::string canonical(resolved);

    std::lock_guard<std::mutex> lock(cacheMutex());
    auto it = cache().find(canonical);
    if (it != cache().end())
        return it->second.get();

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
    for (unsigned i = 0; i < kMaxDescriptors; ++i) {
        const pbx_descriptor* d = entry(i);
        if (!d)
            break;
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
    for (const pbx_descriptor* d : m_descriptors)
        if (name == d->name)
            return d;
    // The plug-in manager names a plug-in added by file after the file itself.
    return m_descriptors.size() == 1 ? m_descriptors.front() : nullptr;
}

} // namespace plugbay
