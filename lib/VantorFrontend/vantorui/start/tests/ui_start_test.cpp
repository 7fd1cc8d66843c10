// The UI start, frame and shutdown against a null render device, and the routing of
// queued SDL input with a fake clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <RmlUi/Core.h>
#include <RmlUi/Debugger.h>
#include <nerith_null/null_device.h>

#include "vantorui/document.h"
#include "vantorui/element.h"
#include "vantorui/launcher.h"
#include "vantorui/program_config.h"
#include "vantorui/renderer/ui_hooks.h"
#include "vantorui/ui_runtime.h"
#include "vantorui/ui_start.h"
#include "vantorui/widgets.h"

using namespace vantorui;

namespace {

// The UI reads the time only through the time_since_start hook, which returns this value, so tests
// set the clock by assigning it; SetUp puts it back to zero before each fixture test.
std::chrono::nanoseconds fake_now{0};
std::chrono::nanoseconds fake_clock() {
    return fake_now;
}
// Each text the UI hands to the message_box hook, in order. Tests compare the whole vector, so
// SetUp clears it and the ROM test clears it again before every case.
std::vector<std::string> messages;
// Thrown by the exit_with_status hook so an error exit unwinds into the test, where EXPECT_THROW
// catches it, instead of ending the process.
struct Fatal {};
void throw_fatal(const char*, int, const char*, int) {
    throw Fatal{};
}
// Also prints the text so the messages show up in the test log next to failures.
void record_message(const char* text) {
    messages.push_back(text);
    std::printf("message: %s\n", text);
}

// Filled by build_menus when init_ui calls the init_menus hook; the tests compare shown contexts
// and focus against these ids.
ContextId launcher = ContextId::null();
ContextId config_context = ContextId::null();
// State read back by the frontend hooks that SetUp installs. SetUp resets all of these except
// player0_profile, which no test writes, so it stays 0, the only profile profile_binds accepts.
bool game_started = false;
int config_opened = 0;
int launcher_updates = 0;
bool debug_mode = false;
bool blocked = false;
int player0_profile = 0;
// The profile the get_controller_profile hook reports for any controller. At -1 the UI must not
// ask profile_binds about bindings, because its EXPECT_GE would then fail the test.
int recorded_profile = -1;
// Profile 0 binds button 0 to ACCEPT_MENU and button 6 to TOGGLE_MENU.
bool profile_binds(int profile, int game_input, uint8_t button) {
    EXPECT_GE(profile, 0);
    // True only for the two (game input, button) pairs under profile 0: (19, 0) and (18, 6). Every
    // other profile, input or button has no binding.
    return profile == 0 && ((game_input == 19 && button == 0) || (game_input == 18 && button == 6));
}

// Runs through the init_menus hook during init_ui. Both the launcher and the extra context later
// handed back by get_config_context_id take keyboard and mouse input while shown.
void build_menus() {
    launcher = get_launcher_context_id();
    launcher.set_captures_input(true);
    launcher.set_captures_mouse(true);
    config_context = create_context();
    config_context.set_captures_input(true);
    config_context.set_captures_mouse(true);
}

// Starts the UI on a null render device with every runtime and frontend hook pointed at the
// globals above, so each test begins on a freshly started UI and TearDown stops it again.
struct UiStartFixture : ::testing::Test {
    nerith_null::NullInterface render_interface;
    nerith_null::NullDevice device;
    std::unique_ptr<nerith::RenderCommandQueue> queue;
    std::unique_ptr<nerith::RenderCommandList> list_owner;
    // Non-owning view of list_owner as its null type, so tests can read and clear its call trace.
    nerith_null::NullCommandList* list = nullptr;
    // Replaced by resize; draw_ui gets its current size on the next frame.
    std::unique_ptr<nerith_null::NullFramebuffer> framebuffer;

    // Hooks go in before init_ui because init_ui calls init_menus and reports failures through the
    // runtime hooks. configure() runs before init_ui too, so a derived fixture can install
    // launcher services and a file dialog provider before the launcher is built.
    void SetUp() override {
        UiRuntimeHooks hooks;
        hooks.message_box = &record_message;
        hooks.time_since_start = &fake_clock;
        hooks.exit_with_status = &throw_fatal;
        set_ui_runtime_hooks(hooks);
        messages.clear();
        programconfig::set_program_name("Tamsel");
        fake_now = std::chrono::nanoseconds(0);
        game_started = false;
        config_opened = 0;
        launcher_updates = 0;
        set_launcher_update_callback([](LauncherMenu*) { launcher_updates++; });
        debug_mode = false;
        blocked = false;
        recorded_profile = -1;
        UiFrontendHooks frontend;
        frontend.init_menus = &build_menus;
        frontend.is_game_started = [] { return game_started; };
        frontend.get_debug_mode = [] { return debug_mode; };
        frontend.get_config_context_id = [] { return config_context; };
        frontend.open_config_modal = [] { config_opened++; };
        frontend.is_input_blocked = [] { return blocked; };
        frontend.get_controller_profile = [](int32_t) { return recorded_profile; };
        frontend.get_player0_profile = [] { return player0_profile; };
        frontend.profile_binds_button = &profile_binds;
        set_ui_frontend_hooks(frontend);
        render_interface.capabilities.shaderFormat = nerith::RenderShaderFormat::SPIRV;
        queue = device.createCommandQueue(nerith::RenderCommandListType::DIRECT);
        list_owner = queue->createCommandList();
        // The cast holds because the command list comes from the null device's own queue.
        list = static_cast<nerith_null::NullCommandList*>(list_owner.get());
        configure();
        register_primary_font("ChiaroNormal.otf", "chiaro");
        init_ui(&render_interface, &device);
        // ASSERT stops SetUp here, so no test body runs on a UI that did not start.
        ASSERT_TRUE(is_ui_started());
        // 1920x1080 is the size at which the dp ratio is 1.0, per the dp ratio test.
        resize(1920, 1080);
    }

