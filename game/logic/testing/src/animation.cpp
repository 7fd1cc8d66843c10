/*
 * Builds animation data in game memory for tests and replaces game routines with host fakes.
 * Stream collects halfwords. AnimationData copies each stream into an arena block, builds a table
 * of (number, stream) entries, wraps the table in a model record and hangs that record off the
 * object's pose record. The animation-start fake walks the same object → pose → model → table
 * chain to find the stream it starts. The collision, hit and flow groups keep their FakeFunction
 * objects in a vector and record each call in public members that tests read afterwards; some also
 * write the game fields their callers check.
 */
#include <game/logic/testing/animation.h>

#include <game/kit.h>
#include <game/logic/animation.h>
#include <game/logic/objects.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace game::logic::testing {

using namespace mips_reg;
using test_support::FakeFunction;
namespace a = obj::anim;
namespace s = obj::shape;

// ---- Streams ------------------------------------------------------------------------------

Stream& Stream::key(int16_t pose, int16_t duration) {
    // A keyframe is two halfwords, pose first and then duration. The start fake takes the first
    // halfword of a stream as the next pose, so a stream that opens with a key hands over that
    // key's pose.
    halves_.push_back(pose);
    halves_.push_back(duration);
    return *this;
}

Stream& Stream::packed(int first, int second) {
    // The top bit marks the halfword as a packed pair, which makes it negative as int16. The first
    // value keeps 7 bits in bits 8–14 and the second keeps 8 bits: packed(3, 4) gives 0x8304.
    halves_.push_back(static_cast<int16_t>(0x8000 | ((first & 0x7F) << 8) | (second & 0xFF)));
    return *this;
}

Stream& Stream::event(int16_t code, std::initializer_list<int16_t> args) {
    // No argument count is stored, so a reader must know how many halfwords follow each code.
    halves_.push_back(code);
    halves_.insert(halves_.end(), args.begin(), args.end());
    return *this;
}

Stream& Stream::half(int16_t value) {
    halves_.push_back(value);
    return *this;
}

AnimationData::AnimationData(uint8_t* rdram, uint32_t arena) : rdram_(rdram), arena_(rdram, arena) {}

uint32_t AnimationData::put(const Stream& stream) {
    uint8_t* rdram = rdram_;
    const auto& h = stream.halves();
    // Two bytes are taken per halfword, plus four spare bytes after the stream.
    const uint32_t addr = arena_.block(static_cast<uint32_t>(2 * h.size() + 4));
    for (uint32_t i = 0; i < h.size(); i++) {
        MEM_H(addr + 2 * i) = h[i];
    }
    return addr;
}

uint32_t AnimationData::table(const std::vector<TableEntry>& entries) {
    uint8_t* rdram = rdram_;
    // One more 8-byte entry is reserved than is written. find_stream stops at the first entry
    // whose number byte is 0, so that last entry is the end marker, and an animation numbered 0
    // would end the table early.
    const uint32_t addr = arena_.block(static_cast<uint32_t>(8 * (entries.size() + 1)));
    for (uint32_t i = 0; i < entries.size(); i++) {
        MEM_BU(addr + 8 * i) = entries[i].number;
        MEM_WU(addr + 8 * i + 4) = entries[i].stream;
    }
    return addr;
}

uint32_t AnimationData::model(uint32_t table) {
    uint8_t* rdram = rdram_;
    // The table pointer sits at +0x10 of a 0x20-byte record, the offset find_stream reads.
    const uint32_t record = arena_.block(0x20);
    MEM_WU(record + 0x10) = table;
    return record;
}

void AnimationData::attach(uint32_t object, uint32_t model) {
    uint8_t* rdram = rdram_;
    // The object must have been built with a pose record, because the model pointer is written
    // into it.
    MEM_WU(MEM_WU(object + obj::kPose) + obj::pose::kModel) = model;
}

