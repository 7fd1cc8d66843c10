// Resampler, buses and the save filter, with stand-in source filters that record pulls.
#include "audio_fixture.h"

#include <cfenv>
#include <limits>
#include <utility>

namespace audio_test {
namespace {

// The filter, the bus source array and the buffer live at fixed addresses, and each test rebuilds
// what it uses there.
class BusTest : public AudioTest {
protected:
    static constexpr uint32_t kFilter = 0x80500200;
    static constexpr uint32_t kArray = 0x80500300;
    static constexpr uint32_t kBuffer = 0x80500800;

    void SetUp() override {
        AudioTest::SetUp();
        // The default configuration writes the heap record that make_resampler hands to the
        // resampler's initializer.
        audio_testing::write_synth_config(rdram, {});
        sources = std::make_unique<StandInSources>(rdram);
        // The buffer holds a halfword address, 0x4C0, which the resampler test checks the pull
        // left in place.
        h(kBuffer) = 0x4C0;
    }
    static uint32_t source(uint32_t i) { return StandInSources::filter(i); }

    uint32_t make_resampler(float ratio) {
        call(func_8003C9F4, {kFilter, audio_testing::kHeapRecord});
        call(func_8003EB1C, {kFilter, param::kSetSource, source(0)});
        call(func_8003EB1C, {kFilter, param::kSetPitch, std::bit_cast<uint32_t>(ratio)});
        return kFilter;
    }
    // The command carries the state's address with its top three bits cleared, so the expectation
    // masks the same way.
    uint32_t state_address() { return w(kFilter + resampler::kState) & 0x1FFFFFFF; }

