// The controller-pak screens: power-on check, message list, save and load of the block.
#include "screens_fixture.h"

#include <game/pak/flows.h>
#include <game/pak/test_service.h>

#include <vantor/config_path.h>
#include <vantor/pak.h>
#include <vantor/runtime_state.h>
#include <vantor/save.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace pak_screens_test {

namespace {

using namespace game::screens;
using screens_fixture::ScreensTest;
namespace fx = screens_fixture;

// Flow entry points the screens call; PakScreens fakes them, and PakScreensOnThePak removes those
// fakes.
constexpr uint32_t kStartupFlow = 0x8002E198, kSaveFlow = 0x8002FC1C, kLoadFlow = 0x800306BC;
// The result of kBlockAllowed decides whether a loaded block is accepted; kCopy is faked as a byte
// copy from a1 to a0 of a2 bytes.
constexpr uint32_t kBlockAllowed = 0x8005B454, kCopy = 0x800097C8;
constexpr uint32_t kProgress = 0x80660000;

// Fixture whose save and load flows move the 256 bytes at kPakBuffer to and from an in-memory pak
// array, each returning 1 so that it finishes on its first frame.
class PakScreens : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        fake(kStartupFlow);
        fake(0x800273E8); // the scaled picture
        fake(kBlockAllowed);
        results[kBlockAllowed] = 1;
        // The save flow writes the pak buffer to the pak; the load flow reads it back.
        fake(kSaveFlow, [this](uint8_t* rdram, MipsContext*) {
            for (uint32_t i = 0; i < 256; i++) pak[i] = MEM_BU(kPakBuffer + i);
        });
        fake(kLoadFlow, [this](uint8_t* rdram, MipsContext*) {
            for (uint32_t i = 0; i < 256; i++) MEM_BU(kPakBuffer + i) = pak[i];
            // Sets kBlockRead so the screen knows a block arrived; the plain fake used in one test
            // below leaves it unset.
            MEM_BU(kBlockRead) = 1;
        });
        results[kSaveFlow] = 1;
        results[kLoadFlow] = 1;
        fake(kCopy, [](uint8_t* rdram, MipsContext* c) {
            for (uint32_t i = 0; i < game::reg32(c, 6); i++)
                MEM_BU(game::reg32(c, 4) + i) = MEM_BU(game::reg32(c, 5) + i);
        });
        w(kProgressWord) = kProgress;
        w(kCurrentMenu) = 0x80680000; // the menu the load entry was chosen in
        // +0x24 of that menu record points at its cursor byte, at 0x80680100.
        w(0x80680000 + 0x24) = 0x80680100;
    }
    // Gives every field that is saved a value that can be recognised, plus one player halfword
    // that is not saved.
    void fill_game() {
        for (uint32_t i = 0; i < kSettingsSize; i++) b(kSettings + i) = uint8_t(i % 2);
        b(kDisplayOption) = 2;
        b(kPlayerCount) = 2;
        for (uint32_t i = 0; i < kProgressSize; i++) b(kProgress + i) = uint8_t(0x40 + i);
        w(kGameState) = 7;
        h(kPlayerRecords + 0x00) = 3;
        h(kPlayerRecords + 0x02) = 300; // kept as its low byte
        h(kPlayerRecords + 0x0C) = 9;
        h(kPlayerRecords + 0x08) = 77; // not saved
        for (uint32_t i = 0; i < 18; i++) w(kKeptWords + 4 * i) = 1000 + i;
    }
    // Overwrites the same fields and clears the save block, so a later load has to restore each
    // value itself.
    void wipe_game() {
        for (uint32_t i = 0; i < kSettingsSize; i++) b(kSettings + i) = 0xEE;
        for (uint32_t i = 0; i < kProgressSize; i++) b(kProgress + i) = 0;
        for (uint32_t i = 0; i < 88; i++) b(kPlayerRecords + i) = 0x55;
        for (uint32_t i = 0; i < 18; i++) w(kKeptWords + 4 * i) = 0;
        for (uint32_t i = 0; i < 256; i++) b(kSaveBlock + i) = 0;
    }
    void save() {
        call(func_8005B55C);
        call(func_8005B624);
    }
    // Runs the load screen's set-up and one frame, and returns the first mode it requested:
    // 0x80057AB8 for continued play, 0x8006D12C for the main menu.
    uint32_t load() {
        calls.clear();
        b(kModePending) = 0;
        call(func_8005B3B4);
        call(func_8005B47C);
        return first_args(fx::kRequestMode).at(0);
    }
    static constexpr uint32_t kModePending = fx::kModePending;
    std::array<uint8_t, 256> pak{};
};

