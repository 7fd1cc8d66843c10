#include <platform/memory.h>
#include <platform/process.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>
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

namespace memory_test {

// Two functions in one section of their own, so that they lie side by side: one thread
// runs the first while the second's bytes are rewritten.
__attribute__((noinline, section(".text.platform_write_code"))) void spin_until(const std::atomic<bool>* stop) {
    while (!stop->load(std::memory_order_relaxed)) {
    }
}

__attribute__((noinline, section(".text.platform_write_code"))) int write_code_target(int x) {
    return x * 3 + 1;
}

uintptr_t page_of(const void* p) {
    return reinterpret_cast<uintptr_t>(p) & ~uintptr_t(platform::page_size() - 1);
}

// Code running on the page being written goes on running: the page never loses its
// execute permission, and gets its own protection back after each write.
TEST(PlatformWriteCode, CodeOnThePageKeepsRunningAndTheProtectionComesBack) {
    auto* target = reinterpret_cast<uint8_t*>(&write_code_target);
    ASSERT_EQ(page_of(target), page_of(reinterpret_cast<const void*>(&spin_until)));
    platform::Protection before = platform::Protection::None;
    ASSERT_TRUE(platform::query_protection(target, before));
    ASSERT_EQ(before, platform::Protection::ReadExecute);

    uint8_t original[16];
    std::memcpy(original, target, sizeof(original));
    std::atomic<bool> stop{false};
    std::thread runner(spin_until, &stop);
    for (int i = 0; i < 2000; i++) {
        ASSERT_TRUE(platform::write_code(target, original, sizeof(original)));
    }
    stop = true;
    runner.join();

    platform::Protection after = platform::Protection::None;
    ASSERT_TRUE(platform::query_protection(target, after));
    EXPECT_EQ(after, platform::Protection::ReadExecute);
    EXPECT_EQ(write_code_target(4), 13);
}

// Sixteen bytes across a page boundary: both pages are written and each keeps its own
// protection; a range in no mapping is refused.
TEST(PlatformWriteCode, BothPagesOfAStraddlingWriteKeepTheirProtection) {
    const size_t page = platform::page_size();
    uint8_t* base = platform::reserve_memory(4 * page);
    ASSERT_NE(base, nullptr);
    ASSERT_TRUE(platform::protect_memory(base, page, platform::Protection::ReadExecute));
    ASSERT_TRUE(platform::protect_memory(base + page, page, platform::Protection::Read));
    uint8_t bytes[16];
    for (uint8_t i = 0; i < 16; i++) {
        bytes[i] = static_cast<uint8_t>(0xA0 + i);
    }
    uint8_t* at = base + page - 6;
    ASSERT_TRUE(platform::write_code(at, bytes, sizeof(bytes)));
    EXPECT_EQ(std::memcmp(at, bytes, sizeof(bytes)), 0);
    platform::Protection first = platform::Protection::None;
    platform::Protection second = platform::Protection::None;
    ASSERT_TRUE(platform::query_protection(base, first));
    ASSERT_TRUE(platform::query_protection(base + page, second));
    EXPECT_EQ(first, platform::Protection::ReadExecute);
    EXPECT_EQ(second, platform::Protection::Read);

    ASSERT_TRUE(platform::release_memory(base, 4 * page));
    // The second page of the address space is never mapped.
    EXPECT_FALSE(platform::write_code(reinterpret_cast<void*>(page), bytes, sizeof(bytes)));
}

} // namespace memory_test
