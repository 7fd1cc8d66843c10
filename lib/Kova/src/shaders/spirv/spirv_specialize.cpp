// Specialisation of a parsed module: the constants patched in, the integer and boolean
// expressions they decide folded, branches and switches on them resolved, and the code this
// leaves unreachable or unused removed by reference counting.
#define SPV_ENABLE_UTILITY_CODE
#include <spirv/unified1/spirv.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "spirv_specializer.h"

namespace {

// Marker written over every word of a removed instruction. Compaction skips such words one at a
// time, and erase treats a word already equal to it as already removed.
constexpr uint32_t Erased = 0xFFFFFFFFu;
constexpr uint32_t HeaderWords = SpirvSpecializer::HeaderWords;
using State = SpirvSpecializer::ResultState;

// Relies on the terminator opcodes lying in one contiguous range of the spv::Op enumeration, from
// OpBranch up to OpUnreachable.
bool isTerminator(uint32_t opcode) {
    return opcode >= spv::OpBranch && opcode <= spv::OpUnreachable;
}

void erase(uint32_t* words, uint32_t position) {
    const uint32_t length = words[position] >> 16;
    // A zero length would leave the loop doing nothing, and an already erased start word has no
    // valid length, so both return at once; erasing twice is therefore harmless.
    if (words[position] == Erased || length == 0) {
        return;
    }
    for (uint32_t k = 0; k < length; k++) {
        words[position + k] = Erased;
    }
}

// Calls f with every id operand of the instruction at w (the layouts of the parse).
template <typename F> void forEachOperand(const uint32_t* w, F&& f) {
    SpirvSpecializer::OperandLayout layout;
    // Opcodes without a known layout report no operands, so release and the unsolved-operand check
    // both pass over them.
    if (!SpirvSpecializer::operandLayout(w[0] & 0xFFFFu, layout)) {
        return;
    }
    const uint32_t length = w[0] >> 16;
    uint32_t offset = layout.firstWord;
    // With AllSlots the loop has no slot bound and ends only through the length check below, once
    // the instruction's words run out.
    for (uint32_t slot = 0; layout.slotCount == SpirvSpecializer::AllSlots || slot < layout.slotCount; slot++) {
        if (slot == layout.literalSlot) {
            // A non-string literal slot takes exactly one word and is skipped rather than passed
            // to f.
            if (!layout.literalIsString) {
                offset += 1;
                continue;
            }
            while (offset < length) {
                const uint32_t word = w[offset++];
                // A string literal ends at the first word holding a zero byte. For example, a
                // four-character string takes two words, the second all zero, and the scan leaves
                // offset just past it.
                if ((word & 0xFF000000u) == 0 || (word & 0xFF0000u) == 0 || (word & 0xFF00u) == 0 ||
                    (word & 0xFFu) == 0) {
                    break;
                }
            }
            continue;
        }
        if (offset >= length) {
            break;
        }
        f(w[offset]);
        // The stride lets layouts with interleaved non-id words step over them between id slots.
        offset += layout.stride;
    }
}

// Calls f with every block label a branch or merge instruction names.
template <typename F> void forEachTarget(const uint32_t* w, F&& f) {
    const uint32_t opcode = w[0] & 0xFFFFu;
    const uint32_t length = w[0] >> 16;
    const auto at = [&](uint32_t k) {
        if (k < length) {
            f(w[k]);
        }
    };
    switch (opcode) {
    // A loop merge names both its merge block and its continue target, so both count as label
    // references.
    case spv::OpLoopMerge:
        at(1);
        at(2);
        break;
    case spv::OpSelectionMerge:
    case spv::OpBranch: at(1); break;
    // Word 1 is the condition id, not a label, so only the true and false labels at words 2 and 3
    // are reported.
    case spv::OpBranchConditional:
        at(2);
        at(3);
        break;
    // Word 1 is the selector and word 2 the default label. Cases follow as literal and label pairs
    // from word 3, so labels sit at 4, 6, 8 and so on.
    case spv::OpSwitch:
        at(2);
        for (uint32_t k = 4; k < length; k += 2) {
            at(k);
        }
        break;
    default: break;
    }
}

bool namesLabel(const uint32_t* w, uint32_t label) {
    bool found = false;
    // Keeps scanning after a match because forEachTarget offers no early exit; the result is true
    // if any target equals the label.
    forEachTarget(w, [&](uint32_t target) { found = found || target == label; });
    return found;
}

// The state of an instruction whose operands are all constant.
State evaluate(const SpirvSpecializer& s, const uint32_t* w, const std::vector<State>& results) {
    const uint32_t opcode = w[0] & 0xFFFFu;
    const uint32_t length = w[0] >> 16;
    // Words 3 and 4 are ids only for the opcodes that use them.
    const auto value = [&](uint32_t k) { return k < length && w[k] < results.size() ? results[w[k]].value : 0u; };
    const auto constant = [](uint32_t v) { return State{State::Constant, v}; };
    const State variable = {State::Variable, 0};
    // OpConstant keeps a literal, not an id, in word 3, so it must not be looked up as a result.
    const uint32_t a = (length > 3 && opcode != spv::OpConstant) ? value(3) : 0;
    const uint32_t b = (length > 4 && opcode != spv::OpConstant) ? value(4) : 0;
    const int32_t sa = int32_t(a), sb = int32_t(b);
    switch (opcode) {
    case spv::OpConstantTrue: return constant(1);
    case spv::OpConstantFalse: return constant(0);
    case spv::OpConstant: {
        const uint32_t type = w[1] < s.resultInstructions.size() ? s.resultInstructions[w[1]] : SpirvSpecializer::None;
        // A constant whose type id has no recorded defining instruction, or that has no literal
        // word, cannot be folded.
        if (type == SpirvSpecializer::None || length < 4) {
            return variable;
        }
        const uint32_t* t = s.words + s.instructions[type].wordIndex;
        // Word 2 of OpTypeInt is its width. Only 32-bit integers fold; other widths and float
        // constants stay Variable.
        const bool int32 = (t[0] & 0xFFFFu) == spv::OpTypeInt && (t[0] >> 16) > 2 && t[2] == 32;
        return int32 ? constant(w[3]) : variable;
    }
    case spv::OpBitcast: return constant(a);
    // Integer arithmetic wraps modulo 2^32. For example, a = 0xFFFFFFFF plus b = 1 folds to 0,
    // matching 32-bit two's-complement results.
    case spv::OpIAdd: return constant(a + b);
    case spv::OpISub: return constant(a - b);
    case spv::OpIMul: return constant(a * b);
    case spv::OpUDiv: return b == 0 ? variable : constant(a / b);
    case spv::OpSDiv:
        // No defined result for a zero divisor or the one overflowing quotient.
        if (b == 0 || (sa == INT32_MIN && sb == -1)) {
            return variable;
        }
        // C++ division truncates toward zero, so -7 / 2 folds to -3.
        return constant(uint32_t(sa / sb));
    case spv::OpLogicalEqual: return constant((a != 0) == (b != 0));
    case spv::OpLogicalNotEqual: return constant((a != 0) != (b != 0));
    case spv::OpLogicalOr: return constant(a != 0 || b != 0);
    case spv::OpLogicalAnd: return constant(a != 0 && b != 0);
    case spv::OpLogicalNot: return constant(a == 0);
    case spv::OpSelect: {
        // Word 3 is the condition and words 4 and 5 the two objects. The result copies the chosen
        // object's state, which may itself be Variable.
        const uint32_t chosen = length > 5 ? w[a != 0 ? 4 : 5] : SpirvSpecializer::None;
        return chosen < results.size() ? results[chosen] : variable;
    }
    case spv::OpIEqual: return constant(a == b);
    case spv::OpINotEqual: return constant(a != b);
    case spv::OpUGreaterThan: return constant(a > b);
    case spv::OpSGreaterThan: return constant(sa > sb);
    case spv::OpUGreaterThanEqual: return constant(a >= b);
    case spv::OpSGreaterThanEqual: return constant(sa >= sb);
    case spv::OpULessThan: return constant(a < b);
    case spv::OpSLessThan: return constant(sa < sb);
    case spv::OpULessThanEqual: return constant(a <= b);
    case spv::OpSLessThanEqual: return constant(sa <= sb);
    // The shift amount is masked to its low five bits, so a shift by 33 folds as a shift by 1.
    case spv::OpShiftRightLogical: return constant(a >> (b & 31));
    case spv::OpShiftRightArithmetic: return constant(uint32_t(sa >> (b & 31)));
    case spv::OpShiftLeftLogical: return constant(a << (b & 31));
    case spv::OpBitwiseOr: return constant(a | b);
    case spv::OpBitwiseXor: return constant(a ^ b);
    case spv::OpBitwiseAnd: return constant(a & b);
    case spv::OpNot: return constant(~a);
    // A phi pruned down to a single incoming pair (opcode, type, result, value, parent: five
    // words) takes the state of its one value.
    case spv::OpPhi: return length == 5 && w[3] < results.size() ? results[w[3]] : variable;
    default: return variable;
    }
}

} // namespace

