#include "input_state.h"

#include <SDL.h>
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vantorinput {

namespace {

// Bindings are read by the game thread while the main thread edits them: each is one
// atomic word (type in the high half, id in the low half).
uint64_t pack(InputField f) {
    return (static_cast<uint64_t>(f.input_type) << 32) | static_cast<uint32_t>(f.input_id);
}

InputField unpack(uint64_t v) {
    return InputField{static_cast<uint32_t>(v >> 32), static_cast<int32_t>(static_cast<uint32_t>(v))};
}

struct Profile {
    std::string key;
    std::string name;
    InputDevice device = InputDevice::None;
    bool custom = false;
    // The player changed the bindings (through the binding writes below); a player keyboard
    // profile without this mark has its keys decided by each commit of the assignment.
    std::atomic<bool> edited{false};
    std::array<std::array<std::atomic<uint64_t>, 2>, kGameInputCount> bindings{};
};

// Profiles are only appended. They live in fixed chunks that never move, published by
// the count, so the game thread can read bindings while the main thread adds profiles.
constexpr size_t kChunkSize = 64;
constexpr size_t kMaxChunks = 1024;

struct Store {
    std::array<std::unique_ptr<Profile[]>, kMaxChunks> chunks;
    std::atomic<size_t> count{0};

    // Guards the key map, the custom lists, the known controllers and appends.
    std::mutex mutex;
    std::unordered_map<std::string, int> by_key;
    std::vector<int> custom[2];
    std::atomic<int> sp_controller{-1};
    std::atomic<int> sp_keyboard{-1};

    std::vector<KnownController> known;
    std::unordered_map<uint64_t, size_t> known_by_hash;

    // Per-player profile indexes [player][0 controller, 1 keyboard]; all start at 0.
    std::array<std::array<std::atomic<int32_t>, 2>, kMaxPlayers> players;

    Store() { reset_players(); }

    void reset_players() {
        for (auto& p : players) {
            p[0].store(0);
            p[1].store(0);
        }
    }

    Profile* get(int index) {
        if (index < 0 || static_cast<size_t>(index) >= count.load(std::memory_order_acquire)) {
            return nullptr;
        }
        const auto i = static_cast<size_t>(index);
        return &chunks[i / kChunkSize][i % kChunkSize];
    }
};

Store& store() {
    static Store s;
    return s;
}

uint32_t checked_input(GameInput input) {
    const auto index = static_cast<uint32_t>(input);
    if (index >= kGameInputCount) {
        throw std::out_of_range("game input " + std::to_string(index) + " is out of range");
    }
    return index;
}

int add_profile_locked(Store& s, const std::string& key, const std::string& name, InputDevice device, bool custom) {
    const auto it = s.by_key.find(key);
    if (it != s.by_key.end()) {
        return it->second;
    }
    const size_t index = s.count.load(std::memory_order_relaxed);
    if (index >= kChunkSize * kMaxChunks) {
        throw std::length_error("too many input profiles");
    }
    auto& chunk = s.chunks[index / kChunkSize];
    if (!chunk) {
        chunk = std::make_unique<Profile[]>(kChunkSize);
    }
    Profile& p = chunk[index % kChunkSize];
    p.key = key;
    p.name = name;
    p.device = device;
    p.custom = custom;
    p.edited.store(false, std::memory_order_relaxed);
    for (auto& slots : p.bindings) {
        slots[0].store(0, std::memory_order_relaxed);
        slots[1].store(0, std::memory_order_relaxed);
    }
    s.count.store(index + 1, std::memory_order_release);
    const int result = static_cast<int>(index);
    s.by_key.emplace(key, result);
    if (custom && (device == InputDevice::Controller || device == InputDevice::Keyboard)) {
        s.custom[static_cast<size_t>(device)].push_back(result);
    }
    return result;
}

// Writes both slots of every input without marking the profile edited: the keys the
// program decides for a profile.
void fill_bindings(int profile, InputDevice device) {
    Profile* p = store().get(profile);
    if (p == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < kGameInputCount; i++) {
        const auto& defaults = get_default_bindings(static_cast<int32_t>(device), i);
        p->bindings[i][0].store(pack(defaults.size() > 0 ? defaults[0] : InputField{}), std::memory_order_relaxed);
        p->bindings[i][1].store(pack(defaults.size() > 1 ? defaults[1] : InputField{}), std::memory_order_relaxed);
    }
}

bool is_committed_keyboard_player(int player) {
    return get_player_device_type(static_cast<uint32_t>(player), false) == InputDevice::Keyboard;
}

constexpr std::string_view kPlayerKeyboardKeyPrefix = "keyboard_mp_player_";

// The player whose own keyboard profile this is, or -1.
int player_of_keyboard_profile(int profile) {
    const std::string key = get_input_profile_key(profile);
    if (!key.starts_with(kPlayerKeyboardKeyPrefix)) {
        return -1;
    }
    const std::string_view number = std::string_view(key).substr(kPlayerKeyboardKeyPrefix.size());
    int player = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), player);
    if (error != std::errc() || end != number.data() + number.size() || player < 0 || player >= kMaxPlayers ||
        get_player_keyboard_profile_key(player) != key) {
        return -1;
    }
    return player;
}

