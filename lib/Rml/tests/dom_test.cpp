// Element tree ownership, markup, instancers, plugins and event dispatch.
#include <gtest/gtest.h>

#include <RmlUi/Core.h>

namespace {

// Each test gets a fresh context named after the test plus one empty document; Initialise runs in
// every SetUp, and TearDown removes the context by that name.
struct ContextFixture : ::testing::Test {
    Rml::Context* context = nullptr;
    Rml::ElementDocument* doc = nullptr;
    void SetUp() override {
        Rml::Initialise();
        // ASSERT_NE in SetUp keeps the test body from running with a null context.
        context = Rml::CreateContext(::testing::UnitTest::GetInstance()->current_test_info()->name(), {800, 600});
        ASSERT_NE(context, nullptr);
        doc = context->CreateDocument();
    }
    void TearDown() override { Rml::RemoveContext(context->GetName()); }
    // Creates the element through doc and appends it, returning a raw pointer; the parent holds
    // ownership, so the pointer is only good while the element stays in the tree.
    Rml::Element* Add(Rml::Element* parent, const char* tag) { return parent->AppendChild(doc->CreateElement(tag)); }
};

// Counts live instances so that destruction of whole subtrees can be checked.
struct Counted : Rml::Element {
    // Shared by every test, so a test that leaves Counted elements alive would throw off the
    // counts of the next one.
    static int live;
    explicit Counted(const Rml::String& tag) : Element(tag) { live++; }
    ~Counted() override { live--; }
};
int Counted::live = 0;

TEST_F(ContextFixture, RemovingAnElementDestroysItsSubtreeAndClearsObservers) {
    Rml::ElementInstancerGeneric<Counted> instancer;
    // The factory keeps the address of this stack instancer, so it is unregistered, and every
    // Counted destroyed, before the test returns.
    Rml::Factory::RegisterElementInstancer("counted", &instancer);
    Rml::Element* parent = Add(doc, "counted");
    Rml::Element* child = Add(parent, "counted");
    Add(child, "counted");
    Rml::ObserverPtr<Rml::Element> watch = child->GetObserverPtr();
    EXPECT_EQ(Counted::live, 3);
    EXPECT_EQ(child->GetParentNode(), parent);
    EXPECT_EQ(child->GetOwnerDocument(), doc);
    EXPECT_EQ(child->GetContext(), context);

    // The dropped ElementPtr destroys child and grandchild together: live goes from 3 to 1, and
    // the observer of the child turns null.
    parent->RemoveChild(child); // the returned owner is dropped
    EXPECT_EQ(Counted::live, 1);
    EXPECT_FALSE(watch);
    EXPECT_EQ(parent->GetNumChildren(), 0);

    // A removed element that is kept is detached from its document.
    Rml::Element* kept = Add(parent, "counted");
    // Holding the returned owner keeps the element alive while detached; resetting it destroys the
    // element, leaving only the parent counted.
    Rml::ElementPtr owner = parent->RemoveChild(kept);
    EXPECT_EQ(owner.get(), kept);
    EXPECT_EQ(kept->GetParentNode(), nullptr);
    EXPECT_EQ(kept->GetOwnerDocument(), nullptr);
    owner.reset();
    EXPECT_EQ(Counted::live, 1);
    // Removing the parent destroys it while its instancer still exists and brings live back to 0
    // for later tests.
    doc->RemoveChild(parent); // before the instancer goes
    EXPECT_EQ(Counted::live, 0);
    Rml::Factory::RegisterElementInstancer("counted", nullptr);
}

TEST_F(ContextFixture, DocumentIsDestroyedByRemovingItFromItsParent) {
    // The document's parent node is the context's root element; removing the document from it
    // destroys the document and lowers the context's document count.
    Rml::ObserverPtr<Rml::Element> watch = doc->GetObserverPtr();
    Rml::Element* root = doc->GetParentNode();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(context->GetNumDocuments(), 1);
    root->RemoveChild(doc);
    EXPECT_FALSE(watch);
    EXPECT_EQ(context->GetNumDocuments(), 0);
}

TEST_F(ContextFixture, AttributesIdsAndClasses) {
    Rml::Element* e = Add(doc, "div");
    e->SetId("window");
    EXPECT_EQ(doc->GetElementById("window"), e);
    // The integer 42 reads back as the string "42"; later, SetClass("a", false) on "a b" leaves
    // "b".
    e->SetAttribute("value", 42);
    EXPECT_EQ(e->GetAttribute<Rml::String>("value", ""), "42");
    e->SetAttribute("disabled", true);
    EXPECT_TRUE(e->HasAttribute("disabled"));
    e->RemoveAttribute("disabled");
    EXPECT_FALSE(e->HasAttribute("disabled"));
    e->SetClassNames("a b");
    EXPECT_TRUE(e->IsClassSet("b"));
    e->SetClass("a", false);
    EXPECT_EQ(e->GetClassNames(), "b");
    e->SetPseudoClass("checked", true);
    EXPECT_TRUE(e->IsPseudoClassSet("checked"));
}

// Logs each call as name:phase:current tag:target tag:button:mouse_x; absent parameters show as -1
// and 0, and mouse_x is truncated, so 12.5 is logged as 12. With stop set it halts propagation
// after logging.
struct Recorder : Rml::EventListener {
    std::vector<std::string>* log;
    std::string name;
    bool stop = false;
    Recorder(std::vector<std::string>* l, std::string n, bool s = false) : log(l), name(std::move(n)), stop(s) {}
    void ProcessEvent(Rml::Event& event) override {
        const char* phase = event.GetPhase() == Rml::EventPhase::Target   ? "target"
                            : event.GetPhase() == Rml::EventPhase::Bubble ? "bubble"
                                                                          : "capture";
        log->push_back(name + ":" + phase + ":" + event.GetCurrentElement()->GetTagName() + ":" +
                       event.GetTargetElement()->GetTagName() + ":" +
                       std::to_string(event.GetParameter<int>("button", -1)) + ":" +
                       std::to_string(int(event.GetParameter<float>("mouse_x", 0.f))));
        if (stop) event.StopPropagation();
    }
};

TEST_F(ContextFixture, ClickReachesChildThenParentAndStopsWhereAsked) {
    Rml::Element* parent = Add(doc, "div");
    Rml::Element* child = Add(parent, "span");
    std::vector<std::string> log;
    Recorder on_parent(&log, "parent"), on_child(&log, "child"), on_doc(&log, "doc"), capture(&log, "cap");
    parent->AddEventListener(Rml::EventId::Click, &on_parent);
    child->AddEventListener(Rml::EventId::Click, &on_child);
    doc->AddEventListener("click", &on_doc);
    // The third argument registers a capture listener, which runs on the way down before the
    // target; the document's tag appears as body in the log.
    doc->AddEventListener(Rml::EventId::Click, &capture, true);

    // The expected order is capture on the document, target on the span, then bubble on the div
    // and on the document.
    EXPECT_TRUE(child->DispatchEvent(Rml::EventId::Click, {{"button", 0}, {"mouse_x", 12.5f}}));
    std::vector<std::string> expected = {"cap:capture:body:span:0:12", "child:target:span:span:0:12",
                                         "parent:bubble:div:span:0:12", "doc:bubble:body:span:0:12"};
    EXPECT_EQ(log, expected);

    log.clear();
    Recorder stopper(&log, "stopper", true);
    // Added after on_parent on the same element, so both parent listeners still run; propagation
    // stops before the document, whose bubble listener stays silent, and DispatchEvent returns
    // false.
    parent->AddEventListener(Rml::EventId::Click, &stopper);
    EXPECT_FALSE(child->DispatchEvent("click", {}));
    // No parameters were passed this time, so button and mouse_x fall back to -1 and 0.
    expected = {"cap:capture:body:span:-1:0", "child:target:span:span:-1:0", "parent:bubble:div:span:-1:0",
                "stopper:bubble:div:span:-1:0"};
    EXPECT_EQ(log, expected);

    // Focus does not bubble; change does.
    log.clear();
    Recorder focus_parent(&log, "fp"), change_parent(&log, "cp");
    parent->AddEventListener(Rml::EventId::Focus, &focus_parent);
    parent->AddEventListener(Rml::EventId::Change, &change_parent);
    // Focus stays on its target, so the parent's listener hears nothing; change bubbles and
    // reaches it exactly once.
    child->DispatchEvent(Rml::EventId::Focus, {});
    EXPECT_TRUE(log.empty());
    child->DispatchEvent(Rml::EventId::Change, {});
    EXPECT_EQ(log.size(), 1u);
}

// A listener that removes the element it listens on, and the listeners that follow.
struct SelfRemover : Rml::EventListener {
    int calls = 0;
    void ProcessEvent(Rml::Event& event) override {
        calls++;
        Rml::Element* e = event.GetCurrentElement();
        // The returned owner is dropped, so the element is destroyed while its own listener is
        // still running.
        e->GetParentNode()->RemoveChild(e);
    }
};

TEST_F(ContextFixture, HandlersMayDestroyElementsAndListenersDuringDispatch) {
    Rml::Element* parent = Add(doc, "div");
    Rml::Element* child = Add(parent, "span");
    SelfRemover remover;
    std::vector<std::string> log;
    Recorder after(&log, "after");
    child->AddEventListener(Rml::EventId::Click, &remover);
    child->AddEventListener(Rml::EventId::Click, &after);
    Rml::ObserverPtr<Rml::Element> watch = child->GetObserverPtr();
    child->DispatchEvent(Rml::EventId::Click, {});
    EXPECT_EQ(remover.calls, 1);
    EXPECT_FALSE(watch);
    EXPECT_TRUE(log.empty()); // its element is gone, so later listeners of it are skipped

    // A listener destroyed while attached is never called.
    Rml::Element* other = Add(parent, "span");
    // The recorder is destroyed while still attached to other; the test expects the dispatch to
    // leave it out.
    auto temp = std::make_unique<Recorder>(&log, "temp");
    other->AddEventListener(Rml::EventId::Click, temp.get());
    temp.reset();
    other->DispatchEvent(Rml::EventId::Click, {});
    EXPECT_TRUE(log.empty());
}

// Serialises children only: text nodes as quoted text, other elements as tag(children), each entry
// followed by a comma; a p holding "x" gives "p('x',),".
std::string Dump(const Rml::Element* e) {
    std::string s;
    for (int i = 0; i < e->GetNumChildren(); i++) {
        const Rml::Element* c = e->GetChild(i);
        if (auto* t = dynamic_cast<const Rml::ElementText*>(c)) s += "'" + t->GetText() + "'";
        else s += c->GetTagName() + "(" + Dump(c) + ")";
        s += ",";
    }
    return s;
}

TEST_F(ContextFixture, InnerRmlWithEntitiesAndLineBreaks) {
    // Entities decode in text, numeric ones included, while unknown entities and a stray < or &
    // stay literal; a stray closing tag splits the text into two nodes, an unclosed tag takes the
    // rest, and a comment leaves nothing.
    struct Case {
        const char* rml;
        const char* tree;
    } cases[] = {
        {"a &lt;b&gt; &amp; &quot;q&quot;<br/>next", "'a <b> & \"q\"',br(),'next',"},
        {"one<br />two<br>three", "'one',br(),'two',br(),'three',"},
        {"<p>x <b>bold</b> <em>it</em></p><strong>s</strong>", "p('x ',b('bold',),' ',em('it',),),strong('s',),"},
        {"<span>unclosed", "span('unclosed',),"},
        {"stray </b> end", "'stray ',' end',"},
        {"1 < 2 && 3 > 2", "'1 < 2 && 3 > 2',"},
        {"&#65;&#x42;&unknown;", "'AB&unknown;',"},
        {"<!-- note -->after", "'after',"},
    };
    Rml::Element* e = Add(doc, "div");
    // Each SetInnerRML replaces all previous children of e.
    for (const Case& c : cases) {
        e->SetInnerRML(c.rml);
        EXPECT_EQ(Dump(e), c.tree) << c.rml;
    }
    // Both quote styles parse, and the id is registered, so the document finds the span.
    e->SetInnerRML("<span class=\"x y\" id='s'>t</span>");
    Rml::Element* span = e->GetChild(0);
    EXPECT_TRUE(span->IsClassSet("y"));
    EXPECT_EQ(doc->GetElementById("s"), span);
    EXPECT_EQ(e->GetInnerRML().find("<span"), 0u);

    // Attributes are written back in the order they were written or set, so a round trip
    // is stable; a removed one leaves the others in place.
    const std::string ordered = "<p zeta=\"1\" alpha=\"2\" mid=\"3\" beta=\"4\" omega=\"5\" gamma=\"6\" delta=\"7\" "
                                "kappa=\"8\" iota=\"9\" eta=\"10\" theta=\"11\" lambda=\"12\"/>";
    // Twelve attributes in no sorted order, so the round trip shows that insertion order, not name
    // order, is kept.
    e->SetInnerRML(ordered);
    EXPECT_EQ(e->GetInnerRML(), ordered);
    e->SetInnerRML(e->GetInnerRML());
    EXPECT_EQ(e->GetInnerRML(), ordered);
    Rml::Element* p = e->GetChild(0);
    // After these edits zeta keeps first place with its new value, mid is gone without moving the
    // others, and the new attribute comes after lambda.
    p->RemoveAttribute("mid");
    p->SetAttribute("first", std::string("x"));
    p->SetAttribute("zeta", std::string("0"));
    EXPECT_EQ(e->GetInnerRML().rfind("<p zeta=\"0\" alpha=\"2\" beta=\"4\" omega=\"5\"", 0), 0u);
    EXPECT_NE(e->GetInnerRML().find("lambda=\"12\" first=\"x\"/>"), std::string::npos);
}

struct ColourTag : Rml::Element {
    std::vector<std::string> seen;
    explicit ColourTag(const Rml::String& tag) : Element(tag) {}
    // Calls the base first so the element's own attribute handling still runs, then records each
    // changed name.
    void OnAttributeChange(const Rml::ElementAttributes& changed) override {
        Element::OnAttributeChange(changed);
        for (const auto& [name, value] : changed) seen.push_back(name);
    }
};

TEST_F(ContextFixture, CustomTagGetsItsAttributeChanges) {
    Rml::ElementInstancerGeneric<ColourTag> instancer;
    Rml::Factory::RegisterElementInstancer("vantor-color", &instancer);
    Rml::Element* e = Add(doc, "p");
    // Attributes from markup, a valueless one included, arrive at creation, so seen holds just
    // danger; a later SetAttribute reports its own name.
    e->SetInnerRML("<vantor-color danger>alert</vantor-color>");
    auto* tag = dynamic_cast<ColourTag*>(e->GetChild(0));
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->seen, std::vector<std::string>{"danger"});
    tag->SetAttribute("primary", "");
    EXPECT_EQ(tag->seen.back(), "primary");
    // Clearing the inner RML destroys the tag before its stack instancer is unregistered and goes
    // out of scope.
    e->SetInnerRML(""); // released through its instancer
    EXPECT_EQ(e->GetNumChildren(), 0);
    Rml::Factory::RegisterElementInstancer("vantor-color", nullptr);
}

