/*
 * Builds a placement resource in game memory for level tests. Placement::auto_flags derives a
 * presence bit for each field, and PlacementBuilder::add collects records and numbers each
 * distinct (kind, type) pair. pack turns one record into halfwords holding only the fields that
 * are present. write lays out the records, the type records and the class table after a 0x20-byte
 * header and returns the resource address. All records and classes must be added before write,
 * which reads them all at once.
 */
#include <game/level/testing/placements.h>

#include <game/level/placement.h>
#include <vantor/memory.h>

namespace game::level::testing {

namespace {
// First class number the builder uses (classes below are left to the tests).
constexpr uint16_t kFirstClass = 16;
} // namespace

// Bit 0x0001, the position, is always set. Every other bit is set when its field differs from the
// value treated as absent: 0 for most fields and -1 for links and model.
Placement& Placement::auto_flags() {
    flags = 0x0001;
    auto set = [&](bool present, uint16_t bit) {
        if (present) {
            flags = static_cast<uint16_t>(flags | bit);
        }
    };
    set(options != 0, 0x0002);
    for (int k = 0; k < 4; k++) {
        set(links[k] != -1, static_cast<uint16_t>(0x0004 << k));
    }
    set(a != 0, 0x0040);
    set(b != 0, 0x0080);
    set(c != 0, 0x0100);
    set(d != 0, 0x0200);
    set(r0 != 0 || r1 != 0 || r2 != 0, 0x0400);
    set(counter != 0, 0x0800);
    set(respawn != 0, 0x1000);
    set(dormancy != 0, 0x2000);
    set(respawn_dormancy != 0, 0x4000);
    set(model != -1, 0x8000);
    return *this;
}

PlacementBuilder::PlacementBuilder(uint8_t* rdram, uint32_t resource) : rdram_(rdram), resource_(resource) {}

int PlacementBuilder::add(uint32_t kind, uint32_t type, Placement p) {
    // A new (kind, type) pair gets the current class count as its index, so indices run 0, 1, 2 in
    // first-seen order. A repeated pair reuses its index.
    auto [it, fresh] = classes_.try_emplace({kind, type}, static_cast<uint16_t>(classes_.size()));
    (void)fresh;
    p.type_index = it->second;
    records_.push_back(p);
    return static_cast<int>(records_.size() - 1);
}

// The record keeps the type_index it already has, and no class is registered for it.
int PlacementBuilder::add_raw(const Placement& p) {
    records_.push_back(p);
    return static_cast<int>(records_.size() - 1);
}

std::vector<uint16_t> PlacementBuilder::pack(const Placement& p) {
    std::vector<uint16_t> out{p.flags};
    auto h = [&](int16_t v) { out.push_back(static_cast<uint16_t>(v)); };
    // Stream order is flags; x, z, y; type_index; the fields of bits 0x0002 to 0x0200; those of
    // 0x0800 to 0x4000; r0 to r2 for 0x0400; then model. E.g. flags 0x0041 with x 500, y 600, z 70
    // and a 3 packs as 0x0041, 500, 70, 600, type_index, 3.
    if (p.flags & 0x0001) {
        h(p.x);
        h(p.z);
        h(p.y);
    }
    out.push_back(p.type_index);
    const int16_t first[] = {p.options, p.links[0], p.links[1], p.links[2], p.links[3], p.a, p.b, p.c, p.d};
    for (int k = 0; k < 9; k++) {
        if (p.flags & (0x0002 << k)) {
            h(first[k]);
        }
    }
    const int16_t second[] = {p.counter, p.respawn, p.dormancy, p.respawn_dormancy};
    for (int k = 0; k < 4; k++) {
        if (p.flags & (0x0800 << k)) {
            h(second[k]);
        }
    }
    if (p.flags & 0x0400) {
        h(p.r0);
        h(p.r1);
        h(p.r2);
    }
    if (p.flags & 0x8000) {
        h(p.model);
    }
    return out;
}

uint32_t PlacementBuilder::write() {
    // The MEM_ accessors work through a local named rdram.
    uint8_t* rdram = rdram_;
    const uint32_t header = 0x20;
    uint32_t at = resource_ + header;
    MEM_WU(resource_ + place::kRecordsWord) = header;
    for (const Placement& p : records_) {
        for (const uint16_t half : pack(p)) {
            MEM_HU(at) = half;
            at += 2;
        }
    }
    // Rounds up to a multiple of 4; e.g. offset 0x2A becomes 0x2C.
    at = (at + 3) & ~3u;
    MEM_WU(resource_ + place::kTypesWord) = at - resource_;
    uint32_t types = 0;
    for (const auto& [pair, index] : classes_) {
        const uint16_t k = static_cast<uint16_t>(kFirstClass + index);
        MEM_HU(at + place::kTypeRecordSize * index) = k;
        // The class table holds two bytes per class number k, the kind and then the type, each cut
        // to 8 bits.
        MEM_BU(place::kClassTable + 2 * k) = static_cast<uint8_t>(pair.first);
        MEM_BU(place::kClassTable + 2 * k + 1) = static_cast<uint8_t>(pair.second);
        // The type count is the highest index plus one, so it does not depend on the order in
        // which classes_ is walked.
        types = index + 1u > types ? index + 1u : types;
    }
    at += place::kTypeRecordSize * types + 4;
    MEM_WU(resource_ + place::kBlockWord) = (at & ~3u) - resource_;
    MEM_WU(resource_ + 0x0C) = 0;
    MEM_W(resource_ + place::kCountWord) = static_cast<int32_t>(records_.size());
    return resource_;
}

} // namespace game::level::testing
