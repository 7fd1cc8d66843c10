// Fixed views, backdrop and model draw requests: the view commands, the backdrop's state
// and angle, the matrix ring, the draw flags and the model draw's cached vertex blocks.
#include "draw_fixture.h"

#include <vantor/display_list_patches.h>

#include <bit>

namespace fixed_views_test {

namespace {

using namespace game::draw;
using draw_test::Call;
using draw_test::Words;
namespace render = game::render;

// Entry addresses of the engine routines these tests replace with recording fakes; kBlock is the
// matrix block that the view commands point into.
constexpr uint32_t kPlace = 0x80035748, kModelDraw = 0x8001C0FC, kAllocate = 0x80004388, kRetag = 0x8000442C;
constexpr uint32_t kInterpret = 0x8001D68C, kPose = 0x8001CB00, kCount = 0x8001D5A8, kResident = 0x8001A5B4;
constexpr uint32_t kBlock = 0x80500000;

// Float arguments reach the kPlace fake as raw 32-bit words in a1 to a3 and on the stack, so their
// bits are reinterpreted rather than converted.
float f(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

class FixedViews : public draw_test::DrawTest {
protected:
    // Each test starts with the patch state reset, a matrix block and one view, and every
    // neighbour routine that the drawing code calls replaced by a fake, so only the drawing
    // functions themselves write commands.
    void SetUp() override {
        DrawTest::SetUp();
        vantor::reset_display_list_patches();
        w(render::kMatrixBlock) = kBlock;
        w(render::kViewCount) = 1;
        for (uint32_t addr :
             {0x800034ECu, 0x8000085Cu, 0x800350A0u, 0x800353A0u, 0x80034AE8u, 0x8002389Cu, 0x80023E24u, 0x80023924u,
              0x800238E0u, 0x80023968u, 0x800239CCu, 0x80023858u, 0x80024480u, kResident, kPose, kInterpret, kRetag}) {
            record(addr);
        }
        // kPlace takes the matrix address in a0 and three floats in a1 to a3, and the remaining
        // four floats from the caller's stack argument slots at sp + 0x10 to 0x1C.
        record(kPlace, [this](uint8_t* mem, MipsContext* c) {
            const uint32_t sp = game::sp_of(c);
            places.push_back({game::reg32(c, 4), f(game::reg32(c, 5)), f(game::reg32(c, 6)), f(game::reg32(c, 7)),
                              vantor::mem_f32(mem, sp + 0x10), vantor::mem_f32(mem, sp + 0x14),
                              vantor::mem_f32(mem, sp + 0x18), vantor::mem_f32(mem, sp + 0x1C)});
        });
        // The count routine returns 12 in v0, which later sets the size of the second allocation.
        record(kCount, [](uint8_t*, MipsContext* c) { game::set_reg32(c, 2, 12); });
        // Each allocation stores the next free block through the pointer passed in a0, records the
        // requested size from a1, and moves on by 0x1000, so blocks come out as 0x80610000, then
        // 0x80611000.
        record(kAllocate, [this](uint8_t* mem, MipsContext* c) {
            vantor::mem_wu(mem, game::reg32(c, 4)) = next_block;
            sizes.push_back(game::reg32(c, 5));
            next_block += 0x1000;
        });
    }
    struct Place {
        uint32_t matrix;
        float ax, ay, az, scale, x, y, z;
        bool operator==(const Place&) const = default;
    };
    std::vector<Place> places;
    std::vector<uint32_t> sizes;
    uint32_t next_block = 0x80600000 + 0x10000;
};

// Between them the two view functions write the four matrix commands twice and then one command
// carrying the half-word stored at 0x800B8620.
TEST_F(FixedViews, ViewsWriteTheirMatrixCommands) {
    w(render::kCurrentView) = 1;
    h(0x800B8620) = 0x1234;
    call(func_80000914);
    call(func_80000AA0);
    const Words expected = {
        {0xDC08000A, kBlock + 0x260}, {0xDC08030A, kBlock + 0x270}, {0xDA380007, 0x00500200},
        {0xDA380005, 0x00500180},     {0xDC08000A, kBlock + 0x260}, {0xDC08030A, kBlock + 0x270},
        {0xDA380007, 0x00500200},     {0xDA380005, 0x00500180},     {0xDB0E0000, 0x1234},
    };
    EXPECT_EQ(written(), expected);
    EXPECT_EQ(calls_to(0x800034EC).size(), 1u);
    EXPECT_EQ(calls_to(0x8000085C).size(), 2u);
    EXPECT_EQ(calls_to(0x800353A0), (std::vector<Call>{{0x800353A0, kBlock + 0x200, 0x800B8620}}));
}

// With the ring index at 309, the call uses slot 309 and stores 0 as the next index, and the
// following call uses the ring's base slot.
TEST_F(FixedViews, ModelRingWrapsAt310) {
    w(0x80090E20) = 309;
    vantor::mem_f32(rdram, 0x801C3B98) = 2.0f;
    // The fifth argument, 30, goes in the new frame's stack slot at +0x10 and arrives as the third
    // angle.
    game::StackFrame frame(&ctx, 0x18);
    sw(frame.base() + 0x10) = 30;
    game::set_reg32(&ctx, 4, 2048);
    game::set_reg32(&ctx, 5, uint32_t(-1024));
    game::set_reg32(&ctx, 6, 10);
    game::set_reg32(&ctx, 7, 20);
    func_80000C4C(rdram, &ctx);
    EXPECT_EQ(w(0x80090E20), 0u);
    ASSERT_EQ(places.size(), 1u);
    // Positions are divided by 1024: a0 = 2048 gives 2.0 and a1 = -1024 gives -1.0, while the
    // scale 2.0 is read from 0x801C3B98.
    EXPECT_EQ(places[0], (Place{0x801C3D20 + 64 * 309, 20.0f, 10.0f, 30.0f, 2.0f, 2.0f, -1.0f, 0.0f}));
    ASSERT_FALSE(written().empty());
    // The matrix command carries the slot's address with its top bits cleared.
    EXPECT_EQ(written().back(), (std::pair{0xDA380003u, 0x001C3D20u + 64 * 309}));
    func_80000C4C(rdram, &ctx);
    EXPECT_EQ(places[1].matrix, 0x801C3D20u);
    EXPECT_EQ(w(0x80090E20), 1u);
}

TEST_F(FixedViews, BackdropAngleHeightAndTwoPlayers) {
    constexpr uint32_t kRegions = 0x80410000, kRooms = 0x80411000, kTable = 0x80412000, kViewer = 0x80413000;
    w(kRegionsWord) = kRegions, w(kRoomsWord) = kRooms, w(kViewerWord) = kViewer;
    w(0x8009AD58) = 3;
    w(0x8008B168 + 12) = kTable;
    w(kTable + 8) = 0x80414000;
    b(kRegions + 68 * 1 + 5) = 2;
    b(kRooms + 64 * 1 + 0x3E) = 0x85;
    w(0x800A3444) = 64;
    h(kRooms + 64 * 1 + 0x38) = 4;
    sw(kViewer) = 2048, sw(kViewer + 4) = 4096, sw(kViewer + 8) = 100 * 1024;
    sw(kBackdropLeft) = 10, sw(kBackdropTop) = 20, sw(kBackdropRight) = 200, sw(kBackdropBottom) = 150;
    w(render::kFrameSlot) = 1;
    std::vector<uint32_t> drawn;
    record(kModelDraw, [&](uint8_t* mem, MipsContext* c) {
        const uint32_t model = vantor::mem_wu(mem, game::reg32(c, 4) + 0x2C);
        drawn.push_back(vantor::mem_wu(mem, model + 0x0C));
        drawn.push_back(game::reg32(c, 5));
    });
    call(func_80000548, {1});
    EXPECT_EQ(vantor::mem_f32(rdram, 0x8012AB60), 3.515625f); // (5 x 64) >> 3 = 40 units
    EXPECT_EQ(vantor::mem_f32(rdram, 0x80132018), 2.0f);      // (100 - 4) / 48
    EXPECT_EQ(drawn, (std::vector<uint32_t>{0x80414000, 8}));
    ASSERT_EQ(places.size(), 1u);
    EXPECT_EQ(places[0], (Place{0x801CD530 + 64, 0.0f, 0.0f, 3.515625f, 0.5f, 1.0f, 2.0f, 49.0f}));
    const Words out = written();
    ASSERT_GE(out.size(), 4u);
    // The backdrop edges in quarter pixels: 10 x 4 = 40 and 20 x 4 = 80 at the top left, 200 x 4 =
    // 800 and 150 x 4 = 600 at the bottom right.
    EXPECT_EQ(out[0], (std::pair{0xED000000u | 40 << 12 | 80, 800u << 12 | 600}));
    EXPECT_EQ(out[1], (std::pair{0xD9C0F9FBu, 0u}));
    EXPECT_EQ(out[2], (std::pair{0xD9FFFFFFu, 0x00200404u}));
    EXPECT_EQ(out[out.size() - 2], (std::pair{0xD8380002u, 0x40u}));

    b(kRooms + 64 * 1 + 0x3E) = 5;
    call(func_80000548, {1});
    // Clearing the room byte's high bit changes the angle from 40 to 160 units of a 4096-unit
    // turn.
    EXPECT_EQ(vantor::mem_f32(rdram, 0x8012AB60), 160.0f * 360.0f / 4096.0f);

    // The cursor is reset so that written() sees only the two-player call, which adds nothing.
    w(render::kListCursor) = kList;
    w(render::kViewCount) = 2;
    call(func_80000548, {1});
    EXPECT_TRUE(written().empty());
}

// A full alpha of 255 gives flag 1 and 254 gives flag 2; once func_80000DCC has set the byte at
// 0x8012AC68, the request gives flag 4. The ring routine is faked so that it places nothing.
TEST_F(FixedViews, DrawRequestFlags) {
    std::vector<uint32_t> flags;
    record(kModelDraw, [&](uint8_t*, MipsContext* c) { flags.push_back(game::reg32(c, 5)); });
    record(0x80000C4C);
    for (uint8_t alpha : {255, 254}) {
        b(0x801CD8D4) = alpha;
        call(func_80000F18);
    }
    call(func_80000DCC, {0x101});
    EXPECT_EQ(b(0x8012AC68), 1);
    call(func_80000F18);
    EXPECT_EQ(flags, (std::vector<uint32_t>{1, 2, 4}));
}

TEST_F(FixedViews, CachedPartAllocatesOnce) {
    constexpr uint32_t kObject = 0x80420000, kModel = 0x80421000, kData = 0x80422000, kParts = 0x80423000;
    w(kObject + 0x2C) = kModel;
    w(kModel + 0x0C) = kData;
    b(kModel + 0x9F) = 1;
    w(kData + 4) = kParts;
    h(kParts + 0) = 3, h(kParts + 2) = 5, h(kParts + 4) = 6, h(kParts + 6) = 7; // textures, streams 0 and 1
    b(kParts + 0x16) = 1;
    w(render::kVertexCursor) = 0x80700000;
    std::vector<uint32_t> cursors;
    fakes.push_back(std::make_unique<test_support::FakeFunction>(kInterpret, [&](uint8_t* mem, MipsContext* c) {
        calls.push_back({kInterpret, game::reg32(c, 4), game::reg32(c, 6)});
        cursors.push_back(vantor::mem_wu(mem, render::kVertexCursor));
    }));
    call(func_8001C0FC, {kObject, 2});
    call(func_8001C0FC, {kObject, 2});
    // Only the first draw allocates: 24 bytes for the cache, then 12 vertices from the count fake
    // times 16 bytes each.
    EXPECT_EQ(sizes, (std::vector<uint32_t>{24, 12 * 16}));
    EXPECT_EQ(calls_to(kPose).size(), 1u);
    EXPECT_EQ(calls_to(kInterpret),
              (std::vector<Call>{{kInterpret, kParts + 8 * 7, 2}, {kInterpret, kParts + 8 * 7, 0x12}}));
    // The interpreter runs with the vertex cursor on the second allocated block both times, and
    // the cursor is restored to 0x80700000 afterwards.
    EXPECT_EQ(cursors, (std::vector<uint32_t>{0x80611000, 0x80611000}));
    EXPECT_EQ(w(render::kVertexCursor), 0x80700000u);
    EXPECT_EQ(w(0x8012AAF4), kParts + 24);
    EXPECT_EQ(w(0x801321B8), kParts + 40);
    std::vector<uint32_t> retagged;
    for (const Call& c : calls_to(kRetag)) retagged.push_back(c.a1);
    // Each draw retags with a different value, 180 on the first and 179 on the second.
    EXPECT_EQ(retagged, (std::vector<uint32_t>{180, 179}));

    b(kParts + 0x16) = 0; // uncached: posed and drawn at the vertex cursor every time
    call(func_8001C0FC, {kObject, 2});
    EXPECT_EQ(calls_to(kPose).size(), 2u);
    // Without caching, the part is posed again and interpreted at the live vertex cursor.
    EXPECT_EQ(cursors.back(), 0x80700000u);
}

} // namespace

} // namespace fixed_views_test
