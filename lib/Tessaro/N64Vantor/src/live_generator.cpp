// The live generator: structure, linking and output, the emitted code of operations,
// loads and stores, and of function starts, returns, labels, branches, switches and
// calls.
#include <n64vantor/instruction_tables.h>
#include <n64vantor/live_generator.h>

#include "emitter.h"

#include <cfenv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <cstdio>

namespace N64Vantor {

using namespace emit;
namespace x86 = asmjit::x86;

// Bookkeeping of one generator run that the emitted code cannot hold itself. labels,
// pending_jump_tables and table_memory belong to the function being emitted and are emptied by
// emit_function_end; pending_gotos empties as emit_label binds its labels; function_starts and
// function_started are indexed by function index for the whole run; the call and switch lists
// record code offsets and labels that finish turns into addresses once the code is placed.
struct LiveCompileState {
    std::string function_name;
    std::unordered_map<std::string, Label> labels;
    std::unordered_map<std::string, std::vector<Label>> pending_gotos; // jumps waiting for a label
    std::vector<Label> function_starts;                                // one per function index
    std::vector<bool> function_started;
    std::vector<size_t> local_calls; // callee of each local call
    // Label names of each switch table of the current function, resolved by emit_function_end.
    std::vector<std::vector<std::string>> pending_jump_tables;
    // Each switch's target labels with the table memory that finish fills with their absolute
    // addresses before moving it to the output.
    std::vector<std::pair<std::vector<Label>, std::unique_ptr<uint64_t[]>>> resolved_jump_tables;
    // Parallel to pending_jump_tables: entry t is the table switch t jumps through. The code
    // embeds the array's address, which stays put as the vector of owners grows.
    std::vector<std::unique_ptr<uint64_t[]>> table_memory;
    std::vector<std::pair<uint64_t, size_t>> reference_calls; // key, target offset in the code
    std::vector<std::pair<size_t, size_t>> import_calls;      // import index, target offset
    struct SwitchCheck {
        uint32_t instr_vram;
        uint32_t jtbl_vram;
        std::string function_name;
        Label check;
        bool saved_r15; // the function keeps a register in r15: its frame has r15 below S0-S4
    };
    std::vector<SwitchCheck> switch_checks;
    // The label that emit_branch_close binds; set by emit_branch_condition, and a second condition
    // while one is open fails the run.
    std::optional<Label> open_branch;
};

LiveGeneratorOutput::~LiveGeneratorOutput() = default;

namespace {

// Offset of the f_odd pointer in MipsContext; generated code reads the pointer through it on each
// access to an odd float register's word.
constexpr int32_t kOddViewOffset = static_cast<int32_t>(offsetof(MipsContext, f_odd));

// Each general register has an 8-byte slot in MipsContext::r: register 4 lies at offsetof(r) + 32.
// fpr_offset does the same for f.
int32_t gpr_offset(uint32_t reg) {
    return static_cast<int32_t>(offsetof(MipsContext, r) + 8 * reg);
}
int32_t fpr_offset(uint32_t reg) {
    return static_cast<int32_t>(offsetof(MipsContext, f) + 8 * reg);
}

bool is_word_kind(OperandKind kind) {
    return kind == OperandKind::FdWord || kind == OperandKind::FsWord || kind == OperandKind::FtWord;
}
bool is_high_word_kind(OperandKind kind) {
    return kind == OperandKind::FdHighWord || kind == OperandKind::FsHighWord || kind == OperandKind::FtHighWord;
}
bool is_gpr_kind(OperandKind kind) {
    return kind == OperandKind::Rd || kind == OperandKind::Rs || kind == OperandKind::Rt;
}
bool is_immediate_kind(OperandKind kind) {
    return kind == OperandKind::ImmZext16 || kind == OperandKind::ImmSext16;
}

// Any kind other than Rd and Rs yields rt, so every caller here passes a register kind.
uint32_t gpr_of(OperandKind kind, const InstructionOperands& o) {
    switch (kind) {
    case OperandKind::Rd: return o.rd;
    case OperandKind::Rs: return o.rs;
    default: return o.rt;
    }
}

// Where an operand lives at run time.
struct Location {
    // Unsupported is the default, so a kind map_operand does not handle comes back Unsupported and
    // the emitters fail on it.
    enum class Type { Constant, Memory, Register, Unsupported } type = Type::Unsupported;
    // Constant's value; 0 for register 0 and ZeroConst.
    int64_t value = 0;
    // mem is set for Memory locations (context slots based on S1, or an odd register's word
    // through the view register); reg for Register ones, a pinned host register or S2, S3, S4.
    x86::Mem mem;
    x86::Gp reg;
    bool word = false; // a 32-bit word of a float register
};

// Maps an operand; a word of an odd float register loads the odd-register view into
// `view` first (read at run time, so a change of float mode applies at once).
// Host registers of the pinned general registers (see LiveGenerator::pinned_).
const x86::Gp kPinHosts[2] = {x86::r15, S2};

// Register 0 becomes the constant 0 and a pinned register its host register; other registers and
// whole float registers are 8-byte slots in the context at S1. A word of an even float register is
// the low dword of its own slot; for an odd one the emitted mov puts the f_odd pointer in view,
// and f5, say, is the dword at view + 32. Because of that mov, map_operand emits code, and must
// come after any call that clobbers view and before code that reads the operand.
Location map_operand(x86::Assembler& a, OperandKind kind, const InstructionOperands& o, const x86::Gp& view,
                     const uint32_t* pinned) {
    Location loc;
    using T = Location::Type;
    auto slot = [&](uint32_t reg) {
        loc.type = T::Memory;
        loc.mem = x86::qword_ptr(S1, fpr_offset(reg));
    };
    switch (kind) {
    case OperandKind::Rd:
    case OperandKind::Rs:
    case OperandKind::Rt: {
        const uint32_t reg = gpr_of(kind, o);
        if (reg == 0) {
            loc.type = T::Constant;
        } else if (reg == pinned[0] || reg == pinned[1]) {
            loc.type = T::Register;
            loc.reg = kPinHosts[reg == pinned[0] ? 0 : 1];
        } else {
            loc.type = T::Memory;
            loc.mem = x86::qword_ptr(S1, gpr_offset(reg));
        }
        break;
    }
    case OperandKind::FdF32:
    case OperandKind::FdF64:
    case OperandKind::FdBits: slot(o.fd); break;
    case OperandKind::FsF32:
    case OperandKind::FsF64:
    case OperandKind::FsBits: slot(o.fs); break;
    case OperandKind::FtF32:
    case OperandKind::FtF64:
    case OperandKind::FtBits: slot(o.ft); break;
    case OperandKind::FdWord:
    case OperandKind::FsWord:
    case OperandKind::FtWord: {
        const uint32_t reg = kind == OperandKind::FdWord ? o.fd : kind == OperandKind::FsWord ? o.fs : o.ft;
        loc.type = T::Memory;
        loc.word = true;
        if (reg % 2 == 0) {
            loc.mem = x86::dword_ptr(S1, fpr_offset(reg));
        } else {
            a.mov(view, x86::qword_ptr(S1, kOddViewOffset));
            loc.mem = x86::dword_ptr(view, static_cast<int32_t>(8 * (reg - 1)));
        }
        break;
    }
    case OperandKind::ImmZext16:
        loc.type = T::Constant;
        loc.value = o.immediate;
        break;
    case OperandKind::ImmSext16:
        loc.type = T::Constant;
        loc.value = static_cast<int16_t>(o.immediate);
        break;
    case OperandKind::ShiftAmount:
        loc.type = T::Constant;
        loc.value = o.sa;
        break;
    case OperandKind::ShiftAmount32:
        loc.type = T::Constant;
        // The 32-plus shift forms: sa 4 gives a count of 36.
        loc.value = o.sa + 32;
        break;
    case OperandKind::FpCond:
        loc.type = T::Register;
        // The float condition lives in S2, the host of the second pin, so choose_pinned_registers
        // fills only one pin when a function uses it.
        loc.reg = S2;
        break;
    case OperandKind::Hi:
        loc.type = T::Register;
        loc.reg = S3;
        break;
    case OperandKind::Lo:
        loc.type = T::Register;
        loc.reg = S4;
        break;
    case OperandKind::ZeroConst: loc.type = T::Constant; break;
    default: // the high words and unknown kinds
        break;
    }
    return loc;
}

// dst <- the operand as 64 bits (a word operand is zero-extended).
void load64(x86::Assembler& a, const x86::Gp& dst, const Location& loc) {
    switch (loc.type) {
    case Location::Type::Constant: a.mov(dst, loc.value); break;
    case Location::Type::Memory:
        if (loc.word) {
            // A word location is 4 bytes, read with a 32-bit mov that clears the upper half of
            // dst.
            a.mov(dst.r32(), loc.mem);
        } else {
            a.mov(dst, loc.mem);
        }
        break;
    case Location::Type::Register: a.mov(dst, loc.reg); break;
    // Emits nothing; the emitters here refuse Unsupported operands before loading.
    case Location::Type::Unsupported: break;
    }
}

// dst <- the operand's low 32 bits.
void load32(x86::Assembler& a, const x86::Gp& dst, const Location& loc) {
    switch (loc.type) {
    // A constant keeps only its low 32 bits: -1 becomes 0xFFFFFFFF.
    case Location::Type::Constant: a.mov(dst.r32(), static_cast<uint32_t>(loc.value)); break;
    case Location::Type::Memory: {
        x86::Mem mem = loc.mem;
        // The slot is narrowed to its first 4 bytes, the low word on the little-endian host.
        mem.setSize(4);
        a.mov(dst.r32(), mem);
        break;
    }
    case Location::Type::Register: a.mov(dst.r32(), loc.reg.r32()); break;
    case Location::Type::Unsupported: break;
    }
}

// Writes src to the output; a word slot takes its low 32 bits, and a Constant output (register 0,
// an immediate) takes nothing.
void store64(x86::Assembler& a, const Location& out, const x86::Gp& src) {
    if (out.type == Location::Type::Memory) {
        if (out.word) {
            a.mov(out.mem, src.r32());
        } else {
            a.mov(out.mem, src);
        }
    } else if (out.type == Location::Type::Register) {
        a.mov(out.reg, src);
    }
}

// Writes src's low 32 bits; a host register output gets them zero-extended, as any 32-bit mov on
// x86 clears the upper half.
void store32(x86::Assembler& a, const Location& out, const x86::Gp& src) {
    if (out.type == Location::Type::Memory) {
        x86::Mem mem = out.mem;
        mem.setSize(4);
        a.mov(mem, src.r32());
    } else if (out.type == Location::Type::Register) {
        a.mov(out.reg.r32(), src.r32());
    }
}

// The float value at a slot (single: its first 4 bytes).
x86::Mem float_mem(const Location& loc, bool single) {
    x86::Mem mem = loc.mem;
    mem.setSize(single ? 4 : 8);
    return mem;
}

// Game addresses: the low 32 bits of the computed address, naturally aligned for the
// access size and swizzled for bytes and halfwords, sign-extended and added to S0. Any
// 64-bit value thus reaches only the 4 GiB reservation of the memory image, the same
// rule as the translated game's accessors.
void game_address(x86::Assembler& a, const x86::Gp& addr, uint32_t align_mask, uint32_t swizzle) {
    // Example, a halfword at 0x80123457: mask 1 clears bit 0 to 0x80123456, swizzle 2 gives
    // 0x80123454, and movsxd makes 0xFFFFFFFF80123454, which at_game adds to S0.
    if (align_mask != 0) {
        a.and_(addr.r32(), ~align_mask);
    }
    if (swizzle != 0) {
        a.xor_(addr.r32(), swizzle);
    }
    a.movsxd(addr, addr.r32());
}

// S0 plus the sign-extended address in addr, scale 1, with an operand size of size bytes.
x86::Mem at_game(const x86::Gp& addr, uint32_t size) {
    return x86::ptr(S0, addr, 0, 0, size);
}

} // namespace

namespace {
// Room for a typical mod's code: growing the buffer from small moves it many times.
constexpr size_t kCodeReserve = 64 * 1024;
} // namespace

// A start label is made for every function before any is emitted, so calls to functions later in
// the run can target them; finish refuses the code if a called function was never started.
LiveGenerator::LiveGenerator(size_t num_funcs, const LiveGeneratorInputs& inputs)
    : compiler_(std::make_unique<Emitter>(kCodeReserve)), inputs_(inputs),
      state_(std::make_unique<LiveCompileState>()) {
    state_->function_starts.reserve(num_funcs);
    for (size_t i = 0; i < num_funcs; i++) {
        state_->function_starts.push_back(compiler_->new_label());
    }
    state_->function_started.assign(num_funcs, false);
}

LiveGenerator::~LiveGenerator() = default;

namespace {

// The relocated address of the operands' relocation into dst: the section's load
// address read at run time, plus the target offset.
void relocated_address(x86::Assembler& a, const LiveGeneratorInputs& inputs, const InstructionOperands& o,
                       const x86::Gp& dst) {
    int32_t* table = o.tag_as_reference ? inputs.reference_section_addresses : inputs.local_section_addresses;
    // Only the low 16 bits of relocation_section index the table; for a reference they first pass
    // through reference_section_index when it has an entry for them.
    size_t index = o.relocation_section & 0xFFFF;
    if (o.tag_as_reference && index < inputs.reference_section_index.size()) {
        index = inputs.reference_section_index[index];
    }
    a.mov(dst, reinterpret_cast<uint64_t>(table));
    // The section's address is read from the table when the code runs, as a sign-extended 32-bit
    // value, so the code uses whatever address the table holds at that time.
    a.movsxd(dst, x86::dword_ptr(dst, static_cast<int32_t>(4 * index)));
    if (o.relocation_target_offset != 0) {
        // The offset goes through r11d, so it is added zero-extended; r11 is clobbered.
        a.mov(x86::r11d, o.relocation_target_offset);
        a.add(dst, x86::r11);
    }
}

// The first conversion of a binary op must be one of these; ToSigned64 selects the signed
// comparisons.
bool valid_first_conversion(UnaryOpKind c) {
    return c == UnaryOpKind::Copy || c == UnaryOpKind::ToUnsigned32 || c == UnaryOpKind::ToSigned64 ||
           c == UnaryOpKind::ToUnsigned64;
}
bool valid_second_conversion(UnaryOpKind c) {
    return c == UnaryOpKind::Copy || c == UnaryOpKind::ToSigned64 || c == UnaryOpKind::ToUnsigned64 ||
           c == UnaryOpKind::MaskShift5 || c == UnaryOpKind::MaskShift6;
}

// Relies on the loads lying from Ld to Lwr in the enum's order.
bool is_load(BinaryOpKind kind) {
    return kind >= BinaryOpKind::Ld && kind <= BinaryOpKind::Lwr;
}

// Unaligned load: `out` (read and written) merged with the part of the word or
// doubleword at the address in R0 that the instruction names.
void unaligned_load(x86::Assembler& a, BinaryOpKind kind, const Location& out) {
    const bool doubleword = kind == BinaryOpKind::Ldl || kind == BinaryOpKind::Ldr;
    const bool left = kind == BinaryOpKind::Ldl || kind == BinaryOpKind::Lwl;
    const uint32_t m = doubleword ? 7 : 3;
    // r9 <- the byte offset inside the aligned unit, R0 <- the aligned address. Left forms shift
    // by 8 * offset, right forms by 8 * (m - offset). Example, lwl at offset 1: cl = 8, the word
    // shifts left 8 and the mask is 0xFFFFFF00 sign-extended, so the result takes bytes 1 to 3 of
    // the word in its upper 24 bits and keeps the old register's low 8.
    a.mov(x86::r9, R0);
    a.and_(x86::r9d, m);
    game_address(a, R0, m, 0);
    if (doubleword) {
        // The halves of a doubleword are swapped as in Ld.
        a.mov(x86::rax, at_game(R0, 8));
        a.rol(x86::rax, 32);
    } else {
        a.movsxd(x86::rax, at_game(R0, 4));
    }
    if (!left) {
        // Example, lwr at offset 1 of a word: r9 = 3 - 1 = 2, so the word shifts right 16 and the
        // new low 16 bits replace the old.
        a.neg(x86::r9);
        a.add(x86::r9, m);
    }
    // rcx <- 8 * r9, the shift in bits; cl feeds the shifts below.
    a.lea(x86::rcx, x86::ptr(0, x86::r9, 3));
    if (doubleword) {
        a.mov(x86::r10, -1);
        if (left) {
            a.shl(x86::r10, x86::cl);
        } else {
            a.shr(x86::r10, x86::cl);
        }
    } else {
        a.mov(x86::r10d, 0xFFFFFFFFu);
        if (left) {
            a.shl(x86::r10d, x86::cl);
        } else {
            a.shr(x86::r10d, x86::cl);
        }
        // A left mask has its top bit set, so sign extension makes the result's upper 32 bits come
        // from the loaded word; a right mask below 0xFFFFFFFF keeps the old upper 32 bits.
        a.movsxd(x86::r10, x86::r10d);
    }
    if (left) {
        a.shl(x86::rax, x86::cl);
    } else {
        a.shr(x86::rax, x86::cl);
    }
    if (kind == BinaryOpKind::Lwl) {
        a.movsxd(x86::rax, x86::eax);
    }
    // result = (shifted & mask) | (old & ~mask), stored back to the output.
    a.and_(x86::rax, x86::r10);
    a.not_(x86::r10);
    load64(a, x86::r11, out);
    a.and_(x86::r10, x86::r11);
    a.or_(x86::r10, x86::rax);
    store64(a, out, x86::r10);
}

// Unaligned store of the value in r11 at the address in R0.
void unaligned_store(x86::Assembler& a, StoreOpKind kind) {
    const bool doubleword = kind == StoreOpKind::Sdl || kind == StoreOpKind::Sdr;
    const bool left = kind == StoreOpKind::Sdl || kind == StoreOpKind::Swl;
    const uint32_t m = doubleword ? 7 : 3;
    a.mov(x86::r9, R0);
    a.and_(x86::r9d, m);
    game_address(a, R0, m, 0);
    if (doubleword) {
        // r10 <- the aligned unit as it is now, halves swapped for a doubleword.
        a.mov(x86::r10, at_game(R0, 8));
        a.rol(x86::r10, 32);
    } else {
        a.movsxd(x86::r10, at_game(R0, 4));
    }
    if (!left) {
        a.neg(x86::r9);
        a.add(x86::r9, m);
    }
    a.lea(x86::rcx, x86::ptr(0, x86::r9, 3));
    // The value shifts opposite to the load and the mask picks the memory bytes it replaces.
    // Example, swl at offset 1: the value shifts right 8 and the mask is 0x00FFFFFF, so bytes 1 to
    // 3 take the register's upper 24 bits and byte 0 keeps its contents.
    if (left) {
        a.shr(x86::r11, x86::cl);
    } else {
        a.shl(x86::r11, x86::cl);
    }
    if (doubleword) {
        a.mov(x86::rax, -1);
        if (left) {
            a.shr(x86::rax, x86::cl);
        } else {
            a.shl(x86::rax, x86::cl);
        }
    } else {
        a.mov(x86::eax, 0xFFFFFFFFu);
        if (left) {
            a.shr(x86::eax, x86::cl);
        } else {
            a.shl(x86::eax, x86::cl);
        }
    }
    a.and_(x86::r11, x86::rax);
    a.not_(x86::rax);
    a.and_(x86::r10, x86::rax);
    a.or_(x86::r11, x86::r10);
    // The merged doubleword is swapped back before the write.
    if (doubleword) {
        a.rol(x86::r11, 32);
        a.mov(at_game(R0, 8), x86::r11);
    } else {
        a.mov(at_game(R0, 4), x86::r11d);
    }
}

} // namespace

// Emits one binary operation: an integer, shift or compare result, a float result or comparison,
// or a load. Every refusal sets failed_ and returns, which makes finish return an empty output.
// Only the output may be a word (a Lw into a float word), so the one view register R1 is needed at
// most once. Scratch registers are rax, rcx, r9, r10, r11 and R0, which holds a load's game
// address.
void LiveGenerator::process_binary_op(const BinaryOperation& op, const InstructionOperands& o) {
    using B = BinaryOpKind;
    // A write to register 0 is discarded, so the operation emits nothing.
    if (is_gpr_kind(op.output) && gpr_of(op.output, o) == 0) {
        return;
    }
    if (is_word_kind(op.inputs[0]) || is_word_kind(op.inputs[1]) || (is_word_kind(op.output) && op.kind != B::Lw)) {
        failed_ = true;
        return;
    }
    auto& a = compiler_->as();
    const Location out = map_operand(a, op.output, o, R1, pinned_);
    const Location in0 = map_operand(a, op.inputs[0], o, R1, pinned_);
    Location in1 = map_operand(a, op.inputs[1], o, R1, pinned_);
    if (out.type == Location::Type::Unsupported || in0.type == Location::Type::Unsupported ||
        in1.type == Location::Type::Unsupported) {
        failed_ = true;
        return;
    }
    // Relocated operands are accepted only for relocation type 6 on an add or a load whose second
    // input is an immediate, which load_inputs swaps for the relocated address's low half.
    const bool relocated = o.relocation_type != 0;
    if (relocated) {
        if (o.relocation_type != 6 || !is_immediate_kind(op.inputs[1]) ||
            !(op.kind == B::Add32 || op.kind == B::Add64 || is_load(op.kind))) {
            failed_ = true;
            return;
        }
    }
    if (!valid_first_conversion(op.conversions[0]) || !valid_second_conversion(op.conversions[1])) {
        failed_ = true;
        return;
    }
    // Relies on AlwaysFalse being the last kind handled.
    if (op.kind == B::Reserved || static_cast<uint32_t>(op.kind) > static_cast<uint32_t>(B::AlwaysFalse)) {
        failed_ = true;
        return;
    }
    // ToSigned64 as the first conversion selects the signed condition codes in compare.
    const bool is_signed = op.conversions[0] == UnaryOpKind::ToSigned64;

    // Integer inputs: a in rax, b in r9 (the low half of the relocated address for a
    // LO16 relocation).
    auto load_inputs = [&] {
        load64(a, x86::rax, in0);
        if (relocated) {
            relocated_address(a, inputs_, o, R0);
            // Example: an address of 0x80108004 gives b = -0x7FFC, the sign-extended low half that
            // the matching upper half (see process_unary_op) makes up for.
            a.movsx(x86::r9, R0.r16());
        } else {
            load64(a, x86::r9, in1);
        }
    };
    // xmm0 <- the first input, emit combines it with the second input's memory, and xmm0 goes to
    // the output; single precision uses each slot's first 4 bytes.
    auto float_op = [&](bool single, auto emit) {
        if (single) {
            a.movss(x86::xmm0, float_mem(in0, true));
        } else {
            a.movsd(x86::xmm0, float_mem(in0, false));
        }
        emit(float_mem(in1, single));
        if (single) {
            a.movss(float_mem(out, true), x86::xmm0);
        } else {
            a.movsd(float_mem(out, false), x86::xmm0);
        }
    };
    // Applies `emit` to the second input where it lies: an immediate (every constant
    // operand fits 32 bits), a register's slot, or a host register.
    auto with_second = [&](bool word, const auto& emit) {
        switch (in1.type) {
        case Location::Type::Constant: emit(asmjit::Imm(static_cast<int32_t>(in1.value))); break;
        case Location::Type::Memory: {
            x86::Mem mem = in1.mem;
            mem.setSize(word ? 4 : 8);
            emit(mem);
            break;
        }
        case Location::Type::Register: emit(word ? x86::Gp(in1.reg.r32()) : in1.reg); break;
        case Location::Type::Unsupported: break;
        }
    };
    // Out <- 1 when cond holds for the inputs, else 0. A constant second input becomes cmp's
    // sign-extended 32-bit immediate.
    auto compare = [&](x86::CondCode cond) {
        if (!relocated) {
            load64(a, x86::rax, in0);
            with_second(false, [&](const auto& b) { a.cmp(x86::rax, b); });
        } else {
            load_inputs();
            a.cmp(x86::rax, x86::r9);
        }
        a.set(cond, x86::al);
        a.movzx(x86::eax, x86::al);
        store64(a, out, x86::rax);
    };
    // FpCond <- a float comparison of the inputs; unordered inputs give 0.
    auto float_compare = [&](bool single, int which) {
        const x86::Mem ma = float_mem(in0, single);
        const x86::Mem mb = float_mem(in1, single);
        // ucomis sets ZF, PF and CF on unordered inputs, so equality needs ZF set and PF clear.
        if (which == 0) { // equal
            if (single) {
                a.movss(x86::xmm0, ma);
                a.ucomiss(x86::xmm0, mb);
            } else {
                a.movsd(x86::xmm0, ma);
                a.ucomisd(x86::xmm0, mb);
            }
            a.sete(x86::al);
            a.setnp(x86::cl);
            a.and_(x86::al, x86::cl);
        } else { // b > a (less) or b >= a (less or equal)
            // b is compared against a: seta (CF and ZF clear) gives a < b and setae (CF clear)
            // gives a <= b; both give 0 for a NaN, which sets CF.
            if (single) {
                a.movss(x86::xmm1, mb);
                a.ucomiss(x86::xmm1, ma);
            } else {
                a.movsd(x86::xmm1, mb);
                a.ucomisd(x86::xmm1, ma);
            }
            if (which == 1) {
                a.seta(x86::al);
            } else {
                a.setae(x86::al);
            }
        }
        a.movzx(x86::eax, x86::al);
        store64(a, out, x86::rax);
    };
    // x86 masks a 32-bit shift count to 5 bits, so a count of 37 shifts by 5; the word result is
    // then sign-extended to 64 bits.
    auto shift32 = [&](auto emit) {
        load_inputs();
        a.mov(x86::ecx, x86::r9d);
        emit();
        a.movsxd(x86::rax, x86::eax);
        store64(a, out, x86::rax);
    };
    // A 64-bit shift count is masked to 6 bits.
    auto shift64 = [&](auto emit) {
        load_inputs();
        a.mov(x86::rcx, x86::r9);
        emit();
        store64(a, out, x86::rax);
    };
    // R0 <- the game address a + b, for an access of `size` bytes.
    auto address = [&](uint32_t size, uint32_t swizzle) {
        load_inputs();
        a.lea(R0, x86::ptr(x86::rax, x86::r9));
        // size - 1 is the alignment mask: a word access clears the low 2 bits.
        game_address(a, R0, size - 1, swizzle);
    };

    switch (op.kind) {
    case B::Add32:
    case B::Sub32:
    case B::Add64:
    case B::Sub64:
    case B::And:
    case B::Or:
    case B::Xor:
    case B::Nor: {
        const bool word = op.kind == B::Add32 || op.kind == B::Sub32;
        if (!relocated && in0.type == Location::Type::Constant && in1.type == Location::Type::Constant) {
            // Both known now (a register 0 and an immediate): the result is a constant.
            const uint64_t x = static_cast<uint64_t>(in0.value);
            const uint64_t y = static_cast<uint64_t>(in1.value);
            uint64_t result;
            switch (op.kind) {
            // Word results are sign-extended: 0x7FFFFFFF + 1 gives 0xFFFFFFFF80000000.
            case B::Add32: result = sign_extend_32(static_cast<uint32_t>(x + y)); break;
            case B::Sub32: result = sign_extend_32(static_cast<uint32_t>(x - y)); break;
            case B::Add64: result = x + y; break;
            case B::Sub64: result = x - y; break;
            case B::And: result = x & y; break;
            case B::Xor: result = x ^ y; break;
            case B::Or: result = x | y; break;
            default: result = ~(x | y); break;
            }
            a.mov(x86::rax, result);
            store64(a, out, x86::rax);
            break;
        }
        // A word operation's low 32 bits are those of the same operation on 64 bits, so
        // a register's slot is read whole: a load of the size the slot was stored with
        // takes the value straight from the store.
        const bool narrow = word && (in0.word || in1.word);
        // A relocated operation loads both inputs into rax and r9; others load the first and take
        // the second where it lies.
        if (relocated) {
            load_inputs();
        } else if (narrow) {
            load32(a, x86::rax, in0);
        } else {
            load64(a, x86::rax, in0);
        }
        auto apply = [&](const auto& b) {
            const x86::Gp acc = narrow ? x86::Gp(x86::eax) : x86::Gp(x86::rax);
            switch (op.kind) {
            case B::Add32:
            case B::Add64: a.add(acc, b); break;
            case B::Sub32:
            case B::Sub64: a.sub(acc, b); break;
            case B::And: a.and_(acc, b); break;
            case B::Xor: a.xor_(acc, b); break;
            default: a.or_(acc, b); break;
            }
        };
        if (relocated) {
            apply(narrow ? x86::Gp(x86::r9d) : x86::Gp(x86::r9));
        } else {
            with_second(narrow, apply);
        }
        if (op.kind == B::Nor) {
            a.not_(x86::rax);
        }
        if (word && out.type == Location::Type::Register) {
            a.movsxd(out.reg, x86::eax); // a kept register takes the word sign-extended at once
        } else {
            if (word) {
                a.movsxd(x86::rax, x86::eax);
            }
            store64(a, out, x86::rax);
        }
        break;
    }
    case B::Sll32: shift32([&] { a.shl(x86::eax, x86::cl); }); break;
    case B::Srl32: shift32([&] { a.shr(x86::eax, x86::cl); }); break;
    case B::Sra32:
        // The instruction shifts the low word: its upper word plays no part.
        shift32([&] { a.sar(x86::eax, x86::cl); });
        break;
    case B::Sll64: shift64([&] { a.shl(x86::rax, x86::cl); }); break;
    case B::Srl64: shift64([&] { a.shr(x86::rax, x86::cl); }); break;
    case B::Sra64: shift64([&] { a.sar(x86::rax, x86::cl); }); break;
    case B::AddS: float_op(true, [&](const x86::Mem& b) { a.addss(x86::xmm0, b); }); break;
    case B::AddD: float_op(false, [&](const x86::Mem& b) { a.addsd(x86::xmm0, b); }); break;
    case B::SubS: float_op(true, [&](const x86::Mem& b) { a.subss(x86::xmm0, b); }); break;
    case B::SubD: float_op(false, [&](const x86::Mem& b) { a.subsd(x86::xmm0, b); }); break;
    case B::MulS: float_op(true, [&](const x86::Mem& b) { a.mulss(x86::xmm0, b); }); break;
    case B::MulD: float_op(false, [&](const x86::Mem& b) { a.mulsd(x86::xmm0, b); }); break;
    case B::DivS: float_op(true, [&](const x86::Mem& b) { a.divss(x86::xmm0, b); }); break;
    case B::DivD: float_op(false, [&](const x86::Mem& b) { a.divsd(x86::xmm0, b); }); break;
    case B::Equal: compare(x86::CondCode::kEqual); break;
    case B::NotEqual: compare(x86::CondCode::kNotEqual); break;
    case B::Less: compare(is_signed ? x86::CondCode::kSignedLT : x86::CondCode::kUnsignedLT); break;
    case B::LessEqual: compare(is_signed ? x86::CondCode::kSignedLE : x86::CondCode::kUnsignedLE); break;
    case B::Greater: compare(is_signed ? x86::CondCode::kSignedGT : x86::CondCode::kUnsignedGT); break;
    case B::GreaterEqual: compare(is_signed ? x86::CondCode::kSignedGE : x86::CondCode::kUnsignedGE); break;
    case B::EqualS: float_compare(true, 0); break;
    case B::LessS: float_compare(true, 1); break;
    case B::LessEqualS: float_compare(true, 2); break;
    case B::EqualD: float_compare(false, 0); break;
    case B::LessD: float_compare(false, 1); break;
    case B::LessEqualD: float_compare(false, 2); break;
    // rol 32 swaps the halves of the loaded qword, the inverse of the rol in the Sd store.
    case B::Ld:
        address(8, 0);
        a.mov(x86::rax, at_game(R0, 8));
        a.rol(x86::rax, 32);
        store64(a, out, x86::rax);
        break;
    case B::Lw:
    case B::Lwu:
        address(4, 0);
        if (op.kind == B::Lw) {
            a.movsxd(x86::rax, at_game(R0, 4));
        } else {
            a.mov(x86::eax, at_game(R0, 4));
        }
        store64(a, out, x86::rax); // a word output takes the low 32 bits
        break;
    case B::Lh:
    case B::Lhu:
        // Halfword and byte addresses are swizzled with xor 2 and xor 3 inside their word, the
        // rule the stores use too.
        address(2, 2);
        if (op.kind == B::Lh) {
            a.movsx(x86::rax, at_game(R0, 2));
        } else {
            a.movzx(x86::eax, at_game(R0, 2));
        }
        store64(a, out, x86::rax);
        break;
    case B::Lb:
    case B::Lbu:
        address(1, 3);
        if (op.kind == B::Lb) {
            a.movsx(x86::rax, at_game(R0, 1));
        } else {
            a.movzx(x86::eax, at_game(R0, 1));
        }
        store64(a, out, x86::rax);
        break;
    case B::Ldl:
    case B::Ldr:
    case B::Lwl:
    case B::Lwr:
        // R0 is left unaligned; unaligned_load takes its low bits before aligning it.
        load_inputs();
        a.lea(R0, x86::ptr(x86::rax, x86::r9));
        unaligned_load(a, op.kind, out);
        break;
    // The output becomes 0.
    case B::AlwaysFalse:
        a.xor_(x86::eax, x86::eax);
        store64(a, out, x86::rax);
        break;
    default: failed_ = true; break;
    }
}

// Emits one unary operation: a move, a sign extension, an upper-immediate load, a float sign
// change, a conversion or a square root. Register 0 outputs emit nothing; word-to-word moves and
// high words fail the run. R2 is the odd-float view, R0 and R1 serve the relocated path, and float
// work goes through FR0.
void LiveGenerator::process_unary_op(const UnaryOperation& op, const InstructionOperands& o) {
    using U = UnaryOpKind;
    if (is_gpr_kind(op.output) && gpr_of(op.output, o) == 0) {
        return;
    }
    if (is_word_kind(op.output) && is_word_kind(op.input)) {
        failed_ = true;
        return;
    }
    if (is_high_word_kind(op.output) || is_high_word_kind(op.input)) {
        failed_ = true;
        return;
    }
    auto& a = compiler_->as();

    // A relocated op must be an upper-immediate load of relocation type 5. Out <- the address
    // minus its sign-extended low 16 bits, so adding that low half back restores it: 0x80108004
    // gives 0x80110000, and 0x80110000 - 0x7FFC = 0x80108004.
    if (o.relocation_type != 0) {
        if (o.relocation_type != 5 || op.kind != U::LoadUpper || op.input != OperandKind::ImmZext16) {
            failed_ = true;
            return;
        }
        const Location out = map_operand(a, op.output, o, R2, pinned_);
        relocated_address(a, inputs_, o, R0);
        a.movsx(R1, R0.r16());
        a.sub(R0, R1);
        store64(a, out, R0);
        return;
    }

    // Conversions through host functions map their output only after the call, which
    // does not keep the odd-register view in a scratch register.
    struct HostConversion {
        U kind;
        const void* function;
        bool single;
        bool wide;
    };
    // single picks a 4- or 8-byte input in FR0; wide picks a 64- or 32-bit store of the result in
    // rax.
    static const HostConversion kConversions[] = {
        {U::CvtWS, reinterpret_cast<const void*>(&host_cvt_w_s), true, false},
        {U::CvtWD, reinterpret_cast<const void*>(&host_cvt_w_d), false, false},
        {U::CvtLS, reinterpret_cast<const void*>(&host_cvt_l_s), true, true},
        {U::CvtLD, reinterpret_cast<const void*>(&host_cvt_l_d), false, true},
        {U::RoundWS, reinterpret_cast<const void*>(&host_round_w_s), true, false},
        {U::RoundWD, reinterpret_cast<const void*>(&host_round_w_d), false, false},
        {U::RoundLS, reinterpret_cast<const void*>(&host_round_l_s), true, true},
        {U::RoundLD, reinterpret_cast<const void*>(&host_round_l_d), false, true},
        {U::CeilWS, reinterpret_cast<const void*>(&host_ceil_w_s), true, false},
        {U::CeilWD, reinterpret_cast<const void*>(&host_ceil_w_d), false, false},
        {U::CeilLS, reinterpret_cast<const void*>(&host_ceil_l_s), true, true},
        {U::CeilLD, reinterpret_cast<const void*>(&host_ceil_l_d), false, true},
        {U::FloorWS, reinterpret_cast<const void*>(&host_floor_w_s), true, false},
        {U::FloorWD, reinterpret_cast<const void*>(&host_floor_w_d), false, false},
        {U::FloorLS, reinterpret_cast<const void*>(&host_floor_l_s), true, true},
        {U::FloorLD, reinterpret_cast<const void*>(&host_floor_l_d), false, true},
    };
    for (const HostConversion& c : kConversions) {
        if (c.kind != op.kind) {
            continue;
        }
        const Location in = map_operand(a, op.input, o, R2, pinned_);
        // The input must be a float slot in memory.
        if (in.type != Location::Type::Memory) {
            failed_ = true;
            return;
        }
        if (c.single) {
            a.movss(FR0, float_mem(in, true));
        } else {
            a.movsd(FR0, float_mem(in, false));
        }
        compiler_->call(c.function);
        const Location out = map_operand(a, op.output, o, R2, pinned_);
        if (c.wide) {
            store64(a, out, x86::rax);
        } else {
            store32(a, out, x86::rax);
        }
        return;
    }

    const Location out = map_operand(a, op.output, o, R2, pinned_);
    const Location in = map_operand(a, op.input, o, R2, pinned_);
    // A Constant output (ZeroConst or an immediate) has nowhere to go.
    if (out.type == Location::Type::Unsupported || in.type == Location::Type::Unsupported ||
        out.type == Location::Type::Constant) {
        failed_ = true;
        return;
    }
    const bool in_memory = in.type == Location::Type::Memory;

    switch (op.kind) {
    case U::Copy:
        // A word output copies 32 bits; between a host register and a full slot one mov suffices;
        // a word slot into a register goes through load64, which reads just its 4 bytes.
        if (out.word) {
            load32(a, x86::rax, in);
            store32(a, out, x86::rax);
        } else if (in.type == Location::Type::Register && out.type == Location::Type::Memory) {
            a.mov(out.mem, in.reg);
        } else if (in.type == Location::Type::Memory && !in.word && out.type == Location::Type::Register) {
            a.mov(out.reg, in.mem);
        } else {
            load64(a, x86::rax, in);
            store64(a, out, x86::rax);
        }
        break;
    case U::ToSigned32:
    // Out <- the input's low 32 bits sign-extended to 64.
    case U::SignExtendWord:
        load64(a, x86::rax, in);
        a.movsxd(x86::rax, x86::eax);
        store64(a, out, x86::rax);
        break;
    case U::LoadUpper:
        if (!is_immediate_kind(op.input)) {
            failed_ = true;
            return;
        }
        // The shifted immediate is sign-extended from 32 bits: 0x8010 gives 0xFFFFFFFF80100000.
        a.mov(x86::rax, static_cast<int64_t>(static_cast<int32_t>(uint32_t(o.immediate) << 16)));
        store64(a, out, x86::rax);
        break;
    case U::NegS:
    case U::AbsS:
        load32(a, x86::rax, in);
        // The float's bits change directly: NegS flips the sign bit and AbsS clears it, so a NaN
        // passes through with no float operation.
        if (op.kind == U::NegS) {
            a.xor_(x86::eax, 0x80000000u);
        } else {
            a.and_(x86::eax, 0x7FFFFFFF);
        }
        store32(a, out, x86::rax);
        break;
    case U::NegD:
    case U::AbsD:
        load64(a, x86::rax, in);
        if (op.kind == U::NegD) {
            a.btc(x86::rax, 63);
        } else {
            a.btr(x86::rax, 63);
        }
        store64(a, out, x86::rax);
        break;
    case U::CvtSW:
    case U::CvtDW:
    case U::CvtSL:
    case U::CvtDL:
    case U::CvtDS:
    case U::CvtSD:
    case U::SquareRootS:
    case U::SquareRootD: {
        // Both ends must be float slots. FR0 is cleared first so the lanes these scalar
        // instructions leave untouched hold zero, not older contents. The memory operand's size
        // picks the integer width: CvtSW reads a 32-bit integer, CvtSL a 64-bit one.
        if (!in_memory || out.type != Location::Type::Memory) {
            failed_ = true;
            return;
        }
        a.xorps(FR0, FR0);
        switch (op.kind) {
        case U::CvtSW: a.cvtsi2ss(FR0, float_mem(in, true)); break;
        case U::CvtDW: a.cvtsi2sd(FR0, float_mem(in, true)); break;
        case U::CvtSL: a.cvtsi2ss(FR0, float_mem(in, false)); break;
        case U::CvtDL: a.cvtsi2sd(FR0, float_mem(in, false)); break;
        case U::CvtDS: a.cvtss2sd(FR0, float_mem(in, true)); break;
        case U::CvtSD: a.cvtsd2ss(FR0, float_mem(in, false)); break;
        case U::SquareRootS: a.sqrtss(FR0, float_mem(in, true)); break;
        default: a.sqrtsd(FR0, float_mem(in, false)); break;
        }
        const bool single_out =
            op.kind == U::CvtSW || op.kind == U::CvtSL || op.kind == U::CvtSD || op.kind == U::SquareRootS;
        if (single_out) {
            a.movss(float_mem(out, true), FR0);
        } else {
            a.movsd(float_mem(out, false), FR0);
        }
        break;
    }
    case U::TruncWS:
    case U::TruncWD:
    case U::TruncLS:
    case U::TruncLD:
        // The truncating conversions ignore the rounding mode; NaN or a value out of range gives
        // the lowest integer of the result width.
        if (!in_memory) {
            failed_ = true;
            return;
        }
        switch (op.kind) {
        case U::TruncWS: a.cvttss2si(x86::eax, float_mem(in, true)); break;
        case U::TruncWD: a.cvttsd2si(x86::eax, float_mem(in, false)); break;
        case U::TruncLS: a.cvttss2si(x86::rax, float_mem(in, true)); break;
        default: a.cvttsd2si(x86::rax, float_mem(in, false)); break;
        }
        if (op.kind == U::TruncWS || op.kind == U::TruncWD) {
            store32(a, out, x86::rax);
        } else {
            store64(a, out, x86::rax);
        }
        break;
    default: // the conversion-only kinds and unknown values
        failed_ = true;
        break;
    }
}

// Emits one store: the value mapped with R1 as view, and the address formed in R0 from base
// register Rs plus either the 16-bit offset or a relocated low half. A kind after Swc1 or a
// high-word value fails the run.
void LiveGenerator::process_store_op(const StoreOperation& op, const InstructionOperands& o) {
    using S = StoreOpKind;
    if (is_high_word_kind(op.value) || static_cast<uint32_t>(op.kind) > static_cast<uint32_t>(S::Swc1)) {
        failed_ = true;
        return;
    }
    auto& a = compiler_->as();
    const Location value = map_operand(a, op.value, o, R1, pinned_);
    if (value.type == Location::Type::Unsupported) {
        failed_ = true;
        return;
    }
    const Location base = map_operand(a, OperandKind::Rs, o, R1, pinned_);
    if (o.relocation_type == 0) {
        load64(a, R0, base);
        // The offset is sign-extended: 0xFFF0 adds -16.
        if (o.immediate != 0) {
            a.add(R0, static_cast<int16_t>(o.immediate));
        }
    } else if (o.relocation_type == 6) {
        // Relocation type 6: the sign-extended low half of the relocated address plus the base
        // register.
        relocated_address(a, inputs_, o, R0);
        a.movsx(R0, R0.r16());
        load64(a, x86::rax, base);
        a.add(R0, x86::rax);
    } else {
        failed_ = true;
        return;
    }

    switch (op.kind) {
    case S::Sd:
    case S::Sdc1:
        load64(a, x86::rax, value);
        // rol 32 swaps the halves, the inverse of the one in Ld.
        a.rol(x86::rax, 32);
        game_address(a, R0, 7, 0);
        a.mov(at_game(R0, 8), x86::rax);
        break;
    case S::Sw:
    case S::Swc1:
        load32(a, x86::rax, value);
        game_address(a, R0, 3, 0);
        a.mov(at_game(R0, 4), x86::eax);
        break;
    case S::Sh:
        load32(a, x86::rax, value);
        // Halfword and byte stores use the swizzle of their loads: xor 2 and xor 3.
        game_address(a, R0, 1, 2);
        a.mov(at_game(R0, 2), x86::ax);
        break;
    case S::Sb:
        load32(a, x86::rax, value);
        game_address(a, R0, 0, 3);
        a.mov(at_game(R0, 1), x86::al);
        break;
    case S::Sdl:
    case S::Sdr:
    case S::Swl:
    case S::Swr:
        // unaligned_store takes its value in r11.
        load64(a, x86::r11, value);
        unaligned_store(a, op.kind);
        break;
    }
}

// --- functions, labels, branches, switches and calls ---------------------------------

void LiveGenerator::emit_function_start(const std::string& function_name, size_t func_index) {
    // Binds the function's start label, emits the entry, calls the entry hook if one is set, saves
    // r15 when a register is pinned and loads the pinned registers. pinned_ is read here and by
    // emit_return under the same test, so it must not change between them.
    auto& a = compiler_->as();
    // The name is set even when the start fails; switch checks record it.
    state_->function_name = function_name;
    // An index out of range, or a second start of the same function, fails the run.
    if (func_index >= state_->function_starts.size() || state_->function_started[func_index]) {
        failed_ = true;
        return;
    }
    compiler_->bind(state_->function_starts[func_index]);
    state_->function_started[func_index] = true;
    compiler_->function_entry();
    if (auto it = inputs_.entry_hooks.find(func_index); it != inputs_.entry_hooks.end()) {
        // Hook arguments: rdram (S0 - 0x80000000), the context and the hook's value from
        // entry_hooks.
        a.mov(x86::eax, 0x80000000u);
        a.mov(R0, S0);
        a.sub(R0, x86::rax);
        a.mov(R1, S1);
        a.mov(R2, static_cast<uint64_t>(it->second));
        compiler_->call(reinterpret_cast<const void*>(inputs_.run_hook));
    }
    if (pinned_[0] != 0) {
        // r15 is saved as well; a further 8 bytes keep calls 16-byte aligned.
        a.push(kPinHosts[0]);
        a.sub(x86::rsp, 8);
    }
    // The pinned registers start with the values the caller left in the context.
    reload_pinned();
}

// Writes the pinned host registers back to their slots. The calls to game code, hooks and runtime
// services, emit_switch and emit_return call it first so the other side sees current values;
// reload_pinned afterwards picks up what the callee changed.
void LiveGenerator::spill_pinned() {
    for (int i = 0; i < 2; i++)
        if (pinned_[i] != 0) compiler_->as().mov(x86::qword_ptr(S1, gpr_offset(pinned_[i])), kPinHosts[i]);
}

void LiveGenerator::reload_pinned() {
    for (int i = 0; i < 2; i++)
        if (pinned_[i] != 0) compiler_->as().mov(kPinHosts[i], x86::qword_ptr(S1, gpr_offset(pinned_[i])));
}

// Picks up to two general registers to keep in host registers for the whole function, by counting
// how often the operations of its instructions name each one. Nothing is pinned for a function out
// of range or stubbed.
void LiveGenerator::choose_pinned_registers(const CodeContext& context, size_t func_index) {
    pinned_[0] = pinned_[1] = 0;
    if (func_index >= context.functions.size() || context.functions[func_index].stubbed) {
        return;
    }
    const Function& func = context.functions[func_index];
    // Uses of each general register by the operations of the function's instructions.
    uint32_t uses[32] = {};
    bool float_condition = false;
    auto count = [&](OperandKind kind, const InstructionOperands& o) {
        if (is_gpr_kind(kind)) uses[gpr_of(kind, o)]++;
        float_condition |= kind == OperandKind::FpCond;
    };
    for (size_t i = 0; i < func.words.size(); i++) {
        // Each word is byte-swapped before decoding; its address is func.vram + 4 * i. Only the
        // register fields are filled, as count reads nothing else.
        const Instruction instr(__builtin_bswap32(func.words[i]), func.vram + 4 * static_cast<uint32_t>(i));
        InstructionOperands o;
        o.rd = instr.rd();
        o.rs = instr.rs();
        o.rt = instr.rt();
        const InstrId id = instr.id();
        if (const BinaryOperation* op = find_binary_op(id)) {
            for (OperandKind kind : {op->output, op->inputs[0], op->inputs[1]}) count(kind, o);
        } else if (const UnaryOperation* op = find_unary_op(id)) {
            for (OperandKind kind : {op->output, op->input}) count(kind, o);
        } else if (const BranchOperation* op = find_branch_op(id)) {
            for (OperandKind kind : {op->inputs[0], op->inputs[1]}) count(kind, o);
        } else if (const StoreOperation* op = find_store_op(id)) {
            count(op->value, o);
            count(OperandKind::Rs, o);
        } else {
            switch (id) {
            case InstrId::mult:
            case InstrId::multu:
            case InstrId::div:
            case InstrId::divu:
            case InstrId::dmult:
            case InstrId::dmultu:
            case InstrId::ddiv:
            case InstrId::ddivu:
                count(OperandKind::Rs, o);
                count(OperandKind::Rt, o);
                break;
            default: break;
            }
        }
    }
    // Register 0 is never pinned.
    uses[0] = 0;
    // A register used fewer than three times is not worth the loads and stores.
    for (int slot = 0; slot < (float_condition ? 1 : 2); slot++) {
        uint32_t best = 0;
        // The most-used register wins, ties going to the lower number; the second pass skips the
        // first choice. Example: uses r4 = 5, r5 = 5, r6 = 3 pins r4, then r5. With FpCond in use
        // only one pin is made, since S2 holds the condition.
        for (uint32_t r = 1; r < 32; r++)
            if (uses[r] >= 3 && uses[r] > uses[best] && r != pinned_[0]) best = r;
        pinned_[slot] = best;
        // With no first pin the second stays empty, so pinned_[1] set implies pinned_[0] set.
        if (best == 0) break;
    }
}

// Resolves each switch table of the function to the labels its entries name and fails the run if a
// name has no label or a goto still waits. Label names are per function: the map is cleared here.
void LiveGenerator::emit_function_end() {
    bool missing = !state_->pending_gotos.empty();
    for (size_t t = 0; t < state_->pending_jump_tables.size(); t++) {
        std::vector<Label> targets;
        bool complete = true;
        for (const std::string& name : state_->pending_jump_tables[t]) {
            auto it = state_->labels.find(name);
            if (it == state_->labels.end()) {
                complete = false;
                break;
            }
            targets.push_back(it->second);
        }
        if (!complete) {
            missing = true;
        }
        // The table memory moves with its labels even when incomplete; finish then refuses the run
        // anyway.
        state_->resolved_jump_tables.emplace_back(std::move(targets), std::move(state_->table_memory[t]));
    }
    state_->pending_jump_tables.clear();
    state_->table_memory.clear();
    state_->labels.clear();
    if (missing) {
        failed_ = true;
    }
}

namespace {

// R0 <- rdram, R1 <- the context: the arguments of every call of a MipsFunction.
void mips_call_arguments(x86::Assembler& a) {
    a.mov(x86::eax, 0x80000000u);
    a.mov(R0, S0);
    a.sub(R0, x86::rax);
    a.mov(R1, S1);
}

// dst <- a general register's 64-bit value (0 for register 0).
void load_gpr(x86::Assembler& a, const x86::Gp& dst, int reg) {
    if (reg == 0) {
        a.xor_(dst.r32(), dst.r32());
    } else {
        a.mov(dst, x86::qword_ptr(S1, gpr_offset(static_cast<uint32_t>(reg & 31))));
    }
}

} // namespace

// get_function returns the host function for target_vram in rax; it moves to R3 because
// mips_call_arguments overwrites eax.
void LiveGenerator::emit_call_by_vram(uint32_t target_vram) {
    auto& a = compiler_->as();
    spill_pinned();
    a.mov(R0.r32(), target_vram);
    compiler_->call(reinterpret_cast<const void*>(inputs_.get_function));
    a.mov(R3, x86::rax);
    mips_call_arguments(a);
    compiler_->call_register(R3);
    reload_pinned();
}

void LiveGenerator::emit_call_by_register(int reg) {
    auto& a = compiler_->as();
    spill_pinned();
    if (reg == 0) {
        a.xor_(R0.r32(), R0.r32());
    } else {
        // Only the register's low 32 bits are looked up as the address.
        a.mov(R0.r32(), x86::dword_ptr(S1, gpr_offset(static_cast<uint32_t>(reg & 31))));
    }
    compiler_->call(reinterpret_cast<const void*>(inputs_.get_function));
    a.mov(R3, x86::rax);
    mips_call_arguments(a);
    compiler_->call_register(R3);
    reload_pinned();
}

// Emits a call through a placeholder address; finish turns the recorded code offset into an
// absolute site, and set_reference_call_address or set_import_address writes the real target there
// later. One import may have many sites.
void LiveGenerator::emit_call_reference_symbol(const CodeContext&, uint16_t section_index, size_t symbol_index,
                                               uint32_t target_section_offset) {
    spill_pinned();
    mips_call_arguments(compiler_->as());
    if (section_index == kSectionImport) {
        const size_t site = compiler_->patchable_call(kImportPlaceholder);
        state_->import_calls.emplace_back(symbol_index, site);
    } else {
        const size_t site = compiler_->patchable_call(kReferencePlaceholder);
        state_->reference_calls.emplace_back(reference_call_key(section_index, target_section_offset), site);
    }
    reload_pinned();
}

void LiveGenerator::emit_call_local_function(const CodeContext&, size_t func_index) {
    // The call targets the start label directly; finish refuses the code if that function was
    // never started.
    if (func_index >= state_->function_starts.size()) {
        failed_ = true;
        return;
    }
    spill_pinned();
    mips_call_arguments(compiler_->as());
    compiler_->as().call(state_->function_starts[func_index]);
    state_->local_calls.push_back(func_index);
    reload_pinned();
}

void LiveGenerator::emit_call_named_function(const std::string&) {
    // Calls by name always fail the run.
    failed_ = true;
}

void LiveGenerator::emit_goto_label(const std::string& label_name) {
    auto& a = compiler_->as();
    // A label already placed in this function: a backward jump.
    if (auto it = state_->labels.find(label_name); it != state_->labels.end()) {
        a.jmp(it->second);
        return;
    }
    // A jump to a label not placed yet: it gets its own label, bound where the name is.
    const Label later = compiler_->new_label();
    a.jmp(later);
    state_->pending_gotos[label_name].push_back(later);
}

// Binds a new label here and also every label a forward goto left for this name, so all those
// jumps land here. emplace keeps the first label of a name placed twice in one function.
void LiveGenerator::emit_label(const std::string& label_name) {
    const Label label = compiler_->new_label();
    compiler_->bind(label);
    if (auto it = state_->pending_gotos.find(label_name); it != state_->pending_gotos.end()) {
        for (const Label& waiting : it->second) {
            compiler_->bind(waiting);
        }
        state_->pending_gotos.erase(it);
    }
    state_->labels.emplace(label_name, label);
}

void LiveGenerator::emit_jump_table_base(const JumpTableInfo&, int) {}

// Opens a conditional block: the emitted jump goes to the closing label when the condition is
// false, skipping the code up to emit_branch_close. Example: a signed Less skips on signed GE.
// Only one block may be open at a time.
void LiveGenerator::emit_branch_condition(const BranchOperation& op, const InstructionOperands& o) {
    using B = BinaryOpKind;
    if (state_->open_branch) {
        failed_ = true;
        return;
    }
    const bool is_signed = op.conversions[0] == UnaryOpKind::ToSigned64;
    if (!(op.conversions[0] == UnaryOpKind::Copy || is_signed) || op.conversions[1] != UnaryOpKind::Copy ||
        is_word_kind(op.inputs[0]) || is_word_kind(op.inputs[1]) || op.comparison < B::Equal ||
        op.comparison > B::GreaterEqual) {
        failed_ = true;
        return;
    }
    auto& a = compiler_->as();
    const Location in0 = map_operand(a, op.inputs[0], o, R1, pinned_);
    const Location in1 = map_operand(a, op.inputs[1], o, R2, pinned_);
    if (in0.type == Location::Type::Unsupported || in1.type == Location::Type::Unsupported || o.relocation_type != 0) {
        failed_ = true;
        return;
    }
    load64(a, x86::rax, in0);
    // Against the constant 0, test sets SF and ZF as cmp would and clears CF and OF as cmp with 0
    // does.
    if (in1.type == Location::Type::Constant && in1.value == 0) {
        a.test(x86::rax, x86::rax);
    } else {
        load64(a, x86::r9, in1);
        a.cmp(x86::rax, x86::r9);
    }
    x86::CondCode skip;
    switch (op.comparison) {
    case B::Equal: skip = x86::CondCode::kNotEqual; break;
    case B::NotEqual: skip = x86::CondCode::kEqual; break;
    case B::Less: skip = is_signed ? x86::CondCode::kSignedGE : x86::CondCode::kUnsignedGE; break;
    case B::LessEqual: skip = is_signed ? x86::CondCode::kSignedGT : x86::CondCode::kUnsignedGT; break;
    case B::Greater: skip = is_signed ? x86::CondCode::kSignedLE : x86::CondCode::kUnsignedLE; break;
    default: skip = is_signed ? x86::CondCode::kSignedLT : x86::CondCode::kUnsignedLT; break;
    }
    const Label after = compiler_->new_label();
    a.j(skip, after);
    state_->open_branch = after;
}

void LiveGenerator::emit_branch_close() {
    if (!state_->open_branch) {
        failed_ = true;
        return;
    }
    compiler_->bind(*state_->open_branch);
    state_->open_branch.reset();
}

// Emits an indirect jump through a host table of 8-byte code addresses, one per game table entry.
// Each entry names a label L_ plus its 8-digit hex address, which emit_function_end looks up; the
// table is allocated now with its address built into the code, and finish fills it.
void LiveGenerator::emit_switch(const CodeContext& context, const JumpTableInfo& jtbl, int reg) {
    auto& a = compiler_->as();
    std::vector<std::string> targets;
    targets.reserve(jtbl.entries.size());
    for (uint32_t entry : jtbl.entries) {
        char name[16];
        std::snprintf(name, sizeof(name), "L_%08X", entry);
        targets.emplace_back(name);
    }
    state_->pending_jump_tables.push_back(std::move(targets));
    state_->table_memory.push_back(std::make_unique<uint64_t[]>(jtbl.entries.size()));
    const uint64_t* table = state_->table_memory.back().get();

    spill_pinned();
    // R0 <- the register's value, from which the table's game address is subtracted below to give
    // a byte offset into the game table.
    if (reg == 0) {
        a.xor_(R0.r32(), R0.r32());
    } else {
        a.mov(R0, x86::qword_ptr(S1, gpr_offset(static_cast<uint32_t>(reg & 31))));
    }
    const Section* section =
        jtbl.section_index < context.sections.size() ? &context.sections[jtbl.section_index] : nullptr;
    // In a relocatable section the table's address is the section's run-time address from
    // local_section_addresses plus the table's offset within the section.
    if (section && section->relocatable) {
        size_t index = jtbl.section_index;
        if (!inputs_.section_address_index.empty() && index < inputs_.section_address_index.size()) {
            index = inputs_.section_address_index[index] & 0xFFFF;
        }
        a.mov(R1, reinterpret_cast<uint64_t>(inputs_.local_section_addresses));
        a.movsxd(R1, x86::dword_ptr(R1, static_cast<int32_t>(4 * index)));
        if (jtbl.vram != section->ram_addr) {
            a.mov(x86::eax, jtbl.vram - section->ram_addr);
            a.add(R1, x86::rax);
        }
    } else {
        // Otherwise the address is the vram sign-extended from 32 bits, matching sign-extended
        // register values.
        a.mov(R1, static_cast<int64_t>(static_cast<int32_t>(jtbl.vram)));
    }
    a.sub(R0, R1);
    a.mov(x86::rax, static_cast<uint64_t>(4 * jtbl.entries.size()));
    // The unsigned compare also catches offsets below the table; out-of-range offsets jump to a
    // check that finish emits.
    a.cmp(R0, x86::rax);
    const Label check = compiler_->new_label();
    a.jae(check);
    state_->switch_checks.push_back({jtbl.jr_vram, jtbl.vram, state_->function_name, check, pinned_[0] != 0});
    // Doubling turns the 4-byte game offset into the 8-byte host one. Example: 3 entries and
    // offset 8 < 12, doubled to 16, reads the third address.
    a.add(R0, R0);
    a.mov(R1, reinterpret_cast<uint64_t>(table));
    a.mov(R0, x86::qword_ptr(R1, R0));
    a.jmp(R0);
}

void LiveGenerator::emit_switch_case(int, const std::string&) {}
void LiveGenerator::emit_switch_error(uint32_t, uint32_t) {}
void LiveGenerator::emit_switch_close() {}

// Spills the pinned registers so the caller's reload sees them, calls the return hook if set, pops
// the r15 pushed by emit_function_start and emits the return.
void LiveGenerator::emit_return(const CodeContext&, size_t func_index) {
    auto& a = compiler_->as();
    spill_pinned();
    if (auto it = inputs_.return_hooks.find(func_index); it != inputs_.return_hooks.end()) {
        mips_call_arguments(a);
        a.mov(R2, static_cast<uint64_t>(it->second));
        compiler_->call(reinterpret_cast<const void*>(inputs_.run_hook));
    }
    if (pinned_[0] != 0) {
        a.add(x86::rsp, 8);
        a.pop(kPinHosts[0]);
    }
    compiler_->function_return();
}

void LiveGenerator::emit_check_store_float_register(int) {}
void LiveGenerator::emit_check_float_operand(int, bool) {}

// --- runtime services ----------------------------------------------------------------
//
// A service whose host function the inputs leave empty is refused: the call would go
// to address 0.

void LiveGenerator::emit_status_register_read(int reg) {
    // A read into register 0 is dropped.
    if (reg == 0) {
        return;
    }
    if (!inputs_.cop0_status_read) {
        failed_ = true;
        return;
    }
    auto& a = compiler_->as();
    spill_pinned();
    a.mov(R0, S1);
    compiler_->call(reinterpret_cast<const void*>(inputs_.cop0_status_read));
    // The result goes to the slot before reload_pinned, so a pinned destination picks it up.
    a.mov(x86::qword_ptr(S1, gpr_offset(static_cast<uint32_t>(reg & 31))), x86::rax);
    reload_pinned();
}

void LiveGenerator::emit_status_register_write(int reg) {
    if (!inputs_.cop0_status_write) {
        failed_ = true;
        return;
    }
    auto& a = compiler_->as();
    spill_pinned();
    a.mov(R0, S1);
    // R0 <- the context, R1 <- the register's value.
    load_gpr(a, R1, reg);
    compiler_->call(reinterpret_cast<const void*>(inputs_.cop0_status_write));
    reload_pinned();
}

// FP control register 31 is not kept: only its rounding mode counts, and that lives in
// the floating-point environment of the host thread that runs the code.
void LiveGenerator::emit_fp_control_read(int reg) {
    if (reg == 0) {
        return;
    }
    auto& a = compiler_->as();
    spill_pinned();
    compiler_->call(reinterpret_cast<const void*>(&get_mips_rounding_mode));
    // The mode, 0 to 3, is sign-extended into the whole register slot.
    a.movsxd(x86::rax, x86::eax);
    a.mov(x86::qword_ptr(S1, gpr_offset(static_cast<uint32_t>(reg & 31))), x86::rax);
    reload_pinned();
}

void LiveGenerator::emit_fp_control_write(int reg) {
    spill_pinned();
    load_gpr(compiler_->as(), R0, reg);
    compiler_->call(reinterpret_cast<const void*>(&set_mips_rounding_mode));
    reload_pinned();
}

// Sets Hi (S3) and Lo (S4) from rs and rt. The operands go to R0 and R1: low words sign-extended
// for mult and div, zero-extended for multu and divu, whole for the doubleword forms; a pinned
// register is read from its host. Other ids emit nothing.
void LiveGenerator::emit_multiply_divide(InstrId instr_id, int rs, int rt) {
    auto& a = compiler_->as();
    enum class Operands { Signed32, Unsigned32, Full64 };
    Operands form;
    switch (instr_id) {
    case InstrId::mult:
    case InstrId::div: form = Operands::Signed32; break;
    case InstrId::multu:
    case InstrId::divu: form = Operands::Unsigned32; break;
    case InstrId::dmult:
    case InstrId::dmultu:
    case InstrId::ddiv:
    case InstrId::ddivu: form = Operands::Full64; break;
    default: return; // other ids emit nothing
    }
    for (const auto& [dst, reg] : {std::pair{R0, rs}, std::pair{R1, rt}}) {
        if (reg == 0) {
            a.xor_(dst.r32(), dst.r32());
        } else if (dst == R1 && reg == rs) {
            a.mov(R1, R0); // the square of a register reads it once
        } else if (const int pin = reg == int(pinned_[0]) ? 0 : reg == int(pinned_[1]) ? 1 : -1; pin >= 0) {
            const x86::Gp host = kPinHosts[pin];
            if (form == Operands::Signed32) {
                a.movsxd(dst, host.r32());
            } else if (form == Operands::Unsigned32) {
                a.mov(dst.r32(), host.r32());
            } else {
                a.mov(dst, host);
            }
        } else if (form == Operands::Signed32) {
            a.movsxd(dst, x86::dword_ptr(S1, gpr_offset(static_cast<uint32_t>(reg & 31))));
        } else if (form == Operands::Unsigned32) {
            a.mov(dst.r32(), x86::dword_ptr(S1, gpr_offset(static_cast<uint32_t>(reg & 31))));
        } else {
            a.mov(dst, x86::qword_ptr(S1, gpr_offset(static_cast<uint32_t>(reg & 31))));
        }
    }

    switch (instr_id) {
    case InstrId::mult:
    case InstrId::multu:
        // Both products fit in 64 bits; the high word goes to Hi and the low word to
        // Lo, each sign-extended.
        a.imul(R0, R1);
        // multu example: 0xFFFFFFFF * 2 = 0x1FFFFFFFE gives Hi = 1 and Lo = sign-extended
        // 0xFFFFFFFE = -2. imul serves multu too, since its 64-bit product of zero-extended words
        // is exact.
        a.mov(S3, R0);
        a.sar(S3, 32);
        a.movsxd(S4, R0.r32());
        return;
    case InstrId::dmult:
    case InstrId::dmultu:
        // rdx:rax holds the 128-bit product: Hi <- the high half, Lo <- the low half.
        a.mov(x86::rax, R0);
        if (instr_id == InstrId::dmult) {
            a.imul(R1);
        } else {
            a.mul(R1);
        }
        a.mov(S3, x86::rdx);
        a.mov(S4, x86::rax);
        return;
    default: break;
    }

    const bool is_signed = instr_id == InstrId::div || instr_id == InstrId::ddiv;
    const bool wide = instr_id == InstrId::ddiv || instr_id == InstrId::ddivu;
    if (instr_id == InstrId::ddiv) {
        // -2^63 / -1 divides by 1 instead: quotient -2^63, remainder 0, and no host fault.
        a.mov(x86::r10, uint64_t(1) << 63);
        a.xor_(x86::r10, R0);
        a.mov(x86::r11, R1);
        a.not_(x86::r11);
        a.or_(x86::r10, x86::r11);
        a.mov(x86::r11d, 1);
        a.cmovz(R1, x86::r11);
    }
    const Label by_zero = compiler_->new_label();
    const Label done = compiler_->new_label();
    a.test(R1, R1);
    a.jz(by_zero);
    a.mov(x86::rax, R0);
    // divu divides edx:eax = 0:dividend word by the divisor word.
    if (instr_id == InstrId::divu) {
        a.xor_(x86::edx, x86::edx);
        a.div(R1.r32());
    } else if (is_signed) {
        // div divides the sign-extended words as 64-bit values: -2^31 / -1 cannot fault.
        a.cqo();
        a.idiv(R1);
    } else {
        a.xor_(x86::edx, x86::edx);
        a.div(R1);
    }
    if (wide) {
        a.mov(S3, x86::rdx);
        a.mov(S4, x86::rax);
    } else {
        // Word forms: Hi <- the sign-extended remainder, Lo <- the sign-extended quotient.
        a.movsxd(S3, x86::edx);
        a.movsxd(S4, x86::eax);
    }
    a.jmp(done);

    // Division by zero: Hi keeps the dividend; Lo is -1, or 1 for a negative signed one.
    compiler_->bind(by_zero);
    if (wide) {
        a.mov(S3, R0);
    } else {
        // A word Hi is the dividend's low word sign-extended.
        a.movsxd(S3, R0.r32());
    }
    // ~dividend shifted right 63 is 0 for a negative dividend and -1 otherwise; OR 1 gives 1 or
    // -1.
    if (is_signed) {
        a.mov(S4, R0);
        a.not_(S4);
        a.sar(S4, 63);
        a.or_(S4, 1);
    } else {
        a.mov(S4, -1);
    }
    compiler_->bind(done);
}

void LiveGenerator::emit_syscall(uint32_t instr_vram) {
    if (!inputs_.syscall_handler) {
        failed_ = true;
        return;
    }
    auto& a = compiler_->as();
    spill_pinned();
    mips_call_arguments(a);
    // Handler arguments: rdram, the context and the syscall's address.
    a.mov(R2.r32(), instr_vram);
    compiler_->call(reinterpret_cast<const void*>(inputs_.syscall_handler));
    reload_pinned();
}

void LiveGenerator::emit_break(uint32_t instr_vram) {
    if (!inputs_.do_break) {
        failed_ = true;
        return;
    }
    spill_pinned();
    // Only the instruction's address is passed.
    compiler_->as().mov(R0.r32(), instr_vram);
    compiler_->call(reinterpret_cast<const void*>(inputs_.do_break));
    reload_pinned();
}

void LiveGenerator::emit_idle_loop() {
    if (!inputs_.idle_loop) {
        failed_ = true;
        return;
    }
    spill_pinned();
    mips_call_arguments(compiler_->as());
    compiler_->call(reinterpret_cast<const void*>(inputs_.idle_loop));
    reload_pinned();
}

void LiveGenerator::emit_trigger_event(uint32_t event_index) {
    if (!inputs_.trigger_event) {
        failed_ = true;
        return;
    }
    auto& a = compiler_->as();
    spill_pinned();
    mips_call_arguments(a);
    // Event indices are offset by base_event_index: event 2 with a base of 10 passes 12.
    a.mov(R2.r32(), event_index + inputs_.base_event_index);
    compiler_->call(reinterpret_cast<const void*>(inputs_.trigger_event));
    reload_pinned();
}

void LiveGenerator::emit_comment(const std::string&) {}

// --- finishing and linking -----------------------------------------------------------

LiveGeneratorOutput LiveGenerator::finish() {
    // Places the code and links it. A default output comes back when an emission failed, when
    // finish has already run (compiler_ is reset at the end), or when a local call names a
    // function never started.
    LiveGeneratorOutput output;
    if (failed_ || !compiler_) {
        return output;
    }
    for (size_t callee : state_->local_calls) {
        if (!state_->function_started[callee]) {
            return output;
        }
    }
    auto& a = compiler_->as();

    // Switch indices out of range: each check reports its switch and ends the program.
    if (!state_->switch_checks.empty()) {
        // Each check calls switch_error with a copy of the function name, the jr address and the
        // table address, undoes the r15 push if its function made one, and leaves through a shared
        // return. The copy lives in output.name_copies because the code holds its pointer; moving
        // the unique_ptr keeps that pointer.
        const Label exit = compiler_->new_label();
        for (const auto& check : state_->switch_checks) {
            compiler_->bind(check.check);
            auto name = std::make_unique<char[]>(check.function_name.size() + 1);
            std::memcpy(name.get(), check.function_name.c_str(), check.function_name.size() + 1);
            a.mov(R0, reinterpret_cast<uint64_t>(name.get()));
            a.mov(R1.r32(), check.instr_vram);
            a.mov(R2.r32(), check.jtbl_vram);
            compiler_->call(reinterpret_cast<const void*>(inputs_.switch_error));
            if (check.saved_r15) {
                a.add(x86::rsp, 8);
                a.pop(x86::r15);
            }
            a.jmp(exit);
            output.name_copies.push_back(std::move(name));
        }
        compiler_->bind(exit);
        compiler_->function_return();
    }

    if (!compiler_->generate(output.code)) {
        return LiveGeneratorOutput{}; // no executable memory, or the emitter refused the code
    }
    const uintptr_t base = reinterpret_cast<uintptr_t>(output.code.data());
    output.code_size = output.code.size();

    output.functions.resize(state_->function_starts.size(), nullptr);
    for (size_t i = 0; i < state_->function_starts.size(); i++) {
        // Functions never started keep a null pointer.
        if (state_->function_started[i]) {
            output.functions[i] =
                reinterpret_cast<MipsFunction*>(base + compiler_->label_offset(state_->function_starts[i]));
        }
    }
    output.reference_calls.reserve(state_->reference_calls.size());
    for (const auto& [key, site] : state_->reference_calls) {
        // Sites become absolute addresses in the placed code.
        output.reference_calls.emplace_back(key, base + site);
    }
    output.import_calls.reserve(state_->import_calls.size());
    for (const auto& [import_index, site] : state_->import_calls) {
        output.import_calls.emplace(import_index, base + site);
    }
    for (auto& [targets, memory] : state_->resolved_jump_tables) {
        for (size_t i = 0; i < targets.size(); i++) {
            // Each table slot gets its label's absolute address; the memory then moves to the
            // output, which keeps the tables the code reads alive.
            memory[i] = base + compiler_->label_offset(targets[i]);
        }
        output.jump_tables.push_back(std::move(memory));
    }
    output.executable_offset = 0; // code is written and run at the same address

    state_->reference_calls.clear();
    state_->import_calls.clear();
    state_->resolved_jump_tables.clear();
    state_->switch_checks.clear();
    state_->local_calls.clear();
    // Releasing the emitter makes any further finish return a default output.
    compiler_.reset();
    failed_ = false;
    output.good = true;
    return output;
}

namespace {

// Writes the 8-byte target at the absolute site, turned back into an offset in the code.
void patch_site(ExecutableMemory& code, uintptr_t site, const void* address) {
    const uint64_t target = reinterpret_cast<uint64_t>(address);
    code.patch(site - reinterpret_cast<uintptr_t>(code.data()), &target, sizeof(target));
}

} // namespace

void LiveGeneratorOutput::set_reference_call_address(size_t i, const void* address) {
    // i is the position in reference_calls, in the order the calls were emitted.
    patch_site(code, reference_calls[i].second, address);
}

void LiveGeneratorOutput::set_import_address(size_t import_index, const void* address) {
    // Patches every site recorded for the import.
    auto [first, last] = import_calls.equal_range(import_index);
    for (auto it = first; it != last; ++it) {
        patch_site(code, it->second, address);
    }
}

// --- bound call stubs ----------------------------------------------------------------

void BoundCallStub::reset() {
    code.release();
    entry = nullptr;
}

// Builds a stub that puts value in R2 and tail-jumps to target; entry stays null if the code
// cannot be placed.
BoundCallStub create_bound_call_stub(BoundFunction* target, uint64_t value) {
    Emitter compiler;
    const Label start = compiler.new_label();
    compiler.bind(start);
    // The two arguments stay where they arrived; the value becomes the third.
    compiler.as().mov(R2, value);
    compiler.tail_jump(reinterpret_cast<const void*>(target));
    BoundCallStub stub;
    if (compiler.generate(stub.code)) {
        stub.entry = reinterpret_cast<MipsFunction*>(stub.code.data() + compiler.label_offset(start));
    }
    return stub;
}

// --- host conversions --------------------------------------------------------------

namespace {

// Truncation toward zero as the host's conversion instruction does it: values out of
// range give the "integer indefinite" (the lowest value) instead of undefined behaviour.
int32_t truncate_32(double value) {
    int32_t result;
    asm("cvttsd2si %1, %0" : "=r"(result) : "x"(value));
    return result;
}
int64_t truncate_64(double value) {
    int64_t result;
    asm("cvttsd2si %1, %0" : "=r"(result) : "x"(value));
    return result;
}

} // namespace

// The conversions in the current rounding mode are the host's converting instructions,
// which round in the mode the code set: the compiler would expand rintf and its kin as if
// the mode were always round-to-nearest. NaN and values out of range give the lowest
// value (0x80000000 for the 32-bit ones, never a truncated 64-bit result).
int32_t host_cvt_w_s(float value) {
    int32_t result;
    asm volatile("cvtss2si %1, %0" : "=r"(result) : "x"(value));
    return result;
}
int32_t host_cvt_w_d(double value) {
    int32_t result;
    asm volatile("cvtsd2si %1, %0" : "=r"(result) : "x"(value));
    return result;
}
int64_t host_cvt_l_s(float value) {
    int64_t result;
    asm volatile("cvtss2si %1, %0" : "=r"(result) : "x"(value));
    return result;
}
int64_t host_cvt_l_d(double value) {
    int64_t result;
    asm volatile("cvtsd2si %1, %0" : "=r"(result) : "x"(value));
    return result;
}
int32_t host_round_w_s(float value) {
    // roundf rounds halves away from zero and the integral result converts exactly when in range:
    // 2.5 gives 3, -2.5 gives -3.
    return truncate_32(roundf(value));
}
int32_t host_round_w_d(double value) {
    return truncate_32(round(value));
}
int64_t host_round_l_s(float value) {
    return llroundf(value);
}
int64_t host_round_l_d(double value) {
    return llround(value);
}
int32_t host_ceil_w_s(float value) {
    // ceil then truncation: -1.5 gives -1, and floor gives -2.
    return truncate_32(ceilf(value));
}
int32_t host_ceil_w_d(double value) {
    return truncate_32(ceil(value));
}
int64_t host_ceil_l_s(float value) {
    return truncate_64(ceilf(value));
}
int64_t host_ceil_l_d(double value) {
    return truncate_64(ceil(value));
}
int32_t host_floor_w_s(float value) {
    return truncate_32(floorf(value));
}
int32_t host_floor_w_d(double value) {
    return truncate_32(floor(value));
}
int64_t host_floor_l_s(float value) {
    return truncate_64(floorf(value));
}
int64_t host_floor_l_d(double value) {
    return truncate_64(floor(value));
}

// --- rounding mode ---------------------------------------------------------------------

uint32_t get_mips_rounding_mode() {
    // Host modes map to 0 to 3 in the order of kHostModes below, so setting the mode that was read
    // keeps it; any other host mode reads as 0.
    switch (fegetround()) {
    case FE_TOWARDZERO: return 1;
    case FE_UPWARD: return 2;
    case FE_DOWNWARD: return 3;
    default: return 0;
    }
}

void set_mips_rounding_mode(uint32_t mode) {
    static constexpr int kHostModes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    // Only the low 2 bits select a mode: 5 selects the same as 1.
    fesetround(kHostModes[mode & 3]);
}

} // namespace N64Vantor
