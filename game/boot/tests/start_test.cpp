// Entry, boot, threads and the main thread's start-up, with the runtime entries and the
// neighbours of other subsystems replaced by recording fakes.
#include "boot_fakes.h"

#include <game/boot/frame.h>
#include <game/boot/functions.h>

#include <test_support/game_memory.h>

#include <gtest/gtest.h>

namespace start_test {

namespace {

using namespace game::boot;
using boot_test::Call;
using boot_test::CallLog;
using boot_test::LeaveLoop;

// The controller start routine is faked in set-up, and the scheduler test uses it as an ordering
// marker.
constexpr uint32_t kControllerStart = 0x8002E02C;

class StartTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::boot::register_functions();
        // Every listed address gets a recording fake, so the start-up calls can be checked by
        // address, argument and order.
        log.fake_all({kCreateQueue, kCreateThread, kStartThread, kSetThreadPriority, kNoopBoot, kNoopPiManager,
                      kNoopViManager, kViSetMode, kViSetBlack, kSetEventMessage, kViSetEvent, kInterruptMask,
                      0x8005E5D0, 0x800086FC, kControllerStart, 0x8002D6C0, 0x80057D20, 0x8002D790, 0x80009828});
        // Reports memory_size, which is 8 MiB unless a test changes it.
        log.fake(kMemorySize, [this](uint8_t*, MipsContext* c) { game::set_reg32(c, mips_reg::v0, memory_size); });
        // Each read advances the clock by 937500, so two reads differ by that amount, which the
        // retrace-time check relies on.
        log.fake(kGetTime, [this](uint8_t*, MipsContext* c) {
            time += 937500;
            game::set_reg_pair(c, mips_reg::v0, time);
        });
        // The game-state word that the settings defaults clear.
        MEM_WU(0x8009EA48) = 0x80300000;
    }

    // Runs the main thread's start-up until its main loop yields for the first time.
    // The retrace synchronisation sees the counter move on each of its two yields.
    void run_main_thread(uint32_t arg) {
        yields = 0;
        // The yield callback captures nothing and reaches this fixture through g_test.
        g_test = this;
        boot_test::Seams seams(
            [](uint8_t* rdram) {
                // yields starts at 0, so the first two yields advance the counter and the third
                // leaves the loop.
                if (++g_test->yields > 2) {
                    throw LeaveLoop{};
                }
                MEM_WU(kRetraceCounter) = MEM_WU(kRetraceCounter) + 1;
            },
            &boot_test::park_by_throwing);
        EXPECT_THROW(call(func_8000200C, {arg}), LeaveLoop);
    }

    // Finds the logged create-thread call for the given thread record; if there is none, it fails
    // the test and returns an empty Call.
    Call thread_created(uint32_t record) {
        for (const Call& c : log.calls_to(kCreateThread)) {
            if (c.a[0] == record) {
                return c;
            }
        }
        ADD_FAILURE() << "no thread created at " << std::hex << record;
        return {};
    }

    CallLog log;
    uint32_t memory_size = 0x800000;
    uint64_t time = 0;
    int yields = 0;
    static inline StartTest* g_test = nullptr;
};

