// The front end as the shell wires it: the configurations with this game's options, the
// film grain and the main volume reaching the renderer and the audio output, texture packs
// reaching the renderer, the HUD factor, and the controls and players loaded with the
// configurations.
#include "audio_output.h"
#include "callbacks.h"
#include "front_end_config.h"
#include "shell.h"

#include <kova/video_output.h>
#include <vantor/config_path.h>
#include <vantor/mods/mod_interface.h>
#include <vantor/version.h>
#include <vantorui/input/input.h>
#include <vantorui/renderer/texture_packs.h>

#include <SDL.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Fixture that gives each test a fresh config folder, named by process id and set as vantor's
// config path. The shell configuration and the input state are reset on both sides of every test,
// so options, profiles and players from one test never reach the next.
class FrontEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("tamsel_front_end_" + std::to_string(::getpid()));
        // Removing before creating clears anything left in a same-named folder, so a configuration
        // file appears here only when a test writes it.
        fs::remove_all(folder);
        fs::create_directories(folder);
        // The path is set before the reset, so each later create_configuration in a test reads and
        // writes its files in this folder.
        vantor::set_config_path(folder);
        shell::config::reset();
        vantorinput::reset_input_state();
    }
    void TearDown() override {
        // The state is reset before the folder goes, leaving no configuration still pointing at
        // deleted files.
        shell::config::reset();
        vantorinput::reset_input_state();
        fs::remove_all(folder);
    }
    fs::path folder;
};