struct DocPlugin : Rml::Plugin {
    int loads = 0, elements = 0, inits = 0, unloads = 0;
    void OnDocumentUnload(Rml::ElementDocument*) override { unloads++; }
    // Only document events are requested, so OnElementCreate stays uncalled in this test.
    int GetEventClasses() override { return EVT_DOCUMENT; }
    void OnInitialise() override { inits++; }
    void OnDocumentLoad(Rml::ElementDocument* d) override {
        loads++;
        d->SetId("loaded");
    }
    void OnElementCreate(Rml::Element*) override { elements++; }
};

TEST_F(ContextFixture, PluginSeesCreatedDocuments) {
    DocPlugin plugin;
    Rml::RegisterPlugin(&plugin);
    // Registering after Initialise calls OnInitialise at once.
    EXPECT_EQ(plugin.inits, 1); // already initialised: runs at once
    Rml::ElementDocument* second = context->CreateDocument();
    // Only the document created after registering counts: loads goes to 1 and the plugin's id is
    // already set when CreateDocument returns.
    EXPECT_EQ(plugin.loads, 1);
    EXPECT_EQ(second->GetId(), "loaded");
    Add(second, "div");
    EXPECT_EQ(plugin.elements, 0); // element events were not asked for
    second->GetParentNode()->RemoveChild(second);
    EXPECT_EQ(plugin.unloads, 1);
    // Unregistered before the stack plugin is destroyed.
    Rml::UnregisterPlugin(&plugin);
}