TEST_F(PakScreens, SaveAndLoadRoundTrip) {
    fill_game();
    h(kDialogCursor) = 4;
    save();
    EXPECT_EQ(h(kDialogCursor), 5) << "the save count";
    EXPECT_EQ(b(kScreenState), 10);
    EXPECT_EQ(b(kPakRunning), 0);
    EXPECT_EQ(first_args(fx::kRequestMode), std::vector<uint32_t>{0x80057AE4});
    EXPECT_EQ(pak[0x20] << 8 | pak[0x21], 10);
    EXPECT_EQ(pak[0xAC], 164);
    // Game state 7 sits at 0x20 + 0x3C, and the player halfword 300 keeps only its low byte, 44,
    // at 0x20 + 0x3E.
    EXPECT_EQ(pak[0x20 + 0x3C], 7);
    EXPECT_EQ(pak[0x20 + 0x3E], 300 & 0xFF);
    EXPECT_EQ(pak[0x02 + 0x0C], 2) << "display option in the settings";

    wipe_game();
    // Controller 1 confirmed, so the load uses pak port 1.
    b(kConfirmedBy) = 1;
    EXPECT_EQ(load(), 0x80057AB8u) << "continued play";
    EXPECT_EQ(b(kPakPort), 1);
    EXPECT_EQ(b(kDisplayOption), 2);
    EXPECT_EQ(b(kSettings + 1), 1);
    EXPECT_EQ(b(kProgress + 5), 0x45);
    EXPECT_EQ(sw(kNextGameState), 7);
    EXPECT_EQ(h(kPlayerRecords + 0x00), 3);
    EXPECT_EQ(h(kPlayerRecords + 0x02), 300 & 0xFF);
    EXPECT_EQ(h(kPlayerRecords + 0x0C), 9);
    EXPECT_EQ(h(kPlayerRecords + 0x08), 0) << "only five halfwords come from the block";
    EXPECT_EQ(h(kPlayerRecords + 0x16 + 0x0C), 9) << "the copy";
    // The player records are two 44-byte halves; the load fills the second half from the first.
    for (uint32_t i = 0; i < 44; i += 2) EXPECT_EQ(h(kPlayerRecords + 44 + i), h(kPlayerRecords + i)) << i;
    EXPECT_EQ(w(kKeptWords + 4 * 17), 1017u);
}

TEST_F(PakScreens, RefusedBlocksReturnToTheMainMenuWithoutTheirSettings) {
    struct Case {
        uint32_t offset;
        uint8_t value;
        bool allowed;
    };
    // Each case saves, changes one block byte away from what save wrote (or makes kBlockAllowed
    // refuse the block), then expects the main-menu mode with settings and progress left wiped.
    for (const Case& c :
         {Case{0x21, 11, true}, Case{0xAC, 165, true}, Case{0x02, 0, false}, Case{block::kDisplayOption, 3, true},
          Case{block::kPlayerCount, 0, true}, Case{block::kPlayerCount, 3, true}, Case{block::kChoice1, 2, true},
          Case{block::kChoice2, 9, true}}) {
        fill_game();
        save();
        pak[c.offset] = c.value;
        wipe_game();
        results[kBlockAllowed] = c.allowed ? 1 : 0;
        EXPECT_EQ(load(), 0x8006D12Cu) << "offset " << c.offset;
        EXPECT_EQ(b(kSettings), 0xEE) << "settings not applied, offset " << c.offset;
        EXPECT_EQ(b(kProgress + 5), 0);
    }
}

