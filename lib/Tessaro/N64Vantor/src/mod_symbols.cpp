// Reading of mod symbol files into a CodeContext.
//
// Every count and offset of the file is untrusted: nothing is allocated or read before
// the bytes it needs are known to be in the file.
#include <n64vantor/code_context.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace N64Vantor {

CodeContext::CodeContext() = default;

// Adds the id only when it is new and returns false for a repeat; the new id's index is the size
// of `dependencies` before the push, and the two per-dependency tables grow with it so that index
// stays valid in all four containers.
bool CodeContext::add_dependency(const std::string& id) {
    if (dependencies_by_name.contains(id)) {
        return false;
    }
    dependencies_by_name.emplace(id, dependencies.size());
    dependencies.push_back(id);
    dependency_events_by_name.emplace_back();
    dependency_imports_by_name.emplace_back();
    return true;
}

void CodeContext::add_import_symbol(const std::string& name, size_t dependency_index) {
    // The caller must pass an index below `dependencies.size()`. A second import of the same name
    // under the same dependency points the name map at the newer symbol, while both entries stay
    // in `import_symbols`.
    dependency_imports_by_name[dependency_index][name] = import_symbols.size();
    import_symbols.push_back(ImportSymbol{name, kSectionImport, 0, true, dependency_index});
}

// Fails only when `dependency_index` is out of range, which includes the `kNone` passed for
// records of unknown dependencies. A name already known for that dependency returns its existing
// index instead of adding a second event, so repeated records share one index.
bool CodeContext::add_dependency_event(const std::string& name, size_t dependency_index,
                                       size_t& dependency_event_index) {
    if (dependency_index >= dependencies.size()) {
        return false;
    }
    auto& events = dependency_events_by_name[dependency_index];
    if (auto it = events.find(name); it != events.end()) {
        dependency_event_index = it->second;
        return true;
    }
    dependency_event_index = dependency_events.size();
    dependency_events.push_back(DependencyEvent{dependency_index, name});
    events.emplace(name, dependency_event_index);
    return true;
}

bool CodeContext::add_callback(size_t dependency_event_index, size_t function_index) {
    callbacks.push_back(Callback{function_index, dependency_event_index});
    return true;
}

void CodeContext::add_event_symbol(const std::string& name) {
    // A repeated event name makes `symbols_by_name` point at the newest entry, while every entry
    // stays in `event_symbols`.
    symbols_by_name[name] = SymbolReference{kSectionEvent, event_symbols.size()};
    event_symbols.push_back(EventSymbol{name, kSectionEvent, 0, true});
}

namespace {

// The translator walks relocations by address alongside the instructions: a file that
// lists them in another order keeps relocations of equal address in file order.
void sort_relocs(std::vector<Reloc>& relocs) {
    // std::sort is not stable, so the fallback below sorts indices and breaks address ties by
    // original position. For example, addresses [8, 4, 8] give the order [1, 0, 2], and the two
    // relocations at 8 keep their file order.
    auto by_address = [](const Reloc& a, const Reloc& b) { return a.address < b.address; };
    // An already sorted list, the usual case, is left alone and nothing is copied.
    if (std::is_sorted(relocs.begin(), relocs.end(), by_address)) {
        return;
    }
    std::vector<size_t> order(relocs.size());
    for (size_t i = 0; i < order.size(); i++) {
        order[i] = i;
    }
    std::sort(order.begin(), order.end(), [&relocs](size_t a, size_t b) {
        return relocs[a].address < relocs[b].address || (relocs[a].address == relocs[b].address && a < b);
    });
    std::vector<Reloc> sorted;
    sorted.reserve(relocs.size());
    for (size_t i : order) {
        sorted.push_back(relocs[i]);
    }
    relocs.swap(sorted);
}

constexpr char kMagic[8] = {'N', '6', '4', 'V', 'S', 'Y', 'M', 'S'};
// Eight magic bytes, a 4-byte version and ten 4-byte counts: 8 + 4 + 40 = 52.
constexpr size_t kHeaderSize = 52;
// Seven 4-byte fields: flags, rom, ram, size, bss size, function count and relocation count.
constexpr size_t kSectionHeaderSize = 28;
constexpr size_t kFuncSize = 8;
constexpr size_t kRelocSize = 16;
constexpr size_t kDependencySize = 12;
constexpr size_t kImportSize = 12;
constexpr size_t kDependencyEventSize = 12;
constexpr size_t kReplacementSize = 16;
constexpr size_t kExportSize = 12;
constexpr size_t kCallbackSize = 8;
constexpr size_t kEventSize = 8;
constexpr size_t kHookSize = 16;
// Marks a record that has no resolved index, as in `event_of_record_`.
constexpr size_t kNone = std::numeric_limits<size_t>::max();

// The caller must already know that `pos + 4` bytes exist; nothing is checked here.
uint32_t read_u32(std::span<const char> data, size_t pos) {
    uint32_t value;
    std::memcpy(&value, data.data() + pos, 4);
    return value; // the file is little-endian, like the host
}

// Holds the ten counts read from offsets 12 to 48, in field order; each one sizes a table after
// the string data.
struct Header {
    uint32_t num_sections;
    uint32_t num_dependencies;
    uint32_t num_imports;
    uint32_t num_dependency_events;
    uint32_t num_replacements;
    uint32_t num_exports;
    uint32_t num_callbacks;
    uint32_t num_events;
    uint32_t num_hooks;
    uint32_t string_data_size;
};

// A forward-only cursor over the file. `pos_` starts after the string data and only advances after
// `fits` has confirmed that the bytes exist, so it never passes `data_.size()`.
class Reader {
public:
    Reader(std::span<const char> data, size_t pos) : data_(data), pos_(pos) {}

