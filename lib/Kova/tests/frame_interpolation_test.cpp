// Output frames per game frame and their weights, the time budget, the delivery records
// between the workload and the present thread, and the present thread's choice of frames.
#include <kova/frame_interpolation.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Kova::FrameWeights;
using Kova::InterpolationSchedule;

// Plans one game frame and returns the weights of its frames, drawing all of them.
std::vector<FrameWeights> drawGameFrame(InterpolationSchedule& schedule, uint32_t w, uint32_t Q, bool paused = false,
                                        bool displayed = true) {
    // plan() turns the game rate w and the target rate Q into a frame count and an interpolating
    // flag, and the loop draws that many frames; the table below expects interpolation only when
    // both rates are set, Q is above w, something is on screen and the game is not paused, and one
    // frame in every other case.
    const InterpolationSchedule::Plan plan = schedule.plan(w, Q, paused, displayed);
    std::vector<FrameWeights> weights;
    for (uint32_t k = 0; k < plan.frames; k++) {
        // Interpolated frames take their weights from the schedule's running accounting; any other
        // frame gets singleFrameWeights, which the paused case in the table expects as one frame
        // of {0.75, 0.25} and the other cases as {0, 1}.
        weights.push_back(plan.interpolating ? schedule.nextWeights()
                                             : InterpolationSchedule::singleFrameWeights(paused, 0.25f));
        if (plan.interpolating) {
            // Consuming each interpolated frame completes the accounting for this game frame, so
            // the next one starts at weight 0 again; the table test's second pass on the same
            // schedule expects exactly the first pass's weights.
            schedule.consumeFrame();
        }
    }
    return weights;
}

// Each case runs two game frames on one schedule and checks both, so a frame left unconsumed would
// show up as shifted weights on the second pass; for "20 on 60", 60 / 20 = 3 frames whose weight
// ranges meet at 1/3 and 2/3.
TEST(InterpolationSchedule, FramesAndWeightsFollowTheTwoRates) {
    struct Case {
        const char* name;
        uint32_t w;
        uint32_t Q;
        bool paused;
        bool displayed;
        std::vector<FrameWeights> weights;
    };
    const Case cases[] = {
        {"no target rate", 30, 0, false, true, {{0, 1}}},
        {"target not above the game", 60, 60, false, true, {{0, 1}}},
        {"30 on 60", 30, 60, false, true, {{0, 0.5f}, {0.5f, 1}}},
        {"20 on 60", 20, 60, false, true, {{0, 1.0f / 3}, {1.0f / 3, 2.0f / 3}, {2.0f / 3, 1}}},
        {"paused re-submission", 30, 60, true, true, {{0.75f, 0.25f}}},
        {"nothing on screen", 30, 60, false, false, {{0, 1}}},
        {"no game rate", 0, 60, false, true, {{0, 1}}},
    };
    // A fresh schedule per case keeps one case's accounting out of the next.
    for (const Case& c : cases) {
        InterpolationSchedule schedule;
        // The second game frame continues the accounting of the first.
        for (int frame = 0; frame < 2; frame++) {
            const std::vector<FrameWeights> weights = drawGameFrame(schedule, c.w, c.Q, c.paused, c.displayed);
            // ASSERT rather than EXPECT, so a wrong frame count stops the case before c.weights is
            // indexed past its end.
            ASSERT_EQ(weights.size(), c.weights.size()) << c.name;
            for (size_t k = 0; k < weights.size(); k++) {
                EXPECT_FLOAT_EQ(weights[k].previous, c.weights[k].previous) << c.name << " " << k;
                EXPECT_FLOAT_EQ(weights[k].current, c.weights[k].current) << c.name << " " << k;
            }
        }
    }
}

