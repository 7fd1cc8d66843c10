// Model command streams: vertex lists, triangles, material switches, environment mapping,
// draw flags, invalid commands, the model texture loads and the variant lookup.
#include <game/draw/functions.h>
#include <game/draw/model.h>
#include <game/render/functions.h>

#include <test_support/display_list_reader.h>
#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace model_stream_test {

namespace {

using test_support::Command;
using Bytes = std::vector<uint8_t>;
using Commands = std::vector<Command>;
namespace model = game::model;

// Test areas for the stream bytes, the position table (6 bytes per index), the 20-byte texture
// entries and the texture data. kInstance stands for the model instance record.
constexpr uint32_t kStream = 0x80A10000, kPositions = 0x80A20000, kTable = 0x80A30000, kData = 0x80A40000;
constexpr uint32_t kInstance = 0x80A50000;
// The display list, the vertex buffer and the address loads point at. run reads back what is
// written between the list cursor before and after a call.
constexpr uint32_t kList = 0x80B00000, kVertices = 0x80B80000, kLoads = 0x80C00000;
// The render-mode and combiner setters, which SetUp fakes to log their arguments.
constexpr uint32_t kRenderMode = 0x80023968, kCombiner = 0x800239CC;

// One logged setter call. a1 is kept only for the render mode; the combiner logs zero there.
struct Setter {
    uint32_t addr, a0, a1;
    bool operator==(const Setter&) const = default;
};

// A texture entry as texture() stores it: w at +0, h at +2, data offset at +4, flags at +8, frames
// at +10 and scroll at +16. The key at +18 is written separately.
struct Texture {
    int16_t w = 8;
    uint16_t h = 8;
    uint16_t flags = 0;
    int16_t frames = 0;
    int16_t scroll = 0;
    uint32_t offset = 0;
};

class Streams : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::render::register_functions();
        game::draw::register_functions();
        MEM_WU(game::render::kListCursor) = kList;
        MEM_WU(game::render::kVertexCursor) = kVertices;
        MEM_WU(game::render::kStreamAddress) = kLoads;
        MEM_WU(model::kTextureTableWord) = kTable;
        MEM_WU(model::kTextureDataWord) = kData;
        // Every entry gets a key of 100 plus its index, so no small key the variant tests search
        // for matches until a test plants it.
        for (uint32_t i = 0; i < 22; i++) MEM_H(kTable + 20 * i + 18) = static_cast<int16_t>(100 + i);
        for (uint32_t addr : {kRenderMode, kCombiner}) {
            fakes.push_back(std::make_unique<test_support::FakeFunction>(addr, [this, addr](uint8_t*, MipsContext* c) {
                setters.push_back({addr, game::reg32(c, 4), addr == kRenderMode ? game::reg32(c, 5) : 0});
            }));
        }
        // Invalid commands end in the endless stop, and throwing GameStopped brings the call back
        // to the test.
        fakes.push_back(std::make_unique<test_support::FakeFunction>(
            game::kEndlessStop, [](uint8_t*, MipsContext*) { throw test_support::GameStopped(); }));
        // Bytes 6 and 7 of each 16-byte vertex are never written, so the 0xAB fill shows through
        // in the expected vertices.
        for (uint32_t i = 0; i < 64; i++) MEM_BU(kVertices + i) = 0xAB;
    }

    void put_stream(const Bytes& bytes) {
        for (size_t i = 0; i < bytes.size(); i++) MEM_BU(kStream + static_cast<uint32_t>(i)) = bytes[i];
    }
    void position(uint32_t i, int16_t x, int16_t y, int16_t z) {
        MEM_H(kPositions + 6 * i) = x;
        MEM_H(kPositions + 6 * i + 2) = y;
        MEM_H(kPositions + 6 * i + 4) = z;
    }
    void texture(uint32_t i, const Texture& t) {
        const uint32_t e = kTable + 20 * i;
        MEM_H(e) = t.w;
        MEM_HU(e + 2) = t.h;
        MEM_WU(e + 4) = t.offset;
        MEM_HU(e + 8) = t.flags;
        MEM_H(e + 10) = t.frames;
        MEM_H(e + 16) = t.scroll;
    }

    // Returns how many vertices the stream's lists load: 3 for kExample, 1 for the long list, 0
    // for an empty one.
    uint32_t count(const Bytes& bytes) {
        put_stream(bytes);
        return call(func_8001D5A8, {kStream}).v0_32();
    }
    // Interprets the stream and returns the commands it wrote.
    Commands run(const Bytes& bytes, uint32_t flags = 0) {
        put_stream(bytes);
        const uint32_t from = MEM_WU(game::render::kListCursor);
        call(func_8001D68C, {kStream, kPositions, flags, kInstance});
        return test_support::read_display_list(rdram, from, MEM_WU(game::render::kListCursor));
    }
    Commands texture_load(uint32_t t, uint32_t flags = 0) {
        const uint32_t from = MEM_WU(game::render::kListCursor);
        call(func_8001E108, {t, kInstance, flags});
        return test_support::read_display_list(rdram, from, MEM_WU(game::render::kListCursor));
    }
    Bytes vertex_bytes(uint32_t at, uint32_t n) {
        Bytes out;
        for (uint32_t i = 0; i < n; i++) out.push_back(MEM_BU(at + i));
        return out;
    }

    std::vector<Setter> setters;
    std::vector<std::unique_ptr<test_support::FakeFunction>> fakes;
};

