#pragma once
// The theme: 93 named colours, eight typography rows, the border width and radii, and
// the base style sheet that every document gets beneath its own rules.
#include <cstdint>
#include <filesystem>
#include <string>

namespace vantorui {

enum class ThemeColor : uint32_t {
    Background1,
    Background2,
    Background3,
    BGOverlay,
    ModalOverlay,
    BGShadow,
    BGShadow2,
    Text,
    TextActive,
    TextDim,
    TextInactive,
    TextA5,
    TextA20,
    TextA30,
    TextA50,
    TextA80,
    Primary,
    PrimaryL,
    PrimaryD,
    PrimaryA5,
    PrimaryA20,
    PrimaryA30,
    PrimaryA50,
    PrimaryA80,
    Secondary,
    SecondaryL,
    SecondaryD,
    SecondaryA5,
    SecondaryA20,
    SecondaryA30,
    SecondaryA50,
    SecondaryA80,
    Warning,
    WarningL,
    WarningD,
    WarningA5,
    WarningA20,
    WarningA30,
    WarningA50,
    WarningA80,
    Danger,
    DangerL,
    DangerD,
    DangerA5,
    DangerA20,
    DangerA30,
    DangerA50,
    DangerA80,
    Success,
    SuccessL,
    SuccessD,
    SuccessA5,
    SuccessA20,
    SuccessA30,
    SuccessA50,
    SuccessA80,
    Border,
    BorderSoft,
    BorderHard,
    BorderSolid,
    Elevated,
    ElevatedSoft,
    ElevatedBorder,
    ElevatedBorderHard,
    Transparent,
    A,
    AL,
    AD,
    AA5,
    AA20,
    AA30,
    AA50,
    AA80,
    White,
    WhiteA5,
    WhiteA20,
    WhiteA30,
    WhiteA50,
    WhiteA80,
    BW05,
    BW10,
    BW25,
    BW50,
    BW75,
    BW90,
    Player1,
    Player2,
    Player3,
    Player4,
    Player5,
    Player6,
    Player7,
    Player8,
    size
};

enum class ThemeTypography : uint32_t { Header0 = 0, Header1, Header2, Header3, LabelLG, LabelMD, LabelSM, Body, size };

enum class FontStyle : uint32_t { Normal = 0, Italic = 1 };

struct ThemeColorEntry {
    uint8_t r, g, b, a;
};

struct TypographyEntry {
    float size;
    float line_height;
    float letter_spacing;
    uint32_t weight;
    FontStyle style;
};

namespace theme {
inline constexpr float border_width = 1.1f;
inline constexpr float border_radius_sm = 8.0f;
inline constexpr float border_radius_md = 12.0f;
inline constexpr float border_radius_lg = 16.0f;
} // namespace theme

// Indexes are not checked: callers pass enumerators.
const ThemeColorEntry* get_theme_color(ThemeColor color);
const char* get_theme_color_name(uint32_t index);
const TypographyEntry* get_theme_typography(ThemeTypography type);

// The family named in the base style sheet's body rule. The UI start registers it with
// the primary font; the base text takes it when it is first built.
void set_primary_font_family(const std::string& family);
std::string get_primary_font_family();

// The generated base style sheet: the body rule of typography row 7 and the primary
// family, then the fixed rules. Built on the first call and kept.
const std::string& get_base_rcss();
// The body rule alone for one typography row and family (as the first part of the base
// text).
std::string make_body_rcss(const TypographyEntry& row, const std::string& font_family);
// Builds the base container from the base text followed by the style file and attaches
// it to every document loaded from now on (beneath the document's own rules). Theme
// colour names in either text need the theme colour parser installed first.
void load_base_rcss(const std::filesystem::path& rcss_file);

} // namespace vantorui
