#pragma once
// A level's placement resource for tests: records with any flags, the type table and the
// class table entries they select, written into game memory.
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace game::level::testing {

// The fields of one placement. `flags` says which fields the record holds; `auto_flags`
// derives them from the fields that differ from their defaults (the position always kept).
struct Placement {
    uint16_t flags = 0x0001;
    int16_t x = 0, z = 0, y = 0; // whole units; z vertical
    uint16_t type_index = 0;     // set by the builder from kind and type
    int16_t options = 0;
    int16_t links[4] = {-1, -1, -1, -1};
    int16_t a = 0, b = 0, c = 0, d = 0;
    int16_t counter = 0, respawn = 0, dormancy = 0, respawn_dormancy = 0;
    int16_t r0 = 0, r1 = 0, r2 = 0;
    int16_t model = -1;

    Placement& auto_flags();
};

class PlacementBuilder {
public:
    // The resource is written at `resource`; the type and class tables follow the records.
    explicit PlacementBuilder(uint8_t* rdram, uint32_t resource = 0x80500000);

    // Adds a placement of the given kind and type (a class per distinct pair); returns its
    // entry index.
    int add(uint32_t kind, uint32_t type, Placement p);
    // Adds a record whose type index is given as is (the class table untouched).
    int add_raw(const Placement& p);

    // Writes the resource (offsets in its header, as on the cartridge) and the class table
    // entries; returns the resource address.
    uint32_t write();
    uint32_t resource() const { return resource_; }
    size_t count() const { return records_.size(); }

    // The packed halfwords of a record, in the format's order.
    static std::vector<uint16_t> pack(const Placement& p);

private:
    uint8_t* rdram_;
    uint32_t resource_;
    std::vector<Placement> records_;
    std::map<std::pair<uint32_t, uint32_t>, uint16_t> classes_;
};

} // namespace game::level::testing
