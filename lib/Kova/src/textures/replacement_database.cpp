/*
 * Reads and writes a texture pack's replacement database as JSON, and turns its entries into
 * resolved file paths for one pack. Entries are indexed by their "kova" hash text parsed as hex,
 * and the index is rebuilt on load and kept up to date by addReplacement. resolvePaths finds each
 * entry's file either from its explicit path (trying .dds, then .png) or by matching a key cut
 * from the pack's image file names. Records go into a map keyed by hash, where the first record
 * for a hash wins. Operation and shift come from the entry, else from the last matching wildcard
 * filter, else from the configuration default. Paths resolved as Preload are gathered in
 * requestedPaths.
 */
#include "kova/replacement_database.h"

#include "kova/file_system.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace Kova {

using nlohmann::json;

namespace {

// Returns the enumerator whose index in texts equals the JSON string. A non-string or unknown text
// gives Enum(0), the value written as texts[0].
template <typename Enum, size_t N> Enum enumFromText(const json& value, const char* const (&texts)[N]) {
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        for (size_t i = 0; i < N; i++) {
            if (text == texts[i]) {
                return Enum(i);
            }
        }
    }
    return Enum(0);
}

// An out-of-range value is written as texts[0], so it reads back as value 0.
template <typename Enum, size_t N> const char* enumToText(Enum value, const char* const (&texts)[N]) {
    const size_t index = size_t(value);
    return index < N ? texts[index] : texts[0];
}

// Position in each table is both the value read and the text written, so order must follow the
// enum values.
const char* const operationTexts[] = {"preload", "stream", "stall", "auto"};
const char* const shiftTexts[] = {"none", "half", "auto"};
const char* const autoPathTexts[] = {"kova", "rice"};

// An object without "wildcard" yields an empty wildcard. Backslashes become slashes so filters
// compare against fixed paths.
std::string wildcardFromJson(const json& object) {
    return ReplacementDatabase::fixReplacementPath(object.value("wildcard", std::string()));
}

// Only A–Z are changed, independent of locale; every other byte, including UTF-8, is kept.
char lowerASCII(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

std::string lowerASCII(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return lowerASCII(c); });
    return text;
}

// Whether a path given by a pack leaves the pack's root.
bool leavesPack(const std::string& path) {
    // Normalizing first folds inner "..": "a/../../b" becomes "../b" and leaves the pack, while
    // "a/../b" becomes "b" and stays inside.
    const std::filesystem::path normal = std::filesystem::path(path).lexically_normal();
    // Checking for ':' as the second character catches drive paths such as "C:x", which may have
    // no root path on non-Windows systems.
    if (normal.has_root_path() || (path.size() >= 2 && path[1] == ':')) {
        return true;
    }
    const auto first = normal.begin();
    return first != normal.end() && *first == "..";
}

} // namespace

void from_json(const json& value, ReplacementOperation& result) {
    result = enumFromText<ReplacementOperation>(value, operationTexts);
}

void to_json(json& value, ReplacementOperation operation) {
    value = enumToText(operation, operationTexts);
}

void from_json(const json& value, ReplacementShift& result) {
    result = enumFromText<ReplacementShift>(value, shiftTexts);
}

void to_json(json& value, ReplacementShift shift) {
    value = enumToText(shift, shiftTexts);
}

void from_json(const json& value, ReplacementAutoPath& result) {
    result = enumFromText<ReplacementAutoPath>(value, autoPathTexts);
}

void to_json(json& value, ReplacementAutoPath autoPath) {
    value = enumToText(autoPath, autoPathTexts);
}

void from_json(const json& value, ReplacementConfiguration& result) {
    // A present configuration object has defaults of its own: version 1 rules.
    result.configurationVersion = value.value("configurationVersion", 1u);
    // These defaults apply only when the configuration object exists but lacks the key.
    result.autoPath = value.value("autoPath", ReplacementAutoPath::Kova);
    result.defaultOperation = value.value("defaultOperation", ReplacementOperation::Stream);
    // Without "defaultShift", a file of version 1 or 2 gets None, while version 3 or later gets
    // Half.
    result.defaultShift =
        value.value("defaultShift", result.configurationVersion >= 3 ? ReplacementShift::Half : ReplacementShift::None);
    result.hashVersion = value.value("hashVersion", 1u);
}

