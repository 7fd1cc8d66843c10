// Weather: reset, the update's passes and spawns, the flash counter and sound, and the
// streaks written for the followed object and for the reference quad.
#include <game/weather/functions.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>
#include <test_support/registration.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace weather_test {

namespace {

using namespace game::weather;
using test_support::FakeFunction;

// Sets up memory for the weather routines: a sine table, pointer words leading to scratch records,
// and fakes for every outside routine that record their calls or give set answers.
class Weather : public test_support::GameMemoryTest {
protected:
    static constexpr uint32_t kViewer = 0x80500000;
    static constexpr uint32_t kPlayerData = 0x80500100;
    static constexpr uint32_t kFollowed = 0x80500200;
    static constexpr uint32_t kQuad = 0x80500300;
    static constexpr uint32_t kVertices = 0x80510000;
    static constexpr uint32_t kList = 0x80520000;

    // One outside call: its address, a0, and a1, which is zero for routines that take no second
    // argument.
    struct Call {
        uint32_t addr, a0, a1;
        bool operator==(const Call&) const = default;
    };

    void SetUp() override {
        GameMemoryTest::SetUp();
        register_functions();
        // The sine table is 16384·sin over 4096 entries per turn, so entry 1024 is 16384 and entry
        // 512 is 11585.
        for (uint32_t k = 0; k < 4096; k++) {
            vantor::mem_h(rdram, kSineTable + 2 * k) =
                int16_t(std::lround(16384.0 * std::sin(2.0 * std::numbers::pi * k / 4096.0)));
        }
        // 180/π, so a heading in degrees turns into radians.
        vantor::mem_write_f64(rdram, kDegreesPerRadian, 180.0 / std::numbers::pi);
        w(kPlayers) = 1;
        w(kViewerWord) = kViewer;
        w(kPlayerDataWord) = kPlayerData;
        w(kFollowedWord) = kFollowed;
        w(kQuadWord) = kQuad;
        w(kVertexCursor) = kVertices;
        w(kListCursor) = kList;
        for (uint32_t addr : {0x8002389Cu, 0x800239CCu, 0x80023E24u, 0x80023924u, 0x800238E0u, 0x80023858u, 0x80023968u,
                              0x800244ACu, 0x8005D978u}) {
            fakes.push_back(std::make_unique<FakeFunction>(addr, [this, addr](uint8_t*, MipsContext* c) {
                // a1 is an argument only of the render-mode setter and the sound.
                const bool two = addr == 0x80023968u || addr == 0x8005D978u;
                calls.push_back({addr, game::reg32(c, 4), two ? game::reg32(c, 5) : 0});
            }));
        }
        // Even calls return angle and odd calls radius, matching the update's two draws per spawn;
        // after the masks these stay 1024 and 1000.
        fakes.push_back(std::make_unique<FakeFunction>(0x8005D3B0, [this](uint8_t*, MipsContext* c) {
            game::set_reg32(c, 2, randoms++ % 2 == 0 ? angle : radius);
        }));
        // Records each bound and answers below_answer for every bound.
        fakes.push_back(std::make_unique<FakeFunction>(0x8005D3E8, [this](uint8_t*, MipsContext* c) {
            below.push_back(game::reg32(c, 4));
            game::set_reg32(c, 2, below_answer);
        }));
        // Writes the byte in a1 to the a2 bytes starting at a0.
        fakes.push_back(std::make_unique<FakeFunction>(0x80009848, [](uint8_t* mem, MipsContext* c) {
            for (uint32_t i = 0; i < game::reg32(c, 6); i++) {
                vantor::mem_bu(mem, game::reg32(c, 4) + i) = uint8_t(game::reg32(c, 5));
            }
        }));
        fakes.push_back(std::make_unique<FakeFunction>(
            0x80035CF0, [](uint8_t*, MipsContext* c) { game::set_freg(c, 0, std::sin(game::freg(c, 12))); }));
        fakes.push_back(std::make_unique<FakeFunction>(
            0x80033D10, [](uint8_t*, MipsContext* c) { game::set_freg(c, 0, std::cos(game::freg(c, 12))); }));
    }

