// The audio manager: start-up, the frame's sample count and task, the sample-data DMA
// cache and its recycling.
#include "manager_fixture.h"

namespace audio_test {
namespace {

// Heads of the DMA cache's used and free node lists; nodes link to the next through their first
// word.
constexpr uint32_t kUsedHead = 0x80127CF4;
constexpr uint32_t kFreeHead = 0x80127CF8;
// Start-up creates both queues: cartridge transfers post to the first, and the frame's task names
// the second for its done message.
constexpr uint32_t kDmaQueue = 0x80127D10;
constexpr uint32_t kReplyQueue = 0x8012C2C8;

class AudioManager : public ManagerTest {
protected:
    void SetUp() override {
        ManagerTest::SetUp();
        // Three sounds in one instrument; the info halfwords below decide how many player states
        // each one gets.
        make_bank(3);
        h(game::audio::kSoundInfo + 0) = 20500; // two instances
        h(game::audio::kSoundInfo + 2) = 10000; // one
        h(game::audio::kSoundInfo + 4) = 9999;  // none
    }
    // Asks the cache for len bytes of ROM at addr. The result is a physical address, so the tests
    // compare it with a transfer's RAM address masked by 0x1FFFFFFF.
    uint32_t dma(uint32_t addr, uint32_t len) { return call(func_80008EBC, {addr, len, 0}).v0_32(); }
    std::vector<uint32_t> list_of(uint32_t head_word) {
        std::vector<uint32_t> out;
        // The cap of 64 keeps a walk bounded whatever the links hold.
        for (uint32_t n = w(head_word); n != 0 && out.size() < 64; n = w(n)) out.push_back(n);
        return out;
    }
    std::vector<uint32_t> used_starts() {
        std::vector<uint32_t> out;
        // A node's word at +8 is the ROM start of the data it holds.
        for (uint32_t n : list_of(kUsedHead)) out.push_back(w(n + 8));
        return out;
    }
    void start_dma() {
        start_up();
        // The DMA constructor that start-up stores in the synthesizer configuration must return
        // the routine dma() calls. It must also point the given word at the cache's state record,
        // and every DMA test relies on both.
        ASSERT_EQ(call(func_80009064, {0x80500000}).v0_32(), 0x80008EBCu);
        ASSERT_EQ(w(0x80500000), 0x80127CF0u);
    }
};

TEST_F(AudioManager, StartUpRecordsLengthsCarvesBuffersAndIndexesTheSounds) {
    start_up();
    // Start-up keeps three sample counts, 448, 432 and 544. All are multiples of 16, around 22050
    // / 50 = 441 samples a retrace.
    EXPECT_EQ(sw(0x80127D00), 448);
    EXPECT_EQ(sw(0x80127CFC), 432);
    EXPECT_EQ(sw(0x80127D04), 544);
    EXPECT_EQ(w(0x80127D08), 2048u);
    EXPECT_EQ(sw(kSynthConfig + 0x18), 22050);
    EXPECT_EQ(w(kSynthConfig + 0x10), 0x80009064u);
    EXPECT_EQ(w(kSynthConfig + 0x14), 0x801CD630u);
    EXPECT_EQ(b(kSynthConfig + 0x1C), 1);
    EXPECT_EQ(w(kSynthesizerWord), 0x8012C300u);
    // The two command lists lie 16384 bytes apart.
    EXPECT_EQ(w(kLists + 4) - w(kLists), 16384u);
    for (uint32_t k = 0; k < 3; k++) {
        // A frame's first word points to its output buffer, 144 bytes past the frame record. 544
        // stereo samples of 4 bytes give the 2176 between buffers.
        EXPECT_EQ(w(frame(k)), frame(k) + 144);
        if (k < 2) {
            EXPECT_EQ(frame(k + 1), w(frame(k)) + 2176) << "output buffers of 544 stereo samples";
        }
        // The halfword 2 and the self pointer at +0x70 form the frame's done message, which the
        // task's +0x5C word names.
        EXPECT_EQ(h(frame(k) + 0x70), 2);
        EXPECT_EQ(w(frame(k) + 0x74), frame(k));
    }
    // 32 sample-buffer nodes in one chain, each with its own 1024 bytes.
    const uint32_t nodes = w(0x80127D2C);
    // Nodes are 20 bytes, chained by their first word with the last one null. Each node's +0x10
    // word is its buffer.
    for (uint32_t i = 0; i < 32; i++) {
        EXPECT_EQ(w(nodes + 20 * i), i < 31 ? nodes + 20 * (i + 1) : 0u);
        if (i > 0) {
            EXPECT_EQ(w(nodes + 20 * i + 0x10) - w(nodes + 20 * (i - 1) + 0x10), 1024u);
        }
    }
    // Order matters: the reply queue, then the queue the end-to-end test treats as the retrace
    // queue, then the DMA queue.
    EXPECT_EQ(queues, (std::vector<uint32_t>{kReplyQueue, 0x8012C290, kDmaQueue}));
    // The sound table in address order and the id table: 2 + 1 + 0 instances.
    EXPECT_LT(w(game::audio::kSoundTable), w(game::audio::kSoundTable + 4));
    EXPECT_LT(w(game::audio::kSoundTable + 4), w(game::audio::kSoundTable + 8));
    // The first-index table accumulates the instance counts 2, 1 and 0 into 0, 2 and 3.
    EXPECT_EQ(h(game::audio::kFirstIndex), 0);
    EXPECT_EQ(h(game::audio::kFirstIndex + 2), 2);
    EXPECT_EQ(h(game::audio::kFirstIndex + 4), 3);
    for (uint32_t n = 0; n < 3; n++) EXPECT_EQ(h(game::audio::kIdTable + 2 * n), int16_t(n));
    // Player states are 48 bytes apart: the first two belong to sound 0 and the third to sound 1.
    const uint32_t states = w(kSoundPlayer + player::kStates);
    EXPECT_EQ(w(states + sstate::kSound), w(game::audio::kSoundTable));
    EXPECT_EQ(w(states + 48 + sstate::kSound), w(game::audio::kSoundTable));
    EXPECT_EQ(w(states + 96 + sstate::kSound), w(game::audio::kSoundTable + 4));
    EXPECT_EQ(threads_created, 1);
    start_up();
    EXPECT_EQ(threads_created, 1) << "the audio thread is created once";
}

TEST_F(AudioManager, SoundTableFollowsBankOrderWhateverTheInstrumentsOrder) {
    bank = {};
    const size_t wave = bank.add_wave({.type = 1, .data = std::vector<uint8_t>(64)});
    const size_t s0 = bank.add_sound({.wave = wave}), s1 = bank.add_sound({.wave = wave});
    // The instrument lists s1 first, and its entry has the higher address. The sound table is
    // still sorted by address, not by instrument order.
    bank.add_bank({.instruments = {bank.add_instrument({{s1, s0}})}});
    start_up();
    const uint32_t inst = w(game::audio::kInstrumentWord);
    ASSERT_GT(w(inst + 0x10), w(inst + 0x14));
    EXPECT_EQ(w(game::audio::kSoundTable), w(inst + 0x14));
    EXPECT_EQ(w(game::audio::kSoundTable + 4), w(inst + 0x10));
}

TEST_F(AudioManager, TooManySoundsStopTheStartUpForGood) {
    bank = {};
    // 976 sounds are more than start-up accepts. The fixture's idle-stop hook turns the stop into
    // StopForGood.
    make_bank(976);
    EXPECT_THROW(start_up(), StopForGood);
}

TEST_F(AudioManager, SampleCountFollowsTheQueuedLength) {
    start_up();
    const struct {
        uint32_t queued;
        int16_t samples;
    } cases[] = {{0, 544}, {96, 448}, {100, 432}, {112, 432}, {544, 432}};
    for (const auto& c : cases) {
        sent.clear();
        // The length fake reports bytes, four per stereo sample.
        queued_bytes = 4 * c.queued;
        EXPECT_EQ(call(func_80008CA4, {frame(0), 0}).v0_32(), 1u) << c.queued;
        EXPECT_EQ(h(frame(0) + 4), c.samples) << c.queued;
        EXPECT_EQ(sent.size(), 1u);
    }
    queued_bytes = 4 * 545;
    // The word at 0x800827F0 selects the command list; a frame that sends a task flips it between
    // 0 and 1.
    const uint32_t index = w(0x800827F0);
    sent.clear();
    EXPECT_EQ(call(func_80008CA4, {frame(0), 0}).v0_32(), 0u);
    EXPECT_TRUE(sent.empty()) << "more than 544 queued: no task";
    EXPECT_EQ(w(0x800827F0), index) << "the list index stays";
}

TEST_F(AudioManager, FrameSendsItsTaskHandsOverTheLastFrameAndAlternatesLists) {
    start_up();
    queued_bytes = 0;
    ASSERT_EQ(call(func_80008CA4, {frame(0), 0}).v0_32(), 1u);
    EXPECT_TRUE(handed.empty()) << "no completed frame yet";
    const uint32_t f = frame(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].queue, kScheduler + 0x78);
    EXPECT_EQ(sent[0].message, f + 8);
    // Offsets are from the frame record. The task starts at f + 8, as the end-to-end scheduler
    // fake reads it, so 0x18 is its type, 0x48 and 0x4C its command list and size, and 0x58 and
    // 0x5C the reply queue and done message.
    const uint32_t expected[][2] = {{0x08, 0},          {0x10, 2},    {0x18, 2},           {0x1C, 0},
                                    {0x20, 0x80080030}, {0x24, 208},  {0x28, 0x80081490},  {0x2C, 4096},
                                    {0x30, 0x800A7BD0}, {0x34, 2048}, {0x38, 0},           {0x44, 0},
                                    {0x48, w(kLists)},  {0x50, 0},    {0x58, kReplyQueue}, {0x5C, f + 0x70}};
    for (const auto& [off, value] : expected) EXPECT_EQ(w(f + off), value) << std::hex << off;
    // 544 samples: four segments of at most 160, each led by a segment command.
    const uint32_t size = w(f + 0x4C);
    EXPECT_EQ(size % 8, 0u);
    const auto list = commands(w(kLists) + size, w(kLists));
    EXPECT_EQ(std::count(list.begin(), list.end(), Cmd{0x07000000, 0}), 4);
    EXPECT_EQ(list.front(), (Cmd{0x07000000, 0}));
    EXPECT_EQ(w(0x800827F0), 1u);

