/*
 * Tests for the replacement database: reading its JSON with defaults and type errors, writing it
 * back in a fixed layout, wildcard matching, hash-text and path helpers, adding entries by hash,
 * and resolving entries to files in a folder or zip pack. parse and save wrap the database's JSON
 * constructor and ReplacementMap::saveDatabase so that each test works on plain text. The
 * ResolvePaths fixture writes files under a pack folder in a temporary folder and passes its
 * resolved map and requested paths to resolvePaths, and its tests then query the results by hash.
 */
#include "kova/file_system.h"
#include "kova/replacement_database.h"
#include "kova/replacement_map.h"
#include "temp_folder.h"
#include "zip_writer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace {

using Kova::ReplacementAutoPath;
using Kova::ReplacementDatabase;
using Kova::ReplacementOperation;
using Kova::ReplacementShift;
using nlohmann::json;

// Calls nlohmann's parse with no callback, exceptions enabled and comments not ignored, so bad
// syntax throws json::exception; a wrong value type met by the ReplacementDatabase constructor
// throws the same type, which the wrong-type test catches.
ReplacementDatabase parse(const std::string& text) {
    return ReplacementDatabase(json::parse(text, nullptr, true, false));
}

// Goes through a ReplacementMap because saving belongs to the map; a failed save is recorded by
// the EXPECT without stopping, and whatever reached the stream is still returned.
std::string save(const ReplacementDatabase& database) {
    Kova::ReplacementMap map;
    map.database = database;
    std::ostringstream stream;
    EXPECT_TRUE(map.saveDatabase(stream));
    return stream.str();
}

// Defaults depend on the configuration object: with none at all the rows get Half and hash version
// 5; with one present, an absent or lower configurationVersion gives None, while 3 (or 3.9, cut to
// 3) keeps Half, and a missing hashVersion reads as 1.
TEST(ReplacementDatabaseFile, ConfigurationDefaults) {
    const struct {
        const char* text;
        ReplacementAutoPath autoPath;
        ReplacementOperation operation;
        ReplacementShift shift;
        uint32_t hashVersion;
    } cases[] = {
        {R"({})", ReplacementAutoPath::Kova, ReplacementOperation::Stream, ReplacementShift::Half, 5},
        {R"({"configuration": {}})", ReplacementAutoPath::Kova, ReplacementOperation::Stream, ReplacementShift::None,
         1},
        {R"({"configuration": {"configurationVersion": 3}})", ReplacementAutoPath::Kova, ReplacementOperation::Stream,
         ReplacementShift::Half, 1},
        {R"({"configuration": {"configurationVersion": 2, "hashVersion": 4}})", ReplacementAutoPath::Kova,
         ReplacementOperation::Stream, ReplacementShift::None, 4},
        // Unknown texts and values that are not texts read as the first row.
        {R"({"configuration": {"defaultOperation": "Stream", "autoPath": "RICE", "defaultShift": 1}})",
         ReplacementAutoPath::Kova, ReplacementOperation::Preload, ReplacementShift::None, 1},
        {R"({"configuration": {"defaultOperation": 7, "autoPath": "rice", "defaultShift": "auto"}})",
         ReplacementAutoPath::Rice, ReplacementOperation::Preload, ReplacementShift::Auto, 1},
        // Numbers: fractions cut off, booleans as 0 and 1.
        {R"({"configuration": {"hashVersion": 2.7, "defaultOperation": "stall"}})", ReplacementAutoPath::Kova,
         ReplacementOperation::Stall, ReplacementShift::None, 2},
        {R"({"configuration": {"hashVersion": true, "configurationVersion": 3.9}})", ReplacementAutoPath::Kova,
         ReplacementOperation::Stream, ReplacementShift::Half, 1},
    };
    // Enumeration texts match in lower case only: "Stream" and "RICE" miss and fall back, while
    // "stall" and "rice" are read.
    for (const auto& c : cases) {
        const ReplacementDatabase database = parse(c.text);
        EXPECT_EQ(database.configuration.autoPath, c.autoPath) << c.text;
        EXPECT_EQ(database.configuration.defaultOperation, c.operation) << c.text;
        EXPECT_EQ(database.configuration.defaultShift, c.shift) << c.text;
        EXPECT_EQ(database.configuration.hashVersion, c.hashVersion) << c.text;
        // Every row reads back as 3, including files that gave 2 or 3.9, so the loaded value does
        // not echo the file.
        EXPECT_EQ(database.configuration.configurationVersion, 3u) << c.text;
        EXPECT_TRUE(database.textures.empty()) << c.text;
    }
}

