// Parsing SPIR-V modules into the specialiser: header checks, the indexes, the graph and the
// evaluation order, on spirv-as fixtures and on the renderer's own specialisable modules.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kova/descriptor_sets.h"
#include "kova/raster_pipelines.h"
#include "branch.spv.h"
#include "levels.spv.h"
#include "phi_cycle.spv.h"
#include "spec_ids.spv.h"
#include "sparse_ids.spv.h"
#include "spec_true.spv.h"
#include "wide_switch.spv.h"
#include "spirv_specializer.h"

namespace spirv_parse_test {

template <size_t N> std::vector<uint32_t> module(const uint32_t (&words)[N]) {
    return std::vector<uint32_t>(words, words + N);
}

struct Result {
    bool ok;
    std::string message;
};

Result parse(SpirvSpecializer& s, const std::vector<uint32_t>& words, uint64_t byteSize) {
    testing::internal::CaptureStderr();
    const bool ok = s.parse(words.data(), byteSize);
    return {ok, testing::internal::GetCapturedStderr()};
}

Result parse(SpirvSpecializer& s, const std::vector<uint32_t>& words) {
    return parse(s, words, words.size() * 4);
}

// The module with its first instruction of this opcode cut to its first `words` words.
std::vector<uint32_t> shortened(std::vector<uint32_t> words, uint32_t opcode, uint32_t kept) {
    for (size_t i = 5; i < words.size(); i += words[i] >> 16) {
        if ((words[i] & 0xFFFFu) == opcode) {
            const uint32_t length = words[i] >> 16;
            words.erase(words.begin() + std::ptrdiff_t(i + kept), words.begin() + std::ptrdiff_t(i + length));
            words[i] = (kept << 16) | opcode;
            return words;
        }
    }
    ADD_FAILURE() << "no opcode " << opcode;
    return words;
}

// Index of the first instruction with this opcode.
uint32_t firstOf(const SpirvSpecializer& s, uint32_t opcode) {
    for (uint32_t i = 0; i < s.instructions.size(); i++) {
        if ((s.words[s.instructions[i].wordIndex] & 0xFFFFu) == opcode) {
            return i;
        }
    }
    return SpirvSpecializer::None;
}

TEST(SpirvParse, HeaderChecks) {
    const std::vector<uint32_t> header = {0x07230203u, 0x10000u, 0, 1, 0};
    std::vector<uint32_t> newest = header;
    newest[1] = 0x10600u;
    std::vector<uint32_t> tooNew = header;
    tooNew[1] = 0x10601u;
    std::vector<uint32_t> swapped = header;
    swapped[0] = 0x03022307u;
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        uint64_t bytes;
        bool ok;
        const char* message;
    } cases[] = {
        {"header alone", header, 20, true, ""},
        {"19 bytes", header, 19, false, "Not enough words in SPIR-V.\n"},
        {"version 1.6", newest, 20, true, ""},
        {"version above 1.6", tooNew, 20, false,
         "SPIR-V Version is too new for the library. Max version for the library is 0x10600.\n"},
        {"other byte order", swapped, 20, false, "Invalid SPIR-V Magic Number on header.\n"},
    };
    for (const Case& c : cases) {
        SpirvSpecializer s;
        const Result r = parse(s, c.words, c.bytes);
        EXPECT_EQ(r.ok, c.ok) << c.name;
        EXPECT_EQ(r.message, c.message) << c.name;
        if (c.ok) {
            EXPECT_TRUE(s.instructions.empty()) << c.name;
        }
    }
}

TEST(SpirvParse, SpecIdsNamesAndTheSwitchConstant) {
    SpirvSpecializer s;
    const std::vector<uint32_t> words = module(spec_idsSPIRV);
    const Result r = parse(s, words);
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_EQ(s.specConstants.size(), 5u);
    for (uint32_t id : {2u, 3u}) {
        EXPECT_EQ(s.specConstants[id].constantInstruction, SpirvSpecializer::None);
        EXPECT_EQ(s.specConstants[id].decorationInstruction, SpirvSpecializer::None);
    }
    // SpecId 4 is decorated before its constant.
    const SpirvSpecializer::SpecConstantRef four = s.specConstants[4];
    ASSERT_NE(four.constantInstruction, SpirvSpecializer::None);
    EXPECT_LT(four.decorationInstruction, four.constantInstruction);
    EXPECT_EQ(s.words[s.instructions[four.constantInstruction].wordIndex] & 0xFFFFu, 50u); // OpSpecConstant
    EXPECT_EQ(s.decorations.size(), 3u);
    // The only integer OpConstant is 64 bits wide and still serves the switches.
    const uint32_t constant = firstOf(s, 43);
    ASSERT_NE(constant, SpirvSpecializer::None);
    EXPECT_EQ(s.switchConstantId, s.words[s.instructions[constant].wordIndex + 2]);
    // OpName neither keeps what it names alive nor depends on it.
    const uint32_t name = firstOf(s, 5);
    ASSERT_NE(name, SpirvSpecializer::None);
    EXPECT_EQ(s.inDegrees[name], 0u);
    EXPECT_EQ(s.outDegrees[name], 0u);
    EXPECT_EQ(s.evaluationOrder.size(), s.instructions.size());
}

