// The sprite microcodes' object texture loads and large backgrounds.
#include <kova/rdp.h>
#include <kova/rsp.h>
#include <kova/s2dex.h>
#include <kova/state.h>
#include <kova/user_configuration.h>

#include <algorithm>
#include <cstring>

namespace Kova {

namespace s2dex_detail {

// Bytes are stored with their order reversed inside each aligned 32-bit word, so address 0x101
// reads memory[0x102]; halfAt flips bit 1 the same way, and wordAt copies four bytes as they lie.
uint8_t byteAt(const uint8_t* memory, uint32_t address) {
    return memory[address ^ 3];
}
// For a half at address 0 this reads bytes 2 and 3 of the word; memcpy keeps the read legal at any
// host alignment.
uint16_t halfAt(const uint8_t* memory, uint32_t address) {
    uint16_t half;
    std::memcpy(&half, memory + (address ^ 2), sizeof(half));
    return half;
}
uint32_t wordAt(const uint8_t* memory, uint32_t address) {
    uint32_t word;
    std::memcpy(&word, memory + address, sizeof(word));
    return word;
}

// Products and sums of the microcode's 32-bit registers, wrapping as they do.
int32_t mul32(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) * uint32_t(b));
}
// Rounds toward negative infinity rather than zero: floorDiv(-7, 2) gives q = -3 with remainder -1
// and mixed signs, so -4. b must not be zero.
int32_t floorDiv(int32_t a, int32_t b) {
    const int32_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
// One row earlier, keeping the top 8 bits of the address.
uint32_t rowEarlier(uint32_t address, uint32_t rowBytes) {
    // For example 0x05000100 less a row of 0x200 gives 0x05FFFF00: the borrow wraps inside the low
    // 24 bits instead of changing the top byte.
    return (address & 0xFF000000u) | ((address - rowBytes) & 0x00FFFFFFu);
}

// The RDP work of one scaled background's strips.
struct ScaledStrips {
    // All RDP commands for the strips go here; the remaining fields are filled in by
    // drawScaledBackground before the first load or skip.
    BackgroundCommands& commands;
    uint8_t siz16 = 2;
    bool siz32 = false;
    uint32_t base = 0;
    // Byte offset of the word holding the first visible column, added to each row's address.
    uint32_t rowStart = 0;
    uint32_t rowBytes = 0;
    int32_t imageRows = 0;
    int32_t lineWords = 0;
    int32_t bilerp = 0;
    int32_t wrapsRight = 0;
    // RDRAM address of the next image row to load; it moves down one row per row loaded and
    // returns to the top past the bottom edge.
    uint32_t loadAddr = 0;
    // Image rows from loadAddr down to the bottom edge, kept to 16 bits by the int16_t casts.
    int32_t rowsLeft = 0;

    // Quarter-texel bottom of a load: 3 rows give 11. For 32-bit pixels it is 0.
    uint16_t lrt(int32_t rows) const { return siz32 ? 0 : uint16_t(rows * 4 - 1); }
    // Right edge of a load of that many words: 5 words give 64.
    static uint16_t lrs(int32_t words) { return uint16_t(words * 16 - 16); }
    void setLoadTile(uint32_t tmem) {
        commands.setTile(7, 0, siz16, uint16_t(lineWords), uint16_t(tmem), 0, 0, 0, 0, 0, 0, 0);
    }
    void image(uint32_t address) { commands.setTextureImage(0, siz16, uint16_t(rowBytes >> 1), address); }

    // Moves past rows of a strip that covers no screen row, without loading them. Example:
    // rowsLeft 2, skip 5 gives -3, so loadAddr becomes base + rowStart + 3 rows and rowsLeft
    // becomes imageRows - 3.
    void skip(int32_t rows) {
        rowsLeft = int16_t(rowsLeft - rows);
        if (rowsLeft < 1) {
            loadAddr = base + rowStart - uint32_t(mul32(rowsLeft, int32_t(rowBytes)));
            rowsLeft = int16_t(rowsLeft + imageRows);
        } else {
            loadAddr += uint32_t(mul32(rows, int32_t(rowBytes)));
        }
    }

    // Loads count image rows (and the bilinear row below them) into TMEM from line 0.
    void load(int32_t count) {
        // m also counts the extra row the bilinear filter reads below the strip.
        const int32_t m = count + bilerp;
        const int32_t diff = int16_t(rowsLeft - wrapsRight);
        // The whole strip, plus any bilinear row, lies above the bottom edge and clear of a
        // right-edge wrap, so one load from loadAddr is enough.
        if (diff >= m) {
            image(loadAddr);
            commands.loadTile(7, 0, 0, lrs(lineWords), lrt(m));
            loadAddr += uint32_t(mul32(count, int32_t(rowBytes)));
            rowsLeft = int16_t(rowsLeft - count);
            return;
        }
        // The image's bottom edge lies inside the strip: the rows below it come from its top.
        const int32_t odd = rowsLeft & 1;
        const uint32_t first = odd != 0 ? rowEarlier(base + rowStart, rowBytes) : base + rowStart;
        if (m > rowsLeft) {
            setLoadTile(uint32_t(lineWords * (rowsLeft - odd)));
            image(first);
            commands.loadTile(7, 0, 0, lrs(lineWords), lrt(m + odd - rowsLeft));
        }
        if (wrapsRight != 0) {
            // The row at the bottom edge also crosses the right edge: its two parts.
            const int32_t c = int32_t((rowBytes - rowStart) >> 3);
            const int32_t odd2 = diff & 1;
            // d is the TMEM line of the edge row, rounded down to even; with odd2 both edge loads
            // take two rows (lrt 7), and the second row is the one wanted.
            const int32_t d = lineWords * (diff - odd2);
            const uint16_t edgeLrt = siz32 ? 0 : uint16_t(odd2 != 0 ? 7 : 3);
            // The part past the right edge is read from base, the image's first row, and lands c
            // words into the edge line.
            setLoadTile(uint32_t(c + d));
            image(odd2 != 0 ? rowEarlier(base, rowBytes) : base);
            commands.loadTile(7, 0, 0, lrs(lineWords - c), edgeLrt);
            // The part before the right edge is read from the edge row itself, diff rows below
            // loadAddr, at the start of its line.
            setLoadTile(uint32_t(d));
            const uint32_t edgeRow = loadAddr + uint32_t(mul32(diff, int32_t(rowBytes)));
            image(odd2 != 0 ? rowEarlier(edgeRow, rowBytes) : edgeRow);
            commands.loadTile(7, 0, 0, lrs(c), edgeLrt);
        }
        setLoadTile(0);
        if (diff > 0) {
            image(loadAddr);
            commands.loadTile(7, 0, 0, lrs(lineWords), lrt(diff));
        }
        const int32_t oldRowsLeft = rowsLeft;
        rowsLeft = int16_t(rowsLeft - count);
        // Past the bottom edge the position continues from the top. Example: imageRows 60,
        // rowsLeft 5, count 8 gives rowsLeft 57 and loadAddr 3 rows below base + rowStart.
        if (rowsLeft <= 0) {
            rowsLeft = int16_t(imageRows + oldRowsLeft - count);
            loadAddr = base + rowStart + uint32_t(mul32(count - oldRowsLeft, int32_t(rowBytes)));
        } else {
            loadAddr += uint32_t(mul32(count, int32_t(rowBytes)));
        }
    }
};

// The RDP work of a background on the State.
class StateCommands final : public BackgroundCommands {
public:
    // Each command is forwarded unchanged to the State's RDP, and call groups are forwarded to the
    // State, so the drawing code below can run against any BackgroundCommands.
    explicit StateCommands(State& state) : state(state), rdp(*state.rdp) {}
    void setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) override {
        rdp.setTextureImage(fmt, siz, width, address);
    }
    void setTile(uint8_t tile, uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem, uint8_t palette, uint8_t cmt,
                 uint8_t cms, uint8_t maskt, uint8_t masks, uint8_t shiftt, uint8_t shifts) override {
        rdp.setTile(tile, fmt, siz, line, tmem, palette, cmt, cms, maskt, masks, shiftt, shifts);
    }
    void setTileSize(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) override {
        rdp.setTileSize(tile, uls, ult, lrs, lrt);
    }
    void loadTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) override {
        rdp.loadTile(tile, uls, ult, lrs, lrt);
    }
    void texRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t, int16_t dsdx,
                 int16_t dtdy, bool flip) override {
        rdp.texRect(ulx, uly, lrx, lry, tile, s, t, dsdx, dtdy, flip);
    }
    void setTileTextureHash(uint8_t tile, uint64_t hash) override { rdp.setTileTextureHash(tile, hash); }
    void clearTileTextureHash(uint8_t tile) override { rdp.clearTileTextureHash(tile); }
    bool hashRDRAMTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt, uint8_t k1, uint8_t k2,
                       uint16_t k3, uint16_t k4, uint64_t& hash) override {
        return rdp.hashRDRAMTile(tile, uls, ult, lrs, lrt, k1, k2, k3, k4, hash);
    }
    bool canLoadFromFramebuffer(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) override {
        return rdp.canLoadFromFramebuffer(tile, uls, ult, lrs, lrt);
    }
    void beginCallGroup(uint64_t key) override { state.beginCallGroup(key); }
    void endCallGroup() override { state.endCallGroup(); }

