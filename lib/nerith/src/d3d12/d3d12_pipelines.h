#pragma once

// Shaders and compute and graphics pipelines of the Direct3D 12 back end.

#include "d3d12_api.h"
#include "d3d12_descriptors.h"

#include <nerith/rhi.h>

#include <string>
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

} // namespace nerith