// One keyboard serves every keyboard player. A new profile of a player that has no keyboard
// slot gets the default keys unless a committed keyboard player before it has keys the commit
// decides (a profile its player never changed, or one not made yet): the defaults go to the
// first of those. (A committed keyboard player's new profile is decided with the others.)
bool new_player_keyboard_gets_defaults(int player) {
    for (int earlier = 0; earlier < player && earlier < kMaxPlayers; earlier++) {
        if (!is_committed_keyboard_player(earlier)) {
            continue;
        }
        const Profile* p = store().get(find_player_keyboard_profile(earlier));
        if (p == nullptr || !p->edited.load(std::memory_order_relaxed)) {
            return false;
        }
    }
    return true;
}

// The player's own keyboard profile; a new one has no bindings.
int find_or_add_player_keyboard_profile(int player) {
    return add_input_profile(get_player_keyboard_profile_key(player), get_player_keyboard_profile_name(player),
                             InputDevice::Keyboard, false);
}

// Every key bound in either slot of the profile's inputs, added to `keys`: of every input, or
// of the game inputs alone (the keys that move its player; the menu inputs drive the menus).
void add_held_keys(int profile, std::vector<InputField>& keys, bool game_inputs_only = false) {
    const Profile* p = store().get(profile);
    if (p == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < kGameInputCount; i++) {
        if (game_inputs_only && is_menu_input(static_cast<GameInput>(i))) {
            continue;
        }
        for (const auto& slot : p->bindings[i]) {
            const InputField key = unpack(slot.load(std::memory_order_relaxed));
            if (key != InputField{} && std::find(keys.begin(), keys.end(), key) == keys.end()) {
                keys.push_back(key);
            }
        }
    }
}

// Writes the keyboard defaults into both slots of every input, with no binding where the
// default key is one of `taken`, without marking the profile edited.
void fill_free_default_keys(int profile, const std::vector<InputField>& taken) {
    Profile* p = store().get(profile);
    if (p == nullptr) {
        return;
    }
    const auto free_key = [&taken](const std::vector<InputField>& defaults, size_t slot) {
        if (slot >= defaults.size() || std::find(taken.begin(), taken.end(), defaults[slot]) != taken.end()) {
            return InputField{};
        }
        return defaults[slot];
    };
    for (uint32_t i = 0; i < kGameInputCount; i++) {
        const auto& defaults = get_default_bindings(static_cast<int32_t>(InputDevice::Keyboard), i);
        p->bindings[i][0].store(pack(free_key(defaults, 0)), std::memory_order_relaxed);
        p->bindings[i][1].store(pack(free_key(defaults, 1)), std::memory_order_relaxed);
    }
}

