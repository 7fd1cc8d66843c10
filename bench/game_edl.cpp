// Unpacking speed of EDL blocks by method, in bytes of output per second.
#include <game/engine/edl.h>
#include <game/engine/functions.h>

#include <test_support/edl_builder.h>
#include <test_support/game_memory.h>

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

namespace edl = test_support::edl;
constexpr uint32_t kState = 0x80100000;
constexpr uint32_t kSrc = 0x80200000;
constexpr uint32_t kDst = 0x80400000;
// The source and destination lie 2 MiB apart, which leaves room for a block several times the 256
// KiB output.
constexpr uint32_t kSize = 256 * 1024;

// Text-like data with repeats, the kind of level and model data that packs well.
std::vector<uint8_t> sample_data() {
    // The fixed seed makes all three methods pack identical data on every run.
    std::mt19937 rng(17);
    const std::string words[] = {"vertex ", "region ", "model ", "frame ", "node ", "light ", "texture "};
    std::vector<uint8_t> data;
    while (data.size() < kSize) {
        const std::string& w = words[rng() % 7];
        data.insert(data.end(), w.begin(), w.end());
        // About one word in four is followed by a random byte, which breaks up the repeats.
        if (rng() % 4 == 0) data.push_back(uint8_t(rng()));
    }
    // The last word can overshoot kSize, so the data is trimmed to exactly 256 KiB.
    data.resize(kSize);
    return data;
}

void unpack_method(benchmark::State& state, int method) {
    uint8_t* rdram = test_support::shared_memory_image();
    test_support::reset_memory_image();
    edl::put_code_tables(rdram);
    const std::vector<uint8_t> data = sample_data();
    std::vector<uint8_t> payload;
    // Method 0 is stored and 3 is bytewise; any other value, such as BM_EdlHuffman's 1, is packed
    // with Huffman.
    switch (method) {
    case 0: payload = edl::pack_stored(data); break;
    case 3: payload = edl::pack_bytewise(data); break;
    default: payload = edl::pack_huffman(data); break;
    }
    const std::vector<uint8_t> block = edl::make_block(method, true, kSize, payload);
    vantor::copy_to_game(rdram, kSrc, block.data(), uint32_t(block.size()));
    MipsContext ctx = test_support::make_context();
    for (auto _ : state) {
        // The state fields are rewritten every iteration, so each call starts from the same source
        // and destination.
        vantor::mem_wu(rdram, kState + game::edl::kDestination) = kDst;
        vantor::mem_wu(rdram, kState + game::edl::kSource) = kSrc;
        vantor::mem_wu(rdram, kState + game::edl::kMachineOrder) = 1;
        // a0 holds the address sign-extended as a 64-bit register value, so 0x80100000 becomes
        // 0xFFFFFFFF80100000.
        ctx.r[mips_reg::a0] = sign_extend_32(kState);
        func_80013A38(rdram, &ctx);
        if (vantor::mem_w(rdram, kState + game::edl::kResult) != 0) {
            state.SkipWithError("unpacking failed");
            break;
        }
    }
    // Throughput is counted in unpacked output bytes, kSize for each iteration.
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
    // ratio is the packed block size over the output size; stored blocks come out just above 1
    // because of their header.
    state.counters["ratio"] = double(block.size()) / kSize;
}

void BM_EdlStored(benchmark::State& state) {
    unpack_method(state, 0);
}
void BM_EdlHuffman(benchmark::State& state) {
    unpack_method(state, 1);
}
void BM_EdlBytewise(benchmark::State& state) {
    unpack_method(state, 3);
}

BENCHMARK(BM_EdlStored);
BENCHMARK(BM_EdlHuffman);
BENCHMARK(BM_EdlBytewise);

} // namespace
