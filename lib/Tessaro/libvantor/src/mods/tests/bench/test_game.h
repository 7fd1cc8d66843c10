#pragma once
// The test game of the replacement and hook tests: one code section (ROM 0x1050, at
// 0x80000450, section number 3 of 5) whose functions are host functions (test_game.cpp), F
// at offset 0 and G at 0x40, plus a runtime replacement at 0x800 (ROM size 0). Their MIPS
// originals (tests/bench/game.c, built by the bench) lie in a synthetic cartridge at the
// section's ROM address, where hooks make the mod system translate G again. The mods
// play.c and listen.c write into a log in game memory at 0x80000700: a count, then words.
#include "test_game_code.h"

#include <mips_bench/mips_bench.h>
#include <n64vantor/code_context.h>
#include <test_support/synthetic_rom.h>
#include <vantor/memory.h>
#include <vantor/sections.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace test_game {

inline constexpr uint32_t kSectionRom = 0x1050;
inline constexpr uint32_t kSectionRam = 0x80000450;
inline constexpr uint32_t kSectionSize = 0x1000;
inline constexpr uint64_t kSectionNumber = 3;
inline constexpr uint64_t kSectionCount = 5;
inline constexpr uint32_t kOffsetF = 0;
inline constexpr uint32_t kOffsetG = 0x40;
inline constexpr uint32_t kOffsetReplacement = 0x800;
inline constexpr uint32_t kLogAddress = 0x80000700;

// The runtime replacement at 0x800.
__attribute__((noinline, aligned(64))) inline void host_replacement(uint8_t*, MipsContext* ctx) {
    ctx->r[2] = 0;
}

inline MipsFunction* host_f_function() {
    return &host_f;
}
inline MipsFunction* host_g_function() {
    return &host_g;
}

// The log the test mods write: the words after the count.
inline std::vector<uint32_t> read_log(uint8_t* rdram) {
    std::vector<uint32_t> words(vantor::mem_wu(rdram, kLogAddress));
    for (size_t i = 0; i < words.size(); i++) {
        words[i] = vantor::mem_wu(rdram, kLogAddress + 4 + 4 * static_cast<uint32_t>(i));
    }
    return words;
}

inline void clear_log(uint8_t* rdram) {
    vantor::mem_wu(rdram, kLogAddress) = 0;
}

// The section table and the cartridge. The ROM sizes of F and G are those of their MIPS
// originals.
class TestGame {
public:
    TestGame() {
        const mips_bench::BenchMod bench = mips_bench::read_mod("test_game");
        binary = bench.binary;
        N64Vantor::CodeContext context;
        const vantor::SectionRomMap no_sections;
        if (N64Vantor::parse_mod_symbols(bench.symbols, binary, no_sections, context) !=
            N64Vantor::ModSymbolsError::Good) {
            throw std::runtime_error("test_game: unreadable symbols");
        }
        for (const N64Vantor::Function& f : context.functions) {
            const uint32_t offset = f.vram - context.sections.at(f.section_index).ram_addr;
            if (f.name == "game_f") {
                size_f = static_cast<uint32_t>(4 * f.words.size());
                if (offset != kOffsetF) {
                    throw std::runtime_error("test_game: game_f is not at the section's start");
                }
            } else if (f.name == "game_g") {
                size_g = static_cast<uint32_t>(4 * f.words.size());
                if (offset != kOffsetG) {
                    throw std::runtime_error("test_game: game_g is not 0x40 bytes in");
                }
            }
        }
        functions[0] = {&host_f, kOffsetF, size_f};
        functions[1] = {&host_g, kOffsetG, size_g};
        functions[2] = {&host_replacement, kOffsetReplacement, 0};
        section = {kSectionRom, kSectionRam, kSectionSize, functions, 3, nullptr, 0, kSectionNumber};
        rom.set_internal_name("TAMSEL");
        rom.put_bytes(kSectionRom, binary);
    }

    // Makes this the game's code-section table (the address lookup is built afresh).
    void register_sections() {
        vantor::register_code_sections({&section, 1, kSectionCount});
        vantor::init_function_map();
    }
    static void unregister_sections() {
        vantor::register_code_sections({nullptr, 0, 0});
        vantor::init_function_map();
    }

    std::vector<uint8_t> binary;
    uint32_t size_f = 0;
    uint32_t size_g = 0;
    CodeFunction functions[3]{};
    CodeSection section{};
    test_support::SyntheticRom rom{0x4000};
};

} // namespace test_game
