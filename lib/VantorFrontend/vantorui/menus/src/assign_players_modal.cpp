#include "vantorui/assign_players_modal.h"

#include <atomic>
#include <string>

#include <RmlUi/Core/Input.h>

#include "vantorui/input/input.h"
#include "vantorui/ui_start.h"

namespace vantorui {

namespace {

std::atomic<AssignPlayersModal*> g_assign_players_modal{nullptr};
std::atomic<uint32_t> g_assign_players_context{ContextId::null().slot_id};

constexpr uint64_t kCardsPerRow = 4;
// From this many players on, the cards scroll between two borders.
constexpr uint64_t kScrollingCardCount = 13;

Container* assign_players_footer_group(ContextId context, Element* footer, JustifyContent justify) {
    Container* group = context.create_element<Container>(footer, FlexDirection::Row, justify);
    group->set_align_items(AlignItems::Center);
    group->set_width_auto();
    group->set_height_auto();
    group->set_flex_basis_auto();
    group->set_gap(12);
    return group;
}

} // namespace

void AssignPlayersModal::init() {
    ContextId context = create_context();
    context.open();
    context.create_element<AssignPlayersModal>(context.get_root_element());
    context.close();
    g_assign_players_context.store(context.slot_id);
}

AssignPlayersModal* AssignPlayersModal::get() {
    return g_assign_players_modal.load();
}

ContextId AssignPlayersModal::get_context() {
    return ContextId{g_assign_players_context.load()};
}

void AssignPlayersModal::open() {
    AssignPlayersModal* modal = g_assign_players_modal.load();
    ContextId context = get_context();
    if (modal == nullptr || context == ContextId::null()) {
        return;
    }
    ContextId previous = try_close_current_context();
    if (!is_context_shown(context)) {
        show_context(context);
    }
    context.open();
    modal->is_open.store(true);
    modal->claims_seen = vantorinput::get_player_table(true).count;
    modal->set_display(Display::Block);
    modal->rebuild_cards();
    modal->update_buttons();
    modal->queue_update();
    context.close();
    if (previous != ContextId::null()) {
        previous.open();
    }
}

void AssignPlayersModal::close() {
    AssignPlayersModal* modal = g_assign_players_modal.load();
    ContextId context = get_context();
    if (modal == nullptr || context == ContextId::null()) {
        return;
    }
    // The input layer calls this when an assignment completes. The modal's own handlers
    // complete it ("Keep players", "Confirm", the back and close keys), so this runs on the
    // UI thread with the modal's context open: the calling thread's open context is put
    // aside for the display change and opened again after.
    ContextId previous = try_close_current_context();
    if (is_context_shown(context)) {
        context.open();
        modal->set_display(Display::None);
        context.close();
        hide_context(context);
    }
    modal->is_open.store(false);
    if (previous != ContextId::null()) {
        previous.open();
    }
}

AssignPlayersModal::AssignPlayersModal(ResourceId id, Document* parent)
    : Element(id, parent, events(EventType::Navigate, EventType::MenuAction), "div", false) {
    g_assign_players_modal.store(this);
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Column);
    set_background_color(ThemeColor::Transparent);
    set_display(Display::None);
    set_as_navigation_container(NavigationType::Free);
    debug_name = "AssignPlayersModal";

    ContextId context = get_current_context();
    Element* overlay = context.create_element<Element>(this, 0, "div", false);
    overlay->set_background_color(ThemeColor::BGOverlay);
    overlay->set_position(Position::Absolute);
    overlay->set_inset(0);

    Element* centering = context.create_element<Element>(this, 0, "div", false);
    centering->set_display(Display::Flex);
    centering->set_position(Position::Absolute);
    centering->set_inset(0);
    centering->set_align_items(AlignItems::Center);
    centering->set_justify_content(JustifyContent::Center);