    virtual void configure() {}

    // Clears every hook, service and provider a fixture may have set, so the next test, including
    // those without a fixture that expect no running UI, starts from nothing.
    void TearDown() override {
        deinit_ui();
        set_launcher_services({});
        set_file_dialog_provider({});
        set_ui_frontend_hooks({});
        set_launcher_update_callback({});
        set_ui_runtime_hooks({});
    }

    // Makes a new null framebuffer with an empty description and only its width and height set;
    // the UI picks the size up when frame() draws to it.
    void resize(uint32_t width, uint32_t height) {
        nerith::RenderFramebufferDesc desc;
        framebuffer = std::make_unique<nerith_null::NullFramebuffer>(std::make_shared<nerith_null::NullLog>(), desc);
        framebuffer->width = width;
        framebuffer->height = height;
    }

    // One UI frame recorded between begin and end of the list; events queued since the previous
    // frame are fed to the UI during draw_ui, as the input tests show.
    void frame() {
        list->begin();
        draw_ui(list, framebuffer.get());
        list->end();
    }

    // A context with two focusable buttons, the second one autofocused.
    struct Menu {
        ContextId id;
        Element* first;
        Element* second;
    };
    // Elements are created and configured while the context is open and closed again after, the
    // same bracket focused() and press() use. tab-index and focus set to auto make both buttons
    // reachable by Tab, and show_context gives the focus to the autofocus element. The menu comes
    // back closed and not shown.
    Menu make_menu() {
        Menu menu;
        menu.id = create_context();
        menu.id.set_captures_input(true);
        menu.id.set_captures_mouse(true);
        menu.id.open();
        Document* root = menu.id.get_root_element();
        menu.first = menu.id.create_element<Element>(root, events(EventType::Focus), "button", false);
        menu.second = menu.id.create_element<Element>(root, events(EventType::Focus), "button", false);
        menu.first->enable_focus();
        menu.second->enable_focus();
        for (Element* element : {menu.first, menu.second}) {
            element->get_base()->SetProperty("tab-index", "auto");
            element->get_base()->SetProperty("focus", "auto");
        }
        menu.id.set_autofocus_element(menu.second);
        menu.id.close();
        return menu;
    }
};

// Opens the context only for the lookup and closes it again, so callers can compare the result
// with the Element pointers they stored.
Element* focused(ContextId id) {
    id.open();
    Element* element = id.get_focused_element();
    id.close();
    return element;
}

// The key code is taken from the scancode through SDL's current keyboard layout.
SDL_Event key_down(SDL_Scancode scancode) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    return event;
}
// Up as the window delivers it, with its key code.
SDL_Event up_key() {
    // The key code is set directly, so it does not depend on the layout lookup in key_down.
    SDL_Event event = key_down(SDL_SCANCODE_UP);
    event.key.keysym.sym = SDLK_UP;
    return event;
}
SDL_Event mouse_motion(int x, int y) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    return event;
}
// Only the type and button are set; the type chooses between down and up, and every other field,
// the controller id among them, stays zero.
SDL_Event button(uint32_t type, uint8_t which_button) {
    SDL_Event event{};
    event.type = type;
    event.cbutton.button = which_button;
    return event;
}
// The tests use axis 1, where -30000 and -10000 count as Up and 3000 lies on the other side of the
// centre.
SDL_Event axis(uint8_t which_axis, int16_t value) {
    SDL_Event event{};
    event.type = SDL_CONTROLLERAXISMOTION;
    event.caxis.axis = which_axis;
    event.caxis.value = value;
    return event;
}

} // namespace

// Runs without the fixture, so no hooks are installed: init_ui must throw runtime_error with this
// exact text and leave is_ui_started false.
TEST(UiStartNoFont, StartWithoutPrimaryFontThrowsItsTextAndLeavesNoState) {
    nerith_null::NullInterface render_interface;
    render_interface.capabilities.shaderFormat = nerith::RenderShaderFormat::SPIRV;
    nerith_null::NullDevice device;
    register_primary_font("", "");
    try {
        init_ui(&render_interface, &device);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "No primary font was registered with vantorui::register_primary_font");
    }
    EXPECT_FALSE(is_ui_started());
}

// Same failure reached through the renderer's init hook: the text goes once to the message box and
// the exit hook then throws Fatal. No TearDown runs here, so the test clears the runtime hooks
// itself at the end.
TEST(UiStartNoFont, TheRenderersInitHookEndsThroughTheErrorPathWithTheMessage) {
    UiRuntimeHooks hooks;
    hooks.message_box = &record_message;
    hooks.exit_with_status = &throw_fatal;
    set_ui_runtime_hooks(hooks);
    messages.clear();
    nerith_null::NullInterface render_interface;
    render_interface.capabilities.shaderFormat = nerith::RenderShaderFormat::SPIRV;
    nerith_null::NullDevice device;
    register_primary_font("", "");
    set_render_hooks();
    EXPECT_THROW(get_ui_render_hooks().init(&render_interface, &device), Fatal);
    EXPECT_EQ(messages,
              std::vector<std::string>{"No primary font was registered with vantorui::register_primary_font"});
    EXPECT_FALSE(is_ui_started());
    set_ui_runtime_hooks({});
}

