// The envelope mixer: multiplicative ramps that step once per group of eight samples and
// are held at their targets, the Mix rounding into four outputs, and the ramp carried
// across calls by the state.
#include "asp_fixture.h"

#include <algorithm>
#include <random>

namespace rsp_test {
namespace asp_envmixer_test {

// DMEM addresses of the input and the four outputs. setup subtracts 0x5C0 from each because buffer
// offsets count from 0x5C0.
constexpr uint32_t kIn = 0x600;
constexpr uint32_t kDry[2] = {0x700, 0x780};
constexpr uint32_t kWet[2] = {0x800, 0x880};
// RDRAM address of the mixer state. envmixer passes only its low 24 bits.
constexpr uint32_t kState = 0x80600000;

int16_t sat(int64_t v) {
    return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
}
// Rounded Q15 product: 0x4000 × 0x4000 gives (0x20000000 + 0x8000) >> 16 = 0x2000. -0x8000 ×
// -0x8000 reaches 0x8000 and saturates to 0x7FFF.
int16_t vmulf(int16_t a, int16_t b) {
    return sat((2LL * a * b + 0x8000) >> 16);
}
// Both products share a single rounding and a single saturation, the same formula the Mix tests
// check.
int16_t mixed(int16_t out, int16_t in, int16_t gain, int16_t weight) {
    return sat((2LL * out * weight + 0x8000 + 2LL * in * gain) >> 16);
}

// Start volume, target that the ramp is held at, and a 16.16 multiplier applied once per group of
// eight samples.
struct Side {
    uint16_t volume;
    int16_t target;
    uint32_t rate;
};

// The per-sample volumes of a side over n samples: one step of the rate per eight samples.
std::vector<int16_t> ramp(const Side& s, int n) {
    // Direction comes from the integer half of the rate. 0x00020000 rises, 0x00008000 and
    // 0x0000F400 fall, and 0x00010000 counts as rising, so it is held by min.
    const bool up = static_cast<int16_t>(s.rate >> 16) > 0;
    int64_t value = int64_t(s.volume) << 16;
    // The volume sits in the upper 16 bits of a signed 32-bit value, so a start volume of 0x8000
    // or more is negative.
    if (value > INT32_MAX) value -= int64_t(1) << 32;
    std::vector<int16_t> volumes;
    for (int i = 0; i < n; i++) {
        volumes.push_back(static_cast<int16_t>(value >> 16));
        // The step happens only after the eighth sample of each group, so samples 0 to 7 all use
        // the start volume.
        if (i % 8 != 7) continue;
        int64_t next = std::clamp<int64_t>((value * static_cast<int32_t>(s.rate)) >> 16, INT32_MIN, INT32_MAX);
        const int64_t target = int64_t(s.target) * 65536;
        // Left in the first test: 0x1000, 0x2000, 0x4000, then 0x8000 is held at 0x6000. Right:
        // 0x7000 halves to 0x0E00, then 0x0700 is held at 0x0800.
        value = up ? std::min(next, target) : std::max(next, target);
    }
    return volumes;
}

class AspEnvMixer : public AspTest {
protected:
    void SetUp() override {
        AspTest::SetUp();
        std::mt19937 rng(5);
        // Seed 5 fills the input and all four outputs with random samples, so each output differs
        // from what the mixer writes.
        for (auto& v : input) v = static_cast<int16_t>(rng());
        for (auto& buffer : outputs)
            for (auto& v : buffer) v = static_cast<int16_t>(rng());
        data_samples(kIn, input);
        for (int k = 0; k < 2; k++) {
            data_samples(kDry[k], outputs[k]);
            data_samples(kWet[k], outputs[2 + k]);
        }
    }

    std::vector<Command> setup(const Side& left, const Side& right, int16_t dry_gain, int16_t wet_gain,
                               uint32_t count) {
        // The second, auxiliary SetBuffers carries the dry right, wet left and wet right offsets
        // in its in, out and count fields. Each count is in bytes: 96 bytes make 48 samples.
        return {set_buffers(kIn - 0x5C0, kDry[0] - 0x5C0, count),
                set_buffers(kDry[1] - 0x5C0, kWet[0] - 0x5C0, kWet[1] - 0x5C0, rsp::asp::flag::kAux),
                cmd(AudioCommand::SetVolume, 0x06, left.volume, 0),
                cmd(AudioCommand::SetVolume, 0x04, right.volume, 0),
                cmd(AudioCommand::SetVolume, 0x02, uint16_t(left.target), left.rate),
                cmd(AudioCommand::SetVolume, 0x00, uint16_t(right.target), right.rate),
                cmd(AudioCommand::SetVolume, 0x08, uint16_t(dry_gain), uint16_t(wet_gain))};
    }
    static Command envmixer(uint32_t flags) { return cmd(AudioCommand::EnvelopeMixer, flags, 0, kState & 0xFFFFFF); }

