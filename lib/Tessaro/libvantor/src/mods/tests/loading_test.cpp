// Code mods at game start: dependency checks, symbols and placement in N64 memory, and the
// whole load with linking of imports, exports and event callbacks, on mods written from
// hand-encoded MIPS code and symbol files.
#include <vantor/memory.h>
#include <vantor/mods/events.h>
#include <vantor/mods/hooks.h>
#include <vantor/mods/mod_interface.h>
#include <vantor/sections.h>
#include <vantor/translated_code.h>

#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#if defined(TAMSEL_MIPS_BENCH)
#include <mips_bench/mips_bench.h>
#include <n64vantor/decoder.h>
#include <vantor/mods/config_exports.h>
#endif

#include "code_builder.h"
#include "manager_fixture.h"
#if defined(TAMSEL_MIPS_BENCH)
#include "bench/test_game.h"

#include <vantor/pi.h>

#include <cstring>
#endif
#include "syms_builder.h"

namespace loading_test {

namespace fs = std::filesystem;
using mods_test::ModSpec;
using n64vantor_test::jal;
using n64vantor_test::kJrRa;
using n64vantor_test::kNop;
using n64vantor_test::SymsFile;
using n64vantor_test::SymsSection;
using vantor::mods::CodeLoadingError;
using vantor::mods::ModLoadErrorDetails;
using vantor::mods::ModLoadingError;

// Every test mod's sections are built at this address, so a mod's words and relocations point into
// this range until the mod is placed.
constexpr uint32_t kBuilt = 0x80800000; // where test mods are linked
// The first mod goes here; each later mod follows at this address plus the `used` bytes already
// taken.
constexpr uint32_t kLoad = 0x81000000;  // where the game start places them
// Target-section value that marks a relocation as an import; the relocation's third field is then
// the import's index, as in the relocations of mod a below.
constexpr uint32_t kImportCode = 0xFFFFFFFEu;
constexpr uint32_t kEventCode = 0xFFFFFFFDu;
// ORed with a section index, as in kLocal | 1, to point a relocation at the mod's own section 1.
constexpr uint32_t kLocal = 0x80000000u; // | local section index

constexpr uint32_t addiu(uint32_t rt, uint32_t rs, uint32_t value) {
    return n64vantor_test::addiu(rt, rs, value);
}

// A code mod: its symbol file, its binary (big-endian words) and its manifest facts.
struct CodeMod {
    ModSpec spec;
    SymsFile syms{};
    std::vector<uint8_t> binary{};

    // Appends one section of `words` (and `bss` zero bytes) built at `ram`; returns its index.
    uint32_t section(uint32_t ram, const std::vector<uint32_t>& words, uint32_t bss = 0,
                     std::vector<std::array<uint32_t, 2>> funcs = {}) {
        SymsSection s;
        // rom is the binary's length so far, so the sections lie back to back in mod_binary.bin in
        // the order they were added.
        s.rom = static_cast<uint32_t>(binary.size());
        s.ram = ram;
        // size counts only the words; bss is recorded separately and takes no bytes in the binary.
        s.size = static_cast<uint32_t>(words.size() * 4);
        s.bss_size = bss;
        s.funcs = std::move(funcs);
        for (uint32_t w : words) {
            for (int b = 0; b < 4; b++) {
                // Big-endian order puts the top byte first, so 0x03E00008 is written as 03 E0 00
                // 08.
                binary.push_back(static_cast<uint8_t>(w >> (24 - 8 * b)));
            }
        }
        syms.sections.push_back(s);
        return static_cast<uint32_t>(syms.sections.size() - 1);
    }
    // Returns a copy of the spec with the symbol file and the binary appended, so the same CodeMod
    // can be written more than once.
    ModSpec files() const {
        ModSpec out = spec;
        const std::vector<char> bytes = syms.bytes();
        out.files.push_back({"mod_syms.bin", std::string(bytes.begin(), bytes.end())});
        out.files.push_back({"mod_binary.bin", std::string(binary.begin(), binary.end())});
        return out;
    }
};

// Each test gets a fresh shared memory image and empty global event and hook tables, since loading
// fills both.
class Loading : public mods_test::ManagerTest {
protected:
    void SetUp() override {
        ManagerTest::SetUp();
        test_support::reset_memory_image();
        rdram = test_support::shared_memory_image();
        vantor::mods::reset_events();
        vantor::mods::reset_hooks();
    }
    void TearDown() override {
        // Unloads first, so the patches, events and hooks a load made are undone before the base
        // fixture tears the manager down.
        manager_.unload_mods();
        ManagerTest::TearDown();
    }
    // Opens only this mod and returns its entry, looked up by id.
    vantor::mods::OpenedMod& open_code(const CodeMod& mod) {
        open_all({mod.files()});
        return manager_.opened_mods().at(index_of(mod.spec.id));
    }
    // Runs only the symbol-reading and placement step for one mod at `address`. Passing false for
    // rom_view_present makes any hook in the symbols fail with HooksUnavailable.
    CodeLoadingError place(vantor::mods::OpenedMod& mod, uint32_t address, uint32_t& used,
                           bool rom_view_present = true) {
        return manager_.load_mod_symbols(rdram, vantor::get_section_rom_map(), mod, address, rom_view_present, used);
    }
    std::vector<ModLoadErrorDetails> load(uint32_t& used) {
        // Loading prints to stdout; the output is captured and dropped so it stays out of the test
        // log.
        testing::internal::CaptureStdout();
        std::vector<ModLoadErrorDetails> errors = manager_.load_mods("tamsel", "", rdram, kLoad, used);
        testing::internal::GetCapturedStdout();
        return errors;
    }
    MipsFunction* function_of(const std::string& id, size_t index) {
        // std::get throws if the handle holds anything other than a MipsFunction pointer.
        return std::get<MipsFunction*>(manager_.opened_mods().at(index_of(id)).code_handle->get_function_handle(index));
    }

