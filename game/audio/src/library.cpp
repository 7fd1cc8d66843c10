// The sound library's heap, list links, synthesizer creation and closing, the per-frame
// command-list builder, bank-file relocation, and the sound player's creation, sound
// allocation and control calls.
#include "audio_internal.h"

using namespace game;
using namespace game::audio;
using namespace game::audio::detail;
using namespace mips_reg;

namespace {

// The sound state of the player's target.
uint32_t target_state(uint8_t* rdram, uint32_t p) {
    return MEM_WU(p + player::kStates) + sstate::kSize * static_cast<uint32_t>(MEM_W(p + player::kTarget));
}

// Posts one sound-player event {type, the target's sound state, parameter} with delay 0.
// `write_param` fills the parameter at the event's +0x08.
template <typename WriteParam>
void post_target_event(uint8_t* rdram, MipsContext* ctx, uint32_t p, int16_t type, WriteParam write_param) {
    const uint32_t state = target_state(rdram, p);
    StackFrame frame(ctx, 0x30);
    const uint32_t ev = frame.base() + 0x18;
    for (uint32_t off = 0; off < event::kSize; off += 4) MEM_WU(ev + off) = 0;
    MEM_H(ev + event::kType) = type;
    MEM_WU(ev + event::kState) = state;
    write_param(ev + event::kData);
    call(rdram, ctx, func_8003E564, {p + player::kQueue, ev, 0});
}

} // namespace

extern "C" {

// Heap initialisation: a0 = heap record, a1 = start, a2 = length.
void func_80031EB0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t heap = reg32(ctx, a0), start = reg32(ctx, a1), length = reg32(ctx, a2);
    const uint32_t base = (start & 15) == 0 ? start : start - (start & 15) + 16;
    MEM_WU(heap + heap::kBase) = base;
    MEM_WU(heap + heap::kCurrent) = base;
    MEM_WU(heap + heap::kLength) = length;
    MEM_WU(heap + heap::kUnused) = 0;
}

// Heap allocation: a2 = heap record, a3 = count, sp + 0x10 = element size.
void func_80031EF0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t heap = reg32(ctx, a2), count = reg32(ctx, a3);
    const uint32_t size = stack_arg(rdram, ctx, 0);
    const uint32_t bytes = (count * size + 15) & ~15u;
    const uint32_t current = MEM_WU(heap + heap::kCurrent);
    if (MEM_WU(heap + heap::kBase) + MEM_WU(heap + heap::kLength) < current + bytes) {
        set_reg32(ctx, v0, 0);
        return;
    }
    MEM_WU(heap + heap::kCurrent) = current + bytes;
    set_reg32(ctx, v0, current);
}

// Link a0 after a1.
void func_80031E5C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t n = reg32(ctx, a0), after = reg32(ctx, a1);
    const uint32_t next = MEM_WU(after + link::kNext);
    MEM_WU(n + link::kNext) = next;
    MEM_WU(n + link::kPrev) = after;
    if (next != 0) MEM_WU(next + link::kPrev) = n;
    MEM_WU(after + link::kNext) = n;
}

// Unlink a0; its own words keep their values.
void func_80031E7C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t n = reg32(ctx, a0);
    const uint32_t next = MEM_WU(n + link::kNext), prev = MEM_WU(n + link::kPrev);
    if (next != 0) MEM_WU(next + link::kPrev) = prev;
    if (prev != 0) MEM_WU(prev + link::kNext) = next;
}

// Creates the synthesizer in a0 from the configuration a1 unless one is live.
void func_80031E00(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t s = reg32(ctx, a0), config = reg32(ctx, a1);
    if (MEM_WU(kSynthesizerWord) != 0) return;
    MEM_WU(kSynthesizerWord) = s;
    call(rdram, ctx, func_800328D0, {s, config});
}

// Closes the live synthesizer.
void func_80031E2C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t s = MEM_WU(kSynthesizerWord);
    if (s == 0) return;
    call(rdram, ctx, func_80032F10, {s});
    MEM_WU(kSynthesizerWord) = 0;
}

