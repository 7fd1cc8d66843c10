// The RSP vertex programs on the machine's Vulkan driver: a frame the interpreter records
// from F3DEX2 lists is uploaded and processed, and its screen positions, colours and
// texture coordinates are checked against the RSP's CPU screen positions and a CPU
// reference of the programs' arithmetic; the world, smooth-normal and vertex depth-test
// programs run on small fixtures.
#include "kova/display_list.h"
#include "kova/render_target.h"
#include "kova/render_worker.h"
#include "kova/rsp_processor.h"
#include "kova/shader_library.h"

#include <test_support/display_list_builder.h>

#include <gtest/gtest.h>

#include <xxhash.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "rsp_fixture.h"
#include "vulkan_device.h"

namespace vertex_processing_gpu_test {

using Kova::float2;
using Kova::float3;
using Kova::float4;
using Kova::float4x4;
using test_support::DisplayListBuilder;

// Fixed rdram addresses for the ucode text and data, the display list, the matrices, the viewport,
// the lights and the vertex records. SetUp hashes the bytes it writes at the text and data
// addresses.
constexpr uint32_t TextAddress = 0x00400000;
constexpr uint32_t DataAddress = 0x00401000;
constexpr uint32_t ListAddress = 0x00410000;
constexpr uint32_t ProjectionAddress = 0x00420000;
constexpr uint32_t ModelviewAddress = 0x00420040;
constexpr uint32_t ViewportAddress = 0x00420080;
constexpr uint32_t LightsAddress = 0x00420100;
constexpr uint32_t VerticesAddress = 0x00430000;

// Geometry-mode bits passed to geometryMode. In the reference, fog alpha is (z/w·1275 − 1020)/255,
// clamped: z/w 0.8 gives 0 and z/w 1.0 gives 1.
constexpr uint32_t Fog = 0x00010000;
constexpr uint32_t Lighting = 0x00020000;
constexpr uint32_t TextureGen = 0x00040000;
constexpr uint32_t TextureGenLinear = 0x00080000;
constexpr uint32_t PointLighting = 0x00400000;
constexpr uint32_t FogMultiplier = 1275;
constexpr int32_t FogOffset = -1020;

// Both GBIDatabase entries that SetUp builds name this version, so loading the ucode at
// TextAddress and DataAddress selects it.
const Kova::GBIVersion F3DEX2PointLights{"F3DEX2 point lights", Kova::GBIFamily::F3DEX2, {0, 0, 0, 0}, true};

// What the process program writes for one vertex.
struct Processed {
    float4 position;
    float2 texCoord;
    float4 color;
};

// m·v of the programs for a stored row-vector matrix S: v·S.
float4 apply(const float4x4& S, const float4& v) {
    return Kova::mul(v, S);
}

// mᵀ·d of the programs: the stored rows dotted with d.
float3 applyTransposed(const float4x4& S, const float3& d) {
    return {Kova::dot(S[0].xyz(), d), Kova::dot(S[1].xyz(), d), Kova::dot(S[2].xyz(), d)};
}

float3 normalizedOrSame(const float3& v) {
    const float lengthSquared = Kova::dot(v, v);
    // A zero vector comes back unchanged rather than divided by zero, so zero normals stay zero.
    return lengthSquared > 0.0f ? v * (1.0f / std::sqrt(lengthSquared)) : v;
}

// The vertex stage of the RSP written out on the CPU from the draw data.
Processed referenceVertex(const Kova::DrawData& d, uint32_t i, float curFrameWeight) {
    // w1 is the previous frame's weight, and positions move back by velocity·w1. At a weight of 1
    // nothing moves; at 0.5, half the velocity is taken off.
    const float w1 = 1.0f - curFrameWeight;
    const float4x4& V = d.viewProjTransforms[d.viewProjIndices[i]];
    const float4x4& W = d.worldTransforms[d.worldIndices[i]];
    const uint8_t* col = &d.colBytes[size_t(i) * 4];
    // The normal lives in the first three colour bytes as signed values, scaled so that 127 maps
    // to 1.0.
    const float3 n = float3(int8_t(col[0]), int8_t(col[1]), int8_t(col[2])) * (1.0f / 127.0f);
    const float* pos = &d.posFloats[size_t(i) * 3];
    const float* vel = &d.velFloats[size_t(i) * 3];
    const float3 p(pos[0] - vel[0] * w1, pos[1] - vel[1] * w1, pos[2] - vel[2] * w1);
    const float4 clip = apply(V, apply(W, float4(p.x, p.y, p.z, 1.0f)));

    Processed out;
    const uint16_t fogIndex = d.fogIndices[i];
    // Fog index 0 means no fog; any other value is a 1-based index into rspFog. A negative z is
    // clamped to 0 before the divide by w.
    if (fogIndex > 0) {
        const Kova::RSPFog& fog = d.rspFog[fogIndex - 1];
        out.color.w = std::clamp((std::max(clip.z, 0.0f) / clip.w * fog.mul + fog.offset) / 255.0f, 0.0f, 1.0f);
    } else {
        out.color.w = col[3] / 255.0f;
    }

    const uint16_t g = d.lookAtIndices[i];
    const float* tc = &d.tcFloats[size_t(i) * 2];
    const float* tcVel = &d.tcVelFloats[size_t(i) * 2];
    // Bit 0 of the look-at index turns on texture generation, bit 1 picks the arc-cosine mapping,
    // and the bits from 2 up index rspLookAt. Both mappings give 0, 512 and 1024 at u = −1, 0 and
    // 1, since acos(0)·325.94931 ≈ 512, but they differ in between.
    if ((g & 1) == 0) {
        out.texCoord = {tc[0] - tcVel[0] * w1, tc[1] - tcVel[1] * w1};
    } else {
        const Kova::RSPLookAt& look = d.rspLookAt[g >> 2];
        float u = Kova::dot(n, normalizedOrSame(applyTransposed(W, look.x)));
        float v = Kova::dot(n, normalizedOrSame(applyTransposed(W, look.y)));
        u = std::clamp(u, -1.0f, 1.0f);
        v = std::clamp(v, -1.0f, 1.0f);
        const float2 generated = (g & 2) != 0 ? float2(std::acos(-u) * 325.94931f, std::acos(-v) * 325.94931f)
                                              : float2((u + 1.0f) * 512.0f, (v + 1.0f) * 512.0f);
        // Loaded coordinates act as a 1/65536 scale on the generated values.
        out.texCoord = {tc[0] / 65536.0f * generated.x, tc[1] / 65536.0f * generated.y};
    }

    const uint32_t count = d.lightCounts[i];
    if (count == 0) {
        out.color.x = col[0] / 255.0f;
        out.color.y = col[1] / 255.0f;
        out.color.z = col[2] / 255.0f;
    } else {
        // A vertex's lights are count consecutive entries from lightIndices. The last is the
        // ambient colour, which starts the sum; each of the others adds its share.
        const uint32_t first = d.lightIndices[i];
        float3 sum = d.rspLights[first + count - 1].col;
        for (uint32_t k = first; k + 1 < first + count; k++) {
            const Kova::RSPLight& light = d.rspLights[k];
            // kc 0 marks a directional light: its direction is taken into model space by the
            // transposed world matrix before the dot with the normal.
            if (light.kc == 0) {
                sum =
                    sum + light.col * std::max(Kova::dot(n, normalizedOrSame(applyTransposed(W, light.posDir))), 0.0f);
            } else {
                const float3 q = apply(W, float4(p.x, p.y, p.z, 1.0f)).xyz();
                const float3 delta = light.posDir - q;
                // The z difference counts twice in the squared distance.
                const float r = std::sqrt(delta.x * delta.x + delta.y * delta.y + 2.0f * delta.z * delta.z);
                const float3 dir = r > 0.0f ? delta * (1.0f / r) : delta;
                // The facing term is scaled by 4 and clamped, so n·dir of 0.25 or more gives full
                // strength and anything facing away gives none.
                const float s = std::clamp(Kova::dot(n, applyTransposed(W, dir)) * 4.0f, 0.0f, 1.0f);
                // With kc 8 and kl, kq 0 this is 1/(0.5 + 0.5) = 1. With kc 1 it is 1/0.5625 ≈
                // 1.7778, which the fmod wraps to about 0.7778.
                float a = 1.0f / (0.5f + float(light.kc) / 16.0f + float(light.kl) * r / 32768.0f +
                                  float(light.kq) * r * r / 524288.0f);
                a = std::fmod(a, 1.00000095f);
                sum = sum + light.col * (s * a);
            }
        }
        // Only the upper bound is applied to the summed light.
        out.color.x = std::min(sum.x, 1.0f);
        out.color.y = std::min(sum.y, 1.0f);
        out.color.z = std::min(sum.z, 1.0f);
    }

    // A zero w is replaced by 1e-6 to avoid dividing by zero. y is divided by −w, so clip-space +y
    // moves up the screen.
    const float w = clip.w == 0.0f ? 0.000001f : clip.w;
    // The viewport shares the view-projection index, since each viewport entry belongs with its
    // matrix.
    const Kova::RSPViewport& viewport = d.rspViewports[d.viewProjIndices[i]];
    out.position = {clip.x / w * viewport.scale.x + viewport.translate.x,
                    clip.y / -w * viewport.scale.y + viewport.translate.y,
                    clip.z / w * viewport.scale.z + viewport.translate.z, w};
    return out;
}

// Suite-wide Vulkan device, shader library, worker and uploader, created once. Each test gets a
// fresh RSP state with an interpreter whose F3DEX2 ucode is already loaded.
class VertexGpu : public kova_test::RSPTest {
protected:
    static void SetUpTestSuite() {
        // Without a device nothing else is created, and the ASSERT in SetUp fails every test.
        vulkan = new kova_test::VulkanDevice(true);
        if (vulkan->device == nullptr) {
            return;
        }
        library = new Kova::ShaderLibrary(false, false);
        library->setup(vulkan->renderInterface.get(), vulkan->device.get());
        nerith::RenderMultisampling one;
        one.sampleCount = 1;
        library->setupMultisampling(vulkan->renderInterface.get(), vulkan->device.get(), one);
        worker = new Kova::RenderWorker(vulkan->device.get(), "Vertex Test", nerith::RenderCommandListType::DIRECT);
        uploader = new Kova::BufferUploader(vulkan->device.get());
    }

