// Pak operations and dialogs: the directory reader, the note reader and writer, the two
// error dialogs, the two room questions and the rumble-pak notice.
#include "machine.h"

#include <cstdio>

using namespace game;
using namespace game::pak;
using namespace game::pak::detail;
using namespace mips_reg;

namespace game::pak::detail {

// The five slots start at zero and are filled in order from args, so the format routine always
// gets seven words after buffer and fmt; slots that args leaves out reach it as 0.
void Machine::format(uint32_t buffer, uint32_t fmt, std::initializer_list<uint32_t> args) const {
    uint32_t a[5] = {};
    uint32_t i = 0;
    for (uint32_t value : args) a[i++] = value;
    invoke(rdram, ctx, get_function(kFormat), {buffer, fmt, a[0], a[1], a[2], a[3], a[4]});
}

// reentered_ captures the flag before it is set, so a nested call sees true. Such a call stores -1
// in kResult and 1 in v0, which its caller reads as a finished step that failed.
RunningGuard::RunningGuard(uint8_t* rdram, MipsContext* ctx, bool& running, const char* name)
    : running_(running), reentered_(running) {
    if (reentered_) {
        std::fprintf(stderr, "[Pak] %s was entered while it runs; that call ends with result -1\n", name);
        MEM_WU(kResult) = 0xFFFFFFFFu;
        set_reg32(ctx, v0, 1);
    }
    running_ = true;
}

// Only the guard that set the flag clears it; a nested guard leaves it set, so the outer call
// keeps counting as running until it returns.
RunningGuard::~RunningGuard() {
    if (!reentered_) running_ = false;
}

} // namespace game::pak::detail