void to_json(json& value, const ReplacementConfiguration& configuration) {
    value = json::object();
    value["autoPath"] = configuration.autoPath;
    value["defaultOperation"] = configuration.defaultOperation;
    value["defaultShift"] = configuration.defaultShift;
    // Always written as 3 together with an explicit defaultShift, so the version-dependent default
    // never changes a resaved value.
    value["configurationVersion"] = 3u;
    value["hashVersion"] = configuration.hashVersion;
}

void from_json(const json& value, ReplacementHashes& result) {
    // "kova" wins; "kovav1" is read only when "kova" is absent, and it is never written back.
    result.kova = value.value("kova", value.value("kovav1", std::string()));
    result.rice = value.value("rice", std::string());
}

void to_json(json& value, const ReplacementHashes& hashes) {
    value = json::object();
    value["kova"] = hashes.kova;
    value["rice"] = hashes.rice;
}

void from_json(const json& value, ReplacementTexture& result) {
    result.path = value.value("path", std::string());
    result.hashes = value.value("hashes", ReplacementHashes());
    // Missing values mean Auto, resolved later from filters; to_json omits Auto fields, so they
    // survive a round trip.
    result.operation = value.value("operation", ReplacementOperation::Auto);
    result.shift = value.value("shift", ReplacementShift::Auto);
}

void to_json(json& value, const ReplacementTexture& texture) {
    value = json::object();
    value["path"] = texture.path;
    value["hashes"] = texture.hashes;
    if (texture.operation != ReplacementOperation::Auto) {
        value["operation"] = texture.operation;
    }
    if (texture.shift != ReplacementShift::Auto) {
        value["shift"] = texture.shift;
    }
}

void from_json(const json& value, ReplacementOperationFilter& result) {
    result.wildcard = wildcardFromJson(value);
    // A filter without "operation" means Stream.
    result.operation = value.value("operation", ReplacementOperation::Stream);
}

void to_json(json& value, const ReplacementOperationFilter& filter) {
    value = json::object();
    value["wildcard"] = filter.wildcard;
    value["operation"] = filter.operation;
}

void from_json(const json& value, ReplacementShiftFilter& result) {
    result.wildcard = wildcardFromJson(value);
    // A filter without "shift" means Half.
    result.shift = value.value("shift", ReplacementShift::Half);
}

void to_json(json& value, const ReplacementShiftFilter& filter) {
    value = json::object();
    value["wildcard"] = filter.wildcard;
    value["shift"] = filter.shift;
}

ReplacementDatabase::ReplacementDatabase(const json& value) {
    // A missing "configuration" gives a default-constructed ReplacementConfiguration, not the
    // from_json defaults.
    configuration = value.value("configuration", ReplacementConfiguration());
    textures = value.value("textures", std::vector<ReplacementTexture>());
    operationFilters = value.value("operationFilters", std::vector<ReplacementOperationFilter>());
    shiftFilters = value.value("shiftFilters", std::vector<ReplacementShiftFilter>());
    extraFiles = value.value("extraFiles", std::vector<std::string>());
    buildHashToIndex();
    // Set after reading, so the default shift has already been chosen by the file's own version.
    configuration.configurationVersion = 3;
}

json ReplacementDatabase::toJson() const {
    json value = json::object();
    value["configuration"] = configuration;
    value["textures"] = textures;
    value["operationFilters"] = operationFilters;
    value["shiftFilters"] = shiftFilters;
    value["extraFiles"] = extraFiles;
    return value;
}

// An entry whose hash is already indexed overwrites the stored one in place and keeps its index;
// otherwise it is appended.
uint32_t ReplacementDatabase::addReplacement(const ReplacementTexture& texture) {
    const uint64_t hash = stringToHash(texture.hashes.kova);
    const auto found = hashToIndex.find(hash);
    if (found != hashToIndex.end()) {
        textures[found->second] = texture;
        return found->second;
    }
    const uint32_t index = uint32_t(textures.size());
    hashToIndex[hash] = index;
    textures.push_back(texture);
    return index;
}

// An unknown hash yields a default-constructed entry.
ReplacementTexture ReplacementDatabase::getReplacement(uint64_t hash) const {
    const auto found = hashToIndex.find(hash);
    return found != hashToIndex.end() ? textures[found->second] : ReplacementTexture();
}

