/*
 * Hands out a renderer context that draws nothing; the memory pointer, window and developer flag
 * it receives go unused.
 */
#include "headless_renderer.h"

namespace shell {

std::unique_ptr<Halvane::renderer::RendererContext> create_headless_render_context(uint8_t*, Halvane::WindowHandle,
                                                                                   bool) {
    return std::make_unique<HeadlessRendererContext>();
}

} // namespace shell
