#pragma once
// The MIPS test bench: mods built from small C files by the MIPS cross compiler
// (tamsel_mips_mod() in CMake), and the results of their functions as qemu-mips ran
// them. Tests read a bench mod's archive and its expectation file from here.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mips_bench {

// The folder that holds the built bench mods (<name>.nvm, <name>.expected, <name>.elf).
std::filesystem::path folder();

struct BenchMod {
    std::vector<char> manifest;
    std::vector<char> symbols;   // mod_syms.bin
    std::vector<uint8_t> binary; // mod_binary.bin
};

// Reads the mod archive <name>.nvm of the bench folder; throws when an entry is missing.
BenchMod read_mod(const std::string& name);

// One call run under qemu-mips.
struct Expectation {
    std::string function;
    std::array<uint32_t, 4> args;  // argument words: an integer or float's bits, a double's high then low word
    std::vector<uint32_t> results; // v0, or for 64-bit results v0 (high word) and v1; f0's bits for floats
                                   // (doubles: high word, then low word)
    // Typed rows: one letter per argument (i integer, f float, d double), ':', and the
    // result's (i 32-bit, l 64-bit, f float, d double); empty for rows of four integers.
    std::string signature;
    uint32_t rounding_mode = 0; // set before the call
};

// The expectation file <name>.expected of the bench folder.
std::vector<Expectation> read_expectations(const std::string& name);

// The bytes of an ELF section dumped by objdump into <name>.<section>.txt (for
// example "sw.rodata.txt"), as big-endian words.
std::vector<uint32_t> read_objdump_words(const std::string& file_name);

} // namespace mips_bench
