// The race controller: the rival's handler sets the race up on its first update and then,
// each frame, runs the start sequence, updates the three entrants, ranks them, fills the race
// display, moves the rival along its route and finally judges the result and records best
// times. Also the small routines it uses: contact voices, the course set-up with its route
// numbering and lap gates, the entrant comparison and the rival's motion helpers.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "race_kit.h"

using namespace game;
using namespace game::props;
using namespace game::props::race;
using namespace mips_reg;

namespace {

// Drives a race between up to two players and a computer rival from the rival's handler,
// func_80075E00. On its first update it resets the shared race words, numbers the waypoint route,
// collects the lap gates and picks the rival's model and scale by level. Each frame it checks
// contacts, runs each entrant's update and steps the kState word through -1, 1, 2 and 3 to 0, and
// treats 4 as finished. Outside states 0, 3 and 4 only the start sequence and the rival's hover
// run. Otherwise it ranks the entrants by laps, gates and distance to the next gate, fills the
// display bytes and steers the rival along its path.
constexpr uint32_t kLevel = 0x8009AD5C; // signed word: the level number of the race

// Per race level: the rival's variant, model data and scale.
struct RivalLook {
    int32_t level;
    int32_t variant;
    uint32_t model;
    int16_t scale;
};
// look_of searches this table by level. A level missing from it gets kOtherLook, whose variant 0
// makes func_80075E00 skip every form routine.
constexpr RivalLook kLooks[] = {
    {10, 1, 0x8008EE24, 1024}, {14, 2, 0x8008F004, 1024}, {15, 3, 0x8008F1BC, 1024},
    {22, 4, 0x8008F4E8, 1536}, {26, 5, 0x8008F728, 1024}, {30, 6, 0x8008F818, 1536},
};
constexpr RivalLook kOtherLook{0, 0, 0x8008F818, 1024};

// The shape routine of each variant 1-6.
constexpr uint32_t kForms[6] = {0x80052FFC, 0x8005304C, 0x80053128, 0x80053190, 0x800531A0, 0x800531B0};

// Indexed by course in func_80078600. A course outside 0 to 5 plays sound 0.
constexpr uint32_t kCourseVoices[6] = {356, 359, 362, 367, 373, 377};

// A walk along link 0 longer than this has left any plausible route.
constexpr int kMaxRouteSteps = 4096;

const RivalLook& look_of(int32_t level) {
    for (const RivalLook& l : kLooks) {
        if (l.level == level) {
            return l;
        }
    }
    return kOtherLook;
}

// Returns the object for a placement entry, or 0 when there is none, which the route walk checks.
uint32_t entry_object(uint8_t* rdram, MipsContext* ctx, int32_t entry) {
    return call_with_args(rdram, ctx, kEntryObject, {static_cast<uint32_t>(entry)});
}

// Goes through func_80077D8C, so a request made while a message is already open is dropped.
void open_message(uint8_t* rdram, MipsContext* ctx, uint32_t message) {
    set_reg32(ctx, a0, message);
    func_80077D8C(rdram, ctx);
}

void start_sequence(uint8_t* rdram, MipsContext* ctx) {
    func_80077DB4(rdram, ctx);
}

// 1 when entrant i is ahead of or level with j (distance between them to `out`), 2 behind.
uint32_t compare(uint8_t* rdram, MipsContext* ctx, uint32_t i, uint32_t j, uint32_t out) {
    set_reg32(ctx, a0, i);
    set_reg32(ctx, a1, j);
    set_reg32(ctx, a2, out);
    func_80077C0C(rdram, ctx);
    return reg32(ctx, v0);
}

// Wraps any angle into -2048 to 2047. 4095 gives -1 and 2048 gives -2048.
int32_t signed12(int32_t v) {
    return static_cast<int32_t>((static_cast<uint32_t>(v) & 0xFFF) ^ 0x800) - 0x800;
}

// The result is the first argument plus (second − first) >> shift, computed by func_80076AF4.
int32_t ease(uint8_t* rdram, MipsContext* ctx, int32_t to, int32_t from, int32_t shift) {
    set_reg32(ctx, a0, static_cast<uint32_t>(to));
    set_reg32(ctx, a1, static_cast<uint32_t>(from));
    set_reg32(ctx, a2, static_cast<uint32_t>(shift));
    func_80076AF4(rdram, ctx);
    return reg32s(ctx, v0);
}

// kState is set to -1 before start_sequence runs, so the first call moves to state 1 and opens
// message 126. kRivalBase keeps the rival's starting Z for the hover before the race.
void first_update(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t shape, uint32_t pose) {
    MEM_W(kFirst) = -1;
    MEM_W(kSecond) = -1;
    MEM_W(kThird) = -1;
    func_800780C8(rdram, ctx);
    MEM_WU(kRival) = object;
    MEM_W(kNewBest) = 0;
    set_half(rdram, kAfter, 0);
    MEM_W(kWon) = 0;
    func_80076D24(rdram, ctx);
    set_half(rdram, shape + s::k0x68, 0);
    for (uint32_t i = 0; i < 3; i++) {
        MEM_BU(entrant(i) + ef::kActive) = 0;
    }
    MEM_W(kState) = -1;
    MEM_W(kRivalBase) = MEM_W(shape + s::kZ);
    start_sequence(rdram, ctx);

    const int32_t level = MEM_W(kLevel);
    const RivalLook& look = look_of(level);
    set_half(rdram, shape + s::k0x68, look.variant);
    MEM_WU(pose + po::kModel) = look.model;
    for (uint32_t f : {po::kScaleX, po::kScaleY, po::kScaleZ}) {
        set_half(rdram, pose + f, look.scale);
    }
    // Level 14 alone gets the two pose-effect flags and trail 14.
    if (level == 14) {
        MEM_WU(object + obj::kFlags) = MEM_WU(object + obj::kFlags) | obj::flag::kPoseEffect0 | obj::flag::kPoseEffect1;
        MEM_BU(pose + po::kTrail0) = 14;
        MEM_BU(pose + po::kTrail1) = 14;
    }
    MEM_BU(pose + po::kLook) = 0;
}

// Early presses in the last countdown step give a start boost of 60 - 2 x frames.
void settle_early_press(uint8_t* rdram, uint32_t i) {
    const uint32_t player = player_of(rdram, i);
    if (player == 0) {
        return;
    }
    const uint32_t e = entrant(i);
    const int32_t count = half(rdram, e + ef::kEarly);
    // A count of 3 gives a boost of 54, and 6 gives 48. A count of 0 or above 6 gives no boost,
    // and any nonzero count is cleared.
    if (count >= 1 && count <= 6) {
        MEM_W(player_state(rdram, player) + racer::kBoost) = 60 - 2 * count;
    }
    if (count != 0) {
        set_half(rdram, e + ef::kEarly, 0);
    }
}

// The first finisher's time against the course's best; a strictly faster one replaces it.
void record_time(uint8_t* rdram) {
    // Each course has 12 bytes of best time: minute, second and tenths words. An equal time keeps
    // the old record. 1:05.3 against a best of 1:05.7 replaces it and sets kNewBest, which later
    // brings up message 218.
    const uint32_t best = kBestTimes + 12 * static_cast<uint32_t>(MEM_W(kCourse));
    const int32_t m = MEM_W(kMinutes), sec = MEM_W(kSeconds), f = MEM_W(kTenths);
    const int32_t bm = MEM_W(best), bs = MEM_W(best + 4), bf = MEM_W(best + 8);
    const bool faster = m < bm || (m == bm && sec < bs) || (m == bm && sec == bs && f < bf);
    if (faster) {
        MEM_W(kNewBest) = 1;
        MEM_W(best) = m;
        MEM_W(best + 4) = sec;
        MEM_W(best + 8) = f;
    }
}

// With two players, the three pairwise results form a bitmask from 0 to 7. With one player, only
// entrant 0 against the rival is tested, giving 8 or 9. Player 0 ahead of both, and player 1
// behind the rival, gives 1 + 2 = 3, which selects the row at kRankTable + 9. A row's first byte
// is the rival's rank and the next two belong to entrants 0 and 1.
void rank(uint8_t* rdram, MipsContext* ctx) {
    uint32_t m;
    if (two_players(rdram)) {
        m = 0;
        m += compare(rdram, ctx, 0, 1, kDistance01) == 1 ? 1 : 0;
        m += compare(rdram, ctx, 0, 2, kDistance02) == 1 ? 2 : 0;
        m += compare(rdram, ctx, 1, 2, kDistance12) == 1 ? 4 : 0;
    } else {
        m = compare(rdram, ctx, 0, 2, kDistance02) == 1 ? 8 : 9;
    }
    MEM_WU(kOrdering) = m;
    const uint32_t row = kRankTable + 3 * m;
    MEM_BU(kEntrant2 + ef::kRank) = MEM_BU(row);
    for (uint32_t i = 0; i < 2; i++) {
        const uint32_t player = player_of(rdram, i);
        // A player who has finished keeps the last rank written.
        if (player != 0 && MEM_BU(player_state(rdram, player) + racer::kFinished) == 0) {
            MEM_BU(entrant(i) + ef::kRank) = MEM_BU(row + 1 + i);
        }
    }
}

void display(uint8_t* rdram) {
    const uint32_t frame = MEM_WU(kFrame);
    for (uint32_t i = 0; i < 2; i++) {
        const uint32_t player = player_of(rdram, i);
        if (player == 0 || MEM_BU(player_state(rdram, player) + racer::kFinished) != 0) {
            continue;
        }
        const uint32_t e = entrant(i);
        const uint32_t rank_byte = i == 0 ? kShowRank1 : kShowRank2, lap_byte = i == 0 ? kShowLap1 : kShowLap2;
        MEM_BU(rank_byte) = MEM_BU(e + ef::kRank);
        // The lap is shown one higher than the completed count. While the blink counter runs down,
        // the lap is hidden when its low three bits are 3 to 7, which is five of every eight
        // frames.
        MEM_BU(lap_byte) = static_cast<uint8_t>(MEM_B(e + ef::kLaps) + 1);
        if (half(rdram, e + ef::kBlink) != 0) {
            add_half(rdram, e + ef::kBlink, -1);
            if ((half(rdram, e + ef::kBlink) & 7) >= 3) {
                MEM_BU(lap_byte) = 255;
            }
        }
        // At three laps the lap is hidden, and the rank shows only on frames where frame & 7 is
        // below 3.
        if (MEM_B(e + ef::kLaps) == 3) {
            MEM_BU(lap_byte) = 255;
            MEM_BU(rank_byte) = (frame & 7) < 3 ? MEM_BU(e + ef::kRank) : 255;
        }
    }
}

void move_rival(uint8_t* rdram, MipsContext* ctx, uint32_t shape, uint32_t path) {
    const uint32_t dir = path + path::kDirection;
    for (uint32_t k = 0; k < 12; k += 4) {
        // Direction is the path end minus the rival's position over three words. It is normalised
        // in place, with dir passed as both source and target.
        MEM_WU(dir + k) = MEM_WU(path + path::kEnd + k) - MEM_WU(shape + s::kX + k);
    }
    const int32_t speed = add(half(rdram, path + path::kFactor), MEM_W(kRivalSpeed));
    call_with_args(rdram, ctx, kNormalise, {dir, dir});
    // Once the rival has three laps, kRivalSpeed drops by 2 per frame and the old velocity is kept
    // until the speed goes negative. From 10 that runs 8, 6, 4, 2, 0, -2, so the rival stops on
    // the sixth frame.
    if (laps_of(rdram, 2) >= 3) {
        add_word(rdram, kRivalSpeed, -2);
        if (MEM_W(kRivalSpeed) < 0) {
            MEM_W(shape + s::kVelX) = 0;
            MEM_W(shape + s::kVelY) = 0;
            MEM_W(shape + s::kVelZ) = 0;
        }
        return;
    }
    for (uint32_t k = 0; k < 12; k += 4) {
        // Each axis becomes direction × (path factor + kRivalSpeed) / 10.
        MEM_W(shape + s::kVelX + k) = static_cast<int32_t>(div_s32(mul(MEM_W(dir + k), speed), 10).quotient);
    }
}

void turn_rival(uint8_t* rdram, MipsContext* ctx, uint32_t pose, uint32_t path) {
    const uint32_t dir = path + path::kDirection;
    // After three laps, the turn rates are cleared and roll, pitch and heading each move 1 toward
    // 0 per frame.
    if (laps_of(rdram, 2) >= 3) {
        for (uint32_t f : {po::kRateRoll, po::kRatePitch, po::kRateHeading}) {
            set_half(rdram, pose + f, 0);
        }
        for (uint32_t f : {po::kRoll, po::kPitch, po::kHeading}) {
            const int32_t a = half(rdram, pose + f);
            set_half(rdram, pose + f, a > 0 ? a - 1 : a < 0 ? a + 1 : 0);
        }
        return;
    }
    const int32_t h = static_cast<int32_t>(call_with_args(rdram, ctx, kAngleOf, {MEM_WU(dir + 4), MEM_WU(dir)}));
    // t is the wanted heading. x equals 2048 when the heading matches t, and the non-matching side
    // is offset by 3. A heading 100 above t gives d = 100 and a rate of -25. A heading 100 below t
    // gives x = 1948, d = -97 and a rate of 25, because -97 >> 2 is -25. The rate is limited to
    // ±40.
    const int32_t t = -1024 - h;
    const int32_t heading = half(rdram, pose + po::kHeading);
    const int32_t x = static_cast<int32_t>((static_cast<uint32_t>(heading - t) & 0xFFF) ^ 0x800);
    const int32_t d = x >= 2048 ? x - 2048 : x - 2045;
    set_half(rdram, kWantedRate, std::clamp(-(d >> 2), -40, 40));

    // Bank follows the sine of a fifth of the heading error, taken as half the wrapped gap to the
    // current roll and limited to ±48.
    const int32_t e = signed12(t - heading) / 5;
    const int32_t r = sine(rdram, static_cast<uint32_t>(e)) / 5;
    set_half(rdram, kWantedRoll, std::clamp(signed12(r - half(rdram, pose + po::kRoll)) / 2, -48, 48));

    // The values are scaled by 256 so that the shifts keep fractions. With a wanted rate of 40 and
    // a current rate of 0, ease gives 10240 − 1280, so the new rate is 35. Pitch moves an eighth
    // of the way toward the negated Z of the direction.
    const int32_t wanted_rate = half(rdram, kWantedRate), wanted_roll = half(rdram, kWantedRoll);
    set_half(rdram, pose + po::kRateHeading,
             ease(rdram, ctx, wanted_rate * 256, half(rdram, pose + po::kRateHeading) * 256, 3) / 256);
    set_half(rdram, pose + po::kRateRoll,
             ease(rdram, ctx, wanted_roll * 256, half(rdram, pose + po::kRateRoll) * 256, 6) / 256);
    set_half(rdram, pose + po::kPitch,
             ease(rdram, ctx, half(rdram, pose + po::kPitch) * 256, mul(-MEM_W(dir + 8), 256), 3) / 256);
}

void route_step(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t shape, uint32_t path) {
    const int32_t d = static_cast<int32_t>(call_with_args(rdram, ctx, kDistance, {shape, path + path::kEnd}));
    // While the end is at least 350 away and no farther than last frame, only the nearer distance
    // is kept. For example, with a last distance of 900, 880 is stored, while 920 or 300 advances
    // to the next waypoint and records the new distance in kRivalReach.
    if (d >= 350 && d <= MEM_W(path + path::kLast)) {
        MEM_W(path + path::kLast) = d;
        return;
    }
    call_with_args(rdram, ctx, kNextWaypoint, {path, object});
    entry_object(rdram, ctx, half(rdram, path + path::kWaypoint));
    MEM_W(kRivalReach) = static_cast<int32_t>(call_with_args(rdram, ctx, kDistance, {shape, path + path::kEnd}));
}

} // namespace

