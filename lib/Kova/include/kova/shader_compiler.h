#pragma once

// A thin layer over the DirectX Shader Compiler: compiles HLSL text to a blob and links shader
// libraries into a shader blob. The compiler is a platform component loaded at run time; the
// layer declares the parts of its COM interfaces it calls.

#include <cstddef>
#include <cstdint>

#include <nerith/rhi.h>

namespace Kova {

namespace dxc {

using HResult = int32_t;
constexpr HResult Ok = 0;
constexpr HResult Fail = HResult(0x80004005u);

struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

struct Unknown {
    virtual HResult QueryInterface(const Guid& iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
};

struct Blob : Unknown {
    virtual void* GetBufferPointer() = 0;
    virtual size_t GetBufferSize() = 0;
};

struct BlobEncoding : Blob {
    virtual HResult GetEncoding(int32_t* known, uint32_t* codePage) = 0;
};

struct OperationResult : Unknown {
    virtual HResult GetStatus(HResult* status) = 0;
    virtual HResult GetResult(Blob** result) = 0;
    virtual HResult GetErrorBuffer(BlobEncoding** errors) = 0;
};

struct Define {
    const wchar_t* name;
    const wchar_t* value;
};

struct IncludeHandler;

struct Compiler : Unknown {
    virtual HResult Compile(Blob* source, const wchar_t* sourceName, const wchar_t* entryPoint,
                            const wchar_t* targetProfile, const wchar_t** arguments, uint32_t argumentCount,
                            const Define* defines, uint32_t defineCount, IncludeHandler* includeHandler,
                            OperationResult** result) = 0;
};

struct Linker : Unknown {
    virtual HResult RegisterLibrary(const wchar_t* libraryName, Blob* library) = 0;
    virtual HResult Link(const wchar_t* entryPoint, const wchar_t* targetProfile, const wchar_t* const* libraryNames,
                         uint32_t libraryCount, const wchar_t* const* arguments, uint32_t argumentCount,
                         OperationResult** result) = 0;
};

struct Utils : Unknown {
    virtual HResult CreateBlobFromBlob(Blob* blob, uint32_t offset, uint32_t length, Blob** result) = 0;
    virtual HResult CreateBlobFromPinned(const void* data, uint32_t size, uint32_t codePage,
                                         BlobEncoding** result) = 0;
};

constexpr Guid CompilerClass = {0x73E22D93, 0xE6CE, 0x47F3, {0xB5, 0xBF, 0xF0, 0x66, 0x4F, 0x39, 0xC1, 0xB0}};
constexpr Guid CompilerInterface = {0x8C210BF3, 0x011F, 0x4422, {0x8D, 0x70, 0x6F, 0x9A, 0xCB, 0x8D, 0xB6, 0x17}};
constexpr Guid UtilsClass = {0x6245D6AF, 0x66E0, 0x48FD, {0x80, 0xB4, 0x4D, 0x27, 0x17, 0x96, 0x74, 0x8C}};
constexpr Guid UtilsInterface = {0x4605C4CB, 0x2019, 0x492A, {0xAD, 0xA4, 0x65, 0xF2, 0x0B, 0xB7, 0xD6, 0x7F}};
constexpr Guid LinkerClass = {0xEF6A8087, 0xB0EA, 0x4D56, {0x9E, 0x45, 0xD0, 0x7E, 0x1A, 0x8B, 0x78, 0x06}};
constexpr Guid LinkerInterface = {0xF1B5BE2A, 0x62DD, 0x4327, {0xA1, 0xC2, 0x42, 0xAC, 0x1E, 0x1E, 0x78, 0xE6}};

bool equal(const Guid& a, const Guid& b);

using CreateInstanceFunction = HResult (*)(const Guid& classId, const Guid& interfaceId, void** object);

// DxcCreateInstance of the platform's compiler: "dxcompiler.dll" beside the program on
// Windows, "libdxcompiler.so" elsewhere; null when the library or its export is missing.
CreateInstanceFunction loadCreateInstance();

} // namespace dxc

class ShaderCompiler {
public:
    // Creates the compiler instance, then the utility instance. A failure is printed and the
    // object is still constructed; its compiles and links then yield nothing.
    explicit ShaderCompiler(dxc::CreateInstanceFunction createInstance = dxc::loadCreateInstance());
    ~ShaderCompiler();
    ShaderCompiler(const ShaderCompiler&) = delete;
    ShaderCompiler& operator=(const ShaderCompiler&) = delete;

    // Compiles the text; the caller releases the blob written to result. Nothing is written
    // when the compile does not take place. A failed compile raises a runtime error carrying
    // the compiler's text.
    void compile(const char* text, uint32_t length, const wchar_t* entryPoint, const wchar_t* targetProfile,
                 nerith::RenderShaderFormat format, dxc::Blob** result);
    // Registers each library under its name, in order, and links the entry point.
    void link(const wchar_t* entryPoint, const wchar_t* targetProfile, dxc::Blob* const* libraries,
              const wchar_t* const* libraryNames, uint32_t count, dxc::Blob** result);
    // Returns when the operation succeeded, else raises a runtime error.
    static void checkResult(dxc::OperationResult* result);

    dxc::CreateInstanceFunction createInstance = nullptr;
    dxc::Compiler* compiler = nullptr;
    dxc::Utils* utils = nullptr;
};

} // namespace Kova
