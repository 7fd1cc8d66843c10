#pragma once
// Game functions of the object logic: the task scheduler, the shared utility routines
// (random numbers, sound slots, messages, progress, distances), the object spawn helpers,
// and the object framework (heap, pools, creation, deletion, lists and per-frame passes).
#include <cstdint>
#include <span>

#include <game/kit.h>

extern "C" {
// Task scheduler.
void func_80036738(uint8_t* rdram, MipsContext* ctx); // scheduler thread (never returns)
void func_8003683C(uint8_t* rdram, MipsContext* ctx); // retrace event
void func_8003693C(uint8_t* rdram, MipsContext* ctx); // SP-done event
void func_80036A2C(uint8_t* rdram, MipsContext* ctx); // DP-done event
void func_80036B9C(uint8_t* rdram, MipsContext* ctx); // append a task
void func_80036CC4(uint8_t* rdram, MipsContext* ctx); // ask the RSP task to yield
void func_80036CFC(uint8_t* rdram, MipsContext* ctx); // choose tasks (recursive)
void func_80036BF4(uint8_t* rdram, MipsContext* ctx); // start the chosen tasks
void func_80036B10(uint8_t* rdram, MipsContext* ctx); // reply and frame display
void func_800366A0(uint8_t* rdram, MipsContext* ctx); // remove a client
void func_80036ABC(uint8_t* rdram, MipsContext* ctx); // frame-ready test
void func_80037550(uint8_t* rdram, MipsContext* ctx); // timer-list reset

// Random numbers.
void func_8005D2C8(uint8_t* rdram, MipsContext* ctx); // v0 = 0..65535
void func_8005D320(uint8_t* rdram, MipsContext* ctx); // v0 = draw mod a0
// Sound slots.
void func_8005DC84(uint8_t* rdram, MipsContext* ctx); // sound for an emitter, volume 255
void func_8005DBB8(uint8_t* rdram, MipsContext* ctx); // random sound of a range
void func_8005DCBC(uint8_t* rdram, MipsContext* ctx); // may the object sound?
void func_8005DDC4(uint8_t* rdram, MipsContext* ctx); // stop an emitter's sounds
void func_8005DEBC(uint8_t* rdram, MipsContext* ctx); // set an emitter's volume
// Messages and progress.
void func_8005FAD8(uint8_t* rdram, MipsContext* ctx); // open a message
void func_8005F088(uint8_t* rdram, MipsContext* ctx); // collected?
void func_8005F01C(uint8_t* rdram, MipsContext* ctx); // flag set?
void func_8005EFF8(uint8_t* rdram, MipsContext* ctx); // set a flag
void func_8005F2A4(uint8_t* rdram, MipsContext* ctx); // record a pickup
// Distances, searches and rotation.
void func_800605D0(uint8_t* rdram, MipsContext* ctx); // horizontal distance
void func_800606F8(uint8_t* rdram, MipsContext* ctx); // nearest object of a kind and type
void func_80060828(uint8_t* rdram, MipsContext* ctx); // nearest list-6 object
void func_800608E0(uint8_t* rdram, MipsContext* ctx); // distance to the nearest other list-6 object
void func_800609A8(uint8_t* rdram, MipsContext* ctx); // nearer player
void func_80060C6C(uint8_t* rdram, MipsContext* ctx); // release keyed chains
void func_800603A4(uint8_t* rdram, MipsContext* ctx); // rotate a pair

// Object spawn helpers.
void func_8006C348(uint8_t* rdram, MipsContext* ctx); // child at x, y, z (1/1024)
void func_8006C4CC(uint8_t* rdram, MipsContext* ctx); // at x, y, z (1/1024) in a region
void func_8006C508(uint8_t* rdram, MipsContext* ctx); // at a shape
void func_8006C550(uint8_t* rdram, MipsContext* ctx); // at a shape, raised (whole units)
void func_8006C5A0(uint8_t* rdram, MipsContext* ctx); // at a shape's x, y and a height
void func_8006C5E8(uint8_t* rdram, MipsContext* ctx); // child at a point
void func_8006C620(uint8_t* rdram, MipsContext* ctx); // child at a point, raised
void func_8006C664(uint8_t* rdram, MipsContext* ctx); // child at a point's x, y and a height
void func_8006C6A4(uint8_t* rdram, MipsContext* ctx); // at a whole-unit point in a region
void func_8006C6E0(uint8_t* rdram, MipsContext* ctx); // child at a whole-unit point
void func_8006C720(uint8_t* rdram, MipsContext* ctx); // at a point, region looked up
void func_8006C3C4(uint8_t* rdram, MipsContext* ctx); // free an object
void func_80046B40(uint8_t* rdram, MipsContext* ctx); // note a new kind-5 object

// Object heap and records.
void func_8006BE00(uint8_t* rdram, MipsContext* ctx); // reset the heap
void func_8006BE2C(uint8_t* rdram, MipsContext* ctx); // first-fit allocation from the rover
void func_8006BFD8(uint8_t* rdram, MipsContext* ctx); // merge free blocks
void func_8006BFCC(uint8_t* rdram, MipsContext* ctx); // free a block
void func_8006BF64(uint8_t* rdram, MipsContext* ctx); // allocate, merging and retrying once
void func_8006E4E8(uint8_t* rdram, MipsContext* ctx); // new object record
void func_8006E6E0(uint8_t* rdram, MipsContext* ctx); // sub-record of a slot
void func_8006E5E8(uint8_t* rdram, MipsContext* ctx); // free the sub-records
// Pools and item drops.
void func_800632A8(uint8_t* rdram, MipsContext* ctx); // record from the kind's pool
void func_800633C8(uint8_t* rdram, MipsContext* ctx); // return a pool slot
void func_80063230(uint8_t* rdram, MipsContext* ctx); // reset the pools
void func_80062E6C(uint8_t* rdram, MipsContext* ctx); // drop items
void func_80062E20(uint8_t* rdram, MipsContext* ctx); // raise a dropped item
void func_80062FF4(uint8_t* rdram, MipsContext* ctx); // clear the item counters
void func_80063010(uint8_t* rdram, MipsContext* ctx); // count a placement's items
void func_80063490(uint8_t* rdram, MipsContext* ctx); // copy two held-button bits
// Creation and deletion.
void func_8006C768(uint8_t* rdram, MipsContext* ctx); // create an object
void func_8006E584(uint8_t* rdram, MipsContext* ctx); // delete an object
void func_8006C460(uint8_t* rdram, MipsContext* ctx); // create at a 1/1024 position
void func_8006C430(uint8_t* rdram, MipsContext* ctx); // create at a whole-unit position
void func_8006C49C(uint8_t* rdram, MipsContext* ctx); // create in a region
void func_8006D428(uint8_t* rdram, MipsContext* ctx); // effect 21
void func_8006D250(uint8_t* rdram, MipsContext* ctx); // effect set-up
void func_8006CBA4(uint8_t* rdram, MipsContext* ctx); // creature record set-up
void func_8006BC34(uint8_t* rdram, MipsContext* ctx); // colour keyframe step
void func_8006E4E0(uint8_t* rdram, MipsContext* ctx); // empty
// Object reset and player initialisation.
void func_8005CEEC(uint8_t* rdram, MipsContext* ctx); // set-up from the type description
void func_8005D10C(uint8_t* rdram, MipsContext* ctx); // model scale and default animation
void func_8006CAE0(uint8_t* rdram, MipsContext* ctx); // choose the update list
void func_8006D474(uint8_t* rdram, MipsContext* ctx); // list membership sync
void func_8006E2E4(uint8_t* rdram, MipsContext* ctx); // delete dead objects
void func_80046780(uint8_t* rdram, MipsContext* ctx); // remove children
void func_800467CC(uint8_t* rdram, MipsContext* ctx); // spawn fixed children
void func_80046858(uint8_t* rdram, MipsContext* ctx); // object reset
void func_80046954(uint8_t* rdram, MipsContext* ctx); // player initialisation
// Lists, passes and kind dispatch.
void func_8006D928(uint8_t* rdram, MipsContext* ctx); // kind dispatch
void func_8006DCD8(uint8_t* rdram, MipsContext* ctx); // update pass, list 7
void func_8006DA7C(uint8_t* rdram, MipsContext* ctx); // update pass, list 13
void func_8006DADC(uint8_t* rdram, MipsContext* ctx); // handler pass, list 12
void func_8006DA1C(uint8_t* rdram, MipsContext* ctx); // update pass, list 9
void func_8006DB90(uint8_t* rdram, MipsContext* ctx); // default update pass, list 14
void func_8006E34C(uint8_t* rdram, MipsContext* ctx); // level bounds check
void func_8006D528(uint8_t* rdram, MipsContext* ctx); // park
void func_8006D550(uint8_t* rdram, MipsContext* ctx); // unpark
// Motion step and per-frame services.
void func_8006DE84(uint8_t* rdram, MipsContext* ctx); // motion step
void func_8006DD38(uint8_t* rdram, MipsContext* ctx); // pose update
void func_8006DE38(uint8_t* rdram, MipsContext* ctx); // platform carry
void func_8006D380(uint8_t* rdram, MipsContext* ctx); // per-frame timers
void func_8006D570(uint8_t* rdram, MipsContext* ctx); // camera orbit step
void func_8006D7EC(uint8_t* rdram, MipsContext* ctx); // camera orbit words
}

namespace game::logic {
std::span<const FunctionEntry> functions();
void register_functions();

// Neighbours called through the function table.
inline constexpr uint32_t kCreateObject = 0x8006C768;
inline constexpr uint32_t kReturnToPool = 0x800633C8;
inline constexpr uint32_t kDeleteObject = 0x8006E584;
inline constexpr uint32_t kStartSound = 0x8005D7F0;      // id, emitter, volume
inline constexpr uint32_t kStartPlainSound = 0x8005DAA4; // id
inline constexpr uint32_t kLayOutMessage = 0x8005FA10;
inline constexpr uint32_t kSetBit = 0x8005F1E8;  // n, array
inline constexpr uint32_t kTestBit = 0x8005F21C; // n, array
inline constexpr uint32_t kLevelIndex = 0x8005F198;
inline constexpr uint32_t kDistance3D = 0x80060528;   // two points
inline constexpr uint32_t kReleaseChain = 0x80060C20; // chain head
} // namespace game::logic
