#pragma once
// Builds one translated function from operation records with the live generator, for
// tests that run the emitted code.
#include <n64vantor/live_generator.h>

#include <functional>
#include <memory>
#include <vector>

namespace n64vantor_test {

inline N64Vantor::InstructionOperands operands(uint32_t rd, uint32_t rs, uint32_t rt, uint16_t immediate = 0) {
    N64Vantor::InstructionOperands o;
    o.rd = rd;
    o.rs = rs;
    o.rt = rt;
    o.immediate = immediate;
    return o;
}

inline N64Vantor::InstructionOperands float_operands(uint32_t fd, uint32_t fs, uint32_t ft) {
    N64Vantor::InstructionOperands o;
    o.fd = fd;
    o.fs = fs;
    o.ft = ft;
    return o;
}

// One function (index 0) whose body `emit` writes; the output is kept until the
// object is destroyed. `function()` is null when the generator refused the body.
class GeneratedFunction {
public:
    explicit GeneratedFunction(const std::function<void(N64Vantor::LiveGenerator&)>& emit,
                               N64Vantor::LiveGeneratorInputs inputs = {}) {
        N64Vantor::LiveGenerator generator(1, inputs);
        N64Vantor::CodeContext context;
        generator.emit_function_start("test_function", 0);
        emit(generator);
        generator.emit_return(context, 0);
        generator.emit_function_end();
        failed_ = generator.failed();
        output_ = generator.finish();
    }

    MipsFunction* function() const { return output_.good ? output_.functions[0] : nullptr; }
    bool failed() const { return failed_; }
    const N64Vantor::LiveGeneratorOutput& output() const { return output_; }

private:
    bool failed_ = false;
    N64Vantor::LiveGeneratorOutput output_;
};

} // namespace n64vantor_test