    // Deleted in the reverse order of creation, then nulled.
    static void TearDownTestSuite() {
        delete uploader;
        delete worker;
        delete library;
        delete vulkan;
        uploader = nullptr;
        worker = nullptr;
        library = nullptr;
        vulkan = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(vulkan->device, nullptr);
        RSPTest::SetUp();
        // Patterned ucode bytes whose 64-byte hashes the database lists, so loadUcodeGBI finds the
        // version.
        for (uint32_t i = 0; i < 0x40; i++) {
            rdram[TextAddress + i] = uint8_t(i * 7 + 3);
            rdram[DataAddress + i] = uint8_t(i * 13 + 5);
        }
        Kova::GBIDatabase database;
        database.text = {{0x40, XXH3_64bits(rdram + TextAddress, 0x40), {&F3DEX2PointLights}}};
        database.data = {{0x40, XXH3_64bits(rdram + DataAddress, 0x40), {&F3DEX2PointLights}}};
        interpreter = std::make_unique<Kova::DisplayListInterpreter>(database);
        // The interpreter and the state are linked both ways before the ucode is loaded.
        interpreter->setState(state.get());
        state->setInterpreter(interpreter.get());
        interpreter->loadUcodeGBI(TextAddress, DataAddress, true);
        ASSERT_NE(interpreter->getCurrentGBI(), nullptr);
    }

    void TearDown() override {
        // Any message from the Vulkan validation layer fails the test that caused it.
        for (const std::string& message : kova_test::VulkanDevice::takeValidationMessages()) {
            ADD_FAILURE() << "validation: " << message;
        }
    }

    static nerith::RenderDevice* device() { return vulkan->device.get(); }

