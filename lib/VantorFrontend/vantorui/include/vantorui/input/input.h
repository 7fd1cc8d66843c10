#pragma once
// The input layer: game inputs and their bindings, input profiles keyed by controller
// identity, player slots, the device state of keyboard and SDL game controllers, the
// N64 controller read and rumble. Free functions over module state; profiles, known
// controllers and players are addressed by integer indexes, -1 meaning none.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <vector>

struct _SDL_GameController;
typedef struct _SDL_GameController SDL_GameController;
union SDL_Event;

namespace vantorinput {

// ---- Game inputs and bindings ---------------------------------------------------------

enum class GameInput : uint32_t {
    Y_AXIS_POS = 0,
    Y_AXIS_NEG,
    X_AXIS_NEG,
    X_AXIS_POS,
    A,
    B,
    Z,
    L,
    R,
    START,
    C_UP,
    C_DOWN,
    C_LEFT,
    C_RIGHT,
    DPAD_UP,
    DPAD_DOWN,
    DPAD_LEFT,
    DPAD_RIGHT,
    TOGGLE_MENU,
    ACCEPT_MENU,
    BACK_MENU,
    APPLY_MENU,
    TAB_LEFT_MENU,
    TAB_RIGHT_MENU,
    COUNT
};
inline constexpr uint32_t kGameInputCount = static_cast<uint32_t>(GameInput::COUNT);

enum class InputType : uint32_t {
    None = 0,
    Keyboard = 1,
    // 2 has no name: nothing creates it and it never counts as pressed.
    ControllerButton = 3,
    ControllerAxis = 4,
};

// One binding. Keyboard: SDL scancode. Button: SDL game controller button (0-20).
// Axis: +-(SDL game controller axis + 1), the sign giving the direction.
struct InputField {
    uint32_t input_type = 0;
    int32_t input_id = 0;
    bool operator==(const InputField&) const = default;
};

enum class InputDevice : uint32_t { Controller = 0, Keyboard = 1, None = 2 };

// Names and descriptions throw std::out_of_range for values of 24 and above.
const std::string& get_game_input_enum_name(GameInput input);
const std::string& get_game_input_name(GameInput input);
const std::string& get_game_input_description(GameInput input);
bool is_menu_input(GameInput input);
bool is_clearable_input(GameInput input);
bool is_game_input_hidden(GameInput input);
// The UTF-8 text a binding button shows ("UNKNOWN" for a binding without a glyph).
std::string get_input_field_text(InputField field);

// The shipped bindings of a device (0 controller, 1 keyboard) for one input: element 0
// is slot 0's default, element 1 slot 1's. Other devices and inputs give an empty list.
const std::vector<InputField>& get_default_bindings(int32_t device, uint32_t input);

// ---- Profiles and controller identity -------------------------------------------------

inline constexpr int kMaxPlayers = 128;

struct ControllerIdentity {
    uint64_t hash = 0; // XXH3-64 of vendor, product, version, crc16; 0 = no joystick
    std::string serial;
    uint32_t vendor = 0;
    uint32_t product = 0;
    uint32_t version = 0;
    uint32_t crc16 = 0;
};

// Every operation taking a profile index treats an index that names no profile (-1 in
// particular) as a profile without bindings: reads give empty bindings, writes do nothing.
// Inputs above 23 throw std::out_of_range. The writes below mark the profile edited: its
// keys are the player's own from then on (is_input_profile_edited). In multiplayer, a write to
// the profile a committed keyboard player plays with, or to its own profile, takes the key it
// gives a game input from every other committed keyboard player's own profile at once, and the
// keys the assignment decides are decided again: one key never drives two keyboard players,
// and what each one's profile shows is what plays. A profile other players may play (the
// single-player keyboard, a custom one) is never changed that way: a write of a key that
// another player plays through such a profile, or to a profile two players play, is refused
// and `take_input_refusal` tells why ("Not bound: Player 1 plays W").
InputField get_input_binding(int profile, GameInput input, size_t slot);
void set_input_binding(int profile, GameInput input, size_t slot, InputField value);
void clear_input_bindings(int profile, GameInput input);
void reset_input_bindings(int profile, InputDevice device, GameInput input);
// The device's defaults, and the profile is no longer edited. With the keyboard, the own
// profile of a committed player empties instead; a committed keyboard player's goes back to
// the keys the assignment decides (decided again for every committed keyboard player). Another
// profile a keyboard player plays gets no default key that another player plays (a refusal
// names them).
void reset_profile_bindings(int profile, InputDevice device);
void clear_profile_button_bindings(int profile);

int add_input_profile(const std::string& key, const std::string& name, InputDevice device, bool custom);
int find_input_profile(const std::string& key);
// Empty text for an index that names no profile.
std::string get_input_profile_name(int profile);
std::string get_input_profile_key(int profile);
InputDevice get_input_profile_device(int profile);
bool is_input_profile_custom(int profile);
// Whether the player changed the profile's bindings since it was made or last reset.
bool is_input_profile_edited(int profile);
size_t get_input_profile_count();
std::vector<int> get_custom_profiles(InputDevice device);
// The built-in single-player profiles, -1 until they are created.
int get_sp_controller_profile();
int get_sp_keyboard_profile();
// Adds "keyboard_sp" and then "controller_sp" (profiles 0 and 1 in a fresh store), each
// with its device's defaults when newly made, and gives player 0 both.
void create_builtin_profiles();

// Player numbers are 0 to 127; devices other than controller/keyboard do nothing / give -1.
// In multiplayer, a committed player is refused a keyboard profile that has a key on a game
// input which another player plays already, or another player's own keyboard profile: false,
// and `take_input_refusal` tells why ("Not chosen: Player 1 plays W, S, A, D and 14 more of
// Keyboard (SP)"). A keyboard choice decides the keys of the players' own profiles again.
bool set_player_profile(int player, int profile, InputDevice device);
// The reason of the last refused binding or profile choice, emptied by the reading; empty when
// none was refused since. A binding scan starts with none.
std::string take_input_refusal();
int get_player_profile(int player, InputDevice device);
std::string get_player_keyboard_profile_key(int player);
std::string get_player_keyboard_profile_name(int player);
int find_player_keyboard_profile(int player);
// One keyboard serves every keyboard player. Each commit of the assignment decides the keys
// of the committed keyboard players' own profiles: an edited one keeps its keys, less a key
// that a lower-numbered player's edited one holds on a game input too (only a file written
// before bindings took their keys from the other players holds such a key); among those the
// player never edited, the lowest-numbered plays with the keyboard defaults less every key an
// edited one holds and every key a player plays through a shared profile, and the others
// have none. The commit gives every keyboard player its own profile. A committed keyboard player's new
// profile is decided the same way; any other new profile starts with the defaults unless a
// committed keyboard player before it has keys the commit decides.
int get_or_create_player_keyboard_profile(int player);

ControllerIdentity get_controller_identity(SDL_GameController* controller);
ControllerIdentity make_controller_identity(std::string serial, uint32_t vendor, uint32_t product, uint32_t version,
                                            uint32_t crc16);
// The key of a controller's own profile. It holds the serial: never write it to the log;
// use get_controller_log_text there.
std::string get_controller_profile_key(const ControllerIdentity& identity);
// A description of the controller model for log lines, without the serial.
std::string get_controller_log_text(const ControllerIdentity& identity);
int assign_controller_profile(const ControllerIdentity& identity, int profile);
int find_controller(const ControllerIdentity& identity);
int get_controller_profile(SDL_GameController* controller);
size_t get_known_controller_count();
struct KnownController {
    ControllerIdentity identity;
    int profile = -1;
};
// A copy of the known controllers, in the order they became known.
std::vector<KnownController> get_known_controllers();

// ---- Player slots and modes -----------------------------------------------------------

struct PlayerSlot {
    SDL_GameController* controller = nullptr;
    bool keyboard = false;
    uint64_t time = 0;
};

struct PlayerTable {
    PlayerSlot slots[kMaxPlayers]{};
    uint64_t count = 0;
};

void set_player_counts(uint64_t players_to_assign, uint64_t card_count);
uint64_t get_players_to_assign();
uint64_t get_player_card_count();
bool is_single_player_mode();
void set_single_player_mode(bool on);
// The committed table (the game reads it) or the pending one (an assignment builds it).
// Writers of the committed table's controllers hold input_mutex().
PlayerTable& get_player_table(bool pending);
PlayerSlot* get_player_slot(int player, bool pending);
bool is_player_assigned(uint32_t player, bool pending);
InputDevice get_player_device_type(uint32_t player, bool pending);
bool has_required_players();
// Whether a port reads every opened controller and the keyboard with the single-player
// profiles: every port in single-player mode, and the first port while no player is
// assigned (a fresh install plays at once, before anyone visits the controls page).
bool port_reads_every_device(int port);
// Whether the game sees a controller in the port: one that reads every device or has a player.
bool is_port_connected(int port);
// Controllers that arrived in single-player mode and are not known yet wait here for a
// profile until the mode is switched off.
void add_pending_identity(const ControllerIdentity& identity);
size_t get_pending_identity_count();
void assign_pending_controller_profiles();
int get_or_create_controller_profile(const ControllerIdentity& identity);

// ---- Device state ---------------------------------------------------------------------

struct ControllerState {
    SDL_GameController* controller = nullptr;
    bool rumble_unsupported = false;
};

// The runtime's poll callback: takes the keyboard snapshot and the list of open controllers.
void poll_inputs();
// What poll_inputs stores of the keyboard (SDL's state array, its length, the modifiers).
void set_keyboard_snapshot(const uint8_t* keys, int32_t length, uint16_t modifiers);
void register_controller(SDL_GameController* controller);
void unregister_controller(int32_t instance_id);
SDL_GameController* get_controller_by_instance_id(int32_t instance_id);
// Inserts an empty entry when absent; valid until the entry is unregistered.
ControllerState* get_controller_state(int32_t instance_id);
// Guards the controller map and list; writers of committed slots' controllers hold it.
std::mutex& input_mutex();

bool is_controller_button_pressed(int32_t player, uint32_t button);
float get_controller_axis(int32_t player, int32_t axis_id);
float get_bindings_value(int32_t player, std::span<const InputField> fields);
bool get_bindings_pressed(int32_t player, std::span<const InputField> fields);
// Per-axis dead zone with rescale; returns the dead zone used (limited to below 1).
float apply_joystick_deadzone(float x, float y, float* out_x, float* out_y);
bool is_alt_return(int32_t scancode, uint16_t modifiers);
bool is_ui_capturing_input();

// ---- What the input layer asks of the UI and its configuration ------------------------

// Installed by the front end once the UI exists. Absent members read as: no context
// captures input, a dead zone of 0, no rumble strength option.
struct UiQueries {
    bool (*is_context_capturing_input)() = nullptr;
    double (*get_joystick_deadzone)() = nullptr; // percent
    bool (*has_rumble_strength_option)() = nullptr;
    double (*get_rumble_strength)() = nullptr; // 0 to 100
};
void set_ui_queries(const UiQueries& queries);

// ---- N64 controller ------------------------------------------------------------------

// The runtime's get-input callback: always fills all three outputs and returns true.
bool get_n64_input(int port, uint16_t* buttons, float* x, float* y);
void get_n64_buttons(uint16_t* mask, int port, int profile);

// ---- Rumble ----------------------------------------------------------------------------

void set_rumble(int port, bool on);
// One VI tick: ramps each served port's level and sends it to its controllers.
void update_rumble();
float get_rumble_level(int port);

// ---- Controls file ("controls.json") ---------------------------------------------------

// Creates "keyboard_sp" and "controller_sp" (player 0 gets both), then reads the profiles
// and known controllers of the file (or its ".bak" copy). True only when a file of the
// current format was read to its end. Without a readable file both built-in profiles get
// their device's defaults.
bool load_input_profiles(const std::filesystem::path& path);
// Writes every profile and known controller; false when the file could not be written.
bool save_input_profiles(const std::filesystem::path& path);
// As save_input_profiles, unless the file already holds exactly what it would write: then
// the file and its backup are left as they are (true).
bool save_changed_input_profiles(const std::filesystem::path& path);

// ---- What the event handling asks of the UI, the window and the runtime -----------------

// Installed by the program before it pumps events. An absent member does nothing (or
// reads false / 0).
struct EventHooks {
    void (*queue_event)(const SDL_Event& event) = nullptr; // hands an event to the UI
    // The window owner's own requests that travel as SDL events (such as the renderer's
    // full-screen switch); true when the event was one and has been handled.
    bool (*handle_window_event)(const SDL_Event& event) = nullptr;
    bool (*is_game_started)() = nullptr;
    void (*request_quit)() = nullptr;
    // True once the program is quitting, by whatever way: the pump handles no further event.
    bool (*is_quitting)() = nullptr;
    void (*open_quit_game_prompt)() = nullptr;
    void (*activate_mouse_mode)() = nullptr;
    bool (*is_mouse_active)() = nullptr;
    void (*toggle_fullscreen)() = nullptr;
    bool (*has_mouse_sensitivity_option)() = nullptr;
    double (*get_mouse_sensitivity)() = nullptr;
    void (*refresh_mod_menu)() = nullptr;
    void (*drop_files)(const std::vector<std::filesystem::path>& paths) = nullptr;
    void (*close_assign_players_modal)() = nullptr;
    void (*request_controls_page_update)() = nullptr;
};
void set_event_hooks(const EventHooks& hooks);

// ---- SDL event handling ------------------------------------------------------------------

// The window's event pump (main thread): handles every pending SDL event, then sets the
// cursor and relative mouse mode. After a quit before the game started, or once the
// program is quitting by another way, it handles nothing more.
void handle_events();
// One event; true only when it asked to quit before the game started.
bool handle_event(const SDL_Event& event);
// Queues the event for the UI unless input is captured or a binding scan ended in this
// pump call.
void forward_event_to_ui(const SDL_Event& event);
// A player assignment that still accepts players, or a binding scan, holds the input.
bool is_input_captured();
// The files of the last drop, named by SDL's bytes as they came.
std::vector<std::filesystem::path> get_dropped_files();

// ---- Player assignment -------------------------------------------------------------------

struct SavedPlayer {
    uint8_t type = 0; // 0 controller, 1 keyboard
    uint64_t hash = 0;
    std::string serial;
    int32_t occurrence = 0;
};

// The opened controller of every connected game controller, in device-index order.
std::vector<SDL_GameController*> get_connected_controllers();
void start_player_assignment();
bool is_assigning_players();
bool can_assign_more_players();
bool has_required_pending_players();
bool is_next_player_to_assign(int32_t player);
bool is_keyboard_assigned();
uint64_t get_player_slot_age(uint32_t player);
void assign_keyboard_player();
// Presses claim players while an assignment runs.
void handle_assignment_event(const SDL_Event& event);
// The press claims a new player in the running assignment (a button of a controller that has
// no player yet, or a key other than an arrow or Escape while the keyboard has none). Such a
// press is the assignment's: the UI does not take it as well.
bool claims_a_player(const SDL_Event& event);
// "Keep players": ends the assignment and leaves the committed players as they were; closes
// the modal at once (UI thread).
void finish_player_assignment();
// "Confirm": commits the pending players, closes the modal at once (UI thread) and writes
// "player_assignment.json".
void save_player_assignment();
void load_player_assignment(const std::filesystem::path& path);
// Matches the saved players to the connected controllers and commits them, when a
// committed controller is gone or nobody is committed.
void restore_player_assignment();
void clear_saved_players();
std::vector<SavedPlayer> get_saved_players();

// ---- Binding scan ------------------------------------------------------------------------

void start_input_scan(int32_t player, GameInput input, int32_t slot, InputDevice device);
void cancel_input_scan();
void finish_input_scan(InputField field);
bool is_scanning_input();
InputDevice get_scan_device();
GameInput get_scanned_input();
bool scan_just_finished();
void clear_scan_finished();
// Whether a controller scan takes input from this joystick instance.
bool scan_accepts_controller(int32_t instance_id);

// Drops every profile, known controller, player, controller, rumble, event, assignment
// and scan state (tests and a fresh start).
void reset_input_state();

} // namespace vantorinput