// Runs put, table, model and attach in that order and returns the model record. The stream
// addresses are not returned; use the Animated helper when a test needs them.
uint32_t AnimationData::give(uint32_t object, const std::vector<std::pair<uint8_t, Stream>>& animations) {
    std::vector<TableEntry> entries;
    for (const auto& [number, stream] : animations) {
        entries.push_back({number, put(stream)});
    }
    const uint32_t m = model(table(entries));
    attach(object, m);
    return m;
}

// ---- Fakes ----------------------------------------------------------------------------------

namespace {

// The stream of animation `number` in the table of the object's model, 0 when missing.
uint32_t find_stream(uint8_t* rdram, uint32_t object, uint32_t number) {
    // Follows object → pose record → model → table at +0x10 and scans the 8-byte entries until the
    // number byte is 0. Number 0 can therefore never be found.
    const uint32_t model = MEM_WU(MEM_WU(object + obj::kPose) + obj::pose::kModel);
    for (uint32_t entry = MEM_WU(model + 0x10); MEM_BU(entry) != 0; entry += 8) {
        if (MEM_BU(entry) == number) {
            return MEM_WU(entry + 4);
        }
    }
    return 0;
}

// `restart` comes from a1 of the faked call. `depth` limits the fallback to one retry.
void start(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t restart, int depth) {
    const uint32_t record = MEM_WU(object + obj::kAnim);
    const uint32_t current = MEM_BU(record + a::kCurrent);
    uint32_t requested = MEM_BU(record + a::kRequested);
    // While animations 23, 24 or 74 run, the request stays pending. The only way out is a restart
    // call (a1 nonzero) that requests animation 2.
    if ((current == 23 || current == 24 || current == 74) && !(restart != 0 && requested == 2)) {
        return;
    }
    uint32_t stream = find_stream(rdram, object, requested);
    // A missing animation turns the request into 2, and the call is retried once as a restart so
    // that 2 also gets past the check above. If 2 is missing as well, the depth-1 call returns
    // here and only the request byte has changed.
    if (stream == 0) {
        MEM_BU(record + a::kRequested) = 2;
        if (depth == 0) {
            start(rdram, ctx, object, 1, 1);
        }
        return;
    }
    // Only a real change clears the phase and the three blend-target halfwords at +0, +2 and +4.
    // Restarting the same animation keeps them.
    if (current != requested) {
        MEM_W(record + a::kPhase) = 0;
        for (uint32_t i = 0; i < 6; i += 2) {
            MEM_H(record + a::kBlendTarget + i) = 0;
        }
    }
    MEM_WU(record + a::kCursor) = stream;
    MEM_BU(record + a::kPrevious) = static_cast<uint8_t>(current);
    MEM_BU(record + a::kCurrent) = static_cast<uint8_t>(requested);
    // Read before the event routine runs, so the pose handed to the current slot is the one from
    // before any event.
    const int16_t old_next = MEM_H(record + a::kNextPose);
    set_reg32(ctx, a0, object);
    // The routine at 0x80067A9C runs the events at the cursor. event_loop_contract shows that it
    // returns 1 when a hold stops it and 0 otherwise, and that it moves the cursor.
    call_function(rdram, ctx, 0x80067A9C);
    // The poses shift only on result 0. For example, with next pose 9 and a stream starting key(7,
    // 4), pose becomes 9 and next pose becomes 7. The new next pose is read at the stream's start,
    // not at the cursor.
    if (reg32(ctx, v0) == 0) {
        MEM_H(record + a::kPose) = old_next;
        MEM_BU(record + a::kPackedFlag) = 1;
        MEM_H(record + a::kNextPose) = MEM_H(stream);
    }
}

// The list owns the fake and the returned raw pointer is valid only while the list holds it. The
// body defaults to empty.
FakeFunction* add(std::vector<std::unique_ptr<FakeFunction>>& list, uint32_t addr, FakeFunction::Body body = {}) {
    list.push_back(std::make_unique<FakeFunction>(addr, std::move(body)));
    return list.back().get();
}

uint32_t whole_distance(uint8_t* rdram, uint32_t p, uint32_t q) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 12; i += 4) {
        // The difference is cast to int32 before the shift, so the shift is arithmetic and floors
        // each axis to whole units: 1023 gives 0 and -1 gives -1. The squares are summed as
        // uint32.
        const uint32_t d = static_cast<uint32_t>(static_cast<int32_t>(MEM_WU(p + i) - MEM_WU(q + i)) >> 10);
        sum += d * d;
    }
    const int32_t total = static_cast<int32_t>(sum);
    // A sum past 2^31 shows up as negative and returns 100000. Otherwise the square root is
    // truncated: differences (3, 4, 0) in whole units give 25 and so 5.
    return total < 0 ? 100000u : static_cast<uint32_t>(trunc_w(std::sqrt(static_cast<double>(total))));
}

} // namespace