namespace {

// One flag per step machine below, each owned by the RunningGuard of that machine's entry
// function; A and B of each pair run separately.
bool g_dialog_a_running = false;
bool g_dialog_b_running = false;
bool g_room_a_running = false;
bool g_room_b_running = false;

uint32_t save_block(uint8_t* rdram) {
    return MEM_WU(kSaveBlockWord);
}
uint32_t save_size(uint8_t* rdram) {
    return MEM_WU(kSaveSize);
}
// Sums the block from its third byte on, because the first halfword holds the stored checksum: the
// writer stores it there and the reader compares against it.
uint32_t checksum(const Machine& m, uint32_t block, uint32_t size) {
    return invoke(m.rdram, m.ctx, func_8002D5D0, {block + 2, size - 2});
}

// The letter of the save note's extension that no note of this game on the pak has yet.
void choose_letter(const Machine& m) {
    // Each pass scans all 16 notes for one with this game's code and company, the save name and
    // the current extension (func_80043160 returning 0 counts as equal). The first letter with no
    // such note is kept. Example: notes with 'A' and 'B' exist, so 'A' matches, then 'B' matches,
    // and 'C' is kept.
    uint8_t* rdram = m.rdram;
    MEM_BU(kSaveExt) = 'A';
    // At most 256 passes; if every byte value matches, the 256 increments wrap the byte back round
    // to 'A'.
    for (int guard = 0; guard < 256; guard++) {
        bool found = false;
        for (uint32_t i = 0; i < 16 && !found; i++) {
            const uint32_t note = kNotes + kNoteSize * i, status = kNoteStatus + 32 * i;
            found = MEM_BU(note + kNoteExists) != 0 && MEM_WU(status + 4) == kSaveGame &&
                    MEM_HU(status + 8) == kSaveCompany &&
                    invoke(rdram, m.ctx, func_80043160, {note + kNoteName, kSaveName}) == 0 &&
                    invoke(rdram, m.ctx, func_80043160, {note + kNoteExt, kSaveExt}) == 0;
        }
        if (!found) return;
        MEM_BU(kSaveExt) = static_cast<uint8_t>(MEM_BU(kSaveExt) + 1);
    }
}

// Error dialogs A and B: one machine with the differences of B.
void error_dialog_steps(uint8_t* rdram, MipsContext* ctx, const Machine& m, bool b);

// One call runs one step. A nested call returns at once with the values the guard already set.
// Otherwise v0 is 1 only when the step finished the dialog.
void error_dialog(uint8_t* rdram, MipsContext* ctx, bool b) {
    RunningGuard guard(rdram, ctx, b ? g_dialog_b_running : g_dialog_a_running, b ? "func_8002C138" : "func_8002B8DC");
    if (guard.reentered()) return;
    const Machine m{rdram, ctx};
    error_dialog_steps(rdram, ctx, m, b);
    set_reg32(ctx, v0, m.finished ? 1 : 0);
}

// The current state lives in a byte in RDRAM, so it carries from one call to the next. Each call
// runs the case for that byte and stores the next state through go. Where b is set, dialog B's
// behaviour replaces A's in the same case.
void error_dialog_steps(uint8_t* rdram, MipsContext* ctx, const Machine& m, bool b) {
    const uint32_t state_byte = b ? kDialogBState : kDialogAState;
    auto go = [&](uint32_t state) { MEM_BU(state_byte) = static_cast<uint8_t>(state); };
    auto damaged_lines = [&]() { m.lines({0x98, 0x9C, 0xA0, 0x10, 0x1C, 0x20}); };
    // Runs the port probe until it finishes. A rumble pak closes the dialog. Otherwise the dialog
    // restarts at state 0, and the result becomes 2 only if to_probe set kOpenCleared beforehand.
    auto probe_then_no_pak = [&]() { // state 35
        if (!m.run(func_8002B234)) return;
        if (m.rumble_found()) return go(2);
        if (MEM_BU(kOpenCleared) != 0) m.set_result(2);
        go(0);
    };
    // func_8002B4A4 clears kOpenCleared on every call, so on_result sees it clear unless it calls
    // to_probe.
    auto opened = [&](auto&& on_result) {
        if (m.run(func_8002B4A4)) on_result(m.result());
    };
    // Sets kOpenCleared after the open machine has cleared it, which makes state 35 turn the
    // outcome into result 2.
    auto to_probe = [&]() {
        MEM_BU(kOpenCleared) = 1;
        go(35);
    };
    // The result read here is whatever the operation that called the dialog left in kResult; it
    // picks the message and the next state.
    switch (MEM_BU(state_byte)) {
    case 0: {
        m.list(8);
        const int32_t r = m.result();
        // Example for dialog A: result 1 marks the port as having no pak and no usable rumble,
        // shows three lines and waits in state 1 for the Start prompt.
        if (!b) {
            switch (r) {
            case 1:
                MEM_BU(kPakPresent + m.port()) = 0;
                MEM_BU(kRumbleUsable + m.port()) = 0;
                m.lines({0x34, 0x38, 0x3C});
                return go(1);
            case 2: m.lines({0x24}); return go(1);
            case 7:
            case 8: return go(10);
            case 11: return go(40);
            case 3:
            case 4:
            case 5:
            case 6:
            case 9:
            case 10: return go(3);
            default: return go(2);
            }
        }
        // Dialog B sets its own result before leaving: -1 for 1 and 3–6, which then wait for Start
        // in state 9, and 0 for 2. It sends 9 to close and 10 to the damaged-pak question.
        switch (r) {
        case 1:
            m.lines({0xC0, 0xC4, 0xC8, 0xCC, 0xD0, 0xD4, 0x64, 0x74});
            m.set_result(-1);
            return go(9);
        case 2:
            m.lines({0x24});
            m.set_result(0);
            return go(1);
        case 7:
        case 8: return go(10);
        case 9: return go(2);
        case 10: return go(3);
        case 11: return go(40);
        case 3:
        case 4:
        case 5:
        case 6:
            m.lines({0xD8, 0xC4, 0xC8, 0xD4});
            m.set_result(-1);
            return go(9);
        default: return go(2);
        }
    }
    // func_8002ACD8 returns 1 only on the call after Start was pressed, and then the dialog
    // closes.
    case 1:
        if (invoke(rdram, ctx, func_8002ACD8, {}) == 1) go(2);
        return;
    case 2: m.list(0); return m.finish(state_byte);
    // Dialog B first probes the port and closes if a rumble pak answers. Both dialogs then show
    // the damaged-pak lines and ask the three-way question in state 4.
    case 3:
        if (b) {
            if (!m.run(func_8002B234)) return;
            if (m.rumble_found()) return go(2);
        }
        m.list(6);
        damaged_lines();
        return go(4);
    // Answers 0, 1 and 2 lead to 37, 34 and 36 from state 4, or to 43, 44 and 45 from state 41. A
    // negative answer means nothing has been pressed yet, so the state stays.
    case 4:
    case 41: {
        const int32_t a = m.answer3();
        if (a < 0) return;
        m.sound(3);
        m.list(6);
        const bool first = MEM_BU(state_byte) == 4;
        return go(a == 0 ? (first ? 37 : 43) : a == 1 ? (first ? 34 : 44) : (first ? 36 : 45));
    }
    // Waits until the posted request is no longer pending. Result 0 shows one line and goes to the
    // Start prompt. Any other result leads to state 8, or to 48 for dialog B in state 42.
    case 5:
    case 42:
        if (m.pending()) return;
        if (m.result() == 0) {
            m.lines({0xAC});
            if (b) m.set_result(0);
            return go(1);
        }
        return go(MEM_BU(state_byte) == 42 && b ? 48 : 8);
    // In dialog A a rumble pak found by the probe sets result 1 and restarts at state 0; otherwise
    // the question is asked again in state 3.
    case 6:
        if (b) { // as state 9 of dialog A
            if (m.run(func_8002B234)) go(m.result() == 0 ? 2 : 0);
            return;
        }
        if (!m.run(func_8002B234)) return;
        if (m.rumble_found()) {
            m.set_result(1);
            return go(0);
        }
        return go(3);
    // Shows three lines and the damaged-pak lines, sets result 0 and asks the first question
    // again.
    case 8:
        m.lines({0xA4, 0xA8, 0x64});
        damaged_lines();
        m.set_result(0);
        return go(4);
    case 9:
        if (b) { // as state 11 of dialog A
            if (m.start_pressed()) {
                m.sound(3);
                go(2);
            }
            return;
        }
        if (m.run(func_8002B234)) go(m.result() == 0 ? 2 : 0);
        return;
    // Dialog A runs room question B (func_8002B734) and dialog B runs room question A
    // (func_8002B58C); the dialog closes once that question finishes.
    case 10:
        if (m.run(b ? func_8002B58C : func_8002B734)) go(2);
        return;
    case 11:
        if (b) return;
        if (m.start_pressed()) {
            m.sound(3);
            go(2);
        }
        return;
    // Result 10 shows two lines, posts a recheck for the pak handle and waits for it in state 47.
    // Results 0 and 2 probe with kOpenCleared set. Any other result probes with it clear, so the
    // result is left as it is.
    case 34:
        return opened([&](int32_t r) {
            if (r == 10) {
                m.lines({0xB8, 0x64});
                m.post(kRequestRecheck, {m.handle()});
                return go(47);
            }
            if (r == 0 || r == 2) return to_probe();
            go(35);
        });
    case 35: return probe_then_no_pak();
    case 36:
        return opened([&](int32_t r) {
            if (r == 10) return go(3);
            if (r == 0 || r == 2) return to_probe();
            go(35);
        });
    // Result 2 is tested before 10, and result 0 falls through to the probe with kOpenCleared
    // clear, unlike in states 34 and 36.
    case 37:
        return opened([&](int32_t r) {
            if (r == 2) return to_probe();
            if (r == 10) return go(2);
            go(35);
        });
    // Variant of state 3 with two extra lines first; its answers go through state 41 to 43, 44 and
    // 45.
    case 40:
        m.list(6);
        m.lines({0x90, 0x94});
        damaged_lines();
        return go(41);
    // States 43, 44 and 45 follow 37, 34 and 36, with open result 11 in place of 10.
    case 43:
        return opened([&](int32_t r) {
            if (r == 2) return to_probe();
            if (r == 11) return go(2);
            go(35);
        });
    case 44:
        return opened([&](int32_t r) {
            if (r == 11) {
                m.lines({0xB8, 0x64});
                m.post(kRequestRecheck, {m.handle()});
                return go(47);
            }
            if (r == 0 || r == 2) return to_probe();
            go(35);
        });
    case 45:
        return opened([&](int32_t r) {
            if (r == 11) return go(40);
            if (r == 0 || r == 2) return to_probe();
            go(35);
        });
    // Handles the recheck posted by state 44: result 0 shows one line, sets result 0 and goes to
    // the Start prompt; otherwise state 48 follows.
    case 47:
        if (m.pending()) return;
        if (m.result() == 0) {
            m.lines({0xAC});
            m.set_result(0);
            return go(1);
        }
        return go(48);
    // Same as state 8, except that it goes back to the second question, state 41.
    case 48:
        m.lines({0xA4, 0xA8, 0x64});
        damaged_lines();
        m.set_result(0);
        return go(41);
    default: return;
    }
}

void room_question_steps(uint8_t* rdram, const Machine& m, bool b);

// Uses the same guard and finish pattern as error_dialog, with its own pair of running flags.
void room_question(uint8_t* rdram, MipsContext* ctx, bool b) {
    RunningGuard guard(rdram, ctx, b ? g_room_b_running : g_room_a_running, b ? "func_8002B734" : "func_8002B58C");
    if (guard.reentered()) return;
    const Machine m{rdram, ctx};
    room_question_steps(rdram, m, b);
    set_reg32(ctx, v0, m.finished ? 1 : 0);
}

void room_question_steps(uint8_t* rdram, const Machine& m, bool b) {
    const uint32_t state_byte = b ? kRoomBState : kRoomAState;
    auto go = [&](uint32_t state) { MEM_BU(state_byte) = static_cast<uint8_t>(state); };
    switch (MEM_BU(state_byte)) {
    case 0:
        m.list(6);
        m.lines({0x40, 0x44});
        // Fills kLineBuffer from kRoomFormat with the word at kSavePages and the text at entry
        // 0x48.
        m.format(kLineBuffer, kRoomFormat, {MEM_WU(kSavePages), m.text(0x48)});
        m.lines({0x7C, 0xDC, 0x64, 0x104, 0x108, 0x64, 0x10C});
        return go(1);
    case 1: {
        // The answer is stored on every call, including the negative value returned while nothing
        // is pressed. Answer 0 runs the manager routine; any other answer sets result -1 and
        // closes.
        const int32_t a = m.answer2();
        MEM_WU(b ? kRoomBAnswer : kRoomAAnswer) = static_cast<uint32_t>(a);
        if (a < 0) return;
        m.sound(3);
        if (a == 0) return go(2);
        m.set_result(-1);
        return go(3);
    }
    case 2:
        // Calls the routine at the address for A or B on each step until it reports that it is
        // done, then closes.
        if (m.run_at(b ? kManagerB : kManagerA)) go(3);
        return;
    case 3: m.list(0); return m.finish(state_byte);
    case 4:
        if (m.start_pressed()) go(3);
        return;
    default: return;
    }
}

} // namespace