// Empties every game input slot of the profile that holds one of `keys`, without marking the
// profile edited.
void drop_game_keys(int profile, const std::vector<InputField>& keys) {
    Profile* p = store().get(profile);
    if (p == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < kGameInputCount; i++) {
        if (is_menu_input(static_cast<GameInput>(i))) {
            continue;
        }
        for (auto& slot : p->bindings[i]) {
            if (std::find(keys.begin(), keys.end(), unpack(slot.load(std::memory_order_relaxed))) != keys.end()) {
                slot.store(0, std::memory_order_relaxed);
            }
        }
    }
}

// A committed player that reads the keyboard in multiplayer: the profile it plays with (-1 for
// none) and, for a keyboard player, its own keyboard profile (else -1). A player whose played
// profile is not its own plays a shared one: the single-player keyboard, a custom profile or,
// through a direct call, any other.
struct KeyPlayer {
    int player;
    int played;
    int own;
    bool plays_shared() const { return played >= 0 && played != own; }
};

// Every committed player that reads the keyboard or owns a keyboard profile the assignment
// decides; none in single-player mode, where every port reads the single-player profiles.
std::vector<KeyPlayer> key_players() {
    std::vector<KeyPlayer> players;
    if (is_single_player_mode()) {
        return players;
    }
    const uint64_t count = std::min<uint64_t>(get_player_table(false).count, kMaxPlayers);
    for (uint64_t i = 0; i < count; i++) {
        const int player = static_cast<int>(i);
        const bool keyboard_player = is_committed_keyboard_player(player);
        const int played = get_player_profile(player, InputDevice::Keyboard);
        if (played < 0 && !keyboard_player) {
            continue;
        }
        players.push_back({player, played, keyboard_player ? find_player_keyboard_profile(player) : -1});
    }
    return players;
}

// A key that moves a player when it is down: a keyboard key on a game input (the menu inputs
// drive the menus, and controller bindings read the player's own controllers).
bool is_moving_key(uint32_t input, InputField key) {
    return key.input_type == static_cast<uint32_t>(InputType::Keyboard) && !is_menu_input(static_cast<GameInput>(input));
}

// The keys on the profile's game inputs, each once, in input order.
std::vector<InputField> moving_keys_of(int profile) {
    std::vector<InputField> keys;
    const Profile* p = store().get(profile);
    if (p == nullptr) {
        return keys;
    }
    for (uint32_t i = 0; i < kGameInputCount; i++) {
        for (const auto& slot : p->bindings[i]) {
            const InputField key = unpack(slot.load(std::memory_order_relaxed));
            if (is_moving_key(i, key) && std::find(keys.begin(), keys.end(), key) == keys.end()) {
                keys.push_back(key);
            }
        }
    }
    return keys;
}

bool holds_key(const std::vector<InputField>& keys, InputField key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::string player_text(int player) {
    return "Player " + std::to_string(player + 1);
}

std::string key_text(InputField key) {
    const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(key.input_id));
    return name != nullptr && *name != '\0' ? std::string(name) : "key " + std::to_string(key.input_id);
}

// "W", "W and S", "W, S, A, D and 14 more".
std::string keys_text(const std::vector<InputField>& keys) {
    constexpr size_t kNamed = 4;
    std::string text;
    const size_t named = keys.size() > kNamed + 1 ? kNamed : keys.size();
    for (size_t i = 0; i < named; i++) {
        if (i > 0) {
            text += i + 1 == named && named == keys.size() ? " and " : ", ";
        }
        text += key_text(keys[i]);
    }
    if (named < keys.size()) {
        text += " and " + std::to_string(keys.size() - named) + " more";
    }
    return text;
}

// The keys other players play, each with the player: "Player 1 plays W and S; Player 3 plays I".
struct KeyClash {
    int player;
    std::vector<InputField> keys;
};

std::string clashes_text(const std::vector<KeyClash>& clashes) {
    std::string text;
    for (const KeyClash& clash : clashes) {
        text += (text.empty() ? "" : "; ") + player_text(clash.player) + " plays " + keys_text(clash.keys);
    }
    return text;
}

