// The steps of a code mod's load at game start: its dependencies, its symbols and their
// placement in N64 memory, its code, and the linking of its imports, callbacks, hooks and
// section addresses.
#include <vantor/mods/mod_manager.h>

#include <n64vantor/live_generator.h>
#include <vantor/memory.h>
#include <vantor/mods/events.h>
#include <vantor/mods/hooks.h>
#include <vantor/sections.h>
#include <vantor/translated_code.h>

#include <platform/memory.h>

#include <cstring>
#include <tuple>

namespace vantor::mods {

namespace {

namespace fs = std::filesystem;

// The open part of the memory image: placed sections must lie inside it.
constexpr uint64_t kOpenMemoryStart = 0x80000000u;
// Exclusive end: in_open_memory accepts a block that ends exactly here but not one that reaches
// past it.
constexpr uint64_t kOpenMemoryEnd = 0xA0000000u;

// Flag of a replacement that may take over a function the program itself patched.
constexpr uint32_t kReplacementForce = 1;

// Major, minor and patch as signed numbers; the suffix takes no part.
bool version_lower(const Version& a, const Version& b) {
    // std::tie compares field by field in order, so 1.10.0 is not lower than 1.9.5: 10 beats 9 as
    // a number before the patch field is reached.
    return std::tie(a.major, a.minor, a.patch) < std::tie(b.major, b.minor, b.patch);
}

// Only the three numbers, as in "1.2.3", for the text of a dependency error; the suffix is left
// out as it is in the comparison.
std::string version_numbers(const Version& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

// Both bounds are checked in 64 bits, so start + size cannot wrap: start 0x9FFFFFF0 with size 0x10
// passes, with size 0x11 it fails.
bool in_open_memory(uint64_t start, uint64_t size) {
    return start >= kOpenMemoryStart && start + size <= kOpenMemoryEnd;
}

} // namespace

// Fills `errors` with every unmet required dependency of `mod`, checked against loaded_mods_,
// which holds only the mods selected for the current load. It also pins mods: the mod itself and
// each required dependency found present lose runtime_toggleable, even when that dependency's
// version is too low.
void ModManager::check_dependencies(OpenedMod& mod, std::vector<std::pair<ModLoadingError, std::string>>& errors) {
    // The caller's vector is reused, so what it held before is dropped and only this mod's
    // problems remain.
    errors.clear();
    if (!mod.manifest.dependencies.empty()) {
        // Any dependency, optional ones included, pins the mod itself.
        mod.runtime_toggleable = false;
    }
    for (const ModDependency& dependency : mod.manifest.dependencies) {
        // An optional dependency is neither reported nor pinned, whether or not it is loaded.
        if (dependency.optional) {
            continue;
        }
        auto loaded = loaded_mods_.find(dependency.mod_id);
        if (loaded == loaded_mods_.end()) {
            errors.emplace_back(ModLoadingError::MissingDependency, dependency.mod_id);
            continue;
        }
        OpenedMod& present = opened_mods_[loaded->second];
        // Only a version below the requirement fails; a higher one passes. A dependency 1.2.0
        // against a present 1.1.9 gives the text requires mod "x" 1.2.0, got 1.1.9.
        if (version_lower(present.manifest.version, dependency.version)) {
            errors.emplace_back(ModLoadingError::WrongDependencyVersion,
                                "requires mod \"" + dependency.mod_id + "\" " + version_numbers(dependency.version) +
                                    ", got " + version_numbers(present.manifest.version));
        }
        present.runtime_toggleable = false;
    }
}

// Reads the mod's symbol file and binary, parses them into the mod's code context, checks every
// function index the records use, copies each section into rdram from `load_address` on, applies
// the mod's own word relocations, then registers its events and hook slots. `bytes_used` is
// written only on success, and it counts from `load_address` to the next free address. Each
// failure returns at once, so a later step never sees a context that failed an earlier check.
CodeLoadingError ModManager::load_mod_symbols(uint8_t* rdram, const SectionRomMap& section_map, OpenedMod& mod,
                                              uint32_t load_address, bool rom_view_present, uint32_t& bytes_used) {
    bool symbols_exist = false;
    bool binary_exists = false;
    const std::vector<char> symbols = mod.manifest.file_handle->read_file("mod_syms.bin", symbols_exist);
    const std::vector<char> binary_bytes = mod.manifest.file_handle->read_file("mod_binary.bin", binary_exists);
    // The two files go together: a mod that has just one of them is rejected before any parsing.
    if (symbols_exist && !binary_exists) {
        return CodeLoadingError::HasSymsButNoBinary;
    }
    if (binary_exists && !symbols_exist) {
        return CodeLoadingError::HasBinaryButNoSyms;
    }
    const std::span<const uint8_t> binary(reinterpret_cast<const uint8_t*>(binary_bytes.data()), binary_bytes.size());
    N64Vantor::CodeContext& context = *mod.code_context;
    if (N64Vantor::parse_mod_symbols(symbols, binary, section_map, context) != N64Vantor::ModSymbolsError::Good) {
        return CodeLoadingError::FailedToParseSyms;
    }
    // The hooked game functions are translated again from the ROM view in load_mods, so without
    // that view no hook can be served.
    if (!rom_view_present && !context.hooks.empty()) {
        return CodeLoadingError::HooksUnavailable;
    }
    context.keep_reference_relocations = true;
    context.skip_validating_reference_symbols = true;

    // Records that name a function of the mod must name one it has: the code handle and the
    // linker index the function list with them.
    const size_t function_count = context.functions.size();
    for (const N64Vantor::FunctionReplacement& replacement : context.replacements) {
        if (replacement.func_index >= function_count) {
            return CodeLoadingError::FailedToParseSyms;
        }
    }
    for (const N64Vantor::FunctionHook& hook : context.hooks) {
        if (hook.func_index >= function_count) {
            return CodeLoadingError::FailedToParseSyms;
        }
    }
    for (const N64Vantor::Callback& callback : context.callbacks) {
        if (callback.function_index >= function_count) {
            return CodeLoadingError::FailedToParseSyms;
        }
    }
    // Each exported index is checked before it indexes the function list; the name it maps to is
    // what OpenedMod::find_export looks up for other mods.
    for (uint32_t index : context.exported_funcs) {
        if (index >= function_count) {
            return CodeLoadingError::FailedToParseSyms;
        }
        mod.exported_functions.emplace(context.functions[index].name, index);
    }
    // Events are stored with their local position; find_global_event_index adds the code handle's
    // base event index to it.
    for (size_t i = 0; i < context.event_symbols.size(); i++) {
        mod.events.emplace(context.event_symbols[i].name, i);
    }
    for (const std::string& dependency : context.dependencies) {
        // "*" names the base game and "." the mod itself; every other dependency a symbol file
        // uses must also be declared in the manifest.
        if (dependency != "*" && dependency != "." && !mod.manifest.dependencies_by_id.contains(dependency)) {
            return CodeLoadingError::MissingDependencyInManifest;
        }
    }

    // Placement: each section after the previous one, 16-byte aligned, with a gap of
    // 1024 bytes after it. The bytes must come from the binary and land in open memory.
    mod.section_load_addresses.assign(context.sections.size(), 0);
    // Kept in 64 bits so the bound checks and the alignment below cannot wrap around the 32-bit
    // address space.
    uint64_t address = load_address;
    for (size_t s = 0; s < context.sections.size(); s++) {
        const N64Vantor::Section& section = context.sections[s];
        const uint64_t placed_size = uint64_t(section.size) + section.bss_size;
        // A globally loaded section is used at its own address: nothing is copied, and the
        // placement address does not move.
        if (section.globally_loaded) {
            if (!in_open_memory(section.ram_addr, placed_size)) {
                return CodeLoadingError::FailedToParseSyms;
            }
            mod.section_load_addresses[s] = section.ram_addr;
            continue;
        }
        // The section's bytes must lie inside the binary and its whole placed size, bss included,
        // inside open memory.
        if (uint64_t(section.rom_addr) + section.size > binary.size() || !in_open_memory(address, placed_size)) {
            return CodeLoadingError::FailedToParseSyms;
        }
        const auto start = static_cast<uint32_t>(address);
        for (uint32_t i = 0; i < section.size; i++) {
            mem_bu(rdram, start + i) = binary[section.rom_addr + i];
        }
        for (uint32_t i = 0; i < section.bss_size; i++) {
            mem_bu(rdram, start + section.size + i) = 0;
        }
        mod.section_load_addresses[s] = start;
        // With address 0x80800000 and a placed size of 0x133: 0x80800133 rounded up to 16 is
        // 0x80800140, and the gap takes the next section to 0x80800540.
        address = ((address + placed_size + 15) & ~uint64_t(15)) + 1024;
    }

    // The mod's own 32-bit word relocations; every other kind is dealt with by the
    // translation or by linking.
    for (size_t s = 0; s < context.sections.size(); s++) {
        const N64Vantor::Section& section = context.sections[s];
        for (const N64Vantor::Reloc& reloc : section.relocs) {
            // Only relocations of the kind this loop handles, and none against a reference symbol,
            // are applied here.
            if (reloc.type != 2 || reloc.reference_symbol) {
                continue;
            }
            // An address below the section's start wraps to a huge unsigned offset, which the size
            // check that follows rejects.
            const uint32_t offset = reloc.address - section.ram_addr;
            if (reloc.target_section >= context.sections.size() || offset % 4 != 0 ||
                uint64_t(offset) + 4 > section.size) {
                return CodeLoadingError::FailedToParseSyms;
            }
            const N64Vantor::Section& target = context.sections[reloc.target_section];
            // The word is shifted by how far its target section moved: a target linked at
            // 0x80000000 and placed at 0x80800000 adds 0x800000 to it.
            mem_wu(rdram, mod.section_load_addresses[s] + offset) +=
                mod.section_load_addresses[reloc.target_section] - target.ram_addr;
        }
    }

    // Includes the 1024-byte gap after the last placed section, so the next mod starts beyond it;
    // in the example above, one section uses 0x540 bytes.
    bytes_used = static_cast<uint32_t>(address - load_address);
    // event_count_ runs on across mods, so the next mod's base event index begins after this mod's
    // events.
    event_count_ += context.event_symbols.size();
    for (const N64Vantor::FunctionHook& hook : context.hooks) {
        const HookDefinition definition{hook.original_section_vrom, hook.original_vram,
                                        (hook.flags & N64Vantor::kHookAtReturn) != 0};
        // The slot number is the table's size before the insert, so new definitions are numbered
        // 0, 1, 2 in the order they are added, across all mods of the load.
        hook_slot_table_.emplace(definition, hook_slot_table_.size());
    }
    // The binary is appended to the context's ROM, which is where the translation reads the mod's
    // code from.
    context.rom.insert(context.rom.end(), binary.begin(), binary.end());
    return CodeLoadingError::Good;
}

// Builds the code handle for an already placed mod, either a native library for a file named with
// .offline.nvm or a live translation of the parsed context, then loads the manifest's native
// libraries and registers every function at the address where its section was placed. It needs
// load_mod_symbols to have succeeded for this mod and processed_hook_slots_ to be sized for the
// whole hook slot table.
CodeLoadingError ModManager::load_mod_code(OpenedMod& mod, uint32_t base_event_index, std::string& error_param) {
    N64Vantor::CodeContext& context = *mod.code_context;
    // The native exports are those of this load's libraries only: an earlier, failed load
    // of the same mod leaves none behind to be taken for duplicates.
    mod.native_library_exports.clear();
    mod.native_libraries.clear();

    // Hooks on a game function that this mod replaces: the replacing function runs them,
    // since the game's own function is no longer called.
    std::unordered_map<size_t, size_t> entry_hooks;
    std::unordered_map<size_t, size_t> return_hooks;
    // Both the entry and the return position are looked up, so a replaced function can serve a
    // hook of either kind, or both.
    for (const N64Vantor::FunctionReplacement& replacement : context.replacements) {
        for (const bool at_return : {false, true}) {
            auto slot = hook_slot_table_.find({replacement.original_section_vrom, replacement.original_vram, at_return});
            if (slot == hook_slot_table_.end()) {
                continue;
            }
            (at_return ? return_hooks : entry_hooks).emplace(replacement.func_index, slot->second);
            // Marks the slot served, so load_mods does not translate the game function again for
            // it; at() throws if the slot lies beyond the vector.
            processed_hook_slots_.at(slot->second) = true;
        }
    }

    const ModCodeRuntime runtime = runtime_functions(base_event_index);
    const std::string file_name = mod.manifest.mod_root_path.filename().string();
    // A name of exactly 12 characters is the suffix alone, so the size test admits it as well.
    if (file_name.size() >= 12 && file_name.ends_with(".offline.nvm")) {
        // A precompiled library has no hook calls built in, so it cannot serve hooks on the
        // functions it replaces.
        if (!entry_hooks.empty() || !return_hooks.empty()) {
            return CodeLoadingError::OfflineModHooked;
        }
        fs::path library_path = mod.manifest.mod_root_path;
        // Only the last extension is replaced, so the library name keeps the .offline part of the
        // mod's file name.
        library_path.replace_extension(platform::DynamicLibrary::extension());
        mod.code_handle = std::make_unique<DynamicLibraryCodeHandle>(library_path, context, runtime);
        if (!mod.code_handle->good()) {
            mod.code_handle.reset();
            error_param = library_path.string();
            return CodeLoadingError::FailedToLoadNativeCode;
        }
        std::string version_text;
        if (const CodeLoadingError error = check_api_version(mod.code_handle->get_api_version(), version_text);
            error != CodeLoadingError::Good) {
            const std::string library_name = library_path.filename().string();
            // A version text, if there is one, is appended after a colon, as in "name:text";
            // otherwise the library's file name alone is the error parameter.
            error_param = version_text.empty() ? library_name : library_name + ":" + version_text;
            return error;
        }
    } else {
        // The translator receives the hook maps and builds the hook calls into the replacing
        // functions.
        mod.code_handle = std::make_unique<LiveTranslatorCodeHandle>(context, runtime, entry_hooks, return_hooks,
                                                                     std::vector<size_t>{}, false);
        if (!mod.code_handle->good()) {
            mod.code_handle.reset();
            error_param.clear();
            return CodeLoadingError::FailedToTranslate;
        }
    }

    // The native libraries load after the code handle and in manifest order; the first failure
    // returns with its text as the error parameter.
    for (const NativeLibraryManifest& library : mod.manifest.native_libraries) {
        std::string text;
        if (const CodeLoadingError error = mod.load_native_library(library, text); error != CodeLoadingError::Good) {
            error_param = text;
            return error;
        }
    }

    for (size_t i = 0; i < context.functions.size(); i++) {
        const N64Vantor::Function& function = context.functions[i];
        const size_t s = function.section_index;
        if (s >= context.sections.size()) {
            return CodeLoadingError::FailedToParseSyms;
        }
        // The function keeps its offset inside its section: vram 0x80000100 in a section linked at
        // 0x80000000 and placed at 0x80800000 is registered at 0x80800100.
        const uint32_t address = function.vram - context.sections[s].ram_addr + mod.section_load_addresses[s];
        vantor::put_function(address, std::get<MipsFunction*>(mod.code_handle->get_function_handle(i)));
    }
    return CodeLoadingError::Good;
}

// Connects a loaded mod to everything outside it, in order: reference symbols, imports, event
// callbacks, hooks, local section addresses and finally the replacements of game functions. It
// runs only after load_mod_code has run for every code mod of the load, since imports read other
// mods' function handles. The first failure returns; whatever was already written stays until
// unload_mods undoes it.
CodeLoadingError ModManager::link_mod_code(OpenedMod& mod, size_t mod_index, const BasePatchedMap& base_patched,
                                          std::string& error_param) {
    const N64Vantor::CodeContext& context = *mod.code_context;
    ModCodeHandle& handle = *mod.code_handle;
    if (const CodeLoadingError error = handle.populate_reference_symbols(context, error_param);
        error != CodeLoadingError::Good) {
        return error;
    }

    // A stub that calls `target` with a fixed value; one without code is never installed.
    auto make_stub = [this, &error_param](N64Vantor::BoundFunction* target, uint64_t value, MipsFunction*& out) {
        N64Vantor::BoundCallStub stub = N64Vantor::create_bound_call_stub(target, value);
        if (stub.entry == nullptr) {
            error_param = "Failed to create a call stub";
            return false;
        }
        out = stub.entry;
        call_stubs_.push_back(std::move(stub));
        return true;
    };
    // "." is the mod itself; any other name is found only among the mods of the current load, and
    // an unloaded one gives null.
    auto provider = [&](const std::string& dependency) -> const OpenedMod* {
        if (dependency == ".") {
            return &mod;
        }
        auto it = loaded_mods_.find(dependency);
        return it == loaded_mods_.end() ? nullptr : &opened_mods_[it->second];
    };

    for (size_t i = 0; i < context.import_symbols.size(); i++) {
        const N64Vantor::ImportSymbol& import = context.import_symbols[i];
        if (import.dependency_index >= context.dependencies.size()) {
            error_param =
                "Failed to find import dependency while loading code: " + std::to_string(import.dependency_index);
            return CodeLoadingError::InternalError;
        }
        const std::string& dependency = context.dependencies[import.dependency_index];
        MipsFunction* func = nullptr;
        // The base game's plain exports are tried first; one that needs the calling mod's index is
        // reached through a stub that carries it.
        if (dependency == "*") {
            if (MipsFunction* plain = vantor::find_base_export(import.name)) {
                func = plain;
            } else if (ModExportFunction* with_context = vantor::find_base_export_with_context(import.name)) {
                // The stub passes the mod index in the third argument register; the export
                // reads its low 32 bits, which is the whole index.
                auto* target = reinterpret_cast<N64Vantor::BoundFunction*>(reinterpret_cast<void (*)()>(with_context));
                if (!make_stub(target, uint32_t(mod_index), func)) {
                    return CodeLoadingError::InternalError;
                }
            } else {
                error_param = dependency + ":" + import.name;
                return CodeLoadingError::InvalidImport;
            }
        } else if (const OpenedMod* from = provider(dependency)) {
            ModFunction found;
            if (!from->find_export(import.name, found)) {
                error_param = dependency + ":" + import.name;
                return CodeLoadingError::InvalidImport;
            }
            func = std::get<MipsFunction*>(found);
        } else if (mod.manifest.dependencies_by_id.contains(dependency)) {
            // Calls to an import from a declared but unloaded dependency go to the
            // unmet-dependency handler, with the import index in the high half and the mod index
            // in the low half: import 3 of mod 5 gives 0x0000000300000005.
            if (!make_stub(&unmet_dependency_handler, (uint64_t(i) << 32) | uint32_t(mod_index), func)) {
                return CodeLoadingError::InternalError;
            }
        } else {
            error_param = "Failed to find import dependency while loading code: " + dependency;
            return CodeLoadingError::InternalError;
        }
        handle.set_imported_function(i, func);
    }

    // at() throws on an event or dependency index out of range, rather than reading past the
    // vectors.
    for (const N64Vantor::Callback& callback : context.callbacks) {
        const N64Vantor::DependencyEvent& event = context.dependency_events.at(callback.dependency_event_index);
        const std::string& dependency = context.dependencies.at(event.dependency_index);
        size_t global_index = 0;
        if (dependency == "*") {
            if (!vantor::find_base_event_index(event.event_name, global_index)) {
                error_param = dependency + ":" + event.event_name;
                return CodeLoadingError::InvalidCallbackEvent;
            }
        } else if (const OpenedMod* from = provider(dependency)) {
            if (!from->find_global_event_index(event.event_name, global_index)) {
                error_param = dependency + ":" + event.event_name;
                return CodeLoadingError::InvalidCallbackEvent;
            }
        } else if (auto listed = mod.manifest.dependencies_by_id.find(dependency);
                   listed != mod.manifest.dependencies_by_id.end() &&
                   mod.manifest.dependencies[listed->second].optional) {
            continue; // an event of an optional mod that is not loaded never fires
        } else {
            error_param = "Failed to find callback dependency while loading code: " + dependency;
            return CodeLoadingError::InternalError;
        }
        // The global index sits either in the base game's event range or in the providing mod's
        // range, beginning at its base event index.
        register_event_callback(global_index, mod_index,
                                std::get<MipsFunction*>(handle.get_function_handle(callback.function_index)));
    }

    for (const N64Vantor::FunctionHook& hook : context.hooks) {
        const HookDefinition definition{hook.original_section_vrom, hook.original_vram,
                                        (hook.flags & N64Vantor::kHookAtReturn) != 0};
        // Every hook of this mod was added to the table by load_mod_symbols, so a missing slot
        // means the table was changed in between.
        auto slot = hook_slot_table_.find(definition);
        if (slot == hook_slot_table_.end()) {
            error_param = "Failed to register hook";
            return CodeLoadingError::InternalError;
        }
        add_hook(slot->second, mod_index, std::get<MipsFunction*>(handle.get_function_handle(hook.func_index)));
    }

    for (size_t s = 0; s < context.sections.size(); s++) {
        // Placed sections tell the code handle where each section ended up; a globally loaded one
        // gets its own address.
        handle.set_local_section_address(s, mod.section_load_addresses[s]);
    }

    // Replacements: the game function's host code becomes a jump to the mod's function, so
    // that every caller reaches the mod. The bytes it overwrites are kept for the unload.
    for (const N64Vantor::FunctionReplacement& replacement : context.replacements) {
        MipsFunction* host = vantor::get_function_by_rom_and_vram(replacement.original_section_vrom,
                                                                  replacement.original_vram);
        if (host == nullptr) {
            error_param = section_function_text(replacement.original_section_vrom, replacement.original_vram);
            return CodeLoadingError::InvalidFunctionReplacement;
        }
        // A function the program itself patched is taken over only with the force flag; a function
        // that another mod already replaced is refused, with or without it.
        if ((replacement.flags & kReplacementForce) == 0 && base_patched.contains(host)) {
            error_param = section_function_text(replacement.original_section_vrom, replacement.original_vram);
            return CodeLoadingError::BaseVantorConflict;
        }
        // The error names the mod that replaced the function first; a mod replacing the same
        // function twice meets its own id here.
        if (auto patched = patched_functions_.find(host); patched != patched_functions_.end()) {
            error_param = patched->second.mod_id;
            return CodeLoadingError::ModConflict;
        }
        PatchedFunction saved;
        // As many bytes as the saved record holds are copied before the jump is written over them.
        std::memcpy(saved.bytes.data(), reinterpret_cast<const void*>(host), saved.bytes.size());
        saved.mod_id = mod.manifest.mod_id;
        const auto jump = absolute_jump(
            reinterpret_cast<const void*>(std::get<MipsFunction*>(handle.get_function_handle(replacement.func_index))));
        if (!platform::write_code(reinterpret_cast<void*>(host), jump.data(), jump.size())) {
            error_param = "Failed to write over " + section_function_text(replacement.original_section_vrom,
                                                                         replacement.original_vram);
            return CodeLoadingError::InternalError;
        }
        // restore_game_functions writes these bytes back, also when a failed load calls
        // unload_mods.
        patched_functions_.emplace(host, std::move(saved));
    }
    return CodeLoadingError::Good;
}

} // namespace vantor::mods
