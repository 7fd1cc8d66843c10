// One present through the renderer on a 1280x720 window of the machine's Vulkan driver
// (lavapipe under Xvfb here): the screen update of a changed VI tick with a 320x240 16-bit
// image, then the present thread's clear, trivial UI hook and present. Reports the present
// thread's own CPU time per present beside the wall time. Needs an X display.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <time.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <kova/application.h>

namespace {

void trivialUi(nerith::RenderCommandList* commandList, nerith::RenderFramebuffer*) {
    const nerith::RenderRect rect = {16, 16, 64, 64};
    commandList->clearColor(0, {1.0f, 1.0f, 1.0f, 1.0f}, &rect, 1);
}

void noInterrupts() {}

int64_t threadCpuNanoseconds(std::thread& thread) {
    clockid_t clock;
    if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0) {
        return 0;
    }
    timespec time{};
    clock_gettime(clock, &time);
    return int64_t(time.tv_sec) * 1000000000 + time.tv_nsec;
}

void BM_PresentOnWindow(benchmark::State& state) {
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no X display (run under xvfb-run)");
        return;
    }
    setenv("SDL_VIDEODRIVER", "x11", 1);
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kova-present-bench";
    setenv("XDG_DATA_HOME", folder.c_str(), 1);

    std::vector<uint8_t> rdram(0x800000, 0x5A);
    uint32_t interruptRegister = 0;
    // A visible 16-bit 320x240 image whose origin alternates between two buffers.
    std::array<uint32_t, 14> registers{};
    registers[0] = 0x2;
    registers[2] = 320;
    registers[9] = (108u << 16) | (108u + 640);
    registers[10] = (37u << 16) | (37u + 2 * 238);
    registers[12] = 0x200;
    registers[13] = 0x400;
    Kova::Application::Core core;
    core.rdram = rdram.data();
    core.rdramSize = uint32_t(rdram.size());
    core.interruptRegister = &interruptRegister;
    for (size_t i = 0; i < registers.size(); i++) {
        core.viRegisters[i] = &registers[i];
    }
    core.checkInterrupts = &noInterrupts;
    Kova::ApplicationConfiguration configuration;
    configuration.useConfigurationFile = false;
    Kova::Application app(core, configuration);
    app.uiHooks.draw = &trivialUi;
    app.enhancementConfig.presentationMode = Kova::EnhancementConfiguration::PresentationMode::Console;
    if (app.setup(1) != Kova::Application::SetupResult::Success) {
        state.SkipWithError("the renderer could not start");
        return;
    }

    uint64_t tick = 0;
    const int64_t cpuStart = threadCpuNanoseconds(app.presentQueue->thread);
    for (auto _ : state) {
        tick++;
        registers[1] = ((tick & 1) != 0 ? 0x100000u : 0x200000u) + 640;
        app.updateScreen();
        app.presentQueue->waitForPresentId(tick);
        app.presentQueue->waitForIdle();
    }
    const int64_t cpuEnd = threadCpuNanoseconds(app.presentQueue->thread);
    state.counters["presentThreadCpuMs"] =
        benchmark::Counter(double(cpuEnd - cpuStart) / 1e6, benchmark::Counter::kAvgIterations);
    app.end();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_PresentOnWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
