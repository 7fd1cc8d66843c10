#include <game/logic/testing/fakes.h>

#include <game/kit.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/logic/utility.h>

#include <cmath>

namespace game::logic::testing {

using namespace mips_reg;
using test_support::FakeFunction;

CreateObjectFake::CreateObjectFake(ObjectBuilder& builder)
    : builder_(builder), fake_(kCreateObject, [this](uint8_t* rdram, MipsContext* ctx) {
          // Under the MIPS o32 convention the caller reserves 16 bytes at sp for the four register
          // arguments, so the fifth, sixth and seventh arguments are read from sp+0x10, sp+0x14
          // and sp+0x18.
          const uint32_t sp = sp_of(ctx);
          CreateCall call{reg32s(ctx, a0),   reg32s(ctx, a1),   reg32s(ctx, a2), reg32(ctx, a3),
                          MEM_WU(sp + 0x10), MEM_WU(sp + 0x14), MEM_W(sp + 0x18)};
          // The call is logged before the fail check, so a refused create still appears in calls.
          calls.push_back(call);
          // With fail set, v0 gets 0 and no object is built, which the caller sees as a failed
          // create.
          if (fail) {
              set_reg32(ctx, v0, 0);
              return;
          }
          ObjectSpec spec;
          spec.kind = static_cast<uint8_t>(call.kind);
          spec.type = static_cast<uint8_t>(call.type);
          // Coordinates arrive in whole units and are stored shifted left by 10, so x = 50 becomes
          // 51200 in the shape.
          spec.x = call.x << 10;
          spec.y = call.y << 10;
          spec.z = call.z << 10;
          spec.region = static_cast<int16_t>(call.region);
          spec.flags = obj::flag::kNew;
          // home makes the builder allocate the slot-11 home record and fill it with the same
          // shifted position.
          spec.home = true;
          const uint32_t object = builder_.add(spec);
          // These writes read the shape pointer, which the builder stores only when spec.shape is
          // set.
          const uint32_t shape = MEM_WU(object + obj::kShape);
          MEM_H(shape + obj::shape::kHalf50) = 255;
          MEM_H(shape + obj::shape::kHalf52) = 255;
          MEM_H(shape + obj::shape::kLife) = 140;
          // last lets a test reach the newest object directly, without looking through calls.
          last = object;
          set_reg32(ctx, v0, object);
      }) {}

// Each of the three coordinate words is differenced, arithmetic-shifted right by 10 into whole
// units and squared, and the squares are summed as unsigned values.
FakeFunction fake_distance_3d() {
    return FakeFunction(kDistance3D, [](uint8_t* rdram, MipsContext* ctx) {
        const uint32_t p = reg32(ctx, a0);
        const uint32_t q = reg32(ctx, a1);
        uint32_t sum = 0;
        for (uint32_t i = 0; i < 12; i += 4) {
            // The difference is taken as signed before the shift, so -3072 becomes -3 rather than
            // a huge unsigned value, and its square is still 9.
            const uint32_t d = static_cast<uint32_t>(static_cast<int32_t>(MEM_WU(p + i) - MEM_WU(q + i)) >> 10);
            sum += d * d;
        }
        // A sum past the int32 range reads as negative, and v0 then gets 100000. Otherwise the
        // square root is truncated: differences of 3, 4 and 0 units give 25, then 5.
        const int32_t s = static_cast<int32_t>(sum);
        set_reg32(ctx, v0, s < 0 ? 100000u : static_cast<uint32_t>(trunc_w(std::sqrt(static_cast<double>(s)))));
    });
}

namespace {

// Scans the slots in ascending order and returns the first one whose state byte is 0, or -1 when
// all kSoundSlotCount slots are busy.
int32_t free_slot(uint8_t* rdram) {
    for (uint32_t i = 0; i < util::kSoundSlotCount; i++) {
        if (MEM_BU(util::kSoundSlots + util::kSoundSlotSize * i + util::slot::kState) == 0) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// Halfword table indexed by sound id; the start-sound fake reads it to decide the held flag.
constexpr uint32_t kSoundDescriptions = 0x8009E29C;

} // namespace

// Starts a sound tied to an emitter object. It logs the request, takes the first free slot, checks
// the emitter's region record, bumps the emitter's counters and fills the slot. v0 gets the slot
// index, or -1 when refused.
SoundStarterFake::SoundStarterFake()
    : fake_(kStartSound, [this](uint8_t* rdram, MipsContext* ctx) {
          const uint32_t id = reg32(ctx, a0);
          const uint32_t emitter = reg32(ctx, a1);
          const uint32_t volume = reg32(ctx, a2);
          // The request is logged before any early return, so refused sounds are still listed.
          requests.push_back({id, emitter, volume});
          const int32_t index = free_slot(rdram);
          // When no slot is free, v0 gets -1, i.e. 0xFFFFFFFF, and nothing in memory changes.
          if (index < 0) {
              set_reg32(ctx, v0, static_cast<uint32_t>(-1));
              return;
          }
          const uint32_t slot = util::kSoundSlots + util::kSoundSlotSize * static_cast<uint32_t>(index);
          // A sound counts as held when its table halfword taken mod 10000 is above 8000: 18001
          // gives 8001 and is held, while 8000 is not.
          const uint8_t held = (MEM_HU(kSoundDescriptions + 2 * id) % 10000) > 8000 ? 1 : 0;
          MEM_BU(slot + util::slot::kHeld) = held;
          const uint32_t shape = MEM_WU(emitter + obj::kShape);
          // The emitter shape's region halfword is sign-extended and scaled by kRegionRecordSize,
          // then added to the array that kRegionRecords points to.
          const uint32_t region =
              MEM_WU(obj::kRegionRecords) +
              obj::kRegionRecordSize * static_cast<uint32_t>(static_cast<int32_t>(MEM_H(shape + obj::shape::kRegion)));
          // A zero second byte in that region record refuses the sound with -1. The emitter's
          // counters are then left alone, and the slot keeps state 0, so it stays free.
          if (MEM_BU(region + 1) == 0) {
              set_reg32(ctx, v0, static_cast<uint32_t>(-1));
              return;
          }
          // Both emitter counters are single bytes and wrap from 255 to 0.
          MEM_BU(emitter + obj::kSoundCount) = MEM_BU(emitter + obj::kSoundCount) + 1;
          if (held != 0) {
              MEM_BU(emitter + obj::kHeldSoundCount) = MEM_BU(emitter + obj::kHeldSoundCount) + 1;
          }
          MEM_HU(slot + util::slot::kId) = static_cast<uint16_t>(id);
          MEM_WU(slot + util::slot::kEmitter) = emitter;
          MEM_BU(slot + util::slot::kVolume) = static_cast<uint8_t>(volume);
          // The slot keeps a copy of the first 12 bytes of the emitter's shape taken now; it does
          // not follow the emitter's later movement.
          for (uint32_t i = 0; i < 12; i += 4) {
              MEM_WU(slot + util::slot::kPosition + i) = MEM_WU(shape + i);
          }
          // The state byte is written last. Only a fully filled slot is marked busy for the next
          // free_slot scan.
          MEM_BU(slot + util::slot::kState) = 1;
          set_reg32(ctx, v0, static_cast<uint32_t>(index));
      }) {}

// Starts a sound with no emitter: there is no region check, the held, volume and position fields
// are left untouched and the emitter word is cleared. v0 gets the slot index, or -1 when all slots
// are busy.
PlainSoundFake::PlainSoundFake()
    : fake_(kStartPlainSound, [this](uint8_t* rdram, MipsContext* ctx) {
          const uint32_t id = reg32(ctx, a0);
          ids.push_back(id);
          const int32_t index = free_slot(rdram);
          if (index >= 0) {
              const uint32_t slot = util::kSoundSlots + util::kSoundSlotSize * static_cast<uint32_t>(index);
              MEM_HU(slot + util::slot::kId) = static_cast<uint16_t>(id);
              MEM_WU(slot + util::slot::kEmitter) = 0;
              MEM_BU(slot + util::slot::kState) = 1;
          }
          set_reg32(ctx, v0, static_cast<uint32_t>(index));
      }) {}

// Wraps the current message in place. Once the current line is at least 27 characters long and has
// a space, the most recent space becomes 0xFF and the next line starts just after it. For example,
// a 30-character text with a space at 20 gets byte 20 replaced at i = 27, and the next line starts
// at 21.
FakeFunction fake_message_layout() {
    return FakeFunction(kLayOutMessage, [](uint8_t* rdram, MipsContext*) {
        // The entry is found from the table pointer and the current message number; the entry's
        // word at +4 is the text pointer.
        const uint32_t entry = MEM_WU(util::kMessageTable) + util::kMessageEntrySize * MEM_WU(util::kCurrentMessage);
        const uint32_t text = MEM_WU(entry + 4);
        uint32_t line_start = 0;
        uint32_t last_space = 0;
        bool have_space = false;
        // The scan ends at the NUL. Bytes already 0xFF are not counted as breaks, so line_start
        // moves only for the breaks made in this pass.
        for (uint32_t i = 0; MEM_BU(text + i) != 0; i++) {
            const uint8_t c = MEM_BU(text + i);
            if (c == ' ') {
                last_space = i;
                have_space = true;
            }
            // After a break, have_space is cleared, so each line needs a new space before it can
            // be broken again; a line with no space runs on past 27.
            if (i - line_start >= 27 && have_space) {
                MEM_BU(text + last_space) = 0xFF;
                line_start = last_space + 1;
                have_space = false;
            }
        }
    });
}

// Three fakes over bit arrays and the level list. The set and test routines take bit number n in
// a0 and the array base in a1.
ProgressBitFakes::ProgressBitFakes(uint32_t levels)
    : set_bit(kSetBit,
              [](uint8_t* rdram, MipsContext* ctx) {
                  const uint32_t n = reg32(ctx, a0);
                  // Bit n lives in word n / 32 at bit n % 32, so n = 40 sets bit 8 of the second
                  // word.
                  const uint32_t word = reg32(ctx, a1) + 4 * (n / 32);
                  MEM_WU(word) = MEM_WU(word) | (1u << (n % 32));
              }),
      test_bit(kTestBit,
               [](uint8_t* rdram, MipsContext* ctx) {
                   const uint32_t n = reg32(ctx, a0);
                   // v0 gets the masked bit itself rather than 0 or 1: a set bit 8 returns 256.
                   set_reg32(ctx, v0, MEM_WU(reg32(ctx, a1) + 4 * (n / 32)) & (1u << (n % 32)));
               }),
      level_index(kLevelIndex, [levels](uint8_t* rdram, MipsContext* ctx) {
          // Linear search of kLevelList for the current game state. When nothing matches, v0 is
          // levels, one past the last index.
          uint32_t index = 0;
          while (index < levels && MEM_W(kLevelList + 4 * index) != MEM_W(obj::kGameState)) {
              index++;
          }
          set_reg32(ctx, v0, index);
      }) {}

// Returns a singly linked chain to the free list. Each node's first word is its next pointer, and
// the last node's word at 0x2C selects the chain slot to clear.
ChainReleaseFake::ChainReleaseFake()
    : fake_(kReleaseChain, [this](uint8_t* rdram, MipsContext* ctx) {
          const uint32_t head = reg32(ctx, a0);
          // The head is logged before the null check, so releases of an empty chain are still
          // listed.
          heads.push_back(head);
          if (head == 0) {
              return;
          }
          // Walks to the last node; a cyclic chain would never end this loop.
          uint32_t last = head;
          while (MEM_WU(last) != 0) {
              last = MEM_WU(last);
          }
          const uint32_t slot = MEM_WU(last + 0x2C) >> 26; // bits 26-31
          // The whole chain is put in front of the free list in one step: the last node points at
          // the old free head, and the chain's head becomes the new free head.
          MEM_WU(last) = MEM_WU(kFreeNodes);
          MEM_WU(kFreeNodes) = head;
          // Chain slot entries are 8 bytes each, and only the first word of the selected entry is
          // cleared.
          MEM_WU(util::kChainSlots + 8 * slot) = 0;
      }) {}

} // namespace game::logic::testing