struct InlineListeners : Rml::EventListenerInstancer {
    std::vector<std::string> values;
    // Records the attribute value and returns nullptr, so no listener is attached to the button.
    Rml::EventListener* InstanceEventListener(const Rml::String& value, Rml::Element*) override {
        values.push_back(value);
        return nullptr;
    }
};

TEST_F(ContextFixture, InlineEventAttributesGoToTheListenerInstancer) {
    InlineListeners instancer;
    // As with element instancers, the registration is cleared before the stack instancer goes out
    // of scope.
    Rml::Factory::RegisterEventListenerInstancer(&instancer);
    Rml::Element* e = Add(doc, "div");
    e->SetInnerRML("<button onclick=\"go()\">x</button>");
    EXPECT_EQ(instancer.values, std::vector<std::string>{"go()"});
    Rml::Factory::RegisterEventListenerInstancer(nullptr);
}

TEST_F(ContextFixture, FocusFollowsTheFocusProperty) {
    doc->Show();
    Rml::Element* a = Add(doc, "button");
    Rml::Element* b = Add(doc, "button");
    // focus: none makes b refuse focus, so its Focus returns false and the focus stays on a.
    b->SetProperty("focus", "none");
    EXPECT_TRUE(a->Focus()); // styles are brought up to date first
    EXPECT_EQ(context->GetFocusElement(), a);
    EXPECT_TRUE(a->IsPseudoClassSet("focus"));
    EXPECT_FALSE(b->Focus());
    EXPECT_EQ(context->GetFocusElement(), a);
    // Removing the focused element moves focus to its document.
    doc->RemoveChild(a);
    EXPECT_EQ(context->GetFocusElement(), doc);
}

