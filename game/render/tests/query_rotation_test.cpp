// The query rotation of the level collision (game/lib) on the real rotation about an axis,
// with the real matrix product, sine, cosine and normalisation over the game's constants.
#include <game/boot/functions.h>
#include <game/kit.h>
#include <game/lib/collision_query.h>
#include <game/lib/functions.h>
#include <game/render/functions.h>

#include <test_support/game_memory.h>
#include <test_support/library_data.h>
#include <test_support/math_data.h>

#include <gtest/gtest.h>

#include <array>

namespace query_rotation_test {

namespace {

using namespace game;

class QueryRotationOnTheRealMatrices : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::boot::register_functions();
        game::lib::register_functions();
        game::render::register_functions();
        test_support::math::put_math_constants(rdram);
        // The rotation scales its degrees by the game's float pi / 180 (0x800912E0): without
        // it every angle is 0 and the rotation is the identity.
        test_support::library::put_library_data(rdram);
    }
};

TEST_F(QueryRotationOnTheRealMatrices, NinetyDegreesPerAxis) {
    struct Case {
        float a, b, c;
        std::array<float, 3> expected; // of the point (1, 2, 3)
    };
    // a turns about y, b about x, c about z, each the other way; a comes before b.
    for (const Case c : {Case{0, 0, 0, {1, 2, 3}}, Case{90, 0, 0, {-3, 2, 1}}, Case{0, 90, 0, {1, 3, -2}},
                         Case{0, 0, 90, {2, -1, 3}}, Case{90, 90, 0, {-3, 1, -2}}}) {
        const float v[3] = {1, 2, 3};
        for (uint32_t k = 0; k < 3; k++) {
            MEM_F32(query::kX + 4 * k) = v[k];
            MEM_F32(query::kVelX + 4 * k) = -v[k];
        }
        call(func_80029380, test_support::CallArgs{{0, 0, float_to_bits(c.c)}, c.a, c.b, {}, {}});
        for (uint32_t k = 0; k < 3; k++) {
            EXPECT_NEAR(MEM_F32(query::kX + 4 * k), c.expected[k], 1e-4) << c.a << " " << c.b << " " << c.c << " " << k;
            EXPECT_NEAR(MEM_F32(query::kVelX + 4 * k), -c.expected[k], 1e-4) << "velocity " << k;
        }
    }
}

} // namespace

} // namespace query_rotation_test
