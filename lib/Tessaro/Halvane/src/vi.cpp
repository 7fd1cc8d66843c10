/*
 * Keeps two ViState slots, current and next, both guarded by events_mutex. The game's vi_* calls
 * edit only the next slot. On each VI Thread tick, if next has a mode, it is turned into a
 * register snapshot, made current, and copied back into next so that later edits start from what
 * is shown. The tick paces itself to kTicksPerSecond from the start time and queues the snapshot
 * built on the previous tick as a screen update. While no game runs, it alternates placeholder
 * framebuffers under kBuiltinMode. Once a game runs, it posts the retrace message every
 * retrace_count ticks and the bound event 6 on every tick.
 */
#include <halvane/vi.h>
#include "guest_args.h"

#include <halvane/messages.h>
#include <halvane/threads.h>
#include <halvane/timers.h>

#include <vantor/memory.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace Halvane {

namespace {

// The placeholder picture's mode: 320 pixels wide, 16-bit, both field blocks alike.
constexpr uint32_t kBuiltinMode[vi_mode_record::size / 4] = {
    0x02000000,                                                 // type byte 2
    0x0000311E,                                                 // control
    0x00000140,                                                 // width
    0x03E52239,                                                 // burst
    0x0000020D,                                                 // vertical sync
    0x00000C15,                                                 // horizontal sync
    0x0C150C15,                                                 // leap
    0x006C02EC,                                                 // horizontal start
    0x00000200,                                                 // x scale
    0x00000000,                                                 // current line
    0x00000280, 0x00000400, 0x002501FF, 0x000E0204, 0x00000002, // first field block
    0x00000280, 0x00000400, 0x002501FF, 0x000E0204, 0x00000002, // second field block
};

// Guarded by events_mutex().
ViState g_states[2];
// Index of the current slot, 0 or 1; the next slot is the other one.
int g_current = 0;

// XOR with 1 picks the slot that is not current. Callers hold events_mutex.
ViState& next_state() {
    return g_states[g_current ^ 1];
}

// offset is a byte offset into the mode record, turned into a word index; for example, offset 8
// reads mode[2].
uint32_t mode_word(const uint32_t* mode, uint32_t offset) {
    return mode[offset / 4];
}

// Atomic so the query can be set from one thread while the VI Thread reads it. Null means
// is_game_started falls back to counting live game threads.
std::atomic<bool (*)()> g_game_started_query{nullptr};

// The VI Thread's surroundings: the real clock, the gfx action queue and the host
// message path.
class ThreadEnvironment final : public ViTickEnvironment {
public:
    std::chrono::nanoseconds now() override { return time_since_start(); }
    void sleep_until(std::chrono::nanoseconds target) override { Halvane::sleep_until(get_start_time() + target); }
    bool game_started() override { return Halvane::is_game_started(); }
    void queue_dummy_workload(uint32_t framebuffer) override { Halvane::queue_dummy_workload(framebuffer); }
    void queue_screen_update(const ViRegisters& regs) override { Halvane::queue_screen_update(regs); }
    void post_retrace(uint32_t queue, uint32_t message) override {
        post_event_message(queue, message, false, EventMessageKind::ViRetrace);
    }
    void post_vi_event() override { post_bound_event(6, false, EventMessageKind::EventType6); }
    void tick_callback() override {
        if (auto callback = get_event_callbacks().vi_callback) {
            callback();
        }
    }
};

std::thread* g_vi_thread = nullptr;

// No wait is needed in the loop because each tick sleeps until its own target. exit_requested is
// checked once per tick.
void vi_thread_func() {
    set_host_thread_name("VI Thread");
    set_host_thread_priority(4);
    ThreadEnvironment env;
    ViTicker ticker(env);
    while (!exit_requested()) {
        ticker.tick();
    }
}

} // namespace

const uint32_t* builtin_vi_mode() {
    return kBuiltinMode;
}

// Addresses whose signed value is below -0x40000000, that is 0x80000000 up to 0xBFFFFFFF, lose
// their top three bits; for example, 0x80400000 becomes 0x00400000. All other addresses pass
// unchanged.
uint32_t virtual_to_physical(uint32_t addr) {
    if (static_cast<int32_t>(addr) < -0x40000000) {
        return addr & 0x1FFFFFFF;
    }
    return addr;
}

