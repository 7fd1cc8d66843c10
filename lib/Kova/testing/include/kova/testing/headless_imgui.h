#pragma once
// An ImGui context of its own for building tool windows without a platform or render back
// end: no settings file, a display of the given size, 60 frames a second and the font atlas
// built. Current from construction; destroyed with the object.
#include <imgui.h>

namespace kova_testing {

class HeadlessImGui {
public:
    HeadlessImGui(float width, float height) : context(ImGui::CreateContext()) {
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(width, height);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int atlasWidth = 0;
        int atlasHeight = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &atlasWidth, &atlasHeight);
    }
    ~HeadlessImGui() { ImGui::DestroyContext(context); }
    HeadlessImGui(const HeadlessImGui&) = delete;
    HeadlessImGui& operator=(const HeadlessImGui&) = delete;

    ImGuiContext* const context;
};

// A left click at `position`: `frame` (which builds and ends one ImGui frame) runs with the
// mouse moved there, with its button down and with it up again.
template <typename Frame>
void click(ImVec2 position, Frame&& frame) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = position;
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
}

} // namespace kova_testing
