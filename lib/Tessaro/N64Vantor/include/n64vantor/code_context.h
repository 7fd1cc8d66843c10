#pragma once
// The description of one mod's MIPS code, read from its symbol file ("mod_syms.bin")
// together with its binary ("mod_binary.bin"): sections, functions with their
// instruction words, relocations, dependencies, imports, events, callbacks, exports,
// replacements and hooks.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace N64Vantor {

// Special target sections of relocations and symbols.
inline constexpr uint16_t kSectionEvent = 0xFFFC;  // an event of this mod
inline constexpr uint16_t kSectionImport = 0xFFFD; // a function imported from a dependency

// Target section codes of relocation records in a symbol file.
inline constexpr uint32_t kRelocTargetImport = 0xFFFFFFFE;
inline constexpr uint32_t kRelocTargetEvent = 0xFFFFFFFD;

struct ReferenceSection {
    uint32_t rom_addr = 0;
    uint32_t ram_addr = 0;
    uint32_t size = 0;
    bool relocatable = false;
};

struct ReferenceSymbol {
    uint16_t section_index = 0;
    uint32_t section_offset = 0;
};

struct SymbolReference {
    uint16_t section_index = 0;
    size_t symbol_index = 0;
};

struct Reloc {
    uint32_t address = 0; // RAM address of the relocated word
    uint32_t target_section_offset = 0;
    uint32_t symbol_index = 0; // import or event index for the special sections
    uint16_t target_section = 0;
    uint8_t type = 0;
    bool reference_symbol = false; // the target lies outside the mod's own sections
};

struct Section {
    uint32_t rom_addr = 0; // offset in the binary
    uint32_t ram_addr = 0;
    uint32_t size = 0;
    uint32_t bss_size = 0;
    std::vector<Reloc> relocs;
    std::string name;
    bool relocatable = false;
    bool fixed_address = false;
    bool globally_loaded = false;
    std::optional<uint32_t> gp_ram_addr; // tables are read through the GOT only when set
};

struct Function {
    uint32_t vram = 0;
    uint32_t rom = 0;
    std::vector<uint32_t> words; // little-endian words of the binary, unchanged
    std::string name;            // empty unless exported
    uint16_t section_index = 0;
    bool stubbed = false;
    std::map<int32_t, std::string> function_hooks; // instruction index to text line
};

struct ImportSymbol {
    std::string name;
    uint16_t section_index = kSectionImport;
    uint32_t section_offset = 0;
    bool is_function = true;
    size_t dependency_index = 0;
};

struct EventSymbol {
    std::string name;
    uint16_t section_index = kSectionEvent;
    uint32_t section_offset = 0;
    bool is_event = true;
};

struct DependencyEvent {
    size_t dependency_index = 0;
    std::string event_name;
};

struct Callback {
    size_t function_index = 0;
    size_t dependency_event_index = 0;
};

struct FunctionReplacement {
    uint32_t func_index = 0;
    uint32_t original_section_vrom = 0;
    uint32_t original_vram = 0;
    uint32_t flags = 0;
};

struct FunctionHook {
    uint32_t func_index = 0;
    uint32_t original_section_vrom = 0;
    uint32_t original_vram = 0;
    uint32_t flags = 0; // bit 0: at the function's return
};

inline constexpr uint32_t kHookAtReturn = 1;

struct CodeContext {
    CodeContext();

    std::vector<ReferenceSection> reference_sections;
    std::vector<ReferenceSymbol> reference_symbols;
    std::unordered_map<std::string, SymbolReference> symbols_by_name;
    bool keep_reference_relocations = false;
    std::vector<Section> sections;
    std::vector<Function> functions;
    std::unordered_map<uint32_t, std::vector<size_t>> functions_by_vram;
    std::unordered_map<uint16_t, uint16_t> section_remap;
    std::vector<uint8_t> rom;
    bool skip_validating_reference_symbols = true;
    bool use_lookup_for_all_function_calls = false;

    std::vector<std::string> dependencies;
    std::unordered_map<std::string, size_t> dependencies_by_name;
    std::vector<ImportSymbol> import_symbols;
    std::vector<DependencyEvent> dependency_events;
    std::vector<std::unordered_map<std::string, size_t>> dependency_events_by_name;
    std::vector<std::unordered_map<std::string, size_t>> dependency_imports_by_name;
    std::vector<FunctionReplacement> replacements;
    std::vector<uint32_t> exported_funcs;
    std::vector<Callback> callbacks;
    std::vector<EventSymbol> event_symbols;
    std::vector<FunctionHook> hooks;
    bool trace_mode = false;

    // False, and no change, when the id is already present.
    bool add_dependency(const std::string& id);
    void add_import_symbol(const std::string& name, size_t dependency_index);
    // False when the dependency index is out of range; a repeated name gives the
    // index of the existing event.
    bool add_dependency_event(const std::string& name, size_t dependency_index, size_t& dependency_event_index);
    bool add_callback(size_t dependency_event_index, size_t function_index);
    void add_event_symbol(const std::string& name);
};

enum class ModSymbolsError : uint32_t {
    Good = 0,
    NotASymbolFile = 1,
    UnknownSymbolFileVersion = 2,
    CorruptSymbolFile = 3,
    FunctionOutOfBounds = 4,
};

// The index of the game code section at a ROM address, if there is one.
using SectionVromLookup = std::function<std::optional<size_t>(uint32_t vrom)>;

// Reads a symbol file and the binary it describes into `context_out`, which is reset
// first and left reset on every failure. `sections_by_vrom` gives the index of the
// game code section at a ROM address.
ModSymbolsError parse_mod_symbols(std::span<const char> data, std::span<const uint8_t> binary,
                                  const SectionVromLookup& sections_by_vrom, CodeContext& context_out);

// The tables of a symbol file whose magic and version were checked. Prints the reason
// of a failure (at most one line) to standard output. Without the binary the functions'
// words stay empty, and a function must lie within its section.
bool parse_mod_symbol_tables(std::span<const char> data, const SectionVromLookup& sections_by_vrom,
                             CodeContext& context_out);

// A lookup over a map from ROM address to section index (the runtime's section map).
template <typename Map> SectionVromLookup section_lookup(const Map& sections_by_vrom) {
    return [&sections_by_vrom](uint32_t vrom) -> std::optional<size_t> {
        auto it = sections_by_vrom.find(vrom);
        if (it == sections_by_vrom.end()) {
            return std::nullopt;
        }
        return static_cast<size_t>(it->second);
    };
}

// The same with such a map.
template <typename Map>
requires requires(const Map& map, uint32_t vrom) {
    map.find(vrom)->second;
}
ModSymbolsError parse_mod_symbols(std::span<const char> data, std::span<const uint8_t> binary,
                                  const Map& sections_by_vrom, CodeContext& context_out) {
    return parse_mod_symbols(data, binary, section_lookup(sections_by_vrom), context_out);
}

} // namespace N64Vantor
