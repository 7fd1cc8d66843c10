#pragma once
// Theme colours in markup and style sheets: a colour parser that knows the theme's
// colour names (and reads an rgba alpha as a fraction), and the "vantor-color" element
// that colours its text by an attribute ("primary", "secondary", "warning", "danger",
// "success").
#include <RmlUi/Core/Element.h>
#include <RmlUi/Core/StyleSheet.h>

namespace vantorui {

class PropertyParserColorHack : public Rml::PropertyParser {
public:
    // Fills the shared name table on first construction.
    PropertyParserColorHack();
    bool ParseValue(Rml::Property& property, const Rml::String& value,
                    const Rml::ParameterMap& parameters) const override;
};

// The colour of a colour text, as the parser reads it; false when it is no colour.
bool parse_color_text(const Rml::String& value, Rml::Colourb& colour);

class ElementColor : public Rml::Element {
public:
    explicit ElementColor(const Rml::String& tag);
    ~ElementColor() override;

protected:
    void OnAttributeChange(const Rml::ElementAttributes& changed_attributes) override;
};

// Registers the "vantor-color" element with the engine's factory (after the engine
// starts, before the first document).
void register_color_element();
// Makes every colour value of the engine parse through the theme-aware parser (after
// the engine starts, before the first style sheet is parsed).
void install_color_parser();

} // namespace vantorui
