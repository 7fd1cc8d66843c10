// The story scene player: every script command with its effect on the scene record, the
// update's step pacing, waits, moves, fades, skipping, caption wrapping and typing,
// animation frames, loading and the story flow.
#include <game/story/functions.h>
#include <game/story/scene.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include "recorded_calls.h"

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace scene_test {

namespace {

using namespace game::story;
using story_test::Call;
using test_support::FakeFunction;

constexpr uint32_t kRecord = 0x80400000;
constexpr uint32_t kScriptAt = 0x80410000;
constexpr uint32_t kObject = 0x80420000;
constexpr uint32_t kBody = 0x80420200;
constexpr uint32_t kDesc = 0x80420300;
constexpr uint32_t kModel = 0x80420400;
constexpr uint32_t kParts = 0x80430000;
constexpr uint32_t kAnims = 0x80431000;
constexpr uint32_t kAnimData = 0x80440000;

class Scene : public story_test::RecordedCallsTest {
protected:
    // Registers the real functions, then fakes the callees whose effects the tests only record.
    // The fake at 0x8006C3F0 returns kObject in register 2, and the fake at 0x80013BFC stores
    // kAnimData into the word whose address arrives in register 5 and also returns it. The record
    // is then wired to the script, part table and animation table, and the object to its body
    // (+0x14), descriptor (+0x18) and model (+0x2C).
    void SetUp() override {
        GameMemoryTest::SetUp();
        register_functions();
        // These callees have no faked effect; the tests only count their calls and read their
        // arguments.
        for (uint32_t addr : {0x80018220u, 0x8006E634u, 0x8000440Cu, 0x8005DAA4u, 0x8000477Cu}) fake(addr);
        fake(0x8006C3F0, [](uint8_t*, MipsContext* c) { game::set_reg32(c, 2, kObject); });
        // The word passed in a1 receives kAnimData, so in "load animation" the character's handle
        // word at kChAnimHandle ends up pointing at kAnimData.
        fake(0x80013BFC, [this](uint8_t*, MipsContext* c) {
            vantor::mem_wu(rdram, game::reg32(c, 5)) = kAnimData;
            game::set_reg32(c, 2, kAnimData);
        });
        // The pointer word at kSceneRecordWord points at kRecord, and every other field is
        // addressed relative to it.
        vantor::mem_wu(rdram, kSceneRecordWord) = kRecord;
        set_w(kRecord + kScript, kScriptAt);
        set_w(kRecord + kPartTable, kParts);
        set_w(kRecord + kAnimTable, kAnims);
        // Bits 0x40000 and 0x80 are both set, so the spawn step can show that 0x40000 is cleared
        // while 0x80 stays (0x40080 becomes 0x80).
        set_w(kObject, 0x40080);
        set_w(kObject + 0x14, kBody);
        set_w(kObject + 0x18, kDesc);
        set_w(kObject + 0x2C, kModel);
        // cmd and caption append at cursor, and the record's script pointer starts at the same
        // place, so commands run in the order they were written.
        cursor = kScriptAt;
    }
    // Appends a command: opcode, parameter, operand halfwords.
    void cmd(uint8_t op, uint8_t d, std::vector<int32_t> operands = {}) {
        // The opcode is the high byte and the parameter the low byte, so cmd(0x04, 39) writes
        // 0x0427. Operands are cut to 16 bits (-20 becomes 0xFFEC), and a command takes 2 + 2n
        // bytes, which is the bytes column of the steps.
        vantor::mem_hu(rdram, cursor) = static_cast<uint16_t>(op << 8 | d);
        cursor += 2;
        for (int32_t v : operands) {
            vantor::mem_hu(rdram, cursor) = static_cast<uint16_t>(v);
            cursor += 2;
        }
    }
    void caption(uint8_t d, uint16_t time, const std::string& text) {
        // Opcode 0x16 carries the time, two zero halfwords and the text length, followed by the
        // raw text. "HELLO" takes 10 + 6 = 16 bytes because the length is rounded up to even,
        // which keeps the next command halfword-aligned.
        cmd(0x16, d, {time, 0, 0, static_cast<int32_t>(text.size())});
        for (size_t i = 0; i < text.size(); i++) vantor::mem_bu(rdram, cursor + uint32_t(i)) = uint8_t(text[i]);
        cursor += (uint32_t(text.size()) + 1) & ~1u;
    }
    // The text is read up to its first zero byte, so an empty result means the first caption byte
    // is 0.
    std::string caption_text() {
        std::string s;
        for (uint32_t i = 0; vantor::mem_bu(rdram, kRecord + kCaption + i) != 0; i++)
            s.push_back(char(vantor::mem_bu(rdram, kRecord + kCaption + i)));
        return s;
    }
    // Runs the interpreter once; returns the bytes it moved the script pointer.
    uint32_t run() {
        // The pointer is read before the interpreter runs, so the result counts every command
        // consumed in that one call, including a trailing wait.
        const uint32_t before = w(kRecord + kScript);
        call(func_800058F0);
        return w(kRecord + kScript) - before;
    }
    // Typed views of test memory at game addresses; ws and the int16 casts elsewhere let negative
    // fields compare as signed.
    uint32_t w(uint32_t a) { return vantor::mem_wu(rdram, a); }
    int32_t ws(uint32_t a) { return static_cast<int32_t>(vantor::mem_wu(rdram, a)); }
    uint16_t h(uint32_t a) { return vantor::mem_hu(rdram, a); }
    uint8_t b(uint32_t a) { return vantor::mem_bu(rdram, a); }
    float fl(uint32_t a) { return vantor::mem_f32(rdram, a); }
    void set_w(uint32_t a, uint32_t v) { vantor::mem_wu(rdram, a) = v; }
    void set_f(uint32_t a, float v) { vantor::mem_f32(rdram, a) = v; }
    // Slot addresses inside the record: character slots and actor slots are fixed-size arrays
    // indexed from 0.
    uint32_t ch(uint32_t slot) { return kRecord + kCharacters + kCharacterSize * slot; }
    uint32_t ac(uint32_t slot) { return kRecord + kActors + kActorSize * slot; }

    // Kept for the whole fixture; BadCommandsStopTheGame expects each bad command to end in a
    // thrown test_support::GameStopped.
    FakeFunction stop_fake = test_support::fake_endless_stop();
    uint32_t cursor = 0;
};

// One script with every command, each followed by a wait of 1, checked command by command.
TEST_F(Scene, EveryCommandOfAScript) {
    // The scene base 0x100000 is added to table offsets: character 1 gets parts 0x5000 and 0x6000
    // from entries 5 and 6, whose halfwords at +6 are 5 + 3 = 8 and 6 + 3 = 9; the 10 comes from
    // entry 7.
    vantor::mem_wu(rdram, kSceneIndex) = 2;
    vantor::mem_wu(rdram, kSceneBase) = 0x100000;
    // The shift word at kPartBlockShift + 4 is 0x80000000, and it shows up only in the second part
    // pointer of "bind model".
    vantor::mem_wu(rdram, kPartBlockShift + 4) = 0x80000000u;
    for (uint32_t k = 0; k < 15; k++) {
        set_w(kParts + 12 * k, 0x1000 * k);
        vantor::mem_hu(rdram, kParts + 12 * k + 6) = static_cast<uint16_t>(k + 3);
    }
    // Animation entry 4 has offset 0x7000, so loading id 4 passes 0x100000 + 0x7000 = 0x107000 in
    // a0.
    set_w(kAnims + 12 * 4, 0x7000);
    // The caption below uses parameter 1, whose halfword here is 0, so it is shown.
    // CaptionOfAnotherVariantIsPassedOver puts a 1 in the halfword of parameter 2 and the caption
    // is skipped.
    vantor::mem_hu(rdram, kTextVariants + 2) = 0;
    // The sound command with parameter 3 reads the halfword at kSoundIds + 2 * 3 and passes 0x55
    // to 0x8005DAA4.
    vantor::mem_hu(rdram, kSoundIds + 6) = 0x55;
    vantor::mem_bu(rdram, ch(1) + kChSwapFrom) = 255;

    // write appends the command, bytes is its size without the trailing wait, and check reads back
    // its effect after that one run.
    struct Step {
        const char* what;
        std::function<void()> write;
        uint32_t bytes;
        std::function<void()> check;
    };
    const std::vector<Step> steps = {
        {"show level", [&] { cmd(0x02, 3); }, 2,
         [&] {
             // Parameter 3 ends up as 3 + 2 + 39 = 44 in this word.
             EXPECT_EQ(w(0x8009AD5C), 3u + 2u + 39u);
             EXPECT_EQ(calls_to(0x80018220).size(), 1u);
             EXPECT_EQ(b(kRecord + kLevelShown), 1);
         }},
        {"hide level", [&] { cmd(0x03, 0); }, 2, [&] { EXPECT_EQ(b(kRecord + kLevelShown), 0); }},
        {"spawn actor",
         [&] {
             cmd(0x04, 39, {10, -20, 30});
         },
         8,
         [&] {
             const auto c = calls_to(0x8006C3F0).at(0);
             EXPECT_EQ(c.a0, 10u);
             EXPECT_EQ(c.a1, 30u) << "world z up: (x, z, y)";
             EXPECT_EQ(static_cast<int32_t>(c.a2), -20);
             EXPECT_EQ(c.a3, 39u);
             EXPECT_EQ(w(ac(39) + kAcObject), kObject);
             EXPECT_EQ(w(kObject), 0x80u) << "0x40000 cleared";
             EXPECT_EQ(w(kObject + 4), 0x20000000u);
             EXPECT_EQ(fl(ac(39) + kAcPosition + 4), -20.0f);
         }},
        {"move actor",
         [&] {
             // Step = (start - target) / n, and each step subtracts it. From (10, -20, 30) to (2,
             // -20, 38) in 4 steps: x (10 - 2) / 4 = 2 and z (30 - 38) / 4 = -2.
             cmd(0x06, 39, {4, 2, -20, 38});
         },
         10,
         [&] {
             EXPECT_EQ(fl(ac(39) + kAcStep), 2.0f);
             EXPECT_EQ(fl(ac(39) + kAcStep + 8), -2.0f);
             EXPECT_EQ(ws(ac(39) + kAcSteps), 4);
         }},
        {"turn actor",
         [&] {
             // The values match reading each operand unsigned, dividing by 16 and negating: 0x8000
             // gives -0x800 at +8, 16 gives -1 at +0x0A, and 0xFFFF gives -4095 at +6.
             cmd(0x07, 39, {0x8000, 16, 0xFFFF});
         },
         8,
         [&] {
             EXPECT_EQ(h(kModel + 8), static_cast<uint16_t>(-0x800));
             EXPECT_EQ(h(kModel + 0x0A), static_cast<uint16_t>(-1));
             EXPECT_EQ(h(kModel + 6), static_cast<uint16_t>(-4095));
         }},
        {"set up actor",
         [&] {
             // The descriptor bytes from +0x0A are the second, third and first operands,
             // big-endian in that order: 78 9A BC 12 34 56.
             cmd(0x08, 39, {0x1234, 0x5678, 0x9ABC, 77});
         },
         10,
         [&] {
             EXPECT_EQ(h(kBody + 0x4C), 77);
             EXPECT_EQ(w(kObject) & 0x20000u, 0x20000u);
             EXPECT_EQ(h(kObject + 0x0A) & 8, 8);
             EXPECT_EQ(calls_to(0x8006E634).at(0).a0, kObject);
             const uint8_t expected[6] = {0x78, 0x9A, 0xBC, 0x12, 0x34, 0x56};
             for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(b(kDesc + 0x0A + i), expected[i]) << i;
         }},
        {"remove actor", [&] { cmd(0x05, 39); }, 2,
         [&] {
             EXPECT_EQ(w(kObject) & 0x80u, 0u);
             EXPECT_EQ(w(ac(39) + kAcObject), 0u);
         }},
        {"bind model", [&] { cmd(0x09, 1); }, 2,
         [&] {
             EXPECT_EQ(w(ch(1) + kChParts), 0x5000u + 0x100000u);
             EXPECT_EQ(w(ch(1) + kChParts + 4), 0x6000u + 0x100000u + 0x80000000u);
             EXPECT_EQ(h(ch(1) + kChVertices), 8);
             EXPECT_EQ(h(ch(1) + kChPolygons), 9);
             EXPECT_EQ(h(ch(1) + kChNodes), 10);
         }},
        {"nothing", [&] { cmd(0x0A, 0); }, 2, [&] {}},
        {"load animation",
         [&] {
             // Parameter 4 is the animation id and the first operand (1) the character slot, so
             // the table entry and handle come from id 4 and slot 1.
             cmd(0x0B, 4, {1, -5, 6, 7});
         },
         10,
         [&] {
             const auto c = calls_to(0x80013BFC).at(0);
             EXPECT_EQ(c.a0, 0x107000u);
             EXPECT_EQ(c.a1, ch(1) + kChAnimHandle);
             EXPECT_EQ(c.a2, 200u);
             EXPECT_TRUE(calls_to(0x8000440C).empty()) << "nothing loaded before";
             EXPECT_EQ(static_cast<int16_t>(h(ch(1) + kChX)), -5);
             EXPECT_EQ(h(ch(1) + kChAnimId), 4);
             EXPECT_EQ(b(ch(1) + kChLoaded), 1);
         }},
        {"turn character",
         [&] {
             // 16384 of a 65536 turn is 90 degrees, and -16384 is -90.
             cmd(0x0C, 4, {16384, 0, -16384});
         },
         8,
         [&] {
             EXPECT_FLOAT_EQ(fl(ch(1) + kChRotation), 90.0f);
             EXPECT_FLOAT_EQ(fl(ch(1) + kChRotation + 8), -90.0f);
         }},
        {"frames",
         [&] {
             // The command finds its character by animation id: parameter 4 reaches character 1,
             // which holds id 4.
             cmd(0x0E, 4, {3, 0xFFF0});
         },
         6,
         [&] {
             EXPECT_EQ(h(ch(1) + kChFrame), 3);
             EXPECT_EQ(h(ch(1) + kChLastFrame), 0xFFF0);
         }},
        {"set eye",
         [&] {
             cmd(0x0F, 0, {1, 2, 3});
         },
         8,
         [&] {
             EXPECT_EQ(fl(kRecord + kEye + 8), 3.0f);
             EXPECT_EQ(fl(kRecord + kEyeStep), 0.0f);
         }},
        {"set target",
         [&] {
             cmd(0x10, 0, {-1, -2, -3});
         },
         8, [&] { EXPECT_EQ(fl(kRecord + kTarget + 4), -2.0f); }},
        {"field of view", [&] { cmd(0x11, 0, {45}); }, 4, [&] { EXPECT_EQ(fl(kRecord + kFieldOfView), 45.0f); }},
        {"move eye",
         [&] {
             // The eye was set to (1, 2, 3), so x steps by (1 - 5) / 2 = -2 over 2 steps.
             cmd(0x12, 0, {2, 5, 2, 3});
         },
         10,
         [&] {
             EXPECT_EQ(fl(kRecord + kEyeStep), -2.0f);
             EXPECT_EQ(ws(kRecord + kEyeSteps), 2);
         }},
        {"move target",
         [&] {
             // A step count of 0 leaves nothing to do, and the count stays 0.
             cmd(0x13, 0, {0, 5, 5, 5});
         },
         10, [&] { EXPECT_EQ(ws(kRecord + kTargetSteps), 0); }},
        {"fade",
         [&] {
             // The fade starts at 255 and steps (255 - 55) / 4 = 50 four times.
             cmd(0x14, 0, {4, 255, 55});
         },
         8,
         [&] {
             EXPECT_EQ(fl(kRecord + kFade), 255.0f);
             EXPECT_EQ(fl(kRecord + kFadeStep), 50.0f);
             EXPECT_EQ(h(kRecord + kFadeSteps), 4);
         }},
        {"swap texture",
         [&] {
             // The low byte of each operand is kept: 0x1203 gives 3 and 0x3404 gives 4.
             cmd(0x15, 1, {0x1203, 0x3404});
         },
         6,
         [&] {
             EXPECT_EQ(b(ch(1) + kChSwapFrom), 3);
             EXPECT_EQ(b(ch(1) + kChSwapTo), 4);
         }},
        {"caption", [&] { caption(1, 50, "HELLO"); }, 16,
         [&] {
             EXPECT_EQ(caption_text(), "HELLO");
             EXPECT_EQ(h(kRecord + kCaptionTime), 50);
             EXPECT_EQ(ws(kRecord + kBreaksPassed), 100);
         }},
        {"sound", [&] { cmd(0x17, 3); }, 2, [&] { EXPECT_EQ(calls_to(0x8005DAA4).at(0).a0, 0x55u); }},
        {"unload animation", [&] { cmd(0x0D, 4); }, 2,
         [&] {
             EXPECT_EQ(b(ch(1) + kChLoaded), 0);
             EXPECT_EQ(calls_to(0x8000440C).at(0).a0, ch(1) + kChAnimHandle);
         }},
        {"unload an id nobody has", [&] { cmd(0x0D, 9); }, 2, [&] { EXPECT_EQ(calls_to(0x8000440C).size(), 1u); }},
        {"end", [&] { cmd(0x01, 0); }, 2, [&] { EXPECT_EQ(calls_to(0x8000477C).size(), 1u); }},
    };
    // The whole script is written before anything runs, with a wait of 1 after every command
    // except end.
    for (const Step& s : steps) {
        s.write();
        if (std::string(s.what) != "end") cmd(0x00, 0, {1});
    }
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const bool last = std::string(s.what) == "end";
        // Each run executes one command and stops at its wait, so the pointer moves bytes + 4 and
        // the wait counter holds 1. End has no wait after it.
        EXPECT_EQ(run(), s.bytes + (last ? 0 : 4));
        if (!last) {
            EXPECT_EQ(h(kRecord + kWait), 1);
        }
        s.check();
    }
}

// The caption is skipped as a whole: 10 + 4 (padded "ABC") + 4 for the wait = 18 bytes, with no
// time set and no text written.
TEST_F(Scene, CaptionOfAnotherVariantIsPassedOver) {
    vantor::mem_hu(rdram, kTextVariants + 4) = 1; // variant 0 is current
    caption(2, 30, "ABC");
    cmd(0x00, 0, {3});
    EXPECT_EQ(run(), 10u + 4u + 4u);
    EXPECT_EQ(h(kRecord + kCaptionTime), 0);
    EXPECT_EQ(caption_text(), "");
}

TEST_F(Scene, CaptionWrap) {
    struct Case {
        std::string text, wrapped;
        int breaks;
    };
    const std::string a20(20, 'A'), b19(19, 'B'), c40(40, 'C');
    const Case cases[] = {
        {a20 + " " + b19, a20 + "\xFF" + b19, 1}, // the 34th byte comes with a space seen
        {c40 + " X", c40 + " X", 0},              // no space before the count passes 33
        {"SHORT LINE", "SHORT LINE", 0},
        {std::string(33, 'D') + " E", std::string(33, 'D') + "\xFF" + "E", 1}, // the break at a space itself
    };
    // The caption is written with its zero terminator, and kShown is set to 9 so each case shows
    // the wrap resets it to 0.
    for (const Case& c : cases) {
        for (size_t i = 0; i <= c.text.size(); i++)
            vantor::mem_bu(rdram, kRecord + kCaption + uint32_t(i)) = i < c.text.size() ? uint8_t(c.text[i]) : 0;
        set_w(kRecord + kShown, 9);
        call(func_80005504);
        EXPECT_EQ(caption_text(), c.wrapped) << c.text;
        EXPECT_EQ(ws(kRecord + kBreaks), c.breaks) << c.text;
        EXPECT_EQ(ws(kRecord + kShown), 0);
    }
}

TEST_F(Scene, BadCommandsStopTheGame) {
    // Each script holds one command that must stop the game: opcode 0x18, actor slot 40 where 39
    // works, character 4 where 1 works, a caption length of 419, or oversized halfwords in part
    // entries 0 and 2.
    const std::vector<std::function<void()>> scripts = {
        [&] { cmd(0x18, 0); },
        [&] {
            cmd(0x04, 40, {0, 0, 0});
        },
        [&] {
            cmd(0x08, 40, {0, 0, 0, 0});
        },
        [&] { cmd(0x09, 4); },
        [&] {
            cmd(0x0B, 0, {4, 0, 0, 0});
        },
        [&] {
            cmd(0x16, 0, {1, 0, 0, 419});
        },
        [&] {
            vantor::mem_hu(rdram, kParts + 6) = 629;
            cmd(0x09, 0);
        },
        [&] {
            vantor::mem_hu(rdram, kParts + 24 + 6) = 80;
            cmd(0x09, 0);
        },
    };
    // The cursor, the script pointer and both part halfwords are reset before every case, so a
    // count planted by one case cannot reach the next.
    for (size_t i = 0; i < scripts.size(); i++) {
        cursor = kScriptAt;
        set_w(kRecord + kScript, kScriptAt);
        vantor::mem_hu(rdram, kParts + 6) = 0;
        vantor::mem_hu(rdram, kParts + 24 + 6) = 0;
        scripts[i]();
        EXPECT_THROW(call(func_800058F0), test_support::GameStopped) << i;
    }
}

TEST_F(Scene, StepPacingAndWaits) {
    fake(0x800058F0);
    for (uint32_t addr : {0x8000661Cu, 0x8000687Cu, 0x800068FCu, 0x80006B14u, 0x80006B70u}) fake(addr);
    // Accumulator 8 gives one step and leaves 10; the next update takes two steps and leaves 2.
    // The step function is faked here, so only the counts matter.
    set_w(kRecord + kAccumulator, 8);
    call(func_80006BA4);
    EXPECT_EQ(calls_to(0x8000661C).size(), 1u);
    EXPECT_EQ(ws(kRecord + kAccumulator), 10);
    call(func_80006BA4);
    EXPECT_EQ(calls_to(0x8000661C).size(), 3u);
    EXPECT_EQ(ws(kRecord + kAccumulator), 2);
    // The script ran while the wait counter was 0 and the counter then wrapped.
    EXPECT_EQ(calls_to(0x800058F0).size(), 1u);
    // The interpreter ran only on the first step, while the wait was 0; each of the three steps
    // then decremented the counter: 0 - 3 = 65533.
    EXPECT_EQ(h(kRecord + kWait), 65533);
}

TEST_F(Scene, WaitOfZeroWrapsAndWaitOfOneResumesNextStep) {
    // A wait of 1 is used up by its own step, so the next update resumes. A wait of 0 is
    // decremented after being read and wraps to 65535 instead of resuming, so the end command is
    // not reached.
    cmd(0x00, 0, {1});
    cmd(0x00, 0, {0});
    cmd(0x01, 0);
    set_w(kRecord + kAccumulator, 0);
    call(func_80006BA4);
    EXPECT_EQ(h(kRecord + kWait), 0);
    EXPECT_EQ(w(kRecord + kScript), kScriptAt + 4);
    call(func_80006BA4);
    EXPECT_EQ(w(kRecord + kScript), kScriptAt + 8);
    EXPECT_EQ(h(kRecord + kWait), 65535);
}

TEST_F(Scene, MovesStepTheCameraAndActors) {
    // Actor 2 moves from (100, 0, 0) to (90, 4, 0) in two steps of (5, -2). Actor 3 has n = 0, and
    // its object is set so that a zero-step move is exercised on a real slot.
    cmd(0x04, 2, {100, 0, 0});
    cmd(0x06, 2, {2, 90, 4, 0});
    cmd(0x06, 3, {0, 90, 4, 0}); // n = 0: nothing moves
    cmd(0x0F, 0, {0, 0, 0});
    cmd(0x12, 0, {2, 10, 0, 0});
    cmd(0x00, 0, {100});
    set_w(kBody, 100 * 1024);
    set_w(ac(3) + kAcObject, kObject + 0x800);
    call(func_800058F0);
    // Three steps for moves of two show that a move stops at its count, with no overshoot.
    for (int i = 0; i < 3; i++) {
        call(func_8000661C);
        call(func_800068FC);
    }
    EXPECT_EQ(fl(kRecord + kEye), 10.0f);
    EXPECT_EQ(ws(kRecord + kEyeSteps), 0);
    EXPECT_EQ(fl(ac(2) + kAcPosition), 90.0f);
    EXPECT_EQ(fl(ac(2) + kAcPosition + 4), 4.0f);
    // The body holds positions in 1/1024 units, so 90 becomes 90 * 1024.
    EXPECT_EQ(ws(kBody), 90 * 1024);
    EXPECT_EQ(ws(kBody + 8), 4 * 1024) << "scene y is world z";
    EXPECT_EQ(ws(ac(3) + kAcSteps), 0);
}

TEST_F(Scene, SkipFadesInFiveStepsAndEndsTheSceneOnce) {
    cmd(0x00, 0, {1000});
    // With this word set the first update starts skipping. The long wait keeps the script from
    // ending on its own.
    set_w(0x802087EC, 0x100000);
    set_w(kRecord + kAccumulator, 0);
    // Updates 1 to 5 run one step each: the five fade steps.
    for (int update = 0; update < 5; update++) call(func_80006BA4);
    EXPECT_EQ(b(kRecord + kSkipping), 1);
    EXPECT_EQ(fl(kRecord + kFade), 255.0f);
    EXPECT_TRUE(calls_to(0x8000477C).empty());
    // Update 6 has two steps: the first ends the scene, the second does not end it again.
    EXPECT_EQ(ws(kRecord + kAccumulator), 10);
    call(func_80006BA4);
    EXPECT_EQ(calls_to(0x8000477C).size(), 1u);

    // Ending in the first of two steps of an update: the second does not end it again.
    calls.clear();
    // The script pointer, wait and fade steps are reset so the scene ends on the first of the two
    // steps that accumulator 10 gives.
    set_w(kRecord + kScript, kScriptAt);
    vantor::mem_hu(rdram, kRecord + kWait) = 0;
    vantor::mem_hu(rdram, kRecord + kFadeSteps) = 0;
    set_w(kRecord + kAccumulator, 10);
    call(func_80006BA4);
    EXPECT_EQ(calls_to(0x8000477C).size(), 1u);
}

TEST_F(Scene, SkipOnlyFromPlayerTwoWhenTwoPlay) {
    cmd(0x00, 0, {1000});
    set_w(0x80208804, 0x100000);
    // With this byte at 1 the first update does not skip. The second does only after the byte at
    // 0x801D5361 is 2.
    vantor::mem_bu(rdram, 0x801D2170) = 1;
    call(func_80006BA4);
    EXPECT_EQ(b(kRecord + kSkipping), 0);
    vantor::mem_bu(rdram, 0x801D5361) = 2;
    call(func_80006BA4);
    EXPECT_EQ(b(kRecord + kSkipping), 1);
    EXPECT_EQ(h(kRecord + kFadeSteps), 4) << "5 set, one step already run";
    // A fade command is ignored from now on.
    set_w(kRecord + kScript, cursor);
    // Once skipping has begun, the fade command leaves the fade steps at 4.
    cmd(0x14, 0, {1, 0, 0});
    cmd(0x00, 0, {1});
    call(func_800058F0);
    EXPECT_EQ(h(kRecord + kFadeSteps), 4);
}

TEST_F(Scene, AnimationFramesAbsoluteAndRelative) {
    const uint32_t c = ch(2);
    vantor::mem_hu(rdram, c + kChNodes) = 1;
    set_w(c + kChAnimHandle, kRecord + 0x3000); // a handle word inside the record's spare
    set_w(kRecord + 0x3000, kAnimData);
    // Frame 0 absolute: x = -2 (31 bits), y = 0x10000, z = 3, angles 1, 2, 0xFFFF.
    const uint16_t frame0[] = {0xFFFF, 0xFFFE, 0x0001, 0x0000, 0x0000, 0x0003, 1, 2, 0xFFFF};
    // Frame 1 relative: x = 1, y = 0, z = -1, angles 0xFFFF, 0, 1.
    const uint16_t frame1[] = {0x0000, 0x0001, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0, 1};
    // A frame is nine halfwords (18 bytes): x, y and z as high/low halfword pairs, then three
    // angles. Frame 1 therefore starts at +18.
    for (uint32_t i = 0; i < 9; i++) {
        vantor::mem_hu(rdram, kAnimData + 2 * i) = frame0[i];
        vantor::mem_hu(rdram, kAnimData + 18 + 2 * i) = frame1[i];
    }
    call(func_800066B4, {2, 0});
    EXPECT_EQ(ws(c + kChRoot), -2);
    EXPECT_EQ(ws(c + kChRoot + 4), 0x10000);
    EXPECT_EQ(ws(c + kChRoot + 8), 3);
    EXPECT_EQ(h(c + kChAngles + 4), 0xFFFF);
    // Frame 1 added twice: x -2 + 1 + 1 = 0, z 3 - 1 - 1 = 1, first angle 1 + 2 * 0xFFFF wraps to
    // 0xFFFF, third 0xFFFF + 2 wraps to 1.
    call(func_800066B4, {2, 1});
    call(func_800066B4, {2, 1});
    EXPECT_EQ(ws(c + kChRoot), 0);
    EXPECT_EQ(ws(c + kChRoot + 8), 1);
    EXPECT_EQ(h(c + kChAngles), 0xFFFF);
    EXPECT_EQ(h(c + kChAngles + 4), 1) << "16-bit sums";

    // The step keeps applying the last frame.
    vantor::mem_bu(rdram, c + kChLoaded) = 1;
    vantor::mem_hu(rdram, c + kChFrame) = 0;
    vantor::mem_hu(rdram, c + kChLastFrame) = 1;
    // The first step applies frame 0 (root -2) and moves to frame 1. Later steps stay on frame 1
    // and add it each time: -2 + 1 + 1 = 0.
    call(func_8000687C);
    EXPECT_EQ(h(c + kChFrame), 1);
    EXPECT_EQ(ws(c + kChRoot), -2);
    call(func_8000687C);
    call(func_8000687C);
    EXPECT_EQ(h(c + kChFrame), 1);
    EXPECT_EQ(ws(c + kChRoot), 0) << "the relative last frame keeps adding";
}

TEST_F(Scene, LoadGoesThroughTheModeSwitchThenLoads) {
    vantor::mem_wu(rdram, kLoadPhase) = 0;
    // Phase 0 only sets the two bytes and moves to phase 1; loading happens on the next call.
    call(func_800044E0);
    EXPECT_EQ(w(kLoadPhase), 1u);
    EXPECT_EQ(b(0x800A3450), 22);
    EXPECT_EQ(b(0x801D3180), 20);

    // Returns kRecord, kParts or kAnims by handle, so the loaded tables land where the fixture
    // already reads them.
    fake(0x80004388, [this](uint8_t*, MipsContext* c) {
        const uint32_t handle = game::reg32(c, 4);
        const uint32_t data = handle == kRecordHandle ? kRecord : handle == kPartTableHandle ? kParts : kAnims;
        game::set_reg32(c, 2, data);
    });
    fake(0x80002264);
    vantor::mem_wu(rdram, kSceneIndex) = 7; // any other index uses the fourth source
    vantor::mem_wu(rdram, kSceneBase) = 0x200000;
    const uint32_t src = kSceneSources + 3 * 24;
    set_w(src + kSrcScript, 0x10);
    set_w(src + kSrcParts, 0x20);
    set_w(src + kSrcAnims, 0x30);
    set_w(src + kSrcPartsSize, 60);
    set_w(src + kSrcAnimsSize, 24);
    // The part table size of 60 holds 60 / 12 = 5 entries, so 1 script block + 5 part blocks = 6
    // calls. The last part offset 0x5000 plus base gives 0x205000.
    for (uint32_t k = 0; k < 5; k++) set_w(kParts + 12 * k, 0x1000 * (k + 1));
    set_w(kRecord + kAccumulator, 5);
    vantor::mem_bu(rdram, ch(3) + kChLoaded) = 1;
    set_w(ac(7) + kAcObject, kObject);
    call(func_800044E0);
    EXPECT_EQ(w(kLoadPhase), 0u);
    EXPECT_EQ(w(kSceneRecordWord), kRecord);
    EXPECT_EQ(w(kRecord + kScript), kAnimData);
    const auto reads = calls_to(0x80002264);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].a0, kParts);
    EXPECT_EQ(reads[0].a1, 0x200020u);
    EXPECT_EQ(reads[0].a2, 60u);
    EXPECT_EQ(reads[1].a1, 0x200030u);
    const auto blocks = calls_to(0x80013BFC);
    ASSERT_EQ(blocks.size(), 6u);
    EXPECT_EQ(blocks[0].a0, 0x200010u);
    EXPECT_EQ(blocks[5].a0, 0x205000u);
    EXPECT_EQ(blocks[5].a1, kPartBlockHandles + 16);
    // The shift is the loaded address minus the source address, because the block fake returns
    // kAnimData.
    EXPECT_EQ(w(kPartBlockShift + 16), kAnimData - 0x205000u);
    EXPECT_EQ(ws(kRecord + kAccumulator), 0);
    EXPECT_EQ(b(ch(3) + kChLoaded), 0);
    EXPECT_EQ(b(ch(3) + kChSwapFrom), 255);
    EXPECT_EQ(w(ac(7) + kAcObject), 0u);
    EXPECT_EQ(b(kRecord + kActive), 1);
    EXPECT_EQ(b(0x800A3450), 21);
}

