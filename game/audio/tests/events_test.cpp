// Event queues and the byte copy.
#include "audio_fixture.h"

namespace audio_test {
namespace {

// Fixture with one queue at kQueue, its item storage at kItems, and 16-byte events built at
// kEvent.
class EventQueueTest : public AudioTest {
protected:
    static constexpr uint32_t kQueue = 0x80500000;
    static constexpr uint32_t kItems = 0x80500100;
    static constexpr uint32_t kEvent = 0x80500800;
    static constexpr uint32_t kOut = 0x80500900;

    // Gives the queue `items` free items carved from kItems.
    void make_queue(int32_t items) { call(func_8003E450, {kQueue, kItems, uint32_t(items)}); }
    void post(int16_t type, int32_t delay, uint32_t word = 0) {
        for (uint32_t k = 0; k < 16; k += 4) w(kEvent + k) = 0;
        h(kEvent) = type;
        w(kEvent + 4) = word;
        call(func_8003E564, {kQueue, kEvent, uint32_t(delay)});
    }
    struct Posted {
        int16_t type;
        int32_t delay;
        bool operator==(const Posted&) const = default;
    };
    std::vector<Posted> posted() {
        std::vector<Posted> out;
        // Items chain through word 0. Each holds its event and a delay relative to the item before
        // it.
        for (uint32_t i = w(kQueue + evq::kPosted); i != 0; i = w(i)) {
            out.push_back({h(i + evq::kItemEvent), sw(i + evq::kItemDelay)});
        }
        return out;
    }
    // Absolute due times of the posted items by type.
    std::vector<std::pair<int16_t, int32_t>> due_times() {
        std::vector<std::pair<int16_t, int32_t>> out;
        int32_t t = 0;
        // The running sum of the relative delays gives absolute times.
        for (const Posted& p : posted()) out.push_back({p.type, t += p.delay});
        return out;
    }
    size_t free_items() {
        size_t n = 0;
        for (uint32_t i = w(kQueue + evq::kFree); i != 0; i = w(i)) n++;
        return n;
    }
};

TEST_F(EventQueueTest, PostingKeepsTimeOrderWithRelativeDelays) {
    make_queue(8);
    EXPECT_EQ(free_items(), 8u);
    post(1, 10);
    post(2, 5);
    post(3, 5);
    // Type 1 is due at 10, and types 2 and 3 at 5 each. So 2 comes first with 5, then 3 with 0,
    // then 1 with 10 - 5 = 5.
    EXPECT_EQ(posted(), (std::vector<Posted>{{2, 5}, {3, 0}, {1, 5}})) << "an equal total delay goes after";
    post(4, 0x7FFFFFFF);
    EXPECT_EQ(posted().back(), (Posted{4, 0})) << "never: last, due with the item before";
    post(5, 0);
    EXPECT_EQ(posted().front(), (Posted{5, 0}));
    // 8 items minus 5 posted leaves 3.
    EXPECT_EQ(free_items(), 3u);
}

TEST_F(EventQueueTest, TakingGivesTheFirstEventAndItsDelay) {
    make_queue(2);
    post(7, 30, 0xCAFE);
    post(8, 40);
    // A take returns the first item's relative delay and frees the item: 30, then 40 - 30 = 10.
    EXPECT_EQ(call(func_8003E4CC, {kQueue, kOut}).v0_s32(), 30);
    EXPECT_EQ(h(kOut), 7);
    EXPECT_EQ(w(kOut + 4), 0xCAFEu);
    EXPECT_EQ(call(func_8003E4CC, {kQueue, kOut}).v0_s32(), 10);
    EXPECT_EQ(free_items(), 2u);

    w(kOut + 4) = 0x1111;
    // An empty queue returns a delay of 0.
    EXPECT_EQ(call(func_8003E4CC, {kQueue, kOut}).v0_s32(), 0);
    EXPECT_EQ(h(kOut), -1) << "an empty take marks the type";
    EXPECT_EQ(w(kOut + 4), 0x1111u) << "and leaves the rest of the buffer";
}

TEST_F(EventQueueTest, FullQueueLosesTheEvent) {
    // With a single item, the second post finds nothing free and is dropped; the first item is
    // left as it was.
    make_queue(1);
    post(1, 10);
    post(2, 5);
    EXPECT_EQ(posted(), (std::vector<Posted>{{1, 10}}));
}

TEST_F(EventQueueTest, FlushingATypeKeepsTheOthersDueTimes) {
    make_queue(6);
    post(1, 10);
    post(2, 15);
    post(1, 20);
    post(3, 30);
    post(1, 45);
    // Removing the type 1 items at 10, 20 and 45 folds their delays into the items that follow, so
    // type 2 stays due at 15 and type 3 at 30.
    call(func_8003E6E8, {kQueue, 1});
    EXPECT_EQ(due_times(), (std::vector<std::pair<int16_t, int32_t>>{{2, 15}, {3, 30}}));
    EXPECT_EQ(free_items(), 4u);
    // Returns every posted item to the free list.
    call(func_8003E670, {kQueue});
    EXPECT_TRUE(posted().empty());
    EXPECT_EQ(free_items(), 6u);
}

TEST_F(EventQueueTest, ByteCopyAscendingAndNothingForNonPositiveCounts) {
    for (uint32_t k = 0; k < 8; k++) b(kEvent + k) = uint8_t(k + 1);
    // Source first, destination second. Bytes +1 to +4 receive 1, and +5 keeps 6, so exactly 4
    // bytes are written.
    call(func_8003F850, {kEvent, kEvent + 1, 4}); // overlapping forward: the first byte repeats
    EXPECT_EQ(b(kEvent + 4), 1);
    EXPECT_EQ(b(kEvent + 5), 6);
    // A count of -3 copies nothing, so kEvent keeps its 1.
    call(func_8003F850, {kEvent + 6, kEvent, uint32_t(-3)});
    EXPECT_EQ(b(kEvent), 1);
}

} // namespace
} // namespace audio_test