TEST_F(StartTest, EntryClearsTheZeroAreaAndTheBootStartsTheIdleThread) {
    // Words just before, inside and just past the zero area, so both of its edges are checked.
    for (uint32_t a : {0x800B861Cu, 0x800B8620u, 0x80130350u, 0x8020884Cu, 0x80208850u}) {
        MEM_WU(a) = 0xDEADBEEF;
    }
    const uint64_t sp_before = ctx.r[mips_reg::sp];
    uint32_t boot_sp = 0;
    // Wraps the boot routine to capture the stack pointer it runs on, then runs the real routine.
    log.fake(0x800019B0, [&](uint8_t* rdram, MipsContext* c) {
        boot_sp = game::sp_of(c);
        func_800019B0(rdram, c);
    });
    call(func_80000400);
    EXPECT_EQ(MEM_WU(0x800B861C), 0xDEADBEEFu);
    EXPECT_EQ(MEM_WU(0x800B8620), 0u);
    EXPECT_EQ(MEM_WU(0x80130350), 0u);
    EXPECT_EQ(MEM_WU(0x8020884C), 0u) << "the last word of the area";
    EXPECT_EQ(MEM_WU(0x80208850), 0xDEADBEEFu) << "the area ends at 0x80208850";
    EXPECT_EQ(boot_sp, kBootStack);
    // sp after the call matches its value before, although boot ran on kBootStack.
    EXPECT_EQ(ctx.r[mips_reg::sp], sp_before);

    // log.first gives the index of the first call to an address, so the boot no-op must be the
    // second logged call.
    ASSERT_EQ(log.first(kNoopBoot), 1);
    const Call idle = thread_created(kIdleThread);
    EXPECT_EQ(idle.a[1], 1u);
    // The idle thread's entry is 0x800021CC, the routine the next test runs.
    EXPECT_EQ(idle.a[2], 0x800021CCu);
    EXPECT_EQ(idle.a[3], 0u);
    EXPECT_EQ(idle.stack[0], kIdleStack);
    EXPECT_EQ(idle.stack[1], 10u);
    ASSERT_EQ(log.calls_to(kStartThread).size(), 1u);
    EXPECT_EQ(log.calls_to(kStartThread)[0].a[0], kIdleThread);
}

TEST_F(StartTest, IdleThreadStartsTheMainThreadBeforeLoweringItselfAndParking) {
    // There is no yield callback; the park seam throws LeaveLoop when the idle thread parks.
    boot_test::Seams seams(nullptr, &boot_test::park_by_throwing);
    EXPECT_THROW(call(func_800021CC, {0x1234}), LeaveLoop);
    const Call pi = log.calls_to(kNoopPiManager).at(0);
    EXPECT_EQ((std::vector<uint32_t>{pi.a[0], pi.a[1], pi.a[2], pi.a[3]}),
              (std::vector<uint32_t>{150, kPiManagerQueue, kPiManagerBuffer, 16}));
    const Call main = thread_created(kMainThread);
    EXPECT_EQ(main.a[1], 2u);
    EXPECT_EQ(main.a[2], 0x8000200Cu);
    EXPECT_EQ(main.a[3], 0x1234u);
    EXPECT_EQ(main.stack[0], kMainStack);
    EXPECT_EQ(main.stack[1], 10u);
    const int started = log.first(kStartThread);
    const int lowered = log.first(kSetThreadPriority);
    ASSERT_GE(started, 0);
    EXPECT_GT(lowered, started) << "the main thread is started before the idle thread lowers itself";
    // The idle thread sets its own priority to 0.
    const Call priority = log.calls_to(kSetThreadPriority).at(0);
    EXPECT_EQ(priority.a[0], kIdleThread);
    EXPECT_EQ(priority.a[1], 0u);
}

TEST_F(StartTest, MainThreadSetUpByTvType) {
    struct Case {
        uint32_t tv;
        uint32_t vi_mode;
        bool known;
    };
    // TV types 0, 1 and 2 select VI modes 16, 2 and 30 and set kTvTypeKnown to 1; type 5 uses mode
    // 2 and leaves the 0xAA sentinel untouched.
    for (const Case c : {Case{0, 16, true}, Case{1, 2, true}, Case{2, 30, true}, Case{5, 2, false}}) {
        SCOPED_TRACE(c.tv);
        log.clear();
        MEM_WU(kTvType) = c.tv;
        MEM_BU(kTvTypeKnown) = 0xAA;
        run_main_thread(0x55);
        const Call mode = log.calls_to(kViSetMode).at(0);
        // Mode records lie 80 bytes apart in kViModeTable.
        EXPECT_EQ(mode.a[0], kViModeTable + 80 * c.vi_mode);
        EXPECT_EQ(MEM_BU(kTvTypeKnown), c.known ? 1u : 0xAAu);
    }
}

