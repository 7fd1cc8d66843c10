// ROM reads in pieces, the loader of EDL blocks over the real heap and unpacking, and
// the resource table, with the cartridge's DMA played by a fake over a synthetic ROM.
#include "boot_fakes.h"

#include <game/boot/frame.h>
#include <game/boot/functions.h>
#include <game/boot/heap.h>
#include <game/engine/functions.h>

#include <test_support/edl_builder.h>
#include <test_support/fake_function.h>
#include <test_support/game_memory.h>
#include <test_support/synthetic_rom.h>

#include <gtest/gtest.h>

namespace rom_test {

namespace {

using namespace game::boot;
using boot_test::CallLog;

// ROM addresses are this base plus an offset; the DMA fake masks with 0x0FFFFFFF to turn an
// address back into a ROM offset.
constexpr uint32_t kRomBase = 0xB0000000;

// One recorded DMA request: rom comes from a3, and ram, length and queue come from the stack at
// sp+0x10, +0x14 and +0x18.
struct Request {
    uint32_t rom;
    uint32_t ram;
    uint32_t length;
    uint32_t queue;
    uint32_t block_size; // size word of the heap block the data goes to, at the time of the read
};

class RomTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::boot::register_functions();
        game::engine::register_functions();
        log.fake(kNoopCacheInvalidate);
        log.fake(kReceiveMessage);
        // Records each request, then copies the bytes from the synthetic ROM at once, so the data
        // is in place before the faked queue wait returns.
        log.fake(kPiStartDma, [this](uint8_t* rdram, MipsContext* c) {
            const uint32_t sp = game::sp_of(c);
            const uint32_t ram = MEM_WU(sp + 0x10);
            const Request r{game::reg32(c, mips_reg::a3), ram, MEM_WU(sp + 0x14), MEM_WU(sp + 0x18), MEM_WU(ram - 16)};
            requests.push_back(r);
            rom.copy_to_memory(rdram, r.rom & 0x0FFFFFFF, r.ram, r.length);
        });
        // The game's heap over its range with 8 MiB.
        MEM_WU(kFreeMemoryStart) = kFreeMemoryValue;
        MEM_BU(kHas8MiB) = 1;
        // func_8001E99C resets the heap; later tests call it again to start from an empty heap or
        // to unload every resource.
        call(func_8001E99C);
        MEM_WU(kRomBaseWord) = kRomBase;
    }

    // Lengths of the recorded DMA pieces in request order, for comparison against the expected
    // splits.
    std::vector<uint32_t> lengths() const {
        std::vector<uint32_t> out;
        for (const Request& r : requests) {
            out.push_back(r.length);
        }
        return out;
    }

    // Puts a stored block of `data` at a ROM offset and returns the block's size.
    uint32_t put_block(uint32_t offset, std::span<const uint8_t> data, bool big_endian = true) {
        // The block's size is a 12-byte header plus the stored data, as the odd-size test's 301 =
        // 12 + 289 shows.
        const std::vector<uint8_t> block = test_support::edl::make_block(
            0, big_endian, static_cast<uint32_t>(data.size()), test_support::edl::pack_stored(data));
        rom.put_bytes(offset, block);
        return static_cast<uint32_t>(block.size());
    }

    // Table entries are 16 bytes apart: the ROM offset is at +0, and the resource test reads the
    // loaded data address at +4.
    void put_resource(uint32_t id, uint32_t offset) { MEM_WU(kResourceTable + 16 * id) = offset; }

    uint32_t heap_blocks() { return MEM_WU(game::heap::kBlockCount); }

    test_support::SyntheticRom rom{0x200000};
    std::vector<Request> requests;
    CallLog log;
};

