/*
 * Plays story scenes. A loader allocates the scene record and reads the script, part and animation
 * tables into it; a per-update driver then steps a byte-coded script and animates the camera,
 * characters, actors, fade and caption held in that record. Every routine finds the record through
 * the word at kSceneRecordWord, so func_800044E0 must finish its second phase before any other
 * routine here runs. The script interpreter only sets targets, step sizes and counts, and the
 * per-step updaters apply them; func_80006BA4 calls these in a fixed order, up to twice per
 * update. Ending a scene goes through end_scene, which raises the thread-local t_scene_ended so
 * the driver stops mid-update, and then hands control to the story-flow dispatcher, which picks
 * the next scene, level, ending or credits.
 */
#include <initializer_list>
#include <tuple>

#include <game/story/functions.h>
#include <game/story/scene.h>

using namespace game;
using namespace game::story;

namespace {

// Neighbours reached through the function table.
constexpr uint32_t kAlloc = 0x80004388;     // a0 handle, a1 size, a2 tag; v0 data
constexpr uint32_t kFree = 0x8000440C;      // a0 handle
constexpr uint32_t kRomRead = 0x80002264;   // a0 ram, a1 rom, a2 length
constexpr uint32_t kLoadBlock = 0x80013BFC; // a0 rom, a1 handle, a2 tag
constexpr uint32_t kCreateObject = 0x8006C768;
constexpr uint32_t kObjectBlocks = 0x8006E634;
constexpr uint32_t kPlaySound = 0x8005DAA4;
constexpr uint32_t kReleaseVoices = 0x8005DE70;
constexpr uint32_t kWaitFlag = 0x80002E78;
constexpr uint32_t kWaitFrame = 0x80001A0C;
constexpr uint32_t kLoadLevel = 0x80017D48;
constexpr uint32_t kResetGame = 0x8001801C;
constexpr uint32_t kStoryScene = 0x80056D1C;
constexpr uint32_t kStoryNext = 0x80057A88;
constexpr uint32_t kStoryEnding = 0x8005A994;
constexpr uint32_t kStoryCredits = 0x8006D12C;

// Fixed RAM addresses of game state shared with other routines; the trailing notes give the access
// width of those read or written as bytes or single words.
constexpr uint32_t kDisplayMode = 0x80082340;
constexpr uint32_t kScreenState = 0x800A3450; // byte
constexpr uint32_t kNextScreen = 0x801D3180;  // byte
constexpr uint32_t kViewer = 0x800A345C;      // word
constexpr uint32_t kGameState = 0x8009AD58;
constexpr uint32_t kNextGameState = 0x8009AD5C;
constexpr uint32_t kStoryStep = 0x8009AD4C;
constexpr uint32_t kStoryStepNext = 0x8009AD50;
constexpr uint32_t kStoryFlow = 0x801D2170;     // byte
constexpr uint32_t kAgeingStopped = 0x800A3464; // byte
constexpr uint32_t kPlayerCount = 0x801D5361;   // byte
constexpr uint32_t kNewActions0 = 0x802087EC;
constexpr uint32_t kNewActions1 = 0x80208804;
// Bit of the action words that starts a skip in func_80006BA4.
constexpr uint32_t kSkipAction = 0x100000;
constexpr uint32_t kVoicesBusy = 0x800827E0;

// Screen-state values: the loader parks kScreenState at kStateModeSwitch with kStateLoadScene
// queued in kNextScreen, sets kStatePlayScene once the scene is ready, and next_level sets
// kStateNextLevel.
constexpr uint32_t kStatePlayScene = 21;
constexpr uint32_t kStateModeSwitch = 22;
constexpr uint32_t kStateLoadScene = 20;
constexpr uint32_t kStateNextLevel = 16;

// Address of the current scene record, as stored by func_800044E0 in its second phase; it has no
// meaning before that.
uint32_t scene(uint8_t* rdram) {
    return MEM_WU(kSceneRecordWord);
}

// Address of one character slot in the record; no range check is made, so slot is used as given.
uint32_t character(uint32_t record, uint32_t slot) {
    return record + kCharacters + kCharacterSize * slot;
}

// Address of one actor slot; as with character, the slot is used without a range check.
uint32_t actor(uint32_t record, uint32_t slot) {
    return record + kActors + kActorSize * slot;
}

float f(uint8_t* rdram, uint32_t addr) {
    return MEM_F32(addr);
}

void set_f(uint8_t* rdram, uint32_t addr, float value) {
    MEM_F32(addr) = value;
}

// Set by whatever ends the scene during one update, so that its remaining steps stop.
thread_local bool t_scene_ended = false;

// The flag is set before the call because func_8000477C goes on to the story dispatcher, and
// func_80006BA4 checks the flag once the script or fade step that called this returns.
void end_scene(uint8_t* rdram, MipsContext* ctx) {
    t_scene_ended = true;
    call_function(rdram, ctx, 0x8000477C);
}

// A script the game cannot carry out halts it (the stop does not return in the game).
void stop(uint8_t* rdram, MipsContext* ctx) {
    call_endless_stop(rdram, ctx, 0x800058F0);
}

} // namespace

