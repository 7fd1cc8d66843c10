#pragma once
// The window in which players are tied to controllers and the keyboard: one assignment
// card per player in rows of four, following the input layer's pending assignment live,
// and a footer with "Keep players", "Retry" / "Reassign" and "Confirm". It lives in a UI
// context of its own, built hidden with the UI's other menus and shown over the
// configuration modal by the controls page. While more players can be claimed every key
// and button goes to the assignment, and an invisible element holds the focus.
#include <atomic>
#include <string_view>
#include <vector>

#include "vantorui/document.h"
#include "vantorui/player_card.h"

namespace vantorui {

class AssignPlayersModal : public Element {
public:
    // Builds the modal in a new context (once, at UI start); none of it shown.
    static void init();
    // Shows the modal over the other contexts with freshly built cards. Any thread; the
    // caller's open context is closed meanwhile and reopened after. Nothing before `init`.
    static void open();
    // Hides it: the input layer's completion of an assignment, which runs on the UI thread
    // in the modal's own handlers. Any thread; the caller's open context is closed meanwhile
    // and reopened after. Nothing before `init`.
    static void close();
    // The modal, null before `init` and after the UI's shutdown.
    static AssignPlayersModal* get();
    static ContextId get_context();

    AssignPlayersModal(ResourceId id, Document* parent);
    ~AssignPlayersModal() override;
    bool handle_navigation_key(Rml::Event& event) override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "AssignPlayersModal"; }

    void rebuild_cards();
    void update_buttons();
    void set_focus_catcher(bool active);

    bool get_is_open() const { return is_open.load(); }
    Element* get_cards_container() const { return cards_container; }
    Element* get_focus_catcher() const { return focus_catcher; }
    const std::vector<PlayerCard*>& get_cards() const { return cards; }
    Button* get_keep_players_button() const { return keep_players_button; }
    Button* get_retry_button() const { return retry_button; }
    Button* get_confirm_button() const { return confirm_button; }

private:
    void retry();
    // Cards, footer and focus as the assignment now stands (every Update, and before each key).
    void follow_assignment();
    // Some element of the box, not the document, has the focus.
    bool box_holds_focus();
    // Focuses the pill of the next player, else "Confirm" (in the review "Keep players",
    // else "Reassign").
    void focus_next_control();

    std::atomic<bool> is_open{false};
    // The footer shows a running assignment (set by update_buttons).
    bool footer_assigning = false;
    // Players claimed in the pending assignment when the box last followed it.
    uint64_t claims_seen = 0;
    Element* cards_container = nullptr;
    Element* focus_catcher = nullptr;
    std::vector<PlayerCard*> cards;
    Button* keep_players_button = nullptr;
    Button* retry_button = nullptr;
    Button* confirm_button = nullptr;
};

} // namespace vantorui
