// Names of the functions on the host call stack, for the report of where the watch stopped. The
// program's own symbol table is read so that file-local functions of the firmware are named too;
// the dynamic symbols (the program is linked -rdynamic) are the fall-back.
#include "vectors.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace sim::detail {
namespace {

struct Symbol {
    uintptr_t start;
    uintptr_t size;
    std::string name;
};

// Function symbols of /proc/self/exe, sorted by address. The program is not position
// independent, so the addresses in the file are the run-time ones.
std::vector<Symbol> load_symbols()
{
    std::vector<Symbol> out;
    std::ifstream file("/proc/self/exe", std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
    if (image.size() < sizeof(Elf64_Ehdr)) {
        return out;
    }
    Elf64_Ehdr eh;
    std::memcpy(&eh, image.data(), sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_shoff + uint64_t(eh.e_shnum) * sizeof(Elf64_Shdr) > image.size()) {
        return out;
    }
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    std::memcpy(sections.data(), image.data() + eh.e_shoff, eh.e_shnum * sizeof(Elf64_Shdr));
    for (const Elf64_Shdr &sh : sections) {
        if (sh.sh_type != SHT_SYMTAB || sh.sh_link >= sections.size()) {
            continue;
        }
        const Elf64_Shdr &strtab = sections[sh.sh_link];
        if (sh.sh_offset + sh.sh_size > image.size() ||
            strtab.sh_offset + strtab.sh_size > image.size()) {
            continue;
        }
        const size_t count = sh.sh_size / sizeof(Elf64_Sym);
        for (size_t i = 0; i < count; i++) {
            Elf64_Sym sym;
            std::memcpy(&sym, image.data() + sh.sh_offset + i * sizeof sym, sizeof sym);
            if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_value == 0 ||
                sym.st_name >= strtab.sh_size) {
                continue;
            }
            out.push_back(Symbol{sym.st_value, std::max<uintptr_t>(sym.st_size, 1),
                                 image.data() + strtab.sh_offset + sym.st_name});
        }
    }
    std::sort(out.begin(), out.end(),
              [](const Symbol &a, const Symbol &b) { return a.start < b.start; });
    return out;
}

std::string demangle(const std::string &raw)
{
    // A part the compiler split off or specialised keeps its function's name with a suffix
    // after a dot (".cold", ".part.0", ".isra.0", ".constprop.0"): the name is the function's.
    const std::string base = raw.substr(0, raw.find('.'));
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> text(
        abi::__cxa_demangle(base.c_str(), nullptr, nullptr, &status), std::free);
    std::string name = (status == 0 && text) ? std::string(text.get()) : base;
    // Drop the parameter list: the trailing balanced "(...)".
    if (!name.empty() && name.back() == ')') {
        int depth = 0;
        for (size_t i = name.size(); i-- > 0;) {
            if (name[i] == ')') {
                depth++;
            } else if (name[i] == '(' && --depth == 0) {
                name.erase(i);
                break;
            }
        }
    }
    return name;
}

std::string name_of(uintptr_t address)
{
    static const std::vector<Symbol> symbols = load_symbols();
    auto it = std::upper_bound(symbols.begin(), symbols.end(), address,
                               [](uintptr_t a, const Symbol &s) { return a < s.start; });
    if (it != symbols.begin()) {
        --it;
        if (address < it->start + it->size) {
            return demangle(it->name);
        }
    }
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(address), &info) != 0 && info.dli_sname != nullptr) {
        return demangle(info.dli_sname);
    }
    return "";
}

} // namespace

std::string caller_below(std::initializer_list<const char *> inner)
{
    void *frames[64];
    const int depth = backtrace(frames, 64);
    auto is_inner = [&inner](const std::string &name) {
        return std::any_of(inner.begin(), inner.end(),
                           [&name](const char *n) { return name == n; });
    };
    bool below = false;
    for (int i = 0; i < depth; i++) {
        // A return address points after the call; the call itself is one byte before.
        const std::string name = name_of(reinterpret_cast<uintptr_t>(frames[i]) - 1);
        if (is_inner(name)) {
            below = true;
        } else if (below) {
            return name.empty() ? "unknown" : name;
        }
    }
    return "unknown";
}

} // namespace sim::detail
