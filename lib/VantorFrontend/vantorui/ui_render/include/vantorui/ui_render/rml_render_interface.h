#pragma once
// The document engine's render interface on the render hardware interface: geometry is
// streamed through upload buffers that grow on demand and drawn into the present thread's
// command list; textures come from the engine's generated pixels and from images handed
// over by name through a lock-free queue. Where the device offers the sample count, the
// UI is drawn multisampled into an offscreen target and composited onto the frame.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <RmlUi/Core/RenderInterface.h>
#include <concurrentqueue/concurrentqueue.h>
#include <nerith/builders.h>
#include <nerith/rhi.h>

namespace vantorui {

// An image handed over by name: the bytes of an encoded file (kind 0) or raw RGBA8
// pixels (kind 1, rows packed, top row first). Kind 2 carries no image: it tells the
// drain to forget the bytes stored under the name.
struct ImageFromBytes {
    uint32_t kind = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::string name;
    std::vector<uint8_t> bytes;
};

class RmlRenderInterface_Kova_impl : public Rml::RenderInterfaceCompatibility {
public:
    struct UploadBuffer {
        std::unique_ptr<nerith::RenderBuffer> buffer;
        uint32_t capacity = 0;
        uint32_t bytes_used = 0;
        uint8_t* mapped = nullptr;
        nerith::RenderBufferFlags usage = 0;
    };

    struct TextureRecord {
        std::unique_ptr<nerith::RenderTexture> texture;
        std::unique_ptr<nerith::RenderDescriptorSet> set;
        bool ready = false;
    };

    static constexpr uint32_t initial_vertex_capacity = 10240;
    static constexpr uint32_t initial_index_capacity = 4096;
    static constexpr uint32_t push_constant_size = 72;

    // `preferred_sample_count` is used when the device offers it for the frame format.
    RmlRenderInterface_Kova_impl(nerith::RenderInterface* render_interface, nerith::RenderDevice* device,
                                 uint32_t preferred_sample_count);
    ~RmlRenderInterface_Kova_impl() override;

    void RenderGeometry(Rml::Vertex* vertices, int num_vertices, int* indices, int num_indices,
                        Rml::TextureHandle texture, const Rml::Vector2f& translation) override;
    void EnableScissorRegion(bool enable) override;
    void SetScissorRegion(int x, int y, int width, int height) override;
    bool LoadTexture(Rml::TextureHandle& texture_handle, Rml::Vector2i& texture_dimensions,
                     const Rml::String& source) override;
    bool GenerateTexture(Rml::TextureHandle& texture_handle, const Rml::byte* source,
                         const Rml::Vector2i& source_dimensions) override;
    void ReleaseTexture(Rml::TextureHandle texture_handle) override;
    void SetTransform(const Rml::Matrix4f* transform) override;

    void begin_frame(nerith::RenderCommandList* list, int width, int height);
    void end_frame(nerith::RenderCommandList* list, nerith::RenderFramebuffer* framebuffer);
    void queue_image(ImageFromBytes image);
    void drain_image_queue();

