// The player's lasting progress as bit arrays of the progress record, the level list and
// level table lookups, the level's pickup counters, the pickup circle, the message table
// of the text set, the word wrap of message texts, the message openers and the greeting
// played at the start of a level.
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/logic/routines.h>

#include <cstdio>

using namespace game;
using namespace game::routines;
using namespace mips_reg;

namespace {

constexpr uint32_t kMakeSubRecords = 0x8006E634;   // a0 = object
constexpr uint32_t kSelectPlayerByte = 0x8001F938; // a0 = player index
constexpr uint32_t kFrameStep = 0x80079750;
// The fifth argument goes on the stack at sp+0x10, which is why callers of kCreateAt open a
// StackFrame first.
constexpr uint32_t kCreateAt = 0x8006C460; // a0-a2 = position, a3 = kind, sp+0x10 = type
// This byte ends a line in message text. func_8005FA10 also writes it over spaces to wrap long
// lines.
constexpr uint8_t kLineBreak = 0xFF;
constexpr int32_t kWrapColumn = 28;

// The progress record's address is read from kProgressWord on every access, so every bit array
// moves with the record when that word is changed.
uint32_t array(uint8_t* rdram, uint32_t offset) {
    return MEM_WU(kProgressWord) + offset;
}

// Word and mask of bit n of the array at `base`: the word advances by one for every 32.
uint32_t bit_word(uint32_t base, int32_t n) {
    // For example, bit 70 is in the third word, base + 8.
    while (n >= 32) {
        n -= 32;
        base += 4;
    }
    return base;
}
// The same reduction as bit_word: bit 70 gives 1 << 6, which is 0x40.
uint32_t bit_mask(int32_t n) {
    while (n >= 32) n -= 32;
    return 1u << (static_cast<uint32_t>(n) & 31);
}

void set_bit(uint8_t* rdram, uint32_t base, int32_t n) {
    const uint32_t word = bit_word(base, n);
    MEM_WU(word) = MEM_WU(word) | bit_mask(n);
}

uint32_t test_bit(uint8_t* rdram, uint32_t base, int32_t n) {
    return MEM_WU(bit_word(base, n)) & bit_mask(n);
}

// Bits 0 to last are counted, both ends included. A last of 90 counts 91 bits, spread over the
// array's first three words.
uint32_t count_bits(uint8_t* rdram, uint32_t base, int32_t last) {
    uint32_t count = 0;
    for (int32_t n = 0; n <= last; n++) count += test_bit(rdram, base, n) != 0 ? 1 : 0;
    return count;
}

// Position of a game state in the level list. The list has no end mark: the search ends at
// the sound table that follows it, and a state missing from the list (bad data, or a state
// set by a mod) stops the game as its other data faults do. -1 only when a test's stop
// returns.
constexpr uint32_t kLevelListWords = (kLevelListEnd - kLevelList) / 4;

int32_t level_index(uint8_t* rdram, MipsContext* ctx, int32_t state) {
    for (uint32_t i = 0; i < kLevelListWords; i++) {
        if (MEM_W(kLevelList + 4 * i) == state) return static_cast<int32_t>(i);
    }
    std::fprintf(stderr, "[Game] level list: game state %d is not in the list\n", state);
    call_endless_stop(rdram, ctx, 0x8005F1BC);
    return -1;
}

// Level table entries are 16 bytes: the word at +4 is the opening rule and the word at +8 is its
// value. Rule 1 opens the level once at least that many collection bits are set, so a value of 10
// with 12 bits set opens it. Rule 2 opens it once the level holding game state value is completed.
// Any other rule, and a kOpenAll byte of 1, always open it.
bool level_open(uint8_t* rdram, MipsContext* ctx, int32_t index) {
    if (index < 0) return true;
    if (MEM_BU(kOpenAll) == 1) return true;
    const uint32_t entry = kLevelTable + 16u * static_cast<uint32_t>(index);
    const int32_t value = MEM_W(entry + 8);
    switch (MEM_W(entry + 4)) {
    case 1: return static_cast<int32_t>(count_bits(rdram, array(rdram, kCollectionBits), 90)) >= value;
    case 2: {
        const int32_t level = level_index(rdram, ctx, value);
        // A -1 from a returning stop reads as not completed, so a rule 2 level with a bad state
        // stays closed.
        return level >= 0 && test_bit(rdram, array(rdram, kCompletionBits), level) != 0;
    }
    default: return true;
    }
}

void open_message(uint8_t* rdram, MipsContext* ctx, uint32_t number) {
    set_reg32(ctx, a0, number);
    func_8005FAD8(rdram, ctx);
}

void emitter_sound(uint8_t* rdram, MipsContext* ctx, uint32_t sound, uint32_t emitter) {
    set_reg32(ctx, a0, sound);
    set_reg32(ctx, a1, emitter);
    func_8005DC84(rdram, ctx);
}

// Calls func_8005D320 with a0 = 2 and is true only when it gives 0 in v0.
bool draw_of_zero(uint8_t* rdram, MipsContext* ctx) {
    set_reg32(ctx, a0, 2);
    func_8005D320(rdram, ctx);
    return reg32(ctx, v0) == 0;
}

// Each break is counted in kBreakCount. The line's space flag is reset so that the next wrap needs
// a space on the new line.
void count_break(uint8_t* rdram, bool& space_seen, int32_t& column) {
    MEM_W(kBreakCount) += 1;
    space_seen = false;
    column = 1;
}

} // namespace