// Guards the last refusal: a scan completes on the main thread, the controls page reads the
// outcome on the UI thread.
struct Refusal {
    std::mutex mutex;
    std::string text;
};

Refusal& refusal() {
    static Refusal r;
    return r;
}

void refuse(std::string text) {
    Refusal& r = refusal();
    std::lock_guard lock(r.mutex);
    r.text = std::move(text);
}

// Why a binding of `key` on a game input of `profile` would let one key drive two players:
// the profile is played by more than one player, or another player plays the key through a
// shared profile (which no binding may change but the one its player makes). Empty when the
// binding may be made; a key another player plays through its own profile is taken instead.
std::string binding_clash(const std::vector<KeyPlayer>& players, int profile, InputField key) {
    std::vector<int> playing;
    for (const KeyPlayer& kp : players) {
        if (kp.played == profile) {
            playing.push_back(kp.player);
        }
    }
    if (playing.empty()) {
        return {}; // an own profile nobody plays now: the commit decides it with the others
    }
    if (playing.size() > 1) {
        std::string names;
        for (size_t i = 0; i < playing.size(); i++) {
            names += (i == 0 ? "" : i + 1 == playing.size() ? " and " : ", ") + player_text(playing[i]);
        }
        return key_text(key) + " would drive " + names + ", who all play " + get_input_profile_name(profile);
    }
    std::vector<KeyClash> clashes;
    for (const KeyPlayer& kp : players) {
        if (kp.played != profile && kp.plays_shared() && holds_key(moving_keys_of(kp.played), key)) {
            clashes.push_back({kp.player, {key}});
        }
    }
    return clashes_text(clashes);
}

// After a binding write to `profile` that a committed keyboard player plays with or owns: a key
// it now has on a game input is taken at once from the other players' own profiles (never from
// a shared one: a binding that would need that is refused before it is made), and the keys the
// program decides are decided again. So one key never drives two keyboard players, each
// player's rows show the keys it plays with, and a later commit or restart finds nothing to
// change.
void keep_keyboard_players_apart(const std::vector<KeyPlayer>& players, int profile, uint32_t input,
                                 InputField key) {
    if (is_moving_key(input, key)) {
        for (const KeyPlayer& kp : players) {
            if (kp.played != profile && kp.own != profile) {
                drop_game_keys(kp.own, {key});
            }
        }
    }
    detail::decide_player_keyboard_keys();
}

bool concerns_key_players(const std::vector<KeyPlayer>& players, int profile) {
    return profile >= 0 && std::any_of(players.begin(), players.end(), [profile](const KeyPlayer& kp) {
               return kp.played == profile || kp.own == profile;
           });
}

// Why `player` may not play `profile` with the keyboard: another player plays one of its keys
// already, or it is another player's own profile (whose keys the assignment decides). Empty
// when it may.
std::string profile_choice_clash(int player, int profile) {
    if (profile < 0 || is_single_player_mode() || !is_player_assigned(static_cast<uint32_t>(player), false)) {
        return {}; // every port reads the single-player profiles, or no port reads this choice now
    }
    const std::vector<KeyPlayer> players = key_players();
    const int owner = player_of_keyboard_profile(profile);
    if (owner >= 0 && owner != player) {
        return get_input_profile_name(profile) + " is " + player_text(owner) + "'s own";
    }
    const std::vector<InputField> keys = moving_keys_of(profile);
    std::vector<KeyClash> clashes;
    for (const KeyPlayer& kp : players) {
        if (kp.player == player || kp.played < 0) {
            continue;
        }
        KeyClash clash{kp.player, {}};
        for (const InputField key : moving_keys_of(kp.played)) {
            if (holds_key(keys, key)) {
                clash.keys.push_back(key);
            }
        }
        if (!clash.keys.empty()) {
            clashes.push_back(std::move(clash));
        }
    }
    if (clashes.empty()) {
        return {};
    }
    return clashes_text(clashes) + " of " + get_input_profile_name(profile);
}

