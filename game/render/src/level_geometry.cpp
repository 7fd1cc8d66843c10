// Level geometry of a view: the render state, fog and compiled lists of each slot's region,
// the two polygon passes over the visible regions with their vertex batch, the fog
// normalisation of the rooms at level load, and the flag change of a texture record.
#include <game/render/functions.h>
#include <game/render/level.h>
#include <game/render/scene.h>

#include <cstdio>
#include <type_traits>

using namespace game;
using namespace game::render;
using namespace mips_reg;

namespace {

constexpr uint32_t kGeometryClear = 0xD9C0F9FB;
constexpr uint32_t kGeometrySet = 0xD9FFFFFF;
constexpr uint32_t kLevelGeometry = 0x00210405; // back faces culled
constexpr uint32_t kPassGeometry = 0x00210205;  // front faces culled
constexpr uint32_t kCycleOne = 0, kCycleTwo = 0x00100000;
constexpr uint32_t kVertexLoad32 = 0x01020040;
constexpr uint32_t kFogWord = 0xDB080000, kFogOff = 0x7D008400;
constexpr uint32_t kFogColour = 0xF8000000;

constexpr uint32_t kFirstPassSkip = 0x4000D; // sorted, second-pass and hidden polygons
constexpr uint32_t kHidden = 0x40000;

// Calls f directly rather than by address, and returns v0 as signed.
int32_t call_v0(uint8_t* rdram, MipsContext* ctx, MipsFunction* f, uint32_t arg) {
    set_reg32(ctx, a0, arg);
    f(rdram, ctx);
    return reg32s(ctx, v0);
}

// Room records are indexed by region number.
uint32_t room_of(uint8_t* rdram, uint32_t region) {
    return MEM_WU(kRooms) + kRoomSize * region;
}

// The geometry mode is written as a clear word followed by a set word. Only the set word varies.
void geometry_pair(uint8_t* rdram, uint32_t set_bits) {
    write_command(rdram, kGeometryClear, 0);
    write_command(rdram, kGeometrySet, set_bits);
}

// Restart of the vertex stream, texture cache and batch at the start of a pass.
void start_pass(uint8_t* rdram, MipsContext* ctx) {
    // Order matters: kLastTexture becomes -1, so the first polygon whose texture is not -1 loads
    // its texture, and the batch count is zeroed.
    func_80024480(rdram, ctx);
    MEM_W(kLastTexture) = -1;
    func_80016584(rdram, ctx);
}

// Walks the current region's tree with the pass's fixed stack, entering nodes that are not
// culled and whose flags have one of `enter`, and hands every polygon of the leaves reached
// to `polygon`. A tree that needs more pending nodes than the stack holds stops the game;
// false then (when the stop returns, as only a test's does).
template <class Polygon>
bool walk_tree(uint8_t* rdram, MipsContext* ctx, uint32_t region, uint32_t enter, uint32_t caller, Polygon&& polygon) {
    // The walk is depth-first and starts at node 0, using a fixed stack of 16-bit node numbers.
    const uint32_t nodes = MEM_WU(kCurNodes), states = MEM_WU(kCurNodeStates);
    const uint32_t lists = MEM_WU(world::kCurIndexLists), polygons = MEM_WU(world::kCurPolygons);
    uint16_t stack[kPassStackSize];
    uint32_t top = 0;
    stack[top++] = 0;
    while (top > 0) {
        uint32_t n = stack[--top];
        for (;;) {
            const uint32_t node = nodes + world::kNodeSize * n;
            // A culled node, or one with none of the enter bits, skips its whole subtree.
            if (MEM_BU(states + n) == kNodeCulled || (MEM_WU(node + region_node::kFlags) & enter) == 0) {
                break;
            }
            const uint32_t first = MEM_HU(node + region_node::kFirstChild);
            const uint32_t second = MEM_HU(node + region_node::kSecondChild);
            // A first child of 0 marks a leaf. The second child then gives the start of its index
            // list, counted in 16-bit entries, which ends at 0xFFFF.
            if (first == 0) {
                for (uint32_t at = lists + 2 * second;; at += 2) {
                    const uint32_t p = MEM_HU(at);
                    if (p == 0xFFFF) {
                        break;
                    }
                    // A bool-returning callback can stop the walk early, and the walk still
                    // returns true. Any other callback sees every polygon.
                    if constexpr (std::is_same_v<decltype(polygon(0u)), bool>) {
                        if (!polygon(polygons + world::kPolygonSize * p)) return true; // the walk ends here
                    } else {
                        polygon(polygons + world::kPolygonSize * p);
                    }
                }
                break;
            }
            // The overflow check runs before each push, so every pending node fits in the stack.
            if (top == kPassStackSize) {
                std::fprintf(stderr, "[Game] level pass: the box tree of region %u needs more than %u pending nodes\n",
                             region, kPassStackSize);
                call_endless_stop(rdram, ctx, caller);
                return false;
            }
            // The second child waits on the stack while the first is walked at once, so first
            // children are always drawn earlier.
            stack[top++] = static_cast<uint16_t>(second);
            n = first;
        }
    }
    return true;
}

// Loads the polygon's texture unless it was the last one loaded, then emits the polygon.
void draw_polygon(uint8_t* rdram, MipsContext* ctx, uint32_t poly) {
    // The texture is sign-extended from 16 bits before it is compared with the cached value.
    const int32_t texture = MEM_H(poly + polygon::kTexture);
    if (texture != MEM_W(kLastTexture)) {
        MEM_W(kLastTexture) = texture;
        set_reg32(ctx, a0, static_cast<uint32_t>(texture));
        call_function(rdram, ctx, kTextureLoad);
    }
    set_reg32(ctx, a0, poly);
    func_800166D4(rdram, ctx);
}

void make_current(uint8_t* rdram, MipsContext* ctx, uint32_t region) {
    set_reg32(ctx, a0, region);
    func_80013E90(rdram, ctx);
}

// One pass over the visible regions in index order; `region_state` runs after a region is
// made current.
template <class RegionState, class Selected>
void pass(uint8_t* rdram, MipsContext* ctx, uint32_t enter, uint32_t caller, RegionState&& region_state,
          Selected&& selected) {
    const uint32_t count = MEM_WU(world::kRegionCount);
    for (uint32_t r = 0; r < count; r++) {
        const uint32_t record = MEM_WU(world::kRegions) + world::kRegionSize * r;
        // A zero first byte in the region record marks a region that is not visible, and it is
        // skipped.
        if (MEM_BU(record) == 0) {
            continue;
        }
        make_current(rdram, ctx, r);
        region_state(r);
        const bool walked = walk_tree(rdram, ctx, r, enter, caller, [&](uint32_t poly) {
            if (selected(MEM_WU(poly + polygon::kFlags))) {
                draw_polygon(rdram, ctx, poly);
            }
        });
        if (!walked) {
            return;
        }
        // The batch is flushed after each region because batch entries match by vertex index,
        // which is only meaningful within one region. A failed walk returns before this flush.
        func_8001669C(rdram, ctx);
    }
}

float fog_position(uint8_t* rdram, MipsContext* ctx, float z) {
    // The argument goes in f12 and the result comes back in f0.
    set_freg(ctx, 12, z);
    func_80015ADC(rdram, ctx);
    return freg(ctx, 0);
}

} // namespace

