// State styles, enabling, translation of engine events, queued mod callbacks and the
// style setters.
#include <string>
#include <vector>

#include "ui_fixture.h"
#include "vantorui/testing/queued_callbacks.h"
#include "vantorui/ui_callbacks.h"

namespace vantorui {
namespace element_test {

using Fixture = testing::UiFixture;
using callbacks_testing::try_take_queued_callback;
using P = Rml::PropertyId;

// Records each event handed to process_event, so a test can count and inspect what reached this
// element. The mask goes to the Element constructor as the set of event types the element listens
// for: one built with events(...) lets those types through, while 0u (the "deaf" element below)
// receives none.
struct Recorder : Element {
    Recorder(ResourceId id, Element* parent, uint32_t mask) : Element(id, parent, mask, "div", false) {}
    void process_event(const Event& event) override { seen.push_back(event); }
    std::vector<Event> seen;
};

// Reads only the colour set on this engine element itself, not an inherited or computed one. When
// none is set it returns transparent black (0,0,0,0), which never equals the opaque colours these
// tests compare against.
Rml::Colourb local_colour(Element* e, P id) {
    const Rml::Property* p = e->get_base()->GetLocalProperty(id);
    return p ? p->value.Get<Rml::Colourb>() : Rml::Colourb(0, 0, 0, 0);
}

// The callback queue outlives each test, so tests that count queued entries empty it first and
// start from zero.
void drain_callbacks() {
    QueuedCallback ignored;
    while (try_take_queued_callback(ignored)) {
    }
}

// A style tied to several state names applies only while every one of them is on. A style tied to
// an empty list applies at once, as the opacity check just below shows.
TEST_F(Fixture, StateStylesApplyWhileAllTheirStatesAreOn) {
    ContextId context = open_shown_context();
    Element* e = context.create_element<Element>(context.get_root_element());
    e->set_background_color(Color{1, 1, 1, 255});
    Style* hover = context.create_style();
    hover->set_background_color(Color{2, 2, 2, 255});
    Style* hover_disabled = context.create_style();
    hover_disabled->set_color(Color{3, 3, 3, 255});
    Style* always = context.create_style();
    always->set_opacity(0.5f);
    e->add_style(hover, "hover");
    e->add_style(hover_disabled, std::vector<std::string>{"hover", "disabled"});
    e->add_style(always, std::vector<std::string>{});
    EXPECT_EQ(e->get_base()->GetLocalProperty(P::Opacity)->value.Get<float>(), 0.5f);

    // Switching hover on a second time changes nothing. With only hover on, the hover-and-disabled
    // style's colour stays unset.
    e->set_style_enabled("hover", true);
    e->set_style_enabled("hover", true);
    EXPECT_EQ(local_colour(e, P::BackgroundColor), Rml::Colourb(2, 2, 2, 255));
    EXPECT_EQ(e->get_base()->GetLocalProperty(P::Color), nullptr);
    // Now both hover and disabled are on, so the two-state style's colour (3,3,3) applies.
    e->set_style_enabled("disabled", true);
    EXPECT_EQ(local_colour(e, P::Color), Rml::Colourb(3, 3, 3, 255));

    // One "off" after two "on"s: hover is off, and stays off when switched off again.
    e->set_style_enabled("hover", false);
    EXPECT_FALSE(e->is_style_enabled("hover"));
    // With hover's style gone, the element's own background (1,1,1) shows again.
    EXPECT_EQ(local_colour(e, P::BackgroundColor), Rml::Colourb(1, 1, 1, 255));
    e->set_style_enabled("hover", false);
    e->set_style_enabled("hover", true);
    EXPECT_EQ(local_colour(e, P::BackgroundColor), Rml::Colourb(2, 2, 2, 255));
    context.close();
}

// Disabling a parent walks the whole subtree. Each listening element gets one Enable event and the
// "disabled" attribute. The walk also passes through an element with mask 0, so its listening
// child is still reached. An element disabled on its own gets no event either way and stays
// disabled afterwards.
TEST_F(Fixture, DisablingAParentReachesEveryListeningDescendantOnce) {
    drain_callbacks();
    ContextId context = open_shown_context();
    const uint32_t enable = events(EventType::Enable);
    auto* parent = context.create_element<Recorder>(context.get_root_element(), enable);
    auto* child = context.create_element<Recorder>(parent, enable);
    auto* deaf = context.create_element<Recorder>(parent, 0u);
    auto* grandchild = context.create_element<Recorder>(deaf, enable);
    auto* off_itself = context.create_element<Recorder>(parent, enable);
    // off_itself is disabled before the parent, and its own Enable event is cleared, so only
    // deliveries caused by the parent are counted.
    off_itself->set_enabled(false);
    off_itself->seen.clear();

    parent->set_enabled(false);
    for (Recorder* r : {parent, child, grandchild}) {
        ASSERT_EQ(r->seen.size(), 1u);
        EXPECT_EQ(r->seen[0].type, EventType::Enable);
        EXPECT_FALSE(std::get<EventEnable>(r->seen[0].variant).active);
        EXPECT_TRUE(r->get_base()->HasAttribute("disabled"));
        r->seen.clear();
    }
    EXPECT_TRUE(deaf->seen.empty());
    EXPECT_TRUE(off_itself->seen.empty());
    // The child reports itself disabled even though only its parent was switched off.
    EXPECT_FALSE(child->is_enabled());

    parent->set_enabled(true);
    for (Recorder* r : {parent, child, grandchild}) {
        ASSERT_EQ(r->seen.size(), 1u);
        EXPECT_TRUE(std::get<EventEnable>(r->seen[0].variant).active);
        EXPECT_FALSE(r->get_base()->HasAttribute("disabled"));
    }
    EXPECT_TRUE(off_itself->seen.empty());
    EXPECT_TRUE(off_itself->get_base()->HasAttribute("disabled"));
    context.close();
}

// Engine events map to framework events. A click bubbles to listening ancestors, but hover does
// not. A mousedown is only reported when it carries a button. Only mapped keys yield events. A
// change yields Text only once the element has input text.
TEST_F(Fixture, EngineEventsBecomeFrameworkEvents) {
    drain_callbacks();
    ContextId context = open_shown_context();
    const uint32_t mask = events(EventType::Click, EventType::Hover, EventType::MouseButton, EventType::Navigate,
                                 EventType::MenuAction, EventType::Text, EventType::Drag);
    auto* parent = context.create_element<Recorder>(context.get_root_element(), mask);
    auto* child = context.create_element<Recorder>(parent, mask);
    Rml::Element* base = child->get_base();

    base->DispatchEvent(Rml::EventId::Click, {{"mouse_x", 3.0f}, {"mouse_y", 4.0f}});
    ASSERT_EQ(child->seen.size(), 1u);
    ASSERT_EQ(parent->seen.size(), 1u); // clicks bubble
    EXPECT_EQ(std::get<EventClick>(child->seen[0].variant).x, 3.0f);

    base->DispatchEvent(Rml::EventId::Mouseover, {});
    EXPECT_EQ(child->seen.back().type, EventType::Hover);
    EXPECT_EQ(parent->seen.size(), 1u); // hovering a child is not the parent's hover

    child->seen.clear();
    // Three engine events, one framework event: the mousedown with button 1 becomes a pressed
    // Right button. The mousedown with no button and the mouseup with button 7 produce nothing.
    base->DispatchEvent(Rml::EventId::Mousedown, {{"button", 1}, {"mouse_x", 5.0f}, {"mouse_y", 6.0f}});
    base->DispatchEvent(Rml::EventId::Mousedown, {{"mouse_x", 5.0f}});
    base->DispatchEvent(Rml::EventId::Mouseup, {{"button", 7}});
    ASSERT_EQ(child->seen.size(), 1u);
    auto button = std::get<EventMouseButton>(child->seen[0].variant);
    EXPECT_EQ(button.button, MouseButton::Right);
    EXPECT_TRUE(button.pressed);
    EXPECT_EQ(button.y, 6.0f);

    child->seen.clear();
    base->DispatchEvent(Rml::EventId::Keydown, {{"key_identifier", 93}}); // down
    base->DispatchEvent(Rml::EventId::Keydown, {{"key_identifier", 72}}); // return
    base->DispatchEvent(Rml::EventId::Keydown, {{"key_identifier", 12}}); // a letter: nothing
    // Only the two mapped keys arrive, in dispatch order: Navigate Down, then MenuAction Accept.
    ASSERT_EQ(child->seen.size(), 2u);
    EXPECT_EQ(std::get<EventNavigate>(child->seen[0].variant).direction, NavDirection::Down);
    EXPECT_EQ(std::get<EventMenuAction>(child->seen[1].variant).action, MenuAction::Accept);

    child->seen.clear();
    // This first Change comes before any input text is set and yields no event. The second one
    // yields Text carrying "typed".
    base->DispatchEvent(Rml::EventId::Change, {});
    child->set_input_text("typed");
    base->DispatchEvent(Rml::EventId::Change, {});
    base->DispatchEvent(Rml::EventId::Dragstart, {});
    ASSERT_EQ(child->seen.size(), 2u);
    EXPECT_EQ(std::get<EventText>(child->seen[0].variant).text, "typed");
    EXPECT_EQ(std::get<EventDrag>(child->seen[1].variant).phase, DragPhase::Start);

    // The handler ran with the event's context open, and the previous state came back.
    EXPECT_EQ(get_current_context(), context);
    context.close();
}

// Each event queues one entry per registered callback, in registration order. A click and a text
// change with two callbacks give four entries: click/1, click/2, text/1, text/2. The last entry
// still carries the element's resource id and its text after the element is destroyed.
TEST_F(Fixture, CallbacksAreQueuedInOrderAndKeepTheirText) {
    drain_callbacks();
    ContextId context = open_shown_context();
    auto* e = context.create_element<Recorder>(context.get_root_element(), events(EventType::Click, EventType::Text));
    e->register_callback(context, 0x80001000, 1);
    e->register_callback(context, 0x80002000, 2);
    e->get_base()->DispatchEvent(Rml::EventId::Click, {});
    e->set_input_text("kept after destruction");
    e->get_base()->DispatchEvent(Rml::EventId::Change, {});
    ResourceId id = e->get_resource_id();
    // The element is destroyed before the queue is read, so the entries must not depend on it
    // still being alive.
    context.destroy_element(e);
    context.close();

    std::vector<QueuedCallback> entries;
    QueuedCallback entry;
    while (try_take_queued_callback(entry)) {
        entries.push_back(entry);
    }
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].callback.callback, 0x80001000u);
    EXPECT_EQ(entries[1].callback.callback, 0x80002000u);
    EXPECT_EQ(entries[1].event.type, EventType::Click);
    EXPECT_EQ(entries[3].resource, id);
    EXPECT_EQ(std::get<EventText>(entries[3].event.variant).text, "kept after destruction");
    EXPECT_EQ(entries[3].callback.userdata, 2u);
}