// Absent fields take per-kind defaults: an entry's operation and shift are Auto, an operation
// filter's operation is Stream, and a shift filter's shift is Half. The kova hash text comes from
// "kova" when present and from "kovav1" otherwise, so entry 1 reads "bb", not "cc". Backslashes in
// wildcards become forward slashes.
TEST(ReplacementDatabaseFile, EntriesAndFilters) {
    const ReplacementDatabase database = parse(R"({
        "textures": [
            {"path": "tex/a.png", "hashes": {"kovav1": "aa"}},
            {"hashes": {"kova": "bb", "kovav1": "cc", "rice": "r#1"}, "operation": "stall", "shift": "none"},
            {},
            {"operation": "Preload", "shift": "HALF"}
        ],
        "operationFilters": [{"wildcard": "ui\\tex\\*"}, {"operation": "preload"}],
        "shiftFilters": [{"wildcard": "a\\b", "shift": "none"}, {}],
        "extraFiles": ["notes.txt", "credits.txt"]
    })");
    ASSERT_EQ(database.textures.size(), 4u);
    EXPECT_EQ(database.textures[0].path, "tex/a.png");
    EXPECT_EQ(database.textures[0].hashes.kova, "aa");
    EXPECT_EQ(database.textures[0].operation, ReplacementOperation::Auto);
    EXPECT_EQ(database.textures[0].shift, ReplacementShift::Auto);
    EXPECT_EQ(database.textures[1].hashes.kova, "bb");
    EXPECT_EQ(database.textures[1].hashes.rice, "r#1");
    EXPECT_EQ(database.textures[1].operation, ReplacementOperation::Stall);
    EXPECT_EQ(database.textures[1].shift, ReplacementShift::None);
    EXPECT_EQ(database.textures[2].path, "");
    EXPECT_EQ(database.textures[2].hashes.kova, "");
    // "Preload" and "HALF" give Preload and None, the same values the configuration rows fall back
    // to for texts they do not know.
    EXPECT_EQ(database.textures[3].operation, ReplacementOperation::Preload);
    EXPECT_EQ(database.textures[3].shift, ReplacementShift::None);
    ASSERT_EQ(database.operationFilters.size(), 2u);
    EXPECT_EQ(database.operationFilters[0].wildcard, "ui/tex/*");
    EXPECT_EQ(database.operationFilters[0].operation, ReplacementOperation::Stream);
    EXPECT_EQ(database.operationFilters[1].wildcard, "");
    EXPECT_EQ(database.operationFilters[1].operation, ReplacementOperation::Preload);
    ASSERT_EQ(database.shiftFilters.size(), 2u);
    EXPECT_EQ(database.shiftFilters[0].wildcard, "a/b");
    EXPECT_EQ(database.shiftFilters[0].shift, ReplacementShift::None);
    EXPECT_EQ(database.shiftFilters[1].shift, ReplacementShift::Half);
    EXPECT_EQ(database.extraFiles, (std::vector<std::string>{"notes.txt", "credits.txt"}));
    // Empty kova texts are not indexed.
    EXPECT_EQ(database.hashToIndex.size(), 2u);
    // Hash keys are the kova texts read as hexadecimal: "aa" becomes 0xaa at index 0 and "bb"
    // becomes 0xbb at index 1.
    EXPECT_EQ(database.hashToIndex.at(0xaa), 0u);
    EXPECT_EQ(database.hashToIndex.at(0xbb), 1u);
}

