// The talking sign: opens when a player comes near, plays a dialogue script of message lines
// (each line moves the sign's model, waits for time or for a move of the player, and may
// trigger small effects), closes again and waits until the player has gone away. Its murmur
// rises while a line is shown. One dialogue script runs at a time; its state is global.
#include "flying.h"

using namespace game;
using namespace game::props;
using namespace mips_reg;

namespace {

constexpr uint32_t kOpeningSteps = 0x80094D1C; // signed words, ending at the first negative one
constexpr uint32_t kScripts = 0x8009EE84;      // script addresses by number
constexpr uint32_t kEffectPoint = 0x8009EF24;  // three signed words
constexpr uint32_t kWaitKind = 0x8009EF38;     // signed word W
constexpr uint32_t kWaitCounter = 0x8009EF3C;  // signed word T
constexpr uint32_t kEffect = 0x8009EF40;       // signed word E
constexpr uint32_t kLineShown = 0x8009EF44;    // byte L
constexpr uint32_t kEffectDone = 0x8009EF45;   // byte F
constexpr uint32_t kNextLine = 0x8009EF48;     // word S
// func_8005F648 sets this to 1 whenever it steps script 0. A sign running script 0 clears it at
// the start of each of its frames.
constexpr uint32_t kScriptZeroStepped = 0x8009EA44;
constexpr uint32_t kMessageOpen = 0x800A0FCC;
constexpr uint32_t kOpenMessage = 0x8005FAD8;     // a0 message id
constexpr uint32_t kPeriodicSpawner = 0x8005F4AC; // a0 type
constexpr uint32_t kSettingsByte = 0x8001F938;    // a0 0 or 1
constexpr uint32_t kSoundSlots = 0x801D2460;
// Halfword offset in the placement record that holds the sign's script number.
constexpr uint32_t kScriptNumber = 0x16; // placement record halfword
// A wait kind of 8 ends the script. After that, stepping only reports whether the message is still
// open.
constexpr int32_t kEndScript = 8;

// Data record.
namespace sign {
// kState runs 0 (idle), 1 (opening), 2 (start script), 3 (dialogue), 4 (closing) and 5 (waiting
// for the player to leave). kIndex is the position in kOpeningSteps.
constexpr uint32_t kState = 0x00, kIndex = 0x04;
}

bool message_open(uint8_t* rdram) {
    return MEM_BU(kMessageOpen) != 0;
}
// Called with 1 when the sign opens and a sound was started, and with 0 once it has fully closed.
void set_volume(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t volume) {
    set_reg32(ctx, a0, object);
    set_reg32(ctx, a1, volume);
    func_8005DEBC(rdram, ctx);
}
// Sets or clears bits 0x42 of the wanted lists, then lets func_8006D474 apply them.
void apply_lists(uint8_t* rdram, MipsContext* ctx, uint32_t object, bool join) {
    const uint16_t bits = MEM_HU(object + obj::kListsWanted);
    MEM_HU(object + obj::kListsWanted) = static_cast<uint16_t>(join ? bits | 0x42 : bits & ~0x42);
    set_reg32(ctx, a0, object);
    func_8006D474(rdram, ctx);
}
void set_flag80(uint8_t* rdram, uint32_t object, bool on) {
    const uint32_t f = MEM_WU(object + obj::kFlags);
    MEM_WU(object + obj::kFlags) = on ? f | obj::flag::k0x80 : f & ~obj::flag::k0x80;
}
void murmur(uint8_t* rdram, MipsContext* ctx, uint32_t object) {
    set_reg32(ctx, a0, object);
    func_80051B94(rdram, ctx);
}
// a2 = 1 restarts script n from its first line. A nonzero v0 means the dialogue is still running.
uint32_t step_script(uint8_t* rdram, MipsContext* ctx, uint32_t model, int32_t n, bool start, uint32_t object) {
    set_reg32(ctx, a0, model);
    set_reg32(ctx, a1, static_cast<uint32_t>(n));
    set_reg32(ctx, a2, start ? 1 : 0);
    set_reg32(ctx, a3, object);
    func_8005F648(rdram, ctx);
    return reg32(ctx, v0);
}
// No bounds check: the index must stay between 0 and the entry before the negative terminator.
// States 1 and 4 keep it there.
int32_t step_of(uint8_t* rdram, int32_t index) {
    return MEM_W(kOpeningSteps + 4 * static_cast<uint32_t>(index));
}
// Only the X and Y scales are set; Z scale is left alone.
void scale_to(uint8_t* rdram, uint32_t pose, int32_t value) {
    set_half(rdram, pose + po::kScaleX, value);
    set_half(rdram, pose + po::kScaleY, value);
}

} // namespace

