// Jump tables of hand-encoded instruction sequences: which indirect jumps get a table,
// where the tables lie, which entries they hold, and the stack accesses that fail.
#include <n64vantor/jump_tables.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace N64Vantor;

// MIPS general-register numbers, used as the rs, rt and rd fields of the encoders below: a0 is 4,
// v0 is 2, t0 to t2 are 8 to 10, sp is 29 and ra is 31.
constexpr uint32_t t0 = 8, t1 = 9, t2 = 10, a0 = 4, v0 = 2, sp = 29, ra = 31;

// Encodes lui with opcode 0x0F in the top six bits, rt at bit 16 and the immediate in the low
// half; lui(t0, 0x8041) gives 0x3C088041, which loads 0x80410000.
uint32_t lui(uint32_t rt, uint16_t imm) {
    return 0x3C000000 | rt << 16 | imm;
}
// Encodes addiu with rs at bit 21; the CPU sign-extends the immediate, so 0xFFFD adds -3.
uint32_t addiu(uint32_t rt, uint32_t rs, uint16_t imm) {
    return 0x24000000 | rs << 21 | rt << 16 | imm;
}
// Encodes ori, whose immediate is zero-extended; the tracker does not follow it, so a table
// address built with ori is not recorded.
uint32_t ori(uint32_t rt, uint32_t rs, uint16_t imm) {
    return 0x34000000 | rs << 21 | rt << 16 | imm;
}
// Encodes addu as a SPECIAL word (opcode 0) with function 0x21 and rd at bit 11; the second case
// shows the tracker accepts the table register as either rs or rt.
uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) {
    return rs << 21 | rt << 16 | rd << 11 | 0x21;
}
// Encodes lw; the offset is the raw 16-bit field, so a negative offset is passed as its two's
// complement, e.g. -4 as 0xFFFC.
uint32_t lw(uint32_t rt, uint16_t offset, uint32_t base) {
    return 0x8C000000 | base << 21 | rt << 16 | offset;
}
// Encodes sw, with the same field layout as lw but a different opcode.
uint32_t sw(uint32_t rt, uint16_t offset, uint32_t base) {
    return 0xAC000000 | base << 21 | rt << 16 | offset;
}
// Encodes jr as a SPECIAL word with function 0x08 and only rs set.
uint32_t jr(uint32_t rs) {
    return rs << 21 | 0x08;
}
// Encodes sll (function 0); sll(0, 0, 0) is the all-zero word, the same as nop, while sll(t0, t0,
// 0) writes t0 and so replaces a tracked target.
uint32_t sll(uint32_t rd, uint32_t rt, uint32_t sa) {
    return rt << 16 | rd << 11 | sa << 6;
}
constexpr uint32_t nop = 0;

// Address of the first word; word i is decoded at kFuncVram + 4 * i, so index 3 is 0x8040000C.
constexpr uint32_t kFuncVram = 0x80400000;

// Each test runs under the translator's decoder settings; SetUp saves the global settings first
// and TearDown puts them back, so later tests see them unchanged.
class JumpTables : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = decoder_settings();
        apply_translator_decoder_settings();
    }
    void TearDown() override { decoder_settings() = saved_; }

    // Gives each word a consecutive address from kFuncVram, matching the addresses the
    // expectations compute from instruction indices.
    static std::vector<Instruction> decode(const std::vector<uint32_t>& words) {
        std::vector<Instruction> out;
        for (size_t i = 0; i < words.size(); i++) {
            out.emplace_back(words[i], kFuncVram + 4 * static_cast<uint32_t>(i));
        }
        return out;
    }

    // Tracks the words and returns the tables recorded (entries not read yet).
    static bool track(const std::vector<uint32_t>& words, FunctionAnalysis& analysis,
                      std::vector<TrackedRegister>& slots) {
        // A fresh register file for each call, so no state carries over from one case to the next;
        // the stack slots live in the caller's vector and can be inspected afterwards.
        TrackedRegister regs[32];
        for (const Instruction& instr : decode(words)) {
            // The first instruction that tracking rejects ends the walk with false, and the
            // remaining words are never seen.
            if (!track_registers(instr, analysis, regs, slots, false)) {
                return false;
            }
        }
        return true;
    }

    // A context whose code image is the function's words (big-endian) followed by
    // `data` words; the function is the code part.
    void make_function(const std::vector<uint32_t>& code, const std::vector<uint32_t>& data) {
        // Resetting both the context and the function lets a test call make_function twice and
        // start from empty state.
        context_ = CodeContext{};
        Section section;
        section.ram_addr = kFuncVram;
        // The single section spans code and data, so table entries placed after the code lie
        // inside it; 8 code words and 2 data words give 0x28 bytes.
        section.size = static_cast<uint32_t>(4 * (code.size() + data.size()));
        context_.sections.push_back(section);
        func_ = Function{};
        func_.vram = kFuncVram;
        func_.rom = 0;
        func_.words.assign(code.size(), 0); // only the count matters here
        // Words go into the image high byte first: 0x80400014 becomes 0x80, 0x40, 0x00, 0x14.
        for (const std::vector<uint32_t>* part : {&code, &data}) {
            for (uint32_t w : *part) {
                for (int shift = 24; shift >= 0; shift -= 8) {
                    context_.rom.push_back(static_cast<uint8_t>(w >> shift));
                }
            }
        }
        // Only the code words are decoded; the data words exist only as image bytes for the table
        // reader.
        instructions_ = decode(code);
    }

    bool find(FunctionAnalysis& analysis) { return find_jump_tables(context_, func_, instructions_, analysis); }

    DecoderSettings saved_;
    CodeContext context_;
    Function func_;
    std::vector<Instruction> instructions_;
};

