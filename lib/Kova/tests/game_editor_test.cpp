// The "Game editor" window's "Textures" tab: which controls show for the loaded packs, and
// what its buttons do through the file dialogs.
#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include <imgui.h>

#include <kova/testing/headless_imgui.h>

#include <kova/application.h>
#include <kova/game_editor.h>
#include <kova/timing.h>
#include <kova/workload.h>
#include <kova/user_paths.h>

namespace game_editor_test {

using namespace Kova;
using Button = TexturesButton;

// Collects what the pack actions were asked to do. Each load call adds one vector (a single load
// becomes a one-element vector), and each other action adds its name in call order.
struct Recorded {
    std::vector<std::vector<ReplacementDirectory>> loads;
    std::vector<std::string> calls;
};

// Records each pack action into Recorded instead of acting on it; the shift and operation
// arguments are dropped.
class RecordingPackActions final : public TexturePackActions {
public:
    explicit RecordingPackActions(Recorded& recorded) : recorded(recorded) {}
    void loadDirectory(const ReplacementDirectory& directory) override { recorded.loads.push_back({directory}); }
    void loadDirectories(const std::vector<ReplacementDirectory>& directories) override {
        recorded.loads.push_back(directories);
    }
    void saveDatabase() override { recorded.calls.push_back("save"); }
    void removeUnusedEntries() override { recorded.calls.push_back("removeUnused"); }
    void removeAllReplacements() override { recorded.calls.push_back("unload"); }
    void setDefaultShift(ReplacementShift) override { recorded.calls.push_back("shift"); }
    void setDefaultOperation(ReplacementOperation) override { recorded.calls.push_back("operation"); }
    Recorded& recorded;
};

// Answers each dialog with the next queued path, then with cancel (an empty path).
class QueuedDialogs final : public FileDialogProvider {
public:
    explicit QueuedDialogs(std::deque<std::filesystem::path> answers, std::vector<std::string>* asked)
        : answers(std::move(answers)), asked(asked) {}
    std::filesystem::path pickFolder() override { return next("folder"); }
    std::filesystem::path openFile(const std::vector<FileFilter>& filters) override {
        // Logs "open" plus the first filter's two strings; at throws if no filter is given.
        return next("open " + filters.at(0).first + " " + filters.at(0).second);
    }
    std::filesystem::path saveFile(const std::vector<FileFilter>&) override { return next("save"); }

private:
    // The kind is logged before answering, so cancelled dialogs are logged as well.
    std::filesystem::path next(const std::string& kind) {
        asked->push_back(kind);
        if (answers.empty()) {
            return {};
        }
        std::filesystem::path path = answers.front();
        answers.pop_front();
        return path;
    }
    std::deque<std::filesystem::path> answers;
    std::vector<std::string>* asked;
};

// Runs the textures tab's buttons against the recording actions and queued dialogs. TearDown
// clears the dialog provider, so queued answers do not outlive the test.
class TexturesTab : public testing::Test {
protected:
    void TearDown() override { FileDialog::setProvider(nullptr); }
    void answer(std::deque<std::filesystem::path> paths) {
        FileDialog::setProvider(std::make_unique<QueuedDialogs>(std::move(paths), &asked));
    }
    // Passes the fixture's dumping path and dumped-hash set, so a button's effect on them can be
    // read afterwards.
    void run(Button button) { runTexturesButton(button, actions, dumpingPath, dumpedHashes); }

