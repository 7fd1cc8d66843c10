// Texture-pack actions: queued from any thread, drained into the context's sets, and
// turned into the packs in mod order.
#include <vantorui/renderer/texture_packs.h>

#include <vantorui/ui_runtime.h>

#include <vantor/config/config.h>
#include <vantor/mods/mod_interface.h>
#include <vantor/mods/mod_manager.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vantorui::renderer::drain_texture_pack_actions;
using vantorui::renderer::texture_pack_directories;
using vantorui::renderer::texture_pack_option_id;

// Mods are added to the process's one manager in the order given: that is their mod order.
// Each test uses ids of its own, since the manager lives as long as the process.
void add_pack_mod(const std::string& id, vantor::config::Config config = vantor::config::Config()) {
    // Each mod's root is /packs/<id>.kvz, for example /packs/order-a.kvz for "order-a". Only the
    // paths are compared, so no such file has to exist.
    vantor::mods::ModManifest manifest;
    manifest.mod_id = id;
    manifest.mod_root_path = fs::path("/packs") / (id + ".kvz");
    vantor::mods::mod_manager().add_opened_mod(std::move(manifest), std::move(config), {}, {}, {});
}

// Looks up the mod by id in the shared manager. A missing id is a non-fatal failure.
const vantor::mods::OpenedMod& opened(const std::string& id) {
    size_t index = 0;
    EXPECT_TRUE(vantor::mods::mod_manager().find_mod_by_id(id, index)) << id;
    return vantor::mods::mod_manager().opened_mods()[index];
}

// Reduces each directory to its path string, and checks that no entry has a zip base path.
std::vector<std::string> paths_of(const std::vector<Kova::ReplacementDirectory>& directories) {
    std::vector<std::string> paths;
    for (const Kova::ReplacementDirectory& directory : directories) {
        EXPECT_TRUE(directory.zipBasePath.empty());
        paths.push_back(directory.dirOrZipPath.string());
    }
    return paths;
}

class TexturePacksTest : public testing::Test {
protected:
    void SetUp() override {
        // Whatever an earlier test left queued.
        std::unordered_set<std::string> a, b;
        // The action queue is process-wide, so it is drained into throwaway sets before each test.
        drain_texture_pack_actions(a, b);
    }
    // These stand in for the context's sets of enabled mods and packs switched off from the mod
    // menu.
    std::unordered_set<std::string> enabled;
    std::unordered_set<std::string> secondaryDisabled;
};

