// The translator against a recording generator: hand-encoded functions and the exact
// series of operations (and messages) they become; then whole functions through the
// live generator, including the ones it must refuse.
#include <n64vantor/live_generator.h>
#include <n64vantor/translator.h>

#include "code_builder.h"
#include "recording_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace translator_test {

using namespace N64Vantor;
using n64vantor_test::RecordingGenerator;
using Log = std::vector<std::string>;

using n64vantor_test::addiu;
using n64vantor_test::branch;
using n64vantor_test::Code;
using n64vantor_test::cop;
using n64vantor_test::imm;
using n64vantor_test::j;
using n64vantor_test::jal;
using n64vantor_test::jump;
using n64vantor_test::kJrRa;
using n64vantor_test::kModBase;
using n64vantor_test::kNop;
using n64vantor_test::special;

// Result bundles the three things a test checks after one translation: whether
// translate_function_body succeeded, the operations the recording generator logged, and everything
// printed while it ran.
struct Result {
    bool ok;
    Log log;
    std::string out; // the messages on standard output and standard error
};

// translate runs one function through a fresh RecordingGenerator and returns its log together with
// the captured output. With with_fields set, each log entry also carries operand fields (rd, rs,
// rt and so on), as the switch and relocation tests expect. The statics lists are passed by value,
// so a caller that must inspect them afterwards calls translate_function_body itself.
Result translate(const CodeContext& context, size_t index, bool with_fields = false, StaticFunctionLists statics = {}) {
    // Applied before every translation; the tests that call translate_function_body or the live
    // generator directly apply it too.
    apply_translator_decoder_settings();
    RecordingGenerator g(with_fields);
    std::ostringstream text;
    // Both streams are captured before the call, so no message escapes into the test output; the
    // function must not return before the two Get calls release the captures.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool ok = translate_function_body(g, context, index, text, statics, true);
    std::string out = testing::internal::GetCapturedStdout();
    // Standard error is appended after standard output, so exact comparisons of out see any stdout
    // text first.
    out += testing::internal::GetCapturedStderr();
    return {ok, g.log, out};
}

// --- one instruction -----------------------------------------------------------------

TEST(Translator, CallsCopyTheirDelaySlotAndReturnPastTheFallThroughCopy) {
    Code code;
    // Function 0 is jal to function 1, with addiu a0 in its delay slot, then jr ra and nop.
    // Expected trace: the slot addiu is emitted before call_local 1, goto after_0 then skips the
    // addiu's own copy, and the return follows label after_0. The nop emits nothing, so nothing
    // follows return 0 but end.
    code.add(kModBase, {jal(kModBase + 0x20), addiu(4, 4, 1), kJrRa, kNop});
    code.add(kModBase + 0x20, {kJrRa, kNop});
    const Result r = translate(code.context, 0);
    ASSERT_TRUE(r.ok) << r.out;
    EXPECT_EQ(r.log, (Log{"start  0", "binary 0", "call_local 1", "goto after_0", "binary 0", "label after_0",
                          "return 0", "end"}));
}