// ---- Render state of a slot's region -------------------------------------------------------

extern "C" void func_80015D48(uint8_t* rdram, MipsContext* ctx) {
    // The fog words are written only for regions with a fog mode, and they go through the
    // func_80015B4C cache.
    geometry_pair(rdram, kLevelGeometry);
    call_setter(rdram, ctx, func_80023924, 1);
    const uint32_t region = MEM_WU(world::kCurrentRegion);
    if (MEM_BU(room_of(rdram, region) + room::kFogMode) != 0) {
        call_setter(rdram, ctx, func_8002389C, kCycleTwo);
        call_setter(rdram, ctx, func_80015B4C, region);
    } else {
        call_setter(rdram, ctx, func_8002389C, kCycleOne);
    }
    call_setter(rdram, ctx, func_80015914, 0);
}

// ---- Fog ---------------------------------------------------------------------------------

extern "C" void func_80015B4C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t r = reg32(ctx, a0);
    // A region matching the cached room writes nothing.
    if (static_cast<int32_t>(r) == MEM_W(kFogRoom)) {
        return;
    }
    MEM_WU(kFogRoom) = r;
    const uint32_t room = room_of(rdram, r);
    if (MEM_BU(room + room::kFogMode) != 0) {
        // Near and far are converted by func_80015ADC before use.
        const float near = fog_position(rdram, ctx, static_cast<float>(MEM_HU(room + room::kFogNear)));
        const float far = fog_position(rdram, ctx, static_cast<float>(MEM_HU(room + room::kFogFar)));
        // If the converted near and far are 500 and 1000, the multiplier is 256 and the offset 0.
        // The multiplier fills the high 16 bits of the fog word and the offset the low 16.
        const uint32_t multiplier = trunc_wu(128000.0f / (far - near));
        const uint32_t offset = trunc_wu((500.0f - near) * 256.0f / (far - near));
        write_command(rdram, kFogWord, multiplier << 16 | (offset & 0xFFFF));
    } else {
        write_command(rdram, kFogWord, kFogOff);
    }
    // The fog colour word is written even when fog is off, with 0xFF in the low byte.
    write_command(rdram, kFogColour,
                  static_cast<uint32_t>(MEM_BU(room + room::kFogRed)) << 24 |
                      static_cast<uint32_t>(MEM_BU(room + room::kFogGreen)) << 16 |
                      static_cast<uint32_t>(MEM_BU(room + room::kFogBlue)) << 8 | 0xFF);
}