// Opcode 0 with first slot 0 and 3 vertices, each a one-byte position index, signed s and t bytes
// and three colour bytes. Then opcode 6 with one triangle of slots 0, 1, 2, and 7 to end.
const Bytes kExample = {0, 0, 3, 2, 1, 0xFF, 10, 20, 30, 0, 0x80, 0x7F, 1, 2, 3, 1, 0, 0, 7, 8, 9, 6, 1, 0, 1, 2, 7};

TEST_F(Streams, VertexListAndTriangles) {
    position(0, 1, 2, 3);
    position(1, -1, -2, -3);
    position(2, 1000, -1000, 32767);
    EXPECT_EQ(count(kExample), 3u);
    // The load word packs 3 << 12 for the count and (0 + 3) * 2 = 6 for the end slot. Triangle
    // indices are doubled to 0, 2, 4.
    EXPECT_EQ(run(kExample), (Commands{{0x01003006, kLoads}, {0x05000204, 0}}));
    const Bytes expected = {
        0x03, 0xE8, 0xFC, 0x18, 0x7F, 0xFF, 0xAB, 0xAB, 0x00, 0x40, 0xFF, 0xC0, 10, 20, 30, 0xFF, //
        0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0xAB, 0xAB, 0xE0, 0x00, 0x1F, 0xC0, 1,  2,  3,  0xFF, //
        0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFD, 0xAB, 0xAB, 0x00, 0x00, 0x00, 0x00, 7,  8,  9,  0xFF,
    };
    // Each 16-byte vertex is x, y, z, two skipped bytes, s and t as the signed byte times 64, and
    // the colour with alpha 0xFF. So 1 gives 0x0040, 0xFF gives 0xFFC0 and 0x80 gives 0xE000.
    EXPECT_EQ(vertex_bytes(kVertices, 48), expected);
    EXPECT_EQ(MEM_WU(game::render::kVertexCursor), kVertices + 48);
    EXPECT_EQ(MEM_WU(game::render::kStreamAddress), kLoads + 48);

    // With flag 0x10 the vertices are already in place: the load is written and its
    // address moves on, the vertex cursor stays and nothing is written there.
    for (uint32_t i = 0; i < 48; i++) MEM_BU(kVertices + 48 + i) = 0xAB;
    EXPECT_EQ(run(kExample, 0x10), (Commands{{0x01003006, kLoads + 48}, {0x05000204, 0}}));
    EXPECT_EQ(MEM_WU(game::render::kVertexCursor), kVertices + 48);
    EXPECT_EQ(MEM_WU(game::render::kStreamAddress), kLoads + 96);
    EXPECT_EQ(vertex_bytes(kVertices + 48, 48), Bytes(48, 0xAB));
}