    // F3DEX2 records.
    void putNormalVertex(uint32_t address, int x, int y, int z, int nx, int ny, int nz, int alpha, int s = 0,
                         int t = 0) {
        // nx, ny, nz and alpha are packed into the colour word, from the highest byte down.
        DisplayListBuilder::putVertex(rdram, address, x, y, z, s, t,
                                      (uint32_t(uint8_t(nx)) << 24) | (uint32_t(uint8_t(ny)) << 16) |
                                          (uint32_t(uint8_t(nz)) << 8) | uint32_t(uint8_t(alpha)));
    }
    void putPointLight(uint32_t address, uint32_t rgb, int x, int y, int z, int kc, int kl, int kq) {
        // Colour sits in the top 24 bits of both words; kc is the low byte of the first word and
        // kl of the second. The position halves are at 8, 10 and 12, and kq is at byte 14.
        putWord(address, (rgb << 8) | uint32_t(kc & 0xFF));
        putWord(address + 4, (rgb << 8) | uint32_t(kl & 0xFF));
        putHalf(address + 8, x);
        putHalf(address + 10, y);
        putHalf(address + 12, z);
        putByte(address + 14, kq);
    }
    // Light slot k (0-based) through G_MOVEMEM, and the count of directional lights.
    static void light(DisplayListBuilder& list, uint32_t slot, uint32_t address) {
        // The offset field is (slot + 2)·3, so light slot 0 follows the two look-at axes that
        // lookAt writes at 0 and 3.
        list.raw(0xDC000000u | (1u << 19) | (((slot + 2) * 3) << 8) | 10u, address);
    }
    static void lookAt(DisplayListBuilder& list, uint32_t axis, uint32_t address) {
        list.raw(0xDC000000u | (1u << 19) | ((axis * 3) << 8) | 10u, address);
    }
    // The value written is count·24.
    static void lightCount(DisplayListBuilder& list, uint32_t count) { list.raw(0xDB020000u, count * 24); }
    static void fog(DisplayListBuilder& list, int16_t multiplier, int16_t offset) {
        list.raw(0xDB080000u, (uint32_t(uint16_t(multiplier)) << 16) | uint16_t(offset));
    }
    static void modifyVertex(DisplayListBuilder& list, uint32_t slot, uint32_t where, uint32_t value) {
        // where selects the field to change, and the low bits hold slot·2.
        list.raw(0x02000000u | (where << 16) | (slot * 2), value);
    }

    // Index ranges of the recorded vertices, by batch.
    struct Frame {
        uint32_t unlit = 0;
        uint32_t fogged = 0;
        uint32_t lit = 0;
        uint32_t pointKc8 = 0;
        uint32_t pointKc1 = 0;
        uint32_t textureGenAcos = 0;
        uint32_t textureGenLinear = 0;
        uint32_t xyModified = 0;
        uint32_t zModified = 0;
    };

    // The frame: a perspective camera with a rotated and moved modelview; unlit coloured
    // vertices, fogged ones, vertices lit by two directional lights and a point light, a
    // point light alone with kc 8 and then kc 1, texture generation with and without the
    // arc-cosine mapping, and screen-position modifications.
    Frame recordFrame() {
        const float perspective[16] = {1.5f, 0, 0, 0, 0, 2.0f, 0, 0, 0, 0, -1.0f, -1.0f, 0, 0, -2.0f, 0};
        // Rotation about y by (cos 0.8, sin 0.6), then a move.
        const float modelview[16] = {0.8f, 0, -0.6f, 0, 0, 1, 0, 0, 0.6f, 0, 0.8f, 0, 3.0f, -2.0f, -30.0f, 1};
        DisplayListBuilder::putMatrix(rdram, ProjectionAddress, perspective);
        DisplayListBuilder::putMatrix(rdram, ModelviewAddress, modelview);
        DisplayListBuilder::putViewport(rdram, ViewportAddress, 640, 480, 511, 640, 480, 511);

        uint32_t address = VerticesAddress;
        // Loads count records into slots 0 onward, draws one triangle, and moves address on 16
        // bytes per record so the next batch reads the records that follow.
        const auto batch = [&](DisplayListBuilder& list, uint32_t count) {
            list.vertices(address, count, 0);
            list.triangle(0, 1, 2);
            address += 16 * count;
        };
        // Eight vertices on a slanted grid with their own colours.
        for (uint32_t k = 0; k < 8; k++) {
            // Each k gets its own colour word, so every vertex has a distinct colour and alpha.
            DisplayListBuilder::putVertex(rdram, VerticesAddress + 16 * k, int(k % 4) * 5 - 8, int(k / 4) * 6 - 3,
                                          int(k) * 2 - 7, int(k) * 100, int(k) * 50,
                                          0x10203040u * (k + 1) + 0x0F0E0D0Cu);
        }
        // Fogged: pairs at one depth (in the modelview's space too) with different heights
        // and alphas.
        const uint32_t fogBase = VerticesAddress + 16 * 8;
        for (uint32_t k = 0; k < 6; k++) {
            // Vertices 2j and 2j+1 share x and z but have y 5 and −3, with alphas 10, 50, 90 and
            // so on, so each pair differs only in height and alpha.
            putNormalVertex(fogBase + 16 * k, int(k / 2) * 4 - 4, (k % 2 == 0) ? 5 : -3, int(k / 2) * 8 - 10, 0, 0, 0,
                            int(k) * 40 + 10);
        }
        // Lit by two directional lights, a point light and the ambient one.
        const uint32_t litBase = fogBase + 16 * 6;
        const int normals[8][3] = {{0, 0, 127},  {0, 127, 0},  {127, 0, 0},   {73, 73, 73},
                                   {-90, 0, 90}, {0, -127, 0}, {50, -60, 90}, {-30, 100, -60}};
        for (uint32_t k = 0; k < 8; k++) {
            putNormalVertex(litBase + 16 * k, int(k) * 3 - 10, int(k % 3) * 4 - 4, int(k % 4) * 3 - 5, normals[k][0],
                            normals[k][1], normals[k][2], 200);
        }
        // A point light alone: the vertex faces it, so the result is its colour times the
        // attenuation.
        const uint32_t pointBase = litBase + 16 * 8;
        for (uint32_t k = 0; k < 3; k++) {
            // Three vertices at x = 0, 1, 2 with normal +z and alpha 255.
            putNormalVertex(pointBase + 16 * k, int(k), 0, 0, 0, 0, 127, 255);
        }
        // Texture generation.
        const uint32_t genBase = pointBase + 16 * 3;
        const int genNormals[6][3] = {{0, 0, 127},   {64, 0, 110},   {0, 64, 110},
                                      {-50, 80, 80}, {100, -40, 60}, {20, 20, 120}};
        for (uint32_t k = 0; k < 6; k++) {
            putNormalVertex(genBase + 16 * k, int(k) * 2 - 5, int(k % 2) * 3, int(k) - 3, genNormals[k][0],
                            genNormals[k][1], genNormals[k][2], 255);
        }

        // Slots 0–3 for the lit batch: two directional lights, a point light with kc 3, and
        // ambient 0x181818.
        putLight(LightsAddress, 0xC08040, 40, 60, 70);
        putLight(LightsAddress + 16, 0x3060A0, -80, 20, 50);
        putPointLight(LightsAddress + 32, 0x80FF40, 10, 20, -20, 3, 40, 12);
        putLight(LightsAddress + 48, 0x181818, 0, 0, 0);
        // In the modelview's space the light at (3, -2, -20) is 10 units in front of vertex
        // (0, 0, 0) along its normal (0, 0, 1).
        putPointLight(LightsAddress + 64, 0x800000, 3, -2, -20, 8, 0, 0);
        putPointLight(LightsAddress + 80, 0x800000, 3, -2, -20, 1, 0, 0);
        // Black ambient for the point batches, so their colour is the point light's alone: red
        // 128/255 and green 0.
        putLight(LightsAddress + 96, 0x000000, 0, 0, 0);
        // Look-at axes for texture generation; their colour is not used.
        putLight(LightsAddress + 112, 0, 100, 20, 30);
        putLight(LightsAddress + 128, 0, -20, 110, 40);

        Frame frame;
        DisplayListBuilder list;
        list.matrix(ProjectionAddress, 0x04 | 0x02 | 0x01).matrix(ModelviewAddress, 0x02 | 0x01);
        list.viewport(ViewportAddress).texture(0, 0, true, 0x8000, 0x4000);
        // Batch starts: 8 unlit (0–7), 6 fogged (8–13), 8 lit (14–21), 3 with kc 8 (22–24), 3 with
        // kc 1 (25–27), 6 and 6 generated (28–39), then 8 reloaded (40–47). Slots 3 and 4 of the
        // last load are therefore 43 and 44.
        frame.unlit = 0;
        batch(list, 8);
        list.geometryMode(0, Fog);
        fog(list, FogMultiplier, int16_t(FogOffset));
        frame.fogged = 8;
        batch(list, 6);
        list.geometryMode(Fog, Lighting | PointLighting);
        // Three lights plus the ambient in slot 3, so the lit vertices record a light count of 4.
        lightCount(list, 3);
        light(list, 0, LightsAddress);
        light(list, 1, LightsAddress + 16);
        light(list, 2, LightsAddress + 32);
        light(list, 3, LightsAddress + 48);
        frame.lit = 14;
        batch(list, 8);
        lightCount(list, 1);
        light(list, 0, LightsAddress + 64);
        light(list, 1, LightsAddress + 96);
        frame.pointKc8 = 22;
        batch(list, 3);
        // Only slot 0 changes, and the same three records are reloaded, so the kc 1 vertices sit
        // exactly where the kc 8 ones did.
        light(list, 0, LightsAddress + 80);
        frame.pointKc1 = 25;
        list.vertices(pointBase, 3, 0).triangle(0, 1, 2);
        // Point lighting goes off and both generation bits go on, with a different texture scale.
        // The recorded look-at index then has bits 0 and 1 set, which the reference maps through
        // the arc cosine.
        list.geometryMode(PointLighting, TextureGen | TextureGenLinear).texture(0, 0, true, 0x07C0, 0x0F80);
        lookAt(list, 0, LightsAddress + 112);
        lookAt(list, 1, LightsAddress + 128);
        frame.textureGenAcos = 28;
        list.vertices(genBase, 6, 0).triangle(0, 1, 2);
        // With the linear bit cleared, only bit 0 remains, which selects the reference's linear
        // mapping.
        list.geometryMode(TextureGenLinear, 0);
        frame.textureGenLinear = 34;
        list.vertices(genBase, 6, 0).triangle(0, 1, 2);
        // Back to the first batch: slot 3 moves on screen, slot 4 in depth (both are used by
        // no triangle of this load, so they are modified in place).
        list.geometryMode(Lighting | TextureGen, 0).texture(0, 0, true, 0x8000, 0x4000);
        list.vertices(VerticesAddress, 8, 0).triangle(0, 1, 2);
        // The signed x goes in the high half and y in the low half. The test expects −123·0.25 and
        // 2000·0.25.
        modifyVertex(list, 3, 0x18, (uint32_t(uint16_t(int16_t(-123))) << 16) | uint16_t(int16_t(2000)));
        // A raw z word, which the test expects to read back as 0x12345/65536.
        modifyVertex(list, 4, 0x1C, 0x00012345u);
        frame.xyModified = 43;
        frame.zModified = 44;
        list.fullSync().end();
        list.write(rdram, ListAddress);
        interpreter->processDisplayLists(ListAddress, rdram + ListAddress);
        return frame;
    }

