#pragma once
// Game functions of the level's placements: records, set-up, the table walk and spawning,
// the life of placed objects, trigger zones with their level events, exits and restarts.
#include <cstdint>
#include <span>

#include <game/kit.h>

extern "C" {
// Placement records.
void func_8007C300(uint8_t* rdram, MipsContext* ctx); // record size
void func_8007C3D0(uint8_t* rdram, MipsContext* ctx); // decode a record
void func_8007C5E4(uint8_t* rdram, MipsContext* ctx); // encode params back into a record
void func_8007CD74(uint8_t* rdram, MipsContext* ctx); // copy params
// Level set-up.
void func_8007BE70(uint8_t* rdram, MipsContext* ctx); // level set-up
void func_8007BC1C(uint8_t* rdram, MipsContext* ctx); // clear the tens marks
void func_8007BC94(uint8_t* rdram, MipsContext* ctx); // entry defaults by kind
void func_8007C178(uint8_t* rdram, MipsContext* ctx); // make a group relative
void func_8007B8F8(uint8_t* rdram, MipsContext* ctx); // tens mark of the collected count
// Table walk and spawning.
void func_8007C944(uint8_t* rdram, MipsContext* ctx); // table walker
void func_8007CD9C(uint8_t* rdram, MipsContext* ctx); // create a placed object
void func_8007D768(uint8_t* rdram, MipsContext* ctx); // spawn or find an entry's object
void func_8007D6A0(uint8_t* rdram, MipsContext* ctx); // forced spawn
void func_8007D654(uint8_t* rdram, MipsContext* ctx); // on demand and absent?
void func_8007C838(uint8_t* rdram, MipsContext* ctx); // the walker's distance test
void func_8007B8C8(uint8_t* rdram, MipsContext* ctx); // dormant kind-6 object?
void func_8007BC44(uint8_t* rdram, MipsContext* ctx); // nearest four-point entries
void func_8007DA18(uint8_t* rdram, MipsContext* ctx); // note a kind-6 lure
// Placed-object lifecycle.
void func_8007D914(uint8_t* rdram, MipsContext* ctx); // activate an entry
void func_8007D810(uint8_t* rdram, MipsContext* ctx); // apply an activation
void func_8007D8D4(uint8_t* rdram, MipsContext* ctx); // delayed activation
void func_8007FA84(uint8_t* rdram, MipsContext* ctx); // toggle value
void func_8007FC04(uint8_t* rdram, MipsContext* ctx); // step after each update
void func_8007FC8C(uint8_t* rdram, MipsContext* ctx); // far check and despawn
void func_8007FB18(uint8_t* rdram, MipsContext* ctx); // parked objects
void func_8007FADC(uint8_t* rdram, MipsContext* ctx); // wake test
void func_8007FBF0(uint8_t* rdram, MipsContext* ctx); // region active?
void func_8007DCB0(uint8_t* rdram, MipsContext* ctx); // deletion bookkeeping
void func_8007DFCC(uint8_t* rdram, MipsContext* ctx); // children of a dying object
void func_8007DF50(uint8_t* rdram, MipsContext* ctx); // child and target clean-up
// Triggers and level events.
void func_8007E080(uint8_t* rdram, MipsContext* ctx); // trigger update
void func_8007F2E8(uint8_t* rdram, MipsContext* ctx); // finder: list 6
void func_8007F1D0(uint8_t* rdram, MipsContext* ctx); // finder: marked list-11 pieces
void func_8007F3DC(uint8_t* rdram, MipsContext* ctx); // finder: companions
void func_8007F568(uint8_t* rdram, MipsContext* ctx); // finder: players
void func_8007F78C(uint8_t* rdram, MipsContext* ctx); // finder: first player
void func_8007F894(uint8_t* rdram, MipsContext* ctx); // finder: second player
void func_8007F9A8(uint8_t* rdram, MipsContext* ctx); // player condition
void func_8007B760(uint8_t* rdram, MipsContext* ctx); // box test
void func_8007B93C(uint8_t* rdram, MipsContext* ctx); // collected-count gate
void func_8007BA18(uint8_t* rdram, MipsContext* ctx); // collected-count gate, second sounds
void func_8007BB28(uint8_t* rdram, MipsContext* ctx); // collected-count gate at the shape
// Exits and restarts.
void func_8007B7F4(uint8_t* rdram, MipsContext* ctx); // request the return
void func_8007B814(uint8_t* rdram, MipsContext* ctx); // mode handler: return
void func_8007E04C(uint8_t* rdram, MipsContext* ctx); // mode handler: leave by an exit
void func_8007FE80(uint8_t* rdram, MipsContext* ctx); // after a defeat
void func_8007FEC0(uint8_t* rdram, MipsContext* ctx); // mode handler: restart
void func_8007B7D8(uint8_t* rdram, MipsContext* ctx); // pause dialog toggle
void func_8007B74C(uint8_t* rdram, MipsContext* ctx); // empty
void func_8007B85C(uint8_t* rdram, MipsContext* ctx); // empty (effect 8)
void func_8007B864(uint8_t* rdram, MipsContext* ctx); // empty (effect 7)
}

namespace game::level {
std::span<const FunctionEntry> functions();
void register_functions();
} // namespace game::level
