/*
 * Declares the table-driven MIPS decoder. One X-macro list holds each instruction once, with its
 * mnemonic, operand format and flags, and it expands into the InstrId enumeration, so an entry's
 * position is its numeric id. An Instruction is built from a host-order word and its address and
 * keeps the id chosen for it. It answers field questions by masking bit ranges of the stored word,
 * and flag, mnemonic and format questions by looking its id up through instr_flags(), mnemonic()
 * and operand_format(). Which pseudo forms come out depends on the global DecoderSettings from
 * decoder_settings(), so set these, for example with apply_translator_decoder_settings(), before
 * words are decoded.
 */
#pragma once
// Table-driven decoder of VR4300 (MIPS III) instruction words, as the live translator
// reads mod code: an instruction id, the raw register and immediate fields, the branch
// or jump target, a few descriptor flags, the mnemonic and a plain disassembly.
//
// Words whose unused fields are not zero, and encodings the VR4300 does not have,
// decode as InstrId::invalid ("INVALID"). A handful of pseudo forms (nop, b, negu,
// beqz, bnez, move, not, bal) replace their plain instruction when enabled in the
// global decoder settings.
#include <cstdint>
#include <string>
#include <string_view>

namespace N64Vantor {

// How an instruction's operands are written; also tells which fields it uses.
enum class OperandFormat : uint8_t {
    // invalid uses this format too, so an undecodable word carries no operand fields.
    None,          // nop, sync, tlbr, eret
    // Operands are listed rd first, although in the word rs is bits 21-25, rt bits 16-20 and rd
    // bits 11-15.
    RdRsRt,        // addu rd, rs, rt
    // Variable shifts list rt before rs: the value shifted is rt and the amount comes from rs, so
    // sllv v0, a0, a1 shifts a0 by a1.
    RdRtRs,        // sllv rd, rt, rs
    // sa is an unsigned field of 0-31. dsll32 and the other 32 forms also use this format with the
    // raw 0-31 field.
    RdRtSa,        // sll rd, rt, sa
    // Only the pseudo forms move and not use this format; their rt field is $zero.
    RdRs,          // move rd, rs; not rd, rs
    // Only the pseudo form negu uses this format; its rs field is $zero.
    RdRt,          // negu rd, rt
    Rd,            // mfhi rd
    // Both jr (a jump through rs) and mthi/mtlo (a write to hi or lo) use this format, so the
    // format alone does not say whether an id transfers control; is_jump() does.
    Rs,            // jr rs; mthi rs
    // Multiply and divide results go to hi and lo, not to a field register, which is why these ids
    // carry no writes flag.
    RsRt,          // mult rs, rt
    // rd is the link register here, which is why jalr alone among the jumps has kFlagWritesRd.
    JalrRdRs,      // jalr rd, rs
    // The code field covers the bits of sa (6-10) and rd (11-15), so sa() and rd() return pieces
    // of it.
    Trap,          // teq rs, rt (code in bits 6-15)
    // In REGIMM encodings the rt field selects the operation, so rt() here is an opcode field, not
    // a register.
    TrapImm,       // teqi rs, simm
    // The 20-bit code covers the sa, rd, rt and rs bit ranges, so all four accessors return
    // fragments of it.
    Syscall,       // syscall (code in bits 6-25)
    // Bits 16-25 are the rt and rs ranges, and bits 6-15 are the sa and rd ranges, so those
    // accessors return pieces of the two codes.
    Break,         // break (codes in bits 16-25 and 6-15)
    // The immediate is the sign-extended signed_immediate(), and rt is the destination.
    RtRsImm,       // addiu rt, rs, simm
    // Logical immediates use the unsigned immediate(): andi with 0xFFE8 masks with 65512, not with
    // -24.
    RtRsImmU,      // ori rt, rs, imm
    // rs is unused here, so a lui word with a nonzero rs field decodes as invalid under the
    // unused-field rule above.
    RtImmU,        // lui rt, imm
    // The target is shown in place of the offset. It lies signed_immediate() words past the delay
    // slot.
    BranchRsRt,    // beq rs, rt, target
    // For blez and bgtz the rt field is unused. For REGIMM branches it holds the sub-opcode, so in
    // both cases only rs is a register.
    BranchRs,      // bgez rs, target
    // No register operands: b and bal come from words whose registers are $zero, and coprocessor
    // branches keep their sub-opcode and true/false bits in the rs and rt ranges.
    Branch,        // b target; bc1t target
    // No accessor returns the 26-bit index in bits 0-25; only target() reads it.
    Jump,          // j target
    // rt is the register loaded or stored, rs the base, and signed_immediate() the byte offset.
    // ll, sc and the left/right forms share this layout.
    LoadStore,     // lw rt, simm(rs)
    // The rt bit range holds the FP register here, read through ft().
    FpLoadStore,   // lwc1 ft, simm(rs)
    // COP2 registers have no names, so the register is written as a number after '$'.
    Cop2LoadStore, // lwc2 $rt, simm(rs)
    // The rt bit range holds the cache operation number, not a register.
    Cache,         // cache op, simm(rs)
    // rt is the general register and cop0_rd() is the coprocessor 0 register. Per the flags, mfc0
    // and dmfc0 write rt, while mtc0 and dmtc0 only read it.
    RtCop0,        // mfc0 rt, $rd
    // fs is read through fs() from the rd bit range. The mf forms write rt, and the mt forms read
    // it.
    RtFs,          // mfc1 rt, fs
    // fp_control_reg() gives the control register number. cfc1 writes rt, and ctc1 reads it.
    RtFcr,         // cfc1 rt, fcr
    RtCop2,        // mfc2 rt, $rd
    // fd is bits 6-10, fs bits 11-15 and ft bits 16-20. None of these is a general register, so
    // these ids carry no writes flag.
    FdFsFt,        // add.s fd, fs, ft
    // ft is unused, so its bits must be zero for the word to decode to one of these ids.
    FdFs,          // mov.s fd, fs
    // Compares set the FP condition bit tested by bc1f and bc1t and name no destination register.
    FsFt,          // c.eq.s fs, ft
};

// Descriptor flags of an instruction id.
enum InstrFlag : uint32_t {
    // bal and the linking REGIMM branches also carry it. j, jal, jr and jalr carry kFlagJump
    // instead, and no entry carries both.
    kFlagBranch = 1u << 0,   // conditional branches of every unit, b, bal and the other linking branches
    // jr and jalr take their destination from rs at run time, whereas j and jal encode it in the
    // word.
    kFlagJump = 1u << 1,     // j, jal, jr, jalr
    // Only general registers count. Loads into FP or COP2 registers (lwc1, ldc1) and moves to
    // coprocessors (mtc1) carry no flag. sc and scd carry it because they write their success
    // result into rt.
    kFlagWritesRt = 1u << 2, // the rt field names a general register the instruction writes
    // jal, bal and the linking branches write $ra without naming it in a field, so they carry
    // neither writes flag.
    kFlagWritesRd = 1u << 3, // the rd field names a general register the instruction writes
};

// X(identifier, mnemonic, format, flags). The order fixes the ids' values.
#define N64VANTOR_INSTRUCTIONS(X)                                                                                      \
    X(invalid, "INVALID", None, 0)                                                                                     \
    /* pseudo forms */                                                                                                 \
    X(nop, "nop", None, 0)                                                                                             \
    X(b, "b", Branch, kFlagBranch)                                                                                     \
    X(beqz, "beqz", BranchRs, kFlagBranch)                                                                             \
    X(bnez, "bnez", BranchRs, kFlagBranch)                                                                             \
    X(move, "move", RdRs, kFlagWritesRd)                                                                               \
    X(not_, "not", RdRs, kFlagWritesRd)                                                                                \
    X(negu, "negu", RdRt, kFlagWritesRd)                                                                               \
    X(bal, "bal", Branch, kFlagBranch)                                                                                 \
    /* primary opcodes */                                                                                              \
    X(j, "j", Jump, kFlagJump)                                                                                         \
    X(jal, "jal", Jump, kFlagJump)                                                                                     \
    X(beq, "beq", BranchRsRt, kFlagBranch)                                                                             \
    X(bne, "bne", BranchRsRt, kFlagBranch)                                                                             \
    X(blez, "blez", BranchRs, kFlagBranch)                                                                             \
    X(bgtz, "bgtz", BranchRs, kFlagBranch)                                                                             \
    X(addi, "addi", RtRsImm, kFlagWritesRt)                                                                            \
    X(addiu, "addiu", RtRsImm, kFlagWritesRt)                                                                          \
    X(slti, "slti", RtRsImm, kFlagWritesRt)                                                                            \
    X(sltiu, "sltiu", RtRsImm, kFlagWritesRt)                                                                          \
    X(andi, "andi", RtRsImmU, kFlagWritesRt)                                                                           \
    X(ori, "ori", RtRsImmU, kFlagWritesRt)                                                                             \
    X(xori, "xori", RtRsImmU, kFlagWritesRt)                                                                           \
    X(lui, "lui", RtImmU, kFlagWritesRt)                                                                               \
    X(beql, "beql", BranchRsRt, kFlagBranch)                                                                           \
    X(bnel, "bnel", BranchRsRt, kFlagBranch)                                                                           \
    X(blezl, "blezl", BranchRs, kFlagBranch)                                                                           \
    X(bgtzl, "bgtzl", BranchRs, kFlagBranch)                                                                           \
    X(daddi, "daddi", RtRsImm, kFlagWritesRt)                                                                          \
    X(daddiu, "daddiu", RtRsImm, kFlagWritesRt)                                                                        \
    X(ldl, "ldl", LoadStore, kFlagWritesRt)                                                                            \
    X(ldr, "ldr", LoadStore, kFlagWritesRt)                                                                            \
    X(lb, "lb", LoadStore, kFlagWritesRt)                                                                              \
    X(lh, "lh", LoadStore, kFlagWritesRt)                                                                              \
    X(lwl, "lwl", LoadStore, kFlagWritesRt)                                                                            \
    X(lw, "lw", LoadStore, kFlagWritesRt)                                                                              \
    X(lbu, "lbu", LoadStore, kFlagWritesRt)                                                                            \
    X(lhu, "lhu", LoadStore, kFlagWritesRt)                                                                            \
    X(lwr, "lwr", LoadStore, kFlagWritesRt)                                                                            \
    X(lwu, "lwu", LoadStore, kFlagWritesRt)                                                                            \
    X(sb, "sb", LoadStore, 0)                                                                                          \
    X(sh, "sh", LoadStore, 0)                                                                                          \
    X(swl, "swl", LoadStore, 0)                                                                                        \
    X(sw, "sw", LoadStore, 0)                                                                                          \
    X(sdl, "sdl", LoadStore, 0)                                                                                        \
    X(sdr, "sdr", LoadStore, 0)                                                                                        \
    X(swr, "swr", LoadStore, 0)                                                                                        \
    X(cache, "cache", Cache, 0)                                                                                        \
    X(ll, "ll", LoadStore, kFlagWritesRt)                                                                              \
    X(lwc1, "lwc1", FpLoadStore, 0)                                                                                    \
    X(lwc2, "lwc2", Cop2LoadStore, 0)                                                                                  \
    X(lld, "lld", LoadStore, kFlagWritesRt)                                                                            \
    X(ldc1, "ldc1", FpLoadStore, 0)                                                                                    \
    X(ldc2, "ldc2", Cop2LoadStore, 0)                                                                                  \
    X(ld, "ld", LoadStore, kFlagWritesRt)                                                                              \
    X(sc, "sc", LoadStore, kFlagWritesRt)                                                                              \
    X(swc1, "swc1", FpLoadStore, 0)                                                                                    \
    X(swc2, "swc2", Cop2LoadStore, 0)                                                                                  \
    X(scd, "scd", LoadStore, kFlagWritesRt)                                                                            \
    X(sdc1, "sdc1", FpLoadStore, 0)                                                                                    \
    X(sdc2, "sdc2", Cop2LoadStore, 0)                                                                                  \
    X(sd, "sd", LoadStore, 0)                                                                                          \
    /* SPECIAL */                                                                                                      \
    X(sll, "sll", RdRtSa, kFlagWritesRd)                                                                               \
    X(srl, "srl", RdRtSa, kFlagWritesRd)                                                                               \
    X(sra, "sra", RdRtSa, kFlagWritesRd)                                                                               \
    X(sllv, "sllv", RdRtRs, kFlagWritesRd)                                                                             \
    X(srlv, "srlv", RdRtRs, kFlagWritesRd)                                                                             \
    X(srav, "srav", RdRtRs, kFlagWritesRd)                                                                             \
    X(jr, "jr", Rs, kFlagJump)                                                                                         \
    X(jalr, "jalr", JalrRdRs, kFlagJump | kFlagWritesRd)                                                               \
    X(syscall, "syscall", Syscall, 0)                                                                                  \
    X(break_, "break", Break, 0)                                                                                       \
    X(sync, "sync", None, 0)                                                                                           \
    X(mfhi, "mfhi", Rd, kFlagWritesRd)                                                                                 \
    X(mthi, "mthi", Rs, 0)                                                                                             \
    X(mflo, "mflo", Rd, kFlagWritesRd)                                                                                 \
    X(mtlo, "mtlo", Rs, 0)                                                                                             \
    X(dsllv, "dsllv", RdRtRs, kFlagWritesRd)                                                                           \
    X(dsrlv, "dsrlv", RdRtRs, kFlagWritesRd)                                                                           \
    X(dsrav, "dsrav", RdRtRs, kFlagWritesRd)                                                                           \
    X(mult, "mult", RsRt, 0)                                                                                           \
    X(multu, "multu", RsRt, 0)                                                                                         \
    X(div, "div", RsRt, 0)                                                                                             \
    X(divu, "divu", RsRt, 0)                                                                                           \
    X(dmult, "dmult", RsRt, 0)                                                                                         \
    X(dmultu, "dmultu", RsRt, 0)                                                                                       \
    X(ddiv, "ddiv", RsRt, 0)                                                                                           \
    X(ddivu, "ddivu", RsRt, 0)                                                                                         \
    X(add, "add", RdRsRt, kFlagWritesRd)                                                                               \
    X(addu, "addu", RdRsRt, kFlagWritesRd)                                                                             \
    X(sub, "sub", RdRsRt, kFlagWritesRd)                                                                               \
    X(subu, "subu", RdRsRt, kFlagWritesRd)                                                                             \
    X(and_, "and", RdRsRt, kFlagWritesRd)                                                                              \
    X(or_, "or", RdRsRt, kFlagWritesRd)                                                                                \
    X(xor_, "xor", RdRsRt, kFlagWritesRd)                                                                              \
    X(nor, "nor", RdRsRt, kFlagWritesRd)                                                                               \
    X(slt, "slt", RdRsRt, kFlagWritesRd)                                                                               \
    X(sltu, "sltu", RdRsRt, kFlagWritesRd)                                                                             \
    X(dadd, "dadd", RdRsRt, kFlagWritesRd)                                                                             \
    X(daddu, "daddu", RdRsRt, kFlagWritesRd)                                                                           \
    X(dsub, "dsub", RdRsRt, kFlagWritesRd)                                                                             \
    X(dsubu, "dsubu", RdRsRt, kFlagWritesRd)                                                                           \
    X(tge, "tge", Trap, 0)                                                                                             \
    X(tgeu, "tgeu", Trap, 0)                                                                                           \
    X(tlt, "tlt", Trap, 0)                                                                                             \
    X(tltu, "tltu", Trap, 0)                                                                                           \
    X(teq, "teq", Trap, 0)                                                                                             \
    X(tne, "tne", Trap, 0)                                                                                             \
    X(dsll, "dsll", RdRtSa, kFlagWritesRd)                                                                             \
    X(dsrl, "dsrl", RdRtSa, kFlagWritesRd)                                                                             \
    X(dsra, "dsra", RdRtSa, kFlagWritesRd)                                                                             \
    X(dsll32, "dsll32", RdRtSa, kFlagWritesRd)                                                                         \
    X(dsrl32, "dsrl32", RdRtSa, kFlagWritesRd)                                                                         \
    X(dsra32, "dsra32", RdRtSa, kFlagWritesRd)                                                                         \
    /* REGIMM */                                                                                                       \
    X(bltz, "bltz", BranchRs, kFlagBranch)                                                                             \
    X(bgez, "bgez", BranchRs, kFlagBranch)                                                                             \
    X(bltzl, "bltzl", BranchRs, kFlagBranch)                                                                           \
    X(bgezl, "bgezl", BranchRs, kFlagBranch)                                                                           \
    X(tgei, "tgei", TrapImm, 0)                                                                                        \
    X(tgeiu, "tgeiu", TrapImm, 0)                                                                                      \
    X(tlti, "tlti", TrapImm, 0)                                                                                        \
    X(tltiu, "tltiu", TrapImm, 0)                                                                                      \
    X(teqi, "teqi", TrapImm, 0)                                                                                        \
    X(tnei, "tnei", TrapImm, 0)                                                                                        \
    X(bltzal, "bltzal", BranchRs, kFlagBranch)                                                                         \
    X(bgezal, "bgezal", BranchRs, kFlagBranch)                                                                         \
    X(bltzall, "bltzall", BranchRs, kFlagBranch)                                                                       \
    X(bgezall, "bgezall", BranchRs, kFlagBranch)                                                                       \
    /* COP0 */                                                                                                         \
    X(mfc0, "mfc0", RtCop0, kFlagWritesRt)                                                                             \
    X(dmfc0, "dmfc0", RtCop0, kFlagWritesRt)                                                                           \
    X(cfc0, "cfc0", RtCop0, kFlagWritesRt)                                                                             \
    X(mtc0, "mtc0", RtCop0, 0)                                                                                         \
    X(dmtc0, "dmtc0", RtCop0, 0)                                                                                       \
    X(ctc0, "ctc0", RtCop0, 0)                                                                                         \
    X(bc0f, "bc0f", Branch, kFlagBranch)                                                                               \
    X(bc0t, "bc0t", Branch, kFlagBranch)                                                                               \
    X(bc0fl, "bc0fl", Branch, kFlagBranch)                                                                             \
    X(bc0tl, "bc0tl", Branch, kFlagBranch)                                                                             \
    X(tlbr, "tlbr", None, 0)                                                                                           \
    X(tlbwi, "tlbwi", None, 0)                                                                                         \
    X(tlbwr, "tlbwr", None, 0)                                                                                         \
    X(tlbp, "tlbp", None, 0)                                                                                           \
    X(eret, "eret", None, 0)                                                                                           \
    /* COP1 */                                                                                                         \
    X(mfc1, "mfc1", RtFs, kFlagWritesRt)                                                                               \
    X(dmfc1, "dmfc1", RtFs, kFlagWritesRt)                                                                             \
    X(cfc1, "cfc1", RtFcr, kFlagWritesRt)                                                                              \
    X(mtc1, "mtc1", RtFs, 0)                                                                                           \
    X(dmtc1, "dmtc1", RtFs, 0)                                                                                         \
    X(ctc1, "ctc1", RtFcr, 0)                                                                                          \
    X(bc1f, "bc1f", Branch, kFlagBranch)                                                                               \
    X(bc1t, "bc1t", Branch, kFlagBranch)                                                                               \
    X(bc1fl, "bc1fl", Branch, kFlagBranch)                                                                             \
    X(bc1tl, "bc1tl", Branch, kFlagBranch)                                                                             \
    N64VANTOR_FP_INSTRUCTIONS(X, s)                                                                                    \
    N64VANTOR_FP_INSTRUCTIONS(X, d)                                                                                    \
    X(cvt_d_s, "cvt.d.s", FdFs, 0)                                                                                     \
    X(cvt_s_d, "cvt.s.d", FdFs, 0)                                                                                     \
    X(cvt_s_w, "cvt.s.w", FdFs, 0)                                                                                     \
    X(cvt_d_w, "cvt.d.w", FdFs, 0)                                                                                     \
    X(cvt_s_l, "cvt.s.l", FdFs, 0)                                                                                     \
    X(cvt_d_l, "cvt.d.l", FdFs, 0)                                                                                     \
    /* COP2 (no unit on the console, but the encodings exist) */                                                       \
    X(mfc2, "mfc2", RtCop2, kFlagWritesRt)                                                                             \
    X(dmfc2, "dmfc2", RtCop2, kFlagWritesRt)                                                                           \
    X(cfc2, "cfc2", RtCop2, kFlagWritesRt)                                                                             \
    X(mtc2, "mtc2", RtCop2, 0)                                                                                         \
    X(dmtc2, "dmtc2", RtCop2, 0)                                                                                       \
    X(ctc2, "ctc2", RtCop2, 0)                                                                                         \
    X(bc2f, "bc2f", Branch, kFlagBranch)                                                                               \
    X(bc2t, "bc2t", Branch, kFlagBranch)                                                                               \
    X(bc2fl, "bc2fl", Branch, kFlagBranch)                                                                             \
    X(bc2tl, "bc2tl", Branch, kFlagBranch)

// The operations of the S and D formats, in function-code order (cvt.d.s and
// cvt.s.d, which each exist in one format only, are listed separately above).
#define N64VANTOR_FP_INSTRUCTIONS(X, f)                                                                                \
    X(add_##f, "add." #f, FdFsFt, 0)                                                                                   \
    X(sub_##f, "sub." #f, FdFsFt, 0)                                                                                   \
    X(mul_##f, "mul." #f, FdFsFt, 0)                                                                                   \
    X(div_##f, "div." #f, FdFsFt, 0)                                                                                   \
    X(sqrt_##f, "sqrt." #f, FdFs, 0)                                                                                   \
    X(abs_##f, "abs." #f, FdFs, 0)                                                                                     \
    X(mov_##f, "mov." #f, FdFs, 0)                                                                                     \
    X(neg_##f, "neg." #f, FdFs, 0)                                                                                     \
    X(round_l_##f, "round.l." #f, FdFs, 0)                                                                             \
    X(trunc_l_##f, "trunc.l." #f, FdFs, 0)                                                                             \
    X(ceil_l_##f, "ceil.l." #f, FdFs, 0)                                                                               \
    X(floor_l_##f, "floor.l." #f, FdFs, 0)                                                                             \
    X(round_w_##f, "round.w." #f, FdFs, 0)                                                                             \
    X(trunc_w_##f, "trunc.w." #f, FdFs, 0)                                                                             \
    X(ceil_w_##f, "ceil.w." #f, FdFs, 0)                                                                               \
    X(floor_w_##f, "floor.w." #f, FdFs, 0)                                                                             \
    X(cvt_w_##f, "cvt.w." #f, FdFs, 0)                                                                                 \
    X(cvt_l_##f, "cvt.l." #f, FdFs, 0)                                                                                 \
    X(c_f_##f, "c.f." #f, FsFt, 0)                                                                                     \
    X(c_un_##f, "c.un." #f, FsFt, 0)                                                                                   \
    X(c_eq_##f, "c.eq." #f, FsFt, 0)                                                                                   \
    X(c_ueq_##f, "c.ueq." #f, FsFt, 0)                                                                                 \
    X(c_olt_##f, "c.olt." #f, FsFt, 0)                                                                                 \
    X(c_ult_##f, "c.ult." #f, FsFt, 0)                                                                                 \
    X(c_ole_##f, "c.ole." #f, FsFt, 0)                                                                                 \
    X(c_ule_##f, "c.ule." #f, FsFt, 0)                                                                                 \
    X(c_sf_##f, "c.sf." #f, FsFt, 0)                                                                                   \
    X(c_ngle_##f, "c.ngle." #f, FsFt, 0)                                                                               \
    X(c_seq_##f, "c.seq." #f, FsFt, 0)                                                                                 \
    X(c_ngl_##f, "c.ngl." #f, FsFt, 0)                                                                                 \
    X(c_lt_##f, "c.lt." #f, FsFt, 0)                                                                                   \
    X(c_nge_##f, "c.nge." #f, FsFt, 0)                                                                                 \
    X(c_le_##f, "c.le." #f, FsFt, 0)                                                                                   \
    X(c_ngt_##f, "c.ngt." #f, FsFt, 0)

// Instruction ids; the 32-bit value is what the translator's tables are keyed by.
enum class InstrId : uint32_t {
// Each entry expands to its identifier and a comma, so invalid is 0 and nop is 1.
// N64VANTOR_FP_INSTRUCTIONS is defined later but still expands here, because a macro's body is
// expanded at the point of use; it adds 34 ids for .s and then 34 for .d.
#define N64VANTOR_ID(name, mnemonic, format, flags) name,
    // Inserting, removing or reordering an entry renumbers every later id, and so changes the
    // values the translator's tables are keyed by. Any such edit must be matched in those tables.
    N64VANTOR_INSTRUCTIONS(N64VANTOR_ID)
#undef N64VANTOR_ID
        count
};

// Equal to the number of entries, since count follows the last one. Every real id is below it, so
// it can size arrays indexed by an id's value.
inline constexpr uint32_t kInstrIdCount = static_cast<uint32_t>(InstrId::count);

// Pseudo-instruction settings, shared by every decode (set them before decoding
// starts; they are plain globals and are not locked).
struct DecoderSettings {
    // nop also depends on this switch alone. With it off, the all-zero word decodes as sll with
    // rd, rt and sa all zero.
    bool pseudos = true;     // master switch: off gives only plain instructions
    // Applies only when rs and rt are both $zero. Such a beq always branches, which is why it can
    // read as an unconditional b.
    bool pseudo_b = true;    // beq $zero, $zero -> b
    // Example: word 0x10800005 has opcode beq, rs = 4 (a0) and rt = 0, so with this switch on it
    // decodes as beqz a0.
    bool pseudo_beqz = true; // beq rs, $zero -> beqz rs
    // Like pseudo_beqz, but for opcode bne. The translator settings turn this off, so bne reaches
    // the translator with both register fields.
    bool pseudo_bnez = true; // bne rs, $zero -> bnez rs
    // Only the id changes: rt() of a move still reads 0 from the word, because the accessors
    // return raw fields.
    bool pseudo_move = true; // or rd, rs, $zero -> move rd, rs
    // nor with $zero computes ~(rs | 0), the bitwise complement of rs.
    bool pseudo_not = true;  // nor rd, rs, $zero -> not rd, rs
    // subu from $zero computes 0 - rt. The resulting negu uses format RdRt, so its rs field is not
    // an operand.
    bool pseudo_negu = true; // subu rd, $zero, rt -> negu rd, rt
    // bgezal with rs = $zero always branches because 0 >= 0, and it still links. bal therefore
    // keeps kFlagBranch.
    bool pseudo_bal = true;  // bgezal $zero -> bal
    // nop (the all-zero word) follows the master switch.
};

// Returns a reference to the shared settings, and callers change the switches through it. Changing
// them between decodes can give the same word different ids.
DecoderSettings& decoder_settings();

// The settings mod code translation relies on: pseudo forms on, with b, negu and nop
// but without beqz, bnez, move, not and bal (their plain forms reach the translator).
void apply_translator_decoder_settings();

// These three give the columns of an id's table entry. For example, InstrId::not_ has the mnemonic
// "not". and_, or_, xor_, not_ and break_ carry a trailing underscore because the bare words are
// C++ keywords or alternative tokens; the mnemonics have none.
std::string_view mnemonic(InstrId id);
// For ids from the FP macro, FdFsFt covers the four arithmetic operations, FdFs the unary and
// conversion operations, and FsFt the sixteen compares.
OperandFormat operand_format(InstrId id);
// The result is a bitwise OR of InstrFlag values. It is 0 for ids such as invalid, nop, the stores
// and the traps. The is_ and writes_ predicates below each test one bit of it.
uint32_t instr_flags(InstrId id);

// One decoded word. Field accessors return the raw bit fields whatever the
// instruction; the descriptor says which of them mean something.
class Instruction {
public:
    // The default constructor does not decode. It leaves word 0, vram 0 and id invalid, although
    // the all-zero word itself would decode as nop or sll.
    Instruction() = default;
    // word in host byte order, vram = the address the word lies at.
    Instruction(uint32_t word, uint32_t vram);

    // id_ has no setter, so the id stays as chosen when the word was decoded, under the settings
    // in force then.
    InstrId id() const { return id_; }
    // The word is kept as given, in host byte order, and every field accessor below recomputes its
    // field from it.
    uint32_t word() const { return word_; }
    uint32_t vram() const { return vram_; }

    // Each register accessor masks to 5 bits, giving 0-31. For word 0x27BDFFE8 (addiu), rs is 29
    // (sp) and rt is 29.
    uint32_t rs() const { return (word_ >> 21) & 31; }
    // ft() reads these same bits 16-20.
    uint32_t rt() const { return (word_ >> 16) & 31; }
    // Bits 11-15 are shared with fs(), cop0_rd() and fp_control_reg(). The names only say which
    // register file the number indexes.
    uint32_t rd() const { return (word_ >> 11) & 31; }
    // fd() reads these same bits 6-10. For the 32 shifts the raw 0-31 value is returned, not the
    // applied amount.
    uint32_t sa() const { return (word_ >> 6) & 31; }
    uint32_t fs() const { return (word_ >> 11) & 31; }
    uint32_t ft() const { return (word_ >> 16) & 31; }
    // fd sits in the sa bits, so an FdFsFt destination comes from bits 6-10, not from rd().
    uint32_t fd() const { return (word_ >> 6) & 31; }
    uint32_t cop0_rd() const { return (word_ >> 11) & 31; }
    uint32_t fp_control_reg() const { return (word_ >> 11) & 31; }
    // Zero-extended low half: for 0x27BDFFE8 this gives 0xFFE8, or 65512.
    uint16_t immediate() const { return static_cast<uint16_t>(word_); }
    // The same 16 bits sign-extended: 0xFFE8 becomes -24 (-0x18), which is the value the
    // disassembly example shows for addiu.
    int16_t signed_immediate() const { return static_cast<int16_t>(word_); }

    // True for bal and the linking branches. False for j, jal, jr and jalr, which are flagged as
    // jumps instead.
    bool is_branch() const { return (instr_flags(id_) & kFlagBranch) != 0; }
    // Includes jr and jalr, whose destination is a register value, not a field of the word.
    bool is_jump() const { return (instr_flags(id_) & kFlagJump) != 0; }
    // Also true for sc and scd. False for loads into FP or COP2 registers.
    bool writes_rt() const { return (instr_flags(id_) & kFlagWritesRt) != 0; }
    // True for jalr (link in rd) and for SPECIAL arithmetic. False for jal, which links through
    // $ra without naming it.
    bool writes_rd() const { return (instr_flags(id_) & kFlagWritesRd) != 0; }
    // For target(), following the MIPS encoding: a beq at 0x80001000 with immediate 3 has its
    // delay slot at 0x80001004 and target 0x80001004 + 3 * 4 = 0x80001010. A j at 0x80001000 with
    // index 0x400 keeps the top four bits of 0x80001004 and gives 0x80000000 | 0x400 * 4 =
    // 0x80001000.
    bool has_target() const;
    // Branch target (address of the delay slot plus the offset) or j/jal target
    // (inside the 256 MiB region of the delay slot); 0 for other instructions.
    uint32_t target() const;

    // Uses the stored id, so a word decoded as a pseudo form reports the pseudo mnemonic, for
    // example "move" instead of "or".
    std::string_view mnemonic() const { return N64Vantor::mnemonic(id_); }
    // Tells callers which raw fields are meaningful. Accessors for the other fields still return
    // bits of the word.
    OperandFormat format() const { return operand_format(id_); }

    // "addiu       $sp, $sp, -0x18". A non-empty immediate_text replaces the
    // immediate operand: the target of a branch or jump, the offset of a load or store,
    // the immediate of the others.
    std::string disassemble(std::string_view immediate_text = {}) const;

private:
    // This is the only store of instruction bits; all field accessors derive their values from it.
    uint32_t word_ = 0;
    // Only target() depends on this, through the delay-slot address vram + 4. For jumps, the top
    // four bits of that address choose the 256 MiB region.
    uint32_t vram_ = 0;
    // Defaults to invalid, whose table entry has flags 0, so a default-constructed Instruction
    // reports no branch, jump or write.
    InstrId id_ = InstrId::invalid;
};

// Name of general register r ("zero", "at", "v0", ... "ra"), without '$'.
std::string_view gpr_name(uint32_t r);

} // namespace N64Vantor
