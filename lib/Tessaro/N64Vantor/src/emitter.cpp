/*
 * Builds x86-64 code with asmjit and installs it in executable memory. The constructor ties a
 * CodeHolder for the host to the assembler and to an error handler that keeps only the first
 * error. Entry and return save and restore the five callee registers in opposite orders. generate
 * flattens the code, resolves its links and copies it into freshly mapped memory. Assembler errors
 * go only to the recorder, so failures show up in failed() or in generate's result.
 */
#include "emitter.h"

#include <cstring>

namespace N64Vantor::emit {

Emitter::Emitter(size_t reserve) {
    // Set before the handler is installed so that errors raised while attaching are already
    // recorded.
    recorder_.first = &error_;
    code_.init(asmjit::Environment::host());
    code_.setErrorHandler(&recorder_);
    code_.attach(&assembler_);
    if (reserve != 0) {
        code_.reserveBuffer(&code_.textSection()->buffer(), reserve);
    }
}

void Emitter::function_entry() {
    auto& a = assembler_;
    a.push(S0);
    a.push(S1);
    a.push(S2);
    a.push(S3);
    a.push(S4);
    // Five pushes and the return address keep the stack 16-byte aligned for calls.
    a.mov(S0, x86::rdi);
    a.mov(S1, x86::rsi);
    // Writing eax zero-extends into rax, so rax holds 0x80000000 without sign extension before it
    // is added to the rdram pointer.
    a.mov(x86::eax, 0x80000000u);
    a.add(S0, x86::rax);
}

void Emitter::function_return() {
    auto& a = assembler_;
    // Pops in exactly the reverse order of function_entry's pushes.
    a.pop(S4);
    a.pop(S3);
    a.pop(S2);
    a.pop(S1);
    a.pop(S0);
    a.ret();
}

void Emitter::call(const void* function) {
    assembler_.mov(x86::rax, reinterpret_cast<uint64_t>(function));
    assembler_.call(x86::rax);
}

void Emitter::call_register(const x86::Gp& target) {
    assembler_.call(target);
}

size_t Emitter::patchable_call(uint64_t placeholder) {
    // mov rax, imm64 (always the ten-byte form, so the target has a fixed place); call rax
    const uint8_t mov_rax[2] = {0x48, 0xB8};
    assembler_.embed(mov_rax, sizeof(mov_rax));
    // Taken after the two opcode bytes, so the offset points at the 8-byte target that a later
    // patch overwrites.
    const size_t offset = assembler_.offset();
    assembler_.embedUInt64(placeholder);
    assembler_.call(x86::rax);
    return offset;
}

void Emitter::tail_jump(const void* function) {
    assembler_.mov(x86::rax, reinterpret_cast<uint64_t>(function));
    assembler_.jmp(x86::rax);
}

bool Emitter::generate(ExecutableMemory& memory) {
    // The code must be flattened and its links resolved before codeSize gives the final size.
    if (failed() || code_.flatten() != asmjit::kErrorOk || code_.resolveUnresolvedLinks() != asmjit::kErrorOk) {
        return false;
    }
    const size_t size = code_.codeSize();
    // Relocation happens inside fill because absolute addresses depend on where the mapping lands.
    return memory.create(size, [this, size](uint8_t* base) {
        return code_.relocateToBase(reinterpret_cast<uint64_t>(base)) == asmjit::kErrorOk &&
               code_.copyFlattenedData(base, size, asmjit::CopySectionFlags::kPadSectionBuffer) == asmjit::kErrorOk;
    });
}

} // namespace N64Vantor::emit
