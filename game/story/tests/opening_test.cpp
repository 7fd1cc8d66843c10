// The opening pictures' sequence, with and without START, the render state and picture
// draws of each frame, and the title start values.
#include <game/story/functions.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <memory>
#include <vector>

namespace opening_test {

namespace {

using namespace game::story;
using test_support::FakeFunction;

// Same word as the list cursor in scene_view.cpp. SetUp points it at kList so that list output
// lands at a known address.
constexpr uint32_t kCursor = 0x801D06C0;
constexpr uint32_t kList = 0x80500000;

// One recorded call: the address and a0–a2. The defaulted == lets whole calls be compared in
// EXPECT_EQ.
struct Call {
    uint32_t addr, a0, a1, a2;
    bool operator==(const Call&) const = default;
};

class Opening : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::story::register_functions();
        // Nine functions reached from the opening frame only record their first three arguments.
        // Among them, 0x80059348 is the title start function checked below, and 0x8000C480 takes
        // the picture number in a2.
        for (uint32_t addr : {0x80023E68u, 0x8002389Cu, 0x80021364u, 0x80023924u, 0x80023968u, 0x800239CCu, 0x8000C480u,
                              0x80059348u, 0x8002D87Cu}) {
            fakes.push_back(std::make_unique<FakeFunction>(addr, [this, addr](uint8_t*, MipsContext* c) {
                calls.push_back({addr, game::reg32(c, 4), game::reg32(c, 5), game::reg32(c, 6)});
            }));
        }
        // The phase starts at -3, which the first test shows counting up to 0 over three frames
        // that draw nothing.
        vantor::mem_wu(rdram, kCursor) = kList;
        set(kOpeningPhase, static_cast<uint32_t>(-3));
    }
    uint32_t w(uint32_t addr) { return vantor::mem_wu(rdram, addr); }
    void set(uint32_t addr, uint32_t v) { vantor::mem_wu(rdram, addr) = v; }
    int32_t phase() { return static_cast<int32_t>(w(kOpeningPhase)); }
    // Picture numbers in call order, taken from a2 of each 0x8000C480 call.
    std::vector<uint32_t> pictures() {
        std::vector<uint32_t> out;
        for (const Call& c : calls) {
            if (c.addr == 0x8000C480) out.push_back(c.a2);
        }
        return out;
    }
    // Draws frames until the phase changes; returns how many.
    int frames_in_phase() {
        const int32_t start = phase();
        int n = 0;
        // The 1000-frame cap keeps a phase that never changes from hanging the test; a result of
        // 1000 means the phase stuck.
        while (phase() == start && n < 1000) {
            call(func_80006CF0);
            n++;
        }
        return n;
    }

    std::vector<std::unique_ptr<FakeFunction>> fakes;
    std::vector<Call> calls;
};

// The fade values are set beforehand so the test can show that the three lead-in frames clear
// them, write no list entries, and leave phase 0 with a 60-frame timer.
TEST_F(Opening, FirstThreeFramesDrawNothingAndClearTheFade) {
    vantor::mem_bu(rdram, kFadeDirection) = 0xFF;
    vantor::mem_hu(rdram, kFadeLevel) = 200;
    for (int i = 0; i < 3; i++) call(func_80006CF0);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(w(kCursor), kList);
    EXPECT_EQ(vantor::mem_bu(rdram, kFadeDirection), 0);
    EXPECT_EQ(vantor::mem_hu(rdram, kFadeLevel), 0);
    EXPECT_EQ(phase(), 0);
    EXPECT_EQ(w(kOpeningTimer), 60u);
}

// With START held, each of phases 0–2 lasts 16 frames. The title start call comes only on the
// frame after phase 3 is reached, when the phase returns to -3.
TEST_F(Opening, StartHeldShortensEachPhaseTo16Frames) {
    vantor::mem_hu(rdram, kPortButtons + 2) = kStartButton; // port 1 counts as well
    for (int i = 0; i < 3; i++) call(func_80006CF0);
    EXPECT_EQ(frames_in_phase(), 16);
    EXPECT_EQ(w(kFirstAlpha), 255u);
    EXPECT_EQ(frames_in_phase(), 16);
    EXPECT_EQ(w(kFirstAlpha), 0u) << "the first picture is gone once the second is full";
    EXPECT_EQ(frames_in_phase(), 16);
    EXPECT_EQ(w(kSecondAlpha), 0u);
    EXPECT_EQ(phase(), 3);
    EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](const Call& c) { return c.addr == 0x80059348; }));
    call(func_80006CF0);
    EXPECT_EQ(phase(), -3);
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const Call& c) { return c.addr == 0x80059348; }), 1);
}

TEST_F(Opening, WithoutStartTheTimerEndsTheHold) {
    for (int i = 0; i < 3; i++) call(func_80006CF0);
    // Phase 0 takes 61 frames, one more than the 60 its timer was given during the lead-in.
    EXPECT_EQ(frames_in_phase(), 61);
    // Phase 1's timer is set in a drawn frame, which already counts it down once.
    EXPECT_EQ(frames_in_phase(), 60);
}

