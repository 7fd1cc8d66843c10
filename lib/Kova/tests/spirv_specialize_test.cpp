// Specialising parsed modules: patching, folding of branches and switches, removal of what
// they leave dead; every output goes through spirv-val.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "branch.spv.h"
#include "dead.spv.h"
#include "fold.spv.h"
#include "kova/descriptor_sets.h"
#include "kova/raster_pipelines.h"
#include "spirv_specializer.h"

namespace spirv_specialize_test {

using Constants = std::vector<SpirvSpecializer::SpecConstant>;

std::vector<uint32_t> wordsOf(const std::vector<uint8_t>& bytes) {
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// The output of a tool run on a module written to a temporary file; succeeded tells whether
// the tool exited with 0.
std::string runTool(const char* tool, const char* options, const std::vector<uint8_t>& module, bool& succeeded) {
    succeeded = false;
    char path[] = "/tmp/kova_spirv_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        return "no temporary file";
    }
    const bool written = write(fd, module.data(), module.size()) == ssize_t(module.size());
    close(fd);
    std::string result;
    if (written) {
        const std::string command = std::string(tool) + " " + options + " " + path + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        char line[512];
        while (pipe != nullptr && fgets(line, sizeof(line), pipe) != nullptr) {
            result += line;
        }
        succeeded = pipe != nullptr && pclose(pipe) == 0;
    }
    unlink(path);
    return result;
}

std::string readFile(const std::string& path) {
    std::string text;
    FILE* file = fopen(path.c_str(), "r");
    char buffer[512];
    size_t n;
    while (file != nullptr && (n = fread(buffer, 1, sizeof(buffer), file)) > 0) {
        text.append(buffer, n);
    }
    if (file != nullptr) {
        fclose(file);
    }
    return text;
}

// spirv-val's verdict on a module: empty when it accepts it, else its message.
std::string validate(const std::vector<uint8_t>& module) {
    bool valid = false;
    const std::string message = runTool(KOVA_SPIRV_VAL, "", module, valid);
    return valid ? std::string() : (message.empty() ? std::string("spirv-val failed") : message);
}

uint32_t countOpcode(const std::vector<uint32_t>& words, uint32_t opcode) {
    uint32_t count = 0;
    for (size_t i = 5; i < words.size() && (words[i] >> 16) != 0; i += words[i] >> 16) {
        count += (words[i] & 0xFFFFu) == opcode ? 1 : 0;
    }
    return count;
}

// Word 3 of every OpConstant.
std::set<uint32_t> constantValues(const std::vector<uint32_t>& words) {
    std::set<uint32_t> values;
    for (size_t i = 5; i < words.size() && (words[i] >> 16) != 0; i += words[i] >> 16) {
        if ((words[i] & 0xFFFFu) == 43 && (words[i] >> 16) >= 4) {
            values.insert(words[i + 3]);
        }
    }
    return values;
}

struct Outcome {
    bool ok;
    std::string message;
    std::vector<uint8_t> output;
};

Outcome specialize(const SpirvSpecializer& s, const Constants& constants, bool optimize) {
    Outcome run;
    testing::internal::CaptureStderr();
    run.ok = s.specialize(constants.data(), uint32_t(constants.size()), run.output, optimize);
    run.message = testing::internal::GetCapturedStderr();
    return run;
}

class FoldFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(specializer.parse(foldSPIRV, sizeof(foldSPIRV))); }

    SpirvSpecializer specializer;
};

TEST_F(FoldFixture, WithoutOptimisationOnlyTheConstantChanges) {
    const Outcome run = specialize(specializer, {{0, {3}}}, false);
    ASSERT_TRUE(run.ok) << run.message;
    EXPECT_EQ(validate(run.output), "");
    const std::vector<uint32_t> words = wordsOf(run.output);
    // The four-word SpecId decoration is gone; names stay.
    EXPECT_EQ(words.size(), sizeof(foldSPIRV) / 4 - 4);
    EXPECT_EQ(countOpcode(words, 5), 2u);
    EXPECT_EQ(countOpcode(words, 50), 0u);
    EXPECT_EQ(countOpcode(words, 250), 7u);
    EXPECT_TRUE(constantValues(words).count(1002));
}

