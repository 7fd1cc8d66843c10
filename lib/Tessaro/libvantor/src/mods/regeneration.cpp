// Hooked game functions: the game's statically translated code holds no hook calls, so a
// game function that mods hook is translated again from the cartridge image with the calls
// of its hook slots built in, and its host function is redirected to the new code.
#include <vantor/mods/mod_manager.h>

#include <n64vantor/code_context.h>
#include <n64vantor/live_generator.h>
#include <vantor/sections.h>

#include <platform/memory.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vantor::mods {

namespace {

// Where a planned section of the game or of the original-section table comes from.
struct PlanSource {
    // original picks the table each accessor reads. When true, a section index refers to the
    // original-section table. When false, it is a code-section index, narrowed to uint16_t for
    // those lookups.
    bool original = false;

    bool find_section(const SectionRomMap& map, uint32_t rom, size_t& index) const {
        auto it = map.find(rom);
        if (it == map.end()) {
            return false;
        }
        index = it->second;
        return true;
    }
    uint32_t ram(size_t index) const {
        return original ? static_cast<uint32_t>(get_original_section_vram(index))
                        : get_code_section_ram(static_cast<uint16_t>(index));
    }
    uint16_t number(size_t index) const {
        return original ? static_cast<uint16_t>(index)
                        : static_cast<uint16_t>(get_code_section_number(static_cast<uint16_t>(index)));
    }
    std::span<const RelocEntry> relocations(size_t index) const {
        return original ? get_original_section_relocations(index)
                        : get_code_section_relocations(static_cast<uint16_t>(index));
    }
    bool function(size_t index, uint32_t offset, CodeFunction& out) const {
        return original ? find_original_function(index, offset, out)
                        : find_code_function(static_cast<uint16_t>(index), offset, out);
    }
};

// The parameter text is the error text, a colon, then the section and function text, for example
// "<error>:section: 0x1000 func: 0x80001234".
std::vector<ModLoadErrorDetails> plan_error(CodeLoadingError error, const HookDefinition& definition) {
    return {{"", ModLoadingError::FailedToLoadCode,
             std::string(code_loading_error_text(error)) + ":" +
                 section_function_text(definition.section_rom, definition.function_vram)}};
}

// Expects hooks sorted by section rom, then function vram, as sort_hooks_by_place leaves them.
// Each run of equal section rom then yields one section record, and each run of equal vram yields
// one function. A section record stores how many functions and relocations came before it, so its
// range ends where the next record starts. Functions found in base_patched are not regenerated.
// Their hooks go to patched_hooks with the patched position. A failure returns one error, and out
// keeps what was added before it.
std::vector<ModLoadErrorDetails> plan(std::span<const HookSlotEntry> hooks, const SectionRomMap& section_map,
                                      const BasePatchedMap* base_patched, const PlanSource& source,
                                      HookRegenerationList& out) {
    std::optional<uint32_t> current_rom;
    std::optional<uint32_t> current_vram;
    size_t section_index = 0;
    uint32_t section_ram = 0;
    std::span<const RelocEntry> section_relocations;
    // Where the hooks of the current function go: a function of the list, or the hooks on
    // functions the program patched.
    bool current_patched = false;
    FunctionPosition patched_position{};

    for (const auto& [definition, slot] : hooks) {
        if (definition.section_rom != current_rom) {
            if (!source.find_section(section_map, definition.section_rom, section_index)) {
                return plan_error(CodeLoadingError::InvalidHook, definition);
            }
            section_ram = source.ram(section_index);
            section_relocations = source.relocations(section_index);
            out.sections.push_back({definition.section_rom, section_ram, source.number(section_index),
                                    out.functions.size(), out.relocations.size(), !section_relocations.empty()});
            current_rom = definition.section_rom;
            // Forgetting the function makes the first hook of a new section look up its function,
            // even if its vram equals the previous one.
            current_vram.reset();
        }
        if (definition.function_vram != current_vram) {
            // Function lookups take an offset into the section, for example vram 0x80001234 in a
            // section at 0x80001000 gives 0x234.
            const uint32_t offset = definition.function_vram - section_ram;
            CodeFunction function{};
            if (!source.function(section_index, offset, function)) {
                return plan_error(CodeLoadingError::InvalidHook, definition);
            }
            // A function with no ROM bytes has nothing to translate again.
            if (function.rom_size == 0) {
                return plan_error(CodeLoadingError::CannotBeHooked, definition);
            }
            current_vram = definition.function_vram;
            // Only consulted when a map was given; with nullptr every function is regenerated.
            auto patched =
                base_patched != nullptr ? base_patched->find(function.func) : BasePatchedMap::const_iterator{};
            current_patched = base_patched != nullptr && patched != base_patched->end();
            if (current_patched) {
                patched_position = patched->second;
            } else {
                out.functions.push_back({offset, function.rom_size});
                out.host_functions.push_back(function.func);
                for (const RelocEntry& reloc : section_relocations) {
                    // Keeps relocations inside the function; checking >= first keeps the unsigned
                    // subtraction from wrapping. With offset 0x100 and size 0x40, offsets 0x100
                    // through 0x13F are kept.
                    if (reloc.offset >= offset && reloc.offset - offset < function.rom_size) {
                        out.relocations.push_back(
                            {reloc.offset, reloc.target_section, reloc.target_section_offset, reloc.type});
                    }
                }
            }
        }
        // For a regenerated function, the slot is stored under its index in out.functions, in the
        // entry or return table by at_return.
        if (current_patched) {
            out.patched_hooks.push_back({patched_position, definition, slot});
            continue;
        }
        (definition.at_return ? out.return_hooks : out.entry_hooks)[out.functions.size() - 1] = slot;
    }
    return {};
}

// Stable, so hooks on the same function keep their given order.
void sort_hooks_by_place(std::vector<HookSlotEntry>& hooks) {
    std::stable_sort(hooks.begin(), hooks.end(), [](const HookSlotEntry& a, const HookSlotEntry& b) {
        return std::tie(a.first.section_rom, a.first.function_vram) <
               std::tie(b.first.section_rom, b.first.function_vram);
    });
}

} // namespace