AnimationStartFake::AnimationStartFake()
    : fake_(anim::kStart, [this](uint8_t* rdram, MipsContext* ctx) {
          const uint32_t object = reg32(ctx, a0);
          // Records the object, a1 and the requested byte as they were before start rewrites
          // anything.
          calls.push_back({object, reg32(ctx, a1), MEM_BU(MEM_WU(object + obj::kAnim) + a::kRequested)});
          start(rdram, ctx, object, reg32(ctx, a1), 0);
      }) {}

ModelPointFake::ModelPointFake()
    : fake_(anim::kModelPoint, [this](uint8_t* rdram, MipsContext* ctx) {
          const uint32_t object = reg32(ctx, a0);
          const int32_t code = reg32s(ctx, a1);
          const uint32_t out = reg32(ctx, a2);
          const uint32_t pose = MEM_WU(object + obj::kPose);
          // Without a pose record the shape position is written in whole units (floored by the
          // arithmetic shift), and the result is still -1.
          if (pose == 0) {
              const uint32_t shape = MEM_WU(object + obj::kShape);
              for (uint32_t i = 0; i < 12; i += 4) {
                  MEM_W(out + i) = MEM_W(shape + i) >> 10;
              }
              set_reg32(ctx, v0, 0xFFFFFFFF);
              return;
          }
          // An (object, code) pair never passed to set returns -1 and leaves the buffer untouched.
          const auto it = points.find({object, code});
          if (it == points.end()) {
              set_reg32(ctx, v0, 0xFFFFFFFF);
              return;
          }
          for (uint32_t i = 0; i < 3; i++) {
              MEM_W(out + 4 * i) = it->second[i];
          }
          set_reg32(ctx, v0, static_cast<uint32_t>(code));
      }) {}

void ModelPointFake::set(uint32_t object, int32_t code, std::array<int32_t, 3> point) {
    // A later set for the same pair replaces the earlier point.
    points[{object, code}] = point;
}

