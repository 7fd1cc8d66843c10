/*
 * Turns submitted ShaderDescriptions into specialised pipelines on a pool of compile threads, with
 * the ubershader pipelines covering each description until its pipeline is ready. setup must run
 * first: it supplies the device, the ubershader layout, the SPIR-V specializers and, for DXIL, the
 * compiler, and build returns nothing without them. submit records each description once in
 * submitted and queues it. compileLoop takes from the queue and stores each shader with a pipeline
 * in shaders, which getPipeline reads. submitLock, queueLock and shadersLock each guard one of
 * these containers.
 */
#include "kova/shader_cache.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>

#include "kova/descriptor_sets.h"
#include "kova/timing.h"
#include "spirv_specializer.h"

namespace Kova {

// Scratch space owned by one compile thread and reused for every build. It holds five constants
// with spec ids 0–4 and one value each, plus the two output buffers that specialize fills.
struct SpecializationBuffers {
    SpirvSpecializer::SpecConstant constants[5];
    std::vector<uint8_t> vertexOutput;
    std::vector<uint8_t> pixelOutput;

    SpecializationBuffers() {
        for (uint32_t i = 0; i < 5; i++) {
            constants[i].specId = i;
            constants[i].values.assign(1, 0);
        }
    }
};

// Defined here, where SpecializationBuffers is a complete type, so the owning pointer can be
// deleted.
void SpecializationBuffersDeleter::operator()(SpecializationBuffers* buffers) const {
    delete buffers;
}

SpecializationBuffersPointer makeSpecializationBuffers() {
    return SpecializationBuffersPointer(new SpecializationBuffers);
}

namespace {

void release(dxc::Unknown* object) {
    if (object != nullptr) {
        object->Release();
    }
}

} // namespace

// Both return an empty library (size 0), and SpecializedShader's DXIL path returns without a
// shader when either size is 0.
DxilRasterLibrary rasterVertexLibraryDXIL() {
    return {};
}
DxilRasterLibrary rasterPixelLibraryDXIL(bool /*multisampled*/) {
    return {};
}

// Bit 3 of flags clear means flat: vertex slot 1 with pixel 8 (or 9 when multisampled); otherwise
// vertex 0 with pixel 2 or 3. Example: flags = 8, 4 samples gives {0, 3}.
SpecializedRasterSlots specializedRasterSlots(uint32_t flags, uint32_t sampleCount) {
    const bool flat = (flags & (1u << 3)) == 0;
    const bool multisampled = sampleCount >= 2;
    if (flat) {
        return {1, multisampled ? 9u : 8u};
    }
    return {0, multisampled ? 3u : 2u};
}

// 0 is treated as 1. Examples: 1 or 3 threads give {1, 1}; 8 gives {4, 6}.
ShaderThreadCounts shaderThreadCounts(uint32_t hardwareThreads) {
    const uint32_t n = std::max(1u, hardwareThreads);
    return {n < 2 ? 1 : n / 2, n < 4 ? 1 : n - 2};
}

// Writes HLSL entry points that bake the description into getRenderParams and call
// RasterVS/RasterPS. Those two are only declared here and are resolved when linked against the
// library.
RasterShaderText::RasterShaderText(const ShaderDescription& description) {
    const bool flat = (description.flags & (1u << 3)) == 0;
    std::string common = "uint select_uint(bool cond, uint val1, uint val2) {\n"
                         "    return select(cond, val1, val2);\n"
                         "}\n"
                         "int select_int(bool cond, int val1, int val2) {\n"
                         "    return select(cond, val1, val2);\n"
                         "}\n"
                         " typedef uint RenderFlags;\n"
                         "    struct RenderParams {\n"
                         "        uint ccL;\n"
                         "        uint ccH;\n"
                         "        uint omL;\n"
                         "        uint omH;\n"
                         "        RenderFlags flags;\n"
                         "    };\n"
                         "\n";
    common += "RenderParams getRenderParams() {" + description.toRenderParamsCode() + "; return rp; }";

    vertexShader = common;
    vertexShader +=
        "void RasterVS(const RenderParams, in float4, in float2, in float4, out float4, out float2, out float4, "
        "out float4);[shader(\"vertex\")]void VSMain(   in float4 iPosition : POSITION,   in float2 iUV : TEXCOORD,"
        "   in float4 iColor : COLOR,   out float4 oPosition : SV_POSITION,   out float2 oUV : TEXCOORD,"
        "   out float4 oSmoothColor : COLOR0";
    // When not flat, oFlatColor is a local, so the RasterVS call keeps one signature but only
    // three colours and the position leave the stage.
    vertexShader += flat ? ", out float4 oFlatColor : COLOR1) {" : ") { float4 oFlatColor;";
    vertexShader +=
        "   RasterVS(getRenderParams(), iPosition, iUV, iColor, oPosition, oUV, oSmoothColor, oFlatColor);}";

    pixelShader = std::move(common);
    pixelShader +=
        "bool RasterPS(const RenderParams, float4, float2, float4, float4, bool, out float4, out float4);"
        "[shader(\"pixel\")]void PSMain(  in float4 vertexPosition : SV_POSITION, in float2 vertexUV : TEXCOORD,"
        " in float4 vertexSmoothColor : COLOR0";
    // A flat shader reads the flat colour without interpolation; the other variant copies the
    // smooth colour into vertexFlatColor.
    if (flat) {
        pixelShader += ", nointerpolation in float4 vertexFlatColor : COLOR1";
    }
    pixelShader += ", out float4 pixelColor : SV_TARGET0, out float4 pixelAlpha : SV_TARGET1) {";
    if (!flat) {
        pixelShader += "float4 vertexFlatColor = vertexSmoothColor;";
    }
    // A pixel is discarded when RasterPS returns false; otherwise its two results go to targets 0
    // and 1.
    pixelShader +=
        "   float4 resultColor;   float4 resultAlpha;   if (!RasterPS(getRenderParams(), vertexPosition, vertexUV, "
        "vertexSmoothColor, vertexFlatColor, false, resultColor, resultAlpha)) discard;   pixelColor = resultColor;"
        "   pixelAlpha = resultAlpha;}";
}

RasterShaderText generateSpecializedShaderText(const ShaderDescription& description) {
    return RasterShaderText(description);
}

// Wraps a pipeline that was built elsewhere (the hooks.build path), with no device kept.
SpecializedShader::SpecializedShader(const ShaderDescription& description_,
                                     std::unique_ptr<nerith::RenderPipeline> pipeline_)
    : description(description_), pipeline(std::move(pipeline_)) {}

SpecializedShader::SpecializedShader(const ShaderDescription& description_, const SpecializedShaderInputs& inputs,
                                     SpecializationBuffers& buffers)
    : description(description_), device(inputs.device) {
    std::unique_ptr<nerith::RenderShader> vertexShader;
    std::unique_ptr<nerith::RenderShader> pixelShader;
    if (inputs.shaderFormat == nerith::RenderShaderFormat::SPIRV) {
        // Spec id i takes values[i]: id 0 is omL, 1 omH, 2 ccL, 3 ccH and 4 flags. This is a
        // different order from the hash.
        const uint32_t values[5] = {description.omL, description.omH, description.ccL, description.ccH,
                                    description.flags};
        for (uint32_t i = 0; i < 5; i++) {
            buffers.constants[i].values[0] = values[i];
        }
        const SpecializedRasterSlots slots =
            specializedRasterSlots(description.flags, inputs.multisampling.sampleCount);
        const SpirvSpecializer* vertexModule = inputs.specializers[slots.vertex].get();
        const SpirvSpecializer* pixelModule = inputs.specializers[slots.pixel].get();
        // A module that was not loaded or a specialisation that failed gives no shader: the
        // ubershader keeps drawing the description.
        if (vertexModule == nullptr || pixelModule == nullptr ||
            !vertexModule->specialize(buffers.constants, 5, buffers.vertexOutput, true) ||
            !pixelModule->specialize(buffers.constants, 5, buffers.pixelOutput, true)) {
            return;
        }
        vertexShader = device->createShader(buffers.vertexOutput.data(), buffers.vertexOutput.size(), "VSMain",
                                            nerith::RenderShaderFormat::SPIRV);
        pixelShader = device->createShader(buffers.pixelOutput.data(), buffers.pixelOutput.size(), "PSMain",
                                           nerith::RenderShaderFormat::SPIRV);
    } else if (inputs.shaderFormat == nerith::RenderShaderFormat::DXIL) {
        const RasterShaderText text(description);
        const DxilRasterLibrary vertexLibraryData = inputs.vertexLibrary;
        const DxilRasterLibrary pixelLibraryData = inputs.pixelLibrary;
        ShaderCompiler* compiler = inputs.compiler;
        // Without a compiler, its utils or both libraries, the description gets no shader.
        if (compiler == nullptr || compiler->utils == nullptr || vertexLibraryData.size == 0 ||
            pixelLibraryData.size == 0) {
            return;
        }
        dxc::BlobEncoding* vertexLibrary = nullptr;
        dxc::BlobEncoding* pixelLibrary = nullptr;
        dxc::Blob* vertexCompiled = nullptr;
        dxc::Blob* pixelCompiled = nullptr;
        dxc::Blob* vertexLinked = nullptr;
        dxc::Blob* pixelLinked = nullptr;
        // Releases every blob that is not null; it runs on the early return, on an exception and
        // after shader creation, so each blob is released once.
        const auto releaseAll = [&] {
            for (dxc::Unknown* blob :
                 {static_cast<dxc::Unknown*>(vertexLibrary), static_cast<dxc::Unknown*>(pixelLibrary),
                  static_cast<dxc::Unknown*>(vertexCompiled), static_cast<dxc::Unknown*>(pixelCompiled),
                  static_cast<dxc::Unknown*>(vertexLinked), static_cast<dxc::Unknown*>(pixelLinked)}) {
                release(blob);
            }
        };
        try {
            compiler->utils->CreateBlobFromPinned(vertexLibraryData.data, vertexLibraryData.size, 0, &vertexLibrary);
            compiler->utils->CreateBlobFromPinned(pixelLibraryData.data, pixelLibraryData.size, 0, &pixelLibrary);
            compiler->compile(text.vertexShader.data(), uint32_t(text.vertexShader.size()), L"VSMain", L"lib_6_3",
                              nerith::RenderShaderFormat::DXIL, &vertexCompiled);
            compiler->compile(text.pixelShader.data(), uint32_t(text.pixelShader.size()), L"PSMain", L"lib_6_3",
                              nerith::RenderShaderFormat::DXIL, &pixelCompiled);
            // Any step that produced nothing ends the build before linking.
            if (vertexLibrary == nullptr || pixelLibrary == nullptr || vertexCompiled == nullptr ||
                pixelCompiled == nullptr) {
                releaseAll();
                return;
            }
            dxc::Blob* const vertexInputs[2] = {vertexCompiled, vertexLibrary};
            const wchar_t* const vertexNames[2] = {L"RasterVSEntry", L"RasterVSLibrary"};
            // Links the generated entry with the library so the declared RasterVS/RasterPS
            // resolve; the same is done for the pixel stage.
            compiler->link(L"VSMain", L"vs_6_3", vertexInputs, vertexNames, 2, &vertexLinked);
            dxc::Blob* const pixelInputs[2] = {pixelCompiled, pixelLibrary};
            const wchar_t* const pixelNames[2] = {L"RasterPSEntry", L"RasterPSLibrary"};
            compiler->link(L"PSMain", L"ps_6_3", pixelInputs, pixelNames, 2, &pixelLinked);
        } catch (...) {
            releaseAll();
            throw;
        }
        // If either link produced nothing, neither shader is created and the check below returns.
        if (vertexLinked != nullptr && pixelLinked != nullptr) {
            vertexShader = device->createShader(vertexLinked->GetBufferPointer(), vertexLinked->GetBufferSize(),
                                                "VSMain", nerith::RenderShaderFormat::DXIL);
            pixelShader = device->createShader(pixelLinked->GetBufferPointer(), pixelLinked->GetBufferSize(), "PSMain",
                                               nerith::RenderShaderFormat::DXIL);
        }
        releaseAll();
    }
    // Either path can end without both shaders; pipeline then stays null and compileLoop drops the
    // result.
    if (vertexShader == nullptr || pixelShader == nullptr) {
        return;
    }
    RasterPipelineDesc desc;
    desc.device = device;
    desc.pipelineLayout = inputs.pipelineLayout;
    desc.vertexShader = vertexShader.get();
    desc.pixelShader = pixelShader.get();
    // The traits come from the description itself and the layout is the ubershader's, so only the
    // shaders and fixed state differ.
    desc.traits = deriveRasterPipelineTraits(description);
    desc.multisampling = inputs.multisampling;
    pipeline = createRasterPipeline(desc);
}

// Compares the same five fields that ShaderDescription::hash reads.
bool ShaderCache::DescriptionEqual::operator()(const ShaderDescription& a, const ShaderDescription& b) const {
    return a.ccL == b.ccL && a.ccH == b.ccH && a.omL == b.omL && a.omH == b.omH && a.flags == b.flags;
}

namespace {
// Default hash for both maps when hooks.hash is not set.
uint64_t descriptionHash(const ShaderDescription& description) {
    return description.hash();
}
} // namespace

ShaderCache::ShaderCache(uint32_t compileThreadCount_, uint32_t pipelineThreadCount_, Hooks hooks_,
                         dxc::CreateInstanceFunction createCompilerInstance_)
    : hooks(std::move(hooks_)), submitted(16, DescriptionHash{hooks.hash != nullptr ? hooks.hash : &descriptionHash}),
      shaders(16, DescriptionHash{hooks.hash != nullptr ? hooks.hash : &descriptionHash}),
      compileThreadCount(compileThreadCount_), pipelineThreadCount(pipelineThreadCount_),
      createCompilerInstance(createCompilerInstance_) {
    // activeThreads counts threads that are not waiting. It starts at the full count, so
    // cancelAndWaitForIdle cannot return before each thread has reached its first wait.
    activeThreads = int32_t(compileThreadCount);
    for (uint32_t i = 0; i < compileThreadCount; i++) {
        auto compilerThread = std::make_unique<CompilerThread>();
        CompilerThread* raw = compilerThread.get();
        // Set before the thread starts, so that a stop issued before it runs is not undone.
        raw->running = true;
        try {
            compilerThread->thread = std::thread(&ShaderCache::compileLoop, this, raw);
        } catch (...) {
            {
                std::lock_guard<std::mutex> lock(queueLock);
                // Removes the threads that never started (i through count − 1): a pool of 4
                // failing at i = 2 subtracts 2, so the count can still reach zero.
                activeThreads -= int32_t(compileThreadCount - i);
            }
            stopThreads();
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                    "Unable to start a shader compile thread");
        }
        threads.push_back(std::move(compilerThread));
    }
}