std::string section_function_text(uint32_t section_rom, uint32_t vram) {
    char text[64];
    // The longest text, with both values at eight hex digits, is 36 characters, within the 64-byte
    // buffer.
    std::snprintf(text, sizeof(text), "section: 0x%x func: 0x%08x", section_rom, vram);
    return text;
}

// Twelve bytes: two fixed leading bytes, the 8-byte target address least significant byte first,
// then two fixed trailing bytes.
std::array<uint8_t, 12> absolute_jump(const void* target) {
    std::array<uint8_t, 12> jump{0x48, 0xB8};
    const auto address = reinterpret_cast<uint64_t>(target);
    for (int i = 0; i < 8; i++) {
        jump[2 + i] = static_cast<uint8_t>(address >> (8 * i));
    }
    jump[10] = 0xFF;
    jump[11] = 0xE0;
    return jump;
}

std::vector<ModLoadErrorDetails> plan_hooked_functions(std::span<const HookSlotEntry> hooks,
                                                       const SectionRomMap& section_map,
                                                       const BasePatchedMap& base_patched, HookRegenerationList& out) {
    // Plans against the game's code sections and sends hooks on patched functions aside.
    return plan(hooks, section_map, &base_patched, PlanSource{false}, out);
}

std::vector<ModLoadErrorDetails> plan_hooked_patched_functions(std::span<const HookSlotEntry> hooks,
                                                               const SectionRomMap& original_map,
                                                               HookRegenerationList& out) {
    // Plans against the original-section table with no patched map, so every hooked function there
    // is regenerated.
    return plan(hooks, original_map, nullptr, PlanSource{true}, out);
}