void SpirvSpecializer::releaseUses(Context& context, std::vector<uint32_t>& ids) {
    const SpirvSpecializer& s = *context.specializer;
    uint32_t* w = context.words;
    // Per-instruction count of remaining users. An instruction is removed only once its count
    // drops to zero.
    std::vector<uint32_t>& users = context.scratch->outDegrees;
    while (!ids.empty()) {
        const uint32_t id = ids.back();
        ids.pop_back();
        const uint32_t index = id < s.resultInstructions.size() ? s.resultInstructions[id] : None;
        if (index == None) {
            continue;
        }
        const uint32_t position = s.instructions[index].wordIndex;
        // An already removed definition is skipped so its operands are not released a second time.
        if (w[position] == Erased) {
            continue;
        }
        // The count is decremented only while positive, so a count already at zero lets the
        // definition fall through to removal.
        if (users[index] > 0) {
            users[index]--;
        }
        if (users[index] > 0) {
            continue;
        }
        // Operands are pushed before erasing, because erase overwrites the words they are read
        // from. The cascade runs iteratively through the ids stack instead of by recursion.
        forEachOperand(w + position, [&](uint32_t operand) { ids.push_back(operand); });
        erase(w, position);
    }
}

void SpirvSpecializer::releaseLabel(uint32_t labelId, Context& context) {
    const SpirvSpecializer& s = *context.specializer;
    uint32_t* w = context.words;
    Scratch& scratch = *context.scratch;
    // Per-instruction count of references to each label. A block is removed when its label's count
    // reaches zero.
    std::vector<uint32_t>& references = scratch.inDegrees;
    const uint32_t count = uint32_t(s.instructions.size());
    scratch.ids.clear();
    scratch.labels.clear();
    scratch.labels.push_back(labelId);
    while (!scratch.labels.empty()) {
        const uint32_t id = scratch.labels.back();
        scratch.labels.pop_back();
        const uint32_t label = id < s.resultInstructions.size() ? s.resultInstructions[id] : None;
        // A label that is unknown or already at zero references is ignored, so duplicate pushes of
        // a dead block do nothing.
        if (label == None || references[label] == 0) {
            continue;
        }
        references[label]--;
        if (references[label] > 0 || label >= count) {
            continue;
        }
        // Nothing reaches the block any more: it goes up to its terminator.
        for (uint32_t i = label; i < count; i++) {
            const uint32_t position = s.instructions[i].wordIndex;
            if (w[position] == Erased) {
                continue;
            }
            const uint32_t opcode = w[position] & 0xFFFFu;
            forEachTarget(w + position, [&](uint32_t target) { scratch.labels.push_back(target); });
            forEachOperand(w + position, [&](uint32_t operand) { scratch.ids.push_back(operand); });
            erase(w, position);
            if (isTerminator(opcode)) {
                break;
            }
        }
    }
    // Operand ids are released only after all dead blocks are gone, so uses removed along with
    // whole blocks all decrement before any definition is judged.
    releaseUses(context, scratch.ids);
}

