// The save and load flows: the pak screens on which the player saves the game's save
// block into a note of its own, or loads one back.
#include "machine.h"

using namespace game;
using namespace game::pak;
using namespace game::pak::detail;
using namespace mips_reg;

namespace {

// The cursor word is read as signed, so the `c >= 0` checks and the comparisons with 16 and 17 in
// the flows work on signed values.
int32_t cursor(uint8_t* rdram) {
    return static_cast<int32_t>(MEM_WU(kCursor));
}

uint32_t pressed_buttons(uint8_t* rdram) {
    // Pressed-button words sit 8 bytes apart, one per port, and the port byte is sign-extended
    // before scaling. For example, a driving port of 2 reads the halfword at kPressed + 16.
    return MEM_HU(kPressed + 8 * static_cast<uint32_t>(static_cast<int8_t>(MEM_BU(kDrivingPort))));
}

// The free-pages and pages-needed lines shared with the pak manager.
void pages_lines(const Machine& m) {
    uint8_t* rdram = m.rdram;
    // Free bytes become pages by dividing by 256. For example, 4096 free bytes format as 16 pages.
    const int32_t free_bytes = static_cast<int32_t>(MEM_WU(kFreeBytes));
    // Both formats write into the same kLineBuffer, so each format is followed by its own lines
    // call before the next format reuses the buffer.
    m.format(kLineBuffer, kPagesFormat, {m.text(0x50), static_cast<uint32_t>(free_bytes / 256)});
    m.lines({0x7C});
    m.format(kLineBuffer, kPagesFormat, {m.text(0x54), MEM_WU(kSavePages)});
    m.lines({0x7C});
}

// States shared by the two flows and the manager; false when `state` is none of them.
bool shared_state(const Machine& m, uint32_t state_byte, uint32_t state, int32_t first_cursor) {
    uint8_t* rdram = m.rdram;
    // The state is kept in one byte, so `next` is truncated to 8 bits; every state number used
    // here is below 256.
    auto go = [&](uint32_t next) { MEM_BU(state_byte) = static_cast<uint8_t>(next); };
    switch (state) {
    case 0:
        m.list(0);
        MEM_BU(kSaveGood) = 0;
        MEM_WU(kCursor) = 0;
        // A non-negative probe port means a port is already chosen. The scan is skipped and state
        // 34 opens the pak on that port straight away.
        go(static_cast<int8_t>(MEM_BU(kProbePort)) >= 0 ? 34 : 1);
        return true;
    case 1:
        // run_at reports true only on the call that finishes the scan, so state 1 is re-entered
        // each call until then.
        if (!m.run_at(kPortScan)) return true;
        // The checks run in a fixed priority: a damaged pak comes first, then no pak at all, then
        // a freshly inserted pak, and otherwise the directory is read in state 2.
        if (static_cast<int8_t>(MEM_BU(kFirstDamagedPort)) >= 0) {
            MEM_BU(kProbePort) = MEM_BU(kFirstDamagedPort);
            m.list(6);
            m.lines({0x98, 0x9C, 0xA0, 0x10, 0x1C, 0x20});
            // The damaged port becomes the probe port, so the three-way answer in state 8 acts on
            // that pak.
            go(8);
        } else if (static_cast<int8_t>(MEM_BU(kProbePort)) < 0) {
            m.list(7);
            m.lines({0x88, 0x8C, 0x38, 0x3C});
            go(4);
        } else if (MEM_BU(kPakWasNew) != 0) {
            m.list(8);
            m.lines({0x24});
            go(0);
        } else {
            go(2);
        }
        return true;
    case 2:
        // On success the cursor is placed on `first_cursor`, which is 17 for saving and 16 for
        // loading and the managers. Those are the values whose A press in state 20 closes the
        // screen. Any failure ends the flow through state 5.
        if (!m.run(func_8002CA1C)) return true;
        if (m.result() == 0) {
            MEM_WU(kCursor) = static_cast<uint32_t>(first_cursor);
            go(3);
        } else {
            go(5);
        }
        return true;
    case 4:
        // State 4 holds the shown message until func_8002ACD8 reports 1, then closes.
        if (invoke(rdram, m.ctx, func_8002ACD8, {}) == 1) go(5);
        return true;
    case 5:
        m.list(0);
        // finish rewinds the state byte to 0 and marks the call finished, so the entry function
        // leaves v0 = 1.
        m.finish(state_byte);
        return true;
    case 6:
        if (m.run(func_8002B8DC)) go(5);
        return true;
    case 7:
        // The zero test comes before the decrement, so the counter still drops on the call that
        // leaves the state. For example, a count of 2 reads 2, 1, 0 and moves to state 6 on the
        // third call, leaving the word at 0xFFFFFFFF.
        if (static_cast<int32_t>(MEM_WU(kCountDown)) == 0) go(6);
        MEM_WU(kCountDown) = MEM_WU(kCountDown) - 1;
        return true;
    case 8: {
        // A negative answer means no choice has been made yet, so the state is polled again on the
        // next call.
        const int32_t a = m.answer3();
        if (a < 0) return true;
        m.sound(3);
        // Answer 2 restarts at state 0 and skips the list reset below. Answer 0 only shows lines.
        // Any other answer posts a re-check of the probe port's record and waits for it in state
        // 9.
        if (a == 2) {
            go(0);
            return true;
        }
        m.list(0);
        if (a == 0) {
            m.lines({0xB0, 0xB4});
            go(4);
        } else {
            m.lines({0xB8, 0x64});
            m.post(kRequestRecheck, {m.handle()});
            go(9);
        }
        return true;
    }
    case 9:
        // State 9 waits until the mailbox is no longer pending. Both outcomes show their lines and
        // then wait in state 4.
        if (m.pending()) return true;
        if (m.result() == 0) {
            m.lines({0xAC});
        } else {
            m.lines({0xA4, 0xA8});
        }
        go(4);
        return true;
    case 34:
        if (!m.run(func_8002B4A4)) return true;
        // Open result 0 goes on to read the directory (state 2), result 10 goes to 36, and any
        // other result goes to 35.
        go(m.result() == 0 ? 2 : m.result() == 10 ? 36 : 35);
        return true;
    case 35:
        if (!m.run(func_8002B234)) return true;
        // rumble_found reads the kLastHadRumble byte. When that byte is set, the screen shows the
        // same lines as the no-pak case in state 1.
        if (m.rumble_found()) {
            m.list(7);
            m.lines({0x88, 0x8C, 0x38, 0x3C});
            go(4);
        } else {
            // A kOpenCleared flag set by a failed open turns the result into 2 before state 36
            // runs.
            if (MEM_BU(kOpenCleared) != 0) m.set_result(2);
            go(36);
        }
        return true;
    case 36:
        // Result 0 from func_8002B8DC restarts the flow at state 0; any other result closes it.
        if (m.run(func_8002B8DC)) go(m.result() == 0 ? 0 : 5);
        return true;
    // A false return lets the caller's own switch handle the state.
    default: return false;
    }
}

// Posts the deletion of the note at the cursor, codes and names from its status record.
void post_delete(const Machine& m) {
    uint8_t* rdram = m.rdram;
    // Status records are 32 bytes apart. For example, cursor 3 uses the record at kNoteStatus +
    // 96.
    const uint32_t status = kNoteStatus + 32 * static_cast<uint32_t>(cursor(rdram));
    // The halfword at +8 and the word at +4 are passed as values, while +0x0E and +0x0A are passed
    // as addresses inside the record.
    m.post(kRequestDelete, {m.handle(), MEM_HU(status + 8), MEM_WU(status + 4), status + 0x0E, status + 0x0A});
}

} // namespace