private:
    State& state;
    RDP& rdp;
};

// Without an enhancement configuration, fixBilerpMismatch and framebufferFastPath keep
// BackgroundSettings' defaults.
BackgroundSettings settingsOf(State& state, const BackgroundRecord& bg) {
    BackgroundSettings settings;
    settings.imageBase = state.rsp->translateImageAddress(bg.imageAddress);
    settings.scissor = state.rdp->scissor();
    settings.otherModeH = state.rdp->otherModeH;
    settings.objRenderMode = state.rsp->objRenderMode;
    if (const EnhancementConfiguration* config = state.context.enhancementConfig) {
        settings.fixBilerpMismatch = config->fixBilerpMismatch;
        settings.framebufferFastPath = config->framebufferFastPath;
    }
    return settings;
}

} // namespace s2dex_detail

using namespace s2dex_detail;

// The record is read field by field from 36 bytes of RDRAM at fixed offsets. frameLeft and
// frameTop are signed, and the rest keep their raw bits.
BackgroundRecord BackgroundRecord::read(const uint8_t* rdram, uint32_t address) {
    BackgroundRecord bg;
    bg.imageLeft = halfAt(rdram, address + 0);
    bg.imageWidth = halfAt(rdram, address + 2);
    bg.frameLeft = int16_t(halfAt(rdram, address + 4));
    bg.frameWidth = halfAt(rdram, address + 6);
    bg.imageTop = halfAt(rdram, address + 8);
    bg.imageHeight = halfAt(rdram, address + 10);
    bg.frameTop = int16_t(halfAt(rdram, address + 12));
    bg.frameHeight = halfAt(rdram, address + 14);
    bg.imageAddress = wordAt(rdram, address + 16);
    bg.loadMode = halfAt(rdram, address + 20);
    bg.imageFormat = byteAt(rdram, address + 22);
    bg.imagePixelSize = byteAt(rdram, address + 23);
    bg.imagePalette = halfAt(rdram, address + 24);
    bg.flipFlags = halfAt(rdram, address + 26);
    bg.scaleX = halfAt(rdram, address + 28);
    bg.scaleY = halfAt(rdram, address + 30);
    bg.originTop = int32_t(wordAt(rdram, address + 32));
    return bg;
}