bool SpirvSpecializer::prunePhi(uint32_t phiInstruction, Context& context) {
    const SpirvSpecializer& s = *context.specializer;
    uint32_t* w = context.words;
    const uint32_t count = uint32_t(s.instructions.size());
    uint32_t blockLabel = None;
    // Walks backwards to the nearest live OpLabel. The k >= 1 bound stops before index 0 and also
    // keeps the unsigned counter from wrapping.
    for (uint32_t k = phiInstruction; k >= 1 && k < count; k--) {
        const uint32_t position = s.instructions[k].wordIndex;
        if (w[position] != Erased && (w[position] & 0xFFFFu) == spv::OpLabel) {
            blockLabel = k;
            break;
        }
    }
    // Word 1 of OpLabel is the block's id; without it no parent can be checked.
    if (blockLabel == None || w[s.instructions[blockLabel].wordIndex + 1] == Erased) {
        fprintf(stderr, "Unable to find a label before OpPhi.\n");
        return false;
    }
    const uint32_t block = w[s.instructions[blockLabel].wordIndex + 1];
    // The parent's terminator still leads to the phi's block.
    const auto leadsHere = [&](uint32_t parentId) {
        const uint32_t parent = parentId < s.resultInstructions.size() ? s.resultInstructions[parentId] : None;
        if (parent == None || parent >= count || w[s.instructions[parent].wordIndex] == Erased) {
            return false;
        }
        // Finds the first live terminator at or after the parent's label, that is, the end of the
        // parent block.
        for (uint32_t i = parent; i < count; i++) {
            const uint32_t* t = w + s.instructions[i].wordIndex;
            if (t[0] == Erased || !isTerminator(t[0] & 0xFFFFu)) {
                continue;
            }
            const uint32_t opcode = t[0] & 0xFFFFu;
            const bool branches =
                opcode == spv::OpBranch || opcode == spv::OpBranchConditional || opcode == spv::OpSwitch;
            // A return, kill or unreachable terminator never leads to this block, so such a parent
            // is dropped.
            return branches && namesLabel(t, block);
        }
        return false;
    };
    std::vector<uint32_t>& dropped = context.scratch->droppedValues;
    dropped.clear();
    uint32_t* phi = w + s.instructions[phiInstruction].wordIndex;
    const uint32_t length = phi[0] >> 16;
    // Incoming pairs are compacted in place from word 3. For example, a seven-word phi whose
    // second parent no longer branches here keeps one pair, write ends at 5, and words 5 and 6
    // become Erased.
    uint32_t write = 3;
    for (uint32_t r = 3; r + 1 < length; r += 2) {
        const uint32_t value = phi[r];
        const uint32_t parent = phi[r + 1];
        if (leadsHere(parent)) {
            phi[write] = value;
            phi[write + 1] = parent;
            write += 2;
        } else {
            dropped.push_back(value);
        }
    }
    // A phi of fewer than three words is left at its original length.
    const uint32_t newLength = length < 3 ? length : write;
    phi[0] = (newLength << 16) | spv::OpPhi;
    for (uint32_t k = newLength; k < length; k++) {
        phi[k] = Erased;
    }
    // Each dropped value loses one user, which may cascade into removing its definition.
    releaseUses(context, dropped);
    return true;
}

