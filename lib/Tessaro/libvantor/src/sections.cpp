/*
 * Maps game code addresses to translated functions. register_code_sections stores a table of code
 * sections, init_function_map sorts them by ROM address and builds the ROM map and the per-section
 * RAM address table, and register_loaded_sections enters the functions of each section that a
 * loaded ROM range covers into the address map that get_function reads. The sort must come before
 * any loaded-range lookup, which binary-searches by ROM address. Positions in the sorted table are
 * the section indices that the other lookups take.
 */
#include <vantor/sections.h>

#include <vantor/memory.h>
#include <vantor/translated_code.h>

#include <halvane/errors.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace vantor {

namespace {

using FunctionMap = std::unordered_map<uint32_t, MipsFunction*, AddressHash>;

// A struct copy, so its sections pointer still points at the caller's array, and the sort in
// init_function_map reorders that array.
CodeSectionTable g_table{};
FunctionMap g_functions;
FunctionMap g_extra_functions;
SectionRomMap g_rom_map;
const SectionRomMap g_original_rom_map;
// Indexed by section number (CodeSection::index), not by position. make_unique zero-fills it, and
// each entry holds the section's RAM address until a load replaces it with the load address.
std::unique_ptr<int32_t[]> g_section_addresses;
std::unordered_map<std::string, MipsFunction*> g_base_exports;
std::unordered_map<std::string, ModExportFunction*> g_base_exports_with_context;

std::span<CodeSection> code_sections() {
    if (g_table.sections == nullptr) {
        return {};
    }
    return {g_table.sections, static_cast<size_t>(g_table.num_code_sections)};
}

// Linear scan for an exact function start. An index past the table or an offset at or beyond the
// section's size returns null before scanning.
const CodeFunction* find_in_section(uint16_t section_index, uint32_t offset) {
    auto sections = code_sections();
    if (section_index >= sections.size()) {
        return nullptr;
    }
    const CodeSection& section = sections[section_index];
    if (offset >= section.size) {
        return nullptr;
    }
    for (uint64_t i = 0; i < section.num_funcs; i++) {
        if (section.funcs[i].offset == offset) {
            return &section.funcs[i];
        }
    }
    return nullptr;
}

} // namespace

void register_code_sections(const CodeSectionTable& table) {
    g_table = table;
}

// Rebuilding clears the loaded functions and the ROM map but leaves extra functions and exports in
// place.
void init_function_map() {
    g_functions.clear();
    g_rom_map.clear();
    g_section_addresses = std::make_unique<int32_t[]>(g_table.total_num_sections);
    auto sections = code_sections();
    // stable_sort keeps sections with equal ROM addresses in registered order; the ROM map then
    // keeps the last of them, because each later one overwrites the key.
    std::stable_sort(sections.begin(), sections.end(),
                     [](const CodeSection& a, const CodeSection& b) { return a.rom_addr < b.rom_addr; });
    for (size_t i = 0; i < sections.size(); i++) {
        if (sections[i].index < g_table.total_num_sections) {
            g_section_addresses[sections[i].index] = static_cast<int32_t>(sections[i].ram_addr);
        }
        g_rom_map[sections[i].rom_addr] = i;
    }
}

// Example: rom_start 0x1000, ram_addr 0x80100000 and a section at ROM 0x1400 give load address
// 0x80100400, so a function at offset 0x20 is entered at 0x80100420.
void register_loaded_sections(uint32_t rom_start, uint32_t ram_addr, uint32_t size) {
    auto sections = code_sections();
    const uint64_t rom_end = uint64_t(rom_start) + size;
    auto first = std::lower_bound(sections.begin(), sections.end(), rom_start,
                                  [](const CodeSection& s, uint32_t rom) { return s.rom_addr < rom; });
    // The run stops at the first section that reaches past the range's end; later sections are
    // skipped even if they would fit.
    auto last = std::find_if(first, sections.end(),
                             [&](const CodeSection& s) { return uint64_t(s.rom_addr) + s.size > rom_end; });
    for (auto it = first; it != last; ++it) {
        const uint32_t load_addr = ram_addr + (it->rom_addr - rom_start);
        for (uint64_t i = 0; i < it->num_funcs; i++) {
            g_functions[load_addr + it->funcs[i].offset] = it->funcs[i].func;
        }
        if (g_section_addresses && it->index < g_table.total_num_sections) {
            g_section_addresses[it->index] = static_cast<int32_t>(load_addr);
        }
    }
}

void put_function(uint32_t addr, MipsFunction* func) {
    g_functions[addr] = func;
}

MipsFunction* get_function_at_section_offset(uint16_t section_index, uint32_t offset) {
    if (const CodeFunction* f = find_in_section(section_index, offset)) {
        return f->func;
    }
    // The offset here is the full address given to register_extra_function.
    if (section_index == 0xFFFE && offset >= 0x8F000000u && offset <= 0x8FFFFFFFu) {
        auto it = g_extra_functions.find(offset);
        return it == g_extra_functions.end() ? nullptr : it->second;
    }
    return nullptr;
}