extern "C" void func_80015ADC(uint8_t* rdram, MipsContext* ctx) {
    // Computes 1000*(A*z+B)/(C*z+D). When the divisor is exactly 0, z is returned unchanged.
    const float z = freg(ctx, 12);
    const float w = MEM_F32(kFogC) * z + MEM_F32(kFogD);
    if (w != 0.0f) { // a NaN counts as not 0
        set_freg(ctx, 0, 1000.0f * (MEM_F32(kFogA) * z + MEM_F32(kFogB)) / w);
    } else {
        set_freg(ctx, 0, z);
    }
}

// Normalises the fog of every room, visible or not.
extern "C" void func_800159CC(uint8_t* rdram, MipsContext* ctx) {
    (void)ctx;
    constexpr uint16_t kDefaultLimit = 6144, kNearest = 1536, kDepth = 1152;
    const uint32_t count = MEM_WU(world::kRegionCount);
    uint32_t largest = 0;
    for (uint32_t r = 0; r < count; r++) {
        const uint32_t room = room_of(rdram, r);
        uint16_t& limit = MEM_HU(room + room::kFogLimit);
        uint16_t& near = MEM_HU(room + room::kFogNear);
        uint16_t& far = MEM_HU(room + room::kFogFar);
        uint8_t& mode = MEM_BU(room + room::kFogMode);
        // A limit of 0 becomes 6144. Then, for mode 2, near is raised to at least 1536, far is set
        // to near+1152 and the limit becomes far, so near 1000 gives 1536, 2688 and 2688.
        if (limit == 0) {
            limit = kDefaultLimit;
        }
        if (mode == 2) {
            if (near < kNearest) {
                near = kNearest;
            }
            far = static_cast<uint16_t>(near + kDepth);
            limit = far;
        } else if (mode == 1) {
            // Mode 1 with near 0 is left as it is.
            if (near != 0) {
                if (near < kNearest) {
                    near = kNearest;
                }
                // If the limit is below the clamped near, fog turns off. Otherwise far is raised
                // to the limit when it is 0 or above it, so near 2000, far 0 and limit 6144 give
                // far 6144.
                if (limit < near) {
                    mode = 0;
                    near = 0;
                } else if (far == 0 || far > limit) {
                    far = limit;
                }
            }
        } else {
            // Any mode other than 1 or 2 turns fog off.
            mode = 0;
            near = 0;
        }
        if (limit > largest) {
            largest = limit;
        }
    }
    // With no regions, 0 is stored.
    MEM_WU(kHalfFogLimit) = largest / 2;
}