extern "C" void func_80075E00(uint8_t* rdram, MipsContext* ctx) {
    // The contact check runs before first-frame set-up, so it also runs on the very first frame.
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), creature = reg32(ctx, a2), pose = reg32(ctx, a3);
    set_reg32(ctx, a0, object);
    func_800783D4(rdram, ctx);
    if (first_frame(rdram, object)) {
        first_update(rdram, ctx, object, shape, pose);
    }
    const uint32_t model = MEM_WU(object + obj::kAnim);
    MEM_BU(model + obj::anim::kMinSpeed) = 10;
    MEM_BU(model + obj::anim::kRateDivisor) = 23;
    MEM_BU(model + obj::anim::kRequested) = 7;

    // The variant is the 0x68 field that first_update sets from the level look. Only variants 1 to
    // 6 have a form routine.
    const int32_t variant = half(rdram, shape + s::k0x68);
    if (variant >= 1 && variant <= 6) {
        set_reg32(ctx, a0, object);
        set_reg32(ctx, a1, shape);
        set_reg32(ctx, a2, creature);
        set_reg32(ctx, a3, pose);
        call_function(rdram, ctx, kForms[variant - 1]);
    }

    // Entrant indices are 0 and 1 for the players and 2 for the rival. kCurrentIndex and
    // kCurrentRecord are set before each func_80076E8C call, and a missing second player is
    // skipped.
    const uint32_t racers[3] = {MEM_WU(obj::kPlayer1), MEM_WU(obj::kPlayer2), object};
    for (uint32_t i = 0; i < 3; i++) {
        if (racers[i] == 0) {
            continue;
        }
        MEM_WU(kCurrentIndex) = i;
        MEM_WU(kCurrentRecord) = entrant(i);
        set_reg32(ctx, a0, racers[i]);
        func_80076E8C(rdram, ctx);
    }

    const int32_t state = MEM_W(kState);
    // Before the race, the rival bobs on Z by 1.5 times a sine entry. The offset steps by 256 and
    // is masked with 0x1F00, so the motion repeats every 32 frames.
    if (state != 0 && state != 3 && state != 4) {
        start_sequence(rdram, ctx);
        const uint32_t offset = (MEM_WU(kFrame) * 256 + 2048) & 0x1F00;
        const int32_t sway = MEM_H(obj::kSineTable + offset);
        MEM_W(shape + s::kZ) = add(MEM_W(kRivalBase), sway + sway / 2);
        return;
    }
    func_800786B0(rdram, ctx);
    // In state 3 the countdown is still flashing while the race already runs, and early presses
    // are settled on each of these frames.
    if (state == 3) {
        start_sequence(rdram, ctx);
        settle_early_press(rdram, 0);
        settle_early_press(rdram, 1);
    }

    // Once started, kAfter counts up only while no message is open. Past 100 the level is left.
    if (half(rdram, kAfter) != 0) {
        if (!message_open(rdram)) {
            add_half(rdram, kAfter, 1);
        }
        if (half(rdram, kAfter) > 100) {
            call_function(rdram, ctx, kLeaveLevel);
            return;
        }
    }

    const int32_t now = MEM_W(kState);
    // Only on the first frame with no message open: a win shows message 184 and checks the best
    // time, and the exit count starts. The new-best sound and message 218 wait until that message
    // closes. The winner is player 2 when kFirst is 1.
    if (now == 4) {
        if (!message_open(rdram) && half(rdram, kAfter) == 0) {
            if (MEM_W(kWon) != 0) {
                open_message(rdram, ctx, 184);
                record_time(rdram);
            }
            set_half(rdram, kAfter, 1);
        }
        if (MEM_W(kNewBest) != 0 && !message_open(rdram)) {
            const uint32_t winner = MEM_W(kFirst) == 1 ? MEM_WU(obj::kPlayer2) : MEM_WU(obj::kPlayer1);
            sound_for(rdram, ctx, 539, winner);
            MEM_W(kNewBest) = 0;
            open_message(rdram, ctx, 218);
        }
        MEM_BU(kShowLap1) = 255;
        MEM_BU(kShowLap2) = 255;
    } else {
        rank(rdram, ctx);
        display(rdram);
    }

    // The rival keeps moving in states 0, 3 and 4, so after it finishes the move and turn helpers
    // slow it.
    const uint32_t path = MEM_WU(object + obj::kSlot30);
    move_rival(rdram, ctx, shape, path);
    turn_rival(rdram, ctx, pose, path);
    route_step(rdram, ctx, object, shape, path);
}

