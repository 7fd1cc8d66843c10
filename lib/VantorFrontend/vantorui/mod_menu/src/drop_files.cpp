// Installing dropped or chosen files: the notice while the installer runs, the problems
// of a batch, and the question before existing mods are overwritten.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <vantor/mods/mod_interface.h>
#include <vantor/runtime/start.h>

#include "vantorui/config_registry.h"
#include "vantorui/mod_install.h"
#include "vantorui/prompt.h"
#include "vantorui/ui_context.h"
#include "vantorui/ui_start.h"

namespace vantorui {

namespace fs = std::filesystem;

namespace {

struct ModOverwriteEntry {
    std::string old_display_name;
    std::string new_display_name;
    vantor::Version old_version;
    vantor::Version new_version;
};

std::string join_lines(const std::vector<std::string>& lines) {
    std::string joined;
    for (size_t i = 0; i < lines.size(); i++) {
        if (i != 0) {
            joined += '\n';
        }
        joined += lines[i];
    }
    return joined;
}

void show_errors(const std::vector<std::string>& errors) {
    open_message_prompt("Error Installing Mods", join_lines(errors), "OK", nullptr, ButtonStyle::Tertiary);
}

// The mod menu rebuilds its list with a rescan; the caller's open context stays open.
void refresh_after_install() {
    ContextId previous = try_close_current_context();
    refresh_mod_menu(true);
    if (previous != ContextId::null()) {
        previous.open();
    }
}

// Commits the batch and refreshes the menu; a file that could not be moved into place is
// reported, so that a failed replacement does not pass for an installed mod.
void commit_and_refresh(const ModInstallResult& result) {
    std::vector<std::string> rename_errors;
    commit_mod_install(result, rename_errors);
    refresh_after_install();
    if (!rename_errors.empty()) {
        show_errors(rename_errors);
    }
}

// The line of an installed file that the record replaces: the opened mod of that file name,
// or "?" at 0.0.0 when the file is no opened mod.
ModOverwriteEntry overwrite_entry(const fs::path& installed_file, const PendingModInstall& record) {
    const std::string id = vantor::mods::get_mod_id_from_filename(installed_file.filename());
    std::optional<vantor::mods::ModDetails> details;
    if (!id.empty()) {
        details = vantor::mods::get_details_for_mod(id);
    }
    if (details) {
        return {details->display_name, record.display_name, details->version, record.version};
    }
    return {"?", record.display_name, vantor::Version{0, 0, 0, ""}, record.version};
}

std::vector<ModOverwriteEntry> overwrite_entries(const ModInstallResult& result) {
    std::vector<ModOverwriteEntry> entries;
    for (const PendingModInstall& record : result.pending) {
        if (!record.overwrites_existing) {
            continue;
        }
        if (!record.replaced_file.empty()) {
            entries.push_back(overwrite_entry(record.replaced_file, record));
        }
        // Besides that mod, a file of the record's own name may go as well.
        std::error_code ec;
        if (record.replaced_file.empty() || fs::exists(record.install_path, ec)) {
            entries.push_back(overwrite_entry(record.install_path, record));
        }
    }
    return entries;
}

std::string overwrite_line(const ModOverwriteEntry& entry) {
    if (entry.old_display_name == entry.new_display_name) {
        return entry.old_display_name + " (" + entry.old_version.to_string() + " -> " +
               entry.new_version.to_string() + ")";
    }
    return entry.old_display_name + " (" + entry.old_version.to_string() + ") -> " + entry.new_display_name + " (" +
           entry.new_version.to_string() + ")";
}

// The batch the overwrite question waits on. A question put away unanswered (Escape) drops
// both its actions, and with them the last hold on the batch: its staged files go then, as
// Cancel would remove them.
struct QuestionedBatch {
    ModInstallResult result;
    bool settled = false;

    QuestionedBatch() = default;
    QuestionedBatch(const QuestionedBatch&) = delete;
    QuestionedBatch& operator=(const QuestionedBatch&) = delete;
    ~QuestionedBatch() {
        if (!settled) {
            discard_mod_install(result);
        }
    }
};

} // namespace

void drop_files(const std::vector<fs::path>& paths) {
    if (vantor::is_game_started()) {
        return;
    }
    // A page's question about unapplied changes would stand in the way (and the close
    // below would answer it with its cancel action, discarding them): the changes stay
    // pending instead, and the player sees the install on the mods tab.
    config::open_tab_keeping_changes("mods");
    // Hiding every context would hide a question of an earlier batch without answering it,
    // and its staged files would stay behind: close it first, which discards that batch.
    close_prompt();
    hide_all_contexts();
    config::open_modal();

    open_status_prompt("Installing Mods", "Please Wait");
    ModInstallResult result;
    install_mods(paths, result);
    close_prompt();

    if (!result.errors.empty()) {
        show_errors(result.errors);
        discard_mod_install(result);
        return;
    }

    const std::vector<ModOverwriteEntry> entries = overwrite_entries(result);
    if (entries.empty()) {
        commit_and_refresh(result);
        return;
    }
    std::vector<std::string> lines;
    for (const ModOverwriteEntry& entry : entries) {
        lines.push_back(overwrite_line(entry));
    }
    auto batch = std::make_shared<QuestionedBatch>();
    batch->result = std::move(result);
    open_confirm_prompt(
        "Overwrite Mods?", join_lines(lines), "Overwrite", "Cancel",
        [batch] {
            batch->settled = true;
            // No opened mod may hold a file that is about to be replaced.
            vantor::mods::close_all_mods();
            commit_and_refresh(batch->result);
        },
        [batch] {
            batch->settled = true;
            discard_mod_install(batch->result);
        },
        ButtonStyle::Success, ButtonStyle::Danger, 1);
}

} // namespace vantorui
