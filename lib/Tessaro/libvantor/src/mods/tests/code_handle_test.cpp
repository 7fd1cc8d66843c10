// A mod's code as host functions: native libraries built here in several variants, MIPS
// code translated by the live code handle, the extra native libraries of a manifest, and
// the stand-in for calls into an unmet optional dependency.
#include <n64vantor/decoder.h>
#include <n64vantor/live_generator.h>
#include <vantor/config_path.h>
#include <vantor/memory.h>
#include <vantor/mods/code_handle.h>
#include <vantor/mods/mod_interface.h>
#include <vantor/sections.h>
#include <vantor/translated_code.h>

#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "code_builder.h"
#include "manager_fixture.h"

#if defined(TAMSEL_MIPS_BENCH)
#include <mips_bench/mips_bench.h>
#include <vantor/memory.h>
#endif

namespace code_handle_test {

namespace fs = std::filesystem;
using vantor::mods::CodeLoadingError;
using vantor::mods::DynamicLibraryCodeHandle;
using vantor::mods::LiveTranslatorCodeHandle;
using vantor::mods::ModCodeRuntime;

// Joins the built libraries' folder, the variant name and the platform's library extension. For
// example, "complete" becomes "<folder>/complete.so" where the extension is ".so".
// NativeLibraries::install copies these files under names with a literal ".so", and the expected
// texts there use that suffix.
fs::path native_library(const std::string& variant) {
    return fs::path(NATIVE_MODS_FOLDER) / (variant + platform::DynamicLibrary::extension());
}

// The runtime's function lookup finds nothing for any address. The tests compare only its address
// with the one the library stores, and never call it.
MipsFunction* lookup_nothing(uint32_t) {
    return nullptr;
}
void trigger_nothing(uint8_t*, MipsContext*, uint32_t) {}

// Passed as reference_section_addresses. Only its address is checked, against what a library
// stores, so its zero contents never matter.
int32_t g_game_sections[4] = {};

// Builds the record a code handle writes into a library's variables. Only base_event_index differs
// between tests, so a check can tell which handle wrote it. The cop0, switch_error and do_break
// entries are the real runtime functions, not test ones.
ModCodeRuntime test_runtime(uint32_t base_event_index) {
    ModCodeRuntime runtime;
    runtime.base_event_index = base_event_index;
    runtime.vantor_trigger_event = &trigger_nothing;
    runtime.get_function = &lookup_nothing;
    runtime.cop0_status_write = &cop0_status_write;
    runtime.cop0_status_read = &cop0_status_read;
    runtime.switch_error = &switch_error;
    runtime.do_break = &do_break;
    runtime.reference_section_addresses = g_game_sections;
    return runtime;
}

// The context that the test libraries were written for: five functions, function 1
// exported as "add_one", two sections.
N64Vantor::CodeContext library_context() {
    // Only the counts and the one name matter. A handle looks up each function by its export name
    // when it has one, so function 1 is found as "add_one". The other four are found under their
    // generic names.
    N64Vantor::CodeContext context;
    context.sections.resize(2);
    context.functions.resize(5);
    context.functions[1].name = "add_one";
    return context;
}

// The library's own view of one of its variables.
template <typename T> T read_variable(const platform::DynamicLibrary& library, const char* name) {
    // Reads a variable through a separately opened library. A missing symbol records a failure and
    // gives a value-initialised T, so the remaining checks still run.
    const void* address = library.symbol(name);
    EXPECT_NE(address, nullptr) << name;
    return address != nullptr ? *static_cast<const T*>(address) : T{};
}

// Used as an import so that the number of calls shows in v0. Two calls starting from 0 leave 2.
void host_bump_v0(uint8_t*, MipsContext* ctx) {
    ctx->r[2] += 1;
}
// Marks v1 so that a test can see game code ran. It is also the function registered for both game
// sections, so pointer comparisons against reference tables can name it.
void host_game_function(uint8_t*, MipsContext* ctx) {
    ctx->r[3] = 0xBEEF;
}

class NativeCode : public test_support::GameMemoryTest {};

// The handle binds the "complete" library and writes runtime 7 into it. The second open of the
// same path is expected to reach the same loaded image, so its variables show what the handle
// wrote.
TEST_F(NativeCode, CompleteLibraryBindsFunctionsByNameAndWritesTheRuntimeRecord) {
    const N64Vantor::CodeContext context = library_context();
    const ModCodeRuntime runtime = test_runtime(7);
    DynamicLibraryCodeHandle handle(native_library("complete"), context, runtime);
    ASSERT_TRUE(handle.good());
    EXPECT_EQ(handle.get_api_version(), 1);
    EXPECT_EQ(handle.get_base_event_index(), 7u);

    // Function 0 takes no arguments and returns 100. Function 1 returns a0 + 1, so 41 gives 42.
    EXPECT_EQ(call(std::get<MipsFunction*>(handle.get_function_handle(0))).v0, 100u);
    EXPECT_EQ(call(std::get<MipsFunction*>(handle.get_function_handle(1)), {41}).v0, 42u)
        << "a function with an export name is found under that name, not as mod_func_1";

    // Function 2 calls through the library's import table entry 1. Binding host_bump_v0 there
    // turns v0 from 5 into 6.
    handle.set_imported_function(1, &host_bump_v0);
    ctx.r[2] = 5;
    std::get<MipsFunction*>(handle.get_function_handle(2))(rdram, &ctx);
    EXPECT_EQ(ctx.r[2], 6u) << "import 1 reached through the library's table";

    // Function 3 returns the address held for local section 1. This shows
    // set_local_section_address writes the library's table directly.
    handle.set_local_section_address(1, 0x81000400);
    EXPECT_EQ(call(std::get<MipsFunction*>(handle.get_function_handle(3))).v0, 0x81000400u);

    platform::DynamicLibrary view;
    ASSERT_TRUE(view.open(native_library("complete")));
    EXPECT_EQ(read_variable<uint32_t>(view, "base_event_index"), 7u);
    EXPECT_EQ(read_variable<void*>(view, "get_function"), reinterpret_cast<void*>(runtime.get_function));
    EXPECT_EQ(read_variable<void*>(view, "vantor_trigger_event"),
              reinterpret_cast<void*>(runtime.vantor_trigger_event));
    EXPECT_EQ(read_variable<void*>(view, "do_break"), reinterpret_cast<void*>(runtime.do_break));
    // A pointer comparison: the library must hold the very array g_game_sections, not a copy of
    // it.
    EXPECT_EQ(read_variable<int32_t*>(view, "reference_section_addresses"), g_game_sections);
}

// Each row lacks something a handle needs: one symbol name is misspelt, one function is missing,
// or the file is absent. Besides good() being false, the checks expect that a failing handle wrote
// none of the runtime record.
TEST_F(NativeCode, IncompleteLibrariesAreNotGoodAndWriteNothing) {
    struct Row {
        const char* variant;
        const char* why;
    };
    for (const Row& row : {Row{"misspelt", "\"section_addresses\" misspelt"}, Row{"no_func3", "mod_func_3 missing"},
                           Row{"does_not_exist", "no such file"}}) {
        SCOPED_TRACE(row.why);
        const N64Vantor::CodeContext context = library_context();
        DynamicLibraryCodeHandle handle(native_library(row.variant), context, test_runtime(7));
        EXPECT_FALSE(handle.good());
        platform::DynamicLibrary view;
        // The file "does_not_exist" never opens, so for that row only the good() check runs.
        if (view.open(native_library(row.variant))) {
            EXPECT_EQ(read_variable<uint32_t>(view, "base_event_index"), 0xDEADBEEFu);
            EXPECT_EQ(read_variable<void*>(view, "get_function"), nullptr);
            EXPECT_EQ(read_variable<int32_t*>(view, "reference_section_addresses"), nullptr);
        }
    }
}

// Game code: section position 1 (section number 6) has a function at offset 0x1a0.
CodeFunction g_boot_functions[] = {{host_game_function, 0x0, 0x10}};
// The second entry places its section at 0x80000450. Its one function sits at offset 0x1a0, which
// is what the reference relocations below name as section 1, offset 0x1a0.
CodeFunction g_main_functions[] = {{host_game_function, 0x1a0, 0x20}};
CodeSection g_code_sections[] = {
    {0x1000, 0x80000400, 0x50, g_boot_functions, 1, nullptr, 0, 4},
    {0x1050, 0x80000450, 0x1000, g_main_functions, 1, nullptr, 0, 6},
};

// Tests that need game code call register_game_code, which registers the two sections above and
// then rebuilds the function map from them. TearDown registers an empty table and rebuilds the map
// again, so the next test starts with no game functions to find.
class GameCode : public test_support::GameMemoryTest {
protected:
    void TearDown() override {
        vantor::register_code_sections({nullptr, 0, 0});
        vantor::init_function_map();
    }
    static void register_game_code() {
        vantor::register_code_sections({g_code_sections, 2, 14});
        vantor::init_function_map();
    }
};

// Only type-4 relocations with reference_symbol set and a real section as target count as game
// calls. Import and event targets, the type-5 relocation and the in-mod call are skipped. The two
// that remain are section 1 offset 0x1a0 from sections[0] and section 0 offset 0x0 from
// sections[1]. They fill reference_symbol_funcs in that order, and both resolve to
// host_game_function. Before registration the first one fails, and the text names it.
TEST_F(GameCode, NativeReferenceCallsBindOnlyGameCallsInOrder) {
    N64Vantor::CodeContext context = library_context();
    auto reloc = [](uint8_t type, uint16_t section, uint32_t offset, bool reference) {
        N64Vantor::Reloc r;
        r.type = type;
        r.target_section = section;
        r.target_section_offset = offset;
        r.reference_symbol = reference;
        return r;
    };
    context.sections[0].relocs = {
        reloc(4, N64Vantor::kSectionImport, 0, true), // bound as an import
        reloc(4, N64Vantor::kSectionEvent, 0, true),  // bound as an event
        reloc(5, 1, 0x1a0, true),                     // not a call
        reloc(4, 0, 0x40, false),                     // a call inside the mod
        reloc(4, 1, 0x1a0, true),
    };
    context.sections[1].relocs = {reloc(4, 0, 0x0, true)};

    DynamicLibraryCodeHandle handle(native_library("complete"), context, test_runtime(0));
    ASSERT_TRUE(handle.good());
    std::string text;
    EXPECT_EQ(handle.populate_reference_symbols(context, text), CodeLoadingError::InvalidReferenceSymbol);
    EXPECT_EQ(text, "section: 1 func offset: 0x1a0");

    register_game_code();
    text.clear();
    ASSERT_EQ(handle.populate_reference_symbols(context, text), CodeLoadingError::Good) << text;
    platform::DynamicLibrary view;
    ASSERT_TRUE(view.open(native_library("complete")));
    const auto* table = static_cast<MipsFunction* const*>(view.symbol("reference_symbol_funcs"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[0], &host_game_function);
    EXPECT_EQ(table[1], &host_game_function);
}

// Version 1 is accepted with empty text. -1 means no version was given. Any other value is
// reported as unsupported, with the number as text.
TEST(CodeHandles, ApiVersionCheck) {
    std::string text;
    EXPECT_EQ(vantor::mods::check_api_version(1, text), CodeLoadingError::Good);
    EXPECT_EQ(text, "");
    EXPECT_EQ(vantor::mods::check_api_version(-1, text), CodeLoadingError::NoSpecifiedApiVersion);
    EXPECT_EQ(text, "");
    EXPECT_EQ(vantor::mods::check_api_version(2, text), CodeLoadingError::UnsupportedApiVersion);
    EXPECT_EQ(text, "2");
}

// A library without a version export reports -1, which check_api_version treats as no version
// given.
TEST(CodeHandles, LibraryVersionIsMinusOneWhenNotExported) {
    EXPECT_EQ(vantor::mods::DynamicLibrary(native_library("no_version")).api_version(), -1);
    EXPECT_EQ(vantor::mods::DynamicLibrary(native_library("version2")).api_version(), 2);
}

// A path that cannot be made absolute is a library that did not load, not an exception
// that ends the game start.
TEST(CodeHandles, PathThatCannotBeMadeAbsoluteDoesNotLoad) {
    // An empty path must report not loaded rather than throw.
    EXPECT_FALSE(vantor::mods::DynamicLibrary(fs::path()).loaded());

    const fs::path previous = fs::current_path();
    // The process id keeps the folder name unique when several test binaries run at once.
    const fs::path gone = fs::temp_directory_path() / ("code_handle_gone_" + std::to_string(::getpid()));
    fs::create_directories(gone);
    // The working folder is entered first and then removed. After that, fs::current_path fails, so
    // "complete.so" cannot be made absolute.
    fs::current_path(gone);
    fs::remove(gone); // the working folder no longer exists: relative paths cannot be resolved
    bool loaded = true;
    EXPECT_NO_THROW(loaded = vantor::mods::DynamicLibrary("complete.so").loaded());
    // The old working folder is restored before the result is checked, so a failing check does not
    // leave later tests in a removed folder.
    fs::current_path(previous);
    EXPECT_FALSE(loaded);
}

// Native libraries that a manifest lists, loaded from beside the mod.
class NativeLibraries : public mods_test::ManagerTest {
protected:
    // Opens a mod "holder" on the first call only. Later calls return the same OpenedMod, so the
    // rows of a test share one mod and clear its lists themselves.
    vantor::mods::OpenedMod& holder() {
        if (manager_.opened_mods().empty()) {
            open_all({{.id = "holder"}});
        }
        return manager_.opened_mods().at(0);
    }
    // Copies a built variant into the mods folder under a new name. Replacing an existing file
    // lets each row install over the previous one.
    void install(const std::string& variant, const std::string& name) {
        fs::copy_file(native_library(variant), mods_folder() / (name + ".so"), fs::copy_options::overwrite_existing);
    }
};

// The text depends on the error. A load or version failure gives the file name, with ":2" added
// for version 2. A duplicate gives the export name. A missing export gives "library:export". A
// load that succeeds leaves the text empty.
TEST_F(NativeLibraries, LoadFailuresGiveTheirCodeAndText) {
    struct Row {
        const char* why;
        const char* variant; // installed as "extras", or nothing
        std::vector<std::string> exports;
        CodeLoadingError error;
        const char* text;
    };
    const std::vector<Row> rows = {
        {"loads", "complete", {"foo", "add_one"}, CodeLoadingError::Good, ""},
        {"missing file", nullptr, {"foo"}, CodeLoadingError::FailedToLoadNativeLibrary, "extras.so"},
        {"no version", "no_version", {"foo"}, CodeLoadingError::NoSpecifiedApiVersion, "extras.so"},
        {"version 2", "version2", {"foo"}, CodeLoadingError::UnsupportedApiVersion, "extras.so:2"},
        {"listed twice", "complete", {"foo", "foo"}, CodeLoadingError::DuplicateExport, "foo"},
        {"missing export", "complete", {"add_one", "bar"}, CodeLoadingError::FailedToFindNativeExport, "extras:bar"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // Removes the previous row's file, so the "missing file" row really has none.
        fs::remove(mods_folder() / "extras.so");
        if (row.variant != nullptr) {
            install(row.variant, "extras");
        }
        vantor::mods::OpenedMod& mod = holder();
        // A library released before the next row's file takes its place.
        mod.native_libraries.clear();
        // Clearing the recorded exports too keeps "foo" from the previous row from counting as a
        // duplicate.
        mod.native_library_exports.clear();
        std::string text;
        EXPECT_EQ(mod.load_native_library({"extras", row.exports}, text), row.error);
        EXPECT_EQ(text, row.text);
        // A library that fails is still appended, so each row leaves exactly one entry after
        // clearing.
        EXPECT_EQ(mod.native_libraries.size(), 1u) << "kept even when it failed";
        if (row.error == CodeLoadingError::Good) {
            vantor::mods::ModFunction found;
            ASSERT_TRUE(mod.find_export("foo", found));
            MipsContext context{};
            // "foo" only writes 0xF00 to v0, so no game memory is passed.
            std::get<MipsFunction*>(found)(nullptr, &context);
            EXPECT_EQ(context.r[2], 0xF00u);
        }
    }
}

// Both files are copies of "complete", so "foo" exists in both. Exports are recorded in list order
// and are not taken back on a clash. That is why "add_one", listed before "foo", stays recorded.
TEST_F(NativeLibraries, AnExportOfTwoLibrariesIsADuplicate) {
    install("complete", "first");
    install("complete", "second");
    vantor::mods::OpenedMod& mod = holder();
    std::string text;
    ASSERT_EQ(mod.load_native_library({"first", {"foo"}}, text), CodeLoadingError::Good);
    EXPECT_EQ(mod.load_native_library({"second", {"add_one", "foo"}}, text), CodeLoadingError::DuplicateExport);
    EXPECT_EQ(text, "foo");
    EXPECT_TRUE(mod.native_library_exports.contains("add_one")) << "the second library's exports up to the clash";
}

// Hand-encoded MIPS code through the live handle.
using n64vantor_test::Code;
using n64vantor_test::jal;
using n64vantor_test::kJrRa;
using n64vantor_test::kModBase;
using n64vantor_test::kNop;

// Inherits GameCode so that game function lookups and their clean-up apply to translated code too.
class LiveCode : public GameCode {};

// Three jal instructions, each followed by a delay-slot nop, come before jr $ra. The relocations
// bind the jal at +0x0 and +0x8 to import 0 and the one at +0x10 to the game function at section
// 1, offset 0x1a0. Starting from v0 = 0, the result is v0 = 2 and v1 = 0xBEEF.
TEST_F(LiveCode, ImportsAndGameCallsAreBoundAtEveryCallSite) {
    Code code;
    code.context.reference_sections.resize(2);
    code.context.add_dependency("lib");
    code.context.add_import_symbol("bump", 0);
    code.add(kModBase, {jal(0), kNop, jal(0), kNop, jal(0), kNop, kJrRa, kNop});
    code.reloc(kModBase + 0x0, 4, N64Vantor::kSectionImport, 0, true);
    code.reloc(kModBase + 0x8, 4, N64Vantor::kSectionImport, 0, true);
    code.reloc(kModBase + 0x10, 4, 1, 0x1a0, true);

    // Translation happens when the handle is built, and good() reports whether it worked.
    LiveTranslatorCodeHandle handle(code.context, test_runtime(3), {}, {}, {}, false);
    ASSERT_TRUE(handle.good());
    EXPECT_EQ(handle.get_api_version(), 1);
    EXPECT_EQ(handle.get_base_event_index(), 3u);

    std::string text;
    EXPECT_EQ(handle.populate_reference_symbols(code.context, text), CodeLoadingError::InvalidReferenceSymbol);
    EXPECT_EQ(text, "section: 1 func offset: 0x1a0");

    register_game_code();
    text.clear();
    ASSERT_EQ(handle.populate_reference_symbols(code.context, text), CodeLoadingError::Good) << text;
    handle.set_imported_function(0, &host_bump_v0);
    ctx.r[2] = 0;
    std::get<MipsFunction*>(handle.get_function_handle(0))(rdram, &ctx);
    EXPECT_EQ(ctx.r[2], 2u) << "both call sites of import 0 reach the bound function";
    EXPECT_EQ(ctx.r[3], 0xBEEFu) << "the game function ran";
}

// A mod's HI16/LO16 pair into game data names the section by its position (1); the
// address table holds it under its section number (6).
TEST_F(LiveCode, GameDataIsReachedThroughTheSectionNumber) {
    // Registering first fills the section address table that the runtime below passes to the mod
    // code.
    register_game_code();
    Code code;
    code.context.keep_reference_relocations = true;
    code.context.reference_sections.resize(2);
    // Opcode 0xF is lui and opcode 0x23 is lw, both using register 2 (v0), as the relocation
    // comments below show.
    code.add(kModBase, {n64vantor_test::imm(0xF, 0, 2, 0), n64vantor_test::imm(0x23, 2, 2, 0), kJrRa, kNop});
    code.reloc(kModBase, 5, 1, 0x10, true);     // lui $v0, %hi
    code.reloc(kModBase + 4, 6, 1, 0x10, true); // lw $v0, %lo($v0)
    ModCodeRuntime runtime = test_runtime(0);
    runtime.reference_section_addresses = vantor::get_section_address_table();
    LiveTranslatorCodeHandle handle(code.context, runtime, {}, {}, {}, false);
    ASSERT_TRUE(handle.good());
    // The word sits 0x10 past section 1's address 0x80000450. The function can only return it if
    // the relocation pair resolved through the table entry of that section.
    vantor::mem_wu(rdram, 0x80000450 + 0x10) = 0x12345678;
    EXPECT_EQ(call(std::get<MipsFunction*>(handle.get_function_handle(0))).v0_32(), 0x12345678u);
}

TEST_F(LiveCode, UntranslatableFunctionMakesTheHandleUnusable) {
    Code code;
    code.add(kModBase, {kJrRa, kNop});
    // The first function on its own would translate. One function that cannot be translated makes
    // the whole handle not good.
    code.add(kModBase + 0x10, {0x7C000000u, kJrRa, kNop}); // no such instruction
    LiveTranslatorCodeHandle handle(code.context, test_runtime(0), {}, {}, {}, false);
    EXPECT_FALSE(handle.good());
}

#if defined(TAMSEL_MIPS_BENCH)
// A bench mod placed at its linked address, then again elsewhere: translated code reads
// where its sections are from the handle's own table at every call.
class BenchModCode : public test_support::GameMemoryTest {
protected:
    // Each byte's old place is overwritten before its new place is written. With shift 0 the two
    // places are the same, so the copy wins and the section ends up intact. With a nonzero shift,
    // 0xEE is left behind at the old place. Bytes past section.size are bss and are zeroed. The
    // handle is then told each section's new address.
    void place(const N64Vantor::CodeContext& context, LiveTranslatorCodeHandle& handle, uint32_t shift) {
        for (size_t s = 0; s < context.sections.size(); s++) {
            const N64Vantor::Section& section = context.sections[s];
            for (uint32_t i = 0; i < section.size + section.bss_size; i++) {
                const uint32_t from = section.ram_addr + i;
                vantor::mem_bu(rdram, from) = 0xEE; // whatever stays at the old place is wrong
                vantor::mem_bu(rdram, from + shift) = i < section.size ? context.rom.at(section.rom_addr + i) : 0;
            }
            handle.set_local_section_address(s, section.ram_addr + shift);
        }
    }
    // Uses only recorded cases that have an empty signature and exactly one result. The function
    // is found by name, and the last match wins. Each case is called with four register arguments,
    // and the low 32 bits of v0 are compared.
    void expect_recorded_results(const N64Vantor::CodeContext& context, LiveTranslatorCodeHandle& handle) {
        for (const mips_bench::Expectation& e : mips_bench::read_expectations("switch7")) {
            if (!e.signature.empty() || e.results.size() != 1) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << e.function << " " << e.args[0] << " " << e.args[1]);
            size_t index = context.functions.size();
            for (size_t i = 0; i < context.functions.size(); i++) {
                if (context.functions[i].name == e.function) {
                    index = i;
                }
            }
            ASSERT_LT(index, context.functions.size());
            MipsFunction* function = std::get<MipsFunction*>(handle.get_function_handle(index));
            EXPECT_EQ(call(function, {e.args[0], e.args[1], e.args[2], e.args[3]}).v0_32(), e.results[0]);
        }
    }
};

// The code is translated once and then run with its sections at the linked address and again
// 0x100000 higher. Matching results both times show that no section address was fixed at
// translation time.
TEST_F(BenchModCode, FunctionsGiveQemusResultsWhereverTheSectionsAre) {
    N64Vantor::apply_translator_decoder_settings();
    const mips_bench::BenchMod mod = mips_bench::read_mod("switch7");
    N64Vantor::CodeContext context;
    ASSERT_EQ(N64Vantor::parse_mod_symbols(mod.symbols, mod.binary, std::unordered_map<uint32_t, size_t>{}, context),
              N64Vantor::ModSymbolsError::Good);
    context.rom = mod.binary;
    context.keep_reference_relocations = true;
    LiveTranslatorCodeHandle handle(context, test_runtime(0), {}, {}, {}, false);
    ASSERT_TRUE(handle.good());

    place(context, handle, 0);
    expect_recorded_results(context, handle);
    place(context, handle, 0x100000);
    expect_recorded_results(context, handle);
}
#endif

// The stand-in for a function of an unmet optional dependency, reached as the loader
// installs it: through a bound call stub.
class UnmetDependency : public test_support::GameMemoryTest {
protected:
    // Points the config path at a fresh folder and sets up mods for the game "tamsel". It then
    // closes any opened mods, so each test starts with none.
    void SetUp() override {
        GameMemoryTest::SetUp();
        vantor::set_config_path(data_.path());
        vantor::mods::initialize_mods();
        vantor::mods::register_game("tamsel");
        vantor::mods::close_all_mods();
    }
    void TearDown() override {
        vantor::mods::close_all_mods();
        GameMemoryTest::TearDown();
    }
    mods_test::TempFolder data_;
};

// Mod "a" gets two dependencies and one import from each: other_print from dependency 0 and
// fancy_print from dependency 1. Only fancy_lib is declared optional and is not present.
TEST_F(UnmetDependency, ReportsModFunctionAndDependencyAndExits) {
    const fs::path root = vantor::mods::get_mods_folder_path() / "a";
    fs::create_directories(root);
    mods_test::write_text(root / "mod.json",
                          mods_test::manifest_json({.id = "a", .optional_dependencies = {"fancy_lib"}}));
    std::string param;
    ASSERT_EQ(vantor::mods::mod_manager().open_mod_from_path(root, param, {}, true),
              vantor::mods::ModOpeningError::Good);
    N64Vantor::CodeContext& context = *vantor::mods::mod_manager().opened_mods().at(0).code_context;
    context.add_dependency("other_lib");
    context.add_dependency("fancy_lib");
    context.add_import_symbol("other_print", 0);
    context.add_import_symbol("fancy_print", 1);

    // Mod 0, import 1 resolves to fancy_lib and fancy_print.
    const auto info = vantor::mods::get_mod_import_info(0, 1);
    EXPECT_EQ(info.first, "fancy_lib");
    EXPECT_EQ(info.second, "fancy_print");

    // The bound value puts 1 in the high word and 0 in the low word, the same pair as the lookup
    // above. The handler must report fancy_print and then exit with code 1.
    const N64Vantor::BoundCallStub stub =
        N64Vantor::create_bound_call_stub(&vantor::mods::unmet_dependency_handler, (uint64_t(1) << 32) | 0);
    ASSERT_NE(stub.entry, nullptr);
    // The threadsafe style re-runs the test in a child process, so the set-up above is rebuilt
    // there before the stub is called.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(stub.entry(rdram, &ctx), testing::ExitedWithCode(1),
                "Fatal error in mod \"Mod a\": Called function \"fancy_print\" in unmet optional dependency "
                "\"fancy_lib\"");
}

// Mods folder set-up fixes the decoder's pseudo forms for the translator.
TEST_F(UnmetDependency, SetUpLeavesOnlyTheTranslatorsPseudoForms) {
    // The default settings decode "or $a0, $a1, $zero" as the move form. After initialize_mods
    // that form is gone, while the branch form b of "beq $zero, $zero" stays. A real beq with a
    // nonzero register is unaffected.
    N64Vantor::decoder_settings() = N64Vantor::DecoderSettings{};
    EXPECT_EQ(N64Vantor::Instruction(0x00A02025, 0).id(), N64Vantor::InstrId::move) << "or $a0, $a1, $zero";
    vantor::mods::initialize_mods();
    EXPECT_EQ(N64Vantor::Instruction(0x00A02025, 0).id(), N64Vantor::InstrId::or_);
    EXPECT_EQ(N64Vantor::Instruction(0x10000004, 0).id(), N64Vantor::InstrId::b) << "beq $zero, $zero";
    EXPECT_EQ(N64Vantor::Instruction(0x10800004, 0).id(), N64Vantor::InstrId::beq) << "beq $a0, $zero";
}

} // namespace code_handle_test
