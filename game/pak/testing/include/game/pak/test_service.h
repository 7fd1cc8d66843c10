#pragma once
// A stand-in for the controller and save service step (0x8002DA00) until the game's own
// lands: it carries out the pending mailbox request as the service's request table says
// (the pak file-system requests and the rumble-pak set-up), then clears the pending byte.
#include <cstdint>

#include <vantor/mips_context.h>

namespace game::pak::testing {

void service_step(uint8_t* rdram, MipsContext* ctx);

} // namespace game::pak::testing
