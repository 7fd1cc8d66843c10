#pragma once
// Game data and neighbour fakes for the object framework: record sizes, kind table, pools,
// drops, type descriptions, kind models, effect templates and the world words of the
// motion step; fakes of the neighbours the framework calls; and a frame of the object
// work in the per-frame world update's order.
#include <array>
#include <cstdint>

#include <game/logic/testing/animation.h>
#include <game/logic/testing/arena.h>
#include <memory>
#include <vector>

#include <vantor/mips_context.h>

#include <test_support/fake_function.h>

namespace game::logic::testing {

// Slot sizes used by the builder (index 0 = the object record).
inline constexpr std::array<uint32_t, 12> kRecordSizeTable = {0x100, 0x30, 0x70, 0x10, 0x138, 0xB8,
                                                              0x2C,  0x20, 0xA8, 0x20, 0x14,  0x10};

struct PoolType {
    uint8_t limit = 0;
    uint8_t mode = 0;
};

struct Description {
    uint32_t flags = 0x40;
    uint32_t flags2 = 0;
    uint16_t lists = 0x0001;  // list 0 holds every object
    uint16_t slots = 1u << 2; // shape
    uint32_t handler = 0;
    uint16_t model = 0;
    int16_t health = 0;
    uint32_t script = 0;
    int16_t limits = 0;
};

struct EffectTemplate {
    uint8_t colour = 0;
    uint16_t half2 = 0;
    int8_t cooldown = 0;
    int16_t life = 30;
    int16_t radius = 10;
    int16_t centre = 0;
    uint8_t byte0C = 0, byte0D = 0;
    uint32_t flags = 0x40;
    uint32_t flags2 = 0;
    uint16_t lists = 0x0001;
    uint16_t slots = (1u << 2) | (1u << 3); // shape and tint
    int16_t damping = 1024;
    uint32_t handler = 0;
};

class GameData {
public:
    // Tables that live at addresses of their own are built from `arena` upward.
    explicit GameData(uint8_t* rdram, uint32_t arena = 0x80600000);

    void put_record_sizes();
    void set_kind_update(uint32_t kind, uint32_t function);
    void set_pool(uint32_t kind, uint8_t kind_limit, const std::vector<PoolType>& types);
    void set_drops(uint32_t type, std::array<uint8_t, 4> items);
    void set_description(uint32_t kind, uint32_t type, const Description& d);
    void set_kind_model(uint32_t kind, uint32_t index, uint32_t animation_set, int16_t radius, int16_t centre);
    void set_effect(uint32_t type, const EffectTemplate& t);
    // Gravity (halfword +0, limits +2 and +4), the step multiplier, the level box (whole
    // units, the same on every axis) and the sine table.
    void put_world(int16_t gravity = 64, uint32_t multiplier = 1, int32_t box_min = -1000, int32_t box_max = 1000);

    uint32_t block(uint32_t size);

private:
    uint32_t type_list(uint32_t kind);
    uint8_t* rdram_;
    Arena arena_;
    std::array<uint32_t, 16> lists_{};
};

// The framework's neighbours, each a fake at its address that records its calls.
class FrameworkFakes {
public:
    explicit FrameworkFakes(uint8_t* rdram);
    ~FrameworkFakes();

    // func_800153E4: records (x, y, height) and answers `region`.
    std::vector<std::array<float, 3>> region_queries;
    int32_t region = 7;
    // func_8007FC04 and func_8006E584-side calls, in order, by object.
    std::vector<uint32_t> placed_checks;
    std::vector<uint32_t> triggers;
    std::vector<uint32_t> removed_from_placement;
    std::vector<uint32_t> voices_stopped;
    // func_8006E634: fails for the n-th slot set-up from now on when set (counting from 1).
    int fail_setup_after = 0;

    std::vector<std::unique_ptr<test_support::FakeFunction>> fakes;
    // The collision pass's neighbours (the pass itself, the pose update's animation advance
    // and the contact tests are the real ones).
    std::unique_ptr<CollisionFakes> collisions;

private:
    uint8_t* rdram_;
    int setups_ = 0;
};

// One frame of the object work in the world update's order (placement walk, update passes,
// carry, contact tests, collision pass, pose update, bounds, parked objects, clean-up),
// with fakes standing in for the placement code and the level collision.
void run_object_frame(uint8_t* rdram, MipsContext& ctx);

} // namespace game::logic::testing