    std::unique_ptr<StandInSources> sources;
};

TEST_F(BusTest, ResamplerAsksItsSourceForRatioTimesCountSamples) {
    struct Case {
        float ratio;
        int32_t count;
        int32_t asked;
        uint32_t increment;
        float delta_after;
    };
    // The increment is the ratio x 32768, truncated: 1.5 gives 49152 and 0.7 gives 22937. The
    // source is asked for the integer part of count x increment / 32768. For example, 160 x
    // 0.69998 = 111.997 gives 111, and the 0.997 left over stays in the delta. A ratio of 3.0 is
    // first limited to 1.99996, whose 65534.69 truncates to 65534.
    const Case cases[] = {
        {1.5f, 160, 240, 49152, 0.0f},
        {0.7f, 160, 111, 22937, 160.0f * (22937.0f / 32768.0f) - 111.0f},
        {1.0f, 160, 160, 32768 & 0xFFFF, 0.0f},
        {3.0f, 160, 319, 65534, 160.0f * (65534.0f / 32768.0f) - 319.0f}, // limited to 1.99996
    };
    for (const Case& c : cases) {
        sources->pulls.clear();
        // Each case rebuilds the resampler at the same address, so no fraction carries over from
        // the previous case.
        make_resampler(c.ratio);
        const uint32_t end = pull(func_8003E930, kFilter, kBuffer, c.count, 777);
        ASSERT_EQ(sources->pulls.size(), 1u);
        EXPECT_EQ(sources->pulls[0].count, c.asked) << c.ratio;
        EXPECT_EQ(sources->pulls[0].time, 777);
        EXPECT_EQ(commands(end), (std::vector<Cmd>{marker(0, uint32_t(c.asked)),
                                                   {0x08000140, 0x04C00140},
                                                   {0x05010000 | c.increment, state_address()}}))
            << c.ratio;
        EXPECT_FLOAT_EQ(f(kFilter + resampler::kDelta), c.delta_after) << c.ratio;
        EXPECT_EQ(sw(kFilter + resampler::kFirst), 0);
        EXPECT_EQ(h(kBuffer), 0x4C0) << "the caller's buffer is not moved";
    }
    // After the last case, the stored ratio is the quantized 65534 / 32768 rather than 1.99996
    // itself.
    EXPECT_EQ(f(kFilter + resampler::kRatio), 65534.0f / 32768.0f);
}

// A ratio that is not a number truncates to 0x7FFFFFFF, which converts back to a float in
// the rounding mode of the moment, as on the console: 2^31 to nearest, 2^31 - 128 down.
TEST_F(BusTest, ResamplerConvertsAnInvalidRatioInTheCurrentRoundingMode) {
    // Each rounding mode is set only around the pull and restored to nearest at once, so the
    // expectation and later tests run in the default mode.
    for (const auto& [mode, increment] : {std::pair{FE_TONEAREST, 0xFFFFu}, std::pair{FE_DOWNWARD, 0xFF80u}}) {
        make_resampler(std::numeric_limits<float>::quiet_NaN());
        std::fesetround(mode);
        const uint32_t end = pull(func_8003E930, kFilter, kBuffer, 1);
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(commands(end).back().w0, 0x05010000u | increment) << mode;
    }
}

TEST_F(BusTest, ResamplerCarriesItsFractionIntoTheNextPull) {
    make_resampler(0.7f);
    // The first pull leaves 0.997 in the delta. Adding the second pull's 111.997 gives 112.99, so
    // the source is asked for 112.
    pull(func_8003E930, kFilter, kBuffer, 160);
    const uint32_t end = pull(func_8003E930, kFilter, kBuffer, 160);
    EXPECT_EQ(sources->pulls[1].count, 112) << "111.997 + 111.997";
    EXPECT_EQ(commands(end).back().w0, 0x05000000u | 22937) << "the first flag is cleared";
}

TEST_F(BusTest, UnityResamplerOnlyMoves) {
    make_resampler(1.3f);
    // In unity mode the expected list has no resampling command, and the source is asked for
    // exactly the requested count.
    call(func_8003EB1C, {kFilter, param::kSetUnity, 0});
    const uint32_t end = pull(func_8003E930, kFilter, kBuffer, 100);
    EXPECT_EQ(sources->pulls[0].count, 100);
    EXPECT_EQ(commands(end), (std::vector<Cmd>{marker(0, 100), {0x0A000140, 0x04C000C8}}));
    // A pull of 0 samples is expected to write no command and to return the list start.
    EXPECT_EQ(pull(func_8003E930, kFilter, kBuffer, 0), kCmdList) << "a pull of nothing";
}

TEST_F(BusTest, ResamplerParametersReachTheSource) {
    make_resampler(1.0f);
    // The motion field is set beforehand so the test can see that the parameter calls below clear
    // it.
    sw(kFilter + resampler::kMotion) = 1;
    // Start and reset are expected to reach the source with value 0 in place of 123 and 456. The
    // wave table value and id 0 reach it as given.
    call(func_8003EB1C, {kFilter, param::kStart, 123});
    call(func_8003EB1C, {kFilter, param::kReset, 456});
    call(func_8003EB1C, {kFilter, param::kSetWaveTable, 0x80123456});
    call(func_8003EB1C, {kFilter, 0, 99});
    ASSERT_EQ(sources->params.size(), 4u);
    EXPECT_EQ(sources->params[0].id, param::kStart);
    EXPECT_EQ(sources->params[0].value, 0u);
    EXPECT_EQ(sources->params[1].id, param::kReset);
    EXPECT_EQ(sources->params[1].value, 0u);
    EXPECT_EQ(sources->params[2].value, 0x80123456u);
    EXPECT_EQ(sources->params[3].id, 0);
    EXPECT_EQ(sw(kFilter + resampler::kMotion), 0);
    EXPECT_EQ(sw(kFilter + resampler::kFirst), 1);
}

TEST_F(BusTest, MainBusClearsThenMixesTheAuxBuffersAfterEverySource) {
    // Builds a main bus over an array of 4 source slots; each added source raises the count
    // checked below.
    call(func_8003CADC, {kFilter, kArray, 4});
    call(func_8003E900, {kFilter, param::kAddSource, source(0)});
    call(func_8003E900, {kFilter, param::kAddSource, source(1)});
    EXPECT_EQ(sw(kFilter + bus::kCount), 2);
    const uint32_t end = pull(func_8003E7C0, kFilter, kBuffer, 160);
    // The two clears come first, and the same three commands follow each source's marker, so they
    // repeat once per source.
    const std::vector<Cmd> after = {{0x08000000, 0x00000140}, {0x0C007FFF, 0x06C00440}, {0x0C007FFF, 0x08000580}};
    std::vector<Cmd> expected = {{0x02000440, 320}, {0x02000580, 320}, marker(0, 160)};
    expected.insert(expected.end(), after.begin(), after.end());
    expected.push_back(marker(1, 160));
    expected.insert(expected.end(), after.begin(), after.end());
    EXPECT_EQ(commands(end), expected);
}

TEST_F(BusTest, AuxBusClearsItsBuffersAndPullsEverySource) {
    // Builds an aux bus over 4 slots; its filter type is expected to be 6.
    call(func_8003CA80, {kFilter, kArray, 4});
    EXPECT_EQ(sw(kFilter + filter::kType), 6);
    for (uint32_t i = 0; i < 3; i++) call(func_8003D76C, {kFilter, param::kAddSource, source(i)});
    call(func_8003D76C, {kFilter, param::kSetSource, source(3)}); // ignored
    // 64 samples give the 128-byte clears, and only the three added sources are pulled, in the
    // order they were added.
    const uint32_t end = pull(func_8003D690, kFilter, kBuffer, 64);
    EXPECT_EQ(commands(end),
              (std::vector<Cmd>{{0x020006C0, 128}, {0x02000800, 128}, marker(0, 64), marker(1, 64), marker(2, 64)}));
}

TEST_F(BusTest, SaveFilterInterleavesIntoTheOutputAddress) {
    // Builds the save filter, which takes one source and an output address. The output address
    // reappears as the last command's second word.
    call(func_8003CB38, {kFilter});
    call(func_8003F828, {kFilter, param::kSetSource, source(2)});
    call(func_8003F828, {kFilter, param::kSetOutput, 0x00234560});
    const uint32_t end = pull(func_8003F780, kFilter, kBuffer, 160);
    EXPECT_EQ(commands(end), (std::vector<Cmd>{marker(2, 160),
                                               {0x08000000, 0x00000140},
                                               {0x0D000000, 0x04400580},
                                               {0x08000000, 0x00000280},
                                               {0x06000000, 0x00234560}}));
}

} // namespace
} // namespace audio_test
