/*
 * Holds one process-wide configuration path behind a mutex, so it can be set and read from
 * different threads; the getter returns a copy made under the lock.
 */
#include <vantor/config_path.h>

#include <mutex>

namespace vantor {

namespace {
std::mutex g_config_path_mutex;
std::filesystem::path g_config_path;
} // namespace

void set_config_path(const std::filesystem::path& path) {
    std::lock_guard lock(g_config_path_mutex);
    g_config_path = path;
}

std::filesystem::path get_config_path() {
    std::lock_guard lock(g_config_path_mutex);
    return g_config_path;
}

} // namespace vantor
