/*
 * Checks how Kova::UserPaths derives its configuration, games, inspector-settings and log paths
 * from one user folder. It also checks how the default folder is picked from an XDG data
 * directory, a home directory and an application name. A scripted FileDialogProvider shows that
 * FileDialog::isOpen reads true while a provider call runs, even from another thread, and false
 * once it returns. The test then puts the provider back to null. The zenity builders are checked
 * for the exact argument lists they produce.
 */
#include "kova/user_paths.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(UserPaths, SetUserPath) {
    Kova::UserPaths paths;
    paths.setUserPath({});
    EXPECT_TRUE(paths.isEmpty());
    EXPECT_TRUE(paths.userConfigurationPath.empty());

    paths.setUserPath("/data");
    EXPECT_FALSE(paths.isEmpty());
    EXPECT_EQ(paths.userConfigurationPath, "/data/kova.json");
    EXPECT_EQ(paths.gamesPath, "/data/games");
    EXPECT_EQ(paths.inspectorSettingsPath, "/data/kova-imgui.ini");
    EXPECT_EQ(paths.logPath, "/data/kova.log");

    Kova::UserPaths trailing;
    // A trailing separator gives the same joined paths, with no doubled slash.
    trailing.setUserPath("/data/");
    EXPECT_EQ(trailing.userConfigurationPath, "/data/kova.json");

    // An empty path later leaves the others as they were.
    paths.setUserPath({});
    EXPECT_EQ(paths.userConfigurationPath, "/data/kova.json");
}

TEST(UserPaths, DefaultFolder) {
    EXPECT_EQ(Kova::UserPaths::userPathFrom("/xdg", "/home/u", "kova"), "/xdg/kova");
    // Null and empty XDG values both fall back to the home directory's .local/share.
    EXPECT_EQ(Kova::UserPaths::userPathFrom(nullptr, "/home/u", "kova"), "/home/u/.local/share/kova");
    EXPECT_EQ(Kova::UserPaths::userPathFrom("", "/home/u", "kova"), "/home/u/.local/share/kova");
    // A relative XDG_DATA_HOME is ignored, as the base directory rules ask.
    EXPECT_EQ(Kova::UserPaths::userPathFrom("rel", "/home/u", "kova"), "/home/u/.local/share/kova");
    // With neither variable usable there is no folder, so the result is empty.
    EXPECT_TRUE(Kova::UserPaths::userPathFrom(nullptr, nullptr, "kova").empty());
}

class ScriptedDialogs final : public Kova::FileDialogProvider {
public:
    std::filesystem::path pickFolder() override {
        openDuringCall = Kova::FileDialog::isOpen.load();
        return "/chosen";
    }
    std::filesystem::path openFile(const std::vector<Kova::FileFilter>& filters) override {
        bool seenOnOtherThread = false;
        // The flag is read from a second thread, so it must be shared state, not per-thread.
        std::thread([&seenOnOtherThread] { seenOnOtherThread = Kova::FileDialog::isOpen.load(); }).join();
        openDuringCall = seenOnOtherThread;
        filterCount = filters.size();
        return {};
    }
    std::filesystem::path saveFile(const std::vector<Kova::FileFilter>&) override { return {}; }

    bool openDuringCall = false;
    // Starts at 99 so that the later check for 0 proves openFile stored the count.
    size_t filterCount = 99;
};

TEST(FileDialog, OpenFlagAndResults) {
    auto provider = std::make_unique<ScriptedDialogs>();
    ScriptedDialogs* dialogs = provider.get();
    Kova::FileDialog::setProvider(std::move(provider));

    EXPECT_EQ(Kova::FileDialog::pickFolder(), "/chosen");
    EXPECT_TRUE(dialogs->openDuringCall);
    EXPECT_FALSE(Kova::FileDialog::isOpen.load());

    dialogs->openDuringCall = false;
    EXPECT_TRUE(Kova::FileDialog::openFile({}).empty());
    EXPECT_TRUE(dialogs->openDuringCall);
    EXPECT_EQ(dialogs->filterCount, 0u);
    EXPECT_FALSE(Kova::FileDialog::isOpen.load());

    Kova::FileDialog::setProvider(nullptr);
}

TEST(FileDialog, ZenityArguments) {
    const std::vector<Kova::FileFilter> filters = {{"Texture packs", "kvz"}, {"Images", "png,dds"}};
    // Each comma-separated extension list becomes space-separated "*.ext" patterns after the name
    // and " | ".
    EXPECT_EQ(Kova::zenityOpenFileArguments(filters),
              (std::vector<std::string>{"zenity", "--file-selection", "--file-filter=Texture packs | *.kvz",
                                        "--file-filter=Images | *.png *.dds"}));
    EXPECT_EQ(Kova::zenitySaveFileArguments({}), (std::vector<std::string>{"zenity", "--file-selection", "--save"}));
    EXPECT_EQ(Kova::zenityPickFolderArguments(),
              (std::vector<std::string>{"zenity", "--file-selection", "--directory"}));
}

} // namespace
