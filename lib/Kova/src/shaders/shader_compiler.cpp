/*
 * Loads the DXC compiler library at run time and wraps its compiler, utils and linker objects to
 * turn HLSL text into DXIL or SPIR-V blobs and to link library blobs. loadCreateInstance finds the
 * DxcCreateInstance entry point, and ShaderCompiler stores that function. The constructor creates
 * the compiler and utils instances once, and the destructor releases them. compile and link each
 * create their own short-lived objects, run the operation and pass it to checkResult, which throws
 * with the compiler's message on failure. They then hand the output blob to the caller, releasing
 * the intermediate objects on each exit path.
 */
#include "kova/shader_compiler.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace Kova {

namespace dxc {

bool equal(const Guid& a, const Guid& b) {
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
           std::memcmp(a.data4, b.data4, sizeof(a.data4)) == 0;
}

// Returns the DxcCreateInstance entry point, or null when the library or the symbol cannot be
// found. The module handle is neither stored nor freed here, so the library stays loaded for as
// long as the pointer is used.
CreateInstanceFunction loadCreateInstance() {
#ifdef _WIN32
    // The library is looked for in the program's folder only.
    std::wstring path(MAX_PATH, L'\0');
    // With a null module this gives the running executable's path. A length that fills the whole
    // buffer means the path was cut short, so the lookup gives up instead of using a truncated
    // folder.
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (length == 0 || length >= path.size()) {
        return nullptr;
    }
    path.resize(length);
    // Keeps everything up to and including the last separator; a path with no separator leaves
    // only the bare file name.
    const size_t slash = path.find_last_of(L"\\/");
    path = (slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1)) + L"dxcompiler.dll";
    HMODULE module = LoadLibraryW(path.c_str());
    if (module == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<CreateInstanceFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "DxcCreateInstance")));
#else
    // RTLD_NOW resolves every symbol at load time, so a broken library fails here rather than on
    // its first call. RTLD_LOCAL keeps its symbols out of the global namespace.
    void* module = dlopen("libdxcompiler.so", RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<CreateInstanceFunction>(dlsym(module, "DxcCreateInstance"));
#endif
}

} // namespace dxc

namespace {

// Clears the out-pointer first so callers see null on every failure, and reports Fail instead of
// calling through a null function.
dxc::HResult createWith(dxc::CreateInstanceFunction create, const dxc::Guid& classId, const dxc::Guid& interfaceId,
                        void** object) {
    *object = nullptr;
    return create == nullptr ? dxc::Fail : create(classId, interfaceId, object);
}

bool contains(const wchar_t* text, const wchar_t* part) {
    return std::wstring_view(text).find(part) != std::wstring_view::npos;
}

} // namespace

// A failure to create either instance is only logged, and construction still completes; compile
// checks both pointers before it uses them. If the compiler is created but utils fails, the
// compiler is still held and released by the destructor.
ShaderCompiler::ShaderCompiler(dxc::CreateInstanceFunction createInstanceFunction)
    : createInstance(createInstanceFunction) {
    void* object = nullptr;
    dxc::HResult status = createWith(createInstance, dxc::CompilerClass, dxc::CompilerInterface, &object);
    if (status < 0 || object == nullptr) {
        std::fprintf(stderr, "DxcCreateInstance(DxcCompiler) failed with error code 0x%lX.\n",
                     static_cast<unsigned long>(uint32_t(status)));
        return;
    }
    compiler = static_cast<dxc::Compiler*>(object);
    status = createWith(createInstance, dxc::UtilsClass, dxc::UtilsInterface, &object);
    if (status < 0 || object == nullptr) {
        std::fprintf(stderr, "DxcCreateInstance(DxcUtils) failed with error code 0x%lX.\n",
                     static_cast<unsigned long>(uint32_t(status)));
        return;
    }
    utils = static_cast<dxc::Utils*>(object);
}

ShaderCompiler::~ShaderCompiler() {
    if (utils != nullptr) {
        utils->Release();
    }
    if (compiler != nullptr) {
        compiler->Release();
    }
}

