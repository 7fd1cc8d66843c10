/*
 * Tests the bridge between game-side controller, rumble and audio calls and host callbacks. A
 * FakeHost answers device, input and frame-count queries and logs every poll, rumble and frequency
 * call. Game functions run through the GameMemoryTest harness with guest addresses, and the tests
 * then check the records written into rdram. SetUp points g_host at the fixture before the
 * callbacks are installed and input/audio is started, and TearDown removes the callbacks and
 * starts again so no test sees another's state.
 */
#include <halvane/input_audio.h>
#include <halvane/messages.h>
#include <halvane/threads.h>

#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace input_audio_test {

namespace status_rec = Halvane::controller_status_record;
namespace pad_rec = Halvane::controller_pad_record;
namespace rumble_rec = Halvane::rumble_pak_record;

// Separate guest addresses for the presence byte, status records, pad records, rumble record,
// message queue and sample buffer used by the tests.
constexpr uint32_t kPattern = 0x80300000;
constexpr uint32_t kStatus = 0x80300010;
constexpr uint32_t kPads = 0x80300020;
constexpr uint32_t kRumble = 0x80300100;
constexpr uint32_t kQueue = 0x80310000;
constexpr uint32_t kSamples = 0x80320000;

// What the fake host input and audio layers answer and were asked.
struct FakeHost {
    // Per-port device answer: a nonzero first field makes the port present in the pattern, only 1
    // counts as a controller for rumble set-up, and a second field of 1 is treated as a rumble
    // pak.
    std::array<Halvane::ConnectedDeviceInfo, 4> devices{};
    struct Input {
        bool connected = false;
        uint16_t buttons = 0;
        float x = 0, y = 0;
    };
    std::array<Input, 4> inputs{};
    // Ordered log of poll, rumble and frequency calls; SetUp clears it so each test sees only its
    // own calls.
    std::vector<std::string> calls;
    // Reported by the frames-remaining callback; ai_get_length turns it into bytes at four per
    // frame.
    uint32_t frames_remaining = 0;
    std::vector<int16_t*> sample_pointers;
    std::vector<uint32_t> sample_counts;
};
// The lambdas below capture nothing, so they reach the fixture's FakeHost through this pointer,
// which must be set before any callback can run.
FakeHost* g_host = nullptr;

const Halvane::InputCallbacks kInput{
    [] { g_host->calls.push_back("poll"); },
    [](int c, uint16_t* buttons, float* x, float* y) {
        // The read callback demands zeroed outputs, so each read must clear them before asking the
        // host.
        EXPECT_EQ(*buttons, 0);
        EXPECT_EQ(*x, 0.0f);
        EXPECT_EQ(*y, 0.0f);
        const FakeHost::Input& in = g_host->inputs[c];
        *buttons = in.buttons;
        *x = in.x;
        *y = in.y;
        // Returning false makes the read leave that port's pad record as it was.
        return in.connected;
    },
    [](int c, bool on) { g_host->calls.push_back("rumble " + std::to_string(c) + (on ? " on" : " off")); },
    [](int c) { return g_host->devices[c]; },
};
const Halvane::AudioCallbacks kAudio{
    [](int16_t* samples, uint32_t count) {
        // The pointer is kept so a test can check it aims into the guest image rather than at a
        // copy.
        g_host->sample_pointers.push_back(samples);
        g_host->sample_counts.push_back(count);
    },
    [] { return g_host->frames_remaining; },
    [](uint32_t rate) { g_host->calls.push_back("frequency " + std::to_string(rate)); },
};

class InputAudioTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        g_host = &host;
        // Callbacks are installed only after g_host is set, and before start_input_audio so its
        // startup call reaches the fake.
        Halvane::set_input_callbacks(kInput);
        Halvane::set_audio_callbacks(kAudio);
        Halvane::set_runtime_hooks({});
        Halvane::start_input_audio();
        // start_input_audio reports the default rate to the host, so the log is cleared after it.
        host.calls.clear();
    }
    void TearDown() override {
        // Empty callbacks plus a restart return the shared input/audio state to its defaults
        // before g_host is nulled.
        Halvane::set_input_callbacks({});
        Halvane::set_audio_callbacks({});
        Halvane::start_input_audio();
        g_host = nullptr;
    }
    // Readers of guest memory at a game address, unsigned 16 and 8 bit and signed 8 bit.
    uint16_t u16(uint32_t addr) { return vantor::mem_hu(rdram, addr); }
    uint8_t u8(uint32_t addr) { return vantor::mem_bu(rdram, addr); }
    int8_t s8(uint32_t addr) { return vantor::mem_b(rdram, addr); }

    FakeHost host;
};

