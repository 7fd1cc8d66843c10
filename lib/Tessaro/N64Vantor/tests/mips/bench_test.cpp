// Mods built by the MIPS test bench: the symbol file written from the ELF reads back,
// qemu-mips produced the expected results, and gcc's switch tables are found with the
// entries objdump shows.
#include <n64vantor/code_context.h>
#include <n64vantor/jump_tables.h>

#include <mips_bench/mips_bench.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <unordered_map>

namespace bench_test {

using namespace N64Vantor;

// Empty map passed to parse_mod_symbols as the game-section lookup, since the bench mods are built
// without game sections.
const std::unordered_map<uint32_t, size_t> kNoGameSections;

// The parse result is checked with EXPECT rather than ASSERT, so a failure is recorded but the
// context is still returned; rom is set after parsing so later analysis reads the mod's own bytes.
CodeContext load(const std::string& name) {
    const mips_bench::BenchMod mod = mips_bench::read_mod(name);
    CodeContext context;
    EXPECT_EQ(parse_mod_symbols(mod.symbols, mod.binary, kNoGameSections, context), ModSymbolsError::Good);
    context.rom = mod.binary;
    return context;
}

// Linear search that returns the first function with that name, or nullptr; the pointer stays
// valid only while context.functions is not resized.
const Function* find_function(const CodeContext& context, const std::string& name) {
    auto it = std::find_if(context.functions.begin(), context.functions.end(),
                           [&name](const Function& f) { return f.name == name; });
    return it == context.functions.end() ? nullptr : &*it;
}

// Each stored word is byte-swapped before decoding, as the tests do before comparing opcodes, and
// gets vram plus 4 per index, e.g. word 3 of a function at 0x80800000 is placed at 0x8080000C.
std::vector<Instruction> decode(const Function& func) {
    std::vector<Instruction> out;
    for (size_t i = 0; i < func.words.size(); i++) {
        out.emplace_back(__builtin_bswap32(func.words[i]), func.vram + 4 * static_cast<uint32_t>(i));
    }
    return out;
}

TEST(MipsBench, AModBuiltFromCReadsBackWithItsFunctionsAndRelocations) {
    const mips_bench::BenchMod mod = mips_bench::read_mod("switch7");
    // The manifest is checked as raw text, so only the exact "id": "switch7" spelling matches.
    EXPECT_NE(std::string(mod.manifest.begin(), mod.manifest.end()).find("\"id\": \"switch7\""), std::string::npos);

    const CodeContext context = load("switch7");
    ASSERT_EQ(context.functions.size(), 2u);
    const Function* sw = find_function(context, "switch7");
    const Function* wide = find_function(context, "multiply_wide");
    ASSERT_TRUE(sw && wide);
    EXPECT_EQ(sw->vram, 0x80800000u);
    EXPECT_GT(wide->vram, sw->vram);
    // sltiu v0, a0, 7 opens the switch; multu a0, a1 opens the multiplication.
    EXPECT_EQ(__builtin_bswap32(sw->words[0]), 0x2C820007u);
    EXPECT_EQ(__builtin_bswap32(wide->words[0]), 0x00850019u);

    // Code, read-only data (the jump table and the weights) and the counter after it.
    ASSERT_EQ(context.sections.size(), 2u);
    const Section& text = context.sections[0];
    const Section& rodata = context.sections[1];
    // The counter lives in the read-only section's bss part, and it needs at least one word.
    EXPECT_GE(rodata.bss_size, 4u);
    size_t hi = 0, lo = 0;
    for (const Reloc& reloc : text.relocs) {
        EXPECT_FALSE(reloc.reference_symbol);
        // Counting both types lets the test require at least as many of type 6 as of type 5.
        hi += reloc.type == 5;
        lo += reloc.type == 6;
        EXPECT_EQ(reloc.target_section, 1) << "code refers to the tables and the counter";
    }
    EXPECT_GE(hi, 2u);
    EXPECT_GE(lo, hi);
    ASSERT_EQ(rodata.relocs.size(), 7u) << "one word relocation per case of the jump table";
    for (const Reloc& reloc : rodata.relocs) {
        EXPECT_EQ(reloc.type, 2);
        EXPECT_EQ(reloc.target_section, 0);
        // Each table entry must land inside switch7, so its offset is below 4 bytes times its word
        // count.
        EXPECT_LT(reloc.target_section_offset, 4 * sw->words.size());
    }
}

TEST(MipsBench, QemuRanEveryCase) {
    const std::vector<mips_bench::Expectation> expected = mips_bench::read_expectations("switch7");
    // Cases are checked by position, so reordering the expectations file breaks these indices.
    ASSERT_EQ(expected.size(), 11u);
    EXPECT_EQ(expected[0].function, "switch7");
    EXPECT_EQ(expected[0].args[1], 41u);
    EXPECT_EQ(expected[0].results, (std::vector<uint32_t>{42}));
    // Results are kept as raw 32-bit words, so -15 is compared through its unsigned cast.
    EXPECT_EQ(expected[1].results, (std::vector<uint32_t>{static_cast<uint32_t>(-15)}));
    EXPECT_EQ(expected[4].results, (std::vector<uint32_t>{4})); // 0x40000001 << 2 wraps
    EXPECT_EQ(expected[5].results, (std::vector<uint32_t>{7}));
    EXPECT_EQ(expected[6].results, (std::vector<uint32_t>{10})); // the counter keeps counting
    EXPECT_EQ(expected[7].results, (std::vector<uint32_t>{20}));
    EXPECT_EQ(expected[9].results, (std::vector<uint32_t>{0xFFFFFFFF}));
    EXPECT_EQ(expected[10].results, (std::vector<uint32_t>{0xFFFFFFFE, 0x00000001}));
}

TEST(MipsBench, GccSwitchTableEntriesMatchObjdump) {
    // Applied before decode() builds any Instruction.
    apply_translator_decoder_settings();
    const CodeContext context = load("switch7");
    const Function* sw = find_function(context, "switch7");
    ASSERT_TRUE(sw);
    FunctionAnalysis analysis;
    ASSERT_TRUE(find_jump_tables(context, *sw, decode(*sw), analysis));
    ASSERT_EQ(analysis.jump_tables.size(), 1u);
    const JumpTableInfo& table = analysis.jump_tables[0];
    EXPECT_EQ(table.vram, context.sections[1].ram_addr) << "the table opens the read-only data";

    std::vector<uint32_t> rodata = mips_bench::read_objdump_words("switch7.rodata.txt");
    ASSERT_GE(rodata.size(), 7u);
    // The dump also holds the weights after the table, so only the first seven words are compared.
    rodata.resize(7);
    EXPECT_EQ(table.entries, rodata);
    // The jump's offset from the function start, divided by 4, gives its word index, e.g. a jr at
    // 0x80800010 is word 4.
    const uint32_t jr = __builtin_bswap32(sw->words[(table.jr_vram - sw->vram) / 4]);
    // The mask clears only the register field, so a jr through any register matches.
    EXPECT_EQ(jr & 0xFC1FFFFF, 0x00000008u) << "the recorded jump is a jr";
}

} // namespace bench_test
