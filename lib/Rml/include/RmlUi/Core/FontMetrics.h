#pragma once
// Text measurement used by layout. The font engine supplies it; without one, layout
// measures with a plain fixed advance of half the font size.
#include "Property.h"

namespace Rml {

struct FontDescription {
    String family;
    Style::FontStyle style = Style::FontStyle::Normal;
    Style::FontWeight weight = Style::FontWeight::Normal;
    float size = 12.f;
};

class FontMetricsInterface {
public:
    virtual ~FontMetricsInterface() = default;
    // Advance width of UTF-8 text; letter_spacing is added after every character.
    virtual float GetStringWidth(const FontDescription& font, const char* text, size_t length,
                                 float letter_spacing) = 0;
    // Distances above and below the baseline, both positive, in pixels.
    virtual void GetLineMetrics(const FontDescription& font, float& ascent, float& descent) = 0;
};

// Not owned; null restores the fixed-advance measurement.
void SetFontMetricsInterface(FontMetricsInterface* font_metrics);
FontMetricsInterface* GetFontMetricsInterface();

} // namespace Rml
