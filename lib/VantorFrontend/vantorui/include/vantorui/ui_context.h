#pragma once

#include <cstdint>

namespace vantorui {

// Identifies a UI context or one of its resources (elements, styles).
struct ResourceId {
    uint32_t slot_map_key;
};

} // namespace vantorui
