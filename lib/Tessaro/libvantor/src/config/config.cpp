/*
 * Keeps a schema of options with their current values and, when confirmation is required, a second
 * map of edited values that stay pending until applied. Options are looked up by id through
 * schema_.options_by_id, which maps the id to the option's index in schema_.options; the maps of
 * disabled, hidden and changed state and the update queue are keyed by that index. Every public
 * method takes mutex_. Operations that can fire change callbacks open a CallbackScope, which holds
 * the lock, queues the callbacks and runs them only after the outermost scope releases the lock.
 * After a value changes, the dependency maps are re-checked, and UI-visible changes collect per
 * option in option_update_queue_ until a caller takes them.
 */
#include <vantor/config/config.h>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace vantor::config {

namespace {

// Only 'a' to 'z' change, so any other byte, including non-ASCII UTF-8 bytes, passes through
// unchanged and the result does not depend on the locale; for example 'q' becomes 'Q' and '_'
// stays '_'.
char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Checks the lengths first, then compares byte by byte after upper-casing both sides, so "Low"
// matches "LOW" but "Lowe" does not.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); i++) {
        if (ascii_upper(a[i]) != ascii_upper(b[i])) {
            return false;
        }
    }
    return true;
}

// Only the uint32_t and double alternatives count as numbers; for any other alternative it returns
// false and leaves `out` as it was.
bool as_number(const ConfigValue& value, double& out) {
    if (const uint32_t* u = std::get_if<uint32_t>(&value)) {
        out = *u;
        return true;
    }
    if (const double* d = std::get_if<double>(&value)) {
        out = *d;
        return true;
    }
    return false;
}

// A dependency match: numbers compare as doubles when either side is a double (1 matches
// 1.0, a NaN matches nothing); everything else by alternative and content.
bool dependency_matches(const ConfigValue& current, const ConfigValue& match) {
    // When either side is alternative 2, a string or bool on the other side fails as_number, so
    // the match is false.
    if (current.index() == 2 || match.index() == 2) {
        double a = 0.0;
        double b = 0.0;
        return as_number(current, a) && as_number(match, b) && a == b;
    }
    // Variant equality: different alternatives never compare equal, so uint32_t 1 does not match
    // bool true.
    return current == match;
}

} // namespace

// Each details type in the variant supplies a default_value, which is wrapped into a ConfigValue;
// for example, a ConfigOptionNumber with default 50.0 yields the double alternative.
ConfigValue get_default_value(const ConfigOption& option) {
    return std::visit([](const auto& details) -> ConfigValue { return ConfigValue{details.default_value}; },
                      option.variant);
}

// Linear search that returns the first choice whose key matches case-insensitively, or
// choices.end() when none does.
std::vector<ConfigOptionEnumOption>::const_iterator find_enum_option(const std::vector<ConfigOptionEnumOption>& choices,
                                                                     std::string_view key) {
    return std::find_if(choices.begin(), choices.end(), [key](const ConfigOptionEnumOption& choice) {
        return equals_ignoring_ascii_case(choice.key, key);
    });
}

// Returns the first choice with exactly this value, or choices.end() when there is none.
std::vector<ConfigOptionEnumOption>::const_iterator
find_enum_option_by_value(const std::vector<ConfigOptionEnumOption>& choices, uint32_t value) {
    return std::find_if(choices.begin(), choices.end(),
                        [value](const ConfigOptionEnumOption& choice) { return choice.value == value; });
}

// True only when neither the key (compared case-insensitively) nor the value is already taken. The
// early return for an empty list gives the same answer the two searches would.
bool is_enum_choice_unique(const std::vector<ConfigOptionEnumOption>& choices, std::string_view key, uint32_t value) {
    if (choices.empty()) {
        return true;
    }
    return find_enum_option(choices, key) == choices.end() &&
           find_enum_option_by_value(choices, value) == choices.end();
}

