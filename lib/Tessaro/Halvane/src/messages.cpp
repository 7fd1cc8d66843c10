/*
 * Implements game-visible message queues whose records live in game memory: a ring of 32-bit
 * messages plus priority-sorted lists of blocked senders and receivers. Game threads send, jam and
 * receive directly. To block, a thread parks itself in one of those lists and runs the next
 * thread. Host threads instead post into a host-side queue, which a game thread drains into the
 * rings at the start of every send and receive and while it waits idle. Event bindings map four
 * event types to a queue and message, and a retry mask per event kind decides whether a post that
 * meets a full ring is kept for later or dropped.
 */
#include <halvane/messages.h>

#include <halvane/threads.h>

#include <vantor/memory.h>

#include <concurrentqueue/blockingconcurrentqueue.h>

#include <atomic>
#include <vector>

namespace Halvane {

namespace {

namespace mq = message_queue_record;

// Posted messages: many producers (any host thread), one consumer at a time (the
// running game thread). Never destroyed, like every structure game threads touch.
moodycamel::BlockingConcurrentQueue<QueuedMessage>& host_queue() {
    static auto* q = new moodycamel::BlockingConcurrentQueue<QueuedMessage>;
    return *q;
}

// Bit n set means posted messages of EventMessageKind n are kept and retried while their ring is
// full; a clear bit means such messages are dropped.
std::atomic<uint8_t> g_retry_mask{0};

struct EventBinding {
    uint32_t queue = 0;
    uint32_t message = 0;
};
// Event types 4, 5, 6 and 9, in that order.
EventBinding g_bindings[4];

int binding_index(uint32_t event_type) {
    switch (event_type) {
    case 4: return 0;
    case 5: return 1;
    case 6: return 2;
    case 9: return 3;
    default: return -1;
    }
}

// Reads a signed 32-bit field of the queue record at queue + offset.
int32_t field(uint8_t* rdram, uint32_t queue, uint32_t offset) {
    return vantor::mem_w(rdram, queue + offset);
}

// A ring index in [0, capacity) whatever the stored fields hold, so that a damaged
// record never makes the runtime write outside its message array.
uint32_t ring_index(int64_t value, int32_t capacity) {
    // C++ % keeps the sign of the dividend, so value -1 with capacity 8 gives -1, which is moved
    // up to 7. Every caller passes a capacity above zero, already checked by ring_full or
    // ring_empty.
    int64_t index = value % capacity;
    return static_cast<uint32_t>(index < 0 ? index + capacity : index);
}

// A ring without slots counts as full for senders and empty for receivers.
bool ring_full(uint8_t* rdram, uint32_t queue) {
    const int32_t capacity = field(rdram, queue, mq::capacity);
    return capacity <= 0 || field(rdram, queue, mq::valid) >= capacity;
}

bool ring_empty(uint8_t* rdram, uint32_t queue) {
    return field(rdram, queue, mq::capacity) <= 0 || field(rdram, queue, mq::valid) <= 0;
}

// Stores into a ring that has room, then makes the first waiting receiver runnable.
void store_message(uint8_t* rdram, uint32_t queue, uint32_t message, bool jam) {
    const int32_t capacity = field(rdram, queue, mq::capacity);
    const int32_t valid = field(rdram, queue, mq::valid);
    const int32_t first = field(rdram, queue, mq::first);
    uint32_t slot;
    if (jam) {
        // Jamming uses the slot just before first and moves first back to it, so the message is
        // received next: first 0 with capacity 8 gives slot 7 and first 7.
        slot = ring_index(int64_t(first) + capacity - 1, capacity);
        vantor::mem_w(rdram, queue + mq::first) = static_cast<int32_t>(slot);
    } else {
        // A plain send appends after the valid messages: first 6, valid 3, capacity 8 gives slot
        // 1.
        slot = ring_index(int64_t(first) + valid, capacity);
    }
    // The messages field holds the game address of the array, and each slot is 4 bytes wide.
    vantor::mem_wu(rdram, vantor::mem_wu(rdram, queue + mq::messages) + 4 * slot) = message;
    vantor::mem_w(rdram, queue + mq::valid) = valid + 1;
    // Only the head of the priority-sorted receivers list is woken; it is linked into the run
    // queue and runs only when the scheduler picks it.
    if (!thread_queue_empty(rdram, queue + mq::receivers)) {
        vantor::make_runnable(rdram, thread_queue_pop(rdram, queue + mq::receivers));
    }
}

// Delivers one posted message; false when its ring is full.
bool deliver_one(uint8_t* rdram, const QueuedMessage& m) {
    if (m.queue == 0) {
        return true; // a wake-up, or a message for no queue: nothing to store
    }
    if (ring_full(rdram, m.queue)) {
        return false;
    }
    store_message(rdram, m.queue, m.message, m.jam != 0);
    return true;
}

// A message for a full ring goes back to the tail of the host queue when its retry bit is set and
// is dropped otherwise.
void deliver_or_repost(uint8_t* rdram, const QueuedMessage& m) {
    if (!deliver_one(rdram, m) && m.retry != 0) {
        host_queue().enqueue(m);
    }
}

} // namespace

// The check repeats after every wake-up because another sender may have filled the ring again
// before this thread ran; with block false a full ring returns false at once.
bool enqueue_message(uint8_t* rdram, uint32_t queue, uint32_t message, bool jam, bool block) {
    while (ring_full(rdram, queue)) {
        if (!block) {
            return false;
        }
        // The caller parks in the senders list in priority order and hands the CPU to the head of
        // the run queue; dequeue_message wakes it after taking a message.
        thread_queue_insert(rdram, queue + mq::senders, current_game_thread());
        run_next_thread(rdram);
    }
    store_message(rdram, queue, message, jam);
    return true;
}

bool dequeue_message(uint8_t* rdram, uint32_t queue, uint32_t destination, bool block) {
    while (ring_empty(rdram, queue)) {
        if (!block) {
            return false;
        }
        thread_queue_insert(rdram, queue + mq::receivers, current_game_thread());
        run_next_thread(rdram);
    }
    const int32_t capacity = field(rdram, queue, mq::capacity);
    const uint32_t first = ring_index(field(rdram, queue, mq::first), capacity);
    // A destination of 0 removes the message from the ring without storing it anywhere.
    if (destination != 0) {
        vantor::mem_wu(rdram, destination) =
            vantor::mem_wu(rdram, vantor::mem_wu(rdram, queue + mq::messages) + 4 * first);
    }
    // first advances with wrap-around: first 7 with capacity 8 becomes 0.
    vantor::mem_w(rdram, queue + mq::first) = static_cast<int32_t>(ring_index(int64_t(first) + 1, capacity));
    vantor::mem_w(rdram, queue + mq::valid) = field(rdram, queue, mq::valid) - 1;
    if (!thread_queue_empty(rdram, queue + mq::senders)) {
        vantor::make_runnable(rdram, thread_queue_pop(rdram, queue + mq::senders));
    }
    return true;
}

namespace {
int32_t send_or_jam(uint8_t* rdram, uint32_t queue, uint32_t message, int32_t flag, bool jam) {
    // Host threads must not touch game memory, so the message is posted with retry 0 and 0 is
    // returned before it is known to fit; a full ring later drops it.
    if (!thread_locals().game_thread) {
        host_queue().enqueue(QueuedMessage{queue, message, static_cast<uint8_t>(jam), 0});
        return 0;
    }
    // Draining first makes earlier posts reach their rings ahead of this message.
    deliver_queued_messages(rdram);
    // Only flag 1 blocks; any other value returns -1 at once on a full ring.
    const bool stored = enqueue_message(rdram, queue, message, jam, flag == 1);
    // Storing may have made a higher-priority receiver runnable, and this switches to it.
    vantor::schedule_if_higher_priority(rdram);
    return stored ? 0 : -1;
}
} // namespace

int32_t send_message(uint8_t* rdram, uint32_t queue, uint32_t message, int32_t flag) {
    return send_or_jam(rdram, queue, message, flag, false);
}

int32_t jam_message(uint8_t* rdram, uint32_t queue, uint32_t message, int32_t flag) {
    return send_or_jam(rdram, queue, message, flag, true);
}

int32_t receive_message(uint8_t* rdram, uint32_t queue, uint32_t destination, int32_t flag) {
    deliver_queued_messages(rdram);
    const bool taken = dequeue_message(rdram, queue, destination, flag == 1);
    vantor::schedule_if_higher_priority(rdram);
    return taken ? 0 : -1;
}

void post_event_message(uint32_t queue, uint32_t message, bool jam, EventMessageKind kind) {
    if (queue == 0) {
        return;
    }
    // Takes bit number kind of the mask: mask 0b101 with kind 2 gives retry 1.
    const uint8_t retry = (g_retry_mask.load(std::memory_order_relaxed) >> static_cast<int>(kind)) & 1;
    host_queue().enqueue(QueuedMessage{queue, message, static_cast<uint8_t>(jam), retry});
}

std::mutex& events_mutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}

