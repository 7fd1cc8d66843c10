#include "manager_fixture.h"

#include <functional>
#include <future>
#include <memory>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace vantor::mods;
using mods_test::ManagerTest;
using mods_test::ModSpec;
using nlohmann::json;
using vantor::config::ConfigValue;

// Hands the saver scripted items at scripted times on a clock that moves only when the
// saver waits: an item comes when its time is within the wait, else the wait times out.
class ScriptedWaiter : public SaveQueueWaiter {
public:
    struct Step {
        int64_t at_ms;
        ModConfigQueueAction item;
    };
    explicit ScriptedWaiter(std::vector<Step> steps) : steps_(std::move(steps)) {}

    void wait(ModConfigQueueAction& item) override {
        if (next_ == steps_.size()) {
            item = ModConfigQueueEnd{};
            return;
        }
        now_ms = std::max(now_ms, steps_[next_].at_ms);
        item = steps_[next_++].item;
    }
    bool wait_for(ModConfigQueueAction& item, std::chrono::milliseconds timeout) override {
        if (next_ < steps_.size() && steps_[next_].at_ms <= now_ms + timeout.count()) {
            now_ms = std::max(now_ms, steps_[next_].at_ms);
            item = steps_[next_++].item;
            return true;
        }
        now_ms += timeout.count();
        timeouts_ms.push_back(now_ms);
        if (on_timeout) {
            on_timeout();
        }
        return false;
    }

    int64_t now_ms = 0;
    std::vector<int64_t> timeouts_ms; // the moments at which a batch was complete
    std::function<void()> on_timeout;

private:
    std::vector<Step> steps_;
    size_t next_ = 0;
};

class SaverTest : public ManagerTest {
protected:
    void SetUp() override {
        ManagerTest::SetUp();
        open_all({{.id = "a"}, {.id = "b"}});
    }
    void run(ScriptedWaiter& waiter) { mod_config_thread_func(manager_, waiter); }
    bool list_written() const { return fs::exists(list_path()); }
    int list_writes() const {
        return list_written() ? 1 + static_cast<int>(fs::exists(list_path().string() + ".bak")) : 0;
    }
};

TEST_F(SaverTest, ChangesHalfASecondApartAreWrittenOnceASecondAfterTheLast) {
    ScriptedWaiter waiter({{0, ModConfigQueueSave{}},
                           {500, ModConfigQueueSave{}},
                           {1000, ModConfigSetLatestGamemode{}},
                           {9000, ModConfigQueueEnd{}}});
    // The list is written as it is at the flush, not as it was when the items came.
    waiter.on_timeout = [this] { manager_.enable_mod("b", true, false); };
    run(waiter);
    EXPECT_EQ(waiter.timeouts_ms, std::vector<int64_t>{2000});
    EXPECT_EQ(list_writes(), 1);
    EXPECT_EQ(json::parse(mods_test::read_text(list_path()))["enabled_mods"], json::array({"b"}));
}

TEST_F(SaverTest, ASteadyStreamPostponesTheWriteUntilItPauses) {
    ScriptedWaiter waiter({{0, ModConfigQueueSave{}},
                           {900, ModConfigQueueSave{}},
                           {1800, ModConfigQueueSave{}},
                           {2700, ModConfigQueueSave{}},
                           {5000, ModConfigQueueSave{}},
                           {9000, ModConfigQueueEnd{}}});
    run(waiter);
    EXPECT_EQ(waiter.timeouts_ms, (std::vector<int64_t>{3700, 6000}));
    EXPECT_EQ(list_writes(), 2);
}

// The program quits half a second after a change: the end writes the batch at once, as the
// quiet second would have, and the saver takes nothing after the end.
TEST_F(SaverTest, AnEndWhileCollectingWritesTheBatchAtOnce) {
    manager_.enable_mod("b", true, false);
    manager_.set_mod_config_value("a", "level", ConfigValue(7.0));
    ScriptedWaiter waiter({{0, ModConfigQueueSave{}},
                           {0, ModConfigQueueSaveMod{"a"}},
                           {500, ModConfigQueueEnd{}},
                           {600, ModConfigQueueSave{}}});
    run(waiter);
    EXPECT_TRUE(waiter.timeouts_ms.empty()) << "the saver waited for a quiet second after the end";
    EXPECT_EQ(waiter.now_ms, 500);
    ASSERT_EQ(list_writes(), 1);
    EXPECT_EQ(json::parse(mods_test::read_text(list_path()))["enabled_mods"], json::array({"b"}));
    const fs::path stored = data_.path() / "mod_config" / "a.json";
    ASSERT_TRUE(fs::exists(stored));
    EXPECT_EQ(json::parse(mods_test::read_text(stored))["storage"]["level"], 7.0);
}

