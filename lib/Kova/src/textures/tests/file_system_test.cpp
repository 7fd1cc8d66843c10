/*
 * Tests the zip-backed and folder-backed file systems against archives and folders built in a
 * temporary folder. The zip tests share one archive built from packEntries. Its recorded header
 * offsets let a test patch a single field, to damage one entry or the central directory, then
 * check that only that entry fails or that the archive refuses to open. The folder tests write
 * real files, then check listing, sizes, existence, canonical paths and whole-file loads.
 */
#include "kova/file_system.h"
#include "temp_folder.h"
#include "zip_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

namespace {

using kova_test::TempFolder;
using kova_test::ZipEntrySource;

std::vector<uint8_t> bytesOf(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The bytes vary with position and seed, so different entries and misplaced reads give different
// contents; seed 3 gives 0,1,2,0,1,2,0,4,5,3.
std::vector<uint8_t> pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; i++) {
        bytes[i] = uint8_t((i / 7) * seed + (i % 3));
    }
    return bytes;
}

// Steps with the iterator's own equals and increment until it matches the end iterator.
std::set<std::string> listFiles(Kova::FileSystem& fileSystem) {
    std::set<std::string> files;
    auto end = fileSystem.end();
    for (auto it = fileSystem.begin(); !it->equals(*end); it->increment()) {
        files.insert(it->value());
    }
    return files;
}

// Writes value over four bytes, least significant first, the byte order that zip fields use.
void setLE32(std::vector<uint8_t>& bytes, uint64_t at, uint32_t value) {
    for (int i = 0; i < 4; i++) {
        bytes[at + i] = uint8_t(value >> (8 * i));
    }
}

// The archive the zip tests share: every compression method, a name with backslashes, a
// base folder with a sibling, a directory entry, and a name given twice.
std::vector<ZipEntrySource> packEntries() {
    // Methods follow the zip numbering: 0 is stored, 8 deflate, 93 zstd and 12 bzip2, which is
    // expected to be left out. The last field marks a directory entry.
    return {
        {"stored.bin", bytesOf("stored contents"), 0, false},
        {"textures\\a.png", pattern(5000, 3), 8, false},
        {"pack/", {}, 0, true},
        {"pack/x.dds", pattern(3000, 5), 93, false},
        {"other/y.dds", bytesOf("other folder"), 0, false},
        {"pack/bz.bin", bytesOf("BZh9 not really"), 12, false},
        {"dup.bin", bytesOf("first"), 0, false},
        {"dup.bin", bytesOf("second"), 0, false},
        {"empty/deflated", {}, 8, false},
        {"empty/stored", {}, 0, false},
    };
}

class ZipPack : public testing::Test {
protected:
    // Each test gets a fresh archive file, and archive keeps its bytes and header offsets for
    // patching.
    void SetUp() override {
        archive = kova_test::buildZip(packEntries());
        path = folder.path / "pack.kvz";
        kova_test::writeFile(path, archive.bytes);
    }
    // Writes to a second file so that the intact pack stays usable within the same test.
    std::unique_ptr<Kova::FileSystemZip> openDamaged(const std::vector<uint8_t>& bytes) {
        kova_test::writeFile(folder.path / "damaged.kvz", bytes);
        return Kova::FileSystemZip::create(folder.path / "damaged.kvz");
    }
    TempFolder folder;
    kova_test::ZipArchive archive;
    std::filesystem::path path;
};