TEST_F(RomTest, ReadsAreSplitIntoPiecesOf0x4000) {
    // The pattern i*7+1 lets the test check data on both sides of a piece boundary.
    for (uint32_t i = 0; i < 0x9000; i++) {
        rom.put_u8(0x10000 + i, static_cast<uint8_t>(i * 7 + 1));
    }
    struct Case {
        uint32_t length;
        std::vector<uint32_t> pieces;
    };
    // 0x4000 stays one piece and 0x4001 splits into 0x4000 and 1. A zero length issues no DMA and
    // no wait, yet still returns 1.
    for (const Case& c : {Case{0x4000, {0x4000}}, Case{0x4001, {0x4000, 1}}, Case{0x8000, {0x4000, 0x4000}},
                          Case{0, {}}, Case{3, {3}}}) {
        requests.clear();
        log.clear();
        EXPECT_EQ(call(func_80002264, {0x80300000, kRomBase + 0x10000, c.length}).v0_32(), 1u);
        EXPECT_EQ(lengths(), c.pieces) << c.length;
        EXPECT_EQ(log.calls_to(kReceiveMessage).size(), c.pieces.size());
        uint32_t at = 0;
        for (const Request& r : requests) {
            EXPECT_EQ(r.rom, kRomBase + 0x10000 + at);
            EXPECT_EQ(r.ram, 0x80300000 + at);
            EXPECT_EQ(r.queue, kRomQueue);
            at += r.length;
        }
    }
    // Offsets on each side of the first piece boundary, plus the last byte of the 0x8000 case.
    for (const uint32_t i : {0u, 0x3FFFu, 0x4000u, 0x7FFFu}) {
        EXPECT_EQ(MEM_BU(0x80300000 + i), static_cast<uint8_t>(i * 7 + 1)) << i;
    }
    const boot_test::Call wait = log.calls_to(kReceiveMessage).at(0);
    EXPECT_EQ(wait.a[0], kRomQueue);
    EXPECT_EQ(wait.a[1], 0u) << "the message is discarded";
    EXPECT_EQ(wait.a[2], 1u);
}

TEST_F(RomTest, BlocksLoadInEitherByteOrderAndTheTemporaryBlockIsFreed) {
    std::vector<uint8_t> data(1000);
    for (size_t i = 0; i < data.size(); i++) {
        data[i] = static_cast<uint8_t>(i ^ 0x5A);
    }
    for (const bool big_endian : {true, false}) {
        SCOPED_TRACE(big_endian);
        // Each byte order starts from an empty heap.
        call(func_8001E99C);
        requests.clear();
        const uint32_t size = put_block(0x20000, data, big_endian);
        call(func_80013BFC, {kRomBase + 0x20000, 0x80250000, 0x1A7});
        // The 32-byte header is read first, then the whole block rounded up to an even length.
        EXPECT_EQ(lengths(), (std::vector<uint32_t>{32, (size + 1) & ~1u}));
        const uint32_t loaded = MEM_WU(0x80250000);
        ASSERT_NE(loaded, 0u);
        EXPECT_EQ(MEM_BU(loaded - 2), 0xA7u) << "the tag's low byte";
        for (size_t i = 0; i < data.size(); i++) {
            ASSERT_EQ(MEM_BU(loaded + static_cast<uint32_t>(i)), data[i]) << i;
        }
        EXPECT_EQ(MEM_WU(kPackedHandle), 0u) << "the packed copy is freed";
        // The second request read into the temporary block, whose header's free flag is 1
        // afterwards.
        EXPECT_EQ(MEM_HU(requests.at(1).ram - 16 + game::heap::kFreeFlag), 1u);
    }
}

TEST_F(RomTest, AnOddPackedSizeReadsOneByteMore) {
    std::vector<uint8_t> data(289, 0x33); // 12 + 289 = 301 bytes
    ASSERT_EQ(put_block(0x30000, data), 301u);
    call(func_80013BFC, {kRomBase + 0x30000, 0x80250000, 130});
    EXPECT_EQ(lengths(), (std::vector<uint32_t>{32, 302}));
    // The heap block is the 302-byte request plus its 16-byte header, rounded up to 16:
    // (302+31)&~15 = 320.
    EXPECT_EQ(requests.at(1).block_size, (302u + 31) & ~15u) << "into a block of 302 bytes";
}

