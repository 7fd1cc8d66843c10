// Command sets decoded through the interpreter: the shared RDP commands, F3DEX2's fields, a
// microcode switch inside a list, the marked no-op and the extended command set.
#include "rsp_fixture.h"

#include <kova/display_list.h>

#include <kova/testing/synthetic_frame.h>

#include <xxhash.h>

#include <cstring>
#include <random>
#include <vector>

namespace kova_test {
namespace {

using Kova::GBICommand;
using Kova::GBIFamily;
using Kova::GBIVersion;

constexpr uint32_t TextF3DEX2 = 0x00400000;
constexpr uint32_t TextF3D = 0x00401000;
constexpr uint32_t DataAddress = 0x00402000;
constexpr uint32_t ListAddress = 0x00410000;
constexpr uint32_t SubList = 0x00418000;
constexpr uint32_t Probe = 0x00420000;
constexpr uint32_t Marker = 0x4B5664;

const GBIVersion F3DEX2Version{"F3DEX2 test", GBIFamily::F3DEX2, {0, 0, 0, 0}, false};
const GBIVersion F3DVersion{"F3D test", GBIFamily::F3D, {0, 0, 0, 0}, false};

class CommandSetTest : public RSPTest {
protected:
    void SetUp() override {
        RSPTest::SetUp();
        for (uint32_t i = 0; i < 0x40; i++) {
            rdram[TextF3DEX2 + i] = uint8_t(i * 3 + 1);
            rdram[TextF3D + i] = uint8_t(i * 5 + 2);
            rdram[DataAddress + i] = uint8_t(i * 11 + 7);
        }
        Kova::GBIDatabase database;
        database.text = {{0x40, XXH3_64bits(rdram + TextF3DEX2, 0x40), {&F3DEX2Version}},
                         {0x40, XXH3_64bits(rdram + TextF3D, 0x40), {&F3DVersion}}};
        database.data = {{0x40, XXH3_64bits(rdram + DataAddress, 0x40), {&F3DEX2Version, &F3DVersion}}};
        interpreter = std::make_unique<Kova::DisplayListInterpreter>(database);
        interpreter->setState(state.get());
        state->setInterpreter(interpreter.get());
        interpreter->loadUcodeGBI(TextF3DEX2, DataAddress, true);
        ASSERT_NE(interpreter->getCurrentGBI(), nullptr);
    }

    // Writes the commands at an address and walks them.
    void run(const std::vector<GBICommand>& commands, uint32_t address = ListAddress) {
        write(commands, address);
        interpreter->processDisplayLists(address, rdram + address);
    }
    void write(const std::vector<GBICommand>& commands, uint32_t address) {
        std::memcpy(rdram + address, commands.data(), commands.size() * sizeof(GBICommand));
    }
    static GBICommand end() { return {0xDF000000u, 0}; }
    static GBICommand extended(uint32_t index, uint32_t word1 = 0) { return {0x64000000u | index, word1}; }
    static GBICommand marker(uint32_t sub, uint32_t argument) { return {0xE0000000u | Marker, (sub << 28) | argument}; }
    static GBICommand enableExtended() { return marker(1, 0x64); }

