#pragma once

#include <QByteArray>
#include <QFileInfo>
#include <QString>
#include <dlfcn.h>

// What the Thread Count test plug-in (pbx_threadcount) has counted in this
// process, over all its instances: the calls into it and the overlaps, a
// call made while another thread was inside the same instance. Read from the
// plug-in file libPlugbay has loaded (link the test with ${CMAKE_DL_LIBS});
// all zero while it is not loaded.
namespace threadcountplugin {

struct Counts
{
    unsigned long long prepares = 0;
    unsigned long long setParams = 0;
    unsigned long long processes = 0;
    unsigned long long overlaps = 0;
};

inline Counts counts(const char* pluginFile)
{
    Counts counts;
    // The library opens the file under its canonical path; this only finds it.
    const QByteArray path = QFileInfo(QString::fromLocal8Bit(pluginFile)).canonicalFilePath().toLocal8Bit();
    void* module = ::dlopen(path.constData(), RTLD_NOW | RTLD_NOLOAD);
    if (!module)
        return counts;
    using CountsFn = void (*)(unsigned long long*);
    if (auto fn = reinterpret_cast<CountsFn>(::dlsym(module, "pbx_threadcount_counts"))) {
        unsigned long long out[4] = {};
        fn(out);
        counts = {out[0], out[1], out[2], out[3]};
    }
    ::dlclose(module);
    return counts;
}

} // namespace threadcountplugin
