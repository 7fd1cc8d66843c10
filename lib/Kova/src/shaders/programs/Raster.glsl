#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// The raster shaders of N64 triangles and rectangles: the colour combiner, texturing, alpha
// compare, depth source and blender of the RDP, for one or two cycles.
//
// One source, several programs:
//   RASTER_VS / RASTER_PS    the vertex or pixel stage;
//   DITHER_NOISE=1|2|3       a dither-noise pixel shader (add, subtract, subtract only);
//   SPECIALIZED              the description words are specialisation constants instead of
//                            the per-draw DynamicRenderParams record;
//   FLAT_COLOR=0|1           (specialised only) whether the stages carry a flat colour;
//   SAMPLE_COUNT             1, or 2 and more for the multisampled pixel shader;
//   TEXTURE_COUNT            the size of the texture arrays the pipeline layout declares.
#define FB_ENCODINGS_ONLY
#include "fb_common.glsl"

#ifndef SAMPLE_COUNT
#define SAMPLE_COUNT 1
#endif
#ifndef TEXTURE_COUNT
#define TEXTURE_COUNT 32
#endif
#ifdef SPECIALIZED
#ifndef FLAT_COLOR
#define FLAT_COLOR 1
#endif
#else
#define FLAT_COLOR 1
#endif

struct RenderParams {
    uint ccL;
    uint ccH;
    uint omL;
    uint omH;
    uint flags;
};

// RenderFlags bits.
const uint RenderFlagRect = 1u << 0;
const uint RenderFlagSmoothShade = 1u << 3;
const uint RenderFlagLinearFiltering = 1u << 4;
const uint RenderFlagNoTextureFastPath = 1u << 8;

layout(push_constant) uniform RasterParams {
    uint renderIndex;
    uint padding0;
    uint padding1;
    uint padding2;
    vec2 screenScale;
    vec2 screenOffset;
} gConstants;

layout(set = 0, binding = 1, std140) uniform FrameParams {
    uint frameCount;
    uint viewUbershaders;
    float ditherNoiseStrength;
} FrParams;

struct RenderIndices {
    uint instanceIndex;
    uint faceIndicesStart;
    uint rdpTileIndex;
    uint rdpTileCount;
    uint highlightColor;
};
layout(set = 0, binding = 5, std430) readonly buffer InstanceRenderIndices {
    RenderIndices instanceRenderIndices[];
};

layout(set = 3, binding = 0, std140) uniform FramebufferParams {
    vec2 resolution;
    vec2 resolutionScale;
    float horizontalMisalignment;
} FbParams;

#ifdef SPECIALIZED
layout(constant_id = 0) const uint rpOtherModeL = 0u;
layout(constant_id = 1) const uint rpOtherModeH = 0u;
layout(constant_id = 4) const uint rpFlagsValue = 0u;
#ifdef RASTER_PS
layout(constant_id = 2) const uint rpColorCombinerL = 0u;
layout(constant_id = 3) const uint rpColorCombinerH = 0u;
#endif

RenderParams getRenderParams() {
    RenderParams rp;
    rp.omL = rpOtherModeL;
    rp.omH = rpOtherModeH;
#ifdef RASTER_PS
    rp.ccL = rpColorCombinerL;
    rp.ccH = rpColorCombinerH;
#else
    rp.ccL = 0u;
    rp.ccH = 0u;
#endif
    rp.flags = rpFlagsValue;
    return rp;
}
#else
layout(set = 0, binding = 6, std430) readonly buffer DynamicRenderParamsBuffer {
    RenderParams DynamicRenderParams[];
};

// The list holds one record per call of the workload, while the draw's render index counts
// the calls of its pass: the call's own index comes from its render indices.
RenderParams getRenderParams() {
    return DynamicRenderParams[instanceRenderIndices[gConstants.renderIndex].instanceIndex];
}
#endif

// ---------------------------------------------------------------------------------------
#ifdef RASTER_VS

layout(location = 0) in vec4 iPosition;
layout(location = 1) in vec2 iUV;
layout(location = 2) in vec4 iColor;
layout(location = 0) out vec2 oUV;
layout(location = 1) out vec4 oSmoothColor;
#if FLAT_COLOR
layout(location = 2) flat out vec4 oFlatColor;
#endif

