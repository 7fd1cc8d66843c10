/*
 * Encoders pack MIPS fields into 32-bit words with shifts and masks, and Code turns those words
 * into a CodeContext that a translator test can read. Code's constructor creates section 0 and a
 * zeroed ROM image of 0x1000 bytes. add() then records a Function whose words go both into the
 * function and into that image, and reloc() attaches relocations to a section. Any section that
 * add() or reloc() names must already exist, since both index context.sections without a check.
 */
#pragma once
// Hand-encoded MIPS functions for the translator's tests: instruction encoders, and a
// code context of one relocatable section whose functions and code image the test adds.
#include <n64vantor/code_context.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace n64vantor_test {

using N64Vantor::CodeContext;
using N64Vantor::Function;
using N64Vantor::kSectionEvent;
using N64Vantor::kSectionImport;
using N64Vantor::Reloc;
using N64Vantor::Section;

constexpr uint32_t kModBase = 0x80800000; // section 0 of every test context

// No field is masked, so each argument must already fit its field. The opcode bits stay zero,
// which selects the SPECIAL group: kJrRa is 31 << 21 | 8 = 0x03E00008.
constexpr uint32_t special(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0) {
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | funct;
}
// Only the immediate is masked to 16 bits, so a negative value passed as uint32_t encodes
// correctly: addiu(29, 29, -0x18) gives 0x27BDFFE8.
constexpr uint32_t imm(uint32_t op, uint32_t rs, uint32_t rt, uint32_t value) {
    return op << 26 | rs << 21 | rt << 16 | (value & 0xFFFF);
}
// Keeps bits 2..27 of the target and drops its top four bits: jal(0x80010000) gives 0x0C004000.
constexpr uint32_t jump(uint32_t op, uint32_t target) {
    return op << 26 | ((target >> 2) & 0x03FFFFFF);
}
// A branch at `from` to `to`.
constexpr uint32_t branch(uint32_t op, uint32_t rs, uint32_t rt, uint32_t from, uint32_t to) {
    // The offset counts words from the delay slot. Unsigned wraparound keeps backward branches
    // right: from 0x80800010 to 0x80800000 gives 0xFFFFFFEC >> 2, masked to 0xFFFB, which is -5.
    return imm(op, rs, rt, (to - from - 4) >> 2);
}
constexpr uint32_t kNop = 0;
constexpr uint32_t kJrRa = special(8, 31, 0, 0);
constexpr uint32_t addiu(uint32_t rt, uint32_t rs, uint32_t value) {
    return imm(9, rs, rt, value);
}
constexpr uint32_t jal(uint32_t target) {
    return jump(3, target);
}
constexpr uint32_t j(uint32_t target) {
    return jump(2, target);
}
constexpr uint32_t cop(uint32_t unit, uint32_t fmt, uint32_t rt, uint32_t rd) {
    // Opcode 0x10 plus the unit selects COP0..COP3, and fmt fills the rs field: cop(1, 4, 1, 12)
    // is 0x44816000, mtc1 $at, $f12.
    return (0x10 + unit) << 26 | fmt << 21 | rt << 16 | rd << 11;
}

// A context with one relocatable section of 0x1000 bytes at kModBase; functions are
// added with their words, which also go into the code image.
struct Code {
    Code() {
        Section section;
        section.ram_addr = kModBase;
        section.size = 0x1000;
        section.relocatable = true;
        section.name = "mod_section_0";
        context.sections.push_back(section);
        context.rom.resize(0x1000);
    }
    size_t add(uint32_t vram, const std::vector<uint32_t>& words, uint16_t section = 0) {
        Function f;
        f.vram = vram;
        // The ROM offset is the vram's distance into the section, added to that section's
        // rom_addr.
        f.rom = vram - context.sections[section].ram_addr + context.sections[section].rom_addr;
        f.section_index = section;
        for (size_t i = 0; i < words.size(); i++) {
            // The function keeps each word byte-swapped, so on a little-endian host its bytes in
            // memory follow the same big-endian order that put_word writes into the image.
            f.words.push_back(__builtin_bswap32(words[i]));
            put_word(f.rom + 4 * static_cast<uint32_t>(i), words[i]);
        }
        const size_t index = context.functions.size();
        // Several functions may share one vram; each add appends its own index under that vram and
        // returns it.
        context.functions_by_vram[vram].push_back(index);
        context.functions.push_back(std::move(f));
        return index;
    }
    void put_word(uint32_t rom, uint32_t word) {
        // Grows the image when a word lands past its end, so code placed beyond the first 0x1000
        // bytes still has room.
        if (context.rom.size() < rom + 4) {
            context.rom.resize(rom + 4);
        }
        for (int b = 0; b < 4; b++) {
            // Writes the most significant byte first: 0x03E00008 becomes 03 E0 00 08.
            context.rom[rom + b] = static_cast<uint8_t>(word >> (24 - 8 * b));
        }
    }
    void reloc(uint32_t address, uint8_t type, uint16_t target_section, uint32_t symbol_or_offset, bool reference,
               uint16_t section = 0) {
        Reloc r;
        r.address = address;
        r.type = type;
        r.target_section = target_section;
        r.reference_symbol = reference;
        // Import and event targets name a symbol, while any other target names an offset into that
        // section; the unused field keeps whatever Reloc defaults it to.
        if (target_section == kSectionImport || target_section == kSectionEvent) {
            r.symbol_index = symbol_or_offset;
        } else {
            r.target_section_offset = symbol_or_offset;
        }
        context.sections[section].relocs.push_back(r);
    }
    CodeContext context;
};

} // namespace n64vantor_test