// Nothing is shown before the first frame. That frame shows the launcher and runs the launcher
// update callback once. Once a game is running and everything is hidden, the next frame neither
// shows the launcher again nor calls the callback.
TEST_F(UiStartFixture, FirstFrameShowsTheLauncherAndAfterAGameStartsAnEmptyListDrawsNothing) {
    EXPECT_TRUE(get_shown_contexts().empty());
    frame();
    EXPECT_EQ(get_shown_contexts(), std::vector<ContextId>{launcher});
    EXPECT_EQ(launcher_updates, 1);
    game_started = true;
    hide_all_contexts();
    // Cleared so that only the calls made in the second frame are checked below.
    list->trace.clear();
    frame();
    EXPECT_TRUE(get_shown_contexts().empty());
    EXPECT_EQ(launcher_updates, 1);
    // begin and end of the list only: the UI recorded nothing.
    for (const std::string& call : list->trace) {
        // rfind with position 0 is a prefix test, so only calls whose names start with begin or
        // end pass.
        EXPECT_TRUE(call.rfind("begin", 0) == 0 || call.rfind("end", 0) == 0) << call;
    }
}

// The ratio is height / 1080: 2160 gives 2.0 and 720 gives 0.6667. Each resize adds exactly one
// dimension change over two frames, so the second frame at an unchanged size sets nothing. The
// 1080 case has had no frame since SetUp, so its first frame is the first to set the dimensions.
TEST_F(UiStartFixture, DpRatioFollowsTheHeightAndAResizeSetsDimensionsOnce) {
    struct Case {
        uint32_t height;
        float ratio;
    };
    for (Case c : {Case{1080, 1.0f}, Case{2160, 2.0f}, Case{720, 0.6667f}}) {
        resize(1920, c.height);
        int changes = get_dimension_changes();
        frame();
        frame();
        EXPECT_NEAR(get_dp_ratio(), c.ratio, 1e-4f) << c.height;
        EXPECT_EQ(get_dimension_changes(), changes + 1) << c.height;
        EXPECT_EQ(get_rml_context()->GetDimensions(), Rml::Vector2i(1920, int(c.height)));
    }
}

// Showing a gives its autofocus button, second, the focus. After first is focused and a frame has
// run, showing and hiding b hands the focus back to first. Once first is hidden with display none,
// hiding b again falls back to the autofocus button.
TEST_F(UiStartFixture, HidingTheTopContextReturnsFocusToTheOneBelow) {
    Menu a = make_menu();
    Menu b = make_menu();
    show_context(a.id);
    EXPECT_EQ(focused(a.id), a.second);
    a.id.open();
    a.first->focus();
    a.id.close();
    frame(); // the document notes its focused element in the frame
    show_context(b.id);
    hide_context(b.id);
    EXPECT_EQ(focused(a.id), a.first);

    // The last focused element cannot take focus: the autofocus one gets it.
    show_context(b.id);
    a.id.open();
    a.first->get_base()->SetProperty("display", "none");
    a.id.close();
    // Applies the display change now, so first can no longer take the focus when b is hidden.
    get_rml_context()->Update();
    hide_context(b.id);
    EXPECT_EQ(focused(a.id), a.second);
}

// The search reads the autofocus attribute, not set_autofocus_element: without the attribute it
// returns first, the first element in tab order; once second carries the attribute it returns
// second.
TEST_F(UiStartFixture, AutofocusSearchFollowsTheTabOrderAndFallsBackToItsFirstElement) {
    Menu a = make_menu();
    show_context(a.id);
    get_rml_context()->Update();
    Rml::ElementDocument* document = a.id.get_document();
    EXPECT_EQ(find_autofocus_element(document), a.first->get_base());
    a.second->get_base()->SetAttribute("autofocus", true);
    EXPECT_EQ(find_autofocus_element(document), a.second->get_base());
}

TEST_F(UiStartFixture, ShowingAContextTwiceIsLoggedAndIgnored) {
    Menu a = make_menu();
    show_context(a.id);
    testing::internal::CaptureStdout();
    show_context(a.id);
    // The exact line printed to stdout, with its spelling; the messages check below shows no
    // message box was raised.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[ERROR] Attemped to show the same context twice\n");
    EXPECT_TRUE(messages.empty());
    hide_context(a.id);
    // One hide is enough after the two shows, so a repeated show adds no count that has to be
    // unwound.
    EXPECT_FALSE(is_context_shown(a.id));
}

// How many textures of this size the device made so far.
static size_t textures_made(const nerith_null::NullDevice& device, const std::string& size) {
    // Counts device events that start with "create texture#" and contain the size with a space on
    // each side; the spaces keep "2x3" from matching inside, for example, "12x3".
    return size_t(std::count_if(device.events().begin(), device.events().end(), [&](const std::string& event) {
        return event.rfind("create texture#", 0) == 0 && event.find(" " + size + " ") != std::string::npos;
    }));
}

