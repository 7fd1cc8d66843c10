#pragma once
// One named set of typed options (enum, number, string, bool) with applied and pending
// values, change callbacks, disable/hide dependencies and a queue of display updates,
// stored as one JSON file in the configuration folder.
//
// Every operation takes the configuration's own (recursive) lock: values are read from
// the audio, VI, game and main threads while the UI changes them. Change callbacks,
// `on_load` and `on_save` run on the caller's thread with the lock held, so they may
// read and change the same configuration.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vantor::config {

// Alternatives by index: 0 none, 1 Enum value, 2 Number value, 3 String value, 4 Bool value.
using ConfigValue = std::variant<std::monostate, uint32_t, double, std::string, bool>;

enum class ConfigOptionType : uint32_t {
    Enum = 1,
    Number = 2,
    String = 3,
    Bool = 4,
};

struct ConfigOptionEnumOption {
    uint32_t value = 0;
    std::string key;  // written to the file; matched ignoring ASCII case on reading
    std::string name; // shown to the player
};

struct ConfigOptionEnum {
    std::vector<ConfigOptionEnumOption> options;
    uint32_t default_value = 0;
};

struct ConfigOptionNumber {
    double min = 0.0;
    double max = 0.0;
    double step = 0.0;
    int32_t precision = 0; // digits after the decimal point; 0 stores an integer
    bool percent = false;
    double default_value = 0.0;
};

struct ConfigOptionString {
    std::string default_value;
};

struct ConfigOptionBool {
    bool default_value = false;
};

using ConfigOptionVariant = std::variant<ConfigOptionEnum, ConfigOptionNumber, ConfigOptionString, ConfigOptionBool>;

struct ConfigOption {
    std::string id;
    std::string name;
    std::string description;
    bool hidden = false; // always hidden from the page, whatever its dependencies say
    ConfigOptionType type = ConfigOptionType::Bool;
    ConfigOptionVariant variant = ConfigOptionBool{};
};

// The option's default as a value of the option's alternative.
ConfigValue get_default_value(const ConfigOption& option);

struct ConfigSchema {
    std::vector<ConfigOption> options;
    std::unordered_map<std::string, size_t> options_by_id;
    std::unordered_map<size_t, std::unordered_set<size_t>> disable_dependents;
    std::unordered_map<size_t, std::vector<ConfigValue>> disable_matches;
    std::unordered_map<size_t, std::unordered_set<size_t>> hidden_dependents;
    std::unordered_map<size_t, std::vector<ConfigValue>> hidden_matches;
};

enum class OptionChangeContext : uint32_t {
    Load = 0,      // read from the file; runs even when the value did not change
    Temporary = 1, // a pending value changed
    Permanent = 2, // an applied value changed
};

enum class ConfigOptionUpdateType : uint32_t {
    Disabled = 0,
    Hidden = 1,
    DisabledText = 2,
    EnumChoiceDisabled = 3,
    Value = 4,
    Description = 5,
};

struct ConfigOptionUpdate {
    uint64_t option_index = 0;
    std::vector<ConfigOptionUpdateType> updates; // in the order raised

    friend bool operator==(const ConfigOptionUpdate&, const ConfigOptionUpdate&) = default;
};

using OptionChangeCallback =
    std::function<void(const ConfigValue& new_value, const ConfigValue& previous_value, OptionChangeContext context)>;
using OptionJsonParser = std::function<ConfigValue(const nlohmann::json& value)>;
using OptionJsonSerializer = std::function<nlohmann::json(const ConfigValue& value)>;
using ConfigCheck = std::function<bool(nlohmann::json& document)>;

class Config {
public:
    // A program configuration stored as "<id>.json" in the configuration folder.
    Config(std::string name, std::string id, bool requires_confirmation);
    // A mod configuration ("Mod Config", applies at once); its id is set later.
    Config();

    Config(const Config& other);
    Config(Config&& other);
    Config& operator=(const Config& other);
    Config& operator=(Config&& other);
    ~Config() = default;

    std::string name() const;
    std::string id() const;
    std::string file_name() const;
    std::string mod_version() const;
    bool requires_confirmation() const;
    bool is_mod_config() const;
    bool is_loaded() const;

