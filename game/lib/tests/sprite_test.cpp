/*
 * Exercises the sprite drawing routines by reading what they append to a display list and a vertex
 * buffer in game memory. The fixture points both cursors at scratch areas and sets an identity
 * matrix. It also places a sprite description, a shape position and an object that links the two.
 * Fakes stand in for the animation, image-data and emit routines, so texture loads come from
 * kTexture and calls can be counted. Tests cover the vertex transform, whole and strip texture
 * loads, oversize images, sprite set-up and the image view's call order.
 */
#include <game/lib/functions.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sprite_test {

namespace {

using test_support::FakeFunction;
using test_support::GameMemoryTest;
using namespace mips_reg;

constexpr uint32_t kDisplayList = 0x801D06C0;
constexpr uint32_t kVertexCursor = 0x801335B8;
constexpr uint32_t kMatrices = 0x80132098;
constexpr uint32_t kResources = 0x800A5BF0;
constexpr uint32_t kLoadState = 0x801CFE00;
constexpr uint32_t kLoadedImage = 0x8012C0C0;
constexpr uint32_t kRenderState = 0x801C8AB8;
constexpr uint32_t kList = 0x80270000;
constexpr uint32_t kVertices = 0x80260000;
constexpr uint32_t kTexture = 0x80250000;
constexpr uint32_t kDescription = 0x80240000;
constexpr uint32_t kShape = 0x80240100;
constexpr uint32_t kObject = 0x80240200;
constexpr uint32_t kImageId = 5;

// Gives a float's raw bits, since call() passes floats in integer argument registers.
uint32_t bits(float f) {
    return std::bit_cast<uint32_t>(f);
}

// One vertex as the tests read it: x, y and z at bytes 0, 2 and 4 of a 16-byte record, and s and t
// at bytes 8 and 10.
struct Vertex {
    int16_t x, y, z, s, t;
    bool operator==(const Vertex&) const = default;
};

class SpriteTest : public GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::lib::register_functions();
        MEM_W(kDisplayList) = kList;
        MEM_W(kVertexCursor) = kVertices;
        MEM_W(0x8012F36C) = 1; // matrix index
        MEM_W(0x800A3468) = 1; // matrix bank: the current matrix is the fourth
        set_matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
        MEM_W(kLoadState) = 0;
        MEM_W(kLoadedImage) = 0;
        // Description: scale 1024, width factor 10, height factor 8, colours.
        MEM_B(kDescription) = 0;
        // Description layout: image id at +2, scale at +6, width and height factors at +8 and +9,
        // and six colour bytes from +10.
        MEM_H(kDescription + 2) = kImageId;
        MEM_H(kDescription + 6) = 1024;
        MEM_B(kDescription + 8) = 10;
        MEM_B(kDescription + 9) = 8;
        const uint8_t colours[6] = {1, 2, 3, 4, 5, 6};
        for (uint32_t i = 0; i < 6; i++) MEM_BU(kDescription + 10 + i) = colours[i];
        // Shape coordinates are fixed point with 10 fractional bits, so this places the sprite at
        // (100, -20, 7).
        MEM_W(kShape) = 100 << 10;
        MEM_W(kShape + 4) = -(20 << 10);
        MEM_W(kShape + 8) = 7 << 10;
        MEM_H(kShape + 0x24) = 2;
        MEM_W(kObject) = 0;
        // The object points at its shape through +0x14 and at its description through +0x18.
        MEM_W(kObject + 0x14) = kShape;
        MEM_W(kObject + 0x18) = kDescription;
    }
    void set_matrix(const std::array<float, 16>& m) {
        // The matrix is written 192 bytes past kMatrices, the fourth 64-byte matrix, as 16 floats.
        for (uint32_t i = 0; i < 16; i++) MEM_F32(kMatrices + 64 + 128 + 4 * i) = m[i];
    }
    void set_image(int32_t w, int32_t h) {
        // The resource table uses 16 bytes per image, with the width at +8 and the height at +0xA.
        MEM_H(kResources + 16 * kImageId + 8) = static_cast<int16_t>(w);
        MEM_H(kResources + 16 * kImageId + 0xA) = static_cast<int16_t>(h);
    }
    std::vector<std::array<uint32_t, 2>> commands() {
        std::vector<std::array<uint32_t, 2>> out;
        // Commands are 8 bytes each and are read from kList up to wherever the display-list cursor
        // now points.
        for (uint32_t p = kList; p < MEM_WU(kDisplayList); p += 8) out.push_back({MEM_WU(p), MEM_WU(p + 4)});
        return out;
    }
    std::vector<Vertex> vertices() {
        std::vector<Vertex> out;
        for (uint32_t p = kVertices; p < MEM_WU(kVertexCursor); p += 16) {
            out.push_back({MEM_H(p), MEM_H(p + 2), MEM_H(p + 4), MEM_H(p + 8), MEM_H(p + 10)});
        }
        return out;
    }
    // kind is the third argument. The strip test passes 1, and that case loads no palette.
    void draw_quads(uint32_t kind = 0) { call(func_80024FAC, {kDescription, kShape, kind}); }

    FakeFunction mark{0x80024480};
    // Returns its first argument unchanged.
    FakeFunction animated{0x8001E9E8, [](uint8_t*, MipsContext* c) { c->r[v0] = c->r[a0]; }};
    // Every image's texel data appears to start at kTexture.
    FakeFunction image_data{0x8001E764, [](uint8_t*, MipsContext* c) { c->r[v0] = int32_t(kTexture); }};
    FakeFunction emit{0x800245E0};
};

