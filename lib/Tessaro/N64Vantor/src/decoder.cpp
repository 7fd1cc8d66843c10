/*
 * Decodes 32-bit MIPS words into instruction ids using constant tables built at compile time. Each
 * table slot pairs an id with the fields that must be zero for that encoding to be valid. The
 * Instruction constructor finds the slot from the opcode and its sub-fields, and a word with any
 * required-zero bit set becomes invalid. When the global settings allow it, some ids are then
 * rewritten to pseudo-instructions. Descriptors indexed by id give the mnemonic, operand format
 * and flags, and disassemble prints operands by format. The settings are one global read by every
 * decode, so changing them affects all later decodes.
 */
#include <n64vantor/decoder.h>

#include <array>
#include <cstdio>

namespace N64Vantor {

namespace {

// One descriptor per InstrId, in the order of the N64VANTOR_INSTRUCTIONS list, so an id's numeric
// value indexes kDescriptors directly.
struct Descriptor {
    const char* mnemonic;
    OperandFormat format;
    uint32_t flags;
};

constexpr Descriptor kDescriptors[] = {
#define N64VANTOR_DESCRIPTOR(name, mnemonic, format, flags) {mnemonic, OperandFormat::format, flags},
    N64VANTOR_INSTRUCTIONS(N64VANTOR_DESCRIPTOR)
#undef N64VANTOR_DESCRIPTOR
};
// Guarantees exactly one descriptor per id, so every lookup guarded by "i < kInstrIdCount" below
// stays inside the array.
static_assert(std::size(kDescriptors) == kInstrIdCount);

// Fields that an encoding requires to be zero.
constexpr uint32_t kRs = 0x1Fu << 21;
constexpr uint32_t kRt = 0x1Fu << 16;
constexpr uint32_t kRd = 0x1Fu << 11;
constexpr uint32_t kSa = 0x1Fu << 6;
constexpr uint32_t kLow11 = 0x7FF;       // sa and function of coprocessor moves
constexpr uint32_t kCoBits = 0x01FFFFC0; // COP0 operations: all but the function

// One decoding slot: the id, plus the bits that must be zero for the word to be valid.
struct Slot {
    // A default slot holds the invalid id and an empty mask, so a word that lands on any slot
    // make_tables leaves unset decodes as invalid.
    InstrId id = InstrId::invalid;
    uint32_t zero_mask = 0;
};

using I = InstrId;

// Each table is indexed by the raw value of the encoding field it is keyed on, and lookup picks
// the table from the primary opcode and, for coprocessors, the rs field.
struct Tables {
    std::array<Slot, 64> primary{};
    std::array<Slot, 64> special{};
    std::array<Slot, 32> regimm{};
    std::array<Slot, 32> cop_rs[3]{};   // COP0-COP2 by rs, below the operation formats
    std::array<Slot, 4> cop_bc[3]{};    // branch on coprocessor condition, by rt
    std::array<Slot, 64> cop0_op{};     // COP0 operations (rs = 16) by function
    // Entries 0 to 3 are the S, D, W and L formats, matching lookup's mapping of rs 16, 17, 20 and
    // 21.
    std::array<Slot, 64> cop1_fmt[4]{}; // COP1 operations of the S, D, W and L formats
};

// Runs at compile time because kTables is constexpr, so a bad index here is a compile error rather
// than a runtime fault.
constexpr Tables make_tables() {
    Tables t;
    auto& p = t.primary;
    p[2] = {I::j};
    p[3] = {I::jal};
    p[4] = {I::beq};
    p[5] = {I::bne};
    // blez and bgtz compare rs alone with zero, so a word with a nonzero rt field is not a valid
    // blez or bgtz and decodes as invalid.
    p[6] = {I::blez, kRt};
    p[7] = {I::bgtz, kRt};
    p[8] = {I::addi};
    p[9] = {I::addiu};
    p[10] = {I::slti};
    p[11] = {I::sltiu};
    p[12] = {I::andi};
    p[13] = {I::ori};
    p[14] = {I::xori};
    // lui reads no source register, so its rs field must be zero.
    p[15] = {I::lui, kRs};
    p[20] = {I::beql};
    p[21] = {I::bnel};
    p[22] = {I::blezl, kRt};
    p[23] = {I::bgtzl, kRt};
    p[24] = {I::daddi};
    p[25] = {I::daddiu};
    p[26] = {I::ldl};
    p[27] = {I::ldr};
    // Primary opcodes 32 to 63 in order; for example opcode 35 gives memory[3], which is lw. The
    // two invalid entries leave opcodes 51 and 59 undecodable.
    const InstrId memory[32] = {
        I::lb,   I::lh,  I::lwl, I::lw,   I::lbu,   I::lhu,     I::lwr,  I::lwu,  I::sb,      I::sh,  I::swl,
        I::sw,   I::sdl, I::sdr, I::swr,  I::cache, I::ll,      I::lwc1, I::lwc2, I::invalid, I::lld, I::ldc1,
        I::ldc2, I::ld,  I::sc,  I::swc1, I::swc2,  I::invalid, I::scd,  I::sdc1, I::sdc2,    I::sd,
    };
    for (int i = 0; i < 32; ++i) {
        p[32 + i] = {memory[i]};
    }

    auto& s = t.special;
    // Shifts by an immediate take their amount from sa, so rs must be zero.
    s[0] = {I::sll, kRs};
    s[2] = {I::srl, kRs};
    s[3] = {I::sra, kRs};
    // Variable shifts take their amount from rs, so sa must be zero.
    s[4] = {I::sllv, kSa};
    s[6] = {I::srlv, kSa};
    s[7] = {I::srav, kSa};
    // jr reads only rs, so rt, rd and sa must all be zero.
    s[8] = {I::jr, kRt | kRd | kSa};
    s[9] = {I::jalr, kRt | kSa};
    s[12] = {I::syscall};
    s[13] = {I::break_};
    s[15] = {I::sync, kRs | kRt | kRd | kSa};
    s[16] = {I::mfhi, kRs | kRt | kSa};
    s[17] = {I::mthi, kRt | kRd | kSa};
    s[18] = {I::mflo, kRs | kRt | kSa};
    s[19] = {I::mtlo, kRt | kRd | kSa};
    s[20] = {I::dsllv, kSa};
    s[22] = {I::dsrlv, kSa};
    s[23] = {I::dsrav, kSa};
    // Function codes 24 to 31 write hi and lo rather than rd, so rd and sa must be zero.
    const InstrId muldiv[8] = {I::mult, I::multu, I::div, I::divu, I::dmult, I::dmultu, I::ddiv, I::ddivu};
    for (int i = 0; i < 8; ++i) {
        s[24 + i] = {muldiv[i], kRd | kSa};
    }
    // Function codes 32 to 39; for example function 37 gives alu[5], which is or_.
    const InstrId alu[8] = {I::add, I::addu, I::sub, I::subu, I::and_, I::or_, I::xor_, I::nor};
    for (int i = 0; i < 8; ++i) {
        s[32 + i] = {alu[i], kSa};
    }
    s[42] = {I::slt, kSa};
    s[43] = {I::sltu, kSa};
    s[44] = {I::dadd, kSa};
    s[45] = {I::daddu, kSa};
    s[46] = {I::dsub, kSa};
    s[47] = {I::dsubu, kSa};
    s[48] = {I::tge};
    s[49] = {I::tgeu};
    s[50] = {I::tlt};
    s[51] = {I::tltu};
    s[52] = {I::teq};
    s[54] = {I::tne};
    s[56] = {I::dsll, kRs};
    s[58] = {I::dsrl, kRs};
    s[59] = {I::dsra, kRs};
    s[60] = {I::dsll32, kRs};
    s[62] = {I::dsrl32, kRs};
    s[63] = {I::dsra32, kRs};

    auto& r = t.regimm;
    r[0] = {I::bltz};
    r[1] = {I::bgez};
    r[2] = {I::bltzl};
    r[3] = {I::bgezl};
    r[8] = {I::tgei};
    r[9] = {I::tgeiu};
    r[10] = {I::tlti};
    r[11] = {I::tltiu};
    r[12] = {I::teqi};
    r[14] = {I::tnei};
    r[16] = {I::bltzal};
    r[17] = {I::bgezal};
    r[18] = {I::bltzall};
    r[19] = {I::bgezall};

    // Columns 0 to 2 go to rs 0 to 2 and columns 3 to 5 go to rs 4 to 6, so mtc1 lands at
    // cop_rs[1][4]. rs 3 and rs 7 to 15 stay invalid.
    const InstrId moves[3][6] = {
        {I::mfc0, I::dmfc0, I::cfc0, I::mtc0, I::dmtc0, I::ctc0},
        {I::mfc1, I::dmfc1, I::cfc1, I::mtc1, I::dmtc1, I::ctc1},
        {I::mfc2, I::dmfc2, I::cfc2, I::mtc2, I::dmtc2, I::ctc2},
    };
    // Indexed by the rt field 0 to 3, in the order false, true, false-likely, true-likely.
    const InstrId branches[3][4] = {
        {I::bc0f, I::bc0t, I::bc0fl, I::bc0tl},
        {I::bc1f, I::bc1t, I::bc1fl, I::bc1tl},
        {I::bc2f, I::bc2t, I::bc2fl, I::bc2tl},
    };
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 3; ++i) {
            // Moves use only rt and rd, so the low 11 bits (sa and function) must be zero.
            t.cop_rs[c][i] = {moves[c][i], kLow11};
            t.cop_rs[c][4 + i] = {moves[c][3 + i], kLow11};
        }
        for (int i = 0; i < 4; ++i) {
            t.cop_bc[c][i] = {branches[c][i]};
        }
    }

