/*
 * Finds jump tables in a MIPS function by following how registers are built into a table load and
 * then an indirect jr, and reads each table's entries from the ROM image. track_registers keeps a
 * TrackedRegister for each general register and for each word stack slot: a lui/addiu pair or a
 * gp-relative load marks a base, an addu attaches the index register, a lw through that base
 * records the table address, and a jr through the loaded value appends a JumpTableInfo to the
 * analysis. find_jump_tables feeds it the function's instructions, resolves gp-based tables
 * through the global offset table, sorts the tables by address and reads each one until the next
 * table, the end of the image or an entry outside the function. Any failure prints a message and
 * returns false, leaving the analysis partly filled.
 */
#include <n64vantor/jump_tables.h>

#include <algorithm>
#include <cstdio>

namespace N64Vantor {

namespace {

// General register numbers of gp, sp and ra.
constexpr uint32_t kGp = 28;
constexpr uint32_t kSp = 29;
constexpr uint32_t kRa = 31;

// The copy of `base` after an addu added the index register `other` to it.
TrackedRegister with_addend(const TrackedRegister& base, uint32_t addu_vram, uint32_t other) {
    // The lui and addiu state of base carries over, so a later lw can still form the table
    // address.
    TrackedRegister result = base;
    result.prev_addu_vram = addu_vram;
    result.prev_addend_reg = static_cast<uint8_t>(other);
    result.valid_addend = true;
    return result;
}

// The stack slot of a word load or store through sp, or null when its offset cannot be
// modelled.
TrackedRegister* stack_slot(const Instruction& instr, std::vector<TrackedRegister>& stack_slots, const char* what) {
    const int16_t offset = instr.signed_immediate();
    // Each 4-byte word at a non-negative offset from sp is one slot: sw t0, 0x1C(sp) uses slot 7.
    // The vector grows on demand, so a slot never stored to starts with empty state.
    if ((offset & 3) != 0) {
        std::fprintf(stderr, "Invalid alignment on offset for %s: %d\n", what, offset);
        return nullptr;
    }
    if (offset < 0) {
        std::fprintf(stderr, "Negative offset for %s: %d\n", what, offset);
        return nullptr;
    }
    const size_t slot = static_cast<size_t>(offset) / 4;
    if (stack_slots.size() <= slot) {
        stack_slots.resize(slot + 1);
    }
    return &stack_slots[slot];
}

// The big-endian word at N64 address `vram` of the function's code image; false when it
// lies outside the image.
bool read_image_word(const CodeContext& context, const Function& func, uint32_t vram, uint32_t& out) {
    // pos is computed modulo 2^32; the 64-bit sum in the check keeps pos + 4 from wrapping past
    // the image size.
    const uint32_t pos = vram + func.rom - func.vram;
    if (uint64_t(pos) + 4 > context.rom.size()) {
        return false;
    }
    const uint8_t* p = context.rom.data() + pos;
    out = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    return true;
}

} // namespace

// Updates the tracked state of one instruction's destination and records a table when jr goes
// through a loaded table entry. Returns false only when a lw or sw through sp has a misaligned or
// negative offset.
bool track_registers(const Instruction& instr, FunctionAnalysis& analysis, std::span<TrackedRegister, 32> regs,
                     std::vector<TrackedRegister>& stack_slots, bool gp_known) {
    const uint32_t rs = instr.rs();
    const uint32_t rt = instr.rt();
    const uint32_t rd = instr.rd();

    switch (instr.id()) {
    // lui starts a fresh address whose upper half alone is known.
    case InstrId::lui:
        regs[rt].clear();
        regs[rt].prev_lui = uint32_t(instr.immediate()) << 16;
        regs[rt].valid_lui = true;
        break;
    case InstrId::addiu: {
        TrackedRegister value = regs[rs];
        // One addiu on a tracked value is kept as its low half; a second makes the value unknown.
        // Example: lui 0x8010 then addiu -0x10 keeps prev_lui 0x80100000 and prev_addiu_vram
        // -0x10.
        if (value.valid_addiu) {
            value.clear();
        } else {
            value.prev_addiu_vram = instr.signed_immediate();
            value.valid_addiu = true;
        }
        regs[rt] = value;
        break;
    }
    case InstrId::lw:
        if (rs == kSp) {
            TrackedRegister* slot = stack_slot(instr, stack_slots, "lw from stack");
            if (!slot) {
                return false;
            }
            // The state saved by the matching sw comes back; a slot never stored to gives empty
            // state.
            regs[rt] = *slot;
        } else {
            const TrackedRegister base = regs[rs];
            TrackedRegister value;
            // A lui-based base with an index added: the table address is the upper half plus the
            // addiu's low half when the lw's offset is 0, or plus the lw's own offset when no
            // addiu was applied. Example: lui 0x8010, addu, lw -0x7FFC gives 0x800F8004. With both
            // an addiu and a nonzero offset nothing is recorded.
            if (base.valid_lui && base.valid_addend) {
                std::optional<int32_t> low;
                if (instr.immediate() == 0) {
                    low = base.prev_addiu_vram;
                } else if (!base.valid_addiu) {
                    low = instr.signed_immediate();
                }
                if (low) {
                    value.valid_loaded = true;
                    value.jr_table_address = base.prev_lui + static_cast<uint32_t>(*low);
                    value.jr_lw_vram = instr.vram();
                    value.jr_addend_reg = base.prev_addend_reg;
                    value.jr_addu_vram = base.prev_addu_vram;
                }
            } else if (base.valid_got_offset && base.valid_addend) {
                value.valid_got_loaded = true;
                value.jr_table_address = instr.immediate();
                value.jr_lw_vram = instr.vram();
                value.jr_addend_reg = base.prev_addend_reg;
                value.jr_addu_vram = base.prev_addu_vram;
                value.prev_got_offset = base.prev_got_offset;
            } else {
                // Any other load yields unknown state, except a lw through gp when gp is known,
                // which marks a global offset table offset.
                value.valid_got_offset = rs == kGp && gp_known;
                value.prev_got_offset = value.valid_got_offset ? instr.immediate() : 0;
            }
            regs[rt] = value;
        }
        break;
    case InstrId::sw:
        // Only stores through sp are tracked; each saves the stored register's state in its slot.
        if (rs == kSp) {
            TrackedRegister* slot = stack_slot(instr, stack_slots, "sw to stack");
            if (!slot) {
                return false;
            }
            *slot = regs[rt];
        }
        break;
    case InstrId::jr:
        // jr ra is a return; any other jr through a loaded table entry records a table, so one
        // table may be recorded by several jumps.
        if (rs != kRa) {
            const TrackedRegister& target = regs[rs];
            if (target.valid_loaded || target.valid_got_loaded) {
                JumpTableInfo table;
                table.vram = target.jr_table_address;
                table.addend_reg = target.jr_addend_reg;
                table.lw_vram = target.jr_lw_vram;
                table.addu_vram = target.jr_addu_vram;
                table.jr_vram = instr.vram();
                // got_offset is set only for gp-based tables, and find_jump_tables resolves
                // exactly those.
                if (!target.valid_loaded) {
                    table.got_offset = target.prev_got_offset;
                }
                analysis.jump_tables.push_back(std::move(table));
            }
        }
        break;
    case InstrId::addu: {
        const TrackedRegister a = regs[rs];
        const TrackedRegister b = regs[rt];
        // In order: gp plus a gp-loaded entry keeps the entry; a lui-based value plus another
        // register takes that register as its index; an add of register 0 copies the other side;
        // anything else is unknown. When exactly one side holds a global offset table offset, the
        // other side becomes its index.
        if (a.valid_got_offset == b.valid_got_offset) {
            if ((rs == kGp || rt == kGp) && a.valid_got_loaded != b.valid_got_loaded) {
                regs[rd] = a.valid_got_loaded ? a : b;
            } else if (a.valid_lui != b.valid_lui) {
                regs[rd] = a.valid_lui ? with_addend(a, instr.vram(), rt) : with_addend(b, instr.vram(), rs);
            } else if (rs == 0) {
                regs[rd] = b;
            } else if (rt == 0) {
                regs[rd] = a;
            } else {
                regs[rd].clear();
            }
        } else {
            regs[rd] = a.valid_got_offset ? with_addend(a, instr.vram(), rt) : with_addend(b, instr.vram(), rs);
        }
        break;
    }
    // With register 0 as one operand these act as a move.
    case InstrId::or_:
    case InstrId::daddu:
        if (rs == 0) {
            regs[rd] = regs[rt];
        } else if (rt == 0) {
            regs[rd] = regs[rs];
        } else {
            regs[rd].clear();
        }
        break;
    case InstrId::move: // or rd, rs, $zero when the pseudo form is enabled
        regs[rd] = regs[rs];
        break;
    default:
        // Any other instruction leaves its destination unknown.
        if (instr.writes_rd()) {
            regs[rd].clear();
        }
        if (instr.writes_rt()) {
            regs[rt].clear();
        }
        break;
    }
    return true;
}

bool find_jump_tables(const CodeContext& context, const Function& func, std::span<const Instruction> instructions,
                      FunctionAnalysis& analysis) {
    // gp is taken from the function's section when its index is in range; without it no gp-based
    // table is found.
    std::optional<uint32_t> gp;
    if (func.section_index < context.sections.size()) {
        gp = context.sections[func.section_index].gp_ram_addr;
    }

    TrackedRegister regs[32];
    std::vector<TrackedRegister> stack_slots;
    // Instructions are tracked in listed order with a single state, without following branches.
    for (const Instruction& instr : instructions) {
        if (!track_registers(instr, analysis, regs, stack_slots, gp.has_value())) {
            return false;
        }
    }

    if (gp) {
        for (JumpTableInfo& table : analysis.jump_tables) {
            if (!table.got_offset) {
                continue;
            }
            uint32_t got_entry;
            if (!read_image_word(context, func, *gp + *table.got_offset, got_entry)) {
                std::printf("Global offset table entry at 0x%08X for instruction at 0x%08X lies outside the code "
                            "image\n",
                            *gp + *table.got_offset, table.jr_vram);
                return false;
            }
            // The vram of a gp-based table held the lw's offset; adding the entry read at gp +
            // offset and the section's RAM address gives the table's address. The section index is
            // in range here, since gp is set only then.
            table.vram += got_entry + context.sections[func.section_index].ram_addr;
        }
    }

    auto& tables = analysis.jump_tables;
    // Sorting puts tables that share an address next to each other, and the next distinct address
    // bounds each table.
    std::sort(tables.begin(), tables.end(),
              [](const JumpTableInfo& a, const JumpTableInfo& b) { return a.vram < b.vram; });

    const uint64_t func_end = uint64_t(func.vram) + 4 * uint64_t(func.words.size());
    for (size_t i = 0; i < tables.size(); i++) {
        JumpTableInfo& table = tables[i];
        // Several indirect jumps may share one table: each copy reads up to the next
        // table at a different address.
        uint32_t end = 0xFFFFFFFF;
        for (size_t j = i + 1; j < tables.size(); j++) {
            if (tables[j].vram != table.vram) {
                end = tables[j].vram;
                break;
            }
        }
        // The table's ROM position keeps the function's ROM-to-RAM distance.
        table.rom = table.vram + func.rom - func.vram;
        table.section_index = func.section_index;

        for (uint64_t addr = table.vram; addr < end; addr += 4) {
            uint32_t entry;
            // The last table's end is unknown: it also stops where the code image ends.
            if (!read_image_word(context, func, static_cast<uint32_t>(addr), entry)) {
                break;
            }
            // Entries of a gp-based table are relative to gp.
            if (gp && table.got_offset) {
                entry += *gp;
            }
            // An entry outside [func.vram, func_end) ends the table.
            if (entry < func.vram || entry >= func_end) {
                break;
            }
            table.entries.push_back(entry);
        }
        // A table with no entry inside the function fails the whole search.
        if (table.entries.empty()) {
            std::printf("Failed to determine size of jump table at 0x%08X for instruction at 0x%08X\n", table.vram,
                        table.jr_vram);
            return false;
        }
    }
    return true;
}

} // namespace N64Vantor
