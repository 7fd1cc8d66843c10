// The gap spacer's animation on a clock the test moves, and reordering the mod list by
// dragging an entry with synthesized mouse events.
#include <chrono>
#include <memory>
#include <thread>

#include "mod_menu_fixture.h"

namespace mod_list_drag_test {

using namespace mod_menu_test;

// The clock the UI reads through the time_since_start hook. Tests move it by hand, so the spacer
// animates over exactly the elapsed time each step chooses.
std::chrono::nanoseconds g_now{0};
// Installed as time_since_start; it returns g_now as it stands.
std::chrono::nanoseconds fake_now() {
    return g_now;
}

// A lone spacer under a fresh context's root, with the fake clock installed.
class SpacerTest : public ModMenuFixture {
protected:
    // The base SetUp installs hooks with only message_box. A default-built struct here replaces
    // them, so message_box is set again next to the clock.
    void SetUp() override {
        ModMenuFixture::SetUp();
        UiRuntimeHooks hooks;
        hooks.message_box = &record_message;
        hooks.time_since_start = &fake_now;
        set_ui_runtime_hooks(hooks);
        // The clock is set to 5000 ms before the context and spacer exist, and each step() adds to
        // it from there.
        g_now = std::chrono::milliseconds(5000);
        context = create_context();
        context.open();
        spacer = context.create_element<ModEntrySpacer>(context.get_root_element());
    }
    // The context is closed before the base TearDown deinitialises the UI.
    void TearDown() override {
        context.close();
        ModMenuFixture::TearDown();
    }
    // One frame later by `ms`: the Update the spacer queued.
    void step(int64_t ms) {
        // A negative `ms` moves the clock backwards. The update goes straight to the spacer
        // instead of a full frame, so only its animation runs.
        g_now += std::chrono::milliseconds(ms);
        spacer->process_event(Event::update_event());
    }

    ContextId context = ContextId::null();
    ModEntrySpacer* spacer = nullptr;
};

// The spacer grows 1 unit per ms: 16 ms frames give 16, 32, ... until frame 8 reaches 128 exactly.
// One more frame shows it holds at the target.
TEST_F(SpacerTest, GrowsAtItsSpeedWithoutOvershootAndStopsAtItsTarget) {
    spacer->move_to(128.0f);
    float previous = 0.0f;
    for (int frame = 1; frame <= 8; frame++) {
        step(16);
        EXPECT_NEAR(spacer->height, std::min(128.0f, 16.0f * float(frame)), 0.01f);
        EXPECT_LE(spacer->height, 128.0f);
        EXPECT_GE(spacer->height, previous);
        previous = spacer->height;
    }
    EXPECT_EQ(spacer->height, 128.0f) << "there after 0.128 s";
    step(16);
    EXPECT_EQ(spacer->height, 128.0f);
}

// A 10 ms step gives 10, and a -5 ms step leaves 10. A 2000 ms pause would give 2010, so it clamps
// to 128. Shrinking for 50 ms gives 128 - 50 = 78, and a target 0.005 away is taken with no step
// at all.
TEST_F(SpacerTest, ALongPauseJumpsToTheTargetAndABackwardsClockLeavesTheHeight) {
    spacer->move_to(128.0f);
    step(10);
    EXPECT_NEAR(spacer->height, 10.0f, 0.01f);
    step(-5);
    EXPECT_NEAR(spacer->height, 10.0f, 0.01f);
    step(2000);
    EXPECT_EQ(spacer->height, 128.0f);
    spacer->move_to(0.0f);
    step(50);
    EXPECT_NEAR(spacer->height, 78.0f, 0.01f) << "shrinks at the same speed";
    spacer->move_to(78.005f);
    EXPECT_EQ(spacer->height, 78.005f) << "a target within 0.01 is taken at once";
}

class DragTest : public ModMenuFixture {
protected:
    // Mods m0, m1, ... in that load order; `extra_json` as in write_mod.
    ModMenu* menu_with(size_t count, const std::string& extra_json = "") {
        for (size_t i = 0; i < count; i++) {
            write_mod("m" + std::to_string(i), extra_json);
        }
        // The scan runs first, then the order m0, m1, ... is set index by index instead of being
        // left to the scan.
        scan();
        std::vector<std::string> order;
        for (size_t i = 0; i < count; i++) {
            order.push_back("m" + std::to_string(i));
        }
        for (size_t i = 0; i < count; i++) {
            vantor::mods::set_mod_index("tamsel", order[i], i);
        }
        ModMenu* menu = open_menu();
        frame();
        return menu;
    }