// The program's orderly end asks for the batch 300 ms into it: it is written then and the
// asker told, and the saver goes on (a change after the flush is written after its quiet
// second).
TEST_F(SaverTest, AFlushWritesTheBatchAtOnceAndTheSaverGoesOn) {
    manager_.set_mod_config_value("a", "level", ConfigValue(5.0));
    auto written = std::make_shared<std::promise<void>>();
    std::future<void> told = written->get_future();
    ScriptedWaiter waiter({{0, ModConfigQueueSave{}},
                           {0, ModConfigQueueSaveMod{"a"}},
                           {300, ModConfigQueueFlush{written}},
                           {400, ModConfigQueueSave{}},
                           {9000, ModConfigQueueEnd{}}});
    bool written_at_first_timeout = false;
    waiter.on_timeout = [&] { written_at_first_timeout = list_written(); };
    run(waiter);
    EXPECT_EQ(told.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "the flush was never answered";
    EXPECT_TRUE(written_at_first_timeout) << "the flush did not write the list at once";
    EXPECT_EQ(waiter.timeouts_ms, std::vector<int64_t>{1400});
    EXPECT_EQ(list_writes(), 2);
    const fs::path stored = data_.path() / "mod_config" / "a.json";
    ASSERT_TRUE(fs::exists(stored));
    EXPECT_EQ(json::parse(mods_test::read_text(stored))["storage"]["level"], 5.0);
}

// A list or a configuration that cannot be written (a file stands where its folder should
// be) is named on the console, and the flush says so.
TEST_F(SaverTest, AFailedWriteIsReported) {
    mods_test::write_text(data_.path() / "blocked", "a file, not a folder");
    struct Case {
        const char* what;
        std::function<bool()> flush;
        const char* message;
    };
    const Case cases[] = {
        {"the mod list",
         [&] {
             manager_.set_mod_list_path(data_.path() / "blocked" / "mods.json");
             return manager_.flush_mod_list();
         },
         "[WARN] Could not save mods.json\n"},
        {"a mod's configuration",
         [&] {
             fs::remove_all(data_.path() / "mod_config");
             mods_test::write_text(data_.path() / "mod_config", "a file, not a folder");
             return manager_.flush_mod_configs({"a"});
         },
         "[WARN] Could not save a.json\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        const bool flushed = c.flush();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(flushed);
        EXPECT_EQ(err, c.message);
    }
}

TEST_F(SaverTest, ModConfigurationsAreWrittenOnceAndUnknownIdsSkipped) {
    manager_.set_mod_config_value("a", "level", ConfigValue(42.0));
    ScriptedWaiter waiter({{0, ModConfigQueueSaveMod{"ghost"}},
                           {10, ModConfigQueueSaveMod{"a"}},
                           {20, ModConfigQueueSaveMod{"a"}},
                           {30, ModConfigQueueSaveMod{"../a"}},
                           {9000, ModConfigQueueEnd{}}});
    run(waiter);
    const fs::path stored = data_.path() / "mod_config" / "a.json";
    ASSERT_TRUE(fs::exists(stored));
    EXPECT_FALSE(fs::exists(stored.string() + ".bak")) << "written once";
    const json document = json::parse(mods_test::read_text(stored));
    EXPECT_EQ(document["mod_id"], "a");
    EXPECT_EQ(document["storage"]["level"], 42.0);
    EXPECT_FALSE(fs::exists(data_.path() / "mod_config" / "ghost.json"));
    EXPECT_FALSE(list_written()) << "no list change was asked for";
}

// Ids are checked when mods open; the saver checks again before an id becomes a file name,
// so a mod added by any other way cannot write outside "mod_config".
TEST_F(SaverTest, AnIdThatWouldLeaveTheConfigFolderIsNotSaved) {
    vantor::mods::ModManifest manifest;
    manifest.mod_id = "../escaped";
    vantor::config::Config config;
    config.set_id(manifest.mod_id);
    manager_.add_opened_mod(std::move(manifest), std::move(config), {0}, {}, {});
    ScriptedWaiter waiter({{0, ModConfigQueueSaveMod{"../escaped"}}, {9000, ModConfigQueueEnd{}}});
    run(waiter);
    EXPECT_EQ(waiter.timeouts_ms, std::vector<int64_t>{1000});
    EXPECT_FALSE(fs::exists(data_.path() / "escaped.json"));
    EXPECT_TRUE(fs::is_empty(data_.path() / "mod_config"));
}

// The data folder of a manager with its own saver, holding mod "a": returns the mod's folder.
fs::path write_mod_a(const fs::path& data) {
    vantor::set_config_path(data);
    vantor::set_project_version({1, 0, 0, ""});
    const fs::path root = data / "mods" / "a";
    fs::create_directories(root);
    fs::create_directories(data / "mod_config");
    mods_test::write_text(root / "mod.json", mods_test::manifest_json({.id = "a"}));
    return root;
}

// A player's last change, still being collected: mod "a" opened, enabled and given an option.
void collect_a_change(ModManager& manager, const fs::path& data, const fs::path& root) {
    manager.register_game("tamsel");
    manager.set_mod_list_path(data / "mods.json");
    std::string param;
    ASSERT_EQ(manager.open_mod_from_path(root, param, {}, true), ModOpeningError::Good) << param;
    manager.enable_mod("a", true, true);
    manager.set_mod_config_value("a", "level", ConfigValue(3.0));
    manager.queue_save(ModConfigQueueSaveMod{"a"});
}

// A mod enabled and an option changed just before the manager goes (as at the program's exit):
// its destructor ends the saver, which writes both before it is joined.
TEST(SaverLifetime, DestroyingTheManagerWritesWhatWasStillBeingCollected) {
    mods_test::TempFolder folder;
    const fs::path root = write_mod_a(folder.path());
    {
        ModManager manager;
        ASSERT_NO_FATAL_FAILURE(collect_a_change(manager, folder.path(), root));
    }
    ASSERT_TRUE(fs::exists(folder.path() / "mods.json")) << "the list was not written";
    const json list = json::parse(mods_test::read_text(folder.path() / "mods.json"));
    EXPECT_EQ(list["enabled_mods"], json::array({"a"}));
    EXPECT_EQ(list["mod_order"], json::array({"a"}));
    ASSERT_TRUE(fs::exists(folder.path() / "mod_config" / "a.json")) << "the configuration was not written";
    const json stored = json::parse(mods_test::read_text(folder.path() / "mod_config" / "a.json"));
    EXPECT_EQ(stored["storage"]["level"], 3.0);
}

// The program's orderly end, with the manager's own saver: a mod enabled and an option
// changed just before it are on disk when the flush returns, long before the quiet second
// (and whatever becomes of the manager later). A flush with nothing collected returns too.
TEST(SaverLifetime, AFlushReturnsOnceTheCollectedChangesAreWritten) {
    mods_test::TempFolder folder;
    const fs::path root = write_mod_a(folder.path());
    ModManager manager;
    ASSERT_NO_FATAL_FAILURE(collect_a_change(manager, folder.path(), root));
    manager.flush_saves();
    ASSERT_TRUE(fs::exists(folder.path() / "mods.json")) << "the list was not written by the flush";
    EXPECT_EQ(json::parse(mods_test::read_text(folder.path() / "mods.json"))["enabled_mods"], json::array({"a"}));
    ASSERT_TRUE(fs::exists(folder.path() / "mod_config" / "a.json")) << "the configuration was not written";
    EXPECT_EQ(json::parse(mods_test::read_text(folder.path() / "mod_config" / "a.json"))["storage"]["level"], 3.0);
    manager.flush_saves();
    EXPECT_FALSE(fs::exists(folder.path() / "mods.json.bak")) << "a flush with nothing collected wrote the list";
}

// A forked child (as a death test's) has no saver thread: its shutdown's flush returns at
// once instead of waiting for an answer that never comes.
TEST(SaverLifetime, AFlushInAForkedChildReturns) {
    mods_test::TempFolder folder;
    const fs::path root = write_mod_a(folder.path());
    ModManager manager;
    ASSERT_NO_FATAL_FAILURE(collect_a_change(manager, folder.path(), root));
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        manager.flush_saves();
        std::_Exit(0);
    }
    int status = 0;
    pid_t ended = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    EXPECT_EQ(ended, child) << "the child's flush never returned";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
