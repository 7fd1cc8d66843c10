// Which device drives each player: an assignment run in which presses claim players, the
// committed result with each player's profiles, and "player_assignment.json", which keeps
// it across runs and brings it back when the controllers return.
#include "input_state.h"

#include <vantor/json_files.h>

#include <halvane/timers.h>

#include <SDL.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace vantorinput {

namespace {

// Escape and the four arrow scancodes never claim a player (see is_claiming_key); escape ends the
// run instead.
constexpr int32_t kScancodeEscape = 41;
constexpr int32_t kFirstArrowScancode = 79; // RIGHT, LEFT, DOWN, UP
constexpr int32_t kLastArrowScancode = 82;

struct Assignment {
    // Atomic so it can be read and written without the mutex, which guards only path and saved.
    std::atomic<bool> assigning{false};
    // Guards the path and the saved players (the UI thread confirms, the main thread restores).
    std::mutex mutex;
    std::filesystem::path path;
    std::vector<SavedPlayer> saved;
};

Assignment& assignment() {
    // Function-local static, created on first use and shared by every caller.
    static Assignment a;
    return a;
}

uint64_t identity_hash_of(SDL_GameController* controller) {
    return get_controller_identity(controller).hash;
}

// Gives every committed player the profile of its device, and none of the other device: a
// player is driven by its own device alone. (Every player's profiles start as the
// single-player keyboard's, which would let the keyboard move every player together.) No
// player plays a keyboard profile while the keyboard players' own ones are made and decided,
// and a player without a device plays none at all.
void bind_committed_player_profiles() {
    // The first pass clears every player's keyboard profile with -1. The second pass binds a
    // controller player to its controller's profile, leaving it unchanged when the controller has
    // none, and binds a keyboard player to its own keyboard profile with the controller profile
    // cleared.
    const PlayerTable& table = get_player_table(false);
    const uint64_t count = std::min<uint64_t>(table.count, kMaxPlayers);
    for (uint64_t i = 0; i < count; i++) {
        detail::assign_player_profile(static_cast<int>(i), -1, InputDevice::Keyboard);
    }
    for (uint64_t i = 0; i < count; i++) {
        const PlayerSlot& slot = table.slots[i];
        const int player = static_cast<int>(i);
        if (slot.controller != nullptr) {
            const int profile = get_controller_profile(slot.controller);
            if (profile >= 0) {
                detail::assign_player_profile(player, profile, InputDevice::Controller);
            }
        } else if (slot.keyboard) {
            detail::assign_player_profile(player, get_or_create_player_keyboard_profile(player),
                                          InputDevice::Keyboard);
            detail::assign_player_profile(player, -1, InputDevice::Controller);
        }
    }
    detail::decide_player_keyboard_keys();
}

void commit_table(const PlayerTable& table) {
    {
        // The table is copied under the input mutex, and the profiles are bound after the lock is
        // released.
        std::lock_guard lock(input_mutex());
        get_player_table(false) = table;
    }
    bind_committed_player_profiles();
}

// strtoull in base 10: leading white space and a sign are accepted, text after the digits
// is ignored; no digits or a value out of range give nothing.
std::optional<uint64_t> parse_saved_hash(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(begin, &end, 10);
    // For example, "42abc" gives 42 and "abc" gives nothing, while "-1" wraps to the largest
    // value, as strtoull does.
    if (end == begin || errno == ERANGE) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(value);
}

// One "players" element, or nothing when it is malformed.
std::optional<SavedPlayer> read_saved_player(const nlohmann::json& element) {
    // A keyboard entry needs only its type. A controller entry takes a hash string that must parse
    // when present, an optional serial string and an optional occurrence within the int32 range. A
    // field of the wrong JSON type rejects the whole entry; type 1 marks a keyboard and 0 a
    // controller, as the rest of the file reads them.
    if (!element.is_object()) {
        return std::nullopt;
    }
    const auto type = element.find("type");
    if (type == element.end() || !type->is_string()) {
        return std::nullopt;
    }
    SavedPlayer player;
    if (*type == "keyboard") {
        player.type = 1;
        return player;
    }
    if (*type != "controller") {
        return std::nullopt;
    }
    player.type = 0;
    const auto hash = element.find("hash");
    std::optional<uint64_t> value = uint64_t{0};
    if (hash != element.end()) {
        if (!hash->is_string()) {
            return std::nullopt;
        }
        value = parse_saved_hash(hash->get<std::string>());
    }
    if (!value) {
        return std::nullopt;
    }
    player.hash = *value;
    const auto serial = element.find("serial");
    if (serial != element.end()) {
        if (!serial->is_string()) {
            return std::nullopt;
        }
        player.serial = serial->get<std::string>();
    }
    const auto occurrence = element.find("occurrence");
    if (occurrence != element.end()) {
        if (!occurrence->is_number_integer()) {
            return std::nullopt;
        }
        const int64_t n = occurrence->get<int64_t>();
        if (n < INT32_MIN || n > INT32_MAX) {
            return std::nullopt;
        }
        player.occurrence = static_cast<int32_t>(n);
    }
    return player;
}

void request_controls_page_update() {
    // An unset hook does nothing.
    if (const auto update = detail::event_hooks().request_controls_page_update) {
        update();
    }
}

// The modal closes in the frame that completes the assignment: waiting for a later event
// would keep it on screen while none comes (a key's release can come before the frame that
// pressed the button), and would hand that event to a page the player cannot see yet.
void close_assignment_modal() {
    if (const auto close = detail::event_hooks().close_assign_players_modal) {
        close();
    }
    request_controls_page_update();
}

} // namespace

