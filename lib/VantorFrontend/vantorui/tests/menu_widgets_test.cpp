// The widgets the menus are built from: the toggle's knob on a driven clock, the select's
// picks, pill and icon button sizes, the tab row's selection and stepping, and the page
// frame.
#include <chrono>
#include <string>
#include <vector>

#include <RmlUi/Core/Elements.h>

#include "ui_fixture.h"
#include "vantorui/config_page.h"
#include "vantorui/select.h"
#include "vantorui/tab_set.h"
#include "vantorui/toggle.h"

namespace vantorui {
namespace menu_widgets_test {

using P = Rml::PropertyId;
using namespace std::chrono_literals;

// The clock the UI reads once SetUp installs driven_clock. Time moves only when a test adds to it,
// so animation positions are exact results of the steps taken. Because it is a global, every SetUp
// resets it to 1s, and no test inherits another test's time.
std::chrono::nanoseconds now{0};
std::chrono::nanoseconds driven_clock() {
    return now;
}

// Each test gets a shown context, and its widgets go under the root element. The timing hook is
// swapped in before the context opens.
struct MenuWidgets : testing::UiFixture {
    ContextId context;
    Element* root = nullptr;

    void SetUp() override {
        testing::UiFixture::SetUp();
        UiRuntimeHooks hooks = get_ui_runtime_hooks();
        // Replaces only the time source and writes the other hooks back unchanged.
        hooks.time_since_start = &driven_clock;
        set_ui_runtime_hooks(hooks);
        now = 1s;
        context = open_shown_context();
        root = context.get_root_element();
    }
    // Runs one UI frame on this context. Animation positions and pseudo-class styles checked after
    // it are the ones this frame updated.
    void frame() { testing::UiFixture::frame(context); }
};

// Reads a float straight from the element's own style map. It returns -1 for a property that was
// never set, so a check fails visibly instead of reading a default.
float length_of(const Style& style, P id) {
    auto it = style.get_properties().find(id);
    return it == style.get_properties().end() ? -1.0f : it->second.value.Get<float>();
}

// Same lookup for keyword properties such as Display, returned as their integer value, with -1
// when unset.
int keyword_of(const Style& style, P id) {
    auto it = style.get_properties().find(id);
    return it == style.get_properties().end() ? -1 : it->second.value.Get<int>();
}

// An unset colour comes back as fully transparent black.
Rml::Colourb colour_of(const Style& style, P id) {
    auto it = style.get_properties().find(id);
    return it == style.get_properties().end() ? Rml::Colourb(0, 0, 0, 0) : it->second.value.Get<Rml::Colourb>();
}

// Turns a theme entry's channels into an RmlUi colour, so it compares directly with colour_of.
Rml::Colourb theme_colourb(ThemeColor c) {
    const ThemeColorEntry* e = get_theme_color(c);
    return Rml::Colourb(e->r, e->g, e->b, e->a);
}

float opacity_of(const Style& style) {
    return length_of(style, P::Opacity);
}

// Returns the angle of the first 2D rotation in the element's transform. No transform, or no
// rotation in it, reads as 0.
float rotation_of(const Style& style) {
    Rml::TransformPtr transform = style.get_transform();
    if (!transform) {
        return 0.0f;
    }
    for (const Rml::TransformPrimitive& p : transform->GetPrimitives()) {
        if (p.type == Rml::TransformPrimitive::ROTATE2D) {
            return p.rotate_2d.values[0].number;
        }
    }
    return 0.0f;
}

// ---- Toggle ---------------------------------------------------------------------------

TEST_F(MenuWidgets, AClickAnimatesTheKnobAt740DpPerSecondAndNotifiesAtOnce) {
    // Before any click, the knob rests at left 8 once a frame has run.
    Toggle* toggle = context.create_element<Toggle>(root, true);
    std::vector<bool> calls;
    toggle->add_checked_callback([&](bool on) { calls.push_back(on); });
    frame();
    EXPECT_EQ(length_of(*toggle->get_knob(), P::Left), 8.0f);

    // The callback and the checked style both happen inside handle_event. The knob does not move
    // until time passes and a frame runs.
    toggle->handle_event(Event::click_event(0, 0));
    EXPECT_EQ(calls, std::vector<bool>{true});
    EXPECT_TRUE(toggle->is_checked());
    EXPECT_TRUE(toggle->is_style_enabled("checked"));
    EXPECT_EQ(length_of(*toggle->get_knob(), P::Left), 8.0f);
    now += 50ms;
    frame();
    // 50 ms at 740 per second covers 37, so the knob sits at 8 + 37 = 45.
    EXPECT_FLOAT_EQ(length_of(*toggle->get_knob(), P::Left), 45.0f);
    now += 50ms;
    frame();
    // Another 50 ms would reach 82, but the knob stops at its end, 80.
    EXPECT_EQ(length_of(*toggle->get_knob(), P::Left), 80.0f);
}

TEST_F(MenuWidgets, TwoQuickClicksTurnTheKnobBackFromWhereItGot) {
    Toggle* toggle = context.create_element<Toggle>(root, true);
    std::vector<bool> calls;
    toggle->add_checked_callback([&](bool on) { calls.push_back(on); });
    frame();
    toggle->handle_event(Event::click_event(0, 0));
    now += 50ms;
    frame();
    // The second click lands with the knob at 45. It notifies false at once, and the knob heads
    // back from 45 rather than from an end.
    toggle->handle_event(Event::click_event(0, 0));
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));
    EXPECT_FALSE(toggle->is_checked());
    now += 20ms;
    frame();
    // 20 ms back at 740 per second is 14.8, so the knob is at 45 - 14.8 = 30.2.
    EXPECT_FLOAT_EQ(length_of(*toggle->get_knob(), P::Left), 45.0f - 14.8f);
    now += 100ms;
    frame();
    // Another 100 ms would carry it past 8, so it stops at the off end.
    EXPECT_EQ(length_of(*toggle->get_knob(), P::Left), 8.0f);
}

