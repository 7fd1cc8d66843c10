// Translation of whole mods: reading, translating and generating a gcc-built mod of a
// few thousand instructions (time per instruction), and a translated corpus function
// against the same function written as statically translated code.
#include <n64vantor/live_generator.h>

#include <mips/placed_mod.h>
#include <mips_bench/mips_bench.h>
#include <test_support/game_memory.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <sstream>
#include <unordered_map>

namespace {

using namespace N64Vantor;

void BM_TranslateModEndToEnd(benchmark::State& state) {
    apply_translator_decoder_settings();
    const mips_bench::BenchMod mod = mips_bench::read_mod("translation_load");
    const std::unordered_map<uint32_t, size_t> no_game_sections;
    size_t instructions = 0;
    size_t code_size = 0;
    for (auto _ : state) {
        CodeContext context;
        if (parse_mod_symbols(mod.symbols, mod.binary, no_game_sections, context) != ModSymbolsError::Good) {
            state.SkipWithError("the mod does not read");
            return;
        }
        context.rom = mod.binary;
        LiveGeneratorInputs inputs;
        LiveGenerator generator(context.functions.size(), inputs);
        std::vector<std::vector<uint32_t>> statics(context.sections.size());
        instructions = 0;
        for (size_t i = 0; i < context.functions.size(); i++) {
            std::ostringstream text;
            if (!generator.translate_function(context, i, text, statics, true)) {
                state.SkipWithError("a function was not translated");
                return;
            }
            instructions += context.functions[i].words.size();
        }
        LiveGeneratorOutput output = generator.finish();
        if (!output.good) {
            state.SkipWithError("generation failed");
            return;
        }
        benchmark::DoNotOptimize(output.functions.data());
        code_size = output.code_size;
    }
    state.counters["instructions"] = static_cast<double>(instructions);
    state.counters["code_bytes"] = static_cast<double>(code_size);
    state.counters["time_per_instruction"] =
        benchmark::Counter(static_cast<double>(instructions) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TranslateModEndToEnd)->Unit(benchmark::kMillisecond);

// sum_of_squares of the integer corpus as gcc built it, written the way statically
// translated code reads: each instruction one statement on the context's registers,
// Hi and Lo local.
__attribute__((noinline)) void static_sum_of_squares(uint8_t*, MipsContext* ctx) {
    uint64_t lo = 0;
    uint64_t hi = 0;
    if (ctx->r[4] == 0) { // beqz a0, L_a8
        ctx->r[3] = 1;    //   li v1, 1 (delay slot)
        ctx->r[2] = 0;    // L_a8: move v0, zero
        return;           //   jr ra
    }
    ctx->r[3] = 1; // li v1, 1
    ctx->r[2] = 0; // move v0, zero
    for (;;) {
        const int64_t product = int64_t(int32_t(ctx->r[3])) * int64_t(int32_t(ctx->r[3])); // mult v1, v1
        hi = uint64_t(product >> 32);
        lo = sign_extend_32(uint32_t(product));
        ctx->r[3] = sign_extend_32(uint32_t(ctx->r[3]) + 1);                   // addiu v1, v1, 1
        ctx->r[5] = ctx->r[4] < ctx->r[3] ? 1 : 0;                             // sltu a1, a0, v1
        ctx->r[6] = lo;                                                        // mflo a2
        const bool again = ctx->r[5] == 0;                                     // beqz a1, L_88
        ctx->r[2] = sign_extend_32(uint32_t(ctx->r[2]) + uint32_t(ctx->r[6])); // addu v0, v0, a2
        if (!again) {
            break;
        }
    }
    benchmark::DoNotOptimize(hi);
}

constexpr uint32_t kTerms = 3000;

void run_sum(benchmark::State& state, MipsFunction* function, uint8_t* rdram) {
    MipsContext ctx = test_support::make_context();
    set_float_mode(&ctx, 0);
    for (auto _ : state) {
        ctx.r[4] = kTerms;
        function(rdram, &ctx);
        benchmark::DoNotOptimize(ctx.r[2]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTerms);
}

void BM_TranslatedCorpusFunction(benchmark::State& state) {
    test_support::reset_memory_image();
    uint8_t* rdram = test_support::shared_memory_image();
    n64vantor_test::PlacedMod mod("integer_corpus", rdram);
    MipsFunction* function = mod.good() ? mod.function("sum_of_squares") : nullptr;
    if (!function) {
        state.SkipWithError("the corpus was not translated");
        return;
    }
    run_sum(state, function, rdram);
}
BENCHMARK(BM_TranslatedCorpusFunction);

void BM_StaticallyTranslatedFunction(benchmark::State& state) {
    run_sum(state, static_sum_of_squares, nullptr);
}
BENCHMARK(BM_StaticallyTranslatedFunction);

} // namespace
