/*
 * Builds the Direct3D 12 pipeline objects. Shaders keep their own copy of the bytecode, and
 * compute, graphics and ray-tracing pipelines each create their API state from a desc when
 * constructed, tagging the D3D12Pipeline base with kind 1, 2 or 3. A graphics desc is first
 * translated by translateGraphicsPipeline, which can reject it before the device is touched.
 * Ray-tracing pipelines assemble a state object from subobjects whose pointers must stay valid
 * until creation, then map each program name to its shader identifier. A failed creation is
 * reported and leaves the state pointer null, which setName and the destructors check.
 */
#include "d3d12_pipelines.h"

#include <cstring>
#include <deque>

namespace nerith {

// Copies size bytes from data, so the caller's buffer may go once this returns; a null entry point
// name is kept as the empty string.
D3D12Shader::D3D12Shader(const void* data, uint64_t size, const char* entryPointName, RenderShaderFormat format)
    : code(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size),
      entryPointName(entryPointName != nullptr ? entryPointName : ""), format(format) {}

// Kind 1 marks a compute pipeline; the ray-tracing constructor reads this tag on the base to tell
// pipeline kinds apart. The layout and the compute shader must both be non-null, as they are
// dereferenced here.
D3D12ComputePipeline::D3D12ComputePipeline(ID3D12Device* device, const RenderComputePipelineDesc& desc)
    : D3D12Pipeline(1) {
    D3D12_COMPUTE_PIPELINE_STATE_DESC state = {};
    state.pRootSignature = static_cast<const D3D12PipelineLayout*>(desc.pipelineLayout)->rootSignature;
    state.CS = static_cast<const D3D12Shader*>(desc.computeShader)->bytecode();
    HRESULT result =
        device->CreateComputePipelineState(&state, IID_ID3D12PipelineState, reinterpret_cast<void**>(&pipelineState));
    if (FAILED(result)) {
        // The caller gets a pipeline without state; say why instead of failing silently.
        d3d12::reportFailure("CreateComputePipelineState failed with error code 0x%lX.\n", result);
        // Cleared so that the destructor and setName, which test for null, skip a pipeline whose
        // creation failed.
        pipelineState = nullptr;
    }
}

D3D12ComputePipeline::~D3D12ComputePipeline() {
    if (pipelineState != nullptr) {
        pipelineState->Release();
    }
}

void D3D12ComputePipeline::setName(const std::string& name) const {
    if (pipelineState != nullptr) {
        SetD3D12ObjectName(pipelineState, name);
    }
}

namespace d3d12 {

// Fills a graphics pipeline state desc from the render desc but sets no shaders or root signature,
// which the caller adds. The cull mode is cast straight to D3D12_CULL_MODE, so only 1 to 3 (NONE,
// FRONT, BACK) are accepted; any other value returns a state with valid false.
GraphicsPipelineState translateGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) {
    GraphicsPipelineState out;
    auto cull = static_cast<uint32_t>(desc.cullMode);
    if (cull < 1 || cull > 3) {
        return out;
    }
    out.valid = true;
    D3D12_GRAPHICS_PIPELINE_STATE_DESC& state = out.desc;

    state.BlendState.AlphaToCoverageEnable = desc.alphaToCoverageEnabled;
    // With independent blending off, Direct3D applies RenderTarget[0] to every target, so the
    // first target's blend settings govern all of them.
    state.BlendState.IndependentBlendEnable = FALSE;
    // Direct3D 12 has eight render target slots: a count of 10 is clamped to 8, and the same
    // clamped count goes to NumRenderTargets below.
    uint32_t targets = desc.renderTargetCount < 8 ? desc.renderTargetCount : 8;
    for (uint32_t i = 0; i < targets; i++) {
        const RenderBlendDesc& blend = desc.renderTargetBlend[i];
        D3D12_RENDER_TARGET_BLEND_DESC& target = state.BlendState.RenderTarget[i];
        target.BlendEnable = blend.blendEnabled;
        // The logic operation comes from the pipeline desc, not the target's blend desc, so every
        // target gets the same one.
        target.LogicOpEnable = desc.logicOpEnabled;
        target.SrcBlend = static_cast<D3D12_BLEND>(blendFactor(blend.srcBlend));
        target.DestBlend = static_cast<D3D12_BLEND>(blendFactor(blend.dstBlend));
        target.BlendOp = static_cast<D3D12_BLEND_OP>(blendOperation(blend.blendOp));
        target.SrcBlendAlpha = static_cast<D3D12_BLEND>(blendFactor(blend.srcBlendAlpha));
        target.DestBlendAlpha = static_cast<D3D12_BLEND>(blendFactor(blend.dstBlendAlpha));
        target.BlendOpAlpha = static_cast<D3D12_BLEND_OP>(blendOperation(blend.blendOpAlpha));
        target.LogicOp = static_cast<D3D12_LOGIC_OP>(logicOperation(desc.logicOp));
        target.RenderTargetWriteMask = blend.renderTargetWriteMask;
    }
    // All bits set enables every sample.
    state.SampleMask = 0xFFFFFFFFu;

    D3D12_RASTERIZER_DESC& raster = state.RasterizerState;
    raster.FillMode = D3D12_FILL_MODE_SOLID;
    raster.CullMode = static_cast<D3D12_CULL_MODE>(cull);
    raster.FrontCounterClockwise = desc.frontFace == RenderFrontFace::COUNTER_CLOCKWISE;
    raster.DepthBias = desc.depthBias;
    raster.DepthBiasClamp = desc.depthBiasClamp;
    raster.SlopeScaledDepthBias = desc.slopeScaledDepthBias;
    raster.DepthClipEnable = desc.depthClipEnabled;

    D3D12_DEPTH_STENCIL_DESC& depth = state.DepthStencilState;
    depth.DepthEnable = desc.depthEnabled;
    depth.DepthWriteMask = desc.depthWriteEnabled ? D3D12_DEPTH_WRITE_MASK_ALL : D3D12_DEPTH_WRITE_MASK_ZERO;
    depth.DepthFunc = static_cast<D3D12_COMPARISON_FUNC>(comparisonFunction(desc.depthFunction));
    depth.StencilEnable = desc.stencilEnabled;
    // Only the low 8 bits fit the Direct3D mask; for example 0x1FF becomes 0xFF.
    depth.StencilReadMask = static_cast<UINT8>(desc.stencilReadMask & 0xFF);
    depth.StencilWriteMask = static_cast<UINT8>(desc.stencilWriteMask & 0xFF);
    auto face = [](const RenderStencilOpDesc& source) {
        D3D12_DEPTH_STENCILOP_DESC op = {};
        op.StencilFailOp = static_cast<D3D12_STENCIL_OP>(stencilOperation(source.failOp));
        op.StencilDepthFailOp = static_cast<D3D12_STENCIL_OP>(stencilOperation(source.depthFailOp));
        op.StencilPassOp = static_cast<D3D12_STENCIL_OP>(stencilOperation(source.passOp));
        op.StencilFunc = static_cast<D3D12_COMPARISON_FUNC>(comparisonFunction(source.compareFunction));
        return op;
    };
    depth.FrontFace = face(desc.stencilFrontFace);
    depth.BackFace = face(desc.stencilBackFace);

    // Each element starts as per-vertex data. The first input slot whose index matches the
    // element's slot decides, and a per-instance slot advances once per instance (step rate 1). An
    // element whose slot is missing from inputSlots stays per-vertex.
    for (uint32_t i = 0; i < desc.inputElementsCount; i++) {
        const RenderInputElement& element = desc.inputElements[i];
        D3D12_INPUT_ELEMENT_DESC entry = {};
        entry.SemanticName = element.semanticName;
        entry.SemanticIndex = element.semanticIndex;
        entry.Format = static_cast<DXGI_FORMAT>(toDXGIFormat(element.format));
        entry.InputSlot = element.slotIndex;
        entry.AlignedByteOffset = element.alignedByteOffset;
        entry.InputSlotClass = D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA;
        for (uint32_t s = 0; s < desc.inputSlotsCount; s++) {
            if (desc.inputSlots[s].index == element.slotIndex) {
                if (desc.inputSlots[s].classification == RenderInputSlotClassification::PER_INSTANCE_DATA) {
                    entry.InputSlotClass = D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA;
                    entry.InstanceDataStepRate = 1;
                }
                break;
            }
        }
        out.inputElements.push_back(entry);
    }
    state.InputLayout.NumElements = static_cast<UINT>(out.inputElements.size());
    // The desc points into out.inputElements, so it is valid only while that vector lives and is
    // not reallocated; a copy of the returned state would still point at the original's elements.
    state.InputLayout.pInputElementDescs = out.inputElements.empty() ? nullptr : out.inputElements.data();

    // Strip topologies get the 0xFFFF cut value and other topologies none, as stripCutValue
    // decides.
    state.IBStripCutValue = static_cast<D3D12_INDEX_BUFFER_STRIP_CUT_VALUE>(stripCutValue(desc.primitiveTopology));
    state.PrimitiveTopologyType =
        static_cast<D3D12_PRIMITIVE_TOPOLOGY_TYPE>(primitiveTopologyType(desc.primitiveTopology));
    state.NumRenderTargets = targets;
    for (uint32_t i = 0; i < targets; i++) {
        state.RTVFormats[i] = static_cast<DXGI_FORMAT>(toDXGIFormat(desc.renderTargetFormat[i]));
    }
    state.DSVFormat = static_cast<DXGI_FORMAT>(depthStencilDXGIFormat(desc.depthTargetFormat));
    state.SampleDesc.Count = desc.multisampling.sampleCount;
    return out;
}

} // namespace d3d12

