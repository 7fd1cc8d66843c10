/*
 * Tests how the mod manager scans the mods folder: which files and folders it opens or skips, the
 * messages it prints, which of several mods sharing one id is kept, and when built-in mods open.
 * It then checks how the mod list file sets the mod order, the enabled mods and the latest game
 * mode, and how the list is written back. It also checks that a list save made while the mods are
 * closed, or partway through a scan, waits instead of writing an empty list. ScanTest registers a
 * content type and a "kvz" container type before each test, and its scan() returns what the scan
 * printed to stdout.
 */
#include <condition_variable>
#include <thread>

#include "manager_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace vantor::mods;
using mods_test::ManagerTest;
using mods_test::ModSpec;
using nlohmann::json;

class ScanTest : public ManagerTest {
protected:
    void SetUp() override {
        ManagerTest::SetUp();
        // The content type is registered first because the kvz container type is tied to its id.
        // The first test relies on a .kvz file opening as a pack of this type.
        pack_type_ = manager_.register_content_type({"kova.json", true});
        ASSERT_TRUE(manager_.register_container_type("kvz", {pack_type_}, false));
    }
    std::string scan() {
        testing::internal::CaptureStdout();
        manager_.scan(mods_folder());
        return testing::internal::GetCapturedStdout();
    }
    // Lists enabled mods in opening order, not in mod order, which is why the expected enabled
    // lists below follow a, b, c.
    std::vector<std::string> enabled_ids() const {
        std::vector<std::string> ids;
        for (const OpenedMod& mod : manager_.opened_mods()) {
            if (manager_.is_mod_enabled(mod.manifest.mod_id)) {
                ids.push_back(mod.manifest.mod_id);
            }
        }
        return ids;
    }
    ModContentTypeId pack_type_ = 0;
};

// The scan goes through entries in file-name order. The error for folder F is printed only after
// every entry has been looked at.
TEST_F(ScanTest, OpensRegisteredContainersAndFoldersAndReportsTheRest) {
    zip_mod({.id = "a"}, "A.nvm");
    folder_mod({.id = "b"}, "B");
    mods_test::write_text(mods_folder() / "C.txt", "notes");
    // A kvz container holding kova.json but no mod.json opens with the file's stem, D, as its id.
    mods_test::write_bytes(mods_folder() / "D.kvz", mods_test::make_zip({{"kova.json", "{}"}}));
    // The upper-case .NVM extension is skipped, so the extension match is case-sensitive.
    zip_mod({.id = "e"}, "E.NVM");
    fs::create_directories(mods_folder() / "F");
    // .zip is not a registered container type, so this file is skipped even though it holds
    // kova.json.
    mods_test::write_bytes(mods_folder() / "G.zip", mods_test::make_zip({{"kova.json", "{}"}}));

    EXPECT_EQ(scan(), "Opening mod A\n"
                      "Opening mod B\n"
                      "Skipping non-mod C.txt\n"
                      "Opening mod D\n"
                      "Skipping non-mod E.NVM\n"
                      "Opening mod F\n"
                      "Skipping non-mod G.zip\n"
                      "Error opening mod " +
                          (mods_folder() / "F").string() + ": Mod is missing a mod.json ()\n");
    EXPECT_EQ(order_ids(), (std::vector<std::string>{"a", "b", "D"}));
    EXPECT_EQ(manager_.opened_mods()[index_of("D")].content_types, std::vector<ModContentTypeId>{pack_type_});
    EXPECT_EQ(enabled_ids(), std::vector<std::string>{"D"}) << "a pack without a manifest is enabled by default";

    // A second scan starts from nothing.
    fs::remove(mods_folder() / "A.nvm");
    // Rescanning after A.nvm is gone drops a rather than keeping it from the earlier scan, so D
    // moves to index 1.
    scan();
    EXPECT_EQ(order_ids(), (std::vector<std::string>{"b", "D"}));
    EXPECT_EQ(manager_.get_mod_order_index("D"), 1);
}

// x1 sorts first but fails because it names an unknown game, so x2 is the first to open and is
// kept. x3.nvm is refused as a duplicate despite its higher version.
TEST_F(ScanTest, OfTwoModsWithOneIdTheFirstThatOpensByFileNameIsKept) {
    manager_.register_game("other");
    folder_mod({.id = "dup", .game_id = "unknown"}, "x1");
    folder_mod({.id = "dup"}, "x2");
    zip_mod({.id = "dup", .version = "2.0.0"}, "x3.nvm");
    const std::string output = scan();
    EXPECT_NE(output.find("Mod dup is present more than once: keeping x2, skipping x3.nvm\n"), std::string::npos)
        << output;
    EXPECT_NE(output.find(": Mod is for a different game (unknown)\n"), std::string::npos) << output;
    EXPECT_NE(output.find("x3.nvm: Duplicate mod found (dup)\n"), std::string::npos) << output;
    EXPECT_EQ(manager_.get_mod_path("dup"), mods_folder() / "x2");
}