// Loads a scene over two calls, driven by kLoadPhase. With phase 0 it only arms phase 1, clears
// the display mode and requests a mode switch with the load screen queued, then returns at once.
// With phase 1 it does the load and sets the phase back to 0. Any other phase does nothing.
extern "C" void func_800044E0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t phase = MEM_WU(kLoadPhase);
    if (phase == 0) {
        MEM_WU(kLoadPhase) = 1;
        MEM_WU(kDisplayMode) = 0;
        MEM_BU(kNextScreen) = kStateLoadScene;
        MEM_BU(kScreenState) = kStateModeSwitch;
        return;
    }
    if (phase != 1) return;
    MEM_WU(kLoadPhase) = 0;
    const uint32_t index = MEM_WU(kSceneIndex);
    // Source entries are 24 bytes, and indices past 3 share entry 3, so index 5 reads the entry at
    // kSceneSources + 72.
    const uint32_t source = kSceneSources + 24 * (index < 3 ? index : 3);
    const uint32_t base = MEM_WU(kSceneBase);
    // The record is allocated and published first because scene(), which func_80005850 uses, reads
    // it back through kSceneRecordWord.
    const uint32_t record = call_with_args(rdram, ctx, kAlloc, {kRecordHandle, kSceneRecordSize, kSceneTag});
    MEM_WU(kSceneRecordWord) = record;
    const uint32_t script =
        call_with_args(rdram, ctx, kLoadBlock, {base + MEM_WU(source + kSrcScript), kScriptHandle, kSceneTag});
    // The part and animation tables are sized by their source entries, allocated, then copied
    // straight from ROM; their offsets, like the script's, are relative to kSceneBase.
    const uint32_t parts =
        call_with_args(rdram, ctx, kAlloc, {kPartTableHandle, MEM_WU(source + kSrcPartsSize), kSceneTag});
    call_with_args(rdram, ctx, kRomRead, {parts, base + MEM_WU(source + kSrcParts), MEM_WU(source + kSrcPartsSize)});
    const uint32_t anims =
        call_with_args(rdram, ctx, kAlloc, {kAnimTableHandle, MEM_WU(source + kSrcAnimsSize), kSceneTag});
    call_with_args(rdram, ctx, kRomRead, {anims, base + MEM_WU(source + kSrcAnims), MEM_WU(source + kSrcAnimsSize)});
    MEM_WU(record + kScript) = script;
    MEM_WU(record + kPartTable) = parts;
    MEM_WU(record + kAnimTable) = anims;
    // Needs kPartTable stored in the record first, since it reads the table through the record.
    call_function(rdram, ctx, 0x80005850);

    // Reset the per-scene state so nothing from an earlier scene carries over: no camera move,
    // wait, caption or fade is pending when the first script step runs.
    MEM_WU(kViewer) = 0;
    MEM_BU(record + kLevelShown) = 0;
    MEM_BU(record + kSkipping) = 0;
    for (uint32_t i = 0; i < 12; i++) MEM_WU(record + kEye + 4 * i) = 0; // eye, target and their steps
    MEM_WU(record + kAccumulator) = 0;
    MEM_HU(record + kWait) = 0;
    MEM_HU(record + kCaptionTime) = 0;
    MEM_HU(record + kFadeSteps) = 0;
    set_f(rdram, record + kFade, 0.0f);
    // Unloaded slots are skipped by func_8000580C and func_8000687C, and 0x0B frees an animation
    // only for a loaded slot; 255 stays the swap source until a 0x15 command sets one.
    for (uint32_t slot = 0; slot < 4; slot++) {
        MEM_BU(character(record, slot) + kChLoaded) = 0;
        MEM_BU(character(record, slot) + kChSwapFrom) = 255;
    }
    // An actor whose object is 0 is skipped by func_800068FC.
    for (uint32_t slot = 0; slot < kActorCount; slot++) MEM_WU(actor(record, slot) + kAcObject) = 0;
    // The play state is set only after the record is complete.
    MEM_BU(record + kActive) = 1;
    MEM_BU(kScreenState) = kStatePlayScene;
}

// Loads the first five part-table entries as blocks and records, for each k, the shift from the
// block's ROM address to where it landed. Command 0x09 adds shift k to the k-th part of every
// character, so a block at ROM address 0x10000 loaded at 0x80200000 gives a shift of 0x801F0000.
extern "C" void func_80005850(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t table = MEM_WU(scene(rdram) + kPartTable);
    const uint32_t base = MEM_WU(kSceneBase);
    for (uint32_t k = 0; k < 5; k++) {
        const uint32_t rom = base + MEM_WU(table + 12 * k);
        const uint32_t data = call_with_args(rdram, ctx, kLoadBlock, {rom, kPartBlockHandles + 4 * k, kSceneTag});
        MEM_WU(kPartBlockShift + 4 * k) = data - rom;
    }
}