    uint8_t* rdram = nullptr;
};

// A section of 0x120 bytes plus 0x30 bytes of bss is 0x150 bytes, already a multiple of 16; adding
// the 0x400-byte gap gives 0x550.
TEST_F(Loading, SectionIsPlacedWithItsZeroedBssAndAGapAfterIt) {
    CodeMod mod{{.id = "one"}};
    std::vector<uint32_t> words(0x120 / 4);
    for (size_t i = 0; i < words.size(); i++) {
        // Word i is 0x01010101 * (i + 1), so word 0 is 0x01010101 and the last word, i = 71, is
        // 0x48484848 at offset 0x11C.
        words[i] = 0x01010101u * uint32_t(i + 1);
    }
    mod.section(kBuilt, words, 0x30);
    vantor::mods::OpenedMod& opened = open_code(mod);
    // Marks 0x200 bytes with 0xEE, so both the zeroed bss and the untouched byte after it can be
    // seen.
    for (uint32_t i = 0; i < 0x200; i++) {
        vantor::mem_bu(rdram, kLoad + i) = 0xEE;
    }
    uint32_t used = 0;
    ASSERT_EQ(place(opened, kLoad, used), CodeLoadingError::Good);
    EXPECT_EQ(used, 0x550u) << "0x150 rounded to 16, and 1024";
    EXPECT_EQ(opened.section_load_addresses, std::vector<uint32_t>{kLoad});
    EXPECT_EQ(vantor::mem_wu(rdram, kLoad), 0x01010101u);
    EXPECT_EQ(vantor::mem_wu(rdram, kLoad + 0x11C), 0x48484848u);
    EXPECT_EQ(vantor::mem_bu(rdram, kLoad + 0x120), 0u);
    EXPECT_EQ(vantor::mem_bu(rdram, kLoad + 0x14F), 0u);
    EXPECT_EQ(vantor::mem_bu(rdram, kLoad + 0x150), 0xEEu) << "nothing past the bss";
    // The code context's ROM holds only the 0x120 bytes of the binary, not the bss.
    EXPECT_EQ(opened.code_context->rom.size(), 0x120u) << "the binary is what translation reads";
}

// Word relocations move with both sections; a globally loaded section stays where it was
// built and takes no room.
TEST_F(Loading, WordRelocationsFollowTheirTargetSection) {
    CodeMod mod{{.id = "two"}};
    // Section 0 is 0x100 bytes. Word 0 points 8 bytes into section 1, word 1 points to word 1 of
    // section 0, and word 2 has no relocation.
    std::vector<uint32_t> first(0x100 / 4, 0);
    first[0] = kBuilt + 0x1000 + 8; // into the second section
    first[1] = kBuilt + 4;          // into the first
    first[2] = 0x7FFFFFF0;          // not relocated
    mod.section(kBuilt, first);
    mod.section(kBuilt + 0x1000, {0xAAAA, 0xBBBB, 0xCCCC});
    mod.section(0x80700000, {0x12345678}); // globally loaded
    mod.syms.sections[2].flags = 3;
    // The fields are the offset in the section, type 2, a zero, and kLocal | target section.
    // Offset 0 targets section 1 and offset 4 targets section 0.
    mod.syms.sections[0].relocs = {{0, 2, 0, kLocal | 1}, {4, 2, 0, kLocal | 0}};
    vantor::mods::OpenedMod& opened = open_code(mod);
    uint32_t used = 0;
    ASSERT_EQ(place(opened, kLoad, used), CodeLoadingError::Good);
    // Section 1 lands after section 0's 0x100 bytes and the 0x400 gap, at kLoad + 0x500; section 2
    // keeps its built address.
    EXPECT_EQ(opened.section_load_addresses, (std::vector<uint32_t>{kLoad, kLoad + 0x500, 0x80700000}));
    // 0x500 for section 0, plus 0x410 for section 1 (12 bytes rounded up to 0x10, plus the gap);
    // the global section adds nothing.
    EXPECT_EQ(used, 0x500u + 0x410u);
    // kBuilt + 0x1008 was 8 bytes into section 1, so it becomes section 1's load address plus 8.
    EXPECT_EQ(vantor::mem_wu(rdram, kLoad), kLoad + 0x500 + 8);
    EXPECT_EQ(vantor::mem_wu(rdram, kLoad + 4), kLoad + 4);
    EXPECT_EQ(vantor::mem_wu(rdram, kLoad + 8), 0x7FFFFFF0u);
    EXPECT_EQ(vantor::mem_wu(rdram, kLoad + 0x504), 0xBBBBu);
}

// Symbol files that would make the loader write outside the mod's memory or read past
// its lists fail with 4 ("Failed to parse mod symbol file").
TEST_F(Loading, RecordsOutsideTheModFailToParse) {
    // Each row names the broken bound, builds a mod whose symbols break it, and gives the address
    // to place the mod at.
    struct Row {
        const char* why;
        std::function<void(CodeMod&)> make;
        uint32_t address;
    };
    const Row rows[] = {
        {"a 1 MiB section over a 32-byte binary",
         [](CodeMod& m) {
             m.section(kBuilt, std::vector<uint32_t>(8, 0));
             // Declares 1 MiB of section while the binary holds only 32 bytes.
             m.syms.sections[0].size = 0x100000;
         },
         kLoad},
        {"a relocation at 0x4000 of a 0x10-byte section",
         [](CodeMod& m) {
             m.section(kBuilt, std::vector<uint32_t>(4, 0));
             // Offset 0x4000 lies far past the section's 0x10 bytes.
             m.syms.sections[0].relocs = {{0x4000, 2, 0, kLocal | 0}};
         },
         kLoad},
        {"a relocated word that is not aligned",
         [](CodeMod& m) {
             m.section(kBuilt, std::vector<uint32_t>(4, 0));
             // Offset 2 is not a multiple of 4.
             m.syms.sections[0].relocs = {{2, 2, 0, kLocal | 0}};
         },
         kLoad},
        {"a section that would end past the open memory",
         [](CodeMod& m) { m.section(kBuilt, std::vector<uint32_t>(0x80, 0)); }, 0x9FFFFF00},
        {"a replacement by function 99 of a one-function mod",
         [](CodeMod& m) {
             m.section(kBuilt, {kJrRa, kNop}, 0, {{0, 8}});
             // Function index 99, section ROM 0x1000, address and flags; the mod has only function
             // 0.
             m.syms.replacements.push_back({99, 0x1000, 0x80000400, 0});
         },
         kLoad},
        {"a hook by function 99 of a one-function mod",
         [](CodeMod& m) {
             m.section(kBuilt, {kJrRa, kNop}, 0, {{0, 8}});
             m.syms.hooks.push_back({99, 0x1000, 0x80000400, 0});
         },
         kLoad},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // Every row uses the id "bad", so the previous row's mod is closed and its folder deleted
        // first.
        manager_.close_all_mods();
        fs::remove_all(mods_folder());
        CodeMod mod{{.id = "bad"}};
        row.make(mod);
        vantor::mods::OpenedMod& opened = open_code(mod);
        // The loader writes `used` only on success, so this marker must come back unchanged.
        uint32_t used = 0xABCD;
        EXPECT_EQ(place(opened, row.address, used), CodeLoadingError::FailedToParseSyms);
        EXPECT_EQ(used, 0xABCDu) << "written only on success";
    }
}

TEST_F(Loading, SymbolChecksAndHookSlots) {
    {
        CodeMod mod{{.id = "undeclared"}};
        mod.section(kBuilt, {kJrRa, kNop}, 0, {{0, 8}});
        // The symbols name a dependency the manifest does not declare.
        mod.syms.dependency("somebody");
        uint32_t used = 0;
        EXPECT_EQ(place(open_code(mod), kLoad, used), CodeLoadingError::MissingDependencyInManifest);
    }
    {
        CodeMod mod{{.id = "hooker"}};
        mod.section(kBuilt, {kJrRa, kNop}, 0, {{0, 8}});
        mod.syms.hooks.push_back({0, 0x1000, 0x80000400, 0});
        uint32_t used = 0;
        // No ROM view is passed, so the hook in the symbols is refused.
        EXPECT_EQ(place(open_code(mod), kLoad, used, false), CodeLoadingError::HooksUnavailable);
    }
    // Entry and return hooks of one function take two slots; two entry hooks share one.
    auto hooking = [&](const std::string& id, uint32_t flags) {
        CodeMod mod{{.id = id}};
        mod.section(kBuilt, {kJrRa, kNop}, 0, {{0, 8}});
        mod.syms.hooks.push_back({0, 0x1000, 0x80000400, flags});
        return mod;
    };
    uint32_t used = 0;
    ASSERT_EQ(place(open_code(hooking("entry_a", 0)), kLoad, used), CodeLoadingError::Good);
    // Each mod takes 0x410 bytes (8 bytes rounded up to 0x10, plus 0x400), reported in `used`. The
    // next mod therefore goes at kLoad + used, and the third at kLoad + 0x820.
    ASSERT_EQ(place(open_code(hooking("entry_b", 0)), kLoad + used, used), CodeLoadingError::Good);
    ASSERT_EQ(place(open_code(hooking("at_return", 1)), kLoad + 2 * used, used), CodeLoadingError::Good);
    // Slots are keyed by section ROM, function address and whether the hook runs at return: both
    // entry hooks map to slot 0 and the return hook to slot 1.
    const auto& slots = manager_.hook_slot_table();
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots.at({0x1000, 0x80000400, false}), 0u);
    EXPECT_EQ(slots.at({0x1000, 0x80000400, true}), 1u);
}

TEST_F(Loading, DependencyChecks) {
    // core is 1.3.9. user needs core 1.4.0 and two absent mods. Neither optional requirement
    // raises an error, although "maybe" is absent and core is older than 9.0.0.
    open_all({{.id = "core", .version = "1.3.9"},
              {.id = "user", .dependencies = {"core:1.4.0", "gone", "lost"}, .optional_dependencies = {"maybe"}},
              {.id = "optional_only", .optional_dependencies = {"core:9.0.0"}}});
    for (const char* id : {"core", "user", "optional_only"}) {
        manager_.enable_mod(id, true, false);
    }
    uint32_t used = 0;
    const std::vector<ModLoadErrorDetails> errors = load(used);
    // One version error for core, then one missing-dependency error for each absent mod, in
    // declared order.
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0].mod_id, "user");
    EXPECT_EQ(errors[0].error, ModLoadingError::WrongDependencyVersion);
    EXPECT_EQ(errors[0].error_param, "requires mod \"core\" 1.4.0, got 1.3.9");
    EXPECT_EQ(errors[1].error, ModLoadingError::MissingDependency);
    EXPECT_EQ(errors[1].error_param, "gone");
    EXPECT_EQ(errors[2].error_param, "lost");
    // After this load, none of the three mods can be toggled at run time; core cannot because user
    // depends on it.
    EXPECT_FALSE(manager_.opened_mods()[index_of("user")].runtime_toggleable);
    EXPECT_FALSE(manager_.opened_mods()[index_of("optional_only")].runtime_toggleable);
    EXPECT_FALSE(manager_.opened_mods()[index_of("core")].runtime_toggleable) << "a dependency of user";
    // A failed load leaves no current game.
    EXPECT_EQ(manager_.current_game_index(), -1);

    // The suffix takes no part.
    for (const auto& [present, met] : std::vector<std::pair<std::string, bool>>{
             {"2.0.0", true}, {"2.0.0-beta", true}, {"10.0.0", true}, {"1.99.99", false}}) {
        // 2.0.0-beta meets 2.0.0 because the suffix is ignored. 10.0.0 meets it because the
        // comparison is numeric (10 > 2), not textual. 1.99.99 falls short.
        SCOPED_TRACE(present);
        manager_.close_all_mods();
        fs::remove_all(mods_folder());
        open_all({{.id = "core", .version = present}, {.id = "user", .dependencies = {"core:2.0.0"}}});
        manager_.enable_mod("user", true, false);
        EXPECT_EQ(load(used).empty(), met);
        manager_.unload_mods();
    }
}

