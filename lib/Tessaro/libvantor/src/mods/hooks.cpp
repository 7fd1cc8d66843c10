/*
 * Keeps the process-wide hook slot table, orders each slot's hooks by mod order, runs them for
 * translated code, and serves the return-value getters that mods import. run_hook pushes the
 * hooked function's registers onto a per-thread stack before its hooks run and pops them
 * afterwards. A getter called from inside a hook therefore reads the innermost hooked call, even
 * when hooks nest. Slots are filled through reset_hooks, set_hook_slot_count, add_hook and
 * set_hook_slot_return_flag, then sorted once before any run_hook.
 */
#include <vantor/mods/hooks.h>

#include <vantor/mods/mod_manager.h>
#include <vantor/sections.h>

#include <halvane/errors.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vantor::mods {

namespace {

// Indexed by hook slot number; after sorting, each slot's entries run in vector order.
std::vector<HookSlot> g_hook_slots;

// Saved registers of the hooks running on this thread, innermost last. The first
// element, all zero, is what the getters read outside any hook.
std::vector<MipsContext>& hook_context_stack() {
    // The stack is thread_local, so hooks running on different threads never read each other's
    // saved registers.
    thread_local std::vector<MipsContext> stack(1, MipsContext{});
    return stack;
}

const MipsContext& saved_context() {
    return hook_context_stack().back();
}

uint64_t low_word(uint64_t value) {
    // Keeps only the low 32 bits of a register value and passes them to sign_extend_32.
    return sign_extend_32(static_cast<uint32_t>(value));
}

} // namespace

std::vector<uint64_t> mod_order_indices(std::span<const size_t> mod_order) {
    // Sized to the largest listed mod index plus one; e.g. mod_order {2, 0} gives {1, UINT64_MAX,
    // 0}: mod 0 at position 1, mod 1 unlisted, mod 2 at position 0. An empty order gives an empty
    // vector, and a mod listed twice keeps its later position.
    size_t count = 0;
    for (size_t mod_index : mod_order) {
        count = std::max(count, mod_index + 1);
    }
    std::vector<uint64_t> indices(count, UINT64_MAX);
    for (size_t position = 0; position < mod_order.size(); position++) {
        indices[mod_order[position]] = position;
    }
    return indices;
}

void reset_hooks() {
    g_hook_slots.clear();
}

void set_hook_slot_count(size_t count) {
    g_hook_slots.resize(count);
}

void add_hook(size_t slot, size_t mod_index, MipsFunction* func) {
    // Unchecked indexing: slot must be below the count last given to set_hook_slot_count.
    g_hook_slots[slot].entries.push_back(ModCallbackEntry{mod_index, func});
}

void set_hook_slot_return_flag(size_t slot, uint8_t at_return) {
    g_hook_slots[slot].at_return = at_return;
}

namespace {

template <typename Key> void sort_hook_slots(const Key& key) {
    for (HookSlot& slot : g_hook_slots) {
        // Return slots sort by descending position, so the latest mod's return hook runs first,
        // and an unlisted mod (keyed UINT64_MAX) runs before every listed one. Any at_return value
        // other than 1 sorts the slot as an entry slot.
        if (slot.at_return == 1) {
            std::stable_sort(slot.entries.begin(), slot.entries.end(),
                             [&key](const ModCallbackEntry& a, const ModCallbackEntry& b) {
                                 return key(a.mod_index) > key(b.mod_index);
                             });
        } else {
            std::stable_sort(slot.entries.begin(), slot.entries.end(),
                             [&key](const ModCallbackEntry& a, const ModCallbackEntry& b) {
                                 return key(a.mod_index) < key(b.mod_index);
                             });
        }
    }
}

} // namespace

void sort_hooks(std::span<const size_t> mod_order) {
    const std::vector<uint64_t> order = mod_order_indices(mod_order);
    sort_hook_slots([&order](size_t mod_index) { return mod_index < order.size() ? order[mod_index] : UINT64_MAX; });
}

void sort_hooks(const ModManager& manager) {
    sort_hook_slots([&manager](size_t mod_index) { return uint64_t{manager.get_mod_order_key(mod_index)}; });
}

const std::vector<HookSlot>& hook_slots() {
    return g_hook_slots;
}

