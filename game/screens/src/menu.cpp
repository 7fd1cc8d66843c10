// The front-end menu engine: text items, building and leaving menus, the menu stack, and
// the per-frame movement and input.
#include "calls.h"

using namespace game;
using namespace game::screens;

namespace {

// Address of slot i in the fixed item pool; the index is not checked here, so every caller keeps
// it below kItemCount.
uint32_t item_at(uint32_t i) {
    return kItems + item::kSize * i;
}

// The entries array is found through a pointer stored in the menu record, so entries need not sit
// next to the record; rdram is taken only for the memory macro.
uint32_t entry_at(uint8_t* rdram, uint32_t menu_record, uint32_t i) {
    return MEM_WU(menu_record + menu::kEntries) + entry::kSize * i;
}

// Two look-ups: the byte at kTextSet picks one string table out of the record's list, then word i
// of that table is the string. With text set 1 and entry 3, it reads the word at record + kStrings
// + 4, then the word 12 bytes into that table.
uint32_t string_of(uint8_t* rdram, uint32_t menu_record, uint32_t i) {
    return MEM_WU(MEM_WU(menu_record + menu::kStrings + 4 * MEM_BU(kTextSet)) + 4 * i);
}

// Only kind 0 counts as selectable; the build also passes the kind as the item colour, so every
// selectable row gets colour 0.
bool selectable(uint8_t* rdram, uint32_t menu_record, uint32_t i) {
    return MEM_HU(entry_at(rdram, menu_record, i) + entry::kKind) == 0;
}

// The first selectable entry at or after `start`, or -1 when none follows (the search is
// bounded by the entry count).
int32_t first_selectable(uint8_t* rdram, uint32_t menu_record, uint32_t start) {
    const uint32_t count = MEM_HU(menu_record + menu::kCount);
    for (uint32_t i = start; i < count; i++) {
        if (selectable(rdram, menu_record, i)) return static_cast<int32_t>(i);
    }
    return -1;
}

// Runs func_80058938 through the call helper: x, row, text and flags arrive in registers 4 to 7,
// direction and colour on the stack at +0x10 and +0x14. The result is an item address or
// 0xFFFFFFFF when the pool is full.
uint32_t create_item(uint8_t* rdram, MipsContext* ctx, int32_t x, int32_t row, uint32_t text, uint32_t flags,
                     uint32_t direction, uint32_t colour) {
    return call_with_args(rdram, ctx, 0x80058938,
                          {static_cast<uint32_t>(x), static_cast<uint32_t>(row), text, flags, direction, colour});
}

// Points an existing value item at the string of choice `value` in the values menu and takes that
// choice's flags; its position stays. An item of 0 stands for one that could not be created, so
// there is nothing to update.
void set_value_text(uint8_t* rdram, uint32_t value_item, uint32_t values, uint32_t value) {
    if (value_item == 0) return;
    const uint32_t value_entry = entry_at(rdram, values, value);
    MEM_WU(value_item + item::kText) = string_of(rdram, values, value);
    MEM_HU(value_item + item::kFlags) = MEM_HU(value_entry + entry::kFlags);
}

} // namespace

// Claims the first pool slot whose in-use halfword is 0 and returns its address in register 2, or
// -1 when all kItemCount slots are taken. The item starts off screen and unselected, and
// func_80058E54 later eases its row toward the target.
extern "C" void func_80058938(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t args = sp_of(ctx); // direction at +0x10, colour kind at +0x14
    for (uint32_t i = 0; i < kItemCount; i++) {
        const uint32_t it = item_at(i);
        if (MEM_HU(it + item::kInUse) != 0) continue;
        MEM_HU(it + item::kInUse) = 1;
        MEM_BU(it + item::kSelected) = 0;
        MEM_HU(it + item::kFlags) = static_cast<uint16_t>(reg32(ctx, 7));
        MEM_WU(it + item::kX) = reg32(ctx, 4);
        // Direction 1 starts the item at kBelow, any other value at kAbove.
        MEM_WU(it + item::kRow) = MEM_W(args + 0x10) == 1 ? kBelow : kAbove;
        // The row argument is scaled by 256 to the units of kRow: row 40 gives a target of 10240.
        // The copy starts equal and func_80058E54 refreshes it each frame.
        const uint32_t target = reg32(ctx, 5) * 256;
        MEM_WU(it + item::kTarget) = target;
        MEM_WU(it + item::kTargetCopy) = target;
        MEM_WU(it + item::kText) = reg32(ctx, 6);
        // Only the low byte of the colour word is kept.
        MEM_BU(it + item::kColour) = static_cast<uint8_t>(MEM_WU(args + 0x14));
        set_reg32(ctx, 2, it);
        return;
    }
    set_reg32(ctx, 2, static_cast<uint32_t>(-1));
}

