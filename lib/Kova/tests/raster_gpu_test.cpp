// The ubershader pipelines draw hand-filled draw records into a 64 x 64 target on the
// machine's Vulkan driver, at one and four samples and in both colour formats; the result is
// checked against a CPU model of the N64 colour combiner and blender.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kova/descriptor_sets.h"
#include "kova/raster_pipelines.h"
#include "kova/rdp.h"
#include "kova/render_worker.h"
#include "kova/shader_cache.h"
#include "kova/shader_library.h"
#include "kova/shader_programs.h"
#include "TestResolvePS.spv.h"
#include "n64_pixels_reference.h"
#include "vulkan_device.h"

namespace raster_gpu_test {

using nerith::RenderFormat;
using nerith::RenderTextureLayout;
using Color = std::array<float, 4>;

// Width and height in pixels of every target the harness makes; the models and the read-back both
// index a pixel as y * Size + x, so one image holds 4096 pixels.
constexpr uint32_t Size = 64;

// ---------------------------------------------------------------------------------------
// The CPU model.

// Combiner inputs by their selector numbers.
enum : uint32_t {
    // Selectors 0 to 5 name the same six sources in all four colour slots; only the numbers above
    // 5 mean different things per slot, and colorInput handles those separately for c and for a, b
    // and d.
    COMBINED = 0,
    TEXEL0 = 1,
    TEXEL1 = 2,
    PRIMITIVE = 3,
    SHADE = 4,
    ENVIRONMENT = 5,
    ONE = 6,     // a and d
    ZERO_A = 15, // any value of 8 and above reads 0 for a and b
    ZERO_C = 31,
    ZERO_D = 7,
    TEXEL0_ALPHA = 8,     // c only
    PRIMITIVE_ALPHA = 10, // c only
    SHADE_ALPHA = 11,     // c only
};
// Alpha inputs: a, b and d as the colour ones up to 5, then 6 one and 7 zero; c has 0 and 6
// for the LOD fractions and 7 zero.
constexpr uint32_t ALPHA_ONE = 6, ALPHA_ZERO = 7;

// The colour selectors a to d and the alpha selectors aa to ad of one combiner cycle, in the order
// of (a - b) x c + d; combine evaluates them and packCombiner scatters them into the two command
// words.
struct Cycle {
    uint32_t a, b, c, d, aa, ab, ac, ad;
};

// The two combiner words: the first command word's 24 mux bits (low) and the second word (high).
std::pair<uint32_t, uint32_t> packCombiner(const Cycle& c0, const Cycle& c1) {
    // Each selector is masked to its field width (4 bits for a and b, 5 for c, 3 for colour d and
    // every alpha one), so an out-of-range value loses high bits and cannot spill into its
    // neighbour. With ShadeOnly in both cycles every field here is all ones (15, 31, 7, 7, 15,
    // 31), giving low = 0xFFFFFF, exactly the 24 mux bits.
    const uint32_t low = ((c0.a & 15) << 20) | ((c0.c & 31) << 15) | ((c0.aa & 7) << 12) | ((c0.ac & 7) << 9) |
                         ((c1.a & 15) << 5) | (c1.c & 31);
    // The high word is filled to all 32 bits: the two 4-bit b fields at 28 and 24, then eight
    // 3-bit fields down to bit 0. The fields are not grouped by cycle: cycle 1's alpha a and c sit
    // above cycle 0's colour d, alpha b and alpha d.
    const uint32_t high = ((c0.b & 15) << 28) | ((c1.b & 15) << 24) | ((c1.aa & 7) << 21) | ((c1.ac & 7) << 18) |
                          ((c0.d & 7) << 15) | ((c0.ab & 7) << 12) | ((c0.ad & 7) << 9) | ((c1.d & 7) << 6) |
                          ((c1.ab & 7) << 3) | (c1.ad & 7);
    // description() places this pair as the first two of its five words.
    return {low, high};
}

// The sources one pixel feeds the model. combined carries the first cycle's clamped output into
// the second cycle; a default Inputs reads zero on every channel.
struct Inputs {
    Color combined{}, texel0{}, texel1{}, prim{}, shade{}, env{};
};

// Returns channel k of colour source s. Above 5, the c slot (isC) reads a source's alpha for 7 to
// 12 and zero for any other number, while a, b and d read 1 only for 6 and 0 otherwise, so ZERO_A
// (15) and ZERO_C (31) both end at 0.
float colorInput(const Inputs& in, uint32_t s, uint32_t k, bool isC) {
    switch (s) {
    case COMBINED: return in.combined[k];
    case TEXEL0: return in.texel0[k];
    case TEXEL1: return in.texel1[k];
    case PRIMITIVE: return in.prim[k];
    case SHADE: return in.shade[k];
    case ENVIRONMENT: return in.env[k];
    default: break;
    }
    if (isC) {
        switch (s) {
        // In c, 7 is the combined alpha rather than zero; ZERO_D is 7 only in the d slot, which
        // never reaches this branch because combine asks for d with isC false.
        case 7: return in.combined[3];
        case TEXEL0_ALPHA: return in.texel0[3];
        case 9: return in.texel1[3];
        case PRIMITIVE_ALPHA: return in.prim[3];
        case SHADE_ALPHA: return in.shade[3];
        case 12: return in.env[3];
        default: return 0.0f;
        }
    }
    // Applies to a, b and d alike, so 6 reads one in any of them, and 7 (ZERO_D) or anything from
    // 8 up reads zero.
    return s == ONE ? 1.0f : 0.0f;
}

// Reads the alpha channel of one source, the sources ordered as the colour selectors, so selector
// 3 is the primitive alpha; ALPHA_ONE gives 1, and ALPHA_ZERO or any other number above 5 gives 0.
float alphaInput(const Inputs& in, uint32_t s) {
    // The array position must equal the selector number, so this order has to follow COMBINED to
    // ENVIRONMENT in the enum.
    const Color* sources[6] = {&in.combined, &in.texel0, &in.texel1, &in.prim, &in.shade, &in.env};
    return s < 6 ? (*sources[s])[3] : (s == ALPHA_ONE ? 1.0f : 0.0f);
}

// (a - b) x c + d for colour and alpha, clamped to [0, 1].
Color combine(const Cycle& c, const Inputs& in) {
    // Both colour and alpha are computed unclamped and clamped together at the end, so a negative
    // a - b can be offset by d first. For lerpCycle with texel 0.5, env 0.9 and prim 0.1 a channel
    // gives (0.9 - 0.1) x 0.5 + 0.1 = 0.5.
    Color out;
    for (uint32_t k = 0; k < 3; k++) {
        // Colour d maps 7 to zero; c is the only slot queried with isC set, so the alpha-reading
        // selectors 7 to 12 act only there.
        const float d = c.d == ZERO_D ? 0.0f : colorInput(in, c.d, k, false);
        out[k] = (colorInput(in, c.a, k, false) - colorInput(in, c.b, k, false)) * colorInput(in, c.c, k, true) + d;
    }
    // The alpha c selectors 0 and 6 (the LOD fractions) are modelled as 0, so a cycle using either
    // reduces to its d term.
    const float ac = (c.ac == 0 || c.ac == 6) ? 0.0f : alphaInput(in, c.ac);
    out[3] = (alphaInput(in, c.aa) - alphaInput(in, c.ab)) * ac + alphaInput(in, c.ad);
    for (float& v : out) {
        v = std::clamp(v, 0.0f, 1.0f);
    }
    return out;
}

// Blender selectors: P and M 0 pixel, 1 memory, 2 blend colour, 3 fog colour; A 0 pixel
// alpha, 1 fog alpha, 2 shade alpha, 3 zero; B 0 one minus A, 1 memory alpha, 2 one, 3 zero.
struct BlendCycle {
    // One blender cycle's four 2-bit selectors, read with the numbering in the comment above: P
    // and M pick colours, A and B pick weights.
    uint32_t p, a, m, b;
};

// Cycle 0's selectors go to bits 30, 26, 22 and 18 and cycle 1's to 28, 24, 20 and 16, interleaved
// two bits apart in the top half of the other-mode low word. The values are not masked, so each
// must be below 4. over for both cycles packs to 0x500000 (M = 1 at bits 22 and 20).
uint32_t packBlender(const BlendCycle& c0, const BlendCycle& c1) {
    return (c0.p << 30) | (c0.a << 26) | (c0.m << 22) | (c0.b << 18) | (c1.p << 28) | (c1.a << 24) | (c1.m << 20) |
           (c1.b << 16);
}

// P x A + M x B over an opaque memory colour.
Color blend(const BlendCycle& c, const Color& pixel, const Color& memory, float shadeAlpha, const Color& blendColor,
            const Color& fogColor) {
    // Anything other than 0, 1 or 2 reads the fog colour, so selector 3 is fog.
    const auto input = [&](uint32_t s) {
        return s == 0 ? pixel : (s == 1 ? memory : (s == 2 ? blendColor : fogColor));
    };
    // A: pixel alpha, fog alpha, the given shade alpha, or zero for 3.
    const float a = c.a == 0 ? pixel[3] : (c.a == 1 ? fogColor[3] : (c.a == 2 ? shadeAlpha : 0.0f));
    // Memory alpha (B = 1) and one (B = 2) both give 1, since the memory colour is taken as
    // opaque; B = 0 uses 1 - a, so the two weights then sum to 1.
    const float b = c.b == 0 ? 1.0f - a : (c.b == 3 ? 0.0f : 1.0f);
    const Color p = input(c.p), m = input(c.m);
    // Alpha passes through from the pixel and only the colour channels blend. over with pixel (1,
    // 0, 0.5, 0.25) and memory Clear gives red 1 x 0.25 + 0.25 x 0.75 = 0.4375.
    Color out = pixel;
    for (uint32_t k = 0; k < 3; k++) {
        out[k] = std::clamp(p[k] * a + m[k] * b, 0.0f, 1.0f);
    }
    return out;
}

// Decodes a 16-bit word with red in bits 11 to 15, green 6 to 10, blue 1 to 5 and alpha in bit 0.
// widen repeats the top three bits of a 5-bit channel below it, so 31 becomes 255 and 16 becomes
// 132, spreading 0..31 over the full byte range.
Color rgba16(uint16_t v) {
    const auto widen = [](uint32_t c) { return float((c << 3) | (c >> 2)) / 255.0f; };
    return {widen((v >> 11) & 31), widen((v >> 6) & 31), widen((v >> 1) & 31), float(v & 1)};
}

// Scales four byte values to [0, 1]; the CI4 check applies it to the reference decoder's texels.
Color byteColor(const std::array<uint32_t, 4>& bytes) {
    return {bytes[0] / 255.0f, bytes[1] / 255.0f, bytes[2] / 255.0f, bytes[3] / 255.0f};
}

// A texel coordinate through clamp (to the tile's last texel), mirror and mask.
int32_t wrapTexel(int32_t x, uint32_t mode, uint32_t maskSize, int32_t last) {
    // Clamp mode, or a zero mask, limits x to [0, last]; tile() sets the clamp bit whenever the
    // mask is 0, so the tiles sent to the GPU agree with this.
    if ((mode & 2) != 0 || maskSize == 0) {
        x = std::clamp(x, 0, last);
    }
    // With a mask, mirror flips every odd repetition: bit maskSize set marks an odd copy and ~x
    // then counts backwards within it. With mask 8, x = 9 has that bit, becomes ~9 = -10, and -10
    // & 7 = 6, so 8 and 9 land on 7 and 6; x = -12 has the bit clear and wraps to 4.
    if (maskSize != 0) {
        if ((mode & 1) != 0 && (uint32_t(x) & maskSize) != 0) {
            x = ~x;
        }
        // maskSize is taken to be a power of two, so & (maskSize - 1) wraps; a negative x wraps
        // through the unsigned cast as well.
        x = int32_t(uint32_t(x) & (maskSize - 1));
    }
    return x;
}

// ---------------------------------------------------------------------------------------
// Records as the shaders read them.

struct GPUTile {
    // The defaults describe an unscaled tile whose masks keep every bit; the tests set only
    // textureDimensions, and flags in the CI4 draw.
    float ulScale[2] = {1.0f, 1.0f};
    float tcScale[2] = {1.0f, 1.0f};
    uint32_t texelShift[2] = {0, 0};
    uint32_t texelMask[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    uint32_t textureIndex = 0;
    // The tests put the bound texture's width and height in the first two entries and leave the
    // third at 1.
    float textureDimensions[3] = {0.0f, 0.0f, 1.0f};
    uint32_t flags = 0;
};
// render uploads these records with a stride of 52, so adding, removing or reordering a field
// breaks the match with the shaders' GPUTiles array.
static_assert(sizeof(GPUTile) == 52);

// One entry per draw in drawing order, five words (20 bytes) as render uploads it. instanceIndex
// selects the draw's params and description entry, rdpTileIndex and rdpTileCount its run in the
// shared tile array.
struct RenderIndices {
    uint32_t instanceIndex, faceIndicesStart, rdpTileIndex, rdpTileCount, highlightColor;
};

struct RasterParams {
    // record overwrites this with the draw's position, so a value set on a Draw has no effect.
    uint32_t renderIndex = 0;
    // Pads so that screenScale starts at byte 16.
    uint32_t padding[3] = {};
    float screenScale[2] = {1.0f, 1.0f};
    float screenOffset[2] = {0.0f, 0.0f};
};
// record pushes the whole struct as the graphics push constants, so this size is the push-constant
// range the shaders read.
static_assert(sizeof(RasterParams) == 32);

struct Vertex {
    // Kept interleaved only on the CPU; render splits the three attributes into separate buffers
    // with strides of 16, 8 and 16 bytes.
    float position[4];
    float uv[2];
    float color[4];
};

struct Draw {
    // render concatenates every draw's description, params and tiles, so the draw at position k
    // reads entry k of each shared array.
    Kova::ShaderDescription description;
    Kova::RDPParams params;
    std::vector<Kova::RDPTile> tiles;
    // Appended in the same order as tiles but indexed with the same start, so the two line up only
    // when each draw gives them equal counts, as every draw here does.
    std::vector<GPUTile> gpuTiles;
    std::vector<Vertex> vertices;
    RasterParams constants;
    // Copied into the draw's RenderIndices entry; the highlight check uses 0xFF000080 on one draw
    // and 0 on the other.
    uint32_t highlightColor = 0;
    // Drawn with this pipeline instead of the ubershader pipeline of its traits.
    const nerith::RenderPipeline* pipeline = nullptr;
};

// Two triangles covering pixels [x0, x1) x [y0, y1) at depth z; the texture coordinate is the
// pixel position scaled by uvScale and moved by uvOffset; the colours of the four corners
// (top left, top right, bottom left, bottom right).
std::vector<Vertex> quad(float x0, float y0, float x1, float y1, float z, const std::array<Color, 4>& corners,
                         float uvScale = 1.0f, float uvOffset = 0.0f) {
    // The texture coordinate is derived from the position, so with uvScale 1 and uvOffset -32 a
    // left edge at x = 32 starts at coordinate 0; corners supply the vertex colours.
    const auto v = [&](float x, float y, const Color& c) {
        return Vertex{{x, y, z, 1.0f}, {x * uvScale + uvOffset, y * uvScale + uvOffset}, {c[0], c[1], c[2], c[3]}};
    };
    const Vertex tl = v(x0, y0, corners[0]), tr = v(x1, y0, corners[1]), bl = v(x0, y1, corners[2]),
                 br = v(x1, y1, corners[3]);
    // Triangles (tl, tr, bl) and (br, bl, tr): their first vertices are top left and bottom right,
    // which the flat-shading check relies on, and both share the top-right to bottom-left
    // diagonal.
    return {tl, tr, bl, br, bl, tr};
}

std::vector<Vertex> quad(float x0, float y0, float x1, float y1, float z, const Color& color, float uvScale = 1.0f,
                         float uvOffset = 0.0f) {
    // The same colour at all four corners.
    return quad(x0, y0, x1, y1, z, {color, color, color, color}, uvScale, uvOffset);
}

Kova::RDPTile tile(uint32_t fmt, uint32_t siz, uint32_t maskSize, uint32_t mode, uint32_t lastTexel,
                   uint32_t native = 0) {
    Kova::RDPTile t;
    t.fmt = fmt;
    t.siz = siz;
    t.masks = t.maskt = maskSize;
    t.shifts = t.shiftt = 1.0f;
    t.uls = t.ult = 0.0f;
    // Both axes get the same settings; the lower-right bounds hold lastTexel times four, 28 for a
    // last texel of 7.
    t.lrs = t.lrt = float(lastTexel * 4);
    // A zero mask adds the clamp bit 2 to the mode, matching wrapTexel, which clamps whenever the
    // mask is 0.
    t.cms = t.cmt = mode | (maskSize == 0 ? 2u : 0u);
    t.nativeSampler = native;
    return t;
}

// Render flags used here: smooth shading, linear filtering off, the HDR bit as the target.
constexpr uint32_t SmoothShade = 1u << 3;
constexpr uint32_t NoDepthClip = 1u << 1;
constexpr uint32_t RectFlag = 1u << 0;
// Other-mode bits.
constexpr uint32_t AlphaCompare = 1u << 0, PrimDepthSource = 1u << 2, DepthCompare = 1u << 4, DepthUpdate = 1u << 5,
                   DecalMode = 3u << 10, ForceBlend = 1u << 14;
// The tests put TwoCycle and TlutRGBA16 into the other-mode high word (omH), while the render
// flags above go into the description's fifth word and the other-mode bits above into omL.
constexpr uint32_t TwoCycle = 1u << 20, TlutRGBA16 = 0x8000;

// Packs both combiner cycles and returns the five words in the order low combiner, high combiner,
// omL, omH, flags; render uploads them as 20-byte descriptions and record derives each draw's
// pipeline traits from them.
Kova::ShaderDescription description(const Cycle& c0, const Cycle& c1, uint32_t omL, uint32_t omH, uint32_t flags) {
    const auto [low, high] = packCombiner(c0, c1);
    return {low, high, omL, omH, flags};
}

// ---------------------------------------------------------------------------------------
// The GPU side: one target configuration with its ubershader set and its bound records.

struct Config {
    // Sample count shared by the colour, depth and background targets; usesHDR picks the library's
    // colour format and how render decodes a single-sample read-back.
    uint32_t samples;
    bool usesHDR;
};

class Harness {
public:
    // Everything render needs is built once per configuration: samplers, the ubershader pipelines,
    // the targets and their framebuffers, the resolve pass, the read-back buffer and the
    // descriptor sets with default textures, so any number of renders can follow.
    Harness(kova_test::VulkanDevice* vulkan, Config config)
        : vulkan(vulkan), config(config), library(config.usesHDR, false) {
        nerith::RenderDevice* device = vulkan->device.get();
        library.nearestSamplers.setup(device, nerith::RenderFilter::NEAREST, false);
        library.linearSamplers.setup(device, nerith::RenderFilter::LINEAR, true);
        nerith::RenderMultisampling multisampling;
        multisampling.sampleCount = config.samples;
        const auto start = std::chrono::steady_clock::now();
        pipelines = std::make_unique<Kova::UbershaderPipelines>(device, nerith::RenderShaderFormat::SPIRV,
                                                                multisampling, &library, 6);
        // Blocks until the pipelines are compiled, so the measured time covers the whole build and
        // no draw is recorded before its pipeline exists.
        pipelines->waitForPipelines();
        pipelineSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        worker =
            std::make_unique<Kova::RenderWorker>(device, "Raster Test Worker", nerith::RenderCommandListType::DIRECT);

        const RenderFormat colorFormat = library.colorFormat();
        // Colour, depth and background use the configured sample count so they can be attached and
        // read together; resolved is single-sample float, the destination of the multisample
        // resolve.
        color = texture(Size, Size, colorFormat, nerith::RenderTextureFlag::RENDER_TARGET, config.samples);
        depth = texture(Size, Size, RenderFormat::D32_FLOAT, nerith::RenderTextureFlag::DEPTH_TARGET, config.samples);
        resolved = texture(Size, Size, RenderFormat::R32G32B32A32_FLOAT, nerith::RenderTextureFlag::RENDER_TARGET, 1);
        // Background depth is written only by colour clears in record and read by the shaders
        // through gBackgroundDepth.
        background =
            texture(Size, Size, RenderFormat::R32_FLOAT, nerith::RenderTextureFlag::RENDER_TARGET, config.samples);
        const nerith::RenderTexture* attachments[] = {color.get()};
        nerith::RenderFramebufferDesc framebufferDesc;
        framebufferDesc.colorAttachments = attachments;
        framebufferDesc.colorAttachmentsCount = 1;
        framebufferDesc.depthAttachment = depth.get();
        framebuffer = device->createFramebuffer(framebufferDesc);
        const nerith::RenderTexture* backgroundAttachments[] = {background.get()};
        nerith::RenderFramebufferDesc backgroundDesc;
        backgroundDesc.colorAttachments = backgroundAttachments;
        backgroundDesc.colorAttachmentsCount = 1;
        // The background framebuffer has no depth attachment and is only ever cleared, never drawn
        // into.
        backgroundFramebuffer = device->createFramebuffer(backgroundDesc);

        const nerith::RenderTexture* resolvedAttachments[] = {resolved.get()};
        nerith::RenderFramebufferDesc resolvedDesc;
        resolvedDesc.colorAttachments = resolvedAttachments;
        resolvedDesc.colorAttachmentsCount = 1;
        resolveFramebuffer = device->createFramebuffer(resolvedDesc);
        // The resolve set holds one texture, the colour target, and the layout adds 4 bytes of
        // pixel-stage push constants, which record fills with the sample count.
        resolveSetBuilder.begin();
        resolveSetBuilder.addTexture(0);
        resolveSetBuilder.end();
        resolveSet = resolveSetBuilder.create(device);
        resolveSet->setTexture(0, color.get(), RenderTextureLayout::SHADER_READ);
        nerith::PipelineLayoutBuilder layoutBuilder;
        layoutBuilder.begin();
        layoutBuilder.addPushConstant(0, 0, 4, nerith::RenderShaderStage::PIXEL);
        layoutBuilder.addDescriptorSet(resolveSetBuilder);
        layoutBuilder.end();
        resolveLayout = layoutBuilder.create(device);
        {
            const Kova::ShaderProgram& vsProgram = Kova::ShaderPrograms::FullScreenVS;
            auto vs =
                device->createShader(vsProgram.spirv, vsProgram.spirvSize, "VSMain", nerith::RenderShaderFormat::SPIRV);
            auto ps = device->createShader(TestResolvePSSPIRV, sizeof(TestResolvePSSPIRV), "PSMain",
                                           nerith::RenderShaderFormat::SPIRV);
            // vs and ps are released when this block ends, after the pipeline has been created
            // from them.
            resolvePipeline = device->createGraphicsPipeline(Kova::fullScreenPipelineDesc(
                resolveLayout.get(), vs.get(), ps.get(), RenderFormat::R32G32B32A32_FLOAT));
        }
        // 16 bytes a pixel is the widest read-back layout (four 32-bit floats); single-sample
        // copies use only 4 or 8 of them.
        readback = device->createBuffer({uint64_t(Size) * Size * 16, nerith::RenderHeapType::READBACK, 0, false});

        // Both texture arrays get the declared number of slots, and setTextures fills every one of
        // them.
        textureCount = Kova::TextureDescriptorSet::declaredCountFor(device->getCapabilities());
        frameSet = std::make_unique<Kova::FramebufferRendererDescriptorSet>(
            &library, device->getCapabilities().raytracing, device);
        textureSet = std::make_unique<Kova::TextureDescriptorSet>(device, textureCount, textureCount);
        tmemSet = std::make_unique<Kova::TextureDescriptorSet>(device, textureCount, textureCount);
        framebufferSet = std::make_unique<Kova::FramebufferDescriptorSet>(device);
        frameParams = buffer(256, nerith::RenderBufferFlag::CONSTANT);
        fbParams = buffer(256, nerith::RenderBufferFlag::CONSTANT);
        // The first two values are the target's width and height.
        const float fb[5] = {float(Size), float(Size), 1.0f, 1.0f, 0.0f};
        write(fbParams.get(), fb, sizeof(fb));
        framebufferSet->descriptorSet->setBuffer(framebufferSet->FbParams, fbParams.get(), 256);
        framebufferSet->descriptorSet->setTexture(framebufferSet->gBackgroundDepth, background.get(),
                                                  RenderTextureLayout::SHADER_READ);
        // The ubershader view starts off; the highlight check turns it on for one render and back
        // off.
        setFrameParams(0);
        // Every slot of the texture arrays holds a texture from the start.
        const std::array<uint8_t, 4096> emptyTMEM{};
        // The default TMEM is 4096 zero bytes and the default 2D texture a single opaque black
        // texel.
        defaultTMEM = tmemTexture(emptyTMEM);
        defaultTexture = colorTexture(1, 1, {Color{0, 0, 0, 1}});
        resetTextures();
    }

