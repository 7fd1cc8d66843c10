// The mod menu in a running UI (null render device): the list and its selection, the
// details panel, enabling, the configuration modal of a mod and its closing steps.
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <stdexcept>

#include <vantor/runtime/start.h>
#include <vantorui/renderer/texture_packs.h>

#include "mod_menu_fixture.h"
#include "vantorui/config_options.h"
#include "vantorui/config_options_menu.h"
#include "vantorui/mod_discovery.h"
#include "vantorui/mod_install.h"

namespace mod_menu_test {

// Each helper makes its change inside in_menu and then draws a frame, so the menu's response is
// visible before the next step.
class ModMenuTest : public ModMenuFixture {
protected:
    // The fixture mods: one depending on another, one with a thumbnail, one known to be bad,
    // and the two shapes of the pack switch; "stranger" belongs to another game.
    void write_fixture_mods() {
        // alpha is written with its thumbnail flag set; per the listing test, the others still get
        // a thumbnail source.
        write_mod("alpha", "", true);
        // needs_base requires base at version 1.0.0; enabling it is what makes base shown as
        // enabled and locked.
        write_mod("needs_base", R"(, "dependencies": ["base:1.0.0"])");
        write_mod("base");
        write_mod("bad");
        // pack_bool's pack option is a two-valued Bool that defaults to true; pack_enum's has
        // three choices.
        write_mod("pack_bool", R"(, "config_schema": {"options": [{"id": "volume", "name": "Volume", "type": "Bool"},
                      {"id": ")" + kPackOption +
                                   R"(", "name": "HD", "type": "Bool", "default": true}]})");
        write_mod("pack_enum", R"(, "config_schema": {"options": [{"id": ")" + kPackOption +
                                   R"(", "name": "HD", "type": "Enum", "options": ["Off", "On", "Extra"]}]})");
        write_mod("stranger", "", false, "other");
        // Marked incompatible before the scan, so the menu shows the "causes issues" reason for
        // it.
        vantor::mods::mod_manager().set_incompatible_mod(
            "bad", {vantor::mods::IncompatibilityReason::CausesIssues, vantor::mods::kUnsetVersion});
        scan();
    }

    // Returns the position of the mod in the menu's details list; if the mod is missing it records
    // a failure and returns -1.
    int32_t index_of(ModMenu* menu, const std::string& id) {
        const auto& mods = menu->get_mod_details();
        for (size_t i = 0; i < mods.size(); i++) {
            if (mods[i].mod_id == id) {
                return int32_t(i);
            }
        }
        ADD_FAILURE() << id << " is not listed";
        return -1;
    }

    void select(ModMenu* menu, const std::string& id) {
        in_menu([&] { menu->mod_selected(index_of(menu, id)); });
        frame();
    }

    // The player flipping the details panel's switch.
    void flip_toggle(ModMenu* menu, bool on) {
        in_menu([&] { menu->get_details_panel()->get_enable_toggle()->set_checked_internal(on, false, false, true); });
        frame();
    }

    // The pack actions queued since the last call: {came any, switched off afterwards}.
    std::pair<bool, bool> drained_pack_actions(const std::string& mod_id) {
        // The "off" set starts out holding the mod. By the expectations below, a drained enable
        // yields (true, false) and a drained disable yields (true, true).
        std::unordered_set<std::string> enabled;
        std::unordered_set<std::string> off{mod_id};
        const bool came = renderer::drain_texture_pack_actions(enabled, off);
        return {came, off.count(mod_id) != 0};
    }

    // The Back button is the first child of the header's left box; the mod's title is the second.
    Button* back_button() { return static_cast<Button*>(get_mod_config_modal()->header->left->get_children().at(0)); }

    // The ASSERT only returns from this helper, so a caller that goes on sees the modal still
    // closed.
    void open_configuration(ModMenu* menu, const std::string& id) {
        select(menu, id);
        in_menu([&] { menu->mod_configure_requested(); });
        frame();
        ASSERT_TRUE(get_mod_config_modal()->get_is_open());
    }

    // The context is opened just long enough to read its focused element.
    static Element* focused(ContextId context) {
        context.open();
        Element* element = context.get_focused_element();
        context.close();
        return element;
    }

    // The modal's body holds the option page as its first child.
    ConfigPageOptionsMenu* config_page() {
        return static_cast<ConfigPageOptionsMenu*>(get_mod_config_modal()->body->get_children().at(0));
    }

    // close() runs with the modal's context open; a frame then applies the close.
    void close_configuration() {
        Modal* modal = get_mod_config_modal();
        modal->context.open();
        modal->close();
        modal->context.close();
        frame();
    }
};

