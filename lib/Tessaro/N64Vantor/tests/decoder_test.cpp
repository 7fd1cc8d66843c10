// Pseudo-instruction rules, descriptor flags, targets and disassembly text of the
// decoder. (Field decoding of every slot is checked against objdump in
// decoder_sweep_test.cpp.)
#include <n64vantor/decoder.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using N64Vantor::InstrId;
using N64Vantor::Instruction;

// decoder_settings() returns a reference that tests assign to. The fixture copies it before each
// test and writes it back afterwards, so one test's settings do not leak into the next.
class Decoder : public ::testing::Test {
protected:
    void SetUp() override { saved_ = N64Vantor::decoder_settings(); }
    void TearDown() override { N64Vantor::decoder_settings() = saved_; }
    N64Vantor::DecoderSettings saved_;
};

// Decodes at one fixed address, since the pseudo-form checks compare only the id.
InstrId decode(uint32_t word) {
    return Instruction(word, 0x80001000).id();
}

TEST_F(Decoder, PseudoFormsFollowTheSettings) {
    struct Case {
        uint32_t word;
        const char* text;
        InstrId all_on;     // every pseudo form enabled
        InstrId translator; // the translator's settings
        InstrId all_off;    // pseudo forms switched off
    };
    const Case cases[] = {
        {0x00000000, "sll $zero, $zero, 0", InstrId::nop, InstrId::nop, InstrId::sll},
        {0x00000040, "sll $zero, $zero, 1", InstrId::sll, InstrId::sll, InstrId::sll},
        {0x00021000, "sll $v0, $v0, 0", InstrId::sll, InstrId::sll, InstrId::sll},
        {0x10000004, "beq $zero, $zero", InstrId::b, InstrId::b, InstrId::beq},
        {0x10800004, "beq $a0, $zero", InstrId::beqz, InstrId::beq, InstrId::beq},
        {0x10040004, "beq $zero, $a0", InstrId::beq, InstrId::beq, InstrId::beq},
        {0x14800004, "bne $a0, $zero", InstrId::bnez, InstrId::bne, InstrId::bne},
        {0x14850004, "bne $a0, $a1", InstrId::bne, InstrId::bne, InstrId::bne},
        {0x00A01025, "or $v0, $a1, $zero", InstrId::move, InstrId::or_, InstrId::or_},
        {0x00051025, "or $v0, $zero, $a1", InstrId::or_, InstrId::or_, InstrId::or_},
        {0x00A01027, "nor $v0, $a1, $zero", InstrId::not_, InstrId::nor, InstrId::nor},
        {0x00051023, "subu $v0, $zero, $a1", InstrId::negu, InstrId::negu, InstrId::subu},
        {0x00A01023, "subu $v0, $a1, $zero", InstrId::subu, InstrId::subu, InstrId::subu},
        {0x00051022, "sub $v0, $zero, $a1", InstrId::sub, InstrId::sub, InstrId::sub},
        {0x04110004, "bgezal $zero", InstrId::bal, InstrId::bgezal, InstrId::bgezal},
        {0x04910004, "bgezal $a0", InstrId::bgezal, InstrId::bgezal, InstrId::bgezal},
    };
    // Each case passes through three settings in this order: the defaults, then the translator's,
    // then the translator's with pseudos off. The last column therefore depends on the
    // translator's settings having been applied first. The table shows the translator keeping nop,
    // b and negu, while beqz, bnez, move, not and bal fall back to their plain forms. nop needs an
    // all-zero word, and negu needs subu with rs zero.
    for (const Case& c : cases) {
        N64Vantor::decoder_settings() = N64Vantor::DecoderSettings{};
        EXPECT_EQ(decode(c.word), c.all_on) << c.text;
        N64Vantor::apply_translator_decoder_settings();
        EXPECT_EQ(decode(c.word), c.translator) << c.text;
        N64Vantor::decoder_settings().pseudos = false;
        EXPECT_EQ(decode(c.word), c.all_off) << c.text;
    }
}

