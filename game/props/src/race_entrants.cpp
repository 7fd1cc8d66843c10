// Race entrants: the per-frame update of player 1, player 2 and the rival (set-up, gates and
// laps, the finishing order, the result, the start-boost and effort voices), the rival's pace
// bursts, the waypoints that track each entrant along the course, and the block of player data
// put back when a race is lost.
#include <algorithm>
#include <cstdio>

#include "race_kit.h"

using namespace game;
using namespace game::props;
using namespace game::props::race;
using namespace mips_reg;

namespace {

// Runs each race entrant's per-frame update through func_80076E8C, which reads the current entrant
// index and record from fixed words: entrants 0 and 1 are the players, 2 is the rival. A record is
// set up on its first update (active byte 0). Each later frame counts gate zones and laps, judges
// the result, paces the rival (entrant 2 only), relocates the nearest and next route waypoints and
// plays the players' voices. kFirst, kSecond and kThird hold entrant indices, -1 while empty, and
// judge reads them on every update. Once judge sets state 4 every later update stops early, and
// some results copy entrant 0's saved halfwords back through func_800781F4.
constexpr uint32_t kLevelState = 0x8009AD58; // signed word: the game state of the level

uint32_t entry_object(uint8_t* rdram, MipsContext* ctx, int32_t entry) {
    return call_with_args(rdram, ctx, kEntryObject, {static_cast<uint32_t>(entry)});
}

void open_message(uint8_t* rdram, MipsContext* ctx, uint32_t message) {
    set_reg32(ctx, a0, message);
    func_80076AD8(rdram, ctx);
}

// Passing 0 makes func_800781F4 copy even after a win; every call in this file passes 0.
void restore(uint8_t* rdram, MipsContext* ctx, uint32_t keep_when_won) {
    set_reg32(ctx, a0, keep_when_won);
    func_800781F4(rdram, ctx);
}

// The entrant's own voice when it finishes in a place that earns one.
void finish_voice(uint8_t* rdram, MipsContext* ctx, uint32_t player) {
    const uint32_t state = player_state(rdram, player);
    sound_for(rdram, ctx, MEM_BU(state + racer::kCharacter) == 1 ? 328 : 329, player);
}

// The third lap of entrant i is done: its place, its time and its view of the finish.
void finish(uint8_t* rdram, MipsContext* ctx, uint32_t i, uint32_t e, uint32_t object) {
    // Only entrants 0 and 1 are players; the rival (2) gets no finished flag, voice or view
    // change.
    const bool player = i < 2;
    if (player) {
        MEM_BU(player_state(rdram, player_of(rdram, i)) + racer::kFinished) = 1;
    }
    // Places fill in order, each slot once; an entrant arriving when all three are taken changes
    // nothing here.
    if (MEM_W(kFirst) == -1) {
        MEM_W(kFirst) = static_cast<int32_t>(i);
        // kStart held the frame the race began; it is replaced by the elapsed frame count, and
        // only for the first finisher.
        const int32_t frames = static_cast<int32_t>(MEM_WU(kFrame) - MEM_WU(e + ef::kStart));
        MEM_W(e + ef::kStart) = frames;
        if (player) {
            finish_voice(rdram, ctx, object);
        }
        // At 25 frames a second, 1500 frames make a minute: 3200 frames give 2 minutes, rest 200,
        // 8 seconds.
        const int32_t rest = frames % 1500;
        MEM_W(kMinutes) = frames / 1500;
        MEM_W(kSeconds) = rest / 25;
        MEM_W(kTenths) = (rest % 25) / 10;
    } else if (MEM_W(kSecond) == -1) {
        MEM_W(kSecond) = static_cast<int32_t>(i);
        // The second-place voice only plays in a two-player race.
        if (player && two_players(rdram)) {
            finish_voice(rdram, ctx, object);
        }
    } else if (MEM_W(kThird) == -1) {
        MEM_W(kThird) = static_cast<int32_t>(i);
    }
    if (player) {
        // Each player's companion object is handed to kSetView in mode 3, with the player object
        // as the third argument.
        const uint32_t companion = MEM_WU(i == 0 ? obj::kCompanion1 : obj::kCompanion2);
        call_with_args(rdram, ctx, kSetView, {3, shape_of(rdram, companion), object, 0, 0});
    }
}

void end_race(uint8_t* rdram, MipsContext* ctx) {
    call_function(rdram, ctx, kStopTune);
    // State 4 makes func_80076E8C return before any further entrant work, so the result is judged
    // only once.
    MEM_W(kState) = 4;
}

// The result, once enough entrants have finished.
void judge(uint8_t* rdram, MipsContext* ctx) {
    // With no player 2 object, entrant 0 is the only player and the first finisher decides the
    // result alone.
    const uint32_t p1 = MEM_WU(obj::kPlayer1), p2 = MEM_WU(obj::kPlayer2);
    const int32_t first = MEM_W(kFirst), second = MEM_W(kSecond);
    if (p2 == 0) {
        if (first == -1) {
            return;
        }
        end_race(rdram, ctx);
        if (first == 0) {
            MEM_W(kWon) = 1;
            sound_for(rdram, ctx, 522, p1);
            open_message(rdram, ctx, 185);
        } else {
            // A loss sets the player's finished flag here, because finish only sets it for a
            // player who actually finished.
            MEM_BU(player_state(rdram, p1) + racer::kFinished) = 1;
            restore(rdram, ctx, 0);
            open_message(rdram, ctx, 186);
            sound_for(rdram, ctx, 523, p1);
        }
        return;
    }
    auto both_finished = [&] {
        MEM_BU(player_state(rdram, p1) + racer::kFinished) = 1;
        MEM_BU(player_state(rdram, p2) + racer::kFinished) = 1;
    };
    // Rival first in a two-player race is a loss for both, decided without waiting for anyone
    // else.
    if (first == 2) {
        both_finished();
        end_race(rdram, ctx);
        restore(rdram, ctx, 0);
        sound_for(rdram, ctx, 523, p1);
        sound_for(rdram, ctx, 523, p2);
        open_message(rdram, ctx, 191);
        return;
    }
    // Waits until two places are filled; if the rival took second, first is already a player
    // because the rival-first case returned above.
    if (second != 2 && (first == -1 || second == -1)) {
        return;
    }
    both_finished();
    end_race(rdram, ctx);
    // second != 2 here means the two players filled first and second.
    if (second != 2) {
        MEM_W(kWon) = 1;
        sound_for(rdram, ctx, 522, p1);
        open_message(rdram, ctx, 187);
    } else if (first == 1) {
        MEM_W(kWon) = 1;
        restore(rdram, ctx, 0);
        sound_for(rdram, ctx, 523, p1);
        open_message(rdram, ctx, 189);
    } else {
        MEM_W(kWon) = 1;
        restore(rdram, ctx, 0);
        open_message(rdram, ctx, 188);
        sound_for(rdram, ctx, 523, p2);
    }
}

// Set-up on the first update after the controller cleared the active byte.
void set_up(uint8_t* rdram, MipsContext* ctx, uint32_t i, uint32_t e, uint32_t object) {
    // The boost-voice flag is re-armed for each race, so player_voices plays the start-boost voice
    // once per race.
    if (i < 2) {
        const uint32_t state = player_state(rdram, player_of(rdram, i));
        MEM_WU(state + racer::kBoostVoice) = 0;
        MEM_WU(state + racer::kWord38) = 0;
    }
    set_reg32(ctx, a0, object);
    set_reg32(ctx, a1, e);
    // Locates the nearest and next waypoints before any gate logic runs.
    func_80076CA8(rdram, ctx);
    // Only race levels change the course block; on other levels the pointer from the last race
    // level is kept.
    const int32_t course = course_of_level(MEM_W(kLevelState));
    if (course >= 0) {
        MEM_WU(kCourseBlock) = kCourseBlocks + kCourseBlockSize * static_cast<uint32_t>(course);
        MEM_W(kCourse) = course;
    }
    MEM_BU(e + ef::kActive) = 1;
    // No race level has been entered yet: there is no block to copy.
    if (const uint32_t block = MEM_WU(kCourseBlock); block != 0) {
        // Block words: 0 base speed, 1 starting factor, 2 and 3 the factor's floor and ceiling, 4
        // and 5 the decel and accel limits, 6 and 7 their growth per frame.
        auto word = [&](uint32_t k) { return MEM_W(block + 4 * k); };
        MEM_W(e + ef::kDecelGrowth) = word(6);
        MEM_W(e + ef::kAccelGrowth) = word(7);
        MEM_W(e + ef::kFactor) = word(1);
        // Two players make the rival 5% slower: a base of 200 becomes 190.
        MEM_W(e + ef::kBaseSpeed) = two_players(rdram) ? mul(word(0), 95) / 100 : word(0);
        MEM_W(e + ef::kLowest) = word(2);
        MEM_W(e + ef::kHighest) = word(3);
        // The limits are stored shifted up 16 bits.
        MEM_WU(e + ef::kDecelLimit) = static_cast<uint32_t>(word(4)) << 16;
        MEM_WU(e + ef::kAccelLimit) = static_cast<uint32_t>(word(5)) << 16;
    }
    MEM_BU(e + ef::kLaps) = 0;
    set_half(rdram, e + ef::kGates, 0);
    MEM_W(e + ef::kGate) = 0;
    // -1 in kPrevGate and kCounted means no gate seen yet, so the first gate reached can count.
    MEM_W(e + ef::kPrevGate) = -1;
    set_half(rdram, e + ef::kBlink, 0);
    set_half(rdram, e + ef::kEarly, 0);
    MEM_W(e + ef::kCounted) = -1;
}

// A gate zone was entered: counts the gate, and the lap when the entrant came round.
void count_gate(uint8_t* rdram, MipsContext* ctx, uint32_t i, uint32_t e, uint32_t object) {
    // Each gate counts once: it gets past this check only with a higher index than the last
    // counted one, or when it is gate 0.
    const int32_t c = MEM_W(e + ef::kGate);
    if (MEM_W(e + ef::kCounted) < c || c == 0) {
        MEM_W(e + ef::kCounted) = c;
        // Moving forward past the previous gate adds a gate; otherwise the entrant has come round,
        // and the lap counts only if nearly every gate was passed.
        if (MEM_W(e + ef::kPrevGate) < c) {
            add_half(rdram, e + ef::kGates, 1);
        } else if (half(rdram, e + ef::kGates) >= MEM_W(kGateCount) - 1) {
            set_half(rdram, e + ef::kBlink, 80);
            if (i < 2) {
                sound_for(rdram, ctx, 524, player_of(rdram, i));
            }
            MEM_BU(e + ef::kLaps) = static_cast<uint8_t>(MEM_B(e + ef::kLaps) + 1);
            // Reset so the first gate of the new lap can count again.
            MEM_W(e + ef::kCounted) = -1;
            if (MEM_B(e + ef::kLaps) == 3) {
                finish(rdram, ctx, i, e, object);
            }
            set_half(rdram, e + ef::kGates, 0);
        }
    }
    // Marks the zone handled; func_80076E8C only calls here while this word is 0, so one entry
    // into the zone counts once.
    MEM_W(object + obj::kWordD0) = 1;
}

// Integer square root built bit by bit from the top even bit: each pass tries a result bit and
// keeps it when the remainder allows, giving floor(sqrt(n)); 50 gives 7.
uint32_t isqrt(uint32_t n) {
    uint32_t r = 0;
    for (uint32_t bit = 1u << 30; bit != 0; bit >>= 2) {
        if (n >= r + bit) {
            n -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
    }
    return r;
}

// Whole units moved in the last step.
int32_t speed_this_frame(uint8_t* rdram, uint32_t shape) {
    uint32_t sum = 0;
    for (uint32_t k = 0; k < 12; k += 4) {
        // The >>10 drops 10 fraction bits, giving whole units per axis; dx 3, dy 4 and dz 0 sum to
        // 25, which gives 5.
        const int32_t d = static_cast<int32_t>(MEM_WU(shape + s::kX + k) - MEM_WU(shape + s::kPrevX + k)) >> 10;
        sum += static_cast<uint32_t>(mul(d, d));
    }
    // Sums below 2 count as standing still.
    return static_cast<int32_t>(sum) < 2 ? 0 : static_cast<int32_t>(isqrt(sum));
}

void player_voices(uint8_t* rdram, MipsContext* ctx, uint32_t e, uint32_t object) {
    const uint32_t state = player_state(rdram, object);
    const bool first_character = MEM_BU(state + racer::kCharacter) == 1;
    // When kBoost becomes nonzero while the flag is clear, the start-boost voice plays once;
    // set_up clears the flag for the next race.
    if (MEM_W(state + racer::kBoost) != 0 && MEM_WU(state + racer::kBoostVoice) == 0) {
        MEM_WU(state + racer::kBoostVoice) = 1;
        sound_for(rdram, ctx, 535, object);
        sound_for(rdram, ctx, 538, object);
        // The object type picks which of two sound ranges kRandomSound chooses from.
        if (MEM_BU(object + obj::kType) == 10) {
            call_with_args(rdram, ctx, kRandomSound, {525, 527, object});
        } else {
            call_with_args(rdram, ctx, kRandomSound, {528, 530, object});
        }
    }

    const uint32_t nearest = MEM_WU(e + ef::kNearest), next = MEM_WU(e + ef::kNext);
    if (nearest != 0 && next != 0) {
        const uint32_t angle =
            call_with_args(rdram, ctx, kAngleBetween, {MEM_WU(nearest + obj::kHome), MEM_WU(next + obj::kHome)});
        // Keeps the 12-bit angle from the next waypoint to the nearest one.
        set_half(rdram, e + ef::kSegment, static_cast<int32_t>(angle & 0xFFF));
    }
    const int32_t v = speed_this_frame(rdram, shape_of(rdram, object));

    // With no reference speed, the ratio and the effort sounds are left alone.
    const int32_t reference = MEM_W(e + ef::kReference);
    if (reference == 0) {
        return;
    }
    const int32_t own = MEM_W(state + racer::kSpeedValue);
    // Below a speed value of 10 the ratio is set to full, 256, and no effort sound plays.
    if (own < 10) {
        MEM_W(e + ef::kRatio) = 256;
        return;
    }
    // Actual over reference speed in 1/256ths, capped at 256: moving 6 against a reference of 12
    // gives 128.
    const int32_t ratio = std::min(256, static_cast<int32_t>(div_s32(mul(v, 256), reference).quotient));
    MEM_W(e + ef::kRatio) = ratio;
    if (ratio >= 240) {
        return;
    }
    // Ratio 128 with speed value 100 gives 128*2*100/256 + 32 = 132; the result is capped at 255.
    const int32_t volume = std::min(255, mul(mul(ratio, 2), own) / 256 + 32);
    MEM_W(kEffortVolume) = volume;
    // func_80076E8C counts the cooldown down each frame, so effort sounds repeat at most every 15
    // frames.
    if (half(rdram, e + ef::kCooldown) != 0) {
        return;
    }
    // When rand_below(10) gives 8 or 9, a character voice from one of two ranges is added.
    if (rand_below(rdram, ctx, 10) > 7) {
        call_with_args(rdram, ctx, kRandomSound,
                       {first_character ? 531u : 533u, first_character ? 532u : 534u, object});
    }
    const uint32_t sound = 541 + static_cast<uint32_t>(rand_below(rdram, ctx, 2));
    call_with_args(rdram, ctx, kSoundVolume, {sound, object, static_cast<uint32_t>(volume)});
    set_half(rdram, e + ef::kCooldown, 15);
}

} // namespace

extern "C" void func_80076E8C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t i = MEM_WU(kCurrentIndex), e = MEM_WU(kCurrentRecord);
    const uint32_t p1 = MEM_WU(obj::kPlayer1), p2 = MEM_WU(obj::kPlayer2);