// Kind 2 marks a graphics pipeline. The stored topology and stencil reference are set before the
// desc is checked, so a rejected desc still keeps them.
D3D12GraphicsPipeline::D3D12GraphicsPipeline(ID3D12Device* device, const RenderGraphicsPipelineDesc& desc)
    : D3D12Pipeline(2), primitiveTopology(d3d12::storedTopology(desc.primitiveTopology)),
      stencilReference(desc.stencilReference) {
    d3d12::GraphicsPipelineState state = d3d12::translateGraphicsPipeline(desc);
    if (!state.valid) {
        // A cull mode outside 1 to 3 leaves the pipeline without any created state.
        return;
    }
    // The input slots are copied, so the desc's array need not outlive the pipeline.
    inputSlots.assign(desc.inputSlots, desc.inputSlots + desc.inputSlotsCount);
    state.desc.pRootSignature = static_cast<const D3D12PipelineLayout*>(desc.pipelineLayout)->rootSignature;
    // The vertex shader is required. Pixel and geometry shaders are optional and are set only when
    // present.
    state.desc.VS = static_cast<const D3D12Shader*>(desc.vertexShader)->bytecode();
    if (desc.pixelShader != nullptr) {
        state.desc.PS = static_cast<const D3D12Shader*>(desc.pixelShader)->bytecode();
    }
    if (desc.geometryShader != nullptr) {
        state.desc.GS = static_cast<const D3D12Shader*>(desc.geometryShader)->bytecode();
    }
    HRESULT result = device->CreateGraphicsPipelineState(&state.desc, IID_ID3D12PipelineState,
                                                         reinterpret_cast<void**>(&pipelineState));
    if (FAILED(result)) {
        d3d12::reportFailure("CreateGraphicsPipelineState failed with error code 0x%lX.\n", result);
        pipelineState = nullptr;
    }
}

