#pragma once
// "Find Mods": the mods of the game's discovery document in a searchable, sortable list of
// cards, each with a button that downloads and installs the mod after its dependencies.
//
// The document and every download are fetched on a worker thread, one job at a time, so
// that the window keeps drawing; the worker hands its status texts and button changes to
// the panel, which applies them in its Update on the thread that runs UI frames.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "vantorui/discovery_data.h"
#include "vantorui/input_widgets.h"
#include "vantorui/widgets.h"

namespace vantorui {

enum class DiscoveryModStatus : uint32_t {
    Download = 0,
    Installed = 1,
    UpdateAvailable = 2,
    DowngradeAvailable = 3,
    MissingDependencies = 4,
};

// The discovery address of the first registered game; empty when none is registered.
std::string get_game_discovery_address();

// 64-bit FNV-1a of the bytes.
uint64_t fnv1a_64(std::string_view text);
// "Requires: a v1.0, b" for the mod's dependency specs; empty without dependencies.
std::string requirements_text(const std::vector<std::string>& dependencies);
// The mods of the game (an empty game_id suits every game) whose lower-cased name holds the
// lower-cased query (ASCII letters only), sorted by lower-cased name, then by name.
std::vector<DiscoveryMod> filter_discovery_mods(const std::vector<DiscoveryMod>& mods, const std::string& mod_game_id,
                                                const std::string& query, bool ascending);
// What the card's button offers for the mod, given the installed mods and the document.
DiscoveryModStatus discovery_mod_status(const DiscoveryMod& mod, const std::vector<DiscoveryMod>& discovery_mods);
// The name a download is stored under: the address's last path segment without its query or
// fragment; "download.zip" when that is empty, "." or "..".
std::string download_file_name(const std::string& file_url);

// Downloads and installs discovery mods with their dependencies; runs on any thread. Every
// status text goes to `on_status` and every mod installed to `on_installed` (with true for
// the chosen mod, after the mods were rescanned), in order.
class DiscoveryInstaller {
public:
    DiscoveryInstaller(std::vector<DiscoveryMod> discovery_mods, std::function<void(const std::string&)> on_status,
                       std::function<void(const DiscoveryMod&, bool chosen)> on_installed);

    // The whole operation for the chosen mod; its outcome is the last status text.
    void download_and_install(const DiscoveryMod& mod);
    void resolve_dependencies(const DiscoveryMod& mod, std::unordered_set<std::string>& visited,
                              std::vector<std::string>& warnings, std::vector<std::string>& errors,
                              std::vector<std::string>& installed);
    // Downloads the mod's file into a private temporary folder (removed afterwards) and
    // installs it; false with the texts appended to `errors` on any failure. With `announce`
    // the status reads "Downloading <name>..." during the transfer and "Installing <name>..."
    // after it.
    bool install_single_mod_file(const DiscoveryMod& mod, std::vector<std::string>& errors, bool announce = false);

    // The transfer time limit (tests shorten it).
    std::chrono::milliseconds download_timeout = std::chrono::milliseconds(120'000);

private:
    std::vector<DiscoveryMod> discovery_mods;
    std::function<void(const std::string&)> on_status;
    std::function<void(const DiscoveryMod&, bool chosen)> on_installed;
};

class ModDiscoveryEntry : public Element {
public:
    ModDiscoveryEntry(ResourceId id, Element* parent, const DiscoveryMod& mod);
    std::string_view get_type_name() override { return "ModDiscoveryEntry"; }

    void set_status(DiscoveryModStatus status);
    DiscoveryModStatus get_status() const { return status; }
    // The button offers something for the status (download, update or downgrade).
    bool offers_download() const;
    const DiscoveryMod& get_mod() const { return mod; }
    Button* get_download_button() const { return download_button; }
    Image* get_thumbnail() const { return thumbnail; }
    Label* get_requirements_label() const { return requirements_label; }
    const std::string& get_thumbnail_source() const { return thumbnail_source; }

    std::function<void(const DiscoveryMod&)> download_callback;

private:
    void load_thumbnail();

    DiscoveryMod mod;
    Container* card = nullptr;
    Image* thumbnail = nullptr;
    Label* name_label = nullptr;
    Label* description_label = nullptr;
    Label* requirements_label = nullptr;
    Button* download_button = nullptr;
    std::string thumbnail_source;
    DiscoveryModStatus status = DiscoveryModStatus::Download;
};

class ModDownloadsPanel : public Element {
public:
    ModDownloadsPanel(ResourceId id, Element* parent);
    ~ModDownloadsPanel() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ModDownloadsPanel"; }

    // Starts the download and installation on the worker; ignored while a job runs.
    void download_and_install_mod(const DiscoveryMod& mod);

    Label* get_status_label() const { return status_label; }
    TextInput* get_search_input() const { return search_input; }
    Button* get_sort_button() const { return sort_button; }
    const std::vector<ModDiscoveryEntry*>& get_entries() const { return entries; }
    const std::vector<DiscoveryMod>& get_discovery_mods() const { return discovery_mods; }
    bool is_busy() const;
    // Worker jobs of any panel, including a destroyed one, not yet finished.
    static uint32_t jobs_running();
    // The status text last set (applied to the label in the next frame).
    const std::string& get_status_text() const { return status_text; }

    void search_changed(const std::string& text);
    void sort_pressed();

    // The transfer time limit of downloads (tests shorten it).
    static inline std::chrono::milliseconds download_timeout{120'000};

private:
    // What the worker hands back; shared with it, so that a panel destroyed meanwhile is
    // never touched.
    struct Channel {
        std::mutex mutex;
        std::vector<std::function<void(ModDownloadsPanel&)>> posted;
        std::atomic<bool> busy{false};
    };

    void load_discovery_data();
    void load_discovery_mods();
    void set_status_text(const std::string& text);
    void set_buttons_enabled(bool enabled);
    void run_job(std::function<void(const std::shared_ptr<Channel>&)> job);
    void apply_posted();
    void mod_installed(const DiscoveryMod& mod, bool chosen);

    Container* main_column = nullptr;
    Label* status_label = nullptr;
    TextInput* search_input = nullptr;
    Button* sort_button = nullptr;
    ScrollContainer* list = nullptr;
    std::vector<ModDiscoveryEntry*> entries;
    std::vector<DiscoveryMod> discovery_mods;
    std::string search_query;
    std::string status_text;
    bool sort_ascending = true;
    bool loading = false;
    bool job_running = false; // as the UI thread last saw it
    std::shared_ptr<Channel> channel = std::make_shared<Channel>();
    static inline std::atomic<uint32_t> running_jobs{0};
};

} // namespace vantorui
