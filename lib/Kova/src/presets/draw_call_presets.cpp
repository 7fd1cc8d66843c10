// Draw-call presets: keys of recorded draw calls, matching, the library that resolves keys
// to material presets, and the editor state of the draw-call library window.
#include <kova/presets.h>

#include <kova/rdp.h>

#include "preset_numbers.h"

#include <xxhash.h>

#include <cstring>

namespace Kova {

using nlohmann::json;
using namespace preset_numbers;

namespace {

// Test bits in mask.attribute that choose which parts of a key matches compares: combine (bit 7),
// textures (8), other mode (9) and geometry mode (11). A clear bit skips that part.
constexpr uint64_t PresetCombineTest = 1ull << 7;
constexpr uint64_t PresetTextureTest = 1ull << 8;
constexpr uint64_t PresetOtherModeTest = 1ull << 9;
constexpr uint64_t PresetGeometryModeTest = 1ull << 11;

// A key with "textureHashes" gets every hash set to ~0 without reading them. Otherwise up to
// HashCount entries of a "tmemHashes" array are read, and a non-array throws. "combine" is one
// 64-bit number split into halves, so 0x0000000100000002 gives combineL 2 and combineH 1. A
// non-object input throws the library's type error from word.
DrawCallKey readDrawCallKey(const json& object) {
    DrawCallKey key;
    if (object.is_object() && object.contains("textureHashes")) {
        std::fill(std::begin(key.tmemHashes), std::end(key.tmemHashes), ~0ull);
    } else if (object.is_object() && object.contains("tmemHashes")) {
        const json& hashes = object.at("tmemHashes");
        if (!hashes.is_array()) {
            throw json::type_error::create(302, std::string("type must be array, but is ") + hashes.type_name(),
                                           &hashes);
        }
        for (size_t i = 0; i < hashes.size() && i < DrawCallKey::HashCount; i++) {
            key.tmemHashes[i] = doubleWord(hashes[i]);
        }
    }
    if (object.is_object() && object.contains("combine")) {
        const uint64_t combine = doubleWord(object.at("combine"));
        key.combineL = uint32_t(combine);
        key.combineH = uint32_t(combine >> 32);
    } else {
        key.combineL = word(object, "combineL", 0);
        key.combineH = word(object, "combineH", 0);
    }
    key.otherModeL = word(object, "otherModeL", 0);
    key.otherModeH = word(object, "otherModeH", 0);
    key.geometryMode = word(object, "geometryMode", 0);
    return key;
}

// Always writes tmemHashes with all HashCount entries and separate combine words, the form
// readDrawCallKey reads back.
json drawCallKeyToJson(const DrawCallKey& key) {
    json object = json::object();
    json hashes = json::array();
    for (uint64_t hash : key.tmemHashes) {
        hashes.push_back(hash);
    }
    object["tmemHashes"] = std::move(hashes);
    object["combineL"] = key.combineL;
    object["combineH"] = key.combineH;
    object["otherModeL"] = key.otherModeL;
    object["otherModeH"] = key.otherModeH;
    object["geometryMode"] = key.geometryMode;
    return object;
}

} // namespace

// True when each nonzero hash here appears in other's list. other's list is scanned only up to its
// first zero, and an all-zero key is always found. matches checks both directions, so {A,B}
// matches {B,A} but {A} does not match {A,B}.
bool DrawCallKey::hashesFoundIn(const DrawCallKey& other) const {
    for (uint64_t hash : tmemHashes) {
        if (hash == 0) {
            continue;
        }
        bool found = false;
        for (uint64_t candidate : other.tmemHashes) {
            if (candidate == 0) {
                break;
            }
            if (candidate == hash) {
                found = true;
                break;
            }
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

// XXH3 over the object's raw bytes up to the end of geometryMode. The assert stops compilation if
// the layout no longer ends there.
uint64_t DrawCallKey::hash() const {
    static_assert(offsetof(DrawCallKey, geometryMode) + sizeof(uint32_t) == HashedBytes);
    return XXH3_64bits(this, HashedBytes);
}

// Builds a recorded call's key from its combine and other-mode words split into halves, plus up to
// HashCount tile hashes starting at tileIndex. Tiles read from the framebuffer and zero hashes
// leave their slot unset, and reading stops at the end of callTiles.
DrawCallKey makeDrawCallKey(const DrawCall& call, const std::vector<DrawCallTileRecord>& callTiles) {
    DrawCallKey key;
    key.combineL = uint32_t(call.combine);
    key.combineH = uint32_t(call.combine >> 32);
    key.otherModeL = uint32_t(call.otherMode);
    key.otherModeH = uint32_t(call.otherMode >> 32);
    key.geometryMode = call.geometryMode;
    for (uint32_t i = 0; i < call.tileCount && i < DrawCallKey::HashCount; i++) {
        const size_t index = size_t(call.tileIndex) + i;
        if (index >= callTiles.size()) {
            break;
        }
        DrawCallTile tile;
        // Copied byte for byte, so a DrawCallTile may be no larger than a DrawCallTileRecord.
        std::memcpy(static_cast<void*>(&tile), &callTiles[index], sizeof(tile));
        if (tile.fromFramebuffer == 0 && tile.textureHash != 0) {
            key.tmemHashes[i] = tile.textureHash;
        }
    }
    return key;
}

// A disabled preset never matches. Each test bit that is set requires its part to agree.
bool PresetDrawCall::matches(const DrawCallKey& drawKey) const {
    if (!enabled) {
        return false;
    }
    const uint64_t tests = mask.attribute;
    if ((tests & PresetTextureTest) != 0 && !(key.hashesFoundIn(drawKey) && drawKey.hashesFoundIn(key))) {
        return false;
    }
    // Fails only when both halves differ, so a key that differs in just one half still passes.
    if ((tests & PresetCombineTest) != 0 && key.combineL != drawKey.combineL && key.combineH != drawKey.combineH) {
        return false;
    }
    // XOR finds the differing bits and the mask keeps those that count. For example, mask 0x30,
    // key 0x10 and draw 0x30 give 0x20 & 0x30, which is nonzero, so there is no match.
    if ((tests & PresetOtherModeTest) != 0 && (((drawKey.otherModeL ^ key.otherModeL) & mask.otherModeL) != 0 ||
                                               ((drawKey.otherModeH ^ key.otherModeH) & mask.otherModeH) != 0)) {
        return false;
    }
    if ((tests & PresetGeometryModeTest) != 0 && ((drawKey.geometryMode ^ key.geometryMode) & mask.geometryMode) != 0) {
        return false;
    }
    return true;
}

// Returns false only when the base fields fail; number errors propagate as exceptions. A "filter"
// member sets full masks and takes its test bits from enabledAttributes. Otherwise the "key" and
// "mask" members are read, and absent fields read as 0.
bool PresetDrawCall::readJson(const json& value) {
    if (!PresetBase::readJson(value)) {
        return false;
    }
    const auto filter = value.find("filter");
    if (filter != value.end()) {
        key = readDrawCallKey(*filter);
        mask.otherModeL = 0xFFFFFFFFu;
        mask.otherModeH = 0xFFFFFFFFu;
        mask.geometryMode = 0xFFFFFFFFu;
        // A signed word: its sign reaches the upper half.
        mask.attribute = uint64_t(int64_t(int32_t(word(*filter, "enabledAttributes", 0))));
    } else {
        const auto keyMember = value.find("key");
        key = keyMember != value.end() ? readDrawCallKey(*keyMember) : DrawCallKey{};
        // Reset first, so a preset with no "mask" member keeps none of an earlier read's mask.
        mask = DrawCallMask{};
        const auto maskMember = value.find("mask");
        if (maskMember != value.end()) {
            mask.otherModeL = word(*maskMember, "otherModeL", 0);
            mask.otherModeH = word(*maskMember, "otherModeH", 0);
            mask.geometryMode = word(*maskMember, "geometryMode", 0);
            mask.attribute = doubleWord(*maskMember, "attribute", 0);
        }
    }
    materialPresetName = value.value("materialPresetName", std::string());
    return true;
}

// Always writes the key and mask form, so a preset read from "filter" is written back that way
// with its full masks.
bool PresetDrawCall::writeJson(json& value) const {
    if (!PresetBase::writeJson(value)) {
        return false;
    }
    value["key"] = drawCallKeyToJson(key);
    json maskObject = json::object();
    maskObject["otherModeL"] = mask.otherModeL;
    maskObject["otherModeH"] = mask.otherModeH;
    maskObject["geometryMode"] = mask.geometryMode;
    maskObject["attribute"] = mask.attribute;
    value["mask"] = std::move(maskObject);
    value["materialPresetName"] = materialPresetName;
    return true;
}

// Memoised by key hash. The first call resolves against every preset, and later calls return that
// list even if presets or materialPresets have changed since. Each material is copied into
// materialsInUse once, by name. A key matching nothing gets an empty span, and the span points
// into materialIndicesByKey.
std::span<const uint32_t> PresetDrawCallLibrary::findMaterialPresets(const DrawCallKey& key,
                                                                     const MaterialPresetMap& materialPresets) {
    const uint64_t hash = key.hash();
    // Marked before the loop, so a key is resolved once even when nothing matches.
    bool& resolved = resolvedKeys.try_emplace(hash, false).first->second;
    if (!resolved) {
        resolved = true;
        for (const auto& [name, preset] : presets) {
            if (!preset.matches(key)) {
                continue;
            }
            const auto material = materialPresets.find(preset.materialPresetName);
            if (material == materialPresets.end()) {
                continue;
            }
            auto [index, inserted] = materialIndexByName.try_emplace(material->first, uint32_t(materialsInUse.size()));
            if (inserted) {
                materialsInUse.push_back(material->second);
            }
            // Two presets naming the same material record its index twice, so applyPresets applies
            // that material twice.
            materialIndicesByKey[hash].push_back(index->second);
        }
    }
    const auto indices = materialIndicesByKey.find(hash);
    if (indices == materialIndicesByKey.end()) {
        return {};
    }
    return indices->second;
}

PresetDrawCallEditor::PresetDrawCallEditor() {
    // Copies at most size minus one characters, so a longer label is cut short.
    const auto copy = [](auto& target, const char* text) { std::strncpy(target.data(), text, target.size() - 1); };
    copy(newPresetLabel, "New preset name");
    copy(deletePresetLabel, "Delete preset");
    copy(windowName, "Draw call library");
    preset.enabled = true;
}

// Seeds the editor from a recorded call with every mask bit set, including all four test bits, so
// the new preset matches that call's parts exactly. openRequested asks the window to open.
void PresetDrawCallEditor::editDrawCall(const DrawCallKey& key) {
    preset.key = key;
    preset.mask.otherModeL = 0xFFFFFFFFu;
    preset.mask.otherModeH = 0xFFFFFFFFu;
    preset.mask.geometryMode = 0xFFFFFFFFu;
    preset.mask.attribute = ~0ull;
    openRequested = true;
}

} // namespace Kova
