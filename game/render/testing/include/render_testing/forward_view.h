#pragma once
// The view of the visibility tests and benchmarks: 90 degrees along +x from (500, 500, 500)
// on a 320 x 240 screen.
#include <cstdint>

namespace render_testing {

// Writes the eye, the four side planes through it and the near plane (all positive inside),
// the view volume's corners, the projection of halved points (X = y - 250, Y = z - 250,
// Z = 1, W = x - 250; its other entries are left as they are), the viewport and the
// screen with the view's right and bottom edges.
void put_forward_view(uint8_t* rdram);

} // namespace render_testing
