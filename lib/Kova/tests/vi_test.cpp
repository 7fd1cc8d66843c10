/*
 * Tests the decoding of VI registers: the output size, the framebuffer address and pixel size,
 * visibility, gamma, the scales, the comparisons between register sets, and the frame-rate
 * estimate of the VI history. Most cases start from one NTSC-like register set, change a few
 * fields and check one result, and SCOPED_TRACE names the failing case in each table.
 */
#include "kova/vi.h"

#include <gtest/gtest.h>

#include <bit>

namespace {

// These registers are the baseline that the first output-size case decodes to 320x240.
Kova::VI ntsc() {
    Kova::VI vi;
    vi.status = 2;
    vi.origin = 0x100000;
    vi.width = 320;
    vi.hVideo = (108u << 16) | 748u;
    vi.vVideo = (37u << 16) | 511u;
    vi.xScale = 0x200;
    vi.yScale = 0x400;
    return vi;
}

TEST(VI, OutputSize) {
    struct Case {
        const char* name;
        void (*change)(Kova::VI&);
        Kova::VI::Size size;
    };
    // The serrate cases set status bit 0x40. At a width of 640 the width is kept, while at 1280
    // the output becomes 640x476. A zero width, an empty vertical span and a span that ends before
    // it starts all give 0x0.
    const Case cases[] = {
        {"NTSC 320x240", [](Kova::VI&) {}, {320, 240}},
        // h = 240 before the last step: 4 x round(60.5) = 244.
        {"a multiple of four moves up", [](Kova::VI& vi) { vi.vVideo = (37u << 16) | 517u; }, {320, 244}},
        {"serrate keeps a width that fits",
         [](Kova::VI& vi) {
             vi.status |= 0x40;
             vi.width = 640;
             vi.hVideo = 640;
             vi.xScale = 0x400;
         },
         {640, 240}},
        {"serrate halves a width that does not fit",
         [](Kova::VI& vi) {
             vi.status |= 0x40;
             vi.width = 1280;
             vi.hVideo = 640;
             vi.xScale = 0x400;
         },
         {640, 476}},
        {"no width", [](Kova::VI& vi) { vi.width = 0; }, {0, 0}},
        {"no vertical span", [](Kova::VI& vi) { vi.vVideo = (37u << 16) | 37u; }, {0, 0}},
        {"a span that ends before it starts", [](Kova::VI& vi) { vi.vVideo = (511u << 16) | 37u; }, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kova::VI vi = ntsc();
        c.change(vi);
        EXPECT_EQ(vi.outputSize(), c.size);
    }
}

// The address moves back one line of bytes: a 16-bit line of 320 pixels is 640 bytes and a 32-bit
// one is 1280. In serrate mode an odd current line moves back two lines. An origin below one line
// is kept, types 0 and 1 keep the origin and report a size of 0, and types 2 and 3 report their
// own value as the size.
TEST(VI, FramebufferAddressAndSize) {
    struct Case {
        const char* name;
        uint32_t status;
        uint32_t origin;
        uint32_t current;
        uint32_t address;
        uint8_t siz;
    };
    const uint32_t a = 0x100000;
    const Case cases[] = {
        {"16-bit: one line back", 2, a, 0, a - 640, 2},
        {"16-bit serrate on an odd line: two lines back", 2 | 0x40, a, 1, a - 1280, 2},
        {"16-bit serrate on an even line", 2 | 0x40, a, 2, a - 640, 2},
        {"origin smaller than a line", 2, 0x200, 0, 0x200, 2},
        {"32-bit lines are twice as long", 3, a, 0, a - 1280, 3},
        {"type 1 keeps the origin", 1, a, 0, a, 0},
        {"blank keeps the origin", 0, a, 0, a, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kova::VI vi = ntsc();
        vi.status = c.status;
        vi.origin = c.origin;
        vi.current = c.current;
        EXPECT_EQ(vi.fbAddress(), c.address);
        EXPECT_EQ(vi.fbSiz(), c.siz);
    }
}

TEST(VI, VisibilityGammaScalesAndComparisons) {
    Kova::VI vi = ntsc();
    // Status values 2 and 1 are visible and 0 is not. An hVideo whose start half is zero is also
    // not visible.
    EXPECT_TRUE(vi.isVisible());
    vi.status = 1;
    EXPECT_TRUE(vi.isVisible());
    vi.status = 0;
    EXPECT_FALSE(vi.isVisible());
    vi = ntsc();
    vi.hVideo = 748;
    EXPECT_FALSE(vi.isVisible());

    vi = ntsc();
    // Gamma is 1.0 without status bit 0x8; with the bit set only the exact float bits are checked.
    EXPECT_EQ(vi.gamma(), 1.0f);
    vi.status |= 0x8;
    EXPECT_EQ(std::bit_cast<uint32_t>(vi.gamma()), 0x3EE8BA2Eu);

    // The baseline low half 0x200 decodes to a scale of 2.0, and the added high half of 512 gives
    // the offset of 0.5.
    vi.xScale = (512u << 16) | 0x200;
    EXPECT_EQ(vi.horizontalScale(), 2.0f);
    EXPECT_EQ(vi.horizontalOffset(), 0.5f);
    EXPECT_EQ(vi.verticalScale(), 1.0f);

    Kova::VI other = vi;
    EXPECT_FALSE(vi.differs(other));
    // A changed origin counts as a difference but leaves the geometry the same. The top four bits
    // of hVideo are ignored by sameGeometry, while a one-bit change in xScale is not.
    other.origin += 4;
    EXPECT_TRUE(vi.differs(other));
    EXPECT_TRUE(vi.sameGeometry(other));
    other.hVideo |= 0xF0000000;
    EXPECT_TRUE(vi.sameGeometry(other));
    other.xScale ^= 1;
    EXPECT_FALSE(vi.sameGeometry(other));
}

TEST(VIHistory, PushesAndEstimates) {
    Kova::VIHistory history;
    // An empty history reports a zero-width current entry.
    EXPECT_EQ(history.current().width, 0u);
    Kova::VI vi = ntsc();
    history.push(vi, 320);
    // The push advances the cursor from 0 to 1 before it stores the entry.
    EXPECT_EQ(history.cursor, 1);
    EXPECT_EQ(history.entries[1].width, 320u);
    EXPECT_FALSE(history.current().vi.differs(vi));

    const struct {
        uint32_t a, b, c, rate;
    } cases[] = {{2, 2, 2, 25}, {1, 1, 1, 50}, {3, 3, 3, 16}, {2, 2, 3, 0}, {0, 0, 0, 0}};
    for (const auto& c : cases) {
        Kova::VIHistory intervals;
        intervals.pushInterval(c.a);
        intervals.pushInterval(c.b);
        intervals.pushInterval(c.c);
        EXPECT_EQ(intervals.estimateFrameRate(), c.rate) << c.a << " " << c.b << " " << c.c;
    }
}

} // namespace