TEST(Translator, SpecialInstructions) {
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        Log expected;
    };
    // In the likely-branch case the slot addiu at +4 is emitted inside the branch before goto
    // L_8080000C. Its own copy sits behind goto skip_0, so it only runs when the branch is not
    // taken. The addiu at +8 follows label skip_0 unguarded. In the syscall case the second return
    // 0 comes from the jr ra that follows.
    const Case cases[] = {
        {"j to itself is the idle loop, its delay slot is not copied",
         {j(kModBase), addiu(4, 4, 1)},
         {"start  0", "label L_80800000", "idle_loop", "binary 0", "end"}},
        {"jr ra as the last instruction has no delay slot to copy", {kJrRa}, {"start  0", "return 0", "end"}},
        {"jr ra copies its delay slot first",
         {kJrRa, addiu(2, 0, 7)},
         {"start  0", "binary 0", "return 0", "binary 0", "end"}},
        {"syscall is followed by a return",
         {0x0000000C, kJrRa, kNop},
         {"start  0", "syscall 0x80800000", "return 0", "return 0", "end"}},
        {"break", {0x0000000D}, {"start  0", "break 0x80800000", "end"}},
        {"mfc0 and mtc0 of the status register",
         {cop(0, 0, 8, 12), cop(0, 4, 9, 12)},
         {"start  0", "status_read 8", "status_write 9", "end"}},
        {"cfc1 and ctc1 of register 31",
         {cop(1, 2, 8, 31), cop(1, 6, 9, 31)},
         {"start  0", "fp_control_read 8", "fp_control_write 9", "end"}},
        {"sdc1 checks its register first, swc1 does not",
         {imm(0x3D, 29, 6, 8), imm(0x39, 29, 7, 4)},
         {"start  0", "check_fr 6", "store 8", "store 9", "end"}},
        {"multiply and divide",
         {special(0x1A, 4, 5, 0), special(0x1D, 6, 7, 0)},
         {"start  0", "muldiv div 4 5", "muldiv dmultu 6 7", "end"}},
        {"float arithmetic announces its registers",
         {0x46062100}, // add.s f4, f4, f6
         {"start  0", "check_fr 4", "check_fr 4", "check_fr 6", "check_nan 4 s", "check_nan 6 s", "binary 4", "end"}},
        {"a likely branch runs its slot copy only when taken",
         {branch(0x14, 4, 0, kModBase, kModBase + 12), addiu(2, 0, 1), addiu(2, 0, 2), kJrRa, kNop},
         {"start  0", "branch 22 likely", "binary 0", "goto L_8080000C", "branch_close", "goto skip_0", "binary 0",
          "label skip_0", "binary 0", "label L_8080000C", "return 0", "end"}},
        {"a likely branch as the last instruction leaves no skip label",
         {kNop, branch(0x15, 4, 0, kModBase + 4, kModBase)},
         {"start  0", "label L_80800000", "branch 23 likely", "goto L_80800000", "branch_close", "end"}},
    };
    // Each case builds its own Code, so no function or relocation from one case reaches the next;
    // SCOPED_TRACE adds the case name to any failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Code code;
        code.add(kModBase, c.words);
        const Result r = translate(code.context, 0);
        EXPECT_TRUE(r.ok) << r.out;
        EXPECT_EQ(r.log, c.expected);
    }
}

// A generator that drops comments is not handed them, and gets the same operations.
TEST(Translator, CommentsAreMadeOnlyForAGeneratorThatKeepsThem) {
    Code code;
    // Layout: beql at +0 targeting +12, addiu at +4 as its slot, jal +0x100 at +8, nop at +12 as
    // the jal's slot, jr ra at +16, and nop at +20 as its slot.
    code.add(kModBase, {branch(0x14, 4, 0, kModBase, kModBase + 12), addiu(2, 0, 1), jal(kModBase + 0x100), kNop, kJrRa,
                        kNop});
    apply_translator_decoder_settings();
    Log logs[2];
    for (bool keep : {false, true}) {
        // The second constructor argument decides whether this generator keeps comments; logs is
        // indexed by that bool, so logs[1] is the run that keeps them.
        RecordingGenerator g(false, keep);
        std::ostringstream text;
        ASSERT_TRUE(translate_function_body(g, code.context, 0, text, {}, true));
        logs[keep] = g.log;
    }
    Log without_comments;
    for (const std::string& line : logs[1])
        if (!line.starts_with("comment ")) without_comments.push_back(line);
    EXPECT_EQ(without_comments, logs[0]);
    // Each instruction's comment comes with each copy of it (delay slots are copied).
    EXPECT_EQ(logs[1].size() - without_comments.size(), 9u);
    // The jal is never in a delay slot, so its comment appears once; the addiu at +4 is the beql's
    // slot, so its comment appears twice.
    EXPECT_EQ(std::count(logs[1].begin(), logs[1].end(), "comment 0x80800008: jal         0x80800100"), 1);
    EXPECT_EQ(std::count(logs[1].begin(), logs[1].end(), "comment 0x80800004: addiu       $v0, $zero, 0x1"), 2);
}