TEST_F(JumpTables, SequencesThatRecordATableAndThoseThatDoNot) {
    // The index fields are word indices of the lw, addu and jr, turned into addresses as kFuncVram
    // + 4 * index.
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        bool recorded;
        uint32_t table = 0; // when recorded
        uint8_t addend = 0;
        uint32_t lw_index = 0, addu_index = 0, jr_index = 0;
    };
    // A recorded table address is the lui value plus the sign-extended lw offset: 0x80410000 +
    // 0x8010 gives 0x80408010, because 0x8010 counts as -0x7FF0. In the stack case, t2 reloads
    // 0x80410000 from slot 16 and adds 0x20.
    const Case cases[] = {
        {"lui, addu, lw with the low half",
         {lui(t0, 0x8041), addu(t0, t0, t1), lw(t0, 0x8010, t0), jr(t0)},
         true,
         0x80408010,
         t1,
         2,
         1,
         3},
        {"lui, addiu, addu, lw at 0",
         {lui(t0, 0x8041), addiu(t0, t0, 0x0120), addu(t0, t1, t0), lw(t0, 0, t0), jr(t0)},
         true,
         0x80410120,
         t1,
         3,
         2,
         4},
        {"lui, addiu and a lw offset",
         {lui(t0, 0x8041), addiu(t0, t0, 0x0120), addu(t0, t0, t1), lw(t0, 8, t0), jr(t0)},
         false},
        {"two addiu reset the register",
         {lui(t0, 0x8041), addiu(t0, t0, 4), addiu(t0, t0, 4), addu(t0, t0, t1), lw(t0, 0, t0), jr(t0)},
         false},
        {"ori is not followed", {lui(t0, 0x8041), ori(t0, t0, 0x10), addu(t0, t0, t1), lw(t0, 0, t0), jr(t0)}, false},
        {"kept through a stack slot",
         {lui(t0, 0x8041), sw(t0, 16, sp), nop, lw(t2, 16, sp), addu(t2, t2, t1), lw(t2, 0x20, t2), jr(t2)},
         true,
         0x80410020,
         t1,
         5,
         4,
         6},
        {"a slot never written is empty",
         {lui(t0, 0x8041), sw(t0, 16, sp), lw(t2, 20, sp), addu(t2, t2, t1), lw(t2, 0x20, t2), jr(t2)},
         false},
        {"jr through ra", {lui(ra, 0x8041), addu(ra, ra, t1), lw(ra, 0x20, ra), jr(ra)}, false},
        {"an overwritten target", {lui(t0, 0x8041), addu(t0, t0, t1), lw(t0, 0x20, t0), sll(t0, t0, 0), jr(t0)}, false},
        {"gcc's own order: sll, lui, addu, lw, jr",
         {sll(a0, a0, 2), lui(v0, 0x8041), addu(a0, a0, v0), lw(v0, 0x0040, a0), jr(v0)},
         true,
         0x80410040,
         a0,
         3,
         2,
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FunctionAnalysis analysis;
        std::vector<TrackedRegister> slots;
        // Every sequence must track without failure; the cases differ only in whether a table gets
        // recorded.
        ASSERT_TRUE(track(c.words, analysis, slots));
        if (!c.recorded) {
            EXPECT_TRUE(analysis.jump_tables.empty());
            continue;
        }
        ASSERT_EQ(analysis.jump_tables.size(), 1u);
        const JumpTableInfo& t = analysis.jump_tables[0];
        EXPECT_EQ(t.vram, c.table);
        EXPECT_EQ(t.addend_reg, c.addend);
        EXPECT_EQ(t.lw_vram, kFuncVram + 4 * c.lw_index);
        EXPECT_EQ(t.addu_vram, kFuncVram + 4 * c.addu_index);
        EXPECT_EQ(t.jr_vram, kFuncVram + 4 * c.jr_index);
        // None of these loads goes through gp, so no GOT offset is attached.
        EXPECT_FALSE(t.got_offset.has_value());
    }
}

