#pragma once
// Builds game objects for tests: an object record with the companion records it asks for
// (shape, animation, pose, creature, player, home point), linked into the object lists.
#include <cstdint>

#include <game/logic/testing/arena.h>

namespace game::logic::testing {

struct ObjectSpec {
    uint8_t kind = 6;
    uint8_t type = 0;
    int32_t x = 0, y = 0, z = 0; // 1/1024 units
    int16_t region = 0;
    uint16_t lists = 0x0001; // bit k = linked into list k (appended at its tail)
    uint32_t flags = 0;
    uint32_t flags2 = 0;
    bool shape = true;
    bool anim = false;
    bool pose = false;
    bool creature = false;
    bool player = false;
    bool home = false;
};

class ObjectBuilder {
public:
    // Records are taken one after another from `arena` upward.
    explicit ObjectBuilder(uint8_t* rdram, uint32_t arena = 0x80400000);

    uint32_t add(const ObjectSpec& spec);
    // Appends an object at the tail of list k and sets its bit in +0x3C and +0x3E.
    void link(uint32_t object, uint32_t k);
    // A cleared block of game memory from the arena (16-aligned).
    uint32_t block(uint32_t size);

    // The objects of list k in link order (checks that the back links agree).
    static uint32_t list_length(uint8_t* rdram, uint32_t k);

private:
    uint8_t* rdram_;
    Arena arena_;
};

// Sizes of the records the builder makes.
inline constexpr uint32_t kObjectSize = 0x100;
inline constexpr uint32_t kShapeSize = 0x80;
inline constexpr uint32_t kAnimSize = 0x40;
inline constexpr uint32_t kPoseSize = 0xB0;
inline constexpr uint32_t kCreatureSize = 0x130;
inline constexpr uint32_t kPlayerSize = 0xC0;
inline constexpr uint32_t kHomeSize = 0x20;

} // namespace game::logic::testing
