// The recording render interface, its rasteriser and PNG files.
#include <rml_testing/recording_render_interface.h>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace rml_testing {
namespace {

// Appends v as four bytes, most significant first, as PNG lengths and CRCs require; 266 (0x10A)
// becomes 00 00 01 0A.
void Put32(std::string& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out += char((v >> s) & 0xFF);
}
// Inverse of Put32: reads four big-endian bytes, so 00 00 01 0A gives 266.
uint32_t Get32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Writes one PNG chunk: the data length, then the four-letter type and the data, then a CRC
// computed over type and data together but not over the length, which is why body is built before
// the CRC.
void Chunk(std::string& out, const char* type, const std::string& data) {
    Put32(out, uint32_t(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    Put32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// PNG's Paeth predictor picks whichever of left (a), above (b) or upper-left (c) is nearest to a +
// b - c, with ties going to a, then b. For a=10, b=20, c=15, p is 15, so pa=5, pb=5, pc=0 and c is
// returned.
int Paeth(int a, int b, int c) {
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

} // namespace

// Builds the whole file in memory, then writes it under a temporary name and renames it onto path,
// so the final name only ever holds a complete file.
bool WritePng(const std::string& path, const Image& image) {
    std::string raw;
    size_t row = size_t(image.width) * 4;
    for (int y = 0; y < image.height; y++) {
        // Every scanline starts with a filter-type byte; 0 stores the row's bytes unchanged, so no
        // filtering is done on write.
        raw += '\0';
        raw.append(reinterpret_cast<const char*>(image.pixels.data() + row * size_t(y)), row);
    }
    // compressBound gives the largest output compress2 can produce, so the buffer is never too
    // small; size comes back as the real length and the string is cut to it.
    uLongf size = compressBound(uLong(raw.size()));
    std::string z(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  uLong(raw.size()), 9) != Z_OK)
        return false;
    z.resize(size);
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    // Width and height in big-endian order, followed by the five IHDR bytes whose depth, colour
    // type and interlace fields ReadPng checks.
    Put32(ihdr, uint32_t(image.width));
    Put32(ihdr, uint32_t(image.height));
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    Chunk(out, "IHDR", ihdr);
    Chunk(out, "IDAT", z);
    Chunk(out, "IEND", "");
    std::string tmp = path + ".tmp";
    {
        // The inner scope closes, and so flushes, the stream before the rename, so every byte is
        // in the temporary file when it takes the final name.
        std::ofstream f(tmp, std::ios::binary);
        if (!f.write(out.data(), std::streamsize(out.size()))) return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// Reads the whole file, joins the compressed data of its IDAT chunks, inflates it in one call and
// then undoes the per-row filters into image.
bool ReadPng(const std::string& path, Image& image) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::stringstream ss;
    ss << f.rdbuf();
    std::string data = ss.str();
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    if (data.size() < 8 || std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) != 0) return false;
    size_t at = 8;
    std::string z;
    int w = 0, h = 0;
    // Each chunk is a 4-byte length, a 4-byte type, the body and a 4-byte CRC, hence 12 bytes
    // beyond len; chunks of other types are stepped over.
    while (at + 12 <= data.size()) {
        uint32_t len = Get32(p + at);
        // A length that would run past the end of the data rejects the whole file instead of
        // reading out of bounds.
        if (at + 12 + len > data.size()) return false;
        std::string type(data, at + 4, 4);
        const unsigned char* body = p + at + 8;
        if (type == "IHDR") {
            // Bytes 8, 9 and 12 of the IHDR body are bit depth, colour type and interlace method
            // in the PNG layout; only 8, 6 and 0 are accepted, the combination WritePng writes.
            if (len < 13 || body[8] != 8 || body[9] != 6 || body[12] != 0) return false;
            w = int(Get32(body));
            h = int(Get32(body + 4));
        } else if (type == "IDAT") {
            z.append(reinterpret_cast<const char*>(body), len);
        }
        at += 12 + len;
    }
    // Also rejects a file with no IHDR, since w and h stay 0; the 16384 cap bounds the buffer that
    // is sized from the header.
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return false;
    size_t row = size_t(w) * 4;
    // One filter byte plus width*4 bytes per row: a 2-pixel-wide, 3-row image needs (8+1)*3 = 27
    // bytes.
    std::string raw((row + 1) * size_t(h), '\0');
    uLongf raw_size = uLongf(raw.size());
    // The inflated size must equal that exactly; data that inflates shorter, or does not fit,
    // fails.
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_size, reinterpret_cast<const Bytef*>(z.data()),
                   uLong(z.size())) != Z_OK ||
        raw_size != raw.size())
        return false;
    image.width = w;
    image.height = h;
    image.pixels.assign(row * size_t(h), 0);
    for (int y = 0; y < h; y++) {
        // The filter byte leads each row of raw; src skips past it to the row's pixel bytes.
        int filter = static_cast<unsigned char>(raw[(row + 1) * size_t(y)]);
        const auto* src = reinterpret_cast<const unsigned char*>(raw.data()) + (row + 1) * size_t(y) + 1;
        unsigned char* dst = image.pixels.data() + row * size_t(y);
        // Filters are undone in place in image.pixels, so the row above is already decoded when
        // this row predicts from it; on the first row the above values count as 0.
        const unsigned char* up = y > 0 ? dst - row : nullptr;
        for (size_t i = 0; i < row; i++) {
            // a is the same channel one pixel to the left, b the byte above, c the byte
            // above-left; each is 0 where it falls outside the image.
            int a = i >= 4 ? dst[i - 4] : 0, b = up ? up[i] : 0, c = up && i >= 4 ? up[i - 4] : 0;
            int v = src[i];
            switch (filter) {
            case 0: break;
            case 1: v += a; break;
            case 2: v += b; break;
            // Filter 3 adds the floor of the average of left and above; every sum wraps modulo 256
            // through the unsigned char cast when stored.
            case 3: v += (a + b) / 2; break;
            case 4: v += Paeth(a, b, c); break;
            default: return false;
            }
            dst[i] = static_cast<unsigned char>(v);
        }
    }
    return true;
}

// Compares byte by byte, so bad counts channel values, not pixels, and worst is the largest single
// difference seen.
std::string CompareWithGolden(const Image& image, const std::string& golden_path, int tolerance) {
    Image golden;
    // Any value of the variable, even an empty one, turns on update mode.
    bool update = std::getenv("RML_UPDATE_GOLDEN") != nullptr;
    // Both paths write the golden and return a non-empty message, so the comparison fails either
    // way and has to be run again to pass.
    if (update || !ReadPng(golden_path, golden)) {
        WritePng(golden_path, image);
        return update ? "golden rewritten: " + golden_path : "no golden image; written to " + golden_path;
    }
    // A size mismatch returns before any pixel is compared and writes no actual image.
    if (golden.width != image.width || golden.height != image.height) return "size differs from golden " + golden_path;
    int bad = 0, worst = 0;
    for (size_t i = 0; i < image.pixels.size(); i++) {
        int d = std::abs(int(image.pixels[i]) - int(golden.pixels[i]));
        worst = std::max(worst, d);
        if (d > tolerance) bad++;
    }
    if (bad == 0) return "";
    // Drops the last four characters, taken as the extension: "goldens/menu.png" gives
    // "goldens/menu.actual.png".
    std::string actual = golden_path.substr(0, golden_path.size() - 4) + ".actual.png";
    WritePng(actual, image);
    return std::to_string(bad) + " channel values differ by more than " + std::to_string(tolerance) + " (worst " +
           std::to_string(worst) + ") from " + golden_path + "; actual image in " + actual;
}

// The image starts as transparent black; handles count up from 1, so RenderGeometry can treat
// handle 0 as no texture.
RecordingRenderInterface::RecordingRenderInterface(int width, int height) {
    image_.width = width;
    image_.height = height;
    image_.pixels.assign(size_t(width) * size_t(height) * 4, 0);
}

// Only pixels and draws are reset: textures, sources, load counts, counters, scissor and transform
// carry over between frames.
void RecordingRenderInterface::BeginFrame(Rml::Colourb clear) {
    for (int y = 0; y < image_.height; y++)
        for (int x = 0; x < image_.width; x++) {
            unsigned char* p = image_.At(x, y);
            p[0] = clear.red, p[1] = clear.green, p[2] = clear.blue, p[3] = clear.alpha;
        }
    draws_.clear();
}

void RecordingRenderInterface::AddImage(const std::string& source, const Image& image) {
    sources_[source] = image;
}

int RecordingRenderInterface::LoadCount(const std::string& source) const {
    auto it = loads_.find(source);
    return it == loads_.end() ? 0 : it->second;
}

const Image* RecordingRenderInterface::GetTexture(Rml::TextureHandle handle) const {
    auto it = textures_.find(handle);
    return it == textures_.end() ? nullptr : &it->second;
}

void RecordingRenderInterface::RenderGeometry(Rml::Vertex* vertices, int num_vertices, int* indices, int num_indices,
                                              Rml::TextureHandle texture, const Rml::Vector2f& translation) {
    // Each draw keeps copies of the vertices and indices with the scissor state and transform flag
    // current at the call; the matrix itself is not kept.
    Draw d;
    d.vertices.assign(vertices, vertices + num_vertices);
    d.indices.assign(indices, indices + num_indices);
    d.texture = texture;
    d.translation = translation;
    d.scissor = scissor_;
    std::copy(scissor_rect_, scissor_rect_ + 4, d.scissor_rect);
    d.transformed = transformed_;
    draws_.push_back(std::move(d));
    // An unknown or released handle gives a null texture, so such geometry is drawn with vertex
    // colours alone.
    Rasterise(vertices, indices, num_indices, texture ? GetTexture(texture) : nullptr, translation);
}

void RecordingRenderInterface::EnableScissorRegion(bool enable) {
    scissor_ = enable;
}

void RecordingRenderInterface::SetScissorRegion(int x, int y, int width, int height) {
    scissor_rect_[0] = x, scissor_rect_[1] = y, scissor_rect_[2] = width, scissor_rect_[3] = height;
}

bool RecordingRenderInterface::LoadTexture(Rml::TextureHandle& handle, Rml::Vector2i& dimensions,
                                           const Rml::String& source) {
    // Counted before the lookup, so loads of unknown sources that fail are counted too.
    loads_[source]++;
    auto it = sources_.find(source);
    if (it == sources_.end()) return false;
    // Each successful load copies the source image under a new handle, so loading one source twice
    // makes two live textures.
    handle = next_handle_++;
    textures_[handle] = it->second;
    dimensions = {it->second.width, it->second.height};
    return true;
}

bool RecordingRenderInterface::GenerateTexture(Rml::TextureHandle& handle, const Rml::byte* source,
                                               const Rml::Vector2i& dimensions) {
    Image image;
    image.width = dimensions.x;
    image.height = dimensions.y;
    // Copies width*height*4 bytes from source, read as tightly packed RGBA rows.
    image.pixels.assign(source, source + size_t(dimensions.x) * size_t(dimensions.y) * 4);
    handle = next_handle_++;
    textures_[handle] = std::move(image);
    generated_++;
    return true;
}

void RecordingRenderInterface::ReleaseTexture(Rml::TextureHandle handle) {
    // erase returns 0 for a handle not held, so a second release or an unknown handle leaves the
    // count unchanged.
    if (textures_.erase(handle)) released_++;
}

void RecordingRenderInterface::SetTransform(const Rml::Matrix4f* transform) {
    // transformed_ only records whether a matrix was given; Rasterise applies transform_ in both
    // cases.
    transformed_ = transform != nullptr;
    transform_ = transform ? *transform : Rml::Matrix4f();
}

void RecordingRenderInterface::Rasterise(const Rml::Vertex* v, const int* idx, int num_indices, const Image* texture,
                                         Rml::Vector2f translation) {
    struct P {
        float x, y;
    };
    // Adds the geometry translation, then applies the x and y rows of transform_ through columns
    // 0, 1 and 3; z is taken as 0 and no perspective divide is done.
    auto place = [&](const Rml::Vertex& vx) {
        float x = vx.position.x + translation.x, y = vx.position.y + translation.y;
        const Rml::Matrix4f& m = transform_;
        return P{m(0, 0) * x + m(0, 1) * y + m(0, 3), m(1, 0) * x + m(1, 1) * y + m(1, 3)};
    };
    // The clip rectangle is half-open: a scissor of (10, 20, 30, 40) draws pixels with 10 <= x <
    // 40 and 20 <= y < 60, intersected with the image.
    int clip_x0 = 0, clip_y0 = 0, clip_x1 = image_.width, clip_y1 = image_.height;
    if (scissor_) {
        clip_x0 = std::max(clip_x0, scissor_rect_[0]);
        clip_y0 = std::max(clip_y0, scissor_rect_[1]);
        clip_x1 = std::min(clip_x1, scissor_rect_[0] + scissor_rect_[2]);
        clip_y1 = std::min(clip_y1, scissor_rect_[1] + scissor_rect_[3]);
    }
    // Indices are read three at a time as a triangle list; one or two leftover indices are
    // ignored.
    for (int t = 0; t + 2 < num_indices; t += 3) {
        const Rml::Vertex* tv[3] = {&v[idx[t]], &v[idx[t + 1]], &v[idx[t + 2]]};
        P p[3] = {place(*tv[0]), place(*tv[1]), place(*tv[2])};
        // Twice the signed area, whose sign follows the winding; dividing the weights by it makes
        // both windings work, and skipping near-zero areas avoids dividing by zero.
        float area = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y);
        if (std::abs(area) < 1e-8f) continue;
        // Bounding box rounded outward and clipped; a box fully outside the clip makes the loops
        // run zero times.
        int x0 = std::max(clip_x0, int(std::floor(std::min({p[0].x, p[1].x, p[2].x}))));
        int x1 = std::min(clip_x1, int(std::ceil(std::max({p[0].x, p[1].x, p[2].x}))));
        int y0 = std::max(clip_y0, int(std::floor(std::min({p[0].y, p[1].y, p[2].y}))));
        int y1 = std::min(clip_y1, int(std::ceil(std::max({p[0].y, p[1].y, p[2].y}))));
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                // Pixel centres, nudged off the shared diagonal of two triangles so that
                // no pixel is covered twice.
                float px = float(x) + 0.5f + 1.3e-4f, py = float(y) + 0.5f + 0.7e-4f;
                // Barycentric weights: w0 is the share of p[0], from the area of the sub-triangle
                // opposite it; a pixel is inside only when all three are non-negative.
                float w0 = ((p[1].x - px) * (p[2].y - py) - (p[2].x - px) * (p[1].y - py)) / area;
                float w1 = ((p[2].x - px) * (p[0].y - py) - (p[0].x - px) * (p[2].y - py)) / area;
                float w2 = 1.f - w0 - w1;
                if (w0 < 0.f || w1 < 0.f || w2 < 0.f) continue;
                float c[4];
                const Rml::Colourb* cs[3] = {&tv[0]->colour, &tv[1]->colour, &tv[2]->colour};
                c[0] = w0 * cs[0]->red + w1 * cs[1]->red + w2 * cs[2]->red;
                c[1] = w0 * cs[0]->green + w1 * cs[1]->green + w2 * cs[2]->green;
                c[2] = w0 * cs[0]->blue + w1 * cs[1]->blue + w2 * cs[2]->blue;
                c[3] = w0 * cs[0]->alpha + w1 * cs[1]->alpha + w2 * cs[2]->alpha;
                // Nearest-texel sampling: u=0.5 on a 4-wide texture picks column 2, while u=1.0
                // gives 4, clamped to column 3.
                if (texture && texture->width > 0) {
                    float u = w0 * tv[0]->tex_coord.x + w1 * tv[1]->tex_coord.x + w2 * tv[2]->tex_coord.x;
                    float vv = w0 * tv[0]->tex_coord.y + w1 * tv[1]->tex_coord.y + w2 * tv[2]->tex_coord.y;
                    int tx = std::clamp(int(u * float(texture->width)), 0, texture->width - 1);
                    int ty = std::clamp(int(vv * float(texture->height)), 0, texture->height - 1);
                    const unsigned char* texel = texture->At(tx, ty);
                    // The texel scales the interpolated vertex colour channel by channel, alpha
                    // included.
                    for (int k = 0; k < 4; k++) c[k] = c[k] * float(texel[k]) / 255.f;
                }
                unsigned char* dst = image_.At(x, y);
                // Alpha 128 over an opaque pixel gives out_a 1 and roughly an even mix of colours;
                // over a fully transparent pixel out_a equals a and the source colour is kept as
                // is.
                float a = c[3] / 255.f;
                // Straight-alpha "over" blending onto the image.
                float out_a = a + float(dst[3]) / 255.f * (1.f - a);
                for (int k = 0; k < 3; k++) {
                    float blended =
                        out_a > 0.f ? (c[k] * a + float(dst[k]) * float(dst[3]) / 255.f * (1.f - a)) / out_a : 0.f;
                    dst[k] = static_cast<unsigned char>(std::clamp(std::lround(blended), 0L, 255L));
                }
                // The combined alpha is stored back rounded into 0..255.
                dst[3] = static_cast<unsigned char>(std::clamp(std::lround(out_a * 255.f), 0L, 255L));
            }
    }
}

} // namespace rml_testing