TEST_F(TexturePacksTest, ActionsFromSeveralThreadsThenOneDrainGiveThePacksInModOrder) {
    // Registered in this order, so a comes first in the mod order and f comes last.
    for (const char* id : {"order-a", "order-b", "order-c", "order-d", "order-e", "order-f"}) {
        add_pack_mod(id);
    }
    // Each thread's actions stay in its own order; the threads interleave freely.
    std::vector<std::thread> threads;
    threads.emplace_back([] {
        vantorui::renderer::enable_texture_pack(vantor::mods::mod_manager(), opened("order-a"));
        vantorui::renderer::enable_texture_pack(vantor::mods::mod_manager(), opened("order-d"));
    });
    threads.emplace_back([] {
        vantorui::renderer::enable_texture_pack(vantor::mods::mod_manager(), opened("order-b"));
        vantorui::renderer::disable_texture_pack(opened("order-b"));
        vantorui::renderer::enable_texture_pack(vantor::mods::mod_manager(), opened("order-f"));
    });
    threads.emplace_back([] {
        vantorui::renderer::enable_texture_pack(vantor::mods::mod_manager(), opened("order-e"));
        vantorui::renderer::secondary_disable_texture_pack("order-e");
        vantorui::renderer::enable_texture_pack(vantor::mods::mod_manager(), opened("order-c"));
        vantorui::renderer::trigger_texture_pack_update();
    });
    for (std::thread& thread : threads) {
        thread.join();
    }

    // true because actions were queued. b was enabled and then disabled, so it is gone. e stays
    // enabled, and its secondary disable is kept in the second set.
    ASSERT_TRUE(drain_texture_pack_actions(enabled, secondaryDisabled));
    EXPECT_EQ(enabled, (std::unordered_set<std::string>{"order-a", "order-c", "order-d", "order-e", "order-f"}));
    EXPECT_EQ(secondaryDisabled, (std::unordered_set<std::string>{"order-e"}));
    // The mod first in the mod order comes last and wins; a switched-off pack stays out.
    EXPECT_EQ(paths_of(texture_pack_directories(enabled, secondaryDisabled)),
              (std::vector<std::string>{"/packs/order-f.kvz", "/packs/order-d.kvz", "/packs/order-c.kvz",
                                        "/packs/order-a.kvz"}));

    // Nothing queued: nothing to hand over. An update alone still asks for a hand-over.
    EXPECT_FALSE(drain_texture_pack_actions(enabled, secondaryDisabled));
    vantorui::renderer::trigger_texture_pack_update();
    EXPECT_TRUE(drain_texture_pack_actions(enabled, secondaryDisabled));
    // So does the disable of a pack that was never enabled.
    vantorui::renderer::disable_texture_pack(opened("order-b"));
    EXPECT_TRUE(drain_texture_pack_actions(enabled, secondaryDisabled));
    // Disabling b, which was not in the set, still counts as an action but leaves the set at its
    // five entries.
    EXPECT_EQ(enabled.size(), 5u);
}

TEST_F(TexturePacksTest, AModUnknownToTheModSystemComesFirst) {
    add_pack_mod("known-1");
    // "gone" matches no mod, so its directory has an empty path and is placed first, where every
    // known pack wins over it.
    enabled = {"known-1", "gone"};
    EXPECT_EQ(paths_of(texture_pack_directories(enabled, secondaryDisabled)),
              (std::vector<std::string>{"", "/packs/known-1.kvz"}));
}

TEST_F(TexturePacksTest, TheModsOwnSwitchKeepsItsPackOutWhileTheModIsEnabled) {
    using vantor::config::Config;
    struct Case {
        const char* id;
        Config config;
        bool listed;
    };
    auto with_bool = [](bool value) {
        Config config;
        // The default value is true, then the value under test is set explicitly.
        config.add_bool_option(texture_pack_option_id, "HD textures", "", true);
        config.set_option_value(texture_pack_option_id, value);
        return config;
    };
    // Builds an enum whose values are 0 to choices-1, with a default of 1, then sets the value
    // under test.
    auto with_enum = [](size_t choices, uint32_t value) {
        Config config;
        std::vector<vantor::config::ConfigOptionEnumOption> list;
        for (uint32_t i = 0; i < choices; i++) {
            list.push_back({i, "K" + std::to_string(i), "N" + std::to_string(i)});
        }
        config.add_enum_option(texture_pack_option_id, "HD textures", "", list, 1);
        config.set_option_value(texture_pack_option_id, value);
        return config;
    };
    // An off bool and a two-value enum at 0 keep the pack out. Any other case lists it.
    Case cases[] = {
        {"switch-none", Config(), true},
        {"switch-bool-on", with_bool(true), true},
        {"switch-bool-off", with_bool(false), false},
        {"switch-enum-on", with_enum(2, 1), true},
        {"switch-enum-off", with_enum(2, 0), false},
        // Not a switch: the pack loads whatever the option says.
        {"switch-enum-three", with_enum(3, 0), true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.id);
        add_pack_mod(c.id, std::move(c.config));
        vantorui::renderer::enable_texture_pack(vantor::mods::mod_manager(), opened(c.id));
        // Cleared so each case sees only its own mod in the sets.
        enabled.clear();
        secondaryDisabled.clear();
        ASSERT_TRUE(drain_texture_pack_actions(enabled, secondaryDisabled));
        // The mod stays enabled even when its switch keeps its pack out of the directories.
        EXPECT_TRUE(enabled.contains(c.id));
        EXPECT_EQ(texture_pack_directories(enabled, secondaryDisabled).size(), c.listed ? 1u : 0u);
    }

    // The mod menu switches a pack back on and off while its mod stays enabled; within one
    // drain the last action counts.
    enabled = {"switch-bool-off"};
    secondaryDisabled = {"switch-bool-off"};
    // Removes the id from secondaryDisabled at the next drain, so the pack is listed again.
    vantorui::renderer::secondary_enable_texture_pack("switch-bool-off");
    drain_texture_pack_actions(enabled, secondaryDisabled);
    EXPECT_EQ(texture_pack_directories(enabled, secondaryDisabled).size(), 1u);
    vantorui::renderer::secondary_disable_texture_pack("switch-bool-off");
    vantorui::renderer::secondary_enable_texture_pack("switch-bool-off");
    // Three actions in one drain end on a disable, so the pack is left out while its mod stays in
    // enabled.
    vantorui::renderer::secondary_disable_texture_pack("switch-bool-off");
    drain_texture_pack_actions(enabled, secondaryDisabled);
    EXPECT_TRUE(texture_pack_directories(enabled, secondaryDisabled).empty());
    EXPECT_TRUE(enabled.contains("switch-bool-off"));
}