// Runs with no UI started, which relies on the previous fixture's TearDown. Each queue call prints
// one refusal line to stderr, and release_image returns false.
TEST(UiStartNotRunning, ImagesQueuedBeforeTheStartAreRefusedWithAMessage) {
    ASSERT_FALSE(is_ui_started());
    testing::internal::CaptureStderr();
    queue_image_from_bytes_file("?/early/file", {1, 2, 3});
    queue_image_from_bytes_rgba32("?/early/raw", std::vector<uint8_t>(4), 1, 1);
    EXPECT_FALSE(release_image("?/early/file"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Image \"?/early/file\" refused: the UI is not running\n"
                                                      "Image \"?/early/raw\" refused: the UI is not running\n");
}

TEST_F(UiStartFixture, AReleasedImageNameShowsTheNextImageQueuedUnderItAndNothingIsQueuedAfterTheEnd) {
    ContextId id = create_context();
    id.open();
    id.create_element<Image>(id.get_root_element(), "?/test/thumb");
    id.close();
    show_context(id);
    // 2 * 3 * 4 bytes: four RGBA bytes for each of the 2x3 pixels. The Image element shows this
    // name, so the next frame makes one 2x3 texture.
    queue_image_from_bytes_rgba32("?/test/thumb", std::vector<uint8_t>(2 * 3 * 4, 0x80), 2, 3);
    frame();
    ASSERT_EQ(textures_made(device, "2x3"), 1u);

    // Releasing the name frees it for the next image queued under it: the next frame makes one 5x5
    // texture and no second 2x3 one.
    EXPECT_TRUE(release_image("?/test/thumb"));
    queue_image_from_bytes_rgba32("?/test/thumb", std::vector<uint8_t>(5 * 5 * 4, 0x10), 5, 5);
    frame();
    EXPECT_EQ(textures_made(device, "5x5"), 1u);
    EXPECT_EQ(textures_made(device, "2x3"), 1u);
    hide_context(id);

    // After deinit_ui both queue calls are refused again. TearDown then calls deinit_ui a second
    // time.
    deinit_ui();
    testing::internal::CaptureStderr();
    queue_image_from_bytes_file("?/test/late", {1});
    queue_image_from_bytes_rgba32("?/test/late", std::vector<uint8_t>(4), 1, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Image \"?/test/late\" refused: the UI is not running\n"
                                                      "Image \"?/test/late\" refused: the UI is not running\n");
}

// Keys are queued and fed in the next UI frame: a Shift+Tab whose Shift is released before
// that frame still moves the focus backwards, and a Tab pressed alone moves it forwards even
// when Shift is held by then.
TEST_F(UiStartFixture, TabMovesByTheModifiersOfItsOwnEventNotThoseHeldAtTheFrame) {
    Menu menu = make_menu();
    menu.id.open();
    // A third button makes the direction visible: from second, Tab forwards reaches third and
    // Shift+Tab backwards reaches first.
    Element* third =
        menu.id.create_element<Element>(menu.id.get_root_element(), events(EventType::Focus), "button", false);
    third->enable_focus();
    third->get_base()->SetProperty("tab-index", "auto");
    third->get_base()->SetProperty("focus", "auto");
    menu.id.close();
    frame(); // the launcher's first frame
    // The first frame showed the launcher; hiding everything leaves the menu as the only shown
    // context, with the focus on its autofocus button.
    hide_all_contexts();
    show_context(menu.id);
    frame();
    ASSERT_EQ(focused(menu.id), menu.second);

    // Only the type, key code and modifiers are set; the scancode stays zero.
    const auto key = [](uint32_t type, SDL_Keycode sym, uint16_t mod) {
        SDL_Event event{};
        event.type = type;
        event.key.keysym.sym = sym;
        event.key.keysym.mod = mod;
        return event;
    };
    struct Case {
        const char* what;
        SDL_Keymod held_at_frame;
        std::vector<SDL_Event> events;
        // A pointer to a Menu member picks which element of the menu the focus should end on.
        Element* Menu::*lands_on;
    };
    const Case cases[] = {
        {"Shift+Tab, all released before the frame",
         KMOD_NONE,
         {key(SDL_KEYDOWN, SDLK_LSHIFT, KMOD_LSHIFT), key(SDL_KEYDOWN, SDLK_TAB, KMOD_LSHIFT),
          key(SDL_KEYUP, SDLK_TAB, KMOD_LSHIFT), key(SDL_KEYUP, SDLK_LSHIFT, KMOD_NONE)},
         &Menu::first},
        {"Tab, Shift pressed before the frame",
         KMOD_LSHIFT,
         {key(SDL_KEYDOWN, SDLK_TAB, KMOD_NONE), key(SDL_KEYUP, SDLK_TAB, KMOD_NONE),
          key(SDL_KEYDOWN, SDLK_LSHIFT, KMOD_LSHIFT)},
         &Menu::second},
    };
    // The cases run in order on the same menu: the first moves the focus from second back to
    // first, and the second moves it forward from first to second.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const SDL_Event& event : c.events) {
            queue_event(event);
        }
        // Sets the modifier state SDL reports during the frame, which differs from the one stored
        // in the queued events; it is reset afterwards so it does not carry into the next case or
        // test.
        SDL_SetModState(c.held_at_frame);
        frame();
        SDL_SetModState(KMOD_NONE);
        EXPECT_EQ(focused(menu.id), menu.*c.lands_on);
    }
}

// Events queued on another thread are fed in the next frame. Three motions to (0, 0) and one to x
// = 99 leave the mouse inactive, one more motion to x = 100 makes it active, and a later key press
// makes it inactive again.
TEST_F(UiStartFixture, EventsQueuedFromAnotherThreadArriveInTheNextFrame) {
    frame();
    queue_event(key_down(SDL_SCANCODE_UP));
    frame();
    EXPECT_FALSE(is_mouse_active());
    std::thread producer([] {
        for (int i = 0; i < 3; i++) {
            queue_event(mouse_motion(0, 0));
        }
        queue_event(mouse_motion(99, 0));
    });
    producer.join();
    frame();
    EXPECT_FALSE(is_mouse_active()) << "99 px is not mouse use";
    queue_event(mouse_motion(100, 0));
    frame();
    EXPECT_TRUE(is_mouse_active());
    queue_event(key_down(SDL_SCANCODE_DOWN));
    frame();
    EXPECT_FALSE(is_mouse_active());
}

