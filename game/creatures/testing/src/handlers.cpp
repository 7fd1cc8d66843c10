/*
 * Builds a test world for creature handler routines by replacing the routines they call, at fixed
 * addresses, with fakes. Every spawn-style fake decodes its arguments into a kind, type, position,
 * parent and region, then funnels into make. make creates or refuses the object and logs a Spawned
 * entry. Sound, model-choice and common-update calls are only logged, and point lookups answer
 * from points_. Tests build bodies with creature or object, step them with run, and filter the
 * spawn log with of.
 */
#include <game/creatures/testing/handlers.h>

#include <algorithm>

#include <game/creatures/functions.h>
#include <game/kit.h>
#include <game/logic/framework.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>

#include <vantor/sections.h>

namespace game::creatures::testing {

using namespace mips_reg;
using test_support::FakeFunction;

// The references to ctx and world are kept, not copied, so both must outlive this object. The
// fakes installed here stay owned by fakes_ for as long as the HandlerWorld exists.
HandlerWorld::HandlerWorld(uint8_t* rdram, MipsContext& ctx, CreatureWorld& world)
    : rdram_(rdram), ctx_(ctx), world_(world) {
    game::logic::register_functions();
    game::creatures::register_functions();
    // A 16-byte block is allocated, its first halfword is set to 8, and its address goes into
    // obj::kGravityRecord. With kStepMultiplier set to 1, handlers that read these two words see
    // fixed values.
    const uint32_t gravity = world_.block(16);
    MEM_H(gravity) = 8;
    MEM_WU(obj::kGravityRecord) = gravity;
    MEM_WU(fw::kStepMultiplier) = 1;

    // Each fake is heap-allocated and held in fakes_, so its address binding ends only with this
    // object.
    auto fake = [this](uint32_t addr, FakeFunction::Body body) {
        fakes_.push_back(std::make_unique<FakeFunction>(addr, std::move(body)));
    };
    // Reads three consecutive words at p and shifts each left by shift. With shift 10, a stored
    // (3, 4, 5) becomes (3072, 4096, 5120); with shift 0 it is copied unchanged.
    auto point_at = [](uint8_t* rdram, uint32_t p, int shift) {
        return Point{MEM_W(p) << shift, MEM_W(p + 4) << shift, MEM_W(p + 8) << shift};
    };
    auto shape_at = [](uint8_t* rdram, uint32_t shape) {
        return Point{MEM_W(shape), MEM_W(shape + 4), MEM_W(shape + 8)};
    };
    // Fetches stack argument k. Under the MIPS o32 convention the fifth and later arguments sit
    // from sp + 0x10, so k = 0 is the fifth argument and k = 1 the sixth.
    auto stack = [](uint8_t* rdram, MipsContext* ctx, uint32_t k) { return MEM_WU(sp_of(ctx) + 0x10 + 4 * k); };
    auto region_of = [](uint8_t* rdram, uint32_t shape) {
        return static_cast<int32_t>(MEM_H(shape + obj::shape::kRegion));
    };
    // The created object's address, or 0 when make refused, is handed back in v0 as the routine's
    // return value.
    auto answer = [](MipsContext* ctx, uint32_t object) { set_reg32(ctx, v0, object); };

    // In this fake and the next, the position comes from the point that a0 addresses, scaled by 1
    // << 10, and kind and type come from a1 and a2. This fake passes parent 0 and takes the region
    // from a3. The next one takes the parent from a3 and uses region -1.
    fake(0x8006C6A4, [=, this](uint8_t* rdram, MipsContext* ctx) {
        answer(ctx, make(0x8006C6A4, reg32(ctx, a1), reg32(ctx, a2), point_at(rdram, reg32(ctx, a0), 10), 0,
                         reg32s(ctx, a3)));
    });
    fake(0x8006C6E0, [=, this](uint8_t* rdram, MipsContext* ctx) {
        answer(ctx, make(0x8006C6E0, reg32(ctx, a1), reg32(ctx, a2), point_at(rdram, reg32(ctx, a0), 10),
                         reg32(ctx, a3), -1));
    });
    fake(0x8006C5E8, [=, this](uint8_t* rdram, MipsContext* ctx) {
        answer(ctx, make(0x8006C5E8, reg32(ctx, a1), reg32(ctx, a2), point_at(rdram, reg32(ctx, a0), 0), reg32(ctx, a3),
                         -1));
    });
    // The position is the three words at the start of the shape in a0, taken unscaled, and the
    // region is the shape's halfword at kRegion.
    fake(0x8006C508, [=, this](uint8_t* rdram, MipsContext* ctx) {
        const uint32_t shape = reg32(ctx, a0);
        answer(ctx,
               make(0x8006C508, reg32(ctx, a1), reg32(ctx, a2), shape_at(rdram, shape), 0, region_of(rdram, shape)));
    });
    fake(0x8006C550, [=, this](uint8_t* rdram, MipsContext* ctx) {
        const uint32_t shape = reg32(ctx, a0);
        Point at = shape_at(rdram, shape);
        // a1 is a height offset. It is scaled by 1 << 10 before being added to z: a1 = 2 raises z
        // by 2048.
        at[2] += reg32s(ctx, a1) << 10;
        answer(ctx, make(0x8006C550, reg32(ctx, a2), reg32(ctx, a3), at, 0, region_of(rdram, shape)));
    });
    fake(0x8006C5A0, [=, this](uint8_t* rdram, MipsContext* ctx) {
        const uint32_t shape = reg32(ctx, a0);
        Point at = shape_at(rdram, shape);
        // Unlike the fake above, a1 replaces z outright and is not scaled.
        at[2] = reg32s(ctx, a1);
        answer(ctx, make(0x8006C5A0, reg32(ctx, a2), reg32(ctx, a3), at, 0, region_of(rdram, shape)));
    });
    fake(0x8006C4CC, [=, this](uint8_t* rdram, MipsContext* ctx) {
        // The coordinates arrive directly in a0-a2. Kind is a3 masked to its low byte and type is
        // the fifth argument's low byte. The sixth argument is the region, with no parent.
        answer(ctx, make(0x8006C4CC, reg32(ctx, a3) & 0xFF, stack(rdram, ctx, 0) & 0xFF,
                         {reg32s(ctx, a0), reg32s(ctx, a1), reg32s(ctx, a2)}, 0,
                         static_cast<int32_t>(stack(rdram, ctx, 1))));
    });
    fake(0x8006C348, [=, this](uint8_t* rdram, MipsContext* ctx) {
        // Kind here is a3 unmasked, and the sixth argument becomes the parent. make links a
        // non-zero parent to the new object.
        answer(ctx, make(0x8006C348, reg32(ctx, a3), stack(rdram, ctx, 0) & 0xFF,
                         {reg32s(ctx, a0), reg32s(ctx, a1), reg32s(ctx, a2)}, stack(rdram, ctx, 1), -1));
    });
    fake(0x8006C460, [=, this](uint8_t* rdram, MipsContext* ctx) {
        answer(ctx, make(0x8006C460, reg32(ctx, a3), stack(rdram, ctx, 0) & 0xFF,
                         {reg32s(ctx, a0), reg32s(ctx, a1), reg32s(ctx, a2)}, 0, -1));
    });
    fake(0x8006C620, [=, this](uint8_t* rdram, MipsContext* ctx) {
        Point at = point_at(rdram, reg32(ctx, a0), 0);
        at[2] += reg32s(ctx, a1) << 10;
        answer(ctx, make(0x8006C620, reg32(ctx, a2), reg32(ctx, a3), at, stack(rdram, ctx, 0), -1));
    });
    fake(0x8006C49C, [=, this](uint8_t* rdram, MipsContext* ctx) {
        // Same register layout as the fake at 0x8006C4CC, but the coordinates are scaled by 1 <<
        // 10 and kind is not masked.
        answer(ctx, make(0x8006C49C, reg32(ctx, a3), stack(rdram, ctx, 0) & 0xFF,
                         {reg32s(ctx, a0) << 10, reg32s(ctx, a1) << 10, reg32s(ctx, a2) << 10}, 0,
                         static_cast<int32_t>(stack(rdram, ctx, 1))));
    });
    fake(0x8006C430, [=, this](uint8_t* rdram, MipsContext* ctx) {
        answer(ctx, make(0x8006C430, reg32(ctx, a3), stack(rdram, ctx, 0) & 0xFF,
                         {reg32s(ctx, a0) << 10, reg32s(ctx, a1) << 10, reg32s(ctx, a2) << 10}, 0, -1));
    });
    fake(0x80069488, [=, this](uint8_t* rdram, MipsContext* ctx) {
        const uint32_t object = reg32(ctx, a0);
        const uint32_t code = stack(rdram, ctx, 1);
        Point at = shape_at(rdram, reg32(ctx, a1));
        const auto found = points_.find(object);
        // The position defaults to the shape in a1. If points_ holds a point for this object under
        // the code in the sixth argument, that point, scaled by 1 << 10, wins instead. The seventh
        // argument is the parent.
        if (found != points_.end() && found->second.count(code) != 0) {
            const Point& p = found->second.at(code);
            at = {p[0] << 10, p[1] << 10, p[2] << 10};
        }
        answer(ctx, make(0x80069488, reg32(ctx, a3), stack(rdram, ctx, 0) & 0xFF, at, stack(rdram, ctx, 2),
                         region_of(rdram, reg32(ctx, a1))));
    });
    // The two sound starters log into sounds. This one has no middle argument, so it logs 0 in
    // that place.
    fake(0x8005DC84, [this](uint8_t*, MipsContext* ctx) { sounds.push_back({reg32(ctx, a0), 0, reg32(ctx, a1)}); });
    fake(0x8005DBB8, [this](uint8_t*, MipsContext* ctx) {
        sounds.push_back({reg32(ctx, a0), reg32(ctx, a1), reg32(ctx, a2)});
    });
    fake(0x8005DDC4, [this](uint8_t*, MipsContext* ctx) { stopped.push_back(reg32(ctx, a0)); });
    // Answers with the current value of may_sound, so a test can change the result between frames.
    fake(0x8005DCBC, [this](uint8_t*, MipsContext* ctx) { set_reg32(ctx, v0, may_sound); });
    fake(0x80050DDC, [this](uint8_t*, MipsContext* ctx) { model_choices.push_back(reg32(ctx, a0)); });
    fake(0x80044764, [this](uint8_t*, MipsContext* ctx) { common_updates.push_back(reg32(ctx, a0)); });
    // Every region query answers 0.
    fake(fw::kRegionAt, [](uint8_t*, MipsContext* ctx) { set_reg32(ctx, v0, 0); });
    // Copies the point stored for (object, code) into the three words at buffer and returns code.
    // If the object or code is unknown, the buffer is left untouched and 0xFFFFFFFF is returned.
    fake(0x80012360, [this](uint8_t* rdram, MipsContext* ctx) {
        const uint32_t object = reg32(ctx, a0), code = reg32(ctx, a1), buffer = reg32(ctx, a2);
        const auto found = points_.find(object);
        if (found == points_.end() || found->second.count(code) == 0) {
            set_reg32(ctx, v0, 0xFFFFFFFF);
            return;
        }
        const Point& p = found->second.at(code);
        MEM_W(buffer) = p[0];
        MEM_W(buffer + 4) = p[1];
        MEM_W(buffer + 8) = p[2];
        set_reg32(ctx, v0, code);
    });
}

uint32_t HandlerWorld::make(uint32_t routine, uint32_t kind, uint32_t type, const Point& at, uint32_t parent,
                            int32_t region) {
    uint8_t* rdram = rdram_;
    uint32_t object = 0;
    // A spawn fails if any of three checks holds: spawn_fails is set, (kind, type) is listed in
    // failing, or refuse returns true. refuse is only consulted when it is set.
    const bool fails = spawn_fails ||
                       std::find(failing.begin(), failing.end(), std::pair{kind, type}) != failing.end() ||
                       (refuse && refuse(kind, type));
    if (!fails) {
        // A maker, when set, may supply the object. A 0 from it, or no maker at all, falls back to
        // world_.thing, which truncates kind and type to a byte.
        object = maker ? maker(kind, type, at) : 0;
        if (object == 0) {
            object = world_.thing(static_cast<uint8_t>(kind), static_cast<uint8_t>(type), at[0], at[1], at[2]).object;
        }
        // A non-zero parent gets its kHasChildren flag set, and the child records the parent. A
        // failed spawn skips this, so the parent is left unchanged.
        if (parent != 0) {
            MEM_WU(object + obj::kParent) = parent;
            MEM_WU(parent + obj::kFlags) = MEM_WU(parent + obj::kFlags) | obj::flag::kHasChildren;
        }
    }
    // The spawn is logged even when it failed, with object 0. For example, with {7, 5} in failing,
    // make(r, 7, 5, ...) returns 0 and still adds an entry.
    spawns.push_back({routine, kind, type, at, parent, region, object});
    return object;
}

// Marks the creature as new and handler-driven before creation and stores the handler address. It
// also gives the creature a fresh scratch block of kSlot7Size bytes.
Body HandlerWorld::creature(uint32_t handler, const CreatureSpec& spec) {
    uint8_t* rdram = rdram_;
    CreatureSpec with = spec;
    with.flags |= obj::flag::kNew | obj::flag::kHandler;
    const Body body = world_.creature(with);
    MEM_WU(body.object + obj::kHandler) = handler;
    MEM_WU(body.object + obj::kScratch) = world_.block(kSlot7Size);
    return body;
}

// For a plain thing the flags are OR-ed in after creation, which keeps the flags thing already
// set.
Body HandlerWorld::object(uint32_t handler, uint8_t kind, uint8_t type, int32_t x, int32_t y, int32_t z) {
    uint8_t* rdram = rdram_;
    const Body body = world_.thing(kind, type, x, y, z);
    MEM_WU(body.object + obj::kFlags) = MEM_WU(body.object + obj::kFlags) | obj::flag::kNew | obj::flag::kHandler;
    MEM_WU(body.object + obj::kHandler) = handler;
    MEM_WU(body.object + obj::kScratch) = world_.block(kSlot7Size);
    return body;
}

// Each frame puts the object in a0 and calls func_8006D928 with the shared context. The word at
// 0x800A3444 is then incremented once per frame, so its value advances by frames over the call.
void HandlerWorld::run(uint32_t object, int frames) {
    uint8_t* rdram = rdram_;
    for (int i = 0; i < frames; i++) {
        set_reg32(&ctx_, a0, object);
        func_8006D928(rdram, &ctx_);
        MEM_WU(0x800A3444) = MEM_WU(0x800A3444) + 1;
    }
}

// Returns the matching spawns in the order they happened, including failed ones whose object is 0.
std::vector<Spawned> HandlerWorld::of(uint32_t kind, uint32_t type) const {
    std::vector<Spawned> out;
    for (const Spawned& s : spawns) {
        if (s.kind == kind && s.type == type) {
            out.push_back(s);
        }
    }
    return out;
}

} // namespace game::creatures::testing