TEST_F(StartTest, MainThreadSetUpWritesItsWordsAndCreatesTheSchedulerAndServiceThreads) {
    MEM_WU(kTvType) = 1;
    run_main_thread(0x55);
    // 0x80208880 is past 0x80208850, the end of the area the entry test sees cleared.
    EXPECT_EQ(MEM_WU(kFreeMemoryStart), 0x80208880u);
    EXPECT_EQ(MEM_BU(kHas8MiB), 1u);
    const Call rom_queue = log.calls_to(kCreateQueue).at(0);
    EXPECT_EQ(rom_queue.a[0], kRomQueue);
    EXPECT_EQ(rom_queue.a[1], kRomQueueBuffer);
    EXPECT_EQ(rom_queue.a[2], 1u);
    // The command queue word points 0x78 into the scheduler record, the same address func_80036730
    // returns in the scheduler test.
    EXPECT_EQ(MEM_WU(kCommandQueueWord), kSchedulerRecord + 0x78);

    const Call scheduler = thread_created(kSchedulerThread);
    EXPECT_EQ(scheduler.a[1], 4u);
    EXPECT_EQ(scheduler.a[2], 0x80036738u);
    EXPECT_EQ(scheduler.a[3], kSchedulerRecord);
    EXPECT_EQ(scheduler.stack[0], kSchedulerStack);
    EXPECT_EQ(scheduler.stack[1], 40u);
    const Call service = thread_created(kServiceThread);
    EXPECT_EQ(service.a[1], 4u);
    EXPECT_EQ(service.a[2], 0x80001E18u);
    EXPECT_EQ(service.a[3], 0x55u);
    EXPECT_EQ(service.stack[0], kServiceStack);
    EXPECT_EQ(service.stack[1], 20u);
    // Keeps the last matching index, which must still come before the first controller start.
    int service_index = -1;
    for (size_t i = 0; i < log.all().size(); i++) {
        if (log.all()[i].addr == kCreateThread && log.all()[i].a[0] == kServiceThread) {
            service_index = static_cast<int>(i);
        }
    }
    EXPECT_LT(service_index, log.first(kControllerStart)) << "the service thread exists before the controller start";

    // The fourth argument is the block at 0x80127D64, whose three words are checked just below.
    const Call audio = log.calls_to(0x800086FC).at(0);
    EXPECT_EQ((std::vector<uint32_t>{audio.a[0], audio.a[1], audio.a[2], audio.a[3], audio.stack[0], audio.stack[1],
                                     audio.stack[2]}),
              (std::vector<uint32_t>{kSchedulerRecord, 0x80127D40, 39, 0x80127D64, 32, 1024, 50}));
    EXPECT_EQ(MEM_WU(0x80127D64), 22050u);
    EXPECT_EQ(MEM_WU(0x80127D68), 1u);
    EXPECT_EQ(MEM_WU(0x80127D6C), 0x800u);

    // Expected bytes of the 28-byte settings block after the defaults are written.
    const uint8_t defaults[28] = {0, 0, 0, 0, 0, 0, 0, 1, 5, 5, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0};
    for (uint32_t i = 0; i < 28; i++) {
        EXPECT_EQ(MEM_BU(kSettings + i), defaults[i]) << "settings byte " << i;
    }
    EXPECT_EQ(log.calls_to(0x8002D790).size(), 2u);
    const Call controllers = log.calls_to(0x8002D6C0).at(0);
    EXPECT_EQ(controllers.a[0], 0x800A7EA0u);
    EXPECT_EQ(controllers.a[1], 0x801D2B68u);
    EXPECT_EQ(controllers.a[2], 256u);
    // The retrace time is read as two words, high 0 and low 937500, which is one step of the fake
    // clock.
    EXPECT_EQ(MEM_WU(kRetraceTime), 0u);
    EXPECT_EQ(MEM_WU(kRetraceTime + 4), 937500u) << "count units between two retraces";
}

TEST_F(StartTest, MemoryOtherThanEightMiBClearsTheFlag) {
    memory_size = 0x400000;
    MEM_WU(kTvType) = 1;
    run_main_thread(0);
    EXPECT_EQ(MEM_BU(kHas8MiB), 0u);
}

