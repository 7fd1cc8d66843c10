#include <vantor/save.h>

#include <vantor/config_path.h>
#include <vantor/json_files.h>
#include <vantor/memory.h>
#include <vantor/pak.h>
#include <vantor/runtime_state.h>

#include <halvane/errors.h>

// The semaphore header relies on definitions of the queue header.
#include <concurrentqueue/concurrentqueue.h>
#include <concurrentqueue/lightweightsemaphore.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vantor {

namespace {

// Save data, its file path and every read or write of their bytes are guarded by one lock.
std::mutex g_save_mutex;
std::vector<uint8_t> g_save_data;
// Game memory of the running game (set when the save data is first loaded), and the
// callback told when the save data is replaced.
std::atomic<uint8_t*> g_rdram{nullptr};
std::atomic<SaveDataReplacedCallback> g_replaced_callback{nullptr};
std::filesystem::path g_save_path;

moodycamel::LightweightSemaphore g_write_requests(0, 10000);

// Flush hand-shake between change_save_file and the writer. `served` is what the writer
// took in its current flush, `completed` what it has acknowledged.
std::mutex g_flush_mutex;
std::condition_variable g_flush_cv;
uint64_t g_flush_requested = 0;
uint64_t g_flush_served = 0;
uint64_t g_flush_completed = 0;
bool g_writer_running = false;
bool g_stop_requested = false;

std::thread g_writer;

std::filesystem::path make_save_path(const std::string& subfolder, const std::string& name) {
    std::filesystem::path path = get_config_path() / "saves";
    if (!subfolder.empty()) {
        path /= subfolder;
    }
    path /= name + ".bin";
    return path;
}

// Called with g_save_mutex held.
void load_save_file_locked() {
    std::filesystem::create_directories(g_save_path.parent_path());
    std::ifstream file = open_input_file_with_backup(g_save_path, std::ios::binary);
    if (file.is_open()) {
        file.read(reinterpret_cast<char*>(g_save_data.data()), static_cast<std::streamsize>(g_save_data.size()));
    } else {
        std::fill(g_save_data.begin(), g_save_data.end(), uint8_t{0});
    }
}

// The part of [offset, offset + count) that lies inside save data of `size` bytes, after
// the transfer itself was limited to the save data's size.
struct ClippedRange {
    uint32_t count;  // bytes of the transfer
    uint32_t inside; // of those, bytes that lie inside the save data
};
ClippedRange clip(uint32_t offset, uint32_t count, size_t size) {
    const uint32_t limited = static_cast<uint32_t>(std::min<uint64_t>(count, size));
    const uint32_t inside = offset < size ? static_cast<uint32_t>(std::min<uint64_t>(limited, size - offset)) : 0;
    return {limited, inside};
}

// Takes write requests that are already pending, without waiting.
bool drain_write_requests() {
    return g_write_requests.tryWaitMany(INT32_MAX) > 0;
}

class RuntimeSaveWriterPort final : public SaveWriterPort {
public:
    bool should_stop() override {
        if (is_exit_flag_set()) {
            return true;
        }
        std::lock_guard lock(g_flush_mutex);
        return g_stop_requested;
    }
    bool take_write_request(std::chrono::milliseconds timeout) override {
        if (timeout.count() <= 0) {
            return g_write_requests.tryWait();
        }
        return g_write_requests.wait(std::chrono::duration_cast<std::chrono::microseconds>(timeout).count());
    }
    void write_file() override { write_save_file(); }
    bool take_flush_requests() override {
        std::lock_guard lock(g_flush_mutex);
        g_flush_served = g_flush_requested;
        return g_flush_served > g_flush_completed;
    }
    void flush_done() override {
        {
            std::lock_guard lock(g_flush_mutex);
            g_flush_completed = g_flush_served;
        }
        g_flush_cv.notify_all();
    }
};

void save_thread_func() {
    RuntimeSaveWriterPort port;
    run_save_writer(port);
    {
        std::lock_guard lock(g_flush_mutex);
        g_writer_running = false;
    }
    // Whoever still waits for a flush now writes it out on its own thread.
    g_flush_cv.notify_all();
}

} // namespace

uint32_t save_data_size(int32_t save_type) {
    switch (save_type) {
    case 1: return 512;
    case 2: return 2048;
    case 3: return 32768;
    case 4:
    case 5: return 0x20000;
    default: return 0;
    }
}

uint32_t eeprom_kind(int32_t save_type) {
    switch (save_type) {
    case 1: return 1;
    case 2:
    case 5: return 2;
    default: return 0;
    }
}

void run_save_writer(SaveWriterPort& port) {
    while (!port.should_stop()) {
        int taken = 0;
        while (taken < kSaveMaxCollected && port.take_write_request(kSaveQuietPeriod)) {
            taken++;
        }
        if (taken > 0) {
            port.write_file();
        }
        if (port.take_flush_requests()) {
            // Changes requested after this cycle's collection ended belong to the flush too.
            bool pending = false;
            while (port.take_write_request(std::chrono::milliseconds{0})) {
                pending = true;
            }
            if (pending) {
                port.write_file();
            }
            port.flush_done();
        }
    }
    // Quitting never loses a change that was already requested.
    bool pending = false;
    while (port.take_write_request(std::chrono::milliseconds{0})) {
        pending = true;
    }
    if (pending) {
        port.write_file();
    }
    if (port.take_flush_requests()) {
        port.flush_done();
    }
}

