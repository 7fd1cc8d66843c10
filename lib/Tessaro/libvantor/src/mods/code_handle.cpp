// The two forms of a mod's code (a native library, or MIPS code translated at load time),
// the native libraries that a manifest lists, and the stand-in for functions of an unmet
// optional dependency.
#include <vantor/mods/code_handle.h>

#include <halvane/errors.h>
#include <halvane/threads.h>
#include <n64vantor/code_context.h>
#include <n64vantor/live_generator.h>
#include <vantor/mods/events.h>
#include <vantor/mods/hooks.h>
#include <vantor/mods/mod_interface.h>
#include <vantor/sections.h>
#include <vantor/translated_code.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <system_error>

namespace vantor::mods {

namespace fs = std::filesystem;

// When the path cannot be made absolute, the open fails, or the library exports no
// vantor_api_version symbol, api_version_ keeps its initial value, which is what api_version()
// then reports.
DynamicLibrary::DynamicLibrary(const fs::path& path) {
    // A path that cannot be made absolute is a library that does not load: the game start
    // reports it like any other.
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    if (error || !library_.open(absolute)) {
        return;
    }
    // The version is exported as a data object rather than a function, so its bytes are copied
    // out; exactly sizeof(api_version_) bytes are read from the symbol's address.
    if (const void* version = library_.symbol("vantor_api_version")) {
        std::memcpy(&api_version_, version, sizeof(api_version_));
    }
}

// Builds one record of the host entry points that mod code calls back into, plus the mod's first
// event index. The native handle writes each entry into the library's own globals, and the live
// translator hands them to its generator.
ModCodeRuntime runtime_functions(uint32_t base_event_index) {
    ModCodeRuntime runtime;
    runtime.base_event_index = base_event_index;
    runtime.vantor_trigger_event = &::vantor_trigger_event;
    runtime.get_function = &::get_function;
    runtime.cop0_status_write = &::cop0_status_write;
    runtime.cop0_status_read = &::cop0_status_read;
    runtime.switch_error = &::switch_error;
    runtime.do_break = &::do_break;
    runtime.reference_section_addresses = vantor::get_section_address_table();
    return runtime;
}

// Only an exact match passes. error_param is written only for an unsupported version, so a caller
// can tell the two failures apart by whether it is still empty; for example, version 3 gives
// UnsupportedApiVersion with error_param "3".
CodeLoadingError check_api_version(int32_t api_version, std::string& error_param) {
    if (api_version == kModApiVersion) {
        return CodeLoadingError::Good;
    }
    if (api_version == -1) {
        return CodeLoadingError::NoSpecifiedApiVersion;
    }
    error_param = std::to_string(api_version);
    return CodeLoadingError::UnsupportedApiVersion;
}

namespace {

std::string missing_reference_text(uint16_t section, uint32_t offset) {
    std::ostringstream text;
    // std::hex stays in effect for the offset as well, so section 2 at offset 0x1A0 reads
    // "section: 2 func offset: 0x1a0".
    text << "section: " << std::hex << section << " func offset: 0x" << offset;
    return text.str();
}

// A SYSCALL in a mod's code: the console's exception handler is not emulated.
void mod_syscall_handler(uint8_t*, MipsContext*, uint32_t vram) {
    // 96 bytes holds the fixed text and eight hex digits with room to spare; snprintf would
    // truncate rather than overflow in any case.
    char text[96];
    std::snprintf(text, sizeof(text), "Syscall instruction reached in mod code at 0x%08" PRIX32, vram);
    Halvane::report_error(text);
    Halvane::exit_with_status(__FILE__, __LINE__, __func__, 1);
}

} // namespace

DynamicLibraryCodeHandle::DynamicLibraryCodeHandle(const fs::path& path, const N64Vantor::CodeContext& context,
                                                   const ModCodeRuntime& runtime)
    : library_(std::make_unique<DynamicLibrary>(path)) {
    // On a failed load functions_ stays empty and no symbol is looked up, so nothing below is ever
    // touched through a null library.
    if (!library_->loaded()) {
        good_ = false;
        return;
    }
    functions_.resize(context.functions.size());
    for (size_t i = 0; i < context.functions.size(); i++) {
        const std::string& name = context.functions[i].name;
        // Functions without a name are exported under their position, so function 5 is looked up
        // as "mod_func_5". The first missing symbol stops the loop, and the entries after it stay
        // null.
        void* address = library_->symbol(name.empty() ? "mod_func_" + std::to_string(i) : name);
        if (address == nullptr) {
            good_ = false;
            return;
        }
        functions_[i] = reinterpret_cast<MipsFunction*>(address);
    }

    // Every runtime symbol is looked up; the record is written only when all are there.
    auto find = [this](const char* name) {
        void* address = library_->symbol(name);
        if (address == nullptr) {
            good_ = false;
        }
        return address;
    };
    // These three point at arrays and a variable inside the library's own data;
    // set_imported_function, populate_reference_symbols and get_base_event_index read or write
    // through them later.
    imported_funcs_ = static_cast<MipsFunction**>(find("imported_funcs"));
    reference_symbol_funcs_ = static_cast<MipsFunction**>(find("reference_symbol_funcs"));
    base_event_index_ = static_cast<uint32_t*>(find("base_event_index"));
    void* trigger_event = find("vantor_trigger_event");
    void* get_function = find("get_function");
    void* status_write = find("cop0_status_write");
    void* status_read = find("cop0_status_read");
    void* switch_error = find("switch_error");
    void* do_break = find("do_break");
    void* reference_sections = find("reference_section_addresses");
    section_addresses_ = static_cast<uint32_t*>(find("section_addresses"));
    // Returning before any write means a missing symbol is never dereferenced; a library that
    // lacks even one slot has none of its runtime slots filled.
    if (!good_) {
        return;
    }
    *base_event_index_ = runtime.base_event_index;
    *static_cast<decltype(runtime.vantor_trigger_event)*>(trigger_event) = runtime.vantor_trigger_event;
    *static_cast<decltype(runtime.get_function)*>(get_function) = runtime.get_function;
    *static_cast<decltype(runtime.cop0_status_write)*>(status_write) = runtime.cop0_status_write;
    *static_cast<decltype(runtime.cop0_status_read)*>(status_read) = runtime.cop0_status_read;
    *static_cast<decltype(runtime.switch_error)*>(switch_error) = runtime.switch_error;
    *static_cast<decltype(runtime.do_break)*>(do_break) = runtime.do_break;
    *static_cast<int32_t**>(reference_sections) = runtime.reference_section_addresses;
}

// functions_ holds addresses inside the library's code, so it is emptied before the library is
// unloaded.
DynamicLibraryCodeHandle::~DynamicLibraryCodeHandle() {
    functions_.clear();
    library_.reset();
}

bool DynamicLibraryCodeHandle::good() {
    // Both conditions are checked: a library can load and still lack a function or runtime symbol.
    return library_->loaded() && good_;
}

int32_t DynamicLibraryCodeHandle::get_api_version() {
    return library_->api_version();
}

void DynamicLibraryCodeHandle::set_imported_function(size_t import_index, ModFunction func) {
    // std::get throws std::bad_variant_access if func holds any alternative other than a
    // MipsFunction pointer.
    imported_funcs_[import_index] = std::get<MipsFunction*>(func);
}

CodeLoadingError DynamicLibraryCodeHandle::populate_reference_symbols(const N64Vantor::CodeContext& context,
                                                                      std::string& error_param) {
    // k counts only the qualifying relocations, in section order and then relocation order, so the
    // library's reference_symbol_funcs array must be laid out in that same order.
    size_t k = 0;
    for (const N64Vantor::Section& section : context.sections) {
        for (const N64Vantor::Reloc& reloc : section.relocs) {
            if (reloc.type != 4 || !reloc.reference_symbol || reloc.target_section == N64Vantor::kSectionEvent ||
                reloc.target_section == N64Vantor::kSectionImport) {
                continue;
            }
            MipsFunction* func =
                vantor::get_function_at_section_offset(reloc.target_section, reloc.target_section_offset);
            // The first unresolved reference stops the walk, and the slots after it are left
            // unset.
            if (func == nullptr) {
                error_param = missing_reference_text(reloc.target_section, reloc.target_section_offset);
                return CodeLoadingError::InvalidReferenceSymbol;
            }
            reference_symbol_funcs_[k++] = func;
        }
    }
    return CodeLoadingError::Good;
}

uint32_t DynamicLibraryCodeHandle::get_base_event_index() {
    return *base_event_index_;
}

void DynamicLibraryCodeHandle::set_local_section_address(size_t section_index, uint32_t address) {
    // This table lives in the loaded library, so the write goes straight into the data the native
    // code reads.
    section_addresses_[section_index] = address;
}

ModFunction DynamicLibraryCodeHandle::get_function_handle(size_t function_index) {
    return functions_[function_index];
}

LiveTranslatorCodeHandle::LiveTranslatorCodeHandle(const N64Vantor::CodeContext& context, const ModCodeRuntime& runtime,
                                                   const std::unordered_map<size_t, size_t>& entry_hooks,
                                                   const std::unordered_map<size_t, size_t>& return_hooks,
                                                   std::vector<size_t>&& source_sections, bool regenerated)
    : base_event_index_(runtime.base_event_index) {
    // Only non-regenerated code owns a local address table, with one zero-initialised int32 per
    // section; regenerated code uses the game's reference table as its local one.
    if (!regenerated) {
        section_addresses_ = std::make_unique<int32_t[]>(context.sections.size());
    }
    N64Vantor::LiveGeneratorInputs inputs;
    inputs.base_event_index = runtime.base_event_index;
    inputs.cop0_status_write = runtime.cop0_status_write;
    inputs.cop0_status_read = runtime.cop0_status_read;
    inputs.switch_error = runtime.switch_error;
    inputs.do_break = runtime.do_break;
    inputs.get_function = runtime.get_function;
    inputs.syscall_handler = &mod_syscall_handler;
    inputs.idle_loop = &vantor::run_idle_loop;
    inputs.trigger_event = runtime.vantor_trigger_event;
    inputs.reference_section_addresses = runtime.reference_section_addresses;
    inputs.local_section_addresses = regenerated ? runtime.reference_section_addresses : section_addresses_.get();
    inputs.run_hook = &run_hook;
    inputs.entry_hooks = entry_hooks;
    inputs.return_hooks = return_hooks;
    inputs.section_address_index = std::move(source_sections);
    // A mod's references name game sections by their position in the section list; the
    // address table is indexed by section number. Regenerated game code names the numbers.
    if (!regenerated) {
        const size_t game_sections = vantor::get_code_section_count();
        inputs.reference_section_index.reserve(game_sections);
        for (size_t i = 0; i < game_sections; i++) {
            // Maps each position to its section number; if the second code section is number 7,
            // entry 1 holds 7.
            inputs.reference_section_index.push_back(vantor::get_code_section_number(static_cast<uint16_t>(i)));
        }
    }

    bool all_translated = true;
    {
        // The generator is scoped so that it is destroyed right after finish(), while its output
        // lives on in output_.
        N64Vantor::LiveGenerator generator(context.functions.size(), inputs);
        // Calls inside a section where no function starts are not collected here.
        std::vector<std::vector<uint32_t>> static_funcs(context.sections.size());
        for (size_t i = 0; i < context.functions.size(); i++) {
            // The textual form of each translation is thrown away; only the generated code in the
            // output is kept.
            std::ostringstream discarded;
            if (!generator.translate_function(context, i, discarded, static_funcs, true)) {
                all_translated = false;
                // finish() still runs after a failure, so output_ is never null, and good_
                // combines the loop's result with the output's own flag.
                break;
            }
        }
        output_ = std::make_unique<N64Vantor::LiveGeneratorOutput>(generator.finish());
    }
    good_ = all_translated && output_->good;
}

LiveTranslatorCodeHandle::~LiveTranslatorCodeHandle() {
    // The section table is released before the generated code, which may refer to it.
    section_addresses_.reset();
    output_.reset();
}

void LiveTranslatorCodeHandle::set_imported_function(size_t import_index, ModFunction func) {
    output_->set_import_address(import_index, reinterpret_cast<const void*>(std::get<MipsFunction*>(func)));
}

CodeLoadingError LiveTranslatorCodeHandle::populate_reference_symbols(const N64Vantor::CodeContext&,
                                                                      std::string& error_param) {
    for (size_t i = 0; i < output_->reference_call_count(); i++) {
        // Each key packs the section into its low 16 bits and the offset into its high 32 bits;
        // 0x000001A000000002 means section 2, offset 0x1A0. Bits 16 to 31 are ignored.
        const uint64_t key = output_->reference_call_symbol(i);
        const auto section = static_cast<uint16_t>(key & 0xFFFF);
        const auto offset = static_cast<uint32_t>(key >> 32);
        MipsFunction* func = vantor::get_function_at_section_offset(section, offset);
        if (func == nullptr) {
            error_param = missing_reference_text(section, offset);
            return CodeLoadingError::InvalidReferenceSymbol;
        }
        output_->set_reference_call_address(i, reinterpret_cast<const void*>(func));
    }
    return CodeLoadingError::Good;
}

void LiveTranslatorCodeHandle::set_local_section_address(size_t section_index, uint32_t address) {
    // The cast keeps the bit pattern, so an address above 0x7FFFFFFF is stored as a negative
    // int32.
    section_addresses_[section_index] = static_cast<int32_t>(address);
}

ModFunction LiveTranslatorCodeHandle::get_function_handle(size_t function_index) {
    return output_->functions[function_index];
}

void unmet_dependency_handler(uint8_t*, MipsContext*, uint64_t value) {
    // value packs the mod index into its low 32 bits and the import index into its high 32 bits;
    // 0x0000000300000001 means mod 1, import 3.
    const auto mod_index = static_cast<size_t>(value & 0xFFFFFFFF);
    const auto import_index = static_cast<size_t>(value >> 32);
    const std::string display_name = get_mod_display_name(mod_index);
    const auto [dependency_id, function_name] = get_mod_import_info(mod_index, import_index);
    const std::string text = "Fatal error in mod \"" + display_name + "\": Called function \"" + function_name +
                             "\" in unmet optional dependency \"" + dependency_id + "\".\n";
    Halvane::report_error(text.c_str());
    Halvane::exit_with_status(__FILE__, __LINE__, __func__, 1);
}

} // namespace vantor::mods