TEST_F(Scene, StoryFlow) {
    // Removing the fixture's fakes leaves only the five flow callees to record into called.
    fakes.clear();
    register_functions();
    std::vector<uint32_t> called;
    std::vector<std::unique_ptr<FakeFunction>> flow;
    for (uint32_t addr : {0x80059348u, 0x80057A88u, 0x80056D1Cu, 0x8005A994u, 0x8006D12Cu}) {
        flow.push_back(
            std::make_unique<FakeFunction>(addr, [&called, addr](uint8_t*, MipsContext*) { called.push_back(addr); }));
    }
    struct Case {
        uint8_t flow;
        uint32_t step;
        std::vector<uint32_t> calls;
        uint32_t next_state, screen, step_next;
    };
    const Case cases[] = {
        {0, 0, {0x80059348}, 99, 0, 0}, {1, 0, {0x80057A88}, 99, 0, 0}, {2, 0, {0x80056D1C}, 0, 0, 1},
        {2, 1, {0x80057A88}, 0, 0, 0},  {2, 2, {}, 1, 16, 0},           {2, 7, {}, 6, 16, 0},
        {2, 8, {}, 37, 16, 0},          {2, 9, {0x80056D1C}, 0, 0, 10}, {2, 10, {0x8005A994}, 0, 0, 0},
        {2, 11, {0x8006D12C}, 0, 0, 0}, {2, 12, {}, 0, 0, 0},           {3, 2, {}, 99, 0, 0},
    };
    for (const Case& c : cases) {
        called.clear();
        vantor::mem_bu(rdram, 0x801D2170) = c.flow;
        set_w(0x8009AD4C, c.step);
        // 99 marks this word as untouched, and cases expecting 99 show the flow left it alone.
        set_w(0x8009AD5C, 99);
        set_w(0x8009AD50, 0);
        vantor::mem_bu(rdram, 0x800A3450) = 0;
        vantor::mem_bu(rdram, 0x800A3464) = 0;
        call(func_80056D80);
        EXPECT_EQ(called, c.calls) << int(c.flow) << "/" << c.step;
        EXPECT_EQ(w(0x8009AD5C), c.next_state) << int(c.flow) << "/" << c.step;
        EXPECT_EQ(b(0x800A3450), c.screen) << int(c.flow) << "/" << c.step;
        EXPECT_EQ(b(0x800A3464), c.screen == 16 ? 1 : 0);
        EXPECT_EQ(w(0x8009AD50), c.step_next);
    }
}

