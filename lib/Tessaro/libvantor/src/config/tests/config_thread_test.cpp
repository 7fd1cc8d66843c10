// Configuration values are read by the audio, VI and game threads while the UI thread
// changes them; run under ThreadSanitizer.
#include <vantor/config/config.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace vantor::config;

TEST(ConfigThreads, GettersRunWhileAnotherThreadSetsValues) {
    Config config("Graphics", "graphics", true);
    config.add_number_option("volume", "Volume", "", 0, 100, 1, 0, true, 0.0);
    config.add_enum_option("mode", "Mode", "", {{0, "A", "A"}, {1, "B", "B"}}, 0);
    config.add_bool_option("extra", "Extra", "", false);
    config.add_option_disable_dependency("extra", "mode", 1u);
    std::atomic<int> callback_runs = 0;
    config.add_option_change_callback("volume", [&](const ConfigValue&, const ConfigValue&, OptionChangeContext) {
        callback_runs++;
    });

    constexpr int kWrites = 2000;
    std::atomic<bool> done = false;
    std::thread writer([&] {
        for (int i = 1; i <= kWrites; i++) {
            config.set_option_value("volume", static_cast<double>(i % 100 + 1));
            config.set_option_value("mode", static_cast<uint32_t>(i % 2));
            if (i % 3 == 0) {
                config.apply_option("volume");
            } else if (i % 7 == 0) {
                config.discard_changes();
            }
            config.set_option_description("extra", "text " + std::to_string(i));
        }
        done = true;
    });

    std::vector<std::thread> readers;
    std::atomic<int> bad_values = 0;
    for (int r = 0; r < 3; r++) {
        readers.emplace_back([&] {
            while (!done) {
                const ConfigValue volume = config.get_option_value("volume");
                const ConfigValue pending = config.get_temp_option_value("volume");
                if (volume.index() != 2 || pending.index() != 2 || std::get<double>(pending) > 100.0) {
                    bad_values++;
                }
                config.is_option_disabled(2);
                config.has_unapplied_changes();
                config.get_option(2);
                config.get_option_update_queue();
            }
        });
    }
    writer.join();
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(bad_values, 0);
    EXPECT_GT(callback_runs, 0);
    EXPECT_EQ(config.is_option_disabled(2), std::get<uint32_t>(config.get_temp_option_value("mode")) == 1);
}

} // namespace