void store_player_profile(int player, int profile, InputDevice device) {
    if (player < 0 || player >= kMaxPlayers) {
        return;
    }
    if (device == InputDevice::Controller || device == InputDevice::Keyboard) {
        store().players[static_cast<size_t>(player)][static_cast<size_t>(device)].store(profile);
    }
}

} // namespace

void detail::load_bindings(int profile, uint32_t input, InputField out[2]) {
    Profile* p = store().get(profile);
    if (p == nullptr) {
        out[0] = {};
        out[1] = {};
        return;
    }
    out[0] = unpack(p->bindings[input][0].load(std::memory_order_relaxed));
    out[1] = unpack(p->bindings[input][1].load(std::memory_order_relaxed));
}

InputField get_input_binding(int profile, GameInput input, size_t slot) {
    const uint32_t i = checked_input(input);
    Profile* p = store().get(profile);
    if (p == nullptr || slot >= 2) {
        return {};
    }
    return unpack(p->bindings[i][slot].load(std::memory_order_relaxed));
}

void set_input_binding(int profile, GameInput input, size_t slot, InputField value) {
    const uint32_t i = checked_input(input);
    Profile* p = store().get(profile);
    if (p == nullptr || slot >= 2) {
        return;
    }
    const std::vector<KeyPlayer> players = key_players();
    const bool concerned = concerns_key_players(players, profile);
    if (concerned && is_moving_key(i, value)) {
        std::string clash = binding_clash(players, profile, value);
        if (!clash.empty()) {
            refuse("Not bound: " + clash);
            return;
        }
    }
    p->bindings[i][slot].store(pack(value), std::memory_order_relaxed);
    p->edited.store(true, std::memory_order_relaxed);
    if (concerned) {
        keep_keyboard_players_apart(players, profile, i, value);
    }
}

void clear_input_bindings(int profile, GameInput input) {
    set_input_binding(profile, input, 0, {});
    set_input_binding(profile, input, 1, {});
}

void reset_input_bindings(int profile, InputDevice device, GameInput input) {
    const uint32_t i = checked_input(input);
    const auto& defaults = get_default_bindings(static_cast<int32_t>(device), i);
    set_input_binding(profile, input, 0, defaults.size() > 0 ? defaults[0] : InputField{});
    set_input_binding(profile, input, 1, defaults.size() > 1 ? defaults[1] : InputField{});
}

void reset_profile_bindings(int profile, InputDevice device) {
    Profile* p = store().get(profile);
    if (p == nullptr) {
        return;
    }
    const int player = device == InputDevice::Keyboard ? player_of_keyboard_profile(profile) : -1;
    if (player >= 0 && static_cast<uint64_t>(player) < get_player_table(false).count) {
        // The own profile of a committed player empties; for a keyboard player it goes back to
        // the keys the assignment decides, so the one that plays with the defaults gets them.
        fill_bindings(profile, InputDevice::None);
        p->edited.store(false, std::memory_order_relaxed);
        if (is_committed_keyboard_player(player)) {
            detail::decide_player_keyboard_keys();
        }
        return;
    }
    fill_bindings(profile, device);
    p->edited.store(false, std::memory_order_relaxed);
    const std::vector<KeyPlayer> players = key_players();
    if (device == InputDevice::Keyboard && concerns_key_players(players, profile)) {
        // A profile a keyboard player plays gets the defaults that no other player plays: a
        // default key another player plays stays unbound here, and the player is told.
        std::vector<KeyClash> clashes;
        for (uint32_t i = 0; i < kGameInputCount; i++) {
            for (auto& slot : p->bindings[i]) {
                const InputField key = unpack(slot.load(std::memory_order_relaxed));
                if (!is_moving_key(i, key)) {
                    continue;
                }
                for (const KeyPlayer& kp : players) {
                    if (kp.played == profile || kp.played < 0 || !holds_key(moving_keys_of(kp.played), key)) {
                        continue;
                    }
                    slot.store(0, std::memory_order_relaxed);
                    auto clash = std::find_if(clashes.begin(), clashes.end(),
                                              [&kp](const KeyClash& c) { return c.player == kp.player; });
                    if (clash == clashes.end()) {
                        clashes.push_back({kp.player, {}});
                        clash = clashes.end() - 1;
                    }
                    if (!holds_key(clash->keys, key)) {
                        clash->keys.push_back(key);
                    }
                }
            }
        }
        detail::decide_player_keyboard_keys();
        if (!clashes.empty()) {
            refuse("Not bound: " + clashes_text(clashes));
        }
    }
}

