#pragma once
// The display processor's state while a display list runs: TMEM, the tile descriptors, the
// texture, colour and depth images, the other modes, the combiner and colour registers with
// their 16-deep stacks, the scissor with its alignment to the colour image's edges, and the
// TMEM loads, recorded at command time and replayed byte-exact when textures are needed.
#include <climits>
#include <cstdint>
#include <vector>

#include <kova/load_tile.h>
#include <kova/math.h>
#include <kova/rdp_units.h>
#include <kova/workload.h>

namespace Kova {

// Direct extended addresses reach only the readable part of the memory image.
inline constexpr uint32_t ReadableMask = 0x1FFFFFFFu;

class State;
struct GBI;
struct TMEMRegion;

using TileDescriptor = LoadTile;

struct TextureImage {
    uint32_t address = 0;
    uint8_t fmt = 0;
    uint8_t siz = 0;
    uint16_t width = 0;
};
static_assert(sizeof(TextureImage) == 8);

// Anchors of rectangles and scissors: an origin is a position in the colour image's width
// in 1/1024 of it (2048 or more: none); offsets are quarter pixels; the bounds clamp edges.
struct ExtendedAlignment {
    uint16_t leftOrigin = 2048;
    uint16_t rightOrigin = 2048;
    int32_t ulxOffset = 0;
    int32_t ulyOffset = 0;
    int32_t lrxOffset = 0;
    int32_t lryOffset = 0;
    int32_t minX = INT_MIN;
    int32_t minY = INT_MIN;
    int32_t maxX = INT_MAX;
    int32_t maxY = INT_MAX;
};

// One recorded load command: 0 tile, 1 block, 2 palette load.
struct LoadOperation {
    enum Type : uint32_t { Tile = 0, Block = 1, TLUT = 2 };
    uint32_t type = 0;
    TileDescriptor tile;
    TextureImage textureImage;
    uint8_t tileIndex = 0;
    uint16_t uls = 0;
    uint16_t ult = 0;
    uint16_t lrs = 0;
    uint16_t lrt = 0;
};
static_assert(sizeof(LoadOperation) == sizeof(LoadOperationRecord));

// A texture tile of a draw call: the descriptor it samples, how many texels and TMEM bytes
// it can reach, and the texel bounds the drawing commands widen.
struct DrawCallTile {
    TileDescriptor tile;
    uint64_t textureHash = 0;
    uint16_t sampleWidth = 0;
    uint16_t sampleHeight = 0;
    uint16_t lineWidth = 0;
    uint32_t tlutMode = 0;
    int32_t minS = 0;
    int32_t minT = 0;
    int32_t maxS = 0;
    int32_t maxT = 0;
    uint8_t framebufferPairRead = 0;
    uint8_t fromFramebuffer = 0;
    uint16_t framebufferWidth = 0;
    uint16_t framebufferHeight = 0;
    uint8_t framebufferTLUT = 0;
    uint8_t framebufferSiz = 0;
    uint8_t framebufferFmt = 0;
    uint8_t exceedsTMEM = 0;
    uint8_t valid = 0;
};
static_assert(sizeof(DrawCallTile) == sizeof(DrawCallTileRecord));

// The tile as the shaders read it.
struct RDPTile {
    uint32_t fmt = 0;
    uint32_t siz = 0;
    uint32_t stride = 0;
    uint32_t address = 0;
    uint32_t palette = 0;
    uint32_t masks = 0;
    uint32_t maskt = 0;
    float shifts = 0.0f;
    float shiftt = 0.0f;
    float uls = 0.0f;
    float ult = 0.0f;
    float lrs = 0.0f;
    float lrt = 0.0f;
    uint32_t cms = 0;
    uint32_t cmt = 0;
    uint32_t nativeSampler = 0;
};
static_assert(sizeof(RDPTile) == sizeof(RDPTileRecord));

// Whether the combiner (first command word's mux bits low, second word high) samples
// texel 0 or 1 under this other mode.
bool combinerUsesTexture(uint64_t combine, uint64_t otherMode, uint32_t texel, bool general);
// The canonical alpha input (0 combined .. 9 zero) of input 0 to 3 (a, b, c, d) of a cycle.
uint32_t decodeAlphaInput(uint64_t combine, uint32_t input, uint32_t cycle);
// TMEM bytes a tile can sample, and whether that exceeds what its layout can hold.
uint32_t tileSampleBytes(const DrawCallTile& tile);
bool tileExceedsTMEM(const DrawCallTile& tile);
// Rebuilds the texture tiles of the state's draw call under construction.
void rebuildDrawCallTiles(State& state);

class RDP {
public:
    static constexpr uint32_t StackSize = 16;
    static constexpr uint16_t NoOrigin = 2048;

