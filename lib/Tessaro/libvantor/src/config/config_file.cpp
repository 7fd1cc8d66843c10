// Reading and writing the JSON file of a configuration.
#include <vantor/config/config.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include <vantor/config_path.h>
#include <vantor/json_files.h>
#include <vantor/version.h>

namespace vantor::config {

namespace {

using json = nlohmann::json;

// The file value of one option, or nothing when the value cannot be written (an Enum
// value that no choice has, a value of the wrong alternative, a non-finite number).
std::optional<json> encode_value(const ConfigOption& option, const ConfigValue& value) {
    // An Enum value is written as its choice's key, not as the number.
    switch (option.type) {
    case ConfigOptionType::Enum: {
        const auto* details = std::get_if<ConfigOptionEnum>(&option.variant);
        const auto* number = std::get_if<uint32_t>(&value);
        if (details == nullptr || number == nullptr) {
            return std::nullopt;
        }
        auto it = find_enum_option_by_value(details->options, *number);
        if (it == details->options.end()) {
            return std::nullopt;
        }
        return json(it->key);
    }
    case ConfigOptionType::Number: {
        const auto* details = std::get_if<ConfigOptionNumber>(&option.variant);
        const auto* number = std::get_if<double>(&value);
        if (details == nullptr || number == nullptr || !std::isfinite(*number)) {
            return std::nullopt;
        }
        // With precision 0 the file gets an integer: 42.7 becomes 42, -3.9 becomes -3, and 1e12
        // becomes 2147483647.
        if (details->precision == 0) {
            // Truncated toward zero, held to the signed 32-bit range.
            constexpr double lowest = std::numeric_limits<int32_t>::min();
            constexpr double highest = std::numeric_limits<int32_t>::max();
            const double clamped = std::min(std::max(*number, lowest), highest);
            return json(static_cast<int32_t>(clamped));
        }
        return json(*number);
    }
    case ConfigOptionType::String:
        if (const auto* text = std::get_if<std::string>(&value)) {
            return json(*text);
        }
        return std::nullopt;
    case ConfigOptionType::Bool:
        if (const auto* flag = std::get_if<bool>(&value)) {
            return json(*flag);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Reads one option's file value; false (and the default in `out`) when the member is
// missing or of the wrong kind, or names no Enum choice.
bool decode_value(const json& member, const ConfigOption& option, ConfigValue& out) {
    // The default is stored first, so every false return leaves `out` holding the default.
    out = get_default_value(option);
    switch (option.type) {
    case ConfigOptionType::Enum: {
        const auto* details = std::get_if<ConfigOptionEnum>(&option.variant);
        if (details == nullptr || !member.is_string()) {
            return false;
        }
        // The key lookup ignores ASCII case, so "HIGH" matches the choice "high"; the value stored
        // is that choice's number.
        auto it = find_enum_option(details->options, member.get_ref<const std::string&>());
        if (it == details->options.end()) {
            return false;
        }
        out = it->value;
        return true;
    }
    case ConfigOptionType::Number:
        if (!member.is_number()) {
            return false;
        }
        // Integers and floats are both accepted; the value is not checked against the range or the
        // step.
        out = member.get<double>();
        return true;
    case ConfigOptionType::String:
        if (!member.is_string()) {
            return false;
        }
        out = member.get<std::string>();
        return true;
    case ConfigOptionType::Bool:
        if (!member.is_boolean()) {
            return false;
        }
        out = member.get<bool>();
        return true;
    }
    return false;
}

} // namespace

// Mod configurations are kept in the mod_config subfolder of the configuration path.
std::filesystem::path get_config_folder(bool is_mod_config) {
    std::filesystem::path folder = vantor::get_config_path();
    if (is_mod_config) {
        folder /= "mod_config";
    }
    return folder;
}

// decode_value's result is ignored: an invalid member gives the option's default.
ConfigValue Config::parse_option_json(const json& value, const ConfigOption& option) const {
    ConfigValue result;
    decode_value(value, option, result);
    return result;
}

// Writes the applied values only, never the pending ones. A registered serializer takes priority
// over encode_value, and an option whose value cannot be encoded is left out of the object.
json Config::option_values_to_json() const {
    Lock lock(mutex_);
    json values = json::object();
    for (const ConfigOption& option : schema_.options) {
        const ConfigValue value = value_or_default(option_values_, option);
        auto serializer = option_json_serializers_.find(option.id);
        if (serializer != option_json_serializers_.end() && serializer->second) {
            values[option.id] = serializer->second(value);
        } else if (std::optional<json> encoded = encode_value(option, value)) {
            values[option.id] = std::move(*encoded);
        }
    }
    return values;
}

// A program configuration is a flat object of options; a mod configuration puts that object under
// "storage" next to its id and the versions.
json Config::to_json() const {
    Lock lock(mutex_);
    if (!is_mod_config_) {
        return option_values_to_json();
    }
    json document = json::object();
    document["mod_id"] = id_;
    document["mod_version"] = mod_version_;
    document["vantor_version"] = vantor::get_project_version().to_string();
    document["storage"] = option_values_to_json();
    return document;
}

bool Config::save(json document) {
    CallbackScope scope(*this);
    return save_locked(document);
}

// The caller holds the lock. on_save is queued even when the write fails.
bool Config::save_locked(const json& document) {
    const std::filesystem::path path = get_config_folder(is_mod_config_) / file_name_;
    const bool saved = vantor::save_json_with_backups(path, document);
    if (on_save_) {
        pending_callbacks_.push_back(on_save_);
    }
    return saved;
}

bool Config::apply_and_save() {
    CallbackScope scope(*this);
    return apply_and_save_locked();
}

// When the file already holds the same JSON, it returns true without writing and without queuing
// on_save.
bool Config::save_if_changed() {
    CallbackScope scope(*this);
    const json document = to_json();
    const std::filesystem::path path = get_config_folder(is_mod_config_) / file_name_;
    if (vantor::file_holds_json(path, document)) {
        return true;
    }
    return save_locked(document);
}

// Applies every pending value, firing Permanent callbacks for those that differ, and then writes
// the file.
bool Config::apply_and_save_locked() {
    if (requires_confirmation_) {
        for (size_t index = 0; index < schema_.options.size(); index++) {
            apply_pending_value(index);
        }
        changed_options_.clear();
    }
    return save_locked(to_json());
}

bool Config::load(const ConfigCheck& check) {
    CallbackScope scope(*this);
    const std::filesystem::path path = get_config_folder(is_mod_config_) / file_name_;
    json document;
    bool parsed = false;
    try {
        parsed = vantor::read_json_with_backups(path, document);
    } catch (const json::exception& e) {
        std::fprintf(stderr, "[WARN] Could not read %s: %s\n", path.string().c_str(), e.what());
    }

    if (!parsed) {
        // No usable file: keep the defaults; a program configuration writes them out.
        discard_changes_locked();
        if (!is_mod_config_) {
            apply_and_save_locked();
        }
        reevaluate_all_dependents();
        // Drops the updates queued by the reset, so the queue is empty once loading finishes.
        option_update_queue_.clear();
        loaded_ = true;
        return true;
    }

    // A rejected document returns false with the values and loaded_ left unchanged.
    if (check && !check(document)) {
        return false;
    }

    // These are static so that `values` and `member` can point at them after this function
    // returns. missing_member is JSON null, which decode_value rejects and custom parsers receive
    // as-is.
    static const json empty_object = json::object();
    static const json missing_member = nullptr;
    const json* values = &document;
    // A mod file that is not an object, or that has no "storage" member, gives every option its
    // default.
    if (is_mod_config_) {
        auto storage = document.is_object() ? document.find("storage") : document.end();
        values = (storage != document.end()) ? &*storage : &empty_object;
    }
    if (!values->is_object()) {
        std::fprintf(stderr, "[WARN] %s does not hold an object of options; using the defaults\n",
                     path.string().c_str());
        values = &empty_object;
    }

    for (size_t index = 0; index < schema_.options.size(); index++) {
        const ConfigOption& option = schema_.options[index];
        auto found = values->find(option.id);
        // Read in place: copying a member would recurse once per level of its nesting.
        const json& member = (found != values->end()) ? *found : missing_member;
        ConfigValue value;
        auto parser = option_json_parsers_.find(option.id);
        if (parser != option_json_parsers_.end() && parser->second) {
            try {
                // A parser that throws anything derived from std::exception leaves the option at
                // its default.
                value = parser->second(member);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "[WARN] %s: option \"%s\" could not be read (%s); using its default\n",
                             path.string().c_str(), option.id.c_str(), e.what());
                value = get_default_value(option);
            }
        } else if (!decode_value(member, option, value)) {
            std::fprintf(stderr, "[WARN] %s: option \"%s\" is %s; using its default\n", path.string().c_str(),
                         option.id.c_str(), found == values->end() ? "missing" : "not a valid value");
        }
        option_values_[option.id] = value;
        if (requires_confirmation_) {
            temp_option_values_[option.id] = value;
        }
        // The Load callback fires for every option, even when its value did not change.
        run_callback(index, value, value, OptionChangeContext::Load);
    }
    // After a load, the pending and applied values are equal, so nothing is left to apply.
    changed_options_.clear();

    reevaluate_all_dependents();
    option_update_queue_.clear();
    loaded_ = true;
    // on_load is queued after all the per-option callbacks, so it runs last.
    if (on_load_) {
        pending_callbacks_.push_back(on_load_);
    }
    return true;
}

} // namespace vantor::config
