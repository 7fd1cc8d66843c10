// The game's task scheduler: one game thread that queues the graphics and audio tasks
// sent to it, hands them to the signal processor through the runtime in the order the
// game wants, replies to their owners, shows finished frames and forwards the retrace and
// reset events to its clients.
#include <game/logic/functions.h>
#include <game/logic/scheduler.h>

using namespace game;
using namespace game::sched;
using namespace mips_reg;

namespace {

// Reads one message from the queue into the word at out; a nonzero block waits for one. v0 is what
// kReceiveMessage leaves, and func_8003683C treats -1 as an empty queue.
uint32_t receive(uint8_t* rdram, MipsContext* ctx, uint32_t queue, uint32_t out, uint32_t block) {
    set_reg32(ctx, a0, queue);
    set_reg32(ctx, a1, out);
    set_reg32(ctx, a2, block);
    call_function(rdram, ctx, kReceiveMessage);
    return reg32(ctx, v0);
}

void send(uint8_t* rdram, MipsContext* ctx, uint32_t queue, uint32_t message, uint32_t block) {
    set_reg32(ctx, a0, queue);
    set_reg32(ctx, a1, message);
    set_reg32(ctx, a2, block);
    call_function(rdram, ctx, kSendMessage);
}

uint32_t call_framebuffer(uint8_t* rdram, MipsContext* ctx, uint32_t entry) {
    call_function(rdram, ctx, entry);
    return reg32(ctx, v0);
}

// Sends a message to every client's queue in list order, without blocking.
void tell_clients(uint8_t* rdram, MipsContext* ctx, uint32_t sc, uint32_t message) {
    for (uint32_t client = MEM_WU(sc + kClients); client != 0; client = MEM_WU(client + kClientNext)) {
        send(rdram, ctx, MEM_WU(client + kClientQueue), message, 0);
    }
}

// Bit 2 set means the RSP is idle and bit 1 means the RDP is idle: both idle gives 3, only the RDP
// idle gives 1.
uint32_t free_units(uint8_t* rdram, uint32_t sc) {
    return (MEM_WU(sc + kOnRsp) == 0 ? 2u : 0u) | (MEM_WU(sc + kOnRdp) == 0 ? 1u : 0u);
}

// Chooses tasks for the free units and starts them when anything was chosen.
void choose_and_start(uint8_t* rdram, MipsContext* ctx, uint32_t sc) {
    // Both result words start at 0, which func_80036BF4 reads as no task for that unit.
    // func_80036CFC returns the mask still free, so a changed mask means something was chosen.
    StackFrame frame(ctx, 0x20);
    const uint32_t out_sp = frame.base() + 0x18;
    const uint32_t out_dp = frame.base() + 0x1C;
    MEM_WU(out_sp) = 0;
    MEM_WU(out_dp) = 0;
    const uint32_t avail = free_units(rdram, sc);
    set_reg32(ctx, a0, sc);
    set_reg32(ctx, a1, out_sp);
    set_reg32(ctx, a2, out_dp);
    set_reg32(ctx, a3, avail);
    func_80036CFC(rdram, ctx);
    if (reg32(ctx, v0) != avail) {
        set_reg32(ctx, a0, sc);
        set_reg32(ctx, a1, MEM_WU(out_sp));
        set_reg32(ctx, a2, MEM_WU(out_dp));
        func_80036BF4(rdram, ctx);
    }
}

void finish(uint8_t* rdram, MipsContext* ctx, uint32_t sc, uint32_t task) {
    set_reg32(ctx, a0, sc);
    set_reg32(ctx, a1, task);
    func_80036B10(rdram, ctx);
}

// Unlinks the first task of a list that must not be empty. It clears the tail when that task was
// the only one, because func_80036B9C starts a new list at the head word whenever the tail is 0.
void remove_head(uint8_t* rdram, uint32_t sc, uint32_t head_word, uint32_t tail_word) {
    const uint32_t next = MEM_WU(MEM_WU(sc + head_word) + kNext);
    MEM_WU(sc + head_word) = next;
    if (next == 0) {
        MEM_WU(sc + tail_word) = 0;
    }
}

} // namespace

// Runs forever as the scheduler thread. It blocks on the interrupt queue and passes each known
// message to its handler. The reset message goes to every client as the address sc +
// kResetMessage, and unknown messages are dropped.
extern "C" void func_80036738(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t sc = reg32(ctx, a0);
    StackFrame frame(ctx, 0x20);
    const uint32_t message = frame.base() + 0x18;
    for (;;) {
        receive(rdram, ctx, sc + kInterruptQueue, message, 1);
        switch (MEM_WU(message)) {
        case kMsgSpDone:
            set_reg32(ctx, a0, sc);
            func_8003693C(rdram, ctx);
            break;
        case kMsgRetrace:
            set_reg32(ctx, a0, sc);
            func_8003683C(rdram, ctx);
            break;
        case kMsgDpDone:
            set_reg32(ctx, a0, sc);
            func_80036A2C(rdram, ctx);
            break;
        case kMsgReset: tell_clients(rdram, ctx, sc, sc + kResetMessage); break;
        default: break;
        }
    }
}