void register_hook_exports() {
    register_base_export("vantorhook_get_return_s32", vantorhook_get_return_s32);
    register_base_export("vantorhook_get_return_u32", vantorhook_get_return_u32);
    register_base_export("vantorhook_get_return_ptr", vantorhook_get_return_ptr);
    register_base_export("vantorhook_get_return_s16", vantorhook_get_return_s16);
    register_base_export("vantorhook_get_return_u16", vantorhook_get_return_u16);
    register_base_export("vantorhook_get_return_s8", vantorhook_get_return_s8);
    register_base_export("vantorhook_get_return_u8", vantorhook_get_return_u8);
    register_base_export("vantorhook_get_return_s64", vantorhook_get_return_s64);
    register_base_export("vantorhook_get_return_u64", vantorhook_get_return_u64);
    register_base_export("vantorhook_get_return_float", vantorhook_get_return_float);
    register_base_export("vantorhook_get_return_double", vantorhook_get_return_double);
}

} // namespace vantor::mods

using vantor::mods::g_hook_slots;

extern "C" void run_hook(uint8_t* rdram, MipsContext* ctx, size_t slot) {
    const size_t count = g_hook_slots.size();
    if (slot >= count) {
        std::printf("Hook slot %zu triggered, but only %zu hook slots have been registered!\n", slot, count);
        std::fflush(stdout);
        Halvane::report_error("Encountered an error with loaded mods: hook slot out of bounds");
        Halvane::exit_with_status("lib/Tessaro/libvantor/src/mod_hooks", 34, "run_hook", 1);
    }
    std::vector<MipsContext>& stack = vantor::mods::hook_context_stack();
    // This copy is what the getters read through saved_context while this slot's hooks run, and
    // what ctx is reset to after each hook.
    stack.push_back(*ctx);
    for (const vantor::mods::ModCallbackEntry& entry : g_hook_slots[slot].entries) {
        std::get<MipsFunction*>(entry.func)(rdram, ctx);
        // A hook may have pushed deeper and the stack may have moved: index it afresh.
        *ctx = stack.back();
    }
    // Popping makes the enclosing run_hook's registers the getters' source again.
    stack.pop_back();
}

using vantor::mods::low_word;
using vantor::mods::saved_context;

extern "C" {

void vantorhook_get_return_s32(uint8_t*, MipsContext* ctx) {
    // The s32, u32 and ptr getters give the same bits: the low word of r2, passed through
    // sign_extend_32.
    ctx->r[2] = low_word(saved_context().r[2]);
}

void vantorhook_get_return_u32(uint8_t*, MipsContext* ctx) {
    ctx->r[2] = low_word(saved_context().r[2]);
}

void vantorhook_get_return_ptr(uint8_t*, MipsContext* ctx) {
    ctx->r[2] = low_word(saved_context().r[2]);
}

void vantorhook_get_return_s16(uint8_t*, MipsContext* ctx) {
    // Truncates to 16 bits and sign-extends to 64; e.g. a saved r2 of 0x18001 becomes
    // 0xFFFFFFFFFFFF8001.
    ctx->r[2] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(saved_context().r[2])));
}

void vantorhook_get_return_u16(uint8_t*, MipsContext* ctx) {
    // Zero-extends instead: 0x18001 becomes 0x8001.
    ctx->r[2] = static_cast<uint16_t>(saved_context().r[2]);
}

void vantorhook_get_return_s8(uint8_t*, MipsContext* ctx) {
    // Truncates to 8 bits and sign-extends; e.g. a saved r2 of 0x1F0 becomes 0xFFFFFFFFFFFFFFF0.
    ctx->r[2] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(saved_context().r[2])));
}

void vantorhook_get_return_u8(uint8_t*, MipsContext* ctx) {
    ctx->r[2] = static_cast<uint8_t>(saved_context().r[2]);
}

void vantorhook_get_return_s64(uint8_t*, MipsContext* ctx) {
    const MipsContext& saved = saved_context();
    // A 64-bit result arrives as two 32-bit halves in r2 and r3, and each half is copied as its
    // low word through sign_extend_32.
    ctx->r[2] = low_word(saved.r[2]);
    ctx->r[3] = low_word(saved.r[3]);
}

void vantorhook_get_return_u64(uint8_t*, MipsContext* ctx) {
    const MipsContext& saved = saved_context();
    ctx->r[2] = low_word(saved.r[2]);
    ctx->r[3] = low_word(saved.r[3]);
}

void vantorhook_get_return_float(uint8_t*, MipsContext* ctx) {
    // Only the low 32 bits of f0 are copied; the rest of ctx's f0 slot is left unchanged.
    ctx->f[0].u32l = saved_context().f[0].u32l;
}

// A double result fills f0's whole slot (in the 32-bit float mode its upper half is
// f1), so the whole slot is copied.
void vantorhook_get_return_double(uint8_t*, MipsContext* ctx) {
    ctx->f[0].u64 = saved_context().f[0].u64;
}

} // extern "C"
