// The look of level-themed scenery: the model record, radius and centre offset that an
// object's type calls for in the level variant being entered.
#include <game/logic/objects.h>
#include <game/props/functions.h>

#include <array>

using namespace game;
using namespace mips_reg;

namespace {

// Model records by set (A to F) and level variant 1 to 6.
constexpr std::array<std::array<uint32_t, 6>, 6> kModels = {{
    {0x8008FE64, 0x800901AC, 0x800900BC, 0x8008FF6C, 0x8008FD74, 0x8008FF6C},
    {0x8008FEDC, 0x80090224, 0x80090134, 0x8008FFE4, 0x8008FDEC, 0x8008FFE4},
    {0x8008FE7C, 0x800901C4, 0x800900D4, 0x8009005C, 0x8008FD8C, 0x8008FF84},
    {0x8008FEC4, 0x8009020C, 0x8009011C, 0x800900A4, 0x8008FDD4, 0x8008FFCC},
    {0x8008FF24, 0x8009026C, 0x8009017C, 0x8009002C, 0x8008FE34, 0x8009002C},
    {0x8008FF3C, 0x80090284, 0x80090194, 0x80090044, 0x8008FE4C, 0x80090044},
}};

struct Look {
    int set; // 0 = A ... 5 = F, -1 = keeps its own
    int16_t size;
};

Look look_of(uint32_t type) {
    switch (type) {
    case 13:
    case 135:
    case 157: return {1, 150};
    case 14: return {2, 100};
    case 26:
    case 27: return {0, 150};
    case 35: return {3, 200};
    case 37: return {4, 150};
    case 38: return {5, 150};
    default: return {-1, 0};
    }
}

} // namespace

extern "C" void func_80050DDC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    const uint32_t v = MEM_BU(obj::kVariantTable + MEM_WU(obj::kNextGameState));
    const uint32_t column = (v >= 1 && v <= 6) ? v - 1 : 0;
    const Look look = look_of(MEM_BU(object + obj::kType));
    if (look.set >= 0) {
        MEM_WU(pose + obj::pose::kModel) = kModels[static_cast<size_t>(look.set)][column];
        MEM_H(shape + obj::shape::kRadius) = look.size;
        MEM_H(shape + obj::shape::kCentre) = look.size;
    }
    set_reg32(ctx, v0, v);
}
