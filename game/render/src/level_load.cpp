// Level loading: a game state's level header, room records and five shared parts from the
// cartridge, the regions of group 0 with their computed arrays and compiled lists, the
// connections sorted and given their planes; region groups loaded and unloaded on demand.
#include <game/render/functions.h>
#include <game/render/level.h>
#include <game/render/scene.h>
#include <game/world/functions.h>

#include <cstdio>

using namespace game;
using namespace game::render;
using namespace mips_reg;

namespace {

// Neighbours of the boot area, called through the function table.
constexpr uint32_t kAllocate = 0x80004388;
constexpr uint32_t kFree = 0x8000440C;
constexpr uint32_t kRomRead = 0x80002264;
constexpr uint32_t kLoadBlock = 0x80013BFC;
constexpr uint32_t kWaitForFrames = 0x80001A0C;

// Tag passed as the third argument of every allocation and block load in this file, so the level's
// blocks are all requested under one tag value.
constexpr uint32_t kLevelTag = 200;
// Upper limit on the header's region count; func_80017D48 stops the game before allocating
// anything when it is exceeded.
constexpr uint32_t kMaxRegions = 80;
// Upper limit on one room's polygon count, checked by func_80017B50 before its block is read.
constexpr uint32_t kMaxPolygons = 16200;

// ROM position of a state's level: the level area base plus that state's 4-byte entry in the level
// table. Every offset in the header and the room records is relative to this position.
uint32_t level_position(uint8_t* rdram, uint32_t state) {
    return MEM_WU(kLevelArea) + MEM_WU(kLevelTable + 4 * state);
}

uint32_t region_record(uint8_t* rdram, uint32_t r) {
    return MEM_WU(world::kRegions) + world::kRegionSize * r;
}

uint32_t room_record(uint8_t* rdram, uint32_t r) {
    return MEM_WU(kRooms) + kRoomSize * r;
}

// Arguments that are not given are passed as zero, so the callee never sees a stale a1 or a2.
void call_args(uint8_t* rdram, MipsContext* ctx, uint32_t addr, uint32_t a, uint32_t b = 0, uint32_t c = 0) {
    set_reg32(ctx, a0, a);
    set_reg32(ctx, a1, b);
    set_reg32(ctx, a2, c);
    call_function(rdram, ctx, addr);
}

// `handle` is the address of a word that holds the new block's address once the call returns;
// func_80017D48 reads the region and room handles right after this call.
void allocate(uint8_t* rdram, MipsContext* ctx, uint32_t handle, uint32_t size) {
    call_args(rdram, ctx, kAllocate, handle, size, kLevelTag);
}

// The current region is cleared to -1 before r is passed to func_80013E90, so that call starts
// from no current region even when r was already current.
void make_current_afresh(uint8_t* rdram, MipsContext* ctx, uint32_t r) {
    MEM_W(world::kCurrentRegion) = -1;
    set_reg32(ctx, a0, r);
    func_80013E90(rdram, ctx);
}

// One shared part: its block from the ROM into `handle`; v0 = the block.
uint32_t load_part(uint8_t* rdram, MipsContext* ctx, uint32_t state, uint32_t header_offset, uint32_t handle) {
    // The part's ROM address is the level position plus the part offset taken from the header that
    // func_80017D48 read.
    const uint32_t rom = level_position(rdram, state) + MEM_WU(kLevelHeader + header_offset);
    call_args(rdram, ctx, kLoadBlock, rom, handle, kLevelTag);
    const uint32_t block = MEM_WU(handle);
    set_reg32(ctx, v0, block);
    return block;
}

// Signed division of a part's byte size by its record size, with any remainder dropped; for
// example 100 bytes of 24-byte records gives 4.
uint32_t records(uint8_t* rdram, uint32_t size_offset, int32_t record_size) {
    return div_s32(MEM_W(kLevelHeader + size_offset), record_size).quotient;
}

// Zero counts as positive here, and since -0.0f >= 0.0f holds, negative zero does too.
float sign_of(float value) {
    return value >= 0.0f ? 1.0f : -1.0f;
}

} // namespace

// ---- Shared parts --------------------------------------------------------------------------

