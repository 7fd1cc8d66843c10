/*
 * Builds one player's card in the player menus and keeps it in step with the input module's player
 * state. The constructor lays out a column sized from kFullCard or kAssignmentCard. It holds a
 * bordered frame with a device icon. The full card adds a "Player N" heading, a profile Select and
 * an Edit Profile button, while the smaller assignment card gets a corner tag and no profile
 * controls. update() re-reads the player tables each time it runs: it picks the icon through
 * update_icon, then sets the frame colour, the icon scale, the spinner rotation and the
 * add-keyboard pill. Profile picks and edit presses go out through on_profile_change and
 * on_edit_profile, and process_event turns the refocus flags into focus moves on an Update and
 * scrolls the card on keyboard focus.
 */
#include "vantorui/player_card.h"

#include <charconv>
#include <chrono>
#include <string>
#include <vector>

#include "vantorui/input/input.h"
#include "vantorui/program_config.h"
#include "vantorui/ui_runtime.h"

namespace vantorui {

using vantorinput::InputDevice;

namespace {

// Sizes in pixels: card is the column's width, frame the side of the square frame, icon the side
// of the square icon; the assignment card uses half of each full-card size.
struct PlayerCardSizes {
    float card;
    float frame;
    float icon;
};
constexpr PlayerCardSizes kFullCard{256, 256, 128};
constexpr PlayerCardSizes kAssignmentCard{128, 128, 64};

// Gives the asset path for an icon state, resolved later through get_asset_path; None yields
// nullptr, which update_icon never passes because it hides the icon for None instead.
const char* card_icon_source(PlayerCardIcon state) {
    switch (state) {
    case PlayerCardIcon::Keyboard: return "icons/Keyboard.svg";
    case PlayerCardIcon::Controller: return "icons/Cont.svg";
    case PlayerCardIcon::Waiting: return "icons/RecordBorder.svg";
    case PlayerCardIcon::Spinner: return "icons/RecordSpinner.svg";
    case PlayerCardIcon::None: break;
    }
    return nullptr;
}

// duration_cast truncates toward zero, so 1,999,999 ns gives 1 ms.
int64_t card_whole_ms(std::chrono::nanoseconds time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time).count();
}

// Milliseconds since the player's pending slot was claimed or renewed; 0 without a slot.
// The slot's time stamp is taken on the runtime clock, which is also the UI's clock.
int64_t pending_slot_age_ms(int32_t player) {
    const vantorinput::PlayerTable& pending = vantorinput::get_player_table(true);
    // An index outside kMaxPlayers or past the pending table's count gives age 0, which
    // claimed_pop treats as no pop.
    if (player < 0 || player >= vantorinput::kMaxPlayers || uint64_t(player) >= pending.count) {
        return 0;
    }
    const int64_t now = ui_time_since_start().count();
    const int64_t stamp = int64_t(pending.slots[player].time);
    // A stamp at or after now gives 0 instead of a negative age; with now at 1,300,000,000 ns and
    // the stamp at 1,200,000,000 ns the age is 100 ms.
    return now > stamp ? card_whole_ms(std::chrono::nanoseconds(now - stamp)) : 0;
}

void add_profile_option(std::vector<SelectOption>& options, int profile) {
    // The option's value is the profile index as decimal text, which profile_chosen parses back;
    // the label is the profile's name.
    options.push_back({vantorinput::get_input_profile_name(profile), std::to_string(profile), 2});
}

} // namespace

// Half a turn per second with no wrap: 1000 ms gives 180 degrees, 3000 ms gives 540.
float PlayerCard::spinner_rotation(int64_t ms) {
    return float(ms) * 0.001f * 360.0f * 0.5f;
}

PlayerCard::Pop PlayerCard::claimed_pop(int64_t age_ms) {
    const float age = float(age_ms) / 1000.0f;
    if (age > 0.0f && age < 0.25f) {
        const float g = 1.0f - 4.0f * age;
        return {1.0f + 0.15f * g, int(200.0f + g * 55.0f)};
    }
    return {1.0f, 200};
}