uint64_t detail::now_ns() {
    return static_cast<uint64_t>(Halvane::time_since_start().count());
}

// Lists controllers in joystick device index order, which defines occurrence in save and restore.
// A game controller SDL has not opened gives null from the instance lookup and is skipped.
std::vector<SDL_GameController*> get_connected_controllers() {
    std::vector<SDL_GameController*> controllers;
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; i++) {
        if (SDL_IsGameController(i) == SDL_TRUE) {
            if (SDL_GameController* c = SDL_GameControllerFromInstanceID(SDL_JoystickGetDeviceInstanceID(i))) {
                controllers.push_back(c);
            }
        }
    }
    return controllers;
}

// Starts a fresh pending table; the committed table stays in force until it is committed by save
// or restore.
void start_player_assignment() {
    get_player_table(true) = PlayerTable{};
    assignment().assigning.store(true);
}

bool is_assigning_players() {
    return assignment().assigning.load();
}

bool can_assign_more_players() {
    return is_assigning_players() && get_player_table(true).count < get_players_to_assign();
}

// Unlike can_assign_more_players, this does not check whether a run is under way.
bool has_required_pending_players() {
    return get_player_table(true).count >= get_players_to_assign();
}

bool is_next_player_to_assign(int32_t player) {
    // Player p is next when exactly p slots are filled.
    return is_assigning_players() && player >= 0 && static_cast<uint64_t>(player) == get_player_table(true).count;
}

bool is_keyboard_assigned() {
    for (const PlayerSlot& slot : get_player_table(true).slots) {
        if (slot.keyboard) {
            return true;
        }
    }
    return false;
}

// Nanoseconds since the slot was claimed or last refreshed by a press, and 0 for an out-of-range
// or unfilled slot.
uint64_t get_player_slot_age(uint32_t player) {
    const PlayerTable& pending = get_player_table(true);
    if (player >= static_cast<uint32_t>(kMaxPlayers) || player >= pending.count) {
        return 0;
    }
    return detail::now_ns() - pending.slots[player].time;
}

// Does nothing once kMaxPlayers slots are filled; handle_assignment_event checks
// is_keyboard_assigned before calling it.
void assign_keyboard_player() {
    PlayerTable& pending = get_player_table(true);
    if (pending.count < kMaxPlayers) {
        pending.slots[pending.count] = PlayerSlot{nullptr, true, detail::now_ns()};
        pending.count++;
    }
}

namespace {

bool is_claiming_key(int32_t scancode) {
    return (scancode < kFirstArrowScancode || scancode > kLastArrowScancode) && scancode != kScancodeEscape;
}

// The pending slot of the controller, if it has one.
PlayerSlot* pending_slot_of(SDL_GameController* controller) {
    for (PlayerSlot& slot : get_player_table(true).slots) {
        if (slot.controller == controller) {
            return &slot;
        }
    }
    return nullptr;
}

} // namespace

// Tells whether handle_assignment_event would add a slot for this event: a button from a known
// controller without a slot, or a claiming key while the keyboard has none. Escape, arrows and
// presses from a device that already has a slot return false.
bool claims_a_player(const SDL_Event& event) {
    if (!assignment().assigning.load() || get_player_table(true).count >= kMaxPlayers) {
        return false;
    }
    if (event.type == SDL_CONTROLLERBUTTONDOWN) {
        SDL_GameController* controller = get_controller_by_instance_id(event.cbutton.which);
        return controller != nullptr && pending_slot_of(controller) == nullptr;
    }
    return event.type == SDL_KEYDOWN && is_claiming_key(event.key.keysym.scancode) && !is_keyboard_assigned();
}