// Voices are edge-triggered. A latch bit in the player's control byte (0x04 for player 1, 0x08 for
// player 2) is set on contact and cleared once the distance reaches twice the player's radius, so
// each touch plays once. The player-to-player contact uses bit 0x10 of player 1's state alone.
extern "C" void func_800783D4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t rival = reg32(ctx, a0);
    const uint32_t p1 = MEM_WU(obj::kPlayer1), p2 = MEM_WU(obj::kPlayer2);
    auto distance = [&](uint32_t a, uint32_t b) {
        return static_cast<int32_t>(
            call_with_args(rdram, ctx, kCentreDistance, {shape_of(rdram, a), shape_of(rdram, b)}));
    };
    const int32_t d1 = distance(p1, rival);
    const int32_t d2 = p2 != 0 ? distance(p2, rival) : -1;
    const int32_t d12 = p2 != 0 ? distance(p1, p2) : -1;
    const uint32_t s1 = player_state(rdram, p1);
    const int32_t twice_r1 = 2 * half(rdram, shape_of(rdram, p1) + s::kRadius);

    auto touch = [&](uint32_t player, uint32_t state, int32_t d, uint8_t latch) {
        const int32_t twice_r = 2 * half(rdram, shape_of(rdram, player) + s::kRadius);
        if (d < twice_r) {
            if ((MEM_BU(state + racer::kControl) & latch) == 0) {
                MEM_BU(state + racer::kControl) = MEM_BU(state + racer::kControl) | latch;
                call_with_args(rdram, ctx, 0x80078600,
                               {player, rival, MEM_WU(kCourse), MEM_BU(state + racer::kCharacter)});
            }
        } else {
            MEM_BU(state + racer::kControl) = MEM_BU(state + racer::kControl) & static_cast<uint8_t>(~latch);
        }
    };
    touch(p1, s1, d1, 0x04);
    if (p2 == 0) {
        return;
    }
    const uint32_t s2 = player_state(rdram, p2);
    touch(p2, s2, d2, 0x08);
    if (d12 < twice_r1) {
        if ((MEM_BU(s1 + racer::kControl) & 0x10) == 0) {
            // Player 1's character decides which of sounds 42 and 193 each player gets.
            if (MEM_BU(s1 + racer::kCharacter) == 1) {
                sound_for(rdram, ctx, 42, p1);
                sound_for(rdram, ctx, 193, p2);
            } else {
                sound_for(rdram, ctx, 42, p2);
                sound_for(rdram, ctx, 193, p1);
            }
            MEM_BU(s1 + racer::kControl) = MEM_BU(s1 + racer::kControl) | 0x10;
        }
    } else {
        MEM_BU(s1 + racer::kControl) = MEM_BU(s1 + racer::kControl) & static_cast<uint8_t>(~0x10);
    }
}