    // True when `count` records of `size` bytes remain; computed without wrapping.
    bool fits(uint64_t count, uint64_t size) const { return count * size <= data_.size() - pos_; }
    // Offsets are relative to the cursor, so a record's fields are read before `advance` moves
    // past it.
    uint32_t u32(size_t offset) const { return read_u32(data_, pos_ + offset); }
    void advance(size_t bytes) { pos_ += bytes; }
    size_t pos() const { return pos_; }

private:
    std::span<const char> data_;
    size_t pos_;
};

// Reads the tables in file order through one shared cursor. It fills `context_` and records how
// file record positions map to the deduplicated dependency and event indices that later tables
// need.
class TableParser {
public:
    // With a binary size, instruction words are allocated only for functions that lie
    // inside the binary; the others are counted in `out_of_bounds`. Without one there are
    // no words to hold: functions keep empty words (the file alone cannot back a size), and
    // a function reaching past the end of its own section is refused.
    TableParser(std::span<const char> data, const Header& header, const SectionVromLookup& sections_by_vrom,
                CodeContext& context, const uint64_t* binary_size)
        : data_(data), header_(header), sections_by_vrom_(sections_by_vrom), context_(context),
          binary_size_(binary_size), strings_(data.subspan(kHeaderSize, header.string_data_size)),
          reader_(data, kHeaderSize + header.string_data_size) {}

    bool parse() {
        // The order is required. `sections` sizes the context tables and creates the functions
        // that exports and callbacks are checked against, `dependencies` fills the map that
        // imports and dependency events use, and dependency events fill the map that callbacks
        // use. The final comparison refuses trailing bytes.
        return counts_fit() && sections() && dependencies() && imports() && dependency_events() && replacements() &&
               exports() && callbacks() && events() && hooks() && reader_.pos() == data_.size();
    }

private:
    // Every table needs at least its fixed records: a header whose counts cannot fit in
    // the file is refused before anything is sized from them. The message is the one of
    // the first table that cannot be read.
    bool counts_fit() const {
        // Only the fixed record size of each table is summed. The per-section functions and
        // relocations vary in number and are checked in `sections`.
        struct Table {
            uint64_t count;
            uint64_t size;
            const char* message;
        };
        // The sections entry has no message, so a header whose sections cannot fit fails without
        // printing.
        const Table tables[] = {
            {header_.num_sections, kSectionHeaderSize, nullptr},
            {header_.num_dependencies, kDependencySize, "Failed to read dependencies (count: %zu)\n"},
            {header_.num_imports, kImportSize, "Failed to read imports (count: %zu)\n"},
            {header_.num_dependency_events, kDependencyEventSize, "Failed to read dependency events (count: %zu)\n"},
            {header_.num_replacements, kReplacementSize, "Failed to read replacements (count: %zu)\n"},
            {header_.num_exports, kExportSize, "Failed to read exports (count: %zu)\n"},
            {header_.num_callbacks, kCallbackSize, "Failed to read callbacks (count: %zu)\n"},
            {header_.num_events, kEventSize, "Failed to read events (count: %zu)\n"},
            {header_.num_hooks, kHookSize, "Failed to read hooks (count: %zu)\n"},
        };
        // The sum starts after the header and string data. For example, with a 100-byte file, the
        // cursor at 60 and no sections, 4 dependencies reach 60 + 48 = 108 > 100, so the
        // dependency message is printed.
        uint64_t end = reader_.pos();
        for (const Table& table : tables) {
            // Each count is at most 2^32 - 1 and each size at most 28, so the 64-bit sum cannot
            // wrap over nine tables.
            end += table.count * table.size;
            if (end > data_.size()) {
                if (table.message) {
                    std::printf(table.message, static_cast<size_t>(table.count));
                }
                return false;
            }
        }
        return true;
    }