    Recorded recorded;
    RecordingPackActions actions{recorded};
    std::vector<std::string> asked;
    std::filesystem::path dumpingPath;
    std::set<uint64_t> dumpedHashes;
};

// The first row depends on what is loaded and on dumping. With no pack it has four buttons. One
// folder while dumping swaps in StopDumping and adds RemoveUnusedEntries and UnloadTextures. Two
// packs add only UnloadTextures, with no RemoveUnusedEntries. The second row is always the same
// two buttons.
TEST_F(TexturesTab, ButtonsFollowThePacks) {
    struct Case {
        const char* name;
        std::vector<std::filesystem::path> packs;
        bool single;
        bool dumping;
        std::vector<Button> firstRow;
    };
    const Case cases[] = {
        {"no pack", {}, false, false,
         {Button::LoadPack, Button::LoadDirectory, Button::SaveDirectory, Button::StartDumping}},
        {"one folder, dumping", {"/packs/a"}, true, true,
         {Button::LoadPack, Button::LoadDirectory, Button::SaveDirectory, Button::StopDumping,
          Button::RemoveUnusedEntries, Button::UnloadTextures}},
        {"two packs", {"/packs/a", "/packs/b.kvz"}, false, false,
         {Button::LoadPack, Button::LoadDirectory, Button::SaveDirectory, Button::StartDumping,
          Button::UnloadTextures}},
    };
    for (const Case& c : cases) {
        TexturesTabView view;
        view.packPaths = c.packs;
        view.singleDirectory = c.single;
        view.dumping = c.dumping;
        EXPECT_EQ(texturesFirstRow(view), c.firstRow) << c.name;
    }
    EXPECT_EQ(texturesSecondRow(), (std::vector<Button>{Button::LoadPacks, Button::LoadDirectories}));
}

// The view lists the map's directories in order; with two of them singleDirectory is false. It
// copies the database's default operation and takes dumping from the second argument.
TEST_F(TexturesTab, ViewReadsTheLoadedPacks) {
    ReplacementMap map;
    map.directories = {{"/packs/a", ""}, {"/packs/b.kvz", "base"}};
    map.database.configuration.defaultOperation = ReplacementOperation::Stall;
    const TexturesTabView view = texturesTabView(map, true);
    EXPECT_EQ(view.packPaths, (std::vector<std::filesystem::path>{"/packs/a", "/packs/b.kvz"}));
    EXPECT_FALSE(view.singleDirectory);
    EXPECT_EQ(view.defaultOperation, ReplacementOperation::Stall);
    EXPECT_TRUE(view.dumping);
}

// Three answered dialogs and a fourth that is cancelled, each asked with the KVZ filter. The
// cancel ends the loop, and the three paths arrive as one loadDirectories call, in order and with
// no zip base path.
TEST_F(TexturesTab, LoadPacksLoadsEveryChosenPathInOrder) {
    answer({"/p/one.kvz", "/p/two.kvz", "/p/three.kvz"});
    run(Button::LoadPacks);
    ASSERT_EQ(recorded.loads.size(), 1u);
    ASSERT_EQ(recorded.loads[0].size(), 3u);
    EXPECT_EQ(recorded.loads[0][0].dirOrZipPath, "/p/one.kvz");
    EXPECT_EQ(recorded.loads[0][1].dirOrZipPath, "/p/two.kvz");
    EXPECT_EQ(recorded.loads[0][2].dirOrZipPath, "/p/three.kvz");
    EXPECT_TRUE(recorded.loads[0][2].zipBasePath.empty());
    EXPECT_EQ(asked, (std::vector<std::string>(4, "open KVZ Files kvz")));
}

TEST_F(TexturesTab, CancelledDialogsChangeNothing) {
    // Every dialog-driven button gets an empty queue, so each of its dialogs is cancelled.
    for (Button button : {Button::LoadPack, Button::LoadDirectory, Button::LoadPacks, Button::LoadDirectories,
                          Button::StartDumping}) {
        answer({});
        run(button);
    }
    EXPECT_TRUE(recorded.loads.empty());
    EXPECT_TRUE(dumpingPath.empty());
}

TEST_F(TexturesTab, DumpingStartsInTheChosenFolderWithNoHashesDumped) {
    // Starting to dump sets the chosen folder and empties the set of dumped hashes; stopping
    // clears the path.
    dumpedHashes = {1, 2, 3};
    answer({"/dumps"});
    run(Button::StartDumping);
    EXPECT_EQ(dumpingPath, "/dumps");
    EXPECT_TRUE(dumpedHashes.empty());
    run(Button::StopDumping);
    EXPECT_TRUE(dumpingPath.empty());

    answer({"/packs/folder"});
    run(Button::LoadDirectory);
    // The saving, removing and unloading buttons call their actions directly, in the order
    // recorded below.
    run(Button::SaveDirectory);
    run(Button::RemoveUnusedEntries);
    run(Button::UnloadTextures);
    ASSERT_EQ(recorded.loads.size(), 1u);
    EXPECT_EQ(recorded.loads[0][0].dirOrZipPath, "/packs/folder");
    EXPECT_EQ(recorded.calls, (std::vector<std::string>{"save", "removeUnused", "unload"}));
}

// Two frames drawn with no input must not trigger any action or open a dialog.
TEST_F(TexturesTab, HeadlessFrameDrawsTheTab) {
    kova_testing::HeadlessImGui imgui(800, 600);
    TexturesTabView view;
    view.packPaths = {"/packs/a", "/packs/b"};
    for (int frame = 0; frame < 2; frame++) {
        ImGui::NewFrame();
        ImGui::Begin("Game editor");
        drawTexturesTab(view, actions, dumpingPath, dumpedHashes);
        ImGui::End();
        ImGui::Render();
    }
    EXPECT_TRUE(recorded.calls.empty());
    EXPECT_TRUE(asked.empty());
}

} // namespace game_editor_test

