// Region display lists: the byte code translated word by word, the node table and the calls
// of the compiled lists, and the measured size against what the compiler writes.
#include <game/render/functions.h>
#include <game/render/level.h>
#include <game/render/scene.h>
#include <game/world/functions.h>

#include <cstdio>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>
#include <world_testing/level.h>

namespace level_lists_test {

namespace {

using namespace game::render;
using test_support::FakeFunction;
using Words = std::vector<std::pair<uint32_t, uint32_t>>;

constexpr uint32_t kBuffer = 0x80600000;
constexpr uint32_t kTextureMarker = 0x00ABCDEF; // what the fake texture load writes

class LevelListsTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::world::register_functions();
        game::render::register_functions();
        texture_load = std::make_unique<FakeFunction>(
            kTextureLoad, [](uint8_t* mem, MipsContext* c) { write_command(mem, kTextureMarker, game::reg32(c, 4)); });
    }

    // One region of the given tree and stream, made current with its compiled buffer at
    // kBuffer.
    void build(std::vector<world_testing::Node> nodes, std::vector<uint8_t> stream, uint8_t fog = 0) {
        world_testing::Region region;
        region.nodes = std::move(nodes);
        region.stream = std::move(stream);
        region.room.fog_mode = fog;
        region.vertices.resize(8, {0, 0, 0});
        world_testing::build_level(rdram, &ctx, {{region}});
        MEM_WU(record() + 44) = kBuffer;
        call(func_80013E90, {0});
    }
    uint32_t record() { return MEM_WU(game::world::kRegions); }
    uint32_t stream_start() { return MEM_WU(record() + 64); }
    uint32_t table(uint32_t n) { return MEM_WU(MEM_WU(record() + 40) + 4 * n); }
    uint32_t vertex(uint32_t i) { return MEM_WU(record() + 52) + 16 * i; }

    Words words(uint32_t from, uint32_t to) {
        Words out;
        for (uint32_t at = from; at < to; at += 8) out.push_back({MEM_WU(at), MEM_WU(at + 4)});
        return out;
    }
    Words compile() {
        call(func_80023810);
        call(func_8001652C);
        return words(kBuffer, MEM_WU(kListCursor));
    }
    uint32_t measure() { return call(func_80015DFC).v0_32(); }

    std::unique_ptr<FakeFunction> texture_load;
};

// Root (not flagged) over two flagged leaves.
std::vector<world_testing::Node> two_lists() {
    return {{0, 100, 0, 100, 0, 100, 1, 2},
            {0, 50, 0, 100, 0, 100, 0, 0, {}, region_node::kCompiled},
            {50, 100, 0, 100, 0, 100, 0, 0, {}, region_node::kCompiled}};
}

// Every command once: vertex load of vertices 5..7 into positions 2..4, combiner 0, render
// mode 1, combiner 3 (nothing), colour, three triangles, the cull list, an unknown opcode,
// the end; then a texture load, a triangle and the end.
const std::vector<uint8_t> kStream = {
    0, 0,    5,    3, 2, 4, 0, 6, 1, 4, 3, 5, 10, 20, 30, 2, 0, 1, 2, 2, 1, 2, 3, 2, 2, 3, 4, 7, 9, 3, // node 1
    1, 0xFF, 0xFE, 2, 0, 1, 2, 3,                                                                      // node 2
};