TEST_F(SpriteTest, VertexTransformPlacesTheNewestVerticesAndKeepsLow16Bits) {
    set_matrix({2, 0.5f, 100, 0, 0, 1, 3, 0, 1, 1, 0.5f, 0, 0, 0, 0, 1});
    const int16_t before[2][3] = {{10, 20, 30}, {30000, 4, -8}};
    for (uint32_t i = 0; i < 2; i++) {
        for (uint32_t j = 0; j < 3; j++) MEM_H(kVertices + 16 * i + 2 * j) = before[i][j];
    }
    MEM_W(kVertexCursor) = kVertices + 32;
    // A count of 0 or -1 has to leave every vertex untouched.
    for (int32_t n : {0, -1}) {
        call(func_80024E8C, {uint32_t(n), bits(1), bits(2), bits(3)});
        for (uint32_t i = 0; i < 2; i++) {
            for (uint32_t j = 0; j < 3; j++) EXPECT_EQ(MEM_H(kVertices + 16 * i + 2 * j), before[i][j]) << n;
        }
    }
    call(func_80024E8C, {1, bits(1.5f), bits(-2.5f), bits(0.25f)}); // only the newest vertex
    EXPECT_EQ(MEM_H(kVertices), 10);
    // x' = 0 + 60000 - 8 + 1.5 = 59993.5 -> low 16 bits; y' = 4 + 15000 - 8 - 2.5 = 14993.5;
    // z' = -4 + 12 + 0.25 = 8.25 (x does not enter).
    EXPECT_EQ(MEM_H(kVertices + 16), int16_t(uint16_t(59993)));
    EXPECT_EQ(MEM_H(kVertices + 18), 14993);
    EXPECT_EQ(MEM_H(kVertices + 20), 8);
    // The transform rewrites vertices in place and does not move the vertex cursor.
    EXPECT_EQ(MEM_WU(kVertexCursor), kVertices + 32);
}

TEST_F(SpriteTest, ImageOf4096TexelsLoadsWholeOnceAndDrawsOneQuad) {
    set_image(64, 64);
    draw_quads();
    // hw = 40, h = 32, c = -32 * 2 >> 10 = -1; placed at the shape's (100, -20, 7).
    const std::vector<Vertex> quad{
        {60, -53, 7, 0, 0}, {140, -53, 7, 4096, 0}, {140, 11, 7, 4096, 4096}, {60, 11, 7, 0, 4096}};
    // A 64-texel edge spans s and t from 0 to 4096, which is 64 units per texel.
    EXPECT_EQ(vertices(), quad);
    const auto list = commands();
    ASSERT_EQ(list.size(), 13u);
    EXPECT_EQ(list[0], (std::array<uint32_t, 2>{0xFD100000, kTexture}));
    EXPECT_EQ(list[4], (std::array<uint32_t, 2>{0xF0000000, 0x0703C000}));
    EXPECT_EQ(list[6], (std::array<uint32_t, 2>{0xFD500000, kTexture + 32}));
    EXPECT_EQ(list[9], (std::array<uint32_t, 2>{0xF3000000, (7u << 24) | (1023u << 12) | 512u}));
    EXPECT_EQ(list[11], (std::array<uint32_t, 2>{0xF5400000 | (4u << 9), 0x00080200}));
    EXPECT_EQ(list[12], (std::array<uint32_t, 2>{0xF2000000, (252u << 12) | 252u}));
    // The load state and the image id are recorded here; a later draw of the same image checks
    // them and skips the load.
    EXPECT_EQ(MEM_W(kLoadState), 9);
    EXPECT_EQ(MEM_WU(kLoadedImage), kImageId);
    EXPECT_EQ(emit.calls(), 1);

    // The same image again: no load, one more quad.
    draw_quads();
    // The second draw finds the recorded image and adds no commands, only another four vertices.
    EXPECT_EQ(commands().size(), 13u);
    EXPECT_EQ(vertices().size(), 8u);
}

