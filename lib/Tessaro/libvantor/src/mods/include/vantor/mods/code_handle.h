#pragma once
// A mod's loaded code, whether a native library built ahead of time or MIPS code
// translated when the mod loads: the loading steps and the linker reach both alike.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include <vantor/mips_context.h>
#include <vantor/mods/errors.h>

namespace N64Vantor {
struct CodeContext;
}

namespace vantor::mods {

// A host function of a mod, as the code handles, the linker and the hook and event tables
// hand it on.
using ModFunction = std::variant<MipsFunction*>;

class ModCodeHandle {
public:
    virtual ~ModCodeHandle() = default;
    virtual bool good() = 0;
    virtual int32_t get_api_version() = 0;
    virtual void set_imported_function(size_t import_index, ModFunction func) = 0;
    virtual CodeLoadingError populate_reference_symbols(const N64Vantor::CodeContext& context,
                                                        std::string& error_param) = 0;
    virtual uint32_t get_base_event_index() = 0;
    virtual void set_local_section_address(size_t section_index, uint32_t address) = 0;
    virtual ModFunction get_function_handle(size_t function_index) = 0;
};

} // namespace vantor::mods