// Returns in v0 the first loaded slot, 0 to 3, whose animation id equals the low 16 bits of a0, or
// 0xFFFFFFFF when none does; lookup in func_800058F0 reads that as -1 and ignores the command.
// Because 0x0B stores the animation index as the id, script commands name characters by the
// animation they play.
extern "C" void func_8000580C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t id = reg32(ctx, mips_reg::a0) & 0xFFFF;
    const uint32_t record = scene(rdram);
    for (uint32_t slot = 0; slot < 4; slot++) {
        const uint32_t ch = character(record, slot);
        if (MEM_BU(ch + kChLoaded) != 0 && MEM_HU(ch + kChAnimId) == id) return set_reg32(ctx, mips_reg::v0, slot);
    }
    set_reg32(ctx, mips_reg::v0, 0xFFFFFFFFu);
}

// Creates an object at the given position, with a3 as its number. It zeroes a 0x30-byte
// description in its own 0x50-byte stack frame and fills two of its halfwords. It passes the
// position on in a0 to a2 unchanged and puts 50, the description's address and 0xFFFFFFFF at frame
// offsets 0x10 to 0x18 before calling kCreateObject. The creator's v0 is left as this call's
// result.
extern "C" void func_8006C3F0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t x = reg32(ctx, mips_reg::a0), y = reg32(ctx, mips_reg::a1), z = reg32(ctx, mips_reg::a2);
    const uint32_t number = reg32(ctx, mips_reg::a3);
    StackFrame frame(ctx, 0x50);
    const uint32_t description = frame.base() + 0x20;
    for (uint32_t i = 0; i < 0x30; i += 4) MEM_WU(description + i) = 0;
    MEM_HU(description) = 0x8000;
    MEM_HU(description + 0x2A) = static_cast<uint16_t>(number);
    set_reg32(ctx, mips_reg::a0, x);
    set_reg32(ctx, mips_reg::a1, y);
    set_reg32(ctx, mips_reg::a2, z);
    set_reg32(ctx, mips_reg::a3, 6);
    MEM_WU(frame.base() + 0x10) = 50;
    MEM_WU(frame.base() + 0x14) = description;
    MEM_WU(frame.base() + 0x18) = 0xFFFFFFFFu;
    call_function(rdram, ctx, kCreateObject);
}

// Commits kNextGameState as the game state and loads that level, after kReleaseVoices and
// kWaitFrame have run.
extern "C" void func_80018220(uint8_t* rdram, MipsContext* ctx) {
    call_function(rdram, ctx, kReleaseVoices);
    call_function(rdram, ctx, kWaitFrame);
    MEM_WU(kGameState) = MEM_WU(kNextGameState);
    call_with_args(rdram, ctx, kLoadLevel, {MEM_WU(kGameState)});
    call_function(rdram, ctx, kResetGame);
}

// Ends a scene: releases voices, waits on the kVoicesBusy flag, then lets func_80056D80 choose
// what follows.
extern "C" void func_8000477C(uint8_t* rdram, MipsContext* ctx) {
    call_function(rdram, ctx, kReleaseVoices);
    call_with_args(rdram, ctx, kWaitFlag, {kVoicesBusy});
    call_function(rdram, ctx, 0x80056D80);
}

// Dispatches on the story-flow byte: 0 and 1 hand off to other routines, 2 follows kStoryStep, and
// any other value does nothing.
extern "C" void func_80056D80(uint8_t* rdram, MipsContext* ctx) {
    switch (MEM_BU(kStoryFlow)) {
    case 0: call_function(rdram, ctx, 0x80059348); return;
    case 1: call_function(rdram, ctx, kStoryNext); return;
    case 2: break;
    default: return;
    }
    // Cleared first, so steps that start no level leave no stale next state.
    MEM_WU(kNextGameState) = 0;
    const uint32_t step = MEM_WU(kStoryStep);
    auto next_level = [&](uint32_t state) {
        MEM_WU(kNextGameState) = state;
        MEM_BU(kScreenState) = kStateNextLevel;
        MEM_BU(kAgeingStopped) = 1;
    };
    // Steps 0 and 9 play a story scene and set the step that follows it. Steps 2 to 7 set next
    // game state step - 1, so step 4 sets 3, and step 8 sets 37.
    switch (step) {
    case 0:
        MEM_WU(kStoryStepNext) = 1;
        call_function(rdram, ctx, kStoryScene);
        break;
    case 1: call_function(rdram, ctx, kStoryNext); break;
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7: next_level(step - 1); break;
    case 8: next_level(37); break;
    case 9:
        MEM_WU(kStoryStepNext) = 10;
        call_function(rdram, ctx, kStoryScene);
        break;
    case 10: call_function(rdram, ctx, kStoryEnding); break;
    case 11: call_function(rdram, ctx, kStoryCredits); break;
    default: break;
    }
}

