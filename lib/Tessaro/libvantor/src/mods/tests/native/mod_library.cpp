// A native mod library as mod authors build one, for the code-handle tests: five mod
// functions (function 1 under its export name "add_one"), the runtime variables and an
// extra export "foo". Variants leave out or change one piece each.
#include <vantor/mips_context.h>

#include <cstdint>

#define EXPORT __attribute__((visibility("default")))

extern "C" {

#if !defined(NATIVE_NO_VERSION)
#if defined(NATIVE_VERSION_2)
EXPORT int32_t vantor_api_version = 2;
#else
EXPORT int32_t vantor_api_version = 1;
#endif
#endif

// Initial values the tests can tell from written ones.
EXPORT MipsFunction* imported_funcs[2] = {};
EXPORT MipsFunction* reference_symbol_funcs[2] = {};
EXPORT uint32_t base_event_index = 0xDEADBEEF;
EXPORT void (*vantor_trigger_event)(uint8_t*, MipsContext*, uint32_t) = nullptr;
EXPORT MipsFunction* (*get_function)(uint32_t) = nullptr;
EXPORT void (*cop0_status_write)(MipsContext*, uint32_t) = nullptr;
EXPORT uint64_t (*cop0_status_read)(MipsContext*) = nullptr;
EXPORT void (*switch_error)(const char*, uint32_t, uint32_t) = nullptr;
EXPORT void (*do_break)(uint32_t) = nullptr;
EXPORT int32_t* reference_section_addresses = nullptr;
#if defined(NATIVE_MISSPELT_SECTIONS)
#define SECTION_TABLE section_adresses
#else
#define SECTION_TABLE section_addresses
#endif
EXPORT uint32_t SECTION_TABLE[2] = {};

EXPORT void mod_func_0(uint8_t*, MipsContext* ctx) {
    ctx->r[2] = 100;
}
// Function 1 is exported as "add_one": its index name must never be used.
EXPORT void mod_func_1(uint8_t*, MipsContext* ctx) {
    ctx->r[2] = 0xBAD;
}
EXPORT void add_one(uint8_t*, MipsContext* ctx) {
    ctx->r[2] = ctx->r[4] + 1;
}
// Calls import 1.
EXPORT void mod_func_2(uint8_t* rdram, MipsContext* ctx) {
    imported_funcs[1](rdram, ctx);
}
#if !defined(NATIVE_NO_FUNC3)
EXPORT void mod_func_3(uint8_t*, MipsContext* ctx) {
    ctx->r[2] = SECTION_TABLE[1];
}
#endif
EXPORT void mod_func_4(uint8_t*, MipsContext* ctx) {
    ctx->r[2] = base_event_index;
}

EXPORT void foo(uint8_t*, MipsContext* ctx) {
    ctx->r[2] = 0xF00;
}

} // extern "C"
