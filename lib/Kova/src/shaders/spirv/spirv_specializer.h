#pragma once

// A SPIR-V module held in analysed form: every instruction and result id indexed, the
// specialisation constants located, and the dependency graph between instructions with the
// order in which the specialisation evaluates them. The module words are borrowed.

#include <cstdint>
#include <vector>

class SpirvSpecializer {
public:
    struct Instruction {
        uint32_t wordIndex;
        // Newest edge that starts here; 0xFFFFFFFF when none.
        uint32_t firstEdge;
    };

    struct Edge {
        uint32_t targetInstruction;
        // Next older edge of the same source; 0xFFFFFFFF ends the list.
        uint32_t nextEdge;
    };

    struct SpecConstantRef {
        uint32_t constantInstruction;
        uint32_t decorationInstruction;
    };

    struct OperandLayout {
        uint32_t firstWord = 0;
        // 0xFFFFFFFF: up to the end of the instruction.
        uint32_t slotCount = 0;
        uint32_t stride = 1;
        // 0xFFFFFFFF: no literal slot.
        uint32_t literalSlot = 0xFFFFFFFFu;
        bool literalIsString = false;
    };

    // A new value for the OpSpecConstant of a SpecId, in the order of its literal words.
    struct SpecConstant {
        uint32_t specId = 0;
        std::vector<uint32_t> values;
    };

    struct ResultState {
        enum : uint32_t { Unsolved = 0, Constant = 1, Variable = 2 };
        uint32_t state = Unsolved;
        uint32_t value = 0;
    };

    // The lists of one specialisation, kept per thread so that their capacity is reused.
    struct Scratch {
        std::vector<uint32_t> inDegrees;
        std::vector<uint32_t> outDegrees;
        std::vector<ResultState> results;
        std::vector<uint32_t> droppedValues;
        std::vector<uint32_t> labels;
        std::vector<uint32_t> ids;
        std::vector<uint32_t> foldIds;
    };

    // What the dead-code removal works on during one specialisation.
    struct Context {
        const SpirvSpecializer* specializer;
        uint32_t* words;
        Scratch* scratch;
    };

    static constexpr uint32_t None = 0xFFFFFFFFu;
    static constexpr uint32_t AllSlots = 0xFFFFFFFFu;
    static constexpr uint32_t HeaderWords = 5;
    // SpecIds above this are refused: the table of constants is indexed by SpecId.
    static constexpr uint32_t MaxSpecId = 65535;

    // The module (byteSize / 4 whole words) is analysed; false, with one message on the
    // standard error stream, when it cannot be.
    bool parse(const uint32_t* words, uint64_t byteSize);
    bool parseWords();
    bool buildGraph();
    bool sort();

    // Writes the module with the given constants into output (bytes); with optimize, folds
    // the integer and boolean expressions those constants decide, the branches and switches
    // on them, and removes what becomes unreachable or unused. False, with a message, when
    // the module cannot be specialised; the output is not a module then. The specialiser is
    // only read: threads may call this at the same time.
    bool specialize(const SpecConstant* constants, uint32_t count, std::vector<uint8_t>& output, bool optimize) const;

    // Dead-code removal within one specialisation.
    static void releaseUses(Context& context, std::vector<uint32_t>& ids);
    static void releaseLabel(uint32_t labelId, Context& context);
    static bool prunePhi(uint32_t phiInstruction, Context& context);

    // The operand slots of an opcode; false for opcodes without id operands of this kind.
    static bool operandLayout(uint32_t opcode, OperandLayout& layout);
    // The grammar's name of an opcode, "Unknown" for a number it does not know.
    static const char* opcodeName(uint32_t opcode);

    const uint32_t* words = nullptr;
    uint64_t wordCount = 0;
    std::vector<Instruction> instructions;
    std::vector<uint32_t> inDegrees;
    std::vector<uint32_t> outDegrees;
    std::vector<uint32_t> evaluationOrder;
    std::vector<uint32_t> resultInstructions;
    std::vector<SpecConstantRef> specConstants;
    std::vector<uint32_t> decorations;
    std::vector<uint32_t> phis;
    std::vector<Edge> edges;
    uint32_t switchConstantId = None;

private:
    void addEdge(uint32_t source, uint32_t target);
    uint32_t opcodeAt(uint32_t instruction) const { return words[instructions[instruction].wordIndex] & 0xFFFFu; }
    uint32_t lengthAt(uint32_t instruction) const { return words[instructions[instruction].wordIndex] >> 16; }
    // The instruction defining an id, or None when the id is out of range or undefined.
    uint32_t definitionOf(uint32_t id) const { return id < resultInstructions.size() ? resultInstructions[id] : None; }
};
