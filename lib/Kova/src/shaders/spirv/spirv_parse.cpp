// Parsing of a SPIR-V module into the specialiser's indexes: the header and instruction
// scan, the dependency graph and the evaluation order.
#define SPV_ENABLE_UTILITY_CODE
#include <spirv/unified1/spirv.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>

#include "spirv_op_names.h"
#include "spirv_specializer.h"

namespace {

// The required first word of a SPIR-V module; a byte-swapped module does not match and is
// rejected.
constexpr uint32_t MagicNumber = 0x07230203u;
// The version word holds the major version in bits 16–23 and the minor version in bits 8–15, so
// this is 1.6; any newer module fails the parse.
constexpr uint32_t MaxVersion = 0x10600u;
// SPIR-V's universal limit on the id bound; spirv-val refuses a module above it.
constexpr uint32_t MaxIdBound = 0x3FFFFFu;

// The opcodes the specialiser understands; any other makes the parse fail.
constexpr std::array<bool, 401> acceptedOpcodes = [] {
    // Built at compile time from single opcodes and inclusive ranges; the value-initialised array
    // starts all false.
    std::array<bool, 401> accepted{};
    const auto range = [&](uint32_t first, uint32_t last) {
        for (uint32_t op = first; op <= last; op++) {
            accepted[op] = true;
        }
    };
    for (uint32_t op : {1u,  3u,  5u,  6u,  10u,  11u,  12u,  32u,  33u,  46u,  50u,  59u,  61u,
                        62u, 65u, 71u, 72u, 103u, 106u, 124u, 154u, 155u, 207u, 208u, 209u, 400u}) {
        accepted[op] = true;
    }
    range(14, 17);
    range(19, 30);
    range(41, 44);
    range(54, 57);
    range(79, 84);
    range(86, 100);
    range(109, 112);
    range(126, 152);
    range(164, 191);
    range(194, 205);
    range(245, 255);
    return accepted;
}();

// Opcodes of 401 and above fall outside the table and count as not accepted, so the lookup never
// indexes past it.
bool accepted(uint32_t opcode) {
    return opcode < acceptedOpcodes.size() && acceptedOpcodes[opcode];
}

// spv::HasResultAndType comes from the utility code enabled by SPV_ENABLE_UTILITY_CODE at the top.
void resultAndType(uint32_t opcode, bool& hasResult, bool& hasResultType) {
    spv::HasResultAndType(spv::Op(opcode), &hasResult, &hasResultType);
}

// The labels a branch or merge instruction names: first word, count (AllSlots: to the end),
// stride.
bool controlFlowTargets(uint32_t opcode, uint32_t& first, uint32_t& count, uint32_t& stride) {
    // Word offsets count the opcode word as 0. OpLoopMerge names its merge and continue labels,
    // and OpBranchConditional names its two labels after the condition. OpSwitch has its default
    // label at word 2 followed by (literal, label) pairs, so a stride of 2 from word 2 reads words
    // 2, 4, 6 and so on.
    switch (opcode) {
    case spv::OpLoopMerge: first = 1, count = 2, stride = 1; return true;
    case spv::OpSelectionMerge: first = 1, count = 1, stride = 1; return true;
    case spv::OpBranch: first = 1, count = 1, stride = 1; return true;
    case spv::OpBranchConditional: first = 2, count = 2, stride = 1; return true;
    case spv::OpSwitch: first = 2, count = SpirvSpecializer::AllSlots, stride = 2; return true;
    default: return false;
    }
}

// The words that the specialiser reads at fixed places of a branch, merge or decoration
// when it folds: the opcode word and every operand up to the last one it reads.
uint32_t fixedWords(uint32_t opcode) {
    // parseWords rejects any instruction shorter than this count. Example: OpBranchConditional
    // needs its opcode, its condition and both labels, 4 words.
    switch (opcode) {
    case spv::OpBranch: return 2;
    case spv::OpSelectionMerge:
    case spv::OpSwitch:
    case spv::OpDecorate: return 3;
    case spv::OpLoopMerge:
    case spv::OpBranchConditional:
    case spv::OpMemberDecorate: return 4;
    default: return 1;
    }
}

} // namespace

// Binary search over spirvOpNames, which must be sorted by opcode; an opcode missing from the
// table gives "Unknown".
const char* SpirvSpecializer::opcodeName(uint32_t opcode) {
    const SpirvOpName* end = spirvOpNames + sizeof(spirvOpNames) / sizeof(spirvOpNames[0]);
    const SpirvOpName* found = std::lower_bound(
        spirvOpNames, end, opcode, [](const SpirvOpName& entry, uint32_t value) { return entry.opcode < value; });
    return (found != end && found->opcode == opcode) ? found->name : "Unknown";
}

