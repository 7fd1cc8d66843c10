#pragma once
// Builds models in a synthetic cartridge image the way the game stores them: the head
// (header, frame table, texture table, point table) as it is, the rest (texture data and
// command streams) as one EDL block or raw, and each animation frame packed on its own.
// Also a stand-in for the cartridge read that copies from such an image.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <test_support/fake_function.h>
#include <test_support/synthetic_rom.h>

namespace test_support::model {

inline constexpr uint32_t kRomBase = 0xAE4AA0;

enum class Packing { Edl, Raw };

struct Texture {
    int16_t width = 8;
    uint16_t height = 8;
    uint16_t flags = 0;
    int16_t frames_minus_one = 0;
    int16_t scroll = 0;
    int16_t key = 0;
    std::vector<uint8_t> data = {}; // 32-byte palette, then the texels
};

struct Point {
    uint8_t vertex;
    uint8_t code;
};

using Position = std::array<int16_t, 3>;

struct ModelSpec {
    uint32_t rom_offset = 0; // from kRomBase, a multiple of 8
    int16_t centre = 0;
    int16_t radius = 0;
    std::vector<Texture> textures = {};
    std::vector<std::vector<uint8_t>> streams = {}; // up to six command streams
    std::vector<Point> points = {};
    std::vector<std::vector<Position>> frames = {}; // every frame has the same number of positions
    // Overrides of what the header says (vertex count, frame count) and of the head size,
    // which is padded with zeros up to this size.
    std::optional<uint16_t> vertex_count = {};
    std::optional<int8_t> frame_count = {};
    std::optional<uint32_t> head_size = {};
    Packing rest = Packing::Edl;
    Packing frame_packing = Packing::Edl;
};

struct BuiltModel {
    uint32_t rom_offset = 0;
    uint32_t head_size = 0;
    uint32_t unpacked_size = 0;
    uint32_t packed_size = 0;
    std::vector<uint8_t> resident;     // the resident copy: head, then the unpacked rest
    std::vector<uint32_t> streams;     // offset of each stream in the resident copy
    std::vector<uint32_t> frame_roms;  // cartridge address of each frame block
    std::vector<uint32_t> frame_sizes; // packed size of each frame block
    uint32_t texture_data = 0;         // offsets in the resident copy
    uint32_t texture_table = 0;
    uint32_t point_table = 0;

    // Writes the model record (`GameModel`) at `addr`, not resident.
    void write_record(uint8_t* rdram, uint32_t addr) const;
};

// Lays the model out and writes it at kRomBase + spec.rom_offset.
BuiltModel put_model(SyntheticRom& rom, const ModelSpec& spec);

struct CartridgeRead {
    uint32_t ram, rom, length;
    bool operator==(const CartridgeRead&) const = default;
};

// A stand-in for the cartridge read (a0 = destination, a1 = cartridge address, a2 = length)
// over `rom`, logging each read into `log` when given; register it at kCartridgeRead.
inline constexpr uint32_t kCartridgeRead = 0x80002264;
FakeFunction::Body cartridge_read(const SyntheticRom& rom, std::vector<CartridgeRead>* log = nullptr);

} // namespace test_support::model