namespace game_editor_test {

// 3 MiB + 512 KiB is 3.5 MB, and 256 KiB (0.25) prints as 0.2. The limit of 512.75 MiB rounds to
// 513, and a stream value of 2500 shows as 2.5 ms.
TEST(RenderTab, TexturePoolAndApiTexts) {
    const std::vector<std::string> lines = texturePoolLines(3 * 1048576 + 524288, 1048576 / 4, 512ull * 1048576 + 786432,
                                                            2500);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Texture Pool Used: 3.5 MB\n");
    EXPECT_EQ(lines[1], "Texture Pool Cached: 0.2 MB\n");
    // The limit keeps its "%1.f" form: no decimals.
    EXPECT_EQ(lines[2], "Texture Pool Limit: 513 MB\n");
    EXPECT_EQ(lines[3], "Average Texture Stream: 2.500000ms\n");
    // Only 0, 1 and 2 name an API; any other value, including a negative one, gives "Unknown".
    EXPECT_EQ(graphicsApiLine(0), "Graphics API: D3D12");
    EXPECT_EQ(graphicsApiLine(1), "Graphics API: Vulkan");
    EXPECT_EQ(graphicsApiLine(2), "Graphics API: Metal");
    EXPECT_EQ(graphicsApiLine(3), "Graphics API: Unknown");
    EXPECT_EQ(graphicsApiLine(-1), "Graphics API: Unknown");
    // A count above the signed 32-bit range prints in full.
    EXPECT_EQ(specializedShadersLine(4000000000u), "Specialized Shaders: 4000000000");
    // The swap chain's rate is shown only when the device supports display timing.
    EXPECT_EQ(refreshRateLines(60, false, 75), (std::vector<std::string>{"Display Refresh Rate (OS): 60\n"}));
    EXPECT_EQ(refreshRateLines(144, true, 120), (std::vector<std::string>{"Display Refresh Rate (OS): 144\n",
                                                                          "Display Refresh Rate (RHI): 120\n"}));
}

// A hidden series does not count towards the plot's top. With the GPU series hidden the top is 20,
// so its 35 sample is ignored; shown, the top is 35. The Present average of 7.5 ms gives 1000 /
// 7.5 = 133.3 FPS, and an empty series averages 0.
TEST(RenderTab, PlotRangeAndAverages) {
    ProfilingTimer low(4);
    ProfilingTimer high(4);
    for (double value : {5.0, 10.0, 5.0, 10.0}) {
        low.logValue(value);
    }
    for (double value : {1.0, 35.0, 1.0, 1.0}) {
        high.logValue(value);
    }
    const FrametimeSeries series[3] = {
        {"Present", low.snapshot()}, {"Renderer (CPU)", {}}, {"Renderer (GPU)", high.snapshot()}};
    bool hidden[3] = {false, false, true};
    EXPECT_FLOAT_EQ(frametimePlotTop(series, hidden, 3), 20.0f);
    hidden[2] = false;
    EXPECT_FLOAT_EQ(frametimePlotTop(series, hidden, 3), 35.0f);
    const std::vector<std::string> averages = frametimeAverageLines(series, 3);
    ASSERT_EQ(averages.size(), 3u);
    EXPECT_EQ(averages[0], "Average Present (OS): 7.500000ms (133.3 FPS)\n");
    EXPECT_TRUE(averages[1].starts_with("Average Renderer (CPU): 0.000000ms"));
}

// Draws the plot and reads each series' hidden flag from ImGui state storage under the
// "Frametimes" ID. An unset flag reads as hidden only for series 7.
TEST(RenderTab, LegendHidesASeries) {
    kova_testing::HeadlessImGui imgui(800, 600);
    ProfilingTimer timer(8);
    FrametimeSeries series[FrametimeSeriesCount];
    for (uint32_t s = 0; s < FrametimeSeriesCount; s++) {
        series[s] = {FrametimeSeriesNames[s], timer.snapshot()};
    }
    bool hiddenAfter[FrametimeSeriesCount] = {};
    const auto frame = [&] {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::Begin("Game editor", nullptr, ImGuiWindowFlags_NoDecoration);
        drawFrametimePlot(series, FrametimeSeriesCount);
        ImGui::PushID("Frametimes");
        for (uint32_t s = 0; s < FrametimeSeriesCount; s++) {
            hiddenAfter[s] = ImGui::GetStateStorage()->GetBool(ImGui::GetID(series[s].name), s == 7);
        }
        ImGui::PopID();
        ImGui::End();
        ImGui::Render();
    };
    frame();
    EXPECT_TRUE(hiddenAfter[7]);
    EXPECT_FALSE(hiddenAfter[0]);
    // "Present" is the legend's first entry, right below the plot.
    const ImGuiStyle& style = ImGui::GetStyle();
    // Sums the window padding, item spacings and fixed heights down to a point on the legend's
    // first entry.
    const float legendY = style.WindowPadding.y + 13.0f + style.ItemSpacing.y + 150.0f + style.ItemSpacing.y + 6.0f;
    // Clicking "Present" hides series 0 and leaves series 7 hidden.
    kova_testing::click(ImVec2(style.WindowPadding.x + 10.0f, legendY), frame);
    EXPECT_TRUE(hiddenAfter[0]);
    EXPECT_TRUE(hiddenAfter[7]);
}

} // namespace game_editor_test

