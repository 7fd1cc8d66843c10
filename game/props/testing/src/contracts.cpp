/*
 * Runs each routine through its entry in the function table and checks the memory it leaves with
 * GoogleTest. Every case first writes every field it later reads, so the cases do not depend on
 * one another. Created objects and played sounds are counted through the caller's functions, which
 * are read before and after the calls. The bolt check copies the random generator's two words and
 * steps the copy itself, so it can predict each jitter and the number of draws.
 */
#include <game/props/testing/contracts.h>

#include <game/kit.h>
#include <game/logic/objects.h>

#include <test_support/game_memory.h>

#include <vantor/memory.h>
#include <vantor/sections.h>

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace game::props::testing {

using namespace mips_reg;

namespace {

constexpr uint32_t kHit = 0x80051030, kBurst = 0x80051404, kBurstUpTo16 = 0x80051538, kBolt = 0x8004FAC8;
// Health and lives are signed halfwords and the setting is a byte; reset writes all three before
// every case.
constexpr uint32_t kHealth = 0x801D2A84, kLives = 0x801D2A86, kSetting = 0x801D534F;

// The first generator's step on copies of its words.
struct Generator {
    // Copies, so stepping the generator here leaves the routine's own words as they are.
    uint32_t a, b;
    // Built before a call, it yields the values the routine is about to draw; built after, its `a`
    // shows how far the routine stepped.
    explicit Generator(uint8_t* rdram) : a(vantor::mem_wu(rdram, 0x8009E170)), b(vantor::mem_wu(rdram, 0x8009E174)) {}
    uint32_t next() {
        a += b;
        // Adding 0xFFFFFFFF wraps to subtracting 1, so b gains a - 1 when a's top bit is set and a
        // otherwise.
        b += a + (static_cast<int32_t>(a) < 0 ? 0xFFFFFFFFu : 0u);
        // The draw is the top half of a, from 0 to 65535.
        return a >> 16;
    }
};

// The words become the first field of CallArgs with the other four empty; moving them avoids a
// second copy.
void call_words(uint8_t* rdram, MipsContext& ctx, uint32_t addr, std::vector<uint32_t> words) {
    MipsFunction* f = get_function(addr);
    test_support::call_function(rdram, ctx, f, test_support::CallArgs{std::move(words), {}, {}, {}, {}});
}

} // namespace

void player_hit_contract(uint8_t* rdram, MipsContext& ctx, uint32_t player, const std::function<size_t()>& spilled) {
    const uint32_t shape = MEM_WU(player + obj::kShape), model = MEM_WU(player + obj::kAnim);
    const uint32_t record = MEM_WU(player + obj::kPlayer);
    // ASSERT ends the check at once, because every case below assumes a one-player game with this
    // player.
    ASSERT_EQ(MEM_WU(obj::kPlayer1), player);
    ASSERT_EQ(MEM_WU(obj::kPlayer2), 0u);
    // Health and lives as given, animation 2 both current and requested, flags 0x40 and no
    // recovery time.
    auto reset = [&](int16_t health, int16_t lives) {
        MEM_H(kHealth) = health;
        MEM_H(kLives) = lives;
        MEM_BU(kSetting) = 0;
        MEM_BU(model + obj::anim::kCurrent) = 2;
        MEM_BU(model + obj::anim::kRequested) = 2;
        MEM_BU(shape + obj::shape::k0x5B) = 0;
        MEM_WU(player + obj::kFlags) = 0x40;
        MEM_WU(player + obj::kFlags2) = 0;
        MEM_H(record + obj::player::kRecovery) = 0;
    };

    // Health 0: nothing, not even for a fatal hit.
    reset(0, 3);
    // This count also serves the second case, because the first one spills nothing.
    size_t before = spilled();
    call_words(rdram, ctx, kHit, {0xFFFFFFFFu, player});
    EXPECT_EQ(MEM_H(kLives), 3);
    EXPECT_EQ(MEM_WU(player + obj::kFlags), 0x40u);
    EXPECT_EQ(spilled(), before);

    // Damage 10 with b = 0: 6 objects spilled, health down by 10, the player untargetable.
    reset(50, 3);
    // Damage 10 from health 50 leaves 40, and the player gets a recovery time of 90.
    call_words(rdram, ctx, kHit, {10, player});
    EXPECT_EQ(MEM_H(kHealth), 40);
    EXPECT_EQ(MEM_H(kLives), 3);
    EXPECT_EQ(spilled(), before + 6);
    EXPECT_NE(MEM_WU(player + obj::kFlags2) & obj::flag2::kNotTargetable, 0u);
    EXPECT_EQ(MEM_H(record + obj::player::kRecovery), 90);

    // A fatal hit with health left: health kept, knocked down, a life taken, nothing spilled.
    reset(50, 3);
    before = spilled();
    // A non-zero velocity, so the check below shows that the knock-down clears it.
    MEM_W(shape + obj::shape::kVelZ) = 999;
    call_words(rdram, ctx, kHit, {0xFFFFFFFFu, player});
    EXPECT_EQ(MEM_H(kHealth), 50);
    EXPECT_EQ(MEM_H(kLives), 2);
    EXPECT_EQ(spilled(), before);
    // All three bits 0x00010000, 0x80 and 0x01 must be set; other bits may differ.
    EXPECT_EQ(MEM_WU(player + obj::kFlags) & 0x00010081u, 0x00010081u);
    EXPECT_EQ(MEM_WU(player + obj::kFlags2) & obj::flag2::kNotTargetable, 0u);
    EXPECT_EQ(MEM_H(record + obj::player::kRecovery), 0);
    EXPECT_EQ(MEM_W(shape + obj::shape::kVelZ), 0);
    EXPECT_EQ(MEM_BU(model + obj::anim::kCurrent), 23) << "surface 0 knocks down with 23";

    // A player going down blocks every hit.
    reset(50, 3);
    // Animation 74 stands for going down; a hit of 4 must then leave health at 50.
    MEM_BU(model + obj::anim::kCurrent) = 74;
    call_words(rdram, ctx, kHit, {4, player});
    EXPECT_EQ(MEM_H(kHealth), 50);

    // The last health: health 0, knocked down, nothing spilled.
    reset(4, 3);
    before = spilled();
    // A hit of 4 on health 4 empties it, takes a life and spills nothing.
    call_words(rdram, ctx, kHit, {4, player});
    EXPECT_EQ(MEM_H(kHealth), 0);
    EXPECT_EQ(MEM_H(kLives), 2);
    EXPECT_EQ(spilled(), before);
}

void burst_contract(uint8_t* rdram, MipsContext& ctx, uint32_t object, const std::function<size_t()>& particles) {
    ASSERT_NE(MEM_WU(object + obj::kShape), 0u);
    struct Case {
        uint32_t routine;
        int32_t count;
        size_t made;
    };
    // Each case names the routine, the count asked for and the creations expected: 12 gives 10
    // through kBurstUpTo16, 0 and -3 give none, and kBurst makes 10 of 11 and all 3 of 3.
    for (const Case c : {Case{kBurstUpTo16, 12, 10}, Case{kBurstUpTo16, 0, 0}, Case{kBurstUpTo16, -3, 0},
                         Case{kBurst, 11, 10}, Case{kBurst, 3, 3}}) {
        SCOPED_TRACE(c.count);
        const size_t before = particles();
        if (c.routine == kBurst) {
            // kBurst takes a leading 0 word and the object comes last; kBurstUpTo16 takes only the
            // object and the count.
            call_words(rdram, ctx, kBurst, {0, static_cast<uint32_t>(c.count), object});
        } else {
            call_words(rdram, ctx, kBurstUpTo16, {object, static_cast<uint32_t>(c.count)});
        }
        EXPECT_EQ(particles() - before, c.made);
    }
}

void bolt_contract(uint8_t* rdram, MipsContext& ctx, uint32_t scratch) {
    // A node is a next-pointer word followed by two three-float points, at +4 and at +0x10.
    constexpr uint32_t kNodeSize = 0x1C;
    auto chain = [&](int nodes) {
        for (int k = 0; k < nodes; k++) {
            const uint32_t node = scratch + kNodeSize * k;
            // Each node links to the one after it, and the last one links to 0.
            MEM_WU(node) = k + 1 < nodes ? node + kNodeSize : 0;
            // -1.5 marks a float the routine has not written.
            for (uint32_t f = 4; f < kNodeSize; f += 4) MEM_F32(node + f) = -1.5f;
        }
    };
    auto point = [&](int k, uint32_t which) {
        const uint32_t at = scratch + kNodeSize * k + which;
        return std::array<float, 3>{MEM_F32(at), MEM_F32(at + 4), MEM_F32(at + 8)};
    };
    auto bolt = [&](std::array<int32_t, 3> s, std::array<int32_t, 3> e, int32_t n) {
        call_words(rdram, ctx, kBolt,
                   {0, scratch, static_cast<uint32_t>(s[0]), static_cast<uint32_t>(s[1]), static_cast<uint32_t>(s[2]),
                    static_cast<uint32_t>(e[0]), static_cast<uint32_t>(e[1]), static_cast<uint32_t>(e[2]),
                    static_cast<uint32_t>(n)});
    };
    using P = std::array<float, 3>;

    // With n = 1 both points of node 0 take the end point and node 1 keeps its marks.
    chain(2);
    bolt({1, 2, 3}, {400, -500, 600}, 1);
    EXPECT_EQ(point(0, 4), (P{400, -500, 600})) << "n = 1: the end point wins";
    EXPECT_EQ(point(0, 0x10), (P{400, -500, 600}));
    EXPECT_EQ(point(1, 4), (P{-1.5f, -1.5f, -1.5f})) << "nodes beyond n are not touched";

    chain(3);
    // The generator's first word is saved before the call to show that n = 2 draws nothing.
    const uint32_t words = MEM_WU(0x8009E170);
    bolt({1, 2, 3}, {400, -500, 600}, 2);
    EXPECT_EQ(point(0, 4), (P{1, 2, 3}));
    EXPECT_EQ(point(0, 0x10), (P{1, 2, 3}));
    EXPECT_EQ(point(1, 4), (P{400, -500, 600}));
    EXPECT_EQ(MEM_WU(0x8009E170), words) << "n = 2 draws nothing";

    chain(16);
    const std::array<int32_t, 3> s{-1000, 2000, 50}, e{3000, -2000, 850};
    // Built before the call, so it replays the draws the routine takes.
    Generator g(rdram);
    bolt(s, e, 16);
    for (int i = 1; i < 15; i++) {
        SCOPED_TRACE(i);
        // The jitter range rises by 16 per node to 128 at i = 8 and falls again: i = 1 gives 16, i
        // = 9 gives 112 and i = 14 gives 32.
        const int32_t r = i <= 8 ? 16 * i : 16 * (16 - i);
        P want{};
        for (int k = 0; k < 3; k++) {
            // The step is truncated: here x (3000 + 1000) / 16 = 250, y -250 and z 50.
            const int32_t step = (e[k] - s[k]) / 16;
            // The draws go x, y, z for each node. The draw is never negative, so the jitter runs
            // from -r/2 to r/2 - 1. For i = 1, x is draw % 16 - 8 + 250 - 1000.
            want[k] = static_cast<float>(static_cast<int32_t>(g.next()) % r - (r >> 1) + i * step + s[k]);
        }
        EXPECT_EQ(point(i, 4), want);
        // The second point is the first one moved by +10 in x and y, with z unchanged.
        EXPECT_EQ(point(i, 0x10), (P{want[0] + 10.0f, want[1] + 10.0f, want[2]}));
    }
    EXPECT_EQ(point(15, 4), (P{3000, -2000, 850}));
    Generator after(rdram);
    // 14 inner nodes times 3 axes gives 42 draws; only the first word is compared.
    EXPECT_EQ(after.a, g.a) << "42 draws";
}

} // namespace game::props::testing