// Three code mods: A imports from B (opened later) and from the base program, B exports
// and declares three events, C declares two and listens to one of B's and one of its own.
TEST_F(Loading, ImportsExportsAndCallbacksAreLinked) {
    // Static, so the capture-less lambda below, which must convert to a plain function pointer,
    // can still record the mod index.
    static size_t g_context_mod = SIZE_MAX;
    // Base exports, which the mod reaches through its "*" dependency.
    vantor::register_base_export("test_plain", [](uint8_t*, MipsContext* ctx) { ctx->r[3] = 0x33; });
    vantor::register_base_export_with_context(
        "test_with_mod", [](uint8_t*, MipsContext*, uint32_t mod_index) { g_context_mod = mod_index; });

    CodeMod a{{.id = "a", .dependencies = {"b"}}};
    // f0: calls b's add3 (import 0), then the two base exports (imports 1 and 2).
    a.section(kBuilt, {jal(0), kNop, jal(0), kNop, jal(0), kNop, kJrRa, kNop}, 0, {{0, 0x20}});
    // Dependencies are numbered in the order they are declared: "b" is 0, "*" is 1 and "." is 2.
    // The second argument of import picks one of them.
    a.syms.dependency("b");
    a.syms.dependency("*");
    // Imports are numbered 0 to 3 in order, and each relocation's third field names the import
    // patched into the jal at that offset.
    a.syms.import("add3", 0);
    a.syms.import("test_plain", 1);
    a.syms.import("test_with_mod", 1);
    a.syms.sections[0].relocs = {{0x0, 4, 0, kImportCode}, {0x8, 4, 1, kImportCode}, {0x10, 4, 2, kImportCode}};
    // f1: calls its own export "own" (f2) through ".": v1 = 0x77.
    a.section(kBuilt + 0x100, {jal(0), kNop, kJrRa, kNop, kJrRa, addiu(3, 0, 0x77)}, 0, {{0, 0x10}, {0x10, 8}});
    a.syms.dependency(".");
    a.syms.import("own", 2);
    a.syms.export_function(2, "own");
    a.syms.sections[1].relocs = {{0x0, 4, 3, kImportCode}};

    CodeMod b{{.id = "b"}};
    b.section(kBuilt, {kJrRa, addiu(2, 4, 3)}, 0, {{0, 8}}); // add3(x) = x + 3
    b.syms.export_function(0, "add3");
    for (const char* e : {"b0", "b1", "b2"}) {
        b.syms.event(e);
    }

    CodeMod c{{.id = "c", .dependencies = {"b"}, .optional_dependencies = {"absent"}}};
    c.section(kBuilt, {kJrRa, kNop, kJrRa, kNop}, 0, {{0, 8}, {8, 8}});
    c.syms.event("c0");
    c.syms.event("c1");
    c.syms.dependency("b");
    c.syms.dependency(".");
    c.syms.dependency("absent");
    // Dependency events are numbered 0 to 2: "b2" from dependency 0 (b), "c1" from dependency 1
    // ("."), and "whatever" from dependency 2 (absent).
    c.syms.dependency_event("b2", 0);
    c.syms.dependency_event("c1", 1);
    c.syms.dependency_event("whatever", 2);
    // Pairs of {dependency event, function}: b2 goes to function 0 and c1 to function 1.
    // "whatever" goes to function 0 and is dropped, because its mod is not loaded.
    c.syms.callbacks = {{0, 0}, {1, 1}, {2, 0}};

    open_all({a.files(), b.files(), c.files()});
    for (const char* id : {"a", "b", "c"}) {
        manager_.enable_mod(id, true, false);
    }
    uint32_t used = 0;
    const std::vector<ModLoadErrorDetails> errors = load(used);
    ASSERT_TRUE(errors.empty()) << errors[0].mod_id << ": " << errors[0].error_param;
    // a takes 0x20 + 0x400, plus 0x18 rounded up to 0x20 + 0x400; b and c each take 8 or 0x10
    // bytes rounded up to 0x10, plus 0x400.
    EXPECT_EQ(used, 2 * 0x420u + 2 * 0x410u) << "a has two sections of 0x20 and 0x18 bytes, b and c 0x10";
    EXPECT_EQ(manager_.current_game_index(), 0);

    MipsContext ctx;
    test_support::init_context(ctx);
    const test_support::CallResult r =
        test_support::call_function(rdram, ctx, function_of("a", 0), test_support::CallArgs{{10}, {}, {}, {}, {}});
    EXPECT_EQ(r.v0_32(), 13u) << "b's add3 through a's import";
    EXPECT_EQ(r.v1, 0x33u) << "the plain base export";
    EXPECT_EQ(g_context_mod, index_of("a")) << "the export with context receives the importing mod";
    EXPECT_EQ(test_support::call_function(rdram, ctx, function_of("a", 1), {}).v1, 0x77u) << "an import from \".\"";
    // a occupies kLoad to kLoad + 0x840, so b's first function is registered at kLoad + 0x840.
    EXPECT_EQ(::get_function(kLoad + 0x420 + 0x420), function_of("b", 0)) << "b's code at its load address";

    // Events: b's are 0-2, c's 3-4; c listens to b2 (2) and to its own c1 (4); the
    // callback on the absent optional mod's event is dropped.
    size_t index = 0;
    // c's events follow b's three, so c0 is 3 and c1 is 4.
    ASSERT_TRUE(manager_.opened_mods()[index_of("c")].find_global_event_index("c1", index));
    EXPECT_EQ(index, 4u);
    const auto& events = vantor::mods::event_callbacks();
    ASSERT_EQ(events.size(), 5u);
    ASSERT_EQ(events[2].size(), 1u);
    EXPECT_EQ(std::get<MipsFunction*>(events[2][0].func), function_of("c", 0));
    ASSERT_EQ(events[4].size(), 1u);
    EXPECT_EQ(std::get<MipsFunction*>(events[4][0].func), function_of("c", 1));
    // Events with no listener hold no entries.
    EXPECT_EQ(events[0].size() + events[1].size() + events[3].size(), 0u);
}

TEST_F(Loading, LinkFailuresNameTheCodeAndDetail) {
    // Each row adds one link record to a one-function mod that cannot be resolved. The expected
    // detail is the message, a colon, then the detail.
    struct Row {
        const char* why;
        std::function<void(CodeMod&)> make;
        std::string param;
    };
    const Row rows[] = {
        {"an import no base export provides",
         [](CodeMod& m) {
             m.syms.dependency("*");
             m.syms.import("fancy_print", 0);
         },
         "Imported function not found:*:fancy_print"},
        {"a callback on a base event",
         [](CodeMod& m) {
             // No base event named "boot" is registered, so linking the callback fails.
             m.syms.dependency("*");
             m.syms.dependency_event("boot", 0);
             m.syms.callbacks = {{0, 0}};
         },
         "Event for callback not found:*:boot"},
        {"a replacement of a function no section holds",
         [](CodeMod& m) {
             // Section ROM 0x1000 at address 0x1234; this fixture registers no game section that
             // holds it.
             m.syms.replacements.push_back({0, 0x1000, 0x1234, 0});
         },
         "Function to be replaced does not exist:section: 0x1000 func: 0x00001234"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // Every row uses the id "m", so the previous row's mod is closed and its folder removed.
        manager_.close_all_mods();
        fs::remove_all(mods_folder());
        CodeMod mod{{.id = "m"}};
        mod.section(kBuilt, {kJrRa, kNop}, 0, {{0, 8}});
        row.make(mod);
        open_all({mod.files()});
        manager_.enable_mod("m", true, false);
        uint32_t used = 0;
        const std::vector<ModLoadErrorDetails> errors = load(used);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].error, ModLoadingError::FailedToLoadCode);
        EXPECT_EQ(errors[0].error_param, row.param);
        // A failed link leaves no current game, no callbacks and no hook slots behind.
        EXPECT_EQ(manager_.current_game_index(), -1);
        EXPECT_TRUE(vantor::mods::event_callbacks().empty());
        EXPECT_TRUE(manager_.hook_slot_table().empty());
    }
}