// Positions are N64 screen pixels (y down) and depth, with the vertex's clip w beside them
// (1 for the RDP's own triangles without perspective); they become clip coordinates, all
// multiplied by w, so that the GPU clips and interpolates in perspective and the depth
// test sees the screen depth. Rectangles come as a unit quad (y up) already. Both are then
// placed by the screen scale and offset.
void main() {
    const RenderParams rp = getRenderParams();
    vec4 position = iPosition;
    if ((rp.flags & RenderFlagRect) == 0u) {
        position.x = (position.x * (2.0 / FbParams.resolution.x) - 1.0) * position.w;
        position.y = (1.0 - position.y * (2.0 / FbParams.resolution.y)) * position.w;
        position.z *= position.w;
    }
    position.xy = position.xy * gConstants.screenScale + gConstants.screenOffset * position.w;
    // Vulkan's clip space has y pointing down.
    position.y = -position.y;
    gl_Position = position;
    oUV = iUV;
    oSmoothColor = iColor;
#if FLAT_COLOR
    oFlatColor = iColor;
#endif
}

#endif // RASTER_VS

// ---------------------------------------------------------------------------------------
#ifdef DITHER_NOISE

// The raster vertex shader's outputs, declared so that the stages' interfaces match.
layout(location = 0) in vec2 vertexUV;
layout(location = 1) in vec4 vertexSmoothColor;
layout(location = 2) flat in vec4 vertexFlatColor;
layout(location = 0) out vec4 pixelColor;

