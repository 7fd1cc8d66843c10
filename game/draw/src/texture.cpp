// Texture loading: palette and 4-bit texels of one level texture into texture memory as
// tile 0, with animation frames and scrolling driven by the game's frame counter.
#include <game/draw/functions.h>

#include <game/render/functions.h>

#include <algorithm>

using namespace game;
using namespace game::draw;
using namespace mips_reg;

namespace {

// Texture memory holds 4 KiB: texels from 0, the palette from 0x800 (word 0x100).
constexpr int32_t kMaxTexels = 4096;

uint32_t mask_of(int32_t side) {
    for (uint32_t mask = 0; mask <= 6; mask++) {
        if (side == (1 << mask)) return mask;
    }
    return 7;
}

} // namespace

extern "C" void func_80014CD8(uint8_t* rdram, MipsContext* ctx) {
    const int32_t index = sext16(reg32(ctx, a0));
    if (index < 0 || index >= MEM_W(kTextureCount)) return;
    const uint32_t record = MEM_WU(kTextureTable) + 16u * static_cast<uint32_t>(index);
    const int32_t w = MEM_H(record + texture::kWidth);
    const int32_t h = MEM_H(record + texture::kHeight);
    // A texture larger than the texel half of texture memory would be loaded over the
    // palette and past the load block's reach: it is refused.
    if (w < 1 || h < 1 || w * h > kMaxTexels) return;

    const uint32_t counter = MEM_WU(kFrameCounter);
    const uint32_t flags = MEM_WU(record + texture::kFlags);
    const uint32_t palette = MEM_WU(kTextureBase) + MEM_WU(record + texture::kOffset);
    uint32_t texels = palette + 0x20;
    const uint32_t frames = MEM_BU(record + texture::kFrames);
    if (frames != 0) {
        const uint32_t length = MEM_BU(record + texture::kFrameLength) + 1u;
        const uint32_t frame = (counter % (frames * length)) / length;
        texels += frame * static_cast<uint32_t>(w * h / 2);
    }
    const uint32_t cms = (flags & texture::kClampS) ? 2 : 0;
    const uint32_t cmt = (flags & texture::kClampT) ? 2 : 0;
    const uint32_t s_mask = mask_of(w), t_mask = mask_of(h);
    const uint32_t modes = cmt << 18 | t_mask << 14 | cms << 8 | s_mask << 4;
    const uint32_t lines = static_cast<uint32_t>(std::min((w * h + 3) >> 2, 2048) - 1) & 0xFFF;
    const uint32_t dxt = w >= 16 ? static_cast<uint32_t>((2047 + w / 16) / (w / 16)) : 0x800;

    using render::write_command;
    write_command(rdram, 0xFD100000, palette);
    write_command(rdram, 0xE8000000, 0);
    write_command(rdram, 0xF5000100, 0x07000000);
    write_command(rdram, 0xE6000000, 0);
    write_command(rdram, 0xF0000000, 0x0703C000);
    write_command(rdram, 0xE7000000, 0);
    write_command(rdram, 0xFD500000, texels);
    write_command(rdram, 0xF5500000, 0x07000000 | modes);
    write_command(rdram, 0xE6000000, 0);
    write_command(rdram, 0xF3000000, 0x07000000 | lines << 12 | dxt);
    write_command(rdram, 0xE7000000, 0);
    write_command(rdram, 0xF5400000 | static_cast<uint32_t>((w + 14) >> 4) << 9, modes);
    write_command(rdram, 0xF2000000,
                  (static_cast<uint32_t>(4 * w - 4) & 0xFFF) << 12 | (static_cast<uint32_t>(4 * h - 4) & 0xFFC));

    const uint32_t speed = MEM_BU(record + texture::kScroll);
    if (speed != 0 && (flags & texture::kNoScroll) == 0) {
        const uint32_t o = (speed * counter * 2) & static_cast<uint32_t>(4 * h - 1);
        write_command(rdram, 0xF2000000 | (o & 0xFFE),
                      ((static_cast<uint32_t>(w) << 12) & 0xFFF000) | ((static_cast<uint32_t>(h) + o) & 0xFFF));
    }
}
