/*
 * Drives objects held in emulated RDRAM through frames and checks two game routines against fixed
 * cases. parent, child and add build objects through the handler world, give each a fresh scratch
 * record and a life, and queue them in objects_. frame() runs each live queued object once:
 * objects marked by still() get their handler called directly, and the rest go through
 * func_8006D928. It then runs the after hook and advances the frame counter. The constructor
 * installs hw_.maker so that objects spawned mid-run use a handler registered with handle() and
 * join list 11; the destructor removes it. FightFakes puts recording functions at fixed addresses,
 * and some of them also compute a result.
 */
#include <game/bosses/testing/arena.h>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include <game/bosses/functions.h>
#include <game/kit.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>

namespace game::bosses::testing {

using namespace mips_reg;
using test_support::FakeFunction;
namespace sh = obj::shape;
namespace an = obj::anim;

namespace {

// The segment test in exact geometry: of the live objects of list 1 with a shape, those whose
// centre (whole units, divided towards zero) lies within twice their radius of a foot
// strictly between the ends; the one nearest the start (the first of equals in list order).
uint32_t segment_passes(uint8_t* rdram, uint32_t start, uint32_t end) {
    // p is the start point and ab is the vector from start to end, both read as signed words in
    // whole units.
    double p[3], ab[3];
    for (uint32_t i = 0; i < 3; i++) {
        p[i] = MEM_W(start + 4 * i);
        ab[i] = MEM_W(end + 4 * i) - p[i];
    }
    // The squared length is zero when the ends coincide, and then the check below skips every
    // object.
    const double length2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
    uint32_t best = 0;
    int32_t best_distance = 0;
    // Walks list 1 from its head through each object's list-1 next link until it reaches a zero
    // link.
    for (uint32_t o = MEM_WU(obj::list_head(1)); o != 0; o = MEM_WU(o + obj::list_next(1))) {
        const uint32_t shape = MEM_WU(o + obj::kShape);
        if ((MEM_WU(o + obj::kFlags) & obj::flag::kDead) != 0 || shape == 0) {
            continue;
        }
        double pc[3], along = 0;
        for (uint32_t i = 0; i < 3; i++) {
            // Shape coordinates are in 1/1024 units and the integer division truncates, so -2047
            // becomes -1 rather than -2.
            pc[i] = MEM_W(shape + 4 * i) / 1024 - p[i];
            along += pc[i] * ab[i];
        }
        // along is the projection scaled by length2, so only feet strictly inside the segment
        // pass. With the contract's beam (0,0,100) to (0,-400,100), an object at y=20 gives along
        // = 20 * -400 = -8000, and it is skipped.
        if (length2 == 0 || along <= 0 || along >= length2) {
            continue; // the nearest point is an end
        }
        const double t = along / length2;
        double off2 = 0, from2 = 0;
        for (uint32_t i = 0; i < 3; i++) {
            off2 += (pc[i] - t * ab[i]) * (pc[i] - t * ab[i]);
            from2 += pc[i] * pc[i];
        }
        // off2 is the squared distance from the centre to its foot on the segment, and it is
        // compared with twice the shape's halfword radius.
        if (std::sqrt(off2) > 2 * MEM_H(shape + sh::kRadius)) {
            continue;
        }
        // The distance from the start is truncated to an integer. Only a strictly smaller distance
        // replaces the best, so among equals the first in list order wins.
        const int32_t distance = static_cast<int32_t>(std::sqrt(from2));
        if (best == 0 || distance < best_distance) {
            best = o;
            best_distance = distance;
        }
    }
    // Returns zero when no object qualifies.
    return best;
}

} // namespace

// maker captures this, so the arena must outlive every spawn made through hw_; the destructor
// clears it for that reason.
Arena::Arena(uint8_t* rdram, MipsContext& ctx, creatures::testing::CreatureWorld& world,
             creatures::testing::HandlerWorld& hw)
    : rdram_(rdram), ctx_(ctx), world_(world), hw_(hw) {
    // Creation links an object with a pose into list 11 at once, as the game's does.
    hw_.maker = [this](uint32_t kind, uint32_t type, const Point& at) -> uint32_t {
        // The lookup key is kind and type cut to bytes, matching how handle() stores them.
        const auto found = handlers_.find({static_cast<uint8_t>(kind), static_cast<uint8_t>(type)});
        uint32_t object = 0;
        if (found != handlers_.end()) {
            object =
                hw_.object(found->second, static_cast<uint8_t>(kind), static_cast<uint8_t>(type), at[0], at[1], at[2])
                    .object;
            // Only objects made with a registered handler get a record and join objects_, so only
            // they are run by frame(). Objects made by world_.thing stay inert.
            give_record(object);
            objects_.push_back(object);
        } else {
            object = world_.thing(static_cast<uint8_t>(kind), static_cast<uint8_t>(type), at[0], at[1], at[2]).object;
        }
        // Both branches link the new object into list 11.
        link(object, 11);
        return object;
    };
}

Arena::~Arena() {
    hw_.maker = nullptr;
}

Body Arena::parent(uint32_t handler, uint8_t type, const Point& whole, int16_t life, uint8_t anim) {
    uint8_t* rdram = rdram_;
    creatures::testing::CreatureSpec spec;
    spec.type = type;
    // Whole units become 1/1024 units by shifting left 10, so 3 becomes 3072.
    spec.x = whole[0] << 10;
    spec.y = whole[1] << 10;
    spec.z = whole[2] << 10;
    const Body b = hw_.creature(handler, spec);
    give_record(b.object);
    MEM_H(b.shape + sh::kLife) = life;
    animate(b, anim);
    objects_.push_back(b.object);
    return b;
}

Body Arena::child(const Body& parent, uint32_t handler, uint8_t kind, uint8_t type, int16_t life) {
    uint8_t* rdram = rdram_;
    // The child starts at the parent's shape position, which is already in 1/1024 units, so no
    // shift is applied.
    const Body b = hw_.object(handler, kind, type, MEM_W(parent.shape + sh::kX), MEM_W(parent.shape + sh::kY),
                              MEM_W(parent.shape + sh::kZ));
    give_record(b.object);
    // Sets the child's parent link, and the parent is flagged as having children.
    MEM_WU(b.object + obj::kParent) = parent.object;
    MEM_WU(parent.object + obj::kFlags) = MEM_WU(parent.object + obj::kFlags) | obj::flag::kHasChildren;
    MEM_H(b.shape + sh::kLife) = life;
    objects_.push_back(b.object);
    return b;
}

Body Arena::add(uint32_t handler, uint8_t kind, uint8_t type, const Point& whole, int16_t life) {
    uint8_t* rdram = rdram_;
    const Body b = hw_.object(handler, kind, type, whole[0] << 10, whole[1] << 10, whole[2] << 10);
    give_record(b.object);
    MEM_H(b.shape + sh::kLife) = life;
    objects_.push_back(b.object);
    return b;
}

void Arena::give_record(uint32_t object) {
    uint8_t* rdram = rdram_;
    // Points the object's scratch word at a newly allocated block of kRecordSize bytes, replacing
    // any earlier record.
    MEM_WU(object + obj::kScratch) = world_.block(kRecordSize);
}

void Arena::points(uint32_t object, const std::vector<std::pair<uint32_t, Point>>& points) {
    for (const auto& [code, p] : points) {
        hw_.set_point(object, code, p);
    }
}

void Arena::animate(const Body& b, uint8_t current, uint8_t requested) {
    uint8_t* rdram = rdram_;
    MEM_BU(b.model + an::kCurrent) = current;
    MEM_BU(b.model + an::kRequested) = requested;
}

void Arena::handle(uint8_t kind, uint8_t type, uint32_t handler) {
    handlers_[{kind, type}] = handler;
}

void Arena::link(uint32_t object, uint32_t list) {
    uint8_t* rdram = rdram_;
    // An object already in the list returns at once, so linking twice cannot make a cycle.
    if ((MEM_HU(object + obj::kListsIn) & (1u << list)) != 0) {
        return;
    }
    // Pushes at the head: the new object's next link is the old head, and the old head's prev link
    // points back to it.
    const uint32_t head = MEM_WU(obj::list_head(list));
    MEM_WU(object + obj::list_next(list)) = head;
    MEM_WU(object + obj::list_prev(list)) = 0;
    if (head != 0) {
        MEM_WU(head + obj::list_prev(list)) = object;
    }
    MEM_WU(obj::list_head(list)) = object;
    // Sets the list's bit in both kListsIn and kListsWanted. Only lists 0 to 15 fit in these
    // halfwords.
    MEM_HU(object + obj::kListsIn) = static_cast<uint16_t>(MEM_HU(object + obj::kListsIn) | (1u << list));
    MEM_HU(object + obj::kListsWanted) = static_cast<uint16_t>(MEM_HU(object + obj::kListsWanted) | (1u << list));
}

bool Arena::dead(uint32_t object) const {
    uint8_t* rdram = rdram_;
    return (MEM_WU(object + obj::kFlags) & obj::flag::kDead) != 0;
}

// Merges live objects of this kind and type from the handler world's spawns, listed first, with
// those in objects_, leaving out zero objects and duplicates.
std::vector<uint32_t> Arena::of(uint8_t kind, uint8_t type) const {
    uint8_t* rdram = rdram_;
    std::vector<uint32_t> out;
    for (const creatures::testing::Spawned& s : hw_.of(kind, type)) {
        if (s.object != 0 && !dead(s.object)) {
            out.push_back(s.object);
        }
    }
    for (uint32_t o : objects_) {
        if (MEM_BU(o + obj::kKind) == kind && MEM_BU(o + obj::kType) == type && !dead(o) &&
            std::find(out.begin(), out.end(), o) == out.end()) {
            out.push_back(o);
        }
    }
    return out;
}

void Arena::frame() {
    uint8_t* rdram = rdram_;
    // Objects spawned during the frame run from the next one.
    const std::vector<uint32_t> now = objects_;
    for (uint32_t o : now) {
        if (dead(o)) {
            continue;
        }
        // Objects made still skip the game's dispatch and have their handler called directly.
        const auto held = still_.find(o);
        if (held != still_.end()) {
            call(held->second);
            continue;
        }
        set_reg32(&ctx_, a0, o);
        func_8006D928(rdram, &ctx_);
    }
    // The hook runs once per frame, after every object and before the counter advances.
    if (after) {
        after();
    }
    MEM_WU(obj::kFrameCounter) = MEM_WU(obj::kFrameCounter) + 1;
}

void Arena::still(const Body& b) {
    uint8_t* rdram = rdram_;
    // Clears kActive on the object and keeps its body so that frame() can supply all four
    // registers.
    MEM_WU(b.object + obj::kFlags) = MEM_WU(b.object + obj::kFlags) & ~obj::flag::kActive;
    still_[b.object] = b;
}

void Arena::call(const Body& b) {
    uint8_t* rdram = rdram_;
    // Loads object, shape, creature and instance into a0 to a3. The handler is the address stored
    // in the object's kHandler word.
    set_reg32(&ctx_, a0, b.object);
    set_reg32(&ctx_, a1, b.shape);
    set_reg32(&ctx_, a2, b.creature);
    set_reg32(&ctx_, a3, b.instance);
    get_function(MEM_WU(b.object + obj::kHandler))(rdram, &ctx_);
    // Clears kNew after each direct call, so the handler sees the flag only on its first run.
    MEM_WU(b.object + obj::kFlags) = MEM_WU(b.object + obj::kFlags) & ~obj::flag::kNew;
}

void Arena::frames(int n) {
    for (int i = 0; i < n; i++) {
        frame();
    }
}

FightFakes::FightFakes(creatures::testing::CreatureWorld& world) {
    // Registers a function at addr that appends a0 to a3 to calls_[addr], then runs then if one is
    // given.
    auto record = [this](uint32_t addr, std::function<void(uint8_t*, MipsContext*)> then = nullptr) {
        fakes_.push_back(std::make_unique<FakeFunction>(addr, [this, addr, then](uint8_t* rdram, MipsContext* c) {
            calls_[addr].push_back({reg32(c, a0), reg32(c, a1), reg32(c, a2), reg32(c, a3)});
            if (then) {
                then(rdram, c);
            }
        }));
    };
    // These nine addresses only record their arguments.
    for (uint32_t addr : {kTimedHint, kStruckCue, kBossMeter, kHitReaction, kDefeatAll, kMessage, kPlaceView,
                          kParticleBurst, kKnockDown}) {
        record(addr);
    }
    record(kSegmentHit, [](uint8_t* rdram, MipsContext* c) {
        set_reg32(c, v0, segment_passes(rdram, reg32(c, a0), reg32(c, a1)));
    });
    // The builder allocates a3 nodes. Each new node points to the previous one, so the head is the
    // last allocated, and a3 of zero returns 0.
    record(kChainBuilder, [this, &world](uint8_t* rdram, MipsContext* c) {
        // a3 nodes of 0x40 bytes linked by their word +0.
        uint32_t chain = 0;
        for (uint32_t k = reg32(c, a3); k > 0; k--) {
            const uint32_t node = world.block(0x40);
            MEM_WU(node) = chain;
            chain = node;
        }
        chains.push_back(chain);
        set_reg32(c, v0, chain);
    });
    record(kJaggedBolt, [this](uint8_t* rdram, MipsContext* c) {
        // The fifth and later arguments come from the caller's stack at sp+0x10 onward. The record
        // holds a1, a start of a2, a3 and sp+0x10, and an end from sp+0x14 to sp+0x1C.
        const uint32_t sp = sp_of(c);
        bolts.push_back({reg32(c, a1),
                         {reg32s(c, a2), reg32s(c, a3), MEM_W(sp + 0x10)},
                         {MEM_W(sp + 0x14), MEM_W(sp + 0x18), MEM_W(sp + 0x1C)}});
    });
}

void chain_builder_contract(uint8_t* rdram, MipsContext& ctx, uint32_t object) {
    // The fourth argument, 3, is the node count that ends up in a3.
    const uint32_t head = call_with_args(rdram, &ctx, kChainBuilder, {object, 4, 10, 3});
    ASSERT_NE(head, 0u);
    std::vector<uint32_t> nodes;
    // The walk stops at four nodes so that a cycle cannot loop forever, and exactly three are
    // expected.
    for (uint32_t n = head; n != 0 && nodes.size() < 4; n = MEM_WU(n)) {
        nodes.push_back(n);
    }
    ASSERT_EQ(nodes.size(), 3u) << "three nodes, the last ending the chain";
    EXPECT_NE(nodes[0], nodes[1]);
    EXPECT_NE(nodes[1], nodes[2]);
    EXPECT_NE(nodes[0], nodes[2]);
}

void segment_hit_contract(uint8_t* rdram, MipsContext& ctx, creatures::testing::CreatureWorld& world) {
    // The beam of the lightning boss: 400 units down y at height 100.
    const uint32_t from = world.block(0x18), to = from + 12;
    const int32_t ends[2][3] = {{0, 0, 100}, {0, -400, 100}};
    for (uint32_t i = 0; i < 3; i++) {
        MEM_W(from + 4 * i) = ends[0][i];
        MEM_W(to + 4 * i) = ends[1][i];
    }
    struct Placed {
        Point at;         // whole units
        bool dead = false;
        bool in_list1 = true;
        uint8_t kind = obj::kind::kPlayer;
    };
    struct Case {
        const char* what;
        std::vector<Placed> objects; // linked into list 1 in this order
        int expect;                  // index of the object struck, -1 for none
    };
    const std::vector<Case> cases = {
        {"empty list", {}, -1},
        {"on the beam", {{{0, -200, 110}}}, 0},
        {"within twice the radius", {{{0, -200, 125}}}, 0},
        {"beside it, beyond twice the radius", {{{0, -200, 140}}}, -1},
        {"behind the start", {{{0, 20, 100}}}, -1},
        {"beyond the end", {{{0, -425, 100}}}, -1},
        {"dead", {{{0, -200, 100}, true}}, -1},
        {"not in list 1", {{{0, -200, 100}, false, false}}, -1},
        {"the nearer of two, whatever its kind",
         {{{0, -300, 100}}, {{0, -100, 100}, false, true, obj::kind::kCreature}}, 1},
        {"a struck player behind a missed one", {{{0, -100, 150}}, {{0, -250, 95}}}, 1},
    };
    // The list-1 head is saved, emptied for each case and restored after all cases.
    const uint32_t saved_head = MEM_WU(obj::list_head(1));
    for (const Case& c : cases) {
        MEM_WU(obj::list_head(1)) = 0;
        std::vector<uint32_t> made;
        for (const Placed& p : c.objects) {
            const creatures::testing::Body b =
                world.thing(p.kind, 1, p.at[0] << 10, p.at[1] << 10, p.at[2] << 10, 15);
            if (p.dead) {
                MEM_WU(b.object + obj::kFlags) = MEM_WU(b.object + obj::kFlags) | obj::flag::kDead;
            }
            made.push_back(b.object);
        }
        // Linked in reverse at the head, so that the walk meets them in the listed order.
        for (size_t k = made.size(); k-- > 0;) {
            // Objects marked not in list 1 are created but never linked, so the walk cannot meet
            // them.
            if (c.objects[k].in_list1) {
                MEM_WU(made[k] + obj::list_next(1)) = MEM_WU(obj::list_head(1));
                MEM_WU(obj::list_head(1)) = made[k];
            }
        }
        const uint32_t struck = call_with_args(rdram, &ctx, kSegmentHit, {from, to});
        EXPECT_EQ(struck, c.expect < 0 ? 0u : made[static_cast<size_t>(c.expect)]) << c.what;
        // The segment test must not write to either end point.
        for (uint32_t i = 0; i < 3; i++) {
            EXPECT_EQ(MEM_W(from + 4 * i), ends[0][i]) << c.what << ": the points are left as they were";
            EXPECT_EQ(MEM_W(to + 4 * i), ends[1][i]) << c.what << ": the points are left as they were";
        }
    }
    MEM_WU(obj::list_head(1)) = saved_head;
}

// An address with no calls returns a static empty vector, so the returned reference stays valid.
const std::vector<FightFakes::Args>& FightFakes::calls(uint32_t addr) const {
    static const std::vector<Args> none;
    const auto found = calls_.find(addr);
    return found == calls_.end() ? none : found->second;
}

} // namespace game::bosses::testing