TEST(StickShaping, UnitDiscOntoTheOctagon) {
    struct Case {
        float x, y;
        // The 2.0 row is clamped to unit length before scaling, so it matches 1.0.
        float out_x, out_y; // before truncation
        int8_t byte_x, byte_y;
    };
    // 82.0 sits on an integer boundary: its float may land just below it, so the bytes
    // of those rows are compared within one.
    const Case cases[] = {
        {1.0f, 0.0f, 82.0f, 0.0f, 82, 0},     {2.0f, 0.0f, 82.0f, 0.0f, 82, 0}, // clamped
        {0.5f, 0.0f, 41.0f, 0.0f, 41, 0},     {-1.0f, 0.0f, -82.0f, 0.0f, -82, 0},
        {0.0f, 1.0f, 0.0f, 82.0f, 0, 82},     {0.0f, -1.0f, 0.0f, -82.0f, 0, -82},
        {1.0f, 1.0f, 69.57f, 69.57f, 69, 69}, {-1.0f, -1.0f, -69.57f, -69.57f, -69, -69},
        {0.0f, 0.0f, 0.0f, 0.0f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        const Halvane::StickFloat f = Halvane::shape_stick_float(c.x, c.y);
        EXPECT_NEAR(f.x, c.out_x, 0.05f);
        EXPECT_NEAR(f.y, c.out_y, 0.05f);
        const Halvane::StickBytes b = Halvane::shape_stick(c.x, c.y);
        EXPECT_NEAR(b.x, c.byte_x, 1);
        EXPECT_NEAR(b.y, c.byte_y, 1);
        // The byte form is the float form truncated toward zero, e.g. 69.57 becomes 69 and -69.57
        // becomes -69.
        EXPECT_EQ(b.x, static_cast<int8_t>(static_cast<int32_t>(f.x))); // truncated toward zero
        EXPECT_EQ(b.y, static_cast<int8_t>(static_cast<int32_t>(f.y)));
    }
    // The diagonal corner lies further out than the edges: an octagon, not a square.
    const Halvane::StickFloat corner = Halvane::shape_stick_float(0.70710678f, 0.70710678f);
    // At 45 degrees the radius 98.4 gives 98.4 * 0.7071 ≈ 69.58 per axis, the value the (1, 1) row
    // expects once its input is clamped to unit length.
    EXPECT_NEAR(std::hypot(corner.x, corner.y), 98.4f, 0.1f);
}

TEST_F(InputAudioTest, StatusRecordsAndPresencePattern) {
    // Port 0 has a controller with a rumble pak, port 1 a device of type 2, port 2 nothing, port 3
    // a controller without a pak.
    host.devices = {{{1, 1}, {2, 0}, {0, 0}, {1, 0}}};
    vantor::mem_hu(rdram, kStatus + 2 * status_rec::size + status_rec::type) = 0x1234; // left alone
    EXPECT_EQ(call(&init_controllers_vantor, {kQueue, kPattern, kStatus}).v0, 0u);
    // Bits 0, 1 and 3 are set: every port whose first field is nonzero counts as present, port 2
    // does not.
    EXPECT_EQ(u8(kPattern), 0b1011);
    struct Expect {
        uint16_t type;
        uint8_t status, error;
    };
    // Port 2 gets error 8 with its type untouched; the status byte is 1 only where a rumble pak is
    // present.
    const Expect expected[] = {{5, 1, 0}, {0, 0, 0}, {0x1234, 0, 8}, {5, 0, 0}};
    for (uint32_t i = 0; i < 4; i++) {
        const uint32_t r = kStatus + status_rec::size * i;
        EXPECT_EQ(u16(r + status_rec::type), expected[i].type) << i;
        EXPECT_EQ(u8(r + status_rec::status), expected[i].status) << i;
        EXPECT_EQ(u8(r + status_rec::error), expected[i].error) << i;
    }

    // The query fills the same records but leaves the pattern.
    host.devices[1] = {0, 0};
    vantor::mem_bu(rdram, kPattern) = 0xEE;
    // The query must leave v0 as set here, so the call returns 0x77.
    ctx.r[mips_reg::v0] = 0x77;
    EXPECT_EQ(call(&get_controller_query_vantor, {kStatus}).v0, 0x77u);
    EXPECT_EQ(u8(kStatus + status_rec::size + status_rec::error), 8);
    EXPECT_EQ(u8(kPattern), 0xEE);
}

TEST_F(InputAudioTest, WithoutDeviceCallbackEveryControllerIsMissing) {
    Halvane::set_input_callbacks({});
    EXPECT_EQ(call(&init_controllers_vantor, {kQueue, kPattern, kStatus}).v0, 0u);
    // With no device callback, the pattern is 0 and every record carries error 8.
    EXPECT_EQ(u8(kPattern), 0);
    for (uint32_t i = 0; i < 4; i++) {
        EXPECT_EQ(u8(kStatus + status_rec::size * i + status_rec::error), 8);
    }
}

TEST_F(InputAudioTest, QueryAndReadWriteNothingBeforeInit) {
    host.devices.fill({1, 1});
    host.inputs[0] = {true, 0x8000, 1.0f, 0.0f};
    call(&get_controller_query_vantor, {kStatus});
    call(&get_controller_read_data_vantor, {kPads});
    // These 64 bytes from kStatus cover the status records and the start of the pad area, all
    // still zero.
    for (uint32_t offset = 0; offset < 0x40; offset += 4) {
        EXPECT_EQ(vantor::mem_wu(rdram, kStatus + offset), 0u);
    }
}

TEST_F(InputAudioTest, PadRecordsOfConnectedControllersOnly) {
    // Every port is present after init, so only the connected flag from the read callback decides
    // which pad records change.
    host.devices.fill({1, 0});
    call(&init_controllers_vantor, {kQueue, kPattern, kStatus});
    host.inputs[0] = {true, 0x9000, 0.0f, -0.5f};
    host.inputs[1] = {false, 0x1111, 1.0f, 1.0f};
    // Port 1's last values and a byte past each record stay as they were.
    const uint32_t pad1 = kPads + pad_rec::size;
    vantor::mem_hu(rdram, pad1 + pad_rec::buttons) = 0x0020;
    vantor::mem_b(rdram, pad1 + pad_rec::stick_x) = -5;
    vantor::mem_bu(rdram, pad1 + pad_rec::error) = 0x42;
    vantor::mem_bu(rdram, kPads + 5) = 0xAB;

    call(&get_controller_read_data_vantor, {kPads});
    EXPECT_EQ(u16(kPads + pad_rec::buttons), 0x9000);
    EXPECT_EQ(s8(kPads + pad_rec::stick_x), 0);
    // -0.5 scales to -41 (82 * 0.5), within one because of truncation.
    EXPECT_NEAR(s8(kPads + pad_rec::stick_y), -41, 1);
    EXPECT_EQ(s8(kPads + pad_rec::stick_y), Halvane::shape_stick(0.0f, -0.5f).y);
    EXPECT_EQ(u8(kPads + pad_rec::error), 0);
    // The byte at offset 5 of port 0's record survives the read.
    EXPECT_EQ(u8(kPads + 5), 0xAB);
    EXPECT_EQ(u16(pad1 + pad_rec::buttons), 0x0020);
    EXPECT_EQ(s8(pad1 + pad_rec::stick_x), -5);
    EXPECT_EQ(u8(pad1 + pad_rec::error), 0x42);
}

TEST_F(InputAudioTest, RumblePakSetUpByDevice) {
    struct Case {
        const char* name;
        bool callback;
        Halvane::ConnectedDeviceInfo device;
        uint32_t v0;
        uint32_t status;
    };
    const Case cases[] = {
        {"rumble pak", true, {1, 1}, 0, 8},         {"no pak", true, {1, 0}, 1, 0},
        {"another accessory", true, {1, 2}, 11, 0}, {"no controller", true, {0, 0}, 4, 0},
        {"not a controller", true, {2, 1}, 4, 0},   {"no callback", false, {1, 1}, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Halvane::set_input_callbacks(c.callback ? kInput : Halvane::InputCallbacks{});
        host.devices.fill({});
        host.devices[2] = c.device;
        // Preset to all ones to show the whole status word is overwritten in every case.
        vantor::mem_wu(rdram, kRumble + rumble_rec::status) = 0xFFFFFFFF;
        EXPECT_EQ(call(&init_rumble_pak_vantor, {kQueue, kRumble, 2}).v0, c.v0);
        EXPECT_EQ(vantor::mem_wu(rdram, kRumble + rumble_rec::status), c.status);
        // Queue, channel and marker are written whatever the outcome.
        EXPECT_EQ(vantor::mem_wu(rdram, kRumble + rumble_rec::queue), kQueue);
        EXPECT_EQ(vantor::mem_wu(rdram, kRumble + rumble_rec::channel), 2u);
        EXPECT_EQ(u8(kRumble + rumble_rec::marker), 0xFF);
    }
}

TEST_F(InputAudioTest, RumbleOnlyThroughAnInitialisedRecord) {
    // An uninitialised record returns 5 and never reaches the host.
    EXPECT_EQ(call(&set_rumble_vantor, {kRumble, 1}).v0, 5u);
    EXPECT_TRUE(host.calls.empty());

    host.devices[3] = {1, 1};
    ASSERT_EQ(call(&init_rumble_pak_vantor, {kQueue, kRumble, 3}).v0, 0u);
    // Any nonzero value, such as 0x100, counts as on.
    EXPECT_EQ(call(&set_rumble_vantor, {kRumble, 0x100}).v0, 0u);
    EXPECT_EQ(call(&set_rumble_vantor, {kRumble, 0}).v0, 0u);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"rumble 3 on", "rumble 3 off"}));

    Halvane::set_input_callbacks({});
    // A record set up by init still returns 0 with no callback to tell.
    EXPECT_EQ(call(&set_rumble_vantor, {kRumble, 1}).v0, 0u); // initialised, nobody to tell
}