TEST_F(JumpTables, StackOffsetsThatCannotBeModelledFailTheAnalysis) {
    struct Case {
        uint32_t word;
        bool ok;
        std::string message; // standard error
        size_t slots = 0;    // when ok
    };
    // The slot count follows the offset: 32764 / 4 + 1 = 8192 slots, and offset 0 needs one; a
    // store based on t1 is neither checked nor recorded.
    const Case cases[] = {
        {sw(t0, 2, sp), false, "Invalid alignment on offset for sw to stack: 2\n"},
        {sw(t0, static_cast<uint16_t>(-8), sp), false, "Negative offset for sw to stack: -8\n"},
        {lw(t0, 6, sp), false, "Invalid alignment on offset for lw from stack: 6\n"},
        {lw(t0, static_cast<uint16_t>(-4), sp), false, "Negative offset for lw from stack: -4\n"},
        {sw(t0, 32764, sp), true, "", 8192},
        {lw(t0, 0, sp), true, "", 1},
        {sw(t0, 3, t1), true, "", 0}, // other bases are not checked
    };
    for (const Case& c : cases) {
        // The message doubles as the trace label, so the successful cases all share an empty
        // label.
        SCOPED_TRACE(c.message);
        FunctionAnalysis analysis;
        std::vector<TrackedRegister> slots;
        testing::internal::CaptureStderr();
        const bool ok = track({c.word}, analysis, slots);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(ok, c.ok);
        if (ok) {
            EXPECT_EQ(slots.size(), c.slots);
        }
    }
}

// The switch of a function of 8 instructions at 0x80400000 whose table follows the code.
std::vector<uint32_t> switch_code(uint32_t table_offset) {
    // Low half of the table address; with lui v0, 0x8040 and table_offset 0x20, the lw reads from
    // 0x80400020, the word right after the 8 code words.
    const uint16_t lo = static_cast<uint16_t>(kFuncVram + table_offset);
    return {sll(a0, a0, 2), lui(v0, 0x8040), addu(a0, a0, v0), lw(v0, lo, a0), jr(v0), nop, jr(ra), nop};
}

TEST_F(JumpTables, EntriesStopAtTheFirstAddressOutsideTheFunction) {
    // The fourth entry, 0x80400020, is the table's own address and lies past the 0x20 bytes of
    // code, so reading stops there and the 0x10 after it is never taken.
    make_function(switch_code(0x20),
                  {kFuncVram + 0x14, kFuncVram + 0x18, kFuncVram + 0x1C, kFuncVram + 0x20, kFuncVram + 0x10});
    FunctionAnalysis analysis;
    ASSERT_TRUE(find(analysis));
    ASSERT_EQ(analysis.jump_tables.size(), 1u);
    const JumpTableInfo& table = analysis.jump_tables[0];
    EXPECT_EQ(table.vram, kFuncVram + 0x20);
    // The function's ROM offset is 0, so the table's ROM offset equals its distance from
    // kFuncVram.
    EXPECT_EQ(table.rom, 0x20u);
    EXPECT_EQ(table.section_index, 0);
    EXPECT_EQ(table.entries, (std::vector<uint32_t>{kFuncVram + 0x14, kFuncVram + 0x18, kFuncVram + 0x1C}));
}

TEST_F(JumpTables, ATableWhoseFirstEntryIsOutsideFails) {
    // 0x80000000 lies below the function, so not even one entry is read.
    make_function(switch_code(0x20), {0x80000000, kFuncVram});
    FunctionAnalysis analysis;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(find(analysis));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Failed to determine size of jump table at 0x80400020 for instruction at 0x80400010\n");
}

// The last table of a function at the very end of the code image: reading stops where
// the image ends (AddressSanitizer checks that nothing past it is read).
TEST_F(JumpTables, TheLastTableStopsAtTheEndOfTheCodeImage) {
    make_function(switch_code(0x20), {kFuncVram + 0x14, kFuncVram + 0x18});
    // Dropping the spare capacity makes the vector's storage end where the image ends, so
    // AddressSanitizer sees any read past it.
    context_.rom.shrink_to_fit();
    FunctionAnalysis analysis;
    ASSERT_TRUE(find(analysis));
    EXPECT_EQ(analysis.jump_tables[0].entries, (std::vector<uint32_t>{kFuncVram + 0x14, kFuncVram + 0x18}));

    // A table that starts past the image has no entries.
    make_function(switch_code(0x40), {kFuncVram});
    FunctionAnalysis past;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(find(past));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Failed to determine size of jump table at 0x80400040"),
              std::string::npos);
}

