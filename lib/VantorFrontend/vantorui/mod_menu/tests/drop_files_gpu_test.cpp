// A drop on the window drawn by the UI frame on the machine's Vulkan driver (lavapipe in
// CI): SDL's drop events go through the input layer to the installer, the overwrite
// question is drawn, and Overwrite is chosen with the keys as a player would.
#include <memory>

#include <SDL.h>
#include <nerith/rhi.h>

#include "install_fixture.h"
#include "vantorui/config_registry.h"
#include "vantorui/input/input.h"
#include "vantorui/start/testing/keys.h"
#include "vantorui/mod_install.h"
#include "vantorui/program_config.h"
#include "vantorui/prompt.h"
#include "vantorui/ui_render/testing/offscreen_target.h"
#include "vantorui/ui_start.h"

namespace install_test {

using namespace vantorui;

constexpr int W = 320;
constexpr int H = 180;

// Joins the install sandbox with an offscreen GPU target. The render interface and device from
// create() are handed to init_ui, so create must succeed first. The input and config registries
// are reset before any tab is registered.
struct DropGpu : InstallFixture, gpu_testing::OffscreenTarget {

    void SetUp() override {
        InstallFixture::SetUp();
        ASSERT_TRUE(create(W, H));
        vantorinput::reset_input_state();
        config::reset_registry();
        config::create_config_tab("General", "general", false);
        config::add_tab("Mods", "mods", [](ContextId, Element*) {}, nullptr, nullptr);
        config::finalize();
        programconfig::set_program_name("Tamsel");
        UiFrontendHooks frontend;
        frontend.is_game_started = [] { return true; }; // no launcher
        // The configuration modal is built from this hook while init_ui runs, so the prompt has a
        // modal to sit over.
        frontend.init_menus = [] { config::init_modal(); };
        set_ui_frontend_hooks(frontend);
        vantorinput::EventHooks hooks;
        // With these hooks, SDL events passed to handle_event reach the queue and the drop
        // installer.
        hooks.queue_event = &queue_event;
        hooks.drop_files = &drop_files;
        vantorinput::set_event_hooks(hooks);
        register_primary_font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVu Sans");
        init_ui(render_interface.get(), device.get());
        vantor::mods::register_game("tamsel");
        vantor::mods::register_container_type("nvm", {}, true);
    }

    void TearDown() override {
        // A failed ASSERT in SetUp returns early and can leave no device. TearDown still runs, so
        // deinit_ui is only called when the UI was set up.
        if (device != nullptr) {
            deinit_ui();
        }
        vantorinput::set_event_hooks({});
        set_ui_frontend_hooks({});
        config::reset_registry();
        vantorinput::reset_input_state();
        InstallFixture::TearDown();
    }

    std::vector<uint32_t> frame() { return draw_and_read(draw_ui); }

    // Each key is queued, then two frames are drawn before the test looks at the result.
    void press(SDL_Scancode scancode, SDL_Keycode keycode) {
        vantorui::start_testing::queue_key(scancode, keycode);
        frame();
        frame();
    }

    static SDL_Event drop_event(uint32_t type, const char* file = nullptr) {
        SDL_Event event{};
        event.type = type;
        // The file name is a heap copy made with SDL_strdup, as SDL itself supplies in a drop
        // event's file field. Begin and complete events carry null.
        event.drop.file = file != nullptr ? SDL_strdup(file) : nullptr;
        return event;
    }
};

TEST_F(DropGpu, ADroppedReplacementIsAskedAboutAndOverwrittenWithTheKeys) {
    mods_test::write_bytes(mods() / "speed.nvm", packed_mod("speed", "Speed Mod", "1.0.0"));
    // Stdout is captured and thrown away so the scan's log stays out of the test output.
    testing::internal::CaptureStdout();
    vantor::mods::scan_mods();
    testing::internal::GetCapturedStdout();
    const fs::path dropped = write_source("speed.nvm", packed_mod("speed", "Speed Mod", "1.1.0"));

    // A whole drop as SDL delivers it: begin, one file, complete.
    for (const SDL_Event& event : {drop_event(SDL_DROPBEGIN), drop_event(SDL_DROPFILE, dropped.c_str()),
                                   drop_event(SDL_DROPCOMPLETE)}) {
        vantorinput::handle_event(event);
    }
    const std::vector<uint32_t> question = frame();
    PromptContext& prompt = get_prompt_context();
    ASSERT_TRUE(is_context_shown(prompt.prompt_context));
    EXPECT_EQ(prompt.header_label->get_base()->GetInnerRML(), "Overwrite Mods?");
    // The arrow appears escaped as "-&gt;" because this is the label's inner RML.
    EXPECT_EQ(prompt.content_label->get_base()->GetInnerRML(), "Speed Mod (1.0.0 -&gt; 1.1.0)");
    size_t differing = 0;
    // The top byte is masked off so only RGB is compared. Every pixel is measured against the
    // first one.
    for (uint32_t pixel : question) {
        differing += (pixel & 0xFFFFFF) != (question[0] & 0xFFFFFF) ? 1 : 0;
    }
    // More than 1% of 320 × 180 = 57600 pixels, so over 576, must differ from the first pixel,
    // which rules out a blank or single-colour frame.
    EXPECT_GT(differing, question.size() / 100) << "the question is drawn";

    // Cancel starts focused, so one Left moves the focus to Overwrite.
    press(SDL_SCANCODE_LEFT, SDLK_LEFT); // from Cancel to Overwrite
    press(SDL_SCANCODE_RETURN, SDLK_RETURN);
    EXPECT_FALSE(is_context_shown(prompt.prompt_context));
    EXPECT_EQ(read_text(mods() / "speed.nvm"), read_text(dropped));
    // After the overwrite, no staged ".new" copy is left beside the mod.
    EXPECT_FALSE(fs::exists(mods() / "speed.nvm.new"));
}

} // namespace install_test