    // Names are byte ranges of the string data, not NUL-terminated. The sum is widened to 64 bits
    // so a large start cannot wrap, and a zero size gives an empty name.
    bool name(uint32_t start, uint32_t size, std::string& out) const {
        if (uint64_t(start) + size > strings_.size()) {
            return false;
        }
        out.assign(strings_.data() + start, size);
        return true;
    }

    bool sections() {
        const size_t num_sections = header_.num_sections;
        // `exported_funcs` and `replacements` are resized because they are filled by index, while
        // the others are only reserved because the `add_*` methods append to them. `counts_fit`
        // has already bounded every count by the file size.
        context_.sections.resize(num_sections);
        context_.exported_funcs.resize(header_.num_exports);
        context_.replacements.resize(header_.num_replacements);
        context_.dependencies.reserve(header_.num_dependencies);
        context_.dependencies_by_name.reserve(header_.num_dependencies);
        context_.import_symbols.reserve(header_.num_imports);
        context_.dependency_events.reserve(header_.num_dependency_events);
        context_.callbacks.reserve(header_.num_callbacks);
        context_.event_symbols.reserve(header_.num_events);
        context_.hooks.reserve(header_.num_hooks);

        for (size_t s = 0; s < num_sections; s++) {
            if (!reader_.fits(1, kSectionHeaderSize)) {
                return false;
            }
            // Bit 0 marks a fixed address and bit 1 global loading; the two checks below accept
            // only both bits set or both clear.
            const uint32_t flags = reader_.u32(0);
            // The reference stays valid because `sections` was sized once before the loop.
            Section& section = context_.sections[s];
            section.rom_addr = reader_.u32(4);
            section.ram_addr = reader_.u32(8);
            section.size = reader_.u32(12);
            section.bss_size = reader_.u32(16);
            const uint32_t num_funcs = reader_.u32(20);
            const uint32_t num_relocs = reader_.u32(24);
            section.name = "mod_section_" + std::to_string(s);
            section.relocatable = true;
            section.fixed_address = (flags & 1) != 0;
            section.globally_loaded = (flags & 2) != 0;
            reader_.advance(kSectionHeaderSize);

            if (section.fixed_address && !section.globally_loaded) {
                std::printf("Fixed address sections that aren't globally loaded aren't currently supported\n");
                return false;
            }
            if (section.globally_loaded && !section.fixed_address) {
                std::printf("A globally loaded section must have a fixed address\n");
                return false;
            }
            if (!reader_.fits(num_funcs, kFuncSize)) {
                std::printf("Failed to read funcs (count: %d)\n", static_cast<int>(num_funcs));
                return false;
            }
            // Relocations follow the function records, so both are checked together against what
            // remains before either loop reads them.
            if (uint64_t(num_funcs) * kFuncSize + uint64_t(num_relocs) * kRelocSize > data_.size() - reader_.pos()) {
                std::printf("Failed to read relocs (count: %d)\n", static_cast<int>(num_relocs));
                return false;
            }

            // Functions from all sections share one vector; `first_func` is where this section's
            // functions begin in it.
            const size_t first_func = context_.functions.size();
            context_.functions.resize(first_func + num_funcs);
            for (size_t k = 0; k < num_funcs; k++) {
                const uint32_t offset = reader_.u32(0);
                const uint32_t size = reader_.u32(4);
                reader_.advance(kFuncSize);
                // The rom address is the section's rom plus the function's offset in it. It is the
                // file position later copied from the binary, so it must be word-aligned.
                const uint32_t rom = section.rom_addr + offset;
                if (rom % 4 != 0) {
                    std::printf("Function %zu in section %zu file offset is not a multiple of 4\n", k, s);
                    return false;
                }
                if (size % 4 != 0) {
                    std::printf("Function %zu in section %zu size is not a multiple of 4\n", k, s);
                    return false;
                }
                // This check runs only when no binary size is given; with one, the binary bound
                // below applies instead.
                if (!binary_size_ && uint64_t(offset) + size > section.size) {
                    std::printf("Function %zu in section %zu extends past the end of its section\n", k, s);
                    return false;
                }
                Function& func = context_.functions[first_func + k];
                func.vram = section.ram_addr + offset;
                func.rom = rom;
                // For example, a rom of 0x100 and a size of 0x20 against a binary of 0x110 bytes
                // reaches 0x120, which is counted and gets no words. The whole parse is refused
                // later, but only after all tables have been checked.
                if (binary_size_ && uint64_t(rom) + size > *binary_size_) {
                    out_of_bounds_++;
                } else if (binary_size_) {
                    func.words.resize(size / 4);
                }
                func.section_index = static_cast<uint16_t>(s);
                // Several functions may share a vram, so each address maps to a list of indices
                // into `functions`.
                context_.functions_by_vram[func.vram].push_back(first_func + k);
            }

            section.relocs.resize(num_relocs);
            for (size_t r = 0; r < num_relocs; r++) {
                const uint32_t offset = reader_.u32(0);
                const uint32_t type = reader_.u32(4);
                const uint32_t target = reader_.u32(8);
                const uint32_t code = reader_.u32(12);
                reader_.advance(kRelocSize);
                Reloc& reloc = section.relocs[r];
                reloc.address = section.ram_addr + offset;
                reloc.type = static_cast<uint8_t>(type);
                // The code picks the target kind: the import and event markers, a value below
                // 0x80000000 that is resolved as an original section's vrom, or otherwise a local
                // section index in the low 16 bits. For example, 0x80000002 names local section 2,
                // which needs at least three sections.
                if (code == kRelocTargetImport) {
                    reloc.reference_symbol = true;
                    reloc.target_section = kSectionImport;
                    reloc.symbol_index = target;
                    reloc.target_section_offset = 0;
                } else if (code == kRelocTargetEvent) {
                    reloc.reference_symbol = true;
                    reloc.target_section = kSectionEvent;
                    reloc.symbol_index = target;
                    reloc.target_section_offset = 0;
                } else if (code < 0x80000000u) {
                    const std::optional<size_t> game_section = sections_by_vrom_(code);
                    if (!game_section) {
                        std::printf("Reloc %zu in section %zu has a target section vrom (%08X) that doesn't match "
                                    "any original section\n",
                                    r, s, code);
                        return false;
                    }
                    reloc.reference_symbol = true;
                    reloc.target_section = static_cast<uint16_t>(*game_section);
                    // For a game-section target, `target` is an offset into that section, not a
                    // symbol index.
                    reloc.target_section_offset = target;
                    reloc.symbol_index = 0;
                } else {
                    const uint32_t local = code & 0xFFFF;
                    // The check uses the header count, so a relocation may point at a section that
                    // is read later in the loop.
                    if (local >= num_sections) {
                        std::printf("Reloc %zu in section %zu references local section %u, but only %zu exist\n", r, s,
                                    local, num_sections);
                        return false;
                    }
                    reloc.reference_symbol = false;
                    reloc.target_section = static_cast<uint16_t>(local);
                    reloc.target_section_offset = target;
                    reloc.symbol_index = 0;
                }
            }
            // Sorting happens per section, after all of its relocations have been read.
            sort_relocs(section.relocs);
        }
        return true;
    }