void clear_profile_button_bindings(int profile) {
    for (uint32_t i = static_cast<uint32_t>(GameInput::A); i < kGameInputCount; i++) {
        clear_input_bindings(profile, static_cast<GameInput>(i));
    }
}

int add_input_profile(const std::string& key, const std::string& name, InputDevice device, bool custom) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    return add_profile_locked(s, key, name, device, custom);
}

int find_input_profile(const std::string& key) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    const auto it = s.by_key.find(key);
    return it == s.by_key.end() ? -1 : it->second;
}

std::string get_input_profile_name(int profile) {
    const Profile* p = store().get(profile);
    return p == nullptr ? std::string() : p->name;
}

std::string get_input_profile_key(int profile) {
    const Profile* p = store().get(profile);
    return p == nullptr ? std::string() : p->key;
}

InputDevice get_input_profile_device(int profile) {
    const Profile* p = store().get(profile);
    return p == nullptr ? InputDevice::None : p->device;
}

bool is_input_profile_custom(int profile) {
    const Profile* p = store().get(profile);
    return p != nullptr && p->custom;
}

bool is_input_profile_edited(int profile) {
    const Profile* p = store().get(profile);
    return p != nullptr && p->edited.load(std::memory_order_relaxed);
}

void detail::set_input_profile_edited(int profile, bool edited) {
    if (Profile* p = store().get(profile)) {
        p->edited.store(edited, std::memory_order_relaxed);
    }
}

bool detail::is_player_keyboard_profile(int profile) {
    return player_of_keyboard_profile(profile) >= 0;
}

size_t get_input_profile_count() {
    return store().count.load(std::memory_order_acquire);
}

std::vector<int> get_custom_profiles(InputDevice device) {
    if (device != InputDevice::Controller && device != InputDevice::Keyboard) {
        return {};
    }
    Store& s = store();
    std::lock_guard lock(s.mutex);
    return s.custom[static_cast<size_t>(device)];
}

int get_sp_controller_profile() {
    return store().sp_controller.load();
}

int get_sp_keyboard_profile() {
    return store().sp_keyboard.load();
}

void create_builtin_profiles() {
    const bool keyboard_new = find_input_profile("keyboard_sp") < 0;
    const int keyboard = add_input_profile("keyboard_sp", "Keyboard (SP)", InputDevice::Keyboard, false);
    const bool controller_new = find_input_profile("controller_sp") < 0;
    const int controller = add_input_profile("controller_sp", "Controller (SP)", InputDevice::Controller, false);
    if (keyboard_new) {
        reset_profile_bindings(keyboard, InputDevice::Keyboard);
    }
    if (controller_new) {
        reset_profile_bindings(controller, InputDevice::Controller);
    }
    store().sp_keyboard.store(keyboard);
    store().sp_controller.store(controller);
    set_player_profile(0, controller, InputDevice::Controller);
    set_player_profile(0, keyboard, InputDevice::Keyboard);
}

bool set_player_profile(int player, int profile, InputDevice device) {
    if (player < 0 || player >= kMaxPlayers ||
        (device != InputDevice::Controller && device != InputDevice::Keyboard)) {
        return false;
    }
    if (device == InputDevice::Keyboard) {
        std::string clash = profile_choice_clash(player, profile);
        if (!clash.empty()) {
            refuse("Not chosen: " + clash);
            return false;
        }
    }
    store_player_profile(player, profile, device);
    if (device == InputDevice::Keyboard && !key_players().empty()) {
        // The keys a shared profile brings, or leaves behind, change what the players' own
        // profiles that nobody changed are given.
        detail::decide_player_keyboard_keys();
    }
    return true;
}