    // Passing the previous frame hands over its output buffer as 544 × 4 bytes and moves to the
    // second command list.
    ASSERT_EQ(call(func_80008CA4, {frame(1), f}).v0_32(), 1u);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0], (std::pair<uint32_t, uint32_t>{w(f), 544u * 4}));
    EXPECT_EQ(w(frame(1) + 0x48), w(kLists + 4));
    EXPECT_EQ(w(0x800827F0), 0u);
}

TEST_F(AudioManager, DmaCacheSharesBuffersAndAlignsOddStarts) {
    start_dma();
    // A miss reads a whole 1024-byte buffer from the requested start, using the first transfer
    // block.
    const uint32_t first = dma(0x1000, 100);
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_EQ(transfers[0].cart, 0x1000u);
    EXPECT_EQ(transfers[0].length, 1024u);
    EXPECT_EQ(transfers[0].queue, kDmaQueue);
    EXPECT_EQ(transfers[0].block, w(0x80127D30));
    EXPECT_EQ(first, transfers[0].ram & 0x1FFFFFFF) << "the physical address of the data";
    // 0x1200 lies inside 0x1000 to 0x1400, so it is served from the same buffer at offset 0x200.
    EXPECT_EQ(dma(0x1200, 100), first + 0x200);
    EXPECT_EQ(transfers.size(), 1u) << "one transfer serves both";
    // 0x13F0 + 32 runs past 0x1400, so this is a miss, read from 0x13F0 with the next 24-byte
    // transfer block.
    dma(0x13F0, 32);
    ASSERT_EQ(transfers.size(), 2u);
    EXPECT_EQ(transfers[1].cart, 0x13F0u);
    EXPECT_EQ(transfers[1].block, w(0x80127D30) + 24);
    // An odd start is read from the even address below, and the returned pointer is one byte
    // further on.
    const uint32_t odd = dma(0x2001, 2);
    ASSERT_EQ(transfers.size(), 3u);
    EXPECT_EQ(transfers[2].cart, 0x2000u);
    EXPECT_EQ(odd, (transfers[2].ram & 0x1FFFFFFF) + 1);
    EXPECT_EQ(used_starts(), (std::vector<uint32_t>{0x1000, 0x13F0, 0x2000})) << "kept in ROM order";
    // The word at 0x800827EC counts this frame's transfers.
    EXPECT_EQ(w(0x800827EC), 3u);
    // The next recycling drains the three transfer messages.
    receives = 0;
    call(func_800090A4);
    EXPECT_EQ(receives, 3);
    EXPECT_EQ(w(0x800827EC), 0u);
}

