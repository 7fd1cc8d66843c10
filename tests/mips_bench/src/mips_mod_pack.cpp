// Build-time tool of the MIPS test bench.
//
//   mips_mod_pack pack <linked ELF> <mod id> <out.nvm> [<description>]
//     Reads a mod linked by the bench (big-endian ELF32 with its relocations kept),
//     writes its symbol file and binary and packs them with a manifest as a mod archive.
//     The optional description file declares what the C file alone cannot say (see
//     Description below).
//   mips_mod_pack harness <cases file> <out.c>
//     Writes a C program that calls each function of the cases file and prints its
//     result, for running the mod's functions under qemu-mips.
//
// Every output is written to a temporary name and renamed into place.
#include <zip.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& message) {
    throw std::runtime_error(message);
}

// Reads the whole file as bytes, and fails when it cannot be opened.
std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fail("cannot open " + path.string());
    }
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Writes to <path>.tmp and renames that over path, so the final name never holds a partly written
// file. The inner scope closes the stream before the rename.
void write_file(const fs::path& path, const void* data, size_t size) {
    const fs::path temp = path.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) {
            fail("cannot write " + temp.string());
        }
    }
    fs::rename(temp, path);
}

// --- ELF ---------------------------------------------------------------------------

constexpr uint32_t SHT_PROGBITS = 1;
constexpr uint32_t SHT_SYMTAB = 2;
constexpr uint32_t SHT_NOBITS = 8;
constexpr uint32_t SHT_REL = 9;
constexpr uint32_t SHF_ALLOC = 2;
constexpr uint8_t STT_FUNC = 2;
constexpr uint8_t STB_GLOBAL = 1;
// MIPS relocation types as the MIPS ELF ABI numbers them. pack handles these five types and
// rejects any other.
constexpr uint8_t R_MIPS_NONE = 0;
constexpr uint8_t R_MIPS_32 = 2;
constexpr uint8_t R_MIPS_26 = 4;
constexpr uint8_t R_MIPS_HI16 = 5;
constexpr uint8_t R_MIPS_LO16 = 6;

// One 40-byte ELF32 section header. The name field first holds the name's offset in the
// section-name table, as decimal text, and is replaced once that table is known.
struct ElfSection {
    std::string name;
    uint32_t type, flags, addr, offset, size, link, info, entsize;
};

// One 16-byte ELF32 symbol entry. The info byte holds the binding in its high nibble and the type
// in its low nibble.
struct ElfSymbol {
    std::string name;
    uint32_t value, size;
    uint8_t info;
    uint16_t shndx;
};

// One SHT_REL entry, with r_info split into the symbol index (upper 24 bits) and the type (low
// byte). offset is the address of the relocated word in the linked image.
struct ElfRel {
    uint32_t offset;
    uint32_t sym;
    uint8_t type;
};

// Parses a big-endian ELF32 file held in memory: the section headers first, then every symbol
// table. u32 and u16 decode big-endian values. Section-relative reads go through checked, which
// fails when they would run past the end of the file.
class Elf {
public:
    explicit Elf(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
        // 52 bytes is the size of the ELF32 header. Byte 4 equal to 1 means 32-bit, and byte 5
        // equal to 2 means big-endian.
        if (bytes_.size() < 52 ||
            std::memcmp(bytes_.data(),
                        "\x7F"
                        "ELF",
                        4) != 0 ||
            bytes_[4] != 1 || bytes_[5] != 2) {
            fail("not a big-endian ELF32 file");
        }
        // These are the ELF32 header offsets of e_shoff, e_shentsize, e_shnum and e_shstrndx.
        const uint32_t shoff = u32(32);
        const uint16_t shentsize = u16(46);
        const uint16_t shnum = u16(48);
        const uint16_t shstrndx = u16(50);
        // The 64-bit sum stops the end of the table from wrapping around. For example, shoff
        // 0xFFFFFFF0 with 2 headers is rejected instead of wrapping to a small offset.
        if (shentsize != 40 || uint64_t(shoff) + uint64_t(shnum) * 40 > bytes_.size() || shstrndx >= shnum) {
            fail("bad section header table");
        }
        for (uint16_t i = 0; i < shnum; i++) {
            const uint32_t p = shoff + 40u * i;
            // The fields sit at header offsets 0 (name), 4 (type), 8 (flags), 12 (addr), 16
            // (offset), 20 (size), 24 (link), 28 (info) and 36 (entsize). Offset 32 is skipped.
            sections.push_back(ElfSection{std::to_string(u32(p)), u32(p + 4), u32(p + 8), u32(p + 12), u32(p + 16),
                                          u32(p + 20), u32(p + 24), u32(p + 28), u32(p + 36)});
        }
        // Names can only be resolved after every header is read, because the name table is itself
        // one of the sections.
        const ElfSection& names = sections[shstrndx];
        for (ElfSection& s : sections) {
            s.name = string_at(names, std::stoul(s.name));
        }
        // A symbol table's link field names its string table, and at() throws on a bad index. Each
        // 16-byte entry holds the name offset, value, size, the info byte at 12 and the section
        // index at 14.
        for (const ElfSection& s : sections) {
            if (s.type == SHT_SYMTAB) {
                const ElfSection& strings = sections.at(s.link);
                for (uint32_t p = 0; p + 16 <= s.size; p += 16) {
                    const uint32_t at = checked(s, p, 16);
                    symbols.push_back(ElfSymbol{string_at(strings, u32(at)), u32(at + 4), u32(at + 8), bytes_[at + 12],
                                                u16(at + 14)});
                }
            }
        }
    }