// Six of the seven fixture mods are listed, and "stranger", which belongs to another game, is not.
// There are two more spacers than entries.
TEST_F(ModMenuTest, ListsTheGamesModsInLoadOrderWithTheFirstSelected) {
    write_fixture_mods();
    ModMenu* menu = open_menu();
    ASSERT_NE(menu, nullptr);
    const std::vector<std::string> ids = listed_ids(menu);
    EXPECT_EQ(ids.size(), 6u);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "stranger"), 0);
    ASSERT_EQ(menu->get_entries().size(), ids.size());
    EXPECT_EQ(menu->get_spacers().size(), ids.size() + 2);
    EXPECT_EQ(menu->get_selected_index(), 0);
    EXPECT_TRUE(menu->get_entries()[0]->get_view()->is_style_enabled("checked"));
    for (size_t i = 0; i < ids.size(); i++) {
        ModEntryView* view = menu->get_entries()[i]->get_view();
        EXPECT_EQ(shown_text(view->get_name_label()), ids[i] + " Name");
        EXPECT_EQ(shown_text(view->get_description_label()), "About " + ids[i]);
        // Also a mod without a thumbnail gets the source, and an image of the usual size.
        EXPECT_EQ(view->get_thumbnail()->get_base()->GetAttribute<std::string>("src", ""),
                  "?/mods/" + ids[i] + "/thumb");
        // The thumbnail is 120 dp high scaled by the view's dp ratio, within half a pixel.
        EXPECT_NEAR(view->get_thumbnail()->get_client_height(), 120.0f * view->get_dp_ratio(), 0.5f);
    }
    EXPECT_TRUE(displayed(menu->get_body()));
    EXPECT_FALSE(displayed(menu->get_empty_message()));
    EXPECT_EQ(shown_text(menu->get_details_panel()->get_title_label()), ids[0] + " Name");
}

// The only mod belongs to another game, so the game's list is empty.
TEST_F(ModMenuTest, WithoutModsForTheGameTheEmptyMessageShowsAndNothingIsSelected) {
    write_mod("stranger", "", false, "other");
    scan();
    ModMenu* menu = open_menu();
    EXPECT_TRUE(menu->get_entries().empty());
    EXPECT_EQ(menu->get_selected_index(), -1);
    EXPECT_FALSE(displayed(menu->get_body()));
    EXPECT_TRUE(displayed(menu->get_empty_message()));
}

// The selection is the last entry, which disappears on the rescan, so index 0 is selected instead.
// The title follows one frame later.
TEST_F(ModMenuTest, ARefreshAfterTheSelectedLastModWasRemovedSelectsTheFirst) {
    write_fixture_mods();
    ModMenu* menu = open_menu();
    const std::string last = listed_ids(menu).back();
    select(menu, last);
    fs::remove_all(mods() / last);
    refresh_mod_menu(true);
    frame();
    ASSERT_EQ(ModMenu::current(), menu);
    EXPECT_EQ(menu->get_entries().size(), 5u);
    EXPECT_EQ(menu->get_selected_index(), 0);
    frame();
    EXPECT_EQ(shown_text(menu->get_details_panel()->get_title_label()), listed_ids(menu)[0] + " Name");
}

