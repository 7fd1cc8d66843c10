// The heads-up display's own display list through the renderer's interpreter: the game
// draws its panels for one and for two players after the frame header, and the list is
// walked by the F3DEX2 command set on the null device. The extended commands the HUD writes
// (scissor push and pop, full scissor, rectangle alignment) must each be taken as one
// command, no colour image may appear but the frame's own, and the panels' rectangles
// must land where the game puts them.
#include <draw_testing/frame.h>

#include <game/draw/functions.h>
#include <game/render/functions.h>

#include <kova/display_list.h>
#include <kova/gbi.h>
#include <kova/state.h>
#include <kova/testing/null_state_services.h>
#include <test_support/game_memory.h>
#include <vantor/display_list_patches.h>

#include <gtest/gtest.h>
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace hud_display_list_test {

namespace {

namespace render = game::render;
using draw_testing::TestFrame;

// Physical addresses of the frame's colour image and of a stand-in microcode whose text
// and data prefixes the interpreter's database row hashes.
constexpr uint32_t kColor = 0x00700000;
constexpr uint32_t kText = 0x00780000, kData = 0x00782000;
constexpr uint32_t kSetColorImage = 0xFF10013F; // RGBA, 16 bits, 320 wide
constexpr uint8_t kExtendedOpcode = 0x64;
constexpr uint32_t kRectAlign = 6, kScissorAlign = 5;

// One command as the interpreter took it: where it starts, its first word, and how many
// bytes its handler consumed.
struct Walked {
    uint32_t address;
    uint32_t word0;
    uint32_t bytes;
};

// The walk's record. Handlers are plain function pointers, so the recording wrappers reach
// the record and the wrapped handlers through these.
std::vector<Walked>* g_walked = nullptr;
const uint8_t* g_rdram = nullptr;
std::array<Kova::GBICommandHandler, 256> g_handlers{};
Kova::GBICommandHandler g_extended = nullptr;

void record(Kova::GBICommandHandler handler, Kova::State& state, const Kova::GBICommand*& cursor) {
    const Kova::GBICommand* start = cursor;
    handler(state, cursor);
    const uint32_t bytes = cursor == nullptr ? 8 : uint32_t(cursor - start + 1) * 8;
    g_walked->push_back({uint32_t(reinterpret_cast<const uint8_t*>(start) - g_rdram), start->word0, bytes});
}

void recordOrdinary(Kova::State& state, const Kova::GBICommand*& cursor) {
    record(g_handlers[cursor->word0 >> 24], state, cursor);
}

void recordExtended(Kova::State& state, const Kova::GBICommand*& cursor) {
    record(g_extended, state, cursor);
}

float wideHud() {
    return 16.0f / 9.0f / (4.0f / 3.0f);
}

class HudDisplayList : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        frame = std::make_unique<TestFrame>(rdram, &ctx);
        for (uint32_t i = 0; i < 0x40; i++) {
            rdram[kText + i] = uint8_t(i * 5 + 3);
            rdram[kData + i] = uint8_t(i * 9 + 1);
        }
        Kova::GBIDatabase database;
        database.text = {{0x40, XXH3_64bits(rdram + kText, 0x40), {&version}}};
        database.data = {{0x40, XXH3_64bits(rdram + kData, 0x40), {&version}}};
        interpreter = std::make_unique<Kova::DisplayListInterpreter>(database);
        state = std::make_unique<Kova::State>(rdram, &interrupts, &noInterrupts);
        interpreter->setState(state.get());
        services.connect(*state, interpreter.get());

        g_walked = &walked;
        g_rdram = rdram;
    }

    void TearDown() override {
        vantor::set_expand_factor_hooks(nullptr, nullptr);
        state->setWorkloadQueue(nullptr);
        state.reset();
        g_walked = nullptr;
        GameMemoryTest::TearDown();
    }

    uint32_t& w(uint32_t addr) { return vantor::mem_wu(rdram, addr); }

    // The frame as the game starts it (header, colour image, the view's scissor), the HUD,
    // then a full sync and the end of the list.
    void drawHud() {
        w(render::kListCursor) = TestFrame::kList;
        vantor::reset_display_list_patches();
        vantor::begin_frame_display_list(rdram);
        frameColorImage = w(render::kListCursor) & 0x1FFFFFFF;
        render::write_command(rdram, kSetColorImage, kColor);
        render::write_command(rdram, 0xED000000, 320 << 14 | 240 << 2);
        func_800079D0(rdram, &ctx);
        render::write_command(rdram, 0xE9000000, 0);
        render::write_command(rdram, 0xDF000000, 0);
    }

    // Walks the list with every handler wrapped to record what it consumed; returns the
    // workload the full sync closed.
    const Kova::Workload& walk() {
        const uint32_t slot = queue.writeCursor;
        interpreter->loadUcodeGBI(kText, kData, true);
        Kova::GBI* gbi = interpreter->getCurrentGBI();
        EXPECT_NE(gbi, nullptr);
        if (gbi == nullptr) return queue.workloads[slot];
        if (interpreter->extendedDispatcher != &recordExtended) {
            for (uint32_t op = 0; op < 256; op++) {
                g_handlers[op] = gbi->opTable[op];
                if (gbi->opTable[op] != nullptr) gbi->opTable[op] = &recordOrdinary;
            }
            g_extended = interpreter->extendedDispatcher;
            interpreter->extendedDispatcher = &recordExtended;
        }
        const uint32_t list = TestFrame::kList & 0x1FFFFFFF;
        interpreter->processDisplayLists(list, rdram + list);
        return queue.workloads[slot];
    }

    // Checks the walk: each extended command taken whole with a handler of its own, the
    // identity matrix of the header never walked, one colour image (the frame's).
    void expectCleanWalk() {
        uint32_t extended = 0, colorImages = 0;
        for (const Walked& c : walked) {
            const uint32_t opcode = c.word0 >> 24;
            if (opcode == 0xFF) {
                colorImages++;
                EXPECT_EQ(c.address, frameColorImage) << std::hex << "colour image 0x" << c.word0 << " at 0x"
                                                      << c.address;
            }
            if (opcode != kExtendedOpcode) continue;
            extended++;
            const uint32_t index = c.word0 & 0xFFFFFF;
            EXPECT_NE(Kova::extendedCommandHandler(index), nullptr) << index;
            const uint32_t whole = index == kRectAlign ? 16 : index == kScissorAlign ? 16 : 8;
            EXPECT_EQ(c.bytes, whole) << "extended command " << index << " at 0x" << std::hex << c.address;
        }
        EXPECT_EQ(colorImages, 1u);
        EXPECT_GT(extended, 0u);
        const uint32_t identity = vantor::frame_identity_matrix_address();
        for (const Walked& c : walked) {
            EXPECT_FALSE(c.address >= identity && c.address < identity + 64) << std::hex << c.address;
        }
    }

    // The rectangles of the workload's first framebuffer pair.
    static std::vector<Kova::DrawCall> rectangles(const Kova::Workload& w) {
        std::vector<Kova::DrawCall> out;
        if (w.pairCount == 0) return out;
        for (const auto& projection : w.framebufferPairs[0].projections) {
            if (projection.type != uint32_t(Kova::Projection::Rectangle)) continue;
            out.insert(out.end(), projection.drawCalls.begin(), projection.drawCalls.end());
        }
        return out;
    }

    // The call whose rectangle starts at (x, y) in quarter pixels, or null.
    static const Kova::DrawCall* at(const std::vector<Kova::DrawCall>& calls, int32_t x, int32_t y) {
        for (const Kova::DrawCall& c : calls) {
            if (c.rect.ulx == x && c.rect.uly == y) return &c;
        }
        return nullptr;
    }

    // Player p's panel k in on its layout entry `entry` of the two-player table at (fx, fy).
    void twoPlayerPanel(uint32_t p, uint32_t k, uint32_t entry, float fx, float fy, uint32_t icon) {
        constexpr uint32_t kLayout2 = 0x800826A4;
        vantor::mem_f32(rdram, kLayout2 + 12 * entry) = fx;
        vantor::mem_f32(rdram, kLayout2 + 12 * entry + 4) = fy;
        w(kLayout2 + 12 * entry + 8) = icon;
        vantor::mem_w(rdram, 0x801CD0E0 + 36 * p + 72 * k + 0x14) = 0;
    }

    static void noInterrupts() {}
    uint32_t interrupts = 0;
    std::unique_ptr<TestFrame> frame;
    uint32_t frameColorImage = 0;
    std::vector<Walked> walked;

    const Kova::GBIVersion version{"F3DEX2 game", Kova::GBIFamily::F3DEX2, {0, 0, 0, 0}, false};
    std::unique_ptr<Kova::DisplayListInterpreter> interpreter;
    std::unique_ptr<Kova::State> state;
    kova_testing::NullStateServices services;
    Kova::WorkloadQueue& queue = services.queue;
};