namespace vantor::mods {

CodeLoadingError OpenedMod::load_native_library(const NativeLibraryManifest& library, std::string& error_param) {
    const std::string file_name = library.name + platform::DynamicLibrary::extension();
    // The library sits beside the mod file, in the parent folder of mod_root_path, named after the
    // manifest entry plus the platform's library extension.
    const fs::path path = manifest.mod_root_path.parent_path() / file_name;
    // The library is kept in native_libraries before any check, so it stays loaded even when this
    // function returns an error.
    DynamicLibrary& loaded = *native_libraries.emplace_back(std::make_unique<DynamicLibrary>(path));
    if (!loaded.loaded()) {
        error_param = file_name;
        return CodeLoadingError::FailedToLoadNativeLibrary;
    }
    std::string version_text;
    if (const CodeLoadingError error = check_api_version(loaded.api_version(), version_text);
        error != CodeLoadingError::Good) {
        // A missing version leaves version_text empty and reports only the file name; an
        // unsupported one reports "file:version".
        error_param = version_text.empty() ? file_name : file_name + ":" + version_text;
        return error;
    }
    for (const std::string& name : library.exports) {
        // Export names must be unique across all of the mod's native libraries. Exports registered
        // before a clash or a missing symbol stay in the map.
        if (native_library_exports.contains(name)) {
            error_param = name;
            return CodeLoadingError::DuplicateExport;
        }
        void* address = loaded.symbol(name);
        if (address == nullptr) {
            error_param = library.name + ":" + name;
            return CodeLoadingError::FailedToFindNativeExport;
        }
        native_library_exports.emplace(name, reinterpret_cast<MipsFunction*>(address));
    }
    return CodeLoadingError::Good;
}

} // namespace vantor::mods
