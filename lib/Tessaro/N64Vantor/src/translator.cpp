// The translator: one instruction at a time (with the taken-path copy of each delay
// slot), the calls, tail calls and branch targets it resolves, and the driver that
// walks one function.
#include <n64vantor/instruction_tables.h>
#include <n64vantor/live_generator.h>
#include <n64vantor/translator.h>

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <string>

namespace N64Vantor {

namespace {

// Turns one function's machine words into generated source through a Generator: the driver decodes
// the words, gathers branch and jump-table targets as labels, then translates each instruction
// with a relocation cursor that only moves forward. translate_instruction resolves the relocation
// at that cursor and handles control transfers and a few special instructions itself. All other
// instructions go to the operation tables. Step does the control transfers: it emits a copy of the
// delay slot before each jump or call. Two groups of labels tie the walk together: after_N labels
// skip the delay slot's in-place copy once a call returns, and skip_N labels skip a likely
// branch's slot on the fall-through path.
constexpr uint8_t kRelocNone = 0;
constexpr uint8_t kRelocMips26 = 4;
constexpr uint8_t kRelocHi16 = 5;
constexpr uint8_t kRelocLo16 = 6;
constexpr uint16_t kSectionAbsolute = 0xFFFE;
constexpr uint16_t kFirstSpecialSection = 0xFFDC;
constexpr uint32_t kStatusRegister = 12;
constexpr uint32_t kFpControlStatus = 31;
constexpr uint32_t kReturnAddressRegister = 31;

// The relocation of one instruction, as its operands and calls see it.
struct ResolvedReloc {
    uint16_t section = 0;
    uint32_t offset = 0;
    uint8_t type = kRelocNone;
    std::optional<uint32_t> reference_symbol;
    // True whenever the instruction has an applicable relocation, even when type stays kRelocNone;
    // a special-section target without the reference mark leaves it false.
    bool present = false;
};

// Falls back to an empty vector for a function whose section index is out of range, so callers
// always have a list to search and index against its size.
const std::vector<Reloc>& section_relocs(const CodeContext& context, const Function& func) {
    static const std::vector<Reloc> kNone;
    return func.section_index < context.sections.size() ? context.sections[func.section_index].relocs : kNone;
}

// Only the relocation at cursor is examined, and only if its address equals vram exactly; any
// other case yields an empty, not-present result, so the caller must keep the cursor aligned.
ResolvedReloc resolve_reloc(const CodeContext& context, const std::vector<Reloc>& relocs, size_t cursor,
                            uint32_t vram) {
    ResolvedReloc out;
    if (relocs.empty() || cursor >= relocs.size() || relocs[cursor].address != vram) {
        return out;
    }
    const Reloc& reloc = relocs[cursor];
    out.section = reloc.target_section;
    auto remap = [&] {
        if (auto it = context.section_remap.find(out.section); it != context.section_remap.end()) {
            out.section = it->second;
        }
        out.present = true;
    };
    // Plain relocation into a loaded section: the section's relocatable flag decides whether the
    // operand needs its offset and type or can keep its raw immediate.
    if (!reloc.reference_symbol && reloc.target_section != kSectionAbsolute) {
        if (reloc.target_section >= context.sections.size()) {
            // A special section without the reference mark: the reader never writes one.
            return ResolvedReloc{};
        }
        // A fixed, non-relocatable target keeps type kRelocNone and no offset, so the
        // instruction's own immediate is used unchanged.
        if (!context.sections[reloc.target_section].relocatable) {
            out.present = true;
            return out;
        }
        out.type = reloc.type;
        out.offset = reloc.target_section_offset;
        remap();
        return out;
    }
    // Absolute target without a reference symbol: marked present but carries no type, so nothing
    // is rewritten.
    if (reloc.target_section == kSectionAbsolute && !reloc.reference_symbol) {
        out.present = true;
        return out;
    }
    out.type = reloc.type;
    out.offset = reloc.target_section_offset;
    // Only jump and hi/lo pairs keep the symbol index. A hi/lo pair aimed at an absolute or
    // non-relocatable reference section is turned back into a plain immediate, unless it is an
    // event or import or the context asks to keep reference relocations.
    if (out.type == kRelocMips26 || out.type == kRelocHi16 || out.type == kRelocLo16) {
        out.reference_symbol = reloc.symbol_index;
        const uint16_t section = out.section;
        const bool fixed_reference = section == kSectionAbsolute || (section < context.reference_sections.size() &&
                                                                     !context.reference_sections[section].relocatable);
        if (section != kSectionEvent && section != kSectionImport && !context.keep_reference_relocations &&
            fixed_reference && (out.type == kRelocHi16 || out.type == kRelocLo16)) {
            out.type = kRelocNone;
            out.reference_symbol.reset();
        }
    }
    // Remap runs last and applies to both the local and reference cases, so out.section may differ
    // from reloc.target_section in the result.
    remap();
    return out;
}

// Relies on every float-register kind lying contiguously in OperandKind from FdF32 to FtBits.
bool is_float_register_kind(OperandKind kind) {
    return kind >= OperandKind::FdF32 && kind <= OperandKind::FtBits;
}

// The float register an operand kind names.
int float_register(OperandKind kind, const InstructionOperands& o) {
    // Any kind that is neither an Fd nor an Fs kind falls to ft, so callers filter with
    // is_float_register_kind or nan_checked_precision first.
    switch (kind) {
    case OperandKind::FdF32:
    case OperandKind::FdF64:
    case OperandKind::FdWord:
    case OperandKind::FdHighWord:
    case OperandKind::FdBits: return static_cast<int>(o.fd);
    case OperandKind::FsF32:
    case OperandKind::FsF64:
    case OperandKind::FsWord:
    case OperandKind::FsHighWord:
    case OperandKind::FsBits: return static_cast<int>(o.fs);
    default: return static_cast<int>(o.ft);
    }
}

// Float-value kinds whose NaN check is announced; second: double precision.
std::optional<bool> nan_checked_precision(OperandKind kind) {
    // Word and bit-pattern kinds return nullopt and get no NaN check; for example FsF64 returns
    // true and FtF32 returns false.
    switch (kind) {
    case OperandKind::FdF32:
    case OperandKind::FsF32:
    case OperandKind::FtF32: return false;
    case OperandKind::FdF64:
    case OperandKind::FsF64:
    case OperandKind::FtF64: return true;
    default: return std::nullopt;
    }
}

// The state of the instruction being translated, shared by its steps.
struct Step {
    Generator& g;
    const CodeContext& context;
    const Function& func;
    size_t func_index;
    const FunctionAnalysis& analysis;
    const std::unordered_set<uint32_t>& jtbl_lw;
    size_t instr_index;
    std::span<const Instruction> instructions;
    std::ostream& out;
    int link_index;
    size_t reloc_index;
    // Bound to the caller's needs_link_branch, so setting it here reports to the driver that the
    // next instruction must carry the after_N label.
    bool& link_pending;
    bool tag;
    StaticFunctionLists statics;
    // Resolved once per instruction in translate_instruction, before any step method runs.
    ResolvedReloc reloc;