// A press from a device that already has a slot only refreshes its time, which get_player_slot_age
// reports. Escape stops the run without committing.
void handle_assignment_event(const SDL_Event& event) {
    Assignment& a = assignment();
    if (!a.assigning.load()) {
        return;
    }
    PlayerTable& pending = get_player_table(true);
    if (event.type == SDL_CONTROLLERBUTTONDOWN) {
        SDL_GameController* controller = get_controller_by_instance_id(event.cbutton.which);
        if (controller == nullptr) {
            return; // not a controller of the input layer: it would claim an empty slot
        }
        if (PlayerSlot* slot = pending_slot_of(controller)) {
            slot->time = detail::now_ns();
            return;
        }
        if (pending.count < kMaxPlayers) {
            pending.slots[pending.count] = PlayerSlot{controller, false, detail::now_ns()};
            pending.count++;
        }
    } else if (event.type == SDL_KEYDOWN) {
        const int32_t scancode = event.key.keysym.scancode;
        if (scancode == kScancodeEscape) {
            a.assigning.store(false);
            return;
        }
        if (!is_claiming_key(scancode)) {
            return;
        }
        if (!is_keyboard_assigned()) {
            assign_keyboard_player();
            return;
        }
        const uint64_t now = detail::now_ns();
        // A further claiming key refreshes the time of the keyboard's slot.
        for (PlayerSlot& slot : pending.slots) {
            if (slot.keyboard && slot.controller == nullptr) {
                slot.time = now;
            }
        }
    }
}

void finish_player_assignment() {
    // Ends the run without committing, so the committed table stays as it was.
    assignment().assigning.store(false);
    close_assignment_modal();
}

void save_player_assignment() {
    // Commits the pending table and closes the modal, then writes the file; nothing is written
    // when no path was loaded. The saved list in memory is rebuilt to match what was written,
    // whether or not the write succeeds.
    Assignment& a = assignment();
    a.assigning.store(false);
    commit_table(get_player_table(true));
    close_assignment_modal();

    std::lock_guard lock(a.mutex);
    if (a.path.empty()) {
        return;
    }
    const std::vector<SDL_GameController*> connected = get_connected_controllers();
    a.saved.clear();
    const PlayerTable& committed = get_player_table(false);
    const uint64_t count = std::min<uint64_t>(committed.count, kMaxPlayers);
    nlohmann::json players = nlohmann::json::array();
    for (uint64_t i = 0; i < count; i++) {
        SDL_GameController* controller = committed.slots[i].controller;
        if (controller == nullptr) {
            players.push_back({{"type", "keyboard"}});
            a.saved.push_back(SavedPlayer{1, 0, {}, 0});
            continue;
        }
        const ControllerIdentity identity = get_controller_identity(controller);
        // Counts the connected controllers with the same identity hash that come before this one.
        // Two identical pads at positions 0 and 1 get occurrence 0 and 1, which restore uses when
        // no serial matches.
        int32_t occurrence = 0;
        for (SDL_GameController* other : connected) {
            if (other == controller) {
                break;
            }
            if (identity_hash_of(other) == identity.hash) {
                occurrence++;
            }
        }
        players.push_back({{"type", "controller"},
                           {"hash", std::to_string(identity.hash)},
                           {"serial", identity.serial},
                           {"occurrence", occurrence}});
        a.saved.push_back(SavedPlayer{0, identity.hash, identity.serial, occurrence});
    }
    const bool ok = vantor::save_json_with_backups(a.path, nlohmann::json{{"version", 1}, {"players", players}});
    std::printf("[assignment] saved %zu player(s) to %s: %s\n", static_cast<size_t>(count), a.path.string().c_str(),
                ok ? "ok" : "FAILED");
}

void load_player_assignment(const std::filesystem::path& path) {
    Assignment& a = assignment();
    std::lock_guard lock(a.mutex);
    // The path is kept even when the file is missing or unreadable, so a later save writes there.
    // Only an object with a "players" array is read, and the version field is not examined.
    a.path = path;
    a.saved.clear();
    nlohmann::json root;
    if (!path.empty() && vantor::read_json_with_backups(path, root) && root.is_object()) {
        const auto players = root.find("players");
        if (players != root.end() && players->is_array()) {
            for (const nlohmann::json& element : *players) {
                std::optional<SavedPlayer> player = read_saved_player(element);
                if (!player) {
                    // One bad entry makes the whole file untrustworthy: restore nothing.
                    a.saved.clear();
                    break;
                }
                a.saved.push_back(std::move(*player));
            }
        }
    }
    std::printf("[assignment] file %s, %zu saved player(s) loaded\n", path.string().c_str(), a.saved.size());
}

