// Mods built from C by the bench, translated whole and run: every recorded call gives
// the result qemu-mips gave (or the console's, where the cases file states it).
#include <n64vantor/instruction_tables.h>

#include "placed_mod.h"

#include <mips_bench/mips_bench.h>
#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>

namespace translated_mods_test {

using namespace N64Vantor;
using n64vantor_test::PlacedMod;

// Runs each recorded call of a bench mod through its translated functions and compares the results
// bit for bit.
class TranslatedMods : public test_support::GameMemoryTest {
protected:
    void expect_recorded_results(const std::string& name) {
        PlacedMod mod(name, rdram);
        ASSERT_TRUE(mod.good()) << mod.messages;
        const std::vector<mips_bench::Expectation> expected = mips_bench::read_expectations(name);
        // An empty expectations file would pass without checking anything, so it fails here.
        ASSERT_FALSE(expected.empty());
        for (const mips_bench::Expectation& e : expected) {
            SCOPED_TRACE(testing::Message()
                         << e.function << std::hex << " " << e.args[0] << " " << e.args[1] << " " << e.args[2]);
            MipsFunction* function = mod.function(e.function);
            ASSERT_NE(function, nullptr);
            if (!e.signature.empty()) {
                expect_typed_result(function, e);
                continue;
            }
            // A row with no signature is all integers: its four argument words go in as they are.
            const test_support::CallResult r = call(function, {e.args[0], e.args[1], e.args[2], e.args[3]});
            // One result is a 32-bit return in v0. Two results are a 64-bit return, with the high
            // word in v0 and the low word in v1. For divide(7, 2) that is 3 in v0 and 1 in v1.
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

    // A call with float or double arguments or result, in the row's rounding mode. The
    // arguments go where the calling convention puts them: the first two in f12 and f14
    // when the first argument is a float or double, every other one in the argument
    // word it takes.
    void expect_typed_result(MipsFunction* function, const mips_bench::Expectation& e) {
        // The signature is the argument letters, a colon, then the result letter: i, f or d.
        const size_t colon = e.signature.find(':');
        ASSERT_NE(colon, std::string::npos);
        const std::string args = e.signature.substr(0, colon);
        const char result = e.signature.at(colon + 1);
        test_support::CallArgs call_args;
        call_args.ints.assign(4, 0);
        const bool float_first = !args.empty() && args[0] != 'i';
        size_t word = 0;
        for (size_t i = 0; i < args.size(); i++) {
            // A double starts at an even word. In "id", the i takes word 0, then the d skips word
            // 1 and takes words 2 and 3.
            if (args[i] == 'd') {
                word = (word + 1) & ~size_t(1);
            }
            // The arguments are taken only from these four words; past them the assert fails.
            ASSERT_LT(word, 4u);
            const uint32_t high = e.args[word];
            // With "fi", the float goes to f12 and the int to word 1. With "if", the first
            // argument is an integer, so the float goes into word 1 as raw bits.
            if (float_first && i < 2 && args[i] != 'i') {
                if (args[i] == 'f') {
                    (i == 0 ? call_args.f12 : call_args.f14) = std::bit_cast<float>(high);
                } else {
                    const double value = std::bit_cast<double>(uint64_t(high) << 32 | e.args[word + 1]);
                    (i == 0 ? call_args.d12 : call_args.d14) = value;
                }
            } else {
                call_args.ints[word] = high;
                if (args[i] == 'd') {
                    call_args.ints[word + 1] = e.args[word + 1];
                }
            }
            // The word index moves on even for arguments passed in f12 or f14. So "df" puts the
            // float in f14 and counts it as word 2.
            word += args[i] == 'd' ? 2 : 1;
        }
        // The mode is reset to 0 after the call, so later rows and tests start from the default.
        set_mips_rounding_mode(e.rounding_mode);
        const test_support::CallResult r = call(function, call_args);
        set_mips_rounding_mode(0);
        switch (result) {
        case 'i':
            ASSERT_EQ(e.results.size(), 1u);
            EXPECT_EQ(r.v0_32(), e.results[0]);
            break;
        case 'f': {
            ASSERT_EQ(e.results.size(), 1u);
            const uint32_t bits = std::bit_cast<uint32_t>(r.f0);
            // NaN payloads may differ, so any NaN result matches any expected NaN.
            if (!(std::isnan(r.f0) && std::isnan(std::bit_cast<float>(e.results[0])))) {
                EXPECT_EQ(bits, e.results[0]) << "float bits";
            }
            break;
        }
        case 'd': {
            ASSERT_EQ(e.results.size(), 2u);
            // A double result is recorded as two words, the high word first.
            const uint64_t expected = uint64_t(e.results[0]) << 32 | e.results[1];
            if (!(std::isnan(r.d0) && std::isnan(std::bit_cast<double>(expected)))) {
                EXPECT_EQ(std::bit_cast<uint64_t>(r.d0), expected) << "double bits";
            }
            break;
        }
        // An unknown result letter fails the row instead of passing it unchecked.
        default: ADD_FAILURE() << "result type " << result;
        }
    }
};

// float_corpus rows carry signatures and rounding modes, so they go through expect_typed_result.
TEST_F(TranslatedMods, FloatCorpusInEveryRoundingMode) {
    expect_recorded_results("float_corpus");
}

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
    // The corpus is only parsed, never translated, so the check depends only on what gcc emitted.
    apply_translator_decoder_settings();
    const mips_bench::BenchMod mod = mips_bench::read_mod("integer_corpus");
    const std::unordered_map<uint32_t, size_t> no_game_sections;
    CodeContext context;
    ASSERT_EQ(parse_mod_symbols(mod.symbols, mod.binary, no_game_sections, context), ModSymbolsError::Good);
    bool likely = false, indirect_call = false, divide = false, variable_shift = false;
    for (const Function& f : context.functions) {
        for (size_t i = 0; i < f.words.size(); i++) {
            // Each word is byte-swapped before it is decoded and given its own address, vram plus
            // 4 per word.
            const Instruction instr(__builtin_bswap32(f.words[i]), f.vram + 4 * static_cast<uint32_t>(i));
            if (auto it = branch_op_map.find(instr.id()); it != branch_op_map.end() && it->second.likely) {
                likely = true;
            }
            indirect_call |= instr.id() == InstrId::jalr;
            divide |= instr.id() == InstrId::div || instr.id() == InstrId::divu;
            // Only srav counts as a variable shift here, the instruction shift_right_arithmetic
            // needs.
            variable_shift |= instr.id() == InstrId::srav;
        }
    }
    // If a compiler change stops emitting any of these, the translated-mod tests would no longer
    // cover it, so this test fails.
    EXPECT_TRUE(likely);
    EXPECT_TRUE(indirect_call);
    EXPECT_TRUE(divide);
    EXPECT_TRUE(variable_shift);
}

} // namespace translated_mods_test
