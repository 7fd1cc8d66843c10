#pragma once
#include <vantor/runtime/game_entry.h>
#include <vantor/sections.h>

namespace shell {

// XXH3-64 of the supported NTSC-U cartridge image in big-endian order, set when the program
// is built (the CMake setting TAMSEL_ROM_HASH). Without it the hash is 0: the runtime then
// refuses every ROM with a message that this build does not know the release.
#ifdef TAMSEL_ROM_HASH
inline constexpr uint64_t kExpectedRomHash = TAMSEL_ROM_HASH;
#else
inline constexpr uint64_t kExpectedRomHash = 0;
#endif

// The mod discovery document's address, set when the program is built (the CMake setting
// TAMSEL_MOD_DISCOVERY_URL); empty by default, and then the "Find Mods" tab is left out.
#ifdef TAMSEL_MOD_DISCOVERY_URL
inline constexpr const char* kModDiscoveryUrl = TAMSEL_MOD_DISCOVERY_URL;
#else
inline constexpr const char* kModDiscoveryUrl = "";
#endif

// The one game this program runs.
vantor::GameEntry tamsel_game_entry();

// The game's code-section table: 2 code sections of the 14 sections of its build. The
// arrays live for the whole run.
CodeSectionTable tamsel_code_sections();

} // namespace shell
