// Installing an archive of 50 packed mods of 64 KiB each: every mod extracted, checked and
// staged in the mods folder, then discarded for the next run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <vantor/config_path.h>
#include <vantor/mods/mod_interface.h>

#include "vantorui/mod_install.h"
#include "zip_builder.h"

namespace {

// Each iteration installs 50 mods with 64 KiB of payload each, 3.2 MiB in all before packing.
constexpr int kMods = 50;
constexpr size_t kModSize = 64 * 1024;

void BM_InstallArchiveOfMods(benchmark::State& state) {
    mods_test::TempFolder data;
    // The config path is set before initialize_mods, so the mods system works inside the scratch
    // folder.
    vantor::set_config_path(data.path());
    vantor::mods::initialize_mods();
    // The fixed seed makes the payloads identical between runs. Random bytes leave compression
    // little to gain.
    std::mt19937 rng(50);
    std::vector<mods_test::ZipEntry> entries;
    for (int i = 0; i < kMods; i++) {
        const std::string id = "mod" + std::to_string(i);
        std::string payload(kModSize, '\0');
        for (char& c : payload) {
            c = static_cast<char>(rng());
        }
        // Each mod is itself a zip holding its manifest and binary. Its packed bytes become one
        // "<id>.nvm" entry of the outer archive.
        const std::vector<uint8_t> packed = mods_test::make_zip(
            {{"mod.json", R"({"game_id": "tamsel", "id": ")" + id + R"(", "display_name": "Mod", "version": "1.0.0",)"
                                                                    R"( "authors": ["Me"], "minimum_vantor_version": "0.0.1"})"},
             {"mod_binary.bin", payload, true}});
        entries.push_back({id + ".nvm", std::string(packed.begin(), packed.end())});
    }
    const std::filesystem::path archive = data.path() / "mods.zip";
    // The outer archive is written once, and every iteration installs from this same file.
    mods_test::write_bytes(archive, mods_test::make_zip(entries));

    for (auto _ : state) {
        vantorui::ModInstallResult result;
        vantorui::install_mods({archive}, result);
        // Anything other than exactly 50 pending mods and no errors marks the run failed. The loop
        // then stops, so failures are not timed.
        if (result.pending.size() != kMods || !result.errors.empty()) {
            state.SkipWithError("the archive was not installed");
            break;
        }
        // Discarding the staged mods is left out of the timing, so each iteration starts from an
        // empty mods folder and only the install is counted.
        state.PauseTiming();
        vantorui::discard_mod_install(result);
        state.ResumeTiming();
    }
    // kIsIterationInvariantRate multiplies 0.05 by the iterations and divides by the seconds, and
    // kInvert flips the result. An iteration of 100 ms gives 0.5, inverted to 2 ms per mod (100 /
    // 50).
    state.counters["per_mod_ms"] =
        benchmark::Counter(static_cast<double>(kMods) / 1000.0, benchmark::Counter::kIsIterationInvariantRate |
                                                                    benchmark::Counter::kInvert);
}
BENCHMARK(BM_InstallArchiveOfMods)->Unit(benchmark::kMillisecond);

} // namespace