TEST_F(MenuWidgets, DisabledOrSilentTogglesCallNothing) {
    Toggle* toggle = context.create_element<Toggle>(root, false);
    int calls = 0;
    toggle->add_checked_callback([&](bool) { calls++; });
    // A click on the disabled toggle changes nothing and runs no callback.
    toggle->set_enabled(false);
    toggle->handle_event(Event::click_event(0, 0));
    EXPECT_FALSE(toggle->is_checked());

    toggle->set_enabled(true);
    // set_checked places the knob at once, without a frame. These values are read before any frame
    // in this test, and they differ from the 8 and 80 seen after frames above.
    toggle->set_checked(false);
    EXPECT_EQ(length_of(*toggle->get_knob(), P::Left), 6.0f);
    toggle->set_checked(true);
    EXPECT_TRUE(toggle->is_checked());
    EXPECT_EQ(length_of(*toggle->get_knob(), P::Left), 34.0f);
    EXPECT_TRUE(toggle->get_knob()->is_style_enabled("checked"));
    // Neither the disabled click nor the two set_checked calls ran the callback.
    EXPECT_EQ(calls, 0);
}

TEST_F(MenuWidgets, IconToggleDimsTheIconOfTheOtherSide) {
    IconToggle* toggle = context.create_element<IconToggle>(root, "icons/Caret.svg", "icons/Caret.svg", true);
    // While unchecked, the unchecked side's icon is fully opaque and the other is at half.
    // set_checked swaps the two.
    EXPECT_EQ(opacity_of(*toggle->get_unchecked_icon()), 1.0f);
    EXPECT_EQ(opacity_of(*toggle->get_checked_icon()), 0.5f);
    // Its off colours are the secondary set.
    EXPECT_EQ(colour_of(*toggle->get_knob(), P::BackgroundColor), theme_colourb(ThemeColor::Secondary));

    toggle->set_checked(true);
    EXPECT_EQ(opacity_of(*toggle->get_unchecked_icon()), 0.5f);
    EXPECT_EQ(opacity_of(*toggle->get_checked_icon()), 1.0f);
    // The same state again touches nothing.
    toggle->get_checked_icon()->set_opacity(0.25f);
    toggle->set_checked(true);
    EXPECT_EQ(opacity_of(*toggle->get_checked_icon()), 0.25f);
}

