// The code-section table built from function registrations, as the runtime answers from it.
#include "code_sections.h"

#include <vantor/sections.h>
#include <vantor/translated_code.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// The bodies are empty: only their addresses matter, compared with what the lookups return.
void entry_point(uint8_t*, MipsContext*) {}
void first(uint8_t*, MipsContext*) {}
void second(uint8_t*, MipsContext*) {}
void translated_copy(uint8_t*, MipsContext*) {}
void replacement(uint8_t*, MipsContext*) {}
void overlay(uint8_t*, MipsContext*) {}

TEST(GameCodeSections, RegistrationsAnswerByRomAndVramAfterTheGameStart) {
    // Listed out of address order; 0x80000400 becomes the single entry function and three
    // functions land in the main section, while 0x80100000 is in neither list and its lookup below
    // finds nothing.
    const std::vector<shell::GameFunction> functions = {
        {0x800019B0, &second},          {0x80000400, &entry_point}, {0x80000450, &first},
        {0x8003AAE0, &translated_copy}, {0x80100000, &overlay},
    };
    // The replacement is given by its offset from the main section's start and takes the place of
    // translated_copy at 0x8003AAE0.
    const std::vector<CodeFunction> replacements = {{&replacement, 0x8003AAE0 - shell::kMainSectionRam, 0}};
    shell::GameCodeSections sections(functions, replacements);

    ASSERT_EQ(sections.entry_functions().size(), 1u);
    EXPECT_EQ(sections.entry_functions()[0].rom_size, shell::kEntryCodeSize);
    ASSERT_EQ(sections.main_functions().size(), 3u);
    // Each translated function reaches the next one; the replacement keeps ROM size 0.
    EXPECT_EQ(sections.main_functions()[0].rom_size, 0x800019B0u - 0x80000450u);
    // 0x8003AAE0 - 0x800019B0 = 0x39130 bytes.
    EXPECT_EQ(sections.main_functions()[1].rom_size, 0x8003AAE0u - 0x800019B0u);
    EXPECT_EQ(sections.main_functions()[2].func, &replacement);
    EXPECT_EQ(sections.main_functions()[2].rom_size, 0u);

    const CodeSectionTable table = sections.table();
    EXPECT_EQ(table.num_code_sections, 2u);
    EXPECT_EQ(table.total_num_sections, 14u);
    vantor::register_code_sections(table);
    vantor::init_function_map();
    // ROM 0x1000 loaded at 0x80000400, so the main section, which starts 0x50 bytes further in
    // RAM, answers to ROM 0x1050.
    vantor::register_loaded_sections(0x1000, 0x80000400, 0x100000);

    EXPECT_EQ(vantor::get_function_by_rom_and_vram(0x1000, 0x80000400), &entry_point);
    EXPECT_EQ(vantor::get_function_by_rom_and_vram(0x1050, 0x800019B0), &second);
    EXPECT_EQ(vantor::get_function_by_rom_and_vram(0x1050, 0x8003AAE0), &replacement);
    EXPECT_EQ(get_function(0x800019B0), &second);
    EXPECT_EQ(get_function(0x8003AAE0), &replacement);
    EXPECT_EQ(vantor::get_function_at_section_offset(1, 0x800019B0 - 0x80000450), &second);

    // Outside every section, inside a function, or under a ROM address no section has.
    EXPECT_EQ(vantor::get_function_by_rom_and_vram(0x1050, 0x80000450 + shell::kMainSectionSize), nullptr);
    EXPECT_EQ(vantor::get_function_by_rom_and_vram(0x1050, 0x80100000), nullptr);
    // Four bytes into `second`, not the start of a function.
    EXPECT_EQ(vantor::get_function_by_rom_and_vram(0x1050, 0x800019B4), nullptr);
    // No section was loaded from ROM 0x2000.
    EXPECT_EQ(vantor::get_function_by_rom_and_vram(0x2000, 0x800019B0), nullptr);
    EXPECT_EQ(vantor::get_function_at_section_offset(1, shell::kMainSectionSize), nullptr);

    const int32_t* addresses = vantor::get_section_address_table();
    EXPECT_EQ(static_cast<uint32_t>(addresses[shell::kEntrySectionIndex]), 0x80000400u);
    EXPECT_EQ(static_cast<uint32_t>(addresses[shell::kMainSectionIndex]), 0x80000450u);
    EXPECT_EQ(addresses[0], 0);
}

} // namespace
