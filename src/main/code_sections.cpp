/*
 * Sorts the game's registered functions into the entry and main sections by their offset from each
 * section's RAM start, adds library replacements to the main section, and sizes each entry up to
 * the next. The section records point into both vectors, which must not change afterwards; table()
 * hands those records out.
 */
#include "code_sections.h"

#include <algorithm>
#include <map>

namespace shell {

namespace {

// Entries in offset order, each with the distance to the next as its ROM size; entries
// already marked as replacements (ROM size 0) keep 0.
std::vector<CodeFunction> section_entries(const std::map<uint32_t, CodeFunction>& by_offset, uint32_t size) {
    std::vector<CodeFunction> entries;
    entries.reserve(by_offset.size());
    for (auto it = by_offset.begin(); it != by_offset.end(); ++it) {
        CodeFunction entry = it->second;
        if (entry.rom_size != 0) {
            const auto next = std::next(it);
            entry.rom_size = (next == by_offset.end() ? size : next->first) - it->first;
        }
        entries.push_back(entry);
    }
    return entries;
}

} // namespace

GameCodeSections::GameCodeSections(std::span<const GameFunction> functions,
                                   std::span<const CodeFunction> replacements) {
    std::map<uint32_t, CodeFunction> entry;
    std::map<uint32_t, CodeFunction> main;
    for (const GameFunction& f : functions) {
        // Unsigned subtraction wraps for addresses below the section start, so one comparison
        // checks both bounds.
        if (f.addr - kEntrySectionRam < kEntrySectionSize) {
            entry[f.addr - kEntrySectionRam] = {f.func, f.addr - kEntrySectionRam, 1};
        } else if (f.addr - kMainSectionRam < kMainSectionSize) {
            main[f.addr - kMainSectionRam] = {f.func, f.addr - kMainSectionRam, 1};
        }
    }
    for (const CodeFunction& r : replacements) {
        // Written after the translated functions, so a replacement overwrites one at the same
        // offset.
        main[r.offset] = {r.func, r.offset, 0};
    }
    entry_ = section_entries(entry, kEntrySectionSize);
    // A lone entry at offset 0 would span all 0x50 bytes; it gets 0x3C instead, leaving out the
    // padding.
    if (!entry_.empty() && entry_.back().offset == 0 && entry_.back().rom_size == kEntrySectionSize) {
        entry_.back().rom_size = kEntryCodeSize;
    }
    main_ = section_entries(main, kMainSectionSize);
    sections_[0] = {kEntrySectionRom,  kEntrySectionRam, kEntrySectionSize, entry_.data(), entry_.size(), nullptr, 0,
                    kEntrySectionIndex};
    sections_[1] = {kMainSectionRom,  kMainSectionRam, kMainSectionSize, main_.data(), main_.size(), nullptr, 0,
                    kMainSectionIndex};
}

CodeSectionTable GameCodeSections::table() {
    return {sections_, 2, kBuildSectionCount};
}

} // namespace shell
