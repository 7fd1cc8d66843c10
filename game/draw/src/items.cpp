// Placed items: small flat textured quads that the level places by an 8-byte entry and a
// type record, drawn for every visible region; images above 4096 texels go in bands.
#include <game/draw/functions.h>

#include <game/render/functions.h>
#include <game/render/level.h>

#include <vantor/display_list_patches.h>

#include <algorithm>

using namespace game;
using namespace game::draw;
using namespace mips_reg;

namespace {

constexpr uint32_t kItemsSwitch = 0x801C8B1C;
constexpr uint32_t kPlaceVertices = 0x80024E8C;
constexpr uint32_t kStateItem = 3;
constexpr int32_t kImageItem = 3;
constexpr uint32_t kRegionFirstItem = 12, kRegionItemCount = 14; // u16

// Placement entry (8 bytes) and item type (14 bytes).
constexpr uint32_t kPlacementX = 0, kPlacementZ = 2, kPlacementY = 4, kPlacementType = 6;
constexpr uint32_t kTypeXFrom = 0, kTypeXTo = 2, kTypeYLow = 4, kTypeYHigh = 6, kTypeZ = 8;
constexpr uint32_t kTypeImage = 10, kTypeRadius = 12;

// The type index is the byte at offset 6 of the placement, and type records are 14 bytes apart.
// For example, a type byte of 3 gives the table base plus 42.
uint32_t item_type(uint8_t* rdram, uint32_t placement) {
    return MEM_WU(render::kItemTypes) + 14 * MEM_BU(placement + kPlacementType);
}

// Placements are 8 bytes apart, so index 5 is the table base plus 40. The index is used as given.
uint32_t placement_of(uint8_t* rdram, uint32_t index) {
    return MEM_WU(render::kPlacements) + 8 * index;
}

// Emits six commands, with the palette address as the word of the first one. The image's texels
// start 32 bytes after this address, which is why the callers pass palette + 32 to load_texels.
void load_palette(uint8_t* rdram, uint32_t palette) {
    render::write_command(rdram, 0xFD100000, palette);
    render::write_command(rdram, 0xE8000000, 0);
    render::write_command(rdram, 0xF5000100, 0x07000000);
    render::write_command(rdram, 0xE6000000, 0);
    render::write_command(rdram, 0xF0000000, 0x0703C000);
    render::write_command(rdram, 0xE7000000, 0);
}

// The texels of `rows` rows from `texels`, loaded as one block, and a tile of `tile_rows`.
void load_texels(uint8_t* rdram, uint32_t texels, uint32_t width, uint32_t rows, uint32_t tile_rows) {
    // With width 32, per_line is 2 and dxt is ceil(2048 / 2) = 1024. When width is below 16,
    // per_line is 0 and dxt falls back to 2048 without dividing.
    const uint32_t per_line = width / 16;
    const uint32_t dxt = per_line == 0 ? 2048 : div_u32(2048 + per_line - 1, per_line).quotient;
    // This is the texel count divided by four and rounded up, capped at 2048. For example, 32 wide
    // by 16 rows gives (512 + 3) / 4 = 128 words.
    const uint32_t words = std::min<uint32_t>((rows * width + 3) / 4, 2048);
    render::write_command(rdram, 0xFD500000, texels);
    render::write_command(rdram, 0xF5500000, 0x07080200);
    render::write_command(rdram, 0xE6000000, 0);
    // The count less one and dxt each go into a 12-bit field of the second word.
    render::write_command(rdram, 0xF3000000, 0x07000000 | ((words - 1) & 0xFFF) << 12 | (dxt & 0xFFF));
    render::write_command(rdram, 0xE7000000, 0);
    // The row length is half a byte per texel, rounded up to 8-byte units, matching the half-byte
    // advance in the banded loop. Width 32 gives 16 bytes, so the field is 2.
    render::write_command(rdram, 0xF5400000 | (((width / 2 + 7) / 8) & 0x1FF) << 9, 0x00080200);
    // The tile extents are in quarter units: width 32 gives (32 - 1) * 4 = 124.
    render::write_command(rdram, 0xF2000000, (((width - 1) * 4) & 0xFFF) << 12 | ((tile_rows - 1) * 4 & 0xFFF));
}

// Writes x, y and z at offsets 0, 2 and 4 and s and t at offsets 8 and 10, each cut to 16 bits.
// Offset 6 and offsets 12 to 15 are left as they were, and the shared cursor moves on by 16 bytes.
void put_vertex(uint8_t* rdram, int32_t x, int32_t y, int32_t z, int32_t s, int32_t t) {
    const uint32_t v = MEM_WU(render::kVertexCursor);
    MEM_H(v) = static_cast<int16_t>(x);
    MEM_H(v + 2) = static_cast<int16_t>(y);
    MEM_H(v + 4) = static_cast<int16_t>(z);
    MEM_H(v + 8) = static_cast<int16_t>(s);
    MEM_H(v + 10) = static_cast<int16_t>(t);
    MEM_WU(render::kVertexCursor) = v + 16;
}

// The corners go top-left, top-right, bottom-right, bottom-left, all at the type's single z. The x
// range comes from the type, and s runs from 0 to s_right.
void put_quad(uint8_t* rdram, uint32_t type, int32_t y_top, int32_t y_bottom, int32_t t_top, int32_t t_bottom,
              int32_t s_right) {
    const int32_t x0 = MEM_H(type + kTypeXFrom), x1 = MEM_H(type + kTypeXTo), z = MEM_H(type + kTypeZ);
    put_vertex(rdram, x0, y_top, z, 0, t_top);
    put_vertex(rdram, x1, y_top, z, s_right, t_top);
    put_vertex(rdram, x1, y_bottom, z, s_right, t_bottom);
    put_vertex(rdram, x0, y_bottom, z, 0, t_bottom);
}

void emit_quad(uint8_t* rdram, MipsContext* ctx) {
    set_reg32(ctx, a0, 1);
    func_800245E0(rdram, ctx);
}

} // namespace