TEST_F(Decoder, PseudoFormsKeepTheirFields) {
    N64Vantor::apply_translator_decoder_settings();
    // The pseudo id keeps the fields of the underlying subu: rd 2, rs 0 (the zero register) and rt
    // 5.
    const Instruction negu(0x00051023, 0x80000000); // subu $v0, $zero, $a1
    EXPECT_EQ(negu.id(), InstrId::negu);
    EXPECT_EQ(negu.rd(), 2u);
    EXPECT_EQ(negu.rs(), 0u);
    EXPECT_EQ(negu.rt(), 5u);
    EXPECT_TRUE(negu.writes_rd());
    // Offset -1 counts from the delay slot at 0x80000014, so the target is the branch's own
    // address, 0x80000010.
    const Instruction b(0x1000FFFF, 0x80000010); // b to itself
    EXPECT_EQ(b.id(), InstrId::b);
    EXPECT_TRUE(b.is_branch());
    EXPECT_EQ(b.target(), 0x80000010u);
}

// Every id that writes a general register through rt or rd, and nothing else: the
// register tracking of jump-table analysis resets exactly these.
TEST_F(Decoder, WriteFlagsOfEveryInstruction) {
    using I = InstrId;
    const std::set<InstrId> writes_rt = {
        I::addi, I::addiu, I::slti,  I::sltiu, I::andi, I::ori,   I::xori, I::lui,  I::daddi, I::daddiu, I::ldl, I::ldr,
        I::lb,   I::lh,    I::lwl,   I::lw,    I::lbu,  I::lhu,   I::lwr,  I::lwu,  I::ll,    I::lld,    I::ld,  I::sc,
        I::scd,  I::mfc0,  I::dmfc0, I::cfc0,  I::mfc1, I::dmfc1, I::cfc1, I::mfc2, I::dmfc2, I::cfc2,
    };
    const std::set<InstrId> writes_rd = {
        I::sll,   I::srl,   I::sra,    I::sllv,   I::srlv,   I::srav,  I::jalr, I::mfhi,  I::mflo,
        I::dsllv, I::dsrlv, I::dsrav,  I::add,    I::addu,   I::sub,   I::subu, I::and_,  I::or_,
        I::xor_,  I::nor,   I::slt,    I::sltu,   I::dadd,   I::daddu, I::dsub, I::dsubu, I::dsll,
        I::dsrl,  I::dsra,  I::dsll32, I::dsrl32, I::dsra32, I::move,  I::not_, I::negu,
    };
    // The check runs in both directions for every id from 0 to kInstrIdCount - 1. It fails when a
    // listed id lacks its flag and when any unlisted id carries one. sc and scd count as writers
    // of rt, and jalr counts as a writer of rd.
    for (uint32_t i = 0; i < N64Vantor::kInstrIdCount; ++i) {
        const auto id = static_cast<InstrId>(i);
        const uint32_t flags = N64Vantor::instr_flags(id);
        EXPECT_EQ((flags & N64Vantor::kFlagWritesRt) != 0, writes_rt.count(id) == 1) << N64Vantor::mnemonic(id);
        EXPECT_EQ((flags & N64Vantor::kFlagWritesRd) != 0, writes_rd.count(id) == 1) << N64Vantor::mnemonic(id);
    }
}

TEST_F(Decoder, BranchAndJumpFlags) {
    using I = InstrId;
    const std::set<InstrId> branches = {
        I::b,      I::beqz,   I::bnez,    I::bal,     I::beq,  I::bne,  I::blez,  I::bgtz,
        I::beql,   I::bnel,   I::blezl,   I::bgtzl,   I::bltz, I::bgez, I::bltzl, I::bgezl,
        I::bltzal, I::bgezal, I::bltzall, I::bgezall, I::bc0f, I::bc0t, I::bc0fl, I::bc0tl,
        I::bc1f,   I::bc1t,   I::bc1fl,   I::bc1tl,   I::bc2f, I::bc2t, I::bc2fl, I::bc2tl,
    };
    const std::set<InstrId> jumps = {I::j, I::jal, I::jr, I::jalr};
    // The same two-way check applies here. Likely, linking and coprocessor branches all carry the
    // branch flag, and only j, jal, jr and jalr carry the jump flag.
    for (uint32_t i = 0; i < N64Vantor::kInstrIdCount; ++i) {
        const auto id = static_cast<InstrId>(i);
        const uint32_t flags = N64Vantor::instr_flags(id);
        EXPECT_EQ((flags & N64Vantor::kFlagBranch) != 0, branches.count(id) == 1) << N64Vantor::mnemonic(id);
        EXPECT_EQ((flags & N64Vantor::kFlagJump) != 0, jumps.count(id) == 1) << N64Vantor::mnemonic(id);
    }
}