// Builds the items for a menu record (register 4), sliding them in from the side chosen by
// register 5. Each entry gets a label item and, when it has a values menu, a value item on the
// same row; their addresses go into the row tables at a stride of 8 bytes. Existing items are not
// released here, so callers clear the pool first, as func_80058D58 and func_80058DC8 do. Finally
// the table is sent from away to shown, the record becomes the current menu and kPending is
// cleared, which ends the wait in func_80058F18.
extern "C" void func_800589C0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t menu_record = reg32(ctx, 4);
    const uint32_t direction = reg32(ctx, 5);
    MEM_WU(kRowsBuilt) = 0;
    MEM_WU(kItemsBuilt) = 0;
    const uint32_t count = MEM_HU(menu_record + menu::kCount);
    const int32_t first_row = MEM_H(menu_record + menu::kFirstRow);
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t e = entry_at(rdram, menu_record, i);
        // Rows are 24 apart: with a first row of 40, entry 2 lands on row 88.
        const int32_t row = first_row + 24 * static_cast<int32_t>(i);
        const uint32_t colour = MEM_HU(e + entry::kKind);
        // An item the 35 could not hold is recorded as none.
        uint32_t label = create_item(rdram, ctx, MEM_H(e + entry::kX), row, string_of(rdram, menu_record, i),
                                     MEM_HU(e + entry::kFlags), direction, colour);
        // A failed claim is stored as 0, and every later use tests the row tables against 0.
        if (label == 0xFFFFFFFFu) {
            label = 0;
        } else {
            // kItemsBuilt counts only items actually created; func_80058E54 starts its moving
            // count from it.
            MEM_WU(kItemsBuilt) += 1;
        }
        MEM_WU(kRowLabels + 8 * i) = label;
        uint32_t value_item = 0;
        const uint32_t values = MEM_WU(e + entry::kValues);
        if (values != 0) {
            // The current choice index lives in a byte elsewhere, reached through the address in
            // the entry's kValueByte word.
            const uint32_t value = MEM_BU(MEM_WU(e + entry::kValueByte));
            const uint32_t value_entry = entry_at(rdram, values, value);
            // The value item takes its X and flags from the chosen value entry but its colour from
            // the row's own kind.
            value_item = create_item(rdram, ctx, MEM_H(value_entry + entry::kX), row, string_of(rdram, values, value),
                                     MEM_HU(value_entry + entry::kFlags), direction, colour);
            if (value_item == 0xFFFFFFFFu) {
                value_item = 0;
            } else {
                MEM_WU(kItemsBuilt) += 1;
            }
        }
        MEM_WU(kRowValues + 8 * i) = value_item;
        MEM_WU(kRowsBuilt) += 1;
    }
    MEM_WU(kTablePosition) = kTableAway;
    MEM_WU(kTableTarget) = kTableShown;
    MEM_WU(kCurrentMenu) = menu_record;
    MEM_WU(kPending) = 0;
}

// Sets the cursor to the first selectable entry at or after register 4 in the current menu, so
// kCurrentMenu must already name the menu being entered, as func_80058D58 arranges.
extern "C" void func_80058790(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t start = reg32(ctx, 4);
    const int32_t found = first_selectable(rdram, MEM_WU(kCurrentMenu), start);
    // Without a selectable entry after the start the cursor stays at the start.
    MEM_WU(kCursor) = found < 0 ? start : static_cast<uint32_t>(found);
}

// Releases the whole pool by clearing only the in-use flags; the other fields are overwritten when
// func_80058938 claims the slot again.
extern "C" void func_80058C98(uint8_t* rdram, MipsContext*) {
    for (uint32_t i = 0; i < kItemCount; i++) MEM_HU(item_at(i) + item::kInUse) = 0;
}