// Describes where an instruction's id operands sit, so buildGraph can add an edge from each
// operand's definition. firstWord is the first operand word, and slotCount is the operand count or
// AllSlots for the rest of the instruction. stride is the step between operands, and literalSlot
// is a skipped literal slot (a string when literalIsString). Returns false for opcodes with no
// tracked operands.
bool SpirvSpecializer::operandLayout(uint32_t opcode, OperandLayout& layout) {
    layout = OperandLayout{};
    const auto set = [&](uint32_t first, uint32_t slots, uint32_t stride = 1, uint32_t literal = None,
                         bool literalIsString = false) {
        layout.firstWord = first;
        layout.slotCount = slots;
        layout.stride = stride;
        layout.literalSlot = literal;
        layout.literalIsString = literalIsString;
        return true;
    };
    switch (opcode) {
    // Example: set(3, AllSlots, 1, 1) reads word 3 as an id, skips word 4 as a literal, then reads
    // ids from word 5 to the end.
    case 12: return set(3, AllSlots, 1, 1);
    // The string in slot 1 spans up to the word holding its nul, and id scanning resumes after
    // that word.
    case 15: return set(2, AllSlots, 1, 1, true);
    case 16:
    case 71:
    case 72:
    case 250:
    case 251:
    case 254: return set(1, 1);
    case 23:
    case 25:
    case 27:
    case 29: return set(2, 1);
    case 28: return set(2, 2);
    case 30:
    case 33: return set(2, AllSlots);
    case 44:
    case 57:
    case 65:
    case 80: return set(3, AllSlots);
    case 54:
    case 59: return set(4, 1);
    case 62: return set(1, 2);
    case 169:
    case 202:
    case 203: return set(3, 3);
    case 201: return set(3, 4);
    // A stride of 2 reads words 3, 5, 7 and so on, skipping the word between ids.
    case 245: return set(3, AllSlots, 2);
    case 87:
    case 88:
    case 91:
    case 92:
    case 95:
    case 98: return set(3, AllSlots, 1, 2);
    case 89:
    case 90:
    case 93:
    case 94:
    case 96:
    case 97: return set(3, AllSlots, 1, 3);
    case 99: return set(1, AllSlots, 1, 3);
    default: break;
    }
    // Opcodes not in the switch fall to these groups: one id operand at word 3, or two at words 3
    // and 4, after the result type and result id.
    const bool oneOperand = opcode == 32 || opcode == 61 || opcode == 81 || opcode == 83 || opcode == 84 ||
                            opcode == 100 || opcode == 106 || (opcode >= 109 && opcode <= 112) || opcode == 124 ||
                            opcode == 126 || opcode == 127 || opcode == 154 || opcode == 155 || opcode == 168 ||
                            opcode == 200 || opcode == 204 || opcode == 205 || (opcode >= 207 && opcode <= 209) ||
                            opcode == 400;
    if (oneOperand) {
        return set(3, 1);
    }
    const bool twoOperands = opcode == 79 || opcode == 82 || opcode == 86 || opcode == 103 ||
                             (opcode >= 128 && opcode <= 152) || (opcode >= 164 && opcode <= 167) ||
                             (opcode >= 170 && opcode <= 191) || (opcode >= 194 && opcode <= 199);
    if (twoOperands) {
        return set(3, 2);
    }
    return false;
}

// Each source's edges form a singly linked list. A new edge is pushed onto the front, so edges are
// visited newest first, and a firstEdge of None marks an empty list.
void SpirvSpecializer::addEdge(uint32_t source, uint32_t target) {
    edges.push_back({target, instructions[source].firstEdge});
    instructions[source].firstEdge = uint32_t(edges.size() - 1);
}

// Clears the indexes of any earlier parse, then runs three stages that each stop the parse on
// failure. Only the moduleWords pointer is stored, so the words must stay valid while the indexes
// are used. byteSize is truncated to whole words: 23 bytes give 5 words.
bool SpirvSpecializer::parse(const uint32_t* moduleWords, uint64_t byteSize) {
    instructions.clear();
    inDegrees.clear();
    outDegrees.clear();
    evaluationOrder.clear();
    resultInstructions.clear();
    specConstants.clear();
    decorations.clear();
    phis.clear();
    edges.clear();
    words = moduleWords;
    wordCount = byteSize / 4;
    if (byteSize < HeaderWords * 4) {
        fprintf(stderr, "Not enough words in SPIR-V.\n");
        return false;
    }
    return parseWords() && buildGraph() && sort();
}