    // The mod system's order for "tamsel", unlike listed_ids, which reads the menu's own list.
    std::vector<std::string> load_order() {
        std::vector<std::string> ids;
        for (const auto& mod : vantor::mods::get_all_mod_details("tamsel")) {
            ids.push_back(mod.mod_id);
        }
        return ids;
    }

    std::vector<std::string> entry_names(ModMenu* menu) {
        // shown_text reads the last frame's text, so a frame runs first to apply any queued names.
        frame();
        std::vector<std::string> names;
        for (ModEntryButton* entry : menu->get_entries()) {
            names.push_back(shown_text(entry->get_view()->get_name_label()));
        }
        return names;
    }

    // During a drag the tests expect exactly 1 highlighted gap, and after a drop 0.
    size_t highlighted_gaps(ModMenu* menu) {
        size_t count = 0;
        for (ModEntrySpacer* spacer : menu->get_spacers()) {
            count += spacer->is_highlighted() ? 1 : 0;
        }
        return count;
    }

    // Absolute page coordinates, which already take the list's scroll into account. mouse_move
    // truncates them to whole pixels.
    float center_x(Element* element) { return element->get_absolute_left() + element->get_client_width() / 2; }
    float center_y(Element* element) { return element->get_absolute_top() + element->get_client_height() / 2; }

    // Presses on the entry, moves past the drag threshold and back to where it started.
    void start_drag(ModEntryButton* entry) {
        // The press point is kept, so move_by and release_at measure offsets from it. dy 0 means
        // back on the pressed spot.
        start_x = center_x(entry);
        start_y = center_y(entry);
        mouse_move(start_x, start_y);
        mouse_button(true, start_x, start_y);
        // The 6 px move crosses the drag threshold. Moving back leaves the pointer where it was
        // pressed with the drag already running.
        mouse_move(start_x, start_y + 6);
        mouse_move(start_x, start_y);
    }
    // `dy` is an offset from the press point, not from the last move.
    void move_by(float dy) { mouse_move(start_x, start_y + dy); }
    void release_at(float dy) { mouse_button(false, start_x, start_y + dy); }

