/*
 * Emulates the RDP commands that copy texture data from console memory into TMEM, the texture
 * memory, in two passes. While a display list is recorded, loadTile, loadBlock and loadTLUT store
 * their coordinates in a tile descriptor, charge the frame's bounds and warn in developer mode.
 * Each then runs its operation with trackOnly set, which ends the framebuffer pair when the load
 * reads rows being drawn and tags the TMEM words that come from a GPU-held framebuffer, and
 * appends a LoadOperation record to the workload. replayLoad later runs the same operations with
 * trackOnly clear to write the bytes into tmem, keeping the last load per starting TMEM word in
 * tmemLoads. canLoadFromFramebuffer and hashRDRAMTile answer queries about a prospective load
 * without recording it.
 */
#include <kova/display_list.h>
#include <kova/rdp.h>
#include <kova/rsp.h>
#include <kova/state.h>
#include <kova/texture_services.h>
#include <kova/workload.h>

#include <xxhash.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace Kova {

namespace {

// Bytes in one row of the texture image, where siz 0 packs two texels per byte; e.g. width 320 at
// siz 2 gives (320 << 2) >> 1 = 640.
uint32_t rowBytes(const TextureImage& image) {
    return (uint32_t(image.width) << image.siz) >> 1;
}

// Such tiles keep half of each texel in each 2 KB half of TMEM, so their loads use 2 KB positions,
// wrap masks and 256-word counts.
bool isRGBA32(const TileDescriptor& tile) {
    return tile.fmt == 0 && tile.siz == 3;
}

// Where the lines of a load start in TMEM: when more lines come than TMEM holds, only the
// last ones stay, with the odd-line swap of the skipped count.
struct LineStart {
    uint32_t pos;
    // 4 when an odd number of lines was skipped, so the per-line swap of 32-bit halves carries on
    // as if those lines had been written.
    uint32_t xorMask;
    uint32_t src;
    int32_t lines;
};

// Earlier lines are dropped only when each line fits in its stride, since only then are they
// wholly overwritten by later ones. Example: non-RGBA32, stride 64, 100 lines gives fit = 4159 /
// 64 = 64, so 36 lines are skipped, src moves 36 rows on, pos moves 2304 bytes and wraps, and
// xorMask stays 0.
LineStart skipLines(uint32_t base, uint32_t src, uint32_t rowStride, int32_t lines, uint32_t wordBytes,
                    uint32_t lineStride, bool rgba32) {
    const uint32_t size = rgba32 ? 2048 : 4096;
    LineStart start{base & (size - 8), 0, src, lines};
    if (lineStride != 0 && wordBytes <= lineStride) {
        const int32_t fit = int32_t((lineStride + size - 1) / lineStride);
        if (lines > fit) {
            const uint32_t skipped = uint32_t(lines - fit);
            start.src = src + skipped * rowStride;
            start.pos = (base + skipped * lineStride) & (size - 8);
            start.xorMask = (skipped & 1) != 0 ? 4 : 0;
            start.lines = fit;
        }
    }
    return start;
}

// The bounds of the frame being recorded: the interpreter's, or the defaults when no
// interpreter drives the state.
const DisplayListInterpreter::WorkloadBounds& frameBounds(const State& state) {
    static const DisplayListInterpreter::WorkloadBounds defaults;
    const DisplayListInterpreter* interpreter = state.getInterpreter();
    return interpreter != nullptr ? interpreter->workloadBounds : defaults;
}

// A load command's coordinates, kept in the tile descriptor it names.
void setLoadCoordinates(TileDescriptor& tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    tile.uls = uls;
    tile.ult = ult;
    tile.lrs = lrs;
    tile.lrt = lrt;
}

// A developer-mode warning about the load operation at `index` of the workload.
void addLoadWarning(Workload& workload, uint32_t index, std::string message) {
    WorkloadWarning warning;
    warning.message = std::move(message);
    warning.values[0] = index;
    workload.warnings.push_back(std::move(warning));
}

} // namespace

// The XOR with 3 reverses the byte order inside each 4-byte group, so rdram keeps 32-bit words
// byte-swapped relative to the addresses the console uses.
uint8_t RDP::sourceByte(uint32_t address) const {
    return state->rdram[(address & ReadableMask) ^ 3];
}

