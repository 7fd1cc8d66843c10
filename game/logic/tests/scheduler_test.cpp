/*
 * Tests the scheduler's game functions on a memory image, with every call they make out answered
 * by test handlers. run drives the scheduler thread: each blocking receive on the interrupt queue
 * consumes one Step, first queuing its named tasks on a command queue that the scheduler drains
 * without blocking, and a thrown EndOfScript ends the thread's loop once the script runs out. The
 * handlers log starts, replies, RDP buffers, yields, blanking, shown framebuffers and client
 * messages as strings, so each case compares one ordered log. The other tests call the append,
 * client removal, frame-ready and timer-reset functions directly.
 */
#include <game/logic/functions.h>
#include <game/logic/scheduler.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace scheduler_test {

namespace {

using namespace game::sched;
using test_support::FakeFunction;
using test_support::GameMemoryTest;

// Thrown from the receive handler to unwind out of the scheduler's loop; run requires it.
struct EndOfScript {};

// One step of a scheduler run: tasks sent to the command queue, then one event message.
struct Step {
    std::vector<std::string> send;
    uint32_t message;
    // When false, the next framebuffer differs from the current one.
    bool frame_ready = true; // the next framebuffer equals the current one
    // Returned by the yield check while this step is the current one.
    uint32_t yield_answer = 0;
};

constexpr uint32_t kSc = kRecord;
// Task records are 0x100 bytes apart and client records 0x10.
constexpr uint32_t kTasks = 0x80200000;
constexpr uint32_t kClientRecords = 0x80210000;

class SchedulerTest : public GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        // Blanked at the start, so the first frame shown logs "black 0" and later ones do not.
        MEM_W(kBlanked) = 1;
        MEM_HU(kSc + kRetraceMessage) = kRetraceType;
        MEM_HU(kSc + kResetMessage) = kResetType;
    }

    // A task record of the given flags; graphics unless flags is 2 (the game's audio).
    uint32_t task(const std::string& name, uint32_t flags, uint32_t type = 0) {
        // The address comes from how many tasks exist: the third task made is at kTasks + 0x200.
        // The first task's framebuffer is 0x80300000, the current framebuffer, and the reply
        // queues stay below 0x80260000, so send treats them as replies.
        const uint32_t t = kTasks + 0x100 * static_cast<uint32_t>(names_.size());
        names_[t] = name;
        by_name_[name] = t;
        MEM_WU(t + kTaskFlags) = flags;
        MEM_WU(t + kTaskType) = type != 0 ? type : (flags == 2 ? kAudioTask : kGraphicsTask);
        MEM_WU(t + kFramebuffer) = 0x80300000 + t - kTasks;
        MEM_WU(t + kReplyQueue) = 0x80250000 + t - kTasks;
        // The reply message is the task's own address, which lets the handlers name it.
        MEM_WU(t + kReplyMessage) = t;
        MEM_WU(t + kOutputBuffer) = 0x80280000;
        MEM_WU(t + kOutputSize) = t + 0xF0;
        // The output size word points at this doubleword; its high and low words reach the RDP
        // handler as 1 and 0x40.
        MEM_D_WRITE(t + 0xF0, 0x0000000100000040ull);
        return t;
    }

    void add_client(uint32_t index) {
        const uint32_t client = kClientRecords + 0x10 * index;
        // Client queues are 0x100 apart from 0x80260000, and send recovers the index from that
        // spacing.
        MEM_WU(client + kClientQueue) = 0x80260000 + 0x100 * index;
        // Appended, so that list order is index order.
        uint32_t link = kSc + kClients;
        // Walks to the null link, so clients are appended and list order matches index order.
        while (MEM_WU(link) != 0) {
            link = MEM_WU(link) + kClientNext;
        }
        MEM_WU(link) = client;
    }

    std::string name_of(uint32_t addr) {
        auto it = names_.find(addr);
        // "?" marks an address that is not a task; the load handler checks for it.
        return it == names_.end() ? "?" : it->second;
    }

    // Runs the scheduler thread over the script and returns what it did, in order.
    std::vector<std::string> run(const std::vector<Step>& script) {
        size_t next = 0;
        // Stays null until the first event is handed out; the yield check and next-framebuffer
        // handlers read it.
        const Step* current = nullptr;
        std::deque<uint32_t> commands;
        std::vector<std::string> log;
        FakeFunction receive(kReceiveMessage, [&](uint8_t* rdram, MipsContext* ctx) {
            const uint32_t queue = static_cast<uint32_t>(ctx->r[4]);
            const uint32_t out = static_cast<uint32_t>(ctx->r[5]);
            if (queue == kSc + kCommandQueue) {
                EXPECT_EQ(ctx->r[6], 0) << "the command queue is read without blocking";
                // Returns -1 when empty and 0 with a message, as a non-blocking receive does.
                if (commands.empty()) {
                    ctx->r[2] = -1;
                    return;
                }
                MEM_WU(out) = commands.front();
                commands.pop_front();
                ctx->r[2] = 0;
                return;
            }
            EXPECT_EQ(queue, kSc + kInterruptQueue);
            EXPECT_EQ(ctx->r[6], 1) << "events are awaited blocking";
            // Every step has been used: the scheduler's next wait ends the run.
            if (next == script.size()) {
                throw EndOfScript{};
            }
            current = &script[next++];
            // The step's tasks are queued before its event is delivered, so the scheduler finds
            // them when it drains the command queue for that event.
            for (const std::string& n : current->send) {
                commands.push_back(by_name_.at(n));
            }
            MEM_WU(out) = current->message;
            ctx->r[2] = 0;
        });
        FakeFunction send(kSendMessage, [&](uint8_t* rdram, MipsContext* ctx) {
            const uint32_t queue = static_cast<uint32_t>(ctx->r[4]);
            const uint32_t message = static_cast<uint32_t>(ctx->r[5]);
            // Queues from 0x80260000 up belong to clients; anything below is a task's reply queue,
            // checked against the queue the task names.
            if (queue >= 0x80260000) {
                EXPECT_EQ(ctx->r[6], 0) << "clients are told without blocking";
                const uint16_t type = MEM_HU(message);
                log.push_back("client" + std::to_string((queue - 0x80260000) / 0x100) +
                              (type == kRetraceType ? " retrace" : " reset"));
            } else {
                EXPECT_EQ(ctx->r[6], 1) << "replies block";
                EXPECT_EQ(queue, MEM_WU(message + kReplyQueue));
                log.push_back("reply " + name_of(message));
            }
        });
        FakeFunction start(kStartSpTask, [&](uint8_t*, MipsContext* ctx) {
            // The scheduler passes the OS task inside the record; subtracting kOsTask recovers the
            // record for its name.
            log.push_back("start " + name_of(static_cast<uint32_t>(ctx->r[4]) - kOsTask));
        });
        FakeFunction load(kTaskLoad, [&](uint8_t*, MipsContext* ctx) {
            EXPECT_NE(name_of(static_cast<uint32_t>(ctx->r[4]) - kOsTask), "?");
        });
        FakeFunction write_back(kCacheWriteBack);
        FakeFunction rdp(kRdpBuffer, [&](uint8_t*, MipsContext* ctx) {
            EXPECT_EQ(static_cast<uint32_t>(ctx->r[4]), 0x80280000u);
            EXPECT_EQ(static_cast<uint32_t>(ctx->r[6]), 1u);
            EXPECT_EQ(static_cast<uint32_t>(ctx->r[7]), 0x40u);
            log.push_back("rdp");
        });
        FakeFunction yield(kYieldRequest, [&](uint8_t*, MipsContext*) { log.push_back("yield"); });
        FakeFunction yield_check(kYieldCheck, [&](uint8_t*, MipsContext* ctx) { ctx->r[2] = current->yield_answer; });
        FakeFunction current_fb(kCurrentFramebuffer,
                                [&](uint8_t*, MipsContext* ctx) { ctx->r[2] = static_cast<int32_t>(0x80300000); });
        FakeFunction next_fb(kNextFramebuffer, [&](uint8_t*, MipsContext* ctx) {
            // Ready means the next framebuffer equals the current one, 0x80300000.
            ctx->r[2] = static_cast<int32_t>(current->frame_ready ? 0x80300000u : 0x80380000u);
        });
        FakeFunction black(kSetBlack,
                           [&](uint8_t*, MipsContext* ctx) { log.push_back("black " + std::to_string(ctx->r[4])); });
        FakeFunction swap(kSwapBuffer, [&](uint8_t*, MipsContext* ctx) {
            // Maps the framebuffer back to the task that owns it by reversing the offset task()
            // used.
            log.push_back("show " + name_of(static_cast<uint32_t>(ctx->r[4]) - 0x80300000 + kTasks));
        });
        // The thread must end only through EndOfScript, and only after every step was consumed.
        EXPECT_THROW(call(func_80036738, {kSc}), EndOfScript);
        EXPECT_EQ(next, script.size());
        return log;
    }

    // Task address to name, with by_name_ as the reverse map.
    std::map<uint32_t, std::string> names_;
    std::map<std::string, uint32_t> by_name_;
};