// file_name_ is derived from the id; for example, id "audio" gives "audio.json".
Config::Config(std::string name, std::string id, bool requires_confirmation)
    : name_(std::move(name)), id_(std::move(id)), requires_confirmation_(requires_confirmation) {
    file_name_ = id_ + ".json";
}

// A mod configuration starts with an empty id and file name until set_id is called, and without
// confirmation, so it keeps no pending values.
Config::Config() : name_("Mod Config"), requires_confirmation_(false), is_mod_config_(true) {}

// Both constructors go through assignment. callback_scope_depth_ and pending_callbacks_ are not
// copied or moved there, so the new object starts with whatever those members are initialised to.
Config::Config(const Config& other) {
    *this = other;
}

Config::Config(Config&& other) {
    *this = std::move(other);
}

Config& Config::operator=(const Config& other) {
    if (this == &other) {
        return *this;
    }
    // scoped_lock takes both mutexes with deadlock avoidance, so two threads assigning a to b and
    // b to a at the same time cannot block each other. Self-assignment has already returned before
    // any lock is taken.
    std::scoped_lock lock(mutex_, other.mutex_);
    name_ = other.name_;
    id_ = other.id_;
    requires_confirmation_ = other.requires_confirmation_;
    changed_options_ = other.changed_options_;
    loaded_ = other.loaded_;
    is_mod_config_ = other.is_mod_config_;
    file_name_ = other.file_name_;
    mod_version_ = other.mod_version_;
    schema_ = other.schema_;
    option_values_ = other.option_values_;
    temp_option_values_ = other.temp_option_values_;
    option_change_callbacks_ = other.option_change_callbacks_;
    on_load_ = other.on_load_;
    on_save_ = other.on_save_;
    option_update_queue_ = other.option_update_queue_;
    disabled_options_ = other.disabled_options_;
    hidden_options_ = other.hidden_options_;
    disabled_option_texts_ = other.disabled_option_texts_;
    disabled_enum_choices_ = other.disabled_enum_choices_;
    option_json_parsers_ = other.option_json_parsers_;
    option_json_serializers_ = other.option_json_serializers_;
    return *this;
}

// The containers and strings are moved out of `other`, while the plain flags are copied.
Config& Config::operator=(Config&& other) {
    if (this == &other) {
        return *this;
    }
    std::scoped_lock lock(mutex_, other.mutex_);
    name_ = std::move(other.name_);
    id_ = std::move(other.id_);
    requires_confirmation_ = other.requires_confirmation_;
    changed_options_ = std::move(other.changed_options_);
    loaded_ = other.loaded_;
    is_mod_config_ = other.is_mod_config_;
    file_name_ = std::move(other.file_name_);
    mod_version_ = std::move(other.mod_version_);
    schema_ = std::move(other.schema_);
    option_values_ = std::move(other.option_values_);
    temp_option_values_ = std::move(other.temp_option_values_);
    option_change_callbacks_ = std::move(other.option_change_callbacks_);
    on_load_ = std::move(other.on_load_);
    on_save_ = std::move(other.on_save_);
    option_update_queue_ = std::move(other.option_update_queue_);
    disabled_options_ = std::move(other.disabled_options_);
    hidden_options_ = std::move(other.hidden_options_);
    disabled_option_texts_ = std::move(other.disabled_option_texts_);
    disabled_enum_choices_ = std::move(other.disabled_enum_choices_);
    option_json_parsers_ = std::move(other.option_json_parsers_);
    option_json_serializers_ = std::move(other.option_json_serializers_);
    return *this;
}

// Each getter returns a copy taken under the lock, so the returned string stays valid even if
// another thread renames the configuration.
std::string Config::name() const {
    Lock lock(mutex_);
    return name_;
}

std::string Config::id() const {
    Lock lock(mutex_);
    return id_;
}

std::string Config::file_name() const {
    Lock lock(mutex_);
    return file_name_;
}

std::string Config::mod_version() const {
    Lock lock(mutex_);
    return mod_version_;
}

