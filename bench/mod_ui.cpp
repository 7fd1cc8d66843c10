// What a mod pays per call of the UI exports: a style setter (argument reading, id
// look-up, property applied to the engine element) and a texture made from pixels in game
// memory (the copy out of game memory, the image queue left out).
#include <bit>

#include <RmlUi/Core.h>
#include <benchmark/benchmark.h>

#include <test_support/game_memory.h>
#include <vantor/sections.h>

#include "vantorui/mod_ui.h"
#include "vantorui/ui_context.h"
#include "vantorui/ui_runtime.h"

namespace {

// Matches the signature of the sink's queue_rgba32 and does nothing with the pixels it is given.
void queue_nothing_rgba32(const std::string&, const std::vector<uint8_t>&, int32_t, int32_t) {}

void BM_StyleSetterOnElement(benchmark::State& state) {
    // RmlUi and a context are set up before the exports are registered, so the created element has
    // an engine context to live in.
    Rml::Initialise();
    Rml::Context* rml = Rml::CreateContext("bench", {800, 600});
    vantorui::set_ui_rml_context(rml);
    vantorui::register_ui_exports();
    uint8_t* rdram = test_support::shared_memory_image();
    MipsContext ctx = test_support::make_context();
    set_float_mode(&ctx, 0);
    vantorui::ContextId context = vantorui::create_context();
    context.open();
    MipsFunction* create = vantor::find_base_export("vantorui_create_element");
    MipsFunction* set_width = vantor::find_base_export("vantorui_set_width");
    // Arguments go in the registers the exported function reads, a0 and a1, before the call.
    ctx.r[mips_reg::a0] = context.slot_id;
    ctx.r[mips_reg::a1] = 0xFFFFFFFEu;
    create(rdram, &ctx);
    // Only the low 32 bits of v0 are kept as the element handle that later calls pass back.
    const uint64_t element = ctx.r[mips_reg::v0] & 0xFFFFFFFFu;
    float width = 1.0f;
    for (auto _ : state) {
        ctx.r[mips_reg::a0] = element;
        // The float travels as its bit pattern in a1. Width grows by 1 each iteration, so every
        // call sets a different value.
        ctx.r[mips_reg::a1] = std::bit_cast<uint32_t>(width);
        ctx.r[mips_reg::a2] = 1;
        set_width(rdram, &ctx);
        width += 1.0f;
    }
    // Teardown runs in reverse order of set-up, with the engine shut down last.
    context.close();
    vantorui::destroy_all_contexts();
    vantorui::set_ui_rml_context(nullptr);
    Rml::Shutdown();
}
BENCHMARK(BM_StyleSetterOnElement);

void BM_CreateTextureRgba32(benchmark::State& state) {
    vantorui::register_ui_exports();
    vantorui::ModImageSink sink;
    sink.queue_rgba32 = &queue_nothing_rgba32;
    vantorui::set_mod_image_sink(sink);
    uint8_t* rdram = test_support::shared_memory_image();
    MipsContext ctx = test_support::make_context();
    set_float_mode(&ctx, 0);
    MipsFunction* create = vantor::find_base_export("vantorui_create_texture_rgba32");
    // side comes from Arg: 64 or 256.
    const auto side = uint32_t(state.range(0));
    for (auto _ : state) {
        // The registers are reset every iteration because the call's return goes in v0. Pixels are
        // read from address 0x80200000, side by side in size.
        ctx.r[mips_reg::a0] = 0x80200000u;
        ctx.r[mips_reg::a1] = side;
        ctx.r[mips_reg::a2] = side;
        create(rdram, &ctx);
        benchmark::DoNotOptimize(ctx.r[mips_reg::v0]);
    }
    // Four bytes per pixel: side 256 gives 262144 bytes per call.
    state.SetBytesProcessed(int64_t(state.iterations()) * side * side * 4);
    // Resets the sink to empty after the run.
    vantorui::set_mod_image_sink({});
}
BENCHMARK(BM_CreateTextureRgba32)->Arg(64)->Arg(256);

} // namespace
