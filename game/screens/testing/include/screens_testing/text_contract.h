#pragma once
// What the screens rely on of the text lines they draw (func_8001F454 and, with the second
// font, func_8001FD30): each character is the glyph picture 200 + its glyph number, placed
// centred for x -1, ending at x - 0x1000 with bit 0x1000, or from x, 8 pixels apart in text
// set 0; blanks only advance;
// the second font's byte 255 breaks the line. The checks run against whatever function
// stands at those addresses; the picture routine is replaced by a recording fake.
#include <cstdint>

#include <vantor/mips_context.h>

namespace screens_testing {

// Each check expects a fresh memory image and reports through GoogleTest.
void text_line_contract(uint8_t* rdram, MipsContext& ctx);   // func_8001F454
void second_font_contract(uint8_t* rdram, MipsContext& ctx); // func_8001FD30

} // namespace screens_testing
