/*
 * Exercises code-section registration and lookup with a two-section table given out of ROM order.
 * The boot section holds one entry point; the main section holds two ordinary functions and one
 * replacement with ROM size 0. SetUp registers the table and rebuilds the function map before each
 * test. Tests that look up by RAM address first map a ROM range with register_loaded_sections. The
 * rest cover section-offset queries, extra functions, relocations and base exports.
 */
#include <vantor/translated_code.h>
#include <vantor/sections.h>

#include <test_support/game_memory.h>

#include <gtest/gtest.h>

namespace {

// Empty bodies: only their addresses are compared.
void entry_point(uint8_t*, MipsContext*) {}
void func_a(uint8_t*, MipsContext*) {}
void func_b(uint8_t*, MipsContext*) {}

// The game's shape: a boot section with the entry point, then the main section.
// The array is given out of ROM order; registration sorts it.
CodeFunction g_main_funcs[] = {
    {func_b, 0x800019B0 - 0x80000450, 0x40},
    {get_memory_size_vantor, 0x8003AAE0 - 0x80000450, 0},
    {func_a, 0x0, 0x20},
};
CodeFunction g_boot_funcs[] = {{entry_point, 0x0, 0x3C}};
// Main covers ROM 0x1050 to 0xB9220 at RAM 0x80000450, and boot covers ROM 0x1000 to 0x1050 at RAM
// 0x80000400. Function entries hold offsets from the section's RAM base. The last fields, 6 and 4,
// are the slots the sections fill in the address table.
CodeSection g_sections[] = {
    {0x1050, 0x80000450, 0xB81D0, g_main_funcs, 3, nullptr, 0, 6},
    {0x1000, 0x80000400, 0x50, g_boot_funcs, 1, nullptr, 0, 4},
};

class SectionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        vantor::register_code_sections({g_sections, 2, 14});
        vantor::init_function_map();
    }
};

TEST_F(SectionsTest, InitSortsByRomAndFillsTheAddressTable) {
    // Registration sorts the caller's array in place, so index 0 is now the boot section and index
    // 1 the main one.
    EXPECT_EQ(g_sections[0].rom_addr, 0x1000u);
    EXPECT_EQ(vantor::get_code_section_ram(1), 0x80000450u);
    int32_t* table = vantor::get_section_address_table();
    EXPECT_EQ(uint32_t(table[4]), 0x80000400u);
    EXPECT_EQ(uint32_t(table[6]), 0x80000450u);
    // A slot no section claims stays 0.
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(vantor::get_section_rom_map().at(0x1050), 1u);
}

TEST_F(SectionsTest, LoadedSectionsResolveByAddress) {
    // ROM 0x1000 plus 0x100000 bytes covers both sections, and main's RAM 0x80000400 + (0x1050 −
    // 0x1000) = 0x80000450 matches its registered base.
    vantor::register_loaded_sections(0x1000, 0x80000400, 0x100000);
    EXPECT_EQ(get_function(0x80000400), entry_point);
    EXPECT_EQ(get_function(0x8003AAE0), get_memory_size_vantor);
    EXPECT_EQ(get_function(0x800019B0), func_b);
    EXPECT_EQ(vantor::get_function_by_rom_and_vram(0x1050, 0x800019B0), get_function(0x800019B0));
    // 0x2000 is not the ROM start of any section.
    EXPECT_EQ(vantor::get_function_by_rom_and_vram(0x2000, 0x800019B0), nullptr);
}

TEST_F(SectionsTest, MissingAddressEndsTheProcess) {
    vantor::register_loaded_sections(0x1000, 0x80000400, 0x100000);
    // 0x80000404 lies inside the boot section, but no function starts there.
    EXPECT_EXIT(get_function(0x80000404), testing::ExitedWithCode(1), "Failed to find function at 0x80000404\n");
}

TEST_F(SectionsTest, RangeEndingInsideASectionLeavesItOut) {
    // The range ends at ROM 0x2000, inside main (which ends at 0xB9220), so main is not mapped at
    // all.
    vantor::register_loaded_sections(0x1000, 0x80000400, 0x1000);
    EXPECT_EQ(get_function(0x80000400), entry_point);
    EXPECT_EXIT(get_function(0x80000450), testing::ExitedWithCode(1), "Failed to find function at 0x80000450");
}

TEST_F(SectionsTest, LoadingAtAnotherAddressMovesTheSection) {
    // Main is mapped at 0x80100000 instead of its registered base. func_a, at offset 0, moves with
    // it, and address-table slot 6 follows.
    vantor::register_loaded_sections(0x1050, 0x80100000, 0xB81D0);
    EXPECT_EQ(get_function(0x80100000), func_a);
    EXPECT_EQ(uint32_t(vantor::get_section_address_table()[6]), 0x80100000u);
    vantor::put_function(0x80100000, func_b); // replaces
    EXPECT_EQ(get_function(0x80100000), func_b);
}

TEST_F(SectionsTest, SectionOffsetQueries) {
    CodeFunction found{};
    // Index 1 is main after sorting. Only exact function offsets hit, and an offset equal to the
    // section size falls outside it. Index 2 does not exist.
    EXPECT_EQ(vantor::get_function_at_section_offset(1, 0), func_a);
    EXPECT_EQ(vantor::get_function_at_section_offset(1, 0xB81D0), nullptr); // offset == size
    EXPECT_EQ(vantor::get_function_at_section_offset(1, 4), nullptr);
    EXPECT_EQ(vantor::get_function_at_section_offset(2, 0), nullptr);
    EXPECT_TRUE(vantor::find_code_function(1, 0x8003AAE0 - 0x80000450, found));
    EXPECT_EQ(found.rom_size, 0u);
    EXPECT_EQ(found.func, get_memory_size_vantor);
    EXPECT_FALSE(vantor::find_code_function(0, 4, found));

    vantor::register_extra_function(0x8F000010, func_b);
    // For index 0xFFFE, the registered extra address itself serves as the offset.
    EXPECT_EQ(vantor::get_function_at_section_offset(0xFFFE, 0x8F000010), func_b);
    EXPECT_EQ(vantor::get_function_at_section_offset(0xFFFE, 0x8E000010), nullptr);
    EXPECT_TRUE(vantor::get_code_section_relocations(0).empty());
    // Section 0 has no relocations registered, and index 9 is not a section.
    EXPECT_TRUE(vantor::get_code_section_relocations(9).empty());
}

TEST_F(SectionsTest, ExportsKeepTheFirstRegistration) {
    vantor::register_base_export("vantor_test_export", func_a);
    vantor::register_base_export("vantor_test_export", func_b);
    // The second registration under the same name does not replace the first.
    EXPECT_EQ(vantor::find_base_export("vantor_test_export"), func_a);
    EXPECT_EQ(vantor::find_base_export("missing"), nullptr);
    // A name registered through register_base_export is not found by the with-context lookup.
    EXPECT_EQ(vantor::find_base_export_with_context("vantor_test_export"), nullptr);
    EXPECT_EQ(vantor::find_hookable_function("anything"), -1);
    EXPECT_EQ(vantor::get_original_section_vram(0), -1);
}

} // namespace