    Element* window = context.create_element<Element>(centering, 0, "div", false);
    window->set_display(Display::Flex);
    window->set_position(Position::Relative);
    window->set_flex(1, 1, 100, Unit::Percent);
    window->set_flex_direction(FlexDirection::Column);
    window->set_width(100, Unit::Percent);
    window->set_gap(20);
    window->set_max_width(700);
    window->set_height_auto();
    window->set_margin_auto();
    window->set_border_width(theme::border_width);
    window->set_border_radius(theme::border_radius_lg);
    window->set_border_color(ThemeColor::Border);
    // Opaque: the controls page lies right under the window, and its labels must not show through.
    window->set_background_color(ThemeColor::ModalOverlay, 255);

    focus_catcher = context.create_element<Element>(window, 0, "button", false);
    focus_catcher->set_position(Position::Absolute);
    focus_catcher->set_width(0);
    focus_catcher->set_height(0);
    focus_catcher->set_opacity(0);
    focus_catcher->enable_focus();

    Element* header = context.create_element<Element>(window, 0, "div", false);
    header->set_display(Display::Block);
    header->set_width(100, Unit::Percent);
    header->set_height_auto();
    header->set_padding_top(16);
    header->set_padding_left(20);
    header->set_padding_right(20);
    context.create_element<Label>(header, "Assign Players", ThemeTypography(2));

    cards_container = context.create_element<Element>(window, 0, "div", false);
    cards_container->set_width(100, Unit::Percent);
    cards_container->set_padding_left(20);
    cards_container->set_padding_right(20);
    cards_container->set_padding_top(0);
    cards_container->set_padding_bottom(0);

    Element* footer = context.create_element<Element>(window, 0, "div", false);
    footer->set_display(Display::Flex);
    footer->set_position(Position::Relative);
    footer->set_flex_direction(FlexDirection::Row);
    footer->set_as_navigation_container(NavigationType::Horizontal);
    footer->set_align_items(AlignItems::Center);
    footer->set_justify_content(JustifyContent::SpaceBetween);
    footer->set_width(100, Unit::Percent);
    footer->set_height_auto();
    footer->set_padding_top(0);
    footer->set_padding_bottom(20);
    footer->set_padding_left(20);
    footer->set_padding_right(20);

    Container* start = assign_players_footer_group(context, footer, JustifyContent::FlexStart);
    keep_players_button = context.create_element<Button>(start, "Keep players", ButtonStyle::Tertiary, 72);
    keep_players_button->add_pressed_callback([] { vantorinput::finish_player_assignment(); });
    keep_players_button->set_debug_name("KeepPlayersButton");
    keep_players_button->set_enabled(false);

    Container* end = assign_players_footer_group(context, footer, JustifyContent::FlexEnd);
    retry_button = context.create_element<Button>(end, "Retry", ButtonStyle::Warning, 72);
    retry_button->set_debug_name("RetryPlayerAssignmentButton");
    retry_button->set_enabled(false);
    retry_button->add_pressed_callback([this] { retry(); });
    confirm_button = context.create_element<Button>(end, "Confirm", ButtonStyle::Primary, 72);
    confirm_button->set_debug_name("ConfirmPlayerAssignmentButton");
    confirm_button->set_enabled(false);
    confirm_button->add_pressed_callback([] { vantorinput::save_player_assignment(); });
}

AssignPlayersModal::~AssignPlayersModal() {
    AssignPlayersModal* self = this;
    if (g_assign_players_modal.compare_exchange_strong(self, nullptr)) {
        g_assign_players_context.store(ContextId::null().slot_id);
    }
}