namespace game_editor_test {

// The first flag of the changes copies the emulator configuration, the second copies the
// enhancement one. With no flags, shared keeps its defaults, so scaleLOD and forceBranch read
// false and postBlendNoise reads true.
TEST(ConfigurationTab, HandOverCopiesOnlyWhatChanged) {
    EmulatorConfiguration emulator;
    emulator.postBlendNoise = false;
    EnhancementConfiguration enhancement;
    enhancement.forceBranch = true;
    enhancement.scaleLOD = true;
    struct Case {
        LiveConfigurationChanges changes;
        bool enhancementCopied, emulatorCopied;
    };
    for (const Case& c : {Case{{false, false}, false, false}, Case{{false, true}, true, false},
                          Case{{true, false}, false, true}}) {
        QueueSharedState shared;
        handOverLiveConfiguration(c.changes, emulator, enhancement, shared);
        EXPECT_EQ(shared.enhancementConfig.scaleLOD, c.enhancementCopied);
        EXPECT_EQ(shared.enhancementConfig.forceBranch, c.enhancementCopied);
        EXPECT_EQ(shared.emulatorConfig.postBlendNoise, !c.emulatorCopied);
    }
}

// Clicks each checkbox of the enhancement section in turn by its label and reads what the
// frame recorded: only the four listed controls ask for a copy.
TEST(ConfigurationTab, OnlyTheListedEnhancementsAskForACopy) {
    // Clicks down the left column at x = 40, every 4 pixels from 0 to 500. It notes whether the
    // frame asked for a copy on the first forceBranch flip and on each scaleLOD flip. Any popup a
    // click opens is closed with a click near the bottom-right corner.
    kova_testing::HeadlessImGui imgui(800, 800);
    EnhancementConfiguration enhancement;
    LiveConfigurationChanges changes;
    const auto frame = [&] {
        changes = {};
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 800));
        ImGui::Begin("Game editor", nullptr, ImGuiWindowFlags_NoDecoration);
        drawEnhancementSection(enhancement, changes);
        ImGui::End();
        ImGui::Render();
    };
    // Scan the section's left column with clicks; record which flag each click flipped.
    bool forceBranchCopied = true;
    bool forceBranchSeen = false;
    bool scaleLODCopied = false;
    for (float y = 0; y < 500; y += 4) {
        const EnhancementConfiguration before = enhancement;
        kova_testing::click(ImVec2(40, y), frame);
        if (enhancement.forceBranch != before.forceBranch && !forceBranchSeen) {
            forceBranchSeen = true;
            forceBranchCopied = changes.enhancementCopy;
        }
        if (enhancement.scaleLOD != before.scaleLOD) {
            scaleLODCopied = changes.enhancementCopy;
        }
        if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) {
            kova_testing::click(ImVec2(700, 780), frame); // closes the presentation list
        }
    }
    EXPECT_TRUE(forceBranchSeen);
    EXPECT_FALSE(forceBranchCopied);
    EXPECT_TRUE(scaleLODCopied);
}

} // namespace game_editor_test