// Button 0 is bound to game input 19 under profile 0 and comes out as Return; buttons 11 and 14
// have no binding and come out as arrow keys; button 3 gives 0. The other numbers are fixed values
// of the lookup functions.
TEST_F(UiStartFixture, AcceptBindingBecomesReturnAndTheDpadFallsBackToArrows) {
    SDL_ControllerButtonEvent event{};
    event.button = 0;
    EXPECT_EQ(get_controller_button_key(event), SDLK_RETURN);
    EXPECT_EQ(rml_key_of(get_controller_button_key(event)), 72);
    EXPECT_EQ(get_menu_action_for_key(72), MenuAction::Accept);
    event.button = 11;
    EXPECT_EQ(get_controller_button_key(event), SDLK_UP);
    event.button = 14;
    EXPECT_EQ(get_controller_button_key(event), SDLK_RIGHT);
    event.button = 3;
    EXPECT_EQ(get_controller_button_key(event), 0);
    EXPECT_EQ(rml_key_of(0x4000006A), 121);
    EXPECT_EQ(get_menu_action_input(MenuAction::Back), 20);
    EXPECT_EQ(get_menu_action_input(MenuAction::None), 24);
    EXPECT_TRUE(is_reserved_menu_scancode(SDL_Scancode(107)));
    EXPECT_FALSE(is_reserved_menu_scancode(SDL_Scancode(105)));
}

// Counts Up key presses reaching the engine through a focused element's key listener.
struct KeyCounter : Rml::EventListener {
    int ups = 0;
    void ProcessEvent(Rml::Event& event) override {
        if (event.GetParameter<int>("key_identifier", 0) == Rml::Input::KI_UP) {
            ups++;
        }
    }
};

// With the stick held past the threshold, the first Up arrives at once, the next at 0.5 s, then
// one every 50 ms: 0.52 adds nothing, 0.55 and 0.60 add one each. Easing to -10000 keeps the
// repeat going (0.65 adds the fifth). Crossing to 3000 stops it, so by 2.0 s the count is still 5.
TEST_F(UiStartFixture, StickRepeatsAfterHalfASecondThenEvery50msAndStopsBelowTheRelease) {
    frame();
    KeyCounter counter;
    get_rml_context()->GetRootElement()->AddEventListener(Rml::EventId::Keydown, &counter, true);
    auto at = [&](double seconds) {
        // Converts seconds to nanoseconds for the clock hook, then draws a frame at that time.
        fake_now = std::chrono::nanoseconds(int64_t(seconds * 1e9));
        frame();
    };
    queue_event(axis(1, -30000));
    at(0.0);
    EXPECT_EQ(counter.ups, 1);
    at(0.49);
    EXPECT_EQ(counter.ups, 1);
    at(0.5);
    EXPECT_EQ(counter.ups, 2);
    at(0.52);
    EXPECT_EQ(counter.ups, 2);
    at(0.55);
    EXPECT_EQ(counter.ups, 3);
    at(0.60);
    EXPECT_EQ(counter.ups, 4);
    // Between 0.15 and 0.5 nothing changes.
    queue_event(axis(1, -10000));
    at(0.65);
    EXPECT_EQ(counter.ups, 5);
    // Released on the other side of the centre: the repeat stops.
    queue_event(axis(1, 3000));
    at(0.70);
    at(2.0);
    EXPECT_EQ(counter.ups, 5);
    get_rml_context()->GetRootElement()->RemoveEventListener(Rml::EventId::Keydown, &counter, true);
}

// A quit from outside the UI (the window's close or a signal, on the main thread): the keys
// queued before it reach the UI in the quit's last pass on that thread, with no frame drawn;
// a key queued after it reaches the UI neither then nor in a later frame.
TEST_F(UiStartFixture, AtAQuitTheEventsQueuedBeforeItActAndNoneAfterIt) {
    frame();
    KeyCounter counter;
    get_rml_context()->GetRootElement()->AddEventListener(Rml::EventId::Keydown, &counter, true);
    // The thread plays the main thread: it queues two Ups, ends the queue, queues a third and then
    // runs the last pass; only the first two reach the counter.
    std::thread main_thread([] {
        queue_event(up_key());
        queue_event(up_key());
        end_event_queue();
        queue_event(up_key());
        handle_queued_events();
    });
    main_thread.join();
    EXPECT_EQ(counter.ups, 2);
    frame();
    EXPECT_EQ(counter.ups, 2) << "a key queued after the quit reached the UI";
    get_rml_context()->GetRootElement()->RemoveEventListener(Rml::EventId::Keydown, &counter, true);
}