extern "C" void func_80051BCC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a3);
    const uint32_t model = MEM_WU(object + obj::kAnim);
    const uint32_t data = MEM_WU(object + obj::kScratch);
    const int32_t n = MEM_H(MEM_WU(object + obj::kPlacement) + kScriptNumber);
    set_reg32(ctx, a0, shape);
    func_800461CC(rdram, ctx);
    const int32_t d = reg32s(ctx, v0);
    // Cleared before this frame's possible step, so a set value means script 0 was stepped since.
    if (n == 0) {
        MEM_W(kScriptZeroStepped) = 0;
    }
    if (first_frame(rdram, object)) {
        MEM_W(data + sign::kState) = 0;
        scale_to(rdram, pose, 0);
        set_flag80(rdram, object, false);
    }
    const int32_t index = MEM_W(data + sign::kIndex);
    switch (MEM_W(data + sign::kState)) {
    case 0:
        if (d < 600) {
            set_reg32(ctx, a0, object);
            func_8005DCBC(rdram, ctx);
            // Sound 307 and volume 1 happen only when func_8005DCBC returns nonzero. The sign
            // opens either way.
            if (reg32(ctx, v0) != 0) {
                sound_for(rdram, ctx, 307, object);
                set_volume(rdram, ctx, object, 1);
            }
            MEM_W(data + sign::kState) = 1;
            MEM_W(data + sign::kIndex) = 0;
            set_flag80(rdram, object, true);
            MEM_BU(model + obj::anim::kRequested) = 66;
            apply_lists(rdram, ctx, object, true);
            sound_for(rdram, ctx, 330, object);
            set_reg32(ctx, a0, shape);
            func_800609A8(rdram, ctx);
            // a0 is 0 when the player found for this shape is kPlayer1 and 1 otherwise.
            set_reg32(ctx, a0, reg32(ctx, v0) == MEM_WU(obj::kPlayer1) ? 0 : 1);
            call_function(rdram, ctx, kSettingsByte);
        }
        break;
    case 1:
        // With steps {0, 100, 200, -1}, the frames show scales 0, 100 and 200. On reaching the -1,
        // the state becomes 2 and the index stays at 2, so closing starts from 200.
        scale_to(rdram, pose, step_of(rdram, index));
        MEM_W(data + sign::kIndex) = index + 1;
        if (step_of(rdram, index + 1) < 0) {
            MEM_W(data + sign::kState) = 2;
            MEM_W(data + sign::kIndex) = index;
        }
        break;
    case 2:
        step_script(rdram, ctx, model, n, true, object);
        MEM_W(data + sign::kState) = 3;
        murmur(rdram, ctx, object);
        break;
    case 3:
        // The script is stepped only while the player is within 1200. Once the player leaves or
        // the script ends, closing waits for the message box to shut before sound 331 plays.
        if (d < 1201 && step_script(rdram, ctx, model, n, false, object) != 0) {
            murmur(rdram, ctx, object);
        } else if (!message_open(rdram)) {
            murmur(rdram, ctx, object);
            sound_for(rdram, ctx, 331, object);
            MEM_W(data + sign::kState) = 4;
        } else {
            murmur(rdram, ctx, object);
        }
        break;
    case 4:
        // Walks the steps back: index 2, 1, 0 show 200, 100, 0. When the index drops below 0, the
        // sign hides, leaves the lists and mutes.
        scale_to(rdram, pose, step_of(rdram, index));
        MEM_W(data + sign::kIndex) = index - 1;
        if (index - 1 < 0) {
            MEM_W(data + sign::kState) = 5;
            set_flag80(rdram, object, false);
            apply_lists(rdram, ctx, object, false);
            set_volume(rdram, ctx, object, 0);
        }
        break;
    case 5:
        // The sign re-arms only after the player is beyond 1200, so it cannot reopen until the
        // player has left and returned within 600.
        if (d > 1200) {
            MEM_W(data + sign::kState) = 0;
        }
        break;
    default: break;
    }
    // Runs in every state: a current animation of 2 always requests 3 next.
    if (MEM_BU(model + obj::anim::kCurrent) == 2) {
        MEM_BU(model + obj::anim::kRequested) = 3;
    }
}

