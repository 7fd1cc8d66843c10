#pragma once
// Checks an area's registration list: unique addresses in game code space, names that
// match their addresses, and every entry reachable through the function table.
#include <cstdint>
#include <cstdio>
#include <set>
#include <span>

#include <gtest/gtest.h>

#include <vantor/translated_code.h>

namespace test_support {

template <class Entry>
void expect_all_resolve(std::span<const Entry> list) {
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

} // namespace test_support