// A quit chosen in the UI (its first Up here): the keys queued behind that choice came after
// the quit and are dropped, in that frame and in the quit's last pass.
TEST_F(UiStartFixture, AQuitChosenInTheUiDropsTheEventsQueuedAfterTheChoice) {
    frame();
    // Ends the queue from inside the handling of the first Up, so the two Ups queued behind it are
    // dropped in that same frame and in the later pass.
    struct QuittingCounter : KeyCounter {
        void ProcessEvent(Rml::Event& event) override {
            KeyCounter::ProcessEvent(event);
            if (ups == 1) {
                end_event_queue();
            }
        }
    } counter;
    get_rml_context()->GetRootElement()->AddEventListener(Rml::EventId::Keydown, &counter, true);
    for (int i = 0; i < 3; i++) {
        queue_event(up_key());
    }
    frame();
    EXPECT_EQ(counter.ups, 1);
    std::thread main_thread([] { handle_queued_events(); });
    main_thread.join();
    EXPECT_EQ(counter.ups, 1);
    get_rml_context()->GetRootElement()->RemoveEventListener(Rml::EventId::Keydown, &counter, true);
}

// Button 11 first gives one Up. While input is blocked, the second press is not fed, and the
// release still clears the repeat: with the clock moved to 5 s, no repeated Up arrives.
TEST_F(UiStartFixture, BlockedPassFeedsNothingButAButtonUpClearsTheRepeat) {
    frame();
    KeyCounter counter;
    get_rml_context()->GetRootElement()->AddEventListener(Rml::EventId::Keydown, &counter, true);
    queue_event(button(SDL_CONTROLLERBUTTONDOWN, 11));
    frame();
    EXPECT_EQ(counter.ups, 1);
    blocked = true;
    queue_event(button(SDL_CONTROLLERBUTTONDOWN, 11));
    queue_event(button(SDL_CONTROLLERBUTTONUP, 11));
    fake_now = std::chrono::seconds(5);
    frame();
    EXPECT_EQ(counter.ups, 1);
    get_rml_context()->GetRootElement()->RemoveEventListener(Rml::EventId::Keydown, &counter, true);
}

// Escape opens the configuration only once a game is running. Button 6 does so only when the
// controller has a recorded profile that binds it. With the configuration context shown, Escape no
// longer opens it.
TEST_F(UiStartFixture, EscapeAndTheToggleButtonOpenTheConfigurationOnlyInAGame) {
    frame();
    queue_event(key_down(SDL_SCANCODE_ESCAPE));
    frame();
    EXPECT_EQ(config_opened, 0);
    game_started = true;
    queue_event(key_down(SDL_SCANCODE_ESCAPE));
    frame();
    EXPECT_EQ(config_opened, 1);
    // A controller without a recorded profile has no bindings.
    recorded_profile = -1;
    queue_event(button(SDL_CONTROLLERBUTTONDOWN, 6));
    frame();
    EXPECT_EQ(config_opened, 1);
    recorded_profile = 0;
    queue_event(button(SDL_CONTROLLERBUTTONDOWN, 6));
    frame();
    EXPECT_EQ(config_opened, 2);
    // With the modal shown, Escape goes only to the engine.
    show_context(config_context);
    queue_event(key_down(SDL_SCANCODE_ESCAPE));
    frame();
    EXPECT_EQ(config_opened, 2);
}

// Compared with the visibility before the key, so the test does not assume the debugger starts
// hidden.
TEST_F(UiStartFixture, F8TogglesTheDebuggerOnlyInDebugMode) {
    frame();
    bool before = Rml::Debugger::IsVisible();
    queue_event(key_down(SDL_SCANCODE_F8));
    frame();
    EXPECT_EQ(Rml::Debugger::IsVisible(), before);
    debug_mode = true;
    queue_event(key_down(SDL_SCANCODE_F8));
    frame();
    EXPECT_NE(Rml::Debugger::IsVisible(), before);
}

namespace {

// Records every launcher service call in these fields; tests set rom_valid, rom_result,
// dialog_cancelled, modes and latest_mode before acting.
struct LauncherFixture : UiStartFixture {
    bool rom_valid = false;
    int rom_result = 0;
    bool dialog_cancelled = false;
    std::vector<std::string> started;
    std::vector<LauncherServices::GameMode> modes;
    std::string latest_mode;
    int quits = 0;
    std::vector<LauncherServices::ConfirmPrompt> prompts;
    std::vector<std::string> tabs;
    // Returned as the thumbnail of the only game entry.
    std::vector<uint8_t> thumbnail{1, 2, 3};

    void configure() override {
        LauncherServices services;
        services.first_game_entry = [this] {
            return LauncherServices::GameEntry{"mk64.n64.us", "mk64", "Kart Game", thumbnail};
        };
        // The id must be the one first_game_entry returned.
        services.is_rom_valid = [this](const std::string& game_id) {
            EXPECT_EQ(game_id, "mk64.n64.us");
            return rom_valid;
        };
        // Its result decides the outcome of a ROM selection: 0 switches the start entry to Start
        // Game, and each of 1 to 6 gives its message box.
        services.check_and_store_rom = [this](const std::filesystem::path& path, const std::string&) {
            EXPECT_EQ(path, std::filesystem::path("/roms/game.z64"));
            return rom_result;
        };
        services.start_game = [this](const std::string& id, const std::string& mode) {
            started.push_back(id + "|" + mode);
        };
        services.request_quit = [this] { quits++; };
        services.custom_game_modes = [this](const std::string&) { return modes; };
        services.latest_game_mode = [this] { return latest_mode; };
        services.open_config_tab = [this](const std::string& tab) { tabs.push_back(tab); };
        // Increments the same counter as the frontend hook, so config_opened counts openings from
        // either path.
        services.open_config_modal = [] { config_opened++; };
        services.open_confirm_prompt = [this](LauncherServices::ConfirmPrompt prompt) {
            prompts.push_back(std::move(prompt));
        };
        services.version_text = [] { return std::string("1.2.3-dev"); };
        set_launcher_services(services);
        // The bool argument is ignored; a cancel returns no paths, otherwise the one path
        // check_and_store_rom expects.
        set_file_dialog_provider([this](bool) -> std::optional<std::vector<std::filesystem::path>> {
            if (dialog_cancelled) {
                return std::nullopt;
            }
            return std::vector<std::filesystem::path>{"/roms/game.z64"};
        });
    }

