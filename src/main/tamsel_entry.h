#pragma once
#include <vantor/runtime/game_entry.h>

namespace shell {

// XXH3-64 of the supported NTSC-U cartridge image in big-endian order. The digest of
// that release is not known here yet; until it is filled in no chosen file passes the
// check.
inline constexpr uint64_t kExpectedRomHash = 0;

// The one game this program runs.
vantor::GameEntry tamsel_game_entry();

} // namespace shell
