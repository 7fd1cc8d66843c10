/*
 * Tests how a chosen cartridge file becomes the stored copy <config>/<id>.z64 and how stored
 * copies are checked. store_chosen_image reads the file, pads it, converts it to big-endian order
 * and checks it against the registered entry's internal name and hash before writing. Every
 * rejection is expected to leave no stored copy. verify_stored_images builds the valid-image set
 * at start-up and deletes damaged copies. load_stored_image loads a copy into the ROM image when a
 * game starts, or deletes it if it no longer matches.
 */
#include "runtime_fixture.h"

#include <vantor/pi.h>

#include <algorithm>

using namespace runtime_test;
using vantor::ImageCheckResult;

namespace {

// First word of a big-endian image; the byte order of a chosen file is recognised from how this
// mark appears. Changing its first byte makes the file NotAnImage.
constexpr uint32_t kBigEndianMark = 0x80371240;

class RomStorageTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        rom.put_u32(0, kBigEndianMark);
        rom.set_internal_name("TAMSEL");
        rom.put_u32(0x1000, 0x12345678);
        // The entry's hash is taken after the mark, name and extra word are written, so any later
        // change to the image no longer matches it.
        vantor::register_game(make_entry("tamsel", rom.hash(), "tamsel"));
    }
    // Every chosen file goes through the same path, dir/chosen.bin, which each call overwrites.
    ImageCheckResult store(const std::vector<uint8_t>& bytes, const std::string& id = "tamsel") {
        write_file(dir / "chosen.bin", bytes);
        return vantor::store_chosen_image(dir / "chosen.bin", id);
    }

    test_support::SyntheticRom rom{0x2000};
};

TEST_F(RomStorageTest, EveryByteOrderIsStoredBigEndian) {
    const std::vector<std::vector<uint8_t>> files = {rom.image(), rom.byteswapped_v64(), rom.little_endian_n64()};
    for (size_t i = 0; i < files.size(); i++) {
        // Removes the previous iteration's copy, so each byte order must produce the stored file
        // by itself.
        std::filesystem::remove(vantor::stored_image_path("tamsel"));
        EXPECT_EQ(store(files[i]), ImageCheckResult::Success) << i;
        // Whatever the input order, the stored bytes must equal the big-endian image.
        EXPECT_EQ(read_bytes(dir / "tamsel.z64"), rom.image()) << i;
        EXPECT_TRUE(vantor::verify_stored_image(*vantor::find_game("tamsel"))) << i;
    }
}

TEST_F(RomStorageTest, ResultsOfRejectedFiles) {
    // Same internal name and mark but one different word, so only the hash differs.
    test_support::SyntheticRom other_version(0x2000);
    other_version.put_u32(0, kBigEndianMark);
    other_version.set_internal_name("TAMSEL");
    other_version.put_u32(0x1000, 1);
    test_support::SyntheticRom other_game(0x2000);
    other_game.put_u32(0, kBigEndianMark);
    other_game.set_internal_name("SOMETHING ELSE");
    std::vector<uint8_t> no_mark = rom.image();
    // Breaks the mark, so the byte order cannot be recognised.
    no_mark[0] = 0x12;

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        ImageCheckResult expected;
    } cases[] = {
        {"empty", {}, ImageCheckResult::FailedToOpen},
        {"unknown byte order", no_mark, ImageCheckResult::NotAnImage},
        {"same name, other hash", other_version.image(), ImageCheckResult::IncorrectVersion},
        {"same name, other hash, 16-bit order", other_version.byteswapped_v64(), ImageCheckResult::IncorrectVersion},
        {"other name", other_game.image(), ImageCheckResult::IncorrectImage},
        // Too short to hold the name at 0x20.
        {"header only", {0x80, 0x37, 0x12, 0x40, 0, 0, 0, 0}, ImageCheckResult::IncorrectImage},
    };
    // After every rejection, including the header-only file that passes the mark check, no stored
    // copy may exist.
    for (const Case& c : cases) {
        EXPECT_EQ(store(c.bytes), c.expected) << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir / "tamsel.z64")) << c.name;
    }
    EXPECT_EQ(vantor::store_chosen_image(dir / "missing.bin", "tamsel"), ImageCheckResult::FailedToOpen);
    // A folder cannot be read as a file and is reported like a missing one.
    EXPECT_EQ(vantor::store_chosen_image(dir, "tamsel"), ImageCheckResult::FailedToOpen); // a folder
    // The image is valid, but no entry is registered under "other".
    EXPECT_EQ(store(rom.image(), "other"), ImageCheckResult::UnknownGameId);
}

