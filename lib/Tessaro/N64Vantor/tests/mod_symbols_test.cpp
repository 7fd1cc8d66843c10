// Reading mod symbol files: a complete file, then one row per malformed or unusual file
// with the result and the exact message printed.
#include <n64vantor/code_context.h>

#include "syms_builder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <unordered_map>

// The largest single allocation made since the last reset: hostile counts must not
// reach the allocator.
namespace {
// The replaced operator new below raises this on every allocation, and tests reset it to 0 right
// before a parse. Afterwards it holds the biggest single request made during the parse, which
// tests keep under 1 MiB.
std::atomic<size_t> g_largest_allocation{0};
}

// Replaces the global single-object operator new; the default array form forwards to it, so vector
// and string buffers are counted too.
void* operator new(size_t size) {
    size_t seen = g_largest_allocation.load();
    // compare_exchange_weak reloads seen when it fails, so the loop retries only while size is
    // still larger than the recorded value. A larger value stored concurrently ends the loop
    // without lowering the maximum, and spurious failures just go round again.
    while (size > seen && !g_largest_allocation.compare_exchange_weak(seen, size)) {
    }
    // malloc(0) may return null, which here would look like exhaustion, so a zero-byte request
    // asks for one byte and new still returns a non-null pointer.
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
// The replacement pair is malloc and free; the compiler cannot see that through inlining.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    // Memory comes from malloc in the replaced new, so it goes back through free.
    std::free(p);
}
// The sized form ignores the size, since free needs only the pointer.
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