    float start_x = 0.0f;
    float start_y = 0.0f;
};

TEST_F(DragTest, ReleasingWhereItStartedKeepsThePlaceAndSelectsTheEntry) {
    // Entry 1 is hidden while dragged, and gap 1, the one just above it, is highlighted.
    ModMenu* menu = menu_with(3);
    start_drag(menu->get_entries()[1]);
    ASSERT_FALSE(displayed(menu->get_entries()[1])) << "the drag started";
    EXPECT_TRUE(displayed(menu->get_drag_preview()));
    EXPECT_TRUE(menu->get_spacers()[1]->is_highlighted());
    release_at(0);
    EXPECT_TRUE(displayed(menu->get_entries()[1]));
    EXPECT_FALSE(displayed(menu->get_drag_preview()));
    EXPECT_EQ(load_order(), (std::vector<std::string>{"m0", "m1", "m2"}));
    EXPECT_EQ(menu->get_selected_index(), 1);
    EXPECT_EQ(highlighted_gaps(menu), 0u);
    // Right after the drop, with no time stepped, the last gap's height is already 0.
    EXPECT_EQ(menu->get_spacers().back()->height, 0.0f);
}

TEST_F(DragTest, TheFirstDroppedBelowTheLastBecomesLastAndIsSaved) {
    ModMenu* menu = menu_with(3);
    // The distance between two entries' tops, which includes any spacing between them.
    const float step = menu->get_entries()[1]->get_absolute_top() - menu->get_entries()[0]->get_absolute_top();
    start_drag(menu->get_entries()[0]);
    // With 3 entries, 2.2 steps down from m0 lands past the last entry, giving target index 2.
    move_by(2.2f * step);
    EXPECT_EQ(menu->get_drag_target_index(), 2u);
    // There is one gap more than entries: gap i is above entry i, and gap 3 follows entry 2.
    EXPECT_TRUE(menu->get_spacers()[3]->is_highlighted()) << "the gap after the last entry";
    EXPECT_EQ(highlighted_gaps(menu), 1u);
    release_at(2.2f * step);
    EXPECT_EQ(load_order(), (std::vector<std::string>{"m1", "m2", "m0"}));
    EXPECT_EQ(entry_names(menu), (std::vector<std::string>{"m1 Name", "m2 Name", "m0 Name"}));
    EXPECT_EQ(menu->get_selected_index(), 2);
    // The mod system's saver writes the order after a quiet second.
    const fs::path list = data() / "mods.json";
    // Polls mods.json every 50 ms for up to 10 s until "m0" is present and "m2" comes before it. A
    // missing "m2" gives npos, which never compares lower. On timeout the last text read is
    // checked and printed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string text;
    while (std::chrono::steady_clock::now() < deadline) {
        text = read_text(list);
        if (text.find("\"m0\"") != std::string::npos && text.find("\"m2\"") < text.find("\"m0\"")) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_LT(text.find("\"m1\""), text.find("\"m0\"")) << text;
    EXPECT_LT(text.find("\"m2\""), text.find("\"m0\"")) << text;
}

TEST_F(DragTest, MovingBackAndForthKeepsOneHighlightedGap) {
    ModMenu* menu = menu_with(4);
    const float step = menu->get_entries()[1]->get_absolute_top() - menu->get_entries()[0]->get_absolute_top();
    start_drag(menu->get_entries()[1]);
    // Moving down, back to the start, above it, two down and back again. Each position must leave
    // exactly one gap highlighted, including positions past where the drag began.
    for (float dy : {step, 0.0f, -step, step * 2, step, 0.0f}) {
        move_by(dy);
        EXPECT_EQ(highlighted_gaps(menu), 1u) << dy;
    }
    EXPECT_EQ(menu->get_drag_target_index(), 1u);
    move_by(-step);
    // One step above entry 1 gives target 0. Gap 0 heads for a full entry height and gap 1 for 0,
    // then the drop puts m1 first.
    ASSERT_EQ(menu->get_drag_target_index(), 0u);
    // The gap left behind shrinks; the new one grows.
    EXPECT_EQ(menu->get_spacers()[0]->target_height, ModMenu::entry_height);
    EXPECT_EQ(menu->get_spacers()[1]->target_height, 0.0f);
    release_at(-step);
    EXPECT_EQ(load_order(), (std::vector<std::string>{"m1", "m0", "m2", "m3"}));
    EXPECT_EQ(menu->get_selected_index(), 0);
}

TEST_F(DragTest, AScrolledListDropsWhereThePointerIs) {
    ModMenu* menu = menu_with(12);
    ScrollContainer* list = menu->get_list();
    // Asks for the whole scroll height. The assertion only needs the list to have scrolled at all.
    list->get_base()->SetScrollTop(list->get_base()->GetScrollHeight());
    frame();
    ASSERT_GT(list->get_scroll_top(), 0.0f);
    const auto& entries = menu->get_entries();
    const float step = entries[1]->get_absolute_top() - entries[0]->get_absolute_top();
    // entries[10] is in view after the scroll. One step up from it gives target 9, so m10 and m9
    // trade places.
    start_drag(entries[10]);
    move_by(-step);
    EXPECT_EQ(menu->get_drag_target_index(), 9u);
    release_at(-step);
    std::vector<std::string> order = load_order();
    EXPECT_EQ(order[9], "m10");
    EXPECT_EQ(order[10], "m9");
}

TEST_F(DragTest, ASingleEntryAlwaysLandsFirst) {
    ModMenu* menu = menu_with(1);
    start_drag(menu->get_entries()[0]);
    // With a single entry, 300 px down still targets index 0 and the order is unchanged.
    move_by(300);
    EXPECT_EQ(menu->get_drag_target_index(), 0u);
    release_at(300);
    EXPECT_EQ(load_order(), (std::vector<std::string>{"m0"}));
    EXPECT_EQ(menu->get_selected_index(), 0);
}

} // namespace mod_list_drag_test

namespace mod_list_drag_test {

TEST_F(DragTest, AClickSelectsTheEntry) {
    ModMenu* menu = menu_with(3);
    ModEntryButton* entry = menu->get_entries()[2];
    // Press and release on one spot with no move in between: no drag starts, entry 2 is selected,
    // and the details panel shows m2 after a frame.
    mouse_move(center_x(entry), center_y(entry));
    mouse_button(true, center_x(entry), center_y(entry));
    mouse_button(false, center_x(entry), center_y(entry));
    EXPECT_EQ(menu->get_selected_index(), 2);
    frame();
    EXPECT_EQ(shown_text(menu->get_details_panel()->get_title_label()), "m2 Name");
}

// A press on an entry that the list's top edge cuts selects it and leaves the list where it
// is: moved, the entry would leave the pointer that may be starting a drag on it.
TEST_F(DragTest, APressOnAnEntryCutByTheListsEdgeKeepsTheListStill) {
    ModMenu* menu = menu_with(12);
    Rml::Element* box = menu->get_list()->get_base();
    ModEntryButton* entry = menu->get_entries()[5];
    // The top of the list's client area in page coordinates: the box's absolute top plus its top
    // border.
    const float box_top = box->GetAbsoluteTop() + box->GetClientTop();
    // Two thirds of the entry above the edge.
    box->SetScrollTop(box->GetScrollTop() + entry->get_absolute_top() - box_top +
                      entry->get_base()->GetOffsetHeight() * 2 / 3);
    frame();
    const float scroll = box->GetScrollTop();
    ASSERT_LT(entry->get_absolute_top(), box_top);
    const float x = center_x(entry);
    // 2 px below the edge, on the third of entry 5 still visible. The scroll must hold through
    // both the press and the release.
    const float y = box_top + 2;
    mouse_move(x, y);
    mouse_button(true, x, y);
    EXPECT_EQ(box->GetScrollTop(), scroll);
    mouse_button(false, x, y);
    EXPECT_EQ(box->GetScrollTop(), scroll);
    EXPECT_EQ(menu->get_selected_index(), 5);
}

} // namespace mod_list_drag_test

namespace mod_list_drag_test {

// Focus passing from entry to entry and on to the details panel: each entry reports the focus
// it gains, never the focus it loses.
TEST_F(DragTest, AnEntryReportsTheFocusItGainsAndNotTheFocusItLoses) {
    ModMenu* menu = menu_with(3);
    // Shared with the entries, which outlive the test's body.
    auto reported = std::make_shared<std::vector<uint32_t>>();
    // Focusing entry 0, then entry 2, then the switch reports 0 and 2 only. Entry 2 losing focus
    // to the switch reports nothing.
    in_menu([&] {
        for (ModEntryButton* entry : menu->get_entries()) {
            entry->pressed_callback = [reported](uint32_t index) { reported->push_back(index); };
        }
        menu->get_entries()[0]->focus();
        menu->get_entries()[2]->focus();
        menu->get_details_panel()->get_enable_toggle()->focus();
        EXPECT_EQ(config::get_config_context_id().get_focused_element(),
                  menu->get_details_panel()->get_enable_toggle());
    });
    EXPECT_EQ(*reported, (std::vector<uint32_t>{0, 2}));
}

// After a drop the focus is on the entry that shows the moved mod, so keys go on from there:
// m0 dropped last, Up reaches the mod now above it.
TEST_F(DragTest, AfterADropTheFocusIsOnTheMovedModsEntry) {
    ModMenu* menu = menu_with(3);
    const float step = menu->get_entries()[1]->get_absolute_top() - menu->get_entries()[0]->get_absolute_top();
    start_drag(menu->get_entries()[0]);
    move_by(2.2f * step);
    release_at(2.2f * step);
    // The drop order is read from the menu's list, unlike load_order.
    ASSERT_EQ(listed_ids(menu), (std::vector<std::string>{"m1", "m2", "m0"}));
    in_menu([&] { EXPECT_EQ(config::get_config_context_id().get_focused_element(), menu->get_entries()[2]); });
    EXPECT_TRUE(menu->get_entries()[2]->get_view()->is_style_enabled("focus"));
    EXPECT_FALSE(menu->get_entries()[0]->get_view()->is_style_enabled("focus"));
    // The focus is on the last entry, m0, so Up selects index 1, which now holds m2.
    key(SDLK_UP, SDL_SCANCODE_UP);
    EXPECT_EQ(menu->get_selected_index(), 1);
    frame();
    EXPECT_EQ(shown_text(menu->get_details_panel()->get_title_label()), "m2 Name");
}

// A drop in place keeps the focus, and its look, on the dragged entry.
TEST_F(DragTest, ADropInPlaceKeepsTheFocusLook) {
    ModMenu* menu = menu_with(2);
    start_drag(menu->get_entries()[1]);
    release_at(0);
    in_menu([&] { EXPECT_EQ(config::get_config_context_id().get_focused_element(), menu->get_entries()[1]); });
    EXPECT_TRUE(menu->get_entries()[1]->get_view()->is_style_enabled("focus"));
}

// Two mods with options; one is dragged past the other and then the details panel's switch
// or "Configure" is clicked: it acts on the dragged mod, which the panel shows.
enum class Control { Switch, Configure };
// `name` becomes the gtest instance name, and `dragged` is the index of the entry the drag starts
// on.
struct DragThenPress {
    const char* name;
    size_t dragged;
    float steps; // pointer moved by this many entry heights
    Control control;
};

// Takes its helpers from DragTest and its case from the parameter.
class DragThenPressTest : public DragTest, public ::testing::WithParamInterface<DragThenPress> {};

TEST_P(DragThenPressTest, TheDetailsPanelActsOnTheModItShows) {
    const DragThenPress c = GetParam();
    // Both mods get one Bool option, "volume", added through extra_json with its leading comma.
    ModMenu* menu =
        menu_with(2, R"(, "config_schema": {"options": [{"id": "volume", "name": "Volume", "type": "Bool"}]})");
    const std::string moved = "m" + std::to_string(c.dragged);
    const std::string other = c.dragged == 0 ? "m1" : "m0";
    const float step = menu->get_entries()[1]->get_absolute_top() - menu->get_entries()[0]->get_absolute_top();
    start_drag(menu->get_entries()[c.dragged]);
    move_by(c.steps * step);
    release_at(c.steps * step);
    // With 2 mods, +1.2 steps moves m0 below m1 and -1.2 steps moves m1 above m0. Either way the
    // moved mod ends at the other index.
    ASSERT_EQ(listed_ids(menu)[c.dragged == 0 ? 1 : 0], moved) << "the drop moved the mod";
    ModDetailsPanel* panel = menu->get_details_panel();
    frame();
    ASSERT_EQ(shown_text(panel->get_title_label()), moved + " Name");

    Element* control = c.control == Control::Switch ? static_cast<Element*>(panel->get_enable_toggle())
                                                    : static_cast<Element*>(panel->get_configure_button());
    const float x = center_x(control);
    const float y = center_y(control);
    mouse_move(x, y);
    mouse_button(true, x, y);
    mouse_button(false, x, y);
    frame();
    EXPECT_EQ(shown_text(panel->get_title_label()), moved + " Name");
    if (c.control == Control::Switch) {
        // Mods start disabled, so only the moved mod may be enabled after the click.
        EXPECT_TRUE(vantor::mods::is_mod_enabled(moved));
        EXPECT_FALSE(vantor::mods::is_mod_enabled(other));
    } else {
        Modal* modal = get_mod_config_modal();
        ASSERT_TRUE(modal->get_is_open());
        // The modal header's second left child holds the mod name. The modal is closed with its
        // own context open, and after a frame a config file must exist for the moved mod only.
        EXPECT_EQ(shown_text(modal->header->left->get_children().at(1)), moved + " Name");
        modal->context.open();
        modal->close();
        modal->context.close();
        frame();
        EXPECT_TRUE(fs::exists(data() / "mod_config" / (moved + ".json")));
        EXPECT_FALSE(fs::exists(data() / "mod_config" / (other + ".json")));
    }
}

// Both drag directions are paired with both controls. The lambda names each instance from its
// `name`.
INSTANTIATE_TEST_SUITE_P(Drops, DragThenPressTest,
                         ::testing::Values(DragThenPress{"FirstBelowThenSwitch", 0, 1.2f, Control::Switch},
                                           DragThenPress{"SecondToTopThenConfigure", 1, -1.2f, Control::Configure},
                                           DragThenPress{"FirstBelowThenConfigure", 0, 1.2f, Control::Configure},
                                           DragThenPress{"SecondToTopThenSwitch", 1, -1.2f, Control::Switch}),
                         [](const ::testing::TestParamInfo<DragThenPress>& info) { return info.param.name; });

} // namespace mod_list_drag_test
