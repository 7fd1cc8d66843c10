// Images, SVG images, text fields and drop-down selects.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include <RmlUi/Core/Elements.h>
#include <RmlUi/Core/Input.h>
#include <librsvg/rsvg.h>

#include "Paint.h"

namespace Rml {
namespace detail {

// Draws image and SVG elements as textured quads, and runs text inputs, checkboxes, radios and
// drop-down selects. An image loads its texture from the resolved src each time geometry is made
// and caches only its size. An SVG reads and checks its file once per src, then rasterises it
// through librsvg and Cairo into one texture per source and pixel size. A text input keeps its
// value in the "value" attribute and shows it, masked for passwords, through a non-DOM text child;
// its caret is a byte index kept on a UTF-8 boundary. A select moves its options into a non-DOM
// box and, while open, lists that box in the shared open-overlay list.
bool LoadTextureSource(const String& source, TextureHandle& handle, Vector2i& dimensions);
bool GenerateTextureSource(const String& key, const byte* pixels, Vector2i dimensions, TextureHandle& handle);
bool HasTextureSource(const String& key);

namespace {

// An empty source, or one that starts with '?', is returned unchanged. Any other source is joined
// to the owning document's source URL by the installed system interface, or by a default
// SystemInterface when none is installed; an element with no document joins against an empty path.
String ResolveSource(const Element* e, const String& src) {
    if (src.empty() || src[0] == '?') return src;
    const ElementDocument* doc = e->GetOwnerDocument();
    String document_path = doc ? doc->GetSourceURL() : String();
    String out;
    if (SystemInterface* si = GetSystemInterface()) {
        si->JoinPath(out, document_path, src);
    } else {
        SystemInterface fallback;
        fallback.JoinPath(out, document_path, src);
    }
    return out;
}

// The content box relative to the border box.
void ContentRect(const Element* e, Vector2f& p0, Vector2f& p1) {
    const Box& box = e->State().box;
    p0 = box.GetPosition(BoxArea::Content);
    // The far corner is the content origin plus the content size, both in border-box coordinates.
    p1 = p0 + box.GetSize(BoxArea::Content);
}

// Scales the alpha by the opacity, clamped to 0..1 and rounded: alpha 200 at opacity 0.5 becomes
// 100, and opacity 1.7 leaves it at 200.
Colourb Faded(Colourb c, float opacity) {
    c.alpha = byte(std::lround(float(c.alpha) * std::clamp(opacity, 0.f, 1.f)));
    return c;
}

// Appends four corners, from texture coordinate (0,0) at p0 to (1,1) at p1, to the batch for this
// texture. The indices are offset by the vertices already in the batch, so several quads can share
// one batch.
void TexturedQuad(Vector<Geometry>& out, TextureHandle texture, Vector2f p0, Vector2f p1, Colourb colour) {
    Geometry& g = BatchFor(out, texture, -1);
    int base = int(g.vertices.size());
    g.vertices.push_back({p0, colour, {0, 0}});
    g.vertices.push_back({{p1.x, p0.y}, colour, {1, 0}});
    g.vertices.push_back({p1, colour, {1, 1}});
    g.vertices.push_back({{p0.x, p1.y}, colour, {0, 1}});
    // Two triangles, 0-1-2 and 0-2-3; with four vertices already in the batch the indices become
    // 4,5,6,4,6,7.
    for (int i : {0, 1, 2, 0, 2, 3}) g.indices.push_back(base + i);
}

// Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte before i. For "aé" (bytes
// 'a', 0xC3, 0xA9), starting from 3: index 2 is a continuation byte and index 1 is a lead byte, so
// the result is 1. Index 0 stays 0.
size_t PrevBoundary(const String& s, size_t i) {
    if (i == 0) return 0;
    i--;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) i--;
    return i;
}
// Steps forward past the lead byte at i and past its continuation bytes. For "aé", starting from 1
// the result is 3. Any i at or past the end gives the size.
size_t NextBoundary(const String& s, size_t i) {
    if (i >= s.size()) return s.size();
    i++;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) i++;
    return i;
}

} // namespace