TEST_F(StartTest, SchedulerCreationBindsTheEventsAndStartsItsThread) {
    constexpr uint32_t sc = kSchedulerRecord;
    // Words 0x260 to 0x27C are set to all ones to show they get cleared; 0x280 is set to show it
    // is left alone.
    for (uint32_t w = 0x260; w <= 0x27C; w += 4) {
        MEM_WU(sc + w) = 0xFFFFFFFF;
    }
    MEM_WU(sc + 0x280) = 0x77;
    // Five integer arguments; only the low byte 2 of 0x102 reaches the VI mode.
    test_support::CallArgs args{{sc, 0x800C0B40, 40, 0x102, 3}, {}, {}, {}, {}};
    call_function(rdram, ctx, func_80036500, args);
    EXPECT_EQ(MEM_HU(sc + 0x00), 1u);
    EXPECT_EQ(MEM_HU(sc + 0x20), 4u);
    for (uint32_t w = 0x260; w <= 0x27C; w += 4) {
        EXPECT_EQ(MEM_WU(sc + w), 0u) << std::hex << w;
    }
    EXPECT_EQ(MEM_WU(sc + 0x280), 0x77u) << "the audio-pending word is not part of the creation";
    const std::vector<Call> queues = log.calls_to(kCreateQueue);
    ASSERT_EQ(queues.size(), 2u);
    // Two queues of 8 entries, each with its buffer 0x18 bytes after the queue.
    EXPECT_EQ((std::vector<uint32_t>{queues[0].a[0], queues[0].a[1], queues[0].a[2]}),
              (std::vector<uint32_t>{sc + 0x40, sc + 0x58, 8}));
    EXPECT_EQ((std::vector<uint32_t>{queues[1].a[0], queues[1].a[1], queues[1].a[2]}),
              (std::vector<uint32_t>{sc + 0x78, sc + 0x90, 8}));
    EXPECT_EQ(log.calls_to(kNoopViManager).at(0).a[0], 254u);
    EXPECT_EQ(log.calls_to(kViSetMode).at(0).a[0], kViModeTable + 80 * 2) << "the low byte of the mode number";
    const std::vector<Call> events = log.calls_to(kSetEventMessage);
    ASSERT_EQ(events.size(), 3u);
    // Events 4, 9 and 14 post messages 667 to 669 to the first queue; the retrace event posts 666
    // to it with argument 3.
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(events[i].a[0], 4 + 5 * i);
        EXPECT_EQ(events[i].a[1], sc + 0x40);
        EXPECT_EQ(events[i].a[2], 667 + i);
    }
    const Call retrace = log.calls_to(kViSetEvent).at(0);
    EXPECT_EQ((std::vector<uint32_t>{retrace.a[0], retrace.a[1], retrace.a[2]}),
              (std::vector<uint32_t>{sc + 0x40, 666, 3}));
    // The thread is created only after the retrace event is bound.
    EXPECT_GT(log.first(kCreateThread), log.first(kViSetEvent));
    // The thread record sits at +0xB0, and the scheduler record is its argument.
    EXPECT_EQ(thread_created(sc + 0xB0).a[3], sc);
    EXPECT_EQ(call(func_80036730, {sc}).v0_32(), sc + 0x78);
}

TEST_F(StartTest, ClientsRegisteredLaterAreToldFirst) {
    constexpr uint32_t sc = kSchedulerRecord;
    constexpr uint32_t a = 0x80200000, b = 0x80200010;
    // Each registration pushes the client onto the head of the list at +0x260: the client's +0
    // links to the previous head and +4 holds the third argument.
    call(func_80036648, {sc, a, 0x80201000});
    call(func_80036648, {sc, b, 0x80202000});
    EXPECT_EQ(MEM_WU(sc + 0x260), b);
    EXPECT_EQ(MEM_WU(b + 0), a);
    EXPECT_EQ(MEM_WU(b + 4), 0x80202000u);
    EXPECT_EQ(MEM_WU(a + 0), 0u);
    EXPECT_EQ(MEM_WU(a + 4), 0x80201000u);
    // Four interrupt-mask calls across the two registrations.
    EXPECT_EQ(log.calls_to(kInterruptMask).size(), 4u);
}

