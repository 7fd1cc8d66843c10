// Finding mods: the status of a discovery mod, the list's filter and order, the download
// and installation with dependencies against the local test server, and the panel and its
// entries in a running UI (null render device).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <vantor/config_path.h>
#include <vantor/mods/mod_interface.h>
#include <vantor/runtime/game_entry.h>
#include <vantor/runtime/start.h>
#include <vantor/version.h>

#include "http_test_server.h"
#include "vantorui/config_registry.h"
#include "vantorui/input/input.h"
#include "vantorui/mod_discovery.h"
#include "vantorui/mod_menu.h"
#include "vantorui/program_config.h"
#include "vantorui/start/testing/null_ui.h"
#include "vantorui/ui_runtime.h"
#include "zip_builder.h"

namespace discovery_test {

namespace fs = std::filesystem;
using namespace vantorui;
using Strings = std::vector<std::string>;

// Builds the mod.json text for game "tamsel"; the minimum_vantor_version "0.0.1" lies below the
// project version 1.0.0 set in SetUp.
std::string manifest(const std::string& id, const std::string& name, const std::string& version) {
    return R"({"game_id": "tamsel", "id": ")" + id + R"(", "display_name": ")" + name + R"(", "version": ")" + version +
           R"(", "authors": ["Me"], "minimum_vantor_version": "0.0.1"})";
}

// The name is id + " Name", which is what status texts quote, e.g. "c Name" for id "c".
DiscoveryMod discovery_mod(const std::string& id, const std::string& version, Strings dependencies = {},
                           const std::string& file_url = "") {
    DiscoveryMod mod;
    mod.id = id;
    mod.name = id + " Name";
    mod.version = version;
    mod.dependencies = std::move(dependencies);
    mod.file_url = file_url;
    return mod;
}

// Files named "tamsel-download-*" in the temporary folder.
size_t download_folders() {
    // temp_directory_path() follows TMPDIR, which SetUpTestSuite points at this program's own
    // folder; a count of zero means every install removed its "tamsel-download-*" folder.
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
        count += entry.path().filename().string().rfind("tamsel-download-", 0) == 0 ? 1 : 0;
    }
    return count;
}

class DiscoveryTest : public ::testing::Test {
protected:
    // One server for the whole program: the first registered game names its document.
    static void SetUpTestSuite() {
        // The folder goes when the program ends, after the server.
        struct Owned {
            fs::path folder, temp;
            std::unique_ptr<http_test_server::TestServer> server;
            // Runs at program exit: the server stops first, then both folders go, and the
            // error_code overloads keep a failed removal from throwing during exit.
            ~Owned() {
                server.reset();
                std::error_code ignored;
                fs::remove_all(folder, ignored);
                fs::remove_all(temp, ignored);
            }
        };
        // A function-local static, so the folders and server are made once; later suites find the
        // server set and only copy its pointer.
        static Owned owned;
        std::unique_ptr<http_test_server::TestServer>& server = owned.server;
        if (server == nullptr) {
            char pattern[] = "/tmp/DiscoveryServer_XXXXXX";
            ASSERT_NE(mkdtemp(pattern), nullptr);
            owned.folder = pattern;
            // Downloads go into a temporary folder of this program's own, so that the count of
            // download folders left behind sees no other program's.
            char temp[] = "/tmp/DiscoveryTemp_XXXXXX";
            ASSERT_NE(mkdtemp(temp), nullptr);
            owned.temp = temp;
            // TMPDIR is overwritten before any download runs, so download folders land in this
            // program's own temporary folder.
            ASSERT_EQ(setenv("TMPDIR", temp, 1), 0);
            server = std::make_unique<http_test_server::TestServer>(pattern);
            vantor::GameEntry game;
            game.display_name = "Tamsel";
            game.game_id = "tamsel";
            game.mod_game_id = "tamsel";
            game.mod_discovery_url = server->url("/files/discovery.json");
            // The game is registered only once per program, with its discovery address on this
            // server.
            vantor::register_game(game);
        }
        server_ = server.get();
    }