// Holds the select boxes that are open now. ShowSelectBox adds to it and RemoveOverlay removes
// from it; observer pointers read null once a box is destroyed.
Vector<ObserverPtr<Element>>& OpenOverlays() {
    return KeptUntilExit<Vector<ObserverPtr<Element>>>();
}

// Linear search by pointer; an element counts as open only while its observer pointer is still
// live.
bool IsOpenOverlay(const Element* e) {
    for (const auto& o : OpenOverlays())
        if (o.get() == e) return true;
    return false;
}
} // namespace detail

using detail::Geometry;

// ---- img ----

ElementImage::ElementImage(const String& tag) : Element(tag) {}

String ElementImage::GetResolvedSource() const {
    return detail::ResolveSource(this, GetAttribute<String>("src", ""));
}

// Loads the source once per src and keeps only its size. A source that fails to load gives 0x0,
// and the method still returns true. Ratio is width over height, so 200x100 gives 2; a zero height
// gives 0.
bool ElementImage::GetIntrinsicDimensions(Vector2f& dimensions, float& ratio) {
    if (!dimensions_known_) {
        TextureHandle handle = 0;
        // The texture handle is dropped here; only the dimensions are kept.
        dimensions_known_ = detail::LoadTextureSource(GetResolvedSource(), handle, dimensions_);
        if (!dimensions_known_) dimensions_ = {};
    }
    dimensions = {float(dimensions_.x), float(dimensions_.y)};
    ratio = dimensions_.y > 0 ? float(dimensions_.x) / float(dimensions_.y) : 0.f;
    return true;
}

// A new src clears the cached size and marks layout dirty, so the next layout loads the new
// source.
void ElementImage::OnAttributeChange(const ElementAttributes& changed) {
    Element::OnAttributeChange(changed);
    if (changed.count("src")) {
        dimensions_known_ = false;
        detail::Engine::MarkLayoutDirty(this);
    }
}

// The texture is stretched over the whole content box and tinted by image-color, faded by the
// opacity. A source that fails to load draws nothing.
void ElementImage::GenerateGeometry(float opacity, Vector<Geometry>& out) {
    TextureHandle handle = 0;
    Vector2i dims;
    // Asked every frame: a released source is loaded again here.
    if (!detail::LoadTextureSource(GetResolvedSource(), handle, dims)) return;
    Vector2f p0, p1;
    detail::ContentRect(this, p0, p1);
    detail::TexturedQuad(out, handle, p0, p1, detail::Faded(GetComputedValues().image_color(), opacity));
}

// ---- svg ----

ElementSVG::ElementSVG(const String& tag) : Element(tag) {}

String ElementSVG::GetResolvedSource() const {
    return detail::ResolveSource(this, GetAttribute<String>("src", ""));
}

void ElementSVG::OnAttributeChange(const ElementAttributes& changed) {
    Element::OnAttributeChange(changed);
    if (changed.count("src")) {
        parsed_ = false;
        detail::Engine::MarkLayoutDirty(this);
    }
}

// Reads and checks the file once per src; the result is cached until OnAttributeChange clears
// parsed_. The file bytes stay in data_ for rendering later. The size comes from librsvg's
// intrinsic pixel size, or else from the logical geometry against a 100x100 viewport. If both fail
// the document is still valid, with size 0x0.
bool ElementSVG::Parse() {
    if (parsed_) return valid_;
    parsed_ = true;
    valid_ = false;
    data_.clear();
    String path = GetResolvedSource();
    // An empty src is invalid and logs no warning.
    if (path.empty()) return false;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        Log::Message(Log::LT_WARNING, "Could not read SVG file '%s'", path.c_str());
        return false;
    }
    std::ostringstream ss;
    ss << file.rdbuf();
    data_ = ss.str();
    GError* error = nullptr;
    RsvgHandle* handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(data_.data()), gsize(data_.size()), &error);
    if (!handle) {
        Log::Message(Log::LT_WARNING, "Could not parse SVG file '%s': %s", path.c_str(),
                     error ? error->message : "unknown error");
        if (error) g_error_free(error);
        data_.clear();
        return false;
    }
    double w = 0, h = 0;
    // Documents without an intrinsic pixel size fall back to measuring the layer geometry.
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h)) {
        RsvgRectangle viewport{0, 0, 100, 100}, ink, logical;
        if (rsvg_handle_get_geometry_for_layer(handle, nullptr, &viewport, &ink, &logical, nullptr)) {
            w = logical.width;
            h = logical.height;
        }
    }
    // The handle is released here; GenerateGeometry parses data_ again when it needs to render.
    g_object_unref(handle);
    intrinsic_ = {float(w), float(h)};
    valid_ = true;
    return true;
}

