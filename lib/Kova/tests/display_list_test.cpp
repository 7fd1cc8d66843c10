/*
 * Tests GBI detection and the display list interpreter on fake console memory from the game memory
 * fixture. SetUp fills 0x100 bytes at a text and a data address, so database rows built from XXH3
 * hashes of prefixes of those bytes match them. GBIManager picks a version listed by both the
 * matching text row and the data row, and the interpreter detects again only when an address
 * changes. Walk tests write 8-byte commands with put, give opcode 0x01 a handler that adds word1
 * to rdpHalf1, and read that sum to see which commands ran and where nesting, command and workload
 * limits cut a walk short.
 */
#include <kova/display_list.h>
#include <kova/rdp.h>
#include <kova/state.h>
#include <kova/workload.h>

#include <test_support/game_memory.h>

#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Kova::GBICommand;
using Kova::GBIDatabase;
using Kova::GBIFamily;
using Kova::GBIVersion;

constexpr uint32_t TextAddress = 0x100000;
constexpr uint32_t DataAddress = 0x108000;

// The four numbers become the GBI's flags and the last field its point lighting: VersionA sets
// flags[1], and VersionB sets flags[3] with point lighting on, as the detection test reads back.
const GBIVersion VersionA{"A", GBIFamily::F3DEX2, {0, 1, 0, 0}, false};
const GBIVersion VersionB{"B", GBIFamily::F3DEX2, {0, 0, 0, 1}, true};
const GBIVersion VersionF3D{"F3D", GBIFamily::F3D, {0, 0, 0, 0}, false};
const GBIVersion VersionZ{"Z", GBIFamily::Unsupported, {0, 0, 0, 0}, false};

// Overlapping matches count too, because each search restarts one byte past the last match rather
// than past its end.
size_t countOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        count++;
    }
    return count;
}

class DisplayListTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        state.rdram = rdram;
        for (uint32_t i = 0; i < 0x100; i++) {
            // 0x100 bytes covers the longest prefix any row here hashes, 0x80.
            rdram[TextAddress + i] = uint8_t(i * 7 + 1);
            rdram[DataAddress + i] = uint8_t(i * 13 + 5);
        }
    }

    // Hashes the same bytes detection reads, so a row built from it matches only while SetUp's
    // fill and the size agree.
    uint64_t hashOf(uint32_t address, uint32_t size) const { return XXH3_64bits(rdram + address, size); }

    // A database whose rows match the segments written by SetUp.
    GBIDatabase matching(std::vector<const GBIVersion*> textVersions, std::vector<const GBIVersion*> dataVersions) {
        GBIDatabase database;
        database.text = {{0x40, hashOf(TextAddress, 0x40), std::move(textVersions)}};
        database.data = {{0x20, hashOf(DataAddress, 0x20), std::move(dataVersions)}};
        return database;
    }

    // Both words are copied in host byte order; handlers read them back as the command's word0 and
    // word1.
    void put(uint32_t address, uint32_t word0, uint32_t word1) {
        std::memcpy(rdram + address, &word0, 4);
        std::memcpy(rdram + address + 4, &word1, 4);
    }

    // An interpreter whose command set is F3DEX2's shared commands plus a counting handler
    // at opcode 0x01.
    void startF3DEX2() {
        // The interpreter and the state are linked both ways before loadUcodeGBI, which detects
        // VersionA from the matching rows.
        interpreter = std::make_unique<Kova::DisplayListInterpreter>(matching({&VersionA}, {&VersionA}));
        interpreter->setState(&state);
        state.setInterpreter(interpreter.get());
        interpreter->loadUcodeGBI(TextAddress, DataAddress, true);
        ASSERT_NE(interpreter->getCurrentGBI(), nullptr);
        // Every command whose top byte is 0x01 becomes a counter. Since rdpHalf1 grows by word1, a
        // sum like 1 + 10 + 2 + 1000 shows exactly which commands ran.
        interpreter->getCurrentGBI()->opTable[0x01] = [](Kova::State& s, const GBICommand*& cursor) {
            s.rdpHalf1 += cursor->word1;
        };
    }

    // Passes both the console address and the host pointer to the list's first command.
    void walk(uint32_t address) { interpreter->processDisplayLists(address, rdram + address); }

    static void noInterrupts() {}
    uint32_t interruptRegister = 0;
    // The state starts with no memory; SetUp gives it rdram.
    Kova::State state{nullptr, &interruptRegister, &noInterrupts};
    std::unique_ptr<Kova::DisplayListInterpreter> interpreter;
};

