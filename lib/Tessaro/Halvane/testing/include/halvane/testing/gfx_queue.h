// For tests of what a failed enqueue on the gfx action queue leaves behind: the queue's
// allocations can be refused, which is the one way its enqueue fails.
#pragma once

#include <cstdint>

namespace Halvane::gfx_queue_testing {

// While on, every allocation the gfx action queue asks for is refused: an action that needs
// new memory (once the queue's blocks are full) does not go in.
void refuse_allocations(bool refuse);
// How many allocations were refused so far.
uint32_t refused_allocations();

} // namespace Halvane::gfx_queue_testing
