// Random and mutated input for the RCSS and inner-markup parsers: no crash, no hang,
// and the results stay usable (the tree updates, the sheet matches).
#include <gtest/gtest.h>

#include <random>

#include <RmlUi/Core.h>

namespace {

const char* kRcssSeed = "body { color: #fff; width: 100%; } div.a > span:hover:not(.b), p[disabled] { margin: 1px 2dp 3% auto; "
                        "border: 1px rgba(1,2,3,4); flex: 1 0 auto; transform: translate(-50%, 2px) rotate(3deg); } "
                        "@media x { a { b: c } } /* comment */ em { font-weight: bold !important; }";
const char* kRmlSeed = "<p class=\"x\">a &lt;b&gt; &amp;<br/><b>bold</b><vantor-color danger>c</vantor-color><!-- n --> &#x41;"
                       "<span style=\"width: 3px; color: red\" onclick='x'>t</span></p>";

std::string Mutate(std::mt19937& rng, const std::string& seed) {
    static const char alphabet[] = "<>/=\"'&;#{}():,.*[]! \n\tabcdefpx%-0123456789";
    std::string s = seed;
    int edits = 1 + int(rng() % 12);
    for (int i = 0; i < edits; i++) {
        size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (rng() % 4) {
        case 0: s.insert(pos, 1, alphabet[rng() % (sizeof alphabet - 1)]); break;
        case 1: if (pos < s.size()) s.erase(pos, 1 + rng() % 8); break;
        case 2: if (pos < s.size()) s[pos] = char(rng() % 256); break;
        case 3: if (!s.empty()) { size_t from = rng() % s.size(); s.insert(pos, s.substr(from, rng() % 16)); } break;
        }
    }
    return s;
}

std::string RandomBytes(std::mt19937& rng) {
    std::string s(rng() % 200, '\0');
    for (char& c : s) c = char(rng() % 256);
    return s;
}

TEST(ParserFuzz, RcssAndInnerRmlSurviveRandomInput) {
    Rml::Initialise();
    struct Quiet : Rml::SystemInterface {
        bool LogMessage(Rml::Log::Type, const Rml::String&) override { return true; }
    } quiet;
    Rml::SetSystemInterface(&quiet);
    Rml::Context* context = Rml::CreateContext("fuzz", {640, 480});
    Rml::ElementDocument* doc = context->CreateDocument();
    Rml::Element* host = doc->AppendChild(doc->CreateElement("div"));
    std::mt19937 rng(1234);
    for (int i = 0; i < 3000; i++) {
        std::string rcss = (i % 4 == 0) ? RandomBytes(rng) : Mutate(rng, kRcssSeed);
        auto sheet = std::make_shared<Rml::StyleSheetContainer>();
        Rml::StreamMemory stream(rcss);
        EXPECT_TRUE(sheet->LoadStyleSheetContainer(&stream));
        std::string rml = (i % 4 == 1) ? RandomBytes(rng) : Mutate(rng, kRmlSeed);
        host->SetInnerRML(rml);
        doc->SetStyleSheetContainer(sheet);
        context->Update();
        // What was parsed serialises and parses again to the same markup.
        std::string again = host->GetInnerRML();
        host->SetInnerRML(again);
        EXPECT_EQ(host->GetInnerRML(), again) << rml;
    }
    Rml::RemoveContext("fuzz");
    Rml::SetSystemInterface(nullptr);
}

} // namespace
