#include <world_testing/level.h>

#include <game/world/functions.h>

#include <algorithm>

namespace world_testing {

using namespace game::world;

namespace {

// Level-wide words of the engine that the world area does not read itself.
constexpr uint32_t kRooms = 0x8012E360;
constexpr uint32_t kRoomSize = 64;
constexpr uint32_t kConnections = 0x80133A50, kConnectionCount = 0x8013156C, kConnectionSize = 72;
constexpr uint32_t kPartitionCount = 0x80132024;
constexpr uint32_t kTextureRecords = 0x801329BC, kTextureCount = 0x801C3B94, kTextureBase = 0x801335BC;

namespace room {
constexpr uint32_t kNodeCount = 0x00, kPolygonCount = 0x06;                        // u16
constexpr uint32_t kNodes = 0x08, kLists = 0x0C, kPolygons = 0x14, kStream = 0x18; // offsets in the block
constexpr uint32_t kFogColour = 0x24, kBackdrop = 0x2D, kFogMode = 0x2E, kGroup = 0x2F, kKind = 0x30;
constexpr uint32_t kFogNear = 0x32, kFogFar = 0x34, kFogLimit = 0x36;
} // namespace room

namespace rec {
constexpr uint32_t kKind = 2, kSlot = 4, kBackdrop = 5, kFirstConnection = 16, kConnectionCount = 18;
constexpr uint32_t kSpheres = 0x18, kBlock = 0x1C, kStates = 0x24, kListTable = 0x28;
} // namespace rec

class Writer {
public:
    explicit Writer(uint32_t base) : at_(base) {}
    uint32_t take(uint32_t bytes) {
        const uint32_t start = at_;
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

// The region's block: vertices, nodes, leaf lists, polygons, stream; returns its address.
uint32_t write_block(uint8_t* rdram, Writer& out, const Region& region, uint32_t room) {
    uint32_t list_words = 0;
    for (const Node& n : region.nodes) {
        list_words += n.first_child == 0 ? static_cast<uint32_t>(n.polygons.size()) + 1 : 0;
    }
    const uint32_t vertices_bytes = (size_of(region.vertices.size(), kVertexSize) + 15) & ~15u;
    const uint32_t nodes_bytes = (size_of(region.nodes.size(), kNodeSize) + 15) & ~15u;
    const uint32_t lists_bytes = (2 * list_words + 15) & ~15u;
    const uint32_t polygons_bytes = (size_of(region.polygons.size(), kPolygonSize) + 15) & ~15u;
    const uint32_t block = out.take(vertices_bytes + nodes_bytes + lists_bytes + polygons_bytes +
                                    static_cast<uint32_t>(region.stream.size()));
    const uint32_t nodes = block + vertices_bytes, lists = nodes + nodes_bytes, polygons = lists + lists_bytes;
    const uint32_t stream = polygons + polygons_bytes;

    for (uint32_t i = 0; i < region.vertices.size(); i++) {
        const Vertex& v = region.vertices[i];
        const uint32_t a = block + kVertexSize * i;
        MEM_H(a) = v.x;
        MEM_H(a + 2) = v.y;
        MEM_H(a + 4) = v.z;
        MEM_HU(a + 6) = v.value;
        MEM_H(a + 8) = v.s;
        MEM_H(a + 10) = v.t;
        MEM_BU(a + 12) = v.r;
        MEM_BU(a + 13) = v.g;
        MEM_BU(a + 14) = v.b;
        MEM_BU(a + 15) = v.a;
    }
    uint32_t list_at = 0;
    for (uint32_t i = 0; i < region.nodes.size(); i++) {
        const Node& n = region.nodes[i];
        const uint32_t a = nodes + kNodeSize * i;
        MEM_H(a + cell::kXMin) = n.x_min;
        MEM_H(a + cell::kXMax) = n.x_max;
        MEM_H(a + cell::kYMin) = n.y_min;
        MEM_H(a + cell::kYMax) = n.y_max;
        MEM_H(a + cell::kZMin) = n.z_min;
        MEM_H(a + cell::kZMax) = n.z_max;
        MEM_HU(a + cell::kFirstChild) = n.first_child;
        MEM_WU(a + 16) = n.flags;
        if (n.first_child != 0) {
            MEM_HU(a + cell::kSecondChild) = n.second_child;
            continue;
        }
        MEM_HU(a + cell::kSecondChild) = static_cast<uint16_t>(list_at);
        for (uint16_t p : n.polygons) {
            MEM_HU(lists + 2 * list_at++) = p;
        }
        MEM_HU(lists + 2 * list_at++) = 0xFFFF;
    }
    for (uint32_t i = 0; i < region.polygons.size(); i++) {
        const Polygon& p = region.polygons[i];
        const uint32_t a = polygons + kPolygonSize * i;
        MEM_HU(a) = p.v0;
        MEM_HU(a + 2) = p.v1;
        MEM_HU(a + 4) = p.v2;
        MEM_H(a + 6) = p.texture;
        MEM_WU(a + 8) = p.flags;
    }
    for (uint32_t i = 0; i < region.stream.size(); i++) {
        MEM_BU(stream + i) = region.stream[i];
    }
    MEM_HU(room + room::kNodeCount) = static_cast<uint16_t>(region.nodes.size());
    MEM_HU(room + room::kPolygonCount) = static_cast<uint16_t>(region.polygons.size());
    MEM_WU(room + room::kNodes) = nodes - block;
    MEM_WU(room + room::kLists) = lists - block;
    MEM_WU(room + room::kPolygons) = polygons - block;
    MEM_WU(room + room::kStream) = stream - block;
    return block;
}

void write_room(uint8_t* rdram, uint32_t room, const Region& region) {
    const Room& r = region.room;
    MEM_BU(room + room::kFogColour) = r.fog_red;
    MEM_BU(room + room::kFogColour + 1) = r.fog_green;
    MEM_BU(room + room::kFogColour + 2) = r.fog_blue;
    MEM_B(room + room::kBackdrop) = r.backdrop;
    MEM_BU(room + room::kFogMode) = r.fog_mode;
    MEM_BU(room + room::kGroup) = r.group;
    MEM_HU(room + room::kKind) = region.kind;
    MEM_HU(room + room::kFogNear) = r.fog_near;
    MEM_HU(room + room::kFogFar) = r.fog_far;
    MEM_HU(room + room::kFogLimit) = r.fog_limit;
}

} // namespace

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
    std::vector<Connection> connections = level.connections;
    std::stable_sort(connections.begin(), connections.end(),
                     [](const Connection& a, const Connection& b) { return a.from < b.from; });

