// Input, focus and form controls: text fields, selects, Tab order and nav-* moves,
// hover and cursors, drag and wheel scrolling.
#include <functional>
#include <string>
#include <vector>

#include <RmlUi/Core/Input.h>
#include <RmlUi/Debugger.h>

#include "paint_fixture.h"

namespace {

using namespace Rml::Input;
using rml_test::PaintFixture;

// Logs the type and the value parameter of each event it hears in two parallel vectors; value is
// empty for events without one.
struct Recorder : Rml::EventListener {
    std::vector<std::string> events;
    std::vector<std::string> values;
    void ProcessEvent(Rml::Event& event) override {
        events.push_back(event.GetType());
        values.push_back(event.GetParameter<Rml::String>("value", ""));
    }
    int Count(const std::string& type) const { return int(std::count(events.begin(), events.end(), type)); }
};

using InputTest = PaintFixture;

// The fixture's Load takes a style sheet and markup; system and render are the fixture's recording
// interfaces.
TEST_F(InputTest, PasswordFieldShowsMarksAndReportsTheRealValue) {
    Load("input { display: inline-block; width: 120px; height: 20px; }", R"(<input id="pw" type="password"/>)");
    auto* input = dynamic_cast<Rml::ElementFormControlInput*>(Get("pw"));
    ASSERT_NE(input, nullptr);
    Recorder changes;
    input->AddEventListener(Rml::EventId::Change, &changes);
    ASSERT_TRUE(input->Focus());
    // Focusing a text field asks the system interface to show the on-screen keyboard, counted once
    // here.
    EXPECT_EQ(system.keyboard_shown, 1);
    context->ProcessTextInput("s3cr");
    context->ProcessTextInput('t');
    // The caret sits between r and t in "s3crt", so the backspace below removes r.
    context->ProcessKeyDown(KI_LEFT, 0);
    context->ProcessKeyDown(KI_BACK, 0); // removes the 'r' before the caret
    EXPECT_EQ(input->GetValue(), "s3ct");
    // The display text holds one mark per character, four for the four-character value, while
    // GetValue keeps the real text.
    EXPECT_EQ(input->GetDisplayText(), "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
    // Three changes: "s3cr", then "s3crt" after the typed t, then "s3ct" after the backspace. The
    // arrow key changes nothing and sends none.
    ASSERT_EQ(changes.values.size(), 3u);
    EXPECT_EQ(changes.values[0], "s3cr");
    EXPECT_EQ(changes.values[2], "s3ct");
    // Copying a password leaves the clipboard alone; a plain field copies its text.
    system.clipboard = "kept";
    context->ProcessKeyDown(KI_C, KM_CTRL);
    EXPECT_EQ(system.clipboard, "kept");
    // Switching type in place keeps the value and allows copying.
    input->SetAttribute("type", "text");
    context->ProcessKeyDown(KI_C, KM_CTRL);
    EXPECT_EQ(system.clipboard, "s3ct");
    context->ProcessKeyDown(KI_END, 0);
    // End moves the caret after the text, so the paste appends the clipboard.
    context->ProcessKeyDown(KI_V, KM_CTRL);
    EXPECT_EQ(input->GetValue(), "s3cts3ct");
    // The masked text is what gets drawn: four bullets, then a caret.
    input->SetAttribute("type", "password");
    input->SetValue("ab");
    Frame();
    int glyphs = 0;
    // Each textured draw contributes indices / 6 quads, so this counts glyph quads; untextured
    // geometry is not counted.
    for (const auto& d : render.GetDraws())
        if (d.texture) glyphs += int(d.indices.size()) / 6;
    EXPECT_EQ(glyphs, 2);
    // Blurring hides the keyboard once, matching the single show.
    input->Blur();
    EXPECT_EQ(system.keyboard_hidden, 1);
}

TEST_F(InputTest, EditingKeysWorkOnWholeCharacters) {
    Load("", R"(<input id="t"/>)");
    auto* input = dynamic_cast<Rml::ElementFormControlInput*>(Get("t"));
    ASSERT_TRUE(input->Focus());
    context->ProcessTextInput("a\xC3\xA9z"); // a é z
    context->ProcessKeyDown(KI_LEFT, 0);
    // The caret is after é, and the backspace removes both of its bytes, leaving "az".
    context->ProcessKeyDown(KI_BACK, 0);
    EXPECT_EQ(input->GetValue(), "az");
    context->ProcessKeyDown(KI_HOME, 0);
    // Home puts the caret before a, and Delete removes it, leaving "z".
    context->ProcessKeyDown(KI_DELETE, 0);
    EXPECT_EQ(input->GetValue(), "z");
    context->ProcessTextInput("\n\t"); // control characters are not text
    EXPECT_EQ(input->GetValue(), "z");
}

TEST_F(InputTest, CheckboxTogglesAndRadiosOfOneNameExcludeEachOther) {
    Load("input { display: block; width: 20px; height: 20px; }",
         R"(<input id="c" type="checkbox" value="yes"/><input id="r1" type="radio" name="g" value="1"/>)"
         R"(<input id="r2" type="radio" name="g" value="2"/>)");
    Recorder rec;
    doc->AddEventListener(Rml::EventId::Change, &rec);
    // Each input is a 20px block, so y 5, 25 and 45 land on c, r1 and r2.
    auto click = [&](int y) {
        context->ProcessMouseMove(5, y, 0);
        context->ProcessMouseButtonDown(0, 0);
        context->ProcessMouseButtonUp(0, 0);
    };
    click(5);
    EXPECT_TRUE(Get("c")->IsPseudoClassSet("checked"));
    click(5);
    EXPECT_FALSE(Get("c")->HasAttribute("checked"));
    click(25);
    click(45);
    EXPECT_FALSE(Get("r1")->IsPseudoClassSet("checked"));
    EXPECT_TRUE(Get("r2")->IsPseudoClassSet("checked"));
    click(45); // a checked radio stays checked
    EXPECT_TRUE(Get("r2")->HasAttribute("checked"));
    // Four changes only: checking r2 sends none for the r1 it unchecks, and clicking the checked
    // r2 again sends none either.
    EXPECT_EQ(rec.values, (std::vector<std::string>{"yes", "", "1", "2"}));
    // Typing does not reach a checkbox.
    ASSERT_TRUE(Get("c")->Focus());
    context->ProcessTextInput("x");
    EXPECT_EQ(dynamic_cast<Rml::ElementFormControlInput*>(Get("c"))->GetValue(), "yes");
}

// The select is 24px tall and each option row 20px, so the open box starts at y 24 and its rows
// follow every 20px. The box is grey for the pixel test.
class SelectTest : public PaintFixture {
protected:
    Rml::ElementFormControlSelect* select = nullptr;
    Recorder changes;
    void SetUp() override {
        PaintFixture::SetUp();
        Load(
            "select { display: block; position: relative; width: 120px; height: 24px; } selectvalue { display: block; "
            "height: 24px; }"
            "option { display: block; height: 20px; } selectbox { width: 120px; background-color: #ccc; }",
            R"(<select id="s"><option value="a">Alpha</option><option value="b">Beta</option><option value="c">Gamma</option></select>)");
        select = dynamic_cast<Rml::ElementFormControlSelect*>(Get("s"));
        ASSERT_NE(select, nullptr);
        select->AddEventListener(Rml::EventId::Change, &changes);
        // Lays the page out before each test so clicks hit the final boxes.
        context->Update();
    }
    void ClickAt(int x, int y) {
        context->ProcessMouseMove(x, y, 0);
        context->ProcessMouseButtonDown(0, 0);
        context->ProcessMouseButtonUp(0, 0);
        // Updating after each click makes open or close changes show in layout before the next
        // offset is read.
        context->Update();
    }
};

TEST_F(SelectTest, ClickOpensWithCheckedValueAndChoosingAnOptionChangesOnceAndCloses) {
    EXPECT_EQ(select->GetNumOptions(), 3);
    // GetNumChildren() without true counts only DOM children; selectvalue is reached through
    // GetChild(0) although it is not among them.
    EXPECT_EQ(select->GetNumChildren(), 0); // the options moved into the box
    Rml::Element* value = select->GetChild(0);
    ASSERT_EQ(value->GetTagName(), "selectvalue");
    ClickAt(50, 12);
    EXPECT_TRUE(select->IsSelectBoxOpen());
    EXPECT_TRUE(value->IsPseudoClassSet("checked"));
    EXPECT_EQ(context->GetFocusElement(), select);
    Rml::Element* beta = select->GetOption(1);
    Rml::Vector2f at = beta->GetAbsoluteOffset(Rml::BoxArea::Border);
    EXPECT_EQ(at.y, 44.f); // below the select: 24 + 20
    // The +5 offsets land inside the option row rather than on its top edge.
    ClickAt(int(at.x) + 5, int(at.y) + 5);
    EXPECT_EQ(select->GetValue(), "b");
    EXPECT_EQ(changes.Count("change"), 1);
    EXPECT_EQ(changes.values.back(), "b");
    EXPECT_FALSE(select->IsSelectBoxOpen());
    EXPECT_FALSE(value->IsPseudoClassSet("checked"));
    EXPECT_TRUE(beta->IsPseudoClassSet("checked"));
    EXPECT_EQ(value->GetInnerRML(), "Beta");
    // Choosing the same option again is no change.
    ClickAt(50, 12);
    ClickAt(int(at.x) + 5, int(at.y) + 5);
    // Reopening and choosing the same Beta leaves the change count at one.
    EXPECT_EQ(changes.Count("change"), 1);
}

TEST_F(SelectTest, OpenBoxIsDrawnAndHitAboveLaterSiblings) {
    Rml::Element* after = doc->AppendChild(doc->CreateElement("div"));
    after->SetProperty("height", "80px");
    after->SetProperty("background-color", "#00ff00");
    context->Update();
    // The green sibling starts at y 24, below the select, and the open box covers y 24 to 84, so
    // pixel (60, 50) lies under both.
    ClickAt(50, 12);
    ASSERT_TRUE(select->IsSelectBoxOpen());
    Frame();
    // The box (grey) covers the green sibling below the select.
    const unsigned char* px = render.GetImage().At(60, 50);
    // A green pixel would fail at least one of these two channel checks whatever its byte order,
    // so passing both shows the box is drawn on top.
    EXPECT_EQ(px[1], 0xcc);
    EXPECT_EQ(px[0], 0xcc);
    Rml::Vector2f at = select->GetOption(2)->GetAbsoluteOffset(Rml::BoxArea::Border);
    // Clicking where Gamma lies over the sibling chooses it, so hit testing also sees the box
    // first.
    ClickAt(int(at.x) + 5, int(at.y) + 5);
    EXPECT_EQ(select->GetValue(), "c");
}

TEST_F(SelectTest, SetValueSelectsTheOptionAndUnknownValuesAreIgnored) {
    select->SetValue("c");
    EXPECT_EQ(select->GetSelection(), 2);
    // SetValue sends a change just as a click does.
    EXPECT_EQ(changes.Count("change"), 1);
    select->SetValue("nope");
    EXPECT_EQ(select->GetSelection(), 2);
    EXPECT_EQ(select->GetValue(), "c");
    // The value follows content set later on the chosen option or inside it, and only on that one.
    Rml::Element* value = select->GetChild(0);
    select->GetOption(2)->SetInnerRML("<span>Gamma</span>");
    EXPECT_EQ(value->GetInnerRML(), select->GetOption(2)->GetInnerRML());
    select->GetOption(2)->GetChild(0)->SetInnerRML("Delta");
    select->GetOption(1)->SetInnerRML("Other");
    EXPECT_EQ(value->GetInnerRML(), select->GetOption(2)->GetInnerRML());
    EXPECT_NE(value->GetInnerRML().find("Delta"), Rml::String::npos);
    // Focus elsewhere closes an open box.
    ClickAt(50, 12);
    ASSERT_TRUE(select->IsSelectBoxOpen());
    // x 150 is past the 120px select and its box, so this click lands elsewhere and takes the
    // focus away.
    ClickAt(150, 110);
    EXPECT_FALSE(select->IsSelectBoxOpen());
}

// The open list holds the keys: nothing else on the page hears them while the highlight
// moves over the options that can be chosen; Return chooses, any other key closes keeping
// the value.
TEST_F(SelectTest, KeysOpenTheListMoveTheHighlightAndChooseOrCloseKeepingTheValue) {
    // Index -1 appends Delta as the fourth option; false makes it impossible to choose, which is
    // why Down stops at index 2.
    select->Add("Delta", "d", -1, false); // cannot be chosen
    select->SetValue("b");
    ASSERT_TRUE(select->Focus());
    Recorder page;
    doc->AddEventListener(Rml::EventId::Keydown, &page);
    // Clears the change that SetValue("b") sent, so the final count measures only the key-driven
    // choice.
    changes.events.clear();
    struct Step {
        int key;
        bool open;
        int highlight;
        const char* value;
        int page_keys; // keydowns the page has heard so far
    };
    // Trace: Return on the closed list reaches the page (count 1) and opens on b (highlight 1).
    // Left and Up at index 0 change nothing. Space opens the closed list and also reaches the page
    // (count 2). F15 only closes.
    const Step steps[] = {
        {KI_RETURN, true, 1, "b", 1}, // a closed select lets the page hear the key, then opens
        {KI_DOWN, true, 2, "b", 1},   {KI_DOWN, true, 2, "b", 1}, // Delta is skipped
        {KI_LEFT, true, 2, "b", 1},   {KI_UP, true, 1, "b", 1},       {KI_UP, true, 0, "b", 1},
        {KI_UP, true, 0, "b", 1},     {KI_ESCAPE, false, -1, "b", 1}, // closed, the value kept
        {KI_SPACE, true, 1, "b", 2},  {KI_F15, false, -1, "b", 2},    // any other key closes too
        {KI_RETURN, true, 1, "b", 3}, {KI_DOWN, true, 2, "b", 3},     {KI_RETURN, false, -1, "c", 3}, // chosen
    };
    for (const Step& step : steps) {
        context->ProcessKeyDown(step.key, 0);
        SCOPED_TRACE(testing::Message() << "after key " << step.key << " to " << step.value);
        EXPECT_EQ(select->IsSelectBoxOpen(), step.open);
        EXPECT_EQ(select->GetHighlight(), step.highlight);
        // Exactly the highlighted option has :highlight; a highlight of -1 means none does.
        for (int i = 0; i < select->GetNumOptions(); i++)
            EXPECT_EQ(select->GetOption(i)->IsPseudoClassSet("highlight"), i == step.highlight) << i;
        EXPECT_EQ(select->GetValue(), step.value);
        EXPECT_EQ(page.Count("keydown"), step.page_keys);
        EXPECT_EQ(context->GetFocusElement(), select);
    }
    EXPECT_EQ(changes.Count("change"), 1);
    EXPECT_EQ(changes.values.back(), "c");
    // A list opened without a chosen option starts on the first that can be chosen.
    select->RemoveAll();
    select->Add("Off", "x", -1, false);
    select->Add("On", "y");
    // The list is closed after the previous Return, so this Return opens it with nothing chosen,
    // and the highlight goes to On at index 1.
    context->ProcessKeyDown(KI_RETURN, 0);
    EXPECT_EQ(select->GetHighlight(), 1);
}

// Each element that the pointer enters or leaves hears it as its own target: the outermost
// entered first, the innermost left first; moves inside an element pass it by.
TEST_F(InputTest, HoverReachesEveryElementThePointerEntersOrLeaves) {
    // With row at the origin, its 10px padding places button at 10 to 110 by 10 to 50 and text at
    // 10 to 60 by 10 to 30. Other lies below row, from y 80, so (100, 40) is inside button only,
    // (5, 5) is row padding only, and (5, 90) is inside other.
    Load("div, span { display: block; } #row { width: 200px; height: 60px; padding: 10px; }"
         "#button { width: 100px; height: 40px; } #text { width: 50px; height: 20px; }"
         "#other { width: 200px; height: 40px; }",
         R"(<div id="row"><div id="button"><span id="text">Go</span></div></div><div id="other"></div>)");
    std::vector<std::string> heard;
    struct Named : Rml::EventListener {
        std::vector<std::string>* heard;
        void ProcessEvent(Rml::Event& event) override {
            // A copy heard while bubbling from a child would carry ":not-target" and fail the
            // match.
            heard->push_back(event.GetCurrentElement()->GetId() + ":" + event.GetType() +
                             (event.GetPhase() == Rml::EventPhase::Target ? "" : ":not-target"));
        }
    } named;
    named.heard = &heard;
    for (const char* id : {"row", "button", "text", "other"})
        for (auto event : {Rml::EventId::Mouseover, Rml::EventId::Mouseout}) Get(id)->AddEventListener(event, &named);
    struct Step {
        int x, y;
        std::vector<std::string> heard;
        std::vector<std::string> hovered;
    };
    const Step steps[] = {
        {15, 15, {"row:mouseover", "button:mouseover", "text:mouseover"}, {"row", "button", "text"}},
        {100, 40, {"text:mouseout"}, {"row", "button"}},
        {15, 15, {"text:mouseover"}, {"row", "button", "text"}},
        {5, 5, {"text:mouseout", "button:mouseout"}, {"row"}},
        {5, 90, {"row:mouseout", "other:mouseover"}, {"other"}},
        {15, 15, {"other:mouseout", "row:mouseover", "button:mouseover", "text:mouseover"}, {"row", "button", "text"}},
    };
    for (const Step& step : steps) {
        heard.clear();
        context->ProcessMouseMove(step.x, step.y, 0);
        EXPECT_EQ(heard, step.heard) << step.x << ", " << step.y;
        std::vector<std::string> hovered;
        for (const char* id : {"row", "button", "text", "other"})
            if (Get(id)->IsPseudoClassSet("hover")) hovered.push_back(id);
        EXPECT_EQ(hovered, step.hovered) << step.x << ", " << step.y;
    }
    heard.clear();
    context->ProcessMouseLeave();
    // Leaving the context sends mouseout from the innermost hovered element outwards.
    EXPECT_EQ(heard, (std::vector<std::string>{"text:mouseout", "button:mouseout", "row:mouseout"}));
}

TEST_F(InputTest, NavPropertiesMoveFocusAndNoneKeepsIt) {
    // focus: auto and tab-index: auto make the buttons focusable and part of the Tab order.
    Load("button { display: block; height: 20px; focus: auto; tab-index: auto; }"
         "#a { nav-down: #c; nav-left: none; } #c { nav-up: auto; }",
         R"(<button id="a">A</button><button id="b">B</button><button id="c">C</button>)");
    ASSERT_TRUE(Get("a")->Focus());
    // ProcessKeyDown returns false because the nav move consumed the key.
    EXPECT_FALSE(context->ProcessKeyDown(KI_DOWN, 0));
    EXPECT_EQ(context->GetFocusElement(), Get("c"));
    ASSERT_TRUE(Get("a")->Focus());
    context->ProcessKeyDown(KI_LEFT, 0);
    EXPECT_EQ(context->GetFocusElement(), Get("a"));
    // auto: the nearest focusable element that way.
    ASSERT_TRUE(Get("c")->Focus());
    context->ProcessKeyDown(KI_UP, 0);
    EXPECT_EQ(context->GetFocusElement(), Get("b"));
}

TEST_F(InputTest, TabOrderWrapsBothWays) {
    Load("button { display: block; height: 20px; focus: auto; tab-index: auto; } #skip { tab-index: none; }",
         R"(<button id="a">A</button><button id="skip">S</button><button id="b">B</button>)");
    ASSERT_TRUE(Get("a")->Focus());
    // Tab from a passes over skip to b; Tab from b wraps to a, and Shift+Tab from a wraps back to
    // b.
    context->ProcessKeyDown(KI_TAB, 0);
    EXPECT_EQ(context->GetFocusElement(), Get("b"));
    context->ProcessKeyDown(KI_TAB, 0);
    EXPECT_EQ(context->GetFocusElement(), Get("a"));
    context->ProcessKeyDown(KI_TAB, KM_SHIFT);
    EXPECT_EQ(context->GetFocusElement(), Get("b"));
}

// Focus and blur say whether a mouse press moved the focus: a list that scrolls its focused
// row into view does so for keys and calls, and leaves the row under a pressing pointer.
TEST_F(InputTest, FocusAndBlurTellAMovePressedByThePointerFromOneByKeysOrCalls) {
    Load("#list { width: 100px; height: 40px; overflow-y: auto; }"
         "button { display: block; height: 20px; focus: auto; tab-index: auto; nav-down: auto; }",
         R"(<div id="list"><button id="a">A</button><button id="b">B</button><button id="c">C</button></div>)");
    struct Heard : Rml::EventListener {
        std::vector<std::string> log;
        void ProcessEvent(Rml::Event& event) override {
            log.push_back(event.GetTargetElement()->GetId() + ":" + event.GetType() + ":" +
                          (event.GetParameter<bool>("by_pointer", false) ? "pointer" : "keys"));
        }
    } heard;
    for (const char* id : {"a", "b", "c"}) {
        Get(id)->AddEventListener(Rml::EventId::Focus, &heard);
        Get(id)->AddEventListener(Rml::EventId::Blur, &heard);
    }
    Rml::Element* list = Get("list");
    // The list is 40px tall over 20px rows, so at scroll 15 rows a, b and c show at y -15, 5 and
    // 25 within it. That puts y 35 on c and y 2 on a.
    list->SetScrollTop(15.f); // "a" is partly hidden above, "c" partly below
    ASSERT_EQ(list->GetScrollTop(), 15.f);
    struct Case {
        const char* name;
        std::function<void()> move;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {"Focus() call", [&] { Get("a")->Focus(true); }, {"a:focus:keys"}},
        {"press on c", [&] {
             // Nothing is focused before the first case, so Focus() alone sends no blur, while
             // this press sends a blur for a.
             context->ProcessMouseMove(10, 35, 0);
             context->ProcessMouseButtonDown(0, 0);
         },
         {"a:blur:pointer", "c:focus:pointer"}},
        {"release", [&] { context->ProcessMouseButtonUp(0, 0); }, {}},
        {"Tab", [&] { context->ProcessKeyDown(KI_TAB, 0); }, {"c:blur:keys", "a:focus:keys"}},
        {"Down", [&] { context->ProcessKeyDown(KI_DOWN, 0); }, {"a:blur:keys", "b:focus:keys"}},
        {"Blur() call", [&] { Get("b")->Blur(); }, {"b:blur:keys"}},
        {"press on a", [&] {
             context->ProcessMouseMove(10, 2, 0);
             context->ProcessMouseButtonDown(0, 0);
             context->ProcessMouseButtonUp(0, 0);
         },
         {"a:focus:pointer"}},
    };
    for (const Case& c : cases) {
        heard.log.clear();
        c.move();
        EXPECT_EQ(heard.log, c.heard) << c.name;
    }
    // The engine itself moves no scroll for a focus.
    EXPECT_EQ(list->GetScrollTop(), 15.f);
}

TEST_F(InputTest, HoverClickCursorDragAndWheel) {
    Load("#h { width: 100px; height: 30px; cursor: pointer; drag: drag; }"
         "#s { width: 100px; height: 50px; overflow-y: auto; line-height: 10px; } #tall { height: 400px; }",
         R"(<div id="h"></div><div id="s"><div id="tall"></div></div>)");
    Recorder rec;
    Rml::Element* h = Get("h");
    for (auto id : {Rml::EventId::Mouseover, Rml::EventId::Mouseout, Rml::EventId::Click, Rml::EventId::Dragstart,
                    Rml::EventId::Drag, Rml::EventId::Dragend})
        h->AddEventListener(id, &rec);
    // ProcessMouseMove returns false because the pointer is over a document element.
    EXPECT_FALSE(context->ProcessMouseMove(10, 10, 0));
    EXPECT_TRUE(h->IsPseudoClassSet("hover"));
    ASSERT_FALSE(system.cursors.empty());
    // The cursor property of the hovered element is passed to the system interface.
    EXPECT_EQ(system.cursors.back(), "pointer");
    context->ProcessMouseButtonDown(0, 0);
    context->ProcessMouseButtonUp(0, 0);
    EXPECT_EQ(rec.Count("click"), 1);
    context->ProcessMouseButtonDown(0, 0);
    // Holding the button while moving over a drag: drag element starts a drag: one dragstart, a
    // drag per move and a dragend on release.
    context->ProcessMouseMove(30, 12, 0);
    context->ProcessMouseMove(40, 12, 0);
    context->ProcessMouseButtonUp(0, 0);
    EXPECT_EQ(rec.Count("dragstart"), 1);
    EXPECT_EQ(rec.Count("drag"), 2);
    EXPECT_EQ(rec.Count("dragend"), 1);
    EXPECT_EQ(rec.Count("click"), 1); // a drag is no click
    // y 50 is below #h (30px tall) and inside #s, so h hears its only mouseout and the cursor
    // resets to the empty name.
    context->ProcessMouseMove(10, 50, 0);
    EXPECT_EQ(rec.Count("mouseout"), 1);
    EXPECT_FALSE(h->IsPseudoClassSet("hover"));
    EXPECT_EQ(system.cursors.back(), "");
    // The wheel scrolls #s, the scrollable element under the pointer, and the call returns false
    // because the event was consumed.
    EXPECT_FALSE(context->ProcessMouseWheel(1.f, 0));
    EXPECT_EQ(Get("s")->GetScrollTop(), 30.f);
    context->ProcessMouseLeave();
    EXPECT_EQ(context->GetHoverElement(), nullptr);
}

TEST_F(InputTest, DebuggerKeepsOnlyItsVisibilityForOneContext) {
    // Initialise rejects a null context, and SetVisible has no effect before a context is
    // attached.
    EXPECT_FALSE(Rml::Debugger::Initialise(nullptr));
    Rml::Debugger::SetVisible(true);
    EXPECT_FALSE(Rml::Debugger::IsVisible()); // not attached yet
    ASSERT_TRUE(Rml::Debugger::Initialise(context));
    // A second Initialise on the same context fails.
    EXPECT_FALSE(Rml::Debugger::Initialise(context));
    Rml::Debugger::SetVisible(true);
    EXPECT_TRUE(Rml::Debugger::IsVisible());
    Rml::RemoveContext(context->GetName());
    // The pointer is cleared once its context has been removed.
    context = nullptr;
    EXPECT_EQ(Rml::Debugger::GetHostContext(), nullptr);
    EXPECT_FALSE(Rml::Debugger::IsVisible());
}

TEST_F(InputTest, TextLoadedBeforeItsFontIsMeasuredAgain) {
    // With font resources released, the text is first measured with a fallback advance: 4
    // characters at 10px each for 20px text gives 40.
    Rml::ReleaseFontResources();
    Load("#t { display: inline-block; font-size: 20px; }", R"(<div><span id="t">mmmm</span></div>)");
    float fixed = Get("t")->GetBox().GetSize().x;
    EXPECT_FLOAT_EQ(fixed, 40.f); // the fixed advance: half the size per character
    ASSERT_TRUE(Rml::LoadFontFace(rml_test::kSansPath));
    // Loading the face and updating, without reloading the document, must re-measure the span.
    context->Update();
    EXPECT_GT(Get("t")->GetBox().GetSize().x, 60.f); // DejaVu's m is wider
}

TEST_F(InputTest, ScrollbarSliderDragsAndArrowsAndTrackScroll) {
    Load("#s { width: 100px; height: 100px; overflow-y: scroll; line-height: 10px; } #tall { height: 300px; }"
         "scrollbarvertical { width: 10px; } sliderarrowdec, sliderarrowinc { width: 10px; height: 10px; }",
         R"(<div id="s"><div id="tall"></div></div>)");
    Rml::Element* s = Get("s");
    // 300px of content in a 100px view leaves 200px of scroll range.
    ASSERT_EQ(s->GetScrollHeight(), 300.f);
    auto press = [&](int x, int y) {
        context->ProcessMouseMove(x, y, 0);
        context->ProcessMouseButtonDown(0, 0);
    };
    // (95, 95) is inside the 10px increment arrow, since the bar is 10px wide; one press scrolls
    // one 10px line.
    press(95, 95); // the increment arrow at the bottom: one line
    context->ProcessMouseButtonUp(0, 0);
    EXPECT_EQ(s->GetScrollTop(), 10.f);
    press(95, 5); // the decrement arrow
    context->ProcessMouseButtonUp(0, 0);
    EXPECT_EQ(s->GetScrollTop(), 0.f);
    // The last child outside the DOM is the vertical scrollbar; its child at index 1 is the slider
    // bar.
    Rml::Element* slider = s->GetChild(s->GetNumChildren(true) - 1)->GetChild(1);
    ASSERT_EQ(slider->GetTagName(), "sliderbar");
    // The slider is a third of the bar (100 of 300 shown), so it travels 66.7 pixels
    // for the 200 pixels of scroll range; 20 pixels of mouse move scroll 60.
    float top = slider->GetAbsoluteTop();
    EXPECT_NEAR(slider->GetBox().GetSize().y, 100.f / 3.f, 0.01f);
    press(95, int(top) + 15);
    context->ProcessMouseMove(95, int(top) + 15 + 20, 0);
    context->ProcessMouseButtonUp(0, 0);
    // 20px of slider travel scales by 200 / 66.7 to 60 pixels of scroll.
    EXPECT_NEAR(s->GetScrollTop(), 60.f, 0.01f);
    context->ProcessMouseMove(95, int(top) + 90, 0); // released: it no longer follows
    EXPECT_NEAR(s->GetScrollTop(), 60.f, 0.01f);
    // y 82 is in the track below the moved slider; a page is the 100px view height, so 60 + 100 =
    // 160.
    press(95, 92 - 10); // the track below the slider: a page down
    context->ProcessMouseButtonUp(0, 0);
    EXPECT_NEAR(s->GetScrollTop(), 160.f, 0.01f);
}

} // namespace
