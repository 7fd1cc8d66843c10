// The test game's host functions, built with the flags of the game's own code.
#include "test_game_code.h"

namespace test_game {

void host_f(uint8_t*, MipsContext* ctx) {
    ctx->r[2] = static_cast<uint64_t>(static_cast<int64_t>(f_of(static_cast<int32_t>(ctx->r[4]))));
}

void host_g(uint8_t*, MipsContext* ctx) {
    ctx->r[2] = static_cast<uint64_t>(
        static_cast<int64_t>(g_of(static_cast<int32_t>(ctx->r[4]), static_cast<int32_t>(ctx->r[5]))));
}

void host_h(uint8_t* rdram, MipsContext* ctx) {
    host_g(rdram, ctx);
    ctx->r[4] = ctx->r[2];
    host_f(rdram, ctx);
}

} // namespace test_game
