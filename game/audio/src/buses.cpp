// The resampler, the aux and main buses and the save (output) filter.
#include "audio_internal.h"

using namespace game;
using namespace game::audio;
using namespace game::audio::detail;
using namespace mips_reg;

namespace {

constexpr uint32_t kRatioLimit = 0x800AA7D0;   // double
constexpr uint32_t kRatioMaxBits = 0x3FFFFEB0; // 1.99996

// Common constructor of the aux and main buses. It sets up the filter header through func_8003E7A0
// with the given pull address, set-param address and type. It then reads the source array (a1) and
// capacity (a2) straight from the registers of the entry point that called it, which is why those
// callers pass only `ctx`.
void bus_create(uint8_t* rdram, MipsContext* ctx, uint32_t pull, uint32_t set, int32_t type) {
    const uint32_t b = reg32(ctx, a0), array = reg32(ctx, a1);
    const int32_t capacity = reg32s(ctx, a2);
    call(rdram, ctx, func_8003E7A0, {b, pull, set, static_cast<uint32_t>(type)});
    // The bus starts empty, and kCount is also the index of the next free slot in the caller-owned
    // array at kSources.
    MEM_W(b + bus::kCount) = 0;
    MEM_W(b + bus::kCapacity) = capacity;
    MEM_WU(b + bus::kSources) = array;
}

// Shared set-param of both buses. kAddSource stores a2 at index kCount and raises the count by
// one. Every other id is ignored, and v0 is always 0.
void bus_set_param(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t b = reg32(ctx, a0);
    if (reg32s(ctx, a1) == param::kAddSource) {
        const int32_t n = MEM_W(b + bus::kCount);
        MEM_WU(MEM_WU(b + bus::kSources) + 4 * static_cast<uint32_t>(n)) = reg32(ctx, a2);
        MEM_W(b + bus::kCount) = n + 1;
    }
    set_reg32(ctx, v0, 0);
}

} // namespace

// Registers the resampler's pull and set-param addresses with type 1 and takes a 32-byte state
// block from `heap`. It starts at ratio 1.0 with no carried fraction and not in motion. kFirst = 1
// makes the first resample command carry the first-frame flag.
extern "C" void func_8003C9F4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t r = reg32(ctx, a0), heap = reg32(ctx, a1);
    call(rdram, ctx, func_8003E7A0, {r, 0x8003E930, 0x8003EB1C, 1});
    MEM_WU(r + resampler::kState) = heap_alloc(rdram, ctx, heap, 1, 32);
    MEM_F32(r + resampler::kRatio) = 1.0f;
    MEM_W(r + resampler::kUnity) = 0;
    MEM_F32(r + resampler::kDelta) = 0.0f;
    MEM_W(r + resampler::kMotion) = 0;
    MEM_WU(r + resampler::kUnused1) = 0;
    MEM_WU(r + resampler::kUnused2) = 0;
    MEM_W(r + resampler::kFirst) = 1;
}