// Counts the retrace, then moves every task waiting on the command queue into the lists without
// blocking. If audio is pending while the RSP is busy, the running task is asked to yield instead
// of new work being chosen. Either way the clients get the retrace message afterwards.
extern "C" void func_8003683C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t sc = reg32(ctx, a0);
    MEM_W(sc + kRetraces) = MEM_W(sc + kRetraces) + 1;
    StackFrame frame(ctx, 0x20);
    const uint32_t received = frame.base() + 0x18;
    while (static_cast<int32_t>(receive(rdram, ctx, sc + kCommandQueue, received, 0)) != -1) {
        set_reg32(ctx, a0, sc);
        set_reg32(ctx, a1, MEM_WU(received));
        func_80036B9C(rdram, ctx);
    }
    if (MEM_W(sc + kAudioPending) != 0 && MEM_WU(sc + kOnRsp) != 0) {
        set_reg32(ctx, a0, sc);
        func_80036CC4(rdram, ctx);
    } else {
        choose_and_start(rdram, ctx, sc);
    }
    tell_clients(rdram, ctx, sc, sc + kRetraceMessage);
}

// Handles the RSP finishing. A task that was asked to yield is checked with kYieldCheck; if it did
// yield and its pass kind is 3, it goes back to the front of the graphics list so it resumes
// before newer tasks. A task that ran to the end loses its RSP need and gets a reply only if
// neither low need bit is still set. Then the free units are filled again.
extern "C" void func_8003693C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t sc = reg32(ctx, a0);
    const uint32_t task = MEM_WU(sc + kOnRsp);
    MEM_WU(sc + kOnRsp) = 0;
    bool yielded = false;
    if ((MEM_WU(task + kState) & kYieldRequested) != 0) {
        set_reg32(ctx, a0, task + kOsTask);
        call_function(rdram, ctx, kYieldCheck);
        yielded = reg32(ctx, v0) != 0;
    }
    if (yielded) {
        MEM_WU(task + kState) = MEM_WU(task + kState) | kYielded;
        if ((MEM_WU(task + kTaskFlags) & kPassKindMask) == 3) {
            MEM_WU(task + kNext) = MEM_WU(sc + kGfxHead);
            MEM_WU(sc + kGfxHead) = task;
            // The tail is set only when the list was empty, so a task pushed to the front of a
            // non-empty list keeps the old tail.
            if (MEM_WU(sc + kGfxTail) == 0) {
                MEM_WU(sc + kGfxTail) = task;
            }
        }
    } else {
        MEM_WU(task + kState) = MEM_WU(task + kState) & ~kNeedsRsp;
        finish(rdram, ctx, sc, task);
    }
    choose_and_start(rdram, ctx, sc);
}

// Handles the RDP finishing. It clears the task's RDP need, lets func_80036B10 reply if nothing
// else is needed, then refills the free units.
extern "C" void func_80036A2C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t sc = reg32(ctx, a0);
    const uint32_t task = MEM_WU(sc + kOnRdp);
    MEM_WU(sc + kOnRdp) = 0;
    MEM_WU(task + kState) = MEM_WU(task + kState) & ~kNeedsRdp;
    finish(rdram, ctx, sc, task);
    choose_and_start(rdram, ctx, sc);
}

// Appends the task to the audio or graphics list. An audio task also marks audio pending, which
// func_80036CFC and the retrace handler act on first. The task's state is reset to the low two
// bits of its flags, the bits func_80036B10 checks, which drops any yield bits. v0 returns that
// state.
extern "C" void func_80036B9C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t sc = reg32(ctx, a0);
    const uint32_t task = reg32(ctx, a1);
    const bool audio = MEM_WU(task + kTaskType) == kAudioTask;
    const uint32_t head = audio ? kAudioHead : kGfxHead;
    const uint32_t tail = audio ? kAudioTail : kGfxTail;
    if (MEM_WU(sc + tail) == 0) {
        MEM_WU(sc + head) = task;
    } else {
        MEM_WU(MEM_WU(sc + tail) + kNext) = task;
    }
    MEM_WU(sc + tail) = task;
    if (audio) {
        MEM_W(sc + kAudioPending) = 1;
    }
    const uint32_t state = MEM_WU(task + kTaskFlags) & 3;
    MEM_WU(task + kNext) = 0;
    MEM_WU(task + kState) = state;
    set_reg32(ctx, v0, state);
}

