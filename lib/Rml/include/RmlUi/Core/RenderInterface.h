#pragma once
// The render interface the host supplies: geometry with an optional texture, scissor
// regions, textures loaded by source or generated from pixels, and 2D transforms.
#include "Types.h"

namespace Rml {

using TextureHandle = uintptr_t;
using CompiledGeometryHandle = uintptr_t;

// 20 bytes: position, RGBA colour, texture coordinate.
struct Vertex {
    Vector2f position;
    Colourb colour;
    Vector2f tex_coord;
};
static_assert(sizeof(Vertex) == 20);

// A 4x4 matrix stored column by column (data[column * 4 + row]).
struct Matrix4f {
    float data[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    static Matrix4f Identity() { return {}; }
    const float* GetData() const { return data; }
    float& operator()(int row, int column) { return data[column * 4 + row]; }
    float operator()(int row, int column) const { return data[column * 4 + row]; }
    bool operator==(const Matrix4f&) const = default;
};

// The render interface in the form that sends all geometry every frame.
class RenderInterface {
public:
    virtual ~RenderInterface() = default;
    virtual void RenderGeometry(Vertex* vertices, int num_vertices, int* indices, int num_indices,
                                TextureHandle texture, const Vector2f& translation) = 0;
    // Geometry is never compiled unless an interface says so; zero means "not compiled".
    virtual CompiledGeometryHandle CompileGeometry(Vertex* /*vertices*/, int /*num_vertices*/, int* /*indices*/,
                                                   int /*num_indices*/, TextureHandle /*texture*/) {
        return 0;
    }
    virtual void RenderCompiledGeometry(CompiledGeometryHandle /*geometry*/, const Vector2f& /*translation*/) {}
    virtual void ReleaseCompiledGeometry(CompiledGeometryHandle /*geometry*/) {}
    virtual void EnableScissorRegion(bool enable) = 0;
    virtual void SetScissorRegion(int x, int y, int width, int height) = 0;
    // Loads an image by source name; false when it cannot be loaded.
    virtual bool LoadTexture(TextureHandle& /*texture_handle*/, Vector2i& /*texture_dimensions*/,
                             const String& /*source*/) {
        return false;
    }
    // Makes a texture from tightly packed RGBA8 pixels (straight alpha).
    virtual bool GenerateTexture(TextureHandle& /*texture_handle*/, const byte* /*source*/,
                                 const Vector2i& /*source_dimensions*/) {
        return false;
    }
    virtual void ReleaseTexture(TextureHandle /*texture*/) {}
    // Null restores the identity.
    virtual void SetTransform(const Matrix4f* /*transform*/) {}
};

// The interface as the UI code derives from it; the engine talks to the adapted interface.
class RenderInterfaceCompatibility : public RenderInterface {
public:
    RenderInterface* GetAdaptedInterface() { return this; }
};

// Not owned.
void SetRenderInterface(RenderInterface* render_interface);
RenderInterface* GetRenderInterface();

// Releases the texture loaded for the source so that the next frame loads it again.
// True when a texture was released in every render manager.
bool ReleaseTexture(const String& source);
// Releases every texture the engine holds (images, icons and glyph atlases).
void ReleaseTextures();

} // namespace Rml
