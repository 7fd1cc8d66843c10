/*
 * Parses and prints versions written as major.minor.patch with an optional suffix that begins with
 * '-' or '+', and keeps one process-wide project version.
 */
#include <vantor/version.h>

namespace vantor {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Parses a run of 1 to 5 digits no greater than 65535.
bool parse_number(std::string_view digits, int32_t& out) {
    // Five digits at most keep the value below 100000, so the int32 cannot overflow before the
    // 65535 check. Leading zeros pass, so "007" gives 7.
    if (digits.empty() || digits.size() > 5) {
        return false;
    }
    int32_t value = 0;
    for (char c : digits) {
        if (!is_digit(c)) {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    if (value > 65535) {
        return false;
    }
    out = value;
    return true;
}

Version g_project_version;

} // namespace

bool Version::from_string(std::string_view text, Version& out) {
    const size_t dot1 = text.find('.');
    // A dot with nothing after it fails, as in "1." or "1.2.".
    if (dot1 == std::string_view::npos || dot1 + 1 >= text.size()) {
        return false;
    }
    const size_t dot2 = text.find('.', dot1 + 1);
    if (dot2 == std::string_view::npos || dot2 + 1 >= text.size()) {
        return false;
    }
    Version v;
    if (!parse_number(text.substr(0, dot1), v.major) ||
        !parse_number(text.substr(dot1 + 1, dot2 - dot1 - 1), v.minor)) {
        return false;
    }
    // Example: "1.2.3-rc1" gives 1, 2 and 3 with suffix "-rc1", while "1.2.3x" fails and "1.2.-x"
    // fails on an empty patch.
    size_t end = dot2 + 1;
    while (end < text.size() && is_digit(text[end])) {
        end++;
    }
    if (!parse_number(text.substr(dot2 + 1, end - dot2 - 1), v.patch)) {
        return false;
    }
    if (end < text.size()) {
        if (text[end] != '-' && text[end] != '+') {
            return false;
        }
        v.suffix = std::string(text.substr(end));
    }
    // out is written only on success.
    out = std::move(v);
    return true;
}

std::string Version::to_string() const {
    // The suffix keeps its own leading '-' or '+', so no separator is added.
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) + suffix;
}

const Version& get_project_version() {
    return g_project_version;
}

void set_project_version(const Version& version) {
    g_project_version = version;
}

} // namespace vantor