extern "C" void func_80017868(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t block = load_part(rdram, ctx, reg32(ctx, a0), level_header::kTexturesOffset, kTexturesHandle);
    MEM_WU(kTextureRecords) = block;
    // Texture records start at the block itself; the image data starts at the header's image data
    // offset within the same block.
    MEM_WU(kTextureData) = block + MEM_WU(kLevelHeader + level_header::kImageDataOffset);
}

extern "C" void func_800178BC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t block = load_part(rdram, ctx, reg32(ctx, a0), level_header::kConnectionsOffset, kConnectionsHandle);
    MEM_WU(kConnections) = block;
    MEM_WU(kConnectionCount) = records(rdram, level_header::kConnectionsSize, kConnectionSize);
}

extern "C" void func_80017910(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t block = load_part(rdram, ctx, reg32(ctx, a0), level_header::kTreeOffset, kTreeHandle);
    MEM_WU(world::kPartitionTree) = block;
    MEM_WU(kTreeCount) = records(rdram, level_header::kTreeSize, world::kNodeSize);
}

extern "C" void func_80017964(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t block = load_part(rdram, ctx, reg32(ctx, a0), level_header::kItemTypesOffset, kItemTypesHandle);
    MEM_WU(kItemTypes) = block;
    MEM_WU(kItemTypeCount) = records(rdram, level_header::kItemTypesSize, kItemTypeSize);
    set_reg32(ctx, v0, block);
}

extern "C" void func_800179B8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t block = load_part(rdram, ctx, reg32(ctx, a0), level_header::kPlacementsOffset, kPlacementsHandle);
    MEM_WU(kPlacements) = block;
    // Placements are 8-byte records, so the shift divides the byte size by 8; for example 64 bytes
    // gives 8 placements.
    MEM_WU(kPlacementCount) = MEM_WU(kLevelHeader + level_header::kPlacementsSize) >> 3;
    set_reg32(ctx, v0, block);
}

// ---- Regions -------------------------------------------------------------------------------

extern "C" void func_80017A0C(uint8_t* rdram, MipsContext* ctx) {
    // Reads region r's block from ROM, at the room record's block offset, into the block handle of
    // the region record; v0 returns the block address.
    const uint32_t state = reg32(ctx, a0), r = reg32(ctx, a1);
    const uint32_t rom = level_position(rdram, state) + MEM_WU(room_record(rdram, r) + room::kBlockOffset);
    const uint32_t handle = region_record(rdram, r) + region_handle::kBlock;
    call_args(rdram, ctx, kLoadBlock, rom, handle, kLevelTag);
    set_reg32(ctx, v0, MEM_WU(handle));
}

