// The display-list walker's own cost: 10,000 commands through trivial handlers, with
// calls into a sub-list every 100 commands; and the workload's address map, which records
// one entry per transform a frame records.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include <xxhash.h>

#include "kova/display_list.h"
#include "kova/state.h"
#include "kova/workload.h"

namespace {

constexpr uint32_t TextAddress = 0x10000;
constexpr uint32_t DataAddress = 0x20000;
constexpr uint32_t ListAddress = 0x100000;
constexpr uint32_t SubListAddress = 0x200000;
constexpr uint32_t CommandCount = 10000;

const Kova::GBIVersion BenchVersion{"bench", Kova::GBIFamily::F3DEX2, {0, 0, 0, 0}, false};

void put(std::vector<uint8_t>& memory, uint32_t address, uint32_t word0, uint32_t word1) {
    std::memcpy(memory.data() + address, &word0, 4);
    std::memcpy(memory.data() + address + 4, &word1, 4);
}

void noInterrupts() {}

void BM_DisplayListWalk(benchmark::State& bench) {
    std::vector<uint8_t> memory(0x400000);
    Kova::GBIDatabase database;
    database.text = {{0x100, XXH3_64bits(memory.data() + TextAddress, 0x100), {&BenchVersion}}};
    database.data = {{0x100, XXH3_64bits(memory.data() + DataAddress, 0x100), {&BenchVersion}}};
    Kova::DisplayListInterpreter interpreter(database);
    uint32_t interrupts = 0;
    Kova::State state(memory.data(), &interrupts, &noInterrupts);
    interpreter.setState(&state);
    interpreter.loadUcodeGBI(TextAddress, DataAddress, true);
    interpreter.getCurrentGBI()->opTable[0x01] = [](Kova::State& s, const Kova::GBICommand*& cursor) {
        s.rdpHalf1 += cursor->word1;
    };
    // 99 counting commands and one call per hundred; the sub-list is one command and an end.
    uint32_t address = ListAddress;
    uint32_t commands = 0;
    while (commands + 3 < CommandCount) {
        for (int i = 0; i < 97 && commands + 3 < CommandCount; i++, commands++, address += 8) {
            put(memory, address, 0x01000000, 1);
        }
        put(memory, address, 0xDE000000, SubListAddress);
        address += 8;
        commands += 3;
    }
    while (commands < CommandCount - 1) {
        put(memory, address, 0x01000000, 1);
        address += 8;
        commands++;
    }
    put(memory, address, 0xDF000000, 0);
    put(memory, SubListAddress, 0x01000000, 1);
    put(memory, SubListAddress + 8, 0xDF000000, 0);
    for (auto _ : bench) {
        interpreter.processDisplayLists(ListAddress, memory.data() + ListAddress);
        benchmark::DoNotOptimize(state.rdpHalf1);
    }
    bench.SetItemsProcessed(int64_t(bench.iterations()) * CommandCount);
}
BENCHMARK(BM_DisplayListWalk)->Unit(benchmark::kMicrosecond);

// One frame's transforms into the address map, refilled each iteration, and one lookup: the matrix
// addresses rise as a game's frame loads them (argument 1 = 0), or two addresses alternate,
// the lower one last, as a list that loads two projections in a loop makes them (1).
void BM_AddressMapInserts(benchmark::State& bench) {
    const uint32_t count = uint32_t(bench.range(0));
    const bool alternating = bench.range(1) != 0;
    Kova::AddressMultimap map;
    for (auto _ : bench) {
        map.clear();
        for (uint32_t i = 0; i < count; i++) {
            const uint32_t address = alternating ? 0x100000u + ((i + 1) & 1) * 0x40 : 0x100000u + i * 0x40;
            map.emplace(address, i);
        }
        // One lookup, as a frame that edits a transform group by its address makes.
        benchmark::DoNotOptimize(map.count(0x100000u));
    }
    bench.SetItemsProcessed(int64_t(bench.iterations()) * count);
}
BENCHMARK(BM_AddressMapInserts)->ArgsProduct({{512, 32768}, {0, 1}})->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
