/*
 * Builds synthetic levels for tests in two forms: laid out directly in game memory by build_level,
 * or packed into a cartridge image by write_level_image. Both forms share layout_block, which
 * places a region's vertices, nodes, leaf index lists, polygons and stream in one block at 16-byte
 * aligned offsets. They also share the encode_* templates, which write through either MemorySink
 * (native memory through the MEM_ macros) or BytesSink (a growing big-endian vector). build_level
 * takes addresses from a Writer bump allocator, fills and publishes the tables, then runs two game
 * routines per present region. The remaining helpers only append vertices, polygons, connections
 * or nodes to caller vectors.
 */
#include <world_testing/level.h>

#include <game/world/functions.h>

#include <algorithm>
#include <bit>

#include <test_support/edl_builder.h>

namespace world_testing {

using namespace game::world;

namespace {

// Level-wide words of the engine that the world area does not read itself.
constexpr uint32_t kRooms = 0x8012E360;
// One room record per region; the room:: offsets end at 0x3C + 2, within these 64 bytes.
constexpr uint32_t kRoomSize = 64;
// A connection record is 72 bytes: 8 header bytes, four corners of three words (8 + 48 = 56), then
// the four plane floats at 56..71.
constexpr uint32_t kConnections = 0x80133A50, kConnectionCount = 0x8013156C, kConnectionSize = 72;
constexpr uint32_t kPartitionCount = 0x80132024;
constexpr uint32_t kTextureRecords = 0x801329BC, kTextureCount = 0x801C3B94, kTextureBase = 0x801335BC;

namespace room {
// Counts are u16; bytes 0x02..0x05 are never written.
constexpr uint32_t kNodeCount = 0x00, kPolygonCount = 0x06;                        // u16
// Offsets relative to the region's block, taken from BlockLayout; vertices always start at 0, so
// they have no field.
constexpr uint32_t kNodes = 0x08, kLists = 0x0C, kPolygons = 0x14, kStream = 0x18; // offsets in the block
constexpr uint32_t kFogColour = 0x24, kBackdrop = 0x2D, kFogMode = 0x2E, kGroup = 0x2F, kKind = 0x30;
constexpr uint32_t kFogNear = 0x32, kFogFar = 0x34, kFogLimit = 0x36;
constexpr uint32_t kCameraDistance = 0x3A, kCameraElevation = 0x3C;
} // namespace room

namespace rec {
// Offsets inside a kRegionSize record; the other record fields use the region:: names from the
// game header.
constexpr uint32_t kKind = 2, kSlot = 4, kBackdrop = 5, kCameraDistance = 8, kCameraElevation = 10;
constexpr uint32_t kFirstConnection = 16, kConnectionCount = 18;
constexpr uint32_t kSpheres = 0x18, kBlock = 0x1C, kStates = 0x24, kListTable = 0x28;
} // namespace rec

// Bump allocator: take(72) at base 0x80400000 returns the base and moves on to base + 80, so every
// address keeps the base's 16-byte alignment.
class Writer {
public:
    explicit Writer(uint32_t base) : at_(base) {}
    uint32_t take(uint32_t bytes) {
        const uint32_t start = at_;
        // take(0) returns the current address without advancing, so consecutive empty takes share
        // one address.
        at_ += (bytes + 15) & ~15u;
        return start;
    }
    uint32_t end() const { return at_; }

private:
    uint32_t at_;
};

uint32_t size_of(size_t count, uint32_t each) {
    return static_cast<uint32_t>(count) * each;
}

// Where game memory takes the bytes.
struct MemorySink {
    uint8_t* rdram;
    uint32_t base;
    // Offsets are relative to base; values land in native order through the MEM_ macros.
    void u8(uint32_t at, uint8_t v) { MEM_BU(base + at) = v; }
    void u16(uint32_t at, uint16_t v) { MEM_HU(base + at) = v; }
    void u32(uint32_t at, uint32_t v) { MEM_WU(base + at) = v; }
};

// Big-endian bytes, as the cartridge holds them.
struct BytesSink {
    std::vector<uint8_t> bytes;
    // Only enlarges and zero-fills, so bytes never written read back as zero.
    void grow(uint32_t end) {
        if (bytes.size() < end) bytes.resize(end);
    }
    void u8(uint32_t at, uint8_t v) {
        grow(at + 1);
        bytes[at] = v;
    }
    void u16(uint32_t at, uint16_t v) {
        // High byte first: u16(0, 0x1234) stores 0x12 then 0x34.
        u8(at, uint8_t(v >> 8));
        u8(at + 1, uint8_t(v));
    }
    void u32(uint32_t at, uint32_t v) {
        u16(at, uint16_t(v >> 16));
        u16(at + 2, uint16_t(v));
    }
};

// Offsets in a region's block: vertices from 0, then nodes, leaf lists, polygons, stream.
struct BlockLayout {
    uint32_t nodes, lists, polygons, stream, size;
};

// A leaf (first_child == 0) gets one list of its polygon indices plus a 0xFFFF terminator, hence
// the +1; a leaf with 6 polygons needs 7 words, which is 14 bytes padded to 16.
BlockLayout layout_block(const Region& region) {
    uint32_t list_words = 0;
    for (const Node& n : region.nodes) {
        list_words += n.first_child == 0 ? static_cast<uint32_t>(n.polygons.size()) + 1 : 0;
    }
    BlockLayout l;
    // Each section is rounded up to 16 bytes; the stream comes last and is not padded, so size is
    // its exact end.
    l.nodes = (size_of(region.vertices.size(), kVertexSize) + 15) & ~15u;
    l.lists = l.nodes + ((size_of(region.nodes.size(), kNodeSize) + 15) & ~15u);
    l.polygons = l.lists + ((2 * list_words + 15) & ~15u);
    l.stream = l.polygons + ((size_of(region.polygons.size(), kPolygonSize) + 15) & ~15u);
    l.size = l.stream + static_cast<uint32_t>(region.stream.size());
    return l;
}

// With deltas null every field is raw. Otherwise corners, texture and flags are stored as
// differences from the previous polygon, and the first polygon's corners are stored relative to
// deltas.
template <class Sink> void encode_block(Sink& out, const Region& region, const BlockLayout& l, const uint16_t* deltas) {
    for (uint32_t i = 0; i < region.vertices.size(); i++) {
        const Vertex& v = region.vertices[i];
        const uint32_t a = kVertexSize * i;
        out.u16(a, uint16_t(v.x));
        out.u16(a + 2, uint16_t(v.y));
        out.u16(a + 4, uint16_t(v.z));
        out.u16(a + 6, v.value);
        out.u16(a + 8, uint16_t(v.s));
        out.u16(a + 10, uint16_t(v.t));
        out.u8(a + 12, v.r);
        out.u8(a + 13, v.g);
        out.u8(a + 14, v.b);
        out.u8(a + 15, v.a);
    }
    // Counts u16 words over all leaf lists in node order, matching layout_block's list_words.
    uint32_t list_at = 0;
    for (uint32_t i = 0; i < region.nodes.size(); i++) {
        const Node& n = region.nodes[i];
        const uint32_t a = l.nodes + kNodeSize * i;
        out.u16(a + cell::kXMin, uint16_t(n.x_min));
        out.u16(a + cell::kXMax, uint16_t(n.x_max));
        out.u16(a + cell::kYMin, uint16_t(n.y_min));
        out.u16(a + cell::kYMax, uint16_t(n.y_max));
        out.u16(a + cell::kZMin, uint16_t(n.z_min));
        out.u16(a + cell::kZMax, uint16_t(n.z_max));
        out.u16(a + cell::kFirstChild, n.first_child);
        out.u32(a + 16, n.flags);
        // An inner node keeps second_child. A leaf reuses that field for the word index where its
        // list starts.
        if (n.first_child != 0) {
            out.u16(a + cell::kSecondChild, n.second_child);
            continue;
        }
        // A word index, not a byte offset: after a first leaf with 6 polygons, the next leaf's
        // list starts at 7.
        out.u16(a + cell::kSecondChild, static_cast<uint16_t>(list_at));
        for (uint16_t p : n.polygons) {
            out.u16(l.lists + 2 * list_at++, p);
        }
        out.u16(l.lists + 2 * list_at++, 0xFFFF);
    }
    // Texture and flags deltas start from zero; corner deltas start from the deltas array when it
    // is given.
    uint16_t previous[3] = {0, 0, 0};
    uint16_t texture = 0;
    uint32_t flags = 0;
    if (deltas != nullptr) {
        std::copy(deltas, deltas + 3, previous);
    }
    for (uint32_t i = 0; i < region.polygons.size(); i++) {
        const Polygon& p = region.polygons[i];
        const uint32_t a = l.polygons + kPolygonSize * i;
        const uint16_t corners[3] = {p.v0, p.v1, p.v2};
        for (uint32_t k = 0; k < 3; k++) {
            // Wraps modulo 65536: corner 2 after a previous 5 stores 0xFFFD.
            out.u16(a + 2 * k, deltas != nullptr ? uint16_t(corners[k] - previous[k]) : corners[k]);
            previous[k] = corners[k];
        }
        out.u16(a + 6, deltas != nullptr ? uint16_t(uint16_t(p.texture) - texture) : uint16_t(p.texture));
        // Flags differences wrap in 32 bits.
        out.u32(a + 8, deltas != nullptr ? p.flags - flags : p.flags);
        texture = uint16_t(p.texture);
        flags = p.flags;
    }
    for (uint32_t i = 0; i < region.stream.size(); i++) {
        out.u8(l.stream + i, region.stream[i]);
    }
}

// Block fields are block-relative, so the room can be encoded before the block's address is known.
// The image path then overwrites 0x10 with the block's packed offset.
template <class Sink> void encode_room(Sink& out, const Region& region, const BlockLayout& l) {
    const Room& r = region.room;
    out.u16(room::kNodeCount, static_cast<uint16_t>(region.nodes.size()));
    out.u16(room::kPolygonCount, static_cast<uint16_t>(region.polygons.size()));
    out.u32(room::kNodes, l.nodes);
    out.u32(room::kLists, l.lists);
    out.u32(room::kPolygons, l.polygons);
    out.u32(room::kStream, l.stream);
    out.u8(room::kFogColour, r.fog_red);
    out.u8(room::kFogColour + 1, r.fog_green);
    out.u8(room::kFogColour + 2, r.fog_blue);
    out.u8(room::kBackdrop, uint8_t(r.backdrop));
    out.u8(room::kFogMode, r.fog_mode);
    out.u8(room::kGroup, r.group);
    out.u16(room::kKind, region.kind);
    out.u16(room::kFogNear, r.fog_near);
    out.u16(room::kFogFar, r.fog_far);
    out.u16(room::kFogLimit, r.fog_limit);
    out.u16(room::kCameraDistance, r.camera_distance);
    out.u16(room::kCameraElevation, r.camera_elevation);
}

// open is stored as 0 or 1, and byte 5 stays unwritten. bit_cast keeps the plane floats' exact bit
// patterns.
template <class Sink> void encode_connection(Sink& out, const Connection& k) {
    out.u16(0, k.from);
    out.u16(2, k.to);
    out.u8(4, k.open ? 1 : 0);
    out.u16(6, k.tree_node);
    for (uint32_t i = 0; i < 4; i++) {
        for (uint32_t j = 0; j < 3; j++) {
            out.u32(8 + 12 * i + 4 * j, uint32_t(k.corners[i][j]));
        }
        out.u32(56 + 4 * i, std::bit_cast<uint32_t>(k.plane[i]));
    }
}

// Writes 20 bytes: four plane floats as raw bits, then two u16 child indices.
template <class Sink> void encode_partition_node(Sink& out, const PartitionNode& n) {
    out.u32(0, std::bit_cast<uint32_t>(n.a));
    out.u32(4, std::bit_cast<uint32_t>(n.b));
    out.u32(8, std::bit_cast<uint32_t>(n.c));
    out.u32(12, std::bit_cast<uint32_t>(n.d));
    out.u16(0x10, uint16_t(n.non_negative));
    out.u16(0x12, uint16_t(n.negative));
}

// Texture records with the offsets of their image data; returns the image data's size.
template <class Sink> uint32_t encode_textures(Sink& out, const std::vector<Texture>& textures) {
    uint32_t data_bytes = 0;
    for (uint32_t i = 0; i < textures.size(); i++) {
        const Texture& t = textures[i];
        const uint32_t a = 16 * i;
        out.u16(a, uint16_t(t.width));
        out.u16(a + 2, uint16_t(t.height));
        out.u32(a + 4, data_bytes);
        out.u32(a + 8, t.flags);
        out.u8(a + 12, t.id);
        out.u8(a + 13, t.scroll);
        out.u8(a + 14, t.frames);
        out.u8(a + 15, t.frame_length);
        const uint32_t frame = static_cast<uint32_t>(t.width * t.height / 2);
        data_bytes += (32 + frame * std::max<uint32_t>(1, t.frames) + 15) & ~15u;
    }
    return data_bytes;
}

// The 16-colour palettes at the start of each texture's image data, from `data` on.
template <class Sink> void put_palettes(Sink& out, uint32_t data, const std::vector<Texture>& textures) {
    uint32_t at = data;
    for (const Texture& t : textures) {
        for (uint32_t i = 0; i < 16; i++) {
            // All 16 palette entries get the same colour.
            out.u16(at + 2 * i, t.colour);
        }
        const uint32_t frame = static_cast<uint32_t>(t.width * t.height / 2);
        at += (32 + frame * std::max<uint32_t>(1, t.frames) + 15) & ~15u;
    }
}

} // namespace

// Two triangles, (first, first+1, first+2) and (first+2, first+1, first+3), share the diagonal
// from (x0,y1) to (x1,y0). Returns the first polygon's index: on an empty region that is 0, using
// vertices 0..3.
uint16_t Region::add_floor_square(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t z, uint32_t flags,
                                  uint16_t value) {
    const auto first = static_cast<uint16_t>(vertices.size());
    vertices.push_back({x0, y0, z, value});
    vertices.push_back({x0, y1, z, value});
    vertices.push_back({x1, y0, z, value});
    vertices.push_back({x1, y1, z, value});
    const auto poly = static_cast<uint16_t>(polygons.size());
    polygons.push_back({first, static_cast<uint16_t>(first + 1), static_cast<uint16_t>(first + 2), flags});
    polygons.push_back(
        {static_cast<uint16_t>(first + 2), static_cast<uint16_t>(first + 1), static_cast<uint16_t>(first + 3), flags});
    return poly;
}

uint32_t build_level(uint8_t* rdram, MipsContext* ctx, const Level& level, uint32_t base) {
    Writer out(base);
    const std::vector<Region>& regions = level.regions;
    // Sorted copy by source region. Each region record holds only a first index and a count, so a
    // region's connections must be contiguous; the stable sort keeps their input order within a
    // region.
    std::vector<Connection> connections = level.connections;
    std::stable_sort(connections.begin(), connections.end(),
                     [](const Connection& a, const Connection& b) { return a.from < b.from; });

    const uint32_t records = out.take(size_of(regions.size(), kRegionSize));
    const uint32_t rooms = out.take(size_of(regions.size(), kRoomSize));
    // Sized for one record past the last connection; nothing here writes that extra record.
    const uint32_t conns = out.take(size_of(connections.size() + 1, kConnectionSize));
    for (uint32_t r = 0; r < regions.size(); r++) {
        const Region& region = regions[r];
        const uint32_t rec = records + kRegionSize * r;
        const BlockLayout layout = layout_block(region);
        MemorySink room{rdram, rooms + kRoomSize * r};
        encode_room(room, region, layout);
        MemorySink block{rdram, out.take(layout.size)};
        encode_block(block, region, layout, nullptr);
        const auto nodes = static_cast<uint32_t>(region.nodes.size());
        const auto polygons = static_cast<uint32_t>(region.polygons.size());

        // first is the sorted index of region r's first connection. With none, first stays 0 and
        // the count is 0.
        uint32_t first = 0, in_region = 0;
        for (uint32_t c = 0; c < connections.size(); c++) {
            if (connections[c].from == r) {
                first = in_region == 0 ? c : first;
                in_region++;
            }
        }
        MEM_BU(rec + rec::kKind) = static_cast<uint8_t>(region.kind);
        MEM_BU(rec + region::kPresent) = region.present ? 1 : 0;
        MEM_BU(rec + rec::kSlot) = 0xFF;
        MEM_B(rec + rec::kBackdrop) = region.room.backdrop;
        MEM_HU(rec + rec::kCameraDistance) = region.room.camera_distance;
        MEM_HU(rec + rec::kCameraElevation) = region.room.camera_elevation;
        MEM_HU(rec + rec::kFirstConnection) = static_cast<uint16_t>(first);
        MEM_HU(rec + rec::kConnectionCount) = static_cast<uint16_t>(in_region);
        MEM_HU(rec + region::kField14) = static_cast<uint16_t>(nodes);
        MEM_HU(rec + region::kPolygonCount) = static_cast<uint16_t>(polygons);
        // These areas are sized per node (16 bytes, 1 byte, 4 bytes) or per polygon (kPlaneSize).
        // They are taken from the Writer but not filled here.
        MEM_WU(rec + rec::kSpheres) = out.take(16 * nodes);
        MEM_WU(rec + rec::kBlock) = block.base;
        MEM_WU(rec + region::kPlanes) = out.take(kPlaneSize * polygons);
        MEM_WU(rec + rec::kStates) = out.take(nodes);
        MEM_WU(rec + rec::kListTable) = out.take(4 * nodes);
        // The region:: pointer fields are absolute: the block address plus the layout offsets,
        // with vertices at the block's start.
        MEM_WU(rec + region::kCells) = block.base + layout.nodes;
        MEM_WU(rec + region::kVertices) = block.base;
        MEM_WU(rec + region::kPolygons) = block.base + layout.polygons;
        MEM_WU(rec + region::kIndexLists) = block.base + layout.lists;
        MEM_WU(rec + region::kField40) = block.base + layout.stream;
    }
    for (uint32_t c = 0; c < connections.size(); c++) {
        MemorySink sink{rdram, conns + kConnectionSize * c};
        encode_connection(sink, connections[c]);
    }
    // Partition nodes are placed at a kNodeSize stride, though each node writes only 20 bytes.
    const uint32_t tree = out.take(size_of(level.partition.size(), kNodeSize));
    for (uint32_t i = 0; i < level.partition.size(); i++) {
        MemorySink sink{rdram, tree + kNodeSize * i};
        encode_partition_node(sink, level.partition[i]);
    }
    const uint32_t textures = out.take(16 * static_cast<uint32_t>(level.textures.size()));
    MemorySink texture_sink{rdram, textures};
    // encode_textures writes the records and returns the data size. That size is allocated and its
    // address published at kTextureBase before the palettes are written at offset 0 there.
    MEM_WU(kTextureBase) = out.take(encode_textures(texture_sink, level.textures));
    MemorySink data_sink{rdram, MEM_WU(kTextureBase)};
    put_palettes(data_sink, 0, level.textures);
    MEM_WU(kTextureRecords) = textures;
    MEM_W(kTextureCount) = static_cast<int32_t>(level.textures.size());

    // An empty partition publishes 0 instead of the address take(0) returned.
    MEM_WU(kPartitionTree) = level.partition.empty() ? 0 : tree;
    MEM_W(kPartitionCount) = static_cast<int32_t>(level.partition.size());
    MEM_WU(kRegions) = records;
    MEM_WU(kRooms) = rooms;
    MEM_W(kRegionCount) = static_cast<int32_t>(regions.size());
    MEM_WU(kConnections) = conns;
    MEM_WU(kConnectionCount) = static_cast<uint32_t>(connections.size());

    // Runs only after every table is published, since the calls read it. Each present region index
    // goes in r[4] to func_80013E90 and then func_8000A31C. kCurrentRegion is -1 before each call
    // and after the loop.
    for (uint32_t r = 0; r < regions.size(); r++) {
        if (!regions[r].present) {
            continue;
        }
        MEM_W(kCurrentRegion) = -1;
        ctx->r[4] = r;
        func_80013E90(rdram, ctx);
        func_8000A31C(rdram, ctx);
    }
    MEM_W(kCurrentRegion) = -1;
    // First free address past everything; 16-aligned whenever base was.
    return out.end();
}

// Writes the ROM words that locate the level: the area, this state's table entry and three polygon
// base values. The image itself is a 72-byte header, n 64-byte rooms, then packed blocks, each
// aligned to 16.
uint32_t write_level_image(test_support::SyntheticRom& rom, const Level& level, uint32_t state, uint32_t area,
                           uint32_t offset, const uint16_t (&polygon_base)[3], const std::vector<int>& methods) {
    constexpr uint32_t kLevelArea = 0x8008B214, kLevelTable = 0x8008B0BC, kPolygonBase = 0x800A8420;
    constexpr uint32_t kHeaderSize = 72;
    rom.put_u32_at_address(kLevelArea, area);
    rom.put_u32_at_address(kLevelTable + 4 * state, offset);
    for (uint32_t k = 0; k < 3; k++) rom.put_u16_at_address(kPolygonBase + 2 * k, polygon_base[k]);

    // Clears the top nibble of the area: area 0xB0100000 with offset 0x200 gives 0x00100200.
    const uint32_t position = (area & 0x0FFFFFFF) + offset;
    const auto n = static_cast<uint32_t>(level.regions.size());
    // With n = 2 the rooms end at position + 200; from an aligned position the first block starts
    // at position + 208.
    uint32_t at = (position + kHeaderSize + kRoomSize * n + 15) & ~15u;
    // Packs `data` with `method` at `at`; returns its offset from the level's position.
    auto put_block = [&](const std::vector<uint8_t>& data, int method) {
        std::vector<uint8_t> payload;
        // Method 1 packs with Huffman and 3 packs bytewise; any other value stores the data.
        // make_block records the method and the raw size.
        switch (method) {
        case 1: payload = test_support::edl::pack_huffman(data); break;
        case 3: payload = test_support::edl::pack_bytewise(data); break;
        default: payload = test_support::edl::pack_stored(data); break;
        }
        const std::vector<uint8_t> block =
            test_support::edl::make_block(method, true, static_cast<uint32_t>(data.size()), payload);
        rom.put_bytes(at, block);
        // Header and room fields hold offsets from the level's position, not ROM addresses.
        const uint32_t from_position = at - position;
        at = (at + static_cast<uint32_t>(block.size()) + 15) & ~15u;
        return from_position;
    };

    BytesSink header;
    header.grow(kHeaderSize);
    header.u16(0x00, static_cast<uint16_t>(n));
    header.u16(0x02, static_cast<uint16_t>(level.textures.size()));
    BytesSink textures;
    const uint32_t records = 16 * static_cast<uint32_t>(level.textures.size());
    // The textures blob is the records followed by the image data. Header 0x08 stores the records'
    // size, which is where the data begins.
    textures.grow(records + encode_textures(textures, level.textures));
    put_palettes(textures, records, level.textures);
    header.u32(0x04, put_block(textures.bytes, methods[0]));
    header.u32(0x08, records);
    BytesSink connections;
    // Connections are packed in input order, without build_level's sort. Each is 72 bytes, because
    // the last write ends at byte 71.
    for (uint32_t c = 0; c < level.connections.size(); c++) {
        BytesSink one;
        encode_connection(one, level.connections[c]);
        connections.bytes.insert(connections.bytes.end(), one.bytes.begin(), one.bytes.end());
    }
    header.u32(0x14, put_block(connections.bytes, methods[0]));
    header.u32(0x18, static_cast<uint32_t>(connections.bytes.size()));
    BytesSink tree;
    for (const PartitionNode& node : level.partition) {
        BytesSink one;
        encode_partition_node(one, node);
        // Each node's BytesSink ends at byte 0x13, so the packed tree takes 20 bytes per node.
        tree.bytes.insert(tree.bytes.end(), one.bytes.begin(), one.bytes.end());
    }
    header.u32(0x20, put_block(tree.bytes, methods[0]));
    header.u32(0x24, static_cast<uint32_t>(tree.bytes.size()));
    // Empty blocks are still packed, so these offsets point at real blocks.
    header.u32(0x2C, put_block({}, methods[0])); // item placements
    header.u32(0x38, put_block({}, methods[0])); // item types
    // The header is written only after every block it points to has been placed. Blocks are placed
    // in call order, so these shared blocks precede all region blocks.
    rom.put_bytes(position, header.bytes);

    for (uint32_t r = 0; r < n; r++) {
        const Region& region = level.regions[r];
        const BlockLayout layout = layout_block(region);
        BytesSink block;
        block.grow(layout.size);
        // Passing polygon_base stores polygons as deltas; the first polygon's corners are relative
        // to the values written at kPolygonBase.
        encode_block(block, region, layout, polygon_base);
        BytesSink room;
        room.grow(kRoomSize);
        encode_room(room, region, layout);
        // methods cycles by region: {0, 1} gives stored, Huffman, stored, and so on. methods must
        // not be empty.
        room.u32(0x10, put_block(block.bytes, methods[r % methods.size()]));
        rom.put_bytes(position + kHeaderSize + kRoomSize * r, room.bytes);
    }
    // ROM offset just past the last block.
    return at;
}

// Adds one connection in each direction through a quad in the plane x, with corners wound
// oppositely. For low to high the plane (-1, 0, 0, x) evaluates to x - px, positive on the low
// side. With x = 1000, a point at 900 gives 100.
void add_opening_x(std::vector<Connection>& out, uint16_t low, uint16_t high, int32_t x, int32_t y0, int32_t y1,
                   int32_t z0, int32_t z1) {
    out.push_back(
        {low, high, true, {{x, y0, z0}, {x, y0, z1}, {x, y1, z1}, {x, y1, z0}}, {-1.0f, 0.0f, 0.0f, float(x)}});
    out.push_back(
        {high, low, true, {{x, y0, z0}, {x, y1, z0}, {x, y1, z1}, {x, y0, z1}}, {1.0f, 0.0f, 0.0f, -float(x)}});
}

// Same as add_opening_x, but for the plane y.
void add_opening_y(std::vector<Connection>& out, uint16_t low, uint16_t high, int32_t y, int32_t x0, int32_t x1,
                   int32_t z0, int32_t z1) {
    out.push_back(
        {low, high, true, {{x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}}, {0.0f, -1.0f, 0.0f, float(y)}});
    out.push_back(
        {high, low, true, {{x0, y, z0}, {x0, y, z1}, {x1, y, z1}, {x1, y, z0}}, {0.0f, 1.0f, 0.0f, -float(y)}});
}

// Cells are 1000 units apart, numbered columns*row + column. Openings go only to the right and
// lower neighbours: a 200-unit hole at 400..600 across the opening and in z. With 3 columns, cell
// (0, 1) is id 1 and opens to 2 at x = 2000 and to 4 at y = 1000.
void add_grid_openings(std::vector<Connection>& out, int rows, int columns, int row, int column) {
    const auto x0 = static_cast<int16_t>(1000 * column), y0 = static_cast<int16_t>(1000 * row);
    const auto id = static_cast<uint16_t>(columns * row + column);
    if (column < columns - 1) {
        add_opening_x(out, id, uint16_t(id + 1), 1000 * (column + 1), y0 + 400, y0 + 600, 400, 600);
    }
    if (row < rows - 1) {
        add_opening_y(out, id, uint16_t(id + columns), 1000 * (row + 1), x0 + 400, x0 + 600, 400, 600);
    }
}

// Halves the box at its midpoint, cycling the axis x, y, z by level. Both children of a node are
// consecutive, and leaves keep first_child 0 with no polygons. Depth d gives 2^(d+1) - 1 nodes;
// depth 1 gives a root split in x with children 1 (low) and 2 (high).
std::vector<Node> box_tree(int16_t x0, int16_t x1, int16_t y0, int16_t y1, int16_t z0, int16_t z1, int depth) {
    std::vector<Node> nodes;
    struct Pending {
        uint32_t index;
        int16_t b[6];
        int level;
    };
    nodes.push_back({x0, x1, y0, y1, z0, z1});
    std::vector<Pending> todo = {{0, {x0, x1, y0, y1, z0, z1}, 0}};
    while (!todo.empty()) {
        // Taken from the back, so the high half is split before the low one and later indices
        // follow that depth-first order.
        const Pending p = todo.back();
        todo.pop_back();
        if (p.level >= depth) {
            continue;
        }
        const int axis = p.level % 3;
        // Integer division truncates toward zero: bounds -3 and 0 give -1.
        const auto mid = static_cast<int16_t>((p.b[2 * axis] + p.b[2 * axis + 1]) / 2);
        int16_t lo[6], hi[6];
        std::copy(p.b, p.b + 6, lo);
        std::copy(p.b, p.b + 6, hi);
        lo[2 * axis + 1] = mid;
        hi[2 * axis] = mid;
        const auto first = static_cast<uint16_t>(nodes.size());
        nodes[p.index].first_child = first;
        nodes[p.index].second_child = static_cast<uint16_t>(first + 1);
        nodes.push_back({lo[0], lo[1], lo[2], lo[3], lo[4], lo[5]});
        nodes.push_back({hi[0], hi[1], hi[2], hi[3], hi[4], hi[5]});
        todo.push_back({first, {lo[0], lo[1], lo[2], lo[3], lo[4], lo[5]}, p.level + 1});
        todo.push_back({static_cast<uint32_t>(first + 1), {hi[0], hi[1], hi[2], hi[3], hi[4], hi[5]}, p.level + 1});
    }
    return nodes;
}

} // namespace world_testing