    uint32_t& w(uint32_t addr) { return vantor::mem_wu(rdram, addr); }
    int32_t& sw(uint32_t addr) { return vantor::mem_w(rdram, addr); }
    int16_t& h(uint32_t addr) { return vantor::mem_h(rdram, addr); }
    uint8_t& b(uint32_t addr) { return vantor::mem_bu(rdram, addr); }
    float& f(uint32_t addr) { return vantor::mem_f32(rdram, addr); }
    // Component c (0 x, 1 y, 2 z) of particle k.
    float px(uint32_t k, uint32_t c) { return f(kParticles + 12 * k + 4 * c); }

    // Writes the weather record; the fields left out are zero.
    void record(int8_t type, int16_t n, uint16_t d, uint16_t a = 0, uint16_t s = 0, uint16_t u = 0, uint16_t c = 0) {
        b(kType) = uint8_t(type);
        h(kCount) = n;
        h(kSpawn) = int16_t(d);
        h(kAngle) = int16_t(a);
        h(kSpeed) = int16_t(s);
        h(kLength) = int16_t(u);
        h(kChance) = int16_t(c);
    }
    int8_t flash() { return int8_t(b(kFlash)); }
    std::vector<uint32_t> sounds() {
        std::vector<uint32_t> out;
        for (const Call& c : calls) {
            if (c.addr == 0x8005D978) out.push_back(c.a0);
        }
        return out;
    }
    // The count from the first triangle call, or -1 when there was none.
    int triangles() {
        for (const Call& c : calls) {
            if (c.addr == 0x800244AC) return int(c.a0);
        }
        return -1;
    }
    struct Vtx {
        int16_t x, y, z;
        uint8_t r, g, bl, a;
        bool operator==(const Vtx&) const = default;
    };
    // Reads the 16-byte vertex i, leaving out bytes +6 to +11.
    Vtx vertex(uint32_t i) {
        const uint32_t v = kVertices + 16 * i;
        return {h(v), h(v + 2), h(v + 4), b(v + 12), b(v + 13), b(v + 14), b(v + 15)};
    }

    std::vector<std::unique_ptr<FakeFunction>> fakes;
    std::vector<Call> calls;
    std::vector<uint32_t> below;
    uint32_t below_answer = 0;
    uint32_t angle = 1024, radius = 1000;
    int randoms = 0;
};

TEST_F(Weather, EveryFunctionIsRegistered) {
    test_support::expect_all_resolve(functions());
    test_support::expect_every_definition_listed(functions(), "game/weather");
}

// 6140 is the last word of the 6144-byte particle block.
TEST_F(Weather, ResetClearsParticlesAndState) {
    f(kParticles + 6140) = 3.0f;
    w(kLap) = 7;
    w(kSpawnIndex) = 9;
    b(kFlash) = 2;
    call(func_80000FFC);
    EXPECT_EQ(w(kParticles + 6140), 0u);
    EXPECT_EQ(w(kLap), 0u);
    EXPECT_EQ(w(kSpawnIndex), 0u);
    EXPECT_EQ(flash(), -1);
}

TEST_F(Weather, UpdateNeedsATypeOnePlayerAndASpawnCount) {
    const struct {
        int8_t type;
        uint32_t players;
        uint16_t d;
    } cases[] = {{0, 1, 10}, {1, 2, 10}, {1, 1, 0}, {2, 1, 0}};
    for (const auto& c : cases) {
        record(c.type, 100, c.d, 0, 12288);
        w(kPlayers) = c.players;
        call(func_80001040);
        EXPECT_EQ(randoms, 0) << int(c.type) << " " << c.players << " " << c.d;
        EXPECT_EQ(w(kLap), 0u);
    }
}

TEST_F(Weather, FirstUpdateFillsTheRingThenOnePassEach) {
    // Wind at 45 degrees: both steps 11585 x 1228 / 12288 = 1157.
    record(1, 100, 10, 512, 1228);
    call(func_80000FFC);
    call(func_80001040);
    EXPECT_EQ(randoms, 200) << "ten passes of ten spawns, two numbers each";
    EXPECT_EQ(w(kLap), 1u);
    // Ten passes of ten spawns fill slots 1 to 99 and then slot 0, which wraps the index and ends
    // the loop.
    EXPECT_EQ(w(kSpawnIndex), 0u) << "the last slot of the first lap is 0";
    // Slot 1 was spawned first (angle 1024, radius 1000: X = 1000, Y = 0) and moved by the
    // nine passes after; slot 0 was spawned last, as the tenth of its batch.
    EXPECT_EQ(px(1, 0), 1000.0f - 1157.0f * 10 + 9 * 1157.0f);
    // The cosine at angle 1024 is table entry 2048, which is 0, so y is 0.
    EXPECT_EQ(px(1, 1), 0.0f);
    EXPECT_EQ(px(1, 2), 0.0f - 1157.0f * 10 + 9 * 1157.0f);
    EXPECT_EQ(px(0, 0), 1000.0f - 1157.0f * 10);
    EXPECT_EQ(px(0, 2), 32.0f * 9 - 1157.0f * 10);
    // With the lap already counted, a call runs one pass: index 0 to 10 and 20 random numbers.
    call(func_80001040);
    EXPECT_EQ(randoms, 220) << "one pass";
    EXPECT_EQ(w(kSpawnIndex), 10u);
    EXPECT_EQ(w(kLap), 1u);
}

TEST_F(Weather, FlashCountsDownThenMayStartAgain) {
    // n = 0, so the flash is the only thing being watched; chance 5 with answer 0 starts a flash
    // whenever the counter is -1.
    record(1, 0, 10, 0, 0, 0, 5);
    call(func_80000FFC);
    below_answer = 0;
    std::vector<int> counter;
    for (int frame = 0; frame < 7; frame++) {
        call(func_8000134C);
        counter.push_back(flash());
    }
    // After a reset the counter starts at -1, so frame 0 starts a flash; frame 5 reaches -1 and
    // frame 6 starts the next.
    EXPECT_EQ(counter, (std::vector<int>{4, 3, 2, 1, 0, -1, 4}));
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{314, 314}));
    // Each start asks for a number below 5, then one below 3 to pick the sound.
    EXPECT_EQ(below, (std::vector<uint32_t>{5, 3, 5, 3}));
    for (const Call& c : calls) {
        if (c.addr == 0x8005D978) {
            EXPECT_EQ(c.a1, kFollowed);
        }
    }
}