// A mod named "<name>.offline.nvm" brings its code as "<name>.offline.so" beside it.
TEST_F(Loading, OfflineModsUseTheirLibrary) {
    struct Row {
        const char* folder;
        const char* library; // variant copied beside the mod as <stem>.so, or none
        std::string param;   // of the failure; empty: loads
    };
    const Row rows[] = {
        {"x.offline.nvm", "complete", ""},
        {"x.OFFLINE.nvm", nullptr, ""}, // not offline: translated
        {"x.offline.nvm", nullptr, "Failed to load offline mod library:"},
        {"x.offline.nvm", "version2", "Mod DLL has an unsupported API version:x.offline.so:2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.folder) + " " + (row.library ? row.library : "-"));
        // Each row starts over by unloading, closing and deleting the folder, since every row uses
        // the mod id "offline".
        manager_.unload_mods();
        manager_.close_all_mods();
        fs::remove_all(mods_folder());
        // Five functions, the second exported as "add_one", as the test library has them.
        CodeMod mod{{.id = "offline"}};
        // Five two-word functions over ten words. The loop writes jr $ra, 0x03E00008 big-endian,
        // into the first word of each; byte 2 stays 0 and each delay slot stays 0.
        mod.section(kBuilt, std::vector<uint32_t>(10, 0), 0, {{0, 8}, {8, 8}, {16, 8}, {24, 8}, {32, 8}});
        for (size_t i = 0; i < 10; i += 2) {
            mod.binary[4 * i] = 0x03; // jr $ra
            mod.binary[4 * i + 1] = 0xE0;
            mod.binary[4 * i + 3] = 0x08;
        }
        // Section 0's 40 bytes round up to 0x30, plus the 0x400 gap, so this one-word section 1
        // lands at kLoad + 0x430.
        mod.section(kBuilt + 0x100, {0});
        mod.syms.export_function(1, "add_one");
        folder_mod(mod.files(), row.folder);
        if (row.library != nullptr) {
            // NATIVE_MODS_FOLDER is a build-time path to the prebuilt test libraries. The copy is
            // named after the mod folder's stem, x.offline.
            fs::copy_file(fs::path(NATIVE_MODS_FOLDER) / (std::string(row.library) + ".so"),
                          mods_folder() / "x.offline.so");
        }
        std::string param;
        ASSERT_EQ(manager_.open_mod_from_path(mods_folder() / row.folder, param, {}, true),
                  vantor::mods::ModOpeningError::Good);
        manager_.enable_mod("offline", true, false);
        uint32_t used = 0;
        const std::vector<ModLoadErrorDetails> errors = load(used);
        if (!row.param.empty()) {
            ASSERT_EQ(errors.size(), 1u);
            // Only the leading part is compared; whatever follows it in the detail is not checked.
            EXPECT_EQ(errors[0].error_param.substr(0, row.param.size()), row.param);
            continue;
        }
        ASSERT_TRUE(errors.empty()) << errors[0].error_param;
        const bool offline = row.library != nullptr;
        MipsContext ctx;
        test_support::init_context(ctx);
        // The library's function 0 returns 100. The translated function is only jr $ra with a zero
        // delay slot, and it is expected to return 0.
        EXPECT_EQ(test_support::call_function(rdram, ctx, function_of("offline", 0), {}).v0_32(), offline ? 100u : 0u);
        if (offline) {
            EXPECT_EQ(test_support::call_function(rdram, ctx, function_of("offline", 3), {}).v0_32(), kLoad + 0x430)
                << "the library was told where section 1 lies";
        }
        // Function 1 starts 8 bytes into section 0, so it is registered at kLoad + 8 whichever way
        // the code was loaded.
        EXPECT_EQ(::get_function(kLoad + 8), function_of("offline", 1)) << "registered at its load address";
    }
}

// The program's version against a mod's minimum (0.0.1 for every test mod): the suffix
// takes no part.
TEST_F(Loading, MinimumProgramVersion) {
    open_all({{.id = "m"}});
    manager_.enable_mod("m", true, false);
    uint32_t used = 0;
    // 0.0.0 is below the 0.0.1 every test mod requires, so the load fails and names the required
    // version.
    vantor::set_project_version({0, 0, 0, ""});
    const std::vector<ModLoadErrorDetails> errors = load(used);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].error, ModLoadingError::MinimumVantorVersionNotMet);
    EXPECT_EQ(errors[0].error_param, "0.0.1");
    EXPECT_EQ(manager_.current_game_index(), -1);
    // 0.0.1-rc1 counts as 0.0.1 because the suffix is ignored, so the same load now succeeds.
    vantor::set_project_version({0, 0, 1, "rc1"});
    EXPECT_TRUE(load(used).empty());
    // Puts the shared program version back to 1.0.0, the value the other tests set.
    vantor::set_project_version({1, 0, 0, ""});
}

TEST_F(Loading, NoModsLoadEmptyAndAFailedLoadCanBeRetried) {
    uint32_t used = 0xFF;
    // With nothing enabled, the load succeeds, places nothing, and still sets the game index to 0.
    EXPECT_TRUE(load(used).empty());
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(manager_.current_game_index(), 0);
    manager_.unload_mods();

    // The second mod fails to translate; the first one's events and the load undo.
    CodeMod good{{.id = "good"}};
    good.section(kBuilt, {kJrRa, kNop}, 0, {{0, 8}});
    good.syms.event("e");
    CodeMod bad{{.id = "bad"}};
    // The translator rejects this mod's first word, so only this mod fails.
    bad.section(kBuilt, {0x7C000000u, kJrRa, kNop}, 0, {{0, 12}});
    open_all({good.files(), bad.files()});
    manager_.enable_mod("good", true, false);
    manager_.enable_mod("bad", true, false);
    // The translation failure is printed to stderr; it is captured and dropped.
    testing::internal::CaptureStderr();
    std::vector<ModLoadErrorDetails> errors = load(used);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].mod_id, "bad");
    EXPECT_EQ(errors[0].error_param, "Failed to translate mod");
    EXPECT_EQ(manager_.current_game_index(), -1);
    EXPECT_TRUE(vantor::mods::event_callbacks().empty());
    // The events the good mod declared during the failed load are no longer counted.
    EXPECT_EQ(manager_.event_count(), 0u);

    manager_.enable_mod("bad", false, false);
    errors = load(used);
    EXPECT_TRUE(errors.empty());
    // Only good is placed now: 8 bytes rounded up to 0x10, plus the 0x400 gap.
    EXPECT_EQ(used, 0x410u);
    EXPECT_EQ(manager_.event_count(), 1u) << "counted once, not on top of the failed load";
}

// An import from an optional dependency that is not loaded: the load succeeds, and the
// first call ends the program naming the mod, the function and the dependency.
TEST(LoadingDeathTest, CallIntoAnUnmetOptionalDependencyEndsTheProgram) {
    // Uses the program's global manager instead of the fixture, so it sets up the config path,
    // version, game and memory itself.
    mods_test::TempFolder data;
    vantor::set_config_path(data.path());
    vantor::set_project_version({1, 0, 0, ""});
    vantor::mods::initialize_mods();
    vantor::mods::register_game("tamsel");
    vantor::mods::close_all_mods();
    test_support::reset_memory_image();
    uint8_t* rdram = test_support::shared_memory_image();

    CodeMod mod{{.id = "user", .optional_dependencies = {"fancy_lib"}}};
    mod.section(kBuilt, {jal(0), kNop, kJrRa, kNop}, 0, {{0, 0x10}});
    // The import's dependency 0 is fancy_lib, which the manifest declares optional and which is
    // never opened.
    mod.syms.dependency("fancy_lib");
    mod.syms.import("fancy_print", 0);
    mod.syms.sections[0].relocs = {{0x0, 4, 0, kImportCode}};
    const ModSpec spec = mod.files();
    const fs::path root = vantor::mods::get_mods_folder_path() / spec.id;
    fs::create_directories(root);
    mods_test::write_text(root / "mod.json", mods_test::manifest_json(spec));
    for (const auto& [file, text] : spec.files) {
        mods_test::write_text(root / file, text);
    }
    vantor::mods::ModManager& manager = vantor::mods::mod_manager();
    std::string param;
    ASSERT_EQ(manager.open_mod_from_path(root, param, {}, true), vantor::mods::ModOpeningError::Good);
    manager.enable_mod("user", true, false);
    uint32_t used = 0;
    testing::internal::CaptureStdout();
    const std::vector<ModLoadErrorDetails> errors = manager.load_mods("tamsel", "", rdram, kLoad, used);
    testing::internal::GetCapturedStdout();
    // The load succeeds even though the import has nothing to resolve to.
    ASSERT_TRUE(errors.empty()) << errors[0].error_param;

    MipsFunction* func = std::get<MipsFunction*>(manager.opened_mods().at(0).code_handle->get_function_handle(0));
    MipsContext ctx;
    test_support::init_context(ctx);
    // The threadsafe style re-runs the test binary for the child process and executes only this
    // test, so the child rebuilds all the state above before calling func.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The jal at offset 0 calls the unresolved import, which ends the process with code 1 and this
    // message.
    EXPECT_EXIT(func(rdram, &ctx), testing::ExitedWithCode(1),
                "Fatal error in mod \"Mod user\": Called function \"fancy_print\" in unmet optional dependency "
                "\"fancy_lib\"");
    // No fixture tears down the global state, so it is undone here.
    manager.unload_mods();
    vantor::mods::close_all_mods();
}

