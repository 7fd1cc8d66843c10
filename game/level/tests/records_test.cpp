// Placement records: sizes, decoding, encoding back, and the entry that decides about the
// position.
#include <game/kit.h>
#include <game/level/functions.h>
#include <game/level/placement.h>
#include <game/level/testing/placements.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <array>

namespace records_test {

namespace {

using namespace game;
using namespace game::place;
using game::level::testing::Placement;
using game::level::testing::PlacementBuilder;

// Fixed addresses in game memory for the record, its decoded parameters and the entry.
constexpr uint32_t kRecord = 0x80300000, kParams = 0x80310000, kEntry = 0x80320000;

// A placement whose every field has a value of its own.
Placement distinct(uint16_t flags) {
    // Every field differs from its fallback of 0 or -1, so a field left undecoded or read from the
    // wrong slot shows up.
    Placement p;
    p.flags = flags;
    p.x = 101, p.z = -102, p.y = 103, p.type_index = 4;
    p.options = 0x0A0A;
    p.links[0] = 10, p.links[1] = 11, p.links[2] = 12, p.links[3] = 13;
    p.a = 20, p.b = -21, p.c = 22, p.d = 23;
    p.counter = 30, p.respawn = 31, p.dormancy = 32, p.respawn_dormancy = 33;
    p.r0 = 40, p.r1 = 41, p.r2 = 42, p.model = 50;
    return p;
}

class RecordTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::level::register_functions();
    }
    // Writes the builder's packed halfwords one after another, starting at kRecord.
    void put(const Placement& p) {
        uint32_t at = kRecord;
        for (const uint16_t h : PlacementBuilder::pack(p)) {
            MEM_HU(at) = h;
            at += 2;
        }
    }
    int16_t field(uint32_t offset) { return MEM_H(kParams + offset); }
    std::vector<std::array<float, 3>> regions;
    // Stands in for the function at 0x800153E4. It records f12, f14 and a2 (read as float bits)
    // and returns 9 in v0.
    test_support::FakeFunction region{0x800153E4, [this](uint8_t*, MipsContext* c) {
                                          regions.push_back({freg(c, 12), freg(c, 14), bits_to_float(reg32(c, 6))});
                                          set_reg32(c, mips_reg::v0, 9);
                                      }};
};

TEST_F(RecordTest, SizeAndDecodingFollowTheFlags) {
    std::vector<uint16_t> cases = {0x0000, 0xFFFF};
    for (int b = 0; b < 16; b++) {
        cases.push_back(static_cast<uint16_t>(1u << b));
    }
    for (const uint16_t flags : cases) {
        SCOPED_TRACE(flags);
        const Placement p = distinct(flags);
        put(p);
        // Size rule: 4 bytes, plus 6 for bit 0 (x, z, y), plus 6 for bit 10 (r0, r1, r2), plus 2
        // for each other set bit. For example, 0xFFFF gives 4 + 6 + 6 + 14 x 2 = 44.
        uint32_t expected = 4 + ((flags & 1) ? 6 : 0) + ((flags & 0x0400) ? 6 : 0);
        for (int b = 1; b < 16; b++) {
            if (b != 10 && (flags & (1u << b))) {
                expected += 2;
            }
        }
        // func_8007C300 returns the record's size in bytes, and the builder's pack must agree with
        // it.
        EXPECT_EQ(call(func_8007C300, {kRecord}).v0_32(), expected);
        EXPECT_EQ(2 * PlacementBuilder::pack(p).size(), expected);
        // Filling the parameters with 0x7777 first shows that absent fields are written with their
        // fallback: -1 for links and the model, 0 for the rest.
        for (uint32_t i = 0; i < params::kSize; i += 2) {
            MEM_HU(kParams + i) = 0x7777;
        }
        call(func_8007C3D0, {kRecord, kParams});
        auto expect = [&](uint32_t offset, uint16_t bit, int16_t value, int16_t fallback) {
            EXPECT_EQ(field(offset), (flags & bit) ? value : fallback) << "offset 0x" << std::hex << offset;
        };
        EXPECT_EQ(MEM_HU(kParams + params::kFlags), flags);
        // The type index is decoded whatever the flags are.
        EXPECT_EQ(field(params::kTypeIndex), 4);
        expect(params::kX, 0x0001, 101, 0);
        expect(params::kZ, 0x0001, -102, 0);
        expect(params::kY, 0x0001, 103, 0);
        expect(params::kOptions, 0x0002, 0x0A0A, 0);
        expect(params::kLink0, 0x0004, 10, -1);
        expect(params::kLink1, 0x0008, 11, -1);
        expect(params::kLink2, 0x0010, 12, -1);
        expect(params::kLink3, 0x0020, 13, -1);
        expect(params::kParamA, 0x0040, 20, 0);
        expect(params::kParamB, 0x0080, -21, 0);
        expect(params::kParamC, 0x0100, 22, 0);
        expect(params::kParamD, 0x0200, 23, 0);
        expect(params::kR0, 0x0400, 40, 0);
        expect(params::kR1, 0x0400, 41, 0);
        expect(params::kR2, 0x0400, 42, 0);
        expect(params::kCounter, 0x0800, 30, 0);
        expect(params::kRespawn, 0x1000, 31, 0);
        expect(params::kDormancy, 0x2000, 32, 0);
        expect(params::kRespawnDormancy, 0x4000, 33, 0);
        expect(params::kModel, 0x8000, 50, -1);
    }
}