// A value of the wrong JSON type throws from the constructor instead of falling back, unlike an
// unknown enumeration text; each case checks the library's message. So "hashVersion": "5" fails
// the file, while "defaultShift": 1 above was only defaulted.
TEST(ReplacementDatabaseFile, ValuesOfTheWrongTypeFailTheWholeFile) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {R"({"textures": {}})", "type must be array, but is object"},
        {R"({"textures": [{"path": 3}]})", "type must be string, but is number"},
        {R"({"textures": [3]})", "cannot use value() with number"},
        {R"({"textures": [{"hashes": []}]})", "cannot use value() with array"},
        {R"({"configuration": {"hashVersion": "5"}})", "type must be number, but is string"},
        {R"({"configuration": []})", "cannot use value() with array"},
        {R"({"extraFiles": [1]})", "type must be string, but is number"},
        {R"([])", "cannot use value() with array"},
    };
    for (const auto& c : cases) {
        try {
            parse(c.text);
            // Reached only when the constructor returned without throwing.
            ADD_FAILURE() << c.text << " was read";
        } catch (const json::exception& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << c.text << ": " << error.what();
        }
    }
}

// Saving normalizes: keys come out sorted, unknownKey is dropped, configurationVersion becomes 3,
// defaultShift is written as None (the value read for configurationVersion 2), "kovav1" comes back
// as "kova", and a missing rice text is written empty. Entry fields equal to Auto are left out, so
// the first entry has no operation or shift, while the shift filter with no shift gets Half
// written.
TEST(ReplacementDatabaseFile, WrittenWithSortedKeysFourSpacesAndAFinalNewline) {
    const ReplacementDatabase database = parse(R"({
        "configuration": {"configurationVersion": 2, "hashVersion": 4, "autoPath": "rice", "defaultOperation": "stall"},
        "textures": [
            {"path": "tex/a.png", "hashes": {"kova": "00000000000000ab", "rice": "x#1"}, "operation": "auto"},
            {"path": "", "hashes": {"kovav1": "ff"}, "operation": "preload", "shift": "half"}
        ],
        "operationFilters": [{"wildcard": "ui\\*", "operation": "stream"}],
        "shiftFilters": [{"wildcard": "*"}],
        "extraFiles": ["readme.txt"],
        "unknownKey": 1
    })");
    EXPECT_EQ(save(database), R"({
    "configuration": {
        "autoPath": "rice",
        "configurationVersion": 3,
        "defaultOperation": "stall",
        "defaultShift": "none",
        "hashVersion": 4
    },
    "extraFiles": [
        "readme.txt"
    ],
    "operationFilters": [
        {
            "operation": "stream",
            "wildcard": "ui/*"
        }
    ],
    "shiftFilters": [
        {
            "shift": "half",
            "wildcard": "*"
        }
    ],
    "textures": [
        {
            "hashes": {
                "kova": "00000000000000ab",
                "rice": "x#1"
            },
            "path": "tex/a.png"
        },
        {
            "hashes": {
                "kova": "ff",
                "rice": ""
            },
            "operation": "preload",
            "path": "",
            "shift": "half"
        }
    ]
}
)");
    // A default-constructed database writes the same values that a file without a configuration
    // object reads as, so defaults survive a save and reload.
    EXPECT_EQ(save(ReplacementDatabase()), R"({
    "configuration": {
        "autoPath": "kova",
        "configurationVersion": 3,
        "defaultOperation": "stream",
        "defaultShift": "half",
        "hashVersion": 5
    },
    "extraFiles": [],
    "operationFilters": [],
    "shiftFilters": [],
    "textures": []
}
)");
}

// The byte 0xFF can never occur in UTF-8, so producing the text fails; saveDatabase then returns
// false, reports on stderr under a fixed prefix, and writes nothing to the stream.
TEST(ReplacementDatabaseFile, TextThatIsNotUtf8IsNotWritten) {
    Kova::ReplacementMap map;
    map.database.textures.push_back({"bad\xff.png", {}, ReplacementOperation::Auto, ReplacementShift::Auto});
    std::ostringstream stream;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(map.saveDatabase(stream));
    // rfind starting at position 0 can only match at the start, so this checks that the captured
    // text begins with the prefix.
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("JSON writing error: ", 0), 0u);
    EXPECT_EQ(stream.str(), "");
}

