// Models: loading from the cartridge (head, packed or raw rest, sizes, residency), model
// points and their world positions, and the model draw end to end over the real loader,
// pose and interpreter.
#include "model_fixture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace model_test {

namespace {

using game::model::kStaging;
using Bytes = std::vector<uint8_t>;

uint32_t even(uint32_t v) {
    return (v + 1) & ~1u;
}

Bytes resident_bytes(uint8_t* rdram, uint32_t at, size_t size) {
    Bytes out(size);
    for (size_t i = 0; i < size; i++) out[i] = MEM_BU(at + static_cast<uint32_t>(i));
    return out;
}

class Models : public ModelTest {
protected:
    // Plants the instance's fixed-point matrix of frame buffer 1 and makes its placement
    // key current, so that the drawing matrix is not rebuilt.
    void plant(const std::array<float, 16>& m) {
        MEM_WU(game::render::kFrameSlot) = 1;
        MEM_WU(kInstance + 0x90) = 1; // all placement terms 0, plus the frame buffer index
        const uint32_t at = kInstance + 0x10 + 64;
        for (uint32_t i = 0; i < 16; i++) {
            const uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(m[i] * 65536.0));
            MEM_HU(at + 2 * i) = static_cast<uint16_t>(v >> 16);
            MEM_HU(at + 32 + 2 * i) = static_cast<uint16_t>(v);
        }
    }
};

// A model whose rest is `rest_bytes` long once unpacked: one stream fills it.
mb::ModelSpec sized_model(uint32_t head, uint32_t rest_bytes) {
    mb::ModelSpec spec;
    spec.rom_offset = 0x1000;
    spec.head_size = head;
    const uint32_t pad = ((head + 7) & ~7u) - head;
    Bytes stream(rest_bytes - pad);
    for (size_t i = 0; i < stream.size(); i++) stream[i] = static_cast<uint8_t>(i * 13 + 5);
    spec.streams = {stream};
    return spec;
}

TEST_F(Models, LoadReadsTheHeadFirstThenUnpacksTheRestBehindIt) {
    const mb::BuiltModel m = put(sized_model(0x4D5, 0x1000));
    ASSERT_EQ(m.unpacked_size, 0x1000u);
    call(func_8001A5B4, {kModel});
    const uint32_t copy = resident();
    ASSERT_NE(copy, 0u);
    const uint32_t temp = reads.at(1).ram;
    const uint32_t base = mb::kRomBase + 0x1000;
    EXPECT_EQ(reads, (std::vector<mb::CartridgeRead>{{copy, base, 0x4D6}, {temp, base + 0x4D5, even(m.packed_size)}}));
    EXPECT_EQ(allocations, (std::vector<HeapCall>{{kModel + 4, 0x14D6, 199},
                                                  {game::model::kTemporaryHandle, even(m.packed_size), 200}}));
    // The head's read spills one byte into the unpacked part, which must win.
    EXPECT_EQ(resident_bytes(rdram, copy, m.resident.size()), m.resident);
    EXPECT_EQ(MEM_WU(game::model::kTemporaryHandle), 0u) << "the temporary block is freed";
    EXPECT_TRUE(copies.empty()) << "nothing copied raw";

    // Resident: only the tag is renewed.
    reads.clear();
    allocations.clear();
    MEM_BU(copy - 2) = 50;
    call(func_8001A5B4, {kModel});
    EXPECT_TRUE(reads.empty());
    EXPECT_TRUE(allocations.empty());
    EXPECT_EQ(retags, (std::vector<HeapCall>{{kModel + 4, 0, 199}}));
    EXPECT_EQ(MEM_BU(copy - 2), 199u);
}

