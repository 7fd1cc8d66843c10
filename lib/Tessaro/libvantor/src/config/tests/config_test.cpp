/*
 * Tests the in-memory behaviour of a configuration: how set, discard and apply move values between
 * applied and pending in each confirmation mode and which callbacks they run, lookups and their
 * errors, duplicate ids, enum key matching, disable and hide dependencies with the display update
 * queue, and copying. Each test gets its own temporary configuration folder, since apply_and_save
 * writes a file. make_config logs every callback run of "mode" with its new value, previous value
 * and context.
 */
#include <vantor/config/config.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <test_support/temp_folder.h>

#include <vantor/config_path.h>

namespace {

namespace fs = std::filesystem;
using namespace vantor::config;

// One logged callback run, compared whole, so a test checks the new value, previous value and
// context together.
struct CallbackRun {
    ConfigValue new_value;
    ConfigValue previous_value;
    OptionChangeContext context;
    friend bool operator==(const CallbackRun&, const CallbackRun&) = default;
};

std::vector<ConfigOptionEnumOption> on_off() {
    return {{0, "Off", "Off"}, {1, "On", "On"}};
}

// A configuration folder of its own for each test.
class ConfigTest : public test_support::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        vantor::set_config_path(dir_);
    }

    // Options "mode" (Enum Off/On, default Off) and "scale" (Number, default 1); every
    // callback run of "mode" is logged.
    Config make_config(bool requires_confirmation) {
        Config config("Graphics", "graphics", requires_confirmation);
        config.add_enum_option("mode", "Mode", "", on_off(), 0);
        config.add_number_option("scale", "Scale", "", 0, 10, 1, 0, false, 1.0);
        config.add_option_change_callback("mode",
                                          [this](const ConfigValue& n, const ConfigValue& p, OptionChangeContext c) {
                                              runs_.push_back({n, p, c});
                                          });
        return config;
    }

    std::vector<CallbackRun> runs_;
};

// The steps a ChangeCase runs in order on "mode": set it to On or Off, discard pending changes, or
// apply and save.
enum class Step { SetOn, SetOff, Discard, ApplyAndSave };

struct ChangeCase {
    const char* name;
    bool requires_confirmation;
    std::vector<Step> steps;
    // Expected applied and pending values of "mode" after all steps, then the indexes of options
    // with unapplied changes and the exact callback log.
    uint32_t applied;
    uint32_t pending;
    std::vector<size_t> changed;
    std::vector<CallbackRun> runs;
};

TEST_F(ConfigTest, SetDiscardAndApplyFollowTheConfirmationMode) {
    using C = OptionChangeContext;
    const ConfigValue off = 0u, on = 1u;
    // Without confirmation, a set changes the applied value at once with a Permanent run and
    // leaves the pending value at its default, so discard has nothing to undo. With confirmation,
    // a set only changes the pending value (Temporary); setting it back or discarding reverts it
    // with a Temporary run back to Off; apply and save then runs Permanent with previous value
    // Off. Setting an equal value runs nothing in either mode.
    const ChangeCase cases[] = {
        {"at once: set", false, {Step::SetOn}, 1, 0, {}, {{on, off, C::Permanent}}},
        {"at once: equal value runs nothing", false, {Step::SetOff}, 0, 0, {}, {}},
        {"at once: discard does nothing", false, {Step::SetOn, Step::Discard}, 1, 0, {}, {{on, off, C::Permanent}}},
        {"at once: apply and save only writes",
         false,
         {Step::SetOn, Step::ApplyAndSave},
         1,
         0,
         {},
         {{on, off, C::Permanent}}},
        {"confirm: set", true, {Step::SetOn}, 0, 1, {0}, {{on, off, C::Temporary}}},
        {"confirm: set back",
         true,
         {Step::SetOn, Step::SetOff},
         0,
         0,
         {},
         {{on, off, C::Temporary}, {off, on, C::Temporary}}},
        {"confirm: equal value runs nothing", true, {Step::SetOff}, 0, 0, {}, {}},
        {"confirm: discard",
         true,
         {Step::SetOn, Step::Discard},
         0,
         0,
         {},
         {{on, off, C::Temporary}, {off, on, C::Temporary}}},
        {"confirm: apply and save",
         true,
         {Step::SetOn, Step::ApplyAndSave},
         1,
         1,
         {},
         {{on, off, C::Temporary}, {on, off, C::Permanent}}},
        {"confirm: discard after apply",
         true,
         {Step::SetOn, Step::ApplyAndSave, Step::Discard},
         1,
         1,
         {},
         {{on, off, C::Temporary}, {on, off, C::Permanent}}},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        runs_.clear();
        // A fresh configuration per row, built after runs_ is cleared, since its callback appends
        // to the fixture's log.
        Config config = make_config(c.requires_confirmation);
        for (Step step : c.steps) {
            switch (step) {
            case Step::SetOn: config.set_option_value("mode", on); break;
            case Step::SetOff: config.set_option_value("mode", off); break;
            case Step::Discard: config.discard_changes(); break;
            case Step::ApplyAndSave: EXPECT_TRUE(config.apply_and_save()); break;
            }
        }
        EXPECT_EQ(config.get_option_value("mode"), ConfigValue(c.applied));
        EXPECT_EQ(config.get_temp_option_value("mode"), ConfigValue(c.pending));
        EXPECT_EQ(config.get_changed_options(), c.changed);
        // has_unapplied_changes must agree with get_changed_options in every row.
        EXPECT_EQ(config.has_unapplied_changes(), !c.changed.empty());
        EXPECT_EQ(runs_, c.runs);
    }
}