    t.cop0_op[1] = {I::tlbr, kCoBits};
    t.cop0_op[2] = {I::tlbwi, kCoBits};
    t.cop0_op[6] = {I::tlbwr, kCoBits};
    t.cop0_op[8] = {I::tlbp, kCoBits};
    t.cop0_op[24] = {I::eret, kCoBits};

    // S and D share one layout; their ids are laid out in the same order.
    const InstrId first[2] = {I::add_s, I::add_d};
    for (int f = 0; f < 2; ++f) {
        auto& fmt = t.cop1_fmt[f];
        // id(offset) is base plus offset, which relies on each format's operations being listed
        // contiguously in the id enum. For example, function 5 in the S format gives add_s + 5.
        const uint32_t base = static_cast<uint32_t>(first[f]);
        auto id = [&](uint32_t offset) { return static_cast<InstrId>(base + offset); };
        for (uint32_t i = 0; i < 4; ++i) {
            fmt[i] = {id(i)}; // add, sub, mul, div
        }
        // Function codes 4 to 15 map to offsets 4 to 15.
        for (uint32_t i = 4; i < 16; ++i) {
            fmt[i] = {id(i), kRt}; // sqrt ... floor.w: one source, ft must be zero
        }
        // Function codes 36 and 37 map to offsets 16 and 17, which closes the gap in the function
        // numbering.
        fmt[36] = {id(16), kRt}; // cvt.w
        fmt[37] = {id(17), kRt}; // cvt.l
        // Function codes 48 to 63 map to offsets 18 to 33. For example, function 63 gives offset
        // 33, which the static_asserts below require to be the c.ngt id.
        for (uint32_t i = 0; i < 16; ++i) {
            fmt[48 + i] = {id(18 + i), kSa}; // compares: fd must be zero
        }
    }
    // Conversions between formats are set per format. The W and L formats get only these two
    // entries, so every other function code under rs 20 or 21 decodes as invalid.
    t.cop1_fmt[0][33] = {I::cvt_d_s, kRt};
    t.cop1_fmt[1][32] = {I::cvt_s_d, kRt};
    t.cop1_fmt[2][32] = {I::cvt_s_w, kRt};
    t.cop1_fmt[2][33] = {I::cvt_d_w, kRt};
    t.cop1_fmt[3][32] = {I::cvt_s_l, kRt};
    t.cop1_fmt[3][33] = {I::cvt_d_l, kRt};
    return t;
}