bool SpirvSpecializer::parseWords() {
    if (wordCount < HeaderWords) {
        fprintf(stderr, "Not enough words in SPIR-V.\n");
        return false;
    }
    if (words[0] != MagicNumber) {
        fprintf(stderr, "Invalid SPIR-V Magic Number on header.\n");
        return false;
    }
    if (words[1] > MaxVersion) {
        fprintf(stderr, "SPIR-V Version is too new for the library. Max version for the library is 0x%X.\n",
                MaxVersion);
        return false;
    }
    // Ids may be sparse, so the bound may be far above the word count; only SPIR-V's own
    // limit caps it (the id table then holds at most 16 MiB). The instruction and edge lists
    // are reserved for what the module's words can hold, not for the bound.
    const uint32_t bound = words[3];
    if (bound > MaxIdBound) {
        fprintf(stderr, "SPIR-V Parsing error. Id bound %u is above the limit of %u.\n", bound, MaxIdBound);
        return false;
    }
    // The header check above guarantees that wordCount - HeaderWords cannot underflow. Each
    // instruction takes at least one word, so this also bounds the instruction count.
    const size_t expected = size_t(std::min<uint64_t>(bound, wordCount - HeaderWords));
    instructions.reserve(expected);
    edges.reserve(expected);
    // Maps each id to the index of the instruction defining it; None marks an undefined id. A
    // repeated result id keeps the later instruction.
    resultInstructions.assign(bound, None);
    for (uint64_t position = HeaderWords; position < wordCount;) {
        // The first word packs the length in its high 16 bits and the opcode in its low 16:
        // 0x00040015 is 4 words with opcode 21.
        const uint32_t opcode = words[position] & 0xFFFFu;
        const uint32_t length = words[position] >> 16;
        // Each instruction must advance the scan and end inside the module.
        if (length == 0) {
            fprintf(stderr, "SPIR-V Parsing error. Instruction of no words at word %u.\n", uint32_t(position));
            return false;
        }
        if (position + length > wordCount) {
            fprintf(stderr, "SPIR-V Parsing error. Instruction at word %u runs past the end of the module.\n",
                    uint32_t(position));
            return false;
        }
        bool hasResult = false;
        bool hasResultType = false;
        resultAndType(opcode, hasResult, hasResultType);
        // The result type id comes before the result id, so the result id is word 2 when there is
        // a type and word 1 when there is none.
        const uint32_t needed = 1 + (hasResultType ? 1 : 0) + (hasResult ? 1 : 0);
        if (length < needed) {
            fprintf(stderr, "SPIR-V Parsing error. Instruction at word %u is too short for its result.\n",
                    uint32_t(position));
            return false;
        }
        if (length < fixedWords(opcode)) {
            fprintf(stderr, "SPIR-V Parsing error. Instruction at word %u is too short for its operands.\n",
                    uint32_t(position));
            return false;
        }
        const uint32_t index = uint32_t(instructions.size());
        if (hasResult) {
            const uint32_t id = words[position + (hasResultType ? 2 : 1)];
            if (id >= bound) {
                fprintf(stderr, "SPIR-V Parsing error. Invalid Result ID: %u.\n", id);
                return false;
            }
            resultInstructions[id] = index;
        }
        if (opcode == spv::OpDecorate || opcode == spv::OpMemberDecorate) {
            decorations.push_back(index);
        } else if (opcode == spv::OpPhi) {
            phis.push_back(index);
        }
        // firstEdge starts as None; buildGraph adds the outgoing edges later.
        instructions.push_back({uint32_t(position), None});
        position += length;
    }
    return true;
}

