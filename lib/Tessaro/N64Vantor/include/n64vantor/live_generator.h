#pragma once
// The live generator: emits x86-64 code for translated MIPS functions at load time, so
// that a mod without a native library runs like the game's own translated code. One
// generator per mod is fed every function, then finished once; its output owns the
// code and outlives it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <vantor/mips_context.h>

#include <n64vantor/executable_memory.h>
#include <n64vantor/generator.h>
#include <n64vantor/translator.h>

namespace N64Vantor {

struct LiveGeneratorInputs {
    uint32_t base_event_index = 0;
    void (*cop0_status_write)(MipsContext* ctx, uint32_t value) = nullptr;
    uint64_t (*cop0_status_read)(MipsContext* ctx) = nullptr;
    void (*switch_error)(const char* func, uint32_t vram, uint32_t jtbl) = nullptr;
    void (*do_break)(uint32_t vram) = nullptr;
    MipsFunction* (*get_function)(uint32_t vram) = nullptr;
    void (*syscall_handler)(uint8_t* rdram, MipsContext* ctx, uint32_t vram) = nullptr;
    void (*idle_loop)(uint8_t* rdram) = nullptr;
    void (*trigger_event)(uint8_t* rdram, MipsContext* ctx, uint32_t event_index) = nullptr;
    int32_t* reference_section_addresses = nullptr;
    int32_t* local_section_addresses = nullptr;
    void (*run_hook)(uint8_t* rdram, MipsContext* ctx, size_t hook_slot) = nullptr;
    std::unordered_map<size_t, size_t> entry_hooks; // function index to hook slot
    std::unordered_map<size_t, size_t> return_hooks;
    std::vector<size_t> section_address_index; // empty: each section's own index
    // For references into the game's code sections: the entry of reference_section_addresses
    // that holds the section at each position of the game's section list (its section
    // number); empty: the position itself.
    std::vector<size_t> reference_section_index;
};

// Reference calls are keyed by the section index (bits 0-15) and the target offset
// (bits 32-63).
constexpr uint64_t reference_call_key(uint16_t section_index, uint32_t target_offset) {
    return uint64_t(section_index) | (uint64_t(target_offset) << 32);
}

struct LiveGeneratorOutput {
    LiveGeneratorOutput() = default;
    LiveGeneratorOutput(LiveGeneratorOutput&&) = default;
    LiveGeneratorOutput& operator=(LiveGeneratorOutput&&) = default;
    ~LiveGeneratorOutput();

    size_t reference_call_count() const { return reference_calls.size(); }
    uint64_t reference_call_symbol(size_t i) const { return reference_calls[i].first; }
    // Rewrite call sites in the code; only before any of the code runs.
    void set_reference_call_address(size_t i, const void* address);
    void set_import_address(size_t import_index, const void* address);

    bool good = false;
    std::vector<std::unique_ptr<char[]>> name_copies;
    std::vector<std::unique_ptr<uint64_t[]>> jump_tables;
    ExecutableMemory code;
    size_t code_size = 0;
    std::vector<MipsFunction*> functions;                        // by function index; null when never started
    std::vector<std::pair<uint64_t, uintptr_t>> reference_calls; // key, call-site target address
    std::unordered_multimap<size_t, uintptr_t> import_calls;     // import index, call-site target address
    uintptr_t executable_offset = 0;
};

struct LiveCompileState;
namespace emit {
class Emitter;
}

class LiveGenerator final : public Generator {
public:
    LiveGenerator(size_t num_funcs, const LiveGeneratorInputs& inputs);
    ~LiveGenerator();
    LiveGenerator(const LiveGenerator&) = delete;
    LiveGenerator& operator=(const LiveGenerator&) = delete;

    // Translates one function of the context into this generator. False when the
    // translator failed or the generator refused an operation (of this function or an
    // earlier one).
    bool translate_function(const CodeContext& context, size_t func_index, std::ostream& output,
                            StaticFunctionLists static_funcs_out, bool tag_reference_relocs);

    LiveGeneratorOutput finish();
    bool failed() const { return failed_; }

