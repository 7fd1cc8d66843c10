// Game-memory accessors against plain native loads and stores of the same width.
#include <vantor/memory.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// The accessors address game addresses kBase to kBase + kSize, 1 MiB in all.
constexpr uint32_t kBase = 0x80100000;
constexpr uint32_t kSize = 1 << 20;

// The image's pages are touched once before any measurement, so that no benchmark
// measures the first-touch page faults of a fresh reservation.
uint8_t* image() {
    // The static is initialised once, on the first call, and every later call returns the same
    // image.
    static uint8_t* rdram = [] {
        uint8_t* mem = vantor::reserve_memory_image();
        uint8_t* rdram = mem;
        for (uint32_t off = 0; off < kSize; off += 4) {
            // Writing every word of the region touches each of its pages.
            MEM_WU(kBase + off) = 0;
        }
        return mem;
    }();
    return rdram;
}

template <typename T> void native_rw(benchmark::State& state) {
    // Filling the buffer with 1 touches its pages before measuring too.
    std::vector<uint8_t> buffer(kSize, 1);
    uint8_t* data = buffer.data();
    for (auto _ : state) {
        T sum = 0;
        for (uint32_t off = 0; off < kSize; off += sizeof(T)) {
            T v;
            // memcpy reads and writes T at any offset without alignment or aliasing limits. Each
            // element is read, summed and stored plus 1, the same work the accessors do.
            std::memcpy(&v, data + off, sizeof(T));
            sum += v;
            v += 1;
            std::memcpy(data + off, &v, sizeof(T));
        }
        // sum wraps at the width of T and is only kept live.
        benchmark::DoNotOptimize(sum);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

void accessor_w(benchmark::State& state) {
    uint8_t* rdram = image();
    for (auto _ : state) {
        uint32_t sum = 0;
        for (uint32_t off = 0; off < kSize; off += 4) {
            // Does the same read, sum and add-1 store as native_rw, but through the word accessor
            // at game addresses.
            sum += MEM_WU(kBase + off);
            MEM_WU(kBase + off) += 1;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

void accessor_h(benchmark::State& state) {
    uint8_t* rdram = image();
    for (auto _ : state) {
        uint16_t sum = 0;
        for (uint32_t off = 0; off < kSize; off += 2) {
            // The halfword version steps 2 bytes at a time, so it makes twice as many accesses as
            // the word version.
            sum += MEM_HU(kBase + off);
            MEM_HU(kBase + off) += 1;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

void accessor_b(benchmark::State& state) {
    uint8_t* rdram = image();
    for (auto _ : state) {
        uint8_t sum = 0;
        for (uint32_t off = 0; off < kSize; off++) {
            // The byte version makes one access per byte, 1048576 per pass, and its sum wraps
            // modulo 256.
            sum += MEM_BU(kBase + off);
            MEM_BU(kBase + off) += 1;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

// Each width registers its native run and then its accessor run, so their results sit side by
// side.
BENCHMARK(native_rw<uint32_t>)->Name("native_word");
BENCHMARK(accessor_w)->Name("accessor_word");
BENCHMARK(native_rw<uint16_t>)->Name("native_half");
BENCHMARK(accessor_h)->Name("accessor_half");
BENCHMARK(native_rw<uint8_t>)->Name("native_byte");
BENCHMARK(accessor_b)->Name("accessor_byte");

} // namespace
