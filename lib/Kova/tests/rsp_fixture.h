/*
 * Puts a Kova::State on the game-memory fixture's rdram and gives each test writers that place
 * matrices, vertices, viewports and lights in that memory before the RSP methods that read them
 * are called. SetUp runs the base SetUp first, because rdram exists only after it, then installs
 * the command set, the two images and the scissor. setUpCamera then adds a perspective projection,
 * an identity modelview and a viewport, and most tests call it before loading the vertices of
 * putEightVertices.
 */
#pragma once
// A state on the game-memory fixture with a command set's matrix and cull constants, an
// open 320 x 240 colour image with a full scissor, and writers of the N64 records (16-bit
// fields at address ^ 2, bytes at address ^ 3).
#include <kova/state.h>

#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace kova_test {

inline void noInterrupts() {}

class RSPTest : public test_support::GameMemoryTest {
protected:
    // Parameter bits for setMatrix, combined with |: Projection picks the projection instead of
    // the modelview, Load replaces instead of multiplying, and Push saves the top first.
    static constexpr uint32_t Projection = 0x01;
    static constexpr uint32_t Load = 0x02;
    static constexpr uint32_t Push = 0x04;
    static constexpr uint32_t CullFront = 0x1000;
    static constexpr uint32_t CullBack = 0x2000;
    static constexpr uint32_t Lighting = 0x00020000;
    static constexpr uint32_t ColorImage = 0x00100000;
    static constexpr uint32_t DepthImage = 0x00200000;
    static constexpr uint32_t MatrixAddress = 0x00010000;
    static constexpr uint32_t VertexAddress = 0x00020000;
    static constexpr uint32_t ViewportAddress = 0x00030000;
    static constexpr uint32_t LightAddress = 0x00030100;

    void SetUp() override {
        GameMemoryTest::SetUp();
        state = std::make_unique<Kova::State>(rdram, &interrupts, &noInterrupts);
        gbi.family = Kova::GBIFamily::F3D;
        gbi.constants = {{Kova::GBIConstant::MatrixProjection, Projection},
                         {Kova::GBIConstant::MatrixLoad, Load},
                         {Kova::GBIConstant::MatrixPush, Push},
                         {Kova::GBIConstant::CullFront, CullFront},
                         {Kova::GBIConstant::CullBack, CullBack},
                         {Kova::GBIConstant::CullBoth, CullFront | CullBack},
                         {Kova::GBIConstant::ShadingSmooth, 0x200}};
        rsp().setGBI(&gbi);
        // Width 320 with size code 2, which the framebuffer test treats as two bytes per pixel
        // (320 x 2 bytes a row).
        rsp().setColorImage(0, 2, 320, ColorImage);
        rsp().setDepthImage(DepthImage);
        // Scissor corners are in quarter pixels: 320 x 4 = 1280 and 240 x 4 = 960.
        state->rdp->setScissor(0, 0, 0, 320 * 4, 240 * 4);
    }

    Kova::RSP& rsp() { return *state->rsp; }
    Kova::Workload& workload() { return state->currentWorkload(); }
    Kova::DrawData& data() { return workload().drawData; }

    void putHalf(uint32_t address, int32_t value) {
        const int16_t half = int16_t(value);
        std::memcpy(rdram + (address ^ 2), &half, 2);
    }
    void putByte(uint32_t address, int32_t value) { rdram[address ^ 3] = uint8_t(value); }
    void putWord(uint32_t address, uint32_t value) { std::memcpy(rdram + address, &value, 4); }

    // Each element is stored in 16.16 fixed point, integer halves in the first 32 bytes and
    // fraction halves in the next 32, in row order. For -1.25, lround gives -81920 = 0xFFFEC000,
    // so the integer half is 0xFFFE (-2) and the fraction 0xC000.
    void putFixedMatrix(uint32_t address, const Kova::float4x4& m) {
        for (int i = 0; i < 16; i++) {
            const int32_t fixed = int32_t(std::lround(double(m[i / 4][i % 4]) * 65536.0));
            putHalf(address + 2 * uint32_t(i), fixed >> 16);
            putHalf(address + 32 + 2 * uint32_t(i), fixed & 0xFFFF);
        }
    }
    void putFloatMatrix(uint32_t address, const Kova::float4x4& m) { std::memcpy(rdram + address, &m, 64); }

    void putVertex(uint32_t address, int x, int y, int z, int s = 0, int t = 0, uint32_t rgba = 0xFFFFFFFF) {
        putHalf(address, x);
        putHalf(address + 2, y);
        putHalf(address + 4, z);
        putHalf(address + 8, s);
        putHalf(address + 10, t);
        putWord(address + 12, rgba);
    }

    void putViewport(uint32_t address, int sx, int sy, int sz, int tx, int ty, int tz) {
        const int values[8] = {sx, sy, sz, 0, tx, ty, tz, 0};
        for (uint32_t i = 0; i < 8; i++) {
            putHalf(address + 2 * i, values[i]);
        }
    }

    void putLight(uint32_t address, uint32_t rgb, int dx, int dy, int dz, int kc = 0) {
        // rgb << 8 puts the colour in the top three bytes (0xFF8000 becomes 0xFF800000); only the
        // first word carries kc. Direction bytes are cut to 8 bits, so -4 is stored as 0xFC.
        putWord(address, (rgb << 8) | uint32_t(kc & 0xFF));
        putWord(address + 4, rgb << 8);
        putByte(address + 8, dx);
        putByte(address + 9, dy);
        putByte(address + 10, dz);
    }

    // A perspective projection (w = -z) and a 320 x 240 viewport.
    static Kova::float4x4 perspective() { return {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, -1}, {0, 0, -2, 0}}; }
    static Kova::float4x4 translation(float x, float y, float z) {
        return {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}};
    }

    void loadMatrix(const Kova::float4x4& m, uint32_t params, uint32_t address = MatrixAddress) {
        putFixedMatrix(address, m);
        rsp().setMatrix(address, uint8_t(params));
    }

    void setUpCamera() {
        // The projection goes at +0x100 so it does not overwrite the modelview record at
        // MatrixAddress; both addresses then appear in the workload's address map.
        loadMatrix(perspective(), Projection | Load, MatrixAddress + 0x100);
        loadMatrix(Kova::float4x4::identity(), Load);
        putViewport(ViewportAddress, 640, 480, 512, 640, 480, 512);
        rsp().setViewport(ViewportAddress);
    }

    // Eight vertices at z -20 (w 20) on a square of side 20 and one of side 10.
    void putEightVertices() {
        // Vertex i also gets s 32 i, t 64 i and colour 0x10203040 + i, so the last colour byte
        // tells the vertices apart (vertex 2 ends in 0x42).
        const int corners[8][2] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}, {-5, -5}, {5, -5}, {5, 5}, {-5, 5}};
        for (uint32_t i = 0; i < 8; i++) {
            putVertex(VertexAddress + 16 * i, corners[i][0], corners[i][1], -20, int(i) * 32, int(i) * 64,
                      0x10203040u + i);
        }
    }

    // Declared in this order so that state, which holds the addresses of interrupts and gbi, is
    // destroyed before them.
    uint32_t interrupts = 0;
    Kova::GBI gbi;
    std::unique_ptr<Kova::State> state;
};

} // namespace kova_test
