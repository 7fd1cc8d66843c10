#include <game/player/testing/input_script.h>

#include <game/kit.h>
#include <game/logic/objects.h>
#include <game/logic/testing/framework.h>
#include <game/player/functions.h>

namespace game::player::testing {

namespace s = obj::shape;

InputScript::InputScript(uint8_t* rdram, MipsContext& ctx) : rdram_(rdram), ctx_(ctx) {
    // The collision pass over list 8 as a flat floor: a shape at or below the floor is put
    // on it and lands; the water state follows the surface: at the surface while it lies
    // between the shape's foot and its top (centre + radius), submerged above the top.
    pass_ = std::make_unique<test_support::FakeFunction>(0x80069AD4, [this](uint8_t* rdram, MipsContext*) {
        for (uint32_t o = MEM_WU(obj::list_head(8)); o != 0; o = MEM_WU(o + obj::list_next(8))) {
            const uint32_t shape = MEM_WU(o + obj::kShape);
            MEM_W(shape + s::kFloor) = ground.floor;
            MEM_W(shape + s::kSurface) = ground.water ? ground.surface : 0;
            if (MEM_W(shape + s::kZ) <= ground.floor) {
                MEM_W(shape + s::kZ) = ground.floor;
                if (MEM_W(shape + s::kVelZ) < 0) {
                    MEM_W(shape + s::kVelZ) = 0;
                }
                MEM_BU(shape + s::k0x5A) = 1;
            } else {
                MEM_BU(shape + s::k0x5A) = 0;
            }
            uint8_t water = 0;
            if (ground.water) {
                const int32_t top =
                    MEM_W(shape + s::kZ) + (MEM_H(shape + s::kCentre) + MEM_H(shape + s::kRadius)) * 1024;
                water = ground.surface > top ? 2 : ground.surface > MEM_W(shape + s::kZ) ? 1 : 0;
            }
            MEM_BU(shape + s::k0x5B) = water;
        }
    });
}

InputScript::~InputScript() = default;

void InputScript::frame(const InputFrame& input) {
    uint8_t* rdram = rdram_;
    MEM_H(kInputRecords + input::kAxisA) = input.a;
    MEM_H(kInputRecords + input::kAxisB) = input.b;
    MEM_W(kInputRecords + input::kMagnitude) = input.magnitude;
    MEM_WU(kInputRecords + input::kHeld) = input.held;
    MEM_WU(kInputRecords + input::kPressed) = input.pressed;
    MEM_W(kFrameCounter) = MEM_W(kFrameCounter) + 1;
    MEM_W(kBlinkCounter) = MEM_W(kBlinkCounter) + 1;
    game::logic::testing::run_object_frame(rdram_, ctx_);
}

void InputScript::frames(int count, const InputFrame& input) {
    for (int i = 0; i < count; i++) {
        frame(input);
    }
}

} // namespace game::player::testing
