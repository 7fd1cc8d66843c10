/*
 * Records every code generator callback the translator makes as one text line appended to log, in
 * call order, so a test can compare the emitted sequence with a list of expected strings. Every
 * override goes through add, and the operation and branch callbacks also pass their operands
 * through fields. fields adds register, immediate and relocation details only when the object was
 * built with with_fields. Enum kinds and comparisons are printed as numbers and addresses as
 * eight-digit hex. Comment callbacks are dropped unless keep_comments was set, and keeps_comments
 * reports that same flag.
 */
#pragma once
// A generator that writes down every operation it receives, one line each, for tests
// of the translator. Comments are left out unless asked for.
#include <n64vantor/generator.h>

#include <fmt/format.h>

#include <string>
#include <vector>

namespace n64vantor_test {

class RecordingGenerator final : public N64Vantor::Generator {
public:
    // with_fields: operation lines also carry the operands' registers, immediate and
    // relocation.
    explicit RecordingGenerator(bool with_fields = false, bool keep_comments = false)
        : with_fields_(with_fields), keep_comments_(keep_comments) {}

    // Public so tests read and clear it directly; lines are only ever appended, one per callback.
    std::vector<std::string> log;

    void process_binary_op(const N64Vantor::BinaryOperation& op, const N64Vantor::InstructionOperands& o) override {
        // Without fields a line reads like "binary 3"; with them, like "binary 3 rd2 rs4 rt5 fd0
        // fs0 ft0 0x10".
        add(fmt::format("binary {}{}", static_cast<uint32_t>(op.kind), fields(o)));
    }
    void process_unary_op(const N64Vantor::UnaryOperation& op, const N64Vantor::InstructionOperands& o) override {
        add(fmt::format("unary {}{}", static_cast<uint32_t>(op.kind), fields(o)));
    }
    void process_store_op(const N64Vantor::StoreOperation& op, const N64Vantor::InstructionOperands& o) override {
        add(fmt::format("store {}{}", static_cast<uint32_t>(op.kind), fields(o)));
    }
    void emit_function_start(const std::string& name, size_t index) override {
        add(fmt::format("start {} {}", name, index));
    }
    void emit_function_end() override { add("end"); }
    // Addresses are zero-padded to eight hex digits, e.g. "call_vram 0x80001234".
    void emit_call_by_vram(uint32_t vram) override { add(fmt::format("call_vram 0x{:08X}", vram)); }
    void emit_call_by_register(int reg) override { add(fmt::format("call_register {}", reg)); }
    void emit_call_reference_symbol(const N64Vantor::CodeContext&, uint16_t section, size_t symbol,
                                    uint32_t offset) override {
        // The section and symbol are decimal; the offset is hex without padding.
        add(fmt::format("call_reference {} {} 0x{:X}", section, symbol, offset));
    }
    void emit_call_local_function(const N64Vantor::CodeContext&, size_t index) override {
        add(fmt::format("call_local {}", index));
    }
    void emit_call_named_function(const std::string& name) override { add("call_named " + name); }
    void emit_goto_label(const std::string& name) override { add("goto " + name); }
    void emit_label(const std::string& name) override { add("label " + name); }
    void emit_jump_table_base(const N64Vantor::JumpTableInfo& table, int reg) override {
        add(fmt::format("jump_table_base 0x{:08X} {}", table.vram, reg));
    }
    void emit_branch_condition(const N64Vantor::BranchOperation& op, const N64Vantor::InstructionOperands& o) override {
        // " likely" appears only for likely branches, and it comes before any operand fields.
        add(fmt::format("branch {}{}{}", static_cast<uint32_t>(op.comparison), op.likely ? " likely" : "", fields(o)));
    }
    void emit_branch_close() override { add("branch_close"); }
    void emit_switch(const N64Vantor::CodeContext&, const N64Vantor::JumpTableInfo& table, int reg) override {
        add(fmt::format("switch 0x{:08X} {}", table.vram, reg));
    }
    void emit_switch_case(int index, const std::string& label) override {
        add(fmt::format("case {} {}", index, label));
    }
    void emit_switch_error(uint32_t vram, uint32_t table) override {
        add(fmt::format("switch_error 0x{:08X} 0x{:08X}", vram, table));
    }
    void emit_switch_close() override { add("switch_close"); }
    void emit_return(const N64Vantor::CodeContext&, size_t index) override { add(fmt::format("return {}", index)); }
    void emit_check_store_float_register(int reg) override { add(fmt::format("check_fr {}", reg)); }
    void emit_check_float_operand(int reg, bool is_double) override {
        add(fmt::format("check_nan {} {}", reg, is_double ? "d" : "s"));
    }
    void emit_status_register_read(int reg) override { add(fmt::format("status_read {}", reg)); }
    void emit_status_register_write(int reg) override { add(fmt::format("status_write {}", reg)); }
    void emit_fp_control_read(int reg) override { add(fmt::format("fp_control_read {}", reg)); }
    void emit_fp_control_write(int reg) override { add(fmt::format("fp_control_write {}", reg)); }
    void emit_multiply_divide(N64Vantor::InstrId id, int rs, int rt) override {
        // Prints the mnemonic rather than the numeric id, e.g. "muldiv div 4 5".
        add(fmt::format("muldiv {} {} {}", N64Vantor::mnemonic(id), rs, rt));
    }
    void emit_syscall(uint32_t vram) override { add(fmt::format("syscall 0x{:08X}", vram)); }
    void emit_break(uint32_t vram) override { add(fmt::format("break 0x{:08X}", vram)); }
    void emit_idle_loop() override { add("idle_loop"); }
    void emit_trigger_event(uint32_t index) override { add(fmt::format("event {}", index)); }
    void emit_comment(const std::string& text) override {
        // With keep_comments off, a comment leaves no line at all, so expected logs need not list
        // comments.
        if (keep_comments_) {
            add("comment " + text);
        }
    }
    // Tells the translator whether comment text is wanted, using the same flag that filters
    // emit_comment.
    bool keeps_comments() const override { return keep_comments_; }

private:
    void add(std::string line) { log.push_back(std::move(line)); }
    // Register fields and immediate, then the relocation when there is one.
    std::string fields(const N64Vantor::InstructionOperands& o) const {
        // Without with_fields the suffix is empty, so lines carry only the operation header.
        if (!with_fields_) {
            return {};
        }
        std::string out =
            fmt::format(" rd{} rs{} rt{} fd{} fs{} ft{} 0x{:X}", o.rd, o.rs, o.rt, o.fd, o.fs, o.ft, o.immediate);
        // The relocation part appears only when type, section or reference tag is set. An operand
        // with type 0, section 0 and no tag prints none even if its target offset is nonzero;
        // otherwise the suffix reads like " reloc 4 1 0x20 ref".
        if (o.relocation_type != 0 || o.relocation_section != 0 || o.tag_as_reference) {
            out += fmt::format(" reloc {} {} 0x{:X}{}", o.relocation_type, o.relocation_section,
                               o.relocation_target_offset, o.tag_as_reference ? " ref" : "");
        }
        return out;
    }

    // Both flags are fixed at construction and never change afterwards.
    bool with_fields_;
    bool keep_comments_;
};

} // namespace n64vantor_test
