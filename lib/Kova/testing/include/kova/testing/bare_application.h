#pragma once
// An application over a memory image with none of its parts built: the host's record holds
// the image and an interrupt register, and no configuration file is read or written. Tests
// put in the parts they need.
#include <kova/application.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace kova_testing {

inline std::unique_ptr<Kova::Application> makeBareApplication(std::vector<uint8_t>& memory, uint32_t& interrupts) {
    Kova::Application::Core core;
    core.rdram = memory.data();
    core.rdramSize = uint32_t(memory.size());
    core.interruptRegister = &interrupts;
    core.checkInterrupts = [] {};
    Kova::ApplicationConfiguration configuration;
    configuration.useConfigurationFile = false;
    return std::make_unique<Kova::Application>(core, configuration);
}

} // namespace kova_testing
