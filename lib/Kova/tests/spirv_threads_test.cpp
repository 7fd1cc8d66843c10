// Several compile threads specialise one parsed module at the same time.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kova/descriptor_sets.h"
#include "kova/raster_pipelines.h"
#include "spirv_specializer.h"

namespace spirv_threads_test {

using Constants = std::vector<SpirvSpecializer::SpecConstant>;

// One parse is shared by eight threads. Each thread specialises three times with the same
// constants. Every call must succeed, and each thread's last output must match a single-threaded
// result.
TEST(SpirvSpecialize, ThreadsShareOneSpecializer) {
    const Kova::RasterShaderCode code = Kova::specializableRasterModule(8, Kova::TextureDescriptorSet::BoundedTextures);
    SpirvSpecializer s;
    ASSERT_TRUE(s.parse(static_cast<const uint32_t*>(code.code), code.size));
    const Constants constants = {{0, {0x00504030u}}, {1, {0}}, {2, {0x00121824u}}, {3, {0xFF33FFFFu}}, {4, {0}}};
    std::vector<uint8_t> expected;
    // The reference output is made before any thread starts.
    ASSERT_TRUE(s.specialize(constants.data(), uint32_t(constants.size()), expected, true));
    std::vector<std::vector<uint8_t>> outputs(8);
    std::vector<int> results(8, 0);
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 8; t++) {
        // Each thread writes only its own results[t] and outputs[t], so no locking is needed.
        // Reusing outputs[t] for three calls requires each call to replace its contents, not
        // append to them.
        threads.emplace_back([&, t] {
            for (int repeat = 0; repeat < 3; repeat++) {
                results[t] += s.specialize(constants.data(), uint32_t(constants.size()), outputs[t], true) ? 1 : 0;
            }
        });
    }
    // The threads are joined before their results and outputs are read.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (uint32_t t = 0; t < 8; t++) {
        EXPECT_EQ(results[t], 3) << t;
        EXPECT_EQ(outputs[t], expected) << t;
    }
}

} // namespace spirv_threads_test