TEST(SpirvParse, EqualLevelsKeepModuleOrder) {
    SpirvSpecializer s;
    // The specialiser borrows the words: they outlive it.
    const std::vector<uint32_t> words = module(levelsSPIRV);
    const Result r = parse(s, words);
    ASSERT_TRUE(r.ok) << r.message;
    std::vector<uint32_t> position(s.instructions.size());
    for (uint32_t k = 0; k < s.evaluationOrder.size(); k++) {
        position[s.evaluationOrder[k]] = k;
    }
    const uint32_t a = firstOf(s, 43);
    const uint32_t add = firstOf(s, 128);
    // %a and %b (the next instruction) share a level: module order; the addition follows both.
    EXPECT_EQ(position[a] + 1, position[a + 1]);
    EXPECT_GT(position[add], position[a + 1]);
    // Levels never decrease along the order, and every edge goes forward.
    for (uint32_t source = 0; source < s.instructions.size(); source++) {
        for (uint32_t e = s.instructions[source].firstEdge; e != SpirvSpecializer::None; e = s.edges[e].nextEdge) {
            EXPECT_LT(position[source], position[s.edges[e].targetInstruction]);
        }
    }
}

// Ids may be sparse: the bound is an upper limit, not a count. The fixture (ids 500, 700,
// 900 and 1000 in 29 words) passes spirv-val when it is built.
TEST(SpirvParse, SparseIdsUpToTheLimit) {
    const std::vector<uint32_t> sparse = module(sparse_idsSPIRV);
    ASSERT_EQ(sparse[3], 1001u);
    ASSERT_LT(sparse.size(), 32u);
    std::vector<uint32_t> atLimit = sparse;
    atLimit[3] = 0x3FFFFFu;
    for (const std::vector<uint32_t>& words : {sparse, atLimit}) {
        SpirvSpecializer s;
        const Result r = parse(s, words);
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.message, "");
        ASSERT_EQ(s.resultInstructions.size(), words[3]);
        // Void, function type, function and label: the first four instructions after the
        // capability, memory model and entry point.
        const uint32_t ids[] = {500, 700, 900, 1000};
        for (uint32_t k = 0; k < 4; k++) {
            EXPECT_EQ(s.resultInstructions[ids[k]], 3 + k) << ids[k];
        }
        EXPECT_EQ(s.resultInstructions[501], SpirvSpecializer::None);
        EXPECT_EQ(s.evaluationOrder.size(), s.instructions.size());
        // The instruction list is reserved for what the words can hold, not for the bound.
        EXPECT_LT(s.instructions.capacity(), words.size());
    }
}