namespace {

// Writes one 64-bit source word at TMEM position p; returns the next position.
struct WordWriter {
    uint8_t* tmem;
    bool rgba32;

    template <typename Read> uint32_t write(uint32_t p, uint32_t xorMask, const Read& read) const {
        if (!rgba32) {
            for (uint32_t i = 0; i < 8; i++) {
                tmem[((p + i) ^ xorMask) & 0xFFF] = read(i);
            }
            return (p + 8) & 0xFFF;
        }
        // An RGBA32 word holds two 4-byte texels: the first two bytes of each go to the lower 2 KB
        // and the last two to the same offset in the upper 2 KB, so the position advances by 4.
        static constexpr uint32_t low[4] = {0, 1, 4, 5};
        static constexpr uint32_t high[4] = {2, 3, 6, 7};
        for (uint32_t i = 0; i < 4; i++) {
            tmem[((p + i) ^ xorMask) & 0x7FF] = read(low[i]);
            tmem[(((p + i) ^ xorMask) & 0x7FF) | 0x800] = read(high[i]);
        }
        return (p + 4) & 0x7FF;
    }
};

} // namespace

void RDP::loadTileOperation(const TileDescriptor& tile, const TextureImage& image, bool trackOnly) {
    // Coordinates carry two fraction bits; the shift keeps whole texels.
    const int32_t s0 = tile.uls >> 2;
    const int32_t t0 = tile.ult >> 2;
    const int32_t s1 = tile.lrs >> 2;
    const int32_t t1 = tile.lrt >> 2;
    const uint32_t bpr = rowBytes(image);
    const bool rgba32 = isRGBA32(tile);
    const uint32_t src = image.address + uint32_t((s0 << image.siz) >> 1) + bpr * uint32_t(t0);
    // 64-bit words per line: a word holds 16 texels at siz 0, 4 at siz 2 and 2 at siz 3; e.g. s0 =
    // 0, s1 = 31 at siz 2 gives (31 >> 2) + 1 = 8 words.
    const int32_t words = ((s1 - s0) >> (4 - (tile.siz & 3))) + 1;
    const int32_t lines = t1 - t0 + 1;
    const uint32_t lineStride = uint32_t(tile.line) * 8;
    // A load whose lower-right corner lies above or left of its upper-left one loads nothing.
    if (words <= 0 || lines <= 0) {
        return;
    }
    if (trackOnly) {
        // One past the last source byte: the start of the last row plus its words.
        const uint32_t end = src + bpr * uint32_t(t1 - t0) + uint32_t(words) * 8;
        checkFramebufferRead(src, end);
        const uint32_t mask = rgba32 ? 255 : 511;
        // TMEM words the load spans, lines - 1 strides plus one line of words; RGBA32 counts 4
        // bytes per word because each half takes half the texel.
        const uint32_t count = (lineStride * uint32_t(t1 - t0) + uint32_t(words) * (rgba32 ? 4 : 8)) >> 3;
        state->framebufferManager.eraseTMEMRange(tile.tmem, count, mask);
        // Texels per TMEM line, used to map the TMEM area back to a framebuffer region; RGBA32
        // gets one more bit because a word of each half holds twice the texels.
        const uint32_t lineWidth = uint32_t(tile.line) << (4 + (rgba32 ? 1 : 0) - (tile.siz & 3));
        trackFramebufferLoad(tile.tmem, count, mask, src, end, lineWidth, uint32_t(lines), rgba32, true);
        return;
    }
    const uint32_t wordBytes = uint32_t(words) * (rgba32 ? 4 : 8);
    // Lines that would be overwritten anyway are skipped before writing.
    LineStart start = skipLines(uint32_t(tile.tmem) * 8, src, bpr, lines, wordBytes, lineStride, rgba32);
    const WordWriter writer{tmem, rgba32};
    const uint32_t wrap = rgba32 ? 0x7FF : 0xFFF;
    uint32_t pos = start.pos;
    uint32_t xorMask = start.xorMask;
    uint32_t lineSrc = start.src;
    // Each line starts a stride after the previous one, reads the next source row, and flips the
    // swap of 32-bit halves on odd lines.
    for (int32_t line = 0; line < start.lines; line++) {
        uint32_t p = pos;
        for (int32_t j = 0; j < words; j++) {
            const uint32_t wordSrc = lineSrc + uint32_t(j) * 8;
            p = writer.write(p, xorMask, [&](uint32_t i) { return sourceByte(wordSrc + i); });
        }
        pos = (pos + lineStride) & wrap;
        lineSrc += bpr;
        xorMask ^= 4;
    }
}