// Command-list builder: a0 = list, a1 = length word, a2 = output buffer (physical),
// a3 = samples. v0 = end of the written commands.
void func_80032B9C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t list = reg32(ctx, a0), length_word = reg32(ctx, a1);
    uint32_t out = reg32(ctx, a2);
    int32_t samples = reg32s(ctx, a3);
    const uint32_t s = synthesizer(rdram);
    StackFrame frame(ctx, 0x28);
    const uint32_t position = frame.base() + 0x18, client_word = frame.base() + 0x1C;
    MEM_H(position) = 0;
    if (MEM_WU(s + syn::kPlayers) == 0) {
        MEM_WU(length_word) = 0;
        set_reg32(ctx, v0, list);
        return;
    }
    const auto next_due = [&] {
        MEM_W(s + syn::kParamTime) = static_cast<int32_t>(call(rdram, ctx, func_80032EB8, {s, client_word}));
    };
    next_due();
    for (;;) {
        const uint32_t client = MEM_WU(client_word);
        const int32_t due = static_cast<int32_t>(MEM_WU(client + node::kTime) - MEM_WU(s + syn::kCurTime));
        if (!(due < samples)) break;
        MEM_W(s + syn::kParamTime) &= ~15;
        const uint32_t delay = call_at(rdram, ctx, MEM_WU(client + node::kHandler), {client});
        MEM_WU(client + node::kTime) += call(rdram, ctx, func_80032E24, {s, delay});
        next_due();
    }
    MEM_W(s + syn::kParamTime) &= ~15;
    uint32_t cursor = list;
    const uint32_t stage = MEM_WU(s + syn::kOutput);
    while (samples > 0) {
        const int32_t n = samples < MEM_W(s + syn::kMaxChunk) ? samples : MEM_W(s + syn::kMaxChunk);
        cursor = emit(rdram, cursor, 0x07000000, 0);
        set_param(rdram, ctx, stage, param::kSetOutput, out);
        samples -= n;
        cursor = pull(rdram, ctx, stage, position, n, MEM_W(s + syn::kCurTime), cursor);
        out += 4 * static_cast<uint32_t>(n);
        MEM_WU(s + syn::kCurTime) += static_cast<uint32_t>(n);
    }
    MEM_WU(length_word) = (cursor - list) / 8;
    call(rdram, ctx, func_80032D90, {s});
    set_reg32(ctx, v0, cursor);
}

// Bank-file relocation: a0 = file, a1 = ROM address of the sample data.
void func_80031B70(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t file = reg32(ctx, a0), waves = reg32(ctx, a1);
    if (MEM_HU(file) != 0x4231) return;
    const int32_t banks = MEM_H(file + 2);
    for (int32_t i = 0; i < banks; i++) {
        const uint32_t slot = file + 4 + 4 * static_cast<uint32_t>(i);
        const uint32_t bank_at = MEM_WU(slot) + file;
        MEM_WU(slot) = bank_at;
        if (bank_at != 0) call(rdram, ctx, func_80031C04, {bank_at, file, waves});
    }
}