bool Config::requires_confirmation() const {
    Lock lock(mutex_);
    return requires_confirmation_;
}

bool Config::is_mod_config() const {
    Lock lock(mutex_);
    return is_mod_config_;
}

bool Config::is_loaded() const {
    Lock lock(mutex_);
    return loaded_;
}

// The id and the file name change together; "mod" gives "mod.json".
void Config::set_id(const std::string& id) {
    Lock lock(mutex_);
    id_ = id;
    file_name_ = id + ".json";
}

void Config::set_mod_version(const std::string& text) {
    Lock lock(mutex_);
    mod_version_ = text;
}

// The option's index is its position in schema_.options. If the id is added twice, options_by_id
// points at the newer entry, the older entry stays in the list and the stored value is reset to
// the new default. Pending values are seeded only when confirmation is required. Dependencies are
// not evaluated here.
void Config::add_option(const ConfigOption& option) {
    Lock lock(mutex_);
    const size_t index = schema_.options.size();
    schema_.options.push_back(option);
    schema_.options_by_id[option.id] = index;
    const ConfigValue value = get_default_value(option);
    option_values_[option.id] = value;
    if (requires_confirmation_) {
        temp_option_values_[option.id] = value;
    }
}

// The choices are not checked for duplicate keys or values here.
void Config::add_enum_option(const std::string& id, const std::string& name, const std::string& description,
                             const std::vector<ConfigOptionEnumOption>& choices, uint32_t default_value, bool hidden) {
    add_option(
        ConfigOption{id, name, description, hidden, ConfigOptionType::Enum, ConfigOptionEnum{choices, default_value}});
}

void Config::add_number_option(const std::string& id, const std::string& name, const std::string& description,
                               double min, double max, double step, int32_t precision, bool percent,
                               double default_value, bool hidden) {
    add_option(ConfigOption{id, name, description, hidden, ConfigOptionType::Number,
                            ConfigOptionNumber{min, max, step, precision, percent, default_value}});
}

// Range 0 to 100, step 1, precision 0 and the percent flag set; precision 0 makes the file hold
// whole numbers.
void Config::add_percent_option(const std::string& id, const std::string& name, const std::string& description,
                                double default_value, bool hidden) {
    add_number_option(id, name, description, 0.0, 100.0, 1.0, 0, true, default_value, hidden);
}

void Config::add_bool_option(const std::string& id, const std::string& name, const std::string& description,
                             bool default_value, bool hidden) {
    add_option(ConfigOption{id, name, description, hidden, ConfigOptionType::Bool, ConfigOptionBool{default_value}});
}

ConfigSchema Config::get_config_schema() const {
    Lock lock(mutex_);
    return schema_;
}

size_t Config::option_count() const {
    Lock lock(mutex_);
    return schema_.options.size();
}

// An out-of-range index throws std::out_of_range. get_option_by_id throws in the same way, through
// index_of, for an unknown id.
ConfigOption Config::get_option(size_t index) const {
    Lock lock(mutex_);
    if (index >= schema_.options.size()) {
        throw std::out_of_range("Option index out of range: " + std::to_string(index));
    }
    return schema_.options[index];
}

ConfigOption Config::get_option_by_id(const std::string& id) const {
    Lock lock(mutex_);
    return schema_.options[index_of(id)];
}

bool Config::has_option(const std::string& id) const {
    Lock lock(mutex_);
    return schema_.options_by_id.contains(id);
}

// Callers must already hold mutex_. An unknown id throws std::out_of_range with the id in the
// message.
size_t Config::index_of(const std::string& id) const {
    auto it = schema_.options_by_id.find(id);
    if (it == schema_.options_by_id.end()) {
        throw std::out_of_range("Option ID not found: " + id);
    }
    return it->second;
}

// Falls back to the option's default when the map has no entry for its id.
ConfigValue Config::value_or_default(const std::unordered_map<std::string, ConfigValue>& values,
                                     const ConfigOption& option) const {
    auto it = values.find(option.id);
    return it != values.end() ? it->second : get_default_value(option);
}