void RDP::loadBlockOperation(const TileDescriptor& tile, const TextureImage& image, bool trackOnly) {
    const uint32_t uls = tile.uls;
    const uint32_t ult = tile.ult;
    const uint32_t bpr = rowBytes(image);
    const bool rgba32 = isRGBA32(tile);
    const uint32_t src = image.address + ((uls << image.siz) >> 1) + bpr * ult;
    // Block coordinates are whole texels, not shifted like those of loadTile; the block is one run
    // of words starting at row ult.
    const int32_t words = ((int32_t(tile.lrs) - int32_t(uls)) >> (4 - (tile.siz & 3))) + 1;
    if (words <= 0) {
        return;
    }
    if (trackOnly) {
        // A block reads one contiguous run, so no row stride enters the end or the TMEM count, and
        // the region is tracked without a line width or count.
        const uint32_t end = src + uint32_t(words) * 8;
        checkFramebufferRead(src, end);
        const uint32_t mask = rgba32 ? 255 : 511;
        const uint32_t count = (uint32_t(words) * (rgba32 ? 4 : 8)) >> 3;
        state->framebufferManager.eraseTMEMRange(tile.tmem, count, mask);
        trackFramebufferLoad(tile.tmem, count, mask, src, end, 0, 0, rgba32, true);
        return;
    }
    const uint32_t lineStride = uint32_t(tile.line) * 8;
    // The descriptor's lrt field carries dxt for a block load.
    const uint32_t dxt = tile.lrt;
    const WordWriter writer{tmem, rgba32};
    uint32_t pos = (uint32_t(tile.tmem) * 8) & (rgba32 ? 0x7F8 : 0xFF8);
    uint32_t xorMask = 0;
    uint32_t counter = 0;
    uint32_t wordSrc = src;
    for (int32_t j = 0; j < words; j++) {
        writer.write(pos, xorMask, [&](uint32_t i) { return sourceByte(wordSrc + i); });
        counter += dxt;
        // dxt is the step of t per word in 11 fraction bits, so each time the counter crosses 2048
        // a line has ended; e.g. dxt 256 crosses once every 8 words, jumping a stride and flipping
        // the swap.
        while (counter >= 2048) {
            counter -= 2048;
            pos += lineStride;
            xorMask ^= 4;
        }
        // The writer's returned position is not used; the step is repeated here after the line
        // jump so the jump applies before the next word.
        pos = rgba32 ? (pos + 4) & 0x7FF : (pos + 8) & 0xFFF;
        wordSrc += 8;
    }
}

