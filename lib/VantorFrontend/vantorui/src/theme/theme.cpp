/*
 * Holds the built-in theme: a colour table with a matching name table, a typography table, and the
 * base style sheet that every loaded document sits on. load_base_rcss builds that sheet from a
 * generated body rule, the fixed rules below and a style file. It then hands the sheet to a single
 * plugin that combines it into each document as the document loads, so it must run before the
 * documents that need it are loaded. The body rule takes the primary font family the first time
 * get_base_rcss runs, so set_primary_font_family has to be called before then; later changes do
 * not reach the sheet.
 */
#include "vantorui/theme.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>

#include <RmlUi/Core/Factory.h>
#include <RmlUi/Core/StyleSheet.h>

namespace vantorui {
namespace {

// One RGBA entry per ThemeColor, in enum order. get_theme_color indexes it directly by the enum
// value, so entries may only be added or moved together with the enum and the name table.
constexpr ThemeColorEntry theme_colors[] = {
    {2, 7, 18, 255},      {7, 15, 34, 255},     {18, 24, 38, 255},    {182, 194, 221, 26},  {2, 7, 18, 229},
    {0, 0, 0, 89},        {2, 7, 18, 184},      {242, 242, 242, 255}, {245, 245, 245, 255}, {204, 204, 204, 255},
    {255, 255, 255, 153}, {242, 242, 242, 13},  {242, 242, 242, 51},  {242, 242, 242, 77},  {242, 242, 242, 128},
    {242, 242, 242, 204}, {29, 93, 226, 255},   {167, 191, 241, 255}, {0, 38, 117, 255},    {29, 93, 226, 13},
    {29, 93, 226, 51},    {29, 93, 226, 77},    {29, 93, 226, 128},   {29, 93, 226, 204},   {247, 158, 8, 255},
    {255, 215, 148, 255}, {224, 141, 0, 255},   {247, 158, 8, 13},    {247, 158, 8, 51},    {247, 158, 8, 77},
    {247, 158, 8, 128},   {247, 158, 8, 204},   {255, 254, 0, 255},   {255, 254, 143, 255}, {197, 163, 2, 255},
    {255, 254, 0, 13},    {255, 254, 0, 51},    {255, 254, 0, 77},    {255, 254, 0, 128},   {255, 254, 0, 204},
    {255, 53, 31, 255},   {255, 149, 138, 255}, {163, 16, 0, 255},    {255, 53, 31, 13},    {255, 53, 31, 51},
    {255, 53, 31, 77},    {255, 53, 31, 128},   {255, 53, 31, 204},   {40, 238, 32, 255},   {155, 247, 151, 255},
    {18, 157, 12, 255},   {40, 238, 32, 13},    {40, 238, 32, 51},    {40, 238, 32, 77},    {40, 238, 32, 128},
    {40, 238, 32, 204},   {255, 255, 255, 51},  {255, 255, 255, 26},  {255, 255, 255, 77},  {255, 255, 255, 153},
    {182, 194, 221, 26},  {182, 194, 221, 13},  {182, 194, 221, 204}, {182, 194, 221, 255}, {0, 0, 0, 0},
    {51, 51, 255, 255},   {178, 178, 255, 255}, {32, 32, 172, 255},   {51, 51, 255, 13},    {51, 51, 255, 51},
    {51, 51, 255, 77},    {51, 51, 255, 128},   {51, 51, 255, 204},   {255, 255, 255, 255}, {255, 255, 255, 13},
    {255, 255, 255, 51},  {255, 255, 255, 77},  {255, 255, 255, 128}, {255, 255, 255, 204}, {13, 13, 13, 255},
    {26, 26, 26, 255},    {64, 64, 64, 255},    {128, 128, 128, 255}, {191, 191, 191, 255}, {229, 229, 229, 255},
    {0, 185, 253, 255},   {253, 76, 0, 255},    {253, 194, 0, 255},   {147, 253, 0, 255},   {0, 253, 164, 255},
    {253, 0, 189, 255},   {140, 74, 255, 255},  {255, 186, 118, 255},
};
// Checks the count only: a table of the right length with shifted entries still compiles.
static_assert(std::size(theme_colors) == size_t(ThemeColor::size));

// Names in the same order as theme_colors. The colour parser lowercases each one and maps it to
// the entry at the same index, which is how style sheets can write names such as PrimaryL as
// colours.
constexpr const char* theme_color_names[] = {
    "Background1",
    "Background2",
    "Background3",
    "BGOverlay",
    "ModalOverlay",
    "BGShadow",
    "BGShadow2",
    "Text",
    "TextActive",
    "TextDim",
    "TextInactive",
    "TextA5",
    "TextA20",
    "TextA30",
    "TextA50",
    "TextA80",
    "Primary",
    "PrimaryL",
    "PrimaryD",
    "PrimaryA5",
    "PrimaryA20",
    "PrimaryA30",
    "PrimaryA50",
    "PrimaryA80",
    "Secondary",
    "SecondaryL",
    "SecondaryD",
    "SecondaryA5",
    "SecondaryA20",
    "SecondaryA30",
    "SecondaryA50",
    "SecondaryA80",
    "Warning",
    "WarningL",
    "WarningD",
    "WarningA5",
    "WarningA20",
    "WarningA30",
    "WarningA50",
    "WarningA80",
    "Danger",
    "DangerL",
    "DangerD",
    "DangerA5",
    "DangerA20",
    "DangerA30",
    "DangerA50",
    "DangerA80",
    "Success",
    "SuccessL",
    "SuccessD",
    "SuccessA5",
    "SuccessA20",
    "SuccessA30",
    "SuccessA50",
    "SuccessA80",
    "Border",
    "BorderSoft",
    "BorderHard",
    "BorderSolid",
    "Elevated",
    "ElevatedSoft",
    "ElevatedBorder",
    "ElevatedBorderHard",
    "Transparent",
    "A",
    "AL",
    "AD",
    "AA5",
    "AA20",
    "AA30",
    "AA50",
    "AA80",
    "White",
    "WhiteA5",
    "WhiteA20",
    "WhiteA30",
    "WhiteA50",
    "WhiteA80",
    "BW05",
    "BW10",
    "BW25",
    "BW50",
    "BW75",
    "BW90",
    "Player1",
    "Player2",
    "Player3",
    "Player4",
    "Player5",
    "Player6",
    "Player7",
    "Player8",
};
static_assert(std::size(theme_color_names) == size_t(ThemeColor::size));

// One entry per ThemeTypography, indexed by the enum value; only the Body row is read here, to
// build the body rule.
constexpr TypographyEntry typography[] = {
    {68.0f, 68.0f, 4.76f, 700, FontStyle::Normal}, {52.0f, 52.0f, 3.64f, 700, FontStyle::Normal},
    {36.0f, 36.0f, 2.52f, 700, FontStyle::Normal}, {36.0f, 36.0f, 3.96f, 700, FontStyle::Normal},
    {28.0f, 28.0f, 3.08f, 700, FontStyle::Normal}, {20.0f, 20.0f, 2.8f, 700, FontStyle::Normal},
    {18.0f, 18.0f, 2.52f, 400, FontStyle::Normal}, {20.0f, 20.0f, 0.0f, 400, FontStyle::Normal},
};
static_assert(std::size(typography) == size_t(ThemeTypography::size));

// The rules every document gets beneath its own.
constexpr const char fixed_rcss[] = R"RCSS(
*, *:before, *:after {
  box-sizing: border-box;
}

div, p, h1 { display: block; }

em { font-style: italic; }
strong { font-weight: bold; }
select { text-align: left; }

p { text-align: left; }

input.text,
input.password,
select,
textarea {
  height: auto;
}

input.radio {
  flex: 0;
  width: 0dp;
  nav-up: auto;
  nav-right: auto;
  nav-down: auto;
  nav-left: auto;
  tab-index: auto;
  focus: auto;
}

input.checkbox {
  width: 20dp;
  height: 20dp;
  nav-up: auto;
  nav-right: auto;
  nav-down: auto;
  nav-left: auto;
  tab-index: auto;
  focus: auto;
}

scrollbarvertical, scrollbarhorizontal {
  margin: 0;
  border: 0;
}
scrollbarvertical slidertrack, scrollbarhorizontal slidertrack {
  background: PrimaryL;
  opacity: 0.05;
}
scrollbarvertical sliderbar, scrollbarhorizontal sliderbar {
  border-radius: 5dp;
  background: PrimaryL;
  opacity: 0.1;
}
scrollbarvertical sliderbar:hover:not(:active), scrollbarhorizontal sliderbar:hover:not(:active) {
  opacity: 0.2;
}
scrollbarvertical sliderbar:active, scrollbarhorizontal sliderbar:active {
  opacity: 0.3;
}
scrollbarvertical sliderarrowdec, scrollbarvertical sliderarrowinc, scrollbarhorizontal sliderarrowdec, scrollbarhorizontal sliderarrowinc {
  width: 0;
  height: 0;
}

scrollbarvertical {
  width: 12dp;
}
scrollbarvertical slidertrack {
  width: 12dp;
}
scrollbarvertical sliderbar {
  width: 12dp;
}

scrollbarhorizontal {
  height: 12dp;
}
scrollbarhorizontal slidertrack {
  height: 12dp;
}
scrollbarhorizontal sliderbar {
  height: 12dp;
}
)RCSS";
// Pins the length of the fixed sheet, so any edit to its text fails to compile until this count is
// updated to match.
static_assert(sizeof(fixed_rcss) - 1 == 1523);

// Guards g_primary_font_family for the setter and getter, which may be reached from different
// threads.
std::mutex g_font_mutex;
std::string g_primary_font_family;

// Attaches the base sheet beneath the rules of every document loaded.
class InitializeBaseRcssPlugin : public Rml::Plugin {
public:
    // Subscribes to document events only, and of those just OnDocumentLoad is overridden.
    int GetEventClasses() override { return EVT_DOCUMENT; }
    void OnDocumentLoad(Rml::ElementDocument* document) override;