// Replaces context with a fresh one holding a copy of the whole image. It adds one section per
// planned section and one function per planned function, keeping the list's global function index.
// Each function's words come from the image at section rom plus offset. A function that runs past
// the image end stops the build with InvalidHook and names it in detail.
CodeLoadingError build_regeneration_context(N64Vantor::CodeContext& context, const HookRegenerationList& list,
                                            std::span<const uint8_t> image, std::string& detail) {
    context = N64Vantor::CodeContext{};
    context.rom.assign(image.begin(), image.end());
    context.sections.resize(list.sections.size());
    context.functions.resize(list.functions.size());
    for (size_t i = 0; i < list.sections.size(); i++) {
        const HookRegenerationList::Section& in = list.sections[i];
        // A section's functions and relocations run up to the next section's first index, or to
        // the list's end for the last section.
        const size_t function_end =
            i + 1 < list.sections.size() ? list.sections[i + 1].first_function : list.functions.size();
        const size_t relocation_end =
            i + 1 < list.sections.size() ? list.sections[i + 1].first_relocation : list.relocations.size();
        N64Vantor::Section& section = context.sections[i];
        section.rom_addr = in.rom_addr;
        section.ram_addr = in.ram_addr;
        section.name = "patch_section_" + std::to_string(i);
        section.relocatable = in.relocatable;
        for (size_t v = in.first_function; v < function_end; v++) {
            const HookRegenerationList::Function& f = list.functions[v];
            N64Vantor::Function& function = context.functions[v];
            function.vram = in.ram_addr + f.offset;
            function.rom = in.rom_addr + f.offset;
            // A size that is not a multiple of 4 drops its trailing bytes.
            const size_t words = f.size / 4;
            // Computed in 64 bits so rom plus size cannot wrap. At rom 0x1000 with 8 words, the
            // image must hold at least 0x1020 bytes.
            if (uint64_t(function.rom) + 4 * uint64_t(words) > image.size()) {
                detail = section_function_text(in.rom_addr, function.vram);
                return CodeLoadingError::InvalidHook;
            }
            function.words.resize(words);
            std::memcpy(function.words.data(), image.data() + function.rom, 4 * words);
            function.name = "patch_function_" + std::to_string(v);
            function.section_index = static_cast<uint16_t>(i);
            context.functions_by_vram[function.vram].push_back(v);
        }
        for (size_t k = in.first_relocation; k < relocation_end; k++) {
            const HookRegenerationList::Relocation& r = list.relocations[k];
            N64Vantor::Reloc reloc;
            reloc.address = in.ram_addr + r.offset;
            reloc.target_section_offset = r.target_offset;
            // Only relocations targeting the event section carry a symbol index, namely their
            // target offset.
            reloc.symbol_index = r.target_section == N64Vantor::kSectionEvent ? r.target_offset : 0;
            reloc.target_section = static_cast<uint16_t>(r.target_section);
            reloc.type = static_cast<uint8_t>(r.type);
            reloc.reference_symbol = true;
            section.relocs.push_back(reloc);
        }
    }
    return CodeLoadingError::Good;
}

std::unique_ptr<LiveTranslatorCodeHandle> ModManager::regenerate_hooked_functions(const HookRegenerationList& list,
                                                                                  std::span<const uint8_t> image,
                                                                                  CodeLoadingError& error,
                                                                                  std::string& detail) {
    // Set first so that every failure after the context build reports InternalError.
    error = CodeLoadingError::InternalError;
    std::unique_ptr<LiveTranslatorCodeHandle> handle;
    {
        // The context is scoped to this block and released once the handle is built and its
        // reference symbols are filled in.
        auto context = std::make_unique<N64Vantor::CodeContext>();
        if (const CodeLoadingError built = build_regeneration_context(*context, list, image, detail);
            built != CodeLoadingError::Good) {
            error = built;
            return nullptr;
        }
        context->keep_reference_relocations = true;
        context->use_lookup_for_all_function_calls = true;
        std::vector<size_t> source_sections;
        for (const HookRegenerationList::Section& section : list.sections) {
            source_sections.push_back(section.section_number);
        }
        // Handle function i is built from list.functions[i]. plan pushes host_functions in step
        // with functions, so index i matches both.
        handle = std::make_unique<LiveTranslatorCodeHandle>(*context, runtime_functions(0), list.entry_hooks,
                                                            list.return_hooks, std::move(source_sections), true);
        if (!handle->good()) {
            return nullptr;
        }
        std::string dropped;
        if (handle->populate_reference_symbols(*context, dropped) != CodeLoadingError::Good) {
            return nullptr;
        }
    }
    // The bytes each jump overwrites are kept, so that the unload can give the game its
    // own code back before the new code is released.
    for (size_t i = 0; i < list.host_functions.size(); i++) {
        MipsFunction* host = list.host_functions[i];
        std::array<uint8_t, 16> saved{};
        // Sixteen bytes are saved, more than the 12-byte jump writes, so a restore covers every
        // overwritten byte.
        std::memcpy(saved.data(), reinterpret_cast<const void*>(host), saved.size());
        const auto jump =
            absolute_jump(reinterpret_cast<const void*>(std::get<MipsFunction*>(handle->get_function_handle(i))));
        // On a failed write, every redirect recorded so far is undone, including ones from an
        // earlier call, before the new code is dropped.
        if (!platform::write_code(reinterpret_cast<void*>(host), jump.data(), jump.size())) {
            restore_redirected_functions();
            return nullptr;
        }
        redirected_functions_.emplace_back(host, saved);
    }
    error = CodeLoadingError::Good;
    return handle;
}