// base starts at half opacity as a disabled mod. Once needs_base is enabled, base is drawn at full
// opacity and its switch is checked but locked.
TEST_F(ModMenuTest, EnablingAModShowsItsDependencyEnabledAndLocked) {
    write_fixture_mods();
    ModMenu* menu = open_menu();
    ModEntryView* base_view = menu->get_entries()[size_t(index_of(menu, "base"))]->get_view();
    EXPECT_EQ(opacity(base_view), 0.5f);
    select(menu, "needs_base");
    flip_toggle(menu, true);
    EXPECT_TRUE(vantor::mods::is_mod_enabled("needs_base"));
    EXPECT_EQ(opacity(base_view), 1.0f) << "at once, without a refresh";

    select(menu, "base");
    ModDetailsPanel* panel = menu->get_details_panel();
    EXPECT_TRUE(panel->get_enable_toggle()->is_checked());
    EXPECT_FALSE(panel->get_enable_toggle()->is_enabled());
    EXPECT_TRUE(displayed(panel->get_notice_label()));
    EXPECT_EQ(shown_text(panel->get_notice_label()), "A currently enabled mod requires this mod");
}

// A mod marked incompatible gets a disabled switch and the reason as its notice; a plain mod gets
// neither.
TEST_F(ModMenuTest, AnIncompatibleModShowsItsReasonAndCannotBeEnabled) {
    write_fixture_mods();
    ModMenu* menu = open_menu();
    select(menu, "bad");
    ModDetailsPanel* panel = menu->get_details_panel();
    EXPECT_FALSE(panel->get_enable_toggle()->is_enabled());
    EXPECT_EQ(shown_text(panel->get_notice_label()), "This mod is known to cause issues. Please uninstall it");
    select(menu, "alpha");
    EXPECT_TRUE(panel->get_enable_toggle()->is_enabled());
    EXPECT_FALSE(displayed(panel->get_notice_label()));
}