// With a base path, only entries under it are listed, with the base stripped and backslashes
// turned into forward slashes; the directory entry and the bzip2 entry never appear.
TEST_F(ZipPack, ListsFileEntriesUnderTheBasePath) {
    const struct {
        std::string base;
        std::set<std::string> files;
    } cases[] = {
        {"",
         {"stored.bin", "textures/a.png", "pack/x.dds", "other/y.dds", "dup.bin", "empty/deflated", "empty/stored"}},
        {"pack", {"x.dds"}},
        {"missing", {}},
    };
    for (const auto& c : cases) {
        auto zip = Kova::FileSystemZip::create(path, c.base);
        ASSERT_NE(zip, nullptr) << c.base;
        EXPECT_EQ(listFiles(*zip), c.files) << "base '" << c.base << "'";
        for (const std::string& file : c.files) {
            EXPECT_TRUE(zip->exists(file)) << file;
            EXPECT_EQ(zip->makeCanonical(file), file);
        }
    }
    // With a base set, full archive paths are no longer found, including those under the base
    // itself.
    auto zip = Kova::FileSystemZip::create(path, "pack");
    EXPECT_FALSE(zip->exists("pack/x.dds"));
    EXPECT_FALSE(zip->exists("other/y.dds"));
}

// textures/a.png is deflated and pack/x.dds is zstd, and dup.bin must yield the later of its two
// entries.
TEST_F(ZipPack, LoadsStoredDeflatedAndZstdEntries) {
    auto zip = Kova::FileSystemZip::create(path);
    ASSERT_NE(zip, nullptr);
    const struct {
        std::string path;
        std::vector<uint8_t> contents;
    } cases[] = {
        {"stored.bin", bytesOf("stored contents")},
        {"textures/a.png", pattern(5000, 3)},
        {"pack/x.dds", pattern(3000, 5)},
        {"dup.bin", bytesOf("second")},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(zip->getSize(c.path), c.contents.size()) << c.path;
        std::vector<uint8_t> destination(c.contents.size());
        EXPECT_TRUE(zip->load(c.path, destination.data(), destination.size())) << c.path;
        EXPECT_EQ(destination, c.contents) << c.path;
    }
    // Empty files load without a destination.
    for (const char* empty : {"empty/deflated", "empty/stored"}) {
        EXPECT_EQ(zip->getSize(empty), 0u);
        EXPECT_TRUE(zip->load(empty, nullptr, 0)) << empty;
    }
    // Entries are matched byte for byte.
    EXPECT_FALSE(zip->exists("textures\\a.png"));
    EXPECT_FALSE(zip->exists("Stored.bin"));
}

// The bzip2 entry is left out of the index entirely, so it reads as missing with size 0 rather
// than failing only at load.
TEST_F(ZipPack, UnsupportedMethodsAreNotInTheIndex) {
    auto zip = Kova::FileSystemZip::create(path);
    EXPECT_FALSE(zip->exists("pack/bz.bin"));
    EXPECT_EQ(zip->getSize("pack/bz.bin"), 0u);
    std::vector<uint8_t> destination(64);
    EXPECT_FALSE(zip->load("pack/bz.bin", destination.data(), destination.size()));
}

// The 0xEE fill shows that a one-byte shortfall is refused before anything is written, for stored
// and compressed entries alike.
TEST_F(ZipPack, LoadIntoADestinationOneByteShortWritesNothing) {
    auto zip = Kova::FileSystemZip::create(path);
    for (const char* entry : {"stored.bin", "textures/a.png", "pack/x.dds"}) {
        const uint64_t size = zip->getSize(entry);
        std::vector<uint8_t> destination(size, 0xEE);
        EXPECT_FALSE(zip->load(entry, destination.data(), size - 1)) << entry;
        EXPECT_EQ(destination, std::vector<uint8_t>(size, 0xEE)) << entry;
    }
}

