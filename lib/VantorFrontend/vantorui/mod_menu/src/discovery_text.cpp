/*
 * Decodes the base64 payload of a data URI into bytes, splits a dependency spec at its first
 * colon, and compares dotted version strings part by part as numbers. The decoder looks each
 * character up in a base64 table built once, and compare_versions turns both strings into integer
 * parts through parse_version_components before comparing them.
 */
#include "vantorui/discovery_text.h"

#include <algorithm>
#include <array>
#include <sstream>
#include <stdexcept>

namespace vantorui {
namespace {

constexpr int kNotInAlphabet = -1;

// The value of each byte in the standard base64 alphabet, -1 for any other byte.
const std::array<int, 256>& base64_values() {
    // Built on the first call only; C++ makes the initialisation of a function-local static safe
    // against concurrent first calls.
    static const std::array<int, 256> values = [] {
        std::array<int, 256> table{};
        // The padding byte '=' keeps -1 as well, so padding has to be recognised before any
        // lookup.
        table.fill(kNotInAlphabet);
        const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (size_t i = 0; i < alphabet.size(); ++i) {
            table[static_cast<uint8_t>(alphabet[i])] = static_cast<int>(i);
        }
        return table;
    }();
    return values;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

} // namespace

std::vector<uint8_t> decode_base64_data_uri(const std::string& text) {
    std::string payload = text;
    // Everything through the first comma goes, so "data:text/plain;base64,QUJD" leaves "QUJD";
    // text without a comma is decoded whole.
    if (const size_t comma = payload.find(','); comma != std::string::npos) {
        payload.erase(0, comma + 1);
    }
    payload.erase(std::remove_if(payload.begin(), payload.end(), is_space), payload.end());
    // Once whitespace is gone, a length that is not a multiple of four gives an empty result.
    if (payload.size() % 4 != 0) {
        return {};
    }
    const auto& values = base64_values();
    std::vector<uint8_t> bytes;
    bytes.reserve(payload.size() / 4 * 3);
    for (size_t i = 0; i < payload.size(); i += 4) {
        const char* group = payload.data() + i;
        // "==" ends a group of one byte, "=" one of two; padding anywhere else is invalid.
        const size_t padding = group[3] != '=' ? 0 : (group[2] == '=' ? 2 : 1);
        uint32_t bits = 0;
        for (size_t k = 0; k < 4 - padding; ++k) {
            const int value = values[static_cast<uint8_t>(group[k])];
            // A byte outside the alphabet, including '=' in a position not taken as padding,
            // discards everything decoded so far.
            if (value == kNotInAlphabet) {
                return {};
            }
            // Each character adds six bits from bit 18 down: "QUJD" gives 16, 20, 9 and 3, so bits
            // is 0x414243 and the bytes pushed are 0x41, 0x42 and 0x43.
            bits |= static_cast<uint32_t>(value) << (18 - 6 * k);
        }
        bytes.push_back(static_cast<uint8_t>(bits >> 16));
        if (padding < 2) {
            bytes.push_back(static_cast<uint8_t>(bits >> 8));
        }
        if (padding < 1) {
            bytes.push_back(static_cast<uint8_t>(bits));
        }
    }
    return bytes;
}

std::pair<std::string, std::string> split_dependency_spec(const std::string& spec) {
    const size_t colon = spec.find(':');
    if (colon == std::string::npos) {
        return {spec, ""};
    }
    // Only the first colon splits, so "a:b:c" gives "a" and "b:c"; without a colon the second part
    // is empty.
    return {spec.substr(0, colon), spec.substr(colon + 1)};
}

std::vector<int32_t> parse_version_components(const std::string& version) {
    std::vector<int32_t> parts;
    std::istringstream stream(version);
    std::string part;
    while (std::getline(stream, part, '.')) {
        int32_t value = 0;
        try {
            // std::stoi reads leading digits, so "3rc1" counts as 3; an empty or non-numeric part,
            // or one out of int range, counts as 0.
            value = static_cast<int32_t>(std::stoi(part));
        } catch (const std::invalid_argument&) {
        } catch (const std::out_of_range&) {
        }
        parts.push_back(value);
    }
    return parts;
}

int compare_versions(const std::string& a, const std::string& b) {
    if (a == b) {
        return 0;
    }
    std::vector<int32_t> left = parse_version_components(a);
    std::vector<int32_t> right = parse_version_components(b);
    // The shorter list is padded with zeros, so "1.2" equals "1.2.0", and "1.10" is above "1.9"
    // because 10 > 9.
    const size_t length = std::max(left.size(), right.size());
    left.resize(length, 0);
    right.resize(length, 0);
    for (size_t i = 0; i < length; ++i) {
        if (left[i] != right[i]) {
            return left[i] > right[i] ? 1 : -1;
        }
    }
    return 0;
}

} // namespace vantorui