    void set_id(const std::string& id);
    void set_mod_version(const std::string& text);

    // Adding options (set up before the configuration is loaded).
    void add_option(const ConfigOption& option);
    void add_enum_option(const std::string& id, const std::string& name, const std::string& description,
                         const std::vector<ConfigOptionEnumOption>& choices, uint32_t default_value,
                         bool hidden = false);
    void add_number_option(const std::string& id, const std::string& name, const std::string& description, double min,
                           double max, double step, int32_t precision, bool percent, double default_value,
                           bool hidden = false);
    void add_percent_option(const std::string& id, const std::string& name, const std::string& description,
                            double default_value, bool hidden = false);
    void add_bool_option(const std::string& id, const std::string& name, const std::string& description,
                         bool default_value, bool hidden = false);

    // Reading. Options are returned as copies, since descriptions may change meanwhile.
    ConfigSchema get_config_schema() const;
    size_t option_count() const;
    ConfigOption get_option(size_t index) const;                // std::out_of_range past the end
    ConfigOption get_option_by_id(const std::string& id) const; // std::out_of_range when unknown
    bool has_option(const std::string& id) const;
    ConfigValue get_option_value(const std::string& id) const;
    ConfigValue get_temp_option_value(const std::string& id) const;
    bool has_unapplied_changes() const;
    std::vector<size_t> get_changed_options() const; // ascending option indexes
    bool is_option_disabled(size_t index) const;
    bool is_option_hidden(size_t index) const;
    bool is_enum_choice_disabled(size_t index, uint32_t value) const;
    std::string get_option_disabled_text(size_t index) const;

    // Changing values.
    void set_option_value(const std::string& id, const ConfigValue& value);
    bool apply_option(const std::string& id);
    void discard_changes();

    // Callbacks, states, texts and dependencies. An id that names no option throws
    // std::out_of_range ("Option ID not found: <id>").
    void add_option_change_callback(const std::string& id, OptionChangeCallback callback);
    void set_option_disabled(const std::string& id, bool disabled);
    void set_option_disabled_text(const std::string& id, const std::string& text);
    void set_option_description(const std::string& id, const std::string& text);
    void set_enum_choice_disabled(const std::string& id, uint32_t choice_value, bool disabled);
    void add_option_disable_dependency(const std::string& dependent_id, const std::string& source_id,
                                       const std::vector<ConfigValue>& values);
    void add_option_disable_dependency(const std::string& dependent_id, const std::string& source_id, uint32_t value);
    void add_option_disable_dependency(const std::string& dependent_id, const std::string& source_id, uint32_t value1,
                                       uint32_t value2);
    void add_option_hidden_dependency(const std::string& dependent_id, const std::string& source_id,
                                      const std::vector<ConfigValue>& values);
    void add_option_hidden_dependency(const std::string& dependent_id, const std::string& source_id, uint32_t value);
    void add_option_hidden_dependency(const std::string& dependent_id, const std::string& source_id, uint32_t value1,
                                      uint32_t value2);
    // The names the mod system uses for the same two operations.
    void add_disable_dependency(const std::string& dependent_id, const std::string& source_id,
                                const std::vector<ConfigValue>& values) {
        add_option_disable_dependency(dependent_id, source_id, values);
    }
    void add_hidden_dependency(const std::string& dependent_id, const std::string& source_id,
                               const std::vector<ConfigValue>& values) {
        add_option_hidden_dependency(dependent_id, source_id, values);
    }
    void set_option_json_parser(const std::string& id, OptionJsonParser parser);
    void set_option_json_serializer(const std::string& id, OptionJsonSerializer serializer);
    void set_on_load(std::function<void()> callback);
    void set_on_save(std::function<void()> callback);

    // Display updates queued for the configuration page.
    std::vector<ConfigOptionUpdate> get_option_update_queue() const;
    void clear_option_update_queue();
    // The queued updates, taken out in one step: none queued meanwhile is lost.
    std::vector<ConfigOptionUpdate> take_option_update_queue();
    // Queues `Value` for the option, so that a shown page shows its current value again:
    // for values changed by code other than the page.
    void queue_value_update(const std::string& id);