    // The interpreter records this frame as the queue's first workload.
    Kova::Workload& recorded() { return state->workloadQueue->workloads[0]; }

    // Gives every vertex a velocity and a texture-coordinate velocity (the frame matching's
    // part), and the transform lists the world pass reads.
    static void addInterpolationData(Kova::Workload& w) {
        Kova::DrawData& d = w.drawData;
        for (size_t k = 0; k < d.velFloats.size(); k++) {
            // Values from −2.25 to 2.25 in steps of 0.75, repeating every 7 floats, so
            // neighbouring components differ.
            d.velFloats[k] = float(int(k % 7) - 3) * 0.75f;
        }
        for (size_t k = 0; k < d.tcVelFloats.size(); k++) {
            d.tcVelFloats[k] = float(int(k % 5) - 2) * 3.0f;
        }
    }

    struct Transforms {
        std::vector<float4x4> inverseTransposed;
        std::vector<float4x4> previous;
    };

    // Inverse transposes for the normals. The previous transforms are the world matrices with
    // (1.5, −0.5, 2) added to the translation row, so world velocities differ from the vertex
    // velocities alone.
    static Transforms interpolationTransforms(const Kova::DrawData& d) {
        Transforms t;
        for (const float4x4& world : d.worldTransforms) {
            t.inverseTransposed.push_back(Kova::transpose(Kova::inverse(world)));
            float4x4 previous = world;
            previous[3] = previous[3] + float4(1.5f, -0.5f, 2.0f, 0.0f);
            t.previous.push_back(previous);
        }
        return t;
    }

    // Uploads the draw data and the transforms, and makes the output buffers.
    static void upload(Kova::Workload& w, const Transforms& transforms) {
        namespace Flag = nerith::RenderBufferFlag;
        // The draw ranges are updated before drawDataUploads builds its list. The four transform
        // uploads are appended so a single submit and copy pass carries everything.
        w.updateDrawRanges();
        std::vector<Kova::BufferUpload> uploads = w.drawDataUploads(device()->getCapabilities().raytracing);
        const Kova::DrawData& d = w.drawData;
        const auto matrices = [&](const std::vector<float4x4>& list, uint32_t slot) {
            // 64 bytes per element: one 4×4 float matrix.
            uploads.push_back({list.data(), 0, list.size(), 64, Flag::STORAGE, {}, &w.drawBuffers[slot]});
        };
        matrices(d.worldTransforms, Kova::DrawBufferSlot::WorldTransforms);
        matrices(d.viewProjTransforms, Kova::DrawBufferSlot::ViewProjTransforms);
        matrices(transforms.inverseTransposed, Kova::DrawBufferSlot::InvTWorldTransforms);
        matrices(transforms.previous, Kova::DrawBufferSlot::PrevWorldTransforms);
        uploader->submit(worker, uploads);
        {
            Kova::RenderWorkerScope scope(worker);
            uploader->recordBarriersBeforeCopy(worker);
            uploader->recordCopies(worker);
            uploader->recordBarriersAfterCopy(worker);
            uploader->waitForUploads();
        }
        // The output buffers are made only after the inputs are copied, and the data is then
        // marked as uploaded.
        w.ensureOutputBuffers(worker);
        w.markDrawDataUploaded();
    }