// Here '*' matches any run, including one holding '/' and the empty one, and '?' matches exactly
// one character. Comparison is case-sensitive, and the whole path must be used, so "abc" fails
// against "ab". A '*' backtracks: in "abcbd" against "a*bd", the first 'b' leaves "cbd" facing
// "d", so the star grows until "bd" ends the path.
TEST(ReplacementDatabase, Wildcards) {
    const struct {
        const char* path;
        const char* wildcard;
        bool matches;
    } cases[] = {
        {"", "", true},
        {"", "*", true},
        {"", "**", true},
        {"", "?", false},
        {"", "a", false},
        {"abc", "", false},
        {"ui/a.dds", "*", true},
        {"abc", "a?c", true},
        {"ac", "a?c", false},
        {"ui/logo.png", "*.png", true},
        {"ui/logo.png", "*.PNG", false},
        {"ui/a/b.dds", "ui/*", true},
        {"ui/a/b.dds", "ui/*/b.dds", true},
        {"abcbd", "a*bd", true},
        {"abc", "abc*", true},
        {"abc", "ab", false},
        // A '*' of the wildcard facing a '*' of the path is first taken as a literal.
        {"a*", "a*", true},
        {"a*x", "a*", false},
        {"abx", "a*", true},
        {"a*x", "a**", true},
    };
    // After the literal match, "a*x" against "a*" has 'x' left with the wildcard used up and
    // fails, while "a**" passes because its second '*' takes the 'x'.
    for (const auto& c : cases) {
        EXPECT_EQ(ReplacementDatabase::matchesWildcard(c.path, c.wildcard), c.matches)
            << "'" << c.path << "' vs '" << c.wildcard << "'";
    }
}

// stringToHash skips leading spaces, accepts an optional 0x or 0X, reads hex digits up to the
// first other character, gives 0 when there are none, and clamps past 64 bits, so the
// seventeen-digit text reads as UINT64_MAX. hashToString writes sixteen lower-case digits,
// zero-padded. Only .png and .dds are removed, in any case, and a bare "dds" has no dot to remove.
// Each backslash becomes one slash, so a doubled one stays doubled.
TEST(ReplacementDatabase, HashTextsAndPaths) {
    const struct {
        const char* text;
        uint64_t hash;
    } cases[] = {{"", 0},
                 {"0x1F", 31},
                 {"0X1f", 31},
                 {"1f zz", 31},
                 {"  1F", 31},
                 {"zz", 0},
                 {"ffffffffffffffff", UINT64_MAX},
                 {"1ffffffffffffffff", UINT64_MAX},
                 {"123456789abcdef0", 0x123456789abcdef0}};
    for (const auto& c : cases) {
        EXPECT_EQ(ReplacementDatabase::stringToHash(c.text), c.hash) << "'" << c.text << "'";
    }
    EXPECT_EQ(ReplacementDatabase::hashToString(31), "000000000000001f");
    EXPECT_EQ(ReplacementDatabase::hashToString(UINT64_MAX), "ffffffffffffffff");
    EXPECT_EQ(ReplacementDatabase::removeKnownExtension("tex/a.PNG"), "tex/a");
    EXPECT_EQ(ReplacementDatabase::removeKnownExtension("tex/a.Dds"), "tex/a");
    EXPECT_EQ(ReplacementDatabase::removeKnownExtension("tex/a.bmp"), "tex/a.bmp");
    EXPECT_EQ(ReplacementDatabase::removeKnownExtension("dds"), "dds");
    EXPECT_EQ(ReplacementDatabase::fixReplacementPath("a\\\\B\\c.png"), "a//B/c.png");
}

// addReplacement keys on the value of the kova text, not the text itself: "0x10" and "10" both
// read as 16, so the third call replaces entry 0 in place and returns 0, leaving two entries. An
// unknown hash yields a default entry with empty texts and Auto for both fields.
TEST(ReplacementDatabase, AddAndGetReplacementsByHash) {
    ReplacementDatabase database;
    EXPECT_EQ(database.addReplacement({"a", {"10", ""}, ReplacementOperation::Auto, ReplacementShift::Auto}), 0u);
    EXPECT_EQ(database.addReplacement({"b", {"20", ""}, ReplacementOperation::Stall, ReplacementShift::Auto}), 1u);
    EXPECT_EQ(database.addReplacement({"c", {"0x10", "r"}, ReplacementOperation::Stream, ReplacementShift::None}), 0u);
    ASSERT_EQ(database.textures.size(), 2u);
    EXPECT_EQ(database.getReplacement(0x10).path, "c");
    EXPECT_EQ(database.getReplacement(0x10).hashes.kova, "0x10");
    const Kova::ReplacementTexture missing = database.getReplacement(0x30);
    EXPECT_EQ(missing.path, "");
    EXPECT_EQ(missing.hashes.kova, "");
    EXPECT_EQ(missing.operation, ReplacementOperation::Auto);
    EXPECT_EQ(missing.shift, ReplacementShift::Auto);
}