// The record is read from the first 24 bytes of the object buffer, already copied from RDRAM.
ObjectTextureRecord ObjectTextureRecord::read(const uint8_t* buffer) {
    ObjectTextureRecord record;
    record.type = wordAt(buffer, 0);
    record.image = wordAt(buffer, 4);
    record.tmem = halfAt(buffer, 8);
    record.size = halfAt(buffer, 10);
    record.line = halfAt(buffer, 12);
    record.slot = halfAt(buffer, 14);
    record.flag = wordAt(buffer, 16);
    record.mask = wordAt(buffer, 20);
    return record;
}

uint16_t copiedBackgroundLine(uint16_t imageWidth, uint8_t imagePixelSize) {
    // Pixel size 3 uses the same shift as size 2. Example: width 1280 gives 1280 >> 4 = 80 at both
    // siz 2 and siz 3, and 1280 >> 5 = 40 at siz 1.
    const uint32_t siz = imagePixelSize & 3;
    return uint16_t(siz == 3 ? imageWidth >> 4 : imageWidth >> (6 - siz));
}

void drawCopiedBackground(const BackgroundRecord& bg, const BackgroundSettings& settings,
                          BackgroundCommands& commands) {
    // The pixel size is a two-bit field; the record's byte may hold more.
    const uint8_t siz = bg.imagePixelSize & 3;
    const uint16_t line = copiedBackgroundLine(bg.imageWidth, siz);
    const uint8_t palette = uint8_t(bg.imagePalette & 0xFF);
    // Bottom-right texel bounds are inclusive, so 4 quarter units come off the width and height.
    const uint16_t lrs = uint16_t(bg.imageWidth - 4);
    commands.setTextureImage(bg.imageFormat, siz, uint16_t(bg.imageWidth >> 2), settings.imageBase);
    commands.setTile(7, bg.imageFormat, siz, line, 0, palette, 0, 0, 0, 0, 0, 0);
    commands.setTile(0, bg.imageFormat, siz, line, 0, palette, 0, 0, 0, 0, 0, 0);
    const int32_t frameRight = bg.frameLeft + bg.frameWidth - 4;
    if (settings.framebufferFastPath) {
        const uint16_t lrt = uint16_t(bg.imageHeight - 4);
        uint64_t hash = 0;
        const bool replaced =
            commands.hashRDRAMTile(7, 0, 0, lrs, lrt, siz, bg.imageFormat, bg.loadMode, bg.imagePalette, hash);
        const bool inFramebuffer = !replaced && commands.canLoadFromFramebuffer(7, 0, 0, lrs, lrt);
        commands.beginCallGroup(hash);
        if (replaced || inFramebuffer) {
            commands.setTileTextureHash(0, hash);
            commands.setTileSize(0, 0, 0, lrs, lrt);
            commands.loadTile(7, 0, 0, lrs, lrt);
            commands.texRect(bg.frameLeft, bg.frameTop, frameRight, bg.frameTop + bg.frameHeight - 4, 0, 0, 0, 0x1000,
                             0x400, false);
            commands.clearTileTextureHash(0);
            commands.endCallGroup();
            return;
        }
    }
    // Strips of whole rows (x 4), half as high for colour-indexed images; a strip height
    // below one row draws nothing.
    const int32_t rows = bg.imageFormat == 2 ? bg.scaleY >> 1 : bg.scaleY;
    if (rows >= 1) {
        // Example: imageHeight 960 with 64-unit strips gives 15 strips.
        const int32_t count = bg.imageHeight / rows;
        commands.setTileSize(0, 0, 0, lrs, uint16_t(rows - 4));
        for (int32_t i = 0; i < count; i++) {
            const int32_t t = rows * i;
            // Loads strip i's rows t to t + rows - 4 into TMEM, then draws them at the same offset
            // below frameTop.
            commands.loadTile(7, 0, uint16_t(t), lrs, uint16_t(t + rows - 4));
            commands.texRect(bg.frameLeft, bg.frameTop + t, frameRight, bg.frameTop + t + rows - 4, 0, 0, 0, 0x1000,
                             0x400, false);
        }
    }
    commands.endCallGroup();
}