    void SetUp() override {
        ASSERT_TRUE(server_->running()) << "the test server did not start";
        // The server's folder is emptied before each test, so only the files that test writes are
        // served.
        for (const auto& entry : fs::directory_iterator(server_->root())) {
            fs::remove_all(entry.path());
        }
        // Each test gets a fresh data folder and a newly initialised mods system with "tamsel"
        // registered.
        vantor::set_config_path(data_.path());
        vantor::set_project_version({1, 0, 0, ""});
        vantor::mods::initialize_mods();
        vantor::mods::register_game("tamsel");
    }
    // Closing all mods leaves nothing registered for the next test.
    void TearDown() override { vantor::mods::close_all_mods(); }

    fs::path mods() const { return data_.path() / "mods"; }
    std::string url(const std::string& path) const { return server_->url(path); }

    // A packed mod served at /files/<id>.nvm; its address.
    std::string serve_mod(const std::string& id, const std::string& version) {
        // The archive holds only mod.json, with the display name "<id> Name".
        mods_test::write_bytes(server_->root() / (id + ".nvm"),
                               mods_test::make_zip({{"mod.json", manifest(id, id + " Name", version)}}));
        return url("/files/" + id + ".nvm");
    }

    // A folder mod with a manifest; the scan registers it before any status is computed.
    void install_folder_mod(const std::string& id, const std::string& version) {
        fs::create_directories(mods() / id);
        mods_test::write_text(mods() / id / "mod.json", manifest(id, id + " Name", version));
        scan();
    }

    // scan_mods writes to stdout; capturing it and dropping the text keeps the test log quiet.
    static void scan() {
        testing::internal::CaptureStdout();
        vantor::mods::scan_mods();
        testing::internal::GetCapturedStdout();
    }

    // The installer with its status texts and installed mods recorded.
    struct Run {
        Strings statuses;
        Strings installed;
        DiscoveryInstaller installer;
        // The callbacks capture this, so each status text and installed mod goes into this Run's
        // vectors; a mod installed because it was asked for gets "*" after its id, dependencies do
        // not.
        explicit Run(std::vector<DiscoveryMod> mods)
            : installer(
                  std::move(mods), [this](const std::string& text) { statuses.push_back(text); },
                  [this](const DiscoveryMod& mod, bool chosen) { installed.push_back(mod.id + (chosen ? "*" : "")); }) {
            // A one-second timeout keeps the stalled download well inside the 8-second bound
            // checked below.
            installer.download_timeout = std::chrono::milliseconds(1000);
        }
        // Returns an empty string when no status has been sent.
        std::string last() const { return statuses.empty() ? "" : statuses.back(); }
    };

    // Set by SetUpTestSuite and shared by every test; the Owned static keeps the server alive
    // until program exit.
    static inline http_test_server::TestServer* server_ = nullptr;

private:
    // A new temporary data folder for each test.
    mods_test::TempFolder data_;
};

TEST_F(DiscoveryTest, StatusOfAModFromWhatIsInstalledAndOffered) {
    // "inst" 1.2.0 and "dep" 1.0.0 are installed; "offered" 2.0.0 and "plain" with no version
    // exist only in the offered list.
    install_folder_mod("inst", "1.2.0");
    install_folder_mod("dep", "1.0.0");
    const std::vector<DiscoveryMod> offered = {discovery_mod("offered", "2.0.0"), discovery_mod("plain", "")};
    using S = DiscoveryModStatus;
    struct Case {
        const char* what;
        DiscoveryMod mod;
        S status;
    };
    // For example, inst installed at 1.2.0 gives UpdateAvailable for 1.3.0, DowngradeAvailable for
    // 1.1.9 and Installed for no version; "dep:2.0.0" fails against the installed 1.0.0, while
    // "plain:3.0.0" passes because plain offers no version to compare.
    const Case cases[] = {
        {"no dependencies", discovery_mod("new", "1.0.0"), S::Download},
        {"installed, equal", discovery_mod("inst", "1.2.0"), S::Installed},
        {"installed, higher offered", discovery_mod("inst", "1.3.0"), S::UpdateAvailable},
        {"installed, lower offered", discovery_mod("inst", "1.1.9"), S::DowngradeAvailable},
        {"installed, no version offered", discovery_mod("inst", ""), S::Installed},
        {"a dependency missing", discovery_mod("new", "1.0.0", {"nowhere"}), S::MissingDependencies},
        {"a dependency installed", discovery_mod("new", "1.0.0", {"dep:1.0.0"}), S::Download},
        {"installed below the required", discovery_mod("new", "1.0.0", {"dep:2.0.0"}), S::MissingDependencies},
        {"offered at the required", discovery_mod("new", "1.0.0", {"offered:2.0.0"}), S::Download},
        {"offered below the required", discovery_mod("new", "1.0.0", {"offered:3.0.0"}), S::MissingDependencies},
        {"offered without a version", discovery_mod("new", "1.0.0", {"plain:3.0.0"}), S::Download},
        {"an empty dependency id", discovery_mod("new", "1.0.0", {":1.0.0", ""}), S::Download},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(discovery_mod_status(c.mod, offered), c.status) << c.what;
    }
}

