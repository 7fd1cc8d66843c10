// The service mailbox, the motor routines, the rumble set-up (and the open pak on port 0
// it must leave alone), the port probe and the pak open step machines.
#include "pak_fixture.h"

#include <game/pak/service.h>
#include <game/pak/test_service.h>
#include <game/input/functions.h>

#include <halvane/input_audio.h>

namespace service_test {

namespace {

using namespace pak_test;
using test_support::FakeFunction;

class Service : public PakTest {
protected:
    void SetUp() override {
        PakTest::SetUp();
        step = std::make_unique<FakeFunction>(kServiceStep, &game::pak::testing::service_step);
        set_rumble = std::make_unique<FakeFunction>(kSetRumble, [this](uint8_t*, MipsContext* c) {
            rumble_calls.push_back({game::reg32(c, 4), game::reg32(c, 5)});
            // Every set_rumble call is recorded with its record address and on flag, then answered
            // with rumble_answer.
            game::set_reg32(c, 2, rumble_answer);
        });
        init_rumble = std::make_unique<FakeFunction>(kInitRumblePak, [this](uint8_t* rdram, MipsContext* c) {
            init_calls++;
            // A successful init (answer 0) writes 8 to the word its second argument points at; any
            // other answer writes 0 there.
            vantor::mem_wu(rdram, game::reg32(c, 5)) = init_answer == 0 ? 8 : 0;
            game::set_reg32(c, 2, init_answer);
        });
    }
    uint8_t b(uint32_t addr) { return vantor::mem_bu(rdram, addr); }
    uint32_t post(uint32_t code, std::vector<uint32_t> p) {
        // The parameters are padded to seven words with zeros. The code is the first argument and
        // the seven words follow it.
        p.resize(7, 0);
        return call(func_8002D644, {code, p[0], p[1], p[2], p[3], p[4], p[5], p[6]}).v0_32();
    }
    // Runs a step machine one call per frame, the service step first, until it finishes.
    int run_frames(MipsFunction* machine, int limit = 20) {
        // Frames count from 1, so a return of 4 means the machine finished on its fourth call.
        for (int frame = 1; frame <= limit; frame++) {
            game::call_function(rdram, &ctx, kServiceStep);
            if (call(machine).v0_32() == 1) return frame;
        }
        return -1;
    }

