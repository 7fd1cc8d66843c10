#include <mutex>

#include <imgui.h>

#include "kova/application.h"
#include "kova/game_editor.h"

namespace Kova {

namespace {

void sectionTitle(const char* title) {
    ImGui::NewLine();
    ImGui::Separator();
    ImGui::TextUnformatted(title);
    ImGui::Separator();
}

} // namespace

void drawEmulatorSection(EmulatorConfiguration& emulator, LiveConfigurationChanges& changes) {
    sectionTitle("Emulator Configuration (not persistent)");
    ImGui::TextUnformatted("Dither");
    ImGui::Indent();
    changes.emulator |= ImGui::Checkbox("Post Blend Noise", &emulator.postBlendNoise);
    changes.emulator |= ImGui::Checkbox("Post Blend Noise Negative", &emulator.postBlendNoiseNegative);
    ImGui::Unindent();
    ImGui::TextUnformatted("Framebuffer");
    ImGui::Indent();
    changes.emulator |= ImGui::Checkbox("Render to RAM", &emulator.renderToRAM);
    changes.emulator |= ImGui::Checkbox("Copy with GPU", &emulator.copyWithGPU);
    ImGui::Unindent();
}

void drawEnhancementSection(EnhancementConfiguration& enhancement, LiveConfigurationChanges& changes) {
    sectionTitle("Enhancement Configuration (not persistent)");
    ImGui::TextUnformatted("Framebuffer");
    ImGui::Indent();
    ImGui::Checkbox("Reinterpretation Fix ULS", &enhancement.reinterpretFixULS);
    ImGui::Unindent();
    ImGui::TextUnformatted("Presentation");
    ImGui::Indent();
    static const char* const modes[] = {"Console", "Skip Buffering", "Present Early"};
    int mode = int(enhancement.presentationMode);
    if (ImGui::Combo("Mode##Presentation", &mode, modes, 3)) {
        enhancement.presentationMode = EnhancementConfiguration::PresentationMode(mode);
        changes.enhancementCopy = true;
    }
    changes.enhancementCopy |= ImGui::Checkbox("Remove Black Borders", &enhancement.removeBlackBorders);
    ImGui::Unindent();
    ImGui::TextUnformatted("Rect");
    ImGui::Indent();
    changes.enhancementCopy |= ImGui::Checkbox("Fix LR with Scissor", &enhancement.fixRectLR);
    ImGui::Unindent();
    ImGui::TextUnformatted("F3DEX");
    ImGui::Indent();
    ImGui::Checkbox("Force Branch", &enhancement.forceBranch);
    ImGui::Unindent();
    ImGui::TextUnformatted("S2DEX");
    ImGui::Indent();
    ImGui::Checkbox("Fix Bilerp Mismatch", &enhancement.fixBilerpMismatch);
    ImGui::Checkbox("Framebuffer Fast Path", &enhancement.framebufferFastPath);
    ImGui::Unindent();
    ImGui::TextUnformatted("Textures");
    ImGui::Indent();
    changes.enhancementCopy |= ImGui::Checkbox("Scale LOD", &enhancement.scaleLOD);
    ImGui::Unindent();
}

void handOverLiveConfiguration(const LiveConfigurationChanges& changes, const EmulatorConfiguration& emulator,
                               const EnhancementConfiguration& enhancement, QueueSharedState& shared) {
    if (changes.enhancementCopy) {
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.enhancementConfig = enhancement;
    }
    if (changes.emulator) {
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.emulatorConfig = emulator;
    }
}

} // namespace Kova