// Each file() writes the same three bytes under pack/, and resolve opens that folder again on
// every call and passes the fixture's resolved and requested to resolvePaths by reference.
class ResolvePaths : public testing::Test {
protected:
    void file(const std::string& path) { kova_test::writeFile(folder.path / "pack" / path, {1, 2, 3}); }
    void resolve(const ReplacementDatabase& database, uint32_t directoryIndex = 0) {
        Kova::FileSystemDirectory pack(folder.path / "pack");
        database.resolvePaths(pack, directoryIndex, resolved, requested);
    }
    std::string pathOf(uint64_t hash) {
        const auto found = resolved.find(hash);
        // Returns a marker that no relative path in these tests equals, so a missing hash can be
        // checked with the same string comparison.
        return found == resolved.end() ? "<unresolved>" : found->second.relativePath;
    }
    Kova::ReplacementTexture entry(const std::string& path, const std::string& kova, const std::string& rice = "",
                                   ReplacementOperation operation = ReplacementOperation::Auto) {
        // The shift is Auto every time, so resolved shifts come only from filters and the
        // configured default.
        return {path, {kova, rice}, operation, ReplacementShift::Auto};
    }
    kova_test::TempFolder folder;
    Kova::ReplacementResolvedMap resolved;
    Kova::ReplacementRequestedPaths requested;
};

// A path entry loses any .png or .dds extension and has its backslashes turned into slashes, then
// the pack is tried for .dds before .png. So "tex/a.PNG" finds a.dds although a.png exists,
// "tex\b.dds" finds b.png, and "tex/c.bmp" keeps .bmp and finds c.bmp.png. d.bmp exists but is
// never tried, so hash 4 stays unresolved. The record keeps the directory index given to resolve.
TEST_F(ResolvePaths, EntriesWithPathsProbeDdsBeforePng) {
    file("tex/a.dds");
    file("tex/a.png");
    file("tex/b.png");
    file("tex/c.bmp.png");
    file("tex/d.bmp");
    ReplacementDatabase database;
    database.textures = {entry("tex/a.PNG", "1"), entry("tex\\b.dds", "2"), entry("tex/c.bmp", "3"),
                         entry("tex/d.bmp", "4"), entry("tex/missing.png", "6")};
    resolve(database, 2);
    EXPECT_EQ(pathOf(1), "tex/a.dds");
    EXPECT_EQ(pathOf(2), "tex/b.png");
    EXPECT_EQ(pathOf(3), "tex/c.bmp.png");
    EXPECT_EQ(pathOf(4), "<unresolved>");
    EXPECT_EQ(pathOf(6), "<unresolved>");
    EXPECT_EQ(resolved.at(1).directoryIndex, 2u);
    EXPECT_EQ(resolved.at(1).hash, 1u);
    // Resolution does not change the database.
    EXPECT_EQ(database.textures[0].path, "tex/a.PNG");
}

// A pathless entry is matched by its kova text against the key of each .dds or .png file: the name
// without its folders, lower-cased and cut at the first dot. So "abc.def.png" answers "abc" and
// "sub/a1b2.png" answers "a1b2", while notes.txt never does. Records are filed under the hash of
// the text.
TEST_F(ResolvePaths, EntriesWithoutPathsFindFilesByKey) {
    file("A1B2.dds");
    file("sub/a1b2.png");
    file("abc.def.png");
    file("notes.txt");
    file("DEAD.PNG");
    ReplacementDatabase database;
    database.textures = {entry("", "a1b2"), entry("", "abc"), entry("", "notes"), entry("", "A1B2"), entry("", "dead")};
    resolve(database);
    // Both files give the key "a1b2": the one listed later wins, whatever its extension.
    std::string later;
    Kova::FileSystemDirectory pack(folder.path / "pack");
    // Walks the pack in the directory's own order, so that the expected winner follows whichever
    // of the two files that order puts last.
    for (auto it = pack.begin(); !it->equals(*pack.end()); it->increment()) {
        if (it->value() == "A1B2.dds" || it->value() == "sub/a1b2.png") {
            later = it->value();
        }
    }
    EXPECT_EQ(pathOf(0xa1b2), later);
    EXPECT_EQ(pathOf(0xabc), "abc.def.png");
    EXPECT_EQ(pathOf(0xdead), "DEAD.PNG");
    // Of five entries, "notes" finds no file and the upper-case "A1B2" misses, leaving three
    // hashes.
    EXPECT_EQ(resolved.size(), 3u);
    // Upper-case kova text without a path misses (keys are lower case); with a path it
    // resolves.
    resolved.clear();
    database.textures = {entry("", "A1B2")};
    resolve(database);
    EXPECT_TRUE(resolved.empty());
    database.textures = {entry("A1B2", "A1B2")};
    resolve(database);
    EXPECT_EQ(pathOf(0xa1b2), "A1B2.dds");
}

