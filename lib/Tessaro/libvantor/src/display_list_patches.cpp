// The display-list patches. Their state is process-wide and touched only by the game
// thread that builds the frame's display list.
#include <vantor/display_list_patches.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include <vantor/memory.h>

namespace vantor {

namespace {

// Extended commands: 0x64 in the top byte of word 0, the sub-command below it.
constexpr uint32_t kExtended = 0x64000000;
constexpr uint32_t kCmdFrameRate = kExtended | 0x09;
constexpr uint32_t kCmdOpenGroup = kExtended | 0x0C;
constexpr uint32_t kCmdPopGroup = kExtended | 0x0D;
constexpr uint32_t kCmdScissorPush = kExtended | 0x17;
constexpr uint32_t kCmdScissorPop = kExtended | 0x18;
constexpr uint32_t kCmdScissor = kExtended | 0x05;
constexpr uint32_t kCmdRectAlign = kExtended | 0x06;

// The F3DEX2 no-op carrying the marker "KVd" and the enable word (set 1, opcode 0x64).
constexpr uint32_t kEnableWord0 = 0xE0000000u | (uint32_t('K') << 16) | (uint32_t('V') << 8) | uint32_t('d');
constexpr uint32_t kEnableWord1 = 0x10000064;
constexpr uint32_t kFramesPerSecond = 25;
// The header's last command branches without return to c + kPatchHeaderSize, so execution skips
// the identity matrix data written right after the header.
constexpr uint32_t kBranchNoReturn = 0xDE010000;
constexpr uint32_t kMatrixPush = 0xDA380000;
constexpr uint32_t kMatrixPop0 = 0xD8380002;
constexpr uint32_t kMatrixPop1 = 0x00000040;
// 88 bytes: the 6 header words (24 bytes) plus the 16 words (64 bytes) of the identity matrix.
constexpr uint32_t kPatchHeaderSize = 88;
// The identity matrix starts right after the 6 header words.
constexpr uint32_t kIdentityOffset = 24;

constexpr uint32_t kFlagsPlain = 0x0200AAAD;
constexpr uint32_t kFlagsTracked = 0x02008AAD;
constexpr uint32_t kFlagsMatrix = 0x00002001;

// Anchors: left edge 0, right edge 1024, no anchoring 2048.
constexpr uint32_t kFullScissorAnchors = 1024u << 14;
constexpr uint32_t kFullScissorBottom = 960;
constexpr uint32_t kAlignNeutral = 0x00800800;
constexpr uint32_t kAlignRight = 0x00400400;
constexpr uint32_t kAlignRightOffset = 0xFB000000; // x -1280 quarter pixels, y 0

// Upper limit for the factor taken from the HUD hook.
constexpr float kMaxWidescreenFactor = 1.3f;

// The current view's rectangle in pixels (left, top, right, bottom), the scissor clamp.
constexpr uint32_t kViewLeft = 0x8012AAF0;
constexpr uint32_t kViewTop = 0x8012E410;
constexpr uint32_t kViewRight = 0x8012BFC8;
constexpr uint32_t kViewBottom = 0x80132270;
// In quarter pixels, the unit of the scissor fields, so 16 is 4 pixels.
constexpr int32_t kScissorMargin = 16;

// One object seen in a frame: its key and position, the motion found when it was last matched, and
// id_address, the guest word of its open-group command that receives the group id after matching.
struct TrackedObject {
    int32_t key;
    int32_t x, y;
    int32_t motion_x, motion_y;
    bool matched;
    uint32_t group_id;
    uint32_t id_address;
};

// A candidate match between a previous-frame and a current-frame object, by their indices, with
// their squared distance.
struct Pair {
    uint64_t distance;
    uint16_t previous;
    uint16_t current;
};

// The union of the scissor rectangles seen for one region in a frame; valid stays false until the
// first one.
struct ScissorBound {
    int32_t left, top, right, bottom;
    bool valid;
};
using ScissorTable = std::array<ScissorBound, 256>;

// current and previous hold this frame's and last frame's tracked objects for matching, pairs is
// reused by each match, and the two scissor tables of each kind are indexed by whether the view's
// left edge is past 0.
struct PatchState {
    std::array<TrackedObject, kMaxTrackedObjects> current{};
    uint32_t current_count = 0;
    std::array<TrackedObject, kMaxTrackedObjects> previous{};
    uint32_t previous_count = 0;
    std::vector<Pair> pairs;
    int32_t pending_key = 0;
    int32_t pending_x = 0, pending_y = 0;
    uint32_t group_counter = 0;
    bool tracked_group_open = false;
    uint32_t pending_group_id = 0;
    bool pending_group_opened = false;
    bool extended_scissor_open = false;
    float widescreen_factor = 1.0f;
    std::array<float, 3> saved_scales{};
    uint32_t identity_address = 0;
    std::array<ScissorTable, 2> previous_bounds{};
    std::array<ScissorTable, 2> current_bounds{};
};

// Function-local static, built on first use and kept for the rest of the process.
PatchState& state() {
    static PatchState s;
    return s;
}

ExpandFactorHook g_aspect_hook = nullptr;
ExpandFactorHook g_hud_hook = nullptr;

// Writes the words at the display-list cursor kept in guest memory and stores the cursor back
// advanced 4 bytes per word, e.g. 6 words move it 24 bytes.
void emit(uint8_t* rdram, std::initializer_list<uint32_t> words) {
    uint32_t cursor = mem_wu(rdram, kDisplayListCursor);
    for (uint32_t word : words) {
        mem_wu(rdram, cursor) = word;
        cursor += 4;
    }
    mem_wu(rdram, kDisplayListCursor) = cursor;
}

uint32_t cursor_of(uint8_t* rdram) {
    return mem_wu(rdram, kDisplayListCursor);
}

void emit_pop_group(uint8_t* rdram) {
    emit(rdram, {kCmdPopGroup, 0x00000001});
}

void emit_full_scissor(uint8_t* rdram) {
    emit(rdram, {kCmdScissorPush, 0, kCmdScissor, kFullScissorAnchors, 0, kFullScissorBottom});
}

void emit_neutral_align_and_pop(uint8_t* rdram) {
    emit(rdram, {kCmdRectAlign, kAlignNeutral, 0, 0, kCmdScissorPop, 0});
}

int64_t abs64(int32_t v) {
    return std::llabs(static_cast<int64_t>(v));
}

uint64_t abs_difference(int64_t a, int64_t b) {
    return a >= b ? static_cast<uint64_t>(a - b) : static_cast<uint64_t>(b - a);
}

} // namespace

void set_expand_factor_hooks(ExpandFactorHook aspect, ExpandFactorHook hud) {
    g_aspect_hook = aspect;
    g_hud_hook = hud;
}

float aspect_expand_factor() {
    return g_aspect_hook != nullptr ? g_aspect_hook() : 1.0f;
}

float hud_expand_factor() {
    return g_hud_hook != nullptr ? g_hud_hook() : 1.0f;
}

// Resets every field but keeps the pairs vector's allocation: the vector is moved out, emptied and
// moved back after the reset.
void reset_display_list_patches() {
    PatchState& s = state();
    std::vector<Pair> pairs = std::move(s.pairs);
    pairs.clear();
    s = PatchState{};
    s.pairs = std::move(pairs);
}

uint32_t frame_identity_matrix_address() {
    return state().identity_address;
}

float widescreen_factor() {
    return state().widescreen_factor;
}

// Starts each frame's list with the patch header, then the identity matrix that the header's
// branch skips; its address stays in state for open_transform_group_with_matrix. Only
// current_count is cleared, so last frame's objects stay in previous for matching.
void begin_frame_display_list(uint8_t* rdram) {
    PatchState& s = state();
    const uint32_t c = cursor_of(rdram);
    emit(rdram, {kEnableWord0, kEnableWord1, kCmdFrameRate, kFramesPerSecond, kBranchNoReturn, c + kPatchHeaderSize});
    // The fixed-point identity: integer halves of the rows, then the fractions (all zero).
    emit(rdram, {0x00010000, 0, 1, 0, 0, 0x00010000, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0});
    // The mask keeps the low 29 bits, e.g. c = 0x80123440 puts the matrix at 0x80123458, stored as
    // 0x00123458.
    s.identity_address = (c + kIdentityOffset) & 0x1FFFFFFF;
    s.current_count = 0;
    s.tracked_group_open = false;
}

void open_transform_group(uint8_t* rdram, uint32_t group_id) {
    emit(rdram, {kCmdOpenGroup, group_id, kFlagsPlain, 0});
}

void close_transform_group(uint8_t* rdram) {
    emit_pop_group(rdram);
}

void set_tracked_object_key(uint8_t*, int32_t key) {
    state().pending_key = key;
}

void set_tracked_object_position(uint8_t*, int32_t x, int32_t y) {
    state().pending_x = x;
    state().pending_y = y;
}

// A still-open tracked group is closed first, so each tracked object's group ends where the next
// one begins.
void begin_tracked_object_group(uint8_t* rdram) {
    PatchState& s = state();
    if (s.tracked_group_open) {
        emit_pop_group(rdram);
    }
    // Past the table's end an object still gets its group, but keeps the placeholder id
    // and takes no part in the matching.
    if (s.current_count < kMaxTrackedObjects) {
        // id_address is cursor + 4, the second word of the open-group command emitted just below,
        // where the placeholder id goes.
        s.current[s.current_count++] =
            TrackedObject{s.pending_key, s.pending_x, s.pending_y, 0, 0, false, 0, cursor_of(rdram) + 4};
    }
    emit(rdram, {kCmdOpenGroup, kTrackedPlaceholderId, kFlagsTracked, 0});
    s.tracked_group_open = true;
}

// Pairs each current object with at most one previous object of the same key, nearest first, so a
// matched object inherits its previous group id; then writes every recorded object's id into its
// open-group command and makes this frame the previous one.
void match_tracked_objects(uint8_t* rdram) {
    PatchState& s = state();
    if (s.tracked_group_open) {
        emit_pop_group(rdram);
        s.tracked_group_open = false;
    }

    s.pairs.clear();
    for (uint32_t i = 0; i < s.current_count; i++) {
        const TrackedObject& cur = s.current[i];
        for (uint32_t j = 0; j < s.previous_count; j++) {
            const TrackedObject& prev = s.previous[j];
            if (prev.key != cur.key) {
                continue;
            }
            // An object not matched last frame is searched within 0x10000; a matched one within
            // three times its larger motion component, capped at 0xE000, plus 0x2000, e.g. motion
            // (0x1000, -0x800) gives 0x3000 + 0x2000 = 0x5000.
            int64_t radius = 0x10000;
            if (prev.matched) {
                radius = std::min<int64_t>(3 * std::max(abs64(prev.motion_x), abs64(prev.motion_y)), 0xE000) + 0x2000;
            }
            // Differences of 32-bit values squared fit 64 unsigned bits; their sum saturates,
            // so objects far apart never wrap around into a match.
            const uint64_t dx = abs_difference(static_cast<int64_t>(prev.x) + prev.motion_x, cur.x);
            const uint64_t dy = abs_difference(static_cast<int64_t>(prev.y) + prev.motion_y, cur.y);
            const uint64_t dx2 = dx * dx, dy2 = dy * dy;
            const uint64_t distance = dx2 > UINT64_MAX - dy2 ? UINT64_MAX : dx2 + dy2;
            // radius is at most 0xE000 + 0x2000 = 0x10000, so its square, at most 2^32, fits
            // int64.
            if (distance <= static_cast<uint64_t>(radius * radius)) {
                s.pairs.push_back(Pair{distance, static_cast<uint16_t>(j), static_cast<uint16_t>(i)});
            }
        }
    }
    // stable_sort keeps generation order on equal distances, so a tie goes to the lower current
    // index, then the lower previous index.
    std::stable_sort(s.pairs.begin(), s.pairs.end(),
                     [](const Pair& a, const Pair& b) { return a.distance < b.distance; });

    std::array<bool, kMaxTrackedObjects> previous_used{};
    std::array<bool, kMaxTrackedObjects> current_used{};
    // Greedy assignment: the nearest remaining pair wins, and any later pair reusing either object
    // is skipped.
    for (const Pair& pair : s.pairs) {
        if (previous_used[pair.previous] || current_used[pair.current]) {
            continue;
        }
        previous_used[pair.previous] = true;
        current_used[pair.current] = true;
        const TrackedObject& prev = s.previous[pair.previous];
        TrackedObject& cur = s.current[pair.current];
        cur.group_id = prev.group_id;
        // Motion is the actual displacement from the previous position, computed in unsigned
        // arithmetic so it wraps instead of overflowing.
        cur.motion_x = static_cast<int32_t>(static_cast<uint32_t>(cur.x) - static_cast<uint32_t>(prev.x));
        cur.motion_y = static_cast<int32_t>(static_cast<uint32_t>(cur.y) - static_cast<uint32_t>(prev.y));
        cur.matched = true;
    }

    for (uint32_t i = 0; i < s.current_count; i++) {
        TrackedObject& cur = s.current[i];
        if (!cur.matched) {
            // A fresh id takes the low 24 bits of the counter with 0x40000000 set, e.g. counter 5
            // gives 0x40000005; after 2^24 ids the low bits repeat.
            cur.group_id = (s.group_counter & 0xFFFFFF) | 0x40000000;
            s.group_counter++;
        }
        // Patches the placeholder in the open-group command emitted earlier in this frame.
        mem_wu(rdram, cur.id_address) = cur.group_id;
    }

    // Copies this frame's objects into previous so the next call matches against them.
    s.previous = s.current;
    s.previous_count = s.current_count;
    s.current_count = 0;
}

void set_pending_group_id(uint8_t*, uint32_t group_id) {
    state().pending_group_id = group_id;
}

// Emits an open-group command and a matrix push of this frame's identity matrix, so
// begin_frame_display_list must have run this frame; close_transform_group_with_matrix pops both.
void open_transform_group_with_matrix(uint8_t* rdram, uint32_t group_id) {
    mem_hu(rdram, kVertexCacheCount) = 0;
    emit(rdram, {kCmdOpenGroup, group_id, kFlagsMatrix, 0, kMatrixPush, state().identity_address});
}

void close_transform_group_with_matrix(uint8_t* rdram) {
    mem_hu(rdram, kVertexCacheCount) = 0;
    emit(rdram, {kMatrixPop0, kMatrixPop1, kCmdPopGroup, 0x00000001});
}

// A pending id of 0 means none; the id is consumed either way, so each set opens at most one
// group.
void open_pending_transform_group(uint8_t* rdram) {
    PatchState& s = state();
    if (s.pending_group_id != 0) {
        open_transform_group_with_matrix(rdram, s.pending_group_id);
        s.pending_group_opened = true;
    }
    s.pending_group_id = 0;
}

// Closes only a group that open_pending_transform_group actually opened.
void close_pending_transform_group(uint8_t* rdram) {
    PatchState& s = state();
    if (s.pending_group_opened) {
        close_transform_group_with_matrix(rdram);
        s.pending_group_opened = false;
    }
}

void open_extended_scissor(uint8_t* rdram) {
    emit_full_scissor(rdram);
    state().extended_scissor_open = true;
}

// Does nothing unless an extended scissor is open; a negative side writes zero alignment words, 0
// the neutral ones, and a positive side the right alignment with its offset.
void set_extended_rect_align(uint8_t* rdram, int32_t side) {
    if (!state().extended_scissor_open) {
        return;
    }
    if (side < 0) {
        emit(rdram, {kCmdRectAlign, 0, 0, 0});
    } else if (side == 0) {
        emit(rdram, {kCmdRectAlign, kAlignNeutral, 0, 0});
    } else {
        emit(rdram, {kCmdRectAlign, kAlignRight, kAlignRightOffset, kAlignRightOffset});
    }
}

// Resets the alignment to neutral before popping the scissor pushed by open_extended_scissor.
void close_extended_scissor(uint8_t* rdram) {
    if (!state().extended_scissor_open) {
        return;
    }
    emit_neutral_align_and_pop(rdram);
    state().extended_scissor_open = false;
}

void apply_widescreen_projection_scale(uint8_t* rdram) {
    PatchState& s = state();
    const float f = std::min(kMaxWidescreenFactor, hud_expand_factor());
    s.widescreen_factor = f;
    for (int i = 0; i < 3; i++) {
        float& scale = mem_f32(rdram, kScreenScaleFloats[i]);
        s.saved_scales[i] = scale;
        scale = scale * f;
    }
}

// Uses the factor stored by apply_widescreen_projection_scale and does nothing at 1.0; otherwise
// pushes a full scissor and shifts rectangles by offsets in quarter pixels, x in the high half and
// y in the low. For 1.25: d = 0.25, ox = -160, oy = -32, offsets 0xFF60FFE0.
void open_widescreen_scissor(uint8_t* rdram) {
    const float factor = state().widescreen_factor;
    if (factor == 1.0f) {
        return;
    }
    const float d = factor - 1.0f;
    const int32_t ox = static_cast<int32_t>(-160.0f * d * 4.0f);
    const int32_t oy = static_cast<int32_t>(d * -32.0f * 4.0f);
    const uint32_t offsets = (static_cast<uint32_t>(ox) << 16) | (static_cast<uint32_t>(oy) & 0xFFFF);
    emit_full_scissor(rdram);
    emit(rdram, {kCmdRectAlign, kAlignNeutral, offsets, offsets});
}

void restore_widescreen_projection(uint8_t* rdram) {
    PatchState& s = state();
    // At factor 1.0 the scales were multiplied by 1 and no scissor was pushed, so there is nothing
    // to undo.
    if (s.widescreen_factor == 1.0f) {
        return;
    }
    for (int i = 0; i < 3; i++) {
        mem_f32(rdram, kScreenScaleFloats[i]) = s.saved_scales[i];
    }
    emit_neutral_align_and_pop(rdram);
    // Resetting to 1.0 makes a second restore without a new apply do nothing.
    s.widescreen_factor = 1.0f;
}

// Widens a scissor command to cover the union of the rectangles seen for the same region this
// frame and last frame, plus a margin, clamped to the view rectangle; rewrites the command's first
// word in place and returns the new second word.
uint32_t widen_scissor(uint8_t* rdram, uint32_t first, uint8_t region, uint32_t command, uint32_t second_word) {
    PatchState& s = state();
    const int32_t view_left = mem_w(rdram, kViewLeft);
    // Two tables are kept, one for views whose left edge is past 0 and one for the rest.
    const int half = view_left > 0 ? 1 : 0;
    // first == 0 starts a new frame for this table: the current bounds become the previous ones
    // and the current table is cleared.
    if (first == 0) {
        s.previous_bounds[half] = s.current_bounds[half];
        s.current_bounds[half] = ScissorTable{};
    }

    const uint32_t f = mem_wu(rdram, command);
    // Left and top are the 12-bit fields at bits 12 to 23 and 0 to 11 of the first word; right and
    // bottom sit at the same places in the second.
    int32_t left = static_cast<int32_t>((f >> 12) & 0xFFF);
    int32_t top = static_cast<int32_t>(f & 0xFFF);
    int32_t right = static_cast<int32_t>((second_word >> 12) & 0xFFF);
    int32_t bottom = static_cast<int32_t>(second_word & 0xFFF);

    ScissorBound& entry = s.current_bounds[half][region];
    if (entry.valid) {
        entry.left = std::min(entry.left, left);
        entry.top = std::min(entry.top, top);
        entry.right = std::max(entry.right, right);
        entry.bottom = std::max(entry.bottom, bottom);
    } else {
        entry = ScissorBound{left, top, right, bottom, true};
    }

    // The result also covers last frame's union for this region, so a rectangle drawn there last
    // frame stays inside the scissor.
    const ScissorBound& last = s.previous_bounds[half][region];
    if (last.valid) {
        left = std::min(left, last.left);
        top = std::min(top, last.top);
        right = std::max(right, last.right);
        bottom = std::max(bottom, last.bottom);
    }

    auto quarter_pixels = [rdram](uint32_t addr) { return static_cast<int32_t>(4u * mem_wu(rdram, addr)); };
    // Worked case: left 100 with a view left edge of 20 pixels gives max(100 - 16, 80) = 84.
    left = std::max(left - kScissorMargin, quarter_pixels(kViewLeft));
    top = std::max(top - kScissorMargin, quarter_pixels(kViewTop));
    right = std::min(right + kScissorMargin, quarter_pixels(kViewRight));
    bottom = std::min(bottom + kScissorMargin, quarter_pixels(kViewBottom));

    // Coordinates are 12-bit fields: keep each within its field so that the command's
    // opcode byte and the neighbouring field survive whatever the view words hold.
    mem_wu(rdram, command) =
        (f & 0xFF000000) | ((static_cast<uint32_t>(left) & 0xFFF) << 12) | (static_cast<uint32_t>(top) & 0xFFF);
    // Bits 24 to 31 of the returned word are zero.
    return ((static_cast<uint32_t>(right) & 0xFFF) << 12) | (static_cast<uint32_t>(bottom) & 0xFFF);
}

} // namespace vantor
