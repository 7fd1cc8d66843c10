// Contexts, elements, style setters, input values, navigation and callbacks, called as a
// mod calls them.
#include <functional>

#include "mod_ui_fixture.h"
#include "vantorui/input_widgets.h"
#include "vantorui/testing/queued_callbacks.h"
#include "vantorui/ui_callbacks.h"

namespace vantorui::mod_ui_testing {
namespace {

using Fixture = ModUiFixture;
using callbacks_testing::try_take_queued_callback;
using P = Rml::PropertyId;
// The all-ones word. As a parent it means "attach to nothing"; as an element id it names no
// element, so element exports reject it.
constexpr uint32_t kNone = 0xFFFFFFFFu;
// The reserved id for the open context's root element. vantorui_context_root returns it
// sign-extended into the 64-bit v0.
constexpr uint32_t kRoot = 0xFFFFFFFEu;

// Checks every non-style export by the name a mod looks it up with. A missing registration shows
// up as a null lookup, and the failing name is streamed into the message.
TEST_F(Fixture, EveryExportIsRegisteredByItsName) {
    const char* names[] = {"vantorui_create_context",
                           "vantorui_open_context",
                           "vantorui_close_context",
                           "vantorui_context_root",
                           "vantorui_show_context",
                           "vantorui_hide_context",
                           "vantorui_set_context_captures_input",
                           "vantorui_set_context_captures_mouse",
                           "vantorui_create_style",
                           "vantorui_create_element",
                           "vantorui_create_button",
                           "vantorui_create_label",
                           "vantorui_create_textinput",
                           "vantorui_create_passwordinput",
                           "vantorui_create_labelradio",
                           "vantorui_create_slider",
                           "vantorui_destroy_element",
                           "vantorui_set_text",
                           "vantorui_get_input_value_u32",
                           "vantorui_get_input_value_float",
                           "vantorui_get_input_text",
                           "vantorui_set_input_value_u32",
                           "vantorui_set_input_value_float",
                           "vantorui_set_input_text",
                           "vantorui_register_callback",
                           "vantorui_set_nav_auto",
                           "vantorui_set_nav_none",
                           "vantorui_set_nav",
                           "vantorui_create_texture_rgba32",
                           "vantorui_create_texture_image_bytes",
                           "vantorui_destroy_texture",
                           "vantorui_create_imageview",
                           "vantorui_set_imageview_texture"};
    for (const char* name : names) {
        EXPECT_NE(vantor::find_base_export(name), nullptr) << name;
    }
    // The seventy style setters are checked one by one in the setter table below.
}

// The root id is a constant. It comes back the same with no context open and with one open, so it
// does not depend on the current context.
TEST_F(Fixture, ContextLifecycleAndTheReservedRootId) {
    EXPECT_EQ(call("vantorui_context_root").v0, 0xFFFFFFFFFFFFFFFEull);
    ContextId context = open_mod_context();
    EXPECT_EQ(call("vantorui_context_root").v0, 0xFFFFFFFFFFFFFFFEull);
    EXPECT_EQ(get_current_context(), context);

    // Creating a context while one is open is the framework's error 0.
    auto fatal = expect_mod_fatal([&] { call("vantorui_create_context"); });
    EXPECT_EQ(fatal.message, context_error_message(ContextErrorType::OpenWithoutClose));
    EXPECT_EQ(fatal.status, 1);

    call("vantorui_close_context", {context.slot_id});
    // Once the mod has closed through the export, nothing is left current. Closing directly
    // therefore finds nothing and returns the null id.
    EXPECT_EQ(try_close_current_context(), ContextId::null());
    // Reopening works; closing twice is error 2.
    call("vantorui_open_context", {context.slot_id});
    call("vantorui_close_context", {context.slot_id});
    fatal = expect_mod_fatal([&] { call("vantorui_close_context", {context.slot_id}); });
    EXPECT_EQ(fatal.message, context_error_message(ContextErrorType::CloseWithoutOpen));
}

// Any non-zero word turns a capture flag on (5 and 0x100 both do). Slot 0x7777 was never created,
// yet setting its flags raises no fatal error.
TEST_F(Fixture, CaptureFlagsTakeAnyNonZeroWordAndIgnoreUnknownContexts) {
    ContextId context{call("vantorui_create_context").v0_32()};
    call("vantorui_set_context_captures_input", {context.slot_id, 5});
    call("vantorui_set_context_captures_mouse", {context.slot_id, 0x100});
    EXPECT_TRUE(context.captures_input());
    EXPECT_TRUE(context.captures_mouse());
    call("vantorui_set_context_captures_input", {context.slot_id, 0});
    EXPECT_FALSE(context.captures_input());
    call("vantorui_set_context_captures_input", {0x7777, 1});
    call("vantorui_set_context_captures_mouse", {0x7777, 1});
}

// A parent of kNone leaves the element unattached. A parent of an element id nests under it.
// destroy_element checks the parent it is given: kRoot fails for both the loose element and the
// nested child.
TEST_F(Fixture, CreateExportsAttachToTheRootOrToNothingAndDestroyNeedsTheRealParent) {
    ContextId context = open_mod_context();
    uint32_t attached = call("vantorui_create_element", {context.slot_id, kRoot}).v0_32();
    uint32_t loose = call("vantorui_create_element", {context.slot_id, kNone}).v0_32();
    uint32_t child = call("vantorui_create_element", {context.slot_id, attached}).v0_32();
    EXPECT_EQ(resource(attached)->get_parent(), context.get_root_element());
    EXPECT_EQ(resource(loose)->get_parent(), nullptr);
    EXPECT_EQ(resource(child)->get_parent(), resource(attached));

    auto fatal = expect_mod_fatal([&] { call("vantorui_destroy_element", {kRoot, loose}); });
    EXPECT_EQ(fatal.message, "Fatal error in mod - attempted to remove child from wrong parent");
    EXPECT_EQ(fatal.function, "vantorui_destroy_element");
    fatal = expect_mod_fatal([&] { call("vantorui_destroy_element", {kRoot, child}); });
    EXPECT_EQ(fatal.message, "Fatal error in mod - attempted to remove child from wrong parent");

    // Destroying the parent takes its child with it.
    call("vantorui_destroy_element", {kRoot, attached});
    // Both the destroyed parent and its child are gone from the resource table. Either id now
    // fails in the lookup and reports GetResourceFailed.
    for (uint32_t gone : {attached, child}) {
        fatal = expect_mod_fatal([&] { call("vantorui_set_text", {gone, put_string("x")}); });
        EXPECT_EQ(fatal.message, context_error_message(ContextErrorType::GetResourceFailed));
    }
    // -1 as the parent fails in the lookup.
    fatal = expect_mod_fatal([&] { call("vantorui_destroy_element", {kNone, loose}); });
    EXPECT_EQ(fatal.message, context_error_message(ContextErrorType::GetResourceFailed));
}

// An element made under a label is not among the label's children (it is not laid out
// under the text), yet it goes with the label; the UI then shuts down (TearDown) cleanly.
TEST_F(Fixture, ChildrenOfALabelGoWithIt) {
    // frame(context) runs a UI frame for this context. It runs once before the destroy and once
    // after, so that layout runs with the label's input attached and again once the label and its
    // input are gone.
    ContextId context = open_mod_context();
    uint32_t label = call("vantorui_create_label", {context.slot_id, kRoot, put_string("Name"), 0}).v0_32();
    uint32_t input = call("vantorui_create_textinput", {context.slot_id, label}).v0_32();
    uint32_t kept = call("vantorui_create_label", {context.slot_id, kRoot, put_string("Kept"), 0}).v0_32();
    uint32_t kept_input = call("vantorui_create_textinput", {context.slot_id, kept}).v0_32();
    EXPECT_TRUE(resource(label)->get_children().empty());
    EXPECT_EQ(resource(input)->get_parent(), resource(label));
    frame(context);

    call("vantorui_destroy_element", {kRoot, label});
    auto fatal = expect_mod_fatal([&] { call("vantorui_set_text", {input, put_string("x")}); });
    EXPECT_EQ(fatal.message, context_error_message(ContextErrorType::GetResourceFailed));
    EXPECT_EQ(resource(kept_input)->get_parent(), resource(kept));
    frame(context);
}

// The errors are checked in order. First a create into a context that is not open. Then, with
// another one open, a create into the closed one. Then slot 0x7777 gives the wrong-context error
// for a style but a document error for an element parented to the root.
TEST_F(Fixture, CreatingNeedsTheGivenContextOpen) {
    ContextId closed{call("vantorui_create_context").v0_32()};
    auto fatal = expect_mod_fatal([&] { call("vantorui_create_element", {closed.slot_id, kNone}); });
    EXPECT_EQ(fatal.message, context_error_message(ContextErrorType::AddResourceWithoutOpen));
    open_mod_context();
    fatal = expect_mod_fatal([&] { call("vantorui_create_element", {closed.slot_id, kRoot}); });
    EXPECT_EQ(fatal.message, context_error_message(ContextErrorType::AddResourceToWrongContext));
    fatal = expect_mod_fatal([&] { call("vantorui_create_style", {0x7777}); });
    EXPECT_EQ(fatal.message, context_error_message(ContextErrorType::AddResourceToWrongContext));
    fatal = expect_mod_fatal([&] { call("vantorui_create_element", {0x7777, kRoot}); });
    EXPECT_EQ(fatal.message, context_error_message(ContextErrorType::GetDocumentInvalidContext));
}

// Label and button styles are passed as plain words cast from their enums. The button's text lands
// in its inner label element.
TEST_F(Fixture, LabelsAndButtonsTakeTheModsTextAndStyle) {
    ContextId context = open_mod_context();
    uint32_t label_id =
        call("vantorui_create_label", {context.slot_id, kRoot, put_string("Score"), uint32_t(LabelStyle::Large)})
            .v0_32();
    uint32_t button_id =
        call("vantorui_create_button", {context.slot_id, kRoot, put_string("Go"), uint32_t(ButtonStyle::Danger)})
            .v0_32();
    auto* label = resource<Label>(label_id);
    auto* button = resource<Button>(button_id);
    EXPECT_EQ(label->get_type_name(), "Label");
    EXPECT_EQ(button->get_type_name(), "Button");
    EXPECT_EQ(button->get_style(), ButtonStyle::Danger);
    frame(context);
    EXPECT_EQ(label->get_base()->GetInnerRML(), "Score");
    EXPECT_EQ(button->get_label()->get_base()->GetInnerRML(), "Go");

    // The mod's buffer may change right after the call: the text was copied.
    uint32_t text = put_string("a & <b>");
    // set_text copies the string when it is called. Overwriting the first byte of the mod's buffer
    // afterwards leaves the shown text as the original, with its markup characters escaped.
    call("vantorui_set_text", {label_id, text});
    vantor::mem_bu(rdram, text) = 'Z';
    frame(context);
    EXPECT_EQ(label->get_base()->GetInnerRML(), escape_element_text("a & <b>"));

    // A plain element has no text slot, so set_text on it is accepted without error and leaves the
    // inner markup empty.
    uint32_t plain = call("vantorui_create_element", {context.slot_id, kRoot}).v0_32();
    call("vantorui_set_text", {plain, put_string("ignored")});
    frame(context);
    EXPECT_EQ(resource(plain)->get_base()->GetInnerRML(), "");
}

// The option list is an array of string addresses in game memory. It is written at `scratch`, and
// scratch is then moved past it by 16 bytes, enough for the three words.
TEST_F(Fixture, LabelRadioReadsItsOptionListAndTakesIndexValues) {
    ContextId context = open_mod_context();
    uint32_t list_words[3] = {put_string("Easy"), put_string("Normal"), put_string("Hard")};
    uint32_t list = scratch;
    for (uint32_t i = 0; i < 3; i++) {
        vantor::mem_wu(rdram, list + 4 * i) = list_words[i];
    }
    scratch += 16;
    uint32_t radio_id = call("vantorui_create_labelradio", {context.slot_id, kRoot, list, 3}).v0_32();
    auto* radio = resource<Radio>(radio_id);
    ASSERT_EQ(radio->get_options().size(), 3u);
    EXPECT_EQ(call("vantorui_get_input_value_u32", {radio_id}).v0, 0u);
    frame(context);
    EXPECT_EQ(radio->get_options()[2]->get_base()->GetInnerRML(), "Hard");

    auto checked = [&] {
        std::vector<bool> states;
        for (RadioOption* option : radio->get_options()) {
            states.push_back(option->is_style_enabled("checked"));
        }
        return states;
    };
    EXPECT_EQ(checked(), (std::vector<bool>{true, false, false}));
    call("vantorui_set_input_value_u32", {radio_id, 2});
    EXPECT_EQ(checked(), (std::vector<bool>{false, false, true}));
    // Index 7 is past the three options. No option is checked, yet the radio keeps 7 as its value
    // and reads it back as 7 and as 7.0.
    call("vantorui_set_input_value_u32", {radio_id, 7});
    EXPECT_EQ(checked(), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(call("vantorui_get_input_value_u32", {radio_id}).v0, 7u);
    EXPECT_EQ(call("vantorui_get_input_value_float", {radio_id}).f0, 7.0f);
    // A float value becomes an index by truncation: 1.9 selects option 1.
    call("vantorui_set_input_value_float", {radio_id, float_bits(1.9f)});
    EXPECT_EQ(checked(), (std::vector<bool>{false, true, false}));

    // A count of 0 reads none of the list and makes a radio with no options.
    uint32_t empty = call("vantorui_create_labelradio", {context.slot_id, kRoot, list, 0}).v0_32();
    EXPECT_TRUE(resource<Radio>(empty)->get_options().empty());
}

// The slider takes seven arguments. The first four go in a0 to a3 and the rest, through `value`,
// go on the stack, so this test also checks that stack arguments are read. Values snap to the
// nearest multiple of the step.
TEST_F(Fixture, SliderTakesItsRangeFromTheStackAndSnapsValues) {
    ContextId context = open_mod_context();
    auto make_slider = [&](uint32_t type, float min, float max, float step, float value) {
        return call("vantorui_create_slider", {context.slot_id, kRoot, type, float_bits(min), float_bits(max),
                                               float_bits(step), float_bits(value)})
            .v0_32();
    };
    // A value of 5 with a step of 2 is 2.5 steps. That rounds away from zero to 3 steps, so the
    // value becomes 6.
    uint32_t small = make_slider(2, 0, 10, 2, 5);
    auto* slider = resource<Slider>(small);
    EXPECT_EQ(slider->get_value(), 6.0);
    EXPECT_EQ(slider->get_min_value(), 0.0);
    EXPECT_EQ(slider->get_max_value(), 10.0);
    EXPECT_EQ(slider->get_step_value(), 2.0);

    uint32_t id = make_slider(0, 0, 100, 5, 50);
    // 12.4 with a step of 5 is 2.48 steps, which rounds to 2. The value becomes 10, and the u32
    // getter also returns 10.
    call("vantorui_set_input_value_float", {id, float_bits(12.4f)});
    EXPECT_EQ(resource<Slider>(id)->get_value(), 10.0);
    EXPECT_EQ(call("vantorui_get_input_value_u32", {id}).v0, 10u);
    // A float result fills only the low word of f0.
    ctx.f[0].u64 = 0xDEADBEEF00000000ull;
    MipsFunction* get_float = vantor::find_base_export("vantorui_get_input_value_float");
    ctx.r[mips_reg::a0] = id;
    get_float(rdram, &ctx);
    EXPECT_EQ(ctx.f[0].fl, 10.0f);
    EXPECT_EQ(ctx.f[0].u64 >> 32, 0xDEADBEEFu);

    // Halves snap away from zero; a negative value reads back as its truncated
    // two's-complement word, sign-extended.
    call("vantorui_set_input_value_float", {id, float_bits(-12.5f)});
    EXPECT_EQ(resource<Slider>(id)->get_value(), -15.0);
    EXPECT_EQ(call("vantorui_get_input_value_u32", {id}).v0, 0xFFFFFFFFFFFFFFF1ull);
    // 42 is 8.4 steps, which rounds to 8, so the slider holds 40.
    call("vantorui_set_input_value_u32", {id, 42});
    EXPECT_EQ(resource<Slider>(id)->get_value(), 40.0);
}

// Text and password inputs differ only in the type attribute, which is set to "password" on the
// second. Both keep their text in the value attribute, so plain set_text on an input also changes
// what get_input_text reads.
TEST_F(Fixture, TextInputsKeepTheirTextInTheValueAttribute) {
    ContextId context = open_mod_context();
    uint32_t input = call("vantorui_create_textinput", {context.slot_id, kRoot}).v0_32();
    uint32_t password = call("vantorui_create_passwordinput", {context.slot_id, kRoot}).v0_32();
    EXPECT_EQ(resource(input)->get_type_name(), "TextInput");
    EXPECT_FALSE(resource(input)->get_base()->HasAttribute("type") &&
                 resource(input)->get_base()->GetAttribute<Rml::String>("type", "") == "password");
    EXPECT_EQ(resource(password)->get_base()->GetAttribute<Rml::String>("type", ""), "password");

    // With no value attribute yet, both numeric getters return zero, and numeric setters are
    // ignored by these inputs.
    EXPECT_EQ(call("vantorui_get_input_value_u32", {input}).v0, 0u);
    EXPECT_EQ(call("vantorui_get_input_value_float", {input}).f0, 0.0f);
    // Numbers are ignored by elements without a value.
    call("vantorui_set_input_value_u32", {input, 3});

    // No value attribute yet: a block holding one zero byte.
    uint32_t block = call("vantorui_get_input_text", {input}).v0_32();
    ASSERT_NE(block, 0u);
    EXPECT_EQ(read_string(block), "");

    call("vantorui_set_input_text", {password, put_string("hunter2")});
    uint32_t copy = call("vantorui_get_input_text", {password}).v0_32();
    EXPECT_EQ(read_string(copy), "hunter2");
    // A second read gives a different block than the first, so each call returns its own copy.
    EXPECT_NE(copy, block);
    call("vantorui_set_text", {input, put_string("typed")});
    EXPECT_EQ(read_string(call("vantorui_get_input_text", {input}).v0_32()), "typed");
}

TEST_F(Fixture, RegisteredCallbacksAreQueuedWithTheContextAddressAndUserData) {
    QueuedCallback record;
    // Empties anything left over from earlier tests, so that the queue holds only what this test's
    // click adds.
    while (try_take_queued_callback(record)) {
    }
    ContextId context = open_mod_context();
    uint32_t id = call("vantorui_create_element", {context.slot_id, kRoot}).v0_32();
    // Two callbacks on one element are both kept. One click queues one record for each, in the
    // order they were registered, each with its own user data.
    call("vantorui_register_callback", {id, 0x80123450, 77});
    call("vantorui_register_callback", {id, 0x80123460, 78});
    resource(id)->handle_event(Event::click_event(1, 2));
    ASSERT_TRUE(try_take_queued_callback(record));
    EXPECT_EQ(record.resource, ResourceId{id});
    EXPECT_EQ(record.event.type, EventType::Click);
    EXPECT_EQ(record.callback.context, context);
    EXPECT_EQ(record.callback.callback, 0x80123450u);
    EXPECT_EQ(record.callback.userdata, 77u);
    ASSERT_TRUE(try_take_queued_callback(record));
    EXPECT_EQ(record.callback.userdata, 78u);
    EXPECT_FALSE(try_take_queued_callback(record));

    call("vantorui_close_context", {context.slot_id});
    // With no context open, register_callback fails on the missing context first, before the bad
    // element id kNone is ever looked at.
    auto fatal = expect_mod_fatal([&] { call("vantorui_register_callback", {kNone, 1, 2}); });
    EXPECT_EQ(fatal.message, context_error_message(ContextErrorType::GetContextWithoutOpen));
}

// A mod's callback: what it was called with, read during the call (the record and a
// text's copy live only that long).
struct ModCallbackLog {
    // The field names follow the offsets they are read from (word 0xC, bytes at 4 and 0x10). They
    // are copied during the call because the event record and the text copy exist only while the
    // callback runs.
    struct Call {
        uint32_t element, record, userdata, sp, type;
        float x, y;
        uint32_t word_c;
        uint8_t byte_4, byte_10;
        std::string text;
    };
    // A static member, because the callback is installed as a plain function pointer and cannot
    // capture a log.
    static inline std::vector<Call> calls;
    // a0 holds the element id, a1 the event record's address in game memory, and a2 the registered
    // user data. The text pointer is followed only for Text events; for other types that slot is
    // not read.
    static void function(uint8_t* rdram, MipsContext* ctx) {
        Call c{};
        c.element = uint32_t(ctx->r[mips_reg::a0]);
        c.record = uint32_t(ctx->r[mips_reg::a1]);
        c.userdata = uint32_t(ctx->r[mips_reg::a2]);
        c.sp = uint32_t(ctx->r[mips_reg::sp]);
        c.type = vantor::mem_wu(rdram, c.record + mod_event::type);
        c.x = vantor::mem_f32(rdram, c.record + mod_event::x);
        c.y = vantor::mem_f32(rdram, c.record + mod_event::y);
        c.word_c = vantor::mem_wu(rdram, c.record + mod_event::button);
        c.byte_4 = vantor::mem_bu(rdram, c.record + mod_event::active);
        c.byte_10 = vantor::mem_bu(rdram, c.record + mod_event::pressed);
        if (c.type == uint32_t(EventType::Text)) {
            c.text = vantor::read_guest_string(rdram, vantor::mem_wu(rdram, c.record + mod_event::text));
        }
        calls.push_back(c);
    }
};

// Four different event kinds are queued on one element, so one delivery pass checks each record
// layout and the stack placement.
TEST_F(Fixture, QueuedCallbacksCallTheModFunctionWithElementEventRecordAndUserData) {
    QueuedCallback stale;
    while (try_take_queued_callback(stale)) {
    }
    ModCallbackLog::calls.clear();
    constexpr uint32_t kFunction = 0x80400000;
    vantor::put_function(kFunction, &ModCallbackLog::function);
    ContextId context = open_mod_context();
    uint32_t id = call("vantorui_create_element", {context.slot_id, kRoot}).v0_32();
    call("vantorui_register_callback", {id, kFunction, 0xCAFE});
    resource(id)->handle_event(Event::click_event(1.5f, 2.5f));
    resource(id)->handle_event(Event::focus_event(true));
    resource(id)->handle_event(Event::text_event("typed"));
    resource(id)->handle_event(Event::mousebutton_event(3, 4, MouseButton::Right, true));

    // The function may open its context itself: nothing runs while this thread holds one.
    run_queued_callbacks(rdram, &ctx);
    // The first pass delivers nothing while this thread holds the context open. The records stay
    // queued until it is closed.
    EXPECT_TRUE(ModCallbackLog::calls.empty());
    call("vantorui_close_context", {context.slot_id});
    // The heap's allocated-byte count before delivery. Afterwards the count must be back to this
    // value, showing that the text event's string copy was freed after its callback.
    const uint32_t heap_in_use =
        vantor::mem_wu(rdram, vantor::heap_base_address() + vantor::heap_layout::kAllocatedBytes);
    run_queued_callbacks(rdram, &ctx);

    const auto& calls = ModCallbackLog::calls;
    ASSERT_EQ(calls.size(), 4u);
    const uint32_t caller_sp = uint32_t(ctx.r[mips_reg::sp]);
    for (const auto& c : calls) {
        EXPECT_EQ(c.element, id);
        EXPECT_EQ(c.userdata, 0xCAFEu);
        // Each record sits in the callee's stack frame. sp is 16-aligned and below the caller's
        // sp, the record starts at least 16 bytes above sp (the four argument words a callee may
        // store), and the record ends at or below the caller's sp.
        EXPECT_LT(c.sp, caller_sp);
        EXPECT_EQ(c.sp % 16, 0u);
        EXPECT_GE(c.record, c.sp + 16); // above the argument words the function may store
        EXPECT_LE(c.record + kModEventRecordSize, caller_sp);
    }
    EXPECT_EQ(calls[0].type, uint32_t(EventType::Click));
    EXPECT_EQ(calls[0].x, 1.5f);
    EXPECT_EQ(calls[0].y, 2.5f);
    EXPECT_EQ(calls[1].type, uint32_t(EventType::Focus));
    EXPECT_EQ(calls[1].byte_4, 1u);
    EXPECT_EQ(calls[2].text, "typed");
    EXPECT_EQ(calls[3].type, uint32_t(EventType::MouseButton));
    EXPECT_EQ(calls[3].x, 3.0f);
    EXPECT_EQ(calls[3].word_c, uint32_t(MouseButton::Right));
    EXPECT_EQ(calls[3].byte_10, 1u);
    // The text's copy was given back.
    EXPECT_EQ(vantor::mem_wu(rdram, vantor::heap_base_address() + vantor::heap_layout::kAllocatedBytes), heap_in_use);
    EXPECT_FALSE(try_take_queued_callback(stale));
}

// The nav properties are compared as strings, so that a target shows up as "#" plus the target
// element's id.
TEST_F(Fixture, NavigationTargetsAndTheRadioForwarding) {
    ContextId context = open_mod_context();
    uint32_t a = call("vantorui_create_element", {context.slot_id, kRoot}).v0_32();
    uint32_t b = call("vantorui_create_element", {context.slot_id, kRoot}).v0_32();
    auto nav = [&](uint32_t id, P property) {
        const auto& properties = resource(id)->get_properties();
        auto it = properties.find(property);
        return it == properties.end() ? std::string("unset") : it->second.ToString();
    };
    call("vantorui_set_nav", {a, uint32_t(NavDirection::Down), b});
    EXPECT_EQ(nav(a, P::NavDown), "#" + resource(b)->get_id());
    // kRoot as a target names the open context's root element.
    call("vantorui_set_nav", {a, uint32_t(NavDirection::Up), kRoot});
    EXPECT_EQ(nav(a, P::NavUp), "#" + context.get_root_element()->get_id());
    call("vantorui_set_nav_none", {b, uint32_t(NavDirection::Left)});
    call("vantorui_set_nav_auto", {b, uint32_t(NavDirection::Right)});
    EXPECT_EQ(resource(b)->get_properties().at(P::NavLeft),
              Rml::Property(int(Rml::Style::Nav::None), Rml::Unit::KEYWORD));
    EXPECT_EQ(resource(b)->get_properties().at(P::NavRight),
              Rml::Property(int(Rml::Style::Nav::Auto), Rml::Unit::KEYWORD));
    // A direction past left changes nothing.
    auto before = resource(b)->get_properties();
    // Direction 4 is past Left, and 9 is further out. Neither call changes the property map, and
    // neither raises an error.
    call("vantorui_set_nav_none", {b, 4});
    call("vantorui_set_nav", {b, 9, a});
    EXPECT_EQ(resource(b)->get_properties(), before);

    uint32_t words[2] = {put_string("One"), put_string("Two")};
    // A size of 0 returns the current scratch address without moving it. The two words are then
    // written by hand and scratch is moved by 16.
    uint32_t list = put_bytes(words, 0); // only its address: the words go in below
    vantor::mem_wu(rdram, list) = words[0];
    vantor::mem_wu(rdram, list + 4) = words[1];
    scratch += 16;
    uint32_t radio_id = call("vantorui_create_labelradio", {context.slot_id, kRoot, list, 2}).v0_32();
    auto* radio = resource<Radio>(radio_id);
    RadioOption* first = radio->get_options()[0];
    RadioOption* last = radio->get_options()[1];
    // Nav set on a radio is passed on to its options. Rightward, the last option goes to the
    // target, while the first option goes to the next option; with two options, that is the last.
    // Down set to none reaches every option.
    call("vantorui_set_nav", {radio_id, uint32_t(NavDirection::Right), a});
    call("vantorui_set_nav_none", {radio_id, uint32_t(NavDirection::Down)});
    EXPECT_EQ(nav(radio_id, P::NavRight), "#" + resource(a)->get_id());
    EXPECT_EQ(nav(last->get_resource_id().slot_map_key, P::NavRight), "#" + resource(a)->get_id());
    EXPECT_EQ(nav(first->get_resource_id().slot_map_key, P::NavRight), "#" + last->get_id());
    for (RadioOption* option : radio->get_options()) {
        EXPECT_EQ(option->get_properties().at(P::NavDown),
                  Rml::Property(int(Rml::Style::Nav::None), Rml::Unit::KEYWORD));
    }
}

// Each export that needs an element, with -1 and with a style: its own message, and the
// exit line names the export.
TEST_F(Fixture, ElementExportsRejectNoneAndStylesWithTheirOwnMessage) {
    ContextId context = open_mod_context();
    uint32_t style = call("vantorui_create_style", {context.slot_id}).v0_32();
    uint32_t element = call("vantorui_create_element", {context.slot_id, kRoot}).v0_32();
    const std::string get_value =
        "Fatal error in mod - attempted to get value of non-element or element not found in context";
    const std::string set_value =
        "Fatal error in mod - attempted to set value of non-element or element not found in context";
    const std::string set_nav =
        "Fatal error in mod - attempted to set navigation on non-element or element not found in context";
    struct Case {
        const char* name;
        std::function<std::vector<uint32_t>(uint32_t)> args;
        std::string message;
    };
    // The bad id first, then two zero words. Every export in the table fails on its first argument
    // before the zeros are used.
    auto first = [](uint32_t bad) { return std::vector<uint32_t>{bad, 0, 0}; };
    const Case cases[] = {
        {"vantorui_set_text",
         [&](uint32_t bad) {
             return std::vector<uint32_t>{bad, put_string("t")};
         },
         "Fatal error in mod - attempted to set text of non-element or element not found in context"},
        {"vantorui_get_input_value_u32", first, get_value},
        {"vantorui_get_input_value_float", first, get_value},
        {"vantorui_get_input_text", first,
         "Fatal error in mod - attempted to get input text of non-element or element not found in context"},
        {"vantorui_set_input_value_u32", first, set_value},
        {"vantorui_set_input_value_float", first, set_value},
        {"vantorui_set_input_text",
         [&](uint32_t bad) {
             return std::vector<uint32_t>{bad, put_string("t")};
         },
         "Fatal error in mod - attempted to set input text of non-element or element not found in context"},
        {"vantorui_register_callback", first,
         "Fatal error in mod - attempted to register callback on non-element or element not found in context"},
        {"vantorui_set_nav_auto", first, set_nav},
        {"vantorui_set_nav_none", first, set_nav},
        {"vantorui_set_nav",
         [&](uint32_t bad) {
             // Here the source is bad and the target valid. The next case has a valid source and a
             // bad target, which gets its own message.
             return std::vector<uint32_t>{bad, 0, element};
         },
         set_nav},
        {"vantorui_set_nav",
         [&](uint32_t bad) {
             return std::vector<uint32_t>{element, 0, bad};
         },
         "Fatal error in mod - attempted to set element navigation to non-element or target element not found in "
         "context"},
        {"vantorui_set_imageview_texture", first, "Fatal error in mod - attempted to set texture of non-element"},
    };
    // Each export is checked with both kinds of bad id: the all-ones word and a style. The exit
    // line must name the export itself, with status 1.
    for (const Case& c : cases) {
        for (uint32_t bad : {kNone, style}) {
            SCOPED_TRACE(std::string(c.name) + (bad == kNone ? " with -1" : " with a style"));
            auto fatal = expect_mod_fatal([&] { call(c.name, c.args(bad)); });
            EXPECT_EQ(fatal.message, c.message);
            EXPECT_EQ(fatal.function, c.name);
            EXPECT_EQ(fatal.status, 1);
        }
    }
    // A style given as the parent fails with the "remove child" wording, before the child is even
    // considered.
    auto fatal = expect_mod_fatal([&] { call("vantorui_destroy_element", {style, element}); });
    EXPECT_EQ(fatal.message,
              "Fatal error in mod - attempted to remove child from non-element or element not found in context");
}

// The root id needs an open context to resolve, so it fails with the context error. A plain id
// such as 5 fails with the resource error instead. Once a context is open, kNone reaches the
// lookup and fails there.
TEST_F(Fixture, TheRootIdNeedsAnOpenContext) {
    auto fatal = expect_mod_fatal([&] { call("vantorui_set_width", {kRoot, float_bits(1), 0}); });
    EXPECT_EQ(fatal.message, context_error_message(ContextErrorType::GetContextWithoutOpen));
    fatal = expect_mod_fatal([&] { call("vantorui_set_text", {kRoot, put_string("x")}); });
    EXPECT_EQ(fatal.message, context_error_message(ContextErrorType::GetContextWithoutOpen));
    fatal = expect_mod_fatal([&] { call("vantorui_set_width", {5, float_bits(1), 0}); });
    EXPECT_EQ(fatal.message, context_error_message(ContextErrorType::GetResourceWithoutOpen));
    open_mod_context();
    fatal = expect_mod_fatal([&] { call("vantorui_set_width", {kNone, float_bits(1), 0}); });
    EXPECT_EQ(fatal.message, context_error_message(ContextErrorType::GetResourceFailed));
}

// ---- Style setters ------------------------------------------------------------------------

enum class Kind { Length, Number, Auto, Colour, Keyword };

// One style export and how to set its value directly on a Style. The direct call builds the
// property map that the export must reproduce.
struct SetterCase {
    const char* name;
    Kind kind;
    // The same change made directly on a style.
    std::function<void(Style&)> direct;
};

// The values given to every setter. kUnit is passed to the exports as its word; the colour is
// passed by its address in game memory.
constexpr float kLength = 12.5f;
constexpr Unit kUnit = Unit::Percent;
constexpr float kNumber = 0.75f;
constexpr Color kColour{10, 20, 30, 40};
// 1 is taken by every keyword setter in the table.
constexpr uint32_t kKeyword = 1; // a value every keyword setter takes

// Each macro stringizes the Style method's name into the export's name. That name-match is what
// this table checks.
#define LENGTH_CASE(n)                                                                                                 \
    {                                                                                                                  \
        "vantorui_" #n, Kind::Length, [](Style& s) { s.n(kLength, kUnit); }                                            \
    }
#define NUMBER_CASE(n)                                                                                                 \
    {                                                                                                                  \
        "vantorui_" #n, Kind::Number, [](Style& s) { s.n(kNumber); }                                                   \
    }
#define AUTO_CASE(n)                                                                                                   \
    {                                                                                                                  \
        "vantorui_" #n, Kind::Auto, [](Style& s) { s.n(); }                                                            \
    }
#define COLOUR_CASE(n)                                                                                                 \
    {                                                                                                                  \
        "vantorui_" #n, Kind::Colour, [](Style& s) { s.n(kColour); }                                                   \
    }
#define KEYWORD_CASE(n, T)                                                                                             \
    {                                                                                                                  \
        "vantorui_" #n, Kind::Keyword, [](Style& s) { s.n(T(kKeyword)); }                                              \
    }

// Lengths take a float and a unit word, numbers a float, auto setters no value, colours an
// address, and keywords a word cast to the setter's type.
const SetterCase kSetterCases[] = {
    LENGTH_CASE(set_left),
    LENGTH_CASE(set_top),
    LENGTH_CASE(set_right),
    LENGTH_CASE(set_bottom),
    LENGTH_CASE(set_width),
    LENGTH_CASE(set_height),
    AUTO_CASE(set_width_auto),
    AUTO_CASE(set_height_auto),
    LENGTH_CASE(set_min_width),
    LENGTH_CASE(set_min_height),
    LENGTH_CASE(set_max_width),
    LENGTH_CASE(set_max_height),
    LENGTH_CASE(set_padding),
    LENGTH_CASE(set_padding_left),
    LENGTH_CASE(set_padding_top),
    LENGTH_CASE(set_padding_right),
    LENGTH_CASE(set_padding_bottom),
    LENGTH_CASE(set_margin),
    LENGTH_CASE(set_margin_left),
    LENGTH_CASE(set_margin_top),
    LENGTH_CASE(set_margin_right),
    LENGTH_CASE(set_margin_bottom),
    AUTO_CASE(set_margin_auto),
    AUTO_CASE(set_margin_left_auto),
    AUTO_CASE(set_margin_top_auto),
    AUTO_CASE(set_margin_right_auto),
    AUTO_CASE(set_margin_bottom_auto),
    LENGTH_CASE(set_border_width),
    LENGTH_CASE(set_border_left_width),
    LENGTH_CASE(set_border_top_width),
    LENGTH_CASE(set_border_right_width),
    LENGTH_CASE(set_border_bottom_width),
    LENGTH_CASE(set_border_radius),
    LENGTH_CASE(set_border_top_left_radius),
    LENGTH_CASE(set_border_top_right_radius),
    LENGTH_CASE(set_border_bottom_left_radius),
    LENGTH_CASE(set_border_bottom_right_radius),
    COLOUR_CASE(set_background_color),
    COLOUR_CASE(set_border_color),
    COLOUR_CASE(set_border_left_color),
    COLOUR_CASE(set_border_top_color),
    COLOUR_CASE(set_border_right_color),
    COLOUR_CASE(set_border_bottom_color),
    COLOUR_CASE(set_color),
    KEYWORD_CASE(set_cursor, Cursor),
    NUMBER_CASE(set_opacity),
    KEYWORD_CASE(set_display, Display),
    KEYWORD_CASE(set_visibility, Visibility),
    KEYWORD_CASE(set_position, Position),
    KEYWORD_CASE(set_justify_content, JustifyContent),
    NUMBER_CASE(set_flex_grow),
    NUMBER_CASE(set_flex_shrink),
    LENGTH_CASE(set_flex_basis),
    AUTO_CASE(set_flex_basis_auto),
    KEYWORD_CASE(set_flex_direction, FlexDirection),
    KEYWORD_CASE(set_align_items, AlignItems),
    KEYWORD_CASE(set_overflow, Overflow),
    KEYWORD_CASE(set_overflow_x, Overflow),
    KEYWORD_CASE(set_overflow_y, Overflow),
    LENGTH_CASE(set_font_size),
    LENGTH_CASE(set_letter_spacing),
    LENGTH_CASE(set_line_height),
    KEYWORD_CASE(set_font_style, FontStyle),
    KEYWORD_CASE(set_font_weight, uint32_t),
    KEYWORD_CASE(set_text_align, TextAlign),
    LENGTH_CASE(set_gap),
    LENGTH_CASE(set_row_gap),
    LENGTH_CASE(set_column_gap),
    KEYWORD_CASE(set_drag, Drag),
    KEYWORD_CASE(set_tab_index, TabIndex),
};
// Any setter added to or removed from the table must change this count.
static_assert(std::size(kSetterCases) == 70);

#undef LENGTH_CASE
#undef NUMBER_CASE
#undef AUTO_CASE
#undef COLOUR_CASE
#undef KEYWORD_CASE

// Every setter, on a style, on an element and on the root: the export reads its value
// from the right place and reaches the style setter of its own name.
TEST_F(Fixture, EachStyleSetterReachesTheStyleSetterOfItsName) {
    ContextId context = open_mod_context();
    // The four colour bytes are stored once. Every colour setter reads them from this address.
    uint32_t colour = put_bytes(&kColour, 4);
    for (const SetterCase& c : kSetterCases) {
        SCOPED_TRACE(c.name);
        Style expected(ResourceId::null());
        c.direct(expected);
        // Guards against a setter whose direct call sets nothing. An empty expectation would let
        // any result match.
        ASSERT_FALSE(expected.get_properties().empty());
        std::vector<uint32_t> args;
        switch (c.kind) {
        case Kind::Length: args = {float_bits(kLength), uint32_t(kUnit)}; break;
        case Kind::Number: args = {float_bits(kNumber)}; break;
        case Kind::Auto: break;
        case Kind::Colour: args = {colour}; break;
        case Kind::Keyword: args = {kKeyword}; break;
        }
        uint32_t style = call("vantorui_create_style", {context.slot_id}).v0_32();
        uint32_t element = call("vantorui_create_element", {context.slot_id, kRoot}).v0_32();
        // The same arguments go to the style and to the element, each with its own id as the first
        // word.
        for (uint32_t target : {style, element}) {
            std::vector<uint32_t> full{target};
            full.insert(full.end(), args.begin(), args.end());
            call(c.name, full);
        }
        EXPECT_EQ(resource<Style>(style)->get_properties(), expected.get_properties());
        for (const auto& [property, value] : expected.get_properties()) {
            // On the element, the check looks for each property among the base element's local
            // properties, so the style must actually reach the element.
            const Rml::Property* applied = resource(element)->get_base()->GetLocalProperty(property);
            ASSERT_NE(applied, nullptr);
            EXPECT_EQ(*applied, value);
        }
        std::vector<uint32_t> root{kRoot};
        root.insert(root.end(), args.begin(), args.end());
        // kRoot resolves to the open context's root, so each setter must also reach the root
        // element's properties.
        call(c.name, root);
        for (const auto& [property, value] : expected.get_properties()) {
            EXPECT_EQ(context.get_root_element()->get_properties().at(property), value);
        }
    }
}

TEST_F(Fixture, StyleSetterValuesAndEnumerationEdges) {
    ContextId context = open_mod_context();
    uint32_t s = call("vantorui_create_style", {context.slot_id}).v0_32();
    auto property = [&](P id) {
        const auto& properties = resource<Style>(s)->get_properties();
        auto it = properties.find(id);
        return it == properties.end() ? std::string("unset") : it->second.ToString();
    };
    auto keyword = [&](P id) {
        const auto& properties = resource<Style>(s)->get_properties();
        auto it = properties.find(id);
        return it == properties.end() ? -1 : it->second.value.Get<int>();
    };
    // The unit word maps 0 to px, 1 to dp and 2 to percent.
    call("vantorui_set_width", {s, float_bits(50), 2});
    EXPECT_EQ(resource<Style>(s)->get_properties().at(P::Width), Rml::Property(50.0f, Rml::Unit::PERCENT));
    call("vantorui_set_width", {s, float_bits(50), 1});
    EXPECT_EQ(resource<Style>(s)->get_properties().at(P::Width), Rml::Property(50.0f, Rml::Unit::DP));
    call("vantorui_set_height", {s, float_bits(3), 0});
    EXPECT_EQ(resource<Style>(s)->get_properties().at(P::Height), Rml::Property(3.0f, Rml::Unit::PX));

    call("vantorui_set_flex_direction", {s, 1});
    EXPECT_EQ(keyword(P::FlexDirection), int(Rml::Style::FlexDirection::Column));
    call("vantorui_set_flex_direction", {s, 2});
    EXPECT_EQ(keyword(P::FlexDirection), int(Rml::Style::FlexDirection::RowReverse));
    // 7 is outside the flex directions, and the RowReverse set just before stays as it was.
    call("vantorui_set_flex_direction", {s, 7});
    EXPECT_EQ(keyword(P::FlexDirection), int(Rml::Style::FlexDirection::RowReverse));

    // Out-of-range display words give Block. That holds for 20 with nothing set before, and for
    // kNone after Flex was set, so they overwrite rather than being ignored.
    call("vantorui_set_display", {s, 20});
    EXPECT_EQ(keyword(P::Display), int(Rml::Style::Display::Block));
    call("vantorui_set_display", {s, 5});
    EXPECT_EQ(keyword(P::Display), int(Rml::Style::Display::Flex));
    call("vantorui_set_display", {s, kNone});
    EXPECT_EQ(keyword(P::Display), int(Rml::Style::Display::Block));

    call("vantorui_set_position", {s, 0});
    EXPECT_EQ(keyword(P::Position), int(Rml::Style::Position::Absolute));
    // Both 0 and 2 leave position as Absolute.
    call("vantorui_set_position", {s, 2});
    EXPECT_EQ(keyword(P::Position), int(Rml::Style::Position::Absolute));

    call("vantorui_set_tab_index", {s, 2});
    EXPECT_EQ(keyword(P::TabIndex), int(Rml::Style::TabIndex::None));
    call("vantorui_set_tab_index", {s, 1});
    EXPECT_EQ(keyword(P::TabIndex), int(Rml::Style::TabIndex::Auto));

    // The word 0x000102BC gives a weight of 700, which is its low half-word 0x02BC. The higher
    // bits do not reach the property.
    call("vantorui_set_font_weight", {s, 0x000102BC});
    EXPECT_EQ(keyword(P::FontWeight), 700);

    call("vantorui_set_cursor", {s, 1});
    EXPECT_EQ(property(P::Cursor), "pointer");
    // Cursor word 1 gives "pointer", and 9 leaves "pointer" in place.
    call("vantorui_set_cursor", {s, 9});
    EXPECT_EQ(property(P::Cursor), "pointer");

    const uint8_t red_half[4] = {255, 0, 0, 128};
    // Colour bytes are read from memory in red, green, blue, alpha order.
    call("vantorui_set_background_color", {s, put_bytes(red_half, 4)});
    EXPECT_EQ(resource<Style>(s)->get_properties().at(P::BackgroundColor).value.Get<Rml::Colourb>(),
              Rml::Colourb(255, 0, 0, 128));

    // Gap with one value sets both the row gap and the column gap.
    call("vantorui_set_gap", {s, float_bits(4), 1});
    EXPECT_EQ(resource<Style>(s)->get_properties().at(P::RowGap), Rml::Property(4.0f, Rml::Unit::DP));
    EXPECT_EQ(resource<Style>(s)->get_properties().at(P::ColumnGap), Rml::Property(4.0f, Rml::Unit::DP));
}

// With no fixture hooks installed, misuse really ends the process. The child of the death test
// sets up the runtime bare and calls set_text with a0 holding kNone. The expected output must then
// show the message and the exit line naming the export.
TEST(ModUiDeath, MisuseShowsItsMessageAndExitsWithStatusOneNamingTheExport) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TAMSEL_EXPECT_EXIT_STDOUT(
        {
            Rml::Initialise();
            Rml::Context* rml = Rml::CreateContext("death", {100, 100});
            set_ui_rml_context(rml);
            uint8_t* rdram = test_support::shared_memory_image();
            MipsContext ctx = test_support::make_context();
            set_float_mode(&ctx, 0);
            register_ui_exports();
            ContextId context = create_context();
            context.open();
            ctx.r[mips_reg::a0] = kNone;
            vantor::find_base_export("vantorui_set_text")(rdram, &ctx);
        },
        ::testing::ExitedWithCode(1),
        "attempted to set text of non-element or element not found in context(.|\n)*Exiting with exit status '1'. "
        "Function vantorui_set_text");
}

} // namespace
} // namespace vantorui::mod_ui_testing
