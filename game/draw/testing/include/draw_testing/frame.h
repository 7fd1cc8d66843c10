#pragma once
// A small test frame for the drawing functions: a level of two regions (one seen from the
// other) with one texture, two objects (one near and opaque, one far), a text line and a
// heads-up display panel. The engine neighbours that are not part of this area are fakes
// that write nothing; the texture load, images, text and panels are the real functions.
#include <cstdint>
#include <memory>
#include <vector>

#include <vantor/mips_context.h>

#include <test_support/fake_function.h>

namespace draw_testing {

class TestFrame {
public:
    static constexpr uint32_t kList = 0x80600000;
    static constexpr uint32_t kTexels = 0x80410000; // texture base (palette at +0)
    static constexpr uint32_t kNear = 0x80420000, kFar = 0x80420200;
    static constexpr uint32_t kText = 0x80440000;   // "HI"
    static constexpr uint32_t kImages = 0x80480000; // image data of resource n at + 0x100 n
    static constexpr uint32_t kPanelIcon = 40;

    // Places the data in game memory and registers the fakes and this area's functions.
    TestFrame(uint8_t* rdram, MipsContext* ctx);

    // Resets the cursor and the per-frame state and draws: level, objects, text, panel.
    void draw();
    // The same drawing at the list cursor as it stands, with the patches' state kept (after a
    // frame header, say).
    void draw_at_cursor();

private:
    uint8_t* rdram_;
    MipsContext* ctx_;
    std::vector<std::unique_ptr<test_support::FakeFunction>> fakes_;
};

} // namespace draw_testing
