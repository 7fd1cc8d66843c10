#pragma once
// Helpers shared by the audio library's translation units: calls with stack arguments,
// the neighbours reached through the function table, and command emission.
#include <game/audio/functions.h>
#include <game/audio/records.h>

#include <initializer_list>

namespace game::audio::detail {

// Neighbouring functions reached through the function table.
inline constexpr uint32_t kLinkInsert = 0x80031E5C;
inline constexpr uint32_t kLinkRemove = 0x80031E7C;
inline constexpr uint32_t kHeapAlloc = 0x80031EF0;
inline constexpr uint32_t kVirtualToPhysical = 0x80033CA0;
inline constexpr uint32_t kSetInterruptMask = 0x8003BE30;

// Calls `func` with the arguments in a0-a3 and, beyond four, in the stack words from
// sp + 0x10 of a frame lowered for the call; v0 (low 32 bits) is the result.
inline uint32_t call(uint8_t* rdram, MipsContext* ctx, MipsFunction* func, std::initializer_list<uint32_t> args) {
    const uint32_t extra = args.size() > 4 ? static_cast<uint32_t>(args.size() - 4) : 0;
    uint32_t size = (0x10 + 4 * extra + 7) & ~7u;
    if (size < 0x18) size = 0x18;
    StackFrame frame(ctx, size);
    uint32_t i = 0;
    for (uint32_t value : args) {
        if (i < 4) {
            set_reg32(ctx, mips_reg::a0 + static_cast<int>(i), value);
        } else {
            MEM_WU(frame.base() + 0x10 + 4 * (i - 4)) = value;
        }
        i++;
    }
    func(rdram, ctx);
    return reg32(ctx, mips_reg::v0);
}
inline uint32_t call_at(uint8_t* rdram, MipsContext* ctx, uint32_t addr, std::initializer_list<uint32_t> args) {
    return call(rdram, ctx, get_function(addr), args);
}

// The incoming stack argument k (0 = sp + 0x10).
inline uint32_t stack_arg(uint8_t* rdram, const MipsContext* ctx, uint32_t k) {
    return MEM_WU(sp_of(ctx) + 0x10 + 4 * k);
}

inline uint32_t synthesizer(uint8_t* rdram) {
    return MEM_WU(kSynthesizerWord);
}

inline uint32_t heap_alloc(uint8_t* rdram, MipsContext* ctx, uint32_t heap, uint32_t count, uint32_t size) {
    return call_at(rdram, ctx, kHeapAlloc, {0, 0, heap, count, size});
}
inline void link_insert(uint8_t* rdram, MipsContext* ctx, uint32_t node, uint32_t after) {
    call_at(rdram, ctx, kLinkInsert, {node, after});
}
inline void link_remove(uint8_t* rdram, MipsContext* ctx, uint32_t node) {
    call_at(rdram, ctx, kLinkRemove, {node});
}
inline uint32_t physical(uint8_t* rdram, MipsContext* ctx, uint32_t addr) {
    return call_at(rdram, ctx, kVirtualToPhysical, {addr});
}

// The interrupt-mask pair around a list change.
class MaskedSection {
public:
    MaskedSection(uint8_t* rdram, MipsContext* ctx) : rdram_(rdram), ctx_(ctx) {
        saved_ = call_at(rdram_, ctx_, kSetInterruptMask, {1});
    }
    ~MaskedSection() { call_at(rdram_, ctx_, kSetInterruptMask, {saved_}); }
    MaskedSection(const MaskedSection&) = delete;
    MaskedSection& operator=(const MaskedSection&) = delete;

private:
    uint8_t* rdram_;
    MipsContext* ctx_;
    uint32_t saved_ = 0;
};

// Filter calls through the addresses held in the filter header.
inline uint32_t pull(uint8_t* rdram, MipsContext* ctx, uint32_t filt, uint32_t buffer, int32_t count, int32_t time,
                     uint32_t cmd) {
    return call_at(rdram, ctx, MEM_WU(filt + filter::kPull),
                   {filt, buffer, static_cast<uint32_t>(count), static_cast<uint32_t>(time), cmd});
}
inline void set_param(uint8_t* rdram, MipsContext* ctx, uint32_t filt, int32_t id, uint32_t value) {
    call_at(rdram, ctx, MEM_WU(filt + filter::kSetParam), {filt, static_cast<uint32_t>(id), value});
}

// Writes one command (two words) at `cmd` and returns the address after it.
inline uint32_t emit(uint8_t* rdram, uint32_t cmd, uint32_t w0, uint32_t w1) {
    MEM_WU(cmd) = w0;
    MEM_WU(cmd + 4) = w1;
    return cmd + 8;
}
inline uint32_t emit_set_buffer(uint8_t* rdram, uint32_t cmd, uint32_t in, uint32_t out, uint32_t count) {
    return emit(rdram, cmd, 0x08000000u | (in & 0xFFFF), (out << 16) | (count & 0xFFFF));
}
inline uint32_t emit_clear(uint8_t* rdram, uint32_t cmd, uint32_t dmem, uint32_t count) {
    return emit(rdram, cmd, 0x02000000u | (dmem & 0xFFFFFF), count);
}
inline uint32_t emit_move(uint8_t* rdram, uint32_t cmd, uint32_t from, uint32_t to, uint32_t count) {
    return emit(rdram, cmd, 0x0A000000u | (from & 0xFFFFFF), (to << 16) | (count & 0xFFFF));
}
inline uint32_t emit_mix(uint8_t* rdram, uint32_t cmd, uint32_t gain, uint32_t in, uint32_t out) {
    return emit(rdram, cmd, 0x0C000000u | (gain & 0xFFFF), (in << 16) | (out & 0xFFFF));
}

// The Q15 gain of the equal-power table: (x * entry) >> 15.
inline int16_t equal_power(uint8_t* rdram, int32_t x, int32_t index) {
    const int32_t entry = MEM_H(kEqualPowerTable + 2 * static_cast<uint32_t>(index));
    return static_cast<int16_t>((x * entry) >> 15);
}

} // namespace game::audio::detail
