#pragma once
// What every translated game function uses: registers, MIPS arithmetic, stack frames,
// calls to other game functions, and the per-area registration lists.
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <span>

#include <vantor/memory.h>
#include <vantor/mips_context.h>
#include <vantor/translated_code.h>
#include <vantor/sections.h>

namespace game {

// ---- Registers ---------------------------------------------------------------------

// The low 32 bits of a general register (how 32-bit arguments are read).
inline uint32_t reg32(const MipsContext* ctx, int reg) {
    return static_cast<uint32_t>(ctx->r[reg]);
}
inline int32_t reg32s(const MipsContext* ctx, int reg) {
    return static_cast<int32_t>(static_cast<uint32_t>(ctx->r[reg]));
}
// Writes a 32-bit result sign-extended, as the console's 64-bit registers hold it.
inline void set_reg32(MipsContext* ctx, int reg, uint32_t value) {
    ctx->r[reg] = sign_extend_32(value);
}
// A 64-bit value held in a register pair, high word first (a0:a1, a2:a3, v0:v1).
inline uint64_t reg_pair(const MipsContext* ctx, int high) {
    return (uint64_t(reg32(ctx, high)) << 32) | reg32(ctx, high + 1);
}
inline void set_reg_pair(MipsContext* ctx, int high, uint64_t value) {
    set_reg32(ctx, high, static_cast<uint32_t>(value >> 32));
    set_reg32(ctx, high + 1, static_cast<uint32_t>(value));
}
// Float register slots: a single lives in the low 4 bytes; the upper half is left alone.
inline float freg(const MipsContext* ctx, int reg) {
    return ctx->f[reg].fl;
}
inline void set_freg(MipsContext* ctx, int reg, float value) {
    ctx->f[reg].fl = value;
}
inline float bits_to_float(uint32_t bits) {
    return std::bit_cast<float>(bits);
}
inline uint32_t float_to_bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

// ---- Sign extension ----------------------------------------------------------------

inline int32_t sext8(uint32_t value) {
    return static_cast<int8_t>(static_cast<uint8_t>(value));
}
inline int32_t sext16(uint32_t value) {
    return static_cast<int16_t>(static_cast<uint16_t>(value));
}

// ---- Division with the console's results -------------------------------------------
// The host's `/` traps on a zero divisor and on INT_MIN / -1; the console's divider
// does not. These give the values the console leaves in LO (quotient) and HI
// (remainder) in every case.

struct DivResult32 {
    uint32_t quotient;
    uint32_t remainder;
};

inline DivResult32 div_s32(int32_t n, int32_t d) {
    if (d == 0) {
        return {n >= 0 ? 0xFFFFFFFFu : 1u, static_cast<uint32_t>(n)};
    }
    if (n == std::numeric_limits<int32_t>::min() && d == -1) {
        return {static_cast<uint32_t>(n), 0u};
    }
    return {static_cast<uint32_t>(n / d), static_cast<uint32_t>(n % d)};
}
inline DivResult32 div_u32(uint32_t n, uint32_t d) {
    if (d == 0) {
        return {0xFFFFFFFFu, n};
    }
    return {n / d, n % d};
}

struct DivResult64 {
    uint64_t quotient;
    uint64_t remainder;
};

inline DivResult64 div_s64(int64_t n, int64_t d) {
    if (d == 0) {
        return {n >= 0 ? ~uint64_t(0) : 1u, static_cast<uint64_t>(n)};
    }
    if (n == std::numeric_limits<int64_t>::min() && d == -1) {
        return {static_cast<uint64_t>(n), 0u};
    }
    return {static_cast<uint64_t>(n / d), static_cast<uint64_t>(n % d)};
}
inline DivResult64 div_u64(uint64_t n, uint64_t d) {
    if (d == 0) {
        return {~uint64_t(0), n};
    }
    return {n / d, n % d};
}

// ---- Float to integer --------------------------------------------------------------
// Truncation toward zero. NaN and values outside the target range give 0x7FFFFFFF
// (0x7FFFFFFFFFFFFFFF for 64 bits), the FPU's result for an invalid conversion.

inline int32_t trunc_w(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(value);
}
inline int32_t trunc_w(float value) {
    return trunc_w(static_cast<double>(value));
}
// Truncation into the unsigned range, as the game converts to an unsigned word: values of
// 2^31 and more lose 2^31, are truncated, and get the top bit back; smaller values (NaN
// included) convert as trunc_w.
inline uint32_t trunc_wu(double value) {
    if (value >= 2147483648.0) {
        return static_cast<uint32_t>(trunc_w(value - 2147483648.0)) | 0x80000000u;
    }
    return static_cast<uint32_t>(trunc_w(value));
}
inline uint32_t trunc_wu(float value) {
    if (value >= 2147483648.0f) {
        return static_cast<uint32_t>(trunc_w(value - 2147483648.0f)) | 0x80000000u;
    }
    return static_cast<uint32_t>(trunc_w(value));
}
inline int64_t trunc_l(double value) {
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) {
        return std::numeric_limits<int64_t>::max();
    }
    return static_cast<int64_t>(value);
}