    // While the countdown word is 1, control bit 1 set on this entrant's player counts as an early
    // press.
    if (MEM_W(kCountdown) == 1 && i < 2) {
        const uint32_t player = i == 0 ? p1 : p2;
        if (player != 0 && (MEM_BU(player_state(rdram, player) + racer::kControl) & 1) != 0) {
            add_half(rdram, e + ef::kEarly, 1);
        }
    }
    // end_race sets state 4; after that nothing below runs, but early presses above still count.
    if (MEM_W(kState) == 4) {
        return;
    }
    // The update that finds the active byte cleared runs set_up instead of the race logic.
    if (MEM_BU(e + ef::kActive) == 0) {
        set_up(rdram, ctx, i, e, object);
        return;
    }
    if (half(rdram, e + ef::kCooldown) != 0) {
        add_half(rdram, e + ef::kCooldown, -1);
    }
    // Byte 0xE2 of 1 with kWordD0 still 0 is a gate zone entry not yet counted.
    if (MEM_BU(object + obj::kByteE2) == 1 && MEM_W(object + obj::kWordD0) == 0) {
        count_gate(rdram, ctx, i, e, object);
    }
    // Judged from every entrant's update; end_race's state 4 stops any repeat.
    judge(rdram, ctx);
    // Only the rival paces itself.
    if (i == 2) {
        set_reg32(ctx, a0, object);
        set_reg32(ctx, a1, e);
        func_80076B04(rdram, ctx);
    }
    set_reg32(ctx, a0, object);
    set_reg32(ctx, a1, e);
    // Waypoints are refreshed after pacing, so player_voices reads this frame's nearest and next.
    func_80076CA8(rdram, ctx);
    if (i < 2) {
        player_voices(rdram, ctx, e, object);
    }
}

