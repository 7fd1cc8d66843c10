// The controller service: stick to direction bits, held and new buttons, the rumble duty
// pattern with its limit and rest, the queued requests and the controller-port scan.
#include "input_fixture.h"

#include <cctype>
#include <string>

namespace service_test {

namespace {

using namespace game::input;
using namespace input_test;

// Mirrors one 6-byte pad record, which the kReadGet fake writes.
struct Pad {
    uint16_t buttons;
    int8_t x, y;
};

class Service : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        // Every runtime entry the service may call is faked, answering 0 unless answers says
        // otherwise.
        for (uint32_t a :
             {kReceive,    kReadStart,  kQueryStart,  kQueryGet,   kEepromRead,  kEepromWrite, kInitRumble, kMotorReset,
              kDetect,     kPost,       kCreateQueue, kSetEvent,   kEepromProbe, 0x80039540u,  0x80039430u, 0x800390D0u,
              0x80038A70u, 0x80039640u, 0x80039910u,  0x80038C90u, 0x80038640u,  0x80039270u})
            fake(a);
        // Stands in for the read result: copies pads[] into the four kPads records that the step
        // then processes.
        fake(kReadGet, [this](uint8_t*, MipsContext*) {
            for (uint32_t i = 0; i < 4; i++) {
                set_h(kPads + 6 * i, pads[i].buttons);
                set_b(kPads + 6 * i + 2, static_cast<uint8_t>(pads[i].x));
                set_b(kPads + 6 * i + 3, static_cast<uint8_t>(pads[i].y));
            }
        });
        // The motor fakes set the byte to 3 when running and 2 when stopped, so rumble_step sees
        // bit 0 change.
        fake(kMotorOn, [this](uint8_t*, MipsContext* c) { set_b(kMotor + game::reg32(c, 4), 3); });
        fake(kMotorOff, [this](uint8_t*, MipsContext* c) { set_b(kMotor + game::reg32(c, 4), 2); });
        // Most tests assume the service has been started.
        set_b(kEnabled, 1);
    }
    void step() { call(func_8002DA00); }
    // The held and newly pressed halves of a port's kInput record.
    uint16_t held(uint32_t port) { return h(kInput + 8 * port); }
    uint16_t pressed(uint32_t port) { return h(kInput + 2 + 8 * port); }

    Pad pads[4]{};
};

TEST_F(Service, DisabledStepDoesNothing) {
    set_b(kEnabled, 0);
    step();
    // When disabled, not even the wait on the queue is made.
    EXPECT_TRUE(log.empty());
}

TEST_F(Service, StickThresholdsBecomeDirectionBits) {
    struct Case {
        int8_t x, y;
        uint16_t bits;
    };
    const Case cases[] = {{-30, 0, 0},  {-31, 0, kLeft}, {30, 0, 0},      {31, 0, kRight},       {0, 31, 0},
                          {0, 32, kUp}, {0, -31, 0},     {0, -32, kDown}, {-80, 80, kLeft | kUp}};
    // Only port 2 converts its stick. Each threshold pair straddles the edge: -30/30 stay clear
    // while -31/31 set X bits, and -31/31 stay clear while -32/32 set Y bits.
    set_b(kStickFlag + 2, 1);
    for (const Case& c : cases) {
        pads[2] = {0, c.x, c.y};
        pads[3] = {0, c.x, c.y}; // no flag: never a direction
        step();
        EXPECT_EQ(held(2), c.bits) << int(c.x) << "," << int(c.y);
        EXPECT_EQ(h(kPads + 12), c.bits) << "the pad record carries the bits";
        EXPECT_EQ(held(3), 0);
        // The stick halves are stored whether or not they became bits.
        EXPECT_EQ(hs(kInput + 16 + 4), c.x);
        EXPECT_EQ(hs(kInput + 16 + 6), c.y);
    }
}

TEST_F(Service, OppositeDirectionsCancel) {
    set_b(kStickFlag, 1);
    // Port 0 holds left by button while the stick gives right, and port 1 holds up and down by
    // buttons; each pair cancels, leaving only the other bit.
    pads[0] = {static_cast<uint16_t>(kLeft | 0x8000), 60, 0};
    pads[1] = {static_cast<uint16_t>(kUp | kDown), 0, 0};
    step();
    EXPECT_EQ(held(0), 0x8000);
    EXPECT_EQ(held(1), 0);
}

