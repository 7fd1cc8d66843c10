/*
 * Test helpers for route following. RouteFakes installs two fakes: one maps an entry number to an
 * object through entries; the other moves a path to the waypoint named by the current waypoint's
 * first link and computes the start, end, angles and direction of that leg. next_waypoint_contract
 * drives the next-waypoint address and checks the leg it wrote. restore_counters_contract runs the
 * routine at 0x800781F4 for several level and won values and checks whether the player counters
 * are copied back from entrant 0's saved block. The fake and the contract use the same path
 * offsets from the anonymous namespace and pr::path.
 */
#include <game/props/testing/race.h>

#include <game/kit.h>
#include <game/logic/objects.h>
#include <game/props/race.h>

#include <gtest/gtest.h>

#include <cmath>

namespace game::props::testing {

using namespace mips_reg;
using test_support::FakeFunction;
namespace pr = game::props::race;

namespace {

constexpr uint32_t kEntryObject = 0x8007D768, kNextWaypoint = 0x8006215C;
// Offsets into the path block. kStartPosition and pr::path::kEnd each hold three 32-bit words, and
// kEndAngles holds three halfwords.
constexpr uint32_t kStartPosition = 0x18, kEndAngles = 0x36, kLast = 0x50, kFactor = 0x64;

} // namespace

RouteFakes::RouteFakes() {
    auto fake = [this](uint32_t addr, FakeFunction::Body body) {
        fakes_.push_back(std::make_unique<FakeFunction>(addr, std::move(body)));
    };
    // Counts every call. Returns the object for the low 16 bits of a0 read as signed, or 0 when
    // that entry is unmapped.
    fake(kEntryObject, [this](uint8_t*, MipsContext* c) {
        entry_calls++;
        const auto it = entries.find(static_cast<int16_t>(reg32(c, a0)));
        set_reg32(c, v0, it == entries.end() ? 0 : it->second);
    });
    // If either the current waypoint or its placement's first link is unmapped, the call returns
    // with the path unchanged and nothing logged in chosen.
    fake(kNextWaypoint, [this](uint8_t* rdram, MipsContext* c) {
        const uint32_t path = reg32(c, a0), follower = reg32(c, a1);
        const auto current = entries.find(MEM_H(path + pr::path::kWaypoint));
        if (current == entries.end()) {
            return;
        }
        const int32_t link = MEM_H(MEM_WU(current->second + obj::kPlacement) + pr::params::kLink0);
        const auto next = entries.find(link);
        if (next == entries.end()) {
            return;
        }
        chosen.push_back(link);
        const uint32_t shape = MEM_WU(follower + obj::kShape), home = MEM_WU(next->second + obj::kHome);
        MEM_H(path + pr::path::kWaypoint) = static_cast<int16_t>(link);
        double length = 0;
        // For each axis, the follower's shape position becomes the start and the next object's
        // home becomes the end. Differences are summed squared in whole units after a shift of 10.
        for (uint32_t k = 0; k < 12; k += 4) {
            MEM_W(path + kStartPosition + k) = MEM_W(shape + k);
            MEM_W(path + pr::path::kEnd + k) = MEM_W(home + k);
            const double d = (MEM_W(home + k) >> 10) - (MEM_W(shape + k) >> 10);
            length += d * d;
        }
        for (uint32_t k = 0; k < 3; k++) {
            MEM_H(path + kEndAngles + 2 * k) = MEM_H(home + 0x0C + 2 * k);
        }
        // The length is floored and kept at least 1, so the division below is never by zero. For
        // example, home (3072, 4096, 0) from shape (0, 0, 0) gives d = 3, 4, 0, so length 5 and
        // direction 614, 819, 0.
        length = std::max(1.0, std::floor(std::sqrt(length)));
        for (uint32_t k = 0; k < 12; k += 4) {
            MEM_W(path + pr::path::kDirection + k) =
                static_cast<int32_t>((MEM_W(home + k) - MEM_W(shape + k)) / length);
        }
        MEM_W(path + kLast) = 0x20000000;
        // The factor is set to 79 only when it is still zero, so a value already there is kept.
        if (MEM_H(path + kFactor) == 0) {
            MEM_H(path + kFactor) = 79;
        }
    });
}

// Starts at waypoint from with a last word of 12345. The checks then show that the call moved to
// to and wrote to_home as the end. They also check that each direction axis matches the sign of
// the offset from the shape (or is within 1 when that offset is zero), that the direction's length
// is 1024 ± 16, and that the last word is 0x20000000.
void next_waypoint_contract(uint8_t* rdram, MipsContext& ctx, uint32_t follower, uint32_t path, int16_t from,
                            int16_t to, const std::array<int32_t, 3>& to_home) {
    MEM_H(path + pr::path::kWaypoint) = from;
    MEM_W(path + kLast) = 12345;
    set_reg32(&ctx, a0, path);
    set_reg32(&ctx, a1, follower);
    call_function(rdram, &ctx, kNextWaypoint);
    EXPECT_EQ(MEM_H(path + pr::path::kWaypoint), to);
    const uint32_t shape = MEM_WU(follower + obj::kShape);
    double length = 0;
    for (uint32_t k = 0; k < 3; k++) {
        EXPECT_EQ(MEM_W(path + pr::path::kEnd + 4 * k), to_home[k]) << "end position, axis " << k;
        const int32_t d = MEM_W(path + pr::path::kDirection + 4 * k);
        const int64_t towards = static_cast<int64_t>(to_home[k]) - MEM_W(shape + 4 * k);
        EXPECT_TRUE(towards == 0 ? std::abs(d) <= 1 : (d > 0) == (towards > 0)) << "direction, axis " << k;
        length += static_cast<double>(d) * d;
    }
    EXPECT_NEAR(std::sqrt(length), 1024.0, 16.0);
    EXPECT_EQ(MEM_W(path + kLast), 0x20000000);
}

void restore_counters_contract(uint8_t* rdram, MipsContext& ctx) {
    auto fill = [&](uint32_t base, int16_t first) {
        for (uint32_t k = 0; k < 11; k++) {
            MEM_H(base + 2 * k) = static_cast<int16_t>(first + k);
        }
    };
    auto counters_start_at = [&](int16_t first) {
        for (uint32_t k = 0; k < 11; k++) {
            if (MEM_H(pr::kPlayerCounters + 2 * k) != first + static_cast<int16_t>(k)) {
                return false;
            }
        }
        return true;
    };
    struct Case {
        int32_t level;
        uint32_t won;
        bool restored;
    };
    // In these cases the counters, filled from 500, must start at 100 (entrant 0's saved values)
    // only for levels 14 and 30 with won 0. Level 10 with won set and level 11 must keep 500.
    for (const Case c : {Case{14, 0, true}, Case{30, 0, true}, Case{10, 1, false}, Case{11, 0, false}}) {
        MEM_W(0x8009AD58) = c.level;
        MEM_WU(pr::kWon) = c.won;
        fill(pr::kPlayerCounters, 500);
        // Both blocks hold eleven distinct rising values, so a partial or shifted copy fails
        // counters_start_at.
        fill(pr::kEntrant0 + pr::entrant_field::kSaved, 100);
        set_reg32(&ctx, a0, 1);
        call_function(rdram, &ctx, 0x800781F4);
        EXPECT_TRUE(counters_start_at(c.restored ? 100 : 500)) << "level " << c.level << ", won " << c.won;
    }
}

} // namespace game::props::testing