// Wraps the caption in place, replacing spaces with the byte 255 as line breaks, then resets the
// caption's display counters.
extern "C" void func_80005504(uint8_t* rdram, MipsContext*) {
    const uint32_t record = scene(rdram);
    int32_t breaks = 0;
    int32_t count = 0;
    bool space = false;
    // count is the number of characters since the last break. Once a space has been seen and count
    // reaches 33, the scan walks back to the latest space, marks it and resumes after it. With
    // spaces at 10 and 30, reaching index 33 marks index 30 and resumes at 31.
    for (uint32_t i = 0; MEM_BU(record + kCaption + i) != 0; i++) {
        const uint32_t at = record + kCaption + i;
        if (MEM_BU(at) == ' ') space = true;
        if (space && count == 33) {
            uint32_t cut = i;
            while (MEM_BU(record + kCaption + cut) != ' ') cut--;
            MEM_BU(record + kCaption + cut) = 255;
            breaks++;
            // A new line may break only after it has a space of its own, so the backward walk
            // always finds one after the last break.
            space = false;
            count = 1;
            i = cut;
        } else {
            count++;
        }
    }
    // kShown restarts at 0, and kBreaksPassed at 100, until func_8000541C stores the line count
    // its text call returns.
    MEM_W(record + kShown) = 0;
    MEM_W(record + kBreaksPassed) = 100;
    MEM_W(record + kBreaks) = breaks;
}

