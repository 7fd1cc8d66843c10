// The wave loader: raw and ADPCM pulls, loops, the end of one-shot waves, DMA alignment.
#include "audio_fixture.h"

namespace audio_test {
namespace {

// Fixture that creates a wave loader at kLoader in fixed game memory. set_wave installs a wave
// through the loader's parameter call, and pull_loader runs whichever pull function the loader
// currently holds.
class WaveLoaderTest : public AudioTest {
protected:
    static constexpr uint32_t kLoader = 0x80500000;
    static constexpr uint32_t kWave = 0x80500100;
    static constexpr uint32_t kLoop = 0x80500140;
    static constexpr uint32_t kBook = 0x80500200;
    static constexpr uint32_t kBuffer = 0x80500800; // the caller's DMEM offset halfword
    static constexpr uint32_t kData = 0x80510000;   // a multiple of 8

    // The synth config is written before the loader is created. The buffer halfword is set to
    // 0x200 because every expected command below addresses DMEM from that offset.
    void SetUp() override {
        AudioTest::SetUp();
        audio_testing::write_synth_config(rdram, {});
        call(func_8003C944, {kLoader, audio_testing::kDmaSetup, audio_testing::kHeapRecord});
        h(kBuffer) = 0x200;
    }
    // Type 1 selects the raw pull and type 0 the ADPCM pull. With a book order of 2 and 2
    // predictors, the loader reports a book size of 64, as CreationAndWaveTableSetUp checks. The
    // loop record is filled even when looped is false, but the wave then points at no loop.
    void set_wave(uint8_t type, int32_t length, bool looped, uint32_t start = 0, uint32_t end = 0, int32_t count = 0) {
        w(kWave + wave::kData) = kData;
        sw(kWave + wave::kLength) = length;
        b(kWave + wave::kType) = type;
        w(kWave + wave::kLoop) = looped ? kLoop : 0;
        w(kWave + wave::kBook) = kBook;
        sw(kBook + book::kOrder) = 2;
        sw(kBook + book::kPredictors) = 2;
        w(kLoop + loop::kStart) = start;
        w(kLoop + loop::kEnd) = end;
        sw(kLoop + loop::kCount) = count;
        // Gives each loop-state word a distinct non-zero value (k = 28 gives 0x01020304 * 29), so
        // the copy check in CreationAndWaveTableSetUp cannot pass by chance.
        for (uint32_t k = 0; k < 32; k += 4) w(kLoop + loop::kState + k) = 0x01020304u * (k + 1);
        call(func_8003D360, {kLoader, param::kSetWaveTable, kWave});
    }
    // Reads the pull address from the loader each time, because set_wave switches it between the
    // raw and ADPCM functions. Returns the end of the emitted command list.
    uint32_t pull_loader(int32_t count) {
        return pull(get_function(w(kLoader + filter::kPull)), kLoader, kBuffer, count);
    }
};

TEST_F(WaveLoaderTest, CreationAndWaveTableSetUp) {
    EXPECT_EQ(w(kLoader + filter::kPull), 0x8003CB80u);
    EXPECT_EQ(w(kLoader + filter::kSetParam), 0x8003D360u);
    EXPECT_EQ(w(kLoader + loader::kDma), audio_testing::kDma);
    EXPECT_NE(w(kLoader + loader::kDecState), 0u);
    // The loop state sits directly after the 32 bytes of decoder state.
    EXPECT_EQ(w(kLoader + loader::kLoopState), w(kLoader + loader::kDecState) + 32);
    EXPECT_EQ(sw(kLoader + loader::kFirst), 1);

    set_wave(1, 400, false);
    EXPECT_EQ(w(kLoader + filter::kPull), 0x8003CFC4u) << "raw pull";
    EXPECT_EQ(w(kLoader + loader::kFetch), kData);
    set_wave(0, 100, true, 16, 64, 3);
    EXPECT_EQ(w(kLoader + filter::kPull), 0x8003CB80u) << "ADPCM pull";
    // An ADPCM frame is 9 bytes, so 100 bytes hold 11 whole frames, which is 99 bytes.
    EXPECT_EQ(sw(kWave + wave::kLength), 99) << "cut to whole 9-byte frames";
    EXPECT_EQ(sw(kLoader + loader::kBookSize), 64);
    EXPECT_EQ(w(kLoader + loader::kLoopEnd), 64u);
    EXPECT_EQ(sw(kLoader + loader::kLoopCount), 3);
    EXPECT_EQ(w(w(kLoader + loader::kLoopState) + 28), w(kLoop + loop::kState + 28)) << "loop state copied";

    // These fields are moved away from their set-up values so that the reset's effect on each one
    // can be seen.
    sw(kLoader + loader::kLoopCount) = 1;
    sw(kLoader + loader::kSample) = 40;
    sw(kLoader + loader::kFirst) = 0;
    call(func_8003D360, {kLoader, param::kReset, 0});
    EXPECT_EQ(sw(kLoader + loader::kLoopCount), 3) << "reset reloads the loop count";
    EXPECT_EQ(sw(kLoader + loader::kSample), 0);
    EXPECT_EQ(sw(kLoader + loader::kFirst), 1);
}

TEST_F(WaveLoaderTest, PullOfNothingEmitsNothing) {
    set_wave(0, 900, false);
    // A count of zero returns the list start unchanged, so no commands are emitted.
    EXPECT_EQ(pull_loader(0), kCmdList);
    set_wave(1, 900, false);
    EXPECT_EQ(pull_loader(0), kCmdList);
}

TEST_F(WaveLoaderTest, RawOneShotEndFetchesWhatIsLeftAndClearsTheRest) {
    set_wave(1, 400, false);
    w(kLoader + loader::kFetch) = kData + 320; // 40 samples left
    const uint32_t end = pull_loader(100);
    // Raw samples are 2 bytes. The 40 remaining samples (80 bytes) are fetched into a padded
    // 88-byte load. The other 60 samples become 120 bytes cleared from 0x250 (0x200 + 80).
    EXPECT_EQ(commands(end), (std::vector<Cmd>{{0x08000200, 0x00000058}, // 80 bytes, padded by 8
                                               {0x04000000, kData + 320},
                                               {0x02000250, 120}}));
    // The fetch address advances by all 100 samples (200 bytes), not just by the 80 bytes read.
    EXPECT_EQ(w(kLoader + loader::kFetch), kData + 520);
    // Past the end: only silence, the fetch address keeps moving.
    const uint32_t end2 = pull_loader(10);
    EXPECT_EQ(commands(end2), (std::vector<Cmd>{{0x02000200, 20}}));
    EXPECT_EQ(w(kLoader + loader::kFetch), kData + 540);
}

TEST_F(WaveLoaderTest, UnalignedDmaMovesTheRawBufferAndTheAdpcmDecodeInput) {
    // With the fixture's DMA shift of 5, fetched data lands 5 bytes into DMEM. Sixteen raw samples
    // are 32 bytes, plus 5 is 37, padded to 40.
    audio_testing::set_dma_shift(5);
    set_wave(1, 4000, false);
    uint32_t end = pull_loader(16);
    EXPECT_EQ(commands(end), (std::vector<Cmd>{{0x08000200, 0x00000028}, {0x04000000, kData}}));
    EXPECT_EQ(h(kBuffer), 0x205) << "the buffer moves by the alignment";

    h(kBuffer) = 0x200;
    set_wave(0, 900, false);
    // Masking with 0x1FFFFFFF strips the segment bits, so the command carries the physical
    // address.
    const uint32_t book_cmd = 0x0B000000 | 64, book_addr = (kBook + 8) & 0x1FFFFFFF;
    const uint32_t dec = w(kLoader + loader::kDecState) & 0x1FFFFFFF;
    end = pull_loader(32);
    // Thirty-two samples are two 16-sample frames of 9 bytes each. The 18 bytes are decoded into
    // 64 bytes at 0x200.
    EXPECT_EQ(commands(end), (std::vector<Cmd>{{book_cmd, book_addr},
                                               {0x08000000, 0x00000018}, // 18 + 5 padded to 24
                                               {0x04000000, kData},
                                               {0x08000005, 0x02000040}, // decode input moved by 5
                                               {0x01010000, dec}}));
    EXPECT_EQ(h(kBuffer), 0x200 + 32) << "no leftover samples: the buffer moves by 32";
    EXPECT_EQ(sw(kLoader + loader::kFirst), 0);
}

TEST_F(WaveLoaderTest, AdpcmOneShotEndDecodesWholeFramesAndClearsTheRest) {
    // One hundred samples need ceil(100 / 16) = 7 frames, but the wave holds only 5. The 45 bytes
    // load as 48, and 80 samples (160 bytes) decode to 0x200. The remaining 32 samples are cleared
    // from 0x2C0.
    set_wave(0, 45, false); // 5 frames, 80 samples
    const uint32_t dec = w(kLoader + loader::kDecState) & 0x1FFFFFFF;
    const uint32_t end = pull_loader(100);
    // 7 frames wanted, 2 past the end: 80 samples decoded from 45 bytes, 32 cleared.
    EXPECT_EQ(commands(end), (std::vector<Cmd>{{0x0B000040, (kBook + 8) & 0x1FFFFFFF},
                                               {0x08000000, 0x00000030},
                                               {0x04000000, kData},
                                               {0x08000000, 0x020000A0},
                                               {0x01010000, dec},
                                               {0x020002C0, 64}}));
    EXPECT_EQ(h(kBuffer), 0x220);
    EXPECT_EQ(sw(kLoader + loader::kLastFrame), 0);
    // The fetch address advances by 7 frames of 9 bytes (63 bytes), past the 45-byte wave.
    EXPECT_EQ(w(kLoader + loader::kFetch), kData + 63);
}

TEST_F(WaveLoaderTest, RawLoopForeverKeepsItsCountAndRealignsEachPass) {
    // A count of -1 loops forever. Starting at sample 91 leaves 10 samples before the loop end at
    // 101.
    set_wave(1, 400, true, 21, 101, -1);
    sw(kLoader + loader::kSample) = 91;
    w(kLoader + loader::kFetch) = kData + 182; // AND 7 = 6
    const uint32_t end = pull_loader(100);
    // 10 samples to the loop end, then 80 and 10 from the loop start (AND 7 = 2), each
    // landing at an odd DMEM place and moved back to it.
    EXPECT_EQ(commands(end), (std::vector<Cmd>{{0x08000200, 0x00000020},
                                               {0x04000000, kData + 0xB0},
                                               {0x08000220, 0x000000A8},
                                               {0x04000000, kData + 0x28},
                                               {0x0A000222, 0x021A00A0},
                                               {0x080002C0, 0x00000018},
                                               {0x04000000, kData + 0x28},
                                               {0x0A0002C2, 0x02BA0014}}));
    // Output starts 6 bytes in, the first fetch's misalignment. Each later chunk is moved so that
    // it follows the previous one directly (0x21A, then 0x21A + 0xA0 = 0x2BA).
    EXPECT_EQ(h(kBuffer), 0x206);
    EXPECT_EQ(sw(kLoader + loader::kLoopCount), -1);
    // 21 + 10 = 31, and the fetch address is 31 * 2 = 62 bytes in.
    EXPECT_EQ(sw(kLoader + loader::kSample), 31);
    EXPECT_EQ(w(kLoader + loader::kFetch), kData + 62);
}

TEST_F(WaveLoaderTest, LoopCountDropsPerExtraPassAndAdpcmLoopsRestartWithTheLoopState) {
    // A loop of 32 samples is two frames, so a pull of 100 samples wraps three times.
    set_wave(0, 900, true, 0, 32, 3);
    const uint32_t end = pull_loader(100);
    const auto list = commands(end);
    const auto ops = opcodes(list);
    // Book, the first chunk, then three restarts at the loop start, each with set loop.
    EXPECT_EQ(std::count(ops.begin(), ops.end(), 15u), 3);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), 1u), 4);
    EXPECT_EQ(sw(kLoader + loader::kLoopCount), 0) << "one less for each of the three passes";
    for (const Cmd& c : list) {
        if (c.w0 >> 24 == 15) {
            // Each set-loop command points at the loader's own copy of the loop state, given as a
            // physical address.
            EXPECT_EQ(c.w1, w(kLoader + loader::kLoopState) & 0x1FFFFFFF);
        }
    }
}

} // namespace
} // namespace audio_test
