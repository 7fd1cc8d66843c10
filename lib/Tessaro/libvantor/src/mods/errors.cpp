/*
 * Turns the numeric error codes of mod opening, mod loading and mod code loading into messages for
 * display. Each code's enum value indexes one fixed table of texts, so a table must list its texts
 * in the same order as the enum values. A value past a table's end yields an "Unknown ..." text
 * carrying the number, instead of reading past the table.
 */
#include <vantor/mods/errors.h>

#include <array>
#include <string_view>

namespace vantor::mods {

namespace {

// Indexed by ModOpeningError value: entry 0 is Good and entry 20 is DuplicateEnumStrings, so the
// size 21 is one past the last code. A new code needs its text at the matching position and the
// size raised. If the size is raised without a text, the extra entry is an empty view, so that
// code's message is an empty string.
constexpr std::array<std::string_view, 21> kOpeningTexts = {
    "Good",
    "Mod does not exist",
    "Mod is not a file or folder",
    "Error reading mod file(s)",
    "Mod is an invalid zip file",
    "Mod is missing a mod.json",
    "Failed to parse mod's mod.json",
    "Mod's mod.json has an invalid schema",
    "Incorrect type for field in mod.json",
    "Missing required field in config schema in mod.json",
    "Incorrect type for field in config schema in mod.json",
    "Invalid default for option in config schema in mod.json",
    "Invalid version string in mod.json",
    "Invalid minimum vantor version string in mod.json",
    "Invalid dependency string in mod.json",
    "Missing required field in mod.json",
    "Duplicate mod found",
    "Mod is for a different game",
    "Invalid disable option dependency in mod.json",
    "Invalid hidden option dependency in mod.json",
    "Duplicate enum strings found in mod.json (enum strings are case insensitive)",
};

// Indexed by ModLoadingError value, 0 to 7; the same rule on order and size holds here.
constexpr std::array<std::string_view, 8> kLoadingTexts = {
    "Good",
    "Invalid game",
    "Mod requires a newer version of this project",
    "Missing dependency",
    "Wrong dependency version",
    "Failed to load mod code",
    "ROM patch mod conflict",
    "Invalid ROM patch",
};

// Indexed by CodeLoadingError value, 0 to 23, in the enum's order; e.g. entry 10 is the text for
// InvalidReferenceSymbol.
constexpr std::array<std::string_view, 24> kCodeLoadingTexts = {
    "Good",
    "Code mod loading internal error",
    "Mod has a symbol file but no binary file",
    "Mod has a binary file but no symbol file",
    "Failed to parse mod symbol file",
    "Dependency is present in mod symbols but not in the manifest",
    "Failed to load offline mod library",
    "Failed to load mod library",
    "Failed to find native export",
    "Failed to translate mod",
    "Reference symbol does not exist",
    "Imported function not found",
    "Event for callback not found",
    "Function to be replaced does not exist",
    "Function hooks are currently unavailable in this project",
    "Function to be hooked does not exist",
    "Function is not hookable",
    "Failed to find replacement function",
    "Attempted to replace a function that's been patched by the base vantor",
    "Conflicts with other mod",
    "Duplicate exports in mod",
    "Offline translated mod has a function hooked by another mod",
    "Mod DLL does not specify an API version",
    "Mod DLL has an unsupported API version",
};

} // namespace

std::string opening_error_text(ModOpeningError code) {
    // The enum's underlying type is uint32_t, so the cast keeps the value exactly; e.g. a code of
    // 25 fails the size check and gives "Unknown mod opening error: 25".
    const auto index = static_cast<uint32_t>(code);
    if (index < kOpeningTexts.size()) {
        return std::string(kOpeningTexts[index]);
    }
    return "Unknown mod opening error: " + std::to_string(index);
}

std::string loading_error_text(ModLoadingError code) {
    const auto index = static_cast<uint32_t>(code);
    if (index < kLoadingTexts.size()) {
        return std::string(kLoadingTexts[index]);
    }
    return "Unknown mod loading error " + std::to_string(index);
}

std::string code_loading_error_text(CodeLoadingError code) {
    const auto index = static_cast<uint32_t>(code);
    if (index < kCodeLoadingTexts.size()) {
        return std::string(kCodeLoadingTexts[index]);
    }
    // No such code is ever produced; a text beats reading past the table.
    return "Unknown code loading error " + std::to_string(index);
}

} // namespace vantor::mods
