// Lines, choices, the note list, name codes, questions, the cursor, the note test and
// the save-block checksum shared by the pak screens.
#include "access.h"

#include <game/pak/screens.h>

using namespace game;
using namespace game::pak;
using namespace game::pak::detail;
using namespace mips_reg;

namespace {

// Two lookups: the word at kTextTableWord is the table's address, and entry is a byte offset into
// it (0x64, 0x74 and so on), which yields the string's address.
uint32_t text(uint8_t* rdram, uint32_t entry) {
    return MEM_WU(MEM_WU(kTextTableWord) + entry);
}

// The line goes in a0 and the kind in a1, and target is called by its address.
void append(uint8_t* rdram, MipsContext* ctx, uint32_t target, uint32_t line, uint32_t kind) {
    set_reg32(ctx, a0, line);
    set_reg32(ctx, a1, kind);
    call_function(rdram, ctx, target);
}

// The driving port is read as a signed byte; each port's pressed-button halfword is 8 bytes from
// the previous one.
uint32_t pressed(uint8_t* rdram) {
    const int32_t port = static_cast<int8_t>(MEM_BU(kDrivingPort));
    return MEM_HU(kPressed + 8 * static_cast<uint32_t>(port));
}

// Fills length spaces and puts a NUL at dst+length, then maps codes through kCodeTable until it
// meets code 0; codes of kCodeCount or more become spaces. v0 is 1 only if a 0 code was met.
// Example: codes {3,0,7} with length 3 give table[3], ' ', ' ' and v0 = 1.
void codes_to_text(uint8_t* rdram, uint32_t dst, uint32_t codes, uint32_t length, MipsContext* ctx) {
    MEM_BU(dst + length) = 0;
    uint32_t ended = 0;
    if (length != 0) {
        for (uint32_t i = 0; i < length; i++) MEM_BU(dst + i) = ' ';
        for (uint32_t i = 0; i < length; i++) {
            const uint32_t code = MEM_BU(codes + i);
            if (code == 0) {
                ended = 1;
                break;
            }
            MEM_BU(dst + i) = code < kCodeCount ? MEM_BU(kCodeTable + code) : ' ';
        }
    }
    set_reg32(ctx, v0, ended);
}

} // namespace

// Starts a new list with the style from a0 and no lines.
extern "C" void func_8005AE44(uint8_t* rdram, MipsContext* ctx) {
    MEM_WU(kLineCount) = 0;
    MEM_WU(kListStyle) = reg32(ctx, a0);
}

// The six wrappers differ only in the append target (fading or at once) and the kind passed, which
// is 0, 1 or 2.
extern "C" void func_8005AF70(uint8_t* rdram, MipsContext* ctx) {
    append(rdram, ctx, kAppendFading, reg32(ctx, a0), 0);
}
extern "C" void func_8005AF8C(uint8_t* rdram, MipsContext* ctx) {
    append(rdram, ctx, kAppendAtOnce, reg32(ctx, a0), 0);
}
extern "C" void func_8005AFA8(uint8_t* rdram, MipsContext* ctx) {
    append(rdram, ctx, kAppendFading, reg32(ctx, a0), 1);
}
extern "C" void func_8005AFC4(uint8_t* rdram, MipsContext* ctx) {
    append(rdram, ctx, kAppendAtOnce, reg32(ctx, a0), 1);
}
extern "C" void func_8005AFE0(uint8_t* rdram, MipsContext* ctx) {
    append(rdram, ctx, kAppendFading, reg32(ctx, a0), 2);
}
extern "C" void func_8005AFFC(uint8_t* rdram, MipsContext* ctx) {
    append(rdram, ctx, kAppendAtOnce, reg32(ctx, a0), 2);
}

extern "C" void func_8002AFF8(uint8_t* rdram, MipsContext* /*ctx*/) {
    MEM_WU(kChoiceCount) = 0;
}

// The choice whose index, the count before the increment, equals kCursor is appended with kind 2;
// all others use kind 1.
extern "C" void func_8002B004(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t line = reg32(ctx, a0), fade = reg32(ctx, a1);
    invoke(rdram, ctx, get_function(kFormat), {kChoiceBuffer, kChoiceFormat, line});
    const uint32_t shown = text(rdram, 0x78);
    if (MEM_WU(kChoiceCount) == MEM_WU(kCursor)) {
        invoke(rdram, ctx, fade != 0 ? func_8005AFE0 : func_8005AFFC, {shown});
    } else {
        invoke(rdram, ctx, fade != 0 ? func_8005AFA8 : func_8005AFC4, {shown});
    }
    MEM_WU(kChoiceCount) = MEM_WU(kChoiceCount) + 1;
}