#if defined(TAMSEL_MIPS_BENCH)
// Two mods built from C by the bench (tests/bench/load_a.c and load_b.c with their
// descriptions), loaded at game start through the global manager and run: B calls A's
// add3 and the configuration export, listens to A's tick and reads a word of the game.
TEST(BenchModsLoad, ImportsEventsConfigAndGameDataWorkAfterGameStart) {
    mods_test::TempFolder data;
    vantor::set_config_path(data.path());
    vantor::set_project_version({1, 0, 0, ""});
    vantor::mods::initialize_mods();
    vantor::mods::register_game("tamsel");
    vantor::mods::close_all_mods();
    // Registers the configuration exports that load_b imports.
    vantor::register_config_exports();
    N64Vantor::apply_translator_decoder_settings();
    test_support::reset_memory_image();
    uint8_t* rdram = test_support::shared_memory_image();

    // The game's main section: ROM 0x1050, at 0x80000450, section number 6.
    static CodeSection game_sections[] = {{0x1050, 0x80000450, 0x1000, nullptr, 0, nullptr, 0, 6}};
    vantor::register_code_sections({game_sections, 1, 14});
    vantor::init_function_map();
    // The word read_game_word is expected to find, 0x10 bytes into the game section.
    vantor::mem_wu(rdram, 0x80000460) = 0xCAFEF00D;

    vantor::mods::ModManager& manager = vantor::mods::mod_manager();
    // load_a first, then load_b, which declares load_a as a dependency.
    for (const ModSpec& spec : {ModSpec{.id = "load_a"}, ModSpec{.id = "load_b", .dependencies = {"load_a"}}}) {
        const mips_bench::BenchMod bench = mips_bench::read_mod(spec.id);
        const fs::path root = vantor::mods::get_mods_folder_path() / spec.id;
        fs::create_directories(root);
        mods_test::write_text(root / "mod.json", mods_test::manifest_json(spec));
        mods_test::write_text(root / "mod_syms.bin", std::string(bench.symbols.begin(), bench.symbols.end()));
        mods_test::write_text(root / "mod_binary.bin", std::string(bench.binary.begin(), bench.binary.end()));
        std::string param;
        ASSERT_EQ(manager.open_mod_from_path(root, param, {}, true), vantor::mods::ModOpeningError::Good) << param;
        manager.enable_mod(spec.id, true, false);
    }
    // Set before the load; the recorded results assume a level of 40.
    vantor::mods::set_mod_config_value("load_b", "level", uint32_t{40});

    uint32_t used = 0;
    testing::internal::CaptureStdout();
    const std::vector<ModLoadErrorDetails> errors = manager.load_mods("tamsel", "", rdram, kLoad, used);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(errors.empty()) << errors[0].mod_id << ": " << errors[0].error_param;

    size_t a = 0;
    size_t b = 0;
    ASSERT_TRUE(manager.find_mod_by_id("load_a", a));
    ASSERT_TRUE(manager.find_mod_by_id("load_b", b));
    const vantor::mods::OpenedMod& mod_b = manager.opened_mods()[b];
    // load_a is placed first at kLoad, and load_b after it.
    EXPECT_EQ(manager.opened_mods()[a].section_load_addresses.at(0), kLoad) << "placed in file-name order";
    EXPECT_GT(mod_b.section_load_addresses.at(0), kLoad);
    auto function = [&manager](size_t mod, size_t index) {
        return std::get<MipsFunction*>(manager.opened_mods()[mod].code_handle->get_function_handle(index));
    };
    // B's functions by address: add3_twice_plus_level, read_game_word, on_tick,
    // last_tick_value; A's: add3, fire_tick.
    MipsFunction* at_load_address = ::get_function(mod_b.section_load_addresses[0]);
    // B's first function is registered at its section's load address.
    ASSERT_EQ(at_load_address, function(b, 0));

    // qemu ran B with A's add3, a level of 40 and the game's word 0xCAFEF00D (load_b_qemu.c).
    MipsContext ctx;
    test_support::init_context(ctx);
    const std::vector<mips_bench::Expectation> expected = mips_bench::read_expectations("load_b");
    ASSERT_EQ(expected.size(), 4u);
    for (const mips_bench::Expectation& e : expected) {
        SCOPED_TRACE(testing::Message() << e.function << " " << e.args[0]);
        // read_game_word is B's function 1; every other expectation is for the function at B's
        // load address.
        MipsFunction* called = e.function == "read_game_word" ? function(b, 1) : at_load_address;
        EXPECT_EQ(test_support::call_function(rdram, ctx, called, test_support::CallArgs{{e.args[0]}, {}, {}, {}, {}})
                      .v0_32(),
                  e.results.at(0))
            << "add3 through A plus the configured level; the game word through HI16/LO16";
    }

    // last_tick_value is 0 before any tick.
    EXPECT_EQ(test_support::call_function(rdram, ctx, function(b, 3), {}).v0_32(), 0u);
    // A's fire_tick, called with a0 = 0x1234ABCD, triggers A's event, whose callback in B stores
    // that value.
    test_support::call_function(rdram, ctx, function(a, 1), test_support::CallArgs{{0x1234ABCD}, {}, {}, {}, {}});
    EXPECT_EQ(test_support::call_function(rdram, ctx, function(b, 3), {}).v0_32(), 0x1234ABCDu)
        << "A's tick ran B's on_tick with A's a0";

    manager.unload_mods();
    vantor::mods::close_all_mods();
    // Clears the game sections and rebuilds the function map, so later tests see no game code.
    vantor::register_code_sections({nullptr, 0, 0});
    vantor::init_function_map();
}

// The packer writes a description's replacement and hook: without a game section at
// their ROM address the replacement has nothing to replace, and without a cartridge image
// the hook is refused when the symbols are read.
TEST_F(Loading, BenchModsWithAReplacementOrAHookNeedTheGame) {
    struct Row {
        std::string name;
        ModLoadingError error;
        std::string param;
    };
    for (const Row& row :
         {Row{"load_replace", ModLoadingError::FailedToLoadCode,
              "Function to be replaced does not exist:section: 0x1050 func: 0x80000450"},
          Row{"load_hook", ModLoadingError::FailedToLoadCode,
              "Function hooks are currently unavailable in this project"}}) {
        const std::string& name = row.name;
        SCOPED_TRACE(name);
        // Both rows use the fixture's manager, so the previous row's mod is closed and its folder
        // removed.
        manager_.close_all_mods();
        fs::remove_all(mods_folder());
        const mips_bench::BenchMod bench = mips_bench::read_mod(name);
        // The bench mods are opened with only their two files; the manifest comes from the spec's
        // id.
        open_all({ModSpec{.id = name,
                          .files = {{"mod_syms.bin", std::string(bench.symbols.begin(), bench.symbols.end())},
                                    {"mod_binary.bin", std::string(bench.binary.begin(), bench.binary.end())}}}});
        manager_.enable_mod(name, true, false);
        uint32_t used = 0;
        const std::vector<ModLoadErrorDetails> errors = load(used);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].error, row.error);
        EXPECT_EQ(errors[0].error_param, row.param);
        // A failure in either row leaves no current game.
        EXPECT_EQ(manager_.current_game_index(), -1);
    }
}

// --- replacements and hooks over the test game (bench/test_game.h) ---------------------

constexpr uint32_t kF = test_game::kSectionRam + test_game::kOffsetF;
// G's address in the test game's section; kGameRom is that section's ROM offset, which
// replacements and hooks use to name the section.
constexpr uint32_t kG = test_game::kSectionRam + test_game::kOffsetG;
constexpr uint32_t kGameRom = test_game::kSectionRom;

// lui encoded in immediate form with primary opcode 15 and rs 0.
constexpr uint32_t lui(uint32_t rt, uint32_t value) {
    return n64vantor_test::imm(15, 0, rt, value);
}
// sw encoded with primary opcode 43: stores rt at offset(base).
constexpr uint32_t sw(uint32_t rt, uint32_t base, uint32_t offset) {
    return n64vantor_test::imm(43, base, rt, offset);
}

// Copies the first 16 bytes of host machine code at the function's address; the tests compare them
// before and after patching.
std::array<uint8_t, 16> first_bytes(MipsFunction* f) {
    std::array<uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), reinterpret_cast<const void*>(f), bytes.size());
    return bytes;
}

// A mod of one function: v0 = value.
CodeMod returning(const std::string& id, uint32_t value) {
    CodeMod mod{{.id = id}};
    // addiu sets v0 in the delay slot of jr $ra, so value must fit a 16-bit immediate.
    mod.section(kBuilt, {kJrRa, addiu(2, 0, value)}, 0, {{0, 8}});
    return mod;
}

// A mod of one function that stores a0 at 0x80000700 + offset.
CodeMod storing(const std::string& id, uint32_t offset) {
    CodeMod mod{{.id = id}};
    // lui r8, 0x8000 makes r8 0x80000000, so sw stores a0 at 0x80000700 + offset.
    mod.section(kBuilt, {lui(8, 0x8000), sw(4, 8, 0x700 + offset), kJrRa, kNop}, 0, {{0, 16}});
    return mod;
}

