// The basic widgets: button sizes and colour table, enabling, clickable callbacks, the
// focus pulse, labels, and finding the engine-made parts of a select.
#include <chrono>

#include <RmlUi/Core/Elements.h>

#include "ui_fixture.h"
#include "vantorui/program_config.h"
#include "vantorui/widgets.h"

namespace vantorui {
namespace {

using P = Rml::PropertyId;

// The value the fake clock hook returns; tests set it to place the focus pulse at a chosen
// instant.
std::chrono::nanoseconds fake_now{0};
std::chrono::nanoseconds fake_clock() {
    return fake_now;
}

struct WidgetFixture : testing::UiFixture {
    // Only time_since_start is swapped; the base fixture's message and exit hooks are kept by
    // reading the current hooks first.
    void SetUp() override {
        testing::UiFixture::SetUp();
        UiRuntimeHooks hooks = get_ui_runtime_hooks();
        hooks.time_since_start = &fake_clock;
        set_ui_runtime_hooks(hooks);
        // fake_now is global and outlives each test, so it is reset to zero here.
        fake_now = std::chrono::nanoseconds{0};
    }
};

const Rml::Property* property_of(const Style& style, P id) {
    // Searches only the properties set on the widget's Style, not what the engine computes, and
    // gives null when absent.
    auto it = style.get_properties().find(id);
    return it == style.get_properties().end() ? nullptr : &it->second;
}

float length_of(const Style& style, P id) {
    const Rml::Property* p = property_of(style, id);
    // Gives -1 when the property is absent.
    return p ? p->value.Get<float>() : -1.0f;
}

int alpha_of(const Style& style, P id) {
    const Rml::Property* p = property_of(style, id);
    // Gives -1 when absent, a value no 0–255 alpha can take.
    return p ? p->value.Get<Rml::Colourb>().alpha : -1;
}

Rml::Colourb colour_of(const Style& style, P id) {
    const Rml::Property* p = property_of(style, id);
    // Gives all-zero when absent, which matches a transparent colour.
    return p ? p->value.Get<Rml::Colourb>() : Rml::Colourb(0, 0, 0, 0);
}

// What the engine element shows now (own properties with the state styles applied).
int engine_alpha(Element* element, P id) {
    // Reads the engine element's local property, which includes the state styles applied, unlike
    // the helpers above that read the wrapper's Style.
    const Rml::Property* p = element->get_base()->GetLocalProperty(id);
    return p ? p->value.Get<Rml::Colourb>().alpha : -1;
}

TEST_F(WidgetFixture, ButtonSizesSetHeightPaddingAndLabelStyle) {
    // In every row the height is the size minus 2.2, for example 48 gives 45.8; the label row
    // picks the label's font size.
    struct Case {
        uint32_t size;
        float height, padding;
        ThemeTypography label_row;
    } cases[] = {
        {32, 29.8f, 9.8f, ThemeTypography::LabelSM},
        {48, 45.8f, 9.8f, ThemeTypography::Body},
        {72, 69.8f, 21.8f, ThemeTypography::LabelLG},
    };
    ContextId context = open_shown_context();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        auto* button = context.create_element<Button>(context.get_root_element(), "Go", ButtonStyle::Primary, c.size);
        // Height, min-height and max-height all carry the same dp value, so the button cannot grow
        // or shrink.
        for (P id : {P::Height, P::MinHeight, P::MaxHeight}) {
            EXPECT_FLOAT_EQ(length_of(*button, id), c.height);
            EXPECT_EQ(property_of(*button, id)->unit, Rml::Unit::DP);
        }
        EXPECT_FLOAT_EQ(length_of(*button, P::PaddingLeft), c.padding);
        EXPECT_FLOAT_EQ(length_of(*button, P::PaddingRight), c.padding);
        EXPECT_FLOAT_EQ(length_of(*button->get_label(), P::FontSize), get_theme_typography(c.label_row)->size);
        EXPECT_EQ(button->get_type_name(), "Button");
        // The focus border sits outside by 2w + 4w with the radius 4w + 12.
        auto* border = dynamic_cast<FocusBorder*>(button->get_children().at(0));
        ASSERT_NE(border, nullptr);
        EXPECT_FLOAT_EQ(length_of(*border, P::Top), -6.6f);
        EXPECT_FLOAT_EQ(length_of(*border, P::BorderTopLeftRadius), 16.4f);
    }
    context.close();
}

TEST_F(WidgetFixture, ButtonColourAlphasForEveryStyleAndState) {
    // Reads a theme entry's alpha so the table below can be written in terms of theme values.
    auto a = [](ThemeColor c) { return int(get_theme_color(c)->a); };
    struct Case {
        ButtonStyle style;
        ThemeColor colour;
        // Each pair is {border alpha, background alpha} for that state.
        int normal[2], hover[2], disabled[2], hover_disabled[2];
    };
    const int eb = a(ThemeColor::ElevatedBorder), es = a(ThemeColor::ElevatedSoft);
    const int ebh = a(ThemeColor::ElevatedBorderHard), el = a(ThemeColor::Elevated);
    // Disabled alphas are a quarter of the enabled ones with integer division: 204/4 = 51, 13/4 =
    // 3, 255/4 = 63, 77/4 = 19. Basic has no border or fill until hovered.
    const Case cases[] = {
        {ButtonStyle::Primary, ThemeColor::Primary, {204, 13}, {255, 77}, {51, 3}, {63, 19}},
        {ButtonStyle::Secondary, ThemeColor::Secondary, {204, 13}, {255, 77}, {51, 3}, {63, 19}},
        {ButtonStyle::Success, ThemeColor::Success, {204, 13}, {255, 77}, {51, 3}, {63, 19}},
        {ButtonStyle::Warning, ThemeColor::Warning, {204, 13}, {255, 77}, {51, 3}, {63, 19}},
        {ButtonStyle::Danger, ThemeColor::Danger, {204, 13}, {255, 77}, {51, 3}, {63, 19}},
        {ButtonStyle::Tertiary, ThemeColor::Elevated, {eb, es}, {ebh, el}, {eb / 4, es / 4}, {ebh / 4, el / 4}},
        {ButtonStyle::Basic, ThemeColor::Elevated, {0, 0}, {el, el}, {0, 0}, {el / 4, el / 4}},
    };
    // The values the table gives for the theme's Elevated entries.
    EXPECT_EQ(eb, 204);
    EXPECT_EQ(es, 13);
    EXPECT_EQ(ebh, 255);
    EXPECT_EQ(el, 26);
    ContextId context = open_shown_context();
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.style));
        auto* button = context.create_element<Button>(context.get_root_element(), "x", c.style, 48);
        const ThemeColorEntry* rgb = get_theme_color(c.colour);
        // The border keeps the style colour's RGB and takes only its alpha from the table.
        EXPECT_EQ(colour_of(*button, P::BorderTopColor), Rml::Colourb(rgb->r, rgb->g, rgb->b, uint8_t(c.normal[0])));
        EXPECT_EQ(alpha_of(*button, P::BackgroundColor), c.normal[1]);
        const Style* states[] = {&button->get_hover_style(), &button->get_disabled_style(),
                                 &button->get_hover_disabled_style()};
        const int* expected[] = {c.hover, c.disabled, c.hover_disabled};
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(alpha_of(*states[i], P::BorderTopColor), expected[i][0]) << "state " << i;
            EXPECT_EQ(alpha_of(*states[i], P::BackgroundColor), expected[i][1]) << "state " << i;
        }
    }
    // A style past the table is stored and changes no colour.
    auto* button = context.create_element<Button>(context.get_root_element(), "x", ButtonStyle::Primary, 48);
    // A style number past the table is stored, but the colours stay those of the earlier Primary
    // style, border alpha 204.
    button->set_style(ButtonStyle(9));
    EXPECT_EQ(button->get_style(), ButtonStyle(9));
    EXPECT_EQ(alpha_of(*button, P::BorderTopColor), 204);
    context.close();
}

