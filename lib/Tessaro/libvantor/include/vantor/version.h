#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace vantor {

struct Version {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t patch = 0;
    std::string suffix; // empty, or starting with '-' or '+'

    // Parses "major.minor.patch" with an optional suffix; leaves `out` alone on failure.
    static bool from_string(std::string_view text, Version& out);
    std::string to_string() const;

    friend bool operator==(const Version&, const Version&) = default;
};

// The program's own version, as the runtime start received it.
const Version& get_project_version();
void set_project_version(const Version& version);

} // namespace vantor