    // Points every slot back at the harness's defaults; TearDown calls it because a test's own
    // textures are destroyed when the test ends.
    void resetTextures() { setTextures({defaultTexture.get()}, defaultTMEM.get()); }

    ~Harness() {
        // Objects go before the worker whose list used them.
        worker.reset();
    }

    // frameCount 7 and dither strength 1 are fixed. The buffer is shared by every later render on
    // this harness, so whoever turns viewUbershaders on must set it back to 0.
    void setFrameParams(uint32_t viewUbershaders) {
        struct {
            uint32_t frameCount;
            uint32_t viewUbershaders;
            float ditherNoiseStrength;
        } params = {7, viewUbershaders, 1.0f};
        write(frameParams.get(), &params, sizeof(params));
        frameSet->descriptorSet->setBuffer(frameSet->FrParams, frameParams.get(), 256);
    }

    // Fills every slot of both texture arrays: slot i of the 2D array with textures2D[i] (or
    // the first), and every slot of the TMEM array with the TMEM image.
    void setTextures(const std::vector<const nerith::RenderTexture*>& textures2D, const nerith::RenderTexture* tmem) {
        // textures2D must hold at least one texture, since slots past its end reuse textures2D[0].
        for (uint32_t i = 0; i < textureCount; i++) {
            const nerith::RenderTexture* t = i < textures2D.size() ? textures2D[i] : textures2D[0];
            textureSet->descriptorSet->setTexture(textureSet->gTextures + i, t, RenderTextureLayout::SHADER_READ);
            tmemSet->descriptorSet->setTexture(tmemSet->gTextures + i, tmem, RenderTextureLayout::SHADER_READ);
        }
    }