static void steps_func_8002FC1C(uint8_t* rdram, MipsContext* ctx, const Machine& m);

extern "C" void func_8002FC1C(uint8_t* rdram, MipsContext* ctx) {
    const Machine m{rdram, ctx};
    steps_func_8002FC1C(rdram, ctx, m);
    // v0 is 1 only on the call in which this flow reached finish; otherwise it is 0.
    set_reg32(ctx, v0, m.finished ? 1 : 0);
}

static void steps_func_8002FC1C([[maybe_unused]] uint8_t* rdram, [[maybe_unused]] MipsContext* ctx, const Machine& m) {
    const uint32_t state = MEM_BU(kSaveState);
    auto go = [&](uint32_t next) { MEM_BU(kSaveState) = static_cast<uint8_t>(next); };
    // shared_state has no case 3 or 20, so those two states go straight to the save switch. Every
    // state that shared_state handles returns here before the save switch sees it.
    if (state != 3 && state != 20 && shared_state(m, kSaveState, state, 17)) return;
    switch (state) {
    case 3:
        m.list(0);
        m.lines({0xFC});
        invoke(rdram, ctx, func_8002B0E4, {});
        m.lines({0x64});
        // The two choice lines follow the note list; in state 20, cursor values 16 and 17 are the
        // entries past the 16 note slots.
        m.choice(m.text(0x118), 0);
        m.choice(m.text(0x11C), 0);
        pages_lines(m);
        // The status line is drawn only while the cursor is on a note slot, chosen by
        // func_8002CFD8 for that slot.
        if (cursor(rdram) < 16) {
            m.lines({invoke(rdram, ctx, func_8002CFD8, {uint32_t(cursor(rdram))}) != 0 ? 0x60u : 0x58u});
        }
        return go(20);
    case 20: {
        const uint32_t buttons = pressed_buttons(rdram);
        // B closes the screen before any other button is looked at.
        if (buttons & kButtonB) {
            m.sound(3);
            return go(5);
        }
        if (buttons & (0x0800 | 0x0400)) {
            // Button 0x0800 moves by -1 and 0x0400 by +1; if both are pressed, 0x0800 wins. The
            // second argument is 1 here, 0 when loading and 2 in the managers. Sound 2 plays only
            // when func_8002D1F0 returns non-zero, and the screen is redrawn either way.
            if (invoke(rdram, ctx, func_8002D1F0, {(buttons & 0x0800) ? 0xFFFFFFFFu : 1u, 1}) != 0) m.sound(2);
            return go(3);
        }
        if ((buttons & kButtonA) == 0) return;
        m.sound(3);
        const int32_t c = cursor(rdram);
        if (c == 16) return go(37);
        if (c == 17) return go(5);
        // A note slot goes to the confirmation in state 21 when func_8002CFD8 returns non-zero, or
        // to the deletion question in state 26 otherwise.
        return go(invoke(rdram, ctx, func_8002CFD8, {uint32_t(c)}) != 0 ? 21 : 26);
    }
    case 21:
        m.list(8);
        m.lines({0xE4, 0xE8, 0xEC, 0x64, 0xF0, 0xF4});
        return go(22);
    case 22: {
        const int32_t a = m.answer2();
        if (a < 0) return;
        m.sound(3);
        // Answer 0 continues to the write through 23, 30 and 24; any other answer restarts at
        // state 0.
        return go(a == 0 ? 23 : 0);
    }
    // The list is cleared here, and state 30 then opens the pak before the write in state 24.
    case 23: m.list(0); return go(30);
    case 24:
        // A result of 0 marks the save as good and waits in state 4. Other results except -1 go to
        // state 6 unchanged.
        if (!m.run(func_8002E848)) return;
        if (m.result() == 0) {
            MEM_BU(kSaveGood) = 1;
            m.list(8);
            m.lines({0xBC});
            return go(4);
        }
        // A note that reads back with a bad checksum is a damaged pak: the dialog shows
        // its lines instead of finishing without a word.
        if (m.result() == -1) m.set_result(static_cast<int32_t>(kDamaged));
        return go(6);
    case 25:
        // State 25 is reached when no slot or no room was found. Result 0 restarts the flow;
        // anything else closes it.
        if (m.run(func_8002B734)) go(m.result() == 0 ? 0 : 5);
        return;
    case 26:
        m.list(9);
        m.lines({0x0C, 0x14, 0x18});
        return go(27);
    case 27: {
        const int32_t a = m.answer2();
        // The answer is stored even while it is still negative. kLastHadRumble is the byte that
        // rumble_found and startup state 7 read.
        MEM_BU(kLastHadRumble) = static_cast<uint8_t>(a);
        if (a < 0) return;
        // Answer 0 returns to the note list without a sound.
        if (a == 0) return go(3);
        m.sound(3);
        m.list(0);
        return go(32);
    }
    case 28:
        if (m.pending()) return;
        if (m.result() == 0 || m.result() == 2) {
            m.list(8);
            m.lines({m.result() == 0 ? 0xE0u : 0x24u});
            return go(29);
        }
        return go(6);
    case 10:
    case 29:
        if (invoke(rdram, ctx, func_8002ACD8, {}) == 1) go(0);
        return;
    case 30:
    case 32:
        // States 30 and 32 share the open step. 30 continues to the write, while 32 posts the
        // deletion of the note at the cursor and waits for it in state 28.
        if (!m.run(func_8002B4A4)) return;
        if (m.result() == 0) {
            if (state == 30) return go(24);
            post_delete(m);
            return go(28);
        }
        // Result 2 is remembered in kOpenCleared so state 35 can restore it as result 2 before
        // state 36.
        if (m.result() == 2) MEM_BU(kOpenCleared) = 1;
        return go(35);
    case 37: {
        if (!m.run(func_8002B4A4)) return;
        const int32_t r = m.result();
        if (r == 0) {
            uint32_t c = 0;
            while (c < 16 && MEM_BU(kNotes + kNoteSize * c + kNoteExists) != 0) c++;
            // A free slot is still refused when there are fewer free pages than the save needs.
            // For example, 2560 free bytes give 10 pages, so a 12-page save forces c to 16 and
            // goes to state 25.
            if (static_cast<int32_t>(MEM_WU(kFreeBytes)) / 256 < static_cast<int32_t>(MEM_WU(kSavePages))) c = 16;
            MEM_WU(kCursor) = c;
            return go(c < 16 ? 23 : 25);
        }
        if (r == 2) {
            MEM_BU(kOpenCleared) = 1;
            return go(35);
        }
        // Unlike states 30 and 32, this open routes result 10 to state 36.
        return go(r == 10 ? 36 : 35);
    }
    default: return;
    }
}