extern "C" void func_8005F648(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t model = reg32(ctx, a0), sign = reg32(ctx, a3);
    int32_t n = reg32s(ctx, a1);
    if (n == 0) {
        MEM_W(kScriptZeroStepped) = 1;
    }
    // Script number -1 stands for entry 39 of kScripts.
    if (n == -1) {
        n = 39;
    }
    if (reg32(ctx, a2) != 0) {
        MEM_WU(kNextLine) = MEM_WU(kScripts + 4 * static_cast<uint32_t>(n));
        MEM_W(kWaitKind) = 0;
        // A fresh script starts with kLineShown clear, so the first call below shows its first
        // line at once.
        MEM_W(kWaitCounter) = 100;
        MEM_W(kEffect) = 0;
        MEM_BU(kLineShown) = 0;
        MEM_BU(kEffectDone) = 0;
    }
    if (MEM_W(kWaitKind) == kEndScript) {
        set_reg32(ctx, v0, message_open(rdram) ? 1 : 0);
        return;
    }
    if (MEM_BU(kLineShown) == 0) {
        // Each line is 6 bytes: a halfword whose low byte is the model animation, the message id
        // at +2, the signed wait kind at +3 and the signed effect at +4. The next line follows at
        // +6.
        const uint32_t line = MEM_WU(kNextLine);
        set_reg32(ctx, a0, MEM_BU(line + 2));
        call_function(rdram, ctx, kOpenMessage);
        MEM_W(kWaitKind) = MEM_B(line + 3);
        MEM_BU(model + obj::anim::kRequested) = static_cast<uint8_t>(MEM_HU(line));
        MEM_W(kEffect) = MEM_B(line + 4);
        MEM_WU(kNextLine) = line + 6;
        MEM_W(kWaitCounter) = 0;
        MEM_BU(kLineShown) = 1;
        MEM_BU(kEffectDone) = 0;
        set_reg32(ctx, v0, 1);
        return;
    }
    if (message_open(rdram)) {
        // While the message is open, effects 1, 2, 3 and 5 call the periodic spawner on every
        // call, with types 85, 84, 83 and 86. Effect 4 fires once per line.
        const int32_t e = MEM_W(kEffect);
        static constexpr uint32_t kSpawnerTypes[6] = {0, 85, 84, 83, 0, 86};
        if (e == 1 || e == 2 || e == 3 || e == 5) {
            set_reg32(ctx, a0, kSpawnerTypes[e]);
            call_function(rdram, ctx, kPeriodicSpawner);
        } else if (e == 4 && MEM_BU(kEffectDone) == 0) {
            const int32_t x = MEM_W(kEffectPoint), y = MEM_W(kEffectPoint + 4), z = MEM_W(kEffectPoint + 8);
            // Three type-68 effects are placed around kEffectPoint: one offset -454656 in x, two
            // offset ±393216 in y, all raised 186368.
            const int32_t at[3][3] = {{add(x, -454656), y, add(z, 186368)},
                                      {x, add(y, 393216), add(z, 186368)},
                                      {x, add(y, -393216), add(z, 186368)}};
            for (const auto& p : at) {
                // A fresh frame for each call carries the fifth argument, 68, at frame+0x10.
                StackFrame frame(ctx, 0x20);
                set_reg32(ctx, a0, static_cast<uint32_t>(p[0]));
                set_reg32(ctx, a1, static_cast<uint32_t>(p[1]));
                set_reg32(ctx, a2, static_cast<uint32_t>(p[2]));
                set_reg32(ctx, a3, obj::kind::kEffect);
                MEM_WU(frame.base() + 0x10) = 68;
                func_8006C460(rdram, ctx);
            }
            sound_for(rdram, ctx, 9, sign);
            MEM_BU(kEffectDone) = 1;
        }
        set_reg32(ctx, v0, 1);
        return;
    }
    // The counter runs only after the message has closed. It was reset to 0 when the line was
    // shown.
    const int32_t t = MEM_W(kWaitCounter) + 1;
    MEM_W(kWaitCounter) = t;
    const int32_t w = MEM_W(kWaitKind);
    static constexpr int32_t kFrames[3] = {51, 121, 201};
    static constexpr uint32_t kConditions[5] = {2, 1, 9, 5, 10};
    if (w >= 0 && w <= 2) {
        // Wait kinds 0, 1 and 2 show the next line when the counter reaches exactly 51, 121 or
        // 201. Kind 1 therefore moves on at the 121st call after the message closed.
        if (t == kFrames[w]) {
            MEM_BU(kLineShown) = 0;
        }
    } else if (w >= 3 && w <= 7) {
        // Kinds 3 to 7 poll func_8005F3F8 with conditions 2, 1, 9, 5 and 10. Once one is met, the
        // wait becomes kind 0, so the next line follows 51 calls later.
        set_reg32(ctx, a0, kConditions[w - 3]);
        set_reg32(ctx, a1, sign);
        func_8005F3F8(rdram, ctx);
        if (reg32(ctx, v0) != 0) {
            MEM_W(kWaitCounter) = 0;
            MEM_W(kWaitKind) = 0;
        }
    }
    set_reg32(ctx, v0, 1);
}

