#pragma once

#include "pbx_plugin.h"

#include <string>
#include <vector>

namespace plugbay {

// One opened *.pbx file. Modules stay mapped for the life of the process:
// instances and late audio threads may still hold descriptor pointers.
class PlugbayModule
{
public:
    // True for a regular file named *.pbx, not a link (scanning never follows
    // one either), that is a plug-in object (PlugbayElfCheck). why gets the
    // reason of a refusal.
    static bool isLoadable(const std::string& path, std::string* why = nullptr);
    // Opens (or finds the already opened) module at this canonical path; null on failure.
    static PlugbayModule* open(const std::string& path);

    const std::string& path() const { return m_path; }
    const std::vector<const pbx_descriptor*>& descriptors() const { return m_descriptors; }
    // Exact name, or the name as a scan reports it; empty name -> first;
    // unknown name on a one-plug-in file -> that one.
    const pbx_descriptor* find(const std::string& name) const;

private:
    std::string m_path;
    void* m_dl = nullptr;
    std::vector<const pbx_descriptor*> m_descriptors;
};

} // namespace plugbay
