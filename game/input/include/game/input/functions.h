#pragma once
// Controller service (reads, rumble patterns, queued save and pak requests, port scan) and
// the per-step input mapping with demo playback and recording.
#include <span>

#include <game/kit.h>

extern "C" {
void func_8002E02C(uint8_t* rdram, MipsContext* ctx); // service start
void func_8002DA00(uint8_t* rdram, MipsContext* ctx); // service step
void func_8002D348(uint8_t* rdram, MipsContext* ctx); // port scan step
void func_80003EC0(uint8_t* rdram, MipsContext* ctx); // rumble request of play code
void func_8002D7A4(uint8_t* rdram, MipsContext* ctx); // start a rumble pattern
void func_8002D87C(uint8_t* rdram, MipsContext* ctx); // end a port's rumble pattern
void func_8002D930(uint8_t* rdram, MipsContext* ctx); // end every rumble pattern
void func_80003FB0(uint8_t* rdram, MipsContext* ctx); // input of all ports
void func_80024AA4(uint8_t* rdram, MipsContext* ctx); // input of one port
void func_80024940(uint8_t* rdram, MipsContext* ctx); // buttons and dead-zoned stick
void func_80062B18(uint8_t* rdram, MipsContext* ctx); // player input record
void func_800629FC(uint8_t* rdram, MipsContext* ctx); // demo playback step
void func_80062870(uint8_t* rdram, MipsContext* ctx); // demo recording step
void func_8002D6C0(uint8_t* rdram, MipsContext* ctx); // controller-pak note of the game
}

namespace game::input {

// Called where the game parks its thread for good, before it does; a test's stop throws.
using IdleStopFn = void (*)(uint8_t* rdram);
void set_idle_stop_for_tests(IdleStopFn stop);

std::span<const FunctionEntry> functions();
void register_functions();

} // namespace game::input