// Asks the task on the RSP to yield only when it is a graphics task; an audio task is left
// running. A task must be on the RSP, which func_8003683C checks before calling.
extern "C" void func_80036CC4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t sc = reg32(ctx, a0);
    const uint32_t task = MEM_WU(sc + kOnRsp);
    if (MEM_WU(task + kTaskType) == kGraphicsTask) {
        MEM_WU(task + kState) = MEM_WU(task + kState) | kYieldRequested;
        call_function(rdram, ctx, kYieldRequest);
    }
}

// Picks tasks for the units in mask a3 and returns the mask left free. Pending audio gets a free
// RSP first, unless the graphics head is flagged kAheadOfAudio; that head then takes the RSP and
// stays listed. Otherwise the graphics head starts only while both framebuffer calls return the
// same value. Any pick makes it call itself with the smaller mask to fill the rest. Example: mask
// 3, audio pending and a kind-2 graphics head needing the RSP: audio takes the RSP, the inner pass
// finds the RSP busy, and 1 is returned.
extern "C" void func_80036CFC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t sc = reg32(ctx, a0);
    const uint32_t out_sp = reg32(ctx, a1);
    const uint32_t out_dp = reg32(ctx, a2);
    const uint32_t entry = reg32(ctx, a3);
    uint32_t avail = entry;
    const uint32_t gfx = MEM_WU(sc + kGfxHead);
    const uint32_t audio = MEM_WU(sc + kAudioHead);

    if (MEM_W(sc + kAudioPending) != 0 && (avail & 2) != 0) {
        if (gfx != 0 && (MEM_WU(gfx + kTaskFlags) & kAheadOfAudio) != 0) {
            MEM_WU(out_sp) = gfx;
        } else {
            MEM_WU(out_sp) = audio;
            MEM_W(sc + kAudioPending) = 0;
            remove_head(rdram, sc, kAudioHead, kAudioTail);
        }
        avail &= ~2u;
    } else if (gfx != 0 &&
               call_framebuffer(rdram, ctx, kCurrentFramebuffer) == call_framebuffer(rdram, ctx, kNextFramebuffer)) {
        const uint32_t state = MEM_WU(gfx + kState);
        switch (MEM_WU(gfx + kTaskFlags) & kPassKindMask) {
        // Kind 3 takes both units; when it is not resuming, it starts only if both are free.
        case 3:
            if ((state & kYielded) != 0) {
                // A yielded task resumes only with the RSP free; it takes back the RDP it
                // still holds and leaves the list. Without the RSP it keeps its place.
                if ((avail & 2) != 0) {
                    MEM_WU(out_sp) = gfx;
                    avail &= ~2u;
                    if ((state & kNeedsRdp) != 0) {
                        MEM_WU(out_dp) = gfx;
                        avail &= ~1u;
                    }
                    remove_head(rdram, sc, kGfxHead, kGfxTail);
                }
            } else if (avail == 3) {
                MEM_WU(out_sp) = gfx;
                MEM_WU(out_dp) = gfx;
                avail = 0;
                remove_head(rdram, sc, kGfxHead, kGfxTail);
            }
            break;
        case 2:
        case 6:
        case 7:
            // Kinds 2, 6 and 7 run in two steps. The RSP part runs while the task stays at the
            // head. Once its RSP need is cleared, the RDP part runs and removes the task from the
            // list.
            if ((state & kNeedsRsp) != 0) {
                if ((avail & 2) != 0) {
                    MEM_WU(out_sp) = gfx;
                    avail &= ~2u;
                }
            } else if ((state & kNeedsRdp) != 0 && (avail & 1) != 0) {
                MEM_WU(out_dp) = gfx;
                avail &= ~1u;
                remove_head(rdram, sc, kGfxHead, kGfxTail);
            }
            break;
        default: break;
        }
    }

    // The recursion ends once a pass picks nothing.
    if (avail != entry) {
        StackFrame frame(ctx, 0x18);
        set_reg32(ctx, a0, sc);
        set_reg32(ctx, a1, out_sp);
        set_reg32(ctx, a2, out_dp);
        set_reg32(ctx, a3, avail);
        func_80036CFC(rdram, ctx);
        avail = reg32(ctx, v0);
    }
    set_reg32(ctx, v0, avail);
}

