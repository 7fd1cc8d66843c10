// Output frames of a game frame, their weights and time budget, the delivery records and the
// present thread's side of them.
#include "kova/frame_interpolation.h"

#include <algorithm>

namespace Kova {

// The schedule.

InterpolationSchedule::Plan InterpolationSchedule::plan(uint32_t w, uint32_t Q, bool pausedResubmission,
                                                        bool displayedFound) {
    Plan result;
    // Without a native rate the frame time falls back to 1/30 s; native and target are stored on
    // every call so nextWeights and the frame budget see the latest rates.
    result.frameTime = w == 0 ? 1.0 / 30.0 : 1.0 / double(w);
    native = w;
    target = Q;
    // A target of 0 returns before the counters are touched.
    if (Q == 0) {
        return result;
    }
    // Without interpolation (no native rate, a paused resubmission, a target no higher than the
    // native rate, or no displayed framebuffer) the counters restart, so interpolation later
    // begins from zero.
    if (w == 0 || pausedResubmission || Q <= w || !displayedFound) {
        accumulated = 0;
        consumed = 0;
        lastNative = w;
        lastTarget = Q;
        return result;
    }
    // A change of either rate also restarts the counters.
    if (w != lastNative || Q != lastTarget) {
        accumulated = 0;
        consumed = 0;
        lastNative = w;
        lastTarget = Q;
    }
    // Each game frame adds Q, and every w accumulated is one output frame. Example: w 24, Q 60,
    // counters at zero: accumulated 60, frames 60 / 24 = 2. The min keeps the unsigned subtraction
    // from wrapping when consumed is ahead.
    accumulated += Q;
    uint64_t frames = (accumulated - std::min(consumed, accumulated)) / w;
    // After a wait for the previous present (catchUp), one frame is skipped by counting it as
    // consumed, and the flag clears.
    if (frames > 1 && catchUp) {
        frames--;
        consumed += w;
        catchUp = false;
    }
    result.frames = uint32_t(frames);
    result.interpolating = true;
    result.frameTime = 1.0 / double(Q);
    return result;
}

// Gives the start and end of the next frame's span within the game frame. Example: target 60,
// native 30, accumulated 60, consumed 0 gives 0 and 0.5; with consumed at 30 it gives 0.5 and 1.
// Both are clamped to 0..1.
FrameWeights InterpolationSchedule::nextWeights() const {
    const double q = double(target);
    const double a = double(accumulated);
    const double b = double(consumed);
    const double start = std::clamp((b + q - a) / q, 0.0, 1.0);
    const double end = std::clamp((b + double(native) + q - a) / q, 0.0, 1.0);
    return {float(start), float(end)};
}

// Example: a paused weight of 0.25 gives 0.75 and 0.25; otherwise the second weight is 1.
FrameWeights InterpolationSchedule::singleFrameWeights(bool pausedResubmission, float pausedWeight) {
    if (pausedResubmission) {
        return {1.0f - pausedWeight, pausedWeight};
    }
    return {0.0f, 1.0f};
}

// The budget.

FrameBudget::FrameBudget(uint32_t w, int64_t elapsed, uint32_t frames) : elapsed0(elapsed) {
    // The budget is one native frame in microseconds: 30 gives 33333. With 13333 already elapsed,
    // 20000 remain, split over 2 frames as 10000 each; 0 frames gives the whole remainder as one
    // share.
    budget = w == 0 ? 0 : int64_t(1000000 / w);
    remaining = budget - elapsed0;
    perFrame = frames == 0 ? remaining : remaining / int64_t(frames);
}

// Frame k drops when the time since elapsed0 exceeds k shares, or when the mean cost so far would
// carry it past the remainder. With a 10000 share, spending 12000 before frame 1 drops it. If
// elapsed0 already passed the budget, the share is negative and every frame from 1 on drops.
bool FrameBudget::dropsFrame(uint32_t k, int64_t now) const {
    if (k == 0 || budget == 0) {
        return false;
    }
    const int64_t spent = now - elapsed0;
    if (spent > int64_t(k) * perFrame) {
        return true;
    }
    const int64_t average = drawn == 0 ? 0 : totalCost / int64_t(drawn);
    return average + spent > remaining;
}

void FrameBudget::addCost(int64_t cost) {
    totalCost += cost;
    drawn++;
}

// Single-sampled, frame 0 goes to the game's own target, so 3 frames need 2 targets; with
// multisampling every frame needs one.
uint32_t interpolationTargetCount(uint32_t frames, bool interpolating, uint32_t sampleCount) {
    if (!interpolating) {
        return 0;
    }
    if (sampleCount >= 2) {
        return frames;
    }
    return frames == 0 ? 0 : frames - 1;
}

// Only grows the list; every added target is single-sampled.
void growInterpolationTargets(std::vector<std::unique_ptr<RenderTarget>>& targets, uint32_t count, uint32_t address,
                              bool usesHDR) {
    const nerith::RenderMultisampling singleSample;
    while (targets.size() < count) {
        targets.push_back(std::make_unique<RenderTarget>(address, 1, singleSample, usesHDR));
    }
}

// Delivery records.

FrameDelivery::FrameDelivery() : records(ownRecords), index(&ownIndex), mutex(&ownMutex), condition(&ownCondition) {}

// Points at the queue's shared records, mutex and condition so the workload and present threads
// use one set; the default constructor uses the object's own.
FrameDelivery::FrameDelivery(QueueSharedState& shared)
    : records(shared.interpolation), index(&shared.interpolationIndex), mutex(&shared.interpolationMutex),
      condition(&shared.interpolationCondition) {}

// Two records alternate. A new present id flips to the other record, leaving the previous one to
// the present thread. The same id reuses the record, first waiting while interpolating until
// everything produced was presented, nothing was presented yet, or the delivery stopped. Returns
// whether the id was new.
bool FrameDelivery::beginWorkload(uint64_t presentId, bool interpolating, uint32_t frames) {
    std::unique_lock lock(*mutex);
    bool newPresent = false;
    if (presentId == lastPresentId) {
        if (interpolating) {
            condition->wait(lock, [&] {
                const DeliveryRecord& r = records[*index];
                return !running || r.presented == 0 || r.presented >= r.produced;
            });
        }
    } else {
        *index ^= 1;
        lastPresentId = presentId;
        newPresent = true;
    }
    // Clears the record's counters and stores frames for this workload.
    records[*index] = {0, 0, frames, 0};
    condition->notify_all();
    return newPresent;
}

// Before target r is written, waits until the previous record has presented past it. There is no
// wait when the previous workload never produced frame r. Returns whether it waited.
bool FrameDelivery::waitForPreviousPresented(uint32_t r) {
    std::unique_lock lock(*mutex);
    const DeliveryRecord& previous = records[*index ^ 1];
    if (r >= previous.produced) {
        return false;
    }
    bool waited = false;
    while (running && previous.presented <= r) {
        waited = true;
        condition->wait(lock);
    }
    return waited;
}

// done closes the record at this frame when a newer workload waits and frames remain: with 3
// frames, k 0 or 1 can close it, k 2 cannot.
bool FrameDelivery::frameProduced(uint32_t k, uint32_t frames, bool newerWorkloadWaiting) {
    std::lock_guard lock(*mutex);
    DeliveryRecord& r = records[*index];
    r.done = (k + 1 < frames && newerWorkloadWaiting) ? 1 : 0;
    r.produced++;
    condition->notify_all();
    return r.done != 0;
}

// Closes the record after drops, so a present-side wait for a frame never produced ends.
void FrameDelivery::markDone() {
    std::lock_guard lock(*mutex);
    records[*index].done = 1;
    condition->notify_all();
}

void FrameDelivery::waitUntilPresented() {
    std::unique_lock lock(*mutex);
    condition->wait(lock, [&] { return !running || records[*index].presented >= records[*index].produced; });
}

// Wakes on stop, when the producing flag drops, when frame k exists, or when the record was closed
// right at k. Returns a copy taken under the lock.
DeliveryRecord FrameDelivery::waitForFrame(uint32_t recordIndex, uint32_t k, const std::atomic<bool>* producing) {
    std::unique_lock lock(*mutex);
    const DeliveryRecord& r = records[recordIndex & 1];
    condition->wait(lock, [&] {
        return !running || (producing != nullptr && !*producing) || r.produced > k ||
               (r.produced == k && r.done != 0);
    });
    return r;
}

void FrameDelivery::setPresented(uint32_t recordIndex, uint32_t presented) {
    std::lock_guard lock(*mutex);
    records[recordIndex & 1].presented = presented;
    condition->notify_all();
}

// Used for a skipped present: marks all frames presented so beginWorkload and
// waitForPreviousPresented do not wait on it.
void FrameDelivery::presentAllOfCurrent() {
    std::lock_guard lock(*mutex);
    records[*index].presented = records[*index].total;
    condition->notify_all();
}

// Wakes every wait in this class; each wait's predicate checks running.
void FrameDelivery::stop() {
    std::lock_guard lock(*mutex);
    running = false;
    condition->notify_all();
}

uint32_t FrameDelivery::currentIndex() const {
    std::lock_guard lock(*mutex);
    return *index;
}

DeliveryRecord FrameDelivery::record(uint32_t recordIndex) const {
    std::lock_guard lock(*mutex);
    return records[recordIndex & 1];
}

// Drawing the frames of one game frame.

OutputFrameResult drawOutputFrames(InterpolationSchedule& schedule, FrameDelivery& delivery,
                                   const InterpolationSchedule::Plan& plan, bool newPresent, uint32_t sampleCount,
                                   FrameWeights singleWeights, int64_t elapsed0, OutputFrameSink& sink) {
    OutputFrameResult result;
    FrameBudget budget(schedule.native, elapsed0, plan.frames);
    uint32_t targetsUsed = 0;
    for (uint32_t k = 0; k < plan.frames; k++) {
        // Frame 0 is never dropped. A dropped frame is still consumed from the schedule but takes
        // no target, so the used targets stay contiguous.
        if (k >= 1 && budget.budget != 0 && budget.dropsFrame(k, sink.elapsedMicroseconds())) {
            schedule.consumeFrame();
            result.dropped++;
            continue;
        }
        const FrameWeights weights = plan.interpolating ? schedule.nextWeights() : singleWeights;
        int32_t target = -1;
        uint32_t presentIndex = 0;
        // Single-sampled frame 0 goes to the game target (target -1, present index 0); every other
        // interpolated frame takes the next target and the present index one above it.
        if (plan.interpolating && (k > 0 || sampleCount >= 2)) {
            // Only the first workload of a present waits for the previous record; a wait sets
            // catchUp, which shortens the next plan by one frame.
            if (newPresent && delivery.waitForPreviousPresented(targetsUsed)) {
                schedule.setCatchUp();
            }
            target = int32_t(targetsUsed);
            presentIndex = targetsUsed + 1;
            targetsUsed++;
        }
        const int64_t start = sink.elapsedMicroseconds();
        sink.drawFrame(k, weights, target, presentIndex);
        // The draw cost is measured on the sink's clock and feeds the budget's average.
        budget.addCost(sink.elapsedMicroseconds() - start);
        result.drawn++;
        if (plan.interpolating) {
            schedule.consumeFrame();
        }
        if (k == 0) {
            // Signalled once frame 0 is drawn, before any other frame.
            sink.firstFrameDone();
        }
        if (plan.interpolating && (k >= 1 || sampleCount >= 2)) {
            // When a newer workload waits, the remaining frames are consumed undrawn and the loop
            // ends.
            if (delivery.frameProduced(k, plan.frames, sink.newerWorkloadWaiting())) {
                schedule.consumeFrames(plan.frames - k - 1);
                result.stoppedEarly = true;
                break;
            }
        }
    }
    if (result.dropped != 0 && !result.stoppedEarly) {
        // Closes the record when frames were dropped; after an early stop, frameProduced has
        // already closed it.
        delivery.markDone();
    }
    return result;
}

// The present side.

PresentFrame choosePresentFrame(FrameDelivery& delivery, uint32_t recordIndex, uint32_t i, uint32_t presentCount,
                                uint32_t sampleCount, const std::atomic<bool>* producing) {
    PresentFrame result;
    result.presentCount = presentCount;
    // Single-sampled, presented frame i comes from target i - 1 because frame 0 is the game
    // target; multisampled, it comes from target i.
    const int32_t offset = sampleCount >= 2 ? 0 : -1;
    if (presentCount >= 2 && (sampleCount >= 2 || i > 0)) {
        const uint32_t k = uint32_t(int32_t(i) + offset);
        const DeliveryRecord r = delivery.waitForFrame(recordIndex, k, producing);
        // Not produced: the workload thread ended the record early, or a thread stopped and
        // the target holds nothing of this frame.
        if (r.produced <= k) {
            // Example: single-sampled i 2 maps to k 1; if frame 1 was never produced, presentCount
            // becomes min(3, 1) = 1 and nothing more shows. presented is set to the total to
            // release the producer.
            result.presentCount = std::min(i + 1, k);
            result.presented = r.total;
        } else {
            // Counts one more presented frame.
            result.presented = r.presented + 1;
        }
        result.show = i < result.presentCount;
        result.target = result.show ? int32_t(k) : -1;
        return result;
    }
    result.show = i < presentCount;
    // A single frame reports its record's total as presented; single-sampled frame 0 of several
    // reports 0, which leaves the record unchanged.
    result.presented = presentCount == 1 ? delivery.record(recordIndex).total : 0;
    return result;
}

// The deadline is in nanoseconds, and 0 means no pacing: the first present, no target, or a target
// no faster than the game. Example: a target of 120 gives the last present time plus 8333333.
int64_t presentPacingDeadline(int64_t lastPresentTime, uint32_t targetPresentRate, uint32_t gameFrameRate) {
    if (lastPresentTime == 0 || targetPresentRate == 0 || targetPresentRate <= gameFrameRate) {
        return 0;
    }
    return lastPresentTime + int64_t(1000000000 / targetPresentRate);
}

} // namespace Kova
