/*
 * Sets up a gtest fixture that starts RmlUi with a system interface that drops log messages and
 * records cursor, clipboard and keyboard calls, and with a recording render interface 200x120
 * pixels in size. SetUp loads three font faces, the third as a fallback face. It then creates a
 * context the size of the recorded image, holding one empty document that is shown. Tests call
 * Load to install styles and markup, then Frame to clear the image and render. TearDown shuts the
 * library down before it clears both interfaces.
 */
#pragma once
// A context drawn through the recording render interface, with fonts from Debian's
// font packages loaded by path.
#include <gtest/gtest.h>

#include <RmlUi/Core.h>
#include <rml_testing/recording_render_interface.h>

namespace rml_test {

inline const char* kSansPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* kSansBoldPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline const char* kSerifPath = "/usr/share/fonts/truetype/noto/NotoSerif-Regular.ttf";
inline const char* kSymbolaPath = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";

struct QuietSystem : Rml::SystemInterface {
    std::vector<std::string> cursors;
    std::string clipboard;
    int keyboard_shown = 0, keyboard_hidden = 0;
    bool LogMessage(Rml::Log::Type, const Rml::String&) override { return true; }
    void SetMouseCursor(const Rml::String& name) override { cursors.push_back(name); }
    void SetClipboardText(const Rml::String& text) override { clipboard = text; }
    void GetClipboardText(Rml::String& text) override { text = clipboard; }
    void ActivateKeyboard(Rml::Vector2f, float) override { keyboard_shown++; }
    void DeactivateKeyboard() override { keyboard_hidden++; }
};

struct PaintFixture : ::testing::Test {
    QuietSystem system;
    rml_testing::RecordingRenderInterface render{200, 120};
    Rml::Context* context = nullptr;
    Rml::ElementDocument* doc = nullptr;

    void SetUp() override {
        // Both interfaces must be set before Initialise, which the font loads and CreateContext
        // below depend on.
        Rml::SetSystemInterface(&system);
        Rml::SetRenderInterface(render.GetAdaptedInterface());
        Rml::Initialise();
        ASSERT_TRUE(Rml::LoadFontFace(kSansPath));
        ASSERT_TRUE(Rml::LoadFontFace(kSansBoldPath));
        ASSERT_TRUE(Rml::LoadFontFace(kSymbolaPath, true));
        context = Rml::CreateContext("paint", {render.GetImage().width, render.GetImage().height});
        doc = context->CreateDocument();
        doc->Show();
    }
    void TearDown() override {
        Rml::Shutdown();
        Rml::SetRenderInterface(nullptr);
        Rml::SetSystemInterface(nullptr);
    }
    void Load(const std::string& rcss, const std::string& rml) {
        auto sheet = std::make_shared<Rml::StyleSheetContainer>();
        // The test's rules come after the base rules, so they win at equal specificity.
        Rml::StreamMemory stream("body { display: block; width: 100%; height: 100%; font-family: \"DejaVu Sans\"; "
                                 "font-size: 14px; color: #000; }"
                                 "div { display: block; } " +
                                 rcss);
        stream.SetSourceURL("test");
        sheet->LoadStyleSheetContainer(&stream);
        doc->SetStyleSheetContainer(sheet);
        doc->SetInnerRML(rml);
        context->Update();
    }
    void Frame(Rml::Colourb clear = {255, 255, 255, 255}) {
        render.BeginFrame(clear);
        context->Update();
        context->Render();
    }
    Rml::Element* Get(const char* id) {
        Rml::Element* e = doc->GetElementById(id);
        // EXPECT rather than ASSERT, so the test goes on and the caller receives null.
        EXPECT_NE(e, nullptr) << id;
        return e;
    }
};

} // namespace rml_test
