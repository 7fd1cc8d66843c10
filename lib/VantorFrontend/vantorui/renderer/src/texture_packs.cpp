/*
 * Keeps one process-wide lock-free queue of texture pack actions. The producer functions enqueue
 * from any thread, and apply_texture_pack_actions on the gfx thread drains the queue into a
 * context's two id sets. It then builds the pack directories in ascending priority and hands them
 * to the context's loader. It also checks whether a mod config option is a valid pack switch and
 * words the problem when it is not.
 */
#include <vantorui/renderer/texture_packs.h>

#include <vantorui/renderer/kova_context.h>
#include <vantorui/ui_runtime.h>

#include <vantor/config/config.h>
#include <vantor/mods/mod_interface.h>
#include <vantor/mods/mod_manager.h>

#include <concurrentqueue/concurrentqueue.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <type_traits>
#include <utility>

namespace vantorui::renderer {

const std::string texture_pack_option_id = "_vantor_texture_pack_enabled";

namespace {

// Producers run on the mod system's and the UI's threads, the consumer on the gfx thread.
moodycamel::ConcurrentQueue<TexturePackAction>& pack_action_queue() {
    // Built on first use; 1024 is the starting capacity, and enqueue can still allocate past it.
    static moodycamel::ConcurrentQueue<TexturePackAction> queue(1024);
    return queue;
}

// The enqueue result is not checked.
void queue_pack_action(TexturePackAction action) {
    pack_action_queue().enqueue(std::move(action));
}

// A bool, or an enum of exactly two values.
bool is_pack_switch_kind(const vantor::config::ConfigOption& option) {
    if (option.type == vantor::config::ConfigOptionType::Bool) {
        return true;
    }
    if (option.type == vantor::config::ConfigOptionType::Enum) {
        // An enum option whose variant does not hold the enum choices is not a switch.
        const auto* choices = std::get_if<vantor::config::ConfigOptionEnum>(&option.variant);
        return choices != nullptr && choices->options.size() == 2;
    }
    return false;
}

} // namespace

// The enable action is queued before the switch's action, so a drain applies them in that order.
void enable_texture_pack(vantor::mods::ModManager& manager, const vantor::mods::OpenedMod& mod) {
    const std::string& modId = mod.manifest.mod_id;
    queue_pack_action(TexturePackEnableAction{modId});

    // The mod's own switch, when it has one of the right kind, decides whether the pack shows.
    const vantor::config::ConfigSchema schema = manager.get_mod_config_schema(modId);
    const auto found = schema.options_by_id.find(texture_pack_option_id);
    // Both the index and the option's own id are checked before use. When the mod has no valid
    // switch, no secondary action is queued and the earlier switch state stays as it was.
    if (found == schema.options_by_id.end() || found->second >= schema.options.size()) {
        return;
    }
    const vantor::config::ConfigOption& option = schema.options[found->second];
    if (option.id != texture_pack_option_id || !is_pack_switch_kind(option)) {
        return;
    }
    const vantor::config::ConfigValue value = manager.get_mod_config_value(modId, option.id);
    // A value of an unexpected type counts as off. For an enum, choice 0 is off and any other
    // choice is on.
    bool on = false;
    if (option.type == vantor::config::ConfigOptionType::Enum) {
        const uint32_t* number = std::get_if<uint32_t>(&value);
        on = number != nullptr && *number != 0;
    } else {
        const bool* flag = std::get_if<bool>(&value);
        on = flag != nullptr && *flag;
    }
    if (on) {
        secondary_enable_texture_pack(modId);
    } else {
        secondary_disable_texture_pack(modId);
    }
}

void disable_texture_pack(const vantor::mods::OpenedMod& mod) {
    queue_pack_action(TexturePackDisableAction{mod.manifest.mod_id});
}

void trigger_texture_pack_update() {
    queue_pack_action(TexturePackUpdateAction{});
}

void secondary_enable_texture_pack(const std::string& mod_id) {
    queue_pack_action(TexturePackSecondaryEnableAction{mod_id});
}

void secondary_disable_texture_pack(const std::string& mod_id) {
    queue_pack_action(TexturePackSecondaryDisableAction{mod_id});
}

// Example: an enum option with three values gives the message ending "doesn't have exactly 2
// values."; any other wrong kind gives "is not an enum."
std::string texture_pack_option_problem(const vantor::config::ConfigOption& option) {
    if (option.id != texture_pack_option_id || is_pack_switch_kind(option)) {
        return {};
    }
    const char* reason = option.type == vantor::config::ConfigOptionType::Enum
                             ? "), but the config option doesn't have exactly 2 values."
                             : "), but the config option is not an enum.";
    return "Mod has the special config option id for enabling an HD texture pack (\"" + option.id + "\"" + reason;
}

bool is_texture_pack_enable_option(const vantor::config::ConfigOption& option, bool showErrors) {
    if (option.id != texture_pack_option_id) {
        return false;
    }
    if (is_pack_switch_kind(option)) {
        return true;
    }
    if (showErrors) {
        // The player is shown the same text that texture_pack_option_problem returns.
        show_message_box(texture_pack_option_problem(option).c_str());
    }
    return false;
}

bool drain_texture_pack_actions(std::unordered_set<std::string>& enabled,
                                std::unordered_set<std::string>& secondaryDisabled) {
    // Actions apply in queue order, so an enable followed by a disable in one drain leaves the mod
    // disabled. An update action only sets the result to true.
    bool changed = false;
    TexturePackAction action;
    while (pack_action_queue().try_dequeue(action)) {
        changed = true;
        std::visit(
            [&](auto& a) {
                using Action = std::decay_t<decltype(a)>;
                if constexpr (std::is_same_v<Action, TexturePackEnableAction>) {
                    enabled.insert(std::move(a.mod_id));
                } else if constexpr (std::is_same_v<Action, TexturePackDisableAction>) {
                    enabled.erase(a.mod_id);
                } else if constexpr (std::is_same_v<Action, TexturePackSecondaryEnableAction>) {
                    secondaryDisabled.erase(a.mod_id);
                } else if constexpr (std::is_same_v<Action, TexturePackSecondaryDisableAction>) {
                    secondaryDisabled.insert(std::move(a.mod_id));
                }
            },
            action);
    }
    return changed;
}

std::vector<Kova::ReplacementDirectory>
texture_pack_directories(const std::unordered_set<std::string>& enabled,
                         const std::unordered_set<std::string>& secondaryDisabled) {
    // Positions are read once per id; an unknown mod's -1 is the largest unsigned position.
    std::vector<std::pair<uint64_t, std::string>> packs;
    for (const std::string& id : enabled) {
        if (!secondaryDisabled.contains(id)) {
            packs.emplace_back(uint64_t(vantor::mods::get_mod_order_index(id)), id);
        }
    }
    // Sorting by descending order index puts index 0, the first mod in the mod order, last, so
    // that it wins. Example: A at 0, B at 2 and an unknown C give C, B, A. The order among several
    // unknown mods is unspecified.
    std::sort(packs.begin(), packs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<Kova::ReplacementDirectory> directories;
    directories.reserve(packs.size());
    for (const auto& [position, id] : packs) {
        // Each pack's directory is the mod's path, with an empty second field.
        directories.push_back({vantor::mods::get_mod_path(id), std::string()});
    }
    return directories;
}

// Nothing happens unless an action came. An empty list removes every replacement. The load result
// is not checked. Without a loader, enabled packs are only reported on stderr. The list is stored
// in the context in every case where an action came, whether or not it was loaded.
void apply_texture_pack_actions(KovaContext& context) {
    if (!drain_texture_pack_actions(context.enabledTexturePacks, context.secondaryDisabledTexturePacks)) {
        return;
    }
    std::vector<Kova::ReplacementDirectory> directories =
        texture_pack_directories(context.enabledTexturePacks, context.secondaryDisabledTexturePacks);
    if (context.texturePackLoader != nullptr) {
        if (directories.empty()) {
            context.texturePackLoader->removeAllReplacements();
        } else {
            context.texturePackLoader->loadReplacementDirectories(directories);
        }
    } else if (!directories.empty()) {
        std::fprintf(stderr, "Texture packs cannot be loaded: the renderer has no texture cache (%zu enabled)\n",
                     directories.size());
    }
    context.texturePackDirectories = std::move(directories);
}

} // namespace vantorui::renderer
