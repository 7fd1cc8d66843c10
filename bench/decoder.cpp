// Decoding speed of the MIPS decoder: instructions per second over a buffer of
// words that mixes every opcode table (random words decode through all of them,
// invalid ones included), and over a buffer of typical compiled code.
#include <n64vantor/decoder.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr size_t kWords = 1 << 16;

std::vector<uint32_t> random_words() {
    std::mt19937 rng(4300);
    std::vector<uint32_t> words(kWords);
    for (uint32_t& w : words) {
        w = rng();
    }
    return words;
}

// A function body's worth of common instructions, repeated.
std::vector<uint32_t> code_words() {
    const uint32_t body[] = {
        0x27BDFFE8, // addiu $sp, $sp, -0x18
        0xAFBF0014, // sw $ra, 0x14($sp)
        0x3C048010, // lui $a0, 0x8010
        0x8C841234, // lw $a0, 0x1234($a0)
        0x10800003, // beq $a0, $zero, +3
        0x00000000, // nop
        0x0C004000, // jal 0x80010000
        0x00852021, // addu $a0, $a0, $a1
        0x46062100, // add.s $f4, $f4, $f6
        0x8FBF0014, // lw $ra, 0x14($sp)
        0x03E00008, // jr $ra
        0x27BD0018, // addiu $sp, $sp, 0x18
    };
    std::vector<uint32_t> words;
    words.reserve(kWords);
    while (words.size() < kWords) {
        for (uint32_t w : body) {
            words.push_back(w);
        }
    }
    words.resize(kWords);
    return words;
}

void decode_all(benchmark::State& state, const std::vector<uint32_t>& words) {
    N64Vantor::apply_translator_decoder_settings();
    for (auto _ : state) {
        uint32_t vram = 0x80000000;
        for (uint32_t w : words) {
            const N64Vantor::Instruction in(w, vram);
            benchmark::DoNotOptimize(in);
            vram += 4;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(words.size()));
}

void decode_random(benchmark::State& state) {
    static const std::vector<uint32_t> words = random_words();
    decode_all(state, words);
}
BENCHMARK(decode_random);

void decode_code(benchmark::State& state) {
    static const std::vector<uint32_t> words = code_words();
    decode_all(state, words);
}
BENCHMARK(decode_code);

} // namespace