    // Copies count values of T from the start of source into a readback buffer, then maps it and
    // copies them out.
    template <typename T> static std::vector<T> readBack(nerith::RenderBuffer* source, uint64_t count) {
        const uint64_t size = count * sizeof(T);
        auto readback = device()->createBuffer({size, nerith::RenderHeapType::READBACK, 0, false});
        {
            Kova::RenderWorkerScope scope(worker);
            nerith::RenderBufferBarrier barrier = {source, nerith::RenderBufferAccess::READ};
            worker->commandList->barriers(nerith::RenderBarrierStage::COPY, &barrier, 1, nullptr, 0);
            worker->commandList->copyBufferRegion({readback.get(), 0}, {source, 0}, size);
        }
        std::vector<T> values(count);
        const nerith::RenderRange range = {0, size};
        std::memcpy(values.data(), readback->map(0, &range), size);
        readback->unmap(0, nullptr);
        return values;
    }

    // Fills a GPU buffer with a byte pattern.
    static void fill(nerith::RenderBuffer* target, uint64_t size, uint8_t pattern) {
        // A mapped upload buffer holds the pattern, and a recorded copy moves it to the target.
        auto staging = device()->createBuffer({size, nerith::RenderHeapType::UPLOAD, 0, false});
        std::memset(staging->map(0, nullptr), pattern, size);
        staging->unmap(0, nullptr);
        Kova::RenderWorkerScope scope(worker);
        nerith::RenderBufferBarrier barrier = {target, nerith::RenderBufferAccess::WRITE};
        worker->commandList->barriers(nerith::RenderBarrierStage::COPY, &barrier, 1, nullptr, 0);
        worker->commandList->copyBufferRegion({target, 0}, {staging.get(), 0}, size);
    }

    struct Outputs {
        std::vector<float4> positions;
        std::vector<float2> texCoords;
        std::vector<float4> colors;
    };

    static Outputs readOutputs(Kova::Workload& w, uint32_t count) {
        using namespace Kova::OutputBufferSlot;
        return {readBack<float4>(w.outputBuffers[ScreenPositions].buffer.get(), count),
                readBack<float2>(w.outputBuffers[TexCoords].buffer.get(), count),
                readBack<float4>(w.outputBuffers[Colors].buffer.get(), count)};
    }

    // prepare takes the previous and current frame weights; the command list is recorded only
    // after it.
    static void process(Kova::RSPProcessor& processor, Kova::Workload& w, float prev, float cur) {
        processor.prepare(Kova::RSPPrepareParams::of(w, prev, cur));
        Kova::RenderWorkerScope scope(worker);
        processor.recordCommandList(worker, library, w.outputBuffers);
    }

