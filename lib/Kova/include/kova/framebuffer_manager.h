#pragma once
// The table of the game's framebuffers in RDRAM, keyed by start address: their sizes as
// drawn within a frame, overlap marks, write order, and hashes of their RDRAM bytes that
// tell when the game changed them. Each framebuffer carries the GPU buffers that move its
// bytes between RDRAM and its render targets: uploads decoded into scratch textures (and
// compared with the previous upload), and readbacks encoded back into N64 words.
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nerith/rhi.h>

#include <kova/descriptor_sets.h>
#include <kova/rdp_units.h>
#include <kova/scratch_texture.h>
#include <kova/workload.h>

namespace Kova {

class RenderTarget;
class RenderTargetManager;
class RenderWorker;
class ShaderLibrary;
class TextureServices;

// Bytes of a row of `width` pixels of N64 pixel size `siz` (0 4-bit, 1 8-bit, 2 16-bit,
// 3 32-bit).
uint32_t bytesForWidth(uint8_t siz, uint32_t width);

// The part of the memory image that can be read and written: 512 MiB from physical 0.
constexpr uint32_t ReadableRDRAMBytes = 0x20000000u;

// Bytes of [address, address + size) that lie below `limit`.
inline uint32_t clampToImage(uint32_t address, uint32_t size, uint32_t limit) {
    if (address >= limit) {
        return 0;
    }
    return size < limit - address ? size : limit - address;
}

// Copies `size` bytes between host RDRAM words and N64 byte order (the same swap both ways):
// every whole 32-bit word is byte-swapped; bytes past the last whole word are copied as
// they are (their word may lie partly outside what may be read).
void copySwapped(uint8_t* destination, const uint8_t* source, uint32_t size);

// One GPU buffer of framebuffer bytes in N64 order with its host upload buffer, the three
// views the decode, compare and encode passes read it through, and its decode set.
struct FramebufferUploadEntry {
    std::unique_ptr<nerith::RenderBuffer> gpuBuffer;
    std::unique_ptr<nerith::RenderBuffer> uploadBuffer;
    std::unique_ptr<nerith::RenderBufferFormattedView> newInputView;
    std::unique_ptr<nerith::RenderBufferFormattedView> previousInputView;
    std::unique_ptr<nerith::RenderBufferFormattedView> readbackView;
    std::unique_ptr<FbChangesInputDescriptorSet> descriptorSet;
    uint32_t capacity = 0;
    uint8_t newInputSiz = 0xFF;
    uint8_t previousInputSiz = 0xFF;
    uint8_t readbackSiz = 0xFF;

    // Re-creates the GPU buffer with `size` bytes, dropping what was made from the old one.
    void recreate(nerith::RenderDevice* device, uint32_t size);
};

struct FramebufferReadbackEntry {
    std::unique_ptr<FbWriteOutputDescriptorSet> descriptorSet;
    std::unique_ptr<nerith::RenderBuffer> buffer;
    uint64_t capacity = 0;
};

// The element format of a view of framebuffer bytes of pixel size siz.
nerith::RenderFormat framebufferViewFormat(uint8_t siz);

class FramebufferUploader {
public:
    FramebufferUploader() = default;
    FramebufferUploader(FramebufferUploader&&) = default;
    FramebufferUploader& operator=(FramebufferUploader&&) = default;

    // Keeps the latest upload of the frame as the comparison base of the next one.
    void resetFrame();
    // Decodes the bytes (N64 order) into the scratch pair. Compares with the previous
    // upload of the frame unless noCompare or this is the frame's first upload: then the
    // count of differing pixels is read back (the worker's command list is executed and
    // begun again inside); otherwise width * height.
    uint32_t upload(RenderWorker* worker, ScratchTexture* scratch, uint32_t width, uint32_t height, uint8_t siz,
                    uint8_t fmt, const uint8_t* bytes, bool noCompare, const ShaderLibrary* library);
    // Encodes rows [firstRow, endRow) of the target into the latest upload buffer and copies
    // them into the next readback buffer.
    void encodeReadback(RenderWorker* worker, RenderTarget* target, uint32_t width, uint32_t firstRow, uint32_t endRow,
                        uint8_t siz, uint8_t fmt, uint32_t ditherPattern, uint32_t ditherSeed,
                        const ShaderLibrary* library);
    // After the GPU finished: the rows of the next readback, in N64 byte order.
    // False (nothing copied) when no encoded readback is left.
    bool copyReadback(uint32_t firstRow, uint32_t endRow, uint32_t width, uint8_t siz, uint8_t* destination);

