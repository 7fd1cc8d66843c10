/*
 * Replaces the game's controller, rumble and audio calls with calls into the host input and audio
 * callbacks. Results go back to the game through v0. The controller count is 0 after
 * start_input_audio and becomes kMaxControllers only in init_controllers_vantor, so the query and
 * read entries touch no records before that call. The sample rate that ai_set_frequency_vantor
 * stores decides the margin that ai_get_length_vantor subtracts.
 */
#include <halvane/input_audio.h>
#include "guest_args.h"

#include <halvane/messages.h>
#include <halvane/threads.h>

#include <vantor/memory.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace Halvane {

namespace {

// Stored before any game thread runs; read on game threads only.
InputCallbacks g_input;
AudioCallbacks g_audio;

// Bounds the record loops of the query and read entries; 0 means they write nothing.
std::atomic<uint32_t> g_controller_count{0};
std::atomic<uint32_t> g_sample_rate{kDefaultSampleRate};

// Applies the extra fraction of the margin; 0.5 doubled keeps it at one tick of samples.
constexpr float kAudioMarginFactor = 0.5f;

// Every entry's result goes through here, widened to the 64-bit register by sign_extend_32.
void set_v0(MipsContext* ctx, uint32_t value) {
    ctx->r[mips_reg::v0] = sign_extend_32(value);
}

// The audio output's rate: the audio set's own callback, else the one the runtime start
// passed with its hooks (the same shell function).
void pass_frequency(uint32_t rate) {
    if (g_audio.set_frequency != nullptr) {
        g_audio.set_frequency(rate);
    } else if (auto hook = get_runtime_hooks().set_audio_frequency) {
        hook(rate);
    }
}

// Fills the status records at `records`; returns the bit pattern of present controllers.
uint32_t fill_status_records(uint8_t* rdram, uint32_t records) {
    namespace rec = controller_status_record;
    // Bit i is set only for a record whose device the host reports with a nonzero kind; devices 0
    // and 2 present give 0b101.
    uint32_t pattern = 0;
    const uint32_t count = g_controller_count.load();
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t record = records + rec::size * i;
        if (g_input.get_connected_device_info == nullptr) {
            vantor::mem_bu(rdram, record + rec::error) = 8;
            continue;
        }
        const ConnectedDeviceInfo info = g_input.get_connected_device_info(static_cast<int>(i));
        if (info.device_kind == 0) {
            vantor::mem_bu(rdram, record + rec::error) = 8;
            continue;
        }
        // Any nonzero device kind counts as present, but only kind 1 gets type 5; other kinds get
        // type 0.
        vantor::mem_hu(rdram, record + rec::type) = info.device_kind == 1 ? 5 : 0;
        vantor::mem_bu(rdram, record + rec::status) = info.pak_kind != 0 ? 1 : 0;
        vantor::mem_bu(rdram, record + rec::error) = 0;
        pattern |= 1u << i;
    }
    return pattern;
}

int8_t truncate_to_byte(float value) {
    // Truncation toward zero, then the low byte; the shaped range stays within +-99.
    return static_cast<int8_t>(static_cast<int32_t>(value));
}

} // namespace

void set_input_callbacks(const InputCallbacks& callbacks) {
    g_input = callbacks;
}

void set_audio_callbacks(const AudioCallbacks& callbacks) {
    g_audio = callbacks;
}

const InputCallbacks& get_input_callbacks() {
    return g_input;
}

const AudioCallbacks& get_audio_callbacks() {
    return g_audio;
}

StickFloat shape_stick_float(float x, float y) {
    // Tilt beyond the unit circle is clamped to the rim; the angle keeps the direction.
    const float m = std::fmin(1.0f, std::sqrt(x * x + y * y));
    const float a = std::atan2(y, x);
    // Adding 2*pi keeps the fmod argument from going below zero when atan2 returns a negative
    // angle; the fold then gives the distance from the nearest axis, 0 to pi/4.
    float d = std::fmod(a + 6.2831855f, 1.5707964f);
    if (d > 0.7853982f) {
        d = 1.5707964f - d;
    }
    // The divisor shrinks as d moves from the axis to the diagonal, so the reach grows: full tilt
    // on an axis gives about 82, on a diagonal about 98.
    const float r = 80.7239f / std::sin(3.1415927f - d - 1.3941457f) * m;
    return {std::cos(a) * r, std::sin(a) * r};
}