    // Clears the target and the background depth, draws the draws in order and returns the
    // (resolved) colour target as floats.
    std::vector<Color> render(const std::vector<Draw>& draws, const Color& clear,
                              const std::function<float(uint32_t, uint32_t)>& backgroundDepth = nullptr) {
        // Flattens the draws into shared arrays in draw order: entry k of indices, params and
        // descriptions belongs to draw k, and rdpTileIndex records where that draw's tiles begin.
        std::vector<Vertex> vertices;
        std::vector<Kova::RDPParams> params;
        std::vector<Kova::RDPTile> tiles;
        std::vector<GPUTile> gpuTiles;
        std::vector<RenderIndices> indices;
        std::vector<Kova::ShaderDescription> descriptions;
        for (const Draw& d : draws) {
            // faceIndicesStart is 0 for every draw.
            indices.push_back(
                {uint32_t(params.size()), 0, uint32_t(tiles.size()), uint32_t(d.tiles.size()), d.highlightColor});
            params.push_back(d.params);
            tiles.insert(tiles.end(), d.tiles.begin(), d.tiles.end());
            gpuTiles.insert(gpuTiles.end(), d.gpuTiles.begin(), d.gpuTiles.end());
            descriptions.push_back(d.description);
            vertices.insert(vertices.end(), d.vertices.begin(), d.vertices.end());
        }
        // At least one tile and one GPU tile, so those storage buffers are never empty even when
        // no draw uses a tile.
        tiles.resize(std::max<size_t>(tiles.size(), 1));
        gpuTiles.resize(std::max<size_t>(gpuTiles.size(), 1));
        // Each call replaces the previous buffer held in its member, which keeps the new one alive
        // until the next render, and binds it as a structured view with the given stride.
        const auto structured = [&](uint32_t index, std::unique_ptr<nerith::RenderBuffer>& target, const void* data,
                                    size_t count, uint32_t stride) {
            target = buffer(count * stride, nerith::RenderBufferFlag::STORAGE);
            write(target.get(), data, count * stride);
            const nerith::RenderBufferStructuredView view = {stride, 0};
            frameSet->descriptorSet->setBuffer(index, target.get(), count * stride, &view);
        };
        // Strides must equal the shaders' record sizes: 128 for RDPParams, 64 for RDPTile, 52 for
        // GPUTile, and 20 for both RenderIndices and ShaderDescription.
        structured(frameSet->instanceRDPParams, paramsBuffer, params.data(), params.size(), 128);
        structured(frameSet->RDPTiles, tilesBuffer, tiles.data(), tiles.size(), 64);
        structured(frameSet->GPUTiles, gpuTilesBuffer, gpuTiles.data(), gpuTiles.size(), 52);
        structured(frameSet->instanceRenderIndices, indicesBuffer, indices.data(), indices.size(), 20);
        structured(frameSet->DynamicRenderParams, descriptionsBuffer, descriptions.data(), descriptions.size(), 20);

        // Each attribute in its own buffer, as the raster input slots expect.
        std::vector<float> positions, uvs, colors;
        // Vertices stay in draw order, so record can start draw k at the sum of the earlier draws'
        // vertex counts.
        for (const Vertex& v : vertices) {
            positions.insert(positions.end(), v.position, v.position + 4);
            uvs.insert(uvs.end(), v.uv, v.uv + 2);
            colors.insert(colors.end(), v.color, v.color + 4);
        }
        positionBuffer = vertexBuffer(positions);
        uvBuffer = vertexBuffer(uvs);
        colorBuffer = vertexBuffer(colors);
        // Sizes are in bytes, four per float; strides are 16, 8 and 16.
        const nerith::RenderVertexBufferView views[3] = {
            {{positionBuffer.get(), 0}, uint32_t(positions.size() * 4), 16},
            {{uvBuffer.get(), 0}, uint32_t(uvs.size() * 4), 8},
            {{colorBuffer.get(), 0}, uint32_t(colors.size() * 4), 16},
        };

        // The buffer is mapped only after record has returned, and decoded by the layout its
        // configuration copied into it.
        record(draws, clear, backgroundDepth, views);
        std::vector<Color> pixels(Size * Size);
        const uint8_t* bytes = static_cast<const uint8_t*>(readback->map());
        for (uint32_t i = 0; i < Size * Size; i++) {
            for (uint32_t k = 0; k < 4; k++) {
                // Multisampled configurations read the resolved float target, 16 bytes a pixel; a
                // single-sample HDR target holds 16 bits per channel scaled by 65535, any other 8
                // bits per channel scaled by 255.
                if (config.samples > 1) {
                    std::memcpy(&pixels[i][k], bytes + i * 16 + k * 4, 4);
                } else if (config.usesHDR) {
                    uint16_t v;
                    std::memcpy(&v, bytes + i * 8 + k * 2, 2);
                    pixels[i][k] = float(v) / 65535.0f;
                } else {
                    pixels[i][k] = float(bytes[i * 4 + k]) / 255.0f;
                }
            }
        }
        readback->unmap();
        return pixels;
    }

