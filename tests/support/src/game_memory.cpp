/*
 * Gives tests one process-wide game memory image, a fresh MIPS context, and a helper that calls a
 * recompiled function, passing the first four integers in a0 to a3 and the rest on the stack.
 * GameMemoryTest::SetUp ties these together: it resets the image before each test, points rdram at
 * it and reinitialises ctx.
 */
#include <test_support/game_memory.h>

#include <platform/memory.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace test_support {

uint8_t* shared_memory_image() {
    // The lambda runs once, on the first call; a failed reservation aborts, because no test can
    // run without the image.
    static uint8_t* image = [] {
        uint8_t* base = vantor::reserve_memory_image();
        if (base == nullptr) {
            std::fprintf(stderr, "test support: cannot reserve the memory image\n");
            std::abort();
        }
        return base;
    }();
    return image;
}

void reset_memory_image() {
    platform::discard_memory(shared_memory_image(), vantor::kMemoryImageOpenSize);
}

void init_context(MipsContext& ctx) {
    std::memset(&ctx, 0, sizeof(ctx));
    set_float_mode(&ctx, 0);
    ctx.r[mips_reg::sp] = sign_extend_32(kTestStackTop);
}

MipsContext make_context() {
    MipsContext ctx;
    init_context(ctx);
    return ctx;
}

CallResult call_function(uint8_t* rdram, MipsContext& ctx, MipsFunction* func, const CallArgs& args) {
    const uint32_t old_sp = static_cast<uint32_t>(ctx.r[mips_reg::sp]);
    uint32_t sp = old_sp;
    if (args.ints.size() > 4) {
        // The frame covers a 0x10 area for a0 to a3 plus four bytes per extra argument, rounded up
        // to 8 and at least 0x18: six ints give 0x18 and eight give 0x20.
        const uint32_t frame = (0x10 + 4 * static_cast<uint32_t>(args.ints.size() - 4) + 7) & ~7u;
        sp = old_sp - (frame < 0x18 ? 0x18 : frame);
        for (size_t i = 4; i < args.ints.size(); i++) {
            vantor::mem_wu(rdram, sp + 0x10 + 4 * static_cast<uint32_t>(i - 4)) = args.ints[i];
        }
    }
    ctx.r[mips_reg::sp] = sign_extend_32(sp);
    for (size_t i = 0; i < args.ints.size() && i < 4; i++) {
        ctx.r[mips_reg::a0 + i] = sign_extend_32(args.ints[i]);
    }
    if (args.f12) ctx.f[12].fl = *args.f12;
    if (args.f14) ctx.f[14].fl = *args.f14;
    // The doubles are written after the floats, so setting both d12 and f12 leaves the double in
    // that slot.
    if (args.d12) ctx.f[12].d = *args.d12;
    if (args.d14) ctx.f[14].d = *args.d14;
    func(rdram, &ctx);
    if (static_cast<uint32_t>(ctx.r[mips_reg::sp]) != sp) {
        ADD_FAILURE() << "the called function did not restore sp";
    }
    // sp goes back to the caller's value even when the callee did not restore it, so later calls
    // in the same test start from the right stack.
    ctx.r[mips_reg::sp] = sign_extend_32(old_sp);
    return CallResult{ctx.r[mips_reg::v0], ctx.r[mips_reg::v1], ctx.f[0].fl, ctx.f[0].d};
}

void GameMemoryTest::SetUp() {
    reset_memory_image();
    rdram = shared_memory_image();
    init_context(ctx);
}

void redirect_stdout_to_stderr() {
    // Flushing first sends output already buffered for stdout to its old target before the
    // descriptor is replaced.
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

} // namespace test_support
