#pragma once
// Controllers, rumble and the audio interface: the game's library calls for them are
// answered through the callback sets of the host's input and audio layers.
#include <cstdint>

#include <vantor/mips_context.h>

namespace Halvane {

// Returned as one 64-bit value, the device kind in the low half.
struct ConnectedDeviceInfo {
    int32_t device_kind = 0; // 0 none, 1 controller
    int32_t pak_kind = 0;    // 0 none, 1 rumble pak
};

// Any member may be absent.
struct InputCallbacks {
    void (*poll_input)() = nullptr;
    // Fills buttons and the stick (each axis about -1 to 1); false when the controller is
    // not connected.
    bool (*get_input)(int controller, uint16_t* buttons, float* x, float* y) = nullptr;
    void (*set_rumble)(int controller, bool on) = nullptr;
    ConnectedDeviceInfo (*get_connected_device_info)(int controller) = nullptr;
};

// Any member may be absent.
struct AudioCallbacks {
    // 16-bit samples as they lie in the memory image (the two samples of each native
    // word in swapped order); count in samples.
    void (*queue_samples)(int16_t* samples, uint32_t count) = nullptr;
    uint32_t (*get_frames_remaining)() = nullptr;
    void (*set_frequency)(uint32_t rate) = nullptr;
};

// Stored on the main thread before the Game Start Thread starts.
void set_input_callbacks(const InputCallbacks& callbacks);
void set_audio_callbacks(const AudioCallbacks& callbacks);
const InputCallbacks& get_input_callbacks();
const AudioCallbacks& get_audio_callbacks();

// Game record layouts (N64 offsets).
namespace controller_status_record {
inline constexpr uint32_t type = 0;   // u16, 5 = standard controller
inline constexpr uint32_t status = 2; // u8, 1 = accessory inserted
inline constexpr uint32_t error = 3;  // u8, 0 ok, 8 no controller
inline constexpr uint32_t size = 4;
} // namespace controller_status_record
namespace controller_pad_record {
inline constexpr uint32_t buttons = 0; // u16
inline constexpr uint32_t stick_x = 2; // s8
inline constexpr uint32_t stick_y = 3; // s8
inline constexpr uint32_t error = 4;   // u8
inline constexpr uint32_t size = 6;
} // namespace controller_pad_record
namespace rumble_pak_record {
inline constexpr uint32_t status = 0x00;  // u32, bit 0x08 = rumble pak initialised
inline constexpr uint32_t queue = 0x04;   // u32
inline constexpr uint32_t channel = 0x08; // u32
inline constexpr uint32_t marker = 0x65;  // u8, 0xFF after set-up
} // namespace rumble_pak_record

inline constexpr uint32_t kMaxControllers = 4;
inline constexpr uint32_t kDefaultSampleRate = 48000;

// The stick mapped from the unit disc onto the controller's octagonal range (edges
// crossing the axes at about 82, corners at about 69 on each axis), before and after
// truncation to the game's signed bytes.
struct StickFloat {
    float x;
    float y;
};
StickFloat shape_stick_float(float x, float y);
struct StickBytes {
    int8_t x;
    int8_t y;
};
StickBytes shape_stick(float x, float y);

// Controllers the query and read entries work on: 0 until init_controllers_vantor.
uint32_t controller_count();
// The game's audio sample rate.
uint32_t audio_sample_rate();
// At the start of the OS layer: the sample rate becomes 48000 and the audio output is
// told so. Also resets the controller count.
void start_input_audio();
// What ai_get_length_vantor reports: the queued bytes less a margin of sample rate / 50
// bytes, or 0 when fewer are queued.
uint32_t audio_length_after_margin(uint32_t queued_bytes, uint32_t sample_rate);

} // namespace Halvane

// Replacement entries of the game's controller, rumble and audio-interface functions.
extern "C" {
void init_controllers_vantor(uint8_t* rdram, MipsContext* ctx);
void start_controller_query_vantor(uint8_t* rdram, MipsContext* ctx);
void get_controller_query_vantor(uint8_t* rdram, MipsContext* ctx);
void start_controller_read_vantor(uint8_t* rdram, MipsContext* ctx);
void get_controller_read_data_vantor(uint8_t* rdram, MipsContext* ctx);
void init_rumble_pak_vantor(uint8_t* rdram, MipsContext* ctx);
void set_rumble_vantor(uint8_t* rdram, MipsContext* ctx);
void ai_set_frequency_vantor(uint8_t* rdram, MipsContext* ctx);
void ai_set_next_buffer_vantor(uint8_t* rdram, MipsContext* ctx);
void ai_get_length_vantor(uint8_t* rdram, MipsContext* ctx);
}
