// Whole races on a synthetic race level: the rival's handler runs the race frame by frame
// while a scripted player drives the course, the rival moves by the velocity it sets, and the
// lap gates fire the zone effect on arrival (a copy of it, or the level's own trigger update).
// Won and lost.
#include "race_fixture.h"

#include <game/level/functions.h>
#include <game/level/placement.h>
#include <game/logic/functions.h>

#include <algorithm>
#include <map>

namespace race_run_test {

using namespace race_test;

namespace {

constexpr int32_t kSide = 2000;     // the course is a square of this side (whole units)
constexpr int32_t kGateReach = 400; // a gate zone's horizontal radius
// Waypoints at the corners and the middle of each side; gates at the corners.
const std::vector<std::array<int32_t, 2>> kRoute = {{0, 0},         {kSide / 2, 0},     {kSide, 0}, {kSide, kSide / 2},
                                                    {kSide, kSide}, {kSide / 2, kSide}, {0, kSide}, {0, kSide / 2}};
const std::array<std::array<int32_t, 2>, 4> kCorners = {{{0, 0}, {kSide, 0}, {kSide, kSide}, {0, kSide}}};

// A point `d` units along the course from its start.
std::array<int32_t, 2> along(int32_t d) {
    d %= 4 * kSide;
    const int32_t side = d / kSide, t = d % kSide;
    switch (side) {
    case 0: return {t, 0};
    case 1: return {kSide, t};
    case 2: return {kSide - t, kSide};
    default: return {0, kSide - t};
    }
}

} // namespace

struct RaceLog {
    std::vector<uint8_t> countdown;  // display byte in the frames of state 2
    std::vector<uint8_t> laps_shown; // player 1's lap byte, every frame
    std::vector<uint32_t> orderings; // rank-table index, every racing frame
    int start_frame = -1, finish_frame = -1;
    int post_race_quiet = 0; // frames begun without a message box once the post-race timer runs
    int left_at = -1;
    int16_t most_burst = 0;
};

class RaceRun : public RaceTest {
protected:
    // Runs the race with player 1 driving `speed` units a frame once the start signal is
    // given; message boxes close after 20 frames.
    RaceLog run(int32_t speed) {
        RaceLog log;
        const Racer p1 = player(0, 0, 0);
        const Body companion = world->thing(5, 0, 0, 0, 0);
        MEM_WU(obj::kCompanion1) = companion.object;
        waypoints(kRoute);
        for (int16_t d = 0; d < 4; d++) gate(d, kCorners[d][0], kCorners[d][1]);
        if (real_gates) gates_by_trigger_update();
        const Racer r = rival(0, -100);
        for (uint32_t k = 0; k < 11; k++) MEM_H(pr::kPlayerCounters + 2 * k) = static_cast<int16_t>(40 + k);
        p1_ = p1;
        rival_ = r;

        std::map<uint32_t, int32_t> inside; // racer -> gate it is in (-1 none)
        int open_for = 0;
        int32_t driven = 0;
        for (int frame = 0; frame < 6000 && left_level == 0; frame++) {
            MEM_WU(pr::kFrame) = static_cast<uint32_t>(frame);
            // The post-race timer counts the frames that begin without a message box.
            if (MEM_H(pr::kAfter) != 0 && b(pr::kMessageOpen) == 0) log.post_race_quiet++;
            const int32_t state_before = w(pr::kState);
            control(r);
            const int32_t state = w(pr::kState);
            if (state_before == 2) log.countdown.push_back(b(pr::kShowCountdown));
            if (state == 3 && log.start_frame < 0) log.start_frame = frame;
            if (state_before != 4 && state == 4) log.finish_frame = frame;
            if (state == 0 || state == 3) log.orderings.push_back(MEM_WU(pr::kOrdering));
            log.laps_shown.push_back(b(pr::kShowLap1));
            log.most_burst = std::max(log.most_burst, MEM_H(pr::kEntrant2 + ef::kBurst));
            if (left_level != 0) log.left_at = frame;
            // The collected counters change during the race.
            if (frame == 500) MEM_H(pr::kPlayerCounters) = 999;

            // Motion: the rival by its velocity, the player along the course.
            for (uint32_t k = 0; k < 12; k += 4) {
                MEM_W(r.shape + sh::kPrevX + k) = MEM_W(r.shape + k);
                MEM_W(r.shape + k) = MEM_W(r.shape + k) + MEM_W(r.shape + sh::kVelX + k);
                MEM_W(p1.shape + sh::kPrevX + k) = MEM_W(p1.shape + k);
            }
            if ((state == 0 || state == 3) && b(p1.state + pr::racer::kFinished) == 0) {
                driven += speed;
                const auto at = along(driven);
                MEM_W(p1.shape + sh::kX) = at[0] << 10;
                MEM_W(p1.shape + sh::kY) = at[1] << 10;
            }
            // Lap gates fire on arrival.
            if (real_gates) update_gates();
            for (const uint32_t o : {p1.object, r.object}) {
                if (real_gates) break;
                const uint32_t s = MEM_WU(o + obj::kShape);
                int32_t now = -1;
                for (int32_t g = 0; g < 4; g++) {
                    const double dx = (MEM_W(s) >> 10) - kCorners[g][0], dy = (MEM_W(s + 4) >> 10) - kCorners[g][1];
                    if (std::hypot(dx, dy) < kGateReach) now = g;
                }
                if (now >= 0 && inside[o] != now) enter_gate(o, now);
                inside[o] = now;
            }
            // The player closes each message box after a while.
            open_for = b(pr::kMessageOpen) != 0 ? open_for + 1 : 0;
            if (open_for >= 20) MEM_BU(pr::kMessageOpen) = 0;
        }
        return log;
    }
    Racer p1_{}, rival_{};

