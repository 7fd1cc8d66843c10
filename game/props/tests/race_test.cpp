// The race controller and the race entrants, routine by routine, and the stand-ins' contracts.
#include "race_fixture.h"

#include <game/creatures/testing/contracts.h>
#include <game/level/placement.h>

#include <algorithm>

namespace race_test {

namespace {

// Gates at the four corners of a 1000-unit square, the route through its corners.
constexpr int32_t kSide = 1000;
// The corners are listed in driving order round the square, so a route built from them runs (0,0),
// (1000,0), (1000,1000), (0,1000). Positions written into shapes are these unit values shifted
// left by 10, as in the path end checked as kSide << 10.
const std::vector<std::array<int32_t, 2>> kCorners = {{0, 0}, {kSide, 0}, {kSide, kSide}, {0, kSide}};

} // namespace

// ---- Controller -------------------------------------------------------------------------------

TEST_F(RaceTest, TheLevelChoosesTheRivalsLook) {
    // Each row holds one level, the variant written to the rival's shape, the model address put in
    // its pose and the scale given to all three pose axes.
    struct Case {
        int32_t level;
        int16_t variant;
        uint32_t model;
        int16_t scale;
    };
    // Six routine addresses, each replaced below by a recorder. A row with variant v expects
    // exactly one call, to kForms[v - 1], and variant 0 expects none.
    constexpr uint32_t kForms[6] = {0x80052FFC, 0x8005304C, 0x80053128, 0x80053190, 0x800531A0, 0x800531B0};
    std::vector<uint32_t> forms;
    // The recorders capture forms by reference. Declared after it, they are destroyed before it
    // when the test ends.
    std::vector<std::unique_ptr<FakeFunction>> form_fakes;
    for (uint32_t f : kForms) {
        form_fakes.push_back(
            std::make_unique<FakeFunction>(f, [&forms, f](uint8_t*, MipsContext*) { forms.push_back(f); }));
    }
    // One player is placed for all rows. Each row builds a fresh rival and runs the controller
    // once.
    player(0, 0, 0);
    // Levels 10, 14, 22 and 30 give variants 1, 2, 4 and 6. Level 99 gives variant 0, no form
    // call, level 30's model and scale 1024. Example: level 22 gives variant 4, scale 1536 and one
    // call to kForms[3].
    for (const Case c : {Case{10, 1, 0x8008EE24, 1024}, Case{14, 2, 0x8008F004, 1024}, Case{22, 4, 0x8008F4E8, 1536},
                         Case{30, 6, 0x8008F818, 1536}, Case{99, 0, 0x8008F818, 1024}}) {
        SCOPED_TRACE(c.level);
        level(c.level);
        forms.clear();
        messages.clear();
        // With the message box marked closed, the single controller call both runs the set-up and
        // posts intro message 126, which leaves the state at 1.
        MEM_BU(pr::kMessageOpen) = 0;
        const Racer r = rival(0, 0);
        // A distinctive height, 77 units in 1/1024 steps, lets the test see it copied into
        // kRivalBase.
        MEM_W(r.shape + sh::kZ) = 77 << 10;
        control(r);
        EXPECT_EQ(MEM_H(r.shape + sh::k0x68), c.variant);
        EXPECT_EQ(MEM_WU(r.pose + ps::kModel), c.model);
        for (uint32_t f : {ps::kScaleX, ps::kScaleY, ps::kScaleZ}) EXPECT_EQ(MEM_H(r.pose + f), c.scale);
        EXPECT_EQ(forms, c.variant == 0 ? std::vector<uint32_t>{} : std::vector<uint32_t>{kForms[c.variant - 1]});
        // Both bits of 0x300000 must be set. Only level 14 sets them, and only level 14 writes 14
        // into the first trail byte.
        const bool effects = (MEM_WU(r.object + obj::kFlags) & 0x300000) == 0x300000;
        EXPECT_EQ(effects, c.level == 14);
        EXPECT_EQ(b(r.pose + ps::kTrail0), c.level == 14 ? 14 : 0);
        EXPECT_EQ(w(pr::kState), 1) << "the set-up goes straight on to the intro message";
        EXPECT_EQ(messages, std::vector<uint32_t>{126});
        // -1 in kFirst means nobody has finished yet.
        EXPECT_EQ(w(pr::kFirst), -1);
        EXPECT_EQ(w(pr::kRivalBase), 77 << 10);
        EXPECT_EQ(MEM_WU(pr::kRival), r.object);
        // Every level gives the rival's animation block the same request 7, rate divisor 23 and
        // minimum speed 10.
        const uint32_t model = MEM_WU(r.object + obj::kAnim);
        EXPECT_EQ(b(model + obj::anim::kRequested), 7);
        EXPECT_EQ(b(model + obj::anim::kRateDivisor), 23);
        EXPECT_EQ(b(model + obj::anim::kMinSpeed), 10);
    }
}

TEST_F(RaceTest, StartSequenceCountsDownAndGivesTheSignal) {
    const Racer p1 = player(0, 0, 0);
    // State -1 sends the controller through its set-up. One call lands in state 1 with message 126
    // posted.
    MEM_W(pr::kState) = -1;
    call(func_80077DB4);
    EXPECT_EQ(w(pr::kState), 1);
    EXPECT_EQ(messages, std::vector<uint32_t>{126});
    // While kMessageOpen stays set, ten calls leave the intro timer at 0. Clearing the flag lets
    // the timer run.
    for (int i = 0; i < 10; i++) call(func_80077DB4);
    EXPECT_EQ(w(pr::kTimer), 0) << "the intro waits for its message box";
    MEM_BU(pr::kMessageOpen) = 0;
    int steps = 0;
    // The step cap stops a stuck state from looping forever. Leaving state 1 takes 61 calls,
    // starts tune 1 and sets the countdown to 3.
    while (w(pr::kState) == 1 && steps < 100) {
        call(func_80077DB4);
        steps++;
    }
    EXPECT_EQ(steps, 61);
    EXPECT_EQ(tunes, std::vector<int>{1});
    EXPECT_EQ(w(pr::kCountdown), 3);

    // A known frame number lets the test see it stored as each entrant's start frame.
    MEM_WU(pr::kFrame) = 777;
    std::vector<uint8_t> shown;
    std::vector<size_t> beeps;
    // Each pass records the digit shown after the call and, when a sound 520 was added, the index
    // of that frame. The digits are 3, 2 and 1 for 31 frames each, and the beeps fall at indices
    // 0, 31 and 62, the first frame of each digit.
    while (w(pr::kState) == 2 && shown.size() < 200) {
        const size_t before = sounds_of(520);
        call(func_80077DB4);
        if (sounds_of(520) != before) beeps.push_back(shown.size());
        shown.push_back(b(pr::kShowCountdown));
    }
    std::vector<uint8_t> expected;
    for (uint8_t digit : {3, 2, 1}) expected.insert(expected.end(), 31, digit);
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(beeps, (std::vector<size_t>{0, 31, 62}));
    // Leaving state 2 plays 521 once, from player 1's object. By then frame 777 is stamped into
    // all three entrants.
    EXPECT_EQ(sounds_of(521), 1u);
    EXPECT_EQ(hw->sounds.back().emitter, p1.object);
    for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(MEM_WU(pr::entrant(i) + ef::kStart), 777u);

    shown.clear();
    // State 3 lasts 81 calls and then racing (state 0) begins. The shown byte switches between 0
    // and 255: 0 at timer 1, 255 at timer 3, 0 at timer 8 and 255 on the last frame.
    while (w(pr::kState) == 3 && shown.size() < 200) {
        call(func_80077DB4);
        shown.push_back(b(pr::kShowCountdown));
    }
    ASSERT_EQ(shown.size(), 81u);
    EXPECT_EQ(w(pr::kState), 0);
    EXPECT_EQ(shown[0], 0) << "timer 1";
    EXPECT_EQ(shown[2], 255) << "timer 3";
    EXPECT_EQ(shown[7], 0) << "timer 8";
    EXPECT_EQ(shown.back(), 255);
}

TEST_F(RaceTest, EarlyPressesInTheLastCountdownStepSetTheStartBoost) {
    const Racer p1 = player(0, 0, 0);
    waypoints(kCorners);
    const Racer r = rival(0, 0);
    // The first controller call runs the set-up before any entrant update.
    control(r);
    // Counting: while the digit is 1 each frame with forward pressed adds one.
    MEM_W(pr::kCountdown) = 1;
    MEM_BU(p1.state + pr::racer::kControl) = 1;
    // Two updates while the digit is 1 leave kEarly at 2.
    entrant_update(0, p1.object);
    entrant_update(0, p1.object);
    EXPECT_EQ(MEM_H(pr::kEntrant0 + ef::kEarly), 2);
    MEM_W(pr::kCountdown) = 0;

    // Rows of early frames and boost: none pressed gives 0, one frame gives 58 and six give 48, so
    // each extra frame takes 2 (58 - 2 * 5 = 48). Seven frames give no boost. The count is cleared
    // after every row.
    for (const auto& [pressed, boost] : {std::pair{0, 0}, std::pair{1, 58}, std::pair{6, 48}, std::pair{7, 0}}) {
        // State 3 at timer 0 is where the controller turns the early count into the boost. The
        // boost word is zeroed first so each row is measured alone.
        MEM_W(pr::kState) = 3;
        MEM_W(pr::kTimer) = 0;
        MEM_W(p1.state + pr::racer::kBoost) = 0;
        MEM_H(pr::kEntrant0 + ef::kEarly) = static_cast<int16_t>(pressed);
        control(r);
        EXPECT_EQ(MEM_W(p1.state + pr::racer::kBoost), boost) << pressed << " frames early";
        EXPECT_EQ(MEM_H(pr::kEntrant0 + ef::kEarly), 0);
    }
}

TEST_F(RaceTest, OnePlayerRankIndexIsEightOrNine) {
    const Racer p1 = player(0, 0, 0);
    // Gate 0 is at the origin and gate 1 at x 1000, so entrants level on laps and gates are
    // compared by their x on the way to gate 1.
    gate(0, 0, 0);
    gate(1, 1000, 0);
    const Racer r = rival(0, 0);
    control(r);
    struct Case {
        int8_t laps0, laps2;
        int16_t gates0, gates2;
        int32_t x0, x2; // along the way to gate 1
        uint32_t m;
        bool measured;
    };
    // The rows compare laps first: 1 lap beats 0 even with fewer gates. Gates come next, 2 beating
    // 1. Last comes nearness to gate 1: x 600 is 400 away and beats x 500. kOrdering 8 puts player
    // 1 ahead and 9 the rival, and the 500/500 tie goes to player 1.
    for (const Case c : {Case{1, 0, 0, 3, 0, 900, 8, false}, Case{0, 1, 3, 0, 900, 0, 9, false},
                         Case{1, 1, 2, 1, 0, 900, 8, false}, Case{1, 1, 1, 1, 600, 500, 8, true},
                         Case{1, 1, 1, 1, 500, 600, 9, true}, Case{1, 1, 1, 1, 500, 500, 8, true}}) {
        MEM_W(pr::kState) = 0;
        // -7 marks the distance word as unwritten, so each row shows whether it was measured. When
        // laps and gates are level it becomes |x2 - x0|: 100 for 600 against 500, and 0 for the
        // tie.
        MEM_W(pr::kDistance02) = -7;
        MEM_BU(pr::kEntrant0 + ef::kLaps) = static_cast<uint8_t>(c.laps0);
        MEM_BU(pr::kEntrant2 + ef::kLaps) = static_cast<uint8_t>(c.laps2);
        MEM_H(pr::kEntrant0 + ef::kGates) = c.gates0;
        MEM_H(pr::kEntrant2 + ef::kGates) = c.gates2;
        // Player 1's current gate is 0, so gate 1 is the one both entrants are measured towards.
        MEM_W(pr::kEntrant0 + ef::kGate) = 0;
        MEM_W(p1.shape + sh::kX) = c.x0 << 10;
        MEM_W(r.shape + sh::kX) = c.x2 << 10;
        MEM_W(r.shape + sh::kY) = 0;
        control(r);
        EXPECT_EQ(MEM_WU(pr::kOrdering), c.m) << int(c.laps0) << " " << c.gates0 << " " << c.x0;
        // Ranks are stored from 1 for each entrant. The shown rank, and the shown lap (laps + 1),
        // follow player 1.
        EXPECT_EQ(b(pr::kEntrant2 + ef::kRank), c.m == 8 ? 2 : 1);
        EXPECT_EQ(b(pr::kEntrant0 + ef::kRank), c.m == 8 ? 1 : 2);
        EXPECT_EQ(b(pr::kShowRank1), c.m == 8 ? 1 : 2);
        EXPECT_EQ(b(pr::kShowLap1), c.laps0 + 1);
        EXPECT_EQ(w(pr::kDistance02), c.measured ? std::abs(c.x2 - c.x0) : -7) << "written only when level";
    }
}

TEST_F(RaceTest, ANewBestTimeMustBeStrictlyFaster) {
    const Racer p1 = player(0, 0, 0);
    const Racer r = rival(0, 0);
    control(r);
    struct Case {
        int32_t m, s, f;
        bool best;
    };
    // Against a record of 2:00.0, an equal time and 2:00.1 are not new bests, while 1:59.9 and
    // 1:00.0 are. The 1:59.8 row is checked against a record of 1:59.9, so one tenth faster is
    // enough.
    for (const Case c : {Case{2, 0, 0, false}, Case{2, 0, 1, false}, Case{1, 59, 9, true}, Case{1, 59, 8, true},
                         Case{1, 0, 0, true}}) {
        SCOPED_TRACE(testing::Message() << c.m << ":" << c.s << "." << c.f);
        // The record compared is the second 12-byte entry, made of minutes, seconds and tenths
        // words.
        const uint32_t best = pr::kBestTimes + 12 * 1;
        MEM_W(best) = 2;
        MEM_W(best + 4) = 0;
        MEM_W(best + 8) = 0;
        if (c.s == 59 && c.f == 8) {
            MEM_W(best) = 1; // 1:59.9 before
            MEM_W(best + 4) = 59;
            MEM_W(best + 8) = 9;
        }
        const int32_t before[3] = {MEM_W(best), MEM_W(best + 4), MEM_W(best + 8)};
        // State 4 with kWon set and player 1 (index 0) first is the won-race ending that the
        // controller works through.
        MEM_W(pr::kState) = 4;
        MEM_W(pr::kWon) = 1;
        MEM_W(pr::kFirst) = 0;
        MEM_H(pr::kAfter) = 0;
        MEM_W(pr::kMinutes) = c.m;
        MEM_W(pr::kSeconds) = c.s;
        MEM_W(pr::kTenths) = c.f;
        MEM_BU(pr::kMessageOpen) = 0;
        messages.clear();
        hw->sounds.clear();
        // The first call posts 184 and sets kAfter to 1. Only for a strictly smaller time does it
        // also flag kNewBest and copy the time into the record.
        control(r);
        EXPECT_EQ(messages, std::vector<uint32_t>{184});
        EXPECT_EQ(MEM_H(pr::kAfter), 1);
        EXPECT_EQ(w(pr::kNewBest), c.best ? 1 : 0);
        EXPECT_EQ(MEM_W(best), c.best ? c.m : before[0]);
        EXPECT_EQ(MEM_W(best + 4), c.best ? c.s : before[1]);
        EXPECT_EQ(MEM_W(best + 8), c.best ? c.f : before[2]);
        // Once the box closes, a second call plays 539 from player 1 and posts 218, both only for
        // a new best. It then clears kNewBest and hides the lap display with 255.
        MEM_BU(pr::kMessageOpen) = 0;
        control(r);
        EXPECT_EQ(sounds_of(539), c.best ? 1u : 0u);
        EXPECT_EQ(messages.back(), c.best ? 218u : 184u);
        if (c.best) {
            EXPECT_EQ(hw->sounds.back().emitter, p1.object);
        }
        EXPECT_EQ(w(pr::kNewBest), 0);
        EXPECT_EQ(b(pr::kShowLap1), 255);
    }
}

TEST_F(RaceTest, AfterItsThirdLapTheRivalSlowsByTwoAFrameAndStops) {
    player(0, 5000, 5000);
    waypoints(kCorners);
    const Racer r = rival(500, 0);
    control(r);
    // State 0 is racing. Three finished laps put the rival into its stopping phase.
    MEM_W(pr::kState) = 0;
    MEM_BU(pr::kEntrant2 + ef::kLaps) = 3;
    MEM_W(pr::kRivalSpeed) = 5;
    MEM_W(r.shape + sh::kVelX) = 4321;
    MEM_H(r.pose + ps::kRoll) = 2;
    MEM_H(r.pose + ps::kHeading) = -1;
    MEM_H(r.pose + ps::kRateHeading) = 30;
    std::vector<int32_t> speeds, velocities;
    // Each call takes 2 from the speed word: 5 gives 3, 1 and then -1. The x velocity is cut from
    // 4321 to 0 only once the speed is below zero.
    for (int i = 0; i < 3; i++) {
        control(r);
        speeds.push_back(w(pr::kRivalSpeed));
        velocities.push_back(MEM_W(r.shape + sh::kVelX));
    }
    EXPECT_EQ(speeds, (std::vector<int32_t>{3, 1, -1}));
    EXPECT_EQ(velocities, (std::vector<int32_t>{4321, 4321, 0}));
    // Three frames are enough: roll 2 needs two steps and heading -1 one, and the heading rate of
    // 30 also ends at 0.
    EXPECT_EQ(MEM_H(r.pose + ps::kRateHeading), 0);
    EXPECT_EQ(MEM_H(r.pose + ps::kRoll), 0) << "angles settle one unit a frame";
    EXPECT_EQ(MEM_H(r.pose + ps::kHeading), 0);
}

TEST_F(RaceTest, TheRivalRunsItsRouteTowardsEachWaypoint) {
    player(0, 5000, 5000);
    waypoints(kCorners);
    const Racer r = rival(0, -500);
    // The first call sets up the rival and its path block, whose address is kept in the rival's
    // kSlot30 word.
    control(r);
    MEM_W(pr::kState) = 0;
    const uint32_t path = MEM_WU(r.object + obj::kSlot30);
    control(r);
    // Heading for (0, 0) from (0, -500): straight along +y at (79 + speed word) / 10 units.
    const int32_t s = 79 + w(pr::kRivalSpeed);
    EXPECT_EQ(MEM_W(r.shape + sh::kVelX), 0);
    // The velocity is the 1024-unit direction times the speed over 10, rounded down. With a speed
    // word of 0, s = 79 and vy = 80896 / 10 = 8089.
    EXPECT_EQ(MEM_W(r.shape + sh::kVelY), 1024 * s / 10);
    EXPECT_EQ(MEM_W(path + pr::path::kDirection + 4), 1024);
    EXPECT_EQ(MEM_H(pr::kWantedRate), 40) << "a half turn away: the rate is clamped";
    // Within 350 units of the waypoint the next stretch is chosen.
    MEM_W(r.shape + sh::kY) = -300 << 10;
    control(r);
    // At (0, -300) the rival is 300 from the waypoint, inside 350, so the route picks the next
    // waypoint, whose end x is 1000 units. The reach is the distance to it: hypot(1000, 300) =
    // 1044.03, stored as 1044.
    EXPECT_EQ(route->chosen, std::vector<int32_t>{kFirstWaypoint + 1});
    EXPECT_EQ(MEM_W(path + pr::path::kEnd), kSide << 10);
    EXPECT_EQ(w(pr::kRivalReach), static_cast<int32_t>(std::hypot(kSide, 300)));
}

TEST_F(RaceTest, ContactVoicesPlayOncePerTouch) {
    // The last argument is each player's character, 1 for player 1 and 2 for player 2. Player 1
    // touches the rival 30 units away, while player 2 is 500 off.
    const Racer p1 = player(0, 0, 0, 1);
    const Racer p2 = player(1, 500, 0, 2);
    const Racer r = rival(30, 0);
    MEM_W(pr::kCourse) = 3;
    // Two calls while in contact give just two sounds: player 1's 42, then the rival's 367 for
    // course 3. Meanwhile bit 0x04 of player 1's control byte is set.
    call(func_800783D4, {r.object});
    call(func_800783D4, {r.object});
    ASSERT_EQ(hw->sounds.size(), 2u);
    EXPECT_EQ(hw->sounds[0].id, 42u);
    EXPECT_EQ(hw->sounds[0].emitter, p1.object);
    EXPECT_EQ(hw->sounds[1].id, 367u) << "course 3's rival voice";
    EXPECT_EQ(hw->sounds[1].emitter, r.object);
    EXPECT_EQ(b(p1.state + pr::racer::kControl) & 0x04, 0x04);
    // Moving the rival to x 200 ends the contact and clears bit 0x04.
    MEM_W(r.shape + sh::kX) = 200 << 10;
    call(func_800783D4, {r.object});
    EXPECT_EQ(b(p1.state + pr::racer::kControl) & 0x04, 0);
    // The players touch: the first character speaks first.
    hw->sounds.clear();
    // Player 2 at x 20 now touches player 1, with the rival at 200. Player 1's 42 comes first,
    // then player 2's 193.
    MEM_W(p2.shape + sh::kX) = 20 << 10;
    call(func_800783D4, {r.object});
    call(func_800783D4, {r.object});
    ASSERT_EQ(hw->sounds.size(), 2u);
    EXPECT_EQ(hw->sounds[0].id, 42u);
    EXPECT_EQ(hw->sounds[0].emitter, p1.object);
    EXPECT_EQ(hw->sounds[1].id, 193u);
    EXPECT_EQ(hw->sounds[1].emitter, p2.object);
    // Player 2 touching the rival speaks with its own character.
    hw->sounds.clear();
    // At x 210 player 2 is 10 from the rival and 210 from player 1, so one call already gives two
    // sounds, player 2's 193 first.
    MEM_W(p2.shape + sh::kX) = 210 << 10;
    call(func_800783D4, {r.object});
    ASSERT_EQ(hw->sounds.size(), 2u);
    EXPECT_EQ(hw->sounds[0].id, 193u);
    EXPECT_EQ(hw->sounds[0].emitter, p2.object);
}

TEST_F(RaceTest, CourseSetUpNumbersTheRouteAndCollectsTheGates) {
    player(0, 0, 0);
    // Five waypoints in a row. The set-up writes 1000 + 10 * k into each one's parameter halfword
    // at 0x1E, giving 1000, 1010, ..., 1040.
    waypoints({{0, 0}, {100, 0}, {200, 0}, {300, 0}, {400, 0}});
    // Gates are made in the order 2, 0, 3, so gates[0], gates[1] and gates[2] carry numbers 2, 0
    // and 3.
    gate(2, 0, 0);
    gate(0, 0, 0);
    gate(3, 0, 0);
    for (uint32_t i = 0; i < 3; i++) MEM_BU(pr::entrant(i) + ef::kActive) = 1;
    call(func_80076D24);
    for (size_t k = 0; k < 5; k++) EXPECT_EQ(MEM_H(waypoint_params(k) + 0x1E), 1000 + 10 * static_cast<int>(k));
    // The table is indexed by gate number, not creation order: slot 0 gets gates[1], slot 1 stays
    // 0, and slots 2 and 3 get gates[0] and gates[2]. The count is the 3 gates placed, not the
    // highest number plus one.
    EXPECT_EQ(w(pr::kGateCount), 3);
    EXPECT_EQ(MEM_WU(pr::kGateTable), gates[1]);
    EXPECT_EQ(MEM_WU(pr::kGateTable + 4), 0u);
    EXPECT_EQ(MEM_WU(pr::kGateTable + 8), gates[0]);
    EXPECT_EQ(MEM_WU(pr::kGateTable + 12), gates[2]);
    // The set-up also clears every entrant's active byte, so the next update of each entrant runs
    // its own set-up.
    for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(b(pr::entrant(i) + ef::kActive), 0);

    // Numbered already: left as it is.
    MEM_H(waypoint_params(1) + 0x1E) = 5;
    call(func_80076D24);
    EXPECT_EQ(MEM_H(waypoint_params(1) + 0x1E), 5);
}

// Route data that never come round to the first waypoint, and gates outside the table.
TEST_F(RaceTest, CourseSetUpStopsOnRoutesThatDoNotComeRound) {
    player(0, 0, 0);
    waypoints({{0, 0}, {100, 0}, {200, 0}, {300, 0}});
    struct Case {
        int16_t last_link; // link 0 of the last waypoint
        int numbered;
    };
    // A last link of -1, first + 1 or first + 2 never leads back to the first waypoint. Each time
    // the set-up logs under its own name, and all four waypoints still get 1000 to 1030.
    for (const Case c : {Case{-1, 4}, Case{kFirstWaypoint + 1, 4}, Case{kFirstWaypoint + 2, 4}}) {
        // Numbers are zeroed first, since a waypoint already numbered keeps its number.
        for (size_t k = 0; k < 4; k++) MEM_H(waypoint_params(k) + 0x1E) = 0;
        MEM_H(waypoint_params(3) + 0x0C) = c.last_link;
        testing::internal::CaptureStderr();
        call(func_80076D24);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("func_80076D24"), std::string::npos) << "link " << c.last_link;
        for (size_t k = 0; k < 4; k++) EXPECT_EQ(MEM_H(waypoint_params(k) + 0x1E), 1000 + 10 * static_cast<int>(k));
    }