    // Decodes an SHT_REL section in 8-byte entries. Trailing bytes too short for a whole entry are
    // ignored.
    std::vector<ElfRel> rels(const ElfSection& s) const {
        std::vector<ElfRel> out;
        for (uint32_t p = 0; p + 8 <= s.size; p += 8) {
            const uint32_t at = checked(s, p, 8);
            const uint32_t info = u32(at + 4);
            out.push_back(ElfRel{u32(at), info >> 8, static_cast<uint8_t>(info & 0xFF)});
        }
        return out;
    }

    // Returns a pointer to the section's bytes in the file, after checking that the whole section
    // lies inside the file.
    const uint8_t* data(const ElfSection& s) const { return bytes_.data() + checked(s, 0, s.size); }

    // Finds the loaded PROGBITS section that covers all four bytes at addr and reads them from the
    // file. This is how relocation handling reads back linked words. Fails when no section holds
    // all four bytes.
    uint32_t word_at_address(uint32_t addr) const {
        for (const ElfSection& s : sections) {
            if (s.type == SHT_PROGBITS && (s.flags & SHF_ALLOC) && addr >= s.addr &&
                uint64_t(addr) + 4 <= uint64_t(s.addr) + s.size) {
                return u32(checked(s, addr - s.addr, 4));
            }
        }
        fail("no word at address " + std::to_string(addr));
    }

    // symbols joins every symbol table in section order, and relocation symbol indices are looked
    // up in it directly.
    std::vector<ElfSection> sections;
    std::vector<ElfSymbol> symbols;

private:
    // Returns the file offset of byte p of section s, after checking in 64-bit arithmetic that
    // p+size stays within the file.
    uint32_t checked(const ElfSection& s, uint32_t p, uint32_t size) const {
        if (uint64_t(s.offset) + p + size > bytes_.size()) {
            fail("section " + s.name + " runs past the end of the file");
        }
        return s.offset + p;
    }
    // Reads a NUL-terminated string from offset p, also stopping at the section's end. If p is
    // past the end, the result is empty.
    std::string string_at(const ElfSection& s, uint32_t p) const {
        std::string out;
        for (uint32_t i = p; i < s.size; i++) {
            const char c = static_cast<char>(bytes_[checked(s, i, 1)]);
            if (c == 0) {
                break;
            }
            out += c;
        }
        return out;
    }
    uint32_t u32(uint32_t p) const {
        return uint32_t(bytes_[p]) << 24 | uint32_t(bytes_[p + 1]) << 16 | uint32_t(bytes_[p + 2]) << 8 | bytes_[p + 3];
    }
    uint16_t u16(uint32_t p) const { return static_cast<uint16_t>(bytes_[p] << 8 | bytes_[p + 1]); }

    std::vector<uint8_t> bytes_;
};

// --- description --------------------------------------------------------------------

// Description file: one declaration a line, '#' starts a comment.
//   version <x.y.z>                          the manifest's version (1.0.0 when absent)
//   dependency <id>[:<version>] [optional]   a manifest dependency
//   import <function> <dependency id>        an undefined function of the C file, taken
//                                            from a mod, "*" (the game) or "." (this mod)
//   event <name>                             an event of this mod: calling the undefined
//                                            function <name> triggers it
//   callback <dependency id> <event> <function>  <function> runs when that event fires
//   game <name> <address>                    a game function or variable: the linker
//                                            defines it (--defsym, passed by CMake)
//   game_section <rom> <vram> <size>         a game section: references into it are
//                                            written as relocations against its ROM address
//   replace <function> <rom> <vram>          <function> replaces the game function at <vram>
//                                            of the game section at <rom>
//   hook <function> <rom> <vram> [return]    <function> runs at the start (or the return)
//                                            of that game function
struct GameSection {
    // rom is how relocation records name the section; vram and size give the address range it
    // covers.
    uint32_t rom, vram, size;
};

// Holds the declarations gathered from the description file. A default-constructed one, with
// version 1.0.0 and no entries, is used when pack runs without a description.
struct Description {
    std::string version = "1.0.0";
    std::vector<std::pair<std::string, bool>> manifest_dependencies; // text, optional
    // These are separate from manifest_dependencies. They are the ids that records refer to by
    // index, in the order import and callback lines first use them.
    std::vector<std::string> dependencies;                           // of the symbol file, in order
    std::vector<std::pair<std::string, uint32_t>> imports;           // name, dependency
    std::vector<std::string> events;
    // Each distinct pair of event name and dependency index that a callback names appears here
    // once. Callbacks refer to these entries by index.
    std::vector<std::pair<std::string, uint32_t>> dependency_events; // name, dependency
    std::vector<std::pair<uint32_t, std::string>> callbacks;         // dependency event, function
    std::vector<GameSection> game_sections;
    // The third value of the array is a flag word: 1 for a hook at return, 0 otherwise.
    std::vector<std::pair<std::string, std::array<uint32_t, 3>>> replacements, hooks; // function, rom, vram, flags