// Collects the message-box texts. It is global because the hook is a lambda with no captures.
std::vector<std::string> g_messages;

TEST(TexturePackSwitchTest, OnlyABoolOrATwoValueEnumWithTheIdIsTheSwitch) {
    vantorui::UiRuntimeHooks hooks;
    hooks.message_box = [](const char* text) { g_messages.emplace_back(text); };
    vantorui::set_ui_runtime_hooks(hooks);

    const std::string prefix =
        "Mod has the special config option id for enabling an HD texture pack (\"_vantor_texture_pack_enabled\")";
    // An Enum option gets `choices` default-constructed values and a Number gets an empty number
    // variant. A Bool sets no variant.
    auto option = [](const std::string& id, vantor::config::ConfigOptionType type, size_t choices) {
        vantor::config::ConfigOption o;
        o.id = id;
        o.type = type;
        if (type == vantor::config::ConfigOptionType::Enum) {
            o.variant = vantor::config::ConfigOptionEnum{std::vector<vantor::config::ConfigOptionEnumOption>(choices)};
        } else if (type == vantor::config::ConfigOptionType::Number) {
            o.variant = vantor::config::ConfigOptionNumber{};
        }
        return o;
    };
    using Type = vantor::config::ConfigOptionType;
    struct Case {
        vantor::config::ConfigOption option;
        bool result;
        std::string message;
    };
    const Case cases[] = {
        {option("hd", Type::Bool, 0), false, ""},
        {option(texture_pack_option_id, Type::Bool, 0), true, ""},
        {option(texture_pack_option_id, Type::Enum, 2), true, ""},
        {option(texture_pack_option_id, Type::Enum, 3), false,
         prefix + ", but the config option doesn't have exactly 2 values."},
        {option(texture_pack_option_id, Type::Number, 0), false, prefix + ", but the config option is not an enum."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option.id + " " + std::to_string(int(c.option.type)));
        g_messages.clear();
        // With false no message is ever shown. With true, an option that has the id but is
        // rejected shows exactly one message, and every other case shows none.
        EXPECT_EQ(vantorui::renderer::is_texture_pack_enable_option(c.option, false), c.result);
        EXPECT_TRUE(g_messages.empty());
        EXPECT_EQ(vantorui::renderer::is_texture_pack_enable_option(c.option, true), c.result);
        EXPECT_EQ(g_messages, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
    }
    // Clears the global UI hooks so later tests do not write into g_messages.
    vantorui::set_ui_runtime_hooks({});
}

} // namespace