// The base element is created with Focus events requested, which process_event handles; every
// child below is made in the context current at construction.
PlayerCard::PlayerCard(ResourceId id, Element* parent, int32_t player, bool assignment_card)
    : Element(id, parent, events(EventType::Focus), "div", false), player(player), assignment_card(assignment_card) {
    const PlayerCardSizes& sizes = assignment_card ? kAssignmentCard : kFullCard;
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Column);
    set_align_items(AlignItems::FlexStart);
    set_justify_content(JustifyContent::FlexStart);
    set_width(sizes.card);
    set_height_auto();
    set_gap(8);

    ContextId context = get_current_context();
    if (!assignment_card) {
        // Only the full card navigates as a grid row and carries 64 px padding above and below;
        // show_notice places its label inside that bottom padding.
        set_as_navigation_container(NavigationType::GridRow);
        set_padding_top(64);
        set_padding_bottom(64);
        context.create_element<Label>(this, "Player " + std::to_string(player + 1), LabelStyle::Normal);
    }

    frame = context.create_element<Element>(this, 0, "div", false);
    frame->set_display(Display::Flex);
    // Relative positioning lets the assignment card's corner tag and the add-keyboard pill sit
    // absolutely inside the frame.
    frame->set_position(Position::Relative);
    frame->set_flex_direction(FlexDirection::Column);
    frame->set_align_items(AlignItems::Center);
    frame->set_justify_content(JustifyContent::Center);
    frame->set_width(sizes.frame);
    frame->set_height(sizes.frame);
    frame->set_border_color(ThemeColor::BorderSoft);
    frame->set_border_width(theme::border_width);
    frame->set_border_radius(theme::border_radius_sm);
    frame->set_background_color(ThemeColor::Transparent);

    if (assignment_card) {
        // The assignment card names its player with a short tag such as "P1" in the frame's
        // top-left corner in place of the heading.
        Label* corner = context.create_element<Label>(frame, "P" + std::to_string(player + 1), LabelStyle::Small);
        corner->set_position(Position::Absolute);
        corner->set_top(8);
        corner->set_left(8);
        corner->set_color(ThemeColor::TextDim);
    }

    // The icon starts hidden with a placeholder source; update_icon sets the real source and shows
    // it once a state other than None is chosen.
    icon = context.create_element<Svg>(frame, "icons/RecordBorder.svg");
    icon->set_width(sizes.icon);
    icon->set_height(sizes.icon);
    icon->set_image_color(ThemeColor::TextDim);
    icon->set_display(Display::None);

    // An assignment card ends here, before update_icon, so its icon stays hidden until the first
    // update(); its profile controls are not made, and process_event checks both for nullptr
    // before focusing them.
    if (assignment_card) {
        return;
    }
    update_icon();
    Label* profile_label = context.create_element<Label>(this, "Profile", LabelStyle::Normal);
    profile_label->set_margin_top(8);

    // A player without a device is offered the keyboard profiles.
    const InputDevice device = vantorinput::get_player_device_type(uint32_t(player), false);
    // Every device other than a controller, including none, gets the keyboard profile list.
    const InputDevice kind = device == InputDevice::Controller ? InputDevice::Controller : InputDevice::Keyboard;
    std::vector<SelectOption> options;
    int own_profile = -1;
    // The player's own profile is found one of three ways: a controller's comes from its slot and
    // stays -1 without a slot or controller, a keyboard player's is created if needed, and a
    // player with no device only looks up an existing one.
    if (kind == InputDevice::Controller) {
        const vantorinput::PlayerSlot* slot = vantorinput::get_player_slot(player, false);
        if (slot != nullptr && slot->controller != nullptr) {
            own_profile = vantorinput::get_controller_profile(slot->controller);
        }
    } else if (device == InputDevice::Keyboard) {
        own_profile = vantorinput::get_or_create_player_keyboard_profile(player);
    } else {
        // A player's own keyboard profile is made when the keyboard is assigned to it: what
        // it starts with depends on the keyboard players before it.
        own_profile = vantorinput::find_player_keyboard_profile(player);
    }
    // Option order: the player's own profile when there is one, then the single-player default for
    // the device kind, then every custom profile of that kind.
    if (own_profile >= 0) {
        add_profile_option(options, own_profile);
    }
    add_profile_option(options, kind == InputDevice::Controller ? vantorinput::get_sp_controller_profile()
                                                                : vantorinput::get_sp_keyboard_profile());
    for (int profile : vantorinput::get_custom_profiles(kind)) {
        add_profile_option(options, profile);
    }

    // Both profile controls are disabled unless the player is already assigned in the non-pending
    // table, and the Select starts on the player's current profile for that kind.
    const bool assigned = vantorinput::is_player_assigned(uint32_t(player), false);
    profile_select = context.create_element<Select>(this, std::move(options),
                                                    std::to_string(vantorinput::get_player_profile(player, kind)));
    profile_select->set_width(100, Unit::Percent);
    profile_select->set_enabled(assigned);
    // The Select's option index is ignored; only the option's value text reaches profile_chosen.
    profile_select->add_change_callback([this](const SelectOption& option, int) { profile_chosen(option); });

    edit_profile_button = context.create_element<Button>(this, "Edit Profile", ButtonStyle::Secondary, 48);
    edit_profile_button->set_width(100, Unit::Percent);
    edit_profile_button->set_enabled(assigned);
    edit_profile_button->add_pressed_callback([this] {
        // on_edit_profile is read at press time, so it can be set after construction; with none
        // set a press does nothing.
        if (on_edit_profile) {
            on_edit_profile(this->player);
        }
    });
}

