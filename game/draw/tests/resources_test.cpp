// The image resource table: frames of animated images, texture masks of image sizes, the
// choice of drawing path, and whole files read from the cartridge into the game heap.
#include "draw_fixture.h"

#include <test_support/fake_function.h>

namespace resources_test {

namespace {

using namespace game::draw;
using draw_test::Call;

constexpr uint32_t kCartridgeRead = 0x80002264, kAllocate = 0x8006BF64;

class Resources : public draw_test::DrawTest {
protected:
    void entry(uint32_t id, uint32_t offset, uint16_t width = 0, uint16_t height = 0, uint8_t large = 0) {
        w(kResources + 16 * id + resource::kOffset) = offset;
        vantor::mem_hu(rdram, kResources + 16 * id + resource::kWidth) = width;
        vantor::mem_hu(rdram, kResources + 16 * id + resource::kHeight) = height;
        b(kResources + 16 * id + resource::kLarge) = large;
    }
    uint32_t frame(uint32_t id, uint32_t phase, uint32_t counter) {
        w(kFrameCounter) = counter;
        return call(func_8001E9E8, {id, phase}).v0_32();
    }
};

TEST_F(Resources, AnimatedIdStepsEveryFourCountsAndWraps) {
    entry(38, 0x100);
    std::vector<uint32_t> seen;
    for (uint32_t counter = 0; counter <= 32; counter++) seen.push_back(frame(38, 0, counter));
    std::vector<uint32_t> expected;
    for (uint32_t counter = 0; counter < 32; counter++) expected.push_back(38 + counter / 4);
    expected.push_back(38);
    EXPECT_EQ(seen, expected);
}

TEST_F(Resources, AnimatedIdRules) {
    for (uint32_t id : {38u, 46u, 68u, 95u, 10u, 443u}) entry(id, 0x100);
    w(kResources + 16 * 444) = 0x100; // what lies after the table is never read as an entry
    struct Case {
        uint32_t id, phase, counter, expected;
    };
    for (const Case c : {
             Case{68, 0, 11, 73},          // (11 >> 1) rem 6 = 5
             Case{68, 0, 12, 68},          // 6 rem 6 = 0
             Case{68, 0x1FF, 0, 69},       // phase 0xFF: 127 rem 6 = 1 (0x1FF would give 3)
             Case{46, 0, 63, 61},          // 15 rem 16
             Case{95, 0, 13, 98},          // 3 rem 4
             Case{68, 0, 0xFFFFFFF9u, 64}, // counter -7: (-4) rem 6 = -4
             Case{38, 0, 0xFFFFFFFBu, 36}, // counter -5: (-2) rem 8 = -2
             Case{46, 0, 0xFFFFFFF0u, 42}, // counter -16: (-4) rem 16 = -4
             Case{10, 0, 99, 10},          // not animated
             Case{0x1000A, 0, 99, 10},     // the id's low 16 bits
             Case{443, 0, 5, 443},         // the last entry
             Case{444, 0, 5, 0},           // beyond the table
             Case{12, 0, 5, 0},            // empty entry
         }) {
        EXPECT_EQ(frame(c.id, c.phase, c.counter), c.expected) << c.id << " " << c.phase << " " << c.counter;
    }
}

TEST_F(Resources, DimensionCodes) {
    struct Case {
        uint16_t side;
        uint32_t code;
    };
    for (const Case c :
         {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{32, 5}, Case{48, 0}, Case{256, 8}, Case{512, 0}, Case{0xFFFF, 0}}) {
        entry(7, 0x100, c.side, 16);
        EXPECT_EQ(call(func_8001E81C, {7}).v0_32(), c.code) << c.side;
        entry(7, 0x100, 16, c.side);
        EXPECT_EQ(call(func_8001E8DC, {0x10007}).v0_32(), c.code) << c.side;
    }
}

TEST_F(Resources, DrawingPathByTheLargeByte) {
    record(0x8001EB90);
    record(0x8000C83C);
    entry(5, 0x100, 8, 8, 0);
    entry(6, 0x100, 8, 8, 1);
    call(func_8000CC68, {10, 20, 0x10005});
    call(func_8000CC68, {30, 40, 6});
    EXPECT_EQ(calls, (std::vector<Call>{{0x8001EB90, 10, 20}, {0x8000C83C, 30, 40}}));
    EXPECT_EQ(game::reg32(&ctx, 6), 6u); // the large path gets the id as it came
}

class FileLoader : public draw_test::DrawTest {
protected:
    struct Read {
        uint32_t ram, rom, length;
        bool operator==(const Read&) const = default;
    };

    void SetUp() override {
        DrawTest::SetUp();
        w(kFileArea) = 0x00100000;
        w(kFileOffsets + 4 * 3) = 0x2000;
        fakes.push_back(std::make_unique<test_support::FakeFunction>(kCartridgeRead, [this](uint8_t*, MipsContext* c) {
            reads.push_back({game::reg32(c, 4), game::reg32(c, 5), game::reg32(c, 6)});
            if (reads.size() == 1) w(game::reg32(c, 4) + 12) = 30; // the header's size word
        }));
        record(kAllocate, [this](uint8_t*, MipsContext* c) { game::set_reg32(c, 2, block); });
    }
    std::vector<Read> reads;
    uint32_t block = 0x80500000;
};

TEST_F(FileLoader, ReadsTheWholeFileRoundedToWords) {
    EXPECT_EQ(call(func_800217A0, {3}).v0_32(), block);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].rom, 0x00102000u);
    EXPECT_EQ(reads[0].length, 28u);
    EXPECT_LT(reads[0].ram, test_support::kTestStackTop); // the header lies in the caller's frame
    EXPECT_EQ(reads[1], (Read{block, 0x00102000, 32}));
    EXPECT_EQ(calls_to(kAllocate), (std::vector<Call>{{kAllocate, 30, 0}}));
}

TEST_F(FileLoader, NoRoomInTheHeapStopsTheGame) {
    block = 0;
    auto stop = test_support::fake_endless_stop();
    testing::internal::CaptureStderr();
    EXPECT_THROW(call(func_800217A0, {3}), test_support::GameStopped);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("file 3 of 30 bytes"), std::string::npos) << log;
    EXPECT_EQ(reads.size(), 1u); // nothing read to address 0
    EXPECT_EQ(game::take_endless_stop_caller(), 0x800217A0u);
}

} // namespace

} // namespace resources_test