TEST_F(LevelListsTest, TranslatesEveryCommandAndPointsTheTableAtEachList) {
    build(two_lists(), kStream);
    const Words plain = compile();
    const Words expected = {
        {0x0100300A, vertex(5)},        // n = 3 at 12, (2 + 3) x 2
        {0xFC127E24, 0xFFFFF3F9},       // combiner 0 without fog: preset 30
        {0xE200001C, 0x00553278},       // render mode 1 without fog
        {0xFA000000, 0x0A141EFF},       // colour
        {0x06040200, 0x00040206},       // T(0, 1, 2) = 2, 1, 0 and T(1, 2, 3) = 2, 1, 3 merged
        {0x05040806, 0},                // T(2, 3, 4) = 2, 4, 3 alone
        {0x03000000, 0x0000000E},       // cull list
        {0xDF000000, 0},                // end of node 1
        {kTextureMarker, uint32_t(-2)}, // texture 0xFFFE as a signed index
        {0x05040200, 0},                // a triangle before the end stays alone
        {0xDF000000, 0},
    };
    EXPECT_EQ(plain, expected);
    EXPECT_EQ(table(1), kBuffer);
    EXPECT_EQ(table(2), kBuffer + 8 * 8);
    EXPECT_EQ(table(0), 0u); // only flagged nodes get an entry
    EXPECT_EQ(MEM_WU(kStreamPointer), stream_start() + kStream.size());

    // With fog only the combiner and render-mode words differ.
    build(two_lists(), kStream, 1);
    Words fogged = expected;
    fogged[1] = {0xFC127FFF, 0xFFFFF238}; // preset 24
    fogged[2] = {0xE200001C, 0xC8113278};
    EXPECT_EQ(compile(), fogged);
}

TEST_F(LevelListsTest, CombinerAndRenderModeChoicesPerFog) {
    // Each list sets its state in full: the caches are invalidated per node.
    struct Case {
        uint8_t opcode, choice, fog;
        std::pair<uint32_t, uint32_t> word;
    };
    const Case cases[] = {
        {4, 0, 2, {0xFC127FFF, 0xFFFFF238}}, {4, 1, 1, {0xFC327FFF, 0xFFFFFA38}}, {4, 2, 1, {0xFC127FFF, 0xFFFFFE38}},
        {4, 1, 0, {0xFC327E64, 0xFFFFFBFD}}, {4, 2, 0, {0xFC127E24, 0xFFFFFFFF}}, {6, 0, 1, {0xE200001C, 0xC8112230}},
        {6, 2, 1, {0xE200001C, 0xC9124F50}}, {6, 0, 0, {0xE200001C, 0x00552230}}, {6, 2, 0, {0xE200001C, 0x055A4F50}},
    };
    for (const Case& c : cases) {
        build(two_lists(), {c.opcode, c.choice, c.opcode, c.choice, 3, c.opcode, c.choice, 3}, c.fog);
        EXPECT_EQ(compile(), (Words{c.word, {0xDF000000, 0}, c.word, {0xDF000000, 0}}))
            << int(c.opcode) << " " << int(c.choice) << " fog " << int(c.fog);
    }
    build(two_lists(), {6, 3, 4, 7, 3, 3});
    EXPECT_EQ(compile(), (Words{{0xDF000000, 0}, {0xDF000000, 0}}));
}

TEST_F(LevelListsTest, CallsOfTheListsSkipCulledNodes) {
    build(two_lists(), kStream);
    compile();
    const uint32_t states = MEM_WU(record() + 36);
    auto calls = [&] {
        MEM_WU(kListCursor) = 0x80610000;
        call(func_80015914, {0});
        return words(0x80610000, MEM_WU(kListCursor));
    };
    EXPECT_EQ(calls(), (Words{{0xDE000000, kBuffer}, {0xDE000000, kBuffer + 64}}));
    MEM_BU(states + 2) = kNodeCulled;
    EXPECT_EQ(calls(), (Words{{0xDE000000, kBuffer}}));
    MEM_BU(states) = kNodeCulled;
    EXPECT_TRUE(calls().empty());
}

