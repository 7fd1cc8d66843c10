// Hook slots: running order, the registers a hook may not change, nesting, the
// return-value getters and a slot out of range.
#include <vantor/mods/hooks.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

namespace hooks_test {

using namespace vantor::mods;

// Record which hooks ran, and the v0 each one saw, across hook calls; the fixture clears both
// before each test.
std::vector<std::string> g_calls;
std::vector<uint64_t> g_seen_v0;

// Zeroes the whole context first, so a memcmp against a copy compares only the values the test
// set.
MipsContext make_context() {
    MipsContext ctx;
    std::memset(&ctx, 0, sizeof(ctx));
    set_float_mode(&ctx, 0);
    return ctx;
}

// Resets the global hook slots before and after each test, so the slots and hooks added by one
// test never reach the next.
class Hooks : public ::testing::Test {
protected:
    void SetUp() override {
        reset_hooks();
        g_calls.clear();
        g_seen_v0.clear();
    }
    void TearDown() override { reset_hooks(); }
};

// Changes v0 and sp. The tests check that neither change reaches the next hook or the caller.
void hook_a(uint8_t*, MipsContext* ctx) {
    g_calls.push_back("A");
    g_seen_v0.push_back(ctx->r[2]);
    ctx->r[2] = 0x1111;
    ctx->r[29] = 0x80001000;
}
// Changes v0 and the float register f12, to show that float registers are restored as well as
// integer ones.
void hook_b(uint8_t*, MipsContext* ctx) {
    g_calls.push_back("B");
    g_seen_v0.push_back(ctx->r[2]);
    ctx->r[2] = 0x2222;
    ctx->f[12].fl = 9.0f;
}

// Slot 0 is an entry slot and slot 1 a return slot. Order {1, 0} puts mod 1 (A) first, so the
// entry slot runs A then B, and the return slot runs the reverse, B then A.
TEST_F(Hooks, EntryHooksRunEarliestModFirstAndReturnHooksLatestFirst) {
    // Mod 0 is B and mod 1 is A; the player put A first in the mod order.
    set_hook_slot_count(2);
    add_hook(0, 0, hook_b);
    add_hook(0, 1, hook_a);
    add_hook(1, 0, hook_b);
    add_hook(1, 1, hook_a);
    set_hook_slot_return_flag(0, 0);
    set_hook_slot_return_flag(1, 1);
    const size_t order[] = {1, 0};
    sort_hooks(order);

    MipsContext ctx = make_context();
    run_hook(nullptr, &ctx, 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A", "B"}));
    g_calls.clear();
    run_hook(nullptr, &ctx, 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"B", "A"}));
}

