/*
 * Derives the per-user data directory from XDG_DATA_HOME or HOME, and from that directory the
 * paths of the games folder, user configuration, inspector settings and log.
 */
#include "kova/user_paths.h"

#include <cstdlib>
#include <mutex>

namespace Kova {

std::filesystem::path UserPaths::userPathFrom(const char* xdgDataHome, const char* home,
                                              const std::string& identifier) {
    std::filesystem::path base;
    // A relative or empty XDG_DATA_HOME is ignored. When neither variable is usable, the result is
    // an empty path.
    if (xdgDataHome != nullptr && xdgDataHome[0] != '\0' && std::filesystem::path(xdgDataHome).is_absolute()) {
        base = xdgDataHome;
    } else if (home != nullptr && home[0] != '\0') {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        return {};
    }
    return base / identifier;
}

std::filesystem::path UserPaths::defaultUserPath(const std::string& identifier) {
    return userPathFrom(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"), identifier);
}

// An empty path clears userPath but leaves the four derived paths at their previous values.
void UserPaths::setUserPath(const std::filesystem::path& path) {
    userPath = path;
    if (userPath.empty()) {
        return;
    }
    gamesPath = userPath / GamesName;
    userConfigurationPath = userPath / UserConfigurationName;
    inspectorSettingsPath = userPath / InspectorSettingsName;
    logPath = userPath / LogName;
}

} // namespace Kova