    // Records the draws (and the copy of the result into the read-back buffer).
    void record(const std::vector<Draw>& draws, const Color& clear,
                const std::function<float(uint32_t, uint32_t)>& backgroundDepth,
                const nerith::RenderVertexBufferView* views) {
        // Every command below is recorded on the worker's list inside this scope.
        Kova::RenderWorkerScope scope(worker.get());
        nerith::RenderCommandList* list = worker->commandList.get();
        nerith::RenderTextureBarrier toBackground = {background.get(), RenderTextureLayout::COLOR_WRITE};
        list->barriers(nerith::RenderBarrierStage::GRAPHICS, nullptr, 0, &toBackground, 1);
        list->setFramebuffer(backgroundFramebuffer.get());
        // The background starts at 1 in every channel; when backgroundDepth is given each column x
        // is then cleared to backgroundDepth(x, 0), so the function can only describe depth that
        // varies by column.
        list->clearColor(0, {1.0f, 1.0f, 1.0f, 1.0f});
        if (backgroundDepth) {
            // Column by column, as clear rectangles.
            for (uint32_t x = 0; x < Size; x++) {
                const float value = backgroundDepth(x, 0);
                const nerith::RenderRect rect = {int32_t(x), 0, int32_t(x + 1), int32_t(Size)};
                list->clearColor(0, {value, value, value, value}, &rect, 1);
            }
        }
        list->setFramebuffer(nullptr);
        nerith::RenderTextureBarrier targets[3] = {{background.get(), RenderTextureLayout::SHADER_READ},
                                                   {color.get(), RenderTextureLayout::COLOR_WRITE},
                                                   {depth.get(), RenderTextureLayout::DEPTH_WRITE}};
        // After its clears the background moves to shader reading while colour and depth move to
        // writing, before the main framebuffer is bound.
        list->barriers(nerith::RenderBarrierStage::GRAPHICS, nullptr, 0, targets, 3);
        list->setFramebuffer(framebuffer.get());
        list->clearColor(0, {clear[0], clear[1], clear[2], clear[3]});
        // Depth is cleared to 1.0, so the first depth-tested draw passes at any depth below 1.
        list->clearDepth(true, false, 1.0f, 0);
        // Descriptor sets 0 to 3: frame records, 2D textures, TMEM textures, framebuffer
        // parameters with the background depth.
        list->setGraphicsPipelineLayout(pipelines->pipelineLayout.get());
        list->setGraphicsDescriptorSet(frameSet->descriptorSet.get(), 0);
        list->setGraphicsDescriptorSet(textureSet->descriptorSet.get(), 1);
        list->setGraphicsDescriptorSet(tmemSet->descriptorSet.get(), 2);
        list->setGraphicsDescriptorSet(framebufferSet->descriptorSet.get(), 3);
        const nerith::RenderViewport viewport = {0, 0, float(Size), float(Size), 0, 1};
        const nerith::RenderRect scissor = {0, 0, int32_t(Size), int32_t(Size)};
        list->setViewports(&viewport, 1);
        list->setScissors(&scissor, 1);
        list->setVertexBuffers(0, views, 3, Kova::rasterInputSlots);
        uint32_t first = 0;
        for (uint32_t k = 0; k < draws.size(); k++) {
            const Draw& d = draws[k];
            // Traits are derived from the description; a Draw carrying its own pipeline skips the
            // ubershader lookup but still draws with this layout and these descriptor sets.
            const Kova::RasterPipelineTraits traits = Kova::deriveRasterPipelineTraits(d.description);
            list->setPipeline(d.pipeline != nullptr
                                  ? d.pipeline
                                  : pipelines->getPipeline(traits.depthTest, traits.depthWrite, traits.coverageWrap,
                                                           traits.additiveBlend));
            // Copies the constants so the caller's Draw keeps its values; renderIndex k selects
            // the draw's records in the shared arrays.
            RasterParams constants = d.constants;
            constants.renderIndex = k;
            list->setGraphicsPushConstants(0, &constants, 0, sizeof(constants));
            // first tracks where draw k starts in the concatenated vertex buffers.
            list->drawInstanced(uint32_t(d.vertices.size()), 1, first, 0);
            first += uint32_t(d.vertices.size());
        }
        list->setFramebuffer(nullptr);
        // Single-sample: the colour target is copied in its own format with rows of Size texels.
        if (config.samples == 1) {
            nerith::RenderTextureBarrier toCopy = {color.get(), RenderTextureLayout::COPY_SOURCE};
            list->barriers(nerith::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
            list->copyTextureRegion(nerith::RenderTextureCopyLocation::PlacedFootprint(
                                        readback.get(), library.colorFormat(), Size, Size, 1, Size),
                                    nerith::RenderTextureCopyLocation::Subresource(color.get()));
            return;
        }
        // The target's samples are averaged by a shader into a float target (the copy
        // command's resolve is not used: the driver fails on it after these draws).
        nerith::RenderTextureBarrier toResolve[2] = {{color.get(), RenderTextureLayout::SHADER_READ},
                                                     {resolved.get(), RenderTextureLayout::COLOR_WRITE}};
        list->barriers(nerith::RenderBarrierStage::GRAPHICS, nullptr, 0, toResolve, 2);
        list->setFramebuffer(resolveFramebuffer.get());
        list->setPipeline(resolvePipeline.get());
        list->setGraphicsPipelineLayout(resolveLayout.get());
        list->setGraphicsDescriptorSet(resolveSet.get(), 0);
        // The sample count is the resolve shader's only push constant; the full-screen pass is one
        // three-vertex triangle.
        const int32_t samples = int32_t(config.samples);
        list->setGraphicsPushConstants(0, &samples, 0, sizeof(samples));
        list->drawInstanced(3, 1, 0, 0);
        list->setFramebuffer(nullptr);
        nerith::RenderTextureBarrier toCopy = {resolved.get(), RenderTextureLayout::COPY_SOURCE};
        list->barriers(nerith::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        // Read back as four floats a pixel, matching render's multisampled decode.
        list->copyTextureRegion(nerith::RenderTextureCopyLocation::PlacedFootprint(
                                    readback.get(), RenderFormat::R32G32B32A32_FLOAT, Size, Size, 1, Size),
                                nerith::RenderTextureCopyLocation::Subresource(resolved.get()));
    }

    // Samples default to 1, which the read-back and texture uploads use.
    std::unique_ptr<nerith::RenderTexture> texture(uint32_t width, uint32_t height, RenderFormat format,
                                                   nerith::RenderTextureFlags flags, uint32_t samples = 1) {
        nerith::RenderTextureDesc desc = nerith::RenderTextureDesc::Texture2D(width, height, format, flags);
        desc.multisampling.sampleCount = samples;
        return vulkan->device->createTexture(desc);
    }

    // TMEM is a 1D texture of 4096 one-byte R8_UINT texels, uploaded at once.
    std::unique_ptr<nerith::RenderTexture> tmemTexture(const std::array<uint8_t, 4096>& tmem) {
        nerith::RenderTextureDesc desc = nerith::RenderTextureDesc::Texture2D(4096, 1, RenderFormat::R8_UINT, 0);
        desc.dimension = nerith::RenderTextureDimension::TEXTURE_1D;
        auto result = vulkan->device->createTexture(desc);
        upload(result.get(), RenderFormat::R8_UINT, 4096, 1, tmem.data(), 1);
        return result;
    }

    // An RGBA8 texture from float colours.
    std::unique_ptr<nerith::RenderTexture> colorTexture(uint32_t width, uint32_t height,
                                                        const std::vector<Color>& texels) {
        // Each channel is rounded to the nearest byte, so 0.5 becomes 128; channels are expected
        // within [0, 1].
        std::vector<uint8_t> bytes;
        for (const Color& c : texels) {
            for (float v : c) {
                bytes.push_back(uint8_t(std::lround(v * 255.0f)));
            }
        }
        auto result = texture(width, height, RenderFormat::R8G8B8A8_UNORM, 0);
        upload(result.get(), RenderFormat::R8G8B8A8_UNORM, width, height, bytes.data(), 4);
        return result;
    }

    // The pipeline of a description built from the specialisable modules, its words given as
    // the modules' specialisation constants.
    std::unique_ptr<nerith::RenderPipeline> specializedPipeline(const Kova::ShaderDescription& d) {
        // A description without SmoothShade is flat; flat chooses the vertex module, flat together
        // with multisampling chooses the pixel module.
        const bool flat = (d.flags & SmoothShade) == 0;
        const bool multisampled = config.samples >= 2;
        const Kova::RasterShaderCode vertexCode = Kova::specializableRasterModule(flat ? 1 : 0, textureCount);
        const Kova::RasterShaderCode pixelCode =
            Kova::specializableRasterModule(flat ? (multisampled ? 9 : 8) : (multisampled ? 3 : 2), textureCount);
        nerith::RenderDevice* device = vulkan->device.get();
        auto vs = device->createShader(vertexCode.code, vertexCode.size, "VSMain", nerith::RenderShaderFormat::SPIRV);
        auto ps = device->createShader(pixelCode.code, pixelCode.size, "PSMain", nerith::RenderShaderFormat::SPIRV);
        Kova::RasterPipelineDesc desc;
        desc.device = device;
        desc.pipelineLayout = pipelines->pipelineLayout.get();
        desc.vertexShader = vs.get();
        desc.pixelShader = ps.get();
        desc.traits = Kova::deriveRasterPipelineTraits(d);
        // The five description words become specialisation constants 0 to 4, so the pipeline is
        // built for exactly this description.
        desc.specConstants = {{0, d.omL}, {1, d.omH}, {2, d.ccL}, {3, d.ccH}, {4, d.flags}};
        nerith::RenderMultisampling multisampling;
        multisampling.sampleCount = config.samples;
        desc.multisampling = multisampling;
        // vs and ps are released when this function returns, after the pipeline has been created.
        return Kova::createRasterPipeline(desc);
    }

    kova_test::VulkanDevice* vulkan;
    Config config;
    Kova::ShaderLibrary library;
    std::unique_ptr<Kova::UbershaderPipelines> pipelines;
    // Time spent building and waiting for the ubershader pipelines; SetUp records it once per
    // configuration.
    double pipelineSeconds = 0.0;
    uint32_t textureCount = 0;

private:
    // At least 16 bytes and in the upload heap, so an empty array still yields a buffer that can
    // be mapped and bound.
    std::unique_ptr<nerith::RenderBuffer> buffer(uint64_t size, nerith::RenderBufferFlags flags) {
        return vulkan->device->createBuffer(
            {std::max<uint64_t>(size, 16), nerith::RenderHeapType::UPLOAD, flags, false});
    }

    // The caller must keep size within the buffer.
    static void write(nerith::RenderBuffer* target, const void* data, size_t size) {
        std::memcpy(target->map(), data, size);
        target->unmap();
    }

    std::unique_ptr<nerith::RenderBuffer> vertexBuffer(const std::vector<float>& values) {
        auto result = buffer(values.size() * 4, nerith::RenderBufferFlag::VERTEX);
        write(result.get(), values.data(), values.size() * 4);
        return result;
    }

    void upload(nerith::RenderTexture* target, RenderFormat format, uint32_t width, uint32_t height, const void* data,
                uint32_t texelBytes) {
        // The staging buffer is sized for width x height texels of texelBytes each.
        auto staging = vulkan->device->createBuffer(
            {uint64_t(width) * height * texelBytes, nerith::RenderHeapType::UPLOAD, 0, false});
        write(staging.get(), data, size_t(width) * height * texelBytes);
        // Declared after staging, so the scope ends before staging is destroyed at the function's
        // end.
        Kova::RenderWorkerScope scope(worker.get());
        nerith::RenderCommandList* list = worker->commandList.get();
        nerith::RenderTextureBarrier toCopy = {target, RenderTextureLayout::COPY_DEST};
        list->barriers(nerith::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        list->copyTextureRegion(
            nerith::RenderTextureCopyLocation::Subresource(target),
            nerith::RenderTextureCopyLocation::PlacedFootprint(staging.get(), format, width, height, 1, width));
        nerith::RenderTextureBarrier toRead = {target, RenderTextureLayout::SHADER_READ};
        // Moved to shader reading for any stage, the layout setTextures binds it with.
        list->barriers(nerith::RenderBarrierStage::ALL, nullptr, 0, &toRead, 1);
    }

    std::unique_ptr<Kova::RenderWorker> worker;
    std::unique_ptr<nerith::RenderTexture> color, depth, resolved, background, defaultTexture, defaultTMEM;
    std::unique_ptr<nerith::RenderFramebuffer> framebuffer, backgroundFramebuffer, resolveFramebuffer;
    nerith::DescriptorSetBuilder resolveSetBuilder;
    std::unique_ptr<nerith::RenderDescriptorSet> resolveSet;
    std::unique_ptr<nerith::RenderPipelineLayout> resolveLayout;
    std::unique_ptr<nerith::RenderPipeline> resolvePipeline;
    std::unique_ptr<Kova::FramebufferRendererDescriptorSet> frameSet;
    std::unique_ptr<Kova::TextureDescriptorSet> textureSet, tmemSet;
    std::unique_ptr<Kova::FramebufferDescriptorSet> framebufferSet;
    std::unique_ptr<nerith::RenderBuffer> frameParams, fbParams, paramsBuffer, tilesBuffer, gpuTilesBuffer,
        indicesBuffer, descriptionsBuffer, positionBuffer, uvBuffer, colorBuffer, readback;
};

// ---------------------------------------------------------------------------------------

class RasterDraws : public ::testing::TestWithParam<Config> {
protected:
    // One Vulkan device for the whole suite, shared by every harness.
    static void SetUpTestSuite() { vulkan = new kova_test::VulkanDevice(true); }

    static void TearDownTestSuite() {
        // Harnesses go first: they hold objects made from the device and a raw pointer to it.
        harnesses.clear();
        delete vulkan;
        vulkan = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(vulkan->device, nullptr);
        // One harness per (samples, HDR) pair, made by the first test of that configuration and
        // reused by the rest; the pipeline time is recorded only then.
        auto& entry = harnesses[{GetParam().samples, GetParam().usesHDR}];
        if (!entry) {
            entry = std::make_unique<Harness>(vulkan, GetParam());
            RecordProperty("pipelineSeconds", std::to_string(entry->pipelineSeconds));
        }
        harness = entry.get();
        // Bit 29 of the description flags marks the HDR target; every draw ORs it into its flags.
        hdrFlag = GetParam().usesHDR ? (1u << 29) : 0u;
    }

    void TearDown() override {
        // The test's own textures are gone: the arrays get the harness's textures back.
        harness->resetTextures();
        // Any validation message raised during the test becomes a failure of that test.
        for (const std::string& message : kova_test::VulkanDevice::takeValidationMessages()) {
            ADD_FAILURE() << "validation: " << message;
        }
    }

    // Every pixel against the model (nullopt: the pixel keeps the clear colour); colour
    // channels within 1/255, alpha only where checkAlpha.
    void expectPixels(const std::vector<Color>& pixels, const Color& clear,
                      const std::function<std::optional<Color>(uint32_t, uint32_t)>& model, bool checkAlpha = false) {
        // Reports at most 8 pixels; an expected red channel of NaN (Skip) skips the pixel, and
        // each pixel reports only its first channel out of tolerance.
        uint32_t failures = 0;
        for (uint32_t y = 0; y < Size && failures < 8; y++) {
            for (uint32_t x = 0; x < Size && failures < 8; x++) {
                const Color expected = model(x, y).value_or(clear);
                if (std::isnan(expected[0])) {
                    continue;
                }
                const Color& actual = pixels[y * Size + x];
                for (uint32_t k = 0; k < (checkAlpha ? 4u : 3u); k++) {
                    // The tolerance is one 8-bit step plus 1e-4, about 0.004: an expected 0.4375
                    // accepts 0.4335 to 0.4415.
                    if (std::fabs(actual[k] - expected[k]) > 1.0f / 255.0f + 1e-4f) {
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << k << ": (" << actual[0] << ", "
                                      << actual[1] << ", " << actual[2] << ", " << actual[3] << "), expected ("
                                      << expected[0] << ", " << expected[1] << ", " << expected[2] << ", "
                                      << expected[3] << ")";
                        failures++;
                        break;
                    }
                }
            }
        }
    }

    static kova_test::VulkanDevice* vulkan;
    static std::map<std::pair<uint32_t, bool>, std::unique_ptr<Harness>> harnesses;
    Harness* harness = nullptr;
    uint32_t hdrFlag = 0;
};

kova_test::VulkanDevice* RasterDraws::vulkan = nullptr;
std::map<std::pair<uint32_t, bool>, std::unique_ptr<Harness>> RasterDraws::harnesses;

// Cleared into the target by every render; the blender models use it as the memory colour.
constexpr Color Clear = {0.25f, 0.5f, 0.75f, 1.0f};
// A model value for a pixel that is not checked.
const Color Skip = {NAN, NAN, NAN, NAN};
// Passes the shade through: colour d and alpha d select SHADE and every other selector reads zero,
// so combine returns the shade colour. PrimOnly below does the same for the primitive colour.
constexpr Cycle ShadeOnly = {ZERO_A, ZERO_A, ZERO_C, SHADE, ALPHA_ZERO, ALPHA_ZERO, ALPHA_ZERO, SHADE};
constexpr Cycle PrimOnly = {ZERO_A, ZERO_A, ZERO_C, PRIMITIVE, ALPHA_ZERO, ALPHA_ZERO, ALPHA_ZERO, PRIMITIVE};
// TEXEL0 x SHADE in both colour and alpha, with d zero.
constexpr Cycle TexelTimesShade = {TEXEL0, ZERO_A, SHADE, ZERO_D, TEXEL0, ALPHA_ZERO, SHADE, ALPHA_ZERO};

// Half-open: x1 and y1 are outside.
bool inside(uint32_t x, uint32_t y, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    return x >= x0 && x < x1 && y >= y0 && y < y1;
}

// Pixel centre x of a quad from x0 to x1 as a fraction of its width.
float across(uint32_t x, float x0, float x1) {
    // Measured from x0 at the pixel centre: x = 8 in a quad from 8 to 56 gives 0.5 / 48, about
    // 0.0104.
    return (float(x) + 0.5f - x0) / (x1 - x0);
}

// Linear mix of all four channels; t = 0 gives a.
Color lerp(const Color& a, const Color& b, float t) {
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t, a[3] + (b[3] - a[3]) * t};
}

TEST_P(RasterDraws, ShadeIsInterpolatedOrFlat) {
    const Color left = {1.0f, 0.0f, 0.2f, 1.0f}, right = {0.0f, 1.0f, 0.6f, 1.0f};
    Draw smooth;
    smooth.description = description(ShadeOnly, ShadeOnly, 0, 0, SmoothShade | hdrFlag);
    // Left corners get left and right ones right, so colour varies with x only, which lerp(left,
    // right, across) models.
    smooth.vertices = quad(8, 8, 56, 32, 0.5f, {left, right, left, right});
    // Flat: the first vertex of each triangle gives its colour (top left, then bottom right).
    Draw flat;
    flat.description = description(ShadeOnly, ShadeOnly, 0, 0, hdrFlag);
    const Color top = {0.8f, 0.4f, 0.1f, 1.0f}, bottom = {0.1f, 0.3f, 0.9f, 1.0f};
    flat.vertices = quad(8, 40, 56, 55, 0.5f, {top, right, left, bottom});
    const std::vector<Color> pixels = harness->render({smooth, flat}, Clear);
    expectPixels(pixels, Clear, [&](uint32_t x, uint32_t y) -> std::optional<Color> {
        if (inside(x, y, 8, 8, 56, 32)) {
            return lerp(left, right, across(x, 8, 56));
        }
        if (inside(x, y, 8, 40, 56, 55)) {
            // The diagonal runs from the top right to the bottom left corner; pixels it
            // crosses mix both colours when multisampled.
            const float u = across(x, 8, 56), v = (float(y) + 0.5f - 40.0f) / 15.0f;
            // Pixels within 0.1 of the diagonal u + v = 1 are skipped.
            if (std::fabs(u + v - 1.0f) < 0.1f) {
                return Skip;
            }
            // Above the diagonal lies triangle (tl, tr, bl), whose first vertex is top left, so
            // the flat colour is top; below it the bottom-right vertex gives bottom.
            return u + v < 1.0f ? top : bottom;
        }
        return std::nullopt;
    });
}

TEST_P(RasterDraws, PrimitiveColourAndRectangleQuad) {
    Draw prim;
    prim.description = description(PrimOnly, PrimOnly, 0, 0, hdrFlag);
    prim.params.primColor = {0.2f, 0.6f, 1.0f, 1.0f};
    // Covers the left half at full height, so every pixel with x below 32 is the primitive colour.
    prim.vertices = quad(0, 0, 32, 64, 0.5f, Color{0, 0, 0, 1});
    // A unit quad placed by the screen scale and offset onto pixels [40, 56) x [8, 24).
    Draw rect;
    rect.description = description(PrimOnly, PrimOnly, 0, 0, RectFlag | hdrFlag);
    rect.params.primColor = {1.0f, 0.4f, 0.0f, 1.0f};
    // Corners run from (-1, 1) to (1, -1), and RectFlag with the scale and offset below set its
    // place on screen.
    rect.vertices = quad(-1, 1, 1, -1, 0.5f, Color{0, 0, 0, 1});
    rect.constants.screenScale[0] = 0.25f;
    rect.constants.screenScale[1] = 0.25f;
    rect.constants.screenOffset[0] = 0.5f;
    rect.constants.screenOffset[1] = 0.5f;
    const std::vector<Color> pixels = harness->render({prim, rect}, Clear);
    expectPixels(pixels, Clear, [&](uint32_t x, uint32_t y) -> std::optional<Color> {
        // The left-half quad first, then the rectangle; every other pixel keeps the clear colour.
        if (x < 32) {
            return Color{0.2f, 0.6f, 1.0f, 1.0f};
        }
        if (inside(x, y, 40, 8, 56, 24)) {
            return Color{1.0f, 0.4f, 0.0f, 1.0f};
        }
        return std::nullopt;
    });
}

// An 8 x 8 texture of RGBA16 texels with every texel different.
std::vector<uint16_t> rgba16Texels() {
    std::vector<uint16_t> texels;
    for (uint32_t y = 0; y < 8; y++) {
        for (uint32_t x = 0; x < 8; x++) {
            // Red x * 4 + 1 (1 to 29) depends on x and green y * 4 + 2 (2 to 30) on y, so every
            // texel differs; blue is (x ^ y) * 3 and alpha (x + y) & 1 alternates like a
            // checkerboard, texel (0, 0) being transparent.
            const uint32_t r = x * 4 + 1, g = y * 4 + 2, b = (x ^ y) * 3;
            texels.push_back(uint16_t((r << 11) | (g << 6) | (b << 1) | ((x + y) & 1)));
        }
    }
    return texels;
}

// rgba16Texels() as colours (alpha 1 throughout when `opaque`), bound as texture 0 with an
// empty TMEM; the textures live as long as the result.
struct BoundTexels {
    std::vector<Color> texels;
    std::unique_ptr<nerith::RenderTexture> texture, tmem;
};

BoundTexels bindRgba16Texels(Harness& harness, bool opaque) {
    BoundTexels bound;
    for (uint16_t w : rgba16Texels()) {
        Color c = rgba16(w);
        // opaque forces alpha 1, so the checkerboard alpha cannot affect the result.
        if (opaque) {
            c[3] = 1.0f;
        }
        bound.texels.push_back(c);
    }
    bound.texture = harness.colorTexture(8, 8, bound.texels);
    std::array<uint8_t, 4096> tmem{};
    bound.tmem = harness.tmemTexture(tmem);
    // The returned BoundTexels owns both textures and must outlive every render that samples them;
    // TearDown restores the defaults afterwards.
    harness.setTextures({bound.texture.get()}, bound.tmem.get());
    return bound;
}

TEST_P(RasterDraws, TexturedCombiners) {
    const BoundTexels bound = bindRgba16Texels(*harness, false);
    const std::vector<Color>& texels = bound.texels;
    // & 7 wraps to the 8 x 8 tile, as the mask 8 wrap tiles below do.
    const auto texel = [&](int32_t x, int32_t y) { return texels[size_t(y & 7) * 8 + size_t(x & 7)]; };

    GPUTile gpu;
    gpu.textureDimensions[0] = gpu.textureDimensions[1] = 8.0f;
    const Color shadeLeft = {1.0f, 0.5f, 0.25f, 1.0f}, shadeRight = {0.5f, 1.0f, 1.0f, 0.5f};
    // TEXEL0 x SHADE, wrapping the 8 x 8 texture over a 24 x 24 quad.
    Draw modulate;
    modulate.description = description(TexelTimesShade, TexelTimesShade, 0, 0, SmoothShade | hdrFlag);
    // Format 0, size 2, mask 8, wrap mode 0 and last texel 7: the 8 x 8 texture repeated across
    // the quad.
    modulate.tiles = {tile(0, 2, 8, 0, 7)};
    modulate.gpuTiles = {gpu};
    modulate.vertices = quad(0, 0, 24, 24, 0.5f, {shadeLeft, shadeRight, shadeLeft, shadeRight});
    // (ENV - PRIM) x TEXEL0 + PRIM.
    const Cycle lerpCycle = {ENVIRONMENT, PRIMITIVE, TEXEL0, PRIMITIVE, ALPHA_ZERO, ALPHA_ZERO, ALPHA_ZERO, ALPHA_ONE};
    Draw blendTexel;
    blendTexel.description = description(lerpCycle, lerpCycle, 0, 0, hdrFlag);
    blendTexel.params.primColor = {0.1f, 0.2f, 0.9f, 1.0f};
    blendTexel.params.envColor = {0.9f, 0.7f, 0.1f, 1.0f};
    blendTexel.tiles = {tile(0, 2, 8, 0, 7)};
    blendTexel.gpuTiles = {gpu};
    // uvOffset -32 starts the second quad's texture coordinates at 0 on its left edge.
    blendTexel.vertices = quad(32, 0, 56, 24, 0.5f, Color{1, 1, 1, 1}, 1.0f, -32.0f);
    // Two cycles: TEXEL0 x PRIM, then COMBINED x SHADE.
    const Cycle first = {TEXEL0, ZERO_A, PRIMITIVE, ZERO_D, TEXEL0, ALPHA_ZERO, PRIMITIVE, ALPHA_ZERO};
    const Cycle second = {COMBINED, ZERO_A, SHADE, ZERO_D, COMBINED, ALPHA_ZERO, SHADE, ALPHA_ZERO};
    Draw twoCycle;
    twoCycle.description = description(first, second, 0, TwoCycle, SmoothShade | hdrFlag);
    twoCycle.params.primColor = {0.5f, 1.0f, 0.75f, 1.0f};
    twoCycle.tiles = {tile(0, 2, 8, 0, 7)};
    twoCycle.gpuTiles = {gpu};
    const Color shade2 = {1.0f, 0.5f, 1.0f, 1.0f};
    twoCycle.vertices = quad(0, 32, 32, 64, 0.5f, shade2, 1.0f, 0.0f);

    const std::vector<Color> pixels = harness->render({modulate, blendTexel, twoCycle}, Clear);
    expectPixels(pixels, Clear, [&](uint32_t x, uint32_t y) -> std::optional<Color> {
        Inputs in;
        if (inside(x, y, 0, 0, 24, 24)) {
            in.texel0 = texel(int32_t(x), int32_t(y));
            in.shade = lerp(shadeLeft, shadeRight, across(x, 0, 24));
            return combine(TexelTimesShade, in);
        }
        if (inside(x, y, 32, 0, 56, 24)) {
            // Shifting y by 32 does not change y & 7, since 32 is a multiple of 8.
            in.texel0 = texel(int32_t(x) - 32, int32_t(y) - 32);
            in.prim = {0.1f, 0.2f, 0.9f, 1.0f};
            in.env = {0.9f, 0.7f, 0.1f, 1.0f};
            return combine(lerpCycle, in);
        }
        if (inside(x, y, 0, 32, 32, 64)) {
            in.texel0 = texel(int32_t(x), int32_t(y));
            in.prim = {0.5f, 1.0f, 0.75f, 1.0f};
            in.shade = shade2;
            // The second cycle reads the first cycle's clamped result through combined; a texel
            // red of 1 with prim red 0.5 and shade red 1 gives 0.5.
            in.combined = combine(first, in);
            return combine(second, in);
        }
        return std::nullopt;
    });
}

TEST_P(RasterDraws, AlphaCompareDiscardsBelowTheBlendAlpha) {
    // Texels alternate alpha 1 and 0 (the RGBA16 alpha bit); the compare drops the clear ones.
    const BoundTexels bound = bindRgba16Texels(*harness, false);
    const std::vector<Color>& texels = bound.texels;
    GPUTile gpu;
    gpu.textureDimensions[0] = gpu.textureDimensions[1] = 8.0f;
    const Cycle texelOnly = {ZERO_A, ZERO_A, ZERO_C, TEXEL0, ALPHA_ZERO, ALPHA_ZERO, ALPHA_ZERO, TEXEL0};
    Draw draw;
    draw.description = description(texelOnly, texelOnly, AlphaCompare, 0, hdrFlag);
    // The blend alpha 0.5 is the threshold; the texels' alpha is 0 or 1, so the threshold itself
    // is never met.
    draw.params.blendColor = {0.0f, 0.0f, 0.0f, 0.5f};
    draw.tiles = {tile(0, 2, 8, 0, 7)};
    draw.gpuTiles = {gpu};
    draw.vertices = quad(8, 8, 40, 40, 0.5f, Color{1, 1, 1, 1});
    const std::vector<Color> pixels = harness->render({draw}, Clear);
    expectPixels(pixels, Clear, [&](uint32_t x, uint32_t y) -> std::optional<Color> {
        if (!inside(x, y, 8, 8, 40, 40)) {
            return std::nullopt;
        }
        // The texture coordinate equals the pixel position here, so the texel is (x & 7, y & 7).
        const Color t = texels[(y & 7) * 8 + (x & 7)];
        // Alpha 0 texels are discarded and keep the clear colour; kept ones store the texel's
        // colour.
        if (t[3] < 0.5f) {
            return std::nullopt;
        }
        return t;
    });
}

TEST_P(RasterDraws, BlenderOverMemory) {
    // Pixel alpha over memory (P pixel, A pixel alpha, M memory, B 1 - A).
    const BlendCycle over = {0, 0, 1, 0};
    Draw alpha;
    // Pixel alpha 0.25 over Clear gives (0.4375, 0.375, 0.6875).
    alpha.description = description(PrimOnly, PrimOnly, ForceBlend | packBlender(over, over), 0, hdrFlag);
    alpha.params.primColor = {1.0f, 0.0f, 0.5f, 0.25f};
    alpha.vertices = quad(0, 0, 32, 32, 0.5f, Color{0, 0, 0, 1});
    // Additive: pixel x alpha + memory.
    const BlendCycle add = {0, 0, 1, 2};
    Draw additive;
    additive.description = description(PrimOnly, PrimOnly, ForceBlend | packBlender(add, add), 0, hdrFlag);
    // Additive with alpha 0.5 over Clear gives red 0.5 x 0.5 + 0.25 = 0.5, green 0.625 and blue
    // 0.8125.
    additive.params.primColor = {0.5f, 0.25f, 0.125f, 0.5f};
    additive.vertices = quad(32, 0, 64, 32, 0.5f, Color{0, 0, 0, 1});
    // Two cycles: fog colour by shade alpha over the pixel, then the result over memory.
    const BlendCycle fog = {3, 2, 0, 0};
    Draw fogged;
    fogged.description =
        description(PrimOnly, PrimOnly, ForceBlend | packBlender(fog, over), TwoCycle, SmoothShade | hdrFlag);
    fogged.params.primColor = {0.0f, 1.0f, 0.0f, 0.5f};
    fogged.params.fogColor = {1.0f, 1.0f, 1.0f, 1.0f};
    // Only the vertex alpha 0.25 matters: it is the shade alpha the fog cycle weighs by, since
    // PrimOnly ignores the shade colour.
    fogged.vertices = quad(0, 32, 32, 64, 0.5f, Color{0, 0, 0, 0.25f});
    // Without force blend one cycle writes P: here the blend colour.
    const BlendCycle blendColor = {2, 3, 0, 3};
    // No ForceBlend bit, so this draw checks the case where one cycle writes P unblended.
    Draw plain;
    plain.description = description(PrimOnly, PrimOnly, packBlender(blendColor, blendColor), 0, hdrFlag);
    plain.params.blendColor = {0.3f, 0.3f, 0.9f, 1.0f};
    plain.vertices = quad(32, 32, 64, 64, 0.5f, Color{0, 0, 0, 1});

    const std::vector<Color> pixels = harness->render({alpha, additive, fogged, plain}, Clear);
    const Color none = {0, 0, 0, 0};
    expectPixels(pixels, Clear, [&](uint32_t x, uint32_t y) -> std::optional<Color> {
        if (x < 32 && y < 32) {
            // The memory colour is Clear because nothing else was drawn in this quadrant.
            return blend(over, {1.0f, 0.0f, 0.5f, 0.25f}, Clear, 1.0f, none, none);
        }
        if (y < 32) {
            return blend(add, {0.5f, 0.25f, 0.125f, 0.5f}, Clear, 1.0f, none, none);
        }
        if (x < 32) {
            const Color pixel = {0.0f, 1.0f, 0.0f, 0.5f}, fogColor = {1, 1, 1, 1};
            // Fog 1 weighted by shade alpha 0.25 plus the pixel by 0.75 gives (0.25, 1.0, 0.25).
            const Color fogResult = blend(fog, pixel, Clear, 0.25f, none, fogColor);
            // The fogged colour keeps the pixel alpha 0.5, so over Clear gives (0.25, 0.75, 0.5).
            return blend(over, {fogResult[0], fogResult[1], fogResult[2], 0.5f}, Clear, 0.25f, none, fogColor);
        }
        // The remaining quadrant expects the blend colour unchanged.
        return Color{0.3f, 0.3f, 0.9f, 1.0f};
    });
}

TEST_P(RasterDraws, DepthLessWithUpdateAndPrimitiveDepth) {
    const uint32_t test = DepthCompare | DepthUpdate;
    const auto solid = [&](float x0, float y0, float x1, float y1, float z, const Color& c, uint32_t omL) {
        Draw d;
        d.description = description(PrimOnly, PrimOnly, omL, 0, hdrFlag);
        d.params.primColor = {c[0], c[1], c[2], c[3]};
        d.vertices = quad(x0, y0, x1, y1, z, Color{0, 0, 0, 1});
        return d;
    };
    const Color red = {1, 0, 0, 1}, green = {0, 1, 0, 1}, blue = {0, 0, 1, 1}, white = {1, 1, 1, 1};
    // Red at 0.5; green behind it is hidden where they overlap; blue in front shows.
    Draw behind = solid(16, 0, 48, 32, 0.7f, green, test);
    // Blue at 0.3 overlaps the green at x 40 to 48 and wins there because it is nearer and drawn
    // later with depth update on.
    Draw front = solid(40, 0, 64, 32, 0.3f, blue, test);
    // A quad at 0.9 whose primitive depth 0.2 puts it in front of the red one.
    Draw prim = solid(0, 40, 32, 64, 0.9f, white, test | PrimDepthSource);
    // The first value 0.2 replaces the quad's own depth of 0.9, putting it in front of the red at
    // 0.5.
    const float primDepth[2] = {0.2f, 0.0f};
    std::memcpy(prim.params.primDepth, primDepth, sizeof(primDepth));
    // Red is drawn first so the later draws test against its depth.
    const std::vector<Color> pixels =
        harness->render({solid(0, 0, 32, 64, 0.5f, red, test), behind, front, prim}, Clear);
    expectPixels(pixels, Clear, [&](uint32_t x, uint32_t y) -> std::optional<Color> {
        // The checks run from the nearest draw outwards, so each region gets the colour that
        // should win the depth test.
        if (inside(x, y, 0, 40, 32, 64)) {
            return white;
        }
        if (inside(x, y, 40, 0, 64, 32)) {
            return blue;
        }
        if (x < 32) {
            return red;
        }
        if (inside(x, y, 32, 0, 48, 32)) {
            return green;
        }
        return std::nullopt;
    });
}

TEST_P(RasterDraws, DecalShowsOnlyOnTheDepthBehindIt) {
    Draw decal;
    // Depth compare with decal mode, no depth update; the quad sits at 0.5 over the whole target.
    decal.description = description(PrimOnly, PrimOnly, DepthCompare | DecalMode, 0, hdrFlag);
    decal.params.primColor = {0.9f, 0.8f, 0.1f, 1.0f};
    decal.vertices = quad(0, 0, 64, 64, 0.5f, Color{0, 0, 0, 1});
    // Drawn depth 0.5 on the left half (the decal shows), 0.2 on the right (it is hidden).
    const std::vector<Color> pixels =
        harness->render({decal}, Clear, [](uint32_t x, uint32_t) { return x < 32 ? 0.5f : 0.2f; });
    // Only columns whose background depth equals the quad's 0.5 show the primitive colour; the
    // right half keeps the clear colour.
    expectPixels(pixels, Clear, [&](uint32_t x, uint32_t) -> std::optional<Color> {
        if (x < 32) {
            return Color{0.9f, 0.8f, 0.1f, 1.0f};
        }
        return std::nullopt;
    });
}

TEST_P(RasterDraws, WrapMirrorAndClampAtTileEdges) {
    const BoundTexels bound = bindRgba16Texels(*harness, true);
    const std::vector<Color>& texels = bound.texels;
    GPUTile gpu;
    gpu.textureDimensions[0] = gpu.textureDimensions[1] = 8.0f;
    const Cycle texelOnly = {ZERO_A, ZERO_A, ZERO_C, TEXEL0, ALPHA_ZERO, ALPHA_ZERO, ALPHA_ZERO, ALPHA_ONE};
    struct Mode {
        uint32_t mode;   // bit 0 mirror, bit 1 clamp
        uint32_t native; // 0: through the tile arithmetic; else 1 + 3 x U mode + V mode
    };
    // Quadrants: wrap, mirror, clamp; mirror again on a tile that a native sampler could draw (point
    // sampling keeps it on the tile arithmetic).
    const Mode modes[4] = {{0, 0}, {1, 0}, {2, 0}, {1, 5}};
    // One quadrant per mode, in the order of modes: top left, top right, bottom left, bottom
    // right.
    std::vector<Draw> draws;
    for (uint32_t q = 0; q < 4; q++) {
        Draw d;
        d.description = description(texelOnly, texelOnly, 0, 0, hdrFlag);
        // Clamp keeps a mask: clamp applies up to the last texel (7), the mask never.
        d.tiles = {tile(0, 2, modes[q].mode == 2 ? 0 : 8, modes[q].mode, 7, modes[q].native)};
        // Every quadrant uses the unscaled 8 x 8 tile record.
        d.gpuTiles = {gpu};
        const float x0 = float((q & 1) * 32), y0 = float((q >> 1) * 32);
        // Texture coordinates from -12 to 20 across each quadrant.
        d.vertices = quad(x0, y0, x0 + 32, y0 + 32, 0.5f, Color{1, 1, 1, 1}, 1.0f, 0.0f);
        for (Vertex& v : d.vertices) {
            // Coordinates run from -12 at the quadrant's left and top edges to 20 at the opposite
            // ones.
            v.uv[0] = v.position[0] - x0 - 12.0f;
            v.uv[1] = v.position[1] - y0 - 12.0f;
        }
        draws.push_back(d);
    }
    const std::vector<Color> pixels = harness->render(draws, Clear);
    expectPixels(pixels, Clear, [&](uint32_t x, uint32_t y) -> std::optional<Color> {
        // Quadrant index as in the draw loop: q & 1 chooses the column, q >> 1 the row.
        const uint32_t q = (x / 32) + 2 * (y / 32);
        const uint32_t mode = modes[q].mode;
        const uint32_t mask = mode == 2 ? 0 : 8;
        // Pixel 0 of a quadrant has coordinate -12: wrap gives texel 4, mirror also 4 and clamp 0.
        const int32_t s = wrapTexel(int32_t(x % 32) - 12, mode, mask, 7);
        const int32_t t = wrapTexel(int32_t(y % 32) - 12, mode, mask, 7);
        return texels[size_t(t) * 8 + size_t(s)];
    });
}

TEST_P(RasterDraws, ThreePointAndBilinearFiltering) {
    // A 4 x 4 texture magnified four times, wrapping: the left half filtered by three points
    // (the N64's own filter), the right half bilinearly.
    std::vector<Color> texels;
    for (uint32_t i = 0; i < 16; i++) {
        // Sixteen different texels with opaque alpha, each channel a whole number of 255ths.
        texels.push_back({float(i * 16) / 255.0f, float(255 - i * 13) / 255.0f, float((i * 91) % 256) / 255.0f, 1.0f});
    }
    auto texture = harness->colorTexture(4, 4, texels);
    std::array<uint8_t, 4096> tmem{};
    auto tmemTexture = harness->tmemTexture(tmem);
    // texture and tmemTexture stay alive until the end of the test, after render has used them.
    harness->setTextures({texture.get()}, tmemTexture.get());
    GPUTile gpu;
    gpu.textureDimensions[0] = gpu.textureDimensions[1] = 4.0f;
    const Cycle texelOnly = {ZERO_A, ZERO_A, ZERO_C, TEXEL0, ALPHA_ZERO, ALPHA_ZERO, ALPHA_ZERO, ALPHA_ONE};
    // BilinearFilter goes into omH and LinearFiltering into the description flags, which is all
    // that separates the two draws.
    constexpr uint32_t BilinearFilter = 2u << 12, LinearFiltering = 1u << 4;
    Draw threePoint;
    threePoint.description = description(texelOnly, texelOnly, 0, BilinearFilter, hdrFlag);
    threePoint.tiles = {tile(0, 3, 4, 0, 3)};
    threePoint.gpuTiles = {gpu};
    // uvScale 0.25 makes each texel cover four pixels in both directions.
    threePoint.vertices = quad(0, 0, 32, 64, 0.5f, Color{1, 1, 1, 1}, 0.25f, 0.0f);
    Draw bilinear = threePoint;
    bilinear.description = description(texelOnly, texelOnly, 0, BilinearFilter, LinearFiltering | hdrFlag);
    bilinear.vertices = quad(32, 0, 64, 64, 0.5f, Color{1, 1, 1, 1}, 0.25f, 0.0f);
    const std::vector<Color> pixels = harness->render({threePoint, bilinear}, Clear);
    const auto texel = [&](int32_t x, int32_t y) {
        // Wraps both axes with mask 4 and last texel 3, as the tiles do.
        return texels[size_t(wrapTexel(y, 0, 4, 3)) * 4 + size_t(wrapTexel(x, 0, 4, 3))];
    };
    expectPixels(pixels, Clear, [&](uint32_t x, uint32_t y) -> std::optional<Color> {
        // Texel centres sit at half-integers: x = 5 gives cx = 5.5 x 0.25 - 0.5 = 0.875, so px = 0
        // and fx = 0.875.
        const float cx = (float(x) + 0.5f) * 0.25f - 0.5f, cy = (float(y) + 0.5f) * 0.25f - 0.5f;
        const int32_t px = int32_t(std::floor(cx)), py = int32_t(std::floor(cy));
        const float fx = cx - float(px), fy = cy - float(py);
        const Color t00 = texel(px, py), t10 = texel(px + 1, py), t01 = texel(px, py + 1), t11 = texel(px + 1, py + 1);
        Color c;
        for (uint32_t k = 0; k < 4; k++) {
            if (x >= 32) {
                c[k] = (t00[k] * (1 - fx) + t10[k] * fx) * (1 - fy) + (t01[k] * (1 - fx) + t11[k] * fx) * fy;
            } else if (fx + fy < 1.0f) {
                c[k] = t00[k] + fx * (t10[k] - t00[k]) + fy * (t01[k] - t00[k]);
            } else {
                // For x = 5, y = 1: cy = -0.125, so py = -1 wraps to row 3, fy = 0.875, and fx +
                // fy = 1.75 takes this branch.
                c[k] = t11[k] + (1 - fx) * (t01[k] - t11[k]) + (1 - fy) * (t10[k] - t11[k]);
            }
        }
        return c;
    });
}

TEST_P(RasterDraws, TmemDecodedCI4TileWithPalette) {
    // An 8 x 8 CI4 image: the index of texel (x, y) is (x + 3y) mod 16; rows are 8 bytes
    // apart and odd rows have their 32-bit words swapped, as the RDP loads them.
    std::array<uint8_t, 4096> tmem{};
    // Rows are 8 bytes apart (two texels a byte) and the image uses palette 2.
    const uint32_t stride = 8, palette = 2;
    for (uint32_t y = 0; y < 8; y++) {
        for (uint32_t x = 0; x < 8; x += 2) {
            // Two 4-bit indices a byte, the even texel in the high nibble: row 1 at x = 0 holds
            // indices 3 and 4, byte 0x34.
            const uint32_t byte = ((x + 3 * y) % 16) << 4 | ((x + 1 + 3 * y) % 16);
            uint32_t a = y * stride + x / 2;
            if (y & 1) {
                // On odd rows the address has bit 2 flipped, so that byte lands at 1 x 8 + 0 = 8
                // xor 4 = 12.
                a ^= 4;
            }
            tmem[a] = uint8_t(byte);
        }
    }
    // Palette 2 (entries 32 to 47) of RGBA16 colours, each entry at 2048 + index x 8.
    for (uint32_t i = 0; i < 16; i++) {
        // Palette entry i has red i x 2, green 31 - i, blue i x 7 mod 32 and alpha 1, so each
        // index gives a distinct colour.
        const uint32_t v = ((i * 2) << 11) | ((31 - i) << 6) | ((i * 7 % 32) << 1) | 1;
        // Each entry is 8 bytes apart from 2048; palette 2 entry 0 is at 2048 + 32 x 8 = 2304.
        const uint32_t e = 2048 + (palette * 16 + i) * 8;
        // Stored high byte first.
        tmem[e] = uint8_t(v >> 8);
        tmem[e + 1] = uint8_t(v);
    }
    auto tmemTexture = harness->tmemTexture(tmem);
    auto dummy = harness->colorTexture(1, 1, {Color{0, 0, 0, 1}});
    harness->setTextures({dummy.get()}, tmemTexture.get());
    GPUTile gpu;
    // The bound 2D texture is a dummy; the texels come from TMEM only.
    gpu.flags = 1u << 3;
    Kova::RDPTile ci4 = tile(2, 0, 8, 0, 7);
    ci4.stride = stride;
    ci4.address = 0;
    ci4.palette = palette;
    const Cycle texelOnly = {ZERO_A, ZERO_A, ZERO_C, TEXEL0, ALPHA_ZERO, ALPHA_ZERO, ALPHA_ZERO, ALPHA_ONE};
    Draw draw;
    draw.description = description(texelOnly, texelOnly, 0, TlutRGBA16, hdrFlag);
    draw.tiles = {ci4};
    draw.gpuTiles = {gpu};
    draw.vertices = quad(0, 0, 16, 16, 0.5f, Color{1, 1, 1, 1});
    const std::vector<Color> pixels = harness->render({draw}, Clear);
    // The reference decoder reads the same TMEM bytes with the same stride, TLUT mode and palette.
    const n64_reference::TmemTexture reference{tmem.data(), 2, 0, 0, stride, TlutRGBA16, palette};
    expectPixels(pixels, Clear, [&](uint32_t x, uint32_t y) -> std::optional<Color> {
        if (!inside(x, y, 0, 0, 16, 16)) {
            return std::nullopt;
        }
        // The 16 x 16 quad repeats the 8 x 8 image, so the index uses the pixel position modulo 8.
        const uint32_t index = (x % 8 + 3 * (y % 8)) % 16;
        const uint32_t v = ((index * 2) << 11) | ((31 - index) << 6) | ((index * 7 % 32) << 1) | 1;
        const Color expected = rgba16(uint16_t(v));
        // The decoder's reference agrees on the palette look-up.
        const Color decoded = byteColor(reference.texel(x % 8, y % 8));
        // Only the red channel of the reference is compared.
        EXPECT_NEAR(decoded[0], expected[0], 1e-6f);
        return expected;
    });
}

TEST_P(RasterDraws, HighlightAndUbershaderViewTintTheResult) {
    Draw draw;
    draw.description = description(PrimOnly, PrimOnly, 0, 0, hdrFlag);
    draw.params.primColor = {0.0f, 0.0f, 0.0f, 1.0f};
    // Alpha 128 of 255 gives the black primitive a red of 128/255 on the highlighted draw; the
    // second draw has none.
    draw.highlightColor = 0xFF000080u; // red at alpha 128/255
    draw.vertices = quad(0, 0, 32, 32, 0.5f, Color{0, 0, 0, 1});
    Draw plain = draw;
    plain.highlightColor = 0;
    plain.vertices = quad(32, 0, 64, 32, 0.5f, Color{0, 0, 0, 1});
    // Frame params are shared by every test on this harness, so the view is turned off again right
    // after this render.
    harness->setFrameParams(1);
    const std::vector<Color> pixels = harness->render({draw, plain}, Clear);
    harness->setFrameParams(0);
    const float h = 128.0f / 255.0f;
    expectPixels(pixels, Clear, [&](uint32_t x, uint32_t y) -> std::optional<Color> {
        if (y >= 32) {
            return std::nullopt;
        }
        const Color base = x < 32 ? Color{h, 0.0f, 0.0f, 1.0f} : Color{0, 0, 0, 1};
        // The ubershader view moves every colour halfway toward (1, 0, 1): the left quad becomes
        // about (0.751, 0, 0.5), the right (0.5, 0, 0.5).
        return Color{base[0] * 0.5f + 0.5f, base[1] * 0.5f, base[2] * 0.5f + 0.5f, 1.0f};
    });
}

TEST_P(RasterDraws, SpecializedModulesDrawAsTheUbershader) {
    const BoundTexels bound = bindRgba16Texels(*harness, false);
    GPUTile gpu;
    gpu.textureDimensions[0] = gpu.textureDimensions[1] = 8.0f;

    // A flat-shaded two-cycle draw with a texel, fogged over memory; a smooth-shaded one with
    // alpha compare and additive blending.
    const Cycle first = {TEXEL0, ZERO_A, SHADE, ZERO_D, TEXEL0, ALPHA_ZERO, SHADE, ALPHA_ZERO};
    const Cycle second = {COMBINED, ENVIRONMENT, PRIMITIVE, ENVIRONMENT, COMBINED, ALPHA_ZERO, ALPHA_ONE, ALPHA_ZERO};
    // The same fog, over and additive cycles as in the blender checks.
    const BlendCycle fog = {3, 2, 0, 0}, over = {0, 0, 1, 0}, add = {0, 0, 1, 2};
    Draw flat;
    flat.description = description(first, second, ForceBlend | packBlender(fog, over), TwoCycle, hdrFlag);
    flat.params.primColor = {0.5f, 0.25f, 1.0f, 1.0f};
    flat.params.envColor = {0.25f, 0.5f, 0.0f, 1.0f};
    flat.params.fogColor = {1.0f, 0.0f, 0.0f, 1.0f};
    // Mirror on a mask of 8 with last texel 7.
    flat.tiles = {tile(0, 2, 8, 1, 7)};
    flat.gpuTiles = {gpu};
    const Color a = {1.0f, 0.5f, 0.25f, 0.75f}, b = {0.25f, 1.0f, 0.5f, 0.5f};
    flat.vertices = quad(0, 0, 40, 40, 0.5f, {a, b, b, a}, 1.0f, -4.0f);
    const Cycle modulate = {TEXEL0, ZERO_A, SHADE, ZERO_D, TEXEL0, ALPHA_ZERO, SHADE, ALPHA_ZERO};
    Draw smooth;
    smooth.description =
        description(modulate, modulate, AlphaCompare | ForceBlend | packBlender(add, add), 0, SmoothShade | hdrFlag);
    smooth.params.blendColor = {0.0f, 0.0f, 0.0f, 0.25f};
    // Clamp with no mask, last texel 5.
    smooth.tiles = {tile(0, 2, 0, 2, 5)};
    smooth.gpuTiles = {gpu};
    smooth.vertices = quad(24, 24, 64, 64, 0.5f, {a, b, a, b}, 0.5f, -8.0f);

    // The ubershader's image comes first and becomes the model for the specialized pipelines.
    const std::vector<Color> expected = harness->render({flat, smooth}, Clear);
    auto flatPipeline = harness->specializedPipeline(flat.description);
    auto smoothPipeline = harness->specializedPipeline(smooth.description);
    // The raw pointers stay valid while flatPipeline and smoothPipeline live, which covers the
    // second render.
    flat.pipeline = flatPipeline.get();
    smooth.pipeline = smoothPipeline.get();
    const std::vector<Color> pixels = harness->render({flat, smooth}, Clear);
    // The ubershader's result must not be the clear colour alone.
    EXPECT_NE(expected[10 * Size + 10], Clear);
    // The centre of the smooth quad must be drawn too, so the comparison is not clear against
    // clear.
    EXPECT_NE(expected[50 * Size + 50], Clear);
    // Alpha is compared as well, within the same tolerance as colour.
    expectPixels(
        pixels, Clear, [&](uint32_t x, uint32_t y) -> std::optional<Color> { return expected[y * Size + x]; }, true);
}

// The shader cache builds each submitted description's pipeline in the background; until then
// the draws use the ubershader, and the cache's pipelines draw the same image bit for bit.
TEST_P(RasterDraws, ShaderCachePipelinesDrawAsTheUbershader) {
    const BoundTexels bound = bindRgba16Texels(*harness, false);
    GPUTile gpu;
    gpu.textureDimensions[0] = gpu.textureDimensions[1] = 8.0f;
    const Color a = {1.0f, 0.5f, 0.25f, 0.75f}, b = {0.25f, 1.0f, 0.5f, 0.5f};

    Draw textured;
    textured.description = description(TexelTimesShade, TexelTimesShade, 0, 0, SmoothShade | hdrFlag);
    textured.tiles = {tile(0, 2, 8, 1, 7)};
    textured.gpuTiles = {gpu};
    textured.vertices = quad(0, 0, 32, 32, 0.5f, {a, b, b, a}, 1.0f, -4.0f);
    const Cycle second = {COMBINED, ENVIRONMENT, PRIMITIVE, ENVIRONMENT, COMBINED, ALPHA_ZERO, ALPHA_ONE, ALPHA_ZERO};
    const BlendCycle fog = {3, 2, 0, 0}, over = {0, 0, 1, 0};
    Draw fogged;
    fogged.description = description(TexelTimesShade, second, ForceBlend | packBlender(fog, over), TwoCycle, hdrFlag);
    fogged.params.primColor = {0.5f, 0.25f, 1.0f, 1.0f};
    fogged.params.envColor = {0.25f, 0.5f, 0.0f, 1.0f};
    fogged.params.fogColor = {1.0f, 0.0f, 0.0f, 1.0f};
    fogged.tiles = {tile(0, 2, 8, 1, 7)};
    fogged.gpuTiles = {gpu};
    fogged.vertices = quad(32, 0, 64, 32, 0.5f, {a, b, a, b}, 1.0f, -4.0f);
    Draw memory;
    memory.description =
        description(ShadeOnly, ShadeOnly, ForceBlend | packBlender(over, over), 0, SmoothShade | hdrFlag);
    memory.vertices = quad(0, 32, 64, 64, 0.5f, {a, b, b, a});

    // A cache separate from the harness's pipelines, with the harness's shader library and sample
    // count.
    Kova::ShaderCache cache(1, 2);
    nerith::RenderMultisampling multisampling;
    multisampling.sampleCount = GetParam().samples;
    cache.setup(vulkan->device.get(), nerith::RenderShaderFormat::SPIRV, &harness->library, multisampling);
    // Waits for the cache's own ubershaders before any description is submitted.
    cache.getUbershaderPipelines()->waitForPipelines();
    for (const Draw* draw : {&textured, &fogged, &memory}) {
        // Each description is queued for its specialized pipeline, built in the background.
        cache.submit(draw->description);
    }
    // This render uses the harness's ubershaders while the cache is still building.
    const std::vector<Color> expected = harness->render({textured, fogged, memory}, Clear);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Polls for up to 120 seconds until all three pipelines exist; a timeout fails below on a
    // missing pipeline rather than hanging.
    while (cache.specializedShaderCount() < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    // Background work stops before the pipelines are read back.
    cache.cancelAndWaitForIdle();
    for (Draw* draw : {&textured, &fogged, &memory}) {
        // getPipeline must return a built pipeline for each submitted description.
        const Kova::SpecializedShader* shader = cache.getPipeline(draw->description);
        ASSERT_NE(shader, nullptr);
        draw->pipeline = shader->pipeline.get();
    }
    const std::vector<Color> pixels = harness->render({textured, fogged, memory}, Clear);
    EXPECT_NE(expected[10 * Size + 10], Clear);
    EXPECT_NE(expected[10 * Size + 40], Clear);
    EXPECT_NE(expected[40 * Size + 10], Clear);
    uint32_t differences = 0;
    for (uint32_t i = 0; i < Size * Size && differences < 8; i++) {
        // Compared byte for byte, with no tolerance.
        if (std::memcmp(pixels[i].data(), expected[i].data(), sizeof(Color)) != 0) {
            ADD_FAILURE() << "pixel (" << i % Size << ", " << i / Size << "): (" << pixels[i][0] << ", " << pixels[i][1]
                          << ", " << pixels[i][2] << ", " << pixels[i][3] << "), ubershader (" << expected[i][0] << ", "
                          << expected[i][1] << ", " << expected[i][2] << ", " << expected[i][3] << ")";
            differences++;
        }
    }
}

// Each new pipeline costs the driver a full compile of the shader at its first draw, so the
// sample counts and the colour formats are covered by two configurations, not by all four.
INSTANTIATE_TEST_SUITE_P(Targets, RasterDraws, ::testing::Values(Config{1, false}, Config{4, true}),
                         [](const ::testing::TestParamInfo<Config>& info) {
                             // Names the instances 1Samples and 4SamplesHDR.
                             return std::to_string(info.param.samples) +
                                    (info.param.usesHDR ? "SamplesHDR" : "Samples");
                         });

} // namespace raster_gpu_test