TEST_F(ConfigTest, DiscardQueuesValueForEveryOptionAndCallsOnlyChangedOnes) {
    Config config = make_config(true);
    std::vector<CallbackRun> scale_runs;
    config.add_option_change_callback("scale", [&](const ConfigValue& n, const ConfigValue& p, OptionChangeContext c) {
        scale_runs.push_back({n, p, c});
    });
    config.set_option_value("mode", 1u);
    // Clearing the queue and the log here leaves only what discard itself produces.
    config.clear_option_update_queue();
    runs_.clear();

    config.discard_changes();
    // Discard reverts "mode" from 1 to 0 with a Temporary run; "scale" had no pending change, so
    // its callback does not run, though both options get a Value update, in index order.
    EXPECT_EQ(runs_, (std::vector<CallbackRun>{{0u, 1u, OptionChangeContext::Temporary}}));
    EXPECT_TRUE(scale_runs.empty());
    EXPECT_EQ(
        config.get_option_update_queue(),
        (std::vector<ConfigOptionUpdate>{{0, {ConfigOptionUpdateType::Value}}, {1, {ConfigOptionUpdateType::Value}}}));
}

TEST_F(ConfigTest, ApplyOptionAppliesOnePendingValue) {
    Config config = make_config(true);
    config.set_option_value("mode", 1u);
    config.set_option_value("scale", 5.0);
    // Applying "mode" copies its pending value to the applied one and removes index 0 from the
    // changed set; a second call finds nothing pending and returns false, as does an id naming no
    // option, which does not throw.
    EXPECT_TRUE(config.apply_option("mode"));
    EXPECT_FALSE(config.apply_option("mode"));
    EXPECT_FALSE(config.apply_option("nothing"));
    EXPECT_EQ(config.get_option_value("mode"), ConfigValue(1u));
    // The pending "scale" stays unapplied, so only index 1 remains changed.
    EXPECT_EQ(config.get_option_value("scale"), ConfigValue(1.0));
    EXPECT_EQ(config.get_changed_options(), std::vector<size_t>{1});

    // Without confirmation there is nothing pending: the applied value must survive.
    Config at_once = make_config(false);
    at_once.set_option_value("mode", 1u);
    // Without confirmation apply_option returns false and leaves the applied value set directly by
    // set_option_value untouched.
    EXPECT_FALSE(at_once.apply_option("mode"));
    EXPECT_EQ(at_once.get_option_value("mode"), ConfigValue(1u));
}

TEST_F(ConfigTest, LookupsAndTheirErrors) {
    Config config = make_config(false);
    EXPECT_EQ(config.file_name(), "graphics.json");
    EXPECT_EQ(config.get_option(1).id, "scale");
    EXPECT_EQ(config.get_option_by_id("mode").type, ConfigOptionType::Enum);
    try {
        config.get_option(2);
        ADD_FAILURE() << "no error";
    } catch (const std::out_of_range& e) {
        // The message carries the index that was asked for; the id lookup below carries the id the
        // same way.
        EXPECT_STREQ(e.what(), "Option index out of range: 2");
    }
    try {
        config.get_option_by_id("nope");
        ADD_FAILURE() << "no error";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Option ID not found: nope");
    }
    EXPECT_THROW(config.set_option_disabled("nope", true), std::out_of_range);
    // Value getters do not throw for an unknown id: they return the empty alternative (index 0),
    // and setting such an id changes nothing.
    EXPECT_EQ(config.get_option_value("nope").index(), 0u);
    EXPECT_EQ(config.get_temp_option_value("nope").index(), 0u);
    config.set_option_value("nope", 1u); // ignored

    // A default-constructed Config is a mod configuration without confirmation; its file name
    // follows the id given later.
    Config mod;
    EXPECT_EQ(mod.name(), "Mod Config");
    EXPECT_TRUE(mod.is_mod_config());
    EXPECT_FALSE(mod.requires_confirmation());
    mod.set_id("my_mod");
    EXPECT_EQ(mod.file_name(), "my_mod.json");
}