// Always returns true. An invalid SVG reports 0x0 and ratio 0, and a valid one 100x50 reports
// ratio 2.
bool ElementSVG::GetIntrinsicDimensions(Vector2f& dimensions, float& ratio) {
    Parse();
    dimensions = valid_ ? intrinsic_ : Vector2f();
    ratio = valid_ && intrinsic_.y > 0.f ? intrinsic_.x / intrinsic_.y : 0.f;
    return true;
}

void ElementSVG::GenerateGeometry(float opacity, Vector<Geometry>& out) {
    if (!Parse()) return;
    Vector2f p0, p1;
    detail::ContentRect(this, p0, p1);
    // The content box is rounded to whole pixels: 99.6 by 31.2 gives a 100x31 texture.
    int w = int(std::lround(p1.x - p0.x)), h = int(std::lround(p1.y - p0.y));
    if (w <= 0 || h <= 0 || w > 4096 || h > 4096) return; // no texture larger than 4096 pixels a side
    // One rendering per source and size; the colour comes from the vertices.
    String key = GetResolvedSource() + "|" + std::to_string(w) + "x" + std::to_string(h);
    TextureHandle handle = 0;
    if (!detail::HasTextureSource(key)) {
        // The buffer starts zeroed. If librsvg cannot parse the data, a transparent texture is
        // still stored under this key, so the failure is not retried every frame.
        Vector<byte> pixels(size_t(w) * size_t(h) * 4, 0);
        GError* error = nullptr;
        RsvgHandle* svg =
            rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(data_.data()), gsize(data_.size()), &error);
        if (error) g_error_free(error);
        if (svg) {
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
            cairo_t* cr = cairo_create(surface);
            RsvgRectangle viewport{0, 0, double(w), double(h)};
            rsvg_handle_render_document(svg, cr, &viewport, nullptr);
            cairo_surface_flush(surface);
            const unsigned char* data = cairo_image_surface_get_data(surface);
            int stride = cairo_image_surface_get_stride(surface);
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) {
                    // Cairo ARGB32 pixels are native-endian 32-bit words, so reading a whole word
                    // and shifting extracts the channels on any byte order.
                    uint32_t px = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
                    byte a = byte(px >> 24), r = byte(px >> 16), g = byte(px >> 8), b = byte(px);
                    byte* o = &pixels[(size_t(y) * size_t(w) + size_t(x)) * 4];
                    // Cairo keeps premultiplied colour; textures take straight alpha.
                    o[0] = a ? byte(std::min(255, r * 255 / a)) : 0;
                    o[1] = a ? byte(std::min(255, g * 255 / a)) : 0;
                    o[2] = a ? byte(std::min(255, b * 255 / a)) : 0;
                    o[3] = a;
                }
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
            g_object_unref(svg);
        }
        // Stores the rendered pixels under the key; the handle for drawing is taken from the call
        // below.
        detail::GenerateTextureSource(key, pixels.data(), {w, h}, handle);
    }
    // This call passes no pixels and is where this method gets the handle for the key, whether the
    // texture was made just now or on an earlier frame. A failure draws nothing.
    if (!detail::GenerateTextureSource(key, nullptr, {w, h}, handle)) return;
    // The quad uses the rounded size rather than the fractional content box, so texture pixels map
    // one to one onto screen pixels.
    detail::TexturedQuad(out, handle, p0, {p0.x + float(w), p0.y + float(h)},
                         detail::Faded(GetComputedValues().image_color(), opacity));
}

// ---- input ----