// ---- Polygon passes ------------------------------------------------------------------------

extern "C" void func_800168BC(uint8_t* rdram, MipsContext* ctx) {
    geometry_pair(rdram, kPassGeometry);
    start_pass(rdram, ctx);
    // First pass: the render state is set per region, with two-cycle mode, other mode words and
    // fog for fog rooms. A polygon is drawn when it has a 0x600 bit and none of the kFirstPassSkip
    // bits.
    pass(
        rdram, ctx, region_node::kFirstPass, 0x800168BC,
        [&](uint32_t r) {
            if (MEM_BU(room_of(rdram, r) + room::kFogMode) != 0) {
                call_setter(rdram, ctx, func_8002389C, kCycleTwo);
                call_setter(rdram, ctx, func_80023968, 0xC8000000, 0x00112230);
                call_setter(rdram, ctx, func_800239CC, 24);
                call_setter(rdram, ctx, func_80015B4C, r);
            } else {
                call_setter(rdram, ctx, func_8002389C, kCycleOne);
                call_setter(rdram, ctx, func_80023968, 0x00442230, 0x00112230);
                call_setter(rdram, ctx, func_800239CC, 30);
            }
        },
        [](uint32_t flags) { return (flags & 0x600) != 0 && (flags & kFirstPassSkip) == 0; });
}

extern "C" void func_80016B88(uint8_t* rdram, MipsContext* ctx) {
    // Second pass: one shared state is set before start_pass, and the region callback does
    // nothing.
    geometry_pair(rdram, kPassGeometry);
    call_setter(rdram, ctx, func_8002389C, kCycleTwo);
    call_setter(rdram, ctx, func_80023968, 0xC8000000, 0x01124F50);
    call_setter(rdram, ctx, func_800239CC, 18);
    call_setter(rdram, ctx, func_80023E24, 0x8000);
    call_setter(rdram, ctx, func_80023924, 0);
    call_setter(rdram, ctx, func_800238E0, 0);
    call_setter(rdram, ctx, func_80023858, 0x00080000);
    write_command(rdram, 0xE3001801, 0x00000040);
    write_command(rdram, 0xE3001A01, 0x00000030);
    start_pass(rdram, ctx);
    pass(
        rdram, ctx, region_node::kSecondPass, 0x80016B88, [](uint32_t) {},
        [](uint32_t flags) { return (flags & 0x4) != 0 && (flags & 0x600) != 0 && (flags & kHidden) == 0; });
}

// ---- Vertex batch --------------------------------------------------------------------------

