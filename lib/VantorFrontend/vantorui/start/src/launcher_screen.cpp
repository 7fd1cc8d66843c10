// The program's launcher screen and its animation.
#include "vantorui/launcher_screen.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "vantorui/launcher.h"
#include "vantorui/program_config.h"
#include "vantorui/ui_start.h"
#include "vantorui/widgets.h"

namespace vantorui {

namespace {

// Used as the background's width divided by its height; layout divides by it to get the height
// back.
constexpr float background_aspect = 1.7787234f;
constexpr float logo_aspect = 1.1587983f;
constexpr float pi = 3.1415927f;
constexpr const char* screen_font = "Suplexmentary Comic NC";
constexpr const char* credits_text = "Tamsel native port";

struct Pictures {
    Element* background = nullptr;
    Element* second_character = nullptr;
    Element* first_character = nullptr;
    Element* logo = nullptr;
};
// Filled by build_launcher_screen and read by animate_launcher_screen; place() skips null entries,
// so an update that runs before the build changes nothing.
Pictures pictures;
// Set by the first animation update and never cleared, so t keeps counting from that first frame.
std::optional<std::chrono::steady_clock::time_point> animation_start;

// Eases 0..1 into 0..1 with a flat start and end; for example, 0.5 gives (3 - 1) * 0.25 = 0.5.
float smooth_step(float a) { return (3.0f - 2.0f * a) * a * a; }

// Over the one second after delay, the picture slides left by 0.8 * size into base_left and fades
// in. |sin(4πe)| makes four hops whose height is damped by (1 - e). For example, t = 1 with delay
// 0.5 gives e = 0.5, left = base + 0.4 * size, top = base (sin 2π = 0) and opacity 0.5.
LauncherPicturePlacement character(float t, float delay, float base_left, float base_top, float size) {
    float a = std::clamp(t - delay, 0.0f, 1.0f);
    float e = smooth_step(a);
    LauncherPicturePlacement placement;
    placement.left = base_left + (1.0f - e) * size * 0.8f;
    placement.top = base_top - std::fabs(std::sin(e * pi * 4.0f)) * size * 0.03f * (1.0f - e);
    placement.width = size;
    placement.height = size;
    placement.opacity = e;
    return placement;
}

// A missing or empty file is only reported; its empty bytes are still queued and the element is
// still made. It starts hidden until placed.
Element* load_picture(ContextId context, Element* parent, const std::string& file_name) {
    std::ifstream file(get_program_path() / "assets" / file_name, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
        std::fprintf(stderr, "Launcher image not found: %s\n", file_name.c_str());
    }
    queue_image_from_bytes_file(file_name, bytes);
    Image* image = context.create_element<Image>(parent, file_name);
    image->set_position(Position::Absolute);
    image->set_opacity(0);
    return image;
}

void place(Element* element, const LauncherPicturePlacement& placement) {
    if (element == nullptr) {
        return;
    }
    element->set_left(placement.left);
    element->set_top(placement.top);
    element->set_width(placement.width);
    element->set_height(placement.height);
    element->set_opacity(placement.opacity);
}

} // namespace

LauncherScreenLayout compute_launcher_screen_layout(float t, float width, float height) {
    LauncherScreenLayout layout;
    // The background covers the screen and is centred, with the overflow cropped. At 1000 x 1000
    // it gives w ≈ 1778.7 and h = 1000, so left ≈ -389.4 and top = 0.
    float w = std::max(height * background_aspect, width);
    float h = w / background_aspect;
    layout.background = {(width - w) / 2.0f, (height - h) / 2.0f, w, h, 1.0f};

    // The characters are squares 0.38 * height in size, set at the bottom right with a 3% width
    // margin. The second one sits 0.55 * s further left and starts 0.2 s later.
    float s = 0.38f * height;
    float x0 = width - s - 0.03f * width;
    float y0 = height - s;
    layout.first_character = character(t, 0.5f, x0, y0, s);
    layout.second_character = character(t, 0.7f, x0 - 0.55f * s, y0, s);

    // The logo fades in and drops from 6% of the height above its place over half a second, from t
    // = 1.9 to t = 2.4. After that it sways with a 3 s period and an amplitude of 1.2% of the
    // height.
    float n = std::clamp(2.0f * (t - 1.9f), 0.0f, 1.0f);
    float o = smooth_step(n);
    float sway = std::sin(std::max(0.0f, t - 2.4f) * 2.0f * pi / 3.0f);
    float logo_width = logo_aspect * s;
    layout.logo.width = logo_width;
    layout.logo.height = s;
    layout.logo.left = (width - logo_width) / 2.0f;
    layout.logo.top = 0.03f * height + 0.012f * height * sway + (1.0f - o) * (-0.06f * height);
    layout.logo.opacity = o;
    return layout;
}

void build_launcher_screen(LauncherMenu* menu) {
    ContextId context = get_current_context();
    add_default_launcher_content(menu);
    GameOptionsMenu* options = menu->game_options_menu;
    options->set_width(30, Unit::Percent);
    for (GameOption* option : options->options) {
        option->set_justify_content(JustifyContent::FlexStart);
        option->set_border_radius(0);
        option->set_font_family(screen_font);
        option->set_padding(24);
        option->label->set_font_size(56);
        option->label->set_letter_spacing(4);
        option->hover_style.set_background_color(ThemeColor::Transparent);
        option->focus_style.set_background_color(ThemeColor::Transparent);
        option->apply_styles();
    }
    Element* area = menu->menu_container;
    area->set_width(100, Unit::Percent);
    area->set_left(0);
    area->set_top(96);
    area->set_bottom(-96);
    // Without right, the full width and left 0 set the area alone. Top 96 with bottom -96 shifts
    // it down without shrinking it.
    area->remove_property(Rml::PropertyId::Right);
    options->remove_property(Rml::PropertyId::Right);
    // Bottom 50% puts the list's bottom edge at mid-height, and moving it down by half its own
    // height centres it vertically.
    options->set_bottom(50, Unit::Percent);
    options->set_translate_2D(0, 50, Unit::Percent);
    options->set_left(200);
    menu->remove_title();
    menu->set_background_color(Color{0, 0, 0, 255});

    // Background is added first and logo last, so with equal stacking each picture paints over the
    // earlier ones.
    pictures.background = load_picture(context, menu, "icons/background.png");
    pictures.second_character = load_picture(context, menu, "icons/child2.png");
    pictures.first_character = load_picture(context, menu, "icons/child1.png");
    pictures.logo = load_picture(context, menu, "icons/logo.png");
    // The background shows before the first update; its layout opacity is always 1 anyway.
    pictures.background->set_opacity(1);

    Label* credits = context.create_element<Label>(menu, credits_text, LabelStyle::Normal);
    credits->set_position(Position::Absolute);
    credits->set_bottom(4);
    credits->set_right(4);
    credits->set_font_family(screen_font);
}

void animate_launcher_screen(LauncherMenu* menu) {
    auto now = std::chrono::steady_clock::now();
    if (!animation_start) {
        animation_start = now;
    }
    float t = std::chrono::duration<float>(now - *animation_start).count();
    float ratio = menu->get_dp_ratio();
    // Guards the division below from a zero or negative ratio.
    if (ratio <= 0) {
        return;
    }
    LauncherScreenLayout layout =
        compute_launcher_screen_layout(t, menu->get_client_width() / ratio, menu->get_client_height() / ratio);
    place(pictures.background, layout.background);
    place(pictures.first_character, layout.first_character);
    place(pictures.second_character, layout.second_character);
    place(pictures.logo, layout.logo);
}

void install_launcher_screen() {
    // Build runs when the launcher starts, and animate runs on each of its updates.
    set_launcher_init_callback(&build_launcher_screen);
    set_launcher_update_callback(&animate_launcher_screen);
}

} // namespace vantorui