void RDP::loadTLUTOperation(const TileDescriptor& tile, const TextureImage& image, bool trackOnly) {
    const int32_t s0 = tile.uls >> 2;
    const int32_t t0 = tile.ult >> 2;
    const uint32_t bpr = rowBytes(image);
    const bool rgba32 = isRGBA32(tile);
    const uint32_t src = image.address + uint32_t((s0 << image.siz) >> 1) + bpr * uint32_t(t0);
    // Palette entries per line, two source bytes each.
    const int32_t entries = (tile.lrs >> 2) - s0 + 1;
    const int32_t lines = (tile.lrt >> 2) - t0 + 1;
    const uint32_t lineStride = uint32_t(tile.line) * 32;
    // Negative counts (lower right above or left of upper left) load nothing.
    if (entries <= 0 || lines <= 0) {
        return;
    }
    if (trackOnly) {
        const uint32_t end = src + bpr * uint32_t(lines - 1) + uint32_t(entries) * 8;
        checkFramebufferRead(src, end);
        const uint32_t mask = rgba32 ? 255 : 511;
        // RGBA32 counts one TMEM word per entry; otherwise the count covers the line strides plus
        // 2 bytes per entry, rounded down to words.
        const uint32_t count =
            rgba32 ? uint32_t(entries) : (lineStride * uint32_t(lines - 1) + uint32_t(entries) * 2) >> 3;
        FramebufferManager& manager = state->framebufferManager;
        manager.eraseTMEMRange(tile.tmem, count, mask);
        // Palettes are tracked without tile copies.
        Framebuffer* fb = manager.findLatestOverlapping(src, end);
        if (fb != nullptr && state->context.emulatorConfig->copyWithGPU) {
            manager.insertTMEMRegions(fb->addressStart, tile.tmem, std::min(count, 512u), mask, rgba32,
                                      fb->overlaps(src, end), nullptr);
        }
        return;
    }
    const uint32_t entryBytes = uint32_t(entries) * (rgba32 ? 4 : 8);
    // Each entry takes 8 TMEM bytes, or 4 in each half for RGBA32, so that is the per-line width
    // given to the skip.
    LineStart start = skipLines(uint32_t(tile.tmem) * 8, src, bpr, lines, entryBytes, lineStride, rgba32);
    const uint32_t wrap = rgba32 ? 0x7FF : 0xFFF;
    uint32_t pos = start.pos;
    uint32_t xorMask = start.xorMask;
    uint32_t lineSrc = start.src;
    for (int32_t line = 0; line < start.lines; line++) {
        uint32_t p = pos;
        uint32_t entrySrc = lineSrc;
        for (int32_t e = 0; e < entries; e++) {
            const uint8_t e0 = sourceByte(entrySrc);
            const uint8_t e1 = sourceByte(entrySrc + 1);
            if (!rgba32) {
                for (uint32_t i = 0; i < 4; i++) {
                    // Each 16-bit entry is repeated four times across its 8-byte TMEM word.
                    tmem[((p + 2 * i) ^ xorMask) & 0xFFF] = e0;
                    tmem[((p + 2 * i + 1) ^ xorMask) & 0xFFF] = e1;
                }
                p = (p + 8) & 0xFFF;
            } else {
                // In RGBA32 mode the entry is written twice into each half, so both halves hold
                // the same 4 bytes.
                const uint8_t bytes[4] = {e0, e1, e0, e1};
                for (uint32_t i = 0; i < 4; i++) {
                    tmem[((p + i) ^ xorMask) & 0x7FF] = bytes[i];
                    tmem[(((p + i) ^ xorMask) & 0x7FF) | 0x800] = bytes[i];
                }
                p = (p + 4) & 0x7FF;
            }
            entrySrc += 2;
        }
        pos = (pos + lineStride) & wrap;
        lineSrc += bpr;
        xorMask ^= 4;
    }
}

void RDP::checkFramebufferRead(uint32_t start, uint32_t end) {
    Workload& workload = state->currentWorkload();
    // Without a framebuffer pair there are no drawn rows to compare against.
    if (workload.pairCount == 0) {
        return;
    }
    FramebufferPair& pair = workload.currentFramebufferPair();
    uint8_t colorSet = 0;
    uint8_t depthSet = 0;
    if (!pair.drawColorRect.isEmpty()) {
        const uint32_t top = uint32_t(pair.drawColorRect.top(0));
        const uint32_t bottom = uint32_t(pair.drawColorRect.bottom(1));
        // Row bytes of the colour image; the drawn rows span top to bottom of the draw rectangle.
        const uint32_t row = (uint32_t(pair.colorImageWidth) << pair.colorImageSiz) >> 1;
        const uint32_t from = pair.colorImageAddress + row * top;
        const uint32_t to = from + row * (bottom - top);
        if (end > from && start < to) {
            colorImageChanged = 1;
            colorSet = 1;
        } else if (pair.depthWrite != 0 && !pair.drawDepthRect.isEmpty()) {
            const uint32_t depthTop = uint32_t(pair.drawDepthRect.top(0));
            const uint32_t depthBottom = uint32_t(pair.drawDepthRect.bottom(1));
            // Depth rows are taken as 2 bytes per pixel at the colour image's width.
            const uint32_t depthRow = uint32_t(pair.colorImageWidth) * 2;
            const uint32_t depthFrom = pair.depthImageAddress + depthRow * depthTop;
            const uint32_t depthTo = depthFrom + depthRow * (depthBottom - depthTop);
            if (end > depthFrom && start < depthTo) {
                depthImageChanged = 1;
                depthSet = 1;
            }
        }
    }
    if (colorSet != 0 || depthSet != 0) {
        state->finishDrawCall();
        // colorImageChanged may be set by an earlier read too; the pair is ended with 1 when it is
        // set and 2 otherwise, after the pending draw call is finished.
        state->endFramebufferPair(2u - colorImageChanged);
    }
}