TEST_F(Streams, LongListsEmptyListsAndTriangleSlots) {
    position(300, -5, 6, -7);
    // Opcode 1 takes a two-byte big-endian index, so 0x012C is position 300. First slot 5 and
    // count 1 give (5 + 1) * 2 = 12 together with 1 << 12.
    const Bytes long_list = {1, 5, 1, 0x01, 0x2C, 2, 3, 0xAA, 0xBB, 0xCC, 7};
    EXPECT_EQ(count(long_list), 1u);
    EXPECT_EQ(run(long_list), (Commands{{0x0100100C, kLoads}}));
    EXPECT_EQ(vertex_bytes(kVertices, 16),
              (Bytes{0xFF, 0xFB, 0x00, 0x06, 0xFF, 0xF9, 0xAB, 0xAB, 0x00, 0x80, 0x00, 0xC0, 0xAA, 0xBB, 0xCC, 0xFF}));

    const Bytes empty = {0, 5, 0, 7};
    EXPECT_EQ(count(empty), 0u);
    // An empty list still writes its load, (5 + 0) * 2 = 10, while neither address moves.
    EXPECT_EQ(run(empty), (Commands{{0x0100000A, kLoads + 16}}));
    EXPECT_EQ(MEM_WU(game::render::kStreamAddress), kLoads + 16);
    EXPECT_EQ(MEM_WU(game::render::kVertexCursor), kVertices + 16);

    // Indices double and keep their low byte: 0x81 gives 0x02 and 0xFF gives 0xFE.
    EXPECT_EQ(run({6, 2, 1, 2, 3, 0x81, 0xFF, 0, 7}), (Commands{{0x05020406, 0}, {0x0502FE00, 0}}));
    EXPECT_EQ(count({7}), 0u);
    EXPECT_EQ(run({7}), Commands{});
}

TEST_F(Streams, EnvironmentMappingSwitchesOnlyOnChange) {
    const Command on1{0xD9FFFFFF, 0x00060000}, on2{0xD7000002, 0x0FC00FC0};
    const Command off1{0xD9F9FFFF, 0}, off2{0xD7000002, 0x80008000};
    // Opcode 14 turns mapping on and 15 turns it off, writing two words only on a change; count
    // ignores both.
    EXPECT_EQ(run({14, 14, 15, 15, 7}), (Commands{on1, on2, off1, off2}));
    EXPECT_EQ(run({15, 14, 7}), (Commands{on1, on2, off1, off2})) << "the end switches it off";
    EXPECT_EQ(count({14, 15, 7}), 0u);
}

TEST_F(Streams, NoMaterialsSkipsPaletteTextureAndColourWithTheirOperands) {
    MEM_WU(model::kCurrentTexture) = 77;
    // Flag 0x20 skips opcodes 2, 4 and 13 together with their operands, so only the mapping words
    // remain.
    EXPECT_EQ(
        run({2, 1, 4, 1, 13, 0x7F, 0xFF, 14, 7}, 0x20),
        (Commands{{0xD9FFFFFF, 0x00060000}, {0xD7000002, 0x0FC00FC0}, {0xD9F9FFFF, 0}, {0xD7000002, 0x80008000}}));
    EXPECT_TRUE(setters.empty());
    EXPECT_EQ(MEM_WU(model::kCurrentTexture), 77u);
}

TEST_F(Streams, PrimitiveColourAndItsRenderState) {
    struct Case {
        uint32_t flags;
        std::vector<Setter> setters;
    };
    const Setter preset17{kCombiner, 17, 0};
    // Flag 8 drops the combiner preset, and flags 1 and 2 each add their own render mode.
    for (const Case& c : {Case{0, {preset17}}, Case{1, {preset17, {kRenderMode, 0xC8000000, 0x00112038}}},
                          Case{2, {preset17, {kRenderMode, 0xC8000000, 0x001049D8}}}, Case{8, {}},
                          Case{9, {{kRenderMode, 0xC8000000, 0x00112038}}}}) {
        setters.clear();
        // 0x7FFF is three 5-bit channels of 31, each shifted left 3 to 0xF8, with alpha 0. 0x8421
        // gives three channels of 1, which is 0x08.
        EXPECT_EQ(run({13, 0x7F, 0xFF, 7}, c.flags), (Commands{{0xFA000000, 0xF8F8F800}})) << c.flags;
        EXPECT_EQ(setters, c.setters) << c.flags;
    }
    EXPECT_EQ(run({13, 0x84, 0x21, 7}, 8), (Commands{{0xFA000000, 0x08080800}})) << "bit 15 ignored";
}