TEST_F(SpriteTest, OneTexelMoreDrawsStripsFromTheBottomPlusTheLeftover) {
    set_image(64, 65); // 4160 texels: 2 strips of 2080/64 rows, leftover 0
    MEM_W(kLoadState) = 9;
    MEM_W(kLoadedImage) = kImageId;
    draw_quads(1);
    const auto v = vertices();
    ASSERT_EQ(v.size(), 12u);
    // Strip bottoms run from c - 2h = -65 upward in steps of h = 32 (the shape's y -20 added).
    const int16_t bottoms[3] = {-65, -33, -1};
    const int16_t t_bottom[3] = {0, 32, 0}, t_top[3] = {2080, 2112, 0};
    for (int q = 0; q < 3; q++) {
        EXPECT_EQ(v[4 * q].y, bottoms[q] - 20) << q;
        EXPECT_EQ(v[4 * q + 2].y, bottoms[q] + 32 - 20) << q;
        EXPECT_EQ(v[4 * q].t, t_bottom[q]) << q;
        EXPECT_EQ(v[4 * q + 3].t, t_top[q]) << q;
    }
    const auto list = commands();
    ASSERT_EQ(list.size(), 21u); // three block loads of 7 commands, no palette for intensity-alpha
    // Each strip load starts 32 bytes into the texture. The next strip starts 32 rows of 32 bytes
    // later.
    EXPECT_EQ(list[0], (std::array<uint32_t, 2>{0xFD900000, kTexture + 32}));
    EXPECT_EQ(list[7], (std::array<uint32_t, 2>{0xFD900000, kTexture + 32 + 32 * 32}));
    EXPECT_EQ(list[14], (std::array<uint32_t, 2>{0xFD900000, kTexture + 32 + 65 * 32}));
    EXPECT_EQ(list[6][1], (252u << 12) | (32u << 2));  // 33 rows
    EXPECT_EQ(list[20][1], (252u << 12) | (31u << 2)); // the leftover strip states 32 rows
    // After a strip load both records are reset to -1, so the next draw loads again.
    EXPECT_EQ(MEM_W(kLoadState), -1);
    EXPECT_EQ(MEM_W(kLoadedImage), -1);
    // emit runs once for each quad drawn.
    EXPECT_EQ(emit.calls(), 3);
}

TEST_F(SpriteTest, ImageAtLeast4096TexelsWideDrawsNothing) {
    for (int32_t w : {4096, 5000}) {
        set_image(w, 2);
        draw_quads();
        // Both 4096 and 5000 are rejected before anything is written.
        EXPECT_TRUE(commands().empty()) << w;
        EXPECT_TRUE(vertices().empty()) << w;
    }
}

TEST_F(SpriteTest, SpriteSetUpSetsStateOnceAndSkipsSpritesBelowOneUnit) {
    set_image(16, 16);
    std::vector<std::unique_ptr<FakeFunction>> state;
    // Fakes that count calls stand in for the render-state routines; the first one is checked
    // below.
    for (uint32_t addr : {0x8002389Cu, 0x800238E0u, 0x80023858u, 0x80023924u, 0x80023968u, 0x80023E24u, 0x800239CCu}) {
        state.push_back(std::make_unique<FakeFunction>(addr));
    }
    MEM_W(kRenderState) = 0;
    // With scale 102, the width factor 10 gives 10 × 102 = 1020, and 1020 >> 10 is 0, so the
    // sprite is skipped.
    MEM_H(kDescription + 6) = 102; // 10 x 102 >> 10 = 0
    call(func_80025F18, {kObject, 0x80});
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(state[0]->calls(), 0);

    MEM_H(kDescription + 6) = 1024;
    call(func_80025F18, {kObject, 0x80});
    call(func_80025F18, {kObject, 0x80});
    // The first drawn sprite sets the render state word to 9, and the second call sees that and
    // skips the set-up.
    EXPECT_EQ(MEM_W(kRenderState), 9);
    EXPECT_EQ(state[0]->calls(), 1); // the render state is set once
    const auto list = commands();
    EXPECT_EQ(list[0], (std::array<uint32_t, 2>{0xD9C0F9FB, 0}));
    EXPECT_EQ(list[1], (std::array<uint32_t, 2>{0xD9FFFFFF, 0x00200004}));
    // The low byte 0x80 is the call's second argument, after colours 1, 2 and 3. The 0xFB word
    // carries colours 4, 5 and 6 with 0xFF.
    EXPECT_EQ(list[2], (std::array<uint32_t, 2>{0xFA000000, 0x01020380}));
    EXPECT_EQ(list[3], (std::array<uint32_t, 2>{0xFA000000, 0x01020380}));
    EXPECT_EQ(list[4], (std::array<uint32_t, 2>{0xFB000000, 0x040506FF}));
    EXPECT_EQ(vertices().size(), 8u);
}