static void steps_func_8002CA1C(uint8_t* rdram, MipsContext* ctx, const Machine& m);

// One call runs one step of the directory reader; v0 is 1 once the reader has finished.
extern "C" void func_8002CA1C(uint8_t* rdram, MipsContext* ctx) {
    const Machine m{rdram, ctx};
    steps_func_8002CA1C(rdram, ctx, m);
    set_reg32(ctx, v0, m.finished ? 1 : 0);
}

// Order of steps: reset the extension, open the pak, read directory use, read free space, then
// read the status of each of the 16 notes. Any failure goes to state 7, which shows error dialog
// A.
static void steps_func_8002CA1C([[maybe_unused]] uint8_t* rdram, [[maybe_unused]] MipsContext* ctx, const Machine& m) {
    auto go = [&](uint32_t state) { MEM_BU(kDirectoryState) = static_cast<uint8_t>(state); };
    switch (MEM_BU(kDirectoryState)) {
    case 0:
        // Formatting with no arguments copies the default extension string into kSaveExt as the
        // starting value.
        m.format(kSaveExt, kDefaultExt, {});
        MEM_BU(kOtherPakSeen) = 0;
        return go(8);
    case 8: m.post(kRequestOpen, {m.handle(), m.port()}); return go(1);
    case 1:
        if (m.pending()) return;
        // Result 2 sets kOtherPakSeen and posts the open again.
        if (m.result() == 2) {
            MEM_BU(kOtherPakSeen) = 1;
            return go(8);
        }
        if (m.result() != 0) return go(7);
        m.post(kRequestDirectoryUse, {m.handle(), kDirectorySize, kDirectoryUsed});
        return go(2);
    case 2:
        if (m.pending()) return;
        if (m.result() != 0) return go(7);
        m.post(kRequestFreeSpace, {m.handle(), kFreeBytes});
        return go(3);
    case 3:
        if (m.pending()) return;
        if (m.result() != 0) return go(7);
        MEM_WU(kNoteIndex) = 0;
        return go(4);
    case 4: {
        const uint32_t i = MEM_WU(kNoteIndex);
        // Each note has a 32-byte slot in the status area, which the request fills in for note i.
        m.post(kRequestFileStatus, {m.handle(), i, kNoteStatus + 32 * i});
        return go(5);
    }
    // Result 0 marks the note as present and converts its 16 name codes (status+0x0E) and 4
    // extension codes (status+0x0A) to text. kInvalid counts as an empty slot: the note gets 16
    // spaces and 4 spaces, each ended by a NUL. Any other result stops the reader.
    case 5: {
        if (m.pending()) return;
        const uint32_t i = MEM_WU(kNoteIndex);
        const uint32_t note = kNotes + kNoteSize * i, status = kNoteStatus + 32 * i;
        if (m.result() == 0) {
            MEM_BU(note + kNoteExists) = 1;
            invoke(rdram, ctx, func_8002AEA4, {note + kNoteName, status + 0x0E, 16});
            invoke(rdram, ctx, func_8002AE28, {note + kNoteExt, status + 0x0A, 4});
        } else if (m.result() == static_cast<int32_t>(kInvalid)) {
            MEM_BU(note + kNoteExists) = 0;
            for (uint32_t k = 0; k < 16; k++) MEM_BU(note + kNoteName + k) = ' ';
            MEM_BU(note + kNoteName + 16) = 0;
            for (uint32_t k = 0; k < 4; k++) MEM_BU(note + kNoteExt + k) = ' ';
            MEM_BU(note + kNoteExt + 4) = 0;
            // Clears the kInvalid result so that it does not stay behind as a failure once the
            // scan ends.
            m.set_result(0);
        } else {
            return go(7);
        }
        MEM_WU(kNoteIndex) = i + 1;
        // Example: after note 15 the index becomes 16, so the reader picks the letter if
        // kLetterMode asks for it and then finishes.
        if (i + 1 < 16) return go(4);
        if (MEM_BU(kLetterMode) != 0) choose_letter(m);
        return go(6);
    }
    case 6: return m.finish(kDirectoryState);
    case 7:
        // Runs error dialog A to its end. Result 0 rereads the whole directory from state 0; any
        // other result finishes the reader.
        if (m.run(func_8002B8DC)) go(m.result() == 0 ? 0 : 6);
        return;
    default: return;
    }
}

