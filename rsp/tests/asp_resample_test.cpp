// The resampler against a plain four-tap resampler, with its state carried across calls.
#include "asp_fixture.h"

#include <algorithm>
#include <random>

namespace rsp_test {
namespace asp_resample_test {

constexpr uint32_t kIn = 0x800;  // offset 0x240; 24 bytes below it are free
constexpr uint32_t kOut = 0xA00; // offset 0x440
constexpr uint32_t kState = 0x80600000;
constexpr uint32_t kFilterRows = 64;

int16_t sat(int32_t v) {
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

class AspResample : public AspTest {
protected:
    void SetUp() override {
        AspTest::SetUp();
        // Constant lines of a resampler whose lane i sits at fraction + 2i * pitch (pitch in
        // 1/0x8000 steps), two bytes per sample and eight bytes per filter row; L70-LA0 pick
        // the sums of lanes i and i + 4 into their places.
        for (int i = 0; i < 8; i++) {
            data_h(0x040 + 2 * i, static_cast<uint16_t>(2 * i + 2));
            data_h(0x050 + 2 * i, 1);
            data_h(0x070 + 2 * i, (i & 3) == 0);
            data_h(0x080 + 2 * i, (i & 3) == 1);
            data_h(0x090 + 2 * i, (i & 3) == 2);
            data_h(0x0A0 + 2 * i, (i & 3) == 3);
        }
        data_h(0x060, 0);
        data_h(0x064, 2);
        data_h(0x068, 8);
        std::mt19937 rng(7);
        for (uint32_t row = 0; row < kFilterRows; row++) {
            for (uint32_t k = 0; k < 4; k++) {
                filter[row][k] = static_cast<int16_t>(int(rng() % 40000) - 20000);
                data_h(0x0C0 + 8 * row + 2 * k, static_cast<uint16_t>(filter[row][k]));
            }
        }
        stream.resize(400);
        for (auto& s : stream) s = static_cast<int16_t>(rng());
    }

    // Outputs of a plain resampler over `history` (4 samples) followed by `input`.
    std::vector<int16_t> reference(const std::vector<int16_t>& history, const std::vector<int16_t>& input,
                                   uint32_t fraction, uint32_t pitch, int outputs) const {
        std::vector<int16_t> window(history);
        window.insert(window.end(), input.begin(), input.end());
        std::vector<int16_t> out;
        for (int o = 0; o < outputs; o++) {
            const uint64_t pos = fraction + uint64_t(o) * 2 * pitch;
            const uint32_t base = static_cast<uint32_t>(pos >> 16);
            const uint32_t phase = static_cast<uint32_t>(((pos & 0xFFFF) * 64) >> 16);
            int16_t p[4];
            for (int k = 0; k < 4; k++) {
                p[k] = sat((2 * window[base + k] * filter[phase][k] + 0x8000) >> 16);
            }
            out.push_back(sat(sat(p[0] + p[1]) + sat(p[2] + p[3])));
        }
        return out;
    }

    bool resample(uint32_t flags, uint32_t pitch, int16_t count, const std::vector<int16_t>& input) {
        data_samples(kIn, input);
        return run({set_buffers(kIn - 0x5C0, kOut - 0x5C0, static_cast<uint16_t>(count)),
                    cmd(AudioCommand::Resample, flags, pitch, kState & 0xFFFFFF)});
    }
    std::vector<int16_t> output(int n) const {
        std::vector<int16_t> out;
        for (int i = 0; i < n; i++) out.push_back(sample(kOut + 2 * uint32_t(i)));
        return out;
    }
    std::vector<int16_t> from(size_t index, size_t n = 120) const {
        return std::vector<int16_t>(stream.begin() + long(index), stream.begin() + long(index + n));
    }

    int16_t filter[kFilterRows][4];
    std::vector<int16_t> stream;
};

TEST_F(AspResample, StartFromSilenceMatchesThePlainResampler) {
    for (uint32_t pitch : {0x8000u, 0x5555u, 0xC123u, 0x1000u}) {
        SCOPED_TRACE(pitch);
        ASSERT_TRUE(resample(rsp::asp::flag::kInit, pitch, 64, from(0)));
        EXPECT_EQ(output(32), reference({0, 0, 0, 0}, from(0), 0, pitch, 32));
    }
}

TEST_F(AspResample, BlockCounts) {
    for (int16_t count : {int16_t(0), int16_t(-5), int16_t(16), int16_t(17)}) {
        SCOPED_TRACE(count);
        for (uint32_t k = 0; k < 0x60; k += 2) data_h(kOut + k, 0xEEEE);
        ASSERT_TRUE(resample(rsp::asp::flag::kInit, 0x8000, count, from(0)));
        const uint32_t blocks = count > 16 ? 2 : 1;
        const std::vector<int16_t> expect = reference({0, 0, 0, 0}, from(0), 0, 0x8000, int(8 * blocks));
        EXPECT_EQ(output(int(8 * blocks)), expect);
        EXPECT_EQ(dh(kOut + 16 * blocks), 0xEEEEu);
    }
}

TEST_F(AspResample, StateContinuesTheStreamAcrossCalls) {
    // One call of 32 outputs equals two calls of 16, the second fed the stream from where
    // the first one's state says the next window starts.
    const uint32_t pitch = 0x6789;
    const std::vector<int16_t> history = {11, -22, 333, -4444};
    for (uint32_t i = 0; i < 4; i++) set_gs(kState + 2 * i, history[i]);
    vantor::mem_hu(rdram, kState + 8) = 0x1234; // fraction
    ASSERT_TRUE(resample(0, pitch, 64, from(0)));
    const std::vector<int16_t> whole = output(32);
    EXPECT_EQ(whole, reference(history, from(0), 0x1234, pitch, 32));

    for (uint32_t i = 0; i < 4; i++) set_gs(kState + 2 * i, history[i]);
    vantor::mem_hu(rdram, kState + 8) = 0x1234;
    vantor::mem_wu(rdram, kState + 12) = 0xA1B2C3D4;
    ASSERT_TRUE(resample(0, pitch, 32, from(0)));
    EXPECT_EQ(vantor::mem_wu(rdram, kState + 12), 0xA1B2C3D4u) << "bytes 12-15 travel unchanged";
    const uint64_t next = 0x1234 + uint64_t(16) * 2 * pitch;
    EXPECT_EQ(vantor::mem_hu(rdram, kState + 8), uint16_t(next));
    const size_t consumed = size_t(next >> 16) - 4; // input samples before the next window's end of history
    for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(gs(kState + 2 * i), stream[consumed + i - 0]) << i;
    ASSERT_TRUE(resample(0, pitch, 32, from(consumed + 4)));
    std::vector<int16_t> halves = output(16);
    EXPECT_EQ(halves, std::vector<int16_t>(whole.begin() + 16, whole.end()));
}

TEST_F(AspResample, CarriedInputContinuesTheStream) {
    // With flag 0x02 the sixteen carried bytes land below the new input and the window
    // starts inside them; the new input continues after the carried bytes.
    const uint32_t pitch = 0x9A3C;
    ASSERT_TRUE(resample(rsp::asp::flag::kInit, pitch, 64, from(0)));
    const std::vector<int16_t> whole = output(32);

    ASSERT_TRUE(resample(rsp::asp::flag::kInit, pitch, 32, from(0)));
    const uint64_t next = uint64_t(16) * 2 * pitch;
    const uint32_t end_byte = uint32_t(next >> 16) * 2; // E - in: the next window's first new sample
    const uint32_t r = end_byte & 15;
    EXPECT_EQ(vantor::mem_hu(rdram, kState + 10), r ? 16 - r : 0);
    for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(gs(kState + 16 + 2 * i), stream[(end_byte - r) / 2 + i]) << i;
    ASSERT_TRUE(resample(rsp::asp::flag::kLoop, pitch, 32, from((end_byte - r) / 2 + 8)));
    EXPECT_EQ(output(16), std::vector<int16_t>(whole.begin() + 16, whole.end()));
}

} // namespace asp_resample_test
} // namespace rsp_test
