#pragma once
// What the game reads of the first two ports' N64 controllers while one key alone is down.
#include <vantorui/input/input.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace input_test {

// A port's N64 controller moves: a button is down or the stick is off centre.
inline bool moves(uint16_t buttons, float x, float y) {
    return buttons != 0 || x != 0.0f || y != 0.0f;
}
// A port's N64 controller has Start down.
inline bool starts(uint16_t buttons, float, float) {
    return (buttons & 0x1000) != 0;
}

// The ports 0 and 1 (as digits) whose N64 controller reads as `reads` says while the key with
// this scancode alone is down.
inline std::string ports_where(int scancode, bool (*reads)(uint16_t buttons, float x, float y)) {
    std::array<uint8_t, 512> keys{};
    keys[static_cast<size_t>(scancode)] = 1;
    std::string ports;
    for (int port = 0; port < 2; port++) {
        vantorinput::poll_inputs();
        vantorinput::set_keyboard_snapshot(keys.data(), static_cast<int32_t>(keys.size()), 0);
        uint16_t buttons = 0;
        float x = 0.0f, y = 0.0f;
        vantorinput::get_n64_input(port, &buttons, &x, &y);
        if (reads(buttons, x, y)) {
            ports += std::to_string(port);
        }
    }
    return ports;
}

} // namespace input_test