TEST_F(ConfigTest, ALaterOptionTakesOverItsId) {
    Config config("General", "general", false);
    // A second option with the same id is added, not rejected: both count, but the lookup by id
    // and the stored default go to the later one.
    config.add_bool_option("flag", "First", "", false);
    config.add_bool_option("flag", "Second", "", true);
    EXPECT_EQ(config.option_count(), 2u);
    EXPECT_EQ(config.get_option_by_id("flag").name, "Second");
    EXPECT_EQ(config.get_option_value("flag"), ConfigValue(true));
}

TEST(EnumChoices, KeysMatchIgnoringAsciiCaseOnly) {
    const std::vector<ConfigOptionEnumOption> choices = {
        {0, "Off", "Off"}, {1, "On", "On"}, {2, "\xC3\xA9t\xC3\xA9", "Summer"}};
    EXPECT_EQ(find_enum_option(choices, "ON"), choices.begin() + 1);
    EXPECT_EQ(find_enum_option(choices, "oFf"), choices.begin());
    // The bytes outside ASCII are identical here and only an ASCII letter differs in case, so it
    // matches; the next key differs in non-ASCII bytes and does not.
    EXPECT_EQ(find_enum_option(choices, "\xC3\xA9T\xC3\xA9"), choices.begin() + 2);
    EXPECT_EQ(find_enum_option(choices, "\xC3\x89T\xC3\x89"), choices.end()) << "non-ASCII bytes must be identical";
    // The whole key must match: "O" is a prefix of both "Off" and "On" but matches neither.
    EXPECT_EQ(find_enum_option(choices, "O"), choices.end());
    EXPECT_EQ(find_enum_option_by_value(choices, 1), choices.begin() + 1);
    EXPECT_EQ(find_enum_option_by_value(choices, 9), choices.end());

    // A choice counts as unique only if neither its key (ignoring case) nor its value is taken:
    // "on" clashes by key, value 0 clashes by value.
    EXPECT_FALSE(is_enum_choice_unique(choices, "on", 7));
    EXPECT_FALSE(is_enum_choice_unique(choices, "new", 0));
    EXPECT_TRUE(is_enum_choice_unique(choices, "new", 7));
    EXPECT_TRUE(is_enum_choice_unique({}, "on", 0));
}

TEST_F(ConfigTest, DisableDependencyFollowsItsSource) {
    Config config("Graphics", "graphics", false);
    config.add_enum_option("api", "API", "", {{0, "A", "A"}, {1, "B", "B"}, {2, "C", "C"}}, 0);
    config.add_bool_option("dependent", "Dependent", "", false);
    config.add_option_disable_dependency("dependent", "api", 2u);
    EXPECT_FALSE(config.is_option_disabled(1)) << "adding a dependency does not evaluate it";

    // The dependency is evaluated when its source changes: "api" at 2 matches and disables index
    // 1, at 1 it no longer matches.
    config.set_option_value("api", 2u);
    EXPECT_TRUE(config.is_option_disabled(1));
    config.set_option_value("api", 1u);
    EXPECT_FALSE(config.is_option_disabled(1));
    // Each state change queues Disabled; updates for one option gather in one entry, in the order
    // raised.
    EXPECT_EQ(
        config.get_option_update_queue(),
        (std::vector<ConfigOptionUpdate>{{1, {ConfigOptionUpdateType::Disabled, ConfigOptionUpdateType::Disabled}}}));

    // Explicit state and texts share the same sets and queue.
    config.clear_option_update_queue();
    config.set_option_disabled("dependent", true);
    config.set_option_disabled("dependent", true); // no change, nothing queued
    config.set_option_disabled_text("dependent", "Not with A");
    config.set_enum_choice_disabled("api", 2, true);
    // set_enum_choice_disabled queues on every call, while set_option_disabled queues only on a
    // change, so the second call above added nothing.
    config.set_enum_choice_disabled("api", 5, false); // queued although nothing changed
    config.set_option_description("api", "Which API");
    EXPECT_TRUE(config.is_option_disabled(1));
    EXPECT_EQ(config.get_option_disabled_text(1), "Not with A");
    EXPECT_EQ(config.get_option_disabled_text(0), "");
    EXPECT_TRUE(config.is_enum_choice_disabled(0, 2));
    EXPECT_FALSE(config.is_enum_choice_disabled(0, 1));
    EXPECT_EQ(config.get_option(0).description, "Which API");
    // Entries stay in the order each option was first queued: index 1 before index 0.
    EXPECT_EQ(config.get_option_update_queue(),
              (std::vector<ConfigOptionUpdate>{
                  {1, {ConfigOptionUpdateType::Disabled, ConfigOptionUpdateType::DisabledText}},
                  {0,
                   {ConfigOptionUpdateType::EnumChoiceDisabled, ConfigOptionUpdateType::EnumChoiceDisabled,
                    ConfigOptionUpdateType::Description}}}));
}

