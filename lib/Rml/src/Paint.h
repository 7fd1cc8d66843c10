#pragma once
// Engine-private painting state: geometry batches, the glyph atlas and textures.
#include <RmlUi/Core/FontEngine.h>
#include <RmlUi/Core/RenderInterface.h>

#include "Internal.h"

namespace Rml {
namespace detail {

// Triangles that share one texture. Glyph quads name their atlas page instead of a
// handle, because a page gets a new handle whenever glyphs are added to it.
struct Geometry {
    int atlas_page = -1;
    TextureHandle texture = 0;
    Vector<Vertex> vertices;
    Vector<int> indices;
};
using GeometryList = Vector<Geometry>;

// The batch for the texture (or atlas page) at the end of the list, added when needed.
Geometry& BatchFor(GeometryList& list, TextureHandle texture, int atlas_page);

// Appends quads of text with its baseline at `origin`.
void GenerateText(const FontDescription& font, const String& text, Vector2f origin, Colourb colour,
                  float letter_spacing, GeometryList& out);
// The texture of an atlas page, uploaded again when glyphs were added since.
TextureHandle AtlasTexture(int page);
// Forgets atlas textures (the render interface went away or all textures are released).
void ForgetAtlasTextures(bool release);

// Decodes one UTF-8 code point; malformed bytes give U+FFFD and advance by one.
char32_t NextCodePoint(const char*& p, const char* end);

} // namespace detail
} // namespace Rml