static void steps_func_8002D0AC(uint8_t* rdram, MipsContext* ctx, const Machine& m);

extern "C" void func_8002D0AC(uint8_t* rdram, MipsContext* ctx) {
    const Machine m{rdram, ctx};
    steps_func_8002D0AC(rdram, ctx, m);
    set_reg32(ctx, v0, m.finished ? 1 : 0);
}

// State 0 reads save_size bytes of note kCursor into the save block. State 1 turns a successful
// read into result -1 when the checksum from byte 2 on differs from the halfword at the block's
// start. The post differs from the writer's only in the third parameter (0 here, 1 there).
static void steps_func_8002D0AC([[maybe_unused]] uint8_t* rdram, [[maybe_unused]] MipsContext* ctx, const Machine& m) {
    switch (MEM_BU(kReaderState)) {
    case 0:
        m.post(kRequestReadWrite, {m.handle(), MEM_WU(kCursor), 0, 0, save_size(rdram), save_block(rdram)});
        MEM_BU(kReaderState) = 1;
        return;
    case 1:
        if (m.pending()) return;
        if (m.result() == 0 && checksum(m, save_block(rdram), save_size(rdram)) != MEM_HU(save_block(rdram))) {
            m.set_result(-1);
        }
        MEM_BU(kReaderState) = 2;
        return;
    case 2: return m.finish(kReaderState);
    default: return;
    }
}

