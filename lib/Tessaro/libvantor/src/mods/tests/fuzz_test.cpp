// Short seeded fuzzing of the two readers of untrusted mod data: the manifest parser and
// the zip reader. Each run mutates valid inputs a bounded number of times.
#include <random>

#include <gtest/gtest.h>
#include <zip.h>

#include <vantor/config/config.h>
#include <vantor/mods/manifest.h>
#include <vantor/mods/mod_files.h>

#include "zip_builder.h"

namespace {

using namespace vantor::mods;

// Seed input for the manifest test. It has options of every type (Enum, Number, String, Bool),
// dependencies with and without a version, a native library list, and options that refer to each
// other through hidden_from and disabled_from, so mutations can reach each of those parsing paths.
const char* kManifest = R"({
    "game_id": "tamsel", "id": "fuzz_mod", "display_name": "Fuzz", "version": "1.0.0",
    "authors": ["A"], "minimum_vantor_version": "0.1.0",
    "dependencies": ["base:1.0.0", "other"], "native_libraries": {"lib": ["f"]},
    "config_schema": {"options": [
        {"id": "mode", "name": "Mode", "type": "Enum", "options": ["a", "b"], "default": "B",
         "hidden_from": {"id": "flag", "matches": true}},
        {"id": "n", "name": "N", "type": "Number", "min": 0, "max": 9, "precision": 1e300},
        {"id": "s", "name": "S", "type": "String", "default": "x",
         "disabled_from": {"id": "mode", "matches": ["a"]}},
        {"id": "flag", "name": "Flag", "type": "Bool"}
    ]}
})";

// Flips, inserts, deletes or duplicates a few bytes; JSON punctuation is favoured so that
// the structure changes, not only the texts.
template <typename Byte> void mutate(std::vector<Byte>& data, std::mt19937& rng) {
    // Characters the JSON structure depends on; sizeof minus one leaves out the terminating NUL,
    // so it is never picked.
    static const char kPunctuation[] = "{}[]\":,0123456789tfn\\-.e ";
    // rng() % 4 is 0 to 3, so each call makes 1 to 4 edits; the loop also stops once the data is
    // empty, since rng() % data.size() would then divide by zero.
    const int count = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < count && !data.empty(); i++) {
        const size_t at = rng() % data.size();
        // Five equally likely edits: overwrite with a random byte, overwrite with a punctuation
        // character, insert a random byte, erase one byte, or truncate at `at`, which always
        // shortens the data because at < size.
        switch (rng() % 5) {
        case 0: data[at] = static_cast<Byte>(rng()); break;
        case 1: data[at] = static_cast<Byte>(kPunctuation[rng() % (sizeof(kPunctuation) - 1)]); break;
        case 2: data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), static_cast<Byte>(rng())); break;
        case 3: data.erase(data.begin() + static_cast<std::ptrdiff_t>(at)); break;
        case 4: data.resize(at); break;
        }
    }
}

// With a fixed seed, every run produces the same 4000 mutated inputs, so a failure can be
// reproduced from the bytes the assertion prints.
TEST(Fuzz, ManifestParserReturnsACodeForAnyInput) {
    std::mt19937 rng(1234);
    const std::string text = kManifest;
    const std::vector<char> original(text.begin(), text.end());
    int accepted = 0;
    for (int iteration = 0; iteration < 4000; iteration++) {
        std::vector<char> bytes = original;
        mutate(bytes, rng);
        // Each input is parsed once with a configuration object and once with nullptr, so both the
        // path that stores config values and the path without config are exercised.
        for (bool with_config : {true, false}) {
            vantor::config::Config config;
            ModManifest manifest;
            std::string param;
            ModOpeningError code = ModOpeningError::Good;
            // A throw ends the test and prints the mutated manifest that caused it.
            ASSERT_NO_THROW(code = parse_manifest(manifest, bytes, param, with_config ? &config : nullptr))
                << std::string(bytes.begin(), bytes.end());
            const auto value = static_cast<uint32_t>(code);
            // Only these numeric codes may come back: 0 (Good), 6 to 15, or 18 to 20; any other
            // enumerator value, for example 3 or 16, fails the check.
            EXPECT_TRUE(value == 0 || (value >= 6 && value <= 15) || (value >= 18 && value <= 20)) << value;
            if (code == ModOpeningError::Good) {
                accepted++;
                EXPECT_TRUE(is_valid_mod_id(manifest.mod_id));
            }
        }
    }
    // Makes sure the mutations do not always break the input, which would leave the Good path and
    // its mod id check untested.
    EXPECT_GT(accepted, 0) << "some mutations keep the manifest valid";
}

// For each of 3000 mutated archives: either the archive fails to open, or every original entry it
// still yields has exactly the original bytes.
TEST(Fuzz, ZipReaderNeverReturnsDamagedData) {
    const std::vector<mods_test::ZipEntry> entries = {
        {"mod.json", kManifest},
        {"thumb.png", std::string(300, 'P') + "end", true},
        {"data/long_entry.bin", std::string(2000, 'x') + "tail"},
    };
    // The archive is built once. Each iteration mutates a fresh copy of it, and the mutations come
    // from a generator seeded with 99.
    const std::vector<uint8_t> original = mods_test::make_zip(entries);
    std::mt19937 rng(99);
    int intact_reads = 0;
    for (int iteration = 0; iteration < 3000; iteration++) {
        std::vector<uint8_t> bytes = original;
        mutate(bytes, rng);
        ZipModFileHandle handle;
        if (!handle.open_memory(bytes.data(), bytes.size())) {
            continue;
        }
        for (const auto& entry : entries) {
            bool exists = false;
            const std::vector<char> data = handle.read_file(entry.name, exists);
            // A found entry must match its content byte for byte; a missing entry must come back
            // as an empty vector, not a partial one.
            if (exists) {
                intact_reads++;
                EXPECT_EQ(std::string(data.begin(), data.end()), entry.data) << "iteration " << iteration;
            } else {
                EXPECT_TRUE(data.empty());
            }
        }
        // Every entry the damaged directory lists, under whatever name it now has.
        const zip_int64_t count = zip_get_num_entries(handle.archive(), 0);
        // These names come from the damaged central directory, so the reads probe entries the
        // original list does not name. Only the first 16 are tried, which bounds the run. Their
        // results are not checked, because a renamed entry has no expected content. ZIP_FL_ENC_RAW
        // asks libzip for the stored name bytes without conversion.
        for (zip_int64_t i = 0; i < count && i < 16; i++) {
            const char* name = zip_get_name(handle.archive(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
            if (name != nullptr) {
                bool exists = false;
                handle.read_file(name, exists);
            }
        }
    }
    EXPECT_GT(intact_reads, 0);
}

} // namespace
