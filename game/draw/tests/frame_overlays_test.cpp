// The frame builder's overlays as one list: a view with a lightning flash and its outline,
// then the menu box with an open dialog's texts, or the message line once the dialog has
// closed. The engine passes around them are stand-ins that write nothing; glyphs, the
// message panel and the 2D image state write one marker command each.
#include "draw_fixture.h"

#include <game/logic/routines.h>
#include <game/render/scene.h>

namespace frame_overlays_test {

namespace {

using namespace game::draw;
using draw_test::Words;
using test_support::FakeFunction;
namespace render = game::render;

constexpr uint32_t kGlyphMarker = 0x01000000, kPanelMarker = 0x02000000, kImageStateMarker = 0x03000000;
constexpr uint32_t kMenu = 0x80450000, kMenuTexts = 0x80450100, kTexts = 0x80450200, kMessages = 0x80450300;

class FrameOverlays : public draw_test::DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        render::register_functions();
        for (uint32_t addr : {render::kSoundReset,
                              render::kClearColour,
                              render::kStateSoundFade,
                              0x80018320u,
                              render::kRegionSoundClear,
                              0x80011440u,
                              render::kRegionSounds,
                              render::kViewport,
                              render::kBackground,
                              render::kTranslation,
                              render::kScaling,
                              render::kStandard3D,
                              0x8001101Cu,
                              render::kCameraSetUp,
                              0x80010B24u,
                              0x80011924u,
                              0x8001547Cu,
                              render::kObjectPass,
                              render::kStartQuads,
                              render::kWeather,
                              0x8001BCF8u,
                              render::kHud}) {
            fakes.push_back(std::make_unique<FakeFunction>(addr));
        }
        fakes.push_back(std::make_unique<FakeFunction>(render::kQuietState,
                                                       [](uint8_t*, MipsContext* c) { game::set_reg32(c, 2, 1); }));
        fakes.push_back(std::make_unique<FakeFunction>(0x8005C654, func_8005C654));
        marker(0x8001EB90, kGlyphMarker);
        marker(0x8002425C, kPanelMarker);
        fakes.push_back(std::make_unique<FakeFunction>(
            0x80003E68, [](uint8_t* mem, MipsContext*) { game::render::write_command(mem, kImageStateMarker, 0); }));
        call(func_80023810); // the setters' cache as at the frame's start

        sw(render::kViewCount) = 1;
        sw(render::kScreenWidth) = 320;
        b(render::kScreenState) = 21; // message lines centred on half the screen
        sw(render::kScreenHeight) = 240;
        sw(render::kViewRight) = 320;
        sw(render::kViewBottom) = 240;
        vantor::mem_f32(rdram, kScaleX) = 1.0f;
        vantor::mem_f32(rdram, kScaleY) = 1.0f;
        b(kFlashCounter) = 2;
        w(kFlashColours + 8) = 0xC0C0FF60;

        // The box has reached its target around a dialog "AB" with the items "C" and "D".
        b(kMenuBoxShown) = 1;
        for (uint32_t i = 0; i < 4; i++) {
            const int32_t corner = int32_t(i == 0 ? 100 : i == 1 ? 80 : i == 2 ? 220 : 140) * 256;
            sw(kMenuBoxCorners + 4 * i) = corner;
            sw(kMenuBoxTargets + 4 * i) = corner;
        }
        b(kDialogByte) = 1;
        w(kDialogWord) = kMenu;
        b(kMenu + dialog::kCount) = 2;
        w(kMenu + dialog::kTexts) = kMenuTexts;
        for (uint32_t i = 0; i < 3; i++) w(kMenuTexts + 4 * i) = kTexts + 0x10 * i;
        text(kTexts, "AB");
        text(kTexts + 0x10, "C");
        text(kTexts + 0x20, "D");
        for (uint32_t c = 0; c < 256; c++) b(kGlyphMap + c) = uint8_t(c);

        // Message 1: panel 9, text "E", shown in full.
        b(kMessageOpen) = 1;
        w(kMessageTable) = kMessages;
        w(kMessageIndex) = 1;
        vantor::mem_hu(rdram, kMessages + 12) = 9;
        w(kMessages + 12 + 4) = kTexts + 0x30;
        text(kTexts + 0x30, "E");
        sw(kMessageShown) = 1;
        sw(kMessageLayout) = 1;
        sw(kMessageState) = 0;
    }
    void marker(uint32_t addr, uint32_t tag) {
        fakes.push_back(std::make_unique<FakeFunction>(addr, [tag](uint8_t* mem, MipsContext* c) {
            game::render::write_command(mem, tag | (game::reg32(c, 6) & 0xFFFF),
                                        game::reg32(c, 4) << 16 | (game::reg32(c, 5) & 0xFFFF));
        }));
    }
    void text(uint32_t at, const char* s) {
        for (uint32_t i = 0;; i++) {
            b(at + i) = uint8_t(s[i]);
            if (s[i] == 0) break;
        }
    }
};