constexpr Tables kTables = make_tables();

// Breaks the build if the enum order changes, so compares cannot silently map to the wrong ids.
static_assert(static_cast<uint32_t>(I::c_ngt_s) - static_cast<uint32_t>(I::add_s) == 33);
static_assert(static_cast<uint32_t>(I::c_ngt_d) - static_cast<uint32_t>(I::add_d) == 33);

// Process-wide and mutable; every Instruction built afterwards reads it.
DecoderSettings g_settings;

// The primary opcode in bits 26 to 31 selects the table. Opcode 19 has no case and falls to
// primary[19], which is unset and therefore invalid.
Slot lookup(uint32_t word) {
    const uint32_t op = word >> 26;
    switch (op) {
    // Opcode 0: the function field in bits 0 to 5 selects the entry.
    case 0: return kTables.special[word & 63];
    // Opcode 1: the rt field in bits 16 to 20 selects the entry.
    case 1: return kTables.regimm[(word >> 16) & 31];
    case 16:
    case 17:
    case 18: {
        const uint32_t cop = op - 16;
        const uint32_t rs = (word >> 21) & 31;
        // rs equal to 8 is the condition-branch group; only rt values 0 to 3 are defined.
        if (rs == 8) {
            const uint32_t rt = (word >> 16) & 31;
            return rt < 4 ? kTables.cop_bc[cop][rt] : Slot{};
        }
        // rs below 16 holds register moves; unset rs values come back invalid.
        if (rs < 16) {
            return kTables.cop_rs[cop][rs];
        }
        // COP0 operations exist only under rs 16; every higher rs value is invalid.
        if (cop == 0) {
            return rs == 16 ? kTables.cop0_op[word & 63] : Slot{};
        }
        if (cop == 1) {
            // S (16), D (17), W (20) and L (21)
            switch (rs) {
            case 16: return kTables.cop1_fmt[0][word & 63];
            case 17: return kTables.cop1_fmt[1][word & 63];
            case 20: return kTables.cop1_fmt[2][word & 63];
            case 21: return kTables.cop1_fmt[3][word & 63];
            default: return Slot{};
            }
        }
        // COP2 with rs 16 or above has no entries.
        return Slot{};
    }
    default: return kTables.primary[op];
    }
}

