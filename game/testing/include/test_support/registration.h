#pragma once
// Checks an area's registration list: unique addresses in game code space, names that
// match their addresses, every entry reachable through the function table, and every game
// function the area defines listed.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <span>
#include <string>

#include <gtest/gtest.h>
#include <test_support/files.h>

#include <vantor/translated_code.h>

namespace test_support {

template <class Entry> void expect_all_resolve(std::span<const Entry> list) {
    EXPECT_FALSE(list.empty());
    std::set<uint32_t> seen;
    for (const Entry& entry : list) {
        char name[16];
        std::snprintf(name, sizeof(name), "func_%08X", entry.addr);
        EXPECT_STREQ(entry.name, name);
        EXPECT_TRUE(seen.insert(entry.addr).second) << entry.name << " is listed twice";
        EXPECT_TRUE(entry.addr >= 0x80000000u && entry.addr < 0xA0000000u) << entry.name;
        EXPECT_EQ(get_function(entry.addr), entry.func) << entry.name;
    }
}

// Every game function defined in an area's sources (each `extern "C" void func_XXXXXXXX(...) {`
// in the .cpp files under <source root>/<area>/src) is in the area's list: a function left
// out would end the program the first time game data calls it. `area` is the area's folder
// below the source root, such as "game/boot".
template <class Entry> void expect_every_definition_listed(std::span<const Entry> list, const std::string& area) {
    std::set<uint32_t> listed;
    for (const Entry& entry : list) {
        listed.insert(entry.addr);
    }
    const std::filesystem::path folder = std::filesystem::path(TAMSEL_SOURCE_ROOT) / area / "src";
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    const std::regex definition(R"(extern\s+"C"\s+void\s+func_([0-9A-Fa-f]{8})\s*\([^)]*\)\s*\{)");
    size_t defined = 0;
    for (const auto& file : std::filesystem::recursive_directory_iterator(folder)) {
        if (file.path().extension() != ".cpp") {
            continue;
        }
        const std::string source = read_text(file.path());
        for (std::sregex_iterator it(source.begin(), source.end(), definition), end; it != end; ++it) {
            defined++;
            const uint32_t addr = static_cast<uint32_t>(std::stoul((*it)[1].str(), nullptr, 16));
            EXPECT_TRUE(listed.contains(addr)) << "func_" << (*it)[1].str() << " is defined in "
                                               << file.path().filename().string() << " but not in the list";
        }
    }
    EXPECT_GT(defined, 0u) << "no game function is defined under " << folder;
}

} // namespace test_support