    static inline kova_test::VulkanDevice* vulkan = nullptr;
    static inline Kova::ShaderLibrary* library = nullptr;
    static inline Kova::RenderWorker* worker = nullptr;
    static inline Kova::BufferUploader* uploader = nullptr;
    std::unique_ptr<Kova::DisplayListInterpreter> interpreter;
};

// 1/256 of a pixel, one 8-bit colour step, and 1/64 of a texel.
constexpr float PixelTolerance = 1.0f / 256.0f;
constexpr float ColorTolerance = 1.0f / 255.0f;
constexpr float TexelTolerance = 1.0f / 64.0f;

TEST_F(VertexGpu, RecordedFrameMatchesTheCpuScreenPositionsAndTheReference) {
    const Frame frame = recordFrame();
    Kova::Workload& w = recorded();
    const Kova::DrawData& d = w.drawData;
    ASSERT_EQ(d.vertexCount(), 48u);
    // The frame exercises what it is meant to.
    EXPECT_EQ(d.fogIndices[frame.fogged], 1u);
    EXPECT_EQ(d.lightCounts[frame.lit], 4u);
    EXPECT_EQ(d.rspLights[d.lightIndices[frame.lit] + 2].kc, 3u);
    EXPECT_EQ(d.rspLights[d.lightIndices[frame.pointKc1]].kc, 1u);
    EXPECT_EQ(d.lookAtIndices[frame.textureGenAcos] & 3u, 3u);
    EXPECT_EQ(d.lookAtIndices[frame.textureGenLinear] & 3u, 1u);
    ASSERT_EQ(d.modifyPosUints.size(), 4u);

    addInterpolationData(w);
    upload(w, interpolationTransforms(d));
    w.resetVertexOutputs();
    Kova::RSPProcessor processor(device());

    // Without interpolation: the RSP's own screen positions (with the modifications).
    process(processor, w, 0.0f, 1.0f);
    const Outputs out = readOutputs(w, d.vertexCount());
    for (uint32_t i = 0; i < d.vertexCount(); i++) {
        SCOPED_TRACE(i);
        const float4& cpu = d.screenPosFloats[i];
        EXPECT_NEAR(out.positions[i].x, cpu.x, PixelTolerance);
        EXPECT_NEAR(out.positions[i].y, cpu.y, PixelTolerance);
        EXPECT_NEAR(out.positions[i].z, cpu.z, PixelTolerance);
        // w is compared with the triangle positions' w.
        EXPECT_NEAR(out.positions[i].w, d.triPosFloats[i].w, 1e-4f);
        const Processed ref = referenceVertex(d, i, 1.0f);
        for (int c = 0; c < 4; c++) {
            EXPECT_NEAR(out.colors[i][c], ref.color[c], ColorTolerance) << "channel " << c;
        }
        EXPECT_NEAR(out.texCoords[i].x, ref.texCoord.x, TexelTolerance);
        EXPECT_NEAR(out.texCoords[i].y, ref.texCoord.y, TexelTolerance);
    }

    // Values worked out by hand. Fog index 0 keeps the vertex's alpha; with fog, vertices at
    // one depth share an alpha whatever their own.
    EXPECT_NEAR(out.colors[0].w, d.colBytes[3] / 255.0f, 1e-6f);
    EXPECT_NE(d.colBytes[4 * size_t(frame.fogged) + 3], d.colBytes[4 * size_t(frame.fogged + 1) + 3]);
    for (uint32_t k = 0; k < 6; k += 2) {
        EXPECT_NEAR(out.colors[frame.fogged + k].w, out.colors[frame.fogged + k + 1].w, 1e-5f) << k;
    }
    // The middle pair's fog alpha lies strictly inside (0, 1), so the clamp does not hide the
    // depth dependence.
    EXPECT_GT(out.colors[frame.fogged + 2].w, 0.05f);
    EXPECT_LT(out.colors[frame.fogged + 2].w, 0.95f);
    // A point light with kc 8 attenuates by 1; with kc 1 by 1 / 0.5625 wrapped to 0.7778.
    EXPECT_NEAR(out.colors[frame.pointKc8].x, 128 / 255.0f, 1e-5f);
    // 1/0.5625 − 1.00000095 ≈ 0.7778, times 128/255 gives about 0.3904.
    EXPECT_NEAR(out.colors[frame.pointKc1].x, 128 / 255.0f * (1.0f / 0.5625f - 1.00000095f), 1e-5f);
    EXPECT_EQ(out.colors[frame.pointKc8].y, 0.0f);
    // The modifications: x and y alone, then z alone.
    EXPECT_EQ(out.positions[frame.xyModified].x, -123 * 0.25f);
    EXPECT_EQ(out.positions[frame.xyModified].y, 2000 * 0.25f);
    EXPECT_NEAR(out.positions[frame.xyModified].z, referenceVertex(d, frame.xyModified, 1.0f).position.z,
                PixelTolerance);
    EXPECT_EQ(out.positions[frame.zModified].z, float(0x12345) / 65536.0f);
    EXPECT_NEAR(out.positions[frame.zModified].x, referenceVertex(d, frame.zModified, 1.0f).position.x, PixelTolerance);
    // The two texture-generation mappings give different coordinates for the same normals.
    float mappingDifference = 0.0f;
    for (uint32_t k = 0; k < 6; k++) {
        mappingDifference = std::max(mappingDifference, std::fabs(out.texCoords[frame.textureGenAcos + k].x -
                                                                  out.texCoords[frame.textureGenLinear + k].x));
    }
    // The two mappings differ by more than a texel for at least one vertex.
    EXPECT_GT(mappingDifference, 1.0f);

    // Halfway to the frame: positions and loaded texture coordinates move back along their
    // velocities.
    w.resetVertexOutputs();
    process(processor, w, 0.5f, 0.5f);
    const Outputs half = readOutputs(w, d.vertexCount());
    for (uint32_t i = 0; i < d.vertexCount(); i++) {
        // The reference ignores screen-position modifications, so the two modified vertices are
        // skipped.
        if (i == frame.xyModified || i == frame.zModified) {
            continue;
        }
        SCOPED_TRACE(i);
        const Processed ref = referenceVertex(d, i, 0.5f);
        for (int c = 0; c < 4; c++) {
            EXPECT_NEAR(half.positions[i][c], ref.position[c], PixelTolerance) << "component " << c;
            EXPECT_NEAR(half.colors[i][c], ref.color[c], ColorTolerance) << "channel " << c;
        }
        EXPECT_NEAR(half.texCoords[i].x, ref.texCoord.x, TexelTolerance);
        EXPECT_NEAR(half.texCoords[i].y, ref.texCoord.y, TexelTolerance);
    }
    // Vertex 0 really moved at half weight, so the match is not trivial.
    EXPECT_GT(std::fabs(half.positions[0].x - out.positions[0].x), 0.1f);
}

TEST_F(VertexGpu, ThreadsPastTheCountWriteNothing) {
    recordFrame();
    Kova::Workload& w = recorded();
    const uint32_t n = w.drawData.vertexCount();
    upload(w, interpolationTransforms(w.drawData));
    using namespace Kova::OutputBufferSlot;
    // 16 bytes per float4 screen position.
    const uint64_t capacity = w.outputBuffers[ScreenPositions].capacity / 16;
    // At least 16 spare slots past the last vertex, so any stray write beyond the count would
    // show.
    ASSERT_GE(capacity, uint64_t(n) + 16);
    for (uint32_t slot : {ScreenPositions, TexCoords, Colors}) {
        fill(w.outputBuffers[slot].buffer.get(), w.outputBuffers[slot].capacity, 0x7F);
    }
    // The last vertex alone: one group of 64 threads, of which 63 have nothing to do.
    w.outputBuffers[ScreenPositions].written = 16 * uint64_t(n - 1);
    w.outputBuffers[TexCoords].written = 8 * uint64_t(n - 1);
    w.outputBuffers[Colors].written = 16 * uint64_t(n - 1);
    // With no modifications, nothing but the vertex pass can write positions.
    w.drawData.modifyPosUints.clear();
    Kova::RSPProcessor processor(device());
    process(processor, w, 0.0f, 1.0f);
    EXPECT_EQ(processor.processCB.vertexStart, n - 1);
    EXPECT_EQ(processor.processCB.vertexCount, 1u);
    // Nothing new: nothing is dispatched.
    process(processor, w, 0.0f, 1.0f);
    EXPECT_EQ(processor.processCB.vertexCount, 0u);

    // Four 32-bit words per vertex, for the whole capacity.
    const std::vector<uint32_t> words = readBack<uint32_t>(w.outputBuffers[ScreenPositions].buffer.get(), capacity * 4);
    const std::vector<uint32_t> colors = readBack<uint32_t>(w.outputBuffers[Colors].buffer.get(), capacity * 4);
    for (uint64_t v = 0; v < capacity; v++) {
        const bool processed = v == n - 1;
        for (uint32_t c = 0; c < 4; c++) {
            // Every word of the processed vertex differs from the pattern, and every other vertex
            // keeps it.
            EXPECT_EQ(words[v * 4 + c] == 0x7F7F7F7Fu, !processed) << "vertex " << v;
            EXPECT_EQ(colors[v * 4 + c] == 0x7F7F7F7Fu, !processed) << "vertex " << v;
        }
    }
}

TEST_F(VertexGpu, WorldPassBlendsBothFramesByTheirWeights) {
    recordFrame();
    Kova::Workload& w = recorded();
    const Kova::DrawData& d = w.drawData;
    addInterpolationData(w);
    const Transforms transforms = interpolationTransforms(d);
    upload(w, transforms);
    w.resetWorldOutputs();
    Kova::RSPWorld world(device());
    // Weights 0.5 and 1.0: the expected previous position takes half the velocity off and uses the
    // previous transform.
    world.prepare(Kova::RSPPrepareParams::of(w, 0.5f, 1.0f));
    {
        Kova::RenderWorkerScope scope(worker);
        world.recordCommandList(worker, library, w.outputBuffers);
    }
    using namespace Kova::OutputBufferSlot;
    const uint32_t n = d.vertexCount();
    const std::vector<float4> positions = readBack<float4>(w.outputBuffers[WorldPositions].buffer.get(), n);
    const std::vector<float4> normals = readBack<float4>(w.outputBuffers[WorldNormals].buffer.get(), n);
    const std::vector<float4> velocities = readBack<float4>(w.outputBuffers[WorldVelocities].buffer.get(), n);
    bool sawZeroNormal = false;
    for (uint32_t i = 0; i < n; i++) {
        SCOPED_TRACE(i);
        const uint16_t index = d.worldIndices[i];
        const float* p = &d.posFloats[size_t(i) * 3];
        const float* v = &d.velFloats[size_t(i) * 3];
        // The current world position uses the stored position with no velocity applied.
        const float4 current = apply(d.worldTransforms[index], float4(p[0], p[1], p[2], 1.0f));
        const float4 previous =
            apply(transforms.previous[index], float4(p[0] - v[0] * 0.5f, p[1] - v[1] * 0.5f, p[2] - v[2] * 0.5f, 1));
        const uint8_t* raw = &d.colBytes[size_t(i) * 4];
        const float3 n3 = float3(float(int8_t(raw[0])), float(int8_t(raw[1])), float(int8_t(raw[2])));
        // A zero normal is expected as (0, 0, 0, 1).
        float4 normal(0, 0, 0, 1);
        if (n3.x != 0 || n3.y != 0 || n3.z != 0) {
            const float3 t = apply(transforms.inverseTransposed[index], float4(n3.x, n3.y, n3.z, 0)).xyz();
            const float3 unit = normalizedOrSame(t);
            normal = float4(unit.x, unit.y, unit.z, 1.0f);
        } else {
            sawZeroNormal = true;
        }
        for (int c = 0; c < 4; c++) {
            EXPECT_NEAR(positions[i][c], current[c], 1e-3f) << c;
            EXPECT_NEAR(velocities[i][c], current[c] - previous[c], 1e-3f) << c;
            EXPECT_NEAR(normals[i][c], normal[c], 1e-4f) << c;
        }
    }
    // The fogged records have zero normals, so this branch is exercised.
    EXPECT_TRUE(sawZeroNormal);
}

TEST_F(VertexGpu, SmoothNormalsAverageTheFacesMeetingAtACorner) {
    // Two triangles folded along a shared edge (the shared corners are separate vertices of
    // one colour), and a third one of another colour on the same edge.
    const std::vector<float4> positions = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1},  {0, 0, 0, 1}, {0, 1, 0, 1},
                                           {0, 0, 1, 1}, {0, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}};
    const float4 red(1, 0, 0, 1), blue(0, 0, 1, 1);
    const std::vector<float4> colors = {red, red, red, red, red, red, blue, blue, blue};
    const std::vector<uint32_t> faces = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    namespace Flag = nerith::RenderBufferFlag;
    const auto make = [&](const void* data, uint64_t size, uint32_t flags) {
        auto buffer = device()->createBuffer({size, nerith::RenderHeapType::UPLOAD, flags, false});
        if (data != nullptr) {
            std::memcpy(buffer->map(0, nullptr), data, size);
            buffer->unmap(0, nullptr);
        }
        return buffer;
    };
    auto positionBuffer = make(positions.data(), positions.size() * 16, Flag::STORAGE);
    auto colorBuffer = make(colors.data(), colors.size() * 16, Flag::STORAGE);
    auto faceBuffer = make(faces.data(), faces.size() * 4, Flag::STORAGE);
    auto normalBuffer = device()->createBuffer(
        {positions.size() * 16, nerith::RenderHeapType::DEFAULT, Flag::STORAGE | Flag::UNORDERED_ACCESS, false});
    Kova::RSPSmoothNormalDescriptorSet set(device());
    const nerith::RenderBufferStructuredView view16 = {16, 0}, view4 = {4, 0};
    set.descriptorSet->setBuffer(set.srcWorldPos, positionBuffer.get(), 0, &view16, nullptr);
    set.descriptorSet->setBuffer(set.srcCol, colorBuffer.get(), 0, &view16, nullptr);
    set.descriptorSet->setBuffer(set.srcFaceIndices, faceBuffer.get(), 0, &view4, nullptr);
    set.descriptorSet->setBuffer(set.dstWorldNorm, normalBuffer.get(), 0, &view16, nullptr);
    // Push constants: face index start 0 and a count of 9 indices, handled by a single group.
    const uint32_t constants[2] = {0, uint32_t(faces.size())};
    {
        Kova::RenderWorkerScope scope(worker);
        nerith::RenderBufferBarrier barrier = {normalBuffer.get(), nerith::RenderBufferAccess::WRITE};
        worker->commandList->barriers(nerith::RenderBarrierStage::COMPUTE, &barrier, 1, nullptr, 0);
        worker->commandList->setPipeline(library->rspSmoothNormal.pipeline.get());
        worker->commandList->setComputePipelineLayout(library->rspSmoothNormal.pipelineLayout.get());
        worker->commandList->setComputePushConstants(0, constants, 0, sizeof(constants));
        worker->commandList->setComputeDescriptorSet(set.descriptorSet.get(), 0);
        worker->commandList->dispatch(1, 1, 1);
    }
    const std::vector<float4> normals = readBack<float4>(normalBuffer.get(), positions.size());
    // Faces: +z for the first, +x for the second, -z for the blue one. A corner counts a face
    // once for each of the face's corners near it: (1, 0, 0) is near two corners of the
    // first face and one of the second, (0, 0, 1) near one of the first and two of the second.
    const float h = std::sqrt(0.5f), s = 1.0f / std::sqrt(5.0f);
    const float4 expected[9] = {{h, 0, h, 1},     {s, 0, 2 * s, 1}, {h, 0, h, 1},  {h, 0, h, 1}, {h, 0, h, 1},
                                {2 * s, 0, s, 1}, {0, 0, -1, 1},    {0, 0, -1, 1}, {0, 0, -1, 1}};
    for (uint32_t i = 0; i < 9; i++) {
        for (int c = 0; c < 4; c++) {
            EXPECT_NEAR(normals[i][c], expected[i][c], 1e-5f) << "corner " << i << " component " << c;
        }
    }
}