// Each element that the focus enters or leaves hears it as its own target; moves inside an
// element pass it by, and only the focused element matches ":focus".
TEST_F(ContextFixture, FocusAndBlurReachEveryElementTheFocusEntersOrLeaves) {
    doc->Show();
    Rml::Element* row = Add(doc, "div");
    Rml::Element* first = Add(row, "button");
    Rml::Element* second = Add(row, "button");
    Rml::Element* outside = Add(doc, "button");
    std::vector<std::string> log;
    Recorder on_row(&log, "row"), on_first(&log, "first"), on_second(&log, "second"), on_outside(&log, "outside");
    // The same recorder listens for focus and blur, so entries do not tell the two apart; only
    // their order does.
    for (auto [element, recorder] : {std::pair{row, &on_row}, std::pair{first, &on_first},
                                     std::pair{second, &on_second}, std::pair{outside, &on_outside}}) {
        element->AddEventListener(Rml::EventId::Focus, recorder);
        element->AddEventListener(Rml::EventId::Blur, recorder);
    }
    struct Step {
        Rml::Element* focus;
        std::vector<std::string> heard;
    };
    // Entries read name:phase:current tag:target tag; blur comes before focus.
    const Step steps[] = {
        {outside, {"outside:target:button:button:-1:0"}},
        {first, {"outside:target:button:button:-1:0", "first:target:button:button:-1:0", "row:target:div:div:-1:0"}},
        {second, {"first:target:button:button:-1:0", "second:target:button:button:-1:0"}},
        {outside, {"second:target:button:button:-1:0", "row:target:div:div:-1:0", "outside:target:button:button:-1:0"}},
    };
    for (const Step& step : steps) {
        log.clear();
        // From first to second the focus stays inside row, so row hears neither event; row is
        // never the focused element, so it never matches :focus.
        ASSERT_TRUE(step.focus->Focus());
        EXPECT_EQ(log, step.heard) << step.focus->GetTagName();
        EXPECT_FALSE(row->IsPseudoClassSet("focus"));
    }
    EXPECT_TRUE(outside->IsPseudoClassSet("focus"));
    EXPECT_FALSE(second->IsPseudoClassSet("focus"));

    // A blur hands the focus back to the document and tells the chain it leaves.
    ASSERT_TRUE(second->Focus());
    log.clear();
    second->Blur();
    EXPECT_EQ(context->GetFocusElement(), doc);
    EXPECT_EQ(log, (std::vector<std::string>{"second:target:button:button:-1:0", "row:target:div:div:-1:0"}));
    // The document holds the focus after the blur, yet does not match :focus.
    EXPECT_FALSE(doc->IsPseudoClassSet("focus"));
}

