// Dropped files in a running UI (null render device) with the real prompt and
// configuration modal: the problems of a batch, installing at once, the overwrite question
// and its two answers.
#include <functional>
#include <memory>

#include <vantor/runtime/start.h>

#include "install_fixture.h"
#include "vantorui/config_registry.h"
#include "vantorui/input/input.h"
#include "vantorui/mod_install.h"
#include "vantorui/program_config.h"
#include "vantorui/prompt.h"
#include "vantorui/ui_runtime.h"
#include "vantorui/ui_start.h"
#include "vantorui/start/testing/null_ui.h"

namespace install_test {

using namespace vantorui;
using Strings = std::vector<std::string>;

// Collects every text sent to the message-box hook. TearDown expects it to be empty.
std::vector<std::string> g_drop_messages;
struct DropFatal {};
// Stands in for the exit hook and throws instead. A path that would end the process therefore
// unwinds the test, which then fails on an uncaught DropFatal.
void throw_drop_fatal(const char*, int, const char*, int) {
    throw DropFatal{};
}
void record_drop_message(const char* text) {
    g_drop_messages.push_back(text);
}

// Runs the real prompt and configuration modal on a UI started with a null render device. Frames
// and key presses come from NullUi.
class DropFiles : public InstallFixture, public start_testing::NullUi {
protected:

    void SetUp() override {
        InstallFixture::SetUp();
        UiRuntimeHooks hooks;
        hooks.message_box = &record_drop_message;
        hooks.exit_with_status = &throw_drop_fatal;
        // The runtime and frontend hooks are set before start_null_ui, so the started UI uses them
        // from its first call.
        set_ui_runtime_hooks(hooks);
        g_drop_messages.clear();
        programconfig::set_program_name("Tamsel");
        UiFrontendHooks frontend;
        frontend.is_game_started = [] { return true; }; // no launcher
        set_ui_frontend_hooks(frontend);
        start_null_ui();
        ASSERT_TRUE(is_ui_started());
        vantorinput::reset_input_state();
        config::reset_registry();
        config::create_config_tab("General", "general", false);
        config::create_config_tab("Graphics", "graphics", true)
            .add_bool_option("grain", "Grain", "", false);
        // Tabs are registered as General, Graphics, Mods, in that order, which gives Mods index 2.
        // One test checks the modal's active tab against that index.
        config::add_tab("Mods", "mods", [](ContextId, Element*) {}, nullptr, nullptr);
        config::finalize();
        config::init_modal();
        vantor::mods::register_game("tamsel");
        vantor::mods::register_container_type("nvm", {}, true);
    }

    void TearDown() override {
        // The prompt and any open context are closed before deinit_ui, so no test leaves the UI
        // mid-question.
        close_prompt();
        try_close_current_context();
        deinit_ui();
        config::reset_registry();
        vantorinput::reset_input_state();
        set_ui_frontend_hooks({});
        set_ui_runtime_hooks({});
        // gtest streams the message only when the check fails, so front() is reached only when at
        // least one message exists.
        EXPECT_TRUE(g_drop_messages.empty()) << g_drop_messages.front();
        InstallFixture::TearDown();
    }

    // An opened mod in the mods folder.
    void installed_mod(const std::string& file, const std::string& id, const std::string& name,
                       const std::string& version) {
        mods_test::write_bytes(mods() / file, packed_mod(id, name, version));
        testing::internal::CaptureStdout();
        // The scan makes the written file an installed mod that get_details_for_mod can find. Its
        // log is captured and dropped.
        vantor::mods::scan_mods();
        testing::internal::GetCapturedStdout();
    }

