// The pole filter against a plain reference of the same arithmetic.
#include "asp_fixture.h"

#include <algorithm>
#include <array>
#include <random>

namespace rsp_test {
namespace asp_pole_test {

// The comments give the offsets from 0x5C0 that filter passes to SetBuffers.
constexpr uint32_t kIn = 0x800;  // offset 0x240
constexpr uint32_t kOut = 0x900; // offset 0x340
constexpr uint32_t kState = 0x80600000;
constexpr uint32_t kTable = 0x80620000;

using Row = std::array<int16_t, 8>;

// g4 is 4·g truncated to 16 unsigned bits; for -0x5000 it is 0xC000. Row c is b scaled by g4,
// keeping the product's upper half.
std::vector<int16_t> reference(const Row& a, const Row& b, int16_t g, int16_t p, int16_t q,
                               const std::vector<int16_t>& x) {
    const uint32_t g4 = static_cast<uint16_t>(4 * g);
    Row c;
    for (int i = 0; i < 8; i++) c[i] = static_cast<int16_t>((int64_t(b[i]) * g4) >> 16);
    std::vector<int16_t> out;
    for (size_t f = 0; f + 8 <= x.size(); f += 8) {
        for (int i = 0; i < 8; i++) {
            int64_t s = int64_t(a[i]) * p + int64_t(b[i]) * q + int64_t(g) * x[f + i];
            // Output i also takes the earlier inputs of its group of eight through c, with c[0]
            // weighting the nearest one.
            for (int j = 0; j < i; j++) s += int64_t(c[i - 1 - j]) * x[f + j];
            const int32_t wrapped = static_cast<int32_t>(static_cast<uint32_t>(s));
            // The accumulator wraps to 32 bits, is multiplied by 4, shifted down 16 bits, and then
            // saturated.
            out.push_back(static_cast<int16_t>(std::clamp<int64_t>((int64_t(wrapped) * 4) >> 16, -32768, 32767)));
        }
        // The last two outputs of a group become p and q for the next group.
        p = out[out.size() - 2];
        q = out[out.size() - 1];
    }
    return out;
}

class AspPole : public AspTest {
protected:
    void put_table(const Row& a, const Row& b) {
        for (int i = 0; i < 8; i++) {
            set_gs(kTable + 2 * i, a[i]);
            // The a row is stored first and the b row 16 bytes after it, matching load_table's
            // 32-byte transfer.
            set_gs(kTable + 16 + 2 * i, b[i]);
        }
    }
    std::vector<Command> filter(uint32_t flags, int16_t gain, uint32_t count) {
        return {set_buffers(kIn - 0x5C0, kOut - 0x5C0, count),
                cmd(AudioCommand::PoleFilter, flags, static_cast<uint16_t>(gain), kState & 0xFFFFFF)};
    }
    // The three-argument cmd puts the 32-byte size in the parameter and the table's RDRAM address
    // in w1.
    Command load_table() { return cmd(AudioCommand::LoadAdpcmTable, 32, kTable & 0xFFFFFF); }
};

TEST_F(AspPole, MatchesTheReferenceAndKeepsState) {
    std::mt19937 rng(99);
    Row a, b;
    for (auto& v : a) v = static_cast<int16_t>(int(rng() % 16384) - 8192);
    for (auto& v : b) v = static_cast<int16_t>(int(rng() % 16384) - 8192);
    put_table(a, b);
    std::vector<int16_t> x(24);
    for (auto& v : x) v = static_cast<int16_t>(rng());
    data_samples(kIn, x);
    // Without kInit, the filter takes p and q from state halfwords 2 and 3.
    const int16_t state[4] = {111, 222, -3000, 4000};
    for (int i = 0; i < 4; i++) set_gs(kState + 2 * i, state[i]);
    for (int16_t gain : {int16_t(0x1234), int16_t(-0x5000)}) {
        SCOPED_TRACE(gain);
        // Each run overwrites the state, so it is restored before each gain.
        for (int i = 0; i < 4; i++) set_gs(kState + 2 * i, state[i]);
        std::vector<Command> list = {load_table()};
        for (const Command& c : filter(0, gain, 48)) list.push_back(c);
        ASSERT_TRUE(run(list));
        const std::vector<int16_t> expect = reference(a, b, gain, state[2], state[3], x);
        for (uint32_t i = 0; i < 24; i++) ASSERT_EQ(sample(kOut + 2 * i), expect[i]) << i;
        // After 24 samples, the state holds the last four outputs.
        for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(gs(kState + 2 * i), expect[20 + i]) << i;
        const uint32_t g4 = static_cast<uint16_t>(4 * gain);
        for (uint32_t i = 0; i < 8; i++) {
            // The scaled b row is left at DMEM 0x4D0.
            EXPECT_EQ(sample(0x4D0 + 2 * i), static_cast<int16_t>((int64_t(b[i]) * g4) >> 16)) << "scaled row " << i;
        }
    }
}

TEST_F(AspPole, SecondRunUsesTheScaledRow) {
    Row a{}, b;
    for (int i = 0; i < 8; i++) b[i] = static_cast<int16_t>(0x1000 * (i + 1) - 0x3000);
    put_table(a, b);
    std::vector<int16_t> x(8);
    for (int i = 0; i < 8; i++) x[i] = static_cast<int16_t>(0x0800 * (i - 3));
    data_samples(kIn, x);
    const int16_t gain = 0x3000;
    std::vector<Command> list = {load_table()};
    // Both runs use kInit, so p and q start at zero. The second run scales the row that the first
    // run already left scaled, so c is scaled twice.
    for (const Command& c : filter(rsp::asp::flag::kInit, gain, 16)) list.push_back(c);
    for (const Command& c : filter(rsp::asp::flag::kInit, gain, 16)) list.push_back(c);
    ASSERT_TRUE(run(list));
    Row scaled;
    const uint32_t g4 = static_cast<uint16_t>(4 * gain);
    for (int i = 0; i < 8; i++) scaled[i] = static_cast<int16_t>((int64_t(b[i]) * g4) >> 16);
    // The a row is zero and p and q start at zero, so only x and the twice-scaled c affect the
    // output.
    const std::vector<int16_t> expect = reference(a, scaled, gain, 0, 0, x);
    for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(sample(kOut + 2 * i), expect[i]) << i;
}

TEST_F(AspPole, CountZeroDoesNothing) {
    put_table(Row{1, 2, 3, 4, 5, 6, 7, 8}, Row{9, 10, 11, 12, 13, 14, 15, 16});
    for (int i = 0; i < 4; i++) set_gs(kState + 2 * i, static_cast<int16_t>(0x4444));
    data_samples(kOut, std::vector<int16_t>(8, 0x5555));
    std::vector<Command> list = {load_table()};
    for (const Command& c : filter(0, 0x4000, 0)) list.push_back(c);
    ASSERT_TRUE(run(list));
    EXPECT_EQ(gs(kState + 6), 0x4444);
    EXPECT_EQ(sample(kOut), 0x5555);
    // A count of 0 leaves the state, the output and the loaded row at 0x4D0 as they were.
    EXPECT_EQ(sample(0x4D0), 9) << "the table is not scaled";
}

TEST_F(AspPole, ZeroTableCases) {
    // Gain 0x4000 passes the input through; gain 0 silences it. Count 17 makes two groups.
    std::vector<int16_t> x(24);
    for (int i = 0; i < 24; i++) x[i] = static_cast<int16_t>(1000 * i - 9000);
    for (int16_t gain : {int16_t(0x4000), int16_t(0)}) {
        SCOPED_TRACE(gain);
        put_table(Row{}, Row{});
        data_samples(kIn, x);
        data_samples(kOut, std::vector<int16_t>(24, 0x7777));
        std::vector<Command> list = {load_table()};
        for (const Command& c : filter(rsp::asp::flag::kInit, gain, 17)) list.push_back(c);
        ASSERT_TRUE(run(list));
        // With the table zeroed, each output is (0x4000 · x · 4) >> 16 = x for gain 0x4000, and 0
        // for gain 0. A count of 17 bytes rounds up to two groups of eight samples, so sample 16
        // keeps 0x7777.
        for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(sample(kOut + 2 * i), gain ? x[i] : 0) << i;
        EXPECT_EQ(sample(kOut + 32), 0x7777);
        // The state's four halfwords are the last four outputs of the second group, x[12] to
        // x[15].
        for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(gs(kState + 2 * i), gain ? x[12 + i] : 0) << i;
    }
}

} // namespace asp_pole_test
} // namespace rsp_test