// Finds which strip and row the first visible screen row falls in. Example: rows 8 per load, sH
// 1024, so step 8192; t0 - yOrig = 320 gives d 10240, q 10240, k 1, rem 2048, remT 2048, tFrac 0,
// startRow = (yOrig >> 5) + 8 + 2. startRow is wrapped by at most one image height.
ScaledBackgroundFirstRow scaledBackgroundFirstRow(int32_t t0, int32_t yOrig, int32_t sH, int32_t step,
                                                  int32_t rowsPerLoad, int32_t imageRows) {
    ScaledBackgroundFirstRow row;
    const int32_t d = mul32(t0 - yOrig, 32);
    const int32_t q = mul32(floorDiv(d, sH), 1024);
    row.k = floorDiv(q, step);
    row.rem = q - (mul32(row.k, step) & ~0x3FF);
    row.remT = mul32(row.rem >> 10, sH);
    row.tFrac = (row.remT >> 5) & 0x1F;
    int32_t startRow = (yOrig >> 5) + mul32(row.k, rowsPerLoad) + (row.remT >> 10);
    if (startRow < 0) {
        startRow += imageRows;
    } else if (startRow >= imageRows) {
        startRow -= imageRows;
    }
    row.startRow = startRow;
    return row;
}

void drawScaledBackground(const BackgroundRecord& bg, const BackgroundSettings& settings,
                          BackgroundCommands& commands) {
    // A zero scale is taken as 1, which keeps the divisions below defined.
    const int32_t sW = bg.scaleX != 0 ? bg.scaleX : 1;
    const int32_t sH = bg.scaleY != 0 ? bg.scaleY : 1;
    const int32_t imageWidth = bg.imageWidth, imageHeight = bg.imageHeight;
    const int32_t frameWidth = bg.frameWidth, frameHeight = bg.frameHeight;
    if (imageWidth == 0 || imageHeight == 0) {
        return;
    }
    // The part of the frame the scaled image covers.
    const int32_t limitW = ((imageWidth << 10) / sW - 1) & ~3;
    const int32_t limitH = ((imageHeight << 10) / sH - 1) & ~3;
    const int32_t overW = std::max(frameWidth - limitW, 0);
    const int32_t overH = std::max(frameHeight - limitH, 0);
    const int32_t drawW = frameWidth - overW;
    const int32_t drawH = frameHeight - overH;
    const bool flip = (bg.flipFlags & 1) != 0;
    int32_t x0 = flip ? bg.frameLeft + overW : bg.frameLeft;

    // Clipped by the scissor.
    const QuarterPixelRect& scissor = settings.scissor;
    const int32_t clipL = std::max(scissor.ulx - x0, 0);
    const int32_t clipT = std::max(scissor.uly - bg.frameTop, 0);
    const int32_t clipR = std::max(x0 + drawW - scissor.lrx, 0);
    const int32_t clipB = std::max(bg.frameTop + drawH - scissor.lry, 0);
    const int32_t visW = int16_t(drawW - clipL - clipR);
    const int32_t visH = int16_t(drawH - clipT - clipB);
    if (visW < 1 || visH < 1) {
        return;
    }
    // Bit 3 of objRenderMode turns on the extra bilinear row and column. The configuration can
    // turn it off depending on otherModeH.
    int32_t bilerp = (settings.objRenderMode >> 3) & 1;
    if (settings.fixBilerpMismatch && (settings.otherModeH & 0x3000) != 0x2000) {
        bilerp = 0;
    }

    // Where in the image (10.5) the visible part starts, wrapped into it: a wrap at the right
    // edge continues one row lower.
    const int32_t width8 = imageWidth * 8, height8 = imageHeight * 8;
    int32_t s0 = bg.imageLeft + (mul32(flip ? clipR : clipL, sW) >> 7);
    int32_t t0 = bg.imageTop + (mul32(clipT, sH) >> 7);
    int32_t yOrig = bg.originTop;
    // t0 - yOrig, which fixes the strip phase, is left unchanged by both wraps, because t0 and
    // yOrig always move together.
    if (s0 >= width8) {
        const int32_t wraps = s0 / width8;
        s0 -= wraps * width8;
        t0 += wraps * 32;
        yOrig += wraps * 32;
    }
    x0 += clipL;
    if (t0 >= height8) {
        const int32_t wraps = t0 / height8;
        t0 -= wraps * height8;
        yOrig -= wraps * height8;
    }
    const int32_t xEnd = x0 + visW;

    // Strips: as many rows as TMEM holds lines of the visible width.
    const uint8_t siz = bg.imagePixelSize & 3;
    // n is the width of one load-tile word in the same 10.5 units, so 128 at siz 2.
    const int32_t n = 512 >> siz;
    int32_t capacity = 0, width = 0;
    if (siz == 3) {
        capacity = 0x1E0;
        width = 0x2800;
    } else {
        width = std::min(bilerp * 32 + (mul32(frameWidth, sW) >> 7), width8);
        capacity = bg.imageFormat == 2 ? 256 : 512;
    }
    // One extra word covers a start that is not word-aligned. Example: frameWidth 1280, sW 1024
    // and bilerp 1 give width min(10272, 10240) = 10240, then 81 words, so 512 / 81 - 1 = 5 rows
    // per load.
    const int32_t lineWords = (width + n - 1) / n + 1;
    const int32_t rowsPerLoad = capacity / lineWords - bilerp;
    // A line wider than TMEM leaves no row per strip.
    if (rowsPerLoad < 1) {
        return;
    }
    // Screen rows per strip, with 10 fraction bits: 5 rows at sH 1024 gives 5120.
    const int32_t step = (rowsPerLoad << 20) / sH;
    // spanEnd >> 16 is the visible span in 10.5 texels (visW * sW >> 7, with low bits dropped),
    // plus 32 for the bilinear texel when bilerp is set.
    const int32_t spanEnd = int32_t((uint32_t(mul32(visW, sW)) << 9) & 0xFFFF0000u) + (bilerp << 21);
    const int32_t wrapsRight = s0 + (spanEnd >> 16) >= width8 ? 1 : 0;

    const int32_t imageRows = imageHeight >> 2;
    const ScaledBackgroundFirstRow first = scaledBackgroundFirstRow(t0, yOrig, sH, step, rowsPerLoad, imageRows);

    const uint32_t base = settings.imageBase;
    // Example: width8 10240 / 128 = 80 words, so 640 bytes per row.
    const uint32_t rowBytes = uint32_t((width8 / n) & 0x1FFF) * 8;
    const uint32_t rowStart = uint32_t((s0 / n) & 0x1FFF) * 8;
    const uint32_t loadAddr = base + rowStart + uint32_t(mul32(first.startRow, int32_t(rowBytes)));
    const int32_t span = int32_t(uint32_t(mul32(visW, sW)) & 0x7FFFFF) >> 7;
    // s starts at s0's offset within its word; flipped backgrounds start at minus the span end so
    // texels run backwards.
    const int16_t sStart = int16_t(flip ? -(span + (s0 & (n - 1))) : s0 & (n - 1));

    const uint8_t siz16 = siz == 3 ? 3 : 2;
    const uint8_t palette = uint8_t(bg.imagePalette & 0xFF);
    commands.setTile(7, 0, siz16, uint16_t(lineWords), 0, 0, 0, 0, 0, 0, 0, 0);
    commands.setTile(0, bg.imageFormat, siz, uint16_t(lineWords), 0, palette, 1, 1, 15, 15, 0, 0);

    const int16_t sH16 = int16_t(sH), sW16 = int16_t(sW);
    const int32_t top = bg.frameTop + clipT;
    if (settings.framebufferFastPath) {
        const uint16_t uls = uint16_t(sStart), ult = uint16_t(first.tFrac);
        const uint16_t lrs = uint16_t(imageWidth + sStart), lrt = uint16_t(imageHeight + first.tFrac);
        commands.setTextureImage(0, siz16, uint16_t(rowBytes / 2), loadAddr);
        commands.setTileSize(0, uls, ult, lrs, lrt);
        uint64_t hash = 0;
        const bool replaced =
            commands.hashRDRAMTile(7, uls, ult, lrs, lrt, siz, bg.imageFormat, bg.loadMode, bg.imagePalette, hash);
        const bool inFramebuffer = !replaced && commands.canLoadFromFramebuffer(7, uls, ult, lrs, lrt);
        commands.beginCallGroup(hash);
        if (replaced || inFramebuffer) {
            commands.setTileTextureHash(0, hash);
            commands.loadTile(7, uls, ult, lrs, lrt);
            // uly is rounded down to a whole screen row.
            const int32_t uly = top & 0xFFFC;
            commands.texRect(x0, uly, xEnd, uly + visH, 0, sStart, int16_t(first.tFrac), sW16, sH16, false);
            commands.clearTileTextureHash(0);
            commands.endCallGroup();
            return;
        }
    }

    ScaledStrips strips{commands};
    strips.siz16 = siz16;
    strips.siz32 = siz == 3;
    strips.base = base;
    strips.rowStart = rowStart;
    strips.rowBytes = rowBytes;
    strips.imageRows = imageRows;
    strips.lineWords = lineWords;
    strips.bilerp = bilerp;
    strips.wrapsRight = wrapsRight;
    strips.loadAddr = loadAddr;
    // Rows from the start row down to the bottom edge.
    strips.rowsLeft = int16_t(imageRows - first.startRow);

    // Screen rows carry 10 fraction bits in acc.
    int32_t rows = int16_t(visH >> 2);
    commands.setTileSize(0, 0, 0, 0, 0);
    // y counts whole screen rows, and texRect takes it times 4.
    int32_t y = top >> 2;
    const int32_t remRows = first.remT >> 10;
    // The count of image rows a strip loads when the screen rows end inside it.
    const auto lastCount = [&](int32_t r, int32_t left) {
        return std::min(rowsPerLoad, r + 1 + floorDiv(mul32(left, sH), 1024));
    };
    const auto drawStrip = [&](int32_t r, int32_t nRows, int16_t t) {
        // The rows left after the strip, counted past 16 bits: a strip of more screen rows
        // than 16 bits hold (a tiny vertical scale) would otherwise leave rows to draw for
        // ever.
        int32_t left = rows - nRows;
        int32_t count = r;
        if (left < 0) {
            count = lastCount(r, left);
            nRows = rows;
        }
        strips.load(count);
        commands.texRect(x0, y * 4, xEnd, (y + nRows) * 4, 0, sStart, t, sW16, sH16, false);
        y += nRows;
        rows = int16_t(std::max(left, -1));
    };

    // The first strip starts remRows into a strip, so it has that many fewer rows.
    const int32_t firstRows = rowsPerLoad - remRows;
    const int32_t acc0 = (mul32(first.k, step) & 0x3FF) + step;
    int32_t acc = 0;
    // firstN is the number of screen rows the first strip reaches. With none, its rows are skipped
    // and the fraction carries on into the next strip.
    const int32_t firstN = (acc0 - first.rem) >> 10;
    if (firstN < 1) {
        strips.skip(firstRows);
        acc = acc0 - first.rem;
    } else {
        drawStrip(firstRows, firstN, int16_t(first.tFrac));
        acc = acc0 & 0x3FF;
    }
    while (rows > 0) {
        acc += step;
        const int32_t nRows = acc >> 10;
        // A strip covering no whole screen row still moves the image position forward and keeps
        // its fraction.
        if (nRows < 1) {
            strips.skip(rowsPerLoad);
            continue;
        }
        acc &= 0x3FF;
        drawStrip(rowsPerLoad, nRows, 0);
    }
    commands.endCallGroup();
}

