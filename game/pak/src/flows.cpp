// The save and load flows: the pak screens on which the player saves the game's save
// block into a note of its own, or loads one back.
#include "machine.h"

using namespace game;
using namespace game::pak;
using namespace game::pak::detail;
using namespace mips_reg;

namespace {

int32_t cursor(uint8_t* rdram) {
    return static_cast<int32_t>(MEM_WU(kCursor));
}

uint32_t pressed_buttons(uint8_t* rdram) {
    return MEM_HU(kPressed + 8 * static_cast<uint32_t>(static_cast<int8_t>(MEM_BU(kDrivingPort))));
}

// The free-pages and pages-needed lines shared with the pak manager.
void pages_lines(const Machine& m) {
    uint8_t* rdram = m.rdram;
    const int32_t free_bytes = static_cast<int32_t>(MEM_WU(kFreeBytes));
    m.format(kLineBuffer, kPagesFormat, {m.text(0x50), static_cast<uint32_t>(free_bytes / 256)});
    m.lines({0x7C});
    m.format(kLineBuffer, kPagesFormat, {m.text(0x54), MEM_WU(kSavePages)});
    m.lines({0x7C});
}

// States shared by the two flows and the manager; false when `state` is none of them.
bool shared_state(const Machine& m, uint32_t state_byte, uint32_t state, int32_t first_cursor) {
    uint8_t* rdram = m.rdram;
    auto go = [&](uint32_t next) { MEM_BU(state_byte) = static_cast<uint8_t>(next); };
    switch (state) {
    case 0:
        m.list(0);
        MEM_BU(kSaveGood) = 0;
        MEM_WU(kCursor) = 0;
        go(static_cast<int8_t>(MEM_BU(kProbePort)) >= 0 ? 34 : 1);
        return true;
    case 1:
        if (!m.run_at(kPortScan)) return true;
        if (static_cast<int8_t>(MEM_BU(kFirstDamagedPort)) >= 0) {
            MEM_BU(kProbePort) = MEM_BU(kFirstDamagedPort);
            m.list(6);
            m.lines({0x98, 0x9C, 0xA0, 0x10, 0x1C, 0x20});
            go(8);
        } else if (static_cast<int8_t>(MEM_BU(kProbePort)) < 0) {
            m.list(7);
            m.lines({0x88, 0x8C, 0x38, 0x3C});
            go(4);
        } else if (MEM_BU(0x80128100) != 0) {
            m.list(8);
            m.lines({0x24});
            go(0);
        } else {
            go(2);
        }
        return true;
    case 2:
        if (!m.run(func_8002CA1C)) return true;
        if (m.result() == 0) {
            MEM_WU(kCursor) = static_cast<uint32_t>(first_cursor);
            go(3);
        } else {
            go(5);
        }
        return true;
    case 4:
        if (invoke(rdram, m.ctx, func_8002ACD8, {}) == 1) go(5);
        return true;
    case 5:
        m.list(0);
        m.finish(state_byte);
        return true;
    case 6:
        if (m.run(func_8002B8DC)) go(5);
        return true;
    case 7:
        if (static_cast<int32_t>(MEM_WU(kCountDown)) == 0) go(6);
        MEM_WU(kCountDown) = MEM_WU(kCountDown) - 1;
        return true;
    case 8: {
        const int32_t a = m.answer3();
        if (a < 0) return true;
        m.sound(3);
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
        go(m.result() == 0 ? 2 : m.result() == 10 ? 36 : 35);
        return true;
    case 35:
        if (!m.run(func_8002B234)) return true;
        if (m.rumble_found()) {
            m.list(7);
            m.lines({0x88, 0x8C, 0x38, 0x3C});
            go(4);
        } else {
            if (MEM_BU(kOpenCleared) != 0) m.set_result(2);
            go(36);
        }
        return true;
    case 36:
        if (m.run(func_8002B8DC)) go(m.result() == 0 ? 0 : 5);
        return true;
    default:
        return false;
    }
}

// Posts the deletion of the note at the cursor, codes and names from its status record.
void post_delete(const Machine& m) {
    uint8_t* rdram = m.rdram;
    const uint32_t status = kNoteStatus + 32 * static_cast<uint32_t>(cursor(rdram));
    m.post(kRequestDelete, {m.handle(), MEM_HU(status + 8), MEM_WU(status + 4), status + 0x0E, status + 0x0A});
}

} // namespace

static void steps_func_8002FC1C(uint8_t* rdram, MipsContext* ctx, const Machine& m);

extern "C" void func_8002FC1C(uint8_t* rdram, MipsContext* ctx) {
    const Machine m{rdram, ctx};
    steps_func_8002FC1C(rdram, ctx, m);
    set_reg32(ctx, v0, m.finished ? 1 : 0);
}

static void steps_func_8002FC1C([[maybe_unused]] uint8_t* rdram, [[maybe_unused]] MipsContext* ctx, const Machine& m) {
    const uint32_t state = MEM_BU(kSaveState);
    auto go = [&](uint32_t next) { MEM_BU(kSaveState) = static_cast<uint8_t>(next); };
    if (state != 3 && state != 20 && shared_state(m, kSaveState, state, 17)) return;
    switch (state) {
    case 3:
        m.list(0);
        m.lines({0xFC});
        invoke(rdram, ctx, func_8002B0E4, {});
        m.lines({0x64});
        m.choice(m.text(0x118), 0);
        m.choice(m.text(0x11C), 0);
        pages_lines(m);
        if (cursor(rdram) < 16) {
            m.lines({invoke(rdram, ctx, func_8002CFD8, {uint32_t(cursor(rdram))}) != 0 ? 0x60u : 0x58u});
        }
        return go(20);
    case 20: {
        const uint32_t buttons = pressed_buttons(rdram);
        if (buttons & kButtonB) {
            m.sound(3);
            return go(5);
        }
        if (buttons & (0x0800 | 0x0400)) {
            if (invoke(rdram, ctx, func_8002D1F0, {(buttons & 0x0800) ? 0xFFFFFFFFu : 1u, 1}) != 0) m.sound(2);
            return go(3);
        }
        if ((buttons & kButtonA) == 0) return;
        m.sound(3);
        const int32_t c = cursor(rdram);
        if (c == 16) return go(37);
        if (c == 17) return go(5);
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
        return go(a == 0 ? 23 : 0);
    }
    case 23:
        m.list(0);
        return go(30);
    case 24:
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
        if (m.run(func_8002B734)) go(m.result() == 0 ? 0 : 5);
        return;
    case 26:
        m.list(9);
        m.lines({0x0C, 0x14, 0x18});
        return go(27);
    case 27: {
        const int32_t a = m.answer2();
        MEM_BU(kLastHadRumble) = static_cast<uint8_t>(a);
        if (a < 0) return;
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
        if (!m.run(func_8002B4A4)) return;
        if (m.result() == 0) {
            if (state == 30) return go(24);
            post_delete(m);
            return go(28);
        }
        if (m.result() == 2) MEM_BU(kOpenCleared) = 1;
        return go(35);
    case 37: {
        if (!m.run(func_8002B4A4)) return;
        const int32_t r = m.result();
        if (r == 0) {
            uint32_t c = 0;
            while (c < 16 && MEM_BU(kNotes + kNoteSize * c + kNoteExists) != 0) c++;
            if (static_cast<int32_t>(MEM_WU(kFreeBytes)) / 256 < static_cast<int32_t>(MEM_WU(kSavePages))) c = 16;
            MEM_WU(kCursor) = c;
            return go(c < 16 ? 23 : 25);
        }
        if (r == 2) {
            MEM_BU(kOpenCleared) = 1;
            return go(35);
        }
        return go(r == 10 ? 36 : 35);
    }
    default:
        return;
    }
}

static void steps_func_800306BC(uint8_t* rdram, MipsContext* ctx, const Machine& m);

extern "C" void func_800306BC(uint8_t* rdram, MipsContext* ctx) {
    const Machine m{rdram, ctx};
    steps_func_800306BC(rdram, ctx, m);
    set_reg32(ctx, v0, m.finished ? 1 : 0);
}

static void steps_func_800306BC([[maybe_unused]] uint8_t* rdram, [[maybe_unused]] MipsContext* ctx, const Machine& m) {
    const uint32_t state = MEM_BU(kLoadState);
    auto go = [&](uint32_t next) { MEM_BU(kLoadState) = static_cast<uint8_t>(next); };
    if (state != 3 && state != 20 && shared_state(m, kLoadState, state, 16)) return;
    switch (state) {
    case 3:
        m.list(0);
        m.lines({0xF8});
        invoke(rdram, ctx, func_8002B0E4, {});
        m.lines({0x64});
        m.choice(m.text(0x114), 0);
        pages_lines(m);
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
        if (m.result() == 0) return go(25);
        if (m.result() == 2) MEM_BU(kOpenCleared) = 1;
        return go(35);
    case 25: {
        if (!m.run(func_8002D0AC)) return;
        const int32_t r = m.result();
        if (r == -1) {
            m.lines({0x28, 0x64, 0x84});
            return go(4);
        }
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
    default:
        return;
    }
}
