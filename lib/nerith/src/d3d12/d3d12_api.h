#pragma once

// The Direct3D 12 API: the Windows SDK headers on Windows, vkd3d (Direct3D 12 over Vulkan)
// on Linux. Events differ between the two and are wrapped here.

#ifndef NOMINMAX
#define NOMINMAX
#endif
// GCC's C++ ABI returns small structures of COM methods differently from the API's own
// convention (GetDesc, GetCPUDescriptorHandleForHeapStart...): use the explicit form the
// headers offer.
#ifndef WIDL_EXPLICIT_AGGREGATE_RETURNS
#define WIDL_EXPLICIT_AGGREGATE_RETURNS
#endif
#ifdef _WIN32
#include <windows.h>
#include <d3d12.h>
#include <dxgi1_6.h>
#else
#include <vkd3d/vkd3d_utils.h>
#endif

#include <cstdio>
#include <string>

namespace nerith::d3d12 {

// Prints a failure message whose only argument is the HRESULT ("... 0x%lX.\n").
inline void reportFailure(const char* format, HRESULT result) {
    std::fprintf(stderr, format, static_cast<unsigned long>(static_cast<uint32_t>(result)));
}

inline HANDLE createAutoResetEvent() {
#ifdef _WIN32
    return CreateEventW(nullptr, FALSE, FALSE, nullptr);
#else
    return vkd3d_create_event();
#endif
}

inline void waitEvent(HANDLE event) {
#ifdef _WIN32
    WaitForSingleObject(event, INFINITE);
#else
    vkd3d_wait_event(event, ~0u);
#endif
}

inline void closeEvent(HANDLE event) {
#ifdef _WIN32
    CloseHandle(event);
#else
    vkd3d_destroy_event(event);
#endif
}

} // namespace nerith::d3d12
