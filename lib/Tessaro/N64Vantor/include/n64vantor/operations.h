#pragma once
// The operations the translator describes MIPS instructions with, and the operands
// they act on. A generator turns each record into host code; the instruction tables
// (instruction_tables.h) say which record each instruction id becomes.
#include <cstdint>

namespace N64Vantor {

// Operands of one instruction, handed with every operation record to the generator.
struct InstructionOperands {
    uint32_t rd = 0;             // bits 11-15
    uint32_t rs = 0;             // bits 21-25
    uint32_t rt = 0;             // bits 16-20
    uint8_t sa = 0;              // bits 6-10
    uint32_t fd = 0;             // bits 6-10
    uint32_t fs = 0;             // bits 11-15
    uint32_t ft = 0;             // bits 16-20
    uint32_t fp_control_reg = 0; // bits 11-15
    uint16_t immediate = 0;      // bits 0-15, as stored
    // Set only when the translation tags reference relocations and the resolved
    // relocation names a reference symbol.
    bool tag_as_reference = false;
    uint8_t relocation_type = 0;     // 0 none, 4 R_MIPS_26, 5 R_MIPS_HI16, 6 R_MIPS_LO16, ...
    uint32_t relocation_section = 0; // 16-bit section index, special numbers included
    uint32_t relocation_target_offset = 0;
};

// Where an operand lives.
enum class OperandKind : uint32_t {
    Rd = 0,
    Rs = 1,
    Rt = 2,
    FdF32 = 3, // float register, single-precision value in its own slot
    FsF32 = 4,
    FtF32 = 5,
    FdF64 = 6, // float register, double-precision value in its own slot
    FsF64 = 7,
    FtF64 = 8,
    FdWord = 9, // low word of a float register; odd registers through the odd-register view
    FsWord = 10,
    FtWord = 11,
    FdHighWord = 12, // high word of a float register (no generator supports these)
    FsHighWord = 13,
    FtHighWord = 14,
    FdBits = 15, // a float register's 64 raw bits
    FsBits = 16,
    FtBits = 17,
    ImmZext16 = 18,
    ImmSext16 = 19,
    ShiftAmount = 20,
    ShiftAmount32 = 21, // sa + 32
    FpCond = 22,
    Hi = 23,
    Lo = 24,
    ZeroConst = 25,
};

// One-operand operations; also the conversions applied to the inputs of two-operand
// and branch operations.
enum class UnaryOpKind : uint32_t {
    Copy = 0,
    ToSigned32 = 1,
    ToUnsigned32 = 2,
    ToSigned64 = 3,
    ToUnsigned64 = 4,
    LoadUpper = 5,
    MaskShift5 = 6,
    MaskShift6 = 7,
    SignExtendWord = 8,
    NegS = 9,
    NegD = 10,
    AbsS = 11,
    AbsD = 12,
    SquareRootS = 13,
    SquareRootD = 14,
    CvtSW = 15,
    CvtWS = 16,
    CvtDW = 17,
    CvtWD = 18,
    CvtDS = 19,
    CvtSD = 20,
    CvtDL = 21,
    CvtLD = 22,
    CvtSL = 23,
    CvtLS = 24,
    TruncWS = 25,
    TruncWD = 26,
    TruncLS = 27,
    TruncLD = 28,
    RoundWS = 29,
    RoundWD = 30,
    RoundLS = 31,
    RoundLD = 32,
    CeilWS = 33,
    CeilWD = 34,
    CeilLS = 35,
    CeilLD = 36,
    FloorWS = 37,
    FloorWD = 38,
    FloorLS = 39,
    FloorLD = 40,
};

// Two-operand operations: arithmetic, logic, shifts, comparisons and loads.
enum class BinaryOpKind : uint32_t {
    Add32 = 0,
    Sub32 = 1,
    Add64 = 2,
    Sub64 = 3,
    AddS = 4,
    AddD = 5,
    SubS = 6,
    SubD = 7,
    MulS = 8,
    MulD = 9,
    DivS = 10,
    DivD = 11,
    And = 12,
    Or = 13,
    Nor = 14,
    Xor = 15,
    Sll32 = 16,
    Sll64 = 17,
    Srl32 = 18,
    Srl64 = 19,
    Sra32 = 20,
    Sra64 = 21,
    Equal = 22,
    NotEqual = 23,
    Less = 24, // signed when the first conversion is ToSigned64, else unsigned
    LessEqual = 25,
    Greater = 26,
    GreaterEqual = 27,
    EqualS = 28, // float comparisons write FpCond
    LessS = 29,
    LessEqualS = 30,
    EqualD = 31,
    LessD = 32,
    LessEqualD = 33,
    Ld = 34, // loads: base in the first input, offset in the second
    Lw = 35,
    Lwu = 36,
    Lh = 37,
    Lhu = 38,
    Lb = 39,
    Lbu = 40,
    Ldl = 41,
    Ldr = 42,
    Lwl = 43,
    Lwr = 44,
    Reserved = 45,    // no instruction maps to it
    AlwaysFalse = 46, // FpCond <- 0
};

// Stores: address rs + sign-extended immediate, value from the record's operand.
enum class StoreOpKind : uint32_t {
    Sd = 0,
    Sdl = 1,
    Sdr = 2,
    Sw = 3,
    Swl = 4,
    Swr = 5,
    Sh = 6,
    Sb = 7,
    Sdc1 = 8,
    Swc1 = 9,
};

struct UnaryOperation {
    UnaryOpKind kind;
    OperandKind output;
    OperandKind input;
    bool check_fr_mode;
    bool check_nan;
};

struct BinaryOperation {
    BinaryOpKind kind;
    OperandKind output;
    UnaryOpKind conversions[2];
    OperandKind inputs[2];
    bool check_fr_mode;
    bool check_nan;
};

struct BranchOperation {
    BinaryOpKind comparison; // Equal ... GreaterEqual
    UnaryOpKind conversions[2];
    OperandKind inputs[2];
    bool link;   // the branch also calls, setting ra
    bool likely; // the delay slot runs only when the branch is taken
};

struct StoreOperation {
    StoreOpKind kind;
    OperandKind value;
};

} // namespace N64Vantor
