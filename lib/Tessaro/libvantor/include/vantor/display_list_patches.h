#pragma once
// Native display-list patches: functions that translated game code calls directly to put
// the renderer's extended commands (frame rate, transform groups, extended scissor,
// rectangle alignment) into the frame's display list at the game's own cursor, to match
// tracked objects from frame to frame, to widen region scissors and to scale screen
// images for wide windows. Every patch writes at the cursor word and advances it.
#include <cstdint>

namespace vantor {

// The word that holds the N64 address of the next display-list command.
inline constexpr uint32_t kDisplayListCursor = 0x801D06C0;
// The game's halfword count of cached vertices; patches that push or pop a matrix clear it.
inline constexpr uint32_t kVertexCacheCount = 0x80133A7C;
// The three screen-image scale floats the widescreen patches scale and restore.
inline constexpr uint32_t kScreenScaleFloats[3] = {0x80082354, 0x80082358, 0x8008235C};

inline constexpr uint32_t kMaxTrackedObjects = 512;
inline constexpr uint32_t kTrackedPlaceholderId = 0x40000000;

// Window expansion factors that only the shell knows. Each hook returns the factor by
// which the window is wider than 4:3 (1 when the picture is not expanded); a null hook
// stands for 1. The camera uses the aspect factor, the screen-image patches the HUD one.
using ExpandFactorHook = float (*)();
void set_expand_factor_hooks(ExpandFactorHook aspect, ExpandFactorHook hud);
float aspect_expand_factor();
float hud_expand_factor();

// Clears all state of the patches (tracked lists, counter, flags, factor, scissor tables)
// as at program start.
void reset_display_list_patches();

void begin_frame_display_list(uint8_t* rdram);
void open_transform_group(uint8_t* rdram, uint32_t group_id);
void close_transform_group(uint8_t* rdram);
void set_tracked_object_key(uint8_t* rdram, int32_t key);
void set_tracked_object_position(uint8_t* rdram, int32_t x, int32_t y);
void begin_tracked_object_group(uint8_t* rdram);
void match_tracked_objects(uint8_t* rdram);
void set_pending_group_id(uint8_t* rdram, uint32_t group_id);
void open_transform_group_with_matrix(uint8_t* rdram, uint32_t group_id);
void close_transform_group_with_matrix(uint8_t* rdram);
void open_pending_transform_group(uint8_t* rdram);
void close_pending_transform_group(uint8_t* rdram);
void open_extended_scissor(uint8_t* rdram);
void set_extended_rect_align(uint8_t* rdram, int32_t side);
void close_extended_scissor(uint8_t* rdram);
void apply_widescreen_projection_scale(uint8_t* rdram);
void open_widescreen_scissor(uint8_t* rdram);
void restore_widescreen_projection(uint8_t* rdram);
// Rewrites the scissor command's first word at `command` and returns its new second word.
uint32_t widen_scissor(uint8_t* rdram, uint32_t first, uint8_t region, uint32_t command, uint32_t second_word);

// The frame's identity matrix (physical address), set by begin_frame_display_list.
uint32_t frame_identity_matrix_address();
// The current widescreen factor (1.0 outside the scaled span).
float widescreen_factor();

} // namespace vantor