extern "C" void func_800166D4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t poly = reg32(ctx, a0);
    const uint32_t corners[3] = {MEM_HU(poly + polygon::kCorners), MEM_HU(poly + polygon::kCorners + 2),
                                 MEM_HU(poly + polygon::kCorners + 4)};
    // The loop makes room for the polygon's corners that are not yet in the batch. An empty batch
    // first writes the vertex-load word at kStreamAddress. If the count plus the missing corners
    // reaches kBatchLimit, the batch is flushed and the check repeats with all three corners
    // missing.
    for (;;) {
        if (MEM_WU(kBatchCount) == 0) {
            write_command(rdram, kVertexLoad32, MEM_WU(kStreamAddress));
        }
        uint32_t missing = 0;
        for (uint32_t c : corners) {
            missing += call_v0(rdram, ctx, func_80016590, c) < 0 ? 1 : 0;
        }
        if (MEM_WU(kBatchCount) + missing < kBatchLimit) {
            break;
        }
        func_8001669C(rdram, ctx);
    }
    uint32_t q[3];
    for (uint32_t i = 0; i < 3; i++) {
        // Each corner's batch position is reused when found, or else appended.
        int32_t position = call_v0(rdram, ctx, func_80016590, corners[i]);
        if (position < 0) {
            position = call_v0(rdram, ctx, func_800165DC, corners[i]);
        }
        q[i] = static_cast<uint32_t>(position);
    }
    // The three positions keep their cyclic order, and the start is chosen by q[0]. For q =
    // (3,5,7), the order is 7, 3, 5, and the word is 0x050E060A after each position is doubled.
    uint32_t a = q[2], b = q[0], c = q[1];
    if (q[0] == 0) {
        a = 0, b = q[1], c = q[2];
    } else if (q[0] == 1) {
        a = q[1], b = q[2], c = 1;
    }
    write_command(rdram, 0x05000000 | (a * 2) << 16 | (b * 2) << 8 | (c * 2), 0);
}

extern "C" void func_80016584(uint8_t* rdram, MipsContext* ctx) {
    (void)ctx;
    MEM_WU(kBatchCount) = 0;
}

extern "C" void func_80016590(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t index = reg32(ctx, a0);
    const int32_t count = MEM_W(kBatchCount);
    int32_t found = -1;
    // A linear search of the batch indexes returns the first position or -1. An empty batch
    // returns -1.
    for (int32_t k = 0; k < count; k++) {
        if (MEM_WU(kBatchIndexes + 4 * static_cast<uint32_t>(k)) == index) {
            found = k;
            break;
        }
    }
    set_reg32(ctx, v0, static_cast<uint32_t>(found));
}

// Appends without a limit check, relying on func_800166D4's room check. It records the index,
// copies the vertex record word by word from the current region to kVertexCursor, and returns the
// new position.
extern "C" void func_800165DC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t index = reg32(ctx, a0);
    const uint32_t k = MEM_WU(kBatchCount);
    MEM_WU(kBatchIndexes + 4 * k) = index;
    const uint32_t from = MEM_WU(world::kCurVertices) + world::kVertexSize * index;
    const uint32_t to = MEM_WU(kVertexCursor);
    for (uint32_t i = 0; i < world::kVertexSize; i += 4) {
        MEM_WU(to + i) = MEM_WU(from + i);
    }
    MEM_WU(kVertexCursor) = to + world::kVertexSize;
    MEM_WU(kBatchCount) = k + 1;
    set_reg32(ctx, v0, k);
}

extern "C" void func_8001669C(uint8_t* rdram, MipsContext* ctx) {
    (void)ctx;
    // The stream address moves past this batch's vertices, so the next load starts after them. For
    // example, 10 vertices advance it by 10*kVertexSize.
    MEM_WU(kStreamAddress) = MEM_WU(kStreamAddress) + world::kVertexSize * MEM_WU(kBatchCount);
    MEM_WU(kBatchCount) = 0;
}

// ---- Texture records -----------------------------------------------------------------------

extern "C" void func_80015228(uint8_t* rdram, MipsContext* ctx) {
    // Only the first record whose id byte equals a0 changes. Clearing runs before setting, so a
    // bit in both masks ends up set. An id above 255 never matches.
    const uint32_t id = reg32(ctx, a0), set_bits = reg32(ctx, a1), clear_bits = reg32(ctx, a2);
    const int32_t count = MEM_W(kTextureRecordCount);
    const uint32_t records = MEM_WU(kTextureRecords);
    for (int32_t i = 0; i < count; i++) {
        const uint32_t record = records + kTextureRecordSize * static_cast<uint32_t>(i);
        if (MEM_BU(record + texture_record::kId) == id) {
            uint32_t& flags = MEM_WU(record + texture_record::kFlags);
            flags = (flags & ~clear_bits) | set_bits;
            return;
        }
    }
}