ShaderCache::~ShaderCache() {
    // Threads are stopped before the compiler, specializers and ubershader pipelines they use are
    // released.
    stopThreads();
    compiler.reset();
    shaders.clear();
    submitted.clear();
    queue.clear();
    for (std::unique_ptr<SpirvSpecializer>& specializer : specializers) {
        specializer.reset();
    }
    ubershaderPipelines.reset();
}

// Each thread is stopped and joined in turn. notify_all wakes every waiter, but only the thread
// whose running flag was cleared leaves its loop.
void ShaderCache::stopThreads() {
    for (std::unique_ptr<CompilerThread>& compilerThread : threads) {
        compilerThread->running = false;
        {
            // Taken so that a thread between its check and its wait cannot miss the wake-up.
            std::lock_guard<std::mutex> lock(queueLock);
        }
        queueCondition.notify_all();
        if (compilerThread->thread.joinable()) {
            compilerThread->thread.join();
        }
    }
    threads.clear();
}

// Each thread owns one SpecializationBuffers for its whole life. When woken by a stop with items
// still queued, it takes and builds one more before the loop sees running is false.
void ShaderCache::compileLoop(CompilerThread* compilerThread) {
    setCurrentThreadName("Kova Shader");
    setCurrentThreadPriority(0);
    const SpecializationBuffersPointer buffers = makeSpecializationBuffers();
    while (compilerThread->running) {
        std::unique_lock<std::mutex> lock(queueLock);
        activeThreads--;
        queueCondition.wait(lock, [&] { return !compilerThread->running || !queue.empty(); });
        activeThreads++;
        if (queue.empty()) {
            continue;
        }
        const ShaderDescription description = queue.front();
        queue.pop_front();
        lock.unlock();

        std::unique_ptr<SpecializedShader> shader;
        try {
            // An exception from a build is printed and the shader dropped. The description stays
            // in submitted, so submit will not queue it again until clearSpecializedShaders.
            shader = build(description, *buffers);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
        }
        // A description without a pipeline stays submitted and keeps drawing with the ubershader.
        if (shader != nullptr && shader->pipeline != nullptr) {
            std::lock_guard<std::mutex> shadersGuard(shadersLock);
            shaders[description] = std::move(shader);
        }
    }
}

