/*
 * Declares three sets of numbered codes, each with a fixed uint32_t value, and the functions that
 * turn a code into its message. The numeric values are the positions of the texts in the tables
 * behind those functions. The values must therefore stay dense from 0, and a code's number must
 * not change unless its text moves with it.
 */
#pragma once
// Error codes of opening mods, loading mods at game start and loading a mod's code, and
// their texts.
#include <cstdint>
#include <string>

namespace vantor::mods {

// Values 0 to 20; the opening text table holds 21 entries, one for each value.
enum class ModOpeningError : uint32_t {
    Good = 0,
    DoesNotExist = 1,
    NotAFileOrFolder = 2,
    FileError = 3,
    InvalidZip = 4,
    NoManifest = 5,
    FailedToParseManifest = 6,
    InvalidManifestSchema = 7,
    IncorrectManifestFieldType = 8,
    MissingConfigSchemaField = 9,
    IncorrectConfigSchemaType = 10,
    InvalidConfigSchemaDefault = 11,
    InvalidVersionString = 12,
    InvalidMinimumVantorVersionString = 13,
    InvalidDependencyString = 14,
    MissingManifestField = 15,
    DuplicateMod = 16,
    WrongGame = 17,
    InvalidDisableOptionDependency = 18,
    InvalidHiddenOptionDependency = 19,
    DuplicateEnumStrings = 20,
};

// Values 0 to 7, matching the eight loading texts one for one.
enum class ModLoadingError : uint32_t {
    Good = 0,
    InvalidGame = 1,
    MinimumVantorVersionNotMet = 2,
    MissingDependency = 3,
    WrongDependencyVersion = 4,
    FailedToLoadCode = 5,
    RomPatchConflict = 6,
    FailedToApplyRomPatch = 7,
};

// Values 0 to 23; codes 22 and 23 concern a native library's API version.
enum class CodeLoadingError : uint32_t {
    Good = 0,
    InternalError = 1,
    HasSymsButNoBinary = 2,
    HasBinaryButNoSyms = 3,
    FailedToParseSyms = 4,
    MissingDependencyInManifest = 5,
    FailedToLoadNativeCode = 6,
    FailedToLoadNativeLibrary = 7,
    FailedToFindNativeExport = 8,
    FailedToTranslate = 9,
    InvalidReferenceSymbol = 10,
    InvalidImport = 11,
    InvalidCallbackEvent = 12,
    InvalidFunctionReplacement = 13,
    HooksUnavailable = 14,
    InvalidHook = 15,
    CannotBeHooked = 16,
    FailedToFindReplacement = 17,
    BaseVantorConflict = 18,
    ModConflict = 19,
    DuplicateExport = 20,
    OfflineModHooked = 21,
    NoSpecifiedApiVersion = 22,
    UnsupportedApiVersion = 23,
};

// A value outside the table gives "Unknown mod opening error: " followed by its number.
std::string opening_error_text(ModOpeningError code);
std::string loading_error_text(ModLoadingError code);
// Only codes 0 to 23 exist; any other gives "Unknown code loading error " and the code.
std::string code_loading_error_text(CodeLoadingError code);

} // namespace vantor::mods