// a needs b and c, and b needs c: c is installed first and only once, then b, then a, which is
// marked "*" as the mod asked for.
TEST_F(DiscoveryTest, DependenciesAreInstalledDepthFirstAndOnce) {
    const std::vector<DiscoveryMod> mods = {
        discovery_mod("a", "1.0.0", {"b", "c"}, serve_mod("a", "1.0.0")),
        discovery_mod("b", "1.0.0", {"c"}, serve_mod("b", "1.0.0")),
        discovery_mod("c", "1.0.0", {}, serve_mod("c", "1.0.0")),
    };
    Run run(mods);
    run.installer.download_and_install(mods[0]);
    EXPECT_EQ(run.installed, (Strings{"c", "b", "a*"}));
    EXPECT_EQ(run.last(), "Successfully installed a Name! Also installed dependencies: c Name, b Name.");
    // Only the "Installing dependency: " texts are kept, to check their order.
    Strings dependency_texts;
    for (const std::string& text : run.statuses) {
        if (text.rfind("Installing dependency: ", 0) == 0) {
            dependency_texts.push_back(text);
        }
    }
    EXPECT_EQ(dependency_texts, (Strings{"Installing dependency: c Name...", "Installing dependency: b Name..."}));
    for (const char* id : {"a", "b", "c"}) {
        EXPECT_TRUE(vantor::mods::get_details_for_mod(id).has_value()) << id;
    }
    // Each download folder was removed after use.
    EXPECT_EQ(download_folders(), 0u);
}

// An update fetched under another file name takes the place of the installed file.
TEST_F(DiscoveryTest, AnUpdateReplacesTheInstalledFileOfTheSameId) {
    // The installed file is named a-1.0.0.nvm while the update is served as a.nvm, so the old file
    // must be found by mod id and not by file name.
    mods_test::write_bytes(mods() / "a-1.0.0.nvm",
                           mods_test::make_zip({{"mod.json", manifest("a", "a Name", "1.0.0")}}));
    scan();
    ASSERT_TRUE(vantor::mods::get_details_for_mod("a").has_value());
    const std::vector<DiscoveryMod> offered = {discovery_mod("a", "2.0.0", {}, serve_mod("a", "2.0.0"))};
    Run run(offered);
    run.installer.download_and_install(offered[0]);
    EXPECT_EQ(run.installed, Strings{"a*"});
    EXPECT_FALSE(fs::exists(mods() / "a-1.0.0.nvm"));
    EXPECT_TRUE(fs::exists(mods() / "a.nvm"));
    // A rescan confirms the registry now reads version 2.0.0 from the new file.
    scan();
    ASSERT_TRUE(vantor::mods::get_details_for_mod("a").has_value());
    EXPECT_EQ(vantor::mods::get_details_for_mod("a")->version.to_string(), "2.0.0");
}

