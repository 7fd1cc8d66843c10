#pragma once
// Modal windows: each lives alone in a UI context of its own, covers the screen with a
// tinted overlay and a centred frame (a header row over a body), and lists its labelled
// menu actions with the player's bindings in a bar along the bottom edge. The tabbed
// modal puts a tab row in the header and builds the body from the active tab's page.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vantorui/config_page.h"
#include "vantorui/document.h"
#include "vantorui/tab_set.h"

namespace vantorui {

enum class ModalType : uint32_t { Default = 0 };

// Why a tab of a tabbed modal is left.
enum class TabCloseContext : uint32_t { TabSwitch = 0, ModalClose = 1 };

class Modal;

class ModalOverlay : public Element {
public:
    ModalOverlay(ResourceId id, Element* parent, Modal* modal);
    // A click beside the window changes nothing.
    void process_event(const Event&) override {}
    std::string_view get_type_name() override { return "ModalOverlay"; }

private:
    Modal* modal;
};

class Modal : public Element {
public:
    // A new modal in a new context (opened and closed here); hidden until `open`.
    static Modal* create_modal(ModalType type);

    Modal(ResourceId id, Document* parent, ContextId context, ModalType type);
    ~Modal() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Modal"; }
    virtual void open();
    // False when the modal refuses to close (it stays open and shown).
    virtual bool close();

    // Adds or replaces an action (the callback must be set); an empty label keeps the
    // action working without a prompt in the bar.
    void set_menu_action(MenuAction action, std::function<void()> callback, std::string label);
    void set_on_close_callback(std::function<void()> callback);
    // What the modal holds that only its close would write: the callback writes it as the
    // close would, leaving the modal open (the quit runs it, `save_open_modals`).
    void set_save_callback(std::function<void()> callback);
    // Writes what the modal holds, as its close would; with its context open.
    virtual void save_held();

    bool get_is_open() const { return is_open; }
    Element* get_prompt_bar() const { return prompt_bar; }
    ModalOverlay* get_overlay() const { return overlay; }
    Element* get_modal_frame() const { return modal_frame; }
    int32_t get_prompt_device() const { return prompt_device; }
    int32_t get_prompt_profile() const { return prompt_profile; }

    ConfigHeaderFooter* header = nullptr;
    Element* body = nullptr;
    ContextId context;

    // Redraws the prompt bar (the controls page after a menu input got a new binding).
    void refresh_prompts();

protected:

private:
    // The input device and profile whose bindings the prompts show now.
    std::pair<int32_t, int32_t> current_prompt_input() const;

    bool is_open = false;
    Element* modal_frame = nullptr;
    ModalOverlay* overlay = nullptr;
    Element* prompt_bar = nullptr;
    ModalType modal_type;
    std::function<void()> on_close;
    std::function<void()> on_save;
    std::unordered_map<MenuAction, std::pair<std::function<void()>, std::string>> menu_actions;
    int32_t prompt_device = 2;
    int32_t prompt_profile = -1;
};

struct TabContext {
    virtual ~TabContext() = default;
    std::string label;
    std::string id;
    std::function<void(ContextId, Element*)> create_page;
    std::function<bool(TabCloseContext)> can_close;
    std::function<void(TabCloseContext)> on_close;
};

class TabbedModal : public Modal {
public:
    static TabbedModal* create_modal(ModalType type);

    TabbedModal(ResourceId id, Document* parent, ContextId context, ModalType type);
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "TabbedModal"; }
    void open() override;
    bool close() override;
    // Runs the shown tab's close action (a tab that waits for confirmation writes nothing).
    void save_held() override;

    void add_tab(std::string label, std::string id, std::function<void(ContextId, Element*)> create_page,
                 std::function<bool(TabCloseContext)> can_close, std::function<void(TabCloseContext)> on_close);
    void open_tab(int32_t index);
    void open_tab(const std::string& id);
    // Switches to the tab without the current tab's close check: whatever the page left
    // holds unapplied stays with its configuration (its close action still runs). The
    // modal's close asks that tab too, as the switch would have.
    void open_tab_keeping_changes(const std::string& id);
    void set_tab_enabled(const std::string& id, bool enabled);
    void set_tab_visible(const std::string& id, bool visible);

    TabSet* get_tab_set() const { return tab_set; }
    int32_t get_active_tab() const { return active_tab; }
    int32_t get_displayed_tab() const { return displayed_tab; }

protected:
    void initialize_tab(TabContext& tab);

private:
    int32_t find_tab(const std::string& id) const;
    void switch_tab(int32_t index);
    void step_tab(int32_t direction);
    bool valid_tab(int32_t index) const { return index >= 0 && size_t(index) < tabs.size(); }
    bool ask_unasked_tabs();

    std::vector<TabContext> tabs;
    TabSet* tab_set = nullptr;
    int32_t displayed_tab = -1;
    int32_t active_tab = -1;
    bool skip_close_check = false;
    // Tabs left without their close check, in the order they were left; each is asked
    // at the modal's close until it agrees or becomes the active tab again.
    std::vector<int32_t> unasked_tabs;
};

// At quit: every open modal writes what it holds (`save_held`), each with its context open,
// under the UI lock, so that no UI frame runs meanwhile (the present thread draws frames
// until the renderer ends). Call with no UI context open on this thread, while the UI is up.
void save_open_modals();

} // namespace vantorui
