#pragma once
// Effect objects for tests and benchmarks: the object framework with its neighbours faked,
// effect descriptions of kind 7 and kind-6 types that carry a per-object routine, the
// colour tables, and a frame driver that runs the objects through the real update pass,
// kind dispatch and common effect update.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <vantor/mips_context.h>

#include <game/logic/testing/fakes.h>
#include <game/logic/testing/framework.h>
#include <game/logic/testing/objects.h>
#include <test_support/fake_function.h>

namespace game::effects::testing {

using Colours = std::array<uint8_t, 6>;

// Sub-records of an effect object: shape, sprite description, data record, model instance
// and material record; a sprite goes without the model instance.
inline constexpr uint16_t kEffectSlots = (1u << 2) | (1u << 3) | (1u << 7) | (1u << 8) | (1u << 10);
inline constexpr uint16_t kSpriteSlots = (1u << 2) | (1u << 3) | (1u << 7) | (1u << 10);
// Active, with a per-object routine.
inline constexpr uint32_t kRoutineFlags = 0x10000040;
// The update list of the effects (list 7) and list 0.
inline constexpr uint16_t kEffectLists = 0x0081;

struct SoundCall {
    uint32_t id;      // the sound, or the low bound of a range
    uint32_t high;    // the high bound of a range, 0 for a single sound
    uint32_t emitter; // the object
};

using Point = std::array<int32_t, 3>;

// func_80012360, the model point look-up: per object a table of point codes and their
// positions in whole units. A code the object lacks gives -1 and leaves the buffer alone;
// an object without a model instance (word +0x2C = 0) gets its shape's position in whole
// units and -1.
class ModelPointFake {
public:
    ModelPointFake();
    void set_point(uint32_t object, uint32_t code, const Point& position);
    void clear(uint32_t object);
    struct Lookup {
        uint32_t object, code;
    };
    std::vector<Lookup> lookups;

private:
    std::map<uint32_t, std::map<uint32_t, Point>> points_;
    test_support::FakeFunction fake_;
};

// What the effects rely on of func_80012360, checked on whatever stands at its address:
// `with_points` (0 to skip) has a model instance and point `code` at `position` and lacks
// point `missing`; `without_instance` has a shape and no model instance.
void model_point_contract(uint8_t* rdram, MipsContext& ctx, uint32_t with_points, uint32_t code, const Point& position,
                          uint32_t missing, uint32_t without_instance);

// The creation at its function-table address, watched: every call is recorded and then
// made by the game's own creation, unless its index (from 0) is in `refused` or `refuse_all`
// is set, when it answers 0 without creating. Made objects get `velocity` (1/1024 units a
// frame) when it is set, so that a test can tell a routine that adds to a child's velocity
// from one that replaces it. The game's creation draws from the first generator (the new
// record's +0xE0); the watched one puts the generator's words back afterwards, so that the
// draws a test follows are the calling routine's own.
struct CreationLog {
    std::vector<game::logic::testing::CreateCall> calls;
    std::vector<uint32_t> made; // per call, the object or 0
    std::set<size_t> refused;
    bool refuse_all = false;
    std::optional<std::array<int32_t, 3>> velocity;
    // The calls of a kind and type, and how many there were.
    size_t count(uint32_t kind, uint32_t type) const;
};

// func_8007C944, the placement walk (records its four arguments; as the walk starts it
// clears the y offset word 0x800A5BC8 and, for the whole table, the slice counter
// 0x800A5BC4), and the two empty release routines func_8007B85C and func_8007B864 (record
// their handle).
class LevelNeighbourFakes {
public:
    LevelNeighbourFakes();
    std::vector<std::array<uint32_t, 4>> walks;
    std::vector<uint32_t> released1, released2;

private:
    std::vector<std::unique_ptr<test_support::FakeFunction>> fakes_;
};
// What the teleport relies on of them, checked on whatever stands at their addresses: a
// whole-table walk starts from slice 0 with the offset word cleared; a release leaves the
// two handle words (0x800A5968, 0x800A596C) as they were.
void placement_walk_contract(uint8_t* rdram, MipsContext& ctx);
void release_contract(uint8_t* rdram, MipsContext& ctx);

class EffectWorld {
public:
    // Registers the object logic, the second random generator and the effect routines over
    // the framework's fakes, puts the record sizes, world words and kind table (kind 7 runs
    // the common effect update) and seeds both generators.
    EffectWorld(uint8_t* rdram, MipsContext& ctx);
    ~EffectWorld();