// One player: the test frame's panel 0 is in on the right edge (layout x 0.75, slot -742),
// so its 8 x 8 icon is drawn at (0.75 x 160 + 160 - 16, trunc(-742 / 1024 x 120 + 120) - 16)
// = (264, 17) and anchored to the right edge, in a window of any width and at 4:3 alike.
TEST_F(HudDisplayList, OnePlayerPanelsAreRightAlignedAndTheirCommandsWalkedWhole) {
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "wide window" : "4:3 window");
        vantor::set_expand_factor_hooks(nullptr, wide ? &wideHud : nullptr);
        walked.clear();
        drawHud();
        const Kova::Workload& w = walk();
        expectCleanWalk();

        const std::vector<Kova::DrawCall> calls = rectangles(w);
        const Kova::DrawCall* icon = at(calls, 264 * 4, 17 * 4);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->rect.lrx, 272 * 4);
        EXPECT_EQ(icon->rect.lry, 25 * 4);
        EXPECT_EQ(icon->rectLeftOrigin, 1024);
        EXPECT_EQ(icon->rectRightOrigin, 1024);
        // The value "7" beside it, right-aligned as well; nothing else of the HUD.
        for (const Kova::DrawCall& c : calls) {
            EXPECT_GE(c.rect.ulx, 264 * 4);
            EXPECT_EQ(c.rectLeftOrigin, 1024);
        }
        EXPECT_GE(calls.size(), 2u);
    }
}