extern "C" void func_8003E930(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t r = reg32(ctx, a0), buf = reg32(ctx, a1);
    const int32_t c = reg32s(ctx, a2), time = reg32s(ctx, a3);
    uint32_t cmd = stack_arg(rdram, ctx, 0);
    // Asking for zero output samples emits nothing and returns the command pointer unchanged.
    if (c == 0) return set_reg32(ctx, v0, cmd);
    // The source's output offset lives in this call's frame, where the source may move it.
    StackFrame frame(ctx, 0x20);
    // The input offset lives in a halfword of this frame so the source's pull can rewrite it
    // through this address. It is therefore read back only after the pull.
    const uint32_t in_addr = frame.base() + 0x18;
    MEM_H(in_addr) = static_cast<int16_t>(dmem::kResampleIn);
    const uint32_t caller_buffer = static_cast<uint16_t>(MEM_H(buf));
    const uint32_t source = MEM_WU(r + filter::kSource);
    // In unity mode the source pulls exactly `c` samples. They are moved unchanged from wherever
    // the source left them into the caller's buffer, at 2 bytes per sample.
    if (MEM_W(r + resampler::kUnity) != 0) {
        cmd = pull(rdram, ctx, source, in_addr, c, time, cmd);
        cmd = emit_move(rdram, cmd, static_cast<uint16_t>(MEM_H(in_addr)), caller_buffer, 2 * static_cast<uint32_t>(c));
        return set_reg32(ctx, v0, cmd);
    }
    float ratio = MEM_F32(r + resampler::kRatio);
    if (static_cast<double>(ratio) > vantor::mem_read_f64(rdram, kRatioLimit)) {
        ratio = bits_to_float(kRatioMaxBits);
    }
    // The ratio is quantised to steps of 1/32768, so the stored float matches the increment sent
    // in the command. For example, 1.5 becomes 49152 / 32768 = 1.5 exactly, giving increment
    // 0xC000.
    ratio = static_cast<float>(trunc_w(ratio * 32768.0f)) * (1.0f / 32768.0f);
    // The input needed is c * ratio plus the fraction carried from the last frame. The whole part
    // is pulled and the rest is kept in kDelta. With c = 184, ratio 1.5 and delta 0.25: fin =
    // 276.25, so 276 samples are pulled and 0.25 is carried.
    const float fin = static_cast<float>(c) * ratio + MEM_F32(r + resampler::kDelta);
    const int32_t n = trunc_w(fin);
    MEM_F32(r + resampler::kRatio) = ratio;
    MEM_F32(r + resampler::kDelta) = fin - static_cast<float>(n);
    cmd = pull(rdram, ctx, source, in_addr, n, time, cmd);
    cmd =
        emit_set_buffer(rdram, cmd, static_cast<uint16_t>(MEM_H(in_addr)), caller_buffer, 2 * static_cast<uint32_t>(c));
    const uint32_t increment = static_cast<uint32_t>(trunc_w(ratio * 32768.0f));
    // The command carries the state block's address after kVirtualToPhysical, not its game
    // address.
    const uint32_t state = physical(rdram, ctx, MEM_WU(r + resampler::kState));
    cmd =
        emit(rdram, cmd,
             0x05000000u | ((static_cast<uint32_t>(MEM_W(r + resampler::kFirst)) & 0xFF) << 16) | (increment & 0xFFFF),
             state);
    // Only the first command after init or kReset carries the first-frame flag.
    MEM_W(r + resampler::kFirst) = 0;
    set_reg32(ctx, v0, cmd);
}

// The source is read before the switch, so kReset, kStart and the default case forward to the
// source as it was before this call. kSetPitch stores `value`'s raw bits as the float ratio.
// kReset and kStart forward with 0 instead of `value`. Every other id goes to the source
// unchanged.
extern "C" void func_8003EB1C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t r = reg32(ctx, a0), value = reg32(ctx, a2);
    const int32_t id = reg32s(ctx, a1);
    const uint32_t source = MEM_WU(r + filter::kSource);
    switch (id) {
    case param::kSetSource: MEM_WU(r + filter::kSource) = value; break;
    case param::kReset:
        MEM_F32(r + resampler::kDelta) = 0.0f;
        MEM_W(r + resampler::kFirst) = 1;
        MEM_W(r + resampler::kMotion) = 0;
        MEM_W(r + resampler::kUnity) = 0;
        if (source != 0) set_param(rdram, ctx, source, param::kReset, 0);
        break;
    case param::kSetPitch: MEM_WU(r + resampler::kRatio) = value; break;
    case param::kSetUnity: MEM_W(r + resampler::kUnity) = 1; break;
    case param::kStart:
        MEM_W(r + resampler::kMotion) = 1;
        if (source != 0) set_param(rdram, ctx, source, param::kStart, 0);
        break;
    default:
        if (source != 0) set_param(rdram, ctx, source, id, value);
        break;
    }
    set_reg32(ctx, v0, 0);
}

extern "C" void func_8003CA80(uint8_t* rdram, MipsContext* ctx) {
    bus_create(rdram, ctx, 0x8003D690, 0x8003D76C, 6);
}