void PlayerCard::profile_chosen(const SelectOption& option) {
    // The values are the profile indexes this card wrote; anything else changes nothing.
    int32_t profile = 0;
    const char* begin = option.value.data();
    const char* end = begin + option.value.size();
    const auto [next, error] = std::from_chars(begin, end, profile);
    // The whole value must parse: "12" gives 12, "12a" fails because next stops before end, and an
    // empty value is turned away explicitly.
    if (error != std::errc() || next != end || option.value.empty()) {
        return;
    }
    if (on_profile_change) {
        on_profile_change(player, profile);
    }
}

void PlayerCard::show_notice(const std::string& text) {
    // Does nothing on an assignment card, or when asked to clear a notice that was never made; the
    // label is created on the first non-empty text and afterwards only retexted, so an empty text
    // hides it instead of removing it.
    if (assignment_card || (notice == nullptr && text.empty())) {
        return;
    }
    if (notice == nullptr) {
        // In the card's bottom padding, so that the card keeps its height and place in its line.
        set_position(Position::Relative);
        notice = get_current_context().create_element<Label>(this, text, LabelStyle::Small);
        notice->set_position(Position::Absolute);
        notice->set_left(0);
        notice->set_right(0);
        notice->set_bottom(8);
        notice->set_color(ThemeColor::Warning);
    } else {
        notice->set_text(text);
    }
    notice->set_display(text.empty() ? Display::None : Display::Block);
    notice_text = text;
}

void PlayerCard::update_icon() {
    // The pending table is read only by an assignment card while assignment is in progress; a full
    // card always reads the assigned players.
    const bool pending = assignment_card && vantorinput::is_assigning_players();
    PlayerCardIcon state = PlayerCardIcon::None;
    // Assigned players show their device; an unassigned assignment card shows the spinner if it is
    // next and the waiting ring otherwise; an unassigned full card hides its icon.
    if (vantorinput::is_player_assigned(uint32_t(player), pending)) {
        state = vantorinput::get_player_device_type(uint32_t(player), pending) == InputDevice::Controller
                    ? PlayerCardIcon::Controller
                    : PlayerCardIcon::Keyboard;
    } else if (assignment_card) {
        state = vantorinput::is_next_player_to_assign(player) ? PlayerCardIcon::Spinner : PlayerCardIcon::Waiting;
    }
    if (state == PlayerCardIcon::None) {
        icon->set_display(Display::None);
    } else {
        icon->set_display(Display::Block);
        // The source is reloaded only when the state changes; icon_state is also recorded as None,
        // so an icon that comes back after being hidden reloads its source.
        if (state != icon_state) {
            icon->set_src(get_asset_path(card_icon_source(state)).string());
        }
    }
    icon_state = state;
}