// The frame time is one game frame (1/w) when nothing is interpolated and one output frame (1/Q)
// when it is.
TEST(InterpolationSchedule, FrameTimesAndRestarts) {
    InterpolationSchedule schedule;
    // With no game rate either, the frame time still comes out as 1/30 s.
    EXPECT_DOUBLE_EQ(schedule.plan(0, 0, false, true).frameTime, 1.0 / 30.0);
    EXPECT_DOUBLE_EQ(schedule.plan(25, 0, false, true).frameTime, 1.0 / 25.0);
    EXPECT_DOUBLE_EQ(schedule.plan(30, 60, false, true).frameTime, 1.0 / 60.0);
    // Half drawn, then the rates change: the accounting starts over.
    schedule.consumeFrame();
    // A restart at 20 on 60 gives 3 frames, the first ending at 1/3; a continuation from the
    // half-drawn state would have started at 0.5 instead.
    const InterpolationSchedule::Plan plan = schedule.plan(20, 60, false, true);
    EXPECT_EQ(plan.frames, 3u);
    EXPECT_FLOAT_EQ(schedule.nextWeights().current, 1.0f / 3);
}

TEST(InterpolationSchedule, CatchingUpRemovesOneFrameOnce) {
    InterpolationSchedule schedule;
    drawGameFrame(schedule, 30, 60);
    // Catch-up affects only the next game frame: it loses one of its two frames, and the third
    // game frame is back to two.
    schedule.setCatchUp();
    const std::vector<FrameWeights> weights = drawGameFrame(schedule, 30, 60);
    ASSERT_EQ(weights.size(), 1u);
    // The frame that stays ends on the game frame.
    EXPECT_FLOAT_EQ(weights[0].previous, 0.5f);
    EXPECT_FLOAT_EQ(weights[0].current, 1.0f);
    EXPECT_EQ(drawGameFrame(schedule, 30, 60).size(), 2u);
}

// FrameBudget(rate, spent, frames): remaining is one game frame at 30 Hz (33,333 us) less the
// 3,333 us already spent, 30,000 us, and perFrame is 30,000 / 3 = 10,000 us; frame k's share ends
// at spent + k × perFrame.
TEST(FrameBudget, FramesPastTheirShareOrPastTheBudgetAreDropped) {
    // 30 Hz: 33,333 us; 3,333 spent before the frames, 10,000 a frame for three frames.
    Kova::FrameBudget budget(30, 3333, 3);
    EXPECT_EQ(budget.remaining, 30000);
    EXPECT_EQ(budget.perFrame, 10000);
    // Frame 0 is kept even at 99,999 us, far past the budget.
    EXPECT_FALSE(budget.dropsFrame(0, 99999));
    budget.addCost(9000);
    // Frame 1's share ends at 3,333 + 1 × 10,000 us; one microsecond later the frame is dropped.
    EXPECT_FALSE(budget.dropsFrame(1, 3333 + 10000));
    EXPECT_TRUE(budget.dropsFrame(1, 3333 + 10001));
    // Frame 2 is in its share but the average frame would not fit any more.
    budget.addCost(9000);
    budget.addCost(30000);
    // The three recorded costs average 16,000 us, while only 30,000 − 15,000 = 15,000 us of the
    // budget is left.
    EXPECT_TRUE(budget.dropsFrame(2, 3333 + 15000));

    // Already over budget: every frame after the first is dropped.
    Kova::FrameBudget late(30, 40000, 2);
    late.addCost(100);
    EXPECT_TRUE(late.dropsFrame(1, 40000));
    // No game rate: no budget.
    Kova::FrameBudget none(0, 40000, 2);
    // With a game rate of 0 there is no budget at all, so even 90 s elapsed keeps the frame.
    EXPECT_FALSE(none.dropsFrame(1, 90000000));
}

// Without multisampling (sample count 1) frame 0 goes to the drawn target and needs no
// interpolated target, so 3 frames need 2; with 4 samples every frame needs one; a
// non-interpolated frame needs none.
TEST(FrameBudget, InterpolatedTargetsPerFrameCount) {
    EXPECT_EQ(Kova::interpolationTargetCount(3, true, 1), 2u);
    EXPECT_EQ(Kova::interpolationTargetCount(3, true, 4), 3u);
    EXPECT_EQ(Kova::interpolationTargetCount(1, false, 4), 0u);
}