    GameOptionsMenu* options() { return get_launcher_menu()->game_options_menu; }

    // Calls the entry's pressed callback with the launcher context open, the same open/close
    // bracket the other element calls use.
    void press(GameOption* option) {
        ContextId launcher_context = get_launcher_context_id();
        launcher_context.open();
        option->pressed_callback();
        launcher_context.close();
    }

    // Frames until the ROM selection has come back (it runs on a thread of its own).
    void press_and_wait_for_rom(GameOption* option) {
        press(option);
        EXPECT_TRUE(is_rom_selection_running());
        // Bounded at 2000 frames with a 1 ms sleep between them, so a selection that never returns
        // fails the EXPECT below instead of hanging the test.
        for (int i = 0; i < 2000 && is_rom_selection_running(); i++) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_FALSE(is_rom_selection_running());
    }
};

// The stored ROM passed its check at start.
struct LauncherWithRomFixture : LauncherFixture {
    void configure() override {
        // Set before the base configure installs the services, so is_rom_valid already returns
        // true when the launcher is built.
        rom_valid = true;
        LauncherFixture::configure();
    }
};

} // namespace

TEST_F(LauncherFixture, DefaultEntriesInOrderWithLoadRomFocusedAndTheVersionLabel) {
    frame();
    ASSERT_NE(options(), nullptr);
    std::vector<std::string> labels;
    for (GameOption* option : options()->options) {
        labels.push_back(option->get_label_text());
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Load ROM", "Controls", "Settings", "Mods", "Exit"}));
    EXPECT_EQ(focused(get_launcher_context_id()), options()->start_option);
    // The launcher shows the version_text result with a "v" in front.
    EXPECT_EQ(get_launcher_menu()->version_label->get_base()->GetInnerRML(), "v1.2.3-dev");
}

TEST_F(LauncherFixture, RomResultsGiveTheirMessagesAndOnlySuccessSwitchesTheLabel) {
    struct Case {
        int result;
        const char* message;
    };
    // Results 1 to 6 each give one message; 7 gives none. No result but 0 changes the label or
    // starts a game.
    const Case cases[] = {
        {1, "Failed to open ROM file."},
        {2, "This is not a valid ROM file."},
        {3, "This ROM is not the correct game."},
        {4, "This game isn't supported yet."},
        {5, "This ROM is the correct game, but the wrong version.\n"
            "This project requires the NTSC-U N64 version of the game."},
        {6, "An unknown error has occurred."},
        {7, nullptr},
    };
    frame();
    GameOption* start = options()->start_option;
    for (const Case& c : cases) {
        messages.clear();
        rom_result = c.result;
        press_and_wait_for_rom(start);
        if (c.message != nullptr) {
            EXPECT_EQ(messages, std::vector<std::string>{c.message}) << c.result;
        } else {
            EXPECT_TRUE(messages.empty()) << c.result;
        }
        EXPECT_EQ(start->get_label_text(), "Load ROM") << c.result;
    }
    // Cancelled: nothing at all.
    messages.clear();
    dialog_cancelled = true;
    press_and_wait_for_rom(start);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(start->get_label_text(), "Load ROM");
    EXPECT_TRUE(started.empty());

    dialog_cancelled = false;
    rom_result = 0;
    press_and_wait_for_rom(start);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(start->get_label_text(), "Start Game");
    EXPECT_TRUE(options()->rom_valid);
    EXPECT_TRUE(started.empty());
}

// With no custom modes, Start calls start_game at once with an empty mode after the '|' and hides
// every context.
TEST_F(LauncherWithRomFixture, StartWithoutCustomModesStartsTheOwnModeAndHidesEverything) {
    frame();
    GameOption* start = options()->start_option;
    EXPECT_EQ(start->get_label_text(), "Start Game");
    press(start);
    EXPECT_EQ(started, std::vector<std::string>{"mk64.n64.us|"});
    EXPECT_TRUE(get_shown_contexts().empty());
}

TEST_F(LauncherWithRomFixture, GameModeMenuListsOwnModeFirstFocusesTheLatestAndBackReturnsToStart) {
    // mod.a has thumbnail bytes and mod.b has none; the own mode comes first with an empty id.
    modes = {{"mod.a", "Mode A", {4}}, {"mod.b", "Mode B", {}}};
    frame();
    GameOption* start = options()->start_option;
    press(start);
    EXPECT_TRUE(started.empty());
    GameModeMenu* menu = get_launcher_menu()->game_mode_menu;
    ASSERT_NE(menu, nullptr);
    frame(); // the rows are built in the next frame
    frame();
    std::vector<std::string> ids;
    for (GameModeOption* option : menu->options) {
        ids.push_back(option->mode_id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"", "mod.a", "mod.b"}));
    // Only thumbnails that have bytes are queued.
    EXPECT_TRUE(menu->queued_images.contains("?/mods/mod.a/thumb"));
    EXPECT_FALSE(menu->queued_images.contains("?/mods/mod.b/thumb"));
    // latest_mode is still empty here, the own mode's id, so the focus goes to the first row.
    EXPECT_EQ(focused(get_launcher_context_id()), menu->options[0]);

    latest_mode = "mod.b";
    ContextId launcher_context = get_launcher_context_id();
    launcher_context.open();
    menu->go_back();
    launcher_context.close();
    EXPECT_EQ(focused(launcher_context), start);
    press(start);
    frame();
    frame();
    // With latest_mode set to mod.b, reopening the menu focuses its row, the third one.
    EXPECT_EQ(focused(launcher_context), menu->options[2]);
    launcher_context.open();
    menu->options[2]->selected_callback("mod.b");
    launcher_context.close();
    EXPECT_EQ(started, std::vector<std::string>{"mk64.n64.us|mod.b"});
    EXPECT_TRUE(get_shown_contexts().empty());
    EXPECT_TRUE(menu->queued_images.empty());

    // A start that comes to nothing (mods that fail to load) brings the launcher back on its
    // options, with Start focused, not on the game mode menu.
    frame();
    EXPECT_EQ(get_shown_contexts(), std::vector<ContextId>{launcher_context});
    EXPECT_EQ(menu->get_display(), Display::None);
    EXPECT_NE(options()->get_display(), Display::None);
    EXPECT_EQ(focused(launcher_context), start);
}