// A build without the release's hash refuses every image with its own message and never
// deletes the player's stored copy.
TEST_F(RomStorageTest, UnknownReleaseRefusesAndKeepsTheStoredCopy) {
    // An entry with hash 0 stands for a release whose hash this build lacks.
    vantor::register_game(make_entry("unknown_release", 0));
    write_file(dir / "unknown_release.z64", rom.image());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(vantor::verify_stored_image(*vantor::find_game("unknown_release")));
    // The start-up check must not delete this copy; the last check confirms the bytes are still
    // there.
    vantor::verify_stored_images();
    EXPECT_FALSE(vantor::load_stored_image("unknown_release"));
    // Storing is refused with its own result rather than IncorrectVersion, even though the image's
    // name matches.
    EXPECT_EQ(store(rom.image(), "unknown_release"), ImageCheckResult::UnknownRelease);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("does not know the ROM hash of the supported release of Game unknown_release"),
              std::string::npos)
        << printed;
    EXPECT_FALSE(vantor::has_valid_stored_image("unknown_release"));
    EXPECT_EQ(read_bytes(dir / "unknown_release.z64"), rom.image());
    EXPECT_NE(std::string(vantor::image_check_message(ImageCheckResult::UnknownRelease)).find("does not know"),
              std::string::npos);
}

// With no internal name to compare, a hash mismatch cannot be told apart from another game, so it
// is reported as IncorrectVersion.
TEST_F(RomStorageTest, EntryWithoutInternalNameCallsEveryMismatchAnotherVersion) {
    vantor::GameEntry e = make_entry("nameless", 1);
    e.internal_name.clear();
    vantor::register_game(e);
    EXPECT_EQ(store(rom.image(), "nameless"), ImageCheckResult::IncorrectVersion);
}

TEST_F(RomStorageTest, OddSizesArePaddedBeforeTheMarkIsRead) {
    // Five bytes become eight; the hash is taken over the padded, converted image.
    const std::vector<uint8_t> padded_be = {0x80, 0x37, 0x12, 0x40, 0xAB, 0x00, 0x00, 0x00};
    // The hash is taken over the padded big-endian bytes, so the five input bytes only pass if
    // padding happens before hashing.
    vantor::register_game(make_entry("five", vantor::image_hash(padded_be)));
    EXPECT_EQ(store({0x80, 0x37, 0x12, 0x40, 0xAB}, "five"), ImageCheckResult::Success);
    EXPECT_EQ(read_bytes(dir / "five.z64"), padded_be);
    // The 16-bit order of the same five bytes: 37 80 40 12 00 AB after padding and swapping.
    std::filesystem::remove(dir / "five.z64");
    const std::vector<uint8_t> padded_be2 = {0x80, 0x37, 0x12, 0x40, 0x00, 0xAB, 0x00, 0x00};
    vantor::register_game(make_entry("five_v64", vantor::image_hash(padded_be2)));
    // Padding comes before swapping: 37 80 40 12 AB becomes 37 80 40 12 AB 00 00 00, and swapping
    // each byte pair gives 80 37 12 40 00 AB 00 00. This is why AB ends up at offset 5.
    EXPECT_EQ(store({0x37, 0x80, 0x40, 0x12, 0xAB}, "five_v64"), ImageCheckResult::Success);
    EXPECT_EQ(read_bytes(dir / "five_v64.z64"), padded_be2);
}

