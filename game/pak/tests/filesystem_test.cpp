// The pak file system on the runtime's real pak: handle, checksums, page-table cache and
// repair, open with ID repair and rebuild, the volume check, and the file operations,
// with damage crafted into the image.
#include "pak_fixture.h"

#include <test_support/registration.h>

namespace filesystem_test {

namespace {

using namespace pak_test;

// A blank pak's 32-byte ID block. Bytes 28 to 31 hold the two sums the checksum test expects,
// 0x6528 and 0x9ACA.
const std::vector<uint8_t> kBlankId = {
    0xFF, 0xFF, 0xFF, 0xFF, 0x05, 0x1A, 0x5F, 0x13, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x01, 0x01, 0x00, 0x65, 0x28, 0x9A, 0xCA,
};

// Every function in the registration list must resolve, and every definition under game/pak must
// be listed.
TEST_F(PakTest, RegistrationListsEveryFunction) {
    test_support::expect_all_resolve(functions());
    test_support::expect_every_definition_listed(functions(), "game/pak");
}

TEST_F(PakTest, IdChecksumsOfTheBlankPak) {
    vantor::copy_to_game(rdram, kBuf, kBlankId.data(), 32);
    // The marker proves that both output halfwords are written, not just one.
    vantor::mem_wu(rdram, kOut) = 0xDEADBEEF; // both halves are cleared first
    call(func_80039C24, {kBuf, kOut, kOut + 2});
    EXPECT_EQ(vantor::mem_hu(rdram, kOut), 0x6528);
    EXPECT_EQ(vantor::mem_hu(rdram, kOut + 2), 0x9ACA);
}

TEST_F(PakTest, OpenFillsTheHandleOfTheRuntimesPak) {
    // Taken before open, because open's memory test writes block 0 and must put it back.
    const auto block0 = block(0);
    ASSERT_EQ(open(), 0u);
    EXPECT_EQ(w(kHandle + kStatus), kOpen);
    EXPECT_EQ(w(kHandle + kQueue), kQueueAddr);
    EXPECT_EQ(w(kHandle + kPort), 0u);
    EXPECT_EQ(vantor::mem_bu(rdram, kHandle + kBanks), 1);
    EXPECT_EQ(w(kHandle + kFirstData), 5u);
    EXPECT_EQ(w(kHandle + kDirSize), 16u);
    EXPECT_EQ(w(kHandle + kTables), 8u);
    EXPECT_EQ(w(kHandle + kBackups), 16u);
    EXPECT_EQ(w(kHandle + kDirectory), 24u);
    std::vector<uint8_t> id(32);
    vantor::copy_from_game(id.data(), rdram, kHandle + kIdCopy, 32);
    EXPECT_EQ(id, kBlankId);
    EXPECT_EQ(block(0), block0) << "the memory test restores block 0";
    // 31488 is 123 pages of 256 bytes, which is every page from the first data page 5 up to 127.
    EXPECT_EQ(free_bytes(), 31488u) << "123 free pages";
}

TEST_F(PakTest, OpenOnAnEmptyPortAnswersOne) {
    EXPECT_EQ(call(func_80039640, {kQueueAddr, kHandle, 1}).v0_32(), kNoPak);
}

// The cache is keyed on both port and bank. Each uncached read costs 8 block reads, a 256-byte
// table in 32-byte blocks.
TEST_F(PakTest, PageTableCacheServesOneBankOnOnePort) {
    ASSERT_EQ(open(), 0u);
    call(func_8003A33C, {kHandle, kBuf, 0, 0});
    const int reads = log.reads;
    ASSERT_EQ(call(func_8003A33C, {kHandle, kBuf, 0, 0}).v0_32(), 0u);
    EXPECT_EQ(log.reads, reads) << "second read of the same bank and port comes from the cache";
    // Changing either key in the cache makes the next read go to the pak again.
    vantor::mem_wu(rdram, kCachePort) = 1; // another port's table
    ASSERT_EQ(call(func_8003A33C, {kHandle, kBuf, 0, 0}).v0_32(), 0u);
    EXPECT_EQ(log.reads, reads + 8);
    vantor::mem_bu(rdram, kCacheBank) = 1; // another bank's table
    ASSERT_EQ(call(func_8003A33C, {kHandle, kBuf, 0, 0}).v0_32(), 0u);
    EXPECT_EQ(log.reads, reads + 16);
    EXPECT_EQ(vantor::mem_bu(rdram, kBuf + 1), 0x71) << "checksum of bytes 10-255 of a blank table";
}

TEST_F(PakTest, SwitchedSaveFileForgetsTheCachedTable) {
    ASSERT_EQ(open(), 0u);
    ASSERT_EQ(create(300), 0u);
    ASSERT_TRUE(vantor::change_save_file("", "other"));
    EXPECT_EQ(w(kCachePort), 0xFFFFFFFFu);
    // The new file's blank pak has the same ID block: the old handle still passes the
    // same-pak test, and must see the new pak's empty table.
    EXPECT_EQ(free_bytes(), 31488u);
}

// Primary table at pak offset 0x100 and backup at 0x200, with the checksum in byte 1 of each. Byte
// 14 of the buffer is entry 7.
TEST_F(PakTest, DamagedPrimaryTableIsRestoredFromItsBackup) {
    ASSERT_EQ(open(), 0u);
    set_table({{7, 1}});    // a good table in both copies
    put(0x100 + 1, {0x00}); // primary checksum wrong
    forget_cached_page_table(rdram);
    ASSERT_EQ(call(func_8003A33C, {kHandle, kBuf, 0, 0}).v0_32(), 0u);
    EXPECT_EQ(vantor::mem_hu(rdram, kBuf + 14), 1);
    EXPECT_EQ(pak(0x100, 256), pak(0x200, 256)) << "primary rewritten with the backup";

    // With both copies damaged the read answers kDamaged and leaves the cache empty.
    put(0x100 + 1, {0x00});
    put(0x200 + 1, {0x00});
    forget_cached_page_table(rdram);
    EXPECT_EQ(call(func_8003A33C, {kHandle, kBuf, 0, 0}).v0_32(), kDamaged);
    EXPECT_EQ(w(kCachePort), 0xFFFFFFFFu) << "a failed read does not fill the cache";
}

// Entry 9 changes the sum by -3 +1 from the blank table's 0x71. Entry 4 lies in bytes 8-9, below
// the summed range 10-255, so its change adds nothing.
TEST_F(PakTest, TableWriteStoresItsChecksumInTheBufferAndBothCopies) {
    ASSERT_EQ(open(), 0u);
    call(func_8003A33C, {kHandle, kBuf, 0, 0});
    vantor::mem_hu(rdram, kBuf + 2 * 9) = 1;
    vantor::mem_hu(rdram, kBuf + 2 * 4) = 0x0505; // a system page: outside the sum
    ASSERT_EQ(call(func_8003A33C, {kHandle, kBuf, 1, 0}).v0_32(), 0u);
    const uint8_t expected = uint8_t(0x71 - 3 + 1);
    EXPECT_EQ(vantor::mem_bu(rdram, kBuf + 1), expected);
    EXPECT_EQ(pak(0x100, 2)[1], expected);
    EXPECT_EQ(pak(0x200, 256), pak(0x100, 256));
}

TEST_F(PakTest, SamePakTestSeesAChangedSerial) {
    ASSERT_EQ(open(), 0u);
    EXPECT_EQ(call(func_8003A284, {kHandle}).v0_32(), 0u);
    // Byte 4 of ID block 1 now differs from the handle's ID copy.
    put(0x20 + 4, {0x06});
    EXPECT_EQ(call(func_8003A284, {kHandle}).v0_32(), kOtherPak);
}

// ID copies live in blocks 1, 3, 4 and 6. Open scans them in that order and rewrites the bad ones,
// and the other good one, with the first good copy, block 4.
TEST_F(PakTest, DamagedIdBlocksAreRepairedFromTheFirstGoodCopy) {
    std::vector<uint8_t> other = kBlankId;
    // Byte 8 changed and the sums in bytes 28-31 recomputed so the block still checks.
    other[8] = 0x11; // a different identity, with fixed sums
    other[28] = 0x76, other[29] = 0x28, other[30] = 0x89, other[31] = 0xCA;
    put(0x20, std::vector<uint8_t>(32, 0x77)); // block 1 bad
    put(0x60, std::vector<uint8_t>(32, 0x77)); // block 3 bad
    put(0x80, other);                          // block 4 good
    ASSERT_EQ(open(), 0u);
    for (uint32_t b : {1u, 3u, 6u}) EXPECT_EQ(block(b), other) << b;
    EXPECT_EQ(vantor::mem_bu(rdram, kHandle + kIdCopy + 8), 0x11);
}

// With all four copies bad, open fails. func_80039910 then writes a fresh ID to every copy but
// does not open the handle.
TEST_F(PakTest, AllIdCopiesBadMarksTheHandleAndARecheckRebuilds) {
    for (uint32_t b : {1u, 3u, 4u, 6u}) put(32 * b, std::vector<uint8_t>(32, 0x77));
    EXPECT_EQ(open(), kNoValidId);
    EXPECT_EQ(w(kHandle + kStatus), kIdDamaged);

    ASSERT_EQ(call(func_80039910, {kHandle}).v0_32(), 0u);
    EXPECT_EQ(w(kHandle + kStatus), 0u) << "bit 2 cleared, and the handle is still not open";
    const auto id = block(1);
    EXPECT_EQ(id[4], 0x12);
    EXPECT_EQ(id[7], 0x78) << "serial from the count register";
    EXPECT_EQ(id[0x1A], 1) << "one bank answers";
    EXPECT_EQ(id[0x19] & 1, 1);
    for (uint32_t b : {3u, 4u, 6u}) EXPECT_EQ(block(b), id);
    EXPECT_EQ(lookup(), kInvalid) << "file operations need a new open";
    EXPECT_EQ(open(), 0u);
}

TEST_F(PakTest, IdBlockWithoutBankCountIsRebuiltAndCounted) {
    std::vector<uint8_t> id = kBlankId;
    // Bank count 7 with flag bit 0 clear. func_80039C24 rewrites the sums in place, so each copy
    // is valid apart from that flag.
    id[0x19] = 0x00, id[0x1A] = 0x07; // flags bit 0 clear: count not valid
    vantor::copy_to_game(rdram, kBuf, id.data(), 32);
    call(func_80039C24, {kBuf, kBuf + 0x1C, kBuf + 0x1E});
    vantor::copy_from_game(id.data(), rdram, kBuf, 32);
    for (uint32_t b : {1u, 3u, 4u, 6u}) put(32 * b, id);
    log.write_blocks.clear();
    ASSERT_EQ(open(), 0u);
    EXPECT_EQ(vantor::mem_bu(rdram, kHandle + kBanks), 1) << "bank 1 reaches bank 0's memory";
    const auto rebuilt = block(1);
    EXPECT_EQ(rebuilt[0x1A], 1);
    EXPECT_EQ(rebuilt[0x19], 1);
    EXPECT_EQ(rebuilt[4], 0x12);
    vantor::copy_to_game(rdram, kBuf, rebuilt.data(), 32);
    call(func_80039C24, {kBuf, kOut, kOut + 2});
    // The stored sums equal a fresh computation, high byte first.
    EXPECT_EQ(vantor::mem_hu(rdram, kOut), (rebuilt[0x1C] << 8) | rebuilt[0x1D]);
    EXPECT_EQ(vantor::mem_hu(rdram, kOut + 2), (rebuilt[0x1E] << 8) | rebuilt[0x1F]);
}

// The hook fakes a pak that silently drops writes to block 0.
TEST_F(PakTest, MemoryTestFailureMakesThePakUnusable) {
    // A pak that drops writes to block 0.
    pak_hooks().write_block = [](uint8_t* rdram, MipsContext* ctx) {
        // Register 6 (a2) carries the block number. Answering 0 in v0 reports success without
        // storing anything.
        if ((game::reg32(ctx, 6) & 0xFFFF) == 0) return game::set_reg32(ctx, 2, 0);
        write_pak_block(rdram, ctx);
    };
    EXPECT_EQ(open(), kUnusable);
}

// After the check only pages 5 and 6 stay used: 123 - 2 = 121 free pages.
TEST_F(PakTest, VolumeCheckDeletesBadEntriesAndFreesUnreachedPages) {
    // 0: good two-page file 5 -> 6; 1: half-filled; 2: no pages (link 1);
    // 3 and 4: chains 7 -> 9 and 8 -> 9 merge; 5: starts inside file 0 (page 6);
    // page 10 is marked used but no file reaches it.
    set_table({{5, 6}, {6, 1}, {7, 9}, {8, 9}, {9, 1}, {10, 1}});
    set_entry(0, kGame, kCompany, 5);
    set_entry(1, kGame, 0, 5);
    set_entry(2, kGame, kCompany, 1);
    set_entry(3, kGame, kCompany, 7);
    set_entry(4, kGame, kCompany, 8);
    set_entry(5, kGame, kCompany, 6);
    ASSERT_EQ(open(), 0u);
    EXPECT_EQ(w(kHandle + kStatus), kOpen | kEntriesDeleted);
    // Directory entry i is block 24 + i. The deleted entries are zeroed in full.
    for (uint32_t i : {1u, 3u, 4u, 5u}) EXPECT_EQ(block(24 + i), std::vector<uint8_t>(32, 0)) << i;
    // Byte 7 of an entry is its link's low byte: entry 0 still starts at page 5 and entry 2 still
    // has no pages.
    EXPECT_EQ(block(24)[7], 5);
    EXPECT_EQ(block(26)[7], 1);
    EXPECT_EQ(table_entry(5), 6u);
    EXPECT_EQ(table_entry(6), 1u);
    for (uint32_t p : {7u, 8u, 9u, 10u}) EXPECT_EQ(table_entry(p), kFreePage) << p;
    EXPECT_EQ(pak(0x100, 256), pak(0x200, 256));
    EXPECT_EQ(free_bytes(), 121u * 256);

    // The second open finds nothing to delete, so only kOpen remains.
    ASSERT_EQ(open(), 0u);
    EXPECT_EQ(w(kHandle + kStatus), kOpen) << "a clean check clears bit 1";
}

// Each file test starts on an opened blank pak.
class PakFiles : public PakTest {
protected:
    void SetUp() override {
        PakTest::SetUp();
        ASSERT_EQ(open(), 0u);
    }
};

TEST_F(PakFiles, CreateTakesWholePages) {
    struct Case {
        int32_t size;
        uint32_t pages;
    };
    uint8_t name = 0x42;
    uint32_t free_before = free_bytes();
    // Sizes round up to whole pages: 1 and 256 bytes take one page, 257 takes two.
    for (const Case c : {Case{1, 1}, Case{256, 1}, Case{257, 2}}) {
        ASSERT_EQ(create(c.size, name), 0u) << c.size;
        EXPECT_EQ(free_bytes(), free_before - 256 * c.pages) << c.size;
        // file_status writes the entry's size, game code, company code and name byte 0x0E to kOut.
        ASSERT_EQ(file_status(int32_t(w(kNumber))), 0u);
        EXPECT_EQ(w(kOut), 256 * c.pages);
        EXPECT_EQ(w(kOut + 4), kGame);
        EXPECT_EQ(vantor::mem_hu(rdram, kOut + 8), kCompany);
        EXPECT_EQ(vantor::mem_bu(rdram, kOut + 0x0E), name);
        free_before = free_bytes();
        name++;
    }
    EXPECT_EQ(w(kNumber), 2u);
    // Files take pages 5, 6, then 7 and 8 in order.
    EXPECT_EQ(table_entry(7), 8u) << "the third file chains pages 7 and 8";
    EXPECT_EQ(table_entry(8), 1u);
    call(func_80039540, {kHandle, kOut, kOut + 4});
    EXPECT_EQ(w(kOut), 16u);
    // func_80039540 answers 16 and 3 after three creates.
    EXPECT_EQ(w(kOut + 4), 3u);
}

TEST_F(PakFiles, CreateRefusals) {
    ASSERT_EQ(create(100), 0u);
    const auto image = pak(0, 0x500);
    EXPECT_EQ(create(100), kExists);
    // The image range 0 to 0x500 covers the first five pages, so a refused duplicate changed no
    // system page.
    EXPECT_EQ(pak(0, 0x500), image) << "a duplicate writes nothing";
    EXPECT_EQ(create(0, 0x50), kInvalid);
    EXPECT_EQ(create(-1, 0x50), kInvalid);
    // After one page is used, 122 pages (31232 bytes) are free, and one byte more needs a 123rd
    // page.
    EXPECT_EQ(create(31488 - 256 + 1, 0x50), kNoRoom);

    for (uint8_t n = 0; n < 15; n++) ASSERT_EQ(create(1, uint8_t(0x60 + n)), 0u) << int(n);
    EXPECT_EQ(create(1, 0x50), kDirectoryFull);
    // 31488 bytes needs 123 pages with 122 free, and that refusal comes ahead of the
    // full-directory answer.
    EXPECT_EQ(create(31488, 0x50), kNoRoom) << "space is checked before the directory";
}

TEST_F(PakFiles, CreateWithoutTheOpenBitAnswersFive) {
    vantor::mem_wu(rdram, kHandle + kStatus) = 0;
    // Set so a stale file number could not make the create go ahead.
    vantor::mem_wu(rdram, kNumber) = 3; // stale values the lookup would not replace
    const auto image = pak(0, 0x500);
    EXPECT_EQ(create(100), kInvalid);
    EXPECT_EQ(pak(0, 0x500), image);
}

TEST_F(PakFiles, ReadAndWriteFollowTheChain) {
    ASSERT_EQ(create(512), 0u);
    const int32_t file = int32_t(w(kNumber));
    EXPECT_EQ(transfer(file, 0, 0, 32), kNeverWritten);
    // The i / 256 term makes the second page differ from the first, so a read from offset 256
    // shows which page it came from.
    for (uint32_t i = 0; i < 512; i++) vantor::mem_bu(rdram, kBuf + i) = uint8_t(i * 7 + i / 256);
    ASSERT_EQ(transfer(file, 1, 0, 512), 0u);
    // Byte 8 of the entry records that the file has been written.
    EXPECT_EQ(block(24 + file)[8], kEntryWritten);
    const int writes = log.writes;
    ASSERT_EQ(transfer(file, 1, 0, 32), 0u);
    EXPECT_EQ(log.writes, writes + 1) << "the entry is written on the first write only";

    log.read_blocks.clear();
    ASSERT_EQ(transfer(file, 0, 256, 64, kBuf + 0x1000), 0u);
    ASSERT_GE(log.read_blocks.size(), 2u);
    const uint32_t second = table_entry(5) & 0xFF;
    // A page is 8 blocks of 32 bytes. Offset 256 and length 64 are the first two blocks of the
    // file's second page.
    EXPECT_EQ(log.read_blocks[log.read_blocks.size() - 2], second * 8);
    EXPECT_EQ(log.read_blocks.back(), second * 8 + 1);
    for (uint32_t i = 0; i < 64; i++) ASSERT_EQ(vantor::mem_bu(rdram, kBuf + 0x1000 + i), uint8_t((256 + i) * 7 + 1));
    EXPECT_EQ(transfer(file, 0, 512, 32), kInvalid) << "past the end";
    // Offsets and lengths must be multiples of 32, and file numbers stay below 16.
    EXPECT_EQ(transfer(file, 0, 16, 32), kInvalid);
    EXPECT_EQ(transfer(file, 0, 0, 48), kInvalid);
    EXPECT_EQ(transfer(16, 0, 0, 32), kInvalid);
}

TEST_F(PakFiles, LookupByCodesAlone) {
    ASSERT_EQ(create(10, 0x50), 0u);
    ASSERT_EQ(create(10, 0x51), 0u);
    EXPECT_EQ(lookup(0x51), 0u);
    EXPECT_EQ(w(kNumber), 1u);
    EXPECT_EQ(lookup(0x77, true), 0u);
    EXPECT_EQ(w(kNumber), 0u);
    EXPECT_EQ(lookup(0x77), kInvalid);
    // A failed lookup leaves kNumber at all ones.
    EXPECT_EQ(w(kNumber), 0xFFFFFFFFu);
}

TEST_F(PakFiles, DeleteFreesTheChainAndClearsTheEntry) {
    // 600 bytes takes three pages, and all three come back on delete.
    ASSERT_EQ(create(600), 0u);
    const uint32_t number = w(kNumber);
    ASSERT_EQ(remove(), 0u);
    EXPECT_EQ(block(24 + number), std::vector<uint8_t>(32, 0));
    EXPECT_EQ(free_bytes(), 31488u);
    EXPECT_EQ(remove(), kInvalid);
}

// Each broken chain must give kDamaged to status, transfer and delete, instead of looping or
// indexing past page 127.
TEST_F(PakFiles, BrokenChainsAnswerThreeWithoutHangingOrOverrunning) {
    struct Case {
        const char* what;
        uint32_t link5;
    };
    for (const Case c : {Case{"cycle", 6}, Case{"page byte 200", 200}, Case{"free page", 3}}) {
        SCOPED_TRACE(c.what);
        // The cycle case makes page 6 point back to page 5.
        set_table({{5, 6}, {6, c.link5 == 6 ? 5u : c.link5}});
        set_entry(0, kGame, kCompany, 5);
        forget_cached_page_table(rdram);
        EXPECT_EQ(file_status(0), kDamaged);
        if (c.link5 != 6) {
            EXPECT_EQ(transfer(0, 0, 512, 32), kDamaged); // a cycle is read round within its size
        }
        EXPECT_EQ(remove(), kDamaged);
    }
}

} // namespace

} // namespace filesystem_test
