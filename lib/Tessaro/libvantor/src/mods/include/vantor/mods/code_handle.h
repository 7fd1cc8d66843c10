#pragma once
// A mod's loaded code, whether a native library built ahead of time or MIPS code
// translated when the mod loads: the loading steps and the linker reach both alike.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include <platform/dynamic_library.h>
#include <vantor/mips_context.h>
#include <vantor/mods/errors.h>

namespace N64Vantor {
struct CodeContext;
struct LiveGeneratorOutput;
} // namespace N64Vantor

namespace vantor::mods {

// A host function of a mod, as the code handles, the linker and the hook and event tables
// hand it on.
using ModFunction = std::variant<MipsFunction*>;

// What the runtime hands to a mod's code: its first global event index and the runtime
// functions and tables that translated code calls.
struct ModCodeRuntime {
    uint32_t base_event_index = 0;
    void (*vantor_trigger_event)(uint8_t* rdram, MipsContext* ctx, uint32_t event_index) = nullptr;
    MipsFunction* (*get_function)(uint32_t vram) = nullptr;
    void (*cop0_status_write)(MipsContext* ctx, uint32_t value) = nullptr;
    uint64_t (*cop0_status_read)(MipsContext* ctx) = nullptr;
    void (*switch_error)(const char* func, uint32_t vram, uint32_t jtbl) = nullptr;
    void (*do_break)(uint32_t vram) = nullptr;
    // The current N64 load address of each of the game's code sections, by section number.
    int32_t* reference_section_addresses = nullptr;
};

// The record the loader hands a code handle: this base event index, the runtime's event
// trigger, address lookup, status register, jump-table and break reports, and the
// game's section address table.
ModCodeRuntime runtime_functions(uint32_t base_event_index);

class ModCodeHandle {
public:
    virtual ~ModCodeHandle() = default;
    virtual bool good() = 0;
    virtual int32_t get_api_version() = 0;
    // Throws std::bad_variant_access when `func` holds no function.
    virtual void set_imported_function(size_t import_index, ModFunction func) = 0;
    // Binds every call from the mod's code into the game's code; 10 with "section: <n>
    // func offset: 0x<offset>" (both hexadecimal) at the first call whose target is no
    // game function.
    virtual CodeLoadingError populate_reference_symbols(const N64Vantor::CodeContext& context,
                                                        std::string& error_param) = 0;
    virtual uint32_t get_base_event_index() = 0;
    virtual void set_local_section_address(size_t section_index, uint32_t address) = 0;
    virtual ModFunction get_function_handle(size_t function_index) = 0;
};

// The API version that native mod libraries export as "vantor_api_version".
inline constexpr int32_t kModApiVersion = 1;

// A native library of a mod. A path that cannot be made absolute, or a library that does
// not load, gives one that is not loaded.
class DynamicLibrary {
public:
    explicit DynamicLibrary(const std::filesystem::path& path);
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    bool loaded() const { return library_.is_open(); }
    // The library's "vantor_api_version", or -1 when it exports none; meaningless when
    // the library did not load.
    int32_t api_version() const { return api_version_; }
    // The address of an export, or null.
    void* symbol(const std::string& name) const { return library_.symbol(name.c_str()); }

private:
    platform::DynamicLibrary library_;
    int32_t api_version_ = -1;
};

// 0 for the supported version; 22 for none (-1); 23 for any other, with the version in
// decimal as the error text.
CodeLoadingError check_api_version(int32_t api_version, std::string& error_param);

// A mod's code as a native library built ahead of time: each function is the export of
// its export name or, when it has none, "mod_func_<index>"; the library's runtime
// variables are written when the handle is made (only when every one of them exists).
class DynamicLibraryCodeHandle final : public ModCodeHandle {
public:
    DynamicLibraryCodeHandle(const std::filesystem::path& path, const N64Vantor::CodeContext& context,
                             const ModCodeRuntime& runtime);
    ~DynamicLibraryCodeHandle() override;

    bool good() override;
    int32_t get_api_version() override;
    void set_imported_function(size_t import_index, ModFunction func) override;
    CodeLoadingError populate_reference_symbols(const N64Vantor::CodeContext& context,
                                                std::string& error_param) override;
    uint32_t get_base_event_index() override;
    void set_local_section_address(size_t section_index, uint32_t address) override;
    ModFunction get_function_handle(size_t function_index) override;

private:
    bool good_ = true;
    std::unique_ptr<DynamicLibrary> library_;
    std::vector<MipsFunction*> functions_;
    MipsFunction** imported_funcs_ = nullptr;
    MipsFunction** reference_symbol_funcs_ = nullptr;
    uint32_t* base_event_index_ = nullptr;
    uint32_t* section_addresses_ = nullptr;
};

// A mod's MIPS code translated into host code when the handle is made. A mod's handle
// keeps its own table of section addresses, which the translated code reads at run time;
// a handle that regenerates game functions reads the game's table instead.
class LiveTranslatorCodeHandle final : public ModCodeHandle {
public:
    // `entry_hooks` and `return_hooks`: function index to hook slot. `source_sections`:
    // for regenerated game functions, the game section number of each section of the
    // context; empty for a mod.
    LiveTranslatorCodeHandle(const N64Vantor::CodeContext& context, const ModCodeRuntime& runtime,
                             const std::unordered_map<size_t, size_t>& entry_hooks,
                             const std::unordered_map<size_t, size_t>& return_hooks,
                             std::vector<size_t>&& source_sections, bool regenerated);
    ~LiveTranslatorCodeHandle() override;

    bool good() override { return good_; }
    int32_t get_api_version() override { return kModApiVersion; }
    void set_imported_function(size_t import_index, ModFunction func) override;
    CodeLoadingError populate_reference_symbols(const N64Vantor::CodeContext& context,
                                                std::string& error_param) override;
    uint32_t get_base_event_index() override { return base_event_index_; }
    void set_local_section_address(size_t section_index, uint32_t address) override;
    ModFunction get_function_handle(size_t function_index) override;

private:
    uint32_t base_event_index_ = 0;
    std::unique_ptr<N64Vantor::LiveGeneratorOutput> output_;
    bool good_ = false;
    std::unique_ptr<int32_t[]> section_addresses_; // null for regenerated game functions
};

// Stands in for a function imported from an optional dependency that is not loaded;
// reached through a bound call stub whose value holds the importing mod's index (low 32
// bits) and the import's index (high 32 bits). Reports the mod, function and dependency
// and ends the program with status 1.
[[noreturn]] void unmet_dependency_handler(uint8_t* rdram, MipsContext* ctx, uint64_t value);

} // namespace vantor::mods
