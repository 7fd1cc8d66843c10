#pragma once
// The sprite microcodes' work beyond plain RDP commands: object texture loads and the two
// large-background commands, which are turned into tile set-ups, TMEM loads and texture
// rectangles strip by strip so that each strip fits in TMEM, the image wrapping around at
// its right and bottom edges.
#include <cstdint>

#include <kova/rdp_units.h>

namespace Kova {

class State;

// The background record (40 bytes in the memory image). Units: image left and top 10.5,
// the other positions and sizes 10.2, the scales 5.10.
struct BackgroundRecord {
    uint16_t imageLeft = 0;
    uint16_t imageWidth = 0;
    int16_t frameLeft = 0;
    uint16_t frameWidth = 0;
    uint16_t imageTop = 0;
    uint16_t imageHeight = 0;
    int16_t frameTop = 0;
    uint16_t frameHeight = 0;
    uint32_t imageAddress = 0;
    uint16_t loadMode = 0;
    uint8_t imageFormat = 0;
    uint8_t imagePixelSize = 0;
    uint16_t imagePalette = 0;
    uint16_t flipFlags = 0;
    uint16_t scaleX = 0;
    // The scaled form's vertical scale; the copied form's strip height in rows x 4.
    uint16_t scaleY = 0;
    int32_t originTop = 0;

    // Reads the record at a host offset of the memory image (N64 byte order).
    static BackgroundRecord read(const uint8_t* rdram, uint32_t address);
};

// The object texture record (24 bytes), as the object buffer holds it.
struct ObjectTextureRecord {
    uint32_t type = 0;
    uint32_t image = 0;
    uint16_t tmem = 0;
    uint16_t size = 0;
    uint16_t line = 0;
    uint16_t slot = 0;
    uint32_t flag = 0;
    uint32_t mask = 0;

    static ObjectTextureRecord read(const uint8_t* buffer);
};

// The RDP and State operations a background turns into.
class BackgroundCommands {
public:
    virtual ~BackgroundCommands() = default;
    virtual void setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) = 0;
    virtual void setTile(uint8_t tile, uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem, uint8_t palette,
                         uint8_t cmt, uint8_t cms, uint8_t maskt, uint8_t masks, uint8_t shiftt, uint8_t shifts) = 0;
    virtual void setTileSize(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) = 0;
    virtual void loadTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) = 0;
    virtual void texRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t,
                         int16_t dsdx, int16_t dtdy, bool flip) = 0;
    virtual void setTileTextureHash(uint8_t tile, uint64_t hash) = 0;
    virtual void clearTileTextureHash(uint8_t tile) = 0;
    // Whether a replacement is known for the hash of the image region (written to `hash`).
    virtual bool hashRDRAMTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt, uint8_t k1,
                               uint8_t k2, uint16_t k3, uint16_t k4, uint64_t& hash) = 0;
    // Whether the region lies in a tracked framebuffer the GPU can copy it from.
    virtual bool canLoadFromFramebuffer(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) = 0;
    virtual void beginCallGroup(uint64_t key) = 0;
    virtual void endCallGroup() = 0;
};

// What a background reads of the display state besides its record.
struct BackgroundSettings {
    // The image address resolved through the segment table.
    uint32_t imageBase = 0;
    // The RDP's scissor (10.2), other mode high and the RSP's object render mode.
    QuarterPixelRect scissor;
    uint32_t otherModeH = 0;
    uint32_t objRenderMode = 0;
    bool fixBilerpMismatch = true;
    bool framebufferFastPath = true;
};

// The TMEM line of a copied background's rows, in 64-bit words: the row's bytes / 8, half
// of that for 32-bit images (whose texels are split between the two halves of TMEM).
uint16_t copiedBackgroundLine(uint16_t imageWidth, uint8_t imagePixelSize);

void drawCopiedBackground(const BackgroundRecord& bg, const BackgroundSettings& settings, BackgroundCommands& commands);
void drawScaledBackground(const BackgroundRecord& bg, const BackgroundSettings& settings, BackgroundCommands& commands);

// The first image row a scaled background draws and where in its strips it starts, from
// the start t0 and origin yOrig (10.5), the vertical scale sH (5.10) and the strip step
// (rows per load << 20 / sH). Every value keeps the 32-bit arithmetic of the microcode.
struct ScaledBackgroundFirstRow {
    int32_t k = 0;
    int32_t rem = 0;
    int32_t remT = 0;
    int32_t tFrac = 0;
    int32_t startRow = 0;
};
ScaledBackgroundFirstRow scaledBackgroundFirstRow(int32_t t0, int32_t yOrig, int32_t sH, int32_t step,
                                                  int32_t rowsPerLoad, int32_t imageRows);

// The S2DEX commands' handlers on a State: the object texture load (the buffer copy, the
// status slot test and the RDP load) and the two backgrounds read from the memory image.
void loadObjectTexture(State& state, uint32_t word0, uint32_t word1);
void drawBackgroundCopy(State& state, uint32_t word1);
void drawBackgroundScaled(State& state, uint32_t word1);

} // namespace Kova