TEST_F(Service, ButtonIsNewlyPressedInItsFirstStepOnly) {
    pads[1] = {0x8000, 0, 0};
    step();
    EXPECT_EQ(pressed(1), 0x8000);
    pads[1] = {0xC000, 0, 0};
    step();
    EXPECT_EQ(pressed(1), 0x4000);
    EXPECT_EQ(held(1), 0xC000);
    step();
    EXPECT_EQ(pressed(1), 0);
}

// Index 0xFF is -1, so the word just before kWordTable is copied to kTableWord.
TEST_F(Service, StepWaitsForTheReadAndStartsTheNext) {
    set_b(kWordIndex, 0xFF); // -1
    set_w(kWordTable - 4, 0x1234);
    step();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log.front().addr, kReceive);
    EXPECT_EQ(log.front().a[0], kQueue);
    // The wait's third argument is 1.
    EXPECT_EQ(log.front().a[2], 1u);
    EXPECT_EQ(log[1].addr, kReadGet);
    EXPECT_EQ(log[1].a[0], kPads);
    EXPECT_EQ(log.back().addr, kReadStart);
    EXPECT_EQ(w(kTableWord), 0x1234u);
}

// Runs `steps` service steps with a rumble of `strength` on port 1 and counts motor starts.
TEST_F(Service, RumbleDutyFollowsTheStrength) {
    // Each strength runs a 100-step rumble for 100 steps and counts the steps in which motor bit 0
    // is set. 64 runs a quarter of them. 255 runs all 100, within the allowed 1 of 99, because its
    // accumulator gains only 1 per step and so stays below zero.
    for (uint32_t strength : {128u, 0u, 64u, 255u}) {
        log.clear();
        set_b(kRumbleAvailable + 1, 1);
        set_b(kMotor + 1, 2);
        // A duration of 100 ends exactly with the loop, so kRemaining is 0 afterwards.
        call(func_8002D7A4, {1, 100, strength});
        int running = 0;
        for (int i = 0; i < 100; i++) {
            step();
            running += b(kMotor + 1) & 1;
        }
        EXPECT_NEAR(running, static_cast<int>(strength * 100 / 256), 1) << strength;
        EXPECT_EQ(h(kRemaining + 2), 0);
        if (strength == 0) {
            EXPECT_TRUE(calls_to(kMotorOn).empty());
        }
        if (strength == 128) {
            EXPECT_EQ(calls_to(kMotorOn).size(), 50u) << "on and off every other step";
        }
    }
}

TEST_F(Service, RumbleEndsAfter600StepsThenRests60) {
    set_b(kRumbleAvailable, 1);
    set_b(kMotor, 2);
    call(func_8002D7A4, {0, 0xFFFF, 128});
    // A duration of 0xFFFF never runs out; the run counter does, on the 600th step.
    for (int i = 0; i < 599; i++) step();
    EXPECT_NE(h(kRemaining), 0);
    step();
    // That step stops the rumble and sets the 60-step rest.
    EXPECT_EQ(h(kRemaining), 0);
    EXPECT_EQ(h(kCoolDown), 60);
    call(func_8002D7A4, {0, 50, 128});
    EXPECT_EQ(h(kRemaining), 0) << "refused during the rest";
    // 59 steps leave one step of rest, so the request is still refused.
    for (int i = 0; i < 59; i++) step();
    call(func_8002D7A4, {0, 50, 128});
    EXPECT_EQ(h(kRemaining), 0);
    step();
    EXPECT_EQ(h(kCoolDown), 0);
    // Once the rest reaches 0, a new request is taken.
    call(func_8002D7A4, {0, 50, 128});
    EXPECT_EQ(h(kRemaining), 50);
}

TEST_F(Service, EndedRumbleResetsAStartedMotor) {
    set_b(kRumbleAvailable + 2, 1);
    // Motor byte 2 with no rumble left triggers kMotorReset for port 2.
    set_b(kMotor + 2, 2);
    step();
    ASSERT_EQ(calls_to(kMotorReset).size(), 1u);
    EXPECT_EQ(calls_to(kMotorReset)[0].a[0], 2u);
    // The reset fake leaves the byte alone; clearing it stops further resets.
    set_b(kMotor + 2, 0);
    step();
    EXPECT_EQ(calls_to(kMotorReset).size(), 1u);
}