// Runs the scene script from the record's kScript pointer until it must wait. Each command is an
// opcode byte and an operand byte d, often followed by halfword arguments, and length gives its
// size in bytes. A handled command advances the pointer by length and the loop continues; 0x00
// sets kWait and returns, and 0x01 ends the scene. An unknown opcode or a failed range check halts
// through stop.
extern "C" void func_800058F0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t record = scene(rdram);
    auto s16 = [&](uint32_t addr) { return sext16(MEM_HU(addr)); };
    auto xyz = [&](uint32_t to, uint32_t from) {
        for (uint32_t i = 0; i < 3; i++) set_f(rdram, to + 4 * i, static_cast<float>(s16(from + 2 * i)));
    };
    // Starts a move of n steps toward a goal: each step is (position - goal) / n and the updaters
    // subtract it n times, so 100 moving toward 40 over 30 steps changes by 2 per step.
    auto move = [&](uint32_t position, uint32_t step, uint32_t steps, uint32_t cmd) {
        const int32_t n = s16(cmd + 2);
        for (uint32_t i = 0; i < 3; i++) {
            const float goal = static_cast<float>(s16(cmd + 4 + 2 * i));
            set_f(rdram, step + 4 * i, (f(rdram, position + 4 * i) - goal) / static_cast<float>(n));
        }
        MEM_W(steps) = n;
    };
    auto lookup = [&](uint32_t id) { return static_cast<int32_t>(call_with_args(rdram, ctx, 0x8000580C, {id})); };
    for (;;) {
        const uint32_t cmd = MEM_WU(record + kScript);
        const uint32_t op = MEM_BU(cmd);
        const uint32_t d = MEM_BU(cmd + 1);
        uint32_t length = 2;
        switch (op) {
        // kWait counts down once per step in func_80006BA4 and the script resumes when it reaches
        // 0, so a wait of n resumes it n steps later, while a wait of 0 wraps kWait to 65535.
        case 0x00:
            MEM_HU(record + kWait) = MEM_HU(cmd + 2);
            MEM_WU(record + kScript) = cmd + 4;
            return;
        case 0x01:
            // The pointer moves past 0x01 before end_scene, whose call goes on into the story
            // dispatcher.
            MEM_WU(record + kScript) = cmd + 2;
            end_scene(rdram, ctx);
            return;
        case 0x02:
            // The next game state is d + kSceneIndex + 39, so d 1 in scene 2 loads state 42;
            // kLevelShown is set after the load.
            MEM_WU(kNextGameState) = d + MEM_WU(kSceneIndex) + 39;
            call_function(rdram, ctx, 0x80018220);
            MEM_BU(record + kLevelShown) = 1;
            break;
        case 0x03: MEM_BU(record + kLevelShown) = 0; break;
        case 0x04: {
            length = 8;
            // d is checked against kActorCount before the object is made. The position is passed
            // as x, z, y, which matches how func_800068FC applies the y and z steps to the body.
            if (d >= kActorCount) return stop(rdram, ctx);
            const int32_t x = s16(cmd + 2), y = s16(cmd + 4), z = s16(cmd + 6);
            const uint32_t object =
                call_with_args(rdram, ctx, 0x8006C3F0,
                               {static_cast<uint32_t>(x), static_cast<uint32_t>(z), static_cast<uint32_t>(y), d});
            const uint32_t slot = actor(record, d);
            if (object != 0) {
                // When the creator returns an object, bit 0x40000 of its first word is cleared and
                // bit 0x20000000 of its second is set. The slot stores the result even when it is
                // 0, and func_800068FC then skips it.
                MEM_WU(object) &= ~0x40000u;
                MEM_WU(object + 4) |= 0x20000000u;
            }
            MEM_WU(slot + kAcObject) = object;
            xyz(slot + kAcPosition, cmd + 2);
            MEM_W(slot + kAcSteps) = 0;
            break;
        }
        case 0x05: {
            const uint32_t slot = actor(record, d);
            const uint32_t object = MEM_WU(slot + kAcObject);
            // Clears bit 0x80 of the object's first word and forgets the object, which stops
            // func_800068FC moving it.
            MEM_WU(object) &= ~0x80u;
            MEM_WU(slot + kAcObject) = 0;
            break;
        }
        case 0x06: {
            length = 10;
            const uint32_t slot = actor(record, d);
            move(slot + kAcPosition, slot + kAcStep, slot + kAcSteps, cmd);
            break;
        }
        case 0x07: {
            // Each angle is the negated halfword divided by 16, so 0x0100 becomes -16, stored as
            // 0xFFF0. The three arguments go to the model's halfwords at 8, 0x0A and 6, in that
            // order.
            length = 8;
            const uint32_t model = MEM_WU(MEM_WU(actor(record, d) + kAcObject) + 0x2C);
            auto angle = [&](uint32_t addr) {
                return static_cast<uint16_t>(div_s32(-static_cast<int32_t>(MEM_HU(addr)), 16).quotient);
            };
            MEM_HU(model + 8) = angle(cmd + 2);
            MEM_HU(model + 0x0A) = angle(cmd + 4);
            MEM_HU(model + 6) = angle(cmd + 6);
            break;
        }
        case 0x08: {
            // Sets the body halfword at 0x4C to 255 while the object is set up, then to the
            // command's last argument. The three halfword arguments are split into bytes of the
            // descriptor at object + 0x18: p's high and low bytes go to 0x0D and 0x0E, q's to 0x0F
            // and 0x0A, and r's to 0x0B and 0x0C, so p 0x1234 writes 0x12 then 0x34.
            length = 10;
            if (d >= kActorCount) return stop(rdram, ctx);
            const uint32_t object = MEM_WU(actor(record, d) + kAcObject);
            const uint32_t body = MEM_WU(object + 0x14);
            MEM_HU(body + 0x4C) = 255;
            MEM_WU(object) |= 0x20000u;
            MEM_HU(object + 0x0A) = static_cast<uint16_t>(MEM_HU(object + 0x0A) | 8);
            call_with_args(rdram, ctx, kObjectBlocks, {object});
            const uint32_t desc = MEM_WU(object + 0x18);
            const uint16_t p = MEM_HU(cmd + 2), q = MEM_HU(cmd + 4), r = MEM_HU(cmd + 6);
            MEM_BU(desc + 0x0D) = static_cast<uint8_t>(p >> 8);
            MEM_BU(desc + 0x0E) = static_cast<uint8_t>(p);
            MEM_BU(desc + 0x0F) = static_cast<uint8_t>(q >> 8);
            MEM_BU(desc + 0x0A) = static_cast<uint8_t>(q);
            MEM_BU(desc + 0x0B) = static_cast<uint8_t>(r >> 8);
            MEM_BU(desc + 0x0C) = static_cast<uint8_t>(r);
            MEM_HU(body + 0x4C) = MEM_HU(cmd + 8);
            break;
        }
        case 0x09: {
            // Points the character's five parts at the loaded blocks using part-table entries 5d
            // to 5d + 4, so d 2 uses entries 10 to 14. The vertex, polygon and node counts come
            // from the halfword at 6 in the first three entries, and the part pointers are written
            // before the counts are checked.
            if (d >= 4) return stop(rdram, ctx);
            const uint32_t ch = character(record, d);
            const uint32_t table = MEM_WU(record + kPartTable);
            for (uint32_t k = 0; k < 5; k++) {
                const uint32_t entry = table + 12 * (5 * d + k);
                MEM_WU(ch + kChParts + 4 * k) = MEM_WU(entry) + MEM_WU(kSceneBase) + MEM_WU(kPartBlockShift + 4 * k);
            }
            const uint16_t vertices = MEM_HU(table + 12 * (5 * d) + 6);
            const uint16_t polygons = MEM_HU(table + 12 * (5 * d + 1) + 6);
            const uint16_t nodes = MEM_HU(table + 12 * (5 * d + 2) + 6);
            if (vertices >= kMaxVertices || nodes >= kMaxNodes) return stop(rdram, ctx);
            MEM_HU(ch + kChVertices) = vertices;
            MEM_HU(ch + kChPolygons) = polygons;
            MEM_HU(ch + kChNodes) = nodes;
            break;
        }
        case 0x0A: break;
        case 0x0B: {
            // The character slot comes from the first halfword argument, and d selects the
            // animation-table entry. The previous animation is freed only for a loaded slot, and
            // the slot's id becomes d, which later commands use to find it.
            length = 10;
            const uint32_t c = MEM_HU(cmd + 2);
            if (c >= 4) return stop(rdram, ctx);
            const uint32_t ch = character(record, c);
            if (MEM_BU(ch + kChLoaded) != 0) call_with_args(rdram, ctx, kFree, {ch + kChAnimHandle});
            const uint32_t rom = MEM_WU(kSceneBase) + MEM_WU(MEM_WU(record + kAnimTable) + 12 * d);
            call_with_args(rdram, ctx, kLoadBlock, {rom, ch + kChAnimHandle, kSceneTag});
            for (uint32_t i = 0; i < 3; i++) MEM_HU(ch + kChX + 2 * i) = MEM_HU(cmd + 4 + 2 * i);
            MEM_HU(ch + kChAnimId) = static_cast<uint16_t>(d);
            MEM_BU(ch + kChLoaded) = 1;
            break;
        }
        case 0x0C: {
            // Rotation arguments are signed halfwords divided by kUnitsPerDegree. Commands 0x0C to
            // 0x0E find their character through lookup and are ignored when no loaded character
            // plays animation d.
            length = 8;
            const int32_t slot = lookup(d);
            if (slot >= 0) {
                const uint32_t ch = character(record, static_cast<uint32_t>(slot));
                for (uint32_t i = 0; i < 3; i++) {
                    set_f(rdram, ch + kChRotation + 4 * i, static_cast<float>(s16(cmd + 2 + 2 * i)) / kUnitsPerDegree);
                }
            }
            break;
        }
        case 0x0D: {
            const int32_t slot = lookup(d);
            if (slot >= 0) {
                const uint32_t ch = character(record, static_cast<uint32_t>(slot));
                MEM_BU(ch + kChLoaded) = 0;
                call_with_args(rdram, ctx, kFree, {ch + kChAnimHandle});
            }
            break;
        }
        case 0x0E: {
            // Sets the first and last frame; func_8000687C plays up to the last frame and then
            // holds it.
            length = 6;
            const int32_t slot = lookup(d);
            if (slot >= 0) {
                const uint32_t ch = character(record, static_cast<uint32_t>(slot));
                MEM_HU(ch + kChFrame) = MEM_HU(cmd + 2);
                MEM_HU(ch + kChLastFrame) = MEM_HU(cmd + 4);
            }
            break;
        }
        // Places the eye or target at once and zeroes its step. The step count is kept, so
        // func_8000661C counts out any move in progress while the point stays put.
        case 0x0F:
        case 0x10: {
            length = 8;
            const uint32_t point = op == 0x0F ? kEye : kTarget;
            const uint32_t step = op == 0x0F ? kEyeStep : kTargetStep;
            xyz(record + point, cmd + 2);
            for (uint32_t i = 0; i < 3; i++) set_f(rdram, record + step + 4 * i, 0.0f);
            break;
        }
        case 0x11:
            length = 4;
            set_f(rdram, record + kFieldOfView, static_cast<float>(s16(cmd + 2)));
            break;
        case 0x12:
            length = 10;
            move(record + kEye, record + kEyeStep, record + kEyeSteps, cmd);
            break;
        case 0x13:
            length = 10;
            move(record + kTarget, record + kTargetStep, record + kTargetSteps, cmd);
            break;
        case 0x14: {
            length = 8;
            // Ignored while skipping, so a script fade cannot replace the skip's fade to 255. With
            // level 255, goal 0 and n 51, the fade starts at 255 and func_80006B14 lowers it by 5
            // per step.
            if (MEM_BU(record + kSkipping) != 0) break;
            const int32_t n = s16(cmd + 2), level = s16(cmd + 4), goal = s16(cmd + 6);
            set_f(rdram, record + kFade, static_cast<float>(level));
            set_f(rdram, record + kFadeStep, static_cast<float>(level - goal) / static_cast<float>(n));
            MEM_HU(record + kFadeSteps) = static_cast<uint16_t>(n);
            break;
        }
        case 0x15: {
            length = 6;
            const uint32_t ch = character(record, d);
            // Swap pair for func_80004F00: polygons whose texture is the swap source load the swap
            // target instead. Both values are the low bytes of the arguments.
            MEM_BU(ch + kChSwapFrom) = static_cast<uint8_t>(MEM_HU(cmd + 2));
            MEM_BU(ch + kChSwapTo) = static_cast<uint8_t>(MEM_HU(cmd + 4));
            break;
        }
        case 0x16: {
            // The caption text follows the 10-byte header and is padded to an even length, so a
            // count of 7 gives a length of 18. The caption is taken only when the kTextVariant
            // byte matches the variant for d; otherwise the whole command is skipped.
            const uint32_t count = MEM_HU(cmd + 8);
            length = 10 + ((count + 1) & ~1u);
            if (sext8(MEM_BU(kTextVariant)) == sext16(MEM_HU(kTextVariants + 2 * d))) {
                if (count > kCaptionMax) return stop(rdram, ctx);
                MEM_HU(record + kCaptionTime) = MEM_HU(cmd + 2);
                for (uint32_t i = 0; i < count; i++) MEM_BU(record + kCaption + i) = MEM_BU(cmd + 10 + i);
                MEM_BU(record + kCaption + count) = 0;
                call_function(rdram, ctx, 0x80005504);
            }
            break;
        }
        // Plays the sound whose id is entry d of the kSoundIds halfword table.
        case 0x17: call_with_args(rdram, ctx, kPlaySound, {MEM_HU(kSoundIds + 2 * d)}); break;
        default: return stop(rdram, ctx);
        }
        MEM_WU(record + kScript) = cmd + length;
    }
}