    std::unique_ptr<nerith::RenderBuffer> counterBuffer;
    std::unique_ptr<nerith::RenderBuffer> counterReadbackBuffer;
    std::unique_ptr<FbChangesClearDescriptorSet> counterDescriptorSet;
    std::vector<FramebufferUploadEntry> uploadEntries;
    std::vector<FramebufferReadbackEntry> readbackEntries;
    uint32_t uploadEntriesUsed = 0;
    uint32_t readbackEntriesUsed = 0;
    uint32_t readbackEntriesConsumed = 0;
};

struct Framebuffer {
    uint32_t addressStart = 0;
    uint32_t addressEnd = 0;
    uint8_t siz = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t maxHeight = 0;
    uint32_t rowsUploaded = 0;
    FramebufferUploader uploader;
    // The last RDRAM contents uploaded, in N64 byte order.
    std::vector<uint8_t> RAMBytes;
    QuarterPixelRect modifiedRegion = QuarterPixelRect::resetState();
    uint8_t fmt = 0;
    int32_t lastUse = 0;
    uint64_t writeTimestamp = 0;
    int32_t changedBytes = 0;
    uint32_t hashedBytes = 0;
    uint64_t RAMHash = 0;
    uint32_t ditherCounts[4] = {};
    // Tile-copy key hash -> tile-copy id, for one manager generation and write timestamp.
    std::unordered_map<uint64_t, uint64_t> tileCopyCache;
    uint64_t tileCopyCacheGeneration = 0;
    uint64_t tileCopyCacheTimestamp = 0;
    uint8_t widthChanged = 0;
    uint8_t sizChanged = 0;
    uint8_t overlapped = 0;
    uint8_t usedAsDepth = 0;
    uint8_t presented = 0;
    // Bytes of its RDRAM range that lay past the readable image when it was last read or
    // written (they were left out).
    uint32_t bytesPastImage = 0;

    uint32_t bytesForWidth(uint32_t pixels) const { return Kova::bytesForWidth(siz, pixels); }
    bool overlaps(uint32_t start, uint32_t end) const { return start < addressEnd && addressStart < end; }
    bool lastUseDiffers(int32_t use) const { return lastUse != 0 && lastUse != use; }
    // The dither mode (0 to 3) most draws used; the first on ties.
    uint32_t dominantDither() const;
    void clearModified();
    void clearChangeFlags();
    void addDitherCounts(const uint32_t counts[4]);

