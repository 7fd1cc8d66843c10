// Play: the world update's own cost over callees that do nothing, and the effect chains'
// update and draw for 32 chains of 4 nodes (ends closing on each other; the draw with its
// render state, vertices and triangles).
#include <game/play/functions.h>
#include <game/render/functions.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace game::play;

// Registers the render and play functions over a freshly reset image; each benchmark then adds its
// own memory and replacements.
struct Setup {
    Setup() : rdram(test_support::shared_memory_image()), ctx(test_support::make_context()) {
        test_support::reset_memory_image();
        game::render::register_functions();
        game::play::register_functions();
    }
    uint8_t* rdram;
    MipsContext ctx;
};

void BM_WorldUpdateOverhead(benchmark::State& state) {
    Setup s;
    uint8_t* rdram = s.rdram;
    std::vector<std::unique_ptr<test_support::FakeFunction>> fakes;
    // 29 addresses, each given a function with no body for as long as fakes lives.
    for (uint32_t addr :
         {0x800044B4u, 0x8005FBECu, 0x8005C9E0u, 0x80012824u, 0x80001040u, 0x80011440u, 0x8000FCC8u, 0x80007FA0u,
          0x800153E4u, 0x80013DE4u, 0x8007B8F8u, 0x8004609Cu, 0x8007C944u, 0x8006DCD8u, 0x8006DE38u, 0x80011CC4u,
          0x8006DA7Cu, 0x8006DADCu, 0x8006A31Cu, 0x8006A5E4u, 0x8006A40Cu, 0x80069AD4u, 0x8006DD38u, 0x8006DA1Cu,
          0x8006DB90u, 0x8006E34Cu, 0x8007FB18u, 0x8006E2E4u, 0x8005ECC4u}) {
        fakes.push_back(std::make_unique<test_support::FakeFunction>(addr));
    }
    constexpr uint32_t kEye = 0x80300000, kShape = 0x80300100, kRegions = 0x80310000, kRooms = 0x80320000;
    // Sets two players, eye object 0 with its shape, and the region and room record pointers. Only
    // the first region's loaded byte is set.
    MEM_W(kPlayers) = 2;
    MEM_WU(kEyeObject0) = kEye;
    MEM_WU(kEye + kObjectShape) = kShape;
    MEM_WU(kRegionRecords) = kRegions;
    MEM_WU(kRoomRecords) = kRooms;
    MEM_BU(kRegions + kRegionLoaded) = 1;
    for (auto _ : state) {
        func_8001179C(rdram, &s.ctx);
    }
}
BENCHMARK(BM_WorldUpdateOverhead);

void BM_EffectChainsUpdateAndDraw(benchmark::State& state) {
    Setup s;
    uint8_t* rdram = s.rdram;
    constexpr uint32_t kList = 0x80600000, kVertices = 0x80700000, kObjects = 0x80400000;
    // Answers a point request. From the code in a1 it writes (100 + code, 200, 40 for odd codes or
    // 0 for even) to a2 and returns the code; code 3 gives (103, 200, 40).
    test_support::FakeFunction points(0x80012360, [](uint8_t* rdram, MipsContext* c) {
        const uint32_t code = game::reg32(c, mips_reg::a1), out = game::reg32(c, mips_reg::a2);
        MEM_W(out) = 100 + static_cast<int32_t>(code);
        MEM_W(out + 4) = 200;
        MEM_W(out + 8) = static_cast<int32_t>(code & 1) * 40;
        game::set_reg32(c, mips_reg::v0, code);
    });
    // Called once, before effect type 3 is edited and before any chain is built.
    func_80060AE0(rdram, &s.ctx);
    MEM_BU(kEffectTypes + 8 * 3) = 60;
    MEM_BU(kEffectTypes + 8 * 3 + 1) = 5; // B closes on A, and both ends on each other
    // 32 objects 0x100 apart, with four calls each using type 3, for 128 nodes in all.
    for (uint32_t chain = 0; chain < 32; chain++) {
        for (uint32_t n = 0; n < 4; n++) {
            s.ctx.r[4] = kObjects + 0x100 * chain;
            s.ctx.r[5] = 0;
            s.ctx.r[6] = 3;
            func_800125A8(rdram, &s.ctx);
        }
    }
    for (auto _ : state) {
        // Every node in the pool gets its life put back to 50 before each update, so each
        // iteration starts from the same lives.
        for (uint32_t i = 0; i < kNodeCount; i++) MEM_H(kNodePool + kNodeSize * i + node::kLife) = 50;
        func_80012824(rdram, &s.ctx);
        // The draw writes from rewound list and vertex cursors each time, with the render marker
        // set to -1 first.
        MEM_WU(game::render::kListCursor) = kList;
        MEM_WU(game::render::kVertexCursor) = kVertices;
        MEM_W(kRenderMarker) = -1;
        func_80012C00(rdram, &s.ctx);
    }
}
BENCHMARK(BM_EffectChainsUpdateAndDraw);

} // namespace

