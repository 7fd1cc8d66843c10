// The escorted creature: waits until something touches it, says a line and follows its
// leader with a bob, goes back to waiting with a left-behind line when the leader is 501 or
// more units away, and ends the level when touched again while following. Its model, lines,
// voice and form routine depend on the level's variant byte.
#include "flying.h"

using namespace game;
using namespace game::props;
using namespace mips_reg;

namespace {

// The byte is read with the next game state as index and reduced by one, so a byte of 0 gives -1
// and leaves the creature with no form routine, no model and no lines; bytes 1 to 6 give variants
// 0 to 5.
constexpr uint32_t kVariants = 0x80094690; // bytes by next game state: variant + 1
constexpr uint32_t kModels = 0x80095D38;   // words by variant
constexpr uint32_t kLines = 0x80095D50;    // 12 bytes by variant: first contact, closing, left behind
constexpr uint32_t kVoices = 0x80095D98;   // words by variant
constexpr uint32_t kWaitScript = 0x80095C7C;
constexpr uint32_t kFollowScript = 0x80095CD0;
// Nonzero while a message is on screen; the creature takes no leader test, speaks no line and
// gives no ending while it is set.
constexpr uint32_t kMessageOpen = 0x800A0FCC; // byte
// Given the current game state just before the level's end is requested.
constexpr uint32_t kEndState = 0x800A5960;    // signed word
constexpr uint32_t kOpenMessage = 0x8005FAD8; // a0 message id
constexpr uint32_t kModeSwitch = 0x8005E9F8;  // requests the level's end
// 900 while following and 0 while waiting, rewritten each frame together with the script.
constexpr uint32_t kScriptTimer = 0x124;      // creature record signed word
// Value of the shape byte +0x5D that counts as a touch; the byte is cleared whenever a message is
// open and after each use, so a touch during a message is dropped.
constexpr uint32_t kTouched = 25;

// Form routines by variant, called each frame with the routine's own a0..a3 before anything else
// runs; the ones defined below set the shape's radius to 120 and its centre.
constexpr uint32_t kForms[6] = {0x80052FFC, 0x8005304C, 0x80053128, 0x80053190, 0x800531A0, 0x800531B0};

// Data record.
namespace esc {
// kFollowing counts frames spent following; kLatch is 3 from a touch until the line it causes,
// else 0; kIdle 1 keeps the creature out of all follow logic; kBase is the height at the touch;
// kBob is the bob phase.
constexpr uint32_t kFollowing = 0x00, kMode = 0x04, kLatch = 0x08, kIdle = 0x0C, kBase = 0x10, kBob = 0x14;
}
// kDelivered is final: in it each frame only waits for the message to close and then requests the
// level's end.
enum Mode : int32_t { kWaiting = 0, kFollow = 1, kDelivered = 2 };

bool message_open(uint8_t* rdram) {
    return MEM_BU(kMessageOpen) != 0;
}

// Opens line `which` (0 first contact, 1 closing, 2 left behind) of the variant and plays its
// voice; a variant byte outside 1-6 has no line.
void say(uint8_t* rdram, MipsContext* ctx, uint32_t object, int32_t v, uint32_t which) {
    if (v < 0 || v > 5) {
        return;
    }
    set_reg32(ctx, a0, MEM_WU(kLines + 12 * static_cast<uint32_t>(v) + 4 * which));
    call_function(rdram, ctx, kOpenMessage);
    sound_for(rdram, ctx, MEM_WU(kVoices + 4 * static_cast<uint32_t>(v)), object);
}

void radius_and_centre(uint8_t* rdram, uint32_t shape, int32_t centre) {
    set_half(rdram, shape + s::kRadius, 120);
    set_half(rdram, shape + s::kCentre, centre);
}

// A kind-7 particle at model point `code` when the model has it.
void particle_at_point(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t shape, uint32_t code,
                       uint32_t type) {
    StackFrame frame(ctx, 0x28);
    const uint32_t buffer = frame.base() + 0x18;
    // Any value other than the code means the model lacks that point, and nothing spawns; the
    // point is read into 12 bytes of frame space at +0x18.
    if (model_point(rdram, ctx, object, code, buffer) != static_cast<int32_t>(code)) {
        return;
    }
    set_reg32(ctx, a0, buffer);
    set_reg32(ctx, a1, obj::kind::kEffect);
    set_reg32(ctx, a2, type);
    set_reg32(ctx, a3, static_cast<uint32_t>(half(rdram, shape + s::kRegion)));
    func_8006C6A4(rdram, ctx);
}

} // namespace

