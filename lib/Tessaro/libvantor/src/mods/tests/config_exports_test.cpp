// The exports for mods of configuration values, version, paths, save file and dependency
// state, called as translated mod code calls them: arguments in registers, strings in game
// memory, results in v0 / f0 and guest-heap blocks.
#include <vantor/config_path.h>
#include <vantor/guest_heap.h>
#include <vantor/mods/config_exports.h>
#include <vantor/mods/mod_interface.h>
#include <vantor/save.h>
#include <vantor/sections.h>

#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "manager_fixture.h"

namespace config_exports_test {

using vantor::config::ConfigValue;
namespace fs = std::filesystem;

// kArgText is where call_with_mod writes its string argument, and kWords holds the three version
// words. They are 0x100 bytes apart, so argument strings shorter than that cannot overlap the
// words.
constexpr uint32_t kArgText = 0x80100000;
constexpr uint32_t kWords = 0x80100100;

class ConfigExports : public test_support::GameMemoryTest {
protected:
    // The heap starts at 0x81000000 for exports that hand out strings. The lib version 1.10.0 must
    // count as newer than 1.2.0, so the parts compare as numbers. The optional "old" at 1.1.9 is
    // too old, and "other" is opened but not declared.
    void SetUp() override {
        GameMemoryTest::SetUp();
        vantor::set_config_path(data_.path());
        vantor::set_project_version({1, 0, 0, ""});
        vantor::mods::initialize_mods();
        vantor::mods::register_game("tamsel");
        vantor::register_config_exports();
        ASSERT_TRUE(vantor::init_heap(rdram, 0x81000000));
        // "old" is optional: a required dependency that is too old fails the load.
        open({.id = "my_mod",
              .version = "2.5.7",
              .dependencies = {"lib:1.2.0"},
              .optional_dependencies = {"old:1.2.0"}});
        open({.id = "lib", .version = "1.10.0"});
        open({.id = "old", .version = "1.1.9"});
        open({.id = "other"});
        mod_index_ = 0;
        ASSERT_TRUE(vantor::mods::mod_manager().find_mod_by_id("my_mod", mod_index_));
    }
    // Mods are unloaded before they are closed, and both happen before the game memory goes away.
    void TearDown() override {
        vantor::mods::mod_manager().unload_mods();
        vantor::mods::close_all_mods();
        GameMemoryTest::TearDown();
    }

    // Writes the manifest into the mods folder under the mod's id, opens it and enables it.
    // Opening requires a Good result, and the message text is printed on failure.
    void open(const mods_test::ModSpec& spec) {
        const fs::path root = vantor::mods::get_mods_folder_path() / spec.id;
        fs::create_directories(root);
        mods_test::write_text(root / "mod.json", mods_test::manifest_json(spec));
        std::string param;
        ASSERT_EQ(vantor::mods::mod_manager().open_mod_from_path(root, param, {}, true),
                  vantor::mods::ModOpeningError::Good)
            << param;
        vantor::mods::enable_mod(spec.id, true);
    }
    // The loop runs to i == text.size() to write the terminating zero, so an empty string writes
    // just that zero.
    void put_string(uint32_t address, const std::string& text) {
        for (size_t i = 0; i <= text.size(); i++) {
            vantor::mem_bu(rdram, address + uint32_t(i)) = i < text.size() ? uint8_t(text[i]) : 0;
        }
    }
    // Calls an export that receives the calling mod, with the string in a0.
    void call_with_mod(const char* name, const std::string& text = "") {
        // Exports that take a context receive the calling mod's index as their third argument.
        // Registers are 64-bit, so a0 holds the address sign-extended: 0x80100000 becomes
        // 0xFFFFFFFF80100000.
        vantor::ModExportFunction* func = vantor::find_base_export_with_context(name);
        ASSERT_NE(func, nullptr) << name;
        put_string(kArgText, text);
        ctx.r[mips_reg::a0] = sign_extend_32(kArgText);
        func(rdram, &ctx, static_cast<uint32_t>(mod_index_));
    }
    void call_plain(const char* name, uint32_t a0 = 0) {
        MipsFunction* func = vantor::find_base_export(name);
        ASSERT_NE(func, nullptr) << name;
        ctx.r[mips_reg::a0] = sign_extend_32(a0);
        func(rdram, &ctx);
    }
    void set_level(const ConfigValue& value) { vantor::mods::set_mod_config_value("my_mod", "level", value); }
    uint32_t v0() const { return static_cast<uint32_t>(ctx.r[mips_reg::v0]); }
    // The heap block's size as its fragment header records it (payload + header, 32-aligned).
    uint32_t block_size(uint32_t address) const {
        // Reads the size word from the fragment header just before the payload and subtracts the
        // header size from it.
        return vantor::mem_wu(rdram, address - vantor::heap_layout::kFragHeaderSize + vantor::heap_layout::kFragSize) -
               vantor::heap_layout::kFragHeaderSize;
    }