// Moves the eye and then the target one step each, for each whose step count is still positive,
// subtracting the step set by move.
extern "C" void func_8000661C(uint8_t* rdram, MipsContext*) {
    const uint32_t record = scene(rdram);
    for (auto [steps, point, step] :
         {std::tuple{kEyeSteps, kEye, kEyeStep}, std::tuple{kTargetSteps, kTarget, kTargetStep}}) {
        if (MEM_W(record + steps) <= 0) continue;
        MEM_W(record + steps) = MEM_W(record + steps) - 1;
        for (uint32_t i = 0; i < 3; i++) {
            set_f(rdram, record + point + 4 * i, f(rdram, record + point + 4 * i) - f(rdram, record + step + 4 * i));
        }
    }
}

// Applies frame a1 of character slot a0's animation to its root and node angles. Each frame is 2 *
// (3 * nodes + 6) bytes, so 10 nodes give 72-byte frames: six halfwords holding root x, y and z,
// then three angle halfwords per node. Bit 15 of the first halfword marks a frame whose values
// replace the current ones; otherwise they are added, wrapping at 32 bits for the root and at 16
// bits for the angles.
extern "C" void func_800066B4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t ch = character(scene(rdram), reg32(ctx, mips_reg::a0));
    const uint32_t frame = reg32(ctx, mips_reg::a1);
    const uint32_t nodes = MEM_HU(ch + kChNodes);
    const uint32_t data = MEM_WU(MEM_WU(ch + kChAnimHandle));
    const uint32_t at = data + 2 * (3 * nodes + 6) * frame;
    const uint32_t h0 = MEM_HU(at);
    const bool absolute = (h0 & 0x8000) != 0;
    // x: 31 bits, the sign in bit 14 of the first halfword.
    const int32_t x = static_cast<int32_t>(((h0 & 0x7FFFu) << 17 | static_cast<uint32_t>(MEM_HU(at + 2)) << 1)) >> 1;
    const int32_t y = static_cast<int32_t>(static_cast<uint32_t>(MEM_HU(at + 4)) << 16 | MEM_HU(at + 6));
    const int32_t z = static_cast<int32_t>(static_cast<uint32_t>(MEM_HU(at + 8)) << 16 | MEM_HU(at + 10));
    const int32_t values[3] = {x, y, z};
    for (uint32_t i = 0; i < 3; i++) {
        const uint32_t root = ch + kChRoot + 4 * i;
        MEM_W(root) = absolute
                          ? values[i]
                          : static_cast<int32_t>(static_cast<uint32_t>(MEM_W(root)) + static_cast<uint32_t>(values[i]));
    }
    for (uint32_t i = 0; i < 3 * nodes; i++) {
        const uint32_t angle = ch + kChAngles + 2 * i;
        const uint16_t value = MEM_HU(at + 12 + 2 * i);
        MEM_HU(angle) = absolute ? value : static_cast<uint16_t>(MEM_HU(angle) + value);
    }
}

