#pragma once
// The translator: turns one MIPS function of a mod's code into an ordered series of
// generator operations. It decodes the words, finds branch targets and jump tables,
// places labels, and walks the instructions one by one, copying each delay slot into
// the taken path of its branch.
//
// Failures are reported on standard error (notes on tail calls on standard output) and
// make the translation of the function return false.
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <unordered_set>
#include <vector>

#include <n64vantor/code_context.h>
#include <n64vantor/decoder.h>
#include <n64vantor/generator.h>
#include <n64vantor/jump_tables.h>

namespace N64Vantor {

// Addresses called inside a section where no function starts, one list per section
// index. A call from a section without a list drops the address.
using StaticFunctionLists = std::span<std::vector<uint32_t>>;

enum class SectionLookupResult : uint32_t {
    NotFound = 0,      // no usable function there, and the address is outside the section
    Found = 1,         // exactly one function
    InSectionOnly = 2, // inside the section, but no function of it starts there
    Ambiguous = 3,     // several candidates, or every call goes through the runtime lookup
};

// The function a call to `vram` reaches from section `section_index`.
SectionLookupResult lookup_function_in_section(const CodeContext& context, uint16_t section_index, uint32_t vram,
                                               size_t& func_index);

// Emits the operations of instruction `instr_index` (and, for a branch, jump, call or
// return, the copy of its delay slot that belongs to the taken path).
bool translate_instruction(Generator& generator, const CodeContext& context, const Function& func, size_t func_index,
                           const FunctionAnalysis& analysis, const std::unordered_set<uint32_t>& jtbl_lw_instructions,
                           size_t instr_index, std::span<const Instruction> instructions, std::ostream& output,
                           bool indent, bool emit_link_branch, int link_branch_index, size_t reloc_index,
                           bool& needs_link_branch, bool& is_branch_likely, bool tag_reference_relocs,
                           StaticFunctionLists static_funcs_out);

// Translates function `func_index` of the context into `generator`. On false the
// generator has seen the function's start but not its end.
bool translate_function_body(Generator& generator, const CodeContext& context, size_t func_index, std::ostream& output,
                             StaticFunctionLists static_funcs_out, bool tag_reference_relocs);

} // namespace N64Vantor