namespace detail {
// Raises the keyboard while a text field has focus.
struct InputFocusListener : EventListener {
    // Ignores events whose target is not the input the listener sits on. Focus raises the keyboard
    // at the content box with the line height; any other event, which here is Blur, lowers it.
    void ProcessEvent(Event& event) override {
        auto* input = dynamic_cast<ElementFormControlInput*>(event.GetCurrentElement());
        SystemInterface* si = GetSystemInterface();
        if (!input || !si || event.GetTargetElement() != input) return;
        if (event.GetId() == EventId::Focus) {
            Vector2f pos = input->GetAbsoluteOffset(BoxArea::Content);
            si->ActivateKeyboard(pos, input->GetComputedValues().line_height());
        } else {
            si->DeactivateKeyboard();
        }
    }
};
// One listener instance is shared by every text input; AddEventListener removes duplicates per
// element only.
InputFocusListener& FocusListener() {
    return KeptUntilExit<InputFocusListener>();
}
} // namespace detail

ElementFormControlInput::ElementFormControlInput(const String& tag) : Element(tag) {
    // The text child is non-DOM, so it is not among the input's DOM children and SetInnerRML does
    // not remove it.
    text_ = AppendChild(ElementPtr(new ElementText("#text")), false);
    State().flow_non_dom = 1;
    AddEventListener(EventId::Focus, &detail::FocusListener());
    AddEventListener(EventId::Blur, &detail::FocusListener());
}

ElementFormControlInput::~ElementFormControlInput() = default;

String ElementFormControlInput::GetValue() const {
    return GetAttribute<String>("value", "");
}

// Goes through the attribute, so OnAttributeChange moves the caret to the end and refreshes the
// shown text.
void ElementFormControlInput::SetValue(const String& value) {
    SetAttribute("value", value);
}

bool ElementFormControlInput::IsPassword() const {
    return GetAttribute<String>("type", "text") == "password";
}

bool ElementFormControlInput::IsCheckable() const {
    String type = GetAttribute<String>("type", "text");
    return type == "checkbox" || type == "radio";
}

// A checkbox toggles. A radio only turns on: clicking a radio that is already checked does
// nothing. Disabled or non-checkable inputs ignore the click. The Change event carries the "value"
// attribute (default "on") when checked, or an empty string when unchecked.
void ElementFormControlInput::ProcessClick() {
    if (!IsCheckable() || HasAttribute("disabled")) return;
    bool radio = GetAttribute<String>("type", "") == "radio";
    if (radio && IsChecked()) return;
    if (radio) {
        // The others of the same name in the document are cleared.
        String name = GetAttribute<String>("name", "");
        Vector<Element*> stack;
        if (ElementDocument* doc = GetOwnerDocument()) stack.push_back(doc);
        while (!stack.empty()) {
            Element* e = stack.back();
            stack.pop_back();
            // Depth-first walk over the whole owner document; an input with no document clears no
            // other radios.
            for (int i = 0; i < e->GetNumChildren(); i++) stack.push_back(e->GetChild(i));
            auto* other = dynamic_cast<ElementFormControlInput*>(e);
            if (other && other != this && other->GetAttribute<String>("type", "") == "radio" &&
                other->GetAttribute<String>("name", "") == name && other->IsChecked())
                other->RemoveAttribute("checked");
        }
    }
    // Both branches go through OnAttributeChange, which keeps the ":checked" pseudo-class in step.
    if (IsChecked()) RemoveAttribute("checked");
    else SetAttribute("checked", String());
    String value = IsChecked() ? GetAttribute<String>("value", "on") : String();
    DispatchEvent(EventId::Change, {{"value", value}});
}

// Checkboxes and radios show no text. A password shows one three-byte bullet per code point:
// "héllo" (6 bytes) becomes 5 bullets, 15 bytes.
String ElementFormControlInput::GetDisplayText() const {
    if (IsCheckable()) return String();
    String value = GetValue();
    if (!IsPassword()) return value;
    String masked;
    for (const char* p = value.data(); p < value.data() + value.size();) {
        detail::NextCodePoint(p, value.data() + value.size());
        masked += "\xE2\x80\xA2"; // one bullet per character
    }
    return masked;
}

void ElementFormControlInput::UpdateText() {
    static_cast<ElementText*>(text_)->SetText(GetDisplayText());
    // Keep the caret inside the value, on a character boundary.
    String value = GetValue();
    // Clamps the caret to the value, then steps back out of any continuation byte. For "é" (2
    // bytes) with the caret at 1, the caret moves to 0.
    caret_ = std::min(caret_, value.size());
    while (caret_ > 0 && caret_ < value.size() && (static_cast<unsigned char>(value[caret_]) & 0xC0) == 0x80) caret_--;
    State().paint_generation++;
}

