// Synthesizer creation and voice control: the chain's wiring, voice allocation and
// stealing, the timed updates, and the command list of one voice for one chunk.
#include "audio_fixture.h"

#include <audio_testing/bank_builder.h>

namespace audio_test {
namespace {

// Fixture with voice records 0x20 bytes apart and a single voice config that every allocation
// reuses.
class SynthTest : public AudioTest {
protected:
    static constexpr uint32_t kVoices = 0x80500000; // voice records, 0x20 apart
    static constexpr uint32_t kVoiceConfig = 0x80500400;

    uint32_t voice(uint32_t i) { return kVoices + 0x20 * i; }
    // Sets the config's priority and clears its fx bus and unity fields before allocating. The
    // call returns 1 when the voice got a physical voice and 0 when it did not.
    uint32_t allocate(uint32_t s, uint32_t i, int16_t priority) {
        h(kVoiceConfig + vcfg::kPriority) = priority;
        h(kVoiceConfig + vcfg::kFxBus) = 0;
        b(kVoiceConfig + vcfg::kUnity) = 0;
        return call(func_80033010, {s, voice(i), kVoiceConfig}).v0_32();
    }
    // The updates queued on a physical voice's mixer.
    struct Update {
        int32_t time;
        int16_t type;
        uint32_t data;
        uint32_t data2;
        bool operator==(const Update&) const = default;
    };
    // Walks the mixer's queue from its head through update::kNext, in queue order.
    std::vector<Update> updates(uint32_t pv) {
        std::vector<Update> out;
        for (uint32_t r = w(pv + pvoice::kMixer + mixer::kHead); r != 0; r = w(r + update::kNext)) {
            out.push_back({sw(r + update::kTime), h(r + update::kType), w(r + update::kData), w(r + update::kData2)});
        }
        return out;
    }
    // Counts the free update records, which are linked through their first word.
    int pool_size(uint32_t s) {
        int n = 0;
        for (uint32_t r = w(s + syn::kUpdatePool); r != 0; r = w(r)) n++;
        return n;
    }
};

TEST_F(SynthTest, CreationWiresOneChainPerPhysicalVoice) {
    const uint32_t s = make_synth({.voices = 3, .updates = 5, .output_rate = 22050});
    EXPECT_EQ(w(audio_testing::kSynthAddr), 0u);
    // A fresh synthesizer has a maximum chunk of 160 samples and takes its rate, voice count and
    // heap from the config.
    EXPECT_EQ(sw(s + syn::kMaxChunk), 160);
    EXPECT_EQ(sw(s + syn::kOutputRate), 22050);
    EXPECT_EQ(sw(s + syn::kVoiceCount), 3);
    EXPECT_EQ(w(s + syn::kHeap), audio_testing::kHeapRecord);
    // Five update records were requested, and five sit in the pool.
    EXPECT_EQ(pool_size(s), 5);
    const uint32_t aux = w(s + syn::kAuxBuses), main_bus = w(s + syn::kMainBus), out = w(s + syn::kOutput);
    // The output filter, of type 3, pulls from the main bus.
    EXPECT_EQ(w(out + filter::kSource), main_bus);
    EXPECT_EQ(sw(out + filter::kType), 3);
    // The aux bus has one source slot per physical voice, and all three are filled.
    EXPECT_EQ(sw(aux + bus::kCount), 3);
    EXPECT_EQ(sw(aux + bus::kCapacity), 3);
    int voices = 0;
    // Each physical voice is a chain of loader (holding the config's DMA function) → resampler →
    // mixer, with the mixer serving as its channel and as an aux bus source.
    for (uint32_t pv = w(s + syn::kFreeList); pv != 0; pv = w(pv), voices++) {
        const uint32_t mix = pv + pvoice::kMixer;
        EXPECT_EQ(w(pv + pvoice::kChannel), mix);
        EXPECT_EQ(w(mix + filter::kSource), pv + pvoice::kResampler);
        EXPECT_EQ(w(pv + pvoice::kResampler + filter::kSource), pv + pvoice::kLoader);
        EXPECT_EQ(w(pv + pvoice::kLoader + loader::kDma), audio_testing::kDma);
        bool on_aux = false;
        for (uint32_t i = 0; i < 3; i++) on_aux |= w(w(aux + bus::kSources) + 4 * i) == mix;
        EXPECT_TRUE(on_aux);
    }
    EXPECT_EQ(voices, 3);

    // A second creation while one exists is ignored.
    const uint32_t other = 0x80390000;
    // A second creation while the global word is set leaves that word and the other record
    // untouched.
    call(get_function(audio_testing::kCreateSynth), {other, audio_testing::kConfigAddr});
    EXPECT_EQ(w(kSynthesizerWord), s);
    EXPECT_EQ(w(other + syn::kMaxChunk), 0u);
}

TEST_F(SynthTest, VoiceOperationsPostTimedUpdates) {
    const uint32_t s = make_synth({.voices = 1});
    // One voice at priority 5 gets the only physical voice, which records the voice as its owner.
    ASSERT_EQ(allocate(s, 0, 5), 1u);
    const uint32_t pv = w(voice(0) + voice::kPhysical);
    EXPECT_EQ(w(pv + pvoice::kOwner), voice(0));
    // Every update below is stamped with the parameter time, 320.
    sw(s + syn::kParamTime) = 320;
    h(voice(0) + voice::kUnity) = 1;
    // Each setter queues one update of its own type: 14 carries the wave address, 12 a byte (0x1FF
    // is stored as 0xFF), 11 a volume and a ramp length in samples, 7 the bits of a float, 16 a
    // value capped at 127 (200 becomes 127), and 15 carries nothing.
    call(func_80033270, {s, voice(0), 0x80123450});
    call(func_80033500, {s, voice(0), 0x1FF});
    call(func_800333A0, {s, voice(0), 0xFFFF8000, 14500}); // 464 samples, lowered to 464
    call(func_80033310, {s, voice(0), 0x3FC00000});
    call(func_80033460, {s, voice(0), 200});
    call(func_80033460, {s, voice(0), 127});
    call(func_800331F0, {s, voice(0)});
    EXPECT_EQ(updates(pv), (std::vector<Update>{{320, 14, 0x80123450, 0},
                                                {320, 12, 0xFF, 0},
                                                {320, 11, 0xFFFF8000, 464},
                                                {320, 7, 0x3FC00000, 0},
                                                {320, 16, 127, 0},
                                                {320, 16, 127, 0},
                                                {320, 15, 0, 0}}));
    // The unity halfword set on the voice is copied into the first update record.
    EXPECT_EQ(h(w(pv + pvoice::kMixer + mixer::kHead) + update::kUnity), 1);

    // Ramp times always convert to whole multiples of 16 samples.
    for (uint32_t time : {1u, 500u, 999u, 12345u}) {
        call(func_800333A0, {s, voice(0), 100, time});
        EXPECT_EQ(updates(pv).back().data2 % 16, 0u) << time;
    }
}

TEST_F(SynthTest, SettersWithoutPhysicalVoiceOrRecordDoNothing) {
    const uint32_t s = make_synth({.voices = 1, .updates = 1});
    call(func_800331F0, {s, voice(3)}); // never allocated: +0x08 is 0
    // Nothing was posted, so the pool still holds its one record.
    EXPECT_EQ(pool_size(s), 1);
    allocate(s, 0, 1);
    const uint32_t pv = w(voice(0) + voice::kPhysical);
    // The first setter takes the only record; the second finds the pool empty and posts nothing.
    call(func_80033500, {s, voice(0), 1});
    call(func_80033500, {s, voice(0), 2});
    EXPECT_EQ(updates(pv).size(), 1u) << "the pool ran dry";
}

TEST_F(SynthTest, AllocationFailsBelowEveryOwnersPriority) {
    const uint32_t s = make_synth({.voices = 2});
    allocate(s, 0, 5);
    allocate(s, 1, 6);
    // Seeds the physical word so the failed allocation can be seen to clear it.
    w(voice(2) + voice::kPhysical) = 0x1234;
    // Both owners, at 5 and 6, are above priority 4, so nothing can be stolen; the new priority is
    // still stored.
    EXPECT_EQ(allocate(s, 2, 4), 0u);
    EXPECT_EQ(w(voice(2) + voice::kPhysical), 0u);
    EXPECT_EQ(h(voice(2) + voice::kPriority), 4);
}

TEST_F(SynthTest, StealingFadesTheOldOwnerOutAndDelaysTheNewOwner) {
    const uint32_t s = make_synth({.voices = 1, .updates = 8});
    allocate(s, 0, 5);
    const uint32_t pv = w(voice(0) + voice::kPhysical);
    // Steal updates are timed from the parameter time, 1600.
    sw(s + syn::kParamTime) = 1600;
    // An equal priority is enough to steal.
    ASSERT_EQ(allocate(s, 1, 5), 1u);
    EXPECT_EQ(w(voice(0) + voice::kPhysical), 0u) << "the old owner lost it without notice";
    EXPECT_EQ(w(voice(1) + voice::kPhysical), pv);
    EXPECT_EQ(w(pv + pvoice::kOwner), voice(1));
    // The steal offset of 512 delays everything the new owner posts.
    EXPECT_EQ(sw(pv + pvoice::kStealOffset), 512);
    call(func_80033500, {s, voice(1), 30});
    // The stolen voice first ramps to volume 0 over 448 samples at 1600; the type-15 update and
    // any later setter land 512 later, at 2112. Because of its nonzero steal offset, this voice
    // cannot then be stolen even at priority 100.
    EXPECT_EQ(updates(pv), (std::vector<Update>{{1600, 11, 0, 448}, {1600 + 512, 15, 0, 0}, {1600 + 512, 12, 30, 0}}));

    // A voice being taken over is never stolen again.
    EXPECT_EQ(allocate(s, 2, 100), 0u);

    // Freeing it goes through the mixer at the same delay.
    call(func_80032F70, {s, voice(1)});
    // Freeing a voice that has a steal offset queues a type-0 update carrying the physical voice
    // at 2112, instead of retiring it at once.
    EXPECT_EQ(updates(pv).back(), (Update{1600 + 512, 0, pv, 0}));
    EXPECT_EQ(w(voice(1) + voice::kPhysical), 0u);
    EXPECT_EQ(w(s + syn::kRetiredList), 0u) << "retired only when the mixer reaches the update";
}

TEST_F(SynthTest, StealWithAnEmptyPoolIsRefusedAndChangesNothing) {
    // With no update records the steal cannot post its fade, so the allocation fails.
    const uint32_t s = make_synth({.voices = 1, .updates = 0});
    allocate(s, 0, 5);
    const uint32_t pv = w(voice(0) + voice::kPhysical);
    EXPECT_EQ(allocate(s, 1, 5), 0u);
    EXPECT_EQ(w(voice(1) + voice::kPhysical), 0u);
    EXPECT_EQ(w(voice(0) + voice::kPhysical), pv) << "the old owner keeps its voice";
    EXPECT_EQ(w(pv + pvoice::kOwner), voice(0));
    EXPECT_EQ(sw(pv + pvoice::kStealOffset), 0);
    EXPECT_TRUE(updates(pv).empty());
}

TEST_F(SynthTest, FreeingWithoutStealOffsetRetiresAtOnce) {
    const uint32_t s = make_synth({.voices = 1});
    allocate(s, 0, 5);
    const uint32_t pv = w(voice(0) + voice::kPhysical);
    // With a zero steal offset, freeing puts the voice straight on the retired list.
    call(func_80032F70, {s, voice(0)});
    EXPECT_EQ(w(s + syn::kRetiredList), pv);
    EXPECT_EQ(w(voice(0) + voice::kPhysical), 0u);
    call(func_80032F70, {s, voice(0)}); // nothing bound: nothing happens
    EXPECT_EQ(w(s + syn::kRetiredList), pv);
}

// One raw voice at unity pitch through the whole chain for one chunk of 160 samples.
TEST_F(SynthTest, GoldenListOfOneVoiceAndOneChunk) {
    const uint32_t s = make_synth({.voices = 1});
    // kOut is given without the top bit, in the form the final save command carries.
    constexpr uint32_t kWave = 0x80520000, kData = 0x80530000, kOut = 0x00540000;
    // The data address, length and raw type are the only wave fields set.
    w(kWave + wave::kData) = kData;
    sw(kWave + wave::kLength) = 2000;
    b(kWave + wave::kType) = wave::kRaw;
    allocate(s, 0, 5);
    const uint32_t pv = w(voice(0) + voice::kPhysical);
    // Wave, pan 40, volume 25000 with no ramp, pitch 1.0 and an effect value of 0, all posted
    // before the single pull.
    call(func_80033270, {s, voice(0), kWave});
    call(func_80033500, {s, voice(0), 40});
    call(func_800333A0, {s, voice(0), 25000, 0});
    call(func_80033310, {s, voice(0), std::bit_cast<uint32_t>(1.0f)});
    call(func_80033460, {s, voice(0), 0});
    const uint32_t out = w(s + syn::kOutput);
    // The output filter's set-parameter call with kSetOutput gives the address that the final save
    // writes to.
    call(func_8003F828, {out, param::kSetOutput, kOut});
    // Pulls one 160-sample chunk through the whole chain from the output filter.
    const uint32_t end = pull(func_8003F780, out, 0x80500800, 160, 0);

    // The volume is squared in Q15: 25000² >> 15 = 19073.
    const int32_t volume = (25000 * 25000) >> 15;
    // Pan 40 takes equal-power entries 40 and 127 − 40 = 87 for the two sides.
    const uint32_t left = uint16_t((volume * audio_testing::equal_power_entry(40)) >> 15);
    const uint32_t right = uint16_t((volume * audio_testing::equal_power_entry(87)) >> 15);
    // The state addresses appear in the commands with the top three bits cleared.
    const uint32_t resampler_state = w(pv + pvoice::kResampler + resampler::kState) & 0x1FFFFFFF;
    const uint32_t mixer_state = w(pv + pvoice::kMixer + mixer::kState) & 0x1FFFFFFF;
    // Each 160-sample buffer is 320 bytes, and pitch 1.0 gives the resample command a ratio of
    // 0x8000 in its low halfword.
    EXPECT_EQ(commands(end), (std::vector<Cmd>{
                                 {0x02000440, 320}, // main bus clears
                                 {0x02000580, 320},
                                 {0x020006C0, 320}, // aux bus clears
                                 {0x02000800, 320},
                                 {0x08000140, 0x00000148}, // wave bytes into 0x140
                                 {0x04000000, kData},
                                 {0x08000140, 0x00000140}, // resample into the mixer's input
                                 {0x05018000, resampler_state},
                                 {0x08000000, 0x04400140}, // mix into main and aux
                                 {0x08080580, 0x06C00800},
                                 {0x09060000 | left, 0},
                                 {0x09040000 | right, 0},
                                 {0x09020000 | left, 0x7FFFFFFF},
                                 {0x09000000 | right, 0x7FFFFFFF},
                                 {0x09087FFF, 0},
                                 {0x03090000, mixer_state},
                                 {0x08000000, 0x00000140}, // aux into main
                                 {0x0C007FFF, 0x06C00440},
                                 {0x0C007FFF, 0x08000580},
                                 {0x08000000, 0x00000140}, // interleave and save
                                 {0x0D000000, 0x04400580},
                                 {0x08000000, 0x00000280},
                                 {0x06000000, kOut},
                             }));
}

} // namespace
} // namespace audio_test