// With one callback and no one taking entries, the queue keeps exactly kMaxQueuedCallbacks of the
// kMaxQueuedCallbacks + 3 events. The overflow is reported on stderr with "dropped". Once the
// queue is emptied, a new click queues normally again.
TEST_F(Fixture, CallbacksNobodyRunsStopQueueingAtTheBoundAndResumeOnceTaken) {
    drain_callbacks();
    ContextId context = open_shown_context();
    Element* e = context.create_element<Element>(context.get_root_element());
    e->register_callback(context, 0x80001000, 1);
    ::testing::internal::CaptureStderr();
    for (size_t i = 0; i < kMaxQueuedCallbacks + 3; i++) {
        e->handle_event(Event::focus_event(i % 2 == 0));
    }
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("dropped"), std::string::npos);
    size_t taken = 0;
    QueuedCallback entry;
    while (try_take_queued_callback(entry)) {
        taken++;
    }
    EXPECT_EQ(taken, kMaxQueuedCallbacks);
    e->handle_event(Event::click_event(3, 4));
    ASSERT_TRUE(try_take_queued_callback(entry));
    EXPECT_EQ(entry.event.type, EventType::Click);
    context.close();
}

// Delivery that must leave a context's records for later (the context is held elsewhere)
// keeps them, and every later record of that context, in order; they fill their own
// context's room only, never another's.
TEST_F(Fixture, RecordsHeldBackByDeliveryKeepTheirOrderAndFillOnlyTheirContextsRoom) {
    drain_callbacks();
    const ContextId held{0x00100001};
    const ContextId free{0x00100002};
    // Queues one click record for the given context. userdata n serves as the record's label when
    // checking delivery order.
    auto record = [](ContextId context, uint32_t n) {
        queue_callback(ResourceId{0x40100001}, Event::click_event(0, 0), UICallback{context, 0x80001000, n});
    };
    record(held, 1);
    record(free, 2);
    record(held, 3);
    record(free, 4);
    std::vector<uint32_t> delivered;
    bool refuse_held = true;
    // Returning false refuses a record, leaving it queued for a later pass. The held context's
    // record 1 is refused, and so is every record labelled 100 or more.
    auto deliver = [&](const QueuedCallback& entry) {
        if (refuse_held && entry.callback.context == held &&
            (entry.callback.userdata == 1 || entry.callback.userdata >= 100)) {
            return false; // what comes later of the context waits behind a refused one
        }
        delivered.push_back(entry.callback.userdata);
        return true;
    };
    deliver_queued_callbacks(deliver);
    // Record 3 would be accepted, but it waits behind refused record 1 of the same context. The
    // free context's records 2 and 4 pass.
    EXPECT_EQ(delivered, (std::vector<uint32_t>{2, 4}));
    record(held, 5);
    refuse_held = false;
    deliver_queued_callbacks(deliver);
    // Once refusal stops, the held records come out in queue order, including 5, which was queued
    // while the others waited.
    EXPECT_EQ(delivered, (std::vector<uint32_t>{2, 4, 1, 3, 5}));

    // The held context's records pass its bound, some held back by delivery, some still
    // queued: its own further records are dropped (reported once), the other context's
    // are not, and are delivered while the held ones keep waiting.
    refuse_held = true;
    delivered.clear();
    ::testing::internal::CaptureStderr();
    // kMaxQueuedCallbacks + 5 held records are queued, with a refusing delivery pass halfway
    // through, so some are held back and some are still queued. They share one bound. With N =
    // kMaxQueuedCallbacks, records 100 … 100+N−1 are kept and the last five are dropped, with a
    // single message.
    for (uint32_t n = 0; n < kMaxQueuedCallbacks + 5; n++) {
        record(held, 100 + n);
        if (n == kMaxQueuedCallbacks / 2) {
            deliver_queued_callbacks(deliver);
        }
    }
    const std::string held_drops = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(held_drops, "Mod UI callbacks are not being run; further events for them are dropped\n");
    ::testing::internal::CaptureStderr();
    // The free context has room of its own, so its record is neither dropped nor reported, and it
    // is delivered while the held ones wait.
    record(free, 9999);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    deliver_queued_callbacks(deliver);
    EXPECT_EQ(delivered, std::vector<uint32_t>{9999});
    refuse_held = false;
    delivered.clear();
    deliver_queued_callbacks(deliver);
    ASSERT_EQ(delivered.size(), kMaxQueuedCallbacks);
    for (uint32_t n = 0; n < kMaxQueuedCallbacks; n++) {
        EXPECT_EQ(delivered[n], 100 + n);
    }
}