TEST_F(WidgetFixture, DisabledButtonIgnoresClicksAndHover) {
    ContextId context = open_shown_context();
    auto* button = context.create_element<Button>(context.get_root_element(), "x", ButtonStyle::Primary, 48);
    std::vector<int> order;
    // Pressed callbacks run in the order they were added.
    button->add_pressed_callback([&] { order.push_back(1); });
    button->add_pressed_callback([&] { order.push_back(2); });
    button->process_event(Event::click_event(1, 1));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    button->set_enabled(false);
    // The enable event follows set_enabled; after both, clicks reach no callback.
    button->process_event(Event::enable_event(false));
    button->process_event(Event::click_event(1, 1));
    EXPECT_EQ(order.size(), 2u);
    // Hover is not switched on while disabled, so the engine shows the disabled border alpha of
    // 51.
    button->process_event(Event::hover_event(true));
    EXPECT_FALSE(button->is_style_enabled("hover"));
    EXPECT_TRUE(button->is_style_enabled("disabled"));
    EXPECT_EQ(engine_alpha(button, P::BorderTopColor), 51);

    button->set_enabled(true);
    button->process_event(Event::enable_event(true));
    // Once re-enabled, hover shows alpha 255, and leaving returns it to the normal 204.
    button->process_event(Event::hover_event(true));
    EXPECT_TRUE(button->is_style_enabled("hover"));
    EXPECT_EQ(engine_alpha(button, P::BorderTopColor), 255);
    button->process_event(Event::hover_event(false));
    EXPECT_EQ(engine_alpha(button, P::BorderTopColor), 204);
    context.close();
}

