#pragma once
// Parts of the inspector's "Game editor" window whose decisions are functions of the state:
// the "Textures" tab (which controls show, what a pressed button does).
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <kova/replacement_database.h>
#include <kova/replacement_map.h>

namespace Kova {

class TextureCache;

struct TexturesTabView {
    // The loaded packs in load order.
    std::vector<std::filesystem::path> packPaths;
    bool singleDirectory = false;
    ReplacementShift defaultShift = ReplacementShift::Half;
    ReplacementOperation defaultOperation = ReplacementOperation::Stream;
    bool dumping = false;
};
TexturesTabView texturesTabView(const ReplacementMap& map, bool dumping);

enum class TexturesButton {
    LoadPack,
    LoadDirectory,
    SaveDirectory,
    StartDumping,
    StopDumping,
    RemoveUnusedEntries,
    UnloadTextures,
    LoadPacks,
    LoadDirectories,
};
const char* texturesButtonLabel(TexturesButton button);
// The buttons of the tab's two rows, in order.
std::vector<TexturesButton> texturesFirstRow(const TexturesTabView& view);
std::vector<TexturesButton> texturesSecondRow();

// What the tab changes of the texture cache.
class TexturePackActions {
public:
    virtual ~TexturePackActions() = default;
    virtual void loadDirectory(const ReplacementDirectory& directory) = 0;
    virtual void loadDirectories(const std::vector<ReplacementDirectory>& directories) = 0;
    virtual void saveDatabase() = 0;
    virtual void removeUnusedEntries() = 0;
    virtual void removeAllReplacements() = 0;
    virtual void setDefaultShift(ReplacementShift shift) = 0;
    virtual void setDefaultOperation(ReplacementOperation operation) = 0;
};

// Runs a pressed button through the file dialogs; the dump buttons set or clear the dumping
// folder, starting also forgets the hashes dumped so far.
void runTexturesButton(TexturesButton button, TexturePackActions& actions, std::filesystem::path& dumpingPath,
                       std::set<uint64_t>& dumpedHashes);

// The "Textures" tab's content; at most one button's action runs per frame.
void drawTexturesTab(const TexturesTabView& view, TexturePackActions& actions, std::filesystem::path& dumpingPath,
                     std::set<uint64_t>& dumpedHashes);
void drawTexturesTab(TextureCache& cache, std::filesystem::path& dumpingPath, std::set<uint64_t>& dumpedHashes);

} // namespace Kova