D3D12GraphicsPipeline::~D3D12GraphicsPipeline() {
    if (pipelineState != nullptr) {
        pipelineState->Release();
    }
}

void D3D12GraphicsPipeline::setName(const std::string& name) const {
    if (pipelineState != nullptr) {
        SetD3D12ObjectName(pipelineState, name);
    }
}

#ifdef _WIN32

// Kind 3 marks a ray-tracing pipeline. Builds one state object from DXIL libraries, triangle hit
// groups, shader and pipeline configs and root signatures, or adds them to previousPipeline's
// state object when state updates are enabled. Every subobject and association holds raw pointers
// into the local vectors and the names deque, so none of these may move before creation returns.
D3D12RaytracingPipeline::D3D12RaytracingPipeline(dxr::ID3D12Device5* device5, dxr::ID3D12Device7* device7,
                                                 ID3D12RootSignature* globalRootSignature,
                                                 ID3D12RootSignature* localRootSignature,
                                                 const RenderRaytracingPipelineDesc& desc,
                                                 const RenderPipeline* previousPipeline)
    : D3D12Pipeline(3), pipelineLayout(static_cast<const D3D12PipelineLayout*>(desc.pipelineLayout)) {
    // Every name lives in a deque (its strings never move) until the state object exists.
    std::deque<std::wstring> names;
    // Returns null for a null text, so optional imports stay absent. A deque's push_back never
    // moves existing elements, so earlier c_str pointers remain valid.
    auto wide = [&names](const char* text) -> LPCWSTR {
        if (text == nullptr) {
            return nullptr;
        }
        names.push_back(Utf8ToUtf16(text, std::strlen(text)));
        return names.back().c_str();
    };

    // Summing every symbol gives an upper bound on the exports, since unnamed symbols are skipped.
    // Reserving that much keeps exports.data() fixed while the libraries point into it.
    uint32_t exportCount = 0;
    for (uint32_t l = 0; l < desc.librariesCount; l++) {
        exportCount += desc.libraries[l].symbolsCount;
    }
    // The subobjects are reserved in full: associations point at their neighbours.
    std::vector<dxr::D3D12_STATE_SUBOBJECT> subobjects;
    // The eight extra slots cover the shader config and its association, the local signature and
    // its association, both default root signatures, the object config and the pipeline config.
    // Without this reserve a push could reallocate and leave the &subobjects.back() pointers
    // dangling.
    subobjects.reserve(desc.librariesCount + desc.hitGroupsCount + 8);
    std::vector<dxr::D3D12_EXPORT_DESC> exports;
    exports.reserve(exportCount);
    std::vector<LPCWSTR> exportNames;
    exportNames.reserve(exportCount);
    std::vector<dxr::D3D12_DXIL_LIBRARY_DESC> libraries(desc.librariesCount);
    std::vector<dxr::D3D12_HIT_GROUP_DESC> hitGroups(desc.hitGroupsCount);

    for (uint32_t l = 0; l < desc.librariesCount; l++) {
        const RenderRaytracingPipelineLibrary& library = desc.libraries[l];
        // Each library owns the slice of exports added during its own loop. If library 0 adds 2
        // exports and library 1 adds 3, library 1 gets exports.data() + 2 and NumExports 3.
        size_t first = exports.size();
        for (uint32_t s = 0; s < library.symbolsCount; s++) {
            const RenderRaytracingPipelineLibrarySymbol& symbol = library.symbols[s];
            std::string name = d3d12::symbolExportName(symbol);
            // A symbol with neither an export nor an import name cannot be exported, so it is left
            // out of both exports and exportNames.
            if (name.empty()) {
                continue;
            }
            dxr::D3D12_EXPORT_DESC exportDesc = {};
            exportDesc.Name = wide(name.c_str());
            // The library's import name is renamed to the export name. A null import name leaves
            // ExportToRename null, and the export name is used as it stands.
            exportDesc.ExportToRename = wide(symbol.importName);
            exportDesc.Flags = dxr::D3D12_EXPORT_FLAG_NONE;
            exports.push_back(exportDesc);
            exportNames.push_back(exportDesc.Name);
        }
        if (library.shader != nullptr) {
            libraries[l].DXILLibrary = static_cast<const D3D12Shader*>(library.shader)->bytecode();
        }
        libraries[l].NumExports = static_cast<UINT>(exports.size() - first);
        libraries[l].pExports = libraries[l].NumExports > 0 ? exports.data() + first : nullptr;
        subobjects.push_back({dxr::D3D12_STATE_SUBOBJECT_TYPE_DXIL_LIBRARY, &libraries[l]});
    }

    for (uint32_t h = 0; h < desc.hitGroupsCount; h++) {
        const RenderRaytracingPipelineHitGroup& group = desc.hitGroups[h];
        hitGroups[h].HitGroupExport = wide(group.hitGroupName);
        // Every hit group is declared as triangles; a null shader name comes back from wide as
        // null, which leaves that import out.
        hitGroups[h].Type = dxr::D3D12_HIT_GROUP_TYPE_TRIANGLES;
        hitGroups[h].ClosestHitShaderImport = wide(group.closestHitName);
        hitGroups[h].AnyHitShaderImport = wide(group.anyHitName);
        hitGroups[h].IntersectionShaderImport = wide(group.intersectionName);
        subobjects.push_back({dxr::D3D12_STATE_SUBOBJECT_TYPE_HIT_GROUP, &hitGroups[h]});
    }

    // The shader config applies to these names, and they are later given identifiers in this same
    // order.
    const std::vector<std::string> programNames = d3d12::raytracingProgramNames(desc);
    std::vector<LPCWSTR> programWideNames;
    programWideNames.reserve(programNames.size());
    for (const std::string& name : programNames) {
        programWideNames.push_back(wide(name.c_str()));
    }

    dxr::D3D12_RAYTRACING_SHADER_CONFIG shaderConfig = {desc.maxPayloadSize, desc.maxAttributeSize};
    subobjects.push_back({dxr::D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_SHADER_CONFIG, &shaderConfig});
    dxr::D3D12_SUBOBJECT_TO_EXPORTS_ASSOCIATION shaderConfigAssociation = {
        &subobjects.back(), static_cast<UINT>(programWideNames.size()), programWideNames.data()};
    subobjects.push_back({dxr::D3D12_STATE_SUBOBJECT_TYPE_SUBOBJECT_TO_EXPORTS_ASSOCIATION, &shaderConfigAssociation});

    // The layout's root signature becomes the local one for every library export, but not for hit
    // groups. It and its association are added only when it exists.
    dxr::D3D12_LOCAL_ROOT_SIGNATURE localSignature = {pipelineLayout != nullptr ? pipelineLayout->rootSignature
                                                                                : nullptr};
    dxr::D3D12_SUBOBJECT_TO_EXPORTS_ASSOCIATION localSignatureAssociation = {};
    if (localSignature.pLocalRootSignature != nullptr) {
        subobjects.push_back({dxr::D3D12_STATE_SUBOBJECT_TYPE_LOCAL_ROOT_SIGNATURE, &localSignature});
        localSignatureAssociation = {&subobjects.back(), static_cast<UINT>(exportNames.size()), exportNames.data()};
        subobjects.push_back(
            {dxr::D3D12_STATE_SUBOBJECT_TYPE_SUBOBJECT_TO_EXPORTS_ASSOCIATION, &localSignatureAssociation});
    }

    // These two root signatures are added without any association.
    dxr::D3D12_GLOBAL_ROOT_SIGNATURE defaultGlobal = {globalRootSignature};
    subobjects.push_back({dxr::D3D12_STATE_SUBOBJECT_TYPE_GLOBAL_ROOT_SIGNATURE, &defaultGlobal});
    dxr::D3D12_LOCAL_ROOT_SIGNATURE defaultLocal = {localRootSignature};
    subobjects.push_back({dxr::D3D12_STATE_SUBOBJECT_TYPE_LOCAL_ROOT_SIGNATURE, &defaultLocal});

    // Allowing additions is what lets a later pipeline extend this state object through
    // AddToStateObject.
    dxr::D3D12_STATE_OBJECT_CONFIG objectConfig = {desc.stateUpdateEnabled
                                                       ? dxr::D3D12_STATE_OBJECT_FLAG_ALLOW_STATE_OBJECT_ADDITIONS
                                                       : dxr::D3D12_STATE_OBJECT_FLAG_NONE};
    subobjects.push_back({dxr::D3D12_STATE_SUBOBJECT_TYPE_STATE_OBJECT_CONFIG, &objectConfig});
    dxr::D3D12_RAYTRACING_PIPELINE_CONFIG pipelineConfig = {desc.maxRecursionDepth};
    subobjects.push_back({dxr::D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_PIPELINE_CONFIG, &pipelineConfig});

    dxr::D3D12_STATE_OBJECT_DESC objectDesc = {};
    objectDesc.Type = dxr::D3D12_STATE_OBJECT_TYPE_RAYTRACING_PIPELINE;
    objectDesc.NumSubobjects = static_cast<UINT>(subobjects.size());
    objectDesc.pSubobjects = subobjects.data();

    auto* previousBase = static_cast<const D3D12Pipeline*>(previousPipeline);
    // Only a ray-tracing pipeline (kind 3) can be extended. Any other previous pipeline is
    // ignored, and a new state object is created instead.
    auto* previous = previousBase != nullptr && previousBase->kind == 3
                         ? static_cast<const D3D12RaytracingPipeline*>(previousBase)
                         : nullptr;
    HRESULT result;
    if (previous != nullptr && desc.stateUpdateEnabled) {
        // Without a device7 or a previous state object, the extension fails with E_NOINTERFACE and
        // is reported like any other AddToStateObject failure.
        result = device7 != nullptr && previous->stateObject != nullptr
                     ? device7->AddToStateObject(&objectDesc, previous->stateObject, dxr::IID_ID3D12StateObject,
                                                 reinterpret_cast<void**>(&stateObject))
                     : E_NOINTERFACE;
        if (FAILED(result)) {
            d3d12::reportFailure("AddToStateObject failed with error code 0x%lX.\n", result);
        }
    } else {
        result =
            device5->CreateStateObject(&objectDesc, dxr::IID_ID3D12StateObject, reinterpret_cast<void**>(&stateObject));
        if (FAILED(result)) {
            d3d12::reportFailure("CreateStateObject failed with error code 0x%lX.\n", result);
        }
    }
    // On failure the programs map stays empty, so getProgram returns 0xFFFFFFFF for every name.
    if (FAILED(result)) {
        stateObject = nullptr;
        return;
    }

    // Shader identifiers come from the properties interface. If the query fails, the state object
    // is kept but no programs are recorded.
    result = stateObject->QueryInterface(dxr::IID_ID3D12StateObjectProperties,
                                         reinterpret_cast<void**>(&stateObjectProperties));
    if (FAILED(result)) {
        d3d12::reportFailure("QueryInterface failed with error code 0x%lX.\n", result);
        stateObjectProperties = nullptr;
        return;
    }
    shaderIdentifiers.reserve(programNames.size());
    // Each program's number is its index in shaderIdentifiers, in programNames order, so the third
    // program gets 2. The identifier pointers come from stateObjectProperties, which is held until
    // the destructor.
    for (size_t i = 0; i < programNames.size(); i++) {
        programs[programNames[i]] = RenderPipelineProgram{static_cast<uint32_t>(shaderIdentifiers.size())};
        shaderIdentifiers.push_back(stateObjectProperties->GetShaderIdentifier(programWideNames[i]));
    }
}

D3D12RaytracingPipeline::~D3D12RaytracingPipeline() {
    // The properties are released before the state object they were queried from.
    if (stateObjectProperties != nullptr) {
        stateObjectProperties->Release();
    }
    if (stateObject != nullptr) {
        stateObject->Release();
    }
}

void D3D12RaytracingPipeline::setName(const std::string& name) const {
    if (stateObject != nullptr) {
        SetD3D12ObjectName(stateObject, name);
    }
}

RenderPipelineProgram D3D12RaytracingPipeline::getProgram(const std::string& name) const {
    auto it = programs.find(name);
    // Names not among the programs get 0xFFFFFFFF, and so does every name after a failed build.
    return it != programs.end() ? it->second : RenderPipelineProgram{0xFFFFFFFFu};
}

#endif

} // namespace nerith