TEST_F(Streams, TextureSwitchRenderModes) {
    texture(0, {});                     // r = 0
    texture(1, Texture{.flags = 0x04}); // r = 1
    struct Case {
        uint32_t t, flags;
        std::vector<Setter> setters;
    };
    const Setter mode_edges{kRenderMode, 0xC8000000, 0x00113278}, mode_opaque{kRenderMode, 0xC8000000, 0x00112230};
    const Setter mode_faded{kRenderMode, 0xC8000000, 0x001049D8}, mode_plain{kRenderMode, 0x0C084000, 0x03024000};
    for (const Case& c : {
             Case{1, 0x01, {mode_edges, {kCombiner, 26, 0}}},
             Case{1, 0x02, {mode_faded, {kCombiner, 16, 0}}},
             Case{1, 0x08, {}},
             Case{1, 0x00, {}},
             Case{0, 0x03, {mode_opaque, {kCombiner, 16, 0}}},
             Case{0, 0x02, {mode_faded, {kCombiner, 16, 0}}},
             Case{0, 0x08, {mode_plain, {kCombiner, 10, 0}}},
             Case{0, 0x00, {}},
             Case{1, 0x05, {{kCombiner, 12, 0}}},
             Case{0, 0x0C, {{kCombiner, 12, 0}}},
         }) {
        setters.clear();
        MEM_WU(model::kCurrentTexture) = 99;
        MEM_WU(model::kTextureSource) = 2;
        // Each switch writes the seven-word texture load, makes t current and sets the texture
        // source to 1, whichever mode it picks.
        const Commands written = run({4, static_cast<uint8_t>(c.t), 7}, c.flags);
        EXPECT_EQ(written.size(), 7u);
        EXPECT_EQ(setters, c.setters) << c.t << " " << c.flags;
        EXPECT_EQ(MEM_WU(model::kCurrentTexture), c.t);
        EXPECT_EQ(MEM_WU(model::kTextureSource), 1u);
    }
}

TEST_F(Streams, InvalidCommandsStopTheGameAfterALogLine) {
    struct Case {
        uint8_t byte;
        bool counted;
    };
    for (const Case& c :
         {Case{3, true}, Case{5, true}, Case{8, false}, Case{12, false}, Case{16, false}, Case{255, false}}) {
        // The empty vertex list fills offsets 0 to 2, so the tested byte sits at kStream + 3, the
        // address the log line names.
        const Bytes stream = {0, 0, 0, c.byte, 7};
        const std::string line = "0x80A10003: invalid command byte " + std::to_string(c.byte);
        testing::internal::CaptureStderr();
        // Bytes 3 and 5 pass the counter without a log line, while the interpreter stops on every
        // tested byte.
        if (c.counted) {
            EXPECT_EQ(count(stream), 0u);
        } else {
            EXPECT_THROW(count(stream), test_support::GameStopped) << int(c.byte);
        }
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find(line) != std::string::npos, !c.counted) << log;
        testing::internal::CaptureStderr();
        EXPECT_THROW(run(stream), test_support::GameStopped) << int(c.byte);
        log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(line), std::string::npos) << log;
    }
}

// ---- Texture loads -----------------------------------------------------------------------

TEST_F(Streams, TextureWordsFollowTheSize) {
    struct Case {
        int16_t w;
        uint16_t h;
        uint32_t set_tile, load_block, render_tile, tile_size;
    };
    for (const Case& c : {Case{8, 16, 0x07090230, 0x0701F800, 0xF5400200, 0x0001C03C},
                          Case{64, 64, 0x07098260, 0x073FF200, 0xF5400800, 0x000FC0FC},
                          Case{128, 128, 0x0709C270, 0x077FF100, 0xF5401000, 0x001FC1FC},
                          Case{24, 8, 0x0708C270, 0x0702F800, 0xF5400400, 0x0005C01C}}) {
        // Data starts 32 bytes past the entry's offset, so 0x100 gives kData + 0x120. The low byte
        // of 0x103 picks entry 3.
        texture(3, Texture{.w = c.w, .h = c.h, .offset = 0x100});
        const Commands words = texture_load(0x103);
        ASSERT_EQ(words.size(), 7u);
        EXPECT_EQ(words[0], (Command{0xFD500000, kData + 0x120})) << c.w;
        EXPECT_EQ(words[1], (Command{0xF5500000, c.set_tile})) << c.w;
        EXPECT_EQ(words[3], (Command{0xF3000000, c.load_block})) << c.w;
        EXPECT_EQ(words[5], (Command{c.render_tile, c.set_tile & 0xFFFFFF})) << c.w;
        EXPECT_EQ(words[6], (Command{0xF2000000, c.tile_size})) << c.w;
    }
    texture(3, Texture{.w = 8, .h = 16, .flags = 0x04});
    EXPECT_EQ(texture_load(3, 0x04), (Commands{{0xFD900000, kData + 32},
                                               {0xF5900000, 0x07090230},
                                               {0xE6000000, 0},
                                               {0xF3000000, 0x0701F800},
                                               {0xE7000000, 0},
                                               {0xF5800200, 0x00090230},
                                               {0xF2000000, 0x0001C03C}}));
    EXPECT_EQ(game::reg32(&ctx, 2), 1u) << "flag 0x04 reported";
}