extern "C" void func_80076B04(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t e = reg32(ctx, a1);
    // After three laps the rival's pace is no longer changed.
    if (MEM_B(e + ef::kLaps) >= 3) {
        return;
    }
    // Speed is factor × base / 16: factor 16 with base 100 gives 100.
    MEM_W(kRivalSpeed) = mul(MEM_W(e + ef::kFactor), MEM_W(e + ef::kBaseSpeed)) >> 4;
    // Outside a burst and in its last 9 frames, the deceleration grows toward its limit and wears
    // the factor down, but not below kLowest.
    if (half(rdram, e + ef::kBurst) < 10) {
        if (MEM_W(e + ef::kDecel) < MEM_W(e + ef::kDecelLimit)) {
            add_word(rdram, e + ef::kDecel, MEM_W(e + ef::kDecelGrowth));
        }
        add_word(rdram, e + ef::kFactor, -MEM_H(e + ef::kDecel));
        if (MEM_W(e + ef::kFactor) < MEM_W(e + ef::kLowest)) {
            MEM_W(e + ef::kFactor) = MEM_W(e + ef::kLowest);
        }
    }
    if (half(rdram, e + ef::kBurst) == 0) {
        // No burst starts unless the rank byte is 2 or more.
        if (MEM_BU(e + ef::kRank) < 2) {
            return;
        }
        int32_t d = MEM_W(kDistance02);
        if (two_players(rdram)) {
            const int32_t a = MEM_W(kDistance02), b = MEM_W(kDistance12);
            const int32_t low = std::min(a, b), high = std::max(a, b);
            // In two-player races the burst uses the midpoint of the two distances, e.g. 200 and
            // 600 give 400.
            d = low + (high - low) / 2;
        }
        d = std::min(d, 500);
        // Longer gaps give longer bursts: 500 gives 35 frames, and anything under 112 gives the
        // minimum of 8.
        set_half(rdram, e + ef::kBurst, std::max(8, d / 14));
        // Both rates restart at zero, so each burst ramps up from nothing.
        MEM_W(e + ef::kAccel) = 0;
        MEM_W(e + ef::kDecel) = 0;
    }
    // A burst started just above is already counted down on the same frame.
    if (half(rdram, e + ef::kBurst) > 0) {
        add_half(rdram, e + ef::kBurst, -1);
        if (MEM_W(e + ef::kAccel) < MEM_W(e + ef::kAccelLimit)) {
            add_word(rdram, e + ef::kAccel, MEM_W(e + ef::kAccelGrowth));
        }
        add_word(rdram, e + ef::kFactor, MEM_H(e + ef::kAccel));
        if (MEM_W(e + ef::kFactor) > MEM_W(e + ef::kHighest)) {
            MEM_W(e + ef::kFactor) = MEM_W(e + ef::kHighest);
        }
    }
}