// ---- Select -------------------------------------------------------------------------

std::vector<SelectOption> choices() {
    // Value "a" appears twice, at indices 0 and 2, to show how a select treats a value shared by
    // several options.
    return {{"One", "a", 0}, {"Two", "b", 0}, {"Again", "a", 2}};
}

TEST_F(MenuWidgets, SelectMarksTheOptionsOfItsValue) {
    // An empty value matches no option, so the index is -1 and no option is active.
    Select* none = context.create_element<Select>(root, choices(), "");
    EXPECT_EQ(none->get_selected_index(), -1);
    for (Option* option : none->get_option_elements()) {
        EXPECT_FALSE(option->is_style_enabled("active"));
    }
    Select* twice = context.create_element<Select>(root, choices(), "a");
    // With two matches the selected index is the later one, 2, yet both options carrying "a" are
    // marked active.
    EXPECT_EQ(twice->get_selected_index(), 2);
    EXPECT_TRUE(twice->get_option_elements()[0]->is_style_enabled("active"));
    EXPECT_FALSE(twice->get_option_elements()[1]->is_style_enabled("active"));
    EXPECT_TRUE(twice->get_option_elements()[2]->is_style_enabled("active"));
    // The select sits in its wrapper, beside the caret.
    EXPECT_EQ(twice->get_parent(), twice->get_wrapper());
    EXPECT_EQ(twice->get_caret()->get_parent(), twice->get_wrapper());
}

TEST_F(MenuWidgets, SelectPicksRunTheCallbacksInOrderAndUnknownValuesNothing) {
    Select* select = context.create_element<Select>(root, choices(), "a");
    std::vector<std::string> calls;
    select->add_change_callback(
        [&](const SelectOption& o, int i) { calls.push_back("1:" + o.text + std::to_string(i)); });
    select->add_change_callback(
        [&](const SelectOption& o, int i) { calls.push_back("2:" + o.text + std::to_string(i)); });

    // A text event naming no option's value leaves the selection, its marks and the callbacks
    // untouched.
    select->handle_event(Event::text_event("zzz"));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(select->get_selected_index(), 2);
    EXPECT_TRUE(select->get_option_elements()[2]->is_style_enabled("active"));

    select->handle_event(Event::text_event("b"));
    // The callbacks run in the order they were added, each getting the picked option and its
    // index. "1:Two1" means callback 1, text Two, index 1.
    EXPECT_EQ(calls, (std::vector<std::string>{"1:Two1", "2:Two1"}));
    EXPECT_EQ(select->get_selected_index(), 1);
    // Picking "b" also clears the active marks left on both "a" options.
    EXPECT_FALSE(select->get_option_elements()[0]->is_style_enabled("active"));
    EXPECT_TRUE(select->get_option_elements()[1]->is_style_enabled("active"));
}

TEST_F(MenuWidgets, TheCaretTurnsWhileTheListIsOpen) {
    Select* select = context.create_element<Select>(root, choices(), "b");
    frame();
    EXPECT_EQ(rotation_of(*select->get_caret()), 0.0f);
    // Here the open state is driven by the checked pseudo-class on the selectvalue child. The
    // caret's rotation follows it after a frame.
    Element value = select->get_child_by_tag("selectvalue");
    value.get_base()->SetPseudoClass("checked", true);
    frame();
    EXPECT_TRUE(select->is_open());
    // The caret reads 180 while the list is open, and goes back to 0 once checked is cleared.
    EXPECT_EQ(rotation_of(*select->get_caret()), 180.0f);
    value.get_base()->SetPseudoClass("checked", false);
    frame();
    EXPECT_EQ(rotation_of(*select->get_caret()), 0.0f);
}