// Compiles length bytes of text for the given format and stores the output blob in result. For an
// unsupported format or missing instances it returns with result null. It throws
// std::runtime_error when the Compile call or the compilation itself fails.
void ShaderCompiler::compile(const char* text, uint32_t length, const wchar_t* entryPoint,
                             const wchar_t* targetProfile, nerith::RenderShaderFormat format, dxc::Blob** result) {
    *result = nullptr;
    // Without both instances (their creation was reported) nothing can be compiled.
    if (compiler == nullptr || utils == nullptr) {
        return;
    }
    // Debug data is stripped for every format; DXIL also drops reflection data.
    std::vector<const wchar_t*> arguments = {L"-Qstrip_debug"};
    const size_t profileLength = std::wstring_view(targetProfile).size();
    if (format == nerith::RenderShaderFormat::DXIL) {
        arguments.push_back(L"-Qstrip_reflect");
    } else if (format == nerith::RenderShaderFormat::SPIRV) {
        arguments.push_back(L"-spirv");
        arguments.push_back(L"-fvk-use-dx-layout");
        // Profiles are matched by substring. A vertex profile such as vs_6_0 gets the Y flip, and
        // a library profile such as lib_6_3 gets the Vulkan 1.1 / SPIR-V 1.4 environment and the
        // ray-tracing extension.
        if (profileLength >= 2 && contains(targetProfile, L"vs")) {
            arguments.push_back(L"-fvk-invert-y");
        } else if (profileLength >= 3 && contains(targetProfile, L"lib")) {
            arguments.push_back(L"-fspv-target-env=vulkan1.1spirv1.4");
            arguments.push_back(L"-fspv-extension=SPV_KHR_ray_tracing");
        }
    } else {
        return;
    }

    dxc::BlobEncoding* source = nullptr;
    // A pinned blob refers to the caller's text in place, so text must stay alive until Compile
    // has returned.
    dxc::HResult status = utils->CreateBlobFromPinned(text, length, 0, &source);
    if (status < 0 || source == nullptr) {
        std::fprintf(stderr, "CreateBlobFromPinned failed with error code 0x%lX.\n",
                     static_cast<unsigned long>(uint32_t(status)));
        return;
    }
    dxc::OperationResult* operation = nullptr;
    // This status only says whether the call ran; whether the shader compiled is checked
    // separately by checkResult.
    status = compiler->Compile(source, L"", entryPoint, targetProfile, arguments.data(), uint32_t(arguments.size()),
                               nullptr, 0, nullptr, &operation);
    if (status < 0 || operation == nullptr) {
        source->Release();
        throw std::runtime_error("Shader compilation error: Compile failed");
    }
    // The catch releases both objects before rethrowing, so a compile error does not leak them.
    try {
        checkResult(operation);
    } catch (...) {
        operation->Release();
        source->Release();
        throw;
    }
    operation->GetResult(result);
    operation->Release();
    source->Release();
}

// Links count library blobs into one output for entryPoint and targetProfile; libraries and
// libraryNames are paired by index. Each call creates and releases its own linker. Creation or
// registration failures are logged and leave result null, while a failed Link or link result
// throws.
void ShaderCompiler::link(const wchar_t* entryPoint, const wchar_t* targetProfile, dxc::Blob* const* libraries,
                          const wchar_t* const* libraryNames, uint32_t count, dxc::Blob** result) {
    *result = nullptr;
    void* object = nullptr;
    dxc::HResult status = createWith(createInstance, dxc::LinkerClass, dxc::LinkerInterface, &object);
    if (status < 0 || object == nullptr) {
        std::fprintf(stderr, "DxcCreateInstance(DxcLinker) failed with error code 0x%lX.\n",
                     static_cast<unsigned long>(uint32_t(status)));
        return;
    }
    dxc::Linker* linker = static_cast<dxc::Linker*>(object);
    for (uint32_t i = 0; i < count; i++) {
        status = linker->RegisterLibrary(libraryNames[i], libraries[i]);
        if (status < 0) {
            std::fprintf(stderr, "RegisterLibrary failed with error code 0x%lX.\n",
                         static_cast<unsigned long>(uint32_t(status)));
            linker->Release();
            return;
        }
    }
    dxc::OperationResult* operation = nullptr;
    // Every registered name is passed, so all count libraries take part in the link.
    status = linker->Link(entryPoint, targetProfile, libraryNames, count, nullptr, 0, &operation);
    if (status < 0 || operation == nullptr) {
        linker->Release();
        throw std::runtime_error("Shader compilation error: Link failed");
    }
    try {
        checkResult(operation);
    } catch (...) {
        operation->Release();
        linker->Release();
        throw;
    }
    operation->GetResult(result);
    operation->Release();
    linker->Release();
}

// Returns normally only when both the GetStatus call and the reported status succeed. Otherwise it
// throws with the compiler's error text, or with a generic message when no error buffer can be
// obtained.
void ShaderCompiler::checkResult(dxc::OperationResult* result) {
    dxc::HResult status = dxc::Ok;
    if (result->GetStatus(&status) >= 0 && status >= 0) {
        return;
    }
    dxc::BlobEncoding* errors = nullptr;
    if (result->GetErrorBuffer(&errors) < 0 || errors == nullptr) {
        throw std::runtime_error("Failed to get shader compiler error");
    }
    // The buffer's bytes are copied first, so the blob can be released before the exception is
    // thrown.
    const std::string text(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
    errors->Release();
    // The buffer may carry its own terminator; the message ends at the first one.
    throw std::runtime_error("Shader compilation error: " + std::string(text.c_str()));
}

} // namespace Kova