TEST_F(Models, ARawRestIsCopiedAndTheCopyStaysInsideTheBlock) {
    mb::ModelSpec spec = sized_model(0x40, 0x101);
    spec.rest = mb::Packing::Raw;
    const mb::BuiltModel m = put(spec);
    call(func_8001A5B4, {kModel});
    EXPECT_EQ(resident_bytes(rdram, resident(), m.resident.size()), m.resident);
    EXPECT_EQ(copies, (std::vector<uint32_t>{0x101}));

    // A record that names a smaller unpacked size than the raw part: the copy is bounded
    // by the resident block (head 0x40 + 0x20 bytes).
    copies.clear();
    m.write_record(rdram, kModel);
    MEM_WU(kModel + 8) = 0x20;
    call(func_8001A5B4, {kModel});
    EXPECT_EQ(copies, (std::vector<uint32_t>{0x20}));
}

TEST_F(Models, AMarkedBlockThatFailsToUnpackIsLoggedAndTakenRaw) {
    const mb::BuiltModel m = put(sized_model(0x40, 0x40));
    rom.put_u8(mb::kRomBase + 0x1000 + 0x40 + 3, 0x05); // method 5 does not exist
    testing::internal::CaptureStderr();
    call(func_8001A5B4, {kModel});
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("model at cartridge 0x00AE5AE0"), std::string::npos) << log;
    EXPECT_NE(log.find("(-4)"), std::string::npos) << log;
    EXPECT_EQ(copies, (std::vector<uint32_t>{std::min(m.packed_size, 0x40u)}));
    EXPECT_EQ(MEM_BU(resident() + 0x40), 'E') << "the packed bytes as they are";
}

TEST_F(Models, PointWithoutModelInstanceIsTheShapePositionInWholeUnits) {
    MEM_WU(kObject + 0x2C) = 0;
    MEM_W(kShape) = 5000;
    MEM_W(kShape + 4) = -1;
    MEM_W(kShape + 8) = -2048;
    EXPECT_EQ(call(func_80012360, {kObject, 3, 0x80A05000}).v0_s32(), -1);
    EXPECT_EQ(MEM_W(0x80A05000), 4);
    EXPECT_EQ(MEM_W(0x80A05004), -1);
    EXPECT_EQ(MEM_W(0x80A05008), -2);
}

// The world position of (x, y, z) through m, as the row-vector product in doubles.
std::array<int32_t, 3> world(const std::array<float, 16>& m, double x, double y, double z) {
    std::array<double, 4> r{};
    for (int c = 0; c < 4; c++) r[c] = x * m[c] + y * m[4 + c] + z * m[8 + c] + m[12 + c];
    return {static_cast<int32_t>(r[0] / r[3] * 2), static_cast<int32_t>(r[1] / r[3] * 2),
            static_cast<int32_t>(r[2] / r[3] * 2)};
}

constexpr std::array<float, 16> kPlanted = {0.5f, 0.25f, 0.0f,  0.0f,   -0.25f, 0.5f,    0.0f, 0.0f,
                                            0.0f, 0.0f,  0.75f, 0.125f, 10.5f,  -20.25f, 3.0f, 2.0f};

