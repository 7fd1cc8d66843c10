#include "vulkan_loader.h"

#include <dlfcn.h>

#include <mutex>

namespace nerith {

#define NERITH_VK_DEFINE(name) PFN_##name name = nullptr;
NERITH_VK_GLOBAL_FUNCTIONS(NERITH_VK_DEFINE)
NERITH_VK_INSTANCE_FUNCTIONS(NERITH_VK_DEFINE)
NERITH_VK_DEVICE_FUNCTIONS(NERITH_VK_DEFINE)
#undef NERITH_VK_DEFINE
PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr = nullptr;

namespace {
std::mutex loaderMutex;
void* loadedLibrary = nullptr;
} // namespace

VkResult vulkanLoadLibrary(const char* libraryName) {
    std::lock_guard<std::mutex> lock(loaderMutex);
    // Each call opens the named library, so a name that cannot be loaded fails even when
    // another name was loaded before. The first library stays open for the rest of the
    // process: objects on other threads may hold entry points fetched from it.
    void* library = dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    auto getInstanceProcAddr = reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(library, "vkGetInstanceProcAddr"));
    if (getInstanceProcAddr == nullptr) {
        dlclose(library);
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    if (loadedLibrary == nullptr) {
        loadedLibrary = library;
        vkGetInstanceProcAddr = getInstanceProcAddr;
    } else if (library != loadedLibrary) {
        // A second, different library: switch to it and keep both open.
        loadedLibrary = library;
        vkGetInstanceProcAddr = getInstanceProcAddr;
    } else {
        dlclose(library); // drops the extra reference; the library stays loaded
    }
#define NERITH_VK_LOAD_GLOBAL(name) name = reinterpret_cast<PFN_##name>(vkGetInstanceProcAddr(nullptr, #name));
    NERITH_VK_GLOBAL_FUNCTIONS(NERITH_VK_LOAD_GLOBAL)
#undef NERITH_VK_LOAD_GLOBAL
    return (vkCreateInstance != nullptr) ? VK_SUCCESS : VK_ERROR_INITIALIZATION_FAILED;
}

void vulkanLoadInstance(VkInstance instance) {
    std::lock_guard<std::mutex> lock(loaderMutex);
#define NERITH_VK_LOAD(name) name = reinterpret_cast<PFN_##name>(vkGetInstanceProcAddr(instance, #name));
    NERITH_VK_INSTANCE_FUNCTIONS(NERITH_VK_LOAD)
    NERITH_VK_DEVICE_FUNCTIONS(NERITH_VK_LOAD)
#undef NERITH_VK_LOAD
}

} // namespace nerith