TEST_F(RecordTest, EncodingWritesBackWhatDecodingRead) {
    for (const uint16_t flags : {uint16_t(0xFFFF), uint16_t(0x0401), uint16_t(0x1002), uint16_t(0x8000)}) {
        put(distinct(flags));
        const std::vector<uint16_t> packed = PlacementBuilder::pack(distinct(flags));
        // Decoding fills the parameters. The record is then zeroed except for its flags halfword,
        // so func_8007C5E4 must rebuild every halfword from the parameters.
        call(func_8007C3D0, {kRecord, kParams});
        for (uint32_t i = 0; i < 2 * packed.size(); i += 2) {
            MEM_HU(kRecord + i) = 0;
        }
        MEM_HU(kRecord) = flags; // the layout comes from the record's own flags
        call(func_8007C5E4, {kRecord, kParams, kEntry});
        for (uint32_t i = 0; i < packed.size(); i++) {
            EXPECT_EQ(MEM_HU(kRecord + 2 * i), packed[i]) << "flags " << flags << " halfword " << i;
        }
    }
}

TEST_F(RecordTest, TheDecidingEntryKeepsOrRewritesThePosition) {
    put(distinct(0x0003));
    call(func_8007C3D0, {kRecord, kParams});
    MEM_H(kParams + params::kX) = -5;
    MEM_H(kParams + params::kZ) = 6;
    MEM_H(kParams + params::kY) = 7;
    MEM_H(kParams + params::kOptions) = 0x0200;
    // A fixed entry leaves the record's position alone, writes the other fields and never calls
    // the region function.
    MEM_HU(kEntry + entry::kState) = state::kFixed;
    MEM_BU(kEntry + entry::kRegion) = 3;
    call(func_8007C5E4, {kRecord, kParams, kEntry});
    EXPECT_EQ(MEM_H(kRecord + 2), 101) << "a fixed entry keeps the position";
    EXPECT_EQ(MEM_H(kRecord + 10), 0x0200) << "the other fields are written";
    EXPECT_EQ(MEM_BU(kEntry + entry::kRegion), 3u);
    EXPECT_TRUE(regions.empty());

    // With only the created state, the position is written. The region byte is refreshed from the
    // function's result 9, and the function received x -5, y 7 and z 6.
    MEM_HU(kEntry + entry::kState) = state::kCreated;
    call(func_8007C5E4, {kRecord, kParams, kEntry});
    EXPECT_EQ(MEM_H(kRecord + 2), -5);
    EXPECT_EQ(MEM_H(kRecord + 4), 6);
    EXPECT_EQ(MEM_H(kRecord + 6), 7);
    EXPECT_EQ(MEM_BU(kEntry + entry::kRegion), 9u);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0], (std::array<float, 3>{-5.0f, 7.0f, 6.0f})) << "f12 = x, f14 = y, a2 = height";
}

} // namespace

} // namespace records_test