    // An effect description of kind-7 type `type` (below 100: the description table ends
    // where the kind table starts) whose per-object routine is `routine`.
    void describe_effect(uint32_t type, uint32_t routine, int16_t life, uint8_t colour = 0,
                         uint32_t flags = kRoutineFlags, uint16_t slots = kSpriteSlots);
    // A kind-6 type whose per-object routine is `routine`, with `life` as its life counter.
    void describe_piece(uint32_t type, uint32_t routine, int16_t life, uint32_t flags = kRoutineFlags);
    // Creates an object through the real creation at a whole-unit position; 0 on failure.
    uint32_t create(uint32_t kind, uint32_t type, int32_t x = 0, int32_t y = 0, int32_t z = 0);

    // Colour-pair entries from index 0 (0x800A3388), the coloured ring's three entries
    // (0x800A340C), and colour source `index` (0x800A3340): keyframes of six colour bytes,
    // a step and an advance (in keyframes), returning the source's address.
    void put_colour_pairs(const std::vector<Colours>& entries);
    void put_ring_colours(const std::array<Colours, 3>& entries);
    struct Keyframe {
        Colours colours;
        int32_t step;
        int32_t advance;
    };
    uint32_t put_colour_source(uint32_t index, const std::vector<Keyframe>& keyframes);
    // A player object (shape only) as player 1, 0 to clear it.
    uint32_t add_player(int32_t x = 0, int32_t y = 0, int32_t z = 0);
    void clear_players();

    // From now on the creation at its function-table address (the one the spawn helpers
    // reach) records its calls and makes bare objects (shape and home point).
    game::logic::testing::CreateObjectFake& record_creations();
    // From now on the creation is watched (CreationLog above).
    CreationLog& watch_creations();
    // A kind-9 type made by the game's own kind-9 set-up from its template: flags
    // `flags`, the sub-records of `slots`, lists 0 and 7 and the per-object routine
    // `routine`.
    void describe_helper(uint32_t type, uint32_t routine, uint16_t slots = kSpriteSlots,
                         uint32_t flags = kRoutineFlags);

    // One frame: the update pass of list 7, each object through the kind dispatch.
    void run_frame();
    // Runs frames until `object` carries the remove flag: the frame it got it (from 1), or 0
    // when it still has not after `limit` frames.
    int frames_until_removed(uint32_t object, int limit);
    // The clean-up pass: frees the objects flagged for removal.
    void clean_up();

    std::vector<SoundCall> sounds;
    // Calls of the empty routine func_80003F70: its three arguments.
    std::vector<std::array<uint32_t, 3>> empty_calls;
    ModelPointFake points;
    game::logic::testing::GameData& data() { return *data_; }
    game::logic::testing::ObjectBuilder& builder() { return builder_; }

private:
    uint8_t* rdram_;
    MipsContext& ctx_;
    std::unique_ptr<game::logic::testing::FrameworkFakes> fakes_;
    std::unique_ptr<game::logic::testing::GameData> data_;
    game::logic::testing::ObjectBuilder builder_;
    std::vector<std::unique_ptr<test_support::FakeFunction>> own_fakes_;
    std::unique_ptr<game::logic::testing::CreateObjectFake> creations_;
    std::unique_ptr<CreationLog> log_;
    std::unique_ptr<test_support::FakeFunction> watcher_;
    uint32_t arena_;
};

} // namespace game::effects::testing