extern "C" void func_80017B50(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t r = reg32(ctx, a0), state = reg32(ctx, a1);
    func_800158EC(rdram, ctx);
    const uint32_t room = room_record(rdram, r);
    const uint32_t polygons = MEM_HU(room + room::kPolygonCount);
    // The cap is checked before the block is loaded or anything is allocated, so an oversized
    // region leaves no partly filled record behind.
    if (polygons > kMaxPolygons) {
        std::fprintf(stderr, "[Game] level of state %u: region %u has %u polygons, more than %u\n", state, r, polygons,
                     kMaxPolygons);
        call_endless_stop(rdram, ctx, 0x80017B50);
        return; // the endless stop does not return in the game
    }
    set_reg32(ctx, a0, state);
    set_reg32(ctx, a1, r);
    func_80017A0C(rdram, ctx);
    const uint32_t block = reg32(ctx, v0);
    const uint32_t rec = region_record(rdram, r);
    const uint32_t nodes = MEM_HU(room + room::kNodeCount);
    // Each pointer is the block base plus the matching room offset, while the vertices start at
    // the block base itself.
    MEM_WU(rec + world::region::kCells) = block + MEM_WU(room + room::kNodesOffset);
    MEM_WU(rec + world::region::kIndexLists) = block + MEM_WU(room + room::kListsOffset);
    MEM_WU(rec + world::region::kPolygons) = block + MEM_WU(room + room::kPolygonsOffset);
    MEM_WU(rec + world::region::kField40) = block + MEM_WU(room + room::kStreamOffset);
    MEM_WU(rec + world::region::kVertices) = block;
    MEM_HU(rec + world::region::kField14) = static_cast<uint16_t>(nodes);
    MEM_HU(rec + world::region::kPolygonCount) = static_cast<uint16_t>(polygons);
    MEM_BU(rec + region_field::kBackdrop) = MEM_BU(room + room::kBackdrop);
    MEM_HU(rec + region_field::kCameraDistance) = MEM_HU(room + room::kCameraDistance);
    MEM_HU(rec + region_field::kCameraElevation) = MEM_HU(room + room::kCameraElevation);
    // Only the low byte of the room's 16-bit kind is kept in the region record.
    MEM_BU(rec + region_field::kKind) = static_cast<uint8_t>(MEM_HU(room + room::kKind));

    // Sizes come from the counts: 16 bytes of plane per polygon, 16 bytes of sphere per node, one
    // state byte per node, and one 4-byte display list address per node, which func_80015EC4 fills
    // and func_80015914 reads.
    allocate(rdram, ctx, rec + region_handle::kPlanes, 16 * polygons);
    allocate(rdram, ctx, rec + region_handle::kSpheres, 16 * nodes);
    allocate(rdram, ctx, rec + region_handle::kStates, nodes);
    allocate(rdram, ctx, rec + region_handle::kListTable, 4 * nodes);

    // r must be current while the polygons are decoded and the lists are measured. func_80015DFC
    // returns the compiled size in v0, and that size sizes the compiled block, so measuring has to
    // come before compiling.
    make_current_afresh(rdram, ctx, r);
    func_80017A90(rdram, ctx);
    func_80015DFC(rdram, ctx);
    allocate(rdram, ctx, rec + region_handle::kCompiled, reg32(ctx, v0));

    // r is made current a second time now that the compiled block exists. func_8001652C then
    // starts the stream pointer at kCurStream and the list cursor at kCurCompiled.
    make_current_afresh(rdram, ctx, r);
    func_80015284(rdram, ctx);
    func_8000A31C(rdram, ctx);
    func_8001652C(rdram, ctx);
    func_80015900(rdram, ctx);
}

// Undoes delta coding in place. Each polygon's three 16-bit corner indices are stored as
// differences from the previous polygon, starting from the three halfwords at kPolygonBase; the
// texture and flags fields start from zero. For example, a base of 10 with stored values 3 and
// 0xFFFE gives 13 and then 11, because of 16-bit wraparound. A second run over the same block
// would add the deltas again, so it runs once per load.
extern "C" void func_80017A90(uint8_t* rdram, MipsContext* ctx) {
    (void)ctx;
    const uint32_t polygons = MEM_WU(world::kCurPolygons);
    const uint32_t count = MEM_WU(world::kCurPolygonCount);
    uint16_t previous[3] = {MEM_HU(kPolygonBase), MEM_HU(kPolygonBase + 2), MEM_HU(kPolygonBase + 4)};
    uint16_t texture = 0;
    uint32_t flags = 0;
    for (uint32_t p = 0; p < count; p++) {
        const uint32_t poly = polygons + world::kPolygonSize * p;
        for (uint32_t k = 0; k < 3; k++) {
            previous[k] = static_cast<uint16_t>(MEM_HU(poly + 2 * k) + previous[k]);
            MEM_HU(poly + 2 * k) = previous[k];
        }
        texture = static_cast<uint16_t>(texture + MEM_HU(poly + polygon::kTexture));
        MEM_HU(poly + polygon::kTexture) = texture;
        flags += MEM_WU(poly + polygon::kFlags);
        MEM_WU(poly + polygon::kFlags) = flags;
    }
}

// Regions whose present byte is zero are skipped. The byte is cleared before the six handles are
// freed, so a later call cannot free the same blocks again.
extern "C" void func_80013D00(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t count = MEM_WU(world::kRegionCount);
    for (uint32_t r = 0; r < count; r++) {
        const uint32_t rec = region_record(rdram, r);
        if (MEM_BU(rec + world::region::kPresent) == 0) {
            continue;
        }
        MEM_BU(rec + world::region::kPresent) = 0;
        for (uint32_t handle : {region_handle::kSpheres, region_handle::kBlock, region_handle::kPlanes,
                                region_handle::kStates, region_handle::kListTable, region_handle::kCompiled}) {
            set_reg32(ctx, a0, rec + handle);
            call_function(rdram, ctx, kFree);
        }
    }
}