// Needs a non-null state.mode, which tick checks before calling. The origin is the physical
// framebuffer plus the mode's origin word. Blanking zeroes h_start, and v_current is always 0.
ViRegisters compute_vi_registers(const ViState& state) {
    using namespace vi_mode_record;
    const uint32_t* m = state.mode;
    ViRegisters regs;
    regs.status = state.control;
    regs.origin = virtual_to_physical(state.framebuffer) + mode_word(m, origin);
    regs.width = mode_word(m, width);
    regs.v_intr = mode_word(m, v_intr);
    regs.v_current = 0;
    regs.burst = mode_word(m, burst);
    regs.v_sync = mode_word(m, v_sync);
    regs.h_sync = mode_word(m, h_sync);
    regs.leap = mode_word(m, leap);
    regs.h_start = (state.flags & kViBlank) != 0 ? 0 : mode_word(m, h_start);
    regs.v_start = mode_word(m, v_start);
    regs.v_burst = mode_word(m, v_burst);
    regs.x_scale = mode_word(m, x_scale);
    regs.y_scale = mode_word(m, y_scale);
    return regs;
}

// Each feature is an on/off bit pair, applied in order, so when both bits of a pair are set the
// off bit wins; for example, features 0x03 sets control bit 0x08 and then clears it.
void apply_special_features(ViState& state, uint32_t features) {
    uint32_t& c = state.control;
    if (features & 0x01) {
        c |= 0x08; // gamma on
    }
    if (features & 0x02) {
        c &= ~0x08u;
    }
    if (features & 0x04) {
        c |= 0x04; // gamma dither on
    }
    if (features & 0x08) {
        c &= ~0x04u;
    }
    if (features & 0x10) {
        c |= 0x10; // divot on
    }
    if (features & 0x20) {
        c &= ~0x10u;
    }
    if (features & 0x40) {
        // Dither filter on: the anti-aliasing mode bits go.
        c &= ~(0x300u | 0x10000u);
        c |= 0x10000;
    }
    if (features & 0x80) {
        // Dither filter off: the anti-aliasing mode comes back from the mode record.
        // Before any mode was set there is none to restore from.
        c &= ~0x10000u;
        if (state.mode != nullptr) {
            c |= mode_word(state.mode, vi_mode_record::control) & 0x300;
        }
    }
}

// Returns a copy taken under the lock, so the caller sees the slot as it was at one moment.
ViState current_vi_state() {
    std::lock_guard lock(events_mutex());
    return g_states[g_current];
}

ViState next_vi_state() {
    std::lock_guard lock(events_mutex());
    return next_state();
}

// Both slots go back to defaults with no mode, so tick will not swap until a mode is set again.
void reset_vi_states() {
    std::lock_guard lock(events_mutex());
    g_states[0] = ViState{};
    g_states[1] = ViState{};
    g_current = 0;
}

