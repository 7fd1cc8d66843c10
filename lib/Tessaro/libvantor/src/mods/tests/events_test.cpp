// Events: callbacks see the trigger's registers, run in mod order, and an index out of
// range ends the program.
#include <vantor/mods/events.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace events_test {

using namespace vantor::mods;

std::vector<std::string> g_calls;
std::vector<uint64_t> g_seen_a0;

MipsContext make_context() {
    MipsContext ctx;
    std::memset(&ctx, 0, sizeof(ctx));
    set_float_mode(&ctx, 0);
    return ctx;
}

class Events : public ::testing::Test {
protected:
    void SetUp() override {
        reset_events();
        g_calls.clear();
        g_seen_a0.clear();
    }
    void TearDown() override { reset_events(); }
};

void callback_a(uint8_t*, MipsContext* ctx) {
    g_calls.push_back("A");
    g_seen_a0.push_back(ctx->r[4]);
    ctx->r[4] = 0xDEAD;
    ctx->r[29] -= 0x20;
}
void callback_b(uint8_t*, MipsContext* ctx) {
    g_calls.push_back("B");
    g_seen_a0.push_back(ctx->r[4]);
    ctx->r[4] = 0xBEEF;
}

TEST_F(Events, EveryCallbackSeesTheTriggersRegistersAndTheCallerKeepsItsOwn) {
    set_event_count(1);
    register_event_callback(0, 0, callback_a);
    register_event_callback(0, 1, callback_b);
    MipsContext ctx = make_context();
    ctx.r[4] = 77;
    ctx.r[29] = 0x807FFF00;
    const MipsContext before = ctx;
    vantor_trigger_event(nullptr, &ctx, 0);
    EXPECT_EQ(g_seen_a0, (std::vector<uint64_t>{77, 77}));
    EXPECT_EQ(std::memcmp(&ctx, &before, sizeof(ctx)), 0);
}

TEST_F(Events, AnEventWithoutCallbacksLeavesTheContextAlone) {
    set_event_count(2);
    MipsContext ctx = make_context();
    ctx.r[4] = 9;
    const MipsContext before = ctx;
    vantor_trigger_event(nullptr, &ctx, 1);
    EXPECT_EQ(std::memcmp(&ctx, &before, sizeof(ctx)), 0);
}

TEST_F(Events, CallbacksRunInModOrderWhateverTheLoadOrder) {
    // Loaded B (mod 0) before A (mod 1); the mod order puts A first, and a mod
    // without a position runs last.
    set_event_count(1);
    register_event_callback(0, 5, callback_b);
    register_event_callback(0, 0, callback_b);
    register_event_callback(0, 1, callback_a);
    const size_t order[] = {1, 0};
    sort_event_callbacks(order);
    MipsContext ctx = make_context();
    vantor_trigger_event(nullptr, &ctx, 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A", "B", "B"}));
    EXPECT_EQ(event_callbacks()[0].back().mod_index, 5u);
}

// A callback that triggers another event: each trigger keeps its own saved registers.
void nested_trigger(uint8_t* rdram, MipsContext* ctx) {
    ctx->r[4] = 500;
    vantor_trigger_event(rdram, ctx, 1);
    g_seen_a0.push_back(ctx->r[4]);
}

TEST_F(Events, NestedTriggersAreIndependent) {
    set_event_count(2);
    register_event_callback(0, 0, nested_trigger);
    register_event_callback(1, 0, callback_a);
    MipsContext ctx = make_context();
    ctx.r[4] = 1;
    vantor_trigger_event(nullptr, &ctx, 0);
    // The inner callback saw 500; after the inner trigger a0 was 500 again.
    EXPECT_EQ(g_seen_a0, (std::vector<uint64_t>{500, 500}));
    EXPECT_EQ(ctx.r[4], 1u);
}

using EventsDeathTest = Events;

// Two mods declaring 3 and 2 events, no base events: the second mod's events start at
// global index 3, the table holds 5, and index 5 is out of range.
TEST_F(EventsDeathTest, GlobalIndicesFollowTheModsBasesAndAnIndexEqualToTheCountEndsTheProgram) {
    const size_t declared[] = {3, 2};
    size_t bases[2];
    size_t total = 0;
    for (size_t m = 0; m < 2; m++) {
        bases[m] = total;
        total += declared[m];
    }
    set_event_count(total);
    ASSERT_EQ(bases[1], 3u);
    register_event_callback(bases[1] + 1, 1, callback_a);
    ASSERT_EQ(event_callbacks().size(), 5u);

    MipsContext ctx = make_context();
    vantor_trigger_event(nullptr, &ctx, 4);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A"}));

    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            vantor_trigger_event(nullptr, &ctx, 5);
        },
        testing::ExitedWithCode(1),
        "Event 5 triggered, but only 5 events have been registered!(.|\n)*"
        "Encountered an error with loaded mods: event index out of bounds");
}

} // namespace events_test