void ElementFormControlInput::OnAttributeChange(const ElementAttributes& changed) {
    Element::OnAttributeChange(changed);
    // Any value change first puts the caret at the end. Edited sets its own caret after this runs.
    if (changed.count("value")) caret_ = GetValue().size();
    if (changed.count("value") || changed.count("type")) UpdateText();
    if (changed.count("checked")) SetPseudoClass("checked", HasAttribute("checked"));
}

// SetAttribute runs OnAttributeChange, which moves the caret to the end and updates the text. The
// caret is then set to the wanted position, and UpdateText runs again to clamp it and redraw. The
// Change event goes out last.
void ElementFormControlInput::Edited(String value, size_t caret) {
    SetAttribute("value", value);
    caret_ = caret;
    UpdateText();
    DispatchEvent(EventId::Change, {{"value", value}});
}

// Drops bytes below 0x20 and DEL but keeps bytes of 0x80 and above, so UTF-8 text passes through:
// "a\nb" inserts "ab". The caret ends after the inserted bytes. Nothing happens if nothing is left
// after filtering.
void ElementFormControlInput::InsertText(const String& text) {
    if (IsCheckable()) return;
    String filtered;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) filtered += c;
    if (filtered.empty()) return;
    String value = GetValue();
    size_t at = std::min(caret_, value.size());
    value.insert(at, filtered);
    Edited(value, at + filtered.size());
}

// Returns true when the key is used. A checkable input takes only Space, which acts as a click.
// Backspace and Delete remove one whole code point; the arrows, Home and End move the caret
// without editing.
bool ElementFormControlInput::ProcessKey(int key, int modifiers) {
    using namespace Input;
    if (IsCheckable()) {
        if (key != KI_SPACE) return false;
        ProcessClick();
        return true;
    }
    String value = GetValue();
    // The caret is clamped to the current value before it is used as an index.
    size_t caret = std::min(caret_, value.size());
    bool ctrl = modifiers & KM_CTRL;
    SystemInterface* si = GetSystemInterface();
    switch (key) {
    case KI_BACK:
        if (caret > 0) {
            size_t from = detail::PrevBoundary(value, caret);
            value.erase(from, caret - from);
            Edited(value, from);
        }
        return true;
    case KI_DELETE:
        if (caret < value.size()) {
            size_t to = detail::NextBoundary(value, caret);
            value.erase(caret, to - caret);
            Edited(value, caret);
        }
        return true;
    case KI_LEFT:
        // At position 0, Left leaves the caret at 0; at the end, Right leaves it at the end.
        caret_ = detail::PrevBoundary(value, caret);
        State().paint_generation++;
        return true;
    case KI_RIGHT:
        caret_ = detail::NextBoundary(value, caret);
        State().paint_generation++;
        return true;
    case KI_HOME:
        caret_ = 0;
        State().paint_generation++;
        return true;
    case KI_END:
        caret_ = value.size();
        State().paint_generation++;
        return true;
    case KI_C:
    case KI_X:
        if (!ctrl) return false;
        // A password is never copied out.
        if (si && !IsPassword()) si->SetClipboardText(value);
        // Cut clears the whole value and puts the caret at 0. For a password the key is still used
        // but nothing changes.
        if (key == KI_X && !IsPassword() && !value.empty()) Edited(String(), 0);
        return true;
    case KI_V:
        if (!ctrl) return false;
        // Pasting goes through InsertText, so control bytes are filtered out. Without a system
        // interface the key is still used.
        if (si) {
            String text;
            si->GetClipboardText(text);
            InsertText(text);
        }
        return true;
    default: return false;
    }
}