    nerith::RenderInterface* render_interface;
    nerith::RenderDevice* device;
    int32_t scissor[4] = {0, 0, 0, 0};
    int32_t frame_width = 0;
    int32_t frame_height = 0;
    nerith::RenderMultisampling multisampling;
    Rml::Matrix4f projection;
    Rml::Matrix4f transform;
    Rml::Matrix4f mvp;
    std::unordered_map<Rml::TextureHandle, TextureRecord> textures;
    Rml::TextureHandle next_texture_handle = 2;
    UploadBuffer vertex_upload;
    UploadBuffer index_upload;
    std::unique_ptr<nerith::RenderSampler> sampler;
    std::unique_ptr<nerith::RenderShader> vertex_shader;
    std::unique_ptr<nerith::RenderShader> pixel_shader;
    nerith::DescriptorSetBuilder sampler_set_layout;
    std::unique_ptr<nerith::RenderDescriptorSet> sampler_set;
    nerith::DescriptorSetBuilder texture_set_layout;
    std::unique_ptr<nerith::RenderPipelineLayout> pipeline_layout;
    std::unique_ptr<nerith::RenderPipeline> pipeline;
    std::unique_ptr<nerith::RenderPipeline> pipeline_msaa;
    // The composite of the multisampled target: its colour is already multiplied by alpha.
    std::unique_ptr<nerith::RenderPipeline> pipeline_composite;
    std::unique_ptr<nerith::RenderTexture> msaa_target;
    std::unique_ptr<nerith::RenderTexture> resolve_target;
    std::unique_ptr<nerith::RenderFramebuffer> msaa_framebuffer;
    std::unique_ptr<nerith::RenderDescriptorSet> resolve_set;
    std::unique_ptr<nerith::RenderBuffer> fullscreen_triangle;
    std::unique_ptr<nerith::RenderCommandQueue> copy_queue;
    std::unique_ptr<nerith::RenderCommandList> copy_list;
    std::unique_ptr<nerith::RenderCommandFence> copy_fence;
    std::unique_ptr<nerith::RenderBuffer> texture_upload;
    uint64_t texture_upload_capacity = 0;
    uint32_t texture_descriptor_index = 0;
    nerith::RenderInputSlot input_slot{0, 20, nerith::RenderInputSlotClassification::PER_VERTEX_DATA};
    nerith::RenderCommandList* command_list = nullptr;
    bool scissor_enabled = false;
    std::vector<std::unique_ptr<nerith::RenderBuffer>> retired_buffers;
    moodycamel::ConcurrentQueue<ImageFromBytes> image_queue{1024};
    std::unordered_map<std::string, ImageFromBytes> image_store;
    std::unordered_map<std::string, Rml::TextureHandle> pending_images;

private:
    std::unique_ptr<nerith::RenderPipeline> create_pipeline(const nerith::RenderMultisampling& samples,
                                                            bool premultiplied);
    void grow(UploadBuffer& upload, uint32_t new_capacity, bool map_now);
    bool create_texture_from_rgba(Rml::TextureHandle handle, const uint8_t* bytes, uint32_t width, uint32_t height);
    // The texture of a stored image, uploaded and waited for; null when it does not decode.
    std::unique_ptr<nerith::RenderTexture> build_image_texture(const ImageFromBytes& image, uint32_t& width,
                                                               uint32_t& height);
    std::unique_ptr<nerith::RenderDescriptorSet> make_texture_set(const nerith::RenderTexture* texture);
    void submit_copy_list();
};

// The owner the UI start keeps: creation, the engine-facing interface, the frame and the
// image queue (the queue may be filled from any thread).
class RmlRenderInterface_Kova {
public:
    RmlRenderInterface_Kova();
    ~RmlRenderInterface_Kova();

    void create(nerith::RenderInterface* render_interface, nerith::RenderDevice* device,
                uint32_t preferred_sample_count = 8);
    Rml::RenderInterface* get_rml_interface();
    void begin_frame(nerith::RenderCommandList* list, int width, int height);
    void end_frame(nerith::RenderCommandList* list, nerith::RenderFramebuffer* framebuffer);
    void queue_image_file(const std::string& name, const std::vector<uint8_t>& bytes);
    // False (nothing queued, a message on standard error) when the byte count is not
    // width x height x 4 or a size is not positive.
    bool queue_image_rgba32(const std::string& name, const std::vector<uint8_t>& bytes, int width, int height);
    // Frees the bytes stored under the name once the images queued before have been taken
    // in; an image queued later under the name is stored as a new one.
    void queue_image_release(const std::string& name);
    void destroy();
    RmlRenderInterface_Kova_impl* get_impl() { return impl.get(); }

private:
    std::unique_ptr<RmlRenderInterface_Kova_impl> impl;
};

} // namespace vantorui
