#pragma once
// Texture packs that mods bring. The mod system enables, disables and reorders them on its
// own threads, and the mod menu switches a pack off through the mod's own option; those
// threads only queue actions here. The renderer context drains the queue on the gfx thread
// at the start of every graphics task and hands the texture cache the packs to load.
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include <kova/replacement_map.h>

namespace vantor::config {
struct ConfigOption;
} // namespace vantor::config

namespace vantor::mods {
class ModManager;
struct OpenedMod;
} // namespace vantor::mods

namespace vantorui::renderer {

class KovaContext;

// The id of the option by which a mod switches its own pack on and off: a bool, or an enum
// of exactly two values (0 off).
extern const std::string texture_pack_option_id;

struct TexturePackEnableAction {
    std::string mod_id;
};
struct TexturePackDisableAction {
    std::string mod_id;
};
struct TexturePackSecondaryEnableAction {
    std::string mod_id;
};
struct TexturePackSecondaryDisableAction {
    std::string mod_id;
};
// Only asks for the packs to be handed over again (the mod order changed).
struct TexturePackUpdateAction {};

using TexturePackAction =
    std::variant<TexturePackEnableAction, TexturePackDisableAction, TexturePackSecondaryEnableAction,
                 TexturePackSecondaryDisableAction, TexturePackUpdateAction>;

// Producers: any thread. Each queues one action; enabling also queues the secondary enable
// or disable that the mod's own option asks for, when the mod has that option.
void enable_texture_pack(vantor::mods::ModManager& manager, const vantor::mods::OpenedMod& mod);
void disable_texture_pack(const vantor::mods::OpenedMod& mod);
void trigger_texture_pack_update();
void secondary_enable_texture_pack(const std::string& mod_id);
void secondary_disable_texture_pack(const std::string& mod_id);

// Whether the option is a mod's pack switch. An option with the switch's id but the wrong
// kind is not, and with showErrors the player is told why.
bool is_texture_pack_enable_option(const vantor::config::ConfigOption& option, bool showErrors);
// Why an option with the switch's id cannot be one; empty for a valid switch or another id.
std::string texture_pack_option_problem(const vantor::config::ConfigOption& option);

// What loads the packs the context hands over: the renderer's texture cache.
class TexturePackLoader {
public:
    virtual ~TexturePackLoader() = default;
    virtual void removeAllReplacements() = 0;
    // The packs in ascending priority: a later pack wins where two replace one texture.
    virtual bool loadReplacementDirectories(const std::vector<Kova::ReplacementDirectory>& directories) = 0;
};

// Takes every queued action into the two sets of mod ids; true when any action came, even
// one that changed nothing. Consumer side: one thread at a time.
bool drain_texture_pack_actions(std::unordered_set<std::string>& enabled,
                                std::unordered_set<std::string>& secondaryDisabled);
// The packs of the enabled mods that are not switched off, the mod first in the mod order
// last (so that it wins); a mod the mod system does not know comes first.
std::vector<Kova::ReplacementDirectory>
texture_pack_directories(const std::unordered_set<std::string>& enabled,
                         const std::unordered_set<std::string>& secondaryDisabled);
// Drains the queue into the context's sets and, when any action came, hands the packs to
// the context's loader: an empty list unloads every replacement. Gfx thread.
void apply_texture_pack_actions(KovaContext& context);

} // namespace vantorui::renderer