// An unknown id returns a default-constructed ConfigValue instead of throwing.
ConfigValue Config::get_option_value(const std::string& id) const {
    Lock lock(mutex_);
    auto it = schema_.options_by_id.find(id);
    if (it == schema_.options_by_id.end()) {
        return {};
    }
    return value_or_default(option_values_, schema_.options[it->second]);
}

// Without confirmation, temp_option_values_ is never filled, so this returns the applied value
// when one is stored and otherwise the default.
ConfigValue Config::get_temp_option_value(const std::string& id) const {
    Lock lock(mutex_);
    auto it = schema_.options_by_id.find(id);
    if (it == schema_.options_by_id.end()) {
        return {};
    }
    return value_or_default(temp_option_values_, schema_.options[it->second]);
}

bool Config::has_unapplied_changes() const {
    Lock lock(mutex_);
    return !changed_options_.empty();
}

// Sorted so that the indices come out in schema order, whatever order the set iterates in.
std::vector<size_t> Config::get_changed_options() const {
    Lock lock(mutex_);
    std::vector<size_t> result(changed_options_.begin(), changed_options_.end());
    std::sort(result.begin(), result.end());
    return result;
}

bool Config::is_option_disabled(size_t index) const {
    Lock lock(mutex_);
    return disabled_options_.contains(index);
}

// The schema's hidden flag takes priority; for an out-of-range index, only hidden_options_ is
// consulted.
bool Config::is_option_hidden(size_t index) const {
    Lock lock(mutex_);
    if (index < schema_.options.size() && schema_.options[index].hidden) {
        return true;
    }
    return hidden_options_.contains(index);
}

bool Config::is_enum_choice_disabled(size_t index, uint32_t value) const {
    Lock lock(mutex_);
    auto it = disabled_enum_choices_.find(index);
    return it != disabled_enum_choices_.end() && it->second.contains(value);
}

// Returns an empty string when no text has been set for the index.
std::string Config::get_option_disabled_text(size_t index) const {
    Lock lock(mutex_);
    auto it = disabled_option_texts_.find(index);
    return it != disabled_option_texts_.end() ? it->second : std::string();
}

// The scope holds the lock for the whole operation and records the current count of uncaught
// exceptions. The depth counts nested scopes; only the thread that holds the lock can be inside
// one.
Config::CallbackScope::CallbackScope(Config& config)
    : config_(config), lock_(config.mutex_), exceptions_(std::uncaught_exceptions()) {
    config_.callback_scope_depth_++;
}

// noexcept(false) lets an exception thrown by a callback reach the caller of the operation.
Config::CallbackScope::~CallbackScope() noexcept(false) {
    if (--config_.callback_scope_depth_ > 0) {
        return; // an outer operation of this thread runs them
    }
    // clear() makes the member an empty vector again after the move, so later operations can queue
    // callbacks.
    std::vector<std::function<void()>> calls = std::move(config_.pending_callbacks_);
    config_.pending_callbacks_.clear();
    // The lock is released before user code runs, so callbacks can call back into this Config
    // without blocking.
    lock_.unlock();
    // Callbacks queued before the exception are dropped, not kept for a later scope.
    if (std::uncaught_exceptions() > exceptions_) {
        return; // the operation failed: do not report its partial changes
    }
    // Callbacks run in the order they were queued.
    for (std::function<void()>& call : calls) {
        call();
    }
}

// Does nothing when no callback or an empty function is registered. Load always queues the
// callback; other contexts queue it only when the value really changes, so setting 3 over 3 queues
// nothing.
void Config::run_callback(size_t index, const ConfigValue& new_value, const ConfigValue& previous_value,
                          OptionChangeContext context) {
    auto it = option_change_callbacks_.find(index);
    if (it == option_change_callbacks_.end() || !it->second) {
        return;
    }
    if (context == OptionChangeContext::Load || new_value != previous_value) {
        // Queued with copies of everything it needs; it runs once the lock is released.
        pending_callbacks_.push_back([callback = it->second, new_value, previous_value, context] {
            callback(new_value, previous_value, context);
        });
    }
}

