#pragma once
// A bench mod placed at the addresses it was linked for and translated whole by the
// live generator, as the live code handle will do it: its sections are copied into the
// memory image, every function goes through LiveGenerator::translate_function, and the
// runtime's address-to-function lookup is served from the translated entries.
#include <n64vantor/live_generator.h>

#include <mips_bench/mips_bench.h>
#include <vantor/memory.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace n64vantor_test {

class PlacedMod {
public:
    // Reads, places and translates the bench mod `name` into `rdram`. Check `good()`.
    PlacedMod(const std::string& name, uint8_t* rdram) {
        N64Vantor::apply_translator_decoder_settings();
        const mips_bench::BenchMod mod = mips_bench::read_mod(name);
        const std::unordered_map<uint32_t, size_t> no_game_sections;
        if (N64Vantor::parse_mod_symbols(mod.symbols, mod.binary, no_game_sections, context) !=
            N64Vantor::ModSymbolsError::Good) {
            return;
        }
        context.rom = mod.binary;
        context.keep_reference_relocations = true;
        for (const N64Vantor::Section& section : context.sections) {
            for (uint32_t i = 0; i < section.size; i++) {
                vantor::mem_bu(rdram, section.ram_addr + i) = context.rom.at(section.rom_addr + i);
            }
            for (uint32_t i = 0; i < section.bss_size; i++) {
                vantor::mem_bu(rdram, section.ram_addr + section.size + i) = 0;
            }
            section_addresses_.push_back(static_cast<int32_t>(section.ram_addr));
        }
        translate();
    }
    ~PlacedMod() {
        if (current_ == this) {
            current_ = nullptr;
        }
    }
    PlacedMod(const PlacedMod&) = delete;
    PlacedMod& operator=(const PlacedMod&) = delete;

    bool good() const { return output.good; }

    // The exported function of that name, or null.
    MipsFunction* function(const std::string& name) const {
        for (size_t i = 0; i < context.functions.size(); i++) {
            if (context.functions[i].name == name) {
                return output.functions[i];
            }
        }
        return nullptr;
    }

    N64Vantor::CodeContext context;
    N64Vantor::LiveGeneratorOutput output;
    std::string messages; // what the translation printed for failed functions

private:
    void translate() {
        N64Vantor::LiveGeneratorInputs inputs;
        inputs.local_section_addresses = section_addresses_.data();
        inputs.get_function = &PlacedMod::get_function;
        N64Vantor::LiveGenerator generator(context.functions.size(), inputs);
        std::vector<std::vector<uint32_t>> statics(context.sections.size());
        for (size_t i = 0; i < context.functions.size(); i++) {
            std::ostringstream text;
            if (!generator.translate_function(context, i, text, statics, true)) {
                messages += "function " + std::to_string(i) + " was not translated\n";
                return;
            }
        }
        output = generator.finish();
        if (output.good) {
            by_vram_.clear();
            for (size_t i = 0; i < context.functions.size(); i++) {
                by_vram_[context.functions[i].vram] = output.functions[i];
            }
            current_ = this;
        }
    }

    // The runtime's lookup for calls through registers; an unknown address ends the
    // program, as the runtime's does.
    static MipsFunction* get_function(uint32_t vram) {
        if (current_) {
            if (auto it = current_->by_vram_.find(vram); it != current_->by_vram_.end()) {
                return it->second;
            }
        }
        std::fprintf(stderr, "no translated function at 0x%08X\n", vram);
        std::abort();
    }

    std::vector<int32_t> section_addresses_;
    std::unordered_map<uint32_t, MipsFunction*> by_vram_;
    static inline PlacedMod* current_ = nullptr;
};

} // namespace n64vantor_test