static void steps_func_800306BC(uint8_t* rdram, MipsContext* ctx, const Machine& m);

extern "C" void func_800306BC(uint8_t* rdram, MipsContext* ctx) {
    const Machine m{rdram, ctx};
    steps_func_800306BC(rdram, ctx, m);
    // v0 is 1 only on the call in which the load flow reached finish.
    set_reg32(ctx, v0, m.finished ? 1 : 0);
}

static void steps_func_800306BC([[maybe_unused]] uint8_t* rdram, [[maybe_unused]] MipsContext* ctx, const Machine& m) {
    const uint32_t state = MEM_BU(kLoadState);
    auto go = [&](uint32_t next) { MEM_BU(kLoadState) = static_cast<uint8_t>(next); };
    // shared_state receives 16, the load screen's closing entry.
    if (state != 3 && state != 20 && shared_state(m, kLoadState, state, 16)) return;
    switch (state) {
    case 3:
        m.list(0);
        m.lines({0xF8});
        invoke(rdram, ctx, func_8002B0E4, {});
        m.lines({0x64});
        m.choice(m.text(0x114), 0);
        pages_lines(m);
        // The load screen has a single choice entry, at cursor 16, after the note slots.
        m.lines({0x5C});
        return go(20);
    case 20: {
        const uint32_t buttons = pressed_buttons(rdram);
        if (buttons & kButtonB) {
            m.sound(3);
            return go(5);
        }
        if (buttons & (0x0800 | 0x0400)) {
            if (invoke(rdram, ctx, func_8002D1F0, {(buttons & 0x0800) ? 0xFFFFFFFFu : 1u, 0}) != 0) m.sound(2);
            return go(3);
        }
        if ((buttons & kButtonA) == 0) return;
        const int32_t c = cursor(rdram);
        if (c == 16) {
            m.sound(3);
            return go(5);
        }
        // A press on an empty slot or an out-of-range cursor is ignored without a sound.
        if (c >= 0 && c < 16 && MEM_BU(kNotes + kNoteSize * uint32_t(c) + kNoteExists) != 0) {
            m.sound(3);
            m.list(0);
            return go(21);
        }
        return;
    }
    case 10:
        if (invoke(rdram, ctx, func_8002ACD8, {}) == 1) go(0);
        return;
    case 21:
        if (!m.run(func_8002B4A4)) return;
        // A successful open goes on to read the note in state 25. A failed open follows the same
        // path as in the save flow.
        if (m.result() == 0) return go(25);
        if (m.result() == 2) MEM_BU(kOpenCleared) = 1;
        return go(35);
    case 25: {
        if (!m.run(func_8002D0AC)) return;
        const int32_t r = m.result();
        // Result -1 from the read shows its own three lines and then waits in state 4.
        if (r == -1) {
            m.lines({0x28, 0x64, 0x84});
            return go(4);
        }
        // Any other non-zero read result goes to state 6.
        if (r != 0) return go(6);
        MEM_BU(kSaveGood) = 1;
        m.list(8);
        if (invoke(rdram, ctx, func_8005B454, {}) != 0) {
            m.lines({0x80});
        } else {
            m.lines({0x120, 0x124, 0x128, 0x64, 0x12C, 0x130, 0x134, 0x138});
        }
        return go(4);
    }
    default: return;
    }
}