TEST_F(RomStorageTest, FilesFarLargerThanAnyCartridgeAreRefused) {
    const auto path = dir / "huge.bin";
    write_file(path, rom.image());
    std::filesystem::resize_file(path, vantor::kMaxImageFileSize + 1); // sparse: nothing is written
    testing::internal::CaptureStderr();
    // A file over kMaxImageFileSize is refused before it is read, with a "too large" message on
    // stderr.
    EXPECT_EQ(vantor::store_chosen_image(path, "tamsel"), ImageCheckResult::FailedToOpen);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("too large"), std::string::npos);
    // read_file_bytes applies the same limit and returns no bytes.
    EXPECT_TRUE(vantor::read_file_bytes(path).empty());
}

TEST_F(RomStorageTest, AFailedWriteIsReportedNotStored) {
    write_file(dir / "chosen.bin", rom.image());
    // The configuration folder is a plain file: nothing can be written below it.
    write_file(dir / "not_a_folder", {1});
    // Pointing the configuration path at a plain file makes the write fail after every check has
    // passed.
    vantor::set_config_path(dir / "not_a_folder");
    testing::internal::CaptureStderr();
    EXPECT_EQ(vantor::store_chosen_image(dir / "chosen.bin", "tamsel"), ImageCheckResult::FailedToStore);
    testing::internal::GetCapturedStderr();
    // FailedToStore has a message of its own.
    EXPECT_STRNE(vantor::image_check_message(ImageCheckResult::FailedToStore), "");
}

TEST_F(RomStorageTest, StoringAgainReplacesTheCopyButNotTheValidSet) {
    // A damaged copy is present when the valid set is built, so "tamsel" starts out invalid.
    write_file(dir / "tamsel.z64", {1, 2, 3});
    vantor::verify_stored_images();
    EXPECT_FALSE(vantor::has_valid_stored_image("tamsel"));
    EXPECT_EQ(store(rom.little_endian_n64()), ImageCheckResult::Success);
    EXPECT_EQ(read_bytes(dir / "tamsel.z64"), rom.image());
    // The valid set is only built by verify_stored_images, so a successful store does not add
    // "tamsel" to it.
    EXPECT_FALSE(vantor::has_valid_stored_image("tamsel")); // until the next start
    // The store leaves no .temp file beside the stored copy.
    EXPECT_FALSE(std::filesystem::exists(dir / "tamsel.z64.temp"));
}

TEST_F(RomStorageTest, StartUpCheckKeepsGoodCopiesAndDeletesDamagedOnes) {
    vantor::register_game(make_entry("second", 99));
    write_file(dir / "tamsel.z64", rom.image());
    std::vector<uint8_t> truncated = rom.image();
    // Cut short at 0x1000 bytes, so its contents cannot match the entry's hash.
    truncated.resize(0x1000);
    write_file(dir / "second.z64", truncated);
    // Good copies stay and are marked valid; copies that do not match are deleted.
    vantor::verify_stored_images();
    EXPECT_TRUE(vantor::has_valid_stored_image("tamsel"));
    EXPECT_FALSE(vantor::has_valid_stored_image("second"));
    EXPECT_TRUE(std::filesystem::exists(dir / "tamsel.z64"));
    EXPECT_FALSE(std::filesystem::exists(dir / "second.z64"));
}

TEST_F(RomStorageTest, LoadingAtGameStartFillsTheRomImageOrDeletesTheCopy) {
    write_file(dir / "tamsel.z64", rom.image());
    // A matching copy fills the ROM image that get_rom_span exposes.
    ASSERT_TRUE(vantor::load_stored_image("tamsel"));
    auto span = vantor::get_rom_span();
    EXPECT_TRUE(std::equal(span.begin(), span.end(), rom.image().begin(), rom.image().end()));

    std::vector<uint8_t> damaged = rom.image();
    // Flipping a single bit is enough for the load to reject the copy and delete it.
    damaged[0x1500] ^= 1;
    write_file(dir / "tamsel.z64", damaged);
    EXPECT_FALSE(vantor::load_stored_image("tamsel"));
    EXPECT_FALSE(std::filesystem::exists(dir / "tamsel.z64"));
    EXPECT_FALSE(vantor::load_stored_image("tamsel")); // missing now
    EXPECT_FALSE(vantor::load_stored_image("unknown"));
}

} // namespace
