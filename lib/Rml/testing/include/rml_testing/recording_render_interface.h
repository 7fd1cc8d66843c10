#pragma once
// A render interface for tests: it records every call and draws the geometry into an
// RGBA image with a small CPU rasteriser (no anti-aliasing), which can be saved as PNG.
#include <map>

#include <RmlUi/Core/RenderInterface.h>

namespace rml_testing {

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels; // RGBA8, rows top to bottom
    unsigned char* At(int x, int y) { return &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
    const unsigned char* At(int x, int y) const { return &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
};

bool WritePng(const std::string& path, const Image& image);
// Reads 8-bit RGBA PNG files (the kind WritePng makes); false for anything else.
bool ReadPng(const std::string& path, Image& image);

class RecordingRenderInterface : public Rml::RenderInterfaceCompatibility {
public:
    struct Draw {
        std::vector<Rml::Vertex> vertices;
        std::vector<int> indices;
        Rml::TextureHandle texture = 0;
        Rml::Vector2f translation;
        bool scissor = false;
        int scissor_rect[4] = {};
        bool transformed = false;
    };

    RecordingRenderInterface(int width, int height);

    // Clears the image to a colour and forgets the recorded draws (not the textures).
    void BeginFrame(Rml::Colourb clear = {0, 0, 0, 0});
    const Image& GetImage() const { return image_; }
    const std::vector<Draw>& GetDraws() const { return draws_; }

    // Images that LoadTexture finds by source name.
    void AddImage(const std::string& source, const Image& image);
    int LoadCount(const std::string& source) const;
    int GetGenerateCount() const { return generated_; }
    int GetReleaseCount() const { return released_; }
    int GetLiveTextureCount() const { return int(textures_.size()); }
    const Image* GetTexture(Rml::TextureHandle handle) const;

    void RenderGeometry(Rml::Vertex* vertices, int num_vertices, int* indices, int num_indices,
                        Rml::TextureHandle texture, const Rml::Vector2f& translation) override;
    void EnableScissorRegion(bool enable) override;
    void SetScissorRegion(int x, int y, int width, int height) override;
    bool LoadTexture(Rml::TextureHandle& handle, Rml::Vector2i& dimensions, const Rml::String& source) override;
    bool GenerateTexture(Rml::TextureHandle& handle, const Rml::byte* source, const Rml::Vector2i& dimensions) override;
    void ReleaseTexture(Rml::TextureHandle handle) override;
    void SetTransform(const Rml::Matrix4f* transform) override;

private:
    void Rasterise(const Rml::Vertex* v, const int* idx, int num_indices, const Image* texture,
                   Rml::Vector2f translation);

    Image image_;
    std::vector<Draw> draws_;
    std::map<std::string, Image> sources_;
    std::map<std::string, int> loads_;
    std::map<Rml::TextureHandle, Image> textures_;
    Rml::TextureHandle next_handle_ = 1;
    int generated_ = 0, released_ = 0;
    bool scissor_ = false;
    int scissor_rect_[4] = {};
    bool transformed_ = false;
    Rml::Matrix4f transform_;
};

// Compares an image with a golden PNG: every channel of every pixel within `tolerance`.
// A missing golden, or RML_UPDATE_GOLDEN set in the environment, writes the golden and
// fails. On a mismatch the image is written beside the golden as "<name>.actual.png".
// Returns an empty string on success, else a description of the difference.
std::string CompareWithGolden(const Image& image, const std::string& golden_path, int tolerance);

} // namespace rml_testing
