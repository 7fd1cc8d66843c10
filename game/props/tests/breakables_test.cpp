// Breakables through the kind dispatch with the real creation: breaking, the flag bit that
// keeps a breakable broken, the shatter's four frames of pieces, and the pieces' flight,
// bounces, sway and fade.
#include "prop_world_fixture.h"

#include <gtest/gtest.h>

namespace breakables_test {

namespace {

using namespace game;
using prop_world::Made;
using prop_world::PropWorldTest;
namespace s = obj::shape;
namespace p = obj::pose;

// The three handler addresses that describe_piece and thing() attach to breakables, shatters and
// pieces.
constexpr uint32_t kBreakable = 0x80052B38, kShatter = 0x80052A60, kPiece = 0x800525F4;
// kPieceModels holds eight model words per set, 32 bytes apart. kShatterSounds holds one word per
// set. kProgressWord points at the progress block, whose flag bits start at +0x38.
constexpr uint32_t kPieceModels = 0x800955A8, kShatterSounds = 0x800957C8, kProgressWord = 0x8009EA48;
constexpr uint32_t kRoutineFlags = 0x10000040;

class BreakablesTest : public PropWorldTest {
protected:
    void SetUp() override {
        PropWorldTest::SetUp();
        // Describing types 165 and 136 lets the real creation build shatters and pieces that run
        // these handlers.
        world->describe_piece(165, kShatter, 0, kRoutineFlags);
        world->describe_piece(136, kPiece, 0, kRoutineFlags);
        // A fresh 0x80-byte progress block, so every flag bit starts at 0.
        progress = world->builder().block(0x80);
        MEM_WU(kProgressWord) = progress;
    }
    // Models of set v: the slots given get a model word, the others 0.
    void put_models(uint32_t v, std::initializer_list<uint32_t> slots) {
        // All eight slots are cleared first, so a slot not listed has model 0, which the shatter
        // skips.
        for (uint32_t i = 0; i < 8; i++) MEM_WU(kPieceModels + 32 * v + 4 * i) = 0;
        // The model word 0x80700000 + 0x100 × slot lets a piece's slot be read back from its
        // model, as the first test does.
        for (uint32_t i : slots) MEM_WU(kPieceModels + 32 * v + 4 * i) = 0x80700000 + 0x100 * i;
    }
    // A breakable with heading 100, whose placement record carries its flag number as the half at
    // +0x1A.
    uint32_t breakable(uint16_t bit) {
        const uint32_t o = thing(kBreakable, 0, 210);
        const uint32_t record = world->builder().block(0x30);
        MEM_HU(record + 0x1A) = bit;
        MEM_WU(o + obj::kPlacement) = record;
        MEM_H(pose(o) + p::kHeading) = 100;
        return o;
    }
    // Bit n is bit n % 32 of the word at +0x38 + 4 × (n / 32). For example, n = 5 is bit 5 of the
    // first word.
    bool bit_set(uint32_t n) const { return (vantor::mem_wu(rdram, progress + 0x38 + 4 * (n / 32)) >> (n % 32)) & 1; }
    // A piece of set v and material m heading h, made through the real creation; its first
    // frame has not run yet.
    uint32_t piece(int16_t v, uint8_t material, int16_t h) {
        const uint32_t o = thing(kPiece, 0, 136);
        set_marker(o, v);
        MEM_BU(shape(o) + s::k0x5D) = material;
        MEM_H(pose(o) + p::kHeading) = h;
        return o;
    }
    uint32_t progress = 0;
};

TEST_F(BreakablesTest, ABrokenBreakableShattersIntoItsPiecesAndStaysBrokenOnARevisit) {
    put_models(14, {0, 1, 2, 3, 4, 5, 6, 7});
    MEM_W(kShatterSounds + 4 * 14) = 321;
    const uint32_t o = breakable(5);
    world->run_frame();
    // The breakable's first frame writes 255 to kByteE2. Any other value there is treated as a
    // hit, which is why writing 3 below breaks it.
    EXPECT_EQ(MEM_BU(o + obj::kByteE2), 255);
    world->run_frame();
    EXPECT_TRUE(made->calls.empty()) << "whole";
    MEM_BU(o + obj::kByteE2) = 3;
    world->run_frame();
    EXPECT_TRUE(removed(o));
    // Breaking sets flag bit 5 in the progress block, so the same breakable placed again is
    // removed straight away.
    EXPECT_TRUE(bit_set(5));
    const auto shatters = made->of(6, 165);
    ASSERT_EQ(shatters.size(), 1u);
    const uint32_t shatter = shatters[0].object;
    // The shatter is made 10 units up, the same as the value the assertion attributes to the
    // radius.
    EXPECT_EQ(shatters[0].z, 10) << "raised by the radius";
    EXPECT_EQ(marker(shatter), 14);
    EXPECT_EQ(pose_half(shatter, p::kHeading), 100);

    // The shatter throws slots 6-7, 4-5, 2-3 and 0-1 in four frames and ends in the fifth.
    std::vector<std::vector<uint32_t>> frames;
    // The cap of 10 frames only guards the loop; five frames are expected.
    while (!removed(shatter) && frames.size() < 10) {
        const size_t before = made->calls.size();
        world->run_frame();
        std::vector<uint32_t> slots;
        for (size_t k = before; k < made->calls.size(); k++) {
            const Made& m = made->calls[k];
            ASSERT_EQ(m.type, 136u);
            const uint32_t model = MEM_WU(pose(m.object) + p::kModel);
            const uint32_t slot = (model - 0x80700000) / 0x100;
            slots.push_back(slot);
            // Each piece turns by 682 per slot from the breakable's heading. For example, slot 7
            // heads at 100 + 4774 = 4874.
            EXPECT_EQ(pose_half(m.object, p::kHeading), 100 + 682 * static_cast<int32_t>(slot));
            EXPECT_EQ(m.z, 10) << "at the shatter (centre offset 0)";
        }
        frames.push_back(slots);
    }
    EXPECT_EQ(frames, (std::vector<std::vector<uint32_t>>{{6, 7}, {4, 5}, {2, 3}, {0, 1}, {}}));
    EXPECT_TRUE(made->of(7, 36).empty()) << "a breakable's shatter makes no burst";
    EXPECT_EQ(sound_ids(), (std::vector<uint32_t>{321, 16}));

    made->calls.clear();
    // The same flag number 5 again: the bit is already set, so the new breakable is removed in its
    // first frame.
    const uint32_t again = breakable(5);
    world->run_frame();
    EXPECT_TRUE(removed(again)) << "deleted in its first frame";
    // Hitting it after removal must not create a shatter.
    MEM_BU(again + obj::kByteE2) = 3;
    EXPECT_TRUE(made->of(6, 165).empty());
}

TEST_F(BreakablesTest, FlagNumberZeroNeverDeletesAtTheStartButIsSetWhenBroken) {
    // With flag bit 0 already set, a breakable with flag number 0 still survives its first frame.
    MEM_WU(progress + 0x38) = 1;
    const uint32_t o = breakable(0);
    world->run_frame();
    EXPECT_FALSE(removed(o));
    MEM_WU(progress + 0x38) = 0;
    // Making the creation fail shows the order of steps: the bit is set before the shatter is
    // made, and the breakable stays until a shatter has actually been made.
    made->fail = true;
    MEM_BU(o + obj::kByteE2) = 0;
    world->run_frame();
    EXPECT_FALSE(removed(o)) << "it tries again next frame";
    EXPECT_TRUE(bit_set(0)) << "the bit is set although the shatter failed";
    made->fail = false;
    world->run_frame();
    EXPECT_TRUE(removed(o));
}

TEST_F(BreakablesTest, OtherShattersBurstAndSkipEmptySlots) {
    // Only set 2 gets models, in slots 1 and 6. Set 14 keeps all zeros and no sound word, so it
    // makes no pieces.
    put_models(2, {1, 6});
    for (int16_t v : {2, 14}) {
        SCOPED_TRACE(v);
        made->calls.clear();
        world->sounds.clear();
        const uint32_t o = thing(kShatter, 0, 165);
        set_marker(o, v);
        for (int frame = 0; frame < 5; frame++) world->run_frame();
        EXPECT_TRUE(removed(o));
        // Set 14 gives no kind 7, type 36 burst; set 2 gives one.
        EXPECT_EQ(made->of(7, 36).size(), v == 14 ? 0u : 1u);
        EXPECT_EQ(made->of(6, 136).size(), v == 2 ? 2u : 0u) << "only the slots with a model";
        EXPECT_EQ(sound_ids(), std::vector<uint32_t>{16}) << "no sound word for the set";
        // Marks the finished shatter dead so it cannot act in the next case's frames.
        MEM_WU(o + obj::kFlags) = flags(o) | obj::flag::kDead;
    }
}

TEST_F(BreakablesTest, TheMaterialScalesThePiecesHorizontalAndVerticalSpeed) {
    struct Case {
        uint8_t material;
        int32_t horizontal, vertical;
    };
    // Each case pins one material value with its horizontal and vertical percentages. For example,
    // material 29 keeps full horizontal speed and halves the vertical.
    for (const Case c : {Case{0, 100, 100}, Case{21, 125, 125}, Case{22, 150, 150}, Case{29, 100, 50},
                         Case{30, 150, 150}, Case{37, 150, 100}, Case{64, 150, 100}, Case{65, 100, 100}}) {
        SCOPED_TRACE(static_cast<int>(c.material));
        const uint32_t o = piece(2, c.material, 300);
        // Replays the piece's random draws in the order the handler makes them: the vertical draw
        // first, then the two draws of 10 for y and x.
        auto g = first_generator();
        // The vertical speed is 50 units plus up to 6 more, in 1/1024 units.
        const int32_t vz = g.below(6144) + 51200;
        // The base horizontal speed is half the heading's sine and cosine, plus up to 9 % more
        // from the draws.
        int32_t vy = -cosine(300) / 2, vx = -sine(300) / 2;
        vy += -(cosine(300) * g.below(10)) / 100;
        vx += -(sine(300) * g.below(10)) / 100;
        world->run_frame();
        EXPECT_EQ(vel(o, 0), vx * c.horizontal / 100);
        EXPECT_EQ(vel(o, 1), vy * c.horizontal / 100);
        EXPECT_EQ(vel(o, 2), vz * c.vertical / 100);
        // After the first frame the set is saved at data +0x14, the marker is 3 and the life is
        // 99.
        EXPECT_EQ(word(data(o) + 0x14), 2);
        EXPECT_EQ(marker(o), 3);
        EXPECT_EQ(life(o), 99);
        MEM_WU(o + obj::kFlags) = flags(o) | obj::flag::kDead;
    }
}

TEST_F(BreakablesTest, APieceBouncesThreeTimesAtFourFifthsThenFadesBy32) {
    const uint32_t o = piece(2, 0, 0);
    world->run_frame();
    // The rise at data +4 is the bounce speed that each landing cuts to four fifths. The tumble at
    // data +8 lies between 75 and 149.
    int32_t rise = word(data(o) + 4);
    const int32_t tumble = word(data(o) + 8);
    EXPECT_GE(tumble, 75);
    EXPECT_LT(tumble, 150);
    for (int landing = 1; landing <= 3; landing++) {
        SCOPED_TRACE(landing);
        const int32_t pitch = pose_half(o, p::kPitch);
        MEM_BU(shape(o) + s::k0x5A) = 1;
        world->run_frame();
        // Truncating integer division, matching the handler's result; the decrease compounds over
        // three landings.
        rise = rise * 4 / 5;
        EXPECT_EQ(vel(o, 2), rise);
        EXPECT_EQ(MEM_BU(shape(o) + s::k0x5A), 0);
        // The marker counts bounces down from 3. Each landing also turns the pitch back by the
        // tumble, which is wrapped to 16 bits.
        EXPECT_EQ(marker(o), 3 - landing);
        EXPECT_EQ(pose_half(o, p::kPitch), static_cast<int16_t>(pitch - tumble));
        EXPECT_EQ(alpha(o), 255);
    }
    std::vector<int32_t> alphas;
    while (!removed(o) && alphas.size() < 20) {
        world->run_frame();
        alphas.push_back(alpha(o));
    }
    // After the third landing, alpha drops 32 a frame from 255. Below 31 the piece is removed, so
    // the fade ends after seven values.
    EXPECT_EQ(alphas, (std::vector<int32_t>{223, 191, 159, 127, 95, 63, 31}));
}

TEST_F(BreakablesTest, APieceFadingFromAlphaTenWrapsAndFadesOn) {
    const uint32_t o = piece(2, 0, 0);
    world->run_frame();
    // Life 1 lets the counter run out in the air while alpha is only 10.
    set_life(o, 1);
    MEM_H(shape(o) + s::kAlpha) = 10;
    world->run_frame();
    EXPECT_EQ(marker(o), 0) << "its counter ran out in the air";
    // 10 - 32 = -22 wraps to 65514 in the unsigned half, and the piece is not removed.
    EXPECT_EQ(MEM_HU(shape(o) + s::kAlpha), 65514);
    world->run_frame();
    EXPECT_EQ(MEM_HU(shape(o) + s::kAlpha), 65482);
    EXPECT_FALSE(removed(o));
}

TEST_F(BreakablesTest, ALeafPieceSwaysDownAndVanishesOnLanding) {
    const uint32_t o = piece(13, 0, 0);
    // Flags 0x404 are set so that the first frame can be seen clearing them.
    MEM_WU(o + obj::kFlags) = flags(o) | 0x404;
    auto g = first_generator();
    // Three draws are skipped to reach the draw that picks the fall speed.
    g.next();
    g.next();
    g.next();
    // The leaf falls 80 to 82 whole units a frame.
    const int32_t fall = -(g.below(3) * 1024 + 81920);
    world->run_frame();
    EXPECT_EQ(flags(o) & 0x404, 0u);
    EXPECT_EQ(vel(o, 2), fall);
    // The leaf's base speeds at data +0x0C and +0x10 get the cosine of the sway phase from data +0
    // added each frame. Both axes get the same cosine.
    const int32_t base_x = word(data(o) + 0x0C), base_y = word(data(o) + 0x10);
    const uint32_t sway = MEM_WU(data(o));
    EXPECT_EQ(vel(o, 0), cosine(sway) + base_x);
    EXPECT_EQ(vel(o, 1), cosine(sway) + base_y);
    // The base is a quarter of the ordinary half-sine speed, here with no random part.
    EXPECT_EQ(base_x, (-sine(0) / 2 + 0) / 4);
    world->run_frame();
    // The sway phase advances 128 a frame.
    EXPECT_EQ(vel(o, 0), cosine(sway + 128) + base_x);
    MEM_BU(shape(o) + s::k0x5A) = 1;
    // Any landing removes the leaf at once.
    world->run_frame();
    EXPECT_TRUE(removed(o));
}

} // namespace

} // namespace breakables_test