// Sends every in-use item off screen: argument 1 targets kAbove, any other value kBelow;
// func_80058E54 moves the rows later. Confirming passes 1 and leaving passes -1, so items leave
// upward when going deeper, while new items enter from below with direction 1.
extern "C" void func_80058CC8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t target = reg32s(ctx, 4) == 1 ? kAbove : kBelow;
    for (uint32_t i = 0; i < kItemCount; i++) {
        if (MEM_HU(item_at(i) + item::kInUse) != 0) MEM_WU(item_at(i) + item::kTarget) = target;
    }
}

// Pushes the current menu onto the stack at kDepth and writes the cursor into the byte that menu
// names, so a later pop can restore it. The stack slot is written before kDepth is raised.
extern "C" void func_80058D18(uint8_t* rdram, MipsContext*) {
    const uint32_t depth = MEM_WU(kDepth);
    const uint32_t current = MEM_WU(kCurrentMenu);
    MEM_WU(kStack + 4 * depth) = current;
    MEM_BU(MEM_WU(current + menu::kCursorByte)) = static_cast<uint8_t>(MEM_WU(kCursor));
    MEM_WU(kDepth) = depth + 1;
}

// Opens the submenu of the entry under the cursor. The order matters: the pool is cleared, the
// push reads kCurrentMenu while it is still the old menu, then kCurrentMenu is switched so
// func_80058790 searches the submenu from its saved cursor, and finally func_800589C0 builds it
// with direction 1.
extern "C" void func_80058D58(uint8_t* rdram, MipsContext* ctx) {
    call(rdram, ctx, 0x80058C98);
    call(rdram, ctx, 0x80058D18);
    const uint32_t old = MEM_WU(kCurrentMenu);
    const uint32_t submenu = MEM_WU(entry_at(rdram, old, MEM_WU(kCursor)) + entry::kSubmenu);
    MEM_WU(kCurrentMenu) = submenu;
    call(rdram, ctx, 0x80058790, {MEM_BU(MEM_WU(submenu + menu::kCursorByte))});
    call(rdram, ctx, 0x800589C0, {submenu, 1});
}

// Forwards to func_80058D58 with the same state.
extern "C" void func_800575E0(uint8_t* rdram, MipsContext* ctx) {
    call(rdram, ctx, 0x80058D58);
}

// Pops back to the previous menu; at depth 0 nothing happens. The current cursor is saved into its
// menu's byte before the switch, and the previous menu's saved cursor is taken as it is, without a
// selectable search. The rebuild uses direction -1, so the items enter from above.
extern "C" void func_80058DC8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t depth = MEM_WU(kDepth);
    if (depth == 0) return;
    call(rdram, ctx, 0x80058C98);
    MEM_BU(MEM_WU(MEM_WU(kCurrentMenu) + menu::kCursorByte)) = static_cast<uint8_t>(MEM_WU(kCursor));
    MEM_WU(kDepth) = depth - 1;
    const uint32_t previous = MEM_WU(kStack + 4 * (depth - 1));
    MEM_WU(kCurrentMenu) = previous;
    MEM_WU(kCursor) = MEM_BU(MEM_WU(previous + menu::kCursorByte));
    call(rdram, ctx, 0x800589C0, {previous, static_cast<uint32_t>(-1)});
}

// Starts leaving the current menu when it is not the root: kPending -1 makes func_80058F18 wait
// until kMoving reaches 0 and then pop with func_80058DC8, while the items head for kBelow and the
// table for its away position.
extern "C" void func_80057BE0(uint8_t* rdram, MipsContext* ctx) {
    if (MEM_WU(kDepth) == 0) return;
    MEM_W(kPending) = -1;
    call(rdram, ctx, 0x80058CC8, {static_cast<uint32_t>(-1)});
    MEM_WU(kTableTarget) = kTableAway;
}

// Eases register 4 toward register 5: while the two are at least 512 apart it returns current plus
// the distance shifted right by register 6, otherwise the target itself. The difference wraps as
// unsigned and is read as signed, and the shift keeps the sign. With current 0, target 10240 and
// shift 2 the results are 2560, 4480, 5920 and so on until within 512, then exactly 10240.
extern "C" void func_80057CA0(uint8_t* rdram, MipsContext* ctx) {
    (void)rdram;
    const uint32_t current = reg32(ctx, 4), target = reg32(ctx, 5);
    const int32_t distance = static_cast<int32_t>(target - current);
    const bool far = distance >= 512 || distance <= -512;
    set_reg32(ctx, 2, far ? current + static_cast<uint32_t>(distance >> (reg32(ctx, 6) & 31)) : target);
}