// Runs after validation, so an invalid id passes through unchanged. For example, beq $zero, $zero
// becomes b only when pseudo_b is set. beq $a0, $zero becomes beqz only when pseudo_beqz is set,
// and otherwise stays beq.
InstrId apply_pseudo(InstrId id, uint32_t word) {
    const DecoderSettings& s = g_settings;
    const uint32_t rs = (word >> 21) & 31;
    const uint32_t rt = (word >> 16) & 31;
    switch (id) {
    // Only the all-zero word, sll $zero, $zero, 0, becomes nop. No separate flag guards this, only
    // settings.pseudos.
    case I::sll: return word == 0 ? I::nop : id;
    case I::beq:
        if (rt == 0) {
            if (rs == 0) {
                return s.pseudo_b ? I::b : id;
            }
            return s.pseudo_beqz ? I::beqz : id;
        }
        return id;
    case I::bne: return rt == 0 && s.pseudo_bnez ? I::bnez : id;
    case I::or_: return rt == 0 && s.pseudo_move ? I::move : id;
    case I::nor: return rt == 0 && s.pseudo_not ? I::not_ : id;
    case I::subu: return rs == 0 && s.pseudo_negu ? I::negu : id;
    // bgezal with rs equal to $zero always branches, so it may be shown as bal.
    case I::bgezal: return rs == 0 && s.pseudo_bal ? I::bal : id;
    default: return id;
    }
}

// Indexed by register number. Callers mask the index with "& 31", so any value stays in range.
constexpr const char* kGprNames[32] = {
    "zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
    "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra",
};

void append_gpr(std::string& out, uint32_t r) {
    out += '$';
    out += kGprNames[r & 31];
}

// Prints the prefix and then the decimal number; for example "$f" and 12 give "$f12".
void append_reg(std::string& out, const char* prefix, uint32_t r) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s%u", prefix, r);
    out += buf;
}

void append_hex(std::string& out, uint32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", value);
    out += buf;
}

// Negative values print as "-0x" followed by the magnitude; for example -16 gives "-0x10".
// Negating after widening to 64 bits keeps INT32_MIN from overflowing.
void append_signed_hex(std::string& out, int32_t value) {
    char buf[16];
    if (value < 0) {
        std::snprintf(buf, sizeof buf, "-0x%X", static_cast<uint32_t>(-static_cast<int64_t>(value)));
    } else {
        std::snprintf(buf, sizeof buf, "0x%X", static_cast<uint32_t>(value));
    }
    out += buf;
}

} // namespace

// Returns the global by reference, so a caller's changes apply to every later decode.
DecoderSettings& decoder_settings() {
    return g_settings;
}

