// The installer (single files and archives of mods), its texts and staged files, and the
// commit and discard of what it staged.
#include <algorithm>
#include <random>
#include <sstream>

#include "install_fixture.h"
#include "vantorui/mod_install.h"

namespace install_test {

using mods_test::make_zip;
using vantorui::ModInstallResult;
using vantorui::PendingModInstall;
using Strings = std::vector<std::string>;

// Installer tests write their inputs into the fixture's source folder, then check the errors, the
// pending records and, through files_outside_sources, every file the installer left in the data
// folder.
class Installer : public InstallFixture {
protected:
    ModInstallResult install(const std::vector<fs::path>& paths) {
        // The result is filled with a stale error and an empty pending record first; since the
        // tests compare the whole lists, they check that install_mods replaces both rather than
        // appending.
        ModInstallResult result;
        result.errors.push_back("left from before");
        result.pending.push_back({});
        vantorui::install_mods(paths, result);
        return result;
    }
};

TEST_F(Installer, NativeLibraryInTheBatchRefusesTheWholeBatch) {
    const fs::path a = write_source("a.nvm", packed_mod("a"));
    // extra.dll is never written: the native library is refused by its name alone, and the valid
    // a.nvm, even listed twice, stages nothing once the batch holds a library.
    const ModInstallResult result = install({a, source() / "extra.dll", a});
    EXPECT_EQ(result.errors, Strings{"The provided mod(s) must be installed without extracting the ZIP file(s). Please "
                                     "install the mod ZIP file(s) directly."});
    EXPECT_TRUE(result.pending.empty());
    EXPECT_TRUE(files_outside_sources().empty());
}

TEST_F(Installer, PathsThatAreNoZipArchiveAreReportedByName) {
    fs::create_directories(source() / "folder.nvm");
    mods_test::write_text(source() / "notes.zip", "plain text");
    mods_test::write_text(source() / "empty.kvz", "");
    // A folder, a missing path, plain text named .zip and an empty file each give the same message
    // with only the file name, in batch order.
    const ModInstallResult result =
        install({source() / "folder.nvm", source() / "missing.nvm", source() / "notes.zip", source() / "empty.kvz"});
    EXPECT_EQ(result.errors, (Strings{"folder.nvm is not a valid zip or mod.", "missing.nvm is not a valid zip or mod.",
                                      "notes.zip is not a valid zip or mod.", "empty.kvz is not a valid zip or mod."}));
    EXPECT_TRUE(files_outside_sources().empty());
}

TEST_F(Installer, PackedModIsStagedWithItsManifestAndOnlyItsFinalPathDecidesOverwriting) {
    const std::vector<uint8_t> bytes = packed_mod("speed", "Speed Mod", "1.1.0-beta");
    const fs::path x = write_source("x.nvm", bytes);
    const fs::path y = write_source("y.nvm", packed_mod("turbo", "Turbo Mod", "1.1.0"));
    mods_test::write_text(mods() / "x.nvm", "installed");
    mods_test::write_text(mods() / "y-old.nvm", "no opened mod, though named like one");
    // x.nvm overwrites because a file of that final name exists; y-old.nvm does not count for
    // y.nvm, whatever the id inside. The version 1.1.0-beta parses to {1, 1, 0, "-beta"}, the
    // suffix keeping its dash, and the packed bytes are staged under x.nvm.new.
    const ModInstallResult result = install({x, y});
    EXPECT_TRUE(result.errors.empty()) << result.errors.front();
    ASSERT_EQ(result.pending.size(), 2u);
    const PendingModInstall& first = result.pending[0];
    EXPECT_EQ(first.mod_id, "speed");
    EXPECT_EQ(first.display_name, "Speed Mod");
    EXPECT_EQ(first.version, (vantor::Version{1, 1, 0, "-beta"}));
    EXPECT_EQ(first.install_path, mods() / "x.nvm");
    EXPECT_TRUE(first.extra_files.empty());
    EXPECT_TRUE(first.overwrites_existing);
    EXPECT_FALSE(result.pending[1].overwrites_existing);
    EXPECT_EQ(read_text(mods() / "x.nvm.new"), as_text(bytes));
    EXPECT_EQ(read_text(mods() / "x.nvm"), "installed"); // nothing under a final name
}

TEST_F(Installer, TexturePackWithoutManifestNeedsKovaJsonAtItsRootInAnyCase) {
    const fs::path pack = write_source("Pack.kvz", make_zip({{"KOVA.JSON", "{}"}, {"textures/a.png", "png"}}));
    const fs::path nested = write_source("Nested.kvz", make_zip({{"textures/kova.json", "{}"}}));
    // KOVA.JSON is matched in any letter case but only at the archive's root; a pack without
    // mod.json takes its id and display name from the file stem, Pack, and version 0.0.0, while
    // the nested pack's error gives its full path.
    const ModInstallResult result = install({pack, nested});
    EXPECT_EQ(result.errors, Strings{nested.string() + " is not a mod."});
    ASSERT_EQ(result.pending.size(), 1u);
    EXPECT_EQ(result.pending[0].mod_id, "Pack");
    EXPECT_EQ(result.pending[0].display_name, "Pack");
    EXPECT_EQ(result.pending[0].version, (vantor::Version{0, 0, 0, ""}));
    EXPECT_EQ(result.pending[0].install_path, mods() / "Pack.kvz");
    EXPECT_EQ(files_outside_sources(), Strings{"mods/Pack.kvz.new"});
}

TEST_F(Installer, RejectedPackedModsGiveTheirTextsAndLeaveNoStagedFile) {
    const fs::path broken = write_source("broken.nvm", make_zip({{"mod.json", "{\"id\": "}}));
    const fs::path manifestless = write_source("plain.nvm", make_zip({{"kova.json", "{}"}}));
    const fs::path bad = write_source("bad.nvm", packed_mod("bad"));
    // TearDown clears this mark again, so later tests see bad as compatible.
    vantor::mods::mod_manager().set_incompatible_mod("bad", {vantor::mods::IncompatibilityReason::Integrated, vantor::mods::kUnsetVersion});
    mods_test::write_text(mods() / "broken.nvm.new", "left over");
    // A truncated manifest and a .nvm holding only kova.json both give the full-path text, and an
    // id marked as integrated gives the ignore text with only the file name; the leftover
    // broken.nvm.new is gone afterwards as well.
    const ModInstallResult result = install({broken, manifestless, bad});
    EXPECT_EQ(result.errors,
              (Strings{broken.string() + " is not a mod.", manifestless.string() + " is not a mod.",
                       "Ignoring bad.nvm for installation. This mod has already been integrated into the game"}));
    EXPECT_TRUE(result.pending.empty());
    EXPECT_TRUE(files_outside_sources().empty());
}

TEST_F(Installer, AnExistingStagedFileRefusesTheCopy) {
    const fs::path x = write_source("x.nvm", packed_mod("x"));
    mods_test::write_text(mods() / "x.nvm.new", "from an interrupted run");
    // A staged file left from before is not replaced and keeps its content.
    EXPECT_EQ(install({x}).errors, Strings{"Unable to install x.nvm to mod directory."});
    EXPECT_EQ(read_text(mods() / "x.nvm.new"), "from an interrupted run");

    const fs::path y = write_source("y.nvm", packed_mod("y"));
    // The first y stages y.nvm.new, so the second y meets that file and is refused while one
    // record stays.
    const ModInstallResult twice = install({y, y});
    EXPECT_EQ(twice.errors, Strings{"Unable to install y.nvm to mod directory."});
    EXPECT_EQ(twice.pending.size(), 1u);
}

TEST_F(Installer, UpperCaseExtensionsAndZipsWithAManifestAreSearchedAsArchives) {
    const fs::path upper = write_source("Mod.NVM", packed_mod("upper"));
    const fs::path zip = write_source("Mod.zip", packed_mod("zipped"));
    // An upper-case .NVM and a .zip holding mod.json at its root are both searched as archives of
    // mods; neither holds a .nvm or .kvz entry, hence the no-mods texts.
    const ModInstallResult result = install({upper, zip});
    EXPECT_EQ(result.errors, (Strings{"No mods found in Mod.NVM.", "No mods found in Mod.zip."}));
    EXPECT_TRUE(files_outside_sources().empty());
}

// ---- Archives of mods ----------------------------------------------------------------------

struct ArchiveCase {
    // Also selects the byte edits that two of the cases make after packing.
    const char* name;
    std::vector<mods_test::ZipEntry> entries;
    // Each is written with the content old before the install.
    std::vector<std::string> existing; // files already in the mods folder
    // The expected errors in order, the archive being named pack.zip.
    Strings errors;
    // Per pending record: install file name, extra file names, overwrites.
    std::vector<std::tuple<std::string, Strings, bool>> pending;
    // Sorted, as files_outside_sources returns them.
    Strings files; // below the data folder afterwards
};

// Across the cases: .nvm and .kvz entries are staged in entry order, other files and folders are
// ignored, a library goes to the first .nvm entry even when a .kvz comes earlier, a library with
// no .nvm is dropped, and an upper-case A.NVM inside an archive is no candidate.
TEST_F(Installer, ArchivesStageTheirModsAndAttachLibrariesToTheFirstPackedMod) {
    const std::string a = as_text(packed_mod("a")), x = as_text(packed_mod("x")), y = as_text(packed_mod("y"));
    const std::string pack = as_text(make_zip({{"kova.json", "{}"}}));
    const std::vector<ArchiveCase> cases = {
        {"mods and a library",
         {{"b.kvz", pack}, {"a.nvm", a}, {"lib.dll", "code"}, {"readme.txt", "hi"}, {"docs/", "", false, true}},
         {},
         {},
         {{"b.kvz", {}, false}, {"a.nvm", {"lib.dll"}, false}},
         {"mods/a.nvm.new", "mods/b.kvz.new", "mods/lib.dll.new"}},
        {"a library without a packed mod is dropped",
         {{"b.kvz", pack}, {"lib.dll", "code"}},
         {},
         {},
         {{"b.kvz", {}, false}},
         {"mods/b.kvz.new"}},
        {"only the first packed mod gets the library",
         {{"x.nvm", x}, {"y.nvm", y}, {"lib.dll", "code"}},
         {},
         {},
         {{"x.nvm", {"lib.dll"}, false}, {"y.nvm", {}, false}},
         {"mods/lib.dll.new", "mods/x.nvm.new", "mods/y.nvm.new"}},
        {"an existing library marks the owner as overwriting",
         {{"a.nvm", a}, {"lib.dll", "new code"}},
         {"lib.dll"},
         {},
         {{"a.nvm", {"lib.dll"}, true}},
         {"mods/a.nvm.new", "mods/lib.dll", "mods/lib.dll.new"}},
        {"no candidate", {{"readme.txt", "hi"}, {"mod.json", "{}"}, {"A.NVM", a}}, {}, {"No mods found in pack.zip."}, {}, {}},
        {"a folder missing from the mods folder",
         {{"sub/a.nvm", a}},
         {},
         {"Unable to write to mod directory."},
         {},
         {}},
        {"an entry that is no archive",
         {{"a.nvm", "not a zip"}, {"c.nvm", as_text(make_zip({{"readme.txt", "no manifest"}}))}},
         {},
         {"Invalid mod (a.nvm) in pack.zip.", "Invalid mod (c.nvm) in pack.zip."},
         {},
         {}},
        // Entries of one final path: the first keeps its staged file, later ones are refused
        // before anything is written, whether valid or not.
        {"two entries of one final path",
         {{"a.nvm", a}, {"./a.nvm", "not a zip"}, {"sub/../a.nvm", x}},
         {},
         {"Duplicate file (a.nvm) in pack.zip.", "Duplicate file (a.nvm) in pack.zip."},
         {{"a.nvm", {}, false}},
         {"mods/a.nvm.new"}},
        {"a library twice",
         {{"a.nvm", a}, {"lib.dll", "one"}, {"x/../lib.dll", "two"}},
         {},
         {"Duplicate file (lib.dll) in pack.zip."},
         {{"a.nvm", {"lib.dll"}, false}},
         {"mods/a.nvm.new", "mods/lib.dll.new"}},
        // Names that differ only in letter case would share one staged file on a disk that
        // ignores case; they are kept apart everywhere. Mod and M\u00f6d are two names.
        {"names that differ only in letter case",
         {{"Mod.nvm", a},
          {"mod.nvm", x},
          {"MOD.nvm", "not a zip"},
          {"\xC3\x9C" "ber.kvz", pack},
          {"\xC3\xBC" "BER.kvz", pack},
          {"\xC5\x81\xCE\xA3\xD0\x96.nvm", x},
          {"\xC5\x82\xCF\x82\xD0\xB6.nvm", y},
          {"M\xC3\xB6" "d.nvm", y},
          {"Lib.dll", "one"},
          {"lib.dll", "two"}},
         {},
         {"Duplicate file (mod.nvm) in pack.zip.",
          "Duplicate file (MOD.nvm) in pack.zip.",
          "Duplicate file (\xC3\xBC" "BER.kvz) in pack.zip.",
          "Duplicate file (\xC5\x82\xCF\x82\xD0\xB6.nvm) in pack.zip.",
          "Duplicate file (lib.dll) in pack.zip."},
         {{"Mod.nvm", {"Lib.dll"}, false},
          {"\xC3\x9C" "ber.kvz", {}, false},
          {"\xC5\x81\xCE\xA3\xD0\x96.nvm", {}, false},
          {"M\xC3\xB6" "d.nvm", {}, false}},
         {"mods/Lib.dll.new", "mods/Mod.nvm.new", "mods/M\xC3\xB6" "d.nvm.new", "mods/\xC3\x9C" "ber.kvz.new",
          "mods/\xC5\x81\xCE\xA3\xD0\x96.nvm.new"}},
        // A name that is not UTF-8 is read as code page 437: 0x82 is the é of the first entry
        // (libzip refuses to write both names, so the second is written as Z.nvm, then renamed).
        {"names that meet through the code page 437 conversion",
         {{"\xC3\xA9.nvm", a}, {"Z.nvm", x}},
         {},
         {"Duplicate file (\xC3\xA9.nvm) in pack.zip."},
         {{"\xC3\xA9.nvm", {}, false}},
         {"mods/\xC3\xA9.nvm.new"}},
        {"a failed entry leaves its name free",
         {{"a.nvm", "not a zip"}, {"./a.nvm", a}},
         {},
         {"Invalid mod (a.nvm) in pack.zip."},
         {{"a.nvm", {}, false}},
         {"mods/a.nvm.new"}},
        {"a damaged entry",
         {{"a.nvm", a + std::string(64, 'z'), true}, {"x.nvm", x}},
         {},
         {"Failed to install pack.zip to mod directory."},
         {{"x.nvm", {}, false}},
         {"mods/x.nvm.new"}},
    };
    for (const ArchiveCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The mods folder is recreated for each case, so no staged file of one case meets the
        // next.
        fs::remove_all(mods());
        fs::create_directories(mods());
        for (const std::string& name : c.existing) {
            mods_test::write_text(mods() / name, "old");
        }
        std::vector<uint8_t> zip = make_zip(c.entries);
        // Only this case's archive is altered after packing; damage_first is given the 64 z bytes
        // appended to the first entry's data.
        if (std::string(c.name) == "a damaged entry") {
            mods_test::damage_first(zip, std::string(64, 'z'));
        }
        if (std::string(c.name) == "names that meet through the code page 437 conversion") {
            const std::string from = "Z.nvm";
            // Every occurrence is replaced, so the name changes alike wherever the archive stores
            // it.
            for (auto at = std::search(zip.begin(), zip.end(), from.begin(), from.end()); at != zip.end();
                 at = std::search(at, zip.end(), from.begin(), from.end())) {
                *at = 0x82;
            }
        }
        const fs::path archive = write_source("pack.zip", zip);
        const ModInstallResult result = install({archive});
        EXPECT_EQ(result.errors, c.errors);
        // An ASSERT inside the loop ends the whole test, so the later cases go unchecked after a
        // count mismatch.
        ASSERT_EQ(result.pending.size(), c.pending.size());
        for (size_t i = 0; i < c.pending.size(); i++) {
            const auto& [file, extras, overwrites] = c.pending[i];
            EXPECT_EQ(result.pending[i].install_path, mods() / file);
            Strings extra_names;
            for (const fs::path& extra : result.pending[i].extra_files) {
                // Extra files are compared by their path relative to the mods folder.
                extra_names.push_back(extra.lexically_relative(mods()).string());
            }
            EXPECT_EQ(extra_names, extras);
            EXPECT_EQ(result.pending[i].overwrites_existing, overwrites);
        }
        Strings files = c.files;
        // Guards the table itself: a case that writes a file beforehand must also list it among
        // the files left afterwards.
        for (const std::string& name : c.existing) {
            if (std::find(files.begin(), files.end(), "mods/" + name) == files.end()) {
                ADD_FAILURE() << "existing file not listed";
            }
        }
        EXPECT_EQ(files_outside_sources(), files);
    }
}

// Items of one batch with one final path, a dropped file and an archive entry in either
// order: the first item's staged file stays its own, and the commit installs it.
TEST_F(Installer, ALaterItemOfTheSameNameLeavesTheFirstOnesStagedFile) {
    // dropped and invalid share the final name a.nvm from different source folders, and the two
    // archives hold the same packed mod as a.nvm and A.nvm, so each case pairs two items meeting
    // at one final path, exactly or by letter case.
    const fs::path dropped = write_source("a.nvm", packed_mod("dropped"));
    fs::create_directories(source() / "other");
    const fs::path invalid = write_source("other/a.nvm", make_zip({{"readme.txt", "no manifest"}}));
    const std::string archived = as_text(packed_mod("archived"));
    const fs::path archive = write_source("pack.zip", make_zip({{"a.nvm", archived}}));
    fs::create_directories(source() / "upper");
    const fs::path upper_archive = write_source("upper/pack.zip", make_zip({{"A.nvm", archived}}));
    struct Case {
        const char* name;
        std::vector<fs::path> batch;
        Strings errors;
        std::string installed_id;
    };
    // A later archive entry gets the duplicate text; a later dropped file gets its own text, not a
    // mod for the invalid one and unable to install for the valid one, whose name meets the first
    // item's staged file.
    const Case cases[] = {
        {"dropped, then archived", {dropped, archive}, {"Duplicate file (a.nvm) in pack.zip."}, "dropped"},
        {"archived, then an invalid file dropped", {archive, invalid}, {invalid.string() + " is not a mod."}, "archived"},
        {"archived, then a valid file dropped",
         {archive, dropped},
         {"Unable to install a.nvm to mod directory."},
         "archived"},
        // The same with names that differ only in letter case.
        {"dropped, then archived as A.nvm",
         {dropped, upper_archive},
         {"Duplicate file (A.nvm) in pack.zip."},
         "dropped"},
        {"archived as A.nvm, then an invalid file dropped",
         {upper_archive, invalid},
         {invalid.string() + " is not a mod."},
         "archived"},
        {"archived as A.nvm, then a valid file dropped",
         {upper_archive, dropped},
         {"Unable to install a.nvm to mod directory."},
         "archived"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(mods());
        fs::create_directories(mods());
        const ModInstallResult result = install(c.batch);
        EXPECT_EQ(result.errors, c.errors);
        // ADD_FAILURE and continue instead of ASSERT, so the remaining cases still run.
        if (result.pending.size() != 1u) {
            ADD_FAILURE() << result.pending.size() << " pending records";
            continue;
        }
        EXPECT_EQ(result.pending[0].mod_id, c.installed_id);
        std::vector<std::string> errors;
        // Committing renames the first item's staged file into place; the only file left is that
        // final file, named as the record gives it, a.nvm or A.nvm.
        vantorui::commit_mod_install(result, errors);
        EXPECT_TRUE(errors.empty()) << errors.front();
        EXPECT_EQ(files_outside_sources(), Strings{"mods/" + result.pending[0].install_path.filename().string()});
        EXPECT_EQ(read_text(result.pending[0].install_path),
                  c.installed_id == "dropped" ? read_text(dropped) : archived);
    }
}

TEST_F(Installer, ArchiveEntriesLeadingOutsideTheModsFolderAreRefusedAndNothingIsWritten) {
    const std::string a = as_text(packed_mod("a"));
    const fs::path absolute = data() / "abs.nvm";
    const fs::path archive = write_source(
        "pack.zip", make_zip({{"../evil.nvm", a},
                              {absolute.string(), a},
                              {"sub/../../evil.dll", "code"},
                              {"../../evil.kvz", a},
                              {"inner/../fine.nvm", a}}));
    // Entries leading above the mods folder, by .., by an absolute path or by climbing out of a
    // subfolder, are refused by their file name, while inner/../fine.nvm stays inside and is
    // staged as fine.nvm.
    const ModInstallResult result = install({archive});
    EXPECT_EQ(result.errors,
              (Strings{"Invalid mod (evil.nvm) in pack.zip.", "Invalid mod (abs.nvm) in pack.zip.",
                       "Invalid mod (evil.dll) in pack.zip.", "Invalid mod (evil.kvz) in pack.zip."}));
    ASSERT_EQ(result.pending.size(), 1u);
    EXPECT_EQ(result.pending[0].install_path, mods() / "fine.nvm");
    EXPECT_EQ(files_outside_sources(), Strings{"mods/fine.nvm.new"});
    // ../../evil.kvz seen from the mods folder would land beside the data folder, so its staged
    // name there must not exist.
    EXPECT_FALSE(fs::exists(data().parent_path() / "evil.kvz.new"));
}

// Damaged archives of mods (entry names, sizes, data and directory bytes mutated): the
// installer reports or stages, never throws, and writes only inside the mods folder, each
// staged file belonging to a pending record.
TEST_F(Installer, DamagedArchivesNeverWriteOutsideTheModsFolder) {
    const std::string a = as_text(packed_mod("a"));
    // Names with .. and a leading ..a.nvm give the mutations paths that a changed byte can turn
    // into an escape.
    const std::vector<uint8_t> original = make_zip({{"a.nvm", a, true},
                                                    {"zz/../b.kvz", as_text(make_zip({{"kova.json", "{}"}})), true},
                                                    {"aa/../lib.dll", "code", true},
                                                    {"..a.nvm", a, true}});
    // The fixed seed makes the 200 archives the same on every run, so a failing iteration number
    // can be reproduced.
    std::mt19937 rng(84);
    for (int iteration = 0; iteration < 200; iteration++) {
        std::vector<uint8_t> zip = original;
        const int count = 1 + static_cast<int>(rng() % 3);
        for (int i = 0; i < count; i++) {
            const size_t at = rng() % zip.size();
            // Each of the one to three changed bytes is a slash with chance 1/4, a dot with 3/4
            // times 1/3, that is 1/4, and otherwise a random byte, favouring separators and dot
            // segments.
            zip[at] = rng() % 4 == 0 ? static_cast<uint8_t>('/') : static_cast<uint8_t>(rng() % 3 == 0 ? '.' : rng());
        }
        const fs::path archive = write_source("pack.zip", zip);
        ModInstallResult result;
        ASSERT_NO_THROW(vantorui::install_mods({archive}, result));
        std::vector<std::string> staged;
        for (const PendingModInstall& record : result.pending) {
            // staged_path gives the .new file of a final path, so the expected list is every file
            // the records own; any other file in the data folder fails the assert.
            staged.push_back(fs::relative(vantorui::staged_path(record.install_path), data()).string());
            for (const fs::path& extra : record.extra_files) {
                staged.push_back(fs::relative(vantorui::staged_path(extra), data()).string());
            }
        }
        std::sort(staged.begin(), staged.end());
        ASSERT_EQ(files_outside_sources(), staged) << "iteration " << iteration;
        // Discarding must remove every staged file, leaving the data folder as empty as before the
        // iteration, and nothing may have been written beside the data folder.
        vantorui::discard_mod_install(result);
        ASSERT_TRUE(files_outside_sources().empty());
        ASSERT_FALSE(fs::exists(data().parent_path() / "a.nvm.new"));
    }
}

TEST(WriteExtractedChunk, WritesAtTheOffsetAndReportsABadStream) {
    std::stringstream stream;
    // Writes abcd at 0, then XY at offset 2 over cd, giving abXY; each call returns the bytes
    // written, and an ofstream with no file open gives 0.
    EXPECT_EQ(vantorui::write_extracted_chunk(stream, 0, "abcd", 4), 4u);
    EXPECT_EQ(vantorui::write_extracted_chunk(stream, 2, "XY", 2), 2u);
    EXPECT_EQ(stream.str(), "abXY");
    std::ofstream closed;
    EXPECT_EQ(vantorui::write_extracted_chunk(closed, 0, "abcd", 4), 0u);
}

// ---- Commit and discard --------------------------------------------------------------------

class Commit : public InstallFixture {
protected:
    // The one final path the commit tests use, inside the mods folder.
    fs::path p() const { return mods() / "p.nvm"; }
    // Builds a record with only the final path and the extra files set, which is all the commit
    // and discard tests need.
    static ModInstallResult result_for(const fs::path& path, std::vector<fs::path> extras = {}) {
        ModInstallResult result;
        PendingModInstall record;
        record.install_path = path;
        record.extra_files = std::move(extras);
        result.pending.push_back(record);
        return result;
    }
    Strings commit(const ModInstallResult& result) {
        // Starts with a stale error; the tests compare the whole list, so commit_mod_install
        // replaces its contents.
        Strings errors{"left from before"};
        vantorui::commit_mod_install(result, errors);
        return errors;
    }
};

TEST_F(Commit, StagedFileReplacesOrCreatesTheFinalFileWithoutLeftovers) {
    // Both a present final file and a leftover p.nvm.old with no final file end with only p.nvm
    // holding the staged content, so no .new or .old file survives.
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing);
        fs::remove_all(mods());
        fs::create_directories(mods());
        if (existing) {
            mods_test::write_text(p(), "old");
        } else {
            mods_test::write_text(mods() / "p.nvm.old", "a leftover backup");
        }
        mods_test::write_text(mods() / "p.nvm.new", "new");
        EXPECT_TRUE(commit(result_for(p())).empty());
        EXPECT_EQ(read_text(p()), "new");
        EXPECT_EQ(files_outside_sources(), Strings{"mods/p.nvm"});
    }
}

