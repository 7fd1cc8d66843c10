#pragma once
// The game's code-section table, built from the game's function registrations: the entry
// section (the entry point alone) and the main code section (every other translated
// function and the runtime's library replacements). The runtime enters the sections'
// functions into its function table at game start and answers section queries from it.
#include <cstdint>
#include <span>
#include <vector>

#include <vantor/mips_context.h>
#include <vantor/sections.h>

namespace shell {

inline constexpr uint32_t kEntrySectionRom = 0x00001000;
inline constexpr uint32_t kEntrySectionRam = 0x80000400;
inline constexpr uint32_t kEntrySectionSize = 0x50;
inline constexpr uint32_t kEntryCodeSize = 0x3C; // the entry point's code; the rest is padding
inline constexpr uint64_t kEntrySectionIndex = 4;
inline constexpr uint32_t kMainSectionRom = 0x00001050;
inline constexpr uint32_t kMainSectionRam = 0x80000450;
inline constexpr uint32_t kMainSectionSize = 0xB81D0;
inline constexpr uint64_t kMainSectionIndex = 6;
inline constexpr uint64_t kBuildSectionCount = 14;

struct GameFunction {
    uint32_t addr;
    MipsFunction* func;
};

class GameCodeSections {
public:
    // `functions` are the game's registrations (an address listed twice keeps its last
    // function; addresses outside both sections are left to the function table).
    // `replacements` are main-section entries of ROM size 0, which win over a translated
    // function at the same address. A function's ROM size is the distance to the next
    // function of its section (or the section's end).
    GameCodeSections(std::span<const GameFunction> functions, std::span<const CodeFunction> replacements);
    GameCodeSections(const GameCodeSections&) = delete;
    GameCodeSections& operator=(const GameCodeSections&) = delete;

    // Points into this object, which must outlive its use by the runtime.
    CodeSectionTable table();
    std::span<const CodeFunction> entry_functions() const { return entry_; }
    std::span<const CodeFunction> main_functions() const { return main_; }

private:
    std::vector<CodeFunction> entry_;
    std::vector<CodeFunction> main_;
    CodeSection sections_[2]{};
};

} // namespace shell