void loadObjectTexture(State& state, uint32_t word0, uint32_t word1) {
    RSP& rsp = *state.rsp;
    RDP& rdp = *state.rdp;
    // The low byte plus 1 gives the copy length: 0x17 copies 24 bytes.
    const uint32_t bytes = (word0 + 1) & 0xFF;
    const uint32_t source = rsp.fromSegmentedMasked(word1);
    std::memcpy(rsp.objBuffer, state.rdram + source, bytes);
    const ObjectTextureRecord record = ObjectTextureRecord::read(rsp.objBuffer);
    // Four status words: a slot past them names none.
    const uint32_t index = (record.slot >> 2) & 0x3F;
    if (index >= std::size(rsp.objStatus)) {
        return;
    }
    uint32_t& status = rsp.objStatus[index];
    // Nothing is loaded when the status bits under mask already equal flag.
    if (record.flag == (record.mask & status)) {
        return;
    }
    // Only the bits under mask take flag's values, and the rest keep their status.
    status = (record.flag & record.mask) | (status & ~record.mask);
    rdp.setTextureImage(0, 2, uint16_t(record.size + 1), rsp.translateImageAddress(record.image));
    const uint32_t f = (((record.size + 1u) & ((record.type >> 16) & 0xFF)) << 7) | record.tmem;
    const uint32_t e = ((record.type << 8) & 0xFF0000u) | f;
    // The tile's format, pixel size and line come from fields of e, and its TMEM address from the
    // low 9 bits of f.
    rdp.setTile(7, uint8_t(e >> 21), uint8_t((e >> 19) & 3), uint16_t((e >> 9) & 0x1FF), uint16_t(f & 0x1FF), 0, 0, 0,
                0, 0, 0, 0);
    const uint16_t h = uint16_t(((record.size * 4u) & 0xFFF) | (record.line >> 12));
    const uint16_t lineField = uint16_t(record.line & 0xFFF);
    // Only these three types issue a load; any other type still sets the image and tile and
    // updates the status.
    switch (record.type & 0x3F) {
    case 0x30: rdp.loadTLUT(7, 0, 0, h, 0); break;
    case 0x34: rdp.loadTile(7, 0, 0, h, lineField); break;
    case 0x33: rdp.loadBlock(7, 0, 0, h, lineField); break;
    default: break;
    }
}

// The background record is read at the segmented address in word1, and the drawing goes to this
// State's RDP.
void drawBackgroundCopy(State& state, uint32_t word1) {
    const BackgroundRecord bg = BackgroundRecord::read(state.rdram, state.rsp->fromSegmentedMasked(word1));
    StateCommands commands(state);
    drawCopiedBackground(bg, settingsOf(state, bg), commands);
}

void drawBackgroundScaled(State& state, uint32_t word1) {
    const BackgroundRecord bg = BackgroundRecord::read(state.rdram, state.rsp->fromSegmentedMasked(word1));
    StateCommands commands(state);
    drawScaledBackground(bg, settingsOf(state, bg), commands);
}

} // namespace Kova