// ---- Sorted polygons -------------------------------------------------------------------------

namespace {

// Each sorted entry is 12 bytes, holding a 1, the region byte, the polygon index and the sort key,
// with at most 768 entries.
constexpr uint32_t kDrawEntries = 0x801CD8F0, kDrawEntryCount = 0x8012BEA8, kDrawEntriesMax = 768;
constexpr uint32_t kDistanceOfPoints = 0x80060528;
constexpr uint32_t kStateMarker = 0x801C8AB8; // word: render state written last
constexpr uint32_t kImageMarker = 0x801CFE00; // word: 0 = a level texture is loaded
// kSortedEnter combines the blend and cutout bits.
constexpr uint32_t kSortedEnter = 0x9, kSortedBlend = 0x1, kSortedTint = 0x2, kSortedCutout = 0x8;

// The blended-polygon state of a marker, written only when the marker changes.
void sorted_state(uint8_t* rdram, MipsContext* ctx, uint32_t marker, uint32_t geometry, uint32_t cycle, uint32_t mode1,
                  uint32_t env) {
    // The same marker as last time writes nothing. An env of 0 skips the 0xFB word.
    if (MEM_WU(kStateMarker) == marker) return;
    MEM_WU(kStateMarker) = marker;
    geometry_pair(rdram, geometry);
    call_setter(rdram, ctx, func_8002389C, cycle);
    call_setter(rdram, ctx, func_80023968, mode1, 0x00104A50);
    call_setter(rdram, ctx, func_80023E24, 0x8000);
    call_setter(rdram, ctx, func_80023924, 0);
    call_setter(rdram, ctx, func_800238E0, 0);
    call_setter(rdram, ctx, func_80023858, 0x00080000);
    if (env != 0) write_command(rdram, 0xFB000000, env);
}

} // namespace

// Queues sorted polygons. Each visible region is walked with the blend and cutout node bits. Every
// polygon with either bit that is not hidden gets an entry keyed by its eye distance plus its
// texture number. Once 768 entries exist, the callback stops the walk and the function returns.
extern "C" void func_80016FB8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t count = MEM_WU(world::kRegionCount);
    const uint32_t eye = MEM_WU(kEyeShape);
    for (uint32_t r = 0; r < count; r++) {
        if (MEM_BU(MEM_WU(world::kRegions) + world::kRegionSize * r) == 0) continue;
        make_current(rdram, ctx, r);
        const uint32_t polygons = MEM_WU(world::kCurPolygons), vertices = MEM_WU(world::kCurVertices);
        bool full = false;
        walk_tree(rdram, ctx, r, kSortedEnter, 0x80016FB8, [&](uint32_t poly) {
            const uint32_t flags = MEM_WU(poly + polygon::kFlags);
            // A polygon with only the tint bit is not queued.
            if ((flags & kSortedEnter) == 0 || (flags & kHidden) != 0) return true;
            StackFrame frame(ctx, 0x28);
            const uint32_t centroid = frame.base() + 0x18;
            for (uint32_t axis = 0; axis < 3; axis++) {
                int32_t sum = 0;
                for (uint32_t c = 0; c < 3; c++) {
                    const uint32_t v = vertices + world::kVertexSize * MEM_HU(poly + polygon::kCorners + 2 * c);
                    sum += MEM_H(v + 2 * axis);
                }
                // The centroid is the truncated average of the integer corner coordinates, shifted
                // left by 10 to match the eye's fixed units. Coordinates 10, 11 and 13 sum to 34,
                // giving 11 and then 11264.
                MEM_W(centroid + 4 * axis) = static_cast<int32_t>(div_s32(sum, 3).quotient) << 10;
            }
            const int32_t d = static_cast<int32_t>(call_with_args(rdram, ctx, kDistanceOfPoints, {eye, centroid}));
            const uint32_t n = MEM_WU(kDrawEntryCount);
            const uint32_t at = kDrawEntries + 12 * n;
            MEM_BU(at) = 1;
            MEM_BU(at + 1) = static_cast<uint8_t>(r);
            MEM_WU(at + 4) = (poly - polygons) / world::kPolygonSize;
            MEM_W(at + 8) = trunc_w(static_cast<float>(d) + static_cast<float>(MEM_H(poly + polygon::kTexture)));
            MEM_WU(kDrawEntryCount) = n + 1;
            full = n + 1 >= kDrawEntriesMax;
            return !full;
        });
        // The remaining regions are skipped once the table is full.
        if (full) return;
    }
}