// Entries with an empty kova hash are left out. When two entries share a hash, the later index
// wins.
void ReplacementDatabase::buildHashToIndex() {
    hashToIndex.clear();
    for (uint32_t i = 0; i < textures.size(); i++) {
        if (!textures[i].hashes.kova.empty()) {
            hashToIndex[stringToHash(textures[i].hashes.kova)] = i;
        }
    }
}

ReplacementOperation ReplacementDatabase::resolveOperation(const std::string& relativePath,
                                                           ReplacementOperation operation) const {
    if (operation != ReplacementOperation::Auto) {
        return operation;
    }
    ReplacementOperation result = configuration.defaultOperation;
    for (const ReplacementOperationFilter& filter : operationFilters) {
        if (matchesWildcard(relativePath, filter.wildcard)) {
            result = filter.operation;
        }
    }
    return result;
}

ReplacementShift ReplacementDatabase::resolveShift(const std::string& relativePath, ReplacementShift shift) const {
    if (shift != ReplacementShift::Auto) {
        return shift;
    }
    ReplacementShift result = configuration.defaultShift;
    for (const ReplacementShiftFilter& filter : shiftFilters) {
        if (matchesWildcard(relativePath, filter.wildcard)) {
            result = filter.shift;
        }
    }
    return result;
}

// Recomputes from entryOperation, so explicit per-entry values stay while Auto ones follow the
// current filters and default.
void ReplacementDatabase::resolveOperations(ReplacementResolvedMap& resolvedMap) const {
    for (auto& [hash, record] : resolvedMap) {
        record.operation = resolveOperation(record.relativePath, record.entryOperation);
    }
}

void ReplacementDatabase::resolveShifts(ReplacementResolvedMap& resolvedMap) const {
    for (auto& [hash, record] : resolvedMap) {
        record.shift = resolveShift(record.relativePath, record.entryShift);
    }
}

void ReplacementDatabase::resolvePaths(FileSystem& fileSystem, uint32_t directoryIndex,
                                       ReplacementResolvedMap& resolvedMap,
                                       ReplacementRequestedPaths& requestedPaths) const {
    // Pass 1: the key text of every image file of the pack.
    std::unordered_map<std::string, std::string> nameMap;
    const auto end = fileSystem.end();
    // The iterator is compared with the end iterator through equals, not with operator==.
    for (auto it = fileSystem.begin(); !it->equals(*end); it->increment()) {
        const std::string& path = it->value();
        // The file name is everything after the last slash or backslash.
        const size_t nameStart = path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1;
        const std::string name = path.substr(nameStart);
        const size_t dot = name.find_last_of('.');
        // Names without a dot, or starting with one, are skipped.
        if (dot == std::string::npos || dot == 0) {
            continue;
        }
        // The extension is taken from the last dot and compared case-insensitively.
        const std::string extension = lowerASCII(name.substr(dot));
        if (extension != ".dds" && extension != ".png") {
            continue;
        }
        std::string key;
        if (configuration.autoPath == ReplacementAutoPath::Kova) {
            // The key runs up to the first dot: "abc.lod.dds" gives "abc".
            key = name.substr(0, name.find('.'));
        } else {
            // The key lies between the first '#' and the last '_': "x#ab12_all.png" gives "ab12".
            const size_t hashMark = name.find('#');
            const size_t underscore = name.find_last_of('_');
            if (hashMark == std::string::npos || underscore == std::string::npos || hashMark >= underscore) {
                continue;
            }
            key = name.substr(hashMark + 1, underscore - hashMark - 1);
        }
        // Keys are lowercased; a later file with the same key replaces an earlier one.
        nameMap[lowerASCII(key)] = fixReplacementPath(path);
    }

    // Pass 2: every entry, in order; the first one resolved for a hash wins.
    resolvedMap.reserve(resolvedMap.size() + textures.size());
    for (const ReplacementTexture& texture : textures) {
        // With an explicit path, any known extension is stripped and .dds is tried before .png;
        // the first candidate that canonicalizes, stays inside the pack and exists is used.
        if (!texture.path.empty()) {
            const uint64_t hash = stringToHash(texture.hashes.kova);
            const std::string base = removeKnownExtension(fixReplacementPath(texture.path));
            for (const char* extension : {".dds", ".png"}) {
                const std::string canonical = fileSystem.makeCanonical(base + extension);
                // An empty canonical form means no usable path, so the next extension is tried.
                if (canonical.empty()) {
                    continue;
                }
                const std::string fixed = fixReplacementPath(canonical);
                if (leavesPack(fixed)) {
                    std::fprintf(stderr, "Ignoring texture replacement path %s: it leaves the texture pack.\n",
                                 (base + extension).c_str());
                    continue;
                }
                if (fileSystem.exists(canonical)) {
                    addResolvedPath(hash, fixed, texture.operation, texture.shift, directoryIndex, resolvedMap,
                                    requestedPaths);
                    break;
                }
            }
        } else {
            // The lookup key is the entry's kova or rice hash, following autoPath.
            const std::string& key =
                configuration.autoPath == ReplacementAutoPath::Kova ? texture.hashes.kova : texture.hashes.rice;
            const auto found = nameMap.find(key);
            if (found != nameMap.end()) {
                addResolvedPath(stringToHash(texture.hashes.kova), found->second, texture.operation, texture.shift,
                                directoryIndex, resolvedMap, requestedPaths);
            }
        }
    }
}