// The general form of the bit routines: a0 is the bit number and a1 is the address of the array.
extern "C" void func_8005F1E8(uint8_t* rdram, MipsContext* ctx) {
    set_bit(rdram, reg32(ctx, a1), reg32s(ctx, a0));
}

extern "C" void func_8005F21C(uint8_t* rdram, MipsContext* ctx) {
    set_reg32(ctx, v0, test_bit(rdram, reg32(ctx, a1), reg32s(ctx, a0)));
}

extern "C" void func_8005EFA4(uint8_t* rdram, MipsContext* ctx) {
    // Event bits are only recorded while the game state is nonzero. Reading them below has no such
    // check.
    if (MEM_W(obj::kGameState) != 0) set_bit(rdram, array(rdram, kEventBits), reg32s(ctx, a0));
}

extern "C" void func_8005EFD4(uint8_t* rdram, MipsContext* ctx) {
    set_reg32(ctx, v0, test_bit(rdram, array(rdram, kEventBits), reg32s(ctx, a0)));
}

extern "C" void func_8005F040(uint8_t* rdram, MipsContext* ctx) {
    set_bit(rdram, array(rdram, kCollectionBits), reg32s(ctx, a0));
}

extern "C" void func_8005F064(uint8_t* rdram, MipsContext* ctx) {
    set_reg32(ctx, v0, test_bit(rdram, array(rdram, kCollectionBits), reg32s(ctx, a0)));
}

extern "C" void func_8005EED0(uint8_t* rdram, MipsContext* ctx) {
    set_reg32(ctx, v0, test_bit(rdram, array(rdram, kHintBits), reg32s(ctx, a0)));
}

extern "C" void func_8005EEF4(uint8_t* rdram, MipsContext* ctx) {
    set_reg32(ctx, v0, count_bits(rdram, array(rdram, kPickupBits), 39));
}

extern "C" void func_8005EF4C(uint8_t* rdram, MipsContext* ctx) {
    set_reg32(ctx, v0, count_bits(rdram, array(rdram, kCollectionBits), 90));
}

extern "C" void func_8005E9B4(uint8_t* rdram, MipsContext* ctx) {
    (void)ctx;
    // Sets the 40 pickup bits, 0 to 39, which are exactly the ones func_8005EEF4 counts.
    for (int32_t n = 0; n < 40; n++) set_bit(rdram, array(rdram, kPickupBits), n);
}

extern "C" void func_8005E95C(uint8_t* rdram, MipsContext* ctx) {
    (void)ctx;
    // Sets collection bits 0 to 71 and completion bits 0 to 63.
    for (int32_t n = 0; n < 72; n++) {
        set_bit(rdram, array(rdram, kCollectionBits), n);
        if (n < 64) set_bit(rdram, array(rdram, kCompletionBits), n);
    }
}

extern "C" void func_8005F1BC(uint8_t* rdram, MipsContext* ctx) {
    const int32_t index = level_index(rdram, ctx, reg32s(ctx, a0));
    // When the stop returns, v0 is left as it was instead of being given -1.
    if (index >= 0) set_reg32(ctx, v0, static_cast<uint32_t>(index));
}

extern "C" void func_8005F198(uint8_t* rdram, MipsContext* ctx) {
    const int32_t index = level_index(rdram, ctx, MEM_W(obj::kGameState));
    if (index >= 0) set_reg32(ctx, v0, static_cast<uint32_t>(index));
}

extern "C" void func_8005F0DC(uint8_t* rdram, MipsContext* ctx) {
    set_reg32(ctx, v0, level_open(rdram, ctx, reg32s(ctx, a0)) ? 1 : 0);
}

extern "C" void func_8005F0AC(uint8_t* rdram, MipsContext* ctx) {
    const int32_t n = reg32s(ctx, a0);
    // Numbers below 8 are always open. Number n from 8 up checks level n - 8, so 10 asks about
    // level 2.
    set_reg32(ctx, v0, n < 8 || level_open(rdram, ctx, n - 8) ? 1 : 0);
}