    // Uploads `height` rows from host RDRAM at source, of which sourceBytes can be read (the
    // rest counts as zero); returns the changed pixel count in compare mode, else
    // width * height.
    uint32_t uploadRAM(RenderWorker* worker, ScratchTexture* scratch, const uint8_t* source, uint32_t sourceBytes,
                       bool compare, const ShaderLibrary* library);
    // Uploads `rows` rows into a scratch pair of the pool (depth pair for kind 2); null when
    // nothing was uploaded.
    ScratchTexture* uploadRAMRows(RenderWorker* worker, ScratchTexturePool& pool, uint32_t kind, uint8_t fmt,
                                  const uint8_t* source, uint32_t sourceBytes, uint32_t rows,
                                  const ShaderLibrary* library);
    // The rows from the snapshot's bytes of this framebuffer at firstRow for the pair; null
    // when the snapshot holds none.
    ScratchTexture* uploadFromSnapshot(RenderWorker* worker, const RDRAMSnapshot& snapshot, ScratchTexturePool& pool,
                                       uint32_t kind, uint8_t fmt, uint32_t pairIndex, uint32_t firstRow, uint32_t rows,
                                       const ShaderLibrary* library);
    void readback(RenderWorker* worker, RenderTarget* target, uint32_t width, uint32_t firstRow, uint32_t endRow,
                  uint8_t fmt, uint32_t readbackIndex, const ShaderLibrary* library);
    // Writes the next readback's rows into host RDRAM at destination (this framebuffer's
    // start), of which destinationBytes may be written.
    void copyReadbackToRAM(uint8_t* destination, uint32_t destinationBytes, uint32_t width, uint32_t firstRow,
                           uint32_t endRow);
};

// TMEM words (8 bytes each, half-open [start, end); the upper half starts at word 256) that
// hold data a load took from a framebuffer.
struct TMEMRegion {
    uint32_t start = 0;
    uint32_t end = 0;
    TileCopyKey key;
    uint64_t id = 0;
    // The load read rows of the framebuffer drawn in the current frame.
    uint8_t fromDrawnRows = 0;
    uint32_t carried[2] = {};
};

// A texture holding a rectangle of a framebuffer's render target (or a reinterpretation of
// another copy), sampled in place of the TMEM bytes loaded from that framebuffer.
struct TileCopy {
    uint64_t id = 0;
    std::unique_ptr<nerith::RenderTexture> texture;
    uint32_t allocatedWidth = 0;
    uint32_t allocatedHeight = 0;
    uint32_t address = 0;
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t generation = 0;
    // Whether the tile's upper-left corner is scaled with its texture coordinates, in s and t.
    uint8_t ulScaleS = 1;
    uint8_t ulScaleT = 1;
    uint32_t texelShift[2] = {};
    uint32_t texelMask[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    uint32_t ditherOffset[2] = {};
    uint32_t ditherPattern = 0;
    float sampleScale = 1.0f;
    uint8_t refillColor = 0;
    uint8_t refillDepth = 0;
    uint8_t newTexture = 0;
    uint8_t invalid = 0;
    std::unique_ptr<nerith::RenderFramebuffer> framebuffer;
};

struct TileCopyMatch {
    uint64_t id = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t lineWidth = 0;
    uint8_t siz = 0;
    uint8_t fmt = 0;
    uint8_t needsReinterpretation = 0;
    uint8_t readsDrawnRows = 0;
};

class FramebufferManager {
public:
    FramebufferManager();
    ~FramebufferManager();
    FramebufferManager(const FramebufferManager&) = delete;
    FramebufferManager& operator=(const FramebufferManager&) = delete;

    // Finds or creates the record and updates it; within a frame a framebuffer only grows
    // in height while its width and siz stay.
    Framebuffer& get(uint32_t address, uint8_t siz, uint32_t width, uint32_t height);
    Framebuffer* find(uint32_t address);
    // Of the records overlapping [start, end), the one written last.
    Framebuffer* findLatestOverlapping(uint32_t start, uint32_t end);
    void markOverlapping(const Framebuffer& record, uint32_t start, uint32_t end);
    void discardFramebuffers(const std::vector<uint32_t>& addresses);
    void resetFrameCounters();
    uint64_t nextWriteTimestamp() { return ++writeCounter; }
    uint64_t currentGeneration() const { return generation; }
    void resetForWorkload();
    void resetReinterpretSets() { reinterpretSetsUsed = 0; }

    // RDRAM change detection; rdram is the host pointer of the memory image. Ranges are cut
    // at `rdramLimit`.
    void snapshotRAM(RDRAMSnapshot& snapshot, const uint8_t* rdram, uint32_t pairIndex);
    void collectChangedRAM(const uint8_t* rdram, std::vector<Framebuffer*>& changed, bool store);
    void storeRAMHashes(const uint8_t* rdram);
    // XXH3-64 of the record's hashed bytes that lie inside the image.
    uint64_t hashRAM(Framebuffer& record, const uint8_t* rdram);
    // Uploads each record from RDRAM comparing with its last upload; a record whose changed
    // bytes reach a quarter of its hashed bytes goes to the discard list (when enabled), the
    // others get an operation that writes the changes into their render target.
    void uploadChangedRAM(RenderWorker* worker, Framebuffer* const* records, uint32_t count, ScratchTexturePool& pool,
                          const uint8_t* rdram, bool discardEnabled, std::vector<FramebufferOperation>& operations,
                          std::vector<uint32_t>& discards, const ShaderLibrary* library);

