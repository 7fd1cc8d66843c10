// The controller-pak screens: power-on check, message list, save and load of the block.
#include "screens_fixture.h"

#include <array>

namespace pak_screens_test {

namespace {

using namespace game::screens;
using screens_fixture::ScreensTest;
namespace fx = screens_fixture;

constexpr uint32_t kStartupFlow = 0x8002E198, kSaveFlow = 0x8002FC1C, kLoadFlow = 0x800306BC;
constexpr uint32_t kBlockAllowed = 0x8005B454, kCopy = 0x800097C8;
constexpr uint32_t kProgress = 0x80660000;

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
        w(0x80680000 + 0x24) = 0x80680100;
    }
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
    EXPECT_EQ(pak[0x20 + 0x3C], 7);
    EXPECT_EQ(pak[0x20 + 0x3E], 300 & 0xFF);
    EXPECT_EQ(pak[0x02 + 0x0C], 2) << "display option in the settings";

    wipe_game();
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
    for (uint32_t i = 0; i < 44; i += 2) EXPECT_EQ(h(kPlayerRecords + 44 + i), h(kPlayerRecords + i)) << i;
    EXPECT_EQ(w(kKeptWords + 4 * 17), 1017u);
}

TEST_F(PakScreens, RefusedBlocksReturnToTheMainMenuWithoutTheirSettings) {
    struct Case {
        uint32_t offset;
        uint8_t value;
        bool allowed;
    };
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
    fake(kLoadFlow);
    b(kSaveBlock + 9) = 42;
    EXPECT_EQ(load(), 0x8006D12Cu);
    EXPECT_EQ(b(kSaveBlock + 9), 42);
}

TEST_F(PakScreens, FlowsRunOncePerFrameUntilDone) {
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

} // namespace

} // namespace pak_screens_test
