#pragma once
// The machine-code emitter of the live translator: a thin layer over asmjit's x86-64
// assembler with the register model translated code relies on, generation into
// executable memory, and call sites whose target is patched after generation.
//
// Register model of a translated function:
//   S0 (rbx)  rdram + 0x80000000: a sign-extended game address added to it is its host address
//   S1 (rbp)  the MipsContext
//   S2 (r12)  FpCond     S3 (r13)  Hi     S4 (r14)  Lo
//   r15       a general register the function keeps in a host register (saved by the
//             function's own entry); S2 holds a second one in functions without FpCond
//   R0-R2 (rdi, rsi, rdx) scratch, and the first three arguments of host calls
//   R3 (r8)   scratch
//   FR0 (xmm0) float scratch and the float argument and result of host calls
// The emitter's own sequences also use rax, rcx (shift counts), r9, r10, r11 and xmm1,
// all scratch. Nothing lives in a scratch register from one operation to the next.
#include <n64vantor/executable_memory.h>

#include <asmjit/x86.h>

#include <cstdint>
#include <vector>

namespace N64Vantor::emit {

namespace x86 = asmjit::x86;
using asmjit::Label;

inline const x86::Gp S0 = x86::rbx;
inline const x86::Gp S1 = x86::rbp;
inline const x86::Gp S2 = x86::r12;
inline const x86::Gp S3 = x86::r13;
inline const x86::Gp S4 = x86::r14;
inline const x86::Gp R0 = x86::rdi;
inline const x86::Gp R1 = x86::rsi;
inline const x86::Gp R2 = x86::rdx;
inline const x86::Gp R3 = x86::r8;
inline const x86::Xmm FR0 = x86::xmm0;

// Placeholders of patchable calls until they are patched.
inline constexpr uint64_t kImportPlaceholder = ~uint64_t(0);        // -1
inline constexpr uint64_t kReferencePlaceholder = ~uint64_t(0) - 1; // -2

class Emitter {
public:
    // `reserve`: bytes of code buffer to set aside up front (growing it later moves it).
    explicit Emitter(size_t reserve = 0);
    Emitter(const Emitter&) = delete;
    Emitter& operator=(const Emitter&) = delete;

    x86::Assembler& as() { return assembler_; }

    Label new_label() { return assembler_.newLabel(); }
    void bind(Label label) { assembler_.bind(label); }
    bool is_bound(Label label) const { return code_.isLabelBound(label); }

    // Entry of a translated function: saves S0-S4, S0 <- rdram + 0x80000000, S1 <- context.
    void function_entry();
    // Restores S0-S4 and returns to the caller.
    void function_return();
    // Calls a host function; its arguments are already in R0-R2 / FR0, its result comes
    // back in rax / FR0.
    void call(const void* function);
    // Calls the address in `target`.
    void call_register(const x86::Gp& target);
    // A call whose 64-bit target can be rewritten after generation; returns the
    // offset of the target in the code.
    size_t patchable_call(uint64_t placeholder);
    // Jumps to a host function with the caller's frame (a tail call).
    void tail_jump(const void* function);

    // Generates the code into `memory`. False when the assembler reported an error or no
    // executable memory could be had.
    bool generate(ExecutableMemory& memory);
    // After generate(): the code offset of a bound label.
    size_t label_offset(Label label) const { return static_cast<size_t>(code_.labelOffsetFromBase(label)); }
    bool failed() const { return error_ != asmjit::kErrorOk; }

private:
    class ErrorRecorder : public asmjit::ErrorHandler {
    public:
        void handleError(asmjit::Error error, const char*, asmjit::BaseEmitter*) override {
            if (*first == asmjit::kErrorOk) {
                *first = error;
            }
        }
        asmjit::Error* first = nullptr;
    };

    asmjit::Error error_ = asmjit::kErrorOk;
    ErrorRecorder recorder_;
    asmjit::CodeHolder code_;
    x86::Assembler assembler_;
};

} // namespace N64Vantor::emit