TEST_F(ConfigTest, HiddenDependencyLeavesAlwaysHiddenOptionsAlone) {
    Config config("General", "general", true);
    config.add_bool_option("source", "Source", "", false);
    config.add_bool_option("shown", "Shown", "", false);
    config.add_bool_option("developer", "Developer", "", false, /*hidden=*/true);
    config.add_option_hidden_dependency("shown", "source", {ConfigValue(true)});
    config.add_option_hidden_dependency("developer", "source", {ConfigValue(false)});

    // With confirmation the pending value of "source" decides: true hides "shown", false shows it
    // again, while "developer" stays hidden by its own flag whatever its dependency says.
    config.set_option_value("source", true); // pending values decide with confirmation
    EXPECT_TRUE(config.is_option_hidden(1));
    EXPECT_TRUE(config.is_option_hidden(2));
    config.set_option_value("source", false);
    EXPECT_FALSE(config.is_option_hidden(1));
    EXPECT_TRUE(config.is_option_hidden(2));
    // Neither change of "source" queues anything for index 2.
    for (const ConfigOptionUpdate& update : config.get_option_update_queue()) {
        EXPECT_NE(update.option_index, 2u) << "an always hidden option never changes state";
    }
}

TEST_F(ConfigTest, NumberMatchesCompareAsDoubles) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct MatchCase {
        ConfigValue source_value;
        std::vector<ConfigValue> matches;
        bool disabled;
    };
    // Values are compared as doubles: 1u matches 1.0, and a list matches when any element does.
    // NaN equals nothing, itself included, so neither NaN row disables; a bool never matches a
    // number.
    const MatchCase cases[] = {
        {1.0, {ConfigValue(1u)}, true},
        {1.0, {ConfigValue(1.0)}, true},
        {1.5, {ConfigValue(1u), ConfigValue(1.5)}, true},
        {2.0, {ConfigValue(1.0)}, false},
        {nan, {ConfigValue(nan)}, false},
        {1.0, {ConfigValue(nan)}, false},
        {1.0, {ConfigValue(true)}, false},
    };
    for (const MatchCase& c : cases) {
        Config config("General", "general", false);
        // Precision 1 lets the option hold 1.5; without confirmation each set takes effect at once
        // and reevaluates the dependency.
        config.add_number_option("n", "N", "", 0, 10, 1, 1, false, 0.0);
        config.add_bool_option("d", "D", "", false);
        config.add_option_disable_dependency("d", "n", c.matches);
        config.set_option_value("n", c.source_value);
        EXPECT_EQ(config.is_option_disabled(1), c.disabled) << std::get<double>(c.source_value);
    }
}

TEST_F(ConfigTest, CopiesAreIndependent) {
    Config config = make_config(false);
    // The copy has its own values but the same callbacks; the copied lambda still writes to this
    // fixture's runs_, so its one run shows there while the original keeps 0.
    Config copy = config;
    copy.set_option_value("mode", 1u);
    EXPECT_EQ(config.get_option_value("mode"), ConfigValue(0u));
    EXPECT_EQ(copy.get_option_value("mode"), ConfigValue(1u));
    EXPECT_EQ(runs_.size(), 1u) << "the callback was copied along";
}

} // namespace
