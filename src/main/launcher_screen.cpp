/*
 * Builds and animates the launcher screen. make_launcher_services connects the launcher's
 * callbacks to the runtime's game list, ROM storage, game start, mod system, quit and prompt.
 * build_launcher turns the game stored by set_launcher_game into a restyled options menu laid over
 * four absolutely positioned pictures and a credits label, keeping the pictures in file-scope
 * pointers. animate_launcher runs on each update: it starts a clock on its first call, then passes
 * the elapsed seconds and the menu's size in dp to launcher_placements, a pure function whose
 * results are applied to those pictures. place skips null pictures, so an update before the build
 * changes nothing.
 */
#include "launcher_screen.h"

#include "callbacks.h"

#include <vantor/runtime/game_entry.h>
#include <vantor/runtime/mod_system.h>
#include <vantor/runtime/rom_storage.h>
#include <vantor/runtime/start.h>

#include <vantorui/launcher.h>
#include <vantorui/ui_runtime.h>
#include <vantorui/program_config.h>
#include <vantorui/prompt.h>
#include <vantorui/theme.h>
#include <vantorui/ui_context.h>
#include <vantorui/ui_start.h>
#include <vantorui/widgets.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

namespace shell {

namespace {

// Width-over-height ratios: the background's height is its width divided by kBackgroundAspect, and
// the logo's width is kLogoAspect times its height.
constexpr float kBackgroundAspect = 1.7787234f;
constexpr float kLogoAspect = 1.1587983f;
constexpr float kPi = 3.1415927f;

LauncherGame g_game;
vantorui::Image* g_background = nullptr;
vantorui::Image* g_second_character = nullptr;
vantorui::Image* g_first_character = nullptr;
vantorui::Image* g_logo = nullptr;
// Set on the first animate_launcher call; nothing here clears it, so a rebuilt launcher continues
// the same clock.
std::optional<std::chrono::steady_clock::time_point> g_animation_start;

// Smoothstep: 0 maps to 0, 0.5 to 0.5 and 1 to 1, with zero slope at both ends.
float smooth_step(float a) {
    return (3.0f - 2.0f * a) * a * a;
}

Placement character(float t, float delay, float base_left, float base_top, float size) {
    const float e = smooth_step(std::clamp(t - delay, 0.0f, 1.0f));
    Placement p;
    p.width = size;
    p.height = size;
    p.left = base_left + (1.0f - e) * size * 0.8f;
    p.top = base_top - std::fabs(std::sin(e * kPi * 4.0f)) * size * 0.03f * (1.0f - e);
    p.opacity = e;
    return p;
}

// The whole file is read into memory. A missing or empty file is only logged, and the element is
// still created and returned, so placement treats every picture the same way. The image is queued
// under the file name that the element is then created with. It stays invisible until it is
// placed.
vantorui::Image* load_picture(vantorui::ContextId context, vantorui::Element* parent, const std::string& file) {
    std::ifstream stream(vantorui::get_asset_path(file), std::ios::binary);
    std::vector<uint8_t> bytes;
    if (stream) {
        bytes.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }
    if (bytes.empty()) {
        std::fprintf(stderr, "Launcher image not found: %s\n", file.c_str());
    } else {
        vantorui::queue_image_from_bytes_file(file, bytes);
    }
    vantorui::Image* image = context.create_element<vantorui::Image>(parent, file);
    image->set_position(vantorui::Position::Absolute);
    image->set_opacity(0.0f);
    return image;
}

// Pictures not yet created are skipped.
void place(vantorui::Image* image, const Placement& p) {
    if (image == nullptr) {
        return;
    }
    image->set_left(p.left);
    image->set_top(p.top);
    image->set_width(p.width);
    image->set_height(p.height);
    image->set_opacity(p.opacity);
}

} // namespace

LauncherPlacements launcher_placements(float t, float width, float height) {
    LauncherPlacements out;
    Placement& bg = out.background;
    // Cover fit: the background fills the larger of the two directions and is centred, cropping
    // the rest. Example: a 1000×1000 dp root gives width 1778.7 (height times the ratio beats
    // 1000), height 1000, left -389.4 and top 0.
    bg.width = std::max(height * kBackgroundAspect, width);
    bg.height = bg.width / kBackgroundAspect;
    bg.left = (width - bg.width) / 2.0f;
    bg.top = (height - bg.height) / 2.0f;
    bg.opacity = 1.0f;

    // Both characters are squares 38% of the height tall, resting on the bottom edge with a 3%
    // width margin on the right. The second character sits 0.55 of a size to the left and starts
    // 0.2 s later.
    const float s = 0.38f * height;
    const float x0 = width - s - 0.03f * width;
    const float y0 = height - s;
    out.first_character = character(t, 0.5f, x0, y0, s);
    out.second_character = character(t, 0.7f, x0 - 0.55f * s, y0, s);

    Placement& logo = out.logo;
    logo.width = kLogoAspect * s;
    logo.height = s;
    // The logo fades in and slides down from 6% of the height above its place between 1.9 s and
    // 2.4 s. From 2.4 s it sways with a 3-second period by 1.2% of the height. Example: at t =
    // 2.15, n = 0.5 and o = 0.5, there is no sway yet, and top is 0.03h - 0.03h = 0.
    const float n = std::clamp(2.0f * (t - 1.9f), 0.0f, 1.0f);
    const float o = smooth_step(n);
    const float sway = std::sin(std::max(0.0f, t - 2.4f) * 2.0f * kPi / 3.0f);
    logo.left = (width - logo.width) / 2.0f;
    logo.top = 0.03f * height + 0.012f * height * sway + (1.0f - o) * (-0.06f * height);
    logo.opacity = o;
    return out;
}

vantorui::LauncherServices make_launcher_services(const char* version) {
    vantorui::LauncherServices services;
    // Only the first registered game is offered; with no games the launcher gets nullopt.
    services.first_game_entry = []() -> std::optional<vantorui::LauncherServices::GameEntry> {
        const std::vector<const vantor::GameEntry*> games = vantor::registered_games();
        if (games.empty()) {
            return std::nullopt;
        }
        const vantor::GameEntry& game = *games.front();
        return vantorui::LauncherServices::GameEntry{game.game_id, game.mod_game_id, game.display_name, game.thumbnail};
    };
    services.is_rom_valid = [](const std::string& game_id) { return vantor::has_valid_stored_image(game_id); };
    services.check_and_store_rom = [](const std::filesystem::path& path, const std::string& game_id) {
        const vantor::ImageCheckResult result = vantor::store_chosen_image(path, game_id);
        // Only these two results are shown here, but every result goes back to the launcher as an
        // int.
        if (result == vantor::ImageCheckResult::FailedToStore || result == vantor::ImageCheckResult::UnknownRelease) {
            vantorui::show_message_box(vantor::image_check_message(result));
        }
        return static_cast<int>(result);
    };
    services.start_game = [](const std::string& game_id, const std::string& mode_id) {
        vantor::start_game(game_id, mode_id);
    };
    services.request_quit = &quit_program;
    // The game modes of the enabled mods that declare one; none while no mod system is set.
    services.custom_game_modes = [](const std::string& mod_game_id) {
        std::vector<vantorui::LauncherServices::GameMode> modes;
        const vantor::ModSystemHooks& mods = vantor::get_mod_system_hooks();
        // With no mod system hook the list is empty.
        if (mods.list_game_modes == nullptr) {
            return modes;
        }
        for (const vantor::GameModeInfo& mod : mods.list_game_modes(mod_game_id)) {
            if (mod.custom_game_mode && mod.enabled) {
                modes.push_back({mod.mod_id, mod.display_name, mod.thumbnail});
            }
        }
        return modes;
    };
    services.latest_game_mode = [] {
        const vantor::ModSystemHooks& mods = vantor::get_mod_system_hooks();
        return mods.get_latest_game_mode != nullptr ? mods.get_latest_game_mode() : std::string();
    };
    // The quit question and the other confirmations go to the front end's one prompt.
    services.open_confirm_prompt = [](vantorui::LauncherServices::ConfirmPrompt prompt) {
        vantorui::open_confirm_prompt(prompt.header, prompt.content, prompt.confirm_label, prompt.cancel_label,
                                      std::move(prompt.confirm), std::move(prompt.cancel), prompt.confirm_style,
                                      prompt.cancel_style, static_cast<uint8_t>(prompt.focused_button));
    };
    // The version text is copied into the lambda now, so the caller's pointer only has to live
    // through this call; it must not be null.
    services.version_text = [text = std::string(version)] { return text; };
    return services;
}

void set_launcher_game(LauncherGame game) {
    g_game = std::move(game);
}

void build_launcher(vantorui::LauncherMenu* menu) {
    vantorui::ContextId context = vantorui::get_current_context();
    vantorui::GameOptionsMenu* options =
        menu->add_game_options_menu(g_game.game_id, g_game.mod_game_id, g_game.display_name, g_game.thumbnail,
                                    vantorui::GameOptionsMenuLayout::Center);
    vantorui::add_standard_launcher_options(options);
    options->set_width(30.0f, vantorui::Unit::Percent);
    // Runs after add_standard_launcher_options, so the standard options are restyled too.
    // Transparent hover and focus backgrounds leave only the font and padding changes.
    for (vantorui::GameOption* option : options->options) {
        option->set_justify_content(vantorui::JustifyContent::FlexStart);
        option->set_border_radius(0.0f);
        option->set_font_family(kLauncherFont);
        option->set_padding(24.0f);
        if (option->label != nullptr) {
            option->label->set_font_size(56.0f);
            option->label->set_letter_spacing(4.0f);
        }
        option->hover_style.set_background_color(vantorui::ThemeColor::Transparent, -1);
        option->focus_style.set_background_color(vantorui::ThemeColor::Transparent, -1);
    }
    // The menu area keeps its height but moves down by 96 dp (top 96, bottom -96).
    if (vantorui::Element* area = menu->menu_container) {
        area->set_width(100.0f, vantorui::Unit::Percent);
        area->set_left(0.0f);
        area->set_top(96.0f);
        area->set_bottom(-96.0f);
        area->unset_right();
    }
    options->unset_right();
    // Bottom at 50% plus a translate of half its own height centres the options vertically, 200 dp
    // from the left.
    options->set_bottom(50.0f, vantorui::Unit::Percent);
    options->set_translate_2D(0.0f, 50.0f, vantorui::Unit::Percent);
    options->set_left(200.0f);
    menu->remove_title();
    menu->set_background_color(vantorui::Color{0, 0, 0, 255});

    // In the launcher's full-size layer beneath its options, so that the pictures do not
    // cover them.
    vantorui::Element* layer = menu->background_container != nullptr ? menu->background_container : menu;
    g_background = load_picture(context, layer, "icons/background.png");
    g_second_character = load_picture(context, layer, "icons/child2.png");
    g_first_character = load_picture(context, layer, "icons/child1.png");
    g_logo = load_picture(context, layer, "icons/logo.png");
    // The background shows at once; the other pictures stay at opacity 0 until animate_launcher
    // places them.
    g_background->set_opacity(1.0f);

    vantorui::Label* credits = context.create_element<vantorui::Label>(
        menu, "Tamsel : Velmorant - a native port on the Tessaro runtime", vantorui::LabelStyle::Normal);
    credits->set_position(vantorui::Position::Absolute);
    credits->set_bottom(4.0f);
    credits->set_right(4.0f);
    credits->set_font_family(kLauncherFont);
}

void animate_launcher(vantorui::LauncherMenu* menu) {
    const auto now = std::chrono::steady_clock::now();
    if (!g_animation_start) {
        g_animation_start = now;
    }
    const float t = std::chrono::duration<float>(now - *g_animation_start).count();
    // The client size divided by the dp ratio gives the root's size in dp, the unit
    // launcher_placements works in.
    const float ratio = menu->get_dp_ratio();
    const LauncherPlacements p =
        launcher_placements(t, menu->get_client_width() / ratio, menu->get_client_height() / ratio);
    place(g_background, p.background);
    place(g_first_character, p.first_character);
    place(g_second_character, p.second_character);
    place(g_logo, p.logo);
}

} // namespace shell