namespace {

// There is one running flag per manager, so each manager detects only its own re-entry.
bool g_manager_a_running = false;
bool g_manager_b_running = false;

// Pak managers A and B: the note list with the free and needed pages, and deletion.
void manager_steps(uint8_t* rdram, MipsContext* ctx, const Machine& m, bool b) {
    const uint32_t state_byte = b ? kManagerBState : kManagerAState;
    const uint32_t state = MEM_BU(state_byte);
    auto go = [&](uint32_t next) { MEM_BU(state_byte) = static_cast<uint8_t>(next); };
    switch (state) {
    case 2:
    case 4:
    case 5:
    case 6:
    case 7:
    // These states behave the same as in the flows and are always handled by shared_state, so its
    // result is not needed. States 0, 1 and 8 are kept here because they differ: 0 goes to 33, 1
    // sets list 8 only for manager B, and 8 uses list 6.
    case 9: shared_state(m, state_byte, state, 16); return;
    case 0:
        m.list(0);
        MEM_BU(kSaveGood) = 0;
        MEM_WU(kCursor) = 0;
        // State 33 opens the pak and then reads the directory, instead of the flows' state 34.
        return go(static_cast<int8_t>(MEM_BU(kProbePort)) >= 0 ? 33 : 1);
    case 1:
        if (!m.run_at(kPortScan)) return;
        if (static_cast<int8_t>(MEM_BU(kFirstDamagedPort)) >= 0) {
            MEM_BU(kProbePort) = MEM_BU(kFirstDamagedPort);
            m.list(6);
            m.lines({0x98, 0x9C, 0xA0, 0x10, 0x1C, 0x20});
            return go(8);
        }
        if (static_cast<int8_t>(MEM_BU(kProbePort)) < 0) {
            m.list(7);
            m.lines({0x88, 0x8C, 0x38, 0x3C});
            return go(4);
        }
        if (MEM_BU(kPakWasNew) != 0) {
            if (b) m.list(8);
            m.lines({0x24});
            return go(0);
        }
        return go(2);
    case 3:
        m.list(0);
        m.lines({0x100});
        invoke(rdram, ctx, func_8002B0E4, {});
        m.lines({0x64});
        m.choice(m.text(0x114), 0);
        pages_lines(m);
        // The managers show the 0x58 line whatever the cursor is on.
        m.lines({0x58});
        return go(20);
    case 8: {
        const int32_t a = m.answer3();
        if (a < 0) return;
        m.sound(3);
        if (a == 2) return go(0);
        m.list(6);
        if (a == 0) {
            m.lines({0xB0, 0xB4});
            return go(4);
        }
        m.lines({0xB8, 0x64});
        m.post(kRequestRecheck, {m.handle()});
        return go(9);
    }
    case 10:
        if (invoke(rdram, ctx, func_8002ACD8, {}) == 1) go(0);
        return;
    case 11:
        // Only manager A waits here; manager B returns at once, and its state 35 never leads to
        // 11.
        if (b) return;
        if (m.start_pressed()) {
            m.sound(3);
            go(5);
        }
        return;
    case 20: {
        // In the managers Start closes the screen, checked before any button; the B button is not
        // read in this state.
        if (m.start_pressed()) {
            m.sound(3);
            return go(5);
        }
        const uint32_t buttons = pressed_buttons(rdram);
        if (buttons & (0x0800 | 0x0400)) {
            if (invoke(rdram, ctx, func_8002D1F0, {(buttons & 0x0800) ? 0xFFFFFFFFu : 1u, 2}) != 0) m.sound(2);
            return go(3);
        }
        if ((buttons & kButtonA) == 0) return;
        const int32_t c = cursor(rdram);
        if (c == 16) {
            m.sound(3);
            return go(5);
        }
        // Only an existing note opens the deletion question. Other slots are ignored without a
        // sound.
        if (c >= 0 && c < 16 && MEM_BU(kNotes + kNoteSize * uint32_t(c) + kNoteExists) != 0) {
            m.sound(3);
            m.list(9);
            m.lines({0x0C, 0x14, 0x18});
            return go(21);
        }
        return;
    }
    case 21: {
        const int32_t a = m.answer2();
        // As in the save flow, the raw answer, negative or not, lands in kLastHadRumble.
        MEM_BU(kLastHadRumble) = static_cast<uint8_t>(a);
        if (a < 0) return;
        if (a == 0) return go(3);
        m.sound(3);
        m.list(6);
        return go(34);
    }
    case 22:
        if (m.pending()) return;
        // The outcomes are the same as save state 28, but the managers wait in state 10 before
        // restarting.
        if (m.result() == 0 || m.result() == 2) {
            m.list(8);
            m.lines({m.result() == 0 ? 0xE0u : 0x24u});
            return go(10);
        }
        return go(6);
    case 33:
    case 34: {
        // State 33 ends in the directory read (state 2) and state 34 ends in the posted deletion
        // (state 22). Result 10 goes to 36 only from state 33; from 34 it falls through to 35.
        if (!m.run(func_8002B4A4)) return;
        const int32_t r = m.result();
        if (r == 0) {
            if (state == 33) return go(2);
            post_delete(m);
            return go(22);
        }
        if (state == 33 && r == 10) return go(36);
        if (r == 2) MEM_BU(kOpenCleared) = 1;
        return go(35);
    }
    case 35:
        // Both managers set result -1 when rumble_found is set. B shows the no-pak lines and
        // closes through state 4, while A shows the longer message and waits for Start in state
        // 11.
        if (!m.run(func_8002B234)) return;
        if (m.rumble_found()) {
            if (b) {
                m.list(7);
                m.lines({0x88, 0x8C, 0x38, 0x3C});
                m.set_result(-1);
                return go(4);
            }
            m.lines({0xC0, 0xC4, 0xC8, 0xCC, 0xD0, 0xD4, 0x64, 0x74});
            m.set_result(-1);
            return go(11);
        }
        if (MEM_BU(kOpenCleared) != 0) m.set_result(2);
        return go(36);
    case 36:
        // Manager B closes through func_8002B8DC and manager A through func_8002C138. Result 0
        // restarts at state 0.
        if (m.run(b ? func_8002B8DC : func_8002C138)) go(m.result() == 0 ? 0 : 5);
        return;
    default: return;
    }
}

void manager(uint8_t* rdram, MipsContext* ctx, bool b) {
    RunningGuard guard(rdram, ctx, b ? g_manager_b_running : g_manager_a_running,
                       b ? "func_8002F3F0" : "func_8002EB80");
    // On re-entry this call leaves the state byte and v0 to the guard's own handling.
    if (guard.reentered()) return;
    const Machine m{rdram, ctx};
    manager_steps(rdram, ctx, m, b);
    set_reg32(ctx, v0, m.finished ? 1 : 0);
}

void startup_steps(uint8_t* rdram, const Machine& m) {
    auto go = [&](uint32_t next) { MEM_BU(kStartupState) = static_cast<uint8_t>(next); };
    switch (MEM_BU(kStartupState)) {
    case 0:
        // A controller failure shows its line and parks in state 2, which the default case leaves
        // unchanged.
        if (MEM_BU(kControllersFailed) != 0) {
            m.list(6);
            m.lines({0x2C});
            return go(2);
        }
        // The region message is skipped only when every bit of mask 0xE030 is held.
        if (MEM_BU(kRegionOk) == 0 && (MEM_HU(kHeld) & 0xE030) != 0xE030) {
            m.list(9);
            m.lines({0x68, 0x6C});
            return go(2);
        }
        return go(1);
    case 1:
        if (!m.run_at(kPortScan)) return;
        // The four per-port presence bytes from the scan are copied to kConnected before anything
        // else reads them.
        for (uint32_t k = 0; k < 4; k++) MEM_BU(kConnected + k) = MEM_BU(kScanPresent + k);
        // No device on the first port shows the list-10 message and parks in state 2.
        if (MEM_BU(kScanPresent) == 0) {
            m.list(10);
            m.lines({0x30, 0x64});
            return go(2);
        }
        // A save size of 0 skips the pak checks and finishes through states 3, 15 and 16.
        if (MEM_WU(kSaveSize) == 0) return go(3);
        if (static_cast<int8_t>(MEM_BU(kProbePort)) < 0) {
            m.list(6);
            m.lines({0xC0, 0xC4, 0xC8, 0xCC, 0xD0, 0xD4, 0x64, 0x74});
            // func_8002E198 decrements kCountDown once per call, so the message stays for 7200
            // calls or until Start, then resumes at the state stored in kWaitNext.
            MEM_WU(kCountDown) = 7200;
            MEM_BU(kWaitNext) = 3;
            return go(4);
        }
        return go(14);
    case 3: return go(15);
    case 4:
        if (m.start_pressed() || static_cast<int32_t>(MEM_WU(kCountDown)) <= 0) {
            m.list(6);
            go(MEM_BU(kWaitNext));
        }
        return;
    // Start held at power-on runs manager A first (state 6); otherwise the directory is read
    // (state 8).
    case 5: return go(MEM_BU(kStartHeldAtPowerOn) != 0 ? 6 : 8);
    case 6:
        if (m.run(func_8002EB80)) go(7);
        return;
    case 7:
        // A set kLastHadRumble byte ends startup regardless of the manager's result.
        if (MEM_BU(kLastHadRumble) != 0) return go(3);
        return go(m.result() == 0 ? 8 : 3);
    case 8:
        if (m.run(func_8002CA1C)) go(m.result() == 0 ? 9 : 3);
        return;
    case 9: {
        // Both a free directory entry and enough free bytes are needed. For example, 15 of 16
        // entries used with 4096 free bytes and a 3840-byte save counts as room.
        const bool room = static_cast<int32_t>(MEM_WU(kDirectoryUsed)) < static_cast<int32_t>(MEM_WU(kDirectorySize)) &&
                          static_cast<int32_t>(MEM_WU(kFreeBytes)) >= static_cast<int32_t>(MEM_WU(kSaveSize));
        return go(room ? 3 : 20);
    }
    case 11:
        if (m.pending()) return;
        // After the posted open, result 0 goes to the start-held check and any other result goes
        // to func_8002C138 in state 12.
        return go(m.result() == 0 ? 5 : 12);
    case 12:
        // Result 0 from func_8002C138 rescans the ports in state 1.
        if (m.run(func_8002C138)) go(m.result() == 0 ? 1 : 3);
        return;
    case 13:
        if (!m.run(func_8002D0AC)) return;
        // kSaveGood is set only on a zero result, but state 9 follows either way.
        if (m.result() == 0) MEM_BU(kSaveGood) = 1;
        return go(9);
    // The open request carries the probe port's record and the sign-extended port number.
    case 14: m.post(kRequestOpen, {m.handle(), m.port()}); return go(11);
    case 15: return go(16);
    case 16: MEM_BU(kStartDrivingOnly) = 1; return m.finish(kStartupState);
    case 20:
        // Result 0 from func_8002B58C re-reads the directory and checks for room again.
        if (m.run(func_8002B58C)) go(m.result() == 0 ? 8 : 3);
        return;
    case 21: return go(3);
    default: // 2, 10, 17, 18, 19: the screen stays
        return;
    }
}

} // namespace

extern "C" void func_8002EB80(uint8_t* rdram, MipsContext* ctx) {
    // Manager A; its name is what the running guard logs.
    manager(rdram, ctx, false);
}

extern "C" void func_8002F3F0(uint8_t* rdram, MipsContext* ctx) {
    manager(rdram, ctx, true);
}

extern "C" void func_8002E198(uint8_t* rdram, MipsContext* ctx) {
    const Machine m{rdram, ctx};
    startup_steps(rdram, m);
    // The countdown drops on every startup call, whatever the state, after the steps have run.
    // State 4's `<= 0` test reads this counter, and the signed read also catches a value that went
    // below zero.
    MEM_WU(kCountDown) = MEM_WU(kCountDown) - 1;
    set_reg32(ctx, v0, m.finished ? 1 : 0);
}
