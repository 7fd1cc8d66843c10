#pragma once
// Frames between game frames: how many output frames the workload thread draws for one game
// frame and at which weights, the time budget that drops frames that would come too late,
// the delivery records through which the present thread waits for each drawn frame, and the
// present thread's choice of what to show for each frame and when.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <kova/queue_shared_state.h>
#include <kova/render_target.h>
#include <kova/workload.h>

namespace Kova {

// The workload thread's accounting of target ticks against native ticks: for a game running
// at w frames a second shown at Q, every game frame adds Q ticks and every output frame
// consumes w.
class InterpolationSchedule {
public:
    struct Plan {
        uint32_t frames = 1;
        bool interpolating = false;
        // Seconds one output frame stands for.
        double frameTime = 1.0 / 30.0;
    };

    // The frames of the next game frame at game rate w and target rate Q (0: no
    // interpolation). A paused re-submission, a target not above w, or no framebuffer on
    // screen give one frame and restart the accounting.
    Plan plan(uint32_t w, uint32_t Q, bool pausedResubmission, bool displayedFound);
    // The weights of the next output frame of an interpolating plan.
    FrameWeights nextWeights() const;
    // An output frame was drawn or dropped.
    void consumeFrame() { consumed += native; }
    // The rest of the game frame's output frames will not be drawn.
    void consumeFrames(uint32_t count) { consumed += uint64_t(count) * native; }
    // The present thread fell behind: the next interpolating game frame draws one frame less.
    void setCatchUp() { catchUp = true; }

    // Weights of a frame drawn without interpolation: (0, 1), or (1 - v, v) for a paused
    // re-submission at the debugger's weight v.
    static FrameWeights singleFrameWeights(bool pausedResubmission, float pausedWeight);

    uint64_t accumulated = 0;
    uint64_t consumed = 0;
    uint32_t native = 0;
    uint32_t target = 0;
    uint32_t lastNative = 0;
    uint32_t lastTarget = 0;
    bool catchUp = false;
};

// The frames of one game frame that the workload thread may still draw in time: the game
// frame's period minus what was already spent, shared among its frames.
class FrameBudget {
public:
    // w is the game rate (0: no budget); elapsed0 the microseconds already spent.
    FrameBudget(uint32_t w, int64_t elapsed0, uint32_t frames);
    // Frame k (k >= 1) would come too late at `now` microseconds.
    bool dropsFrame(uint32_t k, int64_t now) const;
    // A drawn frame took `cost` microseconds.
    void addCost(int64_t cost);

    int64_t budget = 0;
    int64_t elapsed0 = 0;
    int64_t remaining = 0;
    int64_t perFrame = 0;
    int64_t totalCost = 0;
    uint32_t drawn = 0;
};

// Interpolated targets the workload thread draws into: every frame with multisampling (the
// drawn target is resolved into one), all but frame 0 without.
uint32_t interpolationTargetCount(uint32_t frames, bool interpolating, uint32_t sampleCount);

// Grows (never shrinks) the interpolated targets to `count`; each new one is a single-sampled
// colour target of the displayed framebuffer's address.
void growInterpolationTargets(std::vector<std::unique_ptr<RenderTarget>>& targets, uint32_t count, uint32_t address,
                              bool usesHDR);

// The record of one present's frames: the workload thread sets total, produced and done, the
// present thread counts in presented the frames it has shown.
using DeliveryRecord = InterpolationRecord;

// The two delivery records, the index of the current one and the mutex and condition both
// threads wait on: its own, or those the queues share. Stopping ends every wait of its own.
class FrameDelivery {
public:
    FrameDelivery();
    // Works on the records the workload and present threads share.
    explicit FrameDelivery(QueueSharedState& shared);
    FrameDelivery(const FrameDelivery&) = delete;
    FrameDelivery& operator=(const FrameDelivery&) = delete;

