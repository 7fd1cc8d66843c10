/*
 * Holds process-wide run state: the selected game id behind a mutex, and the registered save type
 * and an exit flag as atomics that any thread can read without locking.
 */
#include <vantor/runtime_state.h>

#include <atomic>
#include <mutex>
#include <utility>

namespace vantor {

namespace {
std::mutex g_current_game_mutex;
std::optional<std::string> g_current_game_id;
std::atomic<int32_t> g_save_type{0};
// Only ever set to true here; nothing in this file clears it.
std::atomic<bool> g_exit_flag{false};
} // namespace

void set_current_game_id(std::optional<std::string> game_id) {
    std::lock_guard lock(g_current_game_mutex);
    g_current_game_id = std::move(game_id);
}

std::optional<std::string> get_current_game_id() {
    std::lock_guard lock(g_current_game_mutex);
    return g_current_game_id;
}

void set_registered_save_type(int32_t save_type) {
    g_save_type.store(save_type);
}

int32_t get_registered_save_type() {
    return g_save_type.load();
}

// Codes 1, 2 and 5 allow EEPROM and codes 3 and 5 allow SRAM, so 5 allows both, while 0, the value
// before any registration, allows neither.
bool save_type_allows_eeprom() {
    const int32_t type = g_save_type.load();
    return type == 1 || type == 2 || type == 5;
}

bool save_type_allows_sram() {
    const int32_t type = g_save_type.load();
    return type == 3 || type == 5;
}

void set_exit_flag() {
    g_exit_flag.store(true);
}

bool is_exit_flag_set() {
    return g_exit_flag.load();
}

} // namespace vantor
