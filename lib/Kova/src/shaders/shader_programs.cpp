/*
 * Defines one ShaderProgram for each entry of the KOVA_SHADER_PROGRAMS list, built from its name
 * and its generated SPIR-V word array, and picks the code and size to use for a shader format.
 * Each program leaves its other code pointer null with size 0, so code and size give null and 0
 * for DXIL. shadersBuiltFor checks that every program has code for a format, and so do the raster
 * shaders from raster_pipelines.
 */
#include "kova/shader_programs.h"

#include "kova/raster_pipelines.h"

// The generated headers, one per program: const uint32_t <name>SPIRV[].
#include "FullScreenVS.spv.h"
#include "BicubicScalingCS.spv.h"
#include "BoxFilterCS.spv.h"
#include "ComposePS.spv.h"
#include "EmptyCS.spv.h"
#include "FbChangesClearCS.spv.h"
#include "FbChangesCompareCS.spv.h"
#include "FbChangesAllCS.spv.h"
#include "FbReinterpretCS.spv.h"
#include "FbWriteColorCS.spv.h"
#include "FbWriteDepthCS.spv.h"
#include "FbWriteDepthMSCS.spv.h"
#include "LowPassFilterCS.spv.h"
#include "HistogramAverageCS.spv.h"
#include "HistogramClearCS.spv.h"
#include "HistogramSetCS.spv.h"
#include "LuminanceHistogramCS.spv.h"
#include "RSPModifyCS.spv.h"
#include "RSPProcessCS.spv.h"
#include "RSPSmoothNormalCS.spv.h"
#include "RSPWorldCS.spv.h"
#include "TextureCopyPS.spv.h"
#include "TextureDecodeCS.spv.h"
#include "VideoInterfacePS.spv.h"
#include "VideoInterfacePixelPS.spv.h"
#include "FbChangesDrawColorPS.spv.h"
#include "FbChangesDrawDepthPS.spv.h"
#include "PostProcessPS.spv.h"
#include "VisualizationPS.spv.h"
#include "RSPVertexTestZCS.spv.h"
#include "RSPVertexTestZMSCS.spv.h"
#include "ColorToDepthPS.spv.h"
#include "DepthToColorPS.spv.h"
#include "ColorToDepthMSPS2.spv.h"
#include "ColorToDepthMSPS4.spv.h"
#include "ColorToDepthMSPS8.spv.h"
#include "DepthToColorMSPS2.spv.h"
#include "DepthToColorMSPS4.spv.h"
#include "DepthToColorMSPS8.spv.h"
#include "TextureResolvePS2.spv.h"
#include "TextureResolvePS4.spv.h"
#include "TextureResolvePS8.spv.h"

namespace Kova {

const void* ShaderProgram::code(nerith::RenderShaderFormat format) const {
    switch (format) {
    // DXIL code is returned only when its size is nonzero, so a program without DXIL reports null.
    case nerith::RenderShaderFormat::DXIL: return dxilSize > 0 ? dxil : nullptr;
    case nerith::RenderShaderFormat::SPIRV: return spirv;
    default: return nullptr;
    }
}

uint64_t ShaderProgram::size(nerith::RenderShaderFormat format) const {
    switch (format) {
    case nerith::RenderShaderFormat::DXIL: return dxilSize;
    case nerith::RenderShaderFormat::SPIRV: return spirvSize;
    default: return 0;
    }
}

namespace ShaderPrograms {
// sizeof on the generated array gives its size in bytes: an array of 100 uint32_t words gives 400.
#define KOVA_DEFINE_SHADER_PROGRAM(name)                                                                               \
    const ShaderProgram name = {#name, nullptr, 0, name##SPIRV, sizeof(name##SPIRV)};
KOVA_SHADER_PROGRAMS(KOVA_DEFINE_SHADER_PROGRAM)
#undef KOVA_DEFINE_SHADER_PROGRAM
} // namespace ShaderPrograms

bool shadersBuiltFor(nerith::RenderShaderFormat format) {
#define KOVA_SHADER_PROGRAM_ADDRESS(name) &ShaderPrograms::name,
    // Expands the same program list into an array of addresses, so the check covers every program
    // the list defines.
    const ShaderProgram* const programs[] = {KOVA_SHADER_PROGRAMS(KOVA_SHADER_PROGRAM_ADDRESS)};
#undef KOVA_SHADER_PROGRAM_ADDRESS
    for (const ShaderProgram* program : programs) {
        if (program->size(format) == 0) {
            return false;
        }
    }
    // A zero size for any program fails the whole format. The raster shaders are checked only for
    // the arguments 1, 1.
    return rasterVertexShaderCode(format).size > 0 && rasterPixelShaderCode(format, 1, 1).size > 0;
}

} // namespace Kova
