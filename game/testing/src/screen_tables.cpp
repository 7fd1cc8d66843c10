/*
 * Writes the boot code's per-state update and draw routine tables, one word per state, with fixed
 * routine addresses, clearing every other entry to zero first.
 */
#include <test_support/screen_tables.h>

#include <utility>

#include <game/boot/frame.h>
#include <vantor/memory.h>

namespace test_support::screens {

void put_screen_tables(uint8_t* rdram) {
    constexpr std::pair<uint32_t, uint32_t> kUpdates[] = {
        {1, 0x8006D12C},  {9, 0x8005B47C},  {10, 0x8005B624}, {11, 0x8001179C}, {14, 0x8001811C}, {16, 0x80013FB0},
        {17, 0x80013FC0}, {18, 0x80013FD8}, {19, 0x80013FE0}, {20, 0x800044E0}, {21, 0x80006BA4}, {22, 0x80002EA8},
        {23, 0x8006CF68}, {24, 0x8005857C}, {25, 0x8006D018}, {26, 0x80059A08}, {27, 0x80059FD4}, {28, 0x8005A528},
        {29, 0x8005AC58}, {30, 0x8005A86C}, {31, 0x8005AE3C}, {32, 0x80002EE4},
    };
    constexpr std::pair<uint32_t, uint32_t> kDraws[] = {
        {8, 0x80006CF0},  {9, 0x8005B438},  {10, 0x8005B608}, {11, 0x800114AC}, {17, 0x80013FD0},
        {19, 0x80013FE8}, {21, 0x800055B0}, {24, 0x800582E8}, {25, 0x8006CFBC}, {26, 0x80059400},
        {27, 0x80059CE4}, {28, 0x8005A3BC}, {29, 0x8005AA04}, {30, 0x8005A718}, {31, 0x8005AD3C},
    };
    // Update words cover states 1 to 32 at index state - 1, and draw words states 8 to 31 at index
    // state - 8. Clearing both ranges first leaves any state not listed at zero; state 12, for
    // one, gets neither routine.
    for (uint32_t state = 1; state <= 32; state++) vantor::mem_wu(rdram, game::boot::kUpdateTable + 4 * (state - 1)) = 0;
    for (uint32_t state = 8; state <= 31; state++) vantor::mem_wu(rdram, game::boot::kDrawTable + 4 * (state - 8)) = 0;
    // Each listed pair overwrites its zeroed word; all listed states fall inside their table's
    // range.
    for (const auto& [state, routine] : kUpdates) vantor::mem_wu(rdram, game::boot::kUpdateTable + 4 * (state - 1)) = routine;
    for (const auto& [state, routine] : kDraws) vantor::mem_wu(rdram, game::boot::kDrawTable + 4 * (state - 8)) = routine;
}

} // namespace test_support::screens
