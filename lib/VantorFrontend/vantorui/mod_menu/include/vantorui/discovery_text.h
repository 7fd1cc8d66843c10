#pragma once
// Small text helpers of mod discovery: inline thumbnails as base64 "data:" URIs, dependency
// specs ("id:version") and dotted version strings.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vantorui {

// The bytes of a base64 payload, given bare or as a whole "data:...," URI; whitespace is
// ignored. Empty when the text is not valid base64.
std::vector<uint8_t> decode_base64_data_uri(const std::string& text);

// "core_lib:1.2.0" -> ("core_lib", "1.2.0"); without ":" the whole text is the id.
std::pair<std::string, std::string> split_dependency_spec(const std::string& spec);

// The dot-separated parts as integers; a part without leading digits or past 32 bits is 0.
std::vector<int32_t> parse_version_components(const std::string& version);

// 1 when a is the higher version, -1 when it is the lower, 0 when they are equal (missing
// parts count as 0, so "1.0" equals "1.0.0").
int compare_versions(const std::string& a, const std::string& b);

} // namespace vantorui