    // Returns the index of id, appending it on first use. For example, imports from "a", "b", then
    // "a" give 0, 1, 0.
    uint32_t dependency(const std::string& id) {
        auto it = std::find(dependencies.begin(), dependencies.end(), id);
        if (it == dependencies.end()) {
            dependencies.push_back(id);
            return static_cast<uint32_t>(dependencies.size() - 1);
        }
        return static_cast<uint32_t>(it - dependencies.begin());
    }
};

// Parses with std::stoull base 0, so "0x" means hex, a leading 0 means octal and anything else is
// decimal. Fails on trailing characters, on unparsable text, or on a value above 0xFFFFFFFF. For
// example, "0x80" gives 128 and "12ab" fails.
uint32_t number(const std::string& text, const std::string& where) {
    size_t used = 0;
    unsigned long long value = 0;
    try {
        value = std::stoull(text, &used, 0);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || value > 0xFFFFFFFFull) {
        fail(where + "bad number " + text);
    }
    return static_cast<uint32_t>(value);
}

// Each line's key and word count must match one of the declared forms. Anything else fails the
// whole pack, with the file and line number in the message.
Description read_description(const fs::path& path) {
    std::ifstream in(path);
    if (!in) {
        fail("cannot open " + path.string());
    }
    Description d;
    std::string line;
    int line_number = 0;
    while (std::getline(in, line)) {
        line_number++;
        const std::string where = path.string() + ":" + std::to_string(line_number) + ": ";
        if (auto hash = line.find('#'); hash != std::string::npos) {
            line.resize(hash);
        }
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) {
            w.push_back(word);
        }
        if (w.empty()) {
            continue;
        }
        const std::string& key = w[0];
        if (key == "version" && w.size() == 2) {
            d.version = w[1];
        } else if (key == "dependency" && (w.size() == 2 || (w.size() == 3 && w[2] == "optional"))) {
            d.manifest_dependencies.emplace_back(w[1], w.size() == 3);
        } else if (key == "import" && w.size() == 3) {
            d.imports.emplace_back(w[1], d.dependency(w[2]));
        } else if (key == "event" && w.size() == 2) {
            d.events.push_back(w[1]);
        } else if (key == "callback" && w.size() == 4) {
            const uint32_t dependency = d.dependency(w[1]);
            const std::pair<std::string, uint32_t> event{w[2], dependency};
            auto it = std::find(d.dependency_events.begin(), d.dependency_events.end(), event);
            if (it == d.dependency_events.end()) {
                d.dependency_events.push_back(event);
                it = d.dependency_events.end() - 1;
            }
            d.callbacks.emplace_back(static_cast<uint32_t>(it - d.dependency_events.begin()), w[3]);
        } else if (key == "game" && w.size() == 3) {
            (void)number(w[2], where); // the linker defines it; checked here for a clear message
        } else if (key == "replace" && w.size() == 4) {
            d.replacements.push_back({w[1], {number(w[2], where), number(w[3], where), 0}});
        } else if (key == "hook" && (w.size() == 4 || (w.size() == 5 && w[4] == "return"))) {
            // A trailing "return" sets the flag word to 1; a plain hook stores 0.
            d.hooks.push_back({w[1], {number(w[2], where), number(w[3], where), w.size() == 5 ? 1u : 0u}});
        } else if (key == "game_section" && w.size() == 4) {
            d.game_sections.push_back(GameSection{number(w[1], where), number(w[2], where), number(w[3], where)});
        } else {
            fail(where + "unknown or malformed declaration: " + line);
        }
    }
    return d;
}

// --- symbol file -------------------------------------------------------------------

struct ModSection {
    // A loaded section copied into the mod binary. elf is its header, rom is its offset in the
    // binary, and bss_size counts the zero-filled bytes after it in memory.
    const ElfSection* elf = nullptr;
    uint32_t rom = 0;
    uint32_t bss_size = 0;
    std::vector<std::pair<uint32_t, uint32_t>> funcs; // offset, size
    // The target code is one of three things: a mod section index with the top bit set, a game
    // section's ROM address, or one of two fixed codes for imports and events.
    std::vector<std::array<uint32_t, 4>> relocs;      // offset, type, target offset, target code
};

class SymsWriter {
public:
    void u32(uint32_t v) {
        uint8_t b[4];
        std::memcpy(b, &v, 4); // the symbol file is little-endian, like the build host
        out.insert(out.end(), b, b + 4);
    }
    std::vector<uint8_t> out;
};

// The mod section holding N64 address `target` (its zero-filled part included); an
// address just past a section's end belongs to it only when no section starts there.
std::optional<size_t> section_of(const std::vector<ModSection>& sections, uint32_t target) {
    // The first pass matches only addresses inside a section; the second pass also accepts an end
    // address. Take sections at 0x1000 (size 0x100) and at 0x1100: address 0x1100 goes to the
    // second section. Without a section at 0x1100, the second pass would give it to the first.
    for (bool inclusive : {false, true}) {
        for (size_t i = 0; i < sections.size(); i++) {
            const ElfSection& s = *sections[i].elf;
            const uint64_t end = uint64_t(s.addr) + s.size + sections[i].bss_size;
            if (target >= s.addr && (target < end || (inclusive && target == end))) {
                return i;
            }
        }
    }
    return std::nullopt;
}

