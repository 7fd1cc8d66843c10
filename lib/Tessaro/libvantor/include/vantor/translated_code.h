#pragma once
// Runtime functions that translated code calls.
#include <cstdint>

#include <vantor/mips_context.h>

extern "C" {
// The function at an N64 address; ends the process when there is none.
MipsFunction* get_function(uint32_t addr);
// A jump-table index out of range. Never returns.
[[noreturn]] void switch_error(const char* func, uint32_t vram, uint32_t jtbl);
// A MIPS break instruction. Never returns.
[[noreturn]] void do_break(uint32_t vram);
void cop0_status_write(MipsContext* ctx, uint32_t value);
uint64_t cop0_status_read(MipsContext* ctx);
// Replacement of the library's memory-size query: v0 = 8 MiB.
void get_memory_size_vantor(uint8_t* rdram, MipsContext* ctx);
}

namespace vantor {

using ThreadStartHook = void (*)(uint8_t* rdram, MipsContext* ctx);

// Runs a game thread's entry function on the calling host thread.
void run_thread_entry(uint8_t* rdram, uint32_t entry, uint32_t sp, uint32_t arg);
// The started game's hook called before every game thread's entry function (may be null).
void set_thread_start_hook(ThreadStartHook hook);

} // namespace vantor