TEST_F(AudioManager, BufferReturnsToTheFreeListInTheThirdFrameAfterItsUse) {
    start_dma();
    // Recycling runs once per frame; a buffer used right after it belongs to frame k.
    call(func_800090A4); // frame k's recycling
    const uint32_t data = dma(0x4000, 16);
    const uint32_t node = w(kUsedHead);
    for (int later = 1; later <= 2; later++) {
        call(func_800090A4);
        EXPECT_EQ(used_starts(), (std::vector<uint32_t>{0x4000})) << "frame k + " << later;
    }
    // The third recycling after the use frees the node, so all 32 are back on the free list.
    call(func_800090A4);
    EXPECT_TRUE(used_starts().empty());
    const auto free = list_of(kFreeHead);
    EXPECT_EQ(free.size(), 32u);
    EXPECT_NE(std::find(free.begin(), free.end(), node), free.end());
    EXPECT_NE(data, 0u);
}

TEST_F(AudioManager, MissWithEveryBufferTakenStillGivesSampleData) {
    start_dma();
    // Block n of the staged ROM holds the byte n + 1, so the 33rd read can be told apart from the
    // others.
    for (uint32_t i = 0; i < 0x400 * 33; i++) b(kWaveStage + i) = uint8_t(i / 0x400 + 1);
    // 32 misses on consecutive blocks take every node.
    for (uint32_t i = 0; i < 32; i++) dma(kSampleRom + 0x400 * i, 16);
    ASSERT_EQ(transfers.size(), 32u);
    EXPECT_TRUE(list_of(kFreeHead).empty());
    const uint32_t head = w(kUsedHead);
    // With no free node, a miss replaces a used buffer. The data returned must still be block 32's
    // bytes.
    const uint32_t got = dma(kSampleRom + 0x400 * 32, 16);
    EXPECT_NE(got, head & 0x1FFFFFFF) << "not the node record";
    ASSERT_EQ(transfers.size(), 33u);
    EXPECT_EQ(transfers[32].cart, kSampleRom + 0x400 * 32);
    EXPECT_EQ(b(0x80000000 | got), 33) << "the requested bytes";
    EXPECT_EQ(used_starts().size(), 32u);
    EXPECT_EQ(used_starts().back(), kSampleRom + 0x400 * 32);
    // Among buffers of the same age the first in ROM order was taken; an older one wins.
    call(func_800090A4);
    dma(kSampleRom + 0x400 * 5, 16); // a hit: now the newest
    dma(kSampleRom + 0x400 * 40, 16);
    const auto starts = used_starts();
    EXPECT_EQ(std::count(starts.begin(), starts.end(), kSampleRom + 0x400 * 1), 0) << "the oldest went";
    EXPECT_EQ(std::count(starts.begin(), starts.end(), kSampleRom + 0x400 * 5), 1);
}

} // namespace
} // namespace audio_test
