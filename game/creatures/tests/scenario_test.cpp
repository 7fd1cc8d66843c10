// A creature runs its looping script through the real follow step, move step and
// interpreter for 300 frames against moving players; a reference stepper written from the
// descriptions of those steps follows it frame by frame.
#include "fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace scenario_test {

using namespace game;
using namespace game::creatures;
using namespace game::creatures::testing;
using Point = std::array<int32_t, 3>;

// The reference: the creature record's fields that the follow step, the move step and the
// script touch, kept in host variables, and the steps written from their descriptions.
struct Reference {
    // rdram and ctx let the reference read the same game memory, and call the game's angle
    // function through the same context as the real step.
    uint8_t* rdram;
    MipsContext* ctx;
    uint32_t players[2];
    uint32_t self_shape;
    int32_t self_radius;

    // These mirror the creature record fields that are compared after every frame: goal, base
    // (k0x18), previous base and previous position.
    Point prev{}, goal{}, base{}, prev_base{};
    // A ring of 10 trail points. trail_write is the next slot to fill, trail_read is the slot a
    // retrace heads for, and trail_frames counts frames since the last fill.
    std::array<Point, 10> trail{};
    int trail_write = 0, trail_read = 0, trail_frames = 0;
    int32_t state = 2001, stuck = 0, rebase = 0, speed = 0, attack_distance = 0, goal_height = 0;
    int32_t side = 0;
    // retarget starts at 1, so the first follow call counts it down to 0 and picks a target at
    // once.
    uint8_t countdown = 25, retarget = 1;
    uint32_t target = 0;
    int16_t wait = 0, threshold = 0;
    uint32_t pointer = 0, mark_a = 0;
    uint32_t seed_a = 0, seed_b = 0;
    uint8_t requested = 0;
    Point side_offset{};

    int32_t word(uint32_t addr) const { return MEM_W(addr); }
    Point position(uint32_t shape) const { return {MEM_W(shape), MEM_W(shape + 4), MEM_W(shape + 8)}; }
    // The table has 4096 entries of 2 bytes, and the angle is masked into it; for example, -1
    // reads entry 4095.
    int32_t sine(int32_t angle) const { return MEM_H(obj::kSineTable + 2 * (static_cast<uint32_t>(angle) & 4095)); }
    // x and y go in a0 and a1, and the result comes back in v0, just as the real code calls
    // kAngleOf.
    int32_t angle(int32_t x, int32_t y) {
        set_reg32(ctx, mips_reg::a0, static_cast<uint32_t>(x));
        set_reg32(ctx, mips_reg::a1, static_cast<uint32_t>(y));
        call_function(rdram, ctx, kAngleOf);
        return reg32s(ctx, mips_reg::v0);
    }
    // Each axis difference drops its low 10 bits before squaring; for example, (300 << 10) against
    // 0 gives 300. A sum that wraps negative reports 100000.
    static int32_t distance(const Point& p, const Point& q) {
        int32_t sum = 0;
        for (int i = 0; i < 3; i++) {
            const int32_t d = (p[i] - q[i]) >> 10;
            sum += d * d;
        }
        return sum < 0 ? 100000 : static_cast<int32_t>(std::sqrt(static_cast<double>(sum)));
    }
    // Two-word generator mirroring the words at 0x8009E170/4. seed_b also gets -1 added when
    // seed_a's top bit is set. The draw is seed_a's high 16 bits mod n, so it lies in 0..n-1.
    int32_t draw_below(int32_t n) {
        seed_a += seed_b;
        seed_b += seed_a + (static_cast<int32_t>(seed_a) < 0 ? 0xFFFFFFFFu : 0u);
        return static_cast<int32_t>(seed_a >> 16) % n;
    }
    uint32_t shape_of(uint32_t object) const { return MEM_WU(object + obj::kShape); }