// With this preset only nop, b and negu are produced; beq and bne with zero, or, nor and bgezal
// keep their raw ids.
void apply_translator_decoder_settings() {
    DecoderSettings& s = g_settings;
    s.pseudos = true;
    s.pseudo_b = true;
    s.pseudo_negu = true;
    s.pseudo_beqz = false;
    s.pseudo_bnez = false;
    s.pseudo_move = false;
    s.pseudo_not = false;
    s.pseudo_bal = false;
}

std::string_view mnemonic(InstrId id) {
    const uint32_t i = static_cast<uint32_t>(id);
    // An out-of-range id falls back to the mnemonic of descriptor 0.
    return i < kInstrIdCount ? kDescriptors[i].mnemonic : kDescriptors[0].mnemonic;
}

OperandFormat operand_format(InstrId id) {
    const uint32_t i = static_cast<uint32_t>(id);
    return i < kInstrIdCount ? kDescriptors[i].format : OperandFormat::None;
}

uint32_t instr_flags(InstrId id) {
    const uint32_t i = static_cast<uint32_t>(id);
    return i < kInstrIdCount ? kDescriptors[i].flags : 0;
}

std::string_view gpr_name(uint32_t r) {
    return kGprNames[r & 31];
}

// The zero mask is checked before pseudo rewriting. For example, jr with a nonzero rd becomes
// invalid and stays invalid.
Instruction::Instruction(uint32_t word, uint32_t vram) : word_(word), vram_(vram) {
    const Slot slot = lookup(word);
    InstrId id = (word & slot.zero_mask) == 0 ? slot.id : InstrId::invalid;
    if (g_settings.pseudos) {
        id = apply_pseudo(id, word);
    }
    id_ = id;
}

// True for exactly the formats for which target() computes an address, so any other format's
// target() is 0.
bool Instruction::has_target() const {
    const OperandFormat f = format();
    return f == OperandFormat::Jump || f == OperandFormat::Branch || f == OperandFormat::BranchRs ||
           f == OperandFormat::BranchRsRt;
}

uint32_t Instruction::target() const {
    switch (format()) {
    // The top four bits come from the delay slot's address and the 26-bit index is shifted left by
    // 2. For example, vram 0x80001000 with index 0x400 gives 0x80000000 | 0x1000 = 0x80001000.
    case OperandFormat::Jump: return ((vram_ + 4) & 0xF0000000u) | ((word_ & 0x03FFFFFFu) << 2);
    case OperandFormat::Branch:
    case OperandFormat::BranchRs:
    case OperandFormat::BranchRsRt:
        // The signed immediate, shifted left by 2, is added to the delay slot's address. For
        // example, an immediate of -1 at 0x80001000 gives 0x80001004 - 4, which is the branch
        // itself.
        return vram_ + 4 + (static_cast<uint32_t>(static_cast<int32_t>(signed_immediate())) << 2);
    default: return 0;
    }
}

