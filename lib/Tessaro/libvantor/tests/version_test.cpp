/*
 * Checks that Version::from_string accepts or refuses each text in a table, and that to_string
 * gives back a parsed text unchanged.
 */
#include <vantor/version.h>

#include <gtest/gtest.h>

namespace {

struct VersionCase {
    const char* text;
    bool ok;
    vantor::Version expected;
};

TEST(Version, ParsesTheAcceptedFormsOnly) {
    // "007" parses but six-digit "000001" does not; components stop at 65535; a suffix must begin
    // with '-' or '+' and may be that sign alone; trailing spaces are refused.
    const VersionCase cases[] = {
        {"0.1.0", true, {0, 1, 0, ""}},
        {"1.2.3-beta", true, {1, 2, 3, "-beta"}},
        {"1.2.3+4", true, {1, 2, 3, "+4"}},
        {"65535.0.0", true, {65535, 0, 0, ""}},
        {"007.0.0", true, {7, 0, 0, ""}},
        {"1.2.3-", true, {1, 2, 3, "-"}},
        {"", false, {}},
        {"1.2", false, {}},
        {"1.2.", false, {}},
        {".1.2", false, {}},
        {"1..2", false, {}},
        {"1.2.x", false, {}},
        {"1.2.3x", false, {}},
        {"65536.0.0", false, {}},
        {"000001.0.0", false, {}},
        {"-1.0.0", false, {}},
        {"1.2.3 ", false, {}},
        {"1.+2.3", false, {}},
    };
    for (const auto& c : cases) {
        // This is a sentinel value: a refused text must leave out exactly as it was.
        vantor::Version out{9, 9, 9, "keep"};
        EXPECT_EQ(vantor::Version::from_string(c.text, out), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(out, c.expected) << c.text;
        } else {
            EXPECT_EQ(out, (vantor::Version{9, 9, 9, "keep"})) << c.text;
        }
    }
}

TEST(Version, TextRoundTrip) {
    vantor::Version v;
    ASSERT_TRUE(vantor::Version::from_string("1.20.300-rc1", v));
    EXPECT_EQ(v.to_string(), "1.20.300-rc1");
}

} // namespace