    // A repeated dependency id is kept once; each record is mapped to the index its id
    // really has, so later records that name it by position reach the right one.
    bool dependencies() {
        const size_t count = header_.num_dependencies;
        if (!reader_.fits(count, kDependencySize)) {
            std::printf("Failed to read dependencies (count: %zu)\n", count);
            return false;
        }
        // One entry per file record. For example, ids "a", "b", "a" give [0, 1, 0].
        dependency_of_record_.resize(count);
        for (size_t d = 0; d < count; d++) {
            // The first four bytes of each dependency record are not read here.
            const uint32_t start = reader_.u32(4);
            const uint32_t size = reader_.u32(8);
            reader_.advance(kDependencySize);
            std::string id;
            if (!name(start, size, id)) {
                std::printf("Dependency %zu has a name start of %u and size of %u, which extend beyond the string "
                            "data's total size of %zu\n",
                            d, start, size, strings_.size());
                return false;
            }
            context_.add_dependency(id);
            // `at` is used because `add_dependency` returns false for a repeat but leaves the id
            // mapped to its first index.
            dependency_of_record_[d] = context_.dependencies_by_name.at(id);
        }
        return true;
    }

    bool imports() {
        const size_t count = header_.num_imports;
        if (!reader_.fits(count, kImportSize)) {
            std::printf("Failed to read imports (count: %zu)\n", count);
            return false;
        }
        for (size_t i = 0; i < count; i++) {
            const uint32_t start = reader_.u32(0);
            const uint32_t size = reader_.u32(4);
            const uint32_t dependency = reader_.u32(8);
            reader_.advance(kImportSize);
            std::string import_name;
            if (!name(start, size, import_name)) {
                std::printf("Import %zu has a name start of %u and size of %u, which extend beyond the string "
                            "data's total size of %zu\n",
                            i, start, size, strings_.size());
                return false;
            }
            // The dependency is checked against the record count and then translated, because
            // imports name dependencies by record position.
            if (dependency >= header_.num_dependencies) {
                std::printf("Import %zu belongs to dependency %u, but only %zu dependencies were specified\n", i,
                            dependency, size_t(header_.num_dependencies));
                return false;
            }
            context_.add_import_symbol(import_name, dependency_of_record_[dependency]);
        }
        return true;
    }