extern "C" void func_80078600(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t player = reg32(ctx, a0), rival = reg32(ctx, a1);
    const int32_t course = reg32s(ctx, a2);
    const uint32_t character = reg32(ctx, a3);
    // Character 1 gets sound 42 and any other character gets 193.
    sound_for(rdram, ctx, character == 1 ? 42 : 193, player);
    sound_for(rdram, ctx, course >= 0 && course < 6 ? kCourseVoices[course] : 0, rival);
}

extern "C" void func_80076D24(uint8_t* rdram, MipsContext* ctx) {
    // The gate table is cleared before each scan, so gates from an earlier set-up do not remain.
    for (uint32_t k = 0; k < kGateSlots; k++) {
        MEM_WU(kGateTable + 4 * k) = 0;
    }

    // Route numbering along link 0 from the first waypoint, until the walk comes round.
    const uint32_t start_params = MEM_WU(MEM_WU(obj::kPlayer1) + obj::kPlacement);
    uint32_t waypoint = entry_object(rdram, ctx, half(rdram, start_params + params::kLink3));
    // The walk is skipped when the first waypoint already carries 1000, so numbering runs once.
    // Numbers go 1000, 1010 and so on along link 0.
    if (waypoint != 0 && half(rdram, MEM_WU(waypoint + obj::kPlacement) + params::kRoute) != 1000) {
        std::set<uint32_t> numbered;
        int32_t number = 1000;
        for (int steps = 0;; steps++) {
            const uint32_t q = MEM_WU(waypoint + obj::kPlacement);
            if (steps == kMaxRouteSteps || !numbered.insert(waypoint).second) {
                std::fprintf(stderr,
                             "[Game] func_80076D24: the race route does not come round to its first waypoint; "
                             "numbering stopped after %d waypoints\n",
                             steps);
                break;
            }
            set_half(rdram, q + params::kRoute, number);
            number += 10;
            const int32_t link = half(rdram, q + params::kLink0);
            // With link -1 the same waypoint stays current. The next pass finds it already in the
            // set and stops, unless it is the first waypoint, which stops at the 1000 test.
            if (link != -1) {
                waypoint = entry_object(rdram, ctx, link);
            }
            if (waypoint == 0) {
                std::fprintf(stderr, "[Game] func_80076D24: a race waypoint links to entry %d, which has no object\n",
                             link);
                break;
            }
            if (half(rdram, MEM_WU(waypoint + obj::kPlacement) + params::kRoute) == 1000) {
                break;
            }
        }
    }

    // Lap gates: trigger zones of type 0 with the race-gate effect.
    for (uint32_t o = MEM_WU(obj::list_head(0)); o != 0;) {
        const uint32_t next = MEM_WU(o + obj::list_next(0));
        const uint32_t q = MEM_WU(o + obj::kPlacement);
        // Gates are trigger zones of type 0 with parameter C equal to 22. Parameter D is the slot,
        // and a later gate with the same slot replaces an earlier one.
        if (MEM_BU(o + obj::kKind) == obj::kind::kTrigger && MEM_BU(o + obj::kType) == 0 && q != 0 &&
            half(rdram, q + params::kParamC) == 22) {
            const int32_t index = half(rdram, q + params::kParamD);
            if (index >= 0 && index < static_cast<int32_t>(kGateSlots)) {
                MEM_WU(kGateTable + 4 * static_cast<uint32_t>(index)) = o;
            } else {
                std::fprintf(stderr, "[Game] func_80076D24: a lap gate with index %d is ignored (0 to %u)\n", index,
                             kGateSlots - 1);
            }
        }
        o = next;
    }

    // kGateCount counts filled slots, not the highest slot used. With slots 0, 1 and 3 filled the
    // count is 3, so func_80078388 wraps before slot 3 and can return the empty slot 2.
    int32_t count = 0;
    for (uint32_t k = 0; k < kGateSlots; k++) {
        count += MEM_WU(kGateTable + 4 * k) != 0 ? 1 : 0;
    }
    MEM_W(kGateCount) = count;
    for (uint32_t i = 0; i < 3; i++) {
        MEM_BU(entrant(i) + ef::kActive) = 0;
    }
}