    bool prompt_shown() { return is_context_shown(get_prompt_context().prompt_context); }
    // The prompt's texts as the element tree holds them after a frame.
    std::string prompt_text(Label* PromptContext::*label) {
        frame();
        return (get_prompt_context().*label)->get_base()->GetInnerRML();
    }
    std::string header() { return prompt_text(&PromptContext::header_label); }
    std::string content() { return prompt_text(&PromptContext::content_label); }
};

TEST_F(DropFiles, OneBadFileAmongGoodOnesInstallsNothingAndListsOnlyItsProblem) {
    const fs::path a = write_source("a.nvm", packed_mod("a"));
    const fs::path bad = write_source("bad.nvm", mods_test::make_zip({{"readme.txt", "no manifest"}}));
    const fs::path b = write_source("b.nvm", packed_mod("b"));
    // The bad file sits between two good ones. Its one problem stops the whole batch, so neither
    // good file is copied.
    drop_files({a, bad, b});
    ASSERT_TRUE(prompt_shown());
    EXPECT_EQ(header(), "Error Installing Mods");
    EXPECT_EQ(content(), bad.string() + " is not a mod.");
    // In an error message the cancel button becomes Tertiary and serves as the only, OK, answer.
    EXPECT_EQ(get_prompt_context().cancel_button->get_style(), ButtonStyle::Tertiary);
    EXPECT_TRUE(files_outside_sources().empty());
    prompt_cancel_pressed(); // OK
    EXPECT_FALSE(prompt_shown());
}

TEST_F(DropFiles, NewModsAreInstalledAtOnceAndAnOpenContextStaysOpen) {
    const fs::path a = write_source("a.nvm", packed_mod("a"));
    const fs::path pack = write_source("textures.zip", mods_test::make_zip({{"lib.dll", "code"},
                                                                           {"b.nvm", as_text(packed_mod("b"))}}));
    ContextId mine = create_context();
    mine.open();
    drop_files({a, pack});
    // Installing without a question leaves the context the test opened current.
    EXPECT_EQ(get_current_context(), mine);
    mine.close();
    EXPECT_FALSE(prompt_shown());
    // The file list comes back sorted by path.
    EXPECT_EQ(files_outside_sources(), (Strings{"mods/a.nvm", "mods/b.nvm", "mods/lib.dll"}));
    EXPECT_TRUE(is_context_shown(config::get_config_context_id()));
}

TEST_F(DropFiles, UnappliedChangesOfTheOpenPageStayPendingAndTheInstallShowsOnTheModsTab) {
    vantor::config::Config& graphics = config::get_config("graphics");
    config::open_modal();
    config::open_tab("graphics");
    // This sets only the pending value. has_unapplied_changes then holds until it is applied or
    // discarded.
    graphics.set_option_value("grain", true);
    ASSERT_TRUE(graphics.has_unapplied_changes());

    drop_files({write_source("a.nvm", packed_mod("a"))});
    EXPECT_FALSE(prompt_shown()); // neither the changes question nor an overwrite question
    // Index 2 is the Mods tab, the third tab registered in SetUp.
    EXPECT_EQ(config::get_modal()->get_active_tab(), 2);
    EXPECT_TRUE(fs::exists(mods() / "a.nvm"));
    EXPECT_TRUE(graphics.has_unapplied_changes());
    // The pending value stays true while the applied value is still false.
    EXPECT_EQ(std::get<bool>(graphics.get_temp_option_value("grain")), true);
    EXPECT_EQ(std::get<bool>(graphics.get_option_value("grain")), false);

    // Closing the modal from the mods tab asks about them, as leaving the graphics tab would.
    TabbedModal* modal = config::get_modal();
    modal->context.open();
    // close() returns false because the pending graphics change must be answered first.
    EXPECT_FALSE(modal->close());
    modal->context.close();
    ASSERT_TRUE(prompt_shown());
    EXPECT_EQ(header(), "Graphics options have unapplied changes.");
    EXPECT_TRUE(is_context_shown(modal->context));
    // In this question the cancel button means Discard. It closes the modal and drops the pending
    // value, so the applied value stays false.
    prompt_cancel_pressed(); // Discard
    EXPECT_FALSE(prompt_shown());
    EXPECT_FALSE(is_context_shown(modal->context));
    EXPECT_FALSE(graphics.has_unapplied_changes());
    EXPECT_EQ(std::get<bool>(graphics.get_option_value("grain")), false);
}

TEST_F(DropFiles, AnEmptyDropShowsNoMessage) {
    drop_files({});
    EXPECT_FALSE(prompt_shown());
    EXPECT_TRUE(is_context_shown(config::get_config_context_id()));
}

TEST_F(DropFiles, TheQuestionNamesEachReplacedModAndCancelDiscardsTheWholeBatch) {
    installed_mod("speed.nvm", "speed", "Speed Mod", "1.0.0");
    // The installed "plus" carries the name Speed Mod. Its replacement is renamed, so its line
    // shows old and new names on both sides of the arrow.
    installed_mod("plus.nvm", "plus", "Speed Mod", "1.0.0");
    // A file in the mods folder that is not an opened mod has no details, so its line shows "?"
    // and version 0.0.0.
    mods_test::write_text(mods() / "loose.nvm", "not an opened mod");
    const Strings before = files_outside_sources();
    const fs::path speed = write_source("speed.nvm", packed_mod("speed", "Speed Mod", "1.1.0"));
    const fs::path plus = write_source("plus.nvm", packed_mod("plus", "Speed Mod Plus", "1.1.0"));
    const fs::path loose = write_source("loose.nvm", packed_mod("loose", "Loose", "2.0.0-rc"));
    const fs::path fresh = write_source("fresh.nvm", packed_mod("fresh"));
    // "fresh" replaces nothing, so it gets no line in the question, yet it still waits with the
    // rest of the batch.
    drop_files({speed, fresh, plus, loose});
    ASSERT_TRUE(prompt_shown());
    EXPECT_EQ(header(), "Overwrite Mods?");
    EXPECT_EQ(content(), "Speed Mod (1.0.0 -&gt; 1.1.0)<br/>Speed Mod (1.0.0) -&gt; Speed Mod Plus (1.1.0)<br/>"
                         "? (0.0.0) -&gt; Loose (2.0.0-rc)");
    PromptContext& p = get_prompt_context();
    EXPECT_EQ(p.confirm_button->get_style(), ButtonStyle::Success);
    EXPECT_EQ(p.cancel_button->get_style(), ButtonStyle::Danger);
    // Cancel gets the focus first, so a bare Enter on the question discards rather than
    // overwrites.
    EXPECT_EQ(p.prompt_context.get_autofocus_element(), p.cancel_button);
    EXPECT_EQ(files_outside_sources().size(), before.size() + 4); // the four staged files wait
    prompt_cancel_pressed();
    // Cancel removes every staged file, bringing the folder back to exactly its earlier list.
    EXPECT_EQ(files_outside_sources(), before);
}

// Escape puts the question away unanswered: nothing is overwritten, and no staged file is
// left behind.
TEST_F(DropFiles, EscapeOnTheQuestionInstallsNothingAndLeavesNoStagedFile) {
    installed_mod("speed.nvm", "speed", "Speed Mod", "1.0.0");
    const Strings before = files_outside_sources();
    const std::string old_bytes = read_text(mods() / "speed.nvm");
    drop_files({write_source("speed.nvm", packed_mod("speed", "Speed Mod", "1.1.0")),
                write_source("fresh.nvm", packed_mod("fresh"))});
    ASSERT_EQ(header(), "Overwrite Mods?");
    // press_key comes from NullUi and sends Escape through the input layer.
    press_key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    EXPECT_FALSE(prompt_shown());
    EXPECT_EQ(files_outside_sources(), before);
    EXPECT_EQ(read_text(mods() / "speed.nvm"), old_bytes);
    // The installed mod is still known after Escape, unlike after Overwrite.
    EXPECT_TRUE(vantor::mods::get_details_for_mod("speed").has_value());
}

TEST_F(DropFiles, OverwriteClosesTheModsAndInstallsTheWholeBatch) {
    installed_mod("speed.nvm", "speed", "Speed Mod", "1.0.0");
    const fs::path speed = write_source("speed.nvm", packed_mod("speed", "Speed Mod", "1.1.0"));
    const fs::path fresh = write_source("fresh.nvm", packed_mod("fresh"));
    drop_files({speed, fresh});
    ASSERT_EQ(content(), "Speed Mod (1.0.0 -&gt; 1.1.0)");
    prompt_confirm_pressed();
    EXPECT_FALSE(prompt_shown());
    // Overwrite closes the installed mods, so "speed" has no details until the next scan.
    EXPECT_FALSE(vantor::mods::get_details_for_mod("speed").has_value());
    EXPECT_EQ(read_text(mods() / "speed.nvm"), read_text(speed));
    EXPECT_EQ(read_text(mods() / "fresh.nvm"), read_text(fresh));
    EXPECT_FALSE(fs::exists(mods() / "speed.nvm.new"));
    // Neither the staged ".new" copy nor the ".old" copy of the previous file remains.
    EXPECT_FALSE(fs::exists(mods() / "speed.nvm.old"));
}

TEST_F(DropFiles, AReplacementThatCannotBeMadeIsReportedAndKeepsTheOldFile) {
    installed_mod("speed.nvm", "speed", "Speed Mod", "1.0.0");
    const std::string old_bytes = read_text(mods() / "speed.nvm");
    // A non-empty folder named "speed.nvm.old" stands where the old file would be moved aside, so
    // that move fails.
    fs::create_directories(mods() / "speed.nvm.old" / "busy");
    mods_test::write_text(mods() / "speed.nvm.old" / "busy" / "file", "x");
    drop_files({write_source("speed.nvm", packed_mod("speed", "Speed Mod", "1.1.0"))});
    ASSERT_EQ(header(), "Overwrite Mods?");
    prompt_confirm_pressed();
    ASSERT_TRUE(prompt_shown());
    EXPECT_EQ(header(), "Error Installing Mods");
    // The error names the installed file that could not be moved aside.
    EXPECT_EQ(content(), "Unable to rename speed.nvm.");
    EXPECT_EQ(read_text(mods() / "speed.nvm"), old_bytes);
    EXPECT_FALSE(fs::exists(mods() / "speed.nvm.new"));
}

TEST_F(DropFiles, ANewDropReplacingTheQuestionDiscardsTheEarlierBatch) {
    installed_mod("speed.nvm", "speed", "Speed Mod", "1.0.0");
    const Strings before = files_outside_sources();
    drop_files({write_source("speed.nvm", packed_mod("speed", "Speed Mod", "1.1.0"))});
    ASSERT_TRUE(prompt_shown());
    // Even an empty drop that replaces the open question deletes the first batch's staged files.
    drop_files({});
    EXPECT_EQ(files_outside_sources(), before);
}

// The mods folder keeps one file per mod id: a newer file of an installed mod under another
// name is a replacement, asked about like one of the same name.
TEST_F(DropFiles, ANewerFileOfAnInstalledModUnderAnotherNameIsAskedAboutAndReplacesIt) {
    // Runs once with Cancel and once with Overwrite. Each pass starts from an emptied mods folder
    // holding only alpha 1.0.0.
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "Overwrite" : "Cancel");
        fs::remove_all(mods());
        fs::create_directories(mods());
        installed_mod("alpha-1.0.0.nvm", "alpha", "Alpha", "1.0.0");
        const std::string old_bytes = read_text(mods() / "alpha-1.0.0.nvm");
        const fs::path newer = write_source("alpha-1.1.0.nvm", packed_mod("alpha", "Alpha", "1.1.0"));
        drop_files({newer, write_source("fresh.nvm", packed_mod("fresh"))});
        ASSERT_TRUE(prompt_shown());
        EXPECT_EQ(header(), "Overwrite Mods?");
        EXPECT_EQ(content(), "Alpha (1.0.0 -&gt; 1.1.0)");
        if (!confirm) {
            prompt_cancel_pressed();
            EXPECT_EQ(files_outside_sources(), (Strings{"mods/alpha-1.0.0.nvm"}));
            EXPECT_EQ(read_text(mods() / "alpha-1.0.0.nvm"), old_bytes);
            continue;
        }
        prompt_confirm_pressed();
        EXPECT_FALSE(prompt_shown());
        // The old "alpha-1.0.0.nvm" is gone and the new file keeps its dropped name, so the folder
        // holds one file for the id.
        EXPECT_EQ(files_outside_sources(), (Strings{"mods/alpha-1.1.0.nvm", "mods/fresh.nvm"}));
        EXPECT_EQ(read_text(mods() / "alpha-1.1.0.nvm"), read_text(newer));
        testing::internal::CaptureStdout();
        vantor::mods::scan_mods();
        const std::string scan_output = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(vantor::mods::get_details_for_mod("alpha").has_value());
        EXPECT_EQ(vantor::mods::get_details_for_mod("alpha")->version.to_string(), "1.1.0");
        // A rescan after the overwrite prints no line containing "skipping", and it loads alpha
        // 1.1.0.
        EXPECT_EQ(scan_output.find("skipping"), std::string::npos) << scan_output;
    }
}

