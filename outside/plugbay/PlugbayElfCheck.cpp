/*
 * Reads a file with libelf, without running its code, and decides whether it may be opened as a
 * plug-in. The checks go from cheap to detailed: file kind, word size, byte order, type and
 * machine from the header, then signs of an executable, and last the dynamic symbol table. The
 * first failed check ends the run and puts its reason in why.
 */
#include "PlugbayElfCheck.h"

#include "pbx_plugin.h"

#include <cstring>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

namespace plugbay {

namespace {

constexpr const char* kEntryPoint = "pbx_entry";

bool refuse(std::string* why, const std::string& reason)
{
    if (why)
        *why = reason;
    return false;
}

// Closes what it holds on every way out.
struct ElfFile
{
    int fd = -1;
    Elf* elf = nullptr;
    // The ELF handle goes before the descriptor it reads from. Both members start at values that
    // mean nothing is held, so an early return is fine.
    ~ElfFile()
    {
        if (elf)
            elf_end(elf);
        if (fd >= 0)
            ::close(fd);
    }
};

// Walks the sections for dynamic symbol tables and looks in each for a usable pbx_entry. The flag
// only picks the reason given: no table at all, or a table without the function.
bool exportsEntryPoint(Elf* elf, std::string* why)
{
    Elf_Scn* section = nullptr;
    bool sawDynamicSymbols = false;
    while ((section = elf_nextscn(elf, section)) != nullptr) {
        GElf_Shdr header;
        // A zero entry size is skipped because the entry count below divides by it.
        if (!gelf_getshdr(section, &header) || header.sh_type != SHT_DYNSYM || header.sh_entsize == 0)
            continue;
        sawDynamicSymbols = true;
        Elf_Data* data = elf_getdata(section, nullptr);
        if (!data)
            continue;
        const size_t count = header.sh_size / header.sh_entsize;
        for (size_t i = 0; i < count; ++i) {
            GElf_Sym symbol;
            if (!gelf_getsym(data, int(i), &symbol))
                break;
            // sh_link of a symbol table is the index of its string table, which holds the names.
            const char* name = elf_strptr(elf, header.sh_link, symbol.st_name);
            if (!name || std::strcmp(name, kEntryPoint) != 0)
                continue;
            const int type = GELF_ST_TYPE(symbol.st_info);
            const int binding = GELF_ST_BIND(symbol.st_info);
            const int visibility = GELF_ST_VISIBILITY(symbol.st_other);
            // An undefined symbol is an import, not an export. Hidden or local ones are out as
            // well, since dlsym could not find them.
            if (symbol.st_shndx != SHN_UNDEF && (type == STT_FUNC || type == STT_GNU_IFUNC)
                && (binding == STB_GLOBAL || binding == STB_WEAK)
                && (visibility == STV_DEFAULT || visibility == STV_PROTECTED))
                return true;
        }
    }
    return refuse(why, sawDynamicSymbols ? "its dynamic symbol table exports no pbx_entry function"
                                         : "it has no dynamic symbol table");
}

// A static position-independent executable is ET_DYN without an interpreter;
// its dynamic section marks it with DF_1_PIE.
bool markedAsExecutable(Elf* elf)
{
    Elf_Scn* section = nullptr;
    while ((section = elf_nextscn(elf, section)) != nullptr) {
        GElf_Shdr header;
        if (!gelf_getshdr(section, &header) || header.sh_type != SHT_DYNAMIC || header.sh_entsize == 0)
            continue;
        Elf_Data* data = elf_getdata(section, nullptr);
        if (!data)
            continue;
        const size_t count = header.sh_size / header.sh_entsize;
        for (size_t i = 0; i < count; ++i) {
            GElf_Dyn entry;
            // DT_NULL ends the dynamic array; entries after it are padding and must not be read as
            // flags.
            if (!gelf_getdyn(data, int(i), &entry) || entry.d_tag == DT_NULL)
                break;
            if (entry.d_tag == DT_FLAGS_1 && (entry.d_un.d_val & DF_1_PIE) != 0)
                return true;
        }
    }
    return false;
}

} // namespace

int PlugbayElfCheck::ownMachine()
{
#if defined(__x86_64__)
    return EM_X86_64;
#elif defined(__aarch64__)
    return EM_AARCH64;
#elif defined(__i386__)
    return EM_386;
#elif defined(__arm__)
    return EM_ARM;
#elif defined(__riscv)
    return EM_RISCV;
#elif defined(__powerpc64__)
    return EM_PPC64;
#else
    // On a machine not listed above, isPluginObject accepts only files whose machine field is
    // EM_NONE too.
    return EM_NONE;
#endif
}

bool PlugbayElfCheck::isPluginObject(const std::string& path, std::string* why)
{
    // libelf requires this call before elf_begin, which otherwise fails.
    if (elf_version(EV_CURRENT) == EV_NONE)
        return refuse(why, std::string("libelf: ") + elf_errmsg(-1));
    ElfFile file;
    // O_NOFOLLOW makes open fail if the last part of the path is a link; O_CLOEXEC keeps the
    // descriptor from programs the host starts.
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (file.fd < 0)
        return refuse(why, std::string("cannot open it: ") + std::strerror(errno));
    file.elf = elf_begin(file.fd, ELF_C_READ, nullptr);
    if (!file.elf || elf_kind(file.elf) != ELF_K_ELF)
        return refuse(why, "it is not an ELF object");

    // Pointer size stands for the word size of this process: 8 bytes means ELFCLASS64. A process
    // cannot load objects of the other class.
    const int ownClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    if (gelf_getclass(file.elf) != ownClass)
        return refuse(why, "it is built for another word size");
    GElf_Ehdr header;
    if (!gelf_getehdr(file.elf, &header))
        return refuse(why, std::string("its ELF header cannot be read: ") + elf_errmsg(-1));
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const unsigned char ownData = ELFDATA2LSB;
#else
    const unsigned char ownData = ELFDATA2MSB;
#endif
    if (header.e_ident[EI_DATA] != ownData)
        return refuse(why, "it is built for another byte order");
    if (header.e_type != ET_DYN)
        return refuse(why, "it is not a shared object (ELF type " + std::to_string(header.e_type) + ")");
    if (header.e_machine != ownMachine())
        return refuse(why, "it is built for another machine (ELF machine " + std::to_string(header.e_machine) + ")");

    // A position-independent executable is ET_DYN too; a dynamic one names an
    // interpreter.
    size_t programHeaders = 0;
    if (elf_getphdrnum(file.elf, &programHeaders) != 0)
        return refuse(why, std::string("its program headers cannot be read: ") + elf_errmsg(-1));
    // A shared object normally has no PT_INTERP entry; one that names an interpreter is refused
    // here even if it exports pbx_entry.
    for (size_t i = 0; i < programHeaders; ++i) {
        GElf_Phdr program;
        if (gelf_getphdr(file.elf, int(i), &program) && program.p_type == PT_INTERP)
            return refuse(why, "it is an executable, not a shared object");
    }
    // Catches the executables that pass the loop above because they name no interpreter.
    if (markedAsExecutable(file.elf))
        return refuse(why, "it is an executable (position-independent, static), not a shared object");
    return exportsEntryPoint(file.elf, why);
}

} // namespace plugbay