    void process_binary_op(const BinaryOperation& op, const InstructionOperands& operands) override;
    void process_unary_op(const UnaryOperation& op, const InstructionOperands& operands) override;
    void process_store_op(const StoreOperation& op, const InstructionOperands& operands) override;
    void emit_function_start(const std::string& function_name, size_t func_index) override;
    void emit_function_end() override;
    void emit_call_by_vram(uint32_t target_vram) override;
    void emit_call_by_register(int reg) override;
    void emit_call_reference_symbol(const CodeContext& context, uint16_t section_index, size_t symbol_index,
                                    uint32_t target_section_offset) override;
    void emit_call_local_function(const CodeContext& context, size_t func_index) override;
    void emit_call_named_function(const std::string& function_name) override;
    void emit_goto_label(const std::string& label_name) override;
    void emit_label(const std::string& label_name) override;
    void emit_jump_table_base(const JumpTableInfo& jtbl, int reg) override;
    void emit_branch_condition(const BranchOperation& op, const InstructionOperands& operands) override;
    void emit_branch_close() override;
    void emit_switch(const CodeContext& context, const JumpTableInfo& jtbl, int reg) override;
    void emit_switch_case(int case_index, const std::string& target_label) override;
    void emit_switch_error(uint32_t instr_vram, uint32_t jtbl_vram) override;
    void emit_switch_close() override;
    void emit_return(const CodeContext& context, size_t func_index) override;
    void emit_check_store_float_register(int fs) override;
    void emit_check_float_operand(int fs, bool is_double) override;
    void emit_status_register_read(int reg) override;
    void emit_status_register_write(int reg) override;
    void emit_fp_control_read(int reg) override;
    void emit_fp_control_write(int reg) override;
    void emit_multiply_divide(InstrId instr_id, int rs, int rt) override;
    void emit_syscall(uint32_t instr_vram) override;
    void emit_break(uint32_t instr_vram) override;
    void emit_idle_loop() override;
    void emit_trigger_event(uint32_t event_index) override;
    void emit_comment(const std::string& comment) override;
    bool keeps_comments() const override { return false; }

private:
    // The general registers a function keeps in host registers while it runs (0: none):
    // the most used one in r15, and a second one in the FpCond register when the
    // function has no float condition. They are read from the context at the start,
    // and written to it before every call and service and at every return.
    void choose_pinned_registers(const CodeContext& context, size_t func_index);
    void spill_pinned();
    void reload_pinned();

    std::unique_ptr<emit::Emitter> compiler_;
    LiveGeneratorInputs inputs_;
    std::unique_ptr<LiveCompileState> state_;
    bool failed_ = false;
    uint32_t pinned_[2] = {0, 0};
};

// A tiny piece of code that calls `target` with its own two arguments and a fixed
// third one: it makes a MipsFunction of a function that needs the calling mod's index
// or another bound value.
struct BoundCallStub {
    BoundCallStub() = default;
    BoundCallStub(BoundCallStub&&) = default;
    BoundCallStub& operator=(BoundCallStub&&) = default;
    ~BoundCallStub() { reset(); }
    // Frees the code; entry becomes null.
    void reset();

    ExecutableMemory code;
    MipsFunction* entry = nullptr;
};

using BoundFunction = void(uint8_t* rdram, MipsContext* ctx, uint64_t value);

// A stub whose entry calls target(rdram, ctx, value). Its entry is null when no
// executable memory could be had.
BoundCallStub create_bound_call_stub(BoundFunction* target, uint64_t value);

// The MIPS rounding mode (0 nearest, 1 toward zero, 2 up, 3 down) as the calling
// thread's floating-point environment holds it; setting takes the low 2 bits only.
uint32_t get_mips_rounding_mode();
void set_mips_rounding_mode(uint32_t mode);

// Float-to-integer conversions that emitted code calls.
int32_t host_cvt_w_s(float value);
int32_t host_cvt_w_d(double value);
int64_t host_cvt_l_s(float value);
int64_t host_cvt_l_d(double value);
int32_t host_round_w_s(float value);
int32_t host_round_w_d(double value);
int64_t host_round_l_s(float value);
int64_t host_round_l_d(double value);
int32_t host_ceil_w_s(float value);
int32_t host_ceil_w_d(double value);
int64_t host_ceil_l_s(float value);
int64_t host_ceil_l_d(double value);
int32_t host_floor_w_s(float value);
int32_t host_floor_w_d(double value);
int64_t host_floor_l_s(float value);
int64_t host_floor_l_d(double value);

} // namespace N64Vantor