TEST_F(ScanTest, BuiltInModsOpenWhenNoModOnDiskHasTheirId) {
    const std::vector<uint8_t> shadowed = mods_test::make_zip({{"mod.json", mods_test::manifest_json({.id = "a"})}});
    const std::vector<uint8_t> extra = mods_test::make_zip({{"mod.json", mods_test::manifest_json({.id = "extra"})}});
    // Only a zip signature with nothing after it, so opening fails, and the error names the
    // built-in id instead of a path.
    const std::vector<uint8_t> broken{'P', 'K', 0, 0};
    manager_.register_built_in_mod("a", shadowed);
    manager_.register_built_in_mod("extra", extra);
    manager_.register_built_in_mod("broken", broken);
    // A folder mod with id a on disk shadows the built-in a. The built-in extra is placed after
    // the mods on disk.
    folder_mod({.id = "a"});
    const std::string output = scan();
    EXPECT_EQ(order_ids(), (std::vector<std::string>{"a", "extra"}));
    EXPECT_EQ(manager_.get_mod_path("a"), mods_folder() / "a") << "the mod on disk wins";
    EXPECT_NE(output.find("Error opening mod broken: Mod is an invalid zip file ()\n"), std::string::npos) << output;
}

TEST_F(ScanTest, TheModListFileSetsOrderEnabledModsAndGameMode) {
    folder_mod({.id = "a"});
    folder_mod({.id = "b", .enabled_by_default = true});
    folder_mod({.id = "c", .enabled_by_default = true});
    struct Case {
        const char* name;
        json file;
        std::vector<std::string> order;
        std::vector<std::string> enabled;
        std::string game_mode;
    };
    // Mods b and c are enabled by default, a is not. In the first case, the unlisted c comes
    // first, then the file's order b, a. a is enabled by the file and c keeps its default, while
    // b, named in the file's order but not in its enabled list, stays off.
    const Case cases[] = {
        {"listed order after the unlisted mods",
         {{"enabled_mods", {"a"}}, {"mod_order", {"b", "a"}}, {"latest_game_mode", "speedrun"}},
         {"c", "b", "a"},
         {"a", "c"},
         "speedrun"},
        {"a non-string enables nothing from the file",
         {{"enabled_mods", {"a", 5}}, {"mod_order", {"b", "a"}}},
         {"c", "b", "a"},
         {"c"},
         "speedrun"},
        {"a non-string empties the order",
         {{"mod_order", {"a", 3}}, {"latest_game_mode", 12}},
         {"a", "b", "c"},
         {"b", "c"},
         ""},
        {"ids listed twice take the later place, unknown ids are ignored",
         {{"mod_order", {"c", "gone", "a", "c"}}, {"enabled_mods", {"gone", "b"}}},
         {"b", "a", "c"},
         {"b"},
         ""},
        {"not an object", json::array({1, 2}), {"a", "b", "c"}, {"b", "c"}, ""},
    };
    // The cases run in sequence on one manager. A file without latest_game_mode keeps the previous
    // mode, which is how the second case still shows "speedrun", while a non-string value resets
    // it to empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mods_test::write_text(list_path(), c.file.dump());
        scan();
        EXPECT_EQ(order_ids(), c.order);
        EXPECT_EQ(enabled_ids(), c.enabled);
        EXPECT_EQ(manager_.get_latest_game_mode(), c.game_mode);
    }

    // A damaged file falls back to its backup; with neither, the opening order and the
    // mods enabled by default apply.
    mods_test::write_text(list_path(), "{\"mod_order\": [");
    // The main file is cut off mid-array, so the scan falls back to the backup: unlisted b first,
    // then c, a.
    mods_test::write_text(list_path().string() + ".bak", json{{"mod_order", {"c", "a"}}}.dump());
    scan();
    EXPECT_EQ(order_ids(), (std::vector<std::string>{"b", "c", "a"}));
    fs::remove(list_path().string() + ".bak");
    // Neither file parses now, so the opening order and the default enabled mods apply.
    scan();
    EXPECT_EQ(order_ids(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(enabled_ids(), (std::vector<std::string>{"b", "c"}));
}

TEST_F(ScanTest, TheWrittenListHoldsOnlyInstalledMods) {
    folder_mod({.id = "a"});
    // The file names the uninstalled mod "gone" in both lists, and the flush writes only a.
    mods_test::write_text(list_path(), json{{"enabled_mods", {"a", "gone"}}, {"mod_order", {"gone", "a"}}}.dump());
    scan();
    manager_.flush_mod_list();
    const json written = json::parse(mods_test::read_text(list_path()));
    EXPECT_EQ(written, (json{{"enabled_mods", {"a"}}, {"mod_order", {"a"}}, {"latest_game_mode", ""}}));
    // The text must match a four-space-indented dump exactly. The previous file is kept as .bak,
    // and no .temp file is left behind.
    EXPECT_EQ(mods_test::read_text(list_path()), written.dump(4));
    EXPECT_TRUE(fs::exists(list_path().string() + ".bak"));
    EXPECT_FALSE(fs::exists(list_path().string() + ".temp"));
}

// The installer closes every mod before it replaces files and scans afterwards; a list
// save in between would write an empty list and lose the enabled mods and their order.
TEST_F(ScanTest, AListSaveWhileTheModsAreClosedWaitsForTheNextScan) {
    folder_mod({.id = "a"});
    folder_mod({.id = "b"});
    mods_test::write_text(list_path(), json{{"enabled_mods", {"a"}}, {"mod_order", {"b", "a"}}}.dump());
    scan();
    const std::string before = mods_test::read_text(list_path());
    // With every mod closed, the flush leaves the file byte for byte as it was instead of writing
    // empty lists.
    manager_.close_all_mods();
    manager_.flush_mod_list();
    EXPECT_EQ(mods_test::read_text(list_path()), before);

    // The next scan queues exactly one save to make up for the skipped one.
    const uint64_t queued = manager_.queued_save_count();
    scan();
    EXPECT_EQ(manager_.queued_save_count(), queued + 1) << "the deferred save is asked for again";
    manager_.flush_mod_list();
    const json written = json::parse(mods_test::read_text(list_path()));
    EXPECT_EQ(written["enabled_mods"], json::array({"a"}));
    EXPECT_EQ(written["mod_order"], json::array({"b", "a"}));
}

TEST(ModListFile, ReadKeepsOutputsWhenNothingParses) {
    mods_test::TempFolder folder;
    std::string mode = "kept";
    std::unordered_set<std::string> enabled;
    std::vector<std::string> order{"x"};
    // A missing file returns false. An empty object returns true, yet the mode and the order keep
    // their earlier values because the file has neither key.
    EXPECT_FALSE(read_mod_list_file(folder.path() / "mods.json", mode, enabled, order));
    mods_test::write_text(folder.path() / "mods.json", "{}");
    EXPECT_TRUE(read_mod_list_file(folder.path() / "mods.json", mode, enabled, order));
    EXPECT_EQ(mode, "kept");
    EXPECT_EQ(order, std::vector<std::string>{"x"}) << "an absent order leaves the list alone";
}

TEST(ModConfigPath, StaysInsideTheModConfigFolder) {
    mods_test::TempFolder folder;
    vantor::set_config_path(folder.path());
    const fs::path config_folder = folder.path() / "mod_config";
    // Ordinary ids, including ones with a dash, a space or a dot, map straight to
    // mod_config/<id>.json.
    for (const std::string id : {"a", "my-mod", "my pack", "pack.v2"}) {
        fs::path path;
        ASSERT_TRUE(mod_config_file_path(id, path)) << id;
        EXPECT_EQ(path, config_folder / (id + ".json"));
    }
    for (const std::string& id :
         std::vector<std::string>{"", ".", "..", "../evil", "a/b", "a\\b", "/abs", "c:x", std::string("a\0b", 3)}) {
        fs::path path;
        EXPECT_FALSE(mod_config_file_path(id, path)) << id;
    }
}

// A list save that comes while a scan has closed the mods but not yet applied the list
// file waits for the scan, and so writes the enabled mods rather than an empty list.
TEST_F(ScanTest, AListSaveDuringAScanWaitsForItsEnd) {
    folder_mod({.id = "a"});
    folder_mod({.id = "b"});
    mods_test::write_text(list_path(), json{{"enabled_mods", {"a"}}, {"mod_order", {"b", "a"}}}.dump());
    scan();

    // The saver runs on its own thread with a waiter whose quiet second passes when the
    // scan is halfway.
    std::mutex mutex;
    std::condition_variable changed;
    bool scan_paused = false;
    // The first wait delivers a save and every later one the end. The timed wait blocks until the
    // scan pauses and then reports a timeout, so the saver tries to write the list at exactly that
    // moment.
    struct PausedWaiter : SaveQueueWaiter {
        std::function<void()> before_timeout;
        bool delivered = false;
        void wait(ModConfigQueueAction& item) override {
            item = delivered ? ModConfigQueueAction{ModConfigQueueEnd{}} : ModConfigQueueAction{ModConfigQueueSave{}};
            delivered = true;
        }
        bool wait_for(ModConfigQueueAction&, std::chrono::milliseconds) override {
            before_timeout();
            return false;
        }
    } waiter;
    waiter.before_timeout = [&] {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return scan_paused; });
    };
    // The hook runs inside the scan after the mods are closed and before the list file is applied.
    manager_.set_scan_pause_for_tests([&] {
        {
            std::lock_guard lock(mutex);
            scan_paused = true;
        }
        changed.notify_all();
        // Time for the saver to reach the list; it must not get past the scan's lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    // The saver runs on its own thread while this thread scans. join returns once the saver's
    // second wait has delivered the end.
    std::thread saver([&] { mod_config_thread_func(manager_, waiter); });
    scan();
    saver.join();

    // If the save had not waited for the scan, the written list would hold no enabled mods and no
    // order.
    const json written = json::parse(mods_test::read_text(list_path()));
    EXPECT_EQ(written["enabled_mods"], json::array({"a"}));
    EXPECT_EQ(written["mod_order"], json::array({"b", "a"}));
}

} // namespace
