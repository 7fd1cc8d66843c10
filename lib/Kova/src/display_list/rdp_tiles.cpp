/*
 * Reads the colour combiner and sampler state of the current draw call and turns the RDP's tile
 * descriptors into the per-call tile records the renderer consumes. combinerUsesTexture decides
 * from the combine word and cycle type which texels the combiner reads, and rebuildDrawCallTiles
 * uses it to size the call's tiles, appending one DrawCallTile and one RDPTile per tile to the
 * workload's draw data. For each tile it derives sample sizes, sampler scales and clamp modes, and
 * checks whether the TMEM words it samples came from a GPU-held framebuffer, in which case the
 * tile samples a tile copy instead. It also hands the call the load operations recorded since the
 * previous rebuild, and extendTileBounds later widens each of the call's tiles to cover the
 * texture coordinates seen.
 */
#include <kova/rdp.h>
#include <kova/state.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Kova {

namespace {

constexpr uint32_t Texel0 = 1;
constexpr uint32_t Texel1 = 2;
constexpr uint32_t Texel0Alpha = 8;
constexpr uint32_t Texel1Alpha = 9;

// The selectors of one combiner cycle.
struct CombinerCycle {
    uint32_t a, b, c, d, alphaA, alphaB, alphaC, alphaD;

    // Colour selectors are compared with the texel code, the colour C selector also with the
    // texel's alpha code, and the alpha selectors with the texel code.
    bool matches(uint32_t texel, uint32_t texelAlpha) const {
        return a == texel || b == texel || d == texel || c == texel || c == texelAlpha || alphaA == texel ||
               alphaB == texel || alphaC == texel || alphaD == texel;
    }
};

CombinerCycle combinerCycle(uint64_t combine, uint32_t cycle) {
    // w0 is the low 32 bits of the combine word and w1 the high 32 bits; each cycle's selectors
    // are fixed bit fields of the two.
    const uint32_t w0 = uint32_t(combine);
    const uint32_t w1 = uint32_t(combine >> 32);
    const auto bits = [](uint32_t word, uint32_t shift, uint32_t width) {
        return (word >> shift) & ((1u << width) - 1);
    };
    if (cycle == 0) {
        return {bits(w0, 20, 4), bits(w1, 28, 4), bits(w0, 15, 5), bits(w1, 15, 3),
                bits(w0, 12, 3), bits(w1, 12, 3), bits(w0, 9, 3),  bits(w1, 9, 3)};
    }
    return {bits(w0, 5, 4),  bits(w1, 24, 4), bits(w0, 0, 5),  bits(w1, 6, 3),
            bits(w1, 21, 3), bits(w1, 3, 3),  bits(w1, 18, 3), bits(w1, 0, 3)};
}

float shiftFactor(uint32_t shift) {
    static constexpr float high[5] = {32.0f, 16.0f, 8.0f, 4.0f, 2.0f};
    shift &= 15;
    // Shifts 0 to 10 scale down by a power of two, 11 to 15 scale up; e.g. 3 gives 0.125 and 12
    // gives 16.
    return shift <= 10 ? 1.0f / float(1u << shift) : high[shift - 11];
}

uint16_t sampleSize(uint8_t mask, uint8_t clampMode, uint16_t low, uint16_t high) {
    uint32_t clampSize = 0xFFFF;
    if (mask == 0 || (clampMode & 2) != 0) {
        // With no mask or with clamp on, the size is the clamp width in whole texels from
        // quarter-texel bounds; e.g. 0 to 124 gives 128 / 4 = 32.
        clampSize = uint32_t(std::max(1, (int32_t(high) - int32_t(low) + 4) / 4));
    }
    const uint32_t maskSize = mask != 0 ? (1u << std::min<uint32_t>(mask, 15)) : 0xFFFF;
    // The smaller of clamp width and mask size; with neither limit the result is 0xFFFF.
    return uint16_t(std::min(clampSize, maskSize));
}

uint32_t samplerMode(uint32_t mode) {
    // Modes 2 and 3 both map to 2.
    return mode == 0 ? 0 : (mode == 1 ? 1 : 2);
}

} // namespace