// Mods over the test game through the program's one manager (the exports for mods reach
// it), with the game's section table registered and its cartridge stored. Every test ends
// with F and G as they were.
class GameMods : public ::testing::Test {
protected:
    // The exports are registered before any load. The cartridge image is stored because hooked
    // functions are translated again from it, and the bytes of F and G are recorded before any mod
    // can change them.
    void SetUp() override {
        vantor::set_config_path(data_.path());
        vantor::set_project_version({1, 0, 0, ""});
        vantor::mods::initialize_mods();
        vantor::mods::register_game("tamsel");
        vantor::mods::close_all_mods();
        vantor::register_config_exports();
        vantor::mods::register_hook_exports();
        N64Vantor::apply_translator_decoder_settings();
        test_support::reset_memory_image();
        rdram = test_support::shared_memory_image();
        vantor::mods::reset_events();
        vantor::mods::reset_hooks();
        game.register_sections();
        // A copy of the test game's cartridge image, passed by value.
        vantor::set_rom_image(std::vector<uint8_t>(game.rom.image()));
        original_f = first_bytes(test_game::host_f_function());
        original_g = first_bytes(test_game::host_g_function());
        test_support::init_context(ctx);
    }
    void TearDown() override {
        // Unloads first, so the checks below see the game's own F and G again.
        manager().unload_mods();
        EXPECT_EQ(first_bytes(test_game::host_f_function()), original_f) << "F has its own code back";
        EXPECT_EQ(first_bytes(test_game::host_g_function()), original_g) << "G has its own code back";
        EXPECT_FALSE(manager().has_regenerated_code());
        vantor::mods::close_all_mods();
        test_game::TestGame::unregister_sections();
        vantor::set_rom_image({});
    }
    static vantor::mods::ModManager& manager() { return vantor::mods::mod_manager(); }

    // Writes the mod as a folder of the mods folder (under `folder` when given), opens and
    // enables it.
    void add(const ModSpec& spec, const std::string& folder = "") {
        // The folder name defaults to the mod id; a name such as "x.offline.nvm" marks an offline
        // mod.
        const fs::path root = vantor::mods::get_mods_folder_path() / (folder.empty() ? spec.id : folder);
        fs::create_directories(root);
        mods_test::write_text(root / "mod.json", mods_test::manifest_json(spec));
        for (const auto& [file, text] : spec.files) {
            mods_test::write_text(root / file, text);
        }
        std::string param;
        ASSERT_EQ(manager().open_mod_from_path(root, param, {}, true), vantor::mods::ModOpeningError::Good) << param;
        manager().enable_mod(spec.id, true, false);
    }
    void add_bench(const std::string& name, ModSpec spec) {
        // Reads a mod the bench built and appends its symbol file and binary to the given spec.
        const mips_bench::BenchMod bench = mips_bench::read_mod(name);
        spec.files.push_back({"mod_syms.bin", std::string(bench.symbols.begin(), bench.symbols.end())});
        spec.files.push_back({"mod_binary.bin", std::string(bench.binary.begin(), bench.binary.end())});
        add(spec);
    }
    std::vector<ModLoadErrorDetails> load(uint32_t& used) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        std::vector<ModLoadErrorDetails> errors = manager().load_mods("tamsel", "", rdram, kLoad, used);
        testing::internal::GetCapturedStderr();
        // Keeps stdout so a test can check messages such as "Mods already loaded!".
        last_output = testing::internal::GetCapturedStdout();
        return errors;
    }
    size_t index_of(const std::string& id) {
        // Stays SIZE_MAX when the id is not found, after the expectation has failed.
        size_t index = SIZE_MAX;
        EXPECT_TRUE(manager().find_mod_by_id(id, index)) << id;
        return index;
    }
    test_support::CallResult call(MipsFunction* f, uint32_t a0, uint32_t a1 = 0) {
        return test_support::call_function(rdram, ctx, f, test_support::CallArgs{{a0, a1}, {}, {}, {}, {}});
    }
    std::array<uint8_t, 12> jump_to(const std::string& id, size_t function) {
        // The 12 bytes absolute_jump builds to reach the host code of a mod's function; they are
        // compared with what was written over a replaced game function.
        return vantor::mods::absolute_jump(reinterpret_cast<const void*>(std::get<MipsFunction*>(
            manager().opened_mods().at(index_of(id)).code_handle->get_function_handle(function))));
    }

    mods_test::TempFolder data_;
    test_game::TestGame game;
    uint8_t* rdram = nullptr;
    MipsContext ctx{};
    std::array<uint8_t, 16> original_f{};
    std::array<uint8_t, 16> original_g{};
    std::string last_output;
};

// Two mods replace F: the first (in opened order) wins, the second conflicts naming it, and
// the failed load writes F's bytes back. Alone, the first mod's function is what every
// caller of F reaches, through a 12-byte jump over F's host code.
TEST_F(GameMods, ReplacementsJumpToTheModAndTheUnloadRestoresTheFunction) {
    // first returns 7 and second returns 8, and both replace F.
    CodeMod first = returning("first", 7);
    first.syms.replacements.push_back({0, kGameRom, kF, 0});
    CodeMod second = returning("second", 8);
    second.syms.replacements.push_back({0, kGameRom, kF, 0});
    add(first.files());
    add(second.files());
    uint32_t used = 0;
    // first is linked before second in opened order, so second conflicts and the whole load is
    // undone.
    std::vector<ModLoadErrorDetails> errors = load(used);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].mod_id, "second");
    EXPECT_EQ(errors[0].error_param, "Conflicts with other mod:first");
    // The failed load wrote F's bytes back and left no patch recorded.
    EXPECT_EQ(first_bytes(test_game::host_f_function()), original_f);
    EXPECT_TRUE(manager().patched_functions().empty());

    manager().enable_mod("second", false, false);
    errors = load(used);
    ASSERT_TRUE(errors.empty()) << errors[0].error_param;
    const std::array<uint8_t, 16> patched = first_bytes(test_game::host_f_function());
    const std::array<uint8_t, 12> jump = jump_to("first", 0);
    // F's first 12 bytes are the jump to first's function.
    EXPECT_TRUE(std::equal(jump.begin(), jump.end(), patched.begin()));
    EXPECT_TRUE(std::equal(patched.begin() + 12, patched.end(), original_f.begin() + 12)) << "bytes 12-15 stay";
    // F(20) now runs first's function and returns 7.
    EXPECT_EQ(call(test_game::host_f_function(), 20).v0_32(), 7u);
    EXPECT_EQ(manager().patched_functions().at(test_game::host_f_function()).mod_id, "first");

    // A load in force is not repeated.
    errors = load(used);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(last_output, "Mods already loaded!\n");

    manager().unload_mods();
    // 41 is what the game's own F returns for 20.
    EXPECT_EQ(call(test_game::host_f_function(), 20).v0_32(), 41u) << "the game's own F again";
}

// The program's own patches (a stand-in map here; the program has none) are replaced only
// with the force flag.
TEST_F(GameMods, AFunctionThatTheProgramPatchedIsReplacedOnlyWhenForced) {
    CodeMod mod = returning("forcing", 9);
    mod.syms.replacements.push_back({0, kGameRom, kF, 0});
    add(mod.files());
    vantor::mods::ModManager& m = manager();
    vantor::mods::OpenedMod& opened = m.opened_mods().at(index_of("forcing"));
    uint32_t used = 0;
    // Runs the symbol, code and link steps by hand, so that the link can be given a map of the
    // program's patches.
    ASSERT_EQ(m.load_mod_symbols(rdram, vantor::get_section_rom_map(), opened, kLoad, true, used),
              CodeLoadingError::Good);
    std::string detail;
    ASSERT_EQ(m.load_mod_code(opened, 0, detail), CodeLoadingError::Good);
    // Marks F as patched by the program at position {0, 0}.
    const vantor::BasePatchedMap base_patched{{test_game::host_f_function(), {0, 0}}};
    EXPECT_EQ(m.link_mod_code(opened, index_of("forcing"), base_patched, detail), CodeLoadingError::BaseVantorConflict);
    // The detail names F by its section ROM and its address.
    EXPECT_EQ(detail, "section: 0x1050 func: 0x80000450");
    EXPECT_EQ(first_bytes(test_game::host_f_function()), original_f);

    // Flags 1 on the replacement forces it over the program's patch.
    opened.code_context->replacements[0].flags = 1;
    EXPECT_EQ(m.link_mod_code(opened, index_of("forcing"), base_patched, detail), CodeLoadingError::Good);
    EXPECT_EQ(call(test_game::host_f_function(), 1).v0_32(), 9u);
}