void AssignPlayersModal::rebuild_cards() {
    cards_container->clear_children();
    cards.clear();
    const uint64_t count = vantorinput::get_player_card_count();
    const bool scrolling = count >= kScrollingCardCount;
    if (scrolling) {
        cards_container->set_overflow_y(Overflow::Auto);
        cards_container->set_max_height(528);
        cards_container->set_padding_top(20);
        cards_container->set_padding_bottom(20);
        cards_container->set_border_top_width(theme::border_width);
        cards_container->set_border_bottom_width(theme::border_width);
        cards_container->set_border_color(ThemeColor::Border);
    } else {
        cards_container->set_max_height(1080);
        cards_container->set_overflow_y(Overflow::Auto);
        cards_container->set_padding_top(0);
        cards_container->set_padding_bottom(0);
        cards_container->set_border_top_width(0);
        cards_container->set_border_bottom_width(0);
        cards_container->set_border_color(ThemeColor::Transparent);
    }

    ContextId context = get_current_context();
    Element* row = nullptr;
    for (uint64_t i = 0; i < count; i++) {
        if (i % kCardsPerRow == 0) {
            row = context.create_element<Element>(cards_container, 0, "div", false);
            row->set_display(Display::Flex);
            row->set_flex_direction(FlexDirection::Row);
            row->set_justify_content(JustifyContent::SpaceBetween);
            row->set_align_items(AlignItems::Center);
            row->set_width(100, Unit::Percent);
            row->set_gap(12);
            row->set_as_navigation_container(NavigationType::Horizontal);
            row->set_debug_name("PlayerCardRowWrapper" + std::to_string(i / kCardsPerRow));
        }
        PlayerCard* card = context.create_element<PlayerCard>(row, int32_t(i), true);
        if (scrolling) {
            card->set_margin_top(-20);
            card->set_padding_top(20);
            card->set_padding_bottom(20);
        } else if (i + kCardsPerRow < count) {
            card->set_padding_bottom(20);
        }
        cards.push_back(card);
    }
    if (count > kCardsPerRow && count % kCardsPerRow != 0) {
        for (uint64_t i = count % kCardsPerRow; i < kCardsPerRow; i++) {
            context.create_element<Element>(row, 0, "div", false)->set_width(128);
        }
    }
}

void AssignPlayersModal::update_buttons() {
    footer_assigning = vantorinput::is_assigning_players();
    if (footer_assigning) {
        keep_players_button->set_display(Display::None);
        keep_players_button->set_enabled(false);
        retry_button->set_enabled(false);
        retry_button->set_text("Retry");
        confirm_button->set_display(Display::Flex);
        return;
    }
    keep_players_button->set_display(Display::Flex);
    retry_button->set_enabled(true);
    retry_button->set_text("Reassign");
    const bool keep = vantorinput::has_required_players();
    keep_players_button->set_enabled(keep);
    (keep ? keep_players_button : retry_button)->focus();
    confirm_button->set_display(Display::None);
}

void AssignPlayersModal::set_focus_catcher(bool active) {
    if (active) {
        if (!focus_catcher->is_enabled()) {
            focus_catcher->set_enabled(true);
            focus_catcher->set_focusable(true);
        }
        focus_catcher->focus();
        return;
    }
    if (focus_catcher->is_enabled() && get_current_context().get_focused_element() != focus_catcher) {
        focus_catcher->set_enabled(false);
        focus_catcher->set_focusable(false);
    }
}

void AssignPlayersModal::retry() {
    focus_catcher->set_enabled(true);
    focus_catcher->set_focusable(true);
    focus_catcher->focus();
    vantorinput::start_player_assignment();
    claims_seen = 0;
    update_buttons();
}