TEST(FrameBudget, InterpolatedTargetsOnlyGrow) {
    std::vector<std::unique_ptr<Kova::RenderTarget>> targets;
    // The first call creates two targets at address 0x100000.
    Kova::growInterpolationTargets(targets, 2, 0x100000, true);
    ASSERT_EQ(targets.size(), 2u);
    Kova::RenderTarget* first = targets[0].get();
    // Asking for fewer targets than exist neither shrinks the list nor changes existing targets,
    // even with a new address.
    Kova::growInterpolationTargets(targets, 1, 0x200000, false);
    Kova::growInterpolationTargets(targets, 3, 0x200000, false);
    ASSERT_EQ(targets.size(), 3u);
    // The same pointer shows targets[0] was kept, not recreated, when the list grew to three.
    EXPECT_EQ(targets[0].get(), first);
    EXPECT_EQ(targets[0]->address, 0x100000u);
    // Only the added target takes the later call's address.
    EXPECT_EQ(targets[2]->address, 0x200000u);
    EXPECT_EQ(targets[2]->usage, 1u);
    EXPECT_EQ(targets[2]->multisampling.sampleCount, 1u);
}

// beginWorkload returns true and switches to another record for a new present id; for the same id
// it returns false and keeps the record, but total follows the new frame count.
TEST(FrameDelivery, ANewPresentSwitchesTheRecordAndTheSameOneKeepsIt) {
    Kova::FrameDelivery delivery;
    EXPECT_TRUE(delivery.beginWorkload(7, true, 2));
    const uint32_t first = delivery.currentIndex();
    EXPECT_EQ(delivery.record(first).total, 2u);
    // Present 7 again with a single frame: same record, total now 1.
    EXPECT_FALSE(delivery.beginWorkload(7, false, 1));
    EXPECT_EQ(delivery.currentIndex(), first);
    EXPECT_EQ(delivery.record(first).total, 1u);
    EXPECT_TRUE(delivery.beginWorkload(8, true, 3));
    EXPECT_NE(delivery.currentIndex(), first);
}

// frameProduced(k, total, newerWaiting) returns true when it ends the record early; frames 0 and 1
// count as produced and done becomes 1.
TEST(FrameDelivery, ANewerWaitingWorkloadEndsTheRecordAfterTheCurrentFrame) {
    Kova::FrameDelivery delivery;
    delivery.beginWorkload(1, true, 3);
    EXPECT_FALSE(delivery.frameProduced(0, 3, false));
    EXPECT_TRUE(delivery.frameProduced(1, 3, true));
    const Kova::DeliveryRecord record = delivery.record(delivery.currentIndex());
    EXPECT_EQ(record.produced, 2u);
    EXPECT_EQ(record.done, 1);
    // The last frame never ends the record early.
    delivery.beginWorkload(2, true, 2);
    // k = 1 is the last of 2 frames, so a waiting newer workload has nothing left to cut.
    EXPECT_FALSE(delivery.frameProduced(1, 2, true));
}