// a and b need each other: b is installed once as a dependency, a once as the chosen mod, and the
// loop does not repeat.
TEST_F(DiscoveryTest, ACycleInstallsTheOtherModOnly) {
    const std::vector<DiscoveryMod> mods = {
        discovery_mod("a", "1.0.0", {"b"}, serve_mod("a", "1.0.0")),
        discovery_mod("b", "1.0.0", {"a"}, serve_mod("b", "1.0.0")),
    };
    Run run(mods);
    run.installer.download_and_install(mods[0]);
    EXPECT_EQ(run.installed, (Strings{"b", "a*"}));
}

TEST_F(DiscoveryTest, VersionWarningsAndMissingDependencies) {
    struct Case {
        const char* what;
        std::string dependency;
        std::string offered_version; // empty: not in the document
        Strings installed;
        std::string last;
    };
    const std::string warned = "Successfully installed a Name! (with warnings \u2014 check dependency versions)";
    // "newer offered" installs d (3.0.0 meets 2.0.0) and still ends with the warning suffix;
    // "older offered" skips d; "absent" finds no d at all; in the last two only a is installed.
    const Case cases[] = {
        {"newer offered",
         "d:2.0.0",
         "3.0.0",
         {"d", "a*"},
         "Successfully installed a Name! Also installed dependencies: d Name. (with warnings \u2014 check dependency "
         "versions)"},
        {"older offered", "d:2.0.0", "1.0.0", {"a*"}, warned},
        {"absent", "d", "", {"a*"}, warned},
    };
    for (const Case& c : cases) {
        std::vector<DiscoveryMod> offered = {discovery_mod("a", "1.0.0", {c.dependency}, serve_mod("a", "1.0.0"))};
        if (!c.offered_version.empty()) {
            offered.push_back(discovery_mod("d", c.offered_version, {}, serve_mod("d", c.offered_version)));
        }
        Run run(offered);
        run.installer.download_and_install(offered[0]);
        EXPECT_EQ(run.installed, c.installed) << c.what;
        EXPECT_EQ(run.last(), c.last) << c.what;
        // Emptying the mods folder and rescanning makes each case start with nothing installed.
        fs::remove_all(mods());
        fs::create_directories(mods());
        scan();
    }
    // The warnings are shown together before the chosen mod is installed.
    std::vector<DiscoveryMod> mods = {discovery_mod("a", "1.0.0", {"d:2.0.0", "x"}, serve_mod("a", "1.0.0")),
                                      discovery_mod("d", "1.0.0", {}, serve_mod("d", "1.0.0"))};
    // d is offered at 1.0.0 against a required 2.0.0 and x is not offered at all; both warnings
    // appear in one status text.
    Run warnings(mods);
    warnings.installer.download_and_install(mods[0]);
    const std::string expected =
        "Warning(s):\n  Dependency 'd Name' requires v2.0.0 but the discovery only has v1.0.0. Skipping auto-install; "
        "please install it manually.\n  Dependency 'x' required by 'a Name' was not found in the discovery and must "
        "be installed manually.\n";
    // The warning is searched among all statuses, since later texts follow it.
    EXPECT_NE(std::find(warnings.statuses.begin(), warnings.statuses.end(), expected), warnings.statuses.end());
}

// d is offered with an empty address: its failure stops the whole installation, so a is not
// installed either and no install callback fires.
TEST_F(DiscoveryTest, ADependencyWithoutAddressStopsTheInstallation) {
    const std::vector<DiscoveryMod> mods = {discovery_mod("a", "1.0.0", {"d"}, serve_mod("a", "1.0.0")),
                                            discovery_mod("d", "1.0.0", {}, "")};
    Run run(mods);
    run.installer.download_and_install(mods[0]);
    EXPECT_EQ(run.last(), "Dependency installation failed:\n  Dependency 'd Name': No download URL available for d "
                          "Name\n");
    EXPECT_TRUE(run.installed.empty());
    EXPECT_FALSE(vantor::mods::get_details_for_mod("a").has_value());
}

