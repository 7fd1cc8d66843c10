// Program name and id, the data and asset folders, and the file dialogs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "vantorui/program_config.h"

namespace vantorui {
namespace {

namespace fs = std::filesystem;

// Runs each test in a fresh working folder with its own XDG_DATA_HOME.
struct Folders : ::testing::Test {
    fs::path previous;
    fs::path dir;
    void SetUp() override {
        previous = fs::current_path();
        // The process id keeps this folder apart from those of other test processes. Anything an
        // earlier run left there is removed first.
        dir = fs::temp_directory_path() / ("vantorui_folders_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "data");
        fs::current_path(dir);
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        // The user data path ends in this id, so it is set before each test.
        programconfig::set_program_id("TamselVantored");
    }
    void TearDown() override {
        // Returns to the previous folder before deleting the one the test ran in.
        fs::current_path(previous);
        fs::remove_all(dir);
        unsetenv("XDG_DATA_HOME");
    }
};

TEST_F(Folders, PortableMarkerFileOrFolderElseTheUserDataFolder) {
    // Without a marker, the app folder is the program id under XDG_DATA_HOME.
    EXPECT_EQ(get_app_folder_path(), dir / "data" / "TamselVantored");
    std::ofstream("portable.txt") << "";
    EXPECT_EQ(get_app_folder_path(), fs::current_path());
    fs::remove("portable.txt");
    // A folder named portable.txt counts as a marker just as the file does.
    fs::create_directory("portable.txt");
    EXPECT_EQ(get_app_folder_path(), fs::current_path());
}

TEST(ProgramConfig, AssetPathsAndIdentity) {
    EXPECT_EQ(get_asset_path("vantor.rcss"), fs::path("assets") / "vantor.rcss");
    // An empty name gives the assets folder itself.
    EXPECT_EQ(get_asset_path(""), fs::path("assets"));
    EXPECT_EQ(get_program_path(), fs::path());
    programconfig::set_program_name("Tamsel : Velmorant");
    EXPECT_EQ(programconfig::get_program_name(), "Tamsel : Velmorant");
}

TEST(ProgramConfigUnset, ReadingTheNameBeforeItIsSetThrows) {
    // The threadsafe style runs the body in a newly started copy of the test program. Names set by
    // other tests in this process therefore do not reach it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fresh process, where nothing set the name or the id yet.
    EXPECT_EXIT(
        {
            try {
                programconfig::get_program_name();
            } catch (const std::runtime_error& e) {
                if (std::string(e.what()) !=
                    "Program name has not been set. Run vantorui::programconfig::set_program_name(...) first.") {
                    // The exit codes tell the cases apart: 0 means both messages matched, 2 a
                    // wrong name message, 3 a wrong id message, and 1 a call that did not throw.
                    std::exit(2);
                }
                try {
                    programconfig::get_program_id();
                } catch (const std::runtime_error& e2) {
                    std::exit(std::string(e2.what()) == "Program ID has not been set. Run "
                                                        "vantorui::programconfig::set_program_id(...) first."
                                  ? 0
                                  : 3);
                }
            }
            std::exit(1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ProgramConfig, DialogsReportCancelAndChoices) {
    int calls = 0;
    // A provider that returns no paths counts as a cancel: ok is false and the list is empty.
    set_file_dialog_provider([](bool) { return std::nullopt; });
    open_file_dialog_multiple([&](bool ok, const std::vector<fs::path>& paths) {
        calls++;
        EXPECT_FALSE(ok);
        EXPECT_TRUE(paths.empty());
    });
    set_file_dialog_provider([](bool multiple) {
        // The provider is told whether several files are wanted. The single dialog takes the first
        // path, and the multiple dialog takes them all.
        return std::optional<std::vector<fs::path>>({multiple ? "a.z64" : "one.z64", "b.z64"});
    });
    open_file_dialog([&](bool ok, const fs::path& path) {
        calls++;
        EXPECT_TRUE(ok);
        EXPECT_EQ(path, "one.z64");
    });
    open_file_dialog_multiple([&](bool ok, const std::vector<fs::path>& paths) {
        calls++;
        EXPECT_TRUE(ok);
        EXPECT_EQ(paths, (std::vector<fs::path>{"a.z64", "b.z64"}));
    });
    // Clears the provider so later tests do not reach these lambdas.
    set_file_dialog_provider({});
    // All three callbacks have run by the time the dialog calls return.
    EXPECT_EQ(calls, 3);
}

} // namespace
} // namespace vantorui