    mods_test::TempFolder data_;
    size_t mod_index_ = 0;
};

// Doubles are truncated toward zero, and -2.9 gives -2 sign-extended. Values out of range and NaN
// give 0x80000000, sign-extended. 0x80000001 is sign-extended as a 32-bit word. Strings and empty
// values give 0.
TEST_F(ConfigExports, NumbersAndFlagsAsWords) {
    const struct {
        ConfigValue value;
        uint64_t v0;
    } cases[] = {
        {2.9, 2},
        {-2.9, 0xFFFFFFFFFFFFFFFEull},
        {true, 1},
        {false, 0},
        {uint32_t{0x80000001}, 0xFFFFFFFF80000001ull},
        {1e10, 0xFFFFFFFF80000000ull},
        {-1e10, 0xFFFFFFFF80000000ull},
        {std::numeric_limits<double>::quiet_NaN(), 0xFFFFFFFF80000000ull},
        {std::string("7"), 0},
        {std::monostate{}, 0},
    };
    for (const auto& c : cases) {
        set_level(c.value);
        // v0 is preset to a nonzero value, so a 0 result shows the export actually wrote it.
        ctx.r[mips_reg::v0] = 0x1234;
        call_with_mod("vantor_get_config_u32", "level");
        EXPECT_EQ(ctx.r[mips_reg::v0], c.v0) << c.value.index();
    }
    call_with_mod("vantor_get_config_u32", "no such option");
    EXPECT_EQ(ctx.r[mips_reg::v0], 0u);
}

TEST_F(ConfigExports, NumbersAndFlagsAsDoubles) {
    const struct {
        ConfigValue value;
        double f0;
    } cases[] = {
        {uint32_t{0xFFFFFFFF}, 4294967295.0},
        {1.25, 1.25},
        {true, 1.0},
        {std::string("x"), 0.0},
        {std::monostate{}, 0.0},
    };
    for (const auto& c : cases) {
        set_level(c.value);
        // f0 is preset to all ones, which catches an export that leaves it unwritten. 0xFFFFFFFF
        // must come back as 4294967295.0, which shows the word is read as unsigned.
        ctx.f[0].u64 = 0xFFFFFFFFFFFFFFFFull;
        call_with_mod("vantor_get_config_double", "level");
        EXPECT_EQ(std::bit_cast<double>(ctx.f[0].u64), c.f0) << c.value.index();
    }
}

// Each block is at least the text plus its terminating zero, rounded up to 16. "abc" needs 4
// bytes, so 16. Fifteen characters need 16, so 16. Sixteen characters need 17, so 32. An empty
// string needs 1, so 16. Fragment sizes step by 32, so the measured size may be up to 31 bytes
// more.
TEST_F(ConfigExports, StringsAreHandedOutInSixteenByteSteps) {
    const struct {
        std::string text;
        uint32_t block;
    } cases[] = {{"abc", 16}, {std::string(15, 'x'), 16}, {std::string(16, 'y'), 32}, {"", 16}};
    for (const auto& c : cases) {
        set_level(c.text);
        call_with_mod("vantor_get_config_string", "level");
        const uint32_t address = v0();
        ASSERT_NE(address, 0u);
        EXPECT_EQ(vantor::read_guest_string(rdram, address), c.text);
        EXPECT_GE(block_size(address), c.block);
        EXPECT_LT(block_size(address), c.block + 32);
        call_plain("vantor_free_config_string", address);
    }
    // After every string has been freed, the heap's allocated-bytes counter must be back at 0.
    const uint32_t allocated =
        vantor::mem_wu(rdram, vantor::heap_base_address() + vantor::heap_layout::kAllocatedBytes);
    EXPECT_EQ(allocated, 0u) << "every block was returned";
    // A number has no string form, so the export returns 0 and allocates nothing.
    set_level(3.0);
    call_with_mod("vantor_get_config_string", "level");
    EXPECT_EQ(v0(), 0u);
    EXPECT_EQ(vantor::mem_wu(rdram, vantor::heap_base_address() + vantor::heap_layout::kAllocatedBytes), 0u);
    call_plain("vantor_free_config_string", 0); // ignored
}

TEST_F(ConfigExports, AFullHeapGivesAddressZero) {
    // The heap is moved to a small area and filled with 16-byte blocks until an allocation fails.
    // Any further string request then finds no room.
    ASSERT_TRUE(vantor::init_heap(rdram, 0x9FFFFF00));
    while (vantor::heap_alloc(rdram, 16) != nullptr) {
    }
    set_level(std::string("abc"));
    call_with_mod("vantor_get_config_string", "level");
    EXPECT_EQ(v0(), 0u);
    call_plain("vantor_get_mod_folder_path");
    EXPECT_EQ(v0(), 0u);
}

TEST_F(ConfigExports, VersionPathsAndSaveFile) {
    // a0, a1 and a2 point at three consecutive words. Version 2.5.7 fills them with 2, 5 and 7.
    ctx.r[mips_reg::a1] = sign_extend_32(kWords + 4);
    ctx.r[mips_reg::a2] = sign_extend_32(kWords + 8);
    vantor::ModExportFunction* version = vantor::find_base_export_with_context("vantor_get_mod_version");
    ASSERT_NE(version, nullptr);
    ctx.r[mips_reg::a0] = sign_extend_32(kWords);
    version(rdram, &ctx, static_cast<uint32_t>(mod_index_));
    EXPECT_EQ(vantor::mem_wu(rdram, kWords), 2u);
    EXPECT_EQ(vantor::mem_wu(rdram, kWords + 4), 5u);
    EXPECT_EQ(vantor::mem_wu(rdram, kWords + 8), 7u);

    // The save file is named per mod under "saves". The host getter returns the path as built,
    // while the export returns its absolute form as a guest string.
    call_with_mod("vantor_change_save_file", "quicksave");
    const fs::path save = fs::absolute(data_.path() / "saves" / "my_mod" / "quicksave.bin");
    EXPECT_EQ(vantor::get_save_file_path(), data_.path() / "saves" / "my_mod" / "quicksave.bin");
    call_plain("vantor_get_save_file_path");
    EXPECT_EQ(vantor::read_guest_string(rdram, v0()), save.string());

    call_plain("vantor_get_mod_folder_path");
    EXPECT_EQ(vantor::read_guest_string(rdram, v0()), fs::absolute(data_.path() / "mods").string());
    call_with_mod("vantor_get_mod_file_path");
    EXPECT_EQ(vantor::read_guest_string(rdram, v0()), fs::absolute(data_.path() / "mods" / "my_mod").string());
}

TEST_F(ConfigExports, DependencyState) {
    uint32_t used = 0;
    testing::internal::CaptureStdout();
    // Loading prints to stdout, so the output is captured and thrown away.
    const bool loaded = vantor::mods::mod_manager().load_mods("tamsel", "", rdram, 0x81000000, used).empty();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded);
    // The expected codes are 0 for a met dependency, 3 for one that is too old, and 1 for a mod
    // that is not declared or does not exist.
    call_with_mod("vantor_is_dependency_met", "lib");
    EXPECT_EQ(v0(), 0u) << "1.10.0 meets 1.2.0";
    call_with_mod("vantor_is_dependency_met", "old");
    EXPECT_EQ(v0(), 3u) << "1.1.9 is below 1.2.0";
    call_with_mod("vantor_is_dependency_met", "other");
    EXPECT_EQ(v0(), 1u) << "loaded but not declared";
    call_with_mod("vantor_is_dependency_met", "absent");
    EXPECT_EQ(v0(), 1u);
}

} // namespace config_exports_test
