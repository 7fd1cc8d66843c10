#pragma once
// ROM patches in the BPS format: a patch turns the cartridge image into the image a mod
// wants the game to read.
#include <cstdint>
#include <span>
#include <vector>

namespace vantor::mods {

enum class BpsPatchResult : uint32_t {
    Good = 0,
    InvalidPatch = 1, // malformed or out-of-range content
    WrongSource = 2,  // the patch was made for an image of another size
};

// The largest target image a patch may declare: far above any cartridge, and a bound on
// what a malformed patch can make the program allocate.
inline constexpr uint64_t kMaxBpsTargetSize = uint64_t{256} << 20;

// Applies `patch` to `source`; `target` receives the new image only when the result is Good.
// The footer's checksums are not verified, only its position.
BpsPatchResult apply_bps_patch(std::span<const uint8_t> source, std::span<const uint8_t> patch,
                               std::vector<uint8_t>& target);

} // namespace vantor::mods
