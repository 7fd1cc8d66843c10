#pragma once

// Shaders and compute and graphics pipelines of the Direct3D 12 back end.

#include "d3d12_api.h"
#include "d3d12_descriptors.h"
#include "d3d12_raytracing_api.h"

#include <nerith/rhi.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace nerith {

class D3D12Shader : public RenderShader {
public:
    D3D12Shader(const void* code, uint64_t size, const char* entryPointName, RenderShaderFormat format);
    std::vector<uint8_t> code;
    std::string entryPointName;
    RenderShaderFormat format;
    D3D12_SHADER_BYTECODE bytecode() const { return {code.data(), code.size()}; }
};

class D3D12Pipeline : public RenderPipeline {
public:
    explicit D3D12Pipeline(uint32_t kind) : kind(kind) {}
    uint32_t kind; // 1 compute, 2 graphics, 3 ray tracing
};

class D3D12ComputePipeline : public D3D12Pipeline {
public:
    D3D12ComputePipeline(ID3D12Device* device, const RenderComputePipelineDesc& desc);
    ~D3D12ComputePipeline() override;
    void setName(const std::string& name) const override;
    RenderPipelineProgram getProgram(const std::string&) const override { return {}; }
    ID3D12PipelineState* pipelineState = nullptr;
};

namespace d3d12 {
// The pipeline state description of a graphics pipeline, without its root signature and shaders.
// valid is false for a cull mode outside NONE, FRONT and BACK.
struct GraphicsPipelineState {
    D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = {};
    std::vector<D3D12_INPUT_ELEMENT_DESC> inputElements;
    bool valid = false;
};
GraphicsPipelineState translateGraphicsPipeline(const RenderGraphicsPipelineDesc& desc);
} // namespace d3d12

class D3D12GraphicsPipeline : public D3D12Pipeline {
public:
    D3D12GraphicsPipeline(ID3D12Device* device, const RenderGraphicsPipelineDesc& desc);
    ~D3D12GraphicsPipeline() override;
    void setName(const std::string& name) const override;
    RenderPipelineProgram getProgram(const std::string&) const override { return {}; }
    ID3D12PipelineState* pipelineState = nullptr;
    std::vector<RenderInputSlot> inputSlots;
    uint32_t primitiveTopology = 0;
    uint32_t stencilReference = 0;
};

#ifdef _WIN32
// A state object of the ray-tracing pipeline type. Its programs are numbered in the order their
// identifiers were read; getProgram gives the number of a name (0xFFFFFFFF for an unknown name).
class D3D12RaytracingPipeline : public D3D12Pipeline {
public:
    // The global and local root signatures are the device's defaults for every ray-tracing pipeline.
    D3D12RaytracingPipeline(dxr::ID3D12Device5* device5, dxr::ID3D12Device7* device7,
                            ID3D12RootSignature* globalRootSignature, ID3D12RootSignature* localRootSignature,
                            const RenderRaytracingPipelineDesc& desc, const RenderPipeline* previousPipeline);
    ~D3D12RaytracingPipeline() override;
    void setName(const std::string& name) const override;
    RenderPipelineProgram getProgram(const std::string& name) const override;

    dxr::ID3D12StateObject* stateObject = nullptr;
    dxr::ID3D12StateObjectProperties* stateObjectProperties = nullptr;
    std::vector<const void*> shaderIdentifiers; // by program number, owned by the properties
    std::unordered_map<std::string, RenderPipelineProgram> programs;
    const D3D12PipelineLayout* pipelineLayout = nullptr;
};
#endif

} // namespace nerith
