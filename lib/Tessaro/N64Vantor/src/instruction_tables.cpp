/*
 * Maps each decoded MIPS instruction to a generic operation: a unary copy or conversion, a binary
 * arithmetic, compare or load, a conditional branch, or a store. Each record names the operand
 * kinds it reads and writes. The records live in four public maps keyed by id. Per-kind Index
 * arrays point into those maps so that each find_ function is a direct array read by id. Ids
 * without an entry, such as j, jr or syscall, give null from every finder.
 */
#include <n64vantor/instruction_tables.h>

#include <array>
#include <iterator>
#include <utility>

namespace N64Vantor {

namespace {

using I = InstrId;
using O = OperandKind;
using U = UnaryOpKind;
using B = BinaryOpKind;
using S = StoreOpKind;

constexpr bool yes = true;
constexpr bool no = false;

// mfc1 sign-extends the 32-bit fs word into rt, whereas dmfc1 copies all 64 bits; mtc1 and dmtc1
// likewise differ only in the width of the fs view.
const std::pair<InstrId, UnaryOperation> kUnary[] = {
    {I::lui, {U::LoadUpper, O::Rt, O::ImmZext16, no, no}},
    {I::mthi, {U::Copy, O::Hi, O::Rs, no, no}},
    {I::mtlo, {U::Copy, O::Lo, O::Rs, no, no}},
    {I::mfhi, {U::Copy, O::Rd, O::Hi, no, no}},
    {I::mflo, {U::Copy, O::Rd, O::Lo, no, no}},
    {I::mtc1, {U::Copy, O::FsWord, O::Rt, no, no}},
    {I::mfc1, {U::SignExtendWord, O::Rt, O::FsWord, no, no}},
    {I::dmtc1, {U::Copy, O::FsBits, O::Rt, no, no}},
    {I::dmfc1, {U::Copy, O::Rt, O::FsBits, no, no}},
    {I::mov_s, {U::Copy, O::FdF32, O::FsF32, yes, no}},
    {I::mov_d, {U::Copy, O::FdF64, O::FsF64, yes, no}},
    {I::neg_s, {U::NegS, O::FdF32, O::FsF32, yes, yes}},
    {I::neg_d, {U::NegD, O::FdF64, O::FsF64, yes, yes}},
    {I::abs_s, {U::AbsS, O::FdF32, O::FsF32, yes, yes}},
    {I::abs_d, {U::AbsD, O::FdF64, O::FsF64, yes, yes}},
    {I::sqrt_s, {U::SquareRootS, O::FdF32, O::FsF32, yes, yes}},
    {I::sqrt_d, {U::SquareRootD, O::FdF64, O::FsF64, yes, yes}},
    {I::cvt_s_w, {U::CvtSW, O::FdF32, O::FsWord, yes, no}},
    {I::cvt_w_s, {U::CvtWS, O::FdWord, O::FsF32, yes, no}},
    {I::cvt_d_w, {U::CvtDW, O::FdF64, O::FsWord, yes, no}},
    {I::cvt_w_d, {U::CvtWD, O::FdWord, O::FsF64, yes, no}},
    {I::cvt_d_s, {U::CvtDS, O::FdF64, O::FsF32, yes, yes}},
    {I::cvt_s_d, {U::CvtSD, O::FdF32, O::FsF64, yes, yes}},
    {I::cvt_d_l, {U::CvtDL, O::FdF64, O::FsBits, yes, no}},
    {I::cvt_l_d, {U::CvtLD, O::FdBits, O::FsF64, yes, yes}},
    {I::cvt_s_l, {U::CvtSL, O::FdF32, O::FsBits, yes, no}},
    {I::cvt_l_s, {U::CvtLS, O::FdBits, O::FsF32, yes, yes}},
    {I::trunc_w_s, {U::TruncWS, O::FdWord, O::FsF32, yes, no}},
    {I::trunc_w_d, {U::TruncWD, O::FdWord, O::FsF64, yes, no}},
    {I::round_w_s, {U::RoundWS, O::FdWord, O::FsF32, yes, no}},
    {I::round_w_d, {U::RoundWD, O::FdWord, O::FsF64, yes, no}},
    {I::ceil_w_s, {U::CeilWS, O::FdWord, O::FsF32, yes, no}},
    {I::ceil_w_d, {U::CeilWD, O::FdWord, O::FsF64, yes, no}},
    {I::floor_w_s, {U::FloorWS, O::FdWord, O::FsF32, yes, no}},
    {I::floor_w_d, {U::FloorWD, O::FdWord, O::FsF64, yes, no}},
};

// Register-register integer operation into rd.
constexpr BinaryOperation rd_op(B kind, U c1 = U::Copy, U c2 = U::Copy, O in1 = O::Rs, O in2 = O::Rt) {
    // The result goes to rd, and the inputs default to rs and rt without conversion. Shift entries
    // pass rt as the value and rs or sa as the amount, masking rs to 5 or 6 bits; for example sllv
    // with rs equal to 35 shifts by 3.
    return {kind, O::Rd, {c1, c2}, {in1, in2}, no, no};
}
// Operation of rs and the immediate into rt (loads included).
constexpr BinaryOperation rt_op(B kind, O imm = O::ImmSext16, U c1 = U::Copy) {
    // The result goes to rt from rs and an immediate, which is sign-extended unless imm says
    // otherwise. c1 converts only rs, so sltiu compares rs as unsigned against the sign-extended
    // immediate.
    return {kind, O::Rt, {c1, U::Copy}, {O::Rs, imm}, no, no};
}
// Float arithmetic of fs and ft into fd.
constexpr BinaryOperation fp_op(B kind, bool dbl) {
    // dbl selects the 64-bit register views for the destination and both sources together.
    return dbl ? BinaryOperation{kind, O::FdF64, {U::Copy, U::Copy}, {O::FsF64, O::FtF64}, yes, yes}
               : BinaryOperation{kind, O::FdF32, {U::Copy, U::Copy}, {O::FsF32, O::FtF32}, yes, yes};
}
// Float comparison of fs and ft into the condition flag.
constexpr BinaryOperation fp_cmp(B kind, bool dbl) {
    // The result is the condition flag rather than a float register; the second flag is no, unlike
    // fp_op.
    return dbl ? BinaryOperation{kind, O::FpCond, {U::Copy, U::Copy}, {O::FsF64, O::FtF64}, yes, no}
               : BinaryOperation{kind, O::FpCond, {U::Copy, U::Copy}, {O::FsF32, O::FtF32}, yes, no};
}

// The trapping and non-trapping forms (add and addu, sub and subu, addi and addiu, and their
// doubleword versions) share one record and translate alike. negu reads rs and rt, and the decoder
// produces negu only when rs is $zero, so it computes 0 - rt. lwc1 and ldc1 reuse the integer
// loads with a float register as the destination.
const std::pair<InstrId, BinaryOperation> kBinary[] = {
    {I::addu, rd_op(B::Add32)},
    {I::add, rd_op(B::Add32)},
    {I::negu, rd_op(B::Sub32)},
    {I::subu, rd_op(B::Sub32)},
    {I::sub, rd_op(B::Sub32)},
    {I::daddu, rd_op(B::Add64)},
    {I::dadd, rd_op(B::Add64)},
    {I::dsubu, rd_op(B::Sub64)},
    {I::dsub, rd_op(B::Sub64)},
    {I::addi, rt_op(B::Add32)},
    {I::addiu, rt_op(B::Add32)},
    {I::daddi, rt_op(B::Add64)},
    {I::daddiu, rt_op(B::Add64)},
    {I::and_, rd_op(B::And)},
    {I::or_, rd_op(B::Or)},
    {I::nor, rd_op(B::Nor)},
    {I::xor_, rd_op(B::Xor)},
    {I::andi, rt_op(B::And, O::ImmZext16)},
    {I::ori, rt_op(B::Or, O::ImmZext16)},
    {I::xori, rt_op(B::Xor, O::ImmZext16)},
    {I::sllv, rd_op(B::Sll32, U::Copy, U::MaskShift5, O::Rt, O::Rs)},
    {I::dsllv, rd_op(B::Sll64, U::Copy, U::MaskShift6, O::Rt, O::Rs)},
    {I::srlv, rd_op(B::Srl32, U::ToUnsigned32, U::MaskShift5, O::Rt, O::Rs)},
    {I::dsrlv, rd_op(B::Srl64, U::ToUnsigned64, U::MaskShift6, O::Rt, O::Rs)},
    {I::srav, rd_op(B::Sra32, U::ToSigned64, U::MaskShift5, O::Rt, O::Rs)},
    {I::dsrav, rd_op(B::Sra64, U::ToSigned64, U::MaskShift6, O::Rt, O::Rs)},
    {I::sll, rd_op(B::Sll32, U::Copy, U::Copy, O::Rt, O::ShiftAmount)},
    {I::dsll, rd_op(B::Sll64, U::Copy, U::Copy, O::Rt, O::ShiftAmount)},
    {I::dsll32, rd_op(B::Sll64, U::Copy, U::Copy, O::Rt, O::ShiftAmount32)},
    {I::srl, rd_op(B::Srl32, U::ToUnsigned32, U::Copy, O::Rt, O::ShiftAmount)},
    {I::dsrl, rd_op(B::Srl64, U::ToUnsigned64, U::Copy, O::Rt, O::ShiftAmount)},
    {I::dsrl32, rd_op(B::Srl64, U::ToUnsigned64, U::Copy, O::Rt, O::ShiftAmount32)},
    {I::sra, rd_op(B::Sra32, U::ToSigned64, U::Copy, O::Rt, O::ShiftAmount)},
    {I::dsra, rd_op(B::Sra64, U::ToSigned64, U::Copy, O::Rt, O::ShiftAmount)},
    {I::dsra32, rd_op(B::Sra64, U::ToSigned64, U::Copy, O::Rt, O::ShiftAmount32)},
    {I::slt, rd_op(B::Less, U::ToSigned64, U::ToSigned64)},
    {I::sltu, rd_op(B::Less, U::ToUnsigned64, U::ToUnsigned64)},
    {I::slti, rt_op(B::Less, O::ImmSext16, U::ToSigned64)},
    {I::sltiu, rt_op(B::Less, O::ImmSext16, U::ToUnsigned64)},
    {I::add_s, fp_op(B::AddS, false)},
    {I::add_d, fp_op(B::AddD, true)},
    {I::sub_s, fp_op(B::SubS, false)},
    {I::sub_d, fp_op(B::SubD, true)},
    {I::mul_s, fp_op(B::MulS, false)},
    {I::mul_d, fp_op(B::MulD, true)},
    {I::div_s, fp_op(B::DivS, false)},
    {I::div_d, fp_op(B::DivD, true)},
    // Ordered and unordered compares are not told apart.
    {I::c_f_s, fp_cmp(B::AlwaysFalse, false)},
    {I::c_sf_s, fp_cmp(B::AlwaysFalse, false)},
    {I::c_un_s, fp_cmp(B::AlwaysFalse, false)},
    {I::c_ngle_s, fp_cmp(B::AlwaysFalse, false)},
    {I::c_eq_s, fp_cmp(B::EqualS, false)},
    {I::c_seq_s, fp_cmp(B::EqualS, false)},
    {I::c_ueq_s, fp_cmp(B::EqualS, false)},
    {I::c_ngl_s, fp_cmp(B::EqualS, false)},
    {I::c_olt_s, fp_cmp(B::LessS, false)},
    {I::c_lt_s, fp_cmp(B::LessS, false)},
    {I::c_ult_s, fp_cmp(B::LessS, false)},
    {I::c_nge_s, fp_cmp(B::LessS, false)},
    {I::c_ole_s, fp_cmp(B::LessEqualS, false)},
    {I::c_le_s, fp_cmp(B::LessEqualS, false)},
    {I::c_ule_s, fp_cmp(B::LessEqualS, false)},
    {I::c_ngt_s, fp_cmp(B::LessEqualS, false)},
    // c.sf.d and c.seq.d take the places of c.sf.s and c.seq.s in the single groups.
    {I::c_f_d, fp_cmp(B::AlwaysFalse, true)},
    {I::c_sf_d, fp_cmp(B::AlwaysFalse, true)},
    {I::c_un_d, fp_cmp(B::AlwaysFalse, true)},
    {I::c_ngle_d, fp_cmp(B::AlwaysFalse, true)},
    {I::c_eq_d, fp_cmp(B::EqualD, true)},
    {I::c_seq_d, fp_cmp(B::EqualD, true)},
    {I::c_ueq_d, fp_cmp(B::EqualD, true)},
    {I::c_ngl_d, fp_cmp(B::EqualD, true)},
    {I::c_olt_d, fp_cmp(B::LessD, true)},
    {I::c_lt_d, fp_cmp(B::LessD, true)},
    {I::c_ult_d, fp_cmp(B::LessD, true)},
    {I::c_nge_d, fp_cmp(B::LessD, true)},
    {I::c_ole_d, fp_cmp(B::LessEqualD, true)},
    {I::c_le_d, fp_cmp(B::LessEqualD, true)},
    {I::c_ule_d, fp_cmp(B::LessEqualD, true)},
    {I::c_ngt_d, fp_cmp(B::LessEqualD, true)},
    {I::ld, rt_op(B::Ld)},
    {I::lw, rt_op(B::Lw)},
    {I::lwu, rt_op(B::Lwu)},
    {I::lh, rt_op(B::Lh)},
    {I::lhu, rt_op(B::Lhu)},
    {I::lb, rt_op(B::Lb)},
    {I::lbu, rt_op(B::Lbu)},
    {I::ldl, rt_op(B::Ldl)},
    {I::ldr, rt_op(B::Ldr)},
    {I::lwl, rt_op(B::Lwl)},
    {I::lwr, rt_op(B::Lwr)},
    {I::lwc1, {B::Lw, O::FtWord, {U::Copy, U::Copy}, {O::Rs, O::ImmSext16}, no, no}},
    {I::ldc1, {B::Ld, O::FtBits, {U::Copy, U::Copy}, {O::Rs, O::ImmSext16}, yes, no}},
};

// Branch comparing rs with zero as a signed value.
constexpr BranchOperation zero_branch(B comparison, bool link, bool likely) {
    // Compares rs, converted to signed 64 bits, with a zero constant; link marks the
    // branch-and-link forms.
    return {comparison, {U::ToSigned64, U::Copy}, {O::Rs, O::ZeroConst}, link, likely};
}
// Branch on the float condition flag.
constexpr BranchOperation fp_branch(B comparison, bool likely) {
    // Compares the condition flag with zero, so bc1f (Equal) branches when the flag is clear and
    // bc1t (NotEqual) when it is set.
    return {comparison, {U::Copy, U::Copy}, {O::FpCond, O::ZeroConst}, no, likely};
}

// beq and bne compare raw register values. Only coprocessor 1 condition branches have records;
// bc0, bc2 and the pseudo ids b, beqz, bnez and bal have none.
const std::pair<InstrId, BranchOperation> kBranch[] = {
    {I::beq, {B::Equal, {U::Copy, U::Copy}, {O::Rs, O::Rt}, no, no}},
    {I::beql, {B::Equal, {U::Copy, U::Copy}, {O::Rs, O::Rt}, no, yes}},
    {I::bne, {B::NotEqual, {U::Copy, U::Copy}, {O::Rs, O::Rt}, no, no}},
    {I::bnel, {B::NotEqual, {U::Copy, U::Copy}, {O::Rs, O::Rt}, no, yes}},
    {I::bgez, zero_branch(B::GreaterEqual, no, no)},
    {I::bgezl, zero_branch(B::GreaterEqual, no, yes)},
    {I::bgtz, zero_branch(B::Greater, no, no)},
    {I::bgtzl, zero_branch(B::Greater, no, yes)},
    {I::blez, zero_branch(B::LessEqual, no, no)},
    {I::blezl, zero_branch(B::LessEqual, no, yes)},
    {I::bltz, zero_branch(B::Less, no, no)},
    {I::bltzl, zero_branch(B::Less, no, yes)},
    {I::bgezal, zero_branch(B::GreaterEqual, yes, no)},
    {I::bgezall, zero_branch(B::GreaterEqual, yes, yes)},
    {I::bltzal, zero_branch(B::Less, yes, no)},
    {I::bltzall, zero_branch(B::Less, yes, yes)},
    {I::bc1f, fp_branch(B::Equal, no)},
    {I::bc1fl, fp_branch(B::Equal, yes)},
    {I::bc1t, fp_branch(B::NotEqual, no)},
    {I::bc1tl, fp_branch(B::NotEqual, yes)},
};

// Each record names the register whose value is stored; sdc1 stores all 64 bits of ft and swc1 its
// 32-bit word. The address operands are not part of the record.
const std::pair<InstrId, StoreOperation> kStore[] = {
    {I::sd, {S::Sd, O::Rt}},         {I::sdl, {S::Sdl, O::Rt}}, {I::sdr, {S::Sdr, O::Rt}},
    {I::sw, {S::Sw, O::Rt}},         {I::swl, {S::Swl, O::Rt}}, {I::swr, {S::Swr, O::Rt}},
    {I::sh, {S::Sh, O::Rt}},         {I::sb, {S::Sb, O::Rt}},   {I::sdc1, {S::Sdc1, O::FtBits}},
    {I::swc1, {S::Swc1, O::FtWord}},
};

// The range constructor inserts in array order, so if an id appeared twice only its first record
// would be kept.
template <typename Record, size_t N>
std::unordered_map<InstrId, Record> make_map(const std::pair<InstrId, Record> (&entries)[N]) {
    return std::unordered_map<InstrId, Record>(std::begin(entries), std::end(entries));
}

} // namespace

// These maps own the records that the Index arrays below point at.
const std::unordered_map<InstrId, UnaryOperation> unary_op_map = make_map(kUnary);
const std::unordered_map<InstrId, BinaryOperation> binary_op_map = make_map(kBinary);
const std::unordered_map<InstrId, BranchOperation> branch_op_map = make_map(kBranch);
const std::unordered_map<InstrId, StoreOperation> store_op_map = make_map(kStore);

namespace {

// Pointers into a map's records by instruction id (the records of a map never move).
template <typename Record> struct Index {
    std::array<const Record*, kInstrIdCount> records{};
    // The pointers remain valid because unordered_map nodes never move on rehash and these const
    // maps never change after construction.
    explicit Index(const std::unordered_map<InstrId, Record>& map) {
        for (const auto& [id, record] : map) records[static_cast<size_t>(id)] = &record;
    }
    const Record* find(InstrId id) const {
        // Ids at or above kInstrIdCount give null instead of reading past the array.
        return static_cast<uint32_t>(id) < kInstrIdCount ? records[static_cast<size_t>(id)] : nullptr;
    }
};

// Made after the maps above, which this file initialises first.
const Index<UnaryOperation> kUnaryIndex(unary_op_map);
const Index<BinaryOperation> kBinaryIndex(binary_op_map);
const Index<BranchOperation> kBranchIndex(branch_op_map);
const Index<StoreOperation> kStoreIndex(store_op_map);

} // namespace

const UnaryOperation* find_unary_op(InstrId id) {
    return kUnaryIndex.find(id);
}
const BinaryOperation* find_binary_op(InstrId id) {
    return kBinaryIndex.find(id);
}
const BranchOperation* find_branch_op(InstrId id) {
    return kBranchIndex.find(id);
}
const StoreOperation* find_store_op(InstrId id) {
    return kStoreIndex.find(id);
}

} // namespace N64Vantor