    bool dependency_events() {
        const size_t count = header_.num_dependency_events;
        if (!reader_.fits(count, kDependencyEventSize)) {
            std::printf("Failed to read dependency events (count: %zu)\n", count);
            return false;
        }
        // Starts at `kNone` for every record; only records whose event was added or found get an
        // index.
        event_of_record_.assign(count, kNone);
        for (size_t e = 0; e < count; e++) {
            const uint32_t start = reader_.u32(0);
            const uint32_t size = reader_.u32(4);
            const uint32_t dependency = reader_.u32(8);
            reader_.advance(kDependencyEventSize);
            std::string event_name;
            if (!name(start, size, event_name)) {
                std::printf("Dependency event %zu has a name start of %u and size of %u, which extend beyond the "
                            "string data's total size of %zu\n",
                            e, start, size, strings_.size());
                return false;
            }
            // A record of a dependency that does not exist adds nothing; callbacks that
            // name it are refused below.
            const size_t real_dependency =
                dependency < dependency_of_record_.size() ? dependency_of_record_[dependency] : kNone;
            size_t index;
            // A false return means the dependency record did not resolve, so `index` is not read
            // and the record stays `kNone`.
            if (context_.add_dependency_event(event_name, real_dependency, index)) {
                event_of_record_[e] = index;
            }
        }
        return true;
    }

    bool replacements() {
        const size_t count = header_.num_replacements;
        if (!reader_.fits(count, kReplacementSize)) {
            std::printf("Failed to read replacements (count: %zu)\n", count);
            return false;
        }
        for (size_t i = 0; i < count; i++) {
            // The four words are passed in file order into the slot sized in `sections`.
            context_.replacements[i] =
                FunctionReplacement{reader_.u32(0), reader_.u32(4), reader_.u32(8), reader_.u32(12)};
            reader_.advance(kReplacementSize);
        }
        return true;
    }