// Draws the placement whose index is in a0 inside a transform group keyed by the low 24 bits of
// that index.
extern "C" void func_80026164(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t index = reg32(ctx, a0);
    const uint32_t placement = placement_of(rdram, index);
    const uint32_t type = item_type(rdram, placement);
    vantor::open_transform_group_with_matrix(rdram, 0x52000000 + (index & 0xFFFFFF));
    // The shared setup runs only when the previous drawer left a different render state, so a run
    // of items pays for it once.
    if (MEM_WU(kLastRenderState) != kStateItem) {
        MEM_WU(kLastRenderState) = kStateItem;
        render::write_command(rdram, 0xD9C0F9FB, 0);
        render::write_command(rdram, 0xD9FFFFFF, 0x00210205);
        render::call_setter(rdram, ctx, func_8002389C, 0x00100000);
        render::call_setter(rdram, ctx, func_800238E0, 0);
        render::call_setter(rdram, ctx, func_80023858, 0x00080000);
        render::call_setter(rdram, ctx, func_80023924, 0);
        render::call_setter(rdram, ctx, func_80023E24, 0x8000);
        render::call_setter(rdram, ctx, func_800239CC, 25);
        render::call_setter(rdram, ctx, func_80023968, 0xC8000000, 0x00113078);
    }
    const uint32_t image = MEM_HU(type + kTypeImage);
    // Texture records are 16 bytes apart. The palette sits at the texture base plus the record's
    // offset.
    const uint32_t record = MEM_WU(kTextureTable) + 16 * image;
    const uint32_t width = MEM_HU(record + texture::kWidth), height = MEM_HU(record + texture::kHeight);
    const uint32_t texel_count = width * height;
    const uint32_t palette = MEM_WU(kTextureBase) + MEM_WU(record + texture::kOffset);
    const int32_t y_low = MEM_H(type + kTypeYLow), y_high = MEM_H(type + kTypeYHigh);
    // Texture coordinates are in 1/64 texel units: width 32 gives 2048, and t likewise reaches
    // height * 64.
    const int32_t s_right = static_cast<int32_t>(width * 64);
    uint32_t quads = 0;

    // The image is drawn as one quad when it has at most 4096 texels; for example, 64 by 64
    // qualifies.
    if (texel_count <= 4096) {
        // The load is skipped when this drawer loaded the same image last.
        if (!(MEM_W(kLastTextureSource) == kImageItem && MEM_WU(kLastTexture) == image)) {
            MEM_W(kLastTextureSource) = kImageItem;
            MEM_WU(kLastTexture) = image;
            load_palette(rdram, palette);
            load_texels(rdram, palette + 32, width, height, height);
        }
        // The quad's top is y_high at t = 0, and its bottom is y_low at the last row.
        put_quad(rdram, type, y_high, y_low, 0, static_cast<int32_t>(height * 64), s_right);
        emit_quad(rdram, ctx);
        quads = 1;
    } else {
        load_palette(rdram, palette);
        // Setting the source to -1 makes the next single-quad item reload even if it uses this
        // image.
        MEM_W(kLastTextureSource) = -1;
        // An image 4096 texels wide leaves no room for a band: the divisions then give the
        // console's results instead of trapping, and the whole image goes as the last band.
        const int32_t bands =
            static_cast<int32_t>(
                div_s32(static_cast<int32_t>(texel_count), 4096 - static_cast<int32_t>(width)).quotient) +
            1;
        // Example: 64 by 128 gives 8192 / (4096 - 64) = 2, so there are 3 bands. band_t is 8192 /
        // 3 = 2730, which is 42 rows per band.
        const int32_t band_t = static_cast<int32_t>(div_s32(static_cast<int32_t>(height * 64), bands).quotient);
        // The height is first made even by truncating toward zero. A height of 101 becomes 100,
        // giving a step of 33 for three bands.
        const int32_t step = static_cast<int32_t>(div_s32(2 * ((y_high - y_low) / 2), bands).quotient);
        const int32_t rows = band_t / 64;
        int32_t y = y_high, t = 0;
        uint32_t texels = palette + 32;
        int32_t rows_done = 0;
        for (int32_t k = 0; k < bands - 1; k++) {
            // One row more than the tile is loaded, so a band whose t starts part way into a row
            // still has its next row.
            load_texels(rdram, texels, width, static_cast<uint32_t>(rows + 1), static_cast<uint32_t>(rows));
            put_quad(rdram, type, y, y - step, t, t + band_t, s_right);
            emit_quad(rdram, ctx);
            quads++;
            // Only the part of a row left over is kept, since texels has already moved past whole
            // rows. 2730 % 64 = 42, so the next band starts 42/64 into its first row.
            t = (t + band_t) % 64;
            y -= step;
            // Each row is half a byte per texel, with the width rounded down to even.
            texels += static_cast<uint32_t>(rows) * (width & ~1u) / 2;
            rows_done += rows;
        }
        // The last band takes every row the loop did not cover; in the example that is 128 - 84 =
        // 44 rows. It ends exactly at y_low, whatever the rounding of step.
        const int32_t rest = static_cast<int32_t>(height) - rows_done;
        if (rest > 0) {
            load_texels(rdram, texels, width, static_cast<uint32_t>(rest), static_cast<uint32_t>(rest));
            put_quad(rdram, type, y, y_low, t, t + rest * 64, s_right);
            emit_quad(rdram, ctx);
            quads++;
        }
    }
    // Passes four vertices per quad emitted (12 for three bands) and the placement position as
    // float bits.
    call_with_args(rdram, ctx, kPlaceVertices,
                   {4 * quads, float_to_bits(static_cast<float>(MEM_H(placement + kPlacementX))),
                    float_to_bits(static_cast<float>(MEM_H(placement + kPlacementY))),
                    float_to_bits(static_cast<float>(MEM_H(placement + kPlacementZ)))});
    vantor::close_transform_group_with_matrix(rdram);
}