// Sound-player creation: a0 = player, a1 = configuration {sounds, events, heap}.
void func_80031F40(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t p = reg32(ctx, a0), config = reg32(ctx, a1);
    const uint32_t heap = MEM_WU(config + spcfg::kHeap);
    const int32_t sounds = MEM_W(config + spcfg::kSounds);
    const uint32_t events = MEM_WU(config + spcfg::kEvents);
    MEM_W(p + player::kTarget) = -1;
    MEM_W(p + player::kPeriod) = 16000;
    MEM_W(p + player::kStateCount) = sounds;
    const uint32_t states = heap_alloc(rdram, ctx, heap, static_cast<uint32_t>(sounds), sstate::kSize);
    MEM_WU(p + player::kStates) = states;
    for (int32_t i = 0; i < sounds; i++) MEM_WU(states + sstate::kSize * static_cast<uint32_t>(i) + sstate::kSound) = 0;
    const uint32_t items = heap_alloc(rdram, ctx, heap, events, evq::kItemSize);
    call(rdram, ctx, func_8003E450, {p + player::kQueue, items, events});
    const uint32_t s = synthesizer(rdram);
    MEM_WU(p + player::kSynth) = s;
    MEM_WU(p + node::kNext) = 0;
    MEM_WU(p + node::kClient) = p;
    MEM_WU(p + node::kHandler) = 0x80032068;
    call(rdram, ctx, func_80032F20, {s, p});
    StackFrame frame(ctx, 0x30);
    const uint32_t ev = frame.base() + 0x18;
    for (uint32_t off = 0; off < event::kSize; off += 4) MEM_WU(ev + off) = 0;
    MEM_H(ev + event::kType) = 5;
    call(rdram, ctx, func_8003E564, {p + player::kQueue, ev, MEM_WU(p + player::kPeriod)});
    MEM_WU(p + player::kNextDelay) = call(rdram, ctx, func_8003E4CC, {p + player::kQueue, p + player::kEvent});
}

// Sound allocation: a0 = player, a1 = sound. v0 = sound id or -1.
void func_80032640(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t p = reg32(ctx, a0), snd = reg32(ctx, a1);
    const uint32_t states = MEM_WU(p + player::kStates);
    for (int32_t i = 0; static_cast<int16_t>(i) < MEM_W(p + player::kStateCount); i++) {
        const uint32_t st = states + sstate::kSize * static_cast<uint32_t>(static_cast<int16_t>(i));
        if (MEM_WU(st + sstate::kSound) != 0) continue;
        MEM_WU(st + sstate::kSound) = snd;
        MEM_H(st + sstate::kPriority) = 5;
        MEM_W(st + sstate::kState) = 0;
        MEM_F32(st + sstate::kPitch) = 1.0f;
        MEM_BU(st + sstate::kPan) = 64;
        MEM_BU(st + sstate::kFxMix) = 0;
        MEM_H(st + sstate::kVolume) = static_cast<int16_t>((MEM_BU(snd + sound::kVolume) * 32767) / 127);
        set_reg32(ctx, v0, static_cast<uint32_t>(static_cast<int16_t>(i)));
        return;
    }
    set_reg32(ctx, v0, 0xFFFFFFFFu);
}

// Target = a1 (16 bits, signed).
void func_80032700(uint8_t* rdram, MipsContext* ctx) {
    MEM_W(reg32(ctx, a0) + player::kTarget) = sext16(reg32(ctx, a1));
}

// v0 = the target's state word.
void func_800327C0(uint8_t* rdram, MipsContext* ctx) {
    set_reg32(ctx, v0, MEM_WU(target_state(rdram, reg32(ctx, a0)) + sstate::kState));
}

// Play the target when it is stopped.
void func_80032710(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t p = reg32(ctx, a0);
    if (MEM_W(target_state(rdram, p) + sstate::kState) != 0) return;
    post_target_event(rdram, ctx, p, 0, [](uint32_t) {});
}

// Stop the target.
void func_80032770(uint8_t* rdram, MipsContext* ctx) {
    post_target_event(rdram, ctx, reg32(ctx, a0), 1, [](uint32_t) {});
}

// Pan of the target (low byte of a1).
void func_80032880(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t value = reg32(ctx, a1);
    post_target_event(rdram, ctx, reg32(ctx, a0), 2, [&](uint32_t at) { MEM_BU(at) = static_cast<uint8_t>(value); });
}

// Volume of the target (low halfword of a1).
void func_80032830(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t value = reg32(ctx, a1);
    post_target_event(rdram, ctx, reg32(ctx, a0), 3, [&](uint32_t at) { MEM_HU(at) = static_cast<uint16_t>(value); });
}

// Pitch of the target (float bits in a1).
void func_800327E0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t value = reg32(ctx, a1);
    post_target_event(rdram, ctx, reg32(ctx, a0), 4, [&](uint32_t at) { MEM_WU(at) = value; });
}

} // extern "C"