    const uint32_t records = out.take(size_of(regions.size(), kRegionSize));
    const uint32_t rooms = out.take(size_of(regions.size(), kRoomSize));
    const uint32_t conns = out.take(size_of(connections.size() + 1, kConnectionSize));
    for (uint32_t r = 0; r < regions.size(); r++) {
        const Region& region = regions[r];
        const uint32_t rec = records + kRegionSize * r;
        const uint32_t room = rooms + kRoomSize * r;
        write_room(rdram, room, region);
        const uint32_t block = write_block(rdram, out, region, room);
        const auto nodes = static_cast<uint32_t>(region.nodes.size());
        const auto polygons = static_cast<uint32_t>(region.polygons.size());

        uint32_t first = 0, in_region = 0;
        for (uint32_t c = 0; c < connections.size(); c++) {
            if (connections[c].from == r) {
                first = in_region == 0 ? c : first;
                in_region++;
            }
        }
        MEM_BU(rec + rec::kKind) = region.kind;
        MEM_BU(rec + region::kPresent) = region.present ? 1 : 0;
        MEM_BU(rec + rec::kSlot) = 0xFF;
        MEM_B(rec + rec::kBackdrop) = region.room.backdrop;
        MEM_HU(rec + rec::kFirstConnection) = static_cast<uint16_t>(first);
        MEM_HU(rec + rec::kConnectionCount) = static_cast<uint16_t>(in_region);
        MEM_HU(rec + region::kField14) = static_cast<uint16_t>(nodes);
        MEM_HU(rec + region::kPolygonCount) = static_cast<uint16_t>(polygons);
        MEM_WU(rec + rec::kSpheres) = out.take(16 * nodes);
        MEM_WU(rec + rec::kBlock) = block;
        MEM_WU(rec + region::kPlanes) = out.take(kPlaneSize * polygons);
        MEM_WU(rec + rec::kStates) = out.take(nodes);
        MEM_WU(rec + rec::kListTable) = out.take(4 * nodes);
        MEM_WU(rec + region::kCells) = block + MEM_WU(room + room::kNodes);
        MEM_WU(rec + region::kVertices) = block;
        MEM_WU(rec + region::kPolygons) = block + MEM_WU(room + room::kPolygons);
        MEM_WU(rec + region::kIndexLists) = block + MEM_WU(room + room::kLists);
        MEM_WU(rec + region::kField40) = block + MEM_WU(room + room::kStream);
    }
    for (uint32_t c = 0; c < connections.size(); c++) {
        const Connection& k = connections[c];
        const uint32_t a = conns + kConnectionSize * c;
        MEM_HU(a + 0) = k.from;
        MEM_HU(a + 2) = k.to;
        MEM_BU(a + 4) = k.open ? 1 : 0;
        for (uint32_t i = 0; i < 4; i++) {
            for (uint32_t j = 0; j < 3; j++) {
                MEM_W(a + 8 + 12 * i + 4 * j) = k.corners[i][j];
            }
            MEM_F32(a + 56 + 4 * i) = k.plane[i];
        }
    }
    const uint32_t tree = out.take(size_of(level.partition.size(), kNodeSize));
    for (uint32_t i = 0; i < level.partition.size(); i++) {
        const PartitionNode& n = level.partition[i];
        const uint32_t a = tree + kNodeSize * i;
        MEM_F32(a) = n.a;
        MEM_F32(a + 4) = n.b;
        MEM_F32(a + 8) = n.c;
        MEM_F32(a + 12) = n.d;
        MEM_H(a + 0x10) = n.non_negative;
        MEM_H(a + 0x12) = n.negative;
    }
    const uint32_t textures = out.take(16 * static_cast<uint32_t>(level.textures.size()));
    uint32_t data_bytes = 0;
    for (uint32_t i = 0; i < level.textures.size(); i++) {
        const Texture& t = level.textures[i];
        const uint32_t a = textures + 16 * i;
        MEM_H(a) = t.width;
        MEM_H(a + 2) = t.height;
        MEM_WU(a + 4) = data_bytes;
        MEM_WU(a + 8) = t.flags;
        MEM_BU(a + 12) = t.id;
        MEM_BU(a + 13) = t.scroll;
        MEM_BU(a + 14) = t.frames;
        MEM_BU(a + 15) = t.frame_length;
        const uint32_t frame = static_cast<uint32_t>(t.width * t.height / 2);
        data_bytes += (32 + frame * std::max<uint32_t>(1, t.frames) + 15) & ~15u;
    }
    MEM_WU(kTextureBase) = out.take(data_bytes);
    MEM_WU(kTextureRecords) = textures;
    MEM_W(kTextureCount) = static_cast<int32_t>(level.textures.size());

