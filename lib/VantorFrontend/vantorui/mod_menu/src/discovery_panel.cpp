// The "Find Mods" page: the cards of the discovery document's mods with their status
// buttons, the search field, the sort button and the status line. The document and the
// downloads are fetched on a worker thread; its results come back through the panel's
// channel and are applied in the panel's Update.
#include <thread>

#include <vantor/runtime/game_entry.h>
#include <vantor/runtime/start.h>

#include "vantorui/discovery_text.h"
#include "vantorui/http.h"
#include "vantorui/mod_discovery.h"
#include "vantorui/ui_start.h"

namespace vantorui {

namespace {

const Color kCardBackground{26, 24, 32, 255};

// Describes how a card's button shows a status: its label, whether it can be pressed, and whether
// its background is replaced by background. Download keeps the button's own colour.
struct StatusLook {
    const char* text;
    bool enabled;
    bool recolour;
    Color background;
};

// An enum value not listed gives a null text, which set_status treats as leaving the button
// unchanged.
StatusLook status_look(DiscoveryModStatus status) {
    switch (status) {
    case DiscoveryModStatus::Download: return {"Download", true, false, {}};
    case DiscoveryModStatus::Installed: return {"Installed", false, true, {100, 100, 100, 255}};
    case DiscoveryModStatus::UpdateAvailable: return {"Update Available", true, true, {50, 150, 50, 255}};
    case DiscoveryModStatus::DowngradeAvailable: return {"Downgrade Available", true, true, {150, 150, 50, 255}};
    case DiscoveryModStatus::MissingDependencies: return {"Missing Dependencies", false, true, {120, 60, 60, 255}};
    }
    return {nullptr, false, false, {}};
}

// Uses the same first-registered-game rule as the discovery address, so the list is filtered for
// the game whose document was fetched.
std::string first_mod_game_id() {
    const std::vector<const vantor::GameEntry*> games = vantor::registered_games();
    return games.empty() ? std::string() : games.front()->mod_game_id;
}

} // namespace

// Builds one row: the thumbnail, a column with the name, the short description and (only when
// there are dependencies) a requirements line, then the button. The button passes the card's own
// copy of the mod to download_callback, which the panel sets after construction. A press before
// that does nothing.
ModDiscoveryEntry::ModDiscoveryEntry(ResourceId id, Element* parent, const DiscoveryMod& shown)
    : Element(id, parent, events(EventType::Click), "div"), mod(shown) {
    ContextId context = get_current_context();
    card = context.create_element<Container>(this, FlexDirection::Row, JustifyContent::FlexStart);
    card->set_width(100, Unit::Percent);
    card->set_padding(16);
    card->set_margin_bottom(12);
    card->set_background_color(kCardBackground);
    card->set_border_radius(8);
    card->set_border_width(1);
    card->set_border_color(Color{242, 242, 242, 64});

    // The minimum and maximum sizes are pinned to 80 so the flex row can neither stretch nor
    // squeeze the thumbnail.
    thumbnail = context.create_element<Image>(card, "");
    thumbnail->set_width(80, Unit::Px);
    thumbnail->set_height(80, Unit::Px);
    thumbnail->set_min_width(80);
    thumbnail->set_min_height(80);
    thumbnail->set_max_width(80);
    thumbnail->set_max_height(80);
    thumbnail->set_background_color(Color{190, 184, 219, 100});
    thumbnail->set_border_radius(4);
    thumbnail->set_margin_right(16);
    load_thumbnail();

    Container* info = context.create_element<Container>(card, FlexDirection::Column, JustifyContent::FlexStart);
    info->set_flex(1, 1);
    info->set_gap(8);
    name_label = context.create_element<Label>(info, mod.name, LabelStyle::Large);
    name_label->set_color(Color{242, 242, 242, 255});
    name_label->set_font_weight(600);
    description_label = context.create_element<Label>(info, mod.short_description, LabelStyle::Normal);
    description_label->set_color(Color{204, 204, 204, 255});
    if (!mod.dependencies.empty()) {
        requirements_label =
            context.create_element<Label>(info, requirements_text(mod.dependencies), LabelStyle::Normal);
        requirements_label->set_color(Color{180, 150, 100, 255});
    }

    Container* button_column = context.create_element<Container>(card, FlexDirection::Column, JustifyContent::Center);
    download_button = context.create_element<Button>(button_column, "Download", ButtonStyle::Primary, uint32_t(72));
    download_button->add_pressed_callback([this] {
        if (download_callback) {
            download_callback(mod);
        }
    });
}

// There are three sources. A data URI in thumbnail_image is decoded here and queued under a
// generated name. Any other non-empty thumbnail_image is used directly as the image source.
// Otherwise thumbnail_url is fetched on a detached thread. Generated names hash the id (falling
// back to the URL or the name), so cards rebuilt for the same mod get the same source name.
void ModDiscoveryEntry::load_thumbnail() {
    if (!mod.thumbnail_image.empty()) {
        // Text shorter than 11 characters cannot hold the "data:image/" prefix, and rfind at
        // position 0 is a prefix test.
        if (mod.thumbnail_image.size() < 11 || mod.thumbnail_image.rfind("data:image/", 0) != 0) {
            thumbnail->set_src(mod.thumbnail_image);
            return;
        }
        const std::string& key = !mod.id.empty() ? mod.id : (!mod.thumbnail_url.empty() ? mod.thumbnail_url : mod.name);
        thumbnail_source = "discovery_thumb_" + std::to_string(fnv1a_64(key));
        const std::vector<uint8_t> bytes = decode_base64_data_uri(mod.thumbnail_image);
        // A decode that yields no bytes queues nothing, but the image still points at the
        // generated name.
        if (!bytes.empty()) {
            queue_image_from_bytes_file(thumbnail_source, bytes);
        }
        thumbnail->set_src(thumbnail_source);
        return;
    }
    if (mod.thumbnail_url.empty()) {
        return;
    }
    const std::string& key = !mod.id.empty() ? mod.id : mod.thumbnail_url;
    thumbnail_source = "discovery_thumb_" + std::to_string(fnv1a_64(key));
    thumbnail->set_src(thumbnail_source);
    // The thread captures copies of the URL and the source name, not this, so it does not depend
    // on the card still existing. The bytes reach the image later through
    // queue_image_from_bytes_file.
    std::thread([url = mod.thumbnail_url, source = thumbnail_source] {
        try {
            const std::vector<uint8_t> bytes = fetch_url_bytes(url);
            if (!bytes.empty()) {
                queue_image_from_bytes_file(source, bytes);
            }
        } catch (const std::exception&) {
            // No thumbnail: the image keeps its background.
        }
    }).detach();
}

// status changes only for a known status, so offers_download keeps matching what the button shows.
// Updates are queued in every case.
void ModDiscoveryEntry::set_status(DiscoveryModStatus new_status) {
    const StatusLook look = status_look(new_status);
    if (look.text != nullptr) {
        status = new_status;
        download_button->set_text(look.text);
        download_button->set_enabled(look.enabled);
        if (look.recolour) {
            download_button->set_background_color(look.background);
        }
    }
    download_button->queue_update();
    queue_update();
}

// The panel combines this with its own busy and game-started checks before enabling the button.
bool ModDiscoveryEntry::offers_download() const {
    return status_look(status).enabled;
}

// Lays out the search field, the sort button, the status line and the scrolling list, then starts
// the first fetch. Search and sort rebuild the list from the cached discovery_mods without
// fetching again.
ModDownloadsPanel::ModDownloadsPanel(ResourceId id, Element* parent) : Element(id, parent, 0, "div") {
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Column);
    set_width(100, Unit::Percent);
    set_height(100, Unit::Percent);

