#pragma once
// N64 message queues and the path from host threads to them.
//
// Game threads operate the game's message queues (rings of 32-bit messages in game
// memory) directly. Host threads (timer, gfx, SP task, VI, cartridge DMA) never touch
// game memory: they post a QueuedMessage to one lock-free host queue, and the running
// game thread moves those messages into the N64 queues before each of its own queue
// operations, in the idle loop and in the yield.
#include <cstdint>
#include <mutex>

#include <vantor/mips_context.h>

namespace Halvane {

// Field offsets of the game's message queue record (N64 offsets, all 32-bit words).
namespace message_queue_record {
inline constexpr uint32_t receivers = 0x00; // thread queue of threads waiting for a message
inline constexpr uint32_t senders = 0x04;   // thread queue of threads waiting for room
inline constexpr uint32_t valid = 0x08;     // s32 messages in the ring
inline constexpr uint32_t first = 0x0C;     // s32 index of the oldest message
inline constexpr uint32_t capacity = 0x10;  // s32 number of slots
inline constexpr uint32_t messages = 0x14;  // N64 address of the u32 message array
} // namespace message_queue_record

// A message from a host thread for an N64 message queue.
struct QueuedMessage {
    uint32_t queue; // N64 address of the target queue
    uint32_t message;
    uint8_t jam;   // 1: put at the front of the ring
    uint8_t retry; // 1: hold and try again while the ring is full; 0: drop
};

// Source of a posted message; each kind has its own retry flag.
enum class EventMessageKind : uint8_t {
    Timer = 0,
    SpTaskDone = 1,
    EventType5 = 2,
    EventType6 = 3,
    ViRetrace = 4,
    PiDmaDone = 5,
    DpDone = 6,
};
inline constexpr int kEventMessageKindCount = 7;

// Game-thread operations. `flag` 1 blocks while the ring is full (send, jam) or empty
// (receive); any other value does not. Results: 0 done, -1 full or empty.
// On a host thread that is not a game thread, send and jam post the message instead
// (retry 0) and report 0 at once.
int32_t send_message(uint8_t* rdram, uint32_t queue, uint32_t message, int32_t flag);
int32_t jam_message(uint8_t* rdram, uint32_t queue, uint32_t message, int32_t flag);
// `destination` 0 discards the message taken.
int32_t receive_message(uint8_t* rdram, uint32_t queue, uint32_t destination, int32_t flag);

// The ring operations underneath, on the running game thread; true when done.
bool enqueue_message(uint8_t* rdram, uint32_t queue, uint32_t message, bool jam, bool block);
bool dequeue_message(uint8_t* rdram, uint32_t queue, uint32_t destination, bool block);

// Posts a message from any host thread. Never blocks. Queue 0 (an unbound event) posts
// nothing. The message is held and retried while its ring is full when the kind's retry
// flag is set, else dropped.
void post_event_message(uint32_t queue, uint32_t message, bool jam, EventMessageKind kind);

// System events the runtime raises, bound to a queue and message by the game.
// Types 4 (SP task done), 5 (controllers), 6 (VI tick) and 9 (DP done); others ignored.
void set_event_message(uint32_t event_type, uint32_t queue, uint32_t message);
// Posts the message bound to an event type (nothing when unbound), reading the binding
// under the events mutex.
void post_bound_event(uint32_t event_type, bool jam, EventMessageKind kind);
// The message bound to event type 5, jam 0, kind EventType5.
void post_controller_event();
// Guards the event bindings; the VI state shares it.
std::mutex& events_mutex();

// Packs the seven per-kind retry flags (kind order) into the retry mask. Called once at
// the runtime's start, before any game thread runs.
void set_message_retry_flags(const uint8_t flags[kEventMessageKindCount]);

// Work of the layers above that must run on a game thread at a point where the game's
// threads run one at a time (the mods' UI callbacks): the service runs on the running
// game thread each time game code asks for a message (osRecvMesg), before the receive,
// with the caller's registers. A service that itself receives is not entered again.
using GameThreadService = void (*)(uint8_t* rdram, const MipsContext* caller);
void set_game_thread_service(GameThreadService service);

// Delivery of posted messages, on the running game thread.
void deliver_queued_messages(uint8_t* rdram);
// Waits for one posted message (without limit, or up to the timeout) and delivers it.
void wait_for_queued_message(uint8_t* rdram);
void wait_for_queued_message_timed(uint8_t* rdram, uint32_t timeout_ms);

// Wakes a game thread that waits for posted messages (used at shutdown).
void wake_message_waiter();
// Drops every posted message (used at shutdown).
void discard_queued_messages();

} // namespace Halvane

// Replacement entries of the game's message functions.
extern "C" {
void create_message_queue_vantor(uint8_t* rdram, MipsContext* ctx);
void send_message_vantor(uint8_t* rdram, MipsContext* ctx);
void jam_message_vantor(uint8_t* rdram, MipsContext* ctx);
void receive_message_vantor(uint8_t* rdram, MipsContext* ctx);
void set_event_message_vantor(uint8_t* rdram, MipsContext* ctx);
}