// Writes to the pending map when confirmation is required and to the applied map otherwise. An
// unknown id, or an id without a stored value, is ignored without an error. The value's
// alternative is not checked against the option's type.
void Config::set_option_value(const std::string& id, const ConfigValue& value) {
    CallbackScope scope(*this);
    auto& target = requires_confirmation_ ? temp_option_values_ : option_values_;
    auto stored = target.find(id);
    auto index_it = schema_.options_by_id.find(id);
    if (stored == target.end() || index_it == schema_.options_by_id.end()) {
        return;
    }
    const size_t index = index_it->second;
    const ConfigValue previous = stored->second;
    stored->second = value;
    // An index is in changed_options_ while its pending value differs from the applied one. With 5
    // applied, setting 7 inserts the index and setting 5 again erases it.
    if (requires_confirmation_) {
        if (value != value_or_default(option_values_, schema_.options[index])) {
            changed_options_.insert(index);
        } else {
            changed_options_.erase(index);
        }
        run_callback(index, value, previous, OptionChangeContext::Temporary);
    } else {
        run_callback(index, value, previous, OptionChangeContext::Permanent);
    }
    // Runs after the store so that the dependents see the new value. No Value update is queued
    // here.
    reevaluate_dependents(index);
}

// The previous value is copied before it is overwritten. The Permanent callback fires only when
// the pending value differs from the applied one.
void Config::apply_pending_value(size_t index) {
    const ConfigOption& option = schema_.options[index];
    const ConfigValue previous = value_or_default(option_values_, option);
    const ConfigValue next = value_or_default(temp_option_values_, option);
    option_values_[option.id] = next;
    run_callback(index, next, previous, OptionChangeContext::Permanent);
}

// Returns true only when the option had a pending change; the copy from pending to applied happens
// either way.
bool Config::apply_option(const std::string& id) {
    CallbackScope scope(*this);
    auto it = schema_.options_by_id.find(id);
    // Without confirmation there are no pending values: applying would reset the option
    // to its default.
    if (it == schema_.options_by_id.end() || !requires_confirmation_) {
        return false;
    }
    apply_pending_value(it->second);
    return changed_options_.erase(it->second) > 0;
}

void Config::discard_changes() {
    CallbackScope scope(*this);
    discard_changes_locked();
}

// Resets every pending value to its applied value and fires Temporary callbacks for the ones that
// differed. It then queues a Value update for every option and re-checks the dependents against
// the restored values.
void Config::discard_changes_locked() {
    if (!requires_confirmation_) {
        return;
    }
    changed_options_.clear();
    for (size_t index = 0; index < schema_.options.size(); index++) {
        const ConfigOption& option = schema_.options[index];
        const ConfigValue previous = value_or_default(temp_option_values_, option);
        const ConfigValue next = value_or_default(option_values_, option);
        temp_option_values_[option.id] = next;
        run_callback(index, next, previous, OptionChangeContext::Temporary);
    }
    for (size_t index = 0; index < schema_.options.size(); index++) {
        queue_option_update(index, ConfigOptionUpdateType::Value);
    }
    reevaluate_all_dependents();
}