static void steps_func_8002E848(uint8_t* rdram, MipsContext* ctx, const Machine& m);

extern "C" void func_8002E848(uint8_t* rdram, MipsContext* ctx) {
    const Machine m{rdram, ctx};
    steps_func_8002E848(rdram, ctx, m);
    set_reg32(ctx, v0, m.finished ? 1 : 0);
}

// An existing note at kCursor is written over directly. Otherwise a note is created, written and
// then looked up by company, game, name and extension, with kCursor passed as the lookup's target.
// Both paths end in state 6, which reads the note back through func_8002D0AC; only a read with
// result 0 sets kSaveGood.
static void steps_func_8002E848([[maybe_unused]] uint8_t* rdram, [[maybe_unused]] MipsContext* ctx, const Machine& m) {
    auto go = [&](uint32_t state) { MEM_BU(kWriterState) = static_cast<uint8_t>(state); };
    auto post_write = [&]() {
        m.post(kRequestReadWrite, {m.handle(), MEM_WU(kCursor), 1, 0, save_size(rdram), save_block(rdram)});
    };
    switch (MEM_BU(kWriterState)) {
    case 0: {
        invoke(rdram, ctx, func_8002AF70, {kNameCodes, kSaveName, 16});
        invoke(rdram, ctx, func_8002AF70, {kExtCodes, kSaveExt, 4});
        // The checksum covers the block from byte 2 on, so storing it in the first halfword does
        // not change the value it covers.
        MEM_HU(save_block(rdram)) = static_cast<uint16_t>(checksum(m, save_block(rdram), save_size(rdram)));
        const uint32_t cursor = MEM_WU(kCursor);
        // A cursor of 16 or more, or one on an empty note, means a new note has to be created.
        if (cursor >= 16 || MEM_BU(kNotes + kNoteSize * cursor + kNoteExists) == 0) return go(2);
        post_write();
        return go(5);
    }
    case 2:
        m.post(kRequestCreate, {m.handle(), kSaveCompany, kSaveGame, kNameCodes, kExtCodes, save_size(rdram), kCursor});
        return go(3);
    case 3:
        if (m.pending()) return;
        if (m.result() != 0) return go(8);
        post_write();
        return go(4);
    case 4:
        if (m.pending()) return;
        if (m.result() != 0) return go(8);
        m.post(kRequestLookup, {m.handle(), kSaveCompany, kSaveGame, kNameCodes, kExtCodes, kCursor});
        return go(5);
    case 5:
        if (m.pending()) return;
        return go(m.result() == 0 ? 6 : 8);
    case 6:
        if (!m.run(func_8002D0AC)) return;
        if (m.result() == 0) {
            MEM_BU(kSaveGood) = 1;
            return go(7);
        }
        return go(8);
    // Failures finish one call later, through state 7, without setting kSaveGood.
    case 8: return go(7);
    case 7: return m.finish(kWriterState);
    default: // 1 and above 8: nothing
        return;
    }
}