TEST_F(RomTest, AHeaderThatDoesNotParseStopsBeforeAnythingIsAllocated) {
    // Replaces the game's stop with one that throws GameStopped, so a stop ends the call instead
    // of looping.
    const test_support::FakeFunction stop = test_support::fake_endless_stop();
    struct Case {
        const char* name;
        std::vector<uint8_t> header;
    };
    // Both headers fail after the single 32-byte read: no heap block is added and the destination
    // word stays 0.
    for (const Case& c : {Case{"not EDL", {'E', 'D', 'X', 0x80, 0, 0, 0, 40, 0, 0, 0, 40}},
                          Case{"method 5", {'E', 'D', 'L', 0x85, 0, 0, 0, 40, 0, 0, 0, 40}}}) {
        SCOPED_TRACE(c.name);
        requests.clear();
        rom.put_bytes(0x40000, c.header);
        const uint32_t blocks = heap_blocks();
        MEM_WU(0x80250000) = 0;
        EXPECT_THROW(call(func_80013BFC, {kRomBase + 0x40000, 0x80250000, 130}), test_support::GameStopped);
        EXPECT_EQ(lengths(), (std::vector<uint32_t>{32}));
        EXPECT_EQ(heap_blocks(), blocks);
        EXPECT_EQ(MEM_WU(0x80250000), 0u);
    }
}

TEST_F(RomTest, AnUnpackingErrorStops) {
    const test_support::FakeFunction stop = test_support::fake_endless_stop();
    // A stored block that claims more data than it holds.
    std::vector<uint8_t> block = test_support::edl::make_block(0, true, 4000, std::vector<uint8_t>(16, 1));
    rom.put_bytes(0x50000, block);
    // Unpacking finds fewer bytes than the 4000 the header claims and stops the game.
    EXPECT_THROW(call(func_80013BFC, {kRomBase + 0x50000, 0x80250000, 130}), test_support::GameStopped);
}

TEST_F(RomTest, ResourcesLoadOnFirstUseAndFallBackToEntryZero) {
    const std::vector<uint8_t> zero(64, 0xE0), five(64, 0x05), last(64, 0x43);
    put_block(0x60000, zero);
    put_block(0x61000, five);
    put_block(0x62000, last);
    put_resource(0, 0x60000);
    put_resource(5, 0x61000);
    put_resource(443, 0x62000);
    struct Case {
        uint32_t id;
        uint8_t first_byte;
    };
    // Id 0x10005 loads entry 5, so only the low 16 bits select an entry. 444 and 0xFFFF lie past
    // entry 443 and, like entry 7 with offset 0, fall back to entry 0.
    for (const Case c :
         {Case{5, 0x05}, Case{0x10005, 0x05}, Case{444, 0xE0}, Case{0xFFFF, 0xE0}, Case{7, 0xE0}, Case{443, 0x43}}) {
        const uint32_t data = call(func_8001E764, {c.id}).v0_32();
        ASSERT_NE(data, 0u) << c.id;
        EXPECT_EQ(MEM_BU(data), c.first_byte) << c.id;
    }
    EXPECT_EQ(requests.size(), 6u) << "three loads of two reads each; later uses do not read again";
    // The fallback leaves entry 7's loaded-address word empty.
    EXPECT_EQ(MEM_WU(kResourceTable + 16 * 7 + 4), 0u);

    const uint32_t five_data = MEM_WU(kResourceTable + 16 * 5 + 4);
    // The byte two below the data is set to 130 when a resource loads, and the use below restores
    // it.
    EXPECT_EQ(MEM_BU(five_data - 2), 130u);
    MEM_BU(five_data - 2) = 3; // aged
    EXPECT_EQ(call(func_8001E764, {5}).v0_32(), five_data);
    EXPECT_EQ(MEM_BU(five_data - 2), 130u) << "a use renews the lifetime";

    call(func_8001E99C);
    for (const uint32_t id : {0u, 5u}) {
        EXPECT_EQ(MEM_WU(kResourceTable + 16 * id + 4), 0u) << "after a heap reset resource " << id << " is unloaded";
    }
    // After the reset, loading goes back to ROM for the header and the block.
    requests.clear();
    call(func_8001E764, {5});
    EXPECT_EQ(requests.size(), 2u) << "read again";
}

} // namespace

} // namespace rom_test
