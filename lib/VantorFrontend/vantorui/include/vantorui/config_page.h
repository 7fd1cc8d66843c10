#pragma once
// The frame of every configuration page: a header row, a body of two equal columns and a
// footer row. Header and footer start hidden; a page shows the ones it fills.
#include <cstdint>
#include <string_view>

#include "vantorui/widgets.h"

namespace vantorui {

class ConfigHeaderFooter : public Element {
public:
    ConfigHeaderFooter(ResourceId id, Element* parent, bool is_header);
    ~ConfigHeaderFooter() override = default;
    std::string_view get_type_name() override { return "ConfigHeaderFooter"; }

    Container* left = nullptr;
    Container* right = nullptr;
};

class ConfigBody : public Element {
public:
    ConfigBody(ResourceId id, Element* parent);
    ~ConfigBody() override = default;
    std::string_view get_type_name() override { return "ConfigBody"; }

    Element* left = nullptr;
    Element* right = nullptr;
};

class ConfigPage : public Element {
public:
    ConfigPage(ResourceId id, Element* parent, uint32_t events_enabled);
    ~ConfigPage() override = default;
    std::string_view get_type_name() override { return "ConfigPage"; }

    ConfigHeaderFooter* show_header();
    void hide_header();
    // The footer carries the rounded bottom corners while it is shown.
    ConfigHeaderFooter* show_footer();
    void hide_footer();

    ConfigHeaderFooter* get_header() const { return header; }
    ConfigBody* get_body() const { return body; }
    ConfigHeaderFooter* get_footer() const { return footer; }

protected:
    ConfigHeaderFooter* header = nullptr;
    ConfigBody* body = nullptr;
    ConfigHeaderFooter* footer = nullptr;
};

} // namespace vantorui