TEST_F(Weather, FlashNeedsTypeOneChanceAndClearBytes) {
    const struct {
        int8_t type;
        uint16_t chance;
        uint32_t answer;
        uint8_t block, pause;
    } blocked[] = {{2, 5, 0, 0, 0}, {1, 0, 0, 0, 0}, {1, 5, 1, 0, 0}, {1, 5, 0, 1, 0}, {1, 5, 0, 0, 1}};
    for (const auto& c : blocked) {
        record(c.type, 0, 10, 0, 0, 0, c.chance);
        b(kFlash) = 0xFF;
        below_answer = c.answer;
        b(kFlashBlock) = c.block;
        b(kPause) = c.pause;
        call(func_8000134C);
        EXPECT_EQ(flash(), -1) << int(c.type) << " " << c.chance << " " << c.answer;
    }
    EXPECT_TRUE(sounds().empty());
    // The third sound for an answer of 2.
    record(1, 0, 10, 0, 0, 0, 5);
    b(kFlashBlock) = 0;
    b(kPause) = 0;
    // This fake answers 0 to the chance bound of 5 and 2 to the bound of 3, so the sound is 314 +
    // 2.
    fakes.push_back(std::make_unique<FakeFunction>(
        0x8005D3E8, [](uint8_t*, MipsContext* c) { game::set_reg32(c, 2, game::reg32(c, 4) == 3 ? 2 : 0); }));
    call(func_8000134C);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{316}));
}

TEST_F(Weather, NoWeatherOnlyCountsTheFlashDown) {
    for (uint16_t d : {uint16_t(10), uint16_t(0)}) {
        // Type 0 with d = 10, then type 1 with d = 0, which counts as type 0.
        record(d == 0 ? 1 : 0, 10, d, 0, 0, 0, 5);
        b(kFlash) = 2;
        calls.clear();
        call(func_8000134C);
        EXPECT_EQ(flash(), 1);
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(w(kListCursor), kList) << "no command";
    }
    // With two players the routine returns before the countdown, so the flash stays at 1.
    w(kPlayers) = 2;
    record(1, 10, 10);
    call(func_8000134C);
    EXPECT_EQ(flash(), 1) << "nothing with two players";
}