// With confirmation, the pending values drive the dependents, so disabling follows unapplied
// edits. The match list belongs to the dependent, not to the source, so a dependent with two
// sources tests each source's value against the same list. State is toggled and an update queued
// only when the result changes.
void Config::reevaluate_dependents(size_t source_index) {
    const ConfigOption& source = schema_.options[source_index];
    const ConfigValue current = value_or_default(requires_confirmation_ ? temp_option_values_ : option_values_, source);
    auto matches_any = [&current](const std::vector<ConfigValue>& values) {
        return std::any_of(values.begin(), values.end(),
                           [&current](const ConfigValue& match) { return dependency_matches(current, match); });
    };

    if (auto it = schema_.disable_dependents.find(source_index); it != schema_.disable_dependents.end()) {
        for (size_t dependent : it->second) {
            auto match_it = schema_.disable_matches.find(dependent);
            const bool matches = match_it != schema_.disable_matches.end() && matches_any(match_it->second);
            if (disabled_options_.contains(dependent) != matches) {
                if (matches) {
                    disabled_options_.insert(dependent);
                } else {
                    disabled_options_.erase(dependent);
                }
                queue_option_update(dependent, ConfigOptionUpdateType::Disabled);
            }
        }
    }
    // Options hidden in the schema are skipped, because is_option_hidden already reports them as
    // hidden whatever the dependency says.
    if (auto it = schema_.hidden_dependents.find(source_index); it != schema_.hidden_dependents.end()) {
        for (size_t dependent : it->second) {
            if (schema_.options[dependent].hidden) {
                continue;
            }
            auto match_it = schema_.hidden_matches.find(dependent);
            const bool matches = match_it != schema_.hidden_matches.end() && matches_any(match_it->second);
            if (hidden_options_.contains(dependent) != matches) {
                if (matches) {
                    hidden_options_.insert(dependent);
                } else {
                    hidden_options_.erase(dependent);
                }
                queue_option_update(dependent, ConfigOptionUpdateType::Hidden);
            }
        }
    }
}

void Config::reevaluate_all_dependents() {
    for (size_t index = 0; index < schema_.options.size(); index++) {
        reevaluate_dependents(index);
    }
}

// Keeps one entry per option index and appends update types in order, keeping duplicates; two
// Disabled toggles give {Disabled, Disabled}. The lookup is a linear search over the queue.
void Config::queue_option_update(size_t index, ConfigOptionUpdateType type) {
    auto it = std::find_if(option_update_queue_.begin(), option_update_queue_.end(),
                           [index](const ConfigOptionUpdate& entry) { return entry.option_index == index; });
    if (it == option_update_queue_.end()) {
        option_update_queue_.push_back(ConfigOptionUpdate{index, {}});
        it = option_update_queue_.end() - 1;
    }
    it->updates.push_back(type);
}

// Replaces any earlier callback, so each option has at most one. An unknown id throws.
void Config::add_option_change_callback(const std::string& id, OptionChangeCallback callback) {
    Lock lock(mutex_);
    option_change_callbacks_[index_of(id)] = std::move(callback);
}

// Returns without queuing an update when the option is already in the requested state. A later
// dependency re-check can override this state.
void Config::set_option_disabled(const std::string& id, bool disabled) {
    Lock lock(mutex_);
    const size_t index = index_of(id);
    if (disabled_options_.contains(index) == disabled) {
        return;
    }
    if (disabled) {
        disabled_options_.insert(index);
    } else {
        disabled_options_.erase(index);
    }
    queue_option_update(index, ConfigOptionUpdateType::Disabled);
}

// Always queues an update, even when the text is unchanged.
void Config::set_option_disabled_text(const std::string& id, const std::string& text) {
    Lock lock(mutex_);
    const size_t index = index_of(id);
    disabled_option_texts_[index] = text;
    queue_option_update(index, ConfigOptionUpdateType::DisabledText);
}

void Config::set_option_description(const std::string& id, const std::string& text) {
    Lock lock(mutex_);
    const size_t index = index_of(id);
    schema_.options[index].description = text;
    queue_option_update(index, ConfigOptionUpdateType::Description);
}

// operator[] creates an empty set for the index even when a choice is being enabled.
void Config::set_enum_choice_disabled(const std::string& id, uint32_t choice_value, bool disabled) {
    Lock lock(mutex_);
    const size_t index = index_of(id);
    auto& choices = disabled_enum_choices_[index];
    if (disabled) {
        choices.insert(choice_value);
    } else {
        choices.erase(choice_value);
    }
    queue_option_update(index, ConfigOptionUpdateType::EnumChoiceDisabled);
}