namespace game_editor_test {

using AA = UserConfiguration::Antialiasing;
using API = UserConfiguration::GraphicsAPI;
using ColorFormat = UserConfiguration::InternalColorFormat;

// An option is listed only when its bit is set in both masks: bit 0 for None, 1 for 2X, 2 for 4X,
// 3 for 8X. For example, 0x5 & 0xB = 0x1 leaves only None, and 0xE & 0xF = 0xE drops None.
TEST(UserSection, AntialiasingListsCountsInBothMasks) {
    struct Case {
        uint32_t color, depth;
        std::vector<AA> listed;
    };
    const Case cases[] = {
        {0xF, 0xF, {AA::None, AA::MSAA2X, AA::MSAA4X, AA::MSAA8X}},
        // No 8 samples for D32_FLOAT: no "MSAA 8X".
        {0xF, 0x7, {AA::None, AA::MSAA2X, AA::MSAA4X}},
        // No multisampling for the depth format: only "None".
        {0xF, 0x1, {AA::None}},
        {0x5, 0xB, {AA::None}},
        {0xE, 0xF, {AA::MSAA2X, AA::MSAA4X, AA::MSAA8X}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(antialiasingOptions(c.color, c.depth), c.listed) << std::hex << c.color << " " << c.depth;
    }
}

// Metal always gets its unavailable text. Automatic asks for a restart only when D3D12 is running,
// and an explicit choice asks for one only when it differs from the running API.
TEST(UserSection, GraphicsApiAndColorFormatTexts) {
    const int32_t vulkan = int32_t(API::Vulkan);
    const int32_t d3d12 = int32_t(API::D3D12);
    struct Case {
        API selected;
        int32_t running;
        const char* text;
    };
    const Case cases[] = {
        {API::Metal, vulkan, MetalUnavailableText}, {API::Metal, d3d12, MetalUnavailableText},
        {API::Automatic, vulkan, nullptr},         {API::Automatic, d3d12, RestartText},
        {API::Vulkan, vulkan, nullptr},            {API::D3D12, vulkan, RestartText},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(graphicsApiNote(c.selected, c.running), c.text) << int(c.selected) << " on " << c.running;
    }
    // "Metal" chosen: validation after the frame stores "Automatic", which the next frame
    // compares with the running API.
    UserConfiguration configuration;
    configuration.graphicsAPI = API::Metal;
    // validate turns Metal into Automatic, which then asks for a restart on D3D12.
    configuration.validate();
    EXPECT_EQ(configuration.graphicsAPI, API::Automatic);
    EXPECT_STREQ(graphicsApiNote(configuration.graphicsAPI, d3d12), RestartText);

    // Changed and back to the first-seen value: the restart text goes away.
    const int32_t first = int32_t(ColorFormat::Automatic);
    // The note depends only on whether the value differs from the first one seen, so returning to
    // it removes the restart text.
    EXPECT_STREQ(colorFormatNote(ColorFormat::Automatic, first), nullptr);
    EXPECT_STREQ(colorFormatNote(ColorFormat::High, first), RestartText);
    EXPECT_STREQ(colorFormatNote(ColorFormat::Automatic, first), nullptr);
    // The first value seen stays the reference for the process.
    const int32_t seen = firstSeenColorFormat(ColorFormat::Standard);
    EXPECT_EQ(firstSeenColorFormat(ColorFormat::High), seen);
}

// When nothing changed, nothing is copied and discardFramebuffers keeps its default of true. A
// change validates the configuration in place and copies it, sets both changed flags and clears
// userConfigApplied. Only a resolution or aspect change asks for a discard.
TEST(UserSection, HandOverValidatesAndCopiesWithTheDiscardFlag) {
    struct Case {
        const char* name;
        UserConfigurationChanges changes;
        bool copied, discard;
    };
    const Case cases[] = {
        {"nothing changed", {false, false}, false, true},
        {"a control changed", {true, false}, true, false},
        {"resolution or aspect changed", {true, true}, true, true},
    };
    for (const Case& c : cases) {
        UserConfiguration configuration;
        configuration.graphicsAPI = API::Metal;
        configuration.downsampleMultiplier = 1000;
        configuration.filtering = UserConfiguration::Filtering::Nearest;
        QueueSharedState shared;
        shared.userConfigChanged = false;
        shared.userConfigApplied = true;
        bool changedFlag = false;
        handOverUserConfiguration(c.changes, configuration, changedFlag, shared);
        EXPECT_EQ(changedFlag, c.copied) << c.name;
        EXPECT_EQ(shared.userConfigChanged, c.copied) << c.name;
        EXPECT_EQ(shared.userConfigApplied, !c.copied) << c.name;
        EXPECT_EQ(shared.discardFramebuffers, c.discard) << c.name;
        EXPECT_EQ(shared.userConfig.filtering == UserConfiguration::Filtering::Nearest, c.copied) << c.name;
        if (c.copied) {
            UserConfiguration validated = configuration;
            validated.validate();
            EXPECT_EQ(configuration, validated) << c.name;
            EXPECT_EQ(shared.userConfig, configuration) << c.name;
            EXPECT_EQ(shared.userConfig.graphicsAPI, API::Automatic) << c.name;
        } else {
            // When nothing is copied, the configuration is not validated either, so its 1000
            // multiplier stays.
            EXPECT_EQ(configuration.downsampleMultiplier, 1000) << c.name;
        }
    }
}

// Clicks down the section's left column: every frame in which a control changed the
// configuration records a change, and only the resolution and aspect controls ask for a
// discard. Combos opened by a click are closed again without a choice.
TEST(UserSection, EveryChangeIsRecorded) {
    // Manual modes and full sample masks let the section show its most controls.
    kova_testing::HeadlessImGui imgui(800, 1000);
    UserConfiguration configuration;
    configuration.resolution = UserConfiguration::Resolution::Manual;
    configuration.aspectRatio = UserConfiguration::AspectRatio::Manual;
    configuration.extAspectRatio = UserConfiguration::AspectRatio::Manual;
    configuration.refreshRate = UserConfiguration::RefreshRate::Manual;
    UserSectionContext sectionContext;
    sectionContext.sampleLocations = true;
    sectionContext.colorSampleCounts = 0xF;
    sectionContext.depthSampleCounts = 0xF;
    UserConfigurationChanges changes;
    const auto frame = [&] {
        changes = {};
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 1000));
        ImGui::Begin("Game editor", nullptr, ImGuiWindowFlags_NoDecoration);
        drawUserSection(configuration, sectionContext, changes);
        ImGui::End();
        ImGui::Render();
    };
    const UserConfiguration initial = configuration;
    // Two frames with no input must leave the configuration untouched and record no change.
    frame();
    frame();
    EXPECT_FALSE(changes.changed);
    EXPECT_EQ(configuration, initial);