// Two header lines are followed by 16 choices in note order, so choice i is note i; func_8002D1F0
// relies on this when it treats indexes below 16 as notes.
extern "C" void func_8002B0E4(uint8_t* rdram, MipsContext* ctx) {
    invoke(rdram, ctx, func_8005AF8C, {text(rdram, 0x64)});
    invoke(rdram, ctx, func_8005AF70, {text(rdram, 0x4C)});
    MEM_WU(kChoiceCount) = 0;
    for (uint32_t i = 0; i < 16; i++) {
        const uint32_t note = kNotes + kNoteSize * i, status = kNoteStatus + 32 * i;
        if (MEM_BU(note + kNoteExists) != 0) {
            const uint32_t letter = MEM_BU(note + kNoteExt);
            // A note with an extension letter shows '.' and the letter; without one it shows two
            // spaces. The last value is the status word shifted right by 8.
            invoke(rdram, ctx, get_function(kFormat),
                   {kLineBuffer, kNoteFormat, i + 1, note + kNoteName, letter != 0 ? uint32_t('.') : uint32_t(' '),
                    letter != 0 ? letter : uint32_t(' '), MEM_WU(status) >> 8});
        } else {
            invoke(rdram, ctx, get_function(kFormat),
                   {kLineBuffer, kEmptyNoteFormat, i + 1, text(rdram, 0x70), kEmptyNoteText});
        }
        invoke(rdram, ctx, func_8002B004, {kLineBuffer, 1});
    }
}

extern "C" void func_8002AE28(uint8_t* rdram, MipsContext* ctx) {
    codes_to_text(rdram, reg32(ctx, a0), reg32(ctx, a1), reg32(ctx, a2) & 0xFF, ctx);
}

// A name with any code of kCodeCount or more is replaced whole by text entry 0x110, and v0 gets
// the format routine's return value. Otherwise the codes are converted and v0 is 0, dropping
// codes_to_text's ended flag.
extern "C" void func_8002AEA4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t dst = reg32(ctx, a0), codes = reg32(ctx, a1), length = reg32(ctx, a2) & 0xFF;
    MEM_BU(dst + length) = 0;
    if (length != 0) {
        for (uint32_t i = 0; i < length; i++) {
            if (MEM_BU(codes + i) >= kCodeCount) {
                return set_reg32(
                    ctx, v0, invoke(rdram, ctx, get_function(kFormat), {dst, kInvalidNameFormat, text(rdram, 0x110)}));
            }
        }
    }
    codes_to_text(rdram, dst, codes, length, ctx);
    set_reg32(ctx, v0, 0);
}

// Spaces and characters not in kCodeTable become code 15. At a NUL the source stops moving, so
// every later position also gets 15. Example: "AB" with length 4 gives code(A), code(B), 15, 15.
extern "C" void func_8002AF70(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t dst = reg32(ctx, a0), length = reg32(ctx, a2) & 0xFF;
    uint32_t src = reg32(ctx, a1);
    for (uint32_t i = 0; i < length; i++) {
        const uint32_t c = MEM_BU(src);
        uint32_t code = 15;
        if (c != 0) {
            if (c != ' ') {
                for (uint32_t k = 0; k < kCodeCount; k++) {
                    if (MEM_BU(kCodeTable + k) == c) {
                        code = k;
                        break;
                    }
                }
            }
            src++;
        }
        MEM_BU(dst + i) = static_cast<uint8_t>(code);
    }
}

// When kStartDrivingOnly is set only the driving port counts; otherwise the first of the four
// ports that is connected and has Start pressed gives 1.
extern "C" void func_8002AC64(uint8_t* rdram, MipsContext* ctx) {
    auto start_on = [&](uint32_t port) {
        return MEM_BU(kConnected + port) != 0 && (MEM_HU(kPressed + 8 * port) & kButtonStart) != 0;
    };
    uint32_t result = 0;
    if (MEM_BU(kStartDrivingOnly) != 0) {
        result = start_on(static_cast<uint32_t>(static_cast<int8_t>(MEM_BU(kDrivingPort)))) ? 1 : 0;
    } else {
        for (uint32_t port = 0; port < 4 && result == 0; port++) result = start_on(port) ? 1 : 0;
    }
    set_reg32(ctx, v0, result);
}

