// The text input, the radio group and the slider.
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "ui_fixture.h"
#include "vantorui/input_widgets.h"

namespace vantorui {
namespace {

using Fixture = testing::UiFixture;
using P = Rml::PropertyId;

// Runs a frame first, then reads the element's inner RML, so the comparison sees text set before
// the call.
std::string shown_text(Fixture& fixture, ContextId context, Element* element) {
    fixture.frame(context);
    return element->get_base()->GetInnerRML();
}

// The handle's Left value as a float. Value 150 in range 0–200 gives 75, so it reads as a
// percentage of the range, held at 100 when the value is above the maximum.
float handle_left(Slider* slider) {
    return slider->get_handle()->get_properties().at(P::Left).value.Get<float>();
}

// Before any change, the label shows 50, with "%" for Percent. Percent and Double follow the
// precision. Percent drops the fraction (33.7 shows "33%"). The other types show the value
// truncated toward zero: -2.9 shows "-2", 7.9 shows "7".
TEST_F(Fixture, SliderTextFollowsItsType) {
    ContextId context = open_shown_context();
    Element* root = context.get_root_element();
    struct Case {
        SliderType type;
        int32_t precision;
        double value;
        const char* text;
    };
    const Case cases[] = {
        {SliderType::Percent, 0, 33.7, "33%"},
        {SliderType::Double, 2, 0.5, "0.50"},
        {SliderType(2), 0, -2.9, "-2"},
        {SliderType(9), 0, 7.9, "7"},
        // Longer text is cut to the 31 characters that fit the buffer.
        {SliderType::Double, 40, 1.0, "1.00000000000000000000000000000"},
    };
    for (const Case& c : cases) {
        Slider* slider = context.create_element<Slider>(root, c.type);
        EXPECT_EQ(shown_text(*this, context, slider->get_value_label()), c.type == SliderType::Percent ? "50%" : "50");
        slider->set_min_value(-10);
        slider->set_precision(c.precision);
        slider->set_value(c.value);
        EXPECT_EQ(shown_text(*this, context, slider->get_value_label()), c.text);
    }
}

// set_value never calls value-changed callbacks. Only navigation does, and only when the value
// really changes.
TEST_F(Fixture, SliderSnapsAndStepsWithinItsRange) {
    ContextId context = open_shown_context();
    Slider* slider = context.create_element<Slider>(context.get_root_element(), SliderType::Double);
    std::vector<double> changes;
    slider->add_value_changed_callback([&](double v) { changes.push_back(v); });

    // The same value after a range change moves nothing.
    slider->set_min_value(0);
    slider->set_max_value(200);
    slider->set_value(50);
    EXPECT_EQ(handle_left(slider), 50.0f);
    slider->set_value(150);
    EXPECT_EQ(handle_left(slider), 75.0f);
    slider->set_value(500);
    EXPECT_EQ(handle_left(slider), 100.0f);
    EXPECT_EQ(slider->get_value(), 500.0);

    // With step 5, halves snap away from zero: 12.5 becomes 15 and -12.5 becomes -15. The value is
    // kept even though it lies below the minimum of 0.
    slider->set_step_value(5);
    slider->set_value(12.5);
    EXPECT_EQ(slider->get_value(), 15.0);
    slider->set_value(-12.5);
    EXPECT_EQ(slider->get_value(), -15.0);
    EXPECT_TRUE(changes.empty());

    slider->set_max_value(100);
    slider->set_value(95);
    slider->set_step_value(10);
    // From 95 with step 10, the first Right gives 105, held at the maximum 100, and fires once.
    // The second Right and the Up change nothing and fire nothing.
    slider->handle_event(Event::navigate_event(NavDirection::Right));
    slider->handle_event(Event::navigate_event(NavDirection::Right));
    slider->handle_event(Event::navigate_event(NavDirection::Up));
    EXPECT_EQ(changes, std::vector<double>{100.0});
    // With a step of 0, Left moves nothing, so no further callback fires.
    slider->set_step_value(0);
    slider->handle_event(Event::navigate_event(NavDirection::Left));
    EXPECT_EQ(changes.size(), 1u);
}

// A slider's value read as 32 bits: truncated toward zero as a 64-bit integer whose low
// word is kept; values no 64-bit integer holds give a fixed word instead of undefined
// behaviour.
TEST_F(Fixture, SliderValueReadsAsTheLowWordOfItsTruncation) {
    ContextId context = open_shown_context();
    Slider* slider = context.create_element<Slider>(context.get_root_element(), SliderType::Double);
    // 4294967301 is 2^32 + 5, so the low word is 5. -2.5 truncates to -2, whose low word is
    // 0xFFFFFFFE.
    const std::pair<double, uint32_t> cases[] = {
        {7.9, 7u},          {-2.5, 0xFFFFFFFEu},
        {4294967301.0, 5u}, {-4294967297.0, 0xFFFFFFFFu},
        {std::nan(""), 0u}, {1e30, 0xFFFFFFFFu},
        {-1e30, 0u},        {std::numeric_limits<double>::infinity(), 0xFFFFFFFFu},
    };
    for (const auto& [value, word] : cases) {
        SCOPED_TRACE(value);
        slider->set_value(value);
        EXPECT_EQ(slider->get_input_value_u32(), word);
    }
}

// Clicking the option already selected fires nothing. Clicking another fires every index callback,
// in registration order. set_input_value and set_index change the index without callbacks, and a
// std::monostate value leaves it unchanged.
TEST_F(Fixture, RadioSelectsSilentlyOrWithCallbacksOnClicks) {
    ContextId context = open_shown_context();
    Radio* radio = context.create_element<Radio>(context.get_root_element());
    for (const char* label : {"One", "Two", "Three"}) {
        radio->add_option(label);
    }
    std::vector<uint32_t> a, b;
    radio->add_index_changed_callback([&](uint32_t i) { a.push_back(i); });
    radio->add_index_changed_callback([&](uint32_t i) { b.push_back(i); });
    const auto& options = radio->get_options();
    EXPECT_EQ(std::get<uint32_t>(radio->get_input_value()), 0u);
    EXPECT_TRUE(options[0]->is_style_enabled("checked"));

    options[0]->handle_event(Event::click_event(0, 0));
    EXPECT_TRUE(a.empty());
    options[2]->handle_event(Event::click_event(0, 0));
    EXPECT_EQ(a, std::vector<uint32_t>{2});
    EXPECT_EQ(b, std::vector<uint32_t>{2});
    EXPECT_TRUE(options[2]->is_style_enabled("checked"));
    EXPECT_FALSE(options[0]->is_style_enabled("checked"));

    radio->set_input_value(2.7);
    radio->set_input_value(std::monostate{});
    EXPECT_EQ(radio->get_index(), 2u);
    radio->set_input_value(1.2f);
    EXPECT_EQ(radio->get_index(), 1u);
    // Index 5 has no option, so no option is checked, yet the input value still reads 5.
    radio->set_index(5);
    for (RadioOption* option : options) {
        EXPECT_FALSE(option->is_style_enabled("checked"));
    }
    EXPECT_EQ(std::get<uint32_t>(radio->get_input_value()), 5u);
    EXPECT_EQ(a.size(), 1u);

    // An Enable event sent to the group reaches every option.
    radio->handle_event(Event::enable_event(false));
    for (RadioOption* option : options) {
        EXPECT_FALSE(option->is_enabled());
    }
    radio->handle_event(Event::enable_event(true));
    for (RadioOption* option : options) {
        EXPECT_TRUE(option->is_enabled());
    }
}

// The selection underline, a 1.1dp bottom border, keeps one device pixel in windows too small
// for 1.1dp to make one (the UI scale is the window's height over 1080).
TEST_F(Fixture, RadioUnderlineIsOneDevicePixelAtEveryWindowHeight) {
    ContextId context = open_shown_context();
    Radio* radio = context.create_element<Radio>(context.get_root_element());
    radio->add_option("One");
    radio->add_option("Two");
    for (int height : {360, 700, 800, 1080}) {
        SCOPED_TRACE(height);
        // At a height of 360 the scale is 1/3, so 1.1dp would be about 0.37 px. The border is
        // still expected to measure exactly 1 px.
        rml_context->SetDensityIndependentPixelRatio(float(height) / 1080.f);
        frame(context);
        for (RadioOption* option : radio->get_options())
            EXPECT_EQ(option->get_base()->GetBox().GetEdge(Rml::BoxArea::Border, Rml::BoxEdge::Bottom), 1.f);
    }
}

// set_text changes the text without callbacks. Typed text fires every callback in registration
// order. Focus events set the "focus" style and call the focus callback. Afterwards the style
// holds NavUp but no NavLeft.
TEST_F(Fixture, TextInputReportsTypedTextInOrderAndTakesSetTextSilently) {
    ContextId context = open_shown_context();
    TextInput* input = context.create_element<TextInput>(context.get_root_element(), false);
    std::vector<std::string> seen;
    input->add_text_changed_callback([&](const std::string& t) { seen.push_back("A" + t); });
    input->add_text_changed_callback([&](const std::string& t) { seen.push_back("B" + t); });
    bool focused = false;
    input->set_focus_callback([&](bool active) { focused = active; });

    input->set_text("secret");
    EXPECT_EQ(input->get_text(), "secret");
    EXPECT_EQ(input->get_input_text(), "secret");
    EXPECT_TRUE(seen.empty());
    input->handle_event(Event::text_event("typed"));
    EXPECT_EQ(seen, (std::vector<std::string>{"Atyped", "Btyped"}));
    EXPECT_EQ(input->get_text(), "typed");

    input->handle_event(Event::focus_event(true));
    EXPECT_TRUE(focused);
    EXPECT_TRUE(input->is_style_enabled("focus"));
    input->handle_event(Event::focus_event(false));
    EXPECT_FALSE(focused);
    EXPECT_FALSE(input->get_properties().contains(P::NavLeft));
    EXPECT_TRUE(input->get_properties().contains(P::NavUp));
}

} // namespace
} // namespace vantorui