// With autoPath set to Rice, a file's key is its lower-cased name between the first '#' and the
// last '_': "GAME#1234ABCD#0#1_all.png" gives "1234abcd#0#1", the rice text of hash 0x77. In
// "GAME_x#1.png" the '_' comes before the '#', so "x#1" finds nothing, and neither does "1".
TEST_F(ResolvePaths, RiceKeysLieBetweenTheFirstHashMarkAndTheLastUnderscore) {
    file("GAME#1234ABCD#0#1_all.png");
    file("GAME_x#1.png");
    ReplacementDatabase database;
    database.configuration.autoPath = ReplacementAutoPath::Rice;
    database.textures = {entry("", "77", "1234abcd#0#1"), entry("", "78", "x#1"), entry("", "79", "1")};
    resolve(database);
    EXPECT_EQ(pathOf(0x77), "GAME#1234ABCD#0#1_all.png");
    EXPECT_EQ(resolved.size(), 1u);
}

TEST_F(ResolvePaths, FiltersResolveAutoOperationsAndPreloadsAreRequested) {
    file("ui/a.dds");
    file("ui/c.dds");
    file("b.dds");
    file("d.dds");
    ReplacementDatabase database;
    database.operationFilters = {{"*", ReplacementOperation::Stall}, {"ui/*", ReplacementOperation::Preload}};
    database.shiftFilters = {{"ui/*", ReplacementShift::None}};
    database.textures = {entry("ui/a", "1"), entry("b.dds", "2"), entry("ui/c", "3", "", ReplacementOperation::Stream),
                         entry("d", "4", "", ReplacementOperation::Preload)};
    resolve(database);
    EXPECT_EQ(resolved.at(1).operation, ReplacementOperation::Preload);
    EXPECT_EQ(resolved.at(1).entryOperation, ReplacementOperation::Auto);
    EXPECT_EQ(resolved.at(1).shift, ReplacementShift::None);
    EXPECT_EQ(resolved.at(2).operation, ReplacementOperation::Stall);
    EXPECT_EQ(resolved.at(2).shift, ReplacementShift::Half);
    EXPECT_EQ(resolved.at(3).operation, ReplacementOperation::Stream);
    EXPECT_EQ(resolved.at(4).operation, ReplacementOperation::Preload);
    EXPECT_EQ(requested, (Kova::ReplacementRequestedPaths{"ui/a.dds", "d.dds"}));

    // Changing the defaults and filters resolves the records again, leaving requests alone.
    database.operationFilters.clear();
    database.configuration.defaultOperation = ReplacementOperation::Auto;
    database.configuration.defaultShift = ReplacementShift::Auto;
    // Both calls work from each record's own entry values, so record 1 returns to Auto while
    // record 4's own Preload survives, and requested is not touched.
    database.resolveOperations(resolved);
    database.resolveShifts(resolved);
    EXPECT_EQ(resolved.at(1).operation, ReplacementOperation::Auto);
    EXPECT_EQ(resolved.at(2).shift, ReplacementShift::Auto);
    EXPECT_EQ(resolved.at(4).operation, ReplacementOperation::Preload);
    EXPECT_EQ(requested.size(), 2u);
}