bool combinerUsesTexture(uint64_t combine, uint64_t otherMode, uint32_t texel, bool general) {
    // Cycle type 2 reads only texel 0 and type 3 reads none.
    const uint32_t cycleType = uint32_t(otherMode >> 52) & 3;
    if (cycleType == 2) {
        return texel == 0;
    }
    if (cycleType == 3) {
        return false;
    }
    const uint32_t own = texel == 0 ? Texel0 : Texel1;
    const uint32_t ownAlpha = texel == 0 ? Texel0Alpha : Texel1Alpha;
    if (cycleType == 0) {
        const CombinerCycle second = combinerCycle(combine, 1);
        // In the non-general form only texel 0 counts in one-cycle mode, set when the second cycle
        // names either texel.
        if (!general) {
            return texel == 0 && (second.matches(Texel0, Texel0Alpha) || second.matches(Texel1, Texel1Alpha));
        }
        return second.matches(own, ownAlpha);
    }
    // Two-cycle mode: the first cycle is matched with the texel's own codes.
    if (combinerCycle(combine, 0).matches(own, ownAlpha)) {
        return true;
    }
    // The second cycle of two sees the texels swapped.
    const uint32_t swapped = texel == 0 ? Texel1 : Texel0;
    const uint32_t swappedAlpha = texel == 0 ? Texel1Alpha : Texel0Alpha;
    return combinerCycle(combine, 1).matches(swapped, swappedAlpha);
}

uint32_t decodeAlphaInput(uint64_t combine, uint32_t input, uint32_t cycle) {
    static constexpr uint32_t abd[8] = {0, 1, 2, 3, 4, 5, 8, 9};
    static constexpr uint32_t c[8] = {6, 1, 2, 3, 4, 5, 7, 9};
    // Cycle 0 reads the first selector set and any other cycle the second; inputs 0 to 3 are the
    // alpha A, B, C and D selectors, and C uses its own table.
    const CombinerCycle selectors = combinerCycle(combine, cycle == 0 ? 0 : 1);
    switch (input) {
    case 0: return abd[selectors.alphaA & 7];
    case 1: return abd[selectors.alphaB & 7];
    case 2: return c[selectors.alphaC & 7];
    case 3: return abd[selectors.alphaD & 7];
    default: return 9;
    }
}

uint32_t tileSampleBytes(const DrawCallTile& tile) {
    return ((uint32_t(tile.sampleWidth) << std::min<uint32_t>(tile.tile.siz, 2)) >> 1) +
           (uint32_t(tile.sampleHeight) - 1) * tile.tile.line * 8;
}

bool tileExceedsTMEM(const DrawCallTile& tile) {
    const bool rgba32 = tile.tile.fmt == 0 && tile.tile.siz == 3;
    // TLUT and RGBA32 tiles sample only one 2 KB half of TMEM.
    const uint32_t limit = (tile.tlutMode != 0 || rgba32) ? 2048 : 4096;
    return tileSampleBytes(tile) > limit;
}

