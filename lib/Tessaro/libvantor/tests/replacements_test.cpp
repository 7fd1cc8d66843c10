/*
 * Checks the library replacement table three ways. First, the list from library_replacements must
 * match kTable entry for entry, in order, with distinct non-null functions. Second, every
 * replacement must be found by get_function, both when it is registered as the second code section
 * of a game-shaped table and when put_library_replacements writes it straight into the lookup.
 * Third, the no-op and return-zero entries must leave a filled register context untouched, apart
 * from v0 for the return-zero ones. The section test ends by registering an empty table and
 * rebuilding the map, so later tests start with no sections.
 */
#include <vantor/replacements.h>

#include <vantor/translated_code.h>
#include <vantor/sections.h>

#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Every replaced library function, by the game's address.
struct Row {
    uint32_t address;
    const char* name;
};
// The first test compares this table with library_replacements index by index, so a new entry must
// go at the same position it takes in that list.
const Row kTable[] = {
    {0x80030EA0, "eeprom_probe_vantor"},
    {0x80030F20, "osEepromLongWrite_vantor"},
    {0x80031010, "osEepromLongRead_vantor"},
    {0x80031080, "noop_80031080_vantor"},
    {0x800318B0, "pi_start_dma_vantor"},
    {0x80031960, "ai_get_length_vantor"},
    {0x80031970, "ai_set_frequency_vantor"},
    {0x80031A90, "ai_set_next_buffer_vantor"},
    {0x80033630, "noop_80033630_vantor"},
    {0x800336E0, "noop_800336E0_vantor"},
    {0x80033710, "start_controller_query_vantor"},
    {0x80033790, "get_controller_query_vantor"},
    {0x800337B0, "start_controller_read_vantor"},
    {0x80033838, "get_controller_read_data_vantor"},
    {0x80033990, "init_controllers_vantor"},
    {0x80033CA0, "virtual_to_physical_vantor"},
    {0x80036080, "create_message_queue_vantor"},
    {0x800360B0, "jam_message_vantor"},
    {0x800361F0, "receive_message_vantor"},
    {0x80036320, "send_message_vantor"},
    {0x80036450, "set_event_message_vantor"},
    {0x800370B0, "create_thread_vantor"},
    {0x80037180, "get_thread_priority_vantor"},
    {0x800371A0, "set_thread_priority_vantor"},
    {0x80037270, "start_thread_vantor"},
    {0x80037420, "get_time_vantor"},
    {0x800374B0, "set_timer_vantor"},
    {0x80037910, "vi_get_current_framebuffer_vantor"},
    {0x80037950, "vi_get_next_framebuffer_vantor"},
    {0x80037990, "noop_80037990_vantor"},
    {0x80037CD0, "vi_set_event_vantor"},
    {0x80037D30, "vi_set_mode_vantor"},
    {0x80037D80, "vi_set_special_features_vantor"},
    {0x80037EF0, "vi_swap_buffer_vantor"},
    {0x80038250, "vi_set_black_vantor"},
    {0x800382B0, "set_rumble_vantor"},
    {0x800383F4, "init_rumble_pak_vantor"},
    {0x8003AAE0, "get_memory_size_vantor"},
    {0x8003AB80, "noop_8003AB80_vantor"},
    {0x8003AE60, "osEepromRead_vantor"},
    {0x8003B080, "osEepromWrite_vantor"},
    {0x8003BDA0, "disable_interrupts_noop_vantor"},
    {0x8003BE10, "restore_interrupts_noop_vantor"},
    {0x8003BE30, "set_interrupt_mask_noop_vantor"},
    {0x8003F890, "noop_8003F890_vantor"},
    {0x8003F910, "noop_8003F910_vantor"},
    {0x80040940, "noop_80040940_vantor"},
    {0x800409F0, "get_count_vantor"},
    {0x80040A20, "return_zero_80040A20_vantor"},
    {0x80040A40, "noop_80040A40_vantor"},
    {0x80040C4C, "start_sp_task_vantor"},
    {0x80040C80, "noop_80040C80_vantor"},
    {0x80040CA0, "return_zero_80040CA0_vantor"},
    {0x80040E80, "destroy_thread_vantor"},
    {0x80042860, "noop_80042860_vantor"},
};

TEST(LibraryReplacements, TheWholeTableAtItsAddresses) {
    const auto replacements = vantor::library_replacements();
    // ASSERT rather than EXPECT, so a length mismatch stops the test before the loop below indexes
    // past the shorter array.
    ASSERT_EQ(replacements.size(), std::size(kTable));
    std::set<MipsFunction*> distinct;
    for (size_t i = 0; i < replacements.size(); i++) {
        // Labels every failure inside the loop with the expected name, since the addresses alone
        // are hard to tell apart.
        SCOPED_TRACE(kTable[i].name);
        EXPECT_EQ(replacements[i].address, kTable[i].address);
        EXPECT_STREQ(replacements[i].name, kTable[i].name);
        EXPECT_NE(replacements[i].func, nullptr);
        // Collecting the pointers in a set catches two rows bound to the same function: any
        // duplicate leaves the set smaller than the table.
        distinct.insert(replacements[i].func);
    }
    EXPECT_EQ(distinct.size(), std::size(kTable)); // no entry stands in for another
}