TEST_F(SpriteTest, ImageViewDrawsTheImagePrintsBothScalesAndRaisesSmallOnes) {
    std::vector<std::string> calls;
    std::vector<std::unique_ptr<FakeFunction>> fakes;
    const std::pair<uint32_t, const char*> named[] = {
        {0x8002389C, "cycle"}, {0x80023924, "alpha"}, {0x80023E24, "palette"},    {0x800239CC, "combiner"},
        {0x80023968, "mode"},  {0x800238E0, "depth"}, {0x80023858, "perspective"}};
    for (const auto& [addr, name] : named) {
        fakes.push_back(std::make_unique<FakeFunction>(addr, [&calls, name](uint8_t*, MipsContext* c) {
            calls.push_back(std::string(name) + " " + std::to_string(uint32_t(c->r[a0])));
        }));
    }
    // The image routine gets 160 and 120 in f12 and f14, the two floats from 0x80090E24 and
    // 0x80090E28 in a2 and a3, and 18 in the first stack argument slot.
    FakeFunction image(0x800273E8, [&](uint8_t* rd, MipsContext* c) {
        const uint32_t stack = uint32_t(c->r[mips_reg::sp]);
        EXPECT_EQ(c->f[12].fl, 160.0f);
        EXPECT_EQ(c->f[14].fl, 120.0f);
        EXPECT_EQ(uint32_t(c->r[a2]), bits(0.005f));
        EXPECT_EQ(uint32_t(c->r[a3]), bits(2.0f));
        EXPECT_EQ(vantor::mem_wu(rd, stack + 0x10), 18u);
        EXPECT_EQ(vantor::mem_wu(rd, stack + 0x14), 0u);
        EXPECT_EQ(vantor::mem_wu(rd, stack + 0x18), 0u);
        calls.push_back("image");
    });
    uint32_t buffer = 0;
    FakeFunction format(0x80035FF0, [&](uint8_t*, MipsContext* c) {
        buffer = uint32_t(c->r[a0]);
        // The value to format arrives as a double split over a2 (high word) and a3 (low word), so
        // a float argument shows up promoted to double.
        const uint64_t value = (uint64_t(uint32_t(c->r[a2])) << 32) | uint32_t(c->r[a3]);
        calls.push_back("format " + std::to_string(uint32_t(c->r[a1])) + " " +
                        std::to_string(std::bit_cast<double>(value)));
    });
    FakeFunction text(0x8001FD30, [&](uint8_t*, MipsContext* c) {
        // Each text call must draw from the buffer that the preceding format call filled.
        EXPECT_EQ(uint32_t(c->r[a2]), buffer);
        calls.push_back("text " + std::to_string(uint32_t(c->r[a0])) + " " + std::to_string(uint32_t(c->r[a1])));
    });
    MEM_F32(0x80090E24) = 0.005f;
    MEM_F32(0x80090E28) = 2.0f;
    vantor::mem_write_f64(rdram, 0x800A8678, 0.01);
    call(func_80026D9C);
    const std::vector<std::string> expected{"cycle 0",
                                            "alpha 1",
                                            "palette 32768",
                                            "combiner 0",
                                            "mode 4211144",
                                            "depth 4",
                                            "perspective 0",
                                            "image",
                                            "format " + std::to_string(0x800A8660) + " " +
                                                std::to_string(double(0.005f)),
                                            "text 20 20",
                                            "format " + std::to_string(0x800A866C) + " 2.000000",
                                            "text 20 28"};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(commands().size(), 2u); // the geometry mode
    // 0.005 is raised to the 0.01 held as a double at 0x800A8678, while 2.0 is left as it was.
    EXPECT_EQ(MEM_F32(0x80090E24), 0.01f);
    EXPECT_EQ(MEM_F32(0x80090E28), 2.0f);
}

} // namespace

} // namespace sprite_test
