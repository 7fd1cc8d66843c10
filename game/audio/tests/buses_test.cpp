// Resampler, buses and the save filter, with stand-in source filters that record pulls.
#include "audio_fixture.h"

#include <test_support/fake_function.h>

namespace audio_test {
namespace {

using test_support::FakeFunction;

class BusTest : public AudioTest {
protected:
    static constexpr uint32_t kSourcePull = 0x80000500;
    static constexpr uint32_t kSourceSet = 0x80000510;
    static constexpr uint32_t kSources = 0x80500000; // source filters, 0x20 apart
    static constexpr uint32_t kFilter = 0x80500200;
    static constexpr uint32_t kArray = 0x80500300;
    static constexpr uint32_t kBuffer = 0x80500800;

    struct Pull {
        uint32_t filter;
        int32_t count;
        int32_t time;
    };
    struct Param {
        uint32_t filter;
        int32_t id;
        uint32_t value;
    };

    void SetUp() override {
        AudioTest::SetUp();
        audio_testing::write_synth_config(rdram, {});
        source_pull = std::make_unique<FakeFunction>(kSourcePull, [this](uint8_t* mem, MipsContext* c) {
            const uint32_t filt = game::reg32(c, 4);
            const int32_t count = game::reg32s(c, 6);
            pulls.push_back({filt, count, game::reg32s(c, 7)});
            const uint32_t cmd = vantor::mem_wu(mem, game::sp_of(c) + 0x10);
            vantor::mem_wu(mem, cmd) = 0xEE000000u | uint32_t(count);
            vantor::mem_wu(mem, cmd + 4) = filt;
            game::set_reg32(c, 2, cmd + 8);
        });
        source_set = std::make_unique<FakeFunction>(kSourceSet, [this](uint8_t*, MipsContext* c) {
            params.push_back({game::reg32(c, 4), game::reg32s(c, 5), game::reg32(c, 6)});
        });
        for (uint32_t i = 0; i < 4; i++) {
            w(source(i) + filter::kPull) = kSourcePull;
            w(source(i) + filter::kSetParam) = kSourceSet;
        }
        h(kBuffer) = 0x4C0;
    }
    static uint32_t source(uint32_t i) { return kSources + 0x20 * i; }
    static Cmd marker(uint32_t i, uint32_t count) { return {0xEE000000u | count, source(i)}; }

    uint32_t make_resampler(float ratio) {
        call(func_8003C9F4, {kFilter, audio_testing::kHeapRecord});
        call(func_8003EB1C, {kFilter, param::kSetSource, source(0)});
        call(func_8003EB1C, {kFilter, param::kSetPitch, std::bit_cast<uint32_t>(ratio)});
        return kFilter;
    }
    uint32_t state_address() { return w(kFilter + resampler::kState) & 0x1FFFFFFF; }

