// The objects of one view: visibility and distance checks, near opaque models drawn at
// once, everything else (with the level's sorted triangle lists) drawn back to front.
#include <game/draw/functions.h>

#include <game/render/functions.h>

#include <vantor/display_list_patches.h>

using namespace game;
using namespace game::draw;
using namespace mips_reg;

namespace {

// Neighbours of the engine.
constexpr uint32_t kAddRegionEntries = 0x80016FB8;
constexpr uint32_t kPlacedItems = 0x80016E60;
constexpr uint32_t kMayBeVisible = 0x8001B5EC;
constexpr uint32_t kDistance = 0x80060528;
constexpr uint32_t kObjectMatrix = 0x8001CF20;
constexpr uint32_t kObjectModel = 0x8001BD5C;
constexpr uint32_t kSceneNode = 0x80026D18;
constexpr uint32_t kRegionTriangles = 0x8001732C;
constexpr uint32_t kSort = 0x8001B508;
constexpr uint32_t kTranslucentQuads = 0x80011F28;
constexpr uint32_t kEffectChains = 0x80012C00;

// Written after each object's model with 0x40 as its second word, so the matrix set by
// kObjectMatrix for one object is undone before the next object is drawn.
constexpr uint32_t kPopMatrix = 0xD8380002;
// Objects farther than this are dropped unless bit 0x20000000 of their second flag word is set.
constexpr int32_t kFarLimit = 3500;
// Opaque objects nearer than this are drawn at once; the rest wait for the sorted pass. For
// example, d = 3200 passes kFarLimit but goes to the list.
constexpr int32_t kAtOnceLimit = 3000;

// Type byte of each draw-list entry; the back-to-front pass dispatches on it and skips any other
// value.
enum : uint8_t { kEntryObject = 0, kEntryRegion = 1, kEntryNode = 2 };

// Unused arguments are passed as 0 rather than whatever a0 and a1 held before; the callee's v0 is
// returned.
uint32_t call(uint8_t* rdram, MipsContext* ctx, uint32_t addr, uint32_t arg0 = 0, uint32_t arg1 = 0) {
    set_reg32(ctx, a0, arg0);
    set_reg32(ctx, a1, arg1);
    call_function(rdram, ctx, addr);
    return reg32(ctx, v0);
}

// Distances reach the engine as the bit pattern of a float in an integer register, for example
// 3000 becomes the bits of 3000.0f.
uint32_t distance_bits(int32_t d) {
    return float_to_bits(static_cast<float>(d));
}

// The matrix must be set before the model is drawn under it, and popped afterwards so it does not
// carry into the next object.
void draw_object(uint8_t* rdram, MipsContext* ctx, uint32_t object, int32_t d) {
    call(rdram, ctx, kObjectMatrix, object);
    call(rdram, ctx, kObjectModel, object, distance_bits(d));
    render::write_command(rdram, kPopMatrix, 0x40);
    vantor::close_transform_group(rdram);
}

// Appends at index count without a bound check; the caller compares kDrawCount with kDrawListMax
// first. The count grows only after the entry is written.
void add_entry(uint8_t* rdram, uint8_t type, uint32_t object, int32_t d) {
    const uint32_t count = MEM_WU(kDrawCount);
    const uint32_t at = kDrawList + kDrawEntrySize * count;
    MEM_BU(at + entry::kType) = type;
    MEM_WU(at + entry::kObject) = object;
    MEM_W(at + entry::kDistance) = d;
    MEM_WU(kDrawCount) = count + 1;
}

} // namespace

extern "C" void func_8001B7F8(uint8_t* rdram, MipsContext* ctx) {
    // Reset to -1 so the texture, render state and model cached from the previous view are not
    // taken as still set.
    MEM_W(kLastTexture) = -1;
    MEM_W(kLastTextureSource) = -1;
    MEM_W(kLastRenderState) = -1;
    MEM_W(kLastModel) = -1;
    // Cleared before the region entries and placed items run, since those calls come first and can
    // fill the list (see the bound check below).
    MEM_WU(kDrawCount) = 0;
    call(rdram, ctx, kAddRegionEntries);
    call(rdram, ctx, kPlacedItems);

    const uint32_t view = MEM_WU(render::kCurrentView);
    uint32_t next = MEM_WU(kObjectHead);
    while (next != 0) {
        // The list holds 768 entries; the region entries may already have filled it, and
        // an entry past it would land on the game's next table.
        if (MEM_WU(kDrawCount) >= kDrawListMax) break;
        const uint32_t o = next;
        // The next link is read before any continue, so a skipped object does not break the walk.
        next = MEM_WU(o + object::kNext);
        const uint32_t flags = MEM_WU(o + object::kFlags);
        // An object counts only with flag 0x80 set and flag 0x40000 clear.
        if ((flags & 0x80) == 0 || (flags & 0x40000) != 0) continue;
        // Only the low byte of the visibility result is compared with 1.
        if ((call(rdram, ctx, kMayBeVisible, o) & 0xFF) != 1) continue;
        const uint32_t body = MEM_WU(o + object::kBody);
        const int32_t d = static_cast<int32_t>(call(rdram, ctx, kDistance, MEM_WU(kViewerWord), body));
        if ((MEM_WU(o + object::kFlags2) & 0x20000000) == 0 && d > kFarLimit) continue;

        const uint8_t kind = MEM_BU(o + object::kKind);
        // Kind 7 always goes to the list as a scene-node entry, however near it is.
        if (kind == 7) {
            add_entry(rdram, kEntryNode, o, d);
            continue;
        }
        if (kind == 1) {
            const uint32_t player = MEM_WU(o + object::kPlayer);
            // A kind-1 object belonging to this view and not hidden (hidden byte 255) is always
            // sorted; any other kind-1 object falls through to the near-opaque test below.
            if (MEM_BU(player + kPlayerView) == view && MEM_BU(player + kPlayerHidden) != 255) {
                add_entry(rdram, kEntryObject, o, d);
                continue;
            }
        } else if (kind != 2 && kind != 4 && kind != 6 && kind != 12) {
            continue;
        }
        // Drawing at once needs all three: d below 3000, body opacity 255 and flag 0x20000 clear.
        // At d = 2999 with full opacity it is drawn now; at d = 3000 it is sorted.
        if (d < kAtOnceLimit && MEM_HU(body + kBodyOpacity) == 255 && (flags & 0x20000) == 0) {
            draw_object(rdram, ctx, o, d);
        } else {
            add_entry(rdram, kEntryObject, o, d);
        }
    }

    const uint32_t count = MEM_WU(kDrawCount);
    call(rdram, ctx, kSort, 0, count - 1);
    // Translucent quads are drawn after the sort and before any list entry.
    call(rdram, ctx, kTranslucentQuads);
    // Walks from the last sorted entry down to index 0; with a count of 0 the body never runs.
    for (uint32_t i = count; i-- > 0;) {
        const uint32_t at = kDrawList + kDrawEntrySize * i;
        const uint32_t o = MEM_WU(at + entry::kObject);
        const int32_t d = MEM_W(at + entry::kDistance);
        switch (MEM_BU(at + entry::kType)) {
        // Region entries are passed the list index i, not the object word.
        case kEntryRegion: call(rdram, ctx, kRegionTriangles, i); break;
        case kEntryObject: draw_object(rdram, ctx, o, d); break;
        case kEntryNode: call(rdram, ctx, kSceneNode, o, distance_bits(d)); break;
        default: break;
        }
    }
    // Effect chains are drawn last, over everything else in the view.
    call(rdram, ctx, kEffectChains);
}