TEST(FrameDelivery, AWorkloadOfTheNextPresentWaitsUntilTheTargetWasShown) {
    Kova::FrameDelivery delivery;
    delivery.beginWorkload(1, true, 3);
    const uint32_t index = delivery.currentIndex();
    std::atomic<uint32_t> shown{0};
    std::thread present([&] {
        // The present thread blocks until frame 0 of the record is produced.
        delivery.waitForFrame(index, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // shown is set before setPresented, so the main thread reading 1 proves its wait lasted
        // until setPresented.
        shown = 1;
        delivery.setPresented(index, 1);
    });
    delivery.frameProduced(0, 3, false);
    // The next present reuses interpolated target 0 only once the present thread showed it.
    delivery.beginWorkload(2, true, 3);
    // Blocks until the previous record's presented count covers target 0, which
    // setPresented(index, 1) gives.
    delivery.waitForPreviousPresented(0);
    EXPECT_EQ(shown.load(), 1u);
    // A target the previous record never produced needs no wait.
    EXPECT_FALSE(delivery.waitForPreviousPresented(1));
    present.join();
}

// Each wait here can only end through stop(); if stop missed one, the matching join would hang.
TEST(FrameDelivery, StoppingEndsEveryWait) {
    Kova::FrameDelivery delivery;
    delivery.beginWorkload(1, true, 3);
    delivery.frameProduced(0, 3, false);
    delivery.frameProduced(1, 3, false);
    delivery.setPresented(delivery.currentIndex(), 1);
    // Two frames are produced but only one shown; beginning the same present again is one of the
    // waits stop() has to end.
    std::thread sameWorkload([&] { delivery.beginWorkload(1, true, 3); });
    // The sleep gives the thread time to block before stop() is called.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    delivery.stop();
    sameWorkload.join();

    Kova::FrameDelivery other;
    other.beginWorkload(1, true, 3);
    other.frameProduced(0, 3, false);
    other.beginWorkload(2, true, 3);
    // Nothing of the previous record is ever presented, so this wait ends only through stop(), and
    // it returns true.
    std::thread workload([&] { EXPECT_TRUE(other.waitForPreviousPresented(0)); });
    // Frame 2 of the new record is never produced, so this wait also ends only through stop().
    std::thread present([&] { other.waitForFrame(other.currentIndex(), 2); });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    other.stop();
    workload.join();
    present.join();
}

// The workload thread's drawing of one game frame, with the drawing faked: each frame costs
// `frameCost` microseconds.
struct FakeSink : Kova::OutputFrameSink {
    // One entry per drawFrame call, as drawOutputFrames issued it.
    struct Drawn {
        uint32_t k;
        FrameWeights weights;
        // −1 is the drawn target; 0 and up index the interpolated targets.
        int32_t target;
        uint32_t presentIndex;
    };
    // Fake time in microseconds, returned as elapsed time and advanced by each drawn frame.
    int64_t clock = 0;
    // Each drawn frame advances the clock by this much, so the budget sees time pass as frames are
    // drawn.
    int64_t frameCost = 1000;
    // Returned by newerWorkloadWaiting, letting a test make drawOutputFrames end the record after
    // the current frame.
    bool newerWaiting = false;
    // Counts firstFrameDone calls; the tests expect one per game frame.
    uint32_t firstFrames = 0;
    std::vector<Drawn> drawn;

    int64_t elapsedMicroseconds() override { return clock; }
    bool newerWorkloadWaiting() override { return newerWaiting; }
    void drawFrame(uint32_t k, const FrameWeights& weights, int32_t target, uint32_t presentIndex) override {
        drawn.push_back({k, weights, target, presentIndex});
        clock += frameCost;
    }
    void firstFrameDone() override { firstFrames++; }
};

// Plans one game frame, begins its workload on the delivery records, then draws through the fake
// sink, passing the sink's clock as it stands before drawing.
Kova::OutputFrameResult drawGameFrame(InterpolationSchedule& schedule, Kova::FrameDelivery& delivery, FakeSink& sink,
                                      uint64_t presentId, uint32_t w, uint32_t Q, uint32_t sampleCount) {
    const InterpolationSchedule::Plan plan = schedule.plan(w, Q, false, true);
    const bool newPresent = delivery.beginWorkload(presentId, plan.interpolating, plan.frames);
    // Only this game frame's draws stay in sink.drawn.
    sink.drawn.clear();
    return Kova::drawOutputFrames(schedule, delivery, plan, newPresent, sampleCount, {0, 1}, sink.clock, sink);
}

TEST(OutputFrames, InterpolatedFramesGoToTheTargetsInTurnAndAreDelivered) {
    struct Case {
        uint32_t sampleCount;
        std::vector<int32_t> targets;
        uint32_t produced;
    };
    // With one sample, frame 0 goes to the drawn target (−1) and only frame 1 to an interpolated
    // target, so one frame is produced; with four samples both frames go to targets 0 and 1 and
    // both are produced.
    for (const Case& c : {Case{1, {-1, 0}, 1}, Case{4, {0, 1}, 2}}) {
        InterpolationSchedule schedule;
        Kova::FrameDelivery delivery;
        FakeSink sink;
        const Kova::OutputFrameResult result = drawGameFrame(schedule, delivery, sink, 1, 30, 60, c.sampleCount);
        EXPECT_EQ(result.drawn, 2u);
        ASSERT_EQ(sink.drawn.size(), 2u);
        for (uint32_t k = 0; k < 2; k++) {
            EXPECT_EQ(sink.drawn[k].target, c.targets[k]) << c.sampleCount;
            // The present index is 0 for the drawn target and the target index plus 1 otherwise.
            EXPECT_EQ(sink.drawn[k].presentIndex, c.targets[k] < 0 ? 0u : uint32_t(c.targets[k]) + 1);
            // At 30 on 60 the two frames end at weights 0.5 and 1.0.
            EXPECT_FLOAT_EQ(sink.drawn[k].weights.current, 0.5f * float(k + 1));
        }
        EXPECT_EQ(sink.firstFrames, 1u);
        const Kova::DeliveryRecord record = delivery.record(delivery.currentIndex());
        EXPECT_EQ(record.produced, c.produced);
        EXPECT_EQ(record.total, 2u);
        // done stays 0 because nothing ended the record early.
        EXPECT_EQ(record.done, 0);
    }
}

TEST(OutputFrames, AGameFrameOverItsBudgetDrawsFrameZeroOnlyAndIsDone) {
    InterpolationSchedule schedule;
    Kova::FrameDelivery delivery;
    FakeSink sink;
    // 40,000 us is already past the 33,333 us of a 30 Hz game frame, so frame 1 is dropped while
    // frame 0 is still drawn.
    sink.clock = 40000;
    const Kova::OutputFrameResult result = drawGameFrame(schedule, delivery, sink, 1, 30, 60, 1);
    EXPECT_EQ(result.drawn, 1u);
    EXPECT_EQ(result.dropped, 1u);
    EXPECT_EQ(sink.drawn[0].target, -1);
    // Dropping a frame marks the record done, so the present thread does not wait for the frame
    // that never comes.
    EXPECT_EQ(delivery.record(delivery.currentIndex()).done, 1);
    // The dropped frame was consumed: the next game frame starts at weight 0 again.
    sink.clock = 0;
    drawGameFrame(schedule, delivery, sink, 2, 30, 60, 1);
    EXPECT_FLOAT_EQ(sink.drawn[0].weights.previous, 0.0f);
}

TEST(OutputFrames, ANewerWaitingWorkloadEndsTheGameFrameAfterTheCurrentFrame) {
    InterpolationSchedule schedule;
    Kova::FrameDelivery delivery;
    FakeSink sink;
    sink.newerWaiting = true;
    // 20 on 60 plans 3 frames; with a newer workload waiting, frame 1 is drawn and then the game
    // frame ends, so 2 frames are drawn and only frame 1, the first one on an interpolated target,
    // counts as produced.
    const Kova::OutputFrameResult result = drawGameFrame(schedule, delivery, sink, 1, 20, 60, 1);
    EXPECT_TRUE(result.stoppedEarly);
    EXPECT_EQ(result.drawn, 2u);
    const Kova::DeliveryRecord record = delivery.record(delivery.currentIndex());
    EXPECT_EQ(record.done, 1);
    EXPECT_EQ(record.produced, 1u);
    // The frame that was not drawn is consumed all the same.
    EXPECT_EQ(schedule.consumed, schedule.accumulated);
}

TEST(OutputFrames, APresentThreadThatIsBehindMakesTheNextGameFrameCatchUp) {
    InterpolationSchedule schedule;
    Kova::FrameDelivery delivery;
    FakeSink sink;
    // Game frame 1 draws frame 1 to target 0, which the present thread has not shown yet.
    drawGameFrame(schedule, delivery, sink, 1, 30, 60, 1);
    const uint32_t first = delivery.currentIndex();
    std::thread present([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The present thread shows both frames only after 10 ms, so the second game frame has to
        // wait for target 0.
        delivery.setPresented(first, 2);
    });
    // Target 0 is still on its way to the screen: the next game frame waits for it.
    drawGameFrame(schedule, delivery, sink, 2, 30, 60, 1);
    present.join();
    // Having waited for the present thread, the schedule is set to catch up.
    EXPECT_TRUE(schedule.catchUp);
    // The third game frame loses one of its two frames to catch-up.
    EXPECT_EQ(drawGameFrame(schedule, delivery, sink, 3, 30, 60, 1).drawn, 1u);
}

// The workload thread's side played in order, the present thread's choices checked.
TEST(PresentFrames, WithoutMultisamplingFrameZeroIsTheDrawnTarget) {
    Kova::FrameDelivery delivery;
    delivery.beginWorkload(1, true, 3);
    const uint32_t index = delivery.currentIndex();
    // Without multisampling, frame 0 is the drawn target and is not handed on through
    // frameProduced; frames 1 and 2 are.
    delivery.frameProduced(1, 3, false);
    delivery.frameProduced(2, 3, false);
    // Frame i goes to target i − 1, and frame 0 to the drawn target (−1).
    const int32_t expected[3] = {-1, 0, 1};
    for (uint32_t i = 0; i < 3; i++) {
        const Kova::PresentFrame frame = Kova::choosePresentFrame(delivery, index, i, 3, 1);
        EXPECT_TRUE(frame.show) << i;
        EXPECT_EQ(frame.target, expected[i]) << i;
        // presentCount is the record's total of 3 frames.
        EXPECT_EQ(frame.presentCount, 3u);
        // A non-zero presented count from the choice is written back to the record, as the present
        // thread would do.
        if (frame.presented != 0) {
            delivery.setPresented(index, frame.presented);
        }
    }
    // Two frames are counted as shown, one for each interpolated target.
    EXPECT_EQ(delivery.record(index).presented, 2u);

    // With multisampling every frame is an interpolated target.
    delivery.beginWorkload(2, true, 2);
    const uint32_t next = delivery.currentIndex();
    delivery.frameProduced(0, 2, false);
    delivery.frameProduced(1, 2, false);
    // With 4 samples frame i goes to target i.
    EXPECT_EQ(Kova::choosePresentFrame(delivery, next, 0, 2, 4).target, 0);
    EXPECT_EQ(Kova::choosePresentFrame(delivery, next, 1, 2, 4).target, 1);
    // A single frame counts the whole record as shown.
    delivery.beginWorkload(3, false, 1);
    const Kova::PresentFrame single = Kova::choosePresentFrame(delivery, delivery.currentIndex(), 0, 1, 1);
    EXPECT_EQ(single.target, -1);
    // A single non-interpolated frame reports the whole record (one frame) as shown.
    EXPECT_EQ(single.presented, 1u);
}

TEST(PresentFrames, ARecordThatEndedEarlyShowsWhatWasProduced) {
    Kova::FrameDelivery delivery;
    delivery.beginWorkload(1, true, 3);
    const uint32_t index = delivery.currentIndex();
    // Frame 1 is produced, then a newer workload ends the record.
    EXPECT_TRUE(delivery.frameProduced(1, 3, true));
    EXPECT_EQ(Kova::choosePresentFrame(delivery, index, 1, 3, 1).target, 0);
    const Kova::PresentFrame last = Kova::choosePresentFrame(delivery, index, 2, 3, 1);
    EXPECT_FALSE(last.show);
    EXPECT_EQ(last.presentCount, 1u);
    // The unproduced frame 2 is not shown, presentCount drops to the 1 frame that was produced,
    // and presented reports the full total of 3, so the record counts as fully shown.
    EXPECT_EQ(last.presented, 3u);
}

TEST(PresentFrames, PacingAppliesOnlyAboveTheGameRate) {
    struct Case {
        int64_t last;
        uint32_t target;
        uint32_t game;
        int64_t deadline;
    };
    // The deadline is last + 10⁹ / target in nanoseconds (16,666,666 at 60 Hz, 6,944,444 at 144
    // Hz) only when a previous present exists, a target rate is set and it is above the game rate;
    // a game rate of 0 still paces; every other case gives 0.
    const Case cases[] = {
        {1000, 60, 30, 1000 + 16666666}, {0, 60, 30, 0}, {1000, 0, 30, 0}, {1000, 60, 60, 0},
        {1000, 144, 0, 1000 + 6944444},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Kova::presentPacingDeadline(c.last, c.target, c.game), c.deadline) << c.target << " " << c.game;
    }
}

} // namespace