TEST_F(Service, RumbleRequestsOnlyForRumblePortsOutOfRest) {
    set_b(kRumbleAvailable + 3, 1);
    // Port 4 is out of range and port 2 has no rumble, so neither is armed.
    call(func_8002D7A4, {4, 10, 5});
    call(func_8002D7A4, {2, 10, 5});
    EXPECT_EQ(h(kRemaining + 4), 0);
    set_h(kDuty + 6, 77);
    set_h(kContinuous + 6, 9);
    // Duration and strength are cut to 16 and 8 bits, and the accumulator and run count restart.
    call(func_8002D7A4, {3, 0x12345, 0x1FF});
    EXPECT_EQ(h(kRemaining + 6), 0x2345);
    EXPECT_EQ(b(kStrength + 3), 0xFF);
    EXPECT_EQ(h(kDuty + 6), 0);
    EXPECT_EQ(h(kContinuous + 6), 0);
    call(func_8002D87C, {3});
    EXPECT_EQ(h(kRemaining + 6), 0);
}

TEST_F(Service, EndingAllRumblesClearsOnlyRumblePorts) {
    // All four ports start busy; only ports 1 and 3 have rumble.
    for (uint32_t p = 0; p < 4; p++) {
        set_h(kRemaining + 2 * p, 5);
        set_h(kContinuous + 2 * p, 6);
        set_h(kCoolDown + 2 * p, 7);
        set_b(kMotor + p, 1);
    }
    set_b(kRumbleAvailable + 1, 1);
    set_b(kRumbleAvailable + 3, 1);
    call(func_8002D930);
    for (uint32_t p = 0; p < 4; p++) {
        const bool cleared = p == 1 || p == 3;
        EXPECT_EQ(h(kRemaining + 2 * p), cleared ? 0 : 5) << p;
        EXPECT_EQ(h(kContinuous + 2 * p), cleared ? 0 : 6) << p;
        EXPECT_EQ(h(kCoolDown + 2 * p), cleared ? 0 : 7) << p;
        // Cleared ports also get motor byte 2.
        EXPECT_EQ(b(kMotor + p), cleared ? 2 : 1) << p;
    }
}

TEST_F(Service, PlayRumbleScalesByTheSetting) {
    fake(0x8002D7A4);
    // Fake player objects; their flag words sit 4 bytes in.
    const uint32_t player = 0x80300000;
    set_w(0x801D2190, player);
    set_w(0x801D3090, player + 0x100);
    // Setting 0 turns play rumble off.
    set_b(0x801D5353, 0);
    call(func_80003EC0, {0, 30, 200});
    EXPECT_TRUE(calls_to(0x8002D7A4).empty());
    set_b(0x801D5353, 7);
    // Port 2 has no player check; setting 7 keeps 200, and the duration is cut to 0x20.
    call(func_80003EC0, {2, 0x10020, 200});
    set_b(0x801D5353, 3);
    // Setting 3 gives 200·3/7 = 85.
    call(func_80003EC0, {0, 30, 200});
    set_w(player + 0x104, 0x100000);
    call(func_80003EC0, {1, 30, 200}); // player 2 does not want rumble
    // With kPlayDisabled set, every request is blocked.
    set_w(0x800A1A70, 1);
    call(func_80003EC0, {0, 30, 200}); // demo
    const auto calls = calls_to(0x8002D7A4);
    // Only the port 2 request and the first port 0 request reach func_8002D7A4.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].a[0], 2u);
    EXPECT_EQ(calls[0].a[1], 0x20u);
    EXPECT_EQ(calls[0].a[2], 200u);
    EXPECT_EQ(calls[1].a[2], 600u / 7);
}