// Same easing with a snap distance of 2 instead of 512.
extern "C" void func_80057CE0(uint8_t* rdram, MipsContext* ctx) {
    (void)rdram;
    const uint32_t current = reg32(ctx, 4), target = reg32(ctx, 5);
    const int32_t distance = static_cast<int32_t>(target - current);
    const bool far = distance > 2 || distance < -2;
    set_reg32(ctx, 2, far ? current + static_cast<uint32_t>(distance >> (reg32(ctx, 6) & 31)) : target);
}

// Moves every in-use item one step per frame: each covers a quarter of its remaining distance and
// snaps once within 512. kMoving starts at kItemsBuilt and drops by one for each item sitting on
// its target, so it reads 0 once all have arrived; func_80058F18 waits for that. The table
// position eases the same way but does not count toward kMoving.
extern "C" void func_80058E54(uint8_t* rdram, MipsContext* ctx) {
    MEM_WU(kMoving) = MEM_WU(kItemsBuilt);
    for (uint32_t i = 0; i < kItemCount; i++) {
        const uint32_t it = item_at(i);
        if (MEM_HU(it + item::kInUse) == 0) continue;
        const uint32_t target = MEM_WU(it + item::kTarget);
        MEM_WU(it + item::kTargetCopy) = target;
        const uint32_t eased = call(rdram, ctx, 0x80057CA0, {MEM_WU(it + item::kRow), target, 2});
        if (eased == target) {
            MEM_WU(it + item::kRow) = target;
            MEM_WU(kMoving) -= 1;
        } else {
            MEM_WU(it + item::kRow) = eased;
        }
    }
    MEM_WU(kTablePosition) = call(rdram, ctx, 0x80057CA0, {MEM_WU(kTablePosition), MEM_WU(kTableTarget), 2});
    call(rdram, ctx, 0x80057ED8);
}

extern "C" void func_80058758(uint8_t*, MipsContext*) {}
extern "C" void func_80058760(uint8_t*, MipsContext*) {}
extern "C" void func_80058768(uint8_t* rdram, MipsContext*) {
    MEM_WU(kLayoutShown) = 0x801D5362;
}
extern "C" void func_8005877C(uint8_t* rdram, MipsContext*) {
    MEM_WU(kLayoutShown) = 0x801D5363;
}