// A hooks.build replaces the whole build. Otherwise nothing is built until setup has given a
// device and the ubershader layout.
std::unique_ptr<SpecializedShader> ShaderCache::build(const ShaderDescription& description,
                                                      SpecializationBuffers& buffers) {
    if (hooks.build) {
        return hooks.build(description);
    }
    SpecializedShaderInputs inputs;
    inputs.device = device;
    inputs.pipelineLayout = ubershaderPipelines != nullptr ? ubershaderPipelines->pipelineLayout.get() : nullptr;
    inputs.shaderFormat = shaderFormat;
    inputs.multisampling = multisampling;
    inputs.compiler = compiler.get();
    inputs.specializers = specializers;
    // The pixel library is chosen by multisampling; the vertex library keeps its default value.
    inputs.pixelLibrary = rasterPixelLibraryDXIL(multisampling.sampleCount >= 2);
    if (device == nullptr || inputs.pipelineLayout == nullptr) {
        return nullptr;
    }
    return std::make_unique<SpecializedShader>(description, inputs, buffers);
}

// The compiler is made once, for DXIL only, and kept across setups. Each call replaces the
// ubershader set and, for SPIR-V, reparses the six specializable modules.
void ShaderCache::setup(nerith::RenderDevice* device_, nerith::RenderShaderFormat shaderFormat_,
                        const ShaderLibrary* library, const nerith::RenderMultisampling& multisampling_) {
    device = device_;
    shaderFormat = shaderFormat_;
    multisampling = multisampling_;
    // Only DXIL shaders go through the compiler: a back end of SPIR-V shaders makes none.
    if (shaderFormat == nerith::RenderShaderFormat::DXIL && compiler == nullptr) {
        compiler = std::make_unique<ShaderCompiler>(createCompilerInstance != nullptr ? createCompilerInstance
                                                                                        : dxc::loadCreateInstance());
    }
    // Resetting first runs the old set's destructor, which cancels and joins its workers before
    // the new set starts any.
    ubershaderPipelines.reset();
    ubershaderPipelines =
        std::make_unique<UbershaderPipelines>(device, shaderFormat, multisampling, library, pipelineThreadCount);
    if (shaderFormat == nerith::RenderShaderFormat::SPIRV) {
        const uint32_t textureCount = TextureDescriptorSet::declaredCountFor(device->getCapabilities());
        // A module that fails to parse leaves its slot null, and descriptions that need that slot
        // get no specialised shader.
        for (uint32_t slot : {0u, 1u, 2u, 3u, 8u, 9u}) {
            const RasterShaderCode code = specializableRasterModule(slot, textureCount);
            auto specializer = std::make_unique<SpirvSpecializer>();
            if (specializer->parse(static_cast<const uint32_t*>(code.code), code.size)) {
                specializers[slot] = std::move(specializer);
            } else {
                specializers[slot].reset();
            }
        }
    }
}

