// The instruction-to-operation maps: sizes, the entries that share a record, the
// instructions that must stay out of them, and that every key is an instruction
// the decoder actually produces.
#include <n64vantor/instruction_tables.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string_view>

namespace {

using namespace N64Vantor;
using I = InstrId;
using O = OperandKind;
using U = UnaryOpKind;
using B = BinaryOpKind;

// Compares every field of two binary records; two entries count as shared only when all of these
// match.
bool same(const BinaryOperation& a, const BinaryOperation& b) {
    return a.kind == b.kind && a.output == b.output && a.conversions[0] == b.conversions[0] &&
           a.conversions[1] == b.conversions[1] && a.inputs[0] == b.inputs[0] && a.inputs[1] == b.inputs[1] &&
           a.check_fr_mode == b.check_fr_mode && a.check_nan == b.check_nan;
}

// Searches every id's mnemonic in turn. An unknown name records a test failure and returns
// invalid, which is a key of no map, so the caller's own check keeps running.
InstrId id_of(std::string_view mnemonic) {
    for (uint32_t i = 0; i < kInstrIdCount; ++i) {
        if (N64Vantor::mnemonic(static_cast<InstrId>(i)) == mnemonic) {
            return static_cast<InstrId>(i);
        }
    }
    ADD_FAILURE() << "no instruction " << mnemonic;
    return I::invalid;
}

bool in_any_map(InstrId id) {
    // count on a map is 0 or 1, so the result is true when the id is a key of at least one of the
    // four maps.
    return unary_op_map.count(id) || binary_op_map.count(id) || branch_op_map.count(id) || store_op_map.count(id);
}

TEST(InstructionTables, SizesAndDisjointKeys) {
    // These counts are hard-coded, so adding or removing an entry means updating the matching
    // number here.
    EXPECT_EQ(unary_op_map.size(), 35u);
    EXPECT_EQ(binary_op_map.size(), 92u);
    EXPECT_EQ(branch_op_map.size(), 20u);
    EXPECT_EQ(store_op_map.size(), 10u);
    // The translator looks an instruction up in all four maps and emits every hit, so
    // an id in two maps would be emitted twice.
    std::multiset<InstrId> keys;
    for (const auto& [id, op] : unary_op_map) keys.insert(id);
    for (const auto& [id, op] : binary_op_map) keys.insert(id);
    for (const auto& [id, op] : branch_op_map) keys.insert(id);
    for (const auto& [id, op] : store_op_map) keys.insert(id);
    // A multiset keeps duplicates, so an id that is a key of two maps has a count of 2 here.
    for (InstrId id : keys) {
        EXPECT_EQ(keys.count(id), 1u) << mnemonic(id);
        EXPECT_NE(id, I::invalid);
    }
}

// The translator finds the records by index: every id finds its map's record, or none.
TEST(InstructionTables, LookupsByIdFindTheMapsRecords) {
    auto check = [](const auto& map, auto find) {
        size_t found = 0;
        // The loop runs one step past the last id, so each find function must also return null for
        // kInstrIdCount. Since found must equal the map's size, every key is reached by its lookup
        // and no lookup returns a record the map lacks.
        for (uint32_t i = 0; i <= kInstrIdCount; i++) {
            const InstrId id = static_cast<InstrId>(i);
            const auto it = map.find(id);
            EXPECT_EQ(find(id), it == map.end() ? nullptr : &it->second) << i;
            found += find(id) != nullptr;
        }
        EXPECT_EQ(found, map.size());
    };
    check(unary_op_map, find_unary_op);
    check(binary_op_map, find_binary_op);
    check(branch_op_map, find_branch_op);
    check(store_op_map, find_store_op);
}

TEST(InstructionTables, KeysAreWhatTheTranslatorsDecoderProduces) {
    // Under the translator's settings beqz, bnez, move, not and bal never come out of
    // the decoder; their plain forms must be the keys instead.
    for (InstrId off : {I::beqz, I::bnez, I::move, I::not_, I::bal}) {
        EXPECT_FALSE(in_any_map(off)) << mnemonic(off);
    }
    // negu is the one pseudo form the translator keeps, so it is a key itself, alongside the plain
    // forms.
    for (InstrId plain : {I::beq, I::bne, I::or_, I::nor, I::bgezal, I::negu}) {
        EXPECT_TRUE(in_any_map(plain)) << mnemonic(plain);
    }
}

TEST(InstructionTables, SignedAndUnsignedFormsShareEntries) {
    const std::pair<const char*, const char*> pairs[] = {
        {"add", "addu"},   {"addi", "addiu"},   {"sub", "subu"},   {"negu", "subu"},
        {"dadd", "daddu"}, {"daddi", "daddiu"}, {"dsub", "dsubu"},
    };
    for (const auto& [a, b] : pairs) {
        EXPECT_TRUE(same(binary_op_map.at(id_of(a)), binary_op_map.at(id_of(b)))) << a << " / " << b;
    }
    // negu decodes with rs set to the zero register, so the shared Sub32 record yields 0 - rt.
    const BinaryOperation& negu = binary_op_map.at(I::negu);
    EXPECT_EQ(negu.kind, B::Sub32);
    EXPECT_EQ(negu.inputs[0], O::Rs); // register zero for negu: 0 - rt
    EXPECT_EQ(negu.inputs[1], O::Rt);
}

TEST(InstructionTables, ComparisonsAndShifts) {
    // sltiu sign-extends its immediate (ImmSext16), then compares as unsigned 64-bit through
    // ToUnsigned64 on the first input.
    const BinaryOperation& sltiu = binary_op_map.at(I::sltiu);
    EXPECT_EQ(sltiu.kind, B::Less);
    EXPECT_EQ(sltiu.conversions[0], U::ToUnsigned64);
    EXPECT_EQ(sltiu.inputs[1], O::ImmSext16);
    const BinaryOperation& slti = binary_op_map.at(I::slti);
    EXPECT_EQ(slti.conversions[0], U::ToSigned64);
    EXPECT_EQ(slti.output, O::Rt);

    // srav masks its shift count to the low 5 bits through MaskShift5 on the second input.
    const BinaryOperation& srav = binary_op_map.at(I::srav);
    EXPECT_EQ(srav.kind, B::Sra32);
    EXPECT_EQ(srav.inputs[0], O::Rt); // value shifted is rt, the count is rs
    EXPECT_EQ(srav.inputs[1], O::Rs);
    EXPECT_EQ(srav.conversions[1], U::MaskShift5);
    // dsrl32 reads its count as ShiftAmount32, and ori zero-extends its immediate, unlike the
    // sign-extended compare above.
    EXPECT_EQ(binary_op_map.at(I::dsrl32).inputs[1], O::ShiftAmount32);
    EXPECT_EQ(binary_op_map.at(I::ori).inputs[1], O::ImmZext16);
}

TEST(InstructionTables, FloatComparesIgnoreOrdering) {
    // Each row lists the four names of one condition; the ordered, unordered and signalling
    // variants in a row must all map to one kind.
    const char* groups[][4] = {
        {"c.f.s", "c.sf.s", "c.un.s", "c.ngle.s"},   {"c.eq.s", "c.seq.s", "c.ueq.s", "c.ngl.s"},
        {"c.olt.s", "c.lt.s", "c.ult.s", "c.nge.s"}, {"c.ole.s", "c.le.s", "c.ule.s", "c.ngt.s"},
        {"c.f.d", "c.sf.d", "c.un.d", "c.ngle.d"},   {"c.eq.d", "c.seq.d", "c.ueq.d", "c.ngl.d"},
        {"c.olt.d", "c.lt.d", "c.ult.d", "c.nge.d"}, {"c.ole.d", "c.le.d", "c.ule.d", "c.ngt.d"},
    };
    const B kinds[] = {B::AlwaysFalse, B::EqualS, B::LessS, B::LessEqualS,
                       B::AlwaysFalse, B::EqualD, B::LessD, B::LessEqualD};
    // Groups 0 to 3 are single precision and 4 to 7 double. Every compare checks the FR mode, and
    // none checks for NaN.
    for (int g = 0; g < 8; ++g) {
        for (const char* name : groups[g]) {
            const BinaryOperation& op = binary_op_map.at(id_of(name));
            EXPECT_EQ(op.kind, kinds[g]) << name;
            EXPECT_EQ(op.output, O::FpCond) << name;
            EXPECT_EQ(op.inputs[0], g < 4 ? O::FsF32 : O::FsF64) << name;
            EXPECT_TRUE(op.check_fr_mode) << name;
            EXPECT_FALSE(op.check_nan) << name;
        }
    }
}

TEST(InstructionTables, FloatLoadsStoresAndMoves) {
    // lwc1 writes a word and skips the FR mode check, while ldc1 writes the whole register's bits
    // and checks the mode.
    const BinaryOperation& lwc1 = binary_op_map.at(I::lwc1);
    const BinaryOperation& ldc1 = binary_op_map.at(I::ldc1);
    EXPECT_EQ(lwc1.kind, B::Lw);
    EXPECT_EQ(lwc1.output, O::FtWord);
    EXPECT_FALSE(lwc1.check_fr_mode);
    EXPECT_EQ(ldc1.kind, B::Ld);
    EXPECT_EQ(ldc1.output, O::FtBits);
    EXPECT_TRUE(ldc1.check_fr_mode);
    EXPECT_EQ(store_op_map.at(I::sdc1).value, O::FtBits);
    EXPECT_EQ(store_op_map.at(I::swc1).value, O::FtWord);
    EXPECT_EQ(store_op_map.at(I::sb).kind, StoreOpKind::Sb);

    // mfc1 reads the low word of fs and sign-extends it into rt.
    const UnaryOperation& mfc1 = unary_op_map.at(I::mfc1);
    EXPECT_EQ(mfc1.kind, U::SignExtendWord);
    EXPECT_EQ(mfc1.output, O::Rt);
    EXPECT_EQ(mfc1.input, O::FsWord);
    EXPECT_EQ(unary_op_map.at(I::lui).kind, U::LoadUpper);
    // Conversions that can meet a NaN check it; integer sources and the W results do not.
    EXPECT_TRUE(unary_op_map.at(I::cvt_l_s).check_nan);
    EXPECT_FALSE(unary_op_map.at(I::cvt_s_l).check_nan);
    EXPECT_FALSE(unary_op_map.at(I::trunc_w_d).check_nan);
    EXPECT_EQ(unary_op_map.at(I::cvt_d_l).input, O::FsBits);
}

TEST(InstructionTables, Branches) {
    // bgezall compares rs as signed 64-bit against the zero constant, links, and is a likely
    // branch.
    const BranchOperation& bgezall = branch_op_map.at(I::bgezall);
    EXPECT_EQ(bgezall.comparison, B::GreaterEqual);
    EXPECT_EQ(bgezall.conversions[0], U::ToSigned64);
    EXPECT_EQ(bgezall.inputs[1], O::ZeroConst);
    EXPECT_TRUE(bgezall.link);
    EXPECT_TRUE(bgezall.likely);
    const BranchOperation& bne = branch_op_map.at(I::bne);
    EXPECT_EQ(bne.comparison, B::NotEqual);
    EXPECT_EQ(bne.inputs[1], O::Rt);
    EXPECT_FALSE(bne.link || bne.likely);
    // bc1f is an Equal comparison whose first input is the FP condition bit; bc1tl is marked
    // likely.
    const BranchOperation& bc1f = branch_op_map.at(I::bc1f);
    EXPECT_EQ(bc1f.comparison, B::Equal);
    EXPECT_EQ(bc1f.inputs[0], O::FpCond);
    EXPECT_TRUE(branch_op_map.at(I::bc1tl).likely);
}

TEST(InstructionTables, SpecialCasesAndUnhandledStayOut) {
    // No name listed here may be a key of any map. id_of also fails the test for a name that no id
    // has, so a misspelled entry is reported rather than passing silently.
    const char* absent[] = {
        // handled by the translator's special cases
        "j",
        "jal",
        "jr",
        "jalr",
        "b",
        "mult",
        "multu",
        "dmult",
        "dmultu",
        "div",
        "divu",
        "ddiv",
        "ddivu",
        "syscall",
        "break",
        "nop",
        "mfc0",
        "mtc0",
        "cfc1",
        "ctc1",
        // unhandled: the translation fails on them
        "trunc.l.s",
        "trunc.l.d",
        "round.l.s",
        "round.l.d",
        "ceil.l.s",
        "ceil.l.d",
        "floor.l.s",
        "floor.l.d",
        "ll",
        "sc",
        "lld",
        "scd",
        "lwc2",
        "swc2",
        "cache",
        "sync",
        "teq",
        "tgei",
        "tlbwi",
        "eret",
        "bc0t",
        "INVALID",
    };
    for (const char* name : absent) {
        EXPECT_FALSE(in_any_map(id_of(name))) << name;
    }
}

} // namespace
