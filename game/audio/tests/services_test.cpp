// Synthesizer services: the update pool, physical-voice lists and stealing, players and
// time conversions.
#include "audio_fixture.h"

namespace audio_test {
namespace {

// Fixture with 28-byte owner records at kOwners and a word the chooser writes its chosen physical
// voice into.
class ServicesTest : public AudioTest {
protected:
    static constexpr uint32_t kOwners = 0x80500000; // voice records, 28 bytes each
    static constexpr uint32_t kWord = 0x80500800;

    // The physical voices of a fresh synthesizer, in array order.
    std::vector<uint32_t> voices(uint32_t s) {
        std::vector<uint32_t> out;
        // Each voice's first word links to the next; sorting puts them in address order.
        for (uint32_t pv = w(s + syn::kFreeList); pv != 0; pv = w(pv)) out.push_back(pv);
        std::sort(out.begin(), out.end());
        return out;
    }
    // Walks a list whose head is the word at `anchor` and whose link is each element's first word.
    std::vector<uint32_t> list(uint32_t anchor) {
        std::vector<uint32_t> out;
        for (uint32_t e = w(anchor); e != 0; e = w(e)) out.push_back(e);
        return out;
    }
    // Takes a physical voice for an owner of `priority` through the chooser.
    uint32_t take_for(uint32_t s, int index, int16_t priority) {
        const uint32_t owner = kOwners + 28 * uint32_t(index);
        h(owner + voice::kPriority) = priority;
        w(kWord) = 0;
        // Binding the owner after the chooser returns is what later steals compare the requested
        // priority against.
        call(func_80033138, {s, kWord, uint32_t(int32_t(priority))});
        const uint32_t pv = w(kWord);
        w(pv + pvoice::kOwner) = owner;
        return pv;
    }
};

TEST_F(ServicesTest, ChooserPrefersRetiredThenFreeAndReportsNoSteal) {
    const uint32_t s = make_synth({.voices = 3});
    const auto pvs = voices(s);
    // Retiring puts the voice on the retired list.
    call(func_80032DE4, {s, pvs[1]});
    EXPECT_EQ(list(s + syn::kRetiredList), std::vector<uint32_t>{pvs[1]});

    w(kWord) = 0x1234;
    // The chooser returns 0 when the voice came from the retired or free list, and moves that
    // voice onto the allocated list.
    EXPECT_EQ(call(func_80033138, {s, kWord, 0}).v0_32(), 0u);
    EXPECT_EQ(w(kWord), pvs[1]) << "the retired voice goes first";
    EXPECT_TRUE(list(s + syn::kRetiredList).empty());
    EXPECT_EQ(list(s + syn::kAllocList), std::vector<uint32_t>{pvs[1]});

    EXPECT_EQ(call(func_80033138, {s, kWord, 0}).v0_32(), 0u);
    EXPECT_NE(w(kWord), pvs[1]) << "then a free one";
    EXPECT_EQ(list(s + syn::kAllocList).size(), 2u);
    EXPECT_EQ(list(s + syn::kFreeList).size(), 1u);
}

TEST_F(ServicesTest, StealingTakesTheLastQualifyingVoiceAndNeverOneBeingStolen) {
    const uint32_t s = make_synth({.voices = 3});
    const uint32_t first = take_for(s, 0, 5);
    const uint32_t second = take_for(s, 1, 5);
    const uint32_t third = take_for(s, 2, 9);
    // Allocated list order: third, second, first (inserted at the head).
    ASSERT_EQ(list(s + syn::kAllocList), (std::vector<uint32_t>{third, second, first}));

    w(kWord) = 0;
    // A steal returns 1. Owners whose priority is at or below the request qualify, and of the two
    // at 5 the chooser takes the one furthest down the list, the oldest.
    EXPECT_EQ(call(func_80033138, {s, kWord, 5}).v0_32(), 1u);
    EXPECT_EQ(w(kWord), first) << "among equals the oldest allocation";

    // A nonzero steal offset marks a voice that is already being taken over, and the chooser skips
    // it.
    sw(first + pvoice::kStealOffset) = 512;
    EXPECT_EQ(call(func_80033138, {s, kWord, 5}).v0_32(), 1u);
    EXPECT_EQ(w(kWord), second);

    sw(second + pvoice::kStealOffset) = 512;
    w(kWord) = 0xABCD;
    EXPECT_EQ(call(func_80033138, {s, kWord, 5}).v0_32(), 0u) << "priority 9 is above 5";
    EXPECT_EQ(w(kWord), 0xABCDu) << "nothing qualifies: the caller's word is left";
    EXPECT_EQ(call(func_80033138, {s, kWord, 9}).v0_32(), 1u);
    EXPECT_EQ(w(kWord), third);
}

TEST_F(ServicesTest, EmptyListsGiveNoVoice) {
    const uint32_t s = make_synth({.voices = 0});
    // With no voices every list is empty, so the call returns 0 and the word keeps 0x55.
    w(kWord) = 0x55;
    EXPECT_EQ(call(func_80033138, {s, kWord, 100}).v0_32(), 0u);
    EXPECT_EQ(w(kWord), 0x55u);
}

TEST_F(ServicesTest, RecyclingMovesEveryRetiredVoiceToTheFreeList) {
    const uint32_t s = make_synth({.voices = 3});
    const auto pvs = voices(s);
    for (uint32_t pv : pvs) call(func_80032DE4, {s, pv});
    EXPECT_TRUE(list(s + syn::kFreeList).empty());
    // A single call moves all three retired voices to the free list.
    call(func_80032D90, {s});
    EXPECT_TRUE(list(s + syn::kRetiredList).empty());
    auto free_list = list(s + syn::kFreeList);
    std::sort(free_list.begin(), free_list.end());
    EXPECT_EQ(free_list, pvs);
}

TEST_F(ServicesTest, UpdatePoolGivesTheLastRecordFirstAndTakesRecordsBack) {
    const uint32_t s = make_synth({.voices = 1, .updates = 2});
    // The pool calls take no synthesizer argument; they act on the synthesizer that the global
    // synthesizer word names.
    const uint32_t a = call(func_80032D4C).v0_32();
    const uint32_t b2 = call(func_80032D4C).v0_32();
    ASSERT_NE(a, 0u);
    EXPECT_EQ(b2 + 28, a) << "the records are pushed in array order, so the last comes first";
    EXPECT_EQ(w(a + update::kNext), 0u);
    EXPECT_EQ(call(func_80032D4C).v0_32(), 0u) << "empty pool";
    EXPECT_EQ(w(s + syn::kUpdatePool), 0u);
    // A returned record goes back on the head of the pool, so it is handed out next.
    call(func_80032D78, {b2});
    EXPECT_EQ(w(s + syn::kUpdatePool), b2);
    EXPECT_EQ(call(func_80032D4C).v0_32(), b2);
}

TEST_F(ServicesTest, FilterHeaderSetUp) {
    const uint32_t filt = 0x80500000;
    // Fills the header with all-ones so that the fields the set-up clears read back as 0.
    for (uint32_t k = 0; k < 20; k += 4) w(filt + k) = 0xFFFFFFFF;
    // The arguments are the filter, its pull function, its set-parameter function and its type.
    call(func_8003E7A0, {filt, 0x80001111, 0x80002222, 7});
    EXPECT_EQ(w(filt + filter::kSource), 0u);
    EXPECT_EQ(w(filt + filter::kPull), 0x80001111u);
    EXPECT_EQ(w(filt + filter::kSetParam), 0x80002222u);
    EXPECT_EQ(w(filt + filter::kIn), 0u); // both halfwords
    EXPECT_EQ(sw(filt + filter::kType), 7);
}

TEST_F(ServicesTest, TimeConversions) {
    const uint32_t s = make_synth({.output_rate = 32000});
    // 1000 us at 32 kHz: 32 samples (+0.5 rounds).
    EXPECT_EQ(call(func_80032E24, {s, 1000}).v0_s32(), 32);
    // 1010 µs is 32.32 samples, and adding 0.5 still truncates to 32.
    EXPECT_EQ(call(func_80032E24, {s, 1010}).v0_s32(), 32);
    // 1156.25 us is 37 samples; the ramp conversion lowers it to a multiple of 16.
    EXPECT_EQ(call(func_80032E24, {s, 1157}).v0_s32(), 37);
    // The ramp conversion rounds 37 down to 32; 14000 µs is exactly 448 samples, which is already
    // 28 × 16.
    EXPECT_EQ(call(func_80032E6C, {s, 1157}).v0_s32(), 32);
    EXPECT_EQ(call(func_80032E6C, {s, 14000}).v0_s32(), 448);
}

TEST_F(ServicesTest, PlayersJoinAtTheHeadAndTheNearestIsDue) {
    const uint32_t s = make_synth();
    const uint32_t n1 = 0x80500000, n2 = 0x80500040, n3 = 0x80500080;
    sw(s + syn::kCurTime) = 1000;
    // Each add pushes the node at the head and stamps it with the current time, 1000.
    for (uint32_t n : {n1, n2, n3}) call(func_80032F20, {s, n});
    EXPECT_EQ(w(s + syn::kPlayers), n3);
    EXPECT_EQ(w(n3 + node::kNext), n2);
    EXPECT_EQ(sw(n1 + node::kTime), 1000);

    sw(n1 + node::kTime) = 1500;
    sw(n2 + node::kTime) = 1200;
    sw(n3 + node::kTime) = 1200;
    // Returns the earliest node time and writes that node to kWord; n2 and n3 tie at 1200, and n3
    // wins because it is nearer the head.
    EXPECT_EQ(call(func_80032EB8, {s, kWord}).v0_s32(), 1200);
    EXPECT_EQ(w(kWord), n3) << "a tie keeps the node nearer the head";

    // Clears the player list head.
    call(func_80032F10, {s});
    EXPECT_EQ(w(s + syn::kPlayers), 0u);
}

TEST_F(ServicesTest, NextPlayerOfAnEmptyListIsNoneDueWithoutReadingNodeZero) {
    const uint32_t s = make_synth();
    sw(s + syn::kCurTime) = 4096;
    w(kWord) = 0x77;
    // With no players, kWord is set to 0 and the return is the current time plus 0x7FFFFFFF, the
    // largest positive signed 32-bit difference.
    const uint32_t due = call(func_80032EB8, {s, kWord}).v0_32();
    EXPECT_EQ(w(kWord), 0u);
    EXPECT_EQ(due - 4096u, 0x7FFFFFFFu) << "never due, whatever the frame's length";
}

} // namespace
} // namespace audio_test
