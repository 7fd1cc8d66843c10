#pragma once
// Calls the mod UI exports the way a mod does: by name, with arguments in a0..a3 and on
// the stack of a real memory image, strings and records written into game memory. Fatal
// misuse throws (message, status and the function the exit line names).
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include <test_support/game_memory.h>
#include <vantor/guest_heap.h>
#include <vantor/sections.h>

#include "ui_fixture.h"
#include "vantorui/mod_ui.h"

namespace vantorui::mod_ui_testing {

struct ModFatal {
    std::string message;
    std::string function;
    int status;
};

inline std::string& last_box_message() {
    static std::string message;
    return message;
}

inline void record_box(const char* text) {
    last_box_message() = text;
}

inline void throw_mod_fatal(const char*, int, const char* function, int status) {
    throw ModFatal{last_box_message(), function, status};
}

template <typename F> ModFatal expect_mod_fatal(F&& f) {
    try {
        f();
    } catch (const ModFatal& e) {
        return e;
    }
    ADD_FAILURE() << "no fatal error was raised";
    return {};
}

// The context error text as the framework reports it.
inline std::string context_error_message(ContextErrorType type) {
    return std::string("Fatal error in mod - ") + context_error_text(uint32_t(type)) + ".";
}

inline uint32_t float_bits(float f) {
    return std::bit_cast<uint32_t>(f);
}

struct ModUiFixture : testing::UiFixture {
    uint8_t* rdram = nullptr;
    MipsContext ctx{};
    uint32_t scratch = 0x80200000; // game memory for strings and records

    void SetUp() override {
        testing::UiFixture::SetUp();
        UiRuntimeHooks hooks;
        hooks.message_box = &record_box;
        hooks.exit_with_status = &throw_mod_fatal;
        set_ui_runtime_hooks(hooks);
        test_support::reset_memory_image();
        rdram = test_support::shared_memory_image();
        test_support::init_context(ctx);
        ASSERT_TRUE(vantor::init_heap(rdram, 0x81000000));
        register_ui_exports();
    }

    // Calls an export by its registered name.
    test_support::CallResult call(const char* name, std::vector<uint32_t> ints = {}) {
        MipsFunction* function = vantor::find_base_export(name);
        EXPECT_NE(function, nullptr) << name;
        test_support::CallArgs args;
        args.ints = std::move(ints);
        return test_support::call_function(rdram, ctx, function, args);
    }

    uint32_t put_bytes(const void* data, uint32_t size) {
        uint32_t address = scratch;
        vantor::copy_to_game(rdram, address, static_cast<const uint8_t*>(data), size);
        scratch += (size + 15) & ~15u;
        return address;
    }
    uint32_t put_string(const std::string& text) { return put_bytes(text.c_str(), uint32_t(text.size() + 1)); }
    std::string read_string(uint32_t address) {
        std::string text;
        for (char c; (c = char(vantor::mem_bu(rdram, address))) != '\0'; address++) {
            text.push_back(c);
        }
        return text;
    }

    // A context created and opened through the exports, its document shown.
    ContextId open_mod_context() {
        ContextId context{call("vantorui_create_context").v0_32()};
        call("vantorui_open_context", {context.slot_id});
        context.get_document()->Show();
        return context;
    }

    template <typename T = Element> T* resource(uint32_t id) { return static_cast<T*>(get_resource(ResourceId{id})); }
};

} // namespace vantorui::mod_ui_testing