    // Expected output buffer k (dry left, dry right, wet left, wet right) after n samples.
    std::vector<int16_t> expected(int k, const Side& left, const Side& right, int16_t dry_gain, int16_t wet_gain,
                                  int n) const {
        // Odd buffers (dry right and wet right) follow the right ramp; even buffers follow the
        // left ramp.
        const std::vector<int16_t> volumes = ramp(k % 2 ? right : left, n);
        std::vector<int16_t> out;
        for (int i = 0; i < n; i++) {
            const int16_t gain = vmulf(volumes[i], k < 2 ? dry_gain : wet_gain);
            // Each output keeps itself weighted by kMixWeight and adds the input scaled by the
            // ramped gain.
            out.push_back(mixed(outputs[k][i], input[i], gain, kMixWeight));
        }
        return out;
    }
    std::vector<int16_t> buffer(int k, int n) const {
        const uint32_t base = k < 2 ? kDry[k] : kWet[k - 2];
        std::vector<int16_t> out;
        for (int i = 0; i < n; i++) out.push_back(sample(base + 2 * uint32_t(i)));
        return out;
    }

    std::vector<int16_t> input = std::vector<int16_t>(48);
    std::vector<std::vector<int16_t>> outputs = std::vector<std::vector<int16_t>>(4, std::vector<int16_t>(48));
};

TEST_F(AspEnvMixer, RampsTowardsTheTargetsAndMixesIntoAllFourOutputs) {
    // The wet gain is negative, so the wet buffers subtract the input.
    const Side left{0x1000, 0x6000, 0x00020000};  // doubles per group, held at 0x6000
    const Side right{0x7000, 0x0800, 0x00008000}; // halves per group, held at 0x0800
    std::vector<Command> list = setup(left, right, 0x6000, -0x3000, 96);
    list.push_back(envmixer(rsp::asp::flag::kInit | rsp::asp::flag::kAux));
    ASSERT_TRUE(run(list));
    for (int k = 0; k < 4; k++) EXPECT_EQ(buffer(k, 48), expected(k, left, right, 0x6000, -0x3000, 48)) << k;
    const std::vector<int16_t> l = ramp(left, 48), r = ramp(right, 48);
    EXPECT_EQ(l.back(), 0x6000);
    EXPECT_EQ(r.back(), 0x0800);
    EXPECT_TRUE(std::is_sorted(l.begin(), l.end()));
    // The right ramp falls, so it is checked in reverse order.
    EXPECT_TRUE(std::is_sorted(r.rbegin(), r.rend()));
}

TEST_F(AspEnvMixer, RampStepsOncePerGroupOfEightSamples) {
    // sqrt(2) per group from 0x1000 reaches 0x4000 after four groups: at sample 32, not 4.
    const Side left{0x1000, 0x4000, 0x00016A0B};
    // A rate of exactly 0x10000 keeps the right side constant at 0x4000.
    const Side right{0x4000, 0x4000, 0x00010000};
    std::vector<Command> list = setup(left, right, 0x7FFF, 0x4000, 96);
    list.push_back(envmixer(rsp::asp::flag::kInit | rsp::asp::flag::kAux));
    ASSERT_TRUE(run(list));
    // Each listed value is 0x1000 times a power of sqrt(2), truncated. The fifth reaches the
    // target, and the sixth stays there.
    const int16_t group_volumes[6] = {0x1000, 0x16A0, 0x2000, 0x2D41, 0x4000, 0x4000};
    std::vector<int16_t> volumes;
    for (int16_t v : group_volumes) volumes.insert(volumes.end(), 8, v);
    EXPECT_EQ(ramp(left, 48), volumes);
    for (int k = 0; k < 4; k++) EXPECT_EQ(buffer(k, 48), expected(k, left, right, 0x7FFF, 0x4000, 48)) << k;
    // The state holds the volume the next group would use.
    EXPECT_EQ(gs(kState + 0x10), 0x4000);
}

TEST_F(AspEnvMixer, StateContinuesTheRampInTheNextCall) {
    // Neither side reaches its target within 32 samples, so the ramp is still moving where the
    // second call begins.
    const Side left{0x0400, 0x7FFF, 0x00010C00};
    const Side right{0x7F00, 0x0100, 0x0000F400};
    std::vector<Command> list = setup(left, right, 0x7FFF, 0x2000, 64);
    list.push_back(envmixer(rsp::asp::flag::kInit | rsp::asp::flag::kAux));
    ASSERT_TRUE(run(list));
    std::vector<std::vector<int16_t>> whole;
    for (int k = 0; k < 4; k++) whole.push_back(buffer(k, 32));

    // The same in two calls of 16 samples; the second without the start flag and with
    // different volume parameters, which it must ignore.
    list = setup(left, right, 0x7FFF, 0x2000, 32);
    list.push_back(envmixer(rsp::asp::flag::kInit | rsp::asp::flag::kAux));
    for (Command c : setup(Side{1, 2, 3}, Side{4, 5, 6}, 7, 8, 32)) {
        // Each SetBuffers is shifted 32 bytes (16 samples) into the buffers: the in offset in w0,
        // the out offset in w1's upper half, and for the auxiliary form also the wet right offset
        // in its count field. The plain form keeps its count of 32.
        if ((c.w0 >> 24) == uint32_t(AudioCommand::SetBuffers)) {
            c.w0 += 32;
            c.w1 += (32u << 16) + ((c.w0 >> 16) & rsp::asp::flag::kAux ? 32 : 0);
        }
        list.push_back(c);
    }
    list.push_back(envmixer(rsp::asp::flag::kAux));
    ASSERT_TRUE(run(list));
    for (int k = 0; k < 4; k++) EXPECT_EQ(buffer(k, 32), whole[k]) << k;
}

TEST_F(AspEnvMixer, ZeroGainsLeaveTheWeightedOutput) {
    // Rate 0x10000 with start and target both 0x7FFF keeps the volume at 0x7FFF. Zero gains then
    // make every input term zero.
    std::vector<Command> list = setup(Side{0x7FFF, 0x7FFF, 0x10000}, Side{0x7FFF, 0x7FFF, 0x10000}, 0, 0, 16);
    list.push_back(envmixer(rsp::asp::flag::kInit | rsp::asp::flag::kAux));
    ASSERT_TRUE(run(list));
    for (int k = 0; k < 4; k++) {
        // A count of 16 bytes is 8 samples per output.
        for (uint32_t i = 0; i < 8; i++) {
            EXPECT_EQ(buffer(k, 8)[i], sat((2LL * outputs[k][i] * kMixWeight + 0x8000) >> 16)) << k << " " << i;
        }
    }
}

TEST_F(AspEnvMixer, WithoutAuxiliaryFlagTheWetBuffersAreUntouched) {
    const Side side{0x4000, 0x4000, 0x10000};
    std::vector<Command> list = setup(side, side, 0x4000, 0x7FFF, 32);
    list.push_back(envmixer(rsp::asp::flag::kInit));
    ASSERT_TRUE(run(list));
    EXPECT_EQ(buffer(0, 16), expected(0, side, side, 0x4000, 0x7FFF, 16));
    EXPECT_EQ(buffer(1, 16), expected(1, side, side, 0x4000, 0x7FFF, 16));
    // All 48 samples are compared with SetUp's random contents.
    EXPECT_EQ(buffer(2, 48), outputs[2]);
    EXPECT_EQ(buffer(3, 48), outputs[3]);
    // The state went out: its last line holds the targets, rates and gains.
    EXPECT_EQ(static_cast<uint16_t>(gs(kState + 0x40)), 0x4000);
    // 0x0001 is the upper half of rate 0x10000.
    EXPECT_EQ(static_cast<uint16_t>(gs(kState + 0x42)), 0x0001);
    EXPECT_EQ(static_cast<uint16_t>(gs(kState + 0x4C)), 0x4000);
    EXPECT_EQ(static_cast<uint16_t>(gs(kState + 0x4E)), 0x7FFF);
}

} // namespace asp_envmixer_test
} // namespace rsp_test
