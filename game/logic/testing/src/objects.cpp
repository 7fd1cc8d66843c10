/*
 * Builds game objects directly in emulated RDRAM for tests. ObjectBuilder::add allocates the
 * object and, as the spec asks, a shape and companion records from one arena, marks each in the
 * slots-present mask and copies that mask to the wanted mask. It then links the object onto each
 * requested list. link appends to a doubly linked list kept through per-list next and prev words.
 * list_length walks a list and checks those back links and the membership bits with gtest
 * expectations.
 */
#include <game/logic/testing/objects.h>

#include <game/logic/objects.h>
#include <vantor/memory.h>

#include <gtest/gtest.h>

namespace game::logic::testing {

ObjectBuilder::ObjectBuilder(uint8_t* rdram, uint32_t arena) : rdram_(rdram), arena_(rdram, arena) {}

uint32_t ObjectBuilder::block(uint32_t size) {
    return arena_.block(size);
}

uint32_t ObjectBuilder::add(const ObjectSpec& spec) {
    uint8_t* rdram = rdram_;
    // Object, shape and companion records all come from one arena, so they sit in allocation
    // order.
    const uint32_t object = block(kObjectSize);
    MEM_WU(object + obj::kFlags) = spec.flags;
    MEM_WU(object + obj::kFlags2) = spec.flags2;
    MEM_BU(object + obj::kKind) = spec.kind;
    MEM_BU(object + obj::kType) = spec.type;
    MEM_HU(object + obj::kPlacementIndex) = 0xFFFF;
    if (spec.shape) {
        const uint32_t shape = block(kShapeSize);
        // The previous position starts equal to the current one, so the first frame sees no
        // movement.
        MEM_W(shape + obj::shape::kX) = spec.x;
        MEM_W(shape + obj::shape::kY) = spec.y;
        MEM_W(shape + obj::shape::kZ) = spec.z;
        MEM_W(shape + obj::shape::kPrevX) = spec.x;
        MEM_W(shape + obj::shape::kPrevY) = spec.y;
        MEM_W(shape + obj::shape::kPrevZ) = spec.z;
        MEM_H(shape + obj::shape::kRegion) = spec.region;
        MEM_H(shape + obj::shape::kAlpha) = 255;
        MEM_WU(object + obj::kShape) = shape;
        // Bit 2 of the present mask stands for the shape record.
        MEM_HU(object + obj::kSlotsPresent) = MEM_HU(object + obj::kSlotsPresent) | (1u << 2);
    }
    struct Companion {
        bool wanted;
        uint32_t slot;
        uint32_t size;
    };
    // Each companion's slot number is both its bit in kSlotsPresent and its pointer word through
    // slot_word: pose is slot 8, bit 0x100.
    for (const Companion c : {Companion{spec.anim, 1, kAnimSize}, Companion{spec.creature, 4, kCreatureSize},
                              Companion{spec.player, 5, kPlayerSize}, Companion{spec.pose, 8, kPoseSize},
                              Companion{spec.home, 11, kHomeSize}}) {
        if (c.wanted) {
            MEM_WU(object + obj::slot_word(c.slot)) = block(c.size);
            MEM_HU(object + obj::kSlotsPresent) = MEM_HU(object + obj::kSlotsPresent) | (1u << c.slot);
        }
    }
    // The home record allocated in the loop above gets the raw spawn position in its first three
    // words.
    if (spec.home) {
        const uint32_t home = MEM_WU(object + obj::kHome);
        MEM_W(home + 0) = spec.x;
        MEM_W(home + 4) = spec.y;
        MEM_W(home + 8) = spec.z;
    }
    // Wanted is set equal to present, so the framework finds no slot left to set up.
    MEM_HU(object + obj::kSlotsWanted) = MEM_HU(object + obj::kSlotsPresent);
    // Bit k of spec.lists links the object onto list k, in ascending k.
    for (uint32_t k = 0; k < obj::kListCount; k++) {
        if ((spec.lists >> k) & 1) {
            link(object, k);
        }
    }
    return object;
}

// Appends at the tail by walking from the head, so each link costs the list's length. Linking an
// object already on list k is not guarded against.
void ObjectBuilder::link(uint32_t object, uint32_t k) {
    uint8_t* rdram = rdram_;
    uint32_t tail = MEM_WU(obj::list_head(k));
    if (tail == 0) {
        MEM_WU(obj::list_head(k)) = object;
    } else {
        while (MEM_WU(tail + obj::list_next(k)) != 0) {
            tail = MEM_WU(tail + obj::list_next(k));
        }
        MEM_WU(tail + obj::list_next(k)) = object;
    }
    // The new object's prev is the old tail, or 0 when the list was empty, in which case the head
    // is set to it.
    MEM_WU(object + obj::list_prev(k)) = tail;
    MEM_WU(object + obj::list_next(k)) = 0;
    MEM_HU(object + obj::kListsIn) = MEM_HU(object + obj::kListsIn) | (1u << k);
    MEM_HU(object + obj::kListsWanted) = MEM_HU(object + obj::kListsWanted) | (1u << k);
}

// Counts list k's nodes from its head. Beyond 100000 nodes the list is taken not to end: a failure
// is added and the count so far is returned.
uint32_t ObjectBuilder::list_length(uint8_t* rdram, uint32_t k) {
    uint32_t count = 0;
    uint32_t prev = 0;
    for (uint32_t o = MEM_WU(obj::list_head(k)); o != 0; o = MEM_WU(o + obj::list_next(k))) {
        // Each node's prev must equal the node visited before it, which is 0 for the head.
        EXPECT_EQ(MEM_WU(o + obj::list_prev(k)), prev) << "list " << k << " back link of 0x" << std::hex << o;
        EXPECT_NE(MEM_HU(o + obj::kListsIn) & (1u << k), 0u) << "list " << k << " bit of 0x" << std::hex << o;
        prev = o;
        if (++count > 100000) {
            ADD_FAILURE() << "list " << k << " does not end";
            break;
        }
    }
    return count;
}

} // namespace game::logic::testing