void ModManager::restore_redirected_functions() {
    // In reverse, so that if a function was redirected twice, the bytes saved first are written
    // last. The function ends with its own code.
    for (auto it = redirected_functions_.rbegin(); it != redirected_functions_.rend(); ++it) {
        platform::write_code(reinterpret_cast<void*>(it->first), it->second.data(), it->second.size());
    }
    redirected_functions_.clear();
}

std::vector<ModLoadErrorDetails> ModManager::regenerate_with_hooks(std::vector<HookSlotEntry> hooks,
                                                                   const SectionRomMap& section_map,
                                                                   const BasePatchedMap& base_patched,
                                                                   std::span<const uint8_t> rom_view) {
    const std::vector<ModLoadErrorDetails> internal_error{
        {"", ModLoadingError::FailedToLoadCode, code_loading_error_text(CodeLoadingError::InternalError)}};
    auto regeneration_error = [](CodeLoadingError error, const std::string& detail) {
        std::string param = code_loading_error_text(error);
        if (!detail.empty()) {
            param += ":" + detail;
        }
        return std::vector<ModLoadErrorDetails>{{"", ModLoadingError::FailedToLoadCode, std::move(param)}};
    };

    // plan requires hooks grouped by section and function; the vector is taken by value so it can
    // be sorted here.
    sort_hooks_by_place(hooks);
    HookRegenerationList list;
    if (std::vector<ModLoadErrorDetails> errors = plan_hooked_functions(hooks, section_map, base_patched, list);
        !errors.empty()) {
        return errors;
    }
    // With no regenerated game function, nothing is translated and regenerated_code_ keeps its
    // value.
    if (!list.functions.empty()) {
        CodeLoadingError error = CodeLoadingError::Good;
        std::string detail;
        regenerated_code_ = regenerate_hooked_functions(list, rom_view, error, detail);
        if (regenerated_code_ == nullptr) {
            return regeneration_error(error, detail);
        }
    }

    if (list.patched_hooks.empty()) {
        return {};
    }
    std::vector<ModLoadErrorDetails> errors;
    std::vector<HookSlotEntry> patched;
    for (const HookRegenerationList::PatchedHook& hook : list.patched_hooks) {
        // A hook on a patched function is rewritten against the original section: same section
        // rom, vram as the section's vram plus the function's recorded offset, same at_return and
        // slot.
        const size_t section = hook.position.section;
        CodeFunction function{};
        if (!get_original_function_record(section, hook.position.entry, function)) {
            errors = internal_error;
            break;
        }
        patched.push_back(
            {{static_cast<uint32_t>(get_original_section_rom(section)),
              static_cast<uint32_t>(get_original_section_vram(section)) + function.offset, hook.definition.at_return},
             hook.slot});
    }
    HookRegenerationList patched_list;
    if (errors.empty()) {
        sort_hooks_by_place(patched);
        // The rewritten hooks are sorted again because their order came from the patched
        // positions.
        errors = plan_hooked_patched_functions(patched, get_original_section_rom_map(), patched_list);
    }
    if (errors.empty() && !patched_list.functions.empty()) {
        CodeLoadingError error = CodeLoadingError::Good;
        std::string detail;
        // The original sections are translated from the patch data rather than from the cartridge
        // image.
        regenerated_patched_code_ = regenerate_hooked_functions(patched_list, get_patch_data(), error, detail);
        if (regenerated_patched_code_ == nullptr) {
            errors = internal_error;
        }
    }
    if (!errors.empty()) {
        // Nothing may stay redirected into code that is released.
        restore_redirected_functions();
        regenerated_code_.reset();
        regenerated_patched_code_.reset();
        // Any second-phase failure, including a specific planning error, is reported as the
        // generic internal error.
        return internal_error;
    }
    return {};
}

} // namespace vantor::mods