TEST_F(Models, PointsTakeTheFirstMatchingCodeThroughThePlacementMatrix) {
    mb::ModelSpec spec;
    spec.frames = {{{1, 2, 3}, {100, -40, 16}, {-200, 77, 0}}};
    spec.points = {{2, 7}, {1, 7}, {0, 9}};
    put(spec);
    plant(kPlanted);
    const uint32_t out = 0x80A05000;
    struct Case {
        uint32_t code;
        int32_t result;
        std::array<int16_t, 3> vertex;
    };
    for (const Case& c : {Case{7, 7, {-200, 77, 0}}, Case{9, 9, {1, 2, 3}}}) {
        EXPECT_EQ(call(func_80012360, {kObject, c.code, out}).v0_s32(), c.result);
        const auto expected = world(kPlanted, c.vertex[0], c.vertex[1], c.vertex[2]);
        EXPECT_EQ((std::array<int32_t, 3>{MEM_W(out), MEM_W(out + 4), MEM_W(out + 8)}), expected) << c.code;
        EXPECT_EQ(staged(0), (std::vector<int16_t>{c.vertex[0], c.vertex[1], c.vertex[2]})) << "one vertex posed";
    }
    // The factor 2 and the truncation toward zero, by hand: (100, -40, 16) gives
    // (70.5, -15.25, 15) over W = 4.
    call(func_800121D0, {out, kObject, 100u << 16 | 0xFFD8u, 16u << 16 | 0x1234u});
    EXPECT_EQ((std::array<int32_t, 3>{MEM_W(out), MEM_W(out + 4), MEM_W(out + 8)}),
              (std::array<int32_t, 3>{35, -7, 7}));

    // A code the model lacks, and a model without points: -1, destination untouched.
    MEM_W(out) = 0x5555;
    EXPECT_EQ(call(func_80012360, {kObject, 8, out}).v0_s32(), -1);
    MEM_BU(resident() + 0x17) = 0;
    EXPECT_EQ(call(func_80012360, {kObject, 7, out}).v0_s32(), -1);
    EXPECT_EQ(MEM_W(out), 0x5555);
}

TEST_F(Models, WorldPositionWithWZeroWritesNothing) {
    put(mb::ModelSpec{.frames = {{{0, 0, 0}}}});
    std::array<float, 16> m = kPlanted;
    m[11] = 0.0f;
    m[15] = 0.0f;
    plant(m);
    MEM_W(0x80A05000) = 0x5555;
    call(func_800121D0, {0x80A05000, kObject, 100u << 16, 16u << 16});
    EXPECT_EQ(MEM_W(0x80A05000), 0x5555);
}

// ---- The model draw over the real model functions --------------------------------------

using test_support::Command;

TEST_F(Models, DrawOfATwoFrameModelAtHalfBlend) {
    mb::Texture texture;
    for (int i = 0; i < 64; i++) texture.data.push_back(static_cast<uint8_t>(i));
    mb::ModelSpec spec;
    spec.textures = {texture};
    spec.streams = {{7}, {2, 0, 4,    0,    0, 0, 3,    0, 0x10, 0xF0, 0xFF, 0, 0,  1,    0,    0,  0, 0xFF,
                          0, 2, 0x7F, 0x80, 0, 0, 0xFF, 6, 1,    0,    1,    2, 13, 0x7F, 0xFF, 14, 7}};
    spec.frames = {{{0, 0, 0}, {100, -50, 20}, {-8, 6, 1000}}, {{-3, 10, 4}, {300, 50, -20}, {8, -6, 1000}}};
    const mb::BuiltModel m = put(spec);
    MEM_BU(kInstance + 0x9F) = 1;
    MEM_WU(kObject + 0x10) = kAnim;
    MEM_H(kAnim + 8) = 0;
    MEM_H(kAnim + 10) = 1;
    MEM_W(kAnim + 12) = 512;
    MEM_WU(game::render::kStreamAddress) = kVertices;
    for (uint32_t i = 0; i < 48; i++) MEM_BU(kVertices + i) = 0xAB;
    // The render state that flags 8 choose for this texture is already current.
    MEM_WU(game::render::kCacheRenderMode1) = 0x0C084000;
    MEM_WU(game::render::kCacheRenderMode2) = 0x03024000;
    MEM_WU(game::render::kCacheCombiner) = 10;

    call(func_8001C0FC, {kObject, 8});

    const uint32_t header = resident();
    const uint32_t palette = header + m.texture_data;
    EXPECT_EQ(MEM_WU(0x8012AAF4), palette);
    EXPECT_EQ(MEM_WU(0x801321B8), header + m.texture_table);
    const std::vector<Command> golden = {
        {0xFD100000, palette},
        {0xE8000000, 0},
        {0xF5000100, 0x07000000},
        {0xE6000000, 0},
        {0xF0000000, 0x0703C000},
        {0xE7000000, 0},
        {0xFD500000, palette + 32},
        {0xF5500000, 0x0708C230},
        {0xE6000000, 0},
        {0xF3000000, 0x0700F800},
        {0xE7000000, 0},
        {0xF5400200, 0x0008C230},
        {0xF2000000, 0x0001C01C},
        {0x01003006, kVertices},
        {0x05000204, 0},
        {0xFA000000, 0xF8F8F800},
        {0xD9FFFFFF, 0x00060000},
        {0xD7000002, 0x0FC00FC0},
        {0xD9F9FFFF, 0},
        {0xD7000002, 0x80008000},
    };
    EXPECT_EQ(test_support::read_display_list(rdram, kList, MEM_WU(game::render::kListCursor)), golden);
    const Bytes vertices = {
        0xFF, 0xFE, 0x00, 0x05, 0x00, 0x02, 0xAB, 0xAB, 0x04, 0x00, 0xFC, 0x00, 0xFF, 0x00, 0x00, 0xFF, //
        0x00, 0xC8, 0x00, 0x00, 0x00, 0x00, 0xAB, 0xAB, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0xFF, //
        0x00, 0x00, 0x00, 0x00, 0x03, 0xE8, 0xAB, 0xAB, 0x1F, 0xC0, 0xE0, 0x00, 0x00, 0x00, 0xFF, 0xFF,
    };
    EXPECT_EQ(resident_bytes(rdram, kVertices, 48), vertices);
    EXPECT_EQ(MEM_WU(game::render::kVertexCursor), kVertices + 48);
    EXPECT_EQ(MEM_WU(game::model::kTextureSource), 1u);
}

