#include <game/logic/testing/framework.h>

#include <game/kit.h>
#include <game/logic/framework.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/lib/functions.h>

#include <cmath>
#include <numbers>

namespace game::logic::testing {

using namespace mips_reg;
using test_support::FakeFunction;

GameData::GameData(uint8_t* rdram, uint32_t arena) : rdram_(rdram), arena_(rdram, arena) {}

// Every record comes from arena_; GameData itself frees nothing, so addresses it handed out stay
// in use for the fixture's life.
uint32_t GameData::block(uint32_t size) {
    return arena_.block(size);
}

void GameData::put_record_sizes() {
    uint8_t* rdram = rdram_;
    // Copies kRecordSizeTable into the framework's size words, one 32-bit entry per index.
    for (uint32_t i = 0; i < kRecordSizeTable.size(); i++) {
        MEM_WU(fw::kRecordSizes + 4 * i) = kRecordSizeTable[i];
    }
}

void GameData::set_kind_update(uint32_t kind, uint32_t function) {
    uint8_t* rdram = rdram_;
    MEM_WU(fw::kKindTable + 4 * kind) = function;
}

// Each type gets an 8-byte entry in a new array, and only its limit and mode bytes are written.
// The kind's 8-byte pool entry then points to that array, holds the type count and kind limit, and
// starts with zero live objects.
void GameData::set_pool(uint32_t kind, uint8_t kind_limit, const std::vector<PoolType>& types) {
    uint8_t* rdram = rdram_;
    const uint32_t array = block(8 * static_cast<uint32_t>(types.size()));
    for (uint32_t t = 0; t < types.size(); t++) {
        MEM_BU(array + 8 * t + fw::pool_type::kLimit) = types[t].limit;
        MEM_BU(array + 8 * t + fw::pool_type::kMode) = types[t].mode;
    }
    const uint32_t entry = fw::kPools + 8 * kind;
    MEM_WU(entry + fw::pool::kTypes) = array;
    // The type count is stored in one byte, so it is taken mod 256.
    MEM_BU(entry + fw::pool::kTypeCount) = static_cast<uint8_t>(types.size());
    MEM_BU(entry + fw::pool::kLimit) = kind_limit;
    MEM_BU(entry + fw::pool::kLive) = 0;
}

void GameData::set_drops(uint32_t type, std::array<uint8_t, 4> items) {
    uint8_t* rdram = rdram_;
    for (uint32_t i = 0; i < 4; i++) {
        MEM_BU(fw::kDrops + 4 * type + i) = items[i];
    }
}

// The kind's list of 256 description pointers is allocated on first use and cached in lists_. The
// framework's description table gets its address only then, and later calls reuse it.
uint32_t GameData::type_list(uint32_t kind) {
    uint8_t* rdram = rdram_;
    if (lists_[kind] == 0) {
        lists_[kind] = block(4 * 256);
        MEM_WU(fw::kDescriptions + 4 * kind) = lists_[kind];
    }
    return lists_[kind];
}

// Each call allocates a new 0x20-byte description and overwrites the type's pointer. An earlier
// description for the same type stays in the arena but is no longer referenced.
void GameData::set_description(uint32_t kind, uint32_t type, const Description& d) {
    uint8_t* rdram = rdram_;
    const uint32_t f = block(0x20);
    MEM_WU(f + fw::desc::kFlags) = d.flags;
    MEM_WU(f + fw::desc::kFlags2) = d.flags2;
    MEM_HU(f + fw::desc::kLists) = d.lists;
    MEM_HU(f + fw::desc::kSlots) = d.slots;
    MEM_WU(f + fw::desc::kHandler) = d.handler;
    MEM_HU(f + fw::desc::kModel) = d.model;
    MEM_H(f + fw::desc::kHealth) = d.health;
    MEM_WU(f + fw::desc::kScript) = d.script;
    MEM_H(f + fw::desc::kLimits) = d.limits;
    MEM_WU(type_list(kind) + 4 * type) = f;
}

// A kind's model array holds 16 entries of 8 bytes and is allocated while the kind's word is still
// 0, so index must stay below 16. Each entry holds the animation set word, then the radius and
// centre halfwords.
void GameData::set_kind_model(uint32_t kind, uint32_t index, uint32_t animation_set, int16_t radius, int16_t centre) {
    uint8_t* rdram = rdram_;
    if (MEM_WU(fw::kKindModels + 4 * kind) == 0) {
        MEM_WU(fw::kKindModels + 4 * kind) = block(8 * 16);
    }
    const uint32_t entry = MEM_WU(fw::kKindModels + 4 * kind) + 8 * index;
    MEM_WU(entry) = animation_set;
    MEM_H(entry + 4) = radius;
    MEM_H(entry + 6) = centre;
}

// Fills a 0x24-byte effect template field by field and stores it in the effect table under type.
// Bytes between fields, such as 1, 0x0E and 0x1E, are left as the arena gave them.
void GameData::set_effect(uint32_t type, const EffectTemplate& t) {
    uint8_t* rdram = rdram_;
    const uint32_t r = block(0x24);
    MEM_BU(r + 0) = t.colour;
    MEM_HU(r + 2) = t.half2;
    MEM_B(r + 4) = t.cooldown;
    MEM_H(r + 6) = t.life;
    MEM_H(r + 8) = t.radius;
    MEM_H(r + 0x0A) = t.centre;
    MEM_BU(r + 0x0C) = t.byte0C;
    MEM_BU(r + 0x0D) = t.byte0D;
    MEM_WU(r + 0x10) = t.flags;
    MEM_WU(r + 0x14) = t.flags2;
    MEM_HU(r + 0x18) = t.lists;
    MEM_HU(r + 0x1A) = t.slots;
    MEM_H(r + 0x1C) = t.damping;
    MEM_WU(r + 0x20) = t.handler;
    MEM_WU(fw::kEffectTemplates + 4 * type) = r;
}

// Sets gravity, the step multiplier, the level box and the sine table in one call. Box bounds are
// given in whole units and stored times 1024, so box_max = 50 becomes 51200.
void GameData::put_world(int16_t gravity, uint32_t multiplier, int32_t box_min, int32_t box_max) {
    uint8_t* rdram = rdram_;
    const uint32_t record = block(8);
    MEM_H(record + 0) = gravity;
    MEM_H(record + 2) = 1000;
    MEM_H(record + 4) = 900;
    MEM_WU(obj::kGravityRecord) = record;
    MEM_WU(fw::kStepMultiplier) = multiplier;
    // The same minimum is written to all three axes, and likewise the maximum, so the box is a
    // cube.
    for (const uint32_t w : {fw::kMinX, fw::kMinY, fw::kMinZ}) {
        MEM_W(w) = box_min * 1024;
    }
    for (const uint32_t w : {fw::kMaxX, fw::kMaxY, fw::kMaxZ}) {
        MEM_W(w) = box_max * 1024;
    }
    // The sine table has 4096 entries per full turn, scaled to 16384: entry 1024, a quarter turn,
    // holds 16384, and entry 2048 rounds to 0.
    for (uint32_t k = 0; k < 4096; k++) {
        MEM_H(obj::kSineTable + 2 * k) =
            static_cast<int16_t>(std::lround(std::sin(k * 2 * std::numbers::pi / 4096) * 16384));
    }
}

namespace {

// The fakes are held through unique_ptr, so each one keeps its address while the vector grows. The
// returned pointer stays owned by the vector.
FakeFunction* add(std::vector<std::unique_ptr<FakeFunction>>& list, uint32_t addr, FakeFunction::Body body = {}) {
    list.push_back(std::make_unique<FakeFunction>(addr, std::move(body)));
    return list.back().get();
}

} // namespace

FrameworkFakes::FrameworkFakes(uint8_t* rdram) : rdram_(rdram) {
    // The contact tests measure shapes with the library's box and distance routines.
    game::lib::register_functions();
    collisions = std::make_unique<CollisionFakes>();
    // func_8006E634: each wanted slot not yet present is allocated in ascending order
    // (func_8006E6E0) and marked; the first failure gives 0.
    add(fakes, fw::kSetUpSlots, [this](uint8_t* rdram, MipsContext* ctx) {
        // Stands in for the slot set-up routine: it walks the object's wanted slots and calls the
        // real allocator for each one that is missing.
        const uint32_t object = reg32(ctx, a0);
        // Slots 1 to 11 are tried in ascending order. A slot is skipped when its bit is not wanted
        // or is already present.
        for (uint32_t slot = 1; slot <= 11; slot++) {
            const uint32_t bit = 1u << slot;
            if ((MEM_HU(object + obj::kSlotsWanted) & bit) == 0 || (MEM_HU(object + obj::kSlotsPresent) & bit) != 0) {
                continue;
            }
            // setups_ counts attempts across all calls, so fail_setup_after = 3 lets two
            // allocations succeed and fails the third; 0 never fails.
            setups_++;
            bool ok = fail_setup_after == 0 || setups_ < fail_setup_after;
            if (ok) {
                // The allocator gets object and slot in a0 and a1, and its v0 decides success. a0
                // is reset each time because the call may change it.
                set_reg32(ctx, a0, object);
                set_reg32(ctx, a1, slot);
                func_8006E6E0(rdram, ctx);
                ok = reg32(ctx, v0) != 0;
            }
            if (!ok) {
                // On failure, 0 is returned at once; slots already marked present in this call
                // stay marked.
                set_reg32(ctx, v0, 0);
                return;
            }
            MEM_HU(object + obj::kSlotsPresent) = static_cast<uint16_t>(MEM_HU(object + obj::kSlotsPresent) | bit);
        }
        set_reg32(ctx, v0, 1);
    });
    // Logs the query's f12, f14 and the float bits in a2, and answers with whatever region the
    // test has set.
    add(fakes, fw::kRegionAt, [this](uint8_t*, MipsContext* ctx) {
        region_queries.push_back({freg(ctx, 12), freg(ctx, 14), bits_to_float(reg32(ctx, a2))});
        set_reg32(ctx, v0, static_cast<uint32_t>(region));
    });
    // Writes the low byte of a1 into a2 bytes starting at a0; a count of 0 writes nothing.
    add(fakes, fw::kMemoryFill, [](uint8_t* rdram, MipsContext* ctx) {
        const uint32_t dest = reg32(ctx, a0);
        for (uint32_t i = 0; i < reg32(ctx, a2); i++) {
            MEM_BU(dest + i) = static_cast<uint8_t>(reg32(ctx, a1));
        }
    });
    // func_8005CE78, the kind-9 set-up: shape and home point, active.
    add(fakes, fw::kKind9SetUp, [](uint8_t* rdram, MipsContext* ctx) {
        // Wants slots 2 and 11, then runs the slot set-up through call_function, so whichever
        // routine is registered at kSetUpSlots does the work.
        const uint32_t object = reg32(ctx, a0);
        MEM_HU(object + obj::kSlotsWanted) = (1u << 2) | (1u << 11);
        call_function(rdram, ctx, fw::kSetUpSlots);
        if (reg32(ctx, v0) != 0) {
            // On success the flags word is replaced by kActive alone, so any flag set before is
            // cleared.
            MEM_WU(object + obj::kFlags) = obj::flag::kActive;
        }
    });
    add(fakes, fw::kStopVoices, [this](uint8_t*, MipsContext* ctx) { voices_stopped.push_back(reg32(ctx, a0)); });
    add(fakes, fw::kPlacedCheck, [this](uint8_t*, MipsContext* ctx) { placed_checks.push_back(reg32(ctx, a0)); });
    add(fakes, fw::kTriggerUpdate, [this](uint8_t*, MipsContext* ctx) { triggers.push_back(reg32(ctx, a0)); });
    add(fakes, fw::kRemoveFromPlacement,
        [this](uint8_t*, MipsContext* ctx) { removed_from_placement.push_back(reg32(ctx, a0)); });
    // func_80060668: horizontal distance in whole units.
    add(fakes, fw::kFlatDistance, [](uint8_t* rdram, MipsContext* ctx) {
        // Same arithmetic as fake_distance_3d, but over the first two words only: differences of 6
        // and 8 units give 100, then 10, and an overflowing sum gives 100000.
        const uint32_t p = reg32(ctx, a0), q = reg32(ctx, a1);
        const uint32_t dx = static_cast<uint32_t>(static_cast<int32_t>(MEM_WU(p) - MEM_WU(q)) >> 10);
        const uint32_t dy = static_cast<uint32_t>(static_cast<int32_t>(MEM_WU(p + 4) - MEM_WU(q + 4)) >> 10);
        const int32_t sum = static_cast<int32_t>(dx * dx + dy * dy);
        set_reg32(ctx, v0, sum < 0 ? 100000u : static_cast<uint32_t>(trunc_w(std::sqrt(static_cast<double>(sum)))));
    });
    for (const uint32_t addr : {fw::kLeaveLevel, fw::kStartColourAnim, fw::kSetColours, fw::kBlendColours,
                                fw::kPoseEffect, fw::kCarry, fw::kPlaceView, fw::kStartAnimation, fw::kGiveModel,
                                // Parked objects and world update neighbours.
                                0x8007FB18u, 0x80011CC4u, 0x8007C944u}) {
        add(fakes, addr);
    }
}

FrameworkFakes::~FrameworkFakes() = default;

// Runs one frame of object passes, each fetched by address through get_function.
void run_object_frame(uint8_t* rdram, MipsContext& ctx) {
    auto run = [&](uint32_t addr) {
        // a0 to a3 (registers 4 to 7) are cleared before each pass so no argument carries over
        // from the previous one. All other registers, including v0, stay as the last pass left
        // them.
        for (int r = 4; r < 8; r++) {
            ctx.r[r] = 0;
        }
        get_function(addr)(rdram, &ctx);
    };
    run(0x8007C944); // placement walk: creates the objects that are due
    run(0x8006DCD8); // update pass, list 7
    run(0x8006DE38); // platform carry, list 8
    run(0x80011CC4); // list 10
    run(0x8006DA7C); // update pass, list 13
    run(0x8006DADC); // handler pass, list 12
    run(0x8006A31C); // pickup test
    run(0x8006A5E4); // push-apart
    run(0x8006A40C); // attack test
    run(0x80069AD4); // collision pass
    run(0x8006DD38); // pose update
    run(0x8006DA1C); // update pass, list 9
    run(0x8006DB90); // default update pass, list 14
    run(0x8006E34C); // level bounds
    run(0x8007FB18); // parked objects
    run(0x8006E2E4); // clean-up
}

} // namespace game::logic::testing
