#pragma once
// Scripted runs of a player: per frame, the first player's input record at 0x802087D8 is
// written from the script, the collision pass is a flat floor (and an optional water
// surface) from the script, and the real object frame runs; the test checks fields after
// each frame.
#include <cstdint>
#include <functional>
#include <memory>

#include <vantor/mips_context.h>

#include <test_support/fake_function.h>

namespace game::player::testing {

struct InputFrame {
    int16_t a = 0, b = 0;  // stick axes (+0x00, +0x02)
    int32_t magnitude = 0; // +0x04, 64 = full tilt
    uint32_t held = 0;     // +0x10
    uint32_t pressed = 0;  // +0x14
};

struct Ground {
    int32_t floor = 0;   // 1/1024 units
    bool water = false;  // a water surface at `surface`
    int32_t surface = 0; // 1/1024 units
};

class InputScript {
public:
    // Registers the flat-floor collision pass; `ground` may be changed between frames.
    InputScript(uint8_t* rdram, MipsContext& ctx);
    ~InputScript();

    // Writes the input record of player 1 and runs one object frame.
    void frame(const InputFrame& input);
    // Runs `count` frames with the same input.
    void frames(int count, const InputFrame& input);

    Ground ground;

private:
    uint8_t* rdram_;
    MipsContext& ctx_;
    std::unique_ptr<test_support::FakeFunction> pass_;
};

} // namespace game::player::testing
