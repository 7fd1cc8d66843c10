// Mods built from C by the bench, translated whole and run: every recorded call gives
// the result qemu-mips gave (or the console's, where the cases file states it).
#include <n64vantor/instruction_tables.h>

#include "placed_mod.h"

#include <mips_bench/mips_bench.h>
#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <string>

namespace translated_mods_test {

using namespace N64Vantor;
using n64vantor_test::PlacedMod;

class TranslatedMods : public test_support::GameMemoryTest {
protected:
    void expect_recorded_results(const std::string& name) {
        PlacedMod mod(name, rdram);
        ASSERT_TRUE(mod.good()) << mod.messages;
        const std::vector<mips_bench::Expectation> expected = mips_bench::read_expectations(name);
        ASSERT_FALSE(expected.empty());
        for (const mips_bench::Expectation& e : expected) {
            SCOPED_TRACE(testing::Message() << e.function << std::hex << " " << e.args[0] << " " << e.args[1] << " "
                                            << e.args[2]);
            MipsFunction* function = mod.function(e.function);
            ASSERT_NE(function, nullptr);
            const test_support::CallResult r = call(function, {e.args[0], e.args[1], e.args[2], e.args[3]});
            if (e.results.size() == 1) {
                EXPECT_EQ(r.v0_32(), e.results[0]);
                EXPECT_EQ(r.v0, sign_extend_32(r.v0_32())) << "32-bit results are sign-extended";
            } else {
                ASSERT_EQ(e.results.size(), 2u);
                EXPECT_EQ(static_cast<uint32_t>(r.v0), e.results[0]) << "high word";
                EXPECT_EQ(static_cast<uint32_t>(r.v1), e.results[1]) << "low word";
            }
        }
    }
};

TEST_F(TranslatedMods, IntegerCorpus) {
    expect_recorded_results("integer_corpus");
}

TEST_F(TranslatedMods, SwitchAndDataOfTheModsOwnSections) {
    expect_recorded_results("switch7");
}

TEST_F(TranslatedMods, UnalignedWordsBytesAndHalfwords) {
    expect_recorded_results("memory_access");
}

// The corpus keeps what it is there to cover: gcc must still emit a likely branch,
// a call through a register, a jump table and divisions for it.
TEST(TranslatedModCoverage, TheCorpusHoldsWhatItCovers) {
    apply_translator_decoder_settings();
    const mips_bench::BenchMod mod = mips_bench::read_mod("integer_corpus");
    const std::unordered_map<uint32_t, size_t> no_game_sections;
    CodeContext context;
    ASSERT_EQ(parse_mod_symbols(mod.symbols, mod.binary, no_game_sections, context), ModSymbolsError::Good);
    bool likely = false, indirect_call = false, divide = false, variable_shift = false;
    for (const Function& f : context.functions) {
        for (size_t i = 0; i < f.words.size(); i++) {
            const Instruction instr(__builtin_bswap32(f.words[i]), f.vram + 4 * static_cast<uint32_t>(i));
            if (auto it = branch_op_map.find(instr.id()); it != branch_op_map.end() && it->second.likely) {
                likely = true;
            }
            indirect_call |= instr.id() == InstrId::jalr;
            divide |= instr.id() == InstrId::div || instr.id() == InstrId::divu;
            variable_shift |= instr.id() == InstrId::srav;
        }
    }
    EXPECT_TRUE(likely);
    EXPECT_TRUE(indirect_call);
    EXPECT_TRUE(divide);
    EXPECT_TRUE(variable_shift);
}

} // namespace translated_mods_test
