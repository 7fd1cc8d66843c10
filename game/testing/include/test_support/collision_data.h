#pragma once
// Collision data for tests: collision byte streams, and solid objects of object list 7 with
// their shape, model instance (angles, model record), model data holding a stream, and the
// staged vertices the model code leaves for the stream's triangles.
#include <array>
#include <cstdint>
#include <vector>

#include <vantor/memory.h>

namespace test_support {

// A collision stream, command by command.
class CollisionStream {
public:
    // Opcode 1: vertex indices for slots 0..n-1 (big-endian halfwords, 7-byte entries).
    CollisionStream& slots(const std::vector<uint16_t>& indices) {
        bytes.push_back(1);
        bytes.push_back(static_cast<uint8_t>(indices.size()));
        for (const uint16_t i : indices) {
            bytes.insert(bytes.end(), {static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i), 0, 0, 0, 0, 0});
        }
        return *this;
    }
    // Opcode 6: triangles given by the slots of vertex 0, 1, 2 (stored in reverse).
    CollisionStream& triangles(const std::vector<std::array<uint8_t, 3>>& tris) {
        bytes.push_back(6);
        bytes.push_back(static_cast<uint8_t>(tris.size()));
        for (const auto& t : tris) {
            bytes.insert(bytes.end(), {t[2], t[1], t[0]});
        }
        return *this;
    }
    CollisionStream& end() {
        bytes.push_back(7);
        return *this;
    }
    void write(uint8_t* rdram, uint32_t addr) const {
        for (const uint8_t b : bytes) {
            vantor::mem_bu(rdram, addr++) = b;
        }
    }
    std::vector<uint8_t> bytes;
};

// Stages vertex i (whole units) in the buffer the stream interpreters read.
inline void stage_vertex(uint8_t* rdram, uint32_t i, int16_t x, int16_t y, int16_t z) {
    const uint32_t at = 0x801C8C40 + 6 * i;
    vantor::mem_hu(rdram, at) = static_cast<uint16_t>(x);
    vantor::mem_hu(rdram, at + 2) = static_cast<uint16_t>(y);
    vantor::mem_hu(rdram, at + 4) = static_cast<uint16_t>(z);
}

struct Solid {
    uint32_t object, shape, instance, model, data, stream;
};

// Builds solid objects from `arena` upward and links them into list 7 (head 0x801D5CFC,
// next link +0x80) in the order made.
class SolidBuilder {
public:
    SolidBuilder(uint8_t* rdram, uint32_t arena) : rdram_(rdram), next_(arena) {}

    // Position in 1/1024 units, radius and centre height in whole units, instance angles
    // (12-bit), the model's stream (M = `blocks` 8-byte blocks before it).
    Solid add(int32_t x, int32_t y, int32_t z, int16_t radius, int16_t centre, std::array<int16_t, 3> angles,
              const CollisionStream& stream, uint16_t blocks = 2) {
        uint8_t* rdram = rdram_;
        Solid s{block(0x100), block(0x80), block(0xB0), block(0x10), block(8 * blocks + stream.bytes.size() + 8), 0};
        s.stream = s.data + 8 * blocks;
        MEM_WU(s.object + 0x14) = s.shape;
        MEM_WU(s.object + 0x2C) = s.instance;
        MEM_W(s.shape + 0x00) = x;
        MEM_W(s.shape + 0x04) = y;
        MEM_W(s.shape + 0x08) = z;
        MEM_H(s.shape + 0x24) = centre;
        MEM_H(s.shape + 0x26) = radius;
        for (uint32_t k = 0; k < 3; k++) {
            MEM_H(s.instance + 2 * k) = angles[k];
        }
        MEM_WU(s.instance + 0x0C) = s.model;
        MEM_WU(s.model + 4) = s.data;
        MEM_HU(s.data + 4) = blocks;
        stream.write(rdram, s.stream);
        uint32_t* tail = &last_;
        if (*tail == 0) {
            MEM_WU(0x801D5CFC) = s.object;
        } else {
            MEM_WU(*tail + 0x80) = s.object;
        }
        last_ = s.object;
        return s;
    }
    uint32_t block(uint32_t size) {
        const uint32_t at = next_;
        next_ += (size + 15) & ~15u;
        for (uint32_t i = 0; i < size; i += 4) {
            vantor::mem_wu(rdram_, at + i) = 0;
        }
        return at;
    }

private:
    uint8_t* rdram_;
    uint32_t next_;
    uint32_t last_ = 0;
};

} // namespace test_support
