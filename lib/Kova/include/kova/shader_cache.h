#pragma once

// The shader cache: turns the shader descriptions of recorded draws into specialised raster
// pipelines on background threads. A draw whose pipeline is not ready yet draws with the
// ubershader pipelines, which the cache also owns; nothing ever waits for a compile.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <nerith/rhi.h>

#include "kova/raster_pipelines.h"
#include "kova/shader_compiler.h"
#include "kova/workload.h"

class SpirvSpecializer;

namespace Kova {

class ShaderLibrary;

// The two HLSL texts of a description's specialised raster shaders.
struct RasterShaderText {
    std::string vertexShader;
    std::string pixelShader;

    explicit RasterShaderText(const ShaderDescription& description);
};

// The vertex and pixel HLSL texts of the specialised raster shader of a description, as the
// shader cache compiles them.
RasterShaderText generateSpecializedShaderText(const ShaderDescription& description);

// The specialisable raster modules a description uses: flags bit 3 clear means a separate flat
// colour.
struct SpecializedRasterSlots {
    uint32_t vertex = 0;
    uint32_t pixel = 0;
};
SpecializedRasterSlots specializedRasterSlots(uint32_t flags, uint32_t sampleCount);

// Compile and pipeline thread counts for a number of hardware threads.
struct ShaderThreadCounts {
    uint32_t compile = 1;
    uint32_t pipeline = 1;
};
ShaderThreadCounts shaderThreadCounts(uint32_t hardwareThreads);

// What a compile thread keeps for its whole life: the constant list and the two output buffers.
struct SpecializationBuffers;
struct SpecializationBuffersDeleter {
    void operator()(SpecializationBuffers* buffers) const;
};
using SpecializationBuffersPointer = std::unique_ptr<SpecializationBuffers, SpecializationBuffersDeleter>;
SpecializationBuffersPointer makeSpecializationBuffers();

// A prebuilt DXIL raster library: the RasterVS or RasterPS bodies that the generated entry points
// link with.
struct DxilRasterLibrary {
    const void* data = nullptr;
    uint32_t size = 0;
};
// The program's libraries: vertex, and pixel for one sample or for several. None is built into
// this program (they are empty), so the DXIL route creates no specialised shader.
DxilRasterLibrary rasterVertexLibraryDXIL();
DxilRasterLibrary rasterPixelLibraryDXIL(bool multisampled);

struct SpecializedShaderInputs {
    nerith::RenderDevice* device = nullptr;
    const nerith::RenderPipelineLayout* pipelineLayout = nullptr;
    nerith::RenderShaderFormat shaderFormat = nerith::RenderShaderFormat::UNKNOWN;
    nerith::RenderMultisampling multisampling;
    ShaderCompiler* compiler = nullptr;
    // Ten slots; empty slots are null.
    const std::unique_ptr<SpirvSpecializer>* specializers = nullptr;
    // The DXIL libraries for the sample count of the multisampling.
    DxilRasterLibrary vertexLibrary = rasterVertexLibraryDXIL();
    DxilRasterLibrary pixelLibrary = rasterPixelLibraryDXIL(false);
};

class SpecializedShader {
public:
    // Builds the shaders and the pipeline. A description that cannot be specialised leaves the
    // pipeline null; a failed DXIL compile raises the compiler's runtime error.
    SpecializedShader(const ShaderDescription& description, const SpecializedShaderInputs& inputs,
                      SpecializationBuffers& buffers);
    // A shader around an existing pipeline.
    SpecializedShader(const ShaderDescription& description, std::unique_ptr<nerith::RenderPipeline> pipeline);

    ShaderDescription description;
    nerith::RenderDevice* device = nullptr;
    std::unique_ptr<nerith::RenderPipeline> pipeline;
};

// Replaces the compile step and the hash: for exercising the cache without a device.
struct ShaderCacheHooks {
    std::function<std::unique_ptr<SpecializedShader>(const ShaderDescription&)> build;
    uint64_t (*hash)(const ShaderDescription&) = nullptr;
};

class ShaderCache {
public:
    using Hooks = ShaderCacheHooks;

    // The shader compiler is made by the first set-up for DXIL shaders, through
    // createCompilerInstance (null: the platform's, dxc::loadCreateInstance).
    ShaderCache(uint32_t compileThreadCount, uint32_t pipelineThreadCount, Hooks hooks = {},
                dxc::CreateInstanceFunction createCompilerInstance = nullptr);
    ~ShaderCache();
    ShaderCache(const ShaderCache&) = delete;
    ShaderCache& operator=(const ShaderCache&) = delete;

    // Before the first submission or after cancelAndWaitForIdle.
    void setup(nerith::RenderDevice* device, nerith::RenderShaderFormat shaderFormat, const ShaderLibrary* library,
               const nerith::RenderMultisampling& multisampling);
    // Queues the description unless it was submitted since the last clear.
    void submit(const ShaderDescription& description);
    // The compiled shader, or null; valid until clearSpecializedShaders or destruction.
    const SpecializedShader* getPipeline(const ShaderDescription& description);
    // Drops the queue (the dropped descriptions stay submitted) and waits for idle threads.
    void cancelAndWaitForIdle();
    void clearSpecializedShaders();
    uint32_t specializedShaderCount();
    // Descriptions waiting for a compile thread.
    size_t queuedCount();
    UbershaderPipelines* getUbershaderPipelines() const { return ubershaderPipelines.get(); }

    static constexpr uint32_t SpecializerSlots = 10;

private:
    struct DescriptionHash {
        uint64_t (*function)(const ShaderDescription&);
        size_t operator()(const ShaderDescription& description) const { return size_t(function(description)); }
    };
    struct DescriptionEqual {
        bool operator()(const ShaderDescription& a, const ShaderDescription& b) const;
    };
    struct CompilerThread {
        std::thread thread;
        std::atomic<bool> running{false};
    };

    void compileLoop(CompilerThread* compilerThread);
    // Clears each thread's running flag, wakes the waiters and joins it.
    void stopThreads();
    std::unique_ptr<SpecializedShader> build(const ShaderDescription& description, SpecializationBuffers& buffers);

    nerith::RenderDevice* device = nullptr;
    std::unique_ptr<UbershaderPipelines> ubershaderPipelines;
    std::unique_ptr<SpirvSpecializer> specializers[SpecializerSlots];
    Hooks hooks;
    std::mutex submitLock;
    std::deque<ShaderDescription> queue;
    std::mutex queueLock;
    int32_t activeThreads = 0;
    std::condition_variable queueCondition;
    std::unordered_map<ShaderDescription, bool, DescriptionHash, DescriptionEqual> submitted;
    std::unordered_map<ShaderDescription, std::unique_ptr<SpecializedShader>, DescriptionHash, DescriptionEqual>
        shaders;
    std::mutex shadersLock;
    std::vector<std::unique_ptr<CompilerThread>> threads;
    uint32_t compileThreadCount = 0;
    uint32_t pipelineThreadCount = 0;
    nerith::RenderShaderFormat shaderFormat = nerith::RenderShaderFormat::UNKNOWN;
    dxc::CreateInstanceFunction createCompilerInstance = nullptr;
    std::unique_ptr<ShaderCompiler> compiler;
    nerith::RenderMultisampling multisampling;
};

} // namespace Kova
