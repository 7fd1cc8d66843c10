#pragma once
// Stand-ins for the routines around play that the screens call: entering the front end's
// game state, resetting the players' records, the one-frame state 16, the game-state change
// of state 14, and leaving a level. Each does what the screens rely on, and each has a check
// that runs against whatever function stands at its address (the stand-in here, or the real
// translation once it exists).
#include <cstdint>
#include <memory>
#include <vector>

#include <vantor/mips_context.h>

#include <test_support/fake_function.h>

namespace screens_testing {

inline constexpr uint32_t kEnterFrontEnd = 0x80018260, kResetPlayers = 0x80057860, kOneFrameState = 0x80013FB0,
                          kGameStateChange = 0x8001811C, kLeaveLevel = 0x8007B7F4;

class PlayFakes {
public:
    PlayFakes();
    int resets = 0; // calls of the players' reset

private:
    std::vector<std::unique_ptr<test_support::FakeFunction>> fakes_;
};

// Each check expects a fresh memory image and reports through GoogleTest.
void enter_front_end_contract(uint8_t* rdram, MipsContext& ctx);   // func_80018260
void reset_players_contract(uint8_t* rdram, MipsContext& ctx);     // func_80057860
void one_frame_state_contract(uint8_t* rdram, MipsContext& ctx);   // func_80013FB0
void game_state_change_contract(uint8_t* rdram, MipsContext& ctx); // func_8001811C
void leave_level_contract(uint8_t* rdram, MipsContext& ctx);       // func_8007B7F4

} // namespace screens_testing
