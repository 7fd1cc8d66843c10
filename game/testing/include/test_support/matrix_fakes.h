#pragma once
// Stand-ins for the neighbours of the matrix builders: float matrix identity, the
// float-to-fixed matrix conversion, and the single-precision square root.
#include <array>
#include <cstdint>

#include <test_support/fake_function.h>

namespace test_support {

inline constexpr uint32_t kIdentityMatrixAddr = 0x80034E30;
inline constexpr uint32_t kFloatToFixedAddr = 0x80034CF0;
inline constexpr uint32_t kSquareRootAddr = 0x80033D00;

class MatrixNeighbourFakes {
public:
    MatrixNeighbourFakes();
    FakeFunction identity;
    FakeFunction to_fixed; // element x 65536 truncated; integer halves first, fractions after
    FakeFunction square_root;
};

// The 16 elements of a fixed-point matrix in game memory, as floats.
std::array<float, 16> read_fixed_matrix(uint8_t* rdram, uint32_t addr);
std::array<float, 16> read_float_matrix(uint8_t* rdram, uint32_t addr);
void write_float_matrix(uint8_t* rdram, uint32_t addr, const std::array<float, 16>& m);

} // namespace test_support