    bool exports() {
        const size_t count = header_.num_exports;
        if (!reader_.fits(count, kExportSize)) {
            std::printf("Failed to read exports (count: %zu)\n", count);
            return false;
        }
        for (size_t e = 0; e < count; e++) {
            const uint32_t func_index = reader_.u32(0);
            const uint32_t start = reader_.u32(4);
            const uint32_t size = reader_.u32(8);
            reader_.advance(kExportSize);
            // Any function from any section can be exported, since `functions` holds every
            // section's functions.
            if (func_index >= context_.functions.size()) {
                std::printf("Export %zu has a function index of %u, but the symbol file only has %zu functions\n", e,
                            func_index, context_.functions.size());
                return false;
            }
            std::string export_name;
            if (!name(start, size, export_name)) {
                std::printf("Export %zu has a name start of %u and size of %u, which extend beyond the string "
                            "data's total size of %zu\n",
                            e, start, size, strings_.size());
                return false;
            }
            Function& func = context_.functions[func_index];
            // A non-empty name means an earlier export already named this function.
            if (!func.name.empty()) {
                std::printf("Function %u is exported twice (%s and %s)\n", func_index, func.name.c_str(),
                            export_name.c_str());
                return false;
            }
            // Slot `e` of the vector sized from the header count, so the slots follow file order.
            context_.exported_funcs[e] = func_index;
            func.name = std::move(export_name);
        }
        return true;
    }

    bool callbacks() {
        const size_t count = header_.num_callbacks;
        if (!reader_.fits(count, kCallbackSize)) {
            std::printf("Failed to read callbacks (count: %zu)\n", count);
            return false;
        }
        for (size_t c = 0; c < count; c++) {
            const uint32_t event = reader_.u32(0);
            const uint32_t func_index = reader_.u32(4);
            reader_.advance(kCallbackSize);
            // The bound is the record count, which is also the size of `event_of_record_`, so the
            // lookup below stays in range.
            if (event >= header_.num_dependency_events) {
                std::printf("Callback %zu is connected to dependency event %u, but only %zu dependency events were "
                            "specified\n",
                            c, event, size_t(header_.num_dependency_events));
                return false;
            }
            if (func_index >= context_.functions.size()) {
                std::printf("Callback %zu uses function %u, but only %zu functions were specified\n", c, func_index,
                            context_.functions.size());
                return false;
            }
            // Repeated dependency events share one index; a record that added nothing
            // (its dependency does not exist) has none.
            const size_t real_event = event_of_record_[event];
            if (real_event == kNone) {
                std::printf("Callback %zu is connected to dependency event %u, but only %zu dependency events were "
                            "specified\n",
                            c, event, context_.dependency_events.size());
                return false;
            }
            // A false return is reported with the callback's record number.
            if (!context_.add_callback(real_event, func_index)) {
                std::printf("Failed to add callback %zu\n", c);
                return false;
            }
        }
        return true;
    }

    bool events() {
        const size_t count = header_.num_events;
        if (!reader_.fits(count, kEventSize)) {
            std::printf("Failed to read events (count: %zu)\n", count);
            return false;
        }
        for (size_t e = 0; e < count; e++) {
            const uint32_t start = reader_.u32(0);
            const uint32_t size = reader_.u32(4);
            reader_.advance(kEventSize);
            std::string event_name;
            if (!name(start, size, event_name)) {
                std::printf("Event %zu has a name start of %u and size of %u, which extend beyond the string data's "
                            "total size of %zu\n",
                            e, start, size, strings_.size());
                return false;
            }
            // Events take no dependency index; they are global to this file.
            context_.add_event_symbol(event_name);
        }
        return true;
    }