void RDP::trackFramebufferLoad(uint32_t tmemWord, uint32_t count, uint32_t mask, uint32_t start, uint32_t end,
                               uint32_t lineWidth, uint32_t lineCount, bool rgba32, bool makeTileCopy) {
    FramebufferManager& manager = state->framebufferManager;
    Framebuffer* fb = manager.findLatestOverlapping(start, end);
    if (fb == nullptr || !state->context.emulatorConfig->copyWithGPU) {
        return;
    }
    TileCopyKey key;
    // A tile copy needs both a request for one and a region that computeTileRegion can map;
    // otherwise the TMEM words are only tagged with the framebuffer.
    const bool keyValid = makeTileCopy && manager.computeTileRegion(*fb, start, end, lineWidth, lineCount, key);
    const bool overlap = fb->overlaps(start, end);
    if (!keyValid) {
        // At most 512 TMEM words are tagged, the whole of TMEM in 64-bit words.
        manager.insertTMEMRegions(fb->addressStart, tmemWord, std::min(count, 512u), mask, rgba32, overlap, nullptr);
        return;
    }
    // The regions just inserted are collected here so they can be tagged with the copy below.
    regionScratch.clear();
    manager.insertTMEMRegions(fb->addressStart, tmemWord, std::min(count, 512u), mask, rgba32, overlap, &regionScratch);
    // Cached copies are dropped when the manager's generation moves on or the framebuffer was
    // written since they were made.
    if (fb->tileCopyCacheGeneration != manager.currentGeneration() ||
        fb->tileCopyCacheTimestamp != fb->writeTimestamp) {
        fb->tileCopyCache.clear();
        fb->tileCopyCacheGeneration = manager.currentGeneration();
        fb->tileCopyCacheTimestamp = fb->writeTimestamp;
    }
    const uint64_t hash = key.hash();
    uint64_t id;
    // Identical regions within one cache lifetime share a tile copy, found by the hash of their
    // key.
    auto cached = fb->tileCopyCache.find(hash);
    if (cached != fb->tileCopyCache.end()) {
        id = cached->second;
    } else {
        // A new copy is sized from the key's rectangle, and its copy operation is queued for the
        // GPU.
        id = manager.allocateTileCopy(key.right - key.left, key.bottom - key.top);
        state->framebufferOperations.push_back(FramebufferManager::makeTileCopyOperation(id, key));
        fb->tileCopyCache[hash] = id;
    }
    for (TMEMRegion* region : regionScratch) {
        region->key = key;
        region->id = id;
    }
}

void RDP::checkLoadSiz(const char* command, uint8_t tile) {
    if (!state->developerMode || tiles[tile].siz == textureImage.siz) {
        return;
    }
    Workload& workload = state->currentWorkload();
    // The index the load about to be recorded will get, since recordLoad appends after this check.
    const uint32_t index = uint32_t(workload.drawData.loadOperations.size());
    addLoadWarning(workload, index,
                   formatString("Load Operation #%u: RDP::%s called with texture image siz %u and tile descriptor "
                                "#%u with siz %u. Pixel size mismatch might not work correctly.",
                                index, command, uint32_t(textureImage.siz), uint32_t(tile), uint32_t(tiles[tile].siz)));
}

void RDP::recordLoad(uint32_t type, uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    LoadOperation operation;
    operation.type = type;
    operation.tile = tiles[tile];
    operation.textureImage = textureImage;
    operation.tileIndex = tile;
    operation.uls = uls;
    operation.ult = ult;
    operation.lrs = lrs;
    operation.lrt = lrt;
    LoadOperationRecord record;
    // The operation is copied byte for byte into the record type the draw data stores, sized by
    // the record.
    std::memcpy(&record, &operation, sizeof(record));
    state->currentWorkload().drawData.loadOperations.push_back(record);
    mark(uint32_t(DrawAttribute::Texture));
}