    explicit RDP(State* state);
    void reset();
    void resetExtended();
    void setGBI(const GBI* gbi) { rdpGBI = gbi; }

    // Images.
    void setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    void setDepthImage(uint32_t address);
    void setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    uint32_t maskImageAddress(uint32_t address) const;

    // Tiles.
    void setTile(uint8_t tile, uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem, uint8_t palette, uint8_t cmt,
                 uint8_t cms, uint8_t maskt, uint8_t masks, uint8_t shiftt, uint8_t shifts);
    void setTileSize(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    void setTileTextureHash(uint8_t tile, uint64_t hash);
    void clearTileTextureHash(uint8_t tile);

    // Loads: recorded now, written into TMEM by the replay.
    void loadTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    void loadBlock(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t dxt);
    void loadTLUT(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    void loadTileOperation(const TileDescriptor& tile, const TextureImage& image, bool trackOnly);
    void loadBlockOperation(const TileDescriptor& tile, const TextureImage& image, bool trackOnly);
    void loadTLUTOperation(const TileDescriptor& tile, const TextureImage& image, bool trackOnly);
    // Replays one recorded load into TMEM and remembers it by its TMEM word.
    void replayLoad(const LoadOperation& operation);
    void checkFramebufferRead(uint32_t start, uint32_t end);
    // Whether a tile load of the region would read a rectangle of whole pixels of the
    // framebuffer written last over its bytes (with "Copy with GPU" on). Ends the current
    // framebuffer pair first when the region reads rows drawn in it; registers nothing.
    bool canLoadFromFramebuffer(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    // The XXH3-64 of the RDRAM bytes a tile load of the region would read (as they lie in
    // the host image, cut at its readable end) followed by the keys k1, k2 and k3, k4
    // (little-endian), and whether a texture replacement is known for it. False, the hash
    // untouched, when lrs is below uls.
    bool hashRDRAMTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt, uint8_t k1, uint8_t k2,
                       uint16_t k3, uint16_t k4, uint64_t& hash);
    // With "Copy with GPU" on: remembers that TMEM words [tmem, tmem + count) hold bytes of
    // the framebuffer written last over [start, end), and queues a tile copy of the rectangle
    // they cover (when makeTileCopy and the load covers one).
    void trackFramebufferLoad(uint32_t tmem, uint32_t count, uint32_t mask, uint32_t start, uint32_t end,
                              uint32_t lineWidth, uint32_t lineCount, bool rgba32, bool makeTileCopy);

    // Modes, combiner and colours.
    void setOtherMode(uint32_t high, uint32_t low);
    void setCombine(uint64_t command);
    void setEnvColor(uint32_t rgba);
    void setPrimColor(uint8_t lodFraction, uint8_t minLevel, uint32_t rgba);
    void setBlendColor(uint32_t rgba);
    void setFogColor(uint32_t rgba);
    void setFillColor(uint32_t color);
    void setPrimDepth(uint16_t z, uint16_t dz);
    void setConvert(int32_t k0, int32_t k1, int32_t k2, int32_t k3, int32_t k4, int32_t k5);
    void setKeyR(uint32_t center, uint32_t scale, uint32_t width);
    void setKeyGB(uint32_t centerG, uint32_t scaleG, uint32_t widthG, uint32_t centerB, uint32_t scaleB,
                  uint32_t widthB);

    // Scissor and alignment.
    void setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry);
    void setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const ExtendedAlignment& align);
    void setRectAlign(const ExtendedAlignment& align) { rectAlign = align; }
    void setScissorAlign(const ExtendedAlignment& align) { scissorAlign = align; }
    uint32_t applyOrigin(uint32_t x, uint16_t origin) const;

    // Stacks.
    void pushCombine();
    void popCombine();
    void pushEnvColor();
    void popEnvColor();
    void pushPrimColor();
    void popPrimColor();
    void pushBlendColor();
    void popBlendColor();
    void pushFogColor();
    void popFogColor();
    void pushFillColor();
    void popFillColor();
    void pushScissor();
    void popScissor();

    // Extended rendering.
    void setRectMode(uint8_t value) { rectMode = value & 3; }
    void setRectUpscale(bool value);
    void setFilteringOverride(uint8_t value);
    void setScaleLOD(bool value);