// ---- Stack frames ------------------------------------------------------------------

inline uint32_t sp_of(const MipsContext* ctx) {
    return reg32(ctx, mips_reg::sp);
}

// Lowers sp by an 8-aligned frame of at least 0x18 bytes and restores it on every exit,
// exceptions included. Outgoing stack arguments go at base() + 0x10, + 0x14, ...
class StackFrame {
public:
    StackFrame(MipsContext* ctx, uint32_t size);
    ~StackFrame() { ctx_->r[mips_reg::sp] = saved_; }
    StackFrame(const StackFrame&) = delete;
    StackFrame& operator=(const StackFrame&) = delete;

    // The lowered sp.
    uint32_t base() const { return base_; }
    // The caller's sp (where incoming stack arguments are, from + 0x10).
    uint32_t caller_sp() const { return static_cast<uint32_t>(saved_); }

private:
    MipsContext* ctx_;
    uint64_t saved_;
    uint32_t base_;
};

// ---- Calls -------------------------------------------------------------------------

// Calls the game function at `addr` through the function table. Used for calls whose
// target is held in game memory, and for neighbours whose translation lives elsewhere
// (tests replace those with fakes registered at the same address).
inline void call_function(uint8_t* rdram, MipsContext* ctx, uint32_t addr) {
    get_function(addr)(rdram, ctx);
}

// Calls the game function at `addr` with word arguments, the first four in a0-a3 and the
// rest at sp + 0x10, + 0x14, ... of a frame of `frame_size` bytes lowered for the call
// (the frame must hold them), and returns its v0.
inline uint32_t call_with_args(uint8_t* rdram, MipsContext* ctx, uint32_t addr, std::initializer_list<uint32_t> args,
                               uint32_t frame_size = 0x20) {
    StackFrame frame(ctx, frame_size);
    int index = 0;
    for (uint32_t value : args) {
        if (index < 4) {
            set_reg32(ctx, mips_reg::a0 + index, value);
        } else {
            MEM_WU(frame.base() + 0x10 + 4 * (index - 4)) = value;
        }
        index++;
    }
    call_function(rdram, ctx, addr);
    return reg32(ctx, mips_reg::v0);
}

// The game's endless stop: where the game gives up, it parks its thread for good.
inline constexpr uint32_t kEndlessStop = 0x80017860;

// Calls the endless stop and lets it name `caller` (the calling game function's address)
// in the line it logs before parking.
void call_endless_stop(uint8_t* rdram, MipsContext* ctx, uint32_t caller);
// The caller named by the last call_endless_stop on this host thread, 0 when none; reading
// clears it.
uint32_t take_endless_stop_caller();

// ---- Trees from cartridge data ------------------------------------------------------

// Counts the depth of a recursive walk over a tree that game data describe, one guard per
// level: a tree of n nodes is never deeper than n, so a deeper walk has met a cycle (a node
// below itself) and would recurse without end.
class TreeDepth {
public:
    explicit TreeDepth(uint32_t& depth) : depth_(depth) { ++depth_; }
    ~TreeDepth() { --depth_; }
    TreeDepth(const TreeDepth&) = delete;
    TreeDepth& operator=(const TreeDepth&) = delete;
    bool beyond(uint32_t nodes) const { return depth_ > nodes; }

private:
    uint32_t& depth_;
};

// Logs that the current region's tree walked by `caller` is deeper than its `nodes` nodes
// and calls the endless stop.
void stop_at_tree_cycle(uint8_t* rdram, MipsContext* ctx, uint32_t caller, uint32_t nodes);

// ---- Registration ------------------------------------------------------------------

struct FunctionEntry {
    uint32_t addr;
    MipsFunction* func;
    const char* name;
};

// Enters every function of a list into the function table at its address.
void register_functions(std::span<const FunctionEntry> list);

} // namespace game

// An entry of an area's registration list, built from the function's name so that the
// address and the function cannot disagree.
#define GAME_FUNCTION(hex)                                                                                             \
    ::game::FunctionEntry {                                                                                            \
        0x##hex##u, &func_##hex, "func_" #hex                                                                          \
    }
