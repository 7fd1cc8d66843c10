#pragma once
// Records and game words of races: the three race entrants, the race globals, the rival's
// path state fields and the game data the race reads. Object, shape and pose fields are those
// of game/logic/objects.h.
#include <cstdint>

namespace game::props::race {

// ---- RaceEntrant: three records of 116 bytes ------------------------------------------------
// Entrant 0 is player 1, entrant 1 player 2, entrant 2 the rival. The first two words are
// also the zone-value pair that the level events' zone effect 22 writes for the object that
// touches a lap gate (player 1, player 2, any other object), and the players' records are also
// the vehicle records of the players' vehicle forms (+0x44, +0x68 below).
inline constexpr uint32_t kEntrant0 = 0x801D31D0;
inline constexpr uint32_t kEntrant1 = 0x801D3244;
inline constexpr uint32_t kEntrant2 = 0x801D32B8;
inline constexpr uint32_t kEntrantSize = 0x74;
inline constexpr uint32_t entrant(uint32_t i) {
    return kEntrant0 + kEntrantSize * i;
}

namespace entrant_field {
// Signed word +0x00: the gate touched last; zone effect 22 writes it (current zone value).
inline constexpr uint32_t kGate = 0x00;
// Signed word +0x04: the gate touched before (-1 at set-up); zone effect 22 moves +0x00 here
// (previous zone value).
inline constexpr uint32_t kPrevGate = 0x04;
inline constexpr uint32_t kCounted = 0x08;     // signed word: gate last counted, -1 at set-up and after a lap
inline constexpr uint32_t kGates = 0x0C;       // signed halfword: gates counted in this lap
inline constexpr uint32_t kActive = 0x0E;      // byte: set up; the controller clears it
inline constexpr uint32_t kLaps = 0x0F;        // signed byte 0..3 (3 finished)
inline constexpr uint32_t kRank = 0x10;        // byte: from the rank table
inline constexpr uint32_t kDecelGrowth = 0x14; // signed word, rival: course word 6
inline constexpr uint32_t kAccel = 0x18;       // signed word, rival: 16.16 accumulator, high halfword the step
inline constexpr uint32_t kDecel = 0x1C;       // signed word, rival: 16.16 accumulator
inline constexpr uint32_t kAccelGrowth = 0x20; // signed word, rival: course word 7
inline constexpr uint32_t kFactor = 0x24;      // signed word, rival: speed factor (course word 1 at set-up)
inline constexpr uint32_t kBaseSpeed = 0x28;   // signed word: course word 0 (95 % with a second player)
inline constexpr uint32_t kLowest = 0x30;      // signed word, rival: course word 2
inline constexpr uint32_t kHighest = 0x34;     // signed word, rival: course word 3
inline constexpr uint32_t kDecelLimit = 0x38;  // signed word, rival: course word 4 << 16
inline constexpr uint32_t kAccelLimit = 0x3C;  // signed word, rival: course word 5 << 16
// Word +0x40: frame of the start signal; the race time in frames once the entrant finished first.
inline constexpr uint32_t kStart = 0x40;
// Signed word +0x44, players: the speed ratio 0..256 (the effort voice writes it; the vehicle
// forms index the factor table at 0x800A25D0 with it).
inline constexpr uint32_t kRatio = 0x44;
inline constexpr uint32_t kCooldown = 0x48; // signed halfword, players: effort-voice cooldown frames
inline constexpr uint32_t kEarly = 0x4A;    // signed halfword, players: frames pressed in the last countdown step
inline constexpr uint32_t kBurst = 0x4C;    // signed halfword, rival: burst frames left
inline constexpr uint32_t kSegment = 0x4E;  // halfword, players: heading of the course segment (12 bits)
inline constexpr uint32_t kBlink = 0x50;    // signed halfword: lap display blink timer (80 after a lap)
inline constexpr uint32_t kSaved = 0x52;    // 11 halfwords, entrant 0: player 1's counters saved at set-up
inline constexpr uint32_t kSavedCount = 11;
// Signed word +0x68, players: the reference speed of the speed ratio (the vehicle forms write
// their shown speed here; 0 disables the effort voice).
inline constexpr uint32_t kReference = 0x68;
inline constexpr uint32_t kNearest = 0x6C; // word: nearest waypoint object
inline constexpr uint32_t kNext = 0x70;    // word: the waypoint after it
} // namespace entrant_field

// ---- Race globals ---------------------------------------------------------------------------

inline constexpr uint32_t kState = 0x801D2450; // signed word: -1 set up, 1 intro, 2 countdown, 3 go, 0 racing, 4 over
inline constexpr uint32_t kTimer = 0x801D2AEC; // signed word: frames of the start sequence
inline constexpr uint32_t kCountdown = 0x801D218C;     // signed word: 3, 2, 1, 0
inline constexpr uint32_t kFirst = 0x801D30D0;         // signed word: entrant that finished first, -1 open
inline constexpr uint32_t kSecond = 0x801D3198;        // signed word
inline constexpr uint32_t kThird = 0x801D309C;         // signed word
inline constexpr uint32_t kRival = 0x801D332C;         // word: the rival object
inline constexpr uint32_t kNewBest = 0x801D307C;       // word: 1 while a new best time waits for its message
inline constexpr uint32_t kAfter = 0x801D311E;         // signed halfword: post-race timer
inline constexpr uint32_t kWon = 0x800A5154;           // word: a player won
inline constexpr uint32_t kCurrentIndex = 0x800A5150;  // word: entrant being updated
inline constexpr uint32_t kCurrentRecord = 0x80207E44; // word: its record
inline constexpr uint32_t kOrdering = 0x801D2AD8;      // word: rank-table index
inline constexpr uint32_t kDistance01 = 0x801D317C;    // signed word: entrants 0 and 1 (when level)
inline constexpr uint32_t kDistance02 = 0x801D31C4;    // signed word: entrants 0 and 2
inline constexpr uint32_t kDistance12 = 0x801D31C8;    // signed word: entrants 1 and 2
inline constexpr uint32_t kGateTable = 0x801D3128;     // 20 words: lap gates by index
inline constexpr uint32_t kGateSlots = 20;
inline constexpr uint32_t kGateCount = 0x8020883C;  // signed word
inline constexpr uint32_t kRivalBase = 0x801D5340;  // signed word: the rival's starting height
inline constexpr uint32_t kRivalSpeed = 0x801D2B20; // signed word
inline constexpr uint32_t kRivalReach = 0x801D30D4; // signed word: distance to the next route point
inline constexpr uint32_t kMinutes = 0x801D31B4, kSeconds = 0x801D3120, kTenths = 0x801D22C0; // signed words
inline constexpr uint32_t kWantedRate = 0x801D2172;                                           // signed halfword
inline constexpr uint32_t kWantedRoll = 0x801D3114;                                           // signed halfword
inline constexpr uint32_t kCourse = 0x801D3070;       // signed word: course index 0..5
inline constexpr uint32_t kCourseBlock = 0x801D5C10;  // word: address of the course's parameter block
inline constexpr uint32_t kEffortVolume = 0x801D31A4; // word
// Race display bytes (255 hidden).
inline constexpr uint32_t kShowCountdown = 0x8012ACCC;
inline constexpr uint32_t kShowRank1 = 0x8012ACCD, kShowLap1 = 0x8012ACCE;
inline constexpr uint32_t kShowRank2 = 0x8012ACCF, kShowLap2 = 0x8012ACD0;

// ---- Game data --------------------------------------------------------------------------------

inline constexpr uint32_t kRankTable = 0x800A5158;    // 10 x 3 bytes: ranks of entrants 2, 0, 1
inline constexpr uint32_t kBestTimes = 0x800A347C;    // 6 x 12 bytes: minutes, seconds, fraction words
inline constexpr uint32_t kCourseBlocks = 0x800A5178; // 6 blocks of 8 words
inline constexpr uint32_t kCourseBlockSize = 32;

// ---- Other game words -----------------------------------------------------------------------

inline constexpr uint32_t kMessageOpen = 0x800A0FCC;    // byte: a message box is open
inline constexpr uint32_t kFrame = 0x800A3448;          // word: frame counter of the race
inline constexpr uint32_t kPlayerCounters = 0x801D2A80; // player 1's counter halfwords

// PlayerState (object word +0x20) fields of races.
namespace racer {
inline constexpr uint32_t kSpeedValue = 0x20; // signed word: the player's own speed value
inline constexpr uint32_t kBoostVoice = 0x34; // word: start-boost voice latch
inline constexpr uint32_t kWord38 = 0x38;     // word: cleared at set-up
inline constexpr uint32_t kBoost = 0x4C;      // signed word: start boost frames
inline constexpr uint32_t kFinished = 0x54;   // byte
// Byte +0x55: bit 0 the player presses forward; contact latches 0x04 (player 1 touched the
// rival), 0x08 (player 2 touched it), 0x10 (the players touched each other).
inline constexpr uint32_t kControl = 0x55;
inline constexpr uint32_t kCharacter = 0xAB; // byte
} // namespace racer

// PathState (object word +0x30) fields the rival uses.
namespace path {
inline constexpr uint32_t kEnd = 0x24;       // three signed words, 1/1024 units
inline constexpr uint32_t kDirection = 0x3C; // three signed words
inline constexpr uint32_t kLast = 0x50;      // signed word: distance to the end in the previous frame
inline constexpr uint32_t kWaypoint = 0x60;  // signed halfword: placement entry of the current waypoint
inline constexpr uint32_t kFactor = 0x64;    // signed halfword: speed factor
} // namespace path

// PlacementParams (object word +0x24) fields of race objects.
namespace params {
inline constexpr uint32_t kLink0 = 0x0C, kLink3 = 0x12; // signed halfwords
inline constexpr uint32_t kParamC = 0x18;               // signed halfword: 22 marks a lap gate
inline constexpr uint32_t kParamD = 0x1A;               // signed halfword: the gate's index
inline constexpr uint32_t kRoute = 0x1E; // signed halfword: the route number of a waypoint (1000, 1010, ...)
} // namespace params

} // namespace game::props::race