    // The file (config_file.cpp).
    nlohmann::json to_json() const;
    nlohmann::json option_values_to_json() const;
    bool save(nlohmann::json document);
    bool apply_and_save();
    // Writes the applied values, as apply_and_save writes them, unless the file already holds
    // exactly that text: a file with nothing to change is left as it is, its backup too.
    bool save_if_changed();
    bool load(const ConfigCheck& check = {});
    ConfigValue parse_option_json(const nlohmann::json& value, const ConfigOption& option) const;

private:
    using Lock = std::lock_guard<std::recursive_mutex>;
    // The lock of an operation that may run callbacks (option changes, load, save): the
    // callbacks it queues run after the outermost such lock is released, so that a callback
    // may read or change other configurations without holding this one's lock.
    class CallbackScope {
    public:
        explicit CallbackScope(Config& config);
        CallbackScope(const CallbackScope&) = delete;
        CallbackScope& operator=(const CallbackScope&) = delete;
        ~CallbackScope() noexcept(false);

    private:
        Config& config_;
        std::unique_lock<std::recursive_mutex> lock_;
        int exceptions_ = 0;
    };

    size_t index_of(const std::string& id) const; // throws when unknown
    ConfigValue value_or_default(const std::unordered_map<std::string, ConfigValue>& values,
                                 const ConfigOption& option) const;
    void run_callback(size_t index, const ConfigValue& new_value, const ConfigValue& previous_value,
                      OptionChangeContext context);
    void apply_pending_value(size_t index);
    void reevaluate_dependents(size_t source_index);
    void reevaluate_all_dependents();
    void queue_option_update(size_t index, ConfigOptionUpdateType type);
    void add_dependency(std::unordered_map<size_t, std::unordered_set<size_t>>& dependents,
                        std::unordered_map<size_t, std::vector<ConfigValue>>& matches, const std::string& dependent_id,
                        const std::string& source_id, const std::vector<ConfigValue>& values);
    bool save_locked(const nlohmann::json& document);
    bool apply_and_save_locked();
    void discard_changes_locked();

    mutable std::recursive_mutex mutex_;
    int callback_scope_depth_ = 0;
    std::vector<std::function<void()>> pending_callbacks_;
    std::string name_;
    std::string id_;
    bool requires_confirmation_ = false;
    std::unordered_set<size_t> changed_options_;
    bool loaded_ = false;
    bool is_mod_config_ = false;
    std::string file_name_;
    std::string mod_version_;
    ConfigSchema schema_;
    std::unordered_map<std::string, ConfigValue> option_values_;
    std::unordered_map<std::string, ConfigValue> temp_option_values_;
    std::unordered_map<size_t, OptionChangeCallback> option_change_callbacks_;
    std::function<void()> on_load_;
    std::function<void()> on_save_;
    std::vector<ConfigOptionUpdate> option_update_queue_;
    std::unordered_set<size_t> disabled_options_;
    std::unordered_set<size_t> hidden_options_;
    std::unordered_map<size_t, std::string> disabled_option_texts_;
    std::unordered_map<size_t, std::unordered_set<uint32_t>> disabled_enum_choices_;
    std::unordered_map<std::string, OptionJsonParser> option_json_parsers_;
    std::unordered_map<std::string, OptionJsonSerializer> option_json_serializers_;
};

// The first choice whose key equals `key` ignoring ASCII letter case, or choices.end().
std::vector<ConfigOptionEnumOption>::const_iterator find_enum_option(const std::vector<ConfigOptionEnumOption>& choices,
                                                                     std::string_view key);
// The first choice with `value`, or choices.end().
std::vector<ConfigOptionEnumOption>::const_iterator
find_enum_option_by_value(const std::vector<ConfigOptionEnumOption>& choices, uint32_t value);
// True when the list is empty, or when no choice has the key (ignoring ASCII case) and
// no choice has the value.
bool is_enum_choice_unique(const std::vector<ConfigOptionEnumOption>& choices, std::string_view key, uint32_t value);

// The configuration folder for program configurations, its "mod_config" subfolder for
// mod configurations.
std::filesystem::path get_config_folder(bool is_mod_config);

} // namespace vantor::config