bool SpirvSpecializer::specialize(const SpecConstant* constants, uint32_t count, std::vector<uint8_t>& output,
                                  bool optimize) const {
    // The scratch buffers are reused across calls on the same thread. The counts are copied from
    // the parse on each call, so every specialisation starts from unmodified counts.
    thread_local Scratch scratch;
    scratch.results.assign(resultInstructions.size(), State{});
    scratch.inDegrees = inDegrees;
    scratch.outDegrees = outDegrees;
    output.resize(size_t(wordCount) * 4);
    if (wordCount > 0) {
        std::memcpy(output.data(), words, size_t(wordCount) * 4);
    }
    // All patching and folding happen in place in the output copy; the parsed words are never
    // changed.
    uint32_t* w = reinterpret_cast<uint32_t*>(output.data());
    Context context{this, w, &scratch};

    for (uint32_t c = 0; c < count; c++) {
        const SpecConstant& constant = constants[c];
        if (constant.specId >= specConstants.size() || specConstants[constant.specId].constantInstruction == None) {
            continue;
        }
        const SpecConstantRef& ref = specConstants[constant.specId];
        const uint32_t position = instructions[ref.constantInstruction].wordIndex;
        const uint32_t opcode = w[position] & 0xFFFFu;
        const uint32_t length = w[position] >> 16;
        // A specId that was already patched now reads OpConstant, so listing the same specId twice
        // fails here.
        if (opcode != spv::OpSpecConstant) {
            fprintf(stderr, "Optimization error. Can't patch opCode %u.\n", opcode);
            return false;
        }
        if (length < 4) {
            fprintf(stderr, "Optimization error. Specialization constant has less words than expected.\n");
            return false;
        }
        // The value count must equal the literal words after the opcode, type and result words.
        if (constant.values.size() != length - 3) {
            fprintf(stderr,
                    "Optimization error. Value count for specialization constant %u differs from the "
                    "expected size.\n",
                    constant.specId);
            return false;
        }
        // Only the opcode changes; the length and type words stay, so evaluate can fold the
        // constant like any OpConstant.
        w[position] = (length << 16) | spv::OpConstant;
        std::memcpy(w + position + 3, constant.values.data(), constant.values.size() * 4);
        // Removes the decoration instruction recorded with this constant.
        erase(w, instructions[ref.decorationInstruction].wordIndex);
    }

    if (optimize) {
        std::vector<State>& results = scratch.results;
        // The evaluation order must place each definition before its uses; otherwise an operand is
        // still Unsolved and the call fails below.
        for (uint32_t index : evaluationOrder) {
            const uint32_t position = instructions[index].wordIndex;
            if (w[position] == Erased) {
                continue;
            }
            const uint32_t opcode = w[position] & 0xFFFFu;
            bool hasResult = false;
            bool hasResultType = false;
            spv::HasResultAndType(spv::Op(opcode), &hasResult, &hasResultType);
            if (hasResult) {
                // The result id is word 2 when a result type precedes it, word 1 otherwise.
                const uint32_t resultId = w[position + (hasResultType ? 2 : 1)];
                bool variable = false;
                if (opcode == spv::OpPhi) {
                    // Pruning first means incoming values from parents that no longer branch here
                    // do not make the phi Variable.
                    if (!prunePhi(index, context)) {
                        return false;
                    }
                    const uint32_t length = w[position] >> 16;
                    for (uint32_t k = 3; k < length; k += 2) {
                        const uint32_t value = w[position + k];
                        variable = variable || (value < results.size() && results[value].state == State::Variable);
                    }
                } else {
                    bool unsolved = false;
                    // Any Variable operand makes the result Variable without evaluation. An
                    // Unsolved operand stops specialisation with false.
                    forEachOperand(w + position, [&](uint32_t operand) {
                        if (unsolved) {
                            return;
                        }
                        const uint32_t state = operand < results.size() ? results[operand].state : State::Unsolved;
                        if (state == State::Unsolved) {
                            fprintf(stderr, "Error in resolution of the operations. Operand %u was not solved.\n",
                                    operand);
                            unsolved = true;
                        }
                        variable = variable || state == State::Variable;
                    });
                    if (unsolved) {
                        return false;
                    }
                }
                results[resultId] = variable ? State{State::Variable, 0} : evaluate(*this, w + position, results);
                continue;
            }
            if (opcode != spv::OpBranchConditional && opcode != spv::OpSwitch) {
                continue;
            }
            // Word 1 is the condition of a conditional branch and the selector of a switch.
            const uint32_t condition = w[position + 1];
            if (condition >= results.size() || results[condition].state != State::Constant) {
                continue;
            }
            const uint32_t value = results[condition].value;
            const uint32_t length = w[position] >> 16;
            if (opcode == spv::OpBranchConditional) {
                const uint32_t taken = value != 0 ? w[position + 2] : w[position + 3];
                const uint32_t other = value != 0 ? w[position + 3] : w[position + 2];
                releaseLabel(other, context);
                uint32_t start = position;
                // A selection merge directly before the branch is replaced too. Its merge label
                // loses the reference the merge held, and the rewrite starts at the merge's first
                // word.
                if (index > 0) {
                    const uint32_t before = instructions[index - 1].wordIndex;
                    if (w[before] != Erased && (w[before] & 0xFFFFu) == spv::OpSelectionMerge) {
                        releaseLabel(w[before + 1], context);
                        start = before;
                    }
                }
                // The rewritten two-word instruction sends control to the taken label. For
                // example, a three-word merge plus a four-word branch leave 2 words rewritten and
                // 5 set to Erased.
                w[start] = 0x200F9u;
                w[start + 1] = taken;
                for (uint32_t k = start + 2; k < position + length; k++) {
                    w[k] = Erased;
                }
            } else {
                uint32_t match = None;
                // If several cases carry the selector value, the last one wins, because later
                // matches overwrite match.
                for (uint32_t k = 3; k + 1 < length; k += 2) {
                    if (w[position + k] == value) {
                        match = k;
                    }
                }
                // Every case except the match loses its reference, including cases that name the
                // same label as the match.
                for (uint32_t k = 3; k + 1 < length; k += 2) {
                    if (k != match) {
                        releaseLabel(w[position + k + 1], context);
                    }
                }
                uint32_t target = w[position + 2];
                // With a match, the default label is released and the matched label becomes the
                // sole target. Without one, the default stays.
                if (match != None) {
                    releaseLabel(target, context);
                    target = w[position + match + 1];
                }
                // The switch shrinks to three words that select on switchConstantId with a single
                // target, so every path goes there.
                w[position] = 0x300FBu;
                w[position + 1] = switchConstantId;
                w[position + 2] = target;
                for (uint32_t k = 3; k < length; k++) {
                    w[position + k] = Erased;
                }
                const uint32_t definition =
                    switchConstantId < resultInstructions.size() ? resultInstructions[switchConstantId] : None;
                // The new selector gains a use, which keeps its definition alive through later
                // releases.
                if (definition != None) {
                    scratch.outDegrees[definition]++;
                }
            }
            // The old condition or selector has lost its use in the branch and is released.
            scratch.foldIds.clear();
            scratch.foldIds.push_back(condition);
            releaseUses(context, scratch.foldIds);
        }

        // Decorations on definitions removed during folding are erased, so none remains that
        // points at an erased id.
        for (uint32_t decoration : decorations) {
            const uint32_t position = instructions[decoration].wordIndex;
            if (w[position] == Erased) {
                continue;
            }
            const uint32_t target = w[position + 1];
            const uint32_t definition = target < resultInstructions.size() ? resultInstructions[target] : None;
            if (definition != None && w[instructions[definition].wordIndex] == Erased) {
                erase(w, position);
            }
        }
    }

    // Phis are pruned even without optimize, skipping any that were erased as part of a dead
    // block.
    for (uint32_t phi : phis) {
        if (w[instructions[phi].wordIndex] != Erased && !prunePhi(phi, context)) {
            return false;
        }
    }

    // Compaction: the surviving instructions move forward in module order.
    uint64_t write = HeaderWords;
    for (uint64_t read = HeaderWords; read < wordCount;) {
        const uint32_t first = w[read];
        const uint32_t length = first >> 16;
        // A zero length word is skipped on its own, which keeps the read position from getting
        // stuck.
        if (first == Erased || length == 0) {
            read++;
            continue;
        }
        const uint32_t opcode = first & 0xFFFFu;
        // Source and name debug instructions are dropped only when optimizing.
        const bool debug = opcode == spv::OpSource || opcode == spv::OpName || opcode == spv::OpMemberName;
        if (!(optimize && debug)) {
            // The destination never passes the source, so memmove moves the overlapping ranges
            // correctly. The header words before HeaderWords stay in place unchanged.
            std::memmove(w + write, w + read, size_t(length) * 4);
            write += length;
        }
        read += length;
    }
    // The output is trimmed to the compacted size; write never exceeds wordCount, and the minimum
    // keeps the size within it.
    output.resize(size_t(std::min<uint64_t>(write, wordCount)) * 4);
    return true;
}