void PlayerCard::update() {
    update_icon();
    // Only the spinner turns, driven by the UI clock; every other state is set back to 0 degrees.
    icon->set_rotation(icon_state == PlayerCardIcon::Spinner ? spinner_rotation(card_whole_ms(ui_time_since_start()))
                                                             : 0.0f);

    const bool next = vantorinput::is_next_player_to_assign(player);
    if (next) {
        // The pill is added only while a keyboard is assigned; add_multiplayer_pill makes at most
        // one.
        if (vantorinput::is_keyboard_assigned()) {
            add_multiplayer_pill();
        }
        // Scrolling happens on the update where the card becomes next, not on every update while
        // it stays next.
        if (!was_next) {
            scroll_into_view(true);
        }
    } else if (multiplayer_pill != nullptr) {
        frame->remove_child(multiplayer_pill->get_resource_id(), true);
        multiplayer_pill = nullptr;
    }
    was_next = next;

    const bool pending = assignment_card && vantorinput::is_assigning_players();
    // Colours by state: an assigned card pops after its claim, the next card is enlarged to 1.1
    // and tinted, and any other returns to scale 1, a clear background and a dim icon.
    if (vantorinput::is_player_assigned(uint32_t(player), pending)) {
        frame->set_background_color(ThemeColor::PrimaryA20);
        const Pop pop = claimed_pop(pending_slot_age_ms(player));
        icon->set_scale_2D(pop.scale, pop.scale);
        icon->set_image_color(ThemeColor::Text, pop.alpha);
    } else if (next) {
        icon->set_scale_2D(1.1f, 1.1f);
        frame->set_background_color(ThemeColor::PrimaryL, 51);
        icon->set_image_color(ThemeColor::PrimaryL);
    } else {
        icon->set_scale_2D(1.0f, 1.0f);
        frame->set_background_color(ThemeColor::Transparent);
        icon->set_image_color(ThemeColor::TextDim);
    }
}

void PlayerCard::add_multiplayer_pill() {
    // Keeps a single pill; pressing it asks the input module for one more keyboard player, and it
    // sits 4 px from the frame's bottom-right corner.
    if (multiplayer_pill != nullptr) {
        return;
    }
    multiplayer_pill = get_current_context().create_element<PillButton>(frame, "", "icons/PlusKeyboard.svg",
                                                                        ButtonStyle::Tertiary, uint32_t(32));
    multiplayer_pill->add_pressed_callback([] { vantorinput::assign_keyboard_player(); });
    multiplayer_pill->set_position(Position::Absolute);
    multiplayer_pill->set_right(4);
    multiplayer_pill->set_bottom(4);
    multiplayer_pill->set_debug_name("AddMultiplayerPill");
}

void PlayerCard::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Update:
        // Each refocus flag is one-shot. instant_scroll makes the Focus event caused by focus()
        // scroll without animation; if both flags are set, the Select is focused last and keeps
        // focus.
        if (refocus_edit_profile) {
            refocus_edit_profile = false;
            if (edit_profile_button != nullptr) {
                instant_scroll = true;
                edit_profile_button->focus();
            }
        }
        if (refocus_profile_select) {
            refocus_profile_select = false;
            if (profile_select != nullptr) {
                instant_scroll = true;
                profile_select->focus();
            }
        }
        break;
    case EventType::Focus: {
        // A card that a pointer press focuses stays under the pointer.
        const EventFocus focus = std::get<EventFocus>(event.variant);
        // Only a full card scrolls, and only on gaining focus; instant_scroll is cleared after
        // every Focus event so it covers one scroll.
        if (!assignment_card && focus.active && !focus.by_pointer) {
            scroll_into_view(!instant_scroll);
        }
        instant_scroll = false;
        break;
    }
    default: break;
    }
}

} // namespace vantorui