// A pack of several mods: each mod replaces the installed file of its id, a native library
// rides along with the first, and a texture pack with a manifest is matched by its id too.
TEST_F(DropFiles, AModFromAnArchiveReplacesTheInstalledFileOfItsId) {
    // A second container type, "kvz", is registered with false where "nvm" used true. The HD pack
    // is still matched by its mod id.
    vantor::mods::register_container_type("kvz", {}, false);
    installed_mod("speed_v1.nvm", "speed", "Speed Mod", "1.0.0");
    installed_mod("hd_v1.kvz", "hd", "HD Pack", "1.0.0");
    const fs::path pack = write_source(
        "bundle.zip", mods_test::make_zip({{"speed_v2.nvm", as_text(packed_mod("speed", "Speed Mod", "2.0.0"))},
                                           {"hd_v2.kvz", as_text(packed_mod("hd", "HD Pack", "2.0.0"))},
                                           {"lib.dll", "code"},
                                           {"fresh.nvm", as_text(packed_mod("fresh"))}}));
    drop_files({pack});
    ASSERT_EQ(header(), "Overwrite Mods?");
    // Replacements are listed in the order they appear in the archive. "fresh" and the library get
    // no line.
    EXPECT_EQ(content(), "Speed Mod (1.0.0 -&gt; 2.0.0)<br/>HD Pack (1.0.0 -&gt; 2.0.0)");
    prompt_confirm_pressed();
    EXPECT_FALSE(prompt_shown());
    // Both "_v1" files are removed, and the "_v2" files, the library and "fresh" take their place.
    EXPECT_EQ(files_outside_sources(),
              (Strings{"mods/fresh.nvm", "mods/hd_v2.kvz", "mods/lib.dll", "mods/speed_v2.nvm"}));
}