    // Starts a game frame of `frames` frames for present `presentId`: a new present switches
    // to the other record (true is returned); a frame of the same present first waits, when
    // interpolating, until the present thread has shown what the record produced. The current
    // record is reset to `frames` in both cases.
    bool beginWorkload(uint64_t presentId, bool interpolating, uint32_t frames);
    // Before drawing into interpolated target r of a new present: waits until the present
    // thread has shown frame r of the previous record, when that record produced it. True when
    // it had to wait (the present thread is behind).
    bool waitForPreviousPresented(uint32_t r);
    // Frame k of `frames` is produced; with a newer workload waiting the record is done early.
    // Returns done.
    bool frameProduced(uint32_t k, uint32_t frames, bool newerWorkloadWaiting);
    // Frames were dropped: the present thread shows no more of this record.
    void markDone();
    // Waits until the current record has the present thread's shown count caught up with
    // what it produced (a budget change empties the targets after this).
    void waitUntilPresented();

    // The present side. Waits until frame k of record `index` is produced or the record is
    // done without it, and returns a copy of the record. The wait also ends when `producing`
    // (the drawing thread's running flag, when given) goes down.
    DeliveryRecord waitForFrame(uint32_t index, uint32_t k, const std::atomic<bool>* producing = nullptr);
    void setPresented(uint32_t index, uint32_t presented);
    // A present that is skipped counts all of the current record as shown.
    void presentAllOfCurrent();

    void stop();
    uint32_t currentIndex() const;
    DeliveryRecord record(uint32_t index) const;

private:
    DeliveryRecord ownRecords[2];
    uint32_t ownIndex = 0;
    std::mutex ownMutex;
    std::condition_variable ownCondition;
    DeliveryRecord* records;
    uint32_t* index;
    std::mutex* mutex;
    std::condition_variable* condition;
    uint64_t lastPresentId = 0;
    bool running = true;
};

// What drawing the output frames of one game frame needs from the workload thread.
class OutputFrameSink {
public:
    virtual ~OutputFrameSink() = default;
    // Microseconds since the workload was taken.
    virtual int64_t elapsedMicroseconds() = 0;
    // Another workload waits in the ring.
    virtual bool newerWorkloadWaiting() = 0;
    // Draws output frame k at these weights into interpolated target `target` (-1: the
    // drawn framebuffer's own target) as present index `presentIndex` (0 for none).
    virtual void drawFrame(uint32_t k, const FrameWeights& weights, int32_t target, uint32_t presentIndex) = 0;
    // Frame 0 is drawn: the workload counts as processed.
    virtual void firstFrameDone() = 0;
};

struct OutputFrameResult {
    uint32_t drawn = 0;
    uint32_t dropped = 0;
    bool stoppedEarly = false;
};

// Draws the frames of a planned game frame in order: frames that would come too late for the
// budget are dropped, each interpolated frame is delivered to the present thread, a newer
// waiting workload ends the game frame after the current frame, and a present thread that is
// behind makes the next game frame catch up. Without interpolation the single frame takes
// the weights of singleFrameWeights.
OutputFrameResult drawOutputFrames(InterpolationSchedule& schedule, FrameDelivery& delivery,
                                   const InterpolationSchedule::Plan& plan, bool newPresent, uint32_t sampleCount,
                                   FrameWeights singleWeights, int64_t elapsed0, OutputFrameSink& sink);

// What the present thread shows as frame i of a present of presentCount frames.
struct PresentFrame {
    // False when the workload thread stopped before this frame: nothing is shown.
    bool show = true;
    // Interpolated target to show, or -1 for the drawn target (frame 0 without
    // multisampling, or a single frame).
    int32_t target = -1;
    // The present count, lowered when the workload thread stopped early.
    uint32_t presentCount = 1;
    // The value for the record's presented count after this frame; 0 for no update.
    uint32_t presented = 0;
};

// A frame the record did not produce (it ended early, or a thread stopped) is not shown;
// `producing` as for waitForFrame.
PresentFrame choosePresentFrame(FrameDelivery& delivery, uint32_t recordIndex, uint32_t i, uint32_t presentCount,
                                uint32_t sampleCount, const std::atomic<bool>* producing = nullptr);

// When the present of an interpolated frame may go out: lastPresentTime plus one period of
// the target rate; 0 when no pacing applies (no present yet, rate Original, or a target rate
// not above the game's).
int64_t presentPacingDeadline(int64_t lastPresentTime, uint32_t targetPresentRate, uint32_t gameFrameRate);

} // namespace Kova