    const Instruction& instr() const { return instructions[instr_index]; }
    bool inside(uint32_t vram) const {
        // The end is computed in 64 bits so a function ending near the top of the address space
        // does not wrap: vram 0xFFFFFFF0 with 4 words gives end 0x100000000, not 0.
        return vram >= func.vram && uint64_t(vram) < uint64_t(func.vram) + 4 * uint64_t(func.words.size());
    }

    bool delay_slot(bool indent);
    void link_jump();
    bool call(uint32_t target, bool tail_call, bool indent);
    bool branch(uint32_t target);
    bool indirect_call(int reg);
};

// Emits the taken-path copy of the next instruction, translated with emit_link_branch false. The
// delay slot's own link and likely outputs go into locals, so they leave this instruction's
// link_pending untouched.
bool Step::delay_slot(bool indent) {
    const size_t next = instr_index + 1;
    // The last word of the function has no slot, so there is nothing to copy and the transfer
    // still succeeds.
    if (next >= instructions.size()) {
        return true;
    }
    // A control transfer in a delay slot would copy its own delay slot, and so on down
    // a run of such words: refused, as the console leaves it undefined.
    if (instructions[next].is_branch() || instructions[next].is_jump()) {
        fmt::print(stderr, "Branch or jump in the delay slot of the instruction at 0x{:08X} in {}\n", instr().vram(),
                   func.name);
        return false;
    }
    const std::vector<Reloc>& relocs = section_relocs(context, func);
    size_t cursor = reloc_index;
    // The slot's relocation usually follows this one: for a jump at 0x80001000 with a relocation
    // there, the cursor moves one step so resolve_reloc can match the slot at 0x80001004; an
    // unmatched entry then just resolves to nothing.
    if (cursor + 1 < relocs.size() && relocs[cursor].address < instr().vram() + 4) {
        cursor++;
    }
    bool link_discarded = false;
    bool likely_discarded = false;
    return translate_instruction(g, context, func, func_index, analysis, jtbl_lw, next, instructions, out, indent,
                                 false, link_index, cursor, link_discarded, likely_discarded, tag, statics);
}

// Emits the jump over the in-place delay-slot copy only when this instruction is a returning call;
// the driver places the matching after_N label right after that copy.
void Step::link_jump() {
    if (link_pending) {
        out << "    ";
        g.emit_goto_label(fmt::format("after_{}", link_index));
    }
}

// The delay slot is emitted before the call because it runs before control leaves. A tail call
// does not set link_pending, because the caller emits a return straight after it.
bool Step::call(uint32_t target, bool tail_call, bool indent) {
    // An event trigger replaces the call entirely; the symbol index must lie within the declared
    // events or the function fails.
    if (reloc.present && reloc.section == kSectionEvent) {
        if (!reloc.reference_symbol || *reloc.reference_symbol >= context.event_symbols.size()) {
            fmt::print(stderr, "Event {} triggered in {}, but the mod declares {} events\n",
                       reloc.reference_symbol.value_or(0), func.name, context.event_symbols.size());
            return false;
        }
        link_pending = !tail_call;
        if (indent) {
            out << "    ";
        }
        if (!delay_slot(indent)) {
            return false;
        }
        out << "    ";
        g.emit_trigger_event(*reloc.reference_symbol);
        link_jump();
        return true;
    }

    enum class Kind { Local, Reference, ByVram, Named } kind = Kind::Local;
    size_t callee = 0;
    std::string name;
    // Without a reference symbol the target is looked up by address, in the relocation's own
    // section when that is a real one, otherwise in the calling function's section.
    if (!reloc.reference_symbol) {
        const uint16_t lookup_section =
            reloc.present && reloc.section < kFirstSpecialSection ? reloc.section : func.section_index;
        switch (lookup_function_in_section(context, lookup_section, target, callee)) {
        case SectionLookupResult::Found: kind = Kind::Local; break;
        // An address inside the section with no known function there becomes a generated static_
        // name, and the target is recorded in the static list for the caller's section.
        case SectionLookupResult::InSectionOnly:
            kind = Kind::Named;
            name = fmt::format("static_{}_{:08X}", func.section_index, target);
            if (func.section_index < statics.size()) {
                statics[func.section_index].push_back(target);
            }
            break;
        // Ambiguity falls back to a runtime lookup by address; the note is printed only when
        // lookup-for-all is off, because with it on every call lands here.
        case SectionLookupResult::Ambiguous:
            kind = Kind::ByVram;
            if (!context.use_lookup_for_all_function_calls) {
                fmt::print(stderr,
                           "[Info] Ambiguous jal target 0x{:08X} in function {}, falling back to function lookup\n",
                           target, func.name);
            }
            break;
        default: fmt::print(stderr, "No function found for jal target: 0x{:08X}\n", target); return false;
        }
    } else {
        if (reloc.type != kRelocMips26) {
            fmt::print(stderr, "Unsupported reloc type {} on jal instruction in {}\n", reloc.type, func.name);
            return false;
        }
        const uint32_t symbol = *reloc.reference_symbol;
        if (reloc.section == kSectionImport && symbol >= context.import_symbols.size()) {
            // Never patched: the call would jump to the placeholder.
            fmt::print(stderr, "Call of import {} in {}, but the mod has {} imports\n", symbol, func.name,
                       context.import_symbols.size());
            return false;
        }
        // The symbol's own offset must equal the relocation's offset, so any addend is rejected. A
        // non-import symbol outside reference_symbols leaves symbol_offset empty, which never
        // compares equal, so the function fails.
        if (!context.skip_validating_reference_symbols) {
            std::optional<uint32_t> symbol_offset;
            if (reloc.section == kSectionImport) {
                symbol_offset = context.import_symbols[symbol].section_offset;
            } else if (symbol < context.reference_symbols.size()) {
                symbol_offset = context.reference_symbols[symbol].section_offset;
            }
            if (symbol_offset != reloc.offset) {
                fmt::print(stderr, "Function {} uses a MIPS_R_26 addend, which is not supported yet\n", func.name);
                return false;
            }
        }
        kind = Kind::Reference;
    }

    // Set before the delay slot is translated so link_jump below sees it; the slot's translation
    // cannot clear it.
    link_pending = !tail_call;
    if (indent) {
        out << "    ";
    }
    if (!delay_slot(indent)) {
        return false;
    }
    out << "    ";
    switch (kind) {
    case Kind::Reference:
        g.emit_call_reference_symbol(context, reloc.section, *reloc.reference_symbol, reloc.offset);
        break;
    case Kind::ByVram: g.emit_call_by_vram(target); break;
    case Kind::Named: g.emit_call_named_function(name); break;
    case Kind::Local: g.emit_call_local_function(context, callee); break;
    }
    link_jump();
    return true;
}

// Handles the taken side of a conditional branch. The caller has already opened the condition
// block, so the goto or tail call lands inside it.
bool Step::branch(uint32_t target) {
    // A target outside the function that starts a known function is a conditional tail call: call
    // it, then return. An unknown outside target only warns; its label is never placed, so the
    // jump cannot land on a wrong instruction.
    if (!inside(target)) {
        if (context.functions_by_vram.contains(target)) {
            fmt::print(stdout, "Tail call in {} to 0x{:08X}\n", func.name, target);
            if (!call(target, true, true)) {
                return false;
            }
            out << "    ";
            g.emit_return(context, func_index);
            return true;
        }
        fmt::print(stderr, "[Warn] Function {} is branching outside of the function (to 0x{:08X})\n", func.name,
                   target);
    }
    if (!delay_slot(true)) {
        return false;
    }
    out << "        ";
    g.emit_goto_label(fmt::format("L_{:08X}", target));
    if (link_pending) {
        out << "        ";
        g.emit_goto_label(fmt::format("after_{}", link_index));
    }
    return true;
}

// Used for jr through a non-return register: the delay slot runs first, then a call through the
// register's value; the caller adds the return.
bool Step::indirect_call(int reg) {
    if (!delay_slot(false)) {
        return false;
    }
    out << "    ";
    g.emit_call_by_register(reg);
    link_jump();
    return true;
}

} // namespace

// Resolves a direct call target to one function index, written to func_index only on Found.
SectionLookupResult lookup_function_in_section(const CodeContext& context, uint16_t section_index, uint32_t vram,
                                               size_t& func_index) {
    // Lookup-for-all forces every direct call to the runtime lookup by reporting Ambiguous.
    if (context.use_lookup_for_all_function_calls) {
        return SectionLookupResult::Ambiguous;
    }
    bool in_section = false;
    if (section_index < context.sections.size()) {
        const Section& section = context.sections[section_index];
        in_section = vram >= section.ram_addr && uint64_t(vram) < uint64_t(section.ram_addr) + section.size;
    }
    // A per-thread buffer reused across calls to avoid reallocating; it is cleared on entry, so no
    // result leaks between lookups.
    thread_local std::vector<size_t> candidates;
    candidates.clear();
    auto it = context.functions_by_vram.find(vram);
    if (it == context.functions_by_vram.end()) {
        return in_section ? SectionLookupResult::InSectionOnly : SectionLookupResult::NotFound;
    }
    bool own_section_met = false;
    for (size_t index : it->second) {
        const Function& f = context.functions[index];
        // Functions with no words are skipped unless the top byte of their address equals the
        // value tested here.
        if (f.words.empty() && (f.vram >> 24) != 0x8F) {
            continue;
        }
        // A function in the requested section wins outright and discards any candidates gathered
        // before it.
        if (f.section_index == section_index) {
            candidates.assign(1, index);
            own_section_met = true;
            break;
        }
        // Functions from other sections count only when those sections are non-relocatable, since
        // their addresses are fixed.
        if (f.section_index < context.sections.size() && !context.sections[f.section_index].relocatable) {
            candidates.push_back(index);
        }
    }
    // An address inside the caller's section that no function of that section starts is treated as
    // a static function, even if fixed functions elsewhere share the address.
    if (in_section && !own_section_met) {
        return SectionLookupResult::InSectionOnly;
    }
    if (candidates.empty()) {
        return SectionLookupResult::NotFound;
    }
    if (candidates.size() == 1) {
        func_index = candidates[0];
        return SectionLookupResult::Found;
    }
    return SectionLookupResult::Ambiguous;
}

// Writes one instruction's code. needs_link_branch and is_branch_likely report to the driver
// whether the next instruction needs an after_N label and whether it sits in a likely branch's
// slot. When emit_link_branch is set, the after_N label with link_branch_index is emitted after
// this instruction.
bool translate_instruction(Generator& generator, const CodeContext& context, const Function& func, size_t func_index,
                           const FunctionAnalysis& analysis, const std::unordered_set<uint32_t>& jtbl_lw_instructions,
                           size_t instr_index, std::span<const Instruction> instructions, std::ostream& output,
                           bool indent, bool emit_link_branch, int link_branch_index, size_t reloc_index,
                           bool& needs_link_branch, bool& is_branch_likely, bool tag_reference_relocs,
                           StaticFunctionLists static_funcs_out) {
    // Both outputs are reset first, so only this instruction's own call or branch can set them.
    needs_link_branch = false;
    is_branch_likely = false;
    Generator& g = generator;
    std::ostream& out = output;
    const Instruction& instr = instructions[instr_index];
    const uint32_t vram = instr.vram();

    // A hook registered for this instruction index is written verbatim before the instruction's
    // code.
    if (auto it = func.function_hooks.find(static_cast<int32_t>(instr_index)); it != func.function_hooks.end()) {
        out << "    " << it->second << "\n";
        if (indent) {
            out << "    ";
        }
    }
    out << "    ";

    InstrId id = instr.id();
    // Branch and j targets are shown as their label names and jal targets as raw addresses,
    // matching the labels the driver places.
    if (g.keeps_comments()) {
        std::string immediate_text;
        if (instr.is_branch() || id == InstrId::j) {
            immediate_text = fmt::format("L_{:08X}", instr.target());
        } else if (id == InstrId::jal) {
            immediate_text = fmt::format("0x{:08X}", instr.target());
        }
        g.emit_comment(fmt::format("0x{:08X}: {}", vram, instr.disassemble(immediate_text)));
    }
    // The load of a jump-table entry gives the entry's address: the switch reads it.
    if (jtbl_lw_instructions.contains(vram)) {
        id = InstrId::addiu;
    }

    Step step{g,
              context,
              func,
              func_index,
              analysis,
              jtbl_lw_instructions,
              instr_index,
              instructions,
              out,
              link_branch_index,
              reloc_index,
              needs_link_branch,
              tag_reference_relocs,
              static_funcs_out,
              {}};
    // Uses the cursor the caller aligned; a mismatch only yields a not-present relocation.
    step.reloc = resolve_reloc(context, section_relocs(context, func), reloc_index, vram);

    InstructionOperands ops;
    ops.rd = instr.rd();
    ops.rs = instr.rs();
    ops.rt = instr.rt();
    ops.sa = static_cast<uint8_t>(instr.sa());
    ops.fd = instr.fd();
    ops.fs = instr.fs();
    ops.ft = instr.ft();
    ops.fp_control_reg = instr.fp_control_reg();
    ops.immediate = instr.immediate();
    // Tagging applies only when a reference symbol survived resolve_reloc, so hi/lo pairs folded
    // back to plain immediates are never tagged.
    ops.tag_as_reference = tag_reference_relocs && step.reloc.reference_symbol.has_value();
    ops.relocation_type = step.reloc.type;
    ops.relocation_section = step.reloc.section;
    ops.relocation_target_offset = step.reloc.offset;
    if (indent) {
        out << "    ";
    }

    const int rs = static_cast<int>(ops.rs);
    const int rt = static_cast<int>(ops.rt);
    bool handled = false;
    // These cases are not exclusive with the operation tables below: each table is still searched
    // with the same id, and handled only records that some path took the instruction.
    switch (id) {
    case InstrId::j:
    case InstrId::b: {
        const uint32_t target = instr.target();
        if (step.reloc.present && (step.reloc.section == kSectionImport || step.reloc.section == kSectionEvent)) {
            // A tail call of an import or an event: its target is only a stand-in.
            if (!step.call(target, true, false)) {
                return false;
            }
            out << "    ";
            g.emit_return(context, func_index);
        } else if (target == vram) {
            g.emit_idle_loop();
        } else if (step.inside(target)) {
            if (!step.delay_slot(false)) {
                return false;
            }
            g.emit_goto_label(fmt::format("L_{:08X}", target));
            step.link_jump();
        } else if (context.functions_by_vram.contains(target)) {
            fmt::print(stdout, "[Info] Tail call in {} to 0x{:08X}\n", func.name, target);
            if (!step.call(target, true, false)) {
                return false;
            }
            out << "    ";
            g.emit_return(context, func_index);
        } else {
            fmt::print(stderr, "Unhandled branch in {} at 0x{:08X} to 0x{:08X}\n", func.name, vram, target);
            return false;
        }
        handled = true;
        break;
    }
    case InstrId::jal:
        if (!step.call(instr.target(), false, false)) {
            return false;
        }
        handled = true;
        break;
    // jr through the return-address register is a return. Another register is either a recognised
    // jump-table dispatch, matched by the jr's address, or an indirect tail call.
    case InstrId::jr:
        if (ops.rs == kReturnAddressRegister) {
            if (!step.delay_slot(false)) {
                return false;
            }
            out << "    ";
            g.emit_return(context, func_index);
            step.link_jump();
        } else {
            // The switch indexes the table's entries in order: case i goes to the label of entry
            // i, and any other value reaches the switch error with both addresses.
            auto table = std::find_if(analysis.jump_tables.begin(), analysis.jump_tables.end(),
                                      [vram](const JumpTableInfo& t) { return t.jr_vram == vram; });
            if (table != analysis.jump_tables.end()) {
                if (!step.delay_slot(false)) {
                    return false;
                }
                out << "    ";
                g.emit_switch(context, *table, rs);
                for (size_t i = 0; i < table->entries.size(); i++) {
                    g.emit_switch_case(static_cast<int>(i), fmt::format("L_{:08X}", table->entries[i]));
                }
                g.emit_switch_error(vram, table->vram);
                g.emit_switch_close();
            } else {
                fmt::print(stdout, "[Info] Indirect tail call in {}\n", func.name);
                if (!step.indirect_call(rs)) {
                    return false;
                }
                out << "    ";
                g.emit_return(context, func_index);
            }
        }
        handled = true;
        break;
    // jalr is accepted only when it links through the return-address register, and it always needs
    // the after_N label.
    case InstrId::jalr:
        if (ops.rd != kReturnAddressRegister) {
            fmt::print(stderr, "Invalid return address reg for jalr: f{}\n", ops.rd);
            return false;
        }
        needs_link_branch = true;
        if (!step.delay_slot(false)) {
            return false;
        }
        out << "    ";
        g.emit_call_by_register(rs);
        step.link_jump();
        handled = true;
        break;
    case InstrId::mult:
    case InstrId::multu:
    case InstrId::dmult:
    case InstrId::dmultu:
    case InstrId::div:
    case InstrId::divu:
    case InstrId::ddiv:
    case InstrId::ddivu:
        g.emit_multiply_divide(id, rs, rt);
        handled = true;
        break;
    // An add at a recognised jump table's address emits the table base instead; handled is set
    // either way.
    case InstrId::add:
    case InstrId::addu: {
        auto table = std::find_if(analysis.jump_tables.begin(), analysis.jump_tables.end(),
                                  [vram](const JumpTableInfo& t) { return t.addu_vram == vram; });
        if (table != analysis.jump_tables.end()) {
            g.emit_jump_table_base(*table, table->addend_reg);
        }
        // Without a table match nothing is emitted here, leaving the add to the operation tables.
        handled = true;
        break;
    }
    // After the syscall handler the function returns at once.
    case InstrId::syscall:
        g.emit_syscall(vram);
        out << "    ";
        g.emit_return(context, func_index);
        handled = true;
        break;
    case InstrId::break_:
        g.emit_break(vram);
        handled = true;
        break;
    // A nop emits only a line break.
    case InstrId::nop:
        out << "\n";
        handled = true;
        break;
    // Only the status register of coprocessor 0 is supported; any other register fails the
    // function.
    case InstrId::mfc0:
    case InstrId::mtc0: {
        const uint32_t reg = instr.cop0_rd();
        const bool read = id == InstrId::mfc0;
        if (reg != kStatusRegister) {
            fmt::print(stderr, "Unhandled cop0 register in {}: {}\n", read ? "mfc0" : "mtc0", reg);
            return false;
        }
        if (read) {
            g.emit_status_register_read(rt);
        } else {
            g.emit_status_register_write(rt);
        }
        handled = true;
        break;
    }
    case InstrId::cfc1:
    case InstrId::ctc1: {
        const uint32_t reg = instr.fp_control_reg();
        const bool read = id == InstrId::cfc1;
        if (reg != kFpControlStatus) {
            fmt::print(stderr, "Invalid FP control register for {}: {}\n", read ? "cfc1" : "ctc1", reg);
            return false;
        }
        if (read) {
            g.emit_fp_control_read(rt);
        } else {
            g.emit_fp_control_write(rt);
        }
        handled = true;
        break;
    }
    default: break;
    }

    // With FR-mode checking on, each float-register operand is checked before use. NaN checks
    // apply only to the inputs, and only to F32 or F64 kinds.
    if (const BinaryOperation* found = find_binary_op(id)) {
        const BinaryOperation& op = *found;
        out << "    ";
        if (op.check_fr_mode) {
            for (OperandKind kind : {op.output, op.inputs[0], op.inputs[1]}) {
                if (is_float_register_kind(kind)) {
                    g.emit_check_store_float_register(float_register(kind, ops));
                }
            }
        }
        if (op.check_nan) {
            for (OperandKind kind : {op.inputs[0], op.inputs[1]}) {
                if (auto is_double = nan_checked_precision(kind)) {
                    g.emit_check_float_operand(float_register(kind, ops), *is_double);
                }
            }
            out << "\n    ";
        }
        g.process_binary_op(op, ops);
        handled = true;
    }
    if (const UnaryOperation* found = find_unary_op(id)) {
        const UnaryOperation& op = *found;
        out << "    ";
        if (op.check_fr_mode) {
            for (OperandKind kind : {op.output, op.input}) {
                if (is_float_register_kind(kind)) {
                    g.emit_check_store_float_register(float_register(kind, ops));
                }
            }
        }
        if (op.check_nan) {
            if (auto is_double = nan_checked_precision(op.input)) {
                g.emit_check_float_operand(float_register(op.input, ops), *is_double);
            }
            out << "\n    ";
        }
        g.process_unary_op(op, ops);
        handled = true;
    }
    // The branch condition opens a block. Linking branches call the target and return, while plain
    // ones jump inside the function or tail-call out of it; the block is closed after.
    if (const BranchOperation* found = find_branch_op(id)) {
        const BranchOperation& op = *found;
        out << "    ";
        g.emit_branch_condition(op, ops);
        out << "    ";
        if (op.link ? !step.call(instr.target(), false, true) : !step.branch(instr.target())) {
            return false;
        }
        out << "    ";
        g.emit_branch_close();
        // Reported so the driver hides this branch's in-place delay slot behind a skip_N label on
        // the fall-through path.
        is_branch_likely = op.likely;
        handled = true;
    }
    // Only an sdc1 store checks its value register, and only when that operand is a float-register
    // kind.
    if (const StoreOperation* found = find_store_op(id)) {
        const StoreOperation& op = *found;
        out << "    ";
        if (op.kind == StoreOpKind::Sdc1 && is_float_register_kind(op.value)) {
            g.emit_check_store_float_register(float_register(op.value, ops));
        }
        g.process_store_op(op, ops);
        handled = true;
    }

    // No path claimed the instruction, so the function fails.
    if (!handled) {
        fmt::print(stderr, "Unhandled instruction: {}\n", mnemonic(id));
        return false;
    }
    // Placed after this instruction, which is the previous call's delay slot, so the call's goto
    // after_N skips this in-place copy.
    if (emit_link_branch) {
        out << "    ";
        g.emit_label(fmt::format("after_{}", link_branch_index));
    }
    return true;
}

// Fails on an out-of-range index. A stubbed function gets only its start, optional trace entry and
// end.
bool translate_function_body(Generator& generator, const CodeContext& context, size_t func_index, std::ostream& output,
                             StaticFunctionLists static_funcs_out, bool tag_reference_relocs) {
    if (func_index >= context.functions.size()) {
        fmt::print(stderr, "No function {} in the code\n", func_index);
        return false;
    }
    const Function& func = context.functions[func_index];
    generator.emit_function_start(func.name, func_index);
    if (context.trace_mode) {
        output << "    TRACE_ENTRY()\n";
    }
    if (func.stubbed) {
        generator.emit_function_end();
        return true;
    }
    // Hook index -1 marks function entry, emitted before the first instruction.
    if (auto it = func.function_hooks.find(-1); it != func.function_hooks.end()) {
        output << "    " << it->second << "\n";
    }

    std::vector<Instruction> instructions;
    instructions.reserve(func.words.size());
    std::set<uint32_t> labels;
    // Each stored word is byte-swapped before decoding; the address advances 4 per word from
    // func.vram.
    for (size_t i = 0; i < func.words.size(); i++) {
        const Instruction& instr =
            instructions.emplace_back(__builtin_bswap32(func.words[i]), func.vram + 4 * static_cast<uint32_t>(i));
        // Every branch and j target is collected, even outside the function; the label placement
        // below ignores targets it never reaches.
        if (instr.is_branch() || instr.id() == InstrId::j) {
            labels.insert(instr.target());
        }
    }

    FunctionAnalysis analysis;
    if (!find_jump_tables(context, func, instructions, analysis)) {
        fmt::print(stderr, "Failed to analyze {}\n", func.name);
        output.clear();
        return false;
    }
    std::unordered_set<uint32_t> jtbl_lw_instructions;
    // The jump-table loads are noted so translate_instruction handles them as address
    // computations, and every table entry becomes a label.
    for (const JumpTableInfo& table : analysis.jump_tables) {
        jtbl_lw_instructions.insert(table.lw_vram);
        labels.insert(table.entries.begin(), table.entries.end());
    }

    const std::vector<Reloc>& relocs = section_relocs(context, func);
    // labels is ordered, so one forward pass of next_label places each label at its instruction as
    // addresses rise.
    auto next_label = labels.begin();
    size_t skip_index = 0;
    int link_index = 0;
    size_t reloc_index = 0;
    bool in_likely_slot = false;
    bool link_pending = false;
    // Each instruction is translated exactly once in place, so a delay slot appears twice: once as
    // the taken-path copy inside its branch, once here for the fall-through.
    for (size_t i = 0; i < instructions.size(); i++) {
        const uint32_t vram = instructions[i].vram();
        // had_link is captured before translation overwrites link_pending, so the after_N label
        // goes on the instruction following the call.
        const bool had_link = link_pending;
        bool is_likely = false;
        // The instruction after a likely branch is its slot: on fall-through it must not run, so a
        // goto skip_N precedes it and the label follows it.
        if (in_likely_slot) {
            generator.emit_goto_label(fmt::format("skip_{}", skip_index));
        }
        // A label goes on the instruction at exactly its address. Targets before the
        // function or off the instruction grid stay unplaced, so their jumps fail the
        // function instead of landing on a wrong instruction.
        while (next_label != labels.end() && *next_label < vram) {
            ++next_label;
        }
        if (next_label != labels.end() && *next_label == vram) {
            generator.emit_label(fmt::format("L_{:08X}", vram));
            ++next_label;
        }
        // Moves the cursor to the first relocation at or past this address, never beyond the last
        // entry; resolve_reloc checks the exact match.
        while (reloc_index + 1 < relocs.size() && relocs[reloc_index].address < vram) {
            reloc_index++;
        }
        if (!translate_instruction(generator, context, func, func_index, analysis, jtbl_lw_instructions, i,
                                   instructions, output, false, had_link, link_index, reloc_index, link_pending,
                                   is_likely, tag_reference_relocs, static_funcs_out)) {
            fmt::print(stderr, "Error in translating {}, clearing output file\n", func.name);
            output.clear();
            return false;
        }
        if (in_likely_slot) {
            output << "    ";
            generator.emit_label(fmt::format("skip_{}", skip_index));
            skip_index++;
        }
        // Each after_N label is used once, so the index moves on only after its label has been
        // emitted.
        if (had_link) {
            link_index++;
        }
        in_likely_slot = is_likely;
    }
    generator.emit_function_end();
    return true;
}

// Pinned registers are chosen before any code is emitted. The result is true only if the body
// translated and the generator did not record a failure of its own.
bool LiveGenerator::translate_function(const CodeContext& context, size_t func_index, std::ostream& output,
                                       StaticFunctionLists static_funcs_out, bool tag_reference_relocs) {
    choose_pinned_registers(context, func_index);
    // A refusal of the generator fails the function as a translator failure does.
    return translate_function_body(*this, context, func_index, output, static_funcs_out, tag_reference_relocs) &&
           !failed_;
}

} // namespace N64Vantor