// Records for hashes already in the map are dropped, so across entries, and across packs sharing
// one map, the earliest call wins. Resolved and entry values are both stored so resolveOperations
// and resolveShifts can redo the resolution later.
void ReplacementDatabase::addResolvedPath(uint64_t hash, const std::string& relativePath,
                                          ReplacementOperation operation, ReplacementShift shift,
                                          uint32_t directoryIndex, ReplacementResolvedMap& resolvedMap,
                                          ReplacementRequestedPaths& requestedPaths) const {
    if (resolvedMap.find(hash) != resolvedMap.end()) {
        return;
    }
    ReplacementResolvedPath record;
    record.directoryIndex = directoryIndex;
    record.hash = hash;
    record.relativePath = relativePath;
    record.operation = resolveOperation(relativePath, operation);
    record.entryOperation = operation;
    record.shift = resolveShift(relativePath, shift);
    record.entryShift = shift;
    if (record.operation == ReplacementOperation::Preload) {
        requestedPaths.insert(relativePath);
    }
    resolvedMap.emplace(hash, std::move(record));
}

// Parsed as base 16 up to the first non-hex character; text with no hex digits gives 0.
uint64_t ReplacementDatabase::stringToHash(const std::string& text) {
    return std::strtoull(text.c_str(), nullptr, 16);
}

// Writes 16 lowercase zero-padded hex digits (0xabc gives "0000000000000abc"); the 17th byte holds
// the terminator.
std::string ReplacementDatabase::hashToString(uint64_t hash) {
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// Case-insensitive: "A.DDS" gives "A"; other extensions are kept.
std::string ReplacementDatabase::removeKnownExtension(const std::string& path) {
    if (path.size() >= 4) {
        const std::string tail = lowerASCII(path.substr(path.size() - 4));
        if (tail == ".dds" || tail == ".png") {
            return path.substr(0, path.size() - 4);
        }
    }
    return path;
}

std::string ReplacementDatabase::fixReplacementPath(const std::string& path) {
    std::string result = path;
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

// '?' matches one character and '*' matches any run; other characters must match exactly, with
// case. After a mismatch, the most recent star absorbs one more character and matching resumes
// just after it.
bool ReplacementDatabase::matchesWildcard(const std::string& path, const std::string& wildcard) {
    // An empty path matches only a wildcard made entirely of stars, including the empty wildcard.
    if (path.empty()) {
        return std::all_of(wildcard.begin(), wildcard.end(), [](char c) { return c == '*'; });
    }
    size_t w = 0;
    size_t t = 0;
    bool restart = false;
    size_t starPosition = 0;
    size_t restartText = 0;
    while (t < path.size()) {
        if (w < wildcard.size() && (wildcard[w] == '?' || wildcard[w] == path[t])) {
            w++;
            t++;
        } else if (w < wildcard.size() && wildcard[w] == '*') {
            restart = true;
            starPosition = w;
            restartText = t;
            w++;
        } else if (!restart) {
            return false;
        } else {
            restartText++;
            t = restartText;
            w = starPosition + 1;
        }
    }
    while (w < wildcard.size() && wildcard[w] == '*') {
        w++;
    }
    return w == wildcard.size();
}

} // namespace Kova