void RDP::loadTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    tile &= 7;
    TileDescriptor& t = tiles[tile];
    // The coordinates are kept even when the load is rejected below.
    setLoadCoordinates(t, uls, ult, lrs, lrt);
    if (lrs < uls) {
        return;
    }
    // What the load will write into TMEM when it is replayed counts against the frame: a
    // line may be far wider than TMEM and rewrite it many times. Past the frame's bound the
    // load is dropped (the walk ends soon after).
    const int32_t words = ((int32_t(lrs >> 2) - int32_t(uls >> 2)) >> (4 - (t.siz & 3))) + 1;
    const int32_t lines = int32_t(lrt >> 2) - int32_t(ult >> 2) + 1;
    if (words > 0 && lines > 0) {
        const bool rgba32 = isRGBA32(t);
        const uint32_t wordBytes = uint32_t(words) * (rgba32 ? 4 : 8);
        // Only the line count matters here, so source and row stride are 0; the charge is lines
        // kept after skipping times the bytes per line.
        const LineStart start =
            skipLines(uint32_t(t.tmem) * 8, 0, 0, lines, wordBytes, uint32_t(t.line) * 8, rgba32);
        Workload& workload = state->currentWorkload();
        // The bytes are charged before the check, so a rejected load also counts.
        workload.tmemLoadBytes += uint64_t(start.lines) * wordBytes;
        if (workload.tmemLoadBytes > frameBounds(*state).tmemLoadBytes) {
            return;
        }
    }
    checkLoadSiz("loadTile", tile);
    loadTileOperation(t, textureImage, true);
    recordLoad(LoadOperation::Tile, tile, uls, ult, lrs, lrt);
}

void RDP::loadBlock(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t dxt) {
    tile &= 7;
    TileDescriptor& t = tiles[tile];
    setLoadCoordinates(t, uls, ult, lrs, dxt);
    // lrs of 2048 or more is rejected along with a reversed range.
    if (lrs < uls || lrs >= 2048) {
        return;
    }
    checkLoadSiz("loadBlock", tile);
    loadBlockOperation(t, textureImage, true);
    recordLoad(LoadOperation::Block, tile, uls, ult, lrs, dxt);
}

void RDP::loadTLUT(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    tile &= 7;
    TileDescriptor& t = tiles[tile];
    setLoadCoordinates(t, uls, ult, lrs, lrt);
    // Both warnings can be added for one load, each under the same load index.
    if (state->developerMode) {
        Workload& workload = state->currentWorkload();
        const uint32_t index = uint32_t(workload.drawData.loadOperations.size());
        if (textureImage.siz != 2) {
            addLoadWarning(workload, index,
                           formatString("Load Operation #%u: RDP::loadTLUT called with incorrect texture image siz "
                                        "%u. Loading TLUTs that don't use 16-bit formats might not work correctly.",
                                        index, uint32_t(textureImage.siz)));
        }
        if (t.siz != 0) {
            addLoadWarning(workload, index,
                           formatString("Load Operation #%u: RDP::loadTLUT called with incorrect tile descriptor "
                                        "#%u with siz %u. Loading TLUTs that don't use 4-bit formats as their tile "
                                        "size might not work correctly.",
                                        index, uint32_t(tile), uint32_t(t.siz)));
        }
    }
    loadTLUTOperation(t, textureImage, true);
    recordLoad(LoadOperation::TLUT, tile, uls, ult, lrs, lrt);
}

void RDP::replayLoad(const LoadOperation& operation) {
    switch (operation.type) {
    case LoadOperation::Tile: loadTileOperation(operation.tile, operation.textureImage, false); break;
    case LoadOperation::Block: loadBlockOperation(operation.tile, operation.textureImage, false); break;
    case LoadOperation::TLUT: loadTLUTOperation(operation.tile, operation.textureImage, false); break;
    default: return;
    }
    // Unknown types return before this, so only loads that ran are remembered, keyed by the
    // starting TMEM word.
    tmemLoads[operation.tile.tmem & 511] = operation;
}