    bool hooks() {
        const size_t count = header_.num_hooks;
        if (!reader_.fits(count, kHookSize)) {
            std::printf("Failed to read hooks (count: %zu)\n", count);
            return false;
        }
        for (size_t h = 0; h < count; h++) {
            // Appended in file order into the space reserved in `sections`.
            context_.hooks.push_back(FunctionHook{reader_.u32(0), reader_.u32(4), reader_.u32(8), reader_.u32(12)});
            reader_.advance(kHookSize);
        }
        return true;
    }

public:
    // Counts functions whose rom range passed the end of the binary; it is read by `parse_tables`
    // after `parse`.
    size_t out_of_bounds_ = 0;

private:
    std::span<const char> data_;
    const Header& header_;
    const SectionVromLookup& sections_by_vrom_;
    CodeContext& context_;
    const uint64_t* binary_size_;
    std::span<const char> strings_;
    Reader reader_;
    // Maps each dependency record position to its deduplicated index in the context.
    std::vector<size_t> dependency_of_record_;
    // Maps each dependency event record position to its deduplicated event index, or to `kNone`.
    std::vector<size_t> event_of_record_;
};

// Reads the header and drives `TableParser`. The magic and version at offsets 0 to 11 are not
// checked here; `parse_mod_symbols` checks them.
bool parse_tables(std::span<const char> data, const SectionVromLookup& sections_by_vrom, CodeContext& context_out,
                  const uint64_t* binary_size, size_t& out_of_bounds) {
    if (data.size() < kHeaderSize) {
        return false;
    }
    Header header;
    header.num_sections = read_u32(data, 12);
    header.num_dependencies = read_u32(data, 16);
    header.num_imports = read_u32(data, 20);
    header.num_dependency_events = read_u32(data, 24);
    header.num_replacements = read_u32(data, 28);
    header.num_exports = read_u32(data, 32);
    header.num_callbacks = read_u32(data, 36);
    header.num_events = read_u32(data, 40);
    header.num_hooks = read_u32(data, 44);
    header.string_data_size = read_u32(data, 48);
    // A string data size that is not a multiple of 4 is refused before anything is read from it.
    if (header.string_data_size % 4 != 0) {
        std::printf("String data size of %zu is not a multiple of 4\n", size_t(header.string_data_size));
        return false;
    }
    // The sum is widened so a string size near 2^32 cannot wrap. It also keeps the reader's start
    // within the file, which `Reader::fits` depends on.
    if (data.size() < kHeaderSize + uint64_t(header.string_data_size)) {
        return false;
    }
    TableParser parser(data, header, sections_by_vrom, context_out, binary_size);
    const bool parsed = parser.parse();
    // Copied whether or not parsing succeeded; callers decide what it means.
    out_of_bounds = parser.out_of_bounds_;
    return parsed;
}

} // namespace

// With no binary, functions have no words, each must fit inside its section, and the out-of-bounds
// count stays zero. Unlike `parse_mod_symbols`, this does not clear `context_out` or check the
// magic and version.
bool parse_mod_symbol_tables(std::span<const char> data, const SectionVromLookup& sections_by_vrom,
                             CodeContext& context_out) {
    size_t out_of_bounds = 0;
    return parse_tables(data, sections_by_vrom, context_out, nullptr, out_of_bounds);
}

ModSymbolsError parse_mod_symbols(std::span<const char> data, std::span<const uint8_t> binary,
                                  const SectionVromLookup& sections_by_vrom, CodeContext& context_out) {
    // Cleared first so that no earlier content mixes with the new tables.
    context_out = CodeContext{};
    // Twelve bytes cover the eight-byte magic and the version word that is read next.
    if (data.size() < 12 || std::memcmp(data.data(), kMagic, sizeof(kMagic)) != 0) {
        return ModSymbolsError::NotASymbolFile;
    }
    if (read_u32(data, 8) != 1) {
        return ModSymbolsError::UnknownSymbolFileVersion;
    }
    // Function sizes are checked against the binary before their words are allocated.
    const uint64_t binary_size = binary.size();
    size_t out_of_bounds = 0;
    // Any table failure discards the partial context that has already been filled.
    if (!parse_tables(data, sections_by_vrom, context_out, &binary_size, out_of_bounds)) {
        context_out = CodeContext{};
        return ModSymbolsError::CorruptSymbolFile;
    }
    // Checked only after every table has parsed, so a corrupt file is reported as corrupt even if
    // it also has out-of-range functions.
    if (out_of_bounds != 0) {
        context_out = CodeContext{};
        return ModSymbolsError::FunctionOutOfBounds;
    }
    // Only functions given words are filled; their rom range was checked against the binary size
    // before the words were allocated, so each copy stays inside the binary.
    for (Function& func : context_out.functions) {
        if (func.words.empty()) {
            continue;
        }
        std::memcpy(func.words.data(), binary.data() + func.rom, 4 * func.words.size());
    }
    return ModSymbolsError::Good;
}

} // namespace N64Vantor