TEST_F(InputAudioTest, RumbleThroughTheOpenPakHandleWhenTheHostHasARumblePak) {
    // An open pak handle on channel 0: status bit 0x01, no rumble set-up bit.
    vantor::mem_wu(rdram, kRumble + Halvane::rumble_pak_record::status) = 0x01;
    vantor::mem_wu(rdram, kRumble + Halvane::rumble_pak_record::channel) = 0;
    host.devices[0] = {1, 0};
    // The pak-handle path still checks the host's controller, and returns 5 without a rumble pak.
    EXPECT_EQ(call(&set_rumble_vantor, {kRumble, 1}).v0, 5u) << "no rumble pak on the host's controller";
    host.devices[0] = {1, 1};
    EXPECT_EQ(call(&set_rumble_vantor, {kRumble, 1}).v0, 0u);
    vantor::mem_wu(rdram, kRumble + Halvane::rumble_pak_record::status) = 0;
    // With neither status bit set the record is rejected and the host hears nothing more.
    EXPECT_EQ(call(&set_rumble_vantor, {kRumble, 0}).v0, 5u) << "a record that is neither";
    EXPECT_EQ(host.calls, (std::vector<std::string>{"rumble 0 on"}));
}

TEST_F(InputAudioTest, ReadStartPollsThenPostsTheControllerEvent) {
    // Marks the calling thread as the game's start thread and empties leftovers so delivery shows
    // only this test's messages.
    Halvane::mark_game_start_thread();
    Halvane::discard_queued_messages();
    constexpr uint32_t kMessages = kQueue + 0x20;
    call(&create_message_queue_vantor, {kQueue, kMessages, 4});
    // Event 5 is bound to kQueue with message 0x55 for this test only; it is unbound at the end.
    Halvane::set_event_message(5, kQueue, 0x55);

    EXPECT_EQ(call(&start_controller_read_vantor, {kQueue}).v0, 0u);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"poll"}));
    EXPECT_EQ(call(&start_controller_query_vantor, {kQueue}).v0, 0u);
    // Only the read start polls the host, yet both starts post the event, giving two messages on
    // delivery.
    EXPECT_EQ(host.calls.size(), 1u); // the query does not poll
    Halvane::deliver_queued_messages(rdram);
    EXPECT_EQ(vantor::mem_w(rdram, kQueue + Halvane::message_queue_record::valid), 2);
    EXPECT_EQ(vantor::mem_wu(rdram, kMessages), 0x55u);
    EXPECT_EQ(vantor::mem_wu(rdram, kMessages + 4), 0x55u);
    // Unbinding keeps later tests from posting to this queue.
    Halvane::set_event_message(5, 0, 0);
}