    // Combined sheet set by the last load_base_rcss call; while it is null, documents are left as
    // they are.
    Rml::SharedPtr<Rml::StyleSheetContainer> base;
    // Set once the plugin is registered, so repeated load_base_rcss calls register it only once.
    bool registered = false;
};

// Function-local static: its address is handed to the engine, so it lives until the program ends.
InitializeBaseRcssPlugin& plugin() {
    static InitializeBaseRcssPlugin p;
    return p;
}

void InitializeBaseRcssPlugin::OnDocumentLoad(Rml::ElementDocument* document) {
    if (!base) {
        return;
    }
    const Rml::SharedPtr<Rml::StyleSheetContainer>& own = document->GetStyleSheetContainer();
    if (own) {
        document->SetStyleSheetContainer(own->CombineStyleSheetContainer(*base));
    } else {
        // With no sheet of its own, the document still gets a fresh container built from base
        // combined with an empty one, rather than base itself, which stays shared by every
        // document.
        Rml::StyleSheetContainer empty;
        document->SetStyleSheetContainer(base->CombineStyleSheetContainer(empty));
    }
}

} // namespace

// No bounds check: the enum value must be below ThemeColor::size.
const ThemeColorEntry* get_theme_color(ThemeColor color) {
    return &theme_colors[size_t(color)];
}
// Takes a raw index because fill_name_table loops over indices; it must be below ThemeColor::size.
const char* get_theme_color_name(uint32_t index) {
    return theme_color_names[index];
}
const TypographyEntry* get_theme_typography(ThemeTypography type) {
    return &typography[size_t(type)];
}