void restore_player_assignment() {
    Assignment& a = assignment();
    std::unique_lock lock(a.mutex);
    const PlayerTable& committed = get_player_table(false);
    // Runs only when saved players exist and no run is under way, and then only if nothing is
    // committed yet or a committed controller is no longer attached.
    if (committed.count > 0) {
        bool all_attached = true;
        for (uint64_t i = 0; i < std::min<uint64_t>(committed.count, kMaxPlayers); i++) {
            SDL_GameController* c = committed.slots[i].controller;
            if (c != nullptr && SDL_GameControllerGetAttached(c) != SDL_TRUE) {
                all_attached = false;
            }
        }
        if (all_attached || a.saved.empty() || is_assigning_players()) {
            return;
        }
        std::printf("[assignment] an assigned controller was disconnected: trying to restore the saved assignment\n");
    } else if (a.saved.empty() || is_assigning_players()) {
        return;
    }

    const std::vector<SDL_GameController*> candidates = get_connected_controllers();
    std::vector<ControllerIdentity> identities;
    identities.reserve(candidates.size());
    for (SDL_GameController* c : candidates) {
        identities.push_back(get_controller_identity(c));
    }
    std::vector<bool> used(candidates.size(), false);
    std::vector<int> matched(a.saved.size(), -1);

    // By identity: the serial when there is one, else the position among equal controllers.
    for (size_t s = 0; s < a.saved.size(); s++) {
        const SavedPlayer& saved = a.saved[s];
        if (saved.type != 0) {
            continue;
        }
        // A serial match also requires the same hash.
        if (!saved.serial.empty()) {
            for (size_t c = 0; c < candidates.size(); c++) {
                if (!used[c] && identities[c].hash == saved.hash && identities[c].serial == saved.serial) {
                    matched[s] = static_cast<int>(c);
                    break;
                }
            }
        }
        if (matched[s] < 0) {
            // Takes the controller whose position among same-hash controllers equals the saved
            // occurrence, but only if it is free. If that one is used, this player is left for the
            // fallback pass instead of taking the next equal controller.
            int32_t seen = 0;
            for (size_t c = 0; c < candidates.size(); c++) {
                if (identities[c].hash != saved.hash) {
                    continue;
                }
                if (seen == saved.occurrence) {
                    if (!used[c]) {
                        matched[s] = static_cast<int>(c);
                    }
                    break;
                }
                seen++;
            }
        }
        if (matched[s] >= 0) {
            used[static_cast<size_t>(matched[s])] = true;
        }
    }

    // The rest take the free controllers in order.
    size_t cursor = 0;
    // Unmatched controller players take free controllers in ascending index, whatever their
    // identity. One missing controller ends the restore with the committed table unchanged.
    for (size_t s = 0; s < a.saved.size(); s++) {
        if (a.saved[s].type != 0 || matched[s] >= 0) {
            continue;
        }
        size_t c = cursor;
        while (c < candidates.size() && used[c]) {
            c++;
        }
        if (c >= candidates.size()) {
            std::printf("[assignment] restore waiting: a saved controller isn't connected yet (%zu connected)\n",
                        candidates.size());
            return;
        }
        std::printf("[assignment] saved controller %zu not matched by GUID: using connected controller %zu\n", s, c);
        matched[s] = static_cast<int>(c);
        used[c] = true;
        // The cursor only moves past indices known to be used; c itself is now marked used, so the
        // while loop skips it next time.
        cursor = c;
    }

    PlayerTable table;
    const uint64_t now = detail::now_ns();
    // Slots are rebuilt in the saved order, and keyboard entries become keyboard slots with no
    // controller.
    for (size_t s = 0; s < a.saved.size() && table.count < kMaxPlayers; s++) {
        table.slots[table.count++] = a.saved[s].type == 0
                                         ? PlayerSlot{candidates[static_cast<size_t>(matched[s])], false, now}
                                         : PlayerSlot{nullptr, true, now};
    }
    for (uint64_t i = 0; i < table.count; i++) {
        SDL_GameController* c = table.slots[i].controller;
        if (c == nullptr) {
            continue;
        }
        const ControllerIdentity identity = get_controller_identity(c);
        // A controller the input layer does not know yet gets a profile created and assigned
        // first. If it still has none, the restore stops without committing.
        if (find_controller(identity) < 0) {
            assign_controller_profile(identity, get_or_create_controller_profile(identity));
        }
        if (get_controller_profile(c) < 0) {
            std::printf("[assignment] restore failed: no input profile for controller %zu\n", static_cast<size_t>(i));
            return;
        }
    }
    commit_table(table);
    std::printf("[assignment] restored %zu player(s)\n", static_cast<size_t>(table.count));
    lock.unlock(); // the page may read the saved players while it rebuilds
    request_controls_page_update();
}

void clear_saved_players() {
    std::lock_guard lock(assignment().mutex);
    assignment().saved.clear();
}

std::vector<SavedPlayer> get_saved_players() {
    std::lock_guard lock(assignment().mutex);
    // Returns a copy taken under the mutex.
    return assignment().saved;
}

void detail::reset_assignment() {
    Assignment& a = assignment();
    // assigning is cleared before the lock is taken, since it is atomic.
    a.assigning.store(false);
    std::lock_guard lock(a.mutex);
    a.path.clear();
    a.saved.clear();
}

} // namespace vantorinput