// Both ids are resolved before anything changes, so an unknown id throws and leaves the maps
// untouched. A later call for the same dependent replaces its match list. The dependency takes
// effect at the next re-check (a set, a discard or a load).
void Config::add_dependency(std::unordered_map<size_t, std::unordered_set<size_t>>& dependents,
                            std::unordered_map<size_t, std::vector<ConfigValue>>& matches,
                            const std::string& dependent_id, const std::string& source_id,
                            const std::vector<ConfigValue>& values) {
    const size_t dependent = index_of(dependent_id);
    const size_t source = index_of(source_id);
    dependents[source].insert(dependent);
    matches[dependent] = values;
}

void Config::add_option_disable_dependency(const std::string& dependent_id, const std::string& source_id,
                                           const std::vector<ConfigValue>& values) {
    Lock lock(mutex_);
    add_dependency(schema_.disable_dependents, schema_.disable_matches, dependent_id, source_id, values);
}

// Wraps the single value in a one-element list.
void Config::add_option_disable_dependency(const std::string& dependent_id, const std::string& source_id,
                                           uint32_t value) {
    add_option_disable_dependency(dependent_id, source_id, std::vector<ConfigValue>{value});
}

void Config::add_option_disable_dependency(const std::string& dependent_id, const std::string& source_id,
                                           uint32_t value1, uint32_t value2) {
    add_option_disable_dependency(dependent_id, source_id, std::vector<ConfigValue>{value1, value2});
}

void Config::add_option_hidden_dependency(const std::string& dependent_id, const std::string& source_id,
                                          const std::vector<ConfigValue>& values) {
    Lock lock(mutex_);
    add_dependency(schema_.hidden_dependents, schema_.hidden_matches, dependent_id, source_id, values);
}

void Config::add_option_hidden_dependency(const std::string& dependent_id, const std::string& source_id,
                                          uint32_t value) {
    add_option_hidden_dependency(dependent_id, source_id, std::vector<ConfigValue>{value});
}

void Config::add_option_hidden_dependency(const std::string& dependent_id, const std::string& source_id,
                                          uint32_t value1, uint32_t value2) {
    add_option_hidden_dependency(dependent_id, source_id, std::vector<ConfigValue>{value1, value2});
}

// index_of is called only to throw for an unknown id; the parser itself is stored by id.
void Config::set_option_json_parser(const std::string& id, OptionJsonParser parser) {
    Lock lock(mutex_);
    index_of(id);
    option_json_parsers_[id] = std::move(parser);
}

void Config::set_option_json_serializer(const std::string& id, OptionJsonSerializer serializer) {
    Lock lock(mutex_);
    index_of(id);
    option_json_serializers_[id] = std::move(serializer);
}

void Config::set_on_load(std::function<void()> callback) {
    Lock lock(mutex_);
    on_load_ = std::move(callback);
}

void Config::set_on_save(std::function<void()> callback) {
    Lock lock(mutex_);
    on_save_ = std::move(callback);
}

// Returns a copy and leaves the queue in place. take_option_update_queue empties it under the same
// lock, so a consumer receives each update once.
std::vector<ConfigOptionUpdate> Config::get_option_update_queue() const {
    Lock lock(mutex_);
    return option_update_queue_;
}

std::vector<ConfigOptionUpdate> Config::take_option_update_queue() {
    Lock lock(mutex_);
    std::vector<ConfigOptionUpdate> taken = std::move(option_update_queue_);
    option_update_queue_.clear();
    return taken;
}

// Queues a Value update by hand, through the same merging as other updates.
void Config::queue_value_update(const std::string& id) {
    Lock lock(mutex_);
    queue_option_update(index_of(id), ConfigOptionUpdateType::Value);
}

void Config::clear_option_update_queue() {
    Lock lock(mutex_);
    option_update_queue_.clear();
}

} // namespace vantor::config
