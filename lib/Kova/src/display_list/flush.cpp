// The end of a workload: the tile checks and the analysis of every draw call (shader
// descriptions, index starts, warnings), the uploads of the draw data, the replay of the
// TMEM loads with the hand-over of each texture, eviction, presets and the hand-over of the
// workload to the queue; and the state's set-up with the multisampling of its targets.
#include <kova/display_list.h>
#include <kova/raster_pipelines.h>
#include <kova/render_worker.h>
#include <kova/shader_cache.h>
#include <kova/shader_library.h>
#include <kova/state.h>
#include <kova/target_size.h>
#include <kova/texture_cache.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

namespace Kova {

namespace flush_detail {

// Other-mode bits the analysis reads.
constexpr uint32_t ForceBlend = 1u << 14;
constexpr uint32_t TextureLOD = 1u << 16;
constexpr uint32_t CycleOne = 0, CycleTwo = 1, CycleFill = 3;

// Blender selectors: P and M 1 = memory colour; A 3 = zero; B 0 = 1 - A, 3 = zero.
constexpr uint32_t BlendMemory = 1, BlendZero = 3, BlendOneMinusA = 0;

const char* const BlenderWarning = "Unable to provide a fast rendering path for blender with non-standard behavior. "
                                   "The render mode might not be intentional.";

// Takes the low four bits of shift: 0 to 10 divide by a power of two, while 11 to 15 multiply, by
// 32, 16, 8, 4 and 2 in turn. For example, shift 3 gives 1/8, shift 13 gives high[2] = 8, and
// shift 19 is masked to 3 and also gives 1/8.
float shiftFactor(uint32_t shift) {
    static constexpr float high[5] = {32.0f, 16.0f, 8.0f, 4.0f, 2.0f};
    shift &= 15;
    return shift <= 10 ? 1.0f / float(1u << shift) : high[shift - 11];
}

// Copies the bytes of a record into a DrawCallTile, as the record and the tile are taken to share
// sizeof(DrawCallTile) bytes of layout. checkTiles and loadTextures read a tile this way, change
// it and store it back with writeTile.
DrawCallTile readTile(const DrawCallTileRecord& record) {
    DrawCallTile tile;
    std::memcpy(static_cast<void*>(&tile), &record, sizeof(tile));
    return tile;
}

void writeTile(DrawCallTileRecord& record, const DrawCallTile& tile) {
    std::memcpy(&record, &tile, sizeof(tile));
}

// Same byte copy for the entries of rdpTiles, which analyzeDrawCalls reads at the call's tile
// index to pack clamp and sampler fields.
RDPTile readRDPTile(const RDPTileRecord& record) {
    RDPTile tile;
    std::memcpy(static_cast<void*>(&tile), &record, sizeof(tile));
    return tile;
}

// The texels one axis of a tile really samples, from the coordinate bounds the drawing
// commands recorded. A clamped axis whose lower right lies left of its upper left covers
// one texel (the difference would be negative and read as a huge width). The result fits
// the 16-bit sample size.
int64_t sampledExtent(int32_t minimum, int32_t maximum, uint8_t shift, uint16_t low, uint16_t high, uint8_t mode,
                      uint8_t mask) {
    // Coordinates are scaled by the tile's shift before the upper-left edge is taken off. For
    // example, minimum 0, maximum 40, shift 1 and low 8 give a factor of 0.5, start 0 - 2 = -2 and
    // extent 20 - 2 = 18.
    const double factor = double(shiftFactor(shift));
    int64_t start;
    int64_t extent;
    if (minimum <= maximum) {
        start = int64_t(std::trunc(double(minimum) * factor)) - (low >> 2);
        extent = int64_t(std::ceil(double(maximum) * factor)) - (low >> 2);
    } else {
        start = INT32_MIN;
        extent = INT32_MAX;
    }
    // Clamping applies when bit 1 of the mode is set or there is no mask. Start is raised to zero
    // and the extent is capped at the tile span, rounded up. Low 0 and high 124 give (124 + 3) >>
    // 2 = 31, and high below low gives at least 1.
    if ((mode & 2) != 0 || mask == 0) {
        start = std::max<int64_t>(start, 0);
        const int64_t clampExtent = std::max<int64_t>((int64_t(high) - int64_t(low) + 3) >> 2, 1);
        extent = std::min(extent, clampExtent);
    }
    if (mask != 0) {
        // The mask is capped at 15 so the shift stays inside 64 bits. A start below zero takes the
        // whole mask span, and otherwise the smaller of the mask span and the extent is used. For
        // example, mask 5 with extent 40 gives 32.
        const int64_t maskExtent = int64_t(1) << std::min<uint32_t>(mask, 15);
        extent = start < 0 ? maskExtent : std::min(maskExtent, extent);
    }
    return std::clamp<int64_t>(extent, 1, 0xFFFF);
}

// Walks every call tile of the workload, skipping invalid ones. Only tiles marked as framebuffer
// reads or as exceeding TMEM go on to the sampled-size work, and only those are written back.
void checkTiles(Workload& workload, bool developerMode) {
    std::vector<DrawCallTileRecord>& tiles = workload.drawData.callTiles;
    for (uint32_t t = 0; t < tiles.size(); t++) {
        DrawCallTile tile = readTile(tiles[t]);
        if (tile.valid == 0) {
            continue;
        }
        const TileDescriptor& d = tile.tile;
        if (developerMode) {
            // A clamped axis with its left edge past its right edge samples a single texel in
            // sampledExtent, so the warning names that case.
            if (((d.cms & 2) != 0 || d.masks == 0) && d.uls > d.lrs) {
                workload.addWarning(formatString("Texture tile #%u: The tile uses horizontal clamp, but the left "
                                                 "coordinate is a higher value than the right coordinate. Only one "
                                                 "column of pixels can be used.",
                                                 t),
                                    t);
            }
            if (((d.cmt & 2) != 0 || d.maskt == 0) && d.ult > d.lrt) {
                workload.addWarning(formatString("Texture tile #%u: The tile uses vertical clamp, but the top "
                                                 "coordinate is a higher value than the bottom coordinate. Only one "
                                                 "row of pixels can be used.",
                                                 t),
                                    t);
            }
        }
        // The warnings above are all that tiles needing neither framebuffer nor TMEM handling get,
        // so nothing of theirs changes.
        if (tile.fromFramebuffer == 0 && tile.exceedsTMEM == 0) {
            continue;
        }
        const int64_t w = sampledExtent(tile.minS, tile.maxS, d.shifts, d.uls, d.lrs, d.cms, d.masks);
        const int64_t h = sampledExtent(tile.minT, tile.maxT, d.shiftt, d.ult, d.lrt, d.cmt, d.maskt);
        // Starts from the flag checkTiles was given. A framebuffer tile rejected below is only
        // checked against TMEM if it was already marked as exceeding it.
        bool checkTMEM = tile.exceedsTMEM != 0;
        if (tile.fromFramebuffer != 0) {
            // A framebuffer tile is kept only when the texels it really samples fit in the
            // framebuffer. Keeping it clears the TMEM flag, while a tile that samples too much
            // loses its framebuffer status.
            if (w > tile.framebufferWidth || h > tile.framebufferHeight) {
                tile.fromFramebuffer = 0;
            } else {
                tile.exceedsTMEM = 0;
                checkTMEM = false;
            }
        }
        if (checkTMEM) {
            // Sample sizes above 4096 are replaced by the sampled extents, which sampledExtent
            // keeps within 16 bits. The TMEM flag is then worked out again from the narrowed size,
            // so a small enough tile can lose it here.
            if (tile.sampleWidth > 4096 || tile.sampleHeight > 4096) {
                tile.sampleWidth = uint16_t(w);
                tile.sampleHeight = uint16_t(h);
                tile.exceedsTMEM = tileExceedsTMEM(tile) ? 1 : 0;
            }
            if (developerMode && tile.exceedsTMEM != 0) {
                workload.addWarning(formatString("Texture tile #%u: The tile can sample more bytes than what TMEM can "
                                                 "hold due to using a big mask or big clamp coordinates. Unable to "
                                                 "provide a fast path for texture sampling.",
                                                 t),
                                    t);
            }
        }
        // Stores the updated flags and sizes. analyzeDrawCalls and loadTextures read them back
        // afterwards.
        writeTile(tiles[t], tile);
    }
}

// Bits 5 and 6 of the flags, or a warning, from the blender of the other mode's low word.
struct BlenderResult {
    // Either zero, bit 5 (the pure memory-colour pattern) or bit 6 (a two-cycle memory blend with
    // 1 - A in both cycles).
    uint32_t flags = 0;
    // Set only in developer mode, for blenders the analysis cannot map onto either flag.
    bool warning = false;
};

// Counts the blender cycles in use. With ForceBlend, one-cycle mode counts as 1 and two-cycle mode
// as 2. Without it, two-cycle mode counts as 1. Every other cycle type counts as 0, so those calls
// never get flags or warnings.
BlenderResult analyzeBlender(uint32_t omL, uint32_t cycleType, bool developerMode) {
    uint32_t cycles = 0;
    if ((omL & ForceBlend) != 0) {
        cycles = cycleType == CycleOne ? 1 : (cycleType == CycleTwo ? 2 : 0);
    } else {
        cycles = cycleType == CycleTwo ? 1 : 0;
    }
    // Each selector takes two bits. The first cycle uses bits 30, 26, 22 and 18, and the second
    // uses bits 28, 24, 20 and 16.
    const uint32_t p1 = (omL >> 30) & 3, a1 = (omL >> 26) & 3, m1 = (omL >> 22) & 3, b1 = (omL >> 18) & 3;
    const uint32_t p2 = (omL >> 28) & 3, a2 = (omL >> 24) & 3, m2 = (omL >> 20) & 3, b2 = (omL >> 16) & 3;
    // A cycle is non-standard when it reads the memory colour through P or M, its A is not zero,
    // and its B is neither zero nor 1 - A.
    const bool mem1 = p1 == BlendMemory || m1 == BlendMemory;
    const bool nonStandard1 = mem1 && a1 != BlendZero && b1 != BlendZero && b1 != BlendOneMinusA;
    const bool nonStandard2 =
        (p2 == BlendMemory || m2 == BlendMemory) && a2 != BlendZero && b2 != BlendZero && b2 != BlendOneMinusA;
    BlenderResult result;
    // A single cycle never sets flags; it can only warn.
    if (cycles == 1) {
        result.warning = developerMode && nonStandard1;
        return result;
    }
    if (cycles != 2) {
        return result;
    }
    // Returns with no flags when both cycles are standard and the first cycle either does not read
    // memory, has a zero A or B, or uses 1 - A with M equal to P.
    if (!nonStandard1 && !nonStandard2 &&
        (a1 == BlendZero || b1 == BlendZero || (b1 == BlendOneMinusA && m1 == p1) || !mem1)) {
        return result;
    }
    // Both M selectors pick memory and every other selector is 0 in both cycles, which is the only
    // pattern that yields bit 5.
    if (m1 == BlendMemory && m2 == BlendMemory && p1 == 0 && p2 == 0 && a1 == 0 && a2 == 0 && b1 == 0 && b2 == 0) {
        result.flags = 1u << 5;
        return result;
    }
    // Bit 6 needs memory in both M selectors, 1 - A in both B selectors, a second P of 0 and a
    // first P that is not memory. Outside developer mode a failing blend simply gets no flag and
    // no warning.
    const bool ok = m1 == BlendMemory && m2 == BlendMemory && b1 == BlendOneMinusA && b2 == BlendOneMinusA && p2 == 0 &&
                    p1 != BlendMemory;
    if (developerMode && !ok) {
        result.warning = true;
    } else if (ok) {
        result.flags = 1u << 6;
    }
    return result;
}

// Packs the clamp modes of both tiles into bits 9 to 16 and their native sampler numbers into bits
// 19 to 22 and 23 to 26. For example, first.cms 2 and first.cmt 1 give 0x400 | 0x800 = 0xC00.
uint32_t tileFields(const RDPTile& first, const RDPTile& second) {
    return ((first.cms & 3) << 9) | ((first.cmt & 3) << 11) | ((second.cms & 3) << 13) | ((second.cmt & 3) << 15) |
           ((first.nativeSampler & 15) << 19) | ((second.nativeSampler & 15) << 23);
}

} // namespace flush_detail

// Takes the sample count from the user configuration. Sample locations are asked for only when a
// device exists and reports the capability. This dereferences userConfig, which setup always
// fills.
nerith::RenderMultisampling State::deriveMultisampling() const {
    const uint32_t samples = context.userConfig->msaaSampleCount();
    const bool locations = context.device != nullptr && context.device->getCapabilities().sampleLocations;
    return makeMultisampling(samples, locations);
}

// Only a power of two up to 8 is stored, so 4 gives 2. A count such as 6 or 16 leaves the previous
// value in place, and that value lands in bits 30 and up of every draw call's flags.
void State::updateSampleCountLog2() {
    const uint32_t samples = renderTargetManager.multisampling.sampleCount;
    if (std::has_single_bit(samples) && std::countr_zero(samples) <= 3) {
        sampleCountLog2 = uint32_t(std::countr_zero(samples));
    }
}

void State::setup(const StateContext& newContext) {
    // Missing configurations point at the state's own copies, so later code such as
    // deriveMultisampling and analyzeDrawCalls can dereference them without checks.
    context = newContext;
    if (context.userConfig == nullptr) {
        context.userConfig = &ownUserConfig;
    }
    if (context.emulatorConfig == nullptr) {
        context.emulatorConfig = &ownEmulatorConfig;
    }
    if (context.enhancementConfig == nullptr) {
        context.enhancementConfig = &ownEnhancementConfig;
    }
    if (context.workloadQueue != nullptr) {
        setWorkloadQueue(context.workloadQueue);
    }
    if (context.interpreter != nullptr) {
        setInterpreter(context.interpreter);
    }
    if (context.device != nullptr) {
        // Each helper is reset before its replacement is built, so the old one is destroyed first.
        // The framebuffer renderer is rebuilt only when a shader library is present too.
        rspProcessor.reset();
        rspProcessor = std::make_unique<RSPProcessor>(context.device);
        if (context.shaderLibrary != nullptr) {
            framebufferRenderer.reset();
            framebufferRenderer = std::make_unique<FramebufferRenderer>(context.device, context.shaderLibrary);
        }
        framebufferCache.reset();
        framebufferCache = std::make_unique<RenderFramebufferCache>(context.device);
    }
    // Runs after the context is in place because deriveMultisampling and the HDR test read it. The
    // sample count is then cached for the draw-call flags.
    renderTargetManager.setMultisampling(deriveMultisampling());
    renderTargetManager.setUsesHDR(context.shaderLibrary != nullptr && context.shaderLibrary->usesHDR);
    updateSampleCountLog2();
}

void State::updateMultisampling() {
    // Caches and render targets built under the previous multisampling are destroyed before the
    // new setting is stored. The dummy depth target and the renderer's dummy targets are dropped
    // as well, and the cached sample count follows the new value.
    const nerith::RenderMultisampling multisampling = deriveMultisampling();
    if (framebufferCache != nullptr) {
        framebufferCache->destroyAll();
    }
    renderTargetManager.destroyAll();
    renderTargetManager.setMultisampling(multisampling);
    dummyDepthTarget.reset();
    if (framebufferRenderer != nullptr) {
        framebufferRenderer->releaseDummyTargets();
    }
    updateSampleCountLog2();
}

void State::analyzeDrawCalls(Workload& workload) {
    using namespace flush_detail;
    const UserConfiguration& user = *context.userConfig;
    const bool developerMode = user.developerMode;
    // Must run first, because the loop below reads the exceedsTMEM and fromFramebuffer flags that
    // checkTiles settles.
    checkTiles(workload, developerMode);

    DrawData& data = workload.drawData;
    const bool usesHDR = context.shaderLibrary != nullptr && context.shaderLibrary->usesHDR;
    // Flags shared by every call: bit 29 marks HDR output, and bits 30 and up hold the log2 sample
    // count.
    const uint32_t commonFlags = (usesHDR ? 1u << 29 : 0u) | (sampleCountLog2 << 30);
    // Index starts are handed out in pair, projection and call order, three per triangle, from
    // separate counters for transformed and untransformed geometry. A transformed range starting
    // at 60 gives the first call of 4 triangles 60 and the next call 72.
    uint64_t faceCounter = workload.drawRanges[11].start;
    uint64_t rawCounter = workload.drawRanges[26].start / 4;
    for (uint32_t p = 0; p < workload.pairCount; p++) {
        FramebufferPair& pair = workload.framebufferPairs[p];
        for (uint32_t j = 0; j < pair.projectionCount; j++) {
            Projection& projection = pair.projections[j];
            const bool transformed = projection.usesTransforms();
            const bool rect = projection.type == Projection::Rectangle;
            for (uint32_t k = 0; k < projection.drawCallCount; k++) {
                DrawCall& call = projection.drawCalls[k];
                // Every call is reset to interpolation on and no highlight before its description
                // is built.
                call.interpolationEnabled = 1;
                call.highlightColor = 0;
                if (transformed) {
                    call.faceIndexStart = uint32_t(faceCounter);
                    faceCounter += 3 * uint64_t(call.triangleCount);
                } else {
                    call.rawIndexStart = uint32_t(rawCounter);
                    rawCounter += 3 * uint64_t(call.triangleCount);
                }

                ShaderDescription& description = call.shaderDescription;
                // The 64-bit combine and other-mode words are split into low and high halves for
                // the description.
                description.ccL = uint32_t(call.combine);
                description.ccH = uint32_t(call.combine >> 32);
                description.omL = uint32_t(call.otherMode);
                description.omH = uint32_t(call.otherMode >> 32);
                const uint32_t cycleType = call.cycleType();
                const BlenderResult blender = analyzeBlender(description.omL, cycleType, developerMode);
                uint32_t flags = blender.flags | commonFlags;
                // Blender warnings are kind 2, and their values locate the call by pair,
                // projection and call index.
                if (blender.warning) {
                    WorkloadWarning& warning = workload.warnings.emplace_back();
                    warning.kind = 2;
                    warning.message = BlenderWarning;
                    warning.values[0] = p;
                    warning.values[1] = j;
                    warning.values[2] = k;
                }

                // Bit 0 marks rectangle projections.
                flags |= rect ? 1u : 0u;
                // The filter comes from bits 1 and 2 of the extended flags. Value 2 forces linear
                // filtering. Value 1 is linear when the other mode asks for bilinear or
                // three-point filtering is off. Any other value follows only the user's
                // three-point setting.
                const uint32_t filter = (call.extendedRenderFlags >> 1) & 3;
                const bool bilinear = ((description.omH >> 12) & 3) == 2;
                const bool linear = filter == 2 || (filter == 1 && (bilinear || !user.threePointFiltering)) ||
                                    (filter != 1 && filter != 2 && !user.threePointFiltering);
                flags |= linear ? 1u << 4 : 0u;
                // Bits 17 and 18 record whether the combiner reads texture 0 and texture 1.
                const bool general = cycleType == CycleOne;
                flags |= combinerUsesTexture(call.combine, call.otherMode, 0, general) ? 1u << 17 : 0u;
                flags |= combinerUsesTexture(call.combine, call.otherMode, 1, general) ? 1u << 18 : 0u;
                const bool lod = (description.omH & TextureLOD) != 0;
                // Bit 28 needs texture LOD in the other mode plus LOD scaling, from the
                // enhancement configuration or bit 3 of the extended flags.
                const bool scaleLOD = context.enhancementConfig->scaleLOD || (call.extendedRenderFlags & 8) != 0;
                flags |= lod && scaleLOD ? 1u << 28 : 0u;
                bool upscale = true;
                // Non-rectangle calls, and all calls under the All setting, are always upscaled.
                // Other rectangles need bit 0 of the extended flags, or the ScaledOnly setting
                // together with a rectangle that is not unscaled. The result is bit 27.
                if (rect && user.upscale2D != UserConfiguration::Upscale2D::All) {
                    upscale = (call.extendedRenderFlags & 1) != 0 ||
                              (user.upscale2D == UserConfiguration::Upscale2D::ScaledOnly &&
                               !call.isUnscaledTextureRectangle());
                }
                flags |= upscale ? 1u << 27 : 0u;
                // Transformed calls take bits 1 to 3 from NoN, cull-both and smooth shading.
                // Untransformed calls always set bits 1 and 3.
                if (transformed) {
                    flags |= call.NoN != 0 ? 1u << 1 : 0u;
                    flags |= (call.geometryMode & call.cullBothMask) != 0 ? 1u << 2 : 0u;
                    flags |= (call.geometryMode & call.shadingSmoothMask) != 0 ? 1u << 3 : 0u;
                } else {
                    flags |= (1u << 1) | (1u << 3);
                }

                if (call.tileCount > 0) {
                    // The tile range is cut at the end of callTiles. Any tile exceeding TMEM sets
                    // bit 8. A tile that reads the pair without being accepted as a framebuffer
                    // texture marks the pair as needing its framebuffer.
                    const uint32_t end = std::min<uint32_t>(call.tileIndex + call.tileCount, data.callTiles.size());
                    bool sameLayout = true;
                    const DrawCallTile first = readTile(data.callTiles[call.tileIndex]);
                    for (uint32_t t = call.tileIndex; t < end; t++) {
                        const DrawCallTile tile = readTile(data.callTiles[t]);
                        if (tile.exceedsTMEM != 0) {
                            flags |= 1u << 8;
                        }
                        if (tile.framebufferPairRead != 0 && tile.fromFramebuffer == 0) {
                            pair.needsFramebuffer = 1;
                        }
                        // sameLayout stays true only while every tile matches the first in clamp
                        // modes, format and size.
                        if (tile.tile.cms != first.tile.cms || tile.tile.cmt != first.tile.cmt ||
                            tile.tile.fmt != first.tile.fmt || tile.tile.siz != first.tile.siz) {
                            sameLayout = false;
                        }
                    }
                    const RDPTile tile0 = readRDPTile(data.rdpTiles[call.tileIndex]);
                    // Without LOD, or with a single tile, the first two tiles are packed, or the
                    // first twice. With LOD over several tiles, a shared layout packs the first
                    // tile twice and a mixed layout sets bit 7 instead.
                    if (call.tileCount < 2 || !lod) {
                        const RDPTile tile1 =
                            call.tileCount >= 2 ? readRDPTile(data.rdpTiles[call.tileIndex + 1]) : tile0;
                        flags |= tileFields(tile0, tile1);
                    } else if (sameLayout) {
                        flags |= tileFields(tile0, tile0);
                    } else {
                        flags |= 1u << 7;
                    }
                }
                description.flags = flags;

                // Fill-cycle calls are not sent to the shader cache, but every call still appends
                // one rdpParams entry and one description. Both vectors therefore follow the call
                // order.
                if (cycleType != CycleFill && context.shaderCache != nullptr) {
                    context.shaderCache->submit(description);
                }
                data.rdpParams.push_back(call.rdpParams);
                data.shaderDescriptions.push_back(description);
            }
        }
    }
}

// The cursors persist across pairs, so the loads and tiles are consumed once each, in call order.
// A call's loads are replayed before its tiles are hashed, so each hash sees the TMEM contents
// that call drew with.
void State::loadTextures(Workload& workload, FramebufferPair& pair, uint32_t& loadCursor, uint32_t& tileCursor) {
    DrawData& data = workload.drawData;
    TextureServices* cache = context.textureCache;
    for (uint32_t j = 0; j < pair.projectionCount; j++) {
        const Projection& projection = pair.projections[j];
        for (uint32_t k = 0; k < projection.drawCallCount; k++) {
            const DrawCall& call = projection.drawCalls[k];
            const uint32_t loadEnd = std::min<uint32_t>(call.loadIndex + call.loadCount, data.loadOperations.size());
            for (; loadCursor < loadEnd; loadCursor++) {
                LoadOperation load;
                std::memcpy(static_cast<void*>(&load), &data.loadOperations[loadCursor], sizeof(load));
                rdp->replayLoad(load);
                // Any replayed load can change TMEM, so the memo of recent tile hashes is emptied.
                tileHashMemoCount = 0;
                tileHashMemoNext = 0;
            }
            const uint32_t tileEnd = std::min<uint32_t>(call.tileIndex + call.tileCount, data.callTiles.size());
            for (; tileCursor < tileEnd; tileCursor++) {
                DrawCallTile tile = flush_detail::readTile(data.callTiles[tileCursor]);
                // Framebuffer tiles already name their texture; their reinterpretation through
                // a palette comes with the framebuffer tiles themselves.
                if (tile.valid == 0 || tile.fromFramebuffer != 0) {
                    continue;
                }
                const uint16_t width = tile.sampleWidth;
                const uint16_t height = tile.sampleHeight;
                const bool raw = tile.exceedsTMEM != 0;
                // The same TMEM sampled the same way again: its texture was handed over when
                // the hash was first computed.
                const auto same = [&](const TileHash& entry) {
                    return entry.width == width && entry.height == height && entry.tlut == tile.tlutMode &&
                           entry.raw == raw && std::memcmp(&entry.tile, &tile.tile, sizeof(LoadTile)) == 0;
                };
                const TileHash* memo = std::find_if(tileHashMemo, tileHashMemo + tileHashMemoCount, same);
                // The memo is consulted only for tiles that have no hash yet. A match copies its
                // hash and skips the upload.
                if (tile.textureHash == 0 && memo != tileHashMemo + tileHashMemoCount) {
                    tile.textureHash = memo->hash;
                    flush_detail::writeTile(data.callTiles[tileCursor], tile);
                    continue;
                }
                if (tile.textureHash != 0) {
                    // A tile that already carries a hash is uploaded under that hash when a
                    // texture cache exists. Either way, it is not added to the memo.
                    if (cache != nullptr) {
                        textureManager.uploadTMEMHash(*this, tile.tile, cache, submissionFrame, width, height,
                                                      tile.tlutMode, tile.textureHash);
                    }
                    continue;
                }
                // Tiles exceeding TMEM take the whole TMEM byte range, while others use the tile's
                // own sampled region. Without a texture cache, only the hash is computed.
                if (tile.exceedsTMEM != 0) {
                    tile.textureHash = cache != nullptr
                                           ? textureManager.uploadRawTMEM(*this, tile.tile, cache, submissionFrame, 0,
                                                                          TMEM_BYTES, width, height, tile.tlutMode)
                                           : hashTMEMRange(rdp->tmem, 0, TMEM_BYTES);
                } else {
                    tile.textureHash = cache != nullptr
                                           ? textureManager.uploadTMEM(*this, tile.tile, cache, submissionFrame, width,
                                                                       height, tile.tlutMode)
                                           : TextureCache::hashTMEM(rdp->tmem, tile.tile, width, height, tile.tlutMode,
                                                                    TMEM_HASH_VERSION);
                }
                // The memo is a ring of TileHashMemoSize entries. The write slot wraps, and the
                // count stops at the size, so the oldest entry is overwritten first.
                TileHash& entry = tileHashMemo[tileHashMemoNext];
                tileHashMemoNext = (tileHashMemoNext + 1) % TileHashMemoSize;
                tileHashMemoCount = std::min(tileHashMemoCount + 1, TileHashMemoSize);
                entry = {tile.tile, width, height, tile.tlutMode, raw, tile.textureHash};
                flush_detail::writeTile(data.callTiles[tileCursor], tile);
            }
        }
    }
}

void State::uploadWorkload(Workload& workload) {
    DrawData& data = workload.drawData;
    // Gives the GPU one zeroed tile record for each call tile before the draw ranges are refreshed
    // from the data.
    data.gpuTiles.assign(data.callTiles.size(), GPUTileRecord{});
    workload.updateDrawRanges();
    RenderWorker* worker = context.framebufferWorker;
    BufferUploader* drawUploader = context.uploaders[0];
    BufferUploader* transformUploader = context.uploaders[1];
    // Buffer uploads need the worker and both uploaders. Without them, only the texture loads
    // below run.
    const bool uploading = worker != nullptr && drawUploader != nullptr && transformUploader != nullptr;
    if (uploading) {
        workload.uploadDrawData(worker, drawUploader);
        workload.ensureOutputBuffers(worker);
        // Two upload descriptions, reused per thread: world transforms from range 17 go to buffer
        // 23, and view-projection transforms from range 16 go to buffer 24.
        thread_local std::vector<BufferUpload> transforms(2);
        const DrawRange& world = workload.drawRanges[17];
        const DrawRange& viewProj = workload.drawRanges[16];
        transforms[0] = {data.worldTransforms.data(),
                         world.start,
                         world.end,
                         sizeof(float4x4),
                         nerith::RenderBufferFlag::STORAGE,
                         {},
                         &workload.drawBuffers[23]};
        transforms[1] = {data.viewProjTransforms.data(),
                         viewProj.start,
                         viewProj.end,
                         sizeof(float4x4),
                         nerith::RenderBufferFlag::STORAGE,
                         {},
                         &workload.drawBuffers[24]};
        transformUploader->submit(worker, transforms);
    }
    // Render to RAM (the framebuffer passes) is not drawn here yet: the workload's
    // framebuffers are rendered by the workload thread.
    uint32_t loadCursor = uint32_t(workload.drawRanges[25].start);
    uint32_t tileCursor = uint32_t(workload.drawRanges[20].start);
    workload.markDrawDataUploaded();
    if (context.shaderCache != nullptr && context.shaderCache->getUbershaderPipelines() != nullptr) {
        context.shaderCache->getUbershaderPipelines()->waitForPipelines();
    }
    // TMEM may have changed since the last flush.
    tileHashMemoCount = 0;
    tileHashMemoNext = 0;
    for (uint32_t p = 0; p < workload.pairCount; p++) {
        loadTextures(workload, workload.framebufferPairs[p], loadCursor, tileCursor);
    }
    if (uploading) {
        // The copy commands are recorded after the texture pass. Each uploader gets barriers
        // before and after its copies, then the list is run and waited on, so the buffers are
        // filled when this returns.
        worker->commandList->begin();
        for (BufferUploader* uploader : {drawUploader, transformUploader}) {
            uploader->recordBarriersBeforeCopy(worker);
            uploader->recordCopies(worker);
            uploader->recordBarriersAfterCopy(worker);
        }
        worker->commandList->end();
        drawUploader->waitForUploads();
        transformUploader->waitForUploads();
        worker->execute();
        worker->wait();
    }
    // Texture uploads started by loadTextures are waited on last.
    if (context.textureCache != nullptr) {
        context.textureCache->waitForUploads();
    }
}

void State::fullSync() {
    // Closes the open draw call and framebuffer pair first, so the analysis below sees every call
    // of the workload.
    finishDrawCall();
    endFramebufferPair(FramebufferPair::ProcessDisplayListsEnd);

    Workload& workload = currentWorkload();
    // Pending framebuffer operations and discards join the last pair. A pair is made from the
    // current colour and depth images when the workload has none.
    if (!framebufferOperations.empty() || !framebufferDiscards.empty()) {
        if (workload.pairCount == 0) {
            workload.addFramebufferPair(rdp->colorImage.address, rdp->colorImage.fmt, rdp->colorImage.siz,
                                        rdp->colorImage.width, rdp->depthImageAddress);
        }
        FramebufferPair& last = workload.currentFramebufferPair();
        last.startOperations.insert(last.startOperations.end(), framebufferOperations.begin(),
                                    framebufferOperations.end());
        last.framebufferDiscards.insert(last.framebufferDiscards.end(), framebufferDiscards.begin(),
                                        framebufferDiscards.end());
        framebufferOperations.clear();
        framebufferDiscards.clear();
    }
    workload.ditherNoiseStrength = ditherNoiseStrength;
    std::copy(std::begin(screenOffset), std::end(screenOffset), workload.screenOffset);

    // Analysis must come before upload, because it fills the descriptions and RDP parameters that
    // get uploaded and settles the tile flags loadTextures reads.
    analyzeDrawCalls(workload);
    uploadWorkload(workload);

    if (context.textureCache != nullptr) {
        evictedTextureHashes.clear();
        // Evicted hashes are also removed from the texture manager, but only when the cache
        // reports that it evicted something.
        if (context.textureCache->evict(submissionFrame, evictedTextureHashes)) {
            textureManager.removeHashes(evictedTextureHashes);
        }
    }

    // 0xFFFF, set again at the end of this method, means no game frame rate was given, so the VI
    // history's estimate is used.
    if (gameFrameRate != 0xFFFF) {
        workload.frameRate = gameFrameRate;
    } else {
        workload.frameRate = viHistory.estimateFrameRate();
    }
    const VI& vi = viHistory.current().vi;
    // Output size is updated only for a visible VI, so the workload otherwise keeps the size it
    // already holds.
    if (vi.isVisible()) {
        const VI::Size size = vi.outputSize();
        workload.outputWidth = size.width;
        workload.outputHeight = size.height;
    }

    displayListTimer.end();
    displayListTimer.log();
    updateScreenTimer.log();
    updateScreenTimer.reset();
    lastWorkloadCursor = workloadQueue->writeCursor;
    // In developer mode the inspector's windows are built for this frame.
    if (developerMode) {
        inspect();
    }

    applyPresets(workload);

    // Pre-increment, so workload ids start at one more than the counter's value.
    workload.workloadId = ++workloadId;
    workload.presentId = presentId;
    copyDebuggerSettings(workload);
    workload.paused = 0;
    // The workload is handed to the queue only after presets and debugger settings are copied into
    // it.
    workloadQueue->submitCurrentWorkload();

    displayListTimer.reset();
    displayListTimer.start();
    presentEarly(workload);

    // The next workload starts with the current submission frame, and the counter moves on for
    // eviction and uploads.
    currentWorkload().begin(submissionFrame++);
    // Nothing of the ended workload is referenced from the next: the next draw rebuilds its
    // whole state (tiles and loads included), an open call group starts over, and the
    // vertex cache slots hold no vertex of the new workload.
    drawCall = DrawCall{};
    pendingAttributes = AllDrawAttributes;
    callGroup.callCount = 0;
    rsp->resetVertexSlots();
    framebufferManager.resetForWorkload();
    framebufferManager.resetFrameCounters();
    setExtendedOpcode(0);
    // These are the start values of the next workload's screen offset, which fullSync copies into
    // the workload before analysis.
    screenOffset[0] = 8092.0f;
    screenOffset[1] = 8092.0f;
    screenOffset[2] = 0.0f;
    screenOffset[3] = 0.0f;
    // Restores the marker tested above, so a frame rate given for one workload does not carry over
    // to the next.
    gameFrameRate = 0xFFFF;
    renderToRAMOverride = 0xFF;
    vertexTestZActive = false;
    ditherNoiseStrength = 1.0f;
    extendedAddressing = false;
    rsp->resetExtended();
    rdp->resetExtended();
}

} // namespace Kova
