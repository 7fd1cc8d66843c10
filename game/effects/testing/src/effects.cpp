/*
 * Implements the fakes and the effect world declared in the header. ModelPointFake,
 * LevelNeighbourFakes and the sound and empty-routine recorders each take over a function address
 * and log their arguments. The contract functions call whatever stands at such an address, so the
 * same checks run against a fake and against the real routine. EffectWorld's constructor must run
 * first: it registers the logic and effect routines, lays the fakes over some of them and writes
 * the world words. Tests then describe types, create objects through the real creation, may swap
 * the creation for a recorder or a watcher, and drive frames and clean-up through the real passes.
 */
#include <game/effects/testing/effects.h>

#include <game/audio/manager.h>
#include <game/effects/functions.h>
#include <game/effects/records.h>
#include <game/logic/framework.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/logic/routines.h>

#include <vantor/memory.h>
#include <vantor/sections.h>

#include <gtest/gtest.h>

namespace game::effects::testing {

using namespace mips_reg;
using test_support::FakeFunction;

namespace {
constexpr uint32_t kArena = 0x80680000; // colour sources, below the framework's own tables
} // namespace

ModelPointFake::ModelPointFake()
    : fake_(fx::kModelPoint, [this](uint8_t* rdram, MipsContext* c) {
          // Arguments follow the call convention: a0 the object, a1 the point code, a2 the address
          // of a three-word buffer. Every call is logged before any answer is given.
          const uint32_t object = reg32(c, a0), code = reg32(c, a1), buffer = reg32(c, a2);
          lookups.push_back({object, code});
          // No model instance: the shape's position in 1/1024 units is shifted down to whole
          // units. With the signed word this floors, so -1025 gives -2 and 5000 gives 4. The
          // buffer is written, yet the answer is still -1.
          if (MEM_WU(object + obj::kPose) == 0) {
              const uint32_t shape = MEM_WU(object + obj::kShape);
              for (uint32_t k = 0; k < 3; k++) {
                  MEM_W(buffer + 4 * k) = MEM_W(shape + 4 * k) >> 10;
              }
              set_reg32(c, v0, 0xFFFFFFFFu);
              return;
          }
          // An object with no table, or a table without this code, answers -1 and does not touch
          // the buffer; the contract checks this by pre-filling the buffer.
          const auto table = points_.find(object);
          if (table == points_.end() || !table->second.contains(code)) {
              set_reg32(c, v0, 0xFFFFFFFFu);
              return;
          }
          // Stored points are already in whole units and go out unshifted. The answer is the code
          // itself, so a caller tells success by v0 equal to the code.
          const Point& at = table->second.at(code);
          for (uint32_t k = 0; k < 3; k++) {
              MEM_W(buffer + 4 * k) = at[k];
          }
          set_reg32(c, v0, code);
      }) {}

void ModelPointFake::set_point(uint32_t object, uint32_t code, const Point& position) {
    // Setting the same code again replaces the position. The table is consulted only for objects
    // whose model instance word is non-zero.
    points_[object][code] = position;
}

void ModelPointFake::clear(uint32_t object) {
    // Drops every point of the object. While it keeps its model instance, every look-up then
    // answers -1 and leaves the buffer untouched.
    points_.erase(object);
}

void model_point_contract(uint8_t* rdram, MipsContext& ctx, uint32_t with_points, uint32_t code, const Point& position,
                          uint32_t missing, uint32_t without_instance) {
    // A fixed scratch buffer, read back after each look-up.
    const uint32_t buffer = 0x80A7F000;
    auto look_up = [&](uint32_t object, uint32_t c) {
        set_reg32(&ctx, a0, object);
        set_reg32(&ctx, a1, c);
        set_reg32(&ctx, a2, buffer);
        // Calls whatever is registered at the look-up address, so the same checks apply to the
        // fake and to the real routine.
        get_function(fx::kModelPoint)(rdram, &ctx);
        return reg32s(&ctx, v0);
    };
    auto read = [&] { return Point{MEM_W(buffer), MEM_W(buffer + 4), MEM_W(buffer + 8)}; };
    if (with_points != 0) {
        EXPECT_EQ(look_up(with_points, code), static_cast<int32_t>(code));
        EXPECT_EQ(read(), position) << "the point in whole units";
        // Distinct values pre-fill the buffer, so any write by the missing-code look-up would show
        // in the comparison below.
        MEM_W(buffer) = 0x1234;
        MEM_W(buffer + 4) = -5;
        MEM_W(buffer + 8) = 77;
        EXPECT_EQ(look_up(with_points, missing), -1);
        EXPECT_EQ(read(), (Point{0x1234, -5, 77})) << "a missing point leaves the buffer alone";
    }
    // The shape is read first. The ASSERT stops the rest of the check if the object does have a
    // model instance, since the shape path would then not be taken.
    const uint32_t shape = MEM_WU(without_instance + obj::kShape);
    ASSERT_EQ(MEM_WU(without_instance + obj::kPose), 0u);
    EXPECT_EQ(look_up(without_instance, code), -1);
    EXPECT_EQ(read(), (Point{MEM_W(shape) >> 10, MEM_W(shape + 4) >> 10, MEM_W(shape + 8) >> 10}))
        << "the shape's position in whole units";
}

EffectWorld::EffectWorld(uint8_t* rdram, MipsContext& ctx)
    : rdram_(rdram), ctx_(ctx), builder_(rdram, 0x80400000), arena_(kArena) {
    // Order matters. First the logic routines, then the framework's fakes over them, then the
    // effect routines over those fakes, then single functions replaced one by one; a later
    // registration at an address wins.
    game::logic::register_functions();
    fakes_ = std::make_unique<game::logic::testing::FrameworkFakes>(rdram);
    data_ = std::make_unique<game::logic::testing::GameData>(rdram);
    // The framework's fakes stand at the colour routines' addresses: the real ones go over them.
    game::effects::register_functions();
    vantor::put_function(fx::kRandom2, func_8005D3B0);
    vantor::put_function(fx::kRandom2Below, func_8005D3E8);
    // Both sound fakes log the sound (or the range) and the emitter, and answer 0. A single sound
    // is logged with high 0.
    own_fakes_.push_back(std::make_unique<FakeFunction>(fx::kSoundFor, [this](uint8_t*, MipsContext* c) {
        sounds.push_back({reg32(c, a0), 0, reg32(c, a1)});
        set_reg32(c, v0, 0);
    }));
    own_fakes_.push_back(std::make_unique<FakeFunction>(fx::kSoundRange, [this](uint8_t*, MipsContext* c) {
        sounds.push_back({reg32(c, a0), reg32(c, a1), reg32(c, a2)});
        set_reg32(c, v0, 0);
    }));
    // Logs the three arguments and sets no return register.
    own_fakes_.push_back(std::make_unique<FakeFunction>(fx::kEmptyRoutine, [this](uint8_t*, MipsContext* c) {
        empty_calls.push_back({reg32(c, a0), reg32(c, a1), reg32(c, a2)});
    }));
    data_->put_record_sizes();
    data_->put_world();
    // Kind-7 objects are dispatched to the routine at this address.
    data_->set_kind_update(obj::kind::kEffect, 0x8006D380);
    // Kind-6 objects with a model instance take their model, radius and centre from here.
    data_->set_kind_model(obj::kind::kPiece, 0, 0, 10, 0);
    // The seeding calls come last, after every routine and world word is in place.
    func_8005D45C(rdram, &ctx);
    func_8006BE00(rdram, &ctx);
}

EffectWorld::~EffectWorld() {
    // The creation goes back to the real one for whoever registers the area next.
    watcher_.reset();
    creations_.reset();
}

// A linear scan. Refused calls are counted too, since every call is logged whatever its answer.
size_t CreationLog::count(uint32_t kind, uint32_t type) const {
    size_t n = 0;
    for (const auto& c : calls) {
        n += (c.kind == kind && c.type == type) ? 1 : 0;
    }
    return n;
}

CreationLog& EffectWorld::watch_creations() {
    // Built once. Later calls return the same log, so refusals and a velocity set earlier stay in
    // force.
    if (!log_) {
        log_ = std::make_unique<CreationLog>();
        watcher_ = std::make_unique<FakeFunction>(
            logic::kCreateObject,
            [this](uint8_t* rdram, MipsContext* c) {
                // The arguments as create() passes them: x, y and z in a0 to a2 and the kind in
                // a3. Then come the type, a zero word and the region in stack words +0x10, +0x14
                // and +0x18 of the caller's frame.
                const uint32_t sp = sp_of(c);
                log_->calls.push_back({reg32s(c, a0), reg32s(c, a1), reg32s(c, a2), reg32(c, a3) & 0xFF,
                                       MEM_WU(sp + 0x10) & 0xFF, MEM_WU(sp + 0x14), MEM_W(sp + 0x18)});
                // The call was pushed first, so its index is size - 1 and `refused` holds indices
                // from 0. A refused call still pushes 0 to `made`, keeping `made` in step with
                // `calls`.
                if (log_->refuse_all || log_->refused.contains(log_->calls.size() - 1)) {
                    log_->made.push_back(0);
                    set_reg32(c, v0, 0);
                    return;
                }
                // The two words are saved before the real creation and restored after it, so draws
                // made inside the creation do not shift what the calling routine draws next.
                const uint32_t seed_a = MEM_WU(0x8009E170), seed_b = MEM_WU(0x8009E174);
                func_8006C768(rdram, c);
                MEM_WU(0x8009E170) = seed_a;
                MEM_WU(0x8009E174) = seed_b;
                const uint32_t made = reg32(c, v0);
                log_->made.push_back(made);
                // Velocity is written only when an object was made, a velocity is set and the
                // object has a shape. The three words from kVelX are overwritten, not added to.
                if (made != 0 && log_->velocity && MEM_WU(made + obj::kShape) != 0) {
                    for (uint32_t k = 0; k < 3; k++) {
                        MEM_W(MEM_WU(made + obj::kShape) + obj::shape::kVelX + 4 * k) = (*log_->velocity)[k];
                    }
                }
            },
            func_8006C768);
    }
    return *log_;
}

void EffectWorld::describe_helper(uint32_t type, uint32_t routine, uint16_t slots, uint32_t flags) {
    uint8_t* rdram = rdram_;
    // Kind-9 templates take 16 bytes each: flags, a zero word, the list half-word, the slot
    // half-word and the routine. Type 3, for example, starts at 0x8009DC40.
    constexpr uint32_t kKind9Templates = 0x8009DC10;
    const uint32_t entry = kKind9Templates + 16 * type;
    MEM_WU(entry + 0x00) = flags;
    MEM_WU(entry + 0x04) = 0;
    MEM_HU(entry + 0x08) = kEffectLists;
    MEM_HU(entry + 0x0A) = slots;
    MEM_WU(entry + 0x0C) = routine;
    // The real kind-9 set-up is put back at its address, replacing whatever stood there, so the
    // game's own code reads the template.
    vantor::put_function(0x8005CE78, func_8005CE78);
}

LevelNeighbourFakes::LevelNeighbourFakes() {
    fakes_.push_back(std::make_unique<FakeFunction>(fx::kPlacementWalk, [this](uint8_t* rdram, MipsContext* c) {
        // Every walk logs its four arguments and clears the offset word. Only a non-zero first
        // argument also clears the slice counter.
        walks.push_back({reg32(c, a0), reg32(c, a1), reg32(c, a2), reg32(c, a3)});
        MEM_W(0x800A5BC8) = 0;
        if (reg32(c, a0) != 0) {
            MEM_W(0x800A5BC4) = 0;
        }
    }));
    fakes_.push_back(std::make_unique<FakeFunction>(
        fx::kRelease1, [this](uint8_t*, MipsContext* c) { released1.push_back(reg32(c, a0)); }));
    fakes_.push_back(std::make_unique<FakeFunction>(
        fx::kRelease2, [this](uint8_t*, MipsContext* c) { released2.push_back(reg32(c, a0)); }));
}

void placement_walk_contract(uint8_t* rdram, MipsContext& ctx) {
    // Both words start non-zero, so a walk that left either of them alone fails the checks.
    MEM_W(0x800A5BC8) = 77;
    MEM_W(0x800A5BC4) = 12;
    call_with_args(rdram, &ctx, fx::kPlacementWalk, {1, 0, 0, 0});
    EXPECT_EQ(MEM_W(0x800A5BC8), 0) << "the player y offset is cleared by every walk";
    EXPECT_EQ(MEM_W(0x800A5BC4), 0) << "a whole-table walk leaves the slice counter at 0";
}

void release_contract(uint8_t* rdram, MipsContext& ctx) {
    for (const uint32_t release : {fx::kRelease1, fx::kRelease2}) {
        // Both words are set again before each routine, so one routine's effect cannot hide the
        // other's. The argument matches the first word's value.
        MEM_W(fx::kReleaseWord1) = 5;
        MEM_W(fx::kReleaseWord2) = 6;
        set_reg32(&ctx, a0, 5);
        call_function(rdram, &ctx, release);
        EXPECT_EQ(MEM_W(fx::kReleaseWord1), 5);
        EXPECT_EQ(MEM_W(fx::kReleaseWord2), 6);
    }
}

void EffectWorld::describe_effect(uint32_t type, uint32_t routine, int16_t life, uint8_t colour, uint32_t flags,
                                  uint16_t slots) {
    // Fixes the lists to list 7 and list 0, so the frame pass reaches the object.
    data_->set_effect(
        type,
        game::logic::testing::EffectTemplate{
            .colour = colour, .life = life, .flags = flags, .lists = kEffectLists, .slots = slots, .handler = routine});
}

void EffectWorld::describe_piece(uint32_t type, uint32_t routine, int16_t life, uint32_t flags) {
    // Kind-6 pieces always get kEffectSlots, which include the model instance. The life goes into
    // the description's health field.
    data_->set_description(
        obj::kind::kPiece, type,
        game::logic::testing::Description{
            .flags = flags, .lists = kEffectLists, .slots = kEffectSlots, .handler = routine, .health = life});
}

uint32_t EffectWorld::create(uint32_t kind, uint32_t type, int32_t x, int32_t y, int32_t z) {
    // Reserves stack space for the three stack arguments at +0x10 to +0x18.
    StackFrame frame(&ctx_, 0x20);
    uint8_t* rdram = rdram_;
    // Whole-unit coordinates go in as their bit patterns, so negative values pass unchanged.
    set_reg32(&ctx_, a0, static_cast<uint32_t>(x));
    set_reg32(&ctx_, a1, static_cast<uint32_t>(y));
    set_reg32(&ctx_, a2, static_cast<uint32_t>(z));
    set_reg32(&ctx_, a3, kind);
    MEM_WU(frame.base() + 0x10) = type;
    MEM_WU(frame.base() + 0x14) = 0;
    MEM_WU(frame.base() + 0x18) = 3; // region
    // Calls the creation directly, not through its function-table address. A recorder or watcher
    // installed by record_creations or watch_creations therefore neither sees nor refuses these
    // calls.
    func_8006C768(rdram, &ctx_);
    return reg32(&ctx_, v0);
}

void EffectWorld::put_colour_pairs(const std::vector<Colours>& entries) {
    uint8_t* rdram = rdram_;
    // Entries are packed six bytes apart with no padding: entry 2, byte 5 lands at kColourPairs +
    // 17.
    for (uint32_t e = 0; e < entries.size(); e++) {
        for (uint32_t k = 0; k < 6; k++) {
            MEM_BU(fx::kColourPairs + 6 * e + k) = entries[e][k];
        }
    }
}

void EffectWorld::put_ring_colours(const std::array<Colours, 3>& entries) {
    uint8_t* rdram = rdram_;
    for (uint32_t e = 0; e < 3; e++) {
        for (uint32_t k = 0; k < 6; k++) {
            MEM_BU(fx::kRingColours + 6 * e + k) = entries[e][k];
        }
    }
}

uint32_t EffectWorld::put_colour_source(uint32_t index, const std::vector<Keyframe>& keyframes) {
    uint8_t* rdram = rdram_;
    const uint32_t source = arena_;
    // A bump allocation from the arena, which is never reset during the world's life. Each
    // keyframe takes 16 bytes, and one unwritten 16-byte slot follows the last, so two keyframes
    // advance the arena by 48.
    arena_ += 16 * static_cast<uint32_t>(keyframes.size() + 1);
    for (uint32_t f = 0; f < keyframes.size(); f++) {
        const uint32_t at = source + 16 * f;
        // Bytes 6 and 7 of a keyframe are left as they were; the step sits at +8 and the advance
        // at +12.
        for (uint32_t k = 0; k < 6; k++) {
            MEM_BU(at + k) = keyframes[f].colours[k];
        }
        MEM_W(at + 8) = keyframes[f].step;
        MEM_W(at + 12) = keyframes[f].advance;
    }
    // Writing an index again points it at the new source, and the old space stays allocated.
    MEM_WU(fx::kColourSources + 4 * index) = source;
    return source;
}

uint32_t EffectWorld::add_player(int32_t x, int32_t y, int32_t z) {
    uint8_t* rdram = rdram_;
    // Unlike create(), the builder takes positions in 1/1024 units. Lists 0 sets no list bit, so
    // the player is on no update list.
    const uint32_t player = builder_.add({.kind = obj::kind::kPlayer, .x = x, .y = y, .z = z, .lists = 0});
    MEM_WU(obj::kPlayer1) = player;
    return player;
}

void EffectWorld::clear_players() {
    uint8_t* rdram = rdram_;
    // Both player words are cleared, though add_player sets only player 1.
    MEM_WU(obj::kPlayer1) = 0;
    MEM_WU(obj::kPlayer2) = 0;
}

game::logic::testing::CreateObjectFake& EffectWorld::record_creations() {
    // Built once; later calls return the same recorder.
    if (!creations_) {
        creations_ = std::make_unique<game::logic::testing::CreateObjectFake>(builder_);
    }
    return *creations_;
}

void EffectWorld::run_frame() {
    func_8006DCD8(rdram_, &ctx_);
}

int EffectWorld::frames_until_removed(uint32_t object, int limit) {
    uint8_t* rdram = rdram_;
    // The flag is checked after each frame, counting from 1. Nothing is freed here, so the
    // object's words stay readable until clean_up.
    for (int frame = 1; frame <= limit; frame++) {
        run_frame();
        if ((MEM_WU(object + obj::kFlags) & obj::flag::kDead) != 0) {
            return frame;
        }
    }
    return 0;
}

void EffectWorld::clean_up() {
    func_8006E2E4(rdram_, &ctx_);
}

} // namespace game::effects::testing
