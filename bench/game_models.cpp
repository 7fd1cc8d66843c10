// A model of the most vertices a model may have (2921) in two animation frames: the pose
// of all vertices between the frames, and the interpretation of a command stream that
// loads every vertex in lists of 32 and draws a triangle per three. Both frames and the
// model are resident, as they are from the second frame of play on.
#include <game/boot/frame.h>
#include <game/boot/functions.h>
#include <game/boot/heap.h>
#include <game/draw/functions.h>
#include <game/draw/model.h>
#include <game/engine/functions.h>
#include <game/render/functions.h>
#include <game/world/functions.h>

#include <test_support/game_memory.h>
#include <test_support/model_builder.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>

namespace {

namespace mb = test_support::model;

// Fixed addresses in the memory image for the object, its instance, model record and animation,
// and for the output list and vertex areas that interpret() rewinds to on every call.
constexpr uint32_t kObject = 0x80A00000, kInstance = 0x80A01000, kModel = 0x80A02000, kAnim = 0x80A03000;
constexpr uint32_t kList = 0x80B00000, kVertices = 0x80C00000;
constexpr uint32_t kVertexCount = 2921;

// Builds one command stream covering every vertex. Each run of up to 32 vertices is a command 1
// with the count, one 7-byte entry per vertex, then a command 6 with the triangle count and three
// slot bytes per triangle. 2921 = 91 × 32 + 9, so there are 92 runs: 91 full runs of 10 triangles
// each, and a last run of 9 vertices with 3 triangles, 913 triangles in all.
std::vector<uint8_t> all_vertices_stream() {
    std::vector<uint8_t> s;
    for (uint32_t first = 0; first < kVertexCount; first += 32) {
        const uint32_t n = std::min(32u, kVertexCount - first);
        s.insert(s.end(), {1, 0, static_cast<uint8_t>(n)});
        for (uint32_t k = 0; k < n; k++) {
            const uint32_t i = first + k;
            // The vertex index is written high byte first; the largest index, 2920, fits in two
            // bytes. The fourth byte is -k cut to eight bits, so slot 1 gives 255.
            s.insert(s.end(), {static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i), static_cast<uint8_t>(k),
                               static_cast<uint8_t>(-k), 0x40, 0x80, 0xC0});
        }
        // The count is n / 3 rounded down, and the loop below writes exactly that many triples.
        // For n = 32, t runs 0, 3, …, 27, giving 10 triangles; slots 30 and 31 are loaded but no
        // triangle uses them.
        s.insert(s.end(), {6, static_cast<uint8_t>(n / 3)});
        for (uint32_t t = 0; t + 2 < n; t += 3) {
            s.insert(s.end(), {static_cast<uint8_t>(t), static_cast<uint8_t>(t + 1), static_cast<uint8_t>(t + 2)});
        }
    }
    // A single 7 is written once, after the last run.
    s.push_back(7);
    return s;
}

// Prepares one resident model for all three benchmarks. The order matters: the image is reset
// before anything is written, functions are registered before any is called, and the cartridge
// read is in place before the first pose.
struct Setup {
    Setup() : rdram(test_support::shared_memory_image()), ctx(test_support::make_context()) {
        test_support::reset_memory_image();
        game::boot::register_functions();
        game::engine::register_functions();
        game::world::register_functions();
        game::render::register_functions();
        game::draw::register_functions();
        MEM_WU(game::boot::kFreeMemoryStart) = game::boot::kFreeMemoryValue;
        MEM_BU(game::heap::kHas8MiB) = 1;
        func_8001E99C(rdram, &ctx);
        // The optional lets the read hook be created here, after the reset, and removed with the
        // Setup. It serves reads from rom, which is declared earlier and so is built first.
        cartridge.emplace(mb::kCartridgeRead, mb::cartridge_read(rom));

        mb::ModelSpec spec;
        spec.streams = {all_vertices_stream()};
        spec.frames.resize(2);
        // Frame 0 puts vertex i at (i, -i, i/2) and frame 1 at (i + 100, i, -i); for i = 7 that is
        // (7, -7, 3) and (107, 7, -7). Every index up to 2920 fits in int16_t.
        for (uint32_t i = 0; i < kVertexCount; i++) {
            const auto v = static_cast<int16_t>(i);
            spec.frames[0].push_back({v, static_cast<int16_t>(-v), static_cast<int16_t>(v / 2)});
            spec.frames[1].push_back({static_cast<int16_t>(v + 100), v, static_cast<int16_t>(-v)});
        }
        // put_model lays the model out in rom and returns where its parts went; write_record then
        // writes the record at kModel, where the instance points.
        built = mb::put_model(rom, spec);
        built.write_record(rdram, kModel);
        // Links object to instance to model, and object to animation: the chain reachable from
        // kObject, the only address pose() passes.
        MEM_WU(kObject + game::model::object::kInstance) = kInstance;
        MEM_WU(kObject + game::model::object::kAnim) = kAnim;
        MEM_WU(kInstance + game::model::instance::kModel) = kModel;
        MEM_H(kAnim + 10) = 1;
        MEM_W(kAnim + 12) = 300;
        pose(); // loads the model and both frames
    }
    // Passes kObject in a0 and -1 in a1. Because Setup has already posed once, each timed call
    // finds the model and both frames resident.
    void pose() {
        ctx.r[4] = kObject;
        ctx.r[5] = -1;
        func_8001CB00(rdram, &ctx);
    }
    // Rewinds the list, vertex and stream cursors on every call, so each run writes the same areas
    // instead of advancing through memory. The stream address is the model's word at offset 4 plus
    // the offset put_model recorded for the stream built by all_vertices_stream.
    void interpret() {
        MEM_WU(game::render::kListCursor) = kList;
        MEM_WU(game::render::kVertexCursor) = kVertices;
        MEM_WU(game::render::kStreamAddress) = kVertices;
        ctx.r[4] = MEM_WU(kModel + 4) + built.streams[0];
        ctx.r[5] = game::model::kStaging;
        ctx.r[6] = 1;
        ctx.r[7] = kInstance;
        func_8001D68C(rdram, &ctx);
    }

    uint8_t* rdram;
    MipsContext ctx;
    test_support::SyntheticRom rom{0xC00000};
    std::optional<test_support::FakeFunction> cartridge;
    mb::BuiltModel built;
};

void BM_PoseAllVertices(benchmark::State& state) {
    Setup s;
    for (auto _ : state) s.pose();
    // Items are vertices, so the reported rate is vertices per second.
    state.SetItemsProcessed(state.iterations() * kVertexCount);
}
BENCHMARK(BM_PoseAllVertices);

void BM_InterpretAllVertices(benchmark::State& state) {
    Setup s;
    for (auto _ : state) s.interpret();
    state.SetItemsProcessed(state.iterations() * kVertexCount);
}
BENCHMARK(BM_InterpretAllVertices);

// Runs both steps in every iteration, pose first.
void BM_PoseAndInterpret(benchmark::State& state) {
    Setup s;
    for (auto _ : state) {
        s.pose();
        s.interpret();
    }
    state.SetItemsProcessed(state.iterations() * kVertexCount);
}
BENCHMARK(BM_PoseAndInterpret);

} // namespace
