#pragma once
// One player of the multiplayer set-up as a square frame with an icon telling how the
// player is connected. The full card (controls page) adds the heading "Player N", the
// player's profile in a drop-down and "Edit Profile"; the assignment card (assign-players
// modal) is smaller, shows "PN" in its corner and follows the pending assignment in every
// frame: a turning spinner on the next card, a short pop when a player is claimed, and on
// the next card a pill that adds a further keyboard player.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "vantorui/select.h"
#include "vantorui/widgets.h"

namespace vantorui {

enum class PlayerCardIcon : int32_t { None = 0, Keyboard = 1, Controller = 2, Waiting = 3, Spinner = 4 };

class PlayerCard : public Element {
public:
    PlayerCard(ResourceId id, Element* parent, int32_t player, bool assignment_card);
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "PlayerCard"; }

    // The icon for the player's slot: the pending table while an assignment card follows a
    // running assignment, the committed one otherwise.
    void update_icon();
    // The per-frame refresh of an assignment card (icon, spinner, pill, highlight).
    void update();
    void add_multiplayer_pill();
    // The profile drop-down's change: its value is a profile index in decimal; a value that
    // does not parse as one changes nothing.
    void profile_chosen(const SelectOption& option);

    // Set by the controls page after construction.
    std::function<void(int32_t player, int32_t profile)> on_profile_change;
    std::function<void(int32_t player)> on_edit_profile;
    // The next Update focuses "Edit Profile" without a scroll animation.
    bool refocus_edit_profile = false;
    // The next Update focuses the profile drop-down without a scroll animation.
    bool refocus_profile_select = false;
    // A line under the card's controls telling why its player's last choice was not made;
    // empty text hides it.
    void show_notice(const std::string& text);
    const std::string& get_notice() const { return notice_text; }

    int32_t get_player() const { return player; }
    bool is_assignment_card() const { return assignment_card; }
    PlayerCardIcon get_icon_state() const { return icon_state; }
    Element* get_frame() const { return frame; }
    Svg* get_icon() const { return icon; }
    PillButton* get_multiplayer_pill() const { return multiplayer_pill; }
    Button* get_edit_profile_button() const { return edit_profile_button; }
    Select* get_profile_select() const { return profile_select; }

    // The spinner's angle in degrees at `ms` milliseconds since start: half a turn a second.
    static float spinner_rotation(int64_t ms);
    // A claimed player's pop at `age_ms` after the claim: icon scale and alpha.
    struct Pop {
        float scale;
        int alpha;
    };
    static Pop claimed_pop(int64_t age_ms);

private:
    Element* frame = nullptr;
    Svg* icon = nullptr;
    PillButton* multiplayer_pill = nullptr;
    Button* edit_profile_button = nullptr;
    Select* profile_select = nullptr;
    Label* notice = nullptr;
    std::string notice_text;
    int32_t player = 0;
    bool assignment_card = false;
    PlayerCardIcon icon_state = PlayerCardIcon::None;
    bool was_next = false;
    bool instant_scroll = false;
};

} // namespace vantorui