TEST_F(Service, RequestsCallTheirRoutineAndStoreTheResult) {
    struct Case {
        uint8_t code;
        uint32_t addr;
        std::vector<uint32_t> regs, stack;
        bool stores;
    };
    // Arguments 1 to 7 are 0x111, 0x10002, 0x103, 4, 5, 6, 7.
    const Case cases[] = {
        {1, kEepromRead, {kQueue, 0x11, 0x10002, 0x103}, {}, false},
        {2, kEepromWrite, {kQueue, 0x11, 0x10002, 0x103}, {}, false},
        {3, 0x80039540, {0x111, 0x10002, 0x103}, {}, true},
        {4, 0x80039430, {0x111, 0x10002}, {}, true},
        {5, 0x800390D0, {0x111, 0x10002, 0x103}, {}, true},
        {6, 0x80038A70, {0x111, 2, 0x103, 4}, {5}, true},
        {7, 0x80039640, {kQueue, 0x111, 0x10002}, {}, true},
        {8, 0x80039910, {0x111}, {}, true},
        {9, 0x80038C90, {0x111, 0x10002, 3, 4}, {5, 6}, true},
        {10, 0x80038640, {0x111, 2, 0x103, 4}, {5, 6, 7}, true},
        {11, 0x80039270, {0x111, 2, 0x103, 4}, {5, 6}, true},
    };
    for (const Case& c : cases) {
        log.clear();
        // Arguments 1 to 3 carry bits above the masks so each cut shows: a byte cut of 0x111
        // leaves 0x11, a halfword cut of 0x10002 leaves 2, and a byte cut of 0x103 leaves 3.
        set_w(kArgs, 0x111);
        set_w(kArgs + 4, 0x10002);
        set_w(kArgs + 8, 0x103);
        for (uint32_t i = 3; i < 7; i++) set_w(kArgs + 4 * i, i + 1);
        // A marker that only a storing request overwrites, with the fake's 0x55.
        set_w(kResult, 0xAAAA);
        answers[c.addr] = 0x55;
        set_b(kPending, c.code);
        step();
        const auto calls = calls_to(c.addr);
        ASSERT_EQ(calls.size(), 1u) << int(c.code);
        for (size_t i = 0; i < c.regs.size(); i++) EXPECT_EQ(calls[0].a[i], c.regs[i]) << int(c.code) << " a" << i;
        // Arguments after the fourth are checked in the stack words.
        for (size_t i = 0; i < c.stack.size(); i++) EXPECT_EQ(calls[0].stack[i], c.stack[i]) << int(c.code);
        EXPECT_EQ(w(kResult), c.stores ? 0x55u : 0xAAAAu) << int(c.code);
        EXPECT_EQ(b(kPending), 0);
    }
}

TEST_F(Service, RumbleSetUpOnThePakPortAnswers11AndStillEnablesRumble) {
    // Argument 2, the port, is 0. These checks pass only if is_controller_port_present reports
    // port 0 and not port 2.
    set_w(kArgs, kRumbleRecords);
    set_w(kArgs + 4, 0);
    answers[kInitRumble] = 0; // the host has a rumble pak there
    set_b(kPending, 12);
    step();
    // An answer of 0 on that port still reads back as 11, and it also enables rumble.
    EXPECT_EQ(w(kResult), 11u);
    EXPECT_EQ(b(kRumbleAvailable), 1);
    const auto calls = calls_to(kInitRumble);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].a[0], kQueue);
    EXPECT_EQ(calls[0].a[1], kRumbleRecords);

    set_b(kRumbleAvailable, 0);
    answers[kInitRumble] = 1; // no rumble pak
    set_b(kPending, 12);
    step();
    // A nonzero answer still reads back as 11, but leaves rumble off.
    EXPECT_EQ(w(kResult), 11u);
    EXPECT_EQ(b(kRumbleAvailable), 0);

    set_w(kArgs + 4, 2); // another port keeps the set-up's answer
    set_b(kPending, 12);
    step();
    // Port 2 passes kInitRumble's answer of 1 through.
    EXPECT_EQ(w(kResult), 1u);
    EXPECT_EQ(b(kRumbleAvailable + 2), 0);
}

TEST_F(Service, QueryRequestAndUnknownCodes) {
    set_b(kPending, 13);
    set_w(kResult, 9);
    step();
    // The result is kQueryStart's default answer, 0.
    EXPECT_EQ(w(kResult), 0u);
    ASSERT_EQ(calls_to(kQueryGet).size(), 1u);
    EXPECT_EQ(calls_to(kQueryGet)[0].a[0], kStatus);
    // One wait comes from the step and one from the query.
    EXPECT_EQ(calls_to(kReceive).size(), 2u);
    for (uint8_t code : {14, 0xFF}) {
        log.clear();
        set_b(kPending, code);
        step();
        EXPECT_EQ(b(kPending), 0);
        // Only the wait, the read and the next read start are called.
        EXPECT_EQ(log.size(), 3u) << "only the read calls";
        EXPECT_EQ(w(kResult), 0u);
    }
}