namespace {

using namespace N64Vantor;
using n64vantor_test::SymsFile;
using n64vantor_test::SymsSection;

// Game sections keyed by ROM address. A reloc target code that is not local, import or event is
// looked up here, so 0x20000 resolves to section 7 and an unlisted address such as 0x1234 is
// refused.
const std::unordered_map<uint32_t, size_t> kGameSections = {{0x1000, 0}, {0x20000, 7}};

// Serialises the file with its current overrides, then parses it against kGameSections into
// context.
ModSymbolsError parse(const SymsFile& file, const std::vector<uint8_t>& binary, CodeContext& context) {
    const std::vector<char> bytes = file.bytes();
    return parse_mod_symbols(bytes, binary, kGameSections, context);
}

// One section with two functions at 0x80400000, a 16-byte binary.
SymsFile two_functions() {
    SymsFile file;
    SymsSection section;
    section.rom = 0;
    section.ram = 0x80400000;
    section.size = 16;
    // With rom 0, the function offsets are also offsets into the binary: the second function
    // covers bytes 8 to 15, so a binary of 15 bytes puts it out of bounds.
    section.funcs = {{0, 8}, {8, 8}};
    file.sections.push_back(section);
    return file;
}

TEST(ModSymbols, ACompleteFileFillsEveryTable) {
    SymsFile file;
    SymsSection text;
    // Value 3 sets both flag bits; the rows below show 1 alone and 2 alone are refused, and this
    // section comes back relocatable, fixed and globally loaded.
    text.flags = 3;
    text.rom = 0;
    text.ram = 0x80400000;
    text.size = 0x10;
    text.funcs = {{0, 8}, {8, 8}};
    // A target code with the top bit set names a local section by its low bits (0x80000000 is
    // section 0, 0x80000002 section 2). 0xFFFFFFFE marks an import and 0xFFFFFFFD an event; other
    // values are game ROM addresses. Each offset is added to the section's ram, giving addresses
    // 0x80400000 to 0x8040000C.
    text.relocs = {
        {0, 4, 0x8, 0x80000000},   // R_MIPS_26 to this section
        {4, 0x105, 2, 0xFFFFFFFE}, // import 2, type in the low byte only
        {8, 6, 1, 0xFFFFFFFD},     // event 1
        {12, 5, 0x40, 0x20000},    // game section at ROM 0x20000
    };
    // Flags of 0 leave this section without a fixed address, and its bss_size comes through to the
    // context unchanged.
    SymsSection data;
    data.rom = 0x10;
    data.ram = 0x80400010;
    data.size = 4;
    data.bss_size = 0x20;
    data.funcs = {{0, 4}}; // shares its address with nothing
    file.sections = {text, data};
    // Each helper appends its name to the shared string data, so records refer to names by start
    // and size. These two dependencies become indices 0 and 1, which the imports and the
    // dependency event give in their last word.
    file.dependency("base_mod");
    file.dependency("other_mod");
    file.import("a", 0);
    file.import("b", 1);
    file.import("c", 1);
    file.dependency_event("ev", 1);
    // Raw replacement record; the test checks only that 0x80001234 comes back as original_vram.
    file.replacements.push_back({1, 0x1000, 0x80001234, 1});
    // Names function 1, the one at offset 8, "exported" and lists its index in exported_funcs.
    file.export_function(1, "exported");
    // Callback record: dependency event 0, function 0.
    file.callbacks.push_back({0, 0});
    file.event("first");
    file.event("second");
    file.hooks.push_back({2, 0x1000, 0x80005678, 1});

    // Twenty bytes: the first 16 back section 0's two functions, and the last 4 back section 1's
    // single function at ROM 0x10.
    const std::vector<uint8_t> binary = {0x0C, 0x10, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x03, 0xE0,
                                         0x00, 0x08, 0x24, 0x02, 0x00, 0x07, 0xAA, 0xBB, 0xCC, 0xDD};
    CodeContext context;
    ASSERT_EQ(parse(file, binary, context), ModSymbolsError::Good);

    ASSERT_EQ(context.sections.size(), 2u);
    const Section& s0 = context.sections[0];
    EXPECT_EQ(s0.ram_addr, 0x80400000u);
    EXPECT_EQ(s0.name, "mod_section_0");
    EXPECT_TRUE(s0.relocatable && s0.fixed_address && s0.globally_loaded);
    EXPECT_FALSE(s0.gp_ram_addr.has_value());
    EXPECT_EQ(context.sections[1].name, "mod_section_1");
    EXPECT_EQ(context.sections[1].bss_size, 0x20u);
    EXPECT_FALSE(context.sections[1].fixed_address);

    ASSERT_EQ(s0.relocs.size(), 4u);
    // The address is the section's ram plus the reloc offset; a local target keeps its offset 8
    // and is not a reference symbol.
    EXPECT_EQ(s0.relocs[0].address, 0x80400000u);
    EXPECT_EQ(s0.relocs[0].target_section, 0);
    EXPECT_EQ(s0.relocs[0].target_section_offset, 8u);
    EXPECT_FALSE(s0.relocs[0].reference_symbol);
    // The type word 0x105 comes out as 5, and an import reloc carries the import index as
    // symbol_index.
    EXPECT_EQ(s0.relocs[1].type, 5);
    EXPECT_EQ(s0.relocs[1].target_section, kSectionImport);
    EXPECT_EQ(s0.relocs[1].symbol_index, 2u);
    EXPECT_TRUE(s0.relocs[1].reference_symbol);
    EXPECT_EQ(s0.relocs[2].target_section, kSectionEvent);
    EXPECT_EQ(s0.relocs[2].symbol_index, 1u);
    // ROM address 0x20000 was mapped through kGameSections to section 7, and game targets are
    // reference symbols.
    EXPECT_EQ(s0.relocs[3].target_section, 7);
    EXPECT_EQ(s0.relocs[3].target_section_offset, 0x40u);
    EXPECT_TRUE(s0.relocs[3].reference_symbol);

    // Functions are numbered across sections in file order: two from section 0, then one from
    // section 1.
    ASSERT_EQ(context.functions.size(), 3u);
    const Function& f1 = context.functions[1];
    // vram is the section's ram plus the function offset (0x80400000 + 8), and rom is the
    // section's rom plus the offset (0 + 8).
    EXPECT_EQ(f1.vram, 0x80400008u);
    EXPECT_EQ(f1.rom, 8u);
    EXPECT_EQ(f1.words, (std::vector<uint32_t>{0x0800E003u, 0x07000224u})); // little-endian, unswapped
    EXPECT_EQ(f1.name, "exported");
    EXPECT_EQ(context.functions[2].section_index, 1);
    EXPECT_EQ(context.functions[2].vram, 0x80400010u);
    // The map holds every function index at an address, so functions sharing an address would
    // share one list.
    EXPECT_EQ(context.functions_by_vram.at(0x80400008), (std::vector<size_t>{1}));

    EXPECT_EQ(context.dependencies, (std::vector<std::string>{"base_mod", "other_mod"}));
    // dependencies_by_name gives each id its position in dependencies.
    EXPECT_EQ(context.dependencies_by_name.at("other_mod"), 1u);
    ASSERT_EQ(context.import_symbols.size(), 3u);
    EXPECT_EQ(context.import_symbols[2].name, "c");
    EXPECT_EQ(context.import_symbols[2].dependency_index, 1u);
    // Imports are also grouped per dependency index, mapping each name to its import index.
    EXPECT_EQ(context.dependency_imports_by_name[1].at("c"), 2u);
    ASSERT_EQ(context.dependency_events.size(), 1u);
    EXPECT_EQ(context.dependency_events_by_name[1].at("ev"), 0u);
    ASSERT_EQ(context.replacements.size(), 1u);
    EXPECT_EQ(context.replacements[0].original_vram, 0x80001234u);
    EXPECT_EQ(context.exported_funcs, (std::vector<uint32_t>{1}));
    ASSERT_EQ(context.callbacks.size(), 1u);
    EXPECT_EQ(context.callbacks[0].function_index, 0u);
    ASSERT_EQ(context.event_symbols.size(), 2u);
    // Events are entered in symbols_by_name under kSectionEvent, indexed by their order in the
    // file.
    EXPECT_EQ(context.symbols_by_name.at("second").section_index, kSectionEvent);
    EXPECT_EQ(context.symbols_by_name.at("second").symbol_index, 1u);
    ASSERT_EQ(context.hooks.size(), 1u);
    EXPECT_EQ(context.hooks[0].flags, kHookAtReturn);

    // Members the reader leaves to the loader keep their defaults.
    EXPECT_FALSE(context.keep_reference_relocations);
    EXPECT_TRUE(context.skip_validating_reference_symbols);
    EXPECT_FALSE(context.use_lookup_for_all_function_calls);
    EXPECT_TRUE(context.rom.empty());
}

// One case: change is applied to two_functions() before serialising, so every row starts from the
// same valid file.
struct Row {
    const char* name;
    std::function<void(SymsFile&)> change;
    // Size of the all-zero binary given to the parser; 16 exactly covers both functions.
    size_t binary_size;
    ModSymbolsError result;
    std::string message; // everything printed to standard output
    size_t cut_to = 0;   // file length when not zero
};

TEST(ModSymbols, MalformedAndUnusualFiles) {
    using E = ModSymbolsError;
    // header_override indices follow the header's count order: 0 sections, 2 imports, 5 exports, 8
    // hooks, 9 string data size.
    const Row rows[] = {
        {"file of 11 bytes", [](SymsFile&) {}, 16, E::NotASymbolFile, "", 11},
        {"wrong magic", [](SymsFile& f) { f.magic[7] = 'Z'; }, 16, E::NotASymbolFile, ""},
        {"version 2", [](SymsFile& f) { f.version = 2; }, 16, E::UnknownSymbolFileVersion, ""},
        {"string data size 6", [](SymsFile& f) { f.header_override[9] = 6; }, 16, E::CorruptSymbolFile,
         "String data size of 6 is not a multiple of 4\n"},
        {"string data past the end", [](SymsFile& f) { f.header_override[9] = 0x7FFFFFFC; }, 16, E::CorruptSymbolFile,
         ""},
        {"both section flags", [](SymsFile& f) { f.sections[0].flags = 3; }, 16, E::Good, ""},
        {"fixed address only", [](SymsFile& f) { f.sections[0].flags = 1; }, 16, E::CorruptSymbolFile,
         "Fixed address sections that aren't globally loaded aren't currently supported\n"},
        {"globally loaded only", [](SymsFile& f) { f.sections[0].flags = 2; }, 16, E::CorruptSymbolFile,
         "A globally loaded section must have a fixed address\n"},
        {"reloc into a third local section",
         [](SymsFile& f) {
             // With this empty section added there are 2 sections, so local code 0x80000002 names
             // index 2, one past the end.
             f.sections.push_back(SymsSection{});
             f.sections[0].relocs.push_back({0, 4, 0, 0x80000002});
         },
         16, E::CorruptSymbolFile, "Reloc 0 in section 0 references local section 2, but only 2 exist\n"},
        {"reloc into an unknown game section",
         [](SymsFile& f) {
             // The first reloc's 0x1000 is a known game section and passes, so the message names
             // reloc 1 and 0x1234.
             f.sections[0].relocs = {{0, 4, 0, 0x1000}, {4, 4, 0, 0x1234}};
         },
         16, E::CorruptSymbolFile,
         "Reloc 1 in section 0 has a target section vrom (00001234) that doesn't match any original section\n"},
        {"function offset not a multiple of 4", [](SymsFile& f) { f.sections[0].funcs[1][0] = 6; }, 16,
         E::CorruptSymbolFile, "Function 1 in section 0 file offset is not a multiple of 4\n"},
        {"function size not a multiple of 4", [](SymsFile& f) { f.sections[0].funcs[0][1] = 7; }, 16,
         E::CorruptSymbolFile, "Function 0 in section 0 size is not a multiple of 4\n"},
        {"function ends one byte past the binary", [](SymsFile&) {}, 15, E::FunctionOutOfBounds, ""},
        {"function of 4 GiB", [](SymsFile& f) { f.sections[0].funcs[1][1] = 0xFFFFFFFC; }, 16, E::FunctionOutOfBounds,
         ""},
        {"one spare byte after the hooks", [](SymsFile& f) { f.extra_bytes = 1; }, 16, E::CorruptSymbolFile, ""},
        {"exported twice",
         [](SymsFile& f) {
             // Two export records for one function; the message names both export names in file
             // order.
             f.export_function(1, "first");
             f.export_function(1, "second");
         },
         16, E::CorruptSymbolFile, "Function 1 is exported twice (first and second)\n"},
        {"export of a missing function", [](SymsFile& f) { f.export_function(2, "x"); }, 16, E::CorruptSymbolFile,
         "Export 0 has a function index of 2, but the symbol file only has 2 functions\n"},
        {"dependency name past the string data",
         [](SymsFile& f) {
             // "abc" makes the string data 4 bytes (3 plus one pad). With start 0xFFFFFFFF, the
             // sum 0xFFFFFFFF + 3 is 2 in 32 bits, below 4, yet the row expects the record to be
             // refused.
             f.dependency("abc");
             f.dependencies[0][1] = 0xFFFFFFFF; // start + size wraps in 32 bits
         },
         16, E::CorruptSymbolFile,
         "Dependency 0 has a name start of 4294967295 and size of 3, which extend beyond the string data's total "
         "size of 4\n"},
        {"import of a missing dependency",
         [](SymsFile& f) {
             // Only one dependency exists, so index 1 is one past the end.
             f.dependency("dep");
             f.import("fn", 1);
         },
         16, E::CorruptSymbolFile, "Import 0 belongs to dependency 1, but only 1 dependencies were specified\n"},
        {"callback of a missing dependency event",
         [](SymsFile& f) {
             // The callback points at event 1 while only event 0 is written.
             f.dependency("dep");
             f.dependency_event("ev", 0);
             f.callbacks.push_back({1, 0});
         },
         16, E::CorruptSymbolFile,
         "Callback 0 is connected to dependency event 1, but only 1 dependency events were specified\n"},
        {"callback of a missing function",
         [](SymsFile& f) {
             // Function 2 is one past the two functions of two_functions().
             f.dependency("dep");
             f.dependency_event("ev", 0);
             f.callbacks.push_back({0, 2});
         },
         16, E::CorruptSymbolFile, "Callback 0 uses function 2, but only 2 functions were specified\n"},
        {"callback of an event whose dependency does not exist",
         [](SymsFile& f) {
             // Dependency 5 does not exist; the message's count of 0 shows the event record was
             // not kept, so the callback's event 0 finds an empty list.
             f.dependency("dep");
             f.dependency_event("ev", 5);
             f.callbacks.push_back({0, 0});
         },
         16, E::CorruptSymbolFile,
         "Callback 0 is connected to dependency event 0, but only 0 dependency events were specified\n"},
        {"event name past the string data",
         [](SymsFile& f) {
             // "e" starts at 0, and padding makes the string data 4 bytes, so a size of 5 reaches
             // past it.
             f.event("e");
             f.events[0][1] = 5;
         },
         16, E::CorruptSymbolFile,
         "Event 0 has a name start of 0 and size of 5, which extend beyond the string data's total size of 4\n"},
        {"hooks table cut short",
         [](SymsFile& f) {
             f.hooks.push_back({0, 0, 0, 0});
             // One 16-byte hook record is written but the header claims 2, so the file ends 16
             // bytes short of the table.
             f.header_override[8] = 2;
         },
         16, E::CorruptSymbolFile, "Failed to read hooks (count: 2)\n"},
        // Counts the file cannot hold fail before anything is sized from them.
        {"4294967295 sections", [](SymsFile& f) { f.header_override[0] = 0xFFFFFFFF; }, 16, E::CorruptSymbolFile, ""},
        {"4294967295 imports", [](SymsFile& f) { f.header_override[2] = 0xFFFFFFFF; }, 16, E::CorruptSymbolFile,
         "Failed to read imports (count: 4294967295)\n"},
        {"4294967295 exports", [](SymsFile& f) { f.header_override[5] = 0xFFFFFFFF; }, 16, E::CorruptSymbolFile,
         "Failed to read exports (count: 4294967295)\n"},
        {"4294967295 functions", [](SymsFile& f) { f.sections[0].func_count = 0xFFFFFFFF; }, 16, E::CorruptSymbolFile,
         "Failed to read funcs (count: -1)\n"},
        {"relocations past the end", [](SymsFile& f) { f.sections[0].reloc_count = 0x10000000; }, 16,
         E::CorruptSymbolFile, "Failed to read relocs (count: 268435456)\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh file per row keeps one row's change from leaking into the next.
        SymsFile file = two_functions();
        row.change(file);
        std::vector<char> bytes = file.bytes();
        // cut_to of 0 means the whole file is kept, so no row can cut the file to zero bytes.
        if (row.cut_to != 0) {
            bytes.resize(row.cut_to);
        }
        const std::vector<uint8_t> binary(row.binary_size, 0);
        CodeContext context;
        // Pre-filled so that only a real reset passes the emptiness check after a failed parse.
        context.functions.resize(3); // anything from before is dropped
        // Reset right before the parse, so building the file and the binary does not count.
        g_largest_allocation = 0;
        // Captured output must equal the row's message exactly; any extra or missing line fails
        // the row.
        testing::internal::CaptureStdout();
        const ModSymbolsError result = parse_mod_symbols(bytes, binary, kGameSections, context);
        const std::string out = testing::internal::GetCapturedStdout();
        const size_t largest = g_largest_allocation;

        EXPECT_EQ(result, row.result);
        EXPECT_EQ(out, row.message);
        // 1 MiB is far below what a hostile count would request, e.g. 0xFFFFFFFF functions at 8
        // bytes each is about 32 GiB.
        EXPECT_LT(largest, size_t(1) << 20) << "allocation sized from untrusted counts";
        // Only failures are checked for a reset, since a Good parse fills the tables.
        if (result != E::Good) {
            EXPECT_TRUE(context.sections.empty() && context.functions.empty() && context.dependencies.empty() &&
                        context.symbols_by_name.empty())
                << "a failed read leaves the context reset";
        }
    }
}

// Without the binary nothing backs a function's words: they stay empty, whatever size the
// file claims, and a function reaching past its own section is refused.
TEST(ModSymbols, TablesOnlyAllocateNoWords) {
    // Each row is one section holding a single function at offset 0.
    struct Row {
        const char* name;
        uint32_t section_size;
        uint32_t function_size;
        bool parsed;
        const char* message;
    };
    const Row rows[] = {
        {"functions inside their section", 16, 8, true, ""},
        {"a function of 4 GiB in a section of 16 bytes", 16, 0xFFFFFFFC, false,
         "Function 0 in section 0 extends past the end of its section\n"},
        {"a function of 4 GiB filling its section", 0xFFFFFFFC, 0xFFFFFFFC, true, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SymsFile file;
        SymsSection section;
        section.ram = 0x80400000;
        section.size = row.section_size;
        section.funcs = {{0, row.function_size}};
        file.sections.push_back(section);
        const std::vector<char> bytes = file.bytes();
        // 52 header bytes, 28 for the section's seven words and 8 for the function record.
        ASSERT_EQ(bytes.size(), 88u);
        CodeContext context;
        g_largest_allocation = 0;
        testing::internal::CaptureStdout();
        // The table-only reader takes no binary, just a section lookup built from kGameSections,
        // and reports success as a bool.
        const bool parsed = parse_mod_symbol_tables(bytes, section_lookup(kGameSections), context);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), row.message);
        EXPECT_EQ(parsed, row.parsed);
        EXPECT_LT(g_largest_allocation.load(), size_t(1) << 20);
        // An accepted function keeps its vram, but its words stay empty even at 0xFFFFFFFC bytes,
        // which keeps allocations small.
        if (parsed) {
            ASSERT_EQ(context.functions.size(), 1u);
            EXPECT_EQ(context.functions[0].vram, 0x80400000u);
            EXPECT_TRUE(context.functions[0].words.empty());
        }
    }
}

TEST(ModSymbols, AnEmptyFileOfJustTheHeaderIsGood) {
    SymsFile file;
    CodeContext context;
    // 8 magic bytes, the version word and 10 header words: 8 + 4 + 40 = 52.
    ASSERT_EQ(file.bytes().size(), 52u);
    // An empty binary is enough, since no function needs bytes.
    EXPECT_EQ(parse(file, {}, context), ModSymbolsError::Good);
    EXPECT_TRUE(context.sections.empty() && context.functions.empty());
}

// Repeated ids and event names are kept once: records that name them by position reach
// the entries that exist and never index past them.
TEST(ModSymbols, RepeatedDependenciesAndEventsShareTheirEntries) {
    SymsFile file = two_functions();
    file.dependency("dep");
    file.dependency("dep"); // record 1 is the same mod as record 0
    file.dependency("other");
    // Import "fn" names record 1, which is "dep" again, so it lands on dependency index 0; "gn"
    // names record 2, "other", which is index 1.
    file.import("fn", 1);
    file.import("gn", 2);
    file.dependency_event("ev", 0);
    // Record 1 is dependency "dep" again, so this is the same event as record 0 and maps to entry
    // 0.
    file.dependency_event("ev", 1); // same dependency and name as record 0
    file.dependency_event("ev2", 2);
    // Callback 0 names event record 1, which resolves to entry 0; callback 1 names record 2 ("ev2"
    // of "other"), entry 1.
    file.callbacks.push_back({1, 0});
    file.callbacks.push_back({2, 1});
    CodeContext context;
    ASSERT_EQ(parse(file, std::vector<uint8_t>(16), context), ModSymbolsError::Good);

    EXPECT_EQ(context.dependencies, (std::vector<std::string>{"dep", "other"}));
    // One import map per distinct dependency, not per record.
    ASSERT_EQ(context.dependency_imports_by_name.size(), 2u);
    EXPECT_EQ(context.import_symbols[0].dependency_index, 0u);
    EXPECT_EQ(context.import_symbols[1].dependency_index, 1u);
    EXPECT_EQ(context.dependency_imports_by_name[1].at("gn"), 1u);
    ASSERT_EQ(context.dependency_events.size(), 2u);
    EXPECT_EQ(context.dependency_events[1].dependency_index, 1u);
    ASSERT_EQ(context.callbacks.size(), 2u);
    EXPECT_EQ(context.callbacks[0].dependency_event_index, 0u);
    EXPECT_EQ(context.callbacks[1].dependency_event_index, 1u);
    EXPECT_EQ(context.callbacks[1].function_index, 1u);
}

TEST(ModSymbols, ContextOperations) {
    CodeContext context;
    EXPECT_TRUE(context.add_dependency("a"));
    // A second add of the same id returns false and adds no entry.
    EXPECT_FALSE(context.add_dependency("a"));
    // Each added dependency gets its own event-name map, so the map count follows the dependency
    // count.
    EXPECT_EQ(context.dependency_events_by_name.size(), 1u);
    size_t index = 99;
    // Dependency 1 does not exist, so the call fails and leaves index at 99.
    EXPECT_FALSE(context.add_dependency_event("e", 1, index));
    EXPECT_EQ(index, 99u);
    EXPECT_TRUE(context.add_dependency_event("e", 0, index));
    EXPECT_EQ(index, 0u);
    // Adding an existing name for the same dependency returns true with the existing index and
    // adds no entry.
    EXPECT_TRUE(context.add_dependency_event("e", 0, index));
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(context.dependency_events.size(), 1u);
    context.add_event_symbol("x");
    context.add_event_symbol("x");
    // The second add of "x" points the name at the newer event symbol, index 1.
    EXPECT_EQ(context.symbols_by_name.at("x").symbol_index, 1u);
}

} // namespace

namespace {

TEST(ModSymbols, RelocationsAreOrderedByAddressWithTiesInFileOrder) {
    SymsFile file = two_functions();
    // Offsets 8, 0, 8, 4 in file order; the two at 8 carry types 6 and 4.
    file.sections[0].relocs = {
        {8, 6, 0x10, 0x80000000}, {0, 5, 0x10, 0x80000000}, {8, 4, 0x20, 0x80000000}, {4, 2, 0, 0x80000000}};
    CodeContext context;
    ASSERT_EQ(parse(file, std::vector<uint8_t>(16), context), ModSymbolsError::Good);
    std::vector<std::pair<uint32_t, uint8_t>> seen;
    for (const Reloc& reloc : context.sections[0].relocs) {
        seen.emplace_back(reloc.address - 0x80400000, reloc.type);
    }
    // Sorted by address, the tie at 8 keeps type 6 before type 4 as written, so the sort is
    // stable.
    EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint8_t>>{{0, 5}, {4, 2}, {8, 6}, {8, 4}}));
}

} // namespace