// Two players with the HUD widened for a 16:9 window (factor 1.3, the ceiling): player 0's
// panel on the left half, player 1's on the right, each at 2 x layout x scale, shifted by
// the widening's offsets (-191 and -38 quarter pixels); the offsets are the words that,
// walked as a command of their own, are a colour image at 0xFF41FFDA.
TEST_F(HudDisplayList, TwoPlayerPanelsAreSplitAndTheWideningWalkedWhole) {
    w(render::kViewCount) = 2;
    vantor::mem_write_f64(rdram, 0x800A7F08, 0.0); // no fading
    vantor::mem_write_f64(rdram, 0x800A7F10, 255.0);
    twoPlayerPanel(0, 2, 2, -0.5f, -0.5f, 41);
    twoPlayerPanel(1, 1, 12, 0.5f, -0.5f, 42);
    struct Case {
        const char* name;
        bool wide;
        float scale;
        int32_t dx, dy;
    };
    for (const Case& c : {Case{"4:3 window", false, 0.5f, 0, 0}, Case{"wide window", true, 0.65f, -191, -38}}) {
        SCOPED_TRACE(c.name);
        vantor::set_expand_factor_hooks(nullptr, c.wide ? &wideHud : nullptr);
        walked.clear();
        drawHud();
        const Kova::Workload& w = walk();
        expectCleanWalk();

        const std::vector<Kova::DrawCall> calls = rectangles(w);
        // Layout (-0.5, -0.5) is (80, 60), drawn at 2 x (80, 60) x scale; (0.5, -0.5) at
        // 2 x (240, 60) x scale.
        for (const auto& [x, y] : {std::pair{80.0f, 60.0f}, std::pair{240.0f, 60.0f}}) {
            const int32_t left = int32_t(2.0f * x * c.scale), top = int32_t(2.0f * y * c.scale);
            const Kova::DrawCall* icon = at(calls, left * 4 + c.dx, top * 4 + c.dy);
            ASSERT_NE(icon, nullptr) << x;
            EXPECT_EQ(icon->rect.lrx, int32_t(float(left) + c.scale * 8.0f) * 4 + c.dx) << x;
            EXPECT_EQ(icon->rectLeftOrigin, 0x800);
            // Each player's panel within its own half of the screen.
            if (x < 160.0f) {
                EXPECT_LE(icon->rect.lrx, 160 * 4);
            } else {
                EXPECT_GE(icon->rect.ulx, 160 * 4);
            }
        }
    }
    EXPECT_EQ(vantor::mem_f32(rdram, 0x80082354), 1.0f);
}

} // namespace

} // namespace hud_display_list_test