    ContextId context = get_current_context();
    main_column = context.create_element<Container>(this, FlexDirection::Column, JustifyContent::FlexStart);
    main_column->set_width(100, Unit::Percent);
    main_column->set_height(100, Unit::Percent);
    main_column->set_padding(30);
    main_column->set_gap(20);

    Container* first_row =
        context.create_element<Container>(main_column, FlexDirection::Row, JustifyContent::SpaceBetween);
    first_row->set_align_items(AlignItems::Center);
    first_row->set_width(100, Unit::Percent);
    first_row->set_margin_bottom(12);

    Container* second_row =
        context.create_element<Container>(main_column, FlexDirection::Row, JustifyContent::SpaceBetween);
    second_row->set_align_items(AlignItems::Center);
    second_row->set_width(100, Unit::Percent);
    Container* search_group =
        context.create_element<Container>(second_row, FlexDirection::Row, JustifyContent::FlexStart);
    search_group->set_align_items(AlignItems::Center);
    search_group->set_gap(10);
    search_group->set_flex_grow(0);
    search_group->set_flex_shrink(0);
    search_group->set_width(280, Unit::Px);
    Label* search_label = context.create_element<Label>(search_group, "Search:", LabelStyle::Normal);
    search_label->set_color(Color{180, 180, 180, 255});
    search_input = context.create_element<TextInput>(search_group, true);
    search_input->set_flex_grow(1);
    search_input->set_flex_shrink(1);
    search_input->set_min_width(120);
    search_input->set_background_color(Color{40, 38, 50, 255});
    search_input->add_text_changed_callback([this](const std::string& text) { search_changed(text); });
    sort_button = context.create_element<Button>(second_row, "Name (A\u2192Z)", ButtonStyle::Secondary, uint32_t(72));
    sort_button->add_pressed_callback([this] { sort_pressed(); });

