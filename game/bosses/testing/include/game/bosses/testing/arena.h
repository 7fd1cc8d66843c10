#pragma once
// A boss arena for tests and benchmarks: a parent and its children (linked by their parent
// word +0xC8) built with their handlers, model points, lifetimes and animations; objects the
// handlers spawn get the handler of their kind and type and join the arena; and frames of
// every live object through the kind dispatch.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <vantor/mips_context.h>

#include <test_support/fake_function.h>

#include <game/creatures/testing/creature.h>
#include <game/creatures/testing/handlers.h>

namespace game::bosses::testing {

using creatures::testing::Body;
using creatures::testing::Point;

class Arena {
public:
    // Takes over the handler world's object maker: spawned objects of a kind and type given a
    // handler (`handle`) are built with it and join the arena; every spawned object is linked
    // into list 11 (objects with a pose).
    Arena(uint8_t* rdram, MipsContext& ctx, creatures::testing::CreatureWorld& world,
          creatures::testing::HandlerWorld& hw);
    ~Arena();

    // A creature parent of kind 2 (type, whole-unit position, hit points in shape +0x4A, the
    // current animation), with its handler and a slot-7 record.
    Body parent(uint32_t handler, uint8_t type, const Point& whole, int16_t life, uint8_t anim = 0);
    // A child of `parent` by +0xC8: any kind, at the parent's position, with its own handler.
    Body child(const Body& parent, uint32_t handler, uint8_t kind, uint8_t type, int16_t life = 0);
    // An object of its own (no parent) with its handler, at a whole-unit position.
    Body add(uint32_t handler, uint8_t kind, uint8_t type, const Point& whole, int16_t life = 0);
    // Model points of an object, whole units.
    void points(uint32_t object, const std::vector<std::pair<uint32_t, Point>>& points);
    void animate(const Body& b, uint8_t current, uint8_t requested = 0);
    // Spawned objects of this kind and type are built with the handler and run each frame.
    void handle(uint8_t kind, uint8_t type, uint32_t handler);
    // Links an object into list k (its wanted and current bits too), at the head; nothing
    // when it is in the list already.
    void link(uint32_t object, uint32_t list);

    // One frame: every live object of the arena (in the order they joined) through the kind
    // dispatch, then `after` (the scripted player), and the frame counter on by one.
    void frame();
    void frames(int n);
    // The object keeps still: no motion step; each frame runs only its handler.
    void still(const Body& b);
    // Only the object's handler, without the kind update and the motion step (so that what
    // the handler wrote to the velocity can be read); clears the first-update flag after.
    void call(const Body& b);
    std::function<void()> after;

    const std::vector<uint32_t>& objects() const { return objects_; }
    bool dead(uint32_t object) const;
    std::vector<uint32_t> of(uint8_t kind, uint8_t type) const; // live ones

private:
    static constexpr uint32_t kRecordSize = 0x20; // slot-7 record: the bosses use words +0x00 to +0x14
    void give_record(uint32_t object);

    uint8_t* rdram_;
    MipsContext& ctx_;
    creatures::testing::CreatureWorld& world_;
    creatures::testing::HandlerWorld& hw_;
    std::map<std::pair<uint8_t, uint8_t>, uint32_t> handlers_;
    std::vector<uint32_t> objects_;
    std::map<uint32_t, Body> still_;
};

// Recording stand-ins of the fight's neighbours whose effects lie outside the arena: the
// timed hint, the struck cue, the boss meter, the hit reaction, the defeat of list 6, the
// message, the view placement, the segment test (in exact geometry over list 1), the bolt chain
// builder (a3 fresh nodes linked by their word +0) and the jagged bolt, the particle burst and the
// knock-down.
class FightFakes {
public:
    explicit FightFakes(creatures::testing::CreatureWorld& world);

    using Args = std::array<uint32_t, 4>;
    // a0-a3 of each call of the routine at `addr`.
    const std::vector<Args>& calls(uint32_t addr) const;
    size_t count(uint32_t addr) const { return calls(addr).size(); }
    void clear() {
        calls_.clear();
        bolts.clear();
    }

    struct Bolt {
        uint32_t chain;
        Point from, to; // whole units
    };
    std::vector<Bolt> bolts;
    std::vector<uint32_t> chains;

private:
    std::map<uint32_t, std::vector<Args>> calls_;
    std::vector<std::unique_ptr<test_support::FakeFunction>> fakes_;
};

// What the bosses rely on of the bolt chain builder func_80060B6C (the stand-in above, and the
// game's own over its node chains): asked for three nodes for `object`, v0 is the newest of
// three distinct nodes linked by their word +0, the oldest ending the chain.
void chain_builder_contract(uint8_t* rdram, MipsContext& ctx, uint32_t object);

// What the lightning boss relies on of the segment test func_8002A8D8 (the stand-in above, and
// the game's own): from a start point to an end point (three words each, whole units), v0 is
// the live object of list 1 nearest the start whose centre lies within twice its radius of the
// segment between its ends, whatever its kind; 0 when the segment passes none (one beside it,
// behind the start, beyond the end, dead or outside list 1); the points are left as they were.
void segment_hit_contract(uint8_t* rdram, MipsContext& ctx, creatures::testing::CreatureWorld& world);

} // namespace game::bosses::testing