// A document that is hidden while it holds the focus, or that another shown document takes
// the focus from, tells its focused element: a widget that follows its focus must not stay
// lit in a menu that no longer has it.
TEST_F(ContextFixture, HidingOrCoveringTheFocusedDocumentBlursItsFocusedElement) {
    struct Case {
        const char* name;
        // Captureless lambdas convert to this function pointer; each case takes the focus away
        // from doc in its own way.
        void (*leave)(Rml::ElementDocument* doc, Rml::ElementDocument* other);
        bool other_focused;
    };
    const Case cases[] = {
        {"hide", [](Rml::ElementDocument* doc, Rml::ElementDocument*) { doc->Hide(); }, false},
        {"show another",
         [](Rml::ElementDocument*, Rml::ElementDocument* other) { other->Show(Rml::ModalFlag::None, Rml::FocusFlag::Auto); },
         true},
    };
    // other is created once and hidden again at the end of each case, so both cases start from the
    // same state.
    Rml::ElementDocument* other = context->CreateDocument();
    for (const Case& c : cases) {
        doc->Show();
        Rml::Element* row = Add(doc, "div");
        Rml::Element* button = Add(row, "button");
        std::vector<std::string> log;
        Recorder on_row(&log, "row"), on_button(&log, "button");
        row->AddEventListener(Rml::EventId::Blur, &on_row);
        button->AddEventListener(Rml::EventId::Blur, &on_button);
        ASSERT_TRUE(button->Focus()) << c.name;

        c.leave(doc, other);
        EXPECT_EQ(log, (std::vector<std::string>{"button:target:button:button:-1:0", "row:target:div:div:-1:0"}))
            << c.name;
        EXPECT_FALSE(button->IsPseudoClassSet("focus")) << c.name;
        // Hiding leaves no element focused, while showing other with automatic focus hands it the
        // focus.
        EXPECT_EQ(context->GetFocusElement(), c.other_focused ? other : nullptr) << c.name;
        // Removing row destroys row and button before their recorders go out of scope at the end
        // of the iteration, so no element keeps a dead listener.
        doc->RemoveChild(row);
        other->Hide();
    }
}

} // namespace