// false selects dialog A's state byte, running flag and messages.
extern "C" void func_8002B8DC(uint8_t* rdram, MipsContext* ctx) {
    error_dialog(rdram, ctx, false);
}

extern "C" void func_8002C138(uint8_t* rdram, MipsContext* ctx) {
    error_dialog(rdram, ctx, true);
}

// false selects room question A's state byte, answer word and manager address.
extern "C" void func_8002B58C(uint8_t* rdram, MipsContext* ctx) {
    room_question(rdram, ctx, false);
}

extern "C" void func_8002B734(uint8_t* rdram, MipsContext* ctx) {
    room_question(rdram, ctx, true);
}

extern "C" void func_8002E66C(uint8_t* rdram, MipsContext* ctx) {
    // A zero a0 returns 1 at once without reading or changing the notice state.
    if (reg32(ctx, a0) == 0) return set_reg32(ctx, v0, 1);
    const Machine m{rdram, ctx};
    [&]() {
        // State 0 scans the ports, state 1 decides whether to show the notice, state 2 waits for
        // Start and state 3 closes.
        switch (MEM_BU(kNoticeState)) {
        case 0:
            if (m.run_at(kPortScan)) MEM_BU(kNoticeState) = 1;
            return;
        case 1: {
            // All four ports are copied even after a change has been found, so kNoticeSeen always
            // ends equal to kRumbleUsable.
            bool changed = false;
            for (uint32_t port = 0; port < 4; port++) {
                if (MEM_BU(kRumbleUsable + port) != MEM_BU(kNoticeSeen + port)) changed = true;
                MEM_BU(kNoticeSeen + port) = MEM_BU(kRumbleUsable + port);
            }
            // The first pass counts as a change, so the notice is shown at least once.
            if (MEM_BU(kNoticeShown) == 0) {
                MEM_BU(kNoticeShown) = 1;
                changed = true;
            }
            if (!changed) {
                MEM_BU(kNoticeState) = 3;
            } else {
                m.list(6);
                m.lines({0x00, 0x04, 0x08, 0x64, 0x74});
                MEM_BU(kNoticeState) = 2;
            }
            return;
        }
        case 2: {
            // Clears kStartDrivingOnly only for this test, so Start on any connected port closes
            // the notice (func_8002AC64 checks all ports when it is zero); the saved value is
            // restored right after.
            const uint8_t saved = MEM_BU(kStartDrivingOnly);
            MEM_BU(kStartDrivingOnly) = 0;
            const bool pressed = m.start_pressed();
            MEM_BU(kStartDrivingOnly) = saved;
            if (pressed) {
                m.sound(3);
                MEM_BU(kNoticeState) = 3;
            }
            return;
        }
        case 3: m.list(0); return m.finish(kNoticeState);
        default: return;
        }
    }();
    set_reg32(ctx, v0, m.finished ? 1 : 0);
}
