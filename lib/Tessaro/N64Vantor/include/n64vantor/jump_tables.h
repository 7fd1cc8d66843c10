#pragma once
// Jump tables of compiled switch statements: which indirect jumps read their target
// from a table of code addresses, where each table lies and which cases it holds.
//
// The analysis follows, instruction by instruction in address order and without
// regard to control flow, what each general register and each word of the stack frame
// holds.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <n64vantor/code_context.h>
#include <n64vantor/decoder.h>

namespace N64Vantor {

struct JumpTableInfo {
    uint32_t vram = 0;      // N64 address of the first entry
    uint8_t addend_reg = 0; // register that held the scaled index
    uint32_t rom = 0;       // position of the table in the code image
    uint32_t lw_vram = 0;   // the lw that reads an entry
    uint32_t addu_vram = 0; // the addu that adds the index
    uint32_t jr_vram = 0;   // the indirect jump
    uint16_t section_index = 0;
    std::optional<uint32_t> got_offset; // tables reached through the global offset table
    std::vector<uint32_t> entries;      // case addresses in table order
};

struct FunctionAnalysis {
    std::vector<JumpTableInfo> jump_tables;
};

struct TrackedRegister {
    uint32_t prev_lui = 0;        // immediate of the lui, shifted left by 16
    int32_t prev_addiu_vram = 0;  // sign-extended immediate of an addiu after it
    uint32_t prev_addu_vram = 0;  // the addu that added an index register
    uint8_t prev_addend_reg = 0;  // the index register of that addu
    uint32_t prev_got_offset = 0; // offset from gp of the word the register was loaded from
    bool valid_lui = false;
    bool valid_addiu = false;
    bool valid_addend = false;
    bool valid_got_offset = false;
    uint32_t jr_lw_vram = 0;       // the lw that loaded a table entry
    uint32_t jr_addu_vram = 0;     // index addition carried over at that lw
    uint32_t jr_table_address = 0; // table that lw read from (GOT tables: the lw immediate)
    uint8_t jr_addend_reg = 0;     // addend register carried over at that lw
    bool valid_loaded = false;     // holds an entry of a table at a known address
    bool valid_got_loaded = false; // holds an entry of a GOT-relative table

    void clear() { *this = TrackedRegister{}; }
};

// Follows one instruction. False when it is a word load or store through sp whose
// offset cannot be modelled (the reason is printed to standard error).
bool track_registers(const Instruction& instr, FunctionAnalysis& analysis, std::span<TrackedRegister, 32> regs,
                     std::vector<TrackedRegister>& stack_slots, bool gp_known);

// Finds the jump tables of `func` (decoded as `instructions`) and reads their entries
// from the context's code image. False, with the reason printed, when a stack access
// cannot be modelled or a table's size cannot be determined.
bool find_jump_tables(const CodeContext& context, const Function& func, std::span<const Instruction> instructions,
                      FunctionAnalysis& analysis);

} // namespace N64Vantor