TEST_F(Service, StartSetsUpAndRunsOneStep) {
    // Writes pattern 3 into the byte whose address is in a1, and answers 0.
    fake(kInitControllers, [this](uint8_t*, MipsContext* c) {
        set_b(game::reg32(c, 5), 0x03);
        game::set_reg32(c, 2, 0);
    });
    answers[kEepromProbe] = 1;
    pads[0] = {kStart, 0, 0};
    // Per-port state is made nonzero so the reset shows.
    for (uint32_t p = 0; p < 4; p++) {
        set_b(kStickFlag + p, 1);
        set_b(kRumbleAvailable + p, 1);
        set_h(kRemaining + 2 * p, 3);
    }
    set_b(kEnabled, 0);
    // v0 is the pattern byte, not kInitControllers' answer.
    EXPECT_EQ(call(func_8002E02C).v0_32(), 3u);
    EXPECT_EQ(b(kEnabled), 1);
    // The single step at start read port 0's Start as held.
    EXPECT_EQ(b(kStartHeld), 1);
    EXPECT_EQ(b(kEepromKind), 1);
    for (uint32_t p = 0; p < 4; p++) {
        EXPECT_EQ(b(kStickFlag + p), 0);
        EXPECT_EQ(b(kRumbleAvailable + p), 0);
        EXPECT_EQ(h(kRemaining + 2 * p), 0);
        EXPECT_EQ(b(kMotor + p), 2);
    }
    ASSERT_EQ(calls_to(kSetEvent).size(), 1u);
    EXPECT_EQ(calls_to(kSetEvent)[0].a[0], 5u);
    EXPECT_EQ(calls_to(kSetEvent)[0].a[1], kQueue);
    EXPECT_EQ(calls_to(kSetEvent)[0].a[2], 1u);
    EXPECT_EQ(calls_to(kCreateQueue)[0].a[1], kQueueArray);
    // One read start comes from func_8002E02C and one from the end of its step.
    EXPECT_EQ(calls_to(kReadStart).size(), 2u);
    EXPECT_EQ(calls_to(kReadGet).size(), 1u);
}

TEST_F(Service, PortScanCoversFourPortsAndChoosesOne) {
    // Ports 1 and 3 are standard controllers with something inserted; 2 without.
    for (uint32_t p : {1u, 2u, 3u}) set_h(kStatus + 4 * p, 5);
    // State bit 0x01 on ports 1 and 3 sends them to detection; port 2 stops once it is marked.
    set_b(kStatus + 4 + 2, 1);
    set_b(kStatus + 8 + 2, 0);
    set_b(kStatus + 12 + 2, 1);
    // Port 0 starts with rumble, and the scan clears it.
    set_b(kRumbleAvailable, 1);
    int detect_calls = 0;
    fake(kDetect, [&](uint8_t*, MipsContext* c) {
        // The first pass finds no rumble pak on port 1 (a pak), the second a rumble pak on port 3.
        detect_calls++;
        set_b(kScanRumble, b(kScanPort) == 3 ? 1 : 0);
        // Odd-numbered calls answer 0, so each detect state takes two calls, four in all.
        game::set_reg32(c, 2, detect_calls % 2 == 0 ? 1 : 0);
    });
    int finished = -1;
    // The scan finishes on the fourteenth call: two to post and wait, two for port 0, four for
    // port 1, two for port 2, and four for port 3, the last of which returns 1.
    for (int n = 1; n <= 30 && finished < 0; n++) {
        if (n == 2) set_b(kPending, 0); // the service served the query
        if (call(func_8002D348).v0_32() == 1) finished = n;
    }
    ASSERT_GT(finished, 0);
    ASSERT_EQ(calls_to(kPost).size(), 1u);
    EXPECT_EQ(calls_to(kPost)[0].a[0], 13u);
    EXPECT_EQ(detect_calls, 4);
    EXPECT_EQ(b(kRumbleAvailable), 0);
    // Port 0's type has no bits set, so it is not marked.
    EXPECT_EQ(b(kControllerMark), 0);
    EXPECT_EQ(b(kControllerMark + 1), 1);
    EXPECT_EQ(b(kControllerMark + 2), 1);
    EXPECT_EQ(b(kControllerMark + 3), 1);
    // Port 1 was detected first, without rumble; port 3, with rumble, became kScanSecond.
    EXPECT_EQ(w(kChosenPort), 1u);
    EXPECT_EQ(b(kScanPort), 1);
    EXPECT_EQ(b(kScanSecond), 3);
    EXPECT_EQ(b(kScanState), 0);
    // An unknown state changes nothing and returns 0.
    set_b(kScanState, 5);
    EXPECT_EQ(call(func_8002D348).v0_32(), 0u);
    EXPECT_EQ(b(kScanState), 5);
}

} // namespace