bool AssignPlayersModal::handle_navigation_key(Rml::Event& event) {
    // Every key for the box passes here on its way up from the focused element, before the
    // document moves the focus and before Enter presses the element. The box first catches
    // up with the assignment, so that keys taken in the same frame as a claim act as a frame
    // between them would have: they find "Confirm" and "Retry" enabled, and the arrows move
    // on from wherever the focus now is.
    if (!is_open.load()) {
        return false;
    }
    ContextId context = get_current_context();
    const Element* aimed = context.get_focused_element();
    const ResourceId aimed_id = aimed != nullptr ? aimed->get_resource_id() : ResourceId::null();
    follow_assignment();
    // Enter was aimed at an element that the focus has since left (the catcher that the
    // claim released, a pill that went with its player): it presses the focused control.
    const int key = event.GetParameter<int>("key_identifier", 0);
    Element* focused = context.get_focused_element();
    if ((key != Rml::Input::KI_RETURN && key != Rml::Input::KI_NUMPADENTER) || !box_holds_focus() ||
        focused->get_resource_id() == aimed_id) {
        return false;
    }
    event.StopPropagation();
    focused->handle_event(Event::click_event(0, 0));
    return true;
}

bool AssignPlayersModal::box_holds_focus() {
    ContextId context = get_current_context();
    Element* focused = context.get_focused_element();
    return focused != nullptr && focused != context.get_root_element();
}

void AssignPlayersModal::follow_assignment() {
    const bool had_focus = box_holds_focus();
    const uint64_t claimed = vantorinput::get_player_table(true).count;
    const bool new_claim = claimed > claims_seen;
    claims_seen = claimed;
    const uint64_t count = vantorinput::get_player_card_count();
    if (cards.empty() || cards.size() != count) {
        rebuild_cards();
    }
    for (size_t i = 0; i < cards.size() && i < count; i++) {
        cards[i]->update();
    }
    bool catcher_needed = false;
    if (vantorinput::is_assigning_players()) {
        const bool ready = vantorinput::has_required_pending_players();
        catcher_needed = !ready;
        confirm_button->set_enabled(ready);
        retry_button->set_enabled(ready);
    } else if (footer_assigning) {
        // Escape ends an assignment in the input layer without closing the modal: the
        // footer turns to reviewing, or its disabled buttons would leave no way out.
        update_buttons();
    }
    if (catcher_needed) {
        set_focus_catcher(true);
        return;
    }
    // The focus goes to a control in sight, from which the next key acts, when the focused
    // element went with the cards (a pill leaves its card once that player is claimed, by
    // the pill itself or by another device; all cards go when their count changes), when it
    // is still on the catcher that the claim of the last required player released, and when
    // a claim finds nothing of the box focused (the mouse took the focus away).
    Element* focused = get_current_context().get_focused_element();
    if (focused == focus_catcher || (!box_holds_focus() && (had_focus || new_claim))) {
        focus_next_control();
    }
    set_focus_catcher(false);
}

void AssignPlayersModal::focus_next_control() {
    for (PlayerCard* card : cards) {
        if (PillButton* pill = card->get_multiplayer_pill()) {
            pill->focus();
            return;
        }
    }
    if (vantorinput::is_assigning_players()) {
        confirm_button->focus();
    } else {
        (keep_players_button->is_enabled() ? keep_players_button : retry_button)->focus();
    }
}

void AssignPlayersModal::process_event(const Event& event) {
    if (!is_open.load()) {
        return;
    }
    switch (event.type) {
    case EventType::MenuAction: {
        if (vantorinput::can_assign_more_players()) {
            return;
        }
        switch (std::get<EventMenuAction>(event.variant).action) {
        case MenuAction::Back:
            if (get_current_context().get_focused_element() == keep_players_button) {
                vantorinput::finish_player_assignment();
            } else {
                keep_players_button->focus();
            }
            break;
        case MenuAction::Toggle:
            // The close key leaves the review keeping the committed players. During an
            // assignment it does not close the box: Escape on the keyboard ends the
            // assignment in the input layer (and does not reach the UI), and a controller's
            // menu button is one more press for the assignment.
            if (!vantorinput::is_assigning_players()) {
                vantorinput::finish_player_assignment();
            }
            break;
        default: break;
        }
        break;
    }
    case EventType::Update:
        follow_assignment();
        queue_update();
        break;
    default: break;
    }
}

} // namespace vantorui