// Draws sorted entry a0. The blend, tint and cutout bits are tested in that order, so a polygon
// with blend and cutout takes the blend state.
extern "C" void func_8001732C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t at = kDrawEntries + 12 * reg32(ctx, a0);
    const uint32_t r = MEM_BU(at + 1);
    make_current(rdram, ctx, r);
    func_80024480(rdram, ctx);
    const uint32_t poly = MEM_WU(world::kCurPolygons) + world::kPolygonSize * MEM_WU(at + 4);
    const uint32_t flags = MEM_WU(poly + polygon::kFlags);
    const int32_t t = MEM_H(poly + polygon::kTexture);
    if ((flags & kSortedBlend) != 0) {
        sorted_state(rdram, ctx, 5, 0x00210005, kCycleTwo, 0xC8000000, 0xFFFFFFA0);
        // This setter runs even when sorted_state writes nothing. Tint, by contrast, sets its
        // value only when its marker changes.
        call_setter(rdram, ctx, func_800239CC, t < 0 ? 23 : 11);
    } else if ((flags & kSortedTint) != 0) {
        if (MEM_WU(kStateMarker) != 6) {
            sorted_state(rdram, ctx, 6, 0x00210005, kCycleTwo, 0xC8000000, 0xFFFFFFFF);
            call_setter(rdram, ctx, func_800239CC, 11);
        }
    } else if ((flags & kSortedCutout) != 0) {
        sorted_state(rdram, ctx, 7, 0x00200005, kCycleOne, 0x00404A50, 0);
        call_setter(rdram, ctx, func_800239CC, t < 0 ? 21 : 10);
    }
    if (t < 0) {
        // A negative texture is drawn as a colour: its 5-bit fields at bits 10, 5 and 0 move to
        // bits 27, 19 and 11, with 0xFF in the low byte. Low bits of 0x7FFF give 0xF8F8F8FF.
        const uint32_t u = static_cast<uint32_t>(t);
        write_command(rdram, 0xFA000000, ((u >> 10) & 0x1F) << 27 | ((u >> 5) & 0x1F) << 19 | (u & 0x1F) << 11 | 0xFF);
    } else if (MEM_W(kImageMarker) != 0 || t != MEM_W(kLastTexture)) {
        MEM_W(kLastTexture) = t;
        MEM_W(kImageMarker) = 0;
        call_with_args(rdram, ctx, kTextureLoad, {static_cast<uint32_t>(t)});
    }
    call_setter(rdram, ctx, func_80015B4C, r);
    const uint32_t vertices = MEM_WU(world::kCurVertices);
    // The corners are copied in the order 2, 1, 0, 16 bytes each, with the halfword at +6 of each
    // copy zeroed.
    for (uint32_t c = 3; c-- > 0;) {
        const uint32_t from = vertices + world::kVertexSize * MEM_HU(poly + polygon::kCorners + 2 * c);
        const uint32_t to = MEM_WU(kVertexCursor);
        for (uint32_t i = 0; i < 16; i += 4) MEM_WU(to + i) = MEM_WU(from + i);
        MEM_HU(to + 6) = 0;
        MEM_WU(kVertexCursor) = to + 16;
    }
    call_setter(rdram, ctx, func_800244AC, 1);
}