CollisionFakes::CollisionFakes() {
    add(fakes_, anim::kSolidResponse, [this](uint8_t* rdram, MipsContext* ctx) {
        const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1);
        solid_calls.push_back(object);
        // Clears the landed byte and the +0x40 word. solid_response_contract checks that both end
        // up 0.
        MEM_BU(shape + s::k0x5A) = 0;
        MEM_WU(shape + s::k0x40) = 0;
    });
    add(fakes_, anim::kPolygonCollide, [this](uint8_t* rdram, MipsContext* ctx) {
        const uint32_t object = reg32(ctx, a0);
        const uint32_t shape = MEM_WU(object + obj::kShape);
        polygon_calls.push_back(object);
        // Records the position at call time, so a test can see where the object was when each
        // polygon test ran.
        polygon_positions.push_back({MEM_W(shape + s::kX), MEM_W(shape + s::kY), MEM_W(shape + s::kZ)});
    });
    add(fakes_, anim::kNormalReset, [this](uint8_t* rdram, MipsContext*) {
        normal_resets++;
        MEM_WU(0x801C3CC8) = 0;
        MEM_WU(0x801C3CD0) = 0;
    });
    add(fakes_, anim::kGroundCheck, [this](uint8_t* rdram, MipsContext* ctx) {
        const uint32_t object = reg32(ctx, a0);
        ground_checks.push_back(object);
        // New objects and objects without bit 0x400 in the wanted-lists halfword are left alone.
        // ObjectSpec lists 0x401 sets that bit.
        if ((MEM_WU(object + obj::kFlags) & obj::flag::kNew) != 0 ||
            (MEM_HU(object + obj::kListsWanted) & 0x400) == 0) {
            return;
        }
        const uint32_t shape = MEM_WU(object + obj::kShape);
        const int32_t floor = MEM_W(shape + s::kFloor);
        // With floor 100000, z 95000 is lifted to 100000. The landing test runs after the lift, so
        // a lifted shape always lands.
        if (MEM_W(shape + s::kZ) < floor) MEM_W(shape + s::kZ) = floor;
        // 10240 is ten whole units at 1/1024. z 105000 is 5000 above the floor and lands, while
        // 120000 is 20000 above and does not.
        if (MEM_W(shape + s::kZ) - floor < 10240) MEM_BU(shape + s::k0x5A) = 1;
    });
    add(fakes_, anim::kGroundCode, [this](uint8_t*, MipsContext* ctx) {
        const auto it = ground_codes.find(reg32(ctx, a0));
        // A per-object entry in ground_codes overrides the shared ground_code.
        set_reg32(ctx, v0, it != ground_codes.end() ? it->second : ground_code);
    });
    add(fakes_, anim::kWallSearch, [this](uint8_t* rdram, MipsContext* ctx) {
        // a1 is not read. Each call gets the same canned wall: point at +0, distance at +0x0C,
        // flag byte at +0x10 and direction at +0x14.
        const uint32_t p = reg32(ctx, a0), out = reg32(ctx, a2);
        wall_queries.push_back({MEM_W(p), MEM_W(p + 4), MEM_W(p + 8)});
        for (uint32_t i = 0; i < 3; i++) {
            MEM_W(out + 4 * i) = wall.point[i];
            MEM_W(out + 0x14 + 4 * i) = wall.direction[i];
        }
        MEM_W(out + 0x0C) = wall.distance;
        MEM_BU(out + 0x10) = wall.lacks_flag;
    });
}

HitFakes::HitFakes() {
    add(fakes_, anim::kKnockDown, [this](uint8_t* rdram, MipsContext* ctx) {
        const uint32_t object = reg32(ctx, a1);
        // The object comes in a1. Animation 23 is only requested and not started, and never over a
        // current 23 or 74.
        knock_downs.push_back({reg32s(ctx, a0), object});
        const uint32_t record = MEM_WU(object + obj::kAnim);
        const uint32_t current = MEM_BU(record + a::kCurrent);
        if (current != 23 && current != 74) {
            MEM_BU(record + a::kRequested) = 23;
        }
    });
    add(fakes_, anim::kParticles, [this](uint8_t* rdram, MipsContext* ctx) {
        const uint32_t object = reg32(ctx, a2);
        const int32_t count = reg32s(ctx, a1);
        particles.push_back({reg32(ctx, a0), count, object});
        const uint32_t shape = MEM_WU(object + obj::kShape);
        // Count is capped at 10, and a count of 0 or less creates nothing.
        for (int32_t i = 0; i < std::min(count, 10); i++) {
            StackFrame frame(ctx, 0x20);
            // Under the o32 convention the fifth and sixth arguments go at sp+0x10 and sp+0x14:
            // type 26 and the shape's region.
            MEM_WU(frame.base() + 0x10) = 26;
            MEM_W(frame.base() + 0x14) = MEM_H(shape + s::kRegion);
            set_reg32(ctx, a0, MEM_WU(shape + s::kX));
            set_reg32(ctx, a1, MEM_WU(shape + s::kY));
            // The centre halfword is in whole units. With z 30<<10 and centre 5, the argument is
            // 30720 + 5120 = 35840.
            set_reg32(ctx, a2, static_cast<uint32_t>(MEM_W(shape + s::kZ) + MEM_H(shape + s::kCentre) * 1024));
            set_reg32(ctx, a3, obj::kind::kEffect);
            call_function(rdram, ctx, 0x8006C4CC);
            // A zero result from the routine at 0x8006C4CC ends the burst, so a single failure
            // stops all later creations.
            if (reg32(ctx, v0) == 0) {
                break;
            }
        }
    });
    add(fakes_, anim::kParticlesOf, [](uint8_t* rdram, MipsContext* ctx) {
        const uint32_t object = reg32(ctx, a0);
        // Clamped to 16 here and then to 10 inside the particles fake: 40 gives at most 10. a0
        // keeps the object, so it is what the particles fake records first.
        const int32_t count = std::min(reg32s(ctx, a1), 16);
        set_reg32(ctx, a1, static_cast<uint32_t>(count));
        set_reg32(ctx, a2, object);
        call_function(rdram, ctx, anim::kParticles);
    });
    add(fakes_, anim::kTargetDistance, [](uint8_t* rdram, MipsContext* ctx) {
        const uint32_t point = reg32(ctx, a0), ai = reg32(ctx, a1);
        // a1 is the creature record. Its target object's shape position is measured against the
        // point in a0.
        const uint32_t target_shape = MEM_WU(MEM_WU(ai + obj::creature::kTarget) + obj::kShape);
        set_reg32(ctx, v0, whole_distance(rdram, point, target_shape));
    });
    // The argument arrives in f12 and the result goes to f0, both as doubles per the o32
    // floating-point registers.
    add(fakes_, anim::kSquareRoot, [](uint8_t*, MipsContext* ctx) { ctx->f[0].d = std::sqrt(ctx->f[12].d); });
}