// Refused before anything is staged, so that two files of one id never end up side by side.
TEST_F(DropFiles, TwoFilesOfOneIdInABatchOrAFolderOfThatIdAreRefused) {
    fs::create_directories(mods() / "workshop");
    // A folder in the mods folder with a mod.json counts as an installed mod with id "wip".
    mods_test::write_text(mods() / "workshop" / "mod.json", manifest("wip", "Work", "0.1.0"));
    installed_mod("alpha-1.0.0.nvm", "alpha", "Alpha", "1.0.0");
    const Strings before = files_outside_sources();
    struct Case {
        std::vector<fs::path> paths;
        std::string message;
    };
    // The cases are two dropped files of one id, two files of one id inside one archive, and a
    // dropped file whose id matches the folder.
    const Case cases[] = {
        {{write_source("alpha-1.1.0.nvm", packed_mod("alpha", "Alpha", "1.1.0")),
          write_source("alpha-1.2.0.nvm", packed_mod("alpha", "Alpha", "1.2.0"))},
         "alpha-1.2.0.nvm has the same mod id (alpha) as alpha-1.1.0.nvm."},
        {{write_source("twice.zip", mods_test::make_zip(
                                        {{"b1.nvm", as_text(packed_mod("b"))}, {"b2.nvm", as_text(packed_mod("b"))}}))},
         "b2.nvm has the same mod id (b) as b1.nvm."},
        {{write_source("wip.nvm", packed_mod("wip", "Work", "0.2.0"))},
         "wip.nvm has the same mod id (wip) as the folder workshop in the mods folder."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        drop_files(c.paths);
        ASSERT_TRUE(prompt_shown());
        EXPECT_EQ(header(), "Error Installing Mods");
        EXPECT_EQ(content(), c.message);
        // Pressing OK after each refusal leaves the folder unchanged, so every case starts from
        // the same list.
        prompt_cancel_pressed();
        EXPECT_EQ(files_outside_sources(), before);
    }
}

// A replacement that fails at either move leaves the installed mod in place and working.
TEST_F(DropFiles, AFailedReplacementUnderAnotherNameKeepsTheOldMod) {
    struct Case {
        const char* what;
        // break_it receives the staged path "alpha-1.1.0.nvm.new" after the question is shown and
        // before Overwrite is pressed.
        std::function<void(const fs::path& staged)> break_it;
        std::string message;
    };
    const Case cases[] = {
        {"the old file cannot be moved aside",
         [this](const fs::path&) {
             // A non-empty folder at the ".old" name keeps the installed file from being moved
             // aside.
             fs::create_directories(mods() / "alpha-1.0.0.nvm.old" / "busy");
             mods_test::write_text(mods() / "alpha-1.0.0.nvm.old" / "busy" / "file", "x");
         },
         "Unable to rename alpha-1.0.0.nvm."},
        {"the new file cannot be moved into place", [](const fs::path& staged) { fs::remove(staged); },
         "Unable to rename alpha-1.1.0.nvm."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(mods());
        fs::create_directories(mods());
        installed_mod("alpha-1.0.0.nvm", "alpha", "Alpha", "1.0.0");
        const std::string old_bytes = read_text(mods() / "alpha-1.0.0.nvm");
        drop_files({write_source("alpha-1.1.0.nvm", packed_mod("alpha", "Alpha", "1.1.0"))});
        ASSERT_EQ(header(), "Overwrite Mods?");
        c.break_it(mods() / "alpha-1.1.0.nvm.new");
        prompt_confirm_pressed();
        ASSERT_TRUE(prompt_shown());
        EXPECT_EQ(header(), "Error Installing Mods");
        EXPECT_EQ(content(), c.message);
        prompt_cancel_pressed();
        EXPECT_EQ(read_text(mods() / "alpha-1.0.0.nvm"), old_bytes);
        // Neither the new name nor the staged copy is left behind.
        EXPECT_FALSE(fs::exists(mods() / "alpha-1.1.0.nvm"));
        EXPECT_FALSE(fs::exists(mods() / "alpha-1.1.0.nvm.new"));
        testing::internal::CaptureStdout();
        vantor::mods::scan_mods();
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(vantor::mods::get_details_for_mod("alpha").has_value());
        // A fresh scan still loads version 1.0.0, so the installed mod survives either failed
        // move.
        EXPECT_EQ(vantor::mods::get_details_for_mod("alpha")->version.to_string(), "1.0.0");
    }
}

// Without a configuration modal any attempt to show something throws, so the child only
// exits normally when the drop returned at once.
TEST_F(InstallFixture, DroppedFilesDoNothingOnceAGameWasStarted) {
    const fs::path a = write_source("a.nvm", packed_mod("a"));
    // The death test runs the block in a child process, so start_game's state never reaches the
    // other tests. Exit code 0 requires that nothing was written outside the sources folder.
    EXPECT_EXIT(
        {
            vantor::start_game("tamsel", "");
            drop_files({a});
            std::exit(files_outside_sources().empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace install_test
