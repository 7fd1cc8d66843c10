/*
 * Draws RmlUi geometry through the nerith render API and manages the textures it samples. The
 * constructor builds the sampler, shaders, descriptor layouts and up to three pipelines. Each
 * frame follows a fixed order: begin_frame binds state and maps the vertex and index upload
 * buffers, RenderGeometry appends data to those buffers and records one indexed draw per call, and
 * end_frame resolves and composites the multisampled target (when one is used) and unmaps the
 * buffers. Textures are uploaded on a separate copy queue and waited for. Images queued from
 * outside only take effect when drain_image_queue runs, from begin_frame or LoadTexture.
 */
#include "vantorui/ui_render/rml_render_interface.h"

#include <cfloat>
#include <cstdio>
#include <cstring>

#include <kova/texture.h>
#include <kova/texture_cache.h>

#include "UiPixelSPIRV.spv.h"
#include "UiVertexSPIRV.spv.h"

namespace vantorui {

namespace {

// Shared by the pipelines, the multisampled and resolve textures and the sample-count query, so
// the framebuffer drawn into must use this format.
constexpr nerith::RenderFormat target_format = nerith::RenderFormat::B8G8R8A8_UNORM;

// Plain row-by-column product through the (row, column) accessor: result(r, c) is the sum over k
// of a(r, k) * b(k, c), so a is applied after b when transforming a vector.
Rml::Matrix4f multiply(const Rml::Matrix4f& a, const Rml::Matrix4f& b) {
    Rml::Matrix4f result;
    for (int row = 0; row < 4; row++) {
        for (int column = 0; column < 4; column++) {
            float sum = 0.0f;
            for (int k = 0; k < 4; k++) {
                sum += a(row, k) * b(k, column);
            }
            result(row, column) = sum;
        }
    }
    return result;
}

// 16 + 2 floats give 72 bytes, which must equal the size the pipeline layout reserves for push
// constants.
struct PushConstants {
    float transform[16];
    float translation[2];
};
static_assert(sizeof(PushConstants) == RmlRenderInterface_Kova_impl::push_constant_size);

// Same 20-byte layout as the UI vertices: position at byte 0, packed colour at byte 8 and texture
// coordinate at byte 12, so the composite can share the pipeline's input layout.
struct CompositeVertex {
    float x, y;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(CompositeVertex) == 20);

// One triangle larger than the screen: its corners (-1,1), (-1,-3) and (3,1) cover the whole clip
// square, and its coordinates run from 0 to 2, so the visible part spans 0 to 1.
constexpr CompositeVertex fullscreen_vertices[3] = {
    {-1.0f, 1.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
    {-1.0f, -3.0f, 0xFFFFFFFFu, 0.0f, 2.0f},
    {3.0f, 1.0f, 0xFFFFFFFFu, 2.0f, 0.0f},
};

// CPU-writable buffer of the given size and usage; may return null, which every caller checks
// before mapping.
std::unique_ptr<nerith::RenderBuffer> create_upload(nerith::RenderDevice* device, uint64_t size,
                                                    nerith::RenderBufferFlags flags) {
    nerith::RenderBufferDesc desc;
    desc.size = size;
    desc.heapType = nerith::RenderHeapType::UPLOAD;
    desc.flags = flags;
    return device->createBuffer(desc);
}

} // namespace

// Builds everything a frame needs. The multisampled pipeline, composite pipeline, resolve set and
// fullscreen triangle exist only when more than one sample is kept, and begin_frame and end_frame
// test the same condition before using them.
RmlRenderInterface_Kova_impl::RmlRenderInterface_Kova_impl(nerith::RenderInterface* render_interface,
                                                           nerith::RenderDevice* device,
                                                           uint32_t preferred_sample_count)
    : render_interface(render_interface), device(device) {
    multisampling.sampleCount = 1;
    // The supported counts come back as a bit mask, so a preferred count of 4 survives only if bit
    // 4 is set; otherwise drawing stays single-sampled.
    if (preferred_sample_count > 1 && (device->getSampleCountsSupported(target_format) & preferred_sample_count)) {
        multisampling.sampleCount = preferred_sample_count;
    }
    // begin_frame recomputes this from the real frame size before any draw can happen.
    mvp = multiply(projection, transform);

    vertex_upload.usage = nerith::RenderBufferFlag::VERTEX;
    index_upload.usage = nerith::RenderBufferFlag::INDEX;
    // Buffers start unmapped; begin_frame maps them once the frame starts.
    grow(vertex_upload, initial_vertex_capacity, false);
    grow(index_upload, initial_index_capacity, false);

    nerith::RenderSamplerDesc sampler_desc;
    sampler_desc.minFilter = nerith::RenderFilter::LINEAR;
    sampler_desc.magFilter = nerith::RenderFilter::LINEAR;
    sampler_desc.mipmapMode = nerith::RenderMipmapMode::LINEAR;
    sampler_desc.addressU = nerith::RenderTextureAddressMode::CLAMP;
    sampler_desc.addressV = nerith::RenderTextureAddressMode::CLAMP;
    sampler_desc.addressW = nerith::RenderTextureAddressMode::CLAMP;
    sampler_desc.mipLODBias = -0.5f;
    sampler_desc.maxAnisotropy = 16;
    sampler_desc.anisotropyEnabled = false;
    sampler_desc.comparisonEnabled = false;
    sampler_desc.borderColor = nerith::RenderBorderColor::OPAQUE_BLACK;
    sampler_desc.minLOD = 0.0f;
    sampler_desc.maxLOD = FLT_MAX;
    // The sampler is baked into set 0 as an immutable sampler, so per-texture sets only need to
    // carry the texture itself.
    sampler = device->createSampler(sampler_desc);

    nerith::RenderShaderFormat format = render_interface->getCapabilities().shaderFormat;
    if (format == nerith::RenderShaderFormat::SPIRV) {
        vertex_shader = device->createShader(UiVertexSPIRV, sizeof(UiVertexSPIRV), "VSMain", format);
        pixel_shader = device->createShader(UiPixelSPIRV, sizeof(UiPixelSPIRV), "PSMain", format);
    } else {
        // No program of this build for that shader format.
        vertex_shader = device->createShader(nullptr, 0, "VSMain", format);
        pixel_shader = device->createShader(nullptr, 0, "PSMain", format);
    }

    // Set 0 holds the sampler at binding 1 and a constant buffer at binding 3. Set 1, made per
    // texture, holds the texture at binding 2.
    sampler_set_layout.begin();
    sampler_set_layout.addImmutableSampler(1, sampler.get());
    sampler_set_layout.addConstantBuffer(3);
    sampler_set_layout.end();
    sampler_set = sampler_set_layout.create(device);

    texture_set_layout.begin();
    texture_descriptor_index = texture_set_layout.addTexture(2);
    texture_set_layout.end();

    nerith::PipelineLayoutBuilder layout_builder;
    layout_builder.begin(false, true);
    // The 72 bytes of PushConstants, seen by the vertex stage only; RenderGeometry and end_frame
    // write the whole block at offset 0.
    layout_builder.addPushConstant(0, 0, push_constant_size, nerith::RenderShaderStage::VERTEX);
    layout_builder.addDescriptorSet(sampler_set_layout);
    layout_builder.addDescriptorSet(texture_set_layout);
    layout_builder.end();
    pipeline_layout = layout_builder.create(device);

    nerith::RenderMultisampling single;
    // Single-sample straight-alpha pipeline, used for draws when multisampling is off.
    pipeline = create_pipeline(single, false);
    if (multisampling.sampleCount > 1) {
        pipeline_msaa = create_pipeline(multisampling, false);
        // The composite draws the resolved image into the caller's single-sample framebuffer, so
        // it is single-sampled and adds premultiplied colour.
        pipeline_composite = create_pipeline(single, true);
        resolve_set = texture_set_layout.create(device);
        fullscreen_triangle = create_upload(device, sizeof(fullscreen_vertices), nerith::RenderBufferFlag::VERTEX);
        if (fullscreen_triangle != nullptr) {
            void* memory = fullscreen_triangle->map();
            std::memcpy(memory, fullscreen_vertices, sizeof(fullscreen_vertices));
            fullscreen_triangle->unmap();
        }
    }

    // Texture uploads go through this queue, and each submission blocks on the fence, so uploads
    // never overlap with each other.
    copy_queue = device->createCommandQueue(nerith::RenderCommandListType::COPY);
    copy_list = copy_queue->createCommandList();
    copy_fence = device->createCommandFence();
}

RmlRenderInterface_Kova_impl::~RmlRenderInterface_Kova_impl() = default;

// Builds one graphics pipeline that differs only by sample count and source colour blend factor;
// geometry and the composite triangle share its input layout and pipeline layout.
std::unique_ptr<nerith::RenderPipeline>
RmlRenderInterface_Kova_impl::create_pipeline(const nerith::RenderMultisampling& samples, bool premultiplied) {
    // Vertex layout with a 20-byte stride: two floats at 0, four colour bytes at 8 read as
    // normalised RGBA, and two floats at 12.
    const nerith::RenderInputElement elements[] = {
        {"POSITION", 0, 0, nerith::RenderFormat::R32G32_FLOAT, 0, 0},
        {"COLOR", 0, 1, nerith::RenderFormat::R8G8B8A8_UNORM, 0, 8},
        {"TEXCOORD", 0, 2, nerith::RenderFormat::R32G32_FLOAT, 0, 12},
    };
    nerith::RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = pipeline_layout.get();
    desc.vertexShader = vertex_shader.get();
    desc.pixelShader = pixel_shader.get();
    desc.inputSlots = &input_slot;
    desc.inputSlotsCount = 1;
    desc.inputElements = elements;
    desc.inputElementsCount = 3;
    desc.primitiveTopology = nerith::RenderPrimitiveTopology::TRIANGLE_LIST;
    desc.cullMode = nerith::RenderCullMode::NONE;
    desc.depthEnabled = false;
    desc.depthWriteEnabled = false;
    desc.stencilEnabled = false;
    desc.renderTargetFormat[0] = target_format;
    desc.renderTargetCount = 1;
    nerith::RenderBlendDesc& blend = desc.renderTargetBlend[0];
    blend.blendEnabled = true;
    // Geometry blends with straight alpha. The multisampled target it leaves holds colour
    // already multiplied by alpha, so the composite adds it as it is.
    blend.srcBlend = premultiplied ? nerith::RenderBlend::ONE : nerith::RenderBlend::SRC_ALPHA;
    blend.dstBlend = nerith::RenderBlend::INV_SRC_ALPHA;
    blend.blendOp = nerith::RenderBlendOperation::ADD;
    // Alpha always adds src alpha plus dst alpha times (1 - src alpha). Example: colour 1.0 at
    // alpha 0.5 onto a cleared target leaves colour 0.5 and alpha 0.5. Compositing that with ONE
    // onto 0.2 gives 0.5 + 0.2 * 0.5 = 0.6, the same as straight blending onto 0.2 directly.
    blend.srcBlendAlpha = nerith::RenderBlend::ONE;
    blend.dstBlendAlpha = nerith::RenderBlend::INV_SRC_ALPHA;
    blend.blendOpAlpha = nerith::RenderBlendOperation::ADD;
    blend.renderTargetWriteMask = nerith::RenderColorWrite::ALL;
    desc.logicOpEnabled = false;
    desc.multisampling = samples;
    return device->createGraphicsPipeline(desc);
}

// Replaces an upload buffer with a larger one. The old buffer is kept in retired_buffers until the
// next begin_frame clears it, because draws recorded with offsets into it still reference it.
void RmlRenderInterface_Kova_impl::grow(UploadBuffer& upload, uint32_t new_capacity, bool map_now) {
    if (upload.mapped != nullptr) {
        upload.buffer->unmap();
        upload.mapped = nullptr;
    }
    if (upload.buffer != nullptr) {
        // Draws recorded earlier in this frame still read it.
        retired_buffers.push_back(std::move(upload.buffer));
    }
    upload.buffer = create_upload(device, new_capacity, upload.usage);
    upload.capacity = new_capacity;
    // The new buffer starts empty; data already written stays in the retired buffer.
    upload.bytes_used = 0;
    // When creation fails, mapped stays null, and RenderGeometry drops the draw.
    if (map_now && upload.buffer != nullptr) {
        upload.mapped = static_cast<uint8_t*>(upload.buffer->map());
    }
}

// Must run before any RenderGeometry call in a frame, since it sets the command list that
// RenderGeometry requires.
void RmlRenderInterface_Kova_impl::begin_frame(nerith::RenderCommandList* list, int width, int height) {
    command_list = list;
    // The multisampled and resolve textures are rebuilt only when the frame size changes.
    if (multisampling.sampleCount > 1 && (width != frame_width || height != frame_height)) {
        // The framebuffer references the old multisampled texture, so it is released before that
        // texture is replaced.
        msaa_framebuffer.reset();
        nerith::RenderTextureDesc desc = nerith::RenderTextureDesc::Texture2D(
            uint32_t(width), uint32_t(height), target_format, nerith::RenderTextureFlag::RENDER_TARGET);
        desc.committed = true;
        resolve_target = device->createTexture(desc);
        // Same description as the resolve target plus the sample count, so the two match in size
        // and format as the resolve requires.
        desc.multisampling = multisampling;
        msaa_target = device->createTexture(desc);
        const nerith::RenderTexture* attachments[] = {msaa_target.get()};
        nerith::RenderFramebufferDesc framebuffer_desc;
        framebuffer_desc.colorAttachments = attachments;
        framebuffer_desc.colorAttachmentsCount = 1;
        msaa_framebuffer = device->createFramebuffer(framebuffer_desc);
        // The composite reads the resolve target through this set.
        resolve_set->setTexture(0, resolve_target.get(), nerith::RenderTextureLayout::SHADER_READ);
    }

    // Without multisampling no framebuffer is set here, so draws land in whatever framebuffer the
    // caller has bound.
    list->setPipeline(multisampling.sampleCount > 1 ? pipeline_msaa.get() : pipeline.get());
    list->setGraphicsPipelineLayout(pipeline_layout.get());
    list->setGraphicsDescriptorSet(sampler_set.get(), 0);

    frame_width = width;
    frame_height = height;
    projection = Rml::Matrix4f();
    // Maps pixel coordinates to clip space with y flipped. For width 800, x = 0 gives -1 and x =
    // 800 gives 2 * 800 / 800 - 1 = 1. For height 600, y = 0 gives 1 and y = 600 gives -1.
    // data[12] and data[13] hold the x and y offsets.
    projection.data[0] = 2.0f / float(width);
    projection.data[5] = -2.0f / float(height);
    projection.data[10] = 0.0001f;
    projection.data[12] = -1.0f;
    projection.data[13] = 1.0f;
    projection.data[14] = -0.0f;
    projection.data[15] = 1.0f;
    mvp = multiply(projection, transform);

    // Pending images are swapped in before any draw of this frame samples them.
    drain_image_queue();
    // Buffers retired by grow during the previous frame are released here.
    retired_buffers.clear();

    // Each frame overwrites the upload buffers from offset 0.
    for (UploadBuffer* upload : {&vertex_upload, &index_upload}) {
        upload->bytes_used = 0;
        upload->mapped = upload->buffer != nullptr ? static_cast<uint8_t*>(upload->buffer->map()) : nullptr;
    }

    if (multisampling.sampleCount > 1) {
        const nerith::RenderTextureBarrier barrier = {msaa_target.get(), nerith::RenderTextureLayout::COLOR_WRITE};
        list->barriers(nerith::RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
        list->setFramebuffer(msaa_framebuffer.get());
        // Cleared to zero alpha so that pixels no draw touches come out of the composite as ONE *
        // 0 + dst * (1 - 0) = dst.
        list->clearColor(0, nerith::RenderColor{0.0f, 0.0f, 0.0f, 0.0f});
    }
}

// Copies the vertices and indices into the frame's upload buffers and records one indexed draw
// with the current transform, scissor and texture. It does nothing outside a frame or for empty
// geometry.
void RmlRenderInterface_Kova_impl::RenderGeometry(Rml::Vertex* vertices, int num_vertices, int* indices,
                                                  int num_indices, Rml::TextureHandle texture,
                                                  const Rml::Vector2f& translation) {
    if (command_list == nullptr || num_vertices <= 0 || num_indices <= 0) {
        return;
    }
    // Handles 0 and 1 stand for a 1x1 white and a 1x1 transparent texture, created the first time
    // they are drawn.
    if (texture <= 1 && !textures.contains(texture)) {
        const uint8_t white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        const uint8_t clear[4] = {0, 0, 0, 0};
        create_texture_from_rgba(texture, texture == 0 ? white : clear, 1, 1);
    }
    auto record = textures.find(texture);
    if (record == textures.end()) {
        // Not a texture this interface issued: nothing to sample.
        return;
    }

    // 20 bytes per vertex and 4 per 32-bit index: 100 vertices and 300 indices take 2000 and 1200
    // bytes.
    const uint32_t vertex_bytes = uint32_t(num_vertices) * 20;
    const uint32_t index_bytes = uint32_t(num_indices) * 4;
    uint32_t offsets[2];
    UploadBuffer* uploads[2] = {&vertex_upload, &index_upload};
    const uint32_t sizes[2] = {vertex_bytes, index_bytes};
    const void* sources[2] = {vertices, indices};
    for (int i = 0; i < 2; i++) {
        UploadBuffer& upload = *uploads[i];
        // Example: with 60000 bytes used, a capacity of 64000 and 6000 bytes to add, needed is
        // 66000, so the buffer is replaced by one of 99000 bytes. Because grow resets bytes_used,
        // the data then goes at offset 0 of the new buffer.
        uint32_t needed = upload.bytes_used + sizes[i];
        if (needed > upload.capacity) {
            grow(upload, needed + needed / 2, true);
        }
        // The upload buffer could not be created or mapped, so the draw is dropped.
        if (upload.mapped == nullptr) {
            return;
        }
        // Each draw's views start at its own offsets, so indices count from this draw's first
        // vertex.
        offsets[i] = upload.bytes_used;
        std::memcpy(upload.mapped + upload.bytes_used, sources[i], sizes[i]);
        upload.bytes_used += sizes[i];
    }

    // Viewport and scissor are set on every draw, because end_frame and earlier draws change them.
    const nerith::RenderViewport viewport{0.0f, 0.0f, float(frame_width), float(frame_height), 0.0f, 1.0f};
    command_list->setViewports(&viewport, 1);
    nerith::RenderRect rect{0, 0, frame_width, frame_height};
    if (scissor_enabled) {
        // A region partly off the frame is cut to it (negative offsets are invalid).
        rect.left = std::clamp(scissor[0], 0, frame_width);
        rect.top = std::clamp(scissor[1], 0, frame_height);
        // Example on an 800x600 frame: region (-10, 20, 50, 30) becomes left 0, top 20, right
        // clamp(40, 0, 800) = 40 and bottom clamp(50, 20, 600) = 50. Clamping to left and top
        // keeps the rectangle from inverting.
        rect.right = std::clamp(scissor[0] + scissor[2], rect.left, frame_width);
        rect.bottom = std::clamp(scissor[1] + scissor[3], rect.top, frame_height);
    }
    command_list->setScissors(&rect, 1);

    const nerith::RenderIndexBufferView index_view{
        {index_upload.buffer.get(), offsets[1]}, index_bytes, nerith::RenderFormat::R32_UINT};
    command_list->setIndexBuffer(&index_view);
    const nerith::RenderVertexBufferView vertex_view{{vertex_upload.buffer.get(), offsets[0]}, vertex_bytes, 20};
    command_list->setVertexBuffers(0, &vertex_view, 1, &input_slot);

    TextureRecord& texture_record = record->second;
    // A new or replaced texture is left in its copy layout, so its first draw moves it to
    // SHADER_READ once and marks it ready.
    if (!texture_record.ready) {
        const nerith::RenderTextureBarrier barrier = {texture_record.texture.get(),
                                                      nerith::RenderTextureLayout::SHADER_READ};
        command_list->barriers(nerith::RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
        texture_record.ready = true;
    }
    command_list->setGraphicsDescriptorSet(texture_record.set.get(), 1);

    // The combined projection-transform matrix and this draw's translation go to the vertex stage
    // together.
    PushConstants constants;
    std::memcpy(constants.transform, mvp.data, sizeof(constants.transform));
    constants.translation[0] = translation.x;
    constants.translation[1] = translation.y;
    command_list->setGraphicsPushConstants(0, &constants, 0, sizeof(constants));
    command_list->drawIndexedInstanced(uint32_t(num_indices), 1, 0, 0, 0);
}

// With multisampling, resolves the frame into the single-sample target and draws it over the
// caller's framebuffer with one triangle. In every case it unmaps the upload buffers and ends the
// frame, so later RenderGeometry calls are ignored until the next begin_frame.
void RmlRenderInterface_Kova_impl::end_frame(nerith::RenderCommandList* list, nerith::RenderFramebuffer* framebuffer) {
    if (multisampling.sampleCount > 1) {
        const nerith::RenderTextureBarrier to_resolve[] = {
            {msaa_target.get(), nerith::RenderTextureLayout::RESOLVE_SOURCE},
            {resolve_target.get(), nerith::RenderTextureLayout::RESOLVE_DEST},
        };
        // The multisampled target goes from drawing to resolve source, and the resolve target
        // becomes the destination.
        list->barriers(nerith::RenderBarrierStage::COPY, nullptr, 0, to_resolve, 2);
        list->resolveTexture(resolve_target.get(), msaa_target.get());
        const nerith::RenderTextureBarrier to_read = {resolve_target.get(), nerith::RenderTextureLayout::SHADER_READ};
        list->barriers(nerith::RenderBarrierStage::GRAPHICS, nullptr, 0, &to_read, 1);
        // The composite is the only point where the caller's framebuffer is bound by this code.
        list->setFramebuffer(framebuffer);
        list->setPipeline(pipeline_composite.get());
        list->setGraphicsPipelineLayout(pipeline_layout.get());
        list->setGraphicsDescriptorSet(sampler_set.get(), 0);
        list->setGraphicsDescriptorSet(resolve_set.get(), 1);
        // The composite covers the whole frame whatever the last draw set.
        const nerith::RenderViewport viewport{0.0f, 0.0f, float(frame_width), float(frame_height), 0.0f, 1.0f};
        list->setViewports(&viewport, 1);
        const nerith::RenderRect rect{0, 0, frame_width, frame_height};
        list->setScissors(&rect, 1);
        const nerith::RenderVertexBufferView view{
            {fullscreen_triangle.get(), 0}, uint32_t(sizeof(fullscreen_vertices)), 20};
        list->setVertexBuffers(0, &view, 1, &input_slot);
        // Zero-initialised, so the translation is zero.
        PushConstants constants{};
        Rml::Matrix4f identity;
        std::memcpy(constants.transform, identity.data, sizeof(constants.transform));
        list->setGraphicsPushConstants(0, &constants, 0, sizeof(constants));
        // Three vertices without indices: the oversized triangle from fullscreen_vertices.
        list->drawInstanced(3, 1, 0, 0);
    }
    // The buffers are unmapped after recording and stay so until begin_frame maps them again.
    for (UploadBuffer* upload : {&vertex_upload, &index_upload}) {
        if (upload->mapped != nullptr) {
            upload->buffer->unmap();
            upload->mapped = nullptr;
        }
    }
    command_list = nullptr;
}

// Null resets to a default matrix. The product is computed here once, so each draw only copies it.
void RmlRenderInterface_Kova_impl::SetTransform(const Rml::Matrix4f* new_transform) {
    transform = new_transform != nullptr ? *new_transform : Rml::Matrix4f();
    mvp = multiply(projection, transform);
}

void RmlRenderInterface_Kova_impl::EnableScissorRegion(bool enable) {
    scissor_enabled = enable;
}

// Stored as given; it is clamped against the frame size when each draw is recorded.
void RmlRenderInterface_Kova_impl::SetScissorRegion(int x, int y, int width, int height) {
    scissor[0] = x;
    scissor[1] = y;
    scissor[2] = width;
    scissor[3] = height;
}

// Issues a new handle and uploads the pixels. Zero or negative dimensions return handle 0, the
// white texture, and report success.
bool RmlRenderInterface_Kova_impl::GenerateTexture(Rml::TextureHandle& texture_handle, const Rml::byte* source,
                                                   const Rml::Vector2i& dimensions) {
    if (dimensions.x <= 0 || dimensions.y <= 0) {
        texture_handle = 0;
        return true;
    }
    texture_handle = next_texture_handle++;
    return create_texture_from_rgba(texture_handle, source, uint32_t(dimensions.x), uint32_t(dimensions.y));
}

// Blocks until the copy queue finishes, so the shared staging buffer can be overwritten by the
// next upload right away.
void RmlRenderInterface_Kova_impl::submit_copy_list() {
    const nerith::RenderCommandList* lists[] = {copy_list.get()};
    copy_queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, copy_fence.get());
    copy_queue->waitForCommandFence(copy_fence.get());
}

// The set binds the texture at the per-texture binding; null is passed through when set creation
// fails.
std::unique_ptr<nerith::RenderDescriptorSet>
RmlRenderInterface_Kova_impl::make_texture_set(const nerith::RenderTexture* texture) {
    std::unique_ptr<nerith::RenderDescriptorSet> set = texture_set_layout.create(device);
    if (set != nullptr) {
        set->setTexture(texture_descriptor_index, texture, nerith::RenderTextureLayout::SHADER_READ);
    }
    return set;
}

// Uploads tightly packed RGBA pixels through the shared staging buffer and stores the texture
// under the given handle. It returns false when the texture or staging buffer cannot be created.
bool RmlRenderInterface_Kova_impl::create_texture_from_rgba(Rml::TextureHandle handle, const uint8_t* bytes,
                                                            uint32_t width, uint32_t height) {
    std::unique_ptr<nerith::RenderTexture> texture = device->createTexture(
        nerith::RenderTextureDesc::Texture2D(width, height, nerith::RenderFormat::R8G8B8A8_UNORM));
    if (texture == nullptr) {
        return false;
    }
    const uint64_t row_bytes = uint64_t(width) * 4;
    // Rows are padded to 256 bytes: width 100 gives 400-byte rows and a 512-byte pitch, so 10 rows
    // need 5120 bytes.
    const uint64_t pitch = (row_bytes + 255) / 256 * 256;
    if (texture_upload_capacity < pitch * height) {
        // Growing to 1.5 times the need (7680 for the example above) avoids a new buffer for every
        // slightly larger image.
        texture_upload_capacity = pitch * height * 3 / 2;
        texture_upload = create_upload(device, texture_upload_capacity, 0);
    }
    if (texture_upload == nullptr) {
        texture_upload_capacity = 0;
        return false;
    }
    auto* memory = static_cast<uint8_t*>(texture_upload->map());
    // Width 64 gives 256-byte rows that need no padding, so the whole image is copied at once.
    if (row_bytes == pitch) {
        std::memcpy(memory, bytes, row_bytes * height);
    } else {
        for (uint32_t row = 0; row < height; row++) {
            std::memcpy(memory + row * pitch, bytes + row * row_bytes, row_bytes);
        }
    }
    texture_upload->unmap();

    copy_list->begin();
    const nerith::RenderTextureBarrier barrier = {texture.get(), nerith::RenderTextureLayout::COPY_DEST};
    copy_list->barriers(nerith::RenderBarrierStage::COPY, nullptr, 0, &barrier, 1);
    copy_list->copyTextureRegion(
        nerith::RenderTextureCopyLocation::Subresource(texture.get(), 0),
        nerith::RenderTextureCopyLocation::PlacedFootprint(texture_upload.get(), nerith::RenderFormat::R8G8B8A8_UNORM,
                                                           width, height, 1, uint32_t(pitch / 4), 0));
    copy_list->end();
    submit_copy_list();

    std::unique_ptr<nerith::RenderDescriptorSet> set = make_texture_set(texture.get());
    // try_emplace keeps any record already stored under this handle.
    textures.try_emplace(handle, TextureRecord{std::move(texture), std::move(set), false});
    return true;
}

// Decodes or copies an image into a GPU texture on the copy queue and reports its size. Width and
// height are set only on success.
std::unique_ptr<nerith::RenderTexture>
RmlRenderInterface_Kova_impl::build_image_texture(const ImageFromBytes& image, uint32_t& width, uint32_t& height) {
    // The staging buffer filled by the helpers must outlive submit_copy_list, which waits for the
    // copy.
    std::unique_ptr<nerith::RenderBuffer> upload;
    std::unique_ptr<Kova::Texture> texture;
    copy_list->begin();
    // Kind 1 holds raw RGBA pixels with width * 4 bytes per row; any other kind here holds encoded
    // file bytes for the texture cache to decode.
    if (image.kind == 1) {
        texture = std::make_unique<Kova::Texture>();
        texture->setRGBA32(device, copy_list.get(), image.bytes.data(), uint64_t(image.width) * image.height * 4,
                           uint32_t(image.width), uint32_t(image.height), uint32_t(image.width) * 4, upload);
    } else {
        texture = Kova::TextureCache::loadTextureFromBytes(device, copy_list.get(), image.bytes, upload);
    }
    copy_list->end();
    submit_copy_list();
    if (texture == nullptr || texture->texture == nullptr) {
        return nullptr;
    }
    width = texture->width;
    height = texture->height;
    // Only the inner texture is kept; the wrapper is discarded.
    return std::move(texture->texture);
}

// Returns a real texture when the bytes for source are already stored. Otherwise it returns a 1x1
// transparent placeholder and records the handle, so drain_image_queue can swap in the image
// later.
bool RmlRenderInterface_Kova_impl::LoadTexture(Rml::TextureHandle& texture_handle, Rml::Vector2i& dimensions,
                                               const Rml::String& source) {
    // Bytes queued before this call are stored first, so they are found below.
    drain_image_queue();
    auto stored = image_store.find(source);
    if (stored != image_store.end()) {
        uint32_t width = 0, height = 0;
        // Each load builds its own GPU texture, so releasing one handle leaves others made from
        // the same bytes intact.
        std::unique_ptr<nerith::RenderTexture> texture = build_image_texture(stored->second, width, height);
        if (texture == nullptr) {
            return false;
        }
        texture_handle = next_texture_handle++;
        dimensions = Rml::Vector2i(int(width), int(height));
        std::unique_ptr<nerith::RenderDescriptorSet> set = make_texture_set(texture.get());
        textures.try_emplace(texture_handle, TextureRecord{std::move(texture), std::move(set), false});
        return true;
    }
    // Not received yet: a transparent placeholder, replaced when the bytes arrive.
    texture_handle = next_texture_handle++;
    dimensions = Rml::Vector2i(1, 1);
    const uint8_t clear[4] = {0, 0, 0, 0};
    create_texture_from_rgba(texture_handle, clear, 1, 1);
    pending_images[source] = texture_handle;
    return true;
}

// Handles 0 and 1 are the shared white and transparent textures and are never removed.
void RmlRenderInterface_Kova_impl::ReleaseTexture(Rml::TextureHandle texture_handle) {
    if (texture_handle >= 2) {
        textures.erase(texture_handle);
    }
}

// Only stores the image; nothing reaches the GPU until drain_image_queue runs.
void RmlRenderInterface_Kova_impl::queue_image(ImageFromBytes image) {
    image_queue.enqueue(std::move(image));
}

// Applies queued images in order. Kind 2 forgets a name. Any other kind fills a waiting
// placeholder, if there is one, and is stored for later LoadTexture calls.
void RmlRenderInterface_Kova_impl::drain_image_queue() {
    ImageFromBytes image;
    while (image_queue.try_dequeue(image)) {
        if (image.kind == 2) {
            // The name was released: its textures are gone, and so are its bytes.
            image_store.erase(image.name);
            pending_images.erase(image.name);
            continue;
        }
        // The image is rebuilt into the existing record, so the handle RmlUi already holds now
        // samples the real image.
        auto pending = pending_images.find(image.name);
        if (pending != pending_images.end()) {
            Rml::TextureHandle handle = pending->second;
            pending_images.erase(pending);
            uint32_t width = 0, height = 0;
            std::unique_ptr<nerith::RenderTexture> texture = build_image_texture(image, width, height);
            auto record = textures.find(handle);
            if (texture != nullptr && record != textures.end()) {
                record->second.set = make_texture_set(texture.get());
                record->second.texture = std::move(texture);
                // The new texture needs its own transition before it is first drawn.
                record->second.ready = false;
            }
        }
        // If the name is already stored, the stored bytes are kept and this copy is dropped.
        image_store.try_emplace(image.name, std::move(image));
    }
}

RmlRenderInterface_Kova::RmlRenderInterface_Kova() = default;
RmlRenderInterface_Kova::~RmlRenderInterface_Kova() = default;

// Must be called before any other method; the forwarding methods below dereference impl without
// checking it.
void RmlRenderInterface_Kova::create(nerith::RenderInterface* render_interface, nerith::RenderDevice* device,
                                     uint32_t preferred_sample_count) {
    impl = std::make_unique<RmlRenderInterface_Kova_impl>(render_interface, device, preferred_sample_count);
}

// Null until create has run or after destroy.
Rml::RenderInterface* RmlRenderInterface_Kova::get_rml_interface() {
    return impl != nullptr ? impl->GetAdaptedInterface() : nullptr;
}

void RmlRenderInterface_Kova::begin_frame(nerith::RenderCommandList* list, int width, int height) {
    impl->begin_frame(list, width, height);
}

void RmlRenderInterface_Kova::end_frame(nerith::RenderCommandList* list, nerith::RenderFramebuffer* framebuffer) {
    impl->end_frame(list, framebuffer);
}

void RmlRenderInterface_Kova::queue_image_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    // Kind 0 marks encoded file bytes; width and height come from decoding.
    impl->queue_image(ImageFromBytes{0, 0, 0, name, bytes});
}

bool RmlRenderInterface_Kova::queue_image_rgba32(const std::string& name, const std::vector<uint8_t>& bytes, int width,
                                                 int height) {
    // A 2x3 image must be exactly 24 bytes; any other size is refused and never queued.
    if (width <= 0 || height <= 0 || bytes.size() != uint64_t(width) * uint64_t(height) * 4) {
        std::fprintf(stderr, "Image \"%s\" refused: %zu bytes are not %d x %d RGBA pixels\n", name.c_str(),
                     bytes.size(), width, height);
        return false;
    }
    impl->queue_image(ImageFromBytes{1, width, height, name, bytes});
    return true;
}

void RmlRenderInterface_Kova::queue_image_release(const std::string& name) {
    // Kind 2 carries no bytes; it only names the image to forget.
    impl->queue_image(ImageFromBytes{2, 0, 0, name, {}});
}

// Drops all GPU objects at once; nothing else here is usable until create runs again.
void RmlRenderInterface_Kova::destroy() {
    impl.reset();
}

} // namespace vantorui