    // Gate numbers 20 and -1 fall outside the 20-slot table (0 to 19), so they are logged by index
    // and skipped. Only gate 19 is stored, which makes the count 1.
    gate(20, 0, 0);
    gate(-1, 0, 0);
    gate(19, 0, 0);
    // A marker in the word just past slot 19 shows that no write went beyond the table.
    MEM_WU(pr::kGateTable + 4 * 20) = 0xABCD;
    testing::internal::CaptureStderr();
    call(func_80076D24);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("index 20"), std::string::npos);
    EXPECT_NE(log.find("index -1"), std::string::npos);
    EXPECT_EQ(w(pr::kGateCount), 1);
    EXPECT_EQ(MEM_WU(pr::kGateTable + 4 * 19), gates[2]);
    EXPECT_EQ(MEM_WU(pr::kGateTable + 4 * 20), 0xABCDu) << "the word after the table is untouched";
}

TEST_F(RaceTest, SmallRoutines) {
    // func_80076AF4 moves a towards b by (b - a) >> shift, using an arithmetic shift. So 100 +
    // (100 >> 3) = 112, 200 + (-100 >> 3) = 200 - 13 = 187, and -256 + (256 >> 6) = -252.
    for (const auto& [a, b, shift, result] :
         {std::array{100, 200, 3, 112}, std::array{200, 100, 3, 187}, std::array{-256, 0, 6, -252}}) {
        EXPECT_EQ(call(func_80076AF4, {uint32_t(a), uint32_t(b), uint32_t(shift)}).v0_s32(), result);
    }
    // func_80077F90 gives b - a wrapped by 4096. So 300 - 100 = 200, 10 - 4000 = -3990 + 4096 =
    // 106, 4000 - 10 = 3990 - 4096 = -106, and 0x1000 - 0x1064 = -100.
    for (const auto& [a, b, result] : {std::array{100, 300, 200}, std::array{4000, 10, 106}, std::array{10, 4000, -106},
                                       std::array{0x1064, 0x1000, -100}}) {
        EXPECT_EQ(call(func_80077F90, {uint32_t(a), uint32_t(b)}).v0_s32(), result) << a << " " << b;
    }
    const Racer p1 = player(0, 0, 0);
    const Racer p2 = player(1, 0, 0);
    const Racer r = rival(0, 0);
    MEM_WU(pr::kRival) = r.object;
    // func_80077D40 maps entrants 0 and 1 to the players and entrant 2 to the object in kRival.
    // Index 7 also gives player 1.
    for (const auto& [i, o] :
         {std::pair{0u, p1.object}, std::pair{1u, p2.object}, std::pair{2u, r.object}, std::pair{7u, p1.object}}) {
        EXPECT_EQ(call(func_80077D40, {i}).v0_32(), o);
    }
    // The gate after the current one wraps at the gate count.
    MEM_W(pr::kGateCount) = 3;
    for (uint32_t k = 0; k < 3; k++) MEM_WU(pr::kGateTable + 4 * k) = 0x80500000 + k;
    // func_80078388 returns the table entry after entrant 1's current gate, so gate 2 of 3 wraps
    // to slot 0.
    for (const auto& [current, next] : {std::pair{0, 1u}, std::pair{1, 2u}, std::pair{2, 0u}}) {
        MEM_W(pr::kEntrant1 + ef::kGate) = current;
        EXPECT_EQ(call(func_80078388, {1}).v0_32(), 0x80500000 + next);
    }
    // func_800786B0 has no result checked here; the call only has to return.
    call(func_800786B0);
}

