#pragma once
// Font faces from font files, drawn with FreeType. Loading the first face makes text
// measured and drawn with the loaded faces; until then layout uses a fixed advance.
#include "FontMetrics.h"
#include "RenderInterface.h"

namespace Rml {

// Loads a face under the family name stored in the file; the file's name without its
// folder and extension is an alias of that family ("promptfont/promptfont.ttf" answers
// to "promptfont"). A fallback face serves code points that the chosen family lacks.
// With weight Auto the weight is read from the file (bold or normal).
bool LoadFontFace(const String& file_path, bool fallback_face = false,
                  Style::FontWeight weight = Style::FontWeight::Auto);
// Loads a face under the given family name (an alias of the file's own family).
bool LoadFontFace(const String& file_path, const String& family, Style::FontStyle style,
                  Style::FontWeight weight = Style::FontWeight::Auto, bool fallback_face = false);
// Forgets every face and glyph; layout goes back to the fixed advance.
void ReleaseFontResources();

namespace FontEngine {
// Glyphs are rasterised once, on first use, into atlas pages of 1024x1024 pixels.
// Number of glyphs rasterised so far (all sizes and faces).
int GetRasterisedGlyphCount();
// Number of times an atlas texture was (re)made through GenerateTexture.
int GetAtlasUploadCount();
} // namespace FontEngine

} // namespace Rml