    // The attack distance is refreshed on every call. A call for the current state with a nonzero
    // count changes nothing else. A call with count 0 first moves base into prev_base (a rebase)
    // and then recomputes the goal.
    void move_step(int32_t new_state, int32_t count) {
        attack_distance = self_radius + MEM_H(shape_of(target) + sh::kRadius) + 80;
        if (new_state == state) {
            if (count != 0) {
                return; // 2007 does not occur here
            }
            prev_base = base;
            rebase = 0;
        }
        const Point t = position(shape_of(target));
        switch (new_state) {
        case 2001: goal = t; break;
        case 2002:
        case 2003:
        case 2004:
        case 2005: {
            // The states map to side offsets: 2002 is (-side, 0), 2003 is (side, 0), 2004 is (0,
            // side) and 2005 is (0, -side). Each is then rotated by the target's heading through
            // the sine table and scaled back by 2^14; at heading 0 with side 30, state 2002 lands
            // 30 units along +x.
            const int32_t x = new_state == 2002 ? -side : new_state == 2003 ? side : 0;
            const int32_t y = new_state == 2004 ? side : new_state == 2005 ? -side : 0;
            const int32_t h = MEM_H(MEM_WU(target + obj::kPose) + obj::pose::kHeading);
            const int32_t c = sine(1024 - h), s = sine(-h);
            const int32_t ox = (y * s - x * c) >> 14, oy = (-(y * c + x * s)) >> 14;
            goal = {t[0] + (ox << 10), t[1] + (oy << 10),
                    t[2] + (side_offset[2] << 10) + (MEM_H(shape_of(target) + sh::kCentre) >> 10)};
            break;
        }
        // Retracing heads for the trail point at trail_read, and that point also becomes the base.
        case 2009:
            goal = trail[trail_read];
            base = goal;
            break;
        default: ADD_FAILURE() << "state " << new_state << " is not in this scenario"; break;
        }
        // The goal height is in whole units, so a height of 2 raises the goal by 2048.
        goal[2] += goal_height * 1024;
    }

    // Each call first counts the wait down, and commands run only once it reaches 0 or less.
    // Commands then run until a wait returns; pointer advances past each command's operands.
    void script(uint32_t object) {
        (void)object;
        // For example, a wait of 10 set on one call holds for 9 calls and runs commands on the
        // 10th.
        wait = static_cast<int16_t>(wait - 1);
        if (wait >= 1) {
            return;
        }
        wait = 0;
        threshold = 0;
        for (;;) {
            const int32_t code = word(pointer);
            switch (code) {
            case 16:
                mark_a = pointer;
                pointer += 4;
                break;
            case 1:
                speed = word(pointer + 4) * 1024;
                pointer += 8;
                break;
            case 30:
                state = word(pointer + 4);
                move_step(state, 0);
                // An operand of 1 gives a countdown of 25; anything else gives 255, so the next
                // rebase is 255 frames away.
                countdown = word(pointer + 8) == 1 ? 25 : 255;
                pointer += 12;
                break;
            case 34:
                wait = static_cast<int16_t>(word(pointer + 4));
                pointer += 8;
                return;
            case 21: {
                const int32_t r = draw_below(100);
                // If the draw is below operand 1, the script jumps to the address in operand 2;
                // otherwise it skips the 12-byte command.
                pointer = r < word(pointer + 4) ? static_cast<uint32_t>(word(pointer + 8)) : pointer + 12;
                break;
            }
            case 18: pointer = mark_a; break;
            default: ADD_FAILURE() << "opcode " << code << " is not in this scenario"; return;
            }
        }
    }

    // Per frame, in order: measure the turn, record the trail, judge progress or blockage, run the
    // script, count down to the move step, and every 10 frames pick the nearer player.
    void follow(uint32_t object, uint32_t shape, uint32_t model) {
        const Point here = position(shape);
        const int32_t h = angle(MEM_W(shape + sh::kVelX), MEM_W(shape + sh::kVelY));
        const int32_t p = angle(here[0] - prev[0], here[1] - prev[1]);
        // The difference between the heading and the direction actually moved is folded into a
        // signed 12-bit angle; for example, 4000 becomes -96, so the turn is 96.
        const int32_t turn = std::abs(static_cast<int32_t>(static_cast<uint32_t>(p - h) << 20) >> 20);
        prev = here;
        if (state != 2009) {
            // Trail points are only recorded once more than 20 frames have passed. After that, a
            // point is written the first frame the creature is over 50 units from the last written
            // one, at slot (write + 9) % 10.
            if (trail_frames <= 20) {
                trail_frames++;
            } else if (distance(here, trail[(trail_write + 9) % 10]) > 50) {
                trail_frames = 0;
                trail[trail_write] = here;
                trail_write = (trail_write + 1) % 10;
            }
        }
        const int showing = MEM_BU(model + obj::anim::kCurrent);
        // Progress means a small turn together with one of three things: a nonzero k0x28, no
        // forward speed, or showing animation 25. Progress clears stuck.
        if (turn <= 300 && (MEM_W(shape + sh::k0x28) != 0 || speed <= 0 || showing == 25)) {
            stuck = 0;
            requested = 6; // the moving animation
        } else if (showing == 2 || (showing >= 7 && showing <= 10)) {
            if (stuck <= 4) {
                stuck++;
            } else {
                trail_read = (trail_write + 9) % 10;
                state = 2009;
                stuck = 0;
            }
        }
        // The script is paused while retracing.
        if (state != 2009) {
            script(object);
        }
        countdown = static_cast<uint8_t>(countdown - 1);
        // The countdown is passed as signed 8 bits, so only an exact 0 triggers the rebase, after
        // which it starts again at 25.
        move_step(state, static_cast<int8_t>(countdown));
        if (countdown == 0) {
            countdown = 25;
        }
        retarget = static_cast<uint8_t>(retarget - 1);
        if (static_cast<int8_t>(retarget) <= 0) {
            const int32_t d1 = distance(here, position(shape_of(players[0])));
            const int32_t d2 = distance(here, position(shape_of(players[1])));
            // A distance tie picks players[1].
            target = d1 < d2 ? players[0] : players[1];
            retarget = 10;
        }
    }
};