// ---- Entrants -----------------------------------------------------------------------------------

TEST_F(RaceTest, GatesCountAndALapNeedsAllButOneGate) {
    const Racer p1 = player(0, 0, 0);
    const Racer r = rival(0, 0);
    MEM_W(pr::kGateCount) = 4;
    struct Case {
        std::vector<int32_t> gates;
        int laps;
    };
    // Rows of gate sequences and laps: 1,2,3,0 makes one lap, and repeats as in 1,1,2,3,3,0 change
    // nothing. 2,3,0, 3,0 and 1,2,0 make none. A second 1,2,0 after the first makes one lap, and
    // two full rounds make two.
    for (const Case& c : {Case{{1, 2, 3, 0}, 1}, Case{{1, 1, 2, 3, 3, 0}, 1}, Case{{2, 3, 0}, 0}, Case{{3, 0}, 0},
                          Case{{1, 2, 0}, 0}, Case{{1, 2, 0, 1, 2, 0}, 1}, Case{{1, 2, 3, 0, 1, 2, 3, 0}, 2}}) {
        // Player 1 (entrant 0) and the rival (entrant 2) run the same rows. Only the player's laps
        // play sound 524, once per lap.
        for (const auto& [i, o] : {std::pair{0u, p1.object}, std::pair{2u, r.object}}) {
            const uint32_t e = pr::entrant(i);
            // A clear active byte makes the next update run the entrant's set-up, so each row
            // starts from a freshly set-up entrant.
            MEM_BU(e + ef::kActive) = 0;
            entrant_update(i, o); // set-up
            // Sounds are cleared after the set-up, so only this row's lap sounds are counted.
            hw->sounds.clear();
            for (int32_t g : c.gates) {
                enter_gate(o, g);
                entrant_update(i, o);
                EXPECT_EQ(MEM_W(o + obj::kWordD0), 1) << "the entrant took the activation";
            }
            std::string seq;
            for (int32_t g : c.gates) seq += std::to_string(g);
            EXPECT_EQ(MEM_B(e + ef::kLaps), c.laps) << seq << " entrant " << i;
            EXPECT_EQ(sounds_of(524), i == 0 ? static_cast<size_t>(c.laps) : 0u);
            if (c.laps > 0) {
                // A counted lap sets the blink counter to 80.
                EXPECT_EQ(MEM_H(e + ef::kBlink), 80);
            }
        }
    }
}

