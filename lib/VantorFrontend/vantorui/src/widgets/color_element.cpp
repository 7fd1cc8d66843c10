/*
 * Reads colour text for style sheets and provides the vantor-color element. parse_color_text sends
 * text starting with '#' to the hex parser and text starting with rgb to the rgb/rgba parser.
 * Anything else goes to a lowercase lookup in a table of CSS names and theme colour names that is
 * filled on first use. install_color_parser puts PropertyParserColorHack in as the engine's colour
 * parser, so colour properties in sheets go through that function and theme names such as
 * BorderSoft work as colours.
 */
#include "vantorui/color_element.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include <RmlUi/Core/Factory.h>

#include "vantorui/element.h"
#include "vantorui/theme.h"

namespace vantorui {

namespace {

// Keys are lowercase. The table stays empty until fill_name_table runs, and once filled it is
// never cleared.
std::unordered_map<std::string, Rml::Colourb>& name_table() {
    static std::unordered_map<std::string, Rml::Colourb> table;
    return table;
}

// Only A to Z are changed; every other byte, non-ASCII included, passes through as it is.
std::string to_lower_ascii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    return lower;
}

// An empty table is the sign that it still needs filling.
void fill_name_table() {
    auto& table = name_table();
    if (!table.empty()) {
        return;
    }
    static const std::pair<const char*, Rml::Colourb> css_names[] = {
        {"black", {0, 0, 0, 255}},       {"silver", {192, 192, 192, 255}},     {"gray", {128, 128, 128, 255}},
        {"grey", {128, 128, 128, 255}},  {"white", {255, 255, 255, 255}},      {"maroon", {128, 0, 0, 255}},
        {"red", {255, 0, 0, 255}},       {"orange", {255, 165, 0, 255}},       {"purple", {128, 0, 128, 255}},
        {"fuchsia", {255, 0, 255, 255}}, {"green", {0, 128, 0, 255}},          {"lime", {0, 255, 0, 255}},
        {"olive", {128, 128, 0, 255}},   {"yellow", {255, 255, 0, 255}},       {"navy", {0, 0, 128, 255}},
        {"blue", {0, 0, 255, 255}},      {"teal", {0, 128, 128, 255}},         {"aqua", {0, 255, 255, 255}},
        {"transparent", {0, 0, 0, 0}},   {"whitesmoke", {245, 245, 245, 255}},
    };
    for (const auto& [name, colour] : css_names) {
        table[name] = colour;
    }
    // Theme names go in after the CSS names, so a theme name that lowercases to a CSS name
    // replaces it, as Transparent does transparent and White does white.
    for (uint32_t i = 0; i < uint32_t(ThemeColor::size); i++) {
        const ThemeColorEntry* entry = get_theme_color(ThemeColor(i));
        table[to_lower_ascii(get_theme_color_name(i))] = Rml::Colourb(entry->r, entry->g, entry->b, entry->a);
    }
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

uint8_t clamp_channel(long value) {
    return uint8_t(std::clamp(value, 0L, 255L));
}

bool ends_with_percent(const std::string& value) {
    return !value.empty() && value.back() == '%';
}

// A channel in percent: the number times 2.55 in single precision, truncated.
long percent_channel(const std::string& value) {
    // Drops the trailing '%' and parses the rest; text with no number gives 0. For 50%, 50 times
    // 2.55 is 127.5, which truncates to 127.
    float percent = std::strtof(value.substr(0, value.size() - 1).c_str(), nullptr);
    return long(percent * 2.55f);
}

// Expands each form to eight hex digits, doubling each digit of the short forms and using ff for a
// missing alpha: #f80 becomes ff8800ff, giving 255, 136, 0, 255. Other lengths or any non-hex
// digit return false and leave colour unchanged.
bool parse_hex(const std::string& value, Rml::Colourb& colour) {
    char digits[8];
    switch (value.size()) {
    case 4: // #rgb
    case 5: // #rgba
        for (size_t i = 1; i < value.size(); i++) {
            digits[(i - 1) * 2] = digits[(i - 1) * 2 + 1] = value[i];
        }
        if (value.size() == 4) {
            digits[6] = digits[7] = 'f';
        }
        break;
    case 7: // #rrggbb
    case 9: // #rrggbbaa
        std::copy(value.begin() + 1, value.end(), digits);
        if (value.size() == 7) {
            digits[6] = digits[7] = 'f';
        }
        break;
    default: return false;
    }
    uint8_t channels[4];
    for (int i = 0; i < 4; i++) {
        int high = hex_digit(digits[i * 2]);
        int low = hex_digit(digits[i * 2 + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        channels[i] = uint8_t(high * 16 + low);
    }
    colour = Rml::Colourb(channels[0], channels[1], channels[2], channels[3]);
    return true;
}

// Reads the text between the first '(' and the last ')', or to the end if no ')' follows, then
// splits it on commas and trims each part. A fourth character 'a' means rgba and needs four
// values, otherwise three are needed: rgba(255, 0, 0, 0.5) gives 255, 0, 0, 127.
bool parse_rgb(const std::string& value, Rml::Colourb& colour) {
    size_t open = value.find('(');
    if (open == std::string::npos) {
        return false;
    }
    size_t close = value.rfind(')');
    std::string inner =
        value.substr(open + 1, close == std::string::npos || close < open ? std::string::npos : close - open - 1);
    std::vector<std::string> values;
    size_t start = 0;
    while (true) {
        size_t comma = inner.find(',', start);
        std::string part = inner.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Surrounding spaces are no part of a value.
        size_t first = part.find_first_not_of(" \t\r\n");
        size_t last = part.find_last_not_of(" \t\r\n");
        values.push_back(first == std::string::npos ? std::string() : part.substr(first, last - first + 1));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    bool has_alpha = value.size() > 3 && value[3] == 'a';
    if (has_alpha ? values.size() != 4 : values.size() != 3) {
        return false;
    }
    // Plain rgb gets an alpha of 255. The alpha step below multiplies it by 255 and clamps it back
    // to 255.
    if (!has_alpha) {
        values.push_back("255");
    }
    uint8_t channels[4];
    for (int i = 0; i < 3; i++) {
        const std::string& v = values[size_t(i)];
        // Each channel is a percentage or an integer, clamped to 0..255; text that is not a number
        // reads as 0.
        channels[i] = clamp_channel(ends_with_percent(v) ? percent_channel(v) : std::strtol(v.c_str(), nullptr, 10));
    }
    const std::string& alpha = values[3];
    // Alpha is a fraction from 0 to 1 multiplied by 255, or a percentage.
    channels[3] = clamp_channel(ends_with_percent(alpha) ? percent_channel(alpha)
                                                         : long(std::strtof(alpha.c_str(), nullptr) * 255.0f));
    colour = Rml::Colourb(channels[0], channels[1], channels[2], channels[3]);
    return true;
}

// Static, because the factory keeps the pointer after registration.
Rml::ElementInstancerGeneric<ElementColor>& color_instancer() {
    static Rml::ElementInstancerGeneric<ElementColor> instancer;
    return instancer;
}

} // namespace

// Empty text is never a colour. Only names are matched regardless of case; the hex and rgb
// branches are chosen by exact prefix.
bool parse_color_text(const Rml::String& value, Rml::Colourb& colour) {
    if (value.empty()) {
        return false;
    }
    if (value[0] == '#') {
        return parse_hex(value, colour);
    }
    if (value.compare(0, 3, "rgb") == 0) {
        return parse_rgb(value, colour);
    }
    fill_name_table();
    auto it = name_table().find(to_lower_ascii(value));
    if (it == name_table().end()) {
        return false;
    }
    colour = it->second;
    return true;
}

PropertyParserColorHack::PropertyParserColorHack() {
    fill_name_table();
}

bool PropertyParserColorHack::ParseValue(Rml::Property& property, const Rml::String& value,
                                         const Rml::ParameterMap&) const {
    Rml::Colourb colour;
    // On failure the property is left untouched and false reports that the value was not a colour.
    if (!parse_color_text(value, colour)) {
        return false;
    }
    property.value = Rml::Variant(colour);
    property.unit = Rml::Unit::COLOUR;
    return true;
}

ElementColor::ElementColor(const Rml::String& tag) : Rml::Element(tag) {
    SetProperty("display", "inline");
}

ElementColor::~ElementColor() = default;

void ElementColor::OnAttributeChange(const Rml::ElementAttributes& changed_attributes) {
    // The base handling runs first so the engine's own attribute processing still happens.
    Rml::Element::OnAttributeChange(changed_attributes);
    static const std::pair<const char*, ThemeColor> attribute_colours[] = {
        {"primary", ThemeColor::Primary}, {"secondary", ThemeColor::Secondary}, {"warning", ThemeColor::Warning},
        {"danger", ThemeColor::Danger},   {"success", ThemeColor::Success},
    };
    // Only the attribute's name is checked, not its value. Each matching name applies its theme
    // colour through a temporary Element wrapped around this element.
    for (const auto& [name, value] : changed_attributes) {
        for (const auto& [attribute, colour] : attribute_colours) {
            if (name == attribute) {
                vantorui::Element shim(vantorui::Element::Shim{}, ResourceId::null(), this);
                shim.set_color(colour, -1);
            }
        }
    }
}

void register_color_element() {
    Rml::Factory::RegisterElementInstancer("vantor-color", &color_instancer());
}

void install_color_parser() {
    // Never freed: the engine keeps using it until it shuts down, and a later start
    // installs it again.
    static PropertyParserColorHack* parser = new PropertyParserColorHack();
    Rml::StyleSheetSpecification::SetColourParser(parser);
}

} // namespace vantorui
