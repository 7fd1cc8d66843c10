// Synthesizer services: filter headers, the parameter-update pool, the physical-voice
// lists with voice stealing, the player list and time conversions.
#include "audio_internal.h"

using namespace game;
using namespace game::audio;
using namespace game::audio::detail;
using namespace mips_reg;

// Sets up a filter header with no source, the given pull and parameter functions, zero kIn and
// kOut, and the given type. func_8003C3F4 replaces the pull word afterwards.
extern "C" void func_8003E7A0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t f = reg32(ctx, a0);
    MEM_WU(f + filter::kSource) = 0;
    MEM_WU(f + filter::kPull) = reg32(ctx, a1);
    MEM_WU(f + filter::kSetParam) = reg32(ctx, a2);
    MEM_H(f + filter::kIn) = 0;
    MEM_H(f + filter::kOut) = 0;
    MEM_W(f + filter::kType) = reg32s(ctx, a3);
}

// Takes the head record of the update pool, a singly linked list through update::kNext, and clears
// its link. An empty pool yields 0.
extern "C" void func_80032D4C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t s = synthesizer(rdram);
    const uint32_t record = MEM_WU(s + syn::kUpdatePool);
    if (record != 0) {
        MEM_WU(s + syn::kUpdatePool) = MEM_WU(record + update::kNext);
        MEM_WU(record + update::kNext) = 0;
    }
    set_reg32(ctx, v0, record);
}

extern "C" void func_80032D78(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t s = synthesizer(rdram);
    const uint32_t record = reg32(ctx, a0);
    MEM_WU(record + update::kNext) = MEM_WU(s + syn::kUpdatePool);
    MEM_WU(s + syn::kUpdatePool) = record;
}

// Moves every retired voice to the free list. The head is reread each turn because link_remove
// takes it off.
extern "C" void func_80032D90(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t s = reg32(ctx, a0);
    for (uint32_t pv = MEM_WU(s + syn::kRetiredList); pv != 0; pv = MEM_WU(s + syn::kRetiredList)) {
        link_remove(rdram, ctx, pv);
        link_insert(rdram, ctx, pv, s + syn::kFreeList);
    }
}

extern "C" void func_80032DE4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t s = reg32(ctx, a0), pv = reg32(ctx, a1);
    link_remove(rdram, ctx, pv);
    link_insert(rdram, ctx, pv, s + syn::kRetiredList);
}

// Gets a physical voice for a priority given as the sign-extended low half of a2 and writes it to
// out. A retired voice is preferred, then a free one; either one moves to the allocated list and 0
// is returned.
extern "C" void func_80033138(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t s = reg32(ctx, a0), out = reg32(ctx, a1);
    int32_t priority = sext16(reg32(ctx, a2));
    uint32_t pv = MEM_WU(s + syn::kRetiredList);
    if (pv == 0) pv = MEM_WU(s + syn::kFreeList);
    if (pv != 0) {
        MEM_WU(out) = pv;
        link_remove(rdram, ctx, pv);
        link_insert(rdram, ctx, pv, s + syn::kAllocList);
        set_reg32(ctx, v0, 0);
        return;
    }
    // Otherwise a voice is stolen if its owner's priority is at most the bound and its
    // kStealOffset is 0. Each match lowers the bound, so request 10 with owners 8, 5, 5 picks the
    // third. That voice stays allocated and 1 is returned; with no match, out keeps 0 and 0 is
    // returned.
    uint32_t stolen = 0;
    for (uint32_t e = MEM_WU(s + syn::kAllocList); e != 0; e = MEM_WU(e + link::kNext)) {
        const uint32_t owner = MEM_WU(e + pvoice::kOwner);
        const int32_t owner_priority = MEM_H(owner + voice::kPriority);
        if (owner_priority <= priority && MEM_W(e + pvoice::kStealOffset) == 0) {
            MEM_WU(out) = e;
            priority = owner_priority;
            stolen = 1;
        }
    }
    set_reg32(ctx, v0, stolen);
}

extern "C" void func_80032F10(uint8_t* rdram, MipsContext* ctx) {
    MEM_WU(reg32(ctx, a0) + syn::kPlayers) = 0;
}

// Pushes the node at the head of the player list, stamped with the current time, inside a
// MaskedSection.
extern "C" void func_80032F20(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t s = reg32(ctx, a0), n = reg32(ctx, a1);
    MaskedSection masked(rdram, ctx);
    MEM_W(n + node::kTime) = MEM_W(s + syn::kCurTime);
    MEM_WU(n + node::kNext) = MEM_WU(s + syn::kPlayers);
    MEM_WU(s + syn::kPlayers) = n;
}

namespace {

// time x rate / divisor + addend, with the divisor and addend doubles of the game's data.
int32_t time_to_samples(uint8_t* rdram, uint32_t s, int32_t time, uint32_t divisor, uint32_t addend) {
    const float product = static_cast<float>(time) * static_cast<float>(MEM_W(s + syn::kOutputRate));
    const double value =
        static_cast<double>(product) / vantor::mem_read_f64(rdram, divisor) + vantor::mem_read_f64(rdram, addend);
    return trunc_w(static_cast<float>(value));
}

} // namespace

extern "C" void func_80032E24(uint8_t* rdram, MipsContext* ctx) {
    set_reg32(ctx, v0, time_to_samples(rdram, reg32(ctx, a0), reg32s(ctx, a1), 0x800AA450, 0x800AA458));
}

// Clears the low 4 bits, rounding down to a multiple of 16: 1000 becomes 992 and -5 becomes -16.
extern "C" void func_80032E6C(uint8_t* rdram, MipsContext* ctx) {
    const int32_t n = time_to_samples(rdram, reg32(ctx, a0), reg32s(ctx, a1), 0x800AA460, 0x800AA468);
    set_reg32(ctx, v0, static_cast<uint32_t>(n) & ~0xFu);
}

// With an empty player list the answer is "none due": the word at a1 is 0 and v0 is the
// current time plus the largest delay, so that no caller finds it due; node 0 is never read.
extern "C" void func_80032EB8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t s = reg32(ctx, a0), out = reg32(ctx, a1);
    MEM_WU(out) = 0;
    int32_t best = 0x7FFFFFFF;
    const int32_t now = MEM_W(s + syn::kCurTime);
    // Keeps the node whose time is nearest ahead of now; on ties the earlier node stays. Example:
    // now 100 with nodes at 130 then 110 chooses 110, which is returned.
    for (uint32_t n = MEM_WU(s + syn::kPlayers); n != 0; n = MEM_WU(n + node::kNext)) {
        const int32_t d = MEM_W(n + node::kTime) - now;
        if (d < best) {
            MEM_WU(out) = n;
            best = d;
        }
    }
    const uint32_t chosen = MEM_WU(out);
    set_reg32(ctx, v0, chosen != 0 ? MEM_WU(chosen + node::kTime) : static_cast<uint32_t>(now) + 0x7FFFFFFFu);
}
