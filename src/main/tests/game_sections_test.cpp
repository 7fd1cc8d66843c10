// The game's own code-section table: every registration of the game inside its two code
// sections is found by section ROM address and N64 address once the game has started.
#include "tamsel_entry.h"

#include <vantor/replacements.h>
#include <vantor/sections.h>
#include <vantor/translated_code.h>

#include <game/functions.h>

#include <gtest/gtest.h>

namespace {

TEST(TamselCodeSections, GameFunctionsAnswerByRomAndVram) {
    const CodeSectionTable table = shell::tamsel_code_sections();
    ASSERT_EQ(table.num_code_sections, 2u);
    EXPECT_EQ(table.total_num_sections, 14u);
    ASSERT_EQ(table.sections[0].num_funcs, 1u);
    EXPECT_EQ(table.sections[0].funcs[0].rom_size, 0x3Cu);

    size_t replacements = 0;
    for (uint64_t i = 0; i < table.sections[1].num_funcs; i++) {
        replacements += table.sections[1].funcs[i].rom_size == 0 ? 1 : 0;
    }
    EXPECT_EQ(replacements, vantor::library_replacements().size());

    vantor::register_code_sections(table);
    vantor::init_function_map();
    vantor::register_loaded_sections(0x1000, 0x80000400, 0x100000);
    EXPECT_EQ(vantor::get_function_by_rom_and_vram(0x1050, 0x800019B0), get_function(0x800019B0));
    EXPECT_NE(vantor::get_function_by_rom_and_vram(0x1000, 0x80000400), nullptr);
    for (const auto& r : vantor::library_replacements()) {
        EXPECT_EQ(vantor::get_function_by_rom_and_vram(0x1050, r.address), r.func) << r.name;
    }
    for (std::span<const game::FunctionEntry> list : game::function_lists()) {
        for (const game::FunctionEntry& entry : list) {
            if (entry.addr >= 0x80000450 && entry.addr < 0x80000450 + 0xB81D0 &&
                vantor::get_function_by_rom_and_vram(0x1050, entry.addr) != entry.func) {
                // Only a runtime replacement may take a translated function's place.
                bool replaced = false;
                for (const auto& r : vantor::library_replacements()) {
                    replaced |= r.address == entry.addr;
                }
                EXPECT_TRUE(replaced) << entry.name;
            }
        }
    }
    EXPECT_EQ(vantor::get_function_by_rom_and_vram(0x1050, 0x80000450 + 0xB81D0), nullptr);
}

} // namespace