TEST(Translator, InstructionsThatFailWithTheirMessage) {
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        const char* message;
    };
    const Case cases[] = {
        {"mfc0 of another register", {cop(0, 0, 8, 13)}, "Unhandled cop0 register in mfc0: 13\n"},
        {"mtc0 of another register", {cop(0, 4, 8, 9)}, "Unhandled cop0 register in mtc0: 9\n"},
        {"cfc1 of register 0", {cop(1, 2, 8, 0)}, "Invalid FP control register for cfc1: 0\n"},
        {"ctc1 of register 30", {cop(1, 6, 8, 30)}, "Invalid FP control register for ctc1: 30\n"},
        {"an unknown word", {0x7C000000}, "Unhandled instruction: INVALID\n"},
        {"a 64-bit conversion no table has", {0x46000209}, "Unhandled instruction: trunc.l.s\n"},
        {"jalr that links another register",
         {special(9, 25, 0, 30), kNop},
         "Invalid return address reg for jalr: f30\n"},
        {"j out of the function to no function",
         {j(0x80900000), kNop},
         "Unhandled branch in  at 0x80800000 to 0x80900000\n"},
        {"a jump in a delay slot",
         {kJrRa, j(kModBase)},
         "Branch or jump in the delay slot of the instruction at 0x80800000"},
        {"a call in a delay slot",
         {branch(4, 4, 5, kModBase, kModBase + 8), jal(kModBase), kNop},
         "Branch or jump in the delay slot of the instruction at 0x80800000"},
    };
    // Every failing case checks three things: the specific message, the general error line, and a
    // log that stops before end.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Code code;
        code.add(kModBase, c.words);
        const Result r = translate(code.context, 0);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        // The function name in these contexts is empty, which is why the messages read "in ," and
        // "in  at" with no name between.
        EXPECT_NE(r.out.find("Error in translating , clearing output file\n"), std::string::npos) << r.out;
        EXPECT_NE(r.log.back(), "end");
    }
}

TEST(Translator, AFailureAtInstructionKLeavesTheEarlierOnesAndNoEnd) {
    Code code;
    code.add(kModBase, {addiu(2, 0, 1), addiu(3, 0, 2), 0x7C000000, addiu(4, 0, 3)});
    const Result r = translate(code.context, 0);
    EXPECT_FALSE(r.ok);
    // Translation stops at the unknown word at +8: the two addiu before it are logged, the fourth
    // instruction is never reached, and no end is emitted.
    EXPECT_EQ(r.log, (Log{"start  0", "binary 0", "binary 0"}));
}

TEST(Translator, ARunOfJumpsFailsWithoutRecursingThroughIt) {
    Code code;
    // Trace: the jump at 0x80800000 targets itself, so it is the idle loop and its slot is not
    // copied. The jump at 0x80800004 targets 0x80800000 and has another jump in its slot, so the
    // failure is reported there. The run of 20000 checks that this happens without nesting through
    // every jump.
    code.add(kModBase, std::vector<uint32_t>(20000, j(kModBase)));
    const Result r = translate(code.context, 0);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.out.find("delay slot of the instruction at 0x80800004"), std::string::npos);
}