// Adds edges from each definition to its users: the result type, the id operands given by
// operandLayout, phi parent blocks, and SpecId decorations. Branch and merge targets get edges
// from the branch to the label. It also remembers the first integer OpConstant as the switch
// replacement and records spec constants by SpecId. An unaccepted opcode or an undefined id stops
// the graph.
bool SpirvSpecializer::buildGraph() {
    const uint32_t bound = uint32_t(resultInstructions.size());
    bool hasSwitch = false;
    for (uint32_t i = 0; i < uint32_t(instructions.size()); i++) {
        const uint32_t* w = words + instructions[i].wordIndex;
        const uint32_t opcode = w[0] & 0xFFFFu;
        const uint32_t length = w[0] >> 16;
        if (!accepted(opcode)) {
            fprintf(stderr, "%s is not supported yet.\n", opcodeName(opcode));
            return false;
        }
        bool hasResult = false;
        bool hasResultType = false;
        resultAndType(opcode, hasResult, hasResultType);
        if (hasResultType) {
            const uint32_t typeId = w[1];
            if (typeId >= bound) {
                fprintf(stderr, "SPIR-V Parsing error. Invalid Type ID: %u.\n", typeId);
                return false;
            }
            const uint32_t type = resultInstructions[typeId];
            if (type == None) {
                fprintf(stderr, "SPIR-V Parsing error. Result %u is not valid.\n", typeId);
                return false;
            }
            addEdge(type, i);
            // Only the first OpConstant of an OpTypeInt type is taken; after it, switchConstantId
            // is no longer None and later constants are ignored.
            if (opcode == spv::OpConstant && switchConstantId == None && opcodeAt(type) == spv::OpTypeInt) {
                switchConstantId = w[2];
            }
        }

        OperandLayout layout;
        if (operandLayout(opcode, layout)) {
            uint32_t offset = layout.firstWord;
            // The loop runs for slotCount slots, or with AllSlots until the operand words run out.
            // Reaching the end of the instruction simply stops it, so trailing operands may be
            // absent.
            for (uint32_t slot = 0; layout.slotCount == AllSlots || slot < layout.slotCount; slot++) {
                if (slot == layout.literalSlot) {
                    if (!layout.literalIsString) {
                        offset += 1;
                        continue;
                    }
                    // A string ends with a nul inside the instruction: (length + 4) / 4 words.
                    uint32_t end = offset;
                    // A word ends the string when any of its four bytes is zero; that word is the
                    // string's last.
                    bool terminated = false;
                    for (; end < length && !terminated; end++) {
                        const uint32_t word = w[end];
                        terminated = (word & 0xFFu) == 0 || (word & 0xFF00u) == 0 || (word & 0xFF0000u) == 0 ||
                                     (word & 0xFF000000u) == 0;
                    }
                    if (!terminated) {
                        fprintf(stderr, "SPIR-V Parsing error. Unterminated string in instruction %u.\n", i);
                        return false;
                    }
                    offset = end;
                    continue;
                }
                if (offset >= length) {
                    break;
                }
                const uint32_t id = w[offset];
                if (id >= bound) {
                    fprintf(stderr, "SPIR-V Parsing error. Invalid Operand ID: %u.\n", id);
                    return false;
                }
                if (resultInstructions[id] == None) {
                    fprintf(stderr, "SPIR-V Parsing error. Result %u is not valid.\n", id);
                    return false;
                }
                addEdge(resultInstructions[id], i);
                offset += layout.stride;
            }
        }

        uint32_t first = 0, count = 0, stride = 0;
        if (controlFlowTargets(opcode, first, count, stride)) {
            if (opcode == spv::OpSwitch) {
                hasSwitch = true;
                // Case literals are read as one word: a wider selector does not fit.
                const uint32_t selector = length > 1 ? definitionOf(w[1]) : None;
                if (selector != None) {
                    const uint32_t* s = words + instructions[selector].wordIndex;
                    bool selectorResult = false, selectorType = false;
                    resultAndType(s[0] & 0xFFFFu, selectorResult, selectorType);
                    const uint32_t type = selectorType ? definitionOf(s[1]) : None;
                    // An OpTypeInt's width is its word 2, and any width above 32 fails. A type too
                    // short to hold a width passes.
                    if (type != None && opcodeAt(type) == spv::OpTypeInt && lengthAt(type) > 2 &&
                        words[instructions[type].wordIndex + 2] > 32) {
                        fprintf(stderr, "SPIR-V Parsing error. OpSwitch on a selector wider than 32 bits is not "
                                        "supported.\n");
                        return false;
                    }
                }
            }
            uint32_t offset = first;
            for (uint32_t k = 0; (count == AllSlots || k < count) && offset < length; k++, offset += stride) {
                const uint32_t label = definitionOf(w[offset]);
                if (label == None) {
                    fprintf(stderr, "SPIR-V Parsing error. Invalid Operand ID: %u.\n", w[offset]);
                    return false;
                }
                // These edges run from the branch to its target label, the opposite direction of
                // operand edges.
                addEdge(i, label);
            }
        }

        // Phi operands are (value, parent) pairs starting at word 3, so the parents sit at words
        // 4, 6, 8 and so on. Each parent label gets an edge to the phi.
        if (opcode == spv::OpPhi && length >= 4) {
            for (uint32_t offset = 4; offset < length; offset += 2) {
                const uint32_t parent = definitionOf(w[offset]);
                if (parent == None) {
                    fprintf(stderr, "SPIR-V Parsing error. Invalid Parent ID: %u.\n", w[offset]);
                    return false;
                }
                addEdge(parent, i);
            }
        }

        // Records, per SpecId, the decorated constant's instruction and the decoration's own
        // instruction. The table grows to the largest SpecId seen, with gaps filled by {None,
        // None}, and a repeated SpecId keeps the later pair.
        if (opcode == spv::OpDecorate && length >= 4 && w[2] == spv::DecorationSpecId) {
            const uint32_t target = definitionOf(w[1]);
            if (target == None) {
                fprintf(stderr, "SPIR-V Parsing error. Invalid Operand ID: %u.\n", w[1]);
                return false;
            }
            const uint32_t specId = w[3];
            if (specId > MaxSpecId) {
                fprintf(stderr, "SPIR-V Parsing error. SpecId %u is above %u.\n", specId, MaxSpecId);
                return false;
            }
            if (specConstants.size() < size_t(specId) + 1) {
                specConstants.resize(size_t(specId) + 1, {None, None});
            }
            specConstants[specId] = {target, i};
        }
    }
    // A switch needs an integer constant to stand in for it, and none was found anywhere in the
    // module.
    if (hasSwitch && switchConstantId == None) {
        fprintf(stderr, "Unable to find an OpConstantInt to use as replacement for switches. Adding this "
                        "instruction automatically is not supported yet.\n");
        return false;
    }
    return true;
}