namespace {

using namespace input_test;

// Thrown by the idle hook so that a parking call unwinds into EXPECT_THROW instead of idling.
struct Parked {};

class Note : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        // The formatter writes a name with an extension; the code round trip upper-cases.
        fake(0x80035FF0, [this](uint8_t*, MipsContext* c) {
            // The formatter ignores its other arguments and writes this name and a NUL at a0.
            const std::string text = "kart save.x";
            for (size_t i = 0; i <= text.size(); i++)
                set_b(game::reg32(c, 4) + uint32_t(i), i < text.size() ? uint8_t(text[i]) : 0);
        });
        // Text to codes upper-cases a2 bytes from a1 into a0; codes to text copies them back
        // unchanged.
        fake(0x8002AF70, [this](uint8_t*, MipsContext* c) {
            for (uint32_t i = 0; i < game::reg32(c, 6); i++)
                set_b(game::reg32(c, 4) + i, static_cast<uint8_t>(std::toupper(b(game::reg32(c, 5) + i))));
        });
        fake(0x8002AE28, [this](uint8_t*, MipsContext* c) {
            for (uint32_t i = 0; i < game::reg32(c, 6); i++) set_b(game::reg32(c, 4) + i, b(game::reg32(c, 5) + i));
        });
        // The hook throws, so the test regains control after the rounded size has been written.
        game::input::set_idle_stop_for_tests([](uint8_t*) { throw Parked{}; });
    }
    // Cleared so that no later test keeps the throwing hook.
    void TearDown() override { game::input::set_idle_stop_for_tests(nullptr); }
};

TEST_F(Note, NameIsFormattedCutAtTheDotAndRoundTripped) {
    // Size 0x600 is six whole pages; a1 is stored unchanged, and a0 reaches the formatter as its
    // third argument.
    call(func_8002D6C0, {7, 0x1234, 0x600});
    EXPECT_EQ(w(0x80128120), 0x1234u);
    EXPECT_EQ(w(0x8012811C), 0x600u);
    EXPECT_EQ(w(0x8012813C), 6u);
    EXPECT_EQ(b(0x801284C9), 1);
    ASSERT_EQ(calls_to(0x80035FF0).size(), 1u);
    EXPECT_EQ(calls_to(0x80035FF0)[0].a[0], 0x80128128u);
    EXPECT_EQ(calls_to(0x80035FF0)[0].a[1], 0x800A9E0Cu);
    EXPECT_EQ(calls_to(0x80035FF0)[0].a[2], 7u);
    std::string name;
    for (uint32_t i = 0; i < 16 && b(0x80128128 + i) != 0; i++) name.push_back(char(b(0x80128128 + i)));
    // The name is cut at the dot, flagged, then upper-cased by the code round trip.
    EXPECT_EQ(name, "KART SAVE");
    EXPECT_EQ(calls_to(0x8002AF70)[0].a[2], 16u);
}

TEST_F(Note, SizeOfPartPagesParksTheThread) {
    // 0x601 rounds up to 0x700 before parking; the page count is never written and the name never
    // formatted.
    EXPECT_THROW(call(func_8002D6C0, {7, 1, 0x601}), Parked);
    EXPECT_EQ(w(0x8012811C), 0x700u);
    EXPECT_EQ(w(0x8012813C), 0u);
    EXPECT_TRUE(calls_to(0x80035FF0).empty());
}

} // namespace

} // namespace service_test