TEST(Translator, SwitchesReadTheEntryAddressAndDispatchThroughTheTable) {
    Code code;
    // The words form a jump-table dispatch: t0 = 0x80800000 + t1, then t0 is loaded from
    // 0x100(t0), then jr t0. The two cases return 1 and 2 in v0.
    code.add(kModBase, {
                           imm(15, 0, 8, 0x8080),       // lui t0, 0x8080
                           special(0x21, 8, 9, 8),      // addu t0, t0, t1
                           imm(35, 8, 8, 0x0100),       // lw t0, 0x100(t0)
                           special(8, 8, 0, 0),         // jr t0
                           kNop,                        //
                           addiu(2, 0, 1), kJrRa, kNop, // case 0 at +0x14
                           addiu(2, 0, 2), kJrRa, kNop, // case 1 at +0x20
                       });
    // put_word offsets count from kModBase, so the table sits at 0x80800100, the address that
    // jump_table_base and switch report.
    code.put_word(0x100, kModBase + 0x14);
    code.put_word(0x104, kModBase + 0x20);
    const Result r = translate(code.context, 0, true);
    ASSERT_TRUE(r.ok) << r.out;
    // jump_table_base names the table and the index register 9 right after the lui. The switch has
    // one case per table entry. switch_error carries the address of the jr, 0x8080000C. The jr's
    // nop slot adds nothing.
    const Log expected{"start  0",
                       "unary 5 rd16 rs0 rt8 fd2 fs16 ft8 0x8080",
                       "jump_table_base 0x80800100 9",
                       "binary 0 rd8 rs8 rt9 fd0 fs8 ft9 0x4021",
                       "binary 0 rd0 rs8 rt8 fd4 fs0 ft8 0x100", // the entry load, as addiu
                       "switch 0x80800100 8",
                       "case 0 L_80800014",
                       "case 1 L_80800020",
                       "switch_error 0x8080000C 0x80800100",
                       "switch_close",
                       "label L_80800014",
                       "binary 0 rd0 rs0 rt2 fd0 fs0 ft2 0x1",
                       "return 0",
                       "label L_80800020",
                       "binary 0 rd0 rs0 rt2 fd0 fs0 ft2 0x2",
                       "return 0",
                       "end"};
    EXPECT_EQ(r.log, expected);
}

TEST(Translator, RelocationsReachTheOperandsOfTheirInstructionOnly) {
    Code code;
    code.add(kModBase, {imm(15, 0, 8, 0), addiu(8, 8, 0), addiu(9, 0, 0), kJrRa, kNop});
    // The arguments given here (type, section and offset) reappear in the log after "reloc"; only
    // the first two instructions receive one.
    code.reloc(kModBase, 5, 0, 0x40, false);
    code.reloc(kModBase + 4, 6, 0, 0x40, false);
    const Result r = translate(code.context, 0, true);
    ASSERT_TRUE(r.ok) << r.out;
    ASSERT_GE(r.log.size(), 4u);
    EXPECT_EQ(r.log[1], "unary 5 rd0 rs0 rt8 fd0 fs0 ft8 0x0 reloc 5 0 0x40");
    EXPECT_EQ(r.log[2], "binary 0 rd0 rs8 rt8 fd0 fs0 ft8 0x0 reloc 6 0 0x40");
    EXPECT_EQ(r.log[3], "binary 0 rd0 rs0 rt9 fd0 fs0 ft9 0x0") << "the next instruction has no relocation";
}

// --- calls -----------------------------------------------------------------------------