// Every present region is unloaded, group 0 included. Only the regions whose room record names the
// requested group are then loaded again, using the current game state.
extern "C" void func_80013DE4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t group = reg32(ctx, a0);
    call_function(rdram, ctx, kWaitForFrames);
    func_80013D00(rdram, ctx);
    const uint32_t count = MEM_WU(world::kRegionCount);
    for (uint32_t r = 0; r < count; r++) {
        if (MEM_BU(room_record(rdram, r) + room::kGroup) != group) {
            continue;
        }
        // The region is marked present before loading, so the next func_80013D00 call frees what
        // func_80017B50 allocates.
        MEM_BU(region_record(rdram, r) + world::region::kPresent) = 0xFF;
        set_reg32(ctx, a0, r);
        set_reg32(ctx, a1, MEM_WU(kGameState));
        func_80017B50(rdram, ctx);
    }
}

// ---- Connections ---------------------------------------------------------------------------

extern "C" void func_80019B2C(uint8_t* rdram, MipsContext* ctx) {
    // Rebuilds the per-region connection ranges. The connection records are bubble-sorted by
    // source region, which keeps records of equal source in their order, and each connection then
    // gets a plane and is marked open.
    const uint32_t regions = MEM_WU(world::kRegionCount);
    for (uint32_t r = 0; r < regions; r++) {
        MEM_HU(region_record(rdram, r) + region_field::kFirstConnection) = 0;
        MEM_HU(region_record(rdram, r) + region_field::kConnectionCount) = 0;
    }
    const uint32_t count = MEM_WU(kConnectionCount);
    if (count == 0) {
        return;
    }
    const uint32_t base = MEM_WU(kConnections);
    auto record = [&](uint32_t i) { return base + kConnectionSize * i; };
    if (count > 1) {
        for (bool swapped = true; swapped;) {
            swapped = false;
            for (uint32_t i = 0; i + 1 < count; i++) {
                const uint32_t a = record(i), b = record(i + 1);
                if (MEM_HU(a + connection::kFrom) > MEM_HU(b + connection::kFrom)) {
                    // Records are swapped one word at a time, which depends on kConnectionSize
                    // being a multiple of 4.
                    for (uint32_t k = 0; k < kConnectionSize; k += 4) {
                        const uint32_t word = MEM_WU(a + k);
                        MEM_WU(a + k) = MEM_WU(b + k);
                        MEM_WU(b + k) = word;
                    }
                    swapped = true;
                }
            }
        }
    }
    // After the sort, a region's connections are contiguous. A new range starts wherever the
    // source differs from the previous record: sources 0, 0, 2 give region 0 first 0 and count 2,
    // and region 2 first 2 and count 1. Regions with no connections keep the zeros set above.
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t from = MEM_HU(record(i) + connection::kFrom);
        const uint32_t rec = region_record(rdram, from);
        if (i == 0 || from != MEM_HU(record(i - 1) + connection::kFrom)) {
            MEM_HU(rec + region_field::kFirstConnection) = static_cast<uint16_t>(i);
            MEM_HU(rec + region_field::kConnectionCount) = 1;
        } else {
            MEM_HU(rec + region_field::kConnectionCount) =
                static_cast<uint16_t>(MEM_HU(rec + region_field::kConnectionCount) + 1);
        }
    }
    StackFrame frame(ctx, 0x40);
    // The nine integer corner words are converted to floats in the frame before func_8000A118
    // writes the connection's plane from them.
    const uint32_t corners = frame.base() + 0x18; // three points of three floats
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t rec = record(i);
        for (uint32_t k = 0; k < 9; k++) {
            MEM_F32(corners + 4 * k) = static_cast<float>(MEM_W(rec + connection::kCorners + 4 * k));
        }
        set_reg32(ctx, a0, corners);
        set_reg32(ctx, a1, rec + connection::kPlane);
        func_8000A118(rdram, ctx);
        const uint32_t node = MEM_HU(rec + connection::kTreeNode);
        // 0xFFFF means no tree node. Otherwise the computed plane is replaced by the node's plane
        // with its second and third terms swapped, and it is negated when its fourth term's sign
        // differs from the computed one. For example, node d = -3 and computed d = 5 give a flip
        // of -1 and a stored d of 3.
        if (node != 0xFFFF) {
            const uint32_t n = MEM_WU(world::kPartitionTree) + world::kNodeSize * node;
            const float flip =
                sign_of(MEM_F32(n + 12)) != sign_of(MEM_F32(rec + connection::kPlane + 12)) ? -1.0f : 1.0f;
            const float plane[4] = {MEM_F32(n), MEM_F32(n + 8), MEM_F32(n + 4), MEM_F32(n + 12)};
            for (uint32_t k = 0; k < 4; k++) {
                MEM_F32(rec + connection::kPlane + 4 * k) = plane[k] * flip;
            }
        }
        MEM_BU(rec + connection::kOpen) = 1;
    }
}