class Scenario : public CreatureTest {};

TEST_F(Scenario, ThreeHundredFramesAgreeWithTheReferenceStepper) {
    ScriptAssembler s;
    // The script loops from mark A: speed 3, state 2002 with a 255 countdown, wait 10, then a 50
    // percent chance of b. Branch b sets state 2005 with a 25 countdown, waits 7, and returns to
    // A.
    s.label("a").op(op::kMarkA).op(op::kSpeed, {3}).op(op::kMoveState, {2002, 0}).op(op::kWaitFrames, {10});
    s.op(op::kChance, {50, "b"}).op(op::kBackToA);
    s.label("b").op(op::kMoveState, {2005, 1}).op(op::kWaitFrames, {7}).op(op::kBackToA);
    const uint32_t start = s.put(rdram);
    set_point(kSideOffset, 3, 4, 1);

    const Body p1 = world->player(0, 300 << 10, 0, 0);
    const Body p2 = world->player(1, -(300 << 10), 100 << 10, 0);
    CreatureSpec spec;
    spec.script = start;
    const Body c = world->creature(spec);
    // Every record field set here is mirrored in ref below: side 40, goal height 2, retarget 1,
    // target p1, and the generator seeds.
    MEM_H(c.creature + cr::kSideDistance) = 40;
    MEM_W(c.creature + cr::kGoalHeight) = 2;
    MEM_BU(c.creature + cr::kMoveAnim) = 6;
    MEM_BU(c.creature + cr::kRetarget) = 1;
    MEM_WU(c.creature + cr::kTarget) = p1.object;
    // Animation 8 is within 7 to 10, so frames that make no progress count toward stuck.
    MEM_BU(c.model + obj::anim::kCurrent) = 8;
    MEM_BU(c.model + obj::anim::kPrevious) = 8;
    MEM_H(p1.shape + sh::kCentre) = 30;
    seed(12341234, 13123123);

    // The 20 stands for the creature's own radius in the reference's attack distance.
    Reference ref{rdram, &ctx, {p1.object, p2.object}, c.shape, 20};
    // The goal, base and previous position are copied from the record, so both steppers start from
    // the same state.
    ref.goal = point(c.creature + cr::kGoal);
    ref.base = point(c.creature + cr::k0x18);
    ref.prev = point(c.creature + cr::kPrevPos);
    ref.target = p1.object;
    ref.pointer = start;
    ref.mark_a = start;
    ref.goal_height = 2;
    ref.side = 40;
    ref.side_offset = {3, 4, 1};
    ref.seed_a = 12341234;
    ref.seed_b = 13123123;

    std::set<int32_t> states;
    std::set<uint32_t> targets;
    int trail_writes = 0;
    for (int frame = 0; frame < 300; frame++) {
        // The players wander; the second turns on the spot.
        set_point(p1.shape, static_cast<int32_t>((300 + 200 * std::sin(frame / 23.0)) * 1024),
                  static_cast<int32_t>(250 * std::cos(frame / 31.0) * 1024), 0);
        set_point(p2.shape, static_cast<int32_t>((-300 + 5 * frame) * 1024), 100 << 10, 0);
        MEM_H(p1.instance + obj::pose::kHeading) = static_cast<int16_t>((frame * 37) & 4095);
        MEM_H(p2.instance + obj::pose::kHeading) = static_cast<int16_t>((frame * 91) & 4095);
        // Both move states are forced to 2001 together, and the check further down asserts that
        // 2009 never comes back after this.
        if (frame == 200) {
            // The common update takes a retracing creature back into state 2001.
            MEM_H(c.creature + cr::kMoveState) = 2001;
            ref.state = 2001;
        }

        // A trail write is counted by any change in the record's write index across the real step.
        const uint8_t trail_before = b(c.creature + cr::kTrailWrite);
        call(func_80043A78, {c.object, c.shape, c.model, c.creature});
        ref.follow(c.object, c.shape, c.model);
        trail_writes += b(c.creature + cr::kTrailWrite) != trail_before;

        SCOPED_TRACE("frame " + std::to_string(frame));
        bool same = true;
        // A mismatch is noted without stopping, so every differing field of the frame is reported.
        // The loop then breaks, so that later frames do not repeat the same divergence.
        auto expect = [&](auto real, auto expected, const char* what) {
            if (real != expected) {
                ADD_FAILURE() << what;
                same = false;
            }
        };
        expect(h(c.creature + cr::kMoveState), ref.state, "move state");
        expect(point(c.creature + cr::kGoal), ref.goal, "goal");
        expect(point(c.creature + cr::k0x18), ref.base, "base");
        expect(point(c.creature + cr::kPrevBase), ref.prev_base, "previous base");
        expect(h(c.creature + cr::kStuck), ref.stuck, "stuck counter");
        expect(w(c.creature + cr::kTarget), ref.target, "target");
        expect(b(c.creature + cr::kTrailWrite), static_cast<uint32_t>(ref.trail_write), "trail write index");
        expect(MEM_B(c.creature + cr::kTrailRead), ref.trail_read, "trail read index");
        expect(b(c.creature + cr::kTrailFrames), static_cast<uint32_t>(ref.trail_frames), "trail frames");
        for (int i = 0; i < 10; i++) {
            expect(point(c.creature + cr::kTrail + 12 * i), ref.trail[i], "trail point");
        }
        expect(b(c.creature + cr::kMoveCountdown), static_cast<uint32_t>(ref.countdown), "move countdown");
        expect(w(c.creature + cr::kScript), ref.pointer, "script pointer");
        expect(h(c.creature + cr::kWaitCounter), ref.wait, "wait counter");
        expect(sw(c.creature + cr::kSpeed), ref.speed, "speed");
        expect(h(c.creature + cr::kAttackDistance), ref.attack_distance, "attack distance");
        expect(w(0x8009E170), ref.seed_a, "generator");
        if (!same) {
            break;
        }
        states.insert(ref.state);
        if (frame >= 200) {
            EXPECT_NE(ref.state, 2009) << "the script leads on from state 2001";
        }
        targets.insert(ref.target);

        // The creature walks up to 6 units a frame towards its goal, except while it is
        // blocked (frames 120 to 140).
        const Point here = point(c.shape);
        int32_t step_x = 0, step_y = 0;
        if (frame < 120 || frame > 140) {
            const double dx = ref.goal[0] - here[0], dy = ref.goal[1] - here[1];
            const double length = std::hypot(dx, dy);
            // The step is capped at 6 units (6 * 1024); for example, a goal 2 units away is
            // reached in one step.
            const double step = std::min(length, 6.0 * 1024);
            if (length > 0) {
                step_x = static_cast<int32_t>(dx * step / length);
                step_y = static_cast<int32_t>(dy * step / length);
            }
        }
        set_point(c.shape, here[0] + step_x, here[1] + step_y, here[2]);
        set_point(c.shape + sh::kVelX, step_x, step_y, 0);
        // k0x28 holds the step length in whole units; the follow step's progress test reads it.
        MEM_W(c.shape + sh::k0x28) = static_cast<int32_t>(std::hypot(step_x, step_y)) >> 10;
        // It shows its walk while it walks or pushes against the block, and stands at its goal.
        const bool blocked = frame >= 119 && frame < 140;
        // From frame 119 the creature shows walk animation 8 without moving, so the no-progress
        // frames pile up stuck and lead to state 2009. Otherwise it shows 8 while moving and 3
        // when standing.
        MEM_BU(c.model + obj::anim::kCurrent) = blocked || MEM_W(c.shape + sh::k0x28) != 0 ? 8 : 3;
    }
    // The run went through the states it was built to reach.
    EXPECT_TRUE(states.contains(2002));
    EXPECT_TRUE(states.contains(2005));
    EXPECT_TRUE(states.contains(2009));
    EXPECT_EQ(targets.size(), 2u);
    // At least three trail points were written across the run.
    EXPECT_GE(trail_writes, 3);
}

} // namespace scenario_test