TEST(SpirvParse, RefusedModules) {
    const std::vector<uint32_t> good = module(levelsSPIRV);
    // The first instruction after the header, and the OpEntryPoint (word count 4 + name).
    const uint32_t first = 5;
    uint32_t entryPoint = first;
    while ((good[entryPoint] & 0xFFFFu) != 15) {
        entryPoint += good[entryPoint] >> 16;
    }
    std::vector<uint32_t> zeroLength = good;
    zeroLength[first] &= 0xFFFFu;
    std::vector<uint32_t> pastEnd = good;
    pastEnd.back() = (pastEnd.back() & 0xFFFFu) | (5u << 16);
    std::vector<uint32_t> unterminated = good;
    // "main" fills one word and its nul a second: drop the nul word by filling it.
    unterminated[entryPoint + 4] = 0x41414141u;
    std::vector<uint32_t> hugeSpecId = module(spec_idsSPIRV);
    for (size_t i = 5; i < hugeSpecId.size(); i += hugeSpecId[i] >> 16) {
        if ((hugeSpecId[i] & 0xFFFFu) == 71 && hugeSpecId[i + 2] == 1) {
            hugeSpecId[i + 3] = 0xFFFFFFF0u;
            break;
        }
    }
    // A one-word instruction of opcode 0xFFFF after the header.
    std::vector<uint32_t> unknownOpcode = {0x07230203u, 0x10000u, 0, 1, 0, (1u << 16) | 0xFFFFu};
    // An id bound near 2^31 in a module of eight words.
    std::vector<uint32_t> hugeBound = {0x07230203u, 0x10000u, 0, 0x7FFFFFF0u, 0, (3u << 16) | 71u, 1u, 0};
    // A valid module whose bound is one above SPIR-V's limit.
    std::vector<uint32_t> boundPastLimit = module(sparse_idsSPIRV);
    boundPastLimit[3] = 0x400000u;
    // Branches and decorations shorter than the operands a fold reads.
    const auto tooShort = [](std::vector<uint32_t> words, uint32_t opcode) {
        uint32_t at = 5;
        while ((words[at] & 0xFFFFu) != opcode) {
            at += words[at] >> 16;
        }
        return "SPIR-V Parsing error. Instruction at word " + std::to_string(at) + " is too short for its operands.\n";
    };
    const std::vector<uint32_t> branch = module(branchSPIRV), switches = module(spec_idsSPIRV);
    const std::vector<uint32_t> conditionAlone = shortened(branch, 250, 2);
    const std::vector<uint32_t> selectorAlone = shortened(switches, 251, 2);
    const std::vector<uint32_t> noTarget = shortened(branch, 71, 1);
    const std::vector<uint32_t> mergeAlone = shortened(branch, 247, 1);
    const std::string conditionText = tooShort(conditionAlone, 250), selectorText = tooShort(selectorAlone, 251),
                      noTargetText = tooShort(noTarget, 71), mergeText = tooShort(mergeAlone, 247);
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        const char* message;
    } cases[] = {
        {"instruction of no words", zeroLength, "SPIR-V Parsing error. Instruction of no words at word 5.\n"},
        {"instruction past the end", pastEnd, nullptr},
        {"entry point name without nul", unterminated, nullptr},
        {"SpecId near 2^32", hugeSpecId, "SPIR-V Parsing error. SpecId 4294967280 is above 65535.\n"},
        {"phi fed from itself", module(phi_cycleSPIRV),
         "Sorting shader failed, possibly due to a cyclic dependency in the instruction graph (possibly from loop "
         "operations).\n"},
        {"boolean specialisation constant", module(spec_trueSPIRV), "OpSpecConstantTrue is not supported yet.\n"},
        {"opcode the grammar does not know", unknownOpcode, "Unknown is not supported yet.\n"},
        {"switch on a 64-bit selector", module(wide_switchSPIRV),
         "SPIR-V Parsing error. OpSwitch on a selector wider than 32 bits is not supported.\n"},
        {"id bound near 2^31", hugeBound, "SPIR-V Parsing error. Id bound 2147483632 is above the limit of 4194303.\n"},
        {"id bound past the limit", boundPastLimit,
         "SPIR-V Parsing error. Id bound 4194304 is above the limit of 4194303.\n"},
        {"conditional branch without its labels", conditionAlone, conditionText.c_str()},
        {"switch without its default", selectorAlone, selectorText.c_str()},
        {"decoration naming no target", noTarget, noTargetText.c_str()},
        {"selection merge without its block", mergeAlone, mergeText.c_str()},
    };
    for (const Case& c : cases) {
        SpirvSpecializer s;
        const Result r = parse(s, c.words);
        EXPECT_FALSE(r.ok) << c.name;
        if (c.message != nullptr) {
            EXPECT_EQ(r.message, c.message) << c.name;
        } else {
            // One line.
            EXPECT_EQ(std::count(r.message.begin(), r.message.end(), '\n'), 1) << c.name << ": " << r.message;
        }
    }
}

TEST(SpirvParse, SpecializableRasterModulesParse) {
    for (uint32_t count : {Kova::TextureDescriptorSet::BoundedTextures, Kova::TextureDescriptorSet::MaxTextures}) {
        for (uint32_t slot : {0u, 1u, 2u, 3u, 8u, 9u}) {
            const Kova::RasterShaderCode code = Kova::specializableRasterModule(slot, count);
            SpirvSpecializer s;
            testing::internal::CaptureStderr();
            const bool ok = s.parse(static_cast<const uint32_t*>(code.code), code.size);
            const std::string message = testing::internal::GetCapturedStderr();
            EXPECT_TRUE(ok) << slot << ": " << message;
            // The description words: SpecIds 0, 1 and 4 everywhere, 2 and 3 in the pixel stage.
            ASSERT_EQ(s.specConstants.size(), 5u) << slot;
            for (uint32_t id = 0; id < 5; id++) {
                const bool declared = id == 0 || id == 1 || id == 4 || slot >= 2;
                EXPECT_EQ(s.specConstants[id].constantInstruction != SpirvSpecializer::None, declared) << slot;
            }
        }
    }
}

} // namespace spirv_parse_test
