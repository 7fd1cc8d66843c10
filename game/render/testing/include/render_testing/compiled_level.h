#pragma once
// Compiles the display lists of every present region of a level in game memory, as region
// loading does: measure, reserve the compiled buffer, compile; the display-list cursor is
// kept.
#include <cstdint>

#include <vantor/mips_context.h>

namespace render_testing {

// Reserves the compiled buffers from `buffers` on; returns the first address after them.
uint32_t compile_regions(uint8_t* rdram, MipsContext* ctx, uint32_t buffers);

} // namespace render_testing
