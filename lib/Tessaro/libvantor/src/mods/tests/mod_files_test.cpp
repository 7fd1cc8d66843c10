/*
 * Tests the two ModFileHandle kinds: ZipModFileHandle, opened from a file or from memory, and
 * LooseModFileHandle over a folder. Archives are built with mods_test::make_zip and then damaged
 * or given false sizes byte by byte. read_file returns the bytes and reports through its flag
 * whether the file could be read, while file_exists only reports that an entry is present. Archive
 * lookups match stored names exactly; folder lookups accept either separator but never leave the
 * folder.
 */
#include <vantor/mods/mod_files.h>

#include <memory>

#include <gtest/gtest.h>

#include "zip_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace vantor::mods;
using mods_test::ZipEntry;

// Concatenates text count times; a count of zero or less gives an empty string.
std::string repeated(const std::string& text, int count) {
    std::string result;
    for (int i = 0; i < count; i++) {
        result += text;
    }
    return result;
}

// One archive with every case of the lookup: letter case, backslashes, a folder named like
// a file, a damaged stored entry, a damaged deflated entry and an entry claiming 3.75 GiB.
std::vector<uint8_t> lookup_archive() {
    // 45 characters times 400 gives 18000 highly repetitive bytes, so the entry deflates and its
    // stream has a middle to damage.
    const std::string long_text = repeated("The quick brown fox jumps over the lazy dog. ", 400);
    std::vector<uint8_t> zip = mods_test::make_zip({
        {"mod.json", "{}"},
        {"Thumb.png", "png"},
        {"dir\\file.txt", "backslash"},
        {"sub/file.txt", "slash"},
        {"folder.txt/", "", false, true},
        {"stored.bin", "STORED-CONTENT-0123456789", true},
        {"deflated.txt", long_text},
        {"huge.bin", "small"},
        {"empty.txt", ""},
    });
    // Damages the stored entry's content in place, so the entry stays listed but its data no
    // longer reads.
    mods_test::damage_first(zip, "STORED-CONTENT-0123456789");
    // The central directory claims 0xF0000000 bytes (3.75 GiB) for an entry that holds five.
    mods_test::set_central_uncompressed_size(zip, "huge.bin", 0xF0000000u);
    // Damage the middle of the deflated stream: it lies between its local header name
    // and the next entry's local header.
    const std::string name = "deflated.txt";
    // The first occurrence of the name is in the entry's local header, which comes before its
    // data; start points just past the name.
    auto start =
        std::search(zip.begin(), zip.end(), name.begin(), name.end()) + static_cast<std::ptrdiff_t>(name.size());
    const std::string next = "huge.bin";
    auto end = std::search(start, zip.end(), next.begin(), next.end());
    // Flipping every bit of one byte halfway between the two local headers corrupts the deflated
    // stream.
    start[(end - start) / 2] ^= 0xFF;
    return zip;
}

struct LookupCase {
    std::string path;
    bool exists;
    const char* content;
};

TEST(ZipModFileHandle, MatchesStoredNamesExactlyAndRefusesDamagedEntries) {
    const std::vector<uint8_t> zip = lookup_archive();
    mods_test::TempFolder folder;
    mods_test::write_bytes(folder.path() / "mod.nvm", zip);

    // Rows checked: names are case-sensitive, a backslash name matches only with a backslash, and
    // "./" is not stripped. A folder entry is not a file. Damaged entries and entries with false
    // sizes read as absent. An empty file exists with no content, and an empty path matches
    // nothing.
    const LookupCase cases[] = {
        {"mod.json", true, "{}"},        {"MOD.JSON", false, ""},       {"thumb.png", false, ""},
        {"Thumb.png", true, "png"},      {"dir/file.txt", false, ""},   {"dir\\file.txt", true, "backslash"},
        {"sub/file.txt", true, "slash"}, {"./sub/file.txt", false, ""}, {"folder.txt", false, ""},
        {"folder.txt/", false, ""},      {"stored.bin", false, ""},     {"deflated.txt", false, ""},
        {"huge.bin", false, ""},         {"empty.txt", true, ""},       {"", false, ""},
    };
    // The error starts as FileError so the ASSERT shows that the constructor writes Good.
    ModOpeningError error = ModOpeningError::FileError;
    ZipModFileHandle on_disk(folder.path() / "mod.nvm", error);
    ASSERT_EQ(error, ModOpeningError::Good);
    ZipModFileHandle in_memory;
    ASSERT_TRUE(in_memory.open_memory(zip.data(), zip.size()));

    // The same rows run on both handles, so opening from disk and from memory must agree on every
    // lookup.
    for (ModFileHandle* handle : {static_cast<ModFileHandle*>(&on_disk), static_cast<ModFileHandle*>(&in_memory)}) {
        for (const LookupCase& c : cases) {
            SCOPED_TRACE(c.path);
            // The flag starts as the opposite of the expected value, which proves read_file writes
            // it.
            bool exists = !c.exists;
            const std::vector<char> data = handle->read_file(c.path, exists);
            EXPECT_EQ(exists, c.exists);
            EXPECT_EQ(std::string(data.begin(), data.end()), c.content);
        }
        EXPECT_TRUE(handle->file_exists("stored.bin")) << "a damaged entry is still an entry";
        EXPECT_FALSE(handle->file_exists("folder.txt"));
        EXPECT_FALSE(handle->file_exists("thumb.png"));
        bool exists = true;
        // A 10-byte name with a NUL after "mod.json" must not match "mod.json" by stopping at the
        // NUL.
        EXPECT_TRUE(handle->read_file(std::string("mod.json\0x", 10), exists).empty());
        EXPECT_FALSE(exists) << "a name with a NUL byte matches nothing";
    }
}