TEST_F(JumpTables, ATableEndsWhereTheNextTableStarts) {
    // Two switches; the first table's words run on into the second table's.
    const uint16_t lo1 = static_cast<uint16_t>(kFuncVram + 0x30);
    const uint16_t lo2 = static_cast<uint16_t>(kFuncVram + 0x38);
    const std::vector<uint32_t> code = {
        lui(v0, 0x8040), addu(a0, a0, v0), lw(v0, lo1, a0), jr(v0), // 0x00-0x0C
        lui(3, 0x8040),  addu(5, 5, 3),    lw(3, lo2, 5),   jr(3),  nop, jr(ra), nop, nop};
    // All four data words point inside the 0x30 bytes of code, so only the start of the second
    // table can end the first.
    make_function(code, {kFuncVram + 0x24, kFuncVram + 0x28, kFuncVram + 0x20, kFuncVram + 0x24});
    FunctionAnalysis analysis;
    ASSERT_TRUE(find(analysis));
    ASSERT_EQ(analysis.jump_tables.size(), 2u);
    EXPECT_EQ(analysis.jump_tables[0].entries, (std::vector<uint32_t>{kFuncVram + 0x24, kFuncVram + 0x28}));
    EXPECT_EQ(analysis.jump_tables[1].entries, (std::vector<uint32_t>{kFuncVram + 0x20, kFuncVram + 0x24}));
    // The second switch uses registers 3 and 5 by number; register 5 is the one added to the table
    // address.
    EXPECT_EQ(analysis.jump_tables[1].addend_reg, 5);
}

// Optimised code may reach one table from two indirect jumps: both get its entries.
TEST_F(JumpTables, TwoJumpsThroughOneTableBothGetItsEntries) {
    const uint16_t lo = static_cast<uint16_t>(kFuncVram + 0x28);
    const std::vector<uint32_t> code = {lui(v0, 0x8040), addu(a0, a0, v0), lw(v0, lo, a0), jr(v0), nop,
                                        lui(t0, 0x8040), addu(t1, t1, t0), lw(t0, lo, t1), jr(t0), nop};
    // The closing 0 lies outside the function and ends the shared table after two entries.
    make_function(code, {kFuncVram + 0x10, kFuncVram + 0x24, 0});
    FunctionAnalysis analysis;
    ASSERT_TRUE(find(analysis));
    ASSERT_EQ(analysis.jump_tables.size(), 2u);
    for (const JumpTableInfo& table : analysis.jump_tables) {
        EXPECT_EQ(table.vram, kFuncVram + 0x28);
        EXPECT_EQ(table.entries, (std::vector<uint32_t>{kFuncVram + 0x10, kFuncVram + 0x24}));
    }
    EXPECT_NE(analysis.jump_tables[0].jr_vram, analysis.jump_tables[1].jr_vram);
}

// A table reached through the global offset table: the GOT word plus the section's
// address gives the table, and each entry is relative to gp.
TEST_F(JumpTables, TablesThroughTheGlobalOffsetTable) {
    // The MIPS global pointer register.
    constexpr uint32_t gp = 28;
    // lw t0, 0x28(gp); addu t0, t0, t1; lw t0, 0(t0); addu t0, t0, gp; jr t0
    const std::vector<uint32_t> code = {
        lw(t0, 0x28, gp), addu(t0, t0, t1), lw(t0, 0, t0), addu(t0, t0, gp), jr(t0), nop, jr(ra), nop};
    // gp = function address; GOT word at gp + 0x28 (image 0x28) = 0x2C: table at
    // section address + 0x2C; entries relative to gp.
    make_function(code, {0, 0, 0x2C, 0x14, 0x18, 0x80000000u - kFuncVram});
    context_.sections[0].gp_ram_addr = kFuncVram;
    FunctionAnalysis analysis;
    ASSERT_TRUE(find(analysis));
    ASSERT_EQ(analysis.jump_tables.size(), 1u);
    const JumpTableInfo& table = analysis.jump_tables[0];
    EXPECT_EQ(table.got_offset, std::optional<uint32_t>(0x28));
    EXPECT_EQ(table.vram, kFuncVram + 0x2C);
    EXPECT_EQ(table.entries, (std::vector<uint32_t>{kFuncVram + 0x14, kFuncVram + 0x18}));

    // A GOT word past the image fails instead of reading beyond it.
    make_function({lw(t0, 0x7FF0, gp), addu(t0, t0, t1), lw(t0, 0, t0), addu(t0, t0, gp), jr(t0)}, {});
    context_.sections[0].gp_ram_addr = kFuncVram;
    FunctionAnalysis outside;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(find(outside));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("lies outside the code image"), std::string::npos);
}

} // namespace