TEST_F(PakScreens, LoadWithoutReadingLeavesTheBlock) {
    // A plain fake never sets kBlockRead, so the load falls back to the main menu and the save
    // block keeps its 42.
    fake(kLoadFlow);
    b(kSaveBlock + 9) = 42;
    EXPECT_EQ(load(), 0x8006D12Cu);
    EXPECT_EQ(b(kSaveBlock + 9), 42);
}

TEST_F(PakScreens, FlowsRunOncePerFrameUntilDone) {
    // 0x100 has low byte 0, so the flow is not done: it runs once per frame, the pak stays running
    // in sub-state 9, and voices are paused with argument 1.
    results[kLoadFlow] = 0x100; // only the low byte counts
    call(func_8005B3B4);
    call(func_8005B47C);
    call(func_8005B47C);
    EXPECT_EQ(count(kLoadFlow), 2u);
    EXPECT_EQ(b(kPakRunning), 1);
    EXPECT_EQ(b(kSubState), 9);
    EXPECT_EQ(first_args(fx::kPauseVoices), std::vector<uint32_t>{1});
}

TEST_F(PakScreens, PowerOnCheckRunsUntilTheFlowEnds) {
    // Sub-state 25; no mode is requested until the flow returns 1, after which the flow is not run
    // again.
    call(func_8006CF68);
    EXPECT_EQ(b(kSubState), 25);
    call(func_8006D018);
    EXPECT_TRUE(first_args(fx::kRequestMode).empty());
    results[kStartupFlow] = 1;
    call(func_8006D018);
    call(func_8006D018);
    EXPECT_EQ(count(kStartupFlow), 2u) << "not run again once finished";
    EXPECT_EQ(first_args(fx::kRequestMode), std::vector<uint32_t>{0x8005A340});
}

TEST_F(PakScreens, MessageScreenWaitsForItsFirstLineAndHoldsFortyLines) {
    call(func_8006CFBC);
    EXPECT_TRUE(calls.empty());
    const uint32_t t = text(0x80670000, "CHECKING");
    call(func_8005AEE4, {t, 2});
    call(func_8006CFBC);
    EXPECT_EQ(count(fx::kFadeIn), 1u);
    call(func_8006CFBC);
    EXPECT_EQ(count(fx::kFadeIn), 1u);
    const auto texts = calls_to(fx::kText);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].a0, 0xFFFFFFFFu) << "centred";
    EXPECT_EQ(texts[0].a1, 16u);
    EXPECT_EQ(b(kLineTexts + 7), 'G');
    for (int i = 0; i < 45; i++) call(func_8005AE58, {t, 0});
    EXPECT_EQ(w(kLineCount), 40u);
    EXPECT_EQ(b(kLineX + 39), 20);
    EXPECT_EQ(b(kLineX + 40), 0) << "the 41st line is dropped";
}

