// Arrow-key navigation through lists, grids and free layouts of fixed-size boxes.
#include "ui_fixture.h"

namespace vantorui {
namespace {

// Key identifiers that the keydown handling reads as arrows. The tests pass them straight to
// DispatchEvent rather than going through SDL.
constexpr int key_left = 90;
constexpr int key_up = 91;
constexpr int key_right = 92;
constexpr int key_down = 93;

// Each test builds its layout under the root of a freshly opened context and closes that context
// afterwards.
struct Navigation : testing::UiFixture {
    ContextId context;
    Document* root = nullptr;

    void SetUp() override {
        UiFixture::SetUp();
        context = open_shown_context();
        root = context.get_root_element();
    }
    void TearDown() override {
        try_close_current_context();
        UiFixture::TearDown();
    }

    // Creates an element that navigation treats as a group of the given type. Setting row lays its
    // children side by side, which the grid rows and the horizontal list need.
    Element* container(Element* parent, NavigationType type, bool row = false) {
        Element* c = context.create_element<Element>(parent);
        if (row) {
            c->set_display(Display::Flex);
            c->set_flex_direction(FlexDirection::Row);
        }
        c->set_as_navigation_container(type);
        return c;
    }
    // Creates a focusable target of fixed size that neither grows nor shrinks, so its position,
    // and with it the navigation choice, is predictable.
    Element* button(Element* parent, float width = 100.0f, float height = 20.0f) {
        Element* b = context.create_element<Element>(parent, events(EventType::Hover));
        b->enable_focus();
        b->set_width(width, Unit::Px);
        b->set_height(height, Unit::Px);
        b->set_flex(0.0f, 0.0f);
        return b;
    }
    // Creates a 50 by 50 box at exact coordinates inside its parent, for the free-layout test.
    Element* placed(Element* parent, float left, float top) {
        Element* b = button(parent, 50.0f, 50.0f);
        b->set_position(Position::Absolute);
        b->set_left(left, Unit::Px);
        b->set_top(top, Unit::Px);
        return b;
    }
    void focus(Element* e) {
        // Runs an update before moving focus. A failed ASSERT ends only this helper, not the
        // calling test.
        rml_context->Update();
        e->focus();
        ASSERT_EQ(rml_context->GetFocusElement(), e->get_base());
    }
    // Presses an arrow key on the focused element; the element focused afterwards.
    Rml::Element* press(int key) {
        // Sends the keydown to whatever holds focus, with the arrow's code in key_identifier.
        rml_context->GetFocusElement()->DispatchEvent(Rml::EventId::Keydown, {{"key_identifier", key}});
        return rml_context->GetFocusElement();
    }
};

TEST_F(Navigation, VerticalListStepsLeavesAndWraps) {
    Element* list = container(root, NavigationType::Vertical);
    Element* b1 = button(list);
    Element* b2 = button(list);
    Element* b3 = button(list);
    Element* after = button(root);
    focus(b2);
    EXPECT_EQ(press(key_down), b3->get_base());
    // Down from the last entry leaves the list for the next target after it.
    EXPECT_EQ(press(key_down), after->get_base());
    EXPECT_EQ(press(key_up), b3->get_base());    // entering a list along its axis from below: its last entry
    EXPECT_EQ(press(key_right), b3->get_base()); // across the list, up to the document: nothing moves

    list->set_nav_wrapping(true);
    // With wrapping on, down from the last entry goes to the first, and up from the first goes to
    // the last.
    EXPECT_EQ(press(key_down), b1->get_base());
    EXPECT_EQ(press(key_up), b3->get_base());
}

TEST_F(Navigation, GridKeepsTheColumnAndClampsToShorterRows) {
    Element* grid = container(root, NavigationType::GridRow);
    std::vector<std::vector<Element*>> rows;
    for (int count : {4, 4, 2}) {
        Element* row = container(grid, NavigationType::GridCol, true);
        rows.emplace_back();
        for (int i = 0; i < count; i++) {
            rows.back().push_back(button(row));
        }
    }
    focus(rows[0][2]);
    EXPECT_EQ(press(key_down), rows[1][2]->get_base());
    // Row 2 has only two buttons, so column 2 clamps to that row's last one, index 1.
    EXPECT_EQ(press(key_down), rows[2][1]->get_base());
    EXPECT_EQ(press(key_left), rows[2][0]->get_base());
    // Going up keeps the column now in use, 0, not the 2 the walk started from.
    EXPECT_EQ(press(key_up), rows[1][0]->get_base());
    EXPECT_EQ(press(key_right), rows[1][1]->get_base());
}

TEST_F(Navigation, FreeLayoutChoosesByGapThenEdgeDistanceThenListOrder) {
    Element* area = container(root, NavigationType::Free);
    area->set_position(Position::Relative);
    area->set_width(800.0f, Unit::Px);
    area->set_height(500.0f, Unit::Px);
    Element* origin = placed(area, 100, 100);
    Element* farther = placed(area, 220, 100); // gap 70
    Element* low = placed(area, 180, 300);     // gap 30, edge distance 150
    Element* near = placed(area, 180, 160);    // gap 30, edge distance 10
    Element* same = placed(area, 180, 160);    // equal to `near`, later in the list
    Element* left_of = placed(area, 10, 400);
    (void)farther;
    (void)low;
    (void)same;
    focus(origin);
    // Right of origin, near and same tie on gap 30 and edge distance 10, and the earlier one in
    // the list wins. low loses on edge distance, and farther loses on gap.
    EXPECT_EQ(press(key_right), near->get_base());
    focus(origin);
    EXPECT_EQ(press(key_left), left_of->get_base());
    EXPECT_EQ(press(key_left), left_of->get_base()); // nothing further left
}

TEST_F(Navigation, EnteringAcrossTheAxisPrefersPrimaryFocusElseTheNearest) {
    Element* top = button(root);
    Element* row = container(root, NavigationType::Horizontal, true);
    Element* h1 = button(row);
    button(row);
    Element* h3 = button(row);
    focus(top);
    // With no primary focus set, the row is entered at its nearest entry, h1.
    EXPECT_EQ(press(key_down), h1->get_base());
    h3->set_as_primary_focus(true);
    focus(top);
    // Once h3 is marked as primary focus, it is chosen even though h1 is nearer.
    EXPECT_EQ(press(key_down), h3->get_base());
}

TEST_F(Navigation, DisabledHiddenAndEmptyPartsAreSkipped) {
    Element* first = button(root);
    Element* empty = container(root, NavigationType::Vertical);
    // This container's only target is disabled, so there is nothing in it to reach.
    button(empty)->set_enabled(false);
    Element* hidden = context.create_element<Element>(root);
    button(hidden);
    hidden->hide();
    Element* plain = context.create_element<Element>(root);
    Element* nested = button(plain); // a target inside a plain element belongs to the document's list
    Element* last = button(root);
    focus(first);
    // Down from first skips both the empty container and the hidden element.
    EXPECT_EQ(press(key_down), nested->get_base());
    EXPECT_EQ(press(key_down), last->get_base());
    EXPECT_EQ(press(key_up), nested->get_base());
    EXPECT_EQ(press(key_up), first->get_base());
}

TEST_F(Navigation, AFocusedElementOutsideTheNavigationTreeKeepsFocus) {
    Element* list = container(root, NavigationType::Vertical);
    Element* b1 = button(list);
    button(list);
    focus(b1);
    // Disabled after taking focus: the list no longer holds it; the key must not end
    // the program and focus stays.
    list->set_enabled(false);
    EXPECT_EQ(press(key_down), b1->get_base());
}

TEST_F(Navigation, TheDocumentRemembersFocusAndHoverUntilElementsGo) {
    // The root's debug name must begin with "Document #". rfind starting at position 0 acts as a
    // prefix check.
    EXPECT_EQ(root->get_debug_name().rfind("Document #", 0), 0u);
    Element* a = button(root);
    Element* b = button(root);
    focus(a);
    EXPECT_EQ(press(key_down), b->get_base());
    frame(context);
    // Both getters report b once a frame has run.
    EXPECT_EQ(context.get_last_focused_element(), b);
    EXPECT_EQ(context.get_focused_element(), b);

    a->get_base()->DispatchEvent(Rml::EventId::Mouseover, {});
    EXPECT_EQ(root->get_last_hovered_element(), a);
    context.destroy_element(a);
    // Destroying the hovered element clears the stored hover.
    EXPECT_EQ(root->get_last_hovered_element(), nullptr);
    context.destroy_element(b);
    // Destroying the focused element clears the stored last focus in the same way.
    EXPECT_EQ(context.get_last_focused_element(), nullptr);
}

} // namespace
} // namespace vantorui
