#pragma once
// A document-engine context for UI contexts to live in, and fatal errors that throw
// (with their message and status) instead of ending the test program.
#include <gtest/gtest.h>

#include <string>

#include <RmlUi/Core.h>

#include "vantorui/document.h"
#include "vantorui/ui_context.h"
#include "vantorui/ui_runtime.h"

namespace vantorui::testing {

struct FatalError {
    std::string message;
    int status;
};

inline std::string& last_message() {
    static std::string message;
    return message;
}

inline void record_message(const char* text) {
    last_message() = text;
}

inline void throw_fatal(const char*, int, const char*, int status) {
    throw FatalError{last_message(), status};
}

struct UiFixture : ::testing::Test {
    Rml::Context* rml_context = nullptr;

    void SetUp() override {
        UiRuntimeHooks hooks;
        hooks.message_box = &record_message;
        hooks.exit_with_status = &throw_fatal;
        set_ui_runtime_hooks(hooks);
        Rml::Initialise();
        rml_context = Rml::CreateContext("vantorui-test", {800, 600});
        ASSERT_NE(rml_context, nullptr);
        set_ui_rml_context(rml_context);
    }

    void TearDown() override {
        while (try_close_current_context() != ContextId::null()) {
        }
        destroy_all_contexts();
        set_ui_rml_context(nullptr);
        Rml::RemoveContext("vantorui-test");
        set_ui_runtime_hooks({});
    }

    // A new context, open on this thread, with its document shown.
    ContextId open_shown_context() {
        ContextId context = create_context();
        context.open();
        context.get_document()->Show();
        return context;
    }

    // One UI frame for an open context: its queued updates and texts, then layout.
    void frame(ContextId context) {
        context.process_updates();
        rml_context->Update();
    }
};

// Runs `f` and returns the fatal error it raised; fails the test when it raised none.
template <typename F> FatalError expect_fatal(F&& f) {
    try {
        f();
    } catch (const FatalError& e) {
        return e;
    }
    ADD_FAILURE() << "no fatal error was raised";
    return {};
}

} // namespace vantorui::testing