extern "C" void func_8005F24C(uint8_t* rdram, MipsContext* ctx) {
    const int32_t index = level_index(rdram, ctx, MEM_W(obj::kGameState));
    if (index < 0) return;
    // Word 0 of the level's table entry names the pickup set. The taken and done counts start
    // again from 0, and the shown count is cleared only when a player record exists.
    MEM_W(kPickupSet) = MEM_W(kLevelTable + 16 * static_cast<uint32_t>(index));
    MEM_W(kPickupsTaken) = 0;
    MEM_W(kLevelDone) = 0;
    if (MEM_W(kPlayerRecordWord) != 0) MEM_HU(kPickupShown) = 0;
}

extern "C" void func_8005F4AC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t type = reg32(ctx, a0);
    const uint32_t n = MEM_WU(kCircleCalls) + 1;
    MEM_WU(kCircleCalls) = n;
    // Only every 16th call spawns an object.
    if (n % 16 != 0) return;
    // The angle moves 30 steps per call in a 4096-step circle. c is read 1024 steps, a quarter
    // turn, past s. At call 16, s is read at step 480 and c at step 1504.
    const int32_t c = MEM_H(obj::kSineTable + 2 * ((30 * n + 1024) & 4095));
    const int32_t s = MEM_H(obj::kSineTable + 2 * ((30 * n) & 4095));
    uint32_t object;
    {
        // The frame holds the stack argument and is closed before any further call.
        StackFrame frame(ctx, 0x18);
        set_reg32(ctx, a0, MEM_WU(kCircleCentre) + static_cast<uint32_t>(16 * c));
        set_reg32(ctx, a1, MEM_WU(kCircleCentre + 4) + static_cast<uint32_t>(16 * s));
        // The object appears 16 table units times the sine values out from the centre, and 0x1E000
        // above it.
        set_reg32(ctx, a2, MEM_WU(kCircleCentre + 8) + 0x1E000u);
        set_reg32(ctx, a3, 6);
        MEM_WU(frame.base() + 0x10) = type;
        call_function(rdram, ctx, kCreateAt);
        object = reg32(ctx, v0);
    }
    if (object == 0) return;
    switch (type) {
    case 83: emitter_sound(rdram, ctx, 7, object); break;
    case 84: emitter_sound(rdram, ctx, 5, object); break;
    case 85: emitter_sound(rdram, ctx, 6, object); break;
    case 86: {
        emitter_sound(rdram, ctx, 4, object);
        const uint32_t pose = MEM_WU(object + obj::kPose);
        // Type 86 objects take 0, 1, 2, 0 and so on in pose byte 0x9F, counted by kCircleKind86
        // across calls.
        MEM_BU(pose + 0x9F) = static_cast<uint8_t>(MEM_W(kCircleKind86) % 3);
        MEM_W(kCircleKind86) += 1;
        MEM_HU(object + 0x0A) = MEM_HU(object + 0x0A) | 0x40;
        set_reg32(ctx, a0, object);
        call_function(rdram, ctx, kMakeSubRecords);
        break;
    }
    default: break;
    }
    // Every object spawned here gets shape byte 0x6F set to 1, whatever its type.
    MEM_BU(MEM_WU(object + obj::kShape) + 0x6F) = 1;
}

extern "C" void func_8005F994(uint8_t* rdram, MipsContext* ctx) {
    (void)ctx;
    // Text sets 3 and 4 have no table of their own; like unknown sets they keep the table
    // in use (pointing the word at itself would let the word wrap write through it).
    static constexpr uint32_t kTables[] = {0x8009EF4C, 0x8009FA20, 0x800A04F4, 0, 0, 0x8009FA20};
    const uint32_t set = MEM_BU(kTextSet);
    // Set 5 uses the same table as set 1. Sets at 6 or above, like sets 3 and 4, leave the table
    // word unchanged.
    if (set < 6 && kTables[set] != 0) MEM_WU(kMessageTableWord) = kTables[set];
}

extern "C" void func_8005FA10(uint8_t* rdram, MipsContext* ctx) {
    (void)ctx;
    // Message entries are 12 bytes, with the text address at +4. The text is rewritten in place.
    const uint32_t text = MEM_WU(MEM_WU(kMessageTableWord) + 12u * MEM_WU(kCurrentMessage) + 4);
    int32_t column = 0;
    bool space_seen = false;
    // column counts characters since the last break. Once it reaches 28 and the line has a space,
    // the break goes on the last space at or before this character. The loop then resumes after
    // that space, so the carried word is counted again on the new line: a line whose 28th
    // character is inside a word started at column 24 breaks at column 24.
    for (uint32_t i = 0;; i++) {
        const uint8_t c = MEM_BU(text + i);
        if (c == 0) break;
        if (c == ' ') space_seen = true;
        column++;
        if (c == kLineBreak) {
            count_break(rdram, space_seen, column);
        } else if (column >= kWrapColumn && space_seen) {
            if (c != ' ') {
                while (MEM_BU(text + i) != ' ') i--;
            }
            MEM_BU(text + i) = kLineBreak;
            count_break(rdram, space_seen, column);
        }
    }
}