extern "C" void func_800780C8(uint8_t* rdram, MipsContext* ctx) {
    (void)ctx;
    // Copies kSavedCount halfwords from kPlayerCounters into entrant 0's saved area.
    for (uint32_t k = 0; k < ef::kSavedCount; k++) {
        MEM_H(kEntrant0 + ef::kSaved + 2 * k) = MEM_H(kPlayerCounters + 2 * k);
    }
}

extern "C" void func_80077DB4(uint8_t* rdram, MipsContext* ctx) {
    switch (MEM_W(kState)) {
    // State -1 opens message 126. State 1 waits for the message to close and then 61 more frames
    // before starting the tune with the countdown at 3.
    case -1:
        MEM_W(kState) = 1;
        open_message(rdram, ctx, 126);
        MEM_W(kTimer) = 0;
        break;
    case 1:
        if (message_open(rdram)) {
            break;
        }
        add_word(rdram, kTimer, 1);
        if (MEM_W(kTimer) > 60) {
            MEM_W(kState) = 2;
            MEM_W(kTimer) = 0;
            MEM_W(kCountdown) = 3;
            call_function(rdram, ctx, kStartTune);
        }
        break;
    case 2:
        // Each number shows for 31 frames, and sound 520 plays on each number's first frame. After
        // 3, 2 and 1 the state becomes 3, sound 521 plays and all three entrants get the current
        // frame as their start.
        MEM_BU(kShowCountdown) = static_cast<uint8_t>(MEM_W(kCountdown));
        if (MEM_W(kTimer) == 0) {
            sound_for(rdram, ctx, 520, MEM_WU(obj::kPlayer1));
        }
        add_word(rdram, kTimer, 1);
        if (MEM_W(kTimer) > 30) {
            MEM_W(kTimer) = 0;
            add_word(rdram, kCountdown, -1);
            if (MEM_W(kCountdown) == 0) {
                MEM_W(kState) = 3;
                MEM_W(kTimer) = 0;
                sound_for(rdram, ctx, 521, MEM_WU(obj::kPlayer1));
                for (uint32_t i = 0; i < 3; i++) {
                    MEM_WU(entrant(i) + ef::kStart) = MEM_WU(kFrame);
                }
            }
        }
        break;
    case 3:
        // The final count of 0 flashes on three of every eight frames. After 81 frames it is
        // hidden and the race proper, state 0, begins.
        add_word(rdram, kTimer, 1);
        MEM_BU(kShowCountdown) = (MEM_WU(kTimer) & 7) < 3 ? static_cast<uint8_t>(MEM_W(kCountdown)) : 255;
        if (MEM_W(kTimer) > 80) {
            MEM_BU(kShowCountdown) = 255;
            MEM_W(kState) = 0;
        }
        break;
    default: break;
    }
}