FlowFakes::FlowFakes() {
    add(fakes_, anim::kStartScene, [this](uint8_t* rdram, MipsContext* ctx) {
        scenes.emplace_back(reg32(ctx, a0), reg32(ctx, a1));
        MEM_WU(0x8009AD50) = reg32(ctx, a0);
        // Only the low byte of a1 is stored: 0x102 leaves 2.
        MEM_BU(0x801D2170) = static_cast<uint8_t>(reg32(ctx, a1));
    });
    add(fakes_, anim::kRestart, [this](uint8_t*, MipsContext*) { restarts++; });
    add(fakes_, anim::kLifeLost, [this](uint8_t*, MipsContext*) { lives_lost++; });
    add(fakes_, anim::kRumble, [this](uint8_t*, MipsContext* ctx) {
        rumbles.push_back({reg32(ctx, a0), reg32(ctx, a1), reg32(ctx, a2)});
    });
    add(fakes_, anim::kRumbleStub, [this](uint8_t*, MipsContext* ctx) {
        // Records 9 in place of a0.
        rumbles.push_back({9, reg32(ctx, a1), reg32(ctx, a2)});
    });
    add(fakes_, anim::kHudPanel,
        [this](uint8_t*, MipsContext* ctx) { panels.emplace_back(reg32(ctx, a0), reg32(ctx, a1)); });
    add(fakes_, anim::kViewUpdate, [this](uint8_t* rdram, MipsContext* ctx) {
        const uint32_t p = reg32(ctx, a1);
        views.push_back({reg32s(ctx, a0), MEM_W(p), MEM_W(p + 4), MEM_W(p + 8)});
    });
    add(fakes_, anim::kSlowState, [this](uint8_t*, MipsContext* ctx) { set_reg32(ctx, v0, slow_state ? 1 : 0); });
    add(fakes_, anim::kArcTangent, [](uint8_t*, MipsContext* ctx) {
        const double angle = std::atan2(static_cast<double>(reg32s(ctx, a0)), static_cast<double>(reg32s(ctx, a1)));
        // Radians are scaled so that pi is 2048 units, rounded, and masked to 12 bits, giving a
        // full turn of 4096. atan2(1, 0) gives 1024 and atan2(-1, 0) gives -1024, which wraps to
        // 3072.
        set_reg32(ctx, v0, static_cast<uint32_t>(std::lround(angle * 2048 / std::numbers::pi)) & 0xFFF);
    });
}

} // namespace game::logic::testing