    struct RumbleCall {
        uint32_t record, on;
        bool operator==(const RumbleCall&) const = default;
    };
    std::unique_ptr<FakeFunction> step, set_rumble, init_rumble;
    std::vector<RumbleCall> rumble_calls;
    uint32_t rumble_answer = 0, init_answer = 0;
    int init_calls = 0;
};

TEST_F(Service, PostFillsTheMailboxOnlyWhenIdle) {
    vantor::mem_wu(rdram, kResult) = 77;
    // Code 0x10B is stored by its low byte, 0x0B, in both kPending and kLastPosted. Posting clears
    // kResult from 77 to 0.
    EXPECT_EQ(post(0x10B, {1, 2, 3, 4, 5, 6, 7}), 1u);
    EXPECT_EQ(b(kPending), 0x0B);
    EXPECT_EQ(b(kLastPosted), 0x0B);
    for (uint32_t i = 0; i < 7; i++) EXPECT_EQ(w(kParams + 4 * i), i + 1);
    EXPECT_EQ(w(kResult), 0u);
    vantor::mem_wu(rdram, kResult) = 77;
    // While 0x0B is pending, a second post answers 0 and changes neither the parameters nor the
    // result.
    EXPECT_EQ(post(3, {9, 9, 9, 9, 9, 9, 9}), 0u);
    EXPECT_EQ(b(kPending), 0x0B);
    for (uint32_t i = 0; i < 7; i++) EXPECT_EQ(w(kParams + 4 * i), i + 1);
    EXPECT_EQ(w(kResult), 77u);
}

TEST_F(Service, MotorOnAndOff) {
    const uint32_t record1 = kPortRecords + kPortRecordSize;
    // 0x101 and plain 1 both address port 1's record, the second one. Turning the motor on answers
    // 3 and leaves flags 3.
    EXPECT_EQ(call(func_8002AAA0, {0x101}).v0_32(), 3u);
    EXPECT_EQ(b(kMotorFlags + 1), 3);
    EXPECT_EQ(call(func_8002AB0C, {1}).v0_32(), 2u);
    // Across the on and off calls, the host receives one on followed by three offs, all for record
    // 1.
    EXPECT_EQ(rumble_calls, (std::vector<RumbleCall>{{record1, 1}, {record1, 0}, {record1, 0}, {record1, 0}}));
    rumble_answer = 5; // not a rumble record
    // When set_rumble answers 5, the on call returns that 5 and the port's flags drop to 2.
    EXPECT_EQ(call(func_8002AAA0, {1}).v0_32(), 5u);
    EXPECT_EQ(b(kMotorFlags + 1), 2);
}

TEST_F(Service, RumbleSetUpOnARumblePort) {
    vantor::mem_bu(rdram, kMotorFlags + 2) = 3;
    vantor::mem_bu(rdram, kRumbleUsable + 2) = 1;
    // On port 2 with flags 3, set-up calls init once and set_rumble three times, clears the flags
    // and keeps rumble usable.
    EXPECT_EQ(call(func_8002ABA4, {2}).v0_32(), 0u);
    EXPECT_EQ(init_calls, 1);
    EXPECT_EQ(rumble_calls.size(), 3u);
    EXPECT_EQ(b(kMotorFlags + 2), 0);
    EXPECT_EQ(b(kRumbleUsable + 2), 1);

    init_answer = 1;
    // A failing init answer, 1, is returned and marks port 2's rumble unusable.
    EXPECT_EQ(call(func_8002ABA4, {2}).v0_32(), 1u);
    EXPECT_EQ(b(kRumbleUsable + 2), 0);
}

TEST_F(Service, RumbleSetUpOnThePakPortLeavesTheOpenHandleIntact) {
    const uint32_t handle = kPortRecords;
    ASSERT_EQ(call(func_80039640, {kControllerQueue, handle, 0}).v0_32(), 0u);
    std::vector<uint8_t> before(kHandleSize), after(kHandleSize);
    vantor::copy_from_game(before.data(), rdram, handle, kHandleSize);
    vantor::mem_bu(rdram, kMotorFlags) = 3;
    vantor::mem_bu(rdram, kRumbleUsable) = 1;
    // On port 0, with the pak open on the first port record, set-up skips init and sends three
    // offs through that open handle.
    EXPECT_EQ(call(func_8002ABA4, {0}).v0_32(), 0u);
    EXPECT_EQ(init_calls, 0);
    EXPECT_EQ(rumble_calls, (std::vector<RumbleCall>{{handle, 0}, {handle, 0}, {handle, 0}}));
    EXPECT_EQ(b(kMotorFlags), 0);
    EXPECT_EQ(b(kRumbleUsable), 1);
    vantor::copy_from_game(after.data(), rdram, handle, kHandleSize);
    // Every byte of the handle is compared, so any write by set-up into the open pak's handle
    // fails here.
    EXPECT_EQ(after, before);
    set_name(0x42);
    // The handle still works for the file system.
    EXPECT_EQ(call(func_80038640, {handle, kCompany, kGame, kName, kExt, 256, kNumber}).v0_32(), 0u);
}

TEST_F(Service, ProbeFindsThePakOnPortZero) {
    // The pak stays the port's accessory for the game; a rumble pak the host reports there
    // (set-up answer 0) still makes rumble available on the port.
    for (uint32_t answer : {0u, 1u}) {
        SCOPED_TRACE(answer);
        init_answer = answer;
        vantor::mem_bu(rdram, kRumbleUsable) = 0;
        vantor::mem_bu(rdram, kProbePort) = 0;
        vantor::mem_bu(rdram, kFirstDamagedPort) = 0xFF;
        // Both answers finish on the fourth frame with the pak present, the handle open and no
        // damaged port recorded.
        EXPECT_EQ(run_frames(func_8002B234), 4);
        EXPECT_EQ(b(kPakPresent), 1);
        EXPECT_EQ(b(kRumbleUsable), answer == 0 ? 1 : 0);
        EXPECT_EQ(b(kLastHadRumble), 0);
        EXPECT_EQ(b(kProbeState), 0);
        EXPECT_EQ(w(kPortRecords + kStatus), kOpen);
        EXPECT_EQ(b(kFirstDamagedPort), 0xFF);
    }
}

TEST_F(Service, ProbeResultsPerPort) {
    struct Case {
        const char* what;
        uint32_t init;
        int pak_result; // -1: the open is not reached
        uint8_t rumble, pak, other, damaged;
    };
    // init is the rumble init answer and pak_result the open request's result. The last four
    // columns are the expected bytes for rumble, pak, other pak and first damaged port.
    const Case cases[] = {
        {"rumble pak", 0, -1, 1, 0, 0, 0xFF},
        {"nothing", 1, 1, 0, 0, 0, 0xFF},
        {"damaged ID area", 11, 10, 0, 1, 0, 3},
        {"another pak", 11, 2, 0, 1, 1, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        init_answer = c.init;
        vantor::mem_bu(rdram, kProbePort) = 3;
        vantor::mem_bu(rdram, kFirstDamagedPort) = 0xFF;
        vantor::mem_bu(rdram, kOtherPakSeen) = 1; // cleared by the probe
        // A service step that answers the open with the case's result.
        FakeFunction answering(
            kServiceStep,
            [&](uint8_t* r, MipsContext* x) {
                // Only the open request is answered with the case's result and cleared; every
                // other request goes to the real step.
                if (b(kPending) == kRequestOpen) {
                    vantor::mem_wu(r, kResult) = uint32_t(c.pak_result);
                    vantor::mem_bu(r, kPending) = 0;
                } else {
                    game::pak::testing::service_step(r, x);
                }
            },
            &game::pak::testing::service_step);
        // Only finishing is required here, since the cases take different paths.
        EXPECT_GT(run_frames(func_8002B234), 0);
        EXPECT_EQ(b(kRumbleUsable + 3), c.rumble);
        EXPECT_EQ(b(kLastHadRumble), c.rumble);
        EXPECT_EQ(b(kPakPresent + 3), c.pak);
        EXPECT_EQ(b(kOtherPakSeen), c.other);
        EXPECT_EQ(b(kFirstDamagedPort), c.damaged);
    }
}

TEST_F(Service, OpenStepReportsThroughTheResultWord) {
    vantor::mem_bu(rdram, kProbePort) = 0;
    vantor::mem_bu(rdram, kOpenCleared) = 1;
    // The open step finishes on its third frame with result 0 and clears kOpenCleared.
    EXPECT_EQ(run_frames(func_8002B4A4), 3);
    EXPECT_EQ(b(kOpenCleared), 0);
    EXPECT_EQ(w(kResult), 0u);
    // The test expects 5 in the word 0x60 bytes into port 0's record after the open.
    EXPECT_EQ(w(kPortRecords + 0x60), 5u);
}

TEST_F(Service, RumbleRoutinesNothingCalls) {
    vantor::mem_bu(rdram, kRumbleUsable + 1) = 1;
    vantor::mem_bu(rdram, kStrength + 1) = 40;
    // The arguments are port, steps and strength. Half-word tables hold one entry per port, so
    // port 1 sits at +2.
    call(func_8002D814, {1, 0, 0});
    EXPECT_EQ(b(kStrength + 1), 40) << "zero strength and steps change nothing";
    call(func_8002D814, {1, 90, 200});
    EXPECT_EQ(vantor::mem_hu(rdram, kStepsLeft + 2), 90);
    EXPECT_EQ(b(kStrength + 1), 200);
    // A non-zero cool-down on port 1 makes the request leave the steps as they were.
    vantor::mem_hu(rdram, kCoolDown + 2) = 5;
    call(func_8002D814, {1, 10, 10});
    EXPECT_EQ(vantor::mem_hu(rdram, kStepsLeft + 2), 90) << "refused in cool-down";

    vantor::mem_hu(rdram, kRunCount + 2) = 7;
    vantor::mem_hu(rdram, kStepsLeft + 4) = 33; // port 2 has no rumble pak
    // Port 1's steps and run count are cleared; port 2's 33 is kept, since its rumble-usable byte
    // is 0.
    call(func_8002D8C0);
    EXPECT_EQ(vantor::mem_hu(rdram, kStepsLeft + 2), 0);
    EXPECT_EQ(vantor::mem_hu(rdram, kRunCount + 2), 0);
    EXPECT_EQ(vantor::mem_hu(rdram, kStepsLeft + 4), 33);
    vantor::mem_hu(rdram, kStepsLeft + 4) = 1;
    // Port 1's steps are 90 again, the value cleared above, while port 2's 1 stays.
    call(func_8002D9A8);
    EXPECT_EQ(vantor::mem_hu(rdram, kStepsLeft + 2), 90);
    EXPECT_EQ(vantor::mem_hu(rdram, kStepsLeft + 4), 1);

    call(func_8002D790, {0x102, 0x101});
    EXPECT_EQ(b(kStickFlags + 2), 1);
}

TEST_F(Service, RunUntilIdleReturnsTheResult) {
    const uint32_t handle = kPortRecords;
    post(kRequestOpen, {handle, 0});
    // func_8002E630 runs the service until the mailbox is idle and returns kResult.
    EXPECT_EQ(call(func_8002E630).v0_32(), 0u);
    post(kRequestFreeSpace, {handle, kOut});
    EXPECT_EQ(call(func_8002E630).v0_32(), 0u);
    // 31488 is 123 pages of 256 bytes, the free space of the freshly formatted pak.
    EXPECT_EQ(w(kOut), 31488u);
}

} // namespace

// The whole path with the runtime's own rumble entries and a host that has a rumble pak in
// the controller on port 0, where the emulated controller pak sits: the probe opens the
// pak, player 1's rumble request drives the host's motor through the pak handle, and the
// pak still takes files.
class RumbleOnThePakPort : public Service {
protected:
    void SetUp() override {
        Service::SetUp();
        g_motor = &motor;
        Halvane::InputCallbacks host;
        // The host callbacks capture nothing, so they reach the test's motor list through the
        // static g_motor.
        host.set_rumble = [](int controller, bool on) { g_motor->push_back({uint32_t(controller), on ? 1u : 0u}); };
        // Only controller 0 reports device info {1, 1}; every other controller reports a
        // default-constructed one.
        host.get_connected_device_info = [](int controller) {
            return controller == 0 ? Halvane::ConnectedDeviceInfo{1, 1} : Halvane::ConnectedDeviceInfo{};
        };
        Halvane::set_input_callbacks(host);
        init_rumble.reset();
        set_rumble.reset();
        step.reset();
        game::input::register_functions();
        // The runtime's own init and set-rumble entries replace the fakes, so motor calls travel
        // through the pak handle to the host callback.
        init_rumble = std::make_unique<FakeFunction>(kInitRumblePak, &init_rumble_pak_vantor);
        set_rumble = std::make_unique<FakeFunction>(kSetRumble, &set_rumble_vantor);
        step = std::make_unique<FakeFunction>(kServiceStep, &game::pak::testing::service_step);
    }
    void TearDown() override {
        // The callbacks are cleared before g_motor is nulled, so no host callback runs against a
        // null pointer.
        Halvane::set_input_callbacks({});
        g_motor = nullptr;
        Service::TearDown();
    }
    static inline std::vector<RumbleCall>* g_motor = nullptr;
    std::vector<RumbleCall> motor;
};

TEST_F(RumbleOnThePakPort, PlayerOneRumbleReachesTheHostWhilePakFilesStillWork) {
    vantor::mem_bu(rdram, kProbePort) = 0;
    vantor::mem_bu(rdram, kFirstDamagedPort) = 0xFF;
    ASSERT_GT(run_frames(func_8002B234), 0);
    ASSERT_EQ(b(kPakPresent), 1);
    ASSERT_EQ(b(kRumbleUsable), 1);
    ASSERT_EQ(w(kPortRecords + kStatus), kOpen);

    const uint32_t player = 0x80410000;
    vantor::mem_wu(rdram, 0x801D2190) = player;
    vantor::mem_bu(rdram, 0x801D5353) = 7;
    call(func_80003EC0, {0, 4, 255});
    // Six service steps are enough for the test to expect the motor both started and stopped on
    // controller 0.
    for (int i = 0; i < 6; i++) game::call_function(rdram, &ctx, kServiceStep);
    ASSERT_FALSE(motor.empty());
    EXPECT_EQ(motor.front(), (RumbleCall{0, 1}));
    EXPECT_EQ(motor.back(), (RumbleCall{0, 0})) << "the motor stops when the pattern ends";

    set_name(0x42);
    // File creation on the same handle still answers 0 after rumble used it.
    EXPECT_EQ(call(func_80038640, {kPortRecords, kCompany, kGame, kName, kExt, 256, kNumber}).v0_32(), 0u);
}

} // namespace service_test
