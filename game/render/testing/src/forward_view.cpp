/*
 * Writes the forward view straight into game memory: the eye, five unit planes through or near it,
 * three volume corners, chosen projection entries, the viewport halves and centres, and the screen
 * and view sizes.
 */
#include <render_testing/forward_view.h>

#include <game/render/functions.h>
#include <game/render/scene.h>

#include <cmath>

#include <vantor/mips_context.h>

namespace render_testing {

void put_forward_view(uint8_t* rdram) {
    using namespace game::render;
    const float eye[3] = {500.0f, 500.0f, 500.0f};
    for (uint32_t i = 0; i < 3; i++) MEM_F32(kEyePoint + 4 * i) = eye[i];
    const float planes[5][3] = {{1, -1, 0}, {1, 1, 0}, {1, 0, -1}, {1, 0, 1}, {1, 0, 0}};
    for (uint32_t p = 0; p < 5; p++) {
        const float* n = planes[p];
        // Each normal is scaled to unit length, and its offset makes the plane pass through the
        // eye. The near plane moves one unit further out, so (1, 0, 0) gets the offset -500 - 1 =
        // -501, which is the plane x = 501.
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (uint32_t i = 0; i < 3; i++) MEM_F32(kViewPlanes + 16 * p + 4 * i) = n[i] / len;
        MEM_F32(kViewPlanes + 16 * p + 12) =
            -(n[0] * eye[0] + n[1] * eye[1] + n[2] * eye[2]) / len - (p == 4 ? 1.0f : 0.0f);
    }
    const float corners[3][3] = {{501, 499, 499}, {501, 499, 501}, {501, 501, 499}};
    for (uint32_t c = 0; c < 3; c++)
        for (uint32_t i = 0; i < 3; i++) MEM_F32(kVolumeCorners[c] + 4 * i) = corners[c][i];
    const uint32_t m = kViewProjection;
    MEM_F32(m + 16) = 1.0f, MEM_F32(m + 48) = -250.0f, MEM_F32(m + 36) = 1.0f, MEM_F32(m + 52) = -250.0f;
    MEM_F32(m + 56) = 1.0f, MEM_F32(m + 12) = 1.0f, MEM_F32(m + 60) = -250.0f;
    MEM_F32(kHalfWidth) = 160.0f, MEM_F32(kViewportCentreX) = 160.0f;
    MEM_F32(kHalfHeight) = 120.0f, MEM_F32(kViewportCentreY) = 120.0f;
    MEM_W(kScreenWidth) = 320, MEM_W(kScreenHeight) = 240;
    MEM_W(kViewRight) = 320, MEM_W(kViewBottom) = 240;
}

} // namespace render_testing
