// A scan of a mods folder of 200 mods, half zip archives and half folders, each with a
// manifest and a small configuration schema: closing the previous mods, opening every
// one, and applying a mod list file that orders and enables all of them.
#include <vantor/config_path.h>
#include <vantor/mods/mod_manager.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kMods = 200;

// Returns one mod's manifest as compact JSON. Every mod has the same fields apart from its id and
// display name, is enabled by default and needs version 0.1.0.
std::string manifest(const std::string& id) {
    json document = {{"game_id", "tamsel"},
                     {"id", id},
                     {"display_name", "Mod " + id},
                     {"description", "A mod of the benchmark."},
                     {"version", "1.2.3"},
                     {"authors", {"Someone"}},
                     {"minimum_vantor_version", "0.1.0"},
                     {"enabled_by_default", true}};
    // The three options, of kinds Enum, Bool and Number, go under config_schema.options. Every
    // mod's schema therefore gets parsed as well.
    document["config_schema"]["options"] = json::parse(R"([
        {"id": "mode", "name": "Mode", "type": "Enum", "options": ["off", "on", "extra"]},
        {"id": "flag", "name": "Flag", "type": "Bool", "default": true},
        {"id": "amount", "name": "Amount", "type": "Number", "default": 1, "min": 0, "max": 10}
    ])");
    return document.dump();
}

// Creates or truncates a zip at path that holds only a "mod.json" entry.
void write_zip(const fs::path& path, const std::string& manifest_text) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        throw std::runtime_error("zip_open failed");
    }
    // The last argument is 0, so libzip does not free the buffer. The buffer is read at zip_close,
    // and manifest_text lives until this function returns.
    zip_source_t* source = zip_source_buffer(archive, manifest_text.data(), manifest_text.size(), 0);
    zip_file_add(archive, "mod.json", source, ZIP_FL_ENC_RAW);
    // Entries are written to disk at zip_close, so this is where a write failure appears.
    if (zip_close(archive) != 0) {
        throw std::runtime_error("zip_close failed");
    }
}

// Builds the scratch tree in the constructor and deletes it in the destructor.
struct ModsFolder {
    ModsFolder() {
        char pattern[] = "/tmp/mod_scan_bench_XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        root = pattern;
        fs::create_directories(root / "mods");
        fs::create_directories(root / "mod_config");
        json order = json::array();
        for (int i = 0; i < kMods; i++) {
            const std::string id = "mod_" + std::to_string(i);
            // Even indices become zip archives and odd ones become folders, 100 of each. mod_4
            // becomes mods/mod_4.nvm and mod_5 becomes mods/mod_5/mod.json.
            if (i % 2 == 0) {
                write_zip(root / "mods" / (id + ".nvm"), manifest(id));
            } else {
                fs::create_directories(root / "mods" / id);
                std::ofstream(root / "mods" / id / "mod.json") << manifest(id);
            }
            order.push_back(id);
        }
        // The same id list, in index order, serves as both the enabled set and the order. Applying
        // it therefore touches all 200 mods.
        std::ofstream(root / "mods.json") << json{{"enabled_mods", order}, {"mod_order", order}}.dump(4);
    }
    ~ModsFolder() { fs::remove_all(root); }
    fs::path root;
};

void BM_ScanModsFolder(benchmark::State& state) {
    ModsFolder folder;
    vantor::set_config_path(folder.root);
    // manager is declared after folder, so it is destroyed first and the tree is removed only once
    // the manager has finished with it.
    vantor::mods::ModManager manager;
    manager.register_game("tamsel");
    manager.set_mod_list_path(folder.root / "mods.json");
    // The scan prints a line per mod; the figures are about the scan, not the terminal.
    std::FILE* sink = std::fopen("/dev/null", "w");
    // stdout's descriptor is saved and pointed at /dev/null, then restored after the loop.
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(::fileno(sink), STDOUT_FILENO);
    size_t opened = 0;
    for (auto _ : state) {
        // Every iteration repeats the full scan of the same folder.
        manager.scan(folder.root / "mods");
        opened = manager.opened_mods().size();
    }
    // Flushing before restoring sends any buffered scan output to /dev/null rather than to the
    // terminal.
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    std::fclose(sink);
    // A count below 200 marks the run failed after timing.
    if (opened != kMods) {
        state.SkipWithError("not every mod opened");
    }
    state.counters["mods"] = static_cast<double>(opened);
}
BENCHMARK(BM_ScanModsFolder)->Unit(benchmark::kMillisecond);

} // namespace
