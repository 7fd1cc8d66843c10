// ADPCM decoding against a plain reference of the same arithmetic.
#include "asp_fixture.h"

#include <algorithm>
#include <array>
#include <random>

namespace rsp_test {
namespace asp_adpcm_test {

namespace layout = rsp::asp::layout;

// Microcode constants of these tests: nibble masks and multipliers that put each nibble at
// the top of a halfword, residual weight 2^11 and output scale 2^5 (so y = S >> 11).
constexpr uint16_t kMasks[4] = {0xF000, 0x0F00, 0x00F0, 0x000F};
constexpr uint16_t kMults[4] = {0x0001, 0x0010, 0x0100, 0x1000};
constexpr int16_t kWeight = 0x0800;
// Scale 0x20 makes the output (S * 32) >> 16, which is S >> 11.
constexpr int16_t kScale = 0x0020;

constexpr uint32_t kIn = 0x800;  // offset 0x240
constexpr uint32_t kOut = 0x900; // offset 0x340
// Game-memory addresses; the commands carry only their low 24 bits.
constexpr uint32_t kState = 0x80600000;
constexpr uint32_t kLoopState = 0x80610000;
constexpr uint32_t kBook = 0x80620000;

using Entry = std::array<int16_t, 16>; // A0-A7, B0-B7

struct Reference {
    std::vector<Entry> book;

    // The low halfword of a product, or 0 / -1 when the product lies below or above 32 bits. For
    // example, masked nibble 0xF000 times 1 gives 0xF000, read as -4096, so each nibble becomes
    // its signed value times 4096.
    int16_t low_part(int64_t acc) const {
        if (acc < -(int64_t(1) << 31)) return 0;
        if (acc >= (int64_t(1) << 31)) return -1;
        return static_cast<int16_t>(acc);
    }

    // Decodes frames (9 bytes each) from history p, q; returns 16 samples per frame.
    std::vector<int16_t> decode(const std::vector<uint8_t>& frames, int16_t p, int16_t q) const {
        std::vector<int16_t> out;
        for (size_t f = 0; f + 9 <= frames.size(); f += 9) {
            // The header byte holds the scale in its high nibble and the book entry in its low
            // nibble.
            const int s = frames[f] >> 4;
            const Entry& e = book[frames[f] & 0xF];
            int16_t x[16];
            for (int g = 0; g < 4; g++) {
                // Two bytes form one halfword high byte first, with four nibbles each; four
                // halfwords give the frame's 16 residuals.
                const uint16_t d = static_cast<uint16_t>((frames[f + 1 + 2 * g] << 8) | frames[f + 2 + 2 * g]);
                for (int j = 0; j < 4; j++) {
                    int16_t v = low_part(int64_t(d & kMasks[j]) * int16_t(kMults[j]));
                    // Multiplying by 2^(4 + s) and shifting by 16 scales v by 2^(s - 12). With s =
                    // 0, -4096 becomes -1; with s = 11, it becomes -2048. Scales 12 to 15 keep v
                    // as it is.
                    if (s < 12) v = static_cast<int16_t>((int32_t(v) * (0x8000 >> (11 - s))) >> 16);
                    x[4 * g + j] = v;
                }
            }
            for (int half = 0; half < 2; half++) {
                int16_t y[8];
                for (int i = 0; i < 8; i++) {
                    // A_i p + B_i q + W x_i plus B_(i-1-j) x_j for each earlier lane j, the same
                    // rows prediction_rows builds.
                    int64_t sum = int64_t(e[i]) * p + int64_t(e[8 + i]) * q + int64_t(kWeight) * x[8 * half + i];
                    for (int j = 0; j < i; j++) sum += int64_t(e[8 + i - 1 - j]) * x[8 * half + j];
                    // Modulo 2^32, as the 32-bit accumulator keeps the sum.
                    const int32_t wrapped = static_cast<int32_t>(static_cast<uint32_t>(sum));
                    y[i] = static_cast<int16_t>(std::clamp<int64_t>((int64_t(wrapped) * kScale) >> 16, -32768, 32767));
                }
                out.insert(out.end(), y, y + 8);
                // Each half of eight samples seeds the next with its last two outputs.
                p = y[6];
                q = y[7];
            }
        }
        return out;
    }
};

class AspAdpcm : public AspTest {
protected:
    void SetUp() override {
        AspTest::SetUp();
        for (int j = 0; j < 4; j++) {
            // Puts the decoder's constants into the microcode data area, where the decoder reads
            // them.
            data_h(layout::kNibbleMasks + 2 * j, kMasks[j]);
            data_h(layout::kNibbleMultipliers + 2 * j, kMults[j]);
        }
        data_h(layout::kAdpcmWeight, static_cast<uint16_t>(kWeight));
        data_h(layout::kAdpcmScale, static_cast<uint16_t>(kScale));
    }