extern "C" void func_8005ECE8(uint8_t* rdram, MipsContext* ctx) {
    if (MEM_BU(kMessageOpen) != 0) return;
    // Message a0 + 57 is opened only when no message is already open.
    open_message(rdram, ctx, reg32(ctx, a0) + 57);
}

extern "C" void func_8005EA94(uint8_t* rdram, MipsContext* ctx) {
    open_message(rdram, ctx, 210);
}

extern "C" void func_8005EE48(uint8_t* rdram, MipsContext* ctx) {
    const int32_t hint = reg32s(ctx, a0);
    const uint32_t object = reg32(ctx, a1);
    // Each hint is shown once: its bit is set after the message opens, so later calls return here.
    if (test_bit(rdram, array(rdram, kHintBits), hint) != 0) return;
    // Player byte 0 is selected for player 1 and byte 1 for any other object.
    set_reg32(ctx, a0, object == MEM_WU(obj::kPlayer1) ? 0 : 1);
    call_function(rdram, ctx, kSelectPlayerByte);
    open_message(rdram, ctx, static_cast<uint32_t>(hint) + 155);
    set_bit(rdram, array(rdram, kHintBits), hint);
    emitter_sound(rdram, ctx, 8, object);
}

extern "C" void func_8005ECC4(uint8_t* rdram, MipsContext* ctx) {
    call_function(rdram, ctx, kFrameStep);
    func_8005EAB0(rdram, ctx);
}

// The greeting runs as a small state machine. -1 means done, 0 means start, 1 means the first
// message is open, and 2 means waiting for the countdown. Taking a pickup ends it, and so does a
// game state of 31 or higher without an orbit request. The countdown starts at 60 and drops by one
// on each call in state 2, and the second part plays once it goes below 0.
extern "C" void func_8005EAB0(uint8_t* rdram, MipsContext* ctx) {
    const int32_t game_state = MEM_W(obj::kGameState);
    if (MEM_W(kPickupsTaken) != 0) MEM_W(kGreetingState) = -1;
    if (MEM_BU(kOrbitRequest) == 0 && game_state >= 31) MEM_W(kGreetingState) = -1;
    const int32_t state = MEM_W(kGreetingState);
    if (state == -1) return;
    if (state == 0) MEM_W(kGreetingCountdown) = 60;
    if (state == 2) MEM_W(kGreetingCountdown) -= 1;
    if (game_state < 7 || game_state > 37) return;
    // The greeting table has one 4-byte entry per game state from 7 to 37. It holds a half with
    // the first message number, where -1 means no greeting, and a half with the sound to play
    // before message first + 1.
    const uint32_t entry = kGreetingTable + 4u * static_cast<uint32_t>(game_state - 7);
    const int32_t first = MEM_H(entry);
    if (first == -1 || MEM_BU(kMessageOpen) != 0) return;
    const uint32_t player = MEM_WU(obj::kPlayer1);
    if (state == 0) {
        emitter_sound(rdram, ctx, 17, player);
        open_message(rdram, ctx, static_cast<uint32_t>(first));
        MEM_W(kGreetingState) = 1;
        // Waits while the first message is open. If it did not open, the greeting goes straight on
        // to state 2.
        if (MEM_BU(kMessageOpen) != 0) return;
    }
    MEM_W(kGreetingState) = 2;
    if (MEM_W(kGreetingCountdown) >= 0) return;
    uint32_t sound = MEM_HU(entry + 2);
    // Each swap costs one draw, and the checks run in order. A 662 that becomes 659 can therefore
    // become 664 on a second draw.
    if (sound == 409 && draw_of_zero(rdram, ctx)) sound = 410;
    if (sound == 695 && draw_of_zero(rdram, ctx)) sound = 678;
    if (sound == 662 && draw_of_zero(rdram, ctx)) sound = 659;
    if (sound == 659 && draw_of_zero(rdram, ctx)) sound = 664;
    if (sound != 0) emitter_sound(rdram, ctx, sound, player);
    open_message(rdram, ctx, static_cast<uint32_t>(first) + 1);
    MEM_W(kGreetingState) = -1;
}