TEST_F(Models, AModelWithoutAnimationKeepsItsVerticesAcrossDraws) {
    mb::ModelSpec spec;
    spec.streams = {{0, 0, 2, 0, 0, 0, 1, 2, 3, 1, 0, 0, 4, 5, 6, 6, 1, 0, 1, 1, 7}};
    spec.frames = {{{10, 20, 30}, {-1, -2, -3}}};
    put(spec);
    call(func_8001C0FC, {kObject, 0});
    const uint32_t table = MEM_WU(resident() + 0x28);
    ASSERT_NE(table, 0u);
    const uint32_t block = MEM_WU(table);
    ASSERT_NE(block, 0u);
    auto allocated = [&](const HeapCall& c) {
        return std::find(allocations.begin(), allocations.end(), c) != allocations.end();
    };
    EXPECT_TRUE(allocated({resident() + 0x28, 24, 180}));
    EXPECT_TRUE(allocated({table, 32, 179}));
    EXPECT_EQ(resident_bytes(rdram, block, 6), (Bytes{0, 10, 0, 20, 0, 30}));
    EXPECT_EQ(resident_bytes(rdram, block + 16, 6), (Bytes{0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFD}));
    EXPECT_EQ(MEM_WU(game::render::kVertexCursor), kVertices) << "restored";

    // The second draw passes flag 0x10: the kept block is loaded again, nothing is
    // written into it, nothing is read from the cartridge.
    for (uint32_t i = 0; i < 32; i++) MEM_BU(block + i) = 0xEE;
    reads.clear();
    const uint32_t from = MEM_WU(game::render::kListCursor);
    call(func_8001C0FC, {kObject, 0});
    EXPECT_TRUE(reads.empty());
    EXPECT_EQ(test_support::read_display_list(rdram, from, MEM_WU(game::render::kListCursor)),
              (std::vector<Command>{{0x01002004, block}, {0x05000202, 0}}));
    EXPECT_EQ(resident_bytes(rdram, block, 32), Bytes(32, 0xEE));
    EXPECT_EQ(MEM_WU(game::render::kVertexCursor), kVertices);
}

} // namespace

} // namespace model_test
