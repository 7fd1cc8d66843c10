/*
 * Tests the data-folder choice, DynamicLibrary and open_with_system. DataFolderTest moves into a
 * per-process temporary folder and saves XDG_DATA_HOME and HOME; TearDown restores the working
 * folder and both variables, so each test may change them freely.
 */
#include <platform/dynamic_library.h>
#include <platform/files.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Runs a body in a fresh temporary working folder with the given environment.
class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_cwd_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("tamsel-platform-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        fs::current_path(dir_);
        if (const char* x = std::getenv("XDG_DATA_HOME")) old_xdg_ = x;
        if (const char* h = std::getenv("HOME")) old_home_ = h;
    }
    void TearDown() override {
        fs::current_path(old_cwd_);
        fs::remove_all(dir_);
        restore("XDG_DATA_HOME", old_xdg_);
        restore("HOME", old_home_);
    }
    static void restore(const char* name, const std::string& value) {
        // An empty saved value means the variable was unset or empty, so it is removed rather than
        // set to empty.
        if (value.empty()) ::unsetenv(name);
        else ::setenv(name, value.c_str(), 1);
    }
    fs::path old_cwd_, dir_;
    std::string old_xdg_, old_home_;
};

TEST_F(DataFolderTest, PortableThenXdgThenHome) {
    ::setenv("XDG_DATA_HOME", "/xdg/data", 1);
    ::setenv("HOME", "/home/player", 1);
    EXPECT_EQ(platform::app_data_folder("TamselVantored"), fs::path("/xdg/data/TamselVantored"));
    ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
    EXPECT_EQ(platform::app_data_folder("TamselVantored"), fs::path("/home/player/.local/share/TamselVantored"));
    std::ofstream("portable.txt") << "";
    // portable.txt in the working folder outranks both variables.
    EXPECT_EQ(platform::app_data_folder("TamselVantored"), fs::current_path());
}

TEST(DynamicLibraryTest, LoadsSymbolsAndReportsFailures) {
    platform::DynamicLibrary lib;
    EXPECT_FALSE(lib.open("/nonexistent/libnothing.so"));
    EXPECT_FALSE(lib.error().empty());
    EXPECT_EQ(lib.symbol("anything"), nullptr);
    // libm.so.6 is found through the normal library search, and its cos(0) must give exactly 1.
    ASSERT_TRUE(lib.open("libm.so.6")) << lib.error();
    auto cosine = reinterpret_cast<double (*)(double)>(lib.symbol("cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(lib.symbol("no_such_symbol_here"), nullptr);
    platform::DynamicLibrary moved = std::move(lib);
    // The moved-from object must be closed, so only one destructor calls dlclose.
    EXPECT_FALSE(lib.is_open());
    EXPECT_TRUE(moved.is_open());
}

} // namespace

namespace {

TEST_F(DataFolderTest, OpenWithSystemPassesTheTargetAsOneArgument) {
    // A stand-in xdg-open that records its arguments, one per line.
    {
        std::ofstream script(dir_ / "xdg-open");
        // Appending one line per argument shows how many arguments the target arrived as.
        script << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> \"" << (dir_ / "args.txt").string() << "\"; done\n";
    }
    fs::permissions(dir_ / "xdg-open", fs::perms::owner_all);
    const std::string old_path = std::getenv("PATH");
    ::setenv("PATH", (dir_.string() + ":" + old_path).c_str(), 1);
    // The space and semicolon would split the target, or start a second command, if a shell read
    // it; the "pwned" file must therefore never appear.
    const std::string target = "https://example.invalid/a b;touch " + (dir_ / "pwned").string();
    const bool ok = platform::open_with_system(target);
    // A desktop where no program opens the target: the handler says so and ends with 3.
    {
        std::ofstream script(dir_ / "xdg-open", std::ios::trunc);
        script << "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n";
    }
    // A nonzero exit status must make open_with_system return false.
    const bool refused = platform::open_with_system(dir_.string());
    ::setenv("PATH", old_path.c_str(), 1);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(refused);
    std::ifstream args(dir_ / "args.txt");
    std::string line;
    std::getline(args, line);
    EXPECT_EQ(line, target);
    EXPECT_FALSE(std::getline(args, line));
    EXPECT_FALSE(fs::exists(dir_ / "pwned"));
}

} // namespace