StickBytes shape_stick(float x, float y) {
    const StickFloat s = shape_stick_float(x, y);
    return {truncate_to_byte(s.x), truncate_to_byte(s.y)};
}

uint32_t controller_count() {
    return g_controller_count.load();
}

uint32_t audio_sample_rate() {
    return g_sample_rate.load();
}

void start_input_audio() {
    // Resetting the count makes the controller entries idle until the game initialises controllers
    // again.
    g_controller_count.store(0);
    g_sample_rate.store(kDefaultSampleRate);
    pass_frequency(kDefaultSampleRate);
}

uint32_t audio_length_after_margin(uint32_t queued_bytes, uint32_t sample_rate) {
    // Integer division comes first. At a rate of 48000: 960 per tick, so the margin is 960; 4000
    // queued gives 3040, and anything below 960 gives 0.
    const float per_tick = static_cast<float>(sample_rate / 50);
    const uint32_t margin = static_cast<uint32_t>(per_tick * (2.0f * kAudioMarginFactor));
    return queued_bytes < margin ? 0 : queued_bytes - margin;
}

} // namespace Halvane

using namespace Halvane;

extern "C" void init_controllers_vantor(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t pattern_address = guest_arg(ctx, mips_reg::a1);
    const uint32_t records = guest_arg(ctx, mips_reg::a2);
    // The count has to be set before the records are filled, because fill_status_records loops up
    // to it.
    g_controller_count.store(kMaxControllers);
    if (g_input.get_connected_device_info == nullptr) {
        for (uint32_t i = 0; i < kMaxControllers; i++) {
            vantor::mem_bu(rdram, records + controller_status_record::size * i + controller_status_record::error) = 8;
        }
        vantor::mem_bu(rdram, pattern_address) = 0;
    } else {
        // Only the low 8 bits of the pattern fit in the game's byte.
        vantor::mem_bu(rdram, pattern_address) = static_cast<uint8_t>(fill_status_records(rdram, records));
    }
    set_v0(ctx, 0);
}

extern "C" void start_controller_query_vantor(uint8_t*, MipsContext* ctx) {
    post_controller_event();
    set_v0(ctx, 0);
}

extern "C" void get_controller_query_vantor(uint8_t* rdram, MipsContext* ctx) {
    // The presence pattern is dropped here, and v0 is left as the game's call set it.
    fill_status_records(rdram, guest_arg(ctx, mips_reg::a0));
}

extern "C" void start_controller_read_vantor(uint8_t*, MipsContext* ctx) {
    // Polling before the message is posted lets a thread woken by it read the fresh values.
    if (g_input.poll_input != nullptr) {
        g_input.poll_input();
    }
    post_controller_event();
    set_v0(ctx, 0);
}

extern "C" void get_controller_read_data_vantor(uint8_t* rdram, MipsContext* ctx) {
    namespace rec = controller_pad_record;
    const uint32_t records = guest_arg(ctx, mips_reg::a0);
    const uint32_t count = g_controller_count.load();
    for (uint32_t i = 0; i < count; i++) {
        uint16_t buttons = 0;
        float x = 0.0f;
        float y = 0.0f;
        // An absent controller keeps its last values in game memory.
        if (g_input.get_input == nullptr || !g_input.get_input(static_cast<int>(i), &buttons, &x, &y)) {
            continue;
        }
        const StickBytes stick = shape_stick(x, y);
        const uint32_t record = records + rec::size * i;
        vantor::mem_hu(rdram, record + rec::buttons) = buttons;
        vantor::mem_b(rdram, record + rec::stick_x) = stick.x;
        vantor::mem_b(rdram, record + rec::stick_y) = stick.y;
        vantor::mem_bu(rdram, record + rec::error) = 0;
    }
}