void detail::assign_player_profile(int player, int profile, InputDevice device) {
    store_player_profile(player, profile, device);
}

std::string take_input_refusal() {
    Refusal& r = refusal();
    std::lock_guard lock(r.mutex);
    return std::exchange(r.text, std::string());
}

int get_player_profile(int player, InputDevice device) {
    if (player < 0 || player >= kMaxPlayers) {
        return -1;
    }
    if (device == InputDevice::Controller || device == InputDevice::Keyboard) {
        return store().players[static_cast<size_t>(player)][static_cast<size_t>(device)].load();
    }
    return -1;
}

std::string get_player_keyboard_profile_key(int player) {
    return std::string(kPlayerKeyboardKeyPrefix) + std::to_string(player);
}

std::string get_player_keyboard_profile_name(int player) {
    return "Keyboard (Player " + std::to_string(player + 1) + ")";
}

int find_player_keyboard_profile(int player) {
    return find_input_profile(get_player_keyboard_profile_key(player));
}

int get_or_create_player_keyboard_profile(int player) {
    const int existing = find_player_keyboard_profile(player);
    if (existing >= 0) {
        return existing;
    }
    const int profile = find_or_add_player_keyboard_profile(player);
    if (is_committed_keyboard_player(player)) {
        detail::decide_player_keyboard_keys();
    } else {
        fill_bindings(profile, new_player_keyboard_gets_defaults(player) ? InputDevice::Keyboard : InputDevice::None);
    }
    return profile;
}

// The committed keyboard players' own profiles, in player order. A profile the player changed
// keeps its keys (those it changed and the defaults it kept), less any key that a
// lower-numbered player's changed profile holds on a game input too: a binding takes its key
// from the other keyboard players at once, so only a file written before that was done holds
// such a key. The lowest-numbered profile the player never changed gets the keyboard defaults
// less every key a changed one holds and every key a player plays through a shared profile (the
// single-player keyboard or a custom one, which this never changes); the other unchanged ones
// get no keys. With two keyboard players on their own profiles:
// - neither changed keys: the first has the defaults, the second none;
// - the first changed keys: the second has only the defaults whose key the first no longer
//   holds: none after Start moved to F (the first still holds F, Return on menu accept and
//   every other default key), only A on Space after A moved to G;
// - only the second changed keys: the first has the defaults less the second's keys;
// - both changed keys: each keeps its own; a key both hold stays with the first.
// Deciding again what this decided changes nothing.
void detail::decide_player_keyboard_keys() {
    const uint64_t count = std::min<uint64_t>(get_player_table(false).count, kMaxPlayers);
    std::vector<int> decided;
    // Every key a changed profile holds, and the keys a player plays through a shared profile:
    // no player's own profile is given those.
    std::vector<InputField> taken;
    for (const KeyPlayer& kp : key_players()) {
        if (kp.plays_shared()) {
            for (const InputField key : moving_keys_of(kp.played)) {
                if (!holds_key(taken, key)) {
                    taken.push_back(key);
                }
            }
        }
    }
    std::vector<InputField> game_keys; // the keys on the game inputs of the changed profiles so far
    for (uint64_t i = 0; i < count; i++) {
        const int player = static_cast<int>(i);
        if (!is_committed_keyboard_player(player)) {
            continue;
        }
        const int profile = find_or_add_player_keyboard_profile(player);
        if (is_input_profile_edited(profile)) {
            drop_game_keys(profile, game_keys);
            add_held_keys(profile, game_keys, true);
            add_held_keys(profile, taken);
        } else {
            decided.push_back(profile);
        }
    }
    for (size_t i = 0; i < decided.size(); i++) {
        if (i == 0) {
            fill_free_default_keys(decided[i], taken);
        } else {
            fill_bindings(decided[i], InputDevice::None);
        }
    }
}

