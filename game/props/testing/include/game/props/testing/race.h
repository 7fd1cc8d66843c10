#pragma once
// Races for tests: the stand-ins of the level code a race calls (the entry's object, the path
// follower's choice of the next waypoint) with the checks any real translation of them must
// pass, and the checks the menu actions rely on of the routine that puts player 1's counters
// back after a lost race.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <vantor/mips_context.h>

#include <test_support/fake_function.h>

namespace game::props::testing {

// func_8007D768 (the entry's object from `entries`, 0 for an unknown entry) and func_8006215C
// (a0 path state, a1 follower: the stretch from the follower's position to the waypoint of
// link 0 of the current waypoint, as a follower whose waypoints have only link 0 set takes it:
// +0x60 = link 0, end position and angles = the waypoint's home record, direction normalised
// to length 1024, previous distance 0x20000000, speed factor 79 when 0; a link 0 outside
// `entries` ends the path and changes nothing). Records the waypoints chosen.
class RouteFakes {
public:
    RouteFakes();
    std::map<int32_t, uint32_t> entries;
    std::vector<int32_t> chosen;
    int entry_calls = 0;

private:
    std::vector<std::unique_ptr<test_support::FakeFunction>> fakes_;
};

// What the rival relies on of func_8006215C, checked on whatever stands at its address with
// func_8007D768 answering: `follower` (with a shape and its path state `path`) is heading for
// the waypoint of entry `from`, whose only link (link 0) is entry `to`, whose object has its
// home record at `to_home` (1/1024 units). After the call +0x60 is `to`, the end position is
// `to_home`, the direction points from the follower to it with length about 1024 and the
// previous distance is 0x20000000.
void next_waypoint_contract(uint8_t* rdram, MipsContext& ctx, uint32_t follower, uint32_t path, int16_t from,
                            int16_t to, const std::array<int32_t, 3>& to_home);

// What the menu actions (func_8005C1C4, func_8005C20C) rely on of func_800781F4 with a0 = 1:
// on a race level (game state 10, 14, 15, 22, 26 or 30) player 1's 11 counter halfwords at
// 0x801D2A80 get back the values saved in entrant 0 unless a player won (word 0x800A5154);
// on other levels they stay. Leaves the game state, the won word and both blocks changed.
void restore_counters_contract(uint8_t* rdram, MipsContext& ctx);

} // namespace game::props::testing