extern "C" void func_80016E60(uint8_t* rdram, MipsContext* ctx) {
    // A zero switch word skips all item drawing.
    if (MEM_WU(kItemsSwitch) == 0) return;
    func_80024480(rdram, ctx);
    const uint32_t regions = MEM_WU(kRegionsWord);
    const uint32_t count = MEM_WU(kRegionCount);
    for (uint32_t r = 0; r < count; r++) {
        const uint32_t region = regions + kRegionSize * r;
        // Regions with a zero visibility byte contribute no items.
        if (MEM_BU(region + region::kVisible) == 0) continue;
        const uint32_t first = MEM_HU(region + kRegionFirstItem), n = MEM_HU(region + kRegionItemCount);
        // The sum first + n is formed in 32 bits, so a range near the 16-bit limit does not wrap.
        for (uint32_t i = first; i < first + n; i++) {
            const uint32_t placement = placement_of(rdram, i);
            // Each item gets its own 0x28-byte frame. The centre is three floats at +0x18, and a1
            // holds the type's radius.
            StackFrame frame(ctx, 0x28);
            const uint32_t centre = frame.base() + 0x18;
            MEM_F32(centre) = static_cast<float>(MEM_H(placement + kPlacementX));
            MEM_F32(centre + 4) = static_cast<float>(MEM_H(placement + kPlacementY));
            MEM_F32(centre + 8) = static_cast<float>(MEM_H(placement + kPlacementZ));
            set_reg32(ctx, a0, centre);
            set_reg32(ctx, a1, MEM_HU(item_type(rdram, placement) + kTypeRadius));
            func_8001B560(rdram, ctx);
            // Only a result of exactly 1 draws the item.
            if (reg32(ctx, v0) != 1) continue;
            set_reg32(ctx, a0, i);
            func_80026164(rdram, ctx);
        }
    }
}