extern "C" void func_80076CA8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), e = reg32(ctx, a1);
    func_80076CF0(rdram, ctx);
    // The route value is saved before entry_object can overwrite v0 and is put back at the end, so
    // callers get func_80076CF0's result.
    const uint32_t route = reg32(ctx, v0);
    const uint32_t nearest = MEM_WU(e + ef::kNearest);
    uint32_t next = 0;
    if (nearest != 0) {
        // The next waypoint is the object of the entry named by the nearest waypoint's first link;
        // with no nearest waypoint, kNext becomes 0.
        next = entry_object(rdram, ctx, half(rdram, MEM_WU(nearest + obj::kPlacement) + params::kLink0));
    }
    MEM_WU(e + ef::kNext) = next;
    (void)object;
    set_reg32(ctx, v0, route);
}

extern "C" void func_80076CF0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), e = reg32(ctx, a1);
    set_reg32(ctx, a0, object);
    set_reg32(ctx, a1, shape_of(rdram, object));
    // The entrant object is passed as the one to skip and its shape as the point to measure from.
    func_80077FF0(rdram, ctx);
    const uint32_t nearest = reg32(ctx, v0);
    MEM_WU(e + ef::kNearest) = nearest;
    // Returns the nearest waypoint's route halfword, or 0 when none was found.
    set_reg32(ctx, v0,
              nearest != 0 ? static_cast<uint32_t>(half(rdram, MEM_WU(nearest + obj::kPlacement) + params::kRoute))
                           : 0);
}