bool find_code_function(uint16_t section_index, uint32_t offset, CodeFunction& out) {
    if (const CodeFunction* f = find_in_section(section_index, offset)) {
        out = *f;
        return true;
    }
    return false;
}

// The ROM map gives a position in the sorted table, which is the index find_in_section expects. A
// vram below the section wraps to a large offset that fails the size check.
MipsFunction* get_function_by_rom_and_vram(uint32_t section_rom, uint32_t vram) {
    auto it = g_rom_map.find(section_rom);
    if (it == g_rom_map.end()) {
        return nullptr;
    }
    const CodeSection& section = code_sections()[it->second];
    return get_function_at_section_offset(static_cast<uint16_t>(it->second), vram - section.ram_addr);
}

// An out-of-range index ends the process instead of returning a value.
uint32_t get_code_section_ram(uint16_t section_index) {
    auto sections = code_sections();
    if (section_index >= sections.size()) {
        std::fprintf(stderr, "Code section index %u out of range\n", unsigned(section_index));
        Halvane::exit_with_status(__FILE__, __LINE__, __func__, 1);
    }
    return sections[section_index].ram_addr;
}

uint64_t get_code_section_number(uint16_t section_index) {
    auto sections = code_sections();
    if (section_index >= sections.size()) {
        std::fprintf(stderr, "Code section index %u out of range\n", unsigned(section_index));
        Halvane::exit_with_status(__FILE__, __LINE__, __func__, 1);
    }
    return sections[section_index].index;
}

size_t get_code_section_count() {
    return code_sections().size();
}

std::span<const RelocEntry> get_code_section_relocations(uint16_t section_index) {
    auto sections = code_sections();
    if (section_index >= sections.size() || sections[section_index].relocs == nullptr) {
        return {};
    }
    return {sections[section_index].relocs, static_cast<size_t>(sections[section_index].num_relocs)};
}

const SectionRomMap& get_section_rom_map() {
    return g_rom_map;
}

// Null before init_function_map; a later init_function_map replaces the array, so an earlier
// pointer must not be kept.
int32_t* get_section_address_table() {
    return g_section_addresses.get();
}

void register_extra_function(uint32_t addr, MipsFunction* func) {
    g_extra_functions[addr] = func;
}

size_t get_hookable_function_count() {
    return 0;
}

int64_t find_hookable_function(const std::string&) {
    return -1;
}

// emplace keeps the first function registered under a name and ignores later ones with the same
// name.
void register_base_export(const std::string& name, MipsFunction* func) {
    g_base_exports.emplace(name, func);
}

void register_base_export_with_context(const std::string& name, ModExportFunction* func) {
    g_base_exports_with_context.emplace(name, func);
}

MipsFunction* find_base_export(const std::string& name) {
    auto it = g_base_exports.find(name);
    return it == g_base_exports.end() ? nullptr : it->second;
}

ModExportFunction* find_base_export_with_context(const std::string& name) {
    auto it = g_base_exports_with_context.find(name);
    return it == g_base_exports_with_context.end() ? nullptr : it->second;
}

size_t get_base_event_count() {
    return 0;
}

bool find_base_event_index(const std::string&, size_t&) {
    return false;
}

int64_t get_original_section_vram(size_t) {
    return -1;
}

int64_t get_original_section_rom(size_t) {
    return -1;
}

MipsFunction* get_original_function(size_t, size_t) {
    return nullptr;
}

bool find_original_function(size_t, uint32_t, CodeFunction&) {
    return false;
}

bool get_original_function_record(size_t, size_t, CodeFunction&) {
    return false;
}

std::span<const RelocEntry> get_original_section_relocations(size_t) {
    return {};
}

const SectionRomMap& get_original_section_rom_map() {
    return g_original_rom_map;
}

std::span<const uint8_t> get_patch_data() {
    return {};
}

void copy_patch_data(uint8_t* rdram, uint32_t addr) {
    auto data = get_patch_data();
    copy_to_game(rdram, addr, data.data(), static_cast<uint32_t>(data.size()));
}

std::vector<std::pair<FunctionPosition, FunctionPosition>> map_original_to_code_functions() {
    return {};
}

// Maps each translated function pointer to its original position, skipping pairs whose section or
// entry lies outside the table.
BasePatchedMap get_base_patched_functions() {
    BasePatchedMap patched;
    auto sections = code_sections();
    for (const auto& [original, code] : map_original_to_code_functions()) {
        if (code.section < sections.size() && code.entry < sections[code.section].num_funcs) {
            patched.emplace(sections[code.section].funcs[code.entry].func, original);
        }
    }
    return patched;
}

} // namespace vantor

// An address that was never entered ends the process with a message instead of returning null, so
// callers can call the result directly.
extern "C" MipsFunction* get_function(uint32_t addr) {
    auto it = vantor::g_functions.find(addr);
    if (it == vantor::g_functions.end()) [[unlikely]] {
        std::fprintf(stderr, "Failed to find function at 0x%08X\n", addr);
        Halvane::exit_with_status(__FILE__, __LINE__, __func__, 1);
    }
    return it->second;
}