void rebuildDrawCallTiles(State& state) {
    RDP& rdp = *state.rdp;
    DrawCall& call = state.drawCall;
    Workload& workload = state.currentWorkload();
    DrawData& data = workload.drawData;
    const uint64_t otherMode = call.otherMode;
    const uint32_t omH = uint32_t(otherMode >> 32);
    uint32_t count;
    // With bit 16 of the high mode word set the count is the call's texture levels; otherwise it
    // is 0, 1 or 2 from which texels the combiner reads.
    if ((omH & (1u << 16)) != 0) {
        count = call.textureLevels;
    } else {
        const bool u0 = combinerUsesTexture(call.combine, otherMode, 0, false);
        const bool u1 = combinerUsesTexture(call.combine, otherMode, 1, false);
        count = (u0 || u1) ? (u1 ? 2 : 1) : 0;
    }
    call.tileIndex = uint32_t(data.rdpTiles.size());
    call.tileCount = count;
    // The call's tiles are appended after those of earlier calls, starting at tileIndex.
    data.rdpTiles.resize(call.tileIndex + count, RDPTileRecord{});
    data.callTiles.resize(call.tileIndex + count, DrawCallTileRecord{});
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t source = (call.textureTile + i) & 7;
        const TileDescriptor& descriptor = rdp.tiles[source];
        DrawCallTile tile;
        RDPTile gpu;
        if (descriptor.line != 0) {
            tile.valid = 1;
            tile.tile = descriptor;
            tile.tlutMode = omH & 0xC000;
            // Bounds start inverted so the first extendTileBounds sets them.
            tile.minS = tile.minT = INT32_MAX;
            tile.maxS = tile.maxT = INT32_MIN;
            const bool rgba32 = descriptor.fmt == 0 && descriptor.siz == 3;
            tile.lineWidth = uint16_t(descriptor.line << ((rgba32 ? 5 : 4) - std::min<uint32_t>(descriptor.siz, 3)));
            tile.sampleWidth = sampleSize(descriptor.masks, descriptor.cms, descriptor.uls, descriptor.lrs);
            tile.sampleHeight = sampleSize(descriptor.maskt, descriptor.cmt, descriptor.ult, descriptor.lrt);
            tile.exceedsTMEM = tileExceedsTMEM(tile) ? 1 : 0;

            gpu.fmt = descriptor.fmt;
            gpu.siz = descriptor.siz;
            gpu.stride = uint32_t(descriptor.line) * 8;
            gpu.address = uint32_t(descriptor.tmem) * 8;
            gpu.palette = descriptor.palette;
            gpu.masks = descriptor.masks != 0 ? 1u << std::min<uint32_t>(descriptor.masks, 15) : 0;
            gpu.maskt = descriptor.maskt != 0 ? 1u << std::min<uint32_t>(descriptor.maskt, 15) : 0;
            gpu.shifts = shiftFactor(descriptor.shifts);
            gpu.shiftt = shiftFactor(descriptor.shiftt);
            gpu.uls = float(descriptor.uls);
            gpu.ult = float(descriptor.ult);
            // A mask of 0 forces the clamp bit on that axis.
            const uint32_t cms = descriptor.cms | (descriptor.masks == 0 ? 2u : 0u);
            const uint32_t cmt = descriptor.cmt | (descriptor.maskt == 0 ? 2u : 0u);
            // With texturing off the lower right collapses onto the upper left and clamp is
            // forced, so sampling stays at one point.
            if (call.textureOn != 0) {
                gpu.lrs = float(descriptor.lrs);
                gpu.lrt = float(descriptor.lrt);
                gpu.cms = cms;
                gpu.cmt = cmt;
            } else {
                gpu.lrs = gpu.uls;
                gpu.lrt = gpu.ult;
                gpu.cms = cms | 2u;
                gpu.cmt = cmt | 2u;
            }
            // A native sampler reproduces a mask with clamp only when the clamp spans the mask.
            bool native = true;
            // Example: masks 5 means 32 texels; clamping 0 to 124 spans (128 >> 2) - 0 = 32 and
            // stays native, while 0 to 60 spans 16 and does not.
            if (descriptor.masks != 0 && (descriptor.cms & 2) != 0 &&
                ((descriptor.lrs + 4) >> 2) - (descriptor.uls >> 2) !=
                    (1 << std::min<uint32_t>(descriptor.masks, 15))) {
                native = false;
            }
            if (descriptor.maskt != 0 && (descriptor.cmt & 2) != 0 &&
                ((descriptor.lrt + 4) >> 2) - (descriptor.ult >> 2) !=
                    (1 << std::min<uint32_t>(descriptor.maskt, 15))) {
                native = false;
            }
            // TMEM words that came from a framebuffer the GPU holds are sampled from a tile
            // copy of it instead.
            const bool tlut = tile.tlutMode != 0;
            // TLUT and RGBA32 tiles address one 256-word half, so the start wraps into it.
            uint32_t tmemStart = (tlut || rgba32) ? (descriptor.tmem & 0xFFu) : descriptor.tmem;
            uint32_t tmemEnd = tmemStart + tileSampleBytes(tile) / 8;
            const uint32_t tmemLimit = rgba32 ? 256 : 512;
            // A range running past the end is widened to the whole of TMEM.
            if (tmemEnd > tmemLimit) {
                tmemEnd = tmemLimit;
                tmemStart = 0;
            }
            const TileCopyMatch match = state.framebufferManager.findTileCopyForTile(
                tmemStart, tmemEnd, tile.lineWidth, descriptor.siz, descriptor.fmt, tlut, descriptor.palette);
            tile.framebufferPairRead = match.readsDrawnRows;
            if (state.context.emulatorConfig->copyWithGPU && match.width != 0) {
                tile.fromFramebuffer = 1;
                tile.textureHash = match.id;
                tile.framebufferWidth = uint16_t(match.width);
                tile.framebufferHeight = uint16_t(match.height);
                tile.framebufferTLUT = (tlut || match.needsReinterpretation != 0) ? 1 : 0;
                tile.framebufferSiz = match.siz;
                tile.framebufferFmt = match.fmt;
                gpu.nativeSampler = 0;
            } else {
                tile.textureHash = rdp.tileTextureHashes[source];
                // Sampling drawn rows without a tile copy makes the pair keep its framebuffer.
                if (match.readsDrawnRows != 0 && workload.pairCount != 0) {
                    workload.currentFramebufferPair().needsFramebuffer = 1;
                }
                // Values 1 to 9 encode the S and T modes as 1 + 3 * S + T; e.g. wrap S and clamp T
                // give 1 + 0 + 2 = 3; 0 means no native sampler.
                gpu.nativeSampler = native ? 1 + 3 * samplerMode(cms & 3) + samplerMode(cmt & 3) : 0;
            }
        }
        std::memcpy(&data.callTiles[call.tileIndex + i], &tile, sizeof(tile));
        std::memcpy(&data.rdpTiles[call.tileIndex + i], &gpu, sizeof(gpu));
    }
    const uint32_t loads = uint32_t(data.loadOperations.size());
    // Loads recorded since the last rebuild are added to the call's count, and the call's loads
    // are the last loadCount records; e.g. 3 assigned, 5 recorded, count 0 gives count 2 and index
    // 3.
    const uint32_t assigned = std::min(workload.loadOperationsAssigned, loads);
    call.loadCount += loads - assigned;
    call.loadIndex = loads - std::min(call.loadCount, loads);
    workload.loadOperationsAssigned = loads;
}

void RDP::extendTileBounds(float s, float t) {
    DrawCall& call = state->drawCall;
    std::vector<DrawCallTileRecord>& tiles = state->currentWorkload().drawData.callTiles;
    const int32_t s0 = QuarterPixelRect::toInt(s);
    const int32_t t0 = QuarterPixelRect::toInt(t);
    // Minimums take the coordinate as it is, maximums its ceiling.
    const int32_t s1 = QuarterPixelRect::toInt(std::ceil(s));
    const int32_t t1 = QuarterPixelRect::toInt(std::ceil(t));
    // Only this call's tile records are widened, and never past the end of the record array.
    for (uint32_t i = call.tileIndex; i < call.tileIndex + call.tileCount && i < tiles.size(); i++) {
        DrawCallTile tile;
        std::memcpy(static_cast<void*>(&tile), &tiles[i], sizeof(tile));
        tile.minS = std::min(tile.minS, s0);
        tile.minT = std::min(tile.minT, t0);
        tile.maxS = std::max(tile.maxS, s1);
        tile.maxT = std::max(tile.maxT, t1);
        std::memcpy(&tiles[i], &tile, sizeof(tile));
    }
}

} // namespace Kova