    void put_book(const std::vector<Entry>& book) {
        // Each entry is 32 bytes in game memory: eight A coefficients, then eight B coefficients.
        for (size_t e = 0; e < book.size(); e++)
            for (int i = 0; i < 16; i++) set_gs(kBook + 32 * uint32_t(e) + 2 * i, book[e][i]);
    }
    void put_frames(const std::vector<uint8_t>& frames) {
        for (size_t k = 0; k < frames.size(); k++) data_b(kIn + uint32_t(k), frames[k]);
    }
    void put_state(uint32_t addr, const std::vector<int16_t>& samples) {
        for (size_t i = 0; i < samples.size(); i++) set_gs(addr + 2 * uint32_t(i), samples[i]);
    }
    bool decode(uint32_t flags, uint32_t count, uint32_t book_entries) {
        // Loads the book, sets buffers relative to 0x5C0, sets the loop address to segment 4 (the
        // loop state), and decodes with the voice state at kState.
        return run({cmd(AudioCommand::LoadAdpcmTable, 32 * book_entries, kBook & 0xFFFFFF),
                    set_buffers(kIn - 0x5C0, kOut - 0x5C0, count), set_segment(4, kLoopState & 0xFFFFFF),
                    cmd(AudioCommand::SetLoop, 0, 4u << 24),
                    cmd(AudioCommand::AdpcmDecode, flags, 0, kState & 0xFFFFFF)});
    }
};

TEST_F(AspAdpcm, MatchesTheReferenceOverFramesScalesAndEntries) {
    std::mt19937 rng(1234);
    Reference ref;
    for (int e = 0; e < 4; e++) {
        Entry entry;
        for (int16_t& c : entry) c = static_cast<int16_t>(int(rng() % 8192) - 4096);
        ref.book.push_back(entry);
    }
    // Saturating entry: large coefficients push the sums past 16 bits and past 2^31.
    Entry loud;
    loud.fill(0x7FFF);
    ref.book.push_back(loud);
    put_book(ref.book);

    std::vector<uint8_t> frames;
    const int scales[] = {0, 1, 5, 11, 12, 13, 15, 9, 3, 7};
    for (int f = 0; f < 10; f++) {
        // Frame 6 uses the saturating entry 4; the others cycle through entries 0 to 3.
        frames.push_back(static_cast<uint8_t>((scales[f] << 4) | (f == 6 ? 4 : f % 4)));
        for (int b = 0; b < 8; b++) frames.push_back(static_cast<uint8_t>(rng()));
    }
    put_frames(frames);
    std::vector<int16_t> state(16);
    for (auto& s : state) s = static_cast<int16_t>(rng());
    put_state(kState, state);

    // Ten frames of 32 output bytes each.
    ASSERT_TRUE(decode(0, 10 * 32, 5));
    const std::vector<int16_t> expect = ref.decode(frames, state[14], state[15]);
    // The first 16 output samples are the history from the state; decoded samples start 32 bytes
    // in.
    for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(sample(kOut + 2 * i), state[i]) << "history " << i;
    for (uint32_t i = 0; i < expect.size(); i++) ASSERT_EQ(sample(kOut + 32 + 2 * i), expect[i]) << "sample " << i;
    // The state written back is the last 32 bytes of output.
    for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(gs(kState + 2 * i), expect[expect.size() - 16 + i]) << i;
}

TEST_F(AspAdpcm, CountRoundsUpToWholeFrames) {
    Reference ref;
    Entry entry{};
    entry[0] = 0x0400;
    entry[8] = -0x0200;
    ref.book.push_back(entry);
    put_book(ref.book);
    std::vector<uint8_t> frames;
    for (int f = 0; f < 3; f++) {
        frames.push_back(0x20);
        for (int b = 0; b < 8; b++) frames.push_back(static_cast<uint8_t>(0x17 * (b + 1) + f));
    }
    put_frames(frames);
    for (uint32_t k = 0; k < 0x80; k += 2) data_h(kOut + k, 0xEEEE);
    // 33 bytes round up to two frames of 32.
    ASSERT_TRUE(decode(rsp::asp::flag::kInit, 33, 1)); // two frames
    const std::vector<int16_t> expect = ref.decode(frames, 0, 0);
    for (uint32_t i = 0; i < 32; i++) EXPECT_EQ(sample(kOut + 32 + 2 * i), expect[i]) << i;
    // Past the two decoded frames (kOut + 32 + 64), the fill is untouched.
    EXPECT_EQ(dh(kOut + 96), 0xEEEEu);
}

TEST_F(AspAdpcm, StartFromSilenceWithCountZero) {
    put_state(kState, std::vector<int16_t>(16, 0x1111));
    for (uint32_t k = 0; k < 0x40; k += 2) data_h(kOut + k, 0xEEEE);
    // Init with count 0 still writes the zeroed history to the output and to the state, and
    // decodes nothing after it.
    ASSERT_TRUE(decode(rsp::asp::flag::kInit, 0, 0));
    for (uint32_t i = 0; i < 16; i++) {
        EXPECT_EQ(sample(kOut + 2 * i), 0) << i;
        EXPECT_EQ(gs(kState + 2 * i), 0) << i;
    }
    EXPECT_EQ(dh(kOut + 32), 0xEEEEu);
}

TEST_F(AspAdpcm, LoopFlagTakesHistoryFromTheLoopAddress) {
    Reference ref;
    Entry entry{};
    for (int i = 0; i < 8; i++) {
        entry[i] = static_cast<int16_t>(0x0100 * (i + 1));
        entry[8 + i] = static_cast<int16_t>(-0x0080 * (i + 1));
    }
    ref.book.push_back(entry);
    put_book(ref.book);
    std::vector<uint8_t> frames = {0x35, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    // Scale 3, entry 0; the other bytes are the residuals.
    frames[0] = 0x30;
    put_frames(frames);
    std::vector<int16_t> loop_state(16), voice_state(16, 0x2222);
    for (int i = 0; i < 16; i++) loop_state[i] = static_cast<int16_t>(100 * i - 700);
    put_state(kLoopState, loop_state);
    put_state(kState, voice_state);
    ASSERT_TRUE(decode(rsp::asp::flag::kLoop, 32, 1));
    const std::vector<int16_t> expect = ref.decode(frames, loop_state[14], loop_state[15]);
    for (uint32_t i = 0; i < 16; i++) {
        EXPECT_EQ(sample(kOut + 2 * i), loop_state[i]);
        EXPECT_EQ(sample(kOut + 32 + 2 * i), expect[i]) << i;
        // The history comes from the loop state, but the new state goes to the voice's address and
        // the loop state stays unchanged.
        EXPECT_EQ(gs(kState + 2 * i), expect[i]) << "the state goes to the voice's address";
        EXPECT_EQ(gs(kLoopState + 2 * i), loop_state[i]);
    }
}

TEST_F(AspAdpcm, ZeroFrameWithZeroEntryIsSilent) {
    // With every coefficient and residual zero, the sum is zero for any history.
    put_book({Entry{}});
    put_frames({0x70, 0, 0, 0, 0, 0, 0, 0, 0});
    put_state(kState, std::vector<int16_t>(16, 0x3333));
    ASSERT_TRUE(decode(0, 32, 1));
    for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(sample(kOut + 32 + 2 * i), 0) << i;
}

TEST_F(AspAdpcm, ScalesFromTwelveUpLeaveResidualsUnscaled) {
    Entry entry{};
    entry[8] = 0x0300;
    put_book({entry});
    const std::vector<uint8_t> data = {0x9F, 0x18, 0x27, 0x36, 0x45, 0x54, 0x63, 0x72};
    std::vector<std::vector<int16_t>> results;
    // Scales 12 and 15 must give equal outputs, and 11 a different one, because only scales below
    // 12 shift the residuals.
    for (uint8_t scale : {12, 15, 11}) {
        std::vector<uint8_t> frame = {static_cast<uint8_t>(scale << 4)};
        frame.insert(frame.end(), data.begin(), data.end());
        put_frames(frame);
        ASSERT_TRUE(decode(rsp::asp::flag::kInit, 32, 1));
        std::vector<int16_t> out;
        for (uint32_t i = 0; i < 16; i++) out.push_back(sample(kOut + 32 + 2 * i));
        results.push_back(out);
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_NE(results[0], results[2]);
}

} // namespace asp_adpcm_test
} // namespace rsp_test