uint noiseHash(uvec3 v) {
    uint h = v.x * 0x8DA6B343u ^ v.y * 0xD8163841u ^ v.z * 0xCB1AB31Fu;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

// Noise of about one step of a 5-bit channel, in [-0.5, 0.5) steps scaled by the strength.
void main() {
    const uvec2 p = uvec2(gl_FragCoord.xy);
    const float r = float(noiseHash(uvec3(p, FrParams.frameCount)) & 0xFFFFu) / 65536.0;
    const float step = FrParams.ditherNoiseStrength / 32.0;
#if DITHER_NOISE == 1
    const float noise = (r - 0.5) * step;
#elif DITHER_NOISE == 2
    const float noise = (0.5 - r) * step;
#else
    const float noise = r * step;
#endif
    pixelColor = vec4(vec3(max(noise, 0.0)), 0.0);
}

#endif // DITHER_NOISE

// ---------------------------------------------------------------------------------------
#if defined(RASTER_PS) && !defined(DITHER_NOISE)

struct RDPParams {
    vec4 primColor;
    vec2 primLOD;
    vec2 primDepth;
    vec4 envColor;
    vec4 fogColor;
    vec4 blendColor;
    float keyCenter[3];
    float keyScale[3];
    int convertK[6];
};
layout(set = 0, binding = 2, std430) readonly buffer InstanceRDPParams {
    RDPParams instanceRDPParams[];
};

struct RDPTile {
    uint fmt;
    uint siz;
    uint stride;
    uint address;
    uint palette;
    uint masks;
    uint maskt;
    float shifts;
    float shiftt;
    float uls;
    float ult;
    float lrs;
    float lrt;
    uint cms;
    uint cmt;
    uint nativeSampler;
};
layout(set = 0, binding = 3, std430) readonly buffer RDPTilesBuffer {
    RDPTile RDPTiles[];
};

// Scalar members only: the record is 52 bytes, which a vec2 member would round up to 56.
struct GPUTile {
    float ulScale[2];
    float tcScale[2];
    uint texelShift[2];
    uint texelMask[2];
    uint textureIndex;
    float textureDimensions[3];
    uint flags;
};
layout(set = 0, binding = 4, std430) readonly buffer GPUTilesBuffer {
    GPUTile GPUTiles[];
};

// GPUTile flags: the tile is decoded from TMEM.
const uint GPUTileDecodeTMEM = 1u << 3;

layout(set = 0, binding = 7) uniform sampler gLinearWrapWrapSampler;
layout(set = 0, binding = 8) uniform sampler gLinearWrapMirrorSampler;
layout(set = 0, binding = 9) uniform sampler gLinearWrapClampSampler;
layout(set = 0, binding = 10) uniform sampler gLinearMirrorWrapSampler;
layout(set = 0, binding = 11) uniform sampler gLinearMirrorMirrorSampler;
layout(set = 0, binding = 12) uniform sampler gLinearMirrorClampSampler;
layout(set = 0, binding = 13) uniform sampler gLinearClampWrapSampler;
layout(set = 0, binding = 14) uniform sampler gLinearClampMirrorSampler;
layout(set = 0, binding = 15) uniform sampler gLinearClampClampSampler;
layout(set = 0, binding = 16) uniform sampler gNearestWrapWrapSampler;
layout(set = 0, binding = 17) uniform sampler gNearestWrapMirrorSampler;
layout(set = 0, binding = 18) uniform sampler gNearestWrapClampSampler;
layout(set = 0, binding = 19) uniform sampler gNearestMirrorWrapSampler;
layout(set = 0, binding = 20) uniform sampler gNearestMirrorMirrorSampler;
layout(set = 0, binding = 21) uniform sampler gNearestMirrorClampSampler;
layout(set = 0, binding = 22) uniform sampler gNearestClampWrapSampler;
layout(set = 0, binding = 23) uniform sampler gNearestClampMirrorSampler;
layout(set = 0, binding = 24) uniform sampler gNearestClampClampSampler;

layout(set = 1, binding = 0) uniform texture2D gTextures[TEXTURE_COUNT];
layout(set = 2, binding = 0) uniform utexture1D gTMEM[TEXTURE_COUNT];
#if SAMPLE_COUNT >= 2
layout(set = 3, binding = 2) uniform texture2DMS gBackgroundDepth;
#else
layout(set = 3, binding = 2) uniform texture2D gBackgroundDepth;
#endif

layout(location = 0) in vec2 vertexUV;
layout(location = 1) in vec4 vertexSmoothColor;
#if FLAT_COLOR
layout(location = 2) flat in vec4 vertexFlatColor;
#endif
layout(location = 0, index = 0) out vec4 pixelColor;
layout(location = 0, index = 1) out vec4 pixelAlpha;

// How far a decal may lie behind the depth already drawn and still show.
const float DecalDepthBias = 1.0 / 1024.0;

uint bits(uint word, uint first, uint count) {
    return (word >> first) & ((1u << count) - 1u);
}

// Bilinear sample through native sampler 1..9 (3 x U mode + V mode + 1). Point sampling
// never needs one: the tile arithmetic and a texel fetch give the same texel.
vec4 sampleNative(uint textureIndex, uint native, vec2 uv) {
    switch (native) {
    case 1u: return textureLod(sampler2D(gTextures[textureIndex], gLinearWrapWrapSampler), uv, 0.0);
    case 2u: return textureLod(sampler2D(gTextures[textureIndex], gLinearWrapMirrorSampler), uv, 0.0);
    case 3u: return textureLod(sampler2D(gTextures[textureIndex], gLinearWrapClampSampler), uv, 0.0);
    case 4u: return textureLod(sampler2D(gTextures[textureIndex], gLinearMirrorWrapSampler), uv, 0.0);
    case 5u: return textureLod(sampler2D(gTextures[textureIndex], gLinearMirrorMirrorSampler), uv, 0.0);
    case 6u: return textureLod(sampler2D(gTextures[textureIndex], gLinearMirrorClampSampler), uv, 0.0);
    case 7u: return textureLod(sampler2D(gTextures[textureIndex], gLinearClampWrapSampler), uv, 0.0);
    case 8u: return textureLod(sampler2D(gTextures[textureIndex], gLinearClampMirrorSampler), uv, 0.0);
    default: return textureLod(sampler2D(gTextures[textureIndex], gLinearClampClampSampler), uv, 0.0);
    }
}

// One texel coordinate through the tile's clamp, mirror and mask, as the RDP applies them.
int wrapCoordinate(int x, uint m, uint mask, float low, float high) {
    if ((m & 2u) != 0u) {
        const int last = int(floor((high - low) * 0.25));
        x = clamp(x, 0, max(last, 0));
    }
    if (mask != 0u) {
        if ((m & 1u) != 0u && (uint(x) & mask) != 0u) {
            x = ~x;
        }
        x = int(uint(x) & (mask - 1u));
    }
    return x;
}

uint tmemByte(uint textureIndex, uint a) {
    return texelFetch(gTMEM[textureIndex], int(a & 4095u), 0).x & 0xFFu;
}

// TMEM address of byte i of a texture row y: odd rows swap the 32-bit words of the row in pairs.
uint tmemAddress(RDPTile tile, uint i, uint y, uint mask) {
    uint a = tile.address + i;
    if ((y & 1u) != 0u) {
        const uint r = tile.stride != 0u ? (i / tile.stride) * tile.stride : 0u;
        a = tile.address + r + ((((i - r) / 4u) ^ 1u) * 4u) + (i & 3u);
    }
    return a & mask;
}

vec4 widenBytes(uvec4 v) {
    return vec4(v) / 255.0;
}

// Texel (x, y) of the tile read from the TMEM image, as the texture decoder decodes it.
vec4 decodeTMEM(uint textureIndex, RDPTile tile, uint tlut, uint x, uint y) {
    const bool rgba32 = tile.fmt == FMT_RGBA && tile.siz == SIZ_32;
    const uint size = rgba32 ? SIZ_16 : tile.siz;
    const uint i = y * tile.stride + uint((int(x) << size) >> 1);
    const uint mask = (rgba32 || tlut != 0u) ? 2047u : 4095u;
    const uint a0 = tmemAddress(tile, i, y, mask);
    const uint a1 = tmemAddress(tile, i + 1u, y, mask);
    const uint b0 = tmemByte(textureIndex, a0);
    const uint b1 = tmemByte(textureIndex, a1);
    const uint n = (x & 1u) == 0u ? (b0 >> 4) : (b0 & 15u);
    uint b2;
    uint b3;
    if (rgba32) {
        b2 = tmemByte(textureIndex, a0 | 2048u);
        b3 = tmemByte(textureIndex, a1 | 2048u);
    } else {
        b2 = tmemByte(textureIndex, tmemAddress(tile, i + 2u, y, mask));
        b3 = tmemByte(textureIndex, tmemAddress(tile, i + 3u, y, mask));
    }
    if (tlut != 0u) {
        const uint index = tile.siz == SIZ_4 ? (tile.palette << 4) + n : b0;
        const uint e = 2048u + index * 8u;
        const uint v = (tmemByte(textureIndex, e) << 8) | tmemByte(textureIndex, e + 1u);
        return tlut == 0xC000u ? IA16ToFloat4(v) : RGBA16ToFloat4(v);
    }
    if (tile.siz == SIZ_32) {
        if (tile.fmt == FMT_RGBA) {
            return widenBytes(uvec4(b0, b1, b2, b3));
        }
        return (x & 1u) != 0u ? widenBytes(uvec4(b0, b1, b0, b1)) : widenBytes(uvec4(b2, b3, b2, b3));
    }
    if (tile.siz == SIZ_16) {
        if (tile.fmt == FMT_RGBA) {
            return RGBA16ToFloat4((b0 << 8) | b1);
        }
        if (tile.fmt == FMT_IA) {
            return widenBytes(uvec4(b0, b0, b0, b1));
        }
        return widenBytes(uvec4(b0, b1, b0, b1));
    }
    if (tile.siz == SIZ_8) {
        if (tile.fmt == FMT_IA) {
            const uint h = b0 >> 4;
            const uint l = b0 & 15u;
            return widenBytes(uvec4((h << 4) | h, (h << 4) | h, (h << 4) | h, (l << 4) | l));
        }
        return widenBytes(uvec4(b0));
    }
    if (tile.fmt == FMT_IA) {
        const uint j = n & 14u;
        const uint intensity = (j << 4) | (j << 1) | (j >> 2);
        return widenBytes(uvec4(intensity, intensity, intensity, (n & 1u) != 0u ? 255u : 0u));
    }
    if (tile.fmt == FMT_CI) {
        return widenBytes(uvec4((tile.palette << 4) | n));
    }
    return widenBytes(uvec4((n << 4) | n));
}

// Texel (x, y) of the tile's texture before any filtering.
vec4 fetchTexel(uint gpuIndex, RDPTile tile, bool fromTMEM, uint tlut, int x, int y) {
    x = wrapCoordinate(x, tile.cms, tile.masks, tile.uls, tile.lrs);
    y = wrapCoordinate(y, tile.cmt, tile.maskt, tile.ult, tile.lrt);
    const GPUTile gpu = GPUTiles[gpuIndex];
    if (fromTMEM) {
        return decodeTMEM(gpu.textureIndex, tile, tlut, uint(x), uint(y));
    }
    const uvec2 t = (uvec2(ivec2(x, y)) & uvec2(gpu.texelMask[0], gpu.texelMask[1])) +
                    uvec2(gpu.texelShift[0], gpu.texelShift[1]);
    const ivec2 p = ivec2((vec2(t) + 0.5) * vec2(gpu.tcScale[0], gpu.tcScale[1]));
    return texelFetch(gTextures[gpu.textureIndex], p, 0);
}

// Texel 0 or 1 of the draw: the tile's coordinate transform and its nearest, bilinear or
// three-point filter.
vec4 sampleTile(const RenderParams rp, RenderIndices indices, uint which, vec2 uv) {
    if (indices.rdpTileCount == 0u) {
        return vec4(0.0);
    }
    const uint index = indices.rdpTileIndex + min(which, indices.rdpTileCount - 1u);
    const RDPTile tile = RDPTiles[index];
    const GPUTile gpu = GPUTiles[index];
    const bool fromTMEM = (gpu.flags & GPUTileDecodeTMEM) != 0u || (rp.flags & RenderFlagNoTextureFastPath) != 0u;
    const uint tlut = rp.omH & 0xC000u;
    const bool point = bits(rp.omH, 12, 2) == 0u;
    const bool linear = (rp.flags & RenderFlagLinearFiltering) != 0u;
    const vec2 st = vec2(uv.x * tile.shifts - tile.uls * 0.25, uv.y * tile.shiftt - tile.ult * 0.25);
    const uint native = tile.nativeSampler;
    if (!fromTMEM && native != 0u && !point && linear) {
        const vec2 size = vec2(gpu.textureDimensions[0], gpu.textureDimensions[1]);
        return sampleNative(gpu.textureIndex, native, st * vec2(gpu.ulScale[0], gpu.ulScale[1]) / size);
    }
    // One tap for point sampling; otherwise the four texels around the sample point, weighted
    // bilinearly or by the three-point rule (one call site keeps the shader small).
    const vec2 c = point ? st : st - 0.5;
    const ivec2 p = ivec2(floor(c));
    const vec2 f = c - floor(c);
    const bool lower = f.x + f.y < 1.0;
    vec4 sum = vec4(0.0);
    const int taps = point ? 1 : 4;
    for (int i = 0; i < taps; i++) {
        const int dx = i & 1;
        const int dy = i >> 1;
        float w;
        if (point) {
            w = 1.0;
        } else if (linear) {
            w = (dx == 1 ? f.x : 1.0 - f.x) * (dy == 1 ? f.y : 1.0 - f.y);
        } else if (lower) {
            w = i == 0 ? 1.0 - f.x - f.y : (i == 1 ? f.x : (i == 2 ? f.y : 0.0));
        } else {
            w = i == 3 ? f.x + f.y - 1.0 : (i == 1 ? 1.0 - f.y : (i == 2 ? 1.0 - f.x : 0.0));
        }
        if (w != 0.0) {
            sum += w * fetchTexel(index, tile, fromTMEM, tlut, p.x + dx, p.y + dy);
        }
    }
    return sum;
}

uint noiseHash(uvec3 v) {
    uint h = v.x * 0x8DA6B343u ^ v.y * 0xD8163841u ^ v.z * 0xCB1AB31Fu;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

// The inputs one combiner cycle selects from.
struct CombinerInputs {
    vec4 combined;
    vec4 texel0;
    vec4 texel1;
    vec4 prim;
    vec4 shade;
    vec4 env;
    vec3 keyCenter;
    vec3 keyScale;
    float noise;
    float lodFraction;
    float primLodFraction;
    float k4;
    float k5;
};

vec3 colorA(CombinerInputs i, uint s) {
    switch (s) {
    case 0u: return i.combined.rgb;
    case 1u: return i.texel0.rgb;
    case 2u: return i.texel1.rgb;
    case 3u: return i.prim.rgb;
    case 4u: return i.shade.rgb;
    case 5u: return i.env.rgb;
    case 6u: return vec3(1.0);
    case 7u: return vec3(i.noise);
    default: return vec3(0.0);
    }
}

vec3 colorB(CombinerInputs i, uint s) {
    switch (s) {
    case 0u: return i.combined.rgb;
    case 1u: return i.texel0.rgb;
    case 2u: return i.texel1.rgb;
    case 3u: return i.prim.rgb;
    case 4u: return i.shade.rgb;
    case 5u: return i.env.rgb;
    case 6u: return i.keyCenter;
    case 7u: return vec3(i.k4);
    default: return vec3(0.0);
    }
}

vec3 colorC(CombinerInputs i, uint s) {
    switch (s) {
    case 0u: return i.combined.rgb;
    case 1u: return i.texel0.rgb;
    case 2u: return i.texel1.rgb;
    case 3u: return i.prim.rgb;
    case 4u: return i.shade.rgb;
    case 5u: return i.env.rgb;
    case 6u: return i.keyScale;
    case 7u: return vec3(i.combined.a);
    case 8u: return vec3(i.texel0.a);
    case 9u: return vec3(i.texel1.a);
    case 10u: return vec3(i.prim.a);
    case 11u: return vec3(i.shade.a);
    case 12u: return vec3(i.env.a);
    case 13u: return vec3(i.lodFraction);
    case 14u: return vec3(i.primLodFraction);
    case 15u: return vec3(i.k5);
    default: return vec3(0.0);
    }
}

vec3 colorD(CombinerInputs i, uint s) {
    switch (s) {
    case 0u: return i.combined.rgb;
    case 1u: return i.texel0.rgb;
    case 2u: return i.texel1.rgb;
    case 3u: return i.prim.rgb;
    case 4u: return i.shade.rgb;
    case 5u: return i.env.rgb;
    case 6u: return vec3(1.0);
    default: return vec3(0.0);
    }
}

// Alpha a, b and d.
float alphaABD(CombinerInputs i, uint s) {
    switch (s) {
    case 0u: return i.combined.a;
    case 1u: return i.texel0.a;
    case 2u: return i.texel1.a;
    case 3u: return i.prim.a;
    case 4u: return i.shade.a;
    case 5u: return i.env.a;
    case 6u: return 1.0;
    default: return 0.0;
    }
}

float alphaC(CombinerInputs i, uint s) {
    switch (s) {
    case 0u: return i.lodFraction;
    case 1u: return i.texel0.a;
    case 2u: return i.texel1.a;
    case 3u: return i.prim.a;
    case 4u: return i.shade.a;
    case 5u: return i.env.a;
    case 6u: return i.primLodFraction;
    default: return 0.0;
    }
}

// One cycle of (a - b) x c + d; cycle 0 reads the first selector set, cycle 1 the second.
vec4 combine(const RenderParams rp, CombinerInputs i, uint cycle) {
    uint a, b, c, d, aa, ab, ac, ad;
    if (cycle == 0u) {
        a = bits(rp.ccL, 20, 4);
        c = bits(rp.ccL, 15, 5);
        aa = bits(rp.ccL, 12, 3);
        ac = bits(rp.ccL, 9, 3);
        b = bits(rp.ccH, 28, 4);
        d = bits(rp.ccH, 15, 3);
        ab = bits(rp.ccH, 12, 3);
        ad = bits(rp.ccH, 9, 3);
    } else {
        a = bits(rp.ccL, 5, 4);
        c = bits(rp.ccL, 0, 5);
        b = bits(rp.ccH, 24, 4);
        aa = bits(rp.ccH, 21, 3);
        ac = bits(rp.ccH, 18, 3);
        d = bits(rp.ccH, 6, 3);
        ab = bits(rp.ccH, 3, 3);
        ad = bits(rp.ccH, 0, 3);
    }
    const vec3 rgb = (colorA(i, a) - colorB(i, b)) * colorC(i, c) + colorD(i, d);
    const float alpha = (alphaABD(i, aa) - alphaABD(i, ab)) * alphaC(i, ac) + alphaABD(i, ad);
    return clamp(vec4(rgb, alpha), 0.0, 1.0);
}

// A blender value: a colour plus a weight of the memory colour.
struct BlendTerm {
    vec3 color;
    float memory;
};

BlendTerm blendInput(uint s, BlendTerm pixel, vec4 blendColor, vec4 fogColor) {
    BlendTerm t;
    t.color = s == 0u ? pixel.color : (s == 2u ? blendColor.rgb : (s == 3u ? fogColor.rgb : vec3(0.0)));
    t.memory = s == 0u ? pixel.memory : (s == 1u ? 1.0 : 0.0);
    return t;
}

// One blender cycle: P x A + M x B when blending, else P alone. The memory alpha stands in
// for B = 1 as the framebuffer holds full coverage.
BlendTerm blend(uint omL, uint cycle, bool forceBlend, BlendTerm pixel, float pixelAlpha, float shadeAlpha,
                vec4 blendColor, vec4 fogColor) {
    const uint shift = cycle == 0u ? 2u : 0u;
    const uint ps = bits(omL, 28 + shift, 2);
    const uint as = bits(omL, 24 + shift, 2);
    const uint ms = bits(omL, 20 + shift, 2);
    const uint bs = bits(omL, 16 + shift, 2);
    const BlendTerm p = blendInput(ps, pixel, blendColor, fogColor);
    if (!forceBlend) {
        return p;
    }
    const BlendTerm m = blendInput(ms, pixel, blendColor, fogColor);
    const float a = as == 0u ? pixelAlpha : (as == 1u ? fogColor.a : (as == 2u ? shadeAlpha : 0.0));
    const float b = bs == 0u ? 1.0 - a : (bs == 3u ? 0.0 : 1.0);
    BlendTerm r;
    r.color = p.color * a + m.color * b;
    r.memory = p.memory * a + m.memory * b;
    return r;
}

void main() {
    const RenderParams rp = getRenderParams();
    const RenderIndices indices = instanceRenderIndices[gConstants.renderIndex];
    const RDPParams params = instanceRDPParams[indices.instanceIndex];
    const uint cycleType = bits(rp.omH, 20, 2);
    const bool twoCycle = cycleType == 1u;

#if FLAT_COLOR
    const vec4 shade = (rp.flags & RenderFlagSmoothShade) != 0u ? vertexSmoothColor : vertexFlatColor;
#else
    const vec4 shade = vertexSmoothColor;
#endif

    CombinerInputs inputs;
    inputs.combined = vec4(0.0);
    // Both texels through one call site.
    for (uint which = 0u; which < 2u; which++) {
        const vec4 texel = sampleTile(rp, indices, which, vertexUV);
        if (which == 0u) {
            inputs.texel0 = texel;
        } else {
            inputs.texel1 = texel;
        }
    }
    inputs.prim = params.primColor;
    inputs.shade = clamp(shade, 0.0, 1.0);
    inputs.env = params.envColor;
    inputs.keyCenter = vec3(params.keyCenter[0], params.keyCenter[1], params.keyCenter[2]);
    inputs.keyScale = vec3(params.keyScale[0], params.keyScale[1], params.keyScale[2]);
    inputs.noise = float(noiseHash(uvec3(uvec2(gl_FragCoord.xy), FrParams.frameCount)) & 0xFFu) / 255.0;
    inputs.lodFraction = 0.0;
    inputs.primLodFraction = params.primLOD.x;
    inputs.k4 = float(params.convertK[4] & 0x1FF) / 255.0;
    inputs.k5 = float(params.convertK[5] & 0x1FF) / 255.0;

    vec4 combined;
    if (cycleType >= 2u) {
        // Copy mode writes the texel; fill draws are clears and never reach here.
        combined = inputs.texel0;
    } else {
        // One cycle runs the second selector set; two run both, the second on the first's result.
        combined = vec4(0.0);
        for (uint cycle = twoCycle ? 0u : 1u; cycle < 2u; cycle++) {
            if (cycle == 1u && twoCycle) {
                // The second cycle sees the texels of the next cycle: TEXEL0 reads tile 1.
                const vec4 t0 = inputs.texel0;
                inputs.texel0 = inputs.texel1;
                inputs.texel1 = t0;
            }
            inputs.combined = combined;
            combined = combine(rp, inputs, cycle);
        }
    }

    // Alpha compare against the blend alpha, or against noise when dithered.
    if ((rp.omL & 1u) != 0u) {
        const float threshold = (rp.omL & 2u) != 0u ? inputs.noise : params.blendColor.a;
        if (combined.a < threshold) {
            discard;
        }
    }

    float depth = gl_FragCoord.z;
    if ((rp.omL & 4u) != 0u) {
        depth = params.primDepth.x;
    }
    // Decal depth: the pipeline does not test depth; the pixel shows where it lies on (or
    // just behind) what was drawn.
    if (bits(rp.omL, 10, 2) == 3u && cycleType < 2u) {
#if SAMPLE_COUNT >= 2
        const float background = texelFetch(gBackgroundDepth, ivec2(gl_FragCoord.xy), 0).r;
#else
        const float background = texelFetch(gBackgroundDepth, ivec2(gl_FragCoord.xy), 0).r;
#endif
        if (depth > background + DecalDepthBias) {
            discard;
        }
    }
    gl_FragDepth = depth;

    BlendTerm result;
    result.color = combined.rgb;
    result.memory = 0.0;
    if (cycleType < 2u) {
        const bool forceBlend = (rp.omL & (1u << 14)) != 0u;
        // One cycle blends with the first selector set; of two, the first always blends and the
        // second takes its result as the pixel colour.
        const uint cycles = twoCycle ? 2u : 1u;
        for (uint cycle = 0u; cycle < cycles; cycle++) {
            const bool last = cycle + 1u == cycles;
            result = blend(rp.omL, twoCycle ? cycle : 0u, last ? forceBlend : true, result, combined.a,
                           inputs.shade.a, params.blendColor, params.fogColor);
        }
    }

    // The pipeline computes source x factor + memory x (1 - factor), or source + memory when
    // the blender adds onto memory.
    const uint shift = twoCycle ? 0u : 2u;
    const bool additive = (rp.omL & (1u << 14)) != 0u && cycleType < 2u && bits(rp.omL, 28 + shift, 2) != 1u &&
                          bits(rp.omL, 20 + shift, 2) == 1u && bits(rp.omL, 24 + shift, 2) != 3u &&
                          bits(rp.omL, 16 + shift, 2) == 2u &&
                          (!twoCycle || (bits(rp.omL, 30, 2) != 1u && bits(rp.omL, 22, 2) != 1u));
    vec3 color;
    float factor;
    if (additive) {
        color = result.color;
        factor = 1.0;
    } else {
        factor = clamp(1.0 - result.memory, 0.0, 1.0);
        color = factor > 0.0 ? result.color / factor : vec3(0.0);
    }
    vec4 outColor = vec4(clamp(color, 0.0, 1.0), combined.a);

    if (indices.highlightColor != 0u) {
        const vec4 highlight = RGBA32ToFloat4(indices.highlightColor);
        outColor.rgb = mix(outColor.rgb, highlight.rgb, highlight.a);
    }
#ifndef SPECIALIZED
    if (FrParams.viewUbershaders != 0u) {
        outColor.rgb = mix(outColor.rgb, vec3(1.0, 0.0, 1.0), 0.5);
    }
#endif
    pixelColor = outColor;
    pixelAlpha = vec4(factor);
}

#endif // RASTER_PS
