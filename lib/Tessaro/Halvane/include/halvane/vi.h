#pragma once
// The video interface: the VI state that the game's VI calls fill, the VI Thread that
// turns it into register snapshots for the renderer at the video rate, and the retrace
// messages that pace the game.
//
// The runtime keeps two VI states, the current one and the next one. The game's entries
// change only the next state; each tick of the VI Thread computes the register snapshot
// from the next state and makes it current. Both states are guarded by the events mutex.
#include <chrono>
#include <cstdint>

#include <halvane/events.h>

#include <vantor/mips_context.h>

namespace Halvane {

// Word offsets of the game's 80-byte VI mode record that the VI reads (the first field
// block; the second is never used).
namespace vi_mode_record {
inline constexpr uint32_t control = 0x04;
inline constexpr uint32_t width = 0x08;
inline constexpr uint32_t burst = 0x0C;
inline constexpr uint32_t v_sync = 0x10;
inline constexpr uint32_t h_sync = 0x14;
inline constexpr uint32_t leap = 0x18;
inline constexpr uint32_t h_start = 0x1C;
inline constexpr uint32_t x_scale = 0x20;
inline constexpr uint32_t origin = 0x28;
inline constexpr uint32_t y_scale = 0x2C;
inline constexpr uint32_t v_start = 0x30;
inline constexpr uint32_t v_burst = 0x34;
inline constexpr uint32_t v_intr = 0x38;
inline constexpr uint32_t size = 0x50;
} // namespace vi_mode_record

// One VI state. `mode` points at the mode record's words in the memory image (native
// words, so word k of the record is mode[k]) or at the built-in record; null before any
// mode was set.
struct ViState {
    const uint32_t* mode = nullptr;
    uint32_t framebuffer = 0;
    uint32_t queue = 0; // message queue for the retrace message, 0 = none
    uint32_t message = 0;
    uint32_t flags = 0; // kViBlank
    uint32_t control = 0;
    uint32_t retrace_count = 1;
};
inline constexpr uint32_t kViBlank = 0x20;

// The mode record used for the placeholder picture drawn while no game runs.
const uint32_t* builtin_vi_mode();
inline constexpr uint32_t kPlaceholderControl = 0x311E;
inline constexpr uint32_t kPlaceholderFramebuffers[2] = {0x80700000, 0x80725800};

// Physical address of a directly mapped address (0x80000000-0xBFFFFFFF: top three bits
// cleared); any other address is returned unchanged.
uint32_t virtual_to_physical(uint32_t addr);

// The register snapshot of a state that has a mode record.
ViRegisters compute_vi_registers(const ViState& state);
// Applies the feature bits of vi_set_special_features_vantor to a state's control.
void apply_special_features(ViState& state, uint32_t features);

// Copies of the two states (under the events mutex), and the reset to the start values
// (both zeroed with a retrace count of 1).
ViState current_vi_state();
ViState next_vi_state();
void reset_vi_states();

// What one tick of the VI Thread needs from its surroundings. The thread's own
// environment uses the real clock and the gfx and message queues; tests inject theirs.
class ViTickEnvironment {
public:
    virtual ~ViTickEnvironment() = default;
    // Time since the runtime's start time.
    virtual std::chrono::nanoseconds now() = 0;
    // Returns at or after `target` (time since the start time).
    virtual void sleep_until(std::chrono::nanoseconds target) = 0;
    virtual bool game_started() = 0;
    virtual void queue_dummy_workload(uint32_t framebuffer) = 0;
    virtual void queue_screen_update(const ViRegisters& regs) = 0;
    // The retrace message to the current state's queue (never called with queue 0).
    virtual void post_retrace(uint32_t queue, uint32_t message) = 0;
    // The message bound to event type 6, if any.
    virtual void post_vi_event() = 0;
    // EventCallbacks::vi_callback, if registered.
    virtual void tick_callback() = 0;
};

// The VI Thread's own state and its tick. Ticks are 20 ms apart (50 per second, the
// rate the game's pacing and audio were tuned to), measured from the start time so that
// the period does not drift; ticks missed while the host was busy are skipped.
class ViTicker {
public:
    static constexpr uint64_t kTicksPerSecond = 50;

    explicit ViTicker(ViTickEnvironment& env) : env_(env) {}
    void tick();

    uint64_t tick_counter() const { return ticks_; }
    uint32_t retrace_countdown() const { return countdown_; }
    const ViRegisters& snapshot() const { return snapshot_; }

private:
    ViTickEnvironment& env_;
    uint64_t ticks_ = 0;
    uint32_t countdown_ = 1;
    ViRegisters snapshot_{};
    unsigned placeholder_index_ = 0;
};

// Tells the VI Thread whether a game has started (the runtime start's answer). Without
// a registered query a game counts as started once a game thread exists.
void set_game_started_query(bool (*query)());
// The same answer the VI Thread uses.
bool is_game_started();

// The VI Thread: started by the event threads once the renderer is up, runs until the
// exit flag is set. Joining a thread that was never started does nothing.
void start_vi_thread(uint8_t* rdram);
void join_vi_thread();

} // namespace Halvane

// Replacement entries of the game's VI functions.
extern "C" {
void vi_set_mode_vantor(uint8_t* rdram, MipsContext* ctx);
void vi_set_event_vantor(uint8_t* rdram, MipsContext* ctx);
void vi_swap_buffer_vantor(uint8_t* rdram, MipsContext* ctx);
void vi_set_black_vantor(uint8_t* rdram, MipsContext* ctx);
void vi_set_special_features_vantor(uint8_t* rdram, MipsContext* ctx);
void vi_get_current_framebuffer_vantor(uint8_t* rdram, MipsContext* ctx);
void vi_get_next_framebuffer_vantor(uint8_t* rdram, MipsContext* ctx);
void virtual_to_physical_vantor(uint8_t* rdram, MipsContext* ctx);
}