    std::unique_ptr<FakeFunction> source_pull, source_set;
    std::vector<Pull> pulls;
    std::vector<Param> params;
};

TEST_F(BusTest, ResamplerAsksItsSourceForRatioTimesCountSamples) {
    struct Case {
        float ratio;
        int32_t count;
        int32_t asked;
        uint32_t increment;
        float delta_after;
    };
    const Case cases[] = {
        {1.5f, 160, 240, 49152, 0.0f},
        {0.7f, 160, 111, 22937, 160.0f * (22937.0f / 32768.0f) - 111.0f},
        {1.0f, 160, 160, 32768 & 0xFFFF, 0.0f},
        {3.0f, 160, 319, 65534, 160.0f * (65534.0f / 32768.0f) - 319.0f}, // limited to 1.99996
    };
    for (const Case& c : cases) {
        pulls.clear();
        make_resampler(c.ratio);
        const uint32_t end = pull(func_8003E930, kFilter, kBuffer, c.count, 777);
        ASSERT_EQ(pulls.size(), 1u);
        EXPECT_EQ(pulls[0].count, c.asked) << c.ratio;
        EXPECT_EQ(pulls[0].time, 777);
        EXPECT_EQ(commands(end), (std::vector<Cmd>{marker(0, uint32_t(c.asked)),
                                                   {0x08000140, 0x04C00140},
                                                   {0x05010000 | c.increment, state_address()}}))
            << c.ratio;
        EXPECT_FLOAT_EQ(f(kFilter + resampler::kDelta), c.delta_after) << c.ratio;
        EXPECT_EQ(sw(kFilter + resampler::kFirst), 0);
        EXPECT_EQ(h(kBuffer), 0x4C0) << "the caller's buffer is not moved";
    }
    EXPECT_EQ(f(kFilter + resampler::kRatio), 65534.0f / 32768.0f);
}

TEST_F(BusTest, ResamplerCarriesItsFractionIntoTheNextPull) {
    make_resampler(0.7f);
    pull(func_8003E930, kFilter, kBuffer, 160);
    const uint32_t end = pull(func_8003E930, kFilter, kBuffer, 160);
    EXPECT_EQ(pulls[1].count, 112) << "111.997 + 111.997";
    EXPECT_EQ(commands(end).back().w0, 0x05000000u | 22937) << "the first flag is cleared";
}

TEST_F(BusTest, UnityResamplerOnlyMoves) {
    make_resampler(1.3f);
    call(func_8003EB1C, {kFilter, param::kSetUnity, 0});
    const uint32_t end = pull(func_8003E930, kFilter, kBuffer, 100);
    EXPECT_EQ(pulls[0].count, 100);
    EXPECT_EQ(commands(end), (std::vector<Cmd>{marker(0, 100), {0x0A000140, 0x04C000C8}}));
    EXPECT_EQ(pull(func_8003E930, kFilter, kBuffer, 0), kCmdList) << "a pull of nothing";
}

TEST_F(BusTest, ResamplerParametersReachTheSource) {
    make_resampler(1.0f);
    sw(kFilter + resampler::kMotion) = 1;
    call(func_8003EB1C, {kFilter, param::kStart, 123});
    call(func_8003EB1C, {kFilter, param::kReset, 456});
    call(func_8003EB1C, {kFilter, param::kSetWaveTable, 0x80123456});
    call(func_8003EB1C, {kFilter, 0, 99});
    ASSERT_EQ(params.size(), 4u);
    EXPECT_EQ(params[0].id, param::kStart);
    EXPECT_EQ(params[0].value, 0u);
    EXPECT_EQ(params[1].id, param::kReset);
    EXPECT_EQ(params[1].value, 0u);
    EXPECT_EQ(params[2].value, 0x80123456u);
    EXPECT_EQ(params[3].id, 0);
    EXPECT_EQ(sw(kFilter + resampler::kMotion), 0);
    EXPECT_EQ(sw(kFilter + resampler::kFirst), 1);
}

TEST_F(BusTest, MainBusClearsThenMixesTheAuxBuffersAfterEverySource) {
    call(func_8003CADC, {kFilter, kArray, 4});
    call(func_8003E900, {kFilter, param::kAddSource, source(0)});
    call(func_8003E900, {kFilter, param::kAddSource, source(1)});
    EXPECT_EQ(sw(kFilter + bus::kCount), 2);
    const uint32_t end = pull(func_8003E7C0, kFilter, kBuffer, 160);
    const std::vector<Cmd> after = {{0x08000000, 0x00000140}, {0x0C007FFF, 0x06C00440}, {0x0C007FFF, 0x08000580}};
    std::vector<Cmd> expected = {{0x02000440, 320}, {0x02000580, 320}, marker(0, 160)};
    expected.insert(expected.end(), after.begin(), after.end());
    expected.push_back(marker(1, 160));
    expected.insert(expected.end(), after.begin(), after.end());
    EXPECT_EQ(commands(end), expected);
}

TEST_F(BusTest, AuxBusClearsItsBuffersAndPullsEverySource) {
    call(func_8003CA80, {kFilter, kArray, 4});
    EXPECT_EQ(sw(kFilter + filter::kType), 6);
    for (uint32_t i = 0; i < 3; i++) call(func_8003D76C, {kFilter, param::kAddSource, source(i)});
    call(func_8003D76C, {kFilter, param::kSetSource, source(3)}); // ignored
    const uint32_t end = pull(func_8003D690, kFilter, kBuffer, 64);
    EXPECT_EQ(commands(end), (std::vector<Cmd>{{0x020006C0, 128}, {0x02000800, 128}, marker(0, 64), marker(1, 64),
                                               marker(2, 64)}));
}

TEST_F(BusTest, SaveFilterInterleavesIntoTheOutputAddress) {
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
