/*
 * Runtime helpers called by translated code: fatal reports for out-of-range jump tables and break
 * instructions, the status register of coprocessor 0, and a runner that starts a guest thread's
 * entry function with a fresh register context.
 */
#include <vantor/translated_code.h>

#include <halvane/errors.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {
std::atomic<vantor::ThreadStartHook> g_thread_start_hook{nullptr};
constexpr uint32_t kFloatModeBit = 0x04000000;
} // namespace

extern "C" void switch_error(const char* func, uint32_t vram, uint32_t jtbl) {
    std::printf("Switch-case out of bounds in %s at 0x%08X for jump table at 0x%08X\n", func, vram, jtbl);
    Halvane::exit_with_status(__FILE__, __LINE__, __func__, 1);
}

extern "C" void do_break(uint32_t vram) {
    std::printf("Encountered break at original vram 0x%08X\n", vram);
    Halvane::exit_with_status(__FILE__, __LINE__, __func__, 1);
}

// Only the float mode bit may change. Example: with status 0, writing 0x04000000 sets float mode 1
// and is stored, but writing 0x04000001 also flips bit 0 and ends the process before anything is
// stored.
extern "C" void cop0_status_write(MipsContext* ctx, uint32_t value) {
    uint32_t changed = value ^ ctx->status_reg;
    if (changed & kFloatModeBit) {
        set_float_mode(ctx, (value & kFloatModeBit) ? 1 : 0);
        changed &= ~kFloatModeBit;
    }
    if (changed != 0) {
        std::printf("Unhandled status register bits changed: 0x%08X\n", changed);
        Halvane::exit_with_status(__FILE__, __LINE__, __func__, 1);
    }
    ctx->status_reg = value;
}

// Sign-extended like a 32-bit load, so 0x80000000 reads as 0xFFFFFFFF80000000.
extern "C" uint64_t cop0_status_read(MipsContext* ctx) {
    return sign_extend_32(ctx->status_reg);
}

extern "C" void get_memory_size_vantor(uint8_t*, MipsContext* ctx) {
    ctx->r[mips_reg::v0] = 0x00800000;
}

namespace vantor {

void set_thread_start_hook(ThreadStartHook hook) {
    g_thread_start_hook.store(hook);
}

// The hook sees a zeroed context with only sp, a0 and float mode set, and it may adjust the
// context before the entry runs; an unregistered entry ends the process in get_function.
void run_thread_entry(uint8_t* rdram, uint32_t entry, uint32_t sp, uint32_t arg) {
    MipsContext ctx;
    std::memset(&ctx, 0, sizeof(ctx));
    ctx.r[mips_reg::sp] = sign_extend_32(sp);
    ctx.r[mips_reg::a0] = sign_extend_32(arg);
    set_float_mode(&ctx, 0);
    if (ThreadStartHook hook = g_thread_start_hook.load()) {
        hook(rdram, &ctx);
    }
    get_function(entry)(rdram, &ctx);
}

} // namespace vantor