    // Rectangles and raw triangles in screen space (coordinates in quarter pixels; s and t
    // signed 10.5 texels, dsdx and dtdy signed 5.10 texels per pixel).
    void fillRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry);
    void fillRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const ExtendedAlignment& align);
    void texRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t, int16_t dsdx,
                 int16_t dtdy, bool flip);
    void texRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t, int16_t dsdx,
                 int16_t dtdy, bool flip, const ExtendedAlignment& align);
    void drawRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, int16_t s, int16_t t, int16_t dsdx, int16_t dtdy,
                  bool flip, const ExtendedAlignment& align);
    // count triangles: 12 position floats (x, y in pixels, z, w), 6 texture-coordinate
    // floats and 12 colour floats each.
    void drawTriangle(uint32_t count, const float* positions, const float* texcoords, const float* colors, uint8_t tile,
                      uint8_t levels);

    // Widens the texel bounds of every tile of the draw call under construction.
    void extendTileBounds(float s, float t);

    // Ends the framebuffer pair when the colour or depth image changed and opens the next.
    void checkImageChanges();

    // Current values.
    uint64_t combine() const { return combineStack[combineDepth - 1]; }
    const float4& envColor() const { return envColorStack[envColorDepth - 1]; }
    const float4& primColor() const { return primColorStack[primColorDepth - 1]; }
    const float4& primLOD() const { return primLODStack[primColorDepth - 1]; }
    const float4& primDepth() const { return primDepthStack[primDepthDepth - 1]; }
    const float4& blendColor() const { return blendColorStack[blendColorDepth - 1]; }
    const float4& fogColor() const { return fogColorStack[fogColorDepth - 1]; }
    uint32_t fillColor() const { return fillColorStack[fillColorDepth - 1]; }
    const QuarterPixelRect& scissor() const { return scissorStack[scissorDepth - 1]; }
    uint8_t scissorMode() const { return scissorModes[scissorDepth - 1]; }
    uint16_t scissorLeftOrigin() const { return scissorLeftOrigins[scissorDepth - 1]; }
    uint16_t scissorRightOrigin() const { return scissorRightOrigins[scissorDepth - 1]; }
    uint64_t otherMode() const { return (uint64_t(otherModeH) << 32) | otherModeL; }

    uint8_t tmem[4096] = {};
    TextureImage textureImage;
    TileDescriptor tiles[8] = {};
    uint64_t tileTextureHashes[8] = {};
    TextureImage colorImage;
    uint8_t colorImageChanged = 0;
    uint32_t depthImageAddress = 0;
    uint8_t depthImageChanged = 0;
    ExtendedAlignment rectAlign;
    ExtendedAlignment scissorAlign;
    uint8_t rectMode = 0;
    uint16_t scissorLeftOrigins[StackSize] = {};
    uint16_t scissorRightOrigins[StackSize] = {};
    uint32_t extendedFlags = 0;
    LoadOperation tmemLoads[512] = {};
    // The TMEM regions the current load created.
    std::vector<TMEMRegion*> regionScratch;
    const GBI* rdpGBI = nullptr;
    uint8_t commandWords[256] = {};
    State* state;
    uint32_t otherModeL = 0;
    uint32_t otherModeH = 0;
    uint64_t combineStack[StackSize] = {};
    float4 envColorStack[StackSize];
    float4 primColorStack[StackSize];
    float4 primLODStack[StackSize];
    float4 primDepthStack[StackSize];
    float4 blendColorStack[StackSize];
    float4 fogColorStack[StackSize];
    uint32_t fillColorStack[StackSize] = {};
    QuarterPixelRect scissorStack[StackSize];
    uint8_t scissorModes[StackSize] = {};
    int32_t combineDepth = 1;
    int32_t envColorDepth = 1;
    int32_t primColorDepth = 1;
    int32_t primDepthDepth = 1;
    int32_t blendColorDepth = 1;
    int32_t fogColorDepth = 1;
    int32_t fillColorDepth = 1;
    int32_t scissorDepth = 1;
    uint32_t convertK[6] = {};
    float4 keyCenter;
    float4 keyScale;
    uint32_t carryHeld = 0;
    uint32_t carryMissing = 0;
    alignas(8) uint8_t carryBuffer[256] = {};
    std::vector<const uint64_t*> rawTriangleCommands;
    std::vector<float> rawTrianglePositions;
    std::vector<float> rawTriangleColors;
    std::vector<float> rawTriangleTexcoords;

private:
    void mark(uint32_t attribute);
    void recordLoad(uint32_t type, uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    void checkLoadSiz(const char* command, uint8_t tile);
    uint8_t sourceByte(uint32_t address) const;
};

} // namespace Kova