    // TMEM regions.
    void insertTMEMRegions(uint32_t framebufferAddress, uint32_t tmemWord, uint32_t count, uint32_t mask,
                           bool bothHalves, bool fromDrawnRows, std::vector<TMEMRegion*>* inserted);
    void eraseTMEMRange(uint32_t tmemWord, uint32_t count, uint32_t mask);
    void clearTMEMRegionFlags();
    // The rectangle of the framebuffer that a load of [start, end) covers; false when it is
    // not a rectangle of whole pixels inside the framebuffer.
    bool computeTileRegion(const Framebuffer& framebuffer, uint32_t start, uint32_t end, uint32_t lineWidth,
                           uint32_t rows, TileCopyKey& key) const;
    TileCopyMatch findTileCopyForTile(uint32_t tmemStart, uint32_t tmemEnd, uint32_t lineWidth, uint8_t siz,
                                      uint8_t fmt, bool paletteInUse, uint32_t paletteIndex) const;

    // Tile copies.
    uint64_t allocateTileCopy(uint32_t width, uint32_t height);
    static FramebufferOperation makeTileCopyOperation(uint64_t id, const TileCopyKey& key);
    static FramebufferOperation makeReinterpretOperation(const ReinterpretParams& params);
    void clearTileCopies();

    // Framebuffer operations. `snapshot` may be null when no operation refills a target;
    // `resizedTargets` may be null when the list holds no tile copies.
    void prepareOperations(RenderWorker* worker, const std::vector<FramebufferOperation>& operations,
                           const float scale[2], RenderTargetManager& targets,
                           std::unordered_set<RenderTarget*>* resizedTargets = nullptr);
    void prepareTileCopy(RenderWorker* worker, const FramebufferOperation& operation, const float scale[2],
                         RenderTargetManager& targets, std::unordered_set<RenderTarget*>* resizedTargets);
    void prepareReinterpretation(RenderWorker* worker, const FramebufferOperation& operation, bool usesHDR);
    void recordOperations(RenderWorker* worker, ScratchTexturePool& pool, const RDRAMSnapshot* snapshot,
                          const ShaderLibrary* library, TextureServices* textureCache,
                          const std::vector<FramebufferOperation>& operations, RenderTargetManager& targets,
                          const float scale[2], uint32_t pairIndex, uint64_t frameNumber);
    void prepareAndRecordOperations(RenderWorker* worker, ScratchTexturePool& pool, const RDRAMSnapshot* snapshot,
                                    const ShaderLibrary* library, TextureServices* textureCache,
                                    const std::vector<FramebufferOperation>& operations, RenderTargetManager& targets,
                                    const float scale[2], uint32_t pairIndex, uint64_t frameNumber);
    // Type 1: draws the changed pixels of the operation's scratch pair into the render target
    // the framebuffer was last drawn as.
    void recordChangeWrite(RenderWorker* worker, ScratchTexturePool& pool, const ShaderLibrary* library,
                           const FramebufferOperation& operation, RenderTargetManager& targets);
    // The palette a reinterpretation binds: the cache's texture of the hash, else dummyTLUT.
    nerith::RenderTexture* paletteTexture(RenderWorker* worker, TextureServices* textureCache, uint64_t tlutHash,
                                          uint64_t frameNumber);

    std::unordered_map<uint32_t, Framebuffer> framebuffers;
    std::unordered_map<uint64_t, TileCopy> tileCopies;
    // Hash of a reinterpretation request -> id of the tile copy holding its result.
    std::unordered_map<uint64_t, uint64_t> reinterpretCache;
    // Substitute palette of reinterpretations without one: 4 texels of R8_UINT.
    std::unique_ptr<nerith::RenderTexture> dummyTLUT;
    std::vector<std::unique_ptr<FbReinterpretDescriptorSet>> reinterpretSets;
    uint32_t reinterpretSetsUsed = 0;
    // New regions go to the front.
    std::list<TMEMRegion> TMEMRegions;
    // Decode targets of RDRAM uploads.
    ScratchTexturePool scratchTextures;
    uint64_t generation = 0;
    uint64_t writeCounter = 0;
    // Bytes of the memory image that framebuffers may be read from and written to.
    uint32_t rdramLimit = ReadableRDRAMBytes;
};

} // namespace Kova