extern "C" void func_80077FF0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t skip = reg32(ctx, a0), point = reg32(ctx, a1);
    // Candidates farther than this starting best are never picked.
    int32_t best = 51200000;
    uint32_t found = 0;
    for (uint32_t o = MEM_WU(obj::list_head(0)); o != 0;) {
        // The next link is read first, and the walk continues from it.
        const uint32_t next = MEM_WU(o + obj::list_next(0));
        const uint32_t q = MEM_WU(o + obj::kPlacement);
        // Only trigger-kind objects of type 1 whose placement has a nonzero route value count as
        // waypoints; on equal distances the first one found is kept.
        if (o != skip && MEM_BU(o + obj::kKind) == obj::kind::kTrigger && MEM_BU(o + obj::kType) == 1 && q != 0 &&
            half(rdram, q + params::kRoute) != 0) {
            const int32_t d =
                static_cast<int32_t>(call_with_args(rdram, ctx, kDistance, {point, MEM_WU(o + obj::kHome)}));
            if (d < best) {
                best = d;
                found = o;
            }
        }
        o = next;
    }
    set_reg32(ctx, v0, found);
}

extern "C" void func_800781F4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t keep_when_won = reg32(ctx, a0);
    // Outside race course levels nothing is restored.
    if (course_of_level(MEM_W(kLevelState)) < 0) {
        return;
    }
    // A nonzero argument skips the copy once kWon is set.
    if (keep_when_won != 0 && MEM_WU(kWon) != 0) {
        return;
    }
    // Copies kSavedCount halfwords from entrant 0's record, whichever player lost.
    for (uint32_t k = 0; k < ef::kSavedCount; k++) {
        MEM_H(kPlayerCounters + 2 * k) = MEM_H(kEntrant0 + ef::kSaved + 2 * k);
    }
}