TEST_F(ZipPack, DamagedEntriesFailAloneAndNeverReadOutsideTheArchive) {
    // Positions in packEntries: stored.bin is 0, the deflated textures/a.png is 1 and the zstd
    // pack/x.dds is 3; 2 is the directory entry.
    const size_t stored = 0, deflated = 1, zstd = 3;
    // Within a central directory header, offset 20 is the compressed size, 24 the uncompressed
    // size and 42 the local header offset.
    const auto centralField = [&](size_t entry, uint64_t offset) {
        return archive.centralHeaderOffsets[entry] + offset;
    };
    struct Damage {
        const char* name;
        size_t entry;
        uint64_t at;
        uint32_t value;
    };
    // The first damage replaces the local header signature 0x04034B50. The zstd damage claims 3010
    // bytes for an entry that holds 3000.
    const Damage damages[] = {
        {"local signature", stored, archive.localHeaderOffsets[stored], 0x04034B51},
        {"local header offset past the end", stored, centralField(stored, 42), 0xFFFFFF00u},
        {"local header offset near the end", deflated, centralField(deflated, 42), uint32_t(archive.bytes.size() - 10)},
        {"compressed size past the end", deflated, centralField(deflated, 20), 0x7FFFFFFF},
        {"truncated deflate data", deflated, centralField(deflated, 20), 100},
        {"short zstd payload", zstd, centralField(zstd, 24), 3000 + 10},
        {"cut zstd data", zstd, centralField(zstd, 20), 20},
        {"stored size beyond its data", stored, centralField(stored, 24), 4096},
    };
    // The empty name at position 2 is never used, since no damage targets the directory entry.
    const char* entryNames[] = {"stored.bin", "textures/a.png", "", "pack/x.dds"};
    for (const Damage& damage : damages) {
        std::vector<uint8_t> bytes = archive.bytes;
        setLE32(bytes, damage.at, damage.value);
        auto zip = openDamaged(bytes);
        ASSERT_NE(zip, nullptr) << damage.name;
        const std::string name = entryNames[damage.entry];
        // At least 8192 bytes, so a failing load is never caused by a short destination, whatever
        // size the damaged field reports.
        std::vector<uint8_t> destination(std::max<uint64_t>(zip->getSize(name), 8192));
        EXPECT_FALSE(zip->load(name, destination.data(), destination.size())) << damage.name;
        // The other entries still load.
        for (size_t other : {stored, deflated, zstd}) {
            if (other == damage.entry) {
                continue;
            }
            std::vector<uint8_t> contents(zip->getSize(entryNames[other]));
            EXPECT_TRUE(zip->load(entryNames[other], contents.data(), contents.size()))
                << damage.name << ": " << entryNames[other];
        }
    }

    // Local name and extra lengths that point past the archive.
    std::vector<uint8_t> bytes = archive.bytes;
    // Bytes 26 to 29 of a local header are the name and extra-field lengths; setting both to 65535
    // puts the data start past the end of the archive.
    bytes[archive.localHeaderOffsets[zstd] + 26] = 0xFF;
    bytes[archive.localHeaderOffsets[zstd] + 27] = 0xFF;
    bytes[archive.localHeaderOffsets[zstd] + 28] = 0xFF;
    bytes[archive.localHeaderOffsets[zstd] + 29] = 0xFF;
    auto zip = openDamaged(bytes);
    std::vector<uint8_t> destination(3000);
    EXPECT_FALSE(zip->load("pack/x.dds", destination.data(), destination.size()));
}

TEST_F(ZipPack, ArchivesWhoseDirectoryCannotBeReadDoNotOpen) {
    std::vector<uint8_t> moreEntries = archive.bytes;
    // The last 22 bytes are taken as the end record, its size with no archive comment.
    const size_t end = moreEntries.size() - 22;
    // Offsets 8 and 10 hold the entry counts on this disk and in total, set here to 40 when the
    // directory holds 10.
    moreEntries[end + 8] = moreEntries[end + 10] = 40;
    std::vector<uint8_t> directoryPastEnd = archive.bytes;
    // Offset 16 of the end record is where the central directory starts.
    setLE32(directoryPastEnd, directoryPastEnd.size() - 22 + 16, 0xFFFFFF00u);
    std::vector<uint8_t> nameLengthPastDirectory = archive.bytes;
    // Offset 28 of the last central header is the low byte of its name length; 255 makes the name
    // run past the directory.
    nameLengthPastDirectory[archive.centralHeaderOffsets.back() + 28] = 0xFF;
    std::vector<uint8_t> noEnd(archive.bytes.begin(), archive.bytes.end() - 22);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"entry count beyond the directory", moreEntries},
        {"directory past the end", directoryPastEnd},
        {"name past the directory", nameLengthPastDirectory},
        {"no end record", noEnd},
        {"empty file", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(openDamaged(c.bytes), nullptr) << c.name;
    }
}