TEST_F(StartTest, WorkingViRecordsAreCopiesWithTheirPatches) {
    // Each of the 40 mode records is filled with (n << 16) | offset, so a copied word shows its
    // source record and offset.
    for (uint32_t n = 0; n < 40; n++) {
        for (uint32_t off = 0; off < 80; off += 4) {
            MEM_WU(kViModeTable + 80 * n + off) = (n << 16) | off;
        }
    }
    // Working records are built from entries 2, 2, 24 and 31, each a full 80-byte copy with only
    // the listed words replaced.
    call(func_800024F8);
    auto expect_record = [&](uint32_t addr, uint32_t n, std::map<uint32_t, uint32_t> patches) {
        for (uint32_t off = 0; off < 80; off += 4) {
            const uint32_t want = patches.count(off) ? patches[off] : (n << 16) | off;
            EXPECT_EQ(MEM_WU(addr + off), want) << std::hex << addr << " +" << off;
        }
    };
    expect_record(0x8012BF70, 2, {});
    expect_record(0x8012AB00, 2, {{0x08, 0x200}, {0x20, 0x333}, {0x28, 0x400}, {0x3C, 0x400}});
    expect_record(0x801322B0, 24,
                  {{0x08, 0x280}, {0x20, 0x200}, {0x28, 0x280}, {0x3C, 0x500}, {0x30, 0x4F0248}, {0x44, 0x51024A}});
    expect_record(0x8012F370, 31,
                  {{0x04, 0x3056},
                   {0x10, 0x20C},
                   {0x28, 0x280},
                   {0x2C, 0x800},
                   {0x30, 0x2301FD},
                   {0x3C, 0x500},
                   {0x40, 0x800},
                   {0x44, 0x2501FF}});
}

TEST_F(StartTest, FillAndCopyUseWordsOnlyWhenEverythingIsAligned) {
    // An aligned 8-byte fill writes words of the low byte repeated, leaves the next word at 0, and
    // does not call the byte routine at 0x80009828.
    call(func_80009848, {0x80200000, 0x1AB, 8});
    EXPECT_EQ(MEM_WU(0x80200000), 0xABABABABu);
    EXPECT_EQ(MEM_WU(0x80200004), 0xABABABABu);
    EXPECT_EQ(MEM_WU(0x80200008), 0u);
    EXPECT_TRUE(log.calls_to(0x80009828).empty());
    call(func_80009848, {0x80200000, 0x1AB, 0});
    EXPECT_TRUE(log.calls_to(0x80009828).empty());
    // A misaligned destination and a length of 6 each hand the fill to the byte routine.
    call(func_80009848, {0x80200001, 0x1AB, 8});
    call(func_80009848, {0x80200000, 0x1AB, 6});
    const std::vector<Call> bytes = log.calls_to(0x80009828);
    ASSERT_EQ(bytes.size(), 2u);
    EXPECT_EQ(bytes[0].a[1], 0xABu) << "the low byte of the value";
    EXPECT_EQ(bytes[1].a[2], 6u);

    // The copy moves words itself only when both addresses are aligned; a source at +2 goes to
    // 0x800097A0.
    log.fake(0x800097A0);
    MEM_WU(0x80201000) = 0x11223344;
    MEM_WU(0x80201004) = 0x55667788;
    call(func_800097C8, {0x80202000, 0x80201000, 8});
    EXPECT_EQ(MEM_WU(0x80202000), 0x11223344u);
    EXPECT_EQ(MEM_WU(0x80202004), 0x55667788u);
    EXPECT_TRUE(log.calls_to(0x800097A0).empty());
    call(func_800097C8, {0x80202000, 0x80201002, 8});
    EXPECT_EQ(log.calls_to(0x800097A0).size(), 1u);
}

TEST_F(StartTest, SoundResetClearsTheVoices) {
    for (uint32_t i = 0; i < 16; i++) {
        MEM_WU(0x801D2460 + 32 * i) = 0xFFFFFFFF;
    }
    MEM_HU(0x801D2AE8) = 9;
    // The reset calls 0x8005E5D0 once and zeroes the halfword at 0x801D2AE8.
    call(func_8005D4F0);
    EXPECT_EQ(log.calls_to(0x8005E5D0).size(), 1u);
    EXPECT_EQ(MEM_HU(0x801D2AE8), 0u);
    for (uint32_t i = 0; i < 16; i++) {
        EXPECT_EQ(MEM_WU(0x801D2460 + 32 * i), 0x00FF00FFu) << "bytes +0 and +2 of voice " << i;
    }
}

} // namespace

} // namespace start_test