// The pointer on a widget's text hovers the widget, and leaving the widget ends it; the
// options of an open drop-down hear the pointer the same way.
TEST_F(MenuWidgets, ThePointerOnAWidgetsTextHoversTheWidget) {
    TabSet* tabs = context.create_element<TabSet>(root);
    tabs->add_tab("Controls");
    Button* button = context.create_element<Button>(root, "Apply", ButtonStyle::Primary, 48);
    PillButton* pill = context.create_element<PillButton>(root, "Add", "", ButtonStyle::Primary, 48);
    Select* select = context.create_element<Select>(root, choices(), "b");
    frame();
    // Showing the list needs the underlying RmlUi select control. The ASSERT stops the test if the
    // base element is some other kind.
    auto* list = dynamic_cast<Rml::ElementFormControlSelect*>(select->get_base());
    ASSERT_NE(list, nullptr);
    list->ShowSelectBox();
    frame();
    Option* option = select->get_option_elements()[0];
    // Each case pairs a widget with the inner element that holds its text, which is where the
    // pointer is placed.
    struct Case {
        const char* name;
        Element* widget;
        Element* text;
    };
    const Case cases[] = {
        {"tab", tabs->get_tabs()[0], tabs->get_tabs()[0]->get_label()},
        {"button", button, button->get_label()},
        {"pill", pill, pill->get_label()},
        {"option", option, option->get_children()[0]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rml::Element* text = c.text->get_base();
        // Moves the pointer to the centre of the text element, in absolute coordinates.
        rml_context->ProcessMouseMove(int(text->GetAbsoluteLeft() + text->GetOffsetWidth() / 2),
                                      int(text->GetAbsoluteTop() + text->GetOffsetHeight() / 2), 0);
        EXPECT_TRUE(c.widget->is_style_enabled("hover"));
        rml_context->ProcessMouseMove(799, 599, 0); // the empty page
        EXPECT_FALSE(c.widget->is_style_enabled("hover"));
    }
}

// ---- Pill and icon buttons ----------------------------------------------------------

TEST_F(MenuWidgets, PillButtonSizes) {
    PillButton* icon_only = context.create_element<PillButton>(root, "", "icons/Caret.svg", ButtonStyle::Basic, 32);
    // Size 32 gives a height of 29.8. The corner radius, 14.9, is half of that, so the ends are
    // fully round.
    EXPECT_FLOAT_EQ(length_of(*icon_only, P::Height), 29.8f);
    EXPECT_EQ(length_of(*icon_only, P::PaddingLeft), 6.0f);
    EXPECT_EQ(length_of(*icon_only->get_icon(), P::Height), 12.0f);
    EXPECT_FLOAT_EQ(length_of(*icon_only, P::BorderTopLeftRadius), 14.9f);
    // The focus border's radius is 4.4 larger than the button's: 19.3 against 14.9.
    EXPECT_FLOAT_EQ(length_of(*icon_only->get_focus_border(), P::BorderTopLeftRadius), 19.3f);
    // Without text, the pill creates no label element at all.
    EXPECT_EQ(icon_only->get_label(), nullptr);

    PillButton* both = context.create_element<PillButton>(root, "Add", "icons/Caret.svg", ButtonStyle::Primary, 48);
    const auto& children = both->get_children();
    ASSERT_EQ(children.size(), 3u); // focus border, icon, label
    EXPECT_EQ(children[1], both->get_icon());
    EXPECT_EQ(children[2], both->get_label());
    // With both an icon and text, the label keeps a margin of 8 from the icon.
    EXPECT_EQ(length_of(*both->get_label(), P::MarginLeft), 8.0f);
}

TEST_F(MenuWidgets, HoverBrightensThePillIconEvenWhenFocusStays) {
    PillButton* pill = context.create_element<PillButton>(root, "", "icons/Caret.svg", ButtonStyle::Basic, 32);
    pill->handle_event(Event::focus_event(true));
    // Hover arrives after focus. Ending the hover while focus remains dims the icon back to
    // TextDim.
    pill->handle_event(Event::hover_event(true));
    EXPECT_EQ(colour_of(*pill->get_icon(), P::ImageColor), theme_colourb(ThemeColor::Text));
    pill->handle_event(Event::hover_event(false));
    EXPECT_EQ(colour_of(*pill->get_icon(), P::ImageColor), theme_colourb(ThemeColor::TextDim));
}

TEST_F(MenuWidgets, IconButtonSizes) {
    struct Case {
        uint32_t size;
        float icon;
    };
    // Each case gives a button size and the icon width expected for it. The icon does not scale in
    // proportion: 20 gives 16, but 72 gives 40.
    for (Case c : {Case{56, 32}, Case{20, 16}, Case{32, 24}, Case{72, 40}}) {
        IconButton* button = context.create_element<IconButton>(root, "icons/Caret.svg", ButtonStyle::Tertiary, c.size);
        // The width is the size minus 2.2, which the two 1.1 borders add back. For example, 56 -
        // 2.2 = 53.8, and 53.8 + 2 × 1.1 = 56.
        EXPECT_FLOAT_EQ(length_of(*button, P::Width), float(c.size) - 2.2f) << c.size;
        EXPECT_EQ(length_of(*button, P::BorderTopWidth), 1.1f);
        EXPECT_EQ(length_of(*button->get_svg(), P::Width), c.icon) << c.size;
    }
}

TEST_F(MenuWidgets, DisabledIconButtonIgnoresClicks) {
    IconButton* button = context.create_element<IconButton>(root, "icons/Caret.svg", ButtonStyle::Primary);
    int presses = 0;
    button->add_pressed_callback([&] { presses++; });
    button->handle_event(Event::click_event(0, 0));
    button->set_enabled(false);
    button->handle_event(Event::click_event(0, 0));
    EXPECT_EQ(presses, 1);
    // Disabling also turns on the disabled style and colours the icon TextDim.
    EXPECT_TRUE(button->is_style_enabled("disabled"));
    EXPECT_EQ(colour_of(*button->get_svg(), P::Color), theme_colourb(ThemeColor::TextDim));
}

// ---- Tab set ------------------------------------------------------------------------

struct TabRow {
    TabSet* set;
    std::vector<int32_t> notified;
};

TEST_F(MenuWidgets, TabSetSelection) {
    TabRow row{context.create_element<TabSet>(root), {}};
    row.set->set_change_callback([&](int32_t i) { row.notified.push_back(i); });
    for (const char* label : {"A", "B", "C"}) {
        row.set->add_tab(label);
    }
    // The first tab added becomes active by itself, and that selection notifies nothing.
    EXPECT_EQ(row.set->get_active_tab(), 0);
    EXPECT_TRUE(row.set->get_tabs()[0]->is_checked());
    EXPECT_TRUE(row.notified.empty());

    // Reselecting the active tab and asking for index 3, past the last tab (2), both notify
    // nothing.
    row.set->set_active_tab(0, true);
    row.set->set_active_tab(3, true);
    EXPECT_TRUE(row.notified.empty());
    // -1 is accepted and notified. It leaves no tab checked and every indicator transparent.
    row.set->set_active_tab(-1, true);
    EXPECT_EQ(row.notified, std::vector<int32_t>{-1});
    for (Tab* tab : row.set->get_tabs()) {
        EXPECT_FALSE(tab->is_checked());
        EXPECT_EQ(colour_of(*tab->get_indicator(), P::BackgroundColor), theme_colourb(ThemeColor::Transparent));
    }

    // A tab added while none is selected becomes the selected one, look and index alike.
    int32_t added = row.set->add_tab("D");
    EXPECT_EQ(row.set->get_active_tab(), added);
    EXPECT_TRUE(row.set->get_tabs()[size_t(added)]->is_checked());
    EXPECT_FALSE(row.set->get_tabs()[0]->is_checked());
}

TEST_F(MenuWidgets, GetNextTabSkipsUnusableTabsAndAlwaysEnds) {
    TabSet* set = context.create_element<TabSet>(root);
    // On an empty set, every search ends at -1.
    EXPECT_EQ(set->get_next_tab(-1, 1), -1);
    for (const char* label : {"A", "B", "C", "D"}) {
        set->add_tab(label);
    }
    set->set_tab_enabled(1, false);
    struct Case {
        int32_t from, direction, expected;
    };
    // Each case is start, direction and expected result, with tab 1 disabled. From 0 forward skips
    // 1 to reach 2, from 3 forward wraps to 0, and from 0 backward wraps to 3. A start of -1 gives
    // the first or last usable tab.
    for (Case c : {Case{3, 1, 0}, Case{0, 1, 2}, Case{2, -1, 0}, Case{0, -1, 3}, Case{-1, 1, 0}, Case{-1, -1, 3}}) {
        EXPECT_EQ(set->get_next_tab(c.from, c.direction), c.expected) << c.from << " " << c.direction;
    }
    set->set_tab_visible(2, false);
    set->set_tab_enabled(3, false);
    // With 2 hidden and 1 and 3 disabled, only tab 0 is usable, so stepping from it returns to it.
    EXPECT_EQ(set->get_next_tab(0, 1), 0); // alone
    set->set_tab_enabled(0, false);
    // Once no tab is usable, every search returns -1 instead of circling.
    EXPECT_EQ(set->get_next_tab(0, 1), -1);
    EXPECT_EQ(set->get_next_tab(-1, 1), -1);
    EXPECT_EQ(set->get_next_tab(-1, -1), -1);
}

TEST_F(MenuWidgets, HidingTheSelectedTabMovesRightWithWrapDisablingMovesNothing) {
    TabSet* set = context.create_element<TabSet>(root);
    std::vector<int32_t> notified;
    set->set_change_callback([&](int32_t i) { notified.push_back(i); });
    for (const char* label : {"A", "B", "C"}) {
        set->add_tab(label);
    }
    // Passing false keeps the callback silent, which is why the notified list below starts with 1.
    set->set_active_tab(2, false);
    // Disabling the selected tab keeps it selected.
    set->set_tab_enabled(2, false);
    EXPECT_EQ(set->get_active_tab(), 2);
    set->set_tab_enabled(2, true);
    set->set_tab_enabled(0, false);
    // Hiding the selected tab 2 moves right and wraps past the end to 0. Tab 0 is disabled, so the
    // selection lands on 1.
    set->set_tab_visible(2, false);
    EXPECT_EQ(set->get_active_tab(), 1);
    EXPECT_EQ(keyword_of(*set->get_tabs()[2], P::Display), int(Rml::Style::Display::None));
    set->set_tab_visible(2, true); // showing again does not select
    set->set_tab_visible(1, false);
    // Hiding tab 1, now selected, moves the selection right to 2.
    EXPECT_EQ(set->get_active_tab(), 2);
    set->set_tab_visible(2, false);
    // Hiding 2 leaves only the disabled 0 and the hidden 1, so no tab is selected and -1 is
    // notified.
    EXPECT_EQ(set->get_active_tab(), -1);
    EXPECT_EQ(notified, (std::vector<int32_t>{1, 2, -1}));
}

TEST_F(MenuWidgets, ADisabledTabIgnoresClicks) {
    TabSet* set = context.create_element<TabSet>(root);
    set->add_tab("A");
    set->add_tab("B");
    set->set_tab_enabled(1, false);
    // The click on the disabled tab leaves tab 0 active.
    set->get_tabs()[1]->handle_event(Event::click_event(0, 0));
    EXPECT_EQ(set->get_active_tab(), 0);
    set->set_tab_enabled(1, true);
    // Re-enabling a tab does not select it, so its indicator stays transparent.
    EXPECT_EQ(colour_of(*set->get_tabs()[1]->get_indicator(), P::BackgroundColor),
              theme_colourb(ThemeColor::Transparent));
    set->get_tabs()[1]->handle_event(Event::click_event(0, 0));
    EXPECT_EQ(set->get_active_tab(), 1);
}

TEST_F(MenuWidgets, TheIndicatorRestsOneFrameAfterFocusLeaves) {
    TabSet* set = context.create_element<TabSet>(root);
    set->add_tab("A");
    Tab* tab = set->get_tabs()[0];
    frame();
    now = 1875ms; // the middle of a pulse period: Secondary
    tab->handle_event(Event::focus_event(true));
    // The pulse colour is sampled on the frame after focus arrives, with the clock held at 1875
    // ms.
    frame();
    EXPECT_EQ(colour_of(*tab->get_indicator(), P::BackgroundColor), theme_colourb(ThemeColor::Secondary));
    EXPECT_EQ(colour_of(tab->get_focus_style(), P::Color), theme_colourb(ThemeColor::Secondary));
    tab->handle_event(Event::focus_event(false));
    frame();
    // The first frame after focus leaves shows BorderSolid, not a pulse colour.
    EXPECT_EQ(colour_of(*tab->get_indicator(), P::BackgroundColor), theme_colourb(ThemeColor::BorderSolid));
}

// ---- Page frame ---------------------------------------------------------------------

TEST_F(MenuWidgets, APageShowsOnlyItsBodyUntilHeaderOrFooterIsShown) {
    // The header and footer exist from the start but are hidden, and the page itself carries the
    // bottom corner rounding.
    ConfigPage* page = context.create_element<ConfigPage>(root, 0u);
    const int none = int(Rml::Style::Display::None);
    const int flex = int(Rml::Style::Display::Flex);
    EXPECT_EQ(keyword_of(*page->get_header(), P::Display), none);
    EXPECT_EQ(keyword_of(*page->get_footer(), P::Display), none);
    EXPECT_EQ(page->get_children(), (std::vector<Element*>{page->get_header(), page->get_body(), page->get_footer()}));
    EXPECT_EQ(length_of(*page, P::BorderBottomLeftRadius), 16.0f);

    ConfigHeaderFooter* footer = page->show_footer();
    // show_footer returns the same footer every time rather than making a new one.
    EXPECT_EQ(page->show_footer(), footer);
    EXPECT_EQ(keyword_of(*footer, P::Display), flex);
    // While the footer shows, the page drops its bottom rounding and the footer takes it over.
    EXPECT_EQ(length_of(*page, P::BorderBottomRightRadius), 0.0f);
    EXPECT_EQ(length_of(*footer, P::BorderBottomLeftRadius), 16.0f);
    page->hide_footer();
    // Hiding the footer gives the rounding back to the page.
    EXPECT_EQ(length_of(*page, P::BorderBottomLeftRadius), 16.0f);
    EXPECT_EQ(keyword_of(*page->show_header(), P::Display), flex);
    // A shown header gets a bottom border of 1.1, and its right part packs its content toward the
    // end.
    EXPECT_EQ(length_of(*page->get_header(), P::BorderBottomWidth), 1.1f);
    EXPECT_EQ(keyword_of(*page->get_header()->right, P::JustifyContent), int(Rml::Style::JustifyContent::FlexEnd));
}

} // namespace menu_widgets_test
} // namespace vantorui