bool RDP::canLoadFromFramebuffer(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    const EmulatorConfiguration* config = state->context.emulatorConfig;
    if (lrs < uls || config == nullptr || !config->copyWithGPU) {
        return false;
    }
    const TileDescriptor& t = tiles[tile & 7];
    const int32_t s0 = uls >> 2, t0 = ult >> 2, s1 = lrs >> 2, t1 = lrt >> 2;
    const uint32_t bpr = rowBytes(textureImage);
    const bool rgba32 = isRGBA32(t);
    const uint32_t src = textureImage.address + uint32_t((s0 << textureImage.siz) >> 1) + bpr * uint32_t(t0);
    const int32_t words = ((s1 - s0) >> (4 - (t.siz & 3))) + 1;
    const int32_t lines = t1 - t0 + 1;
    // A region whose bottom lies above its top covers no rows.
    if (words <= 0 || lines <= 0) {
        return false;
    }
    const uint32_t end = src + bpr * uint32_t(t1 - t0) + uint32_t(words) * 8;
    // This check can end the current framebuffer pair even though nothing is loaded.
    checkFramebufferRead(src, end);
    FramebufferManager& manager = state->framebufferManager;
    const Framebuffer* fb = manager.findLatestOverlapping(src, end);
    if (fb == nullptr) {
        return false;
    }
    const uint32_t lineWidth = uint32_t(t.line) << (4 + (rgba32 ? 1 : 0) - (t.siz & 3));
    TileCopyKey key;
    // Only whether a region maps matters; the key is discarded.
    return manager.computeTileRegion(*fb, src, end, lineWidth, uint32_t(lines), key);
}

bool RDP::hashRDRAMTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt, uint8_t k1, uint8_t k2,
                        uint16_t k3, uint16_t k4, uint64_t& hash) {
    if (lrs < uls) {
        return false;
    }
    const TileDescriptor& t = tiles[tile & 7];
    const int32_t s0 = uls >> 2, t0 = ult >> 2, s1 = lrs >> 2, t1 = lrt >> 2;
    const uint32_t bpr = rowBytes(textureImage);
    const uint64_t src = uint64_t(textureImage.address) + uint32_t((s0 << textureImage.siz) >> 1) + uint64_t(bpr) * t0;
    // Bytes from the first word of the first row to the end of the last word of the last row; e.g.
    // siz 2, s 0 to 31, t 0 to 15, bpr 640: 7 * 8 + 640 * 15 + 8 = 9664.
    const int64_t length = int64_t(((s1 - s0) >> (4 - (t.siz & 3))) * 8) + int64_t(bpr) * (t1 - t0) + 8;
    // The image can only come from the console's memory (from anywhere in the memory image
    // with extended addressing): only the part of the region inside it is hashed, however
    // large the image the command names. The bytes count against the frame's bound; past
    // it nothing more is hashed and no replacement is looked up (the walk ends soon after).
    const uint64_t memoryEnd =
        state->extendedAddressing ? RSP::ImageSize : std::min<uint64_t>(state->rdramSize, RSP::ImageSize);
    const uint64_t readable = src < memoryEnd ? memoryEnd - src : 0;
    // A negative length hashes nothing, and a start past the end of memory leaves nothing
    // readable.
    const uint64_t hashed = std::min<uint64_t>(uint64_t(std::max<int64_t>(length, 0)), readable);
    Workload& workload = state->currentWorkload();
    workload.hashedImageBytes += hashed;
    // Past the bound the function returns false and leaves hash unchanged.
    if (workload.hashedImageBytes > frameBounds(*state).hashedImageBytes) {
        return false;
    }
    XXH3_state_t* stream = XXH3_createState();
    XXH3_64bits_reset(stream);
    if (hashed > 0) {
        XXH3_64bits_update(stream, state->rdram + src, size_t(hashed));
    }
    // The four key values are mixed in after the image bytes, low byte first for the 16-bit ones.
    const uint8_t keys[6] = {k1, k2, uint8_t(k3 & 0xFF), uint8_t(k3 >> 8), uint8_t(k4 & 0xFF), uint8_t(k4 >> 8)};
    XXH3_64bits_update(stream, keys, sizeof(keys));
    hash = XXH3_64bits_digest(stream);
    XXH3_freeState(stream);
    TextureServices* textures = state->context.textureCache;
    // Without a texture cache there can be no replacement, whatever the hash.
    return textures != nullptr && textures->hasReplacement(hash);
}

} // namespace Kova