// Planning a retranslation: the functions that hooks name, grouped by section, with their
// relocations, and the errors of hooks that name no hookable game function.
TEST_F(GameMods, PlanningFindsTheHookedFunctionsOrNamesTheMissingOne) {
    using vantor::mods::HookDefinition;
    using vantor::mods::HookSlotEntry;
    // Offset, type, target offset, target section.
    RelocEntry relocs[] = {{0x10, 5, 0x20, 1}, {0x44, 6, 0x24, 2}, {0x100, 5, 0, 1}};
    // Gives the game section three relocations and registers the sections again.
    game.section.relocs = relocs;
    game.section.num_relocs = 3;
    game.register_sections();
    const vantor::BasePatchedMap none;
    {
        // An entry hook in slot 4 and a return hook in slot 2, both on G.
        const std::vector<HookSlotEntry> hooks{{{kGameRom, kG, false}, 4}, {{kGameRom, kG, true}, 2}};
        vantor::mods::HookRegenerationList list;
        ASSERT_TRUE(vantor::mods::plan_hooked_functions(hooks, vantor::get_section_rom_map(), none, list).empty());
        ASSERT_EQ(list.sections.size(), 1u);
        EXPECT_EQ(list.sections[0].section_number, test_game::kSectionNumber) << "its number, not its position";
        EXPECT_EQ(list.sections[0].ram_addr, test_game::kSectionRam);
        EXPECT_TRUE(list.sections[0].relocatable);
        ASSERT_EQ(list.functions.size(), 1u) << "two slots, one function";
        EXPECT_EQ(list.functions[0].offset, test_game::kOffsetG);
        EXPECT_EQ(list.functions[0].size, game.size_g);
        EXPECT_EQ(list.host_functions, std::vector<MipsFunction*>{test_game::host_g_function()});
        ASSERT_EQ(list.relocations.size(), 1u) << "only G's relocation";
        EXPECT_EQ(list.relocations[0].offset, 0x44u);
        EXPECT_EQ(list.relocations[0].type, 6u);
        EXPECT_EQ(list.relocations[0].target_section, 2u);
        EXPECT_EQ(list.relocations[0].target_offset, 0x24u);
        // Maps the planned function's index, 0, to its entry slot and to its return slot.
        EXPECT_EQ(list.entry_hooks, (std::unordered_map<size_t, size_t>{{0, 4}}));
        EXPECT_EQ(list.return_hooks, (std::unordered_map<size_t, size_t>{{0, 2}}));
    }
    {
        const std::vector<HookSlotEntry> hooks{{{kGameRom, kF, false}, 0}, {{kGameRom, kG, false}, 1}};
        // G is marked as patched by the program at {2, 7}, so its hook is set aside with that
        // position and its slot, and only F is planned.
        const vantor::BasePatchedMap patched{{test_game::host_g_function(), {2, 7}}};
        vantor::mods::HookRegenerationList list;
        ASSERT_TRUE(vantor::mods::plan_hooked_functions(hooks, vantor::get_section_rom_map(), patched, list).empty());
        EXPECT_EQ(list.host_functions, std::vector<MipsFunction*>{test_game::host_f_function()});
        ASSERT_EQ(list.patched_hooks.size(), 1u) << "a function the program patched is set aside";
        EXPECT_EQ(list.patched_hooks[0].position, (vantor::FunctionPosition{2, 7}));
        EXPECT_EQ(list.patched_hooks[0].slot, 1u);
    }
    struct Row {
        HookDefinition hook;
        std::string param;
    };
    // An unregistered section ROM, an address 4 bytes into G, and an address in the section that
    // cannot be hooked.
    const Row rows[] = {
        {{0x2000, kG, false}, "Function to be hooked does not exist:section: 0x2000 func: 0x80000490"},
        {{kGameRom, kG + 4, true}, "Function to be hooked does not exist:section: 0x1050 func: 0x80000494"},
        {{kGameRom, test_game::kSectionRam + test_game::kOffsetReplacement, false},
         "Function is not hookable:section: 0x1050 func: 0x80000c50"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.param);
        vantor::mods::HookRegenerationList list;
        const std::vector<HookSlotEntry> hooks{{row.hook, 0}};
        const std::vector<ModLoadErrorDetails> errors =
            vantor::mods::plan_hooked_functions(hooks, vantor::get_section_rom_map(), none, list);
        ASSERT_EQ(errors.size(), 1u);
        // Planning takes the hooks of all mods at once, so its errors carry no mod id.
        EXPECT_EQ(errors[0].mod_id, "");
        EXPECT_EQ(errors[0].error, ModLoadingError::FailedToLoadCode);
        EXPECT_EQ(errors[0].error_param, row.param);
    }
}

// The context of a retranslation: sections and functions named by their places in the
// list, words straight from the image, relocations as references into the game. A
// function past the end of the image is refused, not read.
TEST(RegenerationContext, NamesWordsRelocationsAndTheEndOfTheImage) {
    vantor::mods::HookRegenerationList list;
    // Section 0 is ROM 0x100 at 0x80000100, and section 1 is ROM 0x400 at 0x80200000.
    list.sections = {{0x100, 0x80000100, 3, 0, 0, true}, {0x400, 0x80200000, 9, 2, 1, false}};
    // Functions as {offset, size}. Function 1, at 0x10 in section 0, gets vram 0x80000110;
    // function 2, which the checks place in section 1, gets ROM 0x408 and vram 0x80200008.
    list.functions = {{0x0, 8}, {0x10, 6}, {0x8, 4}};
    list.relocations = {{0x14, 4, 0x30, 6}, {0x8, 0xFFFC, 2, 4}};
    // 0x410 bytes filled with i * 7 truncated to a byte, so a word copied from the wrong offset
    // would not match.
    std::vector<uint8_t> image(0x410);
    for (size_t i = 0; i < image.size(); i++) {
        image[i] = static_cast<uint8_t>(i * 7);
    }
    N64Vantor::CodeContext context;
    std::string detail;
    ASSERT_EQ(vantor::mods::build_regeneration_context(context, list, image, detail), CodeLoadingError::Good);
    ASSERT_EQ(context.sections.size(), 2u);
    EXPECT_EQ(context.sections[1].name, "patch_section_1");
    EXPECT_TRUE(context.sections[0].relocatable);
    ASSERT_EQ(context.functions.size(), 3u);
    const char* names[] = {"patch_function_0", "patch_function_1", "patch_function_2"};
    for (size_t v = 0; v < 3; v++) {
        EXPECT_EQ(context.functions[v].name, names[v]);
    }
    EXPECT_EQ(context.functions[1].vram, 0x80000110u);
    // A size of 6 holds one whole word; the trailing two bytes are not read.
    EXPECT_EQ(context.functions[1].words.size(), 1u) << "6 bytes: one whole word";
    EXPECT_EQ(context.functions[2].section_index, 1u);
    EXPECT_EQ(context.functions[2].rom, 0x408u);
    uint32_t word = 0;
    std::memcpy(&word, image.data() + 0x408, 4);
    EXPECT_EQ(context.functions[2].words.at(0), word) << "the image's bytes unchanged";
    EXPECT_EQ(context.functions_by_vram.at(0x80200008), std::vector<size_t>{2});
    ASSERT_EQ(context.sections[0].relocs.size(), 1u);
    // Section 0's relocation at offset 0x14 is placed at 0x80000100 + 0x14.
    EXPECT_EQ(context.sections[0].relocs[0].address, 0x80000114u);
    EXPECT_TRUE(context.sections[0].relocs[0].reference_symbol);
    ASSERT_EQ(context.sections[1].relocs.size(), 1u);
    EXPECT_EQ(context.sections[1].relocs[0].symbol_index, 2u) << "an event keeps its index";
    // The context keeps the whole image as its ROM.
    EXPECT_EQ(context.rom, image);

    list.functions[2].size = 12; // 0x408 + 12 > 0x410
    EXPECT_EQ(vantor::mods::build_regeneration_context(context, list, image, detail), CodeLoadingError::InvalidHook);
    EXPECT_EQ(detail, "section: 0x400 func: 0x80200008");
}

// The playing mod (bench/play.c) replaces F and hooks G at entry and at return. G is
// translated again from the cartridge with both hooks and gives what qemu-mips gave for its
// MIPS original; the return hook reads the same result through vantorhook_get_return_s32.
TEST_F(GameMods, RetranslatedGRunsItsHooksAndGivesQemusResults) {
    add_bench("play", {.id = "play"});
    // The level the play mod's replacement reads.
    vantor::mods::set_mod_config_value("play", "level", uint32_t{40});
    uint32_t used = 0;
    const std::vector<ModLoadErrorDetails> errors = load(used);
    ASSERT_TRUE(errors.empty()) << errors[0].mod_id << ": " << errors[0].error_param;

    // G's first 12 bytes now redirect to its retranslated version; bytes 12 to 15 stay as they
    // were.
    const std::array<uint8_t, 16> redirected = first_bytes(test_game::host_g_function());
    EXPECT_EQ(redirected[0], 0x48);
    EXPECT_EQ(redirected[1], 0xB8);
    EXPECT_EQ(redirected[10], 0xFF);
    EXPECT_EQ(redirected[11], 0xE0);
    EXPECT_TRUE(std::equal(redirected.begin() + 12, redirected.end(), original_g.begin() + 12));
    // One redirection, for G.
    ASSERT_EQ(manager().redirected_functions().size(), 1u);
    EXPECT_EQ(manager().redirected_functions()[0].first, test_game::host_g_function());

    const std::vector<mips_bench::Expectation> expected = mips_bench::read_expectations("test_game");
    ASSERT_GE(expected.size(), 6u);
    for (const mips_bench::Expectation& e : expected) {
        SCOPED_TRACE(testing::Message() << "G(" << e.args[0] << ", " << e.args[1] << ")");
        // The log is cleared before each call, so it holds only this call's records.
        test_game::clear_log(rdram);
        EXPECT_EQ(call(test_game::host_g_function(), e.args[0], e.args[1]).v0_32(), e.results.at(0));
        // Each call logs three words: 0xA1000000 with the low 16 bits of a0, then 0xA2000000, then
        // G's result.
        EXPECT_EQ(test_game::read_log(rdram),
                  (std::vector<uint32_t>{0xA1000000u | (e.args[0] & 0xFFFF), 0xA2000000u, e.results.at(0)}));
    }
    // With a level of 40, the replacement returns 70 for F(3).
    EXPECT_EQ(call(test_game::host_f_function(), 3).v0_32(), 70u) << "the replacement reads the level";

    manager().unload_mods();
    EXPECT_TRUE(manager().redirected_functions().empty());
    test_game::clear_log(rdram);
    // After the unload, G returns g_of(5, 9) and logs nothing.
    EXPECT_EQ(call(test_game::host_g_function(), 5, 9).v0_32(), uint32_t(test_game::g_of(5, 9)));
    EXPECT_TRUE(test_game::read_log(rdram).empty()) << "no hook runs after the unload";
}