extern "C" void func_80052C10(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), creature = reg32(ctx, a2), pose = reg32(ctx, a3);
    const uint32_t model = MEM_WU(object + obj::kAnim);
    const uint32_t data = MEM_WU(object + obj::kScratch);
    // While the current animation is 20 nothing runs at all, not even the form routine or the life
    // reset.
    if (MEM_BU(model + obj::anim::kCurrent) == 20) {
        return;
    }
    const int32_t next_state = MEM_W(obj::kNextGameState);
    const int32_t v = static_cast<int32_t>(MEM_BU(kVariants + static_cast<uint32_t>(next_state))) - 1;
    const bool known = v >= 0 && v <= 5;
    if (known) {
        set_reg32(ctx, a0, object);
        set_reg32(ctx, a1, shape);
        set_reg32(ctx, a2, creature);
        set_reg32(ctx, a3, pose);
        call_function(rdram, ctx, kForms[v]);
    }
    // Life is held at 1000 on every frame that gets this far.
    set_half(rdram, shape + s::kLife, 1000);
    if (first_frame(rdram, object)) {
        if (known) {
            MEM_WU(pose + po::kModel) = MEM_WU(kModels + 4 * static_cast<uint32_t>(v));
            MEM_BU(pose + po::kLook) = 0;
        }
        MEM_W(data + esc::kFollowing) = 0;
        MEM_W(data + esc::kMode) = kWaiting;
        MEM_W(data + esc::kBob) = 0;
        // In these six next game states kIdle becomes 1, so after its model and form the creature
        // stands still for good.
        const bool idle = next_state == 10 || next_state == 14 || next_state == 15 || next_state == 22 ||
                          next_state == 26 || next_state == 30;
        MEM_W(data + esc::kIdle) = idle ? 1 : 0;
    }
    if (message_open(rdram)) {
        MEM_BU(shape + s::k0x5D) = 0;
    }
    const int32_t mode = MEM_W(data + esc::kMode);
    // Delivered skips the idle test as well, so the ending is requested as soon as the closing
    // line is gone.
    if (mode == kDelivered) {
        if (!message_open(rdram)) {
            MEM_W(kEndState) = MEM_W(obj::kGameState);
            call_function(rdram, ctx, kModeSwitch);
        }
        return;
    }
    if (MEM_W(data + esc::kIdle) == 1) {
        return;
    }
    if (mode == kFollow) {
        MEM_BU(model + obj::anim::kRequested) = 7;
        const uint32_t bob = MEM_WU(data + esc::kBob);
        // Height is the touch height plus a sine of the phase, offset by a quarter turn; the phase
        // grows 200 a frame, so one 4096 turn takes about 20.5 frames.
        MEM_W(shape + s::kZ) = add(MEM_W(data + esc::kBase), sine(rdram, bob + 1024));
        MEM_WU(data + esc::kBob) = bob + 200;
        MEM_WU(creature + obj::creature::kScript) = kFollowScript;
        MEM_W(creature + kScriptTimer) = 900;
        add_word(rdram, data + esc::kFollowing, 1);
        // The toucher word serves as the leader; with no toucher or with a message open the
        // distance test is skipped for the frame.
        const uint32_t leader = MEM_WU(shape + s::kToucher);
        if (!message_open(rdram) && leader != 0) {
            set_reg32(ctx, a0, shape);
            set_reg32(ctx, a1, shape_of(rdram, leader));
            func_800605D0(rdram, ctx);
            // On a distance of 501 or more the left-behind line is said and mode and latch reset;
            // the early return keeps the same frame from re-arming the latch.
            if (reg32s(ctx, v0) >= 501) {
                say(rdram, ctx, object, v, 2);
                MEM_BU(shape + s::k0x5D) = 0;
                MEM_W(data + esc::kMode) = kWaiting;
                MEM_W(data + esc::kLatch) = 0;
                return;
            }
        }
    } else {
        MEM_WU(creature + obj::creature::kScript) = kWaitScript;
        MEM_W(creature + kScriptTimer) = 0;
    }
    // A touch arms the latch only when it is 0, so further touches before the line is said do not
    // move kBase.
    if (MEM_BU(shape + s::k0x5D) == kTouched && MEM_W(data + esc::kLatch) == 0) {
        MEM_BU(shape + s::k0x5D) = 0;
        MEM_W(data + esc::kLatch) = 3;
        MEM_W(data + esc::kBob) = 0;
        MEM_W(data + esc::kBase) = MEM_W(shape + s::kZ);
    }
    // The line waits for no open message and a requested animation other than 20; waiting leads to
    // the first-contact line and following, following to the closing line and delivery.
    if (MEM_W(data + esc::kLatch) == 3 && !message_open(rdram) && MEM_BU(model + obj::anim::kRequested) != 20) {
        const int32_t now = MEM_W(data + esc::kMode);
        int32_t next;
        if (now == kFollow) {
            say(rdram, ctx, object, v, 1);
            next = kDelivered;
        } else {
            say(rdram, ctx, object, v, 0);
            next = kFollow;
        }
        MEM_BU(shape + s::k0x5D) = 0;
        MEM_W(data + esc::kMode) = next;
        MEM_W(data + esc::kLatch) = 0;
    }
}

extern "C" void func_80052FFC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1);
    radius_and_centre(rdram, shape, 0);
    // In about one frame of 100, and only while the object has no sound playing, sound 355 plays.
    if (MEM_BU(object + obj::kSoundCount) == 0 && rand_below(rdram, ctx, 100) == 0) {
        sound_for(rdram, ctx, 355, object);
    }
}

extern "C" void func_8005304C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1);
    radius_and_centre(rdram, shape, 0);
    if (first_frame(rdram, object)) {
        sound_for(rdram, ctx, 358, object);
    }
    if (rand_below(rdram, ctx, 5) == 0) {
        // In about one frame of 5, a particle at each of model points 7 and 8, of type 5 when
        // shape byte 0x5B is 2 and of type 61 otherwise.
        const uint32_t type = MEM_BU(shape + s::k0x5B) == 2 ? 5 : 61;
        particle_at_point(rdram, ctx, object, shape, 7, type);
        particle_at_point(rdram, ctx, object, shape, 8, type);
    }
}

extern "C" void func_80053128(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1);
    radius_and_centre(rdram, shape, 0);
    if (first_frame(rdram, object)) {
        sound_for(rdram, ctx, 361, object);
    }
    if (rand_below(rdram, ctx, 5) == 0) {
        spawn_at(rdram, ctx, shape, obj::kind::kEffect, 74);
    }
}

extern "C" void func_80053190(uint8_t* rdram, MipsContext* ctx) {
    radius_and_centre(rdram, reg32(ctx, a1), 0);
}

extern "C" void func_800531A0(uint8_t* rdram, MipsContext* ctx) {
    // Same radius as the other forms, with the centre at 120 instead of 0.
    radius_and_centre(rdram, reg32(ctx, a1), 120);
}