// The save and load screens driving game/pak's own flows on its test service and the
// runtime's pak in a temporary save folder: the block travels through a real pak image.
class PakScreensOnThePak : public PakScreens {
protected:
    // Removes the fakes for the three flows, the allowed check and kSetPort so that the registered
    // game::pak functions run, then points the runtime at a fresh temporary folder.
    void SetUp() override {
        PakScreens::SetUp();
        for (uint32_t addr : {kStartupFlow, kSaveFlow, kLoadFlow, kBlockAllowed, fx::kSetPort}) {
            std::erase_if(fakes, [addr](const auto& f) { return f->addr() == addr; });
        }
        game::pak::register_functions();
        // A static counter, so that folder names differ between tests in the same process.
        static std::atomic<int> counter{0};
        folder_ = std::filesystem::temp_directory_path() /
                  ("tamsel-screens-pak-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        // Removed first, so a leftover folder with the same pid and counter cannot supply an old
        // pak image.
        std::filesystem::remove_all(folder_);
        vantor::set_config_path(folder_);
        vantor::set_current_game_id(std::string("testgame"));
        vantor::reset_pak_format_check();
        vantor::set_registered_save_type(5);
        vantor::start_save_thread(rdram);
        w(game::pak::kCachePort) = 0xFFFFFFFFu;
        b(game::pak::kCacheBank) = 0xFF;
        fake(game::pak::kGetCount);
        results[game::pak::kGetCount] = 0x12345678;
        // No controllers are read by the service step.
        for (uint32_t addr : {0x800361F0u, 0x80033838u, 0x800337B0u}) fake(addr);
        fake(game::pak::kServiceStep, &game::pak::testing::service_step);
        // Formatting copies the format (the test formats hold no conversions).
        fake(game::pak::kFormat, [](uint8_t* rdram, MipsContext* c) {
            uint32_t i = 0;
            for (; MEM_BU(game::reg32(c, 5) + i) != 0; i++)
                MEM_BU(game::reg32(c, 4) + i) = MEM_BU(game::reg32(c, 5) + i);
            MEM_BU(game::reg32(c, 4) + i) = 0;
        });
        // The pak's texts: entry +N reads "tN".
        constexpr uint32_t kTable = 0x80300000, kTexts = 0x80301000;
        // Entries every 4 bytes up to 0x140, each text stored 16 bytes apart and named t plus the
        // entry in hex.
        for (uint32_t entry = 0; entry < 0x140; entry += 4) {
            char name[16];
            std::snprintf(name, sizeof(name), "t%X", entry);
            w(kTable + entry) = text(kTexts + 4 * entry, name);
        }
        w(game::pak::kTextTableWord) = kTable;
        w(0x800911F0) = kTable; // the language table the service step copies it from
        // Built with an explicit length of 1 because a literal starting with NUL would give
        // std::string an empty string.
        const std::string codes =
            std::string("\0", 1) + "               0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ!\"#'*+,-./:=?@";
        for (uint32_t c = 0; c < game::pak::kCodeCount; c++) b(game::pak::kCodeTable + c) = uint8_t(codes[c]);
        b(game::pak::kConnected) = 1;
        b(game::pak::kConnected + 1) = 1;
        // The pak flow saves one 256-byte page from kPakBuffer.
        w(game::pak::kSaveBlockWord) = kPakBuffer;
        w(game::pak::kSaveSize) = 256;
        w(game::pak::kSavePages) = 1;
        text(game::pak::kSaveName, "NKQXSAVE01234567");
        text(game::pak::kDefaultExt, "A   ");
        b(game::pak::kProbePort) = 0;
        b(game::pak::kFirstDamagedPort) = 0xFF;
    }
    void TearDown() override {
        // The save thread is joined before the folder is removed, so no pending write lands in a
        // deleted folder.
        vantor::join_save_thread();
        std::filesystem::remove_all(folder_);
        PakScreens::TearDown();
    }

    // One frame: the service step, the buttons of the confirming controller, the screen.
    void frame(MipsFunction* screen, uint32_t buttons) {
        game::call_function(rdram, &ctx, game::pak::kServiceStep);
        // The buttons go to the pressed halfword of the port named in kPakPort, 8 bytes per port.
        h(game::pak::kPressed + 8 * b(kPakPort)) = uint16_t(buttons);
        call(screen);
    }
    // Runs up to 300 empty frames until the state byte equals state, and fails the test otherwise.
    void until(MipsFunction* screen, uint32_t state_byte, uint32_t state) {
        for (int i = 0; i < 300 && b(state_byte) != state; i++) frame(screen, 0);
        ASSERT_EQ(b(state_byte), state);
    }
    // Up from the flow's first line (onto the new note when saving, the saved note when
    // loading), A, then Start at the confirmation until the screen's pak work ends.
    void pick_and_confirm(MipsFunction* screen, uint32_t state_byte) {
        until(screen, state_byte, 20);
        frame(screen, 0x0800);
        until(screen, state_byte, 20);
        frame(screen, game::pak::kButtonA);
        // Start is pressed only while the state byte is 4, for up to 300 frames until kPakRunning
        // clears.
        for (int i = 0; i < 300 && b(kPakRunning) != 0; i++) {
            frame(screen, b(state_byte) == 4 ? game::pak::kButtonStart : 0);
        }
        ASSERT_EQ(b(kPakRunning), 0) << "the flow did not finish, state " << int(b(state_byte));
    }
    // Clears the game, the pak buffer and the read flag, so every value checked afterwards must
    // come from the pak image.
    uint32_t load_from_pak() {
        wipe_game();
        for (uint32_t i = 0; i < 256; i++) b(kPakBuffer + i) = 0;
        b(kBlockRead) = 0;
        calls.clear();
        b(kModePending) = 0;
        call(func_8005B3B4);
        pick_and_confirm(func_8005B47C, game::pak::kLoadState);
        return first_args(fx::kRequestMode).at(0);
    }

    std::filesystem::path folder_;
};

TEST_F(PakScreensOnThePak, SaveThenLoadThroughThePakFlows) {
    fill_game();
    call(func_8005B55C);
    ASSERT_NO_FATAL_FAILURE(pick_and_confirm(func_8005B624, game::pak::kSaveState));
    EXPECT_EQ(first_args(fx::kRequestMode), std::vector<uint32_t>{0x80057AE4});
    EXPECT_EQ(b(kBlockRead), 1) << "written and read back good";

    // The note's page (the first data page of a fresh pak) holds the block.
    constexpr uint32_t kScratch = 0x80640000;
    // Page 5 of the pak region, at kPakSaveOffset + 256 * 5, is read into scratch memory.
    vantor::read_save_to_rdram(rdram, kScratch, vantor::kPakSaveOffset + 256 * 5, 256);
    EXPECT_EQ(h(kScratch + 0x20), 10);
    EXPECT_EQ(b(kScratch + 0xAC), 164);
    EXPECT_EQ(b(kScratch + 0x20 + 0x3C), 7);
    EXPECT_EQ(b(kScratch + 0x20 + 0x3E), 300 & 0xFF);
    EXPECT_EQ(b(kScratch + 0x02 + 0x0C), 2);

    b(kConfirmedBy) = 0;
    ASSERT_EQ(load_from_pak(), 0x80057AB8u) << "continued play";
    EXPECT_EQ(b(kPakPort), 0) << "the pak and buttons of the controller that confirmed";
    EXPECT_EQ(b(kDisplayOption), 2);
    EXPECT_EQ(b(kSettings + 1), 1);
    EXPECT_EQ(b(kProgress + 5), 0x45);
    EXPECT_EQ(sw(kNextGameState), 7);
    EXPECT_EQ(h(kPlayerRecords + 0x02), 300 & 0xFF);
    EXPECT_EQ(h(kPlayerRecords + 0x0C), 9);
    for (uint32_t i = 0; i < 44; i += 2) EXPECT_EQ(h(kPlayerRecords + 44 + i), h(kPlayerRecords + i)) << i;
    EXPECT_EQ(w(kKeptWords + 4 * 17), 1017u);

    // The same two-player block without controller 2: refused, nothing applied.
    b(game::pak::kConnected + 1) = 0;
    EXPECT_EQ(load_from_pak(), 0x8006D12Cu);
    EXPECT_EQ(b(kBlockRead), 1) << "read, then refused";
    EXPECT_EQ(b(kSettings), 0xEE);
    EXPECT_EQ(w(kKeptWords + 4 * 17), 0u);
}

TEST_F(PakScreensOnThePak, PowerOnCheckRunsTheStartUpFlowUntilItIsDone) {
    // The port scan fake reports a pak on port 0 and returns 1; frames then run, at most 500,
    // until kPakChecked is set.
    b(game::pak::kRegionOk) = 1;
    // The port scan finds a controller with a pak on port 0.
    fake(game::pak::kPortScan, [](uint8_t* rdram, MipsContext* c) {
        MEM_BU(game::pak::kScanPresent) = 1;
        MEM_BU(game::pak::kProbePort) = 0;
        MEM_BU(game::pak::kFirstDamagedPort) = 0xFF;
        game::set_reg32(c, 2, 1);
    });
    call(func_8006CF68);
    int frames = 0;
    while (b(kPakChecked) == 0 && frames++ < 500) frame(func_8006D018, 0);
    ASSERT_EQ(b(kPakChecked), 1) << "the start-up flow reported done";
    EXPECT_GT(frames, 1) << "it takes the service some frames";
    EXPECT_EQ(first_args(fx::kRequestMode), std::vector<uint32_t>{0x8005A340}) << "on to the logo";
    EXPECT_EQ(w(game::pak::kFreeBytes), 31488u) << "the fresh pak's free space was read";
}

} // namespace

} // namespace pak_screens_test
