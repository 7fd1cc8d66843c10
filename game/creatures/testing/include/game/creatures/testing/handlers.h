#pragma once
// Runs per-type handlers for tests: objects built with their handler word, slot-7 record
// and model points, one frame at a time through the real kind dispatch and motion step;
// and the fakes of the spawn routines, sounds, model points and model choice the handlers
// call, which record what they were asked.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <memory>
#include <vector>

#include <vantor/mips_context.h>

#include <test_support/fake_function.h>

#include <game/creatures/testing/creature.h>

namespace game::creatures::testing {

using Point = std::array<int32_t, 3>;

// One spawn request: the routine's address, kind and type, the position in 1/1024 units,
// the parent (0 for none), the region (-1 when the routine takes none) and what it gave.
struct Spawned {
    uint32_t routine;
    uint32_t kind, type;
    Point at;
    uint32_t parent;
    int32_t region;
    uint32_t object;
};

struct SoundCall {
    uint32_t id, high, emitter; // high = 0 for a single sound
};

class HandlerWorld {
public:
    // Registers the object logic and the creature functions, fakes the spawns, sounds,
    // model points (func_80012360), the model choice (func_80050DDC) and the common
    // creature update (func_80044764, recorded) and the motion step's region look-up (region
    // 0); puts gravity 8 and a step multiplier of 1.
    HandlerWorld(uint8_t* rdram, MipsContext& ctx, CreatureWorld& world);

    // An object of kind 2 with the handler, flags new, active and handler, and a slot-7
    // record of kSlot7Size cleared bytes (the handlers use words up to +0x14).
    static constexpr uint32_t kSlot7Size = 0x20;
    Body creature(uint32_t handler, const CreatureSpec& spec);
    // Any object (shape, model record, pose) with the handler and a slot-7 record.
    Body object(uint32_t handler, uint8_t kind, uint8_t type, int32_t x, int32_t y, int32_t z);
    // Model point `code` of `object` at a whole-unit position.
    void set_point(uint32_t object, uint32_t code, const Point& whole) { points_[object][code] = whole; }
    void clear_points(uint32_t object) { points_.erase(object); }

    // `frames` frames of the object: the kind dispatch (handler, motion step) and the frame
    // counter word 0x800A3444 counting on.
    void run(uint32_t object, int frames = 1);

    std::vector<Spawned> spawns;
    std::vector<SoundCall> sounds;
    std::vector<uint32_t> stopped; // emitters whose sounds were all stopped
    std::vector<uint32_t> model_choices;
    std::vector<uint32_t> common_updates;
    bool spawn_fails = false;
    std::vector<std::pair<uint32_t, uint32_t>> failing;       // kind and type of spawns that fail
    std::function<bool(uint32_t kind, uint32_t type)> refuse; // asked for each spawn: true fails it
    // Builds the object of a spawn request in place of the plain one (kind, type, position
    // in 1/1024 units); 0 leaves it to the plain one.
    std::function<uint32_t(uint32_t kind, uint32_t type, const Point& at)> maker;
    uint32_t may_sound = 1; // answer of func_8005DCBC

    // Spawns of one kind and type.
    std::vector<Spawned> of(uint32_t kind, uint32_t type) const;

private:
    uint8_t* rdram_;
    MipsContext& ctx_;
    CreatureWorld& world_;
    std::map<uint32_t, std::map<uint32_t, Point>> points_;
    std::vector<std::unique_ptr<test_support::FakeFunction>> fakes_;
    uint32_t make(uint32_t routine, uint32_t kind, uint32_t type, const Point& at, uint32_t parent, int32_t region);
};

} // namespace game::creatures::testing
