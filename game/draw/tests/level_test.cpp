// Level geometry of a view: the engine's region functions are fakes that keep the slot
// list as the game does; the test checks the weather switch, the background colour, the
// backdrop rectangle and the commands written around the engine's passes.
#include "draw_fixture.h"

#include <vantor/display_list_patches.h>

namespace level_test {

namespace {

using namespace game::draw;
using draw_test::Call;
using draw_test::Words;
namespace render = game::render;

// Entry addresses that SetUp hands to record. Calls to them are read back with calls_to, and the
// passes among them also leave markers in written().
constexpr uint32_t kReset = 0x800191A8, kMakeCurrent = 0x80013E90, kSlot = 0x800189F4, kWalk = 0x80018DB4;
constexpr uint32_t kCull = 0x80014CAC, kRegionState = 0x80015D48, kPass1 = 0x800168BC, kPass2 = 0x80016B88;
constexpr uint32_t kBackdrop = 0x80000548, kState3D = 0x80023E68, kStream = 0x80024480;

// A slot rectangle in the order the walk fake stores it: left, right, top, bottom. backdrop_rect
// reads the backdrop bounds in the same order.
struct Rect {
    int16_t left, right, top, bottom;
};

class Level : public draw_test::DrawTest {
protected:
    // Region records (68 bytes each) and room records (64 bytes each) live at these addresses,
    // which SetUp stores in the words the game reads them from.
    static constexpr uint32_t kRegions = 0x80410000;
    static constexpr uint32_t kRooms = 0x80411000;

    void SetUp() override {
        DrawTest::SetUp();
        vantor::reset_display_list_patches();
        w(kRegionsWord) = kRegions;
        w(kRoomsWord) = kRooms;
        w(kRegionCount) = 4;
        // Four regions, all present. A backdrop byte of 0xFF means the region has none, so no
        // backdrop is drawn unless a test sets one.
        for (uint32_t r = 0; r < 4; r++) {
            b(region_at(r) + region::kPresent) = 0xFF;
            b(region_at(r) + region::kBackdrop) = 0xFF;
        }
        // A view of 10..200 by 20..150 pixels, which is 40..800 by 80..600 in the quarter-pixel
        // scissor words.
        view(10, 20, 200, 150);
        w(render::kViewCount) = 1;
        w(render::kCurrentView) = 0;

        // Each region loses its visible flag, byte 6 and its slot, which becomes 0xFF, and the
        // slot list is emptied; give_slot relies on that 0xFF.
        record(kReset, [](uint8_t* mem, MipsContext*) {
            for (uint32_t r = 0; r < vantor::mem_wu(mem, kRegionCount); r++) {
                vantor::mem_bu(mem, kRegions + 68 * r + region::kVisible) = 0;
                vantor::mem_bu(mem, kRegions + 68 * r + 6) = 0;
                vantor::mem_bu(mem, kRegions + 68 * r + region::kSlot) = 0xFF;
            }
            vantor::mem_wu(mem, kSlotCount) = 0;
        });
        // Returns in v0 the slot address for the region in a0, giving the region a new slot on
        // first use.
        record(kSlot, [](uint8_t* mem, MipsContext* c) { game::set_reg32(c, 2, give_slot(mem, game::reg32(c, 4))); });
        // Gives each region of seen a slot, in list order, and stores its rectangle there.
        record(kWalk, [this](uint8_t* mem, MipsContext*) {
            for (auto [r, rect] : seen) {
                const uint32_t s = give_slot(mem, r);
                vantor::mem_h(mem, s + slot::kLeft) = rect.left;
                vantor::mem_h(mem, s + slot::kRight) = rect.right;
                vantor::mem_h(mem, s + slot::kTop) = rect.top;
                vantor::mem_h(mem, s + slot::kBottom) = rect.bottom;
            }
        });
        record(kMakeCurrent);
        // The passes and state writers leave a marker command {0, address} in the list.
        for (uint32_t addr : {kCull, kRegionState, kPass1, kPass2, kBackdrop, kState3D, kStream}) {
            record(addr, [addr](uint8_t* mem, MipsContext*) { render::write_command(mem, 0, addr); });
        }
    }

    static uint32_t region_at(uint32_t r) { return kRegions + 68 * r; }
    // Slots are handed out in first-come order: a region whose slot byte is 0xFF gets the next
    // index, and the slot's first byte records the region. Slots are 10 bytes apart, so the second
    // region assigned maps to kSlots + 10, and asking again returns that same slot.
    static uint32_t give_slot(uint8_t* mem, uint32_t r) {
        const uint32_t count = vantor::mem_wu(mem, kSlotCount);
        if (vantor::mem_bu(mem, region_at(r) + region::kSlot) == 0xFF) {
            vantor::mem_bu(mem, region_at(r) + region::kSlot) = uint8_t(count);
            vantor::mem_bu(mem, kSlots + 10 * count) = uint8_t(r);
            vantor::mem_wu(mem, kSlotCount) = count + 1;
        }
        return kSlots + 10 * vantor::mem_bu(mem, region_at(r) + region::kSlot);
    }
    void view(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        sw(render::kViewLeft) = left, sw(render::kViewTop) = top;
        sw(render::kViewRight) = right, sw(render::kViewBottom) = bottom;
    }
    void colour(uint32_t r, uint8_t red, uint8_t green, uint8_t blue) {
        b(kRooms + 64 * r + 0x24) = red, b(kRooms + 64 * r + 0x25) = green, b(kRooms + 64 * r + 0x26) = blue;
    }
    std::vector<uint8_t> background(uint32_t v = 0) {
        return {b(render::kBackgrounds + 3 * v), b(render::kBackgrounds + 3 * v + 1),
                b(render::kBackgrounds + 3 * v + 2)};
    }
    std::vector<int32_t> backdrop_rect() {
        return {sw(kBackdropLeft), sw(kBackdropRight), sw(kBackdropTop), sw(kBackdropBottom)};
    }
    void draw(uint32_t start) { call(func_80019220, {start}); }