using LevelOfAScene = story_test::RecordedCallsTest;

TEST_F(LevelOfAScene, LoadsTheLevelOfTheNextGameState) {
    register_functions();
    constexpr uint32_t kReleaseVoices = 0x8005DE70, kWaitFrame = 0x80001A0C, kLoadLevel = 0x80017D48,
                       kResetGame = 0x8001801C;
    // The level load must be handed 45 from 0x8009AD5C, never a leftover a0, and it must run
    // between the frame wait and the reset.
    for (uint32_t addr : {kReleaseVoices, kWaitFrame, kResetGame}) {
        // What the neighbours leave in a0 must not reach the level load.
        fake(addr, [](uint8_t*, MipsContext* c) { game::set_reg32(c, 4, 0x80123456); });
    }
    fake(kLoadLevel);
    vantor::mem_wu(rdram, 0x8009AD5C) = 45;
    call(func_80018220, {7});
    std::vector<uint32_t> order;
    for (const Call& c : calls) order.push_back(c.addr);
    EXPECT_EQ(order, (std::vector<uint32_t>{kReleaseVoices, kWaitFrame, kLoadLevel, kResetGame}));
    EXPECT_EQ(vantor::mem_wu(rdram, 0x8009AD58), 45u);
    ASSERT_EQ(calls_to(kLoadLevel).size(), 1u);
    EXPECT_EQ(calls_to(kLoadLevel)[0].a0, 45u) << "the level of the new game state";
}

} // namespace

} // namespace scene_test
