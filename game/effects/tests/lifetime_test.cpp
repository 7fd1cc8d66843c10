// Every fading and growing sprite, made through the real creation from an effect
// description and run frame by frame through the kind dispatch, ends on the frame its
// rule gives: the common life countdown, its own countdown or condition, or never.
#include "effects_fixture.h"

#include <gtest/gtest.h>

namespace lifetime_test {

namespace {

using namespace game;
using effects_test::EffectTest;

enum class End {
    Life,      // the common countdown of the description's life: frame life + 1
    DrawnLife, // the common countdown of the life the first frame sets (in [low, high])
    Own,       // the routine's own end, on frame `frame`
    Never,
};

struct Row {
    uint32_t routine;
    End end;
    int frame = 0;         // Own: the frame it ends
    int low = 0, high = 0; // DrawnLife: the range of the life set on the first frame
    int16_t life = 20;
};

constexpr int kLimit = 300;

TEST_F(EffectTest, EverySpriteEndsOnTheFrameOfItsRule) {
    const Row rows[] = {
        {0x80046C44, End::Own, 32, 0, 0, 100},
        {0x80046FD4, End::DrawnLife, 0, 8, 15},
        {0x80047160, End::Life},
        {0x8004765C, End::Life},
        {0x80047800, End::Life},
        {0x80047850, End::Life},
        {0x80047914, End::DrawnLife, 0, 12, 19},
        {0x800479A8, End::Life},
        {0x80047C84, End::DrawnLife, 0, 10, 10}, // lies on the floor from the start: life 10
        {0x80047DAC, End::Life},
        {0x80047E8C, End::DrawnLife, 0, 5, 9},
        {0x80047F58, End::Life},
        {0x80047FD8, End::Life},
        {0x80048008, End::Life},
        {0x80048034, End::Life},
        {0x80048084, End::Life},
        {0x80048128, End::Life},
        {0x800484B0, End::Life},
        {0x80049174, End::Own, 20}, // below 1, a frame before the common countdown
        {0x800493E4, End::Never},
        {0x800495B4, End::Never},
        {0x800495E0, End::DrawnLife, 0, 20, 20},
        {0x800499C4, End::Life},
        {0x800499FC, End::Life},
        {0x80049A38, End::Life},
        {0x80049A7C, End::Never},
        {0x80049D4C, End::Life},
        {0x80049EFC, End::Life},
        {0x8004A054, End::Life},
        {0x8004A09C, End::Own, 10}, // two a frame, ends at 0
        {0x8004A2EC, End::Life},
        {0x8004A7B8, End::Life},
    };
    uint32_t type = 40;
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << std::hex << "func_" << row.routine);
        const uint32_t o = effect(row.routine, row.life, type++);
        ASSERT_NE(o, 0u);
        world->run_frame();
        const int drawn = life(o);
        int frame = removed(o) ? 1 : 1 + world->frames_until_removed(o, kLimit);
        if (frame == 1 && !removed(o)) {
            frame = 0;
        }
        switch (row.end) {
        case End::Life: EXPECT_EQ(frame, row.life + 1); break;
        case End::DrawnLife:
            EXPECT_GE(drawn, row.low);
            EXPECT_LE(drawn, row.high);
            EXPECT_EQ(frame, drawn + 2);
            break;
        case End::Own: EXPECT_EQ(frame, row.frame); break;
        case End::Never: EXPECT_EQ(frame, 0); break;
        }
    }
}

} // namespace

} // namespace lifetime_test
