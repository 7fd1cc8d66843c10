// Controller-pak file system over an in-memory pak: reading and writing a 256-byte save
// note (same-pak test, directory entry, page table from the cache, eight blocks), and the
// save block's checksum.
#include <game/pak/functions.h>
#include <game/pak/screens.h>

#include <vantor/pak.h>

#include <test_support/game_memory.h>

#include <benchmark/benchmark.h>

#include <array>

namespace {

using namespace game::pak;

// The whole pak in memory: 0x8000 bytes, which is 1024 blocks of 32 bytes.
std::array<uint8_t, 0x8000> g_pak;

// Takes the block number from the low 16 bits of a2 and the buffer from a3. It copies 32 bytes, or
// zeros for any block past 1023, and returns 0 in v0.
void read_hook(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t block = game::reg32(ctx, 6) & 0xFFFF, buffer = game::reg32(ctx, 7);
    for (uint32_t i = 0; i < 32; i++) MEM_BU(buffer + i) = block < 1024 ? g_pak[32 * block + i] : 0;
    game::set_reg32(ctx, 2, 0);
}
// Writes outside the 1024 blocks are dropped, and the hook still returns 0.
void write_hook(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t block = game::reg32(ctx, 6) & 0xFFFF, buffer = game::reg32(ctx, 7);
    if (block < 1024) {
        for (uint32_t i = 0; i < 32; i++) g_pak[32 * block + i] = MEM_BU(buffer + i);
    }
    game::set_reg32(ctx, 2, 0);
}
void status_hook(uint8_t*, MipsContext* ctx) {
    game::set_reg32(ctx, 2, 0);
}

constexpr uint32_t kHandle = 0x80400000, kBuffer = 0x80401000, kName = 0x80402000, kExt = 0x80402020;
constexpr uint32_t kNumber = 0x80402040;

// Each Setup starts from a blank pak and creates one 256-byte note holding the bytes 0..255. The
// note's number is left at kNumber for the benchmarks. The hooks are installed before the first
// pak call.
struct Setup {
    Setup() : rdram(test_support::shared_memory_image()) {
        test_support::reset_memory_image();
        test_support::init_context(ctx);
        register_functions();
        // Zeroed first so any bytes beyond the blank image are 0.
        g_pak.fill(0);
        std::copy_n(vantor::blank_pak_image(), vantor::kBlankPakSize, g_pak.begin());
        pak_hooks() = {&read_hook, &write_hook, &status_hook};
        MEM_WU(kCachePort) = 0xFFFFFFFFu;
        call(func_80039640, {0, kHandle, 0});
        for (uint32_t i = 0; i < 16; i++) MEM_BU(kName + i) = uint8_t(0x1A + i);
        call(func_80038640, {kHandle, 0x374B, 0x4E4B5158, kName, kExt, 256, kNumber});
        for (uint32_t i = 0; i < 256; i++) MEM_BU(kBuffer + i) = uint8_t(i);
        // A third argument of 1 writes; BM_PakNoteRead passes 0 to read.
        call(func_80038C90, {kHandle, MEM_WU(kNumber), 1, 0, 256, kBuffer});
    }
    // Restores the runtime hooks so g_pak is not used after this Setup ends.
    ~Setup() { pak_hooks() = runtime_pak_hooks(); }
    // Puts the arguments in the first of the five argument groups and returns the low 32 bits of
    // v0.
    uint32_t call(MipsFunction* f, std::initializer_list<uint32_t> args) {
        return test_support::call_function(rdram, ctx, f, {args, {}, {}, {}, {}}).v0_32();
    }
    uint8_t* rdram;
    MipsContext ctx{};
};

void BM_PakNoteRead(benchmark::State& state) {
    Setup s;
    const uint32_t file = vantor::mem_wu(s.rdram, kNumber);
    for (auto _ : state) {
        if (s.call(func_80038C90, {kHandle, file, 0, 0, 256, kBuffer}) != 0) state.SkipWithError("read failed");
    }
}
BENCHMARK(BM_PakNoteRead);

void BM_PakNoteWrite(benchmark::State& state) {
    Setup s;
    const uint32_t file = vantor::mem_wu(s.rdram, kNumber);
    for (auto _ : state) {
        if (s.call(func_80038C90, {kHandle, file, 1, 0, 256, kBuffer}) != 0) state.SkipWithError("write failed");
    }
}
BENCHMARK(BM_PakNoteWrite);

void BM_SaveBlockChecksum(benchmark::State& state) {
    Setup s;
    // Checksums 254 bytes starting at offset 2 of the note buffer.
    for (auto _ : state) benchmark::DoNotOptimize(s.call(func_8002D5D0, {kBuffer + 2, 254}));
}
BENCHMARK(BM_SaveBlockChecksum);

} // namespace
