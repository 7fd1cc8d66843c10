#pragma once
// Assembles creature behaviour scripts for tests: opcode words and their operands, with
// labels that resolve to the N64 addresses of the commands they mark.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace game::creatures::testing {

// An operand: a plain word, or the address of a label.
struct Operand {
    Operand(int32_t v) : value(v) {}
    Operand(const char* name) : label(name) {}
    int32_t value = 0;
    std::string label;
};

class ScriptAssembler {
public:
    explicit ScriptAssembler(uint32_t base = 0x80500000) : base_(base) {}

    // Marks the next command.
    ScriptAssembler& label(const std::string& name);
    // One command: its opcode word, then its operands.
    ScriptAssembler& op(int32_t code, std::initializer_list<Operand> operands = {});
    // One command given as its words, the opcode first.
    ScriptAssembler& words(const std::vector<Operand>& command);

    // Writes the words into game memory and gives the script's first address. A label
    // that was never placed fails the test.
    uint32_t put(uint8_t* rdram) const;

    uint32_t base() const { return base_; }
    uint32_t address(const std::string& name) const;
    // Address of the command with index `n` (0 = the first).
    uint32_t command(size_t n) const { return commands_.at(n); }
    uint32_t end() const { return base_ + 4 * static_cast<uint32_t>(words_.size()); }

private:
    uint32_t base_;
    std::vector<Operand> words_;
    std::vector<uint32_t> commands_;
    std::map<std::string, uint32_t> labels_;
};

} // namespace game::creatures::testing
