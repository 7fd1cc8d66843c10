/*
 * Draws the editor's configuration panels with Dear ImGui and hands the edited values to a
 * mutex-guarded shared state. drawUserSection edits the persistent user configuration and
 * accumulates into a UserConfigurationChanges whether anything changed and whether framebuffers
 * must be discarded. handOverUserConfiguration then validates the configuration and publishes it.
 * drawEmulatorSection and drawEnhancementSection edit the non-persistent settings and mark what
 * changed in a LiveConfigurationChanges. handOverLiveConfiguration copies only the marked groups
 * into the shared state, so each draw call must come before its hand-over in the same pass.
 */
#include <atomic>
#include <mutex>

#include <imgui.h>

#include "kova/application.h"
#include "kova/game_editor.h"

namespace Kova {

namespace {

// Leaves a blank line above a separator-framed heading so consecutive sections stay visually
// apart.
void sectionTitle(const char* title) {
    ImGui::NewLine();
    ImGui::Separator();
    ImGui::TextUnformatted(title);
    ImGui::Separator();
}

// Maps an enum onto an ImGui combo by treating its underlying value as an index into items, so
// enumerator order must match the item order; returns true only when the user picked an entry.
template <typename Enum, int N>
bool enumCombo(const char* label, Enum& value, const char* const (&items)[N]) {
    int index = int(value);
    if (!ImGui::Combo(label, &index, items, N)) {
        return false;
    }
    value = Enum(index);
    return true;
}

} // namespace

// Keeps an option only when its sample count is set in both bit masks, since colour and depth
// targets must share a sample count; None is kept whenever both masks contain its count.
std::vector<UserConfiguration::Antialiasing> antialiasingOptions(uint32_t colorSampleCounts,
                                                                 uint32_t depthSampleCounts) {
    using AA = UserConfiguration::Antialiasing;
    std::vector<AA> options;
    for (AA option : {AA::None, AA::MSAA2X, AA::MSAA4X, AA::MSAA8X}) {
        const uint32_t count = UserConfiguration::antialiasingSampleCount(option);
        if ((colorSampleCounts & count) != 0 && (depthSampleCounts & count) != 0) {
            options.push_back(option);
        }
    }
    return options;
}

// Returns the note to show under the API combo, or null when none applies; a selection that
// resolves to an API other than the running one needs a restart.
const char* graphicsApiNote(UserConfiguration::GraphicsAPI selected, int32_t runningGraphicsAPI) {
    if (selected == UserConfiguration::GraphicsAPI::Metal) {
        return MetalUnavailableText;
    }
    if (int32_t(UserConfiguration::resolveGraphicsAPI(selected)) != runningGraphicsAPI) {
        return RestartText;
    }
    return nullptr;
}

// A colour format differing from the first one recorded only takes effect after a restart.
const char* colorFormatNote(UserConfiguration::InternalColorFormat value, int32_t firstColorFormat) {
    return int32_t(value) != firstColorFormat ? RestartText : nullptr;
}

// Latches the first format passed in and returns it unchanged on every later call, whatever value
// follows.
int32_t firstSeenColorFormat(UserConfiguration::InternalColorFormat current) {
    // 3 is no colour format: nothing was seen yet.
    static int32_t firstSeen = 3;
    if (firstSeen == 3) {
        firstSeen = int32_t(current);
    }
    return firstSeen;
}

// Every widget result is folded in with |=, which still calls each widget, so all controls are
// drawn even after an earlier one reported a change.
void drawUserSection(UserConfiguration& configuration, const UserSectionContext& context,
                     UserConfigurationChanges& changes) {
    using Config = UserConfiguration;
    sectionTitle("User Configuration (persistent)");
    bool changed = false;

    static const char* const apis[] = {"D3D12", "Vulkan", "Metal", "Automatic"};
    changed |= enumCombo("Graphics API", configuration.graphicsAPI, apis);
    if (const char* note = graphicsApiNote(configuration.graphicsAPI, context.runningGraphicsAPI)) {
        ImGui::TextUnformatted(note);
    }

    static const char* const resolutions[] = {"Original", "Window Integer Scale", "Manual"};
    // Resolution and aspect ratio edits go into discard because they invalidate existing
    // framebuffers, unlike the other settings.
    bool discard = enumCombo("Resolution Mode", configuration.resolution, resolutions);
    if (configuration.resolution == Config::Resolution::Manual) {
        discard |= ImGui::InputDouble("Resolution Multiplier", &configuration.resolutionMultiplier, 0.0, 0.0, "%.6f");
    }
    changed |= ImGui::InputInt("Downsample Multiplier", &configuration.downsampleMultiplier, 1, 100);

    static const char* const antialiasingNames[] = {"None", "MSAA 2X", "MSAA 4X", "MSAA 8X"};
    // Without sample-location support the combo stays visible but cannot be opened or edited.
    ImGui::BeginDisabled(!context.sampleLocations);
    const int current = int(configuration.antialiasing);
    // The preview text is bounds-checked because the stored value may fall outside the four names;
    // only the options both targets support are listed.
    if (ImGui::BeginCombo("Antialiasing", current >= 0 && current < 4 ? antialiasingNames[current] : "")) {
        for (Config::Antialiasing option : antialiasingOptions(context.colorSampleCounts, context.depthSampleCounts)) {
            const bool selected = option == configuration.antialiasing;
            if (ImGui::Selectable(antialiasingNames[int(option)], selected)) {
                // Reselecting the current entry closes the combo without counting as a change.
                changed |= option != configuration.antialiasing;
                configuration.antialiasing = option;
            }
            if (selected) {
                ImGui::SetItemDefaultFocus();
            }
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();

    static const char* const filterings[] = {"Nearest", "Linear", "Pixel Scaling"};
    changed |= enumCombo("Filtering", configuration.filtering, filterings);

    static const char* const aspectRatios[] = {"Original", "Expand", "Manual"};
    discard |= enumCombo("Aspect Ratio Mode", configuration.aspectRatio, aspectRatios);
    if (configuration.aspectRatio == Config::AspectRatio::Manual) {
        discard |= ImGui::InputDouble("Aspect Ratio", &configuration.aspectTarget, 0.0, 0.0, "%.6f");
    }
    changed |= enumCombo("Extended GBI Aspect Ratio Mode", configuration.extAspectRatio, aspectRatios);
    if (configuration.extAspectRatio == Config::AspectRatio::Manual) {
        changed |= ImGui::InputDouble("Extended GBI Aspect Ratio", &configuration.extAspectTarget, 0.0, 0.0, "%.6f");
    }

    static const char* const upscales[] = {"Original", "Scaled Only", "All"};
    changed |= enumCombo("Upscale 2D Mode", configuration.upscale2D, upscales);

    static const char* const refreshRates[] = {"Original", "Display", "Manual"};
    changed |= enumCombo("Refresh Rate Mode", configuration.refreshRate, refreshRates);
    if (configuration.refreshRate == Config::RefreshRate::Manual) {
        changed |= ImGui::InputInt("Refresh Rate Target", &configuration.refreshRateTarget, 1, 100);
    }

    static const char* const colorFormats[] = {"Standard", "High", "Automatic"};
    changed |= enumCombo("Color Format", configuration.internalColorFormat, colorFormats);
    if (const char* note = colorFormatNote(configuration.internalColorFormat, context.firstColorFormat)) {
        ImGui::TextUnformatted(note);
    }

    static const char* const resolves[] = {"Disabled", "Enabled", "Automatic"};
    // The atomic flag is updated immediately on selection, ahead of the locked hand-over, so its
    // reader sees the new state at once.
    if (enumCombo("Hardware Resolve", configuration.hardwareResolve, resolves)) {
        if (context.hardwareResolveFlag != nullptr) {
            context.hardwareResolveFlag->store(configuration.hardwareResolve != Config::HardwareResolve::Disabled);
        }
        changed = true;
    }

    changed |= ImGui::Checkbox("Three-Point Filtering", &configuration.threePointFiltering);
    changed |= ImGui::Checkbox("High Performance State", &configuration.idleWorkActive);

    // Any discard also counts as a change, so a discard request is always handed over.
    changes.changed |= changed || discard;
    changes.discard |= discard;
}

void handOverUserConfiguration(const UserConfigurationChanges& changes, UserConfiguration& configuration,
                               bool& configurationChanged, QueueSharedState& shared) {
    // Without a change the shared state is left untouched and the pending flags keep whatever they
    // held.
    if (!changes.changed) {
        return;
    }
    configurationChanged = true;
    // Validation runs before the copy so the shared state only receives the adjusted values.
    configuration.validate();
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.userConfig = configuration;
    shared.userConfigChanged = true;
    shared.discardFramebuffers = changes.discard;
    // Cleared so the consumer applies the new configuration and sets it again afterwards.
    shared.userConfigApplied = false;
}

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
    // This checkbox and the Force Branch, Fix Bilerp Mismatch and Framebuffer Fast Path checkboxes
    // do not set enhancementCopy, so toggling only these leaves the shared enhancement copy
    // untouched on that pass.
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

// Each group is copied under its own lock scope, and only when the matching flag was set during
// drawing.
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