TEST_F(LevelListsTest, SizeCoversWhatIsWrittenAndPassesOverTheSameRuns) {
    build(two_lists(), kStream);
    // Node 1: ten 8-byte commands and an unknown one; node 2: the longest texture load and
    // two 8-byte commands.
    EXPECT_EQ(measure(), 10 * 8 + 112 + 2 * 8u);
    EXPECT_EQ(MEM_WU(kStreamPointer), stream_start() + kStream.size());

    // Nested flagged nodes: the compiler stops at node 1 and never reads runs for nodes 3
    // and 4; neither does the size. The bytes after the runs are not a run.
    std::vector<world_testing::Node> nested = two_lists();
    nested[1].first_child = 3;
    nested[1].second_child = 4;
    nested.push_back({0, 25, 0, 100, 0, 100, 0, 0, {}, region_node::kCompiled});
    nested.push_back({25, 50, 0, 100, 0, 100, 0, 0, {}, region_node::kCompiled});
    const std::vector<uint8_t> runs = {5, 1, 2, 3, 3, 2, 0, 1, 2, 3};
    std::vector<uint8_t> stream = runs;
    stream.insert(stream.end(), {0, 0, 0, 0, 0, 1, 0, 0, 3, 3});
    build(nested, stream);
    EXPECT_EQ(measure(), 4 * 8u);
    EXPECT_EQ(MEM_WU(kStreamPointer), stream_start() + runs.size());
    EXPECT_EQ(compile().size(), 4u);
    EXPECT_EQ(MEM_WU(kStreamPointer), stream_start() + runs.size());
    EXPECT_EQ(table(3), 0u);
}

TEST_F(LevelListsTest, SizeOfRandomStreamsIsNeverShort) {
    // A tree of 15 nodes with random flagged nodes (nested ones included); the runs are
    // generated for the nodes the compiler visits.
    std::mt19937 random(94);
    for (int round = 0; round < 40; round++) {
        std::vector<world_testing::Node> nodes = world_testing::box_tree(0, 100, 0, 100, 0, 100, 3);
        for (auto& n : nodes) n.flags = (random() % 3 == 0) ? region_node::kCompiled : 0;
        std::vector<uint32_t> visited;
        std::vector<uint32_t> pending = {0};
        while (!pending.empty()) {
            const uint32_t n = pending.back();
            pending.pop_back();
            if (nodes[n].flags != 0) {
                visited.push_back(n);
            } else if (nodes[n].first_child != 0) {
                pending.push_back(nodes[n].second_child);
                pending.push_back(nodes[n].first_child);
            }
        }
        std::vector<uint8_t> stream;
        for (size_t run = 0; run < visited.size(); run++) {
            const int commands = int(random() % 12);
            for (int i = 0; i < commands; i++) {
                const uint8_t opcode = uint8_t(random() % 10);
                if (opcode == 3) continue;
                stream.push_back(opcode);
                const uint32_t operands[] = {4, 2, 3, 0, 1, 3, 1, 0, 0, 0};
                for (uint32_t k = 0; k < operands[opcode]; k++) stream.push_back(uint8_t(random() % 4));
            }
            stream.push_back(3);
        }
        build(nodes, stream);
        const uint32_t size = measure();
        EXPECT_EQ(MEM_WU(kStreamPointer), stream_start() + stream.size()) << round;
        compile();
        EXPECT_LE(MEM_WU(kListCursor) - kBuffer, size) << round;
        EXPECT_EQ(MEM_WU(kStreamPointer), stream_start() + stream.size()) << round;
        for (uint32_t n : visited) EXPECT_NE(table(n), 0u) << round << " node " << n;
    }
}

TEST_F(LevelListsTest, CyclicTreesStopTheCompilerAndTheCalls) {
    // Node 1 (not flagged) is its own first child.
    std::vector<world_testing::Node> nodes = two_lists();
    nodes[1].flags = 0;
    nodes[1].first_child = 1;
    nodes[1].second_child = 2;
    build(nodes, kStream);
    FakeFunction stop = test_support::fake_endless_stop();
    const std::pair<MipsFunction*, uint32_t> walks[] = {
        {func_80015DFC, 0x80015DFC}, {func_8001652C, 0x80015EC4}, {func_80015914, 0x80015914}};
    for (auto [f, addr] : walks) {
        testing::internal::CaptureStderr();
        EXPECT_THROW(call(f, {0}), test_support::GameStopped);
        char line[96];
        std::snprintf(line, sizeof(line), "[Game] func_%08X: the tree of region 0 is deeper than its 3 nodes\n", addr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
    }
}

} // namespace

} // namespace level_lists_test