    std::vector<std::pair<uint32_t, Rect>> seen;
};

TEST_F(Level, DrawsTheVisibleRegionsAroundTheEnginePasses) {
    // Regions 2 and 3 become visible in that order, both with backdrops. Room 0 of the start
    // region is black, so room 2's blue is the first non-black colour.
    seen = {{2, {50, 100, 60, 120}}, {3, {30, 80, 40, 90}}};
    colour(0, 0, 0, 0);
    colour(2, 0, 0, 9);
    colour(3, 7, 0, 0);
    b(region_at(2) + region::kBackdrop) = 3;
    b(region_at(3) + region::kBackdrop) = 1;
    for (uint32_t i = 0; i < 20; i++) w(render::kViewPlanes + 4 * i) = 0x3F800000 + i;
    draw(0);

    // The start region's slot covers the view: quarter pixels 40/80 and 800/600 are inside
    // the view already, so the scissor hook leaves them. The other slots get its margin.
    const Words expected = {
        {0, kStream},      {0, kBackdrop},
        {0, kState3D},     {0, kStream},
        {0, kCull},        {0xED000000 | 40 << 12 | 80, 800 << 12 | 600},
        {0, kRegionState}, {0xED000000 | 184 << 12 | 224, 416 << 12 | 496},
        {0, kRegionState}, {0xED000000 | 104 << 12 | 144, 336 << 12 | 376},
        {0, kRegionState}, {0xED000000 | 40 << 12 | 80, 800 << 12 | 600},
        {0, kPass1},       {0, kPass2},
    };
    // Region 2's 50..100 by 60..120 grows by 4 pixels each way to 46..104 by 56..124, which is
    // 184/224 and 416/496 in quarter pixels. Region 3 gives 104/144 and 336/376 the same way.
    EXPECT_EQ(written(), expected);
    EXPECT_EQ(background(), (std::vector<uint8_t>{0, 0, 9})); // the first non-black slot
    // The union of both rectangles: left min(50, 30), right max(100, 80), top min(60, 40), bottom
    // max(120, 90).
    EXPECT_EQ(backdrop_rect(), (std::vector<int32_t>{30, 100, 40, 120}));
    EXPECT_EQ(calls_to(kBackdrop), (std::vector<Call>{{kBackdrop, 2, 0}})); // the first slot with one
    std::vector<uint32_t> current;
    for (const Call& c : calls_to(kMakeCurrent)) current.push_back(c.a0);
    EXPECT_EQ(current, (std::vector<uint32_t>{0, 0, 0, 2, 3}));
    EXPECT_EQ(calls_to(kWalk), (std::vector<Call>{{kWalk, 0, 0}}));
    for (uint32_t i = 0; i < 20; i++) EXPECT_EQ(w(kPlaneCopy + 4 * i), 0x3F800000 + i);
    EXPECT_EQ(w(kPlaneCount), 5u);
    EXPECT_EQ(w(kPlaneCountDraw), 5u);
    EXPECT_EQ(w(kPlaneSet), render::kViewPlanes);
}

TEST_F(Level, BlackRoomsGiveABlackBackground) {
    seen = {{1, {10, 20, 30, 40}}};
    // With view 1 current, the background goes to kBackgrounds + 3, where the 50 must be
    // overwritten with black.
    w(render::kCurrentView) = 1;
    b(render::kBackgrounds + 3) = 50;
    draw(0);
    EXPECT_EQ(background(1), (std::vector<uint8_t>{0, 0, 0}));
}

TEST_F(Level, WithoutBackdropsTheRectangleStaysEmpty) {
    draw(0);
    // Without a backdrop, the rectangle keeps its inverted start values: the view's right, left,
    // bottom and top.
    EXPECT_EQ(backdrop_rect(), (std::vector<int32_t>{200, 10, 150, 20}));
    EXPECT_TRUE(calls_to(kBackdrop).empty());
}

TEST_F(Level, TwoViewsDrawNoBackdrop) {
    // With two views the backdrop step is skipped: region 0's backdrop 0 draws nothing, the 77
    // stays, and the list starts at the 3D-state marker.
    w(render::kViewCount) = 2;
    b(region_at(0) + region::kBackdrop) = 0;
    sw(kBackdropLeft) = 77;
    draw(0);
    EXPECT_TRUE(calls_to(kBackdrop).empty());
    EXPECT_EQ(sw(kBackdropLeft), 77);
    ASSERT_FALSE(written().empty());
    EXPECT_EQ(written()[0], (std::pair{0u, kState3D}));
}

TEST_F(Level, WeatherSwitchAndAbsentStartRegion) {
    // Region 1 has weather byte 1 but is not present: the switch turns on and the reset runs once,
    // but nothing is made current, written or coloured.
    b(region_at(1) + region::kWeather) = 1;
    b(region_at(1) + region::kPresent) = 0;
    b(render::kBackgrounds) = 9;
    b(kWeatherSwitch) = 0;
    draw(1);
    EXPECT_EQ(b(kWeatherSwitch), 1);
    EXPECT_EQ(calls_to(kReset).size(), 1u);
    EXPECT_TRUE(calls_to(kMakeCurrent).empty());
    EXPECT_TRUE(written().empty());
    EXPECT_EQ(b(render::kBackgrounds), 9);

    b(region_at(2) + region::kWeather) = 2; // only 1 switches the weather on
    draw(2);
    EXPECT_EQ(b(kWeatherSwitch), 0);
}

} // namespace

} // namespace level_test