extern "C" void init_rumble_pak_vantor(uint8_t* rdram, MipsContext* ctx) {
    namespace rec = rumble_pak_record;
    const uint32_t queue = guest_arg(ctx, mips_reg::a0);
    const uint32_t record = guest_arg(ctx, mips_reg::a1);
    const uint32_t channel = guest_arg(ctx, mips_reg::a2);
    vantor::mem_wu(rdram, record + rec::queue) = queue;
    vantor::mem_wu(rdram, record + rec::channel) = channel;
    // The queue, channel, marker and status words are written before the device check, so the
    // record is filled even when the result is an error.
    vantor::mem_bu(rdram, record + rec::marker) = 0xFF;
    vantor::mem_wu(rdram, record + rec::status) = 0;

    uint32_t result;
    if (g_input.get_connected_device_info == nullptr) {
        result = 4;
    } else {
        const ConnectedDeviceInfo info = g_input.get_connected_device_info(static_cast<int>(channel));
        if (info.device_kind != 1) {
            result = 4; // no controller
        } else if (info.pak_kind == 0) {
            result = 1; // no pak
        } else if (info.pak_kind != 1) {
            result = 11; // another kind of accessory
        } else {
            // This status bit is the one set_rumble_vantor requires unless the pak handle shares
            // the port.
            vantor::mem_wu(rdram, record + rec::status) = 8;
            result = 0;
        }
    }
    set_v0(ctx, result);
}

extern "C" void set_rumble_vantor(uint8_t* rdram, MipsContext* ctx) {
    namespace rec = rumble_pak_record;
    const uint32_t record = guest_arg(ctx, mips_reg::a0);
    const uint32_t status = vantor::mem_wu(rdram, record + rec::status);
    // The emulated controller pak shares port 0 with the player's controller: the game
    // passes the open pak's handle there (same queue and channel words, status bit 0x01).
    // A rumble pak reported by the host on that channel takes the motor commands.
    const bool pak_handle_on_rumble_port =
        (status & 0x01) != 0 && g_input.get_connected_device_info != nullptr &&
        g_input.get_connected_device_info(static_cast<int>(vantor::mem_wu(rdram, record + rec::channel))).pak_kind == 1;
    // Without the pak bit and without a host rumble pak on the handle's channel, the motor command
    // is refused and set_rumble is never called.
    if ((status & 0x08) == 0 && !pak_handle_on_rumble_port) {
        set_v0(ctx, 5);
        return;
    }
    if (g_input.set_rumble != nullptr) {
        g_input.set_rumble(static_cast<int>(vantor::mem_wu(rdram, record + rec::channel)),
                           guest_arg(ctx, mips_reg::a1) != 0);
    }
    set_v0(ctx, 0);
}

extern "C" void ai_set_frequency_vantor(uint8_t*, MipsContext* ctx) {
    const uint32_t rate = guest_arg(ctx, mips_reg::a0);
    set_v0(ctx, rate);
    pass_frequency(rate);
    // The stored rate is what later margin computations in ai_get_length_vantor use.
    g_sample_rate.store(rate);
}

extern "C" void ai_set_next_buffer_vantor(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t address = guest_arg(ctx, mips_reg::a0);
    // The audio output reads the samples in place: only what lies in the readable part of
    // the memory image is handed over, whatever address and length the game gave.
    const uint64_t offset = static_cast<uint64_t>(vantor::host_address(rdram, address) - rdram);
    // Bytes left before the end of the open part of the memory image; an address at or past that
    // end gives 0, and nothing is queued.
    const uint64_t readable = offset < vantor::kMemoryImageOpenSize ? vantor::kMemoryImageOpenSize - offset : 0;
    // The byte length becomes 16-bit samples and an odd trailing byte is dropped: 0x1000 bytes
    // gives 2048 samples.
    const uint32_t samples = static_cast<uint32_t>(std::min<uint64_t>(guest_arg(ctx, mips_reg::a1), readable) / 2);
    if (samples != 0 && g_audio.queue_samples != nullptr) {
        g_audio.queue_samples(reinterpret_cast<int16_t*>(vantor::host_address(rdram, address)), samples);
    }
    set_v0(ctx, 0);
}

extern "C" void ai_get_length_vantor(uint8_t*, MipsContext* ctx) {
    // Four bytes per frame; without a callback 100 is reported, which a margin of 960 (a rate of
    // 48000) turns into 0.
    const uint32_t queued = g_audio.get_frames_remaining != nullptr ? g_audio.get_frames_remaining() * 4 : 100;
    set_v0(ctx, audio_length_after_margin(queued, g_sample_rate.load()));
}