TEST_F(RaceTest, OnePlayerRaceEndsWithTheFirstFinisher) {
    const Racer p1 = player(0, 0, 0);
    const Racer r = rival(0, 0);
    // A companion object is put in kCompanion1. When the player wins, the result view uses its
    // shape.
    const Body companion = world->thing(5, 0, 0, 0, 0);
    MEM_WU(obj::kCompanion1) = companion.object;
    MEM_W(pr::kGateCount) = 2;
    // The counters are set to 0 to 10 before func_800780C8 runs. Later they are overwritten with
    // 99, so what comes back shows what was kept: after a lost race, counter 10 reads 10 again.
    for (int32_t k = 0; k < 11; k++) MEM_H(pr::kPlayerCounters + 2 * k) = static_cast<int16_t>(k);
    call(func_800780C8);
    for (bool player_wins : {true, false}) {
        SCOPED_TRACE(player_wins ? "the player wins" : "the rival wins");
        MEM_W(pr::kState) = 0;
        MEM_W(pr::kFirst) = MEM_W(pr::kSecond) = MEM_W(pr::kThird) = -1;
        MEM_W(pr::kWon) = 0;
        MEM_BU(p1.state + pr::racer::kFinished) = 0;
        MEM_BU(pr::kMessageOpen) = 0;
        messages.clear();
        hw->sounds.clear();
        views.clear();
        tunes.clear();
        for (int32_t k = 0; k < 11; k++) MEM_H(pr::kPlayerCounters + 2 * k) = 99;
        // Each case uses index 0 with player 1 or index 2 with the rival. The winner is set up
        // first.
        const uint32_t i = player_wins ? 0 : 2, winner = player_wins ? p1.object : r.object;
        const uint32_t e = pr::entrant(i);
        MEM_BU(e + ef::kActive) = 0;
        entrant_update(i, winner);
        // Two laps done, one gate counted and current gate 1, out of two gates, so entering gate 0
        // completes the third lap and the race.
        MEM_BU(e + ef::kLaps) = 2;
        MEM_H(e + ef::kGates) = 1;
        MEM_W(e + ef::kGate) = 1;
        // Starting at frame 1000 and finishing at 2499 gives 1499 elapsed frames. This is written
        // back into kStart and shown as 0 minutes, 59 seconds and 2 tenths.
        MEM_W(e + ef::kStart) = 1000;
        MEM_WU(pr::kFrame) = 1000 + 1499;
        enter_gate(winner, 0);
        entrant_update(i, winner);

        // The first finisher's index goes into kFirst, the state moves to 4 and tune 0 starts.
        // Player 1's finished byte is set in both cases.
        EXPECT_EQ(w(pr::kFirst), static_cast<int32_t>(i));
        EXPECT_EQ(w(pr::kState), 4);
        EXPECT_EQ(tunes, std::vector<int>{0});
        EXPECT_EQ(MEM_W(e + ef::kStart), 1499);
        EXPECT_EQ(w(pr::kMinutes), 0);
        EXPECT_EQ(w(pr::kSeconds), 59);
        EXPECT_EQ(w(pr::kTenths), 2);
        EXPECT_EQ(b(p1.state + pr::racer::kFinished), 1);
        // A player win gives message 185, sound 522, kWon 1, voice 328 and one view in mode 3 on
        // the companion's shape. A rival win gives 186 and 523 and no view.
        EXPECT_EQ(messages, std::vector<uint32_t>{player_wins ? 185u : 186u});
        EXPECT_EQ(sounds_of(player_wins ? 522 : 523), 1u);
        EXPECT_EQ(w(pr::kWon), player_wins ? 1 : 0);
        EXPECT_EQ(sounds_of(328), player_wins ? 1u : 0u) << "the winner's own voice";
        EXPECT_EQ(MEM_H(pr::kPlayerCounters + 2 * 10), player_wins ? 99 : 10) << "a lost race puts the block back";
        if (player_wins) {
            ASSERT_EQ(views.size(), 1u);
            EXPECT_EQ(views[0].mode, 3u);
            EXPECT_EQ(views[0].a1, companion.shape);
            EXPECT_EQ(views[0].player, p1.object);
        } else {
            EXPECT_TRUE(views.empty());
        }
        // Over: further updates do nothing.
        messages.clear();
        entrant_update(0, p1.object);
        EXPECT_TRUE(messages.empty());
    }
}