// Loads the ELF and copies its loaded sections into one binary, then lists their functions. Each
// relocation becomes a record naming its target by mod section, game section, import or event.
// Finally it writes the symbol file and binary beside the archive, then the archive with the
// manifest. Any inconsistency fails with a message.
void pack(const fs::path& elf_path, const std::string& mod_id, const fs::path& out_path, const Description& d) {
    const Elf elf(read_file(elf_path));

    std::vector<ModSection> sections;
    std::vector<uint8_t> binary;
    // Pointers into elf.sections stay valid, because elf is const and outlives every use of them.
    const ElfSection* bss = nullptr;
    // Sections that are not allocated, or are empty, are skipped. For NOBITS sections only the
    // last one seen is kept as bss. Other types, such as symbol tables, never reach the binary.
    for (const ElfSection& s : elf.sections) {
        if (!(s.flags & SHF_ALLOC) || s.size == 0) {
            continue;
        }
        if (s.type == SHT_NOBITS) {
            bss = &s;
            continue;
        }
        if (s.type != SHT_PROGBITS) {
            continue;
        }
        // Each section starts on a 16-byte boundary of the binary. For example, after 0x34 bytes
        // the next section starts at 0x40, and resize zero-fills the gap.
        binary.resize((binary.size() + 15) & ~size_t(15));
        ModSection section;
        section.elf = &s;
        section.rom = static_cast<uint32_t>(binary.size());
        const uint8_t* bytes = elf.data(s);
        binary.insert(binary.end(), bytes, bytes + s.size);
        sections.push_back(section);
    }
    if (sections.empty()) {
        fail("the mod has no code");
    }
    if (bss) {
        // Zero-filled data belongs to the section it follows.
        ModSection& last = sections.back();
        // .bss must start at or after the end of the last copied section, and bss_size spans from
        // that end to the end of .bss, gap included. For example, last at 0x1000 with size 0x200
        // and .bss at 0x1208 with size 0x10 give bss_size 0x18.
        if (bss->addr < last.elf->addr + last.elf->size) {
            fail(".bss does not follow the mod's other sections");
        }
        last.bss_size = bss->addr + bss->size - (last.elf->addr + last.elf->size);
    }

    // Functions, by address.
    std::vector<std::pair<std::string, uint32_t>> exports; // name, global function index
    std::vector<const ElfSymbol*> funcs;
    for (const ElfSymbol& sym : elf.symbols) {
        // Only function symbols with a nonzero size are listed; sizeless labels don't become
        // functions.
        if ((sym.info & 0xF) == STT_FUNC && sym.size > 0) {
            funcs.push_back(&sym);
        }
    }
    std::sort(funcs.begin(), funcs.end(), [](const ElfSymbol* a, const ElfSymbol* b) { return a->value < b->value; });
    std::map<std::string, uint32_t> func_by_name;
    uint32_t func_index = 0;
    // Function indices run through the sections in binary order and, within each section, by
    // address, which is the order the section records list them. If a name appears twice,
    // func_by_name keeps the later index. Global functions are also exported.
    for (ModSection& section : sections) {
        for (const ElfSymbol* sym : funcs) {
            if (sym->value >= section.elf->addr && sym->value < section.elf->addr + section.elf->size) {
                section.funcs.emplace_back(sym->value - section.elf->addr, sym->size);
                func_by_name[sym->name] = func_index;
                if ((sym->info >> 4) == STB_GLOBAL) {
                    exports.emplace_back(sym->name, func_index);
                }
                func_index++;
            }
        }
    }

    // Relocations: each target is worked out from the linked words, then named by its
    // mod section and offset.
    for (const ElfSection& rel_section : elf.sections) {
        if (rel_section.type != SHT_REL) {
            continue;
        }
        // A REL section's info field is the index of the section it patches. Relocations for
        // sections that were not copied into the binary are dropped.
        auto owner = std::find_if(sections.begin(), sections.end(),
                                  [&](const ModSection& m) { return m.elf == &elf.sections.at(rel_section.info); });
        if (owner == sections.end()) {
            continue;
        }
        const std::vector<ElfRel> rels = elf.rels(rel_section);
        std::map<uint32_t, uint32_t> hi_value; // by symbol: upper half of the last HI16
        for (size_t i = 0; i < rels.size(); i++) {
            const ElfRel& rel = rels[i];
            // Calls of the functions the description names imports or events (the linker
            // gave them a stand-in address).
            const ElfSymbol& symbol = elf.symbols.at(rel.sym);
            auto import = std::find_if(d.imports.begin(), d.imports.end(),
                                       [&](const auto& i) { return i.first == symbol.name; });
            auto event = std::find(d.events.begin(), d.events.end(), symbol.name);
            // The record keeps the call's offset and type, uses the index into imports or events
            // as the target offset, and sets the code to 0xFFFFFFFE for an import or 0xFFFFFFFD
            // for an event. A name that is both is treated as an import.
            if (rel.type != R_MIPS_NONE && rel.sym != 0 && (import != d.imports.end() || event != d.events.end())) {
                // Any other relocation type against such a symbol fails the pack.
                if (rel.type != R_MIPS_26) {
                    fail(symbol.name + " is an import or event but is not only called");
                }
                owner->relocs.push_back(
                    {rel.offset - owner->elf->addr, rel.type,
                     static_cast<uint32_t>(import != d.imports.end() ? import - d.imports.begin()
                                                                     : event - d.events.begin()),
                     import != d.imports.end() ? 0xFFFFFFFEu : 0xFFFFFFFDu});
                continue;
            }
            // The linked word already holds the resolved reference, so the target is read back
            // from the image rather than taken from the symbol table.
            const uint32_t word = elf.word_at_address(rel.offset);
            uint32_t target;
            switch (rel.type) {
            case R_MIPS_NONE: continue;
            case R_MIPS_32: target = word; break;
            // A 26-bit jump field is a word index within the 256 MiB region of the relocated word.
            // For example, field 0x0100040 at 0x80001234 gives 0x80000000 | 0x0400100 =
            // 0x80400100.
            case R_MIPS_26: target = (rel.offset & 0xF0000000) | ((word & 0x03FFFFFF) << 2); break;
            case R_MIPS_HI16: {
                // The full address needs the low half of the next LO16 of the same symbol.
                size_t j = i + 1;
                while (j < rels.size() && !(rels[j].type == R_MIPS_LO16 && rels[j].sym == rel.sym)) {
                    j++;
                }
                if (j == rels.size()) {
                    fail("R_MIPS_HI16 without a matching R_MIPS_LO16");
                }
                // The low half is sign-extended before it is added. For example, hi 0x8041 with lo
                // 0x8010 gives 0x80410000 + 0xFFFF8010 = 0x80408010.
                const int16_t lo = static_cast<int16_t>(elf.word_at_address(rels[j].offset) & 0xFFFF);
                // The upper half is stored per symbol, so later LO16 entries of the same symbol
                // reuse it, even several for one HI16.
                hi_value[rel.sym] = (word & 0xFFFF) << 16;
                target = hi_value[rel.sym] + static_cast<uint32_t>(static_cast<int32_t>(lo));
                break;
            }
            case R_MIPS_LO16:
                // An LO16 takes the upper half of the latest HI16 of the same symbol in this REL
                // section. An LO16 with no earlier HI16 fails.
                if (!hi_value.contains(rel.sym)) {
                    fail("R_MIPS_LO16 without a preceding R_MIPS_HI16");
                }
                target = hi_value[rel.sym] +
                         static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(word & 0xFFFF)));
                break;
            default: fail("unsupported relocation type " + std::to_string(rel.type));
            }
            // A target inside the mod is recorded relative to its section, and the code is the
            // section index with the top bit set. For example, offset 0x10 into section 2 records
            // 0x10 and 0x80000002.
            if (const std::optional<size_t> target_section = section_of(sections, target)) {
                owner->relocs.push_back({rel.offset - owner->elf->addr, rel.type,
                                         target - sections[*target_section].elf->addr,
                                         0x80000000u | static_cast<uint32_t>(*target_section)});
                continue;
            }
            // A reference into the game: named by the game section's ROM address.
            auto game = std::find_if(d.game_sections.begin(), d.game_sections.end(), [&](const GameSection& g) {
                return target >= g.vram && uint64_t(target) < uint64_t(g.vram) + g.size;
            });
            // Otherwise the target must lie in a declared game section, and the first match wins.
            // It is recorded as its offset from that section's vram, with the section's ROM
            // address as the code.
            if (game == d.game_sections.end()) {
                fail("relocation target " + std::to_string(target) + " lies outside the mod and the game sections");
            }
            owner->relocs.push_back({rel.offset - owner->elf->addr, rel.type, target - game->vram, game->rom});
        }
    }

    // The symbol file: header, names, sections, then the tables.
    std::string strings;
    // Appends name to the shared string table and returns its offset and length. Names are neither
    // NUL-terminated nor deduplicated, so the same text added twice is stored twice.
    auto name_of = [&strings](const std::string& name) {
        const std::array<uint32_t, 2> at{static_cast<uint32_t>(strings.size()), static_cast<uint32_t>(name.size())};
        strings += name;
        return at;
    };
    std::vector<std::array<uint32_t, 3>> dependency_records, import_records, dependency_event_records, export_records;
    std::vector<std::array<uint32_t, 2>> callback_records, event_records;
    std::vector<std::array<uint32_t, 4>> replacement_records, hook_records;
    // Replacement, hook and callback names must be functions found among the ELF's symbols; any
    // other name fails the pack.
    auto function_index = [&func_by_name](const std::string& function) {
        auto it = func_by_name.find(function);
        if (it == func_by_name.end()) {
            fail(function + " is not a function of the mod");
        }
        return it->second;
    };
    for (const auto& [function, at] : d.replacements) {
        replacement_records.push_back({function_index(function), at[0], at[1], at[2]});
    }
    for (const auto& [function, at] : d.hooks) {
        hook_records.push_back({function_index(function), at[0], at[1], at[2]});
    }
    for (const std::string& id : d.dependencies) {
        const auto n = name_of(id);
        // The first word of every dependency record is written as 0.
        dependency_records.push_back({0, n[0], n[1]});
    }
    for (const auto& [name, dependency] : d.imports) {
        const auto n = name_of(name);
        import_records.push_back({n[0], n[1], dependency});
    }
    for (const auto& [name, dependency] : d.dependency_events) {
        const auto n = name_of(name);
        dependency_event_records.push_back({n[0], n[1], dependency});
    }
    for (const auto& [name, index] : exports) {
        const auto n = name_of(name);
        export_records.push_back({index, n[0], n[1]});
    }
    for (const auto& [event, function] : d.callbacks) {
        callback_records.push_back({event, function_index(function)});
    }
    for (const std::string& event : d.events) {
        event_records.push_back(name_of(event));
    }
    // Pads the string table to a multiple of four bytes, so the section records after it stay
    // word-aligned.
    strings.resize((strings.size() + 3) & ~size_t(3), '\0');

    SymsWriter syms;
    // The header is the eight-byte tag, the word 1, the nine table counts in the order the tables
    // are written below, then the string table size.
    syms.out.assign({'N', '6', '4', 'V', 'S', 'Y', 'M', 'S'});
    syms.u32(1);
    for (size_t count : {sections.size(), dependency_records.size(), import_records.size(),
                         dependency_event_records.size(), replacement_records.size(), export_records.size(),
                         callback_records.size(), event_records.size(), hook_records.size()}) {
        syms.u32(static_cast<uint32_t>(count));
    }
    syms.u32(static_cast<uint32_t>(strings.size()));
    syms.out.insert(syms.out.end(), strings.begin(), strings.end());
    // Each section is written as a leading 0 word, its offset in the binary, its linked address,
    // its size, its zero-filled size, its function count and its relocation count. Its function
    // pairs and four-word relocations follow.
    for (const ModSection& section : sections) {
        for (uint32_t v : {0u, section.rom, section.elf->addr, section.elf->size, section.bss_size,
                           static_cast<uint32_t>(section.funcs.size()), static_cast<uint32_t>(section.relocs.size())}) {
            syms.u32(v);
        }
        for (const auto& [offset, size] : section.funcs) {
            syms.u32(offset);
            syms.u32(size);
        }
        for (const auto& reloc : section.relocs) {
            for (uint32_t v : reloc) {
                syms.u32(v);
            }
        }
    }
    auto put_all = [&syms](const auto& table) {
        for (const auto& record : table) {
            for (uint32_t v : record) {
                syms.u32(v);
            }
        }
    };
    // These must stay in the same order as the counts in the header, because only the counts mark
    // where each table ends.
    put_all(dependency_records);
    put_all(import_records);
    put_all(dependency_event_records);
    put_all(replacement_records);
    put_all(export_records);
    put_all(callback_records);
    put_all(event_records);
    put_all(hook_records);

    std::string manifest_dependencies;
    // Required dependencies come first, then optional ones, and each key is written only when it
    // has entries. Every line ends with a comma because further keys always follow.
    for (bool optional : {false, true}) {
        std::string list;
        for (const auto& [text, is_optional] : d.manifest_dependencies) {
            if (is_optional == optional) {
                list += (list.empty() ? "\"" : ", \"") + text + "\"";
            }
        }
        if (!list.empty()) {
            manifest_dependencies +=
                std::string("  \"") + (optional ? "optional_dependencies" : "dependencies") + "\": [" + list + "],\n";
        }
    }

    const std::string manifest = "{\n"
                                 "  \"game_id\": \"tamsel\",\n"
                                 "  \"id\": \"" +
                                 mod_id +
                                 "\",\n"
                                 "  \"display_name\": \"Bench mod " +
                                 mod_id +
                                 "\",\n"
                                 "  \"version\": \"" +
                                 d.version + "\",\n" + manifest_dependencies +
                                 "  \"authors\": [\"MIPS test bench\"],\n"
                                 "  \"minimum_vantor_version\": \"0.1.0\",\n"
                                 "  \"enabled_by_default\": true\n"
                                 "}\n";

    // The loose files beside the archive, then the archive itself.
    const fs::path base = out_path.parent_path() / out_path.stem();
    // The loose files use the output name without its extension. For example, out/foo.nvm gives
    // out/foo.syms.bin and out/foo.binary.bin.
    write_file(base.string() + ".syms.bin", syms.out.data(), syms.out.size());
    write_file(base.string() + ".binary.bin", binary.data(), binary.size());

    const fs::path temp = out_path.string() + ".tmp";
    // Removing any leftover temporary file first, together with ZIP_TRUNCATE, keeps entries from
    // an earlier failed run out of the new archive.
    fs::remove(temp);
    int error = 0;
    zip_t* archive = zip_open(temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) {
        fail("cannot create " + temp.string());
    }
    const std::pair<const char*, std::string> entries[] = {
        {"mod.json", manifest},
        {"mod_syms.bin", std::string(syms.out.begin(), syms.out.end())},
        {"mod_binary.bin", std::string(binary.begin(), binary.end())},
    };
    std::vector<std::string> keep; // libzip reads the buffers when the archive is closed
    // With room for three strings reserved, push_back never reallocates, so the strings whose
    // buffers libzip holds stay in place.
    keep.reserve(3);
    for (const auto& [name, data] : entries) {
        keep.push_back(data);
        zip_source_t* source = zip_source_buffer(archive, keep.back().data(), keep.back().size(), 0);
        if (!source || zip_file_add(archive, name, source, ZIP_FL_OVERWRITE) < 0) {
            // zip_file_add takes ownership of the source only when it succeeds, so a failed add
            // frees the source here and discards the archive.
            zip_source_free(source);
            zip_discard(archive);
            fail(std::string("cannot add ") + name);
        }
    }
    // zip_close is what writes the archive. If it fails, the handle is still open and is
    // discarded.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        fail("cannot write " + temp.string());
    }
    fs::rename(temp, out_path);
}

