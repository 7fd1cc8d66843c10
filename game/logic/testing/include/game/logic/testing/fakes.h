#pragma once
// Stand-ins for the neighbours of the object logic whose translations live elsewhere.
// Each does what the callers rely on (the neighbour's interface line), and records its
// calls; contract tests run the same checks against a fake and, once it exists, against
// the real function.
#include <cstdint>
#include <functional>
#include <vector>

#include <test_support/fake_function.h>

#include <game/logic/testing/objects.h>

namespace game::logic::testing {

// func_8006C768, the object creation.
struct CreateCall {
    int32_t x, y, z; // whole units
    uint32_t kind, type;
    uint32_t param;
    int32_t region; // the stack word as passed
};

class CreateObjectFake {
public:
    // By default every call makes a new object with the builder (shape, home point) and
    // fills what the creation promises; `fail` makes the next calls return 0.
    explicit CreateObjectFake(ObjectBuilder& builder);
    std::vector<CreateCall> calls;
    bool fail = false;
    uint32_t last = 0;

private:
    ObjectBuilder& builder_;
    test_support::FakeFunction fake_;
};

// func_80060528: whole-unit 3D distance of two points (1/1024 units), 100000 when the
// 32-bit sum of squares is negative.
test_support::FakeFunction fake_distance_3d();

// func_8005D7F0, the positioned sound starter: a0 = id, a1 = emitter, a2 = volume.
// Records each request as (id, emitter, volume).
struct SoundRequest {
    uint32_t id, emitter, volume;
};
class SoundStarterFake {
public:
    SoundStarterFake();
    std::vector<SoundRequest> requests;

private:
    test_support::FakeFunction fake_;
};

// func_8005DAA4, the sound without position: records the ids, takes a free slot.
class PlainSoundFake {
public:
    PlainSoundFake();
    std::vector<uint32_t> ids;

private:
    test_support::FakeFunction fake_;
};

// func_8005FA10, the message layout: breaks the current message's text after 27
// characters at the last space.
test_support::FakeFunction fake_message_layout();

// func_8005F1E8 (set bit), func_8005F21C (test bit) and func_8005F198 (level index:
// position of the game-state word in the word list at 0x800A5978, which the test fills;
// `levels` words are searched).
class ProgressBitFakes {
public:
    explicit ProgressBitFakes(uint32_t levels = 16);
    test_support::FakeFunction set_bit;
    test_support::FakeFunction test_bit;
    test_support::FakeFunction level_index;
};
inline constexpr uint32_t kLevelList = 0x800A5978;

// func_80060C20, the chain release: returns the chain's nodes to the free list at
// 0x801D5D2C and empties the chain slot named by bits 27-31 of the last node's word +0x2C.
class ChainReleaseFake {
public:
    ChainReleaseFake();
    std::vector<uint32_t> heads;

private:
    test_support::FakeFunction fake_;
};
inline constexpr uint32_t kFreeNodes = 0x801D5D2C;

} // namespace game::logic::testing