ControllerIdentity make_controller_identity(std::string serial, uint32_t vendor, uint32_t product, uint32_t version,
                                            uint32_t crc16) {
    ControllerIdentity id;
    id.serial = std::move(serial);
    id.vendor = vendor;
    id.product = product;
    id.version = version;
    id.crc16 = crc16;
    uint8_t bytes[16];
    const uint32_t words[4] = {vendor, product, version, crc16};
    for (size_t w = 0; w < 4; w++) {
        for (size_t b = 0; b < 4; b++) {
            bytes[w * 4 + b] = static_cast<uint8_t>(words[w] >> (8 * b)); // little-endian
        }
    }
    id.hash = XXH3_64bits_withSeed(bytes, sizeof(bytes), 0);
    return id;
}

ControllerIdentity get_controller_identity(SDL_GameController* controller) {
    SDL_Joystick* joystick = controller == nullptr ? nullptr : SDL_GameControllerGetJoystick(controller);
    if (joystick == nullptr) {
        return {};
    }
    const char* serial = SDL_JoystickGetSerial(joystick);
    Uint16 vendor = 0, product = 0, version = 0, crc16 = 0;
    SDL_GetJoystickGUIDInfo(SDL_JoystickGetGUID(joystick), &vendor, &product, &version, &crc16);
    return make_controller_identity(serial == nullptr ? std::string() : std::string(serial), vendor, product, version,
                                    crc16);
}

std::string get_controller_profile_key(const ControllerIdentity& identity) {
    return "SERIAL_" + identity.serial + "_VID_" + std::to_string(identity.vendor) + "_PID_" +
           std::to_string(identity.product) + "_VERSION_" + std::to_string(identity.version) + "_CRC16_" +
           std::to_string(identity.crc16);
}

std::string get_controller_log_text(const ControllerIdentity& identity) {
    return "VID " + std::to_string(identity.vendor) + " PID " + std::to_string(identity.product) + " version " +
           std::to_string(identity.version) + (identity.serial.empty() ? " (no serial)" : " (serial withheld)");
}

int assign_controller_profile(const ControllerIdentity& identity, int profile) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    const auto it = s.known_by_hash.find(identity.hash);
    if (it != s.known_by_hash.end()) {
        s.known[it->second].profile = profile;
        return static_cast<int>(it->second);
    }
    s.known.push_back({identity, profile});
    s.known_by_hash.emplace(identity.hash, s.known.size() - 1);
    return static_cast<int>(s.known.size() - 1);
}

int find_controller(const ControllerIdentity& identity) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    const auto it = s.known_by_hash.find(identity.hash);
    return it == s.known_by_hash.end() ? -1 : static_cast<int>(it->second);
}

int get_controller_profile(SDL_GameController* controller) {
    if (controller == nullptr) {
        return -1;
    }
    const ControllerIdentity identity = get_controller_identity(controller);
    if (identity.hash == 0) {
        return -1;
    }
    Store& s = store();
    std::lock_guard lock(s.mutex);
    const auto it = s.known_by_hash.find(identity.hash);
    return it == s.known_by_hash.end() ? -1 : s.known[it->second].profile;
}

std::vector<KnownController> get_known_controllers() {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    return s.known;
}

void detail::set_builtin_profiles(int keyboard, int controller) {
    store().sp_keyboard.store(keyboard);
    store().sp_controller.store(controller);
}

size_t get_known_controller_count() {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    return s.known.size();
}

void detail::reset_profiles() {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.count.store(0);
    for (auto& chunk : s.chunks) {
        chunk.reset();
    }
    s.by_key.clear();
    s.custom[0].clear();
    s.custom[1].clear();
    s.sp_controller.store(-1);
    s.sp_keyboard.store(-1);
    s.known.clear();
    s.known_by_hash.clear();
    s.reset_players();
    refuse({});
}

} // namespace vantorinput