extern "C" void func_80051B94(uint8_t* rdram, MipsContext* ctx) {
    // a0, the object, goes on to the volume routine.
    set_reg32(ctx, a1, message_open(rdram) ? 32 : 64);
    // The murmur rises by 32 per call while a message is open and falls by 64 otherwise.
    if (message_open(rdram)) {
        func_8005DF58(rdram, ctx);
    } else {
        func_8005DEF8(rdram, ctx);
    }
}

extern "C" void func_8005DEF8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t emitter = reg32(ctx, a0);
    const int32_t step = reg32s(ctx, a1);
    // Scans 16 slots of 32 bytes. Each slot whose +0x1C word matches the emitter loses step from
    // its volume byte, stopping at 1: 70 with step 64 becomes 6, and 60 becomes 1.
    for (uint32_t i = 0; i < 16; i++) {
        const uint32_t slot = kSoundSlots + 32 * i;
        if (MEM_WU(slot + 0x1C) != emitter) continue;
        const int32_t volume = MEM_BU(slot + 0x03);
        MEM_BU(slot + 0x03) = static_cast<uint8_t>(volume > step + 1 ? volume - step : 1);
    }
}

extern "C" void func_8005DF58(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t emitter = reg32(ctx, a0);
    const int32_t step = reg32s(ctx, a1);
    for (uint32_t i = 0; i < 16; i++) {
        const uint32_t slot = kSoundSlots + 32 * i;
        if (MEM_WU(slot + 0x1C) != emitter) continue;
        const int32_t volume = MEM_BU(slot + 0x03);
        // Adds step, capped at 255: 200 with step 32 gives 232, and 230 gives 255.
        MEM_BU(slot + 0x03) = static_cast<uint8_t>(volume < 255 - step ? volume + step : 255);
    }
}
