// The mod UI exports for textures and image views.
#include <bit>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include <vantor/sections.h>

#include "mod_api.h"
#include "vantorui/mod_ui.h"
#include "vantorui/ui_start.h"
#include "vantorui/widgets.h"

namespace vantorui::mod_api {

namespace {

ModImageSink with_ui_start_defaults(ModImageSink sink) {
    if (sink.queue_file == nullptr) {
        sink.queue_file = &queue_image_from_bytes_file;
    }
    if (sink.queue_rgba32 == nullptr) {
        sink.queue_rgba32 = &queue_image_from_bytes_rgba32;
    }
    if (sink.release == nullptr) {
        sink.release = &release_image;
    }
    return sink;
}

ModImageSink& image_sink() {
    static ModImageSink sink = with_ui_start_defaults({});
    return sink;
}

struct TextureRegistry {
    std::mutex mutex;
    uint32_t next_id = 0;
    std::unordered_set<uint32_t> live;
};

TextureRegistry& texture_registry() {
    static TextureRegistry registry;
    return registry;
}

uint32_t allocate_texture_id() {
    TextureRegistry& registry = texture_registry();
    std::lock_guard lock(registry.mutex);
    uint32_t id = registry.next_id++;
    registry.live.insert(id);
    return id;
}

// The calling thread's copy of the bytes a mod hands over, resized and reused per call.
// Game memory holds native words with each byte at its address XOR 3, so the aligned
// middle is copied a byte-swapped word at a time and only the ends byte by byte.
std::vector<uint8_t>& staging_buffer(uint8_t* rdram, uint32_t address, uint64_t size) {
    thread_local std::vector<uint8_t> staging;
    staging.resize(size);
    uint8_t* out = staging.data();
    uint64_t i = 0;
    for (; i < size && ((address + i) & 3) != 0; i++) {
        out[i] = vantor::mem_bu(rdram, address + uint32_t(i));
    }
    for (; i + 4 <= size; i += 4) {
        const uint32_t word = __builtin_bswap32(vantor::mem_wu(rdram, address + uint32_t(i)));
        std::memcpy(out + i, &word, 4);
    }
    for (; i < size; i++) {
        out[i] = vantor::mem_bu(rdram, address + uint32_t(i));
    }
    return staging;
}

void vantorui_create_texture_rgba32(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t address = arg_u32(rdram, ctx, 0);
    const uint32_t width = arg_u32(rdram, ctx, 1);
    const uint32_t height = arg_u32(rdram, ctx, 2);
    const uint32_t id = allocate_texture_id();
    // A size past the 32-bit address space (or past what the queue's int dimensions can
    // say) copies nothing: the queue refuses the image, so no texture is ever made.
    const uint64_t size = uint64_t(width) * uint64_t(height) * 4;
    const bool fits = width <= uint32_t(INT32_MAX) && height <= uint32_t(INT32_MAX) && size <= UINT32_MAX;
    const std::vector<uint8_t>& bytes = staging_buffer(rdram, address, fits ? size : 0);
    image_sink().queue_rgba32(mod_texture_source(id), bytes, int32_t(fits ? width : 0), int32_t(fits ? height : 0));
    return_u32(ctx, id);
}

void vantorui_create_texture_image_bytes(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t address = arg_u32(rdram, ctx, 0);
    const uint32_t size = arg_u32(rdram, ctx, 1);
    const uint32_t id = allocate_texture_id();
    image_sink().queue_file(mod_texture_source(id), staging_buffer(rdram, address, size));
    return_u32(ctx, id);
}

// The exit line names this step, as the registry's own operation.
void release_texture(uint32_t id) {
    const std::string source = mod_texture_source(id);
    TextureRegistry& registry = texture_registry();
    std::lock_guard lock(registry.mutex);
    if (registry.live.erase(id) == 0) {
        MOD_API_FATAL("Fatal error in mod - attempted to destroy texture that doesn't exist!");
    }
    image_sink().release(source);
}

void vantorui_destroy_texture(uint8_t* rdram, MipsContext* ctx) {
    release_texture(arg_u32(rdram, ctx, 0));
}

void vantorui_create_imageview(uint8_t* rdram, MipsContext* ctx) {
    ContextId context = ContextId{arg_u32(rdram, ctx, 0)};
    Element* parent = resolve_parent(context, arg_u32(rdram, ctx, 1));
    const std::string source = mod_texture_source(arg_u32(rdram, ctx, 2));
    Image* image = context.create_element<Image>(parent, std::string_view(source));
    return_u32(ctx, image->get_resource_id().slot_map_key);
}

void vantorui_set_imageview_texture(uint8_t* rdram, MipsContext* ctx) {
    Element* element =
        MOD_API_ELEMENT(arg_u32(rdram, ctx, 0), "Fatal error in mod - attempted to set texture of non-element");
    element->set_src(mod_texture_source(arg_u32(rdram, ctx, 1)));
}

} // namespace

} // namespace vantorui::mod_api

namespace vantorui {

void set_mod_image_sink(const ModImageSink& sink) {
    mod_api::image_sink() = mod_api::with_ui_start_defaults(sink);
}

std::string mod_texture_source(uint32_t id) {
    return "?/mod_api/" + std::to_string(id);
}

void register_texture_exports() {
    vantor::register_base_export("vantorui_create_texture_rgba32", mod_api::in_mod_call<mod_api::vantorui_create_texture_rgba32>);
    vantor::register_base_export("vantorui_create_texture_image_bytes", mod_api::in_mod_call<mod_api::vantorui_create_texture_image_bytes>);
    vantor::register_base_export("vantorui_destroy_texture", mod_api::in_mod_call<mod_api::vantorui_destroy_texture>);
    vantor::register_base_export("vantorui_create_imageview", mod_api::in_mod_call<mod_api::vantorui_create_imageview>);
    vantor::register_base_export("vantorui_set_imageview_texture", mod_api::in_mod_call<mod_api::vantorui_set_imageview_texture>);
}

} // namespace vantorui
