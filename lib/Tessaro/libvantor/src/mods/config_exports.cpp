// The exports through which a mod reads its configuration, its version and paths, the state
// of its dependencies, and switches the save file.
#include <vantor/mods/config_exports.h>

#include <vantor/guest_heap.h>
#include <vantor/memory.h>
#include <vantor/mods/mod_interface.h>
#include <vantor/save.h>
#include <vantor/sections.h>

#include <bit>
#include <cmath>
#include <filesystem>

namespace vantor {
namespace {

uint32_t arg(const MipsContext* ctx, int n) {
    // MIPS passes arguments in consecutive registers from a0, so n = 1 reads a1; only the low 32
    // bits are kept.
    return static_cast<uint32_t>(ctx->r[mips_reg::a0 + n]);
}

void return_u32(MipsContext* ctx, uint32_t value) {
    // v0 is the MIPS return register, and it holds the 32-bit result widened through
    // sign_extend_32.
    ctx->r[mips_reg::v0] = sign_extend_32(value);
}

// Toward zero; NaN and values outside the signed 32-bit range give 0x80000000.
uint32_t truncate_to_s32(double value) {
    // The bounds are exclusive and the test is negated, so NaN also fails, because every
    // comparison with NaN is false. For example, 3.9 gives 3, -3.9 gives 0xFFFFFFFD, and
    // -2147483649.0 gives 0x80000000.
    if (!(value > -2147483649.0 && value < 2147483648.0)) {
        return 0x80000000u;
    }
    return static_cast<uint32_t>(static_cast<int32_t>(value));
}

config::ConfigValue option_value(uint8_t* rdram, MipsContext* ctx, uint32_t mod_index) {
    // The option name is the guest string that a0 points to.
    return mods::get_mod_config_value(mod_index, read_guest_string(rdram, arg(ctx, 0)));
}

void vantor_get_config_u32(uint8_t* rdram, MipsContext* ctx, uint32_t mod_index) {
    const config::ConfigValue value = option_value(rdram, ctx, mod_index);
    uint32_t result = 0;
    if (const auto* number = std::get_if<uint32_t>(&value)) {
        // A string value, or any type not matched here, gives 0.
        result = *number;
    } else if (const auto* real = std::get_if<double>(&value)) {
        result = truncate_to_s32(*real);
    } else if (const auto* flag = std::get_if<bool>(&value)) {
        result = *flag ? 1 : 0;
    }
    return_u32(ctx, result);
}

void vantor_get_config_double(uint8_t* rdram, MipsContext* ctx, uint32_t mod_index) {
    const config::ConfigValue value = option_value(rdram, ctx, mod_index);
    double result = 0.0;
    if (const auto* real = std::get_if<double>(&value)) {
        result = *real;
    } else if (const auto* number = std::get_if<uint32_t>(&value)) {
        result = static_cast<double>(*number);
    } else if (const auto* flag = std::get_if<bool>(&value)) {
        result = *flag ? 1.0 : 0.0;
    }
    // Doubles come back in f0, stored as their full 64-bit pattern.
    ctx->f[0].u64 = std::bit_cast<uint64_t>(result);
}

void vantor_get_config_string(uint8_t* rdram, MipsContext* ctx, uint32_t mod_index) {
    const config::ConfigValue value = option_value(rdram, ctx, mod_index);
    const auto* text = std::get_if<std::string>(&value);
    // Gives 0 when the option is not a string; otherwise the copy lives in the guest heap, and
    // vantor_free_config_string releases it.
    return_u32(ctx, text != nullptr ? heap_copy_string(rdram, *text) : 0);
}

void vantor_free_config_string(uint8_t* rdram, MipsContext* ctx) {
    // A zero address is ignored, the same way free(NULL) is.
    if (const uint32_t address = arg(ctx, 0); address != 0) {
        heap_free(rdram, host_address(rdram, address));
    }
}

void vantor_get_mod_version(uint8_t* rdram, MipsContext* ctx, uint32_t mod_index) {
    const Version version = mods::get_mod_version(mod_index);
    // a0 to a2 are guest addresses of three words, each receiving one part of the version.
    mem_w(rdram, arg(ctx, 0)) = version.major;
    mem_w(rdram, arg(ctx, 1)) = version.minor;
    mem_w(rdram, arg(ctx, 2)) = version.patch;
}

void vantor_change_save_file(uint8_t* rdram, MipsContext* ctx, uint32_t mod_index) {
    const std::string name = read_guest_string(rdram, arg(ctx, 0));
    change_save_file(mods::get_mod_id(mod_index), name);
}

void return_path(uint8_t* rdram, MipsContext* ctx, const std::filesystem::path& path) {
    // The path is made absolute so the mod gets the full location whatever the current directory
    // is.
    return_u32(ctx, heap_copy_string(rdram, std::filesystem::absolute(path).string()));
}

void vantor_get_save_file_path(uint8_t* rdram, MipsContext* ctx) {
    return_path(rdram, ctx, get_save_file_path());
}

void vantor_get_mod_folder_path(uint8_t* rdram, MipsContext* ctx) {
    return_path(rdram, ctx, mods::get_mods_folder_path());
}

void vantor_get_mod_file_path(uint8_t* rdram, MipsContext* ctx, uint32_t mod_index) {
    return_path(rdram, ctx, mods::get_mod_file_path(mod_index));
}

void vantor_is_dependency_met(uint8_t* rdram, MipsContext* ctx, uint32_t mod_index) {
    const std::string id = read_guest_string(rdram, arg(ctx, 0));
    // The bool converts to exactly 1 or 0.
    return_u32(ctx, static_cast<uint32_t>(mods::is_dependency_met(mod_index, id)));
}

} // namespace

void register_config_exports() {
    // The _with_context exports receive the calling mod's index as a third argument; the plain
    // ones get only rdram and the context.
    register_base_export_with_context("vantor_get_config_u32", vantor_get_config_u32);
    register_base_export_with_context("vantor_get_config_double", vantor_get_config_double);
    register_base_export_with_context("vantor_get_config_string", vantor_get_config_string);
    register_base_export("vantor_free_config_string", vantor_free_config_string);
    register_base_export_with_context("vantor_get_mod_version", vantor_get_mod_version);
    register_base_export_with_context("vantor_change_save_file", vantor_change_save_file);
    register_base_export("vantor_get_save_file_path", vantor_get_save_file_path);
    register_base_export("vantor_get_mod_folder_path", vantor_get_mod_folder_path);
    register_base_export_with_context("vantor_get_mod_file_path", vantor_get_mod_file_path);
    register_base_export_with_context("vantor_is_dependency_met", vantor_is_dependency_met);
}

} // namespace vantor
