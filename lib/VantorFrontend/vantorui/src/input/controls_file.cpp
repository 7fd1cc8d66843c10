// "controls.json": every input profile with its bindings, and the profile of each known
// controller. Read once at start-up, written whenever the controls page closes.
#include "input_state.h"

#include <vantor/json_files.h>

#include <nlohmann/json.hpp>

#include <optional>

namespace vantorinput {

namespace {

// Written as "version" in every saved document. Loading only checks that a "version" member
// exists, not its value, so any versioned file is read in the current form.
constexpr int kControlsFileVersion = 3;

using nlohmann::json;

// A member of an object when it is there and of the wanted kind.
const json* member_of(const json& object, const char* name) {
    // Only the container's kind is checked here: a non-object (an array, a string, null) gives
    // nullptr for any name, so callers can chain lookups without testing each level first. The
    // member's own kind is left to the caller.
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

std::optional<int32_t> read_int32(const json& value, bool allow_bool) {
    if (value.is_number_integer()) {
        return static_cast<int32_t>(value.get<int64_t>());
    }
    // Integers are taken as they are. Floats are truncated, and booleans count as 1 or 0 only when
    // allow_bool is set. Strings, arrays, objects and null give nullopt.
    if (value.is_number_float()) {
        // Cut toward zero; a number the 32-bit range cannot hold is no binding.
        const double d = value.get<double>();
        // The negated form also rejects NaN, because every comparison with NaN is false. The
        // bounds are open, so 2147483647.9 is kept and cut to 2147483647, while 2147483648.0 is
        // refused.
        if (!(d > -2147483649.0 && d < 2147483648.0)) {
            return std::nullopt;
        }
        return static_cast<int32_t>(d);
    }
    if (allow_bool && value.is_boolean()) {
        return value.get<bool>() ? 1 : 0;
    }
    return std::nullopt;
}

// A binding element: "input_type" a number, "input_id" a number or a boolean.
std::optional<InputField> read_binding(const json& element) {
    // Both members must be present. The type may not be a boolean but the id may, so
    // {"input_type": 3, "input_id": true} reads as type 3, id 1.
    const json* type = member_of(element, "input_type");
    const json* id = member_of(element, "input_id");
    if (type == nullptr || id == nullptr) {
        return std::nullopt;
    }
    const std::optional<int32_t> t = read_int32(*type, false);
    const std::optional<int32_t> i = read_int32(*id, true);
    if (!t || !i) {
        return std::nullopt;
    }
    // A negative input_type takes its modular uint32 value here, so -1 becomes 4294967295.
    return InputField{static_cast<uint32_t>(*t), *i};
}

// Fills a profile from the mappings object `name` of `root`. Inputs the mappings leave out
// get the device's defaults; a binding that cannot be read leaves its slot as it was.
bool load_mappings(const json& root, int profile, InputDevice device, const char* name) {
    // Returns false only when `name` is missing or `root` is not an object; the caller then resets
    // the profile. A mappings member that exists but is not an object finds no inputs, so every
    // input gets the defaults and the result is true.
    const json* mappings = member_of(root, name);
    if (mappings == nullptr) {
        return false;
    }
    for (uint32_t i = 0; i < kGameInputCount; i++) {
        const auto input = static_cast<GameInput>(i);
        const json* list = member_of(*mappings, get_game_input_enum_name(input).c_str());
        if (list != nullptr && list->is_array()) {
            // At most two slots are read and extra elements are ignored. The slot comes from the
            // list position, so [null, {...}] sets only slot 1, and a one-element list leaves slot
            // 1 as it was.
            const size_t n = std::min<size_t>(list->size(), 2);
            for (size_t slot = 0; slot < n; slot++) {
                if (const std::optional<InputField> field = read_binding((*list)[slot])) {
                    set_input_binding(profile, input, slot, *field);
                }
            }
            // Any array, even an empty one, counts as the input's bindings, so no defaults are
            // applied to it.
            continue;
        }
        // Reached when the input is absent or not an array. With one default only slot 0 is set
        // and slot 1 keeps what it held; with no defaults both slots stay.
        const std::vector<InputField>& defaults = get_default_bindings(static_cast<int32_t>(device), i);
        if (!defaults.empty()) {
            set_input_binding(profile, input, 0, defaults[0]);
            if (defaults.size() > 1) {
                set_input_binding(profile, input, 1, defaults[1]);
            }
        }
    }
    return true;
}

std::string read_string(const json& object, const char* name) {
    const json* value = member_of(object, name);
    // A missing or non-string member reads as empty, which load_profile treats the same as absent.
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

InputDevice read_device(const json& object) {
    const json* value = member_of(object, "device");
    if (value == nullptr) {
        return InputDevice::None;
    }
    // A missing "device" gives None, so the profile is skipped. "Keyboard" gives Keyboard, and any
    // other value, including a number or another string, gives Controller.
    return value->is_string() && *value == "Keyboard" ? InputDevice::Keyboard : InputDevice::Controller;
}

// Whether every binding of the profile is the device's default (or every one is empty).
bool holds_only(int profile, InputDevice device) {
    // Compares both slots of every input, stopping at the first mismatch. A slot past the end of
    // the defaults must equal a default-constructed InputField.
    for (uint32_t i = 0; i < kGameInputCount; i++) {
        const std::vector<InputField>& defaults = get_default_bindings(static_cast<int32_t>(device), i);
        for (size_t slot = 0; slot < 2; slot++) {
            const InputField expected = slot < defaults.size() ? defaults[slot] : InputField{};
            if (get_input_binding(profile, static_cast<GameInput>(i), slot) != expected) {
                return false;
            }
        }
    }
    return true;
}

// "edited" is written for player keyboard profiles only. A file from before it was written
// tells by the keys: a player keyboard profile holding the default keys or none has the keys
// the program gave it, any other was changed by the player and is kept as it is.
bool read_edited(const json& element, int profile) {
    // An explicit boolean wins for any profile. Without one, only a player keyboard profile can
    // count as edited: it must match neither the keyboard defaults nor the None-device bindings.
    // The check reads the profile's current bindings, so they must already be loaded.
    const json* edited = member_of(element, "edited");
    if (edited != nullptr && edited->is_boolean()) {
        return edited->get<bool>();
    }
    if (!detail::is_player_keyboard_profile(profile)) {
        return false;
    }
    return !holds_only(profile, InputDevice::Keyboard) && !holds_only(profile, InputDevice::None);
}

void load_profile(const json& element) {
    if (!element.is_object()) {
        return;
    }
    const std::string key = read_string(element, "key");
    const std::string name = read_string(element, "name");
    const InputDevice device = read_device(element);
    const json* custom = member_of(element, "custom");
    // The element is dropped entirely, with no profile added, when key or name is empty or the
    // device is missing. "custom" counts only as the boolean true.
    if (key.empty() || name.empty() || device == InputDevice::None) {
        return;
    }
    const int profile = add_input_profile(key, name, device, custom != nullptr && custom->is_boolean() && *custom);
    if (!load_mappings(element, profile, device, "mappings")) {
        reset_profile_bindings(profile, device);
    }
    // Must run after the bindings are in place, because read_edited's fallback inspects them.
    detail::set_input_profile_edited(profile, read_edited(element, profile));
}

std::optional<uint32_t> read_identity_number(const json& guid, const char* name) {
    const json* value = member_of(guid, name);
    // Only integer-kind numbers are accepted: a float or a string drops the whole controller. The
    // cast keeps the low 32 bits, matching the int64 widening done when saving.
    if (value == nullptr || !value->is_number_integer()) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value->get<int64_t>());
}

void load_controller(const json& element) {
    const json* guid = member_of(element, "guid");
    const json* profile_key = member_of(element, "profile");
    if (guid == nullptr || !guid->is_object() || profile_key == nullptr || !profile_key->is_string()) {
        return;
    }
    // Resolves the profile by key. A key not loaded yet gives a negative index and the controller
    // is skipped, so profiles must be loaded first.
    const int profile = find_input_profile(profile_key->get<std::string>());
    const json* serial = member_of(*guid, "serial");
    const std::optional<uint32_t> vendor = read_identity_number(*guid, "vendor");
    const std::optional<uint32_t> product = read_identity_number(*guid, "product");
    const std::optional<uint32_t> version = read_identity_number(*guid, "version");
    const std::optional<uint32_t> crc16 = read_identity_number(*guid, "crc16");
    // Every identity part and a known profile are required. A controller missing any of them is
    // dropped without affecting the others.
    if (profile < 0 || serial == nullptr || !serial->is_string() || !vendor || !product || !version || !crc16) {
        return;
    }
    assign_controller_profile(make_controller_identity(serial->get<std::string>(), *vendor, *product, *version, *crc16),
                              profile);
}

// Always writes exactly two slots per input, empty ones included. A saved file therefore never
// lacks an input, and on load load_mappings never falls back to defaults for it.
json mappings_of(int profile) {
    json mappings = json::object();
    for (uint32_t i = 0; i < kGameInputCount; i++) {
        const auto input = static_cast<GameInput>(i);
        json slots = json::array();
        for (size_t slot = 0; slot < 2; slot++) {
            const InputField field = get_input_binding(profile, input, slot);
            slots.push_back({{"input_type", field.input_type}, {"input_id", field.input_id}});
        }
        mappings[get_game_input_enum_name(input)] = std::move(slots);
    }
    return mappings;
}

} // namespace

bool load_input_profiles(const std::filesystem::path& path) {
    // The built-in profiles are added and made player 0's keyboard and controller profiles before
    // the file is read, so they exist whatever the file holds.
    const int keyboard = add_input_profile("keyboard_sp", "Keyboard (SP)", InputDevice::Keyboard, false);
    const int controller = add_input_profile("controller_sp", "Controller (SP)", InputDevice::Controller, false);
    detail::set_builtin_profiles(keyboard, controller);
    set_player_profile(0, keyboard, InputDevice::Keyboard);
    set_player_profile(0, controller, InputDevice::Controller);

    json root;
    // When no readable file (or backup) is found, both built-ins get their device defaults and the
    // result is false.
    if (!vantor::read_json_with_backups(path, root)) {
        reset_profile_bindings(keyboard, InputDevice::Keyboard);
        reset_profile_bindings(controller, InputDevice::Controller);
        return false;
    }
    // A document without "version" is read in the earlier form and still returns false after
    // loading, so true means a versioned file was read in full.
    if (member_of(root, "version") == nullptr) {
        // The first form of the file: only the bindings of the two built-in profiles.
        if (!load_mappings(root, keyboard, InputDevice::Keyboard, "keyboard")) {
            reset_profile_bindings(keyboard, InputDevice::Keyboard);
        }
        if (!load_mappings(root, controller, InputDevice::Controller, "controller")) {
            reset_profile_bindings(controller, InputDevice::Controller);
        }
        return false;
    }
    const json* profiles = member_of(root, "profiles");
    if (profiles == nullptr || !profiles->is_array()) {
        return false;
    }
    // Profiles are loaded before controllers because load_controller resolves profile keys through
    // find_input_profile.
    for (const json& element : *profiles) {
        load_profile(element);
    }
    const json* controllers = member_of(root, "controllers");
    // Profiles already loaded are kept when the controllers array is missing; only the result is
    // false.
    if (controllers == nullptr || !controllers->is_array()) {
        return false;
    }
    for (const json& element : *controllers) {
        load_controller(element);
    }
    return true;
}

namespace {

// The whole file: every profile and known controller.
json input_profiles_document() {
    // Profiles are written by index from 0 to count-1. Identity numbers are widened to int64 so
    // that read_identity_number, which accepts integer kinds only, reads them back. "edited" is
    // added only where read_edited could otherwise have to guess.
    json profiles = json::array();
    const size_t count = get_input_profile_count();
    for (size_t i = 0; i < count; i++) {
        const int profile = static_cast<int>(i);
        json entry = {
            {"key", get_input_profile_key(profile)},
            {"name", get_input_profile_name(profile)},
            {"device", get_input_profile_device(profile) == InputDevice::Keyboard ? "Keyboard" : "Controller"},
            {"custom", is_input_profile_custom(profile)},
            {"mappings", mappings_of(profile)}};
        if (detail::is_player_keyboard_profile(profile)) {
            entry["edited"] = is_input_profile_edited(profile);
        }
        profiles.push_back(std::move(entry));
    }
    json controllers = json::array();
    for (const KnownController& known : get_known_controllers()) {
        const ControllerIdentity& id = known.identity;
        controllers.push_back({{"guid",
                                {{"serial", id.serial},
                                 {"vendor", static_cast<int64_t>(id.vendor)},
                                 {"product", static_cast<int64_t>(id.product)},
                                 {"version", static_cast<int64_t>(id.version)},
                                 {"crc16", static_cast<int64_t>(id.crc16)}}},
                               {"profile", get_input_profile_key(known.profile)}});
    }
    // Always carries a version, so reloading a saved file never takes the earlier-form branch.
    return json{{"version", kControlsFileVersion}, {"profiles", profiles}, {"controllers", controllers}};
}

} // namespace

bool save_input_profiles(const std::filesystem::path& path) {
    // Writes unconditionally, even when the file already holds the same document.
    return vantor::save_json_with_backups(path, input_profiles_document());
}

bool save_changed_input_profiles(const std::filesystem::path& path) {
    const json document = input_profiles_document();
    // Skips the write when the file already holds this document, and still returns true, so the
    // caller sees success either way.
    if (vantor::file_holds_json(path, document)) {
        return true;
    }
    return vantor::save_json_with_backups(path, document);
}

} // namespace vantorinput
