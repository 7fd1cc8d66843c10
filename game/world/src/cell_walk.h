#pragma once
// The depth-first walk of the current region's box tree that the collision query, the
// line of sight and the edge search share.
#include <game/kit.h>
#include <game/world/functions.h>

#include <cstdint>
#include <cstdio>

namespace game::world::detail {

inline constexpr uint32_t kMaxPendingCells = 128;

// Visits the leaf cells whose boxes meet `box` (x min, x max, y min, y max, z min, z max),
// first children first, and calls `on_polygon(polygon)` for each entry of a leaf's index
// list in order. More than kMaxPendingCells waiting nodes report "[Game] <what> <region>:
// ..." and stop the game at `caller`; the walk then answers false.
template <class OnPolygon>
bool walk_cells(uint8_t* rdram, MipsContext* ctx, const int32_t box[6], const char* what, uint32_t caller,
                OnPolygon&& on_polygon) {
    uint16_t pending[kMaxPendingCells];
    uint32_t count = 1;
    pending[0] = 0;
    while (count != 0) {
        uint32_t n = pending[--count];
        for (;;) {
            const uint32_t node = MEM_WU(kCurCells) + kCellSize * n;
            if (!(MEM_H(node + cell::kXMax) >= box[0] && MEM_H(node + cell::kYMax) >= box[2] &&
                  MEM_H(node + cell::kXMin) <= box[1] && MEM_H(node + cell::kYMin) <= box[3] &&
                  MEM_H(node + cell::kZMax) >= box[4] && MEM_H(node + cell::kZMin) <= box[5])) {
                break;
            }
            const uint32_t first = MEM_HU(node + cell::kFirstChild);
            if (first != 0) {
                if (count == kMaxPendingCells) {
                    std::fprintf(stderr, "[Game] %s %d: more than %u pending nodes\n", what, MEM_W(kCurrentRegion),
                                 kMaxPendingCells);
                    call_endless_stop(rdram, ctx, caller);
                    return false;
                }
                pending[count++] = MEM_HU(node + cell::kSecondChild);
                n = first;
                continue;
            }
            for (uint32_t at = MEM_WU(kCurIndexLists) + 2 * MEM_HU(node + cell::kSecondChild);; at += 2) {
                const uint32_t polygon = MEM_HU(at);
                if (polygon == 0xFFFF) break;
                on_polygon(polygon);
            }
            break;
        }
    }
    return true;
}

} // namespace game::world::detail
