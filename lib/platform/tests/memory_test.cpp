#include <platform/memory.h>
#include <platform/process.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

namespace {

constexpr size_t kReserve = size_t(1) << 32;

TEST(PlatformMemory, ReserveOpensOnlyWhatIsProtected) {
    uint8_t* base = platform::reserve_memory(kReserve);
    ASSERT_NE(base, nullptr);
    const size_t open = 1 << 20;
    ASSERT_TRUE(platform::protect_memory(base, open, platform::Protection::ReadWrite));
    base[0] = 0x12;
    base[open - 1] = 0x34;
    EXPECT_EQ(base[0], 0x12);
    EXPECT_EQ(base[open - 1], 0x34);
    EXPECT_DEATH(
        {
            volatile uint8_t v = base[open];
            (void)v;
        },
        "");
    EXPECT_DEATH({ base[kReserve - 1] = 1; }, "");

    ASSERT_TRUE(platform::discard_memory(base, open));
    EXPECT_EQ(base[0], 0);
    EXPECT_EQ(base[open - 1], 0);
    EXPECT_TRUE(platform::release_memory(base, kReserve));
}

TEST(PlatformProcess, QuickExitFlushesBufferedOutput) {
    EXPECT_EXIT(
        {
            std::setvbuf(stderr, nullptr, _IOFBF, 4096);
            std::fprintf(stderr, "last words");
            platform::quick_exit(3);
        },
        testing::ExitedWithCode(3), "last words");
}

} // namespace
