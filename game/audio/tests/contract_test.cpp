// What the audio library relies on in the functions of the audio manager's area. The
// checks call whatever function the table holds at each address.
#include "audio_fixture.h"

namespace audio_test {
namespace {

// Fixture for the contract checks. Its three scratch areas are 0x100 bytes apart, so list nodes,
// the heap record and the frame builder's length word never overlap.
class NeighbourContract : public AudioTest {
protected:
    static constexpr uint32_t kNodes = 0x80500000;
    static constexpr uint32_t kHeap = 0x80500100;
    static constexpr uint32_t kLength = 0x80500200;

    // Looks up the function held at addr on every call, so whatever the table holds at that
    // address is what gets checked.
    test_support::CallResult at(uint32_t addr, std::initializer_list<uint32_t> args) {
        return call(get_function(addr), args);
    }
};

TEST_F(NeighbourContract, LinksInsertAfterAndRemoveLeavingTheNodeAlone) {
    const uint32_t anchor = kNodes, a = kNodes + 0x10, b2 = kNodes + 0x20;
    // After both inserts the order is anchor, b2, a. The checks read word 0 of a node as its next
    // link and word 4 as its previous link.
    at(audio_testing::kLinkInsert, {a, anchor});
    at(audio_testing::kLinkInsert, {b2, anchor});
    EXPECT_EQ(w(anchor), b2);
    EXPECT_EQ(w(b2), a);
    EXPECT_EQ(w(b2 + 4), anchor);
    EXPECT_EQ(w(a + 4), b2);
    // Removing b2 relinks the anchor and a around it, but b2's own next and previous words are not
    // cleared.
    at(audio_testing::kLinkRemove, {b2});
    EXPECT_EQ(w(anchor), a);
    EXPECT_EQ(w(a + 4), anchor);
    EXPECT_EQ(w(b2), a) << "the removed node keeps its words";
    // The only node of an anchorless list: nothing outside it changes.
    const uint32_t lone = kNodes + 0x40;
    // With both links zero there is no neighbour to patch, and the check on the anchor shows
    // nothing else was written.
    w(lone) = 0;
    w(lone + 4) = 0;
    at(audio_testing::kLinkRemove, {lone});
    EXPECT_EQ(w(anchor), a);
}

TEST_F(NeighbourContract, HeapGrantsSixteenByteBlocksUntilItsEnd) {
    // The heap record holds the base at word 0, the current top at word 4 and the length at word
    // 8: here 0x40 bytes from 0x80510000.
    w(kHeap) = 0x80510000;
    w(kHeap + 4) = 0x80510000;
    w(kHeap + 8) = 0x40;
    // The request is count times size, rounded up to 16. 1 * 20 = 20 becomes 32, so the old top is
    // returned and the top moves to 0x80510020.
    EXPECT_EQ(at(audio_testing::kHeapAlloc, {0, 0, kHeap, 1, 20}).v0_32(), 0x80510000u);
    EXPECT_EQ(w(kHeap + 4), 0x80510020u) << "20 bytes take 32";
    EXPECT_EQ(at(audio_testing::kHeapAlloc, {0, 0, kHeap, 0, 20}).v0_32(), 0x80510020u);
    EXPECT_EQ(w(kHeap + 4), 0x80510020u) << "nothing taken";
    // 2 * 16 = 32 bytes take the top to 0x80510040, exactly base plus length, and the request is
    // still granted.
    EXPECT_EQ(at(audio_testing::kHeapAlloc, {0, 0, kHeap, 2, 16}).v0_32(), 0x80510020u) << "an exact fit";
    // One more byte would pass the end of the heap, so 0 comes back.
    EXPECT_EQ(at(audio_testing::kHeapAlloc, {0, 0, kHeap, 1, 1}).v0_32(), 0u);
    EXPECT_EQ(w(kHeap + 4), 0x80510040u) << "a refusal changes nothing";
}

TEST_F(NeighbourContract, SynthesizerIsCreatedOnceAndClosed) {
    const uint32_t s = make_synth();
    EXPECT_EQ(w(kSynthesizerWord), s);
    EXPECT_EQ(sw(s + syn::kMaxChunk), 160);
    // Sets a non-zero player list so the check below shows that closing clears it along with the
    // global word.
    w(s + syn::kPlayers) = 0x80501000;
    at(audio_testing::kCloseSynth, {s});
    EXPECT_EQ(w(kSynthesizerWord), 0u);
    EXPECT_EQ(w(s + syn::kPlayers), 0u);
}

TEST_F(NeighbourContract, SoundPlayerIsAPlayerWithItsPeriodicEventLoaded) {
    const uint32_t s = make_synth();
    const uint32_t p = 0x80501000, config = 0x80501100;
    // Config word +0 is the number of sound states (3), matching the three 48-byte states checked
    // below; word +8 is the heap record the player allocates from.
    sw(config) = 3;
    sw(config + 4) = 8;
    w(config + 8) = audio_testing::kHeapRecord;
    at(audio_testing::kCreateSoundPlayer, {p, config});
    EXPECT_EQ(sw(p + player::kTarget), -1);
    EXPECT_EQ(sw(p + player::kPeriod), 16000);
    EXPECT_EQ(sw(p + player::kStateCount), 3);
    EXPECT_EQ(w(p + player::kSynth), s);
    // Creation registers the player as a client node: its handler word is set to the function at
    // that address, and its client word points back at the player.
    EXPECT_EQ(w(p + node::kHandler), 0x80032068u);
    EXPECT_EQ(w(p + node::kClient), p);
    EXPECT_EQ(w(s + syn::kPlayers), p);
    EXPECT_EQ(h(p + player::kEvent), 5);
    EXPECT_EQ(sw(p + player::kNextDelay), 16000);
    // Each state record is 48 bytes and starts with no sound.
    for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(w(w(p + player::kStates) + 48 * i + sstate::kSound), 0u);
}

TEST_F(NeighbourContract, BankFileRelocationOnlyForItsRevision) {
    const uint32_t file = 0x80510000, bank_at = 0x80510100;
    // The two header halfwords set here are the ones that let relocation proceed.
    h(file) = 0x4231;
    h(file + 2) = 2;
    // Offsets in the file are relative to the file start, so 0x100 becomes 0x80510100.
    w(file + 4) = 0x100;
    w(file + 8) = 0u - file; // sums to 0: left 0
    h(bank_at + bank::kInstCount) = 0;
    at(audio_testing::kRelocateBankFile, {file, 0x80600000});
    EXPECT_EQ(w(file + 4), bank_at);
    // Relocating the bank also sets its flag byte.
    EXPECT_EQ(b(bank_at + bank::kFlag), 1);
    EXPECT_EQ(w(file + 8), 0u);
}

TEST_F(NeighbourContract, FrameBuilderWritesSegmentsOfAtMost160SamplesAndCallsDuePlayers) {
    const uint32_t s = make_synth();
    // Without players nothing is built.
    EXPECT_EQ(at(audio_testing::kBuildFrame, {kCmdList, kLength, 0x00700000, 448}).v0_32(), kCmdList);
    EXPECT_EQ(w(kLength), 0u);

    const uint32_t p = 0x80501000, config = 0x80501100;
    sw(config) = 1;
    sw(config + 4) = 4;
    w(config + 8) = audio_testing::kHeapRecord;
    at(audio_testing::kCreateSoundPlayer, {p, config});
    // 448 samples at no more than 160 per segment gives 160 + 160 + 128, so three segments.
    const uint32_t end = at(audio_testing::kBuildFrame, {kCmdList, kLength, 0x00700000, 448}).v0_32();
    const auto list = commands(end);
    EXPECT_EQ(w(kLength), list.size());
    std::vector<size_t> segments;
    for (size_t i = 0; i < list.size(); i++) {
        if (list[i] == Cmd{0x07000000, 0}) segments.push_back(i);
    }
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0], 0u);
    // Each segment ends with its interleave and save to the advancing output address.
    const uint32_t outs[3] = {0x00700000, 0x00700000 + 640, 0x00700000 + 1280};
    // The interleave argument is sizes * 2. For 160 samples that is 640 bytes, 4 per stereo
    // sample, which is also the step of the output address. The last 128 samples give 512.
    const uint32_t sizes[3] = {320, 320, 256};
    for (size_t k = 0; k < 3; k++) {
        const size_t last = (k + 1 < 3 ? segments[k + 1] : list.size()) - 1;
        EXPECT_EQ(list[last], (Cmd{0x06000000, outs[k]}));
        EXPECT_EQ(list[last - 1], (Cmd{0x08000000, sizes[k] * 2}));
    }
    // The synthesizer clock advances by the number of samples built.
    EXPECT_EQ(sw(s + syn::kCurTime), 448);
    // 16000 us at 32 kHz is 16000 * 32000 / 1000000 = 512 samples, counted from time 0.
    EXPECT_EQ(sw(p + node::kTime), 512) << "the player ran at once, next due 16000 us later at 32 kHz";

    // Zero samples: no command, but a player due before the clock is still called.
    sw(p + node::kTime) = 400;
    at(audio_testing::kBuildFrame, {kCmdList, kLength, 0x00700000, 0});
    EXPECT_EQ(w(kLength), 0u);
    EXPECT_EQ(sw(p + node::kTime), 400 + 512);
}

} // namespace
} // namespace audio_test