TEST_F(InputAudioTest, SampleRateAndFrequency) {
    EXPECT_EQ(Halvane::audio_sample_rate(), 48000u);
    EXPECT_EQ(call(&ai_set_frequency_vantor, {22050}).v0, 22050u);
    EXPECT_EQ(Halvane::audio_sample_rate(), 22050u);
    // Starting again restores 48000 and tells the host, hence the second log entry.
    Halvane::start_input_audio();
    EXPECT_EQ(Halvane::audio_sample_rate(), 48000u);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"frequency 22050", "frequency 48000"}));
}

TEST_F(InputAudioTest, WithoutAnAudioSetTheRuntimeHookGetsTheFrequency) {
    // Static, since the captureless hook lambda can only reach storage with static duration.
    static std::vector<uint32_t> rates;
    rates.clear();
    Halvane::set_audio_callbacks({});
    Halvane::RuntimeHooks hooks;
    hooks.set_audio_frequency = [](uint32_t rate) { rates.push_back(rate); };
    Halvane::set_runtime_hooks(hooks);
    Halvane::start_input_audio();
    call(&ai_set_frequency_vantor, {32000});
    // With no audio callbacks, the hook receives both the startup 48000 and the later 32000.
    EXPECT_EQ(rates, (std::vector<uint32_t>{48000, 32000}));
    Halvane::set_runtime_hooks({});
}

