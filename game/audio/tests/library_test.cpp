// The heap's alignment, the sound player's sound allocation and its control calls.
#include "audio_fixture.h"

namespace audio_test {
namespace {

TEST_F(AudioTest, HeapStartIsRaisedToSixteenBytesAndLengthKept) {
    const uint32_t heap = 0x80500000;
    // A start already on a 16-byte boundary is kept, while 0x800D1CF4 rounds up to 0x800D1D00.
    for (const auto& [start, base] : {std::pair{0x800D1CF0u, 0x800D1CF0u}, std::pair{0x800D1CF4u, 0x800D1D00u}}) {
        // Word 12 is set non-zero so the check below shows that init clears it.
        w(heap + 12) = 0xDEAD;
        // Arguments are record, start and length. Base and top both get the aligned start, and the
        // length is stored as given, not reduced by the rounding.
        call(func_80031EB0, {heap, start, 0x54000});
        EXPECT_EQ(w(heap), base);
        EXPECT_EQ(w(heap + 4), base);
        EXPECT_EQ(w(heap + 8), 0x54000u);
        EXPECT_EQ(w(heap + 12), 0u);
    }
    // Size 0 takes nothing.
    EXPECT_EQ(call(func_80031EF0, {0, 0, heap, 5, 0}).v0_32(), 0x800D1D00u);
    EXPECT_EQ(w(heap + 4), 0x800D1D00u);
}

// Fixture with a synthesizer and a player with three sound states. Sounds are 0x20-byte records at
// kSounds with only the volume byte set.
class SoundPlayerCalls : public AudioTest {
protected:
    static constexpr uint32_t kPlayer = 0x80500000;
    static constexpr uint32_t kConfig = 0x80500100;
    static constexpr uint32_t kSounds = 0x80510000;

    void SetUp() override {
        AudioTest::SetUp();
        make_synth();
        sw(kConfig) = 3;
        sw(kConfig + 4) = 8;
        w(kConfig + 8) = audio_testing::kHeapRecord;
        call(func_80031F40, {kPlayer, kConfig});
        // The creation's own tick event was taken off the queue: it is empty now.
        ASSERT_EQ(w(kPlayer + player::kQueue + evq::kPosted), 0u);
    }
    uint32_t sound(uint32_t i, uint8_t volume) {
        const uint32_t snd = kSounds + 0x20 * i;
        b(snd + sound::kVolume) = volume;
        return snd;
    }
    // Consecutive states are 48 bytes apart, starting from the states array.
    uint32_t state(uint32_t id) { return w(kPlayer + player::kStates) + 48 * id; }
    struct Posted {
        int16_t type;
        uint32_t state;
        uint32_t data;
        int32_t delay;
        bool operator==(const Posted&) const = default;
    };
    std::vector<Posted> posted() {
        std::vector<Posted> out;
        for (uint32_t i = w(kPlayer + player::kQueue + evq::kPosted); i != 0; i = w(i)) {
            out.push_back({h(i + evq::kItemEvent), w(i + evq::kItemEvent + event::kState),
                           w(i + evq::kItemEvent + event::kData), sw(i + evq::kItemDelay)});
        }
        return out;
    }
};

TEST_F(SoundPlayerCalls, AllocationFillsTheFirstFreeStateUntilNoneIsLeft) {
    const struct {
        uint8_t volume;
        int16_t expected;
    } cases[] = {{127, 32767}, {100, 25800}, {0, 0}};
    for (uint32_t i = 0; i < 3; i++) {
        const uint32_t snd = sound(i, cases[i].volume);
        // Each call returns the index of the state it filled: 0, 1 and 2 in turn.
        ASSERT_EQ(call(func_80032640, {kPlayer, snd}).v0_32(), i);
        const uint32_t st = state(i);
        EXPECT_EQ(w(st + sstate::kSound), snd);
        EXPECT_EQ(h(st + sstate::kVolume), cases[i].expected) << int(cases[i].volume);
        EXPECT_EQ(h(st + sstate::kPriority), 5);
        EXPECT_EQ(f(st + sstate::kPitch), 1.0f);
        EXPECT_EQ(b(st + sstate::kPan), 64);
        EXPECT_EQ(b(st + sstate::kFxMix), 0);
        EXPECT_EQ(sw(st + sstate::kState), 0);
    }
    // v0 is compared in all 64 bits, so -1 appears sign-extended.
    EXPECT_EQ(call(func_80032640, {kPlayer, sound(3, 1)}).v0, ~0ull) << "no free state: -1";
}

TEST_F(SoundPlayerCalls, ControlCallsPostEventsForTheTargetAndChangeNoState) {
    for (uint32_t i = 0; i < 3; i++) call(func_80032640, {kPlayer, sound(i, 100)});
    // Only the low 16 bits of the argument select the target.
    call(func_80032700, {kPlayer, 0x10002}); // 16 bits: target 2
    EXPECT_EQ(sw(kPlayer + player::kTarget), 2);
    const uint32_t st = state(2);
    call(func_80032710, {kPlayer});
    // Only the low byte, 0xFF, reaches the event, and it lands in the top byte of the data word.
    call(func_80032880, {kPlayer, 0x1FF});
    // The low halfword 0x2345 is kept and lands in the top half of the data word.
    call(func_80032830, {kPlayer, 0x12345});
    call(func_800327E0, {kPlayer, 0x3FC00000});
    call(func_80032770, {kPlayer});
    // Every event targets state 2 with delay 0, and the types follow call order: 0, 2, 3, 4, 1.
    EXPECT_EQ(posted(), (std::vector<Posted>{{0, st, 0, 0},
                                             {2, st, 0xFF000000u, 0}, // the byte at +8
                                             {3, st, 0x23450000u, 0}, // the halfword at +8
                                             {4, st, 0x3FC00000u, 0},
                                             {1, st, 0, 0}}));
    EXPECT_EQ(b(st + sstate::kPan), 64);
    // Posting events left the state's pan and volume as allocation set them.
    EXPECT_EQ(h(st + sstate::kVolume), 25800);

    // Play of a sound that is not stopped posts nothing; the state word reads back.
    sw(st + sstate::kState) = 1;
    const size_t before = posted().size();
    call(func_80032710, {kPlayer});
    EXPECT_EQ(posted().size(), before);
    // The call returns the state word of the target state.
    EXPECT_EQ(call(func_800327C0, {kPlayer}).v0_32(), 1u);
    call(func_80032700, {kPlayer, 0xFFFF});
    EXPECT_EQ(sw(kPlayer + player::kTarget), -1) << "the target is sign-extended";
}

} // namespace
} // namespace audio_test