    MEM_WU(kPartitionTree) = level.partition.empty() ? 0 : tree;
    MEM_W(kPartitionCount) = static_cast<int32_t>(level.partition.size());
    MEM_WU(kRegions) = records;
    MEM_WU(kRooms) = rooms;
    MEM_W(kRegionCount) = static_cast<int32_t>(regions.size());
    MEM_WU(kConnections) = conns;
    MEM_WU(kConnectionCount) = static_cast<uint32_t>(connections.size());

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
    return out.end();
}

void add_opening_x(std::vector<Connection>& out, uint16_t low, uint16_t high, int32_t x, int32_t y0, int32_t y1,
                   int32_t z0, int32_t z1) {
    out.push_back(
        {low, high, true, {{x, y0, z0}, {x, y0, z1}, {x, y1, z1}, {x, y1, z0}}, {-1.0f, 0.0f, 0.0f, float(x)}});
    out.push_back(
        {high, low, true, {{x, y0, z0}, {x, y1, z0}, {x, y1, z1}, {x, y0, z1}}, {1.0f, 0.0f, 0.0f, -float(x)}});
}

void add_opening_y(std::vector<Connection>& out, uint16_t low, uint16_t high, int32_t y, int32_t x0, int32_t x1,
                   int32_t z0, int32_t z1) {
    out.push_back(
        {low, high, true, {{x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}}, {0.0f, -1.0f, 0.0f, float(y)}});
    out.push_back(
        {high, low, true, {{x0, y, z0}, {x0, y, z1}, {x1, y, z1}, {x1, y, z0}}, {0.0f, 1.0f, 0.0f, -float(y)}});
}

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
        const Pending p = todo.back();
        todo.pop_back();
        if (p.level >= depth) {
            continue;
        }
        const int axis = p.level % 3;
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