// Draws only for the focused, non-checkable input. The caret's x is the measured width of the
// shown text before the caret. Without a font metrics interface x stays 0, and the height falls
// back to 0.8 and 0.2 of the font size.
void ElementFormControlInput::GenerateCaret(float opacity, Vector<Geometry>& out) {
    Context* context = GetContext();
    if (!context || context->GetFocusElement() != this || IsCheckable()) return;
    const ComputedValues& cv = GetComputedValues();
    String display = GetDisplayText();
    // The caret index in the displayed text: masked text has three bytes per character.
    size_t shown = caret_;
    if (IsPassword()) {
        String value = GetValue();
        size_t chars = 0;
        // Counts the code points before the caret. In "hé!" with the caret at byte 3, two
        // characters come first, so the caret sits at byte 6 of the bullets.
        for (const char* p = value.data(); p < value.data() + caret_;)
            detail::NextCodePoint(p, value.data() + value.size()), chars++;
        shown = chars * 3;
    }
    FontDescription font{cv.font_family(), cv.font_style(), cv.font_weight(), cv.font_size()};
    float x = 0.f, ascent = cv.font_size() * 0.8f, descent = cv.font_size() * 0.2f;
    if (FontMetricsInterface* m = GetFontMetricsInterface()) {
        x = m->GetStringWidth(font, display.data(), std::min(shown, display.size()), cv.letter_spacing());
        m->GetLineMetrics(font, ascent, descent);
    }
    Vector2f p0, p1;
    detail::ContentRect(this, p0, p1);
    Vector2f text_pos = text_->State().offset;
    float top = text_pos.y;
    // Rounded to a whole pixel so the one-pixel-wide caret does not blur. It is untextured (handle
    // 0), coloured by the color property, and starts at the text child's offset.
    float left = std::round(text_pos.x + x);
    detail::TexturedQuad(out, 0, {left, top}, {left + 1.f, top + ascent + descent}, detail::Faded(cv.color(), opacity));
}

// ---- select ----

ElementFormControlSelect::ElementFormControlSelect(const String& tag) : Element(tag) {
    // Three non-DOM children: the shown value, the arrow and the box that will hold the options.
    value_element_ = AppendChild(Factory::InstanceElement(this, "selectvalue", "selectvalue", {}), false);
    arrow_ = AppendChild(Factory::InstanceElement(this, "selectarrow", "selectarrow", {}), false);
    box_ = AppendChild(Factory::InstanceElement(this, "selectbox", "selectbox", {}), false);
    State().flow_non_dom = 3;
    // The box hangs below the select and is shown only while open.
    box_->SetProperty(PropertyId::Position, Property(Style::Position::Absolute, Unit::KEYWORD));
    box_->SetProperty(PropertyId::Top, Property(100.f, Unit::PERCENT));
    box_->SetProperty(PropertyId::Left, Property(0.f, Unit::PX));
    box_->SetProperty(PropertyId::Display, Property(Style::Display::None, Unit::KEYWORD));
}

ElementFormControlSelect::~ElementFormControlSelect() {
    // Only the list of open boxes hears of it: the document may be going away around the
    // select, so its elements are not restyled.
    if (open_) RemoveOverlay();
}

String ElementFormControlSelect::GetValue() const {
    return GetAttribute<String>("value", "");
}

// -1 while no option is chosen.
int ElementFormControlSelect::GetSelection() const {
    return selection_;
}
int ElementFormControlSelect::GetNumOptions() const {
    // Options are the box's DOM children, so option indices are box child indices.
    return box_->GetNumChildren();
}
Element* ElementFormControlSelect::GetOption(int index) const {
    return box_->GetChild(index);
}

void ElementFormControlSelect::OnChildAdd(Element* child) {
    Element::OnChildAdd(child);
    // Only option elements added directly under the select are moved. The moving_ guard covers the
    // time the option is moved into the box.
    if (moving_ || child->GetParentNode() != this || child->GetTagName() != "option") return;
    // Options live in the box.
    moving_ = true;
    ElementPtr owned = RemoveChild(child);
    box_->AppendChild(std::move(owned));
    moving_ = false;
    // An option is chosen without a Change event if it has "selected", or if nothing is chosen yet
    // and its value matches the select's "value" attribute. With value="b" and options a, b,
    // option b is chosen as it arrives.
    if (child->HasAttribute("selected") ||
        (selection_ < 0 && child->GetAttribute<String>("value", "") == GetValue() && HasAttribute("value")))
        Select(GetNumOptions() - 1, false);
}