    status_label = context.create_element<Label>(main_column, "Loading discovery data...", LabelStyle::Large);
    status_label->set_color(Color{204, 204, 204, 255});
    status_label->set_text_align(TextAlign::Center);
    status_text = "Loading discovery data...";

    list = context.create_element<ScrollContainer>(main_column, ScrollDirection::Vertical);
    list->set_flex_grow(1);
    list->set_flex_shrink(1);
    list->set_width(100, Unit::Percent);

    // Explicit links, so up and down move between the sort button and the search field.
    sort_button->set_nav(NavDirection::Up, search_input);
    search_input->set_nav(NavDirection::Down, sort_button);

    load_discovery_data();
}

ModDownloadsPanel::~ModDownloadsPanel() = default; // a running job keeps the channel alive

bool ModDownloadsPanel::is_busy() const {
    return channel->busy.load();
}

// running_jobs is shared by every panel (the worker thread reaches it without this), so this
// counts detached jobs still running anywhere.
uint32_t ModDownloadsPanel::jobs_running() {
    return running_jobs.load();
}

// Keeps status_text in step with the label.
void ModDownloadsPanel::set_status_text(const std::string& text) {
    status_text = text;
    status_label->set_text(text);
}

// Each panel runs one job at a time. exchange sets busy and returns the old value, so a call made
// while a job runs is dropped. The thread holds its own shared_ptr to the channel, so posting
// still works if the panel is destroyed. Buttons are re-enabled from process_event once busy
// clears.
void ModDownloadsPanel::run_job(std::function<void(const std::shared_ptr<Channel>&)> job) {
    if (channel->busy.exchange(true)) {
        return;
    }
    job_running = true;
    set_buttons_enabled(false);
    running_jobs.fetch_add(1);
    std::thread([worker_channel = channel, job = std::move(job)] {
        try {
            job(worker_channel);
        } catch (const std::exception&) {
            // Each job reports its own failures; nothing may escape the thread.
        }
        // busy is cleared only after the job has posted its results, which process_event relies on
        // when it reads busy before draining.
        worker_channel->busy.store(false);
        running_jobs.fetch_sub(1);
    }).detach();
    // Requests an Update, so process_event starts draining the channel.
    queue_update();
}

// The queue is swapped out under the lock and the work runs after the lock is released. This keeps
// the worker from waiting while results are applied, and each result runs once, in posting order,
// on the thread that handles events.
void ModDownloadsPanel::apply_posted() {
    std::vector<std::function<void(ModDownloadsPanel&)>> posted;
    {
        std::lock_guard lock(channel->mutex);
        posted.swap(channel->posted);
    }
    for (auto& work : posted) {
        work(*this);
    }
}

void ModDownloadsPanel::process_event(const Event& event) {
    if (event.type != EventType::Update) {
        return;
    }
    // Read before draining: every result posted before the worker ended is then drained now.
    const bool busy = channel->busy.load();
    apply_posted();
    // While a job runs, updates keep being requested so results keep draining. The first idle
    // update after a job re-enables the buttons once.
    if (busy) {
        queue_update();
    } else if (job_running) {
        job_running = false;
        set_buttons_enabled(true);
    }
}

void ModDownloadsPanel::set_buttons_enabled(bool enabled) {
    // Even when enabling, a button stays off while a game runs, and for any card whose status
    // offers no download.
    const bool allowed = enabled && !vantor::is_game_started();
    for (ModDiscoveryEntry* entry : entries) {
        entry->get_download_button()->set_enabled(allowed && entry->offers_download());
    }
}

// A call made while a fetch is pending is ignored. loading is cleared only by the posted result,
// whether it is a success or a failure.
void ModDownloadsPanel::load_discovery_data() {
    if (loading) {
        return;
    }
    loading = true;
    set_status_text("Loading discovery data...");
    list->clear_children();
    entries.clear();
    const std::string url = get_game_discovery_address();
    // The fetch and parse run on the worker, which then posts a closure. The panel's fields are
    // touched only inside that closure, applied by apply_posted.
    run_job([url](const std::shared_ptr<Channel>& worker) {
        std::function<void(ModDownloadsPanel&)> result;
        try {
            if (url.empty()) {
                throw std::runtime_error("No discovery URL configured for this game");
            }
            std::vector<DiscoveryMod> mods = parse_discovery_json(fetch_url_text(url));
            result = [mods = std::move(mods)](ModDownloadsPanel& panel) {
                panel.loading = false;
                panel.discovery_mods = mods;
                panel.load_discovery_mods();
            };
        } catch (const std::exception& e) {
            result = [text = std::string("Failed to load discovery data: ") + e.what()](ModDownloadsPanel& panel) {
                panel.loading = false;
                panel.set_status_text(text);
            };
        }
        std::lock_guard lock(worker->mutex);
        worker->posted.push_back(std::move(result));
    });
}