// Only the first submit of a description queues it. Later ones return at once, even if the earlier
// build gave no pipeline.
void ShaderCache::submit(const ShaderDescription& description) {
    {
        std::lock_guard<std::mutex> lock(submitLock);
        bool& wasSubmitted = submitted[description];
        if (wasSubmitted) {
            return;
        }
        wasSubmitted = true;
    }
    {
        std::lock_guard<std::mutex> lock(queueLock);
        queue.push_back(description);
    }
    queueCondition.notify_all();
}

// Returns null until a pipeline is stored. The pointer is owned by shaders and is freed by
// clearSpecializedShaders or the destructor.
const SpecializedShader* ShaderCache::getPipeline(const ShaderDescription& description) {
    std::lock_guard<std::mutex> lock(shadersLock);
    const auto found = shaders.find(description);
    return found != shaders.end() ? found->second.get() : nullptr;
}

// Drops queued work, then spins until no thread is between its wakeup and its next wait. The
// threads keep running, and the descriptions that were dropped stay marked as submitted.
void ShaderCache::cancelAndWaitForIdle() {
    {
        std::lock_guard<std::mutex> lock(queueLock);
        queue.clear();
    }
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(queueLock);
            if (activeThreads <= 0) {
                return;
            }
        }
        // Lets the compile threads take the lock to finish.
        std::this_thread::yield();
    }
}

// Counts only descriptions waiting in the queue, not those being built.
size_t ShaderCache::queuedCount() {
    std::lock_guard<std::mutex> lock(queueLock);
    return queue.size();
}

// Clearing both maps lets every description be submitted and built again.
void ShaderCache::clearSpecializedShaders() {
    {
        std::lock_guard<std::mutex> lock(shadersLock);
        shaders.clear();
    }
    std::lock_guard<std::mutex> lock(submitLock);
    submitted.clear();
}

uint32_t ShaderCache::specializedShaderCount() {
    std::lock_guard<std::mutex> lock(shadersLock);
    return uint32_t(shaders.size());
}

} // namespace Kova