// A click on a mode that the list's top edge cuts starts it: the press leaves the list where
// it is, also while the focus sits on a mode scrolled out of sight.
TEST_F(LauncherWithRomFixture, AClickOnAModeCutByTheListsEdgeStartsIt) {
    // Twelve modes plus the own mode give 13 rows, so row 8 is mod.7.
    for (int i = 0; i < 12; i++) {
        modes.push_back({"mod." + std::to_string(i), "Mode " + std::to_string(i), {}});
    }
    frame();
    press(options()->start_option);
    GameModeMenu* menu = get_launcher_menu()->game_mode_menu;
    ASSERT_NE(menu, nullptr);
    for (int i = 0; i < 4; i++) {
        frame(); // the rows come in the next frame, the scroll two later
    }
    ASSERT_EQ(menu->options.size(), 13u);
    GameModeOption* option = menu->options[8];
    Rml::Element* list = option->get_base()->GetParentNode();
    // Walks up from the row to the first ancestor whose content is taller than its client area by
    // more than 1 px, the element that scrolls.
    while (list != nullptr && list->GetScrollHeight() <= list->GetClientHeight() + 1) {
        list = list->GetParentNode();
    }
    ASSERT_NE(list, nullptr) << "the modes do not scroll";
    const float list_top = list->GetAbsoluteTop() + list->GetClientTop();
    // Two thirds of the mode above the edge.
    list->SetScrollTop(list->GetScrollTop() + option->get_base()->GetAbsoluteTop() - list_top +
                       option->get_base()->GetOffsetHeight() * 2 / 3);
    frame();
    const float scroll = list->GetScrollTop();
    ASSERT_LT(option->get_base()->GetAbsoluteTop(), list_top);
    const int x = int(option->get_base()->GetAbsoluteLeft() + option->get_base()->GetOffsetWidth() / 2);
    // 2 px below the edge, over the row's horizontal centre: inside the visible third of the cut
    // row.
    const int y = int(list_top + 2);
    queue_event(mouse_motion(x, y));
    frame();
    for (const Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event press{};
        press.type = type;
        press.button.button = SDL_BUTTON_LEFT;
        press.button.x = x;
        press.button.y = y;
        queue_event(press);
        frame();
        if (started.empty()) {
            // Until the mode starts, neither the press nor the release may scroll the list.
            EXPECT_EQ(list->GetScrollTop(), scroll);
        }
    }
    EXPECT_EQ(started, std::vector<std::string>{"mk64.n64.us|mod.7"});
}

TEST_F(LauncherFixture, SettingsOpensTheGeneralTabAndQuitAsksWithCancelFocused) {
    frame();
    // The third entry, Settings, per the label order checked above.
    GameOption* settings = options()->options[2];
    get_launcher_context_id().open();
    settings->focus();
    get_launcher_context_id().close();
    ASSERT_TRUE(settings->is_style_enabled("focus"));
    press(settings);
    EXPECT_EQ(tabs, std::vector<std::string>{"general"});
    EXPECT_EQ(config_opened, 1);
    EXPECT_TRUE(get_shown_contexts().empty());
    // The hidden launcher no longer lights the entry that had the focus.
    EXPECT_FALSE(settings->is_style_enabled("focus"));
    // Before any game, the next frame brings the launcher back.
    frame();
    EXPECT_EQ(get_shown_contexts(), std::vector<ContextId>{get_launcher_context_id()});
    EXPECT_FALSE(settings->is_style_enabled("focus"));

    open_quit_game_prompt();
    ASSERT_EQ(prompts.size(), 1u);
    const LauncherServices::ConfirmPrompt& prompt = prompts[0];
    EXPECT_EQ(prompt.header, "Are you sure you want to quit?");
    EXPECT_EQ(prompt.content, "Any progress since your last save will be lost.");
    EXPECT_EQ(prompt.confirm_label, "Quit");
    EXPECT_EQ(prompt.cancel_label, "Cancel");
    EXPECT_EQ(prompt.confirm_style, ButtonStyle::Danger);
    EXPECT_EQ(prompt.cancel_style, ButtonStyle::Tertiary);
    // Index 1 is the button the test calls Cancel; cancel leaves the quit count at 0, and confirm
    // calls request_quit once.
    EXPECT_EQ(prompt.focused_button, 1);
    prompt.cancel();
    EXPECT_EQ(quits, 0);
    prompt.confirm();
    EXPECT_EQ(quits, 1);
}
