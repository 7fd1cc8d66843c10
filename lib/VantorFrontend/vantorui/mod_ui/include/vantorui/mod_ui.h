#pragma once
// The user-interface functions offered to mods: contexts and elements, style setters,
// input values, navigation and callbacks, textures and image views. Each is a game-code
// function that mods import by name ("vantorui_..."); misuse ends the program.
#include <cstdint>
#include <string>
#include <vector>

#include <vantor/mips_context.h>

namespace vantorui {

// The event record a mod's callback receives, laid out as game code reads it: the event
// type word, then the fields of that type. Floats and words are 32 bits, flags one byte.
namespace mod_event {
inline constexpr uint32_t type = 0x00;       // vantorui::EventType
inline constexpr uint32_t active = 0x04;     // focus, hover, enable: byte 0 or 1
inline constexpr uint32_t x = 0x04;          // click, drag, mouse button: float
inline constexpr uint32_t y = 0x08;          // float
inline constexpr uint32_t drag_phase = 0x0C; // drag: vantorui::DragPhase
inline constexpr uint32_t button = 0x0C;     // mouse button: vantorui::MouseButton
inline constexpr uint32_t pressed = 0x10;    // mouse button: byte 0 or 1
inline constexpr uint32_t text = 0x04;       // text: address of a zero-terminated copy, 0 when the heap is full
inline constexpr uint32_t direction = 0x04;  // navigate: vantorui::NavDirection
inline constexpr uint32_t action = 0x04;     // menu action: vantorui::MenuAction
} // namespace mod_event
inline constexpr uint32_t kModEventRecordSize = 0x14;

// Runs the queued mod callbacks on the running game thread (`caller` holds its registers;
// the calls use the stack below its sp). Each function is called with a0 = the element's
// id, a1 = the address of its event record and a2 = the user data; the record and a
// text's copy live only during the call. Nothing runs while this thread has a context
// open, and a record whose context another thread has open waits (with the later records
// of that context) for a later call. Only where the game's threads run one at a time.
void run_queued_callbacks(uint8_t* rdram, const MipsContext* caller);

// Registers every "vantorui_" export, the texture exports last. Called once at start-up.
void register_ui_exports();
// Registers the five texture and image-view exports.
void register_texture_exports();

// Where the texture exports send a mod's image bytes (copies) and releases: by default the
// UI start's image queue and release_image.
struct ModImageSink {
    void (*queue_file)(const std::string& name, const std::vector<uint8_t>& bytes) = nullptr;
    void (*queue_rgba32)(const std::string& name, const std::vector<uint8_t>& bytes, int32_t width,
                         int32_t height) = nullptr;
    bool (*release)(const std::string& name) = nullptr;
};
// Replaces the sink; null members go back to the defaults.
void set_mod_image_sink(const ModImageSink& sink);

// The source name under which the UI finds a mod texture: "?/mod_api/<id>".
std::string mod_texture_source(uint32_t id);

} // namespace vantorui
