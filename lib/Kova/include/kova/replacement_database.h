#pragma once

// The replacement database of a texture pack: which game texture (known by its TMEM
// hash) is replaced by which image file of the pack, how the texture cache loads that
// file and how it samples it; and its resolution against the pack's own files.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Kova {

class FileSystem;

enum class ReplacementOperation : uint32_t { Preload = 0, Stream = 1, Stall = 2, Auto = 3 };
enum class ReplacementShift : uint32_t { None = 0, Half = 1, Auto = 2 };
enum class ReplacementAutoPath : uint32_t { Kova = 0, Rice = 1 };

struct ReplacementConfiguration {
    ReplacementAutoPath autoPath = ReplacementAutoPath::Kova;
    ReplacementOperation defaultOperation = ReplacementOperation::Stream;
    ReplacementShift defaultShift = ReplacementShift::Half;
    uint32_t configurationVersion = 3;
    uint32_t hashVersion = 5;
};

struct ReplacementHashes {
    std::string kova;
    std::string rice;
};

struct ReplacementTexture {
    std::string path;
    ReplacementHashes hashes;
    ReplacementOperation operation = ReplacementOperation::Auto;
    ReplacementShift shift = ReplacementShift::Auto;
};

struct ReplacementOperationFilter {
    std::string wildcard;
    ReplacementOperation operation = ReplacementOperation::Stream;
};

struct ReplacementShiftFilter {
    std::string wildcard;
    ReplacementShift shift = ReplacementShift::Half;
};

struct ReplacementResolvedPath {
    uint32_t directoryIndex = 0;
    uint64_t hash = 0;
    std::string relativePath;
    ReplacementOperation operation = ReplacementOperation::Auto;
    ReplacementOperation entryOperation = ReplacementOperation::Auto;
    ReplacementShift shift = ReplacementShift::Auto;
    ReplacementShift entryShift = ReplacementShift::Auto;
};

using ReplacementResolvedMap = std::unordered_map<uint64_t, ReplacementResolvedPath>;
using ReplacementRequestedPaths = std::unordered_set<std::string>;

struct ReplacementDatabase {
    ReplacementConfiguration configuration;
    std::vector<ReplacementTexture> textures;
    std::vector<ReplacementOperationFilter> operationFilters;
    std::vector<ReplacementShiftFilter> shiftFilters;
    std::vector<std::string> extraFiles;
    std::unordered_map<uint64_t, uint32_t> hashToIndex;

    ReplacementDatabase() = default;
    // Reads the parsed "kova.json" of a pack; throws the JSON library's exceptions for
    // values of the wrong type.
    explicit ReplacementDatabase(const nlohmann::json& json);

    uint32_t addReplacement(const ReplacementTexture& texture);
    ReplacementTexture getReplacement(uint64_t hash) const;
    void buildHashToIndex();
    ReplacementOperation resolveOperation(const std::string& relativePath, ReplacementOperation operation) const;
    ReplacementShift resolveShift(const std::string& relativePath, ReplacementShift shift) const;
    void resolveOperations(ReplacementResolvedMap& resolvedMap) const;
    void resolveShifts(ReplacementResolvedMap& resolvedMap) const;
    // Ties every entry to a file of the pack. Paths whose canonical form leaves the pack
    // are ignored with a warning.
    void resolvePaths(FileSystem& fileSystem, uint32_t directoryIndex, ReplacementResolvedMap& resolvedMap,
                      ReplacementRequestedPaths& requestedPaths) const;
    void addResolvedPath(uint64_t hash, const std::string& relativePath, ReplacementOperation operation,
                         ReplacementShift shift, uint32_t directoryIndex, ReplacementResolvedMap& resolvedMap,
                         ReplacementRequestedPaths& requestedPaths) const;

    // The database as its JSON file holds it.
    nlohmann::json toJson() const;

    static uint64_t stringToHash(const std::string& text);
    static std::string hashToString(uint64_t hash);
    static std::string removeKnownExtension(const std::string& path);
    static std::string fixReplacementPath(const std::string& path);
    static bool matchesWildcard(const std::string& path, const std::string& wildcard);
};

// Conversions used by the JSON library for the file's records.
void from_json(const nlohmann::json& json, ReplacementOperation& value);
void to_json(nlohmann::json& json, ReplacementOperation value);
void from_json(const nlohmann::json& json, ReplacementShift& value);
void to_json(nlohmann::json& json, ReplacementShift value);
void from_json(const nlohmann::json& json, ReplacementAutoPath& value);
void to_json(nlohmann::json& json, ReplacementAutoPath value);
void from_json(const nlohmann::json& json, ReplacementConfiguration& value);
void to_json(nlohmann::json& json, const ReplacementConfiguration& value);
void from_json(const nlohmann::json& json, ReplacementHashes& value);
void to_json(nlohmann::json& json, const ReplacementHashes& value);
void from_json(const nlohmann::json& json, ReplacementTexture& value);
void to_json(nlohmann::json& json, const ReplacementTexture& value);
void from_json(const nlohmann::json& json, ReplacementOperationFilter& value);
void to_json(nlohmann::json& json, const ReplacementOperationFilter& value);
void from_json(const nlohmann::json& json, ReplacementShiftFilter& value);
void to_json(nlohmann::json& json, const ReplacementShiftFilter& value);

} // namespace Kova