// Setters store the engine's own values. Out-of-range enum values here are stored as a fixed
// keyword: FlexDirection(1) becomes Column, Overflow(9) becomes Visible on both axes, Display(20)
// becomes Block, TabIndex(7) becomes None.
TEST_F(Fixture, SettersStoreTheEngineValues) {
    ContextId context = open_shown_context();
    Style* s = context.create_style();
    auto keyword = [&](P id) { return s->get_properties().at(id).value.Get<int>(); };

    s->set_position(Position::Absolute);
    EXPECT_EQ(keyword(P::Position), int(Rml::Style::Position::Absolute));
    s->set_position(Position(2));
    EXPECT_EQ(keyword(P::Position), int(Rml::Style::Position::Absolute));
    s->set_flex_direction(FlexDirection(1));
    EXPECT_EQ(keyword(P::FlexDirection), int(Rml::Style::FlexDirection::Column));
    s->set_overflow(Overflow(9));
    EXPECT_EQ(keyword(P::OverflowX), int(Rml::Style::Overflow::Visible));
    EXPECT_EQ(keyword(P::OverflowY), int(Rml::Style::Overflow::Visible));
    s->set_display(Display(20));
    EXPECT_EQ(keyword(P::Display), int(Rml::Style::Display::Block));
    s->set_tab_index(TabIndex(7));
    EXPECT_EQ(keyword(P::TabIndex), int(Rml::Style::TabIndex::None));
    s->set_font_weight(0x10000 + 700);
    EXPECT_EQ(keyword(P::FontWeight), 700);

    s->set_width(50.0f, Unit::Percent);
    EXPECT_EQ(s->get_properties().at(P::Width).unit, Rml::Unit::PERCENT);
    // An unknown unit is stored as Rml::Unit::UNKNOWN, and the number 50 is kept.
    s->set_width(50.0f, Unit(3));
    EXPECT_EQ(s->get_properties().at(P::Width).unit, Rml::Unit::UNKNOWN);
    EXPECT_EQ(s->get_properties().at(P::Width).value.Get<float>(), 50.0f);

    // An alpha of -1 leaves the theme colour fully opaque (255). 128 replaces only the alpha.
    s->set_background_color(ThemeColor::Primary, -1);
    EXPECT_EQ(s->get_properties().at(P::BackgroundColor).value.Get<Rml::Colourb>(), Rml::Colourb(29, 93, 226, 255));
    s->set_background_color(ThemeColor::Primary, 128);
    EXPECT_EQ(s->get_properties().at(P::BackgroundColor).value.Get<Rml::Colourb>().alpha, 128);

    Element* target = context.create_element<Element>(nullptr);
    s->set_nav(NavDirection::Down, target);
    // A navigation target is stored as "#" followed by the target element's id.
    EXPECT_EQ(s->get_properties().at(P::NavDown).value.Get<std::string>(), "#" + target->get_id());
    size_t before = s->get_properties().size();
    s->set_nav_auto(NavDirection(4));
    EXPECT_EQ(s->get_properties().size(), before + 1);
    EXPECT_TRUE(s->get_properties().contains(P::Invalid));

    // Translation, rotation, translation again: one transform, kinds in first-set order.
    s->set_translate_2D(1.0f, 2.0f, Unit::Px);
    s->set_rotation(45.0f);
    s->set_translate_2D(3.0f, 4.0f, Unit::Dp);
    const auto& primitives = s->get_transform()->GetPrimitives();
    ASSERT_EQ(primitives.size(), 2u);
    // The second translation replaces the first in place. It keeps the first slot ahead of the
    // rotation instead of adding a third primitive.
    EXPECT_EQ(primitives[0], Rml::TransformPrimitive(Rml::Transforms::Translate2D(3.0f, 4.0f, Rml::Unit::DP)));
    EXPECT_EQ(primitives[1], Rml::TransformPrimitive(Rml::Transforms::Rotate2D(45.0f)));
    context.close();
}

