/*
 * Backs the kit header: a frame checks its size before lowering sp, and the endless-stop wrapper
 * leaves its caller in a per-thread word that take_endless_stop_caller reads once, so a test's
 * fake stop can tell who gave up.
 */
#include <game/kit.h>

#include <halvane/errors.h>

#include <cstdio>

namespace game {

StackFrame::StackFrame(MipsContext* ctx, uint32_t size) : ctx_(ctx), saved_(ctx->r[mips_reg::sp]) {
    // A size below 0x18 or not a multiple of 8 ends the program with status 1 before sp changes.
    if (size < 0x18 || (size & 7) != 0) {
        std::fprintf(stderr, "[Game] stack frame of 0x%X bytes is not 8-aligned or below 0x18\n", size);
        Halvane::exit_with_status(__FILE__, __LINE__, __func__, 1);
    }
    // Only the low 32 bits are used: sp 0x801FFF00 with size 0x20 gives base 0x801FFEE0, stored
    // back sign-extended.
    base_ = static_cast<uint32_t>(saved_) - size;
    ctx_->r[mips_reg::sp] = sign_extend_32(base_);
}

namespace {
thread_local uint32_t t_stop_caller = 0;
} // namespace

void call_endless_stop(uint8_t* rdram, MipsContext* ctx, uint32_t caller) {
    t_stop_caller = caller;
    call_function(rdram, ctx, kEndlessStop);
    t_stop_caller = 0; // only a test's stop returns
}

uint32_t take_endless_stop_caller() {
    const uint32_t caller = t_stop_caller;
    t_stop_caller = 0;
    return caller;
}

void stop_at_tree_cycle(uint8_t* rdram, MipsContext* ctx, uint32_t caller, uint32_t nodes) {
    constexpr uint32_t kCurrentRegion = 0x8013108C;
    std::fprintf(stderr, "[Game] func_%08X: the tree of region %d is deeper than its %u nodes\n", caller,
                 MEM_W(kCurrentRegion), nodes);
    call_endless_stop(rdram, ctx, caller);
}

void register_functions(std::span<const FunctionEntry> list) {
    for (const FunctionEntry& entry : list) {
        vantor::put_function(entry.addr, entry.func);
    }
}

} // namespace game