TEST(Translator, CallTargets) {
    struct Case {
        const char* name;
        uint32_t target;
        std::function<void(Code&)> setup;
        std::string call; // the emission of the call, or the message of the failure
        bool ok;
    };
    // The delay slot is a nop, so on success log[1] is the call itself and log[2] is the goto past
    // the slot's own copy.
    const uint32_t site = kModBase; // every case calls from the first instruction of function 0
    const Case cases[] = {
        {"a function of the caller's own section is a local call, whatever fixed sections hold", kModBase + 0x40,
         [](Code& c) {
             Section fixed;
             fixed.ram_addr = 0x80000400;
             fixed.size = 0x100;
             c.context.sections.push_back(fixed);
             c.add(kModBase + 0x40, {kJrRa, kNop});
             // The caller is function 0 and this setup adds function 1 in the caller's section,
             // then function 2 at the same address in section 1. The expected call_local 1
             // therefore picks the caller's own section.
             c.add(kModBase + 0x40, {kJrRa, kNop}, 1);
         },
         "call_local 1", true},
        {"a relocation naming another section looks there", 0x80900000,
         [](Code& c) {
             Section other;
             other.ram_addr = 0x80900000;
             other.size = 0x100;
             other.relocatable = true;
             c.context.sections.push_back(other);
             c.add(0x80900000, {kJrRa, kNop}, 1);
             // The relocation names section 1, so the call resolves to the function added there
             // (function 1), even though jal encodes an address in no section of the caller.
             c.reloc(site, 4, 1, 0, false);
         },
         "call_local 1", true},
        {"no function at an address inside the section is a call by name", kModBase + 0x40, [](Code&) {},
         "call_named static_0_80800040", true},
        {"two fixed-address candidates go through the runtime lookup", 0x80000000,
         [](Code& c) {
             for (int i = 0; i < 2; i++) {
                 Section fixed;
                 fixed.ram_addr = 0x80000000;
                 fixed.size = 0x100;
                 c.context.sections.push_back(fixed);
                 // Two functions at 0x80000000 in two different sections leave the target
                 // ambiguous, which leads to call_vram and the Info message checked below.
                 c.add(0x80000000, {kJrRa, kNop}, static_cast<uint16_t>(1 + i));
             }
         },
         "call_vram 0x80000000", true},
        {"an event of the mod", kModBase + 0x40,
         [](Code& c) {
             for (const char* name : {"a", "b", "c"}) {
                 c.context.add_event_symbol(name);
             }
             // Three events are declared and the relocation names index 2, which the log shows as
             // event 2; the next case names index 1 with only one declared and fails.
             c.reloc(site, 4, kSectionEvent, 2, true);
         },
         "event 2", true},
        {"an event the mod does not declare", kModBase + 0x40,
         [](Code& c) {
             c.context.add_event_symbol("only");
             c.reloc(site, 4, kSectionEvent, 1, true);
         },
         "Event 1 triggered in , but the mod declares 1 events\n", false},
        {"an import", kModBase + 0x40,
         [](Code& c) {
             c.context.add_dependency("dep");
             c.context.add_import_symbol("first", 0);
             c.context.add_import_symbol("second", 0);
             c.reloc(site, 4, kSectionImport, 1, true);
         },
         "call_reference 65533 1 0x0", true},
        {"an import past the mod's imports", kModBase + 0x40,
         [](Code& c) {
             c.context.add_dependency("dep");
             c.context.add_import_symbol("only", 0);
             c.reloc(site, 4, kSectionImport, 3, true);
         },
         "Call of import 3 in , but the mod has 1 imports\n", false},
        {"a game function", kModBase + 0x40,
         [](Code& c) {
             // A relocation into section 0 with the reference flag set becomes call_reference with
             // that section and offset rather than a local call.
             c.context.reference_sections.push_back({0x1000, 0x80000400, 0x1000, false});
             c.reloc(site, 4, 0, 0x30, true);
         },
         "call_reference 0 0 0x30", true},
        {"a reference relocation of type 5 on a call", kModBase + 0x40,
         [](Code& c) { c.reloc(site, 5, 0, 0x30, true); }, "Unsupported reloc type 5 on jal instruction in \n", false},
        {"a function without words is no callee", kModBase + 0x40, [](Code& c) { c.add(kModBase + 0x40, {}); },
         "call_named static_0_80800040", true},
        {"unless it lies at 0x8Fxxxxxx", 0x8F000000,
         [](Code& c) {
             Section fixed;
             fixed.ram_addr = 0x8F000000;
             fixed.size = 0x100;
             c.context.sections.push_back(fixed);
             // An empty function at 0x8F000000 is still taken as the callee, unlike the empty
             // function at kModBase + 0x40 in the case above.
             c.add(0x8F000000, {}, 1);
         },
         "call_local 1", true},
        {"nothing at an address outside the section", 0x80A00000, [](Code&) {},
         "No function found for jal target: 0x80A00000\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Code code;
        code.add(kModBase, {jal(c.target), kNop, kJrRa, kNop});
        c.setup(code);
        // One list is handed in; a call by name appends its target address to statics[0], as
        // checked below.
        std::vector<std::vector<uint32_t>> statics(1);
        const Result r = translate(code.context, 0, false, statics);
        EXPECT_EQ(r.ok, c.ok) << r.out;
        if (c.ok) {
            ASSERT_GE(r.log.size(), 3u);
            EXPECT_EQ(r.log[1], c.call);
            EXPECT_EQ(r.log[2], "goto after_0");
        } else {
            EXPECT_NE(r.out.find(c.call), std::string::npos) << r.out;
        }
        if (c.call.starts_with("call_named")) {
            EXPECT_EQ(statics[0], std::vector<uint32_t>{kModBase + 0x40});
        }
        if (c.call.starts_with("call_vram")) {
            EXPECT_NE(r.out.find("[Info] Ambiguous jal target 0x80000000 in function , falling back"),
                      std::string::npos);
        }
    }
}

TEST(Translator, EveryCallThroughTheLookupWhenTheContextAsks) {
    Code code;
    code.add(kModBase, {jal(kModBase + 0x20), kNop, kJrRa, kNop});
    code.add(kModBase + 0x20, {kJrRa, kNop});
    // With this flag set, even a known local function is called through the lookup. The call then
    // prints nothing, unlike the ambiguous case.
    code.context.use_lookup_for_all_function_calls = true;
    const Result r = translate(code.context, 0);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.log[1], "call_vram 0x80800020");
    EXPECT_EQ(r.out, "");
}