    // The lap gates fired by the level's trigger update instead of `enter_gate`: zones of
    // radius kGateReach around the corners for a player, else an object of list 6
    // (condition 4). The route's waypoints and the gates are trigger objects and stay out of
    // list 6; the companion waits off the course; the gates have no links to fire.
    bool real_gates = false;
    std::vector<uint32_t> fired; // gates whose links the update fired
    void gates_by_trigger_update() {
        for (const uint32_t o : route_points) only_in_list0(o);
        for (const uint32_t g : gates) {
            only_in_list0(g);
            // The object's own copy of its placement goes on with the trigger state byte.
            const uint32_t q = world->block(place::params::kPairedPoint + 2);
            for (uint32_t k = 0; k < place::params::kSize; k += 4) {
                MEM_WU(q + k) = MEM_WU(MEM_WU(g + obj::kPlacement) + k);
            }
            MEM_WU(g + obj::kPlacement) = q;
            MEM_H(q + place::params::kParamA) = 4;
            MEM_H(q + place::params::kParamB) = kGateReach;
        }
        const uint32_t companion = MEM_WU(MEM_WU(obj::kCompanion1) + obj::kShape);
        MEM_W(companion + sh::kX) = -3000 << 10;
        MEM_W(companion + sh::kY) = -3000 << 10;
        stand_ins.push_back(std::make_unique<FakeFunction>(
            place::kFireLinks, [this](uint8_t*, MipsContext* c) { fired.push_back(reg32(c, mips_reg::a0)); }));
    }
    void only_in_list0(uint32_t object) {
        MEM_HU(object + obj::kListsWanted) = 0x1;
        set_reg32(&ctx, mips_reg::a0, object);
        func_8006D474(rdram, &ctx);
    }
    void update_gates() {
        for (const uint32_t g : gates) {
            set_reg32(&ctx, mips_reg::a0, g);
            func_8007E080(rdram, &ctx);
        }
    }
};

TEST_F(RaceRun, APlayerWinsThreeLapsAgainstTheRival) {
    const RaceLog log = run(30);

    // Start: the intro message, 3, 2, 1 in steps of 31 frames, then the signal.
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0], 126u);
    std::vector<uint8_t> digits;
    for (uint8_t d : log.countdown) {
        if (digits.empty() || digits.back() != d) digits.push_back(d);
    }
    EXPECT_EQ(digits, (std::vector<uint8_t>{3, 2, 1}));
    EXPECT_EQ(log.countdown.size(), 3u * 31);
    EXPECT_EQ(sounds_of(520), 3u);
    EXPECT_EQ(sounds_of(521), 1u);
    EXPECT_EQ(tunes, (std::vector<int>{1, 0}));

    // The rival follows its route in order and, being behind, bursts.
    ASSERT_GE(route->chosen.size(), 8u);
    for (size_t k = 0; k < route->chosen.size(); k++) {
        EXPECT_EQ(route->chosen[k], kFirstWaypoint + static_cast<int32_t>((k + 1) % kRoute.size())) << k;
    }
    EXPECT_GE(log.most_burst, 7) << "bursts of 8 frames or more (counted down in the frame they start)";

    // Laps: three counted, the lap byte blinking after each.
    EXPECT_EQ(MEM_B(pr::kEntrant0 + ef::kLaps), 3);
    EXPECT_EQ(sounds_of(524), 3u);
    std::vector<uint8_t> shown;
    for (uint8_t l : log.laps_shown) {
        if (shown.empty() || shown.back() != l) shown.push_back(l);
    }
    for (uint8_t lap : {1, 2, 3}) {
        EXPECT_NE(std::find(shown.begin(), shown.end(), lap), shown.end()) << "lap " << int(lap) << " shown";
    }
    const std::array<uint8_t, 3> pattern{2, 255, 2};
    const auto blink = std::search(shown.begin(), shown.end(), pattern.begin(), pattern.end());
    EXPECT_NE(blink, shown.end()) << "the new lap number blinks";
    // Ranks from the rank table: the player leads, so the index is 8 once it is ahead.
    EXPECT_EQ(log.orderings.back(), 8u);
    EXPECT_EQ(b(pr::kEntrant2 + ef::kRank), 2);

    // The result: the time from the signal, message 185, then 184, the new best and 218.
    ASSERT_GT(log.finish_frame, log.start_frame);
    const int32_t frames = log.finish_frame - log.start_frame;
    EXPECT_EQ(MEM_W(pr::kEntrant0 + ef::kStart), frames);
    EXPECT_EQ(w(pr::kMinutes), frames / 1500);
    EXPECT_EQ(w(pr::kSeconds), frames % 1500 / 25);
    EXPECT_EQ(w(pr::kTenths), frames % 1500 % 25 / 10);
    EXPECT_EQ(w(pr::kFirst), 0);
    EXPECT_EQ(w(pr::kWon), 1);
    EXPECT_EQ(messages, (std::vector<uint32_t>{126, 185, 184, 218}));
    EXPECT_EQ(sounds_of(522), 1u);
    EXPECT_EQ(sounds_of(539), 1u);
    const uint32_t best = pr::kBestTimes + 12 * 1;
    EXPECT_EQ(MEM_W(best), w(pr::kMinutes));
    EXPECT_EQ(MEM_W(best + 4), w(pr::kSeconds));
    EXPECT_EQ(MEM_W(best + 8), w(pr::kTenths));
    EXPECT_EQ(MEM_H(pr::kPlayerCounters), 999) << "a won race keeps what was collected";

    // And the level is left after 100 frames without a message box.
    EXPECT_EQ(left_level, 1);
    EXPECT_EQ(log.post_race_quiet, 100);
}