TEST_F(FrontEndTest, ReadersRefuseBeforeTheirConfigurationExists) {
    // Each case pairs a reader with the exact runtime_error text it must throw. ADD_FAILURE marks
    // a reader that returned a value instead of throwing.
    struct Case {
        double (*read)();
        const char* text;
    } cases[] = {
        {&shell::config::get_main_volume, "sound config has not been created yet. Call create_sound_tab() first."},
        {&shell::config::get_rumble_strength,
         "General config has not been created yet. Call create_general_tab() first."},
    };
    for (const Case& c : cases) {
        try {
            c.read();
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
    try {
        // An empty id matches no config. The message quotes the id between single quotes, which
        // here leaves them empty.
        shell::config::get_config("");
        ADD_FAILURE() << "no error for an unknown id";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Could not find config with ID ''.");
    }
}

TEST_F(FrontEndTest, ConfigurationHasTheGamesOptionsAndDisablesTheOthers) {
    shell::create_configuration();
    shell::disable_unoffered_options();

    std::vector<std::string> tabs;
    for (const shell::config::Tab& tab : shell::config::get_tabs()) {
        // The tabs are listed in their stored order, with " (disabled)" added to each disabled
        // one. In the expected list only "mods" carries it.
        tabs.push_back(tab.id + (tab.enabled ? "" : " (disabled)"));
    }
    EXPECT_EQ(tabs, (std::vector<std::string>{"general", "graphics", "controls", "sound", "mods (disabled)"}));
    // "audio" is none of the five tab ids listed above, so setting it is refused.
    EXPECT_THROW(shell::config::set_tab_enabled("audio", true), std::runtime_error);
    EXPECT_THROW(shell::config::finalize(), std::runtime_error);

    vantor::config::Config& general = shell::config::get_config("general");
    EXPECT_TRUE(general.has_option("rumble_strength"));
    EXPECT_FALSE(general.has_option("gyro_sensitivity"));
    EXPECT_FALSE(general.has_option("mouse_sensitivity"));
    // The defaults read straight after creation: rumble 25, deadzone 5 and main volume 100.
    EXPECT_DOUBLE_EQ(shell::config::get_rumble_strength(), 25.0);
    EXPECT_DOUBLE_EQ(shell::config::get_joystick_deadzone(), 5.0);
    EXPECT_DOUBLE_EQ(shell::config::get_main_volume(), 100.0);

    vantor::config::Config& sound = shell::config::get_sound_config();
    const vantor::config::ConfigSchema schema = sound.get_config_schema();
    // main_volume is in the sound schema but disabled, yet get_main_volume above still reads its
    // default of 100.
    EXPECT_TRUE(sound.is_option_disabled(schema.options_by_id.at("main_volume")));

    vantor::config::Config& graphics = shell::config::get_graphics_config();
    ASSERT_TRUE(graphics.has_option("film_grain"));
    const vantor::config::ConfigOption grain = graphics.get_option_by_id("film_grain");
    EXPECT_EQ(grain.name, "Film Grain");
    // The grain option is an enum whose default index 1 picks the second choice, the one named
    // "ON". Index 0 is keyed "Off".
    const auto& choices = std::get<vantor::config::ConfigOptionEnum>(grain.variant);
    EXPECT_EQ(choices.default_value, 1u);
    ASSERT_EQ(choices.options.size(), 2u);
    EXPECT_EQ(choices.options[0].key, "Off");
    EXPECT_EQ(choices.options[1].name, "ON");
    // An id passes when it is absent or present but disabled. It fails only when it is present and
    // enabled.
    for (const char* id : {"developer_mode", "api_option", "msaa_option", "hpfb_option", "ds_option"}) {
        EXPECT_FALSE(graphics.has_option(id) &&
                     !graphics.is_option_disabled(graphics.get_config_schema().options_by_id.at(id)))
            << id;
    }
}

TEST_F(FrontEndTest, LoadingTheConfigurationsLoadsTheControlsAndThePlayers) {
    {
        // The file sits in its own block, so it is written and closed before create_configuration
        // reads it.
        std::FILE* file = std::fopen((folder / "player_assignment.json").c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs(R"({"version": 1, "players": [{"type": "keyboard"}]})", file);
        std::fclose(file);
    }
    // Before the configuration loads, no single-player controller profile exists, so it reads -1.
    EXPECT_EQ(vantorinput::get_sp_controller_profile(), -1);
    shell::create_configuration();

    EXPECT_GE(vantorinput::get_sp_controller_profile(), 0);
    EXPECT_GE(vantorinput::get_sp_keyboard_profile(), 0);
    const std::vector<vantorinput::SavedPlayer> players = vantorinput::get_saved_players();
    ASSERT_EQ(players.size(), 1u);
    // The one saved player is the keyboard entry written above, which reads back as type 1.
    EXPECT_EQ(players[0].type, 1);
}

TEST_F(FrontEndTest, FilmGrainFollowsTheGraphicsConfiguration) {
    // The video output adds the grain where the VI's dither bit asks for it, while the
    // option is on.
    Kova::VideoOutputRenderer::OutputParams params;
    params.vi.status = 0x4;
    // makeConstants runs on every call, so each check sees the current value of
    // Kova::filmGrainEnabled.
    const auto grain = [&params] { return Kova::VideoOutputRenderer::makeConstants(params).filmGrain; };

    // A stored "Off" is applied at start, and the page's changes take effect when applied.
    Kova::filmGrainEnabled = true;
    std::FILE* file = std::fopen((folder / "graphics.json").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("{\"film_grain\": \"Off\"}", file);
    std::fclose(file);
    shell::create_configuration();
    EXPECT_FALSE(Kova::filmGrainEnabled);
    EXPECT_EQ(grain(), 0u);

    vantor::config::Config& graphics = shell::config::get_graphics_config();
    // Setting a value and then applying it pushes it to the renderer's global. Here index 1 turns
    // the grain on and index 0 turns it off.
    graphics.set_option_value("film_grain", uint32_t{1});
    graphics.apply_option("film_grain");
    EXPECT_TRUE(Kova::filmGrainEnabled);
    EXPECT_EQ(grain(), 1u);
    graphics.set_option_value("film_grain", uint32_t{0});
    graphics.apply_option("film_grain");
    EXPECT_FALSE(Kova::filmGrainEnabled);
    EXPECT_EQ(grain(), 0u);
    // The global is shared by the whole process, so it is put back to true for any later test.
    Kova::filmGrainEnabled = true;
}

// A texture pack mod of a game, enabled, switched off by its own option, and reordered
// through the mod system: each reaches the renderer's pack queue.
TEST_F(FrontEndTest, TexturePackContentReachesTheRenderersQueue) {
    // Packs are found by the content file "kova.json". The type's id is its position in
    // content_types, taken from the iterator's offset.
    shell::register_texture_packs();
    vantor::mods::ModManager& manager = vantor::mods::mod_manager();
    const auto& types = manager.content_types();
    const auto pack = std::find_if(types.begin(), types.end(), [](const vantor::mods::ModContentType& t) {
        return t.content_filename == "kova.json";
    });
    ASSERT_NE(pack, types.end());
    EXPECT_TRUE(pack->allow_runtime_toggle);
    const vantor::mods::ModContentTypeId pack_type = vantor::mods::ModContentTypeId(pack - types.begin());
    // The container is registered once, for packs only.
    EXPECT_FALSE(vantor::mods::register_container_type("kvz", {}, true));

    // The first drain clears actions queued before this test, and the sets are emptied because
    // drain fills them.
    std::unordered_set<std::string> enabled, off;
    vantorui::renderer::drain_texture_pack_actions(enabled, off);
    enabled.clear();
    off.clear();

    manager.register_game("front-end-packs");
    vantor::config::Config config;
    // Each mod gets its own copy of this config, with the pack option "HD" set to false.
    config.add_bool_option(vantorui::renderer::texture_pack_option_id, "HD", "", false);
    for (const char* id : {"front-end-pack", "front-end-other"}) {
        vantor::mods::ModManifest manifest;
        manifest.mod_id = id;
        manifest.mod_root_path = folder / (std::string(id) + ".kvz");
        // Whatever index the game got in this process's one manager.
        std::vector<size_t> games;
        for (size_t i = 0; i < 64; i++) {
            games.push_back(i);
        }
        manager.add_opened_mod(std::move(manifest), vantor::config::Config(config), std::move(games), {pack_type}, {});
    }
    // Only front-end-pack is enabled, so front-end-other must not appear in any action.
    manager.enable_mod("front-end-pack", true, false);
    uint32_t bytes = 0;
    // Whatever load_mods prints is captured and thrown away.
    testing::internal::CaptureStdout();
    const auto errors = manager.load_mods("front-end-packs", "", nullptr, 0x81000000, bytes); // no code to place
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(errors.empty());

    // The enabled pack lands in both sets: it is enabled, and since its option is false it is also
    // listed as switched off.
    ASSERT_TRUE(vantorui::renderer::drain_texture_pack_actions(enabled, off));
    EXPECT_EQ(enabled, (std::unordered_set<std::string>{"front-end-pack"}));
    EXPECT_EQ(off, (std::unordered_set<std::string>{"front-end-pack"}));

    // Reordering the mods alone queues an action, which drain reports by returning true.
    manager.set_mod_index("front-end-packs", "front-end-other", 0);
    EXPECT_TRUE(vantorui::renderer::drain_texture_pack_actions(enabled, off));
    // Disabling the pack queues a drain after which the enabled set is empty.
    manager.enable_mod("front-end-pack", false, false);
    ASSERT_TRUE(vantorui::renderer::drain_texture_pack_actions(enabled, off));
    EXPECT_TRUE(enabled.empty());
    // The manager is one per process, so the mods are unloaded to leave it empty.
    manager.unload_mods();
}

// Sink that always reports nothing queued and keeps only the latest buffer, read as floats. bytes
// / sizeof(float) gives the sample count, for example 2048 bytes gives 512 samples.
class RecordingSink final : public shell::AudioSink {
public:
    uint32_t queued_bytes() const override { return 0; }
    void queue(const void* data, uint32_t bytes) override {
        const float* f = static_cast<const float*>(data);
        last.assign(f, f + bytes / sizeof(float));
    }
    std::vector<float> last;
};

// Largest absolute sample value, or 0 for an empty buffer.
float peak(const std::vector<float>& samples) {
    float p = 0.0f;
    for (float s : samples) {
        p = std::max(p, std::fabs(s));
    }
    return p;
}

TEST_F(FrontEndTest, TheSoundConfigurationsMainVolumeIsTheAudioOutputsGain) {
    shell::create_configuration();
    RecordingSink sink;
    // The gain is read through main_volume_percent, so a volume change made after construction
    // takes effect without rebuilding the output.
    shell::AudioOutput output(sink, 48000, &shell::main_volume_percent);
    // 16384 is half of the int16 full scale of 32768. At 100% volume the peak is 0.5, and at 25%
    // it is 0.5 × 0.25 = 0.125.
    std::vector<int16_t> samples(512, 16384);

    output.queue_samples(samples.data(), static_cast<uint32_t>(samples.size()));
    output.queue_samples(samples.data(), static_cast<uint32_t>(samples.size()));
    // Each level is queued twice and only the second buffer is checked, because sink.last keeps
    // just the latest one.
    EXPECT_NEAR(peak(sink.last), 0.5f, 1e-3f);

    shell::config::get_sound_config().set_option_value("main_volume", 25.0);
    output.queue_samples(samples.data(), static_cast<uint32_t>(samples.size()));
    output.queue_samples(samples.data(), static_cast<uint32_t>(samples.size()));
    EXPECT_NEAR(peak(sink.last), 0.125f, 1e-3f);
}

TEST(ShellHudFactor, WidensOnlyWithHudPlacementAndExpand) {
    // The expected wide value comes from expand_factor. The cases show that only hud 1 or 2
    // together with aspect 1 widen, while hud 0, aspect 0 and aspect 2 all give 1.0.
    const float wide = shell::expand_factor(1, 1920, 1080);
    struct Case {
        int32_t hud, aspect;
        float expected;
    } cases[] = {{0, 1, 1.0f}, {1, 1, wide}, {2, 1, wide}, {1, 0, 1.0f}, {2, 2, 1.0f}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(shell::hud_expand_factor(c.hud, c.aspect, 1920, 1080), c.expected) << c.hud << " " << c.aspect;
    }
}

} // namespace

namespace {

// What the UI frame reads of the configuration and the bindings through the front end.
TEST_F(FrontEndTest, TheUiFrameReadsTheConfigurationAndTheBindings) {
    const vantorui::UiFrontendHooks hooks = shell::make_ui_frontend_hooks();
    // Before the configuration exists both switches read off.
    EXPECT_FALSE(hooks.get_debug_mode());
    // Both switches read false while no configuration exists, rather than throwing as the readers
    // tested above do.
    EXPECT_FALSE(hooks.get_background_input_enabled());
    shell::create_configuration();
    EXPECT_FALSE(hooks.get_debug_mode());
    EXPECT_TRUE(hooks.get_background_input_enabled()); // on by default
    vantor::config::Config& general = shell::config::get_config("general");
    // Options set without apply still change what the hooks return, so the hooks read the current
    // values.
    general.set_option_value("debug_mode", true);
    general.set_option_value("background_input_mode", uint32_t{0});
    EXPECT_TRUE(hooks.get_debug_mode());
    EXPECT_FALSE(hooks.get_background_input_enabled());

    vantorinput::create_builtin_profiles();
    const int profile = vantorinput::get_sp_controller_profile();
    const auto button = [](int32_t id) {
        return vantorinput::InputField{static_cast<uint32_t>(vantorinput::InputType::ControllerButton), id};
    };
    // The input as an int index, the form profile_binds_button takes.
    const int accept = static_cast<int>(vantorinput::GameInput::ACCEPT_MENU);
    vantorinput::set_input_binding(profile, vantorinput::GameInput::ACCEPT_MENU, 0, button(SDL_CONTROLLER_BUTTON_A));
    vantorinput::set_input_binding(profile, vantorinput::GameInput::ACCEPT_MENU, 1, button(SDL_CONTROLLER_BUTTON_X));
    // A key with the button's number is not that button.
    vantorinput::set_input_binding(profile, vantorinput::GameInput::BACK_MENU, 0,
                                   {static_cast<uint32_t>(vantorinput::InputType::Keyboard), SDL_CONTROLLER_BUTTON_B});
    struct Case {
        int profile;
        int input;
        uint8_t button;
        bool bound;
    };
    // Both bound buttons read true and an unbound one reads false. A profile of -1, an input of
    // -1, and an input equal to kGameInputCount are out of range and read false.
    for (const Case& c :
         {Case{profile, accept, SDL_CONTROLLER_BUTTON_A, true}, Case{profile, accept, SDL_CONTROLLER_BUTTON_X, true},
          Case{profile, accept, SDL_CONTROLLER_BUTTON_Y, false},
          Case{profile, static_cast<int>(vantorinput::GameInput::BACK_MENU), SDL_CONTROLLER_BUTTON_B, false},
          Case{-1, accept, SDL_CONTROLLER_BUTTON_A, false}, Case{profile, -1, SDL_CONTROLLER_BUTTON_A, false},
          Case{profile, static_cast<int>(vantorinput::kGameInputCount), SDL_CONTROLLER_BUTTON_A, false}}) {
        EXPECT_EQ(hooks.profile_binds_button(c.profile, c.input, c.button), c.bound)
            << c.profile << " " << c.input << " " << int(c.button);
    }

    // The single-player profile only in single-player mode; player 0's controller profile.
    vantorinput::set_single_player_mode(false);
    // Outside single-player mode there is no single-player profile, so it reads -1.
    EXPECT_EQ(hooks.get_single_player_profile(), -1);
    vantorinput::set_single_player_mode(true);
    EXPECT_EQ(hooks.get_single_player_profile(), profile);
    vantorinput::set_single_player_mode(false);
    EXPECT_EQ(hooks.get_player0_profile(), profile);
    // A controller nobody opened has no profile.
    EXPECT_EQ(hooks.get_controller_profile(12345), -1);

    // The UI takes no input while an assignment still takes players or a binding scan runs.
    EXPECT_FALSE(hooks.is_input_blocked());
    // With these counts, one keyboard assignment is enough to unblock input while the assignment
    // is still open.
    vantorinput::set_player_counts(1, 2);
    vantorinput::start_player_assignment();
    EXPECT_TRUE(hooks.is_input_blocked());
    vantorinput::assign_keyboard_player();
    EXPECT_FALSE(hooks.is_input_blocked());
    vantorinput::finish_player_assignment();
    // A binding scan blocks the UI until it is cancelled.
    vantorinput::start_input_scan(0, vantorinput::GameInput::A, 0, vantorinput::InputDevice::Keyboard);
    EXPECT_TRUE(hooks.is_input_blocked());
    vantorinput::cancel_input_scan();
    EXPECT_FALSE(hooks.is_input_blocked());
}

} // namespace