TEST(Translator, TailCallsOutOfJumpsAndBranches) {
    Code code;
    // Function 0 spans only four words, so both the bne and the j reach function 1 at +0x40,
    // outside it. Each becomes call_local 1 followed by return 0; the bne's pair sits inside
    // branch/branch_close.
    code.add(kModBase, {branch(5, 4, 0, kModBase, kModBase + 0x40), kNop, j(kModBase + 0x40), kNop});
    code.add(kModBase + 0x40, {kJrRa, kNop});
    const Result r = translate(code.context, 0);
    ASSERT_TRUE(r.ok) << r.out;
    EXPECT_EQ(r.log, (Log{"start  0", "branch 23", "call_local 1", "return 0", "branch_close", "call_local 1",
                          "return 0", "end"}));
    // One message per tail call, with the function name empty as in the other messages.
    EXPECT_EQ(r.out, "Tail call in  to 0x80800040\n[Info] Tail call in  to 0x80800040\n");
}

// A jump with an import or event relocation is a tail call of it, wherever the linker
// pointed the jump.
TEST(Translator, TailCallsOfImportsAndEvents) {
    struct Case {
        uint16_t section;
        const char* call;
    };
    for (const Case& c : {Case{kSectionImport, "call_reference 65533 0 0x0"}, Case{kSectionEvent, "event 0"}}) {
        SCOPED_TRACE(c.call);
        Code code;
        code.context.add_dependency("dep");
        code.context.add_import_symbol("print", 0);
        code.context.add_event_symbol("tick");
        code.add(kModBase, {j(0x80000000), kNop});
        // The jump encodes 0x80000000, but the import or event relocation alone decides the
        // callee, and the jump is followed by a return.
        code.reloc(kModBase, 4, c.section, 0, true);
        const Result r = translate(code.context, 0);
        ASSERT_TRUE(r.ok) << r.out;
        ASSERT_GE(r.log.size(), 3u);
        EXPECT_EQ(r.log[1], c.call);
        EXPECT_EQ(r.log[2], "return 0");
    }
}

// --- the driver -----------------------------------------------------------------------