// A non-empty immediate_text replaces the printed immediate or branch target, for example with a
// symbol name.
std::string Instruction::disassemble(std::string_view immediate_text) const {
    std::string out(mnemonic());
    const OperandFormat f = format();
    // syscall and break leave out a code of zero, as assemblers write them.
    const bool code_zero = ((word_ >> 6) & 0xFFFFF) == 0;
    if (f == OperandFormat::None || ((f == OperandFormat::Syscall || f == OperandFormat::Break) && code_zero)) {
        return out;
    }
    // The mnemonic is padded to 11 columns and then a space is added, so operands start in column
    // 12. A longer mnemonic gets just the one space.
    out.resize(out.size() < 11 ? 11 : out.size(), ' ');
    out += ' ';
    const bool replaced = !immediate_text.empty();
    auto imm_signed = [&] {
        if (replaced) {
            out += immediate_text;
        } else {
            append_signed_hex(out, signed_immediate());
        }
    };
    auto imm_unsigned = [&] {
        if (replaced) {
            out += immediate_text;
        } else {
            append_hex(out, immediate());
        }
    };
    auto target_text = [&] {
        if (replaced) {
            out += immediate_text;
        } else {
            char buf[16];
            std::snprintf(buf, sizeof buf, "0x%08X", target());
            out += buf;
        }
    };
    auto sep = [&] { out += ", "; };
    switch (f) {
    case OperandFormat::None: break;
    case OperandFormat::RdRsRt:
        append_gpr(out, rd()), sep(), append_gpr(out, rs()), sep(), append_gpr(out, rt());
        break;
    case OperandFormat::RdRtRs:
        append_gpr(out, rd()), sep(), append_gpr(out, rt()), sep(), append_gpr(out, rs());
        break;
    case OperandFormat::RdRtSa:
        append_gpr(out, rd()), sep(), append_gpr(out, rt()), sep(), append_hex(out, sa());
        break;
    case OperandFormat::RdRs: append_gpr(out, rd()), sep(), append_gpr(out, rs()); break;
    case OperandFormat::RdRt: append_gpr(out, rd()), sep(), append_gpr(out, rt()); break;
    case OperandFormat::Rd: append_gpr(out, rd()); break;
    case OperandFormat::Rs: append_gpr(out, rs()); break;
    case OperandFormat::RsRt: append_gpr(out, rs()), sep(), append_gpr(out, rt()); break;
    case OperandFormat::JalrRdRs: append_gpr(out, rd()), sep(), append_gpr(out, rs()); break;
    case OperandFormat::Trap:
        append_gpr(out, rs()), sep(), append_gpr(out, rt());
        // A trap code in bits 6 to 15 is printed only when it is nonzero.
        if (const uint32_t code = (word_ >> 6) & 0x3FF) {
            sep(), append_hex(out, code);
        }
        break;
    case OperandFormat::TrapImm: append_gpr(out, rs()), sep(), imm_signed(); break;
    case OperandFormat::Syscall: append_hex(out, (word_ >> 6) & 0xFFFFF); break;
    case OperandFormat::Break:
        // The code in bits 16 to 25 is always printed; the code in bits 6 to 15 is printed only
        // when nonzero.
        append_hex(out, (word_ >> 16) & 0x3FF);
        if (const uint32_t low = (word_ >> 6) & 0x3FF) {
            sep(), append_hex(out, low);
        }
        break;
    case OperandFormat::RtRsImm: append_gpr(out, rt()), sep(), append_gpr(out, rs()), sep(), imm_signed(); break;
    case OperandFormat::RtRsImmU: append_gpr(out, rt()), sep(), append_gpr(out, rs()), sep(), imm_unsigned(); break;
    case OperandFormat::RtImmU: append_gpr(out, rt()), sep(), imm_unsigned(); break;
    case OperandFormat::BranchRsRt: append_gpr(out, rs()), sep(), append_gpr(out, rt()), sep(), target_text(); break;
    case OperandFormat::BranchRs: append_gpr(out, rs()), sep(), target_text(); break;
    case OperandFormat::Branch:
    case OperandFormat::Jump: target_text(); break;
    case OperandFormat::LoadStore:
        append_gpr(out, rt()), sep(), imm_signed(), out += '(', append_gpr(out, rs()), out += ')';
        break;
    case OperandFormat::FpLoadStore:
        append_reg(out, "$f", ft()), sep(), imm_signed(), out += '(', append_gpr(out, rs()), out += ')';
        break;
    case OperandFormat::Cop2LoadStore:
        append_reg(out, "$", rt()), sep(), imm_signed(), out += '(', append_gpr(out, rs()), out += ')';
        break;
    case OperandFormat::Cache:
        // The cache operation is the rt field, printed in hex instead of as a register name.
        append_hex(out, rt()), sep(), imm_signed(), out += '(', append_gpr(out, rs()), out += ')';
        break;
    case OperandFormat::RtCop0:
    case OperandFormat::RtFcr:
    // Coprocessor registers are printed as "$" followed by their number.
    case OperandFormat::RtCop2: append_gpr(out, rt()), sep(), append_reg(out, "$", rd()); break;
    case OperandFormat::RtFs: append_gpr(out, rt()), sep(), append_reg(out, "$f", fs()); break;
    case OperandFormat::FdFsFt:
        append_reg(out, "$f", fd()), sep(), append_reg(out, "$f", fs()), sep(), append_reg(out, "$f", ft());
        break;
    case OperandFormat::FdFs: append_reg(out, "$f", fd()), sep(), append_reg(out, "$f", fs()); break;
    case OperandFormat::FsFt: append_reg(out, "$f", fs()), sep(), append_reg(out, "$f", ft()); break;
    }
    return out;
}

} // namespace N64Vantor