// Each loaded character has its current frame applied; the frame then advances unless it already
// equals the last frame, where it holds.
extern "C" void func_8000687C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t record = scene(rdram);
    for (uint32_t slot = 0; slot < 4; slot++) {
        const uint32_t ch = character(record, slot);
        if (MEM_BU(ch + kChLoaded) == 0) continue;
        call_with_args(rdram, ctx, 0x800066B4, {slot, MEM_HU(ch + kChFrame)});
        if (MEM_HU(ch + kChFrame) != MEM_HU(ch + kChLastFrame))
            MEM_HU(ch + kChFrame) = static_cast<uint16_t>(MEM_HU(ch + kChFrame) + 1);
    }
}

// For each actor with an object and steps left, moves the body's position words by 1024 times the
// step, truncated, so a step of 0.5 moves 512. The z step goes to the word at 4 and the y step to
// the word at 8, the same swap 0x04 makes when it creates the object. The float position follows,
// and the count drops by one.
extern "C" void func_800068FC(uint8_t* rdram, MipsContext*) {
    const uint32_t record = scene(rdram);
    for (uint32_t slot = 0; slot < kActorCount; slot++) {
        const uint32_t a = actor(record, slot);
        const uint32_t object = MEM_WU(a + kAcObject);
        if (object == 0 || MEM_W(a + kAcSteps) <= 0) continue;
        const uint32_t body = MEM_WU(object + 0x14);
        const float sx = f(rdram, a + kAcStep), sy = f(rdram, a + kAcStep + 4), sz = f(rdram, a + kAcStep + 8);
        MEM_W(body) = MEM_W(body) - trunc_w(1024.0f * sx);
        MEM_W(body + 4) = MEM_W(body + 4) - trunc_w(1024.0f * sz);
        MEM_W(body + 8) = MEM_W(body + 8) - trunc_w(1024.0f * sy);
        for (uint32_t i = 0; i < 3; i++) {
            set_f(rdram, a + kAcPosition + 4 * i, f(rdram, a + kAcPosition + 4 * i) - f(rdram, a + kAcStep + 4 * i));
        }
        MEM_W(a + kAcSteps) = MEM_W(a + kAcSteps) - 1;
    }
}

