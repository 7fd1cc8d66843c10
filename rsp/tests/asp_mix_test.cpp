// Mix and Interleave.
#include "asp_fixture.h"

#include <algorithm>

namespace rsp_test {
namespace asp_mix_test {

// What one output sample becomes: (2 out C + 0x8000 + 2 in g) >> 16, saturated.
int16_t mixed(int16_t out, int16_t in, int16_t gain, int16_t weight) {
    // With weight 0x7FFF and no input, out 0x4000 gives (0x3FFF8000 + 0x8000) >> 16 = 0x4000, so
    // the existing output is kept.
    const int64_t acc = 2LL * out * weight + 0x8000 + 2LL * in * gain;
    return static_cast<int16_t>(std::clamp<int64_t>(acc >> 16, -32768, 32767));
}

// Out at offset 0x000 and in at offset 0x080 are the values packed into Mix's w1 as (in << 16) |
// out.
constexpr uint32_t kOut = 0x5C0; // offset 0x000
constexpr uint32_t kIn = 0x640;  // offset 0x080

// The samples reach both int16 extremes so that every case hits saturation and sign handling.
const std::vector<int16_t> kOutSamples = {0,      1,       -1,     0x7FFF,  -0x8000, 0x4000, -0x4000, 1000,
                                          0x7FFF, -0x8000, 0x7FFF, -0x8000, 12345,   -12345, 0x2000,  -3};
const std::vector<int16_t> kInSamples = {0,       0x7FFF, -0x8000, 0x7FFF, -0x8000, 0x4000, 0x4000, -1000,
                                         -0x8000, 0x7FFF, 1,       -1,     23456,   23456,  0x6000, 7};

TEST_F(AspTest, MixTable) {
    struct Case {
        int16_t gain;
        int16_t weight;
    };
    // The cases include weight 0, which drops the existing output, and -0x8000 for both gain and
    // weight, which flips both terms.
    const Case cases[] = {{0, 0x7FFF},      {0x7FFF, 0x7FFF}, {-0x8000, 0x7FFF}, {0x4000, 0x7FFF},
                          {0x7FFF, 0x4000}, {0, 0},           {-0x8000, -0x8000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "gain " << c.gain << " weight " << c.weight);
        // Each case overwrites the weight constant that SetUp wrote into the data block.
        data_h(rsp::asp::layout::kMixWeight, static_cast<uint16_t>(c.weight));
        data_samples(kOut, kOutSamples);
        data_samples(kIn, kInSamples);
        ASSERT_TRUE(
            run({set_buffers(0, 0, 1), cmd(AudioCommand::Mix, static_cast<uint16_t>(c.gain), (0x080u << 16) | 0x000)}));
        for (uint32_t i = 0; i < 16; i++) {
            EXPECT_EQ(sample(kOut + 2 * i), mixed(kOutSamples[i], kInSamples[i], c.gain, c.weight)) << "sample " << i;
            // The input buffer is only read.
            EXPECT_EQ(sample(kIn + 2 * i), kInSamples[i]);
        }
    }
}

TEST_F(AspTest, MixSaturatesInsteadOfWrapping) {
    data_samples(kOut, std::vector<int16_t>(16, 0x7000));
    data_samples(kIn, std::vector<int16_t>(8, 0x7000));
    data_samples(kIn + 16, std::vector<int16_t>(8, -0x7000));
    data_samples(kOut + 16, std::vector<int16_t>(8, -0x7000));
    // For 0x7000 with gain and weight 0x7FFF, the sum is about 0xDFFE after the shift. That
    // exceeds 0x7FFF and clamps, where a 16-bit wrap would turn negative.
    ASSERT_TRUE(run({set_buffers(0, 0, 32), cmd(AudioCommand::Mix, 0x7FFF, (0x080u << 16) | 0x000)}));
    for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(sample(kOut + 2 * i), 0x7FFF) << i;
    for (uint32_t i = 8; i < 16; i++) EXPECT_EQ(sample(kOut + 2 * i), -0x8000) << i;
}

TEST_F(AspTest, MixCountsRoundUpTo32Bytes) {
    for (uint32_t count : {0u, 1u, 32u, 33u}) {
        SCOPED_TRACE(count);
        data_samples(kOut, std::vector<int16_t>(48, 100));
        data_samples(kIn, std::vector<int16_t>(48, 0x4000));
        ASSERT_TRUE(run({set_buffers(0, 0, count), cmd(AudioCommand::Mix, 0x7FFF, (0x080u << 16) | 0x000)}));
        // Counts 0, 1, 32 and 33 give 0, 16, 16 and 32 changed samples.
        const uint32_t changed = 16 * ((count + 31) / 32);
        const int16_t expect = mixed(100, 0x4000, 0x7FFF, kMixWeight);
        for (uint32_t i = 0; i < 48; i++) {
            EXPECT_EQ(sample(kOut + 2 * i), i < changed ? expect : 100) << i;
        }
    }
}

TEST_F(AspTest, MixOnUnalignedBuffersTouchesOnlyToTheLineEnds) {
    // Output at 0x5C8: each group loads and stores only the 8 bytes up to its line's end.
    data_samples(kOut, std::vector<int16_t>(32, 100));
    data_samples(kIn, std::vector<int16_t>(32, 0x4000));
    ASSERT_TRUE(run({set_buffers(0, 0, 32), cmd(AudioCommand::Mix, 0x7FFF, (0x080u << 16) | 0x008)}));
    const int16_t expect = mixed(100, 0x4000, 0x7FFF, kMixWeight);
    for (uint32_t i = 0; i < 24; i++) {
        const uint32_t addr = kOut + 2 * i;
        // Two 32-byte groups start at 0x5C8 and 0x5D8. Each writes up to its 16-byte line end, so
        // 0x5D0–0x5D7 and everything from 0x5E0 keep 100.
        const bool written = (addr >= 0x5C8 && addr < 0x5D0) || (addr >= 0x5D8 && addr < 0x5E0);
        EXPECT_EQ(sample(addr), written ? expect : 100) << std::hex << addr;
    }
}

TEST_F(AspTest, InterleaveOrder) {
    std::vector<int16_t> left, right;
    for (int i = 1; i <= 16; i++) {
        left.push_back(static_cast<int16_t>(i));
        right.push_back(static_cast<int16_t>(-i));
    }
    data_samples(0x600, left);
    data_samples(0x640, right);
    // The left source is at offset 0x040 (0x600) and the right at 0x080 (0x640). The destination
    // is offset 0x100, which is 0x6C0.
    ASSERT_TRUE(run({set_buffers(0, 0x100, 32), cmd(AudioCommand::Interleave, 0, (0x040u << 16) | 0x080)}));
    for (uint32_t i = 0; i < 16; i++) {
        EXPECT_EQ(sample(0x6C0 + 4 * i), int16_t(i + 1)) << i;
        EXPECT_EQ(sample(0x6C0 + 4 * i + 2), -int16_t(i + 1)) << i;
    }
}

TEST_F(AspTest, InterleaveWritesWholeGroups) {
    for (uint32_t count : {0u, 16u, 17u}) {
        SCOPED_TRACE(count);
        data_samples(0x600, std::vector<int16_t>(16, 5));
        data_samples(0x640, std::vector<int16_t>(16, 6));
        for (uint32_t k = 0; k < 0x50; k += 2) data_h(0x6C0 + k, 0xEEEE);
        // An unaligned destination gets all 32 bytes of each group.
        ASSERT_TRUE(run({set_buffers(0, 0x103, count), cmd(AudioCommand::Interleave, 0, (0x040u << 16) | 0x080)}));
        // Each started 16 bytes of count writes 32 bytes: counts 0, 16 and 17 write 0, 32 and 64
        // bytes.
        const uint32_t written = 32 * ((count + 15) / 16);
        EXPECT_EQ(db(0x6C2), 0xEE);
        for (uint32_t k = 0; k < written; k++) {
            const uint32_t sample_byte = k & 3;
            // Samples are big-endian, so the value 5 or 6 sits in each sample's second byte, and
            // the first byte is 0.
            const uint8_t expect = sample_byte == 1 ? 5 : sample_byte == 3 ? 6 : 0;
            ASSERT_EQ(db(0x6C3 + k), expect) << k;
        }
        EXPECT_EQ(db(0x6C3 + written), 0xEE);
    }
}

} // namespace asp_mix_test
} // namespace rsp_test