TEST_F(Streams, ScrollingAndAnimatedTextures) {
    MEM_WU(model::kFrameCounter) = 100;
    texture(0, Texture{.w = 16, .h = 16, .flags = 0x08, .scroll = 3});
    const Commands scrolled = texture_load(0);
    ASSERT_EQ(scrolled.size(), 8u);
    EXPECT_EQ(scrolled[1].second, 0x07010040u) << "wrap in S and T";
    EXPECT_EQ(scrolled[7], (Command{0xF2000018, 0x00010028})) << "600 & 63 = 24";
    EXPECT_EQ(game::reg32(&ctx, 2), 0u);

    struct Case {
        int16_t frames_field;
        uint32_t counter, frame;
    };
    // A field of -1 divides by zero: the divider leaves the counter as the remainder.
    for (const Case& c : {Case{3, 6, 2}, Case{3, 7, 3}, Case{0, 9, 0}, Case{-1, 5, 5}}) {
        MEM_WU(model::kFrameCounter) = c.counter;
        texture(0, Texture{.flags = 0x10, .frames = c.frames_field});
        EXPECT_EQ(texture_load(0).at(0).second, kData + 32 + 32 * c.frame) << c.frames_field << " " << c.counter;
    }
}

TEST_F(Streams, PaletteLoadOfTheResolvedVariant) {
    texture(2, Texture{.flags = 0x02, .offset = 0x40});
    texture(6, Texture{.offset = 0x80});
    // Entry 6 carries key 9, the value in instance byte 0x9A, so flag 0x02 on entry 2 resolves to
    // entry 6 and loads from its offset 0x80.
    MEM_H(kTable + 20 * 6 + 18) = 9;
    MEM_BU(kInstance + 0x9A) = 9;
    call(func_8001E018, {0x202, kInstance});
    EXPECT_EQ(test_support::read_display_list(rdram, kList, MEM_WU(game::render::kListCursor)),
              (Commands{{0xFD100000, kData + 0x80},
                        {0xE8000000, 0},
                        {0xF5000100, 0x07000000},
                        {0xE6000000, 0},
                        {0xF0000000, 0x0703C000},
                        {0xE7000000, 0}}));
}

TEST_F(Streams, VariantLookup) {
    struct Case {
        const char* what;
        uint16_t flags;
        uint8_t selector, five_frame, byte_9b, byte_9a;
        std::vector<std::pair<uint32_t, int16_t>> keys; // entry, key
        uint32_t result;
    };
    // With flag 1 and the five-frame byte set, key 5 is tried, then key 4. Otherwise flag 1 uses
    // byte +0x9B, or selector + 1 when that byte is zero. Flag 2 uses byte +0x9A, and flag 3
    // subtracts the selector from it, so 21 - 2 = 19 finds entry 20. When no key matches, as with
    // selector 5, the result is the entry itself, 4.
    for (const Case& c : {
             Case{"no variant flags", 0, 1, 1, 0, 0, {{7, 5}}, 4},
             Case{"five-frame key", 1, 1, 1, 0, 0, {{7, 5}, {9, 4}}, 7},
             Case{"key 5 missing, then 4", 1, 1, 1, 0, 0, {{9, 4}}, 9},
             Case{"selector 5 counts as 0: key 4, no second search", 1, 5, 1, 0, 0, {{9, 9}}, 4},
             Case{"byte +0x9B", 1, 2, 0, 6, 0, {{11, 6}, {12, 3}}, 11},
             Case{"byte +0x9B zero: selector + 1", 1, 2, 0, 0, 0, {{12, 3}}, 12},
             Case{"byte +0x9A", 2, 2, 0, 0, 21, {{21, 21}}, 21},
             Case{"byte +0x9A, then minus the selector", 3, 2, 0, 0, 21, {{20, 19}}, 20},
         }) {
        // Keys are reset each case so that a key planted by an earlier case cannot match.
        for (uint32_t i = 0; i < 22; i++) MEM_H(kTable + 20 * i + 18) = static_cast<int16_t>(100 + i);
        for (const auto& [entry, key] : c.keys) MEM_H(kTable + 20 * entry + 18) = key;
        texture(4, Texture{.flags = c.flags});
        MEM_BU(kInstance + 0x9F) = c.selector;
        MEM_BU(kInstance + 0x9E) = c.five_frame;
        MEM_BU(kInstance + 0x9B) = c.byte_9b;
        MEM_BU(kInstance + 0x9A) = c.byte_9a;
        EXPECT_EQ(call(func_8001DF10, {0x104, kInstance}).v0_32(), c.result) << c.what;
    }
}

} // namespace

} // namespace model_stream_test