TEST_F(DiscoveryTest, BadAnswersAreReportedAndLeaveNothingBehind) {
    // A short body that is not a readable archive, served as corrupt.nvm.
    mods_test::write_bytes(server_->root() / "corrupt.nvm", std::vector<uint8_t>{'P', 'K', 3, 4, 0, 1, 2, 3});
    // The query and fragment follow the file name, so the download must take its name from the
    // path alone to succeed.
    const std::string query_url = serve_mod("q", "1.0.0") + "?v=2#top";
    struct Case {
        const char* what;
        std::string file_url;
        std::string last_prefix;
    };
    // Only prefixes are checked because the HTTP library's own text follows them; /short and
    // /stall are server routes that end the body early or stop sending.
    const Case cases[] = {
        {"not found", url("/files/none.nvm"),
         "Installation failed: Download/install error for F: HTTP download error: 404 "},
        {"short body", url("/short"), "Installation failed: Download/install error for F: libcurl download error: "},
        {"corrupted archive", url("/files/corrupt.nvm"), "Installation failed: "},
        {"stalled", url("/stall"), "Installation failed: Download/install error for F: libcurl download error: "},
        {"an address with a query", query_url, "Successfully installed F!"},
    };
    for (const Case& c : cases) {
        // Every case uses id q with the name "F", so each text reads "for F".
        DiscoveryMod mod = discovery_mod("q", "1.0.0", {}, c.file_url);
        mod.name = "F";
        Run run({mod});
        const auto start = std::chrono::steady_clock::now();
        run.installer.download_and_install(mod);
        EXPECT_EQ(run.last().rfind(c.last_prefix, 0), 0u) << c.what << ": " << run.last();
        // With the one-second timeout no case may wait 8 seconds, including the stalled one.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8)) << c.what << " waited";
        EXPECT_EQ(download_folders(), 0u) << c.what;
    }
    // Of all the cases only the query address installs q, as q.nvm.
    EXPECT_TRUE(vantor::mods::get_details_for_mod("q").has_value());
    EXPECT_TRUE(fs::exists(mods() / "q.nvm"));
}

// The name is the last path segment after the query and fragment are cut off, so "#x/y" does not
// yield "y"; no slash, an empty segment, "." or ".." gives "download.zip".
TEST(DiscoveryDownloadName, LastSegmentWithoutQueryOrFragment) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://h/mods/speed.nvm", "speed.nvm"}, {"http://h/mods/speed.nvm?v=2", "speed.nvm"},
        {"http://h/speed.nvm#x/y", "speed.nvm"},  {"nowhere", "download.zip"},
        {"http://h/mods/", "download.zip"},       {"http://h/mods/..", "download.zip"},
        {"http://h/mods/.?x=/y", "download.zip"},
    };
    for (const auto& [url, name] : cases) {
        EXPECT_EQ(download_file_name(url), name) << url;
    }
}

// A mod with no game_id shows for every game, while delta shows only for "tamsel"; names are
// compared with ASCII letters case-folded.
TEST(DiscoveryList, FilterAndOrder) {
    auto named = [](const std::string& name, const std::string& game = "") {
        DiscoveryMod mod;
        mod.name = name;
        mod.game_id = game;
        return mod;
    };
    const std::vector<DiscoveryMod> mods = {
        named("beta"),           named("Alpha"),          named("alpha"), named("ALPHA2"), named("\xC3\x89t\xC3\xA9"),
        named("gamma", "other"), named("delta", "tamsel")};
    auto names = [](const std::vector<DiscoveryMod>& list) {
        Strings out;
        for (const DiscoveryMod& mod : list) {
            out.push_back(mod.name);
        }
        return out;
    };
    // "Alpha" stays before "alpha", "ALPHA2" follows its prefix "alpha", and the non-ASCII name is
    // last because its first byte 0xC3 is above every ASCII letter.
    const Strings ascending = {"Alpha", "alpha", "ALPHA2", "beta", "delta", "\xC3\x89t\xC3\xA9"};
    EXPECT_EQ(names(filter_discovery_mods(mods, "tamsel", "", true)), ascending);
    // Descending is exactly the ascending list reversed, tied names included.
    EXPECT_EQ(names(filter_discovery_mods(mods, "tamsel", "", false)), Strings(ascending.rbegin(), ascending.rend()));
    EXPECT_EQ(names(filter_discovery_mods(mods, "tamsel", "ALP", true)), (Strings{"Alpha", "alpha", "ALPHA2"}));
    // The search matches anywhere in the name with case folded, so "eTa" finds "beta".
    EXPECT_EQ(names(filter_discovery_mods(mods, "tamsel", "eTa", true)), (Strings{"beta"}));
    EXPECT_TRUE(filter_discovery_mods(mods, "tamsel", "\xC3\xA9T\xC3\xA9", true).empty()) << "only ASCII letters fold";
    // For "other", gamma and the five mods without a game_id make 6.
    EXPECT_EQ(names(filter_discovery_mods(mods, "other", "", true)).size(), 6u) << "delta is tamsel's";
}

