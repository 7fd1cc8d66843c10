/*
 * Builds a tiny game in memory for the drawing tests: two regions, one texture, a near and a far
 * object, the string "HI" and one panel, all at fixed addresses. The constructor registers the
 * real draw and lib functions and then fakes at neighbouring engine addresses; most do nothing,
 * while some hand out region slots, load the texture with the real loader, return distances or act
 * as a one-number print engine. draw resets the list cursor and display-list patches and then
 * calls draw_at_cursor, which runs the level pass, the object pass, the small-font text and the
 * panel in that order.
 */
#include <draw_testing/frame.h>

#include <game/draw/functions.h>
#include <game/lib/functions.h>
#include <game/render/functions.h>

#include <vantor/display_list_patches.h>
#include <vantor/memory.h>

#include <string>

namespace draw_testing {

namespace {

using test_support::FakeFunction;
namespace render = game::render;
using namespace game::draw;

constexpr uint32_t kRegions = 0x80400000, kRooms = 0x80401000, kTextures = 0x80402000;
constexpr uint32_t kBodies = 0x80430000, kViewer = 0x80431000, kPlayerData = 0x80432000, kObject = 0x80433000;

// Returns a reference, so the same helper both reads and writes a word.
uint32_t& w(uint8_t* rdram, uint32_t addr) {
    return vantor::mem_wu(rdram, addr);
}

// Gives region r the next slot (as the engine's slot request does).
uint32_t give_slot(uint8_t* rdram, uint32_t r) {
    // Region records are 68 bytes with the slot index at +4, 0xFF meaning none; slots are 10 bytes
    // with the region in their first byte. From a count of 0, region 1 gets slot 0 at kSlots and
    // the count becomes 1; asking again returns the same slot.
    uint8_t& own = vantor::mem_bu(rdram, kRegions + 68 * r + 4);
    if (own == 0xFF) {
        const uint32_t count = w(rdram, kSlotCount);
        own = uint8_t(count);
        vantor::mem_bu(rdram, kSlots + 10 * count) = uint8_t(r);
        w(rdram, kSlotCount) = count + 1;
    }
    return kSlots + 10 * own;
}

} // namespace

TestFrame::TestFrame(uint8_t* rdram, MipsContext* ctx) : rdram_(rdram), ctx_(ctx) {
    register_functions();
    game::lib::register_functions();
    auto fake = [this](uint32_t addr, FakeFunction::Body body = {}) {
        fakes_.push_back(std::make_unique<FakeFunction>(addr, std::move(body)));
    };

    // Level: regions 0 and 1, region 1 seen through the left half of the view; one 16 x 16
    // texture that the first polygon pass loads.
    w(rdram, kRegionsWord) = kRegions;
    w(rdram, kRoomsWord) = kRooms;
    w(rdram, kRegionCount) = 2;
    for (uint32_t r = 0; r < 2; r++) {
        vantor::mem_bu(rdram, kRegions + 68 * r + 3) = 0xFF;
        vantor::mem_bu(rdram, kRegions + 68 * r + 5) = 0xFF;
    }
    vantor::mem_bu(rdram, kRooms + 64 + 0x24) = 30; // region 1 is dark red
    w(rdram, kTextureTable) = kTextures;
    w(rdram, kTextureCount) = 1;
    w(rdram, kTextureBase) = kTexels;
    vantor::mem_h(rdram, kTextures) = 16;
    vantor::mem_h(rdram, kTextures + 2) = 16;
    vantor::mem_w(rdram, render::kViewLeft) = 0;
    vantor::mem_w(rdram, render::kViewTop) = 0;
    vantor::mem_w(rdram, render::kViewRight) = 320;
    vantor::mem_w(rdram, render::kViewBottom) = 240;
    w(rdram, render::kViewCount) = 1;
    // Frees every slot: the region bytes go back to 0xFF and the count to 0, so each frame hands
    // out slots afresh.
    fake(0x800191A8, [](uint8_t* mem, MipsContext*) {
        for (uint32_t r = 0; r < 2; r++) vantor::mem_bu(mem, kRegions + 68 * r + 4) = 0xFF;
        w(mem, kSlotCount) = 0;
    });
    // The slot request: region in a0, slot address back in v0.
    fake(0x800189F4, [](uint8_t* mem, MipsContext* c) { game::set_reg32(c, 2, give_slot(mem, game::reg32(c, 4))); });
    // Gives region 1 a slot bounded by x 0 to 160 and y 40 to 200, the left half of the 320 x 240
    // view.
    fake(0x80018DB4, [](uint8_t* mem, MipsContext*) {
        const uint32_t s = give_slot(mem, 1);
        vantor::mem_h(mem, s + slot::kLeft) = 0;
        vantor::mem_h(mem, s + slot::kRight) = 160;
        vantor::mem_h(mem, s + slot::kTop) = 40;
        vantor::mem_h(mem, s + slot::kBottom) = 200;
    });
    // The texture pass loads texture 0 with the real loader; 16 x 16 is well inside its 4096-texel
    // limit.
    fake(0x800168BC, [](uint8_t* mem, MipsContext* c) {
        game::set_reg32(c, 4, 0);
        func_80014CD8(mem, c);
    });
    for (uint32_t addr :
         {0x80013E90u, 0x80014CACu, 0x80015D48u, 0x80016B88u, 0x80023E68u, 0x80024480u, 0x80021364u, 0x8002389Cu}) {
        fake(addr);
    }

    // Objects: kind 2 at 100 (drawn at once) and kind 12 at 2000 behind a translucent body.
    w(rdram, kViewerWord) = kViewer;
    w(rdram, kObjectHead) = kNear;
    for (uint32_t i = 0; i < 2; i++) {
        const uint32_t o = i == 0 ? kNear : kFar, body = kBodies + 0x100 * i;
        w(rdram, o + object::kFlags) = 0x80;
        w(rdram, o + object::kBody) = body;
        w(rdram, o + object::kNext) = i == 0 ? kFar : 0;
        vantor::mem_bu(rdram, o + object::kKind) = i == 0 ? 2 : 12;
        vantor::mem_w(rdram, body) = i == 0 ? 100 : 2000; // the distance fake reads it
        vantor::mem_hu(rdram, body + kBodyOpacity) = i == 0 ? 255 : 128;
    }
    fake(0x8001B5EC, [](uint8_t*, MipsContext* c) { game::set_reg32(c, 2, 1); });
    // Returns the word at a1; for a body that is the distance stored at its start, 100 or 2000.
    fake(0x80060528, [](uint8_t* mem, MipsContext* c) { game::set_reg32(c, 2, w(mem, game::reg32(c, 5))); });
    for (uint32_t addr : {0x80016FB8u, 0x80016E60u, 0x8001CF20u, 0x8001BD5Cu, 0x8001B508u, 0x80011F28u, 0x80012C00u,
                          0x80026D18u, 0x8001732Cu}) {
        fake(addr);
    }

    // Images: 8 x 8 glyphs and icons, every resource animated as itself.
    for (uint32_t id = 1; id < 444; id++) {
        vantor::mem_hu(rdram, 0x800A5BF0 + 16 * id + 8) = 8;
        vantor::mem_hu(rdram, 0x800A5BF0 + 16 * id + 10) = 8;
    }
    // Returns the id in a0 unchanged (low 16 bits), so every image stays on its own frame.
    fake(0x8001E9E8, [](uint8_t*, MipsContext* c) { game::set_reg32(c, 2, game::reg32(c, 4) & 0xFFFF); });
    fake(0x8001E764, [](uint8_t*, MipsContext* c) { game::set_reg32(c, 2, kImages + 0x100 * game::reg32(c, 4)); });
    for (uint32_t a : {0x80082354u, 0x80082358u, 0x8008235Cu}) vantor::mem_f32(rdram, a) = 1.0f;
    vantor::mem_bu(rdram, 0x801D22C8 + 'H') = 8;
    vantor::mem_bu(rdram, 0x801D22C8 + 'I') = 9;
    vantor::mem_bu(rdram, render::kScreenState) = 21; // centred lines on half the screen
    vantor::mem_w(rdram, render::kScreenWidth) = 320;
    const std::string text = "HI";
    for (uint32_t i = 0; i <= text.size(); i++)
        vantor::mem_bu(rdram, kText + i) = i < text.size() ? uint8_t(text[i]) : 0;

    // Panel 0 of player 0 fully in on the right edge, value 7; a print engine that knows %d.
    for (uint32_t k = 0; k < 11; k++) w(rdram, 0x800A7ED0 + 4 * k) = 0x80007038;
    // Fills a2 bytes at a0 with the low byte of a1.
    fake(0x80009848, [](uint8_t* mem, MipsContext* c) {
        for (uint32_t i = 0; i < game::reg32(c, 6); i++)
            vantor::mem_bu(mem, game::reg32(c, 4) + i) = uint8_t(game::reg32(c, 5));
    });
    // Runs after the fill fake is registered, so any fills it requests are carried out.
    func_80006F90(rdram, ctx);
    vantor::mem_f32(rdram, 0x80082620) = 0.75f;
    w(rdram, 0x80082620 + 8) = kPanelIcon;
    vantor::mem_w(rdram, 0x801CD0E0 + 0x14) = 0;
    vantor::mem_w(rdram, 0x801CD0E0 + 0x0C) = -742;
    vantor::mem_h(rdram, 0x801D2A80 + 0x16) = 7;
    vantor::mem_bu(rdram, 0x800A7EFC) = '%';
    vantor::mem_bu(rdram, 0x800A7EFD) = 'd';
    w(rdram, 0x801D06C8) = kObject;
    w(rdram, 0x800A3460) = kPlayerData;
    // A print engine that ignores the format: it turns the word at a3 into decimal in a scratch
    // buffer, passes that to the output routine in a0 with the running pointer from a1, and
    // returns the length. A value of 7 gives "7" and a count of 1.
    fake(0x8003FF10, [](uint8_t* mem, MipsContext* c) {
        const uint32_t out = game::reg32(c, 4), running = game::reg32(c, 5);
        const std::string piece = std::to_string(vantor::mem_w(mem, game::reg32(c, 7)));
        constexpr uint32_t kScratch = 0x80490000;
        for (uint32_t i = 0; i < piece.size(); i++) vantor::mem_bu(mem, kScratch + i) = uint8_t(piece[i]);
        game::set_reg32(c, 4, running);
        game::set_reg32(c, 5, kScratch);
        game::set_reg32(c, 6, uint32_t(piece.size()));
        get_function(out)(mem, c);
        game::set_reg32(c, 2, uint32_t(piece.size()));
    });
}

void TestFrame::draw() {
    w(rdram_, render::kListCursor) = kList;
    vantor::reset_display_list_patches();
    draw_at_cursor();
}

void TestFrame::draw_at_cursor() {
    game::set_reg32(ctx_, 4, 0);
    func_80019220(rdram_, ctx_);
    func_8001B7F8(rdram_, ctx_);
    // 0xFFFF sign-extends to -1, which func_8001F950 takes as centring.
    game::set_reg32(ctx_, 4, 0xFFFF); // centred
    game::set_reg32(ctx_, 5, 200);
    game::set_reg32(ctx_, 6, kText);
    game::set_reg32(ctx_, 7, 40);
    // The frame holds func_8001F950's fifth argument at sp + 0x10; -1 there hides no line. It
    // stays open through the panel call.
    game::StackFrame frame(ctx_, 0x18);
    vantor::mem_w(rdram_, frame.base() + 0x10) = -1;
    func_8001F950(rdram_, ctx_);
    func_800079D0(rdram_, ctx_);
}

} // namespace draw_testing