// Rebuilds every card from discovery_mods on each load, search or sort, so entries holds only
// cards that currently exist. Statuses are recomputed for each card.
void ModDownloadsPanel::load_discovery_mods() {
    ContextId context = get_current_context();
    list->clear_children();
    entries.clear();
    if (discovery_mods.empty()) {
        set_status_text("No mods available in discovery");
        return;
    }
    const std::vector<DiscoveryMod> kept =
        filter_discovery_mods(discovery_mods, first_mod_game_id(), search_query, sort_ascending);
    if (kept.empty()) {
        set_status_text(search_query.empty() ? "No mods available for this game in discovery"
                                             : "No mods match \"" + search_query + "\"");
        return;
    }
    set_status_text("Found " + std::to_string(kept.size()) + " mod(s) in discovery");
    // Computed once for the whole rebuild. If a job is running, process_event re-enables the
    // buttons when it ends.
    const bool allowed = !is_busy() && !vantor::is_game_started();
    for (const DiscoveryMod& mod : kept) {
        try {
            // An exception while building a card stops the loop: the earlier cards stay listed and
            // the error goes to the status line.
            ModDiscoveryEntry* entry = context.create_element<ModDiscoveryEntry>(list, mod);
            entry->download_callback = [this](const DiscoveryMod& chosen) { download_and_install_mod(chosen); };
            entry->set_status(discovery_mod_status(mod, discovery_mods));
            entry->get_download_button()->set_nav_none(NavDirection::Left);
            entry->get_download_button()->set_nav_none(NavDirection::Right);
            entry->get_download_button()->set_enabled(allowed && entry->offers_download());
            entries.push_back(entry);
        } catch (const std::exception& e) {
            set_status_text(std::string("Error creating mod entry: ") + e.what());
            break;
        }
    }
}

// While the fetch is pending, only the query is stored. The posted result then builds the list
// using it.
void ModDownloadsPanel::search_changed(const std::string& text) {
    search_query = text;
    if (!loading) {
        load_discovery_mods();
    }
}

// As with search, while loading only the flag and the button text change, and the posted result
// applies the order.
void ModDownloadsPanel::sort_pressed() {
    sort_ascending = !sort_ascending;
    sort_button->set_text(sort_ascending ? "Name (A\u2192Z)" : "Name (Z\u2192A)");
    if (!loading) {
        load_discovery_mods();
    }
}

// chosen is false for a dependency, and then the first card with that id is marked Installed. For
// the chosen mod, the card must match both id and name, and all other cards are then recomputed,
// since the install may satisfy their dependencies. A card whose recomputed status is Download is
// left unchanged.
void ModDownloadsPanel::mod_installed(const DiscoveryMod& mod, bool chosen) {
    for (ModDiscoveryEntry* entry : entries) {
        const DiscoveryMod& shown = entry->get_mod();
        if (shown.id == mod.id && (!chosen || shown.name == mod.name)) {
            entry->set_status(DiscoveryModStatus::Installed);
            break;
        }
    }
    if (!chosen) {
        return;
    }
    for (ModDiscoveryEntry* entry : entries) {
        const DiscoveryMod& shown = entry->get_mod();
        if (shown.id == mod.id && shown.name == mod.name) {
            continue;
        }
        const DiscoveryModStatus status = discovery_mod_status(shown, discovery_mods);
        if (status != DiscoveryModStatus::Download) {
            entry->set_status(status);
        }
    }
}

void ModDownloadsPanel::download_and_install_mod(const DiscoveryMod& mod) {
    // Installing rescans and closes every mod, which must not happen under a running game.
    if (is_busy() || vantor::is_game_started()) {
        return;
    }
    // The worker reads this copy, not the panel's field.
    const std::chrono::milliseconds timeout = download_timeout;
    // The job captures copies of the mod and the whole list, so the worker reads no panel state.
    // Status and install callbacks become closures posted to the channel and applied by
    // apply_posted.
    run_job([mod, mods = discovery_mods, timeout](const std::shared_ptr<Channel>& worker) {
        auto post = [worker](std::function<void(ModDownloadsPanel&)> work) {
            std::lock_guard lock(worker->mutex);
            worker->posted.push_back(std::move(work));
        };
        // post is captured by reference. The installer exists only inside this job body, so the
        // reference stays valid for every call.
        DiscoveryInstaller installer(
            mods, [&post](const std::string& text) { post([text](ModDownloadsPanel& p) { p.set_status_text(text); }); },
            [&post](const DiscoveryMod& installed, bool chosen) {
                post([installed, chosen](ModDownloadsPanel& p) { p.mod_installed(installed, chosen); });
            });
        installer.download_timeout = timeout;
        installer.download_and_install(mod);
    });
}

} // namespace vantorui