// Orders instructions so each comes after everything it depends on, and stores each instruction's
// in-degree and out-degree. Kahn's traversal only proves that the graph has no cycle; the final
// order is then rebuilt by dependency level.
bool SpirvSpecializer::sort() {
    const uint32_t count = uint32_t(instructions.size());
    inDegrees.assign(count, 0);
    outDegrees.assign(count, 0);
    for (uint32_t s = 0; s < count; s++) {
        for (uint32_t e = instructions[s].firstEdge; e != None; e = edges[e].nextEdge) {
            inDegrees[edges[e].targetInstruction]++;
            outDegrees[s]++;
        }
    }
    // Kahn's traversal over a copy of the in-degrees.
    std::vector<uint32_t> remaining = inDegrees;
    std::vector<uint32_t> stack;
    for (uint32_t i = 0; i < count; i++) {
        if (remaining[i] == 0) {
            stack.push_back(i);
        }
    }
    evaluationOrder.clear();
    evaluationOrder.reserve(count);
    // A stack suffices because this order is replaced below; only whether every instruction was
    // reached matters.
    while (!stack.empty()) {
        const uint32_t a = stack.back();
        stack.pop_back();
        evaluationOrder.push_back(a);
        for (uint32_t e = instructions[a].firstEdge; e != None; e = edges[e].nextEdge) {
            const uint32_t t = edges[e].targetInstruction;
            if (--remaining[t] == 0) {
                stack.push_back(t);
            }
        }
    }
    if (evaluationOrder.size() < count) {
        fprintf(stderr, "Sorting shader failed, possibly due to a cyclic dependency in the instruction graph "
                        "(possibly from loop operations).\n");
        return false;
    }
    // Levels: the longest dependency chain ending at each instruction.
    std::vector<uint32_t> levels(count, 0);
    // Walking in topological order makes each source's level final before it is pushed to its
    // targets. Example: a type gets level 0, a constant of that type level 1, and an add using
    // both the type and the constant level 2.
    for (uint32_t a : evaluationOrder) {
        for (uint32_t e = instructions[a].firstEdge; e != None; e = edges[e].nextEdge) {
            uint32_t& level = levels[edges[e].targetInstruction];
            level = std::max(level, levels[a] + 1);
        }
    }
    // Instructions are re-listed in module order and stably sorted by level, so module order is
    // kept within a level. Each edge raises its target's level, so every instruction still comes
    // after all of its dependencies.
    for (uint32_t i = 0; i < count; i++) {
        evaluationOrder[i] = i;
    }
    std::stable_sort(evaluationOrder.begin(), evaluationOrder.end(),
                     [&](uint32_t x, uint32_t y) { return levels[x] < levels[y]; });
    return true;
}
