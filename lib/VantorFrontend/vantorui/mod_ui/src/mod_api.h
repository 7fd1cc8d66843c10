#pragma once
// What every mod UI export shares: its arguments as the game's calling convention passes
// them, its results, strings in game memory, id resolution and the fatal end of misuse.
#include <bit>
#include <cstdint>
#include <string>

#include <vantor/guest_heap.h>
#include <vantor/memory.h>
#include <vantor/mips_context.h>

#include "vantorui/document.h"
#include "vantorui/element.h"
#include "vantorui/ui_context.h"

namespace vantorui::mod_api {

inline constexpr uint32_t kNoResource = 0xFFFFFFFFu;
inline constexpr uint32_t kRootResource = 0xFFFFFFFEu;

// Argument n (0-based): the low word of a0..a3, then the words at sp + 16, sp + 20, ...
inline uint32_t arg_u32(uint8_t* rdram, const MipsContext* ctx, int n) {
    if (n < 4) {
        return static_cast<uint32_t>(ctx->r[mips_reg::a0 + n]);
    }
    const auto sp = static_cast<uint32_t>(ctx->r[mips_reg::sp]);
    return vantor::mem_wu(rdram, sp + 16 + 4 * uint32_t(n - 4));
}
// A float argument travels as its raw bits in its integer position.
inline float arg_float(uint8_t* rdram, const MipsContext* ctx, int n) {
    return std::bit_cast<float>(arg_u32(rdram, ctx, n));
}

inline void return_u32(MipsContext* ctx, uint32_t value) {
    ctx->r[mips_reg::v0] = sign_extend_32(value);
}
// The low word of f0; its high word is left as it was.
inline void return_float(MipsContext* ctx, float value) {
    ctx->f[0].u32l = std::bit_cast<uint32_t>(value);
}

// The zero-terminated string at a game address, copied out byte by byte.
using vantor::read_guest_string;

// Shows the message and ends the program with status 1, naming the export.
[[noreturn]] void fatal(const char* message, const char* file, int line, const char* function);

// Any resource for a style setter: -2 is the open context's root element, every other
// id (-1 included) is looked up in the open context. Fatal through the context errors.
Style* resolve_style(uint32_t id);

// An element argument: -2 the open context's root, -1 (when `rejects_none`) or a
// style ends the program with `message`; other ids are looked up in the open context.
Element* resolve_element(uint32_t id, bool rejects_none, const char* message, const char* file, int line,
                         const char* function);

// The parent of a new element in `context`: -1 none, -2 that context's root, any other
// id an element of the open context.
Element* resolve_parent(ContextId context, uint32_t id);

// What every export runs inside: see ModCallScope.
inline void in_mod_call(uint8_t* rdram, MipsContext* ctx, MipsFunction* function, bool lock_ui = true) {
    ModCallScope scope(lock_ui);
    function(rdram, ctx);
}
template <MipsFunction* F> void in_mod_call(uint8_t* rdram, MipsContext* ctx) {
    in_mod_call(rdram, ctx, F);
}

} // namespace vantorui::mod_api

// An element argument that rejects -1, failing with the calling export's name and line.
#define MOD_API_ELEMENT(id, message)                                                                                   \
    ::vantorui::mod_api::resolve_element((id), true, (message), __FILE__, __LINE__, __func__)
#define MOD_API_FATAL(message) ::vantorui::mod_api::fatal((message), __FILE__, __LINE__, __func__)
