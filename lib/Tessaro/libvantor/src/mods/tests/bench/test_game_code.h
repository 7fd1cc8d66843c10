#pragma once
// The test game's host functions F, G and H (test_game.h describes the test game).
#include <vantor/mips_context.h>

#include <cstdint>

namespace test_game {

inline int32_t f_of(int32_t x) {
    return static_cast<int32_t>(2u * static_cast<uint32_t>(x) + 1u);
}

inline int32_t g_of(int32_t a, int32_t b) {
    uint32_t r = 0;
    while (b > 0) {
        r += static_cast<uint32_t>(a ^ b);
        b >>= 1;
    }
    return static_cast<int32_t>(r - static_cast<uint32_t>(a));
}

// The game's translated F and G, and H, which calls G and then F on G's result (v0 of G
// as a0 of F), as a game function calls another of its own file. They are compiled as game
// code is (test_game.cpp), so a replacement or hook of F or G must reach the calls in H.
void host_f(uint8_t* rdram, MipsContext* ctx);
void host_g(uint8_t* rdram, MipsContext* ctx);
void host_h(uint8_t* rdram, MipsContext* ctx);

} // namespace test_game
