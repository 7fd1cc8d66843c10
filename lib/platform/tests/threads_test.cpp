/*
 * Names a new thread with 24 characters and checks that the system kept the first 15 while
 * current_thread_name returns all 24, and that the thread's id differs from the test thread's.
 */
#include <platform/threads.h>

#include <gtest/gtest.h>

#include <pthread.h>
#include <thread>

TEST(PlatformThreads, LongNamesAreKeptWhole) {
    std::string full = "[Game] Thread 1234567890";
    std::string kernelName;
    std::string kept;
    uint32_t id = 0;
    std::thread t([&] {
        platform::set_current_thread_name(full);
        char buf[64] = {};
        pthread_getname_np(pthread_self(), buf, sizeof(buf));
        kernelName = buf;
        kept = platform::current_thread_name();
        id = platform::current_thread_id();
    });
    t.join();
    EXPECT_EQ(kernelName, full.substr(0, 15));
    EXPECT_EQ(kept, full);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, platform::current_thread_id());
}
