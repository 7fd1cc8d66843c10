#pragma once
// What the pak screen machines share: lines from the text table, the message list, the
// mailbox, answers and sounds, and the guard against a machine entered while it runs.
#include "access.h"

#include <game/pak/flows.h>

namespace game::pak::detail {

struct Machine {
    uint8_t* rdram;
    MipsContext* ctx;

    uint32_t text(uint32_t entry) const { return MEM_WU(MEM_WU(kTextTableWord) + entry); }
    void lines(std::initializer_list<uint32_t> entries) const {
        for (uint32_t entry : entries) invoke(rdram, ctx, func_8005AF8C, {text(entry)});
    }
    void list(uint32_t style) const { invoke(rdram, ctx, func_8005AE44, {style}); }
    void sound(uint32_t id) const { invoke(rdram, ctx, get_function(kPlaySound), {id}); }
    bool pending() const { return MEM_BU(kPending) != 0; }
    int32_t result() const { return static_cast<int32_t>(MEM_WU(kResult)); }
    void set_result(int32_t value) const { MEM_WU(kResult) = static_cast<uint32_t>(value); }
    uint32_t port() const { return static_cast<uint32_t>(static_cast<int8_t>(MEM_BU(kProbePort))); }
    uint32_t handle() const { return kPortRecords + kPortRecordSize * port(); }
    void post(uint32_t code, std::initializer_list<uint32_t> params) const {
        uint32_t p[7] = {};
        uint32_t i = 0;
        for (uint32_t value : params) p[i++] = value;
        invoke(rdram, ctx, func_8002D644, {code, p[0], p[1], p[2], p[3], p[4], p[5], p[6]});
    }
    // Runs a step machine once; true on the call that finishes it.
    bool run(MipsFunction* machine) const { return invoke(rdram, ctx, machine, {}) == 1; }
    bool run_at(uint32_t addr) const { return invoke(rdram, ctx, get_function(addr), {}) == 1; }
    int32_t answer2() const { return static_cast<int32_t>(invoke(rdram, ctx, func_8002ADA4, {})); }
    int32_t answer3() const { return static_cast<int32_t>(invoke(rdram, ctx, func_8002ADE0, {})); }
    bool start_pressed() const { return invoke(rdram, ctx, func_8002AC64, {}) == 1; }
    bool rumble_found() const { return MEM_BU(kLastHadRumble) != 0; }
    void choice(uint32_t line, uint32_t fade) const { invoke(rdram, ctx, func_8002B004, {line, fade}); }
    void format(uint32_t buffer, uint32_t fmt, std::initializer_list<uint32_t> args) const;
    // Rewinds the machine; its call then reports finished.
    void finish(uint32_t state_byte) const {
        MEM_BU(state_byte) = 0;
        finished = true;
    }
    // Set by finish: the machine's entry leaves v0 = 1 instead of 0 (sub-machines run in
    // the same call leave their own v0 behind).
    mutable bool finished = false;
};

// Marks a machine as running for the length of one call. A machine entered again while
// it runs (a dialog whose room question runs a manager whose dialog is the first one)
// would step its own state from inside itself: that inner call finishes at once with
// result -1 and is logged.
class RunningGuard {
public:
    RunningGuard(uint8_t* rdram, MipsContext* ctx, bool& running, const char* name);
    ~RunningGuard();
    bool reentered() const { return reentered_; }

private:
    bool& running_;
    bool reentered_;
};

} // namespace game::pak::detail