TEST_F(RaceRun, TheRivalWinsAgainstASlowPlayer) {
    const RaceLog log = run(8);
    EXPECT_EQ(w(pr::kFirst), 2);
    EXPECT_EQ(w(pr::kWon), 0);
    EXPECT_EQ(MEM_B(pr::kEntrant2 + ef::kLaps), 3);
    EXPECT_LT(MEM_B(pr::kEntrant0 + ef::kLaps), 3);
    EXPECT_EQ(messages, (std::vector<uint32_t>{126, 186}));
    EXPECT_EQ(sounds_of(523), 1u);
    EXPECT_EQ(b(p1_.state + pr::racer::kFinished), 1);
    EXPECT_EQ(MEM_H(pr::kPlayerCounters), 40) << "the saved block is put back";
    EXPECT_EQ(MEM_H(pr::kPlayerCounters + 20), 50);
    EXPECT_EQ(MEM_W(pr::kBestTimes + 12), 2) << "no best time from a lost race";
    EXPECT_EQ(left_level, 1);
    EXPECT_EQ(log.post_race_quiet, 100);
    // After its third lap the rival coasts to a stop.
    EXPECT_EQ(MEM_W(rival_.shape + sh::kVelX), 0);
    EXPECT_EQ(MEM_W(rival_.shape + sh::kVelY), 0);
}

TEST_F(RaceRun, ThePlayerWinsWithTheGatesOfTheLevelsTriggerUpdate) {
    real_gates = true;
    run(30);
    EXPECT_EQ(MEM_B(pr::kEntrant0 + ef::kLaps), 3);
    EXPECT_EQ(w(pr::kWon), 1);
    EXPECT_EQ(messages, (std::vector<uint32_t>{126, 185, 184, 218}));
    EXPECT_EQ(sounds_of(524), 3u);
    for (const uint32_t g : gates) {
        EXPECT_NE(std::find(fired.begin(), fired.end(), g), fired.end()) << "every gate fires";
    }
    EXPECT_EQ(MEM_B(pr::kEntrant2 + ef::kLaps), 2) << "the rival's laps count through the list-6 search";
}

TEST_F(RaceRun, TheRivalWinsWithTheGatesOfTheLevelsTriggerUpdate) {
    real_gates = true;
    run(8);
    EXPECT_EQ(w(pr::kFirst), 2);
    EXPECT_EQ(w(pr::kWon), 0);
    EXPECT_EQ(MEM_B(pr::kEntrant2 + ef::kLaps), 3);
    EXPECT_EQ(messages, (std::vector<uint32_t>{126, 186}));
    EXPECT_EQ(left_level, 1);
}

} // namespace race_run_test