extern "C" void func_80077D8C(uint8_t* rdram, MipsContext* ctx) {
    if (!message_open(rdram)) {
        call_function(rdram, ctx, kOpenMessage);
    }
}

extern "C" void func_80076AD8(uint8_t* rdram, MipsContext* ctx) {
    func_80077D8C(rdram, ctx);
}

extern "C" void func_80077C0C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t i = reg32(ctx, a0), j = reg32(ctx, a1), out = reg32(ctx, a2);
    const uint32_t ei = entrant(i), ej = entrant(j);
    // Fewer laps, or the same laps with fewer gates, means behind (2). On a tie, both entrants are
    // measured against entrant 0's next gate. The one strictly farther from that gate's home is
    // behind, and equal distances count as level.
    const int32_t li = MEM_B(ei + ef::kLaps), lj = MEM_B(ej + ef::kLaps);
    const int32_t gi = half(rdram, ei + ef::kGates), gj = half(rdram, ej + ef::kGates);
    if (li != lj || gi != gj) {
        set_reg32(ctx, v0, li < lj || (li == lj && gi < gj) ? 2 : 1);
        return;
    }
    set_reg32(ctx, a0, 0);
    func_80078388(rdram, ctx);
    const uint32_t gate = reg32(ctx, v0);
    set_reg32(ctx, a0, i);
    func_80077D40(rdram, ctx);
    const uint32_t si = shape_of(rdram, reg32(ctx, v0));
    set_reg32(ctx, a0, j);
    func_80077D40(rdram, ctx);
    const uint32_t sj = shape_of(rdram, reg32(ctx, v0));
    // Without lap gates there is nothing to measure against: the pair counts as level.
    uint32_t result = 1;
    if (gate != 0) {
        const uint32_t home = MEM_WU(gate + obj::kHome);
        const int32_t di = static_cast<int32_t>(call_with_args(rdram, ctx, kFlatDistance, {si, home}));
        const int32_t dj = static_cast<int32_t>(call_with_args(rdram, ctx, kFlatDistance, {sj, home}));
        result = dj < di ? 2 : 1;
    }
    // Whatever the outcome, the flat distance between the two is written to out only on the tie
    // path.
    MEM_W(out) = static_cast<int32_t>(call_with_args(rdram, ctx, kFlatDistance, {si, sj}));
    set_reg32(ctx, v0, result);
}