    uint32_t flips = 0;
    // Clicks down x = 10, every 4 pixels from 0 to 600. Every click that changed the configuration
    // must record a change without a discard. An opened combo or text field is closed with a click
    // near the bottom-right corner.
    for (float y = 0; y < 600; y += 4) {
        const UserConfiguration before = configuration;
        kova_testing::click(ImVec2(10, y), frame);
        if (!(configuration == before)) {
            flips++;
            EXPECT_TRUE(changes.changed) << y;
            EXPECT_FALSE(changes.discard) << y;
        }
        if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId) || ImGui::GetIO().WantTextInput) {
            kova_testing::click(ImVec2(790, 990), frame);
        }
    }
    // At least the two checkboxes flipped.
    EXPECT_GE(flips, 2u);
}

} // namespace game_editor_test

namespace game_editor_test {

// A click on the box flips the shared flag; a frame without a click leaves a flag the
// workload side changed as it is.
TEST(RenderTab, UbershaderBoxesFlipTheQueueFlags) {
    // Two atomic checkboxes. Each frame ORs in what atomicCheckbox returns, so clicked stays true
    // once a box has reported a click.
    kova_testing::HeadlessImGui imgui(400, 200);
    WorkloadQueue queue;
    bool clicked[2] = {};
    const auto frame = [&] {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 200));
        ImGui::Begin("Game editor", nullptr, ImGuiWindowFlags_NoDecoration);
        clicked[0] |= atomicCheckbox("Ubershaders Only", queue.ubershadersOnly);
        clicked[1] |= atomicCheckbox("Ubershaders Visible", queue.ubershadersVisible);
        ImGui::End();
        ImGui::Render();
    };
    const auto click = [&](float y) {
        kova_testing::click(ImVec2(ImGui::GetStyle().WindowPadding.x + 5.0f, y), frame);
    };
    frame();
    // Aims 8 pixels below the window padding, inside the first checkbox's row.
    const float firstY = ImGui::GetStyle().WindowPadding.y + 8.0f;
    click(firstY);
    EXPECT_TRUE(queue.ubershadersOnly.load());
    EXPECT_FALSE(queue.ubershadersVisible.load());
    EXPECT_TRUE(clicked[0]);
    EXPECT_FALSE(clicked[1]);
    // A value stored from outside the UI survives a frame without a click.
    queue.ubershadersVisible = true;
    frame();
    EXPECT_TRUE(queue.ubershadersVisible.load());
    // A second click on the first box flips ubershadersOnly back to false.
    click(firstY);
    EXPECT_FALSE(queue.ubershadersOnly.load());
}

} // namespace game_editor_test