namespace {
TEST_F(ContextFixture, TabOrderRunsForwardAndWraps) {
    doc->Show();
    Rml::Element* a = Add(doc, "button");
    Rml::Element* group = Add(doc, "div");
    Rml::Element* b = Add(group, "button");
    Rml::Element* c = Add(doc, "button");
    // group gets no tab-index and is skipped; context->Update applies the properties before any
    // search.
    for (Rml::Element* e : {a, b, c}) e->SetProperty("tab-index", "auto");
    context->Update();
    // A null start gives the first tab element; past the last the search wraps to the first, and
    // false as the second argument searches backwards, so from a it reaches c.
    EXPECT_EQ(doc->FindNextTabElement(nullptr), a);
    EXPECT_EQ(doc->FindNextTabElement(a), b);
    EXPECT_EQ(doc->FindNextTabElement(group), b); // from an element that takes no tab
    EXPECT_EQ(doc->FindNextTabElement(b), c);
    EXPECT_EQ(doc->FindNextTabElement(c), a);
    EXPECT_EQ(doc->FindNextTabElement(a, false), c);
    // display: none drops c from the order after the next update, so from b the search wraps to a.
    c->SetProperty("display", "none");
    context->Update();
    EXPECT_EQ(doc->FindNextTabElement(b), a);
}
} // namespace
