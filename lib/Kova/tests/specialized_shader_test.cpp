// A specialised shader is built only from a module the specialiser could specialise.
#include "kova/shader_cache.h"

#include <nerith_null/null_device.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "spec_ids.spv.h"
#include "spirv_specializer.h"
#include "wide_spec.spv.h"

namespace specialized_shader_test {

// Each case parses one module into the vertex and pixel slots and builds a SpecializedShader from
// them. Three signs must all agree with `built`: a pipeline exists, the device logged an event
// containing "shader", and nothing reached stderr. Parsing is asserted for both modules, so the
// 64-bit SpecId case must fail later, during specialisation.
TEST(SpecializedShader, FailedSpecialisationCreatesNoShaderNorPipeline) {
    const struct {
        const char* name;
        const uint32_t* words;
        uint64_t size;
        bool built;
    } cases[] = {
        {"specialisable", spec_idsSPIRV, sizeof(spec_idsSPIRV), true},
        {"64-bit SpecId 0", wide_specSPIRV, sizeof(wide_specSPIRV), false},
    };
    for (const auto& c : cases) {
        // The device is made inside the loop, so its event log holds only this case's events.
        nerith_null::NullDevice device;
        std::unique_ptr<SpirvSpecializer> specializers[Kova::ShaderCache::SpecializerSlots];
        // Flags bit 3 set and one sample: vertex slot 0, pixel slot 2.
        for (uint32_t slot : {0u, 2u}) {
            specializers[slot] = std::make_unique<SpirvSpecializer>();
            ASSERT_TRUE(specializers[slot]->parse(c.words, c.size)) << c.name;
        }
        Kova::SpecializedShaderInputs inputs;
        inputs.device = &device;
        inputs.shaderFormat = nerith::RenderShaderFormat::SPIRV;
        inputs.specializers = specializers;
        const Kova::SpecializationBuffersPointer buffers = Kova::makeSpecializationBuffers();
        // Capture wraps only the constructor, so `message` holds just what building this shader
        // printed.
        testing::internal::CaptureStderr();
        Kova::SpecializedShader shader({1, 2, 3, 4, 8}, inputs, *buffers);
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_EQ(shader.pipeline != nullptr, c.built) << c.name;
        const auto& events = device.log->events;
        // Any event mentioning "shader" counts as a shader creation, so a refused module must
        // leave no such event.
        const bool shaderCreated =
            std::any_of(events.begin(), events.end(), [](const std::string& e) { return e.find("shader") != e.npos; });
        EXPECT_EQ(shaderCreated, c.built) << c.name;
        EXPECT_EQ(message.empty(), c.built) << c.name << ": " << message;
    }
}

} // namespace specialized_shader_test