// Applies one fade step while any remain. Once they run out during a skip, the scene ends, right
// after the skip's five-step fade to 255.
extern "C" void func_80006B14(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t record = scene(rdram);
    if (MEM_HU(record + kFadeSteps) != 0) {
        set_f(rdram, record + kFade, f(rdram, record + kFade) - f(rdram, record + kFadeStep));
        MEM_HU(record + kFadeSteps) = static_cast<uint16_t>(MEM_HU(record + kFadeSteps) - 1);
    } else if (MEM_BU(record + kSkipping) != 0) {
        end_scene(rdram, ctx);
    }
}

// While the caption time lasts, counts up kShown, which func_8000541C passes to its text call.
extern "C" void func_80006B70(uint8_t* rdram, MipsContext*) {
    const uint32_t record = scene(rdram);
    if (MEM_HU(record + kCaptionTime) == 0) return;
    MEM_W(record + kShown) = MEM_W(record + kShown) + 1;
    MEM_HU(record + kCaptionTime) = static_cast<uint16_t>(MEM_HU(record + kCaptionTime) - 1);
}

// Runs one update of the scene: checks for a skip, then runs one or two steps of script, camera,
// characters, actors, fade and caption.
extern "C" void func_80006BA4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t record = scene(rdram);
    int steps = 1;
    // kAccumulator gains 2 per call, and each time it has reached 10 a second step runs and 10 is
    // taken off. From a start of 0, the sixth call is the first double one and every fifth call
    // after it is too, so five calls run six steps.
    if (MEM_W(record + kAccumulator) >= 10) {
        MEM_W(record + kAccumulator) = MEM_W(record + kAccumulator) - 10;
        steps = 2;
    }
    MEM_W(record + kAccumulator) = MEM_W(record + kAccumulator) + 2;
    if (MEM_BU(record + kSkipping) != 1) {
        uint32_t actions = MEM_WU(kNewActions0);
        // The second action word counts only with two players or story flow 0. A skip fades from
        // the current level to 255 over five steps, so from 0 the step is -51.
        if (MEM_BU(kPlayerCount) == 2 || MEM_BU(kStoryFlow) == 0) actions |= MEM_WU(kNewActions1);
        if ((actions & kSkipAction) != 0) {
            MEM_BU(record + kSkipping) = 1;
            MEM_HU(record + kFadeSteps) = 5;
            set_f(rdram, record + kFadeStep, (f(rdram, record + kFade) - 255.0f) / 5.0f);
        }
    }
    // A scene ends once: after its end (a script's end or a finished skip) the update's
    // remaining step does not run it again.
    t_scene_ended = false;
    for (int i = 0; i < steps && !t_scene_ended; i++) {
        if (MEM_HU(record + kWait) == 0) call_function(rdram, ctx, 0x800058F0);
        if (t_scene_ended) break;
        call_function(rdram, ctx, 0x8000661C);
        call_function(rdram, ctx, 0x8000687C);
        call_function(rdram, ctx, 0x800068FC);
        call_function(rdram, ctx, 0x80006B14);
        if (t_scene_ended) break;
        call_function(rdram, ctx, 0x80006B70);
        MEM_HU(record + kWait) = static_cast<uint16_t>(MEM_HU(record + kWait) - 1);
    }
}
