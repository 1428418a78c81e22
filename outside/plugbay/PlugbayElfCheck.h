#pragma once

#include <string>

namespace plugbay {

// Whether a file is a plug-in before any of its code can run: dlopen runs a
// shared object's constructors, so a file is only opened once libelf has read
// it as a shared object (not an executable, static or dynamic, position-
// independent or not) for this machine and word size
// whose dynamic symbol table exports the entry point pbx_entry as a function.
class PlugbayElfCheck
{
public:
    // Opens path without following a link. why gets the reason of a refusal.
    static bool isPluginObject(const std::string& path, std::string* why = nullptr);

    // The ELF machine this library runs on (EM_X86_64 and the like).
    static int ownMachine();
};

} // namespace plugbay