Words join(std::initializer_list<Words> parts) {
    Words out;
    for (const Words& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The frame builder's own commands of the view: pipe sync, then the base matrices.
const Words kViewStart = {{0xE7000000, 0x00000000}, {0xDA380003, 0x80000280}, {0xDA380001, 0x800002C0}};

// The translucent state again: the geometry words always, the render mode when the cache no
// longer holds it.
Words state_again(bool mode_cached) {
    Words out = {{0xD9C0F9FB, 0x00000000}, {0xD9FFFFFF, 0x00200004}};
    if (!mode_cached) out.push_back({0xE200001C, 0x005041C8});
    return out;
}

// Outline of the full-screen view after its state: the overlay mode, the scissor, black, and
// four edges of which the top and left ones are clipped at the screen's edge (their texture
// start moving by one).
const Words kOutline = {
    {0xE200001C, 0x00504240}, {0xED000000, 0x005003C0}, {0xFA000000, 0x00000000}, {0xE4500001, 0x00000000},
    {0xE1000000, 0x00000001}, {0xF1000000, 0x00010001}, {0xE45003C1, 0x000003BF}, {0xE1000000, 0x00000000},
    {0xF1000000, 0x00010001}, {0xE40013C0, 0x00000000}, {0xE1000000, 0x00010000}, {0xF1000000, 0x00010001},
    {0xE45013C0, 0x004FF000}, {0xE1000000, 0x00000000}, {0xF1000000, 0x00010001},
};

// The menu box (100, 80)-(220, 140): black border, dark blue bars, blue inside.
const Words kMenuBox = {
    {0xE200001C, 0x00504240}, {0xFA000000, 0x00000000}, {0xE437C23C, 0x00184134}, {0xE1000000, 0x00000000},
    {0xF1000000, 0x00010001}, {0xFA000000, 0x00000040}, {0xE4378140, 0x00188138}, {0xE1000000, 0x00000000},
    {0xF1000000, 0x00010001}, {0xE4378238, 0x00188230}, {0xE1000000, 0x00000000}, {0xF1000000, 0x00010001},
    {0xE4190230, 0x00188140}, {0xE1000000, 0x00000000}, {0xF1000000, 0x00010001}, {0xE4378230, 0x00370140},
    {0xE1000000, 0x00000000}, {0xF1000000, 0x00010001}, {0xFA000000, 0x0000007F}, {0xE4370230, 0x00190140},
    {0xE1000000, 0x00000000}, {0xF1000000, 0x00010001},
};

TEST_F(FrameOverlays, FlashOutlineMenuThenMessage) {
    call(func_800114AC);
    const Words flash = {
        // The translucent state on a fresh cache: every setter writes.
        {0xE3000A01, 0x00000000},
        {0xD9C0F9FB, 0x00000000},
        {0xD9FFFFFF, 0x00200004},
        {0xE200001C, 0x005041C8},
        {0xFCFFFFFF, 0xFFFDF6FB},
        {0xE2001D00, 0x00000004},
        {0xE3000C00, 0x00000000},
        {0xE2001E01, 0x00000000},
        {0xE3001001, 0x00008000},
        // Flash colour entry 2 over the whole screen.
        {0xFA000000, 0xC0C0FF60},
        {0xE45003C0, 0x00000000},
        {0xE1000000, 0x00000000},
        {0xF1000000, 0x00010001},
    };
    const Words menu_texts = {
        {kImageStateMarker, 0},   {0xFA000000, 0xFFFF00FF},                           // title "AB" centred at y 84
        {0x01000109, 0x00980054}, {0x0100010A, 0x00A00054}, {0xFA000000, 0xFFFFFFFF}, // item 0 highlighted at frame 0
        {0x0100010B, 0x009C0068}, {0xFA000000, 0x646464FF},                           // item 1
        {0x0100010C, 0x009C0073},
    };
    // The open dialog hides the message line.
    EXPECT_EQ(written(),
              join({kViewStart, flash, state_again(true), kOutline, state_again(false), kMenuBox, menu_texts}));

    // The dialog closes (its box stays until it has shrunk) and the flash has ended.
    b(kDialogByte) = 0;
    b(kFlashCounter) = 0xFF;
    w(render::kListCursor) = kList;
    call(func_800114AC);
    const Words message = {
        {kImageStateMarker, 0},
        {0x02000009, 0x00A000C9}, // panel 9 at (160, 201)
        {0x0100010D, 0x009C00BC}, // "E" centred on row 188
    };
    EXPECT_EQ(written(), join({kViewStart, state_again(false), kOutline, state_again(false), kMenuBox, message}));
    EXPECT_EQ(sw(kMessageState), 2);
    EXPECT_EQ(sw(kMessageCountdown), 20);
}

} // namespace

} // namespace frame_overlays_test