extern "C" void func_80077D40(uint8_t* rdram, MipsContext* ctx) {
    const int32_t i = reg32s(ctx, a0);
    // Index 1 is player 2, index 2 is the rival, and any other value is player 1.
    set_reg32(ctx, v0, MEM_WU(i == 1 ? obj::kPlayer2 : i == 2 ? kRival : obj::kPlayer1));
}

extern "C" void func_80078388(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t i = reg32(ctx, a0);
    // The current gate plus 1 wraps to 0 past the gate count or the table. With 4 gates, gate 3 is
    // followed by gate 0.
    int32_t next = MEM_W(entrant(i) + ef::kGate) + 1;
    if (next >= MEM_W(kGateCount) || next < 0 || next >= static_cast<int32_t>(kGateSlots)) {
        next = 0;
    }
    set_reg32(ctx, v0, MEM_WU(kGateTable + 4 * static_cast<uint32_t>(next)));
}

extern "C" void func_80076AF4(uint8_t* rdram, MipsContext* ctx) {
    (void)rdram;
    const int32_t from = reg32s(ctx, a0), to = reg32s(ctx, a1);
    const uint32_t shift = reg32(ctx, a2) & 31;
    // The shift is masked to 0 to 31 and is arithmetic. For 100 and 180 with a shift of 3 the
    // result is 110.
    set_reg32(ctx, v0, static_cast<uint32_t>(add(from, add(to, -from) >> shift)));
}

extern "C" void func_80077F90(uint8_t* rdram, MipsContext* ctx) {
    (void)rdram;
    // Both angles are reduced to 0 to 4095. When they are more than 2047 apart, values above 2048
    // move down by 4096 so the difference goes the short way: 4000 and 100 give 100 − (-96) = 196.
    int32_t a = reg32s(ctx, a0) & 0xFFF, b = reg32s(ctx, a1) & 0xFFF;
    if (std::abs(a - b) > 2047) {
        if (a > 2048) {
            a -= 4096;
        }
        if (b > 2048) {
            b -= 4096;
        }
    }
    set_reg32(ctx, v0, static_cast<uint32_t>(b - a));
}

extern "C" void func_800786B0(uint8_t* rdram, MipsContext* ctx) {
    (void)rdram;
    (void)ctx;
}