TEST_F(Weather, StreakAroundTheFollowedObjectTruncatesTowardZero) {
    record(1, 1, 10, 0, 0, 1); // streak: sdx 0, sdz 16384 x 1 / 8192 = 2
    b(kFlash) = 3;
    f(kPlayerData + 0x88) = -90.0f; // sideways angle 0: hs 0, hc 5
    sw(kFollowed + 0) = 10 * 1024;
    sw(kFollowed + 4) = 20 * 1024;
    sw(kFollowed + 0x34) = 30 * 1024;
    sw(kFollowed + 0x38) = 50 * 1024;
    // The particle lands at 10 - 12.7 = -2.7, 20 + 0.5 and 30 - 1, since the byte at +0x5B is zero
    // and the height comes from +0x34.
    f(kParticles + 0) = -12.7f;
    f(kParticles + 4) = 0.5f;
    f(kParticles + 8) = 1.0f;
    call(func_8000134C);
    EXPECT_EQ(w(kList), 0xD9C0F9FBu);
    EXPECT_EQ(w(kList + 4), 0u);
    EXPECT_EQ(w(kList + 8), 0xD9FFFFFFu);
    EXPECT_EQ(w(kList + 12), 0x00200005u);
    EXPECT_EQ(w(kListCursor), kList + 16);
    // The flash was counting down, so no sound call comes between the state setters and the
    // triangle call.
    EXPECT_EQ(calls, (std::vector<Call>{{0x8002389C, 0, 0},
                                        {0x800239CC, 9, 0},
                                        {0x80023E24, 0x8000, 0},
                                        {0x80023924, 0, 0},
                                        {0x800238E0, 0, 0},
                                        {0x80023858, 0x80000, 0},
                                        {0x80023968, 0x404A50, 0x104A50},
                                        {0x800244AC, 1, 0}}));
    EXPECT_EQ(vertex(0), (Vtx{-2, 20, 29, 16, 16, 32, 0})) << "-2.7 truncates to -2";
    // The base corners are y ± 5 from 20.5 and z - 2 from 29, each truncated: 25, 15 and 27.
    EXPECT_EQ(vertex(1), (Vtx{-2, 25, 27, 192, 192, 255, 128}));
    EXPECT_EQ(vertex(2), (Vtx{-2, 15, 27, 192, 192, 255, 128}));
    EXPECT_EQ(w(kVertexCursor), kVertices + 48);
    // The byte at +0x5B selects the other height word.
    b(kFollowed + 0x5B) = 1;
    w(kVertexCursor) = kVertices;
    call(func_8000134C);
    EXPECT_EQ(vertex(0).z, 49);
}

TEST_F(Weather, QuadWeatherLeavesOutParticlesNearerThanItsCentre) {
    // Chance 0, so no flash, and three particles against the quad.
    record(2, 3, 10);
    f(kPlayerData + 0x88) = -90.0f;
    const int32_t points[4][3] = {{0, 0, 5}, {10, 0, 3}, {0, 10, 7}, {10, 10, 9}};
    for (uint32_t i = 0; i < 4; i++) {
        for (uint32_t c = 0; c < 3; c++) sw(kQuad + 8 + 12 * i + 4 * c) = points[i][c];
    }
    // Centre (5, 5) at squared distance 50 from the viewer at the origin.
    const float rel[3][2] = {{0, 0}, {-1, -1}, {1, 0}};
    // Against the centre (5, 5): (5, 5) is at distance 50 and drawn, (4, 4) is at 32 and left out,
    // (6, 5) is at 61 and drawn.
    for (uint32_t k = 0; k < 3; k++) {
        f(kParticles + 12 * k) = rel[k][0];
        f(kParticles + 12 * k + 4) = rel[k][1];
        f(kParticles + 12 * k + 8) = 1.0f;
    }
    call(func_8000134C);
    EXPECT_EQ(triangles(), 2) << "an equal distance is drawn, a nearer one is not";
    EXPECT_EQ(vertex(0), (Vtx{5, 5, 2, 16, 16, 32, 0})) << "the quad's lowest z less the particle's";
    // Vertex 3 is the tip of the second particle drawn, at x 5 + 1.
    EXPECT_EQ(vertex(3).x, 6);
}

TEST_F(Weather, SquaredHorizontalDistance) {
    game::set_freg(&ctx, 12, 1.0f);
    game::set_freg(&ctx, 14, 2.0f);
    game::set_reg32(&ctx, 6, game::float_to_bits(4.0f));
    game::set_reg32(&ctx, 7, game::float_to_bits(6.0f));
    func_8000C458(rdram, &ctx);
    // (1 - 4)² + (2 - 6)² = 9 + 16.
    EXPECT_EQ(game::freg(&ctx, 0), 25.0f);
}

} // namespace

} // namespace weather_test
