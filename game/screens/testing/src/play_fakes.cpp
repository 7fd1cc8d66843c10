/*
 * Binds five fake routines to the addresses in play_fakes.h and provides a check for each. The
 * constructor stores each FakeFunction in fakes_, and each lambda writes only the memory the
 * matching check reads. The reset fake also counts its calls in resets. Each check writes its
 * inputs into a fresh image, calls whatever function get_function returns for the address, and
 * compares the results with EXPECT_EQ. The state-change fake keeps its progress in kChangePhase,
 * so its behaviour depends on how many times it has been called.
 */
#include <screens_testing/play_fakes.h>

#include <game/kit.h>

#include <test_support/game_memory.h>

#include <gtest/gtest.h>

namespace screens_testing {

namespace {

constexpr uint32_t kGameState = 0x8009AD58, kNextGameState = 0x8009AD5C;
constexpr uint32_t kScreenState = 0x800A3450, kSubState = 0x801D3180, kWorldHeld = 0x800A3464;
constexpr uint32_t kChangePhase = 0x8008B234;
constexpr uint32_t kPlayerRecords = 0x801D2A80, kSaveBlock = 0x80207D40, kProgressWord = 0x8009EA48;
constexpr uint32_t kModeHandler = 0x80208844, kModePending = 0x801D2AF0, kLeaveHandler = 0x8007B814;

// Calls the function registered at addr with no arguments and returns the low 32 bits of v0.
uint32_t call_at(uint8_t* rdram, MipsContext& ctx, uint32_t addr) {
    return test_support::call_function(rdram, ctx, get_function(addr), {}).v0_32();
}

} // namespace

PlayFakes::PlayFakes() {
    using test_support::FakeFunction;
    fakes_.push_back(std::make_unique<FakeFunction>(kEnterFrontEnd, [](uint8_t* rdram, MipsContext*) {
        // Both the current and the next game state become 38, which is what the check expects.
        MEM_WU(kNextGameState) = 38;
        MEM_WU(kGameState) = 38;
    }));
    fakes_.push_back(std::make_unique<FakeFunction>(kResetPlayers, [this](uint8_t* rdram, MipsContext*) {
        resets++;
        // Clears 88 bytes of player records and 256 bytes of the save block a word at a time, then
        // clears the word at the address held in kProgressWord.
        for (uint32_t i = 0; i < 88; i += 4) MEM_WU(kPlayerRecords + i) = 0;
        for (uint32_t i = 0; i < 256; i += 4) MEM_WU(kSaveBlock + i) = 0;
        MEM_WU(MEM_WU(kProgressWord)) = 0;
    }));
    fakes_.push_back(std::make_unique<FakeFunction>(kOneFrameState, [](uint8_t* rdram, MipsContext* c) {
        MEM_BU(kScreenState) = 14;
        // Register 2 is v0, so call_at sees 14 as the return value.
        game::set_reg32(c, 2, 14);
    }));
    fakes_.push_back(std::make_unique<FakeFunction>(kGameStateChange, [](uint8_t* rdram, MipsContext*) {
        // The first call saves the screen state into kSubState, switches to 22 and sets the phase.
        // The second call commits the next game state, sets screen state 11 and the world flag,
        // and resets the phase so the next pair of calls repeats the cycle.
        if (MEM_WU(kChangePhase) == 0) {
            MEM_BU(kSubState) = MEM_BU(kScreenState);
            MEM_BU(kScreenState) = 22;
            MEM_WU(kChangePhase) = 1;
            return;
        }
        MEM_WU(kGameState) = MEM_WU(kNextGameState);
        MEM_BU(kScreenState) = 11;
        MEM_BU(kWorldHeld) = 1;
        MEM_WU(kChangePhase) = 0;
    }));
    fakes_.push_back(std::make_unique<FakeFunction>(kLeaveLevel, [](uint8_t* rdram, MipsContext*) {
        // While a mode change is pending, further calls leave the first handler in place.
        if (MEM_BU(kModePending) != 0) return;
        MEM_WU(kModeHandler) = kLeaveHandler;
        MEM_BU(kModePending) = 1;
    }));
}

void enter_front_end_contract(uint8_t* rdram, MipsContext& ctx) {
    MEM_WU(kGameState) = 4;
    MEM_WU(kNextGameState) = 5;
    call_at(rdram, ctx, kEnterFrontEnd);
    EXPECT_EQ(MEM_WU(kGameState), 38u);
    EXPECT_EQ(MEM_WU(kNextGameState), 38u);
}

void reset_players_contract(uint8_t* rdram, MipsContext& ctx) {
    constexpr uint32_t progress = 0x80480000;
    MEM_WU(kProgressWord) = progress;
    // All-ones and nonzero values are planted so that a reset that skips either area fails its
    // check.
    MEM_WU(progress) = 0xFFFFFFFF;
    MEM_WU(kSaveBlock + 0xFC) = 0x12345678;
    call_at(rdram, ctx, kResetPlayers);
    EXPECT_EQ(MEM_WU(progress), 0u) << "the first 4 bytes of the progress record";
    EXPECT_EQ(MEM_WU(kSaveBlock + 0xFC), 0u) << "the 256 bytes of the save block";
}

void one_frame_state_contract(uint8_t* rdram, MipsContext& ctx) {
    MEM_BU(kScreenState) = 16;
    EXPECT_EQ(call_at(rdram, ctx, kOneFrameState), 14u);
    EXPECT_EQ(MEM_BU(kScreenState), 14);
}

void game_state_change_contract(uint8_t* rdram, MipsContext& ctx) {
    MEM_BU(kScreenState) = 14;
    MEM_WU(kNextGameState) = 6;
    MEM_WU(kGameState) = 38;
    call_at(rdram, ctx, kGameStateChange);
    EXPECT_EQ(MEM_BU(kScreenState), 22);
    EXPECT_EQ(MEM_BU(kSubState), 14);
    // The game state changes only on the second call.
    EXPECT_EQ(MEM_WU(kGameState), 38u) << "the first call only leads through state 22";
    call_at(rdram, ctx, kGameStateChange);
    EXPECT_EQ(MEM_WU(kGameState), 6u);
    EXPECT_EQ(MEM_BU(kScreenState), 11);
    EXPECT_EQ(MEM_BU(kWorldHeld), 1);
    EXPECT_EQ(MEM_WU(kChangePhase), 0u);
}

void leave_level_contract(uint8_t* rdram, MipsContext& ctx) {
    call_at(rdram, ctx, kLeaveLevel);
    EXPECT_EQ(MEM_BU(kModePending), 1);
    EXPECT_EQ(MEM_WU(kModeHandler), kLeaveHandler);
}

} // namespace screens_testing