// Three calls at least: the first shows two lines, a later one sees Start and plays sound 3, and
// the next resets the state and returns 1. Every other call returns 0.
extern "C" void func_8002ACD8(uint8_t* rdram, MipsContext* ctx) {
    switch (MEM_BU(kPromptState)) {
    case 0:
        invoke(rdram, ctx, func_8005AF8C, {text(rdram, 0x64)});
        invoke(rdram, ctx, func_8005AF8C, {text(rdram, 0x74)});
        MEM_BU(kPromptState) = 1;
        break;
    case 1:
        if (invoke(rdram, ctx, func_8002AC64, {}) == 1) {
            invoke(rdram, ctx, get_function(kPlaySound), {3});
            MEM_BU(kPromptState) = 2;
        }
        break;
    case 2: MEM_BU(kPromptState) = 0; return set_reg32(ctx, v0, 1);
    default: break;
    }
    set_reg32(ctx, v0, 0);
}

extern "C" void func_8002ADA4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t buttons = pressed(rdram);
    // A has priority over B; with neither pressed the answer is -1, so callers keep waiting.
    set_reg32(ctx, v0, (buttons & kButtonA) ? 0 : (buttons & kButtonB) ? 1 : 0xFFFFFFFFu);
}

extern "C" void func_8002ADE0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t buttons = pressed(rdram);
    set_reg32(ctx, v0, (buttons & kButtonA) ? 0 : (buttons & kButtonB) ? 1 : (buttons & kButtonZ) ? 2 : 0xFFFFFFFFu);
}

// The step is a signed byte (0xFF means -1). The search walks from cursor+step while the index
// stays within 0 and the choice count. Example: cursor 2, step -1, mode 1, note 1 empty and note 0
// present, so the cursor becomes 0 and v0 is 1. When nothing is accepted the cursor stays and v0
// is 0.
extern "C" void func_8002D1F0(uint8_t* rdram, MipsContext* ctx) {
    const int32_t step = static_cast<int8_t>(reg32(ctx, a0)), mode = static_cast<int32_t>(reg32(ctx, a1) & 0xFF);
    const int32_t choices = static_cast<int32_t>(MEM_WU(kChoiceCount));
    for (int32_t candidate = static_cast<int32_t>(MEM_WU(kCursor)) + step; candidate >= 0; candidate += step) {
        if (candidate >= choices) break;
        bool accept = false;
        if (mode == 0) {
            // Lines at index 16 and above are never notes, so they are always accepted; mode 0
            // also needs the note to belong to this game, and modes other than 0, 1 and 2 accept
            // nothing below 16.
            accept = candidate >= 16 || invoke(rdram, ctx, func_8002CFD8, {uint32_t(candidate)}) != 0;
        } else if (mode == 1 || mode == 2) {
            accept = candidate >= 16 || MEM_BU(kNotes + kNoteSize * uint32_t(candidate) + kNoteExists) != 0;
        }
        if (accept) {
            MEM_WU(kCursor) = static_cast<uint32_t>(candidate);
            return set_reg32(ctx, v0, 1);
        }
        if (step == 0) break; // a zero step would test the same line for ever
    }
    set_reg32(ctx, v0, 0);
}

extern "C" void func_8002CFD8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t i = reg32(ctx, a0);
    const uint32_t note = kNotes + kNoteSize * i, status = kNoteStatus + 32 * i;
    bool match =
        MEM_BU(note + kNoteExists) != 0 && MEM_WU(status + 4) == kSaveGame && MEM_HU(status + 8) == kSaveCompany;
    // With kLetterMode clear, the note must also carry the save name and the default extension;
    // with it set, any name and extension of this game and company match.
    if (match && MEM_BU(kLetterMode) == 0) {
        match = invoke(rdram, ctx, func_80043160, {note + kNoteName, kSaveName}) == 0 &&
                invoke(rdram, ctx, func_80043160, {note + kNoteExt, kDefaultExt}) == 0;
    }
    set_reg32(ctx, v0, match ? 1 : 0);
}

// A length of zero or less returns 0. Otherwise this is the reflected CRC-16 with polynomial
// 0x8408, initial value 0xFFFF and a final complement, and its two bytes are swapped before it is
// returned.
extern "C" void func_8002D5D0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t addr = reg32(ctx, a0);
    const int32_t length = reg32s(ctx, a1);
    if (length <= 0) return set_reg32(ctx, v0, 0);
    uint32_t crc = 0xFFFF;
    for (int32_t i = 0; i < length; i++) {
        crc ^= MEM_BU(addr + uint32_t(i));
        for (int bit = 0; bit < 8; bit++) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
    }
    crc = ~crc & 0xFFFF;
    set_reg32(ctx, v0, ((crc & 0xFF) << 8) | (crc >> 8));
}

extern "C" void func_8005B454(uint8_t* rdram, MipsContext* ctx) {
    // Port 1's connected flag is returned only when kTwoPlayerMode is 2; in any other mode the
    // result is 1.
    set_reg32(ctx, v0, MEM_BU(kTwoPlayerMode) == 2 ? MEM_BU(kConnected + 1) : 1);
}
