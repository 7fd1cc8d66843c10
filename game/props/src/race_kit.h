#pragma once
// What the race controller and the race entrants share: their neighbours, the entrant
// records and the players' state records.
#include <game/props/race.h>

#include "flying.h"

namespace game::props::race {

namespace ef = entrant_field;

// Neighbours reached through the function table.
inline constexpr uint32_t kOpenMessage = 0x8005FAD8; // a0 message
inline constexpr uint32_t kRandomSound = 0x8005DBB8; // a0 low, a1 high, a2 emitter
inline constexpr uint32_t kSoundVolume = 0x8005D7F0; // a0 sound, a1 emitter, a2 volume
inline constexpr uint32_t kSetView = 0x8001006C;     // a0 mode, a1, a2 player, a3, sp+0x10
inline constexpr uint32_t kStartTune = 0x80011144;   // the game state's tune
inline constexpr uint32_t kStopTune = 0x8001117C;
inline constexpr uint32_t kLeaveLevel = 0x8007B7F4;     // requests the mode switch out of the level
inline constexpr uint32_t kEntryObject = 0x8007D768;    // a0 entry: v0 its object, created when needed
inline constexpr uint32_t kNextWaypoint = 0x8006215C;   // a0 path state, a1 follower
inline constexpr uint32_t kDistance = 0x80060528;       // a0, a1 points: v0 whole units
inline constexpr uint32_t kFlatDistance = 0x800605D0;   // a0, a1 points: v0 horizontal whole units
inline constexpr uint32_t kCentreDistance = 0x800602F8; // a0, a1 shapes: v0 whole units
inline constexpr uint32_t kAngleBetween = 0x80060A50;   // a0, a1 points: v0 the angle from a1 to a0
inline constexpr uint32_t kNormalise = 0x8005D180;      // a0 source, a1 destination
inline constexpr uint32_t kAngleOf = 0x80061028;        // a0, a1: v0 the 12-bit angle

inline uint32_t player_state(uint8_t* rdram, uint32_t player) {
    return MEM_WU(player + obj::kPlayer);
}
inline bool message_open(uint8_t* rdram) {
    return MEM_BU(kMessageOpen) != 0;
}
inline bool two_players(uint8_t* rdram) {
    return MEM_WU(obj::kPlayer2) != 0;
}
// The player object of entrant 0 or 1.
inline uint32_t player_of(uint8_t* rdram, uint32_t i) {
    return MEM_WU(i == 1 ? obj::kPlayer2 : obj::kPlayer1);
}
inline int32_t laps_of(uint8_t* rdram, uint32_t i) {
    return MEM_B(entrant(i) + ef::kLaps);
}

// The course of a game state: 10, 14, 15, 22, 26, 30 give 0..5; others -1.
inline int32_t course_of_level(int32_t level) {
    switch (level) {
    case 10: return 0;
    case 14: return 1;
    case 15: return 2;
    case 22: return 3;
    case 26: return 4;
    case 30: return 5;
    default: return -1;
    }
}

} // namespace game::props::race
