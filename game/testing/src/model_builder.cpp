/*
 * Lays a model out as the game stores it. The head (a 0x2C-byte header plus 8 bytes per frame,
 * 20-byte texture entries and 2-byte points) is kept as it is. The rest (texture data, then the
 * streams) is packed as one EDL block or left raw, and each frame's positions are packed alone
 * after it. Header offsets are stored divided by 8, so every part is placed 8-aligned. put_model
 * returns the offsets and sizes that tests compare. write_record turns them into a model record,
 * and cartridge_read serves the game's reads from the same synthetic ROM.
 */
#include <test_support/edl_builder.h>
#include <test_support/model_builder.h>

#include <vantor/memory.h>

#include <stdexcept>

namespace test_support::model {

namespace {

using Bytes = std::vector<uint8_t>;

// Values are big-endian, and at() throws past the end, so every write must fall inside a buffer
// that is already sized.
void put16(Bytes& b, uint32_t at, uint32_t v) {
    b.at(at) = static_cast<uint8_t>(v >> 8);
    b.at(at + 1) = static_cast<uint8_t>(v);
}

void put32(Bytes& b, uint32_t at, uint32_t v) {
    put16(b, at, v >> 16);
    put16(b, at + 2, v);
}

uint32_t align8(uint32_t v) {
    return (v + 7) & ~7u;
}

// Appends `data` at the next 8-aligned offset and returns that offset.
uint32_t append(Bytes& image, const Bytes& data) {
    const uint32_t at = align8(static_cast<uint32_t>(image.size()));
    image.resize(at, 0);
    image.insert(image.end(), data.begin(), data.end());
    return at;
}

// Packed blocks use EDL method 3, big-endian, with the bytewise packer.
Bytes pack(Packing packing, const Bytes& data) {
    if (packing == Packing::Raw) return data;
    return edl::make_block(3, true, static_cast<uint32_t>(data.size()), edl::pack_bytewise(data));
}

} // namespace

BuiltModel put_model(SyntheticRom& rom, const ModelSpec& spec) {
    if (spec.streams.size() > 6) throw std::invalid_argument("a model has at most six streams");
    BuiltModel out;
    out.rom_offset = spec.rom_offset;
    const uint32_t frames = static_cast<uint32_t>(spec.frames.size());
    // The vertex count comes from the first frame and is 0 when there are no frames. Every other
    // frame is checked against it below.
    const uint32_t vertices = spec.frames.empty() ? 0 : static_cast<uint32_t>(spec.frames[0].size());

    // Head: header with its frame table, the texture table, the point table.
    Bytes image(0x2C + 8 * frames, 0);
    // Texture entries: width at +0, height at +2, data offset at +4, flags at +8, frames_minus_one
    // at +10, scroll at +16 and key at +18; bytes 12-15 stay zero.
    Bytes table(20 * spec.textures.size(), 0);
    Bytes data;
    for (size_t i = 0; i < spec.textures.size(); i++) {
        const Texture& t = spec.textures[i];
        const uint32_t e = static_cast<uint32_t>(20 * i);
        // Each texture's data starts 8-aligned within the texture data, and its entry holds that
        // offset relative to the start of the data. For example, a 36-byte first texture puts the
        // second at 40.
        const uint32_t offset = align8(static_cast<uint32_t>(data.size()));
        data.resize(offset, 0);
        data.insert(data.end(), t.data.begin(), t.data.end());
        put16(table, e + 0, static_cast<uint16_t>(t.width));
        put16(table, e + 2, t.height);
        put32(table, e + 4, offset);
        put16(table, e + 8, t.flags);
        put16(table, e + 10, static_cast<uint16_t>(t.frames_minus_one));
        put16(table, e + 16, static_cast<uint16_t>(t.scroll));
        put16(table, e + 18, static_cast<uint16_t>(t.key));
    }
    out.texture_table = append(image, table);
    Bytes points;
    for (const Point& p : spec.points) {
        points.push_back(p.vertex);
        points.push_back(p.code);
    }
    out.point_table = append(image, points);
    out.head_size = static_cast<uint32_t>(image.size());
    if (spec.head_size) {
        // A head size smaller than its contents throws. A larger one pads with zeros, and the rest
        // then starts after the padding.
        if (*spec.head_size < out.head_size) throw std::invalid_argument("head size below the head's contents");
        out.head_size = *spec.head_size;
        image.resize(out.head_size, 0);
    }

    // Rest: texture data and streams, each 8-aligned from the header.
    out.texture_data = append(image, data);
    for (const Bytes& s : spec.streams) out.streams.push_back(append(image, s));

    // Offsets are stored divided by 8. With one frame the header is 0x34 bytes, so the texture
    // table lands at 0x38 and the field at 0x02 holds 7. Stream slots 0x04-0x0E that have no
    // stream stay 0.
    put16(image, 0x00, out.texture_data / 8);
    put16(image, 0x02, out.texture_table / 8);
    for (size_t s = 0; s < out.streams.size(); s++) put16(image, static_cast<uint32_t>(4 + 2 * s), out.streams[s] / 8);
    put16(image, 0x10, out.point_table / 8);
    put16(image, 0x14, spec.vertex_count.value_or(static_cast<uint16_t>(vertices)));
    // An overridden frame count may be negative, and it is stored as its byte.
    image[0x16] = static_cast<uint8_t>(spec.frame_count.value_or(static_cast<int8_t>(frames)));
    image[0x17] = static_cast<uint8_t>(spec.points.size());
    put16(image, 0x24, static_cast<uint16_t>(spec.centre));
    put16(image, 0x26, static_cast<uint16_t>(spec.radius));

    // The rest is everything after the head, the texture data and streams, and only this part is
    // packed.
    const Bytes rest(image.begin() + out.head_size, image.end());
    const Bytes packed = pack(spec.rest, rest);
    out.unpacked_size = static_cast<uint32_t>(rest.size());
    out.packed_size = static_cast<uint32_t>(packed.size());

    // Frames after the packed part, 8-aligned from the model's own location.
    const uint32_t base = kRomBase + spec.rom_offset;
    // Frames follow the head and the packed rest, 8-aligned from the model's start. For example, a
    // 0x40-byte head and a 0x25-byte packed rest put the first frame at 0x68, and its entry holds
    // 0x0D. Both the entry and the block size must fit in 16 bits.
    uint32_t at = align8(out.head_size + out.packed_size);
    for (uint32_t f = 0; f < frames; f++) {
        if (spec.frames[f].size() != vertices) throw std::invalid_argument("frames differ in size");
        Bytes positions;
        for (const Position& p : spec.frames[f]) {
            for (int16_t c : p) {
                // Each coordinate is written as a big-endian 16-bit value, six bytes per vertex.
                positions.push_back(static_cast<uint8_t>(static_cast<uint16_t>(c) >> 8));
                positions.push_back(static_cast<uint8_t>(c));
            }
        }
        const Bytes block = pack(spec.frame_packing, positions);
        if (at / 8 > 0xFFFF || block.size() > 0xFFFF) throw std::invalid_argument("frame out of the table's reach");
        put16(image, 0x2C + 8 * f, at / 8);
        put16(image, 0x2E + 8 * f, static_cast<uint32_t>(block.size()));
        rom.put_bytes(base + at, block);
        out.frame_roms.push_back(base + at);
        out.frame_sizes.push_back(static_cast<uint32_t>(block.size()));
        at = align8(at + static_cast<uint32_t>(block.size()));
    }

    // The head is written only after the loop, so its frame table is complete. The ROM gets the
    // packed rest, while resident keeps the whole unpacked image.
    rom.put_bytes(base, std::span<const uint8_t>(image.data(), out.head_size));
    rom.put_bytes(base + out.head_size, packed);
    out.resident = image;
    return out;
}

void BuiltModel::write_record(uint8_t* rdram, uint32_t addr) const {
    // The word at +0x04 is 0, which marks the record as not resident; the word at +0x10 is not
    // written.
    MEM_WU(addr + 0x00) = rom_offset;
    MEM_WU(addr + 0x04) = 0;
    MEM_WU(addr + 0x08) = unpacked_size;
    MEM_WU(addr + 0x0C) = packed_size;
    MEM_WU(addr + 0x14) = head_size;
}

FakeFunction::Body cartridge_read(const SyntheticRom& rom, std::vector<CartridgeRead>* log) {
    // The ROM is captured by reference, so it must outlive any fake that runs this body. The
    // arguments a0-a2 are r[4]-r[6], and 1 is returned in v0 (r[2]).
    return [&rom, log](uint8_t* rdram, MipsContext* ctx) {
        const CartridgeRead r{static_cast<uint32_t>(ctx->r[4]), static_cast<uint32_t>(ctx->r[5]),
                              static_cast<uint32_t>(ctx->r[6])};
        if (log) log->push_back(r);
        rom.copy_to_memory(rdram, r.rom, r.ram, r.length);
        ctx->r[2] = 1;
    };
}

} // namespace test_support::model