// The vertex depth test against a 16 x 8 background depth, at resolution scale 2: the
// triangles of the block collapse onto the test vertex when the background is
// not farther than it.
class VertexTestZGpu : public VertexGpu, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(VertexTestZGpu, CollapsesOnlyWhenTheBackgroundIsNotFarther) {
    const uint32_t samples = GetParam();
    nerith::RenderMultisampling multisampling;
    multisampling.sampleCount = samples;
    Kova::RenderTarget depth(0x100000, Kova::RenderTarget::UsageDepth, multisampling, false);
    depth.setupDepth(worker, 16, 8);
    // Left half 0.5, right half 0.25.
    {
        Kova::RenderWorkerScope scope(worker);
        depth.clearDepthTarget(worker);
        // The whole target is cleared to 0.5, then the rect from x = 8 to 16 is cleared to 0.25.
        worker->commandList->clearDepth(true, false, 0.5f, 0, nullptr, 0);
        const nerith::RenderRect right = {8, 0, 16, 8};
        worker->commandList->clearDepth(true, false, 0.25f, 0, &right, 1);
        // The framebuffer is unbound before the depth texture is moved to shader-read layout for
        // the compute pass.
        worker->commandList->setFramebuffer(nullptr);
        nerith::RenderTextureBarrier toRead = {depth.texture.get(), nerith::RenderTextureLayout::SHADER_READ};
        worker->commandList->barriers(nerith::RenderBarrierStage::COMPUTE, nullptr, 0, &toRead, 1);
    }

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float4 position;
        bool collapses;
    };
    const Case cases[] = {
        {{3.0f, 2.0f, 0.5f, 1.0f}, true},        // equal depth
        {{3.0f, 2.0f, 0.75f, 1.0f}, true},       // behind the background
        {{3.0f, 2.0f, 0.25f, 1.0f}, false},      // in front
        {{-400.0f, 9000.0f, 0.4f, 1.0f}, false}, // off screen: the lower left texel, 0.5
        {{-400.0f, 9000.0f, 0.75f, 1.0f}, true}, {{9000.0f, -50.0f, 0.4f, 1.0f}, true}, // the upper right texel, 0.25
        {{9000.0f, -50.0f, 0.2f, 1.0f}, false},  {{nan, 2.0f, 0.75f, 1.0f}, false},
        {{3.0f, inf, 0.75f, 1.0f}, false},       {{3.0f, 2.0f, nan, 1.0f}, false},
    };
    namespace Flag = nerith::RenderBufferFlag;
    const uint32_t caseCount = uint32_t(std::size(cases));
    std::vector<float4> positions;
    for (const Case& c : cases) {
        positions.push_back(c.position);
    }
    // Six source indices, which each case either keeps or overwrites.
    const std::vector<uint32_t> source = {10, 11, 12, 13, 14, 15};
    auto positionBuffer =
        device()->createBuffer({positions.size() * 16, nerith::RenderHeapType::UPLOAD, Flag::STORAGE, false});
    std::memcpy(positionBuffer->map(0, nullptr), positions.data(), positions.size() * 16);
    positionBuffer->unmap(0, nullptr);
    auto sourceBuffer =
        device()->createBuffer({source.size() * 4, nerith::RenderHeapType::UPLOAD, Flag::STORAGE, false});
    std::memcpy(sourceBuffer->map(0, nullptr), source.data(), source.size() * 4);
    sourceBuffer->unmap(0, nullptr);
    // Six 32-bit indices per case.
    const uint64_t destinationSize = uint64_t(caseCount) * 6 * 4;
    auto destination = device()->createBuffer(
        {destinationSize, nerith::RenderHeapType::DEFAULT, Flag::STORAGE | Flag::UNORDERED_ACCESS, false});
    auto params = device()->createBuffer({256, nerith::RenderHeapType::UPLOAD, Flag::CONSTANT, false});

    Kova::RSPVertexTestZDescriptorSet set(device());
    Kova::FramebufferDescriptorSet framebufferSet(device());
    const nerith::RenderBufferStructuredView view16 = {16, 0}, view4 = {4, 0};
    set.descriptorSet->setBuffer(set.screenPos, positionBuffer.get(), 0, &view16, nullptr);
    set.descriptorSet->setBuffer(set.srcFaceIndices, sourceBuffer.get(), 0, &view4, nullptr);
    set.descriptorSet->setBuffer(set.dstFaceIndices, destination.get(), 0, &view4, nullptr);
    framebufferSet.descriptorSet->setBuffer(framebufferSet.FbParams, params.get(), 256, nullptr, nullptr);
    framebufferSet.descriptorSet->setTexture(framebufferSet.gBackgroundDepth, depth.texture.get(),
                                             nerith::RenderTextureLayout::SHADER_READ, depth.textureView.get());
    // Multisampled depth needs its own pipeline.
    const Kova::PipelineRecord& record = samples > 1 ? library->rspVertexTestZMS : library->rspVertexTestZ;
    {
        Kova::RenderWorkerScope scope(worker);
        nerith::RenderBufferBarrier barrier = {destination.get(), nerith::RenderBufferAccess::WRITE};
        worker->commandList->barriers(nerith::RenderBarrierStage::COMPUTE, &barrier, 1, nullptr, 0);
        worker->commandList->setPipeline(record.pipeline.get());
        worker->commandList->setComputePipelineLayout(record.pipelineLayout.get());
        worker->commandList->setComputeDescriptorSet(set.descriptorSet.get(), 0);
        worker->commandList->setComputeDescriptorSet(framebufferSet.descriptorSet.get(), 1);
        // One dispatch per case: vertex k, reading source indices 0–5 and writing at 6k.
        for (uint32_t k = 0; k < caseCount; k++) {
            struct {
                float resolutionScale[2];
                uint32_t vertexIndex, srcIndexStart, dstIndexStart, indexCount;
            } constants = {{2.0f, 2.0f}, k, 0, 6 * k, 6};
            worker->commandList->setComputePushConstants(0, &constants, 0, sizeof(constants));
            worker->commandList->dispatch(1, 1, 1);
        }
    }
    const std::vector<uint32_t> written = readBack<uint32_t>(destination.get(), uint64_t(caseCount) * 6);
    for (uint32_t k = 0; k < caseCount; k++) {
        for (uint32_t j = 0; j < 6; j++) {
            // A collapse writes the case's own vertex index into all six slots.
            EXPECT_EQ(written[6 * k + j], cases[k].collapses ? k : source[j]) << "case " << k << " index " << j;
        }
    }
}

// Single-sample and 4-sample depth targets.
INSTANTIATE_TEST_SUITE_P(SampleCounts, VertexTestZGpu, ::testing::Values(1u, 4u));

} // namespace vertex_processing_gpu_test
