#pragma once
// A test fixture with a fresh folder of its own under /tmp for each test, removed with
// everything in it after the test, and whole-file text helpers for what a test puts there.
#include "test_support/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace test_support {

class TempFolderTest : public ::testing::Test {
protected:
    // The folder is named after the test suite.
    void SetUp() override {
        std::string pattern = std::string("/tmp/") +
                              ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        if (!dir_.empty()) {
            std::filesystem::remove_all(dir_);
        }
    }

    static void write(const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string read(const std::filesystem::path& path) { return read_text(path); }

    std::filesystem::path dir_;
};

} // namespace test_support
