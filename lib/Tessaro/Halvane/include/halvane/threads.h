#pragma once
// N64 threads on host threads.
//
// Every N64 thread the game creates runs on a host thread of its own, and exactly one
// of those host threads executes game code at a time. Which one is decided by the
// console's rules: the runnable thread of highest priority runs, and the running thread
// gives the processor away only when it blocks on a message queue, ends, or a thread of
// strictly higher priority becomes runnable at one of the preemption points.
//
// Threads are named by the N64 address of their record (`N64Thread` in game memory),
// thread queues by an identifier: the N64 address of the queue's head word, or
// kRunQueue for the run queue, whose head lives in the runtime.
//
// The host side of a thread (its host thread and two semaphores) is owned by the
// runtime in a table. The record's 8-byte context slot holds only a checked handle into
// that table, never a host pointer: game or mod code that overwrites the slot can make
// the runtime treat the thread as ended, but can never make it follow a bad pointer.
//
// All functions that touch thread records or queues must be called from the game thread
// that is running (or, before the first thread runs, from the Game Start Thread).
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include <vantor/mips_context.h>

namespace Halvane {

// The game's thread record, only ever handled through its host address.
struct N64Thread;

// Field offsets of the thread record that the runtime uses (N64 offsets).
namespace thread_record {
inline constexpr uint32_t next = 0x00;     // u32: next thread in the queue, 0 ends it
inline constexpr uint32_t priority = 0x04; // s32: higher runs first
inline constexpr uint32_t queue = 0x08;    // u32: queue last inserted into, -1 run queue, 0 none
inline constexpr uint32_t state = 0x10;    // u16: 0 created, 1 started
inline constexpr uint32_t id = 0x14;       // s32: id given at creation
inline constexpr uint32_t context = 0x20;  // 8 bytes: runtime handle of the host context, 0 when ended
inline constexpr uint32_t stack = 0x28;    // u32: initial sp of the entry
} // namespace thread_record

inline constexpr uint32_t kRunQueue = 0xFFFFFFFF;

// Unwinds a game thread that must end. Caught at the thread's entry; carries no message.
struct thread_terminated : std::exception {
    const char* what() const noexcept override { return "thread_terminated"; }
};

// Names a game thread's host thread. `thread` is the host address of the record.
struct ThreadCallbacks {
    std::string (*get_game_thread_name)(const N64Thread* thread) = nullptr;
};
void set_thread_callbacks(const ThreadCallbacks& callbacks);
// The id field of a record given by its host address (for name callbacks).
int32_t thread_record_id(const N64Thread* thread);

// Functions of the runtime above this library that the thread layer needs. libvantor
// fills this once at its start, before any game thread is created.
struct RuntimeHooks {
    // Runs a game thread's entry function on the calling host thread
    // (vantor::run_thread_entry).
    void (*run_thread_entry)(uint8_t* rdram, uint32_t entry, uint32_t sp, uint32_t arg) = nullptr;
    // True once the runtime's exit flag is set (ends the thread cleanup and the gfx thread).
    bool (*exit_requested)() = nullptr;
    // Passes the game's audio sample rate to the audio output (set to 48000 when the
    // runtime starts).
    void (*set_audio_frequency)(uint32_t rate) = nullptr;
};
void set_runtime_hooks(const RuntimeHooks& hooks);
const RuntimeHooks& get_runtime_hooks();
bool exit_requested();

// Per-host-thread state of the runtime.
struct RuntimeThreadLocals {
    uint32_t current_thread = 0;             // N64 address of the record this host thread runs, 0 if none
    bool game_thread = false;                // game threads and the Game Start Thread deliver messages directly
    std::vector<MipsContext> saved_contexts; // pushed and popped by the mod system's hooks
};
RuntimeThreadLocals& thread_locals();

// Thread queues (identifier: N64 address of the head word, or kRunQueue).
// Insert goes before the first thread whose priority is lower than or equal to the new
// one's: among equal priorities the newest goes first.
void thread_queue_insert(uint8_t* rdram, uint32_t queue, uint32_t thread);
uint32_t thread_queue_pop(uint8_t* rdram, uint32_t queue);
bool thread_queue_remove(uint8_t* rdram, uint32_t queue, uint32_t thread);
uint32_t thread_queue_peek(uint8_t* rdram, uint32_t queue);
bool thread_queue_empty(uint8_t* rdram, uint32_t queue);

// Thread operations. `thread` 0 means the calling thread where noted.
// Creation returns once the new host thread is set up and waiting to be scheduled.
void create_game_thread(uint8_t* rdram, uint32_t thread, int32_t id, uint32_t entry, uint32_t arg, uint32_t stack_top,
                        int32_t priority);
// On a game thread: makes the thread runnable and preempts if it has a higher priority.
// On another host thread (the Game Start Thread): lets the thread run at once.
// Starting a thread that was started before does nothing.
void start_game_thread(uint8_t* rdram, uint32_t thread);
// Destroying the calling thread (0 or its own address) does not return.
void destroy_game_thread(uint8_t* rdram, uint32_t thread);
void set_game_thread_priority(uint8_t* rdram, uint32_t thread, int32_t priority);
int32_t get_game_thread_priority(uint8_t* rdram, uint32_t thread);
uint32_t current_game_thread();
bool is_game_thread();
// Sets the game-thread flag of the calling host thread (the Game Start Thread).
void mark_game_start_thread();

// Scheduling primitives.
void switch_to_thread(uint8_t* rdram, uint32_t thread);
// Hands over to the head of the run queue; the caller has already put itself into the
// queue it waits on. Fatal when no thread is left to run.
void run_next_thread(uint8_t* rdram);

// Host thread names and priority levels (0 to 4).
std::string get_game_thread_name(uint8_t* rdram, uint32_t thread);
void set_host_thread_name(const std::string& name);
void set_host_thread_priority(int level);

// The thread cleanup joins ended game threads and frees their host side.
void start_thread_cleanup();
void join_thread_cleanup();

// Shutdown: unwinds every game thread with thread_terminated and joins it, then clears
// the run queue, the pending host messages and the context table so that the layer is
// as at start. A thread that is waiting to run ends at once; the running thread ends at
// its next scheduling point or queue operation (a thread that loops in game code
// without either cannot be stopped). Must not be called from a game thread.
void stop_game_threads();
// Number of game threads whose host side exists (not yet freed by the cleanup).
size_t live_game_thread_count();

} // namespace Halvane

namespace vantor {
// Inserts the thread into the run queue and marks it started.
void make_runnable(uint8_t* rdram, uint32_t thread);
// The preemption point: switches to the head of the run queue when its priority is
// strictly higher than the running thread's.
void schedule_if_higher_priority(uint8_t* rdram);
// Replaces the game's loops that jump to themselves (the idle thread). Never returns.
[[noreturn]] void run_idle_loop(uint8_t* rdram);
// Called where the game polls: delivers a host message (waiting at most 1 ms), then
// preempts if a higher-priority thread became runnable.
void yield_game_thread(uint8_t* rdram);
} // namespace vantor

// Replacement entries of the game's thread functions (arguments in the game's registers).
extern "C" {
void create_thread_vantor(uint8_t* rdram, MipsContext* ctx);
void start_thread_vantor(uint8_t* rdram, MipsContext* ctx);
void destroy_thread_vantor(uint8_t* rdram, MipsContext* ctx);
void set_thread_priority_vantor(uint8_t* rdram, MipsContext* ctx);
void get_thread_priority_vantor(uint8_t* rdram, MipsContext* ctx);
}