// Builds the option inside the box with the given value, marks it disabled if it cannot be
// selected, and fills its content. A negative or out-of-range position appends it. Returns the new
// option's index.
int ElementFormControlSelect::Add(const String& rml, const String& value, int before, bool selectable) {
    ElementPtr option = Factory::InstanceElement(box_, "option", "option", {});
    option->SetAttribute("value", value);
    if (!selectable) option->SetAttribute("disabled", true);
    option->SetInnerRML(rml);
    Element* at = before >= 0 ? box_->GetChild(before) : nullptr;
    box_->InsertBefore(std::move(option), at);
    // Inserting at or before the chosen option shifts the selection: a selection of 2 with an
    // insert before 1 becomes 3.
    if (before >= 0 && selection_ >= before) selection_++;
    return before >= 0 && at ? before : GetNumOptions() - 1;
}

// An out-of-range index is ignored. Removing the chosen option clears the selection and the shown
// value but leaves the "value" attribute. Later options move down one place.
void ElementFormControlSelect::Remove(int index) {
    Element* option = GetOption(index);
    if (!option) return;
    // The returned owner goes out of scope at the end of the call, which destroys the option.
    ElementPtr owned = box_->RemoveChild(option);
    if (selection_ == index) {
        selection_ = -1;
        value_element_->SetInnerRML("");
    } else if (selection_ > index) {
        selection_--;
    }
}

void ElementFormControlSelect::RemoveAll() {
    while (GetNumOptions() > 0) Remove(GetNumOptions() - 1);
}

// An invalid index is ignored. Sets ":checked" on only the chosen option and copies its content
// into the value display. The attribute write is done under moving_ so OnAttributeChange does not
// select again. Change fires only when asked and only if the value changed: picking another option
// with the same value raises none.
void ElementFormControlSelect::Select(int index, bool raise_change) {
    Element* option = GetOption(index);
    if (!option) return;
    for (int i = 0; i < GetNumOptions(); i++) GetOption(i)->SetPseudoClass("checked", i == index);
    selection_ = index;
    value_element_->SetInnerRML(option->GetInnerRML());
    String value = option->GetAttribute<String>("value", "");
    bool changed = GetValue() != value || !HasAttribute("value");
    if (changed) {
        moving_ = true; // our own attribute write, not a request to select
        SetAttribute("value", value);
        moving_ = false;
    }
    if (raise_change && changed) DispatchEvent(EventId::Change, {{"value", value}});
}

// Called from SetInnerRML. Walks up from the changed element toward the select and, if it passes
// through the chosen option, copies that option's content into the value display again. Changes
// inside other options are ignored.
void ElementFormControlSelect::OnOptionContentChange(Element* element) {
    Element* chosen = selection_ >= 0 ? GetOption(selection_) : nullptr;
    for (Element* e = element; chosen && e && e != this; e = e->GetParentNode())
        if (e == chosen) {
            value_element_->SetInnerRML(chosen->GetInnerRML());
            return;
        }
}

void ElementFormControlSelect::SetSelection(int index) {
    Select(index, true);
}

// Selects the first option with this value and raises Change. If no option matches, nothing
// changes, including the attribute.
void ElementFormControlSelect::SetValue(const String& value) {
    for (int i = 0; i < GetNumOptions(); i++)
        if (GetOption(i)->GetAttribute<String>("value", "") == value) {
            Select(i, true);
            return;
        }
}

void ElementFormControlSelect::OnAttributeChange(const ElementAttributes& changed) {
    Element::OnAttributeChange(changed);
    // Attribute writes made by Select itself are skipped.
    if (moving_) return;
    auto it = changed.find("value");
    if (it != changed.end()) {
        String value = it->second.Get<String>();
        // An outside write of "value" selects the first matching option and raises Change. If none
        // matches, the attribute keeps the new value and the selection stays as it was.
        for (int i = 0; i < GetNumOptions(); i++)
            if (GetOption(i)->GetAttribute<String>("value", "") == value) {
                Select(i, true);
                break;
            }
    }
}

