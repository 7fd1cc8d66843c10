#include <draw_testing/dialogs.h>

#include <game/draw/functions.h>

#include <test_support/game_memory.h>

#include <gtest/gtest.h>

namespace draw_testing {

namespace {

using namespace game::draw;

constexpr uint32_t kLevelWord = 0x8009AD50, kLevelMode = 0x801D2170;
constexpr uint32_t kGameState = 0x8009AD58, kOutsideMainDialog = 0x8009DBC0;
constexpr uint32_t kTransitionHold = 0x80087200;
constexpr uint32_t kPlayerObjects[2] = {0x801D2190, 0x801D3090};
constexpr uint32_t kNoPause = 0x100000;       // word +4 of a player object
constexpr uint32_t kPlayerCount = 0x801D5361; // byte: the second player counts only when 2

// Outside a game (state 0) the main dialog is swapped for its other form; opening sets the dialog
// word, marks the dialog open and sets an input delay of 2.
void open(uint8_t* rdram, uint32_t definition) {
    if (MEM_W(kGameState) == 0 && definition == kMainDialog) definition = kOutsideMainDialog;
    MEM_WU(kDialogWord) = definition;
    MEM_BU(kDialogByte) = 1;
    MEM_BU(kInputDelay) = 2;
}

// The box shrinks away to the point (160, 128).
void close(uint8_t* rdram, uint32_t) {
    // 40960 and 0x8000 are 160 and 128 times 256; each pair is written twice, so all four target
    // words describe the same point.
    MEM_W(kMenuBoxTargets) = 40960;
    MEM_W(kMenuBoxTargets + 4) = 0x8000;
    MEM_W(kMenuBoxTargets + 8) = 40960;
    MEM_W(kMenuBoxTargets + 12) = 0x8000;
    MEM_BU(kDialogByte) = 0;
    MEM_WU(kDialogWord) = 0;
}

uint32_t call_at(uint8_t* rdram, MipsContext& ctx, uint32_t addr, std::vector<uint32_t> ints) {
    return test_support::call_function(rdram, ctx, get_function(addr), {std::move(ints), {}, {}, {}, {}}).v0_32();
}

} // namespace

DialogFakes::DialogFakes(uint32_t pause_dialog) : pause_dialog_(pause_dialog) {
    using test_support::FakeFunction;
    fakes_.push_back(std::make_unique<FakeFunction>(kStartLevel, [this](uint8_t* rdram, MipsContext* c) {
        levels.push_back({game::reg32(c, 4), game::reg32(c, 5)});
        MEM_WU(kLevelWord) = game::reg32(c, 4);
        MEM_BU(kLevelMode) = uint8_t(game::reg32(c, 5));
    }));
    fakes_.push_back(std::make_unique<FakeFunction>(kCloseDialog, [this](uint8_t* rdram, MipsContext* c) {
        closes.push_back(game::reg32(c, 4));
        close(rdram, game::reg32(c, 4));
    }));
    fakes_.push_back(std::make_unique<FakeFunction>(kOpenDialog, [this](uint8_t* rdram, MipsContext* c) {
        opens.push_back(game::reg32(c, 4));
        open(rdram, game::reg32(c, 4));
    }));
    fakes_.push_back(std::make_unique<FakeFunction>(kPauseToggle, [this](uint8_t* rdram, MipsContext*) {
        // Recorded before any early return, so refused toggles are still counted.
        toggle_player.push_back(MEM_BU(kDialogPlayer));
        if (MEM_HU(kTransitionHold) != 0) return;
        for (uint32_t word : kPlayerObjects) {
            // The second player's object is looked at only when the player count byte is 2.
            if (word == kPlayerObjects[1] && MEM_BU(kPlayerCount) != 2) break;
            const uint32_t object = MEM_WU(word);
            // Any checked player object with the kNoPause bit in its word +4 blocks the toggle.
            if (object != 0 && (MEM_WU(object + 4) & kNoPause) != 0) return;
        }
        // An open dialog is closed with 0x8000; otherwise the pause dialog given to the
        // constructor opens.
        if (MEM_BU(kDialogByte) != 0) {
            close(rdram, 0x8000);
        } else {
            open(rdram, pause_dialog_);
        }
    }));
}

void start_level_contract(uint8_t* rdram, MipsContext& ctx) {
    call_at(rdram, ctx, kStartLevel, {9, 2});
    EXPECT_EQ(MEM_W(kLevelWord), 9);
    EXPECT_EQ(MEM_BU(kLevelMode), 2);
}

void close_dialog_contract(uint8_t* rdram, MipsContext& ctx) {
    MEM_BU(kDialogByte) = 1;
    // A non-zero word, so the check sees close clear it.
    MEM_WU(kDialogWord) = 0x8009DB9C;
    call_at(rdram, ctx, kCloseDialog, {0x1234});
    EXPECT_EQ(MEM_BU(kDialogByte), 0);
    EXPECT_EQ(MEM_WU(kDialogWord), 0u);
    EXPECT_EQ(MEM_W(kMenuBoxTargets), 40960);
    EXPECT_EQ(MEM_W(kMenuBoxTargets + 4), 0x8000);
    EXPECT_EQ(MEM_W(kMenuBoxTargets + 8), 40960);
    EXPECT_EQ(MEM_W(kMenuBoxTargets + 12), 0x8000);
}

void open_dialog_contract(uint8_t* rdram, MipsContext& ctx) {
    MEM_W(kGameState) = 11;
    call_at(rdram, ctx, kOpenDialog, {kMainDialog});
    EXPECT_EQ(MEM_WU(kDialogWord), kMainDialog);
    EXPECT_NE(MEM_BU(kDialogByte), 0);
    EXPECT_EQ(MEM_BU(kInputDelay), 2);
    MEM_W(kGameState) = 0; // outside a game the main dialog has its other form
    call_at(rdram, ctx, kOpenDialog, {kMainDialog});
    EXPECT_EQ(MEM_WU(kDialogWord), kOutsideMainDialog);
}

void pause_toggle_contract(uint8_t* rdram, MipsContext& ctx) {
    MEM_W(kGameState) = 11;
    MEM_BU(kDialogByte) = 0;
    MEM_WU(kDialogWord) = 0;
    // The first toggle opens the pause dialog and the second closes it again.
    call_at(rdram, ctx, kPauseToggle, {});
    EXPECT_NE(MEM_BU(kDialogByte), 0);
    EXPECT_NE(MEM_WU(kDialogWord), 0u);
    call_at(rdram, ctx, kPauseToggle, {});
    EXPECT_EQ(MEM_BU(kDialogByte), 0);

    MEM_HU(kTransitionHold) = 1; // no pause during a transition
    call_at(rdram, ctx, kPauseToggle, {});
    EXPECT_EQ(MEM_BU(kDialogByte), 0);
    MEM_HU(kTransitionHold) = 0;
    // The count must be 2 for the second player's object to be checked.
    MEM_BU(kPlayerCount) = 2;
    constexpr uint32_t object = 0x80470000;
    MEM_WU(kPlayerObjects[1]) = object;
    MEM_WU(object + 4) = kNoPause; // nor while a player may not pause
    call_at(rdram, ctx, kPauseToggle, {});
    EXPECT_EQ(MEM_BU(kDialogByte), 0);
}

} // namespace draw_testing