TEST(Translator, StubbedEmptyAndTracedFunctions) {
    Code code;
    code.add(kModBase, {0x7C000000}); // would fail if it were decoded
    // Marking function 0 stubbed keeps its invalid word from being decoded, so translation
    // succeeds with only start and end; function 1 has no words and gives the same pair.
    code.context.functions[0].stubbed = true;
    code.add(kModBase + 0x10, {});
    Result r = translate(code.context, 0);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.log, (Log{"start  0", "end"}));
    r = translate(code.context, 1);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.log, (Log{"start  1", "end"}));

    // In trace mode the text output, not the generator log, is checked: rfind with position 0
    // tests that the text begins with the TRACE_ENTRY line.
    code.context.trace_mode = true;
    RecordingGenerator g;
    std::ostringstream text;
    ASSERT_TRUE(translate_function_body(g, code.context, 1, text, {}, true));
    EXPECT_EQ(text.str().rfind("    TRACE_ENTRY()\n", 0), 0u);
}

TEST(Translator, LabelsGoOnlyOnTheInstructionAtTheirAddress) {
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        std::vector<uint32_t> table; // entries of a jump table at kModBase + 0x100
    };
    // The branch targets kModBase - 8 (0x807FFFF8), before the function. The second table entry,
    // kModBase + 0x16, is not a multiple of 4. Neither may get a label, and nothing targets the
    // function start.
    const Case cases[] = {
        {"a branch to before the function", {branch(4, 4, 5, kModBase, kModBase - 8), kNop, kJrRa, kNop}, {}},
        {"a misaligned jump-table entry",
         {imm(15, 0, 8, 0x8080), special(0x21, 8, 9, 8), imm(35, 8, 8, 0x0100), special(8, 8, 0, 0), kNop,
          addiu(2, 0, 1), kJrRa, kNop},
         {kModBase + 0x14, kModBase + 0x16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Code code;
        code.add(kModBase, c.words);
        for (size_t i = 0; i < c.table.size(); i++) {
            code.put_word(0x100 + 4 * static_cast<uint32_t>(i), c.table[i]);
        }
        const Result r = translate(code.context, 0);
        ASSERT_TRUE(r.ok) << r.out;
        for (const std::string& line : r.log) {
            EXPECT_EQ(line.find("label L_807FFFF8"), std::string::npos);
            EXPECT_NE(line, "label L_80800016");
        }
        EXPECT_EQ(std::count(r.log.begin(), r.log.end(), "label L_80800000"), 0);

        // The live generator then refuses the function instead of running a wrong jump.
        LiveGeneratorInputs inputs;
        // Refusing is checked twice: translate_function fails, and finish reports the whole output
        // as not good.
        LiveGenerator live(1, inputs);
        std::ostringstream text;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(live.translate_function(code.context, 0, text, {}, true));
        // Discards the captured stderr so the refusal message does not reach the test output.
        testing::internal::GetCapturedStderr();
        EXPECT_FALSE(live.finish().good);
    }
}

TEST(Translator, TheLiveGeneratorTranslatesWholeFunctions) {
    Code code;
    code.add(kModBase, {jal(kModBase + 0x20), addiu(4, 4, 1), kJrRa, kNop});
    // Function 0 calls function 1 with addiu a0, a0, 1 in its slot; function 1 sets v0 = a0 + a0.
    code.add(kModBase + 0x20, {special(0x21, 4, 4, 2), kJrRa, kNop}); // v0 = a0 + a0
    LiveGenerator live(2, {});
    std::ostringstream text;
    apply_translator_decoder_settings();
    ASSERT_TRUE(live.translate_function(code.context, 0, text, {}, true));
    ASSERT_TRUE(live.translate_function(code.context, 1, text, {}, true));
    LiveGeneratorOutput output = live.finish();
    ASSERT_TRUE(output.good);
    // Value-initialised, so every register starts at zero before a0 is set.
    MipsContext ctx{};
    ctx.r[4] = 20;
    // Trace: a0 = 20, the slot makes it 21, and the callee sets v0 = 42. The goto past the slot's
    // second copy leaves a0 at 21.
    output.functions[0](nullptr, &ctx);
    EXPECT_EQ(ctx.r[2], 42u) << "the delay slot ran before the call";
    EXPECT_EQ(ctx.r[4], 21u) << "and once only";
}

} // namespace translator_test
