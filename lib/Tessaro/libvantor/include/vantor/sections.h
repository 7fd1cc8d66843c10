#pragma once
// The game's code sections and the address-to-function lookup.
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <vantor/mips_context.h>

struct RelocEntry {
    uint32_t offset;
    uint32_t type;
    uint32_t target_section_offset;
    uint16_t target_section;
};

struct CodeFunction {
    MipsFunction* func;
    uint32_t offset;
    uint32_t rom_size; // 0 marks a runtime replacement of a library function
};

struct CodeSection {
    uint32_t rom_addr;
    uint32_t ram_addr;
    uint32_t size;
    CodeFunction* funcs;
    uint64_t num_funcs;
    RelocEntry* relocs;
    uint64_t num_relocs;
    uint64_t index;
};

struct CodeSectionTable {
    CodeSection* sections;
    uint64_t num_code_sections;
    uint64_t total_num_sections;
};

namespace vantor {

// Hash of a 32-bit key: 64-bit FNV-1a over its four bytes, lowest first.
struct AddressHash {
    size_t operator()(uint32_t key) const noexcept {
        uint64_t h = 0xCBF29CE484222325ull;
        for (int i = 0; i < 4; i++) {
            h ^= (key >> (8 * i)) & 0xFF;
            h *= 0x100000001B3ull;
        }
        return static_cast<size_t>(h);
    }
};

using SectionRomMap = std::unordered_map<uint32_t, size_t, AddressHash>;
using ModExportFunction = void(uint8_t* rdram, MipsContext* ctx, uint32_t mod_index);

void register_code_sections(const CodeSectionTable& table);
void init_function_map();
void register_loaded_sections(uint32_t rom_start, uint32_t ram_addr, uint32_t size);
void put_function(uint32_t addr, MipsFunction* func);

MipsFunction* get_function_at_section_offset(uint16_t section_index, uint32_t offset);
bool find_code_function(uint16_t section_index, uint32_t offset, CodeFunction& out);
MipsFunction* get_function_by_rom_and_vram(uint32_t section_rom, uint32_t vram);
uint32_t get_code_section_ram(uint16_t section_index);
// The section number (the entry of the section address table) of the code section at a
// position of the registered list.
uint64_t get_code_section_number(uint16_t section_index);
size_t get_code_section_count();
std::span<const RelocEntry> get_code_section_relocations(uint16_t section_index);
const SectionRomMap& get_section_rom_map();
int32_t* get_section_address_table();

// Extra functions for section index 0xFFFE, at N64 0x8F000000 to 0x8FFFFFFF.
void register_extra_function(uint32_t addr, MipsFunction* func);

size_t get_hookable_function_count();
int64_t find_hookable_function(const std::string& name);

void register_base_export(const std::string& name, MipsFunction* func);
void register_base_export_with_context(const std::string& name, ModExportFunction* func);
MipsFunction* find_base_export(const std::string& name);
ModExportFunction* find_base_export_with_context(const std::string& name);
// Events of the base program that mods listen to; this program declares none.
size_t get_base_event_count();
bool find_base_event_index(const std::string& name, size_t& index);

// Original (unpatched) sections; this program has none.
int64_t get_original_section_vram(size_t index);
int64_t get_original_section_rom(size_t index);
MipsFunction* get_original_function(size_t section_index, size_t function_index);
bool find_original_function(size_t section_index, uint32_t offset, CodeFunction& out);
bool get_original_function_record(size_t section_index, size_t function_index, CodeFunction& out);
std::span<const RelocEntry> get_original_section_relocations(size_t index);
const SectionRomMap& get_original_section_rom_map();
std::span<const uint8_t> get_patch_data();
void copy_patch_data(uint8_t* rdram, uint32_t addr);

struct FunctionPosition {
    size_t section;
    size_t entry;
    bool operator==(const FunctionPosition&) const = default;
};
std::vector<std::pair<FunctionPosition, FunctionPosition>> map_original_to_code_functions();

// Game functions that the program itself patched: the host function of each static
// function that also stands in the original-section table, with its position there.
using BasePatchedMap = std::unordered_map<MipsFunction*, FunctionPosition>;
BasePatchedMap get_base_patched_functions();

} // namespace vantor