TEST_F(Commit, AFailedReplacementKeepsThePreviousFileAndIsReported) {
    // The staged file vanished behind the installer's back.
    mods_test::write_text(p(), "old");
    // With no staged file the commit reports the file name and keeps the installed file.
    EXPECT_EQ(commit(result_for(p())), Strings{"Unable to rename p.nvm."});
    EXPECT_EQ(read_text(p()), "old");
    EXPECT_EQ(files_outside_sources(), Strings{"mods/p.nvm"});

    // The backup's name is taken by a folder that cannot be removed.
    fs::create_directories(mods() / "p.nvm.old" / "keep");
    mods_test::write_text(mods() / "p.nvm.old" / "keep" / "file", "x");
    mods_test::write_text(mods() / "p.nvm.new", "new");
    // A non-empty folder holds the backup's name, so the old file cannot be moved aside: the
    // commit fails, keeps the installed file and still removes the staged one.
    EXPECT_EQ(commit(result_for(p())), Strings{"Unable to rename p.nvm."});
    EXPECT_EQ(read_text(p()), "old");
    EXPECT_FALSE(fs::exists(mods() / "p.nvm.new"));
}

TEST_F(Commit, FilesAreCommittedInOrderAndAFailureTouchesOnlyItsFile) {
    const ModInstallResult result = result_for(p(), {mods() / "a.dll", mods() / "b.dll"});
    // With nothing staged, each file fails in record order: the install file first, then the
    // extras.
    EXPECT_EQ(commit(result), (Strings{"Unable to rename p.nvm.", "Unable to rename a.dll.", "Unable to rename b.dll."}));

    for (const char* name : {"p.nvm.new", "b.dll.new"}) {
        mods_test::write_text(mods() / name, name);
    }
    // Only a.dll lacks its staged file, so p.nvm before it and b.dll after it are still committed.
    EXPECT_EQ(commit(result), Strings{"Unable to rename a.dll."});
    EXPECT_EQ(read_text(p()), "p.nvm.new");
    EXPECT_EQ(read_text(mods() / "b.dll"), "b.dll.new");
}

TEST_F(Commit, DiscardRemovesEveryStagedFileAndMayRunTwice) {
    mods_test::write_text(p(), "installed");
    for (const char* name : {"p.nvm.new", "a.dll.new", "b.dll.new"}) {
        mods_test::write_text(mods() / name, name);
    }
    const ModInstallResult result = result_for(p(), {mods() / "a.dll", mods() / "b.dll"});
    vantorui::discard_mod_install(result);
    // The second discard finds nothing left and changes nothing; the installed p.nvm stays.
    vantorui::discard_mod_install(result);
    EXPECT_EQ(files_outside_sources(), Strings{"mods/p.nvm"});
}

} // namespace install_test