// Entries that claim far more data than they hold (a few hundred bytes on disk claiming
// up to 256 MiB) are refused from the sizes alone or as soon as their data runs out;
// a legitimately well-compressed entry still reads.
TEST(ZipModFileHandle, EntriesClaimingMoreThanTheirDataAreRefused) {
    // 4 MiB of zeros deflates to very little, yet it must still read, so a high ratio alone is not
    // refused.
    const std::string zeros(4 * 1024 * 1024, '\0');
    std::vector<uint8_t> zip = mods_test::make_zip({
        {"deflated_claim.bin", repeated("small text ", 20)},
        {"stored_claim.bin", "stored bytes", true},
        {"short.bin", repeated("abcdefgh", 64)},
        {"zeros.bin", zeros},
    });
    const uint32_t kClaim = 256u * 1024 * 1024;
    mods_test::set_central_uncompressed_size(zip, "deflated_claim.bin", kClaim);
    mods_test::set_central_uncompressed_size(zip, "stored_claim.bin", kClaim);
    // Within what its compressed size could give, so the data is inflated, and found short.
    mods_test::set_central_uncompressed_size(zip, "short.bin", 64 * 8 + 1000);
    // The whole archive stays under 64 KiB, far below every claimed size.
    ASSERT_LT(zip.size(), 64u * 1024);

    ZipModFileHandle handle;
    ASSERT_TRUE(handle.open_memory(zip.data(), zip.size()));
    // Each false claim reads as empty and absent, while file_exists still sees the entry.
    for (const char* name : {"deflated_claim.bin", "stored_claim.bin", "short.bin"}) {
        SCOPED_TRACE(name);
        bool exists = true;
        EXPECT_TRUE(handle.read_file(name, exists).empty());
        EXPECT_FALSE(exists);
        EXPECT_TRUE(handle.file_exists(name));
    }
    bool exists = false;
    const std::vector<char> data = handle.read_file("zeros.bin", exists);
    EXPECT_TRUE(exists);
    EXPECT_EQ(std::string(data.begin(), data.end()), zeros);
}

TEST(ZipModFileHandle, OpeningErrors) {
    mods_test::TempFolder folder;
    ModOpeningError error = ModOpeningError::Good;
    {
        // A handle whose file is missing still answers read_file, returning nothing.
        ZipModFileHandle missing(folder.path() / "missing.zip", error);
        EXPECT_EQ(error, ModOpeningError::FileError);
        bool exists = true;
        EXPECT_TRUE(missing.read_file("mod.json", exists).empty());
        EXPECT_FALSE(exists);
    }
    mods_test::write_text(folder.path() / "text.zip", "this is not an archive");
    ZipModFileHandle text(folder.path() / "text.zip", error);
    EXPECT_EQ(error, ModOpeningError::InvalidZip);
    mods_test::write_text(folder.path() / "empty.zip", "");
    ZipModFileHandle empty(folder.path() / "empty.zip", error);
    EXPECT_EQ(error, ModOpeningError::InvalidZip);

    // The text starts with the zip end-of-central-directory signature but is not a valid archive.
    const std::string garbage = "PK\x05\x06 not really";
    ZipModFileHandle memory;
    EXPECT_FALSE(memory.open_memory(garbage.data(), garbage.size()));
    ZipModFileHandle empty_memory;
    // A length of zero is refused even though the pointer is valid.
    EXPECT_FALSE(empty_memory.open_memory(garbage.data(), 0));
}

TEST(LooseModFileHandle, ReadsFilesInsideItsFolderOnly) {
    mods_test::TempFolder folder;
    const fs::path root = folder.path() / "my_mod";
    fs::create_directories(root / "sub");
    fs::create_directories(root / "folder.txt");
    mods_test::write_text(root / "mod.json", "{}");
    mods_test::write_text(root / "sub" / "file.txt", "slash");
    mods_test::write_text(folder.path() / "outside.txt", "secret");

    ModOpeningError error = ModOpeningError::FileError;
    LooseModFileHandle handle(root, error);
    ASSERT_EQ(error, ModOpeningError::Good);
    // Rows checked: backslash works as a separator and "./" is allowed. A folder is not a file.
    // Paths that climb out, including through "sub/..", are refused, as is an absolute path to a
    // real file outside.
    const LookupCase cases[] = {
        {"mod.json", true, "{}"},
        {"sub/file.txt", true, "slash"},
        {"sub\\file.txt", true, "slash"},
        {"./mod.json", true, "{}"},
        {"folder.txt", false, ""},
        {"missing.txt", false, ""},
        {"../outside.txt", false, ""},
        {"sub/../../outside.txt", false, ""},
        {(folder.path() / "outside.txt").string(), false, ""},
        {"", false, ""},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.path);
        bool exists = !c.exists;
        const std::vector<char> data = handle.read_file(c.path, exists);
        EXPECT_EQ(exists, c.exists);
        EXPECT_EQ(std::string(data.begin(), data.end()), c.content);
        // file_exists must agree with read_file on every row.
        EXPECT_EQ(handle.file_exists(c.path), c.exists);
    }

    // A missing root gives FileError, and a root that is a regular file gives NotAFileOrFolder.
    LooseModFileHandle missing(folder.path() / "nothing", error);
    EXPECT_EQ(error, ModOpeningError::FileError);
    LooseModFileHandle file(root / "mod.json", error);
    EXPECT_EQ(error, ModOpeningError::NotAFileOrFolder);
}

} // namespace