TEST_F(RaceTest, TwoPlayerResults) {
    const Racer p1 = player(0, 0, 0);
    const Racer p2 = player(1, 0, 0);
    rival(0, 0);
    struct Case {
        int32_t first, second;
        uint32_t message;
        bool won, restored;
    };
    // With kFirst and kSecond as players 0 and 1 in either order, the result is 187. Player 1 then
    // the rival gives 189, and player 0 then the rival 188, both still won. The rival first with
    // nobody second gives 191 and a loss. Player 0 first with nobody second posts nothing and
    // keeps racing.
    for (const Case c : {Case{0, 1, 187, true, false}, Case{1, 0, 187, true, false}, Case{1, 2, 189, true, true},
                         Case{0, 2, 188, true, true}, Case{2, -1, 191, false, true}, Case{0, -1, 0, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.first << ", " << c.second);
        MEM_W(pr::kState) = 0;
        MEM_W(pr::kFirst) = c.first;
        MEM_W(pr::kSecond) = c.second;
        MEM_W(pr::kWon) = 0;
        MEM_BU(pr::kMessageOpen) = 0;
        // Entrant 0 is already active, so the update goes to the result checks rather than the
        // set-up.
        MEM_BU(pr::kEntrant0 + ef::kActive) = 1;
        // Counter 0 starts at 99 and entrant 0's saved value is 5. Rows with the rival in the
        // first two put the 5 back.
        MEM_H(pr::kPlayerCounters) = 99;
        MEM_H(pr::kEntrant0 + ef::kSaved) = 5;
        MEM_BU(p1.state + pr::racer::kFinished) = 0;
        MEM_BU(p2.state + pr::racer::kFinished) = 0;
        messages.clear();
        entrant_update(0, p1.object);
        EXPECT_EQ(messages, c.message == 0 ? std::vector<uint32_t>{} : std::vector<uint32_t>{c.message});
        EXPECT_EQ(w(pr::kState), c.message == 0 ? 0 : 4);
        EXPECT_EQ(w(pr::kWon), c.won ? 1 : 0);
        EXPECT_EQ(MEM_H(pr::kPlayerCounters), c.restored ? 5 : 99);
        // Whenever a result is posted, player 2's finished byte is set too.
        EXPECT_EQ(b(p2.state + pr::racer::kFinished), c.message == 0 ? 0 : 1);
    }
}

TEST_F(RaceTest, EffortVoiceFollowsTheSpeedRatio) {
    const Racer p1 = player(0, 0, 0);
    MEM_BU(pr::kEntrant0 + ef::kActive) = 1;
    struct Case {
        int32_t own, moved, reference;
        int32_t ratio;
        bool voice;
    };
    // The ratio is the distance moved per own speed times 256, capped at 256. So 50 * 256 / 100 =
    // 128, 95 * 256 / 100 = 243.2 gives 243, and the 500 and own-speed-9 rows both end at 256.
    // With reference 0 the ratio keeps its -1. Only the 128 row speaks.
    for (const Case c : {Case{9, 50, 100, 256, false}, Case{100, 50, 100, 128, true}, Case{100, 95, 100, 243, false},
                         Case{100, 500, 100, 256, false}, Case{100, 50, 0, -1, false}}) {
        SCOPED_TRACE(testing::Message() << c.own << " " << c.moved << " " << c.reference);
        voices->requests.clear();
        // -1 marks the ratio as unwritten. A cooldown of 0 lets a voice play.
        MEM_W(pr::kEntrant0 + ef::kRatio) = -1;
        MEM_H(pr::kEntrant0 + ef::kCooldown) = 0;
        MEM_W(pr::kEntrant0 + ef::kReference) = c.reference;
        MEM_W(p1.state + pr::racer::kSpeedValue) = c.own;
        MEM_W(p1.shape + sh::kPrevX) = 0;
        MEM_W(p1.shape + sh::kX) = c.moved << 10;
        entrant_update(0, p1.object);
        EXPECT_EQ(MEM_W(pr::kEntrant0 + ef::kRatio), c.ratio);
        ASSERT_EQ(voices->requests.size(), c.voice ? 1u : 0u);
        if (c.voice) {
            EXPECT_TRUE(voices->requests[0].id == 541 || voices->requests[0].id == 542);
            // The volume for ratio 128 and reference 100 is 128 * 2 * 100 / 256 + 32 = 132. The
            // same value is stored in kEffortVolume.
            EXPECT_EQ(voices->requests[0].volume, 128u * 2 * 100 / 256 + 32);
            EXPECT_EQ(w(pr::kEffortVolume), 132);
            EXPECT_EQ(MEM_H(pr::kEntrant0 + ef::kCooldown), 15);
            // A second update with the cooldown at 15 asks for no voice and counts it down to 14.
            entrant_update(0, p1.object);
            EXPECT_EQ(voices->requests.size(), 1u) << "not again while the cooldown runs";
            EXPECT_EQ(MEM_H(pr::kEntrant0 + ef::kCooldown), 14);
        }
    }
}

TEST_F(RaceTest, RivalBurstsOnlyFromBehindForEightTo35Frames) {
    player(0, 0, 0);
    const Racer r = rival(0, 0);
    const uint32_t e = pr::kEntrant2;
    struct Case {
        uint8_t rank;
        int32_t d02, d12; // d12 < 0: one player
        int16_t burst;
    };
    // Ranks 0 and 1 give no burst. Rank 2 behind by 0 or 140 gets 8 or 10 frames, and rank 3
    // behind by 1000 gets the top 35. With two players (d12 300), rank 2 gets 14.
    for (const Case c : {Case{0, 300, -1, 0}, Case{1, 300, -1, 0}, Case{2, 0, -1, 8}, Case{2, 140, -1, 10},
                         Case{3, 1000, -1, 35}, Case{2, 100, 300, 14}}) {
        SCOPED_TRACE(testing::Message() << int(c.rank) << " " << c.d02 << " " << c.d12);
        Racer p2{};
        if (c.d12 >= 0) p2 = player(1, 0, 0);
        MEM_BU(e + ef::kRank) = c.rank;
        MEM_BU(e + ef::kLaps) = 0;
        MEM_H(e + ef::kBurst) = 0;
        MEM_W(pr::kDistance02) = c.d02;
        MEM_W(pr::kDistance12) = c.d12;
        // Factor 64 times base 16, shifted right by 4, gives a rival speed word of 64 in every
        // row.
        MEM_W(e + ef::kFactor) = 64;
        MEM_W(e + ef::kBaseSpeed) = 16;
        MEM_W(e + ef::kLowest) = 40;
        MEM_W(e + ef::kHighest) = 120;
        // When a burst starts, the acceleration is reset to its growth of 0x8000. Without a burst,
        // 0x12345 stays.
        MEM_W(e + ef::kAccelGrowth) = 0x8000;
        MEM_W(e + ef::kAccelLimit) = 0x40000;
        MEM_W(e + ef::kAccel) = 0x12345;
        MEM_W(e + ef::kDecel) = 0;
        MEM_W(e + ef::kDecelLimit) = 0;
        call(func_80076B04, {r.object, e});
        EXPECT_EQ(w(pr::kRivalSpeed), 64 * 16 >> 4);
        // The step ran once: the burst counter went down by one, the factor up by the step.
        EXPECT_EQ(MEM_H(e + ef::kBurst), c.burst == 0 ? 0 : c.burst - 1);
        EXPECT_EQ(MEM_W(e + ef::kAccel), c.burst == 0 ? 0x12345 : 0x8000);
        // Player 2's slot is cleared so the next row starts with one player again.
        MEM_WU(obj::kPlayer2) = 0;
    }
}

TEST_F(RaceTest, RivalPaceDecaysBetweenBurstsAndRisesDuringThem) {
    const Racer r = rival(0, 0);
    const uint32_t e = pr::kEntrant2;
    // The factor starts at 100, between lowest 40 and highest 104. An acceleration of 0x10000 adds
    // 1 to it, and 0x20000 adds 2.
    MEM_W(e + ef::kFactor) = 100;
    MEM_W(e + ef::kLowest) = 40;
    MEM_W(e + ef::kHighest) = 104;
    MEM_W(e + ef::kDecelGrowth) = 0x10000;
    MEM_W(e + ef::kDecelLimit) = 0x30000;
    MEM_H(e + ef::kBurst) = 20; // a burst in progress: no decay
    MEM_W(e + ef::kAccelGrowth) = 0x10000;
    MEM_W(e + ef::kAccelLimit) = 0x20000;
    std::vector<int32_t> factors;
    // The acceleration grows 0x10000 a call up to its 0x20000 limit: 100 + 1 = 101, then + 2 =
    // 103, then + 2 = 105, held to 104.
    for (int i = 0; i < 3; i++) {
        call(func_80076B04, {r.object, e});
        factors.push_back(MEM_W(e + ef::kFactor));
    }
    EXPECT_EQ(factors, (std::vector<int32_t>{101, 103, 104})) << "steps 1, 2, 2, capped at the highest";
    MEM_H(e + ef::kBurst) = 5; // below 10: the decay runs as well
    MEM_W(e + ef::kDecel) = 0;
    MEM_W(e + ef::kAccel) = 0;
    MEM_W(e + ef::kAccelGrowth) = 0;
    factors.clear();
    // With the burst at 5, the deceleration grows 0x10000 a call toward its 0x30000 limit. The
    // factor falls from 104 to 103 (- 1), then 101 (- 2), then 98 (- 3).
    for (int i = 0; i < 3; i++) {
        call(func_80076B04, {r.object, e});
        factors.push_back(MEM_W(e + ef::kFactor));
    }
    EXPECT_EQ(factors, (std::vector<int32_t>{103, 101, 98}));
}

// ---- The stand-ins' contracts -------------------------------------------------------------------

TEST_F(RaceTest, RouteStandInMeetsTheNextWaypointContract) {
    // Two waypoints: from the first, the next is at (300, 400) units, passed to the contract in
    // 1/1024 steps.
    waypoints({{0, 0}, {300, 400}});
    const Racer r = rival(0, 0);
    props::testing::next_waypoint_contract(rdram, ctx, r.object, MEM_WU(r.object + obj::kSlot30), kFirstWaypoint,
                                           kFirstWaypoint + 1, {300 << 10, 400 << 10, 0});
    // The second waypoint's placement entry must match the route's second point.
    creatures::testing::placement_object_contract(rdram, ctx, kFirstWaypoint + 1, route_points[1]);
}

// The same check on the real waypoint follower, with the placement entries still answered
// from the route's table; the real one also asks the loaded placement resource how many
// entries there are.
TEST_F(RaceTest, RealNextWaypointMeetsTheContract) {
    waypoints({{0, 0}, {300, 400}});
    const Racer r = rival(0, 0);
    // A placement resource at this address reports 64 entries in its count word. Its address is
    // stored in game::place::kResource, where func_8006215C reads it.
    constexpr uint32_t kResource = 0x807FF000;
    MEM_W(kResource + game::place::kCountWord) = 64;
    MEM_WU(game::place::kResource) = kResource;
    // func_8006215C is put at its own address so that calls there run it during the contract.
    vantor::put_function(0x8006215C, func_8006215C);
    props::testing::next_waypoint_contract(rdram, ctx, r.object, MEM_WU(r.object + obj::kSlot30), kFirstWaypoint,
                                           kFirstWaypoint + 1, {300 << 10, 400 << 10, 0});
}

TEST_F(RaceTest, CountersComeBackAsTheMenuActionsExpect) {
    props::testing::restore_counters_contract(rdram, ctx);
}

} // namespace race_test
