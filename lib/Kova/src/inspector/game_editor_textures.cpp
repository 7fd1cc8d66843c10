/*
 * Builds the editor's Textures tab, which lists the loaded replacement packs, edits the pack's
 * default shift and operation, and offers buttons for loading, saving, dumping and unloading. The
 * cache-facing drawTexturesTab copies what it needs from the TextureCache into a TexturesTabView
 * while holding the cache's textureMapMutex, then draws from that copy. The button rows are
 * derived from the view. At most one pressed button is run, after both rows are drawn, and
 * runTexturesButton carries it out through the TexturePackActions interface, which
 * CachePackActions forwards to the cache. Texture dumping is on exactly while the caller-owned
 * dumpingPath is non-empty.
 */
#include <mutex>

#include <imgui.h>

#include "kova/game_editor.h"
#include "kova/texture_cache.h"
#include "kova/user_paths.h"

namespace Kova {

namespace {

// Passes each action straight to one TextureCache method. It holds a reference, so the cache must
// outlive it.
class CachePackActions final : public TexturePackActions {
public:
    explicit CachePackActions(TextureCache& cache) : cache(cache) {}
    void loadDirectory(const ReplacementDirectory& directory) override { cache.loadReplacementDirectory(directory); }
    void loadDirectories(const std::vector<ReplacementDirectory>& directories) override {
        cache.loadReplacementDirectories(directories);
    }
    void saveDatabase() override { cache.saveReplacementDatabase(); }
    void removeUnusedEntries() override { cache.removeUnusedEntriesFromDatabase(); }
    void removeAllReplacements() override { cache.removeAllReplacements(); }
    void setDefaultShift(ReplacementShift shift) override { cache.setDefaultShift(shift); }
    void setDefaultOperation(ReplacementOperation operation) override { cache.setDefaultOperation(operation); }

private:
    TextureCache& cache;
};

// Both the single and the repeated pack dialogs use this filter, so both accept the same
// extension.
const std::vector<FileFilter> PackFilters = {{"KVZ Files", "kvz"}};

// Repeats a dialog until it is cancelled.
template <typename Dialog>
std::vector<ReplacementDirectory> collect(Dialog dialog) {
    std::vector<ReplacementDirectory> directories;
    // An empty path ends the loop, so cancelling the first dialog returns an empty vector. Each
    // chosen path gets a default-constructed second member.
    for (std::filesystem::path path = dialog(); !path.empty(); path = dialog()) {
        directories.push_back({path, {}});
    }
    return directories;
}

} // namespace

// Copies into a plain view so the tab can be drawn after textureMapMutex is released. packPaths
// keeps the order of map.directories.
TexturesTabView texturesTabView(const ReplacementMap& map, bool dumping) {
    TexturesTabView view;
    for (const ReplacementDirectory& directory : map.directories) {
        view.packPaths.push_back(directory.dirOrZipPath);
    }
    view.singleDirectory = map.singleDirectory;
    view.defaultShift = map.database.configuration.defaultShift;
    view.defaultOperation = map.database.configuration.defaultOperation;
    view.dumping = dumping;
    return view;
}

const char* texturesButtonLabel(TexturesButton button) {
    switch (button) {
    case TexturesButton::LoadPack:
        return "Load pack";
    case TexturesButton::LoadDirectory:
        return "Load directory";
    case TexturesButton::SaveDirectory:
        return "Save directory";
    case TexturesButton::StartDumping:
        return "Start dumping textures";
    case TexturesButton::StopDumping:
        return "Stop dumping textures";
    case TexturesButton::RemoveUnusedEntries:
        return "Remove unused entries";
    case TexturesButton::UnloadTextures:
        return "Unload textures";
    case TexturesButton::LoadPacks:
        return "Load packs";
    case TexturesButton::LoadDirectories:
        return "Load directories";
    }
    return "";
}

// Example: with dumping on, a single-directory load and one pack, the row is Load pack, Load
// directory, Save directory, Stop dumping textures, Remove unused entries, Unload textures. With
// nothing loaded and dumping off, it ends after Start dumping textures.
std::vector<TexturesButton> texturesFirstRow(const TexturesTabView& view) {
    std::vector<TexturesButton> row = {TexturesButton::LoadPack, TexturesButton::LoadDirectory,
                                       TexturesButton::SaveDirectory,
                                       view.dumping ? TexturesButton::StopDumping : TexturesButton::StartDumping};
    if (view.singleDirectory) {
        row.push_back(TexturesButton::RemoveUnusedEntries);
    }
    if (!view.packPaths.empty()) {
        row.push_back(TexturesButton::UnloadTextures);
    }
    return row;
}

std::vector<TexturesButton> texturesSecondRow() { return {TexturesButton::LoadPacks, TexturesButton::LoadDirectories}; }

void runTexturesButton(TexturesButton button, TexturePackActions& actions, std::filesystem::path& dumpingPath,
                       std::set<uint64_t>& dumpedHashes) {
    switch (button) {
    case TexturesButton::LoadPack:
    case TexturesButton::LoadDirectory: {
        // A cancelled dialog returns an empty path, and then nothing is loaded.
        const std::filesystem::path path =
            button == TexturesButton::LoadPack ? FileDialog::openFile(PackFilters) : FileDialog::pickFolder();
        if (!path.empty()) {
            actions.loadDirectory({path, {}});
        }
        break;
    }
    case TexturesButton::SaveDirectory:
        actions.saveDatabase();
        break;
    case TexturesButton::StartDumping:
        // A cancelled folder dialog leaves dumpingPath empty, so dumping stays off. The hash set
        // is cleared either way, so a new dump starts with no recorded hashes.
        dumpingPath = FileDialog::pickFolder();
        dumpedHashes.clear();
        break;
    case TexturesButton::StopDumping:
        dumpingPath.clear();
        break;
    case TexturesButton::RemoveUnusedEntries:
        actions.removeUnusedEntries();
        break;
    case TexturesButton::UnloadTextures:
        actions.removeAllReplacements();
        break;
    case TexturesButton::LoadPacks:
    case TexturesButton::LoadDirectories: {
        // Each dialog repeats until cancelled, and all chosen entries are loaded in a single call.
        const std::vector<ReplacementDirectory> directories =
            button == TexturesButton::LoadPacks ? collect([] { return FileDialog::openFile(PackFilters); })
                                                : collect([] { return FileDialog::pickFolder(); });
        if (!directories.empty()) {
            actions.loadDirectories(directories);
        }
        break;
    }
    }
}

void drawTexturesTab(const TexturesTabView& view, TexturePackActions& actions, std::filesystem::path& dumpingPath,
                     std::set<uint64_t>& dumpedHashes) {
    for (const std::filesystem::path& path : view.packPaths) {
        // The UTF-8 bytes are copied into a std::string so ImGui's %s prints them unchanged.
        const std::u8string text = path.u8string();
        ImGui::Text("Texture replacement path: %s", std::string(text.begin(), text.end()).c_str());
    }
    if (!view.packPaths.empty()) {
        // The combos appear whenever a pack is loaded, but they can only be edited after a
        // single-directory load.
        ImGui::BeginDisabled(!view.singleDirectory);
        static const char* const shifts[] = {"None", "Half"};
        // The combo index is the enum's integer value, so the label order must match the enum
        // order: index 1 becomes ReplacementShift(1).
        int shift = int(view.defaultShift);
        if (ImGui::Combo("Default Shift", &shift, shifts, 2)) {
            actions.setDefaultShift(ReplacementShift(shift));
        }
        static const char* const operations[] = {"Preload", "Stream", "Stall"};
        int operation = int(view.defaultOperation);
        if (ImGui::Combo("Default Operation", &operation, operations, 3)) {
            actions.setDefaultOperation(ReplacementOperation(operation));
        }
        // This tests the value from the view, so a change made in this frame shows its warning
        // from the next frame on.
        if (view.defaultOperation != ReplacementOperation::Stream) {
            ImGui::TextUnformatted("Operation modes other than 'Stream' are not good for performance.");
            ImGui::TextUnformatted("Only set this if you know what you're doing!");
        }
        ImGui::EndDisabled();
        if (!view.singleDirectory) {
            ImGui::TextUnformatted("Properties can only be edited when loading a texture pack as a single directory.");
        }
    }
    // The negative height fills the window except for the last 64 pixels, which hold the two
    // button rows.
    ImGui::BeginChild("##textureReplacements", ImVec2(0, -64));
    ImGui::EndChild();

    bool pressedAny = false;
    TexturesButton pressed = TexturesButton::LoadPack;
    // Only the first pressed button is recorded. It is acted on after both rows are drawn, so both
    // rows are complete before any file dialog opens.
    const auto row = [&](const std::vector<TexturesButton>& buttons) {
        for (size_t i = 0; i < buttons.size(); i++) {
            if (i > 0) {
                ImGui::SameLine();
            }
            if (ImGui::Button(texturesButtonLabel(buttons[i])) && !pressedAny) {
                pressedAny = true;
                pressed = buttons[i];
            }
        }
    };
    row(texturesFirstRow(view));
    row(texturesSecondRow());
    if (pressedAny) {
        runTexturesButton(pressed, actions, dumpingPath, dumpedHashes);
    }
}

void drawTexturesTab(TextureCache& cache, std::filesystem::path& dumpingPath, std::set<uint64_t>& dumpedHashes) {
    TexturesTabView view;
    {
        // The lock is held only while the view is built, so the actions below run without
        // textureMapMutex.
        std::lock_guard<std::mutex> lock(cache.textureMapMutex);
        view = texturesTabView(cache.textureMap.replacementMap, !dumpingPath.empty());
    }
    CachePackActions actions(cache);
    drawTexturesTab(view, actions, dumpingPath, dumpedHashes);
}

} // namespace Kova
