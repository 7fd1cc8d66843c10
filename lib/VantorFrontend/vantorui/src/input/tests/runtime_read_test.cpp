// The runtime's controller entries read the N64 input through the input layer.
#include "virtual_pad.h"

#include <vantorui/input/input.h>

#include <halvane/input_audio.h>
#include <test_support/game_memory.h>
#include <vantor/memory.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

namespace pad_rec = Halvane::controller_pad_record;

// Registers the shared SDL environment so the virtual pad can be opened before any test runs.
const auto* const g_sdl = ::testing::AddGlobalTestEnvironment(new input_test::SdlEnvironment);

// Fixed addresses in the test's game memory that are passed to the runtime entries; port n's pad
// record starts at kPads + pad_rec::size * n.
constexpr uint32_t kPattern = 0x80300000;
constexpr uint32_t kStatus = 0x80300010;
constexpr uint32_t kPads = 0x80300020;
constexpr uint32_t kQueue = 0x80310000;

// As the game shell answers: a controller with a rumble pak on ports in use.
Halvane::ConnectedDeviceInfo device_info(int port) {
    if (vantorinput::is_single_player_mode() || vantorinput::is_player_assigned(static_cast<uint32_t>(port), false)) {
        return {1, 1};
    }
    return {0, 0};
}

class RuntimeReadTest : public test_support::GameMemoryTest {
protected:
    // The store is reset and the built-in profiles exist before the callbacks are installed and
    // input audio starts; the pad is registered last, once the store is ready.
    void SetUp() override {
        GameMemoryTest::SetUp();
        vantorinput::reset_input_state();
        vantorinput::create_builtin_profiles();
        Halvane::set_input_callbacks(
            {&vantorinput::poll_inputs, &vantorinput::get_n64_input, &vantorinput::set_rumble, &device_info});
        Halvane::start_input_audio();
        pad = std::make_unique<input_test::VirtualPad>();
        vantorinput::register_controller(pad->controller);
    }
    void TearDown() override {
        // The pad is destroyed first, so it is detached before the store is reset; the callbacks
        // are then cleared before input audio is restarted.
        pad.reset();
        vantorinput::reset_input_state();
        Halvane::set_input_callbacks({});
        Halvane::start_input_audio();
        GameMemoryTest::TearDown();
    }
    // The game's read: poll, then the pad records.
    void read() {
        // Polling first makes the pad record read below reflect the pad's latest state.
        vantorinput::poll_inputs();
        call(&get_controller_read_data_vantor, {kPads});
    }
    uint16_t buttons(int port) { return vantor::mem_hu(rdram, kPads + pad_rec::size * port + pad_rec::buttons); }
    int8_t stick_x(int port) { return vantor::mem_b(rdram, kPads + pad_rec::size * port + pad_rec::stick_x); }
    int8_t stick_y(int port) { return vantor::mem_b(rdram, kPads + pad_rec::size * port + pad_rec::stick_y); }
    uint8_t error(int port) { return vantor::mem_bu(rdram, kPads + pad_rec::size * port + pad_rec::error); }

    std::unique_ptr<input_test::VirtualPad> pad;
};

TEST_F(RuntimeReadTest, SinglePlayerPadRecords) {
    vantorinput::set_single_player_mode(true);
    call(&init_controllers_vantor, {kQueue, kPattern, kStatus});
    pad->button(SDL_CONTROLLER_BUTTON_A, true);
    pad->button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    pad->axis(SDL_CONTROLLER_AXIS_RIGHTX, 32767); // C right
    pad->axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    read();
    // The raw positive maximum is 32767, one short of full scale, so a full push reads as
    // 32767/32768 and not 1.0.
    constexpr float kFull = 32767.0f / 32768.0f; // the raw positive maximum
    for (int port = 0; port < 4; port++) {
        // In single player mode all four ports read the same pad; the expected value has one bit
        // for each pressed input: A, D-pad left and C right.
        EXPECT_EQ(buttons(port), 0x8000 | 0x0200 | 0x0001);
        EXPECT_EQ(stick_x(port), Halvane::shape_stick(kFull, 0.0f).x);
        EXPECT_GT(stick_x(port), 75);
        EXPECT_EQ(stick_y(port), 0);
        EXPECT_EQ(error(port), 0);
    }
    // Full diagonal: the runtime's gate limits it to its corner.
    pad->axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
    read();
    // Pushing LEFTY to -32768 while LEFTX is full gives shape_stick(kFull, 1.0), whose x is
    // smaller than a straight full push and whose y is positive.
    const Halvane::StickBytes corner = Halvane::shape_stick(kFull, 1.0f);
    EXPECT_EQ(stick_x(0), corner.x);
    EXPECT_EQ(stick_y(0), corner.y);
    EXPECT_LT(stick_x(0), Halvane::shape_stick(1.0f, 0.0f).x);
    EXPECT_GT(stick_y(0), 0);

    // Released and centred.
    pad->button(SDL_CONTROLLER_BUTTON_A, false);
    pad->button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
    pad->axis(SDL_CONTROLLER_AXIS_RIGHTX, 0);
    pad->axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    pad->axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
    read();
    EXPECT_EQ(buttons(0), 0);
    EXPECT_EQ(stick_x(0), 0);
    EXPECT_EQ(stick_y(0), 0);
}

TEST_F(RuntimeReadTest, MultiplayerPortWithoutAPlayerReadsZeros) {
    vantorinput::PlayerTable& table = vantorinput::get_player_table(false);
    // A single committed controller player on slot 0 uses the SP controller profile; ports 1 to 3
    // have no player.
    table.slots[0] = {pad->controller, false, 1};
    table.count = 1;
    vantorinput::set_player_profile(0, vantorinput::get_sp_controller_profile(), vantorinput::InputDevice::Controller);
    call(&init_controllers_vantor, {kQueue, kPattern, kStatus});
    pad->button(SDL_CONTROLLER_BUTTON_START, true);
    read();
    // Start alone sets only 0x1000 on port 0.
    EXPECT_EQ(buttons(0), 0x1000);
    EXPECT_EQ(error(0), 0);
    for (int port = 1; port < 4; port++) {
        EXPECT_EQ(buttons(port), 0);
        EXPECT_EQ(stick_x(port), 0);
        EXPECT_EQ(stick_y(port), 0);
    }
}

} // namespace