TEST_F(FoldFixture, BranchesAndSwitchesFold) {
    struct Case {
        uint32_t mode;
        std::set<uint32_t> kept;
        std::set<uint32_t> gone;
    } cases[] = {
        // Mode 3: the first arm; no switch case matches, so only the default remains.
        {3, {1001, 1003, 1005, 1007, 1008, 1011, 1012, 1013, 1014, 1015, 1016}, {1002, 1004, 1006, 1009, 1010}},
        // Mode 1: the second arm and the first case.
        {1, {1002, 1003, 1005, 1007, 1008, 1009, 1011, 1012, 1013, 1014, 1015, 1016}, {1001, 1004, 1006, 1010}},
    };
    for (const Case& c : cases) {
        const Outcome run = specialize(specializer, {{0, {c.mode}}}, true);
        ASSERT_TRUE(run.ok) << run.message;
        EXPECT_EQ(validate(run.output), "") << c.mode;
        const std::vector<uint32_t> words = wordsOf(run.output);
        EXPECT_LT(words.size(), sizeof(foldSPIRV) / 4);
        const std::set<uint32_t> values = constantValues(words);
        for (uint32_t v : c.kept) {
            EXPECT_TRUE(values.count(v)) << c.mode << ": " << v << " should stay";
        }
        for (uint32_t v : c.gone) {
            EXPECT_FALSE(values.count(v)) << c.mode << ": " << v << " should be gone";
        }
        // Only the branches on the division by zero, the remainder, the select with a variable
        // object and the overflowing quotient are still conditional; names are dropped.
        EXPECT_EQ(countOpcode(words, 250), 4u) << c.mode;
        EXPECT_EQ(countOpcode(words, 5), 0u) << c.mode;
        EXPECT_EQ(countOpcode(words, 251), 1u) << c.mode;
        for (size_t i = 5; i < words.size(); i += words[i] >> 16) {
            if ((words[i] & 0xFFFFu) == 251) {
                EXPECT_EQ(words[i] >> 16, 3u) << c.mode;
                EXPECT_EQ(words[i + 1], specializer.switchConstantId) << c.mode;
            }
            if ((words[i] & 0xFFFFu) == 245) {
                // One (value, parent) pair is left.
                EXPECT_EQ(words[i] >> 16, 5u) << c.mode;
            }
        }
    }
}

TEST_F(FoldFixture, PatchErrorsAndIgnoredSpecIds) {
    struct Case {
        const char* name;
        Constants constants;
        bool ok;
        const char* message;
    } cases[] = {
        {"undeclared SpecId", {{9, {1}}}, true, ""},
        {"SpecId given twice", {{0, {1}}, {0, {2}}}, false, "Optimization error. Can't patch opCode 43.\n"},
        {"two words for a 32-bit constant",
         {{0, {1, 2}}},
         false,
         "Optimization error. Value count for specialization constant 0 differs from the expected size.\n"},
    };
    for (const Case& c : cases) {
        const Outcome run = specialize(specializer, c.constants, true);
        EXPECT_EQ(run.ok, c.ok) << c.name;
        EXPECT_EQ(run.message, c.message) << c.name;
    }
}

// Phi lengths of a module, in module order.
std::vector<uint32_t> phiLengths(const std::vector<uint32_t>& words) {
    std::vector<uint32_t> lengths;
    for (size_t i = 5; i < words.size() && (words[i] >> 16) != 0; i += words[i] >> 16) {
        if ((words[i] & 0xFFFFu) == 245) {
            lengths.push_back(words[i] >> 16);
        }
    }
    return lengths;
}

TEST(SpirvSpecialize, DeadCodeGoesByReferenceCounts) {
    SpirvSpecializer s;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(s.parse(deadSPIRV, sizeof(deadSPIRV))) << testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStderr();
    // Mode 0 takes the first arm: the second dies with its multiplication, which used %v twice.
    const Outcome run = specialize(s, {{0, {0}}}, true);
    ASSERT_TRUE(run.ok) << run.message;
    const std::vector<uint32_t> words = wordsOf(run.output);
    const std::set<uint32_t> values = constantValues(words);
    // %v lost both uses, so it and the marker only it used are gone.
    EXPECT_FALSE(values.count(2001));
    // The block reached from both arms survives the loss of one.
    EXPECT_TRUE(values.count(3001));
    // The pair from the block ending in OpReturn is dropped: one pair left (five words), and
    // the phi whose only pair came from there keeps three words.
    EXPECT_EQ(phiLengths(words), (std::vector<uint32_t>{5, 3}));
    EXPECT_TRUE(values.count(3002));
    EXPECT_FALSE(values.count(3003));
    EXPECT_FALSE(values.count(3004));
    EXPECT_EQ(countOpcode(words, 132), 0u); // OpIMul
}

TEST(SpirvSpecialize, FoldedSelectionHasTheExpectedShape) {
    SpirvSpecializer s;
    ASSERT_TRUE(s.parse(branchSPIRV, sizeof(branchSPIRV)));
    const Outcome run = specialize(s, {{0, {3}}}, true);
    ASSERT_TRUE(run.ok) << run.message;
    EXPECT_EQ(validate(run.output), "");
    bool disassembled = false;
    const std::string text = runTool(KOVA_SPIRV_DIS, "--raw-id --no-header", run.output, disassembled);
    ASSERT_TRUE(disassembled) << text;
    EXPECT_EQ(text, readFile(std::string(KOVA_SPIRV_FIXTURES) + "/branch_folded.spvdis"));
}

