// The manager's lifetime and its saver thread: changes of the mod list and requests to
// save mod configurations are collected until the queue is quiet for a second, until the
// program's orderly end asks for them, or until the manager ends, and then written once.
#include <vantor/mods/mod_manager.h>

#include <vantor/config_path.h>

#include <cstdio>

#include <unistd.h>

#include <concurrentqueue/blockingconcurrentqueue.h>
#include <nlohmann/json.hpp>

namespace vantor::mods {

namespace fs = std::filesystem;

class ModManager::SaveQueue : public SaveQueueWaiter {
public:
    SaveQueue() : queue_(192) {}

    void enqueue(ModConfigQueueAction action) { queue_.enqueue(std::move(action)); }
    void wait(ModConfigQueueAction& item) override { queue_.wait_dequeue(item); }
    bool wait_for(ModConfigQueueAction& item, std::chrono::milliseconds timeout) override {
        return queue_.wait_dequeue_timed(item, timeout);
    }

private:
    moodycamel::BlockingConcurrentQueue<ModConfigQueueAction> queue_;
};

bool mod_config_file_path(const std::string& mod_id, fs::path& path) {
    if (mod_id.empty() || mod_id == "." || mod_id == ".." ||
        mod_id.find_first_of(std::string("/\\:\0", 4)) != std::string::npos) {
        return false;
    }
    const fs::path folder = (get_config_path() / "mod_config").lexically_normal();
    const fs::path joined = (folder / (mod_id + ".json")).lexically_normal();
    if (joined.parent_path() != folder) {
        return false;
    }
    path = joined;
    return true;
}

ModManager::ModManager() : save_queue_(std::make_unique<SaveQueue>()) {
    content_types_.push_back({"mod_syms.bin", false, &ModManager::on_code_enabled, nullptr, nullptr});
    content_types_.push_back({"patch.bps", false, nullptr, nullptr, nullptr});
    container_types_.emplace(".nvm", ModContainerType{{}, true});
    saver_owner_pid_ = ::getpid();
    saver_thread_ = std::thread([this] {
        mod_config_thread_func(*this, *save_queue_);
        saver_ended_.store(true);
    });
}

ModManager::~ModManager() {
    // No game function may jump into mod code that goes with the manager.
    restore_game_functions();
    queue_save(ModConfigQueueEnd{});
    // A forked child (a test that ends in exit) has no copy of the saver thread to join.
    if (::getpid() == saver_owner_pid_) {
        saver_thread_.join();
    } else {
        saver_thread_.detach();
    }
}

void ModManager::queue_save(ModConfigQueueAction action) {
    queued_saves_++;
    save_queue_->enqueue(std::move(action));
}

SaveQueueWaiter& ModManager::save_queue_waiter() {
    return *save_queue_;
}

void ModManager::flush_saves() {
    // A forked child (a test that ends in exit) has no copy of the saver thread: nothing
    // would answer the flush there.
    if (saver_ended_.load() || ::getpid() != saver_owner_pid_) {
        return;
    }
    auto written = std::make_shared<std::promise<void>>();
    std::future<void> done = written->get_future();
    queue_save(ModConfigQueueFlush{std::move(written)});
    done.wait();
}

namespace {
void report_unsaved(const std::string& file_name) {
    std::fprintf(stderr, "[WARN] Could not save %s\n", file_name.c_str());
}
} // namespace

bool ModManager::flush_mod_configs(const std::unordered_set<std::string>& mod_ids) {
    // Copies of the configurations are saved, so that a scan that closes the mods while
    // the files are written destroys nothing in use.
    std::vector<std::pair<config::Config, nlohmann::json>> saves;
    {
        std::lock_guard lock(mutex_);
        for (const std::string& id : mod_ids) {
            size_t index = 0;
            fs::path path;
            if (!find_mod_by_id(id, index) || !mod_config_file_path(id, path)) {
                continue;
            }
            std::lock_guard config_lock(config_mutex_);
            const config::Config& config = opened_mods_[index].config;
            saves.emplace_back(config, config.to_json());
        }
    }
    bool all_saved = true;
    for (auto& [config, document] : saves) {
        if (!config.save(std::move(document))) {
            report_unsaved(config.file_name());
            all_saved = false;
        }
    }
    return all_saved;
}

bool ModManager::flush_mod_list() {
    std::unordered_set<std::string> enabled;
    std::vector<std::string> order;
    std::string game_mode;
    fs::path path;
    {
        std::lock_guard scan_lock(scan_mutex_);
        std::lock_guard lock(mutex_);
        if (mods_closed_) {
            list_save_deferred_ = true;
            return true;
        }
        enabled = enabled_mods_;
        order.reserve(mod_order_.size());
        for (size_t index : mod_order_) {
            order.push_back(opened_mods_[index].manifest.mod_id);
        }
        game_mode = latest_game_mode_;
        path = mod_list_path_;
    }
    if (!path.empty() && !write_mod_list_file(path, game_mode, enabled, order)) {
        report_unsaved(path.filename().string());
        return false;
    }
    return true;
}

void mod_config_thread_func(ModManager& manager, SaveQueueWaiter& waiter) {
    bool running = true;
    bool list_pending = false;
    std::unordered_set<std::string> pending_mods;
    // The flushes asked for in this batch: each is told once the batch is written.
    std::vector<std::shared_ptr<std::promise<void>>> flushes;
    auto apply = [&](ModConfigQueueAction& item) {
        if (auto* save_mod = std::get_if<ModConfigQueueSaveMod>(&item)) {
            pending_mods.insert(std::move(save_mod->mod_id));
        } else if (std::holds_alternative<ModConfigQueueEnd>(item)) {
            running = false;
        } else if (auto* flush = std::get_if<ModConfigQueueFlush>(&item)) {
            flushes.push_back(std::move(flush->written));
        } else {
            list_pending = true;
        }
    };

    while (running) {
        ModConfigQueueAction item;
        waiter.wait(item);
        apply(item);
        while (running && flushes.empty() && waiter.wait_for(item, kSaveQuietTime)) {
            apply(item);
        }
        // A quiet second, a flush or the end: the batch is written, so that a change made
        // just before the program quits is not lost.
        if (!pending_mods.empty()) {
            manager.flush_mod_configs(pending_mods);
            pending_mods.clear();
        }
        if (list_pending) {
            list_pending = false;
            manager.flush_mod_list();
        }
        for (const std::shared_ptr<std::promise<void>>& written : flushes) {
            if (written != nullptr) {
                written->set_value();
            }
        }
        flushes.clear();
    }
}

} // namespace vantor::mods