void start_save_thread(uint8_t* rdram) {
    g_rdram.store(rdram);
    {
        std::lock_guard lock(g_flush_mutex);
        if (g_writer.joinable()) {
            Halvane::report_error("The save writer was started twice");
            Halvane::exit_with_status(__FILE__, __LINE__, "start_save_thread", 1);
        }
    }
    const std::optional<std::string> game_id = get_current_game_id();
    if (!game_id) {
        // A quit clears the selection after it has set the exit flag: a quit that came
        // while the game was being prepared. The program ends; there is nothing to save.
        if (is_exit_flag_set()) {
            return;
        }
        throw std::runtime_error("The save file was requested with no game selected");
    }
    {
        std::lock_guard lock(g_save_mutex);
        g_save_path = make_save_path("", *game_id);
        g_save_data.resize(save_data_size(get_registered_save_type()), 0);
        load_save_file_locked();
    }
    drain_write_requests(); // nothing is pending for a file that was just loaded
    {
        std::lock_guard lock(g_flush_mutex);
        g_stop_requested = false;
        g_writer_running = true;
    }
    g_writer = std::thread(save_thread_func);
}

void join_save_thread() {
    if (g_writer.joinable()) {
        {
            std::lock_guard lock(g_flush_mutex);
            g_stop_requested = true;
        }
        g_writer.join();
    }
    // Changes made after the writer's last pass.
    if (drain_write_requests()) {
        write_save_file();
    }
}

void write_save_from_rdram(uint8_t* rdram, uint32_t addr, uint32_t offset, uint32_t count) {
    {
        std::lock_guard lock(g_save_mutex);
        const ClippedRange range = clip(offset, count, g_save_data.size());
        if (range.inside == 0) {
            return;
        }
        copy_from_game(g_save_data.data() + offset, rdram, addr, range.inside);
    }
    g_write_requests.signal();
}

void write_save_bytes(const uint8_t* bytes, uint32_t offset, uint32_t count) {
    {
        std::lock_guard lock(g_save_mutex);
        const ClippedRange range = clip(offset, count, g_save_data.size());
        if (range.inside == 0) {
            return;
        }
        std::copy_n(bytes, range.inside, g_save_data.data() + offset);
    }
    g_write_requests.signal();
}

void read_save_to_rdram(uint8_t* rdram, uint32_t addr, uint32_t offset, uint32_t count) {
    std::lock_guard lock(g_save_mutex);
    const ClippedRange range = clip(offset, count, g_save_data.size());
    if (range.inside > 0) {
        copy_to_game(rdram, addr, g_save_data.data() + offset, range.inside);
    }
    for (uint32_t i = range.inside; i < range.count; i++) {
        mem_bu(rdram, addr + i) = 0;
    }
}

void load_save_file() {
    std::lock_guard lock(g_save_mutex);
    load_save_file_locked();
}

bool write_save_file() {
    std::string bytes;
    std::filesystem::path path;
    {
        std::lock_guard lock(g_save_mutex);
        bytes.assign(g_save_data.begin(), g_save_data.end());
        path = g_save_path;
    }
    if (path.empty()) {
        return false; // no game has named a save file yet
    }
    if (write_file_with_backups(path, bytes)) {
        return true;
    }
    Halvane::report_error("Failed to write to the save file. Check your file permissions and whether the save folder "
                          "has been moved to Dropbox or similar, as this can cause issues.");
    return false;
}

std::filesystem::path get_save_file_path() {
    std::lock_guard lock(g_save_mutex);
    return g_save_path;
}

bool is_safe_save_name(std::string_view name) {
    if (name.empty() || name.find("..") != std::string_view::npos) {
        return false;
    }
    for (unsigned char c : name) {
        if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

bool change_save_file(const std::string& subfolder, const std::string& name) {
    if (!is_safe_save_name(name) || (!subfolder.empty() && !is_safe_save_name(subfolder))) {
        std::fprintf(stderr, "[ERROR] Refused save file name \"%s\" in folder \"%s\"\n", name.c_str(),
                     subfolder.c_str());
        return false;
    }

    // Everything changed so far goes to the current file first.
    bool flushed = false;
    {
        std::unique_lock lock(g_flush_mutex);
        if (g_writer_running) {
            const uint64_t ticket = ++g_flush_requested;
            g_flush_cv.wait(lock, [&] { return g_flush_completed >= ticket || !g_writer_running; });
            flushed = g_flush_completed >= ticket;
        }
    }
    if (!flushed && drain_write_requests()) {
        write_save_file();
    }

    {
        // Path and data change together, so the writer never pairs one file's data with the other's name.
        std::lock_guard lock(g_save_mutex);
        g_save_path = make_save_path(subfolder, name);
        load_save_file_locked();
    }
    reset_pak_format_check();
    if (const SaveDataReplacedCallback callback = g_replaced_callback.load(); callback && g_rdram.load()) {
        callback(g_rdram.load());
    }
    return true;
}

void set_save_data_replaced_callback(SaveDataReplacedCallback callback) {
    g_replaced_callback.store(callback);
}

} // namespace vantor
