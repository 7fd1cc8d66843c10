/*
 * ImGui controls for a texture's replacement in the loaded pack, plus dialogs that dump a
 * texture's bytes or generated shader text. replacementToolsView copies, for one hash, the pack
 * settings and the winning entry out of a ReplacementMap. drawTextureReplacementTools draws only
 * from that copy and reports edits through a ReplacementToolsActions. The TextureCache overload
 * takes the copy under the cache's texture-map mutex, releases the lock, then draws with actions
 * that forward edits to the cache.
 */
#include <fstream>
#include <mutex>

#include <imgui.h>

#include "kova/frame_tree.h"
#include "kova/shader_cache.h"
#include "kova/replacement_map.h"
#include "kova/texture.h"
#include "kova/texture_cache.h"
#include "kova/user_paths.h"
#include "kova/workload.h"

namespace Kova {

namespace {

// Forwards each edit straight to the cache. The overload below has already released
// textureMapMutex when these run.
class CacheReplacementActions final : public ReplacementToolsActions {
public:
    explicit CacheReplacementActions(TextureCache& cache) : cache(cache) {}
    void addReplacement(uint64_t hash, const std::string& relativePath, ReplacementShift shiftHint) override {
        cache.addReplacement(hash, relativePath, shiftHint);
    }
    void setReplacementShift(uint64_t hash, ReplacementShift shift) override { cache.setReplacementShift(hash, shift); }
    void setReplacementOperation(uint64_t hash, ReplacementOperation operation) override {
        cache.setReplacementOperation(hash, operation);
    }

private:
    TextureCache& cache;
};

// A modal with one text and one close button. It draws only while the popup named id is open, and
// id must match the name given to OpenPopup within the same ID scope.
void closablePopup(const std::string& id, const char* text, const char* button) {
    if (ImGui::BeginPopupModal(id.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted(text);
        if (ImGui::Button(button)) {
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

} // namespace

// Searches resolvedMaps from last to first and keeps the first hit, so a later map overrides
// earlier ones. For example, with maps [A, B] both holding the hash, B's entry is returned.
// packFolder comes from the first directory and stays empty when there are none.
ReplacementToolsView replacementToolsView(const ReplacementMap& map, uint64_t hash) {
    ReplacementToolsView view;
    view.singleDirectory = map.singleDirectory;
    view.hashVersion = map.database.configuration.hashVersion;
    if (!map.directories.empty()) {
        view.packFolder = map.directories.front().dirOrZipPath;
    }
    for (size_t i = map.resolvedMaps.size(); i > 0; i--) {
        const auto it = map.resolvedMaps[i - 1].find(hash);
        if (it != map.resolvedMaps[i - 1].end()) {
            view.hasEntry = true;
            view.entry = it->second;
            break;
        }
    }
    return view;
}

// Returns chosen's path relative to packFolder with '/' separators, or an empty string when either
// path cannot be canonicalised or the file lies outside the folder. For example, folder /pack and
// file /pack/tex/a.png give "tex/a.png", while /other/a.png gives "../other/a.png", which starts
// with ".." and is refused. Paths on different roots give an empty relative path.
std::string replacementRelativePath(const std::filesystem::path& packFolder, const std::filesystem::path& chosen) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::weakly_canonical(packFolder, error);
    if (error) {
        return {};
    }
    const std::filesystem::path file = std::filesystem::weakly_canonical(chosen, error);
    if (error) {
        return {};
    }
    const std::filesystem::path relative = file.lexically_relative(folder);
    if (relative.empty() || *relative.begin() == "..") {
        return {};
    }
    const std::u8string text = relative.generic_u8string();
    return std::string(text.begin(), text.end());
}

void drawTextureReplacementTools(const ReplacementToolsView& view, ReplacementToolsActions& actions,
                                 const ReplacementPopups& popups, uint64_t hash, ReplacementShift shiftHint) {
    // 16 zero-padded hex digits. The same text also scopes the widget IDs, so panels for different
    // hashes do not clash.
    const std::string hashText = formatString("%016llx", (unsigned long long)hash);
    ImGui::PushID(hashText.c_str());
    ImGui::Text("Hash: 0x%s", hashText.c_str());
    ImGui::SameLine();
    if (ImGui::Button("Replace")) {
        // Replacing needs a single-directory pack and then a hash version above 4; failing either
        // opens the matching popup. A cancelled dialog returns an empty path, and nothing happens.
        if (!view.singleDirectory) {
            ImGui::OpenPopup(popups.directoryOnly.c_str());
        } else if (view.hashVersion > 4) {
            const std::filesystem::path chosen = FileDialog::openFile({{"Image Files", "dds,png"}});
            if (!chosen.empty()) {
                const std::string relative = replacementRelativePath(view.packFolder, chosen);
                if (relative.empty()) {
                    ImGui::OpenPopup(popups.error.c_str());
                } else {
                    actions.addReplacement(hash, relative, shiftHint);
                }
            }
        } else {
            ImGui::OpenPopup(popups.outdated.c_str());
        }
    }
    ImGui::SameLine();
    if (ImGui::Button("Copy hash")) {
        ImGui::SetClipboardText(hashText.c_str());
    }
    // Declared every frame after the button so that an opened popup keeps drawing. The ## suffixes
    // keep the Close buttons' IDs distinct.
    closablePopup(popups.error, "The texture must be relative to the current texture pack's directory.",
                  "Close##replaceError");
    closablePopup(popups.outdated,
                  "The texture database must be upgraded before being able to do manual replacements (use the "
                  "texture hasher tool).",
                  "Close##replaceOutdated");
    closablePopup(popups.directoryOnly,
                  "Textures can only be replaced when loading a texture pack as a single directory.",
                  "Close##replaceDirectoryOnly");

    if (view.hasEntry && !view.entry.relativePath.empty()) {
        // The same single-directory rule as Replace: the controls are shown greyed and inert
        // otherwise.
        ImGui::BeginDisabled(!view.singleDirectory);
        ImGui::Text("Replacement: %s", view.entry.relativePath.c_str());
        // Auto has no item: its preview stays empty until an item is chosen.
        static const char* const shifts[] = {"None", "Half"};
        // The enum value is used directly as the combo index, so None and Half are 0 and 1. The
        // value is written back only when the user picks an item.
        int shift = int(view.entry.entryShift);
        if (ImGui::Combo("Shift", &shift, shifts, 2)) {
            actions.setReplacementShift(hash, ReplacementShift(shift));
        }
        static const char* const operations[] = {"Preload", "Stream", "Stall"};
        // The same mapping for operations: Preload, Stream and Stall are 0, 1 and 2.
        int operation = int(view.entry.entryOperation);
        if (ImGui::Combo("Operation", &operation, operations, 3)) {
            actions.setReplacementOperation(hash, ReplacementOperation(operation));
        }
        ImGui::EndDisabled();
        if (!view.singleDirectory) {
            ImGui::TextUnformatted("Properties can only be edited when loading a texture pack as a single directory.");
        }
    }
    ImGui::PopID();
}

// The lock covers only the copy. The actions call back into the cache and run after the lock is
// released.
void drawTextureReplacementTools(TextureCache& cache, const ReplacementPopups& popups, uint64_t hash,
                                 ReplacementShift shiftHint) {
    ReplacementToolsView view;
    {
        std::lock_guard<std::mutex> lock(cache.textureMapMutex);
        view = replacementToolsView(cache.textureMap.replacementMap, hash);
    }
    CacheReplacementActions actions(cache);
    drawTextureReplacementTools(view, actions, popups, hash, shiftHint);
}

// Writes the texture's raw bytes to a file the user chooses. A null texture, a cancelled dialog or
// a file that cannot be opened writes nothing and reports nothing.
void dumpTextureTMEM(const Texture* texture) {
    if (texture == nullptr) {
        return;
    }
    const std::filesystem::path path = FileDialog::saveFile({{"BIN Files", "bin"}});
    if (path.empty()) {
        return;
    }
    std::ofstream file(path, std::ios::binary);
    if (file) {
        file.write(reinterpret_cast<const char*>(texture->bytes.data()), std::streamsize(texture->bytes.size()));
    }
}

// The shader text is generated only once a path has been chosen, and only its pixel or its vertex
// part is saved.
void dumpShaderText(const ShaderDescription& description, bool pixel) {
    const std::filesystem::path path = FileDialog::saveFile({{"HLSL", "hlsl"}});
    if (path.empty()) {
        return;
    }
    const RasterShaderText text = generateSpecializedShaderText(description);
    std::ofstream file(path);
    if (file) {
        file << (pixel ? text.pixelShader : text.vertexShader);
    }
}

} // namespace Kova
