// The game thread reads bindings while the main thread adds and edits profiles.
#include <vantorui/input/input.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

using namespace vantorinput;

TEST(ProfileStoreThreads, ReadsWhileProfilesAreAddedAndEdited) {
    reset_input_state();
    create_builtin_profiles();
    const int kb = get_sp_keyboard_profile();
    get_player_table(false).count = 1; // port 0 reads player 0's profiles
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread game([&] {
        while (!done.load()) {
            uint16_t buttons;
            float x, y;
            get_n64_input(0, &buttons, &x, &y);
            if (buttons != 0 || x != 0.0f || y != 0.0f) {
                bad++;
            }
            const InputField f = get_input_binding(kb, GameInput::A, 0);
            // Only the two values the main thread writes can be seen, never a torn mix.
            if (!(f == InputField{1, 44}) && !(f == InputField{3, 2})) {
                bad++;
            }
            for (int i = 2; i < static_cast<int>(get_input_profile_count()); i++) {
                if (get_input_binding(i, GameInput::A, 0).input_type > 4) {
                    bad++;
                }
            }
        }
    });
    for (int i = 0; i < 600; i++) {
        const int p = add_input_profile("p" + std::to_string(i), "P", InputDevice::Controller, i % 3 == 0);
        reset_profile_bindings(p, InputDevice::Controller);
        set_input_binding(kb, GameInput::A, 0, i % 2 == 0 ? InputField{3, 2} : InputField{1, 44});
        set_player_profile(0, p, InputDevice::Controller);
    }
    done = true;
    game.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(get_input_profile_count(), 602u);
    EXPECT_EQ(get_custom_profiles(InputDevice::Controller).size(), 200u);
    reset_input_state();
}

} // namespace
