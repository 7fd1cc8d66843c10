/*
 * Assembles a command script for tests as a list of words, each either a literal value or a
 * reference to a label. label records a name at the current end, and op or words start a new
 * command there and append its words. put writes every word, four bytes apart, from the base
 * address and resolves label references only then. Labels may therefore be used before they are
 * placed, as long as they are placed before put.
 */
#include <game/creatures/testing/script.h>

#include <vantor/memory.h>

#include <gtest/gtest.h>

namespace game::creatures::testing {

ScriptAssembler& ScriptAssembler::label(const std::string& name) {
    // A duplicate label is reported as a non-fatal test failure, and the later position still
    // overwrites the earlier one.
    EXPECT_FALSE(labels_.contains(name)) << "label " << name << " placed twice";
    labels_[name] = end();
    return *this;
}

ScriptAssembler& ScriptAssembler::op(int32_t code, std::initializer_list<Operand> operands) {
    // The command's start is logged before its code word is appended, so commands_ holds the
    // address of each code word.
    commands_.push_back(end());
    words_.emplace_back(code);
    for (const Operand& operand : operands) {
        words_.push_back(operand);
    }
    return *this;
}

ScriptAssembler& ScriptAssembler::words(const std::vector<Operand>& command) {
    commands_.push_back(end());
    words_.insert(words_.end(), command.begin(), command.end());
    return *this;
}

uint32_t ScriptAssembler::address(const std::string& name) const {
    const auto it = labels_.find(name);
    if (it == labels_.end()) {
        // An unknown label fails the test without stopping it and resolves to 0, which put then
        // writes as the word's value.
        ADD_FAILURE() << "label " << name << " is not placed";
        return 0;
    }
    return it->second;
}

uint32_t ScriptAssembler::put(uint8_t* rdram) const {
    for (size_t i = 0; i < words_.size(); i++) {
        const Operand& word = words_[i];
        // A word with a non-empty label takes that label's address. Any other word takes its value
        // cast to 32 bits, so a negative operand is stored in two's complement.
        const uint32_t value = word.label.empty() ? static_cast<uint32_t>(word.value) : address(word.label);
        vantor::mem_wu(rdram, base_ + 4 * static_cast<uint32_t>(i)) = value;
    }
    return base_;
}

} // namespace game::creatures::testing