// ---- The level -----------------------------------------------------------------------------

extern "C" void func_80017D48(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t state = reg32(ctx, a0);
    // No region is current while the level is loaded.
    MEM_W(world::kCurrentRegion) = -1;
    const uint32_t position = level_position(rdram, state);
    // The raw header is read into kLevelHeader; every later count and part offset comes from it.
    call_args(rdram, ctx, kRomRead, kLevelHeader, position, level_header::kSize);
    const uint32_t count = MEM_HU(kLevelHeader + level_header::kRegionCount);
    // The region and texture counts are stored even when the cap check below then stops the game.
    MEM_WU(world::kRegionCount) = count;
    MEM_WU(kTextureRecordCount) = MEM_HU(kLevelHeader + level_header::kTextureCount);
    if (count > kMaxRegions) {
        std::fprintf(stderr, "[Game] level of state %u: %u regions, more than %u\n", state, count, kMaxRegions);
        call_endless_stop(rdram, ctx, 0x80017D48);
        return; // the endless stop does not return in the game
    }
    allocate(rdram, ctx, kRegionsHandle, world::kRegionSize * count);
    allocate(rdram, ctx, kRoomsHandle, kRoomSize * count);
    MEM_WU(world::kRegions) = MEM_WU(kRegionsHandle);
    MEM_WU(kRooms) = MEM_WU(kRoomsHandle);
    // Room records follow the header directly in ROM, one kRoomSize record per region.
    call_args(rdram, ctx, kRomRead, MEM_WU(kRooms), position + level_header::kSize, kRoomSize * count);

    // The five parts load in this order: textures, connections, tree, placements, item types. a0
    // is reset before each part because the calls inside a part overwrite it.
    for (MipsFunction* part : {func_80017868, func_800178BC, func_80017910, func_800179B8, func_80017964}) {
        set_reg32(ctx, a0, state);
        part(rdram, ctx);
    }
    for (uint32_t r = 0; r < count; r++) {
        const uint32_t rec = region_record(rdram, r);
        // Only group 0 regions are loaded now. The others are marked absent until func_80013DE4
        // loads their group.
        if (MEM_BU(room_record(rdram, r) + room::kGroup) != 0) {
            MEM_BU(rec + world::region::kPresent) = 0;
            continue;
        }
        MEM_BU(rec + world::region::kPresent) = 0xFF;
        set_reg32(ctx, a0, r);
        set_reg32(ctx, a1, state);
        func_80017B50(rdram, ctx);
        set_reg32(ctx, a0, r);
        func_80013E90(rdram, ctx);
    }
    for (uint32_t word : kLowBounds) {
        MEM_WU(word) = 0xFE0C0000;
    }
    for (uint32_t word : kHighBounds) {
        MEM_WU(word) = 0x01F40000;
    }
    // Connections come last because their planes read the partition tree, and their ranges are
    // stored in region records that must already exist.
    func_80019B2C(rdram, ctx);
    func_800159CC(rdram, ctx);
}