// Starts the chosen tasks. The RSP task has its cache written back first when it is audio, loses
// both yield bits, and is loaded and started. When the same task was chosen for both units, it is
// also recorded on the RDP with no separate RDP start. A different RDP task is started on its own
// from its output buffer and size.
extern "C" void func_80036BF4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t sc = reg32(ctx, a0);
    const uint32_t sp_task = reg32(ctx, a1);
    const uint32_t dp_task = reg32(ctx, a2);
    if (sp_task != 0) {
        if (MEM_WU(sp_task + kTaskType) == kAudioTask) {
            call_function(rdram, ctx, kCacheWriteBack);
        }
        MEM_WU(sp_task + kState) = MEM_WU(sp_task + kState) & ~(kYieldRequested | kYielded);
        set_reg32(ctx, a0, sp_task + kOsTask);
        call_function(rdram, ctx, kTaskLoad);
        set_reg32(ctx, a0, sp_task + kOsTask);
        call_function(rdram, ctx, kStartSpTask);
        MEM_WU(sc + kOnRsp) = sp_task;
        if (sp_task == dp_task) {
            MEM_WU(sc + kOnRdp) = dp_task;
        }
    }
    if (dp_task != 0 && dp_task != sp_task) {
        set_reg32(ctx, a0, MEM_WU(dp_task + kOutputBuffer));
        set_reg_pair(ctx, a2, MEM_D(MEM_WU(dp_task + kOutputSize)));
        call_function(rdram, ctx, kRdpBuffer);
        MEM_W(kRdpAlone) = 1;
        MEM_W(kRdpAloneClear) = 0;
        MEM_WU(sc + kOnRdp) = dp_task;
    }
}

// Replies to the task's owner and returns 1 only once neither low need bit is set; otherwise it
// returns 0 and sends nothing. The send blocks while the reply queue is full. A graphics task
// carrying every kFrameEnd bit also shows its framebuffer, undoing kBlanked first.
extern "C" void func_80036B10(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t task = reg32(ctx, a1);
    if ((MEM_WU(task + kState) & 3) != 0) {
        set_reg32(ctx, v0, 0);
        return;
    }
    send(rdram, ctx, MEM_WU(task + kReplyQueue), MEM_WU(task + kReplyMessage), 1);
    if (MEM_WU(task + kTaskType) == kGraphicsTask && (MEM_WU(task + kTaskFlags) & kFrameEnd) == kFrameEnd) {
        if (MEM_W(kBlanked) != 0) {
            set_reg32(ctx, a0, 0);
            call_function(rdram, ctx, kSetBlack);
            MEM_W(kBlanked) = 0;
        }
        set_reg32(ctx, a0, MEM_WU(task + kFramebuffer));
        call_function(rdram, ctx, kSwapBuffer);
    }
    set_reg32(ctx, v0, 1);
}

// Unlinks the first record equal to a1 by walking the link words themselves, so removing the head
// needs no special case; a client not in the list changes nothing. The walk runs between two
// kSetInterruptMask calls, and the second restores the mask the first returned.
extern "C" void func_800366A0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t sc = reg32(ctx, a0);
    const uint32_t client = reg32(ctx, a1);
    set_reg32(ctx, a0, 1);
    call_function(rdram, ctx, kSetInterruptMask);
    const uint32_t saved = reg32(ctx, v0);
    uint32_t link = sc + kClients;
    for (uint32_t record = MEM_WU(link); record != 0; record = MEM_WU(link)) {
        if (record == client) {
            MEM_WU(link) = MEM_WU(record + kClientNext);
            break;
        }
        link = record + kClientNext;
    }
    set_reg32(ctx, a0, saved);
    call_function(rdram, ctx, kSetInterruptMask);
}

// Returns the task only when it is nonzero and both framebuffer calls agree; with a zero task the
// calls are not made.
extern "C" void func_80036ABC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t task = reg32(ctx, a0);
    uint32_t result = 0;
    if (task != 0 &&
        call_framebuffer(rdram, ctx, kCurrentFramebuffer) == call_framebuffer(rdram, ctx, kNextFramebuffer)) {
        result = task;
    }
    set_reg32(ctx, v0, result);
}

// Resets the timer words and makes the head node an empty list: both link words point at the head
// itself and its data fields are zero. Returns the head.
extern "C" void func_80037550(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t head = MEM_WU(kTimerHead);
    MEM_D_WRITE(kTimerElapsed, 0);
    MEM_WU(kTimerBase) = 0;
    MEM_WU(kTimerRetraces) = 0;
    MEM_WU(head + 0x00) = head;
    MEM_WU(head + 0x04) = head;
    MEM_D_WRITE(head + 0x08, 0);
    MEM_D_WRITE(head + 0x10, 0);
    MEM_WU(head + 0x18) = 0;
    MEM_WU(head + 0x1C) = 0;
    set_reg32(ctx, v0, head);
}

namespace game {

uint32_t get_game_entrypoint() {
    return kGameEntry;
}

} // namespace game
