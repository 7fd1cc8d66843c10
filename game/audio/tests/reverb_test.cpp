// The reverb effect: creation from parameter tables, the delay line's wrapping, the
// section chain of a pull, the run-time parameter handler and the low-pass set-up.
#include "audio_fixture.h"

namespace audio_test {
namespace {

using audio_testing::ReverbSection;

// Builds reverb effects in rdram at fixed addresses: the effect record, its parameter table, a
// pull buffer and a word the parameter handler reads its value from.
class ReverbTest : public AudioTest {
protected:
    static constexpr uint32_t kEffect = 0x80500000;
    static constexpr uint32_t kTable = 0x80500100;
    static constexpr uint32_t kBuffer = 0x80500800;
    static constexpr uint32_t kValue = 0x80500810;

    // Writes a table of `length` samples and the given sections, points an effect-type-6
    // synthesizer config at it, and runs creation on kEffect with the fixture's config and heap
    // record. As the tests read them back, each section is {input tap, output tap, feedback gain,
    // feed-forward gain, output gain, rate, depth, cutoff}.
    uint32_t make_effect(uint32_t length, const std::vector<ReverbSection>& sections) {
        audio_testing::write_reverb_table(rdram, kTable, length, sections);
        audio_testing::write_synth_config(rdram, {.effect_type = 6, .effect_table = kTable});
        call(func_8003C3F4, {kEffect, audio_testing::kConfigAddr, audio_testing::kHeapRecord});
        return kEffect;
    }
    // The delay line's base address; a fresh effect's write position starts here.
    uint32_t line() { return w(kEffect + effect::kLine); }
    // Section records sit section::kSize bytes apart from the address stored at kSections.
    uint32_t section(uint32_t i) { return w(kEffect + effect::kSections) + section::kSize * i; }
    // Clears the top three address bits, so 0x80500800 becomes 0x00500800, the form the DMA
    // commands below carry.
    static uint32_t phys(uint32_t addr) { return addr & 0x1FFFFFFF; }
};

TEST_F(ReverbTest, CreationReadsTheTableOfTheEffectType) {
    make_effect(256, {{8, 64, 0x2000, 0x1000, 0x3000, 0, 0, 0}, {64, 128, 0, 0, 0x1000, 500, 250, 0x2000}});
    // Creation stores the pull, set-parameter and handler entry points in the effect record.
    EXPECT_EQ(w(kEffect + filter::kPull), 0x8003EBE0u);
    EXPECT_EQ(w(kEffect + filter::kSetParam), 0x8003EF54u);
    EXPECT_EQ(w(kEffect + effect::kHandler), 0x8003EF68u);
    // There is one section per table entry, the line length comes from the table, and the write
    // position starts at the line's base.
    EXPECT_EQ(b(kEffect + effect::kCount), 2);
    EXPECT_EQ(w(kEffect + effect::kLength), 256u);
    EXPECT_EQ(w(kEffect + effect::kWrite), line());
    EXPECT_EQ(h(section(0) + section::kFbGain), 0x2000);
    EXPECT_EQ(h(section(0) + section::kFfGain), 0x1000);
    // Section 0 has rate 0 and cutoff 0, so it gets neither a resampler nor a low-pass filter.
    EXPECT_EQ(w(section(0) + section::kResampler), 0u);
    EXPECT_EQ(w(section(0) + section::kLowPass), 0u);
    // Modulation: 0.5 cycles a second at 32 kHz; depth 250/1000 of the 64-sample span.
    EXPECT_FLOAT_EQ(f(section(1) + section::kStep), float(0.5 * 2 / 32000.0));
    EXPECT_FLOAT_EQ(f(section(1) + section::kDepth), 16.0f);
    // The phase starts at 1.0 and runs over -1 to 1, a span of 2 per cycle, which is why the step
    // is 2 × 0.5 / 32000.
    EXPECT_EQ(f(section(1) + section::kPhase), 1.0f);
    // A nonzero rate gives the section a resampler with its own state block; kFirst reads 1 until
    // a modulated read has run.
    const uint32_t rs = w(section(1) + section::kResampler);
    ASSERT_NE(rs, 0u);
    EXPECT_NE(w(rs + resampler::kState), 0u);
    EXPECT_EQ(sw(rs + resampler::kFirst), 1);
    // The nonzero cutoff 0x2000 gives a low-pass filter whose gain is 0x4000 minus half the
    // cutoff. As a Q15 fraction 0x2000 is 0.25, so the coefficients at +16, +18 and +20 are 0.25,
    // 0.25² and 0.25³ in Q14 (4096, 1024 and 256), after a zero at +14.
    const uint32_t lp = w(section(1) + section::kLowPass);
    ASSERT_NE(lp, 0u);
    EXPECT_EQ(h(lp + lowpass::kGain), 0x4000 - 0x1000);
    EXPECT_EQ(h(lp + lowpass::kCoefs + 14), 0);
    EXPECT_EQ(h(lp + lowpass::kCoefs + 16), 0x1000);
    EXPECT_EQ(h(lp + lowpass::kCoefs + 18), 1024) << "0.25^2 in Q14";
    EXPECT_EQ(h(lp + lowpass::kCoefs + 20), 256);
}

TEST_F(ReverbTest, SynthesizerEffectTypesChooseTheirTables) {
    // Type 0: no effect, the aux bus feeds the main bus.
    uint32_t s = make_synth({.effect_type = 0});
    // With no effect the main bus has a single source, the aux bus record itself.
    uint32_t main_bus = w(s + syn::kMainBus);
    EXPECT_EQ(sw(main_bus + bus::kCount), 1);
    EXPECT_EQ(w(w(main_bus + bus::kSources)), w(s + syn::kAuxBuses));

    // Type 7 and above: the default table.
    w(kSynthesizerWord) = 0;
    // Type 7 reads entry 5 of kReverbTable, so a one-section table of 512 samples is written there
    // first.
    audio_testing::write_reverb_table(rdram, audio_testing::kReverbTable[5], 512, {{8, 16, 0, 0, 0x100, 0, 0, 0}});
    s = make_synth({.effect_type = 7});
    main_bus = w(s + syn::kMainBus);
    // The effect record is embedded in the aux bus record at bus::kEffect, which makes the chain
    // aux bus → effect → main bus.
    const uint32_t e = w(s + syn::kAuxBuses) + bus::kEffect;
    EXPECT_EQ(sw(main_bus + bus::kCount), 1);
    EXPECT_EQ(w(w(main_bus + bus::kSources)), e) << "the effect feeds the main bus";
    EXPECT_EQ(w(e + filter::kSource), w(s + syn::kAuxBuses)) << "and pulls the aux bus";
    EXPECT_EQ(w(e + effect::kLength), 512u);
    EXPECT_EQ(b(e + effect::kCount), 1);
}

TEST_F(ReverbTest, DelayLineTransfersWrapInTwoPieces) {
    make_effect(64, {});
    // A 64-sample line spans 128 bytes of 16-bit samples, and a 16-sample transfer is 32 bytes.
    const uint32_t start = line(), end_of_line = line() + 128;
    // start - 8 lies before the line and is moved forward by the 128-byte length to start + 120.
    // Both addresses therefore split the same way: 8 bytes up to the end into 0x140, then the
    // other 24 from the start into 0x148.
    for (uint32_t addr : {start + 120, start - 8}) {
        // The load puts the DMEM address in the set-buffer command's first word and the byte count
        // in its second, and ends with a set-buffer command of count 32.
        uint32_t end = call(func_8003F370, {kEffect, addr, 0x140, 16, kCmdList}).v0_32();
        EXPECT_EQ(commands(end), (std::vector<Cmd>{{0x08000140, 8},
                                                   {0x04000000, phys(start + 120)},
                                                   {0x08000148, 24},
                                                   {0x04000000, phys(start)},
                                                   {0x08000000, 32}}));
        // The save packs the DMEM address and the byte count into the set-buffer command's second
        // word, 0x0140 and 0x0008 in 0x01400008.
        end = call(func_8003F4E0, {kEffect, addr, 0x140, 16, kCmdList}).v0_32();
        EXPECT_EQ(commands(end), (std::vector<Cmd>{{0x08000000, 0x01400008},
                                                   {0x06000000, phys(start + 120)},
                                                   {0x08000000, 0x01480018},
                                                   {0x06000000, phys(start)},
                                                   {0x08000000, 32}}));
    }
    // end_of_line - 32 plus 32 bytes reaches the end exactly, so there is no second piece.
    uint32_t end = call(func_8003F370, {kEffect, end_of_line - 32, 0x140, 16, kCmdList}).v0_32();
    EXPECT_EQ(commands(end),
              (std::vector<Cmd>{{0x08000140, 32}, {0x04000000, phys(end_of_line - 32)}, {0x08000000, 32}}))
        << "ending exactly at the end: one piece";
    // From the line's start nothing wraps: one set-buffer command with 0x140 and 32 bytes, then
    // the save.
    end = call(func_8003F4E0, {kEffect, start, 0x140, 16, kCmdList}).v0_32();
    EXPECT_EQ(commands(end), (std::vector<Cmd>{{0x08000000, 0x01400020}, {0x06000000, phys(start)}}));
}

TEST_F(ReverbTest, PullRunsTheSectionChain) {
    // One section with input tap 0, output tap 64 and gains 0x2000, 0x1000 and 0x3000; each gain
    // shows up in the low halfword of a 0x0C command below.
    make_effect(256, {{0, 64, 0x2000, 0x1000, 0x3000, 0, 0, 0}});
    StandInSources sources(rdram);
    call(func_8003EF54, {kEffect, param::kSetSource, StandInSources::filter(0)});
    // The line is 512 bytes: 64 samples behind l is l - 128, which wraps to l + 384.
    const uint32_t l = line(), tap = l + 384; // 64 samples behind the write position, wrapped
    // Pulls 32 samples, 64 bytes, into kBuffer.
    const uint32_t end = pull(func_8003EBE0, kEffect, kBuffer, 32);
    EXPECT_EQ(commands(end), (std::vector<Cmd>{marker(0, 32),
                                               {0x08000000, 0x00000040},
                                               {0x0C00DA83, 0x06C006C0},
                                               {0x0C005A82, 0x080006C0},
                                               {0x08000000, 0x06C00040}, // aux left into the line
                                               {0x06000000, phys(l)},
                                               {0x02000800, 0x40},
                                               {0x08000000, 0x00000040}, // input tap into 0x000
                                               {0x04000000, phys(l)},
                                               {0x08000000, 0x00000040},
                                               {0x08000140, 0x00000040}, // output tap into 0x140
                                               {0x04000000, phys(tap)},
                                               {0x08000000, 0x00000040},
                                               {0x0C001000, 0x00000140}, // feed-forward
                                               {0x08000000, 0x01400040},
                                               {0x06000000, phys(tap)},
                                               {0x0C002000, 0x01400000}, // feedback
                                               {0x08000000, 0x00000040},
                                               {0x06000000, phys(l)},
                                               {0x08000000, 0x01400040},
                                               {0x06000000, phys(tap)},
                                               {0x0C003000, 0x01400800}, // output
                                               {0x0A000800, 0x06C00040}}));
    // The write position advances by 64 bytes, one pull of 32 samples.
    EXPECT_EQ(w(kEffect + effect::kWrite), l + 64);
    // The write position wraps past the end of the line.
    w(kEffect + effect::kWrite) = l + 500;
    pull(func_8003EBE0, kEffect, kBuffer, 32);
    // l + 500 + 64 = l + 564 runs past the 512-byte line, so the position wraps to l + 52.
    EXPECT_EQ(w(kEffect + effect::kWrite), l + 52);
}

TEST_F(ReverbTest, WorkBuffersSwapOnlyWhenTheInputIsThePreviousWritePlusTheOutputTap) {
    // The second section's input address equals write + 2 x 8 only with a tap of -8.
    for (uint32_t in_tap : {8u, 0xFFFFFFF8u}) {
        // The first section's output tap is 8 samples; the second's input tap is 8 or -8, written
        // as the unsigned word 0xFFFFFFF8.
        make_effect(256, {{0, 8, 0, 0, 0, 0, 0, 0}, {in_tap, 16, 0, 0, 0, 0, 0, 0}});
        StandInSources sources(rdram);
        call(func_8003EF54, {kEffect, param::kSetSource, StandInSources::filter(0)});
        // At 256 bytes into the 512-byte line, taps of up to 16 samples stay inside it, so every
        // transfer is a single load.
        w(kEffect + effect::kWrite) = line() + 256; // no transfer wraps
        const auto list = commands(pull(func_8003EBE0, kEffect, kBuffer, 16));
        std::vector<uint32_t> loads_into; // the DMEM buffer of every load from the line
        // Starts at 1 because each load (top byte 4) follows the set-buffer command that names its
        // DMEM buffer in the low halfword.
        for (size_t i = 1; i < list.size(); i++) {
            if (list[i].w0 >> 24 == 4) loads_into.push_back(list[i - 1].w0 & 0xFFFF);
        }
        // With tap 8 each section loads both its input and its output, four loads in all. With -8
        // the second section's input is already in 0x140, so only its output tap is loaded, into
        // 0x000.
        if (in_tap == 8) {
            EXPECT_EQ(loads_into, (std::vector<uint32_t>{0x000, 0x140, 0x000, 0x140}))
                << "each section loads its input";
        } else {
            EXPECT_EQ(loads_into, (std::vector<uint32_t>{0x000, 0x140, 0x000})) << "swapped: output tap into 0x000";
        }
    }
}

TEST_F(ReverbTest, ParameterHandlerChangesOneSectionField) {
    make_effect(256, {{8, 64, 1, 2, 3, 0, 0, 0}, {64, 128, 4, 5, 6, 100, 100, 0x2000}});
    // Writes the value to kValue and passes that address, with the parameter number, to the
    // handler.
    const auto set = [&](uint32_t number, uint32_t value) {
        w(kValue) = value;
        call(func_8003EF68, {kEffect, number, kValue});
    };
    // Reads the first 80 bytes of section 0 as words, so an ignored call can be seen to leave them
    // unchanged.
    const auto snapshot = [&] {
        std::vector<uint32_t> words;
        for (uint32_t k = 0; k < 80; k += 4) words.push_back(w(section(0) + k));
        return words;
    };
    const auto before = snapshot();
    set(0, 0x40);
    set(1, 0x40);
    EXPECT_EQ(snapshot(), before) << "numbers 0 and 1 change nothing";
    set(7 + 2, 0x1234);
    EXPECT_EQ(snapshot(), before) << "cutoff of a section without filter";

    set(2 + 8 + 0, 0x4F); // section 1, input tap
    // The tap rounds down to a multiple of 8: 0x4F (79) becomes 72, 0x48.
    EXPECT_EQ(w(section(1) + section::kInTap), 0x48u);
    set(2 + 8 + 4, 0x7FFF);
    EXPECT_EQ(h(section(1) + section::kOutGain), 0x7FFF);
    set(2 + 8 + 6, 500); // depth: 500/1000 of (128 - 0x48) samples
    // The depth uses the new input tap: 500/1000 × (128 − 72) = 28.
    EXPECT_FLOAT_EQ(f(section(1) + section::kDepth), 28.0f);
    set(2 + 8 + 7, 0x1000);
    const uint32_t lp = w(section(1) + section::kLowPass);
    EXPECT_EQ(h(lp + lowpass::kCutoff), 0x1000);
    // The gain follows the new cutoff, 0x4000 − 0x1000/2, and the filter's first flag is set
    // again.
    EXPECT_EQ(h(lp + lowpass::kGain), 0x4000 - 0x800);
    EXPECT_EQ(sw(lp + lowpass::kFirst), 1);
}

TEST_F(ReverbTest, ModulatedTapResamplesAtTheModulatedRatio) {
    // Rate 1000 gives a step of 2 × 1 / 32000 = 1/16000, and a depth of 100/1000 of the 256-sample
    // span is 25.6 samples.
    make_effect(1024, {{0, 256, 0, 0, 0x1000, 1000, 100, 0}});
    const uint32_t s = section(0), l = line();
    // The resampler's state address with the top bits cleared, the form in which the resample
    // command carries it.
    const uint32_t state = w(w(s + section::kResampler) + resampler::kState) & 0x1FFFFFFF;
    // Runs section 0's modulated read into DMEM 0x140 for 32 samples. The tap sits 512 bytes
    // behind the write position at l, which wraps to l + 2048 − 512 in the 2048-byte line; the
    // loaded bytes land in 0x280 and are resampled from there into 0x140.
    const uint32_t end = call(func_8003F158, {kEffect, s, 0x140, 32, kCmdList}).v0_32();
    // Phase 1.0 + 32 steps of 1/16000 wraps to -0.998: offset 25.6 x 0.498 = 12.75 samples,
    // quantised to 1631/32768 of the 256-sample span; ratio 1 - that; 30 samples read.
    EXPECT_EQ(commands(end), (std::vector<Cmd>{{0x08000280, 60},
                                               {0x04000000, phys(l + 2048 - 512)},
                                               {0x08000000, 60},
                                               {0x08000280, 0x01400040},
                                               {0x05010000 | (32768 - 1631), state}}));
    // After the read the phase holds its wrapped value and the first flag is cleared, so the next
    // read continues from the stored state.
    EXPECT_NEAR(f(s + section::kPhase), -0.998f, 1e-6);
    EXPECT_EQ(sw(s + section::kOffset), -2);
    EXPECT_EQ(sw(w(s + section::kResampler) + resampler::kFirst), 0);
}

} // namespace
} // namespace audio_test