TEST_F(InputAudioTest, NextBufferQueuesWholeSamplesInPlace) {
    // One byte holds no whole 16-bit sample, so nothing is queued.
    EXPECT_EQ(call(&ai_set_next_buffer_vantor, {kSamples, 1}).v0, 0u);
    EXPECT_TRUE(host.sample_counts.empty());
    call(&ai_set_next_buffer_vantor, {kSamples, 4096});
    call(&ai_set_next_buffer_vantor, {kSamples, 7});
    // 4096 bytes give 2048 samples and 7 bytes give 3, the odd byte dropped.
    EXPECT_EQ(host.sample_counts, (std::vector<uint32_t>{2048, 3}));
    EXPECT_EQ(host.sample_pointers[0], reinterpret_cast<int16_t*>(vantor::host_address(rdram, kSamples)));
    Halvane::set_audio_callbacks({});
    // With no audio callbacks the call still returns 0.
    EXPECT_EQ(call(&ai_set_next_buffer_vantor, {kSamples, 4096}).v0, 0u);
}

TEST_F(InputAudioTest, NextBufferHandsOverOnlySamplesInsideTheReadableImage) {
    // The audio output reads `count` samples from the pointer: a length the game got wrong
    // must not make it read past the memory image into the host's own memory.
    const uint32_t last_readable = 0x80000000u + static_cast<uint32_t>(vantor::kMemoryImageOpenSize) - 8;
    call(&ai_set_next_buffer_vantor, {kSamples, 0xFFFFFFFE});
    call(&ai_set_next_buffer_vantor, {last_readable, 4096});
    // A start address outside the readable image queues nothing.
    call(&ai_set_next_buffer_vantor, {0x7FFFFF00, 4096}); // the end of the image, never readable
    // Bytes from kSamples to the end of the readable image; the oversized request is cut to half
    // of this, and last_readable's 8 bytes give 4 samples.
    const uint32_t to_end = static_cast<uint32_t>(vantor::kMemoryImageOpenSize) - (kSamples - 0x80000000u);
    EXPECT_EQ(host.sample_counts, (std::vector<uint32_t>{to_end / 2, 4}));
}

TEST_F(InputAudioTest, LengthLessTheMargin) {
    struct Case {
        bool callback;
        uint32_t frames;
        uint32_t rate;
        uint32_t v0;
    };
    const Case cases[] = {
        {false, 0, 48000, 0},      // 100 bytes, below the margin of 960
        {true, 240, 48000, 0},     // exactly the margin
        {true, 1000, 48000, 3040}, // 4000 - 960
        {true, 1000, 22050, 3559}, // 4000 - 441
        {true, 0, 22050, 0},
    };
    for (const Case& c : cases) {
        Halvane::set_audio_callbacks(c.callback ? kAudio : Halvane::AudioCallbacks{});
        host.frames_remaining = c.frames;
        call(&ai_set_frequency_vantor, {c.rate});
        EXPECT_EQ(call(&ai_get_length_vantor).v0, c.v0) << c.frames << " frames at " << c.rate;
    }
    // 1000 / 50 = 20 bytes of margin, so 100 leaves 80.
    EXPECT_EQ(Halvane::audio_length_after_margin(100, 1000), 80u);
}

} // namespace input_audio_test