void set_primary_font_family(const std::string& family) {
    std::lock_guard lock(g_font_mutex);
    g_primary_font_family = family;
}

// Returns a copy taken under the lock, so the caller's string stays valid however the family
// changes later.
std::string get_primary_font_family() {
    std::lock_guard lock(g_font_mutex);
    return g_primary_font_family;
}

// Size, letter spacing and line height are cast to integers, which truncates: a letter spacing of
// 2.8 comes out as 2dp. Any style other than Normal becomes italic, and the family is placed
// between quotes as given, without escaping.
std::string make_body_rcss(const TypographyEntry& row, const std::string& font_family) {
    std::string s = "body {\n  width: 100%;\n  height: 100%;\n  color: Text;\n  font-size: ";
    s += std::to_string(static_cast<long long>(row.size));
    s += "dp;\n  letter-spacing: ";
    s += std::to_string(static_cast<long long>(row.letter_spacing));
    s += "dp;\n  line-height: ";
    s += std::to_string(static_cast<long long>(row.line_height));
    s += "dp;\n  font-style: ";
    s += row.style != FontStyle::Normal ? "italic" : "normal";
    s += ";\n  font-weight: ";
    s += std::to_string(row.weight);
    s += ";\n  font-family: \"" + font_family + "\";\n}\n";
    return s;
}

// Built once under std::call_once and returned by reference for the life of the program; the font
// family is read only on that first call.
const std::string& get_base_rcss() {
    static std::string text;
    static std::once_flag once;
    std::call_once(once, [] {
        text = make_body_rcss(typography[size_t(ThemeTypography::Body)], get_primary_font_family());
        text += "\n";
        text += fixed_rcss;
    });
    return text;
}

// Can be called more than once: each call builds a new container and replaces the plugin's, which
// affects only documents loaded afterwards.
void load_base_rcss(const std::filesystem::path& rcss_file) {
    Rml::StreamMemory base_stream(get_base_rcss());
    base_stream.SetSourceURL("vantorui base styles");
    auto base = std::make_shared<Rml::StyleSheetContainer>();
    base->LoadStyleSheetContainer(&base_stream);

    std::ifstream file(rcss_file);
    std::string contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // An unopened file reads as empty, so the error is logged and the base sheet is used on its
    // own.
    if (!file.is_open()) {
        Rml::Log::Message(Rml::Log::LT_ERROR, "Failed to open the style file %s", rcss_file.string().c_str());
    }
    Rml::StreamMemory file_stream(contents);
    std::u8string url = rcss_file.u8string();
    file_stream.SetSourceURL(std::string(url.begin(), url.end()));
    Rml::StyleSheetContainer from_file;
    from_file.LoadStyleSheetContainer(&file_stream);
    // The file's rules are merged into the base container, so both reach the plugin as one sheet.
    base->MergeStyleSheetContainer(from_file);

    InitializeBaseRcssPlugin& p = plugin();
    p.base = std::move(base);
    if (!p.registered) {
        p.registered = true;
        Rml::RegisterPlugin(&p);
    }
}

} // namespace vantorui