// Among the entries with hash 5, "missing" finds no file, so "y" resolves first and "z" is
// skipped; for hash 6 the path entry x comes before the keyless one. hashToIndex, built
// beforehand, maps 5 to entry 2, the last entry with that hash, so resolution follows entry order
// rather than that index.
TEST_F(ResolvePaths, OfEntriesWithOneHashTheFirstResolvedWins) {
    file("x.png");
    file("y.png");
    file("z.png");
    ReplacementDatabase database;
    database.textures = {entry("missing", "5"), entry("y", "5"), entry("z", "5"), entry("x", "6"), entry("", "6")};
    database.buildHashToIndex();
    resolve(database);
    EXPECT_EQ(pathOf(5), "y.png");
    EXPECT_EQ(pathOf(6), "x.png");
    EXPECT_EQ(database.hashToIndex.at(5), 2u);
}

// A "../" path, an absolute path, and a symlink inside the pack that points outside all stay
// unresolved. The warning names the path that was tried, with its extension added, for example
// "../outside.png".
TEST_F(ResolvePaths, PathsLeavingThePackAreIgnoredWithAWarning) {
    kova_test::writeFile(folder.path / "outside.png", {1});
    file("inside.png");
    std::filesystem::create_symlink(folder.path / "outside.png", folder.path / "pack" / "link.png");
    ReplacementDatabase database;
    database.textures = {entry("../outside", "1"), entry((folder.path / "outside.png").string(), "2"),
                         entry("link", "3"), entry("inside", "5")};
    testing::internal::CaptureStderr();
    resolve(database);
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(pathOf(1), "<unresolved>");
    EXPECT_EQ(pathOf(2), "<unresolved>");
    EXPECT_EQ(pathOf(3), "<unresolved>");
    EXPECT_EQ(pathOf(5), "inside.png");
    EXPECT_NE(warnings.find("Ignoring texture replacement path ../outside.png: it leaves the texture pack.\n"),
              std::string::npos);
    EXPECT_NE(warnings.find("link.png"), std::string::npos);
}

// A zip pack resolves like a folder: a backslash path and a keyless entry find their archive
// entries, but the path "../evil" does not reach the entry named "../evil.png". Stderr is captured
// so the warnings stay out of the test output.
TEST_F(ResolvePaths, ZipPacksResolveTheirEntries) {
    const auto archive = kova_test::buildZip(
        {{"tex/a.png", {1}, 0, false}, {"ABCD.dds", {2}, 0, false}, {"../evil.png", {3}, 0, false}});
    kova_test::writeFile(folder.path / "pack.kvz", archive.bytes);
    auto zip = Kova::FileSystemZip::create(folder.path / "pack.kvz");
    ReplacementDatabase database;
    database.textures = {entry("tex\\a", "1"), entry("", "abcd"), entry("../evil", "3")};
    testing::internal::CaptureStderr();
    database.resolvePaths(*zip, 0, resolved, requested);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(pathOf(1), "tex/a.png");
    EXPECT_EQ(pathOf(0xabcd), "ABCD.dds");
    EXPECT_EQ(pathOf(3), "<unresolved>");
}

// A keyless entry whose hash no resolved map holds is dropped (hash 2). Hash 1 stays because it
// has a path, though nothing resolved it, and hash 3 stays because resolvedMaps[0] holds it. The
// index is rebuilt, so hash 3 now maps to 1 and hash 2 is gone.
TEST(ReplacementDatabase, RemovingUnusedEntriesKeepsPathsAndResolvedHashes) {
    Kova::ReplacementMap map;
    map.database.textures = {{"missing", {"1", ""}, ReplacementOperation::Auto, ReplacementShift::Auto},
                             {"", {"2", ""}, ReplacementOperation::Auto, ReplacementShift::Auto},
                             {"", {"3", ""}, ReplacementOperation::Auto, ReplacementShift::Auto}};
    map.resolvedMaps.resize(1);
    // A hand-made record that marks hash 3 as resolved in the first map.
    map.resolvedMaps[0][3] = {0,
                              3,
                              "c.png",
                              ReplacementOperation::Stream,
                              ReplacementOperation::Auto,
                              ReplacementShift::Half,
                              ReplacementShift::Auto};
    map.removeUnusedEntriesFromDatabase();
    ASSERT_EQ(map.database.textures.size(), 2u);
    EXPECT_EQ(map.database.textures[0].path, "missing");
    EXPECT_EQ(map.database.textures[1].hashes.kova, "3");
    EXPECT_EQ(map.database.hashToIndex.at(3), 1u);
    EXPECT_EQ(map.database.hashToIndex.count(2), 0u);
}

} // namespace