// Text rows of 0x80, 0x40 and 0x20 hash their prefixes correctly, and the 0x1234 row does not. The
// longest match, 0x80, offers only VersionA, which the data row also lists, so flags[1] is set.
TEST_F(DisplayListTest, DetectionKeepsTheLongestMatchingPrefixAndTheLastSharedVersion) {
    GBIDatabase database;
    database.text = {
        {0x80, hashOf(TextAddress, 0x80), {&VersionA}},
        {0x40, hashOf(TextAddress, 0x40), {&VersionB}},
        {0x40, 0x1234, {&VersionF3D}},
        {0x20, hashOf(TextAddress, 0x20), {&VersionF3D}},
    };
    database.data = {{0x20, hashOf(DataAddress, 0x20), {&VersionB, &VersionA}}};
    Kova::GBIManager manager(database);
    Kova::GBI* gbi = manager.detect(rdram, TextAddress, DataAddress);
    ASSERT_NE(gbi, nullptr);
    EXPECT_EQ(gbi->family, GBIFamily::F3DEX2);
    EXPECT_EQ(gbi->flags[1], 1);

    // Among the shared candidates, the text row's last one wins.
    Kova::GBIManager shared(matching({&VersionA, &VersionB, &VersionF3D}, {&VersionB, &VersionA}));
    gbi = shared.detect(rdram, TextAddress, DataAddress);
    ASSERT_NE(gbi, nullptr);
    EXPECT_EQ(gbi->flags[3], 1);
    EXPECT_TRUE(gbi->pointLighting);
    // The chosen GBI also carries its family's constants and command handlers, such as the one at
    // opcode 0xDF.
    EXPECT_EQ(gbi->constants.at(Kova::GBIConstant::MatrixProjection), 0x4u);
    EXPECT_NE(gbi->opTable[0xDF], nullptr);
}

TEST_F(DisplayListTest, DetectionFailuresPrintTheirMessage) {
    struct Case {
        const char* name;
        GBIDatabase database;
        const char* message;
    };
    GBIDatabase noText = matching({&VersionA}, {&VersionA});
    // Flipping one bit of the only text hash leaves no text row matching.
    noText.text[0].hash ^= 1;
    const Case cases[] = {
        {"no text match", noText, "Unable to find a matching GBI in the current database."},
        {"nothing shared", matching({&VersionA}, {&VersionB}),
         "Unable to find a GBI that is shared between the text and data segment."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kova::GBIManager manager(c.database);
        testing::internal::CaptureStderr();
        EXPECT_EQ(manager.detect(rdram, TextAddress, DataAddress), nullptr);
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.message), std::string::npos);
    }
}

