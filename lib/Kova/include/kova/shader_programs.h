/*
 * Each fixed shader program is described by one record holding its name and a code blob for each
 * shader format. The single list KOVA_SHADER_PROGRAMS names every program, and this header expands
 * it with a declaring macro to get one extern constant per name in ShaderPrograms. The same list
 * can be expanded with other one-argument macros, so adding a program means adding one X(...)
 * line. A back end picks its blob through code and size, and shadersBuiltFor says whether a whole
 * format is present.
 */
#pragma once

// The fixed shader programs embedded in the renderer. Each exists as SPIR-V, compiled
// from GLSL when the renderer is built; the DXIL form for the D3D12 back end cannot be
// produced here and is empty.

#include <cstdint>

#include <nerith/rhi.h>

namespace Kova {

// One program in both formats. The members are plain const pointers and sizes with no destructor,
// so a record owns none of the data it points to.
struct ShaderProgram {
    const char* name;
    const void* dxil;
    uint64_t dxilSize;
    // SPIR-V is held as 32-bit words, while the DXIL blob is untyped bytes.
    const uint32_t* spirv;
    uint64_t spirvSize;

    // The blob of the back end's format; null when there is none.
    const void* code(nerith::RenderShaderFormat format) const;
    // The size of the blob that code returns for the same format, so the two are always read as a
    // pair.
    uint64_t size(nerith::RenderShaderFormat format) const;
};

// Each X(name) entry names one program. The multisampled programs come as three variants suffixed
// 2, 4 and 8, whereas ShaderLibrary keeps a single record each for colorToDepthMS, depthToColorMS
// and textureResolve.
#define KOVA_SHADER_PROGRAMS(X)                                                                                        \
    X(FullScreenVS)                                                                                                    \
    X(BicubicScalingCS)                                                                                                \
    X(BoxFilterCS)                                                                                                     \
    X(ComposePS)                                                                                                       \
    X(EmptyCS)                                                                                                         \
    X(FbChangesClearCS)                                                                                                \
    X(FbChangesCompareCS)                                                                                              \
    X(FbChangesAllCS)                                                                                                  \
    X(FbReinterpretCS)                                                                                                 \
    X(FbWriteColorCS)                                                                                                  \
    X(FbWriteDepthCS)                                                                                                  \
    X(FbWriteDepthMSCS)                                                                                                \
    X(LowPassFilterCS)                                                                                                 \
    X(HistogramAverageCS)                                                                                              \
    X(HistogramClearCS)                                                                                                \
    X(HistogramSetCS)                                                                                                  \
    X(LuminanceHistogramCS)                                                                                            \
    X(RSPModifyCS)                                                                                                     \
    X(RSPProcessCS)                                                                                                    \
    X(RSPSmoothNormalCS)                                                                                               \
    X(RSPWorldCS)                                                                                                      \
    X(TextureCopyPS)                                                                                                   \
    X(TextureDecodeCS)                                                                                                 \
    X(VideoInterfacePS)                                                                                                \
    X(VideoInterfacePixelPS)                                                                                           \
    X(FbChangesDrawColorPS)                                                                                            \
    X(FbChangesDrawDepthPS)                                                                                            \
    X(PostProcessPS)                                                                                                   \
    X(VisualizationPS)                                                                                                 \
    X(RSPVertexTestZCS)                                                                                                \
    X(RSPVertexTestZMSCS)                                                                                              \
    X(ColorToDepthPS)                                                                                                  \
    X(DepthToColorPS)                                                                                                  \
    X(ColorToDepthMSPS2)                                                                                               \
    X(ColorToDepthMSPS4)                                                                                               \
    X(ColorToDepthMSPS8)                                                                                               \
    X(DepthToColorMSPS2)                                                                                               \
    X(DepthToColorMSPS4)                                                                                               \
    X(DepthToColorMSPS8)                                                                                               \
    X(TextureResolvePS2)                                                                                               \
    X(TextureResolvePS4)                                                                                               \
    X(TextureResolvePS8)

// True when every fixed program and the ubershaders exist in that format: a back end of
// another format would get no shaders.
bool shadersBuiltFor(nerith::RenderShaderFormat format);

namespace ShaderPrograms {
// Turns each listed name into an extern declaration, so ShaderPrograms::FullScreenVS is the record
// of that program. The macro is undefined right after this one use, which leaves the name free for
// other expansions.
#define KOVA_DECLARE_SHADER_PROGRAM(name) extern const ShaderProgram name;
KOVA_SHADER_PROGRAMS(KOVA_DECLARE_SHADER_PROGRAM)
#undef KOVA_DECLARE_SHADER_PROGRAM
} // namespace ShaderPrograms

} // namespace Kova