// Both aux buffers are cleared for `c` samples (2 bytes each) before any source is pulled, so
// every frame starts from zeroed aux buffers. Each source is then pulled into `buf` in array
// order.
extern "C" void func_8003D690(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t b = reg32(ctx, a0), buf = reg32(ctx, a1);
    const int32_t c = reg32s(ctx, a2), time = reg32s(ctx, a3);
    uint32_t cmd = stack_arg(rdram, ctx, 0);
    cmd = emit_clear(rdram, cmd, dmem::kAuxLeft, 2 * static_cast<uint32_t>(c));
    cmd = emit_clear(rdram, cmd, dmem::kAuxRight, 2 * static_cast<uint32_t>(c));
    for (int32_t i = 0; i < MEM_W(b + bus::kCount); i++) {
        const uint32_t source = MEM_WU(MEM_WU(b + bus::kSources) + 4 * static_cast<uint32_t>(i));
        cmd = pull(rdram, ctx, source, buf, c, time, cmd);
    }
    set_reg32(ctx, v0, cmd);
}

extern "C" void func_8003D76C(uint8_t* rdram, MipsContext* ctx) {
    bus_set_param(rdram, ctx);
}

extern "C" void func_8003CADC(uint8_t* rdram, MipsContext* ctx) {
    bus_create(rdram, ctx, 0x8003E7C0, 0x8003E900, 7);
}

// The main buffers are cleared the same way. After each source's pull, a set-buffer of `bytes` and
// two full-gain (0x7FFF) mixes add the aux left and right buffers into main left and right.
extern "C" void func_8003E7C0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t b = reg32(ctx, a0), buf = reg32(ctx, a1);
    const int32_t c = reg32s(ctx, a2), time = reg32s(ctx, a3);
    const uint32_t bytes = 2 * static_cast<uint32_t>(c);
    uint32_t cmd = stack_arg(rdram, ctx, 0);
    cmd = emit_clear(rdram, cmd, dmem::kMainLeft, bytes);
    cmd = emit_clear(rdram, cmd, dmem::kMainRight, bytes);
    for (int32_t i = 0; i < MEM_W(b + bus::kCount); i++) {
        const uint32_t source = MEM_WU(MEM_WU(b + bus::kSources) + 4 * static_cast<uint32_t>(i));
        cmd = pull(rdram, ctx, source, buf, c, time, cmd);
        cmd = emit_set_buffer(rdram, cmd, 0, 0, bytes);
        cmd = emit_mix(rdram, cmd, 0x7FFF, dmem::kAuxLeft, dmem::kMainLeft);
        cmd = emit_mix(rdram, cmd, 0x7FFF, dmem::kAuxRight, dmem::kMainRight);
    }
    set_reg32(ctx, v0, cmd);
}

extern "C" void func_8003E900(uint8_t* rdram, MipsContext* ctx) {
    bus_set_param(rdram, ctx);
}

// The save filter registers type 3 and starts with no output address and kFlag set.
extern "C" void func_8003CB38(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t s = reg32(ctx, a0);
    call(rdram, ctx, func_8003E7A0, {s, 0x8003F780, 0x8003F828, 3});
    MEM_WU(s + save::kOutput) = 0;
    MEM_W(s + save::kFlag) = 1;
}

// The source is pulled first. The command that follows it covers 2 bytes per sample, and the one
// carrying kOutput covers 4 bytes per sample, so with c = 184 the counts are 368 and 736.
extern "C" void func_8003F780(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t s = reg32(ctx, a0), buf = reg32(ctx, a1);
    const int32_t c = reg32s(ctx, a2), time = reg32s(ctx, a3);
    uint32_t cmd = stack_arg(rdram, ctx, 0);
    cmd = pull(rdram, ctx, MEM_WU(s + filter::kSource), buf, c, time, cmd);
    cmd = emit_set_buffer(rdram, cmd, 0, 0, 2 * static_cast<uint32_t>(c));
    cmd = emit(rdram, cmd, 0x0D000000u, 0x04400580u);
    cmd = emit_set_buffer(rdram, cmd, 0, 0, 4 * static_cast<uint32_t>(c));
    cmd = emit(rdram, cmd, 0x06000000u, MEM_WU(s + save::kOutput));
    set_reg32(ctx, v0, cmd);
}

// Accepts only kSetSource and kSetOutput. Unlike the resampler and the mixer, it forwards nothing
// to its source and ignores every other id.
extern "C" void func_8003F828(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t s = reg32(ctx, a0), value = reg32(ctx, a2);
    const int32_t id = reg32s(ctx, a1);
    if (id == param::kSetSource) {
        MEM_WU(s + filter::kSource) = value;
    } else if (id == param::kSetOutput) {
        MEM_WU(s + save::kOutput) = value;
    }
    set_reg32(ctx, v0, 0);
}