namespace {

// The frame builder's sound steps of one frame: the state-sound fade, the heard bytes
// cleared, and the region ambience over a row of four regions with a sound each (four slots
// refreshed, their voices moved and faded). The voices are the sound player's records.
void BM_FrameSoundSteps(benchmark::State& state) {
    // Uses the same Setup as the file's other benchmarks, so the image is reset and render and
    // play are registered.
    Setup s;
    uint8_t* rdram = s.rdram;
    constexpr uint32_t kRegions = 0x80400000, kConnections = 0x80410000, kTable = 0x80420000, kShape = 0x80430000;
    int32_t next_voice = 0;
    // One function returns 15; the other hands out voices 0..7 in turn through next_voice, which
    // is captured by reference.
    test_support::FakeFunction plain(0x8005DAA4,
                                     [](uint8_t*, MipsContext* c) { game::set_reg32(c, mips_reg::v0, 15); });
    test_support::FakeFunction positioned(0x8005D978, [&](uint8_t*, MipsContext* c) {
        game::set_reg32(c, mips_reg::v0, static_cast<uint32_t>(next_voice++ & 7));
    });
    MEM_W(kPlayers) = 1;
    MEM_WU(kRegionRecords) = kRegions;
    MEM_WU(kRegionCount) = 4;
    MEM_WU(kConnectionRecords) = kConnections;
    MEM_WU(kAmbientTable) = kTable;
    MEM_WU(kPlayerShapeWord) = kShape;
    // The ambient table entries are 401, 403, 405 and 407.
    for (uint32_t i = 0; i < 4; i++) MEM_HU(kTable + 2 * i) = static_cast<uint16_t>(401 + 2 * i);
    for (uint32_t r = 0; r < 4; r++) {
        const uint32_t rec = kRegions + kRegionSize * r;
        MEM_BU(rec + kRegionLoaded) = 1;
        // Each region gets its own bit: 0x20, 4, 8 and 0x10 for regions 0 to 3.
        MEM_BU(rec + kRegionSoundBits) = static_cast<uint8_t>(r == 0 ? 0x20 : 2u << r);
        // Region r owns connections 2r and 2r + 1, which open onto the regions before and after
        // it, forming a ring; region 0 connects to 3 and 1.
        MEM_HU(rec + kRegionFirstConnection) = static_cast<uint16_t>(2 * r);
        MEM_HU(rec + kRegionConnectionCount) = 2;
        for (uint32_t k = 0; k < 2; k++) {
            const uint32_t c = kConnections + kConnectionSize * (2 * r + k);
            MEM_HU(c + connection::kOtherRegion) = static_cast<uint16_t>(k == 0 ? (r + 3) % 4 : (r + 1) % 4);
            MEM_BU(c + connection::kOpen) = 1;
        }
    }
    // Runs once before the loop. Each iteration then raises the frame count so every pass is a new
    // frame.
    func_80011110(rdram, &s.ctx);
    for (auto _ : state) {
        MEM_WU(kFrameCount) = MEM_WU(kFrameCount) + 1;
        func_800111A0(rdram, &s.ctx);
        func_8005E3AC(rdram, &s.ctx);
        func_8005E3F8(rdram, &s.ctx);
    }
}
BENCHMARK(BM_FrameSoundSteps);

} // namespace