void ViTicker::tick() {
    using std::chrono::nanoseconds;
    const nanoseconds now = env_.now();
    // The time this tick is due, from the tick number and the rate.
    nanoseconds target{static_cast<int64_t>(ticks_ * 1'000'000'000ull / kTicksPerSecond)};
    // If the clock is already past the target, or the target is 2 s or more away, the tick runs
    // now instead of sleeping long or trying to catch up.
    if (target < now || target - now >= std::chrono::seconds(2)) {
        target = now;
    }
    env_.sleep_until(target);
    const uint64_t elapsed = static_cast<uint64_t>(env_.now().count());
    // The tick number is recomputed from when the thread actually woke, plus one, so the next
    // target is the next tick boundary. For instance, were kTicksPerSecond 60, waking at 1.01 s
    // gives ticks_ = 60 + 1 = 61, with the next target at 61/60 s.
    ticks_ = kTicksPerSecond * elapsed / 1'000'000'000ull + 1;

    const bool started = env_.game_started();
    if (!started) {
        // placeholder_index_ flips each tick, so the two placeholder framebuffers alternate.
        const uint32_t framebuffer = kPlaceholderFramebuffers[placeholder_index_];
        placeholder_index_ ^= 1;
        {
            std::lock_guard lock(events_mutex());
            ViState& next = next_state();
            next.mode = kBuiltinMode;
            next.control = kPlaceholderControl;
            next.framebuffer = framebuffer;
        }
        env_.queue_dummy_workload(framebuffer);
    }

    // This snapshot was built on the previous tick, so the screen shows the state made current one
    // tick earlier.
    env_.queue_screen_update(snapshot_);

    uint32_t queue = 0;
    uint32_t message = 0;
    bool post = false;
    {
        std::lock_guard lock(events_mutex());
        // A next slot that has no mode yet is not swapped in, and snapshot_ keeps its old value.
        if (next_state().mode != nullptr) {
            snapshot_ = compute_vi_registers(next_state());
            g_current ^= 1;
            // The freshly current state is copied into the other slot so the game's next edits
            // start from it and not from the older state that slot held.
            next_state() = g_states[g_current];
        }
        if (started) {
            const ViState& current = g_states[g_current];
            // countdown_ counts ticks down to 1. At 1, the current queue and message are taken and
            // the countdown reloads from retrace_count; for example, a retrace_count of 2 posts on
            // every second tick. A queue of 0 posts nothing.
            if (countdown_ == 1) {
                post = current.queue != 0;
                queue = current.queue;
                message = current.message;
                countdown_ = current.retrace_count;
            } else {
                countdown_--;
            }
        }
    }
    // Posting happens after the lock is released, since post_vi_event takes the events mutex
    // itself.
    if (started) {
        if (post) {
            env_.post_retrace(queue, message);
        }
        // Takes the events mutex itself.
        env_.post_vi_event();
    }
    // The VI callback runs on every tick, whether or not a game has started.
    env_.tick_callback();
}

void set_game_started_query(bool (*query)()) {
    g_game_started_query.store(query);
}

// A registered query decides. Without one, a game counts as started once any game thread is alive.
bool is_game_started() {
    if (auto query = g_game_started_query.load()) {
        return query();
    }
    return live_game_thread_count() > 0;
}

// A second call while a thread exists does nothing. join_vi_thread clears the pointer so a later
// call starts a new thread.
void start_vi_thread(uint8_t*) {
    if (g_vi_thread == nullptr) {
        g_vi_thread = new std::thread(vi_thread_func);
    }
}

void join_vi_thread() {
    if (g_vi_thread != nullptr) {
        g_vi_thread->join();
        delete g_vi_thread;
        g_vi_thread = nullptr;
    }
}

} // namespace Halvane

// next.mode points straight at the guest's record in RDRAM, so registers are computed from
// whatever it holds at swap time. Control is taken from the record, and flags are reset, which
// also ends blanking.
extern "C" void vi_set_mode_vantor(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t record = guest_arg(ctx, mips_reg::a0);
    const auto* mode = reinterpret_cast<const uint32_t*>(vantor::host_address(rdram, record));
    std::lock_guard lock(Halvane::events_mutex());
    Halvane::ViState& next = Halvane::next_state();
    next.mode = mode;
    next.control = mode[Halvane::vi_mode_record::control / 4];
    next.flags = 0;
}

// retrace_count becomes the countdown that tick reloads after each retrace message.
extern "C" void vi_set_event_vantor(uint8_t*, MipsContext* ctx) {
    std::lock_guard lock(Halvane::events_mutex());
    Halvane::ViState& next = Halvane::next_state();
    next.queue = guest_arg(ctx, mips_reg::a0);
    next.message = guest_arg(ctx, mips_reg::a1);
    next.retrace_count = guest_arg(ctx, mips_reg::a2);
}

extern "C" void vi_swap_buffer_vantor(uint8_t*, MipsContext* ctx) {
    std::lock_guard lock(Halvane::events_mutex());
    Halvane::next_state().framebuffer = guest_arg(ctx, mips_reg::a0);
}

// Only the low byte of a0 decides whether blanking is set or cleared.
extern "C" void vi_set_black_vantor(uint8_t*, MipsContext* ctx) {
    std::lock_guard lock(Halvane::events_mutex());
    Halvane::ViState& next = Halvane::next_state();
    if ((guest_arg(ctx, mips_reg::a0) & 0xFF) != 0) {
        next.flags |= Halvane::kViBlank;
    } else {
        next.flags &= ~Halvane::kViBlank;
    }
}

extern "C" void vi_set_special_features_vantor(uint8_t*, MipsContext* ctx) {
    std::lock_guard lock(Halvane::events_mutex());
    Halvane::apply_special_features(Halvane::next_state(), guest_arg(ctx, mips_reg::a0));
}

// Reads the current slot, whereas vi_get_next_framebuffer_vantor reads the one the next swap will
// show.
extern "C" void vi_get_current_framebuffer_vantor(uint8_t*, MipsContext* ctx) {
    std::lock_guard lock(Halvane::events_mutex());
    ctx->r[mips_reg::v0] = sign_extend_32(Halvane::g_states[Halvane::g_current].framebuffer);
}

extern "C" void vi_get_next_framebuffer_vantor(uint8_t*, MipsContext* ctx) {
    std::lock_guard lock(Halvane::events_mutex());
    ctx->r[mips_reg::v0] = sign_extend_32(Halvane::next_state().framebuffer);
}

extern "C" void virtual_to_physical_vantor(uint8_t*, MipsContext* ctx) {
    ctx->r[mips_reg::v0] = sign_extend_32(Halvane::virtual_to_physical(guest_arg(ctx, mips_reg::a0)));
}