// Lists the box as an open overlay, shows it and marks the value display ":checked".
void ElementFormControlSelect::ShowSelectBox() {
    if (open_) return;
    open_ = true;
    detail::OpenOverlays().push_back(box_->GetObserverPtr());
    box_->SetProperty(PropertyId::Display, Property(Style::Display::Block, Unit::KEYWORD));
    value_element_->SetPseudoClass("checked", true);
    // The keys start from the chosen option, or from the first that can be chosen.
    int start = selection_;
    // With no selection (-1), GetOption returns null, so the search starts before index 0 and
    // finds the first enabled option. If every option is disabled it finds -1, and nothing is
    // highlighted.
    if (!GetOption(start) || GetOption(start)->HasAttribute("disabled")) start = NextChoosable(-1, 1);
    SetHighlight(start);
}

// Undoes each step of ShowSelectBox and clears the highlight.
void ElementFormControlSelect::HideSelectBox() {
    if (!open_) return;
    open_ = false;
    RemoveOverlay();
    box_->SetProperty(PropertyId::Display, Property(Style::Display::None, Unit::KEYWORD));
    value_element_->SetPseudoClass("checked", false);
    SetHighlight(-1);
}

void ElementFormControlSelect::RemoveOverlay() {
    auto& overlays = detail::OpenOverlays();
    // Also drops any entries whose boxes no longer exist.
    overlays.erase(std::remove_if(overlays.begin(), overlays.end(),
                                  [&](const ObserverPtr<Element>& o) { return !o || o.get() == box_; }),
                   overlays.end());
}

// Steps from `from` by `step`, skipping disabled options, without wrapping. With options 0 to 3
// and option 2 disabled, from 1 by +1 gives 3; from 3 by +1 gives -1.
int ElementFormControlSelect::NextChoosable(int from, int step) const {
    for (int i = from + step; i >= 0 && i < GetNumOptions(); i += step)
        if (!GetOption(i)->HasAttribute("disabled")) return i;
    return -1;
}

void ElementFormControlSelect::SetHighlight(int index) {
    for (int i = 0; i < GetNumOptions(); i++) GetOption(i)->SetPseudoClass("highlight", i == index);
    // An out-of-range index clears every highlight and stores -1.
    highlight_ = GetOption(index) ? index : -1;
}

// Walks up from the clicked element. An enabled option is chosen and the box closes. A disabled
// option takes the click and does nothing. A click inside the box but off any option is ignored.
// Anywhere else in the select toggles the box. A disabled select ignores every click.
void ElementFormControlSelect::ProcessClick(Element* target) {
    if (HasAttribute("disabled")) return;
    for (Element* e = target; e && e != this; e = e->GetParentNode())
        if (e->GetTagName() == "option" && e->GetParentNode() == box_) {
            if (!e->HasAttribute("disabled")) {
                // The index is found by comparing pointers with each option.
                for (int i = 0; i < GetNumOptions(); i++)
                    if (GetOption(i) == e) Select(i, true);
                HideSelectBox();
            }
            return;
        }
    for (Element* e = target; e && e != this; e = e->GetParentNode())
        if (e == box_) return; // between options
    if (open_) HideSelectBox();
    else ShowSelectBox();
}

bool ElementFormControlSelect::ProcessKey(int key) {
    using namespace Input;
    const bool open_key = key == KI_RETURN || key == KI_NUMPADENTER || key == KI_SPACE;
    if (!open_) {
        // While closed, only Return, keypad Enter and Space are used, and only if the select is
        // not disabled.
        if (!open_key || HasAttribute("disabled")) return false;
        ShowSelectBox();
        return true;
    }
    // The open list takes every key: the arrows move the highlight, Return chooses the
    // highlighted option, and any other key closes the list keeping the value.
    if (key == KI_UP || key == KI_DOWN) {
        // At either end the highlight stays where it is. With no highlight (-1), Down finds the
        // first enabled option and Up finds nothing.
        int next = NextChoosable(highlight_, key == KI_UP ? -1 : 1);
        if (next >= 0) SetHighlight(next);
    } else if (key == KI_LEFT || key == KI_RIGHT) {
        // Nothing beside the list to move to.
    } else {
        // Space also counts as an open key, so it chooses the highlighted option just as Return
        // does.
        if (open_key && highlight_ >= 0) Select(highlight_, true);
        HideSelectBox();
    }
    return true;
}

} // namespace Rml