// Error 2 is the Windows file-not-found code, and the message must appear exactly once.
TEST_F(ZipPack, AMissingArchiveSaysWhyOnce) {
    const std::filesystem::path missing = folder.path / "missing.kvz";
    testing::internal::CaptureStderr();
    EXPECT_EQ(Kova::FileSystemZip::create(missing), nullptr);
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(output, "CreateFileW for " + missing.string() + " failed with error 2.\n");
}

class FolderPack : public testing::Test {
protected:
    TempFolder folder;
};

// A folder with only subfolders and no files also starts at its end.
TEST_F(FolderPack, EmptyFoldersHaveNoFiles) {
    Kova::FileSystemDirectory empty(folder.path);
    EXPECT_TRUE(empty.begin()->equals(*empty.end()));
    std::filesystem::create_directories(folder.path / "a" / "b");
    std::filesystem::create_directories(folder.path / "c");
    Kova::FileSystemDirectory onlyFolders(folder.path);
    EXPECT_TRUE(onlyFolders.begin()->equals(*onlyFolders.end()));
    EXPECT_EQ(onlyFolders.end(), onlyFolders.end());
}

// Empty folders are not listed. makeCanonical resolves '..' but gives an empty string for a file
// that does not exist.
TEST_F(FolderPack, ListsNestedFilesRelativeToTheRoot) {
    kova_test::writeFile(folder.path / "a.png", bytesOf("a"));
    kova_test::writeFile(folder.path / "sub" / "b.dds", bytesOf("bb"));
    kova_test::writeFile(folder.path / "sub" / "deeper" / "c.txt", bytesOf("ccc"));
    std::filesystem::create_directories(folder.path / "empty");
    Kova::FileSystemDirectory pack(folder.path);
    EXPECT_EQ(listFiles(pack), (std::set<std::string>{"a.png", "sub/b.dds", "sub/deeper/c.txt"}));
    EXPECT_EQ(pack.getSize("sub/deeper/c.txt"), 3u);
    EXPECT_EQ(pack.getSize("missing.png"), 0u);
    EXPECT_TRUE(pack.exists("sub/b.dds"));
    EXPECT_FALSE(pack.exists(""));
    EXPECT_FALSE(pack.exists("sub/missing.dds"));
    EXPECT_EQ(pack.makeCanonical("sub/../a.png"), "a.png");
    EXPECT_EQ(pack.makeCanonical("sub/deeper/../b.dds"), "sub/b.dds");
    EXPECT_EQ(pack.makeCanonical("sub/missing.dds"), "");
}

// Load needs the exact file size: a longer destination fails without being written, as do a
// missing file and a folder.
TEST_F(FolderPack, LoadReadsWholeFilesAndRefusesShortOnes) {
    kova_test::writeFile(folder.path / "tex" / "a.dds", bytesOf("0123456789"));
    Kova::FileSystemDirectory pack(folder.path);
    std::vector<uint8_t> destination(10, 0xEE);
    EXPECT_TRUE(pack.load("tex/a.dds", destination.data(), 10));
    EXPECT_EQ(destination, bytesOf("0123456789"));

    std::vector<uint8_t> longer(11, 0xEE);
    EXPECT_FALSE(pack.load("tex/a.dds", longer.data(), longer.size()));
    EXPECT_EQ(longer, std::vector<uint8_t>(11, 0xEE));
    EXPECT_FALSE(pack.load("tex/missing.dds", longer.data(), 1));
    EXPECT_FALSE(pack.load("tex", longer.data(), 1));
}

} // namespace