TEST(DiscoveryEntryText, RequirementsAndThumbnailKey) {
    // "id:version" becomes "id vversion", a bare id stays as written, and an empty list gives an
    // empty string.
    EXPECT_EQ(requirements_text({"core:1.2.0", "extra"}), "Requires: core v1.2.0, extra");
    EXPECT_EQ(requirements_text({}), "");
    // FNV-1a of "a" as published.
    EXPECT_EQ(fnv1a_64("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(fnv1a_64(""), 0xcbf29ce484222325ULL);
}

// The panel in a running UI: the document is loaded on the worker, the frames apply it.
class DiscoveryPanelTest : public DiscoveryTest, public start_testing::NullUi {
protected:
    // The base SetUp runs first; the frontend hooks are set before start_null_ui, and the registry
    // and menu state are reset before the context is created.
    void SetUp() override {
        DiscoveryTest::SetUp();
        programconfig::set_program_name("Tamsel");
        UiFrontendHooks frontend;
        frontend.is_game_started = [] { return true; }; // no launcher
        set_ui_frontend_hooks(frontend);
        start_null_ui();
        vantorinput::reset_input_state();
        config::reset_registry();
        reset_mod_menu_state();
        update_game_mod_id("tamsel");
        context = create_context();
    }
    void TearDown() override {
        // The worker is waited on before the context closes and the UI stops, so no job outlives
        // the test; the base TearDown closes the mods last.
        wait_idle();
        try_close_current_context();
        deinit_ui();
        config::reset_registry();
        reset_mod_menu_state();
        set_ui_frontend_hooks({});
        DiscoveryTest::TearDown();
    }

    // Written as discovery.json, which the server serves at the game's discovery address
    // /files/discovery.json.
    void serve_document(const std::string& text) { mods_test::write_text(server_->root() / "discovery.json", text); }

    // The panel is created between open() and close(), then shown; wait_idle returns once the
    // worker's load has been applied.
    ModDownloadsPanel* open_panel() {
        context.open();
        panel = context.create_element<ModDownloadsPanel>(context.get_root_element());
        context.close();
        show_context(context);
        wait_idle();
        return panel;
    }

    // Frames until the worker is done and its results are applied.
    void wait_idle() {
        // The loop is skipped when no panel exists; the two frames after it apply results that
        // arrived as busy cleared.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (panel != nullptr && panel->is_busy() && std::chrono::steady_clock::now() < deadline) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        frame();
        frame();
    }

    // Panel calls go between open() and close(), and one frame afterwards applies what they
    // changed.
    template <typename Work> void in_panel(Work work) {
        context.open();
        work();
        context.close();
        frame();
    }

    // Inner RML, so quotes read as &quot;.
    std::string status() { return panel->get_status_label()->get_base()->GetInnerRML(); }

    ContextId context = ContextId::null();
    ModDownloadsPanel* panel = nullptr;
};

// Builds an object keyed by name, with id equal to the name, version 1.0.0 and game "tamsel".
std::string document_of(const std::vector<std::pair<std::string, std::string>>& mods) {
    nlohmann::json document = nlohmann::json::object();
    for (const auto& [name, file_url] : mods) {
        document[name] = {{"id", name}, {"version", "1.0.0"}, {"file_url", file_url}, {"game_id", "tamsel"}};
    }
    return document.dump();
}

TEST_F(DiscoveryPanelTest, TheListSearchAndSortOfTheDocument) {
    serve_document(document_of({{"zeta", ""}, {"Alpha", ""}, {"beta", ""}}));
    open_panel();
    // All three records load, sorted ascending so "Alpha" comes first.
    EXPECT_EQ(status(), "Found 3 mod(s) in discovery");
    ASSERT_EQ(panel->get_entries().size(), 3u);
    EXPECT_EQ(panel->get_entries()[0]->get_mod().name, "Alpha");
    // Each press reverses the order and flips the button label between A→Z and Z→A.
    in_panel([&] { panel->sort_pressed(); });
    EXPECT_EQ(panel->get_entries()[0]->get_mod().name, "zeta");
    EXPECT_EQ(panel->get_sort_button()->get_label()->get_base()->GetInnerRML(), "Name (Z\u2192A)");
    in_panel([&] { panel->sort_pressed(); });
    EXPECT_EQ(panel->get_sort_button()->get_label()->get_base()->GetInnerRML(), "Name (A\u2192Z)");
    in_panel([&] { panel->search_changed("ALP"); });
    ASSERT_EQ(panel->get_entries().size(), 1u);
    in_panel([&] { panel->search_changed("xyz"); });
    EXPECT_EQ(status(), "No mods match &quot;xyz&quot;");
}

TEST_F(DiscoveryPanelTest, AFailedLoadIsShownAndTypingAfterItFindsNothing) {
    open_panel(); // no document served
    // No discovery.json was written, so the server answers 404 and the load fails.
    EXPECT_EQ(status(), "Failed to load discovery data: HTTP error: 404");
    in_panel([&] { panel->search_changed("a"); });
    // After a failed load there is nothing to search, so typing gives "No mods available" instead
    // of "No mods match".
    EXPECT_EQ(status(), "No mods available in discovery");
}

TEST_F(DiscoveryPanelTest, ADownloadRunsOnTheWorkerAndMarksTheEntryInstalled) {
    const std::string file = serve_mod("speed", "1.0.0");
    serve_document(document_of({{"speed", file}}));
    open_panel();
    ASSERT_EQ(panel->get_entries().size(), 1u);
    ModDiscoveryEntry* entry = panel->get_entries()[0];
    EXPECT_EQ(entry->get_status(), DiscoveryModStatus::Download);
    in_panel([&] { panel->download_and_install_mod(entry->get_mod()); });
    // The button is disabled as soon as the job starts and stays disabled once the entry becomes
    // Installed.
    EXPECT_FALSE(entry->get_download_button()->is_enabled()) << "disabled while the job runs";
    wait_idle();
    EXPECT_EQ(status(), "Successfully installed speed!");
    EXPECT_EQ(entry->get_status(), DiscoveryModStatus::Installed);
    EXPECT_FALSE(entry->get_download_button()->is_enabled());
    EXPECT_TRUE(vantor::mods::get_details_for_mod("speed").has_value());
}

// The worker keeps only the channel it shares with the panel: a panel destroyed meanwhile is
// never touched, and the download still completes.
TEST_F(DiscoveryPanelTest, APanelDestroyedDuringADownloadIsLeftAlone) {
    // The file is served as /files/slow.nvm, while the document points at the /slow/ address,
    // keeping the job running while the panel is destroyed.
    serve_mod("slow", "1.0.0");
    serve_document(document_of({{"slow", url("/slow/slow.nvm")}}));
    open_panel();
    ASSERT_EQ(panel->get_entries().size(), 1u);
    in_panel([&] { panel->download_and_install_mod(panel->get_entries()[0]->get_mod()); });
    ASSERT_TRUE(panel->is_busy());
    context.open();
    context.destroy_element(panel);
    context.close();
    panel = nullptr;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Frames are drawn while polling until the mod is registered or the 20-second deadline passes.
    while (!vantor::mods::get_details_for_mod("slow") && std::chrono::steady_clock::now() < deadline) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(vantor::mods::get_details_for_mod("slow").has_value());
    // The worker's last steps (its closing texts) end soon after; it finishes before the next
    // test resets what it reads.
    while (ModDownloadsPanel::jobs_running() != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Shares the earlier deadline, so both waits together take at most 20 seconds.
    EXPECT_EQ(ModDownloadsPanel::jobs_running(), 0u);
    frame();
}

// The first game names a discovery address: "Find Mods" comes right after "Manage Mods",
// unless a game has started.
TEST_F(DiscoveryPanelTest, TheFindModsTabFollowsManageMods) {
    serve_document(document_of({{"alpha", ""}}));
    config::create_config_tab("General", "general", false);
    config::create_mods_tab("Manage Mods");
    config::finalize();
    config::init_modal();
    config::open_tab("mod_discovery");
    // Tabs in order: General 0, Manage Mods 1, Find Mods 2.
    EXPECT_EQ(config::get_modal()->get_active_tab(), 2);
    config::reset_registry();
    // EXPECT_EXIT runs the block in a child process, so start_game leaves no state for later
    // tests; there the Find Mods tab does not exist, open_tab leaves tab 0 active, and _Exit
    // returns the result as the exit code.
    EXPECT_EXIT(
        {
            vantor::start_game("tamsel", "");
            config::create_config_tab("General", "general", false);
            config::create_mods_tab("Manage Mods");
            config::finalize();
            config::init_modal();
            config::open_tab("mod_discovery");
            std::_Exit(config::get_modal()->get_tab_set()->get_active_tab() == 0 ? 0 : 1); // no such tab
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(DiscoveryPanelTest, EntryThumbnailsAndStatusLooks) {
    context.open();
    auto entry_for = [&](const std::string& id, const std::string& image, const std::string& thumb_url) {
        DiscoveryMod mod = discovery_mod(id, "1.0.0");
        mod.name = "Named";
        mod.thumbnail_image = image;
        mod.thumbnail_url = thumb_url;
        return context.create_element<ModDiscoveryEntry>(context.get_root_element(), mod);
    };
    const std::string png = "data:image/png;base64,iVBORw0KGgo=";
    // The thumbnail key is the id, else thumbnail_url, else the name, as these entries show;
    // fnv1a_64 of it gives the source "discovery_thumb_<decimal hash>".
    auto source = [](const std::string& key) { return "discovery_thumb_" + std::to_string(fnv1a_64(key)); };
    EXPECT_EQ(entry_for("k", png, "http://x/t.png")->get_thumbnail_source(), source("k"));
    EXPECT_EQ(entry_for("", png, "http://x/t.png")->get_thumbnail_source(), source("http://x/t.png"));
    EXPECT_EQ(entry_for("", png, "")->get_thumbnail_source(), source("Named"));
    // An image that is not a data URL becomes the element's src as written, with no generated
    // source.
    ModDiscoveryEntry* plain = entry_for("k", "icons/Reset.svg", "http://x/t.png");
    EXPECT_EQ(plain->get_thumbnail_source(), "");
    EXPECT_EQ(plain->get_thumbnail()->get_base()->GetAttribute<std::string>("src", ""), "icons/Reset.svg");
    // With neither image nor address the src stays empty.
    ModDiscoveryEntry* none = entry_for("k", "", "");
    EXPECT_EQ(none->get_thumbnail()->get_base()->GetAttribute<std::string>("src", ""), "");

    // Installed disables the button; going back to Download enables it again, but the Installed
    // grey background is kept.
    none->set_status(DiscoveryModStatus::Installed);
    EXPECT_FALSE(none->get_download_button()->is_enabled());
    const auto grey = none->get_download_button()->get_properties().at(Rml::PropertyId::BackgroundColor);
    none->set_status(DiscoveryModStatus::Download);
    EXPECT_TRUE(none->get_download_button()->is_enabled());
    EXPECT_EQ(none->get_download_button()->get_properties().at(Rml::PropertyId::BackgroundColor).ToString(),
              grey.ToString())
        << "the grey stays";
    // The label is read only after the context is closed, shown and drawn.
    context.close();
    show_context(context);
    frame();
    EXPECT_EQ(none->get_download_button()->get_label()->get_base()->GetInnerRML(), "Download");
}

} // namespace discovery_test
