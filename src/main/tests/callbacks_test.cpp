#include "callbacks.h"

#include <rsp/aspMain.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ShellCallbacks, ExpandFactor) {
    struct Case {
        int32_t option;
        int width, height;
        float expected;
    } cases[] = {
        {1, 1920, 1080, 1920.0f / 1080.0f / 1.3333334f},
        {1, 800, 800, 1.0f},   // narrower than 4:3
        {1, 1600, 0, 1.0f},    // minimised
        {0, 1920, 1080, 1.0f}, // original aspect ratio
        {2, 1920, 1080, 1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(shell::expand_factor(c.option, c.width, c.height), c.expected)
            << c.option << " " << c.width << "x" << c.height;
    }
    EXPECT_LT(shell::expand_factor(1, 1920, 1080), 1.3333334f);
}

TEST(ShellCallbacks, GameThreadNamesCarryTheSignedId) {
    alignas(8) uint8_t record[0x1B0] = {};
    for (int32_t id : {5, -3, 0}) {
        std::memcpy(record + 0x14, &id, sizeof(id));
        EXPECT_EQ(shell::get_game_thread_name(reinterpret_cast<const Halvane::N64Thread*>(record)),
                  "[Game] " + std::to_string(id));
    }
}

TEST(ShellCallbacks, OnlyAudioTasksHaveAMicrocode) {
    Halvane::OSTask task{};
    task.type = 2;
    EXPECT_EQ(shell::get_rsp_microcode(&task), &aspMain);
    task.type = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(shell::get_rsp_microcode(&task), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown task: 1\n");
}

} // namespace
