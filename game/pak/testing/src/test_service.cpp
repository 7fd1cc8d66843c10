/*
 * Sets the input enable byte and runs the game's service step, which carries out the pending
 * mailbox request.
 */
#include <game/pak/test_service.h>

#include <game/input/functions.h>
#include <game/input/service.h>

namespace game::pak::testing {

void service_step(uint8_t* rdram, MipsContext* ctx) {
    MEM_BU(game::input::kEnabled) = 1;
    func_8002DA00(rdram, ctx);
}

} // namespace game::pak::testing