    Kova::RDP& rdp() { return *state->rdp; }
    std::unique_ptr<Kova::DisplayListInterpreter> interpreter;
};

TEST_F(CommandSetTest, F3DEX2FieldsDecode) {
    // Vertices: n = 4 ending at 12 fill slots 8 to 11.
    putEightVertices();
    rsp().indices[7] = 0xABCD;
    run({{0x01000000u | (4u << 12) | (12u << 1), VertexAddress}, end()});
    EXPECT_EQ(rsp().indices[7], 0xABCDu);
    EXPECT_NE(rsp().indices[8], rsp().indices[11]);

    // Matrix: params 0 pushes (push bit inverted), params 1 does not.
    putFixedMatrix(MatrixAddress, Kova::float4x4::identity());
    const int32_t depth = rsp().modelMatrixStackSize;
    run({{0xDA000000u, MatrixAddress}, {0xDA000001u, MatrixAddress}, end()});
    EXPECT_EQ(rsp().modelMatrixStackSize, depth + 1);

    // Other mode high: a = 0, b = 31 is one bit at 0; a = 1, b = 30 two bits at 0.
    rsp().setOtherMode(0xFFFFFFFFu, 0);
    run({{0xE3000000u | (31u << 8), 0}, end()});
    EXPECT_EQ(rdp().otherModeH & 3, 2u);
    run({{0xE3000001u | (30u << 8), 1}, end()});
    EXPECT_EQ(rdp().otherModeH & 7, 5u);

    // Move memory 10: offset byte 6 is light 0, 27 light 7.
    for (uint32_t i = 0; i < 16; i++) {
        putByte(LightAddress + i, int(i + 1));
    }
    run({{0xDC000000u | (6u << 8) | 10u, LightAddress}, {0xDC000000u | (27u << 8) | 10u, LightAddress}, end()});
    EXPECT_EQ(std::memcmp(rsp().lights[0].bytes, rdram + LightAddress, 16), 0);
    EXPECT_EQ(std::memcmp(rsp().lights[7].bytes, rdram + LightAddress, 16), 0);
}

TEST_F(CommandSetTest, SharedRDPCommandsReachTheRDP) {
    const uint32_t before = workload().pairCount;
    run({{0xFF100000u | 319u, ColorImage + 0x80000},
         {0xFD100000u | 31u, 0x00300000},
         {0xF5100000u | (8u << 9) | 0x100u, 0x07000000u | (5u << 4) | (2u << 8)},
         {0xEA000000u | (0x123u << 12) | 0x456u, 0x11223344u},
         {0xFA000000u | (3u << 8) | 0x80u, 0xFF0000FFu},
         {0xED000000u | (4u << 12) | 8u, (2u << 24) | (100u << 12) | 200u},
         end()});
    EXPECT_EQ(rdp().colorImage.width, 320);
    EXPECT_EQ(rdp().colorImage.address, ColorImage + 0x80000);
    EXPECT_EQ(rdp().textureImage.width, 32);
    EXPECT_EQ(rdp().tiles[7].tmem, 0x100);
    EXPECT_EQ(rdp().tiles[7].line, 8);
    EXPECT_EQ(rdp().tiles[7].masks, 5);
    EXPECT_EQ(rdp().tiles[7].cms, 2);
    EXPECT_FLOAT_EQ(rdp().keyCenter.y, float(0x11) / 255.0f);
    EXPECT_FLOAT_EQ(rdp().keyScale.z, float(0x44) / 255.0f);
    EXPECT_FLOAT_EQ(rdp().primLOD().x, 0.5f);
    EXPECT_FLOAT_EQ(rdp().primLOD().y, 3.0f / 32.0f);
    EXPECT_EQ(rdp().scissor().ulx, 4);
    EXPECT_EQ(rdp().scissor().lry, 200);
    EXPECT_EQ(rdp().scissorMode(), 2);
    EXPECT_EQ(workload().pairCount, before);

    // A texture rectangle takes the two commands after it; the end after them ends the walk.
    const uint32_t calls = workload().drawCallCount;
    run({{0xE4000000u | (40u << 12) | 40u, 0},
         {0xE1000000u, 0},
         {0xF1000000u, (1024u << 16) | 1024u},
         end(),
         {0xE4000000u | (80u << 12) | 80u, 0},
         {0xE1000000u, 0},
         {0xF1000000u, (1024u << 16) | 1024u},
         end()});
    state->finishDrawCall();
    EXPECT_EQ(workload().drawCallCount, calls + 1);
    EXPECT_EQ(state->drawCall.textureOn, 1);

    // Full sync submits the workload and then raises the DP interrupt.
    interrupts = 0;
    const uint64_t id = state->workloadId;
    run({{0xE9000000u, 0}, end()});
    EXPECT_EQ(interrupts & Kova::State::DPInterrupt, Kova::State::DPInterrupt);
    EXPECT_NE(state->workloadId, id);
}

TEST_F(CommandSetTest, MicrocodeSwitchChangesTheTableMidList) {
    // After the load, 0xB7 is F3D's set geometry mode and 0xB8 its end of list.
    run({{0xE1000000u, DataAddress},
         {0xDD000000u, TextF3D},
         {0xB7000000u, 0x00004000u},
         {0xB8000000u, 0},
         {0xB7000000u, 0x00008000u}});
    EXPECT_EQ(interpreter->getCurrentGBI()->family, GBIFamily::F3D);
    EXPECT_EQ(rsp().geometryMode() & 0xC000u, 0x4000u);
    // An unknown microcode leaves no command set and ends the walk.
    interpreter->loadUcodeGBI(TextF3DEX2, DataAddress, false);
    run({{0xDD000000u, TextF3D + 8}, {0xD9000000u | 0xFFFFFFu, 0x00008000u}, end()});
    EXPECT_EQ(interpreter->getCurrentGBI(), nullptr);
    EXPECT_EQ(rsp().geometryMode() & 0x8000u, 0u);
}

TEST_F(CommandSetTest, MarkerSubCommands) {
    // 0: the game learns that this renderer runs; without the marker nothing is written.
    putWord(Probe, 0);
    putWord(Probe + 8, 0);
    run({marker(0, Probe), {0xE0000000u | 0x4B5665u, Probe + 8}, end()});
    uint32_t word = 0;
    std::memcpy(&word, rdram + Probe, 4);
    EXPECT_EQ(word, 1u);
    std::memcpy(&word, rdram + Probe + 8, 4);
    EXPECT_EQ(word, 0u);

    // 1 and 2: extended commands on (opcode 0x64) and off.
    run({enableExtended(), extended(51, 2), marker(2, 0), extended(51, 3), end()});
    EXPECT_EQ(rdp().rectMode, 2);
    EXPECT_EQ(interpreter->extendedOpcode, 0);

    // 3: call, returning after the no-op; 4: branch, not returning.
    write({extended(51, 1), end()}, SubList);
    run({enableExtended(), marker(3, SubList), extended(16, 1), end()});
    EXPECT_EQ(rdp().rectMode, 1);
    EXPECT_EQ(rdp().extendedFlags & 8u, 8u);
    write({extended(16, 0), end()}, SubList);
    run({enableExtended(), marker(4, SubList), extended(16, 1), end()});
    EXPECT_EQ(rdp().extendedFlags & 8u, 0u);
}

TEST_F(CommandSetTest, ExtendedCommandsConsumeTheirCommands) {
    // Unknown indices do nothing and consume one command.
    run({enableExtended(), extended(52), extended(0xFFFFFF), extended(51, 3), end()});
    EXPECT_EQ(rdp().rectMode, 3);

    // Index 2 reads three commands; flip (bit 7) also adds 16 to the left origin.
    rdp().setScissor(0, 0, 0, 8192, 8192);
    run({enableExtended(),
         extended(2, (1u << 7) | (1024u << 3) | (1024u << 15) | 5u),
         {uint32_t(-(40 << 2)) << 16, (uint32_t(-(20 << 2)) & 0xFFFF) << 16 | (40u << 2)},
         {0, (1024u << 16) | 1024u},
         extended(51, 1),
         end()});
    state->finishDrawCall();
    const Kova::FramebufferPair& pair = workload().currentFramebufferPair();
    const Kova::Projection& projection = pair.projections[pair.projectionCount - 1];
    ASSERT_GT(projection.drawCallCount, 0u);
    const Kova::DrawCall& call = projection.drawCalls[projection.drawCallCount - 1];
    EXPECT_EQ(call.rectLeftOrigin, 1024 + 16);
    EXPECT_EQ(call.rectRightOrigin, 1024);
    EXPECT_EQ(call.rect.ulx, 320 * 1040 / 256 - 160);
    EXPECT_EQ(call.textureTile, 5);
    EXPECT_EQ(rdp().rectMode, 1);

    // Index 13 with 0x101 pops one projection group; 47 with bit 0 clear turns near clipping off.
    rsp().projMatrixGroupStackSize = 3;
    run({enableExtended(), extended(13, 0x101), extended(47, 0), end()});
    EXPECT_EQ(rsp().projMatrixGroupStackSize, 2);
    EXPECT_EQ(rsp().noN, 1);
}

// The words the game's display-list patches write, exactly as they write them.
TEST_F(CommandSetTest, GameWordsEnableGroupAndAlign) {
    rdp().setScissor(0, 4, 4, 40, 40);
    const int32_t groups = rsp().modelMatrixGroupStackSize;
    run({{0xE04B5664u, 0x10000064u},
         {0x64000009u, 0x00000019u},
         {0x6400000Cu, 7},
         {0x0200AAADu, 0},
         {0x64000017u, 0},
         {0x64000005u, 0x01000000u},
         {0, 0x000003C0u},
         end()});
    EXPECT_EQ(interpreter->extendedOpcode, 0x64);
    EXPECT_EQ(state->gameFrameRate, 25);
    EXPECT_EQ(rsp().modelMatrixGroupStackSize, groups + 1);
    // The full scissor: from the left edge to the right edge of a 320-pixel image, 240 high.
    EXPECT_EQ(rdp().scissorDepth, 2);
    EXPECT_EQ(rdp().scissor().ulx, 0);
    EXPECT_EQ(rdp().scissor().lrx, 320 << 2);
    EXPECT_EQ(rdp().scissor().lry, 960);
    EXPECT_EQ(rdp().scissorLeftOrigin(), 0);
    EXPECT_EQ(rdp().scissorRightOrigin(), 1024);

    Kova::ExtendedAlignment right;
    right.leftOrigin = 1024;
    rdp().setRectAlign(right);
    run({{0x64000006u, 0x00800800u}, {0, 0}, {0x64000018u, 0}, {0x6400000Du, 0x00000001u}, end()});
    EXPECT_EQ(rdp().rectAlign.leftOrigin, 2048);
    EXPECT_EQ(rdp().rectAlign.rightOrigin, 2048);
    EXPECT_EQ(rdp().scissorDepth, 1);
    EXPECT_EQ(rdp().scissor().ulx, 4);
    EXPECT_EQ(rdp().scissor().lrx, 40);
    EXPECT_EQ(rsp().modelMatrixGroupStackSize, groups);
}

// Raw RDP command ranges, commands split across calls.
TEST_F(CommandSetTest, RawCommandsSplitAcrossThreeCallsRunOnceComplete) {
    rdp().setScissor(0, 0, 0, 320 << 2, 240 << 2);
    const auto range = [&](uint32_t from, uint32_t to) {
        interpreter->processRDPLists(ListAddress, reinterpret_cast<const uint64_t*>(rdram + ListAddress + from),
                                     reinterpret_cast<const uint64_t*>(rdram + ListAddress + to));
    };
    const auto triangles = [&] { return data().triPosRaw.size() / 4; };

    // A texture rectangle (16 bytes) followed by a fill colour.
    write({{0xE4000000u | (40u << 12) | 40u, 0}, {0, (1024u << 16) | 1024u}, {0xF7000000u, 0x12345678u}}, ListAddress);
    const size_t before = triangles();
    range(0, 4);
    range(4, 8);
    EXPECT_EQ(triangles(), before);
    EXPECT_EQ(rdp().carryHeld, 8u);
    range(8, 24);
    EXPECT_EQ(triangles(), before + 6);
    EXPECT_EQ(rdp().fillColor(), 0x12345678u);
    EXPECT_EQ(rdp().carryMissing, 0u);

    // A shaded, textured, depth-buffered triangle (176 bytes): 0 to 10 pixels down, edges at x 10.
    std::vector<GBICommand> triangle(22, GBICommand{0, 0});
    triangle[0] = {0xCF000000u | (40u), (20u << 16) | 0u};
    triangle[1] = {10u << 16, 0};
    triangle[2] = {10u << 16, 0};
    triangle[3] = {10u << 16, 0};
    triangle[4] = {0x00FF0000u, 0};
    write(triangle, ListAddress);
    const size_t beforeTriangle = triangles();
    range(0, 40);
    range(40, 104);
    EXPECT_EQ(triangles(), beforeTriangle);
    range(104, 176);
    ASSERT_EQ(triangles(), beforeTriangle + 3);
    const float* position = &data().triPosRaw[beforeTriangle * 4];
    EXPECT_FLOAT_EQ(position[0], 10.0f);
    EXPECT_FLOAT_EQ(position[5], 10.0f);
    EXPECT_FLOAT_EQ(data().triColorRaw[beforeTriangle * 4], 1.0f);
    EXPECT_FLOAT_EQ(data().triColorRaw[beforeTriangle * 4 + 1], 0.0f);
    EXPECT_EQ(rdp().carryHeld, 0u);
}

// Random display lists of the command sets' opcodes with random fields: every walk ends and
// nothing reads or writes outside the memory image.
TEST_F(CommandSetTest, RandomDisplayListsEnd) {
    constexpr uint32_t Area = 0x01000000;
    const uint32_t endWord[2] = {0xDF000000u, 0};
    for (uint32_t address = 0; address < Area; address += 8) {
        std::memcpy(rdram + address, endWord, 8);
    }
    static constexpr uint8_t opcodes[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xD7, 0xD8, 0xD9, 0xDA,
                                          0xDB, 0xDC, 0xDE, 0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE9, 0xEA, 0xEB,
                                          0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7,
                                          0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF, 0x64};
    std::mt19937 random(29);
    std::vector<GBICommand> list(64);
    for (uint32_t round = 0; round < 2000; round++) {
        for (GBICommand& command : list) {
            const uint8_t opcode = opcodes[random() % sizeof(opcodes)];
            uint32_t low = random() & 0xFFFFFF;
            uint32_t word1 = random();
            if (opcode == 0xE0 && (random() & 1) != 0) {
                low = Marker;
                word1 = ((random() % 6) << 28) | (word1 & 0x00FFFFF8u);
            } else if (opcode == 0x64) {
                low = random() % 60;
            } else if ((random() & 3) == 0) {
                word1 &= 0x00FFFFF8u;
            }
            command = {(uint32_t(opcode) << 24) | low, word1};
        }
        list.front() = enableExtended();
        list.back() = end();
        const uint32_t address = 0x00800000u + (random() % 0x1000) * 0x800;
        run(list, address);
        ASSERT_TRUE(state->returnStack.empty()) << "round " << round;
        ASSERT_GE(rdp().scissorDepth, 1);
        ASSERT_LE(rdp().scissorDepth, 16);
        ASSERT_LE(rsp().modelMatrixStackSize, int32_t(Kova::RSP::ModelMatrixStackCapacity));
        interpreter->loadUcodeGBI(TextF3DEX2, DataAddress, true);
        state->setExtendedAddressing(false);
    }
}

// A whole frame in the game's encoding, from the marker to the full sync.
TEST_F(CommandSetTest, SyntheticFrameGivesTheExpectedWorkload) {
    Kova::WorkloadQueue queue;
    state->setWorkloadQueue(&queue);
    const uint32_t slot = queue.writeCursor;
    kova_testing::SyntheticFrame::write(rdram, ListAddress);
    rsp().reset();
    interpreter->loadUcodeGBI(TextF3DEX2, DataAddress, true);
    interpreter->processDisplayLists(ListAddress, rdram + ListAddress);
    kova_testing::SyntheticFrame::expectWorkload(queue.workloads[slot]);
    state->setWorkloadQueue(nullptr);
}

// F3D and its variants, handlers run directly from their tables.
TEST_F(CommandSetTest, F3DFamilyIndicesAndSkips) {
    // Slots 0..31 hold workload vertices 100..131.
    rsp().setVertex(VertexAddress, 50, 0);
    rsp().setVertex(VertexAddress, 50, 0);
    rsp().setVertex(VertexAddress, 32, 0);
    ASSERT_EQ(rsp().indices[31], 131u);
    rsp().clearGeometryMode(0xFFFFFFFFu);
    const auto runOn = [&](Kova::GBIFamily family, std::vector<GBICommand> commands) {
        Kova::GBI gbi;
        gbi.setRDPHandlers(true);
        Kova::setupF3DVariant(gbi, family);
        const GBICommand* cursor = commands.data();
        gbi.opTable[cursor->opcode()](*state, cursor);
        return cursor - commands.data();
    };
    const auto lastCorners = [&](size_t count) {
        const auto& indices = data().faceIndices;
        return std::vector<uint32_t>(indices.end() - count, indices.end());
    };
    // Indices are stored times 10: 0x0A, 0x14, 0x1E draw 1, 2, 3 and 0x0F draws 1.
    runOn(GBIFamily::F3D, {{0xBF000000u, 0x000A141Eu}});
    EXPECT_EQ(lastCorners(3), (std::vector<uint32_t>{101, 102, 103}));
    runOn(GBIFamily::F3D, {{0xBF000000u, 0x000F141Eu}});
    EXPECT_EQ(lastCorners(3), (std::vector<uint32_t>{101, 102, 103}));
    // Four triangles: word1 0x201 with nibbles 3 and 4 draws (1, 0, 3) and (2, 0, 4).
    runOn(GBIFamily::F3DTri4, {{0xB1000043u, 0x00000201u}});
    EXPECT_EQ(lastCorners(6), (std::vector<uint32_t>{101, 100, 103, 102, 100, 104}));

    // A forced matrix skips the three commands that carry the rest of it.
    putFixedMatrix(MatrixAddress, Kova::float4x4::identity());
    EXPECT_EQ(runOn(GBIFamily::F3D, {{0x039E0000u, MatrixAddress}, {}, {}, {}}), 3);
    // Pop matrix with word1 1 (projection) does nothing.
    rsp().setMatrix(MatrixAddress, 0x01);
    const int32_t depth = rsp().modelMatrixStackSize;
    runOn(GBIFamily::F3D, {{0xBD000000u, 1}});
    EXPECT_EQ(rsp().modelMatrixStackSize, depth);
    runOn(GBIFamily::F3D, {{0xBD000000u, 0}});
    EXPECT_EQ(rsp().modelMatrixStackSize, depth - 1);
    // Move word 2: 0x80000000 + 32 (n + 1) sets n lights.
    runOn(GBIFamily::F3D, {{0xBC000002u, 0x80000000u + 32u * 4u}});
    EXPECT_EQ(rsp().lightCount, 3);
    // Stride 5 ignores 0xB4; its 0xB3 is the first half-command.
    Kova::GBI stride;
    Kova::setupF3DVariant(stride, GBIFamily::F3DStride5);
    EXPECT_EQ(stride.opTable[0xB4], nullptr);
    runOn(GBIFamily::F3DStride5, {{0xB3000000u, 0x1234u}});
    EXPECT_EQ(state->rdpHalf1, 0x1234u);
}

} // namespace
} // namespace kova_test