TEST_F(DisplayListTest, AFailedDetectionReadsTheMicrocodeNameFromTheData) {
    const char name[] = "RSP Gfx ucode F3DEX       fifo 2.08  Yoshitaka Yasumoto 1999 Nintendo.\n";
    for (uint32_t i = 0; i < sizeof(name) - 1; i++) {
        // Each name byte is stored at its address XOR 3, and the expected message shows detection
        // reading it back in order from data offset 0x100.
        rdram[(DataAddress + 0x100 + i) ^ 3] = uint8_t(name[i]);
    }
    const uint32_t textStart = 0x1000;
    // Text start 0x1000 goes at data offset 0x410. The 16-bit text size 0x138F goes at 0x414 and
    // the data size 0x420 at 0x380, each at its address XOR 2.
    std::memcpy(rdram + DataAddress + 0x410, &textStart, 4);
    const uint16_t textSize = 0x138F;
    const uint16_t dataSize = 0x420;
    std::memcpy(rdram + ((DataAddress + 0x414) ^ 2), &textSize, 2);
    std::memcpy(rdram + ((DataAddress + 0x380) ^ 2), &dataSize, 2);
    // An empty database matches nothing, so detection fails and prints what it reads from the data
    // segment.
    Kova::GBIManager manager(GBIDatabase{});
    testing::internal::CaptureStderr();
    EXPECT_EQ(manager.detect(rdram, TextAddress, DataAddress), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    // The reported text size is start plus size plus one: 0x1000 + 0x138F + 1 = 0x2390.
    EXPECT_NE(err.find("Detected name in data: RSP Gfx ucode F3DEX       fifo 2.08  Yoshitaka Yasumoto 1999 "
                       "Nintendo.\nDetected text size is 0x2390\nEstimated data size is 0x420\n"),
              std::string::npos)
        << err;
}

TEST_F(DisplayListTest, RowsMarkedForPrintingShowTheirDigestAtEveryDetectionAndNeverMatch) {
    GBIDatabase database = matching({&VersionA}, {&VersionA});
    // A row hashed as GBIPrintHash prints the digest of its size in bytes, here 0x30, each time
    // detect runs. It is not taken as a match, so the ordinary VersionA row wins both times and
    // the same GBI object comes back.
    database.text.push_back({0x30, Kova::GBIPrintHash, {&VersionB}});
    Kova::GBIManager manager(database);
    char expected[64];
    // Sixteen upper-case hex digits with a ULL suffix, the form the manager prints.
    std::snprintf(expected, sizeof(expected), "HASH: 0x%016llXULL SIZE: 0x30\n",
                  static_cast<unsigned long long>(hashOf(TextAddress, 0x30)));
    testing::internal::CaptureStdout();
    Kova::GBI* first = manager.detect(rdram, TextAddress, DataAddress);
    Kova::GBI* second = manager.detect(rdram, TextAddress, DataAddress);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(countOf(out, expected), 2u) << out;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_FALSE(first->pointLighting);
}

TEST_F(DisplayListTest, TheBuiltInDatabaseIsSortedAndHoldsOnlyRowsThatCanMatch) {
    const GBIDatabase& database = GBIDatabase::builtIn();
    // Fixed counts make any added or removed built-in row fail here. The loop checks that every
    // table is ordered by non-decreasing size and holds no print rows or empty version lists.
    EXPECT_EQ(database.text.size(), 43u);
    EXPECT_EQ(database.data.size(), 47u);
    for (const auto* table : {&database.text, &database.data}) {
        for (size_t i = 0; i < table->size(); i++) {
            EXPECT_NE((*table)[i].hash, Kova::GBIPrintHash);
            EXPECT_FALSE((*table)[i].versions.empty());
            if (i > 0) {
                EXPECT_LE((*table)[i - 1].size, (*table)[i].size);
            }
        }
    }
}

TEST_F(DisplayListTest, OnlyAChangeAboveTheLowThreeBitsDetectsAgain) {
    GBIDatabase database = matching({&VersionA}, {&VersionA});
    // The extra data row prints at each detection, so the number of HASH: lines counts detections.
    database.data.push_back({0x10, Kova::GBIPrintHash, {}});
    Kova::DisplayListInterpreter interp(database);
    interp.setState(&state);
    testing::internal::CaptureStdout();
    interp.loadUcodeGBI(TextAddress, DataAddress, true);
    // Addresses that differ only in bits 0 to 2 (| 7 and | 5) reuse the last result, so these
    // three loads detect once.
    interp.loadUcodeGBI(TextAddress | 7, DataAddress | 5, true);
    interp.loadUcodeGBI(TextAddress, DataAddress, true);
    EXPECT_EQ(countOf(testing::internal::GetCapturedStdout(), "HASH:"), 1u);
    EXPECT_EQ(state.rsp->noN, 1);

    // A failed microcode is not detected again either, until an address changes.
    testing::internal::CaptureStderr();
    // Adding 8 changes bit 3, which forces detection. The 0x40 prefix then covers different bytes
    // and fails, and the identical second load does not retry.
    interp.loadUcodeGBI(TextAddress + 8, DataAddress, true);
    interp.loadUcodeGBI(TextAddress + 8, DataAddress, true);
    EXPECT_EQ(countOf(testing::internal::GetCapturedStderr(), "Unable to find a matching GBI"), 1u);
    EXPECT_EQ(interp.getCurrentGBI(), nullptr);
}

TEST_F(DisplayListTest, TheWalkFollowsCallsBranchesAndEnds) {
    startF3DEX2();
    // Main list: count 1, call sub, count 2, branch to tail, count 100 (never reached).
    put(0x200000, 0x01000000, 1);
    // Word1 0x06000010 is segment 6, offset 0x10, which setSegment below maps to 0x300010 before
    // the walk starts.
    put(0x200008, 0xDE000000, 0x06000010); // segment 6
    put(0x200010, 0x01000000, 2);
    put(0x200018, 0x33000000, 0);          // no handler: skipped
    put(0x200020, 0xDE010000, 0x00200100); // branch
    put(0x200028, 0x01000000, 100);
    // Sub list at segment 6 + 0x10: count 10, end.
    put(0x300010, 0x01000000, 10);
    put(0x300018, 0xDF000000, 0);
    // Tail: count 1000, end (the branch pushed nothing: the walk ends).
    put(0x200100, 0x01000000, 1000);
    put(0x200108, 0xDF000000, 0);
    put(0x200110, 0x01000000, 10000);
    state.rsp->setSegment(6, 0x300000);
    walk(0x200000);
    EXPECT_EQ(state.rdpHalf1, 1u + 10 + 2 + 1000);
    // displayListAddress keeps where the walk began, not the last list entered, and a walk counts
    // as one list however many it calls.
    EXPECT_EQ(state.displayListAddress, 0x200000u);
    EXPECT_EQ(state.displayListCount, 1u);
    EXPECT_TRUE(state.returnStack.empty());

    state.rdpHalf1 = 0;
    // A list that starts with 0xDF ends before its counter at 0x200208 runs.
    put(0x200200, 0xDF000000, 0);
    put(0x200208, 0x01000000, 5);
    walk(0x200200);
    EXPECT_EQ(state.rdpHalf1, 0u);
}

TEST_F(DisplayListTest, EndlessListsAreCutOffWithOneMessage) {
    startF3DEX2();
    put(0x200000, 0x01000000, 1);
    // Each list counts once before calling itself again. The outer list plus each nested one up to
    // the depth limit make MaxReturnDepth + 1 counts, and the stack is emptied when the walk ends.
    put(0x200008, 0xDE000000, 0x00200000); // calls itself
    testing::internal::CaptureStderr();
    walk(0x200000);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Display list at 0x00200000 ended: its calls nest deeper than 1024 lists.\n");
    EXPECT_EQ(state.rdpHalf1, Kova::State::MaxReturnDepth + 1);
    EXPECT_TRUE(state.returnStack.empty());

    state.rdpHalf1 = 0;
    // A branch pushes nothing, so the loop runs until the command cap. Each pass is two commands,
    // counter and branch, so the counter runs half of MaxCommandsPerWalk times.
    put(0x200008, 0xDE010000, 0x00200000); // branches to itself
    testing::internal::CaptureStderr();
    walk(0x200000);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Display list at 0x00200000 ended after 4000000 commands without reaching its end.\n");
    EXPECT_EQ(state.rdpHalf1, Kova::DisplayListInterpreter::MaxCommandsPerWalk / 2);
}

// With no rows no GBI is detected; with VersionZ one is, of family Unsupported. Either way the
// walk still counts one display list but runs no handler, not even the counter installed at 0x01.
TEST_F(DisplayListTest, ListsWithoutAWalkableCommandSetAreSkipped) {
    put(0x200000, 0x01000000, 1);
    put(0x200008, 0xB8000000, 0);
    struct Case {
        const char* name;
        GBIDatabase database;
    };
    const Case cases[] = {
        {"no command set", GBIDatabase{}},
        {"unsupported microcode", matching({&VersionZ}, {&VersionZ})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kova::DisplayListInterpreter interp(c.database);
        interp.setState(&state);
        testing::internal::CaptureStderr();
        interp.loadUcodeGBI(TextAddress, DataAddress, true);
        // Detection messages are captured and dropped; they are not under test here.
        testing::internal::GetCapturedStderr();
        if (interp.getCurrentGBI() != nullptr) {
            EXPECT_EQ(interp.getCurrentGBI()->family, GBIFamily::Unsupported);
            interp.getCurrentGBI()->opTable[0x01] = [](Kova::State& s, const GBICommand*&) { s.rdpHalf1++; };
        }
        const uint64_t before = state.displayListCount;
        interp.processDisplayLists(0x200000, rdram + 0x200000);
        EXPECT_EQ(state.displayListCount, before + 1);
        EXPECT_EQ(state.rdpHalf1, 0u);
    }
}

// Hostile lists: each row is a short F3DEX2 list walked by a fresh state whose workload
// may hold 64 vertices, 96 triangle indices, 16 draw calls and 64 rectangles (and 32,768
// transforms) unless the row says otherwise. Vertices come from 0x280000 (zero records); the list lies at 0x200000.
TEST_F(DisplayListTest, HostileListsStayInsideTheirWorkload) {
    using Command = std::pair<uint32_t, uint32_t>;
    static constexpr uint32_t Vertices = 0x280000;
    // Count goes at bit 12 and the end slot, slot + count, is shifted left by one. For load(3, 5):
    // 0x01000000 | 0x3000 | 0x10 = 0x01003010, reading from Vertices.
    const auto load = [](uint32_t count, uint32_t slot) {
        return Command{0x01000000u | (count << 12) | ((slot + count) << 1), Vertices};
    };
    // The slot is shifted left by one into the low byte: slot 40 gives 0x02100050.
    const auto modifyColor = [](uint32_t slot) { return Command{0x02100000u | (slot << 1), 0x11223344u}; };
    const auto triangle = [](uint32_t a, uint32_t b, uint32_t c) {
        // Each index is doubled into its own byte: triangle(5, 6, 7) gives 0x050A0C0E.
        return Command{0x05000000u | (a << 17) | (b << 9) | (c << 1), 0};
    };
    const Command fullSync{0xE9000000u, 0};
    const Command end{0xDF000000u, 0};
    const Command copyMode{0xEF200000u, 0};                   // copy cycle: rectangles read tile 0
    const Command rect{0xF6000000u | (128u << 12) | 128u, 0}; // (0, 0) to (32, 32)
    const Command primColor{0xFA000000u, 0x10203040u};
    const auto branch = [](uint32_t to) { return Command{0xDE010000u, to}; };
    // A 320-pixel wide 16-bit colour image.
    const auto colorImage = [](uint32_t address) { return Command{0xFF100000u | 319u, address}; };
    // Loads a projection matrix (zeros) without a push.
    const auto projection = [](uint32_t address) { return Command{0xDA380007u, address}; };
    const std::string unloaded =
        "Display list at 0x00200000 used vertex slots not loaded in its frame; those commands were skipped.\n";
    // More than the bound, by no more than the slack.
    const auto passedBy = [](size_t held, uint32_t bound, uint32_t slack) {
        return held > bound && held <= size_t(bound) + slack;
    };
    const auto ended = [](const char* what) {
        return "Display list at 0x00200000 ended: its frame holds more than " + std::string(what) + ".\n";
    };

    // current() is the workload still open after the walk and submitted() the last one handed to
    // the queue. Loop rows expect the excess in the submitted one and an empty current one.
    struct Walked {
        Kova::State& state;
        const std::string& err;
        Kova::Workload& current() { return state.currentWorkload(); }
        Kova::Workload& submitted() { return state.workloadQueue->workloads[state.workloadQueue->lastWorkloadIndex()]; }
    };
    struct Case {
        const char* name;
        std::vector<Command> list;
        std::function<void(Walked&)> check;
        // Defaults are vertices, triangle indices, draw calls and rectangles, in that order.
        // Longer rows also set transforms, framebuffer pairs and projections, as their end
        // messages show.
        Kova::DisplayListInterpreter::WorkloadBounds bounds{64, 96, 16, 64};
    };
    const Case cases[] = {
        {"modify of a slot never loaded",
         {load(4, 0), modifyColor(40), modifyColor(41), end},
         [&](Walked& w) {
             EXPECT_EQ(w.err, unloaded);
             // The four-vertex load lands and both modifies of unloaded slots are skipped, leaving
             // 16 zero colour bytes, four per vertex.
             EXPECT_EQ(w.current().drawData.vertexCount(), 4u);
             EXPECT_EQ(w.current().drawData.colBytes, std::vector<uint8_t>(16, 0));
         }},
        {"modify after a full sync",
         {load(4, 0), fullSync, modifyColor(2), end},
         [&](Walked& w) {
             EXPECT_EQ(w.err, unloaded);
             // After fullSync the current workload holds no vertices, so slot 2 counts as
             // unloaded.
             EXPECT_EQ(w.current().drawData.vertexCount(), 0u);
             EXPECT_TRUE(w.current().drawData.colBytes.empty());
         }},
        {"triangle with a slot never loaded",
         {load(3, 0), triangle(0, 1, 40), end},
         [&](Walked& w) {
             EXPECT_EQ(w.err, unloaded);
             EXPECT_TRUE(w.current().drawData.faceIndices.empty());
             // One unloaded slot drops the whole triangle: no indices, and no triangle in the open
             // draw call.
             EXPECT_EQ(w.state.drawCall.triangleCount, 0u);
         }},
        {"triangle after a full sync",
         {load(3, 0), fullSync, triangle(0, 1, 2), end},
         [&](Walked& w) {
             EXPECT_EQ(w.err, unloaded);
             EXPECT_TRUE(w.current().drawData.faceIndices.empty());
         }},
        {"triangle of loaded slots",
         {load(3, 5), triangle(5, 6, 7), end},
         [&](Walked& w) {
             EXPECT_EQ(w.err, "");
             // Slots 5 to 7 become workload vertices 0 to 2, so face indices count loaded
             // vertices, not slot numbers.
             EXPECT_EQ(w.current().drawData.faceIndices, (std::vector<uint32_t>{0, 1, 2}));
         }},
        {"draw after a full sync without a state change",
         {copyMode, rect, fullSync, rect, end},
         [&](Walked& w) {
             // The call open after the sync holds only the second rectangle's two triangles. Its
             // tile and load ranges must index within the current workload's arrays.
             const Kova::DrawCall& call = w.state.drawCall;
             const Kova::DrawData& d = w.current().drawData;
             EXPECT_EQ(call.tileCount, 1u);
             EXPECT_LE(call.tileIndex + call.tileCount, d.callTiles.size());
             EXPECT_LE(call.loadIndex + call.loadCount, d.loadOperations.size());
             EXPECT_EQ(call.triangleCount, 2u);
         }},
        // Loops: the walk ends soon after a bound is passed (the size is looked at every few
        // commands: 16 at most, their output allowed for), and the workload is submitted.
        {"vertex loads in a loop",
         {load(32, 0), branch(0x200000)},
         [&](Walked& w) {
             EXPECT_EQ(w.err, ended("64 vertices"));
             // Each pass loads 32, so the third load passes 64. The slack of 16 × 32 = 512 allows
             // up to 576.
             EXPECT_PRED3(passedBy, w.submitted().drawData.vertexCount(), 64u, 16u * 32);
             EXPECT_EQ(w.current().drawData.vertexCount(), 0u);
         }},
        {"triangles in a loop",
         {load(3, 0), triangle(0, 1, 2), branch(0x200008)},
         [&](Walked& w) {
             EXPECT_EQ(w.err, ended("96 triangle indices"));
             // The branch skips the load at 0x200000, so only the triangle repeats, adding 3
             // indices a pass.
             EXPECT_PRED3(passedBy, w.submitted().drawData.faceIndices.size(), 96u, 16u * 3);
             EXPECT_TRUE(w.current().drawData.faceIndices.empty());
         }},
        {"draw calls in a loop",
         {primColor, rect, branch(0x200000)},
         [&](Walked& w) {
             EXPECT_EQ(w.err, ended("16 draw calls"));
             // The open call closes at the submission.
             EXPECT_PRED3(passedBy, w.submitted().drawCallCount, 16u, 16u);
             EXPECT_EQ(w.current().drawCallCount, 0u);
         }},
        {"two projections loaded in turn between vertex loads, in a loop",
         {projection(Vertices + 0x40), load(1, 0), projection(Vertices), load(1, 0), branch(0x200000)},
         [&](Walked& w) {
             // Two alternating projection addresses give each vertex load a new transform. Raising
             // the vertex bound to 1000 leaves the fifth bound, 64 transforms, to be reached
             // first.
             EXPECT_EQ(w.err, ended("64 transforms"));
             const Kova::DrawData& d = w.submitted().drawData;
             EXPECT_PRED3(passedBy, d.worldTransforms.size() + d.viewProjTransforms.size(), 64u, 16u * 2);
         },
         {1000, 96, 16, 64, 64}},
        // A new pair at every rectangle, each pair with one draw call and one projection.
        {"two colour images in turn, a rectangle in each, in a loop",
         {colorImage(0x100000), rect, colorImage(0x180000), rect, branch(0x200000)},
         [&](Walked& w) {
             // Bounds other than the 8 pairs are raised to 1000 or 32768, so the pair bound ends
             // the walk first.
             EXPECT_EQ(w.err, ended("8 framebuffer pairs"));
             EXPECT_PRED3(passedBy, w.submitted().pairCount, 8u, 16u);
             EXPECT_EQ(w.current().drawCallCount, 0u);
         },
         {64, 96, 1000, 1000, 32768, 8}},
        // One pair whose projection changes at every draw.
        {"a triangle and a rectangle in turn, in a loop",
         {load(3, 0), triangle(0, 1, 2), rect, branch(0x200008)},
         [&](Walked& w) {
             // Both draws stay in one colour image, so there is a single pair while projections
             // grow past the seventh bound, 8.
             EXPECT_EQ(w.err, ended("8 projections"));
             ASSERT_EQ(w.submitted().pairCount, 1u);
             EXPECT_PRED3(passedBy, w.submitted().framebufferPairs[0].projectionCount, 8u, 16u);
         },
         {64, 100000, 1000, 1000, 32768, 1024, 8}},
        {"rectangles in a loop (each its own draw call)",
         {rect, branch(0x200000)},
         [&](Walked& w) {
             EXPECT_EQ(w.err, ended("64 rectangles"));
             // Dividing triPosRaw by 24 counts rectangles, 24 bytes of raw triangle positions
             // each.
             EXPECT_PRED3(passedBy, w.submitted().drawData.triPosRaw.size() / 24, 64u, 16u);
             EXPECT_TRUE(w.current().drawData.triPosRaw.empty());
         },
         {64, 96, 1000, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows overwrite from 0x200000 without clearing, and each list ends in an end or a branch,
        // so commands left by a longer earlier row are never reached.
        uint32_t address = 0x200000;
        for (const Command& command : c.list) {
            put(address, command.first, command.second);
            address += 8;
        }
        // A fresh state and interpreter per row keep workloads, counts and vertex slots from
        // earlier rows out of the next.
        Kova::State fresh(rdram, &interruptRegister, &noInterrupts);
        Kova::DisplayListInterpreter interp(matching({&VersionA}, {&VersionA}));
        interp.setState(&fresh);
        fresh.setInterpreter(&interp);
        interp.workloadBounds = c.bounds;
        interp.loadUcodeGBI(TextAddress, DataAddress, true);
        ASSERT_NE(interp.getCurrentGBI(), nullptr);
        testing::internal::CaptureStderr();
        interp.processDisplayLists(0x200000, rdram + 0x200000);
        const std::string err = testing::internal::GetCapturedStderr();
        Walked walked{fresh, err};
        c.check(walked);
    }
}

// A command that hashes a background of 8 MiB (all of the console's memory), in a loop: the
// bytes count towards the frame, and the walk ends soon after its bound with one message.
TEST_F(DisplayListTest, BackgroundHashesCountTowardsTheFrame) {
    startF3DEX2();
    // Four hashes of 8 MiB each reach the 32 MiB bound, so the walk must go past four to end.
    interpreter->workloadBounds.hashedImageBytes = 32u << 20;
    interpreter->getCurrentGBI()->opTable[0x01] = [](Kova::State& s, const GBICommand*&) {
        s.rdp->setTextureImage(0, 2, 4096, 0);
        s.rdp->setTile(7, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        uint64_t hash = 0;
        s.rdp->hashRDRAMTile(7, 0, 0, 4095 << 2, 1023 << 2, 2, 0, 0, 0, hash);
        s.rdpHalf1++;
    };
    // The counter and a branch back form an endless two-command loop that only the hashed-byte
    // bound stops.
    put(0x200000, 0x01000000u, 0);
    put(0x200008, 0xDE010000u, 0x200000);
    testing::internal::CaptureStderr();
    walk(0x200000);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Display list at 0x00200000 ended: its frame holds more than 33554432 bytes of hashed images.\n");
    const Kova::Workload& submitted = state.workloadQueue->workloads[state.workloadQueue->lastWorkloadIndex()];
    // Each hash adds 8 MiB, so the submitted bytes equal the hash count shifted left by 23.
    EXPECT_EQ(submitted.hashedImageBytes, uint64_t(state.rdpHalf1) << 23);
    // Four hashes reach the bound; the size is looked at every 16 commands (8 hashes).
    EXPECT_GT(state.rdpHalf1, 4u);
    EXPECT_LE(state.rdpHalf1, 12u);
    EXPECT_EQ(state.currentWorkload().hashedImageBytes, 0u);
}

TEST_F(DisplayListTest, SegmentedAddressesResolveThroughTheSegmentTable) {
    state.rsp->setSegment(3, 0x123400);
    // Segment 3 based at 0x123400 plus offset 0x10 gives 0x123410.
    EXPECT_EQ(state.rsp->fromSegmented(0x03000010), 0x123410u);
    // 0x73000013 selects segment 3 with offset 0x13, rounded down to 0x10.
    EXPECT_EQ(state.rsp->fromSegmentedMasked(0x73000013), 0x123410u); // bits 28..30 ignored, aligned
    // Without extended addressing 0x80400004 resolves to 0x400000; with it on, the result keeps
    // the low bits as 0x00400004.
    EXPECT_EQ(state.rsp->fromSegmentedMasked(0x80400004), 0x400000u);
    state.setExtendedAddressing(true);
    EXPECT_EQ(state.rsp->fromSegmentedMasked(0x80400004), 0x00400004u);
}

TEST(StateTest, InterruptsAndTheReturnStack) {
    static int checks = 0;
    uint32_t interrupts = 0;
    Kova::State state(nullptr, &interrupts, [] { checks++; });
    // dpInterrupt sets 0x20 and spInterrupt 0x01 in the register, and each call runs the check
    // callback once, so checks reaches 2.
    state.dpInterrupt();
    EXPECT_EQ(interrupts, 0x20u);
    state.spInterrupt();
    EXPECT_EQ(interrupts, 0x21u);
    EXPECT_EQ(checks, 2);
    // Popping an empty stack gives null; pushes report success and pops return last in, first out.
    EXPECT_EQ(state.popReturnAddress(), nullptr);
    GBICommand commands[2]{};
    EXPECT_TRUE(state.pushReturnAddress(&commands[0]));
    EXPECT_TRUE(state.pushReturnAddress(&commands[1]));
    EXPECT_EQ(state.popReturnAddress(), &commands[1]);
    EXPECT_EQ(state.popReturnAddress(), &commands[0]);
}

} // namespace
