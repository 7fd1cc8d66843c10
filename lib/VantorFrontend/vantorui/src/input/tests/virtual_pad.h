/*
 * Builds a game controller out of SDL's virtual joystick driver, so tests can drive input without
 * hardware. SdlEnvironment initialises SDL's game controller subsystem once for the whole test
 * program, with the HIDAPI and RawInput joystick drivers turned off, and it must be set up before
 * any VirtualPad is built. A VirtualPad attaches a virtual joystick that has every game controller
 * button and axis, opens it as a game controller, and keeps its instance id so that detach can
 * find it again later. Each button or axis change is followed by SDL_GameControllerUpdate so
 * readers see it at once. When rumble is enabled, each rumble request is appended to requests.
 */
#pragma once
// A game controller made with SDL's virtual joystick driver: tests press its buttons and
// move its axes, and see the rumble requests it receives.
#include <SDL.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace input_test {

// SDL's game controller subsystem for the whole test program, without real devices.
class SdlEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        SDL_SetHint(SDL_HINT_JOYSTICK_RAWINPUT, "0");
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    }
    void TearDown() override { SDL_Quit(); }
};

class VirtualPad {
public:
    // The description declares every controller axis and button and sets all mask bits; userdata
    // is this, so the Rumble callback can reach the pad that owns it. With rumble false, Rumble
    // stays null and no requests are ever recorded.
    explicit VirtualPad(uint16_t vendor = 0x045E, uint16_t product = 0x028E, bool rumble = true) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.vendor_id = vendor;
        desc.product_id = product;
        desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
        desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
        desc.name = "Test Pad";
        desc.userdata = this;
        if (rumble) {
            desc.Rumble = [](void* self, Uint16 low, Uint16 high) {
                static_cast<VirtualPad*>(self)->requests.push_back({low, high});
                return 0;
            };
        }
        // A failed attach or open is only an EXPECT failure, so construction goes on and
        // controller may be null.
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        controller = SDL_GameControllerOpen(index);
        EXPECT_NE(controller, nullptr) << SDL_GetError();
        joystick = SDL_GameControllerGetJoystick(controller);
        // The instance id is kept because device indexes shift as joysticks come and go; detach
        // searches by this id.
        instance_id = SDL_JoystickInstanceID(joystick);
        // Triggers rest at the bottom of their range.
        axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
        axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    }
    ~VirtualPad() {
        // Detaching first, then closing; detach does nothing if the joystick was already detached.
        detach();
        if (controller != nullptr) {
            SDL_GameControllerClose(controller);
        }
    }
    // Copies are deleted because the rumble callback holds this pad's address and the destructor
    // detaches the joystick; a copy would detach it a second time.
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    void button(int b, bool down) {
        SDL_JoystickSetVirtualButton(joystick, b, down ? 1 : 0);
        // Updating right after the change makes the game controller state show the new value
        // before the next read.
        SDL_GameControllerUpdate();
    }
    // Raw joystick value; the triggers' game-controller value runs from -32768 (0) to 32767.
    void axis(int a, int16_t value) {
        SDL_JoystickSetVirtualAxis(joystick, a, value);
        SDL_GameControllerUpdate();
    }
    // Full is the top of the raw range, 32767; released is the bottom, -32768.
    void trigger(int a, bool full) { axis(a, full ? 32767 : -32768); }
    void detach() {
        for (int i = 0; i < SDL_NumJoysticks(); i++) {
            // The loop returns after the first match; when no device has this id, nothing happens.
            if (SDL_JoystickGetDeviceInstanceID(i) == instance_id) {
                SDL_JoystickDetachVirtual(i);
                SDL_GameControllerUpdate();
                return;
            }
        }
    }

    struct Request {
        uint16_t low, high;
    };
    // Each rumble call appends its low and high motor values in the order the calls arrive.
    std::vector<Request> requests;
    SDL_GameController* controller = nullptr;
    SDL_Joystick* joystick = nullptr;
    // Stays -1 until the constructor has opened the joystick.
    SDL_JoystickID instance_id = -1;
};

} // namespace input_test