TEST_F(WidgetFixture, ClickablePressesOnLeftDownOnlyAndReportsEveryDragPhase) {
    ContextId context = open_shown_context();
    // The true argument turns on drag events, as the checks on the drag event mask confirm.
    auto* clickable = context.create_element<Clickable>(context.get_root_element(), true);
    std::vector<std::pair<float, float>> presses;
    std::vector<DragPhase> phases;
    clickable->add_pressed_callback([&](float x, float y) { presses.emplace_back(x, y); });
    clickable->add_dragged_callback([&](float, float, DragPhase phase) { phases.push_back(phase); });
    // Only a left button going down presses, with its coordinates; the release and the right and
    // middle presses are ignored.
    clickable->process_event(Event::mousebutton_event(3, 4, MouseButton::Left, true));
    clickable->process_event(Event::mousebutton_event(3, 4, MouseButton::Left, false));
    clickable->process_event(Event::mousebutton_event(5, 6, MouseButton::Right, true));
    clickable->process_event(Event::mousebutton_event(5, 6, MouseButton::Middle, true));
    EXPECT_EQ(presses, (std::vector<std::pair<float, float>>{{3, 4}}));
    for (DragPhase phase : {DragPhase::Start, DragPhase::Move, DragPhase::End}) {
        // Every drag phase reaches the dragged callback in the order sent.
        clickable->process_event(Event::drag_event(1, 2, phase));
    }
    EXPECT_EQ(phases, (std::vector<DragPhase>{DragPhase::Start, DragPhase::Move, DragPhase::End}));
    EXPECT_TRUE(clickable->get_events_enabled() & events(EventType::Drag));
    EXPECT_FALSE(context.create_element<Clickable>(context.get_root_element(), false)->get_events_enabled() &
                 events(EventType::Drag));

    // A disabled clickable ignores both presses and drags.
    clickable->set_enabled(false);
    clickable->process_event(Event::mousebutton_event(3, 4, MouseButton::Left, true));
    clickable->process_event(Event::drag_event(1, 2, DragPhase::Move));
    EXPECT_EQ(presses.size(), 1u);
    EXPECT_EQ(phases.size(), 3u);
    context.close();
}

TEST_F(WidgetFixture, PulseRunsFromSecondaryLightToSecondaryAndBack) {
    // Sets the clock to the given milliseconds and reads the pulse for a 750 ms period.
    auto at = [](uint64_t ms) {
        fake_now = std::chrono::milliseconds(ms);
        Color c = get_pulse_color(750);
        return Rml::Colourb(c.r, c.g, c.b, c.a);
    };
    // A period starts and ends on the same colour, and its middle at 375 ms gives the other one;
    // 750 * 1000 + 375 shows the cycle repeats without drift.
    EXPECT_EQ(at(0), Rml::Colourb(255, 215, 148, 255));
    EXPECT_EQ(at(375), Rml::Colourb(247, 158, 8, 255));
    EXPECT_EQ(at(750), Rml::Colourb(255, 215, 148, 255));
    EXPECT_EQ(at(750 * 1000 + 375), Rml::Colourb(247, 158, 8, 255));
    // Halfway from 0 to 255 is 127.5, which comes out as 127.
    Color mid = lerp_color({0, 0, 0, 0}, {255, 255, 255, 255}, 0.5f);
    EXPECT_EQ(mid.r, 127);
}

TEST_F(WidgetFixture, FocusBorderPulsesEveryFrameWhileItsParentHasFocus) {
    ContextId context = open_shown_context();
    auto* button = context.create_element<Button>(context.get_root_element(), "x", ButtonStyle::Primary, 48);
    auto* border = dynamic_cast<FocusBorder*>(button->get_children().at(0));
    ASSERT_NE(border, nullptr);
    // Without focus, a frame leaves the border fully transparent.
    frame(context);
    EXPECT_EQ(alpha_of(*border, P::BorderTopColor), 0);

    // While the parent has focus, each frame sets the border to the pulse colour at the clock's
    // current time.
    button->process_event(Event::focus_event(true));
    fake_now = std::chrono::milliseconds(375);
    frame(context);
    EXPECT_EQ(colour_of(*border, P::BorderTopColor), Rml::Colourb(247, 158, 8, 255));
    fake_now = std::chrono::milliseconds(750);
    frame(context);
    EXPECT_EQ(colour_of(*border, P::BorderTopColor), Rml::Colourb(255, 215, 148, 255));

    // After focus is lost, the next frame makes the border transparent again.
    button->process_event(Event::focus_event(false));
    frame(context);
    EXPECT_EQ(alpha_of(*border, P::BorderTopColor), 0);
    context.close();
}