// Per-frame menu input in a fixed order: a pending confirm or back waits for movement to finish;
// left and right cycle a value; the cursor row is highlighted; then, unless a fade is running or
// the menu is empty, up and down move the cursor, A confirms and B goes back. An up or down press
// ends the frame, so A and B are only seen without one.
extern "C" void func_80058F18(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t buttons = call(rdram, ctx, kMenuButtons) & 0xFFFF;
    const uint32_t current = MEM_WU(kCurrentMenu);
    const uint32_t count = MEM_HU(current + menu::kCount);
    const uint32_t cursor = MEM_WU(kCursor);
    const uint32_t e = entry_at(rdram, current, cursor);

    // With kPending 1 the entry's action runs on every frame once nothing is moving, until
    // something clears kPending, as func_800589C0 does when it builds a menu. With -1 the menu
    // pops once.
    const int32_t pending = MEM_W(kPending);
    if (pending != 0) {
        if (MEM_WU(kMoving) != 0) return;
        if (pending == 1) {
            const uint32_t action = MEM_WU(e + entry::kAction);
            if (action != 0) call(rdram, ctx, action);
        } else if (pending == -1) {
            MEM_WU(kPending) = 0;
            call(rdram, ctx, 0x80058DC8);
        }
        return;
    }

    const uint32_t values = MEM_WU(e + entry::kValues);
    // Left and right only act on entries with a values menu. The choice wraps: with three values,
    // left from 0 gives 2 and right from 2 gives 0. The new text shows at once, the action runs
    // straight away without the pending wait, and the frame goes on.
    if (values != 0 && (buttons & (kButtonLeft | kButtonRight)) != 0) {
        const uint32_t value_count = MEM_HU(values + menu::kCount);
        const uint32_t byte = MEM_WU(e + entry::kValueByte);
        uint32_t value = MEM_BU(byte);
        call(rdram, ctx, kPlaySound, {12});
        if ((buttons & kButtonLeft) != 0) {
            value = value == 0 ? value_count - 1 : value - 1;
        } else {
            value = value + 1 >= value_count ? 0 : value + 1;
        }
        MEM_BU(byte) = static_cast<uint8_t>(value);
        set_value_text(rdram, MEM_WU(kRowValues + 8 * cursor), values, value);
        const uint32_t action = MEM_WU(e + entry::kAction);
        if (action != 0) call(rdram, ctx, action);
    }

    // The label of the cursor row is marked selected again every frame; a move clears the old
    // label below and the new one is marked on the next frame.
    const uint32_t label = MEM_WU(kRowLabels + 8 * cursor);
    if (label != 0) MEM_BU(label + item::kSelected) = 1;

    // While kFadeLevel is nonzero, or the menu has no entries, the cursor stays and A and B are
    // ignored.
    if (MEM_HU(kFadeLevel) != 0 || count == 0) return;
    uint32_t moved_to = cursor;
    bool moved = false;
    if ((buttons & kButtonUp) != 0) {
        uint32_t c = cursor;
        // The walk stops after one turn through the menu: the cursor stays when no entry is selectable.
        for (uint32_t step = 0; step < count; step++) {
            c = c == 0 ? count - 1 : c - 1;
            if (selectable(rdram, current, c)) {
                moved_to = c;
                moved = true;
                break;
            }
        }
    } else if ((buttons & kButtonDown) != 0) {
        // Down wraps past the end to the first selectable entry from 0 and gives up when there is
        // none. With four entries, the cursor on 3 and only entry 1 selectable, the first step
        // lands on 1.
        uint32_t c = cursor;
        for (uint32_t step = 0; step < count; step++) {
            if (c + 1 >= count) {
                const int32_t first = first_selectable(rdram, current, 0);
                if (first < 0) break;
                c = static_cast<uint32_t>(first);
            } else {
                c = c + 1;
            }
            if (selectable(rdram, current, c)) {
                moved_to = c;
                moved = true;
                break;
            }
        }
    }
    if ((buttons & (kButtonUp | kButtonDown)) != 0) {
        if (moved) {
            MEM_WU(kCursor) = moved_to;
            MEM_WU(kIdle) = 0;
            call(rdram, ctx, kPlaySound, {2});
            if (label != 0) MEM_BU(label + item::kSelected) = 0;
        }
        return;
    }
    if ((buttons & kButtonA) != 0) {
        // A does nothing on a value row; otherwise its sound plays before the action is checked.
        // Each present controller showing A in kPressed is written to kConfirmedBy, so when both
        // do, controller 1 wins; func_8005B3B4 later takes that value as the pak port.
        if (values != 0) return;
        call(rdram, ctx, kPlaySound, {3});
        for (uint32_t k = 0; k < 2; k++) {
            if (MEM_BU(kControllerPresent + k) != 0 && (MEM_HU(kPressed + 2 * k) & kButtonA) != 0) {
                MEM_BU(kConfirmedBy) = static_cast<uint8_t>(k);
            }
        }
        const uint32_t action = MEM_WU(e + entry::kAction);
        if (action == 0) return;
        // The pre-action runs before either path below.
        const uint32_t pre_action = MEM_WU(e + entry::kPreAction);
        if (pre_action != 0) call(rdram, ctx, pre_action);
        // kBackAction runs at once; any other action waits: kPending 1 and argument 1 send the
        // items upward, and the action runs when they have all arrived.
        if (action == kBackAction) {
            call(rdram, ctx, action);
        } else {
            MEM_WU(kPending) = 1;
            call(rdram, ctx, 0x80058CC8, {1});
        }
        return;
    }
    // B at the root menu does nothing.
    if ((buttons & kButtonB) != 0 && MEM_WU(kDepth) != 0) {
        call(rdram, ctx, kPlaySound, {13});
        call(rdram, ctx, kBackAction);
    }
}
