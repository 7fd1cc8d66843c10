/*
 * Builds animation set records and the player expression tables in game memory, and installs fakes
 * for the animation event, default start and level collision routines. An AnimationSet fills
 * 8-byte entries (number byte at +0, word at +4) in order, so put must follow the last add or
 * marker.
 */
#include <game/creatures/testing/animation.h>

#include <game/creatures/functions.h>
#include <game/kit.h>
#include <game/logic/objects.h>

namespace game::creatures::testing {

using namespace mips_reg;
using test_support::FakeFunction;

namespace {
// Each table block is allocated with room for this many 8-byte entries, the ending one included.
constexpr uint32_t kTableEntries = 32;
}

AnimationSet::AnimationSet(uint8_t* rdram, logic::testing::ObjectBuilder& objects)
    : rdram_(rdram), objects_(objects), set_(objects.block(0x20)), table_(objects.block(8 * kTableEntries)) {
    MEM_WU(set_ + kAnimationTable) = table_;
}

uint32_t AnimationSet::add(uint8_t number, uint16_t frames) {
    uint8_t* rdram = rdram_;
    const uint32_t data = objects_.block(16);
    MEM_HU(data) = frames;
    const uint32_t entry = table_ + 8 * count_++;
    MEM_BU(entry) = number;
    MEM_WU(entry + 4) = data;
    return data;
}

uint32_t AnimationSet::marker() {
    uint8_t* rdram = rdram_;
    const uint32_t other = objects_.block(0x20);
    // The new set record points at the same table, so entries added after the marker are reached
    // through either set.
    MEM_WU(other + kAnimationTable) = table_;
    const uint32_t entry = table_ + 8 * count_++;
    MEM_BU(entry) = kGroupMarker;
    MEM_WU(entry + 4) = other;
    return other;
}

uint32_t AnimationSet::put() {
    uint8_t* rdram = rdram_;
    // Only the number byte after the last entry is cleared, since a 0 number is what ends the
    // table.
    MEM_BU(table_ + 8 * count_) = 0;
    return set_;
}

void put_expressions(uint8_t* rdram, const std::vector<ExpressionRow>& rows, uint32_t end_row) {
    uint32_t entry = kExpressionRows;
    for (const ExpressionRow& row : rows) {
        MEM_WU(entry) = row.animation;
        MEM_WU(entry + 4) = row.row;
        entry += 8;
    }
    // The end row follows the given rows with a 0 animation word.
    MEM_WU(entry) = 0;
    MEM_WU(entry + 4) = end_row;
    // Choice c of row k: 100 + 3k + c in the first table, 200 + 3k + c in the second.
    for (uint32_t i = 0; i < 13 * 3; i++) {
        // All 13 rows are filled whatever rows were given: row 2, choice 1 is index 7, giving 107
        // at kExpressionB and 207 at kExpressionA.
        MEM_BU(kExpressionB + i) = static_cast<uint8_t>(100 + i);
        MEM_BU(kExpressionA + i) = static_cast<uint8_t>(200 + i);
    }
}

AnimationFakes::AnimationFakes() {
    auto fake = [this](uint32_t addr, FakeFunction::Body body) {
        fakes_.push_back(std::make_unique<FakeFunction>(addr, std::move(body)));
    };
    fake(kAnimationEvents, [this](uint8_t*, MipsContext* ctx) {
        event_calls.push_back(reg32(ctx, a0));
        set_reg32(ctx, v0, events);
    });
    // Records the object and sets the three animation bytes, then hands on to func_80067040 with
    // the same a0 and a1 = 1.
    fake(0x80066EA0, [this](uint8_t* rdram, MipsContext* ctx) {
        const uint32_t object = reg32(ctx, a0);
        default_starts.push_back(object);
        const uint32_t model = MEM_WU(object + obj::kAnim);
        MEM_BU(model + obj::anim::kPrevious) = 2;
        MEM_BU(model + obj::anim::kRequested) = 2;
        MEM_BU(model + obj::anim::kPackedFlag) = 1;
        set_reg32(ctx, a1, 1);
        func_80067040(rdram, ctx);
    });
    fake(kLevelCollision, [this](uint8_t*, MipsContext* ctx) { collisions.push_back(reg32(ctx, a0)); });
}

} // namespace game::creatures::testing