TEST_F(Decoder, Targets) {
    struct Case {
        uint32_t word, vram, target;
    };
    // A branch target is the delay slot's address plus the signed 16-bit offset times four:
    // 0x10008000 at 0x80020000 gives 0x80020004 - 0x20000 = 0x80000004. A jump takes its top four
    // bits from the delay slot, so a j at 0x8FFFFFFC lands in region 0x9, at 0x90000004.
    const Case cases[] = {
        {0x1000FFFF, 0x80000100, 0x80000100}, // branch to itself
        {0x10008000, 0x80020000, 0x80000004}, // most negative offset
        {0x10007FFF, 0x80000000, 0x80020000}, // most positive offset
        {0x45010003, 0x80000000, 0x80000010}, // bc1t
        {0x0C000000, 0x80000000, 0x80000000}, // jal inside the delay slot's region
        {0x0BFFFFFF, 0x8FFFFFF8, 0x8FFFFFFC}, // j: region of the delay slot
        {0x08000001, 0x8FFFFFFC, 0x90000004}, // j in the last slot of a region
    };
    for (const Case& c : cases) {
        const Instruction in(c.word, c.vram);
        EXPECT_TRUE(in.has_target());
        EXPECT_EQ(in.target(), c.target) << std::hex << c.word;
    }
    // jr reads its address from a register, so it reports no target, and target() returns zero.
    const Instruction jr(0x03E00008, 0x80000000);
    EXPECT_FALSE(jr.has_target());
    EXPECT_EQ(jr.target(), 0u);
}

TEST_F(Decoder, DisassemblyText) {
    N64Vantor::apply_translator_decoder_settings();
    struct Case {
        uint32_t word;
        const char* replacement;
        const char* text;
    };
    // The mnemonic is padded to 12 columns. A non-empty replacement takes the place of the
    // immediate, offset or target, and an empty one prints the number instead, such as 0x80000010
    // for the branch at 0x80000000 with offset 3.
    const Case cases[] = {
        {0x27BDFFE8, "", "addiu       $sp, $sp, -0x18"},
        {0x8FBF0014, "", "lw          $ra, 0x14($sp)"},
        {0x8FBF0014, "%lo(sym)", "lw          $ra, %lo(sym)($sp)"},
        {0x3C048010, "", "lui         $a0, 0x8010"},
        {0x3C048010, "%hi(sym)", "lui         $a0, %hi(sym)"},
        {0x00000000, "", "nop"},
        {0x03E00008, "", "jr          $ra"},
        {0x10800003, "", "beq         $a0, $zero, 0x80000010"},
        {0x10800003, "L_80000010", "beq         $a0, $zero, L_80000010"},
        {0x10000003, "L_80000010", "b           L_80000010"},
        {0x0C004000, "0x80010000", "jal         0x80010000"},
        {0x00A01025, "", "or          $v0, $a1, $zero"},
        {0x46062100, "", "add.s       $f4, $f4, $f6"},
        {0x44816000, "", "mtc1        $at, $f12"},
        {0x4442F800, "", "cfc1        $v0, $31"},
        {0x40026000, "", "mfc0        $v0, $12"},
        {0x0000000D, "", "break"},
        {0x0007000D, "", "break       0x7"},
        {0x7C000000, "", "INVALID"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Instruction(c.word, 0x80000000).disassemble(c.replacement), c.text);
    }
}

TEST_F(Decoder, InvalidEncodings) {
    N64Vantor::apply_translator_decoder_settings();
    const uint32_t words[] = {
        0x7C000000, // opcode 31
        0x74000000, // jalx: not on this processor
        0x00200000, // sll with rs set
        0x03E00048, // jr with sa set
        0x00000005, // unused SPECIAL function
        0x04040000, // unused REGIMM slot
        0x40000001, // mfc0 with function bits set
        0x42000020, // COP0 operation 32 (wait)
        0x43000002, // COP0 operation with rs above 16
        0x46400000, // COP1 format 18
        0x46010004, // sqrt.s with ft set
        0x46000070, // c.f.s with fd set
        0x4A000000, // COP2 operation
        0x45040000, // bc1 with rt 4
    };
    // Besides having the invalid id, each word must carry no branch, jump or write flag, so
    // register tracking and control-flow analysis ignore it.
    for (uint32_t w : words) {
        const Instruction in(w, 0x80000000);
        EXPECT_EQ(in.id(), InstrId::invalid) << std::hex << w;
        EXPECT_EQ(in.mnemonic(), "INVALID");
        EXPECT_FALSE(in.is_branch() || in.is_jump() || in.writes_rt() || in.writes_rd());
    }
}

} // namespace