TEST_F(WidgetFixture, LabelsContainersAndBorders) {
    ContextId context = open_shown_context();
    Element* root = context.get_root_element();
    // A label style past the table sets no font size.
    auto* plain = context.create_element<Label>(root, LabelStyle(9));
    EXPECT_EQ(property_of(*plain, P::FontSize), nullptr);
    auto* header = context.create_element<Label>(root, "T", ThemeTypography::Header1);
    EXPECT_FLOAT_EQ(length_of(*header, P::FontSize), get_theme_typography(ThemeTypography::Header1)->size);

    // A vertical container sets only overflow-y; direction 5 sets neither overflow nor max-width.
    auto* vertical = context.create_element<ScrollContainer>(root, ScrollDirection::Vertical);
    EXPECT_NE(property_of(*vertical, P::OverflowY), nullptr);
    EXPECT_EQ(property_of(*vertical, P::OverflowX), nullptr);
    auto* neither = context.create_element<ScrollContainer>(root, ScrollDirection(5));
    EXPECT_EQ(property_of(*neither, P::OverflowY), nullptr);
    EXPECT_EQ(property_of(*neither, P::MaxWidth), nullptr);

    // Inside, the left offset equals theme::border_width; outside with 2.0 and 3.0 it is -5.
    auto* inside = context.create_element<PseudoBorder>(root, true, 0.0f, 3.0f);
    EXPECT_FLOAT_EQ(length_of(*inside, P::BorderTopWidth), theme::border_width);
    EXPECT_FLOAT_EQ(length_of(*inside, P::Left), theme::border_width);
    auto* outside = context.create_element<PseudoBorder>(root, false, 2.0f, 3.0f);
    EXPECT_FLOAT_EQ(length_of(*outside, P::Left), -5.0f);

    // Image builds an img engine element whose src attribute is the given path.
    auto* image = context.create_element<Image>(root, "thumb.png");
    EXPECT_EQ(image->get_base()->GetTagName(), "img");
    EXPECT_EQ(image->get_base()->GetAttribute<Rml::String>("src", ""), "thumb.png");
    EXPECT_EQ(image->get_type_name(), "ImageView");
    context.close();
}

TEST_F(WidgetFixture, SvgSourcesStayInsideTheAssetsFolder) {
    // Only relative paths that stay inside the folder pass: a ".." component, backslash
    // separators, a leading slash or backslash, a drive letter and an empty path all fail, while
    // "..x" is an ordinary name and passes.
    const std::pair<const char*, bool> cases[] = {
        {"icons/Caret.svg", true},    {"Caret.svg", true},
        {"icons/..x.svg", true},      {"../secret.svg", false},
        {"icons/../../x.svg", false}, {"icons\\..\\x.svg", false},
        {"/etc/x.svg", false},        {"\\share\\x.svg", false},
        {"C:/x.svg", false},          {"", false},
    };
    for (const auto& [src, ok] : cases) {
        EXPECT_EQ(is_asset_relative_source(src), ok) << src;
    }
    ContextId context = open_shown_context();
    auto* inside = context.create_element<Svg>(context.get_root_element(), "icons/Caret.svg");
    // A rejected source leaves no src attribute, so the default "none" comes back.
    auto* outside = context.create_element<Svg>(context.get_root_element(), "../../x.svg");
    // A relative source is read from the assets folder.
    EXPECT_EQ(static_cast<Rml::ElementSVG*>(inside->get_base())->GetResolvedSource(),
              get_asset_path("icons/Caret.svg").string());
    EXPECT_EQ(outside->get_base()->GetAttribute<Rml::String>("src", "none"), "none");
    EXPECT_EQ(outside->get_type_name(), "Svg");
    context.close();
}

TEST_F(WidgetFixture, ChildByTagFindsTheSelectsEngineMadeParts) {
    ContextId context = open_shown_context();
    // The select tag makes the engine create its own value, arrow and box children, which
    // get_child_by_tag finds by tag name.
    Element* select = context.create_element<Element>(context.get_root_element(), 0, "select");
    ASSERT_NE(dynamic_cast<Rml::ElementFormControlSelect*>(select->get_base()), nullptr);
    for (const char* tag : {"selectvalue", "selectarrow", "selectbox"}) {
        Element part = select->get_child_by_tag(tag);
        EXPECT_EQ(part.get_base()->GetTagName(), tag);
    }
    // A tag with no matching child throws std::runtime_error.
    EXPECT_THROW(select->get_child_by_tag("option"), std::runtime_error);
    context.close();
}

} // namespace
} // namespace vantorui