// "Install Mods": the chosen files go to the installer, and the list shows the new mod after
// the rescan the installer asks for.
TEST_F(ModMenuTest, InstallModsHandsTheChosenFilesToTheInstallerAndTheListShowsThem) {
    // The archive holds only mod.json, enough for the installer to accept a new mod "chosen".
    write_fixture_mods();
    ModMenu* menu = open_menu();
    const fs::path source = data() / "chosen.nvm";
    mods_test::write_bytes(source, mods_test::make_zip({{"mod.json", R"({"game_id": "tamsel", "id": "chosen",
        "display_name": "Chosen", "version": "1.0.0", "authors": ["Me"], "minimum_vantor_version": "0.0.1"})"}}));
    // The dialog must be asked for multiple files; it answers with the single archive.
    set_file_dialog_provider([source](bool multiple) -> std::optional<std::vector<fs::path>> {
        EXPECT_TRUE(multiple);
        return std::vector<fs::path>{source};
    });
    // The installer's console output is captured and dropped.
    testing::internal::CaptureStdout();
    in_menu([&] { menu->open_install_dialog(); });
    frame();
    testing::internal::GetCapturedStdout();
    // The provider is reset before the checks, so a failed expectation does not leave it set.
    set_file_dialog_provider(nullptr);
    EXPECT_TRUE(fs::exists(mods() / "chosen.nvm"));
    const std::vector<std::string> ids = listed_ids(menu);
    EXPECT_NE(std::find(ids.begin(), ids.end(), "chosen"), ids.end());
    EXPECT_EQ(menu->get_entries().size(), 7u);
}

// No game names a discovery address in this program.
TEST_F(ModMenuTest, WithoutADiscoveryAddressThereIsNoFindModsTab) {
    // With no address, opening the discovery tab leaves the active tab at 1, Manage Mods.
    EXPECT_EQ(get_game_discovery_address(), "");
    open_menu();
    config::open_tab("mod_discovery");
    EXPECT_EQ(config::get_modal()->get_active_tab(), 1) << "Manage Mods stays";
}

// No game mod id is set in this test, so building the menu throws, and no current menu is left
// behind.
TEST_F(ModMenuTest, AMenuBuiltBeforeTheGameWasGivenIsRefused) {
    ContextId context = create_context();
    context.open();
    try {
        context.create_element<ModMenu>(context.get_root_element());
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ModMenu created before game mod ID was set. call update_game_mod_id() first.");
    }
    context.close();
    EXPECT_EQ(ModMenu::current(), nullptr);
}

// After a game start nothing is rescanned, the install and refresh buttons are disabled and a
// mod that cannot change while a game runs keeps its switch disabled. The start cannot be
// undone, so this runs in a child process that reports the first broken expectation.
TEST_F(ModMenuTest, AfterAGameStartNothingIsRescannedAndTheMenuLocksWhatTheGameForbids) {
    // alpha gets a file of this registered content type, which makes it a mod that cannot change
    // while the game runs.
    vantor::mods::register_content_type({"code.bin", false, nullptr, nullptr, nullptr});
    write_fixture_mods();
    mods_test::write_text(mods() / "alpha" / "code.bin", "");
    scan();
    ModMenu* menu = open_menu();
    // The child process reports success only through exit code 0; std::_Exit skips destructors,
    // and the empty pattern accepts any stderr output.
    EXPECT_EXIT(
        {
            vantor::start_game("tamsel", "");
            write_mod("late");
            refresh_mod_menu(true);
            vantorinput::handle_events(); // the pump's update at game start
            frame();
            select(menu, "alpha");
            frame();
            const char* broken = nullptr;
            if (menu->get_entries().size() != 6) {
                broken = "rescanned";
            } else if (menu->get_install_button()->is_enabled() || menu->get_refresh_button()->is_enabled()) {
                broken = "install or refresh enabled";
            } else if (!menu->get_open_folder_button()->is_enabled()) {
                broken = "open folder disabled";
            } else if (menu->get_details_panel()->get_enable_toggle()->is_enabled()) {
                broken = "switch of a mod that cannot change enabled";
            }
            if (broken != nullptr) {
                std::fprintf(stderr, "%s\n", broken);
                std::_Exit(1);
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Authors are joined with ", ". An empty list gives "Authors:" with no trailing space.
TEST(ModDetailsText, AuthorsLine) {
    struct Case {
        std::vector<std::string> authors;
        std::string text;
    };
    for (const Case& c :
         {Case{{}, "Authors:"}, Case{{"Ann"}, "Authors: Ann"}, Case{{"Ann", "Bo", "Cy"}, "Authors: Ann, Bo, Cy"}}) {
        EXPECT_EQ(authors_text(c.authors), c.text);
    }
}

// Showing an already enabled mod sets the switch without calling the toggle callback. alpha has no
// options to configure, while pack_bool has.
TEST_F(ModMenuTest, ShowingAModCallsNoCallbackAndAModWithoutOptionsCannotBeConfigured) {
    write_fixture_mods();
    ModMenu* menu = open_menu();
    ModDetailsPanel* panel = menu->get_details_panel();
    int toggled = 0;
    in_menu([&] { panel->set_mod_toggled_callback([&](bool) { toggled++; }); });
    vantor::mods::enable_mod("alpha", true);
    select(menu, "alpha");
    EXPECT_TRUE(panel->get_enable_toggle()->is_checked());
    EXPECT_EQ(toggled, 0);
    EXPECT_FALSE(panel->get_configure_button()->is_enabled());
    EXPECT_EQ(shown_text(panel->get_version_label()), "1.2.3");
    EXPECT_EQ(shown_text(panel->get_authors_label()), "Authors: Me");
    select(menu, "pack_bool");
    EXPECT_TRUE(panel->get_configure_button()->is_enabled());
}

// The first F15 press moves the focus to Back and the second closes the modal. The focus then
// returns to the details panel's Configure button.
TEST_F(ModMenuTest, BackMovesTheFocusToBackThenClosesAndTheFocusReturnsToConfigure) {
    write_fixture_mods();
    ModMenu* menu = open_menu();
    open_configuration(menu, "pack_bool");
    Modal* modal = get_mod_config_modal();
    EXPECT_EQ(focused(modal->context), back_button());
    EXPECT_EQ(shown_text(modal->header->left->get_children().at(1)), "pack_bool Name");

    auto* row = static_cast<ConfigOptionBool*>(config_page()->get_option_elements().at(0));
    row->get_toggle()->focus();
    frame();
    ASSERT_NE(focused(modal->context), back_button());
    key(SDLK_F15, SDL_SCANCODE_F15);
    EXPECT_TRUE(modal->get_is_open());
    EXPECT_EQ(focused(modal->context), back_button());
    key(SDLK_F15, SDL_SCANCODE_F15);
    EXPECT_FALSE(modal->get_is_open());
    EXPECT_EQ(focused(config::get_config_context_id()), menu->get_details_panel()->get_configure_button());
}

TEST_F(ModMenuTest, ClosingSavesTheOptionsAndSwitchesTheModsPackOnce) {
    write_fixture_mods();
    ModMenu* menu = open_menu();
    // Discards any pack actions queued before the modal is opened.
    drained_pack_actions("pack_bool");
    open_configuration(menu, "pack_bool");
    close_configuration();
    // Closing with the pack option at its default of true queues exactly one enable and writes the
    // options file.
    EXPECT_EQ(drained_pack_actions("pack_bool"), std::make_pair(true, false)) << "one enable";
    EXPECT_FALSE(drained_pack_actions("pack_bool").first) << "only one";
    EXPECT_NE(read_text(data() / "mod_config" / "pack_bool.json").find("\"storage\""), std::string::npos);

    open_configuration(menu, "pack_bool");
    auto* row = static_cast<ConfigOptionBool*>(config_page()->get_option_elements().at(1));
    Modal* modal = get_mod_config_modal();
    modal->context.open();
    // The pack option is switched off, so the next close should queue a disable.
    row->get_toggle()->set_checked_internal(false, false, false, true);
    modal->context.close();
    close_configuration();
    EXPECT_EQ(drained_pack_actions("pack_bool"), std::make_pair(true, true)) << "one disable";
    EXPECT_NE(read_text(data() / "mod_config" / "pack_bool.json").find("\"" + kPackOption + "\": false"),
              std::string::npos);
}

TEST_F(ModMenuTest, APackSwitchOfThreeChoicesIsReportedOnThePromptAndQueuesNothing) {
    write_fixture_mods();
    ModMenu* menu = open_menu();
    drained_pack_actions("pack_enum");
    open_configuration(menu, "pack_enum");
    close_configuration();
    EXPECT_FALSE(drained_pack_actions("pack_enum").first);
    // The prompt, not a blocking message box, reports the bad option; its text is compared as RML,
    // so the quotes appear as &quot;.
    EXPECT_TRUE(messages().empty()) << "no blocking message box";
    PromptContext& prompt = get_prompt_context();
    ASSERT_TRUE(is_context_shown(prompt.prompt_context));
    EXPECT_EQ(shown_text(prompt.content_label),
              "Mod has the special config option id for enabling an HD texture pack (&quot;" + kPackOption +
                  "&quot;), but the config option doesn't have exactly 2 values.");
    EXPECT_EQ(shown_text(prompt.cancel_button->get_label()), "OK");
}

// The configuration is the one of the mod it was opened for, even when a refresh in between
// selected another entry.
TEST_F(ModMenuTest, ARefreshWhileTheModalIsOpenStillSavesTheOpenedMod) {
    write_fixture_mods();
    ModMenu* menu = open_menu();
    ASSERT_NE(index_of(menu, "pack_bool"), 0);
    drained_pack_actions("pack_bool");
    open_configuration(menu, "pack_bool");
    // A refresh without a rescan moves the selection to index 0 while the modal stays open on
    // pack_bool.
    refresh_mod_menu(false);
    frame();
    ASSERT_EQ(menu->get_selected_index(), 0);
    close_configuration();
    EXPECT_TRUE(fs::exists(data() / "mod_config" / "pack_bool.json"));
    // Nothing is saved under the mod that became selected.
    EXPECT_FALSE(fs::exists(data() / "mod_config" / (listed_ids(menu)[0] + ".json")));
    EXPECT_EQ(drained_pack_actions("pack_bool"), std::make_pair(true, false));
}

// A rescan closes every mod, the configuration the modal edits with them: the modal is closed
// (and what it holds saved) before.
TEST_F(ModMenuTest, ARescanWhileTheModalIsOpenClosesItFirst) {
    write_fixture_mods();
    ModMenu* menu = open_menu();
    open_configuration(menu, "pack_bool");
    // A rescan closes every mod, so the modal is closed and saved first.
    refresh_mod_menu(true);
    frame();
    EXPECT_FALSE(get_mod_config_modal()->get_is_open());
    EXPECT_TRUE(fs::exists(data() / "mod_config" / "pack_bool.json"));
    EXPECT_EQ(menu->get_entries().size(), 6u);
}

// A quit with the modal open (the shutdown's save step) writes the mod's options as Back
// would, once, and leaves the modal as it is; with the modal closed it writes nothing.
TEST_F(ModMenuTest, AQuitWithTheModalOpenSavesTheModsOptionsOnce) {
    write_fixture_mods();
    ModMenu* menu = open_menu();
    open_configuration(menu, "pack_bool");
    Modal* modal = get_mod_config_modal();
    auto* row = static_cast<ConfigOptionBool*>(config_page()->get_option_elements().at(0));
    modal->context.open();
    // Sets "volume" to true; it is not written until a save.
    row->get_toggle()->set_checked_internal(true, false, false, true);
    modal->context.close();
    const fs::path file = data() / "mod_config" / "pack_bool.json";
    const fs::path backup = data() / "mod_config" / "pack_bool.json.bak";
    ASSERT_FALSE(fs::exists(file)) << "the change was written before the quit";

    save_open_modals();
    EXPECT_TRUE(modal->get_is_open());
    EXPECT_NE(read_text(file).find("\"volume\": true"), std::string::npos) << read_text(file);
    // Per the test, the backup appears only when the options file is written a second time.
    EXPECT_FALSE(fs::exists(backup)) << "written more than once";

    close_configuration();
    // The backup left by the close is removed, so a new one would show that the closed modal was
    // saved again.
    fs::remove(backup);
    save_open_modals();
    EXPECT_FALSE(fs::exists(backup)) << "the closed modal was saved again";
}

// No program on this desktop opens folders: the player is told so, and where the folder is.
TEST_F(ModMenuTest, AModsFolderThatCannotBeOpenedIsReportedWithItsPath) {
    write_fixture_mods();
    ModMenu* menu = open_menu();
    std::mutex mutex;
    std::vector<fs::path> asked;
    // The opener runs on another thread, so the list of requested folders is guarded by the mutex.
    set_folder_opener([&](const fs::path& folder) {
        std::lock_guard lock(mutex);
        asked.push_back(folder);
        return false;
    });
    Button* button = menu->get_open_folder_button();
    const float x = button->get_absolute_left() + button->get_client_width() / 2;
    const float y = button->get_absolute_top() + button->get_client_height() / 2;
    mouse_move(x, y);
    mouse_button(true, x, y);
    mouse_button(false, x, y);
    // The folder is opened on a thread of its own: wait for its answer.
    PromptContext& prompt = get_prompt_context();
    // Waits for the prompt for at most 2000 × 5 ms, or 10 seconds.
    for (int i = 0; i < 2000 && !is_context_shown(prompt.prompt_context); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    set_folder_opener(nullptr);
    ASSERT_TRUE(is_context_shown(prompt.prompt_context));
    frame();
    EXPECT_EQ(shown_text(prompt.header_label), "Unable to Open Mods Folder");
    EXPECT_EQ(shown_text(prompt.content_label),
              "The mods folder could not be opened. You will find it here:<br/>" + mods().string());
    EXPECT_EQ(shown_text(prompt.cancel_button->get_label()), "OK");
    // The lock is taken before reading the list the opener's thread wrote.
    std::lock_guard lock(mutex);
    EXPECT_EQ(asked, std::vector<fs::path>{mods()});
}

TEST(ModMenuFolder, FileUrlEscapesWhatAUrlCannotHold) {
    // Spaces, '#', '%', '?' and non-ASCII bytes are percent-escaped; slashes are kept.
    EXPECT_EQ(file_url("/data/Tamsel Mods/mods"), "file:///data/Tamsel%20Mods/mods");
    EXPECT_EQ(file_url("/a/b#c%d?e/\xC3\xA9"), "file:///a/b%23c%25d%3Fe/%C3%A9");
}

} // namespace mod_menu_test
