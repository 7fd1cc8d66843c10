// Configuration values are read by the audio, VI and game threads while the UI thread
// changes them; run under ThreadSanitizer.
#include <vantor/config/config.h>

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace vantor::config;

// Three reader threads poll values, pending values, disabled state and the update queue while one
// writer sets, applies, discards and re-describes options, so ThreadSanitizer sees each getter
// overlap the setters.
TEST(ConfigThreads, GettersRunWhileAnotherThreadSetsValues) {
    Config config("Graphics", "graphics", true);
    config.add_number_option("volume", "Volume", "", 0, 100, 1, 0, true, 0.0);
    config.add_enum_option("mode", "Mode", "", {{0, "A", "A"}, {1, "B", "B"}}, 0);
    config.add_bool_option("extra", "Extra", "", false);
    // Makes "extra" depend on "mode" holding 1; the last check below expects option 2's disabled
    // state to follow the pending mode.
    config.add_option_disable_dependency("extra", "mode", 1u);
    std::atomic<int> callback_runs = 0;
    config.add_option_change_callback(
        "volume", [&](const ConfigValue&, const ConfigValue&, OptionChangeContext) { callback_runs++; });

    // Of the 2000 rounds, every third applies volume, and rounds that are multiples of 7 but not
    // of 3 (7, 14, 28, ...) discard instead.
    constexpr int kWrites = 2000;
    std::atomic<bool> done = false;
    std::thread writer([&] {
        for (int i = 1; i <= kWrites; i++) {
            // i % 100 + 1 stays in 1..100, e.g. i = 2000 gives 1, so readers count any pending
            // volume above 100 as bad.
            config.set_option_value("volume", static_cast<double>(i % 100 + 1));
            config.set_option_value("mode", static_cast<uint32_t>(i % 2));
            if (i % 3 == 0) {
                config.apply_option("volume");
            } else if (i % 7 == 0) {
                config.discard_changes();
            }
            config.set_option_description("extra", "text " + std::to_string(i));
        }
        // Readers spin until this flag is set, so it is stored only after the last write.
        done = true;
    });

    std::vector<std::thread> readers;
    std::atomic<int> bad_values = 0;
    for (int r = 0; r < 3; r++) {
        readers.emplace_back([&] {
            while (!done) {
                const ConfigValue volume = config.get_option_value("volume");
                const ConfigValue pending = config.get_temp_option_value("volume");
                // Both values must still hold the alternative the test reads with
                // std::get<double>, index 2 of ConfigValue.
                if (volume.index() != 2 || pending.index() != 2 || std::get<double>(pending) > 100.0) {
                    bad_values++;
                }
                // Results are ignored; these calls are here only so the detector sees them overlap
                // the writes.
                config.is_option_disabled(2);
                config.has_unapplied_changes();
                config.get_option(2);
                config.get_option_update_queue();
            }
        });
    }
    // The writer is joined first; readers stop at their next loop check once done is true.
    writer.join();
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(bad_values, 0);
    // Only requires that the volume callback ran at all.
    EXPECT_GT(callback_runs, 0);
    EXPECT_EQ(config.is_option_disabled(2), std::get<uint32_t>(config.get_temp_option_value("mode")) == 1);
}

// Two configurations whose change callbacks read each other, changed from two threads at
// once: callbacks run after the changing configuration's lock is released, so neither thread
// waits for the other's lock while holding its own (a deadlock, or a lock-order inversion
// under ThreadSanitizer, otherwise).
TEST(ConfigThreads, CallbacksReadingAnotherConfigurationDoNotDeadlock) {
    Config first("First", "first", false);
    Config second("Second", "second", false);
    for (Config* config : {&first, &second}) {
        config->add_number_option("value", "Value", "", 0, 1000000, 1, 0, false, 0.0);
    }
    std::atomic<int> first_runs = 0;
    std::atomic<int> second_runs = 0;
    std::atomic<bool> bad_read = false;
    // Builds a callback for one configuration that reads the other, so each thread's callback
    // needs the lock of the configuration the other thread is changing.
    auto reads_other = [&bad_read](Config& other, std::atomic<int>& runs) {
        return [&other, &runs, &bad_read](const ConfigValue& value, const ConfigValue&, OptionChangeContext) {
            const ConfigValue seen = other.get_option_value("value");
            if (seen.index() != 2 || value.index() != 2) {
                bad_read = true;
            }
            runs++;
        };
    };
    first.add_option_change_callback("value", reads_other(second, first_runs));
    second.add_option_change_callback("value", reads_other(first, second_runs));

    // Values 1 to 3000 stay within the option's range and each differs from the one before, so one
    // callback per set is expected.
    constexpr int kChanges = 3000;
    auto change = [](Config& config) {
        for (int i = 1; i <= kChanges; i++) {
            config.set_option_value("value", static_cast<double>(i));
        }
    };
    // std::thread copies its arguments; std::ref hands change the same Config objects the
    // callbacks read.
    std::thread a(change, std::ref(first));
    std::thread b(change, std::ref(second));
    a.join();
    b.join();
    EXPECT_EQ(first_runs, kChanges);
    EXPECT_EQ(second_runs, kChanges);
    EXPECT_FALSE(bad_read);
}

// The callback sees the configuration unlocked: it may change another option of the same
// configuration, and it has already been called when the change returns.
TEST(ConfigThreads, CallbacksRunUnlockedButBeforeTheChangeReturns) {
    Config config("Config", "config", false);
    config.add_number_option("a", "A", "", 0, 100, 1, 0, false, 0.0);
    config.add_number_option("b", "B", "", 0, 100, 1, 0, false, 0.0);
    bool lock_was_free = false;
    config.add_option_change_callback("a", [&](const ConfigValue& value, const ConfigValue&, OptionChangeContext) {
        std::thread other([&] { lock_was_free = config.get_option_value("b").index() == 2; });
        other.join(); // would wait forever if this thread still held the lock
        // A set from inside the callback would block if the lock were still held; 21 doubled gives
        // the 42 checked below.
        config.set_option_value("b", std::get<double>(value) * 2);
    });
    config.set_option_value("a", 21.0);
    EXPECT_TRUE(lock_was_free);
    EXPECT_EQ(std::get<double>(config.get_option_value("b")), 42.0);
}

// One thread changes a description 5000 times while this thread keeps taking the update queue; the
// counted updates must add up to one per change, so nothing queued between two takes is dropped.
TEST(ConfigThreads, TakingTheUpdateQueueLosesNothingQueuedMeanwhile) {
    Config config("Graphics", "graphics", true);
    config.add_number_option("rate", "Refresh rate", "", 0, 500, 1, 0, false, 60.0);
    constexpr int kDescriptions = 5000;
    std::atomic<bool> done = false;
    std::thread reporter([&] {
        for (int i = 0; i < kDescriptions; i++) {
            config.set_option_description("rate", "Detected " + std::to_string(i) + " Hz");
        }
        done = true;
    });
    size_t taken = 0;
    auto take = [&] {
        for (const ConfigOptionUpdate& update : config.take_option_update_queue()) {
            taken += update.updates.size();
        }
    };
    while (!done) {
        take();
    }
    reporter.join();
    // A last take after join collects whatever was queued after the loop's final take.
    take();
    EXPECT_EQ(taken, size_t(kDescriptions));
}

} // namespace