TEST(SpirvSpecialize, ModuleWithoutInstructionsIsTheHeader) {
    const uint32_t header[5] = {0x07230203u, 0x10000u, 0, 1, 0};
    SpirvSpecializer s;
    ASSERT_TRUE(s.parse(header, sizeof(header)));
    const Outcome run = specialize(s, {{0, {1}}}, true);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.output.size(), 20u);
}

// The raster modules for descriptions of common modes: {ccL, ccH, omL, omH, flags}.
TEST(SpirvSpecialize, RasterModulesForCommonModes) {
    const Kova::ShaderDescription descriptions[] = {
        {0, 0, 0, 0, 0},
        // One cycle, TEXEL0 x SHADE for colour and alpha, alpha blend over memory with depth,
        // smooth shading, texel 0 used.
        {0x00121824u, 0xFF33FFFFu, 0x00504030u, 0x00000000u, (1u << 3) | (1u << 17)},
        // Two cycles, fog colour by shade alpha in the first blender cycle, flat shading.
        {0x00121824u, 0xFF33FFFFu, 0xC8104030u, 0x00100000u, (1u << 17)},
        // Copy and fill.
        {0, 0, 0, 0x00200000u, 1u},
        {0, 0, 0, 0x00300000u, 1u},
    };
    const uint32_t count = Kova::TextureDescriptorSet::BoundedTextures;
    for (uint32_t slot : {0u, 1u, 2u, 3u, 8u, 9u}) {
        const Kova::RasterShaderCode code = Kova::specializableRasterModule(slot, count);
        SpirvSpecializer s;
        ASSERT_TRUE(s.parse(static_cast<const uint32_t*>(code.code), code.size)) << slot;
        for (const Kova::ShaderDescription& d : descriptions) {
            const Constants constants = {{0, {d.omL}}, {1, {d.omH}}, {2, {d.ccL}}, {3, {d.ccH}}, {4, {d.flags}}};
            const Outcome run = specialize(s, constants, true);
            ASSERT_TRUE(run.ok) << slot << ": " << run.message;
            EXPECT_EQ(validate(run.output), "") << slot << " omH " << d.omH;
            EXPECT_LT(run.output.size(), code.size) << slot;
        }
    }
}

// Modules damaged word by word: each is refused by the parse with one message, or parsed
// and specialised (with and without folding) into a module whose instructions each advance
// and end exactly at its end. Under AddressSanitizer nothing is read past the module (a
// report goes to the captured error stream: ASAN_OPTIONS=log_path=... shows it).
TEST(SpirvSpecialize, DamagedModulesAreRefusedOrSpecialisedWithinTheirWords) {
    const std::vector<std::vector<uint32_t>> originals = {
        std::vector<uint32_t>(std::begin(branchSPIRV), std::end(branchSPIRV)),
        std::vector<uint32_t>(std::begin(deadSPIRV), std::end(deadSPIRV)),
        std::vector<uint32_t>(std::begin(foldSPIRV), std::end(foldSPIRV)),
    };
    std::mt19937 rng(1370u);
    for (int iteration = 0; iteration < 20000; iteration++) {
        const std::vector<uint32_t>& original = originals[size_t(iteration) % originals.size()];
        std::vector<uint32_t> words = original;
        const int changes = 1 + int(rng() % 3);
        for (int i = 0; i < changes; i++) {
            uint32_t& word = words[5 + rng() % (words.size() - 5)];
            switch (rng() % 4) {
            case 0: word = rng() % 64; break;                                    // a small id
            case 1: word = (word & 0xFFFFu) | ((rng() % 8) << 16); break;        // the word count
            case 2: word = (word & 0xFFFF0000u) | (rng() % 256); break;          // the opcode
            default: word = rng(); break;
            }
        }
        SpirvSpecializer s;
        testing::internal::CaptureStderr();
        const bool parsed = s.parse(words.data(), words.size() * 4);
        const std::string message = testing::internal::GetCapturedStderr();
        if (!parsed) {
            ASSERT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << iteration << ": " << message;
            continue;
        }
        const Constants constants = {{0, {uint32_t(rng() % 4)}}, {1, {uint32_t(rng() % 4)}}};
        for (const bool optimize : {false, true}) {
            const Outcome run = specialize(s, constants, optimize);
            if (!run.ok) {
                continue;
            }
            const std::vector<uint32_t> out = wordsOf(run.output);
            ASSERT_GE(out.size(), 5u) << iteration;
            size_t at = 5;
            while (at < out.size() && (out[at] >> 16) != 0) {
                at += out[at] >> 16;
            }
            ASSERT_EQ(at, out.size()) << iteration << (optimize ? " folded" : "");
        }
    }
}

} // namespace spirv_specialize_test
