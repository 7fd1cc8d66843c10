/*
 * Abstract sink for translated code: the translator calls these pure virtual hooks in order, one
 * MIPS function at a time, and each implementation, such as the live x86-64 generator, turns them
 * into its own output. Operation records come with the decoded operands of their instruction, so a
 * generator picks registers and immediates from the two together.
 */
#pragma once
// The interface through which the translator hands out one MIPS function at a time as
// an ordered series of operations. A generator turns them into code (or text).
#include <cstddef>
#include <cstdint>
#include <string>

#include <n64vantor/code_context.h>
#include <n64vantor/decoder.h>
#include <n64vantor/jump_tables.h>
#include <n64vantor/operations.h>

namespace N64Vantor {

class Generator {
public:
    // The record names which operand kinds to read and write and which conversions apply to each
    // input; operands supplies the register numbers, shift amount and immediate that those kinds
    // refer to.
    virtual void process_binary_op(const BinaryOperation& op, const InstructionOperands& operands) = 0;
    virtual void process_unary_op(const UnaryOperation& op, const InstructionOperands& operands) = 0;
    virtual void process_store_op(const StoreOperation& op, const InstructionOperands& operands) = 0;
    virtual void emit_function_start(const std::string& function_name, size_t func_index) = 0;
    virtual void emit_function_end() = 0;
    virtual void emit_call_by_vram(uint32_t target_vram) = 0;
    virtual void emit_call_by_register(int reg) = 0;
    // The live generator keys such calls by reference_call_key(section_index,
    // target_section_offset), so their call sites can be rewritten once the target addresses are
    // known.
    virtual void emit_call_reference_symbol(const CodeContext& context, uint16_t section_index, size_t symbol_index,
                                            uint32_t target_section_offset) = 0;
    virtual void emit_call_local_function(const CodeContext& context, size_t func_index) = 0;
    virtual void emit_call_named_function(const std::string& function_name) = 0;
    virtual void emit_goto_label(const std::string& label_name) = 0;
    virtual void emit_label(const std::string& label_name) = 0;
    virtual void emit_jump_table_base(const JumpTableInfo& jtbl, int reg) = 0;
    virtual void emit_branch_condition(const BranchOperation& op, const InstructionOperands& operands) = 0;
    virtual void emit_branch_close() = 0;
    virtual void emit_switch(const CodeContext& context, const JumpTableInfo& jtbl, int reg) = 0;
    virtual void emit_switch_case(int case_index, const std::string& target_label) = 0;
    virtual void emit_switch_error(uint32_t instr_vram, uint32_t jtbl_vram) = 0;
    virtual void emit_switch_close() = 0;
    virtual void emit_return(const CodeContext& context, size_t func_index) = 0;
    virtual void emit_check_store_float_register(int fs) = 0;
    virtual void emit_check_float_operand(int fs, bool is_double) = 0;
    virtual void emit_status_register_read(int reg) = 0;
    virtual void emit_status_register_write(int reg) = 0;
    virtual void emit_fp_control_read(int reg) = 0;
    virtual void emit_fp_control_write(int reg) = 0;
    virtual void emit_multiply_divide(InstrId instr_id, int rs, int rt) = 0;
    virtual void emit_syscall(uint32_t instr_vram) = 0;
    virtual void emit_break(uint32_t instr_vram) = 0;
    virtual void emit_idle_loop() = 0;
    virtual void emit_trigger_event(uint32_t event_index) = 0;
    virtual void emit_comment(const std::string& comment) = 0;
    // Whether the generator keeps comments: one that drops them is spared their making.
    virtual bool keeps_comments() const { return true; }

protected:
    // Protected and non-virtual: no object can be deleted through a Generator pointer, so owners
    // keep and destroy the concrete type.
    ~Generator() = default;
};

} // namespace N64Vantor