void set_event_message(uint32_t event_type, uint32_t queue, uint32_t message) {
    const int index = binding_index(event_type);
    if (index < 0) {
        return;
    }
    std::lock_guard lock(events_mutex());
    g_bindings[index] = EventBinding{queue, message};
}

void post_bound_event(uint32_t event_type, bool jam, EventMessageKind kind) {
    const int index = binding_index(event_type);
    if (index < 0) {
        return;
    }
    // Holding the mutex keeps the queue and message of one binding consistent against a concurrent
    // set_event_message.
    std::lock_guard lock(events_mutex());
    post_event_message(g_bindings[index].queue, g_bindings[index].message, jam, kind);
}

void post_controller_event() {
    post_bound_event(5, false, EventMessageKind::EventType5);
}

void set_message_retry_flags(const uint8_t flags[kEventMessageKindCount]) {
    uint8_t mask = 0;
    for (int n = 0; n < kEventMessageKindCount; n++) {
        // Each nonzero flag sets its bit: flags {1, 0, 3} give mask 0b101.
        mask |= static_cast<uint8_t>((flags[n] != 0) << n);
    }
    g_retry_mask.store(mask);
}

namespace {
std::atomic<GameThreadService> g_game_thread_service{nullptr};
thread_local bool t_in_service = false;
} // namespace