// Mod 7 has no place in the one-mod order list, so it sorts after mod 0 even though its hook was
// added first.
TEST_F(Hooks, ModsWithoutAnOrderPositionRunAsTheLatest) {
    set_hook_slot_count(1);
    add_hook(0, 7, hook_b); // not in the order list
    add_hook(0, 0, hook_a);
    const size_t order[] = {0};
    sort_hooks(order);
    MipsContext ctx = make_context();
    run_hook(nullptr, &ctx, 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A", "B"}));
}

TEST_F(Hooks, EveryHookStartsFromTheHookedRegistersAndNoneOfItsChangesSurvive) {
    set_hook_slot_count(1);
    add_hook(0, 0, hook_a);
    add_hook(0, 1, hook_b);
    MipsContext ctx = make_context();
    ctx.r[2] = 42;
    ctx.r[29] = 0x807FFF00;
    ctx.f[12].fl = 1.0f;
    const MipsContext before = ctx;

    run_hook(nullptr, &ctx, 0);
    // Both hooks saw 42: B started from the hooked registers, not from the 0x1111 that A left in
    // v0.
    EXPECT_EQ(g_seen_v0, (std::vector<uint64_t>{42, 42}));
    EXPECT_EQ(std::memcmp(&ctx, &before, sizeof(ctx)), 0);
}

TEST_F(Hooks, ASlotWithoutHooksLeavesTheContextAlone) {
    set_hook_slot_count(3);
    MipsContext ctx = make_context();
    ctx.r[4] = 5;
    const MipsContext before = ctx;
    // With a count of 3, slot 2 is the highest valid index.
    run_hook(nullptr, &ctx, 2); // the last slot runs normally
    EXPECT_EQ(std::memcmp(&ctx, &before, sizeof(ctx)), 0);
}

using Getter = void(uint8_t*, MipsContext*);

// One row per getter: the v0 and v1 the hooked function returned, and what the getter must leave
// in v0 and v1.
struct GetterCase {
    const char* name;
    Getter* getter;
    uint64_t saved_v0;
    uint64_t saved_v1;
    uint64_t v0;
    uint64_t v1; // expected; checked for the 64-bit getters only
};

const GetterCase* g_case;

// Overwrites v0 and v1 before calling the getter. A correct result can then only come from the
// registers saved when the slot ran, not from the hook's current context.
void call_getter(uint8_t* rdram, MipsContext* ctx) {
    ctx->r[2] = 0xAAAA; // the hook's own registers do not matter
    ctx->r[3] = 0xBBBB;
    g_case->getter(rdram, ctx);
    g_seen_v0.push_back(ctx->r[2]);
    g_seen_v0.push_back(ctx->r[3]);
}

// Worked rows: u8 of 0x1FF keeps the low byte 0xFF, while s8 of the same value sign-extends 0xFF
// to all ones. u16 of 0x18000 gives 0x8000, while s16 gives 0xFFFFFFFFFFFF8000. u32 and ptr give
// the low 32 bits sign-extended, so 0x80000000 becomes 0xFFFFFFFF80000000. s32 of 0x123456789
// drops the high bits, giving 0x23456789. The 64-bit getters sign-extend each saved half, so a v1
// of 0x90000000 becomes 0xFFFFFFFF90000000.
TEST_F(Hooks, ReturnGettersReadTheHookedFunctionsResult) {
    const GetterCase cases[] = {
        {"u8", vantorhook_get_return_u8, 0x1FF, 0, 0xFF, 0},
        {"s8", vantorhook_get_return_s8, 0x1FF, 0, ~0ull, 0},
        {"u16", vantorhook_get_return_u16, 0x18000, 0, 0x8000, 0},
        {"s16", vantorhook_get_return_s16, 0x18000, 0, 0xFFFFFFFFFFFF8000ull, 0},
        {"u32", vantorhook_get_return_u32, 0x80000000, 0, 0xFFFFFFFF80000000ull, 0},
        {"s32", vantorhook_get_return_s32, 0x123456789ull, 0, 0x23456789, 0},
        {"ptr", vantorhook_get_return_ptr, 0x80123450, 0, 0xFFFFFFFF80123450ull, 0},
        {"s64", vantorhook_get_return_s64, 0x00000000FFFFFFFEull, 0x1234, 0xFFFFFFFFFFFFFFFEull, 0x1234},
        {"u64", vantorhook_get_return_u64, 0x7, 0x90000000, 0x7, 0xFFFFFFFF90000000ull},
    };
    set_hook_slot_count(1);
    add_hook(0, 0, call_getter);
    for (const GetterCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_case = &c;
        g_seen_v0.clear();
        MipsContext ctx = make_context();
        ctx.r[2] = c.saved_v0;
        ctx.r[3] = c.saved_v1;
        run_hook(nullptr, &ctx, 0);
        ASSERT_EQ(g_seen_v0.size(), 2u);
        EXPECT_EQ(g_seen_v0[0], c.v0);
        // Only the 64-bit getters write v1; for the others, v1 must still hold the 0xBBBB that
        // call_getter put there.
        if (c.getter == vantorhook_get_return_s64 || c.getter == vantorhook_get_return_u64) {
            EXPECT_EQ(g_seen_v0[1], c.v1);
        } else {
            EXPECT_EQ(g_seen_v0[1], 0xBBBBu) << "v1 is left alone";
        }
    }
}

// The hook stores its copy of f0 here, because changes to the hook's context do not survive
// run_hook.
FpRegister g_f0;

// Fills all 64 bits of f0 with a pattern first, so the check shows that the getter replaced the
// whole register with the saved double.
void read_double(uint8_t* rdram, MipsContext* ctx) {
    ctx->f[0].u64 = 0x0123456789ABCDEFull;
    vantorhook_get_return_double(rdram, ctx);
    g_f0 = ctx->f[0];
}

// Puts a marker in f0's upper 32 bits first; the float getter must write only the lower half and
// leave the marker in place.
void read_float(uint8_t* rdram, MipsContext* ctx) {
    ctx->f[0].u64 = 0xDEADBEEF00000000ull;
    vantorhook_get_return_float(rdram, ctx);
    g_f0 = ctx->f[0];
}

TEST_F(Hooks, FloatGettersCopyTheResultBits) {
    set_hook_slot_count(2);
    add_hook(0, 0, read_double);
    add_hook(1, 0, read_float);

    MipsContext ctx = make_context();
    ctx.f[0].d = -1234.5678;
    run_hook(nullptr, &ctx, 0);
    EXPECT_EQ(g_f0.d, -1234.5678);

    ctx.f[0].u64 = 0;
    ctx.f[0].fl = 2.5f;
    run_hook(nullptr, &ctx, 1);
    EXPECT_EQ(g_f0.fl, 2.5f);
    EXPECT_EQ(g_f0.u64 >> 32, 0xDEADBEEFu) << "the slot's upper half is left alone";
}

// No hook is running, so no registers are saved; the getters write zero instead of reading
// anything from the context.
TEST(HookGetters, OutsideAHookGiveZero) {
    MipsContext ctx = make_context();
    ctx.r[2] = 1234;
    ctx.f[0].d = 3.0;
    vantorhook_get_return_s32(nullptr, &ctx);
    EXPECT_EQ(ctx.r[2], 0u);
    vantorhook_get_return_double(nullptr, &ctx);
    EXPECT_EQ(ctx.f[0].d, 0.0);
}

// A hook that runs a hooked function itself: the getters read the innermost saved
// registers, and the outer hook's saved registers survive the inner run.
void inner_hook(uint8_t* rdram, MipsContext* ctx) {
    vantorhook_get_return_u32(rdram, ctx);
    g_seen_v0.push_back(ctx->r[2]);
}
// Runs slot 1 twenty times on its own copy of the context, with v0 set to 222, and then reads its
// own result. Each inner hook must see 222, and the outer read must still see the 111 saved for
// slot 0.
void outer_hook(uint8_t* rdram, MipsContext* ctx) {
    MipsContext inner = *ctx;
    inner.r[2] = 222;
    // Deep enough that the saved-context stack has to grow while this hook runs.
    for (int i = 0; i < 20; i++) {
        run_hook(rdram, &inner, 1);
    }
    vantorhook_get_return_u32(rdram, ctx);
    g_seen_v0.push_back(ctx->r[2]);
}

TEST_F(Hooks, NestedHooksReadTheirOwnSavedRegisters) {
    set_hook_slot_count(2);
    add_hook(0, 0, outer_hook);
    add_hook(1, 0, inner_hook);
    MipsContext ctx = make_context();
    ctx.r[2] = 111;
    run_hook(nullptr, &ctx, 0);
    // 20 values from the inner hooks plus one from the outer hook.
    ASSERT_EQ(g_seen_v0.size(), 21u);
    EXPECT_EQ(g_seen_v0[0], 222u);
    EXPECT_EQ(g_seen_v0.back(), 111u);
    // After the whole nested run, the caller's v0 is back to 111.
    EXPECT_EQ(ctx.r[2], 111u);
}

// Growing from 2 to 4 slots keeps slot 1's hook and flag and gives the new slots at_return 0.
// Shrinking to 1 drops the rest, and reset_hooks empties the table.
TEST_F(Hooks, ResizingKeepsOrDropsSlots) {
    set_hook_slot_count(2);
    add_hook(1, 0, hook_a);
    set_hook_slot_return_flag(1, 1);
    set_hook_slot_count(4);
    ASSERT_EQ(hook_slots().size(), 4u);
    EXPECT_EQ(hook_slots()[1].entries.size(), 1u);
    EXPECT_EQ(hook_slots()[3].at_return, 0);
    set_hook_slot_count(1);
    EXPECT_EQ(hook_slots().size(), 1u);
    reset_hooks();
    EXPECT_TRUE(hook_slots().empty());
}

using HooksDeathTest = Hooks;

// The valid slots are 0 and 1, so slot 2 is the first index out of range; the run exits with code
// 1 instead of returning.
TEST_F(HooksDeathTest, ASlotEqualToTheCountEndsTheProgram) {
    set_hook_slot_count(2);
    MipsContext ctx = make_context();
    // This first check matches only the message written to stderr.
    EXPECT_EXIT(run_hook(nullptr, &ctx, 2), testing::ExitedWithCode(1),
                "Encountered an error with loaded mods: hook slot out of bounds");
    // The first line goes to standard output: send it where the death test can see it.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            run_hook(nullptr, &ctx, 2);
        },
        testing::ExitedWithCode(1), "Hook slot 2 triggered, but only 2 hook slots have been registered!");
}

} // namespace hooks_test
