// Game start with ten code mods translated at load time: symbols read, sections placed,
// every function translated and registered, imports and section addresses linked.
#include <n64vantor/decoder.h>
#include <vantor/config_path.h>
#include <vantor/mods/mod_manager.h>
#include <vantor/version.h>

#include <mips_bench/mips_bench.h>
#include <test_support/game_memory.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Writes size raw bytes in binary mode and replaces any existing file. The temporary stream closes
// at the end of the statement, which flushes the bytes.
void write_file(const fs::path& path, const void* data, size_t size) {
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void BM_LoadTenCodeMods(benchmark::State& state) {
    // mkdtemp replaces the trailing XXXXXX in place, so afterwards pattern holds the path of the
    // created folder.
    char pattern[] = "/tmp/bench_mod_loading_XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const fs::path data = pattern;
    vantor::set_config_path(data);
    // Version 1.0.0 is above the minimum of 0.0.1 in every manifest below.
    vantor::set_project_version({1, 0, 0, ""});
    N64Vantor::apply_translator_decoder_settings(); // as the mods folder set-up does
    // One mod's symbols and binary are read once and written into all ten folders, so the ten mods
    // differ only in id.
    const mips_bench::BenchMod mod = mips_bench::read_mod("translation_load");
    {
        // The manager lives in this block, so it is destroyed before remove_all deletes the files
        // it opened.
        vantor::mods::ModManager manager;
        manager.register_game("tamsel");
        manager.set_mod_list_path(data / "mods.json");
        for (int i = 0; i < 10; i++) {
            const std::string id = "load_" + std::to_string(i);
            const fs::path root = data / "mods" / id;
            fs::create_directories(root);
            const std::string manifest = R"({"game_id": "tamsel", "id": ")" + id +
                                         R"(", "display_name": "Load", "version": "1.0.0", "authors": ["Bench"],)"
                                         R"( "minimum_vantor_version": "0.0.1"})";
            write_file(root / "mod.json", manifest.data(), manifest.size());
            write_file(root / "mod_syms.bin", mod.symbols.data(), mod.symbols.size());
            write_file(root / "mod_binary.bin", mod.binary.data(), mod.binary.size());
            std::string param;
            // If a mod fails to open, the run is marked skipped and the loop stops. Google
            // Benchmark then does not enter the timed loop at all.
            if (manager.open_mod_from_path(root, param, {}, true) != vantor::mods::ModOpeningError::Good) {
                state.SkipWithError("a mod does not open");
                break;
            }
            // Each mod is enabled right after it opens, so load_mods takes all ten.
            manager.enable_mod(id, true, false);
        }
        uint8_t* rdram = test_support::shared_memory_image();
        uint32_t used = 0;
        for (auto _ : state) {
            // The mods are loaded into the shared memory image from address 0x81000000. used is
            // reported afterwards as bytes_placed.
            const auto errors = manager.load_mods("tamsel", "", rdram, 0x81000000, used);
            if (!errors.empty()) {
                // The first error's mod id and parameter become the skip message.
                state.SkipWithError((errors[0].mod_id + ": " + errors[0].error_param).c_str());
                break;
            }
            // Unloading here makes each iteration repeat the whole load rather than find the mods
            // already in place.
            manager.unload_mods();
        }
        // The counter keeps the value from the last iteration.
        state.counters["bytes_placed"] = static_cast<double>(used);
    }
    fs::remove_all(data);
}
BENCHMARK(BM_LoadTenCodeMods)->Unit(benchmark::kMillisecond);

} // namespace