// --- qemu harness ------------------------------------------------------------------

// Cases file: one call a line, "<u32|u64|f32|f64> <function> [mode=<0-3>] [arguments]
// [= <results>]"; '#' starts a comment. Arguments are integers, "f:<bits>" floats and
// "d:<bits>" doubles, written as their bit patterns so nothing is lost in printing; at
// most four argument words (a double takes two). Rows with a float argument or result or
// a mode are typed: the program sets that rounding mode (0 when none is given) before
// the call. Results stated after "=" (one word, or two for u64 and f64) are printed in
// place of what the call returned under qemu, for rows where qemu is no oracle of the
// console. The program prints "<function> <w0> <w1> <w2> <w3> [sig=<args>:<result>
// mode=<m>] -> <results>" in hexadecimal: the argument words (a double as its high word,
// then its low word), for typed rows the signature (i, f, d per argument; i, l, f, d for
// the result) and the mode, then the result words (u64 and f64 high word first).
void harness(const fs::path& cases_path, const fs::path& out_path) {
    std::ifstream in(cases_path);
    if (!in) {
        fail("cannot open " + cases_path.string());
    }
    std::map<std::string, std::string> declared; // function to its declaration
    std::ostringstream body;
    std::string line;
    int line_number = 0;
    while (std::getline(in, line)) {
        line_number++;
        const std::string where = cases_path.string() + ":" + std::to_string(line_number) + ": ";
        if (auto hash = line.find('#'); hash != std::string::npos) {
            line.resize(hash);
        }
        std::istringstream words(line);
        std::string type, function;
        if (!(words >> type)) {
            continue;
        }
        if ((type != "u32" && type != "u64" && type != "f32" && type != "f64") || !(words >> function)) {
            fail(where + "expected <u32|u64|f32|f64> <function> args");
        }
        // f32 and f64 results always make a row typed; float or double arguments and a mode also
        // make it typed.
        bool typed = type == "f32" || type == "f64";
        int mode = 0;
        std::vector<uint32_t> arg_words;
        std::string signature;           // one letter per argument
        std::vector<std::string> c_args; // the arguments as C expressions
        std::vector<uint32_t> stated;    // results written after "=" instead of qemu's
        bool after_equals = false;
        std::string arg;
        // Tokens after "=" are stated results. Before it, each token is mode=, f:, d: or an
        // integer. Integers are read with stoll base 0 and cut to 32 bits, so -1 becomes
        // 0xFFFFFFFF.
        while (words >> arg) {
            if (arg == "=") {
                after_equals = true;
            } else if (after_equals) {
                stated.push_back(static_cast<uint32_t>(std::stoll(arg, nullptr, 0)));
            } else if (arg.rfind("mode=", 0) == 0) {
                mode = std::stoi(arg.substr(5));
                if (mode < 0 || mode > 3) {
                    fail(where + "a rounding mode is 0 to 3");
                }
                typed = true;
            } else if (arg.rfind("f:", 0) == 0) {
                const uint32_t bits = static_cast<uint32_t>(std::stoull(arg.substr(2), nullptr, 0));
                arg_words.push_back(bits);
                signature += 'f';
                char text[32];
                std::snprintf(text, sizeof(text), "float_of(0x%08Xu)", bits);
                c_args.emplace_back(text);
                typed = true;
            } else if (arg.rfind("d:", 0) == 0) {
                // A double fills two argument words, high word first, matching the layout the
                // expectation file reads.
                const uint64_t bits = std::stoull(arg.substr(2), nullptr, 0);
                arg_words.push_back(static_cast<uint32_t>(bits >> 32));
                arg_words.push_back(static_cast<uint32_t>(bits));
                signature += 'd';
                char text[48];
                std::snprintf(text, sizeof(text), "double_of(0x%016llXull)", static_cast<unsigned long long>(bits));
                c_args.emplace_back(text);
                typed = true;
            } else {
                const uint32_t value = static_cast<uint32_t>(std::stoll(arg, nullptr, 0));
                arg_words.push_back(value);
                signature += 'i';
                char text[16];
                std::snprintf(text, sizeof(text), "0x%08Xu", value);
                c_args.emplace_back(text);
            }
        }
        if (arg_words.size() > 4) {
            fail(where + "more than four argument words");
        }
        // u64 and f64 results take two words.
        const size_t result_words = type == "u32" || type == "f32" ? 1 : 2;
        if (after_equals && stated.size() != result_words) {
            fail(where + "wrong number of stated results");
        }
        const char* result_c = type == "u32"   ? "unsigned"
                               : type == "u64" ? "unsigned long long"
                               : type == "f32" ? "float"
                                               : "double";
        std::string declaration;
        // Typed rows declare the real parameter types from the signature. Untyped rows pass four
        // unsigned words, with 0u for missing ones. For example, "u32 add 1 2" declares add with
        // four unsigned parameters and calls add(0x00000001u, 0x00000002u, 0u, 0u).
        if (typed) {
            declaration = std::string(result_c) + " " + function + "(";
            for (size_t i = 0; i < signature.size(); i++) {
                declaration += i ? ", " : "";
                declaration += signature[i] == 'f' ? "float" : signature[i] == 'd' ? "double" : "unsigned";
            }
            declaration += signature.empty() ? "void)" : ")";
        } else {
            declaration = std::string(result_c) + " " + function + "(unsigned, unsigned, unsigned, unsigned)";
            c_args.resize(4, "0u");
            for (size_t i = 0; i < arg_words.size(); i++) {
                char text[16];
                std::snprintf(text, sizeof(text), "0x%08Xu", arg_words[i]);
                c_args[i] = text;
            }
        }
        // The generated program declares each function once, so every row of a function must give
        // the same declaration.
        if (auto it = declared.find(function); it != declared.end() && it->second != declaration) {
            fail(where + function + " is called with two signatures");
        }
        declared[function] = declaration;

        std::string call = function + "(";
        for (size_t i = 0; i < c_args.size(); i++) {
            call += (i ? ", " : "") + c_args[i];
        }
        call += ")";
        // The printed line always shows four argument words, with unused ones as zero.
        arg_words.resize(4, 0);
        char prefix[224];
        std::snprintf(prefix, sizeof(prefix), "%s 0x%08X 0x%08X 0x%08X 0x%08X", function.c_str(), arg_words[0],
                      arg_words[1], arg_words[2], arg_words[3]);
        std::string head = prefix;
        if (typed) {
            const char result_letter = type == "u32" ? 'i' : type == "u64" ? 'l' : type == "f32" ? 'f' : 'd';
            head += " sig=" + signature + ":" + result_letter + " mode=" + std::to_string(mode);
            // Every typed row sets its own mode, 0 by default, before its call, so no row inherits
            // the mode of an earlier one.
            body << "    set_mode(" << mode << ");\n";
        }
        head += " -> ";
        if (!stated.empty()) {
            // The call still runs (its side effects count); the stated values are printed.
            char values[32];
            // One stated word is printed alone; two are printed high word, then low word.
            std::snprintf(values, sizeof(values), stated.size() == 1 ? "0x%08X" : "0x%08X 0x%08X", stated[0],
                          stated.size() == 1 ? 0 : stated[1]);
            body << "    (void)" << call << ";\n    printf(\"" << head << values << "\\n\");\n";
        } else if (type == "u32") {
            body << "    printf(\"" << head << "0x%08X\\n\", " << call << ");\n";
        } else if (type == "f32") {
            body << "    printf(\"" << head << "0x%08X\\n\", bits_of_float(" << call << "));\n";
        } else {
            // u64 results are already integers. f64 results pass through bits_of_double, so the
            // printed words are the exact bit pattern.
            const char* wide = type == "u64" ? "" : "bits_of_double";
            body << "    { unsigned long long r = " << wide << "(" << call << "); printf(\"" << head
                 << "0x%08X 0x%08X\\n\", (unsigned)(r >> 32), (unsigned)r); }\n";
        }
    }
    std::ostringstream out;
    // The helpers move bits between integers and floats through unions. set_mode uses ctc1 to
    // write FPU control register $31, whose low two bits select the rounding mode. The void casts
    // in main keep unused helpers from drawing warnings.
    out << "/* Generated from " << cases_path.filename().string() << " by mips_mod_pack. */\n#include <stdio.h>\n"
        << "static float float_of(unsigned b) { union { unsigned u; float f; } x; x.u = b; return x.f; }\n"
        << "static double double_of(unsigned long long b) { union { unsigned long long u; double d; } x; x.u = b; "
           "return x.d; }\n"
        << "static unsigned bits_of_float(float f) { union { unsigned u; float f; } x; x.f = f; return x.u; }\n"
        << "static unsigned long long bits_of_double(double d) { union { unsigned long long u; double d; } x; "
           "x.d = d; return x.u; }\n"
        << "static void set_mode(unsigned m) { __asm__ volatile(\"ctc1 %0, $31\" : : \"r\"(m)); }\n";
    // Each function is declared extern once, in name order, since std::map keeps its keys sorted.
    for (const auto& [function, declaration] : declared) {
        out << "extern " << declaration << ";\n";
    }
    out << "int main(void) {\n"
        << "    (void)float_of; (void)double_of; (void)bits_of_float; (void)bits_of_double; (void)set_mode;\n"
        << body.str() << "    return 0;\n}\n";
    const std::string text = out.str();
    write_file(out_path, text.data(), text.size());
}

} // namespace

// Dispatches on the first argument. Wrong usage returns 2; any exception is printed with the
// tool's name and returns 1; success returns 0.
int main(int argc, char** argv) {
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        // The description file is optional; without it, pack uses a default Description.
        if ((args.size() == 4 || args.size() == 5) && args[0] == "pack") {
            pack(args[1], args[2], args[3], args.size() == 5 ? read_description(args[4]) : Description{});
        } else if (args.size() == 3 && args[0] == "harness") {
            harness(args[1], args[2]);
        } else {
            std::fprintf(stderr, "usage: mips_mod_pack pack <elf> <mod id> <out.nvm> [<description>]\n"
                                 "       mips_mod_pack harness <cases> <out.c>\n");
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mips_mod_pack: %s\n", e.what());
        return 1;
    }
    return 0;
}