// In phase 1 the frame makes the six render state calls, then draws picture 30 and then picture
// 28. It adds two 8-byte colour entries whose low byte is each picture's alpha. The first is 0xFF
// from kFirstAlpha 255; the second is 0x50 because phase 1 raised kSecondAlpha from 0x40 by 0x10
// before drawing. The timer drops from 10 to 9.
TEST_F(Opening, FrameRenderStateAndPictures) {
    set(kOpeningPhase, 1);
    set(kFirstAlpha, 255);
    set(kSecondAlpha, 0x40);
    set(kOpeningTimer, 10);
    call(func_80006CF0);
    const std::vector<uint32_t> order = {0x80023E68, 0x8002389C, 0x80021364, 0x80023924,
                                         0x80023968, 0x800239CC, 0x8000C480, 0x8000C480};
    ASSERT_EQ(calls.size(), order.size());
    for (size_t i = 0; i < order.size(); i++) EXPECT_EQ(calls[i].addr, order[i]) << i;
    EXPECT_EQ(calls[1].a0, 0u);
    EXPECT_EQ(calls[3].a0, 0u);
    EXPECT_EQ(calls[4].a0, 0x004049D8u);
    EXPECT_EQ(calls[4].a1, 0x001049D8u);
    EXPECT_EQ(calls[5].a0, 2u);
    EXPECT_EQ(calls[6], (Call{0x8000C480, 0, 0, 30}));
    EXPECT_EQ(calls[7], (Call{0x8000C480, 0, 0, 28}));
    EXPECT_EQ(w(kList), 0xFA000000u);
    EXPECT_EQ(w(kList + 4), 0xFFFFFFFFu);
    EXPECT_EQ(w(kList + 8), 0xFA000000u);
    EXPECT_EQ(w(kList + 12), 0xFFFFFF50u);
    EXPECT_EQ(w(kOpeningTimer), 9u);

    // Reaching full alpha clears the first picture in the same frame.
    calls.clear();
    set(kSecondAlpha, 0x1F0);
    call(func_80006CF0);
    EXPECT_EQ(w(kSecondAlpha), 255u);
    EXPECT_EQ(pictures(), (std::vector<uint32_t>{28}));
    EXPECT_EQ(w(kList + 16 + 4), 0xFFFFFF00u);

    calls.clear();
    set(kOpeningPhase, 7); // unknown phase: drawn, unchanged
    set(kFirstAlpha, 0);
    set(kSecondAlpha, 0x180);
    call(func_80006CF0);
    EXPECT_EQ(phase(), 7);
    EXPECT_EQ(pictures(), (std::vector<uint32_t>{28}));
    EXPECT_EQ(w(kList + 32 + 4), 0xFFFFFF00u);
    EXPECT_EQ(w(kList + 40 + 4), 0xFFFFFF80u);
}

TEST_F(Opening, TitleStartValues) {
    // Dropping the fakes and registering again means no call made by func_80059348 is intercepted.
    fakes.clear();
    game::story::register_functions();
    // The 0xFF fill makes a store wider than intended visible, as the check on 0x801D5D21 shows.
    for (uint32_t a = 0x801D5D20; a < 0x801D5D40; a += 4) set(a, 0xFFFFFFFF);
    set(0x800A1A70, 2);
    call(func_80059348);
    struct Value {
        uint32_t addr, width, value;
    };
    const Value values[] = {
        {0x801D3098, 4, 0xFFFF8800}, {0x800A3450, 1, 22}, {0x801D3180, 1, 26}, {0x801D5D20, 1, 34},
        {0x801D5D28, 2, 255},        {0x802087D0, 4, 0},  {0x80082340, 4, 0},  {0x8012AAD0, 1, 0},
        {0x801D5CD8, 1, 0},          {0x801D31AD, 1, 0},  {0x800A3474, 1, 0},  {0x800A3478, 4, 0},
        {0x801D5D30, 1, 255},        {0x801D306C, 2, 90}, {0x801D2171, 1, 0},  {0x801D536C, 1, 255},
        {0x801D30A0, 1, 0},          {0x801D2C7C, 2, 0},  {0x800A1A70, 4, 0},
    };
    for (const Value& v : values) {
        // Reads each expectation at its own width, so halfword and byte values are compared
        // without their neighbours.
        const uint32_t got = v.width == 4   ? w(v.addr)
                             : v.width == 2 ? vantor::mem_hu(rdram, v.addr)
                                            : vantor::mem_bu(rdram, v.addr);
        EXPECT_EQ(got, v.value) << std::hex << v.addr;
    }
    EXPECT_EQ(vantor::mem_bu(rdram, 0x801D5D21), 0xFF) << "byte stores leave their neighbours";
}

TEST_F(Opening, SmallEntries) {
    // func_80003F70 calls none of the faked functions. func_80003F78, given 0x302, calls
    // 0x8002D87C with a0 = 2.
    call(func_80003F70);
    call(func_80003F78, {0x302});
    EXPECT_EQ(calls, (std::vector<Call>{{0x8002D87C, 2, 0, 0}}));
}

} // namespace

} // namespace opening_test
