#pragma once
// The controller and save service step (0x8002DA00) for the pak tests: the game's own step,
// switched on, so that it carries out the pending mailbox request. The tests fake the
// controller reads it makes first.
#include <cstdint>

#include <vantor/mips_context.h>

namespace game::pak::testing {

void service_step(uint8_t* rdram, MipsContext* ctx);

} // namespace game::pak::testing