// H calls G and F from their own file, compiled as game code: the optimiser could have
// copied their bodies into H, but the playing mod's replacement of F and its hooks on G at
// entry and at return reach H's calls as they reach every other caller.
TEST_F(GameMods, ReplacementAndHooksReachCallsFromTheSameFile) {
    add_bench("play", {.id = "play"});
    vantor::mods::set_mod_config_value("play", "level", uint32_t{40});
    uint32_t used = 0;
    const std::vector<ModLoadErrorDetails> errors = load(used);
    ASSERT_TRUE(errors.empty()) << errors[0].mod_id << ": " << errors[0].error_param;

    // G's own result for (5, 9); the hooks do not change it.
    const uint32_t g = static_cast<uint32_t>(test_game::g_of(5, 9));
    test_game::clear_log(rdram);
    // H passes G's result to F, and with a level of 40 the replacement returns g * 10 + 40.
    EXPECT_EQ(call(&test_game::host_h, 5, 9).v0_32(), g * 10 + 40) << "H reached the replacement of F";
    // The entry record carries a0 = 5.
    EXPECT_EQ(test_game::read_log(rdram), (std::vector<uint32_t>{0xA1000005u, 0xA2000000u, g}))
        << "H's call of G ran both hooks";

    manager().unload_mods();
    test_game::clear_log(rdram);
    EXPECT_EQ(call(&test_game::host_h, 5, 9).v0_32(), uint32_t(test_game::f_of(static_cast<int32_t>(g))));
    EXPECT_TRUE(test_game::read_log(rdram).empty());
}

// Hooks of three mods on one function: entry hooks in the configured mod order, return
// hooks in the reverse order, whatever order the mods were opened in.
TEST_F(GameMods, HooksRunInModOrderAtEntryAndReversedAtReturn) {
    // Each mod stores a0 at 0x80000700 from both an entry hook and a return hook on G.
    for (const char* id : {"h0", "h1", "h2"}) {
        CodeMod mod = storing(id, 0);
        mod.syms.hooks.push_back({0, kGameRom, kG, 0});
        mod.syms.hooks.push_back({0, kGameRom, kG, 1});
        add(mod.files());
    }
    // Puts h2 first and h0 last, the reverse of the opening order; h1 stays in the middle.
    vantor::mods::set_mod_index("tamsel", "h2", 0);
    vantor::mods::set_mod_index("tamsel", "h0", 2);
    uint32_t used = 0;
    const std::vector<ModLoadErrorDetails> errors = load(used);
    ASSERT_TRUE(errors.empty()) << errors[0].error_param;
    // The entry and return hooks on G together lead to a single retranslated G.
    ASSERT_EQ(manager().redirected_functions().size(), 1u) << "one retranslated function for both slots";
    const auto& slots = manager().hook_slot_table();
    auto mods_of = [](size_t slot) {
        std::vector<size_t> mods;
        // Lists the mod index of each entry in a slot, in running order.
        for (const vantor::mods::ModCallbackEntry& entry : vantor::mods::hook_slots().at(slot).entries) {
            mods.push_back(entry.mod_index);
        }
        return mods;
    };
    const std::vector<size_t> order{index_of("h2"), index_of("h1"), index_of("h0")};
    EXPECT_EQ(mods_of(slots.at({kGameRom, kG, false})), order);
    EXPECT_EQ(mods_of(slots.at({kGameRom, kG, true})), std::vector<size_t>(order.rbegin(), order.rend()));
    // Clears the word so a store made by the hooks shows.
    vantor::mem_wu(rdram, 0x80000700) = 0;
    EXPECT_EQ(call(test_game::host_g_function(), 0x99, 9).v0_32(), uint32_t(test_game::g_of(0x99, 9)));
    EXPECT_EQ(vantor::mem_wu(rdram, 0x80000700), 0x99u) << "the hooks ran on G's arguments";
}

// A hook on a function that a live-translated mod replaces is run by the replacement, and
// nothing is translated again; an offline mod cannot run it and fails before its library
// is even looked for.
TEST_F(GameMods, AHookOnAReplacedFunctionRunsInTheReplacement) {
    // replacing returns 0x55 in place of G, and hooking stores G's a0 on entry.
    CodeMod replacing = returning("replacing", 0x55);
    replacing.syms.replacements.push_back({0, kGameRom, kG, 0});
    CodeMod hooking = storing("hooking", 0);
    hooking.syms.hooks.push_back({0, kGameRom, kG, 0});
    add(replacing.files());
    add(hooking.files());
    uint32_t used = 0;
    std::vector<ModLoadErrorDetails> errors = load(used);
    ASSERT_TRUE(errors.empty()) << errors[0].error_param;
    // G is not translated again; the replacement runs the hook itself.
    EXPECT_FALSE(manager().has_regenerated_code());
    EXPECT_TRUE(manager().redirected_functions().empty());
    EXPECT_EQ(call(test_game::host_g_function(), 0x1234).v0_32(), 0x55u);
    // The hook stored G's a0 while the replacement ran.
    EXPECT_EQ(vantor::mem_wu(rdram, 0x80000700), 0x1234u);
    manager().unload_mods();
    vantor::mods::close_all_mods();

    // The same replacement as an offline mod, in a folder named x.offline.nvm, with no library
    // next to it.
    replacing.spec.id = "offline";
    add(replacing.files(), "x.offline.nvm");
    add(hooking.files());
    errors = load(used);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].mod_id, "offline");
    // The error is the hook conflict, not a missing library.
    EXPECT_EQ(errors[0].error_param, "Offline translated mod has a function hooked by another mod");
}

// A hooked function whose code would lie past the end of the cartridge image is refused
// rather than read; nothing is redirected.
TEST_F(GameMods, AHookedFunctionPastTheCartridgeFails) {
    // An image that ends 0x44 bytes into the game section, before the end of G's code.
    std::vector<uint8_t> short_image(game.rom.image().begin(), game.rom.image().begin() + kGameRom + 0x44);
    vantor::set_rom_image(std::move(short_image));
    CodeMod mod = storing("hooking", 0);
    mod.syms.hooks.push_back({0, kGameRom, kG, 0});
    add(mod.files());
    uint32_t used = 0;
    const std::vector<ModLoadErrorDetails> errors = load(used);
    ASSERT_EQ(errors.size(), 1u);
    // Planning reports this error with no mod id.
    EXPECT_EQ(errors[0].mod_id, "");
    EXPECT_EQ(errors[0].error_param, "Function to be hooked does not exist:section: 0x1050 func: 0x80000490");
    EXPECT_TRUE(manager().redirected_functions().empty());
    EXPECT_EQ(manager().current_game_index(), -1);
}

// A manager that goes (the program ends, or a test's own manager) takes the mods' code with
// it: the game's functions get their own bytes back first.
TEST_F(GameMods, AManagerThatGoesGivesTheGameItsFunctionsBack) {
    CodeMod mod = returning("brief", 3);
    mod.syms.replacements.push_back({0, kGameRom, kF, 0});
    const ModSpec spec = mod.files();
    const fs::path root = vantor::mods::get_mods_folder_path() / "brief";
    fs::create_directories(root);
    mods_test::write_text(root / "mod.json", mods_test::manifest_json(spec));
    for (const auto& [file, text] : spec.files) {
        mods_test::write_text(root / file, text);
    }
    {
        // A manager of its own, with its own mod list file, so the global manager's list is left
        // untouched.
        vantor::mods::ModManager own;
        own.register_game("tamsel");
        own.set_mod_list_path(data_.path() / "own_mods.json");
        std::string param;
        ASSERT_EQ(own.open_mod_from_path(root, param, {}, true), vantor::mods::ModOpeningError::Good) << param;
        own.enable_mod("brief", true, false);
        uint32_t used = 0;
        testing::internal::CaptureStdout();
        const std::vector<ModLoadErrorDetails> errors = own.load_mods("tamsel", "", rdram, kLoad, used);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(errors.empty()) << errors[0].error_param;
        // F now runs brief's function and returns 3.
        ASSERT_EQ(call(test_game::host_f_function(), 1).v0_32(), 3u);
    }
    // Leaving the block destroyed `own`, and F has its own bytes again.
    EXPECT_EQ(first_bytes(test_game::host_f_function()), original_f);
}
#endif

} // namespace loading_test