void set_game_thread_service(GameThreadService service) {
    g_game_thread_service.store(service);
}

namespace {
void run_game_thread_service(uint8_t* rdram, const MipsContext* caller) {
    GameThreadService service = g_game_thread_service.load();
    // t_in_service stops the service from re-entering itself when it receives on the same host
    // thread; a null service means none is registered.
    if (service == nullptr || t_in_service) {
        return;
    }
    t_in_service = true;
    try {
        service(rdram, caller);
    } catch (...) {
        t_in_service = false; // a thread that is ending unwinds through here
        throw;
    }
    t_in_service = false;
}
} // namespace

void deliver_queued_messages(uint8_t* rdram) {
    auto& q = host_queue();
    QueuedMessage m;
    std::vector<QueuedMessage> held;
    // Retried messages are held aside and queued again only after the drain; re-enqueueing inside
    // the loop would dequeue a message for a still-full ring forever.
    while (q.try_dequeue(m)) {
        if (!deliver_one(rdram, m) && m.retry != 0) {
            held.push_back(m);
        }
    }
    for (const QueuedMessage& h : held) {
        q.enqueue(h);
    }
}

void wait_for_queued_message(uint8_t* rdram) {
    QueuedMessage m;
    // Blocks until any post arrives, including a queue-0 wake-up from wake_message_waiter, which
    // stores nothing.
    host_queue().wait_dequeue(m);
    deliver_or_repost(rdram, m);
}

void wait_for_queued_message_timed(uint8_t* rdram, uint32_t timeout_ms) {
    QueuedMessage m;
    // The wait takes microseconds, so timeout_ms 1 waits at most 1000.
    if (host_queue().wait_dequeue_timed(m, static_cast<std::int64_t>(timeout_ms) * 1000)) {
        deliver_or_repost(rdram, m);
    }
}

void wake_message_waiter() {
    // A queue-0 message carries nothing and only unblocks a waiting thread.
    host_queue().enqueue(QueuedMessage{0, 0, 0, 0});
}

void discard_queued_messages() {
    QueuedMessage m;
    while (host_queue().try_dequeue(m)) {
    }
}

} // namespace Halvane

namespace {
uint32_t reg(const MipsContext* ctx, int r) {
    // Keeps the low 32 bits of a 64-bit register.
    return static_cast<uint32_t>(ctx->r[r]);
}
} // namespace

extern "C" void create_message_queue_vantor(uint8_t* rdram, MipsContext* ctx) {
    namespace mq = Halvane::message_queue_record;
    // a0 is the queue record, a1 the message array address and a2 the slot count; both lists start
    // empty and first and valid start at 0.
    const uint32_t queue = reg(ctx, mips_reg::a0);
    vantor::mem_wu(rdram, queue + mq::receivers) = 0;
    vantor::mem_wu(rdram, queue + mq::senders) = 0;
    vantor::mem_w(rdram, queue + mq::valid) = 0;
    vantor::mem_w(rdram, queue + mq::first) = 0;
    vantor::mem_w(rdram, queue + mq::capacity) = static_cast<int32_t>(reg(ctx, mips_reg::a2));
    vantor::mem_wu(rdram, queue + mq::messages) = reg(ctx, mips_reg::a1);
}

extern "C" void send_message_vantor(uint8_t* rdram, MipsContext* ctx) {
    const int32_t result = Halvane::send_message(rdram, reg(ctx, mips_reg::a0), reg(ctx, mips_reg::a1),
                                                 static_cast<int32_t>(reg(ctx, mips_reg::a2)));
    // Sign extension makes a -1 result read as -1 in the 64-bit register.
    ctx->r[mips_reg::v0] = sign_extend_32(static_cast<uint32_t>(result));
}

extern "C" void jam_message_vantor(uint8_t* rdram, MipsContext* ctx) {
    const int32_t result = Halvane::jam_message(rdram, reg(ctx, mips_reg::a0), reg(ctx, mips_reg::a1),
                                                static_cast<int32_t>(reg(ctx, mips_reg::a2)));
    ctx->r[mips_reg::v0] = sign_extend_32(static_cast<uint32_t>(result));
}

extern "C" void receive_message_vantor(uint8_t* rdram, MipsContext* ctx) {
    // The registered service runs first, on the calling thread and with the caller's context.
    Halvane::run_game_thread_service(rdram, ctx);
    const int32_t result = Halvane::receive_message(rdram, reg(ctx, mips_reg::a0), reg(ctx, mips_reg::a1),
                                                    static_cast<int32_t>(reg(ctx, mips_reg::a2)));
    ctx->r[mips_reg::v0] = sign_extend_32(static_cast<uint32_t>(result));
}

extern "C" void set_event_message_vantor(uint8_t*, MipsContext* ctx) {
    Halvane::set_event_message(reg(ctx, mips_reg::a0), reg(ctx, mips_reg::a1), reg(ctx, mips_reg::a2));
}