namespace game::props::testing {

void player_condition_contract(uint8_t* rdram, MipsContext& ctx, uint32_t player) {
    const uint32_t model = MEM_WU(player + obj::kAnim);
    struct Case {
        uint8_t animation;
        uint32_t condition;
        bool met;
    };
    for (const Case c : {Case{25, 1, true}, Case{71, 1, true}, Case{3, 1, false}, Case{11, 2, false},
                         Case{14, 2, false}, Case{15, 2, true}}) {
        // The trace joins the two numbers, so animation 25 with condition 1 shows as 2501.
        SCOPED_TRACE(c.animation * 100 + c.condition);
        MEM_BU(model + obj::anim::kCurrent) = c.animation;
        call_words(rdram, ctx, 0x8007F9A8, {player, c.condition});
        // Only whether v0 is zero or not counts.
        EXPECT_EQ(static_cast<uint32_t>(ctx.r[mips_reg::v0]) != 0, c.met);
    }
}

} // namespace game::props::testing

namespace game::props::testing {

void sixth_form_contract(uint8_t* rdram, MipsContext& ctx, uint32_t object,
                         const std::function<std::vector<uint32_t>()>& sounds) {
    const uint32_t shape = MEM_WU(object + obj::kShape);
    // Values other than the expected ones, so the checks show the routine writes radius 120 and
    // centre 0.
    MEM_H(shape + obj::shape::kRadius) = 7;
    MEM_H(shape + obj::shape::kCentre) = 9;
    MEM_BU(object + obj::kSoundCount) = 1;
    const size_t before = sounds().size();
    // 300 calls while a sound of its own plays must add no sound.
    for (int k = 0; k < 300; k++) call_words(rdram, ctx, 0x800531B0, {object, shape, 0, 0});
    EXPECT_EQ(MEM_H(shape + obj::shape::kRadius), 120);
    EXPECT_EQ(MEM_H(shape + obj::shape::kCentre), 0);
    EXPECT_EQ(sounds().size(), before) << "not while a sound of its own plays";
    MEM_BU(object + obj::kSoundCount) = 0;
    for (int k = 0; k < 1000; k++) call_words(rdram, ctx, 0x800531B0, {object, shape, 0, 0});
    const auto played = sounds();
    // At about 1 in 100, 1000 calls should play from 3 to 29 sounds; the bounds leave room for
    // chance.
    EXPECT_GT(played.size(), before + 2);
    EXPECT_LT(played.size(), before + 30);
    for (size_t k = before; k < played.size(); k++) EXPECT_EQ(played[k], 375u);
}

} // namespace game::props::testing
