/*
 * Tests the display list patches against a simulated game memory. Each test starts with an empty
 * list at kList, runs patch hooks, then compares the words written from a start address up to the
 * cursor word in game memory, or reads back the ids that object tracking wrote. Frames begin with
 * begin_frame_display_list, and match_tracked_objects matches the frame's tracked objects to the
 * previous frame's.
 */
#include <vantor/display_list_patches.h>

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include <test_support/game_memory.h>

namespace {

using test_support::GameMemoryTest;

constexpr uint32_t kList = 0x80200000;

class DisplayListPatchTest : public GameMemoryTest {
protected:
    // Cleared patch state, no expand-factor hooks and the cursor at kList let each expected word
    // list start at kList.
    void SetUp() override {
        GameMemoryTest::SetUp();
        vantor::reset_display_list_patches();
        vantor::set_expand_factor_hooks(nullptr, nullptr);
        MEM_WU(vantor::kDisplayListCursor) = kList;
    }
    // Clears the hook that the widescreen test installs so it can't reach later tests.
    void TearDown() override { vantor::set_expand_factor_hooks(nullptr, nullptr); }

    uint32_t cursor() { return MEM_WU(vantor::kDisplayListCursor); }
    // A start at or past the cursor yields an empty vector.
    std::vector<uint32_t> words_from(uint32_t start) {
        std::vector<uint32_t> out;
        for (uint32_t a = start; a < cursor(); a += 4) {
            out.push_back(MEM_WU(a));
        }
        return out;
    }
    // Tracks one object at (x, y) under `key`; returns the address of its id word.
    uint32_t track(int32_t key, int32_t x, int32_t y) {
        vantor::set_tracked_object_key(rdram, key);
        vantor::set_tracked_object_position(rdram, x, y);
        vantor::begin_tracked_object_group(rdram);
        // An open-group command is four words with the id second, as the plain group test shows,
        // so the id lies 12 bytes before the cursor.
        return cursor() - 12; // the id word of the open-group command just written
    }
    uint32_t id_at(uint32_t addr) { return MEM_WU(addr); }
};

TEST_F(DisplayListPatchTest, FrameHeaderIsExactWordForWord) {
    vantor::begin_frame_display_list(rdram);
    // The header is 22 words; its sixth word, kList + 88, is the address just past the header,
    // where the cursor ends.
    const std::vector<uint32_t> expected = {
        0xE04B5664, 0x10000064, 0x64000009, 0x00000019, 0xDE010000, kList + 88, 0x00010000, 0, 1, 0, 0,
        0x00010000, 0,          1,          0,          0,          0,          0,          0, 0, 0, 0,
    };
    EXPECT_EQ(words_from(kList), expected);
    EXPECT_EQ(cursor(), kList + 88);
    EXPECT_EQ(vantor::frame_identity_matrix_address(), (kList + 24) & 0x1FFFFFFF);

    // The matrix groups push the frame's identity.
    MEM_HU(vantor::kVertexCacheCount) = 7;
    vantor::open_transform_group_with_matrix(rdram, 0x55);
    vantor::close_transform_group_with_matrix(rdram);
    const std::vector<uint32_t> groups = {0x6400000C, 0x55,       0x00002001, 0,          0xDA380000,
                                          0x00200018, 0xD8380002, 0x00000040, 0x6400000D, 1};
    EXPECT_EQ(words_from(kList + 88), groups);
    EXPECT_EQ(MEM_HU(vantor::kVertexCacheCount), 0);
}

TEST_F(DisplayListPatchTest, PlainGroupsAndPendingGroup) {
    vantor::open_transform_group(rdram, 0x1234);
    vantor::close_transform_group(rdram);
    // An open and a close write six words: four to open and two to close.
    EXPECT_EQ(words_from(kList), (std::vector<uint32_t>{0x6400000C, 0x1234, 0x0200AAAD, 0, 0x6400000D, 1}));

    // Without a pending id neither hook writes; with one, the pair opens and closes once.
    const uint32_t start = cursor();
    vantor::open_pending_transform_group(rdram);
    vantor::close_pending_transform_group(rdram);
    EXPECT_EQ(cursor(), start);
    vantor::set_pending_group_id(rdram, 9);
    vantor::open_pending_transform_group(rdram);
    EXPECT_EQ(cursor(), start + 24);
    vantor::open_pending_transform_group(rdram); // the id was used up
    EXPECT_EQ(cursor(), start + 24);
    vantor::close_pending_transform_group(rdram);
    vantor::close_pending_transform_group(rdram);
    // Opening a pending group added 24 bytes; the two closes together add 16.
    EXPECT_EQ(cursor(), start + 40);
}

TEST_F(DisplayListPatchTest, TrackedObjectsKeepIdsWithinTheirRadius) {
    struct Case {
        const char* name;
        int32_t dx;
        bool keeps;
    };
    // 0x10000 keeps the id and 0x10001 does not, so the radius for a second sighting is 0x10000
    // and includes its border.
    const Case cases[] = {
        {"0x8000 away", 0x8000, true}, {"0x10000 away", 0x10000, true}, {"0x10001 away", 0x10001, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting per case stops one case's objects from matching the next case's.
        vantor::reset_display_list_patches();
        vantor::begin_frame_display_list(rdram);
        const uint32_t first = track(7, 1000, 2000);
        vantor::match_tracked_objects(rdram);
        const uint32_t first_id = id_at(first);
        // New ids carry 0x40 in the top byte.
        EXPECT_EQ(first_id & 0xFF000000, 0x40000000u);

        vantor::begin_frame_display_list(rdram);
        const uint32_t second = track(7, 1000 + c.dx, 2000);
        vantor::match_tracked_objects(rdram);
        EXPECT_EQ(id_at(second) == first_id, c.keeps);
    }
}

TEST_F(DisplayListPatchTest, ObjectsAtOppositeEndsOfTheCoordinateRangeDoNotMatch) {
    // Their squared distance does not fit 63 bits; it must not wrap into a small value.
    vantor::begin_frame_display_list(rdram);
    // b lies 0xFFFFFFFF from a along x only and c lies that far along both axes, so each squared
    // distance exceeds 2^63.
    const uint32_t a = track(2, INT32_MIN, INT32_MIN);
    vantor::match_tracked_objects(rdram);
    vantor::begin_frame_display_list(rdram);
    const uint32_t b = track(2, INT32_MAX, INT32_MIN);
    const uint32_t c = track(2, INT32_MAX, INT32_MAX);
    vantor::match_tracked_objects(rdram);
    EXPECT_NE(id_at(b), id_at(a));
    EXPECT_NE(id_at(c), id_at(a));
}

TEST_F(DisplayListPatchTest, MatchedMotionNarrowsTheNextRadiusAroundThePrediction) {
    vantor::begin_frame_display_list(rdram);
    const uint32_t a = track(1, 0, 0);
    vantor::match_tracked_objects(rdram);
    const uint32_t id = id_at(a);
    vantor::begin_frame_display_list(rdram);
    const uint32_t b = track(1, 0x1000, 0); // motion 0x1000 -> radius 0x3000 + 0x2000
    vantor::match_tracked_objects(rdram);
    EXPECT_EQ(id_at(b), id);
    // Predicted at 0x2000 with radius 0x5000: exactly on the border still matches.
    vantor::begin_frame_display_list(rdram);
    // The prediction is last position plus last motion, 0x1000 + 0x1000, and the radius is three
    // times the motion plus 0x2000.
    const uint32_t c = track(1, 0x2000 + 0x5000, 0);
    vantor::match_tracked_objects(rdram);
    EXPECT_EQ(id_at(c), id);
    // Motion is now 0x6000: the radius would be 0x14000 but is held to 0xE000 + 0x2000.
    vantor::begin_frame_display_list(rdram);
    // Motion is 0x7000 - 0x1000 = 0x6000, so the prediction is 0xD000, and one unit past the held
    // radius 0x10000 loses the id.
    const uint32_t d = track(1, 0xD000 + 0x10001, 0);
    vantor::match_tracked_objects(rdram);
    EXPECT_NE(id_at(d), id);
}

TEST_F(DisplayListPatchTest, OfTwoCompetitorsTheNearerInheritsTheId) {
    vantor::begin_frame_display_list(rdram);
    const uint32_t a = track(3, 100, 100);
    vantor::match_tracked_objects(rdram);
    const uint32_t id = id_at(a);

    vantor::begin_frame_display_list(rdram);
    // Both key-3 objects lie inside the 0x10000 radius, and the nearer, 0x100 away, wins; key 4
    // sits on the old position but never takes a key-3 id.
    const uint32_t far = track(3, 100 + 0x4000, 100);
    const uint32_t near = track(3, 100 + 0x100, 100);
    const uint32_t other_key = track(4, 100, 100);
    vantor::match_tracked_objects(rdram);
    EXPECT_EQ(id_at(near), id);
    EXPECT_NE(id_at(far), id);
    EXPECT_NE(id_at(other_key), id);
    EXPECT_NE(id_at(far), id_at(other_key));
    // The second group's open command was preceded by a pop of the first.
    EXPECT_EQ(MEM_WU(near - 12), 0x6400000Du);
}

TEST_F(DisplayListPatchTest, EmptyFrameClosesTheOpenGroupAndForgetsThePreviousList) {
    vantor::begin_frame_display_list(rdram);
    track(5, 0, 0);
    const uint32_t before = cursor();
    vantor::match_tracked_objects(rdram);
    // match_tracked_objects closes the group that track left open with a two-word pop.
    EXPECT_EQ(words_from(before), (std::vector<uint32_t>{0x6400000D, 1}));

    vantor::begin_frame_display_list(rdram);
    const uint32_t empty = cursor();
    vantor::match_tracked_objects(rdram);
    // With no tracked objects, matching writes nothing.
    EXPECT_EQ(cursor(), empty);

    vantor::begin_frame_display_list(rdram);
    const uint32_t again = track(5, 0, 0);
    vantor::match_tracked_objects(rdram);
    EXPECT_EQ(id_at(again), 0x40000001u); // a new id: the empty frame emptied the previous list
}

TEST_F(DisplayListPatchTest, ObjectsPastTheTableKeepThePlaceholder) {
    vantor::begin_frame_display_list(rdram);
    std::vector<uint32_t> ids;
    // Objects 0 to 511 get ids ending in their index; objects 512 and 513 lie past the table.
    for (int i = 0; i < 514; i++) {
        ids.push_back(track(i, i, 0));
    }
    const uint32_t end = cursor();
    vantor::match_tracked_objects(rdram);
    EXPECT_EQ(id_at(ids[511]), 0x400001FFu);
    EXPECT_EQ(id_at(ids[512]), 0x40000000u);
    EXPECT_EQ(id_at(ids[513]), 0x40000000u);
    EXPECT_EQ(MEM_WU(ids[513] + 4), 0x02008AADu);
    EXPECT_EQ(cursor(), end + 8); // only the closing pop
}

TEST_F(DisplayListPatchTest, ExtendedScissorAndAlignmentOnlyWhileOpen) {
    // Before open_extended_scissor, both the alignment and the close are ignored.
    vantor::set_extended_rect_align(rdram, 1);
    vantor::close_extended_scissor(rdram);
    EXPECT_EQ(cursor(), kList);

    vantor::open_extended_scissor(rdram);
    // -3, 0 and 2 produce the left-edge, neutral and right-edge words in that order.
    vantor::set_extended_rect_align(rdram, -3);
    vantor::set_extended_rect_align(rdram, 0);
    vantor::set_extended_rect_align(rdram, 2);
    vantor::close_extended_scissor(rdram);
    const std::vector<uint32_t> expected = {
        0x64000017, 0,          0x64000005, 0x01000000, 0,          0x3C0, // push, full scissor
        0x64000006, 0,          0,          0,                             // left edge
        0x64000006, 0x00800800, 0,          0,                             // neutral
        0x64000006, 0x00400400, 0xFB000000, 0xFB000000,                    // right edge
        0x64000006, 0x00800800, 0,          0,          0x64000018, 0,     // neutral, pop
    };
    EXPECT_EQ(words_from(kList), expected);
    const uint32_t end = cursor();
    // A second close after the scope has ended writes nothing.
    vantor::close_extended_scissor(rdram);
    EXPECT_EQ(cursor(), end);
}

TEST_F(DisplayListPatchTest, WidescreenScalesAndShiftsOnlyForWideWindows) {
    // Seeded values let the test see which floats change and whether they come back.
    const uint32_t scales[3] = {0x3FCCCCCD, 0x3F888889, 0x40000000};
    for (int i = 0; i < 3; i++) {
        MEM_WU(vantor::kScreenScaleFloats[i]) = scales[i];
    }
    // A 4:3 window: the factor stays 1 and nothing is written.
    vantor::apply_widescreen_projection_scale(rdram);
    vantor::open_widescreen_scissor(rdram);
    vantor::restore_widescreen_projection(rdram);
    EXPECT_EQ(cursor(), kList);
    EXPECT_EQ(MEM_WU(vantor::kScreenScaleFloats[0]), scales[0]);

    // A very wide window is held to 1.3.
    vantor::set_expand_factor_hooks(nullptr, [] { return 2.0f; });
    vantor::apply_widescreen_projection_scale(rdram);
    EXPECT_FLOAT_EQ(vantor::widescreen_factor(), 1.3f);
    // The third seeded float, 2.0, is multiplied by the factor.
    EXPECT_EQ(MEM_F32(vantor::kScreenScaleFloats[2]), 2.0f * 1.3f);
    vantor::open_widescreen_scissor(rdram);
    const std::vector<uint32_t> opened = {0x64000017, 0,          0x64000005, 0x01000000, 0,
                                          0x3C0,      0x64000006, 0x00800800, 0xFF41FFDA, 0xFF41FFDA};
    EXPECT_EQ(words_from(kList), opened);
    const uint32_t mid = cursor();
    // Restoring writes the neutral pair and a pop, puts back all three floats and sets the factor
    // to 1 again.
    vantor::restore_widescreen_projection(rdram);
    EXPECT_EQ(words_from(mid), (std::vector<uint32_t>{0x64000006, 0x00800800, 0, 0, 0x64000018, 0}));
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(MEM_WU(vantor::kScreenScaleFloats[i]), scales[i]);
    }
    EXPECT_EQ(vantor::widescreen_factor(), 1.0f);
}

TEST_F(DisplayListPatchTest, WidenScissorTakesTheUnionWithThePreviousPassWidensAndClamps) {
    // widen_scissor rewrites the left and top in this word and returns the new right and bottom.
    constexpr uint32_t kCmd = 0x80210000;
    MEM_W(0x8012AAF0) = 0;   // view left
    MEM_W(0x8012E410) = 0;   // top
    MEM_W(0x8012BFC8) = 320; // right
    MEM_W(0x80132270) = 240; // bottom
    // Left and right sit from bit 12 up and top and bottom in the low 12 bits. Each pass here
    // begins with a call whose second argument is 0.
    auto scissor = [&](uint32_t first, uint8_t region, int l, int t, int r, int b) {
        MEM_WU(kCmd) = 0xED000000u | (uint32_t(l) << 12) | uint32_t(t);
        return vantor::widen_scissor(rdram, first, region, kCmd, (uint32_t(r) << 12) | uint32_t(b));
    };
    // First pass: no previous bounds, widened by 16 and clamped at the view's edges.
    EXPECT_EQ(scissor(0, 4, 100, 8, 200, 300), (216u << 12) | 316u);
    EXPECT_EQ(MEM_WU(kCmd), 0xED000000u | (84u << 12) | 0u);
    // 1270 + 16 and 950 + 16 are held to 1280 and 960, four times the view's right 320 and bottom
    // 240.
    EXPECT_EQ(scissor(1, 4, 400, 400, 1270, 950), (1280u << 12) | 960u); // clamped right and bottom
    // Second pass: region 4 grows to the union of the whole previous pass.
    EXPECT_EQ(scissor(0, 4, 500, 500, 600, 600), (1280u << 12) | 960u);
    EXPECT_EQ(MEM_WU(kCmd), 0xED000000u | (84u << 12) | 0u);
    // Another region without history takes only its own rectangle.
    EXPECT_EQ(scissor(1, 9, 500, 500, 600, 600), (616u << 12) | 616u);
    EXPECT_EQ(MEM_WU(kCmd), 0xED000000u | (484u << 12) | 484u);
    // The third pass sees only the second pass's bounds.
    EXPECT_EQ(scissor(0, 4, 520, 520, 530, 530), (616u << 12) | 616u);
}

} // namespace