TEST(LibraryReplacements, EachResolvesThroughTheSecondCodeSection) {
    // A code-section table as the game's: one entry point in the first section, the
    // second section holding the replacements (ROM size 0) beside translated code.
    static CodeFunction first[] = {{nullptr, 0, 0x50}};
    // These arrays are static and their addresses go into the section table handed to
    // register_code_sections, so they outlive the test body.
    static std::vector<CodeFunction> second = vantor::library_replacement_code_functions();
    // The first section holds a single 0x50-byte entry at ROM 0x1000 and RAM 0x80000400; the
    // second uses the replacement section's ROM and RAM constants. The last field of each entry is
    // its slot in the section address table, here 0 and 1.
    static CodeSection sections[] = {
        {0x1000, 0x80000400, 0x50, first, 1, nullptr, 0, 0},
        {vantor::kReplacementSectionRom, vantor::kReplacementSectionRam, 0xB81D0, second.data(), second.size(), nullptr,
         0, 1},
    };
    // A captureless lambda converts to the function pointer type, giving the entry point a body
    // that does nothing.
    first[0].func = [](uint8_t*, MipsContext*) {};
    for (const CodeFunction& f : second) {
        // Replacements stand in for game functions without ROM bytes of their own, so the test
        // expects a ROM size of 0 for each.
        EXPECT_EQ(f.rom_size, 0u);
    }
    // The order is register the table, build the function map from it, then map a ROM range into
    // RAM.
    vantor::register_code_sections({sections, 2, 2});
    vantor::init_function_map();
    vantor::register_loaded_sections(0x1000, 0x80000400, 0x100000);
    for (const vantor::LibraryReplacement& r : vantor::library_replacements()) {
        EXPECT_EQ(get_function(r.address), r.func) << r.name;
        CodeFunction found{};
        // find_code_function takes a section index and an offset from that section's RAM base.
        // Subtracting kReplacementSectionRam gives each replacement's offset in section 1. ASSERT
        // keeps found from being read after a miss.
        ASSERT_TRUE(vantor::find_code_function(1, r.address - vantor::kReplacementSectionRam, found)) << r.name;
        EXPECT_EQ(found.func, r.func);
    }
    // An empty table and a rebuilt map undo this test's registration, because the static arrays
    // above stay alive for later tests.
    vantor::register_code_sections({nullptr, 0, 0});
    vantor::init_function_map();
}

TEST(LibraryReplacements, PutIntoTheLookupDirectly) {
    vantor::init_function_map();
    // No code sections are registered here: the map is freshly initialised and then filled only by
    // put_library_replacements.
    vantor::put_library_replacements();
    for (const vantor::LibraryReplacement& r : vantor::library_replacements()) {
        EXPECT_EQ(get_function(r.address), r.func) << r.name;
    }
    // 0x80031084 lies four bytes past a table entry and is not in the table itself. An unknown
    // address ends the process with exit code 1, which EXPECT_EXIT checks in a forked child.
    EXPECT_EXIT(get_function(0x80031084), testing::ExitedWithCode(1), "");
}

class NoOpReplacementTest : public test_support::GameMemoryTest {};

TEST_F(NoOpReplacementTest, NoOpsLeaveEveryRegisterAndReturnZeroWritesOnlyV0) {
    for (const vantor::LibraryReplacement& r : vantor::library_replacements()) {
        const std::string name = r.name;
        // Matches "noop" anywhere in the name, so disable_interrupts_noop, restore_interrupts_noop
        // and set_interrupt_mask_noop are included along with the noop_ rows.
        const bool noop = name.find("noop") != std::string::npos;
        // rfind starting at position 0 only matches at the start, making this a starts-with test
        // for names like return_zero_80040A20_vantor.
        const bool zero = name.rfind("return_zero", 0) == 0;
        if (!noop && !zero) {
            continue;
        }
        SCOPED_TRACE(name);
        MipsContext before = test_support::make_context();
        for (int i = 1; i < 32; i++) {
            // Registers 1 to 31 get distinct sign-extended values, for example r2 =
            // 0xFFFFFFFF80002222, so any write shows up. r0 keeps what make_context gave it.
            before.r[i] = 0xFFFFFFFF80000000ull + 0x1111 * i;
        }
        // sp points at the fixture's stack top instead of a filler value.
        before.r[mips_reg::sp] = sign_extend_32(test_support::kTestStackTop);
        MipsContext after = before;
        r.func(rdram, &after);
        if (zero) {
            EXPECT_EQ(after.r[mips_reg::v0], 0u);
            // After checking v0, its old value is put back, so the memcmp below compares every
            // other byte of the context.
            after.r[mips_reg::v0] = before.r[mips_reg::v0];
        }
        // Comparing the whole struct also covers any context fields beyond the general registers.
        EXPECT_EQ(std::memcmp(&before, &after, sizeof(MipsContext)), 0);
        // These repeat part of the memcmp check, but their failure messages name the argument
        // register that changed.
        EXPECT_EQ(after.r[mips_reg::a0], before.r[mips_reg::a0]);
        EXPECT_EQ(after.r[mips_reg::a1], before.r[mips_reg::a1]);
    }
}

// Game code passes the result of disabling interrupts in v0 as a0 to the restore call. Since both
// calls are no-ops, the 0x1234 already in v0 must come through both calls and land in a0.
TEST_F(NoOpReplacementTest, AnInterruptPairHandsOverWhateverV0Held) {
    ctx.r[mips_reg::v0] = 0x1234;
    disable_interrupts_noop_vantor(rdram, &ctx);
    ctx.r[mips_reg::a0] = ctx.r[mips_reg::v0];
    restore_interrupts_noop_vantor(rdram, &ctx);
    EXPECT_EQ(ctx.r[mips_reg::v0], 0x1234u);
    EXPECT_EQ(ctx.r[mips_reg::a0], 0x1234u);
}

} // namespace