// show restores the last display other than None, or Block when none was set. Repeated hide calls
// do not lose the remembered Flex, and neither does setting None directly.
TEST_F(Fixture, HideAndShowRememberTheDisplay) {
    ContextId context = open_shown_context();
    Style* s = context.create_style();
    s->hide();
    EXPECT_EQ(s->get_display(), Display::None);
    s->show();
    EXPECT_EQ(s->get_display(), Display::Block);

    s->set_display(Display::Flex);
    s->hide();
    s->hide();
    s->show();
    EXPECT_EQ(s->get_display(), Display::Flex);
    s->set_display(Display::None);
    s->show();
    EXPECT_EQ(s->get_display(), Display::Flex);

    // An element sets the same values on its engine element.
    Element* e = context.create_element<Element>(context.get_root_element());
    e->hide();
    EXPECT_EQ(e->get_base()->GetLocalProperty(P::Display)->value.Get<int>(), int(Rml::Style::Display::None));
    // Unsetting a property that was never set is harmless. Unsetting after set_right removes the
    // element's local Right property.
    e->unset_right();
    e->set_right(3.0f);
    e->unset_right();
    EXPECT_EQ(e->get_base()->GetLocalProperty(P::Right), nullptr);
    context.close();
}

} // namespace element_test
} // namespace vantorui
