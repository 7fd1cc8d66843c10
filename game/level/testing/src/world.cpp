/*
 * Assembles a level test world around the real logic and level code. LevelWorld registers the
 * logic functions, installs the framework fakes and LevelFakes, and then registers the level
 * functions on top. It also fills game data, random seeds and an active region before any test
 * step. LevelFakes puts recording or simplified bodies over functions the level code calls,
 * appending each call's arguments to a public log that tests read. set_up writes the collected
 * placements into a resource, which the load-resource fake then returns, and runs the level
 * set-up; entry, object_of and state_of read the table that this builds.
 */
#include <game/level/testing/world.h>

#include <game/kit.h>
#include <game/level/functions.h>
#include <game/level/placement.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/logic/testing/fakes.h>
#include <game/logic/utility.h>

namespace game::level::testing {

using namespace mips_reg;
using test_support::FakeFunction;

namespace {

// Captures a0 to a3 and the word at sp + 0x10, the stack slot of a fifth argument under the MIPS
// o32 convention.
Call call_of(uint8_t* rdram, MipsContext* ctx) {
    return {reg32(ctx, a0), reg32(ctx, a1), reg32(ctx, a2), reg32(ctx, a3), MEM_WU(sp_of(ctx) + 0x10)};
}

} // namespace

void fire_links_like_the_game(uint8_t* rdram, MipsContext* ctx, uint32_t object) {
    const uint32_t q = MEM_WU(object + obj::kPlacement);
    // An object without a placement record fires nothing.
    if (q == 0) {
        return;
    }
    // Kind 2 objects skip the count. For other kinds a negative count means used up, and 0 fires
    // without limit. A positive count is lowered, with 1 becoming -1 so that firing is the last
    // one; a count of 2 fires twice.
    if (MEM_BU(object + obj::kKind) != 2) {
        const int16_t count = MEM_H(q + place::params::kRespawn);
        if (count < 0) {
            return;
        }
        if (count > 0) {
            MEM_H(q + place::params::kRespawn) = count == 1 ? int16_t(-1) : static_cast<int16_t>(count - 1);
        }
    }
    const uint32_t s = MEM_WU(object + obj::kShape);
    // The pending position comes from the shape, or from the home point when the object has no
    // shape.
    const uint32_t at = s != 0 ? s : MEM_WU(object + obj::kHome);
    MEM_WU(place::kPendingX) = MEM_WU(at);
    MEM_WU(place::kPendingY) = MEM_WU(at + 4);
    MEM_WU(place::kPendingZ) = MEM_WU(at + 8);
    // Option kArrange drops link 3 only; links 0 to 2 still fire.
    const bool skip3 = (MEM_HU(q + place::params::kOptions) & place::option::kArrange) != 0;
    for (uint32_t k = 0; k < 4; k++) {
        const int16_t link = MEM_H(q + place::params::kLink0 + 2 * k);
        if (link == -1 || (k == 3 && skip3)) {
            continue;
        }
        // Each link that is not -1 activates with a0 the link, a1 the sign-extended kParamD, a2
        // the low byte of kParamC (0x1102 gives 2) and a3 the sign-extended kRespawnDormancy.
        set_reg32(ctx, a0, static_cast<uint32_t>(static_cast<int32_t>(link)));
        set_reg32(ctx, a1, static_cast<uint32_t>(static_cast<int32_t>(MEM_H(q + place::params::kParamD))));
        set_reg32(ctx, a2, MEM_HU(q + place::params::kParamC) & 0xFF);
        set_reg32(ctx, a3, static_cast<uint32_t>(static_cast<int32_t>(MEM_H(q + place::params::kRespawnDormancy))));
        call_function(rdram, ctx, 0x8007D914);
    }
}

LevelFakes::LevelFakes(uint8_t*) {
    // Each fake is kept in fakes_ for as long as LevelFakes exists.
    auto add = [&](uint32_t addr, FakeFunction::Body body) {
        fakes_.push_back(std::make_unique<FakeFunction>(addr, std::move(body)));
    };
    auto recorder = [&](uint32_t addr, CallLog& log) {
        // The log is captured by reference; each one passed in is a member, so it lives as long as
        // the fake.
        add(addr, [&log](uint8_t* rdram, MipsContext* c) { log.push_back(call_of(rdram, c)); });
    };
    // Returns resource, which set_up fills with the address the placement builder wrote.
    add(place::kLoadResource, [this](uint8_t* rdram, MipsContext* c) {
        loads.push_back(call_of(rdram, c));
        set_reg32(c, v0, resource);
    });
    add(place::kFireLinks, [this](uint8_t* rdram, MipsContext* c) {
        const uint32_t object = reg32(c, a0);
        fired.push_back(call_of(rdram, c));
        // Every firing is recorded, but the link activations run only while fire is set.
        if (fire) {
            fire_links_like_the_game(rdram, c, object);
        }
    });
    recorder(place::kArrangeLinked, arranged);
    // func_80015228: the first record of the id gets (word & ~clear) | set.
    add(place::kDisplayBits, [this](uint8_t* rdram, MipsContext* c) {
        display_bits.push_back(call_of(rdram, c));
        const uint32_t records = MEM_WU(0x801329BC);
        for (uint32_t k = 0; k < MEM_WU(0x801C3B94); k++) {
            const uint32_t rec = records + 16 * k;
            if (MEM_BU(rec + 12) == (reg32(c, a0) & 0xFF)) {
                MEM_WU(rec + 8) = (MEM_WU(rec + 8) & ~reg32(c, a2)) | reg32(c, a1);
                return;
            }
        }
    });
    recorder(place::kStartScene, scenes);
    recorder(place::kPauseToggle, pauses);
    recorder(place::kApplyColour, colours);
    recorder(place::kViewUpdate, views);
    recorder(place::kPositionedSound, sounds);
    recorder(place::kShowPanel, panels);
    recorder(place::kFadeIn, fades);
    recorder(place::kRequestMode, modes);
    // func_8005CE78, the kind-9 set-up: shape, scratch record (the transition helper's move)
    // and home point, active.
    add(0x8005CE78, [](uint8_t* rdram, MipsContext* c) {
        const uint32_t object = reg32(c, a0);
        // Flags are assigned rather than ORed in, so after a nonzero result kActive is the only
        // bit left in the word.
        MEM_HU(object + obj::kSlotsWanted) = (1u << 2) | (1u << 7) | (1u << 11);
        call_function(rdram, c, 0x8006E634);
        if (reg32(c, v0) != 0) {
            MEM_WU(object + obj::kFlags) = obj::flag::kActive;
        }
    });
    recorder(place::kEmitterSound, emitter_sounds);
    // func_8005FAD8: opens the message (the open byte and the message word).
    add(place::kOneOffMessage, [](uint8_t* rdram, MipsContext* c) {
        // While the message-open byte is set, a further one-off message does nothing. Otherwise a0
        // is raised by 57 before the open call.
        if (MEM_BU(place::kMessageOpen) == 0) {
            set_reg32(c, a0, reg32(c, a0) + 57);
            call_function(rdram, c, place::kOpenMessage);
        }
    });
    add(place::kOpenMessage, [this](uint8_t* rdram, MipsContext* c) {
        messages.push_back(call_of(rdram, c));
        MEM_BU(place::kMessageOpen) = 1;
        MEM_WU(0x801D3094) = reg32(c, a0);
    });
    add(0x80046954, [this](uint8_t* rdram, MipsContext* c) {
        Call call = call_of(rdram, c);
        // a1 is replaced by the player selector byte at the time of the call, so tests can tell
        // which player each set-up was for.
        call.a1 = MEM_BU(obj::kPlayerSelector);
        player_setups.push_back(call);
    });
    add(place::kWalkWholeTable, [this](uint8_t* rdram, MipsContext* c) {
        whole_walks.push_back(call_of(rdram, c));
        // Whatever the caller passed, the whole-table walk is made with (1, 0, 0, 0).
        set_reg32(c, a0, 1);
        set_reg32(c, a1, 0);
        set_reg32(c, a2, 0);
        set_reg32(c, a3, 0);
        call_function(rdram, c, 0x8007C944);
    });
    add(place::kFourPointLookup, [this](uint8_t* rdram, MipsContext* c) {
        four_points.push_back(call_of(rdram, c));
        // Writes the fixed halfwords 5 and 6 into the record at a3 and returns 0xFFFFFFFF.
        MEM_H(reg32(c, a3) + 0x2E) = 5;
        MEM_H(reg32(c, a3) + 0x30) = 6;
        set_reg32(c, v0, 0xFFFFFFFFu);
    });
    // func_800461CC: whole-unit distance to the nearer player's shape, 0 without one.
    add(place::kNearerPlayerDistance, [](uint8_t* rdram, MipsContext* c) {
        const uint32_t point = reg32(c, a0);
        set_reg32(c, a0, point);
        func_800609A8(rdram, c);
        const uint32_t player = reg32(c, v0);
        const uint32_t s = player != 0 ? MEM_WU(player + obj::kShape) : 0;
        if (s == 0) {
            set_reg32(c, v0, 0);
            return;
        }
        set_reg32(c, a0, point);
        set_reg32(c, a1, s);
        // The v0 from kDistance3D is left as the result.
        call_function(rdram, c, place::kDistance3D);
    });
    add(place::kCopyBytes, [](uint8_t* rdram, MipsContext* c) {
        const uint32_t dest = reg32(c, a0), source = reg32(c, a1);
        // Copies a2 bytes one at a time, from the lowest address up.
        for (uint32_t i = 0; i < reg32(c, a2); i++) {
            MEM_BU(dest + i) = MEM_BU(source + i);
        }
    });
}

LevelFakes::~LevelFakes() = default;

LevelWorld::LevelWorld(uint8_t* rdram_in, MipsContext& ctx_in)
    : rdram(rdram_in), ctx(ctx_in), distance(logic::testing::fake_distance_3d()), objects(rdram_in),
      placements(rdram_in) {
    logic::register_functions();
    framework = std::make_unique<logic::testing::FrameworkFakes>(rdram);
    fakes = std::make_unique<LevelFakes>(rdram);
    level::register_functions(); // over the framework's stand-ins of the placement code
    data = std::make_unique<logic::testing::GameData>(rdram);
    data->put_record_sizes();
    data->put_world(64, 1, -30000, 30000);
    MEM_WU(util::kSeedA) = 12341234;
    MEM_WU(util::kSeedB) = 13123123;
    // The seeds are fixed before 0x8006BE00 is called, so every test starts from the same values.
    call_function(rdram, &ctx, 0x8006BE00);
    MEM_B(place::kActiveRegions + 7) = 1; // the region the framework's fake answers
    MEM_WU(util::kProgress) = objects.block(0x40);
    for (const uint32_t type : {73u, 0u}) {
        data->set_effect(type, logic::testing::EffectTemplate{});
    }
}

LevelWorld::~LevelWorld() = default;

void LevelWorld::describe(uint32_t kind, uint32_t type, uint16_t slots) {
    logic::testing::Description d;
    // Default slots are bits 2 and 11, and kind 2 also gets bits 4 and 8; e.g. describe(2, 5)
    // yields 0x0914. Explicit slots are used as given.
    d.slots = slots != 0 ? slots : static_cast<uint16_t>((1u << 2) | (1u << 11));
    if (slots == 0 && kind == 2) {
        d.slots |= (1u << 4) | (1u << 8);
    }
    data->set_description(kind, type, d);
    // Any description with bit 8 also gets a kind model.
    if (d.slots & (1u << 8)) {
        data->set_kind_model(kind, 0, 0, 10, 5); // the drawn model of posed objects
    }
}

void LevelWorld::set_up(uint32_t resource_number) {
    // Placements added after this call are not written.
    fakes->resource = placements.write();
    // The level list holds the game state being played (the set-up's pickup counters look it up).
    bool listed = false;
    // Scans all 16 level-list words. When none holds the current game state, slot 15 is
    // overwritten with it.
    for (uint32_t k = 0; k < 16; k++) {
        listed = listed || MEM_W(place::kLevelList + 4 * k) == MEM_W(obj::kGameState);
    }
    if (!listed) {
        MEM_W(place::kLevelList + 4 * 15) = MEM_W(obj::kGameState);
    }
    set_reg32(&ctx, a0, resource_number);
    func_8007BE70(rdram, &ctx);
}

uint32_t LevelWorld::add_player(int which, int32_t x, int32_t y, int32_t z) {
    logic::testing::ObjectSpec spec;
    spec.kind = 1;
    // Coordinates are given in whole units and stored times 1024.
    spec.x = x * 1024;
    spec.y = y * 1024;
    spec.z = z * 1024;
    // Region 7 is the one marked active in the constructor.
    spec.region = 7;
    spec.lists = 0x0001;
    spec.anim = spec.pose = spec.player = true;
    const uint32_t object = objects.add(spec);
    // which = 0 sets player 1; any other value sets player 2.
    MEM_WU(which == 0 ? obj::kPlayer1 : obj::kPlayer2) = object;
    MEM_H(MEM_WU(object + obj::kPlayer) + obj::player::kHalf9C) = 1800;
    return object;
}

uint32_t LevelWorld::add_companion(int which, int32_t x, int32_t y, int32_t z) {
    logic::testing::ObjectSpec spec;
    spec.kind = 5;
    spec.x = x * 1024;
    spec.y = y * 1024;
    spec.z = z * 1024;
    spec.region = 7;
    const uint32_t object = objects.add(spec);
    MEM_WU(which == 0 ? obj::kCompanion1 : obj::kCompanion2) = object;
    return object;
}

void LevelWorld::move(uint32_t object, int32_t x, int32_t y, int32_t z) {
    // The object must already have a shape; positions are whole units times 1024.
    const uint32_t s = MEM_WU(object + obj::kShape);
    MEM_W(s + obj::shape::kX) = x * 1024;
    MEM_W(s + obj::shape::kY) = y * 1024;
    MEM_W(s + obj::shape::kZ) = z * 1024;
}

void LevelWorld::frame() {
    logic::testing::run_object_frame(rdram, ctx);
}

uint32_t LevelWorld::entry(int i) const {
    // The table base is read on every call, so these accessors are valid only after set_up has
    // built the table.
    return MEM_WU(place::kTable) + place::entry::kSize * static_cast<uint32_t>(i);
}
uint32_t LevelWorld::object_of(int i) const {
    return MEM_WU(entry(i) + place::entry::kObject);
}
uint16_t LevelWorld::state_of(int i) const {
    return MEM_HU(entry(i) + place::entry::kState);
}

} // namespace game::level::testing
