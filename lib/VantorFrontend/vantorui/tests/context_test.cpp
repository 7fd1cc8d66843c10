// Ids, the slot map's reuse and generations, the context protocol and its fatal errors,
// queued updates and texts.
#include <latch>
#include <thread>

#include "ui_fixture.h"
#include "vantorui/paged_slot_map.h"

namespace vantorui {
namespace context_test {

using testing::expect_fatal;
using testing::FatalError;
using Fixture = testing::UiFixture;

// A key keeps the slot index in its low 20 bits (the 0xFFFFF mask used below) and the generation
// above them. So the first key, index 0 generation 1, is 0x00100000. An erased key stops
// resolving, and erasing it again returns false.
TEST(PagedSlotMap, KeysCarryIndexAndGenerationAndFreedSlotsWaitBeforeReuse) {
    PagedSlotMap<int> map;
    uint32_t first = map.emplace(7);
    EXPECT_EQ(first, 0x00100000u);
    EXPECT_EQ(*map.get(first), 7);
    ASSERT_TRUE(map.erase(first));
    EXPECT_EQ(map.get(first), nullptr);
    EXPECT_FALSE(map.erase(first));

    // 64 more freed keys: 65 wait, so the next insertion reuses the slot freed first.
    std::vector<uint32_t> keys;
    for (int i = 0; i < 64; i++) {
        keys.push_back(map.emplace(i));
    }
    for (uint32_t k : keys) {
        map.erase(k);
    }
    // The slot freed first comes back with its generation raised to 2. So the old key `first`,
    // with the same index, still resolves to nothing.
    uint32_t reused = map.emplace(99);
    EXPECT_EQ(reused, 0x00200000u); // index 0, generation 2
    EXPECT_EQ(*map.get(reused), 99);
    EXPECT_EQ(map.get(first), nullptr);
}

// Starting with 65 freed slots makes every later emplace reuse a waiting slot. 65 × 1100 rounds
// then reuse each slot about 1100 times. Each round checks that its fresh key resolves and dies on
// erase, across the wrap.
TEST(PagedSlotMap, GenerationsWrapWithoutEverInvalidatingALiveKey) {
    PagedSlotMap<int> map;
    std::vector<uint32_t> keys;
    for (int i = 0; i < 65; i++) {
        keys.push_back(map.emplace(i));
    }
    for (uint32_t k : keys) {
        map.erase(k);
    }
    // Each slot is freed and reused about 1100 times: its generation passes 1023.
    bool wrapped = false;
    for (int round = 0; round < 65 * 1100; round++) {
        uint32_t key = map.emplace(round);
        int* value = map.get(key);
        ASSERT_NE(value, nullptr) << "round " << round;
        ASSERT_EQ(*value, round);
        // Generation 1 was held only by the 65 initial keys, which were all erased. Seeing it
        // again therefore means the counter wrapped.
        wrapped |= PagedSlotMap<int>::generation_of(key) == 1 && round > 65;
        ASSERT_TRUE(map.erase(key));
        ASSERT_EQ(map.get(key), nullptr);
    }
    EXPECT_TRUE(wrapped);
}

// This runs in a child process, so no earlier test's context has taken a slot. The exit code
// reports whether the very first context got key 0x00100000.
TEST(PagedSlotMapDeathTest, FirstContextOfTheProgramIsIndexZeroGenerationOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test alone, in a fresh process.
    EXPECT_EXIT(
        {
            Rml::Initialise();
            set_ui_rml_context(Rml::CreateContext("first", {100, 100}));
            ContextId id = create_context();
            std::exit(id.slot_id == 0x00100000u ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The root takes index 0 generation 1. Element keys add 0x40000000, which is_element reports, so
// the first element is index 1, generation 1. Its id is "Element-" plus the decimal key, and the
// same id is set on the engine element.
TEST_F(Fixture, RootAndFirstElementIdsAndReuseAfterSixtyFiveFrees) {
    ContextId context = create_context();
    context.open();
    EXPECT_EQ(context.get_root_element()->get_resource_id().slot_map_key, 0x00100000u);

    Element* first = context.create_element<Element>(nullptr);
    ResourceId first_id = first->get_resource_id();
    EXPECT_EQ(first_id.slot_map_key, 0x40100001u); // index 1, generation 1, element tag
    EXPECT_TRUE(first_id.is_element());
    EXPECT_EQ(first->get_id(), "Element-" + std::to_string(0x40100001u));
    EXPECT_EQ(first->get_base()->GetId(), first->get_id());
    context.destroy_resource(first_id);

    // Every creation takes a new slot until 65 freed keys wait.
    for (uint32_t i = 2; i <= 65; i++) {
        Element* e = context.create_element<Element>(nullptr);
        EXPECT_EQ(e->get_resource_id().slot_map_key & 0xFFFFF, i);
        context.destroy_element(e);
    }
    Element* reused = context.create_element<Element>(nullptr);
    EXPECT_EQ(reused->get_resource_id().slot_map_key, 0x40200001u);
    EXPECT_EQ(reused->get_base()->GetId(), "Element-" + std::to_string(0x40200001u));
    context.close();
}

// Each misuse must end through the fatal error path with status 1. The message is built from
// context_error_text(code). Several misuses share a code: opening twice and creating while open
// both give 0, and two kinds of bad lookup give 13. try_close_current_context runs after each case
// so a context the misuse left open cannot make the next case fail for another reason.
TEST_F(Fixture, EveryProtocolMisuseEndsWithItsText) {
    ContextId a = create_context();
    ContextId b = create_context();
    struct Case {
        uint32_t code;
        std::function<void()> misuse;
    };
    const std::vector<Case> cases = {
        {0,
         [&] {
             a.open();
             a.open();
         }},
        {0,
         [&] {
             a.open();
             create_context();
         }},
        {2, [&] { a.close(); }},
        {3,
         [&] {
             a.open();
             b.close();
         }},
        {5, [&] { get_current_context(); }},
        {6, [&] { a.create_style(); }},
        {7,
         [&] {
             a.open();
             b.create_style();
         }},
        {9,
         [&] {
             a.open();
             Element* e = a.create_element<Element>(nullptr);
             ResourceId id = e->get_resource_id();
             a.destroy_resource(id);
             a.queue_element_update(id);
         }},
        {13,
         [&] {
             a.open();
             ResourceId id = a.create_style()->get_resource_id();
             a.destroy_resource(id);
             get_resource(id);
         }},
        {13,
         [&] {
             a.open();
             get_element_resource(a.create_style()->get_resource_id());
         }},
        {16,
         [&] {
             a.open();
             Element* e = a.create_element<Element>(nullptr);
             ResourceId id = e->get_resource_id();
             a.destroy_resource(id);
             a.destroy_resource(id);
         }},
        {17, [&] { ContextId{0x3FF00FFF}.get_document(); }},
    };
    for (const Case& c : cases) {
        FatalError error = expect_fatal(c.misuse);
        EXPECT_EQ(error.status, 1) << c.code;
        EXPECT_EQ(error.message, std::string("Fatal error in mod - ") + context_error_text(c.code) + ".") << c.code;
        try_close_current_context();
    }
    EXPECT_STREQ(context_error_text(5), "Attempted to get the current UI context with no UI context open");
    EXPECT_STREQ(context_error_text(16),
                 "Attempted to destroy a UI resource that doesn't exist in the current context");
    // Codes without a text of their own, such as 21, get the generic text.
    EXPECT_STREQ(context_error_text(21), "Unknown UI context error");
}

TEST(ContextErrorDeathTest, EndsTheProcessWithStatusOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(get_current_context(), ::testing::ExitedWithCode(1),
                "Exiting with exit status '1'. Function context_error");
}

// The latch shows only that the thread has started, not that it has reached open(). The check
// relies on open blocking while this thread holds the context. After close, the other thread must
// get it.
TEST_F(Fixture, ASecondThreadWaitsUntilTheFirstClosesTheContext) {
    ContextId context = create_context();
    context.open();
    std::latch started(1);
    std::atomic<bool> opened{false};
    std::thread other([&] {
        started.count_down();
        context.open();
        opened = true;
        context.close();
    });
    started.wait();
    // The other thread cannot have the context while this one holds it.
    EXPECT_FALSE(opened.load());
    context.close();
    other.join();
    EXPECT_TRUE(opened.load());
}

// For an id with no context, flag lookups answer false and setters do nothing. A new context
// captures input until told otherwise. A null document maps to ContextId::null().
TEST_F(Fixture, FlagLookupsOfUnknownContextsAnswerFalse) {
    ContextId unknown{0x3FF00FFF};
    EXPECT_FALSE(unknown.captures_input());
    unknown.set_captures_mouse(true);
    EXPECT_FALSE(unknown.captures_mouse());
    ContextId context = create_context();
    EXPECT_TRUE(context.captures_input());
    context.set_captures_input(false);
    EXPECT_FALSE(context.captures_input());
    EXPECT_EQ(get_context_from_document(context.get_document()), context);
    EXPECT_EQ(get_context_from_document(nullptr), ContextId::null());
}

// Records the events an element handles.
struct Recorder : Element {
    Recorder(ResourceId id, Element* parent, uint32_t mask = 0, bool text = false)
        : Element(id, parent, mask, "div", text) {}
    // With requeue set, each Update queues another one. The test below shows that this lands in
    // the next frame rather than repeating within the same one.
    void process_event(const Event& event) override {
        seen.push_back(event.type);
        if (event.type == EventType::Update && requeue) {
            queue_update();
        }
    }
    std::vector<EventType> seen;
    bool requeue = false;
};

// plain is queued twice before the frame but still gets exactly one Update. again requeues itself
// during its Update, and that request waits a frame. After two frames, again has seen 2 and plain
// still 1. The last frame covers an update queued for the root by resource id.
TEST_F(Fixture, NewElementsGetOneUpdateAndUpdatesQueuedDuringUpdatesWaitAFrame) {
    ContextId context = open_shown_context();
    auto* plain = context.create_element<Recorder>(context.get_root_element());
    auto* again = context.create_element<Recorder>(context.get_root_element());
    again->requeue = true;
    plain->queue_update(); // already queued: still one Update
    frame(context);
    EXPECT_EQ(plain->seen, std::vector<EventType>{EventType::Update});
    EXPECT_EQ(again->seen, std::vector<EventType>{EventType::Update});
    frame(context);
    EXPECT_EQ(plain->seen.size(), 1u);
    EXPECT_EQ(again->seen.size(), 2u);
    context.queue_element_update(context.get_root_element()->get_resource_id());
    frame(context);
    context.close();
}

// Escaping turns <, >, & and " into entities and a newline into <br/>. Only the last set_text
// before a frame is applied. Text on an element created without the text flag is ignored.
// Destroying an element removes its engine element at once and drops its pending text.
TEST_F(Fixture, TextsAreEscapedTheLastWinsAndTextsOfDestroyedElementsAreDropped) {
    ContextId context = open_shown_context();
    Document* root = context.get_root_element();
    auto* label = context.create_element<Element>(root, 0u, "div", true);
    auto* gone = context.create_element<Element>(root, 0u, "div", true);
    auto* no_text = context.create_element<Element>(root);

    EXPECT_EQ(escape_element_text("a<b & \"c\"\nd>e"), "a&lt;b &amp; &quot;c&quot;<br/>d&gt;e");
    label->set_text("first");
    label->set_text("x < y & \"z\"\nnext");
    gone->set_text("never shown");
    no_text->set_text("ignored");
    Rml::ObserverPtr<Rml::Element> gone_base = gone->get_base()->GetObserverPtr();
    context.destroy_element(gone);
    EXPECT_EQ(gone_base.get(), nullptr);
    frame(context);
    EXPECT_EQ(label->get_base()->GetInnerRML(), "x &lt; y &amp; &quot;z&quot;<br/>next");
    EXPECT_EQ(no_text->get_base()->GetInnerRML(), "");
    context.close();
}

TEST_F(Fixture, DestroyingAChildOnItsOwnTakesItOutOfItsParent) {
    ContextId context = open_shown_context();
    Document* root = context.get_root_element();
    Element* parent = context.create_element<Element>(root);
    Element* child = context.create_element<Element>(parent);
    Element* kept = context.create_element<Element>(parent);
    // Destroying the child alone removes it from the parent's list, so the later destroy of the
    // parent does not visit it again.
    context.destroy_resource(child->get_resource_id());
    EXPECT_EQ(parent->get_children(), std::vector<Element*>{kept});
    // Destroying the parent afterwards destroys only what is left.
    context.destroy_element(parent);
    EXPECT_EQ(root->get_children().size(), 0u);
    context.close();
}

// A text element's child gets an engine element under it but is not listed among its children.
// Applying new text at the frame removes that engine element, so the later destroy_element must
// leave the engine alone.
TEST_F(Fixture, ChildrenOfTextElementsAndOfShimsAndTeardown) {
    ContextId context = open_shown_context();
    Document* root = context.get_root_element();
    auto* label = context.create_element<Element>(root, 0u, "div", true);
    Element* inside = context.create_element<Element>(label);
    EXPECT_EQ(inside->get_base()->GetParentNode(), label->get_base());
    EXPECT_TRUE(label->get_children().empty());
    // Replacing the text removes the child's engine element; destroying the child later
    // must not touch it.
    label->set_text("replaced");
    frame(context);
    context.destroy_element(inside);

    // The root's resource id resolves to a shim element. Unlike a text element, it lists the
    // children created under it.
    Element* shim = get_element_resource(root->get_resource_id());
    EXPECT_TRUE(shim->is_shim());
    Element* loose = context.create_element<Element>(shim);
    EXPECT_EQ(shim->get_children(), std::vector<Element*>{loose});
    // Unparented elements with children, plain styles and loose elements all go at teardown.
    Element* orphan = context.create_element<Element>(nullptr);
    context.create_element<Element>(orphan);
    context.create_style();
    // close followed by destroy_all_contexts must free the orphan, its child, the style and the
    // loose element.
    context.close();
    destroy_all_contexts();
}

} // namespace context_test
} // namespace vantorui