using Log = std::vector<std::string>;

TEST_F(SchedulerTest, MessageSequencesStartTasksAndReplyInOrder) {
    struct Case {
        const char* what;
        std::vector<Step> script;
        Log expected;
    };
    const std::vector<Case> cases = {
        {"audio goes first; a one-pass frame runs on both units and shows its framebuffer",
         {{{"G", "A"}, kMsgRetrace}, {{}, kMsgSpDone}, {{}, kMsgSpDone}, {{}, kMsgDpDone}},
         {"start A", "reply A", "start G", "reply G", "black 0", "show G"}},
        {"graphics wait while the next framebuffer is not the current one",
         {{{"G"}, kMsgRetrace, false}, {{}, kMsgRetrace, false}, {{}, kMsgRetrace, true}},
         {"start G"}},
        {"a pending audio task starts even while frames wait", {{{"G", "A"}, kMsgRetrace, false}}, {"start A"}},
        {"two passes: RSP, then RDP alone, then the reply",
         {{{"T"}, kMsgRetrace}, {{}, kMsgSpDone}, {{}, kMsgDpDone}},
         {"start T", "rdp", "reply T", "black 0", "show T"}},
        {"a one-pass task waits for both units",
         {{{"T", "G"}, kMsgRetrace}, {{}, kMsgSpDone}, {{}, kMsgDpDone}},
         {"start T", "rdp", "reply T", "black 0", "show T", "start G"}},
        {"a kind-0 head holds back later graphics", {{{"Z", "G"}, kMsgRetrace}, {{}, kMsgRetrace}}, {}},
        {"audio pending while the RSP is busy asks for a yield and starts nothing",
         {{{"G"}, kMsgRetrace}, {{"A"}, kMsgRetrace}, {{}, kMsgSpDone, true, 0}, {{}, kMsgSpDone}, {{}, kMsgDpDone}},
         {"start G", "yield", "start A", "reply A", "reply G", "black 0", "show G"}},
        {"a task that yields goes back to the head and resumes after the audio",
         {{{"G"}, kMsgRetrace},
          {{"A"}, kMsgRetrace},
          {{}, kMsgSpDone, true, 1},
          {{}, kMsgSpDone},
          {{}, kMsgSpDone},
          {{}, kMsgDpDone}},
         {"start G", "yield", "start A", "reply A", "start G", "reply G", "black 0", "show G"}},
        {"a task marked to go ahead takes the RSP before pending audio", {{{"P", "A"}, kMsgRetrace}}, {"start P"}},
        {"blanking ends once, every frame is shown",
         {{{"G"}, kMsgRetrace},
          {{}, kMsgSpDone},
          {{}, kMsgDpDone},
          {{"H"}, kMsgRetrace},
          {{}, kMsgSpDone},
          {{}, kMsgDpDone}},
         {"start G", "reply G", "black 0", "show G", "start H", "reply H", "show H"}},
        {"only the last task of a frame shows a framebuffer; unknown messages do nothing",
         {{{"N"}, kMsgRetrace}, {{}, 12345}, {{}, kMsgSpDone}, {{}, kMsgDpDone}},
         {"start N", "reply N"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Runs the fixture setup again and recreates the tasks in the same order, so every case
        // sees the same addresses, with G at kTasks and its framebuffer 0x80300000.
        SetUp();
        names_.clear();
        by_name_.clear();
        // Flags chosen for the case texts: G and H one-pass frames, A audio, T two passes, Z a
        // kind-0 head, P ahead of audio, N not the last task of its frame.
        task("G", 0x63);
        task("H", 0x63);
        task("A", 2);
        task("T", 0x67);
        task("Z", 0x60);
        task("P", 0x73);
        task("N", 0x03);
        EXPECT_EQ(run(c.script), c.expected);
    }
}

TEST_F(SchedulerTest, RetraceAndResetReachEveryClientInListOrder) {
    add_client(0);
    add_client(1);
    // Each retrace and reset goes to both clients in list order; retraces count even with no task.
    const Log log = run({{{}, kMsgRetrace}, {{}, kMsgReset}, {{}, kMsgRetrace}});
    EXPECT_EQ(log, (Log{"client0 retrace", "client1 retrace", "client0 reset", "client1 reset", "client0 retrace",
                        "client1 retrace"}));
    EXPECT_EQ(MEM_W(kSc + kRetraces), 2) << "every retrace counts, also when nothing is scheduled";
}

TEST_F(SchedulerTest, AppendSetsStateFromFlagsAndLinksAtTheTail) {
    const uint32_t g1 = task("G1", 0x63);
    const uint32_t g2 = task("G2", 0x62);
    const uint32_t a = task("A", 2);
    // A stale link on the first task must be overwritten when the second is appended.
    MEM_WU(g1 + kNext) = 0xDEAD;
    // Append returns the task's state: 3 for flags 0x63 and 2 for 0x62 and for audio; audio goes
    // to its own list and sets the pending word.
    EXPECT_EQ(call(func_80036B9C, {kSc, g1}).v0_32(), 3u);
    EXPECT_EQ(call(func_80036B9C, {kSc, g2}).v0_32(), 2u);
    EXPECT_EQ(MEM_W(kSc + kAudioPending), 0);
    EXPECT_EQ(call(func_80036B9C, {kSc, a}).v0_32(), 2u);
    EXPECT_EQ(MEM_WU(kSc + kGfxHead), g1);
    EXPECT_EQ(MEM_WU(g1 + kNext), g2);
    EXPECT_EQ(MEM_WU(g2 + kNext), 0u);
    EXPECT_EQ(MEM_WU(kSc + kGfxTail), g2);
    EXPECT_EQ(MEM_WU(kSc + kAudioHead), a);
    EXPECT_EQ(MEM_WU(kSc + kAudioTail), a);
    EXPECT_EQ(MEM_W(kSc + kAudioPending), 1);
    EXPECT_EQ(MEM_WU(g2 + kState), 2u);
}

TEST_F(SchedulerTest, RemovingClientsRelinksAndLeavesUnknownRecordsAlone) {
    FakeFunction mask(kSetInterruptMask);
    for (uint32_t i = 0; i < 3; i++) {
        add_client(i);
    }
    // The record 0x100 bytes past the first is in no list: the interrupt mask is still set twice,
    // and every link stays as it was.
    call(func_800366A0, {kSc, kClientRecords + 0x100}); // not registered
    EXPECT_EQ(mask.calls(), 2);
    EXPECT_EQ(MEM_WU(kSc + kClients), kClientRecords);
    EXPECT_EQ(MEM_WU(kClientRecords + kClientNext), kClientRecords + 0x10);
    EXPECT_EQ(MEM_WU(kClientRecords + 0x10 + kClientNext), kClientRecords + 0x20);
    // Removing the middle client links the first to the third; removing the head makes the third
    // the head.
    call(func_800366A0, {kSc, kClientRecords + 0x10});
    EXPECT_EQ(MEM_WU(kClientRecords + kClientNext), kClientRecords + 0x20);
    call(func_800366A0, {kSc, kClientRecords});
    EXPECT_EQ(MEM_WU(kSc + kClients), kClientRecords + 0x20);
}

TEST_F(SchedulerTest, FrameReadyTestAndTimerListReset) {
    uint32_t next_fb = 0x80300000;
    FakeFunction current(kCurrentFramebuffer,
                         [](uint8_t*, MipsContext* ctx) { ctx->r[2] = static_cast<int32_t>(0x80300000); });
    FakeFunction next(kNextFramebuffer, [&](uint8_t*, MipsContext* ctx) { ctx->r[2] = static_cast<int32_t>(next_fb); });
    // Returns its argument when the next framebuffer equals the current one, otherwise 0; an
    // argument of 0 gives 0 either way.
    EXPECT_EQ(call(func_80036ABC, {0x80200000}).v0_32(), 0x80200000u);
    EXPECT_EQ(call(func_80036ABC, {0}).v0_32(), 0u);
    next_fb = 0x80380000;
    EXPECT_EQ(call(func_80036ABC, {0x80200000}).v0_32(), 0u);

    const uint32_t head = 0x80220000;
    MEM_WU(kTimerHead) = head;
    for (uint32_t i = 0; i < 0x20; i += 4) {
        MEM_WU(head + i) = 0xAAAAAAAA;
    }
    MEM_D_WRITE(kTimerElapsed, 77);
    MEM_WU(kTimerBase) = 5;
    MEM_WU(kTimerRetraces) = 6;
    // The reset points the head's first two words at the head itself, clears its other six words
    // and the elapsed time, base and retrace count, and returns the head.
    EXPECT_EQ(call(func_80037550).v0_32(), head);
    EXPECT_EQ(MEM_WU(head), head);
    EXPECT_EQ(MEM_WU(head + 4), head);
    for (uint32_t i = 8; i < 0x20; i += 4) {
        EXPECT_EQ(MEM_WU(head + i), 0u) << i;
    }
    EXPECT_EQ(MEM_D(kTimerElapsed), 0u);
    EXPECT_EQ(MEM_WU(kTimerBase), 0u);
    EXPECT_EQ(MEM_WU(kTimerRetraces), 0u);
}

} // namespace

} // namespace scheduler_test
